/*
 * Turns image names into indexes and draws the images behind them on a canvas. A name is looked
 * up, loaded on first request and appended to the store; drawing by index then goes through
 * TVGPImageContainer::_DrawIn, which picks the path for the entry's kind. Composite entries hold
 * only indexes and call back into the same _DrawIn, so one loaded document serves several names.
 * The lists keep no pictures: they add a default size and pass their calls to the store. The
 * store, the shared lists, the avatar drawable and the parsed strip drawings live in the installed
 * TControlsServices, and GetVGPImageContainer builds the store on first use.
 */
#include "SDK/Controls/VGPImageList.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/GPImageHelpers.h"
#include "SDK/Log.h"
#include "platform/ui/Resources.h"

#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

// The images' resource file is part of a static library: register it explicitly, since
// nothing else would make the linker keep it.
void InitControlsImageResources()
{
    // The static's initializer runs once, so repeated calls cost nothing. Q_INIT_RESOURCE must not
    // be used inside a namespace, so this function has to stay at global scope.
    static const bool done = [] {
        Q_INIT_RESOURCE(ControlsImages);
        return true;
    }();
    (void)done;
}

namespace {

// The installed controls set, or null (the lists' accessors answer "none" then).
TControlsServices *VGPSet()
{
    return TControlsServices::Current();
}

} // namespace

TVGPImageList *VGPImageList16() { return VGPSet() ? VGPSet()->VGPList16 : nullptr; }
TVGPImageList *VGPImageList21() { return VGPSet() ? VGPSet()->VGPList21 : nullptr; }
TVGPImageList *VGPImageList26() { return VGPSet() ? VGPSet()->VGPList26 : nullptr; }
TVGPImageList *VGPImageList44() { return VGPSet() ? VGPSet()->VGPList44 : nullptr; }
TVGPImageList *VGPImageList200() { return VGPSet() ? VGPSet()->VGPList200 : nullptr; }
Integer AlarmClockColorIndex() { return VGPSet() ? VGPSet()->AlarmClockColorIndex : 0; }
Integer AlarmClockGrayIndex() { return VGPSet() ? VGPSet()->AlarmClockGrayIndex : 0; }
TAbstractDrawable *CurrentAvatarDrawable() { return VGPSet() ? VGPSet()->CurrentAvatar : nullptr; }

// Needs an installed set, while the getter answers null without one. Only the pointer is kept:
// whoever owns the drawable must set null here before destroying it, because _DrawIn calls it for
// index 1.
void SetCurrentAvatarDrawable(TAbstractDrawable *aDrawable)
{
    TControlsServices::Required().CurrentAvatar = aDrawable;
}

const QString RT_BITMAP_SVG = QStringLiteral("BITMAP_SVG");

namespace {

// The vector drawings of the strips, parsed once each (null: the strip has none).
std::map<QString, std::shared_ptr<QSvgRenderer>> &StripVectors()
{
    return TControlsServices::Required().StripVectors;
}

// Looks the strip up by its upper-cased name, so spellings that differ only in case share one
// parsed drawing. A strip without a usable drawing is remembered as null, which spares later calls
// the resource lookup and the parsing.
std::shared_ptr<QSvgRenderer> StripVector(const QString &aStripName)
{
    const QString key = aStripName.toUpper();
    auto &vectors = StripVectors();
    const auto it = vectors.find(key);
    if (it != vectors.end())
        return it->second;
    std::shared_ptr<QSvgRenderer> renderer;
    InitControlsImageResources();
    if (!aStripName.isEmpty() && ResourceExists(aStripName, RT_BITMAP_SVG)) {
        auto r = std::make_shared<QSvgRenderer>(LoadResourceData(aStripName, RT_BITMAP_SVG));
        // Cells are 16 units wide and as high; anything else is not a strip drawing.
        const QRectF box = r->viewBoxF();
        // A view box of 80 x 16 passes and holds five cells; one of 80 x 32 is refused, since the
        // cell arithmetic in RenderStripCellsVector counts on 16 units each way.
        if (r->isValid() && box.height() == 16 && box.width() >= 16)
            renderer = std::move(r);
    }
    vectors.emplace(key, renderer);
    return renderer;
}

} // namespace

// Each side is rounded to the nearest whole pixel, halves away from zero: a side of 15 at a ratio
// of 1.5 is 22.5 and becomes 23.
TSize DevicePixelSize(TCanvas &aCanvas, const TRect &aRect)
{
    const qreal ratio = aCanvas.PixelRatio();
    return TSize{static_cast<Integer>(std::lround(aRect.Width() * ratio)), static_cast<Integer>(std::lround(aRect.Height() * ratio))};
}

QImage RenderStripCellVector(const QString &aStripName, Integer aCell, Integer aWidth, Integer aHeight)
{
    return RenderStripCellsVector(aStripName, aCell, 1, aWidth, aHeight);
}

