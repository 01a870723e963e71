#pragma once
// The uploader: one thread that takes finished jobs in the order they finished, runs their
// background upload step, and delivers each to its owner on the main thread, waiting for
// the delivery before it takes the next one.
#include "TCPClient/KYTJobs.h"
#include "platform/MainThread.h"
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
    void Deliver(const TIdJobPtr &aJob);

    TClientContainer *FClientContainer;
    std::mutex FLock;
    std::condition_variable FWorkEvent;
    bool FWorkSignalled = false;
    std::deque<TIdJobPtr> FJobList;
    TIdJobPtr FCurrentJob;
    // Ends when the thread is asked to stop: a delivery the main thread has not reached by
    // then is dropped, and the thread stops waiting for it.
    TLifetime FDeliveries;
};
