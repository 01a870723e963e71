/*
 * Paints and measures the panel, label and splitter, with one rectangle-filling helper drawing
 * frame lines, shadow rows, gradient lines and grip dots. Design colours go through the theme
 * rules before they reach the canvas, and each paint routine narrows a working rectangle as it
 * moves from frame to content. Property setters store the value and ask for a repaint; those that
 * change the room for children or text also lay out again. In the label, measuring and painting
 * must agree on image width, margins and border. Its blink timer and drop-down menu call back into
 * it, so both are unhooked on destruction.
 */
#include "SDK/Controls/BrdPanel.h"

#include "SDK/Controls/ButtonLinks.h"
#include "SDK/Controls/ControlColors.h"
#include "SDK/Log.h"
#include "platform/ui/ImgList.h"

#include <cmath>

namespace {

// a + round(aNum * (b - a) / aDen), halves to the even neighbour.
int BrdBlendChannel(int aFrom, int aTo, Integer aNum, Integer aDen)
{
    // The product is taken in double, so it can't overflow an Integer. From 10 to 20 at 25 of 100
    // the step is 2.5, which rounds to 2 and gives 12. aDen must not be 0: callers pass 100, or a
    // line count less one after handling a single line apart.
    return aFrom + static_cast<int>(std::nearbyint(static_cast<double>(aNum) * (aTo - aFrom) / aDen));
}

TColor BrdBlendRatio(TColor aFrom, TColor aTo, Integer aNum, Integer aDen)
{
    // System colours carry no channel values of their own, so both ends are resolved before they
    // are split.
    const TColor a = ColorToRGB(aFrom);
    const TColor b = ColorToRGB(aTo);
    return RGBColor(BrdBlendChannel(GetRValue(a), GetRValue(b), aNum, aDen),
                    BrdBlendChannel(GetGValue(a), GetGValue(b), aNum, aDen),
                    BrdBlendChannel(GetBValue(a), GetBValue(b), aNum, aDen));
}

void BrdFillLine(TCanvas &aCanvas, const TRect &aRect, TColor aColor)
{
    // The brush stays solid in aColor afterwards; code that draws text next has to set bsClear
    // again.
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(aColor);
    aCanvas.FillRect(aRect);
}

// Frame lines on the chosen sides of aRect (left and top on the first pixel, right and
// bottom on the last); aRect then loses a pixel on each of them.
void BrdDrawSides(TCanvas &aCanvas, TRect &aRect, TSides aSides, TColor aColor)
{
    // Lines are drawn from this untouched copy, so each spans its full edge and neighbours meet in
    // the corners. Left and bottom on (0, 0, 10, 5) fill column 0 and row 4, and leave aRect as
    // (1, 0, 10, 4).
    const TRect r = aRect;
    if (HasSide(aSides, sdLeft))
        BrdFillLine(aCanvas, Rect(r.Left, r.Top, r.Left + 1, r.Bottom), aColor);
    if (HasSide(aSides, sdTop))
        BrdFillLine(aCanvas, Rect(r.Left, r.Top, r.Right, r.Top + 1), aColor);
    if (HasSide(aSides, sdRight))
        BrdFillLine(aCanvas, Rect(r.Right - 1, r.Top, r.Right, r.Bottom), aColor);
    if (HasSide(aSides, sdBottom))
        BrdFillLine(aCanvas, Rect(r.Left, r.Bottom - 1, r.Right, r.Bottom), aColor);
    if (HasSide(aSides, sdLeft))
        ++aRect.Left;
    if (HasSide(aSides, sdTop))
        ++aRect.Top;
    if (HasSide(aSides, sdRight))
        --aRect.Right;
    if (HasSide(aSides, sdBottom))
        --aRect.Bottom;
}

} // namespace

TColor BlendColorPercent(TColor aFrom, TColor aTo, Integer aPercent)
{
    // At either end the colour is returned as it came, so a system colour stays one; a real blend
    // gives a plain RGB value.
    if (aPercent <= 0)
        return aFrom;
    if (aPercent >= 100)
        return aTo;
    return BrdBlendRatio(aFrom, aTo, aPercent, 100);
}

