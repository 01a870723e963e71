#include "SDK/OneQueue.h"

#include "SDK/Log.h"
#include "SDK/SDKServices.h"
#include "platform/DateTime.h"
#include "platform/Messages.h"
#include "platform/SysUtils.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>

namespace {

constexpr UInt64 kMaxIdleWaitMs = 10000;
// How long RemoveTask waits for a running task before it gives up and leaves it running.
constexpr UInt64 kRemoveWaitMs = 5040;
// The main thread waits in short slices so that window messages keep flowing.
constexpr auto kMainThreadSlice = std::chrono::milliseconds(10);
constexpr auto kWorkerSlice = std::chrono::milliseconds(70);
constexpr UInt64 kCloseWarnMs = 5000;

// Runs what workers queued for the main thread (Synchronize, SendMessage): a running task
// may be waiting for it.
void ProcessMainThreadMessages()
{
    CheckSynchronize();
}

} // namespace

// ---------------------------------------------------------------- TTaskOwnerState

// Shared by an object's guard and every task made with it, so that a queue can tell
// whether the object still lives and the object can wait for its running tasks.
class TTaskOwnerState
{
public:
    bool IsOpen() const { return FOpen.load(); }

    // Called by a worker right before it runs a task of the object: false when the object
    // is going. A successful Enter is paired with Leave.
    bool Enter()
    {
        std::lock_guard<std::mutex> g(FLock);
        if (!FOpen.load())
            return false;
        ++FRunning;
        tEntered.push_back(this);
        return true;
    }

    void Leave()
    {
        tEntered.pop_back();
        {
            std::lock_guard<std::mutex> g(FLock);
            --FRunning;
        }
        FIdle.notify_all();
    }

    void Close() noexcept
    {
        try {
            {
                std::lock_guard<std::mutex> g(FLock);
                FOpen = false;
            }
            // A task that frees its own object is still on this thread's stack; it is
            // not waited for (it returns as soon as the destructor has run).
            const int own = static_cast<int>(std::count(tEntered.begin(), tEntered.end(), this));
            const bool onMain = IsMainThread();
            const UInt64 started = GetTickCount64();
            bool warned = false;
            for (;;) {
                {
                    std::unique_lock<std::mutex> l(FLock);
                    if (FRunning <= own)
                        return;
                    FIdle.wait_for(l, onMain ? kMainThreadSlice : kWorkerSlice);
                    if (FRunning <= own)
                        return;
                }
                // A running task may be waiting for the main thread to handle a message.
                if (onMain)
                    ProcessMainThreadMessages();
                if (!warned && GetTickCount64() - started >= kCloseWarnMs) {
                    warned = true;
                    Log(QStringLiteral("TQueueTaskGuard.Close still waits for a running task of its object"));
                }
            }
        } catch (...) {
            LogException(QStringLiteral("TQueueTaskGuard.Close "), std::current_exception());
        }
    }

private:
    static thread_local std::vector<TTaskOwnerState *> tEntered;

    std::mutex FLock;
    std::condition_variable FIdle;
    std::atomic<bool> FOpen{true};
    int FRunning = 0;
};

// static: per-thread (the owners whose tasks the running thread is inside, whatever the set)
thread_local std::vector<TTaskOwnerState *> TTaskOwnerState::tEntered;

// ---------------------------------------------------------------- TQueueTaskGuard

TQueueTaskGuard::TQueueTaskGuard() : FState(std::make_shared<TTaskOwnerState>()) {}

TQueueTaskGuard::~TQueueTaskGuard()
{
    Close();
}

void TQueueTaskGuard::Close() noexcept
{
    FState->Close();
}

// ---------------------------------------------------------------- TOneQueue

TOneQueue::TOneQueue(const QString &aTAGLog) : FTAGLog(aTAGLog) {}

