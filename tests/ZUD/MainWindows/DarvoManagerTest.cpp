// The main window and its manager driven as the program drives them: the entry points that
// open pages, the bus requests and their tables, the start-up switches, the bus order with a
// failing navigation, the window's default place on a screen of two monitors, and the hot bar
// of a decorated contacts window clicked with the mouse.
#include "ZUD/MainWindows/DarvoManager.h"
#include "tools/darvostubs/DarvoStubNaviData.h"
#include "ZUD/MainWindows/DarvoMenus.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "SDK/KYTHandler.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFHelpers.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/ResourceImages.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "TCPClient/SessionServices.h"
#include "SDK/AppPaths.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/IniFileEx.h"
#include "ZUD/CatalogWindows/StoredLayouts.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Menus.h"
#include "tests/SDK/Controls/ImageTestUtil.h"
#include "tests/support/DarvoTestLinks.h"
#include "tests/support/DarvoTestViews.h"
#include "tests/support/FeatureActionsWatch.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/UiHarness.h"

#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <map>

using kyttest::WaitUntil;

namespace {

// Navigation data whose answers the tests set by hand. The channel counts are fixed at 2 unread
// and 1 important, so a badge that reads 2 can only have come from asking this object, not from
// the message that prompted it.
class TManagerTestData : public kytstub::TQuietNaviData
{
public:
    Integer UnreadUsers = 0;
    TBaseElement *Newest = nullptr;
    bool Throw = false;
    // Not owned. Two data objects may share one list, which shows the order in which they were
    // asked; null means that nothing is recorded.
    std::vector<QString> *Calls = nullptr;
    QString Name;
    Integer UsersWithUnreadMessages() const override { return UnreadUsers; }
    TBaseElement *NewestUnreadUser() const override { return Newest; }
    Integer ChannelsWithUnreadNotices() const override
    {
        // The name is written before the throw, so a failing navigation still appears in the order
        // of calls.
        if (Calls)
            Calls->push_back(Name);
        if (Throw)
            throw Exception(QStringLiteral("broken navigation"));
        return 2;
    }
    Integer ChannelsWithImportantNotices() const override { return 1; }
    bool IsUser(TBaseElement *aElement) const override { return dynamic_cast<TUserElement *>(aElement) != nullptr; }
    std::map<TBaseElement *, std::pair<Integer, Integer>> Notices; // unread, important
    // The method is const, so it looks the element up with find and adds no entry. An element that
    // was not set up counts as 0 unread, and aImportant is written in that case too.
    Integer UnreadNoticesOf(TBaseElement *aElement, Integer &aImportant) const override
    {
        const auto it = Notices.find(aElement);
        aImportant = it == Notices.end() ? 0 : it->second.second;
        return it == Notices.end() ? 0 : it->second.first;
    }
};

// Stands in for the program around the manager: requests to open something are recorded in lists,
// and questions are answered from fields a test sets beforehand. It is not rebuilt with the
// services, so what it recorded stays until a test clears it.
class TManagerTestLinks : public kyttest::TDarvoTestLinks
{
public:
    TManagerTestData Data;
    std::vector<TBaseElement *> Opened;
    std::vector<QString> Actions;
    std::map<QString, TBaseElement *> Fakes;
    bool InnerLinkTakes = false;
    std::vector<QString> InnerLinks;
    TDarvoUpdateState Update;
    Integer Expired = 0;
    Integer Notifications = 0;
    std::vector<TBaseElement *> History;
    TBaseElement *LastActive = nullptr;

    const TDarvoNaviData *NaviData() override { return Data.Held(); }
    void OpenConversation(TBaseElement *aElement) override { Opened.push_back(aElement); }
    // The address is recorded whatever the answer, so a test can tell "offered and refused" from
    // "never offered".
    bool OpenInnerLink(const QString &aUrl) override
    {
        InnerLinks.push_back(aUrl);
        return InnerLinkTakes;
    }
    // A name that was not set up gives null, because the map's operator[] adds an empty slot for
    // it.
    TBaseElement *FakeElement(const QString &aName) override
    {
        auto &slot = Fakes[aName];
        return slot;
    }
    void RunAction(const QString &aName) override { Actions.push_back(aName); }
    TDarvoUpdateState UpdateState() override { return Update; }
    Integer ElementsWithExpiredReminders() override { return Expired; }
    Integer ImportantNotifications() override { return Notifications; }
    std::vector<TBaseElement *> ConversationHistory() override { return History; }
    std::vector<TBaseElement *> ChannelHistory() override { return Channels; }
    std::vector<TBaseElement *> ChannelsWithImportantUnread() override { return ImportantChannels; }
    std::vector<std::pair<TBaseElement *, Integer>> UsersWithUnread() override { return Waiting; }
    std::vector<TBaseElement *> Channels, ImportantChannels;
    std::vector<std::pair<TBaseElement *, Integer>> Waiting;
    void SetLastActiveConversation(TBaseElement *aElement) override { LastActive = aElement; }
};

// Gives each test one monitor of 1600 by 1000 and a new manager that talks to Links. The elements
// and Links are declared before Sets, so they outlive the services that hold pointers to them. The
// table tests call TearDown and SetUp between rows to get a manager without a window; the elements
// keep their addresses through that.
struct TManagerFixture : ::testing::Test
{
    kyttest::TScopedScreen Screen{{kyttest::MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}};
    TBaseElement Search{nullptr, 901}, Home{nullptr, 902}, Notices{nullptr, 903}, AllMarks{nullptr, 904},
        Catalogue{nullptr, 905}, Lines{nullptr, 906}, Apps{nullptr, 907};
    TUserElement User{nullptr, 1002};
    TBaseElement Channel{nullptr, 77};
    TManagerTestLinks Links;
    std::unique_ptr<kyttest::TScopedServices<TMainWindowsServices>> Sets;
    TDarvoManager *Manager = nullptr;

    void SetUp() override
    {
        InitDefRFStyles();
        // The manager asks for these pages by name, so the keys must match its names letter for
        // letter; a key that differs would make FakeElement return null and the page would open
        // without its element.
        Links.Fakes = {{QStringLiteral("Поиск"), &Search},          {QStringLiteral("Домашняя страница"), &Home},
                       {QStringLiteral("Уведомления"), &Notices},   {QStringLiteral("Все пометки"), &AllMarks},
                       {QStringLiteral("Справочник"), &Catalogue}, {QStringLiteral("Каналы"), &Lines},
                       {QStringLiteral("Сервисы"), &Apps}};
        User.Init(QStringLiteral("Пётр"), QString(), 0);
        // The service set has to stand before Current() can be asked for the manager. After a
        // TearDown this makes a new set, and with it a manager that has no main window yet.
        Sets = std::make_unique<kyttest::TScopedServices<TMainWindowsServices>>();
        Manager = TMainWindowsServices::Current()->EnsureManager(Links.Held());
    }
    void TearDown() override { Sets.reset(); }

    TFormDarvoMain *Main() const { return DarvoMainForm(); }
    TDarvoMainStateKind MainState() const { return Main()->DarvoNavi()->DarvoMainStateView()->MainStateKind(); }
    TDarvoSubStateKind SubState() const { return Main()->DarvoNavi()->DarvoSubStateView()->SubStateKind(); }
    TBaseElement *SubElement() const { return Main()->DarvoNavi()->SubSelectedElement(); }
};

} // namespace

