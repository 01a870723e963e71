/*
 * Measures, aligns and paints an item built from an optional image and an optional single line of
 * text, and adds captions that store their own text, image and image layout. Format adds the
 * paragraph style's offsets to the content size and stores FWidth and FHeight, ApplyAlign adjusts
 * position and width to the free space, and Draw splits the same content area again with
 * CalcImageTextRects. Measuring and painting share FillParaStyle, GetClientOffsets,
 * MeasureDrawText and getImageSize, so a change to one of these shifts both. An image source holds
 * an image list or a picture list, and the image list is asked first throughout.
 */
#include "SDK/RichView/RFStatic.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/GPImageHelpers.h"
#include "SDK/RichView/NinePatch.h"
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFPaint.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/RichView/RFStyles.h"

#include <QRectF>

#include <algorithm>
#include <cmath>

namespace {

// Scales a 96-dpi length by the item's scaler; without a scaler the value is used unchanged.
Integer StaticPx(const TRFItem *aItem, Integer aValue)
{
    const TScaled *sc = aItem->Scaler();
    return sc ? sc->px(aValue) : aValue;
}

// A size centred in a rectangle, its width at most the rectangle's.
TRect CenterSizeIn(const TRect &aRect, TSize aSize)
{
    // Only the width is limited. A size of 100 x 30 in a rectangle of 60 x 20 becomes 60 wide at
    // the left edge, but keeps its height and starts 5 above the top, sticking out equally at both
    // ends.
    const Integer w = std::min(aSize.cx, aRect.Width());
    const Integer left = aRect.Left + (aRect.Width() - w) / 2;
    const Integer top = aRect.Top + (aRect.Height() - aSize.cy) / 2;
    return BoundsToRect(left, top, w, aSize.cy);
}

// True when image and text are stacked, so their heights add up; with any other layout they stand
// side by side and their widths add up.
bool IsImageAboveOrBelow(TRFImageLayout aLayout)
{
    return aLayout == rfilImageTop || aLayout == rfilImageBottom;
}

// False when the source has no list, or when the list's own drawing reports that nothing was
// drawn.
bool DrawSourceImageIn(TCanvas &aCanvas, const TRFImageSource &aSource, Integer aIndex, const TRect &aRect, Byte aAlpha)
{
    if (aSource.List)
        return DrawImageIn(aCanvas, aSource.List, aIndex, aRect, dsNormal, aAlpha);
    if (aSource.PicList)
        return DrawImageIn(aCanvas, aSource.PicList, aIndex, aRect, dsNormal, aAlpha);
    return false;
}

// Picks the list in the same order as DrawSourceImageIn, so blinking uses the list the item is
// painted from.
TRFBlinkImages BlinkImagesOf(const TRFImageSource &aSource)
{
    if (aSource.List)
        return TRFBlinkImages(aSource.List);
    if (aSource.PicList)
        return TRFBlinkImages(aSource.PicList);
    return TRFBlinkImages();
}

} // namespace

// ---------------------------------------------------------------- static item

TRFIStatic::TRFIStatic(TRFItems *aParent) : TRFItem(aParent)
{
    Include(dipSameAsPrew);
    Exclude(dipLineStarted);
    Exclude(dipLineBreak);
}

void TRFIStatic::SetParaID(Integer aValue)
{
    // An unchanged number must not raise Changed(); a new one can alter margins, borders and size
    // limits, since FillParaStyle looks the style up by it.
    if (aValue == FParaID)
        return;
    FParaID = aValue;
    Changed();
}

bool TRFIStatic::getHasImage() const
{
    // A valid index lies between 0 and Count - 1 of the list in use. Without any list a
    // non-negative index alone answers true, although getImageSize then still gives an empty size.
    const Integer index = GetImageIndex();
    if (index < 0)
        return false;
    const TRFImageSource src = GetImageList();
    if (src.List)
        return index < src.List->Count();
    if (src.PicList)
        return index < src.PicList->Count();
    return true;
}

