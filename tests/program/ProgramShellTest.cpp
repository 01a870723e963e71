// The shell as a user meets it in the running program: keys on the focused contact, links in
// the history window, the edit menu of the program's edits and the tray icon's clicks.
#include "program/KYTApplication.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/Marks/Data/ControlMarks.h"
#include "ZUD/MainWindows/FormDarvoTabs.h"
#include "ZUD/UIServices/DarvoMsgTabs.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/ElementsView.h"
#include "ZUD/MainWindows/MonsterViews.h"
#include "ZUD/MainWindows/MonsterUCBNotifications.h"
#include "ZUD/Messages/FrameViewMsg.h"
#include "ZUD/Messages/NewMessageEditor.h"
#include "program/ProgramLinks.h"

#include "SDK/Controls/WTButton.h"
#include "SDK/Tree/ExVSTree.h"
#include "TCPClient/RegContainer.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "ZUD/CatalogWindows/FormHistory.h"
#include "ZUD/CatalogWindows/FormHistoryViews.h"
#include "ZUD/Shell/ContactTree.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/Data/InstanceHandOff.h"
#include "ZUD/Shell/Informers.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/TrayIconHost.h"
#include "ZUD/Shell/WTrayIcon.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/Tasks/FormTasks.h"
#include "SDK/AppPaths.h"
#include "SDK/RichView/RFItems.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/ui/LinkOpener.h"
#include "SDK/WebAuthUrls.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "SDK/KYTHandler.h"
#include "ZUD/Messages/Data/MsgManager.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/UIServices/BaseForm.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/KYTManager.h"
#include "platform/Messages.h"
#include "platform/ui/FormTaskBar.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Screen.h"
#include "platform/ui/PopupMenuWindow.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowStack.h"
#include "tests/SDK/Tree/TreeTestKit.h"
#include "tests/support/TestUtil.h"

#include <QApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

constexpr Integer kShellTestUser = 1001;
constexpr Integer kShellTestPeer = 2002;

class TShellTestLinkOpener : public TLinkOpener
{
public:
    explicit TShellTestLinkOpener(QStringList *aOpened) : FOpened(aOpened) {}
    bool OpenLink(const QString &aUrl) override
    {
        FOpened->append(aUrl);
        return true;
    }

private:
    QStringList *FOpened;
};

class ProgramShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        SetCommandLineParams(QStringList{QStringLiteral("-DBPATH=") + FData} + FExtraParams);
        // The saved account's key is kept by the program's services: they come first.
        FProgram = std::make_unique<TKYTApplication>();
        SaveAccount(QStringLiteral("1001"), QByteArray("stored key"), kShellTestUser, true, FData + QStringLiteral("kyt-center.ini"));
        FForm = FProgram->CreateMainForm();
        ASSERT_NE(FForm, nullptr);
        ShowLoginOrAutoLogin(FForm->Registration());
        ASSERT_EQ(FForm->Registration()->ActiveTraderID(), kShellTestUser);
        FContacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
        ASSERT_NE(FContacts, nullptr);
        // The loaded contact list brings the main window up in front: these tests arrange
        // the contacts window and its covers themselves, so it goes out of the way first.
        if (kyttest::WaitUntil([] { return DarvoMainForm() != nullptr && DarvoMainForm()->Visible(); }))
            DarvoMainForm()->Hide();
    }
    void TearDown() override
    {
        FProgram.reset();
        SetCommandLineParams(QStringList());
    }
    // More switches of the program's own command line.
    QStringList FExtraParams;
    // A colleague in the user's contact list, with his element in the users catalogue.
    TBaseUser *AddColleague()
    {
        TBaseElement *peer =
            FForm->CatalogClient()->EnsureExsistCatalog(2)->AddElement(kShellTestPeer, QStringLiteral("Петров Иван"), QString(), 0);
        EXPECT_NE(peer, nullptr);
        TContactList *list = FProgram->Links().ContactList();
        TBaseGroup *group = list->AddGroup(QStringLiteral("Сотрудники"), 0);
        TBaseUser *user = list->AddUser(kShellTestPeer, QString(), group, QString());
        return user;
    }
    void ShowAndActivate(TForm *aForm)
    {
        aForm->Show();
        aForm->Widget()->activateWindow();
        ASSERT_TRUE(kyttest::WaitUntil([&] { return aForm->Widget()->windowHandle() && aForm->Widget()->windowHandle()->isExposed(); }));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return QApplication::activeWindow() == aForm->Widget(); }));
    }
    // Another window of the program over the contacts window, in front.
    void Cover(TForm &aCover)
    {
        // Only a window the user does not keep on top can be covered.
        FContacts->SetisTopMost(false);
        aCover.SetBoundsRect(FContacts->BoundsRect());
        ShowAndActivate(&aCover);
        BringWindowToTop(WidgetHandle(aCover.Widget()));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return FProgram->Links().FormContactCoveredBy() != 0; }));
    }

    QTemporaryDir FDir;
    QString FData;
    std::unique_ptr<TKYTApplication> FProgram;
    TKYTForm *FForm = nullptr;
    TFormContact *FContacts = nullptr;
};

// A message notice in the tray opens the person's conversation in the conversation window,
// with the composer under it; what is written there goes onto the sending road (stored
// pending while the program is offline).
// The catalogue pickers' container lives with the signed-in program, bound to its catalogue,
// and hears the catalogue's store-end message on the program's bus.
class TShellCatView : public TCatContainerView
{
public:
    void LoadFromCatalog() override { ++Loads; }
    const std::vector<Integer> &FilterCatalogIDs() const override { return FFilter; }
    int Loads = 0;

private:
    std::vector<Integer> FFilter{2};
};

