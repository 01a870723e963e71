#pragma once
// Background task queues. A task is a parameterless method of an object; a queue runs its
// tasks one at a time on one worker thread, each at once or after a delay, in the order
// they became due. A queue keeps at most one entry per method and object: queuing the same
// method again only moves its start time, so a burst of requests collapses into one run.
//
// An object whose methods are queued owns a TQueueTaskGuard and makes its tasks with it:
//
//     class TFoo {
//         void Reload();
//         ...
//         TQueueTaskGuard FTaskGuard; // last member: freed first, while the rest still lives
//     };
//     AddOneQueueTask(FTaskGuard.Task(this, &TFoo::Reload));
//
// When the guard goes, the object's queued entries never run and a running one is asked
// to stop and awaited, so no queue ever calls into a freed object. A destructor whose own
// body frees what the tasks use calls FTaskGuard.Close() first.
#include "platform/Events.h"
#include "platform/Thread.h"
#include "platform/WinTypes.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

class TTaskOwnerState;
class TOneQueue;
class TOneThread;

// A task: one method of one object, with the guard of that object. Two tasks are the same
// task when they call the same method of the same (living) object.
class TRunnable
{
public:
    TRunnable() = default;
    explicit operator bool() const { return static_cast<bool>(FMethod); }
    bool operator==(const TRunnable &aOther) const { return FOwner == aOther.FOwner && FMethod == aOther.FMethod; }

private:
    friend class TQueueTaskGuard;
    friend class TOneQueue;
    friend class TOneThread;
    TRunnable(std::shared_ptr<TTaskOwnerState> aOwner, TEvent<> aMethod)
        : FOwner(std::move(aOwner)), FMethod(std::move(aMethod))
    {
    }

    std::shared_ptr<TTaskOwnerState> FOwner;
    TEvent<> FMethod;
};

// The life of an object as the queues see it. See the top of this file.
class TQueueTaskGuard
{
public:
    TQueueTaskGuard();
    ~TQueueTaskGuard();
    TQueueTaskGuard(const TQueueTaskGuard &) = delete;
    TQueueTaskGuard &operator=(const TQueueTaskGuard &) = delete;

    // A task calling aMethod of aObject, the object that owns this guard.
    template <class TObj, class TClass>
        requires std::derived_from<TObj, TClass>
    TRunnable Task(TObj *aObject, void (TClass::*aMethod)()) const
    {
        return TRunnable(FState, TEvent<>(aObject, aMethod));
    }

    // From now on the object's tasks are not queued and queued ones never run; a task of
    // it that is running is asked to stop (the queue reports itself terminated to it) and
    // awaited, however long that takes, unless the caller is that very task. On the main
    // thread, window messages keep flowing during the wait. Safe to call more than once.
    void Close() noexcept;

private:
    std::shared_ptr<TTaskOwnerState> FState;
};

// One queued or running task.
class TRunnableObj
{
public:
    TRunnableObj(UInt64 aStartAtTickCount, TRunnable aRunnable)
        : FStartAtTickCount(aStartAtTickCount), FRunnable(std::move(aRunnable))
    {
    }
    // Milliseconds of the monotonic tick clock at which the task is due; 0 for at once.
    UInt64 FStartAtTickCount;
    TRunnable FRunnable;
};

class TOneQueue
{
public:
    // An empty queue; its worker starts with the first task.
    explicit TOneQueue(const QString &aTAGLog);
    // Stops the worker (a running task is asked to stop and awaited); queued tasks are
    // dropped without running.
    ~TOneQueue();
    TOneQueue(const TOneQueue &) = delete;
    TOneQueue &operator=(const TOneQueue &) = delete;

    void AddTask(const TRunnable &aRunnable);
    // Queues the task to run aPostponeMs from now (0: at once). When the task is queued
    // already, only its start time changes, to the new one, earlier or later alike; it
    // keeps its place in the queue. Raises when the worker thread cannot be started.
    void AddTaskPostpone(const TRunnable &aRunnable, Cardinal aPostponeMs);
    // Drops the queued entries of the task and returns how many there were. When the task
    // is running, asks it to stop and waits for it up to about 5 s. Never raises.
    Integer RemoveTask(const TRunnable &aRunnable);
    // What a running task polls to learn that it should stop: true when the queue has no
    // worker, the worker is stopping, or the running task was asked to stop.
    bool getIsTerminated() const;

