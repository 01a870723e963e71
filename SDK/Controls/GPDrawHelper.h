#pragma once
// Counter badges and rounded shapes: the badge text rule ("99" and a plus past 99, "1k",
// "9k", a dot for the largest count), the pill a badge is drawn in, rounded rectangles with
// an optional border, shadow or bottom tab, and the same outline as a window region.
#include "platform/ui/Graphics.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QRegion>

#include <memory>
#include <optional>

class QPainter;

// How counter badges look: colours, font and the plus that follows a shortened count
// (lengths at 96 dpi).
struct TBadgeLooks
{
    TColor Fill = RGBColor(0x18, 0x2D, 0x50);
    TColor Text = RGBColor(0xFF, 0xFF, 0xFF);
    TColor Border = RGBColor(0xFF, 0xFF, 0xFF);
    TColor HighlightedFill = RGBColor(0xFE, 0xFE, 0x00);
    TColor HighlightedText = RGBColor(0x50, 0x2D, 0x18);
    TColor HighlightedBorder = RGBColor(0xFF, 0xA5, 0x00);
    QString FontName = QStringLiteral("Tahoma");
    Integer FontHeight = 8;     // character height, scaled
    Integer MinFontPixels = 10; // never smaller than this many pixels
    TColor PlusHalo = RGBColor(0xFF, 0xCA, 0xCA);
    TColor PlusColor = RGBColor(0xFF, 0x00, 0x00);
    Integer PlusSize = 7; // the plus is PlusSize square
    Integer PlusBar = 3;  // its pale bars
    Integer PlusLine = 1; // the red cross inside them
    Integer PlusGap = 1;  // room between the plus and the pill's right end
};
inline const TBadgeLooks kBadgeLooks;

// The plus at a density: odd sizes, so that its cross sits in the middle.
struct TBadgePlusGeometry
{
    Integer Size = 7;
    Integer Bar = 3;
    Integer Line = 1;
};
TBadgePlusGeometry BadgePlusGeometry(Integer aDPI);

// False when there is no badge (0 or less); plus: the count was shortened.
bool FormatBadgeCount(Integer aCount, QString &aText, bool &aPlus);
// The plus with its top-left corner at aPoint, its size scaled to aDPI (96 when not given).
void DrawBadgePlusMark(TCanvas &aCanvas, const TPoint &aPoint);
void DrawBadgePlusMark(TCanvas &aCanvas, const TPoint &aPoint, Integer aDPI);
// aCenter: where the badge's centre goes (the top-right corner of the bounds when none).
// Returns the rectangle of the badge drawn (empty when none).
QRectF DrawCountBadge(TCanvas &aCanvas, Integer aCount, bool aHighlighted, const TRect &aBounds, Integer aDPI,
                      const std::optional<TPoint> &aCenter, bool aKeepFont, bool aBorderless, bool aDotOnly);

class TGPDrawHelper
{
public:
    TGPDrawHelper(TCanvas &aCanvas, float aStrokeWidth, TColor aStrokeColor, TColor aFillColor, Byte aAlpha);
    ~TGPDrawHelper();
    TGPDrawHelper(const TGPDrawHelper &) = delete;
    TGPDrawHelper &operator=(const TGPDrawHelper &) = delete;

    void initRoundRectPath(float aX, float aY, float aWidth, float aHeight, float aDiameter);
    void initTriangle(const TPoint &aPt1, const TPoint &aPt2, const TPoint &aPt3);
    void DrawRoundedRect();
    QRectF measureText(const QString &aText, float aMaxWidth);
    void drawText(const QString &aText, const QPointF &aTopLeft, Byte aAlpha);
    void drawTextIn(const QString &aText, const QRectF &aRectF, Byte aAlpha);
    // Places (and with aDrawCondition draws) a badge round aCenterPoint; the centre moves
    // left or down to keep the badge inside apBoudsRect when one is given.
    QRectF drawBadge(const QString &aText, const QString &aText2, QPointF &aCenterPoint, const TRect *apBoudsRect,
                     bool aDrawCondition);
    // The same with aExtraRight pixels more at the right end, kept free of the text.
    QRectF drawBadgeEx(const QString &aText, const QString &aText2, double aExtraRight, QPointF &aCenterPoint,
                       const TRect *apBoudsRect, bool aDrawCondition);
    // A rounded band with the text, centred in aFullRect; the band's rectangle.
    QRectF drawRndBndText(const TRect &aFullRect, const QString &aText, Byte aTextAlpha, float aWSpace, float aHSpace);

    const QPainterPath &Path() const { return FGPPath; }
    QRectF RectF() const { return FRect; }
    float Diameter() const { return FDiameter; }
    Integer FCurrDPI = 96;

private:
    // The text in the canvas font and colour with aAlpha, placed in aRectF by Qt alignment flags.
    void drawTextAligned(const QString &aText, const QRectF &aRectF, int aFlags, Byte aAlpha);
    QPainter *Painter();
    const QFont &Font();

    TCanvas &FCanvas;
    QColor FFillColor;
    QColor FBorderColor;
    float FBorderWidth;
    QRectF FRect;
    float FDiameter = 0;
    QPainterPath FGPPath;
    bool FHasPath = false;
    std::optional<QFont> FGPFont;
};

class TGPRoundedRectDraw
{
public:
    explicit TGPRoundedRectDraw(TCanvas *aCanvas);
    virtual ~TGPRoundedRectDraw() = default;

    void Init(const TRect &aRect, Integer aDiameter, TColor aFillColor, TColor aBorderColor, Integer aBorderWidth);
    void DrawRoundedRect(const QString &aText);
    void DrawRoundedRectWithShadow(TColor aShadowColor);
    void DrawTextIn(QPainter *aGraphics, const TRect &aRect, const QString &aText, TColor aTextColor, const TFont &aFont);
    // The outline; empty when there is none.
    QPainterPath createPath() const { return BuildPath(); }
    // The outline as a window region (empty when there is none).
    QRegion getHRGN() const;

    TRect FRect;
    Integer FDiameter = 0;
    TColor FBorderColor = clNone;
    TColor FFillColor = clNone;
    Integer FBorderWidth = 0;
    Byte FAlpha = 255;

protected:
    virtual QPainterPath BuildPath() const;
    TCanvas *FCanvas;
};

class TGPRoundedRectWithBtabDraw : public TGPRoundedRectDraw
{
public:
    using TGPRoundedRectDraw::TGPRoundedRectDraw;
    TPoint FBottomRightPointOffset = Point(-1, -1);

protected:
    QPainterPath BuildPath() const override;
};
