/*
 * Exercises a task queue with one worker: merging of equal tasks, delays, order, removal, failing
 * tasks and shutdown. Small helper objects hand out runnables through their own task guard, so the
 * tests can also destroy an object while its task waits or runs. A blocker holds the worker inside
 * a task while entries are arranged, and a hand-moved tick clock decides what is due. Moving that
 * clock signals nobody, so a test then queues a probe and waits for it before checking counts.
 * Results cross threads through atomics or a locked log.
 */
#include "SDK/OneQueue.h"

#include "SDK/Log.h"
#include "SDK/SDKServices.h"
#include "platform/DateTime.h"
#include "platform/Messages.h"
#include "tests/support/TestUtil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A tick clock the test moves by hand.
class FakeTicks
{
public:
    // The installed lambda keeps a pointer to this object, so the clock must outlive whatever
    // reads ticks. The tests declare it before the queue, which is therefore destroyed first.
    FakeTicks()
    {
        SetTickCountOverride([this] { return FNow.load(); });
    }
    // Takes the lambda out again; left installed, it would read a destroyed counter in the next
    // test.
    ~FakeTicks() { SetTickCountOverride(nullptr); }
    // Only changes the number. A delayed entry that has become due is picked up when the worker
    // next looks at its list, which Sweep brings about.
    void Advance(UInt64 aMs) { FNow += aMs; }

private:
    std::atomic<UInt64> FNow{1000000};
};

// Records the order in which tasks of several objects run.
struct RunLog
{
    std::mutex FLock;
    std::vector<int> FOrder;
    void Add(int aId)
    {
        std::lock_guard<std::mutex> g(FLock);
        FOrder.push_back(aId);
    }
    // The copy is made while the lock is held, so the caller can compare it while workers go on
    // adding.
    std::vector<int> Order()
    {
        std::lock_guard<std::mutex> g(FLock);
        return FOrder;
    }
};

class Worker
{
public:
    Worker(int aId, RunLog *aLog = nullptr) : FId(aId), FLog(aLog) {}

    void Run()
    {
        // The count rises before the id is logged, so seeing the new count does not prove that the
        // log entry is there. Tests that read the log wait for a later probe instead.
        ++FRuns;
        if (FLog)
            FLog->Add(FId);
    }
    void Other()
    {
        ++FOtherRuns;
        // The offset keeps the two methods apart in one log: worker 1 logs 1 from Run and 101 from
        // here.
        if (FLog)
            FLog->Add(FId + 100);
    }
    void Raise() { throw std::runtime_error("task failed on purpose"); }

    // Builds a new runnable on every call. The queue is still expected to treat two of them as one
    // task, since object and method are the same.
    TRunnable RunTask() { return FTaskGuard.Task(this, &Worker::Run); }

    int FId;
    RunLog *FLog;
    std::atomic<int> FRuns{0};
    std::atomic<int> FOtherRuns{0};
    // Declared last and so destroyed first: its destructor deals with a running task while the
    // counters that task writes still exist.
    TQueueTaskGuard FTaskGuard;
};

// Keeps a queue's worker busy until released.
class Blocker
{
public:
    // FStarted is set before the wait, so it means that the worker is inside the task. A release
    // that comes earlier is not lost, because the predicate is tested before sleeping.
    void Block()
    {
        FStarted = true;
        std::unique_lock<std::mutex> l(FLock);
        FCond.wait(l, [this] { return FReleased; });
    }
    // Setting the flag under the lock keeps the worker from missing it between testing the
    // predicate and going to sleep. The flag is not reset, so a second call is harmless and a
    // later Block returns at once.
    void Release()
    {
        {
            std::lock_guard<std::mutex> g(FLock);
            FReleased = true;
        }
        FCond.notify_all();
    }
    // Occupies the queue's worker; returns once it is inside the blocking task.
    void Occupy(TOneQueue &aQueue)
    {
        aQueue.AddTask(FTaskGuard.Task(this, &Blocker::Block));
        // A failed ASSERT leaves only this helper, not the calling test. FStarted stays true after
        // the first use, so one blocker can hold a worker only once.
        ASSERT_TRUE(kyttest::WaitUntil([this] { return FStarted.load(); }));
    }
    // Runs before the members are destroyed, so the guard finds a task that can end. Without it, a
    // test that leaves early would wait for a blocked task.
    ~Blocker() { Release(); }

