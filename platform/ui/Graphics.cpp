/*
 * Draws in the manner of a Windows canvas on top of QPainter, with its fonts, pens, brushes and
 * bitmaps. A drawing method fetches the painter through Begin, which puts transform, mode, opacity
 * and clip back to the canvas's own state, then applies the pen, brush or font it needs. The
 * painter is either an attached one or one the canvas opens on its device and keeps open between
 * calls. A bitmap therefore ends its canvas's painter before its pixels are read, written or
 * replaced. DrawText lays its text out in lines before it measures or paints them.
 */
#include "platform/ui/Graphics.h"

#include "platform/ui/Screen.h"

#include <QBuffer>
#include <QFile>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

// ColorToRGB comes first because a TColor may name a system colour such as clBtnFace, whose bytes
// are not red, green and blue. The result is opaque.
QColor TColorToQColor(TColor aColor)
{
    const TColor c = ColorToRGB(aColor);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// The alpha of aColor is lost: a TColor made here carries the three colour bytes alone.
TColor QColorToTColor(const QColor &aColor)
{
    return RGBColor(aColor.red(), aColor.green(), aColor.blue());
}

// ---------------------------------------------------------------- TFont

TFont::TFont() : PixelsPerInch(Screen().PixelsPerInch()), FName(QStringLiteral("Tahoma")) {}

// Takes the density along with the height, so Size gives the same points as in the source. Changed
// is called even when nothing differs.
void TFont::Assign(const TFont &aSource)
{
    FName = aSource.FName;
    FHeight = aSource.FHeight;
    FStyle = aSource.FStyle;
    FColor = aSource.FColor;
    FCharset = aSource.FCharset;
    FPitch = aSource.FPitch;
    PixelsPerInch = aSource.PixelsPerInch;
    Changed();
}

// Like the other setters of the font, calls Changed only for a real change, so setting the same
// value again costs observers nothing.
void TFont::SetName(const QString &aName)
{
    if (aName == FName)
        return;
    FName = aName;
    Changed();
}

void TFont::SetHeight(Integer aHeight)
{
    if (aHeight == FHeight)
        return;
    FHeight = aHeight;
    Changed();
}

// Inverse of SetSize up to rounding: a height of -11 at 96 dpi gives 11 * 72 / 96 = 8.25, so 8
// points. A positive (cell) height comes out as a negative size.
Integer TFont::Size() const
{
    return -MulDiv(FHeight, 72, PixelsPerInch);
}

// Stores the size as a negative height, which means character height rather than cell height: 8
// points at 96 dpi is 10.67 pixels, stored as -11. A later change of PixelsPerInch does not move
// the stored height.
void TFont::SetSize(Integer aPoints)
{
    SetHeight(-MulDiv(aPoints, PixelsPerInch, 72));
}

void TFont::SetStyle(TFontStyles aStyle)
{
    if (aStyle == FStyle)
        return;
    FStyle = aStyle;
    Changed();
}

void TFont::SetColor(TColor aColor)
{
    if (aColor == FColor)
        return;
    FColor = aColor;
    Changed();
}

void TFont::SetCharset(Byte aCharset)
{
    if (aCharset == FCharset)
        return;
    FCharset = aCharset;
    Changed();
}

void TFont::SetPitch(TFontPitch aPitch)
{
    if (aPitch == FPitch)
        return;
    FPitch = aPitch;
    Changed();
}

// PixelsPerInch is left out: the height is in pixels, so two fonts that differ only in density
// still draw alike.
bool TFont::Equals(const TFont &aOther) const
{
    return FName == aOther.FName && FHeight == aOther.FHeight && FStyle == aOther.FStyle && FColor == aOther.FColor &&
           FCharset == aOther.FCharset && FPitch == aOther.FPitch;
}

// Builds the Qt font anew on each call, always sized in pixels, so the density of the paint device
// does not scale it a second time.
QFont TFont::ToQFont() const
{
    QFont f(FName);
    f.setBold(FStyle & fsBold);
    f.setItalic(FStyle & fsItalic);
    f.setUnderline(FStyle & fsUnderline);
    f.setStrikeOut(FStyle & fsStrikeOut);
    if (FPitch == fpFixed)
        f.setFixedPitch(true);
    f.setKerning(false);
    f.setHintingPreference(QFont::PreferFullHinting);
    // Height 0 asks for the default size, taken as 11 pixels of character height.
    const Integer h = FHeight == 0 ? -11 : FHeight;
    if (h < 0) {
        f.setPixelSize(-h);
    } else {
        // A positive height is the whole cell: find the character height that fills it.
        f.setPixelSize(h);
        // Measures a trial font of h pixels and scales it down by the ratio found. With h = 16 and
        // a trial cell of 19, the size becomes 16 * 16 / 19 = 13.47, so 13. It stays at least 1,
        // since Qt refuses a pixel size of 0.
        const QFontMetrics fm(f);
        const int cell = fm.ascent() + fm.descent();
        if (cell > 0)
            f.setPixelSize(std::max(1, static_cast<int>(std::lround(double(h) * h / cell))));
    }
    return f;
}

TTextMetric TFont::Metrics() const
{
    const QFontMetrics fm(ToQFont());
    TTextMetric m;
    m.tmAscent = fm.ascent();
    m.tmDescent = fm.descent();
    m.tmHeight = m.tmAscent + m.tmDescent;
    // The part of the cell above the plain character height: a cell of 13 for an 11-pixel font
    // leaves 2. Clamped, as a font's ascent and descent may add up to less than its pixel size.
    m.tmInternalLeading = std::max(0, m.tmHeight - ToQFont().pixelSize());
    m.tmExternalLeading = std::max(0, fm.leading());
    m.tmAveCharWidth = fm.averageCharWidth();
    m.tmMaxCharWidth = fm.maxWidth();
    return m;
}

// ---------------------------------------------------------------- TPen, TBrush

void TPen::SetColor(TColor aColor)
{
    if (aColor != FColor) {
        FColor = aColor;
        Changed();
    }
}

void TPen::SetWidth(Integer aWidth)
{
    if (aWidth != FWidth) {
        FWidth = aWidth;
        Changed();
    }
}

void TPen::SetStyle(TPenStyle aStyle)
{
    if (aStyle != FStyle) {
        FStyle = aStyle;
        Changed();
    }
}

void TPen::SetMode(TPenMode aMode)
{
    if (aMode != FMode) {
        FMode = aMode;
        Changed();
    }
}

// Copies the fields directly instead of through the setters, so Changed runs once and not once for
// each field.
void TPen::Assign(const TPen &aSource)
{
    FColor = aSource.FColor;
    FWidth = aSource.FWidth;
    FStyle = aSource.FStyle;
    FMode = aSource.FMode;
    Changed();
}

void TBrush::SetColor(TColor aColor)
{
    // Choosing a colour makes a clear brush paint again, as it always did.
    if (aColor == FColor && FStyle == bsSolid)
        return;
    // Colour and style are set together before the one call of Changed, so an observer does not
    // see the new colour with the old style.
    FColor = aColor;
    FStyle = bsSolid;
    Changed();
}

void TBrush::SetStyle(TBrushStyle aStyle)
{
    if (aStyle != FStyle) {
        FStyle = aStyle;
        Changed();
    }
}

void TBrush::Assign(const TBrush &aSource)
{
    FColor = aSource.FColor;
    FStyle = aSource.FStyle;
    Changed();
}

// ---------------------------------------------------------------- TCanvas

TCanvas::TCanvas() = default;

TCanvas::~TCanvas()
{
    Release();
}

// The canvas does not own the device. The painter open on the old device has to end before the
// pointer changes, or Begin would go on using it.
void TCanvas::SetDevice(QPaintDevice *aDevice)
{
    Release();
    FDevice = aDevice;
}

// An attached painter takes precedence over the device in Begin and stays the caller's: it is not
// ended here. Attaching nullptr returns the canvas to its device.
void TCanvas::AttachPainter(QPainter *aPainter)
{
    Release();
    FExternal = aPainter;
}

// Ends only the painter the canvas opened itself. Pen, brush, font, origin and clip live in the
// canvas, so the next Begin opens a new painter and drawing goes on as before.
void TCanvas::Release()
{
    if (FOwnPainter) {
        FOwnPainter->end();
        FOwnPainter.reset();
    }
}

bool TCanvas::HandleAllocated() const
{
    return FExternal || FDevice;
}

QRect TCanvas::DeviceRect() const
{
    if (FDevice)
        return QRect(0, 0, FDevice->width(), FDevice->height());
    if (FExternal && FExternal->device())
        return QRect(0, 0, FExternal->device()->width(), FExternal->device()->height());
    return QRect();
}

// Gives the painter ready for one drawing step, or nullptr when there is nothing to draw on, which
// callers must check. Pen, brush and font are not set here. Calling it again in the middle of a
// step undoes the mode and opacity that step has set.
QPainter *TCanvas::Begin()
{
    QPainter *p = FExternal;
    if (!p) {
        if (!FDevice || FDevice->width() <= 0 || FDevice->height() <= 0)
            return nullptr;
        if (!FOwnPainter) {
            FOwnPainter = std::make_unique<QPainter>();
            // A painter that fails to start is dropped at once, so the next call tries again
            // instead of using a dead one.
            if (!FOwnPainter->begin(FDevice)) {
                FOwnPainter.reset();
                return nullptr;
            }
        }
        p = FOwnPainter.get();
    }
    // The state is set afresh because the painter outlives a call: the XOR mode of an InvertRect,
    // for instance, would otherwise still apply to the next text.
    p->resetTransform();
    p->translate(FOrigin.X, FOrigin.Y);
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setRenderHint(QPainter::TextAntialiasing, true);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->setOpacity(1.0);
    if (FClipped) {
        // Clipping is switched back on first: on a widget's painter a region set while
        // clipping is off (after an earlier clip) is otherwise not applied.
        p->setClipping(true);
        // FClip is held in device coordinates, while the painter now counts from the origin. With
        // origin (10, 20), a clip that starts at device (10, 20) is handed over as starting at (0,
        // 0).
        p->setClipRegion(FClip.translated(-FOrigin.X, -FOrigin.Y));
    } else
        p->setClipping(false);
    return p;
}

QPainter *TCanvas::Painter()
{
    return Begin();
}

// Looks at the device of the painter in use first, then at FDevice, without opening a painter.
// Without a device, or with a ratio that is not positive, the answer is 1, so callers can divide
// by it.
qreal TCanvas::PixelRatio()
{
    QPainter *p = FExternal ? FExternal : FOwnPainter.get();
    const QPaintDevice *device = p && p->device() ? p->device() : FDevice;
    const qreal ratio = device ? device->devicePixelRatio() : 1;
    return ratio > 0 ? ratio : 1;
}

// Pen modes other than pmXor and pmNot are drawn as a plain copy.
void TCanvas::ApplyMode(QPainter *aPainter, TPenMode aMode)
{
    switch (aMode) {
    case pmXor:
        aPainter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        break;
    case pmNot:
        aPainter->setCompositionMode(QPainter::RasterOp_NotDestination);
        break;
    default:
        aPainter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
}

// Sets the pen's mode on the painter as a whole, so a brush fill drawn in the same step is
// combined in that mode too. A clear pen returns early and leaves the plain mode Begin has set.
void TCanvas::ApplyPen(QPainter *aPainter)
{
    if (FPen.Style() == psClear) {
        aPainter->setPen(Qt::NoPen);
        return;
    }
    QPen pen(TColorToQColor(FPen.Color()));
    // Qt takes width 0 as a cosmetic pen, so widths below 1 are raised to one pixel.
    pen.setWidth(std::max(1, FPen.Width()));
    switch (FPen.Style()) {
    case psDash:
        pen.setStyle(Qt::DashLine);
        break;
    case psDot:
        pen.setStyle(Qt::DotLine);
        break;
    case psDashDot:
        pen.setStyle(Qt::DashDotLine);
        break;
    case psDashDotDot:
        pen.setStyle(Qt::DashDotDotLine);
        break;
    default:
        pen.setStyle(Qt::SolidLine);
    }
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    aPainter->setPen(pen);
    ApplyMode(aPainter, FPen.Mode());
}

void TCanvas::ApplyBrush(QPainter *aPainter)
{
    if (FBrush.Style() == bsClear)
        aPainter->setBrush(Qt::NoBrush);
    else
        aPainter->setBrush(TColorToQColor(FBrush.Color()));
}

// Text is drawn with the painter's pen, so this replaces the pen that ApplyPen has set. A step
// that draws both text and outlines has to apply each just before its use.
void TCanvas::ApplyFont(QPainter *aPainter)
{
    aPainter->setFont(FFont.ToQFont());
    aPainter->setPen(TColorToQColor(FFont.Color()));
}

void TCanvas::MoveTo(Integer aX, Integer aY)
{
    FPenPos = TPoint(aX, aY);
}

// Draws from the pen position and moves it to the end point. The move also happens when nothing is
// drawn (clear pen, no painter, zero length), so a chain of calls keeps its place.
void TCanvas::LineTo(Integer aX, Integer aY)
{
    QPainter *p = Begin();
    if (p && FPen.Style() != psClear && (aX != FPenPos.X || aY != FPenPos.Y)) {
        ApplyPen(p);
        // The end point itself is not drawn, whichever way the line runs.
        const int dx = aX - FPenPos.X;
        const int dy = aY - FPenPos.Y;
        if (FPen.Width() <= 1 && FPen.Style() == psSolid && (dx == 0 || dy == 0)) {
            // Straight thin lines are filled as exact pixel runs. From (2, 5) to (6, 5) the run
            // starts at 2 and is 4 wide, covering 2 to 5; from (6, 5) back to (2, 5) it starts at
            // 3, covering 3 to 6. Either way the end point is left out.
            const QRect r = dx == 0 ? QRect(aX, dy > 0 ? FPenPos.Y : aY + 1, 1, std::abs(dy))
                                    : QRect(dx > 0 ? FPenPos.X : aX + 1, aY, std::abs(dx), 1);
            p->fillRect(r, p->pen().color());
        } else {
            const int steps = std::max(std::abs(dx), std::abs(dy));
            QPen pen = p->pen();
            pen.setCapStyle(Qt::SquareCap);
            p->setPen(pen);
            // Stops one step short of the end along the longer axis: from (0, 0) to (4, 2) there
            // are 4 steps, so the line ends at (3, 1.5). Steps cannot be 0, as equal points were
            // ruled out above.
            const QPointF last(aX - double(dx) / steps, aY - double(dy) / steps);
            p->drawLine(QPointF(FPenPos.X, FPenPos.Y), last);
        }
    }
    FPenPos = TPoint(aX, aY);
}

void TCanvas::Polyline(const std::vector<TPoint> &aPoints)
{
    QPainter *p = Begin();
    if (!p || aPoints.size() < 2 || FPen.Style() == psClear)
        return;
    ApplyPen(p);
    QPolygon poly;
    for (const TPoint &pt : aPoints)
        poly << pt.ToQPoint();
    p->drawPolyline(poly);
}

// The outline is closed from the last point back to the first. Neither this nor Polyline moves the
// pen position.
void TCanvas::Polygon(const std::vector<TPoint> &aPoints)
{
    QPainter *p = Begin();
    if (!p || aPoints.size() < 2)
        return;
    ApplyPen(p);
    ApplyBrush(p);
    QPolygon poly;
    for (const TPoint &pt : aPoints)
        poly << pt.ToQPoint();
    p->drawPolygon(poly);
}

void TCanvas::Rectangle(const TRect &aRect)
{
    QPainter *p = Begin();
    if (!p || aRect.IsEmpty())
        return;
    if (FPen.Style() == psClear) {
        // Without a pen the filled part ends one pixel before the right and bottom edges.
        if (FBrush.Style() != bsClear)
            p->fillRect(QRect(aRect.Left, aRect.Top, aRect.Width() - 1, aRect.Height() - 1), TColorToQColor(FBrush.Color()));
        return;
    }
    ApplyPen(p);
    ApplyBrush(p);
    const int w = std::max(1, FPen.Width());
    if (w == 1) {
        // Qt's one-pixel outline reaches one pixel past the rectangle's width and height, hence
        // the -1: a 10-wide box is passed as 9 and covers exactly 10 pixels.
        p->drawRect(QRect(aRect.Left, aRect.Top, aRect.Width() - 1, aRect.Height() - 1));
    } else {
        // A wide pen is centred on its path, so the path moves in by half the width to keep the
        // stroke inside aRect. With width 3 on a box from 0 to 10 the path runs from 1.5 to 8.5
        // and the stroke from 0 to 10.
        const double half = w / 2.0;
        p->drawRect(QRectF(aRect.Left + half, aRect.Top + half, aRect.Width() - w, aRect.Height() - w));
    }
}

// The corner sizes are the full width and height of the corner ellipse, while Qt wants radii, so
// they are halved: 8 gives a radius of 4.
void TCanvas::RoundRect(const TRect &aRect, Integer aCornerWidth, Integer aCornerHeight)
{
    QPainter *p = Begin();
    if (!p || aRect.IsEmpty())
        return;
    ApplyPen(p);
    ApplyBrush(p);
    // Aliased, as the system's canvas draws: every pixel is the pen, the brush or left
    // alone, so a shape on a colour key leaves no blended fringe. Smooth shapes are the
    // business of the GDI+ helpers.
    p->drawRoundedRect(QRect(aRect.Left, aRect.Top, aRect.Width() - 1, aRect.Height() - 1), aCornerWidth / 2.0,
                       aCornerHeight / 2.0);
}

void TCanvas::Ellipse(const TRect &aRect)
{
    QPainter *p = Begin();
    if (!p || aRect.IsEmpty())
        return;
    ApplyPen(p);
    ApplyBrush(p);
    // Aliased like RoundRect.
    p->drawEllipse(QRect(aRect.Left, aRect.Top, aRect.Width() - 1, aRect.Height() - 1));
}

void TCanvas::FillRect(const TRect &aRect)
{
    QPainter *p = Begin();
    if (!p || aRect.IsEmpty() || FBrush.Style() == bsClear)
        return;
    p->fillRect(aRect.ToQRect(), TColorToQColor(FBrush.Color()));
}

// The frame takes the brush colour and ignores the pen. It is one pixel wide and lies inside
// aRect, whose right and bottom edges are exclusive.
void TCanvas::FrameRect(const TRect &aRect)
{
    QPainter *p = Begin();
    if (!p || aRect.IsEmpty())
        return;
    const QColor c = TColorToQColor(FBrush.Color());
    p->fillRect(QRect(aRect.Left, aRect.Top, aRect.Width(), 1), c);
    p->fillRect(QRect(aRect.Left, aRect.Bottom - 1, aRect.Width(), 1), c);
    p->fillRect(QRect(aRect.Left, aRect.Top, 1, aRect.Height()), c);
    p->fillRect(QRect(aRect.Right - 1, aRect.Top, 1, aRect.Height()), c);
}

// XOR with white flips every colour bit, so 0x20 becomes 0xDF. Inverting the same area twice
// brings back what was there.
void TCanvas::InvertRect(const TRect &aRect)
{
    QPainter *p = Begin();
    if (!p || aRect.IsEmpty())
        return;
    p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p->fillRect(aRect.ToQRect(), QColor(255, 255, 255));
}

// Filling the same area twice with the same colour restores it, which allows a mark to be taken
// away without repainting what lies under it.
void TCanvas::XorFillRect(const TRect &aRect, TColor aColor)
{
    QPainter *p = Begin();
    if (!p || aRect.IsEmpty())
        return;
    p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p->fillRect(aRect.ToQRect(), TColorToQColor(aColor));
}

TColor TCanvas::Pixel(Integer aX, Integer aY)
{
    // Reading needs the pixels themselves: only a canvas on an image can give them.
    QImage *image = dynamic_cast<QImage *>(FDevice);
    if (!image)
        return clNone;
    // The canvas's own painter is ended so that the drawing done so far is in the image before it
    // is read.
    Release();
    // The image counts from its own corner, so the origin is added by hand; for drawing, the
    // painter's transform does that.
    const int x = aX + FOrigin.X;
    const int y = aY + FOrigin.Y;
    if (!image->valid(x, y))
        return clNone;
    const QRgb px = image->pixel(x, y);
    return RGBColor(qRed(px), qGreen(px), qBlue(px));
}

void TCanvas::SetPixel(Integer aX, Integer aY, TColor aColor)
{
    QPainter *p = Begin();
    if (!p)
        return;
    // A one-pixel fill keeps the pen's width, style and mode out of it; origin and clip still
    // apply.
    p->fillRect(QRect(aX, aY, 1, 1), TColorToQColor(aColor));
}

// With a brush that is not clear, the text's whole cell is filled first and the text goes over it.
// The pen position ends at the right edge of the text, so a following text can continue there.
void TCanvas::TextOut(Integer aX, Integer aY, const QString &aText)
{
    QPainter *p = Begin();
    if (!p)
        return;
    const TSize ext = TextExtent(aText);
    if (FBrush.Style() != bsClear)
        p->fillRect(QRect(aX, aY, ext.cx, ext.cy), TColorToQColor(FBrush.Color()));
    ApplyFont(p);
    DrawTextLine(p, aX, aY, aText, -1);
    FPenPos = TPoint(aX + ext.cx, aY);
}

// Unlike TextOut, fills all of aRect and not just the text's cell, cuts the text at aRect and
// leaves the pen position alone.
void TCanvas::TextRect(const TRect &aRect, Integer aX, Integer aY, const QString &aText)
{
    QPainter *p = Begin();
    if (!p)
        return;
    p->save();
    // Intersecting keeps the canvas's own clip in force; restore then takes this narrower one away
    // again.
    p->setClipRect(aRect.ToQRect(), Qt::IntersectClip);
    if (FBrush.Style() != bsClear)
        p->fillRect(aRect.ToQRect(), TColorToQColor(FBrush.Color()));
    ApplyFont(p);
    DrawTextLine(p, aX, aY, aText, -1);
    p->restore();
}

// Needs no painter, so text can be measured on a canvas without a device. Empty text has width 0
// but the full line height.
TSize TCanvas::TextExtent(const QString &aText)
{
    const QFontMetrics fm(FFont.ToQFont());
    return TSize(fm.horizontalAdvance(aText), fm.ascent() + fm.descent());
}

// Expects ApplyFont to have been called, since it measures with the painter's font and underlines
// in its pen colour. aY is the top of the line; Qt draws from the baseline, so the ascent is
// added. An aUnderline outside the text, such as -1, draws no mark.
void TCanvas::DrawTextLine(QPainter *aPainter, Integer aX, Integer aY, const QString &aLine, qsizetype aUnderline)
{
    const QFont font = aPainter->font();
    const QFontMetrics fm(font);
    aPainter->drawText(QPoint(aX, aY + fm.ascent()), aLine);
    if (aUnderline >= 0 && aUnderline < aLine.size()) {
        // The mark starts after the width of the text before it and is as wide as its one
        // character.
        const int x0 = aX + fm.horizontalAdvance(aLine.left(aUnderline));
        const int w = fm.horizontalAdvance(aLine.at(aUnderline));
        const int y = aY + fm.ascent() + std::max(1, fm.underlinePos());
        aPainter->fillRect(QRect(x0, y, w, std::max(1, fm.lineWidth())), aPainter->pen().color());
    }
}

namespace {

// A line ready to draw: wrapped, shortened and free of marks as the flags ask.
struct TLaidLine
{
    QString Text;
    qsizetype Underline = -1; // the character a "&" marked, in Text
};

// Removes the "&" marks: "&&" is a plain "&", "&x" underlines x.
QString StripPrefix(const QString &aText, qsizetype &aUnderline)
{
    QString out;
    aUnderline = -1;
    for (qsizetype i = 0; i < aText.size(); ++i) {
        // A "&" that ends the text has no character to mark and stays as text.
        if (aText.at(i) == QLatin1Char('&') && i + 1 < aText.size()) {
            ++i;
            if (aText.at(i) != QLatin1Char('&'))
                aUnderline = out.size();
        }
        out += aText.at(i);
    }
    return out;
}

// Whether a line may end just after aText[aAt] though no space follows: the "/" of a path
// or an address, or the "-" inside a word ("Wi-Fi"), never a sign before a number.
bool BreaksAfterInWrap(const QString &aText, qsizetype aAt)
{
    const QChar ch = aText.at(aAt);
    if (ch != QLatin1Char('/') && ch != QLatin1Char('-') && ch != QChar(0x2010) && ch != QChar(0x2013))
        return false;
    // At the end of the text there is nothing to break before, and a following space is a break
    // place already.
    if (aAt + 1 >= aText.size() || aText.at(aAt + 1).isSpace())
        return false;
    // A dash counts only after a letter or digit, so "Wi-Fi" may break after the dash, while the
    // one of " -5" stays with its number.
    return ch == QLatin1Char('/') || (aAt > 0 && aText.at(aAt - 1).isLetterOrNumber());
}

// Breaks one paragraph at spaces, or after the "/" and "-" inside a word, so that each line
// fits aWidth; only a word with none of them longer than the width is broken between
// characters.
void WrapParagraph(const QString &aText, const QFontMetrics &aFm, int aWidth, std::vector<QString> &aLines)
{
    if (aText.isEmpty()) {
        // An empty paragraph still gives one line, so blank lines in a text keep their height.
        aLines.push_back(QString());
        return;
    }
    qsizetype pos = 0;
    const qsizetype n = aText.size();
    while (pos < n) {
        qsizetype lastBreak = -1; // where the line may end (the break character not on it)
        qsizetype end = pos;
        while (end < n) {
            // Measures the whole piece from pos each time rather than adding up single characters,
            // whose widths need not sum to that of the text.
            if (aFm.horizontalAdvance(aText.mid(pos, end - pos + 1)) > aWidth)
                break;
            if (aText.at(end) == QLatin1Char(' '))
                lastBreak = end;
            else if (BreaksAfterInWrap(aText, end))
                lastBreak = end + 1;
            ++end;
        }
        if (end >= n) {
            aLines.push_back(aText.mid(pos));
            break;
        }
        // The text up to this space fits exactly, so the line ends here and not at an earlier
        // break. The loop below steps over the space, so pos moves on even if the line is empty.
        if (aText.at(end) == QLatin1Char(' ')) {
            aLines.push_back(aText.mid(pos, end - pos));
            pos = end;
        } else if (lastBreak > pos) {
            aLines.push_back(aText.mid(pos, lastBreak - pos));
            pos = lastBreak;
        } else {
            // When not even the first character fits, end still equals pos; without the minimum
            // the loop would never advance.
            end = std::max(end, pos + 1); // at least one character per line
            aLines.push_back(aText.mid(pos, end - pos));
            pos = end;
        }
        // Spaces at a break vanish, so the next line starts with a word, and spaces at the end of
        // the text add no empty line.
        while (pos < n && aText.at(pos) == QLatin1Char(' '))
            ++pos;
    }
}

} // namespace

namespace {

// One line as written, its "&" mark taken out unless the flags keep it.
TLaidLine LayPlainLine(const QString &aLine, UINT aFlags)
{
    TLaidLine l;
    if (aFlags & DT_NOPREFIX)
        l.Text = aLine;
    else
        l.Text = StripPrefix(aLine, l.Underline);
    // The marks have been taken out above all the same; only the underline is dropped.
    if (aFlags & DT_HIDEPREFIX)
        l.Underline = -1;
    return l;
}

// One paragraph broken to aWidth. Wrapping is measured on the visible text, without the "&"
// marks; the mark goes back on the line that holds its character.
void LayWrappedParagraph(const QString &aPara, UINT aFlags, const QFontMetrics &aFm, int aWidth,
                         std::vector<TLaidLine> &aLines)
{
    qsizetype u = -1;
    const QString visible = (aFlags & DT_NOPREFIX) ? aPara : StripPrefix(aPara, u);
    std::vector<QString> wrapped;
    // A width of 0 or less is raised to 1, which puts about one character on each line.
    WrapParagraph(visible, aFm, std::max(1, aWidth), wrapped);
    const size_t first = aLines.size();
    for (const QString &w : wrapped) {
        TLaidLine l;
        l.Text = w;
        aLines.push_back(l);
    }
    if (u < 0 || (aFlags & DT_HIDEPREFIX))
        return;
    // Finds each line again in the visible text, searching from the end of the one before so that
    // repeated words do not mislead it. "go &go" broken in two has its mark at 3: the first line
    // covers 0 to 1, the second is found at 3 and gets index 0.
    qsizetype at = 0;
    for (size_t i = first; i < aLines.size(); ++i) {
        const qsizetype start = visible.indexOf(aLines[i].Text, at);
        if (start >= 0 && u >= start && u < start + aLines[i].Text.size()) {
            aLines[i].Underline = u - start;
            return;
        }
        if (start >= 0)
            at = start + aLines[i].Text.size();
    }
}

// A wrapped text taller than its box keeps the lines that fit whole rather than showing half
// a line under them: the last one kept takes the rest of the text, shortened with "…".
void KeepWholeLinesWithEllipsis(std::vector<TLaidLine> &aLines, const QFontMetrics &aFm, int aWidth, size_t aMaxLines)
{
    // Needs aMaxLines to be at least 1 and below the number of lines, which the caller checks.
    // With five lines and room for three, the third, fourth and fifth are joined and shortened
    // into the third.
    QString rest;
    for (size_t i = aMaxLines - 1; i < aLines.size(); ++i) {
        if (!rest.isEmpty() && !aLines[i].Text.isEmpty())
            rest += QLatin1Char(' ');
        rest += aLines[i].Text;
    }
    TLaidLine last = aLines[aMaxLines - 1];
    aLines.resize(aMaxLines);
    // The position of the mark may no longer fit the shortened text, so it is given up.
    last.Underline = -1;
    // Lines joined again may fit; something was still left out.
    last.Text = aFm.horizontalAdvance(rest) > aWidth ? aFm.elidedText(rest, Qt::ElideRight, std::max(0, aWidth))
                                                     : aFm.elidedText(last.Text + QChar(0x2026), Qt::ElideRight, std::max(0, aWidth));
    aLines.back() = last;
}

// The lines of a DrawText call: one for DT_SINGLELINE (line breaks become spaces), else one
// per paragraph, broken to the width with DT_WORDBREAK; then shortened with an ellipsis
// where the flags ask for it.
std::vector<TLaidLine> LayTextLines(const QString &aText, UINT aFlags, const QFontMetrics &aFm, int aWidth,
                                    size_t aMaxLines = 0)
{
    QString text = aText;
    // Each tab becomes eight spaces wherever it stands; there are no tab stops.
    if (aFlags & DT_EXPANDTABS)
        text.replace(QLatin1Char('\t'), QStringLiteral("        "));
    std::vector<TLaidLine> lines;
    if (aFlags & DT_SINGLELINE) {
        // The pair goes first, or "\r\n" would turn into two spaces.
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        lines.push_back(LayPlainLine(text, aFlags));
    } else {
        // Brings the three kinds of line break to one before splitting; the pair goes first, or it
        // would count as an empty line in between.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        for (const QString &para : text.split(QLatin1Char('\n'))) {
            if (aFlags & DT_WORDBREAK)
                LayWrappedParagraph(para, aFlags, aFm, aWidth, lines);
            else
                lines.push_back(LayPlainLine(para, aFlags));
        }
    }
    // A limit of 0 means none.
    if (aMaxLines > 0 && lines.size() > aMaxLines)
        KeepWholeLinesWithEllipsis(lines, aFm, aWidth, aMaxLines);
    if (aFlags & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) {
        // A path is shortened in the middle, so its start and its end stay readable; other text
        // loses its end.
        const Qt::TextElideMode mode = (aFlags & DT_PATH_ELLIPSIS) ? Qt::ElideMiddle : Qt::ElideRight;
        for (TLaidLine &l : lines) {
            if (aFm.horizontalAdvance(l.Text) > aWidth) {
                l.Text = aFm.elidedText(l.Text, mode, std::max(0, aWidth));
                l.Underline = -1;
            }
        }
    }
    return lines;
}

} // namespace

// Returns the height of the text and, with DT_CALCRECT, sets the right and bottom of aRect to fit
// it and draws nothing. Measuring works without a painter.
Integer TCanvas::DrawText(const QString &aText, TRect &aRect, UINT aFlags)
{
    const QFont font = FFont.ToQFont();
    const QFontMetrics fm(font);
    const int lineHeight = fm.ascent() + fm.descent();
    const int width = aRect.Width();
    // A wrapped text with an end ellipsis draws only the lines its box holds whole.
    size_t maxLines = 0;
    // DT_CALCRECT is excluded because the height of the box is then the result and not a limit. A
    // box 50 high with lines of 16 holds 3; one only 10 high still gets 1.
    if (!(aFlags & DT_CALCRECT) && (aFlags & DT_WORDBREAK) && !(aFlags & DT_SINGLELINE) &&
        (aFlags & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS)) && lineHeight > 0)
        maxLines = static_cast<size_t>(std::max(1, aRect.Height() / lineHeight));
    const std::vector<TLaidLine> lines = LayTextLines(aText, aFlags, fm, width, maxLines);
    const int total = lineHeight * static_cast<int>(lines.size());

    if (aFlags & DT_CALCRECT) {
        int maxWidth = 0;
        for (const TLaidLine &l : lines)
            maxWidth = std::max(maxWidth, fm.horizontalAdvance(l.Text));
        // The width that came in has already served as the limit for wrapping; now it becomes that
        // of the widest line, which may be less.
        aRect.Right = aRect.Left + maxWidth;
        aRect.Bottom = aRect.Top + total;
        return total;
    }

    QPainter *p = Begin();
    if (!p)
        return total;
    // The clip, font and layout direction set below last for this call only; the painter itself
    // stays open.
    p->save();
    if (!(aFlags & DT_NOCLIP))
        p->setClipRect(aRect.ToQRect(), Qt::IntersectClip);
    ApplyFont(p);
    if (aFlags & DT_RTLREADING)
        p->setLayoutDirection(Qt::RightToLeft);
    int y = aRect.Top;
    // Only a single line can be centred or put at the bottom; several lines start at the top
    // whatever the flags say.
    if (aFlags & DT_SINGLELINE) {
        if (aFlags & DT_VCENTER)
            y = aRect.Top + (aRect.Height() - total) / 2;
        else if (aFlags & DT_BOTTOM)
            y = aRect.Bottom - total;
    }
    for (const TLaidLine &l : lines) {
        const int w = fm.horizontalAdvance(l.Text);
        int x = aRect.Left;
        // Each line is placed by its own width. One wider than the box starts left of it when
        // centred, and the clip then cuts both ends.
        if (aFlags & DT_CENTER)
            x = aRect.Left + (width - w) / 2;
        else if (aFlags & DT_RIGHT)
            x = aRect.Right - w;
        DrawTextLine(p, x, y, l.Text, l.Underline);
        y += lineHeight;
    }
    p->restore();
    // For a line moved down, the result is the distance from the top of the box to the bottom of
    // the text: a 14-pixel line centred in a box of 20 starts at 3 and gives 17.
    return (aFlags & DT_SINGLELINE) && (aFlags & (DT_VCENTER | DT_BOTTOM)) ? y - aRect.Top : total;
}

