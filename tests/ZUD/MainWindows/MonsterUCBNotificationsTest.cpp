// The notifications page over a real history database: the filter tabs and their badges,
// an answer stored in the row, the read mark of a card fully shown, a card without sender.
#include "ZUD/MainWindows/MonsterUCBNotifications.h"

#include "SDK/KYTHandler.h"
#include "SDK/RichView/RFComposerItems.h"
#include "SDK/RichView/RFBadge.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/TagAttribs.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "platform/ui/Forms.h"
#include "tests/support/FeatureActionsWatch.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr Cardinal kUcbUser = 1001;
// Every row's date is an offset from this second. The feed runs from oldest to newest, so the
// offsets decide which card is Cards().front() and which is Cards().back().
constexpr Cardinal kUcbBase = 1781000000;

// Stands in for the program behind the feed: it hands out fixed answers and counts the calls, so a
// test can check both what the view shows and what it asked for.
struct TUcbLinks : TUCBFeedLinks
{
    bool ReceiverReady() const override { return true; }
    // Field 9 is where Insert puts aContent, counting the columns from zero, so a test writes a
    // card's HTML straight into its row.
    int GetFilledSkin(const TBridgeRow &aRow, QString &aHtml) override
    {
        // The template is the row's content itself.
        aHtml = aRow.GetStrField(9);
        return 0;
    }
    // The first value given out is 101, above every increment the tests insert (the highest is
    // 31), so a row changed by the view is numbered later than the seeded ones.
    Integer NextOperationIncrementID() override { return ++OpInc; }
    void SendAll() override { ++Sends; }
    void ScheduleRecount() override { ++Recounts; }
    Integer SignedInUserID() const override { return kUcbUser; }
    // These numbers are not counted from the table. The defaults agree with the three rows of
    // SetUp: three new, one important, one awaiting an answer.
    void Counts(Integer &aNew, Integer &aNewImportant, Integer &aDialogs) const override
    {
        aNew = New;
        aNewImportant = Important;
        aDialogs = Dialogs;
    }
    // Knows the single user 1002, and gives null even for him until a test sets SenderElement.
    TBaseElement *Sender(Integer aUserID) const override { return aUserID == 1002 ? SenderElement : nullptr; }
    TBaseElement *SenderElement = nullptr;
    Integer OpInc = 100;
    int Sends = 0;
    int Recounts = 0;
    Integer New = 3, Important = 1, Dialogs = 1;
};

// The fake element the main window opens the page with.
class TUcbPage : public TBaseElement
{
public:
    TUcbPage() : TBaseElement(nullptr, 1) {}
    void get2ID(Integer &id1, Integer &id2) const override
    {
        id1 = 0;
        id2 = 1;
    }
};

// Holds a real history database in a temporary directory and a real navigation on a form; only the
// links are faked. Member order matters, because C++ destroys members in reverse: LinksHook goes
// before the Links it was given, and Page and Data outlive the navigation that uses them.
struct TUcbFixture : ::testing::Test
{
    TUcbPage Page;
    kyttest::TScopedScreen Screen{{kyttest::MakeMonitor(0, Rect(0, 0, 1200, 900), 96, true)}};
    kyttest::TScopedServices<TMainWindowsServices> Services;
    QTemporaryDir Dir;
    THistoryDatabase Db;
    TDarvoNaviData Data;
    TUcbLinks Links;
    THookRegistration LinksHook = InstallUCBFeedLinks(Links);
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    std::unique_ptr<TDarvoNavigation> Nav;
    TMonsterUCBNotifications *View = nullptr;

