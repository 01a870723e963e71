#pragma once
// Per-user data that the user keeps in step between his machines (comments on elements, the
// call history) travels as private messages to his own id, one message type per kind; the
// server keeps them in his history and every machine reads it back by time. The comments
// synchroniser owns that carrier: the session hook that takes pushed messages, the store of
// messages it cannot read. The call-history synchroniser rides on it. The two live in
// feature folders of their own and meet only through the interfaces here, which the
// shell connects at start-up.
//
// Threads: as the synchronisers say; the SYSTEMDB dates take the history database's lock.
#include "platform/WinTypes.h"

#include <QByteArray>

class TADOSimpleBridge;
class TOnlineClient;

enum TCmOnlineState : int {
    cosNone,
    cosOffline,
    cosRcv,    // the history request is running
    cocParse,  // never set
    cosOnline, // the history has been read; sending is allowed
};

constexpr Cardinal COMMENT_MSG_TYPE = 15876;     // MakeMsgType(62, 4)
constexpr Cardinal CALL_HISTORY_MSG_TYPE = 16132; // MakeMsgType(63, 4)
constexpr Byte SYNC_RECORD_TYPE = 123;

// The synchronisation dates kept in SYSTEMDB by message type (row 0 is the schema version).
Cardinal GetSystemDBDate(Cardinal aID, TADOSimpleBridge *aBridge);
void SetSystemDBDate(Cardinal aID, Cardinal aDate, TADOSimpleBridge *aBridge);

// The 4-byte header shared by both synchronisers' messages: accepted when the version is 0
// or 1 and the record type is 123.
bool IsSyncRecordHeader(const QByteArray &aContent);

// A synchroniser riding on the carrier: it follows the carrier's history bridge and
// sessions, and takes the pushed messages of its type (CALL_HISTORY_MSG_TYPE).
class TUserSyncRider
{
public:
    virtual void SetBridge(TADOSimpleBridge *aValue) = 0;
    virtual void StartSession() = 0;
    virtual void EndSession() = 0;
    // The session object went away.
    virtual void SessionGone() = 0;
    // A message of its type pushed by the server while online, from the user himself (main thread).
    virtual void ProcessPushedMsg(Cardinal aSerID, Cardinal aNumID, const QByteArray &aContent, Cardinal aSender,
                                  Cardinal aTTL, Cardinal aTime) = 0;

protected:
    ~TUserSyncRider() = default;
};

// The carrier as its rider sees it.
class TUserSyncCarrier
{
public:
    virtual TOnlineClient *OnlineClient() const = 0;
    // Whether a record comes from the signed-in user himself.
    virtual bool IsOwnSender(Cardinal aSender) const = 0;
    // Keeps a message whose contents this version cannot read (any thread).
    virtual void StoreUnknownMsg(Cardinal aSerID, Cardinal aNumID, Cardinal aType, Cardinal aDateAdd, Cardinal aTTL,
                                 Integer aSenderID, Byte aQTType, const QByteArray &aContent) = 0;
    // The rider of the call history; nullptr detaches it.
    virtual TUserSyncRider *CallHistory() const = 0;
    virtual void SetCallHistory(TUserSyncRider *aValue) = 0;

protected:
    ~TUserSyncCarrier() = default;
};
