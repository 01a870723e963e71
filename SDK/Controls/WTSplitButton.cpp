/*
 * Implements two buttons without a window of their own, which receive mouse and theme events as
 * messages in WndProc. On the split button a press records the part hit in FPressType, the release
 * compares it with the part under the mouse, and Click chooses between a plain click and the popup
 * menu from that record, so it is cleared after Click has run. Its measuring, hit testing and
 * painting share one cached drop width, which theme and density changes reset. The system button
 * keeps only FDown and FMouseIn, from which its release handler decides the click and its painting
 * the state of one glyph.
 */
#include "SDK/Controls/WTSplitButton.h"

#include "SDK/Controls/ButtonLinks.h"
#include "SDK/Controls/ControlColors.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/DrawEx.h"
#include "SDK/Controls/ImageListBox.h"
#include "SDK/Log.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WinControl.h"

#include <algorithm>

const TWTSplitButtonLooks &WTSplitButtonLooks()
{
    // One shared set of looks, built on the first call; the reference stays good for later calls.
    static const TWTSplitButtonLooks looks;
    return looks;
}

// ---------------------------------------------------------------- TWTSplitButton

TWTSplitButton::TWTSplitButton(TComponent *aOwner) : TWTDropMenuButton<TGraphicControl>(aOwner)
{
    SetBounds(0, 0, 36, 22);
    FColor = clBtnFace;
    // Paired with RemoveHTC in the destructor, so the manager does not keep a pointer to a dead
    // button.
    GraphicControlManager()->AddHTC(this);
}

TWTSplitButton::~TWTSplitButton()
{
    Destroying();
    // The manager can be null here, in which case there is nothing to leave.
    if (TGraphicControlManager *m = GraphicControlManager())
        m->RemoveHTC(this);
}

Integer TWTSplitButton::DropMarkFrameWidth()
{
    // The drop part is as wide as the active style draws a drop indicator at this density;
    // without a style it is the plain strip of the looks. Kept until the theme changes.
    if (FDropMarkFrameWidth < 0) {
        // A negative cache means not worked out yet. Without a wider style indicator the width is
        // 13 at 96 dpi and MulDiv(13, 144, 96) = 20 at 144 dpi; below 96 dpi the outer max keeps
        // it at 13.
        const Integer styled = StyleDropIndicatorWidth();
        const Integer width96 = std::max<Integer>(styled, WTSplitButtonLooks().DropWidth);
        FDropMarkFrameWidth = std::max<Integer>(width96, MulDiv(width96, CurrentPPI(), 96));
    }
    return FDropMarkFrameWidth;
}

TSplitBtnPressType TWTSplitButton::HitTestXY(Integer aX, Integer aY)
{
    // The two parts are separated by one column that belongs to neither. With a width of 36 and a
    // drop part of 13, x 0 to 21 is the main part, 22 is the gap and 23 to 35 is the drop part.
    const Integer drop = DropMarkFrameWidth();
    const TPoint p = Point(aX, aY);
    TSplitBtnPressType result = sbpNone;
    if (Rect(0, 0, Width() - drop - 1, Height()).Contains(p))
        result = sbpMain;
    else if (Rect(Width() - drop, 0, Width(), Height()).Contains(p))
        result = sbpDropMark;
    // Reporting the main part as the drop part is all it takes to make it open the menu:
    // MouseDown, LeftButtonUp, Click and Paint go by this result.
    if (result == sbpMain && MainPartIsDropDown)
        result = sbpDropMark;
    return result;
}

void TWTSplitButton::SetSpacing(Integer aValue)
{
    if (aValue == FSpacing)
        return;
    // Held in pixels of the current density, since ChangeScale converts it. Paint lays the content
    // out afresh from it, so a repaint is enough to move image and caption.
    FSpacing = aValue;
    Invalidate();
}

void TWTSplitButton::SetMargin(Integer aValue)
{
    if (aValue == FMargin)
        return;
    FMargin = aValue;
    Invalidate();
}

void TWTSplitButton::SetLayout(TButtonLayout aValue)
{
    if (aValue == FLayout)
        return;
    FLayout = aValue;
    Invalidate();
}

void TWTSplitButton::SetImageIndex(Integer aValue)
{
    if (aValue == FImageIndex)
        return;
    // Only going to or from -1 adds or removes the image's room; swapping one image for another
    // keeps the size and needs just a repaint.
    const bool sizeChanges = (aValue == -1) != (FImageIndex == -1);
    FImageIndex = aValue;
    if (sizeChanges && FAutoWidth)
        AdjustBounds();
    Invalidate();
}

