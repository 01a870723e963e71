/*
 * Gathers finished jobs and points from other threads and hands them to a worker thread in
 * batches, with progress reporting for the work on them. AddJob and AddPoint append to a locked
 * queue and raise a wake flag; FillObjects, run by the worker, waits for that flag, lets a burst
 * of pushed messages collect, swaps the queue out and unpacks it into the process list. The
 * progress methods then pass percent and text to the report on the main thread. Closing the
 * lifetime object comes first when the thread ends, and DoSynchronize refuses calls from then on.
 */
#include "TCPClient/ProgressThread.h"

#include "SDK/Log.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/OnlineJob.h"
#include "platform/DateTime.h"
#include "platform/Messages.h"

#include <chrono>
#include <cmath>
#include <typeinfo>

TProgressThread::TProgressThread(TStoreCatalogClient *aCashCatalogClient, TProgressReport *aProgress)
    : TThread(true), FCashCatalogClient(aCashCatalogClient), FProgress(aProgress)
{
    // GetReport and FillObjects cut the last two characters off to get the bare name, so a tag has
    // to end in a colon and a space.
    FLogTag = QStringLiteral("TProgressThread: ");
}

TProgressThread::~TProgressThread()
{
    if (!Terminated())
        TerminateNew();
    // Repeated for a thread that was terminated without TerminateNew. It must precede WaitFor:
    // DoSynchronize then returns at once instead of asking the main thread, which may be the one
    // waiting here.
    FLifetime.Close();
    if (Started())
        WaitFor();
    std::lock_guard<std::mutex> lock(FQueueLock);
    FJobListLastCount = 0;
    FJobList.clear();
}

void TProgressThread::TerminateNew()
{
    FLifetime.Close();
    Terminate(); // TerminatedSet wakes a waiting FillObjects
}

void TProgressThread::TerminatedSet()
{
    SignalWork();
}

void TProgressThread::SignalWork()
{
    {
        std::lock_guard<std::mutex> lock(FEventLock);
        // The flag stays set until a wait consumes it, so a signal sent while nobody waits is not
        // lost; several signals before one wait count as one.
        FEventSet = true;
    }
    FEventCond.notify_one();
}

bool TProgressThread::WaitWork(int aMs)
{
    std::unique_lock<std::mutex> lock(FEventLock);
    const bool signalled = FEventCond.wait_for(lock, std::chrono::milliseconds(aMs), [this] { return FEventSet; });
    FEventSet = false;
    return signalled;
}

int TProgressThread::AddJob(const TIdJobPtr &aJob)
{
    // Without a job the result is the number of pushed messages waiting, not the queue length
    // returned otherwise.
    if (!aJob)
        return RipmCount();
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(FQueueLock);
        // A group is not queued itself: the members it gives out become separate items.
        if (auto *group = dynamic_cast<TGroupOfJobs *>(aJob.get())) {
            std::vector<TIdJobPtr> members;
            const int n = group->ExtractNoErrorList(members);
            for (TIdJobPtr &m : members) {
                TProgressItem item;
                item.Job = std::move(m);
                FJobList.push_back(std::move(item));
            }
            FCountAddJobRun += n;
            // A zero count ends the burst wait in FillObjects, so the group's jobs are taken
            // without further delay.
            if (n > 0)
                FRipmCount = 0;
        } else {
            if (dynamic_cast<TRIPMJob *>(aJob.get()))
                ++FRipmCount;
            ++FCountAddJobRun;
            TProgressItem item;
            item.Job = aJob;
            FJobList.push_back(std::move(item));
        }
        count = static_cast<int>(FJobList.size());
        FJobListLastCount = count;
    }
    SignalWork();
    return count;
}

int TProgressThread::AddPoint(std::unique_ptr<TShortMsgPoint> aPoint)
{
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(FQueueLock);
        TProgressItem item;
        item.Point = std::move(aPoint);
        FJobList.push_back(std::move(item));
        count = static_cast<int>(FJobList.size());
        FJobListLastCount = count;
    }
    SignalWork();
    return count;
}

int TProgressThread::RipmCount() const
{
    return FRipmCount.load();
}

QString TProgressThread::GetReport() const
{
    return FLogTag.left(FLogTag.size() - 2) + QStringLiteral(" log state = ") + FLogState;
}

