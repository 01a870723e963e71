// Board message contents: the bytes each writer gives (golden), read back by the readers, and
// readers that stay inside a short or lying content.
#include "ZUD/Boards/Data/ForumMsgBuffers.h"

#include "SDK/AppPaths.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogForums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// Checks the board message writers and readers byte by byte. Hex turns spaced hex text into a
// buffer, used both as the expected output of a writer and as hand-made input for a reader. The
// fixture supplies one community and one forum, because the element handed to a writer decides the
// 16-byte key and the two ids after it. A notice is 4 header bytes, the key, six 4-byte numbers
// with the low byte first, two texts with a length before each, and an optional 9-byte reference;
// the fixed offsets in the tests rest on that layout.
QByteArray Hex(const char *aHex)
{
    return QByteArray::fromHex(QByteArray(aHex).replace(' ', ""));
}

class ForumMsgBuffersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FCommunity = FCatalogs.EnsureExsistCatalog(4)->AddElement(7, QStringLiteral("Community"), QString(), 0);
        // The factory makes this a TCatalogForums, so that its elements are TForumElement. If the
        // cast below gave null, the assertion would stop the set-up before SetOrgGuid is called.
        auto *forums = FCatalogs.EnsureExsistCatalog(9, &NewCatalogOf<TCatalogForums>);
        FForum = dynamic_cast<TForumElement *>(forums->AddElement(12, QStringLiteral("Forum"), QString(), 0));
        ASSERT_NE(FForum, nullptr);
        // Sixteen different bytes, A0 to AF, so that a swapped or shifted byte of the key shows in
        // the golden comparison.
        TGUID org;
        for (int i = 0; i < 16; ++i)
            org.Bytes[static_cast<size_t>(i)] = static_cast<Byte>(0xA0 + i);
        FForum->SetOrgGuid(org);
    }

    TBaseCatalogClient FCatalogs;
    TBaseElement *FCommunity = nullptr;
    TForumElement *FForum = nullptr;
};

// The notice of the community 4:7, subject "S", content "hi", root 1:2, parent 3:4.
const char *const kNoticeBody = "07000000 0000000000000000000000 04"
                                "07000000 04000000 01000000 02000000 03000000 04000000"
                                "01000000 53 02000000 6869";

TEST_F(ForumMsgBuffersTest, WritersGiveTheGoldenBytes)
{
    const TRefTrailer prolong{2, 5, 6};
    const struct
    {
        const char *Name;
        std::function<bool(QByteArray &)> Write;
        QByteArray Expected;
    } cases[] = {
        {"notice",
         [&](QByteArray &b) {
             // FCommunity is element 7 of catalogue 4: the key holds 7, eleven zero bytes and 4,
             // and both ids follow again as full 4-byte numbers. The last header byte is 17 hex
             // for a plain notice.
             return MakeForumMsgBuffer(b, QStringLiteral("S"), QStringLiteral("hi"), FCommunity, false, 1, 2, 3, 4);
         },
         Hex("01010017") + Hex(kNoticeBody)},
        {"important notice with a prolongation",
         [&](QByteArray &b) {
             return MakeForumMsgBuffer(b, QStringLiteral("S"), QStringLiteral("hi"), FCommunity, true, 1, 2, 3, 4,
                                       &prolong);
         },
         Hex("0101001A") + Hex(kNoticeBody) + Hex("02 05000000 06000000")},
        {"notice of a forum carries the organisation's key",
         [&](QByteArray &b) { return MakeForumMsgBuffer(b, QString(), QString(), FForum, false, 0, 0, 0, 0); },
         Hex("01010017 A0A1A2A3A4A5A6A7A8A9AAABACADAEAF 0C000000 09000000"
             "00000000 00000000 00000000 00000000 00000000 00000000")},
        {"deletion",
         [&](QByteArray &b) { return MakeForumDeleteBuffer(b, 0x11223344, 0x55667788, FCommunity); },
         Hex("01010018 07000000 0000000000000000000000 04 44332211 88776655")},
        {"read marks keep the low 8 bits of the server id",
         [&](QByteArray &b) {
             // The leading 05 is the record size, one byte of server id and four of number. 0x1234
             // is cut to 34, and 0x01020304 goes out as 04030201.
             b = MakeForumReadMarksBuffer({{0x1234, 0x01020304}, {7, 9}});
             return true;
         },
         Hex("0101001B 05 34 04030201 07 09000000")},
        {"no read marks",
         [&](QByteArray &b) {
             b = MakeForumReadMarksBuffer({});
             return true;
         },
         Hex("0101001B 05")},
    };
    for (const auto &c : cases) {
        QByteArray buf;
        ASSERT_TRUE(c.Write(buf)) << c.Name;
        EXPECT_EQ(buf.toHex(' ').toStdString(), c.Expected.toHex(' ').toStdString()) << c.Name;
    }
}

