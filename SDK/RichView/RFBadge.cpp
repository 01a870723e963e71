/*
 * Draws a counter badge for a rich item and a leaf item that shows one picture. Setting the counts
 * updates the item's blink mark and its layout; a normal paint of a marked item then draws the
 * badge and registers it with the view. Each later blink step comes back through DrawDirectly,
 * which puts the registered counts in place and runs the same drawing code, so both paths share
 * texts, colours and geometry. The picture leaf takes its size from the graphic it owns and falls
 * back to a small minimum box without one.
 */
#include "SDK/RichView/RFBadge.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/GPDrawHelper.h"
#include "SDK/Controls/GPImageHelpers.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/Scaled.h"

#include <algorithm>
#include <cmath>

namespace {

// Without an item or a scaler this gives 96, at which ScaleFrom96 leaves sizes unchanged.
Integer BadgeItemDPI(const TRFItem *aItem)
{
    const TScaled *sc = aItem ? aItem->Scaler() : nullptr;
    return sc ? sc->getCurrentDPI() : 96;
}

// The clamp has to come before the cast: 40000 becomes 32767, while a bare cast would wrap it to a
// negative count and the badge would vanish.
int16_t BadgeCount16(Integer aValue)
{
    return static_cast<int16_t>(ClampToSmallInt(aValue));
}

} // namespace

// ---------------------------------------------------------------- badge

TRFBadgeInfo::TRFBadgeInfo(Integer aXOffs, Integer aYOffs)
{
    setOffset(aXOffs, aYOffs);
}

// Offsets are kept in 96 DPI units and scaled only in DrawBadge. Each is held to one signed byte,
// so 200 is stored as 127.
void TRFBadgeInfo::setOffset(Integer aXOffs, Integer aYOffs)
{
    FBadgeXOffset = static_cast<int8_t>(std::clamp(aXOffs, -128, 127));
    FBadgeYOffset = static_cast<int8_t>(std::clamp(aYOffs, -128, 127));
}

void TRFBadgeInfo::setBadgeInfo(Integer aBadgeValue, Integer aBadgeValueImportant, TRFItem *aItem)
{
    const int16_t value = BadgeCount16(aBadgeValue);
    const int16_t important = BadgeCount16(aBadgeValueImportant);
    // The comparison uses the clamped values, so going from 40000 to 50000 counts as no change.
    if (value == FBadgeValue && important == FBadgeValueImportant)
        return;
    FBadgeValue = value;
    FBadgeValueImportant = important;
    // Without an item the counts are only stored; its blink mark then has to be set through
    // updateBadgeBlinking.
    if (!aItem)
        return;
    updateBadgeBlinking(aItem);
    // An item still marked changed was told already; its layout is marked in any case
    // (a kept container must not hold the old badge's room).
    if (aItem->Has(dipChanged))
        aItem->MarkLayoutDirty();
    else
        aItem->Changed();
}

void TRFBadgeInfo::setBadgeOptions(TRFItem *aItem, TRFBadgeOptions aNewBadgeOptions)
{
    if (aNewBadgeOptions == FBadgeOptions)
        return;
    FBadgeOptions = aNewBadgeOptions;
    if (aItem)
        updateBadgeBlinking(aItem);
}

void TRFBadgeInfo::updateBadgeBlinking(TRFItem *aItem) const
{
    if (aItem)
        aItem->SetPropertys([&] {
            // Works on a copy of the whole property set, so the item's other flags are written
            // back as they were.
            TDrawItemProps p = aItem->Propertys();
            p.Set(dipBlinkBadge, FBadgeValueImportant > 0 && (FBadgeOptions & rfbAutoBlinkImportant));
            return p;
        }());
}

bool TRFBadgeInfo::getImportantShown(bool aBlinkOn) const
{
    return FBadgeValueImportant >= 1 && (!(FBadgeOptions & rfbAutoBlinkImportant) || aBlinkOn);
}

// With counts 5 normal and 2 important and auto blinking on, this gives 2 in the on phase and 5 in
// the off phase; without auto blinking it stays at 2.
Integer TRFBadgeInfo::getShownCount(bool aBlinkOn) const
{
    return getImportantShown(aBlinkOn) ? FBadgeValueImportant : FBadgeValue;
}

