/*
 * Converts sizes, images and whole control trees between 96 dpi and the density of the window or
 * monitor they are on. TScaled holds one density and does the arithmetic; the free functions find
 * a control's density and scale the control with its children. An image list hands out one copy
 * per density, and such a copy keeps no pictures: it draws through its source, which also caches
 * smoothly scaled images. The two DPI-aware bases keep a TDPIScaler of their own in step with
 * their scaling and take on the parent's density when they get a new parent.
 */
#include "SDK/Controls/DPIScaled.h"

#include "platform/ui/Screen.h"

#include <QBuffer>
#include <QPainter>

#include <algorithm>

namespace {

Integer ClampPPI(Integer aPPI)
{
    // The constructor, setCurrentPPI and getDPIForWindow all pass through here, so a 0 becomes 48
    // and pxTo96 has no zero to divide by.
    return std::clamp<Integer>(aPPI, 48, 480);
}

// The rescale the two DPI-aware bases share. Returns whether the inherited scaling should
// run; aAfter does the rest once it has.
bool SkipSameDensity(const TDPIScaler &aScaler, Integer aM)
{
    // A second scaling to a density already reached would scale everything twice.
    return aM == aScaler.getCurrentDPI();
}

void FollowParentDensity(TControl *aControl)
{
    if (aControl->ComponentState() & (csLoading | csDesigning | csDestroying))
        return;
    // Without a parent that has a window the answer is 96, so a control taken off its parent goes
    // back to 96.
    const Integer ppi = GetParentCurrentPPI(aControl);
    if (ppi != aControl->CurrentPPI())
        ScaleControlForPPI(aControl, ppi);
}

} // namespace

// ---------------------------------------------------------------- TScaled

TScaled::TScaled(Integer aCurrentPPI) : FCurrentPPI(ClampPPI(aCurrentPPI)) {}

void TScaled::setCurrentPPI(Integer aCurrentPPI)
{
    FCurrentPPI = ClampPPI(aCurrentPPI);
}

void TScaled::applyDpiForWindow(HWND aWnd)
{
    FCurrentPPI = getDPIForWindow(aWnd);
}

Integer TScaled::px(Integer aIntValue96Dpi) const
{
    // MulDiv rounds to the nearest: 5 at 120 dpi is 6.25 and gives 6, 8 at 144 dpi gives 12.
    return MulDiv(aIntValue96Dpi, FCurrentPPI, 96);
}

Integer TScaled::pxTo96(Integer aIntCurrDPI) const
{
    // Not an exact inverse of px: at 144 dpi 1 pixel is 0.67 and gives 1, and px turns that into
    // 2.
    return getIs96() ? aIntCurrDPI : MulDiv(aIntCurrDPI, 96, FCurrentPPI);
}

TPoint TScaled::pxPoint(const TPoint &aPoint96Dpi) const
{
    return TPoint(px(aPoint96Dpi.X), px(aPoint96Dpi.Y));
}

TPoint TScaled::pxPt(Integer aPtX96Dpi, Integer aPtY96Dpi) const
{
    return TPoint(px(aPtX96Dpi), px(aPtY96Dpi));
}

TSize TScaled::pxSize(const TSize &aSize96Dpi) const
{
    return TSize(px(aSize96Dpi.cx), px(aSize96Dpi.cy));
}

TRect TScaled::pxOffsets(const TRect &aRectValue96Dpi) const
{
    return pxOffs(aRectValue96Dpi.Left, aRectValue96Dpi.Top, aRectValue96Dpi.Right, aRectValue96Dpi.Bottom);
}

TRect TScaled::pxOffs(Integer aLeft, Integer aTop, Integer aRight, Integer aBottom) const
{
    return TRect(px(aLeft), px(aTop), px(aRight), px(aBottom));
}

void TScaled::modAllIn(TRect &aValue) const
{
    if (!getIs96())
        aValue = pxOffsets(aValue);
}

void TScaled::modInt(Integer &aValue) const
{
    if (aValue != 0 && !getIs96())
        aValue = px(aValue);
}

void TScaled::modByte(Byte &aValue) const
{
    // Capped because the cast would wrap: 200 at 144 dpi is 300, which would become 44 instead of
    // 255.
    if (aValue != 0 && !getIs96())
        aValue = static_cast<Byte>(std::min<Integer>(px(aValue), 255));
}