TEST(DarvoMainEntryTest, MainStateOfASubState)
{
    // The second argument of the tested function is the state to fall back on. The catalogue and
    // info rows have no main state of their own and give back bmskHome, which is what was passed
    // in.
    const std::pair<TDarvoSubStateKind, TDarvoMainStateKind> rows[] = {
        {bsskMessages, bmskContacts}, {bsskLines, bmskLines},     {bsskBrowserAddNoticeNews, bmskLines},
        {bsskGlobalAddLines, bmskLines}, {bsskMarks, bmskLastMarks}, {bsskBrowserApp, bmskApps},
        {bsskGlobalAddApps, bmskApps}, {bsskGlobalCat, bmskHome},   {bsskInfo, bmskHome}};
    for (const auto &[sub, main] : rows)
        EXPECT_EQ(MainStateForSubState(sub, bmskHome), main) << int(sub);
    // The same sub-state with another fallback shows that bmskHome above came from the argument
    // and is not fixed in the function.
    EXPECT_EQ(MainStateForSubState(bsskGlobalCat, bmskNone), bmskNone);
}

TEST(DarvoMainEntryTest, OnlyTheExactWebDavPrefixOpensTheSharedFolders)
{
    // The prefix is compared with its case and only at the start of the address: other spellings,
    // and "webdav:" further inside an address, go to the ordinary browser page.
    EXPECT_EQ(SubStateKindForUrl(QStringLiteral("webdav://host/folder")), bsskWebDav);
    EXPECT_EQ(SubStateKindForUrl(QStringLiteral("WEBDAV://host/folder")), bsskBrowserCustomUrl);
    EXPECT_EQ(SubStateKindForUrl(QStringLiteral("Webdav:x")), bsskBrowserCustomUrl);
    EXPECT_EQ(SubStateKindForUrl(QStringLiteral("https://host/webdav:")), bsskBrowserCustomUrl);
}

TEST(DarvoMainEntryTest, DefaultBoundsAreCentredInAWorkAreaAwayFromTheOrigin)
{
    // A second monitor right of a first one, its task bar on top.
    const TRect work = Rect(1920, 30, 1920 + 1280, 1024);
    // The area is 1280 by 994, so the full size of 1084 by 834 fits. The spare 196 and 160 are
    // halved, which gives left 1920 + 98 = 2018 and top 30 + 80 = 110. Leaving out the area's own
    // origin would put the window on the first monitor.
    const TRect r = GetDefaultMainWindowBounds(work, 96);
    EXPECT_EQ(r.Right - r.Left, 1084);
    EXPECT_EQ(r.Bottom - r.Top, 834);
    EXPECT_EQ(r.Left, 1920 + (1280 - 1084) / 2);
    EXPECT_EQ(r.Top, 30 + (994 - 834) / 2);
    // A low work area: 40 less than its height.
    const TRect low = GetDefaultMainWindowBounds(Rect(100, 200, 1300, 900), 96);
    EXPECT_EQ(low.Bottom - low.Top, 700 - 40);
    EXPECT_EQ(low.Top, 200 + 20);
    // At 144 the sizes scale.
    const TRect big = GetDefaultMainWindowBounds(Rect(-2560, 0, 0, 1440), 144);
    EXPECT_EQ(big.Right - big.Left, 1626);
    EXPECT_EQ(big.Bottom - big.Top, 1251);
    EXPECT_EQ(big.Left, -2560 + (2560 - 1626) / 2);
}

TEST_F(TManagerFixture, TheFirstWindowGoesToTheMonitorUnderTheCursor)
{
    // Takes the place of the fixture's single monitor for this test. The window is not made yet,
    // so its place is still open.
    kyttest::TScopedScreen two{{kyttest::MakeMonitor(0, Rect(0, 0, 1920, 1080), 96, true),
                                kyttest::MakeMonitor(1, Rect(1920, 0, 1920 + 1280, 1024), 96, false)}};
    // x = 2500 lies on the second monitor, which begins at 1920. The cursor is placed before the
    // window is asked for, because the monitor is chosen from it at that moment.
    two.Provider().FCursorPos = Point(2500, 500);
    ShowMainFormState(bmskContacts);
    ASSERT_NE(Main(), nullptr);
    // The work area ends at 984, 40 above the monitor's lower edge. The expected left is 1920 + 98
    // = 2018 and the top is (984 - 834) / 2 = 75.
    const TRect expected = GetDefaultMainWindowBounds(Rect(1920, 0, 3200, 984), 96);
    EXPECT_EQ(Main()->Left(), expected.Left);
    EXPECT_EQ(Main()->Top(), expected.Top);
}

TEST_F(TManagerFixture, OneWindowMadeOnTheFirstRequestKeptAcrossAUserChange)
{
    EXPECT_EQ(Main(), nullptr);
    // No main state is given, only the marks page; the window has to work out bmskLastMarks from
    // that.
    ShowMainFormPage(bmskNone, bsskMarks, &AllMarks, QString(), true);
    TFormDarvoMain *first = Main();
    ASSERT_NE(first, nullptr);
    // A closed window takes the main state from the sub-state, keep or not.
    EXPECT_EQ(MainState(), bmskLastMarks);
    EXPECT_TRUE(first->Visible());
    // Closing only hides the form. The pointer is compared after the user change below, so code
    // that destroyed the form on closing or made a second one would fail here.
    first->Close();
    EXPECT_FALSE(first->Visible());
    SendKYTMessage(RM_USER_CHANGING, 0, 0);
    SendKYTMessage(RM_CONTACTLIST_LOADED, 0, 0);
    ShowMainFormState(bmskLines);
    EXPECT_EQ(Main(), first);
    EXPECT_TRUE(first->Visible());
    // Its own top-level window with a task-bar entry of its own.
    EXPECT_TRUE(first->Widget()->isWindow());
    EXPECT_EQ(first->Widget()->parentWidget(), nullptr);
    EXPECT_FALSE(first->Widget()->windowFlags().testFlag(Qt::Tool));
}

TEST_F(TManagerFixture, TheLoadedContactListMakesTheWindow)
{
    SendKYTMessage(RM_CONTACTLIST_LOADED, 0, 0);
    ASSERT_NE(Main(), nullptr);
    EXPECT_TRUE(Main()->Visible());
}

// The last argument of ShowMainFormPage is the keep flag. With it, a window that is already open
// stays in its main state and changes only its sub-state and element: the second call asks for
// contacts but remains in lines. The third call, without the flag, does move to contacts.
TEST_F(TManagerFixture, KeepRuleChangesOnlyTheElementOfAnOpenWindow)
{
    ShowMainFormPage(bmskLines, bsskLines, &Channel, QString(), false);
    EXPECT_EQ(MainState(), bmskLines);
    ShowMainFormPage(bmskContacts, bsskInfo, &User, QString(), true);
    EXPECT_EQ(MainState(), bmskLines);
    EXPECT_EQ(SubState(), bsskInfo);
    EXPECT_EQ(SubElement(), &User);
    ShowMainFormPage(bmskContacts, bsskInfo, &User, QString(), false);
    EXPECT_EQ(MainState(), bmskContacts);
}

