/*
 * Draws the windows of the running program into PNG files, with a text file beside each, using one
 * child process per density. The parent side writes a screen description, starts the gallery
 * executable again and waits for it before going on to the next density. The child starts a demo
 * server in its own process, signs the program in to it, walks the windows and saves what the walk
 * reports. The two sides are tied by the exit code, where 0 is success, and by output lines
 * starting with "page ", from which the parent builds its list of files.
 */
#include "tools/gallery/GalleryProgram.h"

#include "program/KYTApplication.h"

#include "SDK/AppPaths.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "tools/gallery/ProgramWalk.h"
#include "tools/gallery/WindowManifest.h"

#include "TestCatalogStore.h"
#include "TestConsole.h"
#include "TestDemoData.h"
#include "TestServer.h"

#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>

namespace kytgallery {

namespace {

// The pages of one run: a picture of each window and what it shows.
class TProgramPageWriter : public TProgramWalkReporter
{
public:
    TProgramPageWriter(const QString &aOutDir, int aPPI) : FOutDir(aOutDir), FPPI(aPPI) {}

    void Window(const QString &aName, TWinControl *aWindow) override
    {
        Write(aName, aWindow->Widget(), ShownControlsLine(aWindow));
    }
    void Menu(const QString &aName, TPopupMenu *aMenu) override
    {
        TPopupMenuWindow *w = aMenu->Window();
        Write(aName, w->Widget(), QStringLiteral("%1 rows").arg(w->RowCount()));
    }
    void Say(const QString &aLine) override
    {
        std::printf("%s\n", qPrintable(aLine));
        // In the child stdout is a pipe and would be buffered; flushing after each line keeps the
        // output complete even if the process dies in the middle of the walk.
        std::fflush(stdout);
    }
    int Failures = 0;

private:
    void Write(const QString &aName, QWidget *aWidget, const QString &aShows)
    {
        // For the window "task list" at 96 the base is ProgramTaskList@96, and the two files
        // differ only in their suffix.
        const QString base = QDir(FOutDir).filePath(QStringLiteral("%1@%2").arg(ProgramPageName(aName)).arg(FPPI));
        // The widget drawn as on the screen, at Qt's scale of it.
        const QPixmap picture = aWidget->grab();
        QFile about(base + QStringLiteral(".txt"));
        // The checks run left to right, so the text file is not opened unless the picture was
        // saved. A failure is counted and the walk goes on; the count turns into exit code 5 at
        // the end.
        if (picture.isNull() || !picture.save(base + QStringLiteral(".png"), "PNG") || !about.open(QIODevice::WriteOnly)) {
            ++Failures;
            return;
        }
        const TDevicePixels size = WindowDevicePixels(aWidget);
        about.write(QStringLiteral("size %1 %2\ncontrols %3\n").arg(size.Width).arg(size.Height).arg(aShows).toUtf8());
        // Parsed by RenderProgramPages, which looks for the prefix "page ". The line comes after
        // the failure return, so a picture that could not be saved is not announced.
        Say(QStringLiteral("page %1").arg(ProgramPageName(aName)));
    }

    QString FOutDir;
    int FPPI;
};

// The demo's server in this process, and a data folder whose settings name it and keep the
// saved account of 1001.
bool StartProgramPagesServer(kyttest::TKytTestServer &aServer, const QString &aData)
{
    // The demo's users, catalogue, contact lists and data are in place before the server starts.
    kyttest::AddDemoUsers(aServer.Users());
    kyttest::AddDemoCatalog(aServer);
    kyttest::AddDemoContactLists(aServer);
    kyttest::AddDemoData(aServer);
    if (!aServer.Start())
        return false;
    const QString ini = QDir(aData).filePath(QStringLiteral("kyt-center.ini"));
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%1\r\nServer_1_Actual=1\r\n")
                   .arg(aServer.Port())
                   .toUtf8());
    // Closed before SaveAccount works on the same path, so the buffered server settings are on
    // disk by then.
    file.close();
    // These services end with this function, before the caller creates the application.
    TSDKServices sdk;
    SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, ini);
    return true;
}

} // namespace

