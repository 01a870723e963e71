/*
 * Exercises the one clock that blink subscribers and reminders share: it appears with the first of
 * them and goes when the last leaves. Subscribers hear of a blink through a handler or a
 * WM_SYNCBLINK message, and the phase follows from the tick count divided by 700, even for on and
 * odd for off. Reminders are asked when they are due, which either starts the blinking or sets a
 * second timer for the nearest one. The fixture replaces the time sources, so each test steps to
 * the exact millisecond where something should happen.
 */
#include "SDK/Controls/SyncBlinker.h"

#include "SDK/AppTime.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "platform/DateTime.h"
#include "platform/Messages.h"
#include "platform/ui/Timer.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A reminder due at a fixed UTC second.
class TFakeSyncReminder : public TSyncBlinkReminder
{
public:
    explicit TFakeSyncReminder(Int64 aDueUTC) : FDueUTC(aDueUTC) {}
    bool DoBlink(bool) override { return FBlinks; }
    // A reminder due now or earlier raises the count and blinks from then on. A later one only
    // lowers aNext, so after all reminders have been asked it holds the nearest due second.
    void CheckDue(Int64 &aNext, Integer &aCount, Int64 aNowUTC) override
    {
        if (FDueUTC <= aNowUTC) {
            FBlinks = true;
            ++aCount;
        } else if (FDueUTC < aNext)
            aNext = FDueUTC;
    }
    Int64 FDueUTC;
    bool FBlinks = false;
};

// Tick count, wall clock and timers under the test's hand.
class SyncBlinkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetVirtualTimers(true);
        SetTickCountOverride([this] { return FTick; });
        SetNowOverride([this] { return FNow; });
        // Keeps only the blink messages, as pairs of wParam and lParam in order of arrival.
        FWnd = AllocateHWnd([this](TMessage &m) {
            if (m.Msg == WM_SYNCBLINK)
                FPosted.push_back({m.WParam, m.LParam});
        });
    }
    void TearDown() override
    {
        // The window goes first, and the overrides must be cleared because their lambdas point
        // into this fixture.
        DeallocateHWnd(FWnd);
        SetNowOverride(nullptr);
        SetTickCountOverride(nullptr);
        SetVirtualTimers(false);
    }
    // The tick count moves before the timers run, so a timer handler sees the tick at the end of
    // the step. Tests therefore step right up to a timer rather than past it. FNow is not touched.
    void Advance(UInt64 aMs)
    {
        FTick += aMs;
        AdvanceVirtualTimers(static_cast<UINT>(aMs));
    }
    UInt64 FTick = 1000000; // a phase boundary: 1000000 / 700 = 1428 rest 400
    TDateTime FNow = EncodeDate(2026, 3, 4) + EncodeTime(10, 20, 30, 0);
    HWND FWnd = 0;
    std::vector<std::pair<WPARAM, LPARAM>> FPosted;
};

TEST_F(SyncBlinkerTest, SubscribersEnabledAtDifferentMomentsBlinkInOnePhase)
{
    std::vector<bool> handlerPhases;
    TSyncWndBlink a;
    a.OnBlink = [&](TSyncWndBlink *aSender) { handlerPhases.push_back(aSender->ShowBlinkIndex()); };
    a.SetEnabled(true);
    ASSERT_NE(SyncBlinker(), nullptr);
    Advance(300);
    // The second subscriber has a window and no handler, the first a handler and no window, so
    // both routes are covered.
    TSyncWndBlink b(FWnd);
    b.SetEnabled(true);
    // Joining after 300 ms does not restart the wait: 300 + 299 + 1 makes the 600 ms counted from
    // the first subscriber.
    Advance(299);
    EXPECT_TRUE(handlerPhases.empty()); // the first blink of a new clock comes after 600 ms
    Advance(1);
    // The message comes through the queue and has to be waited for, while the handler has already
    // run inside Advance.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FPosted.size() == 1; }));
    ASSERT_EQ(handlerPhases.size(), 1u);
    // Tick 1000600: 1429 phases have passed, an odd count, so the off phase.
    EXPECT_FALSE(handlerPhases[0]);
    EXPECT_EQ(FPosted[0].second, 0);
    EXPECT_EQ(FPosted[0].first, static_cast<WPARAM>(static_cast<Cardinal>(DateTimeToUnix(FNow))));
    // The next tick falls just after the next 700-ms boundary (1001000), then every 700 ms.
    EXPECT_EQ(SyncBlinker()->BlinkTimer()->Interval(), 401u);
    // The tick becomes 1001001, which is 1430 whole phases, even and so on; 700 ms later it is
    // 1431, off again.
    Advance(401);
    Advance(700);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FPosted.size() == 3; }));
    EXPECT_EQ(handlerPhases, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(FPosted[1].second, 1);
    EXPECT_EQ(FPosted[2].second, 0);
}

TEST_F(SyncBlinkerTest, TheLastSubscriberLeavingFreesTheClockAndANewOneStartsAfresh)
{
    int blinks = 0;
    TSyncWndBlink a;
    a.OnBlink = [&](TSyncWndBlink *) { ++blinks; };
    a.SetEnabled(true);
    Advance(600);
    Advance(401);
    EXPECT_EQ(blinks, 2);
    a.SetEnabled(false);
    EXPECT_EQ(SyncBlinker(), nullptr);
    FTick = 2000000 + 350; // 2000350 / 700 = 2857 rest 450: odd, off; 600 ms on: 2858 even
    a.SetEnabled(true);
    // The new clock waits its full 600 ms, with nothing left over from the previous one.
    Advance(599);
    EXPECT_EQ(blinks, 2);
    Advance(1);
    EXPECT_EQ(blinks, 3);
    EXPECT_TRUE(a.ShowBlinkIndex());
}