TEST_F(TManagerFixture, RunActionWithElementTable)
{
    // One request and what must come of it. The element travels in WParam and the action in
    // LParam. A Sub of bsskNone means that no main window may be made, and Conversation tells
    // whether OpenConversation must be called instead.
    struct TRow {
        Integer Action;
        bool LastActiveMain;
        LRESULT Result;
        TDarvoSubStateKind Sub;
        TDarvoMainStateKind Main;
        bool Conversation;
    };
    // Action 2 appears twice because it depends on the window used last: the messages page if that
    // was the main window, a separate conversation if not. Action 10 is not taken and returns 0.
    // 0x301 has 1 in its low byte and must end like action 1, so the higher bits may not change
    // the choice.
    const TRow rows[] = {
        {1, true, 1, bsskInfo, bmskContacts, false},          {2, true, 1, bsskMessages, bmskContacts, false},
        {2, false, 1, bsskNone, bmskNone, true},              {5, true, 1, bsskBrowserEditInfo, bmskContacts, false},
        {7, true, 1, bsskMarks, bmskLastMarks, false},        {9, true, 1, bsskBrowserAddNoticeNews, bmskContacts, false},
        {10, true, 0, bsskNone, bmskNone, false},             {0x301, true, 1, bsskInfo, bmskContacts, false},
    };
    for (const TRow &r : rows) {
        SCOPED_TRACE(r.Action);
        // Each row needs a manager without a window, since an open one would keep pages of the row
        // before. Links survives the rebuild, so its list is emptied separately.
        TearDown();
        SetUp();
        Links.Opened.clear();
        TForm other;
        // Null makes the manager take the main window as the one used last, although none exists
        // yet; any other form makes it take a foreign window.
        Manager->OnFormActivated(r.LastActiveMain ? static_cast<TComponent *>(nullptr) : &other);
        const LRESULT result = SendKYTMessage(RM_RUN_ACTION_WITH_ELEMENT, reinterpret_cast<WPARAM>(&User), r.Action);
        EXPECT_EQ(result, r.Result);
        EXPECT_EQ(Links.Opened, r.Conversation ? std::vector<TBaseElement *>{&User} : std::vector<TBaseElement *>{});
        // Leaves the row here, because SubState and MainState reach through Main(), which is null
        // when no window was made.
        if (r.Sub == bsskNone) {
            EXPECT_EQ(Main(), nullptr);
            continue;
        }
        ASSERT_NE(Main(), nullptr);
        EXPECT_EQ(SubState(), r.Sub);
        EXPECT_EQ(MainState(), r.Main);
        EXPECT_EQ(SubElement(), &User);
    }
}

TEST_F(TManagerFixture, ShowGlobalFormTable)
{
    // PassedOn tells whether the request still reaches the data subscribers after the manager has
    // dealt with it. This is separate from Result: a request can be answered with 1 and go no
    // further, or return 0 and be passed on.
    struct TRow {
        WPARAM Action;
        const char *HomeJson;
        bool InnerTakes;
        LRESULT Result;
        bool PassedOn;
        TDarvoSubStateKind Sub;
        TDarvoMainStateKind Main;
        int ElementIndex; // into the fakes below; -1 none
    };
    const char *oneUrl = R"({"use_homepage":true,"homepage_type":"url","homepage_url":"https://home"})";
    const char *links = R"({"use_homepage":true,"homepage_type":"links","homepage_links":[{"href":"https://a"}]})";
    // The rows of action 13 cover the home page. With a single address, the address is first
    // offered to OpenInnerLink: if that takes it, no window is made, otherwise the browser page
    // opens with no element; either way the request stops there. With a list of links the home
    // element opens instead. Action 27 opens nothing here and is left to other listeners.
    const TRow rows[] = {
        {2, "", false, 1, true, bsskGlobalCat, bmskContacts, 4},
        {3, "", false, 1, true, bsskGlobalSearch, bmskContacts, 0},
        {4, "", false, 1, true, bsskGlobalAddLines, bmskLines, 5},
        {5, "", false, 1, true, bsskGlobalAddApps, bmskApps, 6},
        {13, "", false, 1, true, bsskNone, bmskHome, 1},
        {13, links, false, 1, true, bsskNone, bmskHome, 1},
        {13, oneUrl, true, 1, false, bsskNone, bmskNone, -1},
        {13, oneUrl, false, 1, false, bsskBrowserCustomUrl, bmskHome, -1},
        {17, "", false, 1, true, bsskUCBNotifications, bmskContacts, 2},
        {27, "", false, 0, true, bsskNone, bmskNone, -1},
    };
    for (const TRow &r : rows) {
        SCOPED_TRACE(testing::Message() << r.Action << " " << r.HomeJson << " inner " << r.InnerTakes);
        TearDown();
        SetUp();
        // ElementIndex counts in this order, for example 4 for the catalogue and 6 for the apps,
        // so moving an entry means changing the table.
        TBaseElement *fakes[] = {&Search, &Home, &Notices, &AllMarks, &Catalogue, &Lines, &Apps};
        Links.InnerLinkTakes = r.InnerTakes;
        // The home page has to be set before the request is sent, as action 13 is decided from it.
        Manager->HomePage()->setContent(QString::fromUtf8(r.HomeJson));
        bool heard = false;
        // The subscriber belongs to the manager, which is new in each row, so it is registered
        // again each time with the flag of that row.
        Manager->addDataSubscriber([&heard](TComponent *, TMessage &aMsg) {
            if (aMsg.Msg == RM_SHOW_GLOBAL_FORM_WITH_ACTION)
                heard = true;
        });
        EXPECT_EQ(SendKYTMessage(RM_SHOW_GLOBAL_FORM_WITH_ACTION, r.Action, 0), r.Result);
        EXPECT_EQ(heard, r.PassedOn);
        if (r.Main == bmskNone) {
            EXPECT_EQ(Main(), nullptr);
            continue;
        }
        ASSERT_NE(Main(), nullptr);
        EXPECT_EQ(MainState(), r.Main);
        EXPECT_EQ(SubState(), r.Sub);
        // Asks the navigation as a whole and not its sub-state, because the home rows open no
        // sub-state and still have a selected element.
        EXPECT_EQ(Main()->DarvoNavi()->SelectedElement(), r.ElementIndex >= 0 ? fakes[r.ElementIndex] : nullptr);
    }
}

TEST_F(TManagerFixture, TheMessagesSwitchWinsOverTheOthers)
{
    // The order of rank is messages, then lines, then apps. It does not depend on the place in the
    // command line: -MARKS stands first in the first row and -MESSAGES still wins. "-SERVISES"
    // must be spelled just so to be recognised.
    const std::pair<const char *, TDarvoMainStateKind> rows[] = {
        {"kyt -MARKS -LINES -MESSAGES", bmskLastMsgs},
        {"kyt -SERVISES -LINES", bmskLines},
        {"kyt -SERVISES", bmskApps},
        {"kyt -MARKS", bmskLastMarks},
    };
    for (const auto &[cmd, state] : rows) {
        TearDown();
        SetUp();
        Manager->doOnStartUpApp(QString::fromLatin1(cmd));
        ASSERT_NE(Main(), nullptr) << cmd;
        EXPECT_EQ(MainState(), state) << cmd;
    }
    // The last row left a window open, so a new manager is needed to show that a switch in lower
    // case is not recognised and opens nothing.
    TearDown();
    SetUp();
    Manager->doOnStartUpApp(QStringLiteral("kyt -messages"));
    EXPECT_EQ(Main(), nullptr);
}

