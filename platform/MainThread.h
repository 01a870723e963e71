#pragma once
// The one way to hand work to the main thread. RunOnMain(context, proc) queues proc for
// the main thread and drops it when the context has ended by the time the main thread gets
// to it, so a worker never calls into an object that is gone. A context is a QObject (ended
// when it is destroyed) or a TLifetime member of a plain object.
//
// Objects are destroyed on the main thread, where the queued calls also run: a call either
// runs before the destructor begins or sees the context ended, never in between. The one
// place queued calls run inside other code is a wait for a thread (TThread::WaitFor and the
// thread's destructor), as the thread may be blocked on the main thread. Such a wait runs
// only what the awaited thread queued, and nothing whose context is the waiter (the
// lifetime the thread was made with: its owner, which may be in its destructor): a call
// that waits is refused (RunOnMainSync says false), the others stay queued for the event
// loop, in order, where they find the context ended if the waiter was being destroyed.
// Calls of other threads stay queued too. A QObject waiter gives its thread
// BoundLifetime(this), which is how a QObject context is known to be waiting.
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class TLifetime
{
public:
    TLifetime() = default;
    ~TLifetime() { Close(); }
    TLifetime(const TLifetime &) = delete;
    TLifetime &operator=(const TLifetime &) = delete;

    // Ends the lifetime before the owner's destructor (to drop calls already queued).
    void Close() noexcept { FOpen->store(false); }
    bool IsOpen() const noexcept { return FOpen->load(); }

    // A copyable reference that still answers after the lifetime's owner is gone.
    class TRef
    {
    public:
        TRef() = default;
        bool IsOpen() const noexcept { return FOpen && FOpen->load(); }

    private:
        friend class TLifetime;
        friend struct TLifetimeAccess;
        explicit TRef(std::shared_ptr<const std::atomic<bool>> aOpen) : FOpen(std::move(aOpen)) {}
        std::shared_ptr<const std::atomic<bool>> FOpen;
    };
    TRef Ref() const { return TRef(FOpen); }

private:
    friend struct TLifetimeAccess;
    std::shared_ptr<std::atomic<bool>> FOpen = std::make_shared<std::atomic<bool>>(true);
};

// A lifetime bound to aObject: open until the object is destroyed (or it is closed). A
// QObject that owns a thread makes it with this lifetime as its waiter, so that calls queued
// on the object (RunOnMain(aObject, ...)) never run inside the object's wait for the thread.
TLifetime &BoundLifetime(QObject *aObject);

// Queues aProc for the main thread (also when called there); it runs only while the
// context is still alive then.
void RunOnMain(const TLifetime &aContext, std::function<void()> aProc);
void RunOnMain(const TLifetime::TRef &aContext, std::function<void()> aProc);
void RunOnMain(QObject *aContext, std::function<void()> aProc);

// Runs aProc on the main thread and waits for it (at once when already there); false when
// the context had ended before the main thread got to it. Exceptions of aProc come back to
// the caller. A main thread waiting for the caller's thread (TThread::WaitFor) runs it,
// unless the context is that wait's waiter: then it is refused (false).
bool RunOnMainSync(const TLifetime &aContext, const std::function<void()> &aProc);

// One turn of work sliced over the event loop (main thread only): Queue() has the loop run
// the proc once, from its timers, after what input and posted events are waiting. A chain of
// queued calls that queue the next one can run several links in one pass of the loop, the
// timers (and the user's input behind them) waiting the whole time; a turn runs once a
// pass. Queue() while queued does nothing; the destructor or Cancel() drops a queued turn.
class TLoopTurn
{
public:
    explicit TLoopTurn(std::function<void()> aProc);
    ~TLoopTurn();
    TLoopTurn(const TLoopTurn &) = delete;
    TLoopTurn &operator=(const TLoopTurn &) = delete;
    void Queue();
    void Cancel();
    bool Queued() const;

private:
    std::unique_ptr<class QTimer> FTimer;
};