    // Seeds one row per filter: 1 is ordinary, 2 has priority 7, 3 is a dialog with a text input
    // and an answer button. The tests rely on these numbers and on the dates rising with them.
    void SetUp() override
    {
        ASSERT_TRUE(Db.OnUserChanged(Dir.path(), kUcbUser, false));
        Form->SetBounds(0, 0, 700, 600);
        Nav = std::make_unique<TDarvoNavigation>(Form.get(), TDarvoNavigation::dnvMainWindow, false, nullptr, &Data);
        Insert(1, kUcbBase, QStringLiteral("<p>Обычное</p>"), 0, 0);
        Insert(2, kUcbBase + 60, QStringLiteral("<p>Важное</p>"), 7, 0);
        Insert(3, kUcbBase + 120,
               QStringLiteral("<p>Вопрос</p><input type=\"text\" name=\"note\" value=\"да\">"
                              "<input type=\"button\" value=\"Принять\" status=\"2\">"),
               0, 1);
    }
    // The navigation was built on the form's raw pointer, so it has to go first.
    void TearDown() override
    {
        Nav.reset();
        Form.reset();
    }
    // The values are positional and must follow the column order of UCBMSG. The second column is
    // aInc padded with zeros to 32 digits, which keeps it distinct for each row; the date and the
    // increment are each bound twice.
    void Insert(Integer aInc, Cardinal aDate, const QString &aContent, Integer aPriority, Integer aDialog)
    {
        ASSERT_TRUE(Db.Bridge()->ExecuteSQL(
            QStringLiteral("INSERT INTO UCBMSG VALUES (50,?,'',0,0,?,?,0,0,?,'',0,?,?,?,?)"), QString(),
            {QStringLiteral("%1").arg(aInc, 32, 10, QLatin1Char('0')), static_cast<qint64>(aDate), static_cast<qint64>(aDate), aContent,
             aInc, aInc, aPriority, aDialog}));
    }
    // Shows the page as one batch, then points the created view at the test database and loads it.
    // Rows meant for the first load must be inserted before this call.
    void Open()
    {
        TDarvoSubState *sub = Nav->DarvoSubStateView();
        sub->BeginMonsterUpdate();
        Nav->SetSelectedElement(&Page);
        sub->SetSubStateKind(bsskUCBNotifications);
        sub->EndMonsterUpdate();
        // The cast gives null both when no view was made and when it is of another type, so the
        // check below covers both.
        View = dynamic_cast<TMonsterUCBNotifications *>(sub->CreatedView(bsskUCBNotifications));
        ASSERT_NE(View, nullptr);
        View->Bridge = Db.Bridge();
        // A fixed answer keeps the results independent of whether the test window really has the
        // focus.
        View->Env.FormActive = [](const TRFControlZUD *) { return false; };
        Form->Show();
        View->ensureFilterBar();
        View->ADOSelectAll();
        kyttest::Pump();
    }
    // Collects the cards in display order from the containers one level below the root. Call it
    // again after a reload instead of keeping the old pointers.
    std::vector<TRFUCBItem *> Cards() const
    {
        std::vector<TRFUCBItem *> r;
        for (Integer i = 0; i < View->Items()->Count(); ++i)
            if (auto *d = dynamic_cast<TRFItems *>(View->Items()->GetItemByIndex(i)))
                for (Integer j = 0; j < d->Count(); ++j)
                    if (auto *c = dynamic_cast<TRFUCBItem *>(d->GetItemByIndex(j)))
                        r.push_back(c);
        return r;
    }
    // Depth-first search: returns the first button in the card, however deeply nested, or null
    // when there is none.
    static TRFHTMLColorButton *ButtonOf(TRFItems *aItems)
    {
        for (Integer i = 0; i < aItems->Count(); ++i) {
            if (auto *b = dynamic_cast<TRFHTMLColorButton *>(aItems->GetItemByIndex(i)))
                return b;
            if (auto *sub = dynamic_cast<TRFItems *>(aItems->GetItemByIndex(i)))
                if (auto *b = ButtonOf(sub))
                    return b;
        }
        return nullptr;
    }
};

} // namespace

