/*
 * Measures and paints one picture that sits inline with text, taken from an image list or from a
 * picture list. The setters swap the source and call Changed. Format switches a stretching list to
 * its density copy before the base class does its part, and the size getters and Draw then work
 * from the list that is set. Draw fills the back, registers a blinking picture with the view and
 * passes on to DrawImgIn, which picks the drawing call for the kind of list.
 */
#include "SDK/RichView/RFPicture.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFFormat.h"

#include <algorithm>

TRFIPicture::TRFIPicture(TRFItems *aParent) : TRFItem(aParent) {}

TRFIPicture::TRFIPicture(TRFItems *aParent, Integer aImgIndex, TCustomImageList *aImageList)
    : TRFItem(aParent), FImageIndex(aImgIndex)
{
    SetListOfImages(aImageList);
}

// Both pointers change together, so FStretchList is null or the same object as FImageList; the
// cast gives null for a plain or null list. It is const because PictureSize, a const measure,
// drops a list that throws.
void TRFIPicture::SetListOfImages(TCustomImageList *aList) const
{
    FImageList = aList;
    FStretchList = dynamic_cast<TImageListExStretch *>(aList);
}

TRFIPicture::TRFIPicture(TRFItems *aParent, Integer aImgIndex, TRFPictureList *aPictureList)
    : TRFItem(aParent), FImageIndex(aImgIndex), FPictureList(aPictureList)
{
}

void TRFIPicture::SetImageIndex(Integer aValue)
{
    if (aValue == FImageIndex)
        return;
    FImageIndex = aValue;
    Changed();
}

void TRFIPicture::SetImageList(TCustomImageList *aValue)
{
    // An equal pointer is not enough to stop here: with a picture list set, FImageList is already
    // null, and a call with null must still go on to clear FPictureList.
    if (aValue == FImageList && !FPictureList)
        return;
    SetListOfImages(aValue);
    FPictureList = nullptr;
    Changed();
}

void TRFIPicture::SetPictureList(TRFPictureList *aValue)
{
    if (aValue == FPictureList && !FImageList)
        return;
    FPictureList = aValue;
    SetListOfImages(nullptr);
    Changed();
}

TRFVAlign TRFIPicture::getLayoutVAlign() const
{
    return FYAlign != rfvaNone ? FYAlign : TRFItem::getLayoutVAlign();
}

TRFAlign TRFIPicture::getLayoutAlign() const
{
    return FXAlign != rfaNone ? FXAlign : TRFItem::getLayoutAlign();
}

QString TRFIPicture::getImageUrl() const
{
    return FPictureList ? FPictureList->getName(FImageIndex) : QString();
}

TSize TRFIPicture::ShownSizeOf(const TCustomImageList &aList) const
{
    return ShownSizeOf(aList, dynamic_cast<const TImageListExStretch *>(&aList) != nullptr);
}

// Takes the answer about stretching from the caller, so PictureSize can use the remembered
// FStretchList and skip the dynamic_cast. Without a scaler the plain cell size is used unchanged.
TSize TRFIPicture::ShownSizeOf(const TCustomImageList &aList, bool aStretches) const
{
    if (aStretches)
        return TSize(aList.Width(), aList.Height());
    const TScaled *s = Scaler();
    return TSize(s ? s->px(aList.Width()) : aList.Width(), s ? s->px(aList.Height()) : aList.Height());
}

bool TRFIPicture::DrawImageOf(TCanvas &aCanvas, TCustomImageList *aList, Integer aIndex, const TPoint &aAt) const
{
    if (!aList || aIndex < 0 || aIndex >= aList->Count())
        return false;
    const TSize size = ShownSizeOf(*aList);
    // A stretching list fills the rectangle itself. A plain list is drawn cell for cell when no
    // scaling applies, and is stretched only when the sizes differ.
    if (auto *stretch = dynamic_cast<TImageListExStretch *>(aList))
        stretch->_DrawIn(aCanvas, Bounds(aAt.X, aAt.Y, size.cx, size.cy), aIndex, true, 255);
    else if (size.cx == aList->Width() && size.cy == aList->Height())
        aList->Draw(aCanvas, aAt.X, aAt.Y, aIndex);
    else
        DrawImageListItemStretched(&aCanvas, Bounds(aAt.X, aAt.Y, size.cx, size.cy), aIndex, aList, true, dsNormal, 255);
    return true;
}

