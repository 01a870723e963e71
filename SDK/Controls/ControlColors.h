#pragma once
// Colour arithmetic for drawn controls (luminance, lighter and darker shades, a readable
// text colour on a background), the style services a control draws with, and the desktop
// composition calls.
//
// This program draws every control in the classic look itself: there is one style, the
// system style, and it reports no visual-style engine, so what is drawn does not depend on
// the desktop theme. There is no desktop composition manager to ask either: its calls
// answer as the original did on a system without one.
#include "platform/Colors.h"
#include "platform/ui/Controls.h"

Integer ColorLuminance(TColor aColor);
bool IsDarkLuminance(Integer aLuminance);
// Each channel moves aPercent of the way to white (or black); beyond 100 % it stays white
// (or black).
TColor LightenColor(TColor aColor, Integer aPercent);
TColor DarkenColor(TColor aColor, Integer aPercent);
TColor GetContrastColor(TColor aBackground, TColor aColor);

// A named style the controls could be drawn with.
class TCustomStyleServices
{
public:
    explicit TCustomStyleServices(const QString &aName, bool aIsSystemStyle)
        : FName(aName), FIsSystemStyle(aIsSystemStyle)
    {
    }
    QString Name() const { return FName; }
    bool IsSystemStyle() const { return FIsSystemStyle; }
    // Whether themed element drawing is available: never here, so callers take their
    // classic drawing path.
    bool Enabled() const { return false; }
    bool Available() const { return false; }

private:
    QString FName;
    bool FIsSystemStyle;
};

// The active style (always the system one, "Windows").
TCustomStyleServices *StyleServices();
// A style by name, nullptr when there is none.
TCustomStyleServices *FindStyle(const QString &aName);
// Whether controls without style elements are drawn with the system style.
extern bool UseSystemStyleForUnstyledControls;
TCustomStyleServices *GetControlStyleServices(TControl *aControl);

bool IsDwmCompositionEnabled();
LRESULT CallDwmDefWindowProc(HWND aWnd, UINT aMsg, WPARAM aWParam, LPARAM aLParam, LRESULT &aResult);
LRESULT CallDwmSetWindowAttribute(HWND aWnd, Cardinal aAttribute, const void *aData, Cardinal aDataSize);
