/*
 * Implements a div, a container that adds its own sizes, margins, colours and layout to its
 * paragraph record, can stretch its lines to a greater height and may show an image left of its
 * content. The image is not an item of the content: it widens the left text margin and raises the
 * minimum height, and its rectangle is later worked out backwards from the inner rectangle. Both
 * directions use the same size and gap, scaled to the density of the item, so they have to be
 * changed together. Changes that can move the content mark the layout dirty or call Changed, while
 * a swap within one image list only repaints.
 */
#include "SDK/RichView/RFDiv.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFStyles.h"

#include <algorithm>

namespace {

// Without an item, or with an item that has no scaler, the value comes back unscaled.
Integer ScaleDivLength(const TRFItem *aItem, Integer aValue)
{
    const TScaled *sc = aItem ? aItem->Scaler() : nullptr;
    return sc ? sc->px(aValue) : aValue;
}

} // namespace

// ---------------------------------------------------------------- side image

TRFIStaticImageInfo::TRFIStaticImageInfo(TCustomImageList *aImgList, Integer aImgIndex, int8_t aIndent, TRFISIProps aExProps)
    : FIndent(aIndent), FRFISIProps(aExProps), FImageIndex(aImgIndex), FImageList(aImgList)
{
}

TRFIStaticImageInfo::TRFIStaticImageInfo(TRFPictureList *aImgList, Integer aImgIndex, int8_t aIndent, TRFISIProps aExProps)
    : FIndent(aIndent), FRFISIProps(aExProps), FImageIndex(aImgIndex), FPictureList(aImgList)
{
}

bool TRFIStaticImageInfo::getHasImage() const
{
    return (FImageList || FPictureList) && FImageIndex >= 0;
}

TSize TRFIStaticImageInfo::getImageSize(const TRFItem *aForItemOrNil) const
{
    if (!getHasImage())
        return TSize();
    const TScaled *sc = aForItemOrNil ? aForItemOrNil->Scaler() : nullptr;
    // Tested before the plain list, because a stretchable list works out its scaled size itself.
    // The cast yields null when no image list is set, so no separate check is needed.
    if (auto *stretch = dynamic_cast<TImageListExStretch *>(FImageList))
        return stretch->getScaledSize(sc);
    if (FImageList)
        return TSize(ScaleDivLength(aForItemOrNil, FImageList->Width()), ScaleDivLength(aForItemOrNil, FImageList->Height()));
    // The index comes from the virtual getImageIndexFor, so a derived class can choose a picture
    // for each item. A missing picture takes no room.
    TRFPictureObj *e = FPictureList->PictureObj(getImageIndexFor(aForItemOrNil));
    if (!e)
        return TSize();
    // The real size is read from the picture below, so one not yet initialised is loaded first;
    // merely measuring can therefore cause a load.
    if (!e->getIsInited())
        FPictureList->EnsureLoaded(e);
    // A limit of 0 or less means the real size. The limit applies before scaling: a picture fitted
    // to 32 takes 48 at a scale of 150%.
    const Integer max = FPictureList->MaxSizePx();
    const TSize fit = max > 0 ? e->getFitSize(max) : TSize(e->RealWidth(), e->RealHeight());
    return TSize(ScaleDivLength(aForItemOrNil, fit.cx), ScaleDivLength(aForItemOrNil, fit.cy));
}

TRect TRFIStaticImageInfo::getImageOffsets(const TRFItem *aForItemOrNil) const
{
    return TRect(0, 0, ScaleDivLength(aForItemOrNil, FIndent), 0);
}

// Adds to the margin, so it may run only once for a record. Unscaled, with a left margin of 2, a
// gap of 4 and an image 16 wide, the margin becomes 22.
void TRFIStaticImageInfo::AddSize(const TRFItem *aForItem, TRFParaStyle &aStyle) const
{
    const TSize size = getImageSize(aForItem);
    // Without an image the gap is left out too.
    if (size.cx <= 0)
        return;
    const TRect off = getImageOffsets(aForItem);
    aStyle.TextMargin.Left += off.Left + off.Right + size.cx;
    RaiseMinHeight(aForItem, aStyle);
}

