/*
 * Draws rounded rectangles, pills, triangles, text and count badges with the Qt painter of a
 * TCanvas. TGPDrawHelper works in two steps: an init method stores a path, then DrawRoundedRect
 * fills and strokes it; the badge and band methods first measure their text, size a pill from it
 * and run both steps themselves. TGPRoundedRectDraw instead stores a rectangle and its look in
 * Init and builds the path anew for each drawing or region. Both get their plain rounded outlines
 * from RoundedPath. DrawCountBadge joins the parts: count to text, canvas font, pill from the
 * helper, then the plus mark on top.
 */
#include "SDK/Controls/GPDrawHelper.h"

#include "SDK/Controls/GPImageHelpers.h"
#include "SDK/Scaled.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <climits>

namespace {

// Arcs as the classic 2D library takes them: degrees clockwise from three o'clock, on a
// y-down surface; Qt counts them the other way round.
void AddArc(QPainterPath &aPath, const QRectF &aRect, double aStart, double aSweep, bool aFirst)
{
    // The first arc must move to its own start, or the path would begin with a line from the
    // origin. Each later arcTo adds a straight line from the current point to its start, and that
    // is how the straight sides of the shapes arise.
    if (aFirst)
        aPath.arcMoveTo(aRect, -aStart);
    aPath.arcTo(aRect, -aStart, -aSweep);
}

// A rectangle with corners of diameter d (already limited to the sides): a plain
// rectangle, four corner arcs, a pill lying or standing, or an ellipse.
QPainterPath RoundedPath(double aX, double aY, double aW, double aH, double aD)
{
    QPainterPath path;
    if (aD <= 0) {
        path.addRect(QRectF(aX, aY, aW, aH));
        return path;
    }
    // Comparing doubles for equality works here because the callers take the diameter as the
    // minimum of the sides, so it is exactly one of them when it was limited. A 40 x 20 box with
    // diameter 20 sets isH alone and becomes a lying pill.
    const bool isW = aD == aW;
    const bool isH = aD == aH;
    if (isW && isH) {
        path.addEllipse(QRectF(aX, aY, aW, aH));
        return path;
    }
    if (isH) {
        // From six o'clock over the left side to twelve, then from twelve over the right side to
        // six; closeSubpath adds the bottom edge.
        AddArc(path, QRectF(aX, aY, aD, aD), 90, 180, true);
        AddArc(path, QRectF(aX + aW - aD, aY, aD, aD), 270, 180, false);
    } else if (isW) {
        AddArc(path, QRectF(aX, aY, aD, aD), 180, 180, true);
        AddArc(path, QRectF(aX, aY + aH - aD, aD, aD), 0, 180, false);
    } else {
        AddArc(path, QRectF(aX, aY, aD, aD), 180, 90, true);
        AddArc(path, QRectF(aX + aW - aD, aY, aD, aD), 270, 90, false);
        AddArc(path, QRectF(aX + aW - aD, aY + aH - aD, aD, aD), 0, 90, false);
        AddArc(path, QRectF(aX, aY + aH - aD, aD, aD), 90, 90, false);
    }
    path.closeSubpath();
    return path;
}

// fromRgba keeps the alpha of the packed value; the QColor constructor that takes a QRgb would
// drop it and make the colour opaque.
QColor WithAlpha(TColor aColor, Byte aAlpha)
{
    return QColor::fromRgba(MakeGPColor(ColorToRGB(aColor), aAlpha));
}

} // namespace

// False means that no badge is to be drawn (zero or negative); true with an empty text means a
// dot. Examples: 99 gives "99", 250 gives "99" with a plus, 1000 gives "1k", 2500 gives "2k" with
// a plus, 9000 gives "9k" and 9001 "9k" with a plus. INT_MAX has to be tested before the ranges,
// or it would end up as "9k" with a plus.
bool FormatBadgeCount(Integer aCount, QString &aText, bool &aPlus)
{
    aText.clear();
    aPlus = false;
    if (aCount <= 0)
        return false;
    if (aCount == INT_MAX)
        return true; // a dot
    if (aCount <= 99) {
        aText = QString::number(aCount);
    } else if (aCount <= 999) {
        aText = QStringLiteral("99");
        aPlus = true;
    } else if (aCount <= 9000) {
        aText = QString::number(aCount / 1000) + QLatin1Char('k');
        aPlus = aCount % 1000 != 0;
    } else {
        aText = QStringLiteral("9k");
        aPlus = true;
    }
    return true;
}

