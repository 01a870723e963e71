// The contacts window in the running program, signed in as 1001 to the test server with
// kyt-cli as the peer 1002: the window stands at the right edge of the work area with the
// user's own name; a message from 1002 makes his row blink and a double click on it opens
// his conversation; a later start with "-CONTACTS" brings the hidden window up, and the
// messages other programs send the window take effect.
#include "program/KYTApplication.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "ZUD/Messages/Data/UnreadMsgsIndicator.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ControlColors.h"
#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Tree/ExVSTree.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/RegContainer.h"
#include "SDK/KYTHandler.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/IdleWatcher.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/MainWindows/FormDarvoTabs.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "SDK/Tree/TreeUtils.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Shell/FormSetStyleForGroup.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/KYTManager.h"
#include "SDK/Controls/WTBalloonHint.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/IniFileEx.h"
#include "TCPClient/UnitOnlineObj.h"
#include "platform/ui/PopupMenuWindow.h"
#include "ZUD/Messages/Data/DraftController.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/UIServices/DarvoMsgTabs.h"
#include "ZUD/Shell/ContactTree.h"
#include "ZUD/Shell/Data/InstanceHandOff.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/Data/ShellLinks.h"
#include "ZUD/Shell/FindContacts.h"
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "TestCatalogStore.h"
#include "ZUD/Shell/FormAbout.h"
#include "SDK/Controls/DDEdit.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/Informers.h"
#include "ZUD/Shell/WTrayIcon.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/Messages.h"
#include "SDK/Controls/WTButton.h"
#include <QPointer>
#include "tests/support/TestUtil.h"

#include "TestServer.h"
#include "tests/program/ProgramServerData.h"
#include "tests/program/StatusMenuClicks.h"

#include <QApplication>
#include <QDirIterator>
#include <QProcess>
#include <QTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#if defined(KYT_CLI_PATH)

namespace {

class ContactsWindowE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(FPeerData.isValid());
        FData = FDir.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::StartServerForData(FServer, FData, {1001u, 1002u}));
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
        FProgram = std::make_unique<TKYTApplication>();
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
        FForm = FProgram->CreateMainForm();
        ASSERT_NE(FForm, nullptr);
        ShowLoginOrAutoLogin(FForm->Registration());
        ASSERT_EQ(FForm->Registration()->ActiveTraderID(), 1001);
        FContacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
        ASSERT_NE(FContacts, nullptr);
        ASSERT_TRUE(kyttest::WaitUntil([] { return IsOnline(); }, 30000));
    }
    void TearDown() override
    {
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }
    // kyt-cli as 1002, run to its end while the program's events keep running.
    bool Peer(const QStringList &aArgs)
    {
        QProcess cli;
        cli.start(QStringLiteral(KYT_CLI_PATH),
                  QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                              QString::number(FServer.Port()), QStringLiteral("--user"), QStringLiteral("1002"),
                              QStringLiteral("--password"), QStringLiteral("demo1002"), QStringLiteral("--data"), FPeerData.path()} +
                      aArgs);
        const bool ended = kyttest::WaitUntil([&] { return cli.state() == QProcess::NotRunning; }, 60000);
        return ended && cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0;
    }
    static bool ConversationOpenWith(Integer aUserID)
    {
        TDarvoTabsForms *forms = DarvoTabsForms();
        if (!forms)
            return false;
        for (const auto &form : forms->Forms)
            if (form->ElementTabs())
                for (TBaseElement *e : form->ElementTabs()->getElList())
                    if (e->ElID() == aUserID)
                        return true;
        return false;
    }
    // The conversation window shows the person's tab, not minimised.
    static bool ConversationInFrontWith(Integer aUserID)
    {
        TDarvoTabsForms *forms = DarvoTabsForms();
        if (!forms)
            return false;
        for (const auto &form : forms->Forms)
            if (form->Visible() && form->WindowState() != wsMinimized && form->ElementTabs() && form->ElementTabs()->ActiveTab() &&
                form->ElementTabs()->ActiveTab()->Element() && form->ElementTabs()->ActiveTab()->Element()->ElID() == aUserID)
                return true;
        return false;
    }
    void SecondStart(const QString &aSwitches)
    {
        const QByteArray data = HandOffData(QStringLiteral("-DBPATH=") + FData + QLatin1Char(' ') + aSwitches);
        TCopyDataStruct cd;
        cd.cbData = static_cast<Cardinal>(data.size());
        cd.lpData = data.constData();
        SendMessage(FForm->Handle(), WM_COPYDATA, kHandOffCopyData, reinterpret_cast<LPARAM>(&cd));
    }

    QTemporaryDir FDir;
    QTemporaryDir FPeerData;
    QString FData;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
    TKYTForm *FForm = nullptr;
    TFormContact *FContacts = nullptr;
};

} // namespace

TEST_F(ContactsWindowE2E, ShowsTheUserAtTheRightEdgeAndOpensTheConversationOfWhoeverWrote)
{
    // Shown after the sign-in, topmost and borderless as the user's settings say by default,
    // against the right edge of the work area.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FContacts->Visibility(); }));
    EXPECT_TRUE(FContacts->isTopMost());
    EXPECT_TRUE(FContacts->NowTopMost());
    EXPECT_TRUE(FContacts->HideFormBorder());
    TRect area;
    GetActiveMonitorWorkArea(area);
    EXPECT_EQ(FContacts->Left() + FContacts->Width(), area.Right);
    // The own name sits in the title bar.
    TUserElement *own = UsersCatalog()->CurrUserElement();
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(kyttest::WaitUntil([&] { return FContacts->lUsName->Caption() == own->GetViewName(); }))
        << FContacts->lUsName->Caption().toStdString();
    EXPECT_EQ(FContacts->lUsName->Parent(), FContacts->gpTop);

    // 1002 writes: his row (among the unknown contacts) blinks.
    ASSERT_TRUE(Peer({QStringLiteral("--send"), QStringLiteral("1001:Добрый день")}));
    TContactList *list = FProgram->Links().ContactList();
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        TBaseUser *u = list->GetUserByID(1002);
        return u && u->BlinkIndex() >= 0;
    }, 30000));
    TBaseUser *peer = list->GetUserByID(1002);
    TExVSTree *tree = FContacts->Tree();
    tree->FullExpand();
    PVirtualNode row = nullptr;
    for (PVirtualNode n = tree->GetFirst(); n && !row; n = tree->GetNext(n))
        if (FContacts->View()->GetNodeObject(n) == peer)
            row = n;
    ASSERT_NE(row, nullptr);
    tree->ScrollIntoView(row, false);
    // The message opened his conversation in the background at most: not in front.
    EXPECT_FALSE(ConversationInFrontWith(1002));
    const TRect text = tree->GetDisplayRect(row, 0, true);
    QTest::mouseDClick(tree->Widget(), Qt::LeftButton, {}, QPoint(text.Left + 4, (text.Top + text.Bottom) / 2));
    EXPECT_TRUE(kyttest::WaitUntil([] { return ConversationInFrontWith(1002); }));
    EXPECT_TRUE(ConversationOpenWith(1002));
}

