// The conversation window as the program opens it: one window of tabs or one window per
// partner, the tabs remembered on close and brought back by the next window, the switch
// between both modes, the caption's count of blinking tabs, the typing pencil as the icon,
// the bounds written half a second after a move that was not the system's, and the restore
// of a window made minimised while the bounds were maximised.
#include "ZUD/MainWindows/FormDarvoTabs.h"
#include "tools/darvostubs/DarvoStubNaviData.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/UIServices/DarvoMsgTabs.h"
#include "ZUD/UIServices/UIServicesSet.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFDefStyles.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "platform/DateTime.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "tests/support/DarvoTestLinks.h"
#include "tests/support/DarvoTestViews.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <map>

using kyttest::WaitUntil;

namespace {

// Unread counts the tests set by hand. Partners are matched by pointer, and one not in the map has
// none. The unread test changes the map first and then sends RM_NEW_UNREAD_MESSAGES_COUNT, since a
// change of the map alone tells no window.
class TTabsTestData : public kytstub::TQuietNaviData
{
public:
    std::map<TBaseElement *, Integer> Unread;
    Integer UnreadMessagesOf(TBaseElement *aElement) const override
    {
        // Looked up with find, as operator[] would insert an entry and cannot be used in a const
        // method.
        auto it = Unread.find(aElement);
        return it == Unread.end() ? 0 : it->second;
    }
};

// What the manager is given in place of the program's links: the test views and the counts above.
// Both are held by value, so this object has to outlive the windows made through it.
class TTabsTestLinks : public kyttest::TDarvoTestLinks
{
public:
    kyttest::TTestDarvoViewFactory Factory;
    TTabsTestData Data;
    TDarvoViewFactory *ViewFactory() override { return &Factory; }
    const TDarvoNaviData *NaviData() override { return Data.Held(); }
};

// A fresh profile, clock and set of services for each test. The partners and Links are declared
// before Ui and Windows, so they are still there while the windows go. The ids 1002 to 1005 turn
// up again in the expected file text, log lines and messages.
struct TTabsFormFixture : ::testing::Test
{
    kyttest::TScopedScreen Screen{{kyttest::MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}};
    QTemporaryDir Dir;
    TUserElement A{nullptr, 1002}, B{nullptr, 1003}, C{nullptr, 1004}, D{nullptr, 1005};
    TTabsTestLinks Links;
    std::unique_ptr<kyttest::TScopedServices<TUIServicesSet>> Ui;
    std::unique_ptr<kyttest::TScopedServices<TMainWindowsServices>> Windows;
    // The clock in milliseconds as the code under test sees it. It stands still until a test adds
    // to it, and starts above zero because the bounds test takes a zero activation tick as "not
    // yet activated".
    UInt64 Tick = 100000;

