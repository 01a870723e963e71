// The navigation of the main window and of a tabbed window over simple test views: the back
// stack's sequences, the selection rule, one reload per batch, views made on first use, bus
// messages to every view, the unread-messages button, keys and double clicks as a user
// makes them.
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "tools/darvostubs/DarvoStubNaviData.h"
#include "ZUD/MainWindows/ElementsView.h"
#include "ZUD/MainWindows/DarvoTabStrip.h"
#include "ZUD/UIServices/DarvoMsgTabs.h"

#include "SDK/KYTHandler.h"
#include "SDK/Controls/PanelLayout.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "platform/ui/ActnList.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/DarvoTestViews.h"
#include "tests/support/FeatureActionsWatch.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"
#include "SDK/RichView/RFTypes.h"
#include "SDK/Controls/WTRichEdit.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/MonsterViews.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "ZUD/Messages/NewMessageEditor.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/UIServicesSet.h"

#include <QClipboard>
#include <QImage>
#include <QPaintEvent>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <memory>

using kyttest::WaitUntil;

namespace {

class TTestNaviData : public kytstub::TQuietNaviData
{
public:
    std::map<TBaseElement *, Integer> Unread;
    std::vector<TBaseElement *> Contacts;
    Integer UnreadUsers = 0;
    TBaseElement *Newest = nullptr;
    Integer ImportantChannels = 0;
    bool Organisation = false;
    TBaseElement *Me = nullptr;
    TBaseElement *SignedInUser() const override { return Me; }
    Integer SignedInUserID() const override { return Me ? Me->ElID() : 0; }
    Integer UnreadMessagesOf(TBaseElement *aElement) const override
    {
        auto it = Unread.find(aElement);
        return it == Unread.end() ? 0 : it->second;
    }
    std::vector<TBaseElement *> ElementsOf(TDarvoElementsListKind aKind) const override
    {
        if (aKind == delkLastChannels)
            return Feeds;
        return aKind == delkContacts || aKind == delkLastDialogs ? Contacts : std::vector<TBaseElement *>();
    }
    std::vector<TBaseElement *> Feeds;
    mutable std::set<TBaseElement *> Pinned;
    std::map<TBaseElement *, Integer> FeedUnread;
    bool IsFeedPinned(TBaseElement *aElement) const override { return Pinned.count(aElement) > 0; }
    void SetFeedPinned(TBaseElement *aElement, bool aPinned) const override
    {
        if (aPinned)
            Pinned.insert(aElement);
        else
            Pinned.erase(aElement);
    }
    Integer UnreadNoticesOf(TBaseElement *aElement, Integer &aImportant) const override
    {
        aImportant = 0;
        const auto it = FeedUnread.find(aElement);
        return it == FeedUnread.end() ? 0 : it->second;
    }
    Integer UsersWithUnreadMessages() const override { return UnreadUsers; }
    TBaseElement *NewestUnreadUser() const override { return Newest; }
    Integer ChannelsWithUnreadNotices() const override { return ImportantChannels + 1; }
    Integer ChannelsWithImportantNotices() const override { return ImportantChannels; }
    TBaseElement *NewestImportantChannel() const override { return Newest; }
    bool UserGroupIsOrganisation() const override { return Organisation; }
    bool IsUser(TBaseElement *) const override { return true; }
    bool HomePageEnabled() const override { return Home; }
    bool SharedFoldersAvailable() const override { return Shared; }
    bool Home = false;
    bool Shared = false;
};

struct TNaviFixture : ::testing::Test
{
    kyttest::TScopedScreen Screen{{kyttest::MakeMonitor(0, Rect(0, 0, 1200, 900), 96, true)}};
    TBaseElement A{nullptr, 11}, B{nullptr, 12}, C{nullptr, 13};
    TTestNaviData Data;
    kyttest::TTestDarvoViewFactory Factory;
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    std::unique_ptr<TDarvoNavigation> Nav;