void TRFIStaticImageInfo::RaiseMinHeight(const TRFItem *aForItem, TRFParaStyle &aStyle) const
{
    const TSize size = getImageSize(aForItem);
    if (size.cx <= 0 || size.cy <= 0)
        return;
    // The content must hold the image, so that it is never squeezed into a lower one.
    const TRect off = getImageOffsets(aForItem);
    // The minimum covers the whole box, so margins, borders and padding count as well. With
    // vertical margins of 2 and 2, padding of 1 and 1, no border and an image 16 high, it is 22.
    // Taking the larger value means that a repeated call changes nothing.
    const Integer vertical = aStyle.Margin.Top + aStyle.BorderWidth.Top + aStyle.TextMargin.Top + aStyle.Margin.Bottom +
                             aStyle.BorderWidth.Bottom + aStyle.TextMargin.Bottom;
    aStyle.MinHeight = std::max(aStyle.MinHeight, vertical + off.Top + off.Bottom + size.cy);
}

TRect TRFIStaticImageInfo::getImageRect(const TRFItem *aForItem, const TRect &aInnerRect) const
{
    const TSize size = getImageSize(aForItem);
    if (size.cx <= 0 || size.cy <= 0)
        return TRect(aInnerRect.Left, aInnerRect.Top, aInnerRect.Left, aInnerRect.Top);
    const TRect off = getImageOffsets(aForItem);
    TRect r;
    // Steps back from the content into the room made by AddSize: with the content starting at 22,
    // a gap of 4 and a width of 16, the image spans 2 to 18.
    r.Left = aInnerRect.Left - off.Right - size.cx;
    r.Right = r.Left + size.cx;
    if (size.cy < aInnerRect.Height()) {
        // Centring wins when both flags are set. An image 16 high in a content of 30 starts 7
        // below its top.
        if (FRFISIProps & rfisipVCenter)
            r.Top = aInnerRect.Top + (aInnerRect.Height() - size.cy) / 2;
        else if (FRFISIProps & rfisipVBottom)
            r.Top = aInnerRect.Bottom - off.Bottom - size.cy;
        else
            r.Top = aInnerRect.Top + off.Top;
        r.Bottom = r.Top + size.cy;
    } else {
        // An image as high as the content or higher gets exactly the height of the content, while
        // its width stays unchanged.
        r.Top = aInnerRect.Top;
        r.Bottom = aInnerRect.Bottom;
    }
    return r;
}

void TRFIStaticImageInfo::Draw(TCanvas &aCanvas, const TRFItem *aForItem, const TRect &aInnerRect) const
{
    const Integer index = getImageIndexFor(aForItem);
    if (index < 0)
        return;
    const TRect r = getImageRect(aForItem, aInnerRect);
    // Also covers the case without a list, for which the size and so the rectangle are empty.
    if (r.IsEmpty())
        return;
    if (FImageList)
        DrawImageIn(aCanvas, FImageList, index, r, dsNormal, 255);
    else if (FPictureList)
        DrawImageIn(aCanvas, FPictureList, index, r, dsNormal, 255);
}

// ---------------------------------------------------------------- div

TRFIDiv::TRFIDiv(TRFItems *aParent) : TRFItems(aParent)
{
    if (aParent) {
        FParaID = 0;
        return;
    }
    // A view's root keeps no paragraph style and is as high as its content: short content
    // stands against the bottom of a view that scrolls to the bottom, and auto-height views
    // measure the root. A view whose root must fill it sets the root's height layout.
    FLayoutHeight = rflWrapContent;
}

TRFIDiv::~TRFIDiv() = default;