void TScaled::modShortInt(std::int8_t &aValue) const
{
    if (aValue != 0 && !getIs96())
        aValue = static_cast<std::int8_t>(std::clamp<Integer>(px(aValue), -128, 127));
}

TCustomImageList *TScaled::getScaledImages(TCustomImageList *aImageList) const
{
    if (auto *stretch = dynamic_cast<TImageListExStretch *>(aImageList))
        return stretch->getBy(this);
    return aImageList;
}

Integer TScaled::getDPIForWindow(HWND aWnd)
{
    // This platform always answers per window; a window it does not know answers 0.
    return ClampPPI(GetDpiForWindow(aWnd));
}

Integer TScaled::getDPIForPos(const TPoint &aPosition)
{
    TMonitor m;
    // mdNearest also gives a monitor for a position outside all of them; the screen's density is
    // the fallback when none is found or its density is not positive.
    if (Screen().MonitorFromPoint(aPosition, m, mdNearest) && m.PixelsPerInch > 0)
        return m.PixelsPerInch;
    return Screen().PixelsPerInch();
}

const TScaled *ScaledOrDefault(const TScaled *aScaled)
{
    // One shared object for the whole run, so the pointer returned for null stays valid and must
    // not be deleted.
    static const TScaled kDefault(96);
    return aScaled ? aScaled : &kDefault;
}

// ---------------------------------------------------------------- free functions

Integer GetControlCurrentPPI(const TControl *aControl)
{
    return aControl ? aControl->CurrentPPI() : 96;
}

Integer GetParentCurrentPPI(const TControl *aControl)
{
    // Parents without a window are passed over, so the density can come from a form several levels
    // up.
    for (TWinControl *p = aControl ? aControl->Parent() : nullptr; p; p = p->Parent())
        if (p->HandleAllocated())
            return p->CurrentPPI();
    return 96;
}

Integer GetControlWindowDPI(TControl *aControl)
{
    if (!aControl)
        return Screen().PixelsPerInch();
    // Asks for the density of the nearest window, not for CurrentPPI, which may lag behind until
    // ApplyControlDPI or ApplyFormDPI has run.
    if (auto *w = dynamic_cast<TWinControl *>(aControl); w && w->HandleAllocated())
        return TScaled::getDPIForWindow(w->Handle());
    return GetControlWindowDPI(aControl->Parent());
}

bool ScaleControlForPPI(TControl *aControl, Integer aNewPPI)
{
    if (!aControl)
        return false;
    // A density below 32 counts as unset and the present size as made for 96: asked for 144, the
    // control grows by 1.5.
    if (aControl->CurrentPPI() < 32)
        aControl->InitCurrentPPI(96); // never set
    if (aNewPPI == aControl->CurrentPPI())
        return false;
    aControl->ScaleForPPI(aNewPPI);
    return true;
}

bool ScaleControlTreeForPPI(TControl *aControl, Integer aNewPPI, Integer aOldPPI)
{
    // Each control is compared with its own density, so one that already has aNewPPI is not scaled
    // again. aOldPPI decides just the result, which does not tell whether anything was scaled.
    ScaleControlForPPI(aControl, aNewPPI);
    if (auto *w = dynamic_cast<TWinControl *>(aControl)) {
        for (Integer i = 0; i < w->ControlCount(); ++i)
            ScaleControlTreeForPPI(w->Controls(i), aNewPPI, aOldPPI);
    }
    return aNewPPI != aOldPPI;
}

Integer ApplyControlDPI(TWinControl *aControl)
{
    const Integer dpi = GetControlWindowDPI(aControl);
    ScaleControlTreeForPPI(aControl, dpi, GetControlCurrentPPI(aControl));
    return dpi;
}

Integer ApplyFormDPI(TCustomForm *aForm)
{
    const Integer dpi = TScaled::getDPIForWindow(aForm->Handle());
    // Alignment is held off until the whole tree is scaled, so children are not laid out against
    // half-scaled sizes. Both ways out, the exception's too, call EnableAlign once; without it the
    // form would stay unaligned.
    aForm->DisableAlign();
    try {
        ScaleControlTreeForPPI(aForm, dpi, aForm->CurrentPPI());
    } catch (...) {
        aForm->EnableAlign();
        throw;
    }
    aForm->EnableAlign();
    aForm->SetPixelsPerInch(dpi);
    return dpi;
}

