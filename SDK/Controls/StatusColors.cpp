/*
 * Picks a colour by the distance between a time and now, and keeps the replaceable row background
 * in one process-wide atomic value.
 */
#include "SDK/Controls/StatusColors.h"

#include <atomic>
#include <cmath>

namespace {

std::atomic<TColor> gAltRowColor{RGBColor(0xE4, 0xE4, 0xE4)}; // static: test hook (SetAltRowColor)

} // namespace

bool GetTimeAgoColor(TDateTime aLocalTime, TColor &aColor)
{
    // The distance has no sign, so future times count alike. 8 h 5 min gives 80.8, cut to 80:
    // still coloured.
    const double tenths = std::trunc(std::fabs(Now() - aLocalTime) * HoursPerDay * 10.0);
    if (tenths < 10)
        aColor = RGBColor(0xFF, 0x00, 0x00);
    else if (tenths < 20)
        aColor = RGBColor(0xFF, 0x5A, 0xAD);
    else if (tenths < 40)
        aColor = RGBColor(0xEF, 0x00, 0xEF);
    else if (tenths <= 80)
        aColor = RGBColor(0xDE, 0xA5, 0xCE);
    else
        return false;
    return true;
}

TColor GetAltRowColor()
{
    return gAltRowColor.load();
}

void SetAltRowColor(TColor aColor)
{
    gAltRowColor = aColor;
}
