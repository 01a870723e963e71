// The conversation view: bubbles, status icons, and when unread messages count as read: only
// while the window is in front, the user is at the machine and the message was wholly on
// screen; the badge; giving the foreground up after a long idle time and coming back.
#include "SDK/Windows/ConversationView.h"

#include "SDK/AppTime.h"
#include "SDK/RichView/RFDefStyles.h"
#include "platform/DateTime.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Timer.h"
#include "SDK/Controls/DelayEvent.h"
#include "SDK/Controls/ControlsServices.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTest>

using kyttest::RenderWidget;

namespace {

constexpr Cardinal kDay = 1781000000; // a fixed afternoon

struct TConversation
{
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TRFControlZUD *View = nullptr;
    UInt64 Idle = 0;
    bool Active = false;
    int GaveUp = 0;
    int BroughtBack = 0;
    TPoint Cursor{-1000, -1000};
    int Reports = 0;
    QStringList Lines;

    explicit TConversation(Integer aWidth = 360, Integer aHeight = 240)
    {
        Form->SetBounds(0, 0, aWidth, aHeight);
        View = new TRFControlZUD(Form.get());
        View->SetParent(Form.get());
        View->SetBounds(0, 0, aWidth, aHeight);
        View->Tag = 1002;
        View->Env.IdleMs = [this] { return Idle; };
        View->Env.FormActive = [this](const TRFControlZUD *) { return Active; };
        View->Env.GiveUpForeground = [this](TRFControlZUD *) {
            ++GaveUp;
            Active = false;
        };
        View->Env.BringBack = [this](TRFControlZUD *) {
            ++BroughtBack;
            Active = true;
        };
        View->Env.CursorPos = [this] { return Cursor; };
        View->OnAllReaded = [this](TComponent *) { ++Reports; };
        View->OnLogLine = [this](const QString &aLine) { Lines << aLine; };
    }
    TKYTMsgItems *Add(Integer aNumID, Integer aDirection, Integer aStatus, Cardinal aDate, const QString &aText,
                      bool aBottom = true)
    {
        View->BeginUpdate();
        TKYTMsgItems *g = View->AddMsg(1, aNumID, aDirection, aStatus, aDate, aBottom);
        g->AddText(aText, DefRFStyleIds().DefTextBlack, -1, true);
        auto *time = new TRFIDateWithSerStatus(g, QDateTime::fromSecsSinceEpoch(aDate).toString(QStringLiteral("hh:mm")));
        g->AddItem(time, true);
        if (auto *out = dynamic_cast<TRFIReadedStatus *>(g))
            out->SetSerStatus(aStatus);
        View->EndUpdate();
        return g;
    }
    // Shows the form and paints the view the way the screen would.
    QImage Paint()
    {
        if (!Form->Showing())
            Form->Show();
        View->Format(false);
        return RenderWidget(View->Widget());
    }
    bool Logged(const QString &aPart) const
    {
        for (const QString &l : Lines)
            if (l.contains(aPart))
                return true;
        return false;
    }
};

QString Lines(int aCount)
{
    QStringList l;
    for (int i = 0; i < aCount; ++i)
        l << QStringLiteral("строка %1").arg(i);
    return l.join(QLatin1Char('\n'));
}

} // namespace

// The bubble of a message follows the previous one only at the bottom, from the same side,
// within the hour (also across midnight).
TEST(ConversationViewTest, BubbleStyleFollowsTheRunOfOneSide)
{
    InitDefRFStyles();
    const TRFDefStyleIds &d = DefRFStyleIds();
    const Cardinal midnight = static_cast<Cardinal>(
        QDateTime(QDate(2026, 6, 10), QTime(0, 0)).toSecsSinceEpoch());
    struct TCase
    {
        const char *Name;
        Integer PrevDir;
        Cardinal PrevDate;
        Integer Dir;
        Cardinal Date;
        bool Bottom;
        bool Following;
    } cases[] = {
        {"same side within the hour", 1, kDay, 1, kDay + 3599, true, true},
        {"same side an hour later", 1, kDay, 1, kDay + 3600, true, false},
        {"other side", 2, kDay, 1, kDay + 10, true, false},
        {"added at the top", 1, kDay, 1, kDay + 10, false, false},
        {"outgoing run", 2, kDay, 2, kDay + 60, true, true},
        {"across midnight", 1, midnight - 600, 1, midnight + 600, true, true},
    };
    for (const TCase &c : cases) {
        TConversation t;
        t.Add(1, c.PrevDir, 2, c.PrevDate, QStringLiteral("a"));
        TKYTMsgItems *g = t.Add(2, c.Dir, 2, c.Date, QStringLiteral("b"), c.Bottom);
        const Integer want = c.Dir == 2 ? (c.Following ? d.DefParaOutgoingMsg2 : d.DefParaOutgoingMsg1)
                                        : (c.Following ? d.DefParaIncomingMsg2 : d.DefParaIncomingMsg1);
        EXPECT_EQ(g->ParaID(), want) << c.Name;
    }
}