TOneQueue::~TOneQueue()
{
    std::unique_ptr<TOneThread> worker;
    {
        std::lock_guard<std::mutex> g(FWorkerLock);
        FClosing = true;
        worker = std::move(FOneThread);
    }
    worker.reset(); // stops the thread and waits for it
    std::lock_guard<std::mutex> g(FJobListLock);
    FJobList.clear();
}

TOneThread *TOneQueue::EnsureWorker()
{
    std::lock_guard<std::mutex> g(FWorkerLock);
    if (FClosing)
        return nullptr;
    if (!FOneThread)
        FOneThread = std::make_unique<TOneThread>(this, FTAGLog);
    return FOneThread.get();
}

TOneThread *TOneQueue::Worker() const
{
    std::lock_guard<std::mutex> g(FWorkerLock);
    return FOneThread.get();
}

void TOneQueue::AddTask(const TRunnable &aRunnable)
{
    AddTaskPostpone(aRunnable, 0);
}

void TOneQueue::AddTaskPostpone(const TRunnable &aRunnable, Cardinal aPostponeMs)
{
    if (!aRunnable || !aRunnable.FOwner->IsOpen())
        return;
    TOneThread *worker = EnsureWorker();
    if (!worker)
        return; // the queue is being freed
    const UInt64 startAt = aPostponeMs == 0 ? 0 : GetTickCount64() + aPostponeMs;
    try {
        std::lock_guard<std::mutex> g(FJobListLock);
        auto it = std::find_if(FJobList.begin(), FJobList.end(), [&](const auto &e) { return e->FRunnable == aRunnable; });
        if (it != FJobList.end())
            (*it)->FStartAtTickCount = startAt;
        else
            FJobList.push_back(std::make_unique<TRunnableObj>(startAt, aRunnable));
    } catch (...) {
        return;
    }
    worker->Signal();
}

std::unique_ptr<TRunnableObj> TOneQueue::TakeNextTask(UInt64 &aWaitMs)
{
    std::lock_guard<std::mutex> g(FJobListLock);
    aWaitMs = kMaxIdleWaitMs;
    // Entries of objects that are gone are dropped unrun.
    std::erase_if(FJobList, [](const auto &e) { return !e->FRunnable.FOwner->IsOpen(); });
    const UInt64 now = GetTickCount64();
    for (auto it = FJobList.begin(); it != FJobList.end(); ++it) {
        const UInt64 startAt = (*it)->FStartAtTickCount;
        if (startAt == 0 || startAt <= now) {
            std::unique_ptr<TRunnableObj> taken = std::move(*it);
            FJobList.erase(it);
            return taken;
        }
        aWaitMs = std::min(aWaitMs, startAt - now);
    }
    return nullptr;
}

Integer TOneQueue::RemoveTask(const TRunnable &aRunnable)
{
    if (!aRunnable)
        return 0;
    Integer count = 0;
    try {
        std::lock_guard<std::mutex> g(FJobListLock);
        count = static_cast<Integer>(std::erase_if(FJobList, [&](const auto &e) { return e->FRunnable == aRunnable; }));
    } catch (...) {
        LogTagInfo(FTAGLog, QStringLiteral("OneThreadRemoveJob-Passive() ") + ExceptionMessage(std::current_exception()));
    }
    try {
        TOneThread *worker = Worker();
        // A task removing itself would only wait for its own end.
        if (worker && TThread::CurrentThread() != worker)
            worker->WaitWhileRunning(aRunnable);
    } catch (...) {
        LogTagInfo(FTAGLog, QStringLiteral("OneThreadRemoveJob-Active() ") + ExceptionMessage(std::current_exception()));
    }
    return count;
}

bool TOneQueue::getIsTerminated() const
{
    std::lock_guard<std::mutex> g(FWorkerLock);
    return !FOneThread || FOneThread->getIsTerminate();
}

TOneQueueRegistry::~TOneQueueRegistry()
{
    std::vector<std::unique_ptr<TOneQueue>> named;
    {
        std::lock_guard<std::mutex> g(FNamedLock);
        named.swap(FNamed);
    }
    named.clear();
    DoneOne();
}

