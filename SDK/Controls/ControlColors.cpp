/*
 * Computes shades and readable text colours, and draws control elements through the application's
 * Qt widget style. The colour half is plain arithmetic on RGB values: two searches try lighter or
 * darker shades against a background, GetContrastColor by a weighted brightness and
 * ReadableColorOn by a contrast ratio. The drawing half hangs on one shared switch, the active
 * style's enabled setting. Its drawing functions ask ActiveWidgetStyle first and return false with
 * nothing drawn when it gives none, so the caller has to draw its own look then.
 */
#include "SDK/Controls/ControlColors.h"
#include "SDK/Controls/ControlsServices.h"

#include "platform/ui/Graphics.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

int Channel(TColor aColor, int aShift)
{
    // Red sits in the low byte, so shifts of 0, 8 and 16 give red, green and blue. ColorToRGB
    // comes first because a system colour holds an index, not channels.
    return (ColorToRGB(aColor) >> aShift) & 0xFF;
}

TColor MapChannels(TColor aColor, const std::function<int(int)> &aMap)
{
    const TColor c = ColorToRGB(aColor);
    // The clamp lets a map overshoot: percentages above 100 end at 0 or 255 instead of spilling
    // into the neighbouring channel.
    return RGBColor(std::clamp(aMap(GetRValue(c)), 0, 255), std::clamp(aMap(GetGValue(c)), 0, 255),
                    std::clamp(aMap(GetBValue(c)), 0, 255));
}

} // namespace

Integer ColorLuminance(TColor aColor)
{
    // The weights add up to 1, so the result stays within 0 to 255. Pure red gives 76.245, hence
    // 76; pure green gives 149.685, hence 150.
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
    // A channel of 100 at 60 % gains 155 * 60 / 100 = 93 and becomes 193.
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
    // Both tests are needed: luminances 120 and 200 lie on opposite sides of 128 but only 80
    // apart, so that colour is not kept.
    if (IsDarkLuminance(lb) != IsDarkLuminance(lc) && std::abs(lb - lc) > 100)
        return aColor;
    const bool dark = IsDarkLuminance(lb);
    TColor candidate = aColor;
    // On a dark background of luminance 30, a grey of 55 becomes 195 at 70 %, which is light and
    // 165 away, so it is returned. From 100 % up the shade is plain white or black, at least 128
    // away from any background on the other side, so the search succeeds by the 140 % step.
    for (Integer p : {70, 140, 210}) {
        candidate = dark ? LightenColor(aColor, p) : DarkenColor(aColor, p);
        const Integer l = ColorLuminance(candidate);
        if (IsDarkLuminance(l) != dark && std::abs(l - lb) > 100)
            return candidate;
    }
    return candidate;
}