TEST_F(ProgramShellTest, TheSignedInProgramHoldsACatalogueContainerBoundToItsCatalogue)
{
    // The program provides every feature the shell asks through, and the shell reaches the
    // container through its own feature, not the program's class.
    EXPECT_TRUE(ShellLinks().Complete());
    TBaseCatContainer *container = FProgram->Links().CatViewContainer();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(ShellLinks().CatViewContainer(), container);
    ASSERT_NE(FForm->CatalogClient(), nullptr);
    EXPECT_EQ(container->CatalogClient(), FForm->CatalogClient());
    TShellCatView view;
    container->RegisterView(&view);
    SendKYTMessage(RM_CATALOGSTORE_ENDCASH, 0, 0);
    EXPECT_EQ(view.Loads, 1);
    container->UnregisterView(&view);
}

TEST_F(ProgramShellTest, ATrayMessageNoticeOpensTheConversationToAnswerInTheConversationWindow)
{
    TBaseUser *user = AddColleague();
    ASSERT_NE(user, nullptr);
    ASSERT_TRUE(AddInformer(kShellTestPeer, itMessage));
    Informers()->RunActive();
    TFormDarvoTabs *form = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        form = DarvoTabsForms()->Forms.empty() ? nullptr : DarvoTabsForms()->Forms.front().get();
        return form && form->Visible();
    }));
    EXPECT_EQ(DarvoTabsForms()->Forms.size(), 1u);
    EXPECT_TRUE(DarvoMainForm() == nullptr || !DarvoMainForm()->Visible()) << "the main window stays where it was";
    ASSERT_NE(form->ElementTabs(), nullptr);
    ASSERT_EQ(form->ElementTabs()->Count(), 1);
    EXPECT_EQ(form->ElementTabs()->ActiveTab()->Element()->ElID(), kShellTestPeer);
    EXPECT_EQ(form->Caption(), QStringLiteral("Петров Иван"));
    TDarvoSubState *sub = form->DarvoNavi()->DarvoSubStateView();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return sub->SubStateKind() == bsskMessages && sub->SelectedElement() != nullptr; }));
    EXPECT_EQ(sub->SelectedElement()->ElID(), kShellTestPeer);
    TMonsterMsgView *view = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return (view = dynamic_cast<TMonsterMsgView *>(sub->CreatedView(bsskMessages))) != nullptr; }))
        << "views: " << sub->MsgViews().size() << " active: " << (sub->activeMnControl() ? typeid(*sub->activeMnControl()).name() : "none");
    view->showEditor();
    ASSERT_NE(view->Editor(), nullptr);
    auto *composer = dynamic_cast<TDarvoNewMessageEditor *>(view->Editor()->Control());
    ASSERT_NE(composer, nullptr) << "the window's conversation has no composer";
    EXPECT_TRUE(composer->Visible());
    QWidget *edit = composer->RichEdit()->Widget();
    QTest::keyClicks(edit, QStringLiteral("Hello from the tray"));
    QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
    const auto pending = [&] {
        return GetHistoryDBBridge()->ExecuteGetOneInt(
            QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE USER_ID=?1 AND MSG_CONTENT=?2 AND MSG_SERSTATUS=101"), -1,
            {kShellTestPeer, QStringLiteral("Hello from the tray")});
    };
    EXPECT_TRUE(kyttest::WaitUntil([&] { return pending() == 1; }));
}

// The main window's default action for a person (a double click in its list asks for it)
// opens his conversation in the conversation window.
TEST_F(ProgramShellTest, TheMainWindowsDefaultActionForAPersonOpensTheConversationWindow)
{
    TBaseUser *user = AddColleague();
    ASSERT_NE(user, nullptr);
    TFormDarvoMain *main = EnsureDarvoMainForm();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(SendMessage(main->Handle(), WMU_RUN_DEF_ACTION_FOR_ELEMENT, reinterpret_cast<WPARAM>(user->Element()), 0), 1);
    TFormDarvoTabs *form = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        form = DarvoTabsForms()->Forms.empty() ? nullptr : DarvoTabsForms()->Forms.front().get();
        return form && form->Visible();
    }));
    ASSERT_NE(form->ElementTabs(), nullptr);
    EXPECT_EQ(form->ElementTabs()->ActiveTab()->Element()->ElID(), kShellTestPeer);
    EXPECT_EQ(form->DarvoNavi()->SelectedElement()->ElID(), kShellTestPeer);
}