void TOneQueueRegistry::DoneOne()
{
    std::unique_ptr<TOneQueue> queue;
    {
        std::unique_lock<std::shared_mutex> l(FOneLock);
        queue = std::move(FOne);
        FOneClosing = true;
    }
    // Freed outside the lock: its running task may still ask whether to stop.
    queue.reset();
    std::unique_lock<std::shared_mutex> l(FOneLock);
    FOneClosing = false;
}

namespace {

// The queues of the installed services; nullptr while they end. Raises without services.
TOneQueueRegistry *Queues()
{
    return TSDKServices::Required().Queues.get();
}

// The same, nullptr without services too.
TOneQueueRegistry *CurrentQueues()
{
    TSDKServices *services = TSDKServices::Current();
    return services ? services->Queues.get() : nullptr;
}

const QString kOneQueueTag = QStringLiteral("ONEThread:");

} // namespace

TOneQueue *TOneQueue::getQueueBy(const QString &aKeyEqLogTagName)
{
    TOneQueueRegistry *queues = CurrentQueues();
    if (!queues)
        return nullptr;
    TOneQueueRegistry &qs = *queues;
    std::lock_guard<std::mutex> g(qs.FNamedLock);
    for (const auto &q : qs.FNamed)
        if (q->FTAGLog == aKeyEqLogTagName)
            return q.get();
    return nullptr;
}

TOneQueue *TOneQueue::ensureQueueBy(const QString &aKeyEqLogTagName)
{
    TOneQueueRegistry *queues = Queues();
    if (!queues)
        throw EServicesMissing(QStringLiteral("the named queues have ended"));
    TOneQueueRegistry &qs = *queues;
    std::lock_guard<std::mutex> g(qs.FNamedLock);
    for (const auto &q : qs.FNamed)
        if (q->FTAGLog == aKeyEqLogTagName)
            return q.get();
    qs.FNamed.push_back(std::make_unique<TOneQueue>(aKeyEqLogTagName));
    return qs.FNamed.back().get();
}

// ---------------------------------------------------------------- TOneThread

TOneThread::TOneThread(TOneQueue *aOwner, const QString &aTAGLog) : TThread(true), FTAGLog(aTAGLog), FOwner(aOwner)
{
    NameForDebugging = aTAGLog;
    Start();
}

TOneThread::~TOneThread()
{
    Terminate(); // also wakes the worker
    WaitFor();
}

void TOneThread::Signal()
{
    {
        std::lock_guard<std::mutex> g(FWorkEventLock);
        FWorkEventSet = true;
    }
    FWorkEvent.notify_one();
}

bool TOneThread::getIsTerminate() const
{
    if (Terminated() || FTerminateActiveRunObj.load())
        return true;
    std::lock_guard<std::mutex> g(FActiveRunObjLock);
    return FActiveRunObj && !FActiveRunObj->FRunnable.FOwner->IsOpen();
}

void TOneThread::setActiveRunObj(std::unique_ptr<TRunnableObj> aObj)
{
    std::unique_ptr<TRunnableObj> previous;
    {
        std::lock_guard<std::mutex> g(FActiveRunObjLock);
        previous = std::move(FActiveRunObj);
        FActiveRunObj = std::move(aObj);
        if (FActiveRunObj)
            FTerminateActiveRunObj = false; // a stop request was for the task before
    }
    FActiveRunObjChanged.notify_all();
}

void TOneThread::Execute()
{
    while (!Terminated()) {
        UInt64 waitMs = kMaxIdleWaitMs;
        std::unique_ptr<TRunnableObj> next = FOwner->TakeNextTask(waitMs);
        if (!next) {
            std::unique_lock<std::mutex> l(FWorkEventLock);
            FWorkEvent.wait_for(l, std::chrono::milliseconds(waitMs), [this] { return FWorkEventSet; });
            FWorkEventSet = false;
            continue;
        }
        const TRunnable runnable = next->FRunnable;
        setActiveRunObj(std::move(next));
        if (runnable.FOwner->Enter()) {
            try {
                runnable.FMethod();
            } catch (...) {
                LogTagInfo(FTAGLog, QStringLiteral("FActiveRunObj.FRunnable()=>") + ExceptionMessage(std::current_exception()));
            }
            runnable.FOwner->Leave();
        }
        setActiveRunObj(nullptr);
    }
}

