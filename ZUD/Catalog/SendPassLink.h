#pragma once
// What the sending road (the messages feature) needs of the stores of other features whose
// items leave the client through it: the notices of the boards and the marks. Each store
// registers one link at start-up; the road's pass of that kind asks it for the group of
// jobs of its unsent rows and hands it the group back when the session is done with it.
// While no link is registered for a kind, its pass finds nothing.
//
// The other way round, the stores and the read state of notices ask the road for a pass
// through ScheduleSendPass: the road registers itself (RegisterSendRoad) when it is made.
//
// Threads: registration, the build and the done step all on the main thread.
#include "TCPClient/JobEvents.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class TBaseElement;
class TGroupOfJobs;

enum TSendPassKind : int { spMessages, spNotices, spMarks, spReadState };

// Replaces the local picture keys of a text by their server addresses, uploading what is not
// uploaded yet (the road's picture store): the table key of the writer ("BRD", "MRK") and the
// element written to name the pictures a text may use. False (aError set) when one could not
// go; aCount is the number of keys replaced.
using TSendTextResolver = std::function<bool(QString &aText, const QString &aTableKey, Integer aCatID, Integer aElID,
                                             QString &aError, int &aCount)>;

// A notice written here, before it is stored unsent.
struct TOutgoingNotice
{
    const TBaseElement *Forum = nullptr;
    QString Content;
    bool Important = false;
    Cardinal RootSerID = 0;
    Cardinal RootNumID = 0;
    Cardinal ParentSerID = 0;
    Cardinal ParentNumID = 0;
    // A new version of the notice (ModSerID, ModNumID) rather than a new notice: it takes the
    // named notice's place (its thread, its identity); both 0 for a new notice.
    Cardinal ModSerID = 0;
    Cardinal ModNumID = 0;
};

class TSendPassLink
{
public:
    // The jobs of every unsent row of this kind, built into one group whose done handler is
    // aOnDone (members carry none); nullptr or an empty group when nothing waits. aResolve
    // uploads the pictures of a row's text first.
    virtual std::shared_ptr<TGroupOfJobs> BuildSendGroup(const TJobNotifyEvent &aOnDone,
                                                         const TSendTextResolver &aResolve) = 0;
    // The group came back: each member's answer is written to its row.
    virtual void OnSendGroupDone(TGroupOfJobs &aGroup) = 0;
    // The group was refused by the session: the rows stay unsent.
    virtual void OnSendGroupRefused(TGroupOfJobs &aGroup) = 0;
    // Stores a new item unsent (the notices' link); false (aError set, or empty when there is
    // no store to say it) when it could not be stored.
    virtual bool StoreOutgoing(const TOutgoingNotice &aNotice, QString &aError) = 0;
    // The content and message type that delete the item (aSerID, aNumID) of aWhere; false
    // when none can be made.
    virtual bool MakeDeletion(Cardinal aSerID, Cardinal aNumID, const TBaseElement *aWhere, QByteArray &aContent,
                              Cardinal &aMsgType) = 0;

protected:
    ~TSendPassLink() = default;
};

// Registers (nullptr removes) the link of a kind; spNotices or spMarks.
void RegisterSendPassLink(TSendPassKind aKind, TSendPassLink *aLink);
TSendPassLink *SendPassLink(TSendPassKind aKind);

// The road as the stores see it: a pass of a kind after a delay (a pass already waiting
// only takes the new start time).
class TSendRoad
{
public:
    virtual void ScheduleSendPass(TSendPassKind aKind, Cardinal aDelayMs) = 0;

protected:
    ~TSendRoad() = default;
};

// Registers the road with the installed catalogue services (false when none are installed);
// a road removes only itself.
bool RegisterSendRoad(TSendRoad *aRoad);
void UnregisterSendRoad(TSendRoad *aRoad);
// Asks the registered road for a pass; false when no road is there.
bool ScheduleSendPass(TSendPassKind aKind, Cardinal aDelayMs);
