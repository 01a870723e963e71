/*
 * Turns SVG text into a picture that can be recoloured, placed and painted. The loaders pass their
 * input down to LoadFromText, which swaps the variant's colours into the text, checks the result
 * and hands it to a QSvgRenderer. FRenderer is set only after a successful parse, so a null one
 * means an empty picture and the painting methods test it first. RenderToCanvas and GetTotalPath
 * paint through RenderToGPG, which asks DrawBoxFor for the place; RenderToBitmap does its own
 * fitting. Each load resets scale and insets, so a caller's own values must be set after it.
 */
#include "SDK/Controls/SVG.h"

#include "SDK/Log.h"
#include "platform/ui/Resources.h"

#include <QFile>
#include <QPainter>
#include <QStringConverter>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// Icons are a few kilobytes; a document far beyond that is not one of ours.
constexpr qsizetype kMaxSvgText = 4 * 1024 * 1024;
// Characters that entities may add to a document: enough for any honest use, far too
// few for an entity bomb.
constexpr int kEntityExpansionLimit = 4096;
// Bound of the numbers placing a drawing (percentages, sixteenths).
constexpr int kMaxPlacement = 100000;

// The text before the first aDelimiter; aText keeps what follows it (or becomes empty).
QString Cut(const QString &aDelimiter, QString &aText)
{
    // "a,b" gives "a" and leaves "b". With no delimiter the whole text is the head and aText
    // becomes empty, which is what ends the loops in ApplyTintColors.
    const qsizetype p = aText.indexOf(aDelimiter);
    QString head;
    if (p < 0) {
        head = aText;
        aText.clear();
    } else {
        head = aText.left(p);
        aText = aText.mid(p + aDelimiter.size());
    }
    return head;
}

double ReadLength(const QString &aValue, double aDefault)
{
    QString v = aValue.trimmed();
    // A percentage relates to a surrounding area unknown here, so the caller's default stands in.
    // "24px" gives 24, while "2em" fails the number conversion and also gives the default.
    if (v.isEmpty() || v.endsWith(QLatin1Char('%')))
        return aDefault;
    if (v.endsWith(QLatin1String("px")))
        v.chop(2);
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? d : aDefault;
}

// A picture inside the document itself; not another document, which could point outside.
bool IsPlainPictureData(QStringView aHref)
{
    for (const char *type : {"data:image/png", "data:image/jpeg", "data:image/jpg", "data:image/gif", "data:image/bmp"}) {
        const QLatin1String prefix(type);
        // The type must end right here, so "data:image/pngx" does not pass. The size test comes
        // first to keep the index in range.
        if (aHref.startsWith(prefix, Qt::CaseInsensitive) && aHref.size() > prefix.size() &&
            (aHref[prefix.size()] == QLatin1Char(';') || aHref[prefix.size()] == QLatin1Char(',')))
            return true;
    }
    return false;
}

// Why the document is refused, or empty when it is acceptable; fills what the root says.
QString CheckDocument(const QString &aText, bool &aIsSvg, QXmlStreamAttributes &aRootAttrs)
{
    // The caller must test both results: a refusal found after the root element returns with
    // aIsSvg still true.
    aIsSvg = false;
    if (aText.size() > kMaxSvgText)
        return QStringLiteral("document too long (%1 characters)").arg(aText.size());
    QXmlStreamReader xml(aText);
    // Going over the limit is an error of the reader, which ends the loop and is reported below.
    xml.setEntityExpansionLimit(kEntityExpansionLimit);
    bool root = true;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (root) {
                root = false;
                if (xml.name() != QLatin1String("svg"))
                    return QString(); // not an SVG document: empty, no complaint
                aIsSvg = true;
                aRootAttrs = xml.attributes();
            }
            for (const QXmlStreamAttribute &a : xml.attributes()) {
                // name() is the part without the namespace prefix, so xlink:href and plain href
                // are both checked.
                if (a.name() != QLatin1String("href"))
                    continue;
                const QStringView v = a.value().trimmed();
                // A "#id" reference stays inside the document, as gradients and reused shapes
                // need.
                if (!v.startsWith(QLatin1Char('#')) && !IsPlainPictureData(v))
                    return QStringLiteral("outside reference %1").arg(v.left(80).toString());
            }
        } else if (token == QXmlStreamReader::ProcessingInstruction &&
                   xml.processingInstructionTarget() == QLatin1String("xml-stylesheet")) {
            return QStringLiteral("style sheet reference");
        } else if (token == QXmlStreamReader::EntityReference) {
            return QStringLiteral("unresolved entity %1").arg(xml.name().toString());
        }
    }
    // A syntax error may come long after a good root element, so the flag set there is taken back.
    if (xml.hasError()) {
        aIsSvg = false;
        return QStringLiteral("XML error %1 at line %2").arg(xml.errorString()).arg(xml.lineNumber());
    }
    return QString();
}

} // namespace