// The inherited values come first and the div's own settings go on top. Alignments, limits and the
// background colour replace the inherited value only when set, whereas content margins are added
// to the style's text margins.
bool TRFIDiv::FillParaStyle(TRFParaStyle &aStyle) const
{
    TRFItems::FillParaStyle(aStyle);
    if (FAlign != rfaNone)
        aStyle.Align = FAlign;
    if (FVAlign != rfvaNone)
        aStyle.VAlign = FVAlign;
    if (FMinHeight > 0)
        aStyle.MinHeight = ScaleDivLength(this, FMinHeight);
    if (FMinWidth > 0)
        aStyle.MinWidth = ScaleDivLength(this, FMinWidth);
    if (FMaxWidth > 0)
        aStyle.MaxWidth = ScaleDivLength(this, FMaxWidth);
    if (FContentMargin.Left > 0)
        aStyle.TextMargin.Left += ScaleDivLength(this, FContentMargin.Left);
    if (FContentMargin.Top > 0)
        aStyle.TextMargin.Top += ScaleDivLength(this, FContentMargin.Top);
    if (FContentMargin.Right > 0)
        aStyle.TextMargin.Right += ScaleDivLength(this, FContentMargin.Right);
    if (FContentMargin.Bottom > 0)
        aStyle.TextMargin.Bottom += ScaleDivLength(this, FContentMargin.Bottom);
    // One field holds three cases. Below -1 it is a length to be scaled, so -10 gives 15 at 150%;
    // from 0 up it is taken as it is; -1 leaves the value of the paragraph style.
    if (FRightSpace < -1)
        aStyle.rightSpace = ScaleDivLength(this, -FRightSpace);
    else if (FRightSpace >= 0)
        aStyle.rightSpace = FRightSpace;
    // Both layouts are taken from the div without a condition, so those of the paragraph style
    // have no effect here.
    aStyle.LayoutWidth = FLayoutWidth;
    aStyle.LayoutHeight = FLayoutHeight;
    if (!IsNoneColor(FBgColor))
        aStyle.BackColor = FBgColor;
    // The div's own minimum may have replaced the one that made room for the image.
    if (FStaticImageInfo)
        FStaticImageInfo->RaiseMinHeight(this, aStyle);
    return true;
}

bool TRFIDiv::FillsVertically() const
{
    return Has(dipFillParent) || Has(dipFillParentProportional) || FLayoutHeight == rflFillParent ||
           FLayoutHeight == rflFillParentProportional;
}

// Stretches the lines of a filling div up to aHeight. The first child that takes all the extra
// height gets it; otherwise the lines with proportional children share it. A filling div is never
// made lower here.
void TRFIDiv::SetHeightAligned(Integer aHeight)
{
    if (!FillsVertically()) {
        TRFItems::SetHeightAligned(aHeight);
        return;
    }
    if (aHeight <= FHeight)
        return;
    if (FLines.Count() == 0) {
        // Nothing to stretch: an empty div still takes its minimum height.
        TRFItems::SetHeightAligned(aHeight);
        return;
    }
    const Integer extra = aHeight - FHeight;
    const Integer lineCount = FLines.Count();
    // Marks lines and not children, so a line with two proportional children still receives one
    // share.
    std::vector<bool> marked(static_cast<size_t>(lineCount), false);
    Integer markedCount = 0;
    for (const auto &c : FItems) {
        if (!c || c->getVisibility() < 0)
            continue;
        auto *div = dynamic_cast<TRFIDiv *>(c.get());
        const bool whole = c->Has(dipFillVParent) || (div && div->FLayoutHeight == rflFillParent);
        const bool share = c->Has(dipFillVParentProportional) || (div && div->FLayoutHeight == rflFillParentProportional);
        const Integer lineId = c->LineID();
        // A child without a valid line has nothing that could grow.
        if (lineId < 0 || lineId >= lineCount)
            continue;
        // Ends the search at once, so this child also wins over proportional ones already marked
        // in earlier lines.
        if (whole) {
            // The first child that takes all: its line grows, the lines below move down.
            TRFLineObj *line = FLines.GetLineObjByIndex(lineId);
            line->Height += extra;
            for (Integer i = lineId + 1; i < lineCount; ++i)
                FLines.GetLineObjByIndex(i)->Top += extra;
            if (div)
                div->SetHeightAligned(line->Height);
            FHeight = aHeight;
            return;
        }
        if (share && !marked[static_cast<size_t>(lineId)]) {
            marked[static_cast<size_t>(lineId)] = true;
            ++markedCount;
        }
    }
    if (markedCount == 0) {
        TRFItems::SetHeightAligned(aHeight);
        return;
    }
    // The remainder goes to the first marked lines, one unit each, so the shares add up to extra
    // exactly: 10 over three lines gives 4, 3 and 3.
    const Integer part = extra / markedCount;
    Integer rest = extra % markedCount;
    Integer added = 0;
    for (Integer i = 0; i < lineCount; ++i) {
        TRFLineObj *line = FLines.GetLineObjByIndex(i);
        // Each line moves down by what the lines above it have gained. Three lines of 20 growing
        // by 4, 3 and 3 end up with tops at 0, 24 and 47.
        line->Top += added;
        if (marked[static_cast<size_t>(i)]) {
            Integer grow = part;
            if (rest > 0) {
                ++grow;
                --rest;
            }
            line->Height += grow;
            added += grow;
        }
    }
    FHeight = aHeight;
    // A second pass, because a child can be fitted only once its line has its final height.
    for (const auto &c : FItems) {
        auto *div = dynamic_cast<TRFIDiv *>(c.get());
        if (!div || !div->FillsVertically())
            continue;
        // Caught for each child separately, so a failure in one is logged and its siblings are
        // still stretched.
        try {
            if (const TRFLineObj *line = div->ParentLine())
                if (div->Height() < line->Height)
                    div->SetHeightAligned(line->Height);
        } catch (const Exception &) {
            LogException(QStringLiteral("TRFIDiv.SetHeightAligned"), std::current_exception());
        }
    }
}

