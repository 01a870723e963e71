#include "platform/MainThread.h"
#include "platform/PlatformServices.h"
#include "platform/Messages.h"
#include "platform/Thread.h"
#include "tests/support/TestUtil.h"

#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class TFnThread : public TThread
{
public:
    explicit TFnThread(std::function<void(TFnThread &)> aBody) : TThread(true), FBody(std::move(aBody)) {}
    TFnThread(TLifetime &aWaiter, std::function<void(TFnThread &)> aBody) : TThread(aWaiter), FBody(std::move(aBody)) {}
    TFnThread(QObject *aWaiter, std::function<void(TFnThread &)> aBody) : TThread(aWaiter), FBody(std::move(aBody)) {}
    ~TFnThread() override { WaitFor(); }

protected:
    void Execute() override { FBody(*this); }

private:
    std::function<void(TFnThread &)> FBody;
};

// A thread that waits for the main thread while the main thread waits for it: the wait
// must run that work, or both wait for each other for ever.
TEST(ThreadTest, WaitForRunsWhatTheThreadWaitsForOnTheMainThread)
{
    TLifetime other;
    std::atomic<int> ran{0};
    TFnThread thread([&](TFnThread &) {
        EXPECT_TRUE(RunOnMainSync(other, [&] {
            EXPECT_TRUE(IsMainThread());
            ++ran;
        }));
        EXPECT_TRUE(RunOnMainSync(other, [&] { ++ran; }));
    });
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(ran.load(), 2);
}

// Synchronize works on the thread's waiter, which a wait for the thread may be destroying:
// the wait refuses it, and both go on.
TEST(ThreadTest, SynchronizeDuringAWaitForTheThreadIsRefused)
{
    std::atomic<int> ran{0};
    std::atomic<bool> started{false};
    TFnThread thread([&](TFnThread &aSelf) {
        TThread::Synchronize([&] { ++ran; }); // no wait yet: runs
        started = true;
        while (!aSelf.Terminated())
            std::this_thread::yield();
        TThread::Synchronize([&] { ++ran; });
    });
    thread.Start();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return started.load(); }));
    thread.Terminate();
    thread.WaitFor();
    EXPECT_EQ(ran.load(), 1);
}

TEST(ThreadTest, BackgroundThreadYieldsToTheOthersAndOnlyItself)
{
    const int before = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    int background = -100;
    char name[16] = {};
    std::thread t([&] {
        TThread::MakeCurrentThreadBackground(QStringLiteral("housekeeping thread"));
        background = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
        pthread_getname_np(pthread_self(), name, sizeof name);
    });
    t.join();
    EXPECT_EQ(background, 19);
    EXPECT_STREQ(name, "housekeeping th");
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))), before);
}

TEST(ThreadTest, WaitForHandlesMessagesSentFromTheThread)
{
    HWND w = AllocateHWnd([](TMessage &m) { m.Result = static_cast<LRESULT>(m.WParam + 1); });
    std::atomic<LRESULT> result{0};
    TFnThread thread([&](TFnThread &) { result = SendMessage(w, WM_USER + 7, 41, 0); });
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(result.load(), 42);
    DeallocateHWnd(w);
}

TEST(ThreadTest, DestructorWaitsTheSameWay)
{
    TLifetime other;
    std::atomic<bool> ran{false};
    {
        TFnThread thread([&](TFnThread &) { RunOnMainSync(other, [&] { ran = true; }); });
        thread.Start();
    }
    EXPECT_TRUE(ran.load());
}

struct TReceiver
{
    int Calls = 0;
    TLifetime Lifetime;
};

TEST(RunOnMainTest, RunsOnTheMainThreadWhileTheContextLives)
{
    auto receiver = std::make_unique<TReceiver>();
    TFnThread thread([&](TFnThread &) {
        RunOnMain(receiver->Lifetime, [&] {
            EXPECT_TRUE(IsMainThread());
            ++receiver->Calls;
        });
    });
    thread.Start();
    thread.WaitFor();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return receiver->Calls == 1; }));
}

TEST(RunOnMainTest, DroppedWhenTheContextIsGone)
{
    bool ran = false;
    auto receiver = std::make_unique<TReceiver>();
    RunOnMain(receiver->Lifetime, [&] { ran = true; });
    auto object = std::make_unique<QObject>();
    RunOnMain(object.get(), [&] { ran = true; });
    receiver.reset();
    object.reset();
    kyttest::Pump(20);
    EXPECT_FALSE(ran);
}

// A worker waiting for a call its context dropped goes on (it is told the call did not run).
TEST(RunOnMainTest, SyncCallReportsWhetherItRan)
{
    TReceiver receiver;
    std::atomic<int> results{-1};
    {
        TFnThread thread([&](TFnThread &) {
            const bool first = RunOnMainSync(receiver.Lifetime, [&] { ++receiver.Calls; });
            receiver.Lifetime.Close();
            const bool second = RunOnMainSync(receiver.Lifetime, [&] { ++receiver.Calls; });
            results = (first ? 1 : 0) + (second ? 2 : 0);
        });
        thread.Start();
    }
    EXPECT_EQ(results.load(), 1);
    EXPECT_EQ(receiver.Calls, 1);
}