namespace {

double ControlColorRelLuminance(TColor aColor)
{
    // Undoes the sRGB curve so that the weights apply to linear light. Channel values up to 10
    // take the straight segment (10 / 255 is about 0.0392), higher ones the power curve.
    const auto linear = [](int aValue) {
        const double c = aValue / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const TColor c = ColorToRGB(aColor);
    return 0.2126 * linear(GetRValue(c)) + 0.7152 * linear(GetGValue(c)) + 0.0722 * linear(GetBValue(c));
}

} // namespace

double ColorContrastRatio(TColor aColor, TColor aBackground)
{
    const double a = ControlColorRelLuminance(aColor);
    const double b = ControlColorRelLuminance(aBackground);
    // Putting the larger luminance on top makes the order of the arguments irrelevant, and the
    // 0.05 keeps the divisor above zero for black.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

TColor ReadableColorOn(TColor aBackground, TColor aColor, double aMinRatio)
{
    if (ColorContrastRatio(aColor, aBackground) >= aMinRatio)
        return aColor;
    // Further the way it already stands from the background: a colour lighter than its
    // background grows lighter, a darker one darker.
    const bool lighten = ControlColorRelLuminance(aColor) >= ControlColorRelLuminance(aBackground);
    // Each step starts again from aColor, so rounding does not build up and the first hit is the
    // smallest tested change. Equal luminance counts as lighter. The 100 % step has already tried
    // plain white or black, so the return after the loop is reached only when that falls short
    // too.
    for (Integer p = 5; p <= 100; p += 5) {
        const TColor candidate = lighten ? LightenColor(aColor, p) : DarkenColor(aColor, p);
        if (ColorContrastRatio(candidate, aBackground) >= aMinRatio)
            return candidate;
    }
    return lighten ? TColor(clWhite) : TColor(clBlack);
}

bool UseSystemStyleForUnstyledControls()
{
    return TControlsServices::Required().UseSystemStyleForUnstyled;
}

bool TCustomStyleServices::Available() const
{
    // The cast fails for a missing application and for one without widgets, and the short circuit
    // then keeps QApplication::style() from being called.
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr && QApplication::style() != nullptr;
}

// Saves the raw setting rather than Enabled(), which is also false while no widget style is
// available; restoring that would lose a setting that was on. Nested scopes unwind correctly
// because the inner one is destroyed first.
TStyledDrawingScope::TStyledDrawingScope(bool aEnabled) : FWas(StyleServices()->EnabledSetting())
{
    StyleServices()->SetEnabled(aEnabled);
}

TStyledDrawingScope::~TStyledDrawingScope()
{
    StyleServices()->SetEnabled(FWas);
}

namespace {

QStyle *ActiveWidgetStyle()
{
    // The one gate for the drawing functions: Enabled() includes Available(), so
    // QApplication::style() is asked only while a widget application exists.
    return StyleServices()->Enabled() ? QApplication::style() : nullptr;
}

void FillStyleOption(QStyleOption &aOption, TStyleElement aElement, const TRect &aRect)
{
    aOption.rect = QRect(aRect.Left, aRect.Top, aRect.Width(), aRect.Height());
    aOption.palette = QApplication::palette();
    // Elements start out enabled and the switch adds to that; only the two disabled elements take
    // the flag away. Normal tool buttons and the tab body keep it alone.
    aOption.state = QStyle::State_Enabled;
    switch (aElement) {
    case seToolButtonHot:
    case sePushButtonHot: aOption.state |= QStyle::State_MouseOver | QStyle::State_Raised; break;
    case seToolButtonPressed:
    case sePushButtonPressed: aOption.state |= QStyle::State_Sunken | QStyle::State_MouseOver; break;
    case seToolButtonChecked: aOption.state |= QStyle::State_On; break;
    case seToolButtonCheckedHot: aOption.state |= QStyle::State_On | QStyle::State_MouseOver; break;
    case seToolButtonDisabled:
    case sePushButtonDisabled: aOption.state &= ~QStyle::State_Enabled; break;
    case sePushButtonNormal:
    case sePushButtonDefaulted: aOption.state |= QStyle::State_Raised; break;
    default: break;
    }
}

bool IsPushElement(TStyleElement aElement)
{
    // Depends on the order of TStyleElement: a new push button element must be declared between
    // these two, or it is drawn as a tool button.
    return aElement >= sePushButtonNormal && aElement <= sePushButtonDisabled;
}

} // namespace

bool DrawStyleElement(TCanvas &aCanvas, TStyleElement aElement, const TRect &aRect)
{
    QStyle *style = ActiveWidgetStyle();
    if (!style)
        return false;
    QPainter *p = aCanvas.Painter();
    if (!p)
        return false;
    // A widget style may change the painter's pen, brush or clipping, so the canvas gets its state
    // back afterwards.
    p->save();
    if (IsPushElement(aElement)) {
        QStyleOptionButton o;
        FillStyleOption(o, aElement, aRect);
        if (aElement == sePushButtonDefaulted)
            o.features |= QStyleOptionButton::DefaultButton;
        style->drawControl(QStyle::CE_PushButtonBevel, &o, p, nullptr);
    } else if (aElement == seTabBody) {
        QStyleOptionTabWidgetFrame o;
        FillStyleOption(o, aElement, aRect);
        p->fillRect(o.rect, o.palette.brush(QPalette::Window));
        // The frame lies outside the body, so what is drawn inside the rectangle is the page.
        o.rect.adjust(-4, -4, 4, 4);
        style->drawPrimitive(QStyle::PE_FrameTabWidget, &o, p, nullptr);
    } else {
        QStyleOptionToolButton o;
        FillStyleOption(o, aElement, aRect);
        style->drawPrimitive(QStyle::PE_PanelButtonTool, &o, p, nullptr);
    }
    p->restore();
    return true;
}

TRect StyleElementContentRect(TStyleElement aElement, const TRect &aRect)
{
    QStyle *style = ActiveWidgetStyle();
    if (!style || !IsPushElement(aElement))
        return aRect;
    QStyleOptionButton o;
    FillStyleOption(o, aElement, aRect);
    const QRect r = style->subElementRect(QStyle::SE_PushButtonContents, &o, nullptr);
    // QRect::right() is the last pixel inside, while TRect's right edge is one past it: left 3 and
    // width 10 give right() 12, so 13 is passed on. An invalid rectangle from the style falls back
    // to the whole of aRect.
    return r.isValid() ? Rect(r.left(), r.top(), r.right() + 1, r.bottom() + 1) : aRect;
}

bool DrawStyleProgressBar(TCanvas &aCanvas, const TRect &aRect, Integer aPosition, Integer aMax)
{
    QStyle *style = ActiveWidgetStyle();
    if (!style)
        return false;
    QPainter *p = aCanvas.Painter();
    if (!p)
        return false;
    QStyleOptionProgressBar o;
    o.rect = QRect(aRect.Left, aRect.Top, aRect.Width(), aRect.Height());
    o.palette = QApplication::palette();
    o.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    o.minimum = 0;
    // At least 1, because Qt shows a busy indicator when minimum and maximum are both 0, and the
    // clamp below needs an upper bound that is not negative. Position 12 of 10 is drawn as 10.
    o.maximum = std::max<Integer>(aMax, 1);
    o.progress = std::clamp<Integer>(aPosition, 0, o.maximum);
    o.textVisible = false;
    p->save();
    // The groove goes first, as the contents are painted on top of it.
    style->drawControl(QStyle::CE_ProgressBarGroove, &o, p, nullptr);
    style->drawControl(QStyle::CE_ProgressBarContents, &o, p, nullptr);
    p->restore();
    return true;
}

bool DrawStyleGlyph(TCanvas &aCanvas, TStyleGlyph aGlyph, const TRect &aRect, bool aHot, bool aPressed, bool aEnabled)
{
    QStyle *style = ActiveWidgetStyle();
    QPainter *p = style ? aCanvas.Painter() : nullptr;
    if (!p)
        return false;
    const QRect r(aRect.Left, aRect.Top, aRect.Width(), aRect.Height());
    QStyleOption o;
    o.rect = r;
    o.palette = QApplication::palette();
    o.state = aEnabled ? QStyle::State_Enabled : QStyle::State_None;
    p->save();
    // A separator is not a button, so it returns before the hot and pressed panel is considered.
    if (aGlyph == sgSeparator) {
        o.state |= QStyle::State_Horizontal;
        style->drawPrimitive(QStyle::PE_IndicatorToolBarSeparator, &o, p, nullptr);
        p->restore();
        return true;
    }
    // A disabled glyph gets no panel even when the mouse is over it.
    if (aEnabled && (aHot || aPressed)) {
        QStyleOptionToolButton panel;
        panel.rect = r;
        panel.palette = o.palette;
        panel.state = o.state | QStyle::State_MouseOver | (aPressed ? QStyle::State_Sunken : QStyle::State_Raised);
        style->drawPrimitive(QStyle::PE_PanelButtonTool, &panel, p, nullptr);
    }
    if (aGlyph == sgClose) {
        // The cross takes three quarters of the shorter side and is centred: in a 16 by 20
        // rectangle it is 12 pixels wide, set in by 2 and 4.
        const int side = std::min(r.width(), r.height()) * 3 / 4;
        const QPixmap cross = style->standardIcon(QStyle::SP_TitleBarCloseButton, &o, nullptr)
                                  .pixmap(QSize(side, side), aEnabled ? QIcon::Normal : QIcon::Disabled);
        p->drawPixmap(r.x() + (r.width() - side) / 2, r.y() + (r.height() - side) / 2, side, side, cross);
    } else {
        style->drawPrimitive(aGlyph == sgArrowLeft ? QStyle::PE_IndicatorArrowLeft : QStyle::PE_IndicatorArrowRight, &o, p,
                             nullptr);
    }
    p->restore();
    return true;
}

Integer StyleDropIndicatorWidth()
{
    QStyle *style = ActiveWidgetStyle();
    return style ? style->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, nullptr) : 0;
}

TCustomStyleServices *StyleServices()
{
    // The pointer is only lent: the controls set keeps ownership, so callers must not delete it.
    return TControlsServices::Required().Style.get();
}

TCustomStyleServices *FindStyle(const QString &aName)
{
    // Only the active style's name is known here, compared without regard to case.
    return aName.compare(StyleServices()->Name(), Qt::CaseInsensitive) == 0 ? StyleServices() : nullptr;
}

TCustomStyleServices *GetControlStyleServices(TControl *aControl)
{
    TCustomStyleServices *active = StyleServices();
    if (!aControl || active->IsSystemStyle())
        return active;
    // A control's own style name comes first. When that name is not found the control gets the
    // active style, and the test for unstyled controls is not reached, since it applies only to an
    // empty name.
    if (!aControl->StyleName.isEmpty()) {
        if (TCustomStyleServices *own = FindStyle(aControl->StyleName))
            return own;
    } else if (UseSystemStyleForUnstyledControls() || aControl->StyleElements == 0) {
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
    // Cleared so that a caller reading aResult finds a defined value.
    aResult = 0;
    return 0;
}

LRESULT CallDwmSetWindowAttribute(HWND, Cardinal, const void *, Cardinal)
{
    return 0;
}
