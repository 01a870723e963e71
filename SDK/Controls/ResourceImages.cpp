/*
 * Turns picture names into cell numbers of an image list, loading a picture when its name is first
 * asked for. GetImageIndex goes through GetResourceRec, which renders a vector image or loads a
 * bitmap strip, adds the cells to the list and records their range under the upper-cased name. A
 * side table ties cells to vector pictures, and drawing follows it before the cell's own pixels.
 * Sets are shared by size in a registry made by the first AcquireResourceImages; until then
 * lookups by size find nothing. TIconChanger picks window icons from the same sources.
 */
#include "SDK/Controls/ResourceImages.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/VGPImageList.h"
#include "platform/ui/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QBuffer>
#include <QPainter>

#include <algorithm>

namespace {

// The mask colour that means "none": the bitmap keeps its own pixels.
constexpr TColor kNoResMaskColor = -1;
// Icons are made at this size when no list decides it.
constexpr Integer kSystemIconSize = 32;

QString &OverrideDirSetting()
{
    // static: test hook (tests point the replacement files at their own folder)
    static QString dir;
    return dir;
}

// The control set's registry of shared sets; null while none was acquired in it (or no set
// is installed: then there are no shared sets to find).
std::unique_ptr<TResourceRegistry> *ResourceRegistryHolder()
{
    TControlsServices *set = TControlsServices::Current();
    return set ? &set->ResourceImages : nullptr;
}

TResourceRegistry *ResourceRegistry()
{
    // Null both when no control set is installed and when none of its shared sets was acquired
    // yet; callers treat the two alike.
    std::unique_ptr<TResourceRegistry> *holder = ResourceRegistryHolder();
    return holder ? holder->get() : nullptr;
}

void FreeResourceRegistry()
{
    // Frees the shared sets whatever their use counts are, so pointers handed out by
    // AcquireResourceImages are dead afterwards.
    if (std::unique_ptr<TResourceRegistry> *holder = ResourceRegistryHolder())
        holder->reset();
}

TResourcesRefContainer *FindResourceContainer(Integer aSize)
{
    TResourceRegistry *registry = ResourceRegistry();
    if (!registry)
        return nullptr;
    for (const auto &c : *registry)
        if (c->ResourceImages->ImageSize() == aSize)
            return c.get();
    return nullptr;
}

// Finds the container of a size, or makes one (the registry must exist).
TResourcesRefContainer *FindOrAddResourceContainer(Integer aSize)
{
    if (TResourcesRefContainer *c = FindResourceContainer(aSize))
        return c;
    // A set made here is not counted as used; AcquireResourceImages adds the count itself. It has
    // no owner component, since the container's unique_ptr frees it.
    auto c = std::make_unique<TResourcesRefContainer>();
    c->ResourceImages = std::make_unique<TResourceImages>(nullptr, aSize, true, true);
    ResourceRegistry()->push_back(std::move(c));
    return ResourceRegistry()->back().get();
}

// The image of an icon group resource that best fits a cell of aSize: the exact size, else
// the smallest larger one, else the largest; scaled to the cell. Null when there is none.
QImage LoadIconGroupImage(const QString &aName, Integer aSize)
{
    const QByteArray data = LoadResourceData(aName, RT_GROUP_ICON);
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Exact first, then the smaller of the larger ones, then the larger of the smaller ones.
    const auto rank = [aSize](int aWidth) {
        // For a cell of 20 with images of 16, 24 and 32 the ranks are (2, -16), (1, 24) and (1,
        // 32), so 24 wins. For 48 with 16 and 32 it is 32, as -32 is less than -16.
        if (aWidth == aSize)
            return std::pair<int, int>(0, 0);
        return aWidth > aSize ? std::pair<int, int>(1, aWidth) : std::pair<int, int>(2, -aWidth);
    };
    QImage best;
    const int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        const QImage img = reader.read();
        if (!img.isNull() && (best.isNull() || rank(img.width()) < rank(best.width())))
            best = img;
    }
    if (best.isNull())
        return best;
    best = best.convertToFormat(QImage::Format_ARGB32);
    if (best.width() != aSize || best.height() != aSize)
        best = best.scaled(aSize, aSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return best;
}

// A bitmap resource, or its "Images" file when one is there.
bool LoadStripBitmap(const QString &aName, TBitmap &aBitmap, bool &aFromResource)
{
    // A replacement file leaves the flag false, which keeps GetResourceRec from calling
    // OnLoadResDone for it. aName goes into the path as it is, so the caller checks it beforehand.
    aFromResource = false;
    const QString file = QDir(ResourceImagesOverrideDir()).filePath(aName + QStringLiteral(".bmp"));
    if (QFileInfo(file).isFile() && aBitmap.LoadFromFile(file))
        return true;
    if (!aBitmap.LoadFromData(LoadResourceData(aName, RT_BITMAP)))
        return false;
    aFromResource = true;
    return true;
}

// Draws the list's images into a transparent strip, each base cell with the overlay over
// it, and adds the strip; the first new index, or -1.
Integer ComposeOverlayStrip(TCustomImageList *aList, Integer aFirst, Integer aLast, Integer aOverlay)
{
    if (!aList || aLast < aFirst)
        return -1;
    // aLast is included. Cells 5 to 7 of a 16 pixel list give a strip 48 wide with the cells at x
    // 0, 16 and 32.
    const Integer cells = aLast - aFirst + 1;
    TBitmap strip(aList->Width() * cells, aList->Height());
    ClearBitmap32(strip);
    strip.AlphaFormat = afDefined;
    for (Integer i = aFirst; i <= aLast; ++i) {
        const Integer x = (i - aFirst) * aList->Width();
        aList->Draw(strip.Canvas(), x, 0, i, true);
        aList->Draw(strip.Canvas(), x, 0, aOverlay, true);
    }
    // Drawing has to be finished before the list reads the strip's pixels.
    strip.Canvas().Release();
    return aList->Add(strip);
}

} // namespace

