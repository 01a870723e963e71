/*
 * Draws, sizes and rescales window-less buttons and holds the drawing helpers they share. Painting
 * goes from the outside in: the face comes from the visual style or the classic edges, a drop mark
 * takes a strip off the right, and the layout routine places image and caption in what is left.
 * Sizing goes the other way: GetContentRect adds up caption, pads, image and drop mark, and
 * AdjustBounds gives the sum to the sides that follow the content. The animated button works on
 * the same image fields as the plain one, so it saves them at its start and puts them back at its
 * stop.
 */
#include "SDK/Controls/WTSpeedButton.h"

#include "SDK/Controls/ControlColors.h"
#include "SDK/Controls/ButtonLinks.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/DrawEx.h"
#include "SDK/Controls/GPDrawHelper.h"
#include "SDK/Log.h"
#include "platform/ui/Forms.h"
#include "platform/ui/WinControl.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>

const TWTSpeedButtonLooks &WTSpeedButtonLooks()
{
    static const TWTSpeedButtonLooks looks;
    return looks;
}

// ---------------------------------------------------------------- shared drawing

void DrawButtonEdge(TCanvas &aCanvas, const TRect &aRect, TButtonEdge aEdge, TColor aFill, TColor aBackground)
{
    if (aRect.IsEmpty())
        return;
    const TWTSpeedButtonLooks &l = WTSpeedButtonLooks();
    if (aFill != clNone) {
        aCanvas.Brush().SetStyle(bsSolid);
        aCanvas.Brush().SetColor(aFill);
        aCanvas.FillRect(aRect);
    }
    // Frame3D shrinks the rectangle it is given, so it gets a copy.
    TRect r = aRect;
    TColor light = l.EdgeLight;
    // The light edge is compared with the colour it will touch: the fill if one is painted, else
    // the caller's background. With both clNone the ground is unknown and the plain light colour
    // stays.
    const TColor ground = aFill != clNone ? aFill : aBackground;
    // A white edge on white shows only the dark sides, and the button looks L-framed.
    if (ground != clNone && std::abs(ColorLuminance(ground) - ColorLuminance(light)) < l.EdgeMinContrast)
        light = LightenColor(l.EdgeShadow, l.EdgeLightOnLightPercent);
    if (aEdge == beSunkenOuter)
        Frame3D(aCanvas, r, l.EdgeShadow, light, 1);
    else
        Frame3D(aCanvas, r, light, l.EdgeShadow, 1);
}

void DrawPushFrame(TCanvas &aCanvas, TRect &aRect, bool aPushed)
{
    const TWTSpeedButtonLooks &l = WTSpeedButtonLooks();
    // Frame3D moves aRect in by one pixel at each call, so the second frame lies just inside the
    // first and a 20 x 20 rectangle comes back as 16 x 16.
    if (aPushed) {
        Frame3D(aCanvas, aRect, l.FramePushedOuter, l.FramePushedOuter, 1);
        Frame3D(aCanvas, aRect, l.FramePushedInner, l.FramePushedInner, 1);
    } else {
        Frame3D(aCanvas, aRect, l.FrameOuterLight, l.FrameOuterDark, 1);
        Frame3D(aCanvas, aRect, l.FrameInnerLight, l.FrameInnerDark, 1);
    }
}

void FillDither(TCanvas &aCanvas, const TRect &aRect, TColor aColor1, TColor aColor2)
{
    if (aRect.IsEmpty())
        return;
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(aColor1);
    aCanvas.FillRect(aRect);
    // The first x of a row is chosen so that x and y are both even or both odd: with Left 3, row 4
    // starts at x 4 and row 5 at x 3. The checker thus hangs on the canvas's coordinates and not
    // on aRect, and two fills side by side join without a seam.
    for (Integer y = aRect.Top; y < aRect.Bottom; ++y)
        for (Integer x = aRect.Left + ((y + aRect.Left) & 1); x < aRect.Right; x += 2)
            aCanvas.SetPixel(x, y, aColor2);
}

void CenterRectIn(const TRect &aRect, TRect &aResult, Integer aWidth, Integer aHeight)
{
    // An odd pixel left over goes to the right or the bottom: 4 in a width of 13 starts at Left +
    // 4 and leaves 5 after it. A size that does not fit is kept, so aResult then reaches beyond
    // aRect.
    aResult.Left = aWidth < aRect.Width() ? aRect.Left + (aRect.Width() - aWidth) / 2 : aRect.Left;
    aResult.Right = aResult.Left + aWidth;
    aResult.Top = aHeight < aRect.Height() ? aRect.Top + (aRect.Height() - aHeight) / 2 : aRect.Top;
    aResult.Bottom = aResult.Top + aHeight;
}

void DrawDropTriangle(TCanvas &aCanvas, const TRect &aRect, TColor aColor, Integer aWidth)
{
    if (aWidth <= 0)
        return;
    const Integer ht = aWidth / 2;
    TRect b;
    CenterRectIn(aRect, b, aWidth, ht);
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(aColor);
    aCanvas.Pen().SetStyle(psSolid);
    aCanvas.Pen().SetWidth(1);
    aCanvas.Pen().SetColor(aColor);
    // With an even width the tip is one point: for 4 it is at Left + 2, midway between Left and
    // Left + 4. The middle of an odd width such as 5 lies at 2.5, so the tip takes the two points
    // 2 and 3 and both slopes stay alike.
    if (aWidth % 2 == 0)
        aCanvas.Polygon({Point(b.Left + ht, b.Bottom), Point(b.Right, b.Top), Point(b.Left, b.Top)});
    else
        aCanvas.Polygon({Point(b.Left + ht, b.Bottom), Point(b.Left + ht + 1, b.Bottom), Point(b.Right, b.Top),
                         Point(b.Left, b.Top)});
}