void TWTSplitButton::SetAdjustAddSpace(Integer aValue)
{
    // Only stored here; GetContentRect adds it to the width the next time the content is measured.
    FAdjustAddSpace = aValue;
}

void TWTSplitButton::SetDown(bool aValue)
{
    if (aValue == FDown)
        return;
    FDown = aValue;
    Invalidate();
}

void TWTSplitButton::SetChecked(bool aValue)
{
    if (aValue == FChecked)
        return;
    FChecked = aValue;
    Invalidate();
}

void TWTSplitButton::SetTransparent(bool aValue)
{
    if (aValue == FTransparent)
        return;
    FTransparent = aValue;
    Invalidate();
}

void TWTSplitButton::GetContentRect(TRect &aRect)
{
    const TWTSplitButtonLooks &l = WTSplitButtonLooks();
    TSize size;
    TRect measured;
    // Measures the natural size as caption plus padding, then the image, then the drop part. A
    // caption of 40 by 13 gives 43 by 16 before the image. The drop width comes last because the
    // image is arranged with the caption inside the main part alone.
    MeasureTextRect(Caption(), &Font(), measured, DT_SINGLELINE, size);
    aRect = Rect(0, 0, size.cx + l.ContentPad, size.cy + l.ContentPad);
    AddImageToContent(aRect, FLayout, FMargin, FSpacing, !Caption().isEmpty(), WTSpeedButtonLooks().ImageHeightPad);
    aRect.Right += DropMarkFrameWidth() + FAdjustAddSpace;
}

Integer TWTSplitButton::AdjustPad() const
{
    return WTSplitButtonLooks().AdjustPad;
}

void TWTSplitButton::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    // The old density has to be read before InitCurrentPPI replaces it, as it is the divisor for
    // the lengths below. A repeated notice for the density already in use returns early, so
    // nothing is scaled twice.
    const Integer p = CurrentPPI();
    if (aM == p)
        return;
    TGraphicControl::ChangeScale(aM, aD, aIsDpiChange);
    if (aM == aD)
        return;
    InitCurrentPPI(aM);
    FDropMarkFrameWidth = -1;
    // Scaled from the density the button really had, not from aD: a spacing of 4 going from 96 to
    // 144 becomes 6.
    FSpacing = MulDiv(FSpacing, aM, p);
    // The default of -1 is a marker, not a length; scaling it by 144/96 would turn it into -2.
    if (FMargin > 0)
        FMargin = MulDiv(FMargin, aM, p);
    ScaleLinks(aM, p);
    // Comes last, since measuring needs the new drop width, spacing and margin.
    AdjustBounds();
}