// ---------------------------------------------------------------- TRIImageListExStretch

void TRIImageListExStretch::setExternalIndex(Integer aInnerIndex, Integer aExternalIndexFromVectorResources)
{
    if (aInnerIndex < 0)
        return;
    // New entries start at -1, which means the cell has no vector picture and draws its own
    // pixels. 0 means the cell draws nothing, and a positive number is an index in the vector
    // store. Setting entry 5 of an empty table makes it 6 long with -1 in 0 to 4.
    if (FArrVectorImgIndexes.size() < static_cast<size_t>(aInnerIndex) + 1)
        FArrVectorImgIndexes.resize(static_cast<size_t>(aInnerIndex) + 1, -1);
    FArrVectorImgIndexes[static_cast<size_t>(aInnerIndex)] = aExternalIndexFromVectorResources;
}

Integer TRIImageListExStretch::externalIndex(Integer aInnerIndex) const
{
    if (aInnerIndex < 0 || static_cast<size_t>(aInnerIndex) >= FArrVectorImgIndexes.size())
        return -1;
    return FArrVectorImgIndexes[static_cast<size_t>(aInnerIndex)];
}

void TRIImageListExStretch::DoDraw(Integer aIndex, TCanvas &aCanvas, Integer aX, Integer aY, TDrawingStyle aStyle,
                                   bool aEnabled)
{
    // The empty first image never draws.
    if (aIndex == 0 && externalIndex(0) == 0)
        return;
    // A vector picture's own cell is only its place in the list: the picture is drawn from
    // the vector store, as a stretched draw does, so a plain draw keeps its transparency.
    const Integer external = aIndex >= 1 ? externalIndex(aIndex) : -1;
    if (external == 0)
        return;
    if (external > 0) {
        GetVGPImageContainer()->_DrawIn(aCanvas, Rect(aX, aY, aX + Width(), aY + Height()), external, 1, aEnabled ? 1.0f : 0.5f);
        return;
    }
    TImageListExStretch::DoDraw(aIndex, aCanvas, aX, aY, aStyle, aEnabled);
}

void TRIImageListExStretch::_DrawIn(TCanvas &aCanvas, const TRect &aRect, Integer aImgInd, bool aEnabled, Byte aAlpha)
{
    const Integer external = aImgInd >= 1 ? externalIndex(aImgInd) : -1;
    if (external == 0)
        return;
    if (external > 0) {
        // The opacity comes from aAlpha alone here: 255 is 1.0 and 51 is 0.2.
        GetVGPImageContainer()->_DrawIn(aCanvas, aRect, external, 1, aAlpha / 255.0f);
        return;
    }
    TImageListExStretch::_DrawIn(aCanvas, aRect, aImgInd, aEnabled, aAlpha);
}

// ---------------------------------------------------------------- TResourceImages

TResourceImages::TResourceImages(TComponent *aOwner) : TResourceImages(aOwner, 16, true, true) {}

TResourceImages::TResourceImages(TComponent *aOwner, Integer aWidth, bool aAddEmptyImage, bool)
    : TComponent(aOwner), FImageList16x16(std::make_unique<TRIImageListExStretch>(aWidth, aWidth))
{
    FImageList16x16->setIsOldBMPList(true);
    // The depth is set before HandleNeeded creates the list, and AddBitmapStripToImageList later
    // chooses its way of adding by it.
    FImageList16x16->ColorDepth = cd32Bit;
    FImageList16x16->HandleNeeded();
    if (aAddEmptyImage) {
        // The empty cell takes index 0, so real pictures start at 1 and 0 can stand for no
        // picture. Its external index of 0 makes DoDraw skip it.
        TBitmap empty(aWidth, aWidth);
        ClearBitmap32(empty);
        empty.AlphaFormat = afDefined;
        if (FImageList16x16->Add(empty) == 0)
            FImageList16x16->setExternalIndex(0, 0);
    }
}

TResourceImages::~TResourceImages()
{
    Destroying();
}

Integer TResourceImages::ImageSize() const
{
    return FImageList16x16 ? FImageList16x16->Height() : 16;
}