QImage RenderStripCellsVector(const QString &aStripName, Integer aFirst, Integer aCount, Integer aWidth, Integer aHeight)
{
    const std::shared_ptr<QSvgRenderer> svg = StripVector(aStripName);
    // The sizes are checked before the division by aWidth below, which a zero would break.
    if (!svg || aFirst < 0 || aCount <= 0 || aWidth <= 0 || aHeight <= 0 || aWidth > 4096 || aHeight > 4096)
        return QImage();
    const QRectF box = svg->viewBoxF();
    const Integer cells = static_cast<Integer>(box.width() / 16.0);
    // Cuts the request down to the cells that exist and to a row of at most 16384 pixels. With
    // five cells, aFirst 3 and aCount 4 give 2; at 100 pixels a cell no more than 163 fit. An
    // aFirst past the end gives zero or less and so a null image.
    const Integer count = std::min({aCount, cells - aFirst, static_cast<Integer>(16384 / aWidth)});
    if (count <= 0)
        return QImage();
    QImage img(count * aWidth, aHeight, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The renderer draws everything its view box touches: neighbouring cells are clipped away.
    p.setClipRect(QRect(0, 0, img.width(), img.height()));
    // The renderer is shared by all users of the strip through StripVectors, so its view box must
    // be put back after drawing. Otherwise the next call would count and place its cells from the
    // narrowed box.
    const QRectF saved = svg->viewBoxF();
    // Moves the view box onto the wanted cells: aFirst 2 with a count of 2 shows the units from 32
    // to 64 of a strip that starts at 0, stretched over the whole image.
    svg->setViewBox(QRectF(box.x() + aFirst * 16.0, box.y(), 16.0 * count, 16));
    svg->render(&p, QRectF(0, 0, img.width(), img.height()));
    svg->setViewBox(saved);
    return img;
}

namespace {

// Round half to even, as the arranged groups place their parts.
Integer RoundEven(double aValue)
{
    return static_cast<Integer>(std::nearbyint(aValue));
}

} // namespace

// --- drawables --------------------------------------------------------------------------

void TDrawableList::DrawIn(TCanvas &aCanvas, const TRect &aRect)
{
    for (Integer i : FImageIndexes)
        GetVGPImageContainer()->_DrawIn(aCanvas, aRect, i, -1, 1);
}

void TDrawableListEx::addImageIndex(Integer aImageIndex, float x, float y, float k)
{
    TImgExInfo info;
    info.ImgIndex = aImageIndex;
    info.propPos = TPropPosRec{x, y, k};
    FImageIndexes.push_back(info);
}

// Right and bottom are counted from the already rounded left and top, so a part keeps its size
// wherever it lands. In a 20 x 20 rectangle at 0, 0, a part with x 0.2, y 0.15 and k 0.6 starts at
// 4, 3 and is 12 x 12. A negative x or y puts the part partly outside the rectangle.
void TDrawableListEx::DrawIn(TCanvas &aCanvas, const TRect &aRect)
{
    const double w = aRect.Width();
    const double h = aRect.Height();
    for (const TImgExInfo &e : FImageIndexes) {
        TRect r;
        r.Left = aRect.Left + RoundEven(w * e.propPos.x);
        r.Right = r.Left + RoundEven(w * e.propPos.k);
        r.Top = aRect.Top + RoundEven(h * e.propPos.y);
        r.Bottom = r.Top + RoundEven(h * e.propPos.k);
        GetVGPImageContainer()->_DrawIn(aCanvas, r, e.ImgIndex, -1, 1);
    }
}

// A base of zero or less becomes 1, since InnerRect divides by it.
TDrawableExOffset::TDrawableExOffset(Integer aImageIndex, Integer aOffsetBase, const TRect &aOffsetRect)
    : FImageIndex(aImageIndex), FOffsetBase(aOffsetBase <= 0 ? 1 : aOffsetBase), FOffsetRect(aOffsetRect)
{
}

// The scale comes from the height alone and serves both axes. With base 16, a rectangle 32 high
// doubles the insets: 6, 6, 0, 0 moves left and top in by 12 and leaves 20 x 20 of a 32 x 32
// rectangle at the lower right. Negative insets push an edge outwards, and fractions are cut
// towards zero.
TRect TDrawableExOffset::InnerRect(const TRect &aRect) const
{
    const float f = static_cast<float>(aRect.Height()) / FOffsetBase;
    TRect r = aRect;
    r.Left += static_cast<Integer>(std::trunc(f * FOffsetRect.Left));
    r.Top += static_cast<Integer>(std::trunc(f * FOffsetRect.Top));
    r.Right -= static_cast<Integer>(std::trunc(f * FOffsetRect.Right));
    r.Bottom -= static_cast<Integer>(std::trunc(f * FOffsetRect.Bottom));
    return r;
}

void TDrawableExOffset::DrawIn(TCanvas &aCanvas, const TRect &aRect)
{
    GetVGPImageContainer()->_DrawIn(aCanvas, InnerRect(aRect), FImageIndex, 1, 1);
}

// --- bitmap cells -------------------------------------------------------------------------

void TBitmapAlgnX9::loadFromBMiX9(const TBitmap &aBitmap, Integer aImgIndex, Integer aAlgnX9)
{
    FAlgnX9 = aAlgnX9;
    const Integer side = aBitmap.Height();
    SetSize(side, side);
    if (side <= 0)
        return;
    QImage cell(side, side, QImage::Format_ARGB32);
    // Past the end of the strip there is nothing: transparent, like the strip's background.
    cell.fill(QColor(255, 0, 255));
    {
        QPainter p(&cell);
        // The whole strip is painted shifted left so that the wanted cell lands at 0: cell 3 of a
        // strip 16 high is drawn at -48 and the rest falls outside. The conversion to RGB32 drops
        // alpha, so the strip's pixels cover the magenta fill completely and only its own magenta
        // is keyed out afterwards.
        p.drawImage(QPoint(-side * aImgIndex, 0), aBitmap.Image().convertToFormat(QImage::Format_RGB32));
    }
    SetImage(cell);
    MakeColorTransparent(*this, 255, 0, 255);
}

void TBitmapAlgnX9::loadFromImgListFchs(const TCustomImageList &aImageList, Integer aImgIndex)
{
    const Integer side = aImageList.Height();
    QImage cell(side, side, QImage::Format_ARGB32);
    // Where the list's image is transparent this magenta stays visible, and the last step turns it
    // into transparency.
    cell.fill(QColor(255, 0, 255));
    {
        QPainter p(&cell);
        p.drawImage(QPoint(0, 0), aImageList.GetImage(aImgIndex));
    }
    SetImage(cell);
    MakeColorTransparent(*this, 255, 0, 255);
}

// --- the store ----------------------------------------------------------------------------

enum class TEntryKind { ekEmpty, ekSvg, ekDrawable, ekBitmap, ekPng };

// One image of the store. Kind tells which of Svg, Drawable, Bitmap and Png is filled; an ekEmpty
// entry has none of them and draws nothing, yet keeps its index.
struct TVGPImageContainer::TEntry
{
    TEntryKind Kind = TEntryKind::ekEmpty;
    std::unique_ptr<TSVG> Svg;
    std::unique_ptr<TAbstractDrawable> Drawable;
    std::unique_ptr<TBitmapAlgnX9> Bitmap; // the bitmap class has no virtual destructor
    QImage Png;
    // The document as last rendered at a few sizes: icons are drawn again and again at the
    // sizes of the lists that show them.
    struct TCached
    {
        QImage Image;
        quint32 Revision = 0;
    };
    // Serves Rendered for vector entries and StripCellAt for bitmap cells; an entry is one kind or
    // the other, so the two do not mix. Slots are reused in turn, the fifth distinct size
    // overwriting the first. A returned reference points into a slot and should be used before the
    // next request on the same entry.
    std::array<TCached, 4> Cache;
    size_t NextCache = 0;
    // A bitmap cell: the strip and cell it came from, for drawing it sharp at other sizes.
    QString Strip;
    Integer Cell = 0;
    // True only if the strip has a vector drawing and Cell lies within the strip's bitmap, so
    // _DrawIn can ask for the drawing without checking again.
    bool HasVector = false;

    // Matches on size alone, without a revision, because Strip and Cell are set once at loading
    // and do not change.
    const QImage &StripCellAt(Integer aWidth, Integer aHeight)
    {
        for (TCached &c : Cache)
            if (c.Image.width() == aWidth && c.Image.height() == aHeight)
                return c.Image;
        TCached &c = Cache[NextCache];
        NextCache = (NextCache + 1) % Cache.size();
        c.Image = RenderStripCellVector(Strip, Cell, aWidth, aHeight);
        return c.Image;
    }

    // A picture is reused only while the document's revision equals the one it was made at, so a
    // changed revision leads to a fresh rendering at the same size.
    const QImage &Rendered(Integer aWidth, Integer aHeight)
    {
        for (TCached &c : Cache)
            if (c.Image.width() == aWidth && c.Image.height() == aHeight && c.Revision == Svg->Revision())
                return c.Image;
        TCached &c = Cache[NextCache];
        NextCache = (NextCache + 1) % Cache.size();
        c.Image = QImage(aWidth, aHeight, QImage::Format_ARGB32_Premultiplied);
        c.Image.fill(Qt::transparent);
        QPainter p(&c.Image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        Svg->RenderToGPG(&p, QRectF(0, 0, aWidth, aHeight), -1);
        c.Revision = Svg->Revision();
        return c.Image;
    }
};

// The first two entries are empty documents without a name: index 0 stands for no image and index
// 1 for the avatar. They must be in place before RegisterFixed, so that named entries begin at 2.
TVGPImageContainer::TVGPImageContainer()
{
    InitControlsImageResources();
    for (int i = 0; i < 2; ++i) {
        auto e = std::make_unique<TEntry>();
        e->Kind = TEntryKind::ekSvg;
        e->Svg = std::make_unique<TSVG>();
        FImages.push_back(std::move(e));
    }
    // Runs while GetVGPImageContainer is still waiting for the finished object, so nothing called
    // from here may ask that function for the store: it would find none and start building
    // another. Registering uses this object's own methods and draws nothing.
    RegisterFixed();
}

// Defined here because destroying the entries needs the complete TEntry, which the header only
// declares.
TVGPImageContainer::~TVGPImageContainer() = default;

// Puts the entry at the end and points the name at it. A name that was already known moves to the
// new index, while the old entry stays and still draws for those who hold its index.
Integer TVGPImageContainer::Append(std::unique_ptr<TEntry> aEntry, const QString &aName)
{
    FImages.push_back(std::move(aEntry));
    const Integer index = Count() - 1;
    FResNames.insert(aName, index);
    return index;
}

// Chooses the kind by the name's prefix, compared without regard to case. A name with no known
// prefix yields an ekEmpty entry, not an error.
std::unique_ptr<TVGPImageContainer::TEntry> TVGPImageContainer::LoadEntry(const QString &aName)
{
    auto e = std::make_unique<TEntry>();
    const QString prefix = aName.left(4).toUpper();
    if (prefix == QLatin1String("SVG_")) {
        e->Kind = TEntryKind::ekSvg;
        e->Svg = std::make_unique<TSVG>();
        e->Svg->LoadFromResourceName(aName);
    } else if (prefix == QLatin1String("PNG_")) {
        e->Kind = TEntryKind::ekPng;
        e->Png = LoadImageFromBytes(LoadResourceData(aName, RT_RCDATA), aName);
    } else if (prefix.startsWith(QLatin1String("BM"))) {
        // Takes the name apart at the first underscore: BM3X5_STRIP gives the head 3X5 and the
        // resource STRIP, hence cell 3 and alignment 5. The resource name may contain further
        // underscores.
        const qsizetype us = aName.indexOf(QLatin1Char('_'));
        const QString head = us < 0 ? aName.mid(2) : aName.mid(2, us - 2);
        const QString resource = us < 0 ? QString() : aName.mid(us + 1);
        const qsizetype x = head.indexOf(QLatin1Char('X'));
        bool ok = false;
        Integer cell = (x < 0 ? head : head.left(x)).toInt(&ok);
        if (!ok)
            cell = 0;
        // Without an X the alignment is 5 in any case, whatever ok still holds from the cell
        // number. With an X, ok is set anew, and a part that is no number falls back to 5.
        Integer align = x < 0 ? 5 : head.mid(x + 1).toInt(&ok);
        if (!ok)
            align = 5;
        const QByteArray data = LoadResourceData(resource, RT_BITMAP);
        TBitmap strip;
        const QImage img = LoadImageFromBytes(data, resource);
        if (!img.isNull())
            strip.SetImage(img.convertToFormat(QImage::Format_ARGB32));
        strip.Transparent = true;
        strip.TransparentColor = RGBColor(255, 0, 255);
        auto bmp = std::make_unique<TBitmapAlgnX9>();
        if (!strip.Empty()) {
            bmp->loadFromBMiX9(strip, cell, align);
            e->Strip = resource;
            e->Cell = cell;
            // The cell must exist in the bitmap too: a strip of 80 x 16 allows cells 0 to 4. The
            // enclosing test for an empty strip keeps the height from being a zero divisor.
            e->HasVector = cell >= 0 && cell < strip.Width() / strip.Height() && StripVector(resource) != nullptr;
        }
        e->Kind = TEntryKind::ekBitmap;
        e->Bitmap = std::move(bmp);
    }
    return e;
}

Integer TVGPImageContainer::ResolveSingle(const QString &aName)
{
    if (aName.isEmpty())
        return 0;
    const auto it = FResNames.constFind(aName);
    if (it != FResNames.constEnd())
        return it.value();
    // The entry is loaded completely before Append runs, so a load that raises adds neither entry
    // nor name, and a later request tries again.
    return Append(LoadEntry(aName), aName);
}

// A composite is cached under its full name, and its parts also under their own, so they can be
// shared. Lookup is exact: names that differ in case get separate entries.
Integer TVGPImageContainer::getImageIndex(const QString &aResourceName)
{
    if (aResourceName.isEmpty())
        return 0;
    const auto it = FResNames.constFind(aResourceName);
    if (it != FResNames.constEnd())
        return it.value();
    if (!aResourceName.contains(QLatin1Char(';')))
        return ResolveSingle(aResourceName);
    const QStringList parts = aResourceName.split(QLatin1Char(';'));
    auto list = std::make_unique<TDrawableList>();
    // The first part is resolved before the composite is appended and the others after it. If A
    // and B are both new, A;B gives A index n, the composite n + 1 and B n + 2. An empty first
    // part resolves to 0, which draws nothing; later empty parts are skipped.
    list->addImageIndex(ResolveSingle(parts.first()));
    // Stays valid while further parts are appended: growth of FImages moves the owning pointers,
    // not the drawable they lead to.
    TDrawableList *layers = list.get();
    auto e = std::make_unique<TEntry>();
    e->Kind = TEntryKind::ekDrawable;
    e->Drawable = std::move(list);
    const Integer index = Append(std::move(e), aResourceName);
    for (qsizetype i = 1; i < parts.size(); ++i)
        if (!parts[i].isEmpty())
            layers->addImageIndex(ResolveSingle(parts[i]));
    return index;
}

// Makes one list per size and keeps it, so callers get the same pointer each time. The store owns
// the list; callers must not delete it or use it after the store is freed.
TVGPImageList *TVGPImageContainer::getImageList(Integer aSize)
{
    auto &slot = FImageLists[aSize];
    if (!slot)
        slot = std::make_unique<TVGPImageList>(nullptr, aSize);
    return slot.get();
}

// Bitmaps and PNG images have a size of their own, while a vector takes the caller's default;
// indexes 0 and 1 are vector entries and answer it too. Composites and empty entries give 0 x 0.
TSize TVGPImageContainer::getImgSize(Integer aImgInd, Integer aDefSize) const
{
    if (!getIsIndexValid(aImgInd))
        return TSize{0, 0};
    const TEntry &e = *FImages[aImgInd];
    switch (e.Kind) {
    case TEntryKind::ekBitmap:
        return TSize{e.Bitmap->Width(), e.Bitmap->Height()};
    case TEntryKind::ekPng:
        return TSize{e.Png.width(), e.Png.height()};
    case TEntryKind::ekSvg:
        return TSize{aDefSize, aDefSize};
    default:
        return TSize{0, 0};
    }
}

// Searches all names, so the cost grows with the store. Indexes 0 and 1 were never named and give
// an empty string.
QString TVGPImageContainer::getResNameByIndex(Integer aImageIndex) const
{
    if (!getIsIndexValid(aImageIndex))
        return QString();
    for (auto it = FResNames.constBegin(); it != FResNames.constEnd(); ++it)
        if (it.value() == aImageIndex)
            return it.key();
    return QString();
}

Integer TVGPImageContainer::registerImageWithOffsetName(const QString &aNewResourceName, const QString &aSourceName,
                                                        Integer aOffsetBase, const TRect &aOffset)
{
    // Resolved first: if the source cannot be loaded, the exception leaves before the new name is
    // registered. A source not yet loaded takes the index before the new entry's.
    const Integer source = getImageIndex(aSourceName);
    auto e = std::make_unique<TEntry>();
    e->Kind = TEntryKind::ekDrawable;
    e->Drawable = std::make_unique<TDrawableExOffset>(source, aOffsetBase, aOffset);
    return Append(std::move(e), aNewResourceName);
}

TSVG *TVGPImageContainer::SvgOf(Integer aIndex) const
{
    return getIsIndexValid(aIndex) && FImages[aIndex]->Kind == TEntryKind::ekSvg ? FImages[aIndex]->Svg.get() : nullptr;
}

// Each step runs in its own guard, so a failing one is logged and the following ones are still
// carried out. An exception that escaped would end the constructor and leave no store at all.
void TVGPImageContainer::RegisterFixed()
{
    const auto guarded = [](const char *aWhat, const auto &aStep) {
        try {
            aStep();
        } catch (...) {
            LogException(QStringLiteral("TVGPImageContainer.Create %1").arg(QLatin1String(aWhat)), std::current_exception());
        }
    };
    // Sets the insets on the stored document itself, so they apply wherever that index is drawn,
    // including inside composites.
    const auto insets = [this, &guarded](const char *aName, const TRect &aOffsets) {
        guarded(aName, [&] {
            if (TSVG *svg = SvgOf(getImageIndex(QLatin1String(aName))))
                svg->SetUserOffsets16(aOffsets);
        });
    };
    const auto offset = [this, &guarded](const char *aNew, const char *aSource, Integer aBase, const TRect &aOffsets) {
        guarded(aNew, [&] { registerImageWithOffsetName(QLatin1String(aNew), QLatin1String(aSource), aBase, aOffsets); });
    };
    const auto group = [this, &guarded](const char *aName, std::initializer_list<std::tuple<const char *, float, float, float>> aParts) {
        guarded(aName, [&] {
            auto list = std::make_unique<TDrawableListEx>();
            for (const auto &[name, x, y, k] : aParts)
                list->addImageIndex(getImageIndex(QLatin1String(name)), x, y, k);
            auto e = std::make_unique<TEntry>();
            e->Kind = TEntryKind::ekDrawable;
            e->Drawable = std::move(list);
            Append(std::move(e), QLatin1String(aName));
        });
    };

    insets("SVG_ADD_AWAY", Rect(5, 5, 0, 0));
    insets("SVG_FORUM_MSG_REPOST_ICON", Rect(2, 2, 2, 2));
    insets("SVG_ADD_NA", Rect(5, 5, 0, 0));
    insets("SVG_CONTACT_GROUP_DOWN", Rect(3, 4, 3, 2));
    insets("SVG_CONTACT_GROUP_RIGHT", Rect(3, 4, 3, 2));
    // The same picture at 10 x 10 in a cell of 16: the first entry sits in the lower right corner,
    // the second in the lower left.
    offset("SVG_ADD_DND_0", "SVG_ADD_DND", 16, Rect(6, 6, 0, 0));
    offset("SVG_ADD_DND_1", "SVG_ADD_DND", 16, Rect(0, 6, 6, 0));
    // Equal and opposite insets move the image without resizing it: at a height of 32 it goes 2 to
    // the right and 3 down.
    offset("SVG_DROPMARK_OFFS32", "SVG_DROPMARK", 32, Rect(2, 3, -2, -3));
    for (const char *name : {"SVG_UNREAD_STATUS0", "SVG_UNREAD_STATUS1", "SVG_UNREAD_STATUS2", "SVG_UNREAD_STATUS3"})
        guarded(name, [&] {
            if (TSVG *svg = SvgOf(getImageIndex(QLatin1String(name))))
                svg->SetUserKCanvasRender(0.75f);
        });
    // In a cell of 16 this gives 9 x 9 at the lower left, reaching one pixel past the left and
    // bottom edges. The entry refers to the status document by index, so it draws the very
    // document adjusted in the loop above.
    offset("SVG_UNRDMSGSTS_BTML_0", "SVG_UNREAD_STATUS0", 16, Rect(-1, 8, 8, -1));
    offset("SVG_UNRDMSGSTS_BTML_1", "SVG_UNREAD_STATUS1", 16, Rect(-1, 8, 8, -1));
    offset("SVG_UNRDMSGSTS_BTML_2", "SVG_UNREAD_STATUS2", 16, Rect(-1, 8, 8, -1));
    // The order of the parts matters: the circle comes first and fills the rectangle, and the sign
    // is painted over it.
    group("CUSTOM_SVG_FORUM_MSG_NEWS_INCIRCLE", {{"SVG_CIRCLE_DARK_BLUE", 0, 0, 1}, {"SVG_FORUM_MSG_NEWS", 0.2f, 0.15f, 0.6f}});
    group("CST_TAB_INFO_WHITE_LIVE_MSG", {{"SVG_TAB_INFO_WHITE", 0, 0, 1}, {"SVG_LIVE_MSG", 0.6f, -0.1f, 0.6f}});
    offset("SVG_LIVE_MSG_TPR", "SVG_LIVE_MSG", 16, Rect(8, -1, -1, 7));
    group("CUSTOM_SVG_TAB_MESSAGES_WHITE_INCIRCLE",
          {{"SVG_CIRCLE_DARK_BLUE", 0, 0, 1}, {"SVG_TAB_MESSAGES_WHITE", 0.18f, 0.15f, 0.6f}});
    group("CUSTOM_SVG_TAB_MESSAGES_WHITE_INCIRCLE_IMPORTANT",
          {{"SVG_CIRCLE_DARK_BLUE", 0, 0, 1},
           {"SVG_TAB_MESSAGES_WHITE", 0.18f, 0.15f, 0.6f},
           {"SVG_FORUM_MSG_IMPORTANT_ICON", 0.6f, 0, 0.4f}});
}

// Indexes outside the store, and 0, draw nothing. The scale and the opacity take effect only for
// vector entries that are not served from the cache; the other kinds ignore both.
void TVGPImageContainer::_DrawIn(TCanvas &aCanvas, const TRect &aRect, Integer aImgInd, float aUseSVGKfScale, float aOpacity)
{
    if (aImgInd <= 0 || aImgInd >= Count())
        return;
    if (aImgInd == 1) {
        if (TAbstractDrawable *avatar = CurrentAvatarDrawable())
            avatar->DrawIn(aCanvas, aRect);
        return;
    }
    TEntry &e = *FImages[aImgInd];
    switch (e.Kind) {
    case TEntryKind::ekSvg: {
        TSVG *svg = e.Svg.get();
        // One pixel narrower and lower than the rectangle given: 16 x 16 is drawn as 15 x 15, and
        // a rectangle one pixel wide draws nothing.
        const TRect r(aRect.Left, aRect.Top, aRect.Right - 1, aRect.Bottom - 1);
        if (svg->IsEmpty() || r.Width() <= 0 || r.Height() <= 0)
            return;
        QPainter *p = aCanvas.Painter();
        if (!p)
            return;
        // Only fully opaque drawing of up to 512 x 512 uses the entry's cache, whose pictures are
        // all rendered at the document's usual opacity. Anything else is rendered anew on each
        // call.
        if (aOpacity >= 1 && r.Width() <= 512 && r.Height() <= 512) {
            // Rendered in the screen's own pixels: on a screen Qt scales, a picture of the
            // rectangle's size would be stretched after it and come out blurred.
            const TSize device = DevicePixelSize(aCanvas, r);
            p->drawImage(QRectF(r.Left, r.Top, r.Width(), r.Height()), e.Rendered(device.cx, device.cy));
            return;
        }
        // One rendering at this opacity; the document's own opacity comes back afterwards.
        const float saved = svg->SVGOpacity();
        // Restores the opacity in its destructor, so it also comes back if rendering throws.
        // Without it the shared document would stay faded for later draws.
        struct TRestore
        {
            TSVG *Svg;
            float Value;
            ~TRestore() { Svg->SetSVGOpacity(Value); }
        } restore{svg, saved};
        svg->SetSVGOpacity(aOpacity);
        svg->RenderToCanvas(aCanvas, r, aUseSVGKfScale);
        return;
    }
    case TEntryKind::ekDrawable:
        e.Drawable->DrawIn(aCanvas, aRect);
        return;
    case TEntryKind::ekBitmap: {
        const TSize device = DevicePixelSize(aCanvas, aRect);
        // A cell of 16 in a 16 x 16 rectangle uses its own pixels at a ratio of 1 and the vector
        // form at 1.5, where 24 x 24 is needed. Without a painter or a rendered picture, control
        // goes on to the stretched bitmap below.
        if (e.HasVector && (device.cx != e.Bitmap->Width() || device.cy != e.Bitmap->Height()) && device.cx > 0 &&
            device.cy > 0 && device.cx <= 512 && device.cy <= 512) {
            // Shown larger or smaller than its pixels: drawn from the strip's vector form.
            const QImage &img = e.StripCellAt(device.cx, device.cy);
            QPainter *p = aCanvas.Painter();
            if (p && !img.isNull()) {
                p->drawImage(QRectF(aRect.Left, aRect.Top, aRect.Width(), aRect.Height()), img);
                return;
            }
        }
        if (!e.Bitmap->Empty()) {
            BLENDFUNCTION blend;
            blend.AlphaFormat = AC_SRC_ALPHA;
            aCanvas.AlphaBlend(aRect, *e.Bitmap, Rect(0, 0, e.Bitmap->Width(), e.Bitmap->Height()), blend);
        }
        return;
    }
    // PNG entries end here as well as empty ones: this method does not paint them, _DrawInCircle
    // does.
    default:
        return;
    }
}

// Hands over either a vector document or a PNG image; for bitmap cells, composites and index 0
// both pointers are null.
void TVGPImageContainer::_DrawInCircle(TCanvas &aCanvas, const TRect &aRect, Integer aImgInd, TColor aBgColor)
{
    TSVG *svg = aImgInd > 0 ? SvgOf(aImgInd) : nullptr;
    const QImage *img = nullptr;
    if (aImgInd > 0 && aImgInd < Count() && FImages[aImgInd]->Kind == TEntryKind::ekPng)
        img = &FImages[aImgInd]->Png;
    DrawGPImageInCircle(aCanvas, aRect, svg, img, aBgColor);
}

// The picture is kept from the first request, so later changes to the entry do not show in it. An
// index that draws nothing gives a plain white square.
void TVGPImageContainer::GetIcon(Integer aIndex, QImage &aIconImage)
{
    auto it = FICONImgDict.find(aIndex);
    if (it == FICONImgDict.end()) {
        TBitmap bmp(32, 32);
        bmp.Canvas().Brush().SetColor(clWhite);
        bmp.Canvas().FillRect(Rect(0, 0, 32, 32));
        _DrawIn(bmp.Canvas(), Rect(0, 0, 32, 32), aIndex, -1, 1);
        it = FICONImgDict.emplace(aIndex, bmp.Image()).first;
    }
    aIconImage = it->second;
}

// Both results are cleared first, so a false answer never leaves the caller's earlier image or
// outline behind.
bool TVGPImageContainer::GetGPInfoByIndex(Integer aIndex, QImage &aGPImage, QPainterPath &aGPPath, float aScale)
{
    aGPImage = QImage();
    aGPPath = QPainterPath();
    TSVG *svg = SvgOf(aIndex);
    if (!svg || svg->IsEmpty())
        return false;
    const double ws = svg->Width() * aScale, hs = svg->Height() * aScale;
    // Written as a negated range so that a NaN size fails too. The lower bound of 0.5 still rounds
    // to 1, so width and height are at least one pixel.
    if (!(ws >= 0.5 && ws <= 16384 && hs >= 0.5 && hs <= 16384))
        return false;
    const Integer w = static_cast<Integer>(std::lround(ws));
    const Integer h = static_cast<Integer>(std::lround(hs));
    aGPImage = svg->RenderToBitmap(w, h);
    if (aGPImage.isNull())
        return false;
    aGPPath = AlphaOutlinePath(aGPImage);
    return true;
}

TVGPImageContainer *GetVGPImageContainer()
{
    TControlsServices &set = TControlsServices::Required();
    std::unique_ptr<TVGPImageContainer> &store = set.VGPImages;
    if (!store) {
        // The store is assigned before the lists are asked for the alarm clock indexes, because
        // their getImageIndex calls this function again and must find it there.
        store = std::make_unique<TVGPImageContainer>();
        set.VGPList16 = store->getImageList(16);
        set.VGPList21 = store->getImageList(21);
        set.VGPList26 = store->getImageList(26);
        set.VGPList44 = store->getImageList(44);
        set.VGPList200 = store->getImageList(200);
        set.AlarmClockColorIndex = set.VGPList16->getImageIndex(QStringLiteral("SVG_ALARM_CLOCK_COLOR"));
        set.AlarmClockGrayIndex = set.VGPList16->getImageIndex(QStringLiteral("SVG_ALARM_CLOCK_GRAY"));
    }
    return store.get();
}

void FreeVGPImageContainer()
{
    // The shared pointers are cleared before the store goes, since it owns the lists they point
    // to. A later GetVGPImageContainer builds a new store, so indexes and list pointers held from
    // before must not be used with it.
    if (TControlsServices *services = TControlsServices::Current()) {
        services->VGPList16 = services->VGPList21 = services->VGPList26 = services->VGPList44 = services->VGPList200 =
            nullptr;
        services->AlarmClockColorIndex = services->AlarmClockGrayIndex = 0;
        services->VGPImages.reset();
    }
}

Integer GetVGPImageIndex(const QString &aResourceName)
{
    if (aResourceName.isEmpty())
        return -1;
    return GetVGPImageContainer()->getImageIndex(aResourceName);
}

// --- lists ----------------------------------------------------------------------------------

TVGPImageList::TVGPImageList(TComponent *aOwner, Integer aDefSize)
    : TImageListExStretch(aDefSize, aDefSize, aOwner), FDefSize(aDefSize)
{
    setIsOldBMPList(false);
}

// Counts the entries of the whole store, so lists of every size report the same number and accept
// the same indexes.
Integer TVGPImageList::Count() const
{
    return GetVGPImageContainer()->Count();
}

Integer TVGPImageList::getImageIndex(const QString &aResourceName)
{
    try {
        return GetVGPImageContainer()->getImageIndex(aResourceName);
    } catch (...) {
        return 0;
    }
}

// The caller keeps the index and starts it at -1. A name that fails to load stores 0, which is not
// negative, so it is not tried again.
Integer TVGPImageList::getImageIndexI(const QString &aResourceName, Integer &aStoredImageIndex)
{
    if (aStoredImageIndex < 0)
        aStoredImageIndex = getImageIndex(aResourceName);
    return aStoredImageIndex;
}

TSize TVGPImageList::getImgSize(Integer aImgInd) const
{
    return GetVGPImageContainer()->getImgSize(aImgInd, FDefSize);
}

bool TVGPImageList::getIsIndexValid(Integer aIndex) const
{
    return GetVGPImageContainer()->getIsIndexValid(aIndex);
}

void TVGPImageList::_Draw(TCanvas &aCanvas, Integer aX, Integer aY, Integer aImgInd)
{
    GetVGPImageContainer()->_DrawIn(aCanvas, Rect(aX, aY, aX + FDefSize, aY + FDefSize), aImgInd, -1, 1);
}

// The enabled flag has no effect here. Alpha 255 becomes exactly 1 and lets vector entries use the
// cache; 128 becomes about 0.5 and renders them anew.
void TVGPImageList::_DrawIn(TCanvas &aCanvas, const TRect &aRect, Integer aImgInd, bool, Byte aAlpha)
{
    GetVGPImageContainer()->_DrawIn(aCanvas, aRect, aImgInd, 1, aAlpha / 255.0f);
}

void TVGPImageList::DrawIn(QPainter *aGpGrapics, const TRect &aRect, Integer aImgInd, bool aEnabled)
{
    if (!aGpGrapics)
        return;
    TCanvas canvas;
    // The canvas only borrows the caller's painter and lets go of it before it is destroyed at the
    // end of the method.
    canvas.AttachPainter(aGpGrapics);
    _DrawIn(canvas, aRect, aImgInd, aEnabled, 255);
    canvas.AttachPainter(nullptr);
}

void TVGPImageList::DoDraw(Integer aIndex, TCanvas &aCanvas, Integer aX, Integer aY, TDrawingStyle, bool)
{
    _Draw(aCanvas, aX, aY, aIndex);
}