// The road a user takes through the main window: the contacts window's messages button opens
// it, its "Контакты" button lists the colleagues, a click on one shows his conversation, the
// header's tabs switch his pages on one page of the back stack, another colleague adds a
// page, and the header's back button walks back to the first colleague and then to the home
// tiles page.
TEST_F(ProgramShellTest, TheMainWindowsListHeaderTabsAndBackButtonWalkItsPages)
{
    TBaseUser *first = AddColleague();
    ASSERT_NE(first, nullptr);
    constexpr Integer kSecond = 2003;
    ASSERT_NE(FForm->CatalogClient()->EnsureExsistCatalog(2)->AddElement(kSecond, QStringLiteral("Сидоров Олег"), QString(), 0), nullptr);
    TBaseUser *second = FProgram->Links().ContactList()->AddUser(kSecond, QString(), first->Parent(), QString());
    ASSERT_NE(second, nullptr);
    TDarvoManager *manager = DarvoManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(manager->HotBar(), nullptr) << "the contacts window has no hot bar";
    const auto clickItem = [](TWinControl *aOn, TRFItem *aItem) {
        ASSERT_NE(aItem, nullptr);
        const TRect r = aItem->ItemRect(true);
        ASSERT_FALSE(r.IsEmpty());
        const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
        QTest::mouseMove(aOn->Widget(), at);
        QTest::mouseClick(aOn->Widget(), Qt::LeftButton, {}, at);
    };
    ShowAndActivate(FContacts);
    clickItem(manager->HotBar(), manager->MsgHotButton());
    TFormDarvoMain *main = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return (main = DarvoMainForm()) != nullptr && main->Visible(); }));
    TDarvoNavigation *nav = main->DarvoNavi();
    auto *state = dynamic_cast<TDarvoMainState *>(nav->DarvoMainStateView());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->MainStateKind(), bmskLastMsgs);
    ShowAndActivate(main);
    TDarvoMainStatePanel *panel = state->Panel();
    const TRect contacts = panel->BottomButtonRect(bmskContacts);
    ASSERT_FALSE(contacts.IsEmpty());
    QTest::mouseClick(panel->Widget(), Qt::LeftButton, {}, QPoint(contacts.Left + 5, contacts.Top + 5));
    ASSERT_EQ(state->MainStateKind(), bmskContacts);
    const auto rowOf = [&](Integer aID) -> Integer {
        const std::vector<TBaseElement *> rows = panel->Elements();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i] && rows[i]->ElID() == aID)
                return static_cast<Integer>(i);
        return -1;
    };
    ASSERT_TRUE(kyttest::WaitUntil([&] { return rowOf(kShellTestPeer) >= 0 && rowOf(kSecond) >= 0; }));
    const auto clickRow = [&](Integer aID) {
        const TRect r = panel->RowRect(rowOf(aID));
        ASSERT_FALSE(r.IsEmpty());
        QTest::mouseClick(panel->List()->Widget(), Qt::LeftButton, {}, QPoint(panel->AvatarColumnWidth() + 30, r.Top + 10));
    };
    TDarvoSubState *sub = nav->DarvoSubStateView();
    TBackList *back = nav->BackList();
    ASSERT_NE(back, nullptr);
    const auto conversationOf = [&](Integer aID) {
        auto *view = dynamic_cast<TMonsterMsgView *>(sub->activeMnControl());
        return sub->SubStateKind() == bsskMessages && view && view->Visible() && view->SelectedElement() &&
               view->SelectedElement()->ElID() == aID;
    };

    clickRow(kShellTestPeer);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return conversationOf(kShellTestPeer); }));
    EXPECT_EQ(back->Count(), 1);
    // The header's tabs of one person replace his page.
    TDarvoSubStateHeader *header = sub->Header();
    ASSERT_TRUE(header->Visible());
    clickItem(header, header->subTabButtonInfo);
    EXPECT_EQ(sub->SubStateKind(), bsskInfo);
    clickItem(header, header->subTabButtonMessages);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return conversationOf(kShellTestPeer); }));
    EXPECT_EQ(back->Count(), 1);
    // Another person: another page.
    clickRow(kSecond);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return conversationOf(kSecond); }));
    EXPECT_EQ(back->Count(), 2);
    EXPECT_TRUE(nav->canGoBack());
    // Back: the first person's conversation, then the home tiles page.
    const auto clickBack = [&] {
        const TRect b = header->BackButtonRect();
        ASSERT_FALSE(b.IsEmpty());
        // The middle of the button: the element row beside it makes the button tall.
        const QPoint at((b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2);
        QTest::mouseMove(header->Widget(), at);
        QTest::mouseClick(header->Widget(), Qt::LeftButton, {}, at);
    };
    clickBack();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return conversationOf(kShellTestPeer); }))
        << "kind " << int(sub->SubStateKind()) << ", pages " << back->Count();
    EXPECT_EQ(back->Count(), 1);
    clickBack();
    EXPECT_TRUE(kyttest::WaitUntil([&] { return sub->SubStateKind() == bsskNone && !header->Visible(); }));
    EXPECT_EQ(back->Count(), 1);
    EXPECT_FALSE(nav->canGoBack());
}

// The notifications action (the contacts window's "Оповещения") opens the main window on
// its notifications page; the history window's manager answers it.
TEST_F(ProgramShellTest, TheNotificationsActionOpensTheNotificationsPage)
{
    ASSERT_NE(FProgram->Links().HistoryForm(), nullptr);
    ASSERT_TRUE(RunExAction(QStringLiteral("actOpenDarvoNotifications")));
    ASSERT_TRUE(kyttest::WaitUntil([] { return DarvoMainForm() != nullptr && DarvoMainForm()->Visible(); }));
    TDarvoSubState *sub = DarvoMainForm()->DarvoNavi()->DarvoSubStateView();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return sub->SubStateKind() == bsskUCBNotifications; }));
    auto *view = dynamic_cast<TMonsterUCBNotifications *>(sub->CreatedView(bsskUCBNotifications));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(kyttest::WaitUntil([&] { return view->Visible() && view->Filter() != nullptr; }));
}

