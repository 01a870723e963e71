#include "SDK/Controls/ControlColors.h"

#include <gtest/gtest.h>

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
