#pragma once
// A timer whose tick comes from a worker thread of its own, so it keeps ticking while the
// main thread is busy. The tick runs on that thread (ThreadedEvent) or, waited for, on the
// main thread. Each enabling starts a fresh thread; a thread being stopped may still be in
// its wait or its tick, and such a late tick is dropped because it is no longer the timer's
// current thread. The timer joins every thread it started before it goes, so no thread can
// reach it afterwards.
#include "platform/Component.h"
#include "platform/Events.h"
#include "platform/MainThread.h"
#include "platform/Thread.h"
#include "platform/WinTypes.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class TThreadTimer;

// The worker of one enabling of a TThreadTimer.
class TTimedThread : public TThread
{
public:
    // aOwnerLifetime: the owner's, which its synchronised ticks run on.
    TTimedThread(TThreadTimer *aOwner, TLifetime &aOwnerLifetime, Cardinal aTimeOutMs, bool aThreadedEvent);
    ~TTimedThread() override;

    void SetTimeOut(Cardinal aMs);
    void SetThreadedEvent(bool aValue);
    // Marks the thread terminated and ends its wait at once.
    void TerminateNew();

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    TThreadTimer *FOnAnimate;
    std::mutex FLock;
    std::condition_variable FWorkEvent;
    bool FSignalled = false;
    Cardinal FTimeOutMs;
    bool FThreadedEvent;
};

class TThreadTimer : public TComponent
{
public:
    explicit TThreadTimer(TComponent *aOwner = nullptr);
    ~TThreadTimer() override;

    bool Enabled() const;
    // True starts a fresh thread (stopping any running one); false stops the thread. May be
    // called from the tick itself, on the timer's own thread.
    void SetEnabled(bool aValue);
    Cardinal Interval() const;
    // Applies from the thread's next wait.
    void SetInterval(Cardinal aValue);
    bool ThreadedEvent() const;
    void SetThreadedEvent(bool aValue);
    TNotifyEvent OnTimer;

    // The number of threads started and not yet joined (the current one and stopping ones).
    size_t ThreadCount() const;

private:
    friend class TTimedThread;
    // Called by a thread at the end of its wait; dropped unless aThread is the current one.
    void Tick(TTimedThread *aThread);
    void RunTick(TTimedThread *aThread);
    void StopCurrentLocked();
    void ReapFinishedLocked(std::vector<std::unique_ptr<TTimedThread>> &aFinished);

    mutable std::mutex FLock;
    std::unique_ptr<TTimedThread> FThread;
    // Stopped threads that may still be running; joined once finished or when the timer goes.
    std::vector<std::unique_ptr<TTimedThread>> FStopping;
    bool FThreadedEvent = false;
    bool FEnabled = false;
    bool FDestroying = false;
    Cardinal FInterval = 1000;
    TLifetime FLifetime;
};
