// Every window a user opens, reached from the windows the program shows at start in their
// usual look, by clicks and keys only: the program signed in as 1001 runs in a child process
// of this test on an X server of the test's own (Xvfb), and walks from the main window's menu,
// its keys and the contacts window's tree to the notepad, the note search, the phone, the
// catalogue window, the black list, the settings, About, the task list, the shared files and
// the history window. Its log holds no error line for the start, the walk and the quit.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/Tree/ExVSTree.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/ui/ShellUtils.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/CatalogViews/FormCatalogue.h"
#include "ZUD/CatalogWindows/FormHistory.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/DarvoMenus.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/Marks/Data/FileSysInfo.h"
#include "ZUD/Marks/FormNotepad.h"
#include "ZUD/Marks/FormSearchNotes.h"
#include "ZUD/Marks/PublicFiles.h"
#include "ZUD/Shell/FormAbout.h"
#include "ZUD/Shell/ContactTree.h"
#include "ZUD/Shell/FormBlackList.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/FormKYTParams.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/Tasks/FormTasks.h"
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "ZUD/Telephony/FormKYTSIPPhone.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "tools/gallery/ProgramWalk.h"
#include "platform/ui/Screen.h"
#include "tests/program/ClientProcess.h"
#include "tests/support/ChildMode.h"
#include "tests/program/ProgramServerData.h"
#include "tests/support/TestUtil.h"
#include "tests/support/XvfbDisplay.h"

#include "TestCatalogStore.h"
#include "TestServer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

template <class T> T *ShownForm()
{
    for (TCustomForm *f : Screen().Forms())
        if (auto *form = dynamic_cast<T *>(f); form && form->Visible())
            return form;
    return nullptr;
}

template <class T> void CloseShown()
{
    if (T *form = ShownForm<T>())
        form->Close();
}

void ClickIn(QWindow *aWindow, const TRect &aRect, Qt::MouseButton aButton = Qt::LeftButton)
{
    QTest::mouseClick(aWindow, aButton, {}, QPoint((aRect.Left + aRect.Right) / 2, (aRect.Top + aRect.Bottom) / 2));
}

bool MenuOpen(TPopupMenu *aMenu)
{
    return kyttest::WaitUntil([aMenu] { return aMenu->Tracking() && aMenu->Window() && aMenu->Window()->IsOpen(); });
}

// The named row of the open menu (or of its open submenu) clicked.
bool ChooseRow(TPopupMenu *aMenu, TPopupMenuWindow *aWindow, const QString &aName)
{
    const QString failed = kytgallery::WalkClickMenuRow(aMenu, aWindow, aName);
    if (failed.isEmpty())
        return true;
    std::printf("%s\n", qPrintable(failed));
    aMenu->CloseMenu();
    return false;
}

TDarvoMainStatePanel *MainPanel()
{
    TFormDarvoMain *main = DarvoMainForm();
    auto *state = main && main->DarvoNavi() ? dynamic_cast<TDarvoMainState *>(main->DarvoNavi()->DarvoMainStateView()) : nullptr;
    return state ? state->Panel() : nullptr;
}

// The main window's menu dropped by its button, then the row of that name.
bool FromMainMenu(const QString &aName)
{
    TDarvoMainStatePanel *panel = MainPanel();
    TPopupMenu *menu = DarvoManager() ? DarvoManager()->MainMenu() : nullptr;
    if (!panel || !menu)
        return false;
    const TRect button = panel->MainMenuButtonRect();
    QTest::mouseClick(panel->Widget(), Qt::LeftButton, {}, QPoint((button.Left + button.Right) / 2, (button.Top + button.Bottom) / 2));
    return MenuOpen(menu) && ChooseRow(menu, menu->Window(), aName) && kyttest::WaitUntil([menu] { return !menu->Tracking(); });
}

void ActivateMain()
{
    TFormDarvoMain *main = DarvoMainForm();
    main->Show();
    main->Widget()->activateWindow();
    kyttest::WaitUntil([main] { return Screen().ActiveForm() == main; }, 5000);
}