void TOneThread::WaitWhileRunning(const TRunnable &aRunnable)
{
    const bool onMain = IsMainThread();
    const UInt64 started = GetTickCount64();
    for (;;) {
        {
            std::unique_lock<std::mutex> l(FActiveRunObjLock);
            if (!FActiveRunObj || !(FActiveRunObj->FRunnable == aRunnable))
                return;
            FTerminateActiveRunObj = true;
            if (GetTickCount64() - started >= kRemoveWaitMs) {
                LogTagInfo(FTAGLog, QStringLiteral("ERROR!!!OneThreadRemoveJob() WAIT TIMEOUT 5000"));
                return;
            }
            FActiveRunObjChanged.wait_for(l, onMain ? kMainThreadSlice : kWorkerSlice);
        }
        // The task may need the main thread to finish (a synchronous call into it).
        if (onMain)
            ProcessMainThreadMessages();
    }
}

// ---------------------------------------------------------------- application-wide queue

void AddOneQueueTask(const TRunnable &aRunnable)
{
    AddOneQueueTaskPostpone(0, aRunnable);
}

void AddOneQueueTaskPostpone(Cardinal aPostponeMs, const TRunnable &aRunnable)
{
    TOneQueueRegistry *queues = Queues();
    if (!queues)
        return; // the queues are ending: as while a queue is being freed, nothing new is queued
    TOneQueueRegistry &qs = *queues;
    for (;;) {
        {
            std::shared_lock<std::shared_mutex> l(qs.FOneLock);
            if (qs.FOneClosing)
                return;
            if (qs.FOne) {
                qs.FOne->AddTaskPostpone(aRunnable, aPostponeMs);
                return;
            }
        }
        std::unique_lock<std::shared_mutex> l(qs.FOneLock);
        if (!qs.FOne && !qs.FOneClosing)
            qs.FOne = std::make_unique<TOneQueue>(kOneQueueTag);
    }
}

// Without services there is no queue: nothing to remove, nothing running.
Integer RemoveOneQueueTask(const TRunnable &aRunnable)
{
    TOneQueueRegistry *queues = CurrentQueues();
    if (!queues)
        return 0;
    TOneQueueRegistry &qs = *queues;
    std::shared_lock<std::shared_mutex> l(qs.FOneLock);
    return qs.FOne ? qs.FOne->RemoveTask(aRunnable) : 0;
}

bool GetOneQueueIsTerminated()
{
    TOneQueueRegistry *queues = CurrentQueues();
    if (!queues)
        return true;
    TOneQueueRegistry &qs = *queues;
    std::shared_lock<std::shared_mutex> l(qs.FOneLock);
    return !qs.FOne || qs.FOne->getIsTerminated();
}

void DoneOneQueue()
{
    if (TOneQueueRegistry *queues = CurrentQueues())
        queues->DoneOne();
}

// ---------------------------------------------------------------- TOtherNonStopThread

TOtherNonStopThread::TOtherNonStopThread(TRunnableRefFunct aNonStopFunct)
    : TThread(true), FNonStopFunct(std::move(aNonStopFunct))
{
    FreeOnTerminate = true;
}

void TOtherNonStopThread::Create(TRunnableRefFunct aNonStopFunct)
{
    std::unique_ptr<TOtherNonStopThread> thread(new TOtherNonStopThread(std::move(aNonStopFunct)));
    thread->Start();
    thread.release(); // it frees itself when done
}

void TOtherNonStopThread::Execute()
{
    if (FNonStopFunct)
        FNonStopFunct();
}
