/*
 * Paints the frames, backgrounds and containers of a rich view, numbers its items with byte
 * positions and builds the text stream used for searching. A container's Draw lays down background
 * and borders first, then the children in the visible band, and a sticky child last.
 * AssignBytePositions hands out the numbers that the range, lookup and splitting routines read, so
 * it has to run before they are used. TRFStream notes which item a piece of text came from, so
 * that a place in the stream can be turned back into a byte position.
 */
#include "SDK/RichView/RFPaint.h"

#include "SDK/Log.h"
#include "SDK/RichView/NinePatch.h"
#include "SDK/RichView/RFDiv.h"
#include "SDK/RichView/RFFormat.h"
#include "platform/CodePage1251.h"
#include "platform/SysUtils.h"
#include "platform/ui/ImgList.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

uint8_t BlendChannel(Integer a, Integer b, Integer aPercent)
{
    // aPercent is the share of b: from 10 to 255 at 70 per cent the step is 171.5, rounded to 172,
    // which gives 182.
    const Integer v = a + static_cast<Integer>(std::lround(aPercent * (b - a) / 100.0));
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

TColor BlendColorsRounded(TColor aColor1, TColor aColor2, Integer aPercent)
{
    // At either end the colour comes back just as it was passed, without going through ColorToRGB.
    if (aPercent <= 0)
        return aColor1;
    if (aPercent >= 100)
        return aColor2;
    const TColor c1 = ColorToRGB(aColor1);
    const TColor c2 = ColorToRGB(aColor2);
    return RGBColor(BlendChannel(GetRValue(c1), GetRValue(c2), aPercent), BlendChannel(GetGValue(c1), GetGValue(c2), aPercent),
                    BlendChannel(GetBValue(c1), GetBValue(c2), aPercent));
}

namespace {

void FillSolid(TCanvas &aCanvas, const TRect &aRect, TColor aColor)
{
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(aColor);
    aCanvas.FillRect(aRect);
}

} // namespace

void Draw3DFrame(TCanvas &aCanvas, TRect &aRect, Integer aWidth, TColor aBorderColor, TColor aBackColor, bool aRaised)
{
    if (aWidth <= 0)
        return;
    bool bands = false;
    if (!IsNoneColor(aBorderColor)) {
        const TColor dark = BlendColorsRounded(aBorderColor, clBlack, 27);
        const TColor light = BlendColorsRounded(aBorderColor, clWhite, 70);
        const TColor tl = aRaised ? light : dark;
        const TColor br = aRaised ? dark : light;
        // A copy is drawn from, because aRect itself is shrunk below and handed back to the caller
        // as the inner area.
        const TRect r = aRect;
        if (aWidth == 1) {
            aCanvas.Pen().SetWidth(1);
            aCanvas.Pen().SetColor(tl);
            aCanvas.MoveTo(r.Left, r.Bottom - 2);
            aCanvas.LineTo(r.Left, r.Top);
            aCanvas.LineTo(r.Right - 1, r.Top);
            // The pen position carries over the change of colour: the right and bottom edges go on
            // from the top-right corner where the first pair ended.
            aCanvas.Pen().SetColor(br);
            aCanvas.LineTo(r.Right - 1, r.Bottom - 1);
            aCanvas.LineTo(r.Left - 1, r.Bottom - 1);
        } else {
            // The polygon's outline is itself one pixel wide, so a band of aWidth spans only
            // aWidth - 1 between its outer and inner corners: a frame of 3 runs from 0 to 2. The
            // slanted ends let the light and dark bands meet along a diagonal.
            const Integer d = aWidth - 1;
            aCanvas.Pen().SetWidth(1);
            aCanvas.Brush().SetStyle(bsSolid);
            aCanvas.Pen().SetColor(tl);
            aCanvas.Brush().SetColor(tl);
            aCanvas.Polygon({Point(r.Left, r.Top), Point(r.Right - 2, r.Top), Point(r.Right - 2 - d, r.Top + d),
                             Point(r.Left + d, r.Top + d), Point(r.Left + d, r.Bottom - d - 2), Point(r.Left, r.Bottom - 2)});
            aCanvas.Pen().SetColor(br);
            aCanvas.Brush().SetColor(br);
            aCanvas.Polygon({Point(r.Right - d - 1, r.Top + d), Point(r.Right - 1, r.Top), Point(r.Right - 1, r.Bottom - 1),
                             Point(r.Left, r.Bottom - 1), Point(r.Left + d, r.Bottom - d - 1),
                             Point(r.Right - d - 1, r.Bottom - d - 1)});
            bands = true;
        }
    }
    // Drawn bands take one less than the width, so 3 shrinks the rectangle by 2. A one-pixel
    // frame, or one without a border colour, takes its full width; the space is used up even when
    // nothing is drawn.
    const Integer shrink = bands ? aWidth - 1 : aWidth;
    aRect = Rect(aRect.Left + shrink, aRect.Top + shrink, aRect.Right - shrink, aRect.Bottom - shrink);
    if (!IsNoneColor(aBackColor))
        FillSolid(aCanvas, aRect, aBackColor);
}

void DrawFlatBorders(TCanvas &aCanvas, TRect &aRect, const TRect &aWidths, TColor aBorderColor, TColor aBackColor)
{
    // Borders without a colour still take their widths off the rectangle, so the inner area does
    // not depend on whether they are seen.
    if (IsNoneColor(aBorderColor)) {
        DeflateRectBy(aRect, aWidths);
    } else {
        aCanvas.Pen().SetColor(aBorderColor);
        // Each side is cut off before the next is painted, so no corner is painted twice. With
        // widths of 2 on a 100 by 50 rectangle the left bar is 50 high, the top bar runs from 2 to
        // 100, the right bar from 2 down to 50 and the bottom bar from 2 to 98.
        if (aWidths.Left > 0) {
            FillSolid(aCanvas, Rect(aRect.Left, aRect.Top, aRect.Left + aWidths.Left, aRect.Bottom), aBorderColor);
            aRect.Left += aWidths.Left;
        }
        if (aWidths.Top > 0) {
            FillSolid(aCanvas, Rect(aRect.Left, aRect.Top, aRect.Right, aRect.Top + aWidths.Top), aBorderColor);
            aRect.Top += aWidths.Top;
        }
        if (aWidths.Right > 0) {
            FillSolid(aCanvas, Rect(aRect.Right - aWidths.Right, aRect.Top, aRect.Right, aRect.Bottom), aBorderColor);
            aRect.Right -= aWidths.Right;
        }
        if (aWidths.Bottom > 0) {
            FillSolid(aCanvas, Rect(aRect.Left, aRect.Bottom - aWidths.Bottom, aRect.Right, aRect.Bottom), aBorderColor);
            aRect.Bottom -= aWidths.Bottom;
        }
    }
    if (!IsNoneColor(aBackColor))
        FillSolid(aCanvas, aRect, aBackColor);
}

void DrawFrameRect(TCanvas &aCanvas, const TRect &aRect, TColor aColor, Integer aWidth)
{
    aCanvas.Pen().SetColor(aColor);
    aCanvas.Pen().SetWidth(aWidth);
    // A clear brush leaves the inside of the rectangle as it was.
    aCanvas.Brush().SetStyle(bsClear);
    aCanvas.Rectangle(aRect);
}

void DrawRoundedRect(TCanvas &aCanvas, const TRect &aRect, Integer aDiameter, Integer aWidth, TColor aBorderColor,
                     TColor aFillColor)
{
    QPainter *p = aCanvas.Painter();
    if (!p)
        return;
    // Saving and restoring keeps the antialiasing hint from reaching whatever is painted next.
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    // A stroke lies half on each side of its path, so the path is drawn in by half the width. With
    // a width of 4 on 0 to 100 the path runs from 2 to 98 and the stroke reaches exactly to 0 and
    // 100.
    const qreal half = aWidth / 2.0;
    const QRectF r(aRect.Left + half, aRect.Top + half, aRect.Width() - aWidth, aRect.Height() - aWidth);
    QPainterPath path;
    path.addRoundedRect(r, aDiameter / 2.0, aDiameter / 2.0);
    if (!IsNoneColor(aFillColor))
        p->fillPath(path, QColor(TColorToQColor(aFillColor)));
    if (!IsNoneColor(aBorderColor) && aWidth > 0)
        p->strokePath(path, QPen(TColorToQColor(aBorderColor), aWidth));
    p->restore();
}

namespace {

// Paints a picture of the given size by the repeat mode; aDraw draws it whole at a point,
// aPart copies a part of it (from its top-left) to a rectangle.
void PaintBackground(TCanvas &aCanvas, const TRect &aClipRect, const TRect &aRect, const TRFBackground &aBg, const QImage &aPic)
{
    const Integer pw = aPic.width();
    const Integer ph = aPic.height();
    // The tile loops below step by the picture's size, so a size of zero would keep them from ever
    // ending.
    if (pw < 1 || ph < 1)
        return;
    // The offset moves the whole area and leaves its size alone, so the alignment below is worked
    // out within the moved area.
    TRect area = aRect;
    area.Left += aBg.Position.X;
    area.Right += aBg.Position.X;
    area.Top += aBg.Position.Y;
    area.Bottom += aBg.Position.Y;
    Integer dx = 0;
    Integer dy = 0;
    // In an area 200 wide a picture of 50 gets 75 when centred and 150 at the right. A picture
    // larger than the area gets a negative offset and sticks out.
    if (aBg.Align == rfaCenter)
        dx = (area.Width() - pw) / 2;
    else if (aBg.Align == rfaRight)
        dx = area.Width() - pw;
    if (aBg.VAlign == rfvaCenter)
        dy = (area.Height() - ph) / 2;
    else if (aBg.VAlign == rfvaBottom)
        dy = area.Height() - ph;
    TRect band;
    switch (aBg.RepeatMode) {
    case rfbrNoRepeat:
        aCanvas.CopyImage(BoundsToRect(area.Left + dx, area.Top + dy, pw, ph), aPic, Rect(0, 0, pw, ph));
        return;
    case rfbrStrech:
        aCanvas.CopyImage(area, aPic, Rect(0, 0, pw, ph));
        return;
    case rfbrStrechEx:
        return;
    // When repeating along one axis the alignment counts only for the other one; along the
    // repeated axis the tiles start at the area's edge.
    case rfbrRepeatX:
        band = BoundsToRect(area.Left, area.Top + dy, area.Width(), ph);
        break;
    case rfbrRepeatY:
        band = BoundsToRect(area.Left + dx, area.Top, pw, area.Height());
        break;
    case rfbrRepeatXY:
        band = area;
        break;
    }
    // The grid starts at the band's corner and not at the clip rectangle, so the pattern does not
    // shift when another part is painted. Tiles wholly above or to the left of the clip are passed
    // over.
    for (Integer y = band.Top; y < band.Bottom; y += ph) {
        if (y + ph <= aClipRect.Top)
            continue;
        if (y >= aClipRect.Bottom)
            break;
        for (Integer x = band.Left; x < band.Right; x += pw) {
            if (x + pw <= aClipRect.Left)
                continue;
            // The last tile in a row or column is cut, not squeezed: a band of 120 and a picture
            // of 50 give tiles of 50, 50 and 20.
            const Integer w = std::min(pw, band.Right - x);
            const Integer h = std::min(ph, band.Bottom - y);
            aCanvas.CopyImage(BoundsToRect(x, y, w, h), aPic, Rect(0, 0, w, h));
        }
    }
}

} // namespace

void DrawBackgroundImage(TCanvas &aCanvas, const TRect &aClipRect, const TRect &aRect, const TRFPictureList *aList,
                         const TRFBackground &aBackground)
{
    if (!aList || aBackground.ImageIndex < 0)
        return;
    auto *pic = dynamic_cast<TRFImagePicture *>(aList->getPicture(aBackground.ImageIndex));
    if (!pic)
        return;
    QImage img = pic->Image();
    // Only pictures over the limit are scaled, keeping their proportions: with a limit of 100, 400
    // by 200 becomes 100 by 50. The list's own picture stays as it is.
    if (aList->MaxSize() > 0 && (img.width() > aList->MaxSize() || img.height() > aList->MaxSize()))
        img = img.scaled(aList->MaxSize(), aList->MaxSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    PaintBackground(aCanvas, aClipRect, aRect, aBackground, img);
}

void DrawBackgroundImage(TCanvas &aCanvas, const TRect &aClipRect, const TRect &aRect, TCustomImageList *aList,
                         const TRFBackground &aBackground)
{
    if (!aList || aBackground.ImageIndex < 0 || aBackground.ImageIndex >= aList->Count())
        return;
    // The entry is drawn once into a bitmap of the list's image size, so that the repeat modes can
    // copy from it like from any other picture.
    TBitmap bmp(aList->Width(), aList->Height());
    bmp.Canvas().Brush().SetColor(clNone);
    aList->Draw(bmp.Canvas(), 0, 0, aBackground.ImageIndex);
    bmp.Canvas().Release();
    PaintBackground(aCanvas, aClipRect, aRect, aBackground, bmp.Image());
}

Integer TextOutWithBg(TCanvas &aCanvas, Integer X, Integer Y, const QString &aText)
{
    const TSize ext = aCanvas.TextExtent(aText);
    // The background is filled here to the measured size of the text, and the brush is then left
    // clear. A caller that wants a solid background behind its next piece has to set the brush
    // style again.
    if (aCanvas.Brush().Style() == bsSolid) {
        aCanvas.FillRect(BoundsToRect(X, Y, ext.cx, ext.cy));
        aCanvas.Brush().SetStyle(bsClear);
    }
    aCanvas.TextOut(X, Y, aText);
    return ext.cx;
}

// ---------------------------------------------------------------- byte positions

void AssignBytePositions(TRFItem *aItem, Integer &aCounter)
{
    if (!aItem)
        return;
    if (auto *c = aItem->AsItems()) {
        // A container whose children did not change since they were numbered, starting where
        // it started then, keeps its numbers: only what follows a change is numbered again.
        if (c->FNumbered && c->ByteStart() == aCounter) {
            // The counter jumps to the stored end without visiting the children, so a change below
            // has to clear FNumbered, or the old numbers stay.
            aCounter = c->ByteEnd();
            return;
        }
        // The container takes one position for itself ahead of its children. Starting at 10 with
        // children of lengths 5 and 3, they get 11 and 16, and the container ends at 19.
        c->setByteStart(aCounter);
        ++aCounter;
        for (Integer i = 0; i < c->Count(); ++i)
            AssignBytePositions(c->GetItemByIndex(i), aCounter);
        c->setByteEnd(aCounter);
        c->FNumbered = true;
    } else {
        aItem->setByteStart(aCounter);
        aCounter += aItem->GetByteLen();
    }
}

TRFRange MakeRange(Integer aStart, Integer aLength)
{
    TRFRange r;
    r.Start = aStart;
    r.Length = aLength;
    return r;
}

Integer RangeEnd(Integer aStart, Integer aLength)
{
    // The sum is made in 64 bits and then clamped, so a start of 10 with the largest possible
    // length ends at the largest Integer and does not wrap to a negative value.
    const Int64 end = static_cast<Int64>(aStart) + aLength;
    return static_cast<Integer>(std::clamp<Int64>(end, std::numeric_limits<Integer>::min(), std::numeric_limits<Integer>::max()));
}

Integer GetRangesCross(Integer aStart, Integer aLength, Integer aItemStart, Integer aItemLen, TRFRange *apRange)
{
    const Integer itemEnd = RangeEnd(aItemStart, aItemLen);
    const Integer end = RangeEnd(aStart, aLength);
    Integer res;
    TRFRange common;
    // Results: 1 when the range covers the whole item, 0 when it covers a part, -1 when it starts
    // at or after the item's end or has a negative length, -2 when it ends at or before the item's
    // start. For an item at 10 of length 5, a range from 12 of length 10 gives 0 with the common
    // part 12, length 3.
    if (aLength < 0 || aStart >= itemEnd)
        res = -1;
    else if (end <= aItemStart)
        res = -2;
    else if (aStart <= aItemStart && end >= itemEnd) {
        res = 1;
        common = MakeRange(aItemStart, aItemLen);
    } else {
        res = 0;
        const Integer s = std::max(aStart, aItemStart);
        common = MakeRange(s, std::min(end, itemEnd) - s);
    }
    if (apRange)
        *apRange = common;
    return res;
}

Integer ComparePointWithRect(const TRect &aRect, const TPoint &aPoint)
{
    // Rows are compared before columns, as in reading order: a point level with the rectangle but
    // left of it comes before it. All four edges count as inside.
    if (aPoint.Y < aRect.Top)
        return -1;
    if (aPoint.Y > aRect.Bottom)
        return 1;
    if (aPoint.X < aRect.Left)
        return -1;
    if (aPoint.X > aRect.Right)
        return 1;
    return 0;
}

Integer BytePosSideOfRect(const TRect &aRect, const TPoint &aPoint, Integer aLen)
{
    if (aPoint.Y < aRect.Top)
        return 0;
    // The item is treated as one piece, so the answer is either its start or its full length. For
    // a rectangle from 0 to 100, X of 49 gives 0 and X of 50 gives aLen.
    if (aPoint.Y > aRect.Bottom || aPoint.X > aRect.Right || aPoint.X >= (aRect.Left + aRect.Right) / 2)
        return aLen;
    return 0;
}

// ---------------------------------------------------------------- item members

Integer TRFItem::GetCrossRange(Integer aSelStart, Integer aSelLength, TRFRange *apRange) const
{
    return GetRangesCross(aSelStart, aSelLength, FByteStart, GetByteLen(), apRange);
}

Integer TRFItem::CompareBytePos(Integer aBase, Integer &aOffset) const
{
    const Integer p = aBase + aOffset;
    if (p < FByteStart)
        return -1;
    if (p > FByteStart + GetByteLen())
        return 1;
    // A position inside the item is pushed to the edge that lies in the direction of the offset.
    // For an item at 10 of length 4, base 5 with offset 7 points at 12 and the offset becomes 9,
    // reaching 14; base 20 with offset -8 becomes -10, reaching 10.
    if (p > FByteStart && p < FByteStart + GetByteLen())
        aOffset = (aOffset <= 0 ? FByteStart : FByteStart + GetByteLen()) - aBase;
    return 0;
}

Integer TRFItem::GetIsPointIn(const TPoint &aAbsPt, TRFItem *&aNearItem)
{
    // Answering "after" without touching aNearItem makes a container's search go on to the next
    // child.
    if (Has(dipVisibilityGone))
        return 1;
    aNearItem = this;
    return ComparePointWithRect(ItemRect(true), aAbsPt);
}

Integer TRFItems::GetIsPointIn(const TPoint &aAbsPt, TRFItem *&aNearItem)
{
    const TRFGeometryPass pass;
    Integer res = ComparePointWithRect(ItemRect(false), aAbsPt);
    // A point that misses the first rectangle gets a second try with the other one, so either of
    // them can accept it.
    if (res != 0 && Count() > 0)
        res = ComparePointWithRect(ItemRect(true), aAbsPt);
    aNearItem = this;
    if (res != 0)
        return res;
    // While the mouse is captured, only the first child holding the capture is asked. If the point
    // misses that child, the container stays the near item and the result is still 0.
    if (Has(dipMouseCapture)) {
        Integer k = -999;
        while (TRFItem *c = getNextDrawItem(k))
            if (c->Has(dipMouseCapture)) {
                TRFItem *near = c;
                if (c->GetIsPointIn(aAbsPt, near) == 0)
                    aNearItem = near;
                break;
            }
        return 0;
    }
    Integer last = 0;
    try {
        Integer k = -999;
        while (TRFItem *c = getNextDrawItem(k)) {
            if (c->Has(dipVisibilityGone))
                continue;
            last = c->GetIsPointIn(aAbsPt, aNearItem);
            // An item drawn off its line (centred on a taller row) reports a point of a later
            // line as before it: its line says the point lies after it, and later items are
            // looked at.
            if (last < 0 && ComparePointWithRect(c->ItemRect(false), aAbsPt) > 0)
                last = 1;
            // Only 1, the point lying after this child, leads on to the next one; a hit or a point
            // before the child ends the search.
            if (last != 1)
                break;
        }
    } catch (const Exception &) {
        return 0;
    }
    // Doubling tells a point inside the container but past its last child (2) from one past the
    // container itself (1). The parent's loop goes on at 1 and stops at 2. A hit stays 0.
    return last * 2;
}

TRFItem *TRFItems::GetItemAtBytePos(Integer aPos) const
{
    if (aPos < 0)
        return nullptr;
    for (const auto &c : FItems) {
        if (!c)
            break;
        // Both ends count, so at a border the earlier item wins: with items at 10 to 15 and 15 to
        // 20, position 15 finds the first.
        if (c->ByteStart() <= aPos && aPos <= c->ByteStart() + c->GetByteLen()) {
            // A container holding the mouse capture is returned as a whole, without looking among
            // its children.
            if (auto *sub = dynamic_cast<TRFItems *>(c.get()); sub && !sub->Has(dipMouseCapture))
                if (TRFItem *deep = sub->GetItemAtBytePos(aPos))
                    return deep;
            return c.get();
        }
    }
    return nullptr;
}

Integer TRFItems::SetBreakPos(Integer aBytePos)
{
    TRFItem *it = GetItemAtBytePos(aBytePos);
    if (!it || !it->Parent())
        return 0;
    TRFItems *parent = it->Parent();
    const Integer index = parent->IndexOf(it) + 1;
    // Only a position strictly inside the item cuts it. The result is an index in the found item's
    // own parent, which may be nested below this container.
    if (aBytePos <= it->ByteStart() || aBytePos >= it->ByteStart() + it->GetByteLen())
        return index;
    const Integer cut = aBytePos - it->ByteStart();
    if (auto *t = dynamic_cast<TRFIText *>(it)) {
        auto *rest = new TRFIText(parent);
        rest->Assign(*t);
        const QString text = t->Text();
        // Text "abcdef" starting at 20 and cut at 23 keeps "abc", and "def" goes to the new item.
        // The text is copied beforehand because SetText replaces it.
        t->SetText(text.left(cut));
        rest->SetText(text.mid(cut));
        // The tail goes on from the item before it and must not carry a line break of its own, or
        // the cut would change the layout.
        rest->Include(dipSameAsPrew);
        rest->Exclude(dipLineBreak);
        // The tail is given its number here, since the items are not renumbered by this method.
        rest->setByteStart(aBytePos);
        parent->InsertItem(index, rest);
    } else if (auto *tab = dynamic_cast<TRFITabulation *>(it)) {
        auto *rest = new TRFITabulation(parent);
        rest->Assign(*tab);
        // The tail's count is taken before the original is shortened: 5 tabs cut at 2 leave 2 here
        // and 3 in the new item.
        rest->FTabCount = tab->FTabCount - cut;
        tab->FTabCount = cut;
        rest->setByteStart(aBytePos);
        parent->InsertItem(index, rest);
    }
    return index;
}

// ---------------------------------------------------------------- container painting

void TRFItems::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    if (getIsHidden())
        return;
    const TRFGeometryPass pass;
    TRect r = ItemRect(false);
    // From here on rectangles are in view coordinates, with 0 as the top of the visible band.
    r = Rect(r.Left - aRec.ScrollX, r.Top - aRec.ScrollY, r.Right - aRec.ScrollX, r.Bottom - aRec.ScrollY);
    TRFParaStyle ps;
    FillParaStyle(ps);
    aRec.ParentItemRect = r;
    aRec.ItemRect = r;
    DrawBackgrnd(aCanvas, r, aRec, ps);
    DrawBorders(aCanvas, r, aRec, ps);
    if (const TRFIStaticImageInfo *si = getStaticImageInfo()) {
        TRect inner = r;
        DeflateRectBy(inner, GetClientOffsets(&ps));
        si->Draw(aCanvas, this, inner);
    }

    // Only one sticky child is kept, the last one met. It is drawn after the loop so that it lies
    // over its siblings.
    TRFItem *sticky = nullptr;
    TRect stickyRect;
    const Integer clientBottom = aRec.ClientHeight;
    Integer k = -999;
    // Children are in reading order, so their bottoms grow with the index: a long list
    // starts at the first child that reaches the visible band instead of walking every
    // child above it (only their sticky flags are looked at).
    if (Count() > 32) {
        Integer lo = 0;
        Integer hi = Count();
        // Narrows down to the first child whose bottom is not above the band. With children 20
        // high from the top of the content and a scroll of 500, child 24 ends exactly at the
        // band's top, so lo becomes 24.
        while (lo < hi) {
            const Integer mid = (lo + hi) / 2;
            if (FItems[static_cast<size_t>(mid)]->ItemRect(false).Bottom - aRec.ScrollY < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (Integer i = 0; i < lo; ++i) {
            TRFItem *c = FItems[static_cast<size_t>(i)].get();
            if (c->Has(dipSticky) && !c->getIsHidden()) {
                sticky = c;
                const TRect cr = c->ItemRect(false);
                stickyRect = Rect(cr.Left - aRec.ScrollX, cr.Top - aRec.ScrollY, cr.Right - aRec.ScrollX, cr.Bottom - aRec.ScrollY);
            }
        }
        // The walk goes on after the index in k, so lo - 1 makes child lo the next one.
        k = lo > 0 ? lo - 1 : -999;
    }
    try {
        while (TRFItem *c = getNextDrawItem(k)) {
            if (c->getIsHidden())
                continue;
            TRect cr = c->ItemRect(false);
            cr = Rect(cr.Left - aRec.ScrollX, cr.Top - aRec.ScrollY, cr.Right - aRec.ScrollX, cr.Bottom - aRec.ScrollY);
            if (cr.Top > clientBottom || cr.Top > r.Bottom)
                break;
            if (c->Has(dipSticky)) {
                sticky = c;
                stickyRect = cr;
                continue;
            }
            if (cr.Bottom < 0)
                continue;
            TDrawRec rec = aRec;
            rec.Kind = rfdkNormal;
            rec.ItemRect = cr;
            c->Draw(aCanvas, rec);
        }
    } catch (const Exception &) {
        // An exception ends the walk over the children but not the painting: the sticky child
        // below is still drawn.
        LogException(QStringLiteral("TRFItems.Draw"), std::current_exception());
    }
    if (sticky) {
        TDrawRec rec = aRec;
        if (stickyRect.Top < 0) {
            // Lowering the scroll offset pins the child to the top. At content position 100 with a
            // scroll of 130 its top is -30, the offset becomes 100 and the child is drawn at 0.
            rec.ScrollY += stickyRect.Top;
            rec.ItemRect = Rect(stickyRect.Left, 0, stickyRect.Right, stickyRect.Height());
            rec.Kind = rfdkSticky;
        } else {
            rec.Kind = rfdkNormal;
            rec.ItemRect = stickyRect;
        }
        sticky->Draw(aCanvas, rec);
    }
}

void TRFItems::DrawBackgrnd(TCanvas &aCanvas, const TRect &aCellRect, TDrawRec &aRec, const TRFParaStyle &aParaStyle)
{
    TRFOwner *view = OwnerControl();
    // The view's own drawing comes first, so a background picture lies on top of it.
    if (view)
        view->DoDrawItemBackground(this, aCanvas, aCellRect, aRec, aParaStyle);
    TRFStyles *styles = view ? view->Styles() : nullptr;
    // A negative index means no picture. Styles come only from a view, so past this point the view
    // is not null either.
    if (aParaStyle.Background < 0 || !styles)
        return;
    TRect area = aCellRect;
    DeflateRectBy(area, aParaStyle.Margin);
    DeflateRectBy(area, aParaStyle.BorderWidth);
    if (TNinePatchDrawer *np = styles->getNinePatchDrawerFrom(aParaStyle)) {
        // DrawBorders paints nothing for the nine-patch border style, so the back colour has to be
        // filled before the nine-patch goes over it.
        if (!IsNoneColor(aParaStyle.BackColor)) {
            aCanvas.Brush().SetStyle(bsSolid);
            aCanvas.Brush().SetColor(aParaStyle.BackColor);
            aCanvas.FillRect(aRec.ItemRect);
        }
        np->Draw(aCanvas, area);
    } else {
        DrawBackgroundImage(aCanvas, Rect(0, 0, view->ClientWidth(), view->ClientHeight()), area, styles->BgPicList(),
                            styles->GetBackground(aParaStyle.Background));
    }
    if (Has(dipSelected)) {
        aCanvas.Brush().SetStyle(bsSolid);
        aCanvas.Brush().SetColor(view->getHasFocus() ? styles->FocSelBgColor() : styles->UnfocSelBgColor());
        aCanvas.FrameRect(area);
    }
}

void TRFItems::DrawBorders(TCanvas &aCanvas, const TRect &aCellRect, TDrawRec &, const TRFParaStyle &aParaStyle)
{
    TRect area = aCellRect;
    DeflateRectBy(area, aParaStyle.Margin);
    switch (aParaStyle.BorderStyle) {
    case rfbs3DRaised:
    // Only the left border width is used, for all four sides; the rounded frame below does the
    // same.
    case rfbs3DLowered:
        Draw3DFrame(aCanvas, area, aParaStyle.BorderWidth.Left, aParaStyle.BorderColor, aParaStyle.BackColor,
                    aParaStyle.BorderStyle == rfbs3DRaised);
        break;
    case rfbs9Png:
        break;
    case rfbsFlat:
    case rfbsRoundRect:
        // The diameter decides, not the style: a flat border with a diameter is rounded, and a
        // round style with 0 gets plain flat borders.
        if (aParaStyle.roundCornersDiameter != 0) {
            DrawRoundedRect(aCanvas, area, aParaStyle.roundCornersDiameter, aParaStyle.BorderWidth.Left, aParaStyle.BorderColor,
                            aParaStyle.BackColor);
            break;
        }
        DrawFlatBorders(aCanvas, area, aParaStyle.BorderWidth, aParaStyle.BorderColor, aParaStyle.BackColor);
        break;
    }
    // The brush is left clear, so that TextOutWithBg does not put a leftover colour behind text
    // drawn later.
    aCanvas.Brush().SetStyle(bsClear);
}

// ---------------------------------------------------------------- search stream

QByteArray TRFStream::Encode(const QString &aStr) const
{
    if (!FUnicode)
        return WideToCP1251(aStr);
    // Two bytes are stored for each UTF-16 unit, in memory order, and GetText reads them back the
    // same way.
    return QByteArray(reinterpret_cast<const char *>(aStr.utf16()), aStr.size() * 2);
}

int64_t TRFStream::Position() const
{
    // Counts characters, not bytes, in both modes, so recorded positions mean the same whatever
    // the encoding.
    return FUnicode ? FData.size() / 2 : FData.size();
}

void TRFStream::Record(Integer aShift, Integer aLen, TRFItem *aItem)
{
    if (FRecording && aItem)
        FPosList.push_back(TRFPosItem{Position(), aShift, aLen, aItem});
}

void TRFStream::WriteStr(const QString &aStr, TRFItem *aItem)
{
    // The record has to come before the text is added, because it takes the current end of the
    // stream as the start of the piece.
    Record(0, static_cast<Integer>(aStr.size()), aItem);
    FData += Encode(aStr);
}

void TRFStream::WriteStrEx(const QString &aStr, Integer aPos, Integer aLen, TRFItem *aItem)
{
    // aPos counts from 1: position 4 and length 3 of "abcdefgh" write "def" and record a shift of
    // 3 into the item.
    Record(aPos - 1, aLen, aItem);
    FData += Encode(aStr.mid(std::max(0, aPos - 1), std::max(0, aLen)));
}

Integer TRFStream::getCorrectBytePos(int64_t aPosInStream) const
{
    // Looks from the end for the last piece starting at or before the position. If a piece starts
    // at 5 with shift 3 and its item at 40, position 7 gives 45. The item is read only now, so it
    // must still exist and be numbered. Text written without an item counts on from the recorded
    // piece before it.
    for (auto it = FPosList.rbegin(); it != FPosList.rend(); ++it)
        if (it->Start <= aPosInStream)
            return it->item->ByteStart() + it->Shift + static_cast<Integer>(aPosInStream - it->Start);
    return static_cast<Integer>(aPosInStream);
}

QString TRFStream::GetText(int64_t aSize) const
{
    // aSize is in bytes, unlike Position(): in Unicode mode 10 gives 5 characters. A negative size
    // takes the whole stream.
    const QByteArray b = aSize < 0 ? FData : FData.left(aSize);
    if (!FUnicode)
        return CP1251ToWide(b);
    return QString(reinterpret_cast<const QChar *>(b.constData()), b.size() / 2);
}
