#pragma once
// Colour arithmetic for drawn controls (luminance, lighter and darker shades, a readable
// text colour on a background), the style services a control draws with, and the desktop
// composition calls.
//
// Controls draw the classic look themselves unless styled drawing is turned on; then the
// elements that have a styled form come from the desktop's widget style. There is no
// desktop composition manager to ask: its calls answer as on a system without one.
#include "platform/Colors.h"
#include "platform/ui/Controls.h"

class TCanvas;

Integer ColorLuminance(TColor aColor);
bool IsDarkLuminance(Integer aLuminance);
// Each channel moves aPercent of the way to white (or black); beyond 100 % it stays white
// (or black).
TColor LightenColor(TColor aColor, Integer aPercent);
TColor DarkenColor(TColor aColor, Integer aPercent);
TColor GetContrastColor(TColor aBackground, TColor aColor);
// How well one colour reads on the other, as the accessibility guidelines measure it: from
// 1 (the same lightness) to 21 (black on white). 4.5 is the least for ordinary text, 3 for
// large or bold text and for pictures that must be made out.
double ColorContrastRatio(TColor aColor, TColor aBackground);
// aColor when it reads at aMinRatio on aBackground; otherwise aColor moved step by step
// towards white when it is lighter than aBackground (towards black when darker) until it
// does, keeping as much of its hue as the ratio allows (plain white or black when even
// they fall short).
TColor ReadableColorOn(TColor aBackground, TColor aColor, double aMinRatio);

// A named style the controls could be drawn with. The system style draws its elements with
// the desktop's widget style (Qt's QStyle primitives and the application palette). It is
// off until the program turns it on: the classic look the controls draw themselves is the
// same on every desktop, which is what the gallery and the offscreen tests compare.
class TCustomStyleServices
{
public:
    explicit TCustomStyleServices(const QString &aName, bool aIsSystemStyle)
        : FName(aName), FIsSystemStyle(aIsSystemStyle)
    {
    }
    QString Name() const { return FName; }
    bool IsSystemStyle() const { return FIsSystemStyle; }
    // Whether elements are drawn with the style: turned on and available.
    bool Enabled() const { return FEnabled && Available(); }
    // Whether there is a widget style to draw with (a widget application is running).
    bool Available() const;
    void SetEnabled(bool aValue) { FEnabled = aValue; }
    bool EnabledSetting() const { return FEnabled; }

private:
    QString FName;
    bool FIsSystemStyle;
    bool FEnabled = false;
};

// Turns styled drawing on or off for a scope and gives the earlier setting back (the
// gallery, tests).
class TStyledDrawingScope
{
public:
    explicit TStyledDrawingScope(bool aEnabled);
    ~TStyledDrawingScope();
    TStyledDrawingScope(const TStyledDrawingScope &) = delete;
    TStyledDrawingScope &operator=(const TStyledDrawingScope &) = delete;

private:
    bool FWas;
};

// The elements the controls ask the style for.
enum TStyleElement {
    // The tool-bar button of the speed buttons.
    seToolButtonNormal,
    seToolButtonHot,
    seToolButtonPressed,
    seToolButtonChecked,
    seToolButtonCheckedHot,
    seToolButtonDisabled,
    // The push button.
    sePushButtonNormal,
    sePushButtonHot,
    sePushButtonPressed,
    sePushButtonDefaulted,
    sePushButtonDisabled,
    // The body of a tab page.
    seTabBody,
};

// Draws the element over aRect with the active style; false (nothing drawn) when no style
// is active.
bool DrawStyleElement(TCanvas &aCanvas, TStyleElement aElement, const TRect &aRect);
// The part of aRect the element leaves for content (aRect itself without a style).
TRect StyleElementContentRect(TStyleElement aElement, const TRect &aRect);
// Draws a progress bar with the active style: aPosition of aMax filled (false without one).
bool DrawStyleProgressBar(TCanvas &aCanvas, const TRect &aRect, Integer aPosition, Integer aMax);
// The small drawn buttons' glyphs with the active style: a close cross, a tool-bar
// separator, or a scroll arrow, over the style's tool-bar button while hot or pressed
// (false, nothing drawn, without a style).
enum TStyleGlyph { sgClose, sgSeparator, sgArrowLeft, sgArrowRight };
bool DrawStyleGlyph(TCanvas &aCanvas, TStyleGlyph aGlyph, const TRect &aRect, bool aHot, bool aPressed, bool aEnabled);
// A width the active style gives a button's drop-down indicator at 96 PPI (0 without one).
Integer StyleDropIndicatorWidth();

// The active style (the system one, "Windows"): the controls set's.
TCustomStyleServices *StyleServices();
// A style by name, nullptr when there is none.
TCustomStyleServices *FindStyle(const QString &aName);
// Whether controls without style elements are drawn with the system style.
bool UseSystemStyleForUnstyledControls();
TCustomStyleServices *GetControlStyleServices(TControl *aControl);

bool IsDwmCompositionEnabled();
LRESULT CallDwmDefWindowProc(HWND aWnd, UINT aMsg, WPARAM aWParam, LPARAM aLParam, LRESULT &aResult);
LRESULT CallDwmSetWindowAttribute(HWND aWnd, Cardinal aAttribute, const void *aData, Cardinal aDataSize);
