#include "platform/Messages.h"

#include "platform/MainThreadQueue.h"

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

std::mutex gHookLock;
TUnhandledExceptionHook gHook;

class TMsgEvent : public QEvent
{
public:
    explicit TMsgEvent(const TMessage &aMsg) : QEvent(kMsgEventType), FMsg(aMsg) {}
    TMessage FMsg;
};

// Tells the main thread's event loop that calls are queued (the calls themselves wait in
// gCalls, so that a wait can pick the ones it may run).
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

// Calls queued for the main thread, in order. A sync call has Done, told whether it ran.
struct TQueuedCall
{
    std::function<void()> Proc;
    std::shared_ptr<std::promise<bool>> Done;
    TCallContext Context;
    std::thread::id Origin;
};

std::mutex gCallLock;
std::condition_variable gCallQueued;
quint64 gCallCount = 0; // how many calls were ever queued, for a main thread waiting for one
std::deque<TQueuedCall> gCalls;
// Main thread only: the waiters of the waits for threads in progress, innermost last.
std::vector<const std::atomic<bool> *> gWaiters;

void NoteCallQueued()
{
    {
        std::lock_guard<std::mutex> g(gCallLock);
        ++gCallCount;
    }
    gCallQueued.notify_all();
}

bool IsWaiter(const TCallContext &aContext)
{
    return aContext && std::find(gWaiters.begin(), gWaiters.end(), aContext.get()) != gWaiters.end();
}

enum class TCallFate { Run, Drop, Keep };

// Main thread. A call of an ended context is dropped; one whose context is waiting for a
// thread (maybe in its destructor) never runs: a sync one is refused at once, as its
// thread may be the one waited for, and the others stay queued until the wait is over.
TCallFate FateOf(const TQueuedCall &aCall)
{
    if (!aCall.Context)
        return TCallFate::Run;
    if (!aCall.Context->load())
        return TCallFate::Drop;
    if (IsWaiter(aCall.Context))
        return aCall.Done ? TCallFate::Drop : TCallFate::Keep;
    return TCallFate::Run;
}

// Main thread: takes the first call that is not kept, of aOrigin's thread only when given.
bool TakeCall(const std::thread::id *aOrigin, TQueuedCall &aCall, bool &aRun)
{
    std::lock_guard<std::mutex> g(gCallLock);
    for (auto it = gCalls.begin(); it != gCalls.end(); ++it) {
        if (aOrigin && it->Origin != *aOrigin)
            continue;
        const TCallFate fate = FateOf(*it);
        if (fate == TCallFate::Keep)
            continue;
        aRun = fate == TCallFate::Run;
        aCall = std::move(*it);
        gCalls.erase(it);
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
void RunQueuedCalls(const std::thread::id *aOrigin, size_t aMax)
{
    TQueuedCall call;
    bool run = false;
    for (size_t i = 0; i < aMax && TakeCall(aOrigin, call, run); ++i) {
        RunCall(call, run);
        call = TQueuedCall();
    }
}

size_t QueuedCallCount()
{
    std::lock_guard<std::mutex> g(gCallLock);
    return gCalls.size();
}

// Runs queued calls in the main thread.
class TMainCaller : public QObject
{
public:
    bool event(QEvent *aEvent) override
    {
        if (aEvent->type() != kCallEventType)
            return QObject::event(aEvent);
        RunQueuedCalls(nullptr, 1); // one event per call, as other events come in between
        return true;
    }
};

std::mutex gLock;
std::unordered_map<HWND, TWndObject *> gWindows;
std::atomic<HWND> gNextHandle{0x1000};

TMainCaller *MainCaller()
{
    static std::mutex lock;
    static QPointer<TMainCaller> caller;
    std::lock_guard<std::mutex> g(lock);
    QCoreApplication *app = QCoreApplication::instance();
    // Without Qt's application object nothing would ever run a queued call.
    if (!app)
        return nullptr;
    if (!caller) {
        auto *made = new TMainCaller;
        made->moveToThread(app->thread());
        // Goes with the application object, in the main thread that destroys it, so no
        // Qt object of ours outlives main.
        QObject::connect(app, &QObject::destroyed, [made] {
            delete made;
            // Nothing runs what is still queued: a thread waiting for its call is told so.
            std::deque<TQueuedCall> left;
            {
                std::lock_guard<std::mutex> g(gCallLock);
                left.swap(gCalls);
            }
        });
        caller = made;
    }
    return caller.data();
}

TWndObject *FindWnd(HWND aWnd)
{
    auto it = gWindows.find(aWnd);
    return it == gWindows.end() ? nullptr : it->second;
}

} // namespace

bool IsMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

namespace {

// Any thread: queues a call and tells the main thread's event loop and a waiting main thread.
bool QueueCall(TQueuedCall aCall)
{
    TMainCaller *caller = MainCaller();
    if (!caller)
        return false; // the application has ended: nothing runs queued calls any more
    aCall.Origin = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> g(gCallLock);
        gCalls.push_back(std::move(aCall));
    }
    QCoreApplication::postEvent(caller, new TCallEvent);
    NoteCallQueued();
    return true;
}

} // namespace