TEST_F(ContactsWindowE2E, ALaterStartAndOtherProgramsBringTheWindowUp)
{
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FContacts->Visibility(); }));
    // The close box hides it (no extra caption button).
    EXPECT_EQ(SendMessage(FContacts->Handle(), WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(FContacts->Visibility());
    SecondStart(QStringLiteral("-CONTACTS"));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return FContacts->Visibility(); }));
    // Another program hides it, then brings it up; WM_COPYDATA sent to it is refused.
    SendMessage(FContacts->Handle(), WMU_FC_HIDE, 0, 0);
    EXPECT_FALSE(FContacts->Visibility());
    SendMessage(FContacts->Handle(), WMU_FC_GO_ON_TOP, 0, 0);
    EXPECT_TRUE(FContacts->Visibility());
    EXPECT_EQ(SendMessage(FContacts->Handle(), WM_COPYDATA, 0, 0), 0);
    // A later start whose switch did something leaves the window hidden; one whose note id
    // is no number did nothing, so the window comes up.
    SendMessage(FContacts->Handle(), WMU_FC_HIDE, 0, 0);
    SecondStart(QStringLiteral("-PHONE"));
    EXPECT_FALSE(FContacts->Visibility());
    EXPECT_TRUE(CurrentCmdLine().isEmpty());
    SecondStart(QStringLiteral("-EDITNOTE=abc"));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return FContacts->Visibility(); }));
}

// A draft of the user to himself underlines his name in the title bar in red, while it lasts.
TEST_F(ContactsWindowE2E, TheOwnNameIsMarkedWhileTheUserHasADraftToHimself)
{
    TUserElement *own = UsersCatalog()->CurrUserElement();
    ASSERT_NE(own, nullptr);
    TDraftController *drafts = GetDraftController();
    ASSERT_NE(drafts, nullptr);
    const TColor plain = FContacts->lUsName->Font().Color();
    EXPECT_FALSE(FContacts->OwnDraftMark());
    ASSERT_TRUE(drafts->setDraft(1, own, QStringLiteral("Не забыть"), QString()));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return FContacts->OwnDraftMark(); }));
    // Red, and readable on the bar it is written on (plain red is not on the dark one).
    const TColor marked = ColorToRGB(FContacts->lUsName->Font().Color());
    EXPECT_EQ(GetRValue(marked), 255);
    EXPECT_LT(GetGValue(marked), 255);
    ASSERT_NE(FContacts->lUsName->Parent(), nullptr);
    EXPECT_GE(ColorContrastRatio(marked, ColorToRGB(FContacts->lUsName->Parent()->Color())), 3.0);
    EXPECT_TRUE(FContacts->lUsName->Font().Style() & fsUnderline);
    ASSERT_TRUE(drafts->setDraft(1, own, QString(), QString()));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return !FContacts->OwnDraftMark(); }));
    EXPECT_EQ(FContacts->lUsName->Font().Color(), plain);
    EXPECT_FALSE(FContacts->lUsName->Font().Style() & fsUnderline);
}

// While the tray icon animates (connecting), the status button of the title bar runs the
// same frames; when it stops, the button shows the presence again.
// While the session connects, the status button runs the tray's frames; when the attempt ends,
// it shows the presence again. The server holds the status of the new session, so the session
// stays connecting until the server drops it, whatever the machine's load.
TEST_F(ContactsWindowE2E, TheStatusButtonRunsTheTraysConnectingFrames)
{
    TWTSpeedButton *button = FContacts->FSBStatusMDarvo;
    ASSERT_NE(button, nullptr);
    TInformers *informers = Informers();
    ASSERT_NE(informers, nullptr);
    TCustomImageList *frames = informers->TrayIcon()->AnimateImages();
    ASSERT_NE(frames, nullptr);
    ASSERT_GT(frames->Count(), 0);
    TOnlineClient *session = OnlineClient();
    ASSERT_NE(session, nullptr);
    const auto choose = [button](TUserStatus aStatus) { programtest::ChooseOwnStatusByClicks(button, aStatus); };
    // Offline by the user's choice (offered once the own element shows him online): the
    // session is still, and the button shows that presence.
    TUserElement *own = UsersCatalog()->CurrUserElement();
    ASSERT_NE(own, nullptr);
    // The session's start settles first: the answers to its presence subscriptions carry the
    // status stored before, which the choice would race with.
    TContactList *list = FProgram->Links().ContactList();
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        const auto sessions = FServer.SessionsOf(1001, true);
        return list->SMControl()->FObjectAlreadySubscribed && sessions.size() == 1 && sessions.front()->Pushed().empty() &&
               own->LineStatus() == usOnline;
    }, 30000));
    choose(usOffline);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !IsOnline() && session->State() == TOnlineClientStates{ocsOffline}; }, 30000))
        << session->StrStatus().toStdString();
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        return own->LineStatus() == usOffline && !informers->TrayIcon()->Animate() && button->Images() != frames;
    }));
    TCustomImageList *const images = button->Images();
    const Integer index = button->ImageIndex();
    // Online again; the server holds the new session's status, so it stays connecting.
    kyttest::TCommandFault hold;
    hold.Cmd = kyttest::kCmdSIPM;
    hold.Kind = kyttest::TCommandFaultKind::Hold;
    hold.MsgType = kyttest::kTypeStatus;
    FServer.AddCommandFault(hold);
    choose(usOnline);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return informers->TrayIcon()->Animate() && button->Images() == frames; }, 30000));
    EXPECT_FALSE(IsOnline());
    EXPECT_TRUE(session->State().Contains(ocsConnecting));
    // The frames go round: the button takes each next one the tray shows.
    const Integer first = button->ImageIndex();
    EXPECT_LT(first, frames->Count());
    EXPECT_TRUE(kyttest::WaitUntil([&] { return button->ImageIndex() != first; }));
    EXPECT_LT(button->ImageIndex(), frames->Count());
    // Frames of another kind are not the button's.
    SendKYTMessage(RM_TRAY_ANIMATION_FRAME, 0, -1);
    EXPECT_EQ(button->Images(), frames);
    // The attempt ends (the server drops the connection it held): the button shows the
    // presence again.
    const auto sessions = FServer.SessionsOf(1001, false);
    ASSERT_EQ(sessions.size(), 1u);
    sessions.front()->Close();
    EXPECT_TRUE(kyttest::WaitUntil([&] { return !informers->TrayIcon()->Animate() && button->Images() == images; }, 30000));
    EXPECT_EQ(button->ImageIndex(), index);
}

