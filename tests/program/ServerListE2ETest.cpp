// The server list option against the running program: signed in as 1001 to one test server,
// the user adds a second server's port in the server dialog by typing, unchecks the first,
// applies, and the main form's server reload (what the settings window runs after a change
// of servers) takes the session to the second server.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Tree/VirtualTrees.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/RegContainer.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/FormKYTParams.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/OptionContainer.h"
#include "ZUD/Shell/ServersOptions.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WinControl.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include "TestServer.h"
#include "tools/testproxy/TestProxy.h"
#include "tests/program/ProgramServerData.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs the real program against test servers and checks that changed settings move a live session,
// either to another server or through a SOCKS4 proxy. The tests start their servers over a
// temporary data folder, point the program at it with -DBPATH and save an account with a stored
// key, so that signing in needs no typing. The helpers send Qt key and mouse events to the widgets
// behind the controls, and success is judged from the server's session list as well as the
// client's own state. The program lives in an inner scope, so it is gone before the servers stop.
void TypeIntoServerEdit(TWinControl *aEdit, const QString &aText)
{
    for (QChar ch : aText) {
        QTest::sendKeyEvent(QTest::Press, aEdit->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, aEdit->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

void ClickServerButton(TWinControl *aControl, QPoint aAt = QPoint(5, 5))
{
    // The point is in the control's own coordinates. The default (5, 5) falls just inside the top
    // left corner, which does for buttons and check boxes; for the list and the tree the callers
    // work out a point.
    QTest::mouseClick(aControl->Widget(), Qt::LeftButton, Qt::NoModifier, aAt);
}

// The add button's dialog, answered by typing: the address of this machine and aPort.
void AddServerThroughTheDialog(TWinControl *aAdd, quint16 aPort)
{
    // The answer is registered before the click that opens the dialog, because a modal dialog
    // holds up the clicking call until it closes. A failed ASSERT in here leaves just this lambda,
    // so the callers check the list's item count afterwards.
    kyttest::WhenModal([aPort](QWidget *aWidget) {
        auto *dialog = dynamic_cast<TFormAddServer *>(FindControlOfWidget(aWidget));
        ASSERT_NE(dialog, nullptr);
        TypeIntoServerEdit(dialog->EditAdress, QStringLiteral("127.0.0.1"));
        // The Backspace comes before the digits so that a character already standing in the port
        // edit is not joined to the typed number.
        QTest::sendKeyEvent(QTest::Click, dialog->EditPort->Widget(), Qt::Key_Backspace, QStringLiteral("\b"), Qt::NoModifier);
        TypeIntoServerEdit(dialog->EditPort, QString::number(aPort));
        ClickServerButton(dialog->BApply);
    });
    ClickServerButton(aAdd);
}

// Works on a bare form with a list and an add button in place of the settings window, so the two
// steps behind its "ОК", storing the options and reloading the servers, are called here one after
// the other.
TEST(ServerListE2E, ASecondServerAddedInTheDialogTakesTheSessionOver)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.path() + QLatin1Char('/');
    kyttest::TKytTestServer first;
    kyttest::TKytTestServer second;
    // Both calls work on the same folder and the later one decides which server it lists. Swapped,
    // the program would sign in to the second server and the first wait below would run out.
    ASSERT_TRUE(programtest::StartServerForData(second, data, {1001u}));
    ASSERT_TRUE(programtest::StartServerForData(first, data, {1001u})); // the data folder lists this one
    // Set before the program object is made, so that it starts on the temporary folder. The
    // setting outlives the program, hence the reset to an empty list at the end.
    SetCommandLineParams({QStringLiteral("-DBPATH=") + data});
    {
        auto program = std::make_unique<TKYTApplication>();
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, data + QStringLiteral("kyt-center.ini"));
        TKYTForm *main = program->CreateMainForm();
        ASSERT_NE(main, nullptr);
        ShowLoginOrAutoLogin(main->Registration());
        // Both ends are asked: the client must think itself online and the server must hold a
        // session for 1001. The limit is 30000 ms.
        ASSERT_TRUE(kyttest::WaitUntil([&] { return IsOnline() && !first.SessionsOf(1001, true).empty(); }, 30000));

        // The servers page: the list and its buttons over the program-wide settings file.
        TForm page;
        auto *list = new TServerListView();
        list->SetParent(&page);
        list->SetBounds(0, 0, 300, 120);
        auto *add = new TWTButton();
        add->SetParent(&page);
        add->SetBounds(0, 130, 80, 25);
        // Declared after the page, so it is destroyed first, while the list and the button it was
        // given still exist.
        TOptionContainer options(main->CurrentINIPath());
        new TServersOptions(&options, add, nullptr, nullptr, list, QStringLiteral("KYT_Servers"));
        options.LoadAllFromIni();
        ASSERT_EQ(list->Items().size(), 1u);
        EXPECT_EQ(list->Items()[0].SubItem, QString::number(first.Port()));

        AddServerThroughTheDialog(add, second.Port());
        ASSERT_EQ(list->Items().size(), 2u);
        // The check box's rectangle is in the list's coordinates, and two pixels in from its
        // corner is inside the box. Unchecking the first server is what forces a move; with both
        // checked the session could rightly stay where it is.
        const TRect box = list->CheckRect(0);
        ClickServerButton(list, QPoint(box.Left + 2, box.Top + 2));
        ASSERT_FALSE(list->Items()[0].Checked);

        QString error;
        // Storing comes before the reload: the reload is handed no list, so the new servers have
        // to be in the settings file by then.
        ASSERT_TRUE(options.ApplyAllStoreToIni(error)) << error.toStdString();
        main->RELOAD_KYT_SERVERS();
        // Being online proves nothing by itself here, as the old session may still be up; the
        // session on the second server is the real sign of the move.
        EXPECT_TRUE(kyttest::WaitUntil([&] { return IsOnline() && !second.SessionsOf(1001, true).empty(); }, 30000));
        // Waited for separately, since the first server may notice the end of its session later
        // than the second sees the new one.
        EXPECT_TRUE(kyttest::WaitUntil([&] { return first.SessionsOf(1001, true).empty(); }, 30000));
    }
    SetCommandLineParams(QStringList());
    first.Stop();
    second.Stop();
}

TMenuItem *FindParamsMenuItem(TMenuItem *aItems, const QString &aName)
{
    // Depth first: an item is compared before its submenu is searched, and the first match wins.
    // The match is on Name, not on the visible caption, and the item passed in is not compared
    // itself. An item without children ends the recursion with null.
    for (Integer i = 0; i < aItems->Count(); ++i) {
        TMenuItem *item = aItems->Items(i);
        if (item->Name == aName)
            return item;
        if (TMenuItem *inner = FindParamsMenuItem(item, aName))
            return inner;
    }
    return nullptr;
}

// The whole road through the settings window: the contacts window's menu opens it, the
// servers page takes a second server and unchecks the first, and "ОК" writes the list and
// reloads the session's servers, which takes it to the second server.
TEST(ServerListE2E, TheSettingsWindowFromTheContactsMenuMovesTheSessionToANewServer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.path() + QLatin1Char('/');
    kyttest::TKytTestServer first;
    kyttest::TKytTestServer second;
    ASSERT_TRUE(programtest::StartServerForData(second, data, {1001u}));
    ASSERT_TRUE(programtest::StartServerForData(first, data, {1001u}));
    SetCommandLineParams({QStringLiteral("-DBPATH=") + data});
    {
        auto program = std::make_unique<TKYTApplication>();
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, data + QStringLiteral("kyt-center.ini"));
        TKYTForm *main = program->CreateMainForm();
        ASSERT_NE(main, nullptr);
        ShowLoginOrAutoLogin(main->Registration());
        ASSERT_TRUE(kyttest::WaitUntil([&] { return IsOnline() && !first.SessionsOf(1001, true).empty(); }, 30000));
        auto *contacts = dynamic_cast<TFormContact *>(program->Links().FormContactForm());
        ASSERT_NE(contacts, nullptr);

        TExPopupMenu *menu = contacts->PopupMenuDarvo;
        menu->PopupComponent = nullptr;
        // The menu is really popped up before the lookup, so whatever it prepares on opening is
        // done. It is closed again before the item is clicked, and the item found stays in use
        // after that.
        menu->Popup(100, 100);
        TMenuItem *item = FindParamsMenuItem(menu->Items(), QStringLiteral("miDarvoProgramParams"));
        menu->CloseMenu();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Caption(), QStringLiteral("Настройки программы"));
        item->Click();
        TFormKYTParams *form = FindParamsForm();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return form->Visible(); }));
        // A real user: his own pages are there, the contacts page first asked for.
        EXPECT_EQ(form->PageCaptions().size(), 9);
        EXPECT_EQ(form->CurrentPageCaption(), QStringLiteral("Контакты"));

        const TRect node = form->PageNodeRect(QStringLiteral("Серверы"));
        // Thirty pixels to the right of the node's left edge and halfway down its row: a row from
        // 40 to 60 is clicked at 50. The caption check that follows shows whether the click hit
        // the page.
        ClickServerButton(form->Tree(), QPoint(node.Left + 30, (node.Top + node.Bottom) / 2));
        ASSERT_EQ(form->CurrentPageCaption(), QStringLiteral("Серверы"));
        auto *automatic = dynamic_cast<TCheckBox *>(form->ControlOf(QStringLiteral("AutoSetKytServers")));
        ASSERT_NE(automatic, nullptr);
        // A click toggles the box, so it is clicked just when it is checked. The server group must
        // be showing afterwards for the clicks on its list to mean something.
        if (automatic->Checked())
            ClickServerButton(automatic);
        ASSERT_TRUE(form->ServerGroup()->Visible());
        TServerListView *list = form->ServerList();
        ASSERT_EQ(list->Items().size(), 1u);
        EXPECT_EQ(list->Items()[0].SubItem, QString::number(first.Port()));

        AddServerThroughTheDialog(form->ServerAdd(), second.Port());
        ASSERT_EQ(list->Items().size(), 2u);
        const TRect box = list->CheckRect(0);
        ClickServerButton(list, QPoint(box.Left + 2, box.Top + 2));
        ASSERT_FALSE(list->Items()[0].Checked);
        EXPECT_TRUE(form->BtnApply()->Enabled());

        ClickServerButton(form->BtnOK());
        // Once the window is gone, form, list and the other controls taken from it must not be
        // touched; what follows asks the servers alone.
        EXPECT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));
        EXPECT_TRUE(kyttest::WaitUntil([&] { return IsOnline() && !second.SessionsOf(1001, true).empty(); }, 30000));
        EXPECT_TRUE(kyttest::WaitUntil([&] { return first.SessionsOf(1001, true).empty(); }, 30000));
    }
    SetCommandLineParams(QStringList());
    first.Stop();
    second.Stop();
}