bool PanelThemesInUse()
{
    return StyleServices()->Enabled();
}

TColor AdjustFrameColorForTheme(TColor aFrameColor, bool aThemed)
{
    // The comparison is on the value as set: a system colour that merely resolves to the same RGB
    // is not replaced.
    return aThemed && aFrameColor == BrdPanelLooks().ThemedFrameColor ? clBackground : aFrameColor;
}

TColor AdjustFrameColorForTheme(TColor aFrameColor)
{
    return AdjustFrameColorForTheme(aFrameColor, PanelThemesInUse());
}

TColor AdjustBorderColorsForTheme(TColor aFrameColor, TColor aFillColor, bool aThemed)
{
    const TBrdPanelLooks &looks = BrdPanelLooks();
    if (!aThemed || aFillColor != looks.ThemedLightFill)
        return aFillColor;
    // The frame colour is adjusted first, so that the blend starts from the frame as it is drawn,
    // not as it was set.
    return BlendColorPercent(AdjustFrameColorForTheme(aFrameColor, aThemed), clWindow, looks.ThemedLightFillBlend);
}

TColor AdjustBorderColorsForTheme(TColor aFrameColor, TColor aFillColor)
{
    return AdjustBorderColorsForTheme(aFrameColor, aFillColor, PanelThemesInUse());
}

// ---------------------------------------------------------------- TBrdPanel

TBrdPanel::TBrdPanel(TComponent *aOwner)
    : TDPIAwarePanel(aOwner), FColorEnd(BrdPanelLooks().DefaultColorEnd), FFrameColor(BrdPanelLooks().DefaultFrameColor)
{
}