// Owners of a worker that wait for it in their destructors, each way an owner can: the
// wait runs what the worker queued for the main thread (the worker may be waiting for it),
// and a call queued on the owner itself must never run there: the owner is half taken
// apart by then.
struct TProbe
{
    std::atomic<int> Ran{0};
    std::atomic<int> RanWhileDestroying{0};
    std::atomic<int> SyncRan{-1};
    std::atomic<bool> Queued{false};
    std::atomic<bool> Release{false};
};

enum class TOwnerKind {
    PlainWaitForInDestructor, // the destructor calls WaitFor()
    MemberThreadWaits,        // no wait in the body: the thread member's destructor waits
    QObjectContext,           // a QObject, its calls queued with RunOnMain(this, ...)
};

class TOwnerBase
{
public:
    virtual ~TOwnerBase() = default;
};

// Ends only once the main thread, waiting for the calling thread, has gone through what
// was queued before (so that a test does not pass because the thread ended first).
void WaitForTheMainThreadsWait()
{
    TLifetime barrier;
    EXPECT_TRUE(RunOnMainSync(barrier, [] {}));
}

// The worker's body: queues one call on the owner (or waits for one) while the owner lives,
// and ends only once the owner's destructor has begun.
std::function<void(TFnThread &)> ProbeBody(TProbe &aProbe, bool aSync, std::function<void()> aQueue,
                                          std::function<bool()> aQueueSync)
{
    return [&aProbe, aSync, aQueue, aQueueSync](TFnThread &) {
        if (aSync) {
            aProbe.Queued = true;
            while (!aProbe.Release)
                std::this_thread::yield();
            aProbe.SyncRan = aQueueSync() ? 1 : 0;
            return;
        }
        aQueue();
        aProbe.Queued = true;
        while (!aProbe.Release)
            std::this_thread::yield();
        WaitForTheMainThreadsWait();
    };
}

class TLifetimeOwner : public TOwnerBase
{
public:
    TLifetimeOwner(TProbe &aProbe, bool aSync, bool aWaitInBody) : FProbe(aProbe), FWaitInBody(aWaitInBody)
    {
        FWorker = std::make_unique<TFnThread>(
            FLifetime, ProbeBody(
                           aProbe, aSync, [this] { RunOnMain(FLifetime, [this] { Touch(); }); },
                           [this] { return RunOnMainSync(FLifetime, [this] { Touch(); }); }));
        FWorker->Start();
    }
    ~TLifetimeOwner() override
    {
        FDestroying = true;
        FProbe.Release = true;
        if (FWaitInBody)
            FWorker->WaitFor();
    }

private:
    void Touch()
    {
        ++FProbe.Ran;
        if (FDestroying)
            ++FProbe.RanWhileDestroying;
    }

    TProbe &FProbe;
    bool FWaitInBody;
    bool FDestroying = false;
    // Before the worker: still open while the worker's destructor waits.
    TLifetime FLifetime;
    std::unique_ptr<TFnThread> FWorker;
};

class TQObjectOwner : public QObject, public TOwnerBase
{
public:
    TQObjectOwner(TProbe &aProbe, bool aSync) : FProbe(aProbe)
    {
        FWorker = std::make_unique<TFnThread>(
            this, ProbeBody(
                      aProbe, aSync, [this] { RunOnMain(this, [this] { Touch(); }); },
                      [this] { return RunOnMainSync(BoundLifetime(this), [this] { Touch(); }); }));
        FWorker->Start();
    }
    ~TQObjectOwner() override
    {
        FDestroying = true;
        FProbe.Release = true;
    }

private:
    void Touch()
    {
        ++FProbe.Ran;
        if (FDestroying)
            ++FProbe.RanWhileDestroying;
    }

    TProbe &FProbe;
    bool FDestroying = false;
    std::unique_ptr<TFnThread> FWorker;
};

std::unique_ptr<TOwnerBase> MakeOwner(TOwnerKind aKind, TProbe &aProbe, bool aSync)
{
    switch (aKind) {
    case TOwnerKind::PlainWaitForInDestructor:
        return std::make_unique<TLifetimeOwner>(aProbe, aSync, true);
    case TOwnerKind::MemberThreadWaits:
        return std::make_unique<TLifetimeOwner>(aProbe, aSync, false);
    case TOwnerKind::QObjectContext:
        return std::make_unique<TQObjectOwner>(aProbe, aSync);
    }
    return nullptr;
}

// Waits without running the main thread's queue, so that what the worker queued is still
// waiting when the owner's destructor begins.
void WaitWithoutPumping(const std::atomic<bool> &aFlag)
{
    while (!aFlag)
        std::this_thread::yield();
}

class DestructorWaitTest : public ::testing::TestWithParam<TOwnerKind>
{
};