// The lines of the log that tell of a fault.
QStringList ErrorLines(const QString &aLog)
{
    QStringList errors;
    for (const QString &line : aLog.split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("SystemError")) || line.contains(QLatin1String("xception")) ||
            line.contains(QLatin1String("not part of this build")) || line.contains(QLatin1String("would play")))
            errors << line.trimmed();
    return errors;
}

int WalkTheWindows(TKYTApplication &aProgram, const QString &aBound)
{
    int failed = 0;
    const auto done = [&failed](const char *aWhat, bool aOk) {
        std::printf("%s %s\n", aOk ? "opened" : "NOT opened", aWhat);
        std::fflush(stdout);
        failed += aOk ? 0 : 1;
    };
    TFormDarvoMain *main = DarvoMainForm();
    if (!kyttest::WaitUntil([&] { return main = DarvoMainForm(), main && main->Visible() && MainPanel(); }, 30000))
        return 12;
    ActivateMain();

    // Notes: the main menu's "Заметки", then the notepad's "Поиск".
    done("notepad", FromMainMenu(QStringLiteral("MAIN_MENU_TRAY_miDarvoMyNotepad")) &&
                             kyttest::WaitUntil([] { return ShownForm<TFormNotepad>() != nullptr; }));
    TWTSpeedButton *search = ShownForm<TFormNotepad>() ? ShownForm<TFormNotepad>()->SearchButton() : nullptr;
    if (!search)
        return 19;
    // A speed button is drawn by its parent: the click lands there.
    QTest::mouseClick(search->Parent()->Widget(), Qt::LeftButton, {},
                      QPoint(search->Left() + search->Width() / 2, search->Top() + search->Height() / 2));
    done("note search", kyttest::WaitUntil([] { return ShownForm<TFormSearchNotes>() != nullptr; }));
    CloseShown<TFormSearchNotes>();
    CloseShown<TFormNotepad>();

    // The phone, once the organisation's settings allow it: F12 in the main window.
    if (!kyttest::WaitUntil([] { return SipPhoneCtrl() && SipPhoneCtrl()->AllowedPhone(); }, 30000))
        return 18;
    ActivateMain();
    QTest::keyClick(main->Widget()->windowHandle(), Qt::Key_F12);
    done("phone window", kyttest::WaitUntil([] { return ShownForm<TFormKYTSIPPhone>() != nullptr; }));
    CloseShown<TFormKYTSIPPhone>();

    // The catalogue window: Ctrl+F1 on the main window's start page, clicked first: the key
    // goes to the control that has the focus, as the keyboard sends it.
    ActivateMain();
    TDarvoSubState *sub = main->DarvoNavi() ? main->DarvoNavi()->DarvoSubStateView() : nullptr;
    TWinControl *start = sub ? sub->CreatedView(bsskNone) : nullptr;
    if (!start || !start->Visible())
        return 20;
    QTest::mouseClick(start->Widget(), Qt::LeftButton, {}, QPoint(start->Width() / 2, start->Height() - 10));
    if (QWidget *focused = QApplication::focusWidget())
        QTest::keyClick(focused, Qt::Key_F1, Qt::ControlModifier);
    done("catalogue window", kyttest::WaitUntil([] { return ShownForm<TFormCatalogue>() != nullptr; }));
    CloseShown<TFormCatalogue>();

    // The history window: Shift+F4 on a person clicked in the contacts tree.
    auto *contacts = dynamic_cast<TFormContact *>(aProgram.Links().FormContactForm());
    TContactList *list = aProgram.Links().ContactList();
    if (!contacts || !list)
        return 13;
    // 1002 among the contacts, in a group of his own.
    list->SetShowGroups(true);
    if (TKYTForm *form = KYTForm())
        form->CatalogClient()->EnsureElementByIDAndCatID(1002, 2);
    TBaseUser *peer = list->GetUserByID(1002);
    if (!peer)
        peer = list->AddUser(1002, QString(), list->AddGroup(QStringLiteral("Коллеги"), 0), QString());
    if (!peer)
        return 13;
    contacts->GoOnTop();
    TExVSTree *tree = contacts->Tree();
    TRect row;
    if (!kyttest::WaitUntil([&] {
            tree->FullExpand();
            for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
                if (contacts->View()->GetNodeObject(n) == peer) {
                    tree->ScrollIntoView(n, false);
                    row = tree->GetDisplayRect(n, -1, false);
                    return contacts->Widget()->windowHandle() && contacts->Widget()->windowHandle()->isExposed();
                }
            return false;
        }, 30000)) {
        std::printf("no row of 1002 in the contacts tree; window shown %d\n", int(contacts->Visible()));
        return 14;
    }
    const QPoint atPeer(row.Left + 40, (row.Top + row.Bottom) / 2);
    QTest::mouseClick(tree->Widget(), Qt::LeftButton, {}, atPeer);
    QTest::keyClick(contacts->Widget()->windowHandle(), Qt::Key_F4, Qt::ShiftModifier);
    done("history window", kyttest::WaitUntil([] { return ShownForm<TFormHistory>() != nullptr; }));
    CloseShown<TFormHistory>();

    // The black list: "Действия > Добавить в черный список" on the person, then the main
    // menu's "Черный список".
    TPopupMenu *contactMenu = DarvoManager()->ContactListPopup();
    contacts->GoOnTop();
    QTest::mouseClick(tree->Widget(), Qt::LeftButton, {}, atPeer);
    QTest::mouseClick(tree->Widget(), Qt::RightButton, {}, atPeer);
    if (!MenuOpen(contactMenu) || !ChooseRow(contactMenu, contactMenu->Window(), QStringLiteral("miUserActions")))
        return 15;
    TPopupMenuWindow *actions = nullptr;
    if (!kyttest::WaitUntil([&] { return (actions = contactMenu->Window()->SubMenuWindow()) && actions->IsOpen(); }))
        return 16;
    if (!ChooseRow(contactMenu, actions, QStringLiteral("miAddUserToBlackList")) ||
        !kyttest::WaitUntil([] { return IsUserInBlackList(1002); }, 30000))
        return 17;
    ActivateMain();
    done("black list", FromMainMenu(QStringLiteral("MAIN_MENU_TRAY_miDarvoShowBlackList")) &&
                                kyttest::WaitUntil([] { return ShownForm<TBlackListForm>() != nullptr; }));
    CloseShown<TBlackListForm>();

    // The settings, About and the task list from the main menu.
    ActivateMain();
    done("settings", FromMainMenu(QStringLiteral("MAIN_MENU_OPEN_SETTINGS")) &&
                              kyttest::WaitUntil([] { return ShownForm<TFormKYTParams>() != nullptr; }));
    CloseShown<TFormKYTParams>();
    ActivateMain();
    done("About", FromMainMenu(QStringLiteral("MAIN_MENU_TRAY_miDarvoAbout")) &&
                           kyttest::WaitUntil([] { return ShownForm<TFormAbout>() != nullptr; }));
    CloseShown<TFormAbout>();
    ActivateMain();
    done("task list", FromMainMenu(QStringLiteral("MAIN_MENU_TRAY_miDarvoOpenTasks")) &&
                               kyttest::WaitUntil([] { return ShownForm<TFormTasks>() != nullptr; }));
    CloseShown<TFormTasks>();

    // The shared files: the main menu's "Мои файлы" shows the user's folder in the desktop's
    // file manager, here the opener's stand-in.
    QStringList opened;
    SetShellOpener([&opened](const QUrl &aUrl) {
        opened << aUrl.toLocalFile();
        return true;
    });
    ActivateMain();
    const bool files = kyttest::WaitUntil([] { return GetPublicFilesAllowed() && FileSysInfo()->LocalBindPath() != QString(); }, 30000) &&
                       FromMainMenu(QStringLiteral("MAIN_MENU_TRAY_miDarvoOpenMyPublicFolder")) &&
                       kyttest::WaitUntil([&] { return !opened.isEmpty(); });
    SetShellOpener(nullptr);
    done("shared files", files && opened.front().startsWith(QDir(aBound).canonicalPath()));

    return 0;
}

} // namespace

