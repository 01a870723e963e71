#pragma once
// The private-message store as the receiving road of the contact list uses it. The store
// belongs to the messages feature above the catalogue; its data library registers it once at
// start-up. While none is registered a received private message is not stored: the road
// logs it and goes no further.
//
// Threads: registration on the main thread before any contact list exists.
#include "platform/WinTypes.h"

class TOnlineClient;
class TOnlineJob;

class TMsgStoreLink
{
public:
    // Stores a received private message and shows it; false when it was not stored (a failed
    // job, a closed database, a message stored already). aKept, when given, tells whether the
    // message is in the store now, stored by this call or before (a message pushed twice).
    virtual bool DBStoreShowMsg(const TOnlineJob &aJob, bool aAlreadyReaded, bool *aKept = nullptr) = 0;
    // Stores (or refreshes) the sent copy of a message the user sent to aRecipient from
    // another machine; false when nothing was written.
    virtual bool DBStoreSentMsg(const TOnlineJob &aJob, Cardinal aRecipient) = 0;
    // Delivery statuses the server reports for messages (a received job whose content is
    // 20-byte records: server id, number id, status, status stamp, event number). A record
    // is applied only when its sender may speak for that message: the server, the user
    // himself (aCurrentUser), or the other party of that very conversation.
    virtual void OnSerStatusRcved(const TOnlineJob &aJob, Cardinal aCurrentUser) = 0;
    // Messages received together are stored in one batch of writes: from Begin to End the
    // store is this thread's, and End commits and answers whether everything the batch
    // stored is safe. Pairs nest; the outermost decides.
    virtual void BeginStoreBatch() = 0;
    virtual bool EndStoreBatch() = 0;
    // The signed-in user, whose messages to himself wait for no reader and whose own
    // messages in a history answer are his sent ones.
    virtual void SetCurrentUserID(Cardinal aUserID) = 0;
    // A new online session of aSession starts: the store asks it for the messages missed
    // meanwhile. True when the request was queued.
    virtual bool RequestHistory(TOnlineClient *aSession) = 0;

protected:
    ~TMsgStoreLink() = default;
};

// The store is shared by reference count: aAcquire hands out a reference, aRelease gives one
// back. Registering nullptrs removes the store.
using TAcquireMsgStoreProc = TMsgStoreLink *(*)();
using TReleaseMsgStoreProc = void (*)();
void RegisterMsgStore(TAcquireMsgStoreProc aAcquire, TReleaseMsgStoreProc aRelease);

// A reference to the registered store, nullptr when there is none; a contact list holds one
// for its life. Each non-null result goes back through ReleaseMsgStore.
TMsgStoreLink *AcquireMsgStore();
void ReleaseMsgStore();
