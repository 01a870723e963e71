#pragma once
// The uploader: one thread that takes finished jobs in the order they finished, runs their
// background upload step, and delivers each to its owner on the main thread, in the same
// order. It does not wait for each delivery: the jobs whose upload step is done queue for
// the main thread, which delivers them in calls of its own (what a delivery posts to the
// main thread is handled before the next one: a delivery that posted something ends its
// call, one that posted nothing lets the next job follow in the same call; received messages
// that wait together go in one run, see TClientContainer::BeginDeliveryRun), and a main
// thread that is busy for a while holds up neither the upload steps nor the connection.
#include "TCPClient/KYTJobs.h"
#include "platform/MainThread.h"
#include "platform/Thread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TClientContainer;

class TUnloadJobThread : public TThread
{
public:
    // Created suspended; the container starts it.
    explicit TUnloadJobThread(TClientContainer *aClientContainer);
    // Stops the thread, waits for it and lets go of the jobs it still holds, undelivered.
    ~TUnloadJobThread() override;

    void AddJob(const TIdJobPtr &aJob);
    void AddJobList(const std::vector<TIdJobPtr> &aJobList);
    bool GetIsTerminated() const { return Terminated(); }

    // Jobs waiting for delivery (from the hand-over until the main thread has delivered
    // them) are bounded by number and by the bytes of their content,
    // so that a server faster than the main thread cannot fill the memory: a connection
    // thread waits here until there is room again (one job always fits in an empty queue),
    // or until aGiveUp says it is being stopped. Jobs handed over by the main thread
    // (dropped jobs) are never held back.
    static constexpr size_t MaxQueuedJobs = 256;
    static constexpr Int64 MaxQueuedBytes = 32 * 1024 * 1024;
    void WaitForRoom(const std::function<bool()> &aGiveUp);
    // Whether one more job may be handed over without waiting.
    bool HasRoom();
    // The most jobs and bytes that waited at once (for the flood tests).
    size_t PeakQueuedJobs();
    Int64 PeakQueuedBytes();
    // Jobs whose upload step is done and that wait for the main thread.
    size_t ReadyCount();
    // How long one main-thread call may deliver before other events get their turn (set on
    // the main thread, read there).
    void SetDeliveryRunSlice(std::chrono::milliseconds aSlice) { FDeliveryRunSlice = aSlice; }

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    void Deliver(const TIdJobPtr &aJob, Int64 aWeight);
    // Main thread: delivers the jobs waiting there, until one posts something to the main
    // thread (or a run of received messages, or a slice of time, ends the call).
    void DeliverWaiting();
    // A delivered or dropped job's room is free again.
    void Release(Int64 aWeight);

    TClientContainer *FClientContainer;
    std::mutex FLock;
    std::condition_variable FWorkEvent;
    bool FWorkSignalled = false;
    std::deque<TIdJobPtr> FJobList;
    std::deque<Int64> FWeights;
    void Queued(const TIdJobPtr &aJob, Int64 aWeight);
    TIdJobPtr FCurrentJob;

    // The jobs ready for the main thread, and the room the connection threads wait for.
    struct TReady
    {
        TIdJobPtr Job;
        QString Caption; // empty when nothing is logged
        Int64 Weight = 0;
    };
    void DeliverOne(TReady &aNext);
    std::mutex FReadyLock;
    std::deque<TReady> FReady;
    bool FPosted = false; // a call to DeliverWaiting is on its way to the main thread
    // Received messages ready together go to their consumers in one run; a run gives other
    // events their turn after this much main-thread time.
    std::chrono::milliseconds FDeliveryRunSlice{16};
    // Jobs handed over and not yet delivered, and the bytes they hold (under FReadyLock).
    size_t FPendingJobs = 0;
    Int64 FPendingBytes = 0;
    size_t FPeakJobs = 0;
    Int64 FPeakBytes = 0;
    std::condition_variable FRoom;
    // The deliveries queued for the main thread go to this thread's own lifetime (FLifetime):
    // once the destructor begins, what is still waiting is let go undelivered.
};