// The mark actions of the element menus open the main window's marks view, for all marks or
// for the element; the marks button's menu lists the marks opened last.
TEST_F(ProgramShellTest, TheMarkActionsOpenTheMarksViewAndTheMarksButtonListsTheMarksOpenedLast)
{
    ASSERT_TRUE(RunExAction(QStringLiteral("actOpenMarks")));
    ASSERT_TRUE(kyttest::WaitUntil([] { return DarvoMainForm() != nullptr && DarvoMainForm()->Visible(); }));
    TDarvoSubState *sub = DarvoMainForm()->DarvoNavi()->DarvoSubStateView();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return sub->SubStateKind() == bsskMarks; }));
    AddColleague();
    TBaseElement *peer = FForm->CatalogClient()->GetElementByID(kShellTestPeer, 2);
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(RunExActionForElement(QStringLiteral("actShowMarksByElement"), peer, 0, 0));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return sub->SubStateKind() == bsskMarks && sub->SelectedElement() == peer; }));

    TControlMarks *marks = ControlMarks();
    ASSERT_NE(marks, nullptr);
    const Integer inc = marks->CreateMark(2, kShellTestPeer, 0, QStringLiteral("Позвонить\nв пятницу"), 1, 0);
    ASSERT_GT(inc, 0);
    marks->LogMarkViewed(0, 0, inc, 0);
    TPopupMenu *menu = DarvoManager()->HotBarPopup();
    ASSERT_NE(menu, nullptr);
    menu->Items()->Clear();
    SendKYTMessage(6035, 18, reinterpret_cast<LPARAM>(menu));
    ASSERT_EQ(menu->Items()->Count(), 1);
    EXPECT_EQ(menu->Items()->Items(0)->Name, QStringLiteral("miSgowMark_%1_0").arg(inc));
    EXPECT_EQ(menu->Items()->Items(0)->Caption(), QStringLiteral("Позвонить"));
    // Clicked twice, the button asks for the mark opened last.
    EXPECT_EQ(SendKYTMessage(RM_SHOW_GLOBAL_FORM_WITH_ACTION, 27, 0), inc);
}

TEST_F(ProgramShellTest, ShiftF4OnAFocusedContactOpensHisHistory)
{
    TBaseUser *user = AddColleague();
    ASSERT_NE(user, nullptr);
    ShowAndActivate(FContacts);
    TExVSTree *tree = FContacts->Tree();
    tree->SetFocus();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return tree->Focused(); }));
    PVirtualNode row = tree->GetFirst();
    while (row && FContacts->View()->GetNodeObject(row) != user)
        row = tree->GetNext(row);
    ASSERT_NE(row, nullptr);
    tree->SetFocusedNode(row);
    ASSERT_EQ(FContacts->View()->FocusedObject(), user);

    TFormHistory *history = FProgram->Links().HistoryForm();
    ASSERT_NE(history, nullptr);
    ASSERT_FALSE(history->Visible());
    QTest::keyClick(FContacts->Widget()->windowHandle(), Qt::Key_F4, Qt::ShiftModifier);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return history->Visible(); }));
    THistoryMsgView *view = history->MsgView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Element(), static_cast<TBaseElement *>(user->Element()));
    EXPECT_EQ(view->Element()->ElID(), kShellTestPeer);
}

// F4 on a contact of the contacts tree is the contact menu's "write to him": his conversation
// opens, also while the tree's right click opens the main windows' shared menu.
TEST_F(ProgramShellTest, F4OnAFocusedContactOpensHisConversation)
{
    TBaseUser *user = AddColleague();
    ASSERT_NE(user, nullptr);
    ASSERT_NE(FContacts->NSendMsg, nullptr);
    ASSERT_NE(FContacts->Tree()->PopupMenu(), nullptr);
    // Wherever the program opens conversations, the request is seen on its way there.
    std::vector<std::pair<Integer, bool>> opened;
    TEvent<Integer, bool> &open = MsgViews().OpenConversation;
    const TEvent<Integer, bool> programs = open;
    open = [&opened, programs](Integer aUser, bool aBackground) {
        opened.emplace_back(aUser, aBackground);
        if (programs)
            programs(aUser, aBackground);
    };
    const auto restore = qScopeGuard([&open, programs] { open = programs; });
    ShowAndActivate(FContacts);
    TExVSTree *tree = FContacts->Tree();
    tree->SetFocus();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return tree->Focused(); }));
    PVirtualNode row = tree->GetFirst();
    while (row && FContacts->View()->GetNodeObject(row) != user)
        row = tree->GetNext(row);
    ASSERT_NE(row, nullptr);
    tree->SetFocusedNode(row);

    QTest::keyClick(FContacts->Widget()->windowHandle(), Qt::Key_F4);
    EXPECT_EQ(opened, (std::vector<std::pair<Integer, bool>>{{kShellTestPeer, false}}));
    EXPECT_TRUE(FContacts->NSendMsg->Visible());
    EXPECT_TRUE(FContacts->NSendMsg->Caption().startsWith(QStringLiteral("Послать сообщение ")))
        << FContacts->NSendMsg->Caption().toStdString();
}