void CalcButtonContentLayout(const TFont *aFont, const TRect &aClient, const TPoint &aGlyphSize, const TPoint &aOffset,
                             const QString &aCaption, bool aShowText, TButtonLayout aLayout, Integer aMargin,
                             Integer aSpacing, TPoint &aGlyphPos, TRect &aTextRect, UINT aTextFlags, bool aClip)
{
    // Positions are worked out from 0 within the client, whose origin is added at the end together
    // with the offset. Across the layout's direction image and caption are centred each by itself;
    // along it margin, image, spacing and caption follow one another.
    const Integer w = aClient.Width();
    const Integer h = aClient.Height();
    const Integer gw = aGlyphSize.X;
    const Integer gh = aGlyphSize.Y;
    Integer m = aMargin;
    Integer s = aSpacing;
    if (aTextFlags & DT_RTLREADING) {
        if (aLayout == blGlyphLeft)
            aLayout = blGlyphRight;
        else if (aLayout == blGlyphRight)
            aLayout = blGlyphLeft;
    }
    Integer tw = 0, th = 0;
    aTextRect = TRect();
    if (aShowText && !aCaption.isEmpty() && aFont) {
        TCanvas c;
        c.Font().Assign(*aFont);
        // A wrapped caption wraps at the client's width.
        TRect r = Rect(0, 0, (aTextFlags & DT_WORDBREAK) ? w : 0, 0);
        // The ellipsis flags are taken off so that the full caption is measured; fitting it into
        // the client is left to aClip at the end. DT_CALCRECT only fills in the rectangle and
        // draws nothing.
        c.DrawText(aCaption, r, (aTextFlags & ~(DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) | DT_CALCRECT);
        tw = r.Width();
        th = r.Height();
        // Only a real width gets the spare pixel. Zero has to stay zero, because the spacing test
        // below takes it as no caption.
        if (tw > 0)
            ++tw;
        aTextRect = Rect(0, 0, tw, th);
    }
    aGlyphPos = Point(0, 0);
    Integer tx = 0, ty = 0;
    const bool horizontal = aLayout == blGlyphLeft || aLayout == blGlyphRight;
    if (horizontal) {
        aGlyphPos.Y = (h - gh) / 2;
        ty = (h - th) / 2;
        tx = 0;
    } else {
        aGlyphPos.X = (w - gw) / 2;
        tx = (w - tw) / 2;
        ty = 0;
    }
    // Spacing lies between two things, so it is dropped when one is missing. This also turns an
    // automatic -1 into 0, so that an image alone with margin -1 is centred below and not put at a
    // third of the free room.
    if (tw == 0 || gw == 0)
        s = 0;
    const Integer len = horizontal ? w : h;
    const Integer g = horizontal ? gw : gh;
    const Integer t = horizontal ? tw : th;
    // The free room is split into three equal gaps: 100 wide with an image of 16 and a caption of
    // 40 gives (100 - 56) / 3 = 14 before and between them, and the 16 left over end up behind.
    if (m == -1 && s == -1) {
        m = s = (len - g - t) / 3;
        if (aClip && m < 0)
            m = s = 0;
    } else if (m == -1) {
        // With a fixed spacing of 4 the same content gets a margin of (100 - 4 - 16 - 40) / 2 =
        // 20. Without aClip the margin may go negative, and content that is too large then hangs
        // over both ends evenly.
        m = (len - s - g - t) / 2;
        if (aClip && m < 0)
            m = 0;
    } else if (s == -1) {
        // A fixed margin leaves the caption centred between the image and the far edge: margin 10
        // gives (100 - 10 - 16 - 40) / 2 = 17 on either side of it.
        s = (len - m - g - t) / 2;
        if (s < 0)
            s = 0;
    }
    switch (aLayout) {
    case blGlyphLeft:
        // Without an image the caption starts at the margin itself. The other layouts need no such
        // test, since for a 0 x 0 image the size and the spacing they add are both 0.
        tx = m;
        if (gw > 0 && gh > 0) {
            aGlyphPos.X = m;
            tx = m + gw + s;
        }
        break;
    case blGlyphRight:
        aGlyphPos.X = w - m - gw;
        tx = w - m - gw - s - tw;
        break;
    case blGlyphTop:
        aGlyphPos.Y = m;
        ty = m + gh + s;
        break;
    case blGlyphBottom:
        aGlyphPos.Y = h - m - gh;
        ty = h - m - gh - s - th;
        break;
    }
    aGlyphPos.X += aClient.Left + aOffset.X;
    aGlyphPos.Y += aClient.Top + aOffset.Y;
    OffsetRect(aTextRect, tx + aClient.Left + aOffset.X, ty + aClient.Top + aOffset.Y);
    // Only the caption's rectangle is cut to the client; aGlyphPos stays as computed, even for an
    // image that does not fit.
    if (aClip) {
        aTextRect.Left = std::max(aTextRect.Left, aClient.Left);
        aTextRect.Top = std::max(aTextRect.Top, aClient.Top);
        aTextRect.Right = std::min(aTextRect.Right, aClient.Right);
        aTextRect.Bottom = std::min(aTextRect.Bottom, aClient.Bottom);
    }
}

bool IsStyleActive()
{
    TCustomStyleServices *s = StyleServices();
    return s && s->Enabled() && s->Available();
}

bool GetStyleElementColor(TColor &aColor)
{
    if (!IsStyleActive())
        return false;
    // The style's tab page drawn small; its corner pixel is the page's colour.
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The canvas lives only in this block, within the image's lifetime, and lets go of the
        // image before the pixel is read. aColor is written only after the drawing has succeeded.
        TCanvas c;
        c.SetDevice(&image);
        if (!DrawStyleElement(c, seTabBody, Rect(0, 0, 16, 16)))
            return false;
        c.Release();
    }
    aColor = QColorToTColor(image.pixelColor(0, 0));
    return true;
}

void SetFreeGroupIndex(TSpeedButton *aButton, Integer aStart)
{
    if (!aButton || !aButton->Parent())
        return;
    TWinControl *p = aButton->Parent();
    // The button itself is left out of the search, so an index it has already counts as free for
    // it. Siblings that are not speed buttons are passed over.
    const auto used = [p, aButton](Integer aIndex) {
        if (aIndex == 0)
            return true;
        for (Integer i = 0; i < p->ControlCount(); ++i)
            if (auto *b = dynamic_cast<TSpeedButton *>(p->Controls(i)); b && b != aButton && b->GroupIndex() == aIndex)
                return true;
        return false;
    };
    // Counts up until no sibling has the number: from 0 with siblings in groups 1 and 2 the result
    // is 3. A gap is taken as soon as it is met, so 1 and 3 in use give 2.
    Integer index = aStart;
    while (used(index))
        ++index;
    aButton->SetGroupIndex(index);
}

