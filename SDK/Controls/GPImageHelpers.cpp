/*
 * Decodes pictures from bytes, streams and base64 data URLs, draws and shrinks them, re-encodes
 * them as JPEG, and measures and draws text in the canvas font. Compressed input passes through
 * LoadImageFromBytes, which checks the format and the size claimed by the header before pixels are
 * decoded. The file and stream resizers then meet in ResizeGPImageToJpeg, which picks a size,
 * redraws the picture at it and encodes the result in memory; failures are reported as negative
 * numbers. Text work starts from CreateGPFontFromCanvas, which prefers a bundled font over an
 * installed one. The bundled fonts are loaded on first use and kept in function statics shared by
 * later calls.
 */
#include "SDK/Controls/GPImageHelpers.h"

#include "SDK/Controls/SVG.h"
#include "SDK/Log.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Resources.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <csetjmp>

#include <jpeglib.h>

// The fonts' resource file lives in a static library of its own.
static void InitFontResources()
{
    // Q_INIT_RESOURCE declares an outside function, so it has to be used at global scope; that is
    // why this helper stands before the unnamed namespace. The static initialiser runs it once,
    // however often the function is called.
    static const bool done = [] {
        Q_INIT_RESOURCE(SDKFonts);
        return true;
    }();
    (void)done;
}