// An empty size tells the callers that there is no image to place. Although const, this can load a
// picture, because a picture list's entry has to be known before it can be measured.
TSize TRFIStatic::getImageSize() const
{
    if (!getHasImage())
        return TSize();
    const TRFImageSource src = GetImageList();
    if (src.List) {
        // A stretchable list is drawn at the item's density; a plain list's cell is a
        // 96-dpi size like every other length, as the picture items show it.
        if (auto *stretch = dynamic_cast<const TImageListExStretch *>(src.List))
            return stretch->getScaledSize(Scaler());
        return TSize(StaticPx(this, src.List->Width()), StaticPx(this, src.List->Height()));
    }
    if (src.PicList) {
        TRFPictureObj *e = src.PicList->PictureObj(GetImageIndex());
        if (!e)
            return TSize();
        if (!e->getIsInited())
            src.PicList->EnsureLoaded(e);
        const Integer max = src.PicList->MaxSizePx();
        // A largest side of 0 means pictures are not cut. With 200, a source of 800 x 400 is shown
        // at 200 x 100, while one of 50 x 30 keeps its size.
        return max > 0 ? e->getFitSize(max) : TSize(e->RealWidth(), e->RealHeight());
    }
    return TSize();
}

// Takes the paragraph's style from the view, or the defaults when the item belongs to none. It is
// not a pure query: TakeWidthLayout may set flags on the item.
bool TRFIStatic::FillParaStyle(TRFParaStyle &aStyle) const
{
    if (TRFOwner *view = OwnerControl())
        view->FillRecParaStyle(const_cast<TRFIStatic *>(this), FParaID, aStyle);
    else
        InitParaStyle(aStyle);
    TakeWidthLayout(aStyle);
    return true;
}

void TRFIStatic::TakeWidthLayout(TRFParaStyle &aStyle) const
{
    // The width layout becomes a rule of the item itself.
    auto *self = const_cast<TRFIStatic *>(this);
    // Both fill layouts leave the style as rflFillParent, so afterwards only the item's flag tells
    // the proportional one apart; Format reads that flag when it limits the width.
    switch (aStyle.LayoutWidth) {
    case rflNone:
        aStyle.LayoutWidth = rflWrapContent;
        break;
    case rflFillParent:
        self->Include(dipFillParent);
        break;
    case rflFillParentProportional:
        self->Include(dipFillParentProportional);
        aStyle.LayoutWidth = rflFillParent;
        break;
    default:
        break;
    }
}

// The result is four distances, not a position: a margin of 4, a text margin of 2 and a border of
// 1 on the left give Left = 7. Callers that already filled a style pass it in to save a second
// FillParaStyle.
TRect TRFIStatic::GetClientOffsets(const TRFParaStyle *apParaStyle) const
{
    try {
        TRFParaStyle own;
        const TRFParaStyle *ps = apParaStyle;
        if (!ps) {
            FillParaStyle(own);
            ps = &own;
        }
        return TRect(ps->Margin.Left + ps->TextMargin.Left + ps->BorderWidth.Left,
                     ps->Margin.Top + ps->TextMargin.Top + ps->BorderWidth.Top,
                     ps->Margin.Right + ps->TextMargin.Right + ps->BorderWidth.Right,
                     ps->Margin.Bottom + ps->TextMargin.Bottom + ps->BorderWidth.Bottom);
    } catch (...) {
        // When the style cannot be had, the item is treated as having no offsets, so callers need
        // not handle an exception.
        return TRect();
    }
}

// An empty size stands for no text, and also for text that cannot be measured because there are no
// styles. The alpha test matches the one in DrawTextIn, so text is measured by the method that
// will draw it.
TSize TRFIStatic::MeasureDrawText() const
{
    const QString text = GetDrawText();
    if (text.isEmpty())
        return TSize();
    TRFStyles *styles = getStyles();
    if (!styles)
        return TSize();
    if (GetAlpha() == 255)
        return styles->GetTextExtent(Scaler(), text, FStyleNo);
    // Translucent text is drawn smoothly, so it is measured that way, with a pixel to spare.
    const QSizeF f = styles->GPGetTextExtent(Scaler(), text, FStyleNo);
    // Adding 1 before cutting means the result is never smaller than the measured size: both 40.0
    // and 40.6 become 41.
    return TSize(static_cast<Integer>(std::trunc(f.width() + 1)), static_cast<Integer>(std::trunc(f.height() + 1)));
}