TEST_F(TManagerFixture, DataObjectsFirstThenNavigationsAndAFailingOneIsLogged)
{
    kyttest::TLogCapture log;
    std::vector<QString> calls;
    Manager->addDataSubscriber([&calls](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_NEW_UNREAD_NOTICES_COUNT)
            calls.push_back(QStringLiteral("data"));
    });
    // Both write to the same list as the subscriber above, so one comparison covers the order
    // across data objects and navigations.
    TManagerTestData broken, fine;
    broken.Throw = true;
    broken.Calls = fine.Calls = &calls;
    broken.Name = QStringLiteral("broken");
    fine.Name = QStringLiteral("fine");
    kyttest::TTestDarvoViewFactory factory;
    TForm f1, f2;
    // A navigation enters itself in the manager's list when it is constructed, and messages go out
    // in that order. The failing one is made first on purpose: if its exception stopped the round,
    // the second would never be asked.
    auto n1 = std::make_unique<TDarvoNavigation>(&f1, TDarvoNavigation::dnvMainWindow, false, &factory, broken.Held());
    auto n2 = std::make_unique<TDarvoNavigation>(&f2, TDarvoNavigation::dnvMainWindow, false, &factory, fine.Held());
    ASSERT_EQ(Manager->Navigations().size(), 2u);
    SendKYTMessage(RM_NEW_UNREAD_NOTICES_COUNT, 0, 0);
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("data"), QStringLiteral("broken"), QStringLiteral("fine")}));
    // The second navigation must have finished its work and not merely been called: its data
    // reports 2 unread, so its button has to be showing.
    auto *state = dynamic_cast<TDarvoMainState *>(n2->DarvoMainStateView());
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->UnreadNoticeButtonVisible());
    EXPECT_TRUE(log.Text().contains(QStringLiteral("ONRM_FOR_NAVI_EXCEPTION_0"))) << log.Text().toStdString();
    // Destroying a navigation takes it off the manager's list, so no later message can reach it.
    // Both are destroyed while their forms still exist.
    n1.reset();
    EXPECT_EQ(Manager->Navigations().size(), 1u);
    n2.reset();
}

TEST_F(TManagerFixture, DefaultActionMessage)
{
    ShowMainFormState(bmskContacts);
    // The last field is the result, and 0 means that nobody has handled the message yet.
    TMessage m{WMU_RUN_DEF_ACTION_FOR_ELEMENT, reinterpret_cast<WPARAM>(&User), 0, 0};
    Main()->WndProc(m);
    EXPECT_EQ(m.Result, 1);
    EXPECT_EQ(Links.Opened, std::vector<TBaseElement *>{&User});
    // A result of 5 says that the message was already handled, so the window must not open the
    // conversation a second time. The comparison at the end of the test would show a second entry.
    TMessage handled{WMU_RUN_DEF_ACTION_FOR_ELEMENT, reinterpret_cast<WPARAM>(&User), 0, 5};
    Main()->WndProc(handled);
    // A channel counts as handled too, with result 1, but has no conversation to open, so the list
    // must still hold only the user.
    TMessage channel{WMU_RUN_DEF_ACTION_FOR_ELEMENT, reinterpret_cast<WPARAM>(&Channel), 0, 0};
    Main()->WndProc(channel);
    EXPECT_EQ(channel.Result, 1);
    EXPECT_EQ(Links.Opened, std::vector<TBaseElement *>{&User});
}

TEST_F(TManagerFixture, MainMenuBadgeTable)
{
    struct TRow {
        TDarvoUpdateState Update;
        Integer Expired, Notifications;
        Integer Normal, Important;
    };
    // -1 means no ordinary count. A pending update adds 1 to the ordinary count with 3600, but to
    // the important one with its second flag set or with 2592001. Reminders and notifications add
    // up in the important count, 2 + 3 = 5. A negative number of reminders counts as none, so -4
    // and 1 give 1 and not -3.
    const TRow rows[] = {
        {{}, 0, 0, -1, 0},
        {{true, false, 3600}, 0, 0, 1, 0},
        {{true, true, 0}, 0, 0, -1, 1},
        {{true, false, 2592001}, 0, 0, -1, 1},
        {{false, false, 0}, 2, 3, -1, 5},
        {{true, false, 10}, -4, 1, 1, 1},
    };
    TForm contacts;
    TPopupMenu own;
    Manager->decorateContactsWindow(&contacts, &own);
    for (const TRow &r : rows) {
        Links.Update = r.Update;
        Links.Expired = r.Expired;
        Links.Notifications = r.Notifications;
        // The manager reads these values only when something prompts it; without a message the
        // badge would still show the row before.
        SendKYTMessage(RM_NEW_HOUR, 0, 0);
        TRFBadgeInfo *badge = Manager->MainMenuButton()->BadgeObj();
        EXPECT_EQ(badge->BadgeValue(), r.Normal);
        EXPECT_EQ(badge->BadgeValueImportant(), r.Important);
    }
    // The form and the menu are locals, so the manager has to let go of them before they are
    // destroyed at the end of the test.
    Manager->forgetContactsWindow();
}

// ---------------------------------------------------------------- the hot bar

namespace {

// Adds a contacts window with the hot bar on it, shown on the screen so that it takes real mouse
// events, and a clock the tests move by hand. Two clicks without Later() between them count as a
// double click.
struct THotBarFixture : TManagerFixture
{
    std::unique_ptr<TForm> Contacts;
    std::unique_ptr<TPopupMenu> Own;
    std::unique_ptr<TPopupMenu> Status;
    QPoint SavedPointer = QCursor::pos();
    // The clock of the clicks: a double click is told apart by it, not by waiting.
    uint64_t Ticks = 1000000;
    // Installing the clock returns the one before it, which TearDown puts back, since this one
    // reads a member of the fixture. Ticks must stay declared above it, so that it has its value
    // before the clock can be read.
    TRFTickSource SavedTicks = SetRFTickSource([this] { return Ticks; });
    // Lets more than a double-click time pass between two clicks.
    void Later() { Ticks += static_cast<uint64_t>(RFDoubleClickTime()) + 100; }