// An image list answers first. A picture-list entry is loaded if it has not been inited, then
// gives its source size fitted to the list's limit, or the square box when it is broken and holds
// no picture. What falls through takes 1 x 1.
TSize TRFIPicture::PictureSize() const
{
    try {
        if (FImageList)
            return ShownSizeOf(*FImageList, FStretchList != nullptr);
        if (FPictureList) {
            if (TRFPictureObj *e = FPictureList->PictureObj(FImageIndex)) {
                if (!e->getIsInited())
                    FPictureList->EnsureLoaded(e);
                const Integer max = FPictureList->MaxSizePx();
                const TSize fit = max > 0 ? e->getFitSize(max) : TSize(e->RealWidth(), e->RealHeight());
                // Fitting truncates, so a very thin picture can lose a side: 2000 x 1 fitted to
                // 400 gives 400 x 0. Such a result is not used, and the item ends at 1 x 1 unless
                // it is broken.
                if (fit.cx > 0 && fit.cy > 0)
                    return fit;
                if (e->Status() == rfppBroken && !e->Picture()) {
                    const TScaled *sc = Scaler();
                    Integer side = sc ? sc->px(kRFPictureLooks.BrokenSide) : kRFPictureLooks.BrokenSide;
                    if (max > 0)
                        side = std::min(side, max);
                    return TSize(side, side);
                }
            }
        }
    } catch (const Exception &) {
        // A list that cannot be read shows nothing from now on.
        SetListOfImages(nullptr);
        FPictureList = nullptr;
    }
    return TSize(1, 1);
}

void TRFIPicture::Format(TRFFormatObj &aFObj)
{
    // The swap comes before the base call, so sizes asked for during layout are those of the
    // density copy. When getBy returns null the present list stays.
    if (TImageListExStretch *stretch = FStretchList)
        if (const TScaled *sc = Scaler())
            if (TImageListExStretch *scaled = stretch->getBy(sc))
                SetListOfImages(scaled);
    TRFItem::Format(aFObj);
    const TScaled *sc = Scaler();
    aFObj.FX += sc ? sc->px(FIndentRight) : FIndentRight;
}

// Walks outward from the direct parent and takes the first back colour that is not none, then the
// view's colour, then clWindow, so the caller gets a colour to fill with in each case.
TColor TRFIPicture::NearestBackColor() const
{
    for (const TRFItems *c = Parent(); c; c = c->Parent()) {
        TRFParaStyle ps;
        c->FillParaStyle(ps);
        if (!IsNoneColor(ps.BackColor))
            return ps.BackColor;
    }
    if (TRFOwner *view = OwnerControl())
        if (!IsNoneColor(view->ViewColor()))
            return view->ViewColor();
    return clWindow;
}

bool TRFIPicture::IsBrokenEntry() const
{
    if (!FPictureList)
        return false;
    TRFPictureObj *e = FPictureList->PictureObj(FImageIndex);
    // The order matters: getIsImageBroken first tries to load the entry, and that may change the
    // status read after it. The status test keeps out entries that merely have no picture yet.
    return e && FPictureList->getIsImageBroken(FImageIndex) && e->Status() == rfppBroken;
}

void TRFIPicture::DrawBrokenBox(TCanvas &aCanvas, const TRect &aRect) const
{
    const Integer side = std::min(aRect.Width(), aRect.Height());
    if (side < 8)
        return;
    const TRFPictureLooks &looks = kRFPictureLooks;
    // The pen grows with the box: side 48 gives 1, side 96 gives 3. The floor of 1 covers sides
    // under 32.
    const Integer pen = std::max<Integer>(1, side / 32);
    aCanvas.Pen().SetStyle(psSolid);
    aCanvas.Pen().SetWidth(pen);
    aCanvas.Pen().SetColor(looks.BrokenFrame);
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(looks.BrokenBack);
    aCanvas.Rectangle(aRect);
    // The sign: a small picture (frame, hills, sun) torn down its right side.
    const Integer g = side * 5 / 8;
    // The sign is centred and 3/4 as high as it is wide. For a 48 x 48 box at 0, 0: g is 30, l 9,
    // t 13, r 39, b 35 and tearX 31.
    const Integer l = aRect.Left + (aRect.Width() - g) / 2;
    const Integer t = aRect.Top + (aRect.Height() - g * 3 / 4) / 2;
    const Integer r = l + g;
    const Integer b = t + g * 3 / 4;
    const Integer tearX = l + g * 3 / 4;
    aCanvas.Pen().SetColor(looks.BrokenGlyph);
    aCanvas.Brush().SetStyle(bsClear);
    aCanvas.Polyline({TPoint(tearX, t), TPoint(l, t), TPoint(l, b), TPoint(tearX - g / 8, b)});
    aCanvas.Polyline({TPoint(l, b - g / 6), TPoint(l + g / 4, t + g / 3), TPoint(l + g / 2, b - g / 5),
                      TPoint(tearX - g / 10, t + g / 3)});
    const Integer sun = std::max<Integer>(2, g / 8);
    aCanvas.Ellipse(Rect(l + g / 2 - sun, t + g / 8, l + g / 2 + sun, t + g / 8 + 2 * sun));
    // The torn-off corner, moved aside.
    aCanvas.Polyline({TPoint(tearX + g / 8, t), TPoint(r, t), TPoint(r, b), TPoint(tearX + g / 16, b)});
    aCanvas.Pen().SetColor(looks.BrokenTear);
    aCanvas.Polyline({TPoint(tearX, t), TPoint(tearX - g / 10, t + g / 4), TPoint(tearX + g / 12, t + g / 2),
                      TPoint(tearX - g / 8, b)});
    aCanvas.Pen().SetWidth(1);
}

