#pragma once
// User callbacks: notifications that services of the network send the user (an event with a
// yes/no dialog, a custom dialog, a plain notice), kept with their state and the user's
// answer in UCBMSG of the history database; the answers go back to the server.
//
// The controller is a subscribed receiver of the session: once the session has been online
// for a while (or every online object has arrived) it subscribes the callback types and
// fetches what the server kept while the client was away.
//
// Who may change what: a new notification and its removal come from the server (or the
// user himself); an answer or state change from the server, the user, or the addressee of
// the notification when that is another user (his own answer to it). Anything else is
// refused and logged: another user cannot plant or alter a notification.
//
// Threads: main thread, except the worker (TKYTCBThread) that stores received
// notifications once the history database is open, and the sending of answers, which runs
// on the application's background queue. Every statement, both id counters, the ids of the
// current batch and the answers in flight are serialised by the history database's lock;
// the worker hands each finished batch to the main thread synchronously.
#include "TCPClient/BaseSendKytScrObject.h"
#include "TCPClient/ProgressThread.h"
#include "TCPClient/JobEvents.h"
#include "TCPClient/MsgsIDStorage.h"
#include "SDK/OneQueue.h"
#include "SDK/TagAttribs.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "platform/Events.h"
#include "platform/MainThread.h"
#include "platform/SQLiteDB.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class TADOSimpleBridge;
class TBridgeSelect;
class TGroupOfJobs;
class TKYTEvents;
class TOnlineClient;
struct TMessage;

constexpr Cardinal UCB_TYPE_KYT = 50;
constexpr Byte UCB_BASE_TYPE = 9;
constexpr Byte UCB_KIND_NEW = 21;
constexpr Byte UCB_KIND_ANSWER = 24;
constexpr Byte UCB_KIND_REMOVED = 125;
constexpr Integer UCB_STATUS_REMOVED = -1001;
// Bus message posted (wParam 0, lParam 0) after a batch of notifications was stored: the
// views reload what changed.
constexpr UINT RM_UCB_CHANGED = 6041;

struct TCallBackItem
{
    bool Active = true;
    bool Enabled = true;
    Cardinal CBType = 0;
    QString Caption;
};

// A 16-byte key as its text in UCBMSG: 32 upper-case hex digits in memory order.
QString UCBKeyText(const QByteArray &aKey);

// One UCBMSG row, taken off the cursor so that the skins catalogue is read without holding
// the history database.
struct TUCBRow
{
    Integer Type = 0;
    QString SID;
    QString UID;
    Integer Status = 0;
    Integer SendStatus = 0;
    Int64 DateAdd = 0;
    Int64 DateMod = 0;
    Int64 DateStart = 0;
    Int64 DateEnd = 0;
    QString Content;
    QString Answer;
    Int64 AnswerUserID = 0;
};
// The row a cursor of "SELECT * FROM UCBMSG ..." stands on (columns in table order).
TUCBRow ReadUCBRow(const TBridgeSelect &aSelect);

// One notification of the list the log window shows.
struct TUCBListEntry
{
    // FillSkin's result; -11 when filling raised.
    int Result = 0;
    // The filled template (empty unless Result is 0).
    QString Content;
    // The input values the template is rendered with.
    TTagAttribs Values;
    // The notification as stored.
    TUCBRow Row;
};

// What the user interface does with the notifications; filled at start-up by the windows.
struct TNoticeHistory;

struct TUCBViews
{
    // The notification list ("showucblist"): opens the log window, clears its view and, for
    // every entry in order, adds a separator line and renders the filled template of each
    // entry whose Result is 0 with its values. Until it is set the log gets the rows.
    TEvent<const std::vector<TUCBListEntry> &> ShowList;
    // The edit history of a notice (a link "about.boardmsg:"); nothing is shown until set.
    std::function<void(const TNoticeHistory &)> ShowNoticeHistory;
    // The tray notification of unread important notices of a board: shown or removed.
    std::function<void(Integer aForumID, bool aShow)> ImportantInformer;
};
TUCBViews &UCBViews();

class TKYTUserCallBack;

// Stores the notifications of each batch (receipts and pushed messages) in UCBMSG.
class TKYTCBThread : public TProgressThread
{
public:
    explicit TKYTCBThread(TKYTUserCallBack *aOwner);
    ~TKYTCBThread() override;

protected:
    void Execute() override;
    void DoWorkDone() override;

private:
    TKYTUserCallBack *FOwner;
    int FCurrOp = 0;
};

class TKYTUserCallBack : public TBaseSendKytScrObject, public THistoryDBOwner
{
public:
    explicit TKYTUserCallBack(TComponent *aOwner = nullptr);
    ~TKYTUserCallBack() override;

