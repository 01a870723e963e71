#pragma once
// Named pictures of a style table or a view: numbered entries the list owns, each with the
// picture it holds (or none yet), the size of its source, what became of it (handed over,
// loaded on demand and releasable, still coming, broken) and, for animated pictures, the
// animator that draws its frames. The list fits pictures into the largest side its density
// allows. Also the routines that draw an image of any list kind.
//
// Names of pictures mostly come from received content. Such a name is loaded only as a web
// address or an inline "data:" picture (through the picture cache's loader), an outgoing
// attachment by its key, or one of our own resources ("?res:NAME"); a local, network or
// device path is never opened for it. Only pictures the program itself loaded from a file
// (LoadFromFile), or lists that show the user's own files, are read from the disk again.
#include "SDK/ui/UnitCacheControl.h"
#include "platform/Events.h"
#include "platform/WinTypes.h"
#include "platform/ui/ImgList.h"

#include <QHash>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TScaled;
class TRFPictureList;
class TRFPictureObj;

// A picture a list entry holds: a decoded image, or a drawer of its own kind (a nine-patch
// frame).
class TRFGraphic
{
public:
    virtual ~TRFGraphic() = default;
    virtual Integer Width() const = 0;
    virtual Integer Height() const = 0;
    // Draws the picture at its own size with its top-left at the point; false when this
    // kind of picture is not drawn that way.
    virtual bool DrawAt(TCanvas &aCanvas, Integer aX, Integer aY) const { return false; }
    // Draws the picture into the rectangle: at its own size when it fits there, else
    // stretched into it. False when nothing was drawn.
    virtual bool DrawIn(TCanvas &aCanvas, const TRect &aRect) const;
    // The decoded image, for pictures that are one (nullptr for drawers).
    virtual const QImage *DecodedImage() const { return nullptr; }
};

// A decoded picture (PNG, JPEG, GIF, ...): drawn smoothly, and cut down to the list's
// largest side when a list takes it.
class TRFImagePicture : public TRFGraphic
{
public:
    explicit TRFImagePicture(QImage aImage) : FImage(std::move(aImage)) {}
    const QImage &Image() const { return FImage; }
    Integer Width() const override { return FImage.width(); }
    Integer Height() const override { return FImage.height(); }
    bool DrawAt(TCanvas &aCanvas, Integer aX, Integer aY) const override;
    bool DrawIn(TCanvas &aCanvas, const TRect &aRect) const override;
    const QImage *DecodedImage() const override { return &FImage; }

private:
    QImage FImage;
};

// Draws the frames of one animated picture. Animators are made by the registered
// factories; the entry owns its animator.
class TRFAnimator
{
public:
    explicit TRFAnimator(TRFPictureObj *aOwner) : FOwner(aOwner) {}
    virtual ~TRFAnimator() = default;
    TRFAnimator(const TRFAnimator &) = delete;
    TRFAnimator &operator=(const TRFAnimator &) = delete;
    // Draws the current frame at the point; false leaves the drawing to the picture.
    virtual bool Draw(TCanvas &aCanvas, Integer aX, Integer aY) { return false; }
    // Draws the due frame straight onto a view's canvas; false makes the animation step
    // redraw the item off-screen instead.
    virtual bool DrawFrameDirectly(TCanvas &aCanvas, Integer aID, Integer aX, Integer aY) { return false; }
    // The tick count of the frame after aNow; 0 for none.
    virtual uint32_t GetNextTimeOut(uint32_t aNow) { return 0; }
    TRFPictureObj *Owner() const { return FOwner; }

    // The tick count at which the next frame is due (0: at once).
    uint32_t FNextFrameTick = 0;

private:
    TRFPictureObj *FOwner;
};

// Makes an animator for a picture, or nullptr when the picture is not one it animates.
using TRFCreateAnimator = std::unique_ptr<TRFAnimator> (*)(TRFPictureObj *aPicObj);
// The program's list of animator factories (empty unless one is registered).
void RegisterAnimatorFactory(TRFCreateAnimator aFactory);
void UnregisterAnimatorFactory(TRFCreateAnimator aFactory);
void ClearAnimatorFactories();
// nullptr for an entry without a picture; else the first animator a factory makes.
std::unique_ptr<TRFAnimator> CreateAnimatorFor(TRFPictureObj *aPicObj);

