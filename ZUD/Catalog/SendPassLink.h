#pragma once
// What the sending road (the messages feature) needs of the stores of other features whose
// items leave the client through it: the notices of the boards and the marks. Each store
// registers one link at start-up; the road's pass of that kind asks it for the group of
// jobs of its unsent rows and hands it the group back when the session is done with it.
// While no link is registered for a kind, its pass finds nothing.
//
// Threads: registration, the build and the done step all on the main thread.
#include "TCPClient/JobEvents.h"

#include <memory>

class TGroupOfJobs;

enum TSendPassKind : int { spMessages, spNotices, spMarks, spReadState };

class TSendPassLink
{
public:
    // The jobs of every unsent row of this kind, built into one group whose done handler is
    // aOnDone (members carry none); nullptr or an empty group when nothing waits.
    virtual std::shared_ptr<TGroupOfJobs> BuildSendGroup(const TJobNotifyEvent &aOnDone) = 0;
    // The group came back: each member's answer is written to its row.
    virtual void OnSendGroupDone(TGroupOfJobs &aGroup) = 0;
    // The group was refused by the session: the rows stay unsent.
    virtual void OnSendGroupRefused(TGroupOfJobs &aGroup) { (void)aGroup; }

protected:
    ~TSendPassLink() = default;
};

// Registers (nullptr removes) the link of a kind; spNotices or spMarks.
void RegisterSendPassLink(TSendPassKind aKind, TSendPassLink *aLink);
TSendPassLink *SendPassLink(TSendPassKind aKind);

// Who runs the passes: the sending road registers its scheduler (nullptr removes it), so that
// the stores ask for a pass of their kind after a delay (the read-state report a while after
// the user read notices, for instance). A pass already waiting only takes the new start time.
// Without a scheduler the request is dropped (false). Main thread.
void RegisterSendPassQueue(void (*aQueue)(int aKind, Cardinal aDelayMs));
bool QueueSendPass(TSendPassKind aKind, Cardinal aDelayMs);