Integer TextWidthDifference(const QString &aText1, const QString &aText2, const TFont *aFont)
{
    TRect r;
    TSize s1, s2;
    MeasureTextRect(aText1, aFont, r, DT_SINGLELINE, s1);
    MeasureTextRect(aText2, aFont, r, DT_SINGLELINE, s2);
    return s2.cx - s1.cx;
}

// ---------------------------------------------------------------- TWTDropMenuButton

template <class TBase>
TWTDropMenuButton<TBase>::TWTDropMenuButton(TComponent *aOwner) : TBase(aOwner)
{
    // Paired with the release in the destructor. The mouse methods ask for the manager anew each
    // time and go on without it when there is none.
    AcquireGraphicControlManager();
}

template <class TBase>
TWTDropMenuButton<TBase>::~TWTDropMenuButton()
{
    // csDestroying has to be set before anything is taken apart: AdjustBounds, SetImages and Paint
    // look at it and then leave size and face alone.
    this->Destroying();
    FLifetime.Close();
    // The menu is not owned and can outlive the button, so both of its links back to the button
    // are undone here.
    if (FDropDownMenu) {
        FDropDownMenu->ClosedObservers.Remove(TNotifyEvent(FLifetime, this, &TWTDropMenuButton::DropDownMenuClosed));
        FDropDownMenu->RemoveFreeNotification(this);
    }
    // Linking to null gives the list up through the same helper as SetImages, but without the
    // ImagesChanged call that may follow there.
    LinkScaledImages(this, FImages, nullptr, this->CurrentPPI());
    ReleaseGraphicControlManager(this);
}

template <class TBase>
void TWTDropMenuButton<TBase>::SetImages(TCustomImageList *aValue)
{
    // The helper sets FImages, which may then be a copy for this density and not aValue itself, so
    // comparing Images() with the list that was passed in tells nothing.
    if (LinkScaledImages(this, FImages, aValue, this->CurrentPPI()) && !IsDestroying())
        ImagesChanged();
}

template <class TBase>
void TWTDropMenuButton<TBase>::ImagesChanged()
{
    this->Invalidate();
}

template <class TBase>
void TWTDropMenuButton<TBase>::SetImageIndexOverload(Integer aValue)
{
    if (aValue == FImageIndexOverload)
        return;
    FImageIndexOverload = aValue;
    this->Invalidate();
}

template <class TBase>
void TWTDropMenuButton<TBase>::SetDropDownMenu(TPopupMenu *aValue)
{
    // The event is made of the same lifetime, object and method as the one the destructor removes.
    // The two have to stay alike.
    LinkDropDownMenu(this, FDropDownMenu, aValue, TNotifyEvent(FLifetime, this, &TWTDropMenuButton::DropDownMenuClosed));
}

template <class TBase>
void TWTDropMenuButton<TBase>::SetAutoWidth(bool aValue)
{
    if (aValue == FAutoWidth)
        return;
    FAutoWidth = aValue;
    // Switching this on resizes the button at once; switching it off keeps the width it has now.
    if (aValue)
        AdjustBounds();
}

template <class TBase>
void TWTDropMenuButton<TBase>::SetAutoHeight(bool aValue)
{
    if (aValue == FAutoHeight)
        return;
    FAutoHeight = aValue;
    if (aValue)
        AdjustBounds();
}

template <class TBase>
void TWTDropMenuButton<TBase>::Notification(TComponent *aComponent, TOperation aOperation)
{
    TBase::Notification(aComponent, aOperation);
    if (aOperation != opRemove)
        return;
    if (aComponent == FImages)
        FImages = nullptr;
    if (aComponent == FDropDownMenu) {
        // The open flag goes with the menu. Left set, it would keep the face in its pressed look
        // with no menu there to end it.
        FDropDownMenu = nullptr;
        FDropDownMenuShown = false;
    }
}

template <class TBase>
TPoint TWTDropMenuButton<TBase>::ContentImageSize() const
{
    // Only the sign of the index matters, so stepping from one image to another leaves the size as
    // it is, while going to or from a negative index changes it.
    if (FImages && FImageIndex >= 0)
        return Point(FImages->Width(), FImages->Height());
    return Point(0, 0);
}

template <class TBase>
void TWTDropMenuButton<TBase>::AddImageToContent(TRect &aRect, TButtonLayout aLayout, Integer aMargin, Integer aSpacing,
                                                 bool aCaptionShown, Integer aImageHeightPad) const
{
    const TPoint img = ContentImageSize();
    if (aLayout == blGlyphTop || aLayout == blGlyphBottom) {
        // The image's width counts here as well: the images of these buttons are square.
        aRect.Bottom += aMargin > 0 ? img.X + 2 * aMargin : img.X;
        if (aSpacing > 0 && img.Y > 0)
            aRect.Bottom += aSpacing;
    } else {
        // A positive margin counts on both sides: an image of 16 with margin 5 adds 26. A margin
        // of 0 or the automatic -1 adds the image alone.
        aRect.Right += aMargin > 0 ? img.X + 2 * aMargin : img.X;
        if (aSpacing > 0 && img.X > 0)
            aRect.Right += aCaptionShown ? 2 * aSpacing + 2 : aSpacing;
    }
    // Beside the caption the height so far is the caption's alone, and this line makes room for
    // the image: 16 high with a pad of 4 gives at least 20.
    aRect.Bottom = std::max(aRect.Bottom, aRect.Top + img.Y + aImageHeightPad);
}

template <class TBase>
Integer TWTDropMenuButton<TBase>::AdjustedWidth()
{
    // Neither the auto flags nor MaxWidth count here. The caller gets the full size, and
    // AdjustBounds alone applies the limits.
    TRect r;
    GetContentRect(r);
    return r.Width() + AdjustPad();
}

