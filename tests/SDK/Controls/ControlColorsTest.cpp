#include "SDK/Controls/ControlColors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ControlColorsTest, Luminance)
{
    struct TCase
    {
        TColor Color;
        Integer Want;
    };
    const TCase cases[] = {{clWhite, 255}, {clBlack, 0}, {RGBColor(255, 0, 0), 76}, {RGBColor(0, 255, 0), 150},
                           {RGBColor(0, 0, 255), 29}, {RGBColor(64, 64, 64), 64}, {clBtnFace, 240}};
    for (const TCase &c : cases)
        EXPECT_EQ(ColorLuminance(c.Color), c.Want) << std::hex << c.Color;
    EXPECT_TRUE(IsDarkLuminance(127));
    EXPECT_FALSE(IsDarkLuminance(128));
}

TEST(ControlColorsTest, LightenAndDarken)
{
    const TColor c = RGBColor(64, 100, 200);
    EXPECT_EQ(LightenColor(c, 0), c);
    EXPECT_EQ(DarkenColor(c, 0), c);
    EXPECT_EQ(LightenColor(c, 100), clWhite);
    EXPECT_EQ(DarkenColor(c, 100), clBlack);
    EXPECT_EQ(LightenColor(RGBColor(64, 64, 64), 70), RGBColor(198, 198, 198));
    EXPECT_EQ(DarkenColor(RGBColor(200, 100, 50), 50), RGBColor(100, 50, 25));
    // Beyond 100 % the channels stay at the end of their range.
    EXPECT_EQ(LightenColor(c, 210), clWhite);
    EXPECT_EQ(DarkenColor(c, 140), clBlack);
}

TEST(ControlColorsTest, ContrastColours)
{
    struct TCase
    {
        TColor Background, Color, Want;
    };
    const TCase cases[] = {
        {clBlack, clWhite, clWhite},
        {clWhite, clBlack, clBlack},
        {clBlack, RGBColor(64, 64, 64), RGBColor(198, 198, 198)},
        {clBlack, RGBColor(128, 128, 128), RGBColor(128, 128, 128)},
        {clWhite, RGBColor(200, 200, 200), RGBColor(60, 60, 60)},   // darkened 70 %
        {clWhite, RGBColor(255, 255, 0), RGBColor(76, 76, 0)},      // yellow on white
        {RGBColor(128, 128, 128), RGBColor(128, 128, 128), clBlack}, // 70 % is too close: 140 %
    };
    for (const TCase &c : cases)
        EXPECT_EQ(GetContrastColor(c.Background, c.Color), c.Want) << std::hex << c.Background << " " << c.Color;
}

// The ratio as the accessibility guidelines give it, both ways round.
TEST(ControlColorsTest, ContrastRatios)
{
    struct TCase
    {
        TColor A, B;
        double Want;
    };
    const TCase cases[] = {
        {clBlack, clWhite, 21.0},
        {clWhite, clWhite, 1.0},
        {RGBColor(118, 118, 118), clWhite, 4.54}, // the lightest grey that reads as text on white
        {RGBColor(255, 0, 0), clWhite, 4.0},
        {clWhite, RGBColor(101, 121, 158), 4.39},
    };
    for (const TCase &c : cases) {
        EXPECT_NEAR(ColorContrastRatio(c.A, c.B), c.Want, 0.01) << std::hex << c.A << " " << c.B;
        EXPECT_NEAR(ColorContrastRatio(c.B, c.A), c.Want, 0.01) << std::hex << c.A << " " << c.B;
    }
}

// A colour that reads already stays; one that does not is moved towards the end that reads
// on the background until it does, and keeps its hue on the way.
TEST(ControlColorsTest, ReadableColoursOnTheirBackground)
{
    struct TCase
    {
        TColor Background, Color;
        double Min;
        bool Unchanged;
    };
    const TCase cases[] = {
        {clWhite, RGBColor(46, 84, 150), 4.5, true},
        {RGBColor(101, 121, 158), clRed, 3.0, false},        // red on the dark bar: a pale red
        {clWhite, RGBColor(200, 200, 200), 4.5, false},      // pale grey on white: darker
        {RGBColor(236, 240, 245), RGBColor(255, 128, 0), 4.5, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.Background) + " " + std::to_string(c.Color));
        const TColor got = ReadableColorOn(c.Background, c.Color, c.Min);
        EXPECT_EQ(got == c.Color, c.Unchanged);
        EXPECT_GE(ColorContrastRatio(got, c.Background), c.Min);
    }
    // The red stays a red on the dark bar.
    const TColor pale = ReadableColorOn(RGBColor(101, 121, 158), clRed, 3.0);
    EXPECT_EQ(GetRValue(pale), 255);
    EXPECT_LT(GetGValue(pale), 255);
    EXPECT_EQ(GetGValue(pale), GetBValue(pale));
    EXPECT_EQ(ReadableColorOn(RGBColor(101, 121, 158), clRed, 4.5), clWhite);
}

TEST(ControlColorsTest, TheStyleIsOffUntilTurnedOnAndNoComposition)
{
    TCustomStyleServices *s = StyleServices();
    // The widget style is there to draw with; the controls keep their classic look until
    // styled drawing is turned on.
    EXPECT_TRUE(s->Available());
    EXPECT_FALSE(s->Enabled());
    {
        TStyledDrawingScope styled(true);
        EXPECT_TRUE(s->Enabled());
    }
    EXPECT_FALSE(s->Enabled());
    EXPECT_TRUE(s->IsSystemStyle());
    TControl c;
    c.StyleName = QStringLiteral("Carbon");
    EXPECT_EQ(GetControlStyleServices(&c), s);
    EXPECT_EQ(GetControlStyleServices(nullptr), s);
    EXPECT_FALSE(IsDwmCompositionEnabled());
    LRESULT r = 7;
    EXPECT_EQ(CallDwmDefWindowProc(1, 2, 3, 4, r), 0);
    EXPECT_EQ(r, 0);
    const int value = 1;
    EXPECT_EQ(CallDwmSetWindowAttribute(1, 2, &value, sizeof value), 0);
}

} // namespace