// Returns false only on termination; true can also come with nothing moved, as after a group that
// gave out no members.
bool TProgressThread::FillObjects()
{
    const QString name = FLogTag.left(FLogTag.size() - 2);
    struct TEndLine
    {
        TProgressThread *Self;
        QString Name;
        ~TEndLine() { Self->DoLog(Name + QStringLiteral(".FillObjects ended")); }
    } endLine{this, name};
    DoLog(name + QStringLiteral(".FillObjects started"));
    FActionType = thaWait;
    FCountAddJobRun = 0;
    FLogState = QStringLiteral("before wait work event");
    // The count is tested before waiting, so jobs queued during the previous batch are taken at
    // once. DoIdle runs after each wait that times out.
    while (FJobListLastCount.load() <= 0) {
        if (WaitWork(IdleWaitMs))
            break;
        if (Terminated())
            return false;
        DoIdle();
    }
    FLogState = QStringLiteral("after wait work event");
    if (Terminated())
        return false;
    DoLog(name + QStringLiteral(".FillObjects before ripmcount while"));
    // Each new signal restarts the wait. The batch is taken once BurstWaitMs passes quietly,
    // kBurstLimit messages have gathered or a group has reset the count.
    while (!Terminated() && FRipmCount.load() > 0 && FRipmCount.load() < kBurstLimit) {
        FLogState = QStringLiteral("wait next ripm 600 ms");
        if (!WaitWork(BurstWaitMs))
            break;
    }
    DoLog(name + QStringLiteral(".FillObjects after ripmcount while"));
    if (Terminated())
        return false;
    FActionType = thaSave;
    FLogState = QStringLiteral("before pull locked");
    std::vector<TProgressItem> taken;
    {
        std::lock_guard<std::mutex> lock(FQueueLock);
        FLogState = QStringLiteral("pull locked");
        // Both counters are reset under the same lock as the swap, so a job added right after it
        // is counted for the next batch.
        FRipmCount = 0;
        taken.swap(FJobList);
        FJobListLastCount = 0;
    }
    FLogState = QStringLiteral("after pull locked");
    // Outside the queue's lock: unpacking a large receipt into its records takes seconds,
    // and the main thread hands the next jobs in under that lock meanwhile.
    for (TProgressItem &item : taken)
        MoveToProcList(std::move(item));
    return true;
}

void TProgressThread::MoveToProcList(TProgressItem aItem)
{
    if (aItem.Job) {
        // A short message job is replaced by the records it loads; of the other jobs only pushed
        // and sent messages go on, the rest are released here.
        if (auto *shortJob = dynamic_cast<TCustomShortMsgJob *>(aItem.Job.get())) {
            std::vector<std::unique_ptr<TCustomShortMsgInfo>> records;
            shortJob->LoadTo(records, FRecordsViewContent);
            for (auto &r : records) {
                TProgressItem rec;
                rec.Record = std::move(r);
                FProcList.push_back(std::move(rec));
            }
            return;
        }
        if (dynamic_cast<TRIPMJob *>(aItem.Job.get()) || dynamic_cast<TSIPMJob *>(aItem.Job.get()))
            FProcList.push_back(std::move(aItem));
        return;
    }
    if (aItem.Point || aItem.Record || aItem.Marker)
        FProcList.push_back(std::move(aItem));
}

void TProgressThread::DoWorkDone()
{
    // The report is reached through the main thread, while OnDone runs directly in the calling
    // thread.
    CallProgress([](TProgressReport &aReport) { aReport.ActionDone(); });
    if (OnDone)
        OnDone(this);
}

void TProgressThread::DoActionStart(const QString &aCaption, int aOpCount, TThreadAction aActionType)
{
    // The start time is not touched here; ResetTimeStarted sets it, and the elapsed and remaining
    // times count from there.
    FOpCount = aOpCount;
    FTimePrev = 0;
    FFirstChecked = false;
    FCurrPosition = 0;
    FActionName = aCaption;
    if (aActionType != thaNone)
        FActionType = aActionType;
    FReportedPercent = 0;
    CallProgress([aCaption, aOpCount](TProgressReport &aReport) { aReport.ActionStart(aCaption, aOpCount); });
    if (OnStarted) {
        int count = aOpCount;
        OnStarted(this, count);
    }
}

