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
#include "program/ProgramLinks.h"

#include "SDK/Tree/ExVSTree.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/CatalogViews/FormCatalogue.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/DarvoMenus.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/FormDarvoTabs.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/DesktopControl.h"
#include "ZUD/Marks/FormNewMyNote.h"
#include "ZUD/Marks/FormNotepad.h"
#include "ZUD/Shell/ContactTree.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/Data/ShellLinks.h"
#include "ZUD/Shell/FormAbout.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/FormKYTParams.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/Tasks/FormTaskTyping.h"
#include "ZUD/Tasks/FormTasks.h"
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "ZUD/Telephony/FormKYTSIPPhone.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/SDKServices.h"
#include "SDK/AppPaths.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "platform/ui/Screen.h"
#include "tests/support/ChildMode.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"
#include "tests/support/XvfbDisplay.h"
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
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// ---------------------------------------------------------------- the program's side

template <class T> T *DensityShownForm()
{
    for (TCustomForm *f : Screen().Forms())
        if (auto *form = dynamic_cast<T *>(f); form && form->Visible())
            return form;
    return nullptr;
}

void DensitySay(const QString &aLine)
{
    std::printf("%s\n", qPrintable(aLine));
    std::fflush(stdout);
}

// A top-level widget's place in the screen's own pixels.
QRect DevicePixelRect(QWidget *aWidget)
{
    const qreal ratio = aWidget->windowHandle() ? aWidget->windowHandle()->devicePixelRatio() : 1;
    const QRect r = aWidget->geometry();
    return QRect(qRound(r.x() * ratio), qRound(r.y() * ratio), qRound(r.width() * ratio), qRound(r.height() * ratio));
}

// The screen's pixels of a window, as the X server holds them, into the test's folder.
void KeepPicture(QWidget *aWidget, const QString &aName)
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

// "window NAME W H" in the screen's pixels, what the window shows, and its picture.
bool ReportWindow(const QString &aName, TWinControl *aForm)
{
    if (!aForm || !aForm->Widget())
        return false;
    QWidget *w = aForm->Widget();
    QTest::qWait(200);
    const QRect r = DevicePixelRect(w);
    DensitySay(QStringLiteral("window %1|%2|%3").arg(aName).arg(r.width()).arg(r.height()));
    DensitySay(QStringLiteral("controls %1|%2").arg(aName, kytgallery::ShownControlsLine(aForm)));
    KeepPicture(w, aName);
    return true;
}

// "menu NAME W H fits|cut" for the open menu's window against its screen.
bool ReportMenu(const QString &aName, TPopupMenu *aMenu)
{
    TPopupMenuWindow *w = aMenu ? aMenu->Window() : nullptr;
    if (!w || !w->IsOpen())
        return false;
    QWidget *widget = w->Widget();
    QTest::qWait(200);
    const QRect r = DevicePixelRect(widget);
    const qreal ratio = widget->windowHandle()->devicePixelRatio();
    const QRect screen = widget->screen()->geometry();
    const QRect device(qRound(screen.x() * ratio), qRound(screen.y() * ratio), qRound(screen.width() * ratio),
                       qRound(screen.height() * ratio));
    DensitySay(QStringLiteral("menu %1|%2|%3|%4|%5").arg(aName).arg(r.width()).arg(r.height())
                   .arg(device.contains(r) ? QStringLiteral("fits") : QStringLiteral("cut"))
                   .arg(w->UpScrollerRect().IsEmpty() ? QStringLiteral("whole") : QStringLiteral("scrolls")));
    KeepPicture(widget, aName);
    return true;
}

bool MenuOpen(TPopupMenu *aMenu)
{
    return kyttest::WaitUntil([aMenu] { return aMenu->Tracking() && aMenu->Window() && aMenu->Window()->IsOpen(); });
}

void ClickAt(QWidget *aWidget, const TRect &aRect)
{
    QTest::mouseClick(aWidget, Qt::LeftButton, {}, QPoint((aRect.Left + aRect.Right) / 2, (aRect.Top + aRect.Bottom) / 2));
}