    void Make(TDarvoNavigation::TVariant aVariant = TDarvoNavigation::dnvMainWindow)
    {
        A.Init(QStringLiteral("Анна"), QString(), 0);
        B.Init(QStringLiteral("Борис"), QString(), 0);
        C.Init(QStringLiteral("Вера"), QString(), 0);
        Data.Contacts = {&A, &B, &C};
        Form->SetBounds(0, 0, 900, 600);
        Nav = std::make_unique<TDarvoNavigation>(Form.get(), aVariant, true, &Factory, Data.Held());
    }
    void TearDown() override
    {
        Nav.reset(); // before its form
        Form.reset();
    }
    TDarvoSubState *Sub() const { return Nav->DarvoSubStateView(); }
    kyttest::TTestDarvoView *Shown() const { return dynamic_cast<kyttest::TTestDarvoView *>(Sub()->activeMnControl()); }
    kyttest::TTestDarvoView *View(TDarvoSubStateKind aKind) const
    {
        return dynamic_cast<kyttest::TTestDarvoView *>(Sub()->CreatedView(aKind));
    }
    // What the main window does to show a page: record it forced, then one batch.
    void ShowPage(TDarvoSubStateKind aKind, TBaseElement *aElement, const QString &aParams, const QString &aUrl = QString())
    {
        Nav->BackList()->initCurrentPage(aKind, aElement, true, aUrl, aParams);
        Sub()->BeginMonsterUpdate();
        Sub()->SetExParams(aParams);
        Nav->SetSelectedElement(aElement);
        Sub()->SetSubStateKind(aKind);
        Sub()->EndMonsterUpdate();
    }
    void ShowForm()
    {
        Form->Show();
        Form->Widget()->activateWindow();
        ASSERT_TRUE(WaitUntil([this] { return Form->Widget()->windowHandle() && Form->Widget()->windowHandle()->isExposed(); }));
    }
};

// ---------------------------------------------------------------- back stack

struct TBackStep {
    enum TOp { Show, ShowUrl, Back, Inner } Op;
    TDarvoSubStateKind Kind; // Show: the page; after every step: the kind shown
    TBaseElement TNaviFixture::*Element;
    const char *Params;
    int Result; // Back: -1 none, 0 false, 1 true; Inner: the history steps of the view
    // After the step: pages on the stack, the view shown and the parameters it got last.
    int Count;
    TDarvoSubStateKind ShownKind;
    const char *ShownParams;
    int Reloads; // views shown by the step: one per batch, none when nothing changed
};

struct TBackCase {
    const char *Name;
    std::vector<TBackStep> Steps;
};

class DarvoBackStackSequences : public TNaviFixture, public ::testing::WithParamInterface<TBackCase>
{
};

TEST_P(DarvoBackStackSequences, Run)
{
    Make();
    int i = 0;
    for (const TBackStep &s : GetParam().Steps) {
        SCOPED_TRACE(i++);
        TBaseElement *el = s.Element ? &(this->*s.Element) : nullptr;
        const int reloads = Sub()->ReloadCount();
        switch (s.Op) {
        case TBackStep::Show: ShowPage(s.Kind, el, QString::fromLatin1(s.Params)); break;
        case TBackStep::ShowUrl: ShowPage(s.Kind, el, QString::fromLatin1(s.Params), QStringLiteral("https://d.example/a")); break;
        case TBackStep::Back: EXPECT_EQ(Nav->goBack(false), s.Result == 1); break;
        case TBackStep::Inner: View(bsskBrowserApp)->InnerHistory = s.Result; break;
        }
        EXPECT_EQ(Nav->BackList()->Count(), s.Count);
        EXPECT_EQ(Nav->canGoBack(), s.Count > 1);
        ASSERT_NE(Shown(), nullptr);
        EXPECT_EQ(Shown()->Kind(), s.ShownKind);
        EXPECT_TRUE(Shown()->Visible());
        ASSERT_FALSE(Shown()->ExParamsLog().isEmpty());
        EXPECT_EQ(Shown()->ExParamsLog().last(), QString::fromLatin1(s.ShownParams));
        EXPECT_EQ(Sub()->ReloadCount(), reloads + s.Reloads);
        // The header shows exactly for a kind.
        EXPECT_EQ(Sub()->Header()->Visible(), Sub()->SubStateKind() != bsskNone);
    }
}

using S = TBackStep;
constexpr auto kA = &TNaviFixture::A;
constexpr auto kB = &TNaviFixture::B;

INSTANTIATE_TEST_SUITE_P(
    Pages, DarvoBackStackSequences,
    ::testing::Values(
        // A page opened from elsewhere (forced) with another kind appends even for one
        // element, and back walks them.
        TBackCase{"ForcedPagesOfOneElementAppendAndBackWalksThem",
                  {{S::Show, bsskMessages, kA, "", -1, 1, bsskMessages, "", 1},
                   {S::Show, bsskInfo, kA, "", -1, 2, bsskInfo, "", 1},
                   {S::Show, bsskMarks, kA, "remind=2;", -1, 3, bsskMarks, "remind=2;", 1},
                   {S::Back, bsskNone, kA, nullptr, 0, 2, bsskInfo, "", 1},
                   {S::Back, bsskNone, kA, nullptr, 0, 1, bsskMessages, "", 1},
                   {S::Back, bsskNone, kA, nullptr, 1, 1, bsskNone, "", 1}}},
        TBackCase{"AThenBThenBackShowsAWithItsParameters",
                  {{S::Show, bsskMessages, kA, "defPage=1;", -1, 1, bsskMessages, "defPage=1;", 1},
                   {S::Show, bsskMessages, kB, "", -1, 2, bsskMessages, "", 1},
                   {S::Back, bsskNone, kA, nullptr, 0, 1, bsskMessages, "defPage=1;", 1},
                   {S::Back, bsskNone, kA, nullptr, 1, 1, bsskNone, "", 1}}},
        TBackCase{"SameUrlTwiceTwoPagesAndTheBrowserGoesBackFirst",
                  {{S::ShowUrl, bsskBrowserCustomUrl, kA, "", -1, 1, bsskBrowserApp, "", 1},
                   {S::ShowUrl, bsskBrowserCustomUrl, kA, "", -1, 2, bsskBrowserApp, "", 1},
                   {S::Inner, bsskNone, kA, nullptr, 1, 2, bsskBrowserApp, "", 0},
                   {S::Back, bsskNone, kA, nullptr, 1, 2, bsskBrowserApp, "", 0},
                   {S::Back, bsskNone, kA, nullptr, 0, 1, bsskBrowserApp, "", 1}}},
        // With the home tiles page already shown nothing reloads and the stack stays empty.
        TBackCase{"BackOnNoneShowsHomeTilesThenNothing",
                  {{S::Back, bsskNone, nullptr, nullptr, 1, 1, bsskNone, "", 1},
                   {S::Back, bsskNone, nullptr, nullptr, 1, 0, bsskNone, "", 0}}}),
    [](const ::testing::TestParamInfo<TBackCase> &aInfo) { return std::string(aInfo.param.Name); });

// Clicking the header tabs of one element (unforced) keeps one page; back shows the home
// tiles page as the only page, and its back reports true.
TEST_F(TNaviFixture, TabsOfOneElementAreOnePage)
{
    Make();
    Nav->SetSelectedElement(&A);
    for (TDarvoSubStateKind k : {bsskInfo, bsskMarks, bsskLines, bsskMessages, bsskInfo})
        Sub()->OnTabClick(k);
    ASSERT_EQ(Nav->BackList()->Count(), 1);
    EXPECT_EQ(Nav->BackList()->Top()->SubState(), bsskInfo);
    EXPECT_TRUE(Nav->goBack(false));
    EXPECT_EQ(Shown()->Kind(), bsskNone);
    ASSERT_EQ(Nav->BackList()->Count(), 1);
    EXPECT_EQ(Nav->BackList()->Top()->SubState(), bsskNone);
    EXPECT_FALSE(Nav->canGoBack());
}

// The header's back button, clicked, pops the stack.
TEST_F(TNaviFixture, HeaderBackButtonGoesBack)
{
    Make();
    ShowForm();
    ShowPage(bsskMessages, &A, QString());
    ShowPage(bsskMessages, &B, QString());
    ASSERT_TRUE(Sub()->Header()->Visible());
    const TRect back = Sub()->Header()->BackButtonRect();
    ASSERT_FALSE(back.IsEmpty());
    // On the arrow, in the middle of the button.
    QTest::mouseClick(Sub()->Header()->Widget(), Qt::LeftButton, {}, QPoint((back.Left + back.Right) / 2, (back.Top + back.Bottom) / 2));
    EXPECT_EQ(Nav->BackList()->Count(), 1);
    EXPECT_EQ(Shown()->SelectedElement(), &A);
}

// ---------------------------------------------------------------- selection and batches

TEST_F(TNaviFixture, SelectionPicksTheSubStateByTheRule)
{
    struct TRow {
        TDarvoMainStateKind Main;
        TDarvoSubStateKind Before;
        bool MainStateJustChanged;
        bool Unread;
        TDarvoSubStateKind After;
    };
    const TRow rows[] = {
        {bmskLines, bsskInfo, true, false, bsskLines},          // first selection after a change
        {bmskLastMarks, bsskInfo, true, false, bsskMarks},
        {bmskApps, bsskInfo, true, false, bsskBrowserApp},
        {bmskContacts, bsskInfo, false, false, bsskInfo},       // the profile is kept
        {bmskLines, bsskMarks, false, false, bsskMarks},
        {bmskContacts, bsskInfo, false, true, bsskMessages},    // unread messages
        {bmskLastMsgs, bsskLines, false, true, bsskMessages},
        {bmskLines, bsskInfo, false, true, bsskInfo},
        {bmskLines, bsskWebDav, false, false, bsskLines},       // pages 7 to 14 are left
        {bmskContacts, bsskGlobalSearch, false, false, bsskMessages},
        {bmskContacts, bsskBrowserEditInfo, false, false, bsskMessages},
        {bmskApps, bsskBrowserApp, false, false, bsskBrowserApp},
    };
    Make();
    for (const TRow &r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.Main) << " " << int(r.Before) << " " << r.MainStateJustChanged << " " << r.Unread);
        Nav->DarvoMainStateView()->SetMainStateKind(r.Main);
        Nav->SetSelectedElement(&A);
        Sub()->SetSubStateKind(r.Before);
        if (r.MainStateJustChanged) {
            Nav->DarvoMainStateView()->SetMainStateKind(bmskContacts);
            Nav->DarvoMainStateView()->SetMainStateKind(r.Main);
        }
        Data.Unread[&B] = r.Unread ? 3 : 0;
        const int reloads = Sub()->ReloadCount();
        Nav->SetSelectedElement(&B);
        EXPECT_EQ(Sub()->SubStateKind(), r.After);
        EXPECT_EQ(Sub()->ReloadCount(), reloads + 1);
        EXPECT_EQ(Sub()->SelectedElement(), &B);
    }
}

