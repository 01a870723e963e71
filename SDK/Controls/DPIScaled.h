#pragma once
// Pixel scaling for the controls: every length in code is a 96-dpi value converted to the
// density (PPI) of the window that shows it when it is used. A scaler holds one density;
// the DPI-aware bases keep theirs in step with the control's window and tell descendants
// (DoDPIChanged) so that they swap fonts, image lists and sizes. Image lists hand out one
// cached copy of themselves per density, drawn by stretching the source images.
#include "SDK/Scaled.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"

#include <QImage>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

class QPainter;
class TImageListExStretch;

class TScaled
{
public:
    // The density is kept within 48..480.
    explicit TScaled(Integer aCurrentPPI = 96);
    virtual ~TScaled() = default;

    Integer getCurrentDPI() const { return FCurrentPPI; }
    void setCurrentPPI(Integer aCurrentPPI);
    // The density of the window, stored as the window query gives it.
    void applyDpiForWindow(HWND aWnd);
    bool getIs96() const { return FCurrentPPI == 96; }

    Integer px(Integer aIntValue96Dpi) const;
    Integer pxTo96(Integer aIntCurrDPI) const;
    TPoint pxPoint(const TPoint &aPoint96Dpi) const;
    TPoint pxPt(Integer aPtX96Dpi, Integer aPtY96Dpi) const;
    TSize pxSize(const TSize &aSize96Dpi) const;
    TRect pxOffsets(const TRect &aRectValue96Dpi) const;
    TRect pxOffs(Integer aLeft, Integer aTop, Integer aRight, Integer aBottom) const;
    // In-place conversions; values are left alone at 96 (and zeros always).
    void modAllIn(TRect &aValue) const;
    void modInt(Integer &aValue) const;
    void modByte(Byte &aValue) const;
    void modShortInt(std::int8_t &aValue) const;
    // The copy of an image list for this density (other lists as they are).
    TCustomImageList *getScaledImages(TCustomImageList *aImageList) const;
    TCustomImageList *getScaledCImages(TCustomImageList *aImageList) const { return getScaledImages(aImageList); }

    // The density of a window: the window query clamped to 48..480 (an unknown window
    // gives 48).
    static Integer getDPIForWindow(HWND aWnd);
    // The density of the monitor nearest to a screen point; the screen's when none.
    static Integer getDPIForPos(const TPoint &aPosition);

private:
    Integer FCurrentPPI = 96;
};

class TDPIScaler : public TScaled
{
public:
    using TScaled::TScaled;
};

// Where a caller may hold no scaler at all: a shared 96-dpi one stands in, so conversions
// give their inputs back.
const TScaled *ScaledOrDefault(const TScaled *aScaled);

Integer GetControlCurrentPPI(const TControl *aControl);
Integer GetParentCurrentPPI(const TControl *aControl);
Integer GetControlWindowDPI(TControl *aControl);
bool ScaleControlForPPI(TControl *aControl, Integer aNewPPI);
bool ScaleControlTreeForPPI(TControl *aControl, Integer aNewPPI, Integer aOldPPI);
Integer ApplyControlDPI(TWinControl *aControl);
Integer ApplyFormDPI(TCustomForm *aForm);
Integer ReapplyFormDPI(TCustomForm *aForm);
TCustomImageList *GetImageListForDPI(Integer aDPI, TCustomImageList *aImageList);

// Every pixel 0,0,0 with alpha 0.
void ClearBitmap32(TBitmap &aBitmap);
// Pixels of the colour become transparent black; all others opaque.
void MakeColorTransparent(TBitmap &aBitmap, Byte aRed, Byte aGreen, Byte aBlue);
// Image aIndex rendered at the list's size, then blended stretched into the rectangle with
// the constant opacity aAlpha (per-pixel alpha kept). Nothing for a bad index.
void DrawImageListItemStretched(TCanvas *aCanvas, const TRect &aRect, Integer aIndex, TCustomImageList *aImageList,
                                bool aEnabled, TDrawingStyle aDrawStyle, Byte aAlpha);
