/*
 * Keeps pictures by name, loads them when they are needed and draws them whole, fitted or in a
 * circle. A dictionary maps a name to its index, and the drawing and measuring methods call
 * EnsureLoaded, which fills a dynamic entry from its own file, a resource or the registered
 * loader, or marks it broken. SetPicture records the source size, shrinks an oversized image and,
 * for animated entries, makes an animator. Changes of sizes and pictures advance an epoch in the
 * shared rich views' set, which also holds the loader, the animator factories and the lookup
 * count.
 */
#include "SDK/RichView/RFPictureList.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/GPImageHelpers.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFTypes.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/Scaled.h"
#include "platform/ui/Resources.h"

#include <atomic>
#include <QFile>

#include <algorithm>
#include <utility>

namespace {

// The makers of animators, kept in the rich views' set; none without a set.
std::vector<TRFCreateAnimator> *AnimatorFactories()
{
    // The pointer leads into the set itself, so it must not be kept beyond the set's life.
    TRichViewServices *set = TRichViewServices::Current();
    return set ? &set->AnimatorFactories : nullptr;
}

TRFPictureLoader RFPictureLoader()
{
    TRichViewServices *set = TRichViewServices::Current();
    return set ? set->PictureLoader : nullptr;
}

// A picture file of the program's own choosing, decoded; a null image when it is none.
QImage ReadOwnPictureFile(const QString &aFileName)
{
    QFile f(aFileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    int w = 0, h = 0;
    // At most 64 MiB are read; a longer file reaches the decoder cut off at that point.
    return LoadImageFromStream(f.read(64 * 1024 * 1024), w, h);
}

// "?res:NAME": the picture among our RCDATA resources; a null image when there is none.
QImage ReadResPicture(const QString &aName)
{
    try {
        int w = 0, h = 0;
        // mid(5) drops the prefix, so "?res:LOGO" looks up LOGO. An exception from the lookup or
        // the decoder becomes a null image, which EnsureLoaded turns into the broken status.
        return LoadImageFromStream(LoadResourceData(aName.mid(5), RT_RCDATA), w, h);
    } catch (const Exception &) {
        return {};
    }
}

} // namespace

// ---------------------------------------------------------------- pictures

bool TRFGraphic::DrawIn(TCanvas &aCanvas, const TRect &aRect) const
{
    // The base version cannot scale: a graphic that fits is drawn at the top left corner, and a
    // larger one returns false, which makes the list draw its placeholder.
    if (Width() <= aRect.Width() && Height() <= aRect.Height())
        return DrawAt(aCanvas, aRect.Left, aRect.Top);
    return false;
}

bool TRFImagePicture::DrawAt(TCanvas &aCanvas, Integer aX, Integer aY) const
{
    if (FImage.isNull())
        return false;
    const TRect r = BoundsToRect(aX, aY, FImage.width(), FImage.height());
    BLENDFUNCTION bf;
    bf.AlphaFormat = AC_SRC_ALPHA;
    aCanvas.AlphaBlendImage(r, FImage, Rect(0, 0, FImage.width(), FImage.height()), bf);
    return true;
}

bool TRFImagePicture::DrawIn(TCanvas &aCanvas, const TRect &aRect) const
{
    if (FImage.isNull() || aRect.IsEmpty())
        return false;
    // An exact fit is blended pixel for pixel without going through the scaling call.
    if (FImage.width() == aRect.Width() && FImage.height() == aRect.Height())
        return DrawAt(aCanvas, aRect.Left, aRect.Top);
    DrawGPImageInRect(FImage, aCanvas, aRect.Left, aRect.Top, aRect.Width(), aRect.Height());
    return true;
}

// ---------------------------------------------------------------- animators

void RegisterAnimatorFactory(TRFCreateAnimator aFactory)
{
    // Registering asks for the set with Required, while removing and clearing do nothing when
    // there is no set. A factory is kept once, and the order of registration is the order in which
    // CreateAnimatorFor tries them.
    auto &list = TRichViewServices::Required().AnimatorFactories;
    if (aFactory && std::find(list.begin(), list.end(), aFactory) == list.end())
        list.push_back(aFactory);
}

void UnregisterAnimatorFactory(TRFCreateAnimator aFactory)
{
    if (auto *list = AnimatorFactories())
        std::erase(*list, aFactory);
}

void ClearAnimatorFactories()
{
    if (auto *list = AnimatorFactories())
        list->clear();
}

std::unique_ptr<TRFAnimator> CreateAnimatorFor(TRFPictureObj *aPicObj)
{
    if (!aPicObj || !aPicObj->Picture())
        return nullptr;
    auto *list = AnimatorFactories();
    if (!list)
        return nullptr;
    // The first factory that returns an animator wins; a null result means it does not handle this
    // picture. The entry must already hold its picture, so this runs after SetPicture has stored
    // it.
    for (TRFCreateAnimator f : *list)
        if (std::unique_ptr<TRFAnimator> a = f(aPicObj))
            return a;
    return nullptr;
}

// ---------------------------------------------------------------- entries

TRFPictureObj::TRFPictureObj(const QString &aName, TRFPictureList *aList) : FName(aName), FList(aList) {}

TRFPictureObj::~TRFPictureObj() = default;

// The epoch and the lookups are the rich views set's.
uint16_t RFPictureSizeEpoch()
{
    return TRichViewServices::Required().PictureSizeEpoch.load(std::memory_order_relaxed);
}

void RFPictureSizesChanged()
{
    // With no set nothing was measured that could go stale (a picture freed after its set).
    TRichViewServices *set = TRichViewServices::Current();
    if (!set)
        return;
    std::atomic<uint16_t> &epoch = set->PictureSizeEpoch;
    uint16_t next = static_cast<uint16_t>(epoch.load(std::memory_order_relaxed) + 1);
    // The epoch skips 0 when it wraps: 65535 + 1 cast to 16 bits is 0, and 1 is stored instead.
    if (next == 0)
        next = 1;
    epoch.store(next, std::memory_order_relaxed);
}

uint32_t RFPictureLookups()
{
    return TRichViewServices::Required().PictureLookups.load(std::memory_order_relaxed);
}

void RFNotePictureLookup()
{
    TRichViewServices::Required().PictureLookups.fetch_add(1, std::memory_order_relaxed);
}

void TRFPictureObj::ReleasePicture()
{
    // An entry that holds nothing does not advance the epoch, so clearing an empty cache makes no
    // measured size stale. The recorded source size is kept on release.
    if (!FPicture)
        return;
    FPicture.reset();
    RFPictureSizesChanged();
}

void TRFPictureObj::SetPicture(std::unique_ptr<TRFGraphic> aValue, TRFPictureList *aPicList)
{
    // What items measured of this entry (its source size, whether it holds a picture)
    // changes.
    RFPictureSizesChanged();
    FPicture.reset();
    if (!aValue)
        return;
    // The size is taken before any shrinking, so it describes the source. With a limit of 400, a
    // 4000 x 3000 image is recorded as 4000 x 3000 while only its thumbnail is kept.
    SetRealSize(aValue->Width(), aValue->Height());
    // Only a graphic that exposes a decoded image can be shrunk; others are stored as they came.
    // If the thumbnail fails, the full image is kept. Assigning the thumbnail destroys the graphic
    // img points into, so img must not be used after that.
    if (const QImage *img = aValue->DecodedImage())
        if (aPicList && aPicList->MaxSizePx() > 0 &&
            (img->width() > aPicList->MaxSizePx() || img->height() > aPicList->MaxSizePx())) {
            QImage thumb = CreateGPThumbnail(*img, aPicList->MaxSizePx());
            if (!thumb.isNull())
                aValue = std::make_unique<TRFImagePicture>(std::move(thumb));
        }
    FPicture = std::move(aValue);
}

void TRFPictureObj::SetPicture(const QImage &aImage)
{
    SetPicture(aImage.isNull() ? nullptr : std::make_unique<TRFImagePicture>(aImage), FList);
}

void TRFPictureObj::SetRealSize(int aWidth, int aHeight)
{
    // The sizes are held in 16 bits, so they are clamped rather than wrapped: 70000 becomes 65535,
    // and a negative value becomes 0.
    const auto w = static_cast<uint16_t>(std::clamp(aWidth, 0, 65535));
    const auto h = static_cast<uint16_t>(std::clamp(aHeight, 0, 65535));
    if (w == FRealWidth && h == FRealHeight)
        return;
    FRealWidth = w;
    FRealHeight = h;
    RFPictureSizesChanged();
}

// Shrinks the height first, then the width, keeping the proportions and never enlarging. For 800 x
// 600 and a limit of 400, the height step gives 533 x 400 and the width step 400 x 300. The
// products are taken in 64 bits because two values near 65535 would overflow 32.
TSize TRFPictureObj::getFitSize(Integer aMaxFitSidePx) const
{
    Integer w = FRealWidth;
    Integer h = FRealHeight;
    if (h > aMaxFitSidePx) {
        w = static_cast<Integer>(static_cast<int64_t>(w) * aMaxFitSidePx / h);
        h = aMaxFitSidePx;
    }
    if (w > aMaxFitSidePx) {
        h = static_cast<Integer>(static_cast<int64_t>(h) * aMaxFitSidePx / w);
        w = aMaxFitSidePx;
    }
    return TSize(w, h);
}

TRFPictureAnimeObj::~TRFPictureAnimeObj() = default;

void TRFPictureAnimeObj::SetPicture(std::unique_ptr<TRFGraphic> aValue, TRFPictureList *aPicList)
{
    // The animator was made from the old picture, so it goes before that picture is destroyed.
    FAnimator.reset();
    // Remembered now because aValue is empty once it has been moved into the base call.
    const bool given = aValue != nullptr;
    TRFPictureObj::SetPicture(std::move(aValue), aPicList);
    if (given)
        FAnimator = CreateAnimatorFor(this);
}

// ---------------------------------------------------------------- names

TRFPictureLoader SetRFPictureLoader(TRFPictureLoader aLoader)
{
    // Setting a loader needs the set, but taking one away with null also works when the set is
    // gone. The previous loader is returned, so the caller can put it back.
    TRichViewServices *set = aLoader ? &TRichViewServices::Required() : TRichViewServices::Current();
    return set ? std::exchange(set->PictureLoader, aLoader) : nullptr;
}

bool IsResPictureName(const QString &aName)
{
    // The prefix alone, five characters long, names nothing and is refused. After it only ASCII
    // letters, digits and underscores pass, so "?res:a/b" fails at the slash.
    if (!aName.startsWith(QLatin1String("?res:")) || aName.size() == 5)
        return false;
    for (qsizetype i = 5; i < aName.size(); ++i) {
        const QChar c = aName[i];
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
        if (!ok)
            return false;
    }
    return true;
}

bool IsReceivedPictureNameAllowed(const QString &aName)
{
    // Case matters as the cache compares it: "HTTP://" is no address the cache fetches.
    return aName.startsWith(QLatin1String("http://")) || aName.startsWith(QLatin1String("https://")) ||
           aName.startsWith(QLatin1String("www.")) || aName.startsWith(QLatin1String("data:")) ||
           aName.startsWith(QLatin1String("localbuf://")) || IsResPictureName(aName);
}

// ---------------------------------------------------------------- the list

TRFPictureList::~TRFPictureList() = default;

void TRFPictureList::init(Integer aMaxWH96ppiPx, Integer aCurrDPI)
{
    FCurrDPI = aCurrDPI;
    const Integer max = ScaleFrom96(aCurrDPI, aMaxWH96ppiPx);
    // The epoch moves only when the limit in pixels really changes, so repeating the same init
    // leaves measured sizes valid.
    if (max != FMaxSizePx) {
        FMaxSizePx = max;
        RFPictureSizesChanged();
    }
}

void TRFPictureList::scale(const TScaled *aScaler)
{
    if (!aScaler || aScaler->getCurrentDPI() == FCurrDPI)
        return;
    // The limit is converted from the old density to the new one, so FCurrDPI must keep the old
    // value until this is done. ClearCache then drops the thumbnails of dynamic entries, which are
    // loaded again under the new limit when next needed.
    FMaxSizePx = ScaleValueDPI(aScaler->getCurrentDPI(), FCurrDPI, FMaxSizePx);
    RFPictureSizesChanged();
    ClearCache();
    FCurrDPI = aScaler->getCurrentDPI();
}

Integer TRFPictureList::AddPicture(const QString &aName, std::unique_ptr<TRFGraphic> aPicture)
{
    // Adding a known name returns its present index. A given picture replaces the one held there,
    // while a null one leaves it alone.
    Integer i = IndexOf(aName);
    if (i < 0) {
        FItems.push_back(std::make_unique<TRFPictureAnimeObj>(aName, this));
        i = Count() - 1;
        // The index stored is the entry's place in FItems, so the two containers must change
        // together, as they also do in Clear.
        FStrKeyIndexDict.insert(aName, i);
    }
    if (aPicture)
        FItems[static_cast<size_t>(i)]->SetPicture(std::move(aPicture), this);
    return i;
}

Integer TRFPictureList::Add(const QString &aName, std::unique_ptr<TRFGraphic> aPicture, TRFPictureStatus aStatus)
{
    const Integer i = AddPicture(aName, std::move(aPicture));
    setStatus(i, aStatus);
    return i;
}

Integer TRFPictureList::AddPictureByName(const QString &aName)
{
    const Integer known = IndexOf(aName);
    // A known entry is returned untouched, so one already marked broken is not made dynamic again.
    if (known >= 0)
        return known;
    const Integer i = AddPicture(aName, nullptr);
    setStatus(i, rfppDynamic);
    return i;
}

Integer TRFPictureList::LoadFromFile(const QString &aFileName)
{
    QImage img = ReadOwnPictureFile(aFileName);
    // Unlike AddPictureByName this decodes at once, and a file that gives no image adds no entry.
    if (img.isNull())
        return -1;
    const Integer i = AddPicture(aFileName, std::make_unique<TRFImagePicture>(std::move(img)));
    TRFPictureObj *e = PictureObj(i);
    e->SetStatus(rfppDynamic);
    // ClearCache may release this picture because it is dynamic. The mark lets EnsureLoaded read
    // the same path again, which the check on names would otherwise refuse unless local files are
    // allowed.
    e->SetOwnFile(true);
    return i;
}

Integer TRFPictureList::IndexOf(const QString &aName) const
{
    return FStrKeyIndexDict.value(aName, -1);
}

TRFPictureObj *TRFPictureList::GetPictureObjByName(const QString &aName) const
{
    return PictureObj(IndexOf(aName));
}

TRFPictureObj *TRFPictureList::GetPictureObjByIndex(int aIndex)
{
    return PictureObj(aIndex);
}

// Each call is counted, even one that finds nothing. An index out of range gives null, so the -1
// of IndexOf can be passed straight in.
TRFPictureObj *TRFPictureList::PictureObj(Integer aIndex) const
{
    RFNotePictureLookup();
    if (aIndex < 0 || aIndex >= Count())
        return nullptr;
    return FItems[static_cast<size_t>(aIndex)].get();
}

// Destroys the entries, so pointers obtained from PictureObj and indexes kept by items no longer
// refer to them.
void TRFPictureList::Clear()
{
    if (!FItems.empty())
        RFPictureSizesChanged();
    FItems.clear();
    FStrKeyIndexDict.clear();
}

void TRFPictureList::ClearCache()
{
    // Only dynamic entries are released, since EnsureLoaded fills no others; a picture held under
    // another status would not come back.
    for (auto &e : FItems)
        if (e->Status() == rfppDynamic)
            e->ReleasePicture();
}

TRFGraphic *TRFPictureList::getPicture(Integer aIndex) const
{
    const TRFPictureObj *e = PictureObj(aIndex);
    return e ? e->Picture() : nullptr;
}

QString TRFPictureList::getName(Integer aIndex) const
{
    const TRFPictureObj *e = PictureObj(aIndex);
    return e ? e->Name() : QString();
}

TRFPictureStatus TRFPictureList::getStatus(Integer aIndex) const
{
    const TRFPictureObj *e = PictureObj(aIndex);
    // An index outside the list reads as broken, not as an entry still to be loaded.
    return e ? e->Status() : rfppBroken;
}

void TRFPictureList::setStatus(Integer aIndex, TRFPictureStatus aStatus)
{
    if (TRFPictureObj *e = PictureObj(aIndex))
        e->SetStatus(aStatus);
}

// Acts only on a dynamic entry without a picture, so a broken one is not tried again. An own file
// comes first, then a resource name, then the check on the kind of name, and last the loader. A
// picture is not certain to be there on return, so callers test Picture again.
void TRFPictureList::EnsureLoaded(TRFPictureObj *aPicObj)
{
    if (!aPicObj || aPicObj->Status() != rfppDynamic || aPicObj->Picture())
        return;
    const QString name = aPicObj->Name();
    if (aPicObj->OwnFile()) {
        QImage img = ReadOwnPictureFile(name);
        if (img.isNull())
            aPicObj->SetStatus(rfppBroken);
        else
            aPicObj->SetPicture(std::make_unique<TRFImagePicture>(std::move(img)), this);
        return;
    }
    if (IsResPictureName(name)) {
        QImage img = ReadResPicture(name);
        if (img.isNull())
            aPicObj->SetStatus(rfppBroken);
        else
            aPicObj->SetPicture(std::make_unique<TRFImagePicture>(std::move(img)), this);
        return;
    }
    if (!IsReceivedPictureNameAllowed(name) && !FAllowsLocalFiles) {
        // A path (local, network, device) or a name of no known kind: never opened.
        aPicObj->SetStatus(rfppBroken);
        return;
    }
    const Integer index = IndexOf(name);
    // The loader receives an index instead of a pointer, so it is called only if the name leads
    // back to this very entry in this list. Without a loader the entry stays dynamic and is asked
    // for again next time.
    if (TRFPictureLoader loader = RFPictureLoader(); loader && PictureObj(index) == aPicObj)
        loader(this, index);
}

bool TRFPictureList::Draw(TCanvas &aCanvas, Integer aX, Integer aY, Integer aImgInd, TDrawingStyle)
{
    TRFPictureObj *e = PictureObj(aImgInd);
    EnsureLoaded(e);
    if (e && e->Picture()) {
        // The animator has the first try, then the still picture, then the placeholder. False
        // tells the caller that the placeholder was drawn.
        if (TRFAnimator *a = e->Animator())
            if (a->Draw(aCanvas, aX, aY))
                return true;
        if (e->Picture()->DrawAt(aCanvas, aX, aY))
            return true;
    }
    DrawPlaceholder(aCanvas, aX, aY);
    return false;
}

bool TRFPictureList::DrawIn(TCanvas &aCanvas, Integer aX, Integer aY, Integer aWidth, Integer aHeight, Integer aImgInd,
                            TDrawingStyle)
{
    TRFPictureObj *e = PictureObj(aImgInd);
    EnsureLoaded(e);
    if (e && e->Picture()) {
        if (TRFAnimator *a = e->Animator())
            if (a->Draw(aCanvas, aX, aY))
                return true;
        // A graphic that cannot scale and is larger than the box returns false here and ends in
        // the placeholder.
        if (e->Picture()->DrawIn(aCanvas, BoundsToRect(aX, aY, aWidth, aHeight)))
            return true;
    }
    DrawPlaceholder(aCanvas, aX, aY);
    return false;
}

void TRFPictureList::_DrawInCircle(TCanvas &aCanvas, const TRect &aRect, Integer aImgInd, TColor aBgColor)
{
    TRFPictureObj *e = PictureObj(aImgInd);
    EnsureLoaded(e);
    // A graphic without a decoded image counts as no picture here, so the circle is drawn with a
    // null image.
    const QImage *img = e && e->Picture() ? e->Picture()->DecodedImage() : nullptr;
    DrawGPImageInCircle(aCanvas, aRect, nullptr, img, aBgColor);
}

TSize TRFPictureList::getImageSizeInList(Integer aImgInd)
{
    TRFPictureObj *e = PictureObj(aImgInd);
    EnsureLoaded(e);
    // This is the size of the picture as held, which may be a thumbnail, not of the source. An
    // animated, missing or unloaded entry reports 16 x 16.
    if (e && e->Picture() && !e->Animator())
        return TSize(e->Picture()->Width(), e->Picture()->Height());
    return TSize(16, 16);
}

bool TRFPictureList::getIsImageBroken(Integer aImgInd)
{
    try {
        TRFPictureObj *e = PictureObj(aImgInd);
        EnsureLoaded(e);
        // Broken is meant broadly here: an entry still waiting for its picture and an index
        // outside the list count too. A caller that wants only failed loads must also test the
        // status, as TRFIPicture::IsBrokenEntry does.
        return !(e && e->Picture() && e->Picture()->Width() > 0 && e->Picture()->Height() > 0);
    } catch (...) {
        return true;
    }
}

// ---------------------------------------------------------------- drawing any list

bool DrawImageAt(TCanvas &aCanvas, TCustomImageList *aList, Integer aImgInd, const TPoint &aPoint,
                 TDrawingStyle aDrawStyle)
{
    if (!aList || aImgInd < 0 || aImgInd >= aList->Count())
        return false;
    aList->Draw(aCanvas, aPoint.X, aPoint.Y, aImgInd, aDrawStyle, itImage, true);
    return true;
}

bool DrawImageAt(TCanvas &aCanvas, TRFPictureList *aList, Integer aImgInd, const TPoint &aPoint,
                 TDrawingStyle aDrawStyle)
{
    // Only a negative index is refused. One past the end goes on to the list, which draws its
    // placeholder and returns false.
    if (!aList || aImgInd < 0)
        return false;
    return aList->Draw(aCanvas, aPoint.X, aPoint.Y, aImgInd, aDrawStyle);
}

bool DrawImageIn(TCanvas &aCanvas, TCustomImageList *aList, Integer aImgInd, const TRect &aRect,
                 TDrawingStyle aDrawStyle, Byte aAlpha)
{
    if (!aList || aImgInd < 0 || aImgInd >= aList->Count())
        return false;
    if (auto *stretch = dynamic_cast<TImageListExStretch *>(aList)) {
        stretch->_DrawIn(aCanvas, aRect, aImgInd, true, aAlpha);
        return true;
    }
    // The direct call takes no alpha, so a 16 x 16 cell in a 16 x 16 box still goes through the
    // stretching call when aAlpha is 128.
    if (aRect.Width() == aList->Width() && aRect.Height() == aList->Height() && aAlpha == 255)
        aList->Draw(aCanvas, aRect.Left, aRect.Top, aImgInd, aDrawStyle, itImage, true);
    else
        DrawImageListItemStretched(&aCanvas, aRect, aImgInd, aList, true, aDrawStyle, aAlpha);
    return true;
}

bool DrawImageIn(TCanvas &aCanvas, TRFPictureList *aList, Integer aImgInd, const TRect &aRect,
                 TDrawingStyle aDrawStyle, Byte)
{
    if (!aList || aImgInd < 0)
        return false;
    // False can mean that the placeholder was drawn, whereas the image list version returns false
    // only when it drew nothing.
    return aList->DrawIn(aCanvas, aRect.Left, aRect.Top, aRect.Width(), aRect.Height(), aImgInd, aDrawStyle);
}