    const QString &TAGLog() const { return FTAGLog; }

    // The named queue whose tag is exactly the key (case-sensitive); nullptr when none.
    static TOneQueue *getQueueBy(const QString &aKeyEqLogTagName);
    // The named queue of the key, created with the key as its tag on first use. Named
    // queues live until the foundation services end (SDK/SDKServices.h).
    static TOneQueue *ensureQueueBy(const QString &aKeyEqLogTagName);

private:
    friend class TOneThread;
    // Takes the first due entry out of the list; otherwise tells how long to wait.
    std::unique_ptr<TRunnableObj> TakeNextTask(UInt64 &aWaitMs);
    TOneThread *EnsureWorker();
    TOneThread *Worker() const;

    const QString FTAGLog;
    std::mutex FJobListLock;
    std::vector<std::unique_ptr<TRunnableObj>> FJobList; // in insertion order
    mutable std::mutex FWorkerLock;                      // guards FOneThread and FClosing
    std::unique_ptr<TOneThread> FOneThread;
    bool FClosing = false;
};

// The worker of one queue.
class TOneThread : public TThread
{
public:
    TOneThread(TOneQueue *aOwner, const QString &aTAGLog);
    ~TOneThread() override;

    // Stopping, or the running task was asked to stop (also when its object is going).
    bool getIsTerminate() const;
    // Wakes the worker to look for due tasks.
    void Signal();

protected:
    void Execute() override;
    void TerminatedSet() override { Signal(); }

private:
    friend class TOneQueue;
    // Installs the running entry (or none), freeing the previous one.
    void setActiveRunObj(std::unique_ptr<TRunnableObj> aObj);
    // Asks the task to stop when it is the running one and waits until it has ended.
    void WaitWhileRunning(const TRunnable &aRunnable);

    const QString FTAGLog;
    TOneQueue *const FOwner;
    std::atomic<bool> FTerminateActiveRunObj{false};
    std::unique_ptr<TRunnableObj> FActiveRunObj;
    mutable std::mutex FActiveRunObjLock;
    std::condition_variable FActiveRunObjChanged;
    // The wake-up event: auto-reset, not signalled at first.
    std::mutex FWorkEventLock;
    std::condition_variable FWorkEvent;
    bool FWorkEventSet = false;
};

// The application-wide queue and the named queues of the installed foundation services
// (SDK/SDKServices.h). When the services end, named queues are stopped first (their tasks
// may still use the application-wide one).
class TOneQueueRegistry
{
public:
    TOneQueueRegistry() = default;
    ~TOneQueueRegistry();
    TOneQueueRegistry(const TOneQueueRegistry &) = delete;
    TOneQueueRegistry &operator=(const TOneQueueRegistry &) = delete;

    // Frees the application-wide queue; nothing new is queued meanwhile.
    void DoneOne();

    std::shared_mutex FOneLock;
    std::unique_ptr<TOneQueue> FOne;
    bool FOneClosing = false;

    std::mutex FNamedLock;
    std::vector<std::unique_ptr<TOneQueue>> FNamed;
};

// The application-wide queue "ONEThread:" of the installed services; queuing raises when
// none are installed.
void AddOneQueueTask(const TRunnable &aRunnable);
void AddOneQueueTaskPostpone(Cardinal aPostponeMs, const TRunnable &aRunnable);
Integer RemoveOneQueueTask(const TRunnable &aRunnable);
bool GetOneQueueIsTerminated();
// Frees the application-wide queue (its running task is asked to stop and awaited; queued
// tasks are dropped). A later use starts a fresh one. The services do it when they end.
void DoneOneQueue();

using TRunnableRefFunct = std::function<void()>;

// Runs one procedure on a thread of its own that frees itself when done: for a
// fire-and-forget job that must not wait in a queue.
class TOtherNonStopThread : public TThread
{
public:
    // Starts the thread; the caller keeps no reference and does not wait.
    static void Create(TRunnableRefFunct aNonStopFunct);

protected:
    void Execute() override;

private:
    explicit TOtherNonStopThread(TRunnableRefFunct aNonStopFunct);
    TRunnableRefFunct FNonStopFunct;
};