TEST_F(ForumMsgBuffersTest, ImportantDiffersInByteThreeOnly)
{
    QByteArray plain, important;
    ASSERT_TRUE(MakeForumMsgBuffer(plain, QStringLiteral("Тема"), QStringLiteral("текст"), FForum, false, 1, 2, 3, 4));
    ASSERT_TRUE(MakeForumMsgBuffer(important, QStringLiteral("Тема"), QStringLiteral("текст"), FForum, true, 1, 2, 3, 4));
    ASSERT_EQ(plain.size(), important.size());
    // Equality must hold at every index but 3 and fail at 3, so one expectation checks both that
    // the type byte differs and that nothing else does.
    for (qsizetype i = 0; i < plain.size(); ++i)
        EXPECT_EQ(plain[i] == important[i], i != 3) << i;
    EXPECT_EQ(important[3], char(26));
}

TEST_F(ForumMsgBuffersTest, WritersFailWithoutForumAndLeaveTheBuffer)
{
    QByteArray buf("kept");
    EXPECT_FALSE(MakeForumMsgBuffer(buf, QStringLiteral("S"), QStringLiteral("c"), nullptr, false, 0, 0, 0, 0));
    EXPECT_FALSE(MakeForumDeleteBuffer(buf, 1, 2, nullptr));
    EXPECT_EQ(buf, QByteArray("kept"));
}

TEST_F(ForumMsgBuffersTest, ReferenceIsWrittenOnlyForKindTwoOrThreeWithBothIds)
{
    QByteArray bare;
    ASSERT_TRUE(MakeForumMsgBuffer(bare, QStringLiteral("S"), QStringLiteral("hi"), FCommunity, false, 1, 2, 3, 4));
    const struct
    {
        TRefTrailer Ref;
        bool Written;
    } cases[] = {
        {{2, 5, 6}, true}, {{3, 5, 6}, true}, {{2, 0, 6}, false}, {{3, 5, 0}, false},
        {{1, 5, 6}, false}, {{4, 5, 6}, false}, {{0, 0, 0}, false},
    };
    for (const auto &c : cases) {
        QByteArray buf;
        // An unusable reference is left out silently: the writer still returns true, and only the
        // missing 9 bytes (1 + 4 + 4) tell of it.
        ASSERT_TRUE(MakeForumMsgBuffer(buf, QStringLiteral("S"), QStringLiteral("hi"), FCommunity, false, 1, 2, 3, 4, &c.Ref));
        EXPECT_EQ(buf.size(), bare.size() + (c.Written ? 9 : 0)) << int(c.Ref.Kind) << " " << c.Ref.Value1;
        TForumNoticeContent read;
        ASSERT_TRUE(ReadForumNotice(buf, read));
        EXPECT_EQ(read.HasRef, c.Written);
        // An absent reference reads as all zero.
        const TRefTrailer expected = c.Written ? c.Ref : TRefTrailer();
        EXPECT_EQ(read.Ref.Kind, expected.Kind);
        EXPECT_EQ(read.Ref.Value1, expected.Value1);
        EXPECT_EQ(read.Ref.Value2, expected.Value2);
    }
}