bool RunOnMainThreadSyncIn(const TCallContext &aContext, const std::function<void()> &aProc)
{
    if (IsMainThread()) {
        TQueuedCall call{aProc, nullptr, aContext, {}};
        if (FateOf(call) != TCallFate::Run)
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
    quint64 seen;
    {
        std::lock_guard<std::mutex> g(gCallLock);
        seen = gCallCount;
    }
    RunQueuedCalls(aOrigin, QueuedCallCount());
    if (aTimeoutMs > 0) {
        {
            std::unique_lock<std::mutex> g(gCallLock);
            gCallQueued.wait_for(g, std::chrono::milliseconds(aTimeoutMs), [&] { return gCallCount != seen; });
        }
        RunQueuedCalls(aOrigin, QueuedCallCount());
    }
    return true;
}

} // namespace

TMainThreadWait::TMainThreadWait(TCallContext aWaiter, std::thread::id aThread)
    : FWaiter(std::move(aWaiter)), FThread(aThread), FOnMain(QCoreApplication::instance() && IsMainThread())
{
    if (FOnMain && FWaiter)
        gWaiters.push_back(FWaiter.get());
}

TMainThreadWait::~TMainThreadWait()
{
    if (!FOnMain || !FWaiter)
        return;
    gWaiters.erase(std::find(gWaiters.begin(), gWaiters.end(), FWaiter.get()));
    // The calls kept back meanwhile go on with the event loop, which runs one per event.
    const size_t kept = QueuedCallCount();
    if (TMainCaller *caller = kept ? MainCaller() : nullptr)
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
    NoteCallQueued();
}

HWND AllocateHWnd(TWndMethod aMethod)
{
    HWND h = 0;
    RunOnMainThreadSync([&] {
        h = gNextHandle.fetch_add(1);
        auto *w = new TWndObject(h, std::move(aMethod));
        std::lock_guard<std::mutex> g(gLock);
        gWindows[h] = w;
    });
    return h;
}

void DeallocateHWnd(HWND aWnd)
{
    if (!aWnd)
        return;
    RunOnMainThreadSync([aWnd] {
        TWndObject *w = nullptr;
        {
            std::lock_guard<std::mutex> g(gLock);
            w = FindWnd(aWnd);
            if (!w)
                return;
            gWindows.erase(aWnd);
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
    std::lock_guard<std::mutex> g(gLock);
    return FindWnd(aWnd) != nullptr;
}

bool PostMessage(HWND aWnd, UINT aMsg, WPARAM aWParam, LPARAM aLParam)
{
    std::lock_guard<std::mutex> g(gLock);
    TWndObject *w = FindWnd(aWnd);
    if (!w)
        return false;
    QCoreApplication::postEvent(w, new TMsgEvent(TMessage{aMsg, aWParam, aLParam, 0}));
    return true;
}

LRESULT SendMessage(HWND aWnd, UINT aMsg, WPARAM aWParam, LPARAM aLParam)
{
    if (IsMainThread()) {
        TWndObject *w = nullptr;
        {
            std::lock_guard<std::mutex> g(gLock);
            w = FindWnd(aWnd);
        }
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
        TWndObject *w = nullptr;
        {
            std::lock_guard<std::mutex> g(gLock);
            w = FindWnd(aWnd);
        }
        if (w) {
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
        std::lock_guard<std::mutex> g(gLock);
        if (TWndObject *w = FindWnd(aWnd)) {
            w->SetTimer(aIDEvent, aElapseMs);
            r = aIDEvent ? aIDEvent : 1;
        }
    });
    return r;
}

bool KillTimer(HWND aWnd, UINT_PTR aIDEvent)
{
    bool r = false;
    RunOnMainThreadSync([&] {
        std::lock_guard<std::mutex> g(gLock);
        if (TWndObject *w = FindWnd(aWnd))
            r = w->KillTimer(aIDEvent);
    });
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
    {
        std::lock_guard<std::mutex> g(gLock);
        for (auto &[h, w] : gWindows) {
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
    for (;;) {
        TWndObject *due = nullptr;
        UINT_PTR id = 0;
        {
            std::lock_guard<std::mutex> g(gLock);
            const TVirtualTimer *best = nullptr;
            for (auto &[h, w] : gWindows)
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
    RunOnMainThreadSync([&] {
        std::lock_guard<std::mutex> g(gLock);
        if (TWndObject *w = FindWnd(aWnd))
            r = w->Interval(aIDEvent);
    });
    return r;
}

void SetUnhandledExceptionHook(TUnhandledExceptionHook aHook)
{
    std::lock_guard<std::mutex> g(gHookLock);
    gHook = std::move(aHook);
}

TUnhandledExceptionHook GetUnhandledExceptionHook()
{
    std::lock_guard<std::mutex> g(gHookLock);
    return gHook;
}

void ReportUnhandledException(const char *aWhere) noexcept
{
    TUnhandledExceptionHook hook;
    {
        std::lock_guard<std::mutex> g(gHookLock);
        hook = gHook;
    }
    if (!hook)
        return;
    try {
        hook(aWhere);
    } catch (...) {
    }
}
