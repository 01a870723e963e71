// The program's top-level windows and its main menu at two densities, opened the way a user
// opens them: the program signed in as 1001 to a server holding the demo's data runs in a
// child process of this test on an X server of the test's own, once at 96 dpi on a
// 1280 x 900 screen and once with Qt scaling it by one and a half (QT_SCALE_FACTOR=1.5) on a
// screen of 1920 x 1350 (the same desktop at 144 dpi). The main window and the contacts
// window come up by themselves; the main menu drops from the buttons of both; the task list,
// the notepad, the settings and About come from its rows; the task window and the note
// editor open with a double click in the list and on the desk, the conversation window with
// one on a person, the phone with F12. Each window and menu is as large at 144 as at 96
// times 1.5 (within 0.05), and each menu lies inside the screen. A third run at 144 on the
// small screen (QT_FONT_DPI=144, which Qt treats alike) finds the main menu taller than the
// screen: it fits, and its rows at the end are reached by resting the pointer on the arrow
// strip at its bottom, as Qt's own menus scroll. Each window's picture is kept, so that the
// gallery's pages of the same windows can be held against them.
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
#include "tests/support/ChildMode.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/XvfbDisplay.h"
#include "tools/gallery/GalleryProgram.h"
#include "tools/gallery/ProgramWalk.h"
#include "tools/gallery/WindowManifest.h"

#include "TestCatalogStore.h"
#include "TestConsole.h"
#include "TestDemoData.h"
#include "TestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// ---------------------------------------------------------------- the program's side

// The walk's findings as lines on the output, and the screen's pictures of the windows.
class TDensityReporter : public kytgallery::TProgramWalkReporter
{
public:
    void Window(const QString &aName, TWinControl *aWindow) override
    {
        const kytgallery::TDevicePixels size = kytgallery::WindowDevicePixels(aWindow->Widget());
        Say(QStringLiteral("window %1|%2|%3").arg(aName).arg(size.Width).arg(size.Height));
        QWidget *widget = aWindow->Widget();
        Say(QStringLiteral("place %1|%2").arg(aName, widget->screen()->availableGeometry().contains(widget->geometry())
                                                         ? QStringLiteral("fits")
                                                         : QStringLiteral("cut")));
        Say(QStringLiteral("controls %1|%2").arg(aName, kytgallery::ShownControlsLine(aWindow)));
        KeepPicture(aWindow->Widget(), aName);
    }
    // "menu NAME|W|H|fits or cut|whole or scrolls", against the menu's screen.
    void Menu(const QString &aName, TPopupMenu *aMenu) override
    {
        TPopupMenuWindow *w = aMenu->Window();
        QWidget *widget = w->Widget();
        const kytgallery::TDevicePixels size = kytgallery::WindowDevicePixels(widget);
        const QRect screen = widget->screen()->geometry();
        Say(QStringLiteral("menu %1|%2|%3|%4|%5")
                .arg(aName)
                .arg(size.Width)
                .arg(size.Height)
                .arg(screen.contains(widget->geometry()) ? QStringLiteral("fits") : QStringLiteral("cut"))
                .arg(w->UpScrollerRect().IsEmpty() ? QStringLiteral("whole") : QStringLiteral("scrolls")));
        Say(QStringLiteral("controls %1|%2 rows").arg(aName).arg(w->RowCount()));
        KeepPicture(widget, aName);
    }
    void Say(const QString &aLine) override
    {
        std::printf("%s\n", qPrintable(aLine));
        std::fflush(stdout);
    }

private:
    // The screen's pixels where the window is, as the X server holds them.
    static void KeepPicture(QWidget *aWidget, const QString &aName)
    {
        const QString dir = qEnvironmentVariable("KYT_DENSITY_SHOTS");
        QScreen *screen = aWidget->screen();
        if (dir.isEmpty() || !screen)
            return;
        aWidget->raise();
        QTest::qWait(300);
        const QRect r = aWidget->geometry();
        screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(QDir(dir).filePath(aName + QStringLiteral(".png")));
    }
};