TEST_F(ForumMsgBuffersTest, NoticeReadsBack)
{
    const TRefTrailer modification{3, 70, 80};
    QByteArray buf;
    ASSERT_TRUE(MakeForumMsgBuffer(buf, QStringLiteral("Тема"), QStringLiteral("[b]текст[/b]"), FCommunity, true, 11, 12,
                                   13, 14, &modification));
    TForumNoticeContent n;
    QString error;
    ASSERT_TRUE(ReadForumNotice(buf, n, &error)) << error.toStdString();
    EXPECT_EQ(n.Type, FORUM_CT_IMPORTANT);
    EXPECT_EQ(n.KeyCatByte, 4);
    EXPECT_EQ(n.ForumID, 7u);
    EXPECT_EQ(n.CatID, 4u);
    EXPECT_EQ(n.RootSerID, 11u);
    EXPECT_EQ(n.RootNumID, 12u);
    EXPECT_EQ(n.ParentSerID, 13u);
    EXPECT_EQ(n.ParentNumID, 14u);
    EXPECT_EQ(n.Subject, QStringLiteral("Тема"));
    EXPECT_EQ(n.Content, QStringLiteral("[b]текст[/b]"));
    EXPECT_EQ(n.WebMaterialID, 0);
    ASSERT_TRUE(n.HasRef);
    EXPECT_EQ(n.Ref.Kind, 3);
    EXPECT_EQ(n.Ref.Value1, 70u);
    EXPECT_EQ(n.Ref.Value2, 80u);
    EXPECT_EQ(ForumContentType(buf), FORUM_CT_IMPORTANT);
    EXPECT_EQ(ForumMsgTypeOf(FCommunity), 26633u);
    EXPECT_EQ(ForumMsgTypeOf(FForum), 26377u);
    EXPECT_EQ(FORUM_MSG_TYPE_READ_MARKS, 12036u);
}

TEST_F(ForumMsgBuffersTest, CatalogueIdFromFieldAndKey)
{
    // A non-zero field decides, as in {1, 2} giving 2, except that key byte 4 wins over field 9.
    // With a zero field, key byte 4 gives 4, while key bytes 0 and 9 both give 9.
    const struct
    {
        Byte KeyByte;
        Cardinal Field;
        Cardinal Read;
    } cases[] = {{9, 0, 9}, {0, 0, 9}, {4, 0, 4}, {4, 9, 4}, {2, 2, 2}, {9, 9, 9}, {1, 2, 2}};
    for (const auto &c : cases) {
        QByteArray buf = Hex("01010017") + QByteArray(15, '\0') + QByteArray(1, char(c.KeyByte)) +
                         Hex("05000000") + QByteArray(4, '\0') + QByteArray(16, '\0') + QByteArray(8, '\0');
        // Offset 24 is 4 + 16 + 4, the low byte of the catalogue field; its other three bytes stay
        // zero.
        buf[24] = char(c.Field);
        TForumNoticeContent n;
        ASSERT_TRUE(ReadForumNotice(buf, n));
        EXPECT_EQ(n.CatID, c.Read) << int(c.KeyByte) << " " << c.Field;
        EXPECT_EQ(n.ForumID, 5u);
        EXPECT_FALSE(n.HasRef);
    }
}

