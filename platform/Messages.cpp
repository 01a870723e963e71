#include "platform/Messages.h"

#include "platform/MainThreadPosts.h"
#include "platform/MainThreadQueue.h"
#include "platform/PlatformServices.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

const QEvent::Type kMsgEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kCallEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class TMsgEvent : public QEvent
{
public:
    explicit TMsgEvent(const TMessage &aMsg) : QEvent(kMsgEventType), FMsg(aMsg) {}
    TMessage FMsg;
};

// Tells the main thread's event loop that calls are queued (the calls themselves wait in the
// set's list, so that a wait can pick the ones it may run).
class TCallEvent : public QEvent
{
public:
    TCallEvent() : QEvent(kCallEventType) {}
};

// Timers on the virtual clock: the interval, when the timer is due next (ms of that clock)
// and the order it was set in, which breaks ties between timers due at the same moment.
struct TVirtualTimer
{
    UINT Interval = 0;
    quint64 Due = 0;
    quint64 Order = 0;
};

// Main thread only, like the timers themselves. Only tests turn the virtual clock on.
bool gVirtualTimersOn = false; // static: test hook
quint64 gVirtualNow = 0;       // static: test hook
quint64 gVirtualOrder = 0;     // static: test hook

} // namespace

class TWndObject : public QObject
{
public:
    TWndObject(HWND aHandle, TWndMethod aMethod) : FHandle(aHandle), FMethod(std::move(aMethod)) {}

    LRESULT Dispatch(TMessage &aMsg)
    {
        if (FDead || !FMethod)
            return 0;
        ++FDepth;
        try {
            FMethod(aMsg);
        } catch (...) {
            ReportUnhandledException("WndProc");
        }
        --FDepth;
        return aMsg.Result;
    }

    bool event(QEvent *aEvent) override
    {
        if (aEvent->type() == kMsgEventType) {
            auto *e = static_cast<TMsgEvent *>(aEvent);
            Dispatch(e->FMsg);
            return true;
        }
        return QObject::event(aEvent);
    }

    void SetTimer(UINT_PTR aID, UINT aMs)
    {
        if (gVirtualTimersOn) {
            if (auto it = FTimers.find(aID); it != FTimers.end())
                it->second->stop();
            FVirtual[aID] = TVirtualTimer{aMs, gVirtualNow + std::max<UINT>(aMs, 1), ++gVirtualOrder};
            return;
        }
        FVirtual.erase(aID);
        StartQtTimer(aID, aMs);
    }

    void StartQtTimer(UINT_PTR aID, UINT aMs)
    {
        QTimer *&t = FTimers[aID];
        if (!t) {
            t = new QTimer(this);
            // A window timer never fires before its time (a coarse timer may, by up to 5 %):
            // code that looks again at a due time relies on it.
            t->setTimerType(Qt::PreciseTimer);
            QObject::connect(t, &QTimer::timeout, this, [this, aID] {
                TMessage m{WM_TIMER, aID, 0, 0};
                Dispatch(m);
            });
        }
        t->start(static_cast<int>(std::min<UINT>(aMs, INT32_MAX)));
    }

    bool KillTimer(UINT_PTR aID)
    {
        const bool wasVirtual = FVirtual.erase(aID) > 0;
        auto it = FTimers.find(aID);
        if (it == FTimers.end())
            return wasVirtual;
        it->second->stop();
        return true;
    }

    UINT Interval(UINT_PTR aID) const
    {
        if (auto v = FVirtual.find(aID); v != FVirtual.end())
            return v->second.Interval;
        auto it = FTimers.find(aID);
        if (it == FTimers.end() || !it->second->isActive())
            return 0;
        return static_cast<UINT>(it->second->interval());
    }

    void Kill()
    {
        FDead = true;
        FVirtual.clear();
        for (auto &[id, t] : FTimers)
            t->stop();
    }

    HWND FHandle;
    TWndMethod FMethod;
    std::map<UINT_PTR, QTimer *> FTimers;
    std::map<UINT_PTR, TVirtualTimer> FVirtual;
    int FDepth = 0;
    bool FDead = false;
};