template <class TBase>
Integer TWTDropMenuButton<TBase>::AdjustedHeight()
{
    TRect r;
    GetContentRect(r);
    return r.Height() + AdjustPad();
}

template <class TBase>
void TWTDropMenuButton<TBase>::AdjustBounds()
{
    if ((this->ComponentState() & (csLoading | csDestroying)) || !this->Parent())
        return;
    if (FAutoWidth) {
        Integer w = AdjustedWidth();
        if (MaxWidth > 0)
            w = std::min(w, MaxWidth);
        this->SetWidth(w);
    }
    if (FAutoHeight) {
        Integer h = AdjustedHeight();
        if (MaxHeight > 0)
            h = std::min(h, MaxHeight);
        this->SetHeight(h);
    }
}

template <class TBase>
void TWTDropMenuButton<TBase>::ScaleLinks(Integer aM, Integer aP)
{
    FAdjustAddSpace = MulDiv(FAdjustAddSpace, aM, aP);
    if (auto *stretch = dynamic_cast<TImageListExStretch *>(FImages)) {
        TCustomImageList *source = stretch;
        // A list that is itself a scaled copy leads back to its source, so that the next copy is
        // made from the original images and not from ones scaled before. A list of any other kind
        // than the stretching one is left in place.
        if (auto *copy = dynamic_cast<TImageListExScaled *>(stretch))
            source = copy->sourceImages();
        SetImages(source);
    }
}

template <class TBase>
void TWTDropMenuButton<TBase>::MouseEnter()
{
    // The flag is set before the base class runs, so that code called from there already sees the
    // new state. A second enter without a leave in between asks for no further repaint.
    const bool changed = !FMouseIn;
    FMouseIn = true;
    TBase::MouseEnter();
    if (changed && RepaintsOnHover())
        this->Invalidate();
    if (TGraphicControlManager *m = GraphicControlManager())
        m->MouseEnterCtrl(this);
}

template <class TBase>
void TWTDropMenuButton<TBase>::MouseLeave()
{
    const bool changed = FMouseIn;
    FMouseIn = false;
    TBase::MouseLeave();
    if (changed && RepaintsOnHover())
        this->Invalidate();
    if (TGraphicControlManager *m = GraphicControlManager())
        m->MouseLeaveCtrl(this);
}

template <class TBase>
bool TWTDropMenuButton<TBase>::ClickSwallowed()
{
    TGraphicControlManager *m = GraphicControlManager();
    return m && m->getIsCancelOneClick(this);
}

template <class TBase>
void TWTDropMenuButton<TBase>::PopupDropDownMenu(bool aUp)
{
    // FDropDownMenu has to be set; Click checks this before it calls. The point is worked out in
    // the button's own coordinates, so a right-aligned menu under a button 71 x 22 starts from
    // (71, 22) and is then moved to the screen.
    TPoint p = Point(0, aUp ? 0 : this->Height());
    if (FDropDownMenu->Alignment == paRight)
        p.X = this->Width();
    else if (FDropDownMenu->Alignment == paCenter)
        p.X = this->Width() / 2;
    p = this->ClientToScreen(p);
    // Set before the menu opens, because the painting reads the flag for the pressed look and
    // Click reads it so as not to open the menu twice.
    FDropDownMenuShown = true;
    this->Invalidate();
    try {
        FDropDownMenu->PopupComponent = this;
        // The menu may be freed while it is up, in which case Notification has cleared the
        // pointer; that is why it is tested again afterwards. A menu still tracking keeps the flag
        // until DropDownMenuClosed.
        FDropDownMenu->Popup(p.X, p.Y);
    } catch (...) {
        // The exception ends here, so that the check of the open flag below is still reached.
        LogException(this->ClassName() + QStringLiteral(".Click"), std::current_exception());
    }
    // A menu that had nothing to show (or failed) is already over.
    if (FDropDownMenuShown && (!FDropDownMenu || !FDropDownMenu->Tracking())) {
        FDropDownMenuShown = false;
        this->Invalidate();
    }
}

template <class TBase>
void TWTDropMenuButton<TBase>::DropDownMenuClosed(TComponent *)
{
    // The menu may have been opened by something other than this button; its closing then changes
    // nothing here.
    if (!FDropDownMenuShown)
        return;
    FDropDownMenuShown = false;
    this->Invalidate();
}

// The template's bodies are in this source and the header declares these two instantiations
// extern, so a further base class needs a line in both places.
template class TWTDropMenuButton<TSpeedButton>;
template class TWTDropMenuButton<TGraphicControl>;

// ---------------------------------------------------------------- TWTSpeedButton

TWTSpeedButton::TWTSpeedButton(TComponent *aOwner) : TWTDropMenuButton<TSpeedButton>(aOwner)
{
    const TWTSpeedButtonLooks &l = WTSpeedButtonLooks();
    // These start at their 96 dpi values; ChangeScale replaces them when the button comes to
    // another density, for example through SetParent.
    DropMarkFrameWidth = l.DropMarkFrameWidth;
    DropMarkTriangleWidth = l.DropMarkTriangleWidth;
}

TWTSpeedButton::~TWTSpeedButton() = default;

Integer TWTSpeedButton::getScaledPx(Integer aPxIn96Dpi) const
{
    return MulDiv(aPxIn96Dpi, CurrentPPI(), 96);
}

void TWTSpeedButton::ImagesChanged()
{
    // Another list can have another image size, which counts in the content, so the bounds are
    // brought up to date as well.
    AdjustBounds();
    Invalidate();
}

bool TWTSpeedButton::RepaintsOnHover() const
{
    // PaintClassic draws a raised button the same with and without the mouse over it, so such a
    // button needs the repaint only when a style draws its face.
    return !Flat() && IsStyleActive() && FAllowTheme;
}

Integer TWTSpeedButton::AdjustPad() const
{
    return getScaledPx(WTSpeedButtonLooks().AdjustPad);
}

void TWTSpeedButton::SetImageIndex(Integer aValue)
{
    if (aValue == FImageIndex)
        return;
    FImageIndex = aValue;
    Invalidate();
    AdjustBounds();
}