    std::atomic<bool> FStarted{false};
    std::mutex FLock;
    std::condition_variable FCond;
    // A plain bool is enough because it is read and written only under FLock.
    bool FReleased = false;
    TQueueTaskGuard FTaskGuard;
};

// Makes the worker walk its list once more and waits until it has: the probe is queued
// last, so every entry before it that was due has run by then.
void Sweep(TOneQueue &aQueue, Worker &aProbe)
{
    // Taken before the probe is queued: read afterwards, it could already include the new run and
    // the wait would not end. Comparing with the old count lets one probe serve several sweeps.
    const int before = aProbe.FRuns.load();
    aQueue.AddTask(aProbe.RunTask());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return aProbe.FRuns.load() > before; }));
}

// Opens the main log in a temporary folder for the length of a test.
class MainLogFile
{
public:
    MainLogFile()
    {
        FPath = FDir.path() + QStringLiteral("/KYT-Center.log");
        QString error;
        // EXPECT is used because ASSERT returns from the function, which a constructor does not
        // allow.
        EXPECT_TRUE(AcquireMainLog()->Open(FPath, error, 3072)) << error.toStdString();
    }
    // The log is given back before FDir, a member, is destroyed and deletes the folder with the
    // log file in it.
    ~MainLogFile() { ReleaseMainLog(); }
    QString Text() const
    {
        // Without the flush, lines still held in memory would be absent from the file.
        FlushLogs();
        QFile f(FPath);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray b = f.readAll();
        // The bytes are taken as UTF-16 units, two bytes each: 10 bytes give 5 units, and an odd
        // last byte is left out.
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(b.constData()), b.size() / 2);
    }

private:
    QTemporaryDir FDir;
    QString FPath;
};

} // namespace

TEST(OneQueue, SameTaskQueuedTwiceRunsOnce)
{
    TOneQueue queue(QStringLiteral("TestQueue"));
    Blocker blocker;
    Worker w(1), probe(2);
    // With the worker held, both requests are pending together. Otherwise the first could run
    // before the second is queued, and two runs would be correct.
    blocker.Occupy(queue);
    queue.AddTask(w.RunTask());
    queue.AddTask(w.RunTask());
    // Another method of the same object is another task.
    queue.AddTask(w.FTaskGuard.Task(&w, &Worker::Other));
    blocker.Release();
    Sweep(queue, probe);
    EXPECT_EQ(w.FRuns.load(), 1);
    EXPECT_EQ(w.FOtherRuns.load(), 1);
}

TEST(OneQueue, DelayedTaskRunsWhenDueAndReaddingMovesItsStart)
{
    FakeTicks ticks;
    TOneQueue queue(QStringLiteral("TestQueue"));
    Worker w(1), probe(2);

    queue.AddTaskPostpone(w.RunTask(), 3000);
    ticks.Advance(2000);
    // Queued again: the start moves to 3000 ms from now (debounced), not earlier.
    queue.AddTaskPostpone(w.RunTask(), 3000);
    ticks.Advance(1500); // 3500 after the first request
    Sweep(queue, probe);
    EXPECT_EQ(w.FRuns.load(), 0);
    // The second request came at 2000, so the task is due at 5000. This step reaches 3500 + 1499 =
    // 4999, one short; the next tick reaches 5000, and the task must run at exactly that point.
    ticks.Advance(1499);
    Sweep(queue, probe);
    EXPECT_EQ(w.FRuns.load(), 0);
    ticks.Advance(1);
    Sweep(queue, probe);
    EXPECT_EQ(w.FRuns.load(), 1);
}

TEST(OneQueue, ReaddingAtOnceOrLaterReplacesTheStartTime)
{
    FakeTicks ticks;
    TOneQueue queue(QStringLiteral("TestQueue"));
    Worker early(1), late(2), probe(3);
    Blocker blocker;
    blocker.Occupy(queue);
    // Postponed, then at once: runs at once.
    queue.AddTaskPostpone(early.RunTask(), 3000);
    queue.AddTask(early.RunTask());
    // At once, then postponed: waits 3000 ms.
    queue.AddTask(late.RunTask());
    queue.AddTaskPostpone(late.RunTask(), 3000);
    blocker.Release();
    Sweep(queue, probe);
    // The last request wins in both directions, so neither the earlier nor the later start is
    // simply kept.
    EXPECT_EQ(early.FRuns.load(), 1);
    EXPECT_EQ(late.FRuns.load(), 0);
    ticks.Advance(3000);
    Sweep(queue, probe);
    EXPECT_EQ(late.FRuns.load(), 1);
}