void TCanvas::Draw(Integer aX, Integer aY, const TBitmap &aBitmap)
{
    QPainter *p = Begin();
    if (!p || aBitmap.Empty())
        return;
    QImage img = aBitmap.Image();
    if (aBitmap.Transparent) {
        // Without a set colour, the bottom-left pixel gives the key.
        const TColor key = aBitmap.TransparentColor == clNone
                               ? QColorToTColor(img.pixelColor(0, img.height() - 1))
                               : ColorToRGB(aBitmap.TransparentColor);
        // The loop reads rows as 32-bit pixels, so the format has to be one. The bitmap's own
        // pixels stay as they are: writing to img through scanLine detaches it from shared data.
        img = img.convertToFormat(QImage::Format_ARGB32);
        const QRgb keyRgb = qRgb(GetRValue(key), GetGValue(key), GetBValue(key));
        for (int y = 0; y < img.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                if ((row[x] & 0x00FFFFFF) == (keyRgb & 0x00FFFFFF))
                    row[x] = 0;
        }
    } else if (aBitmap.AlphaFormat == afIgnored) {
        // Dropping the alpha makes pixels opaque that would otherwise vanish because their unused
        // alpha byte is 0.
        img = img.convertToFormat(QImage::Format_RGB32);
    }
    p->drawImage(QPoint(aX, aY), img);
}