// The same onto an antialiased painter, into the rectangle's floating-point bounds.
void DrawImageListItemGP(QPainter *aPainter, const TRect &aRect, Integer aIndex, TCustomImageList *aImageList,
                         bool aEnabled, TDrawingStyle aDrawStyle);

class TImageListExStretch : public TImageList
{
public:
    using TImageList::TImageList;
    ~TImageListExStretch() override;

    bool isOldBMPList() const { return FIsOldBMPList; }
    void setIsOldBMPList(bool aValue) { FIsOldBMPList = aValue; }

    virtual void _DrawIn(TCanvas &aCanvas, const TRect &aRect, Integer aImgInd, bool aEnabled, Byte aAlpha);
    virtual void DrawIn(QPainter *aGpGrapics, const TRect &aRect, Integer aImgInd, bool aEnabled);
    virtual TImageListExStretch *getScaledBy(Integer aDPI);
    virtual TImageListExStretch *getScaledOf(Integer aN, Integer aD);
    virtual TImageListExStretch *getBy(const TScaled *aScaled);
    virtual Integer getCurrentDPI() const { return 96; }
    TSize getScaledSize(const TScaled *aScaled) const;

    // Image aIndex ready for smooth drawing into a rectangle of aSize: rendered at the
    // list's size and scaled, made once per image and drawn size (so once per density)
    // and kept until the images change. A null image for a bad index or size.
    QImage getSmoothImage(Integer aIndex, bool aEnabled, TDrawingStyle aDrawStyle, const TSize &aSize);

protected:
    std::unique_ptr<std::vector<std::unique_ptr<TImageListExStretch>>> FScaledImagesList;
    bool FIsOldBMPList = false;

private:
    // Index, enabled, drawing style, width, height.
    using TSmoothKey = std::tuple<Integer, bool, int, Integer, Integer>;
    std::map<TSmoothKey, QImage> FSmoothImages;
    Cardinal FSmoothImagesStamp = 0;
};

class TImageListExScaled : public TImageListExStretch
{
public:
    TImageListExScaled(TImageListExStretch *aSource, Integer aPPI);
    TImageListExStretch *sourceImages() const { return FSourceImageList; }
    Integer Count() const override;

    void _DrawIn(TCanvas &aCanvas, const TRect &aRect, Integer aImgInd, bool aEnabled, Byte aAlpha) override;
    void DrawIn(QPainter *aGpGrapics, const TRect &aRect, Integer aImgInd, bool aEnabled) override;
    TImageListExStretch *getScaledBy(Integer aDPI) override;
    TImageListExStretch *getScaledOf(Integer aN, Integer aD) override;
    TImageListExStretch *getBy(const TScaled *aScaled) override;
    Integer getCurrentDPI() const override { return FCurrentPPI; }

protected:
    void DoDraw(Integer aIndex, TCanvas &aCanvas, Integer aX, Integer aY, TDrawingStyle aStyle, bool aEnabled) override;

private:
    Integer FCurrentPPI;
    TImageListExStretch *FSourceImageList;
};

class TDPIAwareCustomControl : public TCustomControl
{
public:
    explicit TDPIAwareCustomControl(TComponent *aOwner = nullptr);
    TDPIScaler *Scaler() const { return FScaler.get(); }
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;
    void SetParent(TWinControl *aParent) override;

protected:
    virtual void DoDPIChanged() {}
    void FontChanged() override { TCustomControl::FontChanged(); }

private:
    std::unique_ptr<TDPIScaler> FScaler;
};

class TDPIAwarePanel : public TCustomPanel
{
public:
    explicit TDPIAwarePanel(TComponent *aOwner = nullptr);
    TDPIScaler *Scaler() const { return FScaler.get(); }
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;
    void SetParent(TWinControl *aParent) override;

protected:
    virtual void DoDPIChanged() {}

private:
    std::unique_ptr<TDPIScaler> FScaler;
};
