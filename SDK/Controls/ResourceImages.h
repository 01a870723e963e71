#pragma once
// Bitmap strips and icons by name: the older small icons of the program are strips of square
// cells on magenta ("LINE_STATUSES": six presence states), loaded into a shared set of one
// cell size the first time somebody asks for them by name; the caller gets an image index and
// picks a cell by its shift. Icon groups, vector images of the store ("SVG_" names) and
// combined images (one cell drawn over another) come through the same sets. One set per cell
// size serves the whole program; windows acquire the size they use and release it when they
// go.
//
// A file "Images/<name>.bmp" in the program's folder replaces the built-in strip of that
// name. Names come from markup and other outside text too, so a name is looked for as a
// resource or file only when it is made of Latin letters, digits and "_" (vector names go to
// the store, which reads no files); any other name gives -1.
//
// The same unit puts a normal, custom blink or alarm icon on a window by resource name
// (TIconChanger, TFormIconChanger) for windows that show unread or alarm state in their
// title-bar and task-bar icon.
#include "SDK/Controls/DPIScaled.h"
#include "platform/Component.h"
#include "platform/Events.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"

#include <QString>

#include <map>
#include <memory>
#include <vector>

struct TResourceImageRec
{
    // The entry's first image in the set's list (-1 until set).
    Integer MinIndex = -1;
    // A strip: MinIndex plus its cell count; an icon or a single combined image: MinIndex.
    Integer MaxIndex = -1;
    bool IsICON = false;
};

// Where a cell smaller than the list's cells sits in its cell.
enum TResDrawAlign { rdaLeftTop, rdaLeftBottom };

// The set's list: some of its images are drawn from the image store instead of their
// pre-rendered cells when drawn into a rectangle, so they are sharp at every size.
class TRIImageListExStretch : public TImageListExStretch
{
public:
    using TImageListExStretch::TImageListExStretch;
    // Image aInnerIndex draws store image aExternalIndexFromVectorResources (0: nothing,
    // -1: its own cell).
    void setExternalIndex(Integer aInnerIndex, Integer aExternalIndexFromVectorResources);
    Integer externalIndex(Integer aInnerIndex) const;
    void _DrawIn(TCanvas &aCanvas, const TRect &aRect, Integer aImgInd, bool aEnabled, Byte aAlpha) override;

protected:
    void DoDraw(Integer aIndex, TCanvas &aCanvas, Integer aX, Integer aY, TDrawingStyle aStyle, bool aEnabled) override;

private:
    std::vector<Integer> FArrVectorImgIndexes;
};

// Sender (the set's image list), the strip just loaded, its name.
using TLoadResDoneEvent = TEvent<TComponent *, TBitmap &, const QString &>;

class TResourceImages : public TComponent
{
public:
    // A set of 16-pixel cells with an empty first image.
    explicit TResourceImages(TComponent *aOwner = nullptr);
    // Cells of aWidth x aWidth. With aAddEmptyImage image 0 is an empty cell that never
    // draws. The list is 32-bit whatever a32Bit says.
    TResourceImages(TComponent *aOwner, Integer aWidth, bool aAddEmptyImage, bool a32Bit);
    ~TResourceImages() override;

    TResDrawAlign ResDrawAlign = rdaLeftTop;
    TRIImageListExStretch *ImageList16x16() const { return FImageList16x16.get(); }
    TRIImageListExStretch *ImageList() const { return FImageList16x16.get(); }
    Integer ImageSize() const;
    TColor TransparentColor() const { return FTransparentColor; }
    // The coloured alarm clock's index in the 16-pixel set (worked out once).
    Integer ALARMImgInd();
    // After a strip was loaded from a built-in bitmap.
    TLoadResDoneEvent OnLoadResDone;

    // The index of cell aShiftIndex of a strip (clamped to its last cell), loading it into
    // aImageList (the set's own list when nullptr) on first use; a negative shift reads the
    // name as an icon group. -1 when there is no such image.
    Integer GetImageIndex(const QString &aResourceName, Integer aShiftIndex, TCustomImageList *aImageList = nullptr);
    Integer GetIconIndex(const QString &aResIconName);
    // The image into an icon; its index, or -1.
    Integer GetIcon(TIcon &aImage, const QString &aResourceName, Integer aShiftIndex);
    // An icon entry's own icon at the system icon size; any other image as it is.
    void GetIconEx(Integer aImgInd, TIcon &aImage);
    // One cell on magenta, magenta transparent; its index, or -1.
    Integer GetBitmap(TBitmap &aImage, const QString &aResourceName, Integer aShiftIndex);
    Integer Draw(TCanvas &aCanvas, Integer aX, Integer aY, const QString &aResourceName, Integer aShiftIndex,
                 TDrawingStyle aDrawingStyle = dsNormal, TImageType aImageType = itImage, bool aEnabled = true);
    // Whether the name is registered (loaded or added).
    bool ResourceExists(const QString &aResourceName) const;
    // A whole strip with one overlay cell drawn over each cell, under a name made of both;
    // the plain strip name when it cannot be composed.
    QString GetCombineResourceName(const QString &aCResurceName, Integer aCShiftIndex, const QString &aResourceName);
    // One cell with one overlay cell over it, made once.
    Integer GetImageIndexCombinedResource(const QString &aCResurceName, Integer aCShiftIndex, const QString &aResourceName,
                                          Integer aShiftIndex);
    // Adds a caller's strip or icon under a name; -1 when the name is empty or taken.
    Integer RegisterBitmap(const TBitmap &aBitmap, const QString &aResourceName);
    Integer RegisterIcon(const TIcon &aIcon, const QString &aResourceName);

private:
    // The entry of a name in a list, loading it on first use; nullptr when it cannot be had.
    TResourceImageRec *GetResourceRec(const QString &aName, TCustomImageList *aList);
    TResourceImageRec *FindRec(const QString &aKey) const;
    TResourceImageRec *AddRec(const QString &aKey, Integer aMinIndex, Integer aMaxIndex, bool aIsIcon);
    void ApplyVectorOverrides(const QString &aName, const TResourceImageRec &aRec, TCustomImageList *aList);
    QString NameOfIconIndex(Integer aIndex) const;