void TRFIPicture::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    if (getVisibility() != 1)
        return;
    TRect r = ItemRect(true);
    OffsetRect(r, -aRec.ScrollX, -aRec.ScrollY);
    aCanvas.Brush().SetStyle(bsSolid);
    const bool selected = aRec.SelLength > 0 && GetCrossRange(aRec.SelStart, aRec.SelLength, nullptr) == 1;
    // Leaves before any fill, so an item without a list or an index paints no back either.
    if ((!FImageList && !FPictureList) || FImageIndex < 0)
        return;
    try {
        TDrawingStyle style = dsNormal;
        if (selected) {
            if (aRec.Styles)
                ApplyTextStyle(aCanvas, -1, true, false);
            else
                Log(QStringLiteral("TRFIPicture.Draw no styles !!! img_index=") + QString::number(FImageIndex));
            aCanvas.FillRect(r);
            style = dsSelected;
        } else if (aRec.EraseBackground) {
            // The old image has to be covered before a redraw, and the item has no back of its
            // own, so the colour comes from its surroundings.
            aCanvas.Brush().SetColor(NearestBackColor());
            aCanvas.FillRect(r);
            style = dsSelected;
        }
        if (getIsBlinking()) {
            // The view redraws a blinking picture in the shown half of each blink period.
            if (aRec.Kind == rfdkNormal)
                if (TRFOwner *view = OwnerControl()) {
                    const TRFBlinkImages source =
                        FPictureList ? TRFBlinkImages(FPictureList) : TRFBlinkImages(FImageList);
                    view->AddForBlink(this, TPoint(r.Left, r.Top), FImageIndex, -1, source);
                }
            // The item was registered above, so it goes on blinking although this pass stops with
            // only the back painted.
            if (!aRec.showBlinkState)
                return;
        }
        DrawImgIn(aCanvas, aRec, r, style);
    } catch (const Exception &) {
        // The exception ends here, so one failing picture does not stop the painting of the other
        // items.
        LogException(QStringLiteral("TRFIPicture.Draw"), std::current_exception());
    }
}

void TRFIPicture::DrawImgIn(TCanvas &aCanvas, const TDrawRec &aRec, const TRect &aImgRect, TDrawingStyle aDrawStyle)
{
    if (TImageListExStretch *stretch = FStretchList) {
        stretch->_DrawIn(aCanvas, aImgRect, FImageIndex, true, 255);
        return;
    }
    if (FImageList) {
        // Only the upper bound is tested, because Draw has already returned for a negative index.
        if (FImageIndex >= FImageList->Count())
            return;
        if (aImgRect.Width() == FImageList->Width() && aImgRect.Height() == FImageList->Height())
            FImageList->Draw(aCanvas, aImgRect.Left, aImgRect.Top, FImageIndex, aDrawStyle, itImage, true);
        else
            DrawImageListItemStretched(&aCanvas, aImgRect, FImageIndex, FImageList, true, aDrawStyle, 255);
        return;
    }
    if (!FPictureList)
        return;
    // The list draws nothing for a picture it could not load; the item shows its box.
    if (IsBrokenEntry()) {
        DrawBrokenBox(aCanvas, aImgRect);
        return;
    }
    FPictureList->DrawIn(aCanvas, aImgRect.Left, aImgRect.Top, aImgRect.Width(), aImgRect.Height(), FImageIndex, aDrawStyle);
    // The animation step's own redraws erase first; a normal paint registers the item.
    if (!aRec.EraseBackground)
        if (TRFPictureObj *e = FPictureList->PictureObj(FImageIndex))
            if (e->Animator())
                if (TRFOwner *view = OwnerControl())
                    view->AddAnimatedItem(this);
}
