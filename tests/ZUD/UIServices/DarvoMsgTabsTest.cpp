// Conversation tabs: one tab per element, the status image against the alarm image, the
// blink phases, and the active-elements history.
#include "ZUD/UIServices/DarvoMsgTabs.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/SyncBlinker.h"
#include "SDK/IniFileEx.h"
#include "SDK/SDKServices.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "platform/ui/Forms.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Element i gets the ID i + 1 and the name "E" plus i, so e[0] has ID 1 and is called "E0". The
// elements are owned here while stores and tabs hold plain pointers to them, so each test declares
// its TElements first and it is destroyed last.
struct TElements
{
    std::vector<std::unique_ptr<TBaseElement>> Items;
    explicit TElements(Integer aCount)
    {
        for (Integer i = 0; i < aCount; ++i) {
            Items.push_back(std::make_unique<TBaseElement>(nullptr, i + 1));
            Items.back()->Init(QStringLiteral("E%1").arg(i), QString(), 0);
        }
    }
    // The index is not checked, so it has to stay below the count given to the constructor.
    TBaseElement *operator[](size_t aIndex) const { return Items[aIndex].get(); }
};

} // namespace

TEST(StoreTabHistoryTest, TheActiveListKeepsTheElevenMostRecentOnceEach)
{
    TElements e(12);
    struct TCase
    {
        // Both lists hold indexes into e: the order of activation, and the order expected
        // afterwards with the most recent first.
        std::vector<size_t> Activations;
        std::vector<size_t> Expected;
    };
    // In the first case 0, 1, 0 gives 0, then 1 0, then 0 1, because a repeat moves to the front.
    // In the last, twelve different elements meet a limit of eleven, so the first one activated,
    // 0, drops out.
    const TCase cases[] = {
        {{0, 1, 0}, {0, 1}},
        {{0, 1, 1}, {1, 0}}, // already first: no change
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
    };
    for (const TCase &c : cases) {
        // A new store for each case, since activations add up and would carry over into the next
        // one.
        TStoreTabHisotyCnt store;
        for (size_t i : c.Activations)
            store.SetLastActiveElement(e[i]);
        std::vector<TBaseElement *> expected;
        for (size_t i : c.Expected)
            expected.push_back(e[i]);
        EXPECT_EQ(store.ActiveOrderedList(), expected) << c.Activations.size();
        EXPECT_EQ(store.LastActiveElement(), expected.front());
    }
    TStoreTabHisotyCnt store;
    EXPECT_EQ(store.LastActiveElement(), nullptr);
    // The opened list treats a repeat the other way round from the active list: the first place is
    // kept and the later one ignored, so 2, 0, 2 becomes 2, 0.
    store.setLastOpenedTabs({e[2], e[0], e[2]});
    EXPECT_EQ(store.OpenedOrderedList(), (std::vector<TBaseElement *>{e[2], e[0]}));
}