void TWTSpeedButton::SetImageIndexDown(Integer aValue)
{
    if (aValue == FImageIndexDown)
        return;
    FImageIndexDown = aValue;
    // Paint uses this index only while the button is down; otherwise the new value simply waits
    // for the next repaint.
    if (Down())
        Invalidate();
}

void TWTSpeedButton::SetImageIndexDsbl(Integer aValue)
{
    if (aValue == FImageIndexDsbl)
        return;
    FImageIndexDsbl = aValue;
    // Likewise, Paint looks at this index only for a disabled button.
    if (!Enabled())
        Invalidate();
}

void TWTSpeedButton::SetImageIndexBlink(Integer aValue)
{
    if (aValue == FImageIndexBlink)
        return;
    FImageIndexBlink = aValue;
    Invalidate();
}

void TWTSpeedButton::SetShowBlinkImage(bool aValue)
{
    if (aValue == FShowBlinkImage)
        return;
    FShowBlinkImage = aValue;
    Invalidate();
}

void TWTSpeedButton::SetEndEllipsis(bool aValue)
{
    if (aValue == FEndEllipsis)
        return;
    FEndEllipsis = aValue;
    Invalidate();
}

void TWTSpeedButton::SetAllowTheme(bool aValue)
{
    if (aValue == FAllowTheme)
        return;
    FAllowTheme = aValue;
    Invalidate();
}

void TWTSpeedButton::SetShowCaption(bool aValue)
{
    if (aValue == FShowCaption)
        return;
    FShowCaption = aValue;
    if (!Caption().isEmpty())
        AdjustBounds();
}

void TWTSpeedButton::SetAdjustAddSpace(Integer aValue)
{
    if (aValue == FAdjustAddSpace)
        return;
    FAdjustAddSpace = aValue;
    if (FAutoWidth)
        AdjustBounds();
}

void TWTSpeedButton::SetAdjustAddHeight(Integer aValue)
{
    FAdjustAddHeight = aValue;
}

void TWTSpeedButton::SetShowDropMark(bool aValue)
{
    if (aValue == FShowDropMark)
        return;
    FShowDropMark = aValue;
    AdjustBounds();
    Invalidate();
}

void TWTSpeedButton::SetTaskBarStyle(bool aValue)
{
    if (aValue == FTaskBarStyle)
        return;
    FTaskBarStyle = aValue;
    // The style brings the flat look with it; switching it off again leaves Flat as it is.
    if (aValue)
        SetFlat(true);
    Invalidate();
}

void TWTSpeedButton::setBadgeCount(Integer aValue)
{
    if (aValue == FBadgeCount)
        return;
    FBadgeCount = aValue;
    Invalidate();
}

void TWTSpeedButton::SetDrawUnderRedLine(bool aValue)
{
    if (aValue == FDrawUnderRedLine)
        return;
    FDrawUnderRedLine = aValue;
    Invalidate();
}

void TWTSpeedButton::GetContentRect(TRect &aRect)
{
    const TWTSpeedButtonLooks &l = WTSpeedButtonLooks();
    aRect = TRect();
    if (FShowCaption) {
        TSize size;
        MeasureTextRect(Caption(), &Font(), aRect, DT_SINGLELINE, size);
        aRect = Rect(0, 0, size.cx, size.cy);
    }
    const Integer pad = Flat() ? l.FlatContentPad : l.RaisedContentPad;
    aRect.Right += pad;
    aRect.Bottom += pad;
    // A raised button at 96 dpi with a 40 x 13 caption, a 16 x 16 image to the left, margin -1 and
    // spacing 4 has 43 x 16 with its pad. The image makes that 43 + 16 + 2 * 4 + 2 = 69 wide and
    // 16 + 4 = 20 high, and AdjustPad's 2 brings the button to 71 x 22.
    AddImageToContent(aRect, Layout(), Margin(), Spacing(), FShowCaption && !Caption().isEmpty(), l.ImageHeightPad);
    if (FShowDropMark) {
        if (CustomDropMark) {
            // The mark may change the strip's width. It is kept in DropMarkFrameWidth, so that
            // Paint cuts off the same width that was counted here.
            TRect strip = Rect(0, 0, DropMarkFrameWidth, Height());
            CustomDropMark->init(this, FImages, ClientRect(), strip);
            DropMarkFrameWidth = strip.Width();
        }
        aRect.Right += DropMarkFrameWidth;
    }
    aRect.Right += FAdjustAddSpace;
    aRect.Bottom += FAdjustAddHeight;
}

void TWTSpeedButton::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    // The old density is kept because CurrentPPI() gives the new one further down. The button's
    // own lengths scale by aM over p, not by aM over aD: a spacing of 4 going from 96 to 144
    // becomes 6.
    const Integer p = CurrentPPI();
    if (aM == p)
        return;
    TSpeedButton::ChangeScale(aM, aD, aIsDpiChange);
    if (aM == aD)
        return;
    // This has to come before ScaleLinks, which goes through SetImages and there gets the list for
    // CurrentPPI().
    InitCurrentPPI(aM);
    SetSpacing(MulDiv(Spacing(), aM, p));
    // A margin of -1 means centred and must stay -1: doubled to -2 it would be taken for a real
    // margin by the layout.
    if (Margin() > 0)
        SetMargin(MulDiv(Margin(), aM, p));
    FAdjustAddHeight = MulDiv(FAdjustAddHeight, aM, p);
    ScaleLinks(aM, p);
    const TWTSpeedButtonLooks &l = WTSpeedButtonLooks();
    // Both are taken afresh from the 96 dpi looks, so rounding does not add up over several
    // changes; the triangle's 4 is 6 at 144. A value set from outside is lost here, while a custom
    // mark sets its width again in GetContentRect.
    DropMarkFrameWidth = ScaleFrom96(aM, l.DropMarkFrameWidth);
    DropMarkTriangleWidth = ScaleFrom96(aM, l.DropMarkTriangleWidth);
    AdjustBounds();
}