namespace {

// No picture the program shows or sends is anywhere near this; a header claiming more is
// a damaged or hostile file, not a picture to allocate for.
constexpr qint64 kMaxPixels = 64LL * 1024 * 1024;
// Both limits apply to decoding: 8192 x 8192 is exactly kMaxPixels and passes, while 20000 x 4000
// is refused although each side is allowed. The side limit also bounds the output of
// ResizeGPImageToJpeg.
constexpr int kMaxSide = 32768;
// Input files read for shrinking.
constexpr qint64 kMaxInputBytes = 256LL * 1024 * 1024;

QColor FontColor(TCanvas &aCanvas, Byte aAlpha)
{
    QColor c = TColorToQColor(aCanvas.Font().Color());
    c.setAlpha(aAlpha);
    return c;
}

// A JPEG of quality 100 from the picture, through libjpeg.
struct TJpegError
{
    // Must stay the first member: JpegErrorExit gets only a pointer to this part and casts it back
    // to the whole TJpegError.
    jpeg_error_mgr Mgr;
    std::jmp_buf Jump;
};

void JpegErrorExit(j_common_ptr aInfo)
{
    // libjpeg expects error_exit not to return, and its default handler ends the process. The jump
    // goes back to the setjmp in EncodeJpeg instead.
    std::longjmp(reinterpret_cast<TJpegError *>(aInfo->err)->Jump, 1);
}

bool EncodeJpeg(const QImage &aImage, QByteArray &aOut)
{
    // RGB888 drops the alpha channel and gives three bytes per pixel in R, G, B order, which is
    // what input_components and JCS_RGB promise below.
    const QImage rgb = aImage.convertToFormat(QImage::Format_RGB888);
    // Zeroed so that jpeg_destroy_compress finds a null memory manager, and does nothing with it,
    // if jpeg_create_compress itself fails.
    jpeg_compress_struct info{};
    TJpegError err{};
    // The error handler is set before jpeg_create_compress because that call can already report an
    // error.
    info.err = jpeg_std_error(&err.Mgr);
    err.Mgr.error_exit = JpegErrorExit;
    unsigned char *mem = nullptr;
    unsigned long memSize = 0;
    // setjmp gives 0 on the direct call and 1 when JpegErrorExit jumps here, so this branch is the
    // failure path for the libjpeg calls below it.
    if (setjmp(err.Jump)) {
        jpeg_destroy_compress(&info);
        std::free(mem);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &mem, &memSize);
    info.image_width = static_cast<JDIMENSION>(rgb.width());
    info.image_height = static_cast<JDIMENSION>(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs in_color_space to be set already, and resets the quality, so the quality call has to
    // follow it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // memSize is final only after jpeg_finish_compress. The bytes are copied because libjpeg
    // allocated the buffer and leaves freeing it to the caller.
    aOut = QByteArray(reinterpret_cast<const char *>(mem), static_cast<qsizetype>(memSize));
    std::free(mem);
    return true;
}

// Reads the whole stream from its start, whatever its current position. A null, empty or oversized
// stream gives an empty array, and a short read gives just the bytes that arrived.
QByteArray ReadStream(TStream *aStream)
{
    if (!aStream)
        return QByteArray();
    const Int64 size = aStream->Size();
    if (size <= 0 || size > kMaxInputBytes)
        return QByteArray();
    aStream->SetPosition(0);
    QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
    const Int64 got = aStream->Read(data.data(), size);
    data.truncate(static_cast<qsizetype>(std::max<Int64>(got, 0)));
    return data;
}

TGPPrivateFontCollection &Collection(const char *aResName)
{
    // The fonts go into the process's font database, which keeps them for the whole run
    // whichever set asked: each is added once (tried again while it fails), and its families
    // kept with the flag.
    static TGPPrivateFontCollection openSans, notoSans; // static: once (the flags' results)
    static bool openDone = false, notoDone = false;     // static: once
    // Any name other than this one selects the Noto Sans set.
    const bool isOpen = qstrcmp(aResName, "FONT_OPENSANS_REGULAR") == 0;
    TGPPrivateFontCollection &c = isOpen ? openSans : notoSans;
    bool &done = isOpen ? openDone : notoDone;
    if (!done) {
        done = AddFontResourceToCollection(QString::fromLatin1(aResName), RT_RCDATA, c);
        if (!done)
            done = !c.Families.isEmpty();
    }
    return c;
}

} // namespace

// TColor holds red in the low byte and QRgb holds it in the third, so red and blue change places.
// 0x00502D18 with alpha 0x80 becomes 0x80182D50; the top byte of aColor is ignored.
QRgb MakeGPColor(TColor aColor, Byte aAlpha)
{
    const quint32 c = static_cast<quint32>(aColor);
    return (quint32(aAlpha) << 24) | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// The hints are added to those already set and stay on the painter unless the caller has saved its
// state first, as the text functions here do.
void SetGPHighQuality(QPainter *aPainter)
{
    aPainter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
}

void DrawGPImageAt(const QImage &aImage, TCanvas &aCanvas, Integer aX, Integer aY)
{
    QPainter *p = aImage.isNull() ? nullptr : aCanvas.Painter();
    if (!p)
        return;
    SetGPHighQuality(p);
    p->drawImage(QPointF(aX, aY), aImage);
}

// Stretches the picture to the given width and height without keeping its proportions.
void DrawGPImageInRect(const QImage &aImage, TCanvas &aCanvas, Integer aLeft, Integer aTop, Integer aWidth, Integer aHeight)
{
    QPainter *p = aImage.isNull() ? nullptr : aCanvas.Painter();
    if (!p)
        return;
    SetGPHighQuality(p);
    p->drawImage(QRectF(aLeft, aTop, aWidth, aHeight), aImage);
}

void DrawGPImageRotated(TCanvas &aCanvas, const QImage &aImage, Integer aX, Integer aY, double aAngle, double aOpacity)
{
    QPainter *p = aImage.isNull() ? nullptr : aCanvas.Painter();
    if (!p)
        return;
    SetGPHighQuality(p);
    p->save();
    // Turns the picture about its own centre: a 20 x 10 picture at (100, 50) turns about (110,
    // 55). Without the two translations it would swing round the painter's origin.
    if (aAngle != 0 && aAngle != 360) {
        const QPointF c(aX + aImage.width() / 2.0, aY + aImage.height() / 2.0);
        p->translate(c);
        p->rotate(aAngle);
        p->translate(-c);
    }
    // Opacity may come as a fraction or as a percentage: 0.4 and 40 both give 0.4. Zero, negative
    // values and 100 or more are drawn opaque, so 0 does not hide the picture.
    double opacity = aOpacity > 1 ? aOpacity / 100.0 : aOpacity;
    if (opacity <= 0 || opacity >= 1)
        opacity = 1;
    p->setOpacity(opacity);
    p->drawImage(QPointF(aX, aY), aImage);
    p->restore();
}

void DrawGPImageRotated(TCanvas &aCanvas, const TBitmap &aGraphic, Integer aX, Integer aY, double aAngle, double aOpacity)
{
    DrawGPImageRotated(aCanvas, aGraphic.Image(), aX, aY, aAngle, aOpacity);
}

// The picture is composed on an opaque tile which then serves as the brush of an ellipse, so the
// round edge is antialiased. aSvg wins over aImage, and with neither a plain disc of aBgColor is
// drawn. A rectangle that is not square gives an oval.
void DrawGPImageInCircle(TCanvas &aCanvas, const TRect &aRect, TSVG *aSvg, const QImage *aImage, TColor aBgColor)
{
    if (aRect.Width() < 1 || aRect.Height() < 1)
        return;
    QImage tile(aRect.Width(), aRect.Height(), QImage::Format_RGB32);
    tile.fill(TColorToQColor(aBgColor));
    {
        // The inner block ends this painter before the tile is used as a brush.
        QPainter tp(&tile);
        SetGPHighQuality(&tp);
        const QRectF all(0, 0, aRect.Width(), aRect.Height());
        if (aSvg) {
            aSvg->RenderToGPG(&tp, all, -1);
        } else if (aImage && !aImage->isNull()) {
            // The smaller ratio keeps the whole picture visible: 200 x 100 in a 50 x 50 tile gives
            // k = 0.25, so 50 x 25 placed 12.5 down. Small pictures are enlarged by the same rule.
            const double k = std::min(all.width() / aImage->width(), all.height() / aImage->height());
            const QSizeF s(aImage->width() * k, aImage->height() * k);
            tp.drawImage(QRectF(QPointF((all.width() - s.width()) / 2, (all.height() - s.height()) / 2), s), *aImage);
        }
    }
    QPainter *p = aCanvas.Painter();
    if (!p)
        return;
    SetGPHighQuality(p);
    p->save();
    QBrush brush(tile);
    // A texture brush is anchored at the painter's origin, not at the shape, so the tile has to be
    // moved to the rectangle's corner.
    brush.setTransform(QTransform::fromTranslate(aRect.Left, aRect.Top));
    p->setPen(Qt::NoPen);
    p->setBrush(brush);
    p->drawEllipse(QRectF(aRect.Left, aRect.Top, aRect.Width(), aRect.Height()));
    p->restore();
}

QImage CreateGPThumbnail(const QImage &aImage, Integer aMaxSide)
{
    if (aImage.isNull() || aImage.width() == 0 || aImage.height() == 0)
        return QImage();
    // Taking the smaller of the longest side and aMaxSide means a picture is never enlarged. For
    // 4000 x 3000 and 1000, k is 0.25 and the result 1000 x 750. For 5000 x 2 and 100 the height
    // truncates to 0 and a null image is returned.
    const double s = std::min<double>(std::max(aImage.width(), aImage.height()), aMaxSide);
    const double k = std::min(s / aImage.width(), s / aImage.height());
    const int w = static_cast<int>(aImage.width() * k);
    const int h = static_cast<int>(aImage.height() * k);
    if (w <= 0 || h <= 0)
        return QImage();
    QImage out(w, h, aImage.format() == QImage::Format_Invalid ? QImage::Format_ARGB32 : aImage.format());
    out.fill(Qt::transparent);
    QPainter p(&out);
    SetGPHighQuality(&p);
    p.drawImage(QRectF(0, 0, w, h), aImage);
    return out;
}

// The result is never a null pointer: when the resource can't be decoded the bitmap is simply left
// without a picture. aWidth only shrinks; a value of 1 or less, or one not below the picture's
// width, keeps the original size.
std::unique_ptr<TBitmap> LoadPngResourceToBitmap(const QString &aResName, Integer aWidth)
{
    const QByteArray data = LoadResourceData(aResName, RT_RCDATA);
    const QImage img = LoadImageFromBytes(data, aResName);
    auto bmp = std::make_unique<TBitmap>();
    if (img.isNull())
        return bmp;
    if (aWidth > 1 && aWidth < img.width()) {
        // The height follows the proportions, rounded: 300 x 200 at width 100 gives 67. The
        // minimum of 1 below keeps very flat pictures from vanishing.
        const int h = static_cast<int>(std::lround(double(aWidth) * img.height() / img.width()));
        QImage scaled(aWidth, std::max(1, h), QImage::Format_ARGB32);
        scaled.fill(Qt::transparent);
        QPainter p(&scaled);
        SetGPHighQuality(&p);
        p.drawImage(QRectF(0, 0, scaled.width(), scaled.height()), img);
        // The painter would otherwise stay active on the image until the end of the block, past
        // the hand-over to the bitmap.
        p.end();
        bmp->SetImage(scaled);
    } else {
        bmp->SetImage(img.convertToFormat(QImage::Format_ARGB32));
    }
    return bmp;
}

// Returns a null image on failure. Refusals are logged with aWhat as the source's name, but empty
// data is passed over without a log line.
QImage LoadImageFromBytes(const QByteArray &aData, const QString &aWhat)
{
    if (aData.isEmpty())
        return QImage();
    QBuffer buffer;
    buffer.setData(aData);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    // The size comes from the header, before pixels are decoded, so the limits below act ahead of
    // the large allocation.
    const QSize size = reader.size();
    const auto refuse = [&aWhat](const QString &aWhy) {
        Log(QStringLiteral("LoadImage no image (%1): %2").arg(aWhat, aWhy));
        return QImage();
    };
    if (format.isEmpty())
        return refuse(QStringLiteral("not a picture"));
    if (format == "svg" || format == "svgz")
        return refuse(QStringLiteral("vector documents are not pictures here"));
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0)
        return refuse(QStringLiteral("no size"));
    if (size.width() > kMaxSide || size.height() > kMaxSide || qint64(size.width()) * size.height() > kMaxPixels)
        return refuse(QStringLiteral("%1 x %2 is too large").arg(size.width()).arg(size.height()));
    // The JPEG decoder fills a cut-off file with grey and calls it a success; a whole file
    // ends with its end-of-image marker.
    if (format == "jpeg" || format == "jpg") {
        // Looks for the first start-of-scan marker and the last end-of-image marker. A missing end
        // marker gives -1, which is also below scan, and extra bytes after the end marker do no
        // harm.
        const qsizetype scan = aData.indexOf("\xFF\xDA");
        const qsizetype end = aData.lastIndexOf("\xFF\xD9");
        if (scan < 0 || end < scan)
            return refuse(QStringLiteral("truncated JPEG"));
    }
    QImage img;
    if (!reader.read(&img) || img.isNull())
        return refuse(reader.errorString());
    return img;
}

QImage LoadGPImageFromStream(TStream *aStream)
{
    const QByteArray data = ReadStream(aStream);
    return data.isEmpty() ? QImage() : LoadImageFromBytes(data, QStringLiteral("stream"));
}

// Returns what follows "base64,", whose 7 characters are skipped: "data:image/png;base64,QUJD"
// gives "QUJD". The match is case-sensitive, and "data:" may stand anywhere in the text. An empty
// string means no such data.
QString ExtractDataUrlBase64(const QString &aText)
{
    if (!aText.contains(QLatin1String("data:")))
        return QString();
    const qsizetype p = aText.indexOf(QLatin1String("base64,"));
    return p < 0 ? QString() : aText.mid(p + 7);
}

QImage LoadGPImageFromDataUrl(const QString &aText)
{
    if (aText.trimmed().isEmpty())
        return QImage();
    // Decoding is strict: white space round the data is trimmed, but one invalid character inside
    // it rejects the whole text instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(ExtractDataUrlBase64(aText).trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return QImage();
    return LoadImageFromBytes(*decoded, QStringLiteral("data address"));
}

// Works out the output size with the proportions kept and fractions cut off; aHeight must not be
// 0. A very thin picture can come out with a side of 0, which ResizeGPImageToJpeg turns into an
// error.
TSize ResizeTargetSize(Integer aWidth, Integer aHeight, Integer aMaxWidth, Integer aMaxHeight, bool aFixHeight)
{
    const double a = double(aWidth) / aHeight;
    // A fixed height also enlarges: 40 x 20 with height 100 and width limit 300 becomes 200 x 100.
    // If the width would pass the limit, the ordinary fitting below takes over.
    if (aFixHeight && aMaxWidth >= static_cast<Integer>(aMaxHeight * a))
        return TSize{static_cast<Integer>(aMaxHeight * a), aMaxHeight};
    if (aWidth <= aMaxWidth && aHeight <= aMaxHeight)
        return TSize{aWidth, aHeight};
    Integer w, h;
    // The longer side is limited first and the other one checked after. With a 300 x 100 limit and
    // no fixed height, 400 x 200 first becomes 300 x 150, then 200 x 100 because 150 is too high.
    if (a >= 1) {
        w = std::min(aMaxWidth, aWidth);
        h = static_cast<Integer>(w / a);
        if (h > aMaxHeight) {
            h = aMaxHeight;
            w = static_cast<Integer>(aMaxHeight * a);
        }
    } else {
        h = std::min(aMaxHeight, aHeight);
        w = static_cast<Integer>(h * a);
        if (w > aMaxWidth) {
            w = aMaxWidth;
            h = static_cast<Integer>(aMaxWidth / a);
        }
    }
    return TSize{w, h};
}

// Returns 0 on success, aErrBase - 1 when there is no picture and aErrBase - 3 for a bad size, a
// failed encoding or an exception. The callers here pass -6, so they report -7 and -9.
Integer ResizeGPImageToJpeg(const QImage &aImage, Integer aMaxWidth, Integer aMaxHeight, bool aFixHeight, Integer aErrBase,
                            TStream &aOutStream)
{
    if (aImage.isNull() || aImage.width() == 0 || aImage.height() == 0)
        return aErrBase - 1;
    try {
        const TSize s = ResizeTargetSize(aImage.width(), aImage.height(), aMaxWidth, aMaxHeight, aFixHeight);
        if (s.cx <= 0 || s.cy <= 0 || s.cx > kMaxSide || s.cy > kMaxSide)
            return aErrBase - 3;
        QImage out(s.cx, s.cy, QImage::Format_ARGB32);
        out.fill(Qt::transparent);
        {
            // The block ends the painter before EncodeJpeg reads the pixels.
            QPainter p(&out);
            SetGPHighQuality(&p);
            p.drawImage(QRectF(0, 0, s.cx, s.cy), aImage);
        }
        QByteArray jpeg;
        if (!EncodeJpeg(out, jpeg))
            return aErrBase - 3;
        // The JPEG is complete in memory before the stream is touched, so a failed encoding writes
        // nothing to it.
        aOutStream.WriteBytes(jpeg);
        return 0;
    } catch (...) {
        LogException(QStringLiteral("ResizeGPImageToJpeg"), std::current_exception());
        return aErrBase - 3;
    }
}

// Adds its own codes to those of ResizeGPImageToJpeg: -2 for a height below 1, -4 for a name that
// is not an existing file, -5 for a file too large or not opened.
Integer ResizeImageFileToJpeg(const QString &aFileName, Integer aMaxWidth, Integer aMaxHeight, bool aFixHeight,
                              TStream &aOutStream)
{
    if (aMaxHeight < 1)
        return -2;
    const QFileInfo fi(aFileName);
    if (aFileName.isEmpty() || !fi.exists() || !fi.isFile())
        return -4;
    QFile f(aFileName);
    if (fi.size() > kMaxInputBytes || !f.open(QIODevice::ReadOnly))
        return -5;
    const QImage img = LoadImageFromBytes(f.readAll(), aFileName);
    // A width below 1 means a limit of three times the height, so height 200 allows up to 600. An
    // undecodable file arrives as a null image and yields -7.
    return ResizeGPImageToJpeg(img, aMaxWidth < 1 ? 3 * aMaxHeight : aMaxWidth, aMaxHeight, aFixHeight, -6, aOutStream);
}

Integer ResizeImageStreamToJpeg(TStream *aInStream, Integer aMaxWidth, Integer aMaxHeight, bool aFixHeight,
                                TStream &aOutStream)
{
    if (aMaxHeight < 1)
        return -2;
    const QByteArray data = ReadStream(aInStream);
    // ReadStream gives no data for a null, empty or oversized stream alike, so all of these return
    // -4.
    if (data.isEmpty())
        return -4;
    const QImage img = LoadImageFromBytes(data, QStringLiteral("stream"));
    return ResizeGPImageToJpeg(img, aMaxWidth < 1 ? 3 * aMaxHeight : aMaxWidth, aMaxHeight, aFixHeight, -6, aOutStream);
}

// Aims at exactly aHeight, enlarging if needed, with the width held to three times that. At height
// 100 a 1000 x 250 picture would need width 400, so it is fitted to 300 x 75 instead.
Integer ResizeImageFileToStream(const QString &aFileName, Integer aHeight, TStream &aOutStream)
{
    return ResizeImageFileToJpeg(aFileName, -1, aHeight, true, aOutStream);
}

// Fits the picture into 1600 x 1600 and leaves smaller ones at their size; 3200 x 1600 becomes
// 1600 x 800.
Integer ResizeImageFileToStream1600(const QString &aFileName, TStream &aOutStream)
{
    return ResizeImageFileToJpeg(aFileName, 1600, 1600, false, aOutStream);
}

Integer ResizeImageStreamToStream(TStream *aInStream, Integer aHeight, TStream &aOutStream)
{
    return ResizeImageStreamToJpeg(aInStream, -1, aHeight, true, aOutStream);
}

Integer ResizeImageStreamToStream1600(TStream *aInStream, TStream &aOutStream)
{
    return ResizeImageStreamToJpeg(aInStream, 1600, 1600, false, aOutStream);
}

// Appends the font's families to the collection only once the font has been added. Exceptions
// become false, so Collection can simply try again on a later call.
bool AddFontResourceToCollection(const QString &aResName, const QString &aResType, TGPPrivateFontCollection &aCollection)
{
    try {
        // Has to come before the lookup: Qt doesn't reliably know resources linked from a static
        // library until they are initialised.
        InitFontResources();
        if (!ResourceExists(aResName, aResType))
            return false;
        const int h = AddFontMemResource(LoadResourceData(aResName, aResType));
        if (h < 0)
            return false;
        aCollection.Families += FontMemResourceFamilies(h);
        return true;
    } catch (...) {
        return false;
    }
}

// "Open Sans" must match exactly, but any name containing "Noto Sans" takes the first family of
// the bundled set. If the bundled set has no families, the name is looked up among the available
// fonts, and Available tells whether it was found.
TGPFontFamily GetGPFontFamily(const QString &aName)
{
    TGPFontFamily f;
    f.Name = aName;
    const TGPPrivateFontCollection *c = nullptr;
    if (aName == QLatin1String("Open Sans"))
        c = &Collection("FONT_OPENSANS_REGULAR");
    else if (aName.contains(QLatin1String("Noto Sans")))
        c = &Collection("FONT_NOTOSANS_REGULAR");
    if (c && !c->Families.isEmpty()) {
        f.Name = c->Families.first();
        f.Private = true;
        f.Available = true;
        return f;
    }
    f.Available = !aName.isEmpty() && FontFamilyExists(aName);
    return f;
}

QFont CreateGPFontFromCanvas(TCanvas &aCanvas)
{
    const TFont &font = aCanvas.Font();
    TGPFontFamily family = GetGPFontFamily(font.Name());
    // ToQFont supplies the remaining attributes; family and size are then replaced.
    QFont q = font.ToQFont();
    q.setFamily(family.Available ? family.Name : QStringLiteral("Tahoma"));
    // A negative height is the character height itself, so -11 gives 11 pixels. Otherwise it is
    // taken from the metrics without the internal leading: 16 less 3 gives 13. The size must stay
    // above 0 for setPixelSize.
    const int charHeight = font.Height() < 0 ? -font.Height() : std::max(1, font.Metrics().tmHeight - font.Metrics().tmInternalLeading);
    q.setPixelSize(std::max(1, charHeight));
    return q;
}

// Gives no font when the canvas font's family is unavailable or the text has no measurable width.
std::optional<QFont> CreateGPFontForText(TCanvas &aCanvas, const QString &aText, double aMinFactor, double aMaxWidth)
{
    if (!GetGPFontFamily(aCanvas.Font().Name()).Available)
        return std::nullopt;
    QFont font = CreateGPFontFromCanvas(aCanvas);
    const QFontMetricsF m(font);
    const double width = m.boundingRect(QRectF(0, 0, 1000, 100), Qt::AlignLeft | Qt::AlignTop, aText).width();
    if (width < 1)
        return std::nullopt;
    if (width > aMaxWidth) {
        // aMinFactor limits the shrinking, so the text may still be too wide. At width 200 with
        // 120 allowed and a factor of 0.75, k is 0.75 rather than 0.6, and 16 pixels become 12.
        const double k = std::max(aMaxWidth / width, aMinFactor);
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * k))));
    }
    return font;
}