TEST_F(TNaviFixture, OneReloadPerBatchAndSameKindOnlyForCataloguePages)
{
    Make();
    Nav->SetSelectedElement(&A);
    int reloads = Sub()->ReloadCount();
    Sub()->BeginMonsterUpdate();
    Sub()->BeginMonsterUpdate();
    Nav->DarvoMainStateView()->SetMainStateKind(bmskLines);
    Nav->SetSelectedElement(&B);
    Sub()->SetSubStateKind(bsskMarks);
    Nav->reloadMonsterView();
    Sub()->EndMonsterUpdate();
    EXPECT_TRUE(Nav->getIsUpdating());
    EXPECT_EQ(Sub()->ReloadCount(), reloads);
    Sub()->EndMonsterUpdate();
    EXPECT_FALSE(Nav->getIsUpdating());
    EXPECT_EQ(Sub()->ReloadCount(), reloads + 1);
    EXPECT_EQ(Shown()->Kind(), bsskMarks);
    EXPECT_EQ(Shown()->SelectedElement(), &B);
    // An empty batch reloads nothing.
    Sub()->BeginMonsterUpdate();
    Sub()->EndMonsterUpdate();
    EXPECT_EQ(Sub()->ReloadCount(), reloads + 1);

    for (int k = bsskMessages; k <= bsskUCBNotifications; ++k) {
        const auto kind = static_cast<TDarvoSubStateKind>(k);
        SCOPED_TRACE(k);
        Sub()->SetSubStateKind(kind == bsskMessages ? bsskLines : bsskMessages);
        reloads = Sub()->ReloadCount();
        Sub()->SetSubStateKind(kind);
        EXPECT_EQ(Sub()->ReloadCount(), reloads + 1);
        Sub()->SetSubStateKind(kind);
        EXPECT_EQ(Sub()->ReloadCount(), reloads + 1 + (k >= 11 && k <= 14 ? 1 : 0));
    }
}

TEST_F(TNaviFixture, ExtraParametersReachExactlyOneReload)
{
    Make();
    Nav->SetSelectedElement(&A);
    Sub()->SetExParams(QStringLiteral("remind=2;"));
    Sub()->SetSubStateKind(bsskMarks);
    ASSERT_EQ(View(bsskMarks)->ExParamsLog().size(), 1);
    EXPECT_EQ(View(bsskMarks)->ExParamsLog().last(), QStringLiteral("remind=2;"));
    EXPECT_TRUE(Sub()->ExParams().isEmpty());
    Nav->reloadMonsterView();
    EXPECT_EQ(View(bsskMarks)->ExParamsLog(), QStringList({QStringLiteral("remind=2;"), QString()}));
}

TEST_F(TNaviFixture, ViewsAreMadeOnFirstUseAndBrowserKindsShareOne)
{
    Make();
    for (int k = bsskNone; k <= bsskUCBNotifications; ++k)
        EXPECT_EQ(Sub()->CreatedView(static_cast<TDarvoSubStateKind>(k)) != nullptr, k <= bsskInfo) << k;
    // Without an element every kind shows the home tiles page.
    Sub()->SetSubStateKind(bsskLines);
    EXPECT_EQ(Shown()->Kind(), bsskNone);
    Nav->SetSelectedElement(&A);
    for (TDarvoSubStateKind k : {bsskBrowserEditInfo, bsskWebDav, bsskGlobalCat, bsskGlobalSearch, bsskGlobalAddLines,
                                 bsskGlobalAddApps, bsskUCBNotifications}) {
        Sub()->SetSubStateKind(k);
        ASSERT_NE(Sub()->CreatedView(k), nullptr) << int(k);
        EXPECT_EQ(Sub()->activeMnControl(), Sub()->CreatedView(k));
    }
    TWinControl *browser = Sub()->CreatedView(bsskBrowserApp);
    for (TDarvoSubStateKind k : {bsskBrowserEditInfo, bsskBrowserAddNoticeNews, bsskBrowserCustomUrl})
        EXPECT_EQ(Sub()->CreatedView(k), browser);
    // Kinds without a view keep the control shown before; only the active one is visible.
    Sub()->SetSubStateKind(bsskGlobalCat);
    for (TDarvoSubStateKind k : {bsskTasks, bsskGlobalSettings}) {
        Sub()->SetSubStateKind(k);
        EXPECT_EQ(Sub()->activeMnControl(), Sub()->CreatedView(bsskGlobalCat));
    }
    int visible = 0;
    for (Integer i = 0; i < Nav->ClientPanel()->ControlCount(); ++i)
        if (dynamic_cast<kyttest::TTestDarvoView *>(Nav->ClientPanel()->Controls(i)) && Nav->ClientPanel()->Controls(i)->Visible())
            ++visible;
    EXPECT_EQ(visible, 1);
}

TEST_F(TNaviFixture, EveryBusMessageReachesEveryViewHiddenOnesToo)
{
    Make();
    Nav->SetSelectedElement(&A);
    Sub()->SetSubStateKind(bsskWebDav);
    Sub()->SetSubStateKind(bsskUCBNotifications);
    std::vector<kyttest::TTestDarvoView *> views;
    for (int k = bsskNone; k <= bsskUCBNotifications; ++k)
        if (auto *v = View(static_cast<TDarvoSubStateKind>(k)); v && std::find(views.begin(), views.end(), v) == views.end())
            views.push_back(v);
    ASSERT_EQ(views.size(), 7u);
    std::vector<int> before;
    for (auto *v : views)
        before.push_back(v->BusMessages());
    SendKYTMessage(RM_CATALOG_CHANGED, 1, 0);
    for (size_t i = 0; i < views.size(); ++i)
        EXPECT_EQ(views[i]->BusMessages(), before[i] + 1) << DarvoSubStateName(views[i]->Kind()).toStdString();
}

TEST_F(TNaviFixture, TabsWindowKeepsAScrolledConversationForItsElement)
{
    Make(TDarvoNavigation::dnvTabs);
    EXPECT_EQ(Nav->BackList(), nullptr);
    EXPECT_FALSE(Nav->goBack(false));
    Nav->SetSelectedElement(&A);
    auto *first = Shown();
    ASSERT_EQ(first->Kind(), bsskMessages);
    first->FLockReuse = true; // the user scrolled it away
    Nav->SetSelectedElement(&B);
    auto *second = Shown();
    ASSERT_NE(second, first);
    EXPECT_EQ(second->SelectedElement(), &B);
    EXPECT_EQ(first->SelectedElement(), &A);
    EXPECT_FALSE(first->Visible());
    Nav->SetSelectedElement(&A);
    EXPECT_EQ(Shown(), first);
    EXPECT_FALSE(second->Visible());
    // A view nobody scrolled is reused for the next element.
    Nav->SetSelectedElement(&C);
    EXPECT_EQ(Shown(), second);
    EXPECT_EQ(second->SelectedElement(), &C);
    EXPECT_EQ(Sub()->MsgViews().size(), 2u);
}