    void SetUp() override
    {
        InitDefRFStyles();
        // Set before any service exists, so that what the services read or write goes to the
        // temporary file, the one IniValue opens.
        SetProfileIniFileName(Dir.filePath(QStringLiteral("profile.ini")));
        // The lambda reads the member at each call, so adding to Tick is enough to move time on.
        SetTickCountOverride([this] { return Tick; });
        A.Init(QStringLiteral("Анна"), QString(), 0);
        B.Init(QStringLiteral("Борис"), QString(), 0);
        C.Init(QStringLiteral("Вера"), QString(), 0);
        D.Init(QStringLiteral("Глеб"), QString(), 0);
        Ui = std::make_unique<kyttest::TScopedServices<TUIServicesSet>>();
        StartWindows();
    }
    void TearDown() override
    {
        // The windows go before the window services they use, and both go while the clock and the
        // profile path are still the test's own.
        Windows.reset();
        Ui.reset();
        // The override holds this fixture's address and must not outlive it.
        SetTickCountOverride(nullptr);
        SetProfileIniFileName(QString());
    }
    // A start of the windows' set (a restart keeps the window services and the file).
    void StartWindows()
    {
        // Emptied first: the assignment below builds its new set before dropping the old one, so
        // without this two sets would be alive at once.
        Windows.reset();
        Windows = std::make_unique<kyttest::TScopedServices<TMainWindowsServices>>();
        TMainWindowsServices::Current()->EnsureManager(Links.Held());
    }
    // Writes the option only and switches no open window, so it has to be called before the first
    // one is opened.
    void SetAllowTabs(bool aValue) { IniWriteBool(QStringLiteral("msgtabs"), aValue, QStringLiteral("Options")); }
    // A snapshot in list order. The pointers are borrowed from the shared list and go stale once a
    // window is closed for good or the set is restarted.
    std::vector<TFormDarvoTabs *> Forms() const
    {
        std::vector<TFormDarvoTabs *> list;
        for (const auto &f : DarvoTabsForms()->Forms)
            list.push_back(f.get());
        return list;
    }
    // A window without tabs has no strip and gives an empty list, so an empty result does not tell
    // that case from a strip with no tabs.
    static std::vector<TBaseElement *> TabsOf(TFormDarvoTabs *aForm)
    {
        return aForm->ElementTabs() ? aForm->ElementTabs()->getElList() : std::vector<TBaseElement *>();
    }
    // Opens the profile anew at each call, so the answer is what was stored and not what the
    // window holds. A key not yet written gives an empty string.
    QString IniValue(const QString &aKey) const
    {
        QSettings ini(Dir.filePath(QStringLiteral("profile.ini")), QSettings::IniFormat);
        return ini.value(QStringLiteral("DarvoMsgForm/") + aKey).toString();
    }
};

} // namespace

