#include "TCPClient/UnloadJobThread.h"

#include "SDK/Log.h"
#include "platform/Messages.h"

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
    {
        std::lock_guard<std::mutex> g(FLock);
        left.swap(FJobList);
    }
    try {
        left.clear();
    } catch (...) {
        Log(QStringLiteral("UnloadJobThread.Destroy except ") + ExceptionMessage(std::current_exception()));
    }
}

namespace {
// What a waiting job holds in memory: the content it carries.
Int64 JobWeight(const TIdJobPtr &aJob)
{
    if (auto *job = dynamic_cast<TJob *>(aJob.get()))
        return job->GetJobSize();
    return 0;
}
} // namespace

void TUnloadJobThread::Queued(const TIdJobPtr &aJob, Int64 aWeight)
{
    FJobList.push_back(aJob);
    FWeights.push_back(aWeight);
    FQueuedBytes += aWeight;
    FPeakJobs = std::max(FPeakJobs, FJobList.size());
    FPeakBytes = std::max(FPeakBytes, FQueuedBytes);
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
    std::unique_lock<std::mutex> g(FLock);
    while (!FJobList.empty() && (FJobList.size() >= MaxQueuedJobs || FQueuedBytes >= MaxQueuedBytes)) {
        if (Terminated() || (aGiveUp && aGiveUp()))
            return;
        FRoomEvent.wait_for(g, std::chrono::milliseconds(50));
    }
}

size_t TUnloadJobThread::PeakQueuedJobs()
{
    std::lock_guard<std::mutex> g(FLock);
    return FPeakJobs;
}

Int64 TUnloadJobThread::PeakQueuedBytes()
{
    std::lock_guard<std::mutex> g(FLock);
    return FPeakBytes;
}

void TUnloadJobThread::TerminatedSet()
{
    FDeliveries.Close();
    {
        std::lock_guard<std::mutex> g(FLock);
        FWorkSignalled = true;
    }
    FWorkEvent.notify_all();
    FRoomEvent.notify_all();
}

void TUnloadJobThread::Execute()
{
    bool listWasEmpty = true;
    while (!Terminated()) {
        TIdJobPtr job;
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
                FQueuedBytes -= FWeights.front();
                FWeights.pop_front();
                FRoomEvent.notify_all();
            }
            listWasEmpty = FJobList.empty();
            FCurrentJob = job;
        }
        if (job)
            Deliver(job);
        std::lock_guard<std::mutex> g(FLock);
        FCurrentJob.reset();
    }
}

void TUnloadJobThread::Deliver(const TIdJobPtr &aJob)
{
    // A job dropped from its queue may still be inside its run step on the connection
    // thread; nothing touches it here before that step has left it.
    aJob->WaitUntilLeft();
    QString caption;
    try {
        caption = aJob->GetCaption() + QStringLiteral("; ");
    } catch (...) {
    }
    try {
        aJob->DoAsyncUpload([this] { return GetIsTerminated(); });
    } catch (...) {
        Log(QStringLiteral("EXCEPTION JOB DoAsyncUpload()=") + caption + ExceptionMessage(std::current_exception()));
    }
    if (Terminated())
        return;

    Log(QStringLiteral("BEFORE JOB DONE SYNC=") + caption);
    TClientContainer *container = FClientContainer;
    // Waits for the main thread; one that is stopping this thread drops the delivery.
    RunOnMainSync(FDeliveries, [aJob, container, caption] {
        bool free = aJob->DefFreeOnDone;
        try {
            aJob->NotifyJobDone(container, free);
        } catch (...) {
            Log(QStringLiteral("TUnloadJobThread.DoNotifyJobDone(\"") + caption + QStringLiteral("\") except free=")
                + (free ? QStringLiteral("True") : QStringLiteral("False")) + QLatin1Char(' ')
                + ExceptionMessage(std::current_exception()));
        }
    });
    Log(QStringLiteral("JOB DONE SYNC=") + caption);
}
