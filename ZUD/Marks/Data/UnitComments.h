#pragma once
// The user's private comments on catalogue elements, kept in step between every machine he
// signs in on. A comment travels as a private message of its own type to the user's own
// id; the server keeps those in his history, every machine reads the history back by time
// and applies it, and a change made while both machines are online reaches the other one
// as a pushed message. Only messages whose sender is the user himself are taken.
//
// Threads: everything here runs on the main thread, except StoreUnknownMsg, which the
// call-history synchroniser also calls from the uploader thread. Compound operations hold
// the history database's lock (THistoryDBGuard).
#include "TCPClient/JobEvents.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Catalog/UserSyncCarrier.h"
#include "platform/MainThread.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class TADOSimpleBridge;
class TOnlineClient;

// One comment changed on this machine and not yet confirmed by the server.
struct TModCmInfo
{
    Integer ElID = 0;
    Integer CatID = 0;
    Cardinal SerID = 0;
    Cardinal NumID = 0;
    Cardinal Date = 0;
};

class TControlComments : public THistoryDBOwner, public TUserSyncCarrier
{
public:
    TControlComments();
    ~TControlComments() override;
    TControlComments(const TControlComments &) = delete;
    TControlComments &operator=(const TControlComments &) = delete;

    TADOSimpleBridge *Bridge() const { return FBridge.load(); }
    void SetBridge(TADOSimpleBridge *aValue);
    void SetHistoryBridge(TADOSimpleBridge *aBridge) override { SetBridge(aBridge); }
    TOnlineClient *OnlineClient() const override { return FOnlineClient; }
    void SetOnlineClient(TOnlineClient *aValue);
    // The call-history synchroniser that takes its bridge and sessions from this one.
    TUserSyncRider *CallHistory() const override { return FCallHistory; }
    void SetCallHistory(TUserSyncRider *aValue) override;

    void StartSession();
    void EndSession();
    bool StoreElementComment(Integer aElID, Integer aCatID, const QString &aComment, Cardinal aDate);
    QString GetElementComment(Integer aElID, Integer aCatID);
    void StoreUnknownMsg(Cardinal aSerID, Cardinal aNumID, Cardinal aType, Cardinal aDateAdd, Cardinal aTTL,
                         Integer aSenderID, Byte aQTType, const QByteArray &aContent) override;
    void RemoveUnknownMsg(Cardinal aSerID, Cardinal aNumID);
    void SendingLock() { ++FSendLockCount; }
    void SendingUnLock();
    void SendPending();

    TCmOnlineState OnlineState() const { return static_cast<TCmOnlineState>(FOnlineState.load()); }
    int PendingCount() const { return static_cast<int>(FModItems.size()); }

    // The done handlers (main thread); public for tests that deliver jobs by hand.
    void ProcessCommentsBatch(const TIdJobPtr &aJob, bool &aFreeOnFinish);
    void OnCommentsSent(const TIdJobPtr &aJob);
    // One record of the user's history (or one pushed to this machine).
    void ProcessCommentMsg(Cardinal aSerID, Cardinal aNumID, const QByteArray &aContent, Cardinal aSender,
                           Cardinal aTTL, Cardinal aTime);

    static QByteArray BuildCommentMessage(const TModCmInfo &aItem, Integer aSysID, const QString &aText);
    // Whether a record comes from the signed-in user himself.
    bool IsOwnSender(Cardinal aSender) const override;

private:
    void StoreLocalComment(Integer aElID, Integer aCatID, const QString &aComment, Cardinal aDate);
    bool InsertComment(Cardinal aSerID, Cardinal aNumID, Integer aElID, Integer aCatID, Integer aSysID, Integer aState,
                       Cardinal aDate, Cardinal aDateMod, const QString &aText, Cardinal aDelSerID,
                       Cardinal aDelNumID);
    void AddModItem(Integer aElID, Integer aCatID, Cardinal aDate, Cardinal aSerID, Cardinal aNumID);
    TModCmInfo *FindModItem(Integer aElID, Integer aCatID, Cardinal aNumID, Cardinal aSerID);
    void RemoveModItem(Integer aElID, Integer aCatID, Cardinal aNumID, Cardinal aSerID);
    bool ApplyReceivedComment(Integer aElID, Integer aCatID, const QString &aText, Cardinal aCntSerID,
                              Cardinal aCntNumID, Integer aSysID, Cardinal aSerID, Cardinal aNumID, Cardinal aTime);
    // True when the comment was changed again after this send was built (it stays pending).
    bool MarkCommentSent(const TModCmInfo &aItem, Cardinal aTime, Cardinal aSerID, Cardinal aNumID);
    void OnRIPMRcv(const TIdJobPtr &aJob, bool &aFreeOnFinish, bool &aHandled);
    bool IsOpen() const;

    std::vector<TModCmInfo> FModItems;
    std::atomic<int> FOnlineState{cosNone};
    Integer FSendLockCount = 0;
    std::atomic<TADOSimpleBridge *> FBridge{nullptr};
    TOnlineClient *FOnlineClient = nullptr;
    TUserSyncRider *FCallHistory = nullptr;
    Cardinal FMsgType = COMMENT_MSG_TYPE;
    TLifetime FLifetime;
};

// The process's instance (set by whoever creates it); the unit functions go through it.
// The store of the installed marks set (null without one, or before the store is made).
TControlComments *ControlComments();
QString GetElementComment(Integer aElID, Integer aCatID);
void SetElementComment(Integer aElID, Integer aCatID, const QString &aComment);