// The plain paragraph style replaces the 0 set by the constructor. The parent's item list holds
// the new div; the returned pointer is for further setup and must not be deleted by the caller.
TRFIDiv *TRFIDiv::addDivWrapContent()
{
    auto *d = new TRFIDiv(this);
    d->FParaID = RFParaPlain;
    d->setBreakLineInfo(false, false);
    d->setLayoutWH(rflWrapContent, rflWrapContent);
    AddItem(d, true);
    return d;
}

void TRFIDiv::setLayoutWH(TRFLayout aLayoutWidth, TRFLayout aLayoutHeight)
{
    SetLayoutField(FLayoutWidth, aLayoutWidth);
    SetLayoutField(FLayoutHeight, aLayoutHeight);
}

// The previous info is destroyed, so pointers to it become invalid. The holder is set so that
// later changes to the info reach this div's layout; null removes the image.
void TRFIDiv::SetStaticImageInfo(std::unique_ptr<TRFIStaticImageInfo> aValue)
{
    FStaticImageInfo = std::move(aValue);
    if (FStaticImageInfo)
        FStaticImageInfo->SetHolder(this);
    Changed();
}

// Exactly one of the two lists is given by the setImage overloads, though it may be null. The
// result tells whether anything changed.
bool TRFIDiv::SetImageOf(TCustomImageList *aImageList, TRFPictureList *aPicList, Integer aImageIndex)
{
    TRFIStaticImageInfo *si = FStaticImageInfo.get();
    const bool hasList = aImageList || aPicList;
    if (!si && (aImageIndex < 0 || !hasList))
        return false;
    if (si && si->ImageList() == aImageList && si->PictureList() == aPicList && si->ImageIndex() == aImageIndex)
        return false;
    // Both indexes must be 0 or more: going to or from -1 shows or hides the image, which changes
    // the room it takes and needs a new layout.
    if (si && aImageList && si->ImageList() == aImageList && si->ImageIndex() >= 0 && aImageIndex >= 0) {
        // Another image of the same size: drawn again, nothing moves.
        si->SetImageIndex(aImageIndex);
        RePaint();
        return true;
    }
    if (!si) {
        // A new info starts with a gap of 4 and a vertically centred image. The first check
        // guarantees a valid index and at least one list here.
        FStaticImageInfo = aImageList ? std::make_unique<TRFIStaticImageInfo>(aImageList, aImageIndex, 4, rfisipVCenter)
                                      : std::make_unique<TRFIStaticImageInfo>(aPicList, aImageIndex, 4, rfisipVCenter);
        FStaticImageInfo->SetHolder(this);
    } else {
        // Each setter clears the other kind of list. With both arguments null, the else branch
        // leaves no list at all, but the info and its gap stay for the next image.
        if (aImageList)
            si->SetImageList(aImageList);
        else
            si->SetPictureList(aPicList);
        si->SetImageIndex(aImageIndex);
    }
    Changed();
    return true;
}

bool TRFIDiv::setImage(TCustomImageList *aImageList, Integer aImageIndex)
{
    return SetImageOf(aImageList, nullptr, aImageIndex);
}

bool TRFIDiv::setImage(TRFPictureList *aImageList, Integer aImageIndex)
{
    return SetImageOf(nullptr, aImageList, aImageIndex);
}

bool TRFIDiv::setImageSVG(TCustomImageList *aImageList, const QString &aSVGResName, Integer aIndent)
{
    const bool changed = setImage(aImageList, GetVGPImageIndex(aSVGResName));
    // -1 means that the gap is left alone. Other values are limited to the 8-bit field, so 200
    // becomes 127. Without an info the indent is dropped, and the result reports the image only,
    // not a changed gap.
    if (aIndent != -1 && FStaticImageInfo)
        FStaticImageInfo->SetIndent(static_cast<int8_t>(std::clamp(aIndent, -128, 127)));
    return changed;
}