// A strip of element tabs as the tabbed window gives it.
class TTestTabStrip : public TDarvoTabStrip
{
public:
    std::vector<TBaseElement *> Tabs;
    Integer Focused = -1;
    Integer TabCount() const override { return static_cast<Integer>(Tabs.size()); }
    TBaseElement *TabElement(Integer aIndex) const override { return Tabs.at(static_cast<size_t>(aIndex)); }
    void AddTab(TBaseElement *aElement, bool) override { Tabs.push_back(aElement); }
    Integer FocusedIndex() const override { return Focused; }
    void SetFocusedIndex(Integer aIndex) override
    {
        Focused = aIndex;
        OnFocusedTabChanged(nullptr);
    }
};

TEST_F(TNaviFixture, TabsWindowPagesFollowTheStrip)
{
    Make(TDarvoNavigation::dnvTabs);
    auto *tabs = dynamic_cast<TDarvoMainStateTabs *>(Nav->DarvoMainStateView());
    ASSERT_NE(tabs, nullptr);
    EXPECT_TRUE(Sub()->Header()->BackButtonRect().IsEmpty()); // no back stack, no back button
    // Without a strip: one page, given the element.
    EXPECT_EQ(tabs->CountPages(), 0);
    EXPECT_EQ(tabs->addPageByElement(&A, true), 0);
    EXPECT_EQ(tabs->addPageByElement(&B, true), 0);
    EXPECT_EQ(tabs->CountPages(), 1);
    EXPECT_EQ(tabs->ActiveDarvoPage(), &B);
    EXPECT_EQ(tabs->getPageByElement(&A), -1);
    // With the strip: a tab per element, focusing one selects its element.
    TTestTabStrip strip;
    tabs->SetTabStrip(&strip);
    EXPECT_EQ(tabs->addPageByElement(&A, false), 0);
    EXPECT_EQ(tabs->addPageByElement(&B, true), 1);
    EXPECT_EQ(tabs->addPageByElement(&A, false), 0);
    EXPECT_EQ(tabs->CountPages(), 2);
    EXPECT_EQ(Nav->SelectedElement(), &B);
    EXPECT_EQ(Shown()->SelectedElement(), &B);
    tabs->addPageByElement(&A, true);
    EXPECT_EQ(Nav->SelectedElement(), &A);
    EXPECT_EQ(Shown()->SelectedElement(), &A);
    EXPECT_EQ(Shown()->Kind(), bsskMessages);
}