TEST_F(TUcbFixture, TabsFilterTheFeedAndCarryTheirBadges)
{
    Open();
    ASSERT_NE(View->Filter(), nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([this] { return Cards().size() == 3; }));
    // Each expected list differs from the one before it, and "all" comes last, so a wait cannot be
    // satisfied by the cards of the previous tab.
    const struct
    {
        TUCBFilterTab Tab;
        std::vector<Integer> Incs;
    } cases[] = {{ucbtFilterImportant, {2}}, {ucbtFilterNeedAnswer, {3}}, {ucbtFilterAll, {1, 2, 3}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Tab);
        TRFIButton *tab = View->Filter()->TabButton(c.Tab);
        ASSERT_NE(tab, nullptr);
        tab->doClick();
        // Compares the whole ordered list, so {1, 2, 3} checks the order of the cards as well as
        // their presence.
        ASSERT_TRUE(kyttest::WaitUntil([&] {
            std::vector<Integer> incs;
            for (TRFUCBItem *card : Cards())
                incs.push_back(card->incrementID());
            return incs == c.Incs;
        }));
        EXPECT_EQ(View->Filter()->ActiveTab(), c.Tab);
    }
    // "Все" counts every new row, whatever tab is shown; the badges follow the counts.
    const struct
    {
        TUCBFilterTab Tab;
        // -1 means no badge; the comparison below turns zero and negative values into -1, so
        // either way of storing "none" passes.
        int Normal, Important;
    } badges[] = {{ucbtFilterAll, 3, 1}, {ucbtFilterImportant, -1, 1}, {ucbtFilterNeedAnswer, 1, -1}};
    for (const auto &b : badges) {
        TRFBadgeInfo *info = View->Filter()->TabButton(b.Tab)->BadgeObj();
        EXPECT_EQ(info->BadgeValue() > 0 ? info->BadgeValue() : -1, b.Normal) << b.Tab;
        EXPECT_EQ(info->BadgeValueImportant() > 0 ? info->BadgeValueImportant() : -1, b.Important) << b.Tab;
    }
    // The message carries only zeros, so the 2 expected on the badge can come only from the view
    // asking Links for its counts again.
    Links.New = 2;
    TMessage counts{UCB_MSG_COUNTS_CHANGED, 0, 0, 0};
    View->OnKYTMessage(nullptr, counts);
    EXPECT_EQ(View->Filter()->TabButton(ucbtFilterAll)->BadgeObj()->BadgeValue(), 2);
}

TEST_F(TUcbFixture, AnAnswerIsStoredWithTheInputsAndReloadsTheCard)
{
    Open();
    ASSERT_TRUE(kyttest::WaitUntil([this] { return Cards().size() == 3; }));
    TRFUCBItem *card = Cards().back();
    ASSERT_EQ(card->incrementID(), 3);
    TRFHTMLColorButton *button = ButtonOf(card);
    ASSERT_NE(button, nullptr);
    // The tag comes from the button's status="2" attribute, and the same 2 is expected in
    // UCB_STATUS after the click.
    EXPECT_EQ(button->IntTag(), 2);
    WPARAM changed = 0;
    // Listening starts before the click, so a notification sent during the click itself is caught
    // too.
    TKYTEvents listener;
    listener.SetOnKYTMessage([&changed](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == UCB_MSG_NOTIFY_CHANGED)
            changed = aMsg.WParam;
    });
    ASSERT_TRUE(View->OnAnswerButtonClick(button));
    TBridgeSelect sel(Db.Bridge());
    sel.Open(QStringLiteral("SELECT UCB_STATUS, UCB_SEND_STATUS, UCB_ANSWER, UCB_ANSWER_USERID FROM UCBMSG WHERE INCREMENT_ID=3"), {});
    ASSERT_FALSE(sel.Eof());
    EXPECT_EQ(sel.FieldInt(0), 2);
    EXPECT_EQ(sel.FieldInt(1), 1);
    // The answer is stored as XML keyed by input name: the input "note" was never edited, so its
    // initial value is what must arrive.
    TTagAttribs answer;
    answer.SetContentAsXML(sel.FieldStr(2));
    EXPECT_EQ(answer.GetValue(QStringLiteral("note")), QStringLiteral("да"));
    EXPECT_EQ(sel.FieldInt(3), static_cast<Integer>(kUcbUser));
    EXPECT_EQ(Links.Sends, 1);
    // The message names the changed row by its increment, here 3.
    ASSERT_TRUE(kyttest::WaitUntil([&changed] { return changed == 3; }));
    // The reload shows the row read.
    ASSERT_TRUE(kyttest::WaitUntil([this] { return !Cards().empty() && !Cards().back()->GetUnreaded(); }));
}