// The bare content size, without offsets. An image of 16 x 16 and a text of 50 x 14 with an indent
// of 4 take 70 x 16 side by side, or 50 x 34 stacked. The indent counts only when both parts
// exist.
TSize TRFIStatic::getAdjustedSize() const
{
    const TSize text = MeasureDrawText();
    const TSize image = getImageSize();
    if (image.cx <= 0 || image.cy <= 0)
        return text;
    if (text.cx <= 0 && text.cy <= 0)
        return image;
    const Integer indent = StaticPx(this, GetIndentImage());
    if (IsImageAboveOrBelow(GetImageLayout()))
        return TSize(std::max(image.cx, text.cx), indent + image.cy + text.cy);
    return TSize(indent + image.cx + text.cx, std::max(image.cy, text.cy));
}

// The left indent is added only on request; Format does not count it in the item's width.
TSize TRFIStatic::getAdjustedSizeWithOffs(const TRFParaStyle *apParaStyle, bool aWithIndent) const
{
    TSize s = getAdjustedSize();
    if (aWithIndent)
        s.cx += StaticPx(this, GetIndentLeft());
    const TRect off = GetClientOffsets(apParaStyle);
    s.cx += off.Left + off.Right;
    s.cy += off.Top + off.Bottom;
    return s;
}

void TRFIStatic::Format(TRFFormatObj &aFObj)
{
    if (getVisibility() < 0) {
        // A negative visibility takes no space at all; an item with visibility 0 is measured as
        // usual and merely not painted by Draw.
        FWidth = 0;
        FHeight = 0;
    } else {
        try {
            TRFParaStyle ps;
            FillParaStyle(ps);
            const TRect off = GetClientOffsets(&ps);
            const TSize content = getAdjustedSize();
            Integer w = content.cx + off.Left + off.Right;
            Integer h = content.cy + off.Top + off.Bottom;
            // The minimum wins over the maximum.
            if (ps.MinWidth > 0 && w < ps.MinWidth)
                w = ps.MinWidth;
            else if (ps.MaxWidth > 0 && w > ps.MaxWidth)
                w = ps.MaxWidth;
            if (ps.MinHeight > 0 && h < ps.MinHeight)
                h = ps.MinHeight;
            // A single-line item that does not fit takes at most half the line (or the whole
            // of it when it shares the line by weight) instead of pushing the rest out.
            if (w > aFObj.fitWidth() && Has(dipSingleLine))
                w = std::min(w, Has(dipFillParentProportional) ? aFObj.FWidth : aFObj.FWidth / 2);
            if (FParent)
                FParent->AdjustChildWidth(this, w, h);
            // Whatever the style and the parent's adjustment lead to, the stored size is never
            // negative.
            FWidth = std::max(0, w);
            FHeight = std::max(0, h);
        } catch (...) {
            // Measuring failed: the item is still placed with what it has.
        }
    }
    // The base class runs last, so it finds the size already set; it also runs for collapsed items
    // and after a failed measurement.
    TRFItem::Format(aFObj);
}

// Moves the item by aDX, then deals with aFree, the width left over (positive) or missing
// (negative).
void TRFIStatic::ApplyAlign(Integer aDX, Integer, Integer aFree, Integer, Integer aParentWidth)
{
    FLeft += aDX;
    // Without spare width there is nothing to align, so the alignment is ignored and the item
    // gives up what is missing: a width of 120 with aFree of -30 becomes 90.
    if (aFree <= 0) {
        FWidth = std::max(0, FWidth + aFree);
        return;
    }
    switch (getLayoutAlign()) {
    case rfaCenter:
        FLeft += aFree / 2;
        break;
    case rfaRight:
        FLeft += aFree;
        break;
    case rfaClient:
        FWidth += aFree;
        break;
    case rfaParentClientCenter:
        // Replaces the position outright, including the aDX added above: an item 100 wide in a
        // parent of 400 starts at 150.
        FLeft = (aParentWidth - FWidth) / 2;
        break;
    default:
        break;
    }
}