// The window services' conversation strip behind the tabbed navigation: a tab per element,
// and a click on a tab selects its element.
TEST_F(TNaviFixture, TabsWindowPagesFollowTheConversationStrip)
{
    Make(TDarvoNavigation::dnvTabs);
    auto *tabs = dynamic_cast<TDarvoMainStateTabs *>(Nav->DarvoMainStateView());
    ASSERT_NE(tabs, nullptr);
    TForm form;
    form.SetBounds(0, 0, 400, 100);
    auto *msgTabs = new TDarvoMsgTabs(&form);
    msgTabs->SetParent(&form);
    msgTabs->SetBounds(0, 0, 400, 22);
    TDarvoMsgTabStrip strip(msgTabs);
    tabs->SetTabStrip(&strip);
    EXPECT_EQ(tabs->addPageByElement(&A, false), 0);
    EXPECT_EQ(tabs->addPageByElement(&B, true), 1);
    EXPECT_EQ(tabs->addPageByElement(&A, false), 0);
    EXPECT_EQ(msgTabs->Count(), 2);
    EXPECT_EQ(Nav->SelectedElement(), &B);
    form.Show();
    msgTabs->EnsureLayout();
    const TRect r = msgTabs->TabRect(0);
    QTest::mouseClick(msgTabs->Widget(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    EXPECT_EQ(msgTabs->FocusedItemIndex(), 0);
    EXPECT_EQ(tabs->ActiveDarvoPage(), &A);
    EXPECT_EQ(Nav->SelectedElement(), &A);
    tabs->SetTabStrip(nullptr);
}

TEST_F(TNaviFixture, UnreadButtons)
{
    struct TRow {
        bool Notices; // the unread-notices button, else the unread-messages one
        Integer Waiting;
        TDarvoMainStateKind MainBefore;
        bool Visible;
        TDarvoMainStateKind Main;
        TBaseElement TNaviFixture::*Element;
        TDarvoSubStateKind Sub;
        int Reloads;
    };
    const TRow rows[] = {
        {false, 0, bmskContacts, false, bmskContacts, kA, bsskInfo, 0},    // nobody waits: the button hides
        {false, 1, bmskContacts, true, bmskLastMsgs, kB, bsskMessages, 1}, // one user: his conversation
        {false, 2, bmskContacts, true, bmskLastMsgs, kA, bsskInfo, 1},     // several: only the list
        {false, 2, bmskLastMsgs, true, bmskLastMsgs, kB, bsskMessages, 1}, // in the list already: the newest
        {true, 0, bmskContacts, false, bmskContacts, kA, bsskInfo, 0},
        {true, 1, bmskContacts, true, bmskLines, kB, bsskLines, 1},
        {true, 3, bmskContacts, true, bmskLines, kA, bsskInfo, 0}, // the channels' list selects nothing
        {true, 3, bmskLines, true, bmskLines, kB, bsskLines, 1},
    };
    Make();
    ShowForm();
    auto *state = dynamic_cast<TDarvoMainState *>(Nav->DarvoMainStateView());
    ASSERT_NE(state, nullptr);
    for (const TRow &r : rows) {
        SCOPED_TRACE(testing::Message() << r.Notices << " " << r.Waiting << " " << int(r.MainBefore));
        state->SetMainStateKind(r.MainBefore);
        Nav->SetSelectedElement(&A);
        Sub()->SetSubStateKind(bsskInfo);
        const UINT msg = r.Notices ? RM_NEW_UNREAD_NOTICES_COUNT : RM_NEW_UNREAD_MESSAGES_COUNT;
        const auto visible = [&] { return r.Notices ? state->UnreadNoticeButtonVisible() : state->UnreadButtonVisible(); };
        Data.ImportantChannels = 0;
        SendKYTMessage(msg, 0, 0);
        EXPECT_FALSE(visible());
        Data.ImportantChannels = 5;
        SendKYTMessage(msg, 5, 0);
        ASSERT_TRUE(visible());
        Data.UnreadUsers = Data.ImportantChannels = r.Waiting;
        Data.Newest = &B;
        const int reloads = Sub()->ReloadCount();
        const TRect b = r.Notices ? state->Panel()->UnreadNoticeButtonRect() : state->Panel()->UnreadButtonRect();
        QTest::mouseClick(state->Panel()->Widget(), Qt::LeftButton, {}, QPoint(b.Left + 4, b.Top + 4));
        EXPECT_EQ(visible(), r.Visible);
        EXPECT_EQ(state->MainStateKind(), r.Main);
        EXPECT_EQ(Nav->SelectedElement(), &(this->*r.Element));
        EXPECT_EQ(Sub()->SubStateKind(), r.Sub);
        EXPECT_EQ(Sub()->ReloadCount(), reloads + r.Reloads);
        SendKYTMessage(RM_NEW_UNREAD_MESSAGES_COUNT, 0, 0);
    }
}

// The signed-in user's presence picture stands in the top bar before the unread buttons and
// follows his presence at the next paint; without a signed-in user there is none.
TEST_F(TNaviFixture, TheTopBarShowsTheSignedInUsersPresence)
{
    TBaseCatalog users(nullptr, 2);
    TUserElement me(&users, 1001);
    me.Init(QStringLiteral("Я"), QString(), 0);
    me.SetLineStatus(usOnline);
    Data.Me = &me;
    Make();
    ShowForm();
    auto *state = dynamic_cast<TDarvoMainState *>(Nav->DarvoMainStateView());
    ASSERT_NE(state, nullptr);
    TDarvoMainStatePanel *panel = state->Panel();
    SendKYTMessage(RM_NEW_UNREAD_MESSAGES_COUNT, 4, 0);
    const TRect s = panel->CurrUserStatusRect(), b = panel->UnreadButtonRect();
    ASSERT_FALSE(s.IsEmpty());
    ASSERT_FALSE(b.IsEmpty());
    EXPECT_LE(s.Right, b.Left);
    EXPECT_TRUE(PtInRect(panel->TopBarRect(), TPoint(s.Left, s.Top)));
    const auto picture = [&] {
        const QImage shot = panel->Widget()->grab().toImage();
        return shot.copy(s.Left, s.Top, s.Width(), s.Height());
    };
    const QImage online = picture();
    ASSERT_NE(panel->CurrUserStatusImg(), nullptr);
    EXPECT_EQ(panel->CurrUserStatusImg()->StatusInfo()->OnlyOnlineStatusName, QStringLiteral("SVG_HUMAN_ONLINE"));
    const QColor bar = panel->Widget()->grab().toImage().pixelColor(panel->TopBarRect().Left + 1, panel->TopBarRect().Top + 1);
    int inked = 0;
    for (int y = 0; y < online.height(); ++y)
        for (int x = 0; x < online.width(); ++x)
            inked += online.pixelColor(x, y) != bar;
    EXPECT_GT(inked, 20);
    me.SetLineStatus(usAway);
    panel->Invalidate();
    EXPECT_NE(picture(), online);
    EXPECT_EQ(panel->CurrUserStatusImg()->StatusInfo()->OnlyOnlineStatusName, QStringLiteral("SVG_HUMAN_ONLINE;SVG_ADD_AWAY"));
    Data.Me = nullptr;
    EXPECT_TRUE(panel->CurrUserStatusRect().IsEmpty());
}

namespace {
// Counts the paints of a widget that cover a rectangle.
class TPaintCounter : public QObject
{
public:
    TPaintCounter(QWidget *aWidget, const QRect &aRect) : FWidget(aWidget), FRect(aRect) { aWidget->installEventFilter(this); }
    ~TPaintCounter() override { FWidget->removeEventFilter(this); }
    bool eventFilter(QObject *, QEvent *aEvent) override
    {
        if (aEvent->type() == QEvent::Paint && static_cast<QPaintEvent *>(aEvent)->region().intersects(FRect))
            ++Count;
        return false;
    }
    int Count = 0;

private:
    QWidget *FWidget;
    QRect FRect;
};
} // namespace

// The signed-in user's presence picture is drawn again when the users catalogue says his
// presence changed; the add link of the contacts keeps its place when the unread button comes
// (the caption gives way).
TEST_F(TNaviFixture, ThePresencePictureFollowsHisStatusAndTheAddLinkStaysBesideTheUnreadButton)
{
    TBaseCatalog users(nullptr, 2);
    TUserElement me(&users, 1001);
    me.Init(QStringLiteral("Я"), QString(), 0);
    me.SetLineStatus(usDnd);
    Data.Me = &me;
    Data.Organisation = true;
    Make();
    ShowForm();
    auto *state = dynamic_cast<TDarvoMainState *>(Nav->DarvoMainStateView());
    ASSERT_NE(state, nullptr);
    TDarvoMainStatePanel *panel = state->Panel();
    state->SetMainStateKind(bmskContacts);
    SendKYTMessage(RM_NEW_UNREAD_MESSAGES_COUNT, 4, 0);
    panel->Widget()->repaint();
    const TRect add = panel->TopBarLinkRect(TDarvoMainState::tblAdd), unread = panel->UnreadButtonRect();
    ASSERT_FALSE(unread.IsEmpty());
    EXPECT_EQ(state->AddLinkCaption(), QStringLiteral("Справочник"));
    ASSERT_FALSE(add.IsEmpty()) << "the link left the top bar";
    EXPECT_LE(add.Right, panel->CurrUserStatusRect().Left);
    SendKYTMessage(RM_NEW_UNREAD_MESSAGES_COUNT, 0, 0);
    panel->Widget()->repaint();
    kyttest::Pump(100);
    // Paints of the presence picture, as they reach the panel.
    const TRect status = panel->CurrUserStatusRect();
    TPaintCounter paints(panel->Widget(), QRect(status.Left, status.Top, status.Width(), status.Height()));
    me.SetLineStatus(usOnline);
    SendKYTMessage(RM_IMAGE_CHANGED, 2, 1001);
    ASSERT_TRUE(WaitUntil([&] { return paints.Count > 0; }, 5000)) << "the picture was not drawn again";
    EXPECT_EQ(panel->CurrUserStatusImg()->StatusInfo()->OnlyOnlineStatusName, QStringLiteral("SVG_HUMAN_ONLINE"));
}

// The unread-messages button shows its blue picture and its yellow one in turn, by the shared
// blink clock; nothing else of the panel changes with the phase.
TEST_F(TNaviFixture, TheUnreadButtonBlinksByTheSharedClock)
{
    Make();
    ShowForm();
    uint64_t ticks = 0;
    const TRFTickSource saved = SetRFTickSource([&ticks] { return ticks; });
    const auto restore = qScopeGuard([saved] { SetRFTickSource(saved); });
    auto *state = dynamic_cast<TDarvoMainState *>(Nav->DarvoMainStateView());
    ASSERT_NE(state, nullptr);
    TDarvoMainStatePanel *panel = state->Panel();
    SendKYTMessage(RM_NEW_UNREAD_MESSAGES_COUNT, 4, 0);
    const TRect b = panel->UnreadButtonRect();
    ASSERT_FALSE(b.IsEmpty());
    const QImage on = panel->Widget()->grab().toImage();
    ticks = 700;
    const QImage off = panel->Widget()->grab().toImage();
    ASSERT_EQ(on.size(), off.size());
    const QRect button(b.Left, b.Top, b.Right - b.Left, b.Bottom - b.Top);
    int inside = 0, outside = 0, yellowish = 0;
    for (int y = 0; y < on.height(); ++y)
        for (int x = 0; x < on.width(); ++x) {
            if (on.pixel(x, y) == off.pixel(x, y))
                continue;
            ++(button.contains(x, y) ? inside : outside);
            const QColor c = on.pixelColor(x, y);
            if (c.red() > c.blue() + 40 && c.green() > c.blue() + 40)
                ++yellowish;
        }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(yellowish, 0); // the phase that shows goes yellow
    // Nobody waiting: no button, nothing blinks.
    SendKYTMessage(RM_NEW_UNREAD_MESSAGES_COUNT, 0, 0);
    EXPECT_TRUE(panel->UnreadButtonRect().IsEmpty());
}

// Each state's links, clicked where they are drawn: the add link asks for the state's add
// page (channels, services, the catalogue or the search), "Мои" shows the marks on the
// signed-in user, "Все" all marks. The states are chosen with the bottom bar's buttons.
TEST_F(TNaviFixture, TopBarLinksFollowTheMainState)
{
    using TLink = TDarvoMainState::TTopBarLink;
    struct TRow {
        TDarvoMainStateKind Kind;
        bool Organisation;
        const char16_t *AddLink;
        WPARAM AddAction; // what the add link asks for (0: no add link)
        bool MarksLinks;
    };
    const TRow rows[] = {
        {bmskContacts, false, u"Поиск", 3, false}, {bmskContacts, true, u"Справочник", 2, false},
        {bmskLines, false, u"Добавить", 4, false}, {bmskApps, true, u"Добавить", 5, false},
        {bmskLastMsgs, false, u"", 0, false},      {bmskLastMarks, false, u"", 0, true},
        {bmskHome, false, u"", 0, false},
    };
    kyttest::TScopedServices<TMainWindowsServices> mainWindows;
    TBaseElement allMarks{nullptr, 1319};
    TMainWindowsServices::Current()->FakeElements[4] = &allMarks; // "Все пометки"
    Data.Me = &B;
    Data.Home = true;
    Make();
    ShowForm();
    std::vector<WPARAM> asked;
    kyttest::TFeatureActionsWatch listener([&asked](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_SHOW_GLOBAL_FORM_WITH_ACTION)
            asked.push_back(aMsg.WParam);
    });
    auto *state = dynamic_cast<TDarvoMainState *>(Nav->DarvoMainStateView());
    TDarvoMainStatePanel *panel = state->Panel();
    const auto click = [panel](const TRect &aRect) {
        QTest::mouseClick(panel->Widget(), Qt::LeftButton, {},
                          QPoint((aRect.Left + aRect.Right) / 2, (aRect.Top + aRect.Bottom) / 2));
    };
    for (const TRow &r : rows) {
        SCOPED_TRACE(int(r.Kind));
        Data.Organisation = r.Organisation;
        if (r.Kind == bmskHome) {
            state->SetMainStateKind(r.Kind); // its button asks for the home page instead
        } else {
            if (state->MainStateKind() == r.Kind)
                state->SetMainStateKind(bmskLastMsgs);
            click(panel->BottomButtonRect(r.Kind));
        }
        ASSERT_EQ(state->MainStateKind(), r.Kind);
        panel->Widget()->repaint();
        EXPECT_EQ(state->AddLinkCaption(), QString::fromUtf16(r.AddLink));
        EXPECT_EQ(state->Caption(), DarvoMainStateCaption(r.Kind));
        const TRect add = panel->TopBarLinkRect(TLink::tblAdd);
        EXPECT_EQ(add.IsEmpty(), r.AddAction == 0);
        if (r.AddAction != 0) {
            asked.clear();
            click(add);
            ASSERT_TRUE(WaitUntil([&asked] { return !asked.empty(); }));
            EXPECT_EQ(asked, std::vector<WPARAM>{r.AddAction});
        }
        const TRect mine = panel->TopBarLinkRect(TLink::tblMyMarks), all = panel->TopBarLinkRect(TLink::tblAllMarks);
        EXPECT_EQ(!mine.IsEmpty(), r.MarksLinks);
        EXPECT_EQ(!all.IsEmpty(), r.MarksLinks);
        if (r.MarksLinks) {
            click(mine);
            EXPECT_EQ(Nav->SelectedElement(), &B);
            EXPECT_EQ(Sub()->SubStateKind(), bsskMarks);
            panel->Widget()->repaint();
            click(panel->TopBarLinkRect(TLink::tblAllMarks));
            EXPECT_EQ(Nav->SelectedElement(), &allMarks);
            EXPECT_EQ(Sub()->SubStateKind(), bsskMarks);
        }
    }
}

// The header of a page without an element of its own (the search, the notifications, all
// marks) has no page tabs, no "Задачи" or "Файлы" and no page menu; a person's page has them,
// "Файлы" only while the shared folders are usable. Clicked, "Файлы" drops its folders down.
TEST_F(TNaviFixture, HeaderOfAPageWithoutAnElementHasNoTabs)
{
    struct TFake : TBaseElement
    {
        using TBaseElement::TBaseElement;
        void get2ID(Integer &id1, Integer &id2) const override
        {
            id1 = -1;
            id2 = ElID();
        }
    };
    struct TPerson : TBaseElement
    {
        using TBaseElement::TBaseElement;
        void get2ID(Integer &id1, Integer &id2) const override
        {
            id1 = 2;
            id2 = ElID();
        }
    };
    TFake search{nullptr, 1311}, notices{nullptr, 1323}, allMarks{nullptr, 1319};
    TPerson person{nullptr, 1002};
    // The shared-folder commands, as the public files register them.
    kyttest::TScopedServices<TUIServicesSet> ui;
    TExActionList *actions = AcquireExActionList(this);
    const kyttest::TScopeExit release([this] { ReleaseExActionList(this); });
    // The navigation's menus hold the actions: it goes before them.
    const kyttest::TScopeExit dropNav([this] { Nav.reset(); });
    for (const char *name : {"actRunPublicFolderWithUser", "actRunPublicUserFolder", "actRunPublicSectionFolder",
                             "actRunMySectionPublicFolderNOTFORMEE", "actRunAllPublicFolder", "actRunMyPublicFolderNOTFORMEE"})
        actions->RegisterAction(QString::fromLatin1(name), nullptr, nullptr, false);
    TLifetime handlers;
    actions->DetectEvents().SubscribeEvent(
        this, nullptr,
        TDetectActionEvent(handlers, [](TBasicAction *aAction, TComponent *, TDragBaseObj *, bool, bool &aHandled) {
            if (auto *action = dynamic_cast<TCustomAction *>(aAction); action && action->Name.startsWith(QLatin1String("actRun"))) {
                action->SetCaption(action->Name);
                action->SetVisible(true);
                action->SetEnabled(true);
                aHandled = true;
            }
        }));
    struct TRow {
        TDarvoSubStateKind Kind;
        TBaseElement *Element;
        bool Shared;
        bool Bar;
        bool Files;
    };
    const TRow rows[] = {
        {bsskGlobalSearch, &search, true, false, false},   {bsskUCBNotifications, &notices, true, false, false},
        {bsskMarks, &allMarks, true, false, false},        {bsskMessages, &person, true, true, true},
        {bsskInfo, &person, false, true, false},           {bsskMarks, &person, true, true, true},
    };
    Make();
    ShowForm();
    TRFMonsterHeader *header = Sub()->Header();
    for (const TRow &r : rows) {
        SCOPED_TRACE(int(r.Kind));
        Data.Shared = r.Shared;
        ShowPage(r.Kind, r.Element, QString());
        ASSERT_TRUE(header->Visible());
        EXPECT_EQ(header->SubStateBar->getVisibility() > 0, r.Bar);
        EXPECT_EQ(header->BtnMenu->getVisibility() > 0, r.Bar);
        EXPECT_EQ(header->subTabShowPublicFilesButton->getVisibility() > 0, r.Files);
    }
    // The person's page with the folders usable: "Файлы" clicked opens its six folders.
    header->Format(false);
    const TRect b = header->subTabShowPublicFilesButton->ItemRect(true);
    QTest::mouseClick(header->Widget(), Qt::LeftButton, {},
                      QPoint((b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2 - header->ScrollY()));
    TPopupMenu *menu = Sub()->FolderMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(WaitUntil([menu] { return menu->Tracking(); }));
    EXPECT_EQ(menu->Items()->Count(), 6);
    menu->CloseMenu();
    ASSERT_TRUE(WaitUntil([menu] { return !menu->Tracking(); }));
}

// A right click on a channel of the list opens the main window's element menu with the
// channel's own items: pinning it (clicked: pinned) and "mark all read" while it has unread
// notices; the contacts keep the contacts' menu.
TEST_F(TNaviFixture, AChannelsMenuPinsItAndMarksItRead)
{
    kyttest::TScopedServices<TUIServicesSet> ui;
    // The navigation's menus hold the actions: it goes before them.
    const kyttest::TScopeExit dropNav([this] { Nav.reset(); });
    TBaseElement news{nullptr, 901}, sales{nullptr, 902};
    news.Init(QStringLiteral("Новости"), QString(), 0);
    sales.Init(QStringLiteral("Продажи"), QString(), 0);
    Data.Feeds = {&news, &sales};
    Data.FeedUnread[&sales] = 3;
    Make();
    ShowForm();
    auto *state = dynamic_cast<TDarvoMainState *>(Nav->DarvoMainStateView());
    TDarvoMainStatePanel *panel = state->Panel();
    EXPECT_NE(panel->List()->PopupMenu(), Nav->DefaultElementPopup());
    QTest::mouseClick(panel->Widget(), Qt::LeftButton, {},
                      QPoint((panel->BottomButtonRect(bmskLines).Left + panel->BottomButtonRect(bmskLines).Right) / 2,
                             panel->BottomButtonRect(bmskLines).Top + 5));
    ASSERT_EQ(state->MainStateKind(), bmskLines);
    TPopupMenu *menu = Nav->DefaultElementPopup();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(panel->List()->PopupMenu(), menu);
    QWidget *list = panel->List()->Widget();
    const auto openOn = [&](Integer aRow) {
        const TRect r = panel->RowRect(aRow);
        QTest::mouseClick(list, Qt::RightButton, {}, QPoint(120, (r.Top + r.Bottom) / 2));
        return WaitUntil([menu] { return menu->Tracking(); });
    };
    const auto item = [menu](const char *aName) -> TMenuItem * {
        for (Integer i = 0; i < menu->Items()->Count(); ++i)
            if (menu->Items()->Items(i)->Name == QLatin1String(aName))
                return menu->Items()->Items(i);
        return nullptr;
    };
    ASSERT_TRUE(openOn(1));
    TMenuItem *pin = item("miTogleForumPinned"), *read = item("miMarkForumAsRead");
    ASSERT_TRUE(pin && read);
    EXPECT_TRUE(pin->Visible());
    EXPECT_FALSE(pin->Checked());
    EXPECT_TRUE(read->Visible()); // Продажи has unread notices
    TPopupMenuWindow *w = menu->Window();
    ASSERT_NE(w, nullptr);
    const TRect row = w->RowRect(w->RowOf(pin));
    QTest::mouseClick(w->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint((row.Left + row.Right) / 2, (row.Top + row.Bottom) / 2));
    ASSERT_TRUE(WaitUntil([menu] { return !menu->Tracking(); }));
    EXPECT_EQ(Data.Pinned, (std::set<TBaseElement *>{&sales}));
    // Новости: nothing unread, no "mark all read".
    ASSERT_TRUE(openOn(0));
    EXPECT_FALSE(read->Visible());
    menu->CloseMenu();
    ASSERT_TRUE(WaitUntil([menu] { return !menu->Tracking(); }));
}

// Selecting an element tells the program it was the last one active.
TEST_F(TNaviFixture, SelectionPostsTheLastActiveElement)
{
    Make();
    std::vector<std::pair<WPARAM, LPARAM>> posted;
    bool done = false;
    TKYTEvents listener;
    listener.SetOnKYTMessage([&posted, &done](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_LAST_ACTIVE_ELEMENT)
            posted.emplace_back(aMsg.WParam, aMsg.LParam);
        else if (aMsg.Msg == RM_CATALOG_CHANGED && aMsg.WParam == 777)
            done = true;
    });
    Nav->SetSelectedElement(&B);
    Nav->SetSelectedElement(nullptr);
    // Posts arrive in order: after this one, every post of the selections has come.
    PostKYTMessage(RM_CATALOG_CHANGED, 777, 0, false);
    ASSERT_TRUE(WaitUntil([&done] { return done; }));
    EXPECT_EQ(posted, (std::vector<std::pair<WPARAM, LPARAM>>{{reinterpret_cast<WPARAM>(&B), 1}}));
}

// ---------------------------------------------------------------- keyboard and mouse

// The conversation as the program shows it: the real view of the messages kind with the
// messages feature's composer, on a person of the users catalogue. Keys go to the window as
// the desktop sends them, where no edit has the focus.
struct TNaviPerson : TBaseElement
{
    explicit TNaviPerson(Integer aID) : TBaseElement(nullptr, aID) {}
    void get2ID(Integer &id1, Integer &id2) const override
    {
        id1 = 2;
        id2 = ElID();
    }
};

struct TRealConversation
{
    kyttest::TScopedServices<TSessionServices, TCatalogServices, TMessagesDataServices, TUIServicesSet> Sets;
    TNaviPerson Person{1002};
    TTestNaviData Data;
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    std::unique_ptr<TDarvoNavigation> Nav;
    TMonsterMsgView *View = nullptr;

    TRealConversation()
    {
        TUIServicesSet::Current()->MakeInlineComposer = &MakeMessageComposer;
        Form->SetBounds(0, 0, 800, 560);
        Nav = std::make_unique<TDarvoNavigation>(Form.get(), TDarvoNavigation::dnvMainWindow, false, nullptr, Data.Held());
    }
    ~TRealConversation()
    {
        Nav.reset();
        Form.reset();
    }
    void Open()
    {
        Form->Show();
        Form->Widget()->activateWindow();
        ASSERT_TRUE(WaitUntil([this] { return Form->Widget()->windowHandle() && Form->Widget()->windowHandle()->isExposed(); }));
        Nav->SetSelectedElement(&Person);
        View = dynamic_cast<TMonsterMsgView *>(Nav->DarvoSubStateView()->activeMnControl());
        ASSERT_NE(View, nullptr);
        ASSERT_TRUE(WaitUntil([this] { return View->NewMessageButtonVisible(); }));
        // Nothing that takes text has the focus: the view itself.
        View->SetFocus();
        ASSERT_EQ(View->VisibleEditor(), nullptr);
    }
    // The composer's rich edit while it shows, else nullptr.
    TWTRichEdit *Edit() const { return dynamic_cast<TWTRichEdit *>(View->VisibleEditor()); }
};

TEST_F(TNaviFixture, PrintableKeyOpensTheEditorWithIt)
{
    struct TRow {
        const char *Typed;
        const char16_t *Shown;
    };
    // One key alone, and a word typed on: every key reaches the composer, the first too.
    const TRow rows[] = {{"x", u"x"}, {"abc", u"abc"}};
    for (const TRow &r : rows) {
        SCOPED_TRACE(r.Typed);
        TRealConversation c;
        c.Open();
        QWindow *window = c.Form->Widget()->windowHandle();
        for (const char *k = r.Typed; *k; ++k)
            QTest::keyClick(window, static_cast<Qt::Key>(Qt::Key_A + (*k - 'a')), Qt::NoModifier);
        TWTRichEdit *edit = c.Edit();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->Text(), QString::fromUtf16(r.Shown));
        EXPECT_TRUE(WaitUntil([edit] { return edit->Focused(); }));
        EXPECT_EQ(c.Nav->getCurrentSendOperation(), bsoNewMessage);
    }
}