Integer TResourceImages::ALARMImgInd()
{
    // Cell 1 of the alarm strip is looked up once and remembered. A failed lookup leaves a
    // negative number, so the next call tries again.
    if (FAlarmImageIndex < 0)
        FAlarmImageIndex = GetResourceImageIndex(QStringLiteral("BTN_ALARMS"), 1, 16);
    return FAlarmImageIndex;
}

TResourceImageRec *TResourceImages::FindRec(const QString &aKey) const
{
    // Names are matched without regard to case, since AddRec stores its keys upper-cased as well.
    const auto it = FItems.find(aKey.toUpper());
    return it == FItems.end() ? nullptr : it->second.get();
}

TResourceImageRec *TResourceImages::AddRec(const QString &aKey, Integer aMinIndex, Integer aMaxIndex, bool aIsIcon)
{
    auto rec = std::make_unique<TResourceImageRec>();
    // For a strip aMaxIndex is one past the last cell, while a single image has it equal to
    // aMinIndex; readers of the range must allow for both.
    rec->MinIndex = aMinIndex;
    rec->MaxIndex = aMaxIndex;
    rec->IsICON = aIsIcon;
    TResourceImageRec *r = rec.get();
    // The record lives on the heap, so pointers to it stay good while other names are added.
    // FItemNames keeps the spelling that was asked for, because the key has lost it.
    FItems[aKey.toUpper()] = std::move(rec);
    FItemNames[aKey.toUpper()] = aKey;
    return r;
}

TResourceImageRec *TResourceImages::GetResourceRec(const QString &aName, TCustomImageList *aList)
{
    TCustomImageList *list = aList ? aList : FImageList16x16.get();
    const bool own = list == FImageList16x16.get();
    // One name can be loaded into several lists, each with its own cell numbers, so a foreign
    // list's key has its Name in front. Two foreign lists must therefore have different names.
    const QString key = own ? aName : list->Name + QStringLiteral("=>") + aName;
    // Known names are answered before the name is checked, which is how composed names with
    // characters such as @ are found again.
    if (TResourceImageRec *rec = FindRec(key))
        return rec;
    if (aName.trimmed().isEmpty())
        return nullptr;
    try {
        TBitmap bitmap;
        TColor mask = FTransparentColor;
        // The store's fixed composites ("CST_…", "CUSTOM_SVG_…") are vector images too.
        const bool composite = aName.startsWith(QLatin1String("CST_")) || aName.startsWith(QLatin1String("CUSTOM_SVG_"));
        if (aName.startsWith(QLatin1String("SVG_")) || (composite && GetVGPImageContainer()->hasImageName(aName))) {
            // A vector image: one pre-rendered cell, drawn from the store where it can be.
            const Integer store = GetVGPImageIndex(aName);
            bitmap.SetSize(list->Width(), list->Height());
            bitmap.AlphaFormat = afIgnored;
            bitmap.Canvas().Brush().SetColor(clWhite);
            bitmap.Canvas().FillRect(Rect(0, 0, list->Width(), list->Height()));
            GetVGPImageContainer()->_DrawIn(bitmap.Canvas(), Rect(0, 0, list->Width(), list->Height()), store, -1, 1);
            bitmap.Canvas().Release();
            // The number is set before the cell is added: the next image gets index Count(), so
            // the count must be read now. Lists of another class have no such table and show the
            // rendered cell.
            if (auto *ri = dynamic_cast<TRIImageListExStretch *>(list))
                ri->setExternalIndex(list->Count(), store);
            mask = kNoResMaskColor;
        } else {
            // The name becomes part of a file path and a resource path: only plain names do.
            if (!IsResourceImageName(aName))
                return nullptr;
            bool fromResource = false;
            if (!LoadStripBitmap(aName, bitmap, fromResource))
                return nullptr;
            // The handler gets the strip before it is cut into cells, and only for pictures from
            // the resources.
            if (fromResource && OnLoadResDone)
                OnLoadResDone(list, bitmap, aName);
        }
        Integer count = 0;
        const Integer first = AddBitmapStripToImageList(bitmap, list, mask, count, ResDrawAlign);
        if (first < 0 || count <= 0)
            return nullptr;
        TResourceImageRec *rec = AddRec(key, first, first + count, false);
        ApplyVectorOverrides(aName, *rec, list);
        return rec;
    } catch (...) {
        // Nothing is recorded on failure, so a later call tries to load the picture again.
        return nullptr;
    }
}