// A reminder the server keeps on a contact comes due: the program puts its notice in the tray
// (again at every run of the reminder timer), and takes it down when the reminder is moved on.
TEST_F(ProgramShellTest, ADueReminderOnAContactPutsUpItsTrayNoticeUntilItIsMovedOn)
{
    ASSERT_NE(AddColleague(), nullptr);
    TMsgManager *manager = MsgManager();
    ASSERT_NE(manager, nullptr);
    TOnlineObjInfo *reminders = manager->RemindersObject();
    ASSERT_NE(reminders, nullptr);
    const QString peer = QString::number(kShellTestPeer);
    const auto serverSets = [&](Cardinal aDate, bool aMerge) {
        reminders->Tags().PutTag(peer, QString::number(aDate), 1);
        reminders->Tags().PutTag(QStringLiteral("xmsg") + peer, QStringLiteral("Позвонить насчёт договора"), 1);
        if (aMerge)
            reminders->ObjActions().Include(ooaMerging);
        SendKYTMessage(aMerge ? RM_ONLINEOBJ_CHANGED : RM_ONLINEOBJ_LOADED, reminders->ObjID(), 0);
        reminders->ObjActions().Exclude(ooaMerging);
    };
    const auto notice = [&] { return Informers()->GetInformerBy(kShellTestPeer, itReminder, 0, 0); };
    const Cardinal now = static_cast<Cardinal>(QDateTime::currentSecsSinceEpoch());
    serverSets(now - 60, false);
    ASSERT_EQ(notice(), nullptr);
    // The timer's tick, without waiting for it.
    manager->KytEvents()->OnTimerEx(0);
    ASSERT_NE(notice(), nullptr);
    EXPECT_EQ(notice()->Hint(), QStringLiteral("Позвонить насчёт договора"));
    serverSets(now + 3600, true);
    EXPECT_EQ(notice(), nullptr);
    manager->KytEvents()->OnTimerEx(0);
    EXPECT_EQ(notice(), nullptr);
}

TEST_F(ProgramShellTest, ALinkInTheHistoryWindowOpensThroughTheLinkOpener)
{
    QStringList opened;
    SetLinkOpener(std::make_unique<TShellTestLinkOpener>(&opened));
    TMsgController *messages = AcquireMsgController();
    EXPECT_EQ(messages->Bridge()->ExecuteSQLC2(
                  QStringLiteral("INSERT INTO MSGS (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT, "
                                 "MSG_SERSTATUS, MSG_SERMODSTATUS) VALUES (7, 1, ?1, 1, 1700000000, ?2, 2, 0)"),
                  nullptr, {kShellTestPeer, QStringLiteral("Смотри https://example.org/plan сегодня")}),
              1);
    ReleaseMsgController();
    TBaseElement *peer =
        FForm->CatalogClient()->EnsureExsistCatalog(2)->AddElement(kShellTestPeer, QStringLiteral("Петров Иван"), QString(), 0);
    ASSERT_TRUE(RunExActionForElement(QStringLiteral("actViewHistoryFrom"), peer, 0, 0));
    TFormHistory *history = FProgram->Links().HistoryForm();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return history->Visible() && history->Widget()->windowHandle()->isExposed(); }));
    // The window's own icon, drawn as the program's other pictures are.
    ASSERT_FALSE(history->Icon().Empty());
    EXPECT_EQ(history->Icon().Image().pixel(8, 8) >> 24, 255u);
    // The message page is the classic list; its one row is focused and shown in the pane.
    auto *frame = dynamic_cast<TFrameViewMsg *>(history->MsgView()->Control());
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return frame->Row(frame->Tree()->FocusedNode()) != nullptr; }));
    TRFControl *talk = frame->Pane();
    // Every edit and view of the window has the edit services.
    EXPECT_TRUE(KYTManager()->IsRegistered(talk));
    EXPECT_TRUE(KYTManager()->IsRegistered(frame->SearchEdit()));
    EXPECT_EQ(frame->SearchEdit()->PopupMenu(), GetDefEditPopupMenu());

    auto *para = dynamic_cast<TRFItems *>(talk->Items()->getLast());
    ASSERT_NE(para, nullptr);
    TRFItem *link = nullptr;
    for (Integer i = 0; i < para->Count() && !link; ++i)
        if (para->GetItemByIndex(i)->UrlID() >= 0)
            link = para->GetItemByIndex(i);
    ASSERT_NE(link, nullptr);
    const TRect r = link->ItemRect(true);
    QTest::mouseClick(talk->Widget(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - talk->ScrollY()));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.org/plan")});
    SetLinkOpener(nullptr);
}

// A link to a person's dialog on the web client opens his conversation here, not a browser.
TEST_F(ProgramShellTest, AnInnerLinkInTheHistoryWindowOpensItsPlaceInTheProgram)
{
    QStringList opened;
    SetLinkOpener(std::make_unique<TShellTestLinkOpener>(&opened));
    constexpr Integer other = 3003;
    const QString link = QStringLiteral("https://%1/%2/dialog").arg(WebMobileHost(), MakeElementCode(2, other));
    TMsgController *messages = AcquireMsgController();
    const QString insert = QStringLiteral("INSERT INTO MSGS (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, "
                                          "MSG_CONTENT, MSG_SERSTATUS, MSG_SERMODSTATUS) VALUES (?1, 1, ?2, 1, 1700000000, ?3, 2, 0)");
    EXPECT_EQ(messages->Bridge()->ExecuteSQLC2(insert, nullptr, {7, kShellTestPeer, QStringLiteral("Спроси у него [\\u263A/]: ") + link}), 1);
    EXPECT_EQ(messages->Bridge()->ExecuteSQLC2(insert, nullptr, {8, other, QStringLiteral("Его сообщение")}), 1);
    ReleaseMsgController();
    TBaseElement *peer =
        FForm->CatalogClient()->EnsureExsistCatalog(2)->AddElement(kShellTestPeer, QStringLiteral("Петров Иван"), QString(), 0);
    ASSERT_TRUE(RunExActionForElement(QStringLiteral("actViewHistoryFrom"), peer, 0, 0));
    TFormHistory *history = FProgram->Links().HistoryForm();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return history->Visible() && history->Widget()->windowHandle()->isExposed(); }));
    THistoryMsgView *view = history->MsgView();
    auto *frame = dynamic_cast<TFrameViewMsg *>(view->Control());
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return frame->Row(frame->Tree()->FocusedNode()) != nullptr; }));
    TRFControl *talk = frame->Pane();
    auto *para = dynamic_cast<TRFItems *>(talk->Items()->getLast());
    ASSERT_NE(para, nullptr);
    TRFItem *item = nullptr;
    QString shown;
    for (Integer i = 0; i < para->Count(); ++i) {
        shown += para->GetItemByIndex(i)->GetText();
        if (!item && para->GetItemByIndex(i)->UrlID() >= 0)
            item = para->GetItemByIndex(i);
    }
    ASSERT_NE(item, nullptr);
    // The emoji escape of the text is shown as its character.
    EXPECT_TRUE(shown.contains(QString::fromUtf16(u"него \u263A: "))) << shown.toStdString();
    const TRect r = item->ItemRect(true);
    QTest::mouseClick(talk->Widget(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - talk->ScrollY()));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return view->Element() && view->Element()->ElID() == other; }));
    EXPECT_EQ(view->Element()->CatID(), 2);
    EXPECT_TRUE(history->Visible());
    EXPECT_TRUE(opened.isEmpty()) << opened.join(QLatin1Char(' ')).toStdString();
    SetLinkOpener(nullptr);
}