namespace {

// The user's idleness as the test says.
class TContactsTestIdle : public TIdleWatcher
{
public:
    // 0: the user went away himself; 1: the auto-away took him away (and sent that status).
    int ActivePosition() const override { return Position; }
    Cardinal GetDateIdleStarted() const override { return 0; }
    bool IsMachineLocked() const override { return false; }
    Int64 GetIdleTime(Int64) override { return IdleMs; }
    Int64 IdleMs = 0;
    int Position = 0;
};

} // namespace

// The program's idle tick sends the status of a user away from his machine for more than
// four minutes again, once a stretch; a user less idle, or online, or one the auto-away took
// away in this stretch, is left alone.
TEST_F(ContactsWindowE2E, AnAwayUserIdleForLongHasHisStatusSentAgain)
{
    TUserElement *own = UsersCatalog()->CurrUserElement();
    ASSERT_NE(own, nullptr);
    TContactsTestIdle idle;
    TIdleWatcher *&slot = TCatalogServices::Required().ControlAutoAway;
    TIdleWatcher *const old = slot;
    slot = &idle;
    const auto restore = qScopeGuard([&] { slot = old; });
    const auto resends = [this] {
        qsizetype n = 0;
        QDirIterator it(FData, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            n += kyttest::ReadUtf16(it.next()).count(QStringLiteral("gTCPClient.UpdateOnlineStatus() after IDLE"));
        return n;
    };
    idle.IdleMs = 300000;
    own->SetLineStatus(usOnline);
    SendKYTMessage(RM_KYTCENTER_IDLE, 0, 0);
    own->SetLineStatus(usAway);
    idle.IdleMs = 240000;
    SendKYTMessage(RM_KYTCENTER_IDLE, 0, 0);
    idle.IdleMs = 241000;
    SendKYTMessage(RM_KYTCENTER_IDLE, 0, 0);
    EXPECT_TRUE(kyttest::WaitUntil([&] { return resends() >= 1; }));
    // The log keeps the order: the two earlier ticks wrote nothing.
    EXPECT_EQ(resends(), 1);
    // The ticks of the same stretch of idleness send nothing more (each would reach every
    // contact as one more equal presence); a new stretch sends once again.
    // (The server's answer to a resend may show the element online again: the user is set
    // away before each tick.)
    const auto tick = [&](Int64 aIdleMs) {
        own->SetLineStatus(usAway);
        idle.IdleMs = aIdleMs;
        SendKYTMessage(RM_KYTCENTER_IDLE, 0, 0);
    };
    for (const Int64 ms : {261000, 281000, 600000})
        tick(ms);
    tick(1000);
    tick(300000);
    EXPECT_TRUE(kyttest::WaitUntil([&] { return resends() >= 2; }));
    EXPECT_EQ(resends(), 2);
    // A stretch in which the auto-away took him away: its status went then, none is resent
    // (the stretch after it shows, by the log's order, that none was).
    tick(1000);
    idle.Position = 1;
    tick(300000);
    tick(320000);
    idle.Position = 0;
    tick(1000);
    tick(300000);
    EXPECT_TRUE(kyttest::WaitUntil([&] { return resends() >= 3; }));
    EXPECT_EQ(resends(), 3);
    own->SetLineStatus(usOnline);
}

// The window's main menu, opened from the tray: its copy of the status menu takes the user
// away and back online at the server.
TEST_F(ContactsWindowE2E, TheMainMenuCopyOfTheStatusMenuChangesThePresence)
{
    TUserElement *own = UsersCatalog()->CurrUserElement();
    ASSERT_NE(own, nullptr);
    TExPopupMenu *menu = FContacts->PopupMenuDarvo;
    const auto choose = [&](const char *aSource) {
        menu->PopupComponent = nullptr;
        menu->Popup(100, 100);
        TMenuItem *copy = nullptr;
        for (Integer i = 0; i < FContacts->miDarvoOnlineStatuses->Count(); ++i)
            if (FContacts->miDarvoOnlineStatuses->Items(i)->Name.startsWith(QStringLiteral("darvo_") + QLatin1String(aSource)))
                copy = FContacts->miDarvoOnlineStatuses->Items(i);
        menu->CloseMenu();
        ASSERT_NE(copy, nullptr);
        copy->Click();
    };
    choose("NGoAway");
    EXPECT_TRUE(kyttest::WaitUntil([&] { return own->LineStatus() == usAway; }, 20000)) << own->LineStatus();
    choose("NGoOnline");
    EXPECT_TRUE(kyttest::WaitUntil([&] { return own->LineStatus() == usOnline; }, 20000)) << own->LineStatus();
}

// The tray icon's menu shows no blank row: an item whose action is hidden or has no caption
// stays hidden; the notes and the task list have their rows.
TEST_F(ContactsWindowE2E, TheTrayMenuShowsNoBlankRowAndOffersTheNotesAndTheTasks)
{
    TExPopupMenu *menu = FContacts->PopupMenuDarvo;
    menu->PopupComponent = nullptr;
    menu->Popup(100, 100);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return menu->Tracking() && menu->Window() && menu->Window()->IsOpen(); }));
    TPopupMenuWindow *w = menu->Window();
    QStringList blank, shown;
    for (Integer row = 0; row < w->RowCount(); ++row) {
        TMenuItem *item = w->RowItem(row);
        if (item->IsLine())
            continue;
        shown << item->Name;
        if (item->Caption().trimmed().isEmpty())
            blank << item->Name;
    }
    menu->CloseMenu();
    EXPECT_TRUE(blank.isEmpty()) << blank.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("miDarvoMyNotepad"))) << shown.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("miDarvoOpenTasks"))) << shown.join(QLatin1Char(' ')).toStdString();
}