void TCanvas::StretchDraw(const TRect &aDest, const TBitmap &aBitmap)
{
    QPainter *p = Begin();
    if (!p || aBitmap.Empty())
        return;
    // Smoothing is asked for because the bitmap is scaled to aDest. As in Draw, an ignored alpha
    // is removed first.
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QImage &img = aBitmap.Image();
    p->drawImage(aDest.ToQRect(), aBitmap.AlphaFormat == afIgnored ? img.convertToFormat(QImage::Format_RGB32) : img);
}

void TCanvas::CopyRect(const TRect &aDest, const TBitmap &aSource, const TRect &aSourceRect)
{
    CopyImage(aDest, aSource.Image(), aSourceRect);
}

void TCanvas::CopyImage(const TRect &aDest, const QImage &aSource, const TRect &aSourceRect)
{
    QPainter *p = Begin();
    if (!p || aSource.isNull())
        return;
    // A copy replaces the destination pixels, alpha included.
    p->setCompositionMode(QPainter::CompositionMode_Source);
    // Smoothing is on only when the sizes differ, so a copy of equal size stays exact to the
    // pixel.
    p->setRenderHint(QPainter::SmoothPixmapTransform, aDest.Width() != aSourceRect.Width() ||
                                                          aDest.Height() != aSourceRect.Height());
    p->drawImage(aDest.ToQRect(), aSource, aSourceRect.ToQRect());
}