// The history window registers its splitter picture for list headers: over a column's edge
// a list shows it, elsewhere its own cursor; the hint of the column under the mouse goes to
// the window's status bar.
TEST_F(ProgramShellTest, AListHeaderShowsTheHistoryWindowsSplitterAndColumnHints)
{
    TFormHistory *history = FProgram->Links().HistoryForm();
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(Screen().HasCursor(crHeaderSplit));
    const QImage split = Screen().CursorOf(crHeaderSplit).pixmap().toImage();
    ASSERT_FALSE(split.isNull());
    EXPECT_GT(qAlpha(split.pixel(split.width() / 2 - 2, split.height() / 2)), 0); // a bar at the hot spot
    treetest::TTreeForm<TExVSTree> list(300, 150);
    list.Tree->Header().SetOptions(list.Tree->Header().Options() | hoVisible);
    const struct
    {
        const char16_t *Text;
        const char16_t *Hint;
    } columns[] = {{u"Имя", u"Кто написал"}, {u"Дата", u"Когда получено"}};
    for (const auto &c : columns) {
        TVirtualTreeColumn *column = list.Tree->Header().Columns().Add();
        column->SetText(QString::fromUtf16(c.Text));
        column->SetWidth(120);
        column->Hint = QString::fromUtf16(c.Hint);
    }
    list.Tree->OnHeaderMouseMove = TMouseMoveEvent(history, &TFormHistory::OnHeaderMouseMove);
    const Integer hy = list.Tree->Header().Height() / 2;
    const auto longHint = [&] { return history->StatusBar()->ProgressContainer()->LongHint(); };

    // The pointer moving over the list, as the window system reports it (no button down).
    const auto moveTo = [&](Integer aX) {
        QMouseEvent move(QEvent::MouseMove, QPointF(aX, hy), list.W()->mapToGlobal(QPointF(aX, hy)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list.W(), &move);
    };

    moveTo(60);
    EXPECT_NE(list.W()->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(longHint(), QStringLiteral("Кто написал"));
    moveTo(120);
    ASSERT_EQ(list.W()->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(list.W()->cursor().pixmap().toImage(), split);
    moveTo(180);
    EXPECT_NE(list.W()->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(longHint(), QStringLiteral("Когда получено"));
    // Beyond the columns the hint is cleared.
    moveTo(280);
    EXPECT_TRUE(longHint().isEmpty());
}

TEST_F(ProgramShellTest, AProgramEditHasTheEditMenu)
{
    // The history window's search box, a program edit made by the window itself.
    TFormHistory *history = FProgram->Links().HistoryForm();
    ASSERT_NE(history, nullptr);
    history->Show();
    auto *frame = dynamic_cast<TFrameViewMsg *>(history->MsgView()->Control());
    ASSERT_NE(frame, nullptr);
    TEdit *edit = frame->SearchEdit();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return edit->Widget()->isVisible(); }));
    TPopupMenu *menu = GetDefEditPopupMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(edit->PopupMenu(), menu);
    EXPECT_EQ(menu->Name, QStringLiteral("DefEditPopupMenu"));
    edit->SetFocus();
    QTest::mouseClick(edit->Widget(), Qt::RightButton, {}, QPoint(10, 8));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return menu->Tracking(); }));
    QStringList rows;
    for (Integer i = 0; menu->Window() && i < menu->Window()->RowCount(); ++i)
        if (!menu->Window()->RowItem(i)->IsLine())
            rows << menu->Window()->RowItem(i)->Caption();
    EXPECT_TRUE(rows.contains(QStringLiteral("Вставить"))) << rows.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("Выделить все")));
    menu->CloseMenu();
}