// A positive minimum of the paragraph style takes precedence over the base class's value.
Integer TRFIStatic::GetMinWidth() const
{
    TRFParaStyle ps;
    FillParaStyle(ps);
    return ps.MinWidth > 0 ? ps.MinWidth : TRFItem::GetMinWidth();
}

// The item's own alignment wins; rfvaNone means it has none, and the paragraph style decides.
TRFVAlign TRFIStatic::getLayoutVAlign() const
{
    const TRFVAlign own = TRFItem::getLayoutVAlign();
    if (own != rfvaNone)
        return own;
    TRFParaStyle ps;
    FillParaStyle(ps);
    return ps.VAlign;
}

// Follows the same rule as getLayoutVAlign; ApplyAlign acts on the result.
TRFAlign TRFIStatic::getLayoutAlign() const
{
    const TRFAlign own = TRFItem::getLayoutAlign();
    if (own != rfaNone)
        return own;
    TRFParaStyle ps;
    FillParaStyle(ps);
    return ps.WAlign;
}

// The text's base line is used only for an item with text, a parent, a view and styles, and with
// no image above or below the text. All other cases, and a failure on the way, keep the base
// class's value.
Integer TRFIStatic::GetBaseLine() const
{
    const Integer base = TRFItem::GetBaseLine();
    try {
        if (GetDrawText().isEmpty() || !FParent || !OwnerControl())
            return base;
        if (getHasImage() && IsImageAboveOrBelow(GetImageLayout()))
            return base;
        TRFStyles *styles = getStyles();
        if (!styles)
            return base;
        // Of the vertical offsets, 8/11 are added to the text's base line: a top of 6 and a bottom
        // of 5 add 8.
        const TRect off = GetClientOffsets();
        return styles->GetTextBaseLine(Scaler(), FStyleNo) +
               static_cast<Integer>(std::lround(8.0 * (off.Top + off.Bottom) / 11.0));
    } catch (...) {
        return base;
    }
}

// Margin and border are always taken off, the text margin only when the caller wants the data
// area.
TRect TRFIStatic::ItemPaintRect(bool aOnlyData) const
{
    TRect r = TRFItem::ItemPaintRect(aOnlyData);
    TRFParaStyle ps;
    FillParaStyle(ps);
    DeflateRectBy(r, ps.Margin);
    DeflateRectBy(r, ps.BorderWidth);
    if (aOnlyData)
        DeflateRectBy(r, ps.TextMargin);
    return r;
}

bool TRFIStatic::IsWhollySelected(const TDrawRec &aRec) const
{
    // Only a result of 1 counts as selected, so any other crossing of the ranges is painted as
    // unselected.
    return GetRangesCross(aRec.SelStart, aRec.SelLength, FByteStart, GetByteLen(), nullptr) == 1;
}