    // The user's history database (prepares UCBMSG: creation or the upgrades of older
    // files) and his id.
    void SetHistoryBridge(TADOSimpleBridge *aBridge) override;
    void SetCurrentUserID(Cardinal aValue) { FUserID = aValue; }
    // The worker, nullptr until the history database opened.
    TKYTCBThread *Worker() const { return FThread.get(); }
    TADOSimpleBridge *Bridge() const { return FBridge; }

    int Count() const { return 1; }
    TCallBackItem &GetItemByIndex(int) { return FItem; }
    bool GetIsMsgTypeValid(Byte aMsgBaseType, Cardinal aMsgSubType) override;
    void RcvRIPM(const TIdJobPtr &aJob, bool &aFreeOnFinish, bool &aHandled) override;
    void DoDone() override;
    // The user's own key: his id in the first 4 bytes (little-endian), zeros elsewhere.
    QByteArray UserGuid() const;
    // The key of any user, made the same way.
    static QByteArray UserKey(Cardinal aUserID);

    Integer NextIncrementID();
    Integer NextOperationIncrementID();

    // One received notification (of a receipt or pushed).
    void ProcessShortMsg(Cardinal aSerID, Cardinal aNumID, const QByteArray &aContent, Cardinal aSenderID,
                         Cardinal aTTL, Cardinal aCBType, Cardinal aTime);
    // A finished receipt job, or a pushed message job; the ids of the batch are stored.
    void ProcessJob(const TIdJobPtr &aJob);
    // One item of the worker's batch (a received record or a pushed message job).
    void ProcessItem(const TProgressItem &aItem);
    // Writes the ids counted for the batch (INFOMSG) and clears them.
    void StoreBatchIds();
    // The request for what the server kept while the client was away.
    bool Receive() { return DoNeedRecieve(); }
    // A receive job of a callback type: by the ids already received, else everything.
    TIdJobPtr CreateRcvJob(Cardinal aMsgType);
    // A receipt finished: a single job or a group of them.
    void OnRcvJobDone(const TIdJobPtr &aJob);
    // Fired with the receipt group when every member of it failed.
    TJobNotifyEvent OnFaildRcv;

    // aSetPart: the SET part with "?" placeholders for aParams. Rows changed, 0 on failure.
    int DBUpdate(const QString &aSetPart, const TSQLParams &aParams, Cardinal aType, const QByteArray &aKey);
    // 0 the user may answer, 1 an answer waits to be sent, -1 no such notification or no
    // database.
    int GetCanSendNotification(const QByteArray &aKey, const QString &aLogMsg);
    // Sends every answer waiting (UCB_SEND_STATUS 1) as one group, 1000 ms from now on the
    // application's background queue (requests meanwhile are served by that one run).
    void SendAll();
    // The sending itself (the background queue's task).
    void AsyncSendAll();
    // A group of answers finished; a group of an earlier database (the user changed while
    // it was on its way) is dropped.
    void OnSendAllDone(const TIdJobPtr &aJob, Cardinal aGeneration);
    bool SendInFlight() const;

    // The display template of a notification with its placeholders filled, and the input
    // values it is rendered with: 0 filled, -1 no users catalogue, -10 the template has no
    // part before its "<edit ". Values put into the template are escaped as markup text.
    int FillSkin(const TUCBRow &aRow, TTagAttribs &aValues, QString &aContent);
    int FillSkin(const TBridgeSelect &aSelect, TTagAttribs &aValues, QString &aContent);
    // The list the log window shows: every notification in order of arrival.
    std::vector<TUCBListEntry> BuildUCBList();

    static QByteArray BuildMessage(Byte aKind, const QByteArray &aUID, const QByteArray &aSID, Cardinal aStatus,
                                   const QString &aText);

protected:
    bool DoNeedSubscribe() override;
    bool DoNeedRecieve() override;

private:
    void PrepareTable();
    void ProcessSent(const TIdJobPtr &aJob);
    void OnSingleRcvDone(const TIdJobPtr &aJob, bool &aFreeOnFinish);
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);
    void ShowUCBList();
    QString ServiceDescription(Cardinal aType) const;
    bool IsOpen() const;
    Integer NextCounter(Integer &aCounter, const char *aColumn);

    TCallBackItem FItem;
    TADOSimpleBridge *FBridge = nullptr;
    std::unique_ptr<TKYTEvents> FKytEvents;
    std::atomic<Cardinal> FUserID{0};
    std::unique_ptr<TKYTCBThread> FThread;
    TMsgsIDStorage FMsgIDStorage;
    TMaxShortMsgCnt FShortMsgStore;
    TShortMsgPointContainer FSendedShortMsgs;
    std::shared_ptr<TGroupOfJobs> FSendAllUCBJob;
    Integer FSendingUCBNeedCount = 0;
    // Counts the databases handed over: a group of answers belongs to the one it was read
    // from.
    Cardinal FBridgeGeneration = 0;
    Integer FIncrementID = -1;
    Integer FOperationIncrementID = -1;
    TLifetime FLifetime;
    TQueueTaskGuard FTaskGuard;
};
