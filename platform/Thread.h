#pragma once
// A VCL-style thread object: a descendant overrides Execute,
// polls Terminated, and hands work to the main thread with Synchronize or Queue.
#include "platform/Events.h"
#include "platform/MainThread.h"
#include "platform/StackTrace.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A std::thread of the program: its body runs with an alternate signal stack of its own, so
// that a fault in it (a stack overflow too) is recorded like any other.
template <class TBody>
std::thread StartStdThread(TBody &&aBody)
{
    return std::thread([body = std::forward<TBody>(aBody)]() mutable {
        EnsureThreadSignalStack();
        body();
    });
}

class TThread
{
public:
    // A thread is made with the lifetime of whoever waits for it: its owner, whose object the
    // thread hands work to (RunOnMain, RunOnMainSync on that lifetime). A wait for the thread
    // never runs such work (the owner may be in its destructor; see platform/MainThread.h).
    explicit TThread(TLifetime &aWaiter, bool aCreateSuspended = true);
    // A QObject owner: its BoundLifetime, so that RunOnMain(owner, ...) is covered too.
    explicit TThread(QObject *aWaiter, bool aCreateSuspended = true);
    // A thread that waits for itself in its destructor and hands work only to itself, on
    // its own lifetime (FLifetime).
    explicit TThread(bool aCreateSuspended = true);
    // Asks the thread to stop and waits for it (unless it frees itself); when it waits, it
    // ends the waiter's lifetime first (it is then being destroyed with its owner), so an
    // owner that replaces its thread while it lives waits for the old one first. A
    // descendant whose members Execute uses stops the thread in its own destructor
    // (Terminate, WaitFor), because they are gone by the time this one runs.
    virtual ~TThread();

    TThread(const TThread &) = delete;
    TThread &operator=(const TThread &) = delete;

    void Start();
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    // Waits until Execute has returned; returns the exit code. Not for FreeOnTerminate threads.
    // On the main thread it runs the calls this thread queues for it meanwhile, as the
    // thread may be blocked on one, except those on the waiter: a Synchronize or
    // RunOnMainSync on it is refused, the rest waits for the event loop. Calls of other
    // threads wait for the event loop too. The destructor waits the same way.
    int WaitFor();
    bool Finished() const { return FFinished.load(); }
    bool Started() const { return FStarted; }

    // The thread deletes itself after Execute and OnTerminate have run. Set before Start.
    bool FreeOnTerminate = false;
    // Runs in the main thread after Execute returns (queued, not waited for).
    TEvent<TThread *> OnTerminate;
    int ReturnValue = 0;
    QString NameForDebugging;

    // Runs aProc in the main thread and waits for it; exceptions come back to the caller.
    // From a TThread, aProc's context is the thread's waiter: it does not run while the
    // waiter waits for the thread. (Work that need not be waited for goes through RunOnMain
    // with the object it touches.)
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
    // Ends as the destructor begins: an OnTerminate call still queued is dropped. The waiter
    // of a thread made without one, and the context of its own hand-offs.
    TLifetime FLifetime;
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
    // The waiter's lifetime (FLifetime's for a thread made without one).
    std::shared_ptr<std::atomic<bool>> FWaiter;
};