// The proxy page set to a SOCKS4 test proxy and applied: the session reconnects through it.
TEST(ServerListE2E, TheProxyPageAppliedTakesTheSessionThroughTheProxy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.path() + QLatin1Char('/');
    kyttest::TKytTestServer server;
    ASSERT_TRUE(programtest::StartServerForData(server, data, {1001u}));
    TTestProxyOptions options;
    options.Kind = TTestProxyKind::Socks4;
    TTestProxy proxy(options);
    // Started before the program, and its port is read further down to be typed into the page.
    proxy.Start();
    SetCommandLineParams({QStringLiteral("-DBPATH=") + data});
    {
        auto program = std::make_unique<TKYTApplication>();
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, data + QStringLiteral("kyt-center.ini"));
        TKYTForm *main = program->CreateMainForm();
        ASSERT_NE(main, nullptr);
        ShowLoginOrAutoLogin(main->Registration());
        ASSERT_TRUE(kyttest::WaitUntil([&] { return IsOnline() && !server.SessionsOf(1001, true).empty(); }, 30000));
        // The baseline: the first session went straight to the server, so a tunnel counted later
        // comes from the applied settings.
        EXPECT_EQ(proxy.TunnelCount(), 0);
        auto *contacts = dynamic_cast<TFormContact *>(program->Links().FormContactForm());
        ASSERT_NE(contacts, nullptr);

        TExPopupMenu *menu = contacts->PopupMenuDarvo;
        menu->PopupComponent = nullptr;
        menu->Popup(100, 100);
        TMenuItem *item = FindParamsMenuItem(menu->Items(), QStringLiteral("miDarvoProgramParams"));
        menu->CloseMenu();
        ASSERT_NE(item, nullptr);
        item->Click();
        TFormKYTParams *form = FindParamsForm();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return form->Visible(); }));
        const TRect node = form->PageNodeRect(QStringLiteral("Прокси"));
        ClickServerButton(form->Tree(), QPoint(node.Left + 30, (node.Top + node.Bottom) / 2));
        ASSERT_EQ(form->CurrentPageCaption(), QStringLiteral("Прокси"));
        auto *useProxy = dynamic_cast<TWinControl *>(form->ControlOf(QStringLiteral("ConnectingUseProxy")));
        ASSERT_NE(useProxy, nullptr);
        ClickServerButton(useProxy);
        auto *address = dynamic_cast<TWinControl *>(form->ControlOf(QStringLiteral("ProxyAdres")));
        auto *port = dynamic_cast<TWinControl *>(form->ControlOf(QStringLiteral("ProxyPort")));
        ASSERT_NE(address, nullptr);
        ASSERT_NE(port, nullptr);
        // The port edit has to be enabled by the click on the proxy switch before typing into it
        // can work.
        ASSERT_TRUE(port->Enabled());
        ClickServerButton(address);
        TypeIntoServerEdit(address, QStringLiteral("127.0.0.1"));
        ClickServerButton(port);
        TypeIntoServerEdit(port, QString::number(proxy.Port()));
        ClickServerButton(form->BtnOK());
        EXPECT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));
        // The tunnel count is checked apart from the session, because the old direct session could
        // satisfy the online check below without the proxy being used.
        EXPECT_TRUE(kyttest::WaitUntil([&] { return proxy.TunnelCount() > 0; }, 30000));
        EXPECT_TRUE(kyttest::WaitUntil([&] { return IsOnline() && !server.SessionsOf(1001, true).empty(); }, 30000));
    }
    SetCommandLineParams(QStringList());
    proxy.Stop();
    server.Stop();
}

} // namespace