TZoomMove ParseZoomMoveStr(const QString &aZMStr)
{
    TZoomMove z;
    const QStringList parts = aZMStr.split(QLatin1Char('_'));
    // Percentages far outside 0..100 mean nothing; kept bounded, the insets cannot overflow.
    const auto number = [&parts](int aIndex, int aDefault) {
        if (aIndex >= parts.size())
            return aDefault;
        bool ok = false;
        const int v = parts[aIndex].trimmed().toInt(&ok);
        return ok ? std::clamp(v, -kMaxPlacement, kMaxPlacement) : aDefault;
    };
    // An empty string still splits into one part, which is no number, so it means 100 percent.
    const int zoom = number(0, 100);
    if (parts.size() < 2) {
        // A lone zoom only scales about the centre: Base stays 0, which switches the insets off in
        // DrawBoxFor.
        z.Scale = zoom / 100.0f;
        return z;
    }
    const int x = number(1, 0);
    const int y = number(2, 0);
    z.Scale = 1;
    z.Base = 100;
    // The right and bottom insets are what zoom and shift leave over. "80_10_0" gives left 10, top
    // 0, right 10, bottom 20, so the drawing keeps 80 percent of the square both ways.
    z.Offsets = Rect(x, y, 100 - zoom - x, 100 - zoom - y);
    return z;
}

QPainterPath AlphaOutlinePath(const QImage &aImage, const QPointF &aOrigin, double aScale)
{
    QPainterPath path;
    // With winding fill, rectangles that overlap slightly through rounding stay filled; the
    // odd-even rule would cut holes there.
    path.setFillRule(Qt::WindingFill);
    if (aImage.isNull())
        return path;
    // The cast to QRgb below needs this 32-bit layout, whatever format the caller's image has.
    const QImage img = aImage.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        int x = 0;
        while (x < img.width()) {
            while (x < img.width() && qAlpha(row[x]) == 0)
                ++x;
            // The run is half open: opaque pixels 2 to 4 give start 2 and x 5, hence a width of 3.
            const int start = x;
            while (x < img.width() && qAlpha(row[x]) != 0)
                ++x;
            if (x > start)
                path.addRect(QRectF(aOrigin.x() + start * aScale, aOrigin.y() + y * aScale, (x - start) * aScale, aScale));
        }
    }
    return path;
}

TSVG::TSVG() = default;
TSVG::~TSVG() = default;

void TSVG::SetUserKCanvasRender(float aValue)
{
    FUserKCanvasRender = aValue;
    Changed();
}

void TSVG::SetUserOffsets16(const TRect &aValue)
{
    FUserOffsets = aValue;
    // The base is the number of units along the square's side: an inset of 2 in a 32-pixel square
    // moves the edge by 4 pixels.
    FUserOffsetBase = 16;
    Changed();
}

void TSVG::Clear()
{
    // The opacity is not reset, so it carries over from one document to the next.
    FRenderer.reset();
    FSource.clear();
    FWidth = FHeight = 0;
    FUserKCanvasRender = 1;
    FUserOffsetBase = 0;
    FUserOffsets = TRect();
    Changed();
}