void DrawBadgePlusMark(TCanvas &aCanvas, const TPoint &aPoint)
{
    DrawBadgePlusMark(aCanvas, aPoint, 96);
}

TBadgePlusGeometry BadgePlusGeometry(Integer aDPI)
{
    // Odd sizes keep the red cross in the middle of its pale bars at every density.
    TBadgePlusGeometry g;
    // Setting the lowest bit turns an even size into the next odd one (8 becomes 9) and leaves an
    // odd one alone. The difference of two odd sizes is even, so the halvings in DrawBadgePlusMark
    // lose no pixel.
    g.Size = ScaleFrom96(aDPI, kBadgeLooks.PlusSize) | 1;
    g.Bar = ScaleFrom96(aDPI, kBadgeLooks.PlusBar) | 1;
    g.Line = ScaleFrom96(aDPI, kBadgeLooks.PlusLine) | 1;
    return g;
}

void DrawBadgePlusMark(TCanvas &aCanvas, const TPoint &aPoint, Integer aDPI)
{
    const TBadgePlusGeometry g = BadgePlusGeometry(aDPI);
    const Integer x = aPoint.X, y = aPoint.Y;
    const Integer bar = (g.Size - g.Bar) / 2;
    const Integer inset = (g.Bar - g.Line) / 2;
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(kBadgeLooks.PlusHalo);
    aCanvas.FillRect(Rect(x, y + bar, x + g.Size, y + bar + g.Bar));
    aCanvas.FillRect(Rect(x + bar, y, x + bar + g.Bar, y + g.Size));
    aCanvas.Brush().SetColor(kBadgeLooks.PlusColor);
    aCanvas.FillRect(Rect(x + inset, y + bar + inset, x + g.Size - inset, y + bar + inset + g.Line));
    aCanvas.FillRect(Rect(x + bar + inset, y + inset, x + bar + inset + g.Line, y + g.Size - inset));
}

// Returns the badge's rectangle, or an empty one when the count gives no badge. aDotOnly drops the
// text of a positive count; zero and negative counts still go through FormatBadgeCount and draw
// nothing.
QRectF DrawCountBadge(TCanvas &aCanvas, Integer aCount, bool aHighlighted, const TRect &aBounds, Integer aDPI,
                      const std::optional<TPoint> &aCenter, bool aKeepFont, bool aBorderless, bool aDotOnly)
{
    QString text;
    bool plus = false;
    if (aDotOnly && aCount > 0) {
        text.clear();
    } else if (!FormatBadgeCount(aCount, text, plus)) {
        return QRectF();
    }
    const TColor fill = aHighlighted ? kBadgeLooks.HighlightedFill : kBadgeLooks.Fill;
    const TColor textColor = aHighlighted ? kBadgeLooks.HighlightedText : kBadgeLooks.Text;
    const TColor border = aHighlighted ? kBadgeLooks.HighlightedBorder : kBadgeLooks.Border;
    // The font must be set before the helper measures anything, because the helper makes its own
    // font from the canvas once. aKeepFont keeps name, style and height, but the colour is
    // replaced in either case. These changes stay on the canvas after the call.
    if (!aKeepFont) {
        aCanvas.Font().SetName(kBadgeLooks.FontName);
        aCanvas.Font().SetStyle(0);
        aCanvas.Font().SetHeight(-std::max(ScaleFrom96(aDPI, kBadgeLooks.FontHeight), kBadgeLooks.MinFontPixels));
    }
    aCanvas.Font().SetColor(textColor);
    // Without a given centre the badge aims at the top-right corner of the bounds, and drawBadgeEx
    // then pulls it inside.
    QPointF centre = aCenter ? QPointF(aCenter->X, aCenter->Y) : QPointF(aBounds.Right, aBounds.Top);
    // A shortened count keeps its plus inside the pill, after the text: the pill grows by the
    // plus and the text moves left by as much, so neither the text nor the edge is covered.
    const TBadgePlusGeometry g = BadgePlusGeometry(aDPI);
    const double room = plus ? g.Size + ScaleFrom96(aDPI, kBadgeLooks.PlusGap) : 0;
    QRectF badge;
    {
        TGPDrawHelper helper(aCanvas, aBorderless ? 0 : 1, border, fill, 255);
        helper.FCurrDPI = aDPI;
        badge = helper.drawBadgeEx(text, QString(), room, centre, &aBounds, true);
    }
    if (plus) {
        // drawBadgeEx makes the pill a third of its height wider than text and room together, so a
        // sixth lies at each end. With the right edge at 100, room 10 and height 12, the text ends
        // at 100 - 10 - 2 = 88 and the plus starts there.
        const double textRight = badge.right() - room - badge.height() / 6;
        DrawBadgePlusMark(aCanvas,
                          Point(static_cast<Integer>(std::lround(textRight)),
                                static_cast<Integer>(std::lround(badge.center().y() - g.Size / 2.0))),
                          aDPI);
    }
    return badge;
}

