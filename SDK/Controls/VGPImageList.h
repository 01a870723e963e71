#pragma once
// The program's one store of named images. A name ("SVG_CLOSE_X$red", "BM3X5_STRIP",
// "PNG_BG_CLOUDS", "A;B" for B drawn over A) is turned into an index once; the index then
// draws in every list of the store, whatever its pixel size, since vector entries are
// rendered at the size asked for. Entries are never removed, so an index keeps its meaning
// for the whole run (but differs between runs: never store one).
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/SVG.h"
#include "platform/Component.h"
#include "platform/ui/Graphics.h"

#include <QHash>
#include <QImage>
#include <QPainterPath>

#include <map>
#include <memory>
#include <vector>

class TVGPImageContainer;

class TAbstractDrawable
{
public:
    virtual ~TAbstractDrawable() = default;
    virtual void DrawIn(TCanvas &aCanvas, const TRect &aRect) = 0;
};

// Images drawn one over another into the same rectangle.
class TDrawableList : public TAbstractDrawable
{
public:
    void addImageIndex(Integer aImageIndex) { FImageIndexes.push_back(aImageIndex); }
    void DrawIn(TCanvas &aCanvas, const TRect &aRect) override;
    const std::vector<Integer> &ImageIndexes() const { return FImageIndexes; }

private:
    std::vector<Integer> FImageIndexes;
};

struct TPropPosRec
{
    float x = 0;
    float y = 0;
    float k = 1;
};

struct TImgExInfo
{
    Integer ImgIndex = 0;
    TPropPosRec propPos;
};

// Images each drawn into its own part of the rectangle: left at x, top at y, side k, all as
// parts of the rectangle's width and height.
class TDrawableListEx : public TAbstractDrawable
{
public:
    void addImageIndex(Integer aImageIndex, float x, float y, float k);
    void DrawIn(TCanvas &aCanvas, const TRect &aRect) override;

private:
    std::vector<TImgExInfo> FImageIndexes;
};

// One image drawn inset: the insets are in units of an image aOffsetBase pixels high.
class TDrawableExOffset : public TAbstractDrawable
{
public:
    TDrawableExOffset(Integer aImageIndex, Integer aOffsetBase, const TRect &aOffsetRect);
    void DrawIn(TCanvas &aCanvas, const TRect &aRect) override;
    // The rectangle the image lands in.
    TRect InnerRect(const TRect &aRect) const;

private:
    Integer FImageIndex;
    Integer FOffsetBase;
    TRect FOffsetRect;
};

// A square 32-bit cell cut out of a strip of square cells; magenta is transparent.
class TBitmapAlgnX9 : public TBitmap
{
public:
    void loadFromBMiX9(const TBitmap &aBitmap, Integer aImgIndex, Integer aAlgnX9 = 5);
    void loadFromImgListFchs(const TCustomImageList &aImageList, Integer aImgIndex);
    Integer AlgnX9() const { return FAlgnX9; }

private:
    Integer FAlgnX9 = 5;
};

class TVGPImageList : public TImageListExStretch
{
public:
    TVGPImageList(TComponent *aOwner, Integer aDefSize);

    Integer DefSize() const { return FDefSize; }
    Integer Count() const override;
    // 0 (the "no image" entry) when the name cannot be loaded.
    Integer getImageIndex(const QString &aResourceName);
    // Resolves the name only while aStoredImageIndex is below 0.
    Integer getImageIndexI(const QString &aResourceName, Integer &aStoredImageIndex);
    TSize getImgSize(Integer aImgInd) const;
    bool getIsIndexValid(Integer aIndex) const;
    void _Draw(TCanvas &aCanvas, Integer aX, Integer aY, Integer aImgInd);
    void _DrawIn(TCanvas &aCanvas, const TRect &aRect, Integer aImgInd, bool aEnabled, Byte aAlpha) override;
    void DrawIn(QPainter *aGpGrapics, const TRect &aRect, Integer aImgInd, bool aEnabled) override;

protected:
    void DoDraw(Integer aIndex, TCanvas &aCanvas, Integer aX, Integer aY, TDrawingStyle aStyle, bool aEnabled) override;

private:
    Integer FDefSize;
};

class TVGPImageContainer : public TComponent
{
public:
    TVGPImageContainer();
    ~TVGPImageContainer() override;

