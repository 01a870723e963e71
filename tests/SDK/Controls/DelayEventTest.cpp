#include "SDK/Controls/DelayEvent.h"

#include "SDK/Controls/ControlsServices.h"
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The tick counter under the test's hand; the controller's timer is fired by hand too.
class DelayEventTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetTickCountOverride([this] { return FNow; });
    }
    void TearDown() override { SetTickCountOverride(nullptr); }
    void At(UInt64 aNow) { FNow = aNow; }
    TDaleyEventController *Controller() { return DelayEventController(); }
    // What the platform timer would do when its interval has passed.
    void FireTimer()
    {
        ASSERT_TRUE(Controller()->Timer()->Enabled());
        FNow = Controller()->NextRunAtTickCount();
        Controller()->RunDueEvents(Controller()->Timer());
    }
    UInt64 FNow = 100000;
};

TEST_F(DelayEventTest, TenRestartsWithinTheDelayRunOnce)
{
    int runs = 0;
    TDelayEvent e(nullptr, [&](TComponent *aSender) { ++runs; EXPECT_FALSE(static_cast<TDelayEvent *>(aSender)->Enabled()); }, 300);
    for (int i = 0; i < 10; ++i) {
        At(100000 + 50 * i);
        e.restart();
    }
    EXPECT_EQ(Controller()->Timer()->Interval(), 300u); // armed by the first restart only
    FireTimer(); // at 100300: the last restart was at 100450
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(Controller()->Timer()->Interval(), 450u);
    FireTimer();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(FNow, 100750u);
    EXPECT_FALSE(Controller()->Timer()->Enabled());
}

TEST_F(DelayEventTest, RunAfterZeroRunsAtOnceAndShortDelaysBecomeTen)
{
    int runs = 0;
    TDelayEvent e(nullptr, [&](TComponent *) { ++runs; }, 0);
    e.runAfter(0);
    EXPECT_EQ(runs, 1);
    e.restart();
    EXPECT_TRUE(e.Enabled());
    EXPECT_EQ(Controller()->Timer()->Interval(), 10u);
    FireTimer();
    EXPECT_EQ(runs, 2);
}

TEST_F(DelayEventTest, DisablingDropsThePendingRunAndEnablingStartsAFullDelay)
{
    int runs = 0;
    TDelayEvent e(nullptr, [&](TComponent *) { ++runs; }, 200);
    e.SetEnabled(true);
    e.SetEnabled(false);
    FireTimer();
    EXPECT_EQ(runs, 0);
    At(200000);
    e.SetEnabled(true);
    EXPECT_EQ(Controller()->NextRunAtTickCount(), 200200u);
    FireTimer();
    EXPECT_EQ(runs, 1);
}

TEST_F(DelayEventTest, FreedEventsLeaveAndTheTimerReArmsToTheNextDue)
{
    std::vector<int> order;
    auto early = std::make_unique<TDelayEvent>(nullptr, [&](TComponent *) { order.push_back(100); }, 100);
    TDelayEvent late(nullptr, [&](TComponent *) { order.push_back(250); }, 250);
    late.restart();
    early->restart(); // earlier than the scheduled pass: a new pass
    EXPECT_EQ(Controller()->Timer()->Interval(), 100u);
    FireTimer();
    EXPECT_EQ(order, std::vector<int>{100});
    EXPECT_EQ(Controller()->Timer()->Interval(), 150u);
    FireTimer();
    EXPECT_EQ(order, (std::vector<int>{100, 250}));

    // An event freed while pending never runs; an owner frees its events.
    early->restart();
    early.reset();
    FireTimer();
    EXPECT_EQ(order.size(), 2u);
    {
        TComponent owner;
        auto *owned = new TDelayEvent(&owner, [&](TComponent *) { order.push_back(1); }, 50);
        owned->restart();
    }
    if (Controller()->Timer()->Enabled())
        FireTimer();
    EXPECT_EQ(order.size(), 2u);
}

TEST_F(DelayEventTest, HandlersMayRestartAndFreeEvents)
{
    int runs = 0;
    std::unique_ptr<TDelayEvent> victim = std::make_unique<TDelayEvent>(nullptr, [&](TComponent *) { runs += 100; }, 20);
    std::unique_ptr<TDelayEvent> self;
    self = std::make_unique<TDelayEvent>(nullptr, [&](TComponent *) {
        victim.reset();
        if (++runs < 3)
            self->restart();
    }, 20);
    victim->restart();
    self->restart();
    for (int i = 0; i < 5 && Controller()->Timer()->Enabled(); ++i)
        FireTimer();
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(Controller()->Timer()->Enabled());
}

TEST_F(DelayEventTest, AnEventReArmedFromItsOwnHandlerKeepsItsShortDelay)
{
    // The pass that runs a handler must not overwrite the timer that the handler's
    // restart has just armed for an earlier time.
    std::vector<UInt64> runsAt;
    TDelayEvent slow(nullptr, [&](TComponent *) { runsAt.push_back(0); }, 500);
    std::unique_ptr<TDelayEvent> quick;
    quick = std::make_unique<TDelayEvent>(nullptr, [&](TComponent *) {
        runsAt.push_back(FNow);
        if (runsAt.size() == 1)
            quick->runAfter(10);
    }, 10);
    slow.restart();
    quick->restart();
    FireTimer();
    ASSERT_EQ(runsAt, std::vector<UInt64>{100010});
    EXPECT_EQ(Controller()->NextRunAtTickCount(), 100020u);
    EXPECT_EQ(Controller()->Timer()->Interval(), 10u);
    FireTimer();
    EXPECT_EQ(runsAt, (std::vector<UInt64>{100010, 100020}));
    // The slow one is still due at its own time.
    EXPECT_EQ(Controller()->NextRunAtTickCount(), 100500u);
    FireTimer();
    EXPECT_EQ(runsAt.size(), 3u);
    EXPECT_FALSE(Controller()->Timer()->Enabled());
}

TEST_F(DelayEventTest, TickArithmeticWraps)
{
    int runs = 0;
    TDelayEvent e(nullptr, [&](TComponent *) { ++runs; }, 100);
    At(0xFFFFFFFFull - 30); // 32-bit tick counter about to wrap
    e.restart();
    // Due after the wrap: the unsigned comparison sees it as due already, so it fires early.
    EXPECT_EQ(runs, 1);
    At(1000);
    e.restart();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(Controller()->NextRunAtTickCount(), 1100u);
}

// The controller and its timer belong to the services: an event outliving them simply has
// none, and one made without services is refused.
TEST_F(DelayEventTest, TheControllerGoesWithItsServices)
{
    // Hears when the controller is freed.
    struct TProbe : TComponent
    {
        TProbe() : TComponent(nullptr) {}
        ~TProbe() override { Destroying(); }
        void Notification(TComponent *, TOperation aOperation) override { Freed = Freed || aOperation == opRemove; }
        bool Freed = false;
    } probe;
    int runs = 0;
    std::unique_ptr<TDelayEvent> outlives;
    {
        TControlsServices services;
        EXPECT_EQ(DelayEventController(), nullptr);
        outlives = std::make_unique<TDelayEvent>(nullptr, [&](TComponent *) { ++runs; }, 100);
        outlives->restart();
        ASSERT_NE(DelayEventController(), nullptr);
        EXPECT_EQ(services.DelayEvents.get(), DelayEventController());
        DelayEventController()->FreeNotification(&probe);
    }
    EXPECT_TRUE(probe.Freed);
    outlives.reset();
    EXPECT_EQ(runs, 0);
}

} // namespace