void TBrdPanel::WndProc(TMessage &aMessage)
{
    try {
        // A result of 1 tells Windows that the background is done. Paint does the filling, and
        // erasing first would flicker.
        if (aMessage.Msg == WM_ERASEBKGND) {
            aMessage.Result = 1;
            return;
        }
        TDPIAwarePanel::WndProc(aMessage);
        // Raised once the base class has handled the message; a standard exception from the
        // handler is logged below and goes no further.
        if (aMessage.Msg == CM_COLORCHANGED && OnColorChanged)
            OnColorChanged(this);
    } catch (const std::exception &) {
        LogException(QStringLiteral("TBrdPanel.WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
}

TRect TBrdPanel::ClientRect() const
{
    // With a base rectangle of (0, 0, 100, 50), a shadow of 3 and all four sides framed, the
    // result is (1, 4, 99, 49).
    TRect r = TDPIAwarePanel::ClientRect();
    r.Top += FTopShadowHeight;
    if (HasSide(FBorderSides, sdLeft))
        ++r.Left;
    if (HasSide(FBorderSides, sdTop))
        ++r.Top;
    if (HasSide(FBorderSides, sdRight))
        --r.Right;
    if (HasSide(FBorderSides, sdBottom))
        --r.Bottom;
    return r;
}

void TBrdPanel::AdjustClientRect(TRect &aRect)
{
    // The incoming rectangle is replaced, not narrowed, so frame and shadow are taken off just
    // once; the border width then comes off all four sides.
    aRect = ClientRect();
    InflateRect(aRect, -BorderWidth(), -BorderWidth());
}

void TBrdPanel::SetBevelSides(TSides aValue)
{
    if (aValue == FBevelSides)
        return;
    FBevelSides = aValue;
    Invalidate();
}

void TBrdPanel::SetBorderColor(TColor aValue)
{
    if (aValue == FBorderColor)
        return;
    FBorderColor = aValue;
    Invalidate();
}

void TBrdPanel::SetBorderSides(TSides aValue)
{
    if (aValue == FBorderSides)
        return;
    FBorderSides = aValue;
    // Frame lines take room from the children through AdjustClientRect, so a change of sides has
    // to place them again.
    if (Parent())
        Realign();
    Invalidate();
}

void TBrdPanel::SetColorEnd(TColor aValue)
{
    if (aValue == FColorEnd)
        return;
    FColorEnd = aValue;
    Invalidate();
}

void TBrdPanel::SetFillType(TFillType aValue)
{
    if (aValue == FFillType)
        return;
    FFillType = aValue;
    Invalidate();
}

void TBrdPanel::SetTopShadowHeight(Integer aValue)
{
    if (aValue == FTopShadowHeight)
        return;
    FTopShadowHeight = aValue;
    // Children start below the shadow band and must move with its height.
    Realign();
    Invalidate();
}

void TBrdPanel::SetFrameColor(TColor aValue)
{
    if (aValue == FFrameColor)
        return;
    FFrameColor = aValue;
    Invalidate();
}

void TBrdPanel::Paint()
{
    const TBrdPanelLooks &looks = BrdPanelLooks();
    TCanvas &c = Canvas();
    // The panel's own ThemesInUse decides here, not the desktop state, so a single panel can be
    // switched.
    const TColor frame = AdjustFrameColorForTheme(FFrameColor, ThemesInUse);
    const TColor color = AdjustBorderColorsForTheme(FFrameColor, Color(), ThemesInUse);
    const TColor colorEnd = AdjustBorderColorsForTheme(FFrameColor, FColorEnd, ThemesInUse);

    // Starts from the whole control because ClientRect already leaves out the frame and shadow
    // that are drawn here. From here on r shrinks to what is still uncovered.
    TRect r = Rect(0, 0, Width(), Height());
    BrdDrawSides(c, r, FBorderSides, frame);

    const Integer t = FTopShadowHeight;
    if (t > 0) {
        // A soft band: from a darker grey blend at the top edge to nearly the fill colour.
        const Integer fromPercent = static_cast<Integer>(std::nearbyint(100.0 / (t + 2)));
        // For t = 3 the band runs from 20 percent (100 / 5) to 94 percent (30 * 4 / 5 = 24, plus
        // 70) of the way to the fill colour.
        const Integer toPercent = static_cast<Integer>(std::nearbyint(30.0 * (t + 1) / (t + 2))) + 70;
        const TColor from = BlendColorPercent(looks.ShadowColor, color, fromPercent);
        const TColor to = BlendColorPercent(looks.ShadowColor, color, toPercent);
        // Dividing by t - 1 puts the last row exactly on the end colour; a band of one row takes
        // the start colour, as the divisor would be 0.
        for (Integer i = 0; i < t; ++i)
            BrdFillLine(c, Rect(r.Left, r.Top + i, r.Right, r.Top + i + 1),
                        t == 1 ? from : BrdBlendRatio(from, to, i, t - 1));
        r.Top += t;
    }

    if (FFillType == ftVGradient || FFillType == ftHGradient) {
        // ftVGradient is made of vertical lines, so its colour changes from left to right;
        // ftHGradient changes from top to bottom.
        const bool columns = FFillType == ftVGradient;
        const Integer n = columns ? r.Width() : r.Height();
        for (Integer i = 0; i < n; ++i) {
            // A single line takes the start colour, since n - 1 would be 0 as divisor. With no
            // room left the loop doesn't run.
            const TColor line = n == 1 ? ColorToRGB(color) : BrdBlendRatio(color, colorEnd, i, n - 1);
            BrdFillLine(c, columns ? Rect(r.Left + i, r.Top, r.Left + i + 1, r.Bottom)
                                   : Rect(r.Left, r.Top + i, r.Right, r.Top + i + 1),
                        line);
        }
    } else if (color != clNone) {
        BrdFillLine(c, r, color);
    }

    if (!Caption().isEmpty()) {
        TRect tr = r;
        tr.Left += looks.CaptionIndent;
        tr.Right -= looks.CaptionIndent;
        // The fills left a solid brush, which would paint a box behind the text.
        c.Brush().SetStyle(bsClear);
        c.Font().Assign(Font());
        UINT flags = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
        flags |= Alignment == taCenter ? DT_CENTER : Alignment == taRightJustify ? DT_RIGHT : DT_LEFT;
        // Called when rectangle and flags are complete, so a descendant has the last word on both.
        AdjustTextRect(tr, flags);
        c.DrawText(Caption(), tr, flags);
    }
    // Comes last, so whatever the handler draws lies over fill and caption.
    if (OnPaint)
        OnPaint(this);
}

// ---------------------------------------------------------------- TLabelWithImage

TLabelWithImage::TLabelWithImage(TComponent *aOwner)
    : TLabel(aOwner), FBlinkTimer(std::make_unique<TTimer>()), FImageMargin(LabelWithImageLooks().DefaultImageMargin)
{
    FBlinkTimer->SetEnabled(false);
    FBlinkTimer->SetInterval(LabelWithImageLooks().BlinkIntervalMs);
    FBlinkTimer->SetOnTimer(TNotifyEvent(FLifetime, this, &TLabelWithImage::BlinkTick));
}

TLabelWithImage::~TLabelWithImage()
{
    Destroying();
    // Callbacks are bound to this lifetime, so it is closed before the timer and menu are let go.
    FLifetime.Close();
    FBlinkTimer->SetEnabled(false);
    if (FDropDownMenu) {
        // Built from the same lifetime, object and method as in SetDropDownMenu, so that it
        // matches the entry to remove. Menu and image list are not owned: the label withdraws from
        // them and deletes neither.
        FDropDownMenu->ClosedObservers.Remove(TNotifyEvent(FLifetime, this, &TLabelWithImage::DropDownMenuClosed));
        FDropDownMenu->RemoveFreeNotification(this);
    }
    if (FImageList)
        FImageList->RemoveFreeNotification(this);
}

void TLabelWithImage::WndProc(TMessage &aMessage)
{
    try {
        TLabel::WndProc(aMessage);
    } catch (const std::exception &) {
        LogException(QStringLiteral("TLabelWithImage.WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
}

void TLabelWithImage::Notification(TComponent *aComponent, TOperation aOperation)
{
    TLabel::Notification(aComponent, aOperation);
    if (aOperation != opRemove)
        return;
    // Both pointers refer to components that others may free; keeping one after its removal would
    // leave it dangling.
    if (aComponent == FImageList)
        FImageList = nullptr;
    if (aComponent == FDropDownMenu) {
        FDropDownMenu = nullptr;
        FDropDownMenuShown = false;
    }
}

void TLabelWithImage::SetImageIndex(Integer aValue)
{
    // There is no test for an equal value. Bounds are measured again because going from a negative
    // index to a valid one adds the image's room.
    FImageIndex = aValue;
    Invalidate();
    AdjustBounds();
}

void TLabelWithImage::SetImageList(TCustomImageList *aValue)
{
    LinkScaledImages(this, FImageList, aValue, CurrentPPI());
    // A label being destroyed must not measure or repaint itself any more.
    if (ComponentState() & csDestroying)
        return;
    AdjustBounds();
    Invalidate();
}

void TLabelWithImage::SetImageMargin(Integer aValue)
{
    if (aValue < 0 || aValue == FImageMargin)
        return;
    FImageMargin = aValue;
    AdjustBounds();
    Invalidate();
}

void TLabelWithImage::SetBorderSides(TSides aValue)
{
    if (aValue == FBorderSides)
        return;
    FBorderSides = aValue;
    AdjustBounds();
    Invalidate();
}

void TLabelWithImage::SetBorderColor(TColor aValue)
{
    if (aValue == FBorderColor)
        return;
    FBorderColor = aValue;
    AdjustBounds();
    Invalidate();
}

void TLabelWithImage::SetMargin(Integer aValue)
{
    if (aValue < 0 || aValue == FMargin)
        return;
    FMargin = aValue;
    AdjustBounds();
    Invalidate();
}

void TLabelWithImage::SetDropDownMenu(TPopupMenu *aValue)
{
    LinkDropDownMenu(this, FDropDownMenu, aValue, TNotifyEvent(FLifetime, this, &TLabelWithImage::DropDownMenuClosed));
}

void TLabelWithImage::DoDrawText(TRect &aRect, UINT aFlags)
{
    TCanvas &c = Canvas();
    c.Font().Assign(Font());
    if (!Enabled())
        c.Font().SetColor(clGrayText);
    if (!ShowAccelChar)
        aFlags |= DT_NOPREFIX;
    // An empty caption is measured as one space, so an auto-sized label keeps the height of a
    // line; when drawing, it stays empty.
    c.DrawText(Caption().isEmpty() && (aFlags & DT_CALCRECT) ? QStringLiteral(" ") : Caption(), aRect, aFlags);
}

void TLabelWithImage::AdjustBounds()
{
    if (!AutoSize() || (ComponentState() & csLoading))
        return;
    const bool hasImage = FImageList && FImageIndex >= 0;
    const Integer imageSpace = hasImage ? FImageMargin + FImageList->Width() : 0;
    Integer border = 0, borderV = 0;
    border += HasSide(FBorderSides, sdLeft) ? 1 : 0;
    border += HasSide(FBorderSides, sdRight) ? 1 : 0;
    borderV += HasSide(FBorderSides, sdTop) ? 1 : 0;
    borderV += HasSide(FBorderSides, sdBottom) ? 1 : 0;
    // The width left for text matters with WordWrap, because DT_CALCRECT breaks lines to fit it.
    TRect r = Rect(0, 0, Width() - imageSpace - border - 2 * FMargin, Height() - borderV - 2 * FMargin);
    DoDrawText(r, DT_CALCRECT | DT_EXPANDTABS | (WordWrap ? DT_WORDBREAK : DT_SINGLELINE));
    // Text of 50 by 13 with a 16 by 16 image, image margin 4, left and right borders and FMargin 2
    // gives w = 50 + 20 + 2 + 4 = 76 and h = 16 + 0 + 4 = 20.
    Integer w = r.Width() + imageSpace + border + 2 * FMargin;
    Integer textH = r.Height();
    if (hasImage && textH < FImageList->Height())
        textH = FImageList->Height();
    Integer h = textH + borderV + 2 * FMargin;
    Integer x = Left();
    // Right-aligned text keeps its right edge in place: at Left 100 and Width 80, a new width of
    // 76 moves x to 104.
    if (Alignment == taRightJustify)
        x = Left() + Width() - w;
    // An aligned label sets only the dimension its parent leaves free; alClient leaves none.
    switch (Align()) {
    case alTop:
    case alBottom: SetBounds(Left(), Top(), Width(), h); break;
    case alLeft:
    case alRight: SetBounds(Left(), Top(), w, Height()); break;
    case alClient: break;
    default: SetBounds(x, Top(), w, h); break;
    }
}

void TLabelWithImage::Resize()
{
    TLabel::Resize();
    // AdjustBounds calls SetBounds, which can lead back here; the counter stops that recursion.
    if (FWMSizeCount > 0)
        return;
    ++FWMSizeCount;
    try {
        AdjustBounds();
    } catch (...) {
        // Without this, one failed measurement would leave the counter raised and later resizes
        // would be ignored.
        --FWMSizeCount;
        throw;
    }
    --FWMSizeCount;
}

void TLabelWithImage::Paint()
{
    TCanvas &c = Canvas();
    TRect r = ClientRect();
    if (!Transparent) {
        BrdFillLine(c, r, Color());
    }
    c.Brush().SetStyle(bsClear);
    TRect content = r;
    BrdDrawSides(c, content, FBorderSides, AdjustFrameColorForTheme(FBorderColor));
    c.Brush().SetStyle(bsClear);
    InflateRect(content, -FMargin, -FMargin);

    const bool hasImage = FImageList && FImageIndex >= 0;
    TRect imageRect = content;
    TRect textRect = content;
    if (hasImage) {
        // The image is drawn at the left of this rectangle, so the margin ends up between image
        // and text.
        imageRect.Right = imageRect.Left + FImageMargin + FImageList->Width();
        textRect.Left = imageRect.Right;
    }
    UINT flags = DT_EXPANDTABS | (WordWrap ? DT_WORDBREAK : (DT_SINGLELINE | DT_END_ELLIPSIS));
    flags |= Alignment == taCenter ? DT_CENTER : Alignment == taRightJustify ? DT_RIGHT : DT_LEFT;
    TRect measured = textRect;
    DoDrawText(measured, flags | DT_CALCRECT);
    const Integer textH = measured.Height();
    TTextLayout layout = Layout;
    // Text lower than the image is centred beside it. Only the local copy changes, not the Layout
    // property.
    if (layout == tlTop && hasImage && textH < FImageList->Height())
        layout = tlCenter;
    const Integer free = textRect.Height() - textH;
    // Centring rounds up, so 7 free pixels move the text down by 4. With text too tall, free is
    // negative: centred text moves up, while bottom text stays at the top.
    if (layout == tlCenter)
        textRect.Top += (free + 1) / 2;
    else if (layout == tlBottom && free > 0)
        textRect.Top += free;

    // An index past the end of the list draws nothing, yet the text still keeps clear of the
    // image's place.
    if (hasImage && FImageIndex < FImageList->Count()) {
        try {
            Integer y = imageRect.Top;
            if (layout == tlCenter)
                y = (imageRect.Top + imageRect.Bottom - FImageList->Height() - 1) / 2;
            else if (layout == tlBottom)
                y = imageRect.Bottom - FImageList->Height();
            FImageList->Draw(c, imageRect.Left, y, FImageIndex, true);
        } catch (const std::exception &) {
            // A picture that cannot be drawn leaves its place empty.
        }
    }
    c.Brush().SetStyle(bsClear);
    DoDrawText(textRect, flags);
}

void TLabelWithImage::Click()
{
    // The base click runs only without a menu or while the menu is already shown; a click that
    // opens the menu doesn't reach it.
    if (!FDropDownMenu || FDropDownMenuShown) {
        TLabel::Click();
        return;
    }
    TPoint p = Point(0, DropDownUp ? 0 : Height());
    TPopupAlignment a = FDropDownMenu->Alignment;
    // The anchor is the label's edge matching the menu's alignment. DropDownAtSide flips the
    // alignment but keeps the anchor, so the menu opens outwards, beside the label.
    if (a == paLeft) {
        p.X = 0;
        if (DropDownAtSide)
            a = paRight;
    } else if (a == paRight) {
        p.X = Width();
        if (DropDownAtSide)
            a = paLeft;
    } else {
        p.X = Width() / 2;
    }
    p = ClientToScreen(p);
    // The menu's own alignment is overwritten for this popup and put back by DropDownMenuClosed.
    FSavedAlignment = FDropDownMenu->Alignment;
    FDropDownMenu->PopupComponent = this;
    FDropDownMenu->Alignment = a;
    // Set before Popup, because DropDownMenuClosed ignores a close while the flag is down.
    FDropDownMenuShown = true;
    // FDropDownMenu can be cleared by Notification while the menu is up; the copy lets the check
    // below notice that.
    TPopupMenu *menu = FDropDownMenu;
    try {
        menu->Popup(p.X, p.Y);
    } catch (const std::exception &) {
        LogException(QStringLiteral("TLabelWithImage.Click"), std::current_exception());
    }
    // A menu that showed nothing (or failed) is over already.
    if (FDropDownMenu == menu && !menu->Tracking())
        DropDownMenuClosed(menu);
}

void TLabelWithImage::DropDownMenuClosed(TComponent *)
{
    // Both the menu's close event and Click can arrive here; the flag lets only the first restore
    // the alignment.
    if (!FDropDownMenuShown)
        return;
    FDropDownMenuShown = false;
    if (FDropDownMenu)
        FDropDownMenu->Alignment = FSavedAlignment;
}

void TLabelWithImage::StartBlink()
{
    // Stored before the timer starts, as each tick compares the current image with it.
    FOldImageIndex = FImageIndex;
    FBlinking = true;
    FBlinkTimer->SetEnabled(true);
}

void TLabelWithImage::StopBlink()
{
    FBlinking = false;
    FBlinkTimer->SetEnabled(false);
    SetImageIndex(FOldImageIndex);
}

void TLabelWithImage::BlinkTick(TComponent *)
{
    // The timer rests during the tick, so ticks can't overlap and the next interval starts after
    // the work.
    FBlinkTimer->SetEnabled(false);
    if (!FBlinking) {
        SetImageIndex(FOldImageIndex);
        return;
    }
    // With image 3 and BlinkImageIndex 7 the ticks show 7, 3, 7 and so on. At the default of -1
    // the image disappears every other tick, and an auto-sized label gives up its room too.
    SetImageIndex(FImageIndex != FOldImageIndex ? FOldImageIndex : BlinkImageIndex);
    FBlinkTimer->SetEnabled(true);
}

void TLabelWithImage::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    // A DPI change to the density already in force would scale the margins twice.
    if (aIsDpiChange && aM == CurrentPPI())
        return;
    TLabel::ChangeScale(aM, aD, aIsDpiChange);
    if (aM == aD)
        return;
    // Going from 96 to 144 turns a margin of 4 into 6.
    FMargin = MulDiv(FMargin, aM, aD);
    FImageMargin = MulDiv(FImageMargin, aM, aD);
    if (auto *stretch = dynamic_cast<TImageListExStretch *>(FImageList)) {
        TCustomImageList *source = stretch;
        // A scaled list is linked again from its source images, so that repeated changes don't
        // scale an already scaled picture. Lists that are not of the stretching kind stay as they
        // are.
        if (auto *scaled = dynamic_cast<TImageListExScaled *>(stretch))
            source = scaled->sourceImages();
        LinkScaledImages(this, FImageList, source, CurrentPPI());
    }
    AdjustBounds();
}

// ---------------------------------------------------------------- TWTSplitter

TWTSplitter::TWTSplitter(TComponent *aOwner) : TSplitter(aOwner)
{
    // Gives ChangeScale a density to compare with from the start.
    InitCurrentPPI(96);
}

void TWTSplitter::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    if (aIsDpiChange && aM == CurrentPPI())
        return;
    TSplitter::ChangeScale(aM, aD, aIsDpiChange);
}

void TWTSplitter::Paint()
{
    TSplitter::Paint();
    if (!Enabled())
        return;
    const TWTSplitterLooks &looks = WTSplitterLooks();
    TCanvas &c = Canvas();
    const TRect r = ClientRect();
    // A splitter docked left or right is an upright bar, so its dots run downwards; otherwise they
    // run across.
    const bool vertical = Align() == alLeft || Align() == alRight;
    Integer x = r.Left + r.Width() / 2 - (vertical ? 1 : looks.FirstDotOffset);
    Integer y = r.Top + r.Height() / 2 - (vertical ? looks.FirstDotOffset : 1);
    for (Integer i = 0; i < looks.DotCount; ++i) {
        // The order makes the dot look raised: dark square, light square one pixel down and right
        // over it, then the middle tone. With a DotSize of 2 the squares share only the pixel at
        // (x + 1, y + 1), the one that gets Mid.
        BrdFillLine(c, Rect(x, y, x + looks.DotSize, y + looks.DotSize), looks.Dark);
        BrdFillLine(c, Rect(x + 1, y + 1, x + 1 + looks.DotSize, y + 1 + looks.DotSize), looks.Light);
        c.SetPixel(x + 1, y + 1, looks.Mid);
        if (vertical)
            y += looks.DotStep;
        else
            x += looks.DotStep;
    }
}