// Places image and text as one block centred in the content. A part without size gets a rectangle
// of no area, which DrawImage and DrawTextIn skip.
void TRFIStatic::CalcImageTextRects(const TRect &aContentRect, const TSize &aTextSize, const TSize &aImageSize,
                                    TRect &aImageRect, TRect &aTextRect) const
{
    const TRect emptyAt(aContentRect.Left, aContentRect.Top, aContentRect.Left, aContentRect.Top);
    if (aImageSize.cx <= 0 || aImageSize.cy <= 0) {
        aImageRect = emptyAt;
        aTextRect = CenterSizeIn(aContentRect, aTextSize);
        return;
    }
    if (aTextSize.cx <= 0 || aTextSize.cy <= 0) {
        aImageRect = CenterSizeIn(aContentRect, aImageSize);
        aTextRect = emptyAt;
        return;
    }
    const Integer indent = StaticPx(this, GetIndentImage());
    const TRFImageLayout layout = GetImageLayout();
    if (IsImageAboveOrBelow(layout)) {
        const Integer tw = std::min(aTextSize.cx, aContentRect.Width());
        // The indent is part of the block's height, and the two strips below are anchored to its
        // top and bottom, which leaves the gap between them. In a content of 100 x 50, an image of
        // 32 x 32 on top, an indent of 4 and a text of 60 x 14 give the image rows 0 to 32 and the
        // text rows 36 to 50.
        const TRect block =
            CenterSizeIn(aContentRect, TSize(std::max(aImageSize.cx, tw), aImageSize.cy + indent + aTextSize.cy));
        const TRect top = BoundsToRect(block.Left, block.Top, block.Width(), layout == rfilImageTop ? aImageSize.cy : aTextSize.cy);
        const TRect bottom = layout == rfilImageTop
                                 ? BoundsToRect(block.Left, block.Bottom - aTextSize.cy, block.Width(), aTextSize.cy)
                                 : BoundsToRect(block.Left, block.Bottom - aImageSize.cy, block.Width(), aImageSize.cy);
        aImageRect = CenterSizeIn(layout == rfilImageTop ? top : bottom, aImageSize);
        aTextRect = CenterSizeIn(layout == rfilImageTop ? bottom : top, TSize(tw, aTextSize.cy));
        return;
    }
    // In a content 60 wide, an indent of 4, an image of 16 and a text of 50 need 70, so the text
    // is cut to 40. With no room left it becomes 0 wide and is not drawn.
    Integer tw = aTextSize.cx;
    const Integer blockWidth = indent + aImageSize.cx + tw;
    // A content narrower than the block gives the text less room, never the image.
    if (aContentRect.Width() < blockWidth)
        tw = std::max(0, aContentRect.Width() - indent - aImageSize.cx);
    const TRect block = CenterSizeIn(aContentRect, TSize(indent + aImageSize.cx + tw, std::max(aImageSize.cy, aTextSize.cy)));
    // Every layout other than rfilImageRight that gets here puts the image on the left. Image and
    // text hang on opposite edges of the block, so the indent remains between them.
    const TRect imagePart = layout == rfilImageRight ? TRect(block.Right - aImageSize.cx, block.Top, block.Right, block.Bottom)
                                                     : TRect(block.Left, block.Top, block.Left + aImageSize.cx, block.Bottom);
    const TRect textPart = layout == rfilImageRight ? TRect(block.Left, block.Top, block.Left + tw, block.Bottom)
                                                    : TRect(block.Right - tw, block.Top, block.Right, block.Bottom);
    aImageRect = CenterSizeIn(imagePart, aImageSize);
    aTextRect = CenterSizeIn(textPart, TSize(tw, aTextSize.cy));
}

void TRFIStatic::DrawBackgrnd(TCanvas &aCanvas, const TRect &aRect, TDrawRec &aRec, const TRFParaStyle &aParaStyle)
{
    TRFStyles *styles = aRec.Styles ? aRec.Styles : getStyles();
    TRect area = aRect;
    bool background = false;
    // A negative Background means none. The background fills only the area inside margin and
    // border, and a nine-patch drawer, when the style has one, takes the place of the background
    // picture.
    if (aParaStyle.Background >= 0 && styles) {
        background = true;
        DeflateRectBy(area, aParaStyle.Margin);
        DeflateRectBy(area, aParaStyle.BorderWidth);
        if (TNinePatchDrawer *d = styles->getNinePatchDrawerFrom(aParaStyle))
            d->Draw(aCanvas, area);
        else
            DrawBackgroundImage(aCanvas, Rect(0, 0, aRec.ClientWidth, aRec.ClientHeight), area, styles->BgPicList(),
                                styles->GetBackground(aParaStyle.Background));
    }
    TRFOwner *view = OwnerControl();
    // The one-pixel selection frame follows the background's area when there is one, else the
    // whole rectangle with its margins. It is drawn before image and text, which therefore lie
    // above it.
    if (Has(dipSelected) && view && styles)
        DrawFrameRect(aCanvas, background ? area : aRect,
                      view->getHasFocus() ? styles->FocSelBgColor() : styles->UnfocSelBgColor(), 1);
}

