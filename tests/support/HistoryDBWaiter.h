#pragma once
// A thread that asks for the history database's lock in the middle of a batch: for the tests
// of the batches that let a waiting thread in between two records.
#include "ZUD/Catalog/UnitHistory.h"

#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

namespace kyttest {

class THistoryDBWaiter
{
public:
    // aProbe runs under the lock once the waiter is in; what it answers is Seen.
    explicit THistoryDBWaiter(std::function<int()> aProbe) : FProbe(std::move(aProbe)) {}
    ~THistoryDBWaiter() { Join(); }
    THistoryDBWaiter(const THistoryDBWaiter &) = delete;
    THistoryDBWaiter &operator=(const THistoryDBWaiter &) = delete;

    // Called from the batch's hook after each record with the count done: at aFrom the waiter
    // starts, and from then on, until it is in, the hook returns only once some thread waits
    // for the lock (another one, such as a controller's own thread as it starts, may come
    // first).
    void AfterRecord(int aDone, int aFrom)
    {
        FDone = aDone;
        if (aDone == aFrom)
            FThread = std::thread([this] {
                THistoryDBGuard guard;
                DoneAtEntry = FDone.load();
                Seen = FProbe();
            });
        QElapsedTimer t;
        t.start();
        while (aDone >= aFrom && DoneAtEntry < 0 && HistoryDBWaiters() == 0 && t.elapsed() < 10000)
            std::this_thread::yield();
    }
    // Waits for the waiter to be done; false when it never started.
    bool Join()
    {
        if (!FThread.joinable())
            return false;
        FThread.join();
        return true;
    }

    // The records done when the waiter got in, and what it saw then (-1: not yet).
    std::atomic<int> DoneAtEntry{-1};
    std::atomic<int> Seen{-1};

private:
    std::function<int()> FProbe;
    std::atomic<int> FDone{0};
    std::thread FThread;
};

} // namespace kyttest