namespace {

using TQueuedCall = TPlatformShared::TQueuedCall;
using TMainCalls = TPlatformShared::TMainCalls;
using TWindows = TPlatformShared::TWindows;

// The installed set's queue and windows, or nullptr.
TMainCalls *CurrentCalls()
{
    TPlatformServices *set = TPlatformServices::Current();
    return set ? set->MainCalls.get() : nullptr;
}

TWindows *CurrentWindows()
{
    TPlatformServices *set = TPlatformServices::Current();
    return set ? set->Windows.get() : nullptr;
}

void NoteCallQueued(TMainCalls &aSet)
{
    {
        std::lock_guard<std::mutex> g(aSet.Lock);
        ++aSet.Count;
    }
    aSet.Queued.notify_all();
}

bool IsWaiter(const TMainCalls &aSet, const TCallContext &aContext)
{
    return aContext && std::find(aSet.Waiters.begin(), aSet.Waiters.end(), aContext.get()) != aSet.Waiters.end();
}

enum class TCallFate { Run, Drop, Keep };

// Main thread. A call of an ended context is dropped; one whose context is waiting for a
// thread (maybe in its destructor) never runs: a sync one is refused at once, as its
// thread may be the one waited for, and the others stay queued until the wait is over.
TCallFate FateOf(const TMainCalls *aSet, const TQueuedCall &aCall)
{
    if (!aCall.Context)
        return TCallFate::Run;
    if (!aCall.Context->load())
        return TCallFate::Drop;
    if (aSet && IsWaiter(*aSet, aCall.Context))
        return aCall.Done ? TCallFate::Drop : TCallFate::Keep;
    return TCallFate::Run;
}

// Main thread: takes the first call that is not kept, of aOrigin's thread only when given.
bool TakeCall(TMainCalls &aSet, const std::thread::id *aOrigin, TQueuedCall &aCall, bool &aRun)
{
    std::lock_guard<std::mutex> g(aSet.Lock);
    for (auto it = aSet.Calls.begin(); it != aSet.Calls.end(); ++it) {
        if (aOrigin && it->Origin != *aOrigin)
            continue;
        const TCallFate fate = FateOf(&aSet, *it);
        if (fate == TCallFate::Keep)
            continue;
        aRun = fate == TCallFate::Run;
        aCall = std::move(*it);
        aSet.Calls.erase(it);
        return true;
    }
    return false;
}

void RunCall(TQueuedCall &aCall, bool aRun)
{
    if (!aRun) {
        if (aCall.Done)
            aCall.Done->set_value(false);
        return;
    }
    try {
        aCall.Proc();
        if (aCall.Done)
            aCall.Done->set_value(true);
    } catch (...) {
        if (aCall.Done)
            aCall.Done->set_exception(std::current_exception());
        else
            ReportUnhandledException("RunOnMainThreadAsync");
    }
}

// Main thread: runs the queued calls it may run now, in order; at most aMax of them, so
// that a call that queues another does not keep the event loop here.
void RunQueuedCalls(TMainCalls &aSet, const std::thread::id *aOrigin, size_t aMax)
{
    TQueuedCall call;
    bool run = false;
    for (size_t i = 0; i < aMax && TakeCall(aSet, aOrigin, call, run); ++i) {
        RunCall(call, run);
        call = TQueuedCall();
    }
}

size_t QueuedCallCount(TMainCalls &aSet)
{
    std::lock_guard<std::mutex> g(aSet.Lock);
    return aSet.Calls.size();
}

// Drops what is still queued: nothing will run it, and a thread waiting for its call is
// told so. Outside the lock, as a call's captures may queue again when they go.
void DropQueuedCalls(TMainCalls &aSet)
{
    std::deque<TQueuedCall> left;
    {
        std::lock_guard<std::mutex> g(aSet.Lock);
        left.swap(aSet.Calls);
    }
}

// Runs the queued calls of its set in the main thread.
class TMainCaller : public QObject
{
public:
    explicit TMainCaller(TMainCalls &aSet) : FSet(aSet) {}