TEST_F(ForumMsgBuffersTest, JsonContentGivesMaterialAndCompactText)
{
    // The material id is taken from a whole number or from digits in a string; 1.5 gives 0.
    // Content that is not a JSON object as a whole, such as cut JSON or an object inside [b] tags,
    // comes back unchanged and gives 0, even though the key can be seen in it.
    const struct
    {
        QString Content;
        QString Read;
        Integer Material;
    } cases[] = {
        {QStringLiteral("{ \"a\" : \"x\",\n \"darvo_material_id\": 42 }"),
         QStringLiteral("{\"a\":\"x\",\"darvo_material_id\":42}"), 42},
        {QStringLiteral("  {\"b\": [1, 2], \"c\": \"тест\"}"), QStringLiteral("{\"b\":[1,2],\"c\":\"тест\"}"), 0},
        {QStringLiteral("{\"darvo_material_id\":\"17\"}"), QStringLiteral("{\"darvo_material_id\":\"17\"}"), 17},
        {QStringLiteral("{\"darvo_material_id\":1.5}"), QStringLiteral("{\"darvo_material_id\":1.5}"), 0},
        {QStringLiteral("{not json, \"darvo_material_id\": 42"), QStringLiteral("{not json, \"darvo_material_id\": 42"), 0},
        {QStringLiteral("[b]{\"darvo_material_id\": 42}[/b]"), QStringLiteral("[b]{\"darvo_material_id\": 42}[/b]"), 0},
    };
    for (const auto &c : cases) {
        QByteArray buf;
        ASSERT_TRUE(MakeForumMsgBuffer(buf, QString(), c.Content, FCommunity, false, 0, 0, 0, 0));
        TForumNoticeContent n;
        ASSERT_TRUE(ReadForumNotice(buf, n));
        EXPECT_EQ(n.Content, c.Read) << c.Content.toStdString();
        EXPECT_EQ(n.WebMaterialID, c.Material) << c.Content.toStdString();
    }
}