void TRFIStatic::DrawImage(TCanvas &aCanvas, const TRect &aImageRect, TDrawRec &aRec)
{
    if (aImageRect.IsEmpty())
        return;
    const TRFImageSource src = GetImageList();
    Integer index = GetImageIndex();
    TRFOwner *view = OwnerControl();
    if (IsWhollySelected(aRec)) {
        TRFStyles *styles = aRec.Styles ? aRec.Styles : getStyles();
        if (styles) {
            const bool focused = view && view->getHasFocus();
            // Draw leaves the brush clear, so it has to be made solid before the selection colour
            // can be filled in. The fill reaches one pixel beyond the image on each side and so
            // stays visible around a picture that covers its rectangle.
            aCanvas.Brush().SetStyle(bsSolid);
            aCanvas.Brush().SetColor(focused ? styles->FocSelBgColor() : styles->UnfocSelBgColor());
            TRect r = aImageRect;
            InflateRect(r, 1, 1);
            aCanvas.FillRect(r);
        }
    }
    if (Has(dipBlinkImg)) {
        // Without blink information the alternate stays -1, so the image simply disappears in the
        // phase in which showBlinkState is false.
        Integer alternate = -1;
        if (const TRFBlinkImgInfo *info = getBlinkImgInfo()) {
            index = info->ImgIndex();
            alternate = info->ImgIndex2();
        }
        // Only a normal drawing into a view registers for blinking; other kinds of drawing just
        // paint the current phase. The point already has the scroll position taken off.
        if (aRec.Kind == rfdkNormal && view)
            view->AddForBlink(this, Point(aImageRect.Left, aImageRect.Top), index, alternate, BlinkImagesOf(src));
        if (!aRec.showBlinkState)
            index = alternate;
    }
    if (index >= 0)
        DrawSourceImageIn(aCanvas, src, index, aImageRect, GetAlpha());
}

// The size comes from the item's current image, not from aIndex, so both phases of a blinking
// image cover the same rectangle. Nothing is drawn when the current image has no size.
bool TRFIStatic::DrawBlinkImage(TCanvas &aCanvas, Integer aIndex, const TPoint &aAt) const
{
    if (aIndex < 0)
        return false;
    const TSize size = getImageSize();
    if (size.cx <= 0 || size.cy <= 0)
        return false;
    return DrawSourceImageIn(aCanvas, GetImageList(), aIndex, BoundsToRect(aAt.X, aAt.Y, size.cx, size.cy), GetAlpha());
}