// Counts the changes of the sizes picture-list entries are shown at (a picture arrived,
// was replaced or released, a list's largest side changed); wraps, but is never 0. A
// container that measured pictures keeps its layout only while the count stands.
uint16_t RFPictureSizeEpoch();
void RFPictureSizesChanged();
// Counts look-ups of picture-list entries: compared before and after a container's format,
// it tells whether what the container measured depends on pictures.
uint32_t RFPictureLookups();
void RFNotePictureLookup();

// One entry of a picture list.
class TRFPictureObj : public TCachePicture
{
public:
    explicit TRFPictureObj(const QString &aName = QString(), TRFPictureList *aList = nullptr);
    ~TRFPictureObj() override;

    // Frees the held picture and takes aValue. The source size is taken from it; a decoded
    // image given with a list is cut down to the list's largest side.
    virtual void SetPicture(std::unique_ptr<TRFGraphic> aValue, TRFPictureList *aPicList);
    TRFGraphic *Picture() const { return FPicture.get(); }
    // Drops the held picture (the source size stays).
    void ReleasePicture();
    virtual TRFAnimator *Animator() const { return nullptr; }

    // Each side clamped to 0..65535.
    void SetRealSize(int aWidth, int aHeight) override;
    // The source size fitted into a square of aMaxFitSidePx (never enlarged).
    TSize getFitSize(Integer aMaxFitSidePx) const;

    TRFPictureStatus Status() const override { return FStatus; }
    void SetStatus(TRFPictureStatus aStatus) override { FStatus = aStatus; }
    QString Name() const override { return FName; }
    int RealWidth() const override { return FRealWidth; }
    int RealHeight() const override { return FRealHeight; }
    // The picture cache hands a decoded picture over here.
    void SetPicture(const QImage &aImage) override;

    // The entry was loaded by the program from a file of its own choosing, so it may be
    // read from that file again after it was released.
    bool OwnFile() const { return FOwnFile; }
    void SetOwnFile(bool aValue) { FOwnFile = aValue; }

private:
    TRFPictureStatus FStatus = rfppStatic;
    uint16_t FRealWidth = 0;
    uint16_t FRealHeight = 0;
    QString FName;
    std::unique_ptr<TRFGraphic> FPicture;
    TRFPictureList *FList;
    bool FOwnFile = false;
};

// The kind of entry every picture list makes: a picture and, when a factory animates it,
// its animator.
class TRFPictureAnimeObj : public TRFPictureObj
{
public:
    using TRFPictureObj::TRFPictureObj;
    ~TRFPictureAnimeObj() override;
    void SetPicture(std::unique_ptr<TRFGraphic> aValue, TRFPictureList *aPicList) override;
    using TRFPictureObj::SetPicture;
    TRFAnimator *Animator() const override { return FAnimator.get(); }

private:
    std::unique_ptr<TRFAnimator> FAnimator;
};

// Loads the picture of a dynamic entry that holds none (the picture cache registers its
// loader at start-up): called with the list and the entry's index.
using TRFPictureLoader = void (*)(TCachePictureList *aPicList, int aIndex);
// Installs the loader (nullptr: none); answers the one it replaces.
TRFPictureLoader SetRFPictureLoader(TRFPictureLoader aLoader);

// A picture name of our own resources: "?res:" and a name of letters, digits and "_".
bool IsResPictureName(const QString &aName);
// Whether a picture name from received content may be loaded: a web address (http,
// https, "www."), an inline "data:" picture, an outgoing attachment key ("localbuf://")
// or one of our own resources; never a local, network or device path.
bool IsReceivedPictureNameAllowed(const QString &aName);

class TRFPictureList : public TCachePictureList
{
public:
    // aMaxSize96: the largest side of a fitted picture at 96 dpi (0: pictures are not cut).
    explicit TRFPictureList(Integer aMaxSize96 = 0) : FMaxSizePx(aMaxSize96) {}
    ~TRFPictureList() override;
    TRFPictureList(const TRFPictureList &) = delete;
    TRFPictureList &operator=(const TRFPictureList &) = delete;

    // The largest side of a fitted picture, in device pixels.
    Integer MaxSizePx() const { return FMaxSizePx; }
    Integer MaxSize() const { return FMaxSizePx; }
    Integer CurrDPI() const { return FCurrDPI; }
    // Fits pictures into aMaxWH96ppiPx (at 96 dpi) at aCurrDPI.
    void init(Integer aMaxWH96ppiPx, Integer aCurrDPI);
    // Follows the scaler's density: the maximum is rescaled and pictures that can be loaded
    // again are released (they come back at the new size on demand).
    void scale(const TScaled *aScaler);