bool TCanvas::AlphaBlend(const TRect &aDest, const TBitmap &aSource, const TRect &aSourceRect, const BLENDFUNCTION &aBlend)
{
    return AlphaBlendImage(aDest, aSource.Image(), aSourceRect, aBlend);
}

// Returns false when there is nothing to draw or to draw on. An empty source rectangle is turned
// away too.
bool TCanvas::AlphaBlendImage(const TRect &aDest, const QImage &aSource, const TRect &aSourceRect,
                              const BLENDFUNCTION &aBlend)
{
    QPainter *p = Begin();
    if (!p || aSource.isNull() || aDest.IsEmpty() || aSourceRect.IsEmpty())
        return false;
    // Without AC_SRC_ALPHA the pixels' own alpha must not count, so it is removed and the constant
    // alone blends. With the flag the two multiply.
    const QImage src = (aBlend.AlphaFormat & AC_SRC_ALPHA) ? aSource : aSource.convertToFormat(QImage::Format_RGB32);
    // Maps 0..255 to 0..1: 255 leaves the source at full strength, 128 gives about half.
    p->setOpacity(aBlend.SourceConstantAlpha / 255.0);
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    p->drawImage(aDest.ToQRect(), src, aSourceRect.ToQRect());
    p->setOpacity(1.0);
    return true;
}