// --- TGPDrawHelper ------------------------------------------------------------------------

TGPDrawHelper::TGPDrawHelper(TCanvas &aCanvas, float aStrokeWidth, TColor aStrokeColor, TColor aFillColor, Byte aAlpha)
    : FCanvas(aCanvas), FFillColor(WithAlpha(aFillColor, aAlpha)), FBorderColor(WithAlpha(aStrokeColor, aAlpha)),
      FBorderWidth(aStrokeWidth)
{
}

TGPDrawHelper::~TGPDrawHelper() = default;

// The callers skip their drawing when the canvas has no painter. The hints are set before the
// callers' save(), so their restore() does not take them back.
QPainter *TGPDrawHelper::Painter()
{
    QPainter *p = FCanvas.Painter();
    if (p)
        p->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    return p;
}

const QFont &TGPDrawHelper::Font()
{
    // Made once: a later change of the canvas font does not reach this helper.
    if (!FGPFont)
        FGPFont = CreateGPFontFromCanvas(FCanvas);
    return *FGPFont;
}

void TGPDrawHelper::initRoundRectPath(float aX, float aY, float aWidth, float aHeight, float aDiameter)
{
    // A diameter larger than a side is cut to the shorter side: 50 on a 30 x 20 box becomes 20, a
    // lying pill. A negative one becomes 0, which gives a plain rectangle.
    const float d = std::min({aDiameter, aWidth, aHeight});
    FRect = QRectF(aX, aY, aWidth, aHeight);
    FDiameter = std::max(d, 0.0f);
    FGPPath = RoundedPath(aX, aY, aWidth, aHeight, FDiameter);
    FHasPath = true;
}

void TGPDrawHelper::initTriangle(const TPoint &aPt1, const TPoint &aPt2, const TPoint &aPt3)
{
    FGPPath = QPainterPath();
    FGPPath.moveTo(aPt1.X, aPt1.Y);
    FGPPath.lineTo(aPt2.X, aPt2.Y);
    FGPPath.lineTo(aPt3.X, aPt3.Y);
    FGPPath.closeSubpath();
    FHasPath = true;
}

// Draws whatever path was prepared last, a triangle as well, and nothing before the first init
// call. The stroke is centred on the outline, so it is painted after the fill and covers its edge.
void TGPDrawHelper::DrawRoundedRect()
{
    QPainter *p = FHasPath ? Painter() : nullptr;
    if (!p)
        return;
    p->save();
    p->fillPath(FGPPath, FFillColor);
    // The test is needed for borderless shapes: a QPen of width 0 is cosmetic and would still draw
    // a one-pixel line.
    if (FBorderWidth > 0) {
        QPen pen(FBorderColor);
        pen.setWidthF(FBorderWidth);
        p->strokePath(FGPPath, pen);
    }
    p->restore();
}

QRectF TGPDrawHelper::measureText(const QString &aText, float aMaxWidth)
{
    if (aText.isEmpty())
        return QRectF(0, 0, 0, 0);
    const QFontMetricsF m(Font());
    // Only the height of this box is used. The width comes from the advance below, so aMaxWidth
    // does not limit the result.
    const QRectF r = m.boundingRect(QRectF(0, 0, aMaxWidth, 20), Qt::AlignLeft | Qt::AlignTop, aText);
    if (!r.isValid()) {
        const TSize s = FCanvas.TextExtent(aText);
        return QRectF(0, 0, s.cx, s.cy);
    }
    // Measured text keeps a sixth of an em of room at each end, as the 2D library measures
    // it: the shapes sized from it (badges, bands) leave that much space round their text.
    const double pad = Font().pixelSize() > 0 ? Font().pixelSize() / 3.0 : m.height() / 3.0;
    return QRectF(0, 0, m.horizontalAdvance(aText) + pad, r.height());
}