void TWTSpeedButton::scaleBy(const TScaled *aScaled, bool aAutoAdjustBounds)
{
    if (!aScaled || aScaled->getCurrentDPI() == CurrentPPI())
        return;
    if (ScaleControlForPPI(this, aScaled->getCurrentDPI()) && aAutoAdjustBounds) {
        // A button aligned to a side gets its height from its parent, so only the width is set.
        // Otherwise both sides follow the content, whatever the auto flags and the limits say.
        if (Align() == alLeft || Align() == alRight) {
            SetWidth(AdjustedWidth());
        } else {
            TRect r;
            GetContentRect(r);
            SetBounds(Left(), Top(), r.Width() + getScaledPx(2), r.Height() + getScaledPx(2));
        }
    }
}

void TWTSpeedButton::SetParent(TWinControl *aParent)
{
    TWinControl *old = Parent();
    TSpeedButton::SetParent(aParent);
    if (aParent == old || (ComponentState() & (csLoading | csDesigning | csDestroying)))
        return;
    // Asked only after the base class has taken the new parent, since it is that parent's density
    // the button has to adopt.
    const Integer ppi = GetParentCurrentPPI(this);
    if (ppi != CurrentPPI())
        ChangeScale(ppi, CurrentPPI(), true);
}

void TWTSpeedButton::WndProc(TMessage &aMessage)
{
    // An exception from a message is logged and goes no further than this method.
    try {
        switch (aMessage.Msg) {
        case CM_FONTCHANGED:
            // The base class goes first here and for the text, so that the measuring in
            // AdjustBounds sees the new font or caption.
            TSpeedButton::WndProc(aMessage);
            AdjustBounds();
            Invalidate();
            return;
        case CM_TEXTCHANGED:
            TSpeedButton::WndProc(aMessage);
            if (FShowCaption)
                AdjustBounds();
            Invalidate();
            return;
        case CM_HINTSHOW:
            TSpeedButton::WndProc(aMessage);
            // The base class has handled the hint by now, so this text replaces the usual one, and
            // only while the button is down and has a hint for that state.
            if (Down() && !HintDown.isEmpty() && aMessage.LParam)
                reinterpret_cast<THintInfo *>(aMessage.LParam)->HintStr = HintDown;
            return;
        default:
            TSpeedButton::WndProc(aMessage);
            return;
        }
    } catch (...) {
        LogException(ClassName() + QStringLiteral(".WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
}

void TWTSpeedButton::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    // Stored before the base class runs, so that a handler called from there can already ask for
    // lastMouseDownButton().
    FLastMouseDownButton = aButton;
    TSpeedButton::MouseDown(aButton, aShift, aX, aY);
}

void TWTSpeedButton::MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    // The event follows the base class's own work. It is sent for whichever button was released,
    // and where the pointer is then is not looked at.
    TSpeedButton::MouseUp(aButton, aShift, aX, aY);
    if (onClickExInfo)
        onClickExInfo(this, aButton, aShift);
}

void TWTSpeedButton::Click()
{
    // A swallowed click reaches neither the base class nor the menu, so this test has to be the
    // first.
    if (ClickSwallowed())
        return;
    // With a menu that is not open yet the click opens it, and TSpeedButton::Click is not called
    // at all.
    if (!FDropDownMenu || FDropDownMenuShown) {
        TSpeedButton::Click();
        return;
    }
    PopupDropDownMenu(DropDownUp);
}

bool TWTSpeedButton::PaintStyled(TRect &aRect, TButtonState aState, TPoint &aOffset)
{
    TCanvas &c = Canvas();
    if (!Transparent()) {
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(Color());
        c.FillRect(aRect);
    }
    const bool down = aState == bsDown;
    const bool exclusive = aState == bsExclusive;
    TStyleElement element = seToolButtonNormal;
    bool draw = true;
    // A raised or task bar button takes the hot element even at rest, so its frame is visible all
    // the time. A flat one shows a frame only under the mouse, while it is down or while its menu
    // is open.
    if (!Flat() || FTaskBarStyle) {
        element = seToolButtonHot;
        if (FMouseIn) {
            if (down)
                element = seToolButtonPressed;
            else if (exclusive)
                element = seToolButtonCheckedHot;
        } else if (down || exclusive) {
            element = seToolButtonChecked;
        }
    } else if (FMouseIn) {
        if (FDropDownMenuShown || down)
            element = seToolButtonPressed;
        else if (exclusive)
            element = seToolButtonCheckedHot;
        else if (aState == bsDisabled)
            element = seToolButtonNormal;
        else
            element = seToolButtonHot;
    } else if (FDropDownMenuShown || down || exclusive) {
        element = seToolButtonChecked;
    } else {
        // A flat button at rest shows only its content.
        draw = !Transparent();
    }
    // Being disabled overrides the element chosen above, but not whether one is drawn: a flat
    // transparent button at rest still shows only its content.
    if (aState == bsDisabled || !Enabled())
        element = seToolButtonDisabled;
    // Neither aRect nor aOffset has been changed when this fails, so Paint can start over with
    // PaintClassic.
    if (draw && !DrawStyleElement(c, element, aRect))
        return false;
    // The styled pressed look moves the content to the right only; the classic one moves it down
    // as well.
    aOffset = down || exclusive ? Point(1, 0) : Point(0, 0);
    return true;
}

void TWTSpeedButton::PaintClassic(TRect &aRect, TButtonState aState, TPoint &aOffset)
{
    const TWTSpeedButtonLooks &l = WTSpeedButtonLooks();
    TCanvas &c = Canvas();
    const bool sunk = aState == bsDown || aState == bsExclusive || FDropDownMenuShown;
    if (Flat()) {
        // At rest a flat button has no edge and at most a plain ground. A transparent one gets the
        // edge without a fill, but its colour is still passed on for the contrast of the light
        // side.
        if (sunk || (FMouseIn && aState != bsDisabled) || (ComponentState() & csDesigning) || FTaskBarStyle)
            DrawButtonEdge(c, aRect, sunk ? beSunkenOuter : beRaisedInner, Transparent() ? clNone : Color(), Color());
        else if (!Transparent()) {
            c.Brush().SetStyle(bsSolid);
            c.Brush().SetColor(Color());
            c.FillRect(aRect);
        }
        // The rectangle shrinks whether or not an edge was drawn, so the content does not jump
        // when the mouse brings the edge up.
        InflateRect(aRect, -1, -1);
    } else {
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(Color());
        c.FillRect(aRect);
        DrawPushFrame(c, aRect, sunk);
    }
    if (sunk) {
        aOffset = Point(1, 1);
        // The dither goes inside the frame just drawn, as aRect has shrunk by now. A flat button
        // loses it under the mouse, which makes the hover visible on a button that stays down.
        if (aState == bsExclusive && (!Flat() || !FMouseIn))
            FillDither(c, aRect, Color(), l.DitherColor);
    } else {
        aOffset = Point(0, 0);
    }
}

void TWTSpeedButton::Paint()
{
    if (IsDestroying())
        return;
    const TWTSpeedButtonLooks &l = WTSpeedButtonLooks();
    TCanvas &c = Canvas();
    const TButtonState state = State();
    c.Font().Assign(Font());
    TRect r = ClientRect();
    TPoint offset;
    // Whichever method draws the face also settles r and offset for everything below; PaintClassic
    // takes its frame off r, while PaintStyled leaves r whole.
    if (!(FAllowTheme && IsStyleActive() && PaintStyled(r, state, offset)))
        PaintClassic(r, state, offset);
    // The face is already there at this point, so whatever the handler draws lies above it and
    // below the drop mark, the image and the caption.
    if (OnBeforePaint)
        OnBeforePaint(this);
    if (FShowDropMark) {
        const TColor markColor = Enabled() ? Font().Color() : l.DisabledTextColor;
        // The strip is cut off before the layout runs, so image and caption are centred in the
        // rest. A raised classic button 71 wide has r from 2 to 69, which gives a strip from 56 to
        // 69 and leaves r ending at 56.
        TRect strip = Rect(r.Right - DropMarkFrameWidth, r.Top, r.Right, r.Bottom);
        r.Right -= DropMarkFrameWidth;
        if (CustomDropMark) {
            CustomDropMark->draw(c, this, FImages, ClientRect(), strip);
        } else {
            OffsetRect(strip, offset.X - getScaledPx(l.DropMarkShift), offset.Y);
            DrawDropTriangle(c, strip, markColor, DropMarkTriangleWidth);
        }
    }
    const TPoint img = ContentImageSize();
    TPoint glyph;
    TRect text;
    CalcButtonContentLayout(&c.Font(), r, img, offset, Caption(), FShowCaption, Layout(), Margin(), Spacing(), glyph,
                            text, DT_SINGLELINE, true);
    if (FEndEllipsis) {
        text.Left = std::max<Integer>(text.Left, 0);
        text.Right = std::min<Integer>(text.Right, Width());
    }
    // A negative FImageIndex switches off all that is drawn in this block: the images for the
    // other states, the overload image and the badge too.
    if (FImages && FImageIndex >= 0) {
        const Integer count = FImages->Count();
        const auto drawImage = [&](Integer aIndex, bool aEnabled) {
            // An index beyond the end of the list draws nothing.
            if (aIndex >= 0 && aIndex < count)
                FImages->Draw(c, glyph.X, glyph.Y, aIndex, aEnabled);
        };
        // A disabled button with an image for that state shows it whatever else is set. Otherwise
        // the blink phase comes before the down image, and the down image before the normal one.
        if (Enabled() || FImageIndexDsbl < 0) {
            if (FShowBlinkImage) {
                // A blink phase without a blink image shows no image at all.
                if (FImageIndexBlink >= 0)
                    drawImage(FImageIndexBlink, Enabled());
            } else if (Down() && FImageIndexDown >= 0) {
                drawImage(FImageIndexDown, Enabled());
            } else {
                drawImage(FImageIndex, Enabled());
            }
        } else {
            // Drawn as enabled, since this image is itself the disabled look.
            drawImage(FImageIndexDsbl, true);
        }
        // Drawn at the same place as the state's image and after it, so it covers that image where
        // it is not transparent.
        if (FImageIndexOverload >= 0)
            drawImage(FImageIndexOverload, Enabled());
        if (FBadgeCount > 0)
            DrawCountBadge(c, FBadgeCount, FShowBlinkImage, Rect(0, 0, Width(), Height()), CurrentPPI(),
                           Point(glyph.X + FImages->Width() + badgeOffset.X, glyph.Y + badgeOffset.Y), false, true,
                           false);
    }
    if (FShowCaption && !Caption().isEmpty()) {
        // The badge draws in a font of its own.
        c.Font().Assign(Font());
        // With a clear brush the text is drawn without a ground of its own, and the face shows
        // between the letters.
        c.Brush().SetStyle(bsClear);
        const UINT flags = DT_SINGLELINE | DT_NOPREFIX | (FEndEllipsis ? DT_END_ELLIPSIS : 0);
        DrawTextEmbossed(c, Caption(), text, flags, state != bsDisabled);
        if (FDrawUnderRedLine) {
            // Under the caption's own rows (their box holds the descenders), so at any
            // density the line never covers a pixel of the text; kept inside the button.
            const Integer lineWidth = getScaledPx(l.UnderRedLineWidth);
            // With the text at 4, a font height of 13 and a gap of 1 the line is at 4 + 13 + 1 - 1
            // = 17. In a button only 16 high, a line of 1 moves up to 15.
            const Integer top = std::min<Integer>(text.Top + c.GetTextMetrics().tmHeight + getScaledPx(l.UnderRedLineGap) - 1,
                                                  Height() - lineWidth);
            // A shortened caption has a line no longer than its visible rectangle.
            const Integer tw = std::min<Integer>(c.TextWidth(Caption()), text.Width());
            c.Brush().SetStyle(bsSolid);
            c.Brush().SetColor(l.UnderRedLineColor);
            c.FillRect(Rect(text.Left, top, text.Left + tw, top + lineWidth));
            c.Brush().SetStyle(bsClear);
        }
    }
    if (OnAfterPaint)
        OnAfterPaint(this);
}

// ---------------------------------------------------------------- TWTAnimatedSpeedButton

TWTAnimatedSpeedButton::TWTAnimatedSpeedButton(TComponent *aOwner) : TWTSpeedButton(aOwner)
{
    FAnimateTimer = std::make_unique<TTimer>();
    FAnimateTimer->SetEnabled(false);
    FAnimateTimer->SetInterval(static_cast<Cardinal>(FAnimationDelay));
    FAnimateTimer->OnTimer = TNotifyEvent(this, &TWTAnimatedSpeedButton::AnimateTick);
}

TWTAnimatedSpeedButton::~TWTAnimatedSpeedButton()
{
    Destroying();
    // The timer goes first, so that no tick comes while the rest is taken apart.
    FAnimateTimer.reset();
    FAnimating = false;
    // The list shown is the owned one or a copy made for it, so the button has to let go of it
    // before the owned list is freed below. The base destructor still works with FImages.
    if (FImages == FAnimationImageList)
        SetImages(nullptr);
    FAnimationImageList = nullptr;
    FOwnedAnimationList.reset();
}

void TWTAnimatedSpeedButton::StartAnimation(Integer aStartFromStep)
{
    if (!FAnimationImageList)
        return;
    // Stored once per run: a second start without a stop would otherwise save the animation's own
    // list and indexes as the button's.
    if (!FStateStored) {
        FPrevImageList = FImages;
        FPrevImageIndex = FImageIndex;
        FPrevImageIndexDown = FImageIndexDown;
        FPrevImageIndexDsbl = FImageIndexDsbl;
        FPrevImageIndexBlink = FImageIndexBlink;
        FPrevImageIndexOverload = FImageIndexOverload;
        FPrevShowBlinkImage = FShowBlinkImage;
        FPrevShowDropMark = FShowDropMark;
        FStateStored = true;
    }
    const Integer last = FAnimationImageList->Count() - 1;
    // In a list of 8 images step 12 becomes 7 and step -3 becomes 0; an empty list gives 0 as
    // well.
    FAnimationStep = std::min(std::max<Integer>(aStartFromStep, 0), std::max<Integer>(last, 0));
    SetImages(FAnimationImageList);
    FImageIndex = FAnimationStep;
    // With the other indexes at -1 Paint comes to FImageIndex in every state, which is the one
    // index that AnimateTick moves. The fields are set directly, and one repaint and one sizing
    // follow for all of them.
    FImageIndexDown = FImageIndexDsbl = FImageIndexBlink = FImageIndexOverload = -1;
    FShowBlinkImage = false;
    FShowDropMark = false;
    Invalidate();
    AdjustBounds();
    FAnimating = true;
    FAnimateTimer->SetEnabled(true);
}

void TWTAnimatedSpeedButton::AnimateTick(TComponent *)
{
    // The timer is stopped for the step and started again at the end, so ticks do not pile up
    // behind a slow one. Leaving early keeps it stopped.
    FAnimateTimer->SetEnabled(false);
    if (!FAnimating || !FAnimationImageList)
        return;
    ++FAnimationStep;
    // After the last image it starts over: with 8 images step 7 is followed by 0.
    if (FAnimationStep >= FAnimationImageList->Count())
        FAnimationStep = 0;
    SetImageIndex(FAnimationStep);
    FAnimateTimer->SetEnabled(true);
}

void TWTAnimatedSpeedButton::StopAnimation()
{
    FAnimating = false;
    FAnimateTimer->SetEnabled(false);
    FAnimationStep = -1;
    if (!FStateStored)
        return;
    // Whatever was set on these fields while the animation ran is overwritten by the state from
    // before its start.
    SetImages(FPrevImageList);
    FImageIndex = FPrevImageIndex;
    FImageIndexDown = FPrevImageIndexDown;
    FImageIndexDsbl = FPrevImageIndexDsbl;
    FImageIndexBlink = FPrevImageIndexBlink;
    FImageIndexOverload = FPrevImageIndexOverload;
    FShowBlinkImage = FPrevShowBlinkImage;
    FShowDropMark = FPrevShowDropMark;
    FStateStored = false;
    Invalidate();
    AdjustBounds();
}

void TWTAnimatedSpeedButton::SetAnimationDelay(Integer aValue)
{
    FAnimationDelay = aValue;
    // The timer gets at least 1, as a negative number would turn into a huge interval in the
    // unsigned cast. FAnimationDelay keeps the value as given.
    FAnimateTimer->SetInterval(static_cast<Cardinal>(std::max<Integer>(aValue, 1)));
    if (FAnimating) {
        StopAnimation();
        StartAnimation(0);
    }
}

void TWTAnimatedSpeedButton::SetAnimationImageList(std::unique_ptr<TCustomImageList> aValue)
{
    const bool wasAnimating = FAnimating;
    if (wasAnimating)
        StopAnimation();
    // After the stop this pointer still holds the list from before the animation. If that is the
    // list about to be replaced, it must not be kept beyond the freeing below.
    if (FPrevImageList && FPrevImageList == FAnimationImageList)
        FPrevImageList = nullptr;
    FAnimationImageList = nullptr;
    FOwnedAnimationList = std::move(aValue);
    // An empty aValue leaves the button without an animation list; StartAnimation then returns at
    // once and a running animation stays stopped.
    if (FOwnedAnimationList)
        FAnimationImageList = GetImageListForDPI(CurrentPPI(), FOwnedAnimationList.get());
    if (wasAnimating)
        StartAnimation(0);
}

void TWTAnimatedSpeedButton::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    // Noted before the base class runs, because rescaling there can put another list into FImages.
    const bool showing = FAnimating && FImages == FAnimationImageList;
    TWTSpeedButton::ChangeScale(aM, aD, aIsDpiChange);
    // Only a stretching list has copies by density. The new one is taken from the owned list, not
    // from the copy in use so far, and CurrentPPI() is already the new density here.
    if (FOwnedAnimationList && dynamic_cast<TImageListExStretch *>(FOwnedAnimationList.get())) {
        FAnimationImageList = GetImageListForDPI(CurrentPPI(), FOwnedAnimationList.get());
        if (showing)
            SetImages(FAnimationImageList);
    }
}