void TRFIStatic::DrawTextIn(TCanvas &aCanvas, const TRect &aTextRect, TDrawRec &aRec, const QString &aText)
{
    if (aTextRect.IsEmpty() || aText.isEmpty())
        return;
    // The text style goes first and the view's adjustment second, so the view has the last word on
    // the font; the width test below then measures with that final font.
    ApplyTextStyle(aCanvas, FStyleNo, IsWhollySelected(aRec), Has(dipLink));
    if (TRFOwner *view = OwnerControl())
        view->DoPrepareItemFont(this, aCanvas);
    const QRectF box(aTextRect.Left, aTextRect.Top, aTextRect.Width(), aTextRect.Height());
    // Shrinking may be allowed by the item itself or by its parent. A text 100 wide in a box of 80
    // needs about 80 % of its size, which is within the limit. If no font is returned, the text is
    // drawn at full size and ends in an ellipsis.
    const bool mayShrink = Has(dipAutoFontScale05) || (FParent && FParent->Has(dipAutoFontScale05));
    if (mayShrink && aCanvas.TextWidth(aText) > aTextRect.Width()) {
        // Shrunk to fit, but never below 70 % of its size.
        if (const std::optional<QFont> font = CreateGPFontForText(aCanvas, aText, 0.7, aTextRect.Width())) {
            DrawGPTextWithFont(aCanvas, *font, box, GetAlpha(), true, false, aText);
            return;
        }
    }
    if (GetAlpha() == 255) {
        // DT_NOPREFIX keeps an ampersand in the text as a plain character instead of turning it
        // into an underline.
        TRect r = aTextRect;
        aCanvas.DrawText(aText, r, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    } else {
        DrawGPTextInRect(aCanvas, box, aText, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX | DT_VCENTER, GetAlpha());
    }
}

// Paints from back to front: frame, background, selection frame, the view's own drawing, image,
// text.
void TRFIStatic::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    TRFItem::Draw(aCanvas, aRec);
    if (getVisibility() != 1 || getIsHidden())
        return;
    const TRect data = ItemRect(true);
    // Turns the item's position into canvas coordinates: a top of 500 with ScrollY of 480 is
    // painted at 20.
    const TRect r(data.Left - aRec.ScrollX, data.Top - aRec.ScrollY, data.Right - aRec.ScrollX, data.Bottom - aRec.ScrollY);
    TRFParaStyle ps;
    FillParaStyle(ps);
    // The frame step is skipped only when there is neither a back colour nor a border on any side;
    // a back colour alone still goes through it to fill the area.
    const bool noFrame = IsNoneColor(ps.BackColor) && ps.BorderWidth.Left == 0 && ps.BorderWidth.Top == 0 &&
                         ps.BorderWidth.Right == 0 && ps.BorderWidth.Bottom == 0;
    if (!noFrame) {
        // The 3D and rounded frames use the left border's width for all sides; only the flat one
        // honours each side. A rounded style whose diameter is 0 falls back to the flat frame.
        TRect frame = r;
        DeflateRectBy(frame, ps.Margin);
        if (ps.BorderStyle == rfbs3DRaised || ps.BorderStyle == rfbs3DLowered)
            Draw3DFrame(aCanvas, frame, ps.BorderWidth.Left, ps.BorderColor, ps.BackColor, ps.BorderStyle == rfbs3DRaised);
        else if (ps.BorderStyle == rfbsRoundRect && ps.roundCornersDiameter > 0)
            DrawRoundedRect(aCanvas, frame, ps.roundCornersDiameter, ps.BorderWidth.Left, ps.BorderColor, ps.BackColor);
        else
            DrawFlatBorders(aCanvas, frame, ps.BorderWidth, ps.BorderColor, ps.BackColor);
    }
    aCanvas.Brush().SetStyle(bsClear);
    DrawBackgrnd(aCanvas, r, aRec, ps);
    TRect content = r;
    DeflateRectBy(content, GetClientOffsets(&ps));
    TRect imageRect;
    TRect textRect;
    // Text and image are measured afresh rather than taken from Format, so the rectangles fit the
    // current content even when the item's width was changed by ApplyAlign.
    CalcImageTextRects(content, MeasureDrawText(), getImageSize(), imageRect, textRect);
    // Called after frame and background but before image and text, so whatever the view draws here
    // ends up beneath them.
    if (TRFOwner *view = OwnerControl())
        view->DoAfterDrawItem(this, aCanvas, r, aRec);
    DrawImage(aCanvas, imageRect, aRec);
    DrawTextIn(aCanvas, textRect, aRec, GetDrawText());
}

// ---------------------------------------------------------------- caption

TRFICaption *TRFICaption::addCaption(TRFItems *aParent, const QString &aCaption, Integer aStyleNo)
{
    // The fields are written directly after the item was added, so none of them raises Changed().
    // Both line flags are cleared once more after AddItem, although the constructor already did
    // so.
    auto *c = new TRFICaption(aParent);
    aParent->AddItem(c, true);
    c->Exclude(dipLineStarted);
    c->Exclude(dipLineBreak);
    c->FStyleNo = aStyleNo;
    c->FCaption = aCaption;
    return c;
}

void TRFICaption::SetText(const QString &aValue)
{
    if (aValue == FText)
        return;
    FText = aValue;
    Changed();
}

// Caption and text are separate strings; setting one leaves the other as it is.
void TRFICaption::SetCaption(const QString &aValue)
{
    if (aValue == FCaption)
        return;
    FCaption = aValue;
    Changed();
}

// ---------------------------------------------------------------- caption with an image