// Incoming read messages are plain groups, unread ones are tracked, outgoing ones carry the
// status icon with its hint, which changes only with the status.
TEST(ConversationViewTest, GroupKindsAndStatusIcons)
{
    TConversation t;
    EXPECT_EQ(t.Add(1, 1, 2, kDay, QStringLiteral("x"))->ClassName(), QStringLiteral("TKYTMsgItems"));
    EXPECT_EQ(t.Add(2, 1, 1, kDay, QStringLiteral("x"))->ClassName(), QStringLiteral("TRFIFUnreadUsedItems"));
    EXPECT_EQ(t.Add(3, 1, 0, kDay, QStringLiteral("x"))->ClassName(), QStringLiteral("TRFIFUnreadUsedItems"));
    auto *out = dynamic_cast<TRFIReadedStatus *>(t.Add(4, 2, 0, kDay, QStringLiteral("x")));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(t.View->UnreadCount(), 2);

    struct TCase
    {
        Integer Status;
        const char *Image;
        const char *Hint;
    } cases[] = {{101, "SVG_UNREAD_STATUS0", ""},         {0, "SVG_UNREAD_STATUS1", "Отправлено"},
                 {1, "SVG_UNREAD_STATUS2", "Доставлено"}, {2, "SVG_UNREAD_STATUS3", "Прочтено"},
                 {3, "", ""},                             {-5, "", ""}};
    auto *caption = dynamic_cast<TRFIDateWithSerStatus *>(out->getLast());
    ASSERT_NE(caption, nullptr);
    for (const TCase &c : cases) {
        EXPECT_EQ(TRFIDateWithSerStatus::ImageNameOf(c.Status), QString::fromUtf8(c.Image)) << c.Status;
        out->SetSerStatus(c.Status);
        EXPECT_EQ(caption->SerStatus(), c.Status);
        EXPECT_EQ(caption->GetHint(), QString::fromUtf8(c.Hint)) << c.Status;
        EXPECT_EQ(caption->ImgInd() >= 0, *c.Image != 0) << c.Status;
    }
    EXPECT_EQ(out->toString(), QStringLiteral("TRFIReadedStatus{serid=1,numid=4,date=%1}").arg(kDay));
}

// A message that comes while the window is in the background arms nothing and is not seen
// when painted; activation starts the reading, and the reading timer reports it read only
// with the user at the machine.
TEST(ConversationViewTest, BackgroundMessageWaitsForActivationAndPresence)
{
    TConversation t;
    t.Add(1, 1, 0, kDay, QStringLiteral("привет"));
    EXPECT_FALSE(t.View->TimerReading()->Enabled());
    t.Paint();
    auto *g = t.View->GetFirstUnreadItems();
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->GetFullShown());
    EXPECT_TRUE(t.Logged(QStringLiteral("u1002 TRFIFUnreadUsedItems.UpdateShown form not active")));

    t.Active = true;
    t.View->Activated(QStringLiteral("test"));
    EXPECT_TRUE(t.View->TimerReading()->Enabled());
    EXPECT_EQ(t.View->ReadConditions(), 0u);
    t.Paint();
    EXPECT_TRUE(g->GetFullShown());

    // Idle above 5 s: nothing reported, the timer goes on at one second.
    t.Idle = 5001;
    t.View->ReadingTimerTick();
    EXPECT_EQ(t.Reports, 0);
    EXPECT_TRUE(t.View->TimerReading()->Enabled());
    EXPECT_EQ(t.View->TimerReading()->Interval(), 1000u);
    EXPECT_TRUE(t.Logged(QStringLiteral("idle > NoIdle")));

    t.Idle = 100;
    t.View->ReadingTimerTick();
    EXPECT_EQ(t.Reports, 1);
    EXPECT_FALSE(t.View->TimerReading()->Enabled());
    EXPECT_EQ(t.View->ShownUnreadKeys(), (std::vector<std::pair<Cardinal, Cardinal>>{{1, 1}}));
    EXPECT_TRUE(t.View->TimerBgShown()->Enabled());

    // 3 s later the group is read and the highlight goes.
    t.View->BgShownTimerTick();
    EXPECT_FALSE(g->GetUnreaded());
    EXPECT_FALSE(g->GetBgShown());
    EXPECT_EQ(t.View->UnreadCount(), 0);
    EXPECT_EQ(t.View->ReadConditions(), unsigned(rcActivate | rcEndIdle));
    EXPECT_TRUE(t.Logged(QStringLiteral("u1002 mark readed -> serid=1 numid=1")));
}

