#include "ZUD/Shell/Data/ThreadTimer.h"

#include "platform/Messages.h"

#include <chrono>
#include <exception>

// ---------------------------------------------------------------- TTimedThread

TTimedThread::TTimedThread(TThreadTimer *aOwner, TLifetime &aOwnerLifetime, Cardinal aTimeOutMs, bool aThreadedEvent)
    : TThread(aOwnerLifetime), FOnAnimate(aOwner), FTimeOutMs(aTimeOutMs), FThreadedEvent(aThreadedEvent)
{
    NameForDebugging = QStringLiteral("TTimedThread");
}

TTimedThread::~TTimedThread()
{
    TerminateNew();
    if (Started())
        WaitFor();
}

void TTimedThread::SetTimeOut(Cardinal aMs)
{
    std::lock_guard<std::mutex> lock(FLock);
    FTimeOutMs = aMs;
}

void TTimedThread::SetThreadedEvent(bool aValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    FThreadedEvent = aValue;
}

void TTimedThread::TerminateNew()
{
    Terminate();
}

void TTimedThread::TerminatedSet()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FSignalled = true;
    }
    FWorkEvent.notify_all();
}

void TTimedThread::Execute()
{
    while (!Terminated()) {
        bool timedOut = false;
        {
            std::unique_lock<std::mutex> lock(FLock);
            const auto wait = std::chrono::milliseconds(FTimeOutMs);
            timedOut = !FWorkEvent.wait_for(lock, wait, [this] { return FSignalled; });
            FSignalled = false;
        }
        if (!timedOut || Terminated())
            continue;
        FOnAnimate->Tick(this);
    }
}

// ---------------------------------------------------------------- TThreadTimer

TThreadTimer::TThreadTimer(TComponent *aOwner) : TComponent(aOwner) {}

TThreadTimer::~TThreadTimer()
{
    Destroying();
    // Calls queued for the main thread by a synchronised tick are dropped from here on.
    FLifetime.Close();
    std::vector<std::unique_ptr<TTimedThread>> threads;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FDestroying = true;
        FEnabled = false;
        StopCurrentLocked();
        threads.swap(FStopping);
    }
    for (std::unique_ptr<TTimedThread> &thread : threads)
        thread->TerminateNew();
    // Each thread's destructor waits for it (a tick it queued on this timer is dropped).
    threads.clear();
}

bool TThreadTimer::Enabled() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FEnabled;
}

void TThreadTimer::SetEnabled(bool aValue)
{
    std::vector<std::unique_ptr<TTimedThread>> finished;
    {
        std::lock_guard<std::mutex> lock(FLock);
        // A tick re-enabling the timer while it goes starts nothing that could outlive it.
        if (aValue == FEnabled || FDestroying)
            return;
        FEnabled = aValue;
        StopCurrentLocked();
        ReapFinishedLocked(finished);
        if (aValue) {
            FThread = std::make_unique<TTimedThread>(this, FLifetime, FInterval, FThreadedEvent);
            FThread->Start();
        }
    }
    // Joined outside the lock: a join on the main thread runs what other threads queued
    // for it, and a synchronised tick takes the lock.
    finished.clear();
}

Cardinal TThreadTimer::Interval() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FInterval;
}

void TThreadTimer::SetInterval(Cardinal aValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    FInterval = aValue;
    if (FThread)
        FThread->SetTimeOut(aValue);
}

bool TThreadTimer::ThreadedEvent() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FThreadedEvent;
}

void TThreadTimer::SetThreadedEvent(bool aValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    FThreadedEvent = aValue;
    if (FThread)
        FThread->SetThreadedEvent(aValue);
}

size_t TThreadTimer::ThreadCount() const
{
    std::lock_guard<std::mutex> lock(FLock);
    size_t count = FThread ? 1 : 0;
    for (const std::unique_ptr<TTimedThread> &thread : FStopping)
        if (!thread->Finished())
            ++count;
    return count;
}

void TThreadTimer::StopCurrentLocked()
{
    if (!FThread)
        return;
    FThread->TerminateNew();
    FStopping.push_back(std::move(FThread));
}

void TThreadTimer::ReapFinishedLocked(std::vector<std::unique_ptr<TTimedThread>> &aFinished)
{
    // Only threads that have left Execute: joining them is immediate, and the calling
    // thread (a tick re-enabling its own timer) is never among them.
    for (auto it = FStopping.begin(); it != FStopping.end();) {
        if ((*it)->Finished()) {
            aFinished.push_back(std::move(*it));
            it = FStopping.erase(it);
        } else
            ++it;
    }
}

void TThreadTimer::Tick(TTimedThread *aThread)
{
    bool threaded = false;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (!FEnabled || FThread.get() != aThread)
            return;
        threaded = FThreadedEvent;
    }
    if (threaded) {
        RunTick(aThread);
        return;
    }
    RunOnMainSync(FLifetime, [this, aThread] { RunTick(aThread); });
}

void TThreadTimer::RunTick(TTimedThread *aThread)
{
    {
        // Checked again: the timer may have been switched off while this tick waited.
        std::lock_guard<std::mutex> lock(FLock);
        if (!FEnabled || FThread.get() != aThread)
            return;
    }
    try {
        OnTimer(this);
    } catch (...) {
        ReportUnhandledException("TThreadTimer.OnTimer");
    }
}