// The program's side, on the display the test gives it.
KYT_TEST_CHILD_MODE(program_window_walk)
{
    const QString data = qEnvironmentVariable("KYT_WALK_DATA");
    const QString bound = qEnvironmentVariable("KYT_WALK_BOUND");
    SetCommandLineParams({QStringLiteral("-DBPATH=") + data});
    int code = 0;
    {
        auto program = std::make_unique<TKYTApplication>();
        TKYTForm *form = program->CreateMainForm();
        if (!form)
            return 10;
        ShowLoginOrAutoLogin(form->Registration());
        if (!kyttest::WaitUntil([] { return GetIsClientOnline() && TADOSimpleBridge::GetIsOpened(GetHistoryDBBridge()); }, 60000))
            return 11;
        // The user's shared folder is bound to a folder here, as the settings window writes it.
        TIniFileEx *ini = AcquireIniFileEx();
        ini->WriteBool(QStringLiteral("Options"), QStringLiteral("chPubFilesLocalBindPath"), true);
        ini->WriteString(QStringLiteral("Options"), QStringLiteral("ePubFilesLocalBindPath"), bound);
        ReleaseIniFileEx();
        SendKYTMessage(RM_LOAD_SETTINGS, 1, 0);
        code = WalkTheWindows(*program, bound);
        if (code == 0) {
            std::printf("walked\n");
            std::fflush(stdout);
        }
        // The program ends here, as at a quit: its windows close and it signs off.
    }
    SetCommandLineParams(QStringList());
    return code;
}