TEST_F(ContactsWindowE2E, TheMainMenuOpensTheAboutWindowAndItsButtonClosesIt)
{
    TExPopupMenu *menu = FContacts->PopupMenuDarvo;
    menu->PopupComponent = nullptr;
    menu->Popup(100, 100);
    TMenuItem *about = nullptr;
    for (Integer i = 0; i < menu->Items()->Count(); ++i)
        if (menu->Items()->Items(i)->Name == QStringLiteral("miDarvoAbout"))
            about = menu->Items()->Items(i);
    menu->CloseMenu();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->Caption(), QStringLiteral("О программе"));
    about->Click();
    TFormAbout *form = FindFormAbout();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->Visible(); }));
    EXPECT_EQ(form->Caption(), QStringLiteral("О программе - Ombrelia"));
    EXPECT_EQ(form->PictureLoads(), 1);
    EXPECT_EQ(form->LinkUpdate->Caption(), QStringLiteral("    проверить обновление    "));
    // Chosen again, the one window comes forward.
    about->Click();
    EXPECT_EQ(FindFormAbout(), form);
    QPointer<QWidget> widget = form->Widget();
    QTest::mouseClick(form->bClose->Widget(), Qt::LeftButton);
    EXPECT_TRUE(kyttest::WaitUntil([&] { return widget.isNull(); }));
    EXPECT_EQ(FindFormAbout(), nullptr);
}

// Ctrl+F on the contacts window is the window's own: it runs the search over the contacts
// (its menu item), and the program's find dialog does not open. The search panel opens with
// the focus in its edit; typing a contact's name and Enter select his row in the tree.
TEST_F(ContactsWindowE2E, CtrlFRunsTheContactSearchItemNotTheFindDialog)
{
    // 1002 writes, so the list holds him.
    ASSERT_TRUE(Peer({QStringLiteral("--send"), QStringLiteral("1001:Найдите меня")}));
    TContactList *list = FProgram->Links().ContactList();
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        TBaseUser *u = list->GetUserByID(1002);
        return u && u->Element() && !u->Element()->ElName().isEmpty();
    }, 30000));
    TBaseUser *peer = list->GetUserByID(1002);
    const QString name = peer->Element()->ElName();
    FContacts->GoOnTop();
    FContacts->Widget()->activateWindow();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return QApplication::activeWindow() == FContacts->Widget()->window(); }));
    const auto logLines = [this] {
        QString out;
        QDirIterator it(FData, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            for (const QString &line : kyttest::ReadUtf16(it.next()).split(QLatin1Char('\n')))
                if (line.contains(QStringLiteral("OnMenuItemClick MISearchCurrentContacts")))
                    out += line;
        return out;
    };
    ASSERT_TRUE(logLines().isEmpty());
    // A dialog the key opened would hold the key's call until closed: Escape closes it, counted.
    int dialogs = 0;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&dialogs] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            ++dialogs;
            QTest::keyClick(modal, Qt::Key_Escape);
        }
    });
    closer.start();
    QTest::sendKeyEvent(QTest::Click, FContacts->Widget()->windowHandle(), Qt::Key_F, QString(), Qt::ControlModifier);
    closer.stop();
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(kyttest::WaitUntil([&] { return !logLines().isEmpty(); }));
    TFindContacts *panel = FContacts->FindContacts();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return panel->Visible() && panel->Edit()->Focused(); }));
    for (QChar ch : name.left(4)) {
        QTest::sendKeyEvent(QTest::Press, panel->Edit()->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, panel->Edit()->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    ASSERT_TRUE(kyttest::WaitUntil([&] { return panel->Edit()->ListVisible(); }));
    TPopupListbox *rows = panel->Edit()->ListBox();
    const Integer at = rows->Items().IndexOfObject(peer->Element());
    ASSERT_GE(at, 0);
    for (Integer i = 0; i <= at; ++i)
        QTest::keyClick(panel->Edit()->Widget(), Qt::Key_Down);
    QTest::keyClick(panel->Edit()->Widget(), Qt::Key_Return);
    EXPECT_TRUE(kyttest::WaitUntil([&] { return FContacts->View()->FocusedObject() == peer; }));
    EXPECT_TRUE(FContacts->Tree()->Selected(static_cast<PVirtualNode>(peer->VNode)));
    // Escape in the edit closes the panel.
    QTest::keyClick(panel->Edit()->Widget(), Qt::Key_Escape);
    EXPECT_TRUE(kyttest::WaitUntil([&] { return !panel->Visible(); }));
}

namespace {

// The named item somewhere under aItem.
TMenuItem *FindItem(TMenuItem *aItem, const QString &aName)
{
    for (Integer i = 0; aItem && i < aItem->Count(); ++i) {
        TMenuItem *item = aItem->Items(i);
        if (item->Name == aName)
            return item;
        if (TMenuItem *inner = FindItem(item, aName))
            return inner;
    }
    return nullptr;
}

// Opens aMenu with the right button in the middle of aRect of aControl (a left click first
// focuses what lies there).
bool RightClickOpens(TWinControl *aControl, const TRect &aRect, TPopupMenu *aMenu)
{
    const QPoint at((aRect.Left + aRect.Right) / 2, (aRect.Top + aRect.Bottom) / 2);
    QTest::mouseClick(aControl->Widget(), Qt::LeftButton, {}, at);
    QTest::mouseClick(aControl->Widget(), Qt::RightButton, {}, at);
    return kyttest::WaitUntil([&] { return aMenu->Tracking() && aMenu->Window() && aMenu->Window()->IsOpen(); });
}

void CloseMenu(TPopupMenu *aMenu)
{
    aMenu->CloseMenu();
    kyttest::WaitUntil([&] { return !aMenu->Tracking(); });
}

} // namespace

// The contacts tree opens the main windows' shared contact menu: on a group its "Действия"
// move the group to the end, open its style dialog and delete it; on a person they mark him
// to be announced when he comes online (his tag in the user's stored object), and, while he
// has a message of the user's unread, ask to be told once he has read them; on the own name
// the menu acts on the user himself.
TEST_F(ContactsWindowE2E, TheSharedContactMenuActsOnTheGroupOrPersonItWasOpenedOn)
{
    TDarvoManager *manager = DarvoManager();
    ASSERT_NE(manager, nullptr);
    TPopupMenu *menu = manager->ContactListPopup();
    TExVSTree *tree = FContacts->Tree();
    ASSERT_EQ(tree->PopupMenu(), menu);
    ASSERT_EQ(FContacts->lUsName->PopupMenu(), menu);
    TContactList *list = FProgram->Links().ContactList();
    list->SetShowGroups(true);
    TBaseGroup *alpha = list->AddGroup(QStringLiteral("Альфа"), 0);
    TBaseGroup *beta = list->AddGroup(QStringLiteral("Бета"), 0);
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(beta, nullptr);
    ASSERT_NE(FForm->CatalogClient()->EnsureElementByIDAndCatID(1002, 2), nullptr);
    TBaseUser *peer = list->AddUser(1002, QString(), beta, QString());
    ASSERT_NE(peer, nullptr);
    FContacts->GoOnTop();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FContacts->Widget()->windowHandle() && FContacts->Widget()->windowHandle()->isExposed(); }));
    tree->FullExpand();
    const auto rowOf = [&](TBaseContact *aContact) {
        for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
            if (FContacts->View()->GetNodeObject(n) == aContact) {
                tree->ScrollIntoView(n, false);
                return tree->GetDisplayRect(n, -1, false);
            }
        return TRect();
    };
    const auto item = [&](const char *aName) { return FindItem(menu->Items(), QLatin1String(aName)); };

    // On a group: the group's actions, none of a person's.
    ASSERT_TRUE(RightClickOpens(tree, rowOf(alpha), menu));
    ASSERT_NE(item("miMoveGroupTo"), nullptr);
    EXPECT_TRUE(item("miUserActions")->Enabled());
    EXPECT_TRUE(item("miMoveGroupTo")->Visible());
    EXPECT_TRUE(item("miSetFolderStyle")->Visible());
    EXPECT_TRUE(item("miDeleteGroupFromContacts")->Visible());
    EXPECT_FALSE(item("miDeleteFromContacts")->Visible());
    EXPECT_FALSE(item("miSetInformUsOnline")->Visible());
    EXPECT_TRUE(item("miMoveGroupBottom")->Enabled());
    CloseMenu(menu);
    item("miMoveGroupBottom")->Click();
    const int last = list->GroupsCount() - 1 - (list->GetGroupByIndex(list->GroupsCount() - 1) == list->GetUnknownGroup() ? 1 : 0);
    EXPECT_EQ(list->GroupIndex(alpha), last);
    // Its colour: the group's style dialog.
    ASSERT_TRUE(RightClickOpens(tree, rowOf(alpha), menu));
    CloseMenu(menu);
    item("miSetFolderStyle")->Click();
    TFormSetStyleForGroup *style = FindGroupStyleDialog(alpha->ID());
    ASSERT_NE(style, nullptr);
    style->Close();
    // Deleted, without the question the user turned off.
    IniWriteBool(QStringLiteral("ChShowWarningDelContact"), false);
    ASSERT_TRUE(RightClickOpens(tree, rowOf(alpha), menu));
    CloseMenu(menu);
    item("miDeleteGroupFromContacts")->Click();
    EXPECT_EQ(list->GetGroupByName(QStringLiteral("Альфа")), nullptr);

    // On a person: announced when online, and the tick follows his tag.
    TOnlineObjInfo *tags = FContacts->InformNowOnlineObject();
    ASSERT_NE(tags, nullptr);
    EXPECT_EQ(ContactListViews().InformNowOnlineObject, tags);
    ASSERT_TRUE(RightClickOpens(tree, rowOf(peer), menu));
    EXPECT_TRUE(item("miSetInformUsOnline")->Visible());
    EXPECT_FALSE(item("miSetInformUsOnline")->Checked());
    EXPECT_TRUE(item("miDeleteFromContacts")->Visible());
    EXPECT_FALSE(item("miMoveGroupTo")->Visible());
    CloseMenu(menu);
    item("miSetInformUsOnline")->Click();
    EXPECT_TRUE(tags->Tags().GetTagBoolValue(QStringLiteral("1002")));
    ASSERT_TRUE(RightClickOpens(tree, rowOf(peer), menu));
    EXPECT_TRUE(item("miSetInformUsOnline")->Checked());
    // The request to be told once he has read the user's messages: offered while he has one
    // unread, and kept as asked.
    ASSERT_NE(item("miactNotifyAboutUserReadAllMyMsgs"), nullptr);
    EXPECT_FALSE(item("miactNotifyAboutUserReadAllMyMsgs")->Visible());
    CloseMenu(menu);
    TMsgController *store = AcquireMsgController();
    ASSERT_TRUE(store->DBInsertMsg(7, 4401, 1700000000, 1002, mdSent, QStringLiteral("ещё не прочёл"), mssSent, 1700000000, true));
    ReleaseMsgController();
    ASSERT_TRUE(RightClickOpens(tree, rowOf(peer), menu));
    EXPECT_TRUE(item("miactNotifyAboutUserReadAllMyMsgs")->Visible());
    EXPECT_EQ(item("miactNotifyAboutUserReadAllMyMsgs")->Caption(), QStringLiteral("Уведомить о прочтении всех моих сообщений"));
    EXPECT_FALSE(item("miactNotifyAboutUserReadAllMyMsgs")->Checked());
    CloseMenu(menu);
    item("miactNotifyAboutUserReadAllMyMsgs")->Click();
    ASSERT_NE(UnreadMsgsIndicator(), nullptr);
    EXPECT_TRUE(UnreadMsgsIndicator()->IsUserSubscribed(1002));
    ASSERT_TRUE(RightClickOpens(tree, rowOf(peer), menu));
    EXPECT_TRUE(item("miactNotifyAboutUserReadAllMyMsgs")->Checked());
    CloseMenu(menu);

    // On the own name: the user himself.
    // The name is drawn on the title bar: the click goes there, on the name.
    auto *titleBar = static_cast<TWinControl *>(FContacts->lUsName->Parent());
    ASSERT_TRUE(RightClickOpens(titleBar, FContacts->lUsName->BoundsRect(), menu));
    EXPECT_EQ(GetActiveElementOf(GetExActionDetectObj()), static_cast<TBaseElement *>(UsersCatalog()->CurrUserElement()));
    EXPECT_TRUE(item("MONSTER_MENU_OPEN_INFO")->Visible());
    CloseMenu(menu);
}