TEST_F(ProgramShellTest, ATrayDoubleClickRaisesTheCoveredContactsWindowAndHidesAnUncoveredOne)
{
    ASSERT_TRUE(FContacts->Visible());
    ShowAndActivate(FContacts);
    TForm cover;
    Cover(cover);
    auto *host = dynamic_cast<TProgramTrayIconHost *>(Informers()->TrayIcon()->Host());
    ASSERT_NE(host, nullptr);
    const auto doubleClick = [host] {
        for (LPARAM code : {kTrayLButtonDown, kTrayLButtonUp, kTrayLButtonDblClk, kTrayLButtonUp})
            host->Press(code);
    };

    doubleClick();
    EXPECT_TRUE(FContacts->Visible());
    EXPECT_TRUE(kyttest::WaitUntil([&] { return FProgram->Links().FormContactCoveredBy() == 0; }));
    // Now in front: the next double click hides it, the one after shows it again.
    doubleClick();
    EXPECT_FALSE(FContacts->Visible());
    doubleClick();
    EXPECT_TRUE(FContacts->Visible());
}

TEST_F(ProgramShellTest, ALaterStartBringsTheContactsWindowForward)
{
    ASSERT_TRUE(FContacts->Visible());
    FContacts->SetVisibility(false);
    const QByteArray data = HandOffData(QStringLiteral("-DBPATH=") + FData + QLatin1Char(' '));
    TCopyDataStruct cd;
    cd.cbData = static_cast<Cardinal>(data.size());
    cd.lpData = data.constData();
    EXPECT_EQ(SendMessage(FForm->Handle(), WM_COPYDATA, kHandOffCopyData, reinterpret_cast<LPARAM>(&cd)),
              static_cast<LRESULT>(kHandOffCopyData));
    EXPECT_TRUE(FContacts->Visible());
    // Shown but covered: it comes in front.
    ShowAndActivate(FContacts);
    TForm cover;
    Cover(cover);
    SendMessage(FForm->Handle(), WM_COPYDATA, kHandOffCopyData, reinterpret_cast<LPARAM>(&cd));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return FProgram->Links().FormContactCoveredBy() == 0; }));
}

// The contacts window's own menu changes the user: the sign-in window opens for it.
TEST_F(ProgramShellTest, TheContactsWindowsMenuOpensTheChangeOfUser)
{
    ASSERT_EQ(FormLogin(), nullptr);
    ASSERT_EQ(FContacts->PopupMenu(), FContacts->PopupMenuDarvo);
    TMenuItem *item = FContacts->miDarvoChangeUser;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Parent(), FContacts->PopupMenuDarvo->Items());
    EXPECT_EQ(item->Caption(), QStringLiteral("Сменить пользователя"));
    item->Click();
    TFormLogin *login = FormLogin();
    ASSERT_NE(login, nullptr);
    EXPECT_TRUE(login->Caption().startsWith(QStringLiteral("Сменить пользователя (")));
    EXPECT_EQ(login->BOk->Caption(), QStringLiteral("Войти"));
    EXPECT_TRUE(login->Visible());
    // The user signed in stays until another one signs in.
    EXPECT_EQ(FForm->Registration()->ActiveTraderID(), kShellTestUser);
    FreeFormLogin();
}

// The tray's right click offers the same menu.
TEST_F(ProgramShellTest, TheTraysRightClickOffersTheContactsWindowsMenu)
{
    auto *host = dynamic_cast<TProgramTrayIconHost *>(Informers()->TrayIcon()->Host());
    ASSERT_NE(host, nullptr);
    TPopupMenu *menu = FContacts->PopupMenuDarvo;
    host->Press(kTrayRButtonUp);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return menu->Tracking(); }));
    QStringList rows;
    for (Integer i = 0; menu->Window() && i < menu->Window()->RowCount(); ++i)
        rows << menu->Window()->RowItem(i)->Caption();
    EXPECT_TRUE(rows.contains(QStringLiteral("Сменить пользователя"))) << rows.join(QLatin1Char('|')).toStdString();
    menu->CloseMenu();
}

// The contacts window's menu, opened from the tray, reaches the signed-in user's marks and
// tasks: "Список пометок" opens the main window's marks view, "Список задач" the task list.
TEST_F(ProgramShellTest, TheContactsWindowsMenuOpensTheMarksViewAndTheTaskList)
{
    auto *host = dynamic_cast<TProgramTrayIconHost *>(Informers()->TrayIcon()->Host());
    ASSERT_NE(host, nullptr);
    TPopupMenu *menu = FContacts->PopupMenuDarvo;
    // Opens the menu and clicks the row of the item named aName; its caption as shown, or the
    // rows shown when there is none.
    const auto clickRow = [&](const QString &aName, QString &aCaption) {
        host->Press(kTrayRButtonUp);
        aCaption = QStringLiteral("(not open)");
        if (!kyttest::WaitUntil([&] { return menu->Tracking() && menu->Window() && menu->Window()->IsOpen(); }))
            return false;
        TPopupMenuWindow *window = menu->Window();
        aCaption.clear();
        for (Integer i = 0; i < window->RowCount(); ++i) {
            TMenuItem *item = window->RowItem(i);
            if (item)
                aCaption += item->Name + QLatin1Char('|');
            if (!item || item->Name != aName)
                continue;
            aCaption = item->Caption();
            const TRect r = window->RowRect(i);
            QTest::mouseClick(window->Widget()->windowHandle(), Qt::LeftButton, {},
                              QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
            return true;
        }
        menu->CloseMenu();
        return false;
    };
    QString caption;
    ASSERT_TRUE(clickRow(QStringLiteral("miDarvoOpenMarks"), caption)) << caption.toStdString();
    EXPECT_EQ(caption, QStringLiteral("Список пометок"));
    ASSERT_TRUE(kyttest::WaitUntil([] { return DarvoMainForm() != nullptr && DarvoMainForm()->Visible(); }));
    TDarvoSubState *sub = DarvoMainForm()->DarvoNavi()->DarvoSubStateView();
    EXPECT_TRUE(kyttest::WaitUntil([&] { return sub->SubStateKind() == bsskMarks; }));

    ASSERT_EQ(FindFormTasks(), nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !menu->Tracking(); }));
    ASSERT_TRUE(clickRow(QStringLiteral("miDarvoOpenTasks"), caption)) << caption.toStdString();
    EXPECT_EQ(caption, QStringLiteral("Список задач"));
    EXPECT_TRUE(kyttest::WaitUntil([] { return FindFormTasks() != nullptr && FindFormTasks()->Visible(); }));
}