// The "Favorite" keys: both lists written as element references and read back to the same
// catalogue elements; a person the catalogue does not know yet comes back as a placeholder.
TEST(StoreTabHistoryTest, BothListsRoundTripThroughTheSettingsFile)
{
    kyttest::TScopedServices<TSDKServices> services;
    QTemporaryDir dir;
    // The name has to be set before AcquireIniFileEx, so that the settings are written into the
    // temporary directory and not to a real profile.
    SetProfileIniFileName(dir.filePath(QStringLiteral("profile.ini")));
    // The guard resets the name even when an ASSERT leaves the test early. It is declared after
    // dir, so it runs before the directory is removed.
    const kyttest::TScopeExit restore([] { SetProfileIniFileName(QString()); });
    TBaseCatalogClient client;
    TBaseElement *a = client.EnsureElementByIDAndCatID(1002, 2);
    TBaseElement *b = client.EnsureElementByIDAndCatID(1003, 2);
    TBaseElement *channel = client.EnsureElementByIDAndCatID(77, 9);
    ASSERT_TRUE(a && b && channel);
    TStoreTabHisotyCnt messages(QStringLiteral("messages"));
    // Activating a and then b puts b first, which is why 1003 comes before 1002 in the saved text.
    messages.SetLastActiveElement(a);
    messages.SetLastActiveElement(b);
    messages.setLastOpenedTabs({a, channel, b});
    TIniFileEx *ini = AcquireIniFileEx();
    messages.saveToINI(*ini);
    // The key is the store's name followed by "Active", and each entry is written as category,
    // colon, ID. The EnsureElement call takes the two the other way round, ID first.
    EXPECT_EQ(ini->RestoreStrSetting(QStringLiteral("messagesActive"), QString(), QStringLiteral("Favorite")),
              QStringLiteral("2:1003,2:1002"));
    // The opened list is saved in the order given, not by recent use, so the channel stays between
    // the two persons.
    EXPECT_EQ(ini->RestoreStrSetting(QStringLiteral("messagesOpened"), QString(), QStringLiteral("Favorite")),
              QStringLiteral("2:1002,9:77,2:1003"));
    // Written by hand to try the reader: of the four entries the space before 2:1009 is tolerated,
    // the second 9:77 is a repeat and "junk" is no reference, which leaves two elements.
    ini->StoreStrSetting(QStringLiteral("forumsOpened"), QStringLiteral("9:77, 2:1009,9:77,junk"), QStringLiteral("Favorite"));

    // Reading through the same client yields the same element objects, so the lists can be
    // compared by pointer.
    TStoreTabHisotyCnt again(QStringLiteral("messages"));
    again.loadFromINI(*ini, client);
    EXPECT_EQ(again.ActiveOrderedList(), (std::vector<TBaseElement *>{b, a}));
    EXPECT_EQ(again.OpenedOrderedList(), (std::vector<TBaseElement *>{a, channel, b}));
    TStoreTabHisotyCnt forums(QStringLiteral("forums"));
    forums.loadFromINI(*ini, client);
    // Nothing was ever stored under forumsActive, and a missing key reads as an empty list.
    EXPECT_TRUE(forums.ActiveOrderedList().empty());
    ASSERT_EQ(forums.OpenedOrderedList().size(), 2u);
    EXPECT_EQ(forums.OpenedOrderedList()[0], channel);
    // Only the load above mentions 1009, so the catalogue can find it here because loading added
    // it.
    EXPECT_EQ(forums.OpenedOrderedList()[1], client.GetElementByID(1009, 2));
    ReleaseIniFileEx();
}

TEST(DarvoMsgTabsTest, AnElementHasOneTab)
{
    TElements e(2);
    TDarvoMsgTabs tabs;
    // A null element is answered with null and adds no tab, so the count further down is still 2.
    EXPECT_EQ(tabs.AddDarvoTab(nullptr), nullptr);
    TDarvoMsgTab *a = tabs.AddDarvoTab(e[0]);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Caption(), QStringLiteral("E0"));
    EXPECT_EQ(tabs.AddDarvoTab(e[1])->Element(), e[1]);
    // Asking again for a known element returns its existing tab, so callers need not look it up
    // first.
    EXPECT_EQ(tabs.AddDarvoTab(e[0]), a);
    EXPECT_EQ(tabs.Count(), 2);
    EXPECT_EQ(tabs.GetTabByElement(e[1]), tabs.ElementTab(1));
    // The first tab added became the active one, and neither adding the second nor asking again
    // for the first changed that.
    EXPECT_EQ(tabs.ActiveTab(), a);
    EXPECT_EQ(tabs.getElList(), (std::vector<TBaseElement *>{e[0], e[1]}));
}

TEST(DarvoMsgTabsTest, TheStatusImageIsOnlyRememberedWhileTheAlarmShows)
{
    TElements e(1);
    TDarvoMsgTabs tabs;
    // A valid alarm image is needed for the comparisons below to mean anything: with -1 they could
    // pass for a tab that shows no image at all.
    ASSERT_GE(tabs.AlarmImageIndex(), 0);
    TDarvoMsgTab *t = tabs.AddDarvoTab(e[0]);
    t->SetStatusImageIndex(5);
    EXPECT_EQ(t->ImageIndex(), 5);
    t->SetBlinkTypes(mbtAlarm);
    EXPECT_EQ(t->ImageIndex(), tabs.AlarmImageIndex());
    // The new status is stored but not shown: the image goes 5, then the alarm, stays on the alarm
    // while 7 is set, and becomes 7 when the alarm is cleared, not 5 again.
    t->SetStatusImageIndex(7);
    EXPECT_EQ(t->ImageIndex(), tabs.AlarmImageIndex());
    t->SetBlinkTypes(0);
    EXPECT_EQ(t->ImageIndex(), 7);
}

