/*
 * Reads the stretch area and content margins from the marker frame of a picture and draws the
 * picture at a wanted size as nine patches. The loaders end in LoadFromImage, whose Parse sets the
 * positions and offsets that the getters and Draw rely on. The start and end positions count the
 * frame, while Patch works in coordinates without it, so Draw adds the one pixel back for the
 * source.
 */
#include "SDK/RichView/NinePatch.h"

#include "platform/ui/Graphics.h"
#include "platform/ui/Resources.h"

#include <QPainter>

void TNinePatchDrawer::LoadFromFile(const QString &aFileName)
{
    // Emptied before loading: after an exception getIsInited is false and Draw does nothing,
    // rather than showing the previous picture.
    FSource = QImage();
    QImage img;
    if (!img.load(aFileName))
        throw Exception(QStringLiteral("Cannot read the image file %1").arg(aFileName));
    LoadFromImage(img);
}

void TNinePatchDrawer::LoadFromResName(const QString &aResName)
{
    FSource = QImage();
    const QByteArray data = LoadResourceData(aResName, RT_RCDATA);
    QImage img;
    if (!img.loadFromData(data))
        throw Exception(QStringLiteral("Resource %1 is no image").arg(aResName));
    LoadFromImage(img);
}

void TNinePatchDrawer::LoadFromImage(const QImage &aImage)
{
    FSource = aImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Parse();
}

void TNinePatchDrawer::Parse()
{
    FCenterColor = clNone;
    FStartX = FStartY = FEndX = FEndY = -1;
    FContentOffsets = TRect();
    FDrawRect = TRect();
    const int w = FSource.width();
    const int h = FSource.height();
    // Under 3 pixels nothing is left between the two frame lines; the positions stay -1, so the
    // picture counts as not loaded.
    if (w < 3 || h < 3)
        return;
    // What counts is how a frame pixel looks on white: only opaque black reads as black.
    QImage flat(w, h, QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter p(&flat);
        p.drawImage(0, 0, FSource);
    }
    auto marker = [&flat](int x, int y) { return (flat.pixel(x, y) & 0xFFFFFF) == 0; };

    // Only the first run of markers counts: black at 4, 5, 6 and 9 gives FStartX 4 and FEndX 6, as
    // the loop ends at 7.
    for (int x = 1; x < w - 1; ++x) {
        if (FStartX < 0) {
            if (marker(x, 0))
                FStartX = FEndX = x;
        } else if (marker(x, 0)) {
            FEndX = x;
        } else {
            break;
        }
    }
    for (int y = 1; y < h - 1; ++y) {
        if (FStartY < 0) {
            if (marker(0, y))
                FStartY = FEndY = y;
        } else if (marker(0, y)) {
            FEndY = y;
        } else {
            break;
        }
    }
    // Here the outermost markers count, whatever lies between them. With w = 12 and markers from 3
    // to 8, Left is 2 and Right is 12 - 8 - 2 = 2, leaving 6 columns of content. Without markers
    // the offsets stay 0.
    for (int x = 1; x < w - 1; ++x)
        if (marker(x, h - 1)) {
            FContentOffsets.Left = x - 1;
            break;
        }
    for (int x = w - 2; x >= 1; --x)
        if (marker(x, h - 1)) {
            FContentOffsets.Right = w - x - 2;
            break;
        }
    // The colour comes from the flattened copy, so a half-transparent pixel gives its blend with
    // white.
    if (FStartX >= 0 && FStartY >= 0 && FEndX == FStartX && FEndY == FStartY)
        FCenterColor = QColorToTColor(QColor(flat.pixel(FStartX, FStartY)));
    for (int y = 1; y < h - 1; ++y)
        if (marker(w - 1, y)) {
            FContentOffsets.Top = y - 1;
            break;
        }
    for (int y = h - 2; y >= 1; --y)
        if (marker(w - 1, y)) {
            FContentOffsets.Bottom = h - y - 2;
            break;
        }
}

bool TNinePatchDrawer::getIsInited() const
{
    return !FSource.isNull() && FStartX >= 0 && FStartY >= 0;
}

Integer TNinePatchDrawer::getWidth() const
{
    return getIsInited() ? FSource.width() : 0;
}

Integer TNinePatchDrawer::getHeight() const
{
    return getIsInited() ? FSource.height() : 0;
}

TPoint TNinePatchDrawer::getMinContent() const
{
    if (!getIsInited())
        return TPoint();
    return TPoint(FSource.width() - FContentOffsets.Left - FContentOffsets.Right - 2,
                  FSource.height() - FContentOffsets.Top - FContentOffsets.Bottom - 2);
}

TRect TNinePatchDrawer::Patch(int aIndex, Integer aW, Integer aH) const
{
    const Integer sx = FStartX - 1;
    const Integer sy = FStartY - 1;
    // The fixed right part keeps its width at every size. With a source 12 wide, FStartX 4 and
    // FEndX 6, it is 4 wide: the middle column runs from 3 to 6 in the source (aW = 10) and from 3
    // to 26 when drawn 30 wide.
    const Integer ex = aW - (FSource.width() - 2 - FEndX);
    const Integer ey = aH - (FSource.height() - 2 - FEndY);
    const Integer xs[4] = {0, sx, ex, aW};
    const Integer ys[4] = {0, sy, ey, aH};
    const int col = aIndex % 3;
    const int row = aIndex / 3;
    return TRect(xs[col], ys[row], xs[col + 1], ys[row + 1]);
}

void TNinePatchDrawer::Draw(TCanvas &aCanvas, const TRect &aRect)
{
    if (!getIsInited())
        return;
    FDrawRect = aRect;
    const Integer sw = FSource.width() - 2;
    const Integer sh = FSource.height() - 2;
    auto drawPatch = [&](int i) {
        TRect s = Patch(i, sw, sh);
        TRect d = Patch(i, aRect.Width(), aRect.Height());
        // Fixed parts larger than the destination leave middle patches with no room.
        if (s.IsEmpty() || d.IsEmpty())
            return;
        OffsetRect(s, 1, 1);
        OffsetRect(d, aRect.Left, aRect.Top);
        QPainter *p = aCanvas.Painter();
        if (!p)
            return;
        p->save();
        // Without smoothing, stretched pixels keep their exact colours instead of blending with
        // their neighbours; save and restore keep these hints from later drawing.
        p->setRenderHint(QPainter::SmoothPixmapTransform, false);
        p->setRenderHint(QPainter::Antialiasing, false);
        p->drawImage(d.ToQRect(), FSource, s.ToQRect());
        p->restore();
    };
    for (int i = 0; i < 4; ++i)
        drawPatch(i);
    // Patch 4 is the centre. A one-pixel stretch area needs no image scaling, only a solid fill.
    if (FCenterColor != clNone) {
        TRect d = Patch(4, aRect.Width(), aRect.Height());
        if (!d.IsEmpty()) {
            OffsetRect(d, aRect.Left, aRect.Top);
            aCanvas.Brush().SetStyle(bsSolid);
            aCanvas.Brush().SetColor(FCenterColor);
            aCanvas.FillRect(d);
        }
    } else {
        drawPatch(4);
    }
    for (int i = 5; i < 9; ++i)
        drawPatch(i);
}