void TResourceImages::ApplyVectorOverrides(const QString &aName, const TResourceImageRec &aRec, TCustomImageList *aList)
{
    auto *list = dynamic_cast<TRIImageListExStretch *>(aList);
    if (!list)
        return;
    struct TOverride
    {
        const char *Strip;
        Integer MinCells;
        Integer Cell;
        const char *Vector;
    };
    static const TOverride overrides[] = {
        {"CATALOG_MAIN", 14, 5, "SVG_MARK_FOLDER$yellow"},
        {"CATALOG_MAIN", 14, 9, "SVG_TASK_PERSON_WBRD"},
        {"BTN_CATVIEW", 3, 0, "SVG_ACT_GUIDE"},
        {"BTN_CATVIEW", 3, 1, "SVG_SEARCH_MENU_BLUE$small;SVG_CONTACT_GROUP_DOWN$mrklb"},
        {"BTN_CATVIEW", 3, 2, "SVG_CONTACT_GROUP_DOWN$small"},
        {"BTN_ALARMS", 2, 0, "SVG_ALARM_CLOCK_GRAY"},
        {"BTN_ALARMS", 2, 1, "SVG_ALARM_CLOCK_COLOR"},
    };
    const Integer cells = aRec.MaxIndex - aRec.MinIndex;
    for (const TOverride &o : overrides) {
        // A strip with fewer cells than expected, such as a shorter replacement file, is left
        // alone, since the cell numbers could mean other pictures or run past its end. With
        // MinIndex 20, cell 5 is list index 25.
        if (aName != QLatin1String(o.Strip) || cells < o.MinCells)
            continue;
        try {
            list->setExternalIndex(aRec.MinIndex + o.Cell, GetVGPImageIndex(QString::fromLatin1(o.Vector)));
        } catch (...) {
            // Without its vector image the cell draws its own bitmap.
        }
    }
}

Integer TResourceImages::GetImageIndex(const QString &aResourceName, Integer aShiftIndex, TCustomImageList *aImageList)
{
    // A negative shift asks for an icon group instead of a bitmap strip; such icons go into the
    // set's own list, whatever aImageList says.
    if (aShiftIndex < 0)
        return GetIconIndex(aResourceName);
    const TResourceImageRec *rec = GetResourceRec(aResourceName, aImageList);
    if (!rec)
        return -1;
    // A shift past the end gives the last cell: with a range of 10 to 13 the last shift is 2, so a
    // shift of 5 gives 12. The max covers icons, whose two limits are equal.
    const Integer last = std::max(0, rec->MaxIndex - rec->MinIndex - 1);
    return rec->MinIndex + std::min(aShiftIndex, last);
}

Integer TResourceImages::GetIconIndex(const QString &aResIconName)
{
    // This also finds names given to RegisterIcon or composed at run time, which need not be plain
    // resource names.
    if (const TResourceImageRec *rec = FindRec(aResIconName))
        return rec->MinIndex;
    // A name without an icon group behind it gives -1 like any other missing image.
    if (!IsResourceImageName(aResIconName))
        return -1;
    try {
        const QImage img = LoadIconGroupImage(aResIconName, FImageList16x16->Width());
        if (img.isNull())
            return -1;
        const Integer index = FImageList16x16->AddImage(img);
        if (index < 0)
            return -1;
        // The icon mark lets NameOfIconIndex lead from the index back to the name.
        return AddRec(aResIconName, index, index, true)->MinIndex;
    } catch (...) {
        return -1;
    }
}

Integer TResourceImages::GetIcon(TIcon &aImage, const QString &aResourceName, Integer aShiftIndex)
{
    const Integer index = GetImageIndex(aResourceName, aShiftIndex);
    if (index < 0)
        return -1;
    aImage.SetImage(FImageList16x16->GetImage(index));
    return index;
}

QString TResourceImages::NameOfIconIndex(Integer aIndex) const
{
    for (const auto &[key, rec] : FItems)
        if (rec->IsICON && rec->MinIndex == aIndex)
            return FItemNames.at(key);
    return QString();
}

void TResourceImages::GetIconEx(Integer aImgInd, TIcon &aImage)
{
    // An icon is loaded afresh by name at 32 pixels, so it does not come out at the list's cell
    // size. Other indexes get the cell itself.
    const QString name = NameOfIconIndex(aImgInd);
    if (!name.isEmpty()) {
        LoadIconFromResource(aImage, name);
        return;
    }
    const QImage img = FImageList16x16->GetImage(aImgInd);
    if (!img.isNull())
        aImage.SetImage(img);
}

Integer TResourceImages::GetBitmap(TBitmap &aImage, const QString &aResourceName, Integer aShiftIndex)
{
    const Integer index = GetImageIndex(aResourceName, aShiftIndex);
    if (index < 0)
        return -1;
    const Integer w = FImageList16x16->Width();
    const Integer h = FImageList16x16->Height();
    aImage.SetSize(w, h);
    // Pixels the picture leaves open keep the clFuchsia filling, which is then declared the
    // bitmap's transparent colour.
    aImage.Canvas().Brush().SetColor(clFuchsia);
    aImage.Canvas().FillRect(Rect(0, 0, w, h));
    FImageList16x16->Draw(aImage.Canvas(), 0, 0, index, true);
    aImage.Canvas().Release();
    aImage.TransparentColor = clFuchsia;
    aImage.Transparent = true;
    return index;
}

Integer TResourceImages::Draw(TCanvas &aCanvas, Integer aX, Integer aY, const QString &aResourceName, Integer aShiftIndex,
                              TDrawingStyle aDrawingStyle, TImageType aImageType, bool aEnabled)
{
    const Integer index = GetImageIndex(aResourceName, aShiftIndex);
    if (index >= 0)
        FImageList16x16->Draw(aCanvas, aX, aY, index, aDrawingStyle, aImageType, aEnabled);
    return index;
}