// After a minute without input the window gives the foreground up; the mouse resting over
// the view (not at its edge) for a second brings it back.
TEST(ConversationViewTest, LongIdleGivesUpTheForegroundAndTheMouseBringsItBack)
{
    TConversation t;
    // The desktop keeps the window in front whatever the view asks.
    t.View->Env.GiveUpForeground = [&](TRFControlZUD *) { ++t.GaveUp; };
    t.Active = true;
    t.Add(1, 1, 0, kDay, QStringLiteral("привет"));
    t.Idle = 60001;
    t.View->ReadingTimerTick();
    EXPECT_EQ(t.GaveUp, 1);
    EXPECT_EQ(t.Reports, 0);
    EXPECT_TRUE(t.View->NeedAutoActivate());
    EXPECT_FALSE(t.View->FormActiveNow());
    // Still counted inactive: what is painted now is not seen.
    t.Paint();
    TRFIFUnreadUsedItems *g = t.View->GetFirstUnreadItems();
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->GetFullShown());
    EXPECT_FALSE(t.View->FormActiveNow());

    // A move at the edge does nothing; one inside starts the delay.
    QTest::mouseMove(t.View->Widget(), QPoint(3, 3));
    EXPECT_FALSE(t.View->AutoActivateDelay()->Enabled());
    QTest::mouseMove(t.View->Widget(), QPoint(100, 100));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return t.View->AutoActivateDelay()->Enabled(); }));

    // The cursor has left the view by then: nothing happens.
    t.View->AutoActivateTick();
    EXPECT_EQ(t.BroughtBack, 0);
    const TPoint origin = t.View->ClientToScreen(Point(0, 0));
    t.Cursor = Point(origin.X + 100, origin.Y + 100);
    t.View->AutoActivateTick();
    EXPECT_EQ(t.BroughtBack, 1);
    EXPECT_FALSE(t.View->NeedAutoActivate());
    t.Paint();
    EXPECT_TRUE(g->GetFullShown());
}

