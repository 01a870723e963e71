#include "platform/MainThread.h"
#include "platform/Messages.h"
#include "platform/Thread.h"
#include "tests/support/TestUtil.h"

#include <QObject>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

class TFnThread : public TThread
{
public:
    explicit TFnThread(std::function<void(TFnThread &)> aBody) : TThread(true), FBody(std::move(aBody)) {}
    ~TFnThread() override { WaitFor(); }

protected:
    void Execute() override { FBody(*this); }

private:
    std::function<void(TFnThread &)> FBody;
};

// A thread that hands work to the main thread while the main thread waits for it: the
// wait must run that work, or both wait for each other for ever.
TEST(ThreadTest, WaitForRunsWhatTheThreadHandsToTheMainThread)
{
    std::atomic<int> ran{0};
    TFnThread thread([&](TFnThread &) {
        TThread::Synchronize([&] {
            EXPECT_TRUE(IsMainThread());
            ++ran;
        });
        TThread::Synchronize([&] { ++ran; });
    });
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(ran.load(), 2);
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
    std::atomic<bool> ran{false};
    {
        TFnThread thread([&](TFnThread &) { TThread::Synchronize([&] { ran = true; }); });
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

// An object that owns a worker and waits for it in its destructor. The wait runs what the
// worker queued for the main thread (the worker may be waiting for it), and a call queued
// on the object itself must not run there: the object is half taken apart by then.
class TWaitingOwner
{
public:
    struct TProbe
    {
        std::atomic<int> Ran{0};
        std::atomic<int> RanWhileDestroying{0};
        std::atomic<int> SyncRan{-1};
        std::atomic<bool> Queued{false};
        std::atomic<bool> Release{false};
    };

    TWaitingOwner(TProbe &aProbe, bool aSync) : FProbe(aProbe)
    {
        FWorker = std::make_unique<TFnThread>([this, aSync](TFnThread &) {
            if (aSync) {
                FProbe.Queued = true;
                while (!FProbe.Release)
                    std::this_thread::yield();
                FProbe.SyncRan = RunOnMainSync(FLifetime, [this] { Touch(); }) ? 1 : 0;
                return;
            }
            RunOnMain(FLifetime, [this] { Touch(); });
            FProbe.Queued = true;
            while (!FProbe.Release)
                std::this_thread::yield();
        });
        FWorker->Start();
    }
    ~TWaitingOwner()
    {
        FDestroying = true;
        FProbe.Release = true;
        FWorker->WaitFor(FLifetime);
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
    TLifetime FLifetime;
    std::unique_ptr<TFnThread> FWorker;
};

// Waits without running the main thread's queue, so that what the worker queued is still
// waiting when the owner's destructor begins.
void WaitWithoutPumping(const std::atomic<bool> &aFlag)
{
    while (!aFlag)
        std::this_thread::yield();
}

TEST(RunOnMainTest, CallQueuedOnAnOwnerNeverRunsInsideItsDestructorWait)
{
    TWaitingOwner::TProbe probe;
    auto owner = std::make_unique<TWaitingOwner>(probe, false);
    WaitWithoutPumping(probe.Queued);
    owner.reset();
    kyttest::Pump(20);
    EXPECT_EQ(probe.Ran.load(), 0);
    EXPECT_EQ(probe.RanWhileDestroying.load(), 0);
}

// A worker that waits for the main thread while its owner is being destroyed is told the
// call did not run, and the destructor's wait ends.
TEST(RunOnMainTest, SyncCallDuringTheOwnersDestructorWaitDoesNotRun)
{
    TWaitingOwner::TProbe probe;
    auto owner = std::make_unique<TWaitingOwner>(probe, true);
    WaitWithoutPumping(probe.Queued);
    owner.reset();
    EXPECT_EQ(probe.SyncRan.load(), 0);
    EXPECT_EQ(probe.Ran.load(), 0);
}

// The same owner, left alone: the call runs on the main thread as usual.
TEST(RunOnMainTest, CallQueuedOnALivingOwnerRuns)
{
    TWaitingOwner::TProbe probe;
    auto owner = std::make_unique<TWaitingOwner>(probe, false);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return probe.Ran.load() == 1; }));
    owner.reset();
    EXPECT_EQ(probe.RanWhileDestroying.load(), 0);
}

} // namespace