TEST(OneQueue, LongDelayOutlastsTheIdleWakeUps)
{
    FakeTicks ticks;
    TOneQueue queue(QStringLiteral("TestQueue"));
    Worker w(1), probe(2);
    // Due at 25000. The sweeps at 10000, 20000 and 24999 make the worker pass over the entry,
    // which must neither run early nor get lost; the last tick makes it due.
    queue.AddTaskPostpone(w.RunTask(), 25000);
    for (int step = 0; step < 2; ++step) {
        ticks.Advance(10000);
        Sweep(queue, probe);
        EXPECT_EQ(w.FRuns.load(), 0);
    }
    ticks.Advance(4999);
    Sweep(queue, probe);
    EXPECT_EQ(w.FRuns.load(), 0);
    ticks.Advance(1);
    Sweep(queue, probe);
    EXPECT_EQ(w.FRuns.load(), 1);
}

TEST(OneQueue, TasksRunInTheOrderTheyBecameDueThenFirstQueued)
{
    FakeTicks ticks;
    RunLog log;
    TOneQueue queue(QStringLiteral("TestQueue"));
    Worker a(1, &log), b(2, &log), c(3, &log), d(4, &log), probe(9);
    Blocker blocker;
    blocker.Occupy(queue);
    queue.AddTaskPostpone(a.RunTask(), 100);
    queue.AddTaskPostpone(b.RunTask(), 100);
    queue.AddTask(c.RunTask());
    queue.AddTaskPostpone(d.RunTask(), 50);
    // Moving a's start keeps its place in the queue.
    queue.AddTaskPostpone(a.RunTask(), 100);
    blocker.Release();
    Sweep(queue, probe);
    // At 60 only d, due at 50, joins c, which ran at once. The log now holds 3, 4.
    ticks.Advance(60);
    Sweep(queue, probe);
    // 60 + 40 = 100, where a and b fall due on the same tick, so their place in the queue decides:
    // 1, then 2.
    ticks.Advance(40);
    Sweep(queue, probe);
    EXPECT_EQ(log.Order(), (std::vector<int>{3, 4, 1, 2}));
}

TEST(OneQueue, DestroyedObjectIsNeverCalled)
{
    FakeTicks ticks;
    RunLog log;
    TOneQueue queue(QStringLiteral("TestQueue"));
    Worker probe(9);
    Blocker blocker;
    blocker.Occupy(queue);
    auto doomed = std::make_unique<Worker>(1, &log);
    // This copy of the runnable outlives its object, so it can be queued again after the object is
    // gone.
    const TRunnable task = doomed->RunTask();
    queue.AddTask(task);
    queue.AddTaskPostpone(doomed->FTaskGuard.Task(doomed.get(), &Worker::Other), 500);
    // The worker is busy with the blocker's task, so no task of this object is running and there
    // is nothing to wait for.
    doomed.reset();
    // Queuing a task of a gone object does nothing either.
    queue.AddTask(task);
    blocker.Release();
    // Passes the 500 ms delay, so the postponed entry would run now, and log 101, if it were still
    // queued.
    ticks.Advance(1000);
    Sweep(queue, probe);
    // A fresh object may take the freed address: its task is its own and runs.
    Worker fresh(2, &log);
    queue.AddTask(fresh.RunTask());
    Sweep(queue, probe);
    EXPECT_EQ(log.Order(), std::vector<int>{2});
}

namespace {

// Polls the queue's stop flag in its task; at the end it checks that its members still
// live and reports to a flag outside the object.
class Poller
{
public:
    // Both pointers are borrowed. The flag must outlive the task, which writes it at its very end.
    Poller(TOneQueue *aQueue, std::atomic<bool> *aSawStop)
        : FQueue(aQueue), FSawStop(aSawStop), FPayload(std::make_unique<int>(7))
    {
    }
    // Ends only when the queue asks for a stop, so a test that gets past the wait for this task
    // has seen the request arrive.
    void Poll()
    {
        FStarted = true;
        while (!FQueue->getIsTerminated())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        *FSawStop = *FPayload == 7;
    }
    TRunnable PollTask() { return FTaskGuard.Task(this, &Poller::Poll); }