TEST(DarvoMsgTabsTest, BlinkPhasesHighlightUnreadTabsAndShowTheAlarm)
{
    TElements e(3);
    TDarvoMsgTabs tabs;
    TDarvoMsgTab *unread = tabs.AddDarvoTab(e[0]);
    TDarvoMsgTab *due = tabs.AddDarvoTab(e[1]);
    TDarvoMsgTab *quiet = tabs.AddDarvoTab(e[2]);
    // A tab without an element never asks for the clock.
    TDarvoMsgTab *orphan = tabs.ElementTab(tabs.AddTab(QStringLiteral("none")));
    // An unread count alone does not ask for the clock; the tab must also have an element. This
    // tab keeps its count to the end, so it also takes part in the last check of the test.
    orphan->SetCountUnreadMessages(1);
    EXPECT_FALSE(tabs.BlinkWanted());
    unread->SetCountUnreadMessages(2);
    EXPECT_TRUE(tabs.BlinkWanted());
    due->SetBlinkTypes(mbtAlarm);
    // The base strip's own blink counts see nothing on element tabs.
    EXPECT_EQ(tabs.getCountBlinkTab(), 0);
    struct TPhase
    {
        // Sent as the lParam of WM_SYNCBLINK: 1 is the lit half of the blink and 0 the dark half.
        LPARAM On;
        bool HighLite, Alarm;
    };
    // The third phase repeats the first to show that the highlight and the alarm come back after a
    // dark phase.
    for (const TPhase &p : {TPhase{1, true, true}, TPhase{0, false, false}, TPhase{1, true, true}}) {
        // Perform delivers the message directly, so the tabs have taken on the phase when it
        // returns and no timer is involved.
        tabs.Perform(WM_SYNCBLINK, 0, p.On);
        EXPECT_EQ(unread->HighLite(), p.HighLite) << p.On;
        EXPECT_EQ(due->ShowBlinkIndex(), p.Alarm) << p.On;
        EXPECT_FALSE(quiet->HighLite());
        // The alarm of a single tab is enough for the strip's own alarm icon, which follows the
        // same phase.
        EXPECT_EQ(tabs.IconAlarm(), p.Alarm);
    }
    // Unread messages and the alarm are two separate reasons to blink, so both have to go before
    // the clock is no longer wanted.
    unread->SetCountUnreadMessages(0);
    due->SetBlinkTypes(0);
    EXPECT_FALSE(tabs.BlinkWanted());
}

TEST(DarvoMsgTabsTest, AnUnreadTabBlinksWithTheSharedClock)
{
    TElements e(1);
    TDarvoMsgTabs tabs;
    TDarvoMsgTab *t = tabs.AddDarvoTab(e[0]);
    ASSERT_NE(tabs.Blinker(), nullptr);
    // The clock exists from the start but stands still until a tab has a reason to blink, and it
    // stops again once the last reason is gone.
    EXPECT_FALSE(tabs.Blinker()->Enabled());
    t->SetCountUnreadMessages(1);
    EXPECT_TRUE(tabs.Blinker()->Enabled());
    // The clock's phases reach the strip: the highlight goes off and comes back.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !t->HighLite(); }));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return t->HighLite(); }));
    t->SetCountUnreadMessages(0);
    EXPECT_FALSE(tabs.Blinker()->Enabled());
}

// The program's strip asks its form to renew the caption whenever the focus moves to another
// tab, here by a click on it.
TEST(DarvoMsgTabsTest, AClickOnAnotherTabAsksTheFormForItsCaption)
{
    // Declared before the form, the elements are destroyed after it, and with it after the tabs
    // that point to them.
    TElements e(2);
    auto form = std::make_unique<TForm>();
    form->SetBounds(0, 0, 440, 200);
    // The form owns the strip and deletes it, so there is no delete here.
    auto *tabs = new TDarvoMsgTabs(form.get());
    tabs->SetParent(form.get());
    // Tab widths depend on the measured text, so a set font keeps the layout, and with it the
    // place of the click, the same on every machine.
    kyttest::UseTestFont(tabs->Font(), -12);
    tabs->SetBounds(0, 0, 400, 22);
    tabs->SetAlign(alTop);
    tabs->AddDarvoTab(e[0]);
    tabs->AddDarvoTab(e[1]);
    int asked = 0;
    // Assigned after the tabs were added, so requests made while filling the strip are not
    // counted.
    tabs->OnNeedUpdateFormCaption = [&asked](TComponent *) { ++asked; };
    form->Show();
    // TabRect below reads the computed layout, which has to be up to date before a click is aimed
    // by it.
    tabs->EnsureLayout();
    ASSERT_EQ(tabs->FocusedItemIndex(), 0);

    // The click goes to the middle of the second tab, clear of both edges, and the focus moves
    // from index 0 to 1.
    const TRect r = tabs->TabRect(1);
    QTest::mouseClick(tabs->Widget(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    EXPECT_EQ(tabs->FocusedItemIndex(), 1);
    EXPECT_EQ(asked, 1);
}