void TWTSplitButton::WndProc(TMessage &aMessage)
{
    // An exception from a handler ends here in the log and does not reach whoever sent the
    // message.
    try {
        switch (aMessage.Msg) {
        case RM_GRAPHIC_THEME_CHANGED:
            // The cached width must go before AdjustBounds, which would otherwise measure with the
            // old theme's drop part.
            FDropMarkFrameWidth = -1;
            AdjustBounds();
            Invalidate();
            return;
        case CM_FONTCHANGED:
            // The base class handles the change first, so that AdjustBounds measures afterwards.
            // The caption change below keeps the same order.
            TGraphicControl::WndProc(aMessage);
            AdjustBounds();
            Invalidate();
            return;
        case CM_TEXTCHANGED:
            TGraphicControl::WndProc(aMessage);
            AdjustBounds();
            Invalidate();
            return;
        case WM_LBUTTONUP:
            // Replaces the base handling of the release altogether, which is why LeftButtonUp
            // calls MouseUp itself.
            LeftButtonUp(aMessage);
            return;
        default:
            TGraphicControl::WndProc(aMessage);
            return;
        }
    } catch (...) {
        LogException(QStringLiteral("TWTSplitButton.WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
}

void TWTSplitButton::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    // Notes whether this press lands on the drop part while its menu is open; Click then lets the
    // menu stay closed instead of opening it again. It is read before the base MouseDown can run
    // any handler.
    FDropDownMenuHold = FDropDownMenuShown && HitTestXY(aX, aY) == sbpDropMark;
    TGraphicControl::MouseDown(aButton, aShift, aX, aY);
    if (aButton == mbLeft && Enabled()) {
        // The part pressed is fixed here, and the release must hit the same part to count as a
        // click.
        FPressType = HitTestXY(aX, aY);
        FDragging = true;
        Invalidate();
    }
}

void TWTSplitButton::LeftButtonUp(TMessage &aMessage)
{
    if (!Enabled())
        return;
    const Integer x = GET_X_LPARAM(aMessage.LParam);
    const Integer y = GET_Y_LPARAM(aMessage.LParam);
    FClicking = false;
    if (FDragging) {
        const TSplitBtnPressType hit = HitTestXY(x, y);
        if (hit != FPressType) {
            // Released over the other part (or between them): no click, the part under the
            // mouse shows as the pressed one until the release is handled.
            FPressType = hit;
            FMouseIn = hit != sbpNone;
            Invalidate();
        } else if (FPressType != sbpNone) {
            // FPressType still names the pressed part at this point, and Click depends on it.
            Click();
        }
    }
    MouseUp(mbLeft, KeysToShiftState(aMessage.WParam), x, y);
    // A handler run by the click or by MouseUp may have started destroying the button; its state
    // is then left alone.
    if (IsDestroying())
        return;
    FDragging = false;
    TPoint p = Point(x, y);
    // The click may have kept a popup menu open for a while, so the message's point can be stale
    // and the cursor's present position decides the hover state. Without a parent the message's
    // point has to do.
    if (Parent())
        p = ScreenToClient(Screen().CursorPos());
    const bool overPart = HitTestXY(p.X, p.Y) != sbpNone;
    // Repaints only when a pressed part was showing or the hover state has changed.
    if (FPressType != sbpNone || overPart != FMouseIn) {
        FMouseIn = overPart;
        FPressType = sbpNone;
        Invalidate();
    }
}

void TWTSplitButton::Click()
{
    if (ClickSwallowed())
        return;
    // A drop part without a menu acts as a plain button, and so does a Click that did not come
    // from a press, where FPressType is sbpNone.
    if (FPressType != sbpDropMark || !FDropDownMenu) {
        TGraphicControl::Click();
        return;
    }
    if (FDropDownMenuHold) {
        // Used up by one click, so the next press on the drop part opens the menu again.
        FDropDownMenuHold = false;
        return;
    }
    PopupDropDownMenu(false);
}

void TWTSplitButton::Paint()
{
    if (IsDestroying())
        return;
    const TWTSplitButtonLooks &l = WTSplitButtonLooks();
    TCanvas &c = Canvas();
    c.Font().Assign(Font());
    TRect r = Rect(0, 0, Width(), Height());
    if (!FTransparent) {
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(Color());
        c.FillRect(r);
    }
    const TColor ink = Enabled() ? Font().Color() : clGrayText;
    c.Pen().SetColor(ink);
    // The classic look: raised edges while hot, sunken ones for the pressed part.
    const Integer drop = DropMarkFrameWidth();
    const TRect d = Rect(r.Right - drop, r.Top, r.Right, r.Bottom);
    // Decides whether the classic edges show at all; at design time they always do, so the button
    // can be seen.
    const bool lit = (FMouseIn && Enabled()) || FDown || FPressType != sbpNone || FDropDownMenuShown ||
                     (ComponentState() & csDesigning);
    // The parts sink differently: a press on the main part sinks only that part, a press on the
    // drop part sinks both, and an open menu without a press sinks only the drop part.
    const bool dropPressed = FDown || FPressType == sbpDropMark || FDropDownMenuShown;
    const bool mainPressed = FDown || FPressType != sbpNone;
    // Under a style both parts are the style's tool-bar buttons; the classic edges otherwise.
    bool styled = false;
    if (IsStyleActive() && !(ComponentState() & csDesigning)) {
        const bool hot = (FMouseIn && Enabled()) || FDown || FPressType != sbpNone;
        const auto element = [&](bool aPressed) {
            return !Enabled() ? seToolButtonDisabled : !hot ? seToolButtonNormal : aPressed ? seToolButtonPressed : seToolButtonHot;
        };
        // Both parts must succeed; if the style cannot draw either one, styled stays false and the
        // classic edges are drawn for both.
        styled = DrawStyleElement(c, element(mainPressed), Rect(r.Left, r.Top, r.Right - drop, r.Bottom)) &&
                 DrawStyleElement(c, element(dropPressed), d);
    }
    if (lit && !styled)
        DrawButtonEdge(c, d, dropPressed ? beSunkenOuter : beRaisedInner, FTransparent ? clNone : Color(), Color());
    DrawDropTriangle(c, d, ink, std::max<Integer>(l.DropTriangleWidth, MulDiv(l.DropTriangleWidth, CurrentPPI(), 96)));
    // From here on r is the main part only, so image and caption are laid out clear of the drop
    // part.
    r.Right -= drop;
    if (lit && !styled)
        DrawButtonEdge(c, r, mainPressed ? beSunkenOuter : beRaisedInner, clNone, Color());
    r.Left += l.ContentIndent;
    // Runs after background and edges but before image and caption, so what the handler draws lies
    // beneath the content.
    if (OnBeforePaint)
        OnBeforePaint(this);
    // A zero size makes the layout place the caption alone. The size depends on the list, not on
    // the index being within it, so an index past the end keeps its room but draws nothing.
    const TPoint img = FImages && FImageIndex >= 0 ? Point(FImages->Width(), FImages->Height()) : Point(0, 0);
    const UINT textFlags = SingleLine ? DT_SINGLELINE : DT_WORDBREAK;
    TPoint glyph;
    TRect text;
    CalcButtonContentLayout(&c.Font(), r, img, Point(0, 0), Caption(), true, FLayout, FMargin, FSpacing, glyph, text,
                            textFlags, true);
    if (FImages && FImageIndex >= 0) {
        const Integer count = FImages->Count();
        if (FImageIndex < count)
            FImages->Draw(c, glyph.X, glyph.Y, FImageIndex, Enabled());
        // Drawn at the same spot after the main image, so it lies on top of it.
        if (FImageIndexOverload >= 0 && FImageIndexOverload < count)
            FImages->Draw(c, glyph.X, glyph.Y, FImageIndexOverload, Enabled());
    }
    if (!Caption().isEmpty()) {
        // A clear brush keeps the text from painting a block of background behind itself.
        c.Brush().SetStyle(bsClear);
        c.Font().SetColor(ink);
        // DT_NOPREFIX shows an ampersand in the caption as it is instead of underlining the next
        // letter.
        c.DrawText(Caption(), text, textFlags | DT_NOPREFIX | (EndEllipsis ? DT_END_ELLIPSIS : 0));
    }
    if (OnAfterPaint)
        OnAfterPaint(this);
}

// ---------------------------------------------------------------- TWTSystemButton

TWTSystemButton::TWTSystemButton(TComponent *aOwner) : TGraphicControl(aOwner)
{
    SetBounds(0, 0, 18, 18);
    FColor = clBtnFace;
    AcquireGraphicControlManager();
}

TWTSystemButton::~TWTSystemButton()
{
    Destroying();
    ReleaseGraphicControlManager(this);
}

void TWTSystemButton::SetBounds(Integer aLeft, Integer aTop, Integer aWidth, Integer aHeight)
{
    // Caps the height at the width, so 18 by 30 becomes 18 by 18 while a lower button keeps its
    // height. The type is read at the time of the call, so it has to be set beforehand for the cap
    // to apply.
    if (FSysBtnType == sbtSmallCloseButton)
        aHeight = std::min(aHeight, aWidth);
    TGraphicControl::SetBounds(aLeft, aTop, aWidth, aHeight);
}

void TWTSystemButton::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    if (aM == CurrentPPI())
        return;
    TGraphicControl::ChangeScale(aM, aD, aIsDpiChange);
    if (aM != aD) {
        // No stored lengths need converting: DrawSystemGlyph scales them from 96 dpi at each
        // paint.
        InitCurrentPPI(aM);
        Invalidate();
    }
}

void TWTSystemButton::scaleBy(const TScaled *aScaled)
{
    // A null source leaves the button at its present density.
    if (aScaled)
        ScaleControlForPPI(this, aScaled->getCurrentDPI());
}

void TWTSystemButton::SetSysBtnType(TSysButtonType aValue)
{
    if (aValue == FSysBtnType)
        return;
    FSysBtnType = aValue;
    Invalidate();
}

void TWTSystemButton::SetTransparent(bool aValue)
{
    if (aValue == FTransparent)
        return;
    FTransparent = aValue;
    Invalidate();
}

void TWTSystemButton::WndProc(TMessage &aMessage)
{
    try {
        // Releases of all three buttons go the same way, because MouseDown does not ask which
        // button went down either.
        if (aMessage.Msg == WM_LBUTTONUP || aMessage.Msg == WM_RBUTTONUP || aMessage.Msg == WM_MBUTTONUP) {
            WndProcButtonUp(aMessage);
            return;
        }
        TGraphicControl::WndProc(aMessage);
    } catch (...) {
        LogException(QStringLiteral("TWTSystemButton.WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
}

void TWTSystemButton::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TGraphicControl::MouseDown(aButton, aShift, aX, aY);
    // A second button pressed while one is held changes nothing; the first release of any button
    // ends the press.
    if (!FDown) {
        FMouseIn = ClientRect().Contains(Point(aX, aY));
        FDown = true;
        Invalidate();
    }
}

void TWTSystemButton::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    TGraphicControl::MouseMove(aShift, aX, aY);
    const bool inside = ClientRect().Contains(Point(aX, aY));
    // Repaints only when the mouse crosses the edge, not on each move.
    if (inside != FMouseIn) {
        FMouseIn = inside;
        Invalidate();
    }
}

void TWTSystemButton::WndProcButtonUp(TMessage &aMessage)
{
    if (!Enabled())
        return;
    // These macros keep the sign, so a release left of or above the button gives negative
    // coordinates and falls outside the client rectangle.
    const Integer x = GET_X_LPARAM(aMessage.LParam);
    const Integer y = GET_Y_LPARAM(aMessage.LParam);
    const TMouseButton button =
        aMessage.Msg == WM_LBUTTONUP ? mbLeft : (aMessage.Msg == WM_RBUTTONUP ? mbRight : mbMiddle);
    FClicking = false;
    if (FDown) {
        // Cleared before Click, so a handler already finds the button up, and the release of
        // another held button makes no second click.
        FDown = false;
        FMouseIn = ClientRect().Contains(Point(x, y));
        Invalidate();
        if (FMouseIn) {
            TGraphicControlManager *m = GraphicControlManager();
            // The manager can call off a single click for this button; without a manager the click
            // goes ahead.
            if (!m || !m->getIsCancelOneClick(this))
                Click();
        }
    }
    MouseUp(button, KeysToShiftState(aMessage.WParam), x, y);
}

void TWTSystemButton::MouseEnter()
{
    // Set before the base call, so handlers run from there already see the new hover state.
    FMouseIn = true;
    TGraphicControl::MouseEnter();
    if (TGraphicControlManager *m = GraphicControlManager())
        m->MouseEnterCtrl(this);
    Invalidate();
}

void TWTSystemButton::MouseLeave()
{
    FMouseIn = false;
    TGraphicControl::MouseLeave();
    if (TGraphicControlManager *m = GraphicControlManager())
        m->MouseLeaveCtrl(this);
    Invalidate();
}

void TWTSystemButton::Paint()
{
    TCanvas &c = Canvas();
    const TRect r = ClientRect();
    // A plain fill paints its colour even when Transparent is set, and needs neither style nor
    // glyph.
    if (FSysBtnType == sbtOnlyFill) {
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(Color());
        c.FillRect(r);
        return;
    }
    c.Font().Assign(Font());
    if (!FTransparent) {
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(Color());
        c.FillRect(r);
    }
    // Under a style the style's own cross, separator or arrow; the fixed classic look else.
    const TStyleGlyph glyph = FSysBtnType == sbtDivider      ? sgSeparator
                              : FSysBtnType == sbtScrollLeft  ? sgArrowLeft
                              : FSysBtnType == sbtScrollRight ? sgArrowRight
                                                              : sgClose;
    // Pressed means held with the mouse still over the button; if the style draws nothing, the
    // classic glyph follows.
    if (IsStyleActive() && DrawStyleGlyph(c, glyph, r, FMouseIn, FDown && FMouseIn, Enabled()))
        return;
    DrawSystemGlyph(c, r, FSysBtnType, FDown, FMouseIn, Enabled(), CurrentPPI());
}

void DrawSystemGlyph(TCanvas &aCanvas, const TRect &aRect, TSysButtonType aType, bool aDown, bool aMouseIn,
                     bool aEnabled, Integer aPPI)
{
    const TWTSplitButtonLooks &l = WTSplitButtonLooks();
    // Held but dragged off the button is neither idle nor pressed, so it gets the hot shading.
    const bool idle = !aDown && !aMouseIn;
    const bool pressed = aDown && aMouseIn;
    const TColor line = aEnabled ? l.GlyphLine : l.GlyphLineDisabled;
    // Lengths of the glyphs are 96-dpi values; a line stays one device pixel per 96 dpi.
    const auto px = [aPPI](Integer aValue) { return MulDiv(aValue, aPPI, 96); };
    // Rounded, with a floor of one pixel: 1 at 120 dpi, 2 at 144, and still 1 where MulDiv would
    // give 0.
    const Integer pen = std::max<Integer>(1, px(1));
    aCanvas.Pen().SetStyle(psSolid);
    aCanvas.Pen().SetWidth(pen);
    // Returns the centred box even when it draws no shading, because the glyphs are placed by it.
    // The box is 16 by 15 at 96 dpi and 24 by 23 at 144.
    const auto boxAndShade = [&](TColor aHotFrom, TColor aHotTo, TColor aPressedFrom, TColor aPressedTo) {
        TRect b;
        CenterRectIn(aRect, b, px(l.GlyphBoxWidth), px(l.GlyphBoxHeight));
        if (!idle && aEnabled) {
            aCanvas.Brush().SetStyle(bsSolid);
            aCanvas.Brush().SetColor(l.GlyphOutline);
            aCanvas.FrameRect(b);
            // One pixel in on each side, so the gradient does not cover the outline.
            const TRect inner = Rect(b.Left + 1, b.Top + 1, b.Right - 1, b.Bottom - 1);
            if (pressed)
                FillGradientRect(aCanvas, inner, aPressedFrom, aPressedTo, 0);
            else
                FillGradientRect(aCanvas, inner, aHotFrom, aHotTo, 0);
            // The shading draws with a one-pixel pen of its own; the glyph keeps its weight.
            aCanvas.Pen().SetStyle(psSolid);
            aCanvas.Pen().SetWidth(pen);
        }
        return b;
    };
    switch (aType) {
    case sbtTooltipClose:
    case sbtSmallCloseButton: {
        const TRect b = boxAndShade(l.CloseHotFrom, l.CloseHotTo, l.ClosePressedFrom, l.ClosePressedTo);
        const Integer n = px(l.CrossSize);
        // At 96 dpi the cross starts (16 - 7) / 2 = 4 pixels in from the left and (15 - 7) / 2 = 4
        // from the top of the box.
        const Integer x0 = b.Left + (b.Width() - n) / 2;
        const Integer y0 = b.Top + (b.Height() - n) / 2;
        aCanvas.Pen().SetColor(line);
        // Two strokes side by side give the cross its weight.
        const Integer step = std::max<Integer>(1, px(1));
        aCanvas.MoveTo(x0, y0);
        aCanvas.LineTo(x0 + n, y0 + n);
        aCanvas.MoveTo(x0 + step, y0);
        aCanvas.LineTo(x0 + n + step, y0 + n);
        // The rising strokes are doubled to the left where the falling ones are doubled to the
        // right. LineTo leaves out its end pixel, so at 96 dpi both pairs cover the columns x0 to
        // x0 + 7 and the cross is symmetric.
        aCanvas.MoveTo(x0 + n - step, y0);
        aCanvas.LineTo(x0 - step, y0 + n);
        aCanvas.MoveTo(x0 + n, y0);
        aCanvas.LineTo(x0, y0 + n);
        break;
    }
    case sbtDivider: {
        // The divider ignores the box and the mouse state: it runs the full height less one pixel
        // at each end, in the same colour when disabled.
        aCanvas.Pen().SetColor(l.Divider);
        const Integer x = (aRect.Left + aRect.Right) / 2;
        aCanvas.MoveTo(x, aRect.Top + 1);
        aCanvas.LineTo(x, aRect.Bottom - 1);
        break;
    }
    case sbtScrollLeft:
    case sbtScrollRight: {
        const TRect b = boxAndShade(l.ScrollHotFrom, l.ScrollHotTo, l.ScrollPressedFrom, l.ScrollPressedTo);
        const Integer cx = b.Left + b.Width() / 2;
        const Integer cy = b.Top + b.Height() / 2;
        // The sign turns the chevron. At 96 dpi d is -4 for left, with the tip at cx - 4 and the
        // arms ending at cx + 4; for right it is 4 and mirrored. Both strokes start at the tip, so
        // that pixel is drawn.
        const Integer d = (aType == sbtScrollLeft ? -1 : 1) * px(l.ChevronReach);
        aCanvas.Pen().SetColor(line);
        aCanvas.MoveTo(cx + d, cy);
        aCanvas.LineTo(cx - d, cy - d);
        aCanvas.MoveTo(cx + d, cy);
        aCanvas.LineTo(cx - d, cy + d);
        break;
    }
    case sbtOnlyFill:
        // Nothing to draw here; TWTSystemButton::Paint fills this type itself and returns before
        // the glyph.
        break;
    }
}