// Every cut of a notice before the end of its content fails as an error of the message;
// from there on it reads, with the reference only once all 9 of its bytes are there.
TEST_F(ForumMsgBuffersTest, ShortNoticeIsAnErrorNeverAReadPastItsEnd)
{
    const TRefTrailer prolong{2, 5, 6};
    QByteArray full;
    ASSERT_TRUE(MakeForumMsgBuffer(full, QStringLiteral("S"), QStringLiteral("hi"), FCommunity, false, 1, 2, 3, 4, &prolong));
    // The notice has 64 bytes: 4 + 16 + 24, then 4 + 1 for the subject and 4 + 2 for the content
    // end at 55, and the reference fills the rest.
    const qsizetype contentEnd = full.size() - 9;
    for (qsizetype n = 0; n <= full.size(); ++n) {
        // A copy of exactly n bytes, so that the sanitizer sees a read past it.
        const QByteArray cut(full.constData(), n);
        const std::unique_ptr<char[]> exact(new char[static_cast<size_t>(std::max<qsizetype>(n, 1))]);
        memcpy(exact.get(), cut.constData(), static_cast<size_t>(n));
        TForumNoticeContent notice;
        QString error;
        const bool ok = ReadForumNotice(TByteView(exact.get(), n), notice, &error);
        // Cuts of 0 to 54 bytes fail, 55 to 63 read without a reference, and only 64 has one. A
        // partial reference is dropped, not reported as an error.
        EXPECT_EQ(ok, n >= contentEnd) << n;
        EXPECT_EQ(error.isEmpty(), ok) << n;
        EXPECT_EQ(ok && notice.HasRef, n == full.size()) << n;
    }
    // Sized texts whose length lies: beyond the bytes left, or negative.
    for (const char *length : {"03000000", "FFFFFF7F", "FFFFFFFF"}) {
        QByteArray lying = full;
        // Offset 44 is the subject's length. With 3, the subject swallows the first two bytes of
        // the content's length, and the next four, 00 00 68 69, read as a length far beyond the
        // end. 7FFFFFFF would overflow a signed 32-bit sum of offset and length, and FFFFFFFF is
        // -1 when signed.
        lying.replace(44, 4, Hex(length));
        TForumNoticeContent notice;
        QString error;
        EXPECT_FALSE(ReadForumNotice(lying.left(contentEnd), notice, &error)) << length;
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST_F(ForumMsgBuffersTest, ModificationInPlace)
{
    // Key and catalogue id are skipped; the reference follows the texts.
    const QByteArray buf = Hex("01010022 FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF04 0C000000 09000000"
                               "01000000 02000000 00000000 00000000"
                               "01000000 54 08000000 7B2261223A317D20 03 0A000000 0B000000");
    TForumNoticeContent n;
    QString error;
    ASSERT_TRUE(ReadForumModification(buf, n, &error)) << error.toStdString();
    EXPECT_EQ(n.Type, FORUM_CT_MODIFIED_IMPORTANT);
    EXPECT_EQ(n.ForumID, 12u);
    // The buffer holds 9 in the field and 04 in the key, yet the result is 0, so a caller cannot
    // take the catalogue from a modification.
    EXPECT_EQ(n.CatID, 0u);
    EXPECT_EQ(n.RootSerID, 1u);
    EXPECT_EQ(n.RootNumID, 2u);
    EXPECT_EQ(n.Subject, QStringLiteral("T"));
    EXPECT_EQ(n.Content, QStringLiteral("{\"a\":1}"));
    ASSERT_TRUE(n.HasRef);
    EXPECT_EQ(n.Ref.Kind, 3);
    EXPECT_EQ(n.Ref.Value1, 10u);
    EXPECT_EQ(n.Ref.Value2, 11u);
    // The cut falls one byte into the content's length, which starts at offset 49, so the subject
    // is complete and the read still fails.
    EXPECT_FALSE(ReadForumModification(buf.left(50), n, &error));
}

TEST_F(ForumMsgBuffersTest, DeletionReadsBack)
{
    QByteArray buf;
    ASSERT_TRUE(MakeForumDeleteBuffer(buf, 300, 400, FForum));
    Cardinal ser = 0, num = 0;
    ASSERT_TRUE(ReadForumDeletion(buf, ser, num));
    EXPECT_EQ(ser, 300u);
    EXPECT_EQ(num, 400u);
    // Marker values for the failing read: the cut takes only the last byte of num, so ser is
    // complete in the buffer and still must not be stored.
    ser = num = 1;
    QString error;
    EXPECT_FALSE(ReadForumDeletion(buf.left(buf.size() - 1), ser, num, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ser, 1u);
}

TEST_F(ForumMsgBuffersTest, ReadMarks)
{
    using TMarks = std::vector<TForumReadMark>;
    // The first byte is the version: 0 and 1 are accepted, 2 is refused. The byte after the header
    // is the record size, and 4 is too small for an id and a number. With size 7, the second
    // record has only 6 bytes and is dropped, although its id and number are complete.
    const struct
    {
        const char *Name;
        QByteArray Content;
        bool Accepted;
        TMarks Marks;
    } cases[] = {
        {"two records", Hex("0101001B 05 34 04030201 07 09000000"), true, {{0x34, 0x01020304}, {7, 9}}},
        {"version 0", Hex("0001001B 05 01 02000000"), true, {{1, 2}}},
        {"a cut last record is dropped", Hex("0101001B 05 01 02000000 03 0400"), true, {{1, 2}}},
        {"larger records skip their rest", Hex("0101001B 07 01 02000000 AAAA 03 04000000 BB"), true, {{1, 2}}},
        {"no records", Hex("0101001B 05"), true, {}},
        {"version 2", Hex("0201001B 05 01 02000000"), false, {}},
        {"another type", Hex("01010017 05 01 02000000"), false, {}},
        {"record size 4", Hex("0101001B 04 01 02000000"), false, {}},
        {"no record size", Hex("0101001B"), false, {}},
        {"empty", QByteArray(), false, {}},
    };
    for (const auto &c : cases) {
        // The stale mark must be gone in each case, refused content included, so a caller never
        // finds old marks among the new.
        TMarks marks{{99, 99}};
        EXPECT_EQ(ReadForumReadMarks(c.Content, marks), c.Accepted) << c.Name;
        EXPECT_EQ(marks, c.Marks) << c.Name;
    }
    // Written and read back.
    TMarks back;
    // 0x1FF comes back as 0xFF, so the round trip is exact only for server ids up to 255; numbers
    // keep all 32 bits.
    ASSERT_TRUE(ReadForumReadMarks(MakeForumReadMarksBuffer({{0x1FF, 5}, {2, 0xFFFFFFFF}}), back));
    EXPECT_EQ(back, (TMarks{{0xFF, 5}, {2, 0xFFFFFFFF}}));
}

} // namespace