void TGPDrawHelper::drawTextAligned(const QString &aText, const QRectF &aRectF, int aFlags, Byte aAlpha)
{
    QPainter *p = aText.isEmpty() ? nullptr : Painter();
    if (!p)
        return;
    p->save();
    p->setFont(Font());
    // The colour is read from the canvas at the time of drawing, unlike the font, which the helper
    // has kept since its first use.
    p->setPen(WithAlpha(FCanvas.Font().Color(), aAlpha));
    p->drawText(aRectF, aFlags, aText);
    p->restore();
}

void TGPDrawHelper::drawText(const QString &aText, const QPointF &aTopLeft, Byte aAlpha)
{
    drawTextAligned(aText, QRectF(aTopLeft, QSizeF(10000, 10000)), Qt::AlignLeft | Qt::AlignTop, aAlpha);
}

void TGPDrawHelper::drawTextIn(const QString &aText, const QRectF &aRectF, Byte aAlpha)
{
    drawTextAligned(aText, aRectF, Qt::AlignCenter, aAlpha);
}

QRectF TGPDrawHelper::drawBadge(const QString &aText, const QString &aText2, QPointF &aCenterPoint, const TRect *apBoudsRect,
                                bool aDrawCondition)
{
    return drawBadgeEx(aText, aText2, 0, aCenterPoint, apBoudsRect, aDrawCondition);
}

// Sizes a pill for the larger of two texts but draws just aText, so badges measured with the same
// pair get equal sizes. aCenterPoint is changed when the bounds move the badge, and the caller
// sees the new centre. With aDrawCondition false the rectangle and centre are worked out and
// nothing is painted.
QRectF TGPDrawHelper::drawBadgeEx(const QString &aText, const QString &aText2, double aExtraRight, QPointF &aCenterPoint,
                                  const TRect *apBoudsRect, bool aDrawCondition)
{
    const QRectF m1 = measureText(aText, 1000);
    const QRectF m2 = measureText(aText2, 1000);
    const double H = 1.1 * std::max({m1.height(), m2.height(), double(ScaleFrom96(FCurrDPI, 7))});
    // The width exceeds the height by at least 1, so the shape is a lying pill even without text.
    // A text measured 20 x 14 gives H = 15.4 and W = 15.4 / 3 + 20, about 25.1.
    const double W = std::max(H + 1, H / 3 + std::max(m1.width(), m2.width()) + aExtraRight);
    if (apBoudsRect) {
        // Only the right and top edges are held inside the bounds. With Right = 100, W = 25 and
        // the centre at 100, the edge would reach 112.5, so the centre moves to trunc(87.5) = 87
        // and the badge ends at 99.5.
        if (std::lround(aCenterPoint.x() + W / 2) > apBoudsRect->Right)
            aCenterPoint.setX(std::trunc(apBoudsRect->Right - W / 2));
        if (std::lround(aCenterPoint.y() - H / 2) < apBoudsRect->Top)
            aCenterPoint.setY(std::trunc(apBoudsRect->Top + H / 2));
    }
    const QRectF rect(aCenterPoint.x() - W / 2, aCenterPoint.y() - H / 2, W, H);
    if (!aDrawCondition)
        return rect;
    initRoundRectPath(rect.x(), rect.y(), rect.width(), rect.height(), std::min(H, W));
    DrawRoundedRect();
    // The text is centred in what remains beside the strip reserved at the right, which stays free
    // for the plus mark.
    if (!aText.isEmpty())
        drawTextIn(aText, rect.adjusted(0, 0, -aExtraRight, 0).translated(0.7, 0.7), 255);
    return rect;
}

