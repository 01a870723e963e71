#include "SDK/Controls/ControlColors.h"

#include <cmath>
#include <cstdlib>

namespace {

int Channel(TColor aColor, int aShift)
{
    return (ColorToRGB(aColor) >> aShift) & 0xFF;
}

TColor MapChannels(TColor aColor, const std::function<int(int)> &aMap)
{
    const TColor c = ColorToRGB(aColor);
    return RGBColor(std::clamp(aMap(GetRValue(c)), 0, 255), std::clamp(aMap(GetGValue(c)), 0, 255),
                    std::clamp(aMap(GetBValue(c)), 0, 255));
}

} // namespace

Integer ColorLuminance(TColor aColor)
{
    const double l = 0.299 * Channel(aColor, 0) + 0.587 * Channel(aColor, 8) + 0.114 * Channel(aColor, 16);
    // Halves go to the even neighbour.
    return static_cast<Integer>(std::nearbyint(l));
}

bool IsDarkLuminance(Integer aLuminance)
{
    return aLuminance < 128;
}

TColor LightenColor(TColor aColor, Integer aPercent)
{
    return MapChannels(aColor, [aPercent](int c) { return c + MulDiv(255 - c, aPercent, 100); });
}

TColor DarkenColor(TColor aColor, Integer aPercent)
{
    return MapChannels(aColor, [aPercent](int c) { return c - MulDiv(c, aPercent, 100); });
}

TColor GetContrastColor(TColor aBackground, TColor aColor)
{
    const Integer lb = ColorLuminance(aBackground);
    const Integer lc = ColorLuminance(aColor);
    if (IsDarkLuminance(lb) != IsDarkLuminance(lc) && std::abs(lb - lc) > 100)
        return aColor;
    const bool dark = IsDarkLuminance(lb);
    TColor candidate = aColor;
    for (Integer p : {70, 140, 210}) {
        candidate = dark ? LightenColor(aColor, p) : DarkenColor(aColor, p);
        const Integer l = ColorLuminance(candidate);
        if (IsDarkLuminance(l) != dark && std::abs(l - lb) > 100)
            return candidate;
    }
    return candidate;
}

bool UseSystemStyleForUnstyledControls = false;

TCustomStyleServices *StyleServices()
{
    static TCustomStyleServices system(QStringLiteral("Windows"), true);
    return &system;
}

TCustomStyleServices *FindStyle(const QString &aName)
{
    return aName.compare(StyleServices()->Name(), Qt::CaseInsensitive) == 0 ? StyleServices() : nullptr;
}

TCustomStyleServices *GetControlStyleServices(TControl *aControl)
{
    TCustomStyleServices *active = StyleServices();
    if (!aControl || active->IsSystemStyle())
        return active;
    if (!aControl->StyleName.isEmpty()) {
        if (TCustomStyleServices *own = FindStyle(aControl->StyleName))
            return own;
    } else if (UseSystemStyleForUnstyledControls || aControl->StyleElements == 0) {
        return FindStyle(QStringLiteral("Windows"));
    }
    return active;
}

bool IsDwmCompositionEnabled()
{
    return false;
}

LRESULT CallDwmDefWindowProc(HWND, UINT, WPARAM, LPARAM, LRESULT &aResult)
{
    aResult = 0;
    return 0;
}

LRESULT CallDwmSetWindowAttribute(HWND, Cardinal, const void *, Cardinal)
{
    return 0;
}
