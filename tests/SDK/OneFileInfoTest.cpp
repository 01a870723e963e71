/*
 * Checks how a file list embedded in message text is parsed and removed, and how a byte count
 * becomes a short size string. GetFilesFromMessage has two results: the returned list and the text
 * it changes in place, so the parsing tests check both. The size test depends on the shared format
 * settings, which it changes and then restores.
 */
#include "SDK/OneFileInfo.h"
#include "tests/support/TestUtil.h"

#include "QStringPrinter.h"
#include "Utf8Text.h"
#include "platform/DateTime.h"

#include <gtest/gtest.h>

TEST(FileList, ReadsTheBlockAndCutsItOff)
{
    QString text = U("Hello[files_json]{\"files\":[{\"file_url\":\"u\",\"file_name\":\"a.txt\",\"file_size\":10}]}[/files_json]");
    const TOneFileInfoList files = GetFilesFromMessage(text);
    EXPECT_EQ(text, QStringLiteral("Hello"));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].FileName(), QStringLiteral("a.txt"));
    EXPECT_EQ(files[0].FileUrl(), QStringLiteral("u"));
    EXPECT_EQ(files[0].FileSize(), 10);
    // Members absent from the JSON read as empty strings. QString compares null and empty as
    // equal, so this holds for either.
    EXPECT_EQ(files[0].FileInfoUrl(), QString());
    EXPECT_EQ(files[0].FileExt(), QString());
    EXPECT_EQ(files[0].FileDeleteUrl(), QString());
}

TEST(FileList, AllMembersAndTolerantValues)
{
    // An entry is kept when it has a name and at least one non-empty address, file_url or
    // file_info_url; b passes with the latter alone. Of the nine array elements only the first
    // three qualify, and the rest are skipped without spoiling the list. The first size does not
    // fit in 32 bits. A size given as a string is converted, a numeric extension becomes text, and
    // null gives 0 or an empty string.
    QString text = U("Текст[files_json]{\"files\":["
                     "{\"file_url\":\"https://h/f/1\",\"file_info_url\":\"https://h/i/1\",\"file_name\":\"отчёт.pdf\","
                     "\"file_ext\":\"pdf\",\"file_size\":5000000000,\"file_delete\":\"https://h/d/1\"},"
                     "{\"file_info_url\":\"i\",\"file_name\":\"b\",\"file_size\":\"1234\",\"file_ext\":7},"
                     "{\"file_url\":\"u\",\"file_name\":\"c\",\"file_size\":null,\"file_ext\":null},"
                     "{\"file_url\":\"u\"},"                        // no name
                     "{\"file_name\":\"d\"},"                       // no address
                     "{\"file_url\":\"\",\"file_info_url\":\"\",\"file_name\":\"e\"},"
                     "[\"not an object\"], 5, null]}[/files_json]");
    const TOneFileInfoList files = GetFilesFromMessage(text);
    EXPECT_EQ(text, U("Текст"));
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].FileUrl(), QStringLiteral("https://h/f/1"));
    EXPECT_EQ(files[0].FileInfoUrl(), QStringLiteral("https://h/i/1"));
    EXPECT_EQ(files[0].FileName(), U("отчёт.pdf"));
    EXPECT_EQ(files[0].FileExt(), QStringLiteral("pdf"));
    EXPECT_EQ(files[0].FileSize(), 5000000000LL);
    EXPECT_EQ(files[0].FileDeleteUrl(), QStringLiteral("https://h/d/1"));
    EXPECT_EQ(files[1].FileName(), QStringLiteral("b"));
    EXPECT_EQ(files[1].FileSize(), 1234);
    EXPECT_EQ(files[1].FileExt(), QStringLiteral("7"));
    EXPECT_EQ(files[2].FileSize(), 0);
    EXPECT_EQ(files[2].FileExt(), QString());
}

TEST(FileList, BlocksThatGiveNothing)
{
    // After is the text expected once the call returns. It is unchanged unless a lowercase opening
    // marker is matched by a closing marker at the very end, so trailing " more" keeps the block
    // in place. Once the block is recognised it is cut even if its JSON is broken, empty or of the
    // wrong shape, leaving just "a".
    struct
    {
        const char *Text;
        const char *After;
    } cases[] = {
        {"no block", "no block"},
        {"text [files_json]{\"files\":[]}[/files_json] more", "text [files_json]{\"files\":[]}[/files_json] more"},
        {"text {\"files\":[]}[/files_json]", "text {\"files\":[]}[/files_json]"},
        {"a[files_json]{broken[/files_json]", "a"},
        {"a[files_json]{\"files\":[{\"file_url\":\"u\"}]}[/files_json]", "a"},
        {"a[files_json]{\"files\":{\"file_url\":\"u\",\"file_name\":\"n\"}}[/files_json]", "a"},
        {"a[files_json][\"files\"][/files_json]", "a"},
        {"a[files_json][/files_json]", "a"},
        {"a[FILES_JSON]{}[/FILES_JSON]", "a[FILES_JSON]{}[/FILES_JSON]"},
        {"", ""},
    };
    for (const auto &c : cases) {
        QString text = U(c.Text);
        EXPECT_TRUE(GetFilesFromMessage(text).empty()) << c.Text;
        EXPECT_EQ(text, U(c.After)) << c.Text;
    }
}

TEST(FileList, TheLastBlockMarkerCounts)
{
    // The first block has no closing marker. The search takes the last opening marker, so only
    // "second" is parsed and the cut starts there, leaving the earlier block in the text.
    QString text = U("one[files_json]{\"files\":[{\"file_url\":\"x\",\"file_name\":\"first\"}]}"
                     "[files_json]{\"files\":[{\"file_url\":\"y\",\"file_name\":\"second\"}]}[/files_json]");
    const TOneFileInfoList files = GetFilesFromMessage(text);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].FileName(), QStringLiteral("second"));
    EXPECT_EQ(text, U("one[files_json]{\"files\":[{\"file_url\":\"x\",\"file_name\":\"first\"}]}"));
}

TEST(FileList, FormatFileSizeShort)
{
    const QChar saved = FormatSettings().DecimalSeparator;
    // The separator is shared by the whole process, so the guard puts it back on leaving the test,
    // and later tests see the old value.
    const kyttest::TScopeExit restore([saved] { FormatSettings().DecimalSeparator = saved; });
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    // The unit is chosen from the raw size before rounding: 1048575 is below 1024 * 1024, so it
    // stays in Кб and rounds up to 1024,00. Negative sizes count as 0, and plain bytes have no
    // decimals. Гб is the last step, so INT64_MAX, about 2^63, divided by 2^30 prints as
    // 8589934592,00.
    struct
    {
        Int64 Size;
        const char *Want;
    } cases[] = {
        {-5, "0 б"},
        {0, "0 б"},
        {1, "1 б"},
        {1023, "1023 б"},
        {1024, "1,00 Кб"},
        {1152, "1,12 Кб"},   // 1.125: the half goes to the even digit
        {1408, "1,38 Кб"},   // 1.375
        {1048575, "1024,00 Кб"},
        {1048576, "1,00 Мб"},
        {1073741823, "1024,00 Мб"},
        {1073741824, "1,00 Гб"},
        {5368709120LL, "5,00 Гб"},
        {INT64_MAX, "8589934592,00 Гб"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatFileSizeShort(c.Size), U(c.Want)) << c.Size;
    // The separator is read at the time of the call: 1536 / 1024 is 1.5, now printed with a point.
    FormatSettings().DecimalSeparator = QLatin1Char('.');
    EXPECT_EQ(FormatFileSizeShort(1536), U("1.50 Кб"));
}