    void SetUp() override
    {
        // The base comes first because it makes the manager that decorates the window below.
        TManagerFixture::SetUp();
        Contacts = std::make_unique<TForm>();
        Own = std::make_unique<TPopupMenu>();
        Status = std::make_unique<TPopupMenu>();
        Contacts->SetBounds(100, 100, 260, 480);
        Manager->decorateContactsWindow(Contacts.get(), Own.get(), Status.get());
        // Clicks of earlier tests on another bar count for nothing here.
        GetClickHistory()->storeClick(this);
        Contacts->Show();
        // Mouse events reach only a window that is on the screen. The window handle is null until
        // the native window exists, so it is tested before it is used.
        ASSERT_TRUE(WaitUntil([this] { return Contacts->Widget()->windowHandle() && Contacts->Widget()->windowHandle()->isExposed(); }));
    }
    void TearDown() override
    {
        // The order matters: the manager must forget the contacts window while both still exist,
        // then the window goes, and the base drops the manager last.
        SetRFTickSource(SavedTicks);
        QCursor::setPos(SavedPointer);
        Manager->forgetContactsWindow();
        Contacts.reset();
        TManagerFixture::TearDown();
    }
    QWidget *Bar() const { return Manager->HotBar()->Widget(); }
    // The point is used directly in mouse calls on the bar's widget, so the rectangle has to be in
    // that widget's coordinates.
    QPoint CenterOf(TRFItem *aItem) const
    {
        const TRect r = aItem->ItemRect(true);
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
    void Click(TRFItem *aItem)
    {
        // The pointer is moved first, so that the bar sees it over the item before the button goes
        // down, as with a real mouse.
        QTest::mouseMove(Bar(), CenterOf(aItem));
        QTest::mouseClick(Bar(), Qt::LeftButton, {}, CenterOf(aItem));
    }
};

} // namespace

TEST_F(THotBarFixture, TheBarSitsAtTheBottomWithItsButtons)
{
    EXPECT_EQ(Manager->HotBar()->Top() + Manager->HotBar()->Height(), Contacts->ClientHeight());
    EXPECT_EQ(Manager->TopLeftView()->Top(), 0);
    for (TRFIButton *b : {Manager->MsgHotButton(), Manager->NoticeHotButton(), Manager->AppsHotButton(),
                          Manager->MarksHotButton(), Manager->SIPPhoneButton()}) {
        ASSERT_NE(b, nullptr);
        // An index below 0 would mean that the button's picture was not found; the hint in the
        // output tells which button it was.
        EXPECT_GE(b->ImageIndex(), 0) << b->Hint().toStdString();
    }
    // The home button shows only while the home page is on.
    EXPECT_LT(Manager->GoHomeHotButton()->getVisibility(), 0);
    Manager->HomePage()->setContent(QStringLiteral(R"({"use_homepage":true,"homepage_type":"url","homepage_url":"https://h"})"));
    // The button follows the new home page with a delay, so the test waits for it and does not
    // read it at once.
    ASSERT_TRUE(WaitUntil([this] { return Manager->GoHomeHotButton()->getVisibility() > 0; }));
}

TEST_F(THotBarFixture, UnreadMessagesRaiseTheMessagesBadge)
{
    // This count travels in WParam. The notices message below carries 0 and is only a prompt: its
    // badge shows 2 because the manager asks the navigation data.
    SendKYTMessage(RM_NEW_UNREAD_MESSAGES_COUNT, 3, 0);
    EXPECT_EQ(Manager->MsgHotButton()->BadgeObj()->BadgeValue(), 3);
    SendKYTMessage(RM_NEW_UNREAD_NOTICES_COUNT, 0, 0);
    EXPECT_EQ(Manager->NoticeHotButton()->BadgeObj()->BadgeValue(), 2);
}

TEST_F(THotBarFixture, ClicksOfTheButtons)
{
    // One user waiting: his conversation opens and he is the last active one.
    Links.Data.UnreadUsers = 1;
    Links.Data.Newest = &User;
    Click(Manager->MsgHotButton());
    EXPECT_EQ(Links.Opened, std::vector<TBaseElement *>{&User});
    EXPECT_EQ(Links.LastActive, &User);
    // The same button is clicked again next; without the step in time the second click would be
    // taken as a double click.
    Later();
    // Several waiting: the last messages page of the newest.
    Links.Data.UnreadUsers = 2;
    Click(Manager->MsgHotButton());
    ASSERT_NE(Main(), nullptr);
    EXPECT_EQ(MainState(), bmskLastMsgs);
    EXPECT_EQ(SubElement(), &User);
    Later();
    Click(Manager->AppsHotButton());
    EXPECT_EQ(MainState(), bmskApps);
    Later();
    Click(Manager->SIPPhoneButton());
    // The list holds this one action only, so none of the clicks before it ran an action by
    // mistake.
    EXPECT_EQ(Links.Actions, std::vector<QString>{QStringLiteral("actShowSIPPhone")});
}

TEST_F(THotBarFixture, ADoubleClickOnMarksAsksForTheLastMark)
{
    bool asked = false;
    // Listens from outside the manager, because request 27 is one that the manager passes on
    // without opening a page.
    kyttest::TFeatureActionsWatch listener([&asked](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_SHOW_GLOBAL_FORM_WITH_ACTION && aMsg.WParam == 27)
            asked = true;
    });
    // The first click opens the marks page at once and does not wait to see whether a second
    // follows. The clock stands still until the second click, so the time between them is 0.
    Click(Manager->MarksHotButton());
    ASSERT_NE(Main(), nullptr);
    EXPECT_EQ(MainState(), bmskLastMarks);
    EXPECT_EQ(SubElement(), &AllMarks);
    Click(Manager->MarksHotButton());
    EXPECT_TRUE(WaitUntil([&asked] { return asked; }));
}

TEST_F(THotBarFixture, ThePopupOfTheMessagesButtonListsConversationsAndUnread)
{
    TUserElement other{nullptr, 1003};
    other.Init(QStringLiteral("Ольга"), QString(), 0);
    Links.History = {&other};
    TPopupMenu menu;
    EXPECT_TRUE(Manager->FillHotButtonMenu(&menu, 1));
    // Button 3 has no such list. The refused call must also leave the menu as it was, which is why
    // the items are counted after both calls.
    EXPECT_FALSE(Manager->FillHotButtonMenu(&menu, 3));
    ASSERT_EQ(menu.Items()->Count(), 1);
    // The name ends with the element's id, 1003, which is how the tests find an item whatever its
    // caption.
    EXPECT_EQ(menu.Items()->Items(0)->Name, QStringLiteral("open_msg_1003"));
    menu.Items()->Items(0)->Click();
    EXPECT_EQ(Links.Opened, std::vector<TBaseElement *>{&other});
}

// A name that keeps a character as an escape ("[\u2116/]") shows the character in the hot
// bar's popup, as the catalogue and contact trees show it.
TEST_F(THotBarFixture, ThePopupShowsNamesWithTheirEscapedCharacters)
{
    TUserElement dept{nullptr, 1003};
    // The doubled backslash puts the escape itself into the name as separate characters. A single
    // one would make the language insert the sign directly, and the test would pass with no
    // conversion at all.
    dept.Init(QStringLiteral("Отдел [\\u2116/]1"), QString(), 0);
    Links.History = {&dept};
    TPopupMenu menu;
    ASSERT_TRUE(Manager->FillHotButtonMenu(&menu, 1));
    ASSERT_EQ(menu.Items()->Count(), 1);
    EXPECT_EQ(menu.Items()->Items(0)->Caption(), QStringLiteral("Отдел №1"));
    EXPECT_EQ(dept.ShownViewName(), QStringLiteral("Отдел №1"));
    EXPECT_EQ(dept.ViewName(), QStringLiteral("Отдел [\\u2116/]1")) << "the name itself keeps its escape";
}

// A right click on the messages button lists the conversations looked at last and those
// waiting, each with its presence picture and its count; on the channels button the channels
// looked at last and those with important notices, the important count marked as such.
TEST_F(THotBarFixture, TheButtonsPopupsShowPresencePicturesCountsAndImportantChannels)
{
    TUserElement olga{nullptr, 1003}, ivan{nullptr, 1004};
    olga.Init(QStringLiteral("Ольга"), QString(), 0);
    ivan.Init(QStringLiteral("Иван"), QString(), 0);
    // Two different states are needed: if neither picture were found, both lookups could give the
    // same index and the comparisons with the expected ones would still hold. The check that the
    // two differ rules that out.
    olga.SetLineStatus(usOnline);
    ivan.SetLineStatus(usAway);
    Links.History = {&olga};
    Links.Waiting = {{&ivan, 4}};
    TBaseElement news{nullptr, 501}, sales{nullptr, 502};
    news.Init(QStringLiteral("Новости"), QString(), 0);
    sales.Init(QStringLiteral("Продажи"), QString(), 0);
    Links.Channels = {&news};
    Links.ImportantChannels = {&sales};
    // The first channel has 3 unread and none important, so it shows a plain 3. The second has 5
    // unread with 2 important and shows 2, marked as important: the important count replaces the
    // whole count and is not added to it.
    Links.Data.Notices[&news] = {3, 0};
    Links.Data.Notices[&sales] = {5, 2};
    // One menu serves all the buttons and is filled again at each right click. It must therefore
    // be closed, and seen to be closed, before the next button is tried.
    TPopupMenu *menu = Manager->HotBarPopup();
    ASSERT_NE(menu, nullptr);
    const auto open = [&](TRFItem *aButton) {
        QTest::mouseMove(Bar(), CenterOf(aButton));
        QTest::mouseClick(Bar(), Qt::RightButton, {}, CenterOf(aButton));
        return WaitUntil([menu] { return menu->Tracking(); });
    };
    const auto close = [&] {
        menu->CloseMenu();
        return WaitUntil([menu] { return !menu->Tracking(); });
    };
    // Gives null both when no item has the name and when the item is not of the extended kind that
    // carries a badge, so the callers check before they read from it.
    const auto item = [menu](const QString &aName) -> TExMenuItem * {
        for (Integer i = 0; i < menu->Items()->Count(); ++i)
            if (menu->Items()->Items(i)->Name == aName)
                return dynamic_cast<TExMenuItem *>(menu->Items()->Items(i));
        return nullptr;
    };
    ASSERT_TRUE(open(Manager->MsgHotButton()));
    ASSERT_EQ(menu->Items()->Count(), 2);
    TExMenuItem *o = item(QStringLiteral("open_msg_1003")), *i = item(QStringLiteral("open_msg_1004"));
    ASSERT_TRUE(o && i);
    // Conversations from the history come before those that are only waiting.
    EXPECT_EQ(menu->Items()->IndexOf(o), 0);
    EXPECT_EQ(o->ImageIndex(), GetResourceImageIndex(DarvoStatusImageName(usOnline), 0, 16));
    EXPECT_EQ(i->ImageIndex(), GetResourceImageIndex(DarvoStatusImageName(usAway), 0, 16));
    EXPECT_NE(o->ImageIndex(), i->ImageIndex());
    // Nothing from this user is waiting, so there must be no badge; 0 and negative values both
    // mean that.
    EXPECT_LE(o->BadgeCount, 0);
    EXPECT_EQ(i->BadgeCount, 4);
    ASSERT_TRUE(close());
    Later();
    ASSERT_TRUE(open(Manager->NoticeHotButton()));
    ASSERT_EQ(menu->Items()->Count(), 2);
    TExMenuItem *n = item(QStringLiteral("open_forum_0_501")), *s = item(QStringLiteral("open_forum_0_502"));
    ASSERT_TRUE(n && s);
    EXPECT_EQ(n->BadgeCount, 3);
    EXPECT_FALSE(n->ExPMenuProps & ExPMenuProp(epmppBadgeImportant));
    EXPECT_EQ(s->BadgeCount, 2);
    EXPECT_TRUE(s->ExPMenuProps & ExPMenuProp(epmppBadgeImportant));
    EXPECT_EQ(n->ImageIndex(), GetResourceImageIndex(QStringLiteral("SVG_TAB_FORUMS_DARK"), 0, 16));
    ASSERT_TRUE(close());
}

TEST_F(TManagerFixture, ThePageLookedAtForASecondIsRememberedAsLastActive)
{
    ShowMainFormPage(bmskContacts, bsskMessages, &User, QString(), false);
    // The window is made active first, as the page counts as looked at only in a window the user
    // is working in.
    Main()->Widget()->activateWindow();
    ASSERT_TRUE(WaitUntil([this] { return Main()->Widget()->isActiveWindow(); }));
    // The selection's post restarts the wait; nothing is remembered before it ends.
    EXPECT_EQ(Links.LastActive, nullptr);
    // The longer limit leaves room beyond the second that the page has to stay open, so a slow
    // machine does not fail the test.
    ASSERT_TRUE(WaitUntil([this] { return Links.LastActive == &User; }, 5000));
}

TEST_F(THotBarFixture, ThePhoneButtonFollowsThePhoneState)
{
    // WPARAM is unsigned, so -1 arrives as the largest value and the receiver has to turn it back
    // into a signed number to recognise the offline state.
    const std::pair<WPARAM, const char *> rows[] = {
        {1, "SVG_SIP_PHONE_ONLINE"}, {0, "SVG_SIP_PHONE_CONNECT"}, {static_cast<WPARAM>(-1), "SVG_SIP_PHONE_OFFLINE"}};
    for (const auto &[state, image] : rows) {
        SendKYTMessage(6239, state, 0);
        EXPECT_EQ(Manager->SIPPhoneButton()->ImageIndex(), GetResourceImageIndex(QLatin1String(image), 0, 18)) << image;
    }
}

TEST_F(TManagerFixture, WithoutAPhoneButtonOrACatalogueTheirMessagesGoNoFurther)
{
    // No contacts window is decorated here, so there is no phone button, and the home page has no
    // catalogue. The first two messages must end in the manager. The third is passed on and shows
    // that the subscriber does hear messages, so the silence before it means something.
    std::vector<UINT> heard;
    Manager->addDataSubscriber([&heard](TComponent *, TMessage &aMsg) { heard.push_back(aMsg.Msg); });
    SendKYTMessage(6239, 1, 0);
    SendKYTMessage(RM_KYTSETTINGS_CHANGED, 0, 0);
    SendKYTMessage(RM_NEW_HOUR, 0, 0);
    EXPECT_EQ(heard, std::vector<UINT>{RM_NEW_HOUR});
}

TEST_F(TManagerFixture, GoOnTopShowsRestoresAndActivatesAndActivationStopsTheAlert)
{
    ShowMainFormState(bmskContacts);
    TFormDarvoMain *form = Main();
    // GoOnTop is tried from two starting points, a minimised window and then a hidden one that is
    // blinking.
    form->SetWindowState(wsMinimized);
    form->GoOnTop();
    EXPECT_NE(form->WindowState(), wsMinimized);
    EXPECT_TRUE(form->Visible());
    form->Hide();
    form->StartBlinking();
    EXPECT_TRUE(form->Blinking());
    form->GoOnTop();
    EXPECT_TRUE(form->Visible());
    // Activation comes from the window system some time after the call, and the blinking ends as a
    // result of it, so both are waited for in this order.
    ASSERT_TRUE(WaitUntil([form] { return form->Widget()->isActiveWindow(); }));
    EXPECT_TRUE(WaitUntil([form] { return !form->Blinking(); }));
    EXPECT_TRUE(IsMainWindowActive());
    EXPECT_TRUE(Manager->LastActiveFormIsMain());
}

TEST(DarvoDragIntoEditorTest, WhatADropInsertsAndWhatADragMayDrop)
{
    // The catalogue decides whether an element can be linked: one from catalogue 1 gives a link,
    // one from catalogue 7 gives an empty text.
    TBaseCatalog orgs(nullptr, 1), boards(nullptr, 7);
    TBaseElement org(&orgs, 5), board(&boards, 6);
    org.Init(QStringLiteral("ООО «Ромашка»"), QString(), 0);
    board.Init(QStringLiteral("Новости"), QString(), 0);
    const QString orgLink = MakeElementBBCodeLink(&org);
    EXPECT_TRUE(orgLink.startsWith(QStringLiteral("[url="))) << orgLink.toStdString();
    EXPECT_TRUE(orgLink.endsWith(QStringLiteral("]ООО «Ромашка»[/url]"))) << orgLink.toStdString();
    EXPECT_TRUE(MakeElementBBCodeLink(&board).isEmpty());
    // The element without a link is left out together with its separator, so no ", , " appears,
    // while an element given twice is inserted twice.
    EXPECT_EQ(DarvoDropText({&org, &board, &org}, {}), orgLink + QStringLiteral(", ") + orgLink);
    // When the drag brings addresses, they are inserted in place of the elements' links, not in
    // addition to them.
    EXPECT_EQ(DarvoDropText({&org}, {QStringLiteral("https://a"), QStringLiteral("https://b")}), QStringLiteral("https://a, https://b"));
    // One element that can be linked is enough for the drag to be accepted. The second argument,
    // set for the third check, accepts it even when none can.
    EXPECT_TRUE(DarvoDragAccepts({&board, &org}, false));
    EXPECT_FALSE(DarvoDragAccepts({&board}, false));
    EXPECT_TRUE(DarvoDragAccepts({&board}, true));
    EXPECT_FALSE(DarvoDragAccepts({}, false));
}

TEST_F(TManagerFixture, HomePageLinksOpenOnlyThroughTheOneOpener)
{
    struct TOpenerLinks : TManagerTestLinks {
        std::vector<QString> Outside;
        void OpenUrl(const QString &aUrl) override { Outside.push_back(aUrl); }
    };
    TOpenerLinks links;
    // A second manager beside the fixture's, with its own links and no home page. It is declared
    // after the links so that it is destroyed before them.
    TDarvoManager manager(links.Held(), nullptr);
    // An address goes to OpenInnerLink first, and to OpenUrl only if that refuses it. The first
    // address is taken and must not appear in Outside; the second is refused and appears in both
    // lists; an empty one is offered to neither.
    links.InnerLinkTakes = true;
    manager.OpenHomePageLink(QStringLiteral("https://darvo.example/org/app"));
    links.InnerLinkTakes = false;
    manager.OpenHomePageLink(QStringLiteral("https://outside.example/"));
    manager.OpenHomePageLink(QString());
    EXPECT_EQ(links.InnerLinks, (std::vector<QString>{QStringLiteral("https://darvo.example/org/app"), QStringLiteral("https://outside.example/")}));
    EXPECT_EQ(links.Outside, std::vector<QString>{QStringLiteral("https://outside.example/")});
}

TEST_F(THotBarFixture, TheTitleBarHoldsTheMenuButtonLeftAndTheStatusButtonRight)
{
    TPanel *bar = Manager->TopPanel();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->Top(), 0);
    EXPECT_EQ(bar->Width(), Contacts->ClientWidth());
    EXPECT_EQ(Manager->TopLeftView()->Parent(), bar);
    EXPECT_EQ(Manager->TopLeftView()->Left(), 0);
    TWTSpeedButton *status = Manager->StatusButton();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->Parent(), bar);
    // The right edges meet, so the button has to move when the title bar changes its width.
    EXPECT_EQ(status->Left() + status->Width(), bar->ClientWidth());
    EXPECT_GT(status->Width(), 0);
    EXPECT_GE(status->ImageIndex(), 0);
    // The status menu drops down from it and is its context menu too.
    EXPECT_EQ(status->DropDownMenu(), Status.get());
    EXPECT_EQ(status->PopupMenu(), Status.get());
    EXPECT_TRUE(status->ShowDropMark());
    // After this the getters return null, so nobody may keep these pointers past the call.
    // TearDown calls it again, so a second call must do no harm.
    Manager->forgetContactsWindow();
    EXPECT_EQ(Manager->StatusButton(), nullptr);
    EXPECT_EQ(Manager->TopPanel(), nullptr);
}

