// Vector documents with colour variants and pictures from outside: the variant rewriting,
// the document check and parse, rendering, and the picture decoder with its size limits.
// The first byte chooses: even, the rest is "variant\n" then a document; odd, a picture.
#include "SDK/Controls/GPImageHelpers.h"
#include "SDK/Controls/SVG.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>

#include <cstdint>
#include <cstdlib>

// The font library keeps its caches to the end of the process; they are not ours to free.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 16 * 1024 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size - 1));
    if (data[0] % 2 == 0) {
        const qsizetype nl = bytes.indexOf('\n');
        const QString variant = nl < 0 ? QString() : QString::fromUtf8(bytes.left(nl));
        const QString text = QString::fromUtf8(nl < 0 ? bytes : bytes.mid(nl + 1));
        QString zoom;
        (void)TSVG::ApplyTintColors(text, variant, zoom);
        (void)ParseZoomMoveStr(zoom);
        TSVG svg;
        svg.LoadFromText(text, variant);
        (void)svg.RenderToBitmap(16, 16);
        (void)svg.GetTotalPath(QRectF(0, 0, 8, 8));
    } else {
        const QImage img = LoadImageFromBytes(bytes, QStringLiteral("fuzz"));
        if (!img.isNull())
            (void)CreateGPThumbnail(img, 8);
    }
    return 0;
}