// Ctrl+V outside an edit opens the composer of the conversation and pastes the clipboard there.
TEST_F(TNaviFixture, CtrlVOutsideAnEditPastesIntoTheEditor)
{
    TRealConversation c;
    c.Open();
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QString saved = clipboard->text();
    const auto restore = qScopeGuard([clipboard, saved] { clipboard->setText(saved); });
    clipboard->setText(QStringLiteral("договор"));
    QTest::sendKeyEvent(QTest::Click, c.Form->Widget()->windowHandle(), Qt::Key_V, QString(), Qt::ControlModifier);
    TWTRichEdit *edit = c.Edit();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Text(), QStringLiteral("договор"));
    // Ctrl+V inside the composer is the composer's own: pasted once more, not twice.
    QTest::sendKeyEvent(QTest::Click, c.Form->Widget()->windowHandle(), Qt::Key_V, QString(), Qt::ControlModifier);
    EXPECT_EQ(edit->Text(), QStringLiteral("договордоговор"));
}

TEST_F(TNaviFixture, CtrlFOpensTheSearchOfTheVisibleView)
{
    struct TRow {
        TDarvoSubStateKind Kind;
        int Key;
        Qt::KeyboardModifiers Mods;
        bool Search;
        bool ReachesWindow;
    };
    const TRow rows[] = {
        {bsskMessages, Qt::Key_F, Qt::ControlModifier, true, false},
        {bsskLines, 0x0410, Qt::ControlModifier, true, false}, // Cyrillic А sits on the F key
        {bsskMarks, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier, false, true},
        {bsskMessages, Qt::Key_F, Qt::ControlModifier | Qt::AltModifier, false, true},
        {bsskInfo, Qt::Key_F, Qt::ControlModifier, false, true}, // no list view shown
    };
    Make();
    ShowForm();
    int windowKeys = 0;
    Form->OnKeyDown = [&windowKeys](TComponent *, Word &aKey, TShiftState) {
        if (aKey == 'F')
            ++windowKeys;
    };
    Nav->SetSelectedElement(&A);
    for (const TRow &r : rows) {
        SCOPED_TRACE(int(r.Kind));
        Sub()->SetSubStateKind(r.Kind);
        for (TDarvoSubStateKind k : {bsskMessages, bsskLines, bsskMarks})
            View(k)->SetSearchVisible(false);
        const int before = windowKeys;
        // With Ctrl held the key carries no printable text, in any layout.
        QTest::sendKeyEvent(QTest::Click, Form->Widget()->windowHandle(), static_cast<Qt::Key>(r.Key), QString(), r.Mods);
        EXPECT_EQ(Shown()->SearchVisible(), r.Search);
        EXPECT_EQ(windowKeys - before, r.ReachesWindow ? 1 : 0);
        for (TDarvoSubStateKind k : {bsskMessages, bsskLines, bsskMarks})
            EXPECT_EQ(View(k)->SearchVisible(), k == r.Kind && r.Search) << int(k);
    }
}