// A click into the inactive window reports at once, without waiting for the next tick.
TEST(ConversationViewTest, ActivatingClickReportsAtOnce)
{
    TConversation t;
    t.Add(1, 1, 0, kDay, QStringLiteral("привет"));
    t.Paint();
    EXPECT_EQ(t.Reports, 0);
    QTest::mouseClick(t.View->Widget(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(t.Reports, 1);
    EXPECT_TRUE(t.Logged(QStringLiteral("SendReadedAndStartBgTimer before OnAllReaded")));
}

// A message taller than the view is wholly seen only after its top and its bottom were on
// screen; only then does the highlight timer start (what was not seen is not reported).
TEST(ConversationViewTest, TallMessageNeedsItsTopAndBottomOnScreen)
{
    TConversation t(360, 200);
    t.Active = true;
    t.Add(1, 1, 0, kDay, Lines(40));
    t.Paint();
    auto *g = t.View->GetFirstUnreadItems();
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->GetFullShown());
    EXPECT_TRUE(t.View->ShownUnreadKeys().empty());
    t.View->SendReadedAndStartBgTimer();
    EXPECT_FALSE(t.View->TimerBgShown()->Enabled());

    t.View->ScrollTo(0);
    t.Paint();
    t.View->ScrollTo(t.View->TotalHeight());
    t.Paint();
    EXPECT_TRUE(g->GetFullShown());
    EXPECT_TRUE(t.View->TimerBgShown()->Enabled());
    EXPECT_EQ(t.View->ShownUnreadKeys(), (std::vector<std::pair<Cardinal, Cardinal>>{{1, 1}}));
}

// With single reads every newly seen message restarts the 3 s; another view that read the
// conversation clears everything here.
TEST(ConversationViewTest, SingleReadsRestartAndOtherSideReadClearsAll)
{
    TConversation t;
    t.Active = true;
    t.View->FSingleReadMessages = true;
    t.Add(1, 1, 0, kDay, QStringLiteral("a"));
    t.Add(2, 1, 0, kDay + 5, QStringLiteral("b"));
    t.View->TryStartBgTimer();
    EXPECT_TRUE(t.View->TimerBgShown()->Enabled());
    EXPECT_EQ(t.View->TimerBgShown()->Interval(), 3000u);

    t.View->doAllReadedByOtherSide();
    EXPECT_EQ(t.View->UnreadCount(), 0);
    for (TRFIFUnreadUsedItems *g : t.View->CBUnread())
        EXPECT_EQ(g->ExState(), unsigned(rfisReaded));
}

// The badge counts the unread messages while some were not wholly seen, stays 5 px below
// the top when the first one is above the visible part, and goes when all were seen.
TEST(ConversationViewTest, BadgeCountsUnseenMessages)
{
    TConversation t(360, 200);
    t.Active = true;
    t.Add(1, 1, 0, kDay, Lines(12));
    t.Add(2, 1, 0, kDay + 1, Lines(12));
    t.Add(3, 1, 0, kDay + 2, Lines(12));
    t.View->ScrollTo(t.View->TotalHeight());
    t.Paint();
    TRFNewCountLink *badge = t.View->NewCountMark();
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->Caption(), QStringLiteral("Новых 3"));
    EXPECT_TRUE(badge->Visible());
    EXPECT_EQ(badge->Top(), 5);
    EXPECT_LE(badge->Top() + badge->Height(), t.View->ClientHeight() - 5);
    EXPECT_EQ(badge->Left(), t.View->ClientWidth() - badge->Width() - 20);

    // A click on the badge scrolls to the first unread message.
    QTest::mouseClick(badge->Parent()->Widget(), Qt::LeftButton, {},
                      QPoint(badge->Left() + badge->Width() / 2, badge->Top() + badge->Height() / 2));
    EXPECT_FALSE(badge->Visible());
    EXPECT_LT(t.View->ScrollY(), t.View->TotalHeight() - t.View->ClientHeight());

    // Scrolled over everything: the badge goes.
    for (Integer y = 0; y <= t.View->TotalHeight(); y += 60) {
        t.View->ScrollTo(y);
        t.Paint();
    }
    EXPECT_EQ(t.View->NewCountMark(), nullptr);
}

// What the screen shows: the unread message on light green, gone after it was read.
TEST(ConversationViewTest, UnreadHighlightIsDrawnUntilRead)
{
    TConversation t;
    t.Active = true;
    t.Add(1, 1, 0, kDay, QStringLiteral("привет"));
    QImage img = t.Paint();
    auto *g = t.View->GetFirstUnreadItems();
    ASSERT_NE(g, nullptr);
    const TRect r = g->ItemPaintRect(false);
    auto greenPixels = [&](const QImage &aImg) {
        int n = 0;
        for (int y = std::max(0, r.Top); y < std::min(aImg.height(), r.Bottom); ++y)
            for (int x = 0; x < aImg.width(); ++x)
                n += kyttest::ColorAt(aImg, x, y) == RGBColor(235, 252, 233);
        return n;
    };
    EXPECT_GT(greenPixels(img), 50);
    t.View->SendReadedAndStartBgTimer();
    t.View->BgShownTimerTick();
    img = t.Paint();
    EXPECT_EQ(greenPixels(img), 0);
}

// The default idle time is the time since the last key or mouse input to any window.
TEST(ConversationViewTest, IdleTimeCountsFromTheLastInput)
{
    UInt64 now = 1000000;
    SetTickCountOverride([&] { return now; });
    TConversation t;
    t.Paint();
    MsSinceLastUserInput(); // starts watching
    QTest::keyClick(t.View->Widget(), Qt::Key_A);
    now += 7000;
    EXPECT_EQ(MsSinceLastUserInput(), 7000u);
    QTest::mouseMove(t.View->Widget(), QPoint(30, 40));
    QTest::mouseMove(t.View->Widget(), QPoint(31, 41));
    now += 250;
    EXPECT_EQ(MsSinceLastUserInput(), 250u);
    SetTickCountOverride(nullptr);
}