// The window goes where the user left it; without a stored place, to the default bounds.
TEST_F(TManagerFixture, TheWindowsBoundsAreKeptAndRestored)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetProfileIniFileName(dir.filePath(QStringLiteral("profile.ini")));
    // Puts the shared settings back on every way out of the test, a failed ASSERT included. The
    // layouts are withdrawn first, then the settings file is closed, and only then is its name
    // cleared. The temporary directory is declared earlier and so still exists at that moment.
    struct TRestore {
        THookRegistration Layouts = InstallStoredLayouts();
        ~TRestore()
        {
            Layouts.Reset();
            DoneIniFileEx();
            SetProfileIniFileName(QString());
        }
    } restore;

    ShowMainFormState(bmskContacts);
    TFormDarvoMain *form = Main();
    ASSERT_NE(form, nullptr);
    TMonitor monitor;
    ASSERT_TRUE(::Screen().MonitorFromPoint(Point(10, 10), monitor, mdPrimary));
    const TRect byDefault = GetDefaultMainWindowBounds(monitor.WorkareaRect, 96);
    EXPECT_EQ(form->BoundsRect(), byDefault);

    // These bounds fit on the 1600 by 1000 monitor, with the right edge at 1020 and the bottom at
    // 760, so nothing has to be moved when they are restored.
    form->SetBounds(120, 60, 900, 700);
    Manager->saveToIni();
    // Moves the window after saving. Without this step the restored bounds would be right even if
    // RestoreSettings did nothing.
    form->SetBounds(0, 0, 400, 300);
    form->RestoreSettings();
    EXPECT_EQ(form->BoundsRect(), Bounds(120, 60, 900, 700));
}