    bool event(QEvent *aEvent) override
    {
        if (aEvent->type() != kCallEventType)
            return QObject::event(aEvent);
        RunQueuedCalls(FSet, nullptr, 1); // one event per call, as other events come in between
        return true;
    }

private:
    TMainCalls &FSet;
};

QObject *MainCaller(TMainCalls &aSet)
{
    std::lock_guard<std::mutex> g(aSet.CallerLock);
    QCoreApplication *app = QCoreApplication::instance();
    // Without Qt's application object nothing would ever run a queued call.
    if (!app)
        return nullptr;
    if (!aSet.Caller) {
        auto *made = new TMainCaller(aSet);
        made->moveToThread(app->thread());
        // Goes with the set, or before it with the application object, in the main thread
        // that destroys it, so no Qt object of ours outlives main (the connection goes with
        // the caller).
        QObject::connect(app, &QObject::destroyed, made, [made, set = &aSet] {
            TMainCalls *const owner = set; // the slot goes with the caller
            QObject *const caller = made;
            {
                std::lock_guard<std::mutex> lock(owner->CallerLock);
                owner->Caller = nullptr;
            }
            delete caller;
            DropQueuedCalls(*owner);
        });
        aSet.Caller = made;
    }
    return aSet.Caller;
}

TWndObject *FindWnd(TWindows &aWindows, HWND aWnd)
{
    auto it = aWindows.Map.find(aWnd);
    return it == aWindows.Map.end() ? nullptr : it->second;
}

} // namespace

TPlatformShared::TPlatformShared()
{
    // The set installed now is the one this set is made inside, if any.
    if (TPlatformServices *outer = TPlatformServices::Current()) {
        MainCalls = outer->MainCalls;
        Windows = outer->Windows;
        Bound = outer->Bound;
    } else {
        MainCalls = std::make_shared<TMainCalls>();
        Windows = std::make_shared<TWindows>();
        Bound = std::make_shared<TBoundLifetimes>();
    }
}

TPlatformServices::TPlatformServices() = default;

TPlatformServices::~TPlatformServices() = default;

TPlatformShared::TMainCalls::~TMainCalls()
{
    QObject *caller = nullptr;
    {
        std::lock_guard<std::mutex> g(CallerLock);
        std::swap(caller, Caller);
    }
    delete caller;
    DropQueuedCalls(*this);
}

TPlatformShared::TWindows::~TWindows()
{
    std::unordered_map<HWND, TWndObject *> windows;
    {
        std::lock_guard<std::mutex> g(Lock);
        windows.swap(Map);
    }
    for (auto &[h, w] : windows) {
        w->Kill();
        if (w->FDepth > 0)
            w->deleteLater(); // still inside its own window procedure
        else
            delete w;
    }
}

bool IsMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

namespace {

// What this thread has posted to the main thread (see MainThreadPostsByThisThread).
thread_local quint64 tPostsByThisThread = 0; // static: per-thread

// Any thread: queues a call and tells the main thread's event loop and a waiting main thread.
bool QueueCall(TQueuedCall aCall)
{
    TMainCalls *set = CurrentCalls();
    QObject *caller = set ? MainCaller(*set) : nullptr;
    if (!caller)
        return false; // the application has ended: nothing runs queued calls any more
    aCall.Origin = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> g(set->Lock);
        set->Calls.push_back(std::move(aCall));
    }
    ++tPostsByThisThread;
    QCoreApplication::postEvent(caller, new TCallEvent);
    NoteCallQueued(*set);
    return true;
}

} // namespace

quint64 MainThreadPostsByThisThread() noexcept
{
    return tPostsByThisThread;
}

bool RunOnMainThreadSyncIn(const TCallContext &aContext, const std::function<void()> &aProc)
{
    if (IsMainThread()) {
        TQueuedCall call{aProc, nullptr, aContext, {}};
        if (FateOf(CurrentCalls(), call) != TCallFate::Run)
            return false;
        aProc();
        return true;
    }
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> f = done->get_future();
    if (!QueueCall(TQueuedCall{aProc, std::move(done), aContext, {}}))
        return false;
    try {
        return f.get();
    } catch (const std::future_error &) {
        return false; // the application went away before running it
    }
}

void RunOnMainThreadSync(const std::function<void()> &aProc)
{
    RunOnMainThreadSyncIn(nullptr, aProc);
}

void RunOnMainThreadAsync(std::function<void()> aProc, TCallContext aContext)
{
    QueueCall(TQueuedCall{std::move(aProc), nullptr, std::move(aContext), {}});
}

namespace {

// Main thread: runs the calls it may (of aOrigin's thread only, when given), then waits up
// to aTimeoutMs for a call and runs those.
bool RunCallsWaiting(const std::thread::id *aOrigin, int aTimeoutMs)
{
    if (!QCoreApplication::instance() || !IsMainThread())
        return false;
    TMainCalls *set = CurrentCalls();
    if (!set)
        return true; // nothing is queued where no set keeps the queue
    quint64 seen;
    {
        std::lock_guard<std::mutex> g(set->Lock);
        seen = set->Count;
    }
    RunQueuedCalls(*set, aOrigin, QueuedCallCount(*set));
    if (aTimeoutMs > 0) {
        {
            std::unique_lock<std::mutex> g(set->Lock);
            set->Queued.wait_for(g, std::chrono::milliseconds(aTimeoutMs), [&] { return set->Count != seen; });
        }
        RunQueuedCalls(*set, aOrigin, QueuedCallCount(*set));
    }
    return true;
}

} // namespace