namespace {

// A left click on aItem's row of an open menu window (the mouse moved there first, as a hand
// does); a row with items opens its submenu, returned.
TPopupMenuWindow *ClickMenuRow(TPopupMenuWindow *aWindow, TMenuItem *aItem)
{
    const Integer row = aWindow && aItem ? aWindow->RowOf(aItem) : -1;
    if (row < 0)
        return nullptr;
    const TRect r = aWindow->RowRect(row);
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    QTest::mouseMove(aWindow->Widget()->windowHandle(), at);
    QTest::mouseClick(aWindow->Widget()->windowHandle(), Qt::LeftButton, {}, at);
    if (aItem->Count() == 0)
        return nullptr;
    kyttest::WaitUntil([aWindow] { return aWindow->SubMenuWindow() != nullptr; });
    return aWindow->SubMenuWindow();
}

// The text of the balloon the program shows now (empty when none is up).
QString ShownNotice()
{
    TKYTManager *manager = KYTManager();
    TWTBalloonHint *balloon = manager ? manager->BalloonIfMade() : nullptr;
    return balloon && balloon->Active() ? balloon->Data().RHint : QString();
}

} // namespace

// Two requests of the contact menu whose effect shows nowhere at once, chosen by clicks on
// the menu's rows: each says what was asked, and the row carries its tick the next time.
TEST_F(ContactsWindowE2E, TheContactMenusRequestsTellTheUserWhatTheyNoted)
{
    TDarvoManager *manager = DarvoManager();
    ASSERT_NE(manager, nullptr);
    TPopupMenu *menu = manager->ContactListPopup();
    TExVSTree *tree = FContacts->Tree();
    TContactList *list = FProgram->Links().ContactList();
    TBaseElement *element = FForm->CatalogClient()->EnsureElementByIDAndCatID(1002, 2);
    ASSERT_NE(element, nullptr);
    SetElementNameAndContent(element, QStringLiteral("Сидоров"), QString());
    list->SetShowGroups(true);
    TBaseGroup *group = list->AddGroup(QStringLiteral("Коллеги"), 0);
    ASSERT_NE(group, nullptr);
    TBaseUser *peer = list->AddUser(1002, QString(), group, QString());
    ASSERT_NE(peer, nullptr);
    TMsgController *store = AcquireMsgController();
    ASSERT_TRUE(store->DBInsertMsg(7, 4402, 1700000000, 1002, mdSent, QStringLiteral("еще не прочел"), mssSent, 1700000000, true));
    ReleaseMsgController();
    FContacts->GoOnTop();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FContacts->Widget()->windowHandle() && FContacts->Widget()->windowHandle()->isExposed(); }));
    tree->FullExpand();
    const auto row = [&] {
        for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
            if (FContacts->View()->GetNodeObject(n) == peer) {
                tree->ScrollIntoView(n, false);
                return tree->GetDisplayRect(n, -1, false);
            }
        return TRect();
    };
    const auto item = [&](const char *aName) { return FindItem(menu->Items(), QLatin1String(aName)); };
    const auto choose = [&](const char *aName, bool aInActions) -> QString {
        const TRect at = row();
        if (at.IsEmpty())
            return QStringLiteral("no row of 1002 in the tree");
        if (!RightClickOpens(tree, at, menu))
            return QStringLiteral("no menu on 1002");
        TPopupMenuWindow *w = menu->Window();
        if (aInActions)
            w = ClickMenuRow(w, item("miUserActions"));
        if (!w || w->RowOf(item(aName)) < 0) {
            CloseMenu(menu);
            return w ? QStringLiteral("no row ") + QLatin1String(aName) : QStringLiteral("no submenu \"Действия\"");
        }
        ClickMenuRow(w, item(aName));
        return kyttest::WaitUntil([&] { return !menu->Tracking(); }) ? QString() : QStringLiteral("the menu stays");
    };

    // "Извещать о выходе в сеть": his tag set, and the user told so; once more, unset.
    TOnlineObjInfo *tags = FContacts->InformNowOnlineObject();
    ASSERT_NE(tags, nullptr);
    ASSERT_EQ(choose("miSetInformUsOnline", true), QString());
    EXPECT_TRUE(tags->Tags().GetTagBoolValue(QStringLiteral("1002")));
    EXPECT_TRUE(kyttest::WaitUntil([] { return ShownNotice() == QStringLiteral("Вы получите извещение, когда Сидоров выйдет в сеть"); }))
        << qPrintable(ShownNotice());
    ASSERT_TRUE(RightClickOpens(tree, row(), menu));
    EXPECT_TRUE(item("miSetInformUsOnline")->Checked());
    CloseMenu(menu);
    ASSERT_EQ(choose("miSetInformUsOnline", true), QString());
    EXPECT_FALSE(tags->Tags().GetTagBoolValue(QStringLiteral("1002")));
    EXPECT_TRUE(kyttest::WaitUntil([] { return ShownNotice() == QStringLiteral("Извещение о выходе в сеть отключено"); }))
        << qPrintable(ShownNotice());

    // "Уведомить о прочтении всех моих сообщений": asked, told, ticked; asked again, cancelled.
    ASSERT_EQ(choose("miactNotifyAboutUserReadAllMyMsgs", false), QString());
    ASSERT_NE(UnreadMsgsIndicator(), nullptr);
    EXPECT_TRUE(UnreadMsgsIndicator()->IsUserSubscribed(1002));
    EXPECT_TRUE(kyttest::WaitUntil([] {
        return ShownNotice() == QStringLiteral("Вы получите уведомление, когда Сидоров прочтет все ваши сообщения");
    })) << qPrintable(ShownNotice());
    ASSERT_TRUE(RightClickOpens(tree, row(), menu));
    EXPECT_TRUE(item("miactNotifyAboutUserReadAllMyMsgs")->Checked());
    CloseMenu(menu);
    ASSERT_EQ(choose("miactNotifyAboutUserReadAllMyMsgs", false), QString());
    EXPECT_FALSE(UnreadMsgsIndicator()->IsUserSubscribed(1002));
    EXPECT_TRUE(kyttest::WaitUntil([] { return ShownNotice() == QStringLiteral("Уведомление о прочтении отменено"); }))
        << qPrintable(ShownNotice());
}