// While it exists the clock holds the shared 16-pixel image set, whose coloured alarm clock
// the due reminders show; the set goes with the clock when nothing else holds it.
TEST_F(SyncBlinkerTest, TheClockHoldsTheSharedImagesWithTheAlarmClock)
{
    // Fresh services give an image registry of its own, so references held elsewhere cannot
    // disturb the counts.
    kyttest::TScopedServices<TWindowServices, TControlsServices> own;
    // Adds up the references to the 16-pixel sets. The registry may not exist yet, which counts as
    // 0.
    const auto held = [] {
        const auto &registry = TControlsServices::Required().ResourceImages;
        Integer refs = 0;
        for (size_t i = 0; registry && i < registry->size(); ++i)
            if ((*registry)[i]->ResourceImages->ImageSize() == 16)
                refs += (*registry)[i]->RefCount;
        return refs;
    };
    ASSERT_EQ(held(), 0);
    TSyncWndBlink a(FWnd);
    a.SetEnabled(true);
    ASSERT_NE(SyncBlinker(), nullptr);
    EXPECT_EQ(held(), 1);
    const Integer alarm = SyncBlinker()->ImgIndAlarm();
    EXPECT_GT(alarm, 0);
    EXPECT_EQ(alarm, GetResourceImageIndex(QStringLiteral("BTN_ALARMS"), 1, 16));
    EXPECT_NE(alarm, GetResourceImageIndex(QStringLiteral("BTN_ALARMS"), 0, 16));
    a.SetEnabled(false);
    EXPECT_EQ(SyncBlinker(), nullptr);
    EXPECT_EQ(held(), 0);
}

TEST_F(SyncBlinkerTest, ASubscriberWithoutWindowOrHandlerCannotBeEnabled)
{
    TSyncWndBlink a;
    a.SetEnabled(true);
    EXPECT_FALSE(a.Enabled());
    EXPECT_EQ(SyncBlinker(), nullptr);
}

TEST_F(SyncBlinkerTest, ASubscriberLeavingInItsOwnBlinkFreesTheClockAfterTheTick)
{
    TSyncWndBlink a;
    // The only subscriber leaves while the clock is still in the middle of its tick, so the clock
    // cannot be freed under the running handler.
    a.OnBlink = [&](TSyncWndBlink *aSender) { aSender->SetEnabled(false); };
    a.SetEnabled(true);
    Advance(600);
    EXPECT_FALSE(a.Enabled());
    // The subscriber is off at once, but the clock may outlive the tick for a moment, hence the
    // wait.
    ASSERT_TRUE(kyttest::WaitUntil([] { return SyncBlinker() == nullptr; }));
}

TEST_F(SyncBlinkerTest, TheUpdateTimerWakesAtTheNextReminder)
{
    // The reminders compare UTC seconds, while FNow is local time.
    const Int64 now = LocalDateTimeToUTCUnix(FNow);
    struct Case {
        Int64 dueIn;        // seconds from now
        bool armed;
        Cardinal interval;  // ms when armed
        bool blinking;
    };
    const Case cases[] = {
        {90, true, 90000, false},
        {0, false, 0, true},     // due exactly now: it blinks, nothing ahead
        {-30, false, 0, true},   // past
        {60LL * 86400, true, static_cast<Cardinal>(TSyncBlinker::kMaxUpdateWakeMs), false}, // beyond 49 days of ms
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dueIn);
        TFakeSyncReminder r(now + c.dueIn);
        SyncBlinkerAdd(&r);
        ASSERT_NE(SyncBlinker(), nullptr);
        SyncBlinker()->Update();
        EXPECT_EQ(SyncBlinker()->UpdateTimer()->Enabled(), c.armed);
        if (c.armed) {
            EXPECT_EQ(SyncBlinker()->UpdateTimer()->Interval(), c.interval);
        }
        EXPECT_EQ(SyncBlinker()->BlinkTimer()->Enabled(), c.blinking);
        // Removing the only reminder frees the clock, so each case starts with a new one.
        SyncBlinkerRemove(&r);
        EXPECT_EQ(SyncBlinker(), nullptr);
    }
}

TEST_F(SyncBlinkerTest, TheWakeUpMakesTheDueReminderBlink)
{
    const Int64 now = LocalDateTimeToUTCUnix(FNow);
    TFakeSyncReminder r(now + 2);
    SyncBlinkerAdd(&r);
    SyncBlinker()->Update();
    // A TDateTime counts days, so this is two seconds. It has to come before Advance, or the timer
    // would fire with the wall clock still short of the due second.
    FNow += 2.0 / 86400;
    Advance(2000);
    EXPECT_TRUE(r.FBlinks);
    EXPECT_TRUE(SyncBlinker()->BlinkTimer()->Enabled());
    // Nothing else lies ahead, so the wake-up timer is not set again.
    EXPECT_FALSE(SyncBlinker()->UpdateTimer()->Enabled());
    SyncBlinkerRemove(&r);
}

} // namespace
