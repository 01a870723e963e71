/*
 * Holds a vector of 32-bit cells of one size and paints them by index. Bitmaps are cut into cells
 * after mask or key colours have been turned into zero alpha, while single images are scaled to
 * the cell size. Successful edits move the change stamp. Both Draw overloads lead to the virtual
 * DoDraw, which fetches the cell and paints it through the canvas's painter, using a grey copy
 * when disabled.
 */
#include "platform/ui/ImgList.h"

#include <QPainter>

TCustomImageList::TCustomImageList(TComponent *aOwner) : TComponent(aOwner) {}

TCustomImageList::TCustomImageList(Integer aWidth, Integer aHeight, TComponent *aOwner)
    : TComponent(aOwner), FWidth(aWidth), FHeight(aHeight)
{
}

void TCustomImageList::SetSize(Integer aWidth, Integer aHeight)
{
    // An unchanged size must not reach Clear(), or setting the same size again would lose the
    // images.
    if (aWidth == FWidth && aHeight == FHeight)
        return;
    FWidth = aWidth;
    FHeight = aHeight;
    Clear();
}

// Prepares alpha on a converted copy, then slices it from left to right. With 16-pixel cells a
// 40-pixel strip gives 40 / 16 = 2 cells and its last 8 columns are dropped. Returns -1 for an
// empty bitmap or a cell size that is not positive.
Integer TCustomImageList::Add(const TBitmap &aImage, const TBitmap *aMask)
{
    if (aImage.Empty() || FWidth <= 0 || FHeight <= 0)
        return -1;
    FHandleAllocated = true;
    // The conversion guarantees four bytes per pixel, which the QRgb row access below relies on.
    QImage strip = aImage.Image().convertToFormat(QImage::Format_ARGB32);
    if (aImage.AlphaFormat == afIgnored) {
        // Without alpha information every pixel is opaque.
        for (int y = 0; y < strip.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(strip.scanLine(y));
            for (int x = 0; x < strip.width(); ++x)
                row[x] |= 0xFF000000u;
        }
    }
    // Runs after the opaque pass, so masked pixels end at alpha 0. Only the area shared by strip
    // and mask is touched.
    if (aMask && !aMask->Empty()) {
        const QImage &mask = aMask->Image();
        for (int y = 0; y < strip.height() && y < mask.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(strip.scanLine(y));
            for (int x = 0; x < strip.width() && x < mask.width(); ++x)
                if ((mask.pixel(x, y) & 0x00FFFFFF) != 0)
                    row[x] = 0;
        }
    }
    // A 10-pixel strip gives 10 / 16 = 0, raised to one cell whose uncovered part stays
    // transparent.
    const int cells = std::max(1, strip.width() / FWidth);
    const Integer first = Count();
    for (int i = 0; i < cells; ++i) {
        QImage cell(FWidth, FHeight, QImage::Format_ARGB32);
        cell.fill(0);
        QPainter p(&cell);
        // Source mode copies colour and alpha as they are instead of blending them.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, strip, i * FWidth, 0, FWidth, FHeight);
        p.end();
        FImages.push_back(cell);
    }
    Change();
    return first;
}

Integer TCustomImageList::AddMasked(const TBitmap &aImage, TColor aMaskColor)
{
    if (aImage.Empty())
        return -1;
    TBitmap copy;
    copy.SetImage(aImage.Image());
    QImage img = copy.Image();
    const TColor key = ColorToRGB(aMaskColor);
    // qRgb sets alpha to 255; the mask strips it so that only colour is compared.
    const QRgb keyRgb = qRgb(GetRValue(key), GetGValue(key), GetBValue(key)) & 0x00FFFFFF;
    for (int y = 0; y < img.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            row[x] = (row[x] & 0x00FFFFFF) == keyRgb ? 0 : (row[x] | 0xFF000000u);
    }
    copy.SetImage(img);
    // With afIgnored, Add would set alpha to 255 again and the keyed pixels would turn opaque
    // black.
    copy.AlphaFormat = afDefined;
    return Add(copy);
}

Integer TCustomImageList::AddImage(const QImage &aImage)
{
    if (aImage.isNull())
        return -1;
    FHandleAllocated = true;
    QImage img = aImage.convertToFormat(QImage::Format_ARGB32);
    if (img.width() != FWidth || img.height() != FHeight)
        img = img.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    FImages.push_back(img);
    Change();
    return Count() - 1;
}

void TCustomImageList::Replace(Integer aIndex, const QImage &aImage)
{
    // Tests the vector itself, since Count() is virtual and an override may report another number.
    if (aIndex < 0 || aIndex >= static_cast<Integer>(FImages.size()))
        return;
    QImage img = aImage.convertToFormat(QImage::Format_ARGB32);
    if (img.width() != FWidth || img.height() != FHeight)
        img = img.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    FImages[static_cast<size_t>(aIndex)] = img;
    Change();
}

void TCustomImageList::Delete(Integer aIndex)
{
    if (aIndex >= 0 && aIndex < static_cast<Integer>(FImages.size())) {
        // Later cells move down by one, so indexes held by callers shift.
        FImages.erase(FImages.begin() + aIndex);
        Change();
    }
}

void TCustomImageList::Clear()
{
    FImages.clear();
    Change();
}

QImage TCustomImageList::GetImage(Integer aIndex) const
{
    if (aIndex < 0 || aIndex >= static_cast<Integer>(FImages.size()))
        return QImage();
    return FImages[static_cast<size_t>(aIndex)];
}

// On failure aBitmap is left untouched.
bool TCustomImageList::GetBitmap(Integer aIndex, TBitmap &aBitmap) const
{
    const QImage img = GetImage(aIndex);
    if (img.isNull())
        return false;
    aBitmap.SetImage(img);
    aBitmap.AlphaFormat = afDefined;
    return true;
}

void TCustomImageList::Draw(TCanvas &aCanvas, Integer aX, Integer aY, Integer aIndex, bool aEnabled)
{
    Draw(aCanvas, aX, aY, aIndex, DrawingStyle, itImage, aEnabled);
}

void TCustomImageList::Draw(TCanvas &aCanvas, Integer aX, Integer aY, Integer aIndex, TDrawingStyle aStyle,
                            TImageType aType, bool aEnabled)
{
    if (aIndex < 0 || aIndex >= Count())
        return;
    DoDraw(aIndex, aCanvas, aX, aY, aStyle, aEnabled);
}

void TCustomImageList::DoDraw(Integer aIndex, TCanvas &aCanvas, Integer aX, Integer aY, TDrawingStyle aStyle,
                              bool aEnabled)
{
    // Fetched again because an overridden Count() may let through an index this list has no cell
    // for.
    const QImage img = GetImage(aIndex);
    if (img.isNull())
        return;
    QPainter *p = aCanvas.Painter();
    if (!p)
        return;
    p->drawImage(QPoint(aX, aY), aEnabled ? img : DisabledImage(img));
}

QImage DisabledImage(const QImage &aImage)
{
    QImage img = aImage.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = row[x];
            const int grey = qGray(c);
            // Opaque red becomes grey 87 with alpha 255 / 2 = 127, so the background shows
            // through.
            row[x] = qRgba(grey, grey, grey, qAlpha(c) / 2);
        }
    }
    return img;
}