// Once the main window is there, the title bar of the contacts window opens the main menu:
// its "Мои пометки" counts the due reminders on the user's own element, "Все пометки" all of
// them, and a shortcut's search through the bar fills it without the organisation groups.
TEST_F(ContactsWindowE2E, TheTitleBarOpensTheMainMenuWithTheDueReminderCounts)
{
    TDarvoManager *manager = DarvoManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(EnsureDarvoMainForm(), nullptr);
    TRFControl *bar = manager->TopLeftView();
    ASSERT_NE(bar, nullptr);
    TExPopupMenu *menu = manager->MainMenu();
    EXPECT_EQ(bar->PopupMenu(), menu);
    TMarksDataServices &marks = TMarksDataServices::Required();
    TUserElement *own = UsersCatalog()->CurrUserElement();
    ASSERT_NE(own, nullptr);
    marks.DueReminders.put(own, 2);
    marks.DueReminders.FIntTag = 5;
    const auto restore = qScopeGuard([&] {
        marks.DueReminders.Clear();
        marks.DueReminders.FIntTag = 0;
    });
    FContacts->GoOnTop();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return bar->Widget()->isVisible(); }));
    ASSERT_TRUE(RightClickOpens(bar, bar->ClientRect(), menu));
    auto *mine = dynamic_cast<TExMenuItem *>(FindItem(menu->Items(), QStringLiteral("MAIN_MENU_OPEN_MARKS_ON_ME")));
    auto *all = dynamic_cast<TExMenuItem *>(FindItem(menu->Items(), QStringLiteral("MAIN_MENU_OPEN_ALL_MARKS")));
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(mine->BadgeCount, 2);
    EXPECT_EQ(all->BadgeCount, 5);
    EXPECT_TRUE(FindItem(menu->Items(), QStringLiteral("MAIN_MENU_APP_TOTAL_EXIT"))->Visible());
    EXPECT_FALSE(manager->LastMenuContext().FromShortcut);
    CloseMenu(menu);
}

