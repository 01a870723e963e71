// The bytes of the mark messages the sending road writes, against hand-made golden bytes.
#include "ZUD/Messages/Data/MarkMessages.h"

#include <gtest/gtest.h>

namespace {

// 2002 is 0x7d2, written low byte first as d2070000 at the start of the key.
constexpr Integer kMarkMe = 2002;
// The user's key: his id in bytes 0-3, catalogue 2 in byte 15.
const char *const kMarkKeyHex = "d2070000" "0000000000000000000000" "02";

// Puts the 16-byte user key between header and body, the layout shared by all the messages here.
QByteArray MarkGolden(const char *aHeader, const char *aBody)
{
    return QByteArray::fromHex(QByteArray(aHeader) + kMarkKeyHex + aBody);
}

} // namespace

TEST(MarkMessagesTest, EachSendStatusWritesItsTypeAndBody)
{
    struct TCase
    {
        const char *Name;
        Integer Status;
        TMarkRow Row;
        QByteArray Expected;
    };
    // Numbers go low byte first. Status 3 covers two messages: with zero ids the mark is new and
    // no ids are written, with ids 7 and 8 it is a change and they follow the text. The length
    // counts bytes: "ab" is 2, while "ё" is 5, its two UTF-8 bytes after the mark efbbbf. The last
    // field -5 comes out as 0, and 3 as 3.
    const TCase cases[] = {
        {"deleted", -2, {0x01020304, 5}, MarkGolden("01012118", "04030201" "05000000")},
        {"new", 3, {0, 0, 9, 100, 1, 2, 0x11223344, QStringLiteral("ab"), -5},
         MarkGolden("01012117", "09000000" "64000000" "01" "02" "44332211" "02000000" "6162" "00000000")},
        {"changed", 3, {7, 8, 9, 100, 1, 2, 0x11223344, QStringLiteral("ё"), 3},
         MarkGolden("01012116", "09000000" "64000000" "01" "02" "44332211" "05000000" "efbbbfd191" "07000000"
                                "08000000" "03000000")},
        {"colour", 4, {7, 8, 9, 100, 1, 2, 0x11223344, QStringLiteral("ignored"), 3},
         MarkGolden("0101211f", "07000000" "08000000" "02" "44332211")},
        {"sent already", 0, {7, 8}, QByteArray()},
        {"sent deletion", -1, {7, 8}, QByteArray()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Compared as hex so that a mismatch prints readable bytes.
        EXPECT_EQ(MakeMarkMessage(kMarkMe, c.Status, c.Row).toHex(), c.Expected.toHex());
    }
}

TEST(MarkMessagesTest, AFolderMessageCarriesItsIdsDateNameAndContent)
{
    // 300 is 0x12c, hence 2c010000. The name is its length 1 and the byte 46; the empty content is
    // a zero length with nothing after it.
    const TMarkFolderRow folder{300, 13, 0x5f000000, QStringLiteral("F"), QString()};
    EXPECT_EQ(MakeMarkFolderMessage(kMarkMe, folder).toHex(),
              MarkGolden("0101211c", "2c010000" "0d000000" "0000005f" "01000000" "46" "00000000").toHex());
}
