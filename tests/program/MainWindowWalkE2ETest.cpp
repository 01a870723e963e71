// The main window of the running program as a new user walks through it: signed in as 1001
// to the test server (its web interface the test service with a demo organisation that has a
// home page, shared folders and the phone), offscreen. Every link of the top bar in every
// state, every tab and menu button of a person's header and every button of the contacts
// window's hot bar is clicked once, as the mouse does; each opens what it says, and the log of
// the whole run holds no error line. A right click on a
// contact group gives the group's menu, one on a person the person's.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/WebAuthUrls.h"
#include "SDK/RichView/RFHelpers.h"
#include "SDK/RichView/RFIButton.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/CatalogViews/Data/DarvoCatalogRcv.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/ElementRows.h"
#include "ZUD/MainWindows/ElementsView.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/FormDarvoTabs.h"
#include "ZUD/MainWindows/MonsterViews.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/RFDefPage.h"
#include "ZUD/MainWindows/RFMonsterHeader.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/Tree/ExVSTree.h"
#include "ZUD/Shell/ContactTree.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "ZUD/Telephony/FormKYTSIPPhone.h"
#include "ZUD/Telephony/PhoneWidgets.h"
#include "ZUD/CatalogViews/CatChoosePhone.h"
#include "SDK/Controls/DDEdit.h"
#include "platform/AudioDevices.h"
#include "SDK/Tree/ExVSTree.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include "TestCatalogStore.h"
#include "TestServer.h"
#include "TestSignIn.h"
#include "TestSip.h"
#include "TestWebCatalog.h"
#include "tests/program/ProgramServerData.h"

#include <QApplication>
#include <QDirIterator>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

#include <gtest/gtest.h>

