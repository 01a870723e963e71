#pragma once
// The one way to hand work to the main thread. RunOnMain(context, proc) queues proc for
// the main thread and drops it when the context has ended by the time the main thread gets
// to it, so a worker never calls into an object that is gone. A context is a QObject (ended
// when it is destroyed) or a TLifetime member of a plain object.
//
// Objects are destroyed on the main thread, where the queued calls also run: a call either
// runs before the destructor begins or sees the context ended, never in between. One thing
// runs queued calls inside a destructor: a wait for a worker (TThread::WaitFor and the
// thread's destructor run what workers queued, as a worker may be waiting for one). So an
// object that waits in its destructor ends its lifetime before it waits, by handing it to
// the wait (TThread::WaitFor(TLifetime &)) or with Close() as the destructor's first step
// when the wait is further down; a QObject context cannot be ended early, so such an
// object uses a TLifetime member as its context.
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
        explicit TRef(std::shared_ptr<const std::atomic<bool>> aOpen) : FOpen(std::move(aOpen)) {}
        std::shared_ptr<const std::atomic<bool>> FOpen;
    };
    TRef Ref() const { return TRef(FOpen); }

private:
    std::shared_ptr<std::atomic<bool>> FOpen = std::make_shared<std::atomic<bool>>(true);
};

// Queues aProc for the main thread (also when called there); it runs only while the
// context is still alive then.
void RunOnMain(const TLifetime &aContext, std::function<void()> aProc);
void RunOnMain(const TLifetime::TRef &aContext, std::function<void()> aProc);
void RunOnMain(QObject *aContext, std::function<void()> aProc);

// Runs aProc on the main thread and waits for it (at once when already there); false when
// the context had ended before the main thread got to it. Exceptions of aProc come back to
// the caller. A main thread waiting for the caller's thread (TThread::WaitFor) runs it.
bool RunOnMainSync(const TLifetime &aContext, const std::function<void()> &aProc);
