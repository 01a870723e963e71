#pragma once
// Holds the application-wide background queue's worker while it lives, so that what a test's
// object queues meanwhile waits until Release (or the end of the hold) and then runs in order.
#include "SDK/OneQueue.h"
#include "tests/support/TestUtil.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace kyttest {

class TQueueHold
{
public:
    TQueueHold()
    {
        AddOneQueueTask(FGuard.Task(this, &TQueueHold::Hold));
        EXPECT_TRUE(kyttest::WaitUntil([this] { return FHolding.load(); }));
    }
    ~TQueueHold()
    {
        Release();
        FGuard.Close();
    }
    TQueueHold(const TQueueHold &) = delete;
    TQueueHold &operator=(const TQueueHold &) = delete;
    void Release()
    {
        std::lock_guard<std::mutex> g(FLock);
        FReleased = true;
        FChanged.notify_all();
    }

private:
    void Hold()
    {
        FHolding = true;
        std::unique_lock<std::mutex> g(FLock);
        FChanged.wait(g, [this] { return FReleased; });
    }
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FReleased = false;
    std::atomic<bool> FHolding{false};
    TQueueTaskGuard FGuard;
};

} // namespace kyttest