namespace {

class MainWindowWalkE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::StartServerForData(FServer, FData, {1001u, 1002u, 1003u}));
        kyttest::AddDemoCatalog(FServer);
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
        kyttest::AddDemoWebCatalog(FCatalog);
        FWeb = std::make_unique<kyttest::TTestSignInService>(FServer.Users());
        ASSERT_TRUE(FWeb->Start(0));
        FWeb->SetWebCatalog(&FCatalog);
        // The organisation's home page (a link to the web service's page), its shared folders
        // and its phone, at the test server's SIP proxy, with sound devices of the test's own.
        ASSERT_TRUE(kyttest::SetPublicFolderSettings(FServer, QStringLiteral("\\\\demo-files\\public\\"),
                                                     QStringLiteral("\\\\demo-files\\public"), QString(),
                                                     FWeb->HomePageUrl()));
        QString error;
        ASSERT_TRUE(programtest::AllowPhoneInCatalog(FServer));
        kyttest::AttachSipToServer(FSip, FServer);
        ASSERT_TRUE(FSip.Start(0, &error)) << error.toStdString();
        FProgram = std::make_unique<TKYTApplication>();
        // The deployment's web interface is the test service.
        programtest::ConfigureWebHostsForData(FData, QStringLiteral("127.0.0.1:%1").arg(FWeb->Port()));
        // The phone's proxy, in that same section.
        const QString ini = FData + QStringLiteral("kyt-center.ini");
        kyttest::WriteAll(ini, kyttest::ReadAll(ini) + QStringLiteral("sip_host=127.0.0.1:%1\r\n").arg(FSip.Port()).toUtf8());
        SetWinHTTPTrustedCertificates(FWeb->CertificatePem());
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = FProgram->CreateMainForm();
        ASSERT_NE(form, nullptr);
        auto devices = std::make_unique<TFakeAudioDevices>();
        devices->Inputs = {QStringLiteral("Mic")};
        devices->Outputs = {QStringLiteral("Speaker")};
        TAudioServices::Required().Devices = std::move(devices);
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_TRUE(kyttest::WaitUntil([] { return IsOnline(); }, 30000));
        ASSERT_TRUE(kyttest::WaitUntil([] { return GetDarvoCatalogRCV() && GetDarvoCatalogRCV()->WebCatalogTree(); }, 30000));
        // The colleague 1002 known to the catalogue, in the contacts' "Сотрудники".
        ASSERT_TRUE(kyttest::WaitUntil([&] { return (FPeer = UsersCatalog() ? UsersCatalog()->GetTraderByID(1002) : nullptr); },
                                       30000));
        TContactList *list = FProgram->Links().ContactList();
        ASSERT_NE(list, nullptr);
        FGroup = list->AddGroup(QStringLiteral("Сотрудники"), 0);
        ASSERT_NE(FPeerContact = list->AddUser(1002, QString(), FGroup, QString()), nullptr);
        // The main window, as the program brings it up once the contact list is there.
        ASSERT_TRUE(kyttest::WaitUntil([] { return DarvoMainForm() && DarvoMainForm()->Visible(); }, 30000));
        FMain = DarvoMainForm();
        FMain->SetBounds(0, 0, 1000, 700);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return FMain->Widget()->windowHandle() && FMain->Widget()->windowHandle()->isExposed(); }));
        FState = dynamic_cast<TDarvoMainState *>(FMain->DarvoNavi()->DarvoMainStateView());
        ASSERT_NE(FState, nullptr);
        FPanel = FState->Panel();
    }
    void TearDown() override
    {
        SetRFTickSource(FSavedTicks);
        FProgram.reset();
        FWeb->Stop();
        FSip.Stop();
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }

    TDarvoSubState *Sub() const { return FMain->DarvoNavi()->DarvoSubStateView(); }
    static QPoint Centre(const TRect &aRect) { return QPoint((aRect.Left + aRect.Right) / 2, (aRect.Top + aRect.Bottom) / 2); }
    void ClickPanel(const TRect &aRect) { QTest::mouseClick(FPanel->Widget(), Qt::LeftButton, {}, Centre(aRect)); }
    // An item of a rich view, the pointer brought over it first as a hand does.
    static void ClickItem(TRFControl *aView, TRFItem *aItem, Qt::MouseButton aButton = Qt::LeftButton)
    {
        const TRect r = aItem->ItemRect(false);
        const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - aView->ScrollY());
        QTest::mouseMove(aView->Widget(), at);
        QTest::mouseClick(aView->Widget(), aButton, {}, at);
    }
    void ChooseState(TDarvoMainStateKind aKind)
    {
        ClickPanel(FPanel->BottomButtonRect(aKind));
        ASSERT_EQ(FState->MainStateKind(), aKind);
        FPanel->Widget()->repaint();
    }
    // A menu a click dropped down, closed again.
    static void CloseDroppedMenu(TPopupMenu *aMenu)
    {
        ASSERT_TRUE(kyttest::WaitUntil([aMenu] { return aMenu->Tracking(); }));
        aMenu->CloseMenu();
        ASSERT_TRUE(kyttest::WaitUntil([aMenu] { return !aMenu->Tracking(); }));
    }
    // The list's row of an element (in the list's own coordinates).
    TRect RowOf(TBaseElement *aElement) const
    {
        const std::vector<TBaseElement *> shown = FPanel->Elements();
        for (size_t i = 0; i < shown.size(); ++i)
            if (shown[i] == aElement)
                return FPanel->RowRect(static_cast<Integer>(i));
        return TRect();
    }
    static bool HasTile(TRFDefPage *aPage, const QString &aCaption)
    {
        for (Integer i = 0; i < aPage->ContentDiv()->Count(); ++i)
            if (auto *b = dynamic_cast<TRFIButton *>(aPage->ContentDiv()->GetItemByIndex(i)); b && b->Caption() == aCaption)
                return true;
        return false;
    }
    // The lines of the run's logs that say something went wrong.
    QStringList ErrorLines() const
    {
        FlushLogs();
        static const QRegularExpression fault(QStringLiteral("error|exception|not found|no such|not part of this build"),
                                              QRegularExpression::CaseInsensitiveOption);
        QStringList bad;
        QDirIterator it(FData, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            for (const QString &line : kyttest::ReadUtf16(it.next()).split(QLatin1Char('\n')))
                if (line.contains(fault))
                    bad << line.trimmed();
        return bad;
    }

    QTemporaryDir FDir;
    QString FData;
    kyttest::TKytTestServer FServer;
    kyttest::TTestSipServer FSip;
    kyttest::TTestWebCatalog FCatalog;
    std::unique_ptr<kyttest::TTestSignInService> FWeb;
    std::unique_ptr<TKYTApplication> FProgram;
    TUserElement *FPeer = nullptr;
    TBaseGroup *FGroup = nullptr;
    TBaseUser *FPeerContact = nullptr;
    TFormDarvoMain *FMain = nullptr;
    TDarvoMainState *FState = nullptr;
    TDarvoMainStatePanel *FPanel = nullptr;
    // The clicks' clock: two clicks on the hot bar are told apart by it, not by waiting.
    uint64_t FTicks = 1000000;
    TRFTickSource FSavedTicks = SetRFTickSource([this] { return FTicks; });
};