// In the one-click look one click on a person opens his conversation once the click is over;
// a group added from a menu comes into view; the demonstration user with an account gets the
// sign-in link, a signed-in user none.
TEST_F(ContactsWindowE2E, OneClickOpensAPersonAndANewGroupComesIntoView)
{
    TContactList *list = FProgram->Links().ContactList();
    list->SetShowGroups(true);
    ASSERT_NE(FForm->CatalogClient()->EnsureElementByIDAndCatID(1002, 2), nullptr);
    TBaseGroup *first = list->AddGroup(QStringLiteral("Первая"), 0);
    TBaseUser *peer = list->AddUser(1002, QString(), first, QString());
    ASSERT_NE(peer, nullptr);
    FContacts->GoOnTop();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FContacts->Widget()->windowHandle() && FContacts->Widget()->windowHandle()->isExposed(); }));
    TExVSTree *tree = FContacts->Tree();
    tree->FullExpand();
    PVirtualNode row = static_cast<PVirtualNode>(peer->VNode);
    ASSERT_NE(row, nullptr);
    tree->ScrollIntoView(row, false);
    FContacts->FCompactStyle = true;
    FContacts->FUseOneClickAsDblClickAndPaintContactsAsLink = true;
    const TRect text = tree->GetDisplayRect(row, 0, true);
    QTest::mouseClick(tree->Widget(), Qt::LeftButton, {}, QPoint(text.Left + 4, (text.Top + text.Bottom) / 2));
    EXPECT_TRUE(kyttest::WaitUntil([] { return ConversationInFrontWith(1002); }));
    FContacts->FCompactStyle = false;

    // Many groups: the last one is out of sight until the window is told of it.
    for (int i = 0; i < 40; ++i)
        list->AddGroup(QStringLiteral("Группа %1").arg(i), 0);
    TBaseGroup *last = list->GetGroupByName(QStringLiteral("Группа 39"));
    ASSERT_NE(last, nullptr);
    tree->ScrollIntoView(static_cast<PVirtualNode>(first->VNode), false);
    ASSERT_NE(last->VNode, nullptr);
    const auto inSight = [&] {
        const TRect r = tree->GetDisplayRect(static_cast<PVirtualNode>(last->VNode), -1, false);
        return r.Top >= 0 && r.Bottom <= tree->ClientHeight();
    };
    ASSERT_FALSE(inSight());
    PostMessage(FContacts->Handle(), WMU_FC_NEW_GROUP, reinterpret_cast<WPARAM>(last), 0);
    EXPECT_TRUE(kyttest::WaitUntil(inSight));

    // 1001 signed in: no link under the tree.
    FContacts->InvalidateLink();
    EXPECT_EQ(FContacts->LinkLabelType(), TFormContact::tllNone);
    EXPECT_FALSE(FContacts->LinkLabel->Visible());
}

