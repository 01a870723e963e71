#include "TCPClient/UnloadJobThread.h"

#include "SDK/Log.h"
#include "platform/Messages.h"

#include <algorithm>
#include <chrono>

// The jobs ready for the main thread. Once the uploader stops, nothing more is delivered:
// what is still waiting is let go undelivered.
struct TUnloadJobThread::TDeliveries
{
    explicit TDeliveries(TClientContainer *aContainer) : Container(aContainer) {}

    struct TReady
    {
        TIdJobPtr Job;
        QString Caption; // empty when nothing is logged
        Int64 Weight = 0;
    };
    std::mutex Lock;
    std::deque<TReady> Ready;
    bool Posted = false; // a call to DeliverWaiting is on its way to the main thread
    bool Cancelled = false;
    TClientContainer *const Container;

    // Jobs handed over and not yet delivered, and the bytes they hold.
    size_t PendingJobs = 0;
    Int64 PendingBytes = 0;
    size_t PeakJobs = 0;
    Int64 PeakBytes = 0;
    std::condition_variable Room;

    // Under Lock.
    void Add(Int64 aWeight)
    {
        ++PendingJobs;
        PendingBytes += aWeight;
        PeakJobs = std::max(PeakJobs, PendingJobs);
        PeakBytes = std::max(PeakBytes, PendingBytes);
    }
    void Release(Int64 aWeight)
    {
        std::lock_guard<std::mutex> g(Lock);
        if (PendingJobs > 0)
            --PendingJobs;
        PendingBytes -= aWeight;
        Room.notify_all();
    }
};

TUnloadJobThread::TUnloadJobThread(TClientContainer *aClientContainer)
    : TThread(true), FClientContainer(aClientContainer), FDeliveries(std::make_shared<TDeliveries>(aClientContainer))
{
    NameForDebugging = QStringLiteral("KYTUploader");
}

TUnloadJobThread::~TUnloadJobThread()
{
    Terminate();
    WaitFor();
    FClientContainer = nullptr;
    std::deque<TIdJobPtr> left;
    std::deque<TDeliveries::TReady> undelivered;
    {
        std::lock_guard<std::mutex> g(FLock);
        left.swap(FJobList);
    }
    {
        std::lock_guard<std::mutex> g(FDeliveries->Lock);
        FDeliveries->Cancelled = true;
        undelivered.swap(FDeliveries->Ready);
    }
    try {
        undelivered.clear();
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
    std::lock_guard<std::mutex> g(FDeliveries->Lock);
    FDeliveries->Add(aWeight);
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
    TDeliveries &d = *FDeliveries;
    std::unique_lock<std::mutex> g(d.Lock);
    while (d.PendingJobs > 0 && (d.PendingJobs >= MaxQueuedJobs || d.PendingBytes >= MaxQueuedBytes)) {
        if (d.Cancelled || Terminated() || (aGiveUp && aGiveUp()))
            return;
        d.Room.wait_for(g, std::chrono::milliseconds(50));
    }
}

bool TUnloadJobThread::HasRoom()
{
    TDeliveries &d = *FDeliveries;
    std::lock_guard<std::mutex> g(d.Lock);
    return d.PendingJobs == 0 || (d.PendingJobs < MaxQueuedJobs && d.PendingBytes < MaxQueuedBytes);
}

size_t TUnloadJobThread::PeakQueuedJobs()
{
    std::lock_guard<std::mutex> g(FDeliveries->Lock);
    return FDeliveries->PeakJobs;
}

Int64 TUnloadJobThread::PeakQueuedBytes()
{
    std::lock_guard<std::mutex> g(FDeliveries->Lock);
    return FDeliveries->PeakBytes;
}

void TUnloadJobThread::TerminatedSet()
{
    {
        std::lock_guard<std::mutex> g(FLock);
        FWorkSignalled = true;
    }
    FWorkEvent.notify_all();
    std::lock_guard<std::mutex> g(FDeliveries->Lock);
    FDeliveries->Cancelled = true;
    FDeliveries->Room.notify_all();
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
        }
    }
    try {
        aJob->DoAsyncUpload([this] { return GetIsTerminated(); });
    } catch (...) {
        if (!logged) {
            try {
                caption = aJob->GetCaption() + QStringLiteral("; ");
            } catch (...) {
            }
        }
        Log(QStringLiteral("EXCEPTION JOB DoAsyncUpload()=") + caption + ExceptionMessage(std::current_exception()));
    }
    if (Terminated()) {
        FDeliveries->Release(aWeight);
        return;
    }

    if (logged)
        Log(QStringLiteral("BEFORE JOB DONE SYNC=") + caption);
    bool post = false;
    {
        std::lock_guard<std::mutex> g(FDeliveries->Lock);
        if (FDeliveries->Cancelled)
            return;
        FDeliveries->Ready.push_back({aJob, logged ? caption : QString(), aWeight});
        post = !FDeliveries->Posted;
        FDeliveries->Posted = true;
    }
    if (post)
        RunOnMainThreadAsync([deliveries = FDeliveries] { DeliverWaiting(deliveries); });
}

void TUnloadJobThread::DeliverWaiting(const std::shared_ptr<TDeliveries> &aDeliveries)
{
    // One job per call: what a delivery posts to the main thread (bus messages among them)
    // is handled before the next job is delivered, as when each delivery was a call of its
    // own. The next call is queued behind those events.
    TDeliveries::TReady next;
    {
        std::lock_guard<std::mutex> g(aDeliveries->Lock);
        if (aDeliveries->Cancelled || aDeliveries->Ready.empty()) {
            aDeliveries->Posted = false;
            return;
        }
        next = std::move(aDeliveries->Ready.front());
        aDeliveries->Ready.pop_front();
    }
    {
        const TIdJobPtr &job = next.Job;
        bool free = job->DefFreeOnDone;
        try {
            job->NotifyJobDone(aDeliveries->Container, free);
        } catch (...) {
            QString caption = next.Caption;
            if (caption.isEmpty()) {
                try {
                    caption = job->GetCaption() + QStringLiteral("; ");
                } catch (...) {
                }
            }
            Log(QStringLiteral("TUnloadJobThread.DoNotifyJobDone(\"") + caption + QStringLiteral("\") except free=")
                + (free ? QStringLiteral("True") : QStringLiteral("False")) + QLatin1Char(' ')
                + ExceptionMessage(std::current_exception()));
        }
        aDeliveries->Release(next.Weight);
        if (!next.Caption.isEmpty())
            Log(QStringLiteral("JOB DONE SYNC=") + next.Caption);
    }
    std::lock_guard<std::mutex> g(aDeliveries->Lock);
    if (aDeliveries->Cancelled || aDeliveries->Ready.empty())
        aDeliveries->Posted = false;
    else
        RunOnMainThreadAsync([aDeliveries] { DeliverWaiting(aDeliveries); });
}