TEST_F(MainWindowWalkE2E, EveryLinkTabAndHotBarButtonOnceAndTheLogHoldsNoErrorLine)
{
    using TLink = TDarvoMainState::TTopBarLink;
    // The top bar's links in each state, and the page each one opens.
    struct TLinkRow {
        TDarvoMainStateKind State;
        TLink Link;
        TDarvoSubStateKind Opens;
    };
    // In contacts the add link is "Справочник" (the catalogue) for a member of an organisation,
    // else "Поиск" (the search): 1001's group here is no organisation.
    const TLinkRow links[] = {
        {bmskContacts, TLink::tblAdd, bsskGlobalSearch},  {bmskLines, TLink::tblAdd, bsskGlobalAddLines},
        {bmskApps, TLink::tblAdd, bsskGlobalAddApps},  {bmskLastMarks, TLink::tblMyMarks, bsskMarks},
        {bmskLastMarks, TLink::tblAllMarks, bsskMarks},
    };
    for (const TLinkRow &r : links) {
        SCOPED_TRACE(int(r.State) * 10 + int(r.Link));
        ASSERT_NO_FATAL_FAILURE(ChooseState(r.State));
        const TRect link = FPanel->TopBarLinkRect(r.Link);
        ASSERT_FALSE(link.IsEmpty());
        ClickPanel(link);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return Sub()->SubStateKind() == r.Opens && Sub()->SelectedElement(); }, 10000))
            << int(Sub()->SubStateKind());
        // A page without an element of its own has no page tabs.
        Integer cat = 0, id = 0;
        Sub()->SelectedElement()->get2ID(cat, id);
        EXPECT_EQ(Sub()->Header()->SubStateBar->getVisibility() > 0, cat != -1);
    }
    // The person's page: each tab of the header, and its two menu buttons.
    ASSERT_NO_FATAL_FAILURE(ChooseState(bmskContacts));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !RowOf(FPeer).IsEmpty(); }, 10000));
    QTest::mouseClick(FPanel->List()->Widget(), Qt::LeftButton, {}, QPoint(120, Centre(RowOf(FPeer)).y()));
    ASSERT_EQ(FMain->DarvoNavi()->SelectedElement(), FPeer);
    TRFMonsterHeader *header = Sub()->Header();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return header->Visible() && header->SubStateBar->getVisibility() > 0; }));
    header->Format(false);
    const std::pair<TRFIButton *, TDarvoSubStateKind> tabs[] = {{header->subTabButtonNotices, bsskLines},
                                                                {header->subTabButtonMarks, bsskMarks},
                                                                {header->subTabButtonInfo, bsskInfo},
                                                                {header->subTabButtonMessages, bsskMessages}};
    for (const auto &[tab, kind] : tabs) {
        SCOPED_TRACE(int(kind));
        ClickItem(header, tab);
        EXPECT_EQ(Sub()->SubStateKind(), kind);
        header->Format(false);
    }
    ClickItem(header, header->subTabShowMenuForTasksButton);
    ASSERT_NO_FATAL_FAILURE(CloseDroppedMenu(Sub()->TaskMenu()));
    // The organisation shares folders: a person's page has its "Файлы".
    ASSERT_GT(header->subTabShowPublicFilesButton->getVisibility(), 0);
    ClickItem(header, header->subTabShowPublicFilesButton);
    ASSERT_NO_FATAL_FAILURE(CloseDroppedMenu(Sub()->FolderMenu()));
    // The hot bar of the contacts window: each button once, far enough apart not to be a
    // double click.
    TDarvoManager *manager = DarvoManager();
    ASSERT_NE(manager, nullptr);
    TRFControl *bar = manager->HotBar();
    ASSERT_NE(bar, nullptr);
    auto *contacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
    ASSERT_NE(contacts, nullptr);
    contacts->Show();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return contacts->Widget()->windowHandle() && contacts->Widget()->windowHandle()->isExposed(); }));
    // The organisation has a home page: the home button is shown.
    ASSERT_NE(manager->GoHomeHotButton(), nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return manager->GoHomeHotButton()->getVisibility() > 0; }, 30000));
    bar->Format(false);
    // Home: the organisation's tiles page, its link among the tiles.
    ClickItem(bar, manager->GoHomeHotButton());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FState->MainStateKind() == bmskHome; })) << int(FState->MainStateKind());
    auto *home = dynamic_cast<TRFDefPage *>(Sub()->CreatedView(bsskNone));
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(kyttest::WaitUntil([home] { return home->Visible() && HasTile(home, QStringLiteral("Портал")); }));
    // No message is unread: the messages button shows the last conversations.
    const std::pair<TRFIButton *, TDarvoMainStateKind> hot[] = {
        {manager->MsgHotButton(), bmskLastMsgs},
        {manager->NoticeHotButton(), bmskLines},
        {manager->AppsHotButton(), bmskApps},
        {manager->MarksHotButton(), bmskLastMarks},
    };
    for (const auto &[button, state] : hot) {
        ASSERT_NE(button, nullptr);
        SCOPED_TRACE(button->Hint().toStdString());
        FTicks += static_cast<uint64_t>(RFDoubleClickTime()) + 100;
        ClickItem(bar, button);
        EXPECT_TRUE(kyttest::WaitUntil([&] { return FState->MainStateKind() == state; })) << int(FState->MainStateKind());
    }
    // The phone's button: the phone window, its number field, keys and call list shown.
    ASSERT_NE(SipPhoneCtrl(), nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([] { return SipPhoneCtrl()->AllowedPhone(); }, 30000));
    ASSERT_NE(manager->SIPPhoneButton(), nullptr);
    ASSERT_GT(manager->SIPPhoneButton()->getVisibility(), 0);
    FTicks += static_cast<uint64_t>(RFDoubleClickTime()) + 100;
    ClickItem(bar, manager->SIPPhoneButton());
    TFormKYTSIPPhone *phone = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return (phone = SipPhoneWindow()) && phone->Widget()->isVisible(); }));
    ASSERT_NE(phone->CatChoosePhone(), nullptr);
    EXPECT_TRUE(phone->CatChoosePhone()->Edit()->Widget()->isVisible());
    EXPECT_TRUE(phone->BtnAccept()->Widget()->isVisible());
    TWTKeyButton *one = phone->KeyButton(18);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->Caption(), QStringLiteral("1"));
    EXPECT_TRUE(one->Widget()->isVisible());
    EXPECT_TRUE(phone->VSTCalls()->Widget()->isVisible());
    // The status menu of the top bar: "Не беспокоить" chosen in "Мой статус", and the top bar
    // drawn with that status.
    FMain->GoOnTop();
    TPopupMenu *status = manager->StatusMenu();
    ASSERT_NE(status, nullptr);
    ClickPanel(FPanel->StatusMenuButtonRect());
    ASSERT_TRUE(kyttest::WaitUntil([status] { return status->Tracking() && status->Window(); }));
    TMenuItem *mine = nullptr;
    for (Integer i = 0; i < status->Items()->Count(); ++i)
        if (status->Items()->Items(i)->Name == QLatin1String("MAIN_CONTEXT_MENU_ONLINE_STATUS"))
            mine = status->Items()->Items(i);
    ASSERT_NE(mine, nullptr);
    TPopupMenuWindow *w = status->Window();
    QTest::mouseClick(w->Widget()->windowHandle(), Qt::LeftButton, {}, Centre(w->RowRect(w->RowOf(mine))));
    ASSERT_TRUE(kyttest::WaitUntil([w] { return w->SubMenuWindow() != nullptr; }));
    TPopupMenuWindow *sub = w->SubMenuWindow();
    TMenuItem *dnd = nullptr;
    for (Integer i = 0; i < mine->Count(); ++i)
        if (mine->Items(i)->Name.contains(QLatin1String("__DND__")))
            dnd = mine->Items(i);
    ASSERT_NE(dnd, nullptr);
    QTest::mouseClick(sub->Widget()->windowHandle(), Qt::LeftButton, {}, Centre(sub->RowRect(sub->RowOf(dnd))));
    ASSERT_TRUE(kyttest::WaitUntil([] {
        TUserElement *me = UsersCatalog() ? UsersCatalog()->CurrUserElement() : nullptr;
        return me && me->LineStatus() == usOnline && me->LineStatusEx().Contains(ulseDND);
    }, 30000));
    ASSERT_TRUE(kyttest::WaitUntil([status] { return !status->Tracking(); }));
    FPanel->Widget()->repaint();
    kyttest::Pump();
    const QStringList bad = ErrorLines();
    EXPECT_TRUE(bad.isEmpty()) << bad.join(QLatin1Char('\n')).toStdString();
}

