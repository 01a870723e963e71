#include "platform/Messages.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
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