    TOneQueue *FQueue;
    std::atomic<bool> *FSawStop;
    std::unique_ptr<int> FPayload;
    std::atomic<bool> FStarted{false};
    TQueueTaskGuard FTaskGuard; // last member: freed first, while the payload still lives
};

} // namespace

TEST(OneQueue, DestroyingAnObjectStopsAndAwaitsItsRunningTask)
{
    TOneQueue queue(QStringLiteral("TestQueue"));
    std::atomic<bool> sawStop{false};
    auto poller = std::make_unique<Poller>(&queue, &sawStop);
    queue.AddTask(poller->PollTask());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return poller->FStarted.load(); }));
    EXPECT_FALSE(queue.getIsTerminated());
    // Must not return before Poll has ended, which is why the flag can be checked right after it
    // without waiting.
    poller.reset();
    EXPECT_TRUE(sawStop.load());
}

TEST(OneQueue, ClosingOnTheMainThreadLetsATaskCallIntoIt)
{
    TOneQueue queue(QStringLiteral("TestQueue"));
    struct Caller
    {
        explicit Caller(TOneQueue *aQueue) : FQueue(aQueue) {}
        void Run()
        {
            FStarted = true;
            while (!FQueue->getIsTerminated())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Needs the main thread, which is waiting for this very task.
            RunOnMainThreadSync([this] { FCalledOnMain = IsMainThread(); });
        }
        TOneQueue *FQueue;
        std::atomic<bool> FStarted{false};
        // Not atomic: the lambda sets it on the main thread, and the test reads it there after
        // Close has returned.
        bool FCalledOnMain = false;
        TQueueTaskGuard FTaskGuard;
    };
    auto caller = std::make_unique<Caller>(&queue);
    queue.AddTask(caller->FTaskGuard.Task(caller.get(), &Caller::Run));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return caller->FStarted.load(); }));
    // Close has to serve calls to the main thread while it waits, or both threads would wait for
    // each other. Closing the guard instead of destroying the object keeps FCalledOnMain readable.
    caller->FTaskGuard.Close();
    EXPECT_TRUE(caller->FCalledOnMain);
}

TEST(OneQueue, TaskFreeingItsOwnObjectDoesNotWaitForItself)
{
    TOneQueue queue(QStringLiteral("TestQueue"));
    std::atomic<bool> freed{false};
    struct SelfFreeing
    {
        explicit SelfFreeing(std::atomic<bool> *aFreed) : FFreed(aFreed) {}
        // Runs before the guard member is destroyed, so a true flag does not yet mean that the
        // whole object is gone.
        ~SelfFreeing() { *FFreed = true; }
        // Destroys the object, guard included, from inside its own task on the queue's worker. A
        // guard that waited here for the task to end would wait forever.
        void Run() { FSelf.reset(); }
        std::atomic<bool> *FFreed;
        // The object owns itself through this pointer. reset() clears the pointer before deleting,
        // so the nested destructor finds null and does not delete twice.
        std::unique_ptr<SelfFreeing> FSelf;
        TQueueTaskGuard FTaskGuard;
    };
    auto *obj = new SelfFreeing(&freed);
    obj->FSelf.reset(obj);
    queue.AddTask(obj->FTaskGuard.Task(obj, &SelfFreeing::Run));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return freed.load(); }));
}

TEST(OneQueue, RemoveQueuedTaskReturnsItsCountAndItNeverRuns)
{
    FakeTicks ticks;
    TOneQueue queue(QStringLiteral("TestQueue"));
    Worker w(1), probe(2);
    queue.AddTaskPostpone(w.RunTask(), 1000);
    // The result counts the waiting entries taken out: one now, none the second time.
    EXPECT_EQ(queue.RemoveTask(w.RunTask()), 1);
    EXPECT_EQ(queue.RemoveTask(w.RunTask()), 0);
    ticks.Advance(2000);
    Sweep(queue, probe);
    EXPECT_EQ(w.FRuns.load(), 0);
}