QString TSVG::ApplyTintColors(const QString &aText, const QString &aTintParam, QString &aZoom)
{
    aZoom.clear();
    if (aTintParam.isEmpty())
        return aText;
    const QString variant = aTintParam.toLower();
    // This searches the raw text before any XML parsing, so the attribute must be written exactly
    // so, with double quotes and no blanks around the equals sign.
    static const QString marker = QStringLiteral("tint_colors=\"");
    const qsizetype at = aText.indexOf(marker);
    if (at < 0)
        return aText;
    const qsizetype from = at + marker.size();
    const qsizetype quote = aText.indexOf(QLatin1Char('"'), from);
    QString table = quote < 0 ? aText.mid(from) : aText.mid(from, quote - from);

    QString first = Cut(QStringLiteral(";"), table);
    // The first group names the look the document is already drawn in and lists the colours to be
    // replaced; later groups give their substitutes by position.
    const QString firstName = Cut(QStringLiteral(":"), first).trimmed();
    QString colours = first.trimmed();
    // The document already has these colours, so nothing needs replacing.
    if (firstName.toLower() == variant)
        return aText;

    std::vector<std::pair<QString, QString>> pairs;
    while (!table.isEmpty()) {
        QString group = Cut(QStringLiteral(";"), table).trimmed();
        if (Cut(QStringLiteral(":"), group).trimmed().toLower() != variant)
            continue;
        QString values = group;
        QString last;
        bool stop = false;
        // Pairs each original with the variant's entry at the same position. Originals
        // "red,blue,green" with "white,=,-" give red to white, blue to white (repeat the last one)
        // and green to green (keep). When the entries run out, the last colour serves the
        // remaining originals.
        while (!colours.isEmpty() && !stop) {
            const QString d = Cut(QStringLiteral(","), colours).trimmed();
            QString w;
            for (;;) {
                w = Cut(QStringLiteral(","), values).trimmed();
                if (w.isEmpty() || w == QLatin1String("="))
                    w = last;
                if (w == QLatin1String("-"))
                    w = d;
                if (!w.startsWith(QLatin1Char('-')))
                    last = w;
                if (!w.startsWith(QLatin1Char('-')))
                    break;
                // An option takes no colour position.
                if (w.size() >= 3 && QStringLiteral("-sz").contains(w[1]) && w.endsWith(QLatin1Char('%')))
                    aZoom = w.mid(2, w.size() - 3);
                if (values.isEmpty()) {
                    // The option was the final entry, so this original and the ones after it keep
                    // their colours.
                    stop = true;
                    break;
                }
            }
            // An empty original must not become a pair: it would match at every position of the
            // replacement loop without moving on, and the loop would not end.
            if (!stop && !d.isEmpty() && !w.isEmpty())
                pairs.emplace_back(d, w);
        }
        // Only the first group with the variant's name counts.
        break;
    }
    // aZoom may be set even so: a variant can consist of an option alone.
    if (pairs.empty())
        return aText;

    // All pairs at once, so a swap of two colours works and nothing put in is replaced again.
    QString out;
    out.reserve(aText.size());
    qsizetype i = 0;
    while (i < aText.size()) {
        bool hit = false;
        // The first matching pair wins, so the table's order matters when one original is the
        // beginning of another. The comparison is case-sensitive and covers the whole text, not
        // just colour attributes.
        for (const auto &[from, to] : pairs) {
            if (QStringView(aText).mid(i).startsWith(from)) {
                out += to;
                i += from.size();
                hit = true;
                break;
            }
        }
        if (!hit)
            out += aText[i++];
    }
    return out;
}

void TSVG::LoadFromText(const QString &aText, const QString &aTintParam)
{
    // Has to come first, as it resets the scale and insets that the root's attributes and the
    // variant's zoom set further down.
    Clear();
    QString zoom;
    FUserTintParam = aTintParam;
    FSource = ApplyTintColors(aText, aTintParam, zoom);

    bool isSvg = false;
    QXmlStreamAttributes root;
    const QString refused = CheckDocument(FSource, isSvg, root);
    if (!refused.isEmpty())
        Log(QStringLiteral("TSVG.LoadFromText no image: %1").arg(refused));
    // A well-formed document with another root ends up empty here without a log line.
    if (!refused.isEmpty() || !isSvg) {
        FSource.clear();
    } else {
        auto renderer = std::make_unique<QSvgRenderer>();
        renderer->setAspectRatioMode(Qt::KeepAspectRatio);
        if (!renderer->load(FSource.toUtf8()) || !renderer->isValid()) {
            Log(QStringLiteral("TSVG.LoadFromText no image: the document cannot be read"));
            FSource.clear();
        } else {
            // The view box gives the size when width or height is missing or a percentage:
            // width="100%" with viewBox "0 0 24 24" gives 24.
            const QSizeF own = renderer->viewBoxF().isEmpty() ? QSizeF(renderer->defaultSize()) : renderer->viewBoxF().size();
            FWidth = ReadLength(root.value(QLatin1String("width")).toString(), own.width());
            FHeight = ReadLength(root.value(QLatin1String("height")).toString(), own.height());
            FRenderer = std::move(renderer);
            bool ok = false;
            const float k = root.value(QLatin1String("userScaleDef")).toString().trimmed().toFloat(&ok);
            FUserKCanvasRender = ok && std::isfinite(k) ? k : 1.0f;
            QString pos = root.value(QLatin1String("userPosDef")).toString();
            if (!pos.isEmpty()) {
                const auto num = [](const QString &aText) {
                    bool good = false;
                    const int v = aText.trimmed().toInt(&good);
                    return good ? std::clamp(v, -kMaxPlacement, kMaxPlacement) : 0;
                };
                // Cut also removes the base from pos, so it must run before the split.
                // "16:2,2,2,2" gives base 16 and four insets of 2; missing or unreadable numbers
                // count as 0.
                FUserOffsetBase = num(Cut(QStringLiteral(":"), pos));
                const QStringList n = pos.split(QLatin1Char(','));
                const auto at = [&](int aIndex) { return aIndex < n.size() ? num(n[aIndex]) : 0; };
                FUserOffsets = Rect(at(0), at(1), at(2), at(3));
            }
        }
    }
    // Runs last so that the variant's zoom overrides both userScaleDef and userPosDef.
    if (!zoom.isEmpty())
        SetZoomMoveStrInPercent(zoom);
    Changed();
}