// ---------------------------------------------------------------- the test's side

struct TDensityRun
{
    QMap<QString, QSize> Windows;
    QMap<QString, QString> Places; // fits (inside the screen's available area) or cut
    QMap<QString, QString> Controls;
    QMap<QString, QStringList> Menus; // width, height, fits|cut, whole|scrolls
    QSize Screen;
    QString Output;
    QString Pictures;
};

void ReadRun(TDensityRun &aRun)
{
    for (const QString &line : aRun.Output.split(QLatin1Char('\n'))) {
        const QString kind = line.section(QLatin1Char(' '), 0, 0);
        const QStringList f = line.section(QLatin1Char(' '), 1).split(QLatin1Char('|'));
        if (kind == QLatin1String("window") && f.size() == 3)
            aRun.Windows[f[0]] = QSize(f[1].toInt(), f[2].toInt());
        else if (kind == QLatin1String("place") && f.size() == 2)
            aRun.Places[f[0]] = f[1];
        else if (kind == QLatin1String("controls") && f.size() == 2)
            aRun.Controls[f[0]] = f[1];
        else if (kind == QLatin1String("menu") && f.size() == 5)
            aRun.Menus[f[0]] = f.mid(1);
        else if (kind == QLatin1String("screen") && f.size() == 2)
            aRun.Screen = QSize(f[0].toInt(), f[1].toInt());
    }
}

class DensityE2E : public ::testing::Test
{
protected:
    // Where the pictures go: a folder of the test's own, or the one KYT_DENSITY_PICTURES names
    // (kept, to look at).
    QString PictureFolder(const QString &aRun) const
    {
        const QString kept = qEnvironmentVariable("KYT_DENSITY_PICTURES");
        return QDir(kept.isEmpty() ? FPictures.path() : kept).filePath(aRun);
    }

    // The program on a screen of aWidth x aHeight with the environment's scaling, walked
    // through its windows; their pictures go to aPictures.
    void Run(int aWidth, int aHeight, const QString &aScaleVar, const QString &aScaleValue, const QString &aPictures,
             TDensityRun &aRun)
    {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString data = dir.path() + QLatin1Char('/');
        kyttest::TKytTestServer server;
        kyttest::AddDemoUsers(server.Users());
        kyttest::AddDemoCatalog(server);
        kyttest::AddDemoContactLists(server);
        kyttest::AddDemoData(server);
        ASSERT_TRUE(server.Start());
        const QString ini = data + QStringLiteral("kyt-center.ini");
        kyttest::WriteAll(ini, QStringLiteral("[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%1\r\n"
                                              "Server_1_Actual=1\r\n")
                                   .arg(server.Port())
                                   .toUtf8());
        {
            kyttest::TScopedServices<TSDKServices> services;
            SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, ini);
        }
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb is part of the project's packages";
        kyttest::TXvfbDisplay display;
        ASSERT_TRUE(display.Start(xvfb, QSize(aWidth, aHeight)));
        QDir().mkpath(aPictures);

        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KYT_TEST_CHILD"), QStringLiteral("program_density_walk"));
        env.insert(QStringLiteral("KYT_WALK_DATA"), data);
        env.insert(QStringLiteral("KYT_DENSITY_SHOTS"), aPictures);
        env.insert(QStringLiteral("DISPLAY"), display.Name());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        env.remove(QStringLiteral("QT_FONT_DPI"));
        if (!aScaleVar.isEmpty())
            env.insert(aScaleVar, aScaleValue);
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(client.waitForStarted(10000));
        QByteArray output;
        const bool ended = kyttest::WaitForEnd(client, 240000, output);
        aRun.Output = QString::fromLocal8Bit(output);
        aRun.Pictures = aPictures;
        ASSERT_TRUE(ended) << qPrintable(aRun.Output.right(4000));
        EXPECT_EQ(client.exitCode(), 0) << qPrintable(aRun.Output.right(6000));
        ReadRun(aRun);
        QFile log(QDir(aPictures).filePath(QStringLiteral("walk.txt")));
        if (log.open(QIODevice::WriteOnly))
            log.write(output);
    }

    QTemporaryDir FPictures;
};

} // namespace