TEST(OneQueue, RemoveRunningTaskAsksItToStopAndWaits)
{
    TOneQueue queue(QStringLiteral("TestQueue"));
    std::atomic<bool> sawStop{false};
    Poller poller(&queue, &sawStop);
    queue.AddTask(poller.PollTask());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return poller.FStarted.load(); }));
    // A running task is not a waiting entry, so the count is 0, but the call still returns only
    // after Poll has ended.
    EXPECT_EQ(queue.RemoveTask(poller.PollTask()), 0);
    EXPECT_TRUE(sawStop.load());
    // The stop request ends with that task: the next one runs normally.
    Worker w(1);
    queue.AddTask(w.RunTask());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return w.FRuns.load() == 1; }));
    EXPECT_FALSE(queue.getIsTerminated());
}

TEST(OneQueue, RemoveGivesUpOnATaskThatDoesNotStop)
{
    MainLogFile logFile;
    FakeTicks ticks;
    TOneQueue queue(QStringLiteral("TestQueue"));
    Blocker stubborn;
    stubborn.Occupy(queue);
    std::atomic<bool> removed{false};
    // Starts at -1 so that the expected 0 can only come from the call.
    std::atomic<Integer> result{-1};
    // RemoveTask blocks while the task runs, so it gets a thread of its own and this one stays
    // free to move the clock.
    std::thread remover([&] {
        result = queue.RemoveTask(stubborn.FTaskGuard.Task(&stubborn, &Blocker::Block));
        // Set after the result, so whoever sees it true also sees the result.
        removed = true;
    });
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        // Each poll adds 1000 ms, so a limit of 5000 ms on this clock is passed after a few polls,
        // without real waiting.
        ticks.Advance(1000);
        return removed.load();
    }));
    remover.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_TRUE(queue.getIsTerminated()); // the stop request stands while it runs
    stubborn.Release();
    EXPECT_TRUE(logFile.Text().contains(QStringLiteral("I/TestQueue: ERROR!!!OneThreadRemoveJob() WAIT TIMEOUT 5000")));
}

TEST(OneQueue, FailingTaskIsLoggedAndTheNextOneRuns)
{
    MainLogFile logFile;
    TOneQueue queue(QStringLiteral("TestQueue"));
    Worker failing(1), next(2);
    Blocker blocker;
    // Holding the worker puts both entries in the list, the failing one first. Once the second has
    // run, the first has already failed and its log line can be looked for.
    blocker.Occupy(queue);
    queue.AddTask(failing.FTaskGuard.Task(&failing, &Worker::Raise));
    queue.AddTask(next.RunTask());
    blocker.Release();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return next.FRuns.load() == 1; }));
    EXPECT_TRUE(logFile.Text().contains(QStringLiteral("I/TestQueue: FActiveRunObj.FRunnable()=>task failed on purpose")));
}

TEST(OneQueue, ShutDownDropsPendingTasksAndStopsTheRunningOne)
{
    FakeTicks ticks;
    Worker pending(1), later(2);
    // Held by pointer so that the test chooses the moment the queue ends. The workers and the
    // poller outlive it, so their guards are destroyed after the queue.
    auto queue = std::make_unique<TOneQueue>(QStringLiteral("TestQueue"));
    EXPECT_TRUE(queue->getIsTerminated()); // no worker yet
    std::atomic<bool> sawStop{false};
    Poller poller(queue.get(), &sawStop);
    queue->AddTask(poller.PollTask());
    // Two kinds of waiting entry: this one is due but stuck behind the poller, the next is not due
    // yet. Neither may run once the poller stops.
    queue->AddTask(pending.RunTask());
    queue->AddTaskPostpone(later.RunTask(), 100);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return poller.FStarted.load(); }));
    queue.reset();
    EXPECT_TRUE(sawStop.load());
    EXPECT_EQ(pending.FRuns.load(), 0);
    EXPECT_EQ(later.FRuns.load(), 0);
}