TRFICaptionImage *TRFICaptionImage::newInstance(TRFItems *aParent, TCustomImageList *aImageList, Integer aImageIndex,
                                                 const QString &aCaption, Integer aStyleNo)
{
    // Unlike addCaption, this keeps the line flags as AddItem left them.
    auto *c = new TRFICaptionImage(aParent);
    aParent->AddItem(c, true);
    c->FStyleNo = aStyleNo;
    c->FCaption = aCaption;
    c->FImgInd = aImageIndex;
    c->FImageList.List = aImageList;
    return c;
}

TRFICaptionImage *TRFICaptionImage::newInstance(TRFItems *aParent, TRFPictureList *aImageList, Integer aImageIndex,
                                                 const QString &aCaption, Integer aStyleNo)
{
    auto *c = new TRFICaptionImage(aParent);
    aParent->AddItem(c, true);
    c->FStyleNo = aStyleNo;
    c->FCaption = aCaption;
    c->FImgInd = aImageIndex;
    // Only the picture list is set; an image list in the same source would take precedence over
    // it.
    c->FImageList.PicList = aImageList;
    return c;
}

bool TRFICaptionImage::setNewImageIndex(Integer aNewImageIndex)
{
    if (aNewImageIndex == FImgInd)
        return false;
    // The old index is needed to tell whether an image appears or vanishes: going from -1 to 3
    // adds an image and needs a new layout, while going from 2 to 3 in an image list only needs a
    // repaint.
    const Integer old = FImgInd;
    FImgInd = aNewImageIndex;
    // Images of one image list have one size: the layout stays. Pictures of a picture
    // list each have their own.
    if (old >= 0 && aNewImageIndex >= 0 && !FImageList.PicList)
        RePaint();
    else
        Changed();
    return true;
}

void TRFICaptionImage::SetImageList(TCustomImageList *aList)
{
    // The second test matters for a null list: while a picture list is set, passing null still
    // goes on and drops that picture list.
    if (aList == FImageList.List && !FImageList.PicList)
        return;
    FImageList = TRFImageSource{aList, nullptr};
    Changed();
}

void TRFICaptionImage::SetImageList(TRFPictureList *aList)
{
    if (aList == FImageList.PicList && !FImageList.List)
        return;
    // The image list has to be cleared here, since it would otherwise be preferred and the new
    // picture list never be used.
    FImageList = TRFImageSource{nullptr, aList};
    Changed();
}

void TRFICaptionImage::SetImageLayout(TRFImageLayout aValue)
{
    if (aValue == FImageLayout)
        return;
    FImageLayout = aValue;
    // A repaint would not do, because the layout decides whether widths or heights add up and so
    // changes the item's size.
    Changed();
}

void TRFICaptionImage::Format(TRFFormatObj &aFObj)
{
    // Swaps a stretchable list for the one matching the scaler before the base class measures. The
    // swap is kept in FImageList, so painting uses the same list; without a scaler or a match the
    // present list stays.
    if (auto *stretch = dynamic_cast<TImageListExStretch *>(FImageList.List))
        if (const TScaled *sc = Scaler())
            if (TImageListExStretch *scaled = stretch->getBy(sc))
                FImageList.List = scaled;
    TRFIStatic::Format(aFObj);
}

void TRFICaptionImage::ApplyAlign(Integer aDX, Integer aReserved, Integer aFree, Integer aReserved2, Integer aParentWidth)
{
    TRFIStatic::ApplyAlign(aDX, aReserved, aFree, aReserved2, aParentWidth);
    // Keeps the item from starting left of its parent: one 140 wide centred in a parent of 100
    // would land at -20 and is put at 0.
    FLeft = std::max(FLeft, 0);
}

bool TRFICaptionImage::FillParaStyle(TRFParaStyle &aStyle) const
{
    TRFIStatic::FillParaStyle(aStyle);
    // Counted as margin, the right indent widens the item but stays outside its frame and
    // background, which are drawn inside the margin.
    aStyle.Margin.Right += StaticPx(this, FIndentRight);
    return true;
}