// The running program provides every feature the main windows ask for, and its views'
// factory makes a page view for every kind that has one (the tasks and the settings have
// none); nothing of it is logged as an error.
TEST_F(MainWindowWalkE2E, TheProgramProvidesEveryMainWindowFeatureAndAViewForEveryKind)
{
    TDarvoManager *manager = DarvoManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->Links().Complete());
    TDarvoViewFactory *factory = manager->Links().ViewFactory();
    ASSERT_NE(factory, nullptr);
    auto host = std::make_unique<TForm>();
    host->SetBounds(0, 0, 600, 400);
    for (int k = bsskNone; k <= bsskUCBNotifications; ++k) {
        const auto kind = static_cast<TDarvoSubStateKind>(k);
        SCOPED_TRACE(k);
        std::unique_ptr<TWinControl> view(factory->MakeView(kind, host.get()));
        EXPECT_EQ(view != nullptr, kind != bsskTasks && kind != bsskGlobalSettings);
        EXPECT_TRUE(!view || PageViewOf(view.get()));
    }
    host.reset();
    kyttest::Pump();
    const QStringList bad = ErrorLines();
    EXPECT_TRUE(bad.isEmpty()) << bad.join(QLatin1Char('\n')).toStdString();
}

// A right click on a contact group gives the group's commands, though a person is selected;
// a right click on a person gives the person's.
TEST_F(MainWindowWalkE2E, ARightClickOnAGroupGivesTheGroupsMenu)
{
    ASSERT_NO_FATAL_FAILURE(ChooseState(bmskContacts));
    TRFElementsView *list = FPanel->List();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !RowOf(FPeer).IsEmpty(); }, 10000));
    QTest::mouseClick(list->Widget(), Qt::LeftButton, {}, QPoint(120, Centre(RowOf(FPeer)).y()));
    ASSERT_EQ(FMain->DarvoNavi()->SelectedElement(), FPeer);
    TRFIGroup *group = nullptr;
    for (Integer i = 0; i < list->Items()->Count() && !group; ++i)
        if (auto *g = dynamic_cast<TRFIGroup *>(list->Items()->GetItemByIndex(i)); g && g->ContactGroup() == FGroup)
            group = g;
    ASSERT_NE(group, nullptr);
    TPopupMenu *menu = DarvoManager()->ContactListPopup();
    const auto shown = [menu](const char *aName) {
        TMenuItem *found = nullptr;
        std::function<void(TMenuItem *)> walk = [&](TMenuItem *aItems) {
            for (Integer i = 0; aItems && i < aItems->Count() && !found; ++i) {
                if (aItems->Items(i)->Name == QLatin1String(aName))
                    found = aItems->Items(i);
                walk(aItems->Items(i));
            }
        };
        walk(menu->Items());
        return found && found->Visible();
    };
    const struct {
        bool OnGroup;
        bool GroupItems;
    } rows[] = {{true, true}, {false, false}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.OnGroup);
        if (r.OnGroup)
            ClickItem(list, group->GetItemByIndex(0), Qt::RightButton);
        else
            QTest::mouseClick(list->Widget(), Qt::RightButton, {}, QPoint(120, Centre(RowOf(FPeer)).y()));
        ASSERT_TRUE(kyttest::WaitUntil([menu] { return menu->Tracking(); }));
        EXPECT_EQ(shown("miDeleteGroupFromContacts"), r.GroupItems);
        EXPECT_EQ(shown("miSetFolderStyle"), r.GroupItems);
        EXPECT_EQ(shown("miMoveGroupTo"), r.GroupItems);
        EXPECT_EQ(shown("miDeleteFromContacts"), !r.GroupItems);
        EXPECT_EQ(shown("MONSTER_MENU_OPEN_MESSAGES"), !r.GroupItems);
        menu->CloseMenu();
        ASSERT_TRUE(kyttest::WaitUntil([menu] { return !menu->Tracking(); }));
    }
}