QSizeF MeasureGPText(TCanvas &aCanvas, const QString &aText)
{
    const QFontMetricsF m(CreateGPFontFromCanvas(aCanvas));
    // Text wraps at 1000 pixels here, so longer text is measured as several lines. An empty result
    // falls back to the canvas's own measurement.
    const QRectF r = m.boundingRect(QRectF(0, 0, 1000, 100), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, aText);
    if (!r.isValid()) {
        const TSize s = aCanvas.TextExtent(aText);
        return QSizeF(s.cx, s.cy);
    }
    return r.size();
}

void DrawGPTextInRect(TCanvas &aCanvas, const QRectF &aRect, const QString &aText, UINT aFlags, Byte aAlpha)
{
    QPainter *p = aCanvas.Painter();
    if (!p || aText.isEmpty())
        return;
    const QFont font = CreateGPFontFromCanvas(aCanvas);
    // DT_LEFT and DT_TOP are 0 and can't be tested for, so they are what remains when the other
    // flags are absent.
    int align = (aFlags & DT_CENTER) ? Qt::AlignHCenter : (aFlags & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    align |= (aFlags & DT_VCENTER) ? Qt::AlignVCenter : (aFlags & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    QString text = aText;
    if (aFlags & DT_END_ELLIPSIS)
        text = QFontMetricsF(font).elidedText(aText, Qt::ElideRight, aRect.width());
    p->save();
    SetGPHighQuality(p);
    p->setFont(font);
    p->setPen(FontColor(aCanvas, aAlpha));
    p->drawText(aRect, align | ((aFlags & DT_SINGLELINE) ? 0 : Qt::TextWordWrap), text);
    p->restore();
}

// Draws on one line, cut with an ellipsis at the rectangle's width, which also covers a font that
// CreateGPFontForText could not shrink far enough. The colour still comes from the canvas font,
// not from aFont.
void DrawGPTextWithFont(TCanvas &aCanvas, const QFont &aFont, const QRectF &aRect, Byte aAlpha, bool aCenterV, bool aCenterH,
                        const QString &aText)
{
    QPainter *p = aCanvas.Painter();
    if (!p || aText.isEmpty())
        return;
    const QString text = QFontMetricsF(aFont).elidedText(aText, Qt::ElideRight, aRect.width());
    p->save();
    SetGPHighQuality(p);
    p->setFont(aFont);
    p->setPen(FontColor(aCanvas, aAlpha));
    p->drawText(aRect, (aCenterH ? Qt::AlignHCenter : Qt::AlignLeft) | (aCenterV ? Qt::AlignVCenter : Qt::AlignTop), text);
    p->restore();
}