// Draws a band centred in aFullRect and returns its rectangle; it is not cut to aFullRect when the
// text needs more. The unnamed Byte is ignored and the text is drawn opaque. A text measured 40 x
// 12, with aWSpace 4, aHSpace 2 and border 1, counts as 16 high, so BH = 20 and BW = 20 / 3 + 40 +
// 8, about 54.7.
QRectF TGPDrawHelper::drawRndBndText(const TRect &aFullRect, const QString &aText, Byte, float aWSpace, float aHSpace)
{
    const QRectF m = measureText(aText, 1000);
    const double H = std::max(m.height(), 16.0);
    const double b = std::max(FBorderWidth - 1.0f, 0.0f);
    const double BH = 2 * aHSpace + H + 2 * b;
    const double BW = std::max(BH / 3 + m.width() + 2 * aWSpace, BH + 1);
    const QRectF band(aFullRect.Left + (aFullRect.Width() - BW) / 2, aFullRect.Top + (aFullRect.Height() - BH) / 2, BW, BH);
    initRoundRectPath(band.x(), band.y(), band.width(), band.height(), std::min(BH, BW));
    DrawRoundedRect();
    drawTextIn(aText, band.translated(0.7, 0.7), 255);
    return band;
}

// --- TGPRoundedRectDraw ---------------------------------------------------------------------

TGPRoundedRectDraw::TGPRoundedRectDraw(TCanvas *aCanvas) : FCanvas(aCanvas) {}

void TGPRoundedRectDraw::Init(const TRect &aRect, Integer aDiameter, TColor aFillColor, TColor aBorderColor,
                              Integer aBorderWidth)
{
    FRect = aRect;
    FDiameter = aDiameter;
    FFillColor = aFillColor;
    FBorderColor = aBorderColor;
    FBorderWidth = aBorderWidth;
}

// An empty path tells the callers to draw nothing. Here a diameter below 1 gives one, whereas the
// helper's initRoundRectPath makes a plain rectangle of it. One pixel comes off width and height,
// so a rectangle one pixel wide or high has no outline either.
QPainterPath TGPRoundedRectDraw::BuildPath() const
{
    if (FRect.IsEmpty() || FDiameter < 1)
        return QPainterPath();
    const double w = FRect.Width() - 1;
    const double h = FRect.Height() - 1;
    if (w <= 0 || h <= 0)
        return QPainterPath();
    const double a = std::min({w, h, double(FDiameter)});
    return RoundedPath(FRect.Left, FRect.Top, w, h, a);
}

// A body whose bottom edge lies oy above the rectangle's, with a tab ox wide reaching down to the
// full height at the right. For a 200 x 100 rectangle at the origin and an offset of (60, 20), the
// body ends at y = 80 and the tab spans x from 140 to 200 down to y = 100. A negative offset in
// either direction selects the plain shape.
QPainterPath TGPRoundedRectWithBtabDraw::BuildPath() const
{
    const Integer ox = FBottomRightPointOffset.X;
    const Integer oy = FBottomRightPointOffset.Y;
    if (ox < 0 || oy < 0)
        return TGPRoundedRectDraw::BuildPath();
    if (FRect.IsEmpty() || FDiameter <= 0)
        return QPainterPath();
    const double L = FRect.Left, T = FRect.Top, R = FRect.Right, B = FRect.Bottom;
    const double a = std::min({double(FRect.Width()), double(FRect.Height()), double(FDiameter)});
    QPainterPath path;
    AddArc(path, QRectF(L, T, a, a), 180, 90, true);
    AddArc(path, QRectF(R - a, T, a, a), 270, 90, false);
    AddArc(path, QRectF(R - a, B - a, a, a), 0, 90, false);
    // The tab's lower left corner, from six to nine o'clock. The lines after it climb the tab's
    // left side to the body's bottom edge and follow that edge to the left.
    AddArc(path, QRectF(R - ox, B - a, a, a), 90, 90, false);
    path.lineTo(R - ox, B - oy);
    path.lineTo(R - ox - 10, B - oy);
    AddArc(path, QRectF(L, B - oy - a, a, a), 90, 90, false);
    path.closeSubpath();
    return path;
}