TEST(OneQueue, NamedQueuesByExactKey)
{
    TSDKServices services;
    // ensureQueueBy creates a queue on first use and then returns the same one; getQueueBy only
    // looks it up and gives null for an unknown key. The pointers are borrowed, and the keys are
    // case-sensitive.
    TOneQueue *a = TOneQueue::ensureQueueBy(QStringLiteral("DVWEBAPIThQueue"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(TOneQueue::ensureQueueBy(QStringLiteral("DVWEBAPIThQueue")), a);
    EXPECT_EQ(TOneQueue::getQueueBy(QStringLiteral("DVWEBAPIThQueue")), a);
    EXPECT_EQ(a->TAGLog(), QStringLiteral("DVWEBAPIThQueue"));
    TOneQueue *b = TOneQueue::ensureQueueBy(QStringLiteral("dvwebapithqueue"));
    EXPECT_NE(b, a);
    EXPECT_EQ(TOneQueue::getQueueBy(QStringLiteral("NoSuchQueue")), nullptr);
    Worker w(1);
    a->AddTask(w.RunTask());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return w.FRuns.load() == 1; }));
}

TEST(OneQueue, ApplicationWideQueue)
{
    TSDKServices services;
    Worker w(1);
    struct Checker
    {
        void Run()
        {
            FStarted = true;
            while (!GetOneQueueIsTerminated())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::atomic<bool> FStarted{false};
        TQueueTaskGuard FTaskGuard;
    } checker;
    // The delay comes first here, unlike in the queue's own AddTaskPostpone. A delay of 0 means at
    // once.
    AddOneQueueTaskPostpone(0, w.RunTask());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return w.FRuns.load() == 1; }));
    const TRunnable task = checker.FTaskGuard.Task(&checker, &Checker::Run);
    AddOneQueueTask(task);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return checker.FStarted.load(); }));
    EXPECT_EQ(RemoveOneQueueTask(task), 0);

    // At program end pending work is dropped; a later use starts a fresh queue.
    AddOneQueueTaskPostpone(60000, w.RunTask());
    DoneOneQueue();
    EXPECT_TRUE(GetOneQueueIsTerminated());
    // The count of 0 shows that the entry postponed by 60000 ms went with the old queue.
    EXPECT_EQ(RemoveOneQueueTask(w.RunTask()), 0);
    AddOneQueueTask(w.FTaskGuard.Task(&w, &Worker::Other));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return w.FOtherRuns.load() == 1; }));
    EXPECT_EQ(w.FRuns.load(), 1);
}

// The queues belong to the services: their end drops what is pending and stops what runs,
// and without services nothing can be queued.
TEST(OneQueue, QueuesEndWithTheirServices)
{
    Worker w(1);
    Worker named(1);
    std::atomic<bool> sawStop{false};
    std::unique_ptr<Poller> poller; // outlives the queue it polls
    {
        TSDKServices services;
        AddOneQueueTaskPostpone(60000, w.RunTask());
        TOneQueue *queue = TOneQueue::ensureQueueBy(QStringLiteral("Named"));
        poller = std::make_unique<Poller>(queue, &sawStop);
        queue->AddTask(poller->PollTask());
        ASSERT_TRUE(kyttest::WaitUntil([&] { return poller->FStarted.load(); }));
        queue->AddTaskPostpone(named.RunTask(), 60000);
    }
    // The end of the scope has waited for the poller, so the flag is final here.
    EXPECT_TRUE(sawStop.load());
    EXPECT_EQ(w.FRuns.load(), 0);
    EXPECT_EQ(named.FRuns.load(), 0);
    // Calls that need a queue to exist throw, while the queries and the removal below answer as
    // for an empty one: null, 0 and terminated.
    EXPECT_THROW(AddOneQueueTask(w.RunTask()), EServicesMissing);
    EXPECT_THROW(TOneQueue::ensureQueueBy(QStringLiteral("Named")), EServicesMissing);
    EXPECT_EQ(TOneQueue::getQueueBy(QStringLiteral("Named")), nullptr);
    EXPECT_EQ(RemoveOneQueueTask(w.RunTask()), 0);
    EXPECT_TRUE(GetOneQueueIsTerminated());
}

TEST(OtherNonStopThread, RunsTheProcedureOnceOnAThreadOfItsOwn)
{
    std::atomic<int> runs{0};
    std::atomic<bool> otherThread{false};
    const auto caller = std::this_thread::get_id();
    TOtherNonStopThread::Create([&] {
        // Written before runs is raised, so it is settled once the wait sees 1. The wait also
        // keeps the captured locals alive until the thread has used them.
        otherThread = std::this_thread::get_id() != caller;
        ++runs;
    });
    ASSERT_TRUE(kyttest::WaitUntil([&] { return runs.load() == 1; }));
    EXPECT_TRUE(otherThread.load());
}
