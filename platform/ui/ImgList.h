#pragma once
// Image lists: equal cells of Width x Height, each a 32-bit image with alpha, drawn by
// index. Strips are cut into cells; a mask colour makes its pixels transparent.
#include "platform/Component.h"
#include "platform/ui/Graphics.h"

#include <QImage>

#include <vector>

enum TDrawingStyle { dsFocus, dsSelected, dsNormal, dsTransparent };
enum TImageType { itImage, itMask };
enum TColorDepth { cdDeviceDependent, cd4Bit, cd8Bit, cd16Bit, cd24Bit, cd32Bit };

class TCustomImageList : public TComponent
{
public:
    explicit TCustomImageList(TComponent *aOwner = nullptr);
    TCustomImageList(Integer aWidth, Integer aHeight, TComponent *aOwner = nullptr);

    Integer Width() const { return FWidth; }
    Integer Height() const { return FHeight; }
    // Changing the cell size clears the list.
    void SetSize(Integer aWidth, Integer aHeight);
    virtual Integer Count() const { return static_cast<Integer>(FImages.size()); }
    TColorDepth ColorDepth = cd32Bit;
    TDrawingStyle DrawingStyle = dsNormal;

    // The list's native handle exists from the first image or when asked for.
    void HandleNeeded() { FHandleAllocated = true; }
    bool HandleAllocated() const { return FHandleAllocated; }

    // Adds the bitmap cut into cells (one cell when it is no wider); with a mask, mask
    // pixels that are not black hide the image's. Returns the index of the first cell.
    Integer Add(const TBitmap &aImage, const TBitmap *aMask = nullptr);
    // Adds a strip in which pixels of aMaskColor are transparent.
    Integer AddMasked(const TBitmap &aImage, TColor aMaskColor);
    // Adds one image as it is (alpha kept), scaled to the cell size when it differs.
    Integer AddImage(const QImage &aImage);
    void Replace(Integer aIndex, const QImage &aImage);
    void Delete(Integer aIndex);
    void Clear();
    // The cell's pixels; a null image for an index out of range.
    QImage GetImage(Integer aIndex) const;
    bool GetBitmap(Integer aIndex, TBitmap &aBitmap) const;

    // Counts every change of the images (added, replaced, deleted, cleared, resized), so
    // that what was made from them can tell when it is stale.
    Cardinal ChangeStamp() const { return FChangeStamp; }
    // Tells that the images changed; a list that draws from elsewhere calls it when that
    // source changes.
    void Change() { ++FChangeStamp; }

    // Draws image aIndex with its top-left corner at (aX, aY); nothing for a bad index.
    void Draw(TCanvas &aCanvas, Integer aX, Integer aY, Integer aIndex, bool aEnabled = true);
    void Draw(TCanvas &aCanvas, Integer aX, Integer aY, Integer aIndex, TDrawingStyle aStyle, TImageType aType,
              bool aEnabled);

protected:
    // The per-image draw step every Draw goes through; a list that draws its images some
    // other way (from another list, from vectors) overrides it. Disabled images are drawn
    // grey and faded.
    virtual void DoDraw(Integer aIndex, TCanvas &aCanvas, Integer aX, Integer aY, TDrawingStyle aStyle, bool aEnabled);

private:
    Integer FWidth = 16;
    Integer FHeight = 16;
    std::vector<QImage> FImages;
    bool FHandleAllocated = false;
    Cardinal FChangeStamp = 0;
};

class TImageList : public TCustomImageList
{
public:
    using TCustomImageList::TCustomImageList;
};

// A grey, half-transparent copy: how disabled images look.
QImage DisabledImage(const QImage &aImage);