TEST_F(TTabsFormFixture, WithTabsConversationsShareOneWindowWhoseTabsComeBackAfterARestart)
{
    TFormDarvoTabs *form = OpenElementInTabsForm(&A, false);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(OpenElementInTabsForm(&B, false), form);
    ASSERT_EQ(Forms().size(), 1u);
    EXPECT_EQ(TabsOf(form), (std::vector<TBaseElement *>{&A, &B}));
    EXPECT_EQ(form->ElementTabs()->ActiveTab()->Element(), &B);
    EXPECT_EQ(form->DarvoNavi()->SelectedElement(), &B);
    EXPECT_EQ(form->DarvoNavi()->DarvoMainStateView()->MainStateKind(), bmskContacts);
    EXPECT_EQ(form->DarvoNavi()->DarvoSubStateView()->SubStateKind(), bsskMessages);
    EXPECT_EQ(form->Caption(), QStringLiteral("Борис"));
    // The click below needs a window that is really on screen, and exposure comes only with the
    // event loop.
    ASSERT_TRUE(WaitUntil([&] { return form->Widget()->windowHandle() && form->Widget()->windowHandle()->isExposed(); }));

    // A click on the first tab shows its conversation.
    TDarvoMsgTabs *tabs = form->ElementTabs();
    // The tab rectangles are asked for only after the layout is brought up to date; the click then
    // goes to the middle of the first one.
    tabs->EnsureLayout();
    const TRect r = tabs->TabRect(0);
    QTest::mouseClick(tabs->Widget(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    EXPECT_EQ(form->DarvoNavi()->SelectedElement(), &A);
    EXPECT_EQ(form->Caption(), QStringLiteral("Анна"));

    // Closing hides the window and remembers its tabs, in the file too.
    form->Widget()->close();
    EXPECT_FALSE(form->Visible());
    // With tabs a closed window stays in the list, merely hidden; without tabs it leaves the list.
    ASSERT_EQ(Forms().size(), 1u);
    EXPECT_EQ(GetMessagesTabHistory()->OpenedOrderedList(), (std::vector<TBaseElement *>{&A, &B}));
    // The file keeps the tabs as catalogue:id pairs in strip order. The one argument fills both %1
    // places, since both partners are of the same catalogue.
    EXPECT_TRUE(QString::fromUtf8(kyttest::ReadAll(Dir.filePath(QStringLiteral("profile.ini"))))
                    .contains(QStringLiteral("messagesOpened=%1:1002,%1:1003").arg(A.CatID())))
        << kyttest::ReadAll(Dir.filePath(QStringLiteral("profile.ini"))).toStdString();
    EXPECT_EQ(OpenElementInTabsForm(&C, false), form) << "the hidden window is used again";
    form->Widget()->close();

    // From here on form is dangling, because the restart destroyed the old set with its windows.
    StartWindows();
    TFormDarvoTabs *again = OpenElementInTabsForm(&D, false);
    ASSERT_NE(again, nullptr);
    // C is among them because the second close remembered the strip again, by then A, B, C. D,
    // asked for now, goes to the end and becomes active.
    EXPECT_EQ(TabsOf(again), (std::vector<TBaseElement *>{&A, &B, &C, &D}));
    EXPECT_EQ(again->ElementTabs()->ActiveTab()->Element(), &D);
    EXPECT_EQ(again->DarvoNavi()->SelectedElement(), &D);
}

TEST_F(TTabsFormFixture, WithoutTabsEachPartnerHasAWindowPlacedOnTheCascade)
{
    SetAllowTabs(false);
    TFormDarvoTabs *first = OpenElementInTabsForm(&A, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->ElementTabs(), nullptr);
    // Asking for a partner who already has a window gives that window back and makes no second
    // one.
    EXPECT_EQ(OpenElementInTabsForm(&A, false), first);
    EXPECT_EQ(first->Left(), 90);
    EXPECT_EQ(first->Top(), 100);
    EXPECT_EQ(first->Width(), 712);
    EXPECT_EQ(first->Height(), 606);
    TFormDarvoTabs *second = OpenElementInTabsForm(&B, false);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(Forms(), (std::vector<TFormDarvoTabs *>{first, second}));
    // One step of the cascade is 12 to the right and 24 down, so the second window stands at 102,
    // 124.
    EXPECT_EQ(second->Left(), 90 + 12);
    EXPECT_EQ(second->Top(), 100 + 24);
    EXPECT_EQ(second->DarvoNavi()->SelectedElement(), &B);
    EXPECT_EQ(first->DarvoNavi()->SelectedElement(), &A);
    // Closed without tabs, a window goes.
    first->Widget()->close();
    EXPECT_EQ(Forms(), (std::vector<TFormDarvoTabs *>{second}));
    // A closed window leaves Forms at once but is held in Leaving until events have run, hence the
    // wait.
    ASSERT_TRUE(WaitUntil([&] { return DarvoTabsForms()->Leaving.empty(); }));
}

TEST_F(TTabsFormFixture, TheSwitchSplitsTheTabsIntoWindowsAndGathersThemBack)
{
    // Sends the main log to a temporary file for the length of the test. File is built from Dir
    // and so must follow it; the destructor lets go of the log before Dir removes its folder.
    struct TLog
    {
        QTemporaryDir Dir;
        QString File = Dir.filePath(QStringLiteral("test.log"));
        TLog()
        {
            QString error;
            AcquireMainLog()->Open(File, error, -1);
        }
        ~TLog() { ReleaseMainLog(); }
    } log;
    TFormDarvoTabs *form = nullptr;
    for (TBaseElement *e : {&A, &B, &C})
        form = OpenElementInTabsForm(e, false);
    ASSERT_EQ(TabsOf(form), (std::vector<TBaseElement *>{&A, &B, &C}));

    // The handler is static and gets no sender here, so it works on the shared list of windows and
    // not on one given form.
    TFormDarvoTabs::OnTogleAllowTabs(nullptr);
    EXPECT_FALSE(DarvoTabsAllowed());
    // The default passed is true, so a false can only come from a value that was really written.
    EXPECT_FALSE(IniReadBool(QStringLiteral("msgtabs"), true, QStringLiteral("Options")));
    std::vector<TBaseElement *> shown;
    for (TFormDarvoTabs *f : Forms()) {
        EXPECT_EQ(f->ElementTabs(), nullptr);
        shown.push_back(f->DarvoNavi()->SelectedElement());
    }
    // The windows stand in the list in the order of the former tabs, which is what lets the switch
    // back rebuild the same strip.
    EXPECT_EQ(shown, (std::vector<TBaseElement *>{&A, &B, &C}));
    const QString text = kyttest::ReadUtf16(log.File);
    EXPECT_TRUE(text.contains(QStringLiteral("OpenFormMsgUserByID=1002>TFormDarvoTabs.OnTogleAllowTabs"))) << text.toStdString();
    // indexOf gives -1 for text not found, so an absent 1004 fails here too; 1002 is already known
    // to be there from the check above.
    EXPECT_LT(text.indexOf(QStringLiteral("=1002>TFormDarvoTabs")), text.indexOf(QStringLiteral("=1004>TFormDarvoTabs")));

    TFormDarvoTabs::OnTogleAllowTabs(nullptr);
    EXPECT_TRUE(DarvoTabsAllowed());
    ASSERT_EQ(Forms().size(), 1u);
    EXPECT_EQ(TabsOf(Forms()[0]), (std::vector<TBaseElement *>{&A, &B, &C}));
    EXPECT_TRUE(Forms()[0]->GetIsForeGround() || Forms()[0]->Visible());
}

TEST_F(TTabsFormFixture, TheCaptionCountsTheOtherBlinkingTabsAndTheIconShowsTheTypingPencil)
{
    for (TBaseElement *e : {&A, &B, &C, &D})
        OpenElementInTabsForm(e, false);
    TFormDarvoTabs *form = Forms().at(0);
    TDarvoMsgTabs *tabs = form->ElementTabs();
    struct TRow
    {
        // The caption's number counts blinking tabs, not messages: 1, 2, 1, 0 gives (3), not 4. It
        // appears only if a tab other than the focused one blinks, but then the focused one counts
        // too: 0, 1, 0, 3 gives (2).
        std::vector<Integer> Unread; // per tab A, B, C, D (D focused)
        QString Caption;
    };
    const TRow rows[] = {
        {{0, 0, 0, 0}, QStringLiteral("Глеб")},
        {{1, 2, 1, 0}, QStringLiteral("(3) Глеб")},
        {{0, 0, 0, 3}, QStringLiteral("Глеб")},      // only the focused one blinks
        {{0, 1, 0, 3}, QStringLiteral("(2) Глеб")},
        {{0, 0, 0, 0}, QStringLiteral("Глеб")},
    };
    for (const TRow &row : rows) {
        // Set on the tabs directly, past Links.Data, so the caption rule is tried apart from the
        // messages that normally bring the counts.
        for (Integer i = 0; i < 4; ++i)
            tabs->ElementTab(i)->SetCountUnreadMessages(row.Unread[static_cast<size_t>(i)]);
        form->reloadFormCaption();
        EXPECT_EQ(form->Caption(), row.Caption);
    }

    QImage pencil;
    GetVGPImageContainer()->GetIcon(GetVGPImageIndex(QStringLiteral("SVG_TYPING_PENCIL")), pencil);
    // With an empty pencil the "not equal" check below would pass for any real icon and prove
    // nothing.
    ASSERT_FALSE(pencil.isNull());
    EXPECT_NE(form->Icon().Image(), pencil);
    TUserLineStatusesEx typing;
    typing.Include(ulseTypingMsg);
    // Changes only the partner's own state; the window learns of it from the message below, which
    // carries D's id. D is the partner shown, so the window's icon follows him.
    D.SetLineStatusEx(typing);
    // The users catalogue tells of a presence change as a changed image.
    SendKYTMessage(RM_IMAGE_CHANGED, 2, 1005);
    EXPECT_EQ(form->Icon().Image(), pencil);
    EXPECT_EQ(form->Caption(), QStringLiteral("Глеб"));
    D.SetLineStatusEx(TUserLineStatusesEx());
    SendKYTMessage(RM_IMAGE_CHANGED, 2, 1005);
    EXPECT_NE(form->Icon().Image(), pencil);
}

// The strip's menu, opened with the right button, switches to a window per partner; "Закрыть
// все вкладки" frees the window and keeps no tab for the next one.
TEST_F(TTabsFormFixture, TheStripsMenuSwitchesTheModeAndClosesEveryTab)
{
    OpenElementInTabsForm(&A, false);
    TFormDarvoTabs *form = OpenElementInTabsForm(&B, false);
    ASSERT_TRUE(WaitUntil([&] { return form->Widget()->windowHandle() && form->Widget()->windowHandle()->isExposed(); }));
    TDarvoMsgTabs *tabs = form->ElementTabs();
    tabs->EnsureLayout();
    const TRect r = tabs->TabRect(0);
    QTest::mouseClick(tabs->Widget(), Qt::RightButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    TPopupMenu *menu = form->TabsMenu();
    // The menu comes up through the event loop, and its window can be asked for rows only while it
    // is tracking.
    ASSERT_TRUE(WaitUntil([&] { return menu->Tracking(); }));
    QStringList rows;
    // The window is tested on every pass: were it gone, the rows would stay short and the
    // comparison would fail without a null pointer being used.
    for (Integer i = 0; menu->Window() && i < menu->Window()->RowCount(); ++i)
        rows << menu->Window()->RowItem(i)->Caption();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Переписки в отдельных окнах"), QStringLiteral("Закрыть все вкладки")}));
    // The row is found through its item, so the click does not depend on the item's place in the
    // menu.
    const TRect row = menu->Window()->RowRect(menu->Window()->RowOf(form->ToggleTabsItem()));
    QTest::mouseClick(menu->Window()->Widget(), Qt::LeftButton, {}, QPoint((row.Left + row.Right) / 2, (row.Top + row.Bottom) / 2));
    ASSERT_TRUE(WaitUntil([&] { return Forms().size() == 2; }));
    EXPECT_FALSE(DarvoTabsAllowed());
    EXPECT_EQ(Forms()[0]->DarvoNavi()->SelectedElement(), &A);
    EXPECT_EQ(Forms()[1]->DarvoNavi()->SelectedElement(), &B);
    ASSERT_TRUE(WaitUntil([&] { return DarvoTabsForms()->Leaving.empty(); }));

    // Clicked in A's window alone, yet it gathers both windows, as the mode belongs to the program
    // and not to one window.
    Forms()[0]->ToggleTabsItem()->Click();
    ASSERT_EQ(Forms().size(), 1u);
    // Taken from the list again, as the pointer got before the two switches may no longer be
    // valid.
    form = Forms()[0];
    EXPECT_EQ(TabsOf(form), (std::vector<TBaseElement *>{&A, &B}));
    form->CloseAllTabsItem()->Click();
    EXPECT_TRUE(Forms().empty());
    // A plain close remembers the tabs, while this command clears them, which is why C then opens
    // alone.
    EXPECT_TRUE(GetMessagesTabHistory()->OpenedOrderedList().empty());
    ASSERT_TRUE(WaitUntil([&] { return DarvoTabsForms()->Leaving.empty(); }));
    EXPECT_EQ(TabsOf(OpenElementInTabsForm(&C, false)), (std::vector<TBaseElement *>{&C}));
}

// The program's unread counts reach the tabs: a partner with unread messages lights his tab
// and counts in the caption while he is not the one shown.
TEST_F(TTabsFormFixture, UnreadMessagesLightTheirTabsAndCountInTheCaption)
{
    for (TBaseElement *e : {&A, &B, &C})
        OpenElementInTabsForm(e, false);
    TFormDarvoTabs *form = Forms().at(0);
    Links.Data.Unread = {{&A, 2}, {&B, 1}};
    // The message carries the new total, here 2 + 1 = 3, and the window takes the count of each
    // partner from the navi data.
    SendKYTMessage(RM_NEW_UNREAD_MESSAGES_COUNT, 3, 0);
    EXPECT_EQ(form->ElementTabs()->ElementTab(0)->CountUnreadMessages(), 2);
    EXPECT_TRUE(form->ElementTabs()->ElementTab(0)->HighLite());
    // Two tabs are lit, A and B, so the caption says 2 although three messages are unread.
    EXPECT_EQ(form->Caption(), QStringLiteral("(2) Вера"));
    // Replaces the whole map, so A and B fall back to none. C is the one shown and blinks alone,
    // which leaves the caption without a number.
    Links.Data.Unread = {{&C, 4}};
    SendKYTMessage(RM_NEW_UNREAD_MESSAGES_COUNT, 4, 0);
    EXPECT_EQ(form->Caption(), QStringLiteral("Вера"));
    Links.Data.Unread.clear();
    SendKYTMessage(RM_NEW_UNREAD_MESSAGES_COUNT, 0, 0);
    EXPECT_FALSE(form->ElementTabs()->ElementTab(0)->HighLite());
}

TEST_F(TTabsFormFixture, TheBoundsAreWrittenHalfASecondAfterAMoveThatWasNotTheSystems)
{
    TFormDarvoTabs *form = OpenElementInTabsForm(&A, false);
    ASSERT_TRUE(WaitUntil([&] { return form->Widget()->windowHandle() && form->Widget()->windowHandle()->isExposed(); }));
    form->Widget()->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return form->ActivateTickCount() != 0; }));
    // Exactly equal, since the test's clock has not moved since the start.
    EXPECT_EQ(form->ActivateTickCount(), Tick);
    // Moved within half a second of the activation: the system placing it, nothing is kept.
    Tick += 300;
    form->SetBounds(200, 150, form->Width(), form->Height());
    EXPECT_FALSE(form->SaveBoundsPending());
    // A second later the user moves it: written once the moves stop.
    Tick += 1000;
    form->SetBounds(240, 170, form->Width(), form->Height());
    EXPECT_TRUE(form->SaveBoundsPending());
    EXPECT_EQ(IniValue(QStringLiteral("typeFormX")), QString()) << "only the timer writes";
    // The write waits on a real timer, not on Tick, so events have to run until it is no longer
    // pending.
    ASSERT_TRUE(WaitUntil([&] { return !form->SaveBoundsPending(); }));
    EXPECT_EQ(IniValue(QStringLiteral("typeFormX")), QStringLiteral("240"));
    EXPECT_EQ(IniValue(QStringLiteral("typeFormY")), QStringLiteral("170"));
    EXPECT_EQ(IniValue(QStringLiteral("typeFormWidth")), QString::number(form->Width()));
    EXPECT_EQ(IniValue(QStringLiteral("typeFormMaximized")), QStringLiteral("0"));
    // The next window starts at the stored corner (once the first has gone).
    EXPECT_EQ(DarvoTabsForms()->X, 240);
}