namespace {

// A notice feed standing in for the lines page: it shows the forum selected in it and
// records the read marks it is told about.
class TTestFeedView : public TCustomControl, public TDarvoPageView
{
public:
    using TCustomControl::TCustomControl;
    TBaseElement *Forum = nullptr;
    std::vector<QString> Calls;
    TBaseElement *SelectedElement() const override { return Forum; }
    void SetSelectedElement(TBaseElement *aElement) override { Forum = aElement; }
    void setExParams(const QString &) override {}
    void NeedReloadAll() override {}
    // Null never matches, not even while the feed itself has no forum.
    bool ShowsForum(TBaseElement *aForum) const override { return aForum && aForum == Forum; }
    void MarkNoticesReadUpTo(Cardinal aDate, bool aFromOtherView) override
    {
        // The flag is written as 1 or 0, which is how the expected texts below spell it.
        Calls.push_back(QStringLiteral("upto %1 %2").arg(aDate).arg(aFromOtherView));
    }
    void MarkNoticeRead(Integer aSerID, Cardinal aNumID) override { Calls.push_back(QStringLiteral("one %1 %2").arg(aSerID).arg(aNumID)); }
};

// Only the lines page is replaced by the recording feed; the other pages come from the base
// factory.
class TFeedFactory : public TMonsterViewFactory
{
public:
    TWinControl *MakeView(TDarvoSubStateKind aKind, TWinControl *aParent) override
    {
        if (aKind != bsskLines)
            return TMonsterViewFactory::MakeView(aKind, aParent);
        auto *view = new TTestFeedView();
        view->SetParent(aParent);
        view->SetAlign(alClient);
        // Made hidden: showing the page is the navigation's task, and the test checks that it did
        // so.
        view->SetVisible(false);
        return view;
    }
};

struct TFeedLinks : TManagerTestLinks {
    TFeedFactory Feeds;
    Integer Changed = 0;
    std::vector<QString> Marked;
    TDarvoViewFactory *ViewFactory() override { return &Feeds; }
    // Returns the number of notices that a test pretends were changed. That number decides how the
    // manager informs the open feeds. A null forum is recorded as 0.
    Integer MarkNoticeRead(TComponent *, TBaseElement *aForum, Cardinal aSerID, Cardinal aNumID, Int64 aDate) override
    {
        Marked.push_back(QStringLiteral("%1 %2 %3 %4").arg(aForum ? aForum->ElID() : 0).arg(aSerID).arg(aNumID).arg(aDate));
        return Changed;
    }
};

} // namespace

TEST_F(TManagerFixture, AReadNoticeIsMarkedAndTheOtherFeedsOfItsForumFollow)
{
    TFeedLinks links;
    // A set of its own inside the fixture's, so Current() and Main() now mean this one. It is
    // declared after the links and so is destroyed before them.
    kyttest::TScopedServices<TMainWindowsServices> own;
    TDarvoManager *manager = TMainWindowsServices::Current()->EnsureManager(links.Held());
    ShowMainFormPage(bmskLines, bsskLines, &Channel, QString(), false);
    auto *view = dynamic_cast<TTestFeedView *>(Main()->DarvoNavi()->DarvoSubStateView()->CreatedView(bsskLines));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->Visible());
    ASSERT_EQ(view->Forum, &Channel);
    TBaseElement otherForum{nullptr, 78};
    struct TCase {
        Integer Changed;
        bool FromTheFeedItself;
        TBaseElement *Forum;
        std::vector<QString> Expected;
    };
    // With 3 notices changed, a feed of the same forum is told to mark everything up to the date,
    // with 1 if the news came from elsewhere and 0 if from itself. With 1 changed it is told about
    // that notice only, and not at all if it was the source. A feed of another forum hears
    // nothing.
    const TCase cases[] = {
        {3, false, &Channel, {QStringLiteral("upto 1700000000 1")}},
        {3, true, &Channel, {QStringLiteral("upto 1700000000 0")}},
        {1, false, &Channel, {QStringLiteral("one 55 66")}},
        {1, true, &Channel, {}},
        {3, false, &otherForum, {}},
    };
    for (const TCase &c : cases) {
        view->Calls.clear();
        links.Marked.clear();
        links.Changed = c.Changed;
        manager->setReadedNoticeStatus(c.FromTheFeedItself ? view : nullptr, c.Forum, 55, 66, 1700000000);
        EXPECT_EQ(view->Calls, c.Expected) << c.Changed << " " << c.FromTheFeedItself;
        // The mark itself is made in each case, also for a forum that no open feed shows.
        EXPECT_EQ(links.Marked, std::vector<QString>{QStringLiteral("%1 55 66 1700000000").arg(c.Forum->ElID())});
    }
}