// The program's side, on the display the test gives it.
KYT_TEST_CHILD_MODE(program_density_walk)
{
    SetCommandLineParams({QStringLiteral("-DBPATH=") + qEnvironmentVariable("KYT_WALK_DATA")});
    int code = 0;
    {
        auto program = std::make_unique<TKYTApplication>();
        TKYTForm *form = program->CreateMainForm();
        if (!form)
            return 10;
        ShowLoginOrAutoLogin(form->Registration());
        if (!kyttest::WaitUntil([] { return GetIsClientOnline() && TADOSimpleBridge::GetIsOpened(GetHistoryDBBridge()); }, 60000))
            return 11;
        TDensityReporter reporter;
        code = kytgallery::WalkTheProgramWindows(*program, reporter);
        if (code == 0)
            reporter.Say(QStringLiteral("walked"));
    }
    SetCommandLineParams(QStringList());
    return code;
}

TEST_F(DensityE2E, EveryWindowAndMenuAt144IsOneAndAHalfTimesItsSizeAt96AndInsideTheScreen)
{
    TDensityRun at96, at144;
    ASSERT_NO_FATAL_FAILURE(Run(1280, 900, QString(), QString(), PictureFolder(QStringLiteral("96")), at96));
    ASSERT_NO_FATAL_FAILURE(Run(1920, 1350, QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"),
                                PictureFolder(QStringLiteral("144")), at144));
    EXPECT_EQ(at96.Screen, QSize(1280, 900));
    EXPECT_EQ(at144.Screen, QSize(1920, 1350));
    QStringList windows;
    for (const char *n : kytgallery::kProgramWindows)
        windows << QLatin1String(n);
    for (const QString &name : windows) {
        ASSERT_TRUE(at96.Windows.contains(name) && at144.Windows.contains(name)) << qPrintable(name);
        const QSize a = at96.Windows[name], b = at144.Windows[name];
        EXPECT_NEAR(double(b.width()) / a.width(), 1.5, 0.05) << qPrintable(name) << " " << a.width() << " -> " << b.width();
        EXPECT_NEAR(double(b.height()) / a.height(), 1.5, 0.05) << qPrintable(name) << " " << a.height() << " -> " << b.height();
    }
    for (const char *menu : kytgallery::kProgramMenus) {
        const QString name = QLatin1String(menu);
        ASSERT_TRUE(at96.Menus.contains(name) && at144.Menus.contains(name)) << qPrintable(name);
        const QStringList a = at96.Menus[name], b = at144.Menus[name];
        EXPECT_NEAR(b[0].toDouble() / a[0].toDouble(), 1.5, 0.05) << qPrintable(name) << " " << qPrintable(a[0] + " -> " + b[0]);
        EXPECT_NEAR(b[1].toDouble() / a[1].toDouble(), 1.5, 0.05) << qPrintable(name) << " " << qPrintable(a[1] + " -> " + b[1]);
        EXPECT_EQ(a[2], QStringLiteral("fits")) << qPrintable(name);
        EXPECT_EQ(b[2], QStringLiteral("fits")) << qPrintable(name);
    }
}

#if defined(KYT_GALLERY_PATH)