    // By name without regard to case.
    std::map<QString, std::unique_ptr<TResourceImageRec>> FItems;
    std::map<QString, QString> FItemNames;
    std::unique_ptr<TRIImageListExStretch> FImageList16x16;
    TColor FTransparentColor = clFuchsia;
    Integer FAlarmImageIndex = -1;
};

// ---------------------------------------------------------------- the shared sets

// The shared sets by cell size with their reference counts; the registry is the controls'
// set's (TControlsServices::ResourceImages) and ends with it.
struct TResourcesRefContainer
{
    std::unique_ptr<TResourceImages> ResourceImages;
    Integer RefCount = 0;
};
using TResourceRegistry = std::vector<std::unique_ptr<TResourcesRefContainer>>;

// The set of a cell size with one more reference (made on first use, in the installed
// controls' set).
TResourceImages *AcquireResourceImages(Integer aSize);
// One reference less (never below 0); the set goes with its last one.
void ReleaseResourceImages(Integer aSize);
// The set of a size without a reference; nullptr while no set was ever acquired.
TResourceImages *GetResourceImagesBySize(Integer aSize);
// Frees every set and the registry (the controls' set does at its end; tests start afresh
// with it).
void FreeResourceImages();
Integer GetResourceImageIndex(const QString &aResourceName, Integer aShiftIndex, Integer aSize);
Integer GetResourceIconIndex(const QString &aResIconName, Integer aSize);
TCustomImageList *GetResourceImageList16(Integer aSize, bool a32Bit = true);
// Step 0 is the grey alarm clock, step 1 the coloured one.
Integer GetAlarmImageIndex(Integer aStep, Integer aSize);
bool ResourceImageExists(const QString &aResourceName, Integer aSize, TResourceImages *aImages = nullptr);
Integer RegisterBitmapInResourceImages(const TBitmap *aBitmap, const QString &aResourceName, Integer aSize);
Integer RegisterIconInResourceImages(const TIcon *aIcon, const QString &aResourceName, Integer aSize,
                                     TResourceImages *aImages = nullptr);

// ---------------------------------------------------------------- strips and icons

// Whether a name may be looked for as a built-in image or an "Images" file.
bool IsResourceImageName(const QString &aName);
// The folder whose "<name>.bmp" files replace built-in strips: "Images" in the program's
// folder unless set (tests set their own; empty restores the default).
QString ResourceImagesOverrideDir();
void SetResourceImagesOverrideDir(const QString &aDir);

// The program's icon of that name at the system icon size; failures leave the icon alone.
void LoadIconFromResource(TIcon &aIcon, const QString &aIconName);
Integer AddBitmapResourceMasked(const QString &aResName, TCustomImageList *aList);
std::unique_ptr<TImageList> CreateImageListFromBitmapResource(const QString &aResName, Integer aSize);
// Every cell of the strip drawn over a copy of the background, as a new list.
std::unique_ptr<TImageList> CreateImageListOverBackground(const QString &aBackgroundRes, const QString &aStripRes,
                                                          Integer aSize);
// A cell of a strip with parts of two other cells copied over it: aRect1 from cell aShift1,
// aRect2 from cell aShift2 (empty rectangles copy nothing). nullptr without the set or a cell.
std::unique_ptr<TBitmap> ComposeResourceImageBitmap(const QString &aResourceName, Integer aBaseShift, Integer aShift1,
                                                    Integer aSize, const TRect &aRect2, const TRect &aRect1,
                                                    Integer aShift2);
// Adds a strip of square cells (side = the strip's height) to the list; the first index, and
// the cell count in aCount.
Integer AddBitmapStripToImageList(const TBitmap &aBitmap, TCustomImageList *aList, TColor aMaskColor, Integer &aCount,
                                  TResDrawAlign aAlign);

// ---------------------------------------------------------------- icon changers

enum TIconChangerType { ictNormal, ictBlinkCustom, ictBlinkAlarm };

class TIconChanger : public TComponent
{
public:
    explicit TIconChanger(TComponent *aOwner = nullptr);

    // Sets the normal or the custom blink icon; the shown icon follows when it is that one.
    void SetIcon(const QString &aResource, Integer aShift, bool aIsNormalIcon);
    TIconChangerType IconType() const { return FIconType; }
    void SetIconType(TIconChangerType aValue);

    virtual void UpdateIcon();
    // The icon to change (none here).
    virtual TIcon *GetBaseIcon() { return nullptr; }
    virtual TIconChangerType CorrectIconType(TIconChangerType aType) { return aType; }

protected:
    // An icon by name and shift: a negative shift names an icon group, shift 0 of an "SVG_"
    // name the store's image, anything else a cell of the 16-pixel set.
    void LoadIconTo(TIcon &aIcon, const QString &aName, Integer aShift);

    QString FNormalRes;
    Integer FNormalShift = -1;
    QString FBlinkCustomRes;
    Integer FBlinkCustomShift = -1;
    TIconChangerType FIconType = ictNormal;
};

// Changes its owner form's icon; never shows the alarm while the form is in front.
class TFormIconChanger : public TIconChanger
{
public:
    explicit TFormIconChanger(TComponent *aOwner);
    TIcon *GetBaseIcon() override;
    TIconChangerType CorrectIconType(TIconChangerType aType) override;

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    TCustomForm *FForm = nullptr;
};
