/*
 * Checks Format against tables of format strings, arguments and expected results, then the strings
 * it must refuse with EConvertError, and last the free-space query on a real folder.
 */
#include "platform/SysUtils.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

namespace {

TEST(SysUtilsFormat, WritesEachSpecifier)
{
    struct Case
    {
        const char *Format;
        QVariantList Args;
        const char *Want;
    };
    // In "%1:s %0:s %s" the indexes pick "b" and "a", and the plain %s goes on after index 0, so
    // it gives "b" again. A negative number under %u or %x is shown as 32 bits: -1 becomes
    // 4294967295 or FFFFFFFF. In "%*:d" the index itself comes from the arguments: 1 selects 9.
    const Case cases[] = {
        {"%d items of %s", {5, QStringLiteral("milk")}, "5 items of milk"},
        {"%5d|%-5d|", {42, 42}, "   42|42   |"},
        {"%.3d %d", {7, -12}, "007 -12"},
        {"%u", {-1}, "4294967295"},
        {"%x %.4x %x", {255, 255, -1}, "FF 00FF FFFFFFFF"},
        {"%.2f %f", {3.14159, 2.5}, "3.14 2.50"},
        {"%n|%.0n", {1234567.891, -1234.4}, "1,234,567.89|-1,234"},
        {"%g", {0.5}, "0.5"},
        {"%s|%.2s|%6s", {QStringLiteral("abc"), QStringLiteral("abcdef"), QStringLiteral("ab")}, "abc|ab|    ab"},
        {"100%%", {}, "100%"},
        {"%1:s %0:s %s", {QStringLiteral("a"), QStringLiteral("b")}, "b a b"},
        // A width or precision of "*" takes the next argument, once.
        {"%*d|%-*d|%.*f", {5, 42, 4, 7, 1, 2.71}, "   42|7   |2.7"},
        {"%*:d", {1, 9, 8}, "9"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Format(QString::fromUtf8(c.Format), c.Args), QString::fromUtf8(c.Want)) << c.Format;
}

TEST(SysUtilsFormat, RaisesForASpecifierItCannotFill)
{
    struct Case
    {
        const char *Format;
        QVariantList Args;
    };
    // Types are not converted: a number for %s fails just as a text for %d does.
    const Case cases[] = {
        {"%d", {QStringLiteral("abc")}}, {"%d", {}},   {"50%", {}},        {"%q", {1}},
        {"%s", {1}},                     {"%f", {QStringLiteral("x")}}, {"%*d", {QStringLiteral("x"), 1}},
        {"%9999999d", {1}},
    };
    for (const Case &c : cases)
        EXPECT_THROW(Format(QString::fromUtf8(c.Format), c.Args), EConvertError) << c.Format;
}

} // namespace

// The free space of a folder's file system, as statvfs tells it; -1 for no path.
TEST(SysUtilsTest, DiskFreeSpaceOfAFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::int64_t free = GetDiskFreeSpaceOfPath(dir.path());
    // The amount depends on the machine, so only its sign can be checked.
    EXPECT_GT(free, 0);
    EXPECT_EQ(GetDiskFreeSpaceOfPath(QString()), -1);
    EXPECT_EQ(GetDiskFreeSpaceOfPath(dir.path() + QStringLiteral("/missing/deeper")), -1);
}