Integer ReapplyFormDPI(TCustomForm *aForm)
{
    return ApplyFormDPI(aForm);
}

TCustomImageList *GetImageListForDPI(Integer aDPI, TCustomImageList *aImageList)
{
    if (auto *stretch = dynamic_cast<TImageListExStretch *>(aImageList))
        return stretch->getScaledBy(aDPI);
    return aImageList;
}

void ClearBitmap32(TBitmap &aBitmap)
{
    // Writes 4 bytes for each pixel, so the bitmap must have 32 bits per pixel; the rows of a
    // narrower one would be overrun.
    for (Integer y = 0; y < aBitmap.Height(); ++y)
        std::fill_n(aBitmap.ScanLine(y), static_cast<size_t>(aBitmap.Width()) * 4, Byte(0));
}

void MakeColorTransparent(TBitmap &aBitmap, Byte aRed, Byte aGreen, Byte aBlue)
{
    for (Integer y = 0; y < aBitmap.Height(); ++y) {
        Byte *p = aBitmap.ScanLine(y);
        for (Integer x = 0; x < aBitmap.Width(); ++x, p += 4) {
            // The bytes are in the order blue, green, red, alpha. Only an exact match turns
            // transparent; every other pixel becomes opaque, whatever alpha it had.
            if (p[0] == aBlue && p[1] == aGreen && p[2] == aRed) {
                p[0] = p[1] = p[2] = p[3] = 0;
            } else {
                p[3] = 255;
            }
        }
    }
}

namespace {

// Image aIndex of the list rendered at the list's own size.
bool RenderListImage(TBitmap &aBitmap, Integer aIndex, TCustomImageList *aImageList, bool aEnabled,
                     TDrawingStyle aDrawStyle)
{
    if (!aImageList || aIndex < 0 || aIndex > aImageList->Count() - 1)
        return false;
    aBitmap.SetSize(aImageList->Width(), aImageList->Height());
    aBitmap.AlphaFormat = afDefined;
    // Transparent parts of the picture leave the bitmap as it was, so it must start out cleared.
    ClearBitmap32(aBitmap);
    aImageList->Draw(aBitmap.Canvas(), 0, 0, aIndex, aDrawStyle, itImage, aEnabled);
    aBitmap.Canvas().Release();
    return true;
}

} // namespace

void DrawImageListItemStretched(TCanvas *aCanvas, const TRect &aRect, Integer aIndex, TCustomImageList *aImageList,
                                bool aEnabled, TDrawingStyle aDrawStyle, Byte aAlpha)
{
    if (!aCanvas)
        return;
    TBitmap bmp;
    if (!RenderListImage(bmp, aIndex, aImageList, aEnabled, aDrawStyle))
        return;
    BLENDFUNCTION blend;
    blend.SourceConstantAlpha = aAlpha;
    blend.AlphaFormat = AC_SRC_ALPHA;
    aCanvas->AlphaBlend(aRect, bmp, Rect(0, 0, bmp.Width(), bmp.Height()), blend);
}