// The program started while nobody is at the machine: no key or mouse input has been seen
// since, so a message that comes is not reported read, however long its window stays in
// front; the first input shows someone there.
TEST(ConversationViewTest, NoInputSinceTheStartMeansNobodyIsAtTheMachine)
{
    UInt64 now = 5000000;
    SetTickCountOverride([&] { return now; });
    struct TRestoreTicks
    {
        ~TRestoreTicks() { SetTickCountOverride(nullptr); }
    } restore;
    // A program's own window services: its input watch starts with them, with nothing seen.
    kyttest::TScopedServices<TWindowServices, TControlsServices> started;
    TConversation t;
    // The view's own idle time, as the program has it.
    t.View->Env.IdleMs = [] { return MsSinceLastUserInput(); };
    t.Active = true;
    t.Add(1, 1, 0, kDay, QStringLiteral("пока никого нет"));
    t.Paint();
    t.View->Activated(QStringLiteral("test"));
    t.Paint();
    ASSERT_TRUE(t.View->GetFirstUnreadItems()->GetFullShown());
    EXPECT_GT(MsSinceLastUserInput(), 60000u);
    t.View->ReadingTimerTick();
    EXPECT_EQ(t.Reports, 0);
    EXPECT_TRUE(t.Logged(QStringLiteral("idle > NAIdle")));

    // Someone touches a key and brings the window back; it is his again.
    QTest::keyClick(t.View->Widget(), Qt::Key_Shift);
    now += 300;
    EXPECT_EQ(MsSinceLastUserInput(), 300u);
    t.Active = true;
    t.View->Activated(QStringLiteral("test"));
    t.View->ReadingTimerTick();
    EXPECT_EQ(t.Reports, 1);
}

// Messages go into one group per local day, labelled "Вчера" / "Сегодня"; a day group sorts
// its messages by date, then number id, then server id.
TEST(ConversationViewTest, DayGroupsLabelAndSortTheirMessages)
{
    // The clock stands at a fixed afternoon: "today" and "yesterday" are the days it names,
    // whenever the test runs.
    const kyttest::TScopeExit restore([] { SetNowOverride(nullptr); });
    SetNowOverride([] { return EncodeDate(2026, 5, 12) + EncodeTime(15, 0, 0, 0); });
    TConversation t;
    const QDateTime noon(QDate(2026, 5, 12), QTime(12, 0));
    const Cardinal today = static_cast<Cardinal>(noon.toSecsSinceEpoch());
    const Cardinal yesterday = static_cast<Cardinal>(noon.addDays(-1).toSecsSinceEpoch());
    t.Add(5, 1, 2, yesterday, QStringLiteral("a"));
    t.Add(9, 1, 2, today + 60, QStringLiteral("b"));
    t.Add(7, 1, 2, today, QStringLiteral("c"));
    t.Add(6, 1, 2, today, QStringLiteral("d"));
    t.Paint();
    TRFItems *root = t.View->Items();
    ASSERT_EQ(root->Count(), 2);
    auto *first = dynamic_cast<TRFIOneDateItems *>(root->GetItemByIndex(0));
    auto *second = dynamic_cast<TRFIOneDateItems *>(root->GetItemByIndex(1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->LabelText(), QStringLiteral("Вчера"));
    EXPECT_EQ(second->LabelText(), QStringLiteral("Сегодня"));
    ASSERT_EQ(second->Count(), 3);
    std::vector<Integer> order;
    for (Integer i = 0; i < second->Count(); ++i)
        order.push_back(static_cast<TKYTMsgItems *>(second->GetItemByIndex(i))->NumID());
    EXPECT_EQ(order, (std::vector<Integer>{6, 7, 9}));
    EXPECT_EQ(second->ExProps() & epodNeedSortingStructureChanged, 0u);
    // The paint saw both days' messages.
    EXPECT_EQ(t.View->TopDateShown(), yesterday);
    EXPECT_EQ(t.View->BottomDateShown(), today + 60);
}
