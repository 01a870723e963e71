// The colours lists draw beside presence and message times: the age colours by tenths of
// an hour, and the background of every other row.
#include "SDK/Controls/StatusColors.h"

#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

namespace {

// Now() fixed at a local time for the scope's life.
class TFixedNow
{
public:
    explicit TFixedNow(TDateTime aLocal) { SetNowOverride([aLocal] { return aLocal; }); }
    ~TFixedNow() { SetNowOverride(nullptr); }
};

} // namespace

TEST(StatusColorsTest, TimeAgoColourByTenthsOfAnHour)
{
    const TDateTime now = EncodeDate(2024, 5, 17) + EncodeTime(15, 30, 0, 0);
    const TFixedNow clock(now);
    struct Case
    {
        int MinutesAgo;
        bool Found;
        TColor Color;
    };
    const TColor untouched = RGBColor(1, 2, 3);
    const Case cases[] = {
        {0, true, RGBColor(0xFF, 0x00, 0x00)},
        {59, true, RGBColor(0xFF, 0x00, 0x00)},
        {60, true, RGBColor(0xFF, 0x5A, 0xAD)},
        {119, true, RGBColor(0xFF, 0x5A, 0xAD)},
        {120, true, RGBColor(0xEF, 0x00, 0xEF)},
        {239, true, RGBColor(0xEF, 0x00, 0xEF)},
        {240, true, RGBColor(0xDE, 0xA5, 0xCE)},
        {480, true, RGBColor(0xDE, 0xA5, 0xCE)},
        {485, true, RGBColor(0xDE, 0xA5, 0xCE)}, // 8.08 hours: still tenth 80
        {486, false, untouched},               // 8 hours 6 minutes: tenth 81
        {-30, true, RGBColor(0xFF, 0x00, 0x00)}, // the distance counts both ways
    };
    for (const Case &c : cases) {
        TColor color = untouched;
        EXPECT_EQ(GetTimeAgoColor(IncMinute(now, -c.MinutesAgo), color), c.Found) << c.MinutesAgo;
        EXPECT_EQ(color, c.Color) << c.MinutesAgo;
    }
}

TEST(StatusColorsTest, AltRowColour)
{
    EXPECT_EQ(GetAltRowColor(), RGBColor(0xE4, 0xE4, 0xE4));
    const kyttest::TScopeExit restore([] { SetAltRowColor(RGBColor(0xE4, 0xE4, 0xE4)); });
    SetAltRowColor(RGBColor(0x10, 0x20, 0x30));
    EXPECT_EQ(GetAltRowColor(), RGBColor(0x10, 0x20, 0x30));
}