// The editors of the views take selected text and dragged elements, inserted where they
// are dropped.
TEST_F(TManagerFixture, DragsIntoAnEditorInsertTheSelectionOrTheElementsLinks)
{
    kyttest::TScopedServices<TUIServicesSet> ui;
    TDarvoManager manager(Links.Held(), nullptr);
    TForm form;
    form.SetBounds(0, 0, 400, 300);
    auto *editor = new TMemo(&form);
    editor->SetParent(&form);
    editor->SetBounds(0, 0, 400, 100);
    auto *source = new TMemo(&form);
    source->SetParent(&form);
    source->SetBounds(0, 150, 400, 100);
    auto *list = new TCustomControl(&form);
    list->SetParent(&form);
    list->SetBounds(0, 260, 400, 40);
    // Called once the memos are on the form; the two checks below show that it reached the editor
    // and set its handlers.
    manager.attachEditorDrag(&form);
    ASSERT_TRUE(editor->OnDragOver);
    ASSERT_TRUE(editor->OnDragDrop);

    // The list's drags carry an organisation.
    TBaseCatalog orgs(nullptr, 1);
    TBaseElement org(&orgs, 5);
    org.Init(QStringLiteral("Ромашка"), QString(), 0);
    TLifetime lifetime;
    // The fixture's address is the key under which the action list is held; the release below must
    // use the same one.
    AcquireExActionList(this)->DetectEvents().SubscribeEvent(
        this,
        TDetectDragObjEvent(lifetime, [&](TComponent *, TComponent *aSource, std::unique_ptr<TDragBaseObj> &aSet, bool &aDone) {
            // Other sources are left alone. Claiming them would make the drags from the two memos
            // look like drags of the organisation.
            if (aSource != list)
                return;
            aDone = true;
            // Another subscriber may have made the set already, and replacing it would lose what
            // is in it.
            if (!aSet)
                aSet = std::make_unique<TDragBaseObj>();
            aSet->SetActiveElement(&org);
        }),
        nullptr);
    // Gives the list back on every way out of the test, a failed ASSERT included.
    struct TRelease {
        const void *Owner;
        ~TRelease() { ReleaseExActionList(Owner); }
    } release{this};

    struct TCase {
        TComponent *Source;
        QString SourceSelection;
        bool Accepted;
        QString Inserted;
    };
    // A memo without a selection has nothing to give, whether it is another memo or the editor
    // itself. The list has no text, and its drag is accepted for the element it carries.
    const TCase cases[] = {
        {source, QStringLiteral("мир"), true, QStringLiteral(" мир")},
        {source, QString(), false, QString()},
        {editor, QString(), false, QString()},
        {list, QString(), true, QStringLiteral(" ") + MakeElementBBCodeLink(&org)},
    };
    for (const TCase &c : cases) {
        editor->SetText(QStringLiteral("Привет"));
        source->SetText(QStringLiteral("Здравствуй, мир"));
        // For the first row the search finds the word at position 12 and selects 3 characters. An
        // empty selection is found at 0 with length 0, which selects nothing.
        source->SetSelStart(std::max<Integer>(0, source->Text().indexOf(c.SourceSelection)));
        source->SetSelLength(c.SourceSelection.size());
        // Starts as the opposite of what is expected, so a handler that never writes its answer
        // fails in each row.
        bool accept = !c.Accepted;
        editor->OnDragOver(editor, c.Source, 390, 10, dsDragMove, accept);
        EXPECT_EQ(accept, c.Accepted) << c.Inserted.toStdString();
        // Dropped right of the text: it goes after what stands there, a space apart.
        editor->OnDragDrop(editor, c.Source, 390, 10);
        EXPECT_EQ(editor->Text(), QStringLiteral("Привет") + c.Inserted);
    }
}

// A change of the home page's organisation in the catalogue makes its picture be read again;
// a change of other elements does not.
TEST_F(TManagerFixture, AChangedOrganisationReadsItsPictureAgain)
{
    kyttest::TScopedServices<TSessionServices, TCatalogServices> services;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TBaseCatalogClient client;
    client.SetDbPath(dir.path());
    ASSERT_TRUE(client.OpenDB());
    // Deletes the row before inserting it, so the same call can write the first version and later
    // replace it.
    const auto store = [&](const QString &aAvatar) {
        ASSERT_TRUE(client.DBBridge()->ExecuteSQL(QStringLiteral("DELETE FROM ELEMENTS WHERE EL_CAT_ID = 4 AND EL_ID = 77"), QString(), {}));
        ASSERT_TRUE(client.DBBridge()->ExecuteSQL(
            QStringLiteral("INSERT INTO ELEMENTS (EL_CAT_ID, EL_ID, EL_NAME, EL_DATE, EL_CONTENT, EL_STATE) VALUES (4, 77, ?, 0, ?, 0)"),
            QString(), {QStringLiteral("Ромашка"), QStringLiteral("<avatar_full>%1</avatar_full>").arg(aAvatar)}));
    };
    // Ties the home page to element 77 of catalogue 4, the same numbers that are written to the
    // table above.
    struct TBoundHome : TDarvoHomePageInfo {
        Integer BoundElementID() const override { return 77; }
        Integer BoundCatalogID() const override { return 4; }
    } home;
    home.CatalogClient = &client;
    TDarvoManager manager(Links.Held(), &home);
    store(QStringLiteral("first"));
    TBaseElement *org = home.MainCommunityElement();
    ASSERT_NE(org, nullptr);
    // This read makes the page keep the picture's value. Without it the page could read the second
    // version on its first use, and the rows that expect the old value would fail.
    ASSERT_EQ(home.avatarFullForMainCommunityElement(), QStringLiteral("first"));
    store(QStringLiteral("second"));
    TBaseElement other{nullptr, 78};
    struct TCase {
        WPARAM Catalogue;
        TElementPtrList Changed;
        QString Avatar;
    };
    // The rows share one page and their order matters. The first names the right catalogue but
    // another element, the second the right element under the wrong catalogue, and both must keep
    // the old picture. Only the last matches in both, and after it the old value is gone.
    const TCase cases[] = {
        {4, {&other}, QStringLiteral("first")},
        {1, {org}, QStringLiteral("first")},
        {4, {&other, org}, QStringLiteral("second")},
    };
    for (const TCase &c : cases) {
        TMessage msg{RM_CATALOG_CHANGED, c.Catalogue, reinterpret_cast<LPARAM>(&c.Changed), 0};
        // Called directly and not over the bus, so that only this manager gets the message and not
        // the fixture's as well. The list is passed as a pointer and has to live only as long as
        // the call.
        manager.OnKYTMessage(nullptr, msg);
        EXPECT_EQ(home.avatarFullForMainCommunityElement(), c.Avatar) << c.Catalogue;
    }
}