TEST_F(TTabsFormFixture, AWindowMadeMinimisedWhileTheBoundsWereMaximisedRestoresMaximised)
{
    // The shared bounds are set by hand before any window exists, as the first window takes its
    // place and its maximised state from them.
    DarvoTabsForms()->Width = 700;
    DarvoTabsForms()->Height = 500;
    DarvoTabsForms()->X = 90;
    DarvoTabsForms()->Y = 100;
    DarvoTabsForms()->Maximized = true;
    TFormDarvoTabs *form = OpenElementInTabsForm(&A, true);
    ASSERT_NE(form, nullptr);
    // A window cannot be minimised and maximised at once, so this flag carries the maximised state
    // until the window is restored.
    EXPECT_TRUE(form->RestoreToMaximized());
    EXPECT_EQ(form->WindowState(), wsMinimized);
    EXPECT_TRUE(form->Visible());
    // In the background a tab is added without focus and without selecting it.
    EXPECT_EQ(form->ElementTabs()->getElList(), (std::vector<TBaseElement *>{&A}));
    // An existing window asked for in the background stays as it is.
    EXPECT_EQ(OpenElementInTabsForm(&B, true), form);
    EXPECT_EQ(form->WindowState(), wsMinimized);
    EXPECT_EQ(TabsOf(form), (std::vector<TBaseElement *>{&A, &B}));
    // Asks for the normal state, but the flag turns the restore into a maximised window. That
    // arrives through events, and the flag is then spent, so a later restore is not forced to
    // maximise by it.
    form->SetWindowState(wsNormal);
    ASSERT_TRUE(WaitUntil([&] { return form->WindowState() == wsMaximized; }));
    EXPECT_FALSE(form->RestoreToMaximized());
}