TEST_F(TUcbFixture, AFullyShownCardIsStoredReadOnlyWhileUnread)
{
    Open();
    ASSERT_TRUE(kyttest::WaitUntil([this] { return Cards().size() == 3; }));
    // An unread row (0) becomes 1 and asks for one recount; a row already at 5 keeps its status
    // and asks for none.
    const struct
    {
        Integer StoredStatus;
        Integer ExpectedStatus;
        int Recounts;
    } cases[] = {{0, 1, 1}, {5, 5, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.StoredStatus);
        Links.Recounts = 0;
        // Written straight to the table without telling the view, so the second case has a stored
        // status the loaded card was not given.
        ASSERT_TRUE(Db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE UCBMSG SET UCB_STATUS=? WHERE INCREMENT_ID=1"), QString(), {c.StoredStatus}));
        TRFUCBItem *card = Cards().front();
        // Sets both edge flags by hand and calls the check directly, so the test needs neither
        // painting nor a timer.
        card->SetExState(rfisTopShown | rfisBottomShown);
        View->CheckBgShownTimer(card);
        TBridgeSelect sel(Db.Bridge());
        sel.Open(QStringLiteral("SELECT UCB_STATUS FROM UCBMSG WHERE INCREMENT_ID=1"), {});
        ASSERT_FALSE(sel.Eof());
        EXPECT_EQ(sel.FieldInt(0), c.ExpectedStatus);
        EXPECT_EQ(Links.Recounts, c.Recounts);
    }
}

TEST_F(TUcbFixture, ACardWithoutSenderOpensNothing)
{
    Open();
    ASSERT_TRUE(kyttest::WaitUntil([this] { return Cards().size() == 3; }));
    TRFUCBItem *card = Cards().front();
    EXPECT_EQ(card->element, nullptr);
    EXPECT_FALSE(card->getIsLinkAt(5, 5));
    bool opened = false;
    kyttest::TFeatureActionsWatch listener([&opened](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_RUN_ACTION_WITH_ELEMENT)
            opened = true;
    });
    // Calls the click handler directly, past the hit test above, so the handler itself must cope
    // with a null element. Pumping afterwards lets a queued action arrive before the check.
    View->DoLinkClick(card);
    kyttest::Pump();
    EXPECT_FALSE(opened);
}