// Takes a hole out of the clip. A clip that is not set stands for the whole device, so it is first
// made into that region; there would be nothing to subtract from otherwise.
void TCanvas::ExcludeClipRect(const TRect &aRect)
{
    if (!FClipped) {
        FClip = QRegion(DeviceRect());
        FClipped = true;
    }
    QRect r = aRect.ToQRect();
    // The region is stored in device coordinates, so it stays where it is when the origin changes
    // later.
    r.translate(FOrigin.X, FOrigin.Y);
    FClip -= QRegion(r);
}

// Narrows the clip, so repeated calls can only make it smaller; SetClipRect replaces it instead.
void TCanvas::IntersectClipRect(const TRect &aRect)
{
    if (!FClipped) {
        FClip = QRegion(DeviceRect());
        FClipped = true;
    }
    QRect r = aRect.ToQRect();
    r.translate(FOrigin.X, FOrigin.Y);
    FClip &= QRegion(r);
}

void TCanvas::SetClipRect(const TRect &aRect)
{
    QRect r = aRect.ToQRect();
    r.translate(FOrigin.X, FOrigin.Y);
    FClip = QRegion(r);
    FClipped = true;
}

void TCanvas::ResetClip()
{
    // The flag, not an empty region, means "no clip": a set clip may well shrink to nothing.
    FClipped = false;
    FClip = QRegion();
}

