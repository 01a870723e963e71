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
// Threads: main thread (the road's passes and done handlers run there).
#include "ZUD/Catalog/SendPassLink.h"

class TForumController;

class TForumSendLink : public TSendPassLink
{
public:
    explicit TForumSendLink(TForumController *aOwner) : FOwner(aOwner) {}
    virtual ~TForumSendLink() = default;

    std::shared_ptr<TGroupOfJobs> BuildSendGroup(const TJobNotifyEvent &aOnDone, const TSendTextResolver &aResolve) override;
    void OnSendGroupDone(TGroupOfJobs &aGroup) override;
    bool StoreOutgoing(const TOutgoingNotice &aNotice, QString &aError) override;
    bool MakeDeletion(Cardinal aSerID, Cardinal aNumID, const TBaseElement *aWhere, QByteArray &aContent,
                      Cardinal &aMsgType) override;

private:
    // Writes the server's answer of one notice job; true when its row took it.
    bool ConfirmNotice(const class TSIPMJob &aJob, bool &aFreedReplies);

    TForumController *FOwner;
};