namespace {

// The rendered image scaled smoothly to the size it is drawn at.
QImage SmoothListImage(Integer aIndex, TCustomImageList *aImageList, bool aEnabled, TDrawingStyle aDrawStyle,
                       const TSize &aSize)
{
    if (aSize.cx <= 0 || aSize.cy <= 0)
        return QImage();
    TBitmap bmp;
    if (!RenderListImage(bmp, aIndex, aImageList, aEnabled, aDrawStyle))
        return QImage();
    // Premultiplied before scaling, so transparent pixels lend no colour to the smoothed edges.
    QImage img = bmp.Image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (img.width() != aSize.cx || img.height() != aSize.cy)
        img = img.scaled(aSize.cx, aSize.cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return img;
}

} // namespace

void DrawImageListItemGP(QPainter *aPainter, const TRect &aRect, Integer aIndex, TCustomImageList *aImageList,
                         bool aEnabled, TDrawingStyle aDrawStyle)
{
    if (!aPainter)
        return;
    const TSize size(aRect.Width(), aRect.Height());
    // Our own lists keep what they rendered; the painter takes the image as it is, so it
    // needs no trip through an encoded stream.
    const QImage img = dynamic_cast<TImageListExStretch *>(aImageList)
                           ? static_cast<TImageListExStretch *>(aImageList)->getSmoothImage(aIndex, aEnabled, aDrawStyle, size)
                           : SmoothListImage(aIndex, aImageList, aEnabled, aDrawStyle, size);
    if (img.isNull())
        return;
    aPainter->drawImage(QPoint(aRect.Left, aRect.Top), img);
}

// ---------------------------------------------------------------- TImageListExStretch

TImageListExStretch::~TImageListExStretch()
{
    Destroying();
}

void TImageListExStretch::_DrawIn(TCanvas &aCanvas, const TRect &aRect, Integer aImgInd, bool aEnabled, Byte aAlpha)
{
    if (aRect.Width() == Width() && aRect.Height() == Height() && aAlpha == 255)
        Draw(aCanvas, aRect.Left, aRect.Top, aImgInd, aEnabled);
    else
        DrawImageListItemStretched(&aCanvas, aRect, aImgInd, this, aEnabled, dsNormal, aAlpha);
}

void TImageListExStretch::DrawIn(QPainter *aGpGrapics, const TRect &aRect, Integer aImgInd, bool aEnabled)
{
    DrawImageListItemGP(aGpGrapics, aRect, aImgInd, this, aEnabled, dsNormal);
}

QImage TImageListExStretch::getSmoothImage(Integer aIndex, bool aEnabled, TDrawingStyle aDrawStyle, const TSize &aSize)
{
    if (aIndex < 0 || aIndex > Count() - 1 || aSize.cx <= 0 || aSize.cy <= 0)
        return QImage();
    // A few images at a few densities; a list drawn at ever new sizes starts over.
    constexpr size_t kMaxSmoothImages = 512;
    // Checked before the lookup: a changed list must not serve old pictures, and at 512 entries
    // the map is emptied, so it grows no further.
    if (FSmoothImagesStamp != ChangeStamp() || FSmoothImages.size() >= kMaxSmoothImages) {
        FSmoothImages.clear();
        FSmoothImagesStamp = ChangeStamp();
    }
    const TSmoothKey key{aIndex, aEnabled, static_cast<int>(aDrawStyle), aSize.cx, aSize.cy};
    auto it = FSmoothImages.find(key);
    if (it == FSmoothImages.end())
        it = FSmoothImages.emplace(key, SmoothListImage(aIndex, this, aEnabled, aDrawStyle, aSize)).first;
    return it->second;
}

TImageListExStretch *TImageListExStretch::getScaledBy(Integer aDPI)
{
    if (aDPI == getCurrentDPI())
        return this;
    if (FScaledImagesList) {
        for (const auto &copy : *FScaledImagesList)
            if (copy->getCurrentDPI() == aDPI)
                return copy.get();
    } else {
        FScaledImagesList = std::make_unique<std::vector<std::unique_ptr<TImageListExStretch>>>();
    }
    // The list owns its copies; being held by pointer, they stay where they are when the vector
    // grows, so pointers returned earlier remain good.
    FScaledImagesList->push_back(std::make_unique<TImageListExScaled>(this, aDPI));
    return FScaledImagesList->back().get();
}

TImageListExStretch *TImageListExStretch::getScaledOf(Integer aN, Integer aD)
{
    return getScaledBy(aN);
}

TImageListExStretch *TImageListExStretch::getBy(const TScaled *aScaled)
{
    return aScaled ? getScaledBy(aScaled->getCurrentDPI()) : this;
}

TSize TImageListExStretch::getScaledSize(const TScaled *aScaled) const
{
    // Null means 96 dpi here, while getBy(nullptr) means the list as it is.
    const Integer to = aScaled ? aScaled->getCurrentDPI() : 96;
    const Integer from = getCurrentDPI();
    return TSize(ScaleValueDPI(to, from, Width()), ScaleValueDPI(to, from, Height()));
}

// ---------------------------------------------------------------- TImageListExScaled

TImageListExScaled::TImageListExScaled(TImageListExStretch *aSource, Integer aPPI)
    : TImageListExStretch(MulDiv(aSource->Width(), aPPI, aSource->getCurrentDPI()),
                          MulDiv(aSource->Width(), aPPI, aSource->getCurrentDPI())),
      FCurrentPPI(aPPI), FSourceImageList(aSource)
{
    FIsOldBMPList = aSource->isOldBMPList();
    ColorDepth = cd32Bit;
    HandleNeeded();
}

Integer TImageListExScaled::Count() const
{
    // Asked of the source each time, so images added there later count in the copy as well. The
    // copy does not own the source, which must outlive it.
    return FSourceImageList->Count();
}

void TImageListExScaled::DoDraw(Integer aIndex, TCanvas &aCanvas, Integer aX, Integer aY, TDrawingStyle, bool)
{
    // The copy has no images of its own: the source draws, stretched, always enabled.
    FSourceImageList->_DrawIn(aCanvas, Rect(aX, aY, aX + Width(), aY + Height()), aIndex, true, 255);
}

void TImageListExScaled::_DrawIn(TCanvas &aCanvas, const TRect &aRect, Integer aImgInd, bool aEnabled, Byte aAlpha)
{
    // Straight to the source with aEnabled and aAlpha intact; DoDraw would lose both.
    FSourceImageList->_DrawIn(aCanvas, aRect, aImgInd, aEnabled, aAlpha);
}

void TImageListExScaled::DrawIn(QPainter *aGpGrapics, const TRect &aRect, Integer aImgInd, bool aEnabled)
{
    FSourceImageList->DrawIn(aGpGrapics, aRect, aImgInd, aEnabled);
}

TImageListExStretch *TImageListExScaled::getScaledBy(Integer aDPI)
{
    // Copies are made by the source alone, so they do not chain and each is scaled from the
    // original pictures. Asking for the source's own density gives the source.
    return FSourceImageList->getScaledBy(aDPI);
}

TImageListExStretch *TImageListExScaled::getScaledOf(Integer aN, Integer aD)
{
    // The factor applies to this copy's density: a copy at 120 asked for 144/120 gives the one at
    // 144.
    return getScaledBy(MulDiv(FCurrentPPI, aN, aD));
}

TImageListExStretch *TImageListExScaled::getBy(const TScaled *aScaled)
{
    return aScaled ? getScaledBy(aScaled->getCurrentDPI()) : FSourceImageList;
}

// ---------------------------------------------------------------- DPI-aware bases

TDPIAwareCustomControl::TDPIAwareCustomControl(TComponent *aOwner)
    : TCustomControl(aOwner), FScaler(std::make_unique<TDPIScaler>(96))
{
}

void TDPIAwareCustomControl::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    // True means stop: a repeated scaling to the density in FScaler is dropped before the
    // inherited call changes anything.
    if (SkipSameDensity(*FScaler, aM))
        return;
    TCustomControl::ChangeScale(aM, aD, aIsDpiChange);
    if (aM == aD)
        return;
    // Recorded before DoDPIChanged, so code run from there sees the new density. From 96,
    // ChangeScale(144, 96) scales by 1.5 and stores 144; the same call again ends at the first
    // check.
    InitCurrentPPI(aM);
    FScaler->setCurrentPPI(aM);
    DoDPIChanged();
}

void TDPIAwareCustomControl::SetParent(TWinControl *aParent)
{
    // Taken before the inherited call, after which Parent() would already equal aParent.
    const bool changed = aParent != Parent();
    TCustomControl::SetParent(aParent);
    if (changed)
        FollowParentDensity(this);
}

TDPIAwarePanel::TDPIAwarePanel(TComponent *aOwner) : TCustomPanel(aOwner), FScaler(std::make_unique<TDPIScaler>(96))
{
}

void TDPIAwarePanel::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    // FScaler, not CurrentPPI, is the record compared here; it moves only when aM differs from aD.
    if (SkipSameDensity(*FScaler, aM))
        return;
    TCustomPanel::ChangeScale(aM, aD, aIsDpiChange);
    if (aM == aD)
        return;
    InitCurrentPPI(aM);
    FScaler->setCurrentPPI(aM);
    DoDPIChanged();
}

void TDPIAwarePanel::SetParent(TWinControl *aParent)
{
    const bool changed = aParent != Parent();
    TCustomPanel::SetParent(aParent);
    if (changed)
        FollowParentDensity(this);
}