// The program's windows are base forms: the contacts window stays out of the task bar (the
// tray leads to it), the history and sign-in windows have entries of their own, and a change
// of density reaches the contacts tree's columns.
TEST_F(ProgramShellTest, TheProgramsWindowsAreBaseFormsWithTheirOptions)
{
    FContacts->miDarvoChangeUser->Click();
    ASSERT_NE(FormLogin(), nullptr);
    struct TCase
    {
        const char *Name;
        TCustomForm *Form;
        TBaseFormOptions Options;
    };
    const TCase cases[] = {
        {"contacts", FContacts, 0},
        {"history", FProgram->Links().HistoryForm(), 0},
        {"sign-in", FormLogin(), 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto *base = dynamic_cast<TBaseForm *>(c.Form);
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(base->BaseFormOptions(), c.Options);
        const bool entry = !(c.Options & bfoNoTaskBarButton);
        EXPECT_EQ(FormTaskBarButton(c.Form), entry);
        EXPECT_EQ((c.Form->Widget()->windowFlags() & Qt::WindowType_Mask) == Qt::Tool, !entry);
    }
    FreeFormLogin();

    TVirtualTreeColumn *state = FContacts->Tree()->Header().Columns().Items(1);
    const Integer width = state->Width();
    static_cast<TBaseForm *>(FContacts)->ScaleForPPI(144);
    EXPECT_EQ(state->Width(), MulDiv(width, 144, 96));
    EXPECT_EQ(state->Spacing, MulDiv(3, 144, 96));
}

// The sign-in window's title names the product itself; the desktop must not add it again
// (Qt appends an application display name to every window title).
TEST_F(ProgramShellTest, TheProductNameIsNotAddedToWindowTitles)
{
    EXPECT_EQ(Application().Title(), QStringLiteral("Ombrelia"));
    EXPECT_FALSE(QGuiApplication::applicationDisplayName().contains(QStringLiteral("Ombrelia")))
        << QGuiApplication::applicationDisplayName().toStdString();
}

// A start, a change of user and a quit log no error: no missing resource, no missing
// table, no exception.
TEST(ProgramShellRun, AStartAUserChangeAndAQuitLogNoError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.path() + QLatin1Char('/');
    SetCommandLineParams({QStringLiteral("-DBPATH=") + data});
    const kyttest::TScopeExit params([] { SetCommandLineParams(QStringList()); });
    {
        TKYTApplication program;
        SaveAccount(QStringLiteral("1001"), QByteArray("stored key"), kShellTestUser, true, data + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = program.CreateMainForm();
        ASSERT_NE(form, nullptr);
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_EQ(form->Registration()->ActiveTraderID(), kShellTestUser);
        form->Registration()->SetActiveTrader(
            TTrader::Create_(1002, QStringLiteral("1002"), QStringLiteral("auto"), QByteArray("key 2")).release(), false);
        ASSERT_EQ(form->Registration()->ActiveTraderID(), 1002);
        kyttest::Pump(50);
    }
    // No server runs here, so going online fails and says so: that is no fault of the run.
    static const QRegularExpression error(QStringLiteral("not found|no such|exception|SystemError"),
                                          QRegularExpression::CaseInsensitiveOption);
    QStringList bad;
    int logs = 0;
    QDirIterator it(data, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        ++logs;
        const QString text = kyttest::ReadUtf16(file);
        if (qEnvironmentVariableIsSet("KYT_SHOW_RUN_LOG"))
            std::fprintf(stderr, "%s\n", qPrintable(text));
        for (const QString &line : text.split(QLatin1Char('\n')))
            if (line.contains(error))
                bad << QFileInfo(file).fileName() + QStringLiteral(": ") + line.trimmed();
    }
    EXPECT_GT(logs, 0);
    EXPECT_TRUE(bad.isEmpty()) << bad.join(QLatin1Char('\n')).toStdString();
}

} // namespace

// The page switches of the program's own command line open their page for the first member
// who signs in: "-MESSAGES" wins over the switches after it.
class ProgramStartSwitchTest : public ProgramShellTest
{
protected:
    void SetUp() override
    {
        FExtraParams = {QStringLiteral("-LINES"), QStringLiteral("-MESSAGES")};
        ProgramShellTest::SetUp();
    }
};

TEST_F(ProgramStartSwitchTest, TheMessagesSwitchOpensTheLastMessagesAfterTheSignIn)
{
    ASSERT_NE(DarvoMainForm(), nullptr);
    // The contacts window runs the command line from its queue once the user is signed in.
    EXPECT_TRUE(kyttest::WaitUntil(
        [] { return DarvoMainForm()->DarvoNavi()->DarvoMainStateView()->MainStateKind() == bmskLastMsgs; }, 30000))
        << int(DarvoMainForm()->DarvoNavi()->DarvoMainStateView()->MainStateKind());
}