TRFBadgeTexts TRFBadgeInfo::getBadgeTexts(bool aImportantShown) const
{
    TRFBadgeTexts t;
    // All texts stay empty here, which is how a plain dot is asked for.
    if (FBadgeOptions & rfbOnlyDot)
        return t;
    const Integer shown = aImportantShown ? FBadgeValueImportant : FBadgeValue;
    FormatBadgeCount(shown, t.Main, t.Plus);
    // The other count sets the width, so that the badge keeps its size in both phases.
    Integer other = 0;
    // With 5 normal and 12 important, the on phase has Main from 12 and Second from 5, and the off
    // phase the reverse. Equal or zero counts need no second text.
    if (FBadgeValue != shown && FBadgeValue != 0)
        other = FBadgeValue;
    else if (FBadgeValueImportant != shown && FBadgeValueImportant != 0)
        other = FBadgeValueImportant;
    if (other != 0)
        FormatBadgeCount(other, t.Second, t.SecondPlus);
    return t;
}

TRFBadgeColors TRFBadgeInfo::getBadgeColors(bool aImportantShown) const
{
    if (aImportantShown)
        return kRFBadgeLooks.Important;
    // A copy, so dropping the stroke does not touch the shared looks.
    TRFBadgeColors c = kRFBadgeLooks.Normal;
    // A white stroke round a badge on white would only make it look smaller.
    if (FBadgeOptions & rfbWhiteBg)
        c.StrokeWidth = 0;
    return c;
}

void TRFBadgeInfo::DrawBadge(TRFItem *aItem, TCanvas &aCanvas, const TDrawRec &aRec, const TPoint &aCenterPoint,
                             const TRect *apBoundRect)
{
    if (FBadgeValue <= 0 && FBadgeValueImportant <= 0)
        return;
    TRFOwner *view = aItem ? aItem->OwnerControl() : nullptr;
    // Only a normal paint may register the badge; a blink step that did so would add a new entry
    // on each phase.
    const bool canBlink = aRec.Kind == rfdkNormal && aItem && aItem->Has(dipBlinkBadge) && view;
    const bool important = getImportantShown(aRec.showBlinkState);
    const Integer shown = important ? FBadgeValueImportant : FBadgeValue;
    // A blinking badge goes on even when this phase shows 0. With 0 normal and 3 important, a
    // first paint in the off phase would otherwise return before AddForBlink and the badge would
    // never start to blink.
    if (shown <= 0 && !canBlink)
        return;
    const Integer dpi = BadgeItemDPI(aItem);
    QPointF centre(aCenterPoint.X, aCenterPoint.Y);
    // A blink entry records the point with the offsets already added.
    if (aRec.Kind != rfdkBlink)
        centre += QPointF(ScaleFrom96(dpi, FBadgeXOffset), ScaleFrom96(dpi, FBadgeYOffset));
    const TRFBadgeTexts texts = getBadgeTexts(important);
    const TRFBadgeColors colors = getBadgeColors(important);
    aCanvas.Font().SetName(kBadgeLooks.FontName);
    aCanvas.Font().SetStyle(0);
    aCanvas.Font().SetColor(colors.FontColor);
    aCanvas.Font().SetHeight(-std::max(kBadgeLooks.MinFontPixels, ScaleFrom96(dpi, kBadgeLooks.FontHeight)));
    // A shortened count keeps its plus inside the pill, after the text (as every counter
    // badge of the program does); the room is kept in both phases so the size stays.
    const TBadgePlusGeometry g = BadgePlusGeometry(dpi);
    const double room = (texts.Plus || texts.SecondPlus) ? g.Size + ScaleFrom96(dpi, kBadgeLooks.PlusGap) : 0;
    QRectF badge;
    {
        TGPDrawHelper helper(aCanvas, colors.StrokeWidth, colors.StrokeColor, colors.FillColor, 255);
        helper.FCurrDPI = dpi;
        badge = helper.drawBadgeEx(texts.Main, texts.Second, room, centre, apBoundRect, shown > 0);
    }
    // The important count goes first and the normal one second, the order in which DrawDirectly
    // reads them back as index and index2. The bounding rectangle is not recorded, so blink steps
    // draw without one.
    if (canBlink)
        view->AddForBlink(aItem, Point(static_cast<Integer>(std::lround(centre.x())), static_cast<Integer>(std::lround(centre.y()))),
                          FBadgeValueImportant, FBadgeValue, TRFBlinkImages(static_cast<TRFBlinkDirectDrawer *>(this)));
    if (texts.Plus && shown > 0) {
        // Steps back from the right edge over the plus room and a sixth of the height: right 100,
        // room 8 and height 18 put the plus at 89.
        const double textRight = badge.right() - room - badge.height() / 6;
        DrawBadgePlusMark(aCanvas,
                          Point(static_cast<Integer>(std::lround(textRight)),
                                static_cast<Integer>(std::lround(badge.center().y() - g.Size / 2.0))),
                          dpi);
    }
}