TEST_P(DestructorWaitTest, CallQueuedOnTheOwnerNeverRunsInsideItsDestructor)
{
    TProbe probe;
    auto owner = MakeOwner(GetParam(), probe, false);
    WaitWithoutPumping(probe.Queued);
    owner.reset();
    kyttest::Pump(20);
    EXPECT_EQ(probe.RanWhileDestroying.load(), 0);
    EXPECT_EQ(probe.Ran.load(), 0); // and later it finds the owner gone
}

// A worker that waits for the main thread while its owner is being destroyed is told the
// call did not run, and the destructor's wait ends.
TEST_P(DestructorWaitTest, SyncCallDuringTheOwnersDestructorIsRefused)
{
    TProbe probe;
    auto owner = MakeOwner(GetParam(), probe, true);
    WaitWithoutPumping(probe.Queued);
    owner.reset();
    EXPECT_EQ(probe.SyncRan.load(), 0);
    EXPECT_EQ(probe.Ran.load(), 0);
}

// The same owner, left alone: the call runs on the main thread as usual.
TEST_P(DestructorWaitTest, CallQueuedOnALivingOwnerRuns)
{
    TProbe probe;
    auto owner = MakeOwner(GetParam(), probe, false);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return probe.Ran.load() == 1; }));
    owner.reset();
    EXPECT_EQ(probe.RanWhileDestroying.load(), 0);
}

// The same owner made under the test main's set and ended under a set made inside it (the
// program's application object in a test): what it queued under the outer set is still its
// own and runs neither inside its destructor nor after it.
TEST_P(DestructorWaitTest, CallQueuedUnderTheOuterSetNeverRunsInsideADestructorUnderAnInnerSet)
{
    TProbe probe;
    auto owner = MakeOwner(GetParam(), probe, false);
    WaitWithoutPumping(probe.Queued);
    {
        TPlatformServices inner;
        owner.reset();
        EXPECT_TRUE(CheckSynchronize(0));
    }
    kyttest::Pump(20);
    EXPECT_EQ(probe.RanWhileDestroying.load(), 0);
    EXPECT_EQ(probe.Ran.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Owners, DestructorWaitTest,
                         ::testing::Values(TOwnerKind::PlainWaitForInDestructor, TOwnerKind::MemberThreadWaits,
                                           TOwnerKind::QObjectContext));

// While an owner's destructor waits for its worker, another thread queues a call on an
// object that has nothing to do with it: the wait leaves it to the event loop, in order
// after a call queued on the same object before.
TEST(RunOnMainTest, UnrelatedCallQueuedDuringADestructorWaitRunsAfterIt)
{
    struct TUnrelated
    {
        TLifetime Lifetime;
        std::vector<int> Order;
        std::atomic<bool> QueuedSecond{false};
    } unrelated;
    std::atomic<bool> destroying{false};
    std::atomic<int> ranInside{0};
    TProbe probe;
    auto note = [&](int aWhich) {
        if (destroying)
            ++ranInside;
        unrelated.Order.push_back(aWhich);
    };
    RunOnMain(unrelated.Lifetime, [&] { note(1); });
    std::thread other([&] {
        WaitWithoutPumping(probe.Release);
        RunOnMain(unrelated.Lifetime, [&] { note(2); });
        unrelated.QueuedSecond = true;
    });
    {
        TLifetime ownerLifetime;
        TFnThread worker(ownerLifetime, [&](TFnThread &) {
            probe.Queued = true;
            WaitWithoutPumping(unrelated.QueuedSecond); // ends only after the other call is queued
            WaitForTheMainThreadsWait();
        });
        worker.Start();
        WaitWithoutPumping(probe.Queued);
        destroying = true;
        probe.Release = true;
        worker.WaitFor();
        destroying = false;
    }
    other.join();
    EXPECT_TRUE(unrelated.Order.empty());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return unrelated.Order.size() == 2; }));
    EXPECT_EQ(ranInside.load(), 0);
    EXPECT_EQ(unrelated.Order, (std::vector<int>{1, 2}));
}

} // namespace

// Work sliced into turns leaves the loop's timers (and the input behind them) their turn
// between any two slices, which a chain of queued calls does not promise. Also: a turn
// queued twice runs once, and a cancelled one not at all.
TEST(LoopTurnTest, TimersRunBetweenAnyTwoTurnsAndAQueuedTurnRunsOnce)
{
    std::vector<char> order;
    int turns = 0;
    std::unique_ptr<TLoopTurn> turn;
    turn = std::make_unique<TLoopTurn>([&] {
        order.push_back('T');
        if (++turns < 6) {
            turn->Queue();
            turn->Queue();
        }
    });
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] { order.push_back('o'); });
    other.start(0);
    turn->Queue();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return turns == 6; }));
    other.stop();
    const std::string seen(order.begin(), order.end());
    EXPECT_EQ(seen.find("TT"), std::string::npos) << seen;

    TLoopTurn cancelled([&] { ++turns; });
    cancelled.Queue();
    EXPECT_TRUE(cancelled.Queued());
    cancelled.Cancel();
    kyttest::Pump(20);
    EXPECT_FALSE(cancelled.Queued());
    EXPECT_EQ(turns, 6);
}