// Gives the bounding box in the coordinates of the current origin. A clip with holes is reported
// as its full box, so a point inside the result may still be clipped.
TRect TCanvas::ClipRect()
{
    QRect r = FClipped ? FClip.boundingRect() : DeviceRect();
    r.translate(-FOrigin.X, -FOrigin.Y);
    return TRect::FromQRect(r);
}

// Replaces the origin rather than adding to it, and shows from the next Begin on. The pen position
// counts from the origin and so moves with it.
void TCanvas::SetOrigin(const TPoint &aOrigin)
{
    FOrigin = aOrigin;
}

// ---------------------------------------------------------------- TBitmap

TBitmap::TBitmap() = default;

TBitmap::TBitmap(Integer aWidth, Integer aHeight)
{
    SetSize(aWidth, aHeight);
}

TBitmap::~TBitmap() = default;

// Every access to FImage goes through here first: the canvas may hold an open painter on it.
void TBitmap::ReleaseCanvas() const
{
    if (FCanvas)
        FCanvas->Release();
}

// Keeps the pixels both sizes share, from the top-left corner; new area is transparent black.
// Negative sizes count as 0. The same size again changes nothing, so this does not clear a bitmap.
void TBitmap::SetSize(Integer aWidth, Integer aHeight)
{
    ReleaseCanvas();
    aWidth = std::max(0, aWidth);
    aHeight = std::max(0, aHeight);
    if (aWidth == FImage.width() && aHeight == FImage.height() && !FImage.isNull())
        return;
    QImage next(aWidth, aHeight, QImage::Format_ARGB32);
    next.fill(0);
    if (!FImage.isNull()) {
        // Source mode copies the alpha as it is instead of blending. The painter lives in this
        // block so that it has ended before the new image is handed over.
        QPainter p(&next);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, FImage);
    }
    FImage = next;
    if (FCanvas)
        FCanvas->SetDevice(&FImage);
}

