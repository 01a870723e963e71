#pragma once
// Window handles with posted and sent messages, message-only windows and timers on Qt's
// event loop. Every window lives in the main thread: a post from any thread is delivered
// there; a send from another thread waits until the main thread has handled it.
#include "platform/WinTypes.h"

#include <functional>

using TWndMethod = std::function<void(TMessage &)>;

// Creates a message-only window whose window procedure is aMethod; returns its handle.
HWND AllocateHWnd(TWndMethod aMethod);
// Destroys the window: its timers stop and messages still queued for it are dropped.
void DeallocateHWnd(HWND aWnd);
bool IsWindow(HWND aWnd);

// Queues the message for the window's thread; false when the window does not exist.
bool PostMessage(HWND aWnd, UINT aMsg, WPARAM aWParam, LPARAM aLParam);
// Runs the window procedure and returns the message result (0 when the window does not
// exist or vanished before handling). From another thread the caller waits.
LRESULT SendMessage(HWND aWnd, UINT aMsg, WPARAM aWParam, LPARAM aLParam);
// The default window procedure: no message has a default meaning here.
LRESULT DefWindowProc(HWND aWnd, UINT aMsg, WPARAM aWParam, LPARAM aLParam);

// Timers deliver WM_TIMER (wParam = id) to the window procedure every aElapseMs.
// Setting an existing id restarts it with the new interval. Main thread only.
UINT_PTR SetTimer(HWND aWnd, UINT_PTR aIDEvent, UINT aElapseMs);
bool KillTimer(HWND aWnd, UINT_PTR aIDEvent);
// The interval of a running timer; 0 when the window has no such timer running.
UINT GetTimerInterval(HWND aWnd, UINT_PTR aIDEvent);

// A virtual clock for the timers, so that tests check timing rules without waiting. While
// it is on, timers set (or set again) run on it instead of the event loop: they fire only
// when AdvanceVirtualTimers moves the clock past their due time. Switching it off hands the
// timers it holds back to the event loop with their intervals. Main thread only.
void SetVirtualTimers(bool aOn);
bool VirtualTimersOn();
// Moves the virtual clock aMs on, delivering WM_TIMER for every timer that falls due on the
// way, in the order of their due times (a timer due several times fires as often, and a
// timer set by a handler on the way takes part); returns how many were delivered.
int AdvanceVirtualTimers(UINT aMs);

// The main thread is the thread of the Qt application object.
bool IsMainThread();
// Runs aProc on the main thread and waits for it (at once when already there).
// Exceptions of aProc are passed back to the caller.
void RunOnMainThreadSync(const std::function<void()> &aProc);
// Work that need not be waited for goes through RunOnMain (platform/MainThread.h), which
// drops it when the object it touches is gone.
//
// Main thread: runs the calls other threads queued for it (RunOnMain, the one above, sent
// messages; nothing else of the event queue), waiting up to aTimeoutMs for one when none is
// queued. For a main thread that waits for a worker, as the worker may be waiting for it.
// False off the main thread. It runs the calls of every thread: an object that waits for
// its own thread in its destructor uses TThread::WaitFor, which runs only that thread's.
bool CheckSynchronize(int aTimeoutMs = 0);
// Wakes a main thread waiting in CheckSynchronize (a worker it waits for has finished).
void WakeMainThread();

// Where exceptions that escape a window procedure, a timer or a queued call go. The log
// installs a handler that writes them; without one they are dropped.
using TUnhandledExceptionHook = std::function<void(const char *aWhere)>;
void SetUnhandledExceptionHook(TUnhandledExceptionHook aHook);
// The hook installed now (to put it back after replacing it for a while).
TUnhandledExceptionHook GetUnhandledExceptionHook();
// Called inside a catch block: reports the current exception through the hook.
void ReportUnhandledException(const char *aWhere) noexcept;
