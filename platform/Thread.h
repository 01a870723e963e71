#pragma once
// A thread object after the original platform's model: a descendant overrides Execute,
// polls Terminated, and hands work to the main thread with Synchronize or Queue.
#include "platform/Events.h"
#include "platform/MainThread.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TThread
{
public:
    explicit TThread(bool aCreateSuspended = true);
    // Asks the thread to stop and waits for it (unless it frees itself). A descendant whose
    // members Execute uses stops the thread in its own destructor (Terminate, WaitFor),
    // because they are gone by the time this one runs.
    virtual ~TThread();

    TThread(const TThread &) = delete;
    TThread &operator=(const TThread &) = delete;

    void Start();
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    // Waits until Execute has returned; returns the exit code. Not for FreeOnTerminate threads.
    // On the main thread it runs the calls the thread queues for it meanwhile (Synchronize,
    // RunOnMain), as the thread may be waiting for one; the destructor waits the same way.
    int WaitFor();
    // The same for an object that waits in its destructor (for its own thread, or a thread
    // it owns): ends aWaiter, that object's lifetime, first, so that what the thread queued
    // on the object is dropped by the wait instead of running on a half-destroyed object.
    int WaitFor(TLifetime &aWaiter);
    bool Finished() const { return FFinished.load(); }
    bool Started() const { return FStarted; }

    // The thread deletes itself after Execute and OnTerminate have run. Set before Start.
    bool FreeOnTerminate = false;
    // Runs in the main thread after Execute returns (queued, not waited for).
    TEvent<TThread *> OnTerminate;
    int ReturnValue = 0;
    QString NameForDebugging;

    // Runs aProc in the main thread and waits for it; exceptions come back to the caller.
    // (Work that need not be waited for goes through RunOnMain with the object it touches.)
    static void Synchronize(const std::function<void()> &aProc);
    static bool IsMainThread();
    // The TThread running the calling code, nullptr for threads not made by this class.
    static TThread *CurrentThread();

    // Sleeps up to aMs, returning early when the thread is asked to stop.
    void SleepUnlessTerminated(int aMs);
    // Names the calling thread (for debuggers and profilers) and lets every thread of
    // normal priority run before it: for housekeeping that nobody waits for.
    static void MakeCurrentThreadBackground(const QString &aName);

protected:
    virtual void Execute() = 0;
    // Called by Terminate; descendants may wake a blocked Execute.
    virtual void TerminatedSet() {}

private:
    void Run();
    void WaitUntilFinished();

    std::mutex FStartLock;
    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    bool FStarted = false;
    // Ends as the destructor begins: an OnTerminate call still queued is dropped.
    TLifetime FLifetime;
};