// Made on first use and kept, so pen, brush and font settings last through changes of size or
// image.
TCanvas &TBitmap::Canvas()
{
    if (!FCanvas) {
        FCanvas = std::make_unique<TCanvas>();
        FCanvas->SetDevice(&FImage);
    }
    return *FCanvas;
}

// SetSize and SetImage keep the image in ARGB32, so a row has four bytes for each pixel. The
// pointer is good only until the image is resized, replaced or shared and written again; fetch it
// anew after such steps.
Byte *TBitmap::ScanLine(Integer aRow)
{
    ReleaseCanvas();
    if (aRow < 0 || aRow >= FImage.height())
        throw Exception(QStringLiteral("Scan line index out of range"));
    return FImage.scanLine(aRow);
}

// Gives the live image and not a snapshot: later drawing on the canvas shows in it. Copy the
// QImage to keep a state.
const QImage &TBitmap::Image() const
{
    ReleaseCanvas();
    return FImage;
}

void TBitmap::SetImage(const QImage &aImage)
{
    ReleaseCanvas();
    FImage = aImage.convertToFormat(QImage::Format_ARGB32);
    if (FCanvas)
        FCanvas->SetDevice(&FImage);
}

void TBitmap::Assign(const TBitmap &aSource)
{
    // QImage shares its data until one side writes, so this is cheap and the two bitmaps still
    // change independently. The canvas settings are not copied.
    SetImage(aSource.Image());
    PixelFormat = aSource.PixelFormat;
    AlphaFormat = aSource.AlphaFormat;
    Transparent = aSource.Transparent;
    TransparentColor = aSource.TransparentColor;
}

