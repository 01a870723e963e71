// A set of platform services made inside another (a test that makes the program's
// application object, which makes its own) shares the main thread's queue and the
// message windows with it: what is made under one set and ended under the other is found,
// and gone once ended. With no set, nothing is kept.
#include "platform/MainThread.h"
#include "platform/Messages.h"
#include "platform/PlatformServices.h"
#include "tests/support/TestUtil.h"

#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

namespace {

// Where a thing is made and where it is ended, relative to a set made inside the test
// main's one.
enum class TNesting {
    MadeOutsideEndedInside, // made under the outer set, ended while the inner one is installed
    MadeInsideEndedOutside, // made under the inner set, which ends before the thing does
};

class NestedPlatformServicesTest : public ::testing::TestWithParam<TNesting>
{
protected:
    void SetUp() override { ASSERT_NE(TPlatformServices::Current(), nullptr); }
    bool MadeInside() const { return GetParam() == TNesting::MadeInsideEndedOutside; }
};

TEST_P(NestedPlatformServicesTest, AMessageWindowIsFoundUnderBothSetsUntilFreed)
{
    std::optional<TPlatformServices> inner;
    if (MadeInside())
        inner.emplace();
    // Counts the messages it handles, so that another window given the same handle by
    // another table is not taken for it.
    auto handled = std::make_shared<int>(0);
    HWND w = AllocateHWnd([handled](TMessage &aMsg) { aMsg.Result = ++*handled; });
    ASSERT_TRUE(IsWindow(w));
    if (MadeInside())
        inner.reset();
    else
        inner.emplace();
    // Under the other set than the one it was made under, this window answers.
    EXPECT_TRUE(IsWindow(w));
    EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 1);
    EXPECT_EQ(*handled, 1);
    DeallocateHWnd(w);
    EXPECT_FALSE(IsWindow(w));
    inner.reset();
    // Under the outer set, which was current all along or is again: gone from its table too.
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 0);
    EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
    EXPECT_EQ(*handled, 1);
}

// A call queued under one set runs when the main thread goes through the queue under the
// other (a wait for a worker does so, not Qt's event loop, which could reach the call's own
// queue through its event).
TEST_P(NestedPlatformServicesTest, ACallQueuedUnderOneSetRunsUnderTheOther)
{
    TLifetime context;
    std::optional<TPlatformServices> inner;
    if (MadeInside())
        inner.emplace();
    std::atomic<int> ran{0};
    // From a worker, as the calls that matter are queued.
    std::thread worker([&] { RunOnMain(context, [&] { ++ran; }); });
    worker.join();
    if (MadeInside())
        inner.reset();
    else
        inner.emplace();
    EXPECT_EQ(ran.load(), 0);
    ASSERT_TRUE(CheckSynchronize(0));
    EXPECT_EQ(ran.load(), 1);
    inner.reset();
    kyttest::Pump(10);
    EXPECT_EQ(ran.load(), 1); // once
}

// A QObject's lifetime is bound once for the program: the other set gives the same one,
// open while the object lives, and a call on the object after it has gone is dropped.
TEST_P(NestedPlatformServicesTest, AQObjectsLifetimeIsBoundOnceUnderBothSets)
{
    auto object = std::make_unique<QObject>();
    std::optional<TPlatformServices> inner;
    if (MadeInside())
        inner.emplace();
    const TLifetime *bound = &BoundLifetime(object.get());
    if (MadeInside())
        inner.reset();
    else
        inner.emplace();
    EXPECT_EQ(&BoundLifetime(object.get()), bound);
    int ran = 0;
    RunOnMain(object.get(), [&] { ++ran; });
    ASSERT_TRUE(kyttest::WaitUntil([&] { return ran == 1; }));
    RunOnMain(object.get(), [&] { ++ran; });
    object.reset();
    inner.reset();
    kyttest::Pump(20);
    EXPECT_EQ(ran, 1);
}

INSTANTIATE_TEST_SUITE_P(Nesting, NestedPlatformServicesTest,
                         ::testing::Values(TNesting::MadeOutsideEndedInside, TNesting::MadeInsideEndedOutside));

// In a child process (the test main's set cannot come back once ended): ends every
// platform set, then checks what holds without one; the exit code has a bit per claim that
// failed.
int CheckWithoutPlatformServices()
{
    int failed = 0;
    std::atomic<int> ran{0};
    TLifetime context;
    HWND earlier = AllocateHWnd([](TMessage &) {});
    TPlatformServices *set = TPlatformServices::Current();
    while (set) {
        std::destroy_at(set); // the test main's own: the child ends with _Exit, never unwinding it
        set = TPlatformServices::Current();
    }
    RunOnMain(context, [&] { ++ran; });
    std::thread worker([&] {
        if (RunOnMainSync(context, [&] { ++ran; }))
            failed |= 1; // a waiting thread is told its call did not run
    });
    worker.join();
    try {
        AllocateHWnd([](TMessage &) {});
        failed |= 2;
    } catch (const EServicesMissing &) {
    }
    QObject object;
    try {
        BoundLifetime(&object);
        failed |= 4;
    } catch (const EServicesMissing &) {
    }
    if (IsWindow(earlier) || PostMessage(earlier, WM_USER, 0, 0))
        failed |= 8;
    {
        // A set made afterwards has nothing of what was queued without one.
        TPlatformServices later;
        CheckSynchronize(0);
        kyttest::Pump(20);
        if (ran.load() != 0)
            failed |= 16;
    }
    return failed;
}

TEST(NoPlatformServices, CallsAreDroppedAndWindowsAreRefused)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(CheckWithoutPlatformServices()), ::testing::ExitedWithCode(0), "");
}

} // namespace
