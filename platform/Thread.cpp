#include "platform/Thread.h"

#include "platform/MainThreadQueue.h"
#include "platform/Messages.h"

#include <QThread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>

namespace {
// The TThread running on this thread, if any.
thread_local TThread *tCurrent = nullptr; // static: per-thread
}

TThread::TThread(TLifetime &aWaiter, bool aCreateSuspended) : FWaiter(TLifetimeAccess::State(aWaiter))
{
    if (!aCreateSuspended)
        Start();
}

TThread::TThread(QObject *aWaiter, bool aCreateSuspended) : TThread(BoundLifetime(aWaiter), aCreateSuspended) {}

TThread::TThread(bool aCreateSuspended) : FWaiter(TLifetimeAccess::State(FLifetime))
{
    if (!aCreateSuspended)
        Start();
}

TThread::~TThread()
{
    FLifetime.Close();
    FTerminated = true;
    if (FThread.joinable()) {
        if (FThread.get_id() == std::this_thread::get_id()) {
            FThread.detach(); // a thread freeing itself
        } else {
            // Whoever destroys a thread it has not waited for is being destroyed itself
            // (the thread is its member) or is done with what the thread hands it.
            FWaiter->store(false);
            WaitUntilFinished();
            FThread.join();
        }
    }
}

void TThread::WaitUntilFinished()
{
    // The thread may be blocked on the main thread (Synchronize, SendMessage): a main thread
    // that waits for it runs what it queued meanwhile, except what the waiter gets.
    TMainThreadWait wait(FWaiter, FThread.get_id());
    while (!FFinished.load() && wait.RunCalls(10)) {
    }
}

void TThread::Start()
{
    // Held until FThread is assigned: a thread that frees itself must not run its
    // destructor while this assignment is still writing into the object.
    std::lock_guard<std::mutex> g(FStartLock);
    if (FStarted)
        return;
    FStarted = true;
    FThread = std::thread([this] { Run(); });
}

void TThread::Run()
{
    {
        std::lock_guard<std::mutex> g(FStartLock); // Start has finished with this object
    }
    tCurrent = this;
    EnsureThreadSignalStack();
    if (!NameForDebugging.isEmpty())
        pthread_setname_np(pthread_self(), NameForDebugging.left(15).toLocal8Bit().constData());
    try {
        Execute();
    } catch (...) {
        ReportUnhandledException("TThread.Execute");
    }
    FFinished = true;
    WakeMainThread();
    const bool selfFree = FreeOnTerminate;
    auto onTerminate = OnTerminate;
    if (onTerminate) {
        // The main thread may be the one waiting for us; never block on it here.
        RunOnMain(FLifetime, [this, onTerminate, selfFree] {
            try {
                onTerminate(this);
            } catch (...) {
                ReportUnhandledException("TThread.OnTerminate");
            }
            if (selfFree)
                delete this;
        });
        tCurrent = nullptr;
        return;
    }
    tCurrent = nullptr;
    if (selfFree)
        delete this;
}

void TThread::Terminate()
{
    FTerminated = true;
    TerminatedSet();
}

int TThread::WaitFor()
{
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) {
        WaitUntilFinished();
        FThread.join();
    }
    return ReturnValue;
}

void TThread::Synchronize(const std::function<void()> &aProc)
{
    if (TThread *current = CurrentThread())
        RunOnMainThreadSyncIn(current->FWaiter, aProc);
    else
        RunOnMainThreadSync(aProc);
}

bool TThread::IsMainThread()
{
    return ::IsMainThread();
}

TThread *TThread::CurrentThread()
{
    return tCurrent;
}

void TThread::SleepUnlessTerminated(int aMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(aMs);
    while (!Terminated() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(aMs, 10)));
}

void TThread::MakeCurrentThreadBackground(const QString &aName)
{
    pthread_setname_np(pthread_self(), aName.left(15).toLocal8Bit().constData());
    // The nice value is the thread's own here, not the process's.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
}
