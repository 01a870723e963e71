#include "platform/Messages.h"
#include "platform/MainThread.h"
#include "platform/MainThreadPosts.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

TEST(Messages, PostFromWorkerArrivesOnMainThreadInOrder)
{
    std::vector<int> seen;
    bool allOnMain = true;
    HWND w = AllocateHWnd([&](TMessage &m) {
        allOnMain = allOnMain && IsMainThread();
        seen.push_back(static_cast<int>(m.WParam));
    });
    std::thread t([w] {
        for (int i = 0; i < 100; ++i)
            EXPECT_TRUE(PostMessage(w, WM_USER + 1, static_cast<WPARAM>(i), 0));
    });
    t.join();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return seen.size() == 100; }));
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[static_cast<size_t>(i)], i);
    DeallocateHWnd(w);
    EXPECT_FALSE(PostMessage(w, WM_USER + 1, 0, 0));
}

// A thread's post count grows by one for each call queued and each message posted by that
// thread, and not for what other threads post, nor for a message to a window that is gone.
TEST(Messages, PostCountIsTheRunningThreadsOwn)
{
    int seen = 0;
    TLifetime context;
    HWND w = AllocateHWnd([&](TMessage &) { ++seen; });
    const quint64 before = MainThreadPostsByThisThread();
    EXPECT_TRUE(PostMessage(w, WM_USER, 0, 0));
    RunOnMain(context, [&] { ++seen; });
    EXPECT_EQ(MainThreadPostsByThisThread(), before + 2);
    quint64 workerCount = 0;
    std::thread t([&] {
        const quint64 own = MainThreadPostsByThisThread();
        PostMessage(w, WM_USER, 0, 0);
        RunOnMain(context, [&] { ++seen; });
        workerCount = MainThreadPostsByThisThread() - own;
    });
    t.join();
    EXPECT_EQ(workerCount, 2u);
    EXPECT_EQ(MainThreadPostsByThisThread(), before + 2);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return seen == 4; }));
    DeallocateHWnd(w);
    EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
    EXPECT_EQ(MainThreadPostsByThisThread(), before + 2);
}

TEST(Messages, SendFromWorkerWaitsForResult)
{
    HWND w = AllocateHWnd([](TMessage &m) { m.Result = static_cast<LRESULT>(m.WParam * 2); });
    std::atomic<LRESULT> r{0};
    std::thread t([&] { r = SendMessage(w, WM_USER + 2, 21, 0); });
    ASSERT_TRUE(kyttest::WaitUntil([&] { return r.load() != 0; }));
    t.join();
    EXPECT_EQ(r.load(), 42);
    EXPECT_EQ(SendMessage(w, WM_USER + 2, 5, 0), 10);
    DeallocateHWnd(w);
    EXPECT_EQ(SendMessage(w, WM_USER + 2, 5, 0), 0);
}

TEST(Messages, MessagesQueuedForDestroyedWindowAreDropped)
{
    int calls = 0;
    HWND w = AllocateHWnd([&](TMessage &) { ++calls; });
    PostMessage(w, WM_USER, 0, 0);
    DeallocateHWnd(w);
    kyttest::Pump(20);
    EXPECT_EQ(calls, 0);
}

TEST(Messages, VirtualClockFiresTimersInTheOrderTheyFallDue)
{
    SetVirtualTimers(true);
    const kyttest::TScopeExit off([] { SetVirtualTimers(false); });
    std::vector<std::pair<HWND, WPARAM>> fired;
    HWND a = 0, b = 0;
    a = AllocateHWnd([&](TMessage &m) {
        if (m.Msg != WM_TIMER)
            return;
        fired.push_back({a, m.WParam});
        // A one-shot timer that sets another one on its way: the new one takes part.
        if (m.WParam == 2) {
            KillTimer(a, 2);
            SetTimer(a, 3, 15);
        }
    });
    b = AllocateHWnd([&](TMessage &m) {
        if (m.Msg == WM_TIMER)
            fired.push_back({b, m.WParam});
    });
    SetTimer(a, 1, 40);
    SetTimer(b, 9, 25);
    SetTimer(a, 2, 10);
    EXPECT_EQ(GetTimerInterval(b, 9), 25u);
    kyttest::Pump(60); // the event loop runs none of them
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(AdvanceVirtualTimers(9), 0);
    // 10: a/2 (which sets a/3 for 25); 25: b/9, set before a/3, then a/3; 40: a/1, then
    // a/3 again; 50: b/9.
    EXPECT_EQ(AdvanceVirtualTimers(41), 6);
    const std::vector<std::pair<HWND, WPARAM>> want = {{a, 2}, {b, 9}, {a, 3}, {a, 1}, {a, 3}, {b, 9}};
    EXPECT_EQ(fired, want);
    EXPECT_EQ(GetTimerInterval(a, 2), 0u);
    // Off again: what is still set runs with the event loop.
    SetVirtualTimers(false);
    fired.clear();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return fired.size() >= 3; }));
    DeallocateHWnd(a);
    DeallocateHWnd(b);
}

TEST(Messages, TimerTicksAndStops)
{
    int ticks = 0;
    HWND w = 0;
    w = AllocateHWnd([&](TMessage &m) {
        if (m.Msg == WM_TIMER && m.WParam == 7 && ++ticks == 3)
            KillTimer(w, 7);
    });
    SetTimer(w, 7, 1);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return ticks >= 3; }));
    kyttest::Pump(30);
    EXPECT_EQ(ticks, 3);
    DeallocateHWnd(w);
}