// Unread rows above the visible band: the scroll-up search goes to the nearest important one
// before the nearer ordinary ones, and to the nearest ordinary one once no important one is
// left; the badge counts them all and the important ones apart.
TEST_F(TUcbFixture, TheScrollUpSearchReachesImportantRowsFirst)
{
    // The important row is the oldest of all; the twelve ordinary ones run from 4000 to 2900
    // seconds before the base. Taking the nearest row first would therefore never give row 10.
    Insert(10, kUcbBase - 5000, QStringLiteral("<p>Важное раньше</p>"), 7, 0);
    for (Integer i = 0; i < 12; ++i)
        Insert(20 + i, kUcbBase - 4000 + i * 100, QStringLiteral("<p>Обычное %1</p><p>строка</p><p>строка</p>").arg(i), 0, 0);
    // A fatal assertion inside Open returns only from Open; this wrapper ends the test as well,
    // before View is used.
    ASSERT_NO_FATAL_FAILURE(Open());
    View->ScrollTo(View->TotalHeight(), false);
    kyttest::Pump();
    ASSERT_GT(View->TopDateShown(), static_cast<Cardinal>(kUcbBase - 4000)) << "older rows lie above the band";

    View->UpdateUnreadBadge();
    // The band starts later than row 20's date, so at least rows 10 and 20 lie above it. The exact
    // number depends on the layout.
    EXPECT_GE(View->UpUnreadCount(), 2);
    EXPECT_EQ(View->UpImportantUnreadCount(), 1);
    TKYTMsgIDDate found(0, 0, 0);
    ASSERT_TRUE(View->FindUnreadMsg(true, found));
    EXPECT_EQ(found.NumID, 10u) << "the important row first";
    EXPECT_EQ(found.date, static_cast<Cardinal>(kUcbBase - 5000));

    // Only the table changes and nothing is reloaded, so the next search has to see the stored
    // status.
    ASSERT_TRUE(Db.Bridge()->ExecuteSQL(QStringLiteral("UPDATE UCBMSG SET UCB_STATUS=1 WHERE INCREMENT_ID=10"), QString(), {}));
    ASSERT_TRUE(View->FindUnreadMsg(true, found));
    EXPECT_NE(found.NumID, 10u);
    EXPECT_LT(found.date, View->TopDateShown()) << "then the nearest ordinary one above";
    EXPECT_GT(found.date, static_cast<Cardinal>(kUcbBase - 5000));
}

// A card of a sender carries his avatar in its left column: a click there opens his page
// (action 1); a click right of the avatar's box, or in the left column of a card without a
// sender, opens nothing.
TEST_F(TUcbFixture, TheSendersAvatarOpensHisPageAndNothingElseDoes)
{
    TUcbPage sender;
    // Set before Open, because the cards look for their sender while they are loaded.
    Links.SenderElement = &sender;
    // The id in the tag is the one Links.Sender knows, and the latest date makes this the last
    // card.
    Insert(4, kUcbBase + 180, QStringLiteral("<sender>1002</sender><p>От Анны</p>"), 0, 0);
    Open();
    ASSERT_TRUE(kyttest::WaitUntil([this] { return Cards().size() == 4; }));
    TRFUCBItem *withSender = Cards().back();
    TRFUCBItem *without = Cards().front();
    ASSERT_EQ(withSender->element, &sender);
    ASSERT_EQ(without->element, nullptr);
    WPARAM opened = 0;
    LPARAM action = 0;
    kyttest::TFeatureActionsWatch listener([&](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_RUN_ACTION_WITH_ELEMENT) {
            opened = aMsg.WParam;
            action = aMsg.LParam;
        }
    });
    const struct
    {
        const char *Name;
        bool Sender;
        int Dx, Dy; // from the box's top-left corner; -1: its centre
        bool Opens;
    } cases[] = {{"avatar", true, -1, -1, true}, {"right of the box", true, 200, 10, false}, {"no sender", false, -1, -1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        opened = 0;
        TRFUCBItem *card = c.Sender ? withSender : without;
        const TRect box = card->AvatarBox();
        // The box is in content coordinates, so the scroll offset is subtracted to get a point in
        // the widget. A negative Dx or Dy picks the middle: edges 10 and 50 would give 30.
        const QPoint at(c.Dx < 0 ? (box.Left + box.Right) / 2 : box.Left + c.Dx,
                        (c.Dy < 0 ? (box.Top + box.Bottom) / 2 : box.Top + c.Dy) - View->ScrollY());
        // A click outside the visible part would reach no card, and the cases that expect nothing
        // would pass without testing anything.
        ASSERT_TRUE(at.y() > 0 && at.y() < View->Height());
        QTest::mouseMove(View->Widget(), at);
        QTest::mouseClick(View->Widget(), Qt::LeftButton, {}, at);
        kyttest::Pump();
        if (c.Opens) {
            // The action message carries the element's address in WParam and the action number in
            // LParam.
            EXPECT_EQ(opened, reinterpret_cast<WPARAM>(&sender));
            EXPECT_EQ(action, 1);
        } else {
            EXPECT_EQ(opened, 0u);
        }
    }
}
