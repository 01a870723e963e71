#pragma once
// The program-wide state of the platform layer itself: the calls queued for the main thread
// and the waits that hold some of them back, the message-only windows by their handles, the
// lifetimes bound to QObjects, where unhandled exceptions are reported, and two caches (the
// names of types, the time zone's offset). The program's application object holds one made
// before every other set and ended after them, while Qt's application object exists; a test
// program has one for its whole run (tests/support/TestMain.cpp).
//
// With none installed: nothing runs queued calls, so a call queued then is dropped (a
// waiting thread is told it did not run), as after Qt's application object has gone; no
// window is found; an exception is not reported; the caches are not kept. Making a window
// or binding a lifetime raises EServicesMissing.
//
// Workers read the set (queue calls, post messages): it is made before they start and ends
// after they end, like every set. Its parts are defined where they are used (Messages.cpp,
// MainThread.cpp).
#include "platform/MainThreadQueue.h"
#include "platform/Messages.h"
#include "platform/Services.h"

#include <QMetaObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class QObject;
class TWndObject;

// The main thread's queue, the window handles and the bound lifetimes are the process's, not
// a set's: a set made inside another (a test that makes the program's application object)
// shares them with it, as a window made under the outer set may be freed under the inner one
// and a call queued under one may run under the other. The last set that holds a part ends it.
// A base of the set, so that it is made while the outer set is still the installed one.
struct TPlatformShared
{
    TPlatformShared();

    // A call queued for the main thread; a sync one has Done, told whether it ran.
    struct TQueuedCall
    {
        std::function<void()> Proc;
        std::shared_ptr<std::promise<bool>> Done;
        TCallContext Context;
        std::thread::id Origin;
    };
    // Calls queued for the main thread (Messages.cpp).
    struct TMainCalls
    {
        // Nothing runs what is still queued: the caller goes, a waiting thread is told.
        ~TMainCalls();
        std::mutex Lock;
        std::condition_variable Queued;
        quint64 Count = 0; // how many calls were ever queued, for a main thread waiting for one
        std::deque<TQueuedCall> Calls;
        // Main thread only: the waiters of the waits for threads in progress, innermost last.
        std::vector<const std::atomic<bool> *> Waiters;
        // The object in the main thread whose events run the calls: made by the first call,
        // ended with these or with Qt's application object, whichever goes first.
        std::mutex CallerLock;
        QObject *Caller = nullptr;
    };
    // The message-only windows by their handles (Messages.cpp).
    struct TWindows
    {
        // Windows nobody freed go, their timers with them.
        ~TWindows();
        std::mutex Lock;
        std::unordered_map<HWND, TWndObject *> Map;
        std::atomic<HWND> NextHandle{0x1000};
    };
    // The lifetimes bound to QObjects (BoundLifetime), each until its object is destroyed
    // (MainThread.cpp).
    struct TBoundLifetimes
    {
        // They close (calls on them are dropped) and no longer hear of their objects.
        ~TBoundLifetimes();
        struct TBound
        {
            std::unique_ptr<TLifetime> Lifetime;
            QMetaObject::Connection Destroyed;
        };
        std::mutex Lock;
        std::unordered_map<const QObject *, TBound> Map;
    };

    std::shared_ptr<TMainCalls> MainCalls;
    std::shared_ptr<TWindows> Windows;
    std::shared_ptr<TBoundLifetimes> Bound;
};

class TPlatformServices : public TPlatformShared, public TServiceSet<TPlatformServices>
{
public:
    static constexpr const char *kName = "platform services";
    TPlatformServices();
    ~TPlatformServices();

    // Where exceptions that escape a window procedure, a timer or a queued call go.
    std::mutex HookLock;
    TUnhandledExceptionHook UnhandledExceptionHook;

    // Class names, worked out once per type (the type_info names live as long as the program).
    std::mutex TypeNameLock;
    std::unordered_map<const char *, QString> TypeNames;
    // The time zone's offset from UTC and the second it was looked up in (SystemNowLocal).
    std::atomic<Int64> ZoneOffsetSecond{std::numeric_limits<Int64>::min()};
    std::atomic<Int64> ZoneOffset{0};
};