    // The index of the entry named aName, else a new static entry under that name; a
    // given picture replaces the entry's.
    virtual Integer AddPicture(const QString &aName, std::unique_ptr<TRFGraphic> aPicture);
    // AddPicture, then the entry takes aStatus.
    Integer Add(const QString &aName, std::unique_ptr<TRFGraphic> aPicture, TRFPictureStatus aStatus = rfppStatic);
    // A picture known only by its name (received content): a dynamic entry, loaded on
    // demand by the rules above. Answers its index.
    Integer AddPictureByName(const QString &aName);
    // Loads a picture file the program chose itself (the user's own files): a dynamic
    // entry under the file name that may be read again later. -1 when the file is no
    // picture.
    Integer LoadFromFile(const QString &aFileName);

    Integer IndexOf(const QString &aName) const;
    TRFPictureObj *GetPictureObjByName(const QString &aName) const;
    TRFPictureObj *GetPictureObjByIndex(int aIndex) override;
    TRFPictureObj *PictureObj(Integer aIndex) const;
    int GetCount() const override { return Count(); }
    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    void Clear();
    // Releases the pictures of the entries that can be loaded again.
    void ClearCache();

    // The picture of an entry (nullptr out of range or when it holds none), its name and
    // status (broken out of range).
    TRFGraphic *getPicture(Integer aIndex) const;
    QString getName(Integer aIndex) const;
    TRFPictureStatus getStatus(Integer aIndex) const;
    void setStatus(Integer aIndex, TRFPictureStatus aStatus);

    // Loads a dynamic entry that holds no picture, by the rules above.
    virtual void EnsureLoaded(TRFPictureObj *aPicObj);
    // Drawn where an entry has nothing to draw; draws nothing here.
    virtual void DrawPlaceholder(TCanvas &aCanvas, Integer aX, Integer aY) {}

    // Entry aImgInd at its own size at the point; whether a picture was drawn.
    bool Draw(TCanvas &aCanvas, Integer aX, Integer aY, Integer aImgInd, TDrawingStyle aDrawStyle);
    // Entry aImgInd into the rectangle (stretched when it does not fit at its own size).
    bool DrawIn(TCanvas &aCanvas, Integer aX, Integer aY, Integer aWidth, Integer aHeight, Integer aImgInd,
                TDrawingStyle aDrawStyle);
    // A circle in aBgColor with the picture inside (also without a picture).
    void _DrawInCircle(TCanvas &aCanvas, const TRect &aRect, Integer aImgInd, TColor aBgColor);
    // 16 x 16 unless the entry holds a picture and has no animator.
    TSize getImageSizeInList(Integer aImgInd);
    // True unless the entry holds a picture of non-zero size.
    bool getIsImageBroken(Integer aImgInd);

    // Whether this list shows the user's own local files (never received content).
    bool AllowsLocalFiles() const override { return FAllowsLocalFiles; }
    void SetAllowsLocalFiles(bool aValue) { FAllowsLocalFiles = aValue; }

    // Raised by the owner of the list when a picture arrived.
    TNotifyEvent OnImageLoaded;

private:
    Integer FMaxSizePx;
    Integer FCurrDPI = 96;
    std::vector<std::unique_ptr<TRFPictureObj>> FItems;
    QHash<QString, Integer> FStrKeyIndexDict;
    bool FAllowsLocalFiles = false;
};

// One image of an image list or a picture list drawn with its top-left at aPoint; false
// (nothing drawn) for a negative index, an index the list lacks or no list.
bool DrawImageAt(TCanvas &aCanvas, TCustomImageList *aList, Integer aImgInd, const TPoint &aPoint,
                 TDrawingStyle aDrawStyle);
bool DrawImageAt(TCanvas &aCanvas, TRFPictureList *aList, Integer aImgInd, const TPoint &aPoint,
                 TDrawingStyle aDrawStyle);
// One image drawn into a rectangle: a stretchable list through its own stretched drawing,
// a plain list at its size when the rectangle has it and aAlpha is 255 (else stretched
// with alpha), a picture list with DrawIn. Whether something was drawn.
bool DrawImageIn(TCanvas &aCanvas, TCustomImageList *aList, Integer aImgInd, const TRect &aRect,
                 TDrawingStyle aDrawStyle, Byte aAlpha);
bool DrawImageIn(TCanvas &aCanvas, TRFPictureList *aList, Integer aImgInd, const TRect &aRect,
                 TDrawingStyle aDrawStyle, Byte aAlpha);
