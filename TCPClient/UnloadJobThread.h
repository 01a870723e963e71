#pragma once
// The uploader: one thread that takes finished jobs in the order they finished, runs their
// background upload step, and delivers each to its owner on the main thread, in the same
// order. It does not wait for each delivery: the jobs whose upload step is done queue for
// the main thread, which delivers all that are waiting in one go, so a main thread that is
// busy for a while holds up neither the upload steps nor the connection.
#include "TCPClient/KYTJobs.h"
#include "platform/Thread.h"

#include <condition_variable>
#include <deque>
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

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    struct TDeliveries;
    void Deliver(const TIdJobPtr &aJob);
    // Main thread: delivers the jobs waiting there, in order.
    static void DeliverWaiting(const std::shared_ptr<TDeliveries> &aDeliveries);

    TClientContainer *FClientContainer;
    std::mutex FLock;
    std::condition_variable FWorkEvent;
    bool FWorkSignalled = false;
    std::deque<TIdJobPtr> FJobList;
    TIdJobPtr FCurrentJob;
    // Shared with the calls posted to the main thread, which may run after this is gone.
    std::shared_ptr<TDeliveries> FDeliveries;
};