    // Raises EResNotFound when a resource the name needs is missing.
    Integer getImageIndex(const QString &aResourceName);
    TVGPImageList *getImageList(Integer aSize);
    bool getIsIndexValid(Integer aIndex) const { return aIndex >= 0 && aIndex < Count(); }
    Integer Count() const { return static_cast<Integer>(FImages.size()); }
    // Whether the store holds an entry of this name already (its fixed composites among them).
    bool hasImageName(const QString &aName) const { return FResNames.contains(aName); }
    TSize getImgSize(Integer aImgInd, Integer aDefSize) const;
    QString getResNameByIndex(Integer aImageIndex) const;
    Integer registerImageWithOffsetName(const QString &aNewResourceName, const QString &aSourceName, Integer aOffsetBase,
                                        const TRect &aOffset);
    void _DrawIn(TCanvas &aCanvas, const TRect &aRect, Integer aImgInd, float aUseSVGKfScale, float aOpacity);
    void _DrawInCircle(TCanvas &aCanvas, const TRect &aRect, Integer aImgInd, TColor aBgColor);
    // The entry drawn at 32 x 32 on white (made once per index).
    void GetIcon(Integer aIndex, QImage &aIconImage);
    // For a vector entry: the document at its own size times aScale and its outline; both
    // null otherwise.
    bool GetGPInfoByIndex(Integer aIndex, QImage &aGPImage, QPainterPath &aGPPath, float aScale);
    // The vector document of an entry, or null (for code that adjusts a document's insets).
    TSVG *SvgOf(Integer aIndex) const;

private:
    struct TEntry;
    Integer Append(std::unique_ptr<TEntry> aEntry, const QString &aName);
    Integer ResolveSingle(const QString &aName);
    std::unique_ptr<TEntry> LoadEntry(const QString &aName);
    void RegisterFixed();

    std::vector<std::unique_ptr<TEntry>> FImages;
    QHash<QString, Integer> FResNames;
    std::map<Integer, std::unique_ptr<TVGPImageList>> FImageLists;
    std::map<Integer, QImage> FICONImgDict;
};

// The store of the installed controls services (SDK/Controls/ControlsServices.h), made on
// first use; raises when none are installed.
TVGPImageContainer *GetVGPImageContainer();
// -1 for an empty name; else the store's index (a missing resource raises).
Integer GetVGPImageIndex(const QString &aResourceName);
// Frees the store (the services do it when they end; tests start afresh with it).
void FreeVGPImageContainer();

// The shared lists of the installed controls set's store (set when the store is made, null
// before it is and with no set installed).
TVGPImageList *VGPImageList16();
TVGPImageList *VGPImageList21();
TVGPImageList *VGPImageList26();
TVGPImageList *VGPImageList44();
TVGPImageList *VGPImageList200();
// The alarm clock's pictures in VGPImageList16 (0 until the store is made).
Integer AlarmClockColorIndex();
Integer AlarmClockGrayIndex();
// The drawable that paints the signed-in user's avatar for index 1; set by the main windows
// (which own it) in the installed controls set, null until they start.
TAbstractDrawable *CurrentAvatarDrawable();
void SetCurrentAvatarDrawable(TAbstractDrawable *aDrawable);

// Makes the program's built-in images reachable as resources.
void InitControlsImageResources();

// Bitmap strips come with a vector drawing of the same cells (resource type "BITMAP_SVG",
// n cells of 16 x 16 units side by side): a cell shown at a size other than its own is
// drawn from it, sharp, instead of stretching its pixels.
extern const QString RT_BITMAP_SVG;
// Cell aCell of strip aStripName drawn from its vector form at aWidth x aHeight pixels on
// transparent ones; a null image when the strip has no vector form or no such cell.
QImage RenderStripCellVector(const QString &aStripName, Integer aCell, Integer aWidth, Integer aHeight);
// Cells aFirst.. (aCount of them, fewer at the strip's end) drawn the same way side by side in
// one row, the strip's drawing walked once for all of them; a null image when there is none.
QImage RenderStripCellsVector(const QString &aStripName, Integer aFirst, Integer aCount, Integer aWidth, Integer aHeight);
// The size in the screen's own pixels of a rectangle of the canvas: a picture rendered at it
// and drawn into the rectangle is sharp on a screen Qt scales (the rectangle's size elsewhere).
TSize DevicePixelSize(TCanvas &aCanvas, const TRect &aRect);
