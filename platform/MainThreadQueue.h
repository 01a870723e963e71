#pragma once
// The plain post to the main thread, for the platform layer's own plumbing (RunOnMain, the
// thread class, windows freeing themselves later). Nothing above this layer includes it:
// they use RunOnMain with a context.
#include "platform/MainThread.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// What a queued call touches, as its lifetime's state (true while open); null for a call
// that touches nothing that ends (a window message finds its window itself).
using TCallContext = std::shared_ptr<const std::atomic<bool>>;

// The plumbing's view of a lifetime: its state, to tag calls with and to close.
struct TLifetimeAccess
{
    static TCallContext Context(const TLifetime &aLifetime) { return aLifetime.FOpen; }
    static TCallContext Context(const TLifetime::TRef &aRef) { return aRef.FOpen; }
    static std::shared_ptr<std::atomic<bool>> State(TLifetime &aLifetime) { return aLifetime.FOpen; }
};

// Queues aProc for the main thread and returns at once. It runs only while aContext is open
// and not waited for (see TMainThreadWait); a call whose context has ended is dropped.
void RunOnMainThreadAsync(std::function<void()> aProc, TCallContext aContext = {});
// Runs aProc on the main thread and waits for it; false when it did not run because its
// context had ended or its owner was waiting for a thread meanwhile.
bool RunOnMainThreadSyncIn(const TCallContext &aContext, const std::function<void()> &aProc);

// The main thread waiting for a thread on behalf of aWaiter (whoever waits: maybe an object
// in its destructor). While it lives, calls whose context is aWaiter (or the waiter of an
// outer wait) do not run: a waited one is refused, the others stay queued. RunCalls runs
// only the calls the awaited thread queued (it may be blocked on them), in order; the calls
// of other threads stay queued for the event loop, in order, so that nothing unrelated runs
// inside the waiter's destructor.
class TMainThreadWait
{
public:
    TMainThreadWait(TCallContext aWaiter, std::thread::id aThread);
    ~TMainThreadWait();
    TMainThreadWait(const TMainThreadWait &) = delete;
    TMainThreadWait &operator=(const TMainThreadWait &) = delete;

    // Runs what the awaited thread queued, waiting up to aTimeoutMs for a call when none is
    // queued. False off the main thread (nothing to run there).
    bool RunCalls(int aTimeoutMs);

private:
    TCallContext FWaiter;
    std::thread::id FThread;
    bool FOnMain;
};