// Files dropped on a person of the contacts tree go into that person's composer, in the
// conversation window, though the main window shows another conversation; the other
// conversation's composer stays closed.
TEST_F(MainWindowWalkE2E, FilesDroppedOnAPersonGoIntoHisComposer)
{
    TUserElement *other = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return (other = UsersCatalog()->GetTraderByID(1003)) != nullptr; }, 30000));
    ShowMainFormPage(bmskContacts, bsskMessages, other, QString(), false);
    auto *shown = dynamic_cast<TMonsterBaseView *>(FMain->DarvoNavi()->getActiveMonsterView());
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->SelectedElement(), other);
    auto *contacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
    ASSERT_NE(contacts, nullptr);
    contacts->Show();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return contacts->Widget()->windowHandle() && contacts->Widget()->windowHandle()->isExposed(); }));
    TExVSTree *tree = contacts->Tree();
    PVirtualNode row = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        for (row = tree->GetFirst(); row && contacts->View()->GetNodeObject(row) != FPeerContact; row = tree->GetNext(row)) {
        }
        return row != nullptr;
    }, 10000));
    QTemporaryDir files;
    const QString file = files.filePath(QStringLiteral("отчёт.txt"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Отчёт");
    f.close();
    // From a file manager: over the person's row, and dropped there.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(file)});
    const TRect r = tree->GetDisplayRect(row, -1, false);
    const QPoint at = Centre(r);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    // A local file's link warns that others may not reach it: the user takes note.
    // (Answered whenever it comes: the conversation window opens first.)
    QStringList warnings;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&warnings] {
        QWidget *modal = QApplication::activeModalWidget();
        for (TCustomForm *f : Screen().Forms())
            if (auto *m = dynamic_cast<TMessageForm *>(f); modal && m && m->Widget() == modal)
                if (TWTButton *ok = m->FindButton(mrOk); ok && ok->Widget()->isVisible()) {
                    warnings << m->Message()->Caption();
                    QTest::mouseClick(ok->Widget(), Qt::LeftButton, Qt::NoModifier, ok->Widget()->rect().center());
                    return;
                }
    });
    answer.start(10);
    QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->Widget(), &enter);
    QDragMoveEvent move(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->Widget(), &move);
    QDropEvent drop(QPointF(at), actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->Widget(), &drop);
    TFormDarvoTabs *tabs = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return (tabs = FindTabsFormForElement(FPeer)) != nullptr; }, 10000));
    auto *view = dynamic_cast<TMonsterBaseView *>(tabs->DarvoNavi()->getActiveMonsterView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->SelectedElement(), FPeer);
    auto *edit = dynamic_cast<TWTRichEdit *>(view->VisibleEditor());
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(kyttest::WaitUntil([&] { return edit->Text().contains(QStringLiteral("отчёт.txt")); }))
        << edit->Text().toStdString();
    EXPECT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
    // The main window's conversation with the other person kept its composer closed.
    EXPECT_EQ(shown->VisibleEditor(), nullptr);
}

} // namespace