void TGPRoundedRectDraw::DrawTextIn(QPainter *aGraphics, const TRect &aRect, const QString &aText, TColor aTextColor,
                                    const TFont &aFont)
{
    if (!aGraphics || aText.isEmpty())
        return;
    const TGPFontFamily family = GetGPFontFamily(aFont.Name());
    QFont font = aFont.ToQFont();
    font.setFamily(family.Available ? family.Name : QStringLiteral("Tahoma"));
    // The sign of the height is dropped, so -12 and 12 both give 12 pixels. Qt rejects a pixel
    // size of 0, hence the minimum of 1.
    font.setPixelSize(std::max(1, aFont.Height() < 0 ? -aFont.Height() : aFont.Height()));
    aGraphics->save();
    aGraphics->setFont(font);
    aGraphics->setPen(WithAlpha(aTextColor, 255));
    aGraphics->drawText(QRectF(aRect.Left, aRect.Top, aRect.Width() + 1, aRect.Height() + 1), Qt::AlignCenter, aText);
    aGraphics->restore();
}

// clNone leaves out the fill or the border. The text uses the canvas font and its colour, and is
// skipped with the rest when the path is empty.
void TGPRoundedRectDraw::DrawRoundedRect(const QString &aText)
{
    const QPainterPath path = BuildPath();
    QPainter *p = FCanvas && !path.isEmpty() ? FCanvas->Painter() : nullptr;
    if (!p)
        return;
    p->save();
    p->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    if (FFillColor != clNone)
        p->fillPath(path, WithAlpha(FFillColor, FAlpha));
    if (FBorderWidth >= 1 && FBorderColor != clNone) {
        QPen pen(WithAlpha(FBorderColor, FAlpha));
        pen.setWidth(FBorderWidth);
        p->strokePath(path, pen);
    }
    if (!aText.isEmpty())
        DrawTextIn(p, FRect, aText, FCanvas->Font().Color(), FCanvas->Font());
    p->restore();
}

void TGPRoundedRectDraw::DrawRoundedRectWithShadow(TColor aShadowColor)
{
    const TRect saved = FRect;
    // BuildPath reads FRect, so the rectangle itself is shrunk by a pixel to make room for the
    // shadow. The destructor puts the saved value back on every way out, including the early
    // return below.
    struct TRestore
    {
        TRect &Target;
        TRect Value;
        ~TRestore() { Target = Value; }
    } restore{FRect, saved};
    FRect.Right -= 1;
    FRect.Bottom -= 1;
    const QPainterPath path = BuildPath();
    QPainter *p = FCanvas && !path.isEmpty() ? FCanvas->Painter() : nullptr;
    if (!p)
        return;
    p->save();
    p->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    if (aShadowColor != clNone) {
        const double L = FRect.Left, T = FRect.Top, R = FRect.Right, B = FRect.Bottom;
        const double d = std::min({double(FRect.Width()), double(FRect.Height()), double(FDiameter)});
        const double h = d / 2;
        const auto pen = [aShadowColor](Byte aAlpha) {
            QPen result(WithAlpha(aShadowColor, aAlpha));
            result.setWidth(1);
            return result;
        };
        p->setBrush(Qt::NoBrush);
        p->setPen(pen(102));
        // drawArc counts sixteenths of a degree, counter-clockwise when positive: this runs from
        // six to nine o'clock, the lower left corner. The shadow is strongest along the bottom
        // (102 of 255), weaker at the lower right corner (76) and weakest up the right side (51).
        // It is painted before the fill, which covers any overlap.
        p->drawArc(QRectF(L + 1, B + 1 - d, d, d), -90 * 16, -90 * 16);
        p->drawLine(QPointF(L + h + 2, B + 1), QPointF(R - h, B + 1));
        p->setPen(pen(76));
        p->drawArc(QRectF(R + 1 - d, B + 1 - d, d, d), 0, -90 * 16);
        p->setPen(pen(51));
        p->drawLine(QPointF(R + 1, T + h), QPointF(R + 1, B - h));
    }
    if (FFillColor != clNone)
        p->fillPath(path, WithAlpha(FFillColor, FAlpha));
    if (FBorderWidth >= 1 && FBorderColor != clNone) {
        QPen pen(WithAlpha(FBorderColor, FAlpha));
        pen.setWidth(FBorderWidth);
        p->strokePath(path, pen);
    }
    p->restore();
}

// The curve is flattened to a polygon and its points rounded to whole pixels, so the region has
// hard steps where the drawn edge is smoothed. An empty path gives an empty region.
QRegion TGPRoundedRectDraw::getHRGN() const
{
    const QPainterPath path = BuildPath();
    if (path.isEmpty())
        return QRegion();
    return QRegion(path.toFillPolygon().toPolygon());
}