// The users catalogue's status batch that names the user logs whether his status is shown
// again.
TEST_F(ContactsWindowE2E, TheOwnStatusBatchIsLogged)
{
    const auto logged = [this](const QString &aText) {
        QDirIterator it(FData, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (kyttest::ReadUtf16(it.next()).contains(aText))
                return true;
        return false;
    };
    SendKYTMessage(RM_IMAGE_CHANGED, 2, static_cast<LPARAM>(UsersCatalog()->CurrUserID()));
    EXPECT_TRUE(kyttest::WaitUntil(
        [&] { return logged(QStringLiteral("RM_IMAGE_CHANGED CATALOG_USERS_ID need to refresh status=True from_list=")); }));

}

// The demonstration user, while the program holds an account, gets "Вход в Ombrelia" under
// the tree; a click on it brings up the sign-in window.
TEST_F(ContactsWindowE2E, TheDemonstrationUserWithAnAccountGetsTheSignInLink)
{
    ASSERT_TRUE(FForm->Registration()->ActiveTraderSeted());
    FContacts->GoOnTop();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FContacts->Widget()->windowHandle() && FContacts->Widget()->windowHandle()->isExposed(); }));
    FForm->CatalogClient()->SetCurrentUserID(kDemoUserID);
    const auto back = qScopeGuard([&] {
        FreeFormLogin();
        FForm->CatalogClient()->SetCurrentUserID(1001);
    });
    FContacts->InvalidateLink();
    EXPECT_EQ(FContacts->LinkLabelType(), TFormContact::tllSetUser);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FContacts->LinkLabel->Visible() && FContacts->LinkLabel->Height() > 0; }));
    EXPECT_EQ(FContacts->LinkLabel->Caption(), QStringLiteral("Вход в Ombrelia"));
    EXPECT_EQ(FContacts->LinkLabel->Hint, QStringLiteral("Авторизация пользователя в Ombrelia"));
    ASSERT_EQ(FormLogin(), nullptr);
    const TRect r = FContacts->LinkLabel->BoundsRect();
    QTest::mouseClick(FContacts->Widget(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    EXPECT_TRUE(kyttest::WaitUntil([] { return FormLogin() != nullptr && FormLogin()->Visible(); }));
}

// A board's new notices reach the window through the forums catalogue's picture message: the
// window keeps whether any board has unread notices and shows the user's status again, unless
// the user turned the unread notices off.
TEST_F(ContactsWindowE2E, ABoardsUnreadNoticesShowTheStatusAgain)
{
    const QString statusLine = QStringLiteral("TContactList.ShowUserStatus res=");
    const auto logLines = [&] {
        int n = 0;
        QDirIterator it(FData, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            n += kyttest::ReadUtf16(it.next()).count(statusLine);
        return n;
    };
    // The picture named by the last status line written (one log file holds them all).
    const auto lastPicture = [&] {
        QString picture;
        QDirIterator it(FData, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString text = kyttest::ReadUtf16(it.next());
            const qsizetype at = text.lastIndexOf(statusLine);
            if (at >= 0)
                picture = text.mid(at + statusLine.size()).section(QLatin1Char(' '), 0, 0);
        }
        return picture;
    };
    // The lines written so far are in the files once a marker written after them is.
    int marks = 0;
    const auto settled = [&] {
        const QString marker = QStringLiteral("forums test marker %1").arg(++marks);
        Log(marker);
        return kyttest::WaitUntil([&] {
            QDirIterator it(FData, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                if (kyttest::ReadUtf16(it.next()).contains(marker))
                    return true;
            return false;
        });
    };
    auto *board = dynamic_cast<TForumElement *>(FForm->CatalogClient()->EnsureElementByIDAndCatID(5001, 9));
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(FContacts->NeedShowUnreadNoticesPresent());
    ASSERT_FALSE(FContacts->FUnreadNoticesPresent);
    const struct
    {
        const char *Name;
        bool Show;
        Integer New;
        bool Shown;
    } cases[] = {{"new notices", true, 2, true}, {"all read", true, 0, true}, {"new notices, not shown", false, 3, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        FContacts->SetNeedShowUnreadNoticesPresent(c.Show);
        ASSERT_TRUE(settled());
        const int before = logLines();
        board->SetCountOfNew(c.New);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return FContacts->FUnreadNoticesPresent == (c.New > 0); }));
        ASSERT_TRUE(settled());
        EXPECT_EQ(logLines() > before, c.Shown);
        // Shown again or not, the status at the tray carries the boards' mark exactly while
        // there are unread notices and the user wants to be told of them, and the tray can
        // draw the picture so named.
        FProgram->Links().ContactList()->ShowUserStatus();
        ASSERT_TRUE(settled());
        const QString picture = lastPicture();
        EXPECT_EQ(picture.endsWith(QStringLiteral(";BM0X7_FORUM_IMG_EX")), c.Show && c.New > 0) << picture.toStdString();
        EXPECT_GE(GetResourceImageIndex(picture, 0, 16), 0) << picture.toStdString();
    }
}

// Where the organisation allows the phone, a double click near the right edge of a
// colleague whose line has a phone dials his default number on the phone instead of opening
// the conversation.
TEST_F(ContactsWindowE2E, ADoubleClickAtTheRightEdgeOfAPhoneContactDialsHisNumber)
{
    QString error;
    ASSERT_TRUE(kyttest::LoadCatalogText(FServer,
                                         QStringLiteral("el 2 1002 Анна Петрова\ncat 7 Настройки\nel 7 952 KYT_OPTIONS | "
                                                        "<KYT_SETTINGS_TYPE>KYT_OPTIONS</KYT_SETTINGS_TYPE><sipphone>on</sipphone>\n"),
                                         error))
        << error.toStdString();
    TSipPhoneCtrl *phone = SipPhoneCtrl();
    ASSERT_NE(phone, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([phone] { return phone->CanShowPhoneRelatedItems(); }, 30000));
    TContactList *list = FProgram->Links().FormContactContactList();
    ASSERT_NE(list, nullptr);
    TBaseUser *peer = list->EnsureUserExsist(1002, true);
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([peer] { return peer->Element() && !peer->Element()->IsUnknown(); }, 30000));
    auto *element = dynamic_cast<TUserElement *>(peer->Element());
    ASSERT_NE(element, nullptr);
    // His presence as the server sends it for a softphone user, and his number.
    element->SetStrLineStatus(QStringLiteral("OnLine sipvoip"), QStringLiteral("test"));
    ASSERT_TRUE(kyttest::WaitUntil([] { return TADOSimpleBridge::GetIsOpened(GetHistoryDBBridge()); }, 30000));
    ASSERT_TRUE(GetHistoryDBBridge()->ExecuteSQL(
        QStringLiteral("INSERT INTO PHONES (PH_IID, PH_ELID, PH_CATID, PH_TYPE, PH_NUMB) VALUES (0, 1002, 2, 1, '2002')")));
    QStringList dialled;
    phone->OnShowPhoneWindow = [&](const QString &aNumber, TBaseElement *aElement) {
        if (aElement == element)
            dialled << aNumber;
    };
    TExVSTree *tree = FContacts->Tree();
    PVirtualNode row = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        tree->FullExpand();
        for (PVirtualNode n = tree->GetFirst(); n && !row; n = tree->GetNext(n))
            if (FContacts->View()->GetNodeObject(n) == peer)
                row = n;
        return row != nullptr;
    }, 10000));
    tree->ScrollIntoView(row, false);
    const TRect r = tree->GetDisplayRect(row, 0, false);
    const int mid = (r.Top + r.Bottom) / 2;
    // Beside the name but away from the phone's mark.
    const int besideName = tree->ClientWidth() - 30;
    THitInfo beside;
    tree->GetHitTestInfoAt(besideName, mid, true, beside);
    ASSERT_EQ(beside.HitNode, row);
    ASSERT_TRUE(beside.HitPositions & hiOnItemRight);
    // The right button takes the row only at the phone's mark (his menu then offers the call).
    auto press = [&](Qt::MouseButton aButton, int aX) {
        QTest::mouseClick(tree->Widget(), aButton, {}, QPoint(aX, mid));
        if (TDarvoManager *manager = DarvoManager())
            manager->ContactListPopup()->CloseMenu();
    };
    FocusAndSelectNode(tree, nullptr);
    press(Qt::RightButton, tree->ClientWidth() - 5);
    EXPECT_EQ(tree->FocusedNode(), row);
    EXPECT_TRUE(tree->Selected(row));
    press(Qt::RightButton, besideName);
    EXPECT_EQ(tree->FocusedNode(), nullptr);
    EXPECT_FALSE(tree->Selected(row));
    QTest::mouseDClick(tree->Widget(), Qt::LeftButton, {}, QPoint(tree->ClientWidth() - 5, mid));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return !dialled.isEmpty(); }, 5000));
    EXPECT_EQ(dialled, QStringList{QStringLiteral("2002")});
    EXPECT_FALSE(ConversationOpenWith(1002));
    // Away from the edge the conversation opens as before.
    QTest::mouseDClick(tree->Widget(), Qt::LeftButton, {}, QPoint(r.Left + 30, (r.Top + r.Bottom) / 2));
    EXPECT_TRUE(kyttest::WaitUntil([] { return ConversationOpenWith(1002); }, 10000));
    EXPECT_EQ(dialled.size(), 1);
    // The left button beside the name takes the row wherever it is.
    FocusAndSelectNode(tree, nullptr);
    press(Qt::LeftButton, besideName);
    EXPECT_EQ(tree->FocusedNode(), row);
    EXPECT_TRUE(tree->Selected(row));
    // A press on the empty space under the rows lets go of him, whatever the button.
    const int below = tree->ClientHeight() - 3;
    THitInfo empty;
    tree->GetHitTestInfoAt(besideName, below, true, empty);
    ASSERT_EQ(empty.HitNode, nullptr);
    QTest::mouseClick(tree->Widget(), Qt::RightButton, {}, QPoint(besideName, below));
    if (TDarvoManager *manager = DarvoManager())
        manager->ContactListPopup()->CloseMenu();
    EXPECT_EQ(tree->FocusedNode(), nullptr);
    EXPECT_FALSE(tree->Selected(row));
    phone->OnShowPhoneWindow = nullptr;
}

#endif
