/*
 * Checks sizes converted between 96 dpi and another density, and the text they are stored as. A
 * size is written with the density it was measured at, then read back for a target density, taking
 * one entry off the front of a list split by ";". The last test covers the form that takes its
 * default at the target density and leaves the text alone.
 */
#include "SDK/Scaled.h"

#include <gtest/gtest.h>

TEST(ScaledTest, ConvertsBetweenDensities)
{
    struct Case { Integer dpi, value, from96, to96; };
    const Case cases[] = {
        {96, 7, 7, 7},
        {144, 7, 11, 5},     // 10.5 rounds away from zero; 4.67 rounds to 5
        {144, -7, -11, -5},
        {192, 250, 500, 125},
        {120, 0, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ScaleFrom96(c.dpi, c.value), c.from96) << c.dpi << " " << c.value;
        EXPECT_EQ(ScaleTo96(c.dpi, c.value), c.to96) << c.dpi << " " << c.value;
    }
    // A density of 0 gives -1 instead of a division by zero.
    EXPECT_EQ(ScaleTo96(0, 10), -1);
    // The target density comes first and the source second: 20 * 144 / 192 = 15.
    EXPECT_EQ(ScaleValueDPI(144, 192, 20), 15);
    EXPECT_EQ(ScaleValueDPI(144, 144, 20), 20);
}

TEST(ScaledTest, StoredTextOfASize)
{
    // At 96 dpi the density is left out, which is why a bare number reads as 96.
    EXPECT_EQ(ScaledValueToStr(96, 250), QStringLiteral("250"));
    EXPECT_EQ(ScaledValueToStr(144, 375), QStringLiteral("375|144"));
    EXPECT_EQ(ScaledValueToStr(144, -3), QStringLiteral("-3|144"));
}

TEST(ScaledTest, ReadsStoredSizes)
{
    struct Case { const char *text; Integer dpi, def96, expected; const char *rest; };
    const Case cases[] = {
        {"250", 144, 100, 375, ""},
        {"375|144", 144, 100, 375, ""},
        {"375|144;x", 144, 100, 375, "x"},
        {"abc", 144, 100, 150, ""},   // the 96-dpi default scaled
        {"", 144, 100, 150, ""},
        {"375|0", 144, 100, -1, ""},  // a density of 0 cannot be divided by
        {"375|zz", 144, 100, 563, ""}, // unreadable density counts as 96
        {"375|", 144, 100, 563, ""},
        {"20|192", 144, 0, 15, ""},
        {"20|144;x;y", 144, 0, 20, "x;y"},
        {"30", 96, 7, 30, ""},
        {"x|144", 96, 7, 7, "144"},
    };
    for (const Case &c : cases) {
        QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(ScaledValueFromStr(c.dpi, c.def96, text), c.expected) << c.text;
        // The text is consumed up to its ";", but "x|144" loses just "x|" because its number is
        // unreadable.
        EXPECT_EQ(text, QString::fromUtf8(c.rest)) << c.text;
    }
}

TEST(ScaledTest, DefaultAtTheTargetDensityMayBeOffByOne)
{
    // 101 at 144 dpi is 67 at 96 (67.33), which comes back as 101 (100.5 rounded up)...
    EXPECT_EQ(ScaledValueFromStrDef(144, 101, QStringLiteral("bad")), 101);
    // ...while 100 becomes 67 and then 101.
    EXPECT_EQ(ScaledValueFromStrDef(144, 100, QStringLiteral("bad")), 101);
    const QString text = QStringLiteral("375|144");
    EXPECT_EQ(ScaledValueFromStrDef(96, 0, text), 250);
    EXPECT_EQ(text, QStringLiteral("375|144"));
}
