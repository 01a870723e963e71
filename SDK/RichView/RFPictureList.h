#pragma once
// Named pictures of a style table or a view: numbered picture objects the list owns, the
// largest side a picture is fitted into (device pixels at the list's density), and what
// became of each entry (handed over, loaded on demand and releasable, still coming,
// broken). Also the one routine that draws an image of any list kind at a point.
#include "platform/WinTypes.h"
#include "platform/ui/ImgList.h"

#include <QString>

#include <memory>
#include <vector>

class TScaled;

enum TRFPictureStatus : uint8_t { rfppStatic, rfppDynamic, rfppDownloading, rfppBroken };

// A picture held by a picture list (a nine-patch drawer is one).
class TRFPictureObject
{
public:
    virtual ~TRFPictureObject() = default;
    // Draws the picture at its own size with its top-left at the point; false when this
    // kind of picture is not drawn that way.
    virtual bool DrawAt(TCanvas &aCanvas, Integer aX, Integer aY) const { return false; }
};

class TRFPictureList
{
public:
    explicit TRFPictureList(Integer aMaxSize96 = 0) : FMaxSize(aMaxSize96) {}
    virtual ~TRFPictureList() = default;
    // The largest side of a fitted picture, in device pixels.
    Integer MaxSize() const { return FMaxSize; }
    Integer MaxSizePx() const { return FMaxSize; }
    Integer CurrDPI() const { return FCurrDPI; }
    // Fits pictures into aMaxWH96ppiPx (at 96 dpi) at aCurrDPI.
    void init(Integer aMaxWH96ppiPx, Integer aCurrDPI);
    // Follows the scaler's density: the maximum is rescaled and pictures that can be loaded
    // again are released (they come back at the new size on demand).
    void scale(const TScaled *aScaler);
    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    // Takes the picture over; answers its index.
    Integer Add(const QString &aName, std::unique_ptr<TRFPictureObject> aPicture,
                TRFPictureStatus aStatus = rfppStatic);
    // The picture of an entry, nullptr for an index outside the list or an empty entry.
    TRFPictureObject *getPicture(Integer aIndex) const;
    QString getName(Integer aIndex) const;
    TRFPictureStatus getStatus(Integer aIndex) const;
    void setStatus(Integer aIndex, TRFPictureStatus aStatus);
    void Clear() { FItems.clear(); }
    // Releases the pictures of the entries that can be loaded again.
    void ClearCache();
    // Draws entry aImgInd at the point; answers whether a picture was drawn (without one
    // the placeholder is drawn, which draws nothing here).
    bool Draw(TCanvas &aCanvas, Integer aX, Integer aY, Integer aImgInd, TDrawingStyle aDrawStyle);
    virtual void DrawPlaceholder(TCanvas &aCanvas, Integer aX, Integer aY) {}

private:
    struct TEntry
    {
        QString Name;
        std::unique_ptr<TRFPictureObject> Picture;
        TRFPictureStatus Status = rfppStatic;
    };
    Integer FMaxSize;
    Integer FCurrDPI = 96;
    std::vector<TEntry> FItems;
};

// One image of an image list or a picture list drawn with its top-left at aPoint; false
// (nothing drawn) for a negative index, an index the list lacks or no list.
bool DrawImageAt(TCanvas &aCanvas, TCustomImageList *aList, Integer aImgInd, const TPoint &aPoint,
                 TDrawingStyle aDrawStyle);
bool DrawImageAt(TCanvas &aCanvas, TRFPictureList *aList, Integer aImgInd, const TPoint &aPoint,
                 TDrawingStyle aDrawStyle);