// The counts are swapped in the fields rather than passed along, because DrawBadge and the virtual
// text and colour methods read them from there. The item's blink mark is left alone.
bool TRFBadgeInfo::DrawDirectly(TRFItem *aItem, TCanvas &aCanvas, TDrawRec &aRec, const TRFBlinkImgRec &aBlinkInfo)
{
    // The counts of the entry stand in for this paint only; the badge's own come back on
    // every path.
    struct TRestore
    {
        TRFBadgeInfo &B;
        int16_t Value;
        int16_t Important;
        ~TRestore()
        {
            B.FBadgeValue = Value;
            B.FBadgeValueImportant = Important;
        }
    } restore{*this, FBadgeValue, FBadgeValueImportant};
    FBadgeValue = BadgeCount16(aBlinkInfo.index2);
    FBadgeValueImportant = BadgeCount16(aBlinkInfo.index);
    if (getShownCount(aRec.showBlinkState) <= 0)
        return false;
    DrawBadge(aItem, aCanvas, aRec, aBlinkInfo.pos, nullptr);
    return true;
}

TRFBadgeInfo *DefaultBadgeInfo()
{
    return TRichViewServices::Required().DefaultBadgeInfo.get();
}

// ---------------------------------------------------------------- picture leaf

TRFIGPImage::TRFIGPImage(TRFItems *aParent) : TRFItem(aParent)
{
    Include(dipSameAsPrew);
    Exclude(dipLineStarted);
    Exclude(dipLineBreak);
}

// Defined here because the header only forward-declares TRFGraphic, and unique_ptr needs the
// complete type to delete it.
TRFIGPImage::~TRFIGPImage() = default;

TRFIGPImage *TRFIGPImage::addGPImageFromSourceData(TRFItems *aParent, const QString &aSourceData)
{
    auto *item = new TRFIGPImage(aParent);
    aParent->AddItem(item, true);
    // A text that cannot be decoded still leaves the new item in the parent, just without a
    // picture, so the result is not null.
    const QImage image = LoadGPImageFromDataUrl(aSourceData);
    if (!image.isNull())
        item->FGPImage = std::make_unique<TRFImagePicture>(image);
    return item;
}

TRFIGPImage *TRFIGPImage::addGraphicImageFromSourceData(TRFItems *aParent, std::unique_ptr<TRFGraphic> aGraphic)
{
    auto *item = new TRFIGPImage(aParent);
    aParent->AddItem(item, true);
    item->FGPImage = std::move(aGraphic);
    return item;
}

void TRFIGPImage::loadFromSourceData(const QString &aSourceData)
{
    const QImage image = LoadGPImageFromDataUrl(aSourceData);
    // A failed decode drops the old picture instead of keeping it. The size may differ either way,
    // hence Changed on both paths.
    if (image.isNull())
        FGPImage.reset();
    else
        FGPImage = std::make_unique<TRFImagePicture>(image);
    Changed();
}

void TRFIGPImage::setGraphic(std::unique_ptr<TRFGraphic> aGraphic)
{
    // Frees the previous graphic, so a pointer obtained earlier from Graphic() is no longer valid.
    // Null is accepted and empties the leaf.
    FGPImage = std::move(aGraphic);
    Changed();
}

Integer TRFIGPImage::GetWidth() const
{
    // The picture's own width is used without DPI scaling; only the fallback box is scaled.
    if (FGPImage)
        return FGPImage->Width();
    const TScaled *sc = Scaler();
    return std::max(TRFItem::GetWidth(), sc ? sc->px(16) : 16);
}

Integer TRFIGPImage::GetHeight() const
{
    if (FGPImage)
        return FGPImage->Height();
    const TScaled *sc = Scaler();
    return std::max(TRFItem::GetHeight(), sc ? sc->px(16) : 16);
}

void TRFIGPImage::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    TRFItem::Draw(aCanvas, aRec);
    if (!FGPImage || getVisibility() != 1 || getIsHidden())
        return;
    // Item coordinates become canvas coordinates by taking off the scroll position.
    const TRect r = ItemRect(true);
    const Integer x = r.Left - aRec.ScrollX;
    const Integer y = r.Top - aRec.ScrollY;
    // DrawIn is the fallback for a graphic whose DrawAt reports false; its rectangle has the
    // picture's own size, so nothing is stretched.
    if (!FGPImage->DrawAt(aCanvas, x, y))
        FGPImage->DrawIn(aCanvas, BoundsToRect(x, y, FGPImage->Width(), FGPImage->Height()));
}