TMainThreadWait::TMainThreadWait(TCallContext aWaiter, std::thread::id aThread)
    : FWaiter(std::move(aWaiter)), FThread(aThread), FOnMain(QCoreApplication::instance() && IsMainThread())
{
    TMainCalls *set = FOnMain && FWaiter ? CurrentCalls() : nullptr;
    if (set)
        set->Waiters.push_back(FWaiter.get());
}

TMainThreadWait::~TMainThreadWait()
{
    TMainCalls *set = FOnMain && FWaiter ? CurrentCalls() : nullptr;
    if (!set)
        return;
    const auto it = std::find(set->Waiters.begin(), set->Waiters.end(), FWaiter.get());
    if (it != set->Waiters.end())
        set->Waiters.erase(it);
    // The calls kept back meanwhile go on with the event loop, which runs one per event.
    const size_t kept = QueuedCallCount(*set);
    if (QObject *caller = kept ? MainCaller(*set) : nullptr)
        for (size_t i = 0; i < kept; ++i)
            QCoreApplication::postEvent(caller, new TCallEvent);
}

bool TMainThreadWait::RunCalls(int aTimeoutMs)
{
    return RunCallsWaiting(&FThread, aTimeoutMs);
}

bool CheckSynchronize(int aTimeoutMs)
{
    return RunCallsWaiting(nullptr, aTimeoutMs);
}

void WakeMainThread()
{
    if (TMainCalls *set = CurrentCalls())
        NoteCallQueued(*set);
}

namespace {

// The window of aWnd in the installed set, under the set's lock, or nullptr (no set: no
// window).
template <class TProc>
void WithWnd(HWND aWnd, TProc aProc)
{
    TWindows *set = CurrentWindows();
    if (!set)
        return;
    std::lock_guard<std::mutex> g(set->Lock);
    if (TWndObject *w = FindWnd(*set, aWnd))
        aProc(w);
}

TWndObject *FindWndLocked(HWND aWnd)
{
    TWndObject *found = nullptr;
    WithWnd(aWnd, [&found](TWndObject *w) { found = w; });
    return found;
}

} // namespace

HWND AllocateHWnd(TWndMethod aMethod)
{
    TPlatformServices::Required(); // a window needs the set that keeps it
    HWND h = 0;
    RunOnMainThreadSync([&] {
        TWindows &set = *TPlatformServices::Required().Windows;
        h = set.NextHandle.fetch_add(1);
        auto *w = new TWndObject(h, std::move(aMethod));
        std::lock_guard<std::mutex> g(set.Lock);
        set.Map[h] = w;
    });
    return h;
}

void DeallocateHWnd(HWND aWnd)
{
    if (!aWnd)
        return;
    RunOnMainThreadSync([aWnd] {
        TWindows *set = CurrentWindows();
        if (!set)
            return; // the set has ended, and its windows with it
        TWndObject *w = nullptr;
        {
            std::lock_guard<std::mutex> g(set->Lock);
            w = FindWnd(*set, aWnd);
            if (!w)
                return;
            set->Map.erase(aWnd);
        }
        w->Kill();
        if (w->FDepth > 0)
            w->deleteLater(); // still inside its own window procedure
        else
            delete w;
    });
}

bool IsWindow(HWND aWnd)
{
    return FindWndLocked(aWnd) != nullptr;
}

bool PostMessage(HWND aWnd, UINT aMsg, WPARAM aWParam, LPARAM aLParam)
{
    bool posted = false;
    WithWnd(aWnd, [&](TWndObject *w) {
        ++tPostsByThisThread;
        QCoreApplication::postEvent(w, new TMsgEvent(TMessage{aMsg, aWParam, aLParam, 0}));
        posted = true;
    });
    return posted;
}