// The named row of the open menu clicked; a row out of sight is brought into it first by the
// pointer resting on the arrow strip on its side, as the user scrolls a menu.
bool ChooseMenuRow(TPopupMenu *aMenu, const QString &aName)
{
    TPopupMenuWindow *w = aMenu->Window();
    const Integer row = w ? w->RowOf(FindNamedMenuItem(aMenu, aName)) : -1;
    if (row < 0) {
        DensitySay(QStringLiteral("no row %1 in the menu").arg(aName));
        aMenu->CloseMenu();
        return false;
    }
    QWindow *window = w->Widget()->windowHandle();
    const auto inSight = [&] {
        const TRect r = w->RowRect(row);
        const TRect up = w->UpScrollerRect(), down = w->DownScrollerRect();
        return r.Top >= (up.IsEmpty() ? 0 : up.Bottom) && r.Bottom <= (down.IsEmpty() ? w->Height() : down.Top);
    };
    if (!inSight()) {
        const TRect strip = w->RowRect(row).Top < 0 || w->RowRect(row).Top < w->UpScrollerRect().Bottom ? w->UpScrollerRect()
                                                                                                          : w->DownScrollerRect();
        QTest::mouseMove(window, QPoint((strip.Left + strip.Right) / 2, (strip.Top + strip.Bottom) / 2));
        if (!kyttest::WaitUntil(inSight, 10000)) {
            DensitySay(QStringLiteral("row %1 not reached").arg(aName));
            return false;
        }
        DensitySay(QStringLiteral("scrolled to %1").arg(aName));
    }
    const TRect r = w->RowRect(row);
    QTest::mouseMove(window, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    return kyttest::WaitUntil([aMenu] { return !aMenu->Tracking(); });
}

TDarvoMainStatePanel *DensityMainPanel()
{
    TFormDarvoMain *main = DarvoMainForm();
    auto *state = main && main->DarvoNavi() ? dynamic_cast<TDarvoMainState *>(main->DarvoNavi()->DarvoMainStateView()) : nullptr;
    return state ? state->Panel() : nullptr;
}

void ActivateMainWindow()
{
    TFormDarvoMain *main = DarvoMainForm();
    main->Show();
    main->Widget()->raise();
    main->Widget()->activateWindow();
    kyttest::WaitUntil([main] { return Screen().ActiveForm() == main; }, 5000);
}

// The main menu dropped by the main window's button.
bool DropMainMenu()
{
    ActivateMainWindow();
    TDarvoMainStatePanel *panel = DensityMainPanel();
    TPopupMenu *menu = DarvoManager() ? DarvoManager()->MainMenu() : nullptr;
    if (!panel || !menu)
        return false;
    ClickAt(panel->Widget(), panel->MainMenuButtonRect());
    return MenuOpen(menu);
}

bool FromMainMenu(const QString &aName)
{
    return DropMainMenu() && ChooseMenuRow(DarvoManager()->MainMenu(), aName);
}

void CloseMenuByEscape(TPopupMenu *aMenu)
{
    if (TPopupMenuWindow *w = aMenu->Window(); w && w->IsOpen())
        QTest::keyClick(w->Widget()->windowHandle(), Qt::Key_Escape);
    kyttest::WaitUntil([aMenu] { return !aMenu->Tracking(); });
}

template <class T> void CloseShownForm()
{
    if (T *form = DensityShownForm<T>())
        form->Close();
    kyttest::WaitUntil([] { return DensityShownForm<T>() == nullptr; });
}

// The person's row in the contacts window, in view.
bool PersonRow(TFormContact *aContacts, TContactList *aList, Integer aId, TRect &aRow)
{
    TContactList *list = aList;
    TBaseUser *person = list ? list->GetUserByID(aId) : nullptr;
    TExVSTree *tree = aContacts->Tree();
    return kyttest::WaitUntil([&] {
        if (!person)
            person = list ? list->GetUserByID(aId) : nullptr;
        tree->FullExpand();
        for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
            if (person && aContacts->View()->GetNodeObject(n) == person) {
                tree->ScrollIntoView(n, false);
                aRow = tree->GetDisplayRect(n, -1, false);
                return true;
            }
        return false;
    }, 30000);
}

int WalkTheMenusAndTheTaskWindows(TFormContact *aContacts)
{
    TDarvoManager *manager = DarvoManager();
    TExPopupMenu *menu = manager->MainMenu();
    // The main menu from the main window's button, then from the contacts window's.
    if (!DropMainMenu() || !ReportMenu(QStringLiteral("main menu"), menu))
        return 20;
    CloseMenuByEscape(menu);
    aContacts->GoOnTop();
    ClickAt(manager->TopLeftView()->Widget(), manager->MainMenuButton()->ItemRect(true));
    if (!MenuOpen(menu) || !ReportMenu(QStringLiteral("contacts window menu"), menu))
        return 21;
    CloseMenuByEscape(menu);

    // The task list from the main menu; the task window by a double click on its first task.
    if (!FromMainMenu(QStringLiteral("MAIN_MENU_TRAY_miDarvoOpenTasks")) ||
        !kyttest::WaitUntil([] { return DensityShownForm<TFormTasks>() != nullptr; }))
        return 22;
    TFormTasks *tasks = DensityShownForm<TFormTasks>();
    TExVSTree *list = tasks->List();
    if (!kyttest::WaitUntil([list] { return list->GetFirst() != nullptr; }, 30000))
        return 23;
    ReportWindow(QStringLiteral("task list"), tasks);
    const TRect row = list->GetDisplayRect(list->GetFirst(), -1, false);
    const QPoint at(row.Left + 60, (row.Top + row.Bottom) / 2);
    QTest::mouseClick(list->Widget(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->Widget(), Qt::LeftButton, {}, at);
    if (!kyttest::WaitUntil([] { return DensityShownForm<TFormTaskTyping>() != nullptr; }, 30000))
        return 24;
    ReportWindow(QStringLiteral("task window"), DensityShownForm<TFormTaskTyping>());
    CloseShownForm<TFormTaskTyping>();
    CloseShownForm<TFormTasks>();
    return 0;
}

int WalkTheNotes()
{
    // The notepad from the main menu; the note editor by a double click on a note of its desk.
    if (!FromMainMenu(QStringLiteral("MAIN_MENU_TRAY_miDarvoMyNotepad")) ||
        !kyttest::WaitUntil([] { return DensityShownForm<TFormNotepad>() != nullptr; }))
        return 30;
    TFormNotepad *notepad = DensityShownForm<TFormNotepad>();
    TDesktopControl *desk = notepad->DesktopControl();
    if (!desk || !kyttest::WaitUntil([desk] { return desk->ItemsCount() > 0; }, 30000))
        return 31;
    ReportWindow(QStringLiteral("notepad"), notepad);
    const TRect r = desk->NormalizeRect(desk->ItemImageRect(desk->GetItem(0)));
    const QPoint at(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
    QTest::mouseClick(desk->Widget(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(desk->Widget(), Qt::LeftButton, {}, at);
    if (!kyttest::WaitUntil([] { return DensityShownForm<TFormNewMyNote>() != nullptr; }, 30000))
        return 32;
    ReportWindow(QStringLiteral("note editor"), DensityShownForm<TFormNewMyNote>());
    CloseShownForm<TFormNewMyNote>();
    CloseShownForm<TFormNotepad>();
    return 0;
}

int WalkTheRest(TFormContact *aContacts)
{
    TContactList *people = ShellLinks().FormContactContactList();
    // Settings and About from the main menu, the phone by F12 in the main window.
    if (!FromMainMenu(QStringLiteral("MAIN_MENU_OPEN_SETTINGS")) ||
        !kyttest::WaitUntil([] { return DensityShownForm<TFormKYTParams>() != nullptr; }))
        return 40;
    ReportWindow(QStringLiteral("settings"), DensityShownForm<TFormKYTParams>());
    CloseShownForm<TFormKYTParams>();
    if (!FromMainMenu(QStringLiteral("MAIN_MENU_TRAY_miDarvoAbout")) ||
        !kyttest::WaitUntil([] { return DensityShownForm<TFormAbout>() != nullptr; }))
        return 41;
    ReportWindow(QStringLiteral("About"), DensityShownForm<TFormAbout>());
    CloseShownForm<TFormAbout>();
    if (!kyttest::WaitUntil([] { return SipPhoneCtrl() && SipPhoneCtrl()->AllowedPhone(); }, 30000))
        return 42;
    ActivateMainWindow();
    QTest::keyClick(DarvoMainForm()->Widget()->windowHandle(), Qt::Key_F12);
    if (!kyttest::WaitUntil([] { return DensityShownForm<TFormKYTSIPPhone>() != nullptr; }))
        return 43;
    ReportWindow(QStringLiteral("phone window"), DensityShownForm<TFormKYTSIPPhone>());
    CloseShownForm<TFormKYTSIPPhone>();

    // The conversation window: a double click on 1002 in the contacts window.
    aContacts->GoOnTop();
    TRect row;
    if (!PersonRow(aContacts, people, 1002, row))
        return 44;
    const QPoint at(row.Left + 60, (row.Top + row.Bottom) / 2);
    QTest::mouseClick(aContacts->Tree()->Widget(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(aContacts->Tree()->Widget(), Qt::LeftButton, {}, at);
    TFormDarvoTabs *tabs = nullptr;
    if (!kyttest::WaitUntil([&] {
            TDarvoTabsForms *forms = DarvoTabsForms();
            tabs = forms && !forms->Forms.empty() ? forms->Forms.front().get() : nullptr;
            return tabs && tabs->Visible();
        }, 30000))
        return 45;
    ReportWindow(QStringLiteral("conversation window"), tabs);
    return 0;
}

int WalkAtThisDensity(TKYTApplication &aProgram)
{
    TFormDarvoMain *main = nullptr;
    if (!kyttest::WaitUntil([&] { return main = DarvoMainForm(), main && main->Visible() && DensityMainPanel(); }, 60000))
        return 12;
    auto *contacts = dynamic_cast<TFormContact *>(aProgram.Links().FormContactForm());
    if (!contacts || !kyttest::WaitUntil([contacts] { return contacts->Visible(); }, 30000))
        return 13;
    QScreen *screen = main->Widget()->screen();
    DensitySay(QStringLiteral("screen %1|%2").arg(qRound(screen->geometry().width() * screen->devicePixelRatio()))
                   .arg(qRound(screen->geometry().height() * screen->devicePixelRatio())));
    ReportWindow(QStringLiteral("main window"), main);
    ReportWindow(QStringLiteral("contacts window"), contacts);
    for (const auto &step : {&WalkTheMenusAndTheTaskWindows, &WalkTheRest}) {
        if (const int code = step(contacts))
            return code;
    }
    return WalkTheNotes();
}

// ---------------------------------------------------------------- the test's side

struct TDensityRun
{
    QMap<QString, QSize> Windows;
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
        const bool ended = kyttest::WaitUntil(
            [&] {
                output += client.readAll();
                return client.state() == QProcess::NotRunning;
            },
            240000);
        output += client.readAll();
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
        code = WalkAtThisDensity(*program);
        if (code == 0)
            DensitySay(QStringLiteral("walked"));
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
    const QStringList windows = {QStringLiteral("main window"), QStringLiteral("contacts window"), QStringLiteral("task list"),
                                 QStringLiteral("task window"), QStringLiteral("notepad"), QStringLiteral("note editor"),
                                 QStringLiteral("settings"), QStringLiteral("About"), QStringLiteral("phone window"),
                                 QStringLiteral("conversation window")};
    for (const QString &name : windows) {
        ASSERT_TRUE(at96.Windows.contains(name) && at144.Windows.contains(name)) << qPrintable(name);
        const QSize a = at96.Windows[name], b = at144.Windows[name];
        EXPECT_NEAR(double(b.width()) / a.width(), 1.5, 0.05) << qPrintable(name) << " " << a.width() << " -> " << b.width();
        EXPECT_NEAR(double(b.height()) / a.height(), 1.5, 0.05) << qPrintable(name) << " " << a.height() << " -> " << b.height();
    }
    for (const QString &name : {QStringLiteral("main menu"), QStringLiteral("contacts window menu")}) {
        ASSERT_TRUE(at96.Menus.contains(name) && at144.Menus.contains(name)) << qPrintable(name);
        const QStringList a = at96.Menus[name], b = at144.Menus[name];
        EXPECT_NEAR(b[0].toDouble() / a[0].toDouble(), 1.5, 0.05) << qPrintable(name) << " " << qPrintable(a[0] + " -> " + b[0]);
        EXPECT_NEAR(b[1].toDouble() / a[1].toDouble(), 1.5, 0.05) << qPrintable(name) << " " << qPrintable(a[1] + " -> " + b[1]);
        EXPECT_EQ(a[2], QStringLiteral("fits")) << qPrintable(name);
        EXPECT_EQ(b[2], QStringLiteral("fits")) << qPrintable(name);
    }
}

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
}