TEST(WindowWalkE2E, EveryWindowOpensByClicksAndKeysFromTheStartWindowsAndTheLogHasNoError)
{
    QTemporaryDir dir, bound;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(bound.isValid());
    const QString data = dir.path() + QLatin1Char('/');
    kyttest::TKytTestServer server;
    ASSERT_TRUE(programtest::ServeTwoMembersSignedInAs1001(server, data));
    // The organisation with its phone and its shared folders.
    kyttest::AddDemoCatalog(server);
    ASSERT_TRUE(programtest::AllowPhoneInCatalog(server));
    ASSERT_TRUE(kyttest::SetPublicFolderSettings(server, QStringLiteral("\\\\demo-files\\public\\"), QStringLiteral("\\\\demo-files\\public"),
                                                 QStringLiteral("https://files.demo.local/public/")));
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb is part of the project's packages";
    kyttest::TXvfbDisplay display;
    ASSERT_TRUE(display.Start(xvfb));

    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KYT_TEST_CHILD"), QStringLiteral("program_window_walk"));
    env.insert(QStringLiteral("KYT_WALK_DATA"), data);
    env.insert(QStringLiteral("KYT_WALK_BOUND"), bound.path());
    env.insert(QStringLiteral("DISPLAY"), display.Name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(client.waitForStarted(10000));
    QByteArray output;
    const bool ended = kyttest::WaitForEnd(client, 240000, output);
    const QString out = QString::fromLocal8Bit(output);
    ASSERT_TRUE(ended) << qPrintable(out.right(4000));
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit) << qPrintable(out.right(4000));
    EXPECT_EQ(client.exitCode(), 0) << qPrintable(out.right(6000));
    for (const char *window : {"notepad", "note search", "phone window", "catalogue window", "history window", "black list",
                               "settings", "About", "task list", "shared files"})
        EXPECT_TRUE(out.startsWith(QStringLiteral("opened ") + QLatin1String(window) + QLatin1Char('\n')) ||
                    out.contains(QStringLiteral("\nopened ") + QLatin1String(window) + QLatin1Char('\n')))
            << window;
    EXPECT_TRUE(out.contains(QStringLiteral("walked")));
    const QString log = kyttest::ReadUtf16(QDir(data).filePath(QStringLiteral("KYT-Center.log")));
    const QStringList errors = ErrorLines(log);
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join(QLatin1Char('\n')));
    if (client.exitCode() != 0)
        std::printf("%s\n", qPrintable(log.right(6000)));
}
