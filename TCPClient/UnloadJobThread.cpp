#include "TCPClient/UnloadJobThread.h"

#include "TCPClient/CustomShortMsgJob.h"

#include "SDK/Log.h"
#include "TCPClient/ClientContainer.h"
#include "TCPClient/OnlineJob.h"
#include "platform/MainThread.h"
#include "platform/MainThreadPosts.h"

#include <algorithm>
#include <chrono>

TUnloadJobThread::TUnloadJobThread(TClientContainer *aClientContainer)
    : TThread(true), FClientContainer(aClientContainer)
{
    NameForDebugging = QStringLiteral("KYTUploader");
}

TUnloadJobThread::~TUnloadJobThread()
{
    Terminate();
    WaitFor();
    FClientContainer = nullptr;
    std::deque<TIdJobPtr> left;
    std::deque<TReady> undelivered;
    {
        std::lock_guard<std::mutex> g(FLock);
        left.swap(FJobList);
    }
    {
        std::lock_guard<std::mutex> g(FReadyLock);
        undelivered.swap(FReady);
    }
    try {
        undelivered.clear();
        left.clear();
    } catch (...) {
        Log(QStringLiteral("UnloadJobThread.Destroy except ") + ExceptionMessage(std::current_exception()));
    }
}

namespace {
// What a waiting job holds in memory: the content it carries. A received-message job whose
// answer came without content (a subscription whose records arrive pushed) weighs nothing:
// its size is not asked for, since asking logs the missing content as a fault.
Int64 JobWeight(const TIdJobPtr &aJob)
{
    if (auto *shortMsg = dynamic_cast<TCustomShortMsgJob *>(aJob.get()); shortMsg && !shortMsg->HasContent())
        return 0;
    if (auto *job = dynamic_cast<TJob *>(aJob.get()))
        return job->GetJobSize();
    return 0;
}
} // namespace

void TUnloadJobThread::Queued(const TIdJobPtr &aJob, Int64 aWeight)
{
    FJobList.push_back(aJob);
    FWeights.push_back(aWeight);
    std::lock_guard<std::mutex> g(FReadyLock);
    ++FPendingJobs;
    FPendingBytes += aWeight;
    FPeakJobs = std::max(FPeakJobs, FPendingJobs);
    FPeakBytes = std::max(FPeakBytes, FPendingBytes);
}

void TUnloadJobThread::Release(Int64 aWeight)
{
    std::lock_guard<std::mutex> g(FReadyLock);
    if (FPendingJobs > 0)
        --FPendingJobs;
    FPendingBytes -= aWeight;
    FRoom.notify_all();
}

void TUnloadJobThread::AddJob(const TIdJobPtr &aJob)
{
    if (!aJob)
        return;
    // Weighed by the thread that ran the job, before anyone else can touch it.
    const Int64 weight = JobWeight(aJob);
    {
        std::lock_guard<std::mutex> g(FLock);
        Queued(aJob, weight);
        FWorkSignalled = true;
    }
    FWorkEvent.notify_all();
}

void TUnloadJobThread::AddJobList(const std::vector<TIdJobPtr> &aJobList)
{
    {
        std::lock_guard<std::mutex> g(FLock);
        for (const TIdJobPtr &job : aJobList)
            if (job)
                Queued(job, 0); // dropped jobs, possibly still inside their run step
        FWorkSignalled = true;
    }
    FWorkEvent.notify_all();
}

void TUnloadJobThread::WaitForRoom(const std::function<bool()> &aGiveUp)
{
    std::unique_lock<std::mutex> g(FReadyLock);
    while (FPendingJobs > 0 && (FPendingJobs >= MaxQueuedJobs || FPendingBytes >= MaxQueuedBytes)) {
        if (Terminated() || (aGiveUp && aGiveUp()))
            return;
        FRoom.wait_for(g, std::chrono::milliseconds(50));
    }
}

bool TUnloadJobThread::HasRoom()
{
    std::lock_guard<std::mutex> g(FReadyLock);
    return FPendingJobs == 0 || (FPendingJobs < MaxQueuedJobs && FPendingBytes < MaxQueuedBytes);
}

size_t TUnloadJobThread::PeakQueuedJobs()
{
    std::lock_guard<std::mutex> g(FReadyLock);
    return FPeakJobs;
}

Int64 TUnloadJobThread::PeakQueuedBytes()
{
    std::lock_guard<std::mutex> g(FReadyLock);
    return FPeakBytes;
}

size_t TUnloadJobThread::ReadyCount()
{
    std::lock_guard<std::mutex> g(FReadyLock);
    return FReady.size();
}

void TUnloadJobThread::TerminatedSet()
{
    {
        std::lock_guard<std::mutex> g(FLock);
        FWorkSignalled = true;
    }
    FWorkEvent.notify_all();
    // A connection thread waiting for room gives up; nothing more is delivered.
    std::lock_guard<std::mutex> g(FReadyLock);
    FRoom.notify_all();
}