void TProgressThread::DoProgress(int aPosition, const QString &aText, bool aForce)
{
    if (FOpCount > 0 && FProgress) {
        FCurrPosition = aPosition;
        const int percent = static_cast<int>(std::lround(double(aPosition) / FOpCount * 100));
        // Only a changed whole percent is passed on, which spares the main thread a call per item:
        // position 1 of 8 gives 13, and 1 of 1000 gives 0 and no call.
        if (percent != FReportedPercent) {
            FReportedPercent = percent;
            CallProgress([percent](TProgressReport &aReport) { aReport.SetPercent(percent); });
        }
        const Int64 tick = Tick();
        bool due = false;
        // The first text is due 15 seconds after the start, later ones at least 5 seconds apart,
        // so short work shows no estimate.
        if (FFirstChecked) {
            if ((tick - FTimePrev) / 1000 >= 5) {
                due = true;
                FTimePrev = tick;
            }
        } else if ((tick - FTimeStarted) / 1000 >= 15) {
            due = true;
            FFirstChecked = true;
            FTimePrev = tick;
        }
        // Positions count from zero: with 10 operations, position 9 is the last.
        const bool last = aPosition >= FOpCount - 1;
        if (aForce || due || last)
            UpdateActionText(tick - FTimeStarted, last, aText);
    }
    if (OnProcess) {
        int pos = aPosition;
        OnProcess(this, pos);
    }
}

void TProgressThread::UpdateActionText(Int64 aElapsedMs, bool aLast, const QString &aText)
{
    // Position 0 gives no text even when forced, since the estimate divides by the position.
    if (!FProgress || FOpCount <= 0 || FCurrPosition <= 0)
        return;
    QString text;
    if (aLast) {
        text = FActionName;
    } else if (!aText.isEmpty()) {
        text = aText;
    } else {
        // Assumes the remaining items take as long as those done: 20000 ms at position 25 of 100
        // gives 20000 * 75 / 25 = 60000 ms, shown as one minute.
        const Int64 r = std::llround(double(aElapsedMs) * (FOpCount - FCurrPosition) / FCurrPosition);
        text = FormatRemainingTime(r) + QLatin1Char(' ') + FActionName;
    }
    CallProgress([text](TProgressReport &aReport) { aReport.SetAction(text); });
}

void TProgressThread::CallProgress(const std::function<void(TProgressReport &)> &aCall)
{
    if (!FProgress)
        return;
    if (IsMainThread()) {
        aCall(*FProgress);
        return;
    }
    TProgressReport *report = FProgress;
    // The lambda holds its own copy of the call and the report pointer, so it does not depend on
    // the caller's locals.
    RunOnMain(FLifetime, [report, aCall] { aCall(*report); });
}

QString TProgressThread::FormatRemainingTime(Int64 aMs)
{
    // Rounded down to 5 seconds to keep the text steady. 7500000 ms gives 7500 s, shown as 2 hours
    // 5 minutes; exactly 3600 s still shows as 60 minutes.
    const Int64 s = (aMs / 5000) * 5;
    if (s > 3600) {
        QString text = QString::number(s / 3600) + QStringLiteral(" ч");
        const Int64 min = (s % 3600) / 60;
        if (min != 0)
            text += QLatin1Char(' ') + QString::number(min) + QStringLiteral(" мин");
        return text;
    }
    // More than 30 odd seconds round up: 95 s shows 2 minutes, 90 s shows 1.
    if (s >= 60)
        return QString::number(s / 60 + (s % 60 > 30 ? 1 : 0)) + QStringLiteral(" мин ");
    if (s >= 10)
        return QString::number((s / 10) * 10) + QStringLiteral(" сек");
    // Under 10 seconds the unrounded time is used: 7400 ms shows 7, not 5.
    return QString::number(aMs / 1000) + QStringLiteral(" сек");
}

void TProgressThread::ResetTimeStarted()
{
    FTimeStarted = Tick();
}

QString TProgressThread::GetElapsedText(Int64 aStartTick) const
{
    // A zero start tick means the time set by ResetTimeStarted.
    const Int64 from = aStartTick != 0 ? aStartTick : FTimeStarted;
    return QString::asprintf("%.3f", double(Tick() - from) / 1000.0) + QStringLiteral(" сек");
}

Int64 TProgressThread::Tick() const
{
    // A TickClock, when set, replaces the system tick count for all timing here.
    return TickClock ? TickClock() : static_cast<Int64>(GetTickCount64());
}

void TProgressThread::DoLog(const QString &aText, int aLevel)
{
    Log(FLogTag + aText, aLevel);
}

bool TProgressThread::DoSynchronize(const std::function<void()> &aProc)
{
    // False here means aProc was not run, so a caller must not rely on its results.
    if (!FLifetime.IsOpen())
        return false;
    return RunOnMainSync(FLifetime, aProc);
}