bool TResourceImages::ResourceExists(const QString &aResourceName) const
{
    if (aResourceName.trimmed().isEmpty())
        return false;
    // True only for names already recorded in this set; nothing is loaded to find out.
    return FindRec(aResourceName) != nullptr;
}

QString TResourceImages::GetCombineResourceName(const QString &aCResurceName, Integer aCShiftIndex,
                                                const QString &aResourceName)
{
    // Cell 2 of OK over the strip BTN is named OK_2@BTN. A second call finds the record and
    // composes nothing.
    const QString name = aCResurceName + QLatin1Char('_') + QString::number(aCShiftIndex) + QLatin1Char('@') + aResourceName;
    if (FindRec(name))
        return name;
    try {
        const TResourceImageRec *base = GetResourceRec(aResourceName, nullptr);
        if (!base)
            return aResourceName;
        // This lookup may add records and cells, but base stays valid because records are held by
        // pointer.
        const Integer overlay = GetImageIndex(aCResurceName, aCShiftIndex);
        if (overlay < 0)
            return aResourceName; // nothing to put over the strip
        // Turns the end of the range into an included index: 10 to 13 gives 12, and an icon with
        // 10 to 10 gives 10.
        const Integer last = base->MaxIndex > base->MinIndex ? base->MaxIndex - 1 : base->MinIndex;
        const Integer first = ComposeOverlayStrip(FImageList16x16.get(), base->MinIndex, last, overlay);
        if (first < 0)
            return aResourceName;
        // The new strip has as many cells as the base strip, so callers use the same shift with
        // the new name. On failure the plain name is returned and the picture appears without the
        // overlay.
        AddRec(name, first, first + (last - base->MinIndex + 1), false);
        return name;
    } catch (...) {
        return aResourceName;
    }
}

Integer TResourceImages::GetImageIndexCombinedResource(const QString &aCResurceName, Integer aCShiftIndex,
                                                       const QString &aResourceName, Integer aShiftIndex)
{
    // The shift of the base picture is part of this name, unlike in GetCombineResourceName,
    // because just one cell is composed.
    const QString name = QStringLiteral("%1_%2@%3_%4").arg(aCResurceName).arg(aCShiftIndex).arg(aResourceName).arg(aShiftIndex);
    if (const TResourceImageRec *rec = FindRec(name))
        return rec->MinIndex;
    const Integer base = GetImageIndex(aResourceName, aShiftIndex);
    const Integer overlay = GetImageIndex(aCResurceName, aCShiftIndex);
    // A missing one leaves the other alone in the picture; with neither there is nothing.
    if (base < 0 && overlay < 0)
        return -1;
    Integer first = -1;
    if (base >= 0) {
        first = ComposeOverlayStrip(FImageList16x16.get(), base, base, overlay);
    } else {
        first = ComposeOverlayStrip(FImageList16x16.get(), overlay, overlay, -1);
    }
    if (first < 0)
        return -1;
    return AddRec(name, first, first, false)->MinIndex;
}

Integer TResourceImages::RegisterBitmap(const TBitmap &aBitmap, const QString &aResourceName)
{
    // A known name is refused here and keeps its picture, whereas RegisterIcon answers with the
    // index it has.
    if (aResourceName.trimmed().isEmpty() || FindRec(aResourceName) || aBitmap.Empty())
        return -1;
    Integer count = 0;
    const Integer first = AddBitmapStripToImageList(aBitmap, FImageList16x16.get(), FTransparentColor, count, ResDrawAlign);
    if (first < 0 || count <= 0)
        return -1;
    return AddRec(aResourceName, first, first + count, false)->MinIndex;
}

Integer TResourceImages::RegisterIcon(const TIcon &aIcon, const QString &aResourceName)
{
    if (aResourceName.trimmed().isEmpty())
        return -1;
    if (const TResourceImageRec *rec = FindRec(aResourceName))
        return rec->MinIndex;
    if (aIcon.Empty())
        return -1;
    const Integer index = FImageList16x16->AddImage(aIcon.Image());
    if (index < 0)
        return -1;
    return AddRec(aResourceName, index, index, true)->MinIndex;
}

// ---------------------------------------------------------------- the shared sets

TResourceImages *AcquireResourceImages(Integer aSize)
{
    // The shared sets belong to the controls' set: they go with it, like the windows that
    // draw from them.
    std::unique_ptr<TResourceRegistry> &registry = TControlsServices::Required().ResourceImages;
    // Making the registry here is what lets the lookups by size start to work.
    if (!registry)
        registry = std::make_unique<TResourceRegistry>();
    TResourcesRefContainer *c = FindOrAddResourceContainer(aSize);
    // Each acquire needs one ReleaseResourceImages with the same size.
    ++c->RefCount;
    return c->ResourceImages.get();
}

void ReleaseResourceImages(Integer aSize)
{
    TResourceRegistry *registry = ResourceRegistry();
    if (!registry)
        return;
    TResourcesRefContainer *c = FindOrAddResourceContainer(aSize);
    // Extra releases stop at zero. At zero the set is destroyed with its list and records, so
    // nobody may keep a pointer to them; the registry itself stays, and later lookups make a new
    // set on demand.
    c->RefCount = std::max<Integer>(c->RefCount - 1, 0);
    if (c->RefCount == 0)
        std::erase_if(*registry, [c](const std::unique_ptr<TResourcesRefContainer> &p) { return p.get() == c; });
}

