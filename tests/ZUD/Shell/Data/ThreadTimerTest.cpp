#include "ZUD/Shell/Data/ThreadTimer.h"

#include "platform/MainThread.h"
#include "platform/Messages.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(ThreadTimer, ThreadedTicksRunOnTheTimersOwnThread)
{
    TThreadTimer timer;
    timer.SetInterval(10);
    timer.SetThreadedEvent(true);
    std::atomic<int> ticks{0};
    std::atomic<bool> offMain{true};
    timer.OnTimer = [&](TComponent *aSender) {
        EXPECT_EQ(aSender, &timer);
        if (IsMainThread())
            offMain = false;
        ++ticks;
    };
    timer.SetEnabled(true);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return ticks >= 3; }));
    EXPECT_TRUE(offMain);
    timer.SetEnabled(false);
    const int seen = ticks;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return timer.ThreadCount() == 0; }));
    EXPECT_EQ(ticks, seen);
}

TEST(ThreadTimer, SynchronisedTicksRunOnTheMainThread)
{
    TThreadTimer timer;
    timer.SetInterval(10);
    int ticks = 0;
    timer.OnTimer = [&](TComponent *) {
        EXPECT_TRUE(IsMainThread());
        ++ticks;
    };
    timer.SetEnabled(true);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return ticks >= 2; }));
}

TEST(ThreadTimer, ATickThatReEnablesItsTimerStartsAFreshThread)
{
    // The hang watcher's pattern: off at the start of the tick, on again at its end.
    TThreadTimer timer;
    timer.SetInterval(5);
    timer.SetThreadedEvent(true);
    std::atomic<int> ticks{0};
    timer.OnTimer = [&](TComponent *) {
        timer.SetEnabled(false);
        ++ticks;
        timer.SetEnabled(true);
    };
    timer.SetEnabled(true);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return ticks >= 5; }));
    // Finished threads are joined as new ones start: they do not pile up.
    EXPECT_LE(timer.ThreadCount(), 3u);
}

TEST(ThreadTimer, ALateTickOfAStoppingThreadIsDropped)
{
    // The first tick blocks until the timer has been switched off and on again; when it
    // goes on, the old thread's next tick (had it one) and its current one must not count.
    TThreadTimer timer;
    timer.SetInterval(5);
    timer.SetThreadedEvent(true);
    std::atomic<int> ticks{0};
    std::atomic<bool> release{false};
    std::atomic<bool> inFirst{false};
    timer.OnTimer = [&](TComponent *) {
        if (ticks++ == 0) {
            inFirst = true;
            while (!release)
                std::this_thread::yield();
        }
    };
    timer.SetEnabled(true);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return inFirst.load(); }));
    timer.SetEnabled(false);
    timer.SetInterval(60000); // the new thread does not tick within the test
    timer.SetEnabled(true);
    release = true;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return timer.ThreadCount() == 1; }));
    EXPECT_EQ(ticks, 1);
}

TEST(ThreadTimer, DestroyingTheTimerJoinsAThreadWaitingForTheMainThread)
{
    // A synchronised tick waits for the main thread while the main thread frees the timer:
    // the tick is dropped and the thread joined, with no deadlock.
    std::atomic<int> ticks{0};
    {
        TThreadTimer timer;
        timer.SetInterval(1);
        timer.OnTimer = [&](TComponent *) { ++ticks; };
        timer.SetEnabled(true);
        // Ticks every millisecond: once one has run, the next is already waiting for us.
        ASSERT_TRUE(kyttest::WaitUntil([&] { return ticks >= 1; }));
    }
    const int seen = ticks;
    kyttest::Pump(20);
    EXPECT_EQ(ticks, seen);
}

} // namespace