TEST_F(TNaviFixture, DoubleClickOnAvatarOpensProfileElsewhereTheConversation)
{
    Make();
    ShowForm();
    std::vector<TBaseElement *> defaults;
    Nav->OnDefaultActionForElement = [&defaults](TBaseElement *aElement) { defaults.push_back(aElement); };
    auto *state = dynamic_cast<TDarvoMainState *>(Nav->DarvoMainStateView());
    TDarvoMainStatePanel *panel = state->Panel();
    ASSERT_EQ(panel->Elements().size(), 3u);
    const TRect row0 = panel->RowRect(0), row1 = panel->RowRect(1);
    // What the desktop sends for a double click: a click, then the double click.
    QWidget *list = panel->List()->Widget();
    const auto doubleClick = [list](QPoint aAt) {
        QTest::mouseClick(list, Qt::LeftButton, {}, aAt);
        QTest::mouseDClick(list, Qt::LeftButton, {}, aAt);
    };
    // Elsewhere on the row: the element is selected by the first press and the default
    // action opens its conversation.
    doubleClick(QPoint(panel->AvatarColumnWidth() + 30, row1.Top + 10));
    EXPECT_EQ(Nav->SelectedElement(), &B);
    EXPECT_EQ(Sub()->SubStateKind(), bsskMessages);
    EXPECT_EQ(defaults, std::vector<TBaseElement *>({&B}));
    // The avatar: the profile, here.
    doubleClick(QPoint(10, row0.Top + 10));
    EXPECT_EQ(Nav->SelectedElement(), &A);
    EXPECT_EQ(Sub()->SubStateKind(), bsskInfo);
    EXPECT_EQ(Shown()->Kind(), bsskInfo);
    EXPECT_EQ(defaults.size(), 1u);
    // A click on another row of the list starts over: the list's new element counts as a
    // first selection and shows the state's own page.
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(120, panel->RowRect(2).Top + 10));
    EXPECT_EQ(Nav->SelectedElement(), &C);
    EXPECT_EQ(Shown()->Kind(), bsskMessages);
    EXPECT_EQ(Shown()->SelectedElement(), &C);
}

