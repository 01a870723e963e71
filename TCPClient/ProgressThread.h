#pragma once
// The base of the receipt workers. Receive jobs are delivered on the main thread; their
// owners hand them to a worker with AddJob. The worker waits for work, lets a burst of
// pushed messages gather (until none came for a while, or a hundred are queued), moves
// everything queued into its own batch in one locked step and then processes and stores
// the batch in its Execute, reporting progress and timing on the way.
//
// A worker never touches what the main thread reads: results go to the main thread
// through DoSynchronize, which is dropped once the worker is being stopped. The progress
// report given at creation is told on the main thread too; it must outlive the thread.
#include "SDK/ProgressReport.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/JobEvents.h"
#include "TCPClient/MsgsIDStorage.h"
#include "platform/MainThread.h"
#include "platform/Thread.h"
#include "platform/WinTypes.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TStoreCatalogClient;

enum TThreadAction : Byte { thaNone, thaWait, thaLoad, thaSave };

// One object of the queue or of the batch: a job, a received stored record, a point, or a
// plain marker.
struct TProgressItem
{
    TIdJobPtr Job;
    std::unique_ptr<TCustomShortMsgInfo> Record;
    std::unique_ptr<TShortMsgPoint> Point;
    bool Marker = false;
};

// Sender, var Count.
using TNotifyIntEvent = TEvent<void *, int &>;

class TProgressThread : public TThread
{
public:
    TProgressThread(TStoreCatalogClient *aCashCatalogClient, TProgressReport *aProgress);
    ~TProgressThread() override;

    // Stops the thread: marks it terminated and wakes a waiting FillObjects; what was
    // queued for the main thread and has not run yet is dropped.
    void TerminateNew();
    // Any thread. A job group gives its members that finished without error; a pushed
    // message counts towards the burst. Returns the queue length.
    int AddJob(const TIdJobPtr &aJob);
    int AddPoint(std::unique_ptr<TShortMsgPoint> aPoint);
    QString GetReport() const;
    bool Working() const { return FActionType == thaLoad || FActionType == thaSave; }
    TThreadAction ActionType() const { return FActionType; }
    int RipmCount() const;

    TEvent<void *> OnDone;
    TNotifyIntEvent OnStarted;
    TNotifyIntEvent OnProcess;

    // Whole seconds rounded down to a multiple of five, as a remaining-time text.
    static QString FormatRemainingTime(Int64 aMs);

    // Waits of the work loop (ms); a test may shorten them.
    int IdleWaitMs = 150;
    int BurstWaitMs = 600;
    static constexpr int kBurstLimit = 100;

protected:
    // Waits for work and moves the whole queue into FProcList; false when terminated.
    bool FillObjects();
    virtual void DoWorkDone();
    virtual void DoIdle() {}
    // A short-message receive job is unpacked into its records; pushed messages, sending
    // jobs, points and markers are moved as they are; anything else is dropped.
    virtual void MoveToProcList(TProgressItem aItem);
    void DoActionStart(const QString &aCaption, int aOpCount, TThreadAction aActionType);
    void DoProgress(int aPosition, const QString &aText, bool aForce);
    void UpdateActionText(Int64 aElapsedMs, bool aLast, const QString &aText);
    void ResetTimeStarted();
    QString GetElapsedText(Int64 aStartTick) const;
    void DoLog(const QString &aText, int aLevel = 0);
    // Runs a call on the progress report on the main thread (queued from a worker; dropped
    // once the thread is stopping). Nothing without a report.
    void CallProgress(const std::function<void(TProgressReport &)> &aCall);
    // Runs aProc on the main thread and waits for it; false when the thread is stopping and
    // it did not run.
    bool DoSynchronize(const std::function<void()> &aProc);
    void SignalWork();
    void TerminatedSet() override;
    // The clock of the progress texts (ms); a test may replace it.
    std::function<Int64()> TickClock;

    std::vector<TProgressItem> FProcList;
    // The records of a receive job view its content file instead of copying it (see
    // TCustomShortMsgJob::LoadTo): for a worker that keeps no copy of a record's content.
    bool FRecordsViewContent = false;
    TStoreCatalogClient *FCashCatalogClient;
    TProgressReport *FProgress;
    QString FLogTag;
    QString FLogState;
    int FCountAddJobRun = 0;
    int FOpCount = 0;
    int FCurrPosition = 0;
    // The percentage last handed to the report (a new one is queued only on a change).
    int FReportedPercent = -1;
    Int64 FTimeStarted = 0;
    Int64 FTimePrev = 0;
    bool FFirstChecked = false;
    QString FActionName;
    std::atomic<TThreadAction> FActionType{thaNone};

private:
    // Waits for the work event up to aMs; true when it was signalled (auto-reset).
    bool WaitWork(int aMs);
    Int64 Tick() const;

    mutable std::mutex FQueueLock;
    std::vector<TProgressItem> FJobList;
    std::atomic<int> FJobListLastCount{0};
    std::atomic<int> FRipmCount{0};
    std::mutex FEventLock;
    std::condition_variable FEventCond;
    bool FEventSet = false;
};
