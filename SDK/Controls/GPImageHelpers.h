#pragma once
// Antialiased, alpha-aware drawing of pictures and text for the controls: images at a
// point, in a rectangle, rotated with an opacity or clipped to a circle; thumbnails;
// pictures from resources, bytes and "data:" addresses; pictures shrunk to JPEG before
// they are sent; the fonts the program carries; measuring and drawing text. "High quality"
// here is smooth (bilinear or better) scaling with antialiasing.
#include "platform/Streams.h"
#include "platform/ui/Graphics.h"

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;
class TSVG;

// 0x00BBGGRR and an alpha to 0xAARRGGBB.
QRgb MakeGPColor(TColor aColor, Byte aAlpha);

void DrawGPImageAt(const QImage &aImage, TCanvas &aCanvas, Integer aX, Integer aY);
void DrawGPImageInRect(const QImage &aImage, TCanvas &aCanvas, Integer aLeft, Integer aTop, Integer aWidth, Integer aHeight);
// Opacity above 1 is a percentage; 0 or less, or 1 or more, draws opaque.
void DrawGPImageRotated(TCanvas &aCanvas, const QImage &aImage, Integer aX, Integer aY, double aAngle, double aOpacity);
void DrawGPImageRotated(TCanvas &aCanvas, const TBitmap &aGraphic, Integer aX, Integer aY, double aAngle, double aOpacity);
// The document (or the picture, fitted and centred) over the background, clipped to the
// ellipse of the rectangle. Either source may be null.
void DrawGPImageInCircle(TCanvas &aCanvas, const TRect &aRect, TSVG *aSvg, const QImage *aImage, TColor aBgColor);
QImage CreateGPThumbnail(const QImage &aImage, Integer aMaxSide);
// Raises EResNotFound for a missing resource; an unreadable one gives an empty bitmap.
std::unique_ptr<TBitmap> LoadPngResourceToBitmap(const QString &aResName, Integer aWidth);

// Decodes a picture kept in memory; null (with a log line saying why) for bytes that are no
// picture, a truncated or damaged file, or one whose size is beyond any picture of ours.
QImage LoadImageFromBytes(const QByteArray &aData, const QString &aWhat);
// The picture in the stream (read from its start); null for a null or empty stream.
QImage LoadGPImageFromStream(TStream *aStream);
QString ExtractDataUrlBase64(const QString &aText);
QImage LoadGPImageFromDataUrl(const QString &aText);

// Shrinking to JPEG (quality 100); 0 on success, else the error codes of the callers:
// -2 height below 1, -4 no such file or no input, -5 no picture object, errBase - 1 a
// picture without size, errBase - 2 no encoder, errBase - 3 drawing or saving failed.
Integer ResizeImageFileToStream(const QString &aFileName, Integer aHeight, TStream &aOutStream);
Integer ResizeImageFileToStream1600(const QString &aFileName, TStream &aOutStream);
Integer ResizeImageStreamToStream(TStream *aInStream, Integer aHeight, TStream &aOutStream);
Integer ResizeImageStreamToStream1600(TStream *aInStream, TStream &aOutStream);
Integer ResizeImageFileToJpeg(const QString &aFileName, Integer aMaxWidth, Integer aMaxHeight, bool aFixHeight,
                              TStream &aOutStream);
Integer ResizeImageStreamToJpeg(TStream *aInStream, Integer aMaxWidth, Integer aMaxHeight, bool aFixHeight,
                                TStream &aOutStream);
Integer ResizeGPImageToJpeg(const QImage &aImage, Integer aMaxWidth, Integer aMaxHeight, bool aFixHeight, Integer aErrBase,
                            TStream &aOutStream);
// The size a picture of aWidth x aHeight gets (the rule of ResizeGPImageToJpeg).
TSize ResizeTargetSize(Integer aWidth, Integer aHeight, Integer aMaxWidth, Integer aMaxHeight, bool aFixHeight);

// A collection of fonts known to this process only.
struct TGPPrivateFontCollection
{
    QStringList Families;
};
bool AddFontResourceToCollection(const QString &aResName, const QString &aResType, TGPPrivateFontCollection &aCollection);
// A font family ready to use.
struct TGPFontFamily
{
    QString Name;
    bool Private = false; // from one of the program's own fonts
    bool Available = false;
};
// "Open Sans" (exactly) and names containing "Noto Sans" from the fonts the program
// carries; any other name from the installed fonts.
TGPFontFamily GetGPFontFamily(const QString &aName);
// The canvas font with its size in pixels; "Tahoma" when its family is missing.
QFont CreateGPFontFromCanvas(TCanvas &aCanvas);
// The canvas font, made smaller (down to aMinFactor) when the text is wider than aMaxWidth;
// none when the family is missing or the text measures nothing.
std::optional<QFont> CreateGPFontForText(TCanvas &aCanvas, const QString &aText, double aMinFactor, double aMaxWidth);
QSizeF MeasureGPText(TCanvas &aCanvas, const QString &aText);
void DrawGPTextInRect(TCanvas &aCanvas, const QRectF &aRect, const QString &aText, UINT aFlags, Byte aAlpha);
void DrawGPTextWithFont(TCanvas &aCanvas, const QFont &aFont, const QRectF &aRect, Byte aAlpha, bool aCenterV, bool aCenterH,
                        const QString &aText);

// High-quality drawing settings on a painter.
void SetGPHighQuality(QPainter *aPainter);