void TUnloadJobThread::Execute()
{
    bool listWasEmpty = true;
    while (!Terminated()) {
        TIdJobPtr job;
        Int64 weight = 0;
        {
            std::unique_lock<std::mutex> g(FLock);
            if (listWasEmpty || FJobList.empty()) {
                // Auto-reset event, waited for in slices so that a stop is seen.
                while (!FWorkSignalled && !Terminated())
                    FWorkEvent.wait_for(g, std::chrono::milliseconds(100));
                FWorkSignalled = false;
            }
            if (Terminated())
                break;
            if (!FJobList.empty()) {
                job = std::move(FJobList.front());
                FJobList.pop_front();
                weight = FWeights.front();
                FWeights.pop_front();
            }
            listWasEmpty = FJobList.empty();
            FCurrentJob = job;
        }
        if (job)
            Deliver(job, weight);
        std::lock_guard<std::mutex> g(FLock);
        FCurrentJob.reset();
    }
}

void TUnloadJobThread::Deliver(const TIdJobPtr &aJob, Int64 aWeight)
{
    // A job dropped from its queue may still be inside its run step on the connection
    // thread; nothing touches it here before that step has left it.
    aJob->WaitUntilLeft();
    const bool logged = LogWanted();
    QString caption;
    if (logged) {
        try {
            caption = aJob->GetCaption() + QStringLiteral("; ");
        } catch (...) {
            // A job that cannot give its caption is logged without it.
        }
    }
    try {
        aJob->DoAsyncUpload([this] { return GetIsTerminated(); });
    } catch (...) {
        if (!logged) {
            try {
                caption = aJob->GetCaption() + QStringLiteral("; ");
            } catch (...) {
                // A job that cannot give its caption is logged without it.
            }
        }
        Log(QStringLiteral("EXCEPTION JOB DoAsyncUpload()=") + caption + ExceptionMessage(std::current_exception()));
    }
    if (Terminated()) {
        Release(aWeight);
        return;
    }

    if (logged)
        Log(QStringLiteral("BEFORE JOB DONE SYNC=") + caption);
    bool post = false;
    {
        std::lock_guard<std::mutex> g(FReadyLock);
        if (Terminated())
            return;
        FReady.push_back({aJob, logged ? caption : QString(), aWeight});
        post = !FPosted;
        FPosted = true;
    }
    if (post)
        RunOnMain(FLifetime, [this] { DeliverWaiting(); });
}

namespace {

bool DeliveredInRuns(const TIdJobPtr &aJob)
{
    const auto *received = dynamic_cast<const TRIPMJob *>(aJob.get());
    return received && received->MessageRead() && !received->OnAsyncJobUpload;
}

} // namespace

void TUnloadJobThread::DeliverWaiting()
{
    // What a delivery posts to the main thread (bus messages among them) is handled before
    // the next job is delivered, as when each delivery was a call of its own: after a
    // delivery that posted something, the next call is queued behind it. A delivery that
    // posted nothing leaves nothing to wait for, so the next waiting job follows in the same
    // call, which spares the main thread a wake-up and an event-loop pass per job (most
    // answers and status updates post nothing). Received messages that wait together are
    // delivered in one run, inside which their store keeps them in one batch of writes (and
    // what must wait until they are stored waits for the run's end). Either way a call gives
    // other events their turn after a slice of main-thread time.
    const auto until = std::chrono::steady_clock::now() + FDeliveryRunSlice;
    const quint64 postsBefore = MainThreadPostsByThisThread();
    for (;;) {
        TReady next;
        {
            std::lock_guard<std::mutex> g(FReadyLock);
            if (Terminated() || FReady.empty()) {
                FPosted = false;
                return;
            }
            next = std::move(FReady.front());
            FReady.pop_front();
        }
        if (FClientContainer && DeliveredInRuns(next.Job)) {
            FClientContainer->BeginDeliveryRun();
            for (;;) {
                DeliverOne(next);
                if (std::chrono::steady_clock::now() >= until)
                    break;
                std::lock_guard<std::mutex> g(FReadyLock);
                if (Terminated() || FReady.empty() || !DeliveredInRuns(FReady.front().Job))
                    break;
                next = std::move(FReady.front());
                FReady.pop_front();
            }
            FClientContainer->EndDeliveryRun();
        } else {
            DeliverOne(next);
        }
        const bool posted = MainThreadPostsByThisThread() != postsBefore;
        std::lock_guard<std::mutex> g(FReadyLock);
        if (Terminated() || FReady.empty()) {
            FPosted = false;
            return;
        }
        if (posted || std::chrono::steady_clock::now() >= until) {
            RunOnMain(FLifetime, [this] { DeliverWaiting(); });
            return;
        }
    }
}

void TUnloadJobThread::DeliverOne(TReady &aNext)
{
    const TIdJobPtr &job = aNext.Job;
    bool free = job->DefFreeOnDone;
    try {
        job->NotifyJobDone(FClientContainer, free);
    } catch (...) {
        QString caption = aNext.Caption;
        if (caption.isEmpty()) {
            try {
                caption = job->GetCaption() + QStringLiteral("; ");
            } catch (...) {
                // A job that cannot give its caption is logged without it.
            }
        }
        Log(QStringLiteral("TUnloadJobThread.DoNotifyJobDone(\"") + caption + QStringLiteral("\") except free=")
            + (free ? QStringLiteral("True") : QStringLiteral("False")) + QLatin1Char(' ')
            + ExceptionMessage(std::current_exception()));
    }
    Release(aNext.Weight);
    if (!aNext.Caption.isEmpty())
        Log(QStringLiteral("JOB DONE SYNC=") + aNext.Caption);
}