TResourceImages *GetResourceImagesBySize(Integer aSize)
{
    if (!ResourceRegistry())
        return nullptr;
    return FindOrAddResourceContainer(aSize)->ResourceImages.get();
}

void FreeResourceImages()
{
    FreeResourceRegistry();
}

Integer GetResourceImageIndex(const QString &aResourceName, Integer aShiftIndex, Integer aSize)
{
    if (aResourceName.isEmpty())
        return -1;
    TResourceImages *set = GetResourceImagesBySize(aSize);
    return set ? set->GetImageIndex(aResourceName, aShiftIndex, nullptr) : -1;
}

Integer GetResourceIconIndex(const QString &aResIconName, Integer aSize)
{
    TResourceImages *set = GetResourceImagesBySize(aSize);
    return set ? set->GetIconIndex(aResIconName) : -1;
}

TCustomImageList *GetResourceImageList16(Integer aSize, bool)
{
    TResourceImages *set = GetResourceImagesBySize(aSize);
    return set ? set->ImageList16x16() : nullptr;
}

Integer GetAlarmImageIndex(Integer aStep, Integer aSize)
{
    TResourceImages *set = GetResourceImagesBySize(aSize);
    if (!set)
        return -1;
    const Integer alarm = set->ALARMImgInd();
    // ALARMImgInd asks for the strip's cell 1, so step 1 gives that cell and step 0 the one before
    // it: with 8 found, steps 0 and 1 give 7 and 8.
    return alarm < 0 ? -1 : aStep + alarm - 1;
}

bool ResourceImageExists(const QString &aResourceName, Integer aSize, TResourceImages *aImages)
{
    TResourceImages *set = aImages ? aImages : GetResourceImagesBySize(aSize);
    return set && set->ResourceExists(aResourceName);
}

Integer RegisterBitmapInResourceImages(const TBitmap *aBitmap, const QString &aResourceName, Integer aSize)
{
    if (!aBitmap || aResourceName.trimmed().isEmpty())
        return -1;
    TResourceImages *set = GetResourceImagesBySize(aSize);
    return set ? set->RegisterBitmap(*aBitmap, aResourceName) : -1;
}

Integer RegisterIconInResourceImages(const TIcon *aIcon, const QString &aResourceName, Integer aSize,
                                     TResourceImages *aImages)
{
    if (aResourceName.trimmed().isEmpty())
        return -1;
    TResourceImages *set = aImages ? aImages : GetResourceImagesBySize(aSize);
    if (!set)
        return -1;
    // A name already known needs no icon, so aIcon may be null then.
    if (set->ResourceExists(aResourceName))
        return set->GetIconIndex(aResourceName);
    return aIcon ? set->RegisterIcon(*aIcon, aResourceName) : -1;
}

// ---------------------------------------------------------------- strips and icons