// Upper-cases the first letter of each word and leaves the rest as it is. Repeated spaces add
// nothing, and an empty name gives just "Program".
QString ProgramPageName(const QString &aWindow)
{
    QString name = QStringLiteral("Program");
    for (const QString &word : aWindow.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        name += word.left(1).toUpper() + word.mid(1);
    return name;
}

// Exit codes: 2 when the data folder or server cannot be set up, 3 without a main form, 4 when
// sign-in does not complete in time, 5 when pages could not be written, otherwise the walk's own
// code.
int RenderProgramPagesHere(const QString &aOutDir, int aPPI)
{
    // The folder and the server are declared outside the program's block, so both outlive the
    // program that uses them.
    QTemporaryDir data;
    kyttest::TKytTestServer server;
    if (!data.isValid() || !StartProgramPagesServer(server, data.path()))
        return 2;
    TProgramPageWriter writer(aOutDir, aPPI);
    int code = 0;
    // Set before the application is created, so that it starts on the temporary data folder.
    SetCommandLineParams({QStringLiteral("-DBPATH=") + data.path() + QLatin1Char('/')});
    {
        auto program = std::make_unique<TKYTApplication>();
        TKYTForm *form = program->CreateMainForm();
        if (!form)
            return 3;
        ShowLoginOrAutoLogin(form->Registration());
        // Being online is not enough: the history database must be open as well before the walk
        // begins.
        if (!WalkWaitUntil([] { return GetIsClientOnline() && TADOSimpleBridge::GetIsOpened(GetHistoryDBBridge()); }, 60000))
            return 4;
        code = WalkTheProgramWindows(*program, writer);
    }
    SetCommandLineParams(QStringList());
    // A code from the walk takes precedence over failed pages.
    return code != 0 ? code : writer.Failures > 0 ? 5 : 0;
}

// Densities run one after another and the first failure ends the loop; aWritten then still holds
// the pages of the densities that succeeded.
bool RenderProgramPages(const QString &aGallery, const QString &aOutDir, const std::vector<int> &aPPIs, QStringList &aWritten,
                        QString &aError)
{
    if (!QDir().mkpath(aOutDir)) {
        aError = QStringLiteral("cannot create %1").arg(aOutDir);
        return false;
    }
    for (int ppi : aPPIs) {
        // One folder per density holds the screen description and serves as the child's runtime
        // directory. It lasts until the end of the loop body, after the child has finished.
        QTemporaryDir run;
        // A screen of 1280 x 900 at 96 dpi, as large at this density, that Qt scales by it.
        const QString config = run.filePath(QStringLiteral("screen.json"));
        QFile json(config);
        if (!run.isValid() || !json.open(QIODevice::WriteOnly)) {
            aError = QStringLiteral("cannot write the screen of the program's pages");
            return false;
        }
        // At 144 dpi this gives 1920 x 1350 pixels, which the scale factor of 1.5 brings back to
        // 1280 x 900 units. The logical dpi stays 96, so the density is not applied twice.
        json.write(QStringLiteral("{\"screens\": [{\"name\": \"gallery\", \"x\": 0, \"y\": 0, \"width\": %1, \"height\": %2, "
                                  "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                       .arg(1280 * ppi / 96)
                       .arg(900 * ppi / 96)
                       .toUtf8());
        // Closing flushes the file, which the child reads as it starts.
        json.close();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
        // Divided as a floating-point number: 120 dpi must give 1.25, where integer division would
        // give 1.
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(ppi / 96.0));
        // An inherited font dpi would change the text size independently of the scale factor.
        env.remove(QStringLiteral("QT_FONT_DPI"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run.path());
        child.setProcessEnvironment(env);
        // Merged so that the child's error messages are also in the text quoted when it fails.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(aGallery, {QStringLiteral("--program-pages-at"), aOutDir, QString::number(ppi)});
        // The wait is limited to 240000 ms, four minutes. waitForFinished also returns false when
        // the child could not be started; a crash and a nonzero exit code are checked separately.
        if (!child.waitForFinished(240000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            aError = QStringLiteral("the program's pages at %1 dpi failed (%2): %3")
                         .arg(ppi)
                         .arg(child.exitCode())
                         .arg(QString::fromLocal8Bit(child.readAll().right(3000)));
            return false;
        }
        for (const QString &line : QString::fromLocal8Bit(child.readAll()).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("page ")))
                aWritten << QStringLiteral("%1@%2.png").arg(line.mid(5).trimmed()).arg(ppi);
    }
    return true;
}

} // namespace kytgallery
