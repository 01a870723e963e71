#pragma once
// Vector icons: one stored SVG document gives several coloured versions (its variants,
// chosen after "$" in the image name) through the colour table the document carries in a
// tint_colors="..." text. A variant is applied to the document's text before it is parsed,
// so a coloured copy costs nothing when painting. The document fits itself, keeping its
// aspect ratio, centred, into any rectangle, shrunk by its own scale factor or placed by
// its own insets.
#include "platform/Streams.h"
#include "platform/ui/Graphics.h"

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <memory>

class QPainter;
class QSvgRenderer;

class TSVG
{
public:
    TSVG();
    ~TSVG();
    TSVG(const TSVG &) = delete;
    TSVG &operator=(const TSVG &) = delete;

    QString UserTintParam() const { return FUserTintParam; }
    float UserKCanvasRender() const { return FUserKCanvasRender; }
    void SetUserKCanvasRender(float aValue);
    Integer UserOffsetBase() const { return FUserOffsetBase; }
    TRect UserOffsets16() const { return FUserOffsets; }
    // Sets the insets in sixteenths of the drawing square.
    void SetUserOffsets16(const TRect &aValue);
    float SVGOpacity() const { return FSVGOpacity; }
    void SetSVGOpacity(float aValue) { FSVGOpacity = aValue; }
    // The document text after the variant's colours were put in; empty for no document.
    QString Source() const { return FSource; }
    double Width() const { return FWidth; }
    double Height() const { return FHeight; }
    bool IsEmpty() const { return !FRenderer; }
    QString FileName() const { return FFileName; }
    // A counter that moves whenever something changing the picture changes.
    quint32 Revision() const { return FRevision; }

    // "NAME$variant": the raw-data resource NAME with that variant. Raises EResNotFound
    // for a missing resource.
    void LoadFromResourceName(const QString &aResName);
    void LoadFromStream(TStream &aStream, const QString &aTintParam);
    void LoadFromData(const QByteArray &aData, const QString &aTintParam);
    void LoadFromFile(const QString &aFileName, const QString &aTintParam);
    // Resets the document, applies the variant and parses the text. A text that is no SVG
    // document (or one this program refuses: an outside reference, an entity bomb, far
    // too long) leaves an empty document and a log line.
    void LoadFromText(const QString &aText, const QString &aTintParam);
    // "zoom" or "zoom_x_y" in percent.
    void SetZoomMoveStrInPercent(const QString &aZMStr);

    // Paints into the rectangle of the canvas with the document's own scale factor
    // (aUseKfScale is accepted for the callers' sake and not used).
    void RenderToCanvas(TCanvas &aCanvas, const TRect &aRect, float aUseKfScale);
    // Paints on the painter with its own settings; aUseKfScale -1 takes the document's own
    // scale factor.
    void RenderToGPG(QPainter *aPainter, const QRectF &aRectF, float aUseKfScale);
    // Where the document's drawing lands for aBounds (square, insets, scale applied).
    QRectF DrawBoxFor(const QRectF &aBounds, float aKfScale) const;
    // The outline of everything the document draws, in the coordinates it would be
    // painted in for aBounds.
    QPainterPath GetTotalPath(const QRectF &aBounds);
    // The document fitted into aWidth x aHeight with scale factor 1, centred, on
    // transparent pixels.
    QImage RenderToBitmap(Integer aWidth, Integer aHeight);

    // The variant step alone: aText with the colours of variant aTintParam put in, and the
    // zoom text of the variant's option (empty when none). Never raises.
    static QString ApplyTintColors(const QString &aText, const QString &aTintParam, QString &aZoom);

private:
    void Clear();
    void Changed() { ++FRevision; }

    QString FUserTintParam;
    float FUserKCanvasRender = 1;
    Integer FUserOffsetBase = 0;
    TRect FUserOffsets;
    float FSVGOpacity = 1;
    QString FSource;
    QString FFileName;
    double FWidth = 0;
    double FHeight = 0;
    quint32 FRevision = 0;
    std::unique_ptr<QSvgRenderer> FRenderer;
};

// The zoom string's scale factor and insets (base 100) as the document takes them.
struct TZoomMove
{
    float Scale = 1;
    Integer Base = 0;
    TRect Offsets;
};
TZoomMove ParseZoomMoveStr(const QString &aZMStr);

// Outline of the pixels of an image that are not fully transparent, as one path of
// rectangles (rows of runs merged), moved by aOrigin and scaled by aScale.
QPainterPath AlphaOutlinePath(const QImage &aImage, const QPointF &aOrigin = QPointF(), double aScale = 1.0);
