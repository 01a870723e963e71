// kyt-gallery --out DIR [--ppi 96,144] [--only NAME,NAME] [--program]: every control fixture
// (or the ones named) as PNG files, one per fixture and density, rendered offscreen, then the
// pages of the program's own windows (GalleryProgram.h); with --program only those.
// kyt-gallery --grab NAME FILE: the fixture shown as a real window on the display
// (DISPLAY, e.g. an Xvfb server) and the screen saved to FILE.
// kyt-gallery --grab-screen FILE: the display's screen as it is, saved to FILE (tests that
// drive the real program keep a picture of what it showed).
#include "SDK/BusServices.h"
#include "SDK/LogServices.h"
#include "platform/PlatformServices.h"
#include "tools/gallery/Gallery.h"
#include "tools/gallery/GalleryProgram.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The platform's set, the log and the bus, which the windows of the fixtures may use.
    TPlatformServices platform;
    TLogServices logs;
    TBusServices bus;
    const QStringList all = QCoreApplication::arguments();
    if (all.size() == 4 && all[1] == QLatin1String("--grab")) {
        QString error;
        if (!kytgallery::GrabFixtureOnScreen(all[2], all[3], error)) {
            std::fprintf(stderr, "kyt-gallery: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
    if (all.size() == 4 && all[1] == QLatin1String("--program-pages-at"))
        return kytgallery::RenderProgramPagesHere(all[2], all[3].toInt());
    if (all.size() == 3 && all[1] == QLatin1String("--grab-screen")) {
        QScreen *screen = QGuiApplication::primaryScreen();
        const QPixmap picture = screen ? screen->grabWindow(0) : QPixmap();
        if (picture.isNull() || !picture.save(all[2])) {
            std::fprintf(stderr, "kyt-gallery: no picture of the screen saved to %s\n", qPrintable(all[2]));
            return 1;
        }
        return 0;
    }
    QString out;
    QStringList only;
    bool programOnly = false;
    std::vector<int> ppis = {96, 144};
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--out") && i + 1 < args.size()) {
            out = args[++i];
        } else if (args[i] == QLatin1String("--program")) {
            programOnly = true;
        } else if (args[i] == QLatin1String("--only") && i + 1 < args.size()) {
            only = args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else if (args[i] == QLatin1String("--ppi") && i + 1 < args.size()) {
            ppis.clear();
            for (const QString &p : args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                bool ok = false;
                const int v = p.trimmed().toInt(&ok);
                if (!ok || v < 48 || v > 480) {
                    std::fprintf(stderr, "kyt-gallery: bad density %s (48..480)\n", qPrintable(p));
                    return 2;
                }
                ppis.push_back(v);
            }
        } else {
            std::fprintf(stderr, "usage: kyt-gallery --out DIR [--ppi 96,144] [--only NAME,...] [--program] | --grab NAME FILE\n");
            return 2;
        }
    }
    if (out.isEmpty() || ppis.empty()) {
        std::fprintf(stderr, "usage: kyt-gallery --out DIR [--ppi 96,144]\n");
        return 2;
    }
    QStringList written;
    QString error;
    if (!programOnly && !kytgallery::RenderAll(out, ppis, written, error, only)) {
        std::fprintf(stderr, "kyt-gallery: %s\n", qPrintable(error));
        return 1;
    }
    // The program's windows, unless only fixtures were named.
    if ((programOnly || only.isEmpty()) &&
        !kytgallery::RenderProgramPages(QCoreApplication::applicationFilePath(), out, ppis, written, error)) {
        std::fprintf(stderr, "kyt-gallery: %s\n", qPrintable(error));
        return 1;
    }
    QTextStream(stdout) << written.join(QLatin1Char('\n')) << Qt::endl;
    return 0;
}