void TSVG::LoadFromData(const QByteArray &aData, const QString &aTintParam)
{
    // UTF-8, a byte-order mark skipped, lines joined by CR LF.
    QByteArray bytes = aData;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QString text = QString::fromUtf8(bytes);
    // Pairs go first; otherwise the CR of a CR LF would become a line break of its own and double
    // the lines.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // One final line break is dropped, so "a" and "b" with or without a closing break give the
    // same text.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    LoadFromText(text, aTintParam);
}

void TSVG::LoadFromStream(TStream &aStream, const QString &aTintParam)
{
    aStream.SetPosition(0);
    const Int64 size = aStream.Size();
    // A UTF-8 character takes up to four bytes, hence four times the character limit: 16 MiB.
    // CheckDocument applies the exact limit to the decoded text.
    if (size > kMaxSvgText * 4) {
        // This path does not reach LoadFromText, so the previous picture must be dropped here.
        Clear();
        Log(QStringLiteral("TSVG.LoadFromStream no image: document too long (%1 bytes)").arg(size));
        return;
    }
    QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
    const Int64 got = size > 0 ? aStream.Read(data.data(), size) : 0;
    // A short read keeps only the bytes received, and a negative result counts as none.
    data.truncate(static_cast<qsizetype>(std::max<Int64>(got, 0)));
    LoadFromData(data, aTintParam);
}

void TSVG::LoadFromFile(const QString &aFileName, const QString &aTintParam)
{
    QFile f(aFileName);
    QByteArray data;
    if (!f.open(QIODevice::ReadOnly)) {
        Log(QStringLiteral("TSVG.LoadFromFile cannot open %1").arg(aFileName));
    } else if (f.size() > kMaxSvgText * 4) {
        Log(QStringLiteral("TSVG.LoadFromFile no image: %1 is too long").arg(aFileName));
    } else {
        data = f.readAll();
    }
    // Also runs with empty data after a failure, so the old picture does not remain under the new
    // file name.
    LoadFromData(data, aTintParam);
    FFileName = aFileName;
}

void TSVG::LoadFromResourceName(const QString &aResName)
{
    QString rest = aResName;
    const QString name = Cut(QStringLiteral("$"), rest);
    // If this raises, LoadFromData has not run yet and the old picture stays intact.
    const QByteArray data = LoadResourceData(name, RT_RCDATA);
    // Only the first "$" separates: "NAME$a$b" asks for variant "a$b".
    LoadFromData(data, aResName.contains(QLatin1Char('$')) ? rest : QString());
}

void TSVG::SetZoomMoveStrInPercent(const QString &aZMStr)
{
    const TZoomMove z = ParseZoomMoveStr(aZMStr);
    // Scale and insets are replaced together, so a plain "80" also removes insets set earlier.
    FUserKCanvasRender = z.Scale;
    FUserOffsetBase = z.Base;
    FUserOffsets = z.Offsets;
    Changed();
}