LRESULT SendMessage(HWND aWnd, UINT aMsg, WPARAM aWParam, LPARAM aLParam)
{
    if (IsMainThread()) {
        TWndObject *w = FindWndLocked(aWnd);
        if (!w)
            return 0;
        TMessage m{aMsg, aWParam, aLParam, 0};
        return w->Dispatch(m);
    }
    // Through the main thread's call queue, so that a main thread waiting for this thread
    // (CheckSynchronize) handles it; 0 when the window went away before handling it.
    if (!IsWindow(aWnd))
        return 0;
    LRESULT r = 0;
    RunOnMainThreadSync([&] {
        if (TWndObject *w = FindWndLocked(aWnd)) {
            TMessage m{aMsg, aWParam, aLParam, 0};
            r = w->Dispatch(m);
        }
    });
    return r;
}

LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

UINT_PTR SetTimer(HWND aWnd, UINT_PTR aIDEvent, UINT aElapseMs)
{
    UINT_PTR r = 0;
    RunOnMainThreadSync([&] {
        WithWnd(aWnd, [&](TWndObject *w) {
            w->SetTimer(aIDEvent, aElapseMs);
            r = aIDEvent ? aIDEvent : 1;
        });
    });
    return r;
}

bool KillTimer(HWND aWnd, UINT_PTR aIDEvent)
{
    bool r = false;
    RunOnMainThreadSync([&] { WithWnd(aWnd, [&](TWndObject *w) { r = w->KillTimer(aIDEvent); }); });
    return r;
}

void SetVirtualTimers(bool aOn)
{
    if (aOn == gVirtualTimersOn)
        return;
    gVirtualTimersOn = aOn;
    if (aOn)
        return;
    // The timers set meanwhile go on with the event loop.
    std::vector<std::pair<TWndObject *, std::pair<UINT_PTR, UINT>>> running;
    if (TWindows *set = CurrentWindows()) {
        std::lock_guard<std::mutex> g(set->Lock);
        for (auto &[h, w] : set->Map) {
            for (auto &[id, t] : w->FVirtual)
                running.push_back({w, {id, t.Interval}});
            w->FVirtual.clear();
        }
    }
    for (auto &[w, timer] : running)
        w->StartQtTimer(timer.first, timer.second);
}

bool VirtualTimersOn()
{
    return gVirtualTimersOn;
}

int AdvanceVirtualTimers(UINT aMs)
{
    const quint64 target = gVirtualNow + aMs;
    int fired = 0;
    TWindows *set = CurrentWindows();
    for (; set;) {
        TWndObject *due = nullptr;
        UINT_PTR id = 0;
        {
            std::lock_guard<std::mutex> g(set->Lock);
            const TVirtualTimer *best = nullptr;
            for (auto &[h, w] : set->Map)
                for (auto &[tid, t] : w->FVirtual)
                    if (t.Due <= target && (!best || t.Due < best->Due || (t.Due == best->Due && t.Order < best->Order))) {
                        best = &t;
                        due = w;
                        id = tid;
                    }
            if (!due)
                break;
            TVirtualTimer &t = due->FVirtual[id];
            gVirtualNow = t.Due;
            t.Due += std::max<UINT>(t.Interval, 1);
            t.Order = ++gVirtualOrder;
        }
        TMessage m{WM_TIMER, id, 0, 0};
        due->Dispatch(m);
        ++fired;
    }
    gVirtualNow = target;
    return fired;
}

UINT GetTimerInterval(HWND aWnd, UINT_PTR aIDEvent)
{
    UINT r = 0;
    RunOnMainThreadSync([&] { WithWnd(aWnd, [&](TWndObject *w) { r = w->Interval(aIDEvent); }); });
    return r;
}

void SetUnhandledExceptionHook(TUnhandledExceptionHook aHook)
{
    // Taking a hook away needs no set: with none, nothing is reported anyway.
    TPlatformServices *set = aHook ? &TPlatformServices::Required() : TPlatformServices::Current();
    if (!set)
        return;
    std::lock_guard<std::mutex> g(set->HookLock);
    set->UnhandledExceptionHook = std::move(aHook);
}

TUnhandledExceptionHook GetUnhandledExceptionHook()
{
    TPlatformServices *set = TPlatformServices::Current();
    if (!set)
        return nullptr;
    std::lock_guard<std::mutex> g(set->HookLock);
    return set->UnhandledExceptionHook;
}

void ReportUnhandledException(const char *aWhere) noexcept
{
    const TUnhandledExceptionHook hook = GetUnhandledExceptionHook();
    if (!hook)
        return;
    try {
        hook(aWhere);
    } catch (...) {
        // This hook is the last report of an exception nobody caught; if it fails too, nothing is left to report to.
    }
}