TEST_F(TNaviFixture, MainStateButtonsAndLayout)
{
    Make();
    ShowForm();
    auto *state = dynamic_cast<TDarvoMainState *>(Nav->DarvoMainStateView());
    TDarvoMainStatePanel *panel = state->Panel();
    EXPECT_EQ(Nav->LeftPanel()->Width(), 266);
    EXPECT_TRUE(panel->BottomButtonRect(bmskHome).IsEmpty()); // the home page is off
    int changes = 0;
    state->OnMainStateChanged = [&changes](TComponent *) { ++changes; };
    for (TDarvoMainStateKind k : {bmskLastMsgs, bmskLines, bmskApps, bmskLastMarks, bmskContacts}) {
        const TRect r = panel->BottomButtonRect(k);
        ASSERT_FALSE(r.IsEmpty());
        QTest::mouseClick(panel->Widget(), Qt::LeftButton, {}, QPoint(r.Left + 5, r.Top + 5));
        EXPECT_EQ(state->MainStateKind(), k);
        EXPECT_EQ(state->Caption(), DarvoMainStateCaption(k));
        EXPECT_EQ(state->SelectElementCount(), 0);
    }
    EXPECT_EQ(changes, 5);
    state->SetMainStateKind(bmskContacts); // the same kind: no change
    EXPECT_EQ(changes, 5);
    Nav->SetSelectedElement(&A);
    EXPECT_EQ(Nav->getSubTabForGlobalSearch(), bsskMessages);
    EXPECT_EQ(TDarvoNavigation::GetNavigationSubStateKind(Nav.get()), bsskMessages);
    EXPECT_EQ(TDarvoNavigation::GetNavigationSubStateKind(nullptr), bsskNone);
}

} // namespace