bool IsResourceImageName(const QString &aName)
{
    if (aName.isEmpty())
        return false;
    for (QChar c : aName) {
        const char16_t u = c.unicode();
        // Only ASCII letters, digits and the underscore pass, so a name cannot hold a dot or a
        // path separator. CATALOG_MAIN passes; a vector name with $ in it does not and must be
        // handled before this test.
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

QString ResourceImagesOverrideDir()
{
    if (!OverrideDirSetting().isEmpty())
        return OverrideDirSetting();
    // applicationDirPath needs an application object; before there is one the current directory is
    // used.
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir(appDir).filePath(QStringLiteral("Images"));
}

void SetResourceImagesOverrideDir(const QString &aDir)
{
    OverrideDirSetting() = aDir;
}

void LoadIconFromResource(TIcon &aIcon, const QString &aIconName)
{
    if (!IsResourceImageName(aIconName))
        return;
    try {
        const QImage img = LoadIconGroupImage(aIconName, kSystemIconSize);
        if (!img.isNull())
            aIcon.SetImage(img);
    } catch (...) {
        // No such icon: the icon stays as it was.
    }
}

Integer AddBitmapResourceMasked(const QString &aResName, TCustomImageList *aList)
{
    // Unlike GetResourceRec this keeps no record, so each successful call adds the cells again,
    // and the replacement folder is not looked at.
    if (!aList || !IsResourceImageName(aResName))
        return -1;
    try {
        TBitmap bitmap;
        if (!bitmap.LoadFromData(LoadResourceData(aResName, RT_BITMAP)))
            return -1;
        return aList->AddMasked(bitmap, clFuchsia);
    } catch (...) {
        return -1;
    }
}

std::unique_ptr<TImageList> CreateImageListFromBitmapResource(const QString &aResName, Integer aSize)
{
    // The caller owns the new list; a failure gives null and not an empty list.
    if (!IsResourceImageName(aResName) || aSize <= 0)
        return nullptr;
    try {
        TBitmap bitmap;
        if (!bitmap.LoadFromData(LoadResourceData(aResName, RT_BITMAP)))
            return nullptr;
        bitmap.PixelFormat = pf32bit;
        auto list = std::make_unique<TImageList>(aSize, aSize);
        list->ColorDepth = cd32Bit;
        if (list->AddMasked(bitmap, clFuchsia) < 0)
            return nullptr;
        return list;
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<TImageList> CreateImageListOverBackground(const QString &aBackgroundRes, const QString &aStripRes,
                                                          Integer aSize)
{
    // Made first, because the failures below return it empty rather than null.
    auto list = std::make_unique<TImageList>(aSize, aSize);
    list->ColorDepth = cd32Bit;
    if (!IsResourceImageName(aBackgroundRes) || !IsResourceImageName(aStripRes) || aSize <= 0)
        return list;
    try {
        TBitmap background;
        TBitmap strip;
        if (!background.LoadFromData(LoadResourceData(aBackgroundRes, RT_BITMAP)) ||
            !strip.LoadFromData(LoadResourceData(aStripRes, RT_BITMAP)) || strip.Height() <= 0)
            return list;
        // The strip is cut into squares of its height. A strip of 48 x 16 with aSize 24 gives 3
        // cells and a result of 72 x 24, each cell drawn over its own copy of the background at x
        // 0, 24 and 48.
        TImageList cells(strip.Height(), strip.Height());
        cells.AddMasked(strip, clFuchsia);
        TBitmap result(aSize * cells.Count(), aSize);
        for (Integer i = 0; i < cells.Count(); ++i) {
            result.Canvas().Draw(i * aSize, 0, background);
            cells.Draw(result.Canvas(), i * aSize, 0, i, true);
        }
        result.Canvas().Release();
        list->AddMasked(result, clFuchsia);
    } catch (...) {
        // Missing pictures: the list stays empty.
    }
    return list;
}

std::unique_ptr<TBitmap> ComposeResourceImageBitmap(const QString &aResourceName, Integer aBaseShift, Integer aShift1,
                                                    Integer aSize, const TRect &aRect2, const TRect &aRect1,
                                                    Integer aShift2)
{
    TResourceImages *set = GetResourceImagesBySize(aSize);
    if (!set)
        return nullptr;
    const Integer base = set->GetImageIndex(aResourceName, aBaseShift);
    const Integer one = set->GetImageIndex(aResourceName, aShift1);
    const Integer two = set->GetImageIndex(aResourceName, aShift2);
    if (base < 0 || one < 0 || two < 0)
        return nullptr;
    TCustomImageList *list = set->ImageList16x16();
    const Integer side = list->Width();
    // Draws one cell over clFuchsia. That colour stays in the result wherever the pictures are
    // open, and no transparent colour is set on it here.
    auto cell = [&](TBitmap &aBitmap, Integer aIndex) {
        aBitmap.SetSize(side, side);
        aBitmap.Canvas().Brush().SetColor(clFuchsia);
        aBitmap.Canvas().FillRect(Rect(0, 0, side, side));
        list->Draw(aBitmap.Canvas(), 0, 0, aIndex, true);
        aBitmap.Canvas().Release();
    };
    auto result = std::make_unique<TBitmap>();
    cell(*result, base);
    // The second rectangle is copied last and wins where the two overlap. Source and target are
    // the same rectangle, so each patch keeps its place in the cell.
    const std::pair<const TRect *, Integer> parts[] = {{&aRect1, one}, {&aRect2, two}};
    for (const auto &[rect, index] : parts) {
        if (rect->IsEmpty())
            continue;
        TBitmap scratch;
        cell(scratch, index);
        result->Canvas().CopyRect(*rect, scratch, *rect);
        result->Canvas().Release();
    }
    return result;
}

Integer AddBitmapStripToImageList(const TBitmap &aBitmap, TCustomImageList *aList, TColor aMaskColor, Integer &aCount,
                                  TResDrawAlign aAlign)
{
    aCount = 0;
    if (!aList || aBitmap.Empty())
        return -1;
    const Integer side = aBitmap.Height();
    // Cells are squares of the strip's height: 50 x 16 gives 3 cells and the last 2 pixels are not
    // counted, while a bitmap narrower than it is high gives none.
    aCount = aBitmap.Width() / side;
    if (aCount <= 0)
        return -1;
    const Integer first = aList->Count();
    const bool list32 = aList->ColorDepth == cd32Bit;
    // The whole strip is handed over at once only if its height matches the list and no colour has
    // to be turned into alpha. Otherwise the cells are rebuilt one by one below.
    if (side == aList->Height() && (!list32 || aMaskColor == kNoResMaskColor)) {
        if (aMaskColor == kNoResMaskColor)
            aList->Add(aBitmap);
        else
            aList->AddMasked(aBitmap, aMaskColor);
        return first;
    }
    const Integer w = aList->Width();
    const Integer h = aList->Height();
    // Pictures are not scaled, only placed at the left. For a side of 16 in a list 24 high, bottom
    // alignment gives y 8; a picture higher than the list gets a negative y and loses its top.
    const Integer y = aAlign == rdaLeftBottom ? h - side : 0;
    for (Integer i = 0; i < aCount; ++i) {
        TBitmap cell(w, h);
        cell.Canvas().Brush().SetColor(clFuchsia);
        cell.Canvas().FillRect(Rect(0, 0, w, h));
        cell.Canvas().CopyRect(Rect(0, y, side, y + side), aBitmap, Rect(side * i, 0, side * (i + 1), side));
        cell.Canvas().Release();
        if (list32) {
            // These are the channels of clFuchsia: both the filling around the picture and fuchsia
            // pixels inside it become transparent. aMaskColor plays no part in this branch.
            MakeColorTransparent(cell, 0xFF, 0x00, 0xFF);
            cell.AlphaFormat = afDefined;
            aList->Add(cell);
        } else {
            aList->AddMasked(cell, aMaskColor);
        }
    }
    return first;
}

// ---------------------------------------------------------------- icon changers

TIconChanger::TIconChanger(TComponent *aOwner) : TComponent(aOwner) {}

void TIconChanger::SetIcon(const QString &aResource, Integer aShift, bool aIsNormalIcon)
{
    // One body serves both icons: the references choose the pair of fields to change, and the
    // window icon is reloaded only if that kind is the one showing.
    QString &res = aIsNormalIcon ? FNormalRes : FBlinkCustomRes;
    Integer &shift = aIsNormalIcon ? FNormalShift : FBlinkCustomShift;
    if (res == aResource && shift == aShift)
        return;
    res = aResource;
    shift = aShift;
    if (FIconType == (aIsNormalIcon ? ictNormal : ictBlinkCustom))
        UpdateIcon();
}

void TIconChanger::SetIconType(TIconChangerType aValue)
{
    // Corrected before the comparison, so an alarm asked for while the form is active counts as
    // normal and changes nothing if the normal icon is showing.
    const TIconChangerType t = CorrectIconType(aValue);
    if (t == FIconType)
        return;
    FIconType = t;
    UpdateIcon();
}

void TIconChanger::LoadIconTo(TIcon &aIcon, const QString &aName, Integer aShift)
{
    if (aName.isEmpty())
        return;
    // The shift picks the source: below zero an icon group, 0 with a vector name the vector store,
    // and otherwise the shared 16 pixel set.
    if (aShift < 0) {
        LoadIconFromResource(aIcon, aName);
        return;
    }
    if (aShift == 0 && aName.size() > 4 && aName.startsWith(QLatin1String("SVG_"))) {
        try {
            QImage img;
            GetVGPImageContainer()->GetIcon(GetVGPImageIndex(aName), img);
            if (!img.isNull())
                aIcon.SetImage(img);
        } catch (...) {
            // No such image: the icon stays as it was.
        }
        return;
    }
    if (TResourceImages *set = GetResourceImagesBySize(16))
        set->GetIcon(aIcon, aName, aShift);
}

void TIconChanger::UpdateIcon()
{
    TIcon *icon = GetBaseIcon();
    // The lookup makes the 16 pixel set if the registry exists. Before the first acquire there is
    // none and the icon is not touched.
    if (!icon || !GetResourceImagesBySize(16))
        return;
    switch (FIconType) {
    case ictBlinkAlarm:
        try {
            QImage img;
            GetVGPImageContainer()->GetIcon(GetVGPImageIndex(QStringLiteral("SVG_ALARM_CLOCK_COLOR_IN_WHITE")), img);
            if (!img.isNull())
                icon->SetImage(img);
        } catch (...) {
            // Without the alarm picture the icon stays as it was.
        }
        break;
    case ictBlinkCustom:
        if (FBlinkCustomRes.isEmpty())
            LoadIconTo(*icon, FNormalRes, FNormalShift);
        else
            LoadIconTo(*icon, FBlinkCustomRes, FBlinkCustomShift);
        break;
    case ictNormal: LoadIconTo(*icon, FNormalRes, FNormalShift); break;
    }
}

TFormIconChanger::TFormIconChanger(TComponent *aOwner) : TIconChanger(aOwner)
{
    FForm = dynamic_cast<TCustomForm *>(aOwner);
    // Asks the form to report its end through Notification, which then clears FForm. With an owner
    // that is no form, FForm is null and UpdateIcon does nothing.
    if (FForm)
        FForm->FreeNotification(this);
}

TIcon *TFormIconChanger::GetBaseIcon()
{
    return FForm ? &FForm->Icon() : nullptr;
}

// Asked when the type is set; UpdateIcon uses the stored result, so activating the form later does
// not change the icon by itself.
TIconChangerType TFormIconChanger::CorrectIconType(TIconChangerType aType)
{
    // The alarm blinks only for a window the user is not looking at.
    if (aType == ictBlinkAlarm && FForm && FForm->WindowState() != wsMinimized && FForm->Active())
        return ictNormal;
    return aType;
}

void TFormIconChanger::Notification(TComponent *aComponent, TOperation aOperation)
{
    TIconChanger::Notification(aComponent, aOperation);
    // After this GetBaseIcon gives null, so later changes cannot reach a destroyed form.
    if (aOperation == opRemove && aComponent == FForm)
        FForm = nullptr;
}