// Decodes into a local image first, so data that cannot be read leaves the bitmap as it was.
bool TBitmap::LoadFromData(const QByteArray &aData)
{
    QImage img;
    if (!img.loadFromData(aData))
        return false;
    // Has to ask the decoded image: after SetImage the format is ARGB32, which has an alpha
    // channel in any case.
    AlphaFormat = img.hasAlphaChannel() ? afDefined : afIgnored;
    SetImage(img);
    return true;
}

// False stands both for a file that cannot be opened and for content that is not a readable image.
bool TBitmap::LoadFromFile(const QString &aFileName)
{
    QFile f(aFileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return LoadFromData(f.readAll());
}

QByteArray TBitmap::SaveToData(const char *aFormat) const
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // Image ends the canvas's open painter, so the drawing done so far is in the saved data.
    Image().save(&buffer, aFormat);
    return data;
}

// ---------------------------------------------------------------- TIcon

void TIcon::SetImage(const QImage &aImage)
{
    FImage = aImage.isNull() ? QImage() : aImage.convertToFormat(QImage::Format_ARGB32);
    Changed();
}

// Paints face, bevel and arrow over all of aRect. The canvas keeps the brush and pen colours set
// here, and the arrow's outline uses the caller's pen style, width and mode.
void DrawDropDownButton(TCanvas &aCanvas, const TRect &aRect, bool aDown, Integer aArrowWidth, TColor aFace,
                        TColor aArrow)
{
    const TRect &b = aRect;
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(aFace);
    aCanvas.FillRect(b);
    aCanvas.Brush().SetColor(aDown ? clBtnShadow : clBtnHighlight);
    aCanvas.FillRect(Rect(b.Left, b.Top, b.Right, b.Top + 1));
    aCanvas.FillRect(Rect(b.Left, b.Top, b.Left + 1, b.Bottom));
    // The bottom and right edges come after the top and left ones and so own the two corners they
    // share.
    aCanvas.Brush().SetColor(aDown ? clBtnFace : cl3DDkShadow);
    aCanvas.FillRect(Rect(b.Left, b.Bottom - 1, b.Right, b.Bottom));
    aCanvas.FillRect(Rect(b.Right - 1, b.Top, b.Right, b.Bottom));
    // Setting the lowest bit makes the width odd, so the arrow is symmetrical about its tip: 6 and
    // 7 both give half = 3.
    const Integer half = (aArrowWidth | 1) / 2;
    // A pressed button moves its arrow one pixel right and down. The arrow is half pixels high, so
    // cy goes up by half / 2 to centre it: in a box of 17 by 21 with half = 3 the points are (5,
    // 9), (11, 9) and (8, 12).
    const Integer cx = (b.Left + b.Right) / 2 + (aDown ? 1 : 0);
    const Integer cy = (b.Top + b.Bottom) / 2 + (aDown ? 1 : 0) - half / 2;
    aCanvas.Pen().SetColor(aArrow);
    aCanvas.Brush().SetColor(aArrow);
    aCanvas.Polygon({Point(cx - half, cy), Point(cx + half, cy), Point(cx, cy + half)});
}