QRectF TSVG::DrawBoxFor(const QRectF &aBounds, float aKfScale) const
{
    if (aBounds.width() <= 0 || aBounds.height() <= 0 || FWidth <= 0 || FHeight <= 0)
        return QRectF();
    QRectF box = aBounds;
    // Cuts the bounds to a centred square: 40 x 20 becomes 20 x 20, moved right by 10.
    if (box.width() > box.height())
        box = QRectF(box.left() + (box.width() - box.height()) / 2, box.top(), box.height(), box.height());
    else if (box.height() > box.width())
        box = QRectF(box.left(), box.top() + (box.height() - box.width()) / 2, box.width(), box.width());
    if (FUserOffsetBase > 0) {
        // Size of one inset unit. With base 16 and a square of 32, insets of 2 take 4 from each
        // side and leave 24; negative insets enlarge the box.
        const double f = box.height() / FUserOffsetBase;
        const double l = FUserOffsets.Left, t = FUserOffsets.Top, r = FUserOffsets.Right, b = FUserOffsets.Bottom;
        box = QRectF(box.left() + l * f, box.top() + t * f, box.width() - (l + r) * f, box.height() - (t + b) * f);
    }
    // The smaller ratio keeps the whole drawing inside. A 24 x 12 document in a 24 x 24 box at
    // scale 0.5 gets k = 0.5 and lands as 12 x 6 at offset (6, 9).
    const double k = std::min(box.width() / FWidth, box.height() / FHeight) * aKfScale;
    const double w = FWidth * k;
    const double h = FHeight * k;
    // Catches insets that used up the whole box and, being written as a negation, a result that is
    // not a number.
    if (!(w > 0) || !(h > 0))
        return QRectF();
    return QRectF(box.left() + (box.width() - w) / 2, box.top() + (box.height() - h) / 2, w, h);
}

void TSVG::RenderToGPG(QPainter *aPainter, const QRectF &aRectF, float aUseKfScale)
{
    if (!aPainter || !FRenderer)
        return;
    const QRectF box = DrawBoxFor(aRectF, aUseKfScale == -1 ? FUserKCanvasRender : aUseKfScale);
    if (box.isEmpty())
        return;
    aPainter->save();
    // Multiplies with the opacity already on the painter, so a caller's fading still works.
    aPainter->setOpacity(aPainter->opacity() * std::clamp(FSVGOpacity, 0.0f, 1.0f));
    FRenderer->render(aPainter, box);
    aPainter->restore();
}

void TSVG::RenderToCanvas(TCanvas &aCanvas, const TRect &aRect, float)
{
    if (!FRenderer || aRect.Width() <= 0 || aRect.Height() <= 0)
        return;
    QPainter *p = aCanvas.Painter();
    if (!p)
        return;
    p->save();
    p->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    RenderToGPG(p, QRectF(aRect.Left, aRect.Top, aRect.Width(), aRect.Height()), FUserKCanvasRender);
    p->restore();
}

QPainterPath TSVG::GetTotalPath(const QRectF &aBounds)
{
    // The renderer gives no shapes, only pixels: the outline is traced from what it paints.
    if (!FRenderer || aBounds.width() <= 0 || aBounds.height() <= 0)
        return QPainterPath();
    // Limits the traced image to 2048 pixels on its longer side: bounds of 4096 x 1024 give scale
    // 0.5, and each traced pixel then counts as 2 units.
    const double scale = std::min(1.0, 2048.0 / std::max(aBounds.width(), aBounds.height()));
    QImage img(std::max(1, int(std::ceil(aBounds.width() * scale))), std::max(1, int(std::ceil(aBounds.height() * scale))),
               QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // Painted at the origin; AlphaOutlinePath adds the position of aBounds back. The opacity
        // applies here too, so at 0 the outline is empty.
        RenderToGPG(&p, QRectF(0, 0, aBounds.width() * scale, aBounds.height() * scale), -1);
    }
    return AlphaOutlinePath(img, aBounds.topLeft(), 1.0 / scale);
}

QImage TSVG::RenderToBitmap(Integer aWidth, Integer aHeight)
{
    if (aWidth <= 0 || aHeight <= 0 || aWidth > 16384 || aHeight > 16384)
        return QImage();
    QImage img(aWidth, aHeight, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    // An empty document gives a transparent image of the requested size, whereas a bad size gives
    // a null image.
    if (!FRenderer || FWidth <= 0 || FHeight <= 0)
        return img;
    // Fits into the full rectangle, without the square, insets or scale of DrawBoxFor. A 24 x 24
    // document in 64 x 32 becomes 32 x 32 at (16, 0).
    const double k = std::min(aWidth / FWidth, aHeight / FHeight);
    const QRectF box((aWidth - FWidth * k) / 2, (aHeight - FHeight * k) / 2, FWidth * k, FHeight * k);
    QPainter p(&img);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    p.setOpacity(std::clamp(FSVGOpacity, 0.0f, 1.0f));
    FRenderer->render(&p, box);
    return img;
}
