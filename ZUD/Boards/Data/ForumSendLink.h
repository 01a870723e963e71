#pragma once
// The notices' way onto the sending road: a notice written here is stored unsent (MSG_SERID
// 0, MSG_STATUS 0) in FORUM_MESGLIST, and the road's notice pass asks this link for one group
// with a job per unsent notice; the group's answers give the rows their server ids, date and
// live state. The board controller makes and registers it (RegisterSendPassLink), so the
// program's road sends notices as soon as the board store exists.
//
// A thread start confirmed takes its server ids as its root, and so do the replies written
// here to it meanwhile; such a reply is held back until its root has its server ids (the
// server knows no local ids), and a pass follows the confirmation that freed it.
//
// A new version of a notice written here takes the old one's place at once, as a received one
// does: the old texts go to the edit history (naming the new version by its local ids), the
// new row keeps the notice's identity (INCREMENT_ID), publication time and thread, and the
// old row goes. It leaves as a notice naming the old one (modification reference) and its
// confirmation gives the row and the edit history the server's ids.
//
// Nothing is lost or doubled across a crash: every row of a group is marked handed over
// (MSG_DATE_MOD holds the hand-over time; 0 while not handed) and that mark is stored before
// the group leaves; a pass takes only rows not handed over. A handed row of an earlier run,
// or one whose answer was lost, waits for the session's history answer of the boards
// (ReconcileHandedOver): when its own copy came back in it, the local row takes that copy's
// ids (and the copy's row goes); otherwise it goes again.
//
// Threads: main thread (the road's passes and done handlers run there).
#include "ZUD/Catalog/SendPassLink.h"

#include <set>

class TForumController;
class TSIPMJob;

class TForumSendLink : public TSendPassLink
{
public:
    explicit TForumSendLink(TForumController *aOwner) : FOwner(aOwner) {}
    virtual ~TForumSendLink() = default;

    std::shared_ptr<TGroupOfJobs> BuildSendGroup(const TJobNotifyEvent &aOnDone, const TSendTextResolver &aResolve) override;
    void OnSendGroupDone(TGroupOfJobs &aGroup) override;
    void OnSendGroupRefused(TGroupOfJobs &aGroup) override;
    bool StoreOutgoing(const TOutgoingNotice &aNotice, QString &aError) override;
    bool MakeDeletion(Cardinal aSerID, Cardinal aNumID, const TBaseElement *aWhere, QByteArray &aContent,
                      Cardinal &aMsgType) override;
    // The session's history answer of the boards is stored: the handed rows not in flight
    // take their own copies' ids, or go again.
    void ReconcileHandedOver();
    // Local number ids of the notices handed to the session and not back yet.
    int InFlight() const { return static_cast<int>(FInFlight.size()); }

private:
    bool StoreModification(const TOutgoingNotice &aNotice, QString &aError);
    // Gives the unsent row aLocNumID the server's ids (aSerID, aNumID) and time; a row already
    // stored under those ids (the server's copy that came first) gives way to it. True when
    // the row took them.
    bool ConfirmLocal(Cardinal aLocNumID, Cardinal aSerID, Cardinal aNumID, Int64 aTime, const QString &aContent,
                      bool &aFreedReplies);
    // Marks the unsent row handed over at aWhen, or not (0); false when it did not change.
    bool SetHandedOver(Cardinal aNumID, Int64 aWhen);

    TForumController *FOwner;
    std::set<Cardinal> FInFlight;
};