// The gallery's pages of the same windows, made by the program's own code walked the same
// way, show what the program showed: pictures of the same size (within two pixels) with the
// same controls in them, at both densities.
TEST_F(DensityE2E, TheGallerysPagesOfTheProgramsWindowsShowWhatTheProgramShows)
{
    TDensityRun at96, at144;
    ASSERT_NO_FATAL_FAILURE(Run(1280, 900, QString(), QString(), PictureFolder(QStringLiteral("96")), at96));
    ASSERT_NO_FATAL_FAILURE(Run(1920, 1350, QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"),
                                PictureFolder(QStringLiteral("144")), at144));
    const QString pages = PictureFolder(QStringLiteral("gallery"));
    QProcess gallery;
    gallery.setProcessChannelMode(QProcess::MergedChannels);
    gallery.start(QStringLiteral(KYT_GALLERY_PATH),
                  {QStringLiteral("--program"), QStringLiteral("--out"), pages, QStringLiteral("--ppi"), QStringLiteral("96,144")});
    ASSERT_TRUE(gallery.waitForFinished(280000));
    ASSERT_EQ(gallery.exitCode(), 0) << gallery.readAll().toStdString();
    QStringList names;
    for (const char *n : kytgallery::kProgramWindows)
        names << QLatin1String(n);
    for (const char *n : kytgallery::kProgramMenus)
        names << QLatin1String(n);
    for (const auto &[ppi, run] : {std::pair<int, const TDensityRun *>{96, &at96}, {144, &at144}}) {
        for (const QString &name : names) {
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(name).arg(ppi).toStdString());
            const QString base = QDir(pages).filePath(QStringLiteral("%1@%2").arg(kytgallery::ProgramPageName(name)).arg(ppi));
            QImage page;
            ASSERT_TRUE(page.load(base + QStringLiteral(".png")));
            const QStringList about = QString::fromUtf8(kyttest::ReadAll(base + QStringLiteral(".txt"))).split(QLatin1Char('\n'));
            ASSERT_GE(about.size(), 2);
            const bool menu = run->Menus.contains(name);
            const QSize shown = menu ? QSize(run->Menus[name][0].toInt(), run->Menus[name][1].toInt()) : run->Windows.value(name);
            ASSERT_TRUE(shown.isValid()) << "the program did not show it";
            EXPECT_NEAR(page.width(), shown.width(), 2);
            EXPECT_NEAR(page.height(), shown.height(), 2);
            // The program's picture of it is as large too.
            QImage screen;
            if (screen.load(QDir(run->Pictures).filePath(name + QStringLiteral(".png")))) {
                EXPECT_EQ(screen.size(), shown);
            }
            EXPECT_EQ(about[1].section(QLatin1Char(' '), 1), run->Controls.value(name));
        }
    }
}

#endif

TEST_F(DensityE2E, At144OnASmallScreenTheMainMenuFitsAndScrollsToItsLastRows)
{
    TDensityRun run;
    ASSERT_NO_FATAL_FAILURE(Run(1280, 900, QStringLiteral("QT_FONT_DPI"), QStringLiteral("144"), PictureFolder(QStringLiteral("144-small")), run));
    EXPECT_EQ(run.Screen, QSize(1280, 900));
    for (const QString &name : {QStringLiteral("main menu"), QStringLiteral("contacts window menu")}) {
        ASSERT_TRUE(run.Menus.contains(name)) << qPrintable(name);
        EXPECT_EQ(run.Menus[name][2], QStringLiteral("fits")) << qPrintable(name);
        EXPECT_EQ(run.Menus[name][3], QStringLiteral("scrolls")) << qPrintable(name);
        EXPECT_EQ(run.Menus[name][1].toInt(), 900) << qPrintable(name);
    }
    // Settings and About lie below the screen's bottom in the menu: the pointer on the arrow
    // strip brought them up, and they opened.
    EXPECT_TRUE(run.Output.contains(QStringLiteral("scrolled to MAIN_MENU_TRAY_miDarvoAbout"))) << qPrintable(run.Output.right(3000));
    EXPECT_TRUE(run.Windows.contains(QStringLiteral("About")));
    EXPECT_TRUE(run.Output.contains(QStringLiteral("walked")));
    // Every window it opened lies inside the screen's available area, the wide ones too.
    for (const QString &name : {QStringLiteral("catalogue window"), QStringLiteral("task list")})
        EXPECT_TRUE(run.Places.contains(name)) << qPrintable(name);
    for (auto it = run.Places.cbegin(); it != run.Places.cend(); ++it)
        EXPECT_EQ(it.value(), QStringLiteral("fits")) << qPrintable(it.key()) << " " << run.Windows.value(it.key()).width()
                                                      << "x" << run.Windows.value(it.key()).height();
}
