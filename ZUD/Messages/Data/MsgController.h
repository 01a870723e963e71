#pragma once
// The private-message store as the receiving road needs it: a received message is kept in
// MSGS once (its server ids are the key) and listed in MSGS_UNREAD until read; the echo of
// a message the user sent from another machine is kept as his sent copy. The message
// windows and their notifications belong to the messages feature, which fills TMsgViews at
// start-up; until then what would be shown is written to the log.
#include "ZUD/Catalog/MsgStoreLink.h"
#include "ZUD/Catalog/UnitHistory.h"

#include "TCPClient/JobEvents.h"
#include "platform/Events.h"
#include "platform/WinTypes.h"

#include <QString>
#include <QVariantList>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class TOnlineJob;
class TOnlineClient;
class TADOSimpleBridge;
class TMaxShortMsgCnt;
class TGroupOfJobs;

enum TMsgDirection : Integer { mdReceived = 1, mdSent = 2 };
// Delivery statuses of MSG_SERSTATUS: sent, delivered, read, deleted; pending while not
// yet accepted by the server.
enum TMsgSerStatus : Integer { mssSent = 0, mssDelivered = 1, mssRead = 2, mssDeleted = 3, mssPending = 101 };
// A pending row's MSG_SERMODSTATUS: 0 while its job has not left; once handed to the session,
// the newest time the server had given this store then (1 at least), a time its copy on the
// server cannot be older than (the server's clock, not this machine's).
constexpr Integer kNotHandedOver = 0;

// One stored private message.
struct TStoredMsg
{
    Cardinal SerID = 0;
    Cardinal NumID = 0;
    // The other side of the conversation.
    Cardinal UserID = 0;
    Integer Direction = mdReceived;
    Cardinal Date = 0;
    QString Content;
    Integer SerStatus = 0;
};

// Where a message stands in its conversation's order: date, number id, server id.
struct TStoredMsgKey
{
    Cardinal Date = 0;
    Cardinal NumID = 0;
    Cardinal SerID = 0;
};
inline TStoredMsgKey KeyOf(const TStoredMsg &aMsg)
{
    return {aMsg.Date, aMsg.NumID, aMsg.SerID};
}

// The statements a conversation is read with: by position, after a key, before it, up to
// and including it, its newest message, a search. Each takes USER_ID first, then the key's
// three values (date, number id, server id) or the search pattern, then the count (and for
// the position the offset). Public so that their plans can be checked.
enum TConversationQuery { cqRange, cqAfter, cqBefore, cqUpTo, cqLast, cqSearch };
QString ConversationSQL(TConversationQuery aQuery);

// What the message windows do with a message; filled by the messages feature.
struct TMsgViews
{
    // A received message: open, append to or blink its conversation.
    // The message, whether it was read already.
    TEvent<const TStoredMsg &, bool> OnRcvMsg;
    // A message the user sent from another machine.
    TEvent<const TStoredMsg &> OnMsgSended;
    // A person the user asked about has read every message of his: the tray notice for him
    // is put up, or (he has unread ones again, the request ended) taken down.
    TEvent<Integer> OnReadAllNotice;
    TEvent<Integer> OnReadAllNoticeGone;
    // Opens the conversation with a user (OpenFormForUser): the user, in the background.
    TEvent<Integer, bool> OpenConversation;
    // The tray notice of a user's unread messages: put up (one per user), taken down.
    TEvent<Integer> AddMsgNotice;
    TEvent<Integer> RemoveMsgNotice;
    // The incoming-message sound for a message of that date (played later, once).
    TEvent<Cardinal> PlayIncomingMsgSound;
};
TMsgViews &MsgViews();

class TMsgController : public THistoryDBOwner, public TMsgStoreLink
{
public:
    TMsgController();
    ~TMsgController() override;
    TMsgController(const TMsgController &) = delete;
    TMsgController &operator=(const TMsgController &) = delete;

    void SetHistoryBridge(TADOSimpleBridge *aBridge) override { SetBridge(aBridge); }
    void SetBridge(TADOSimpleBridge *aValue);
    TADOSimpleBridge *Bridge() const { return FBridge; }

    // Stores a received private message (through DBInsertMsg, its time as its status stamp)
    // and shows it; false when the job failed, the database is closed, the sender is one of
    // the network's services (200 or below) or the message is stored already. The echo of
    // the user's own message sent from another machine (sender the user, the recipient in
    // its lifetime word) is stored the same way as his sent message to that recipient.
    // aKept, when given, tells whether the message is in the store now, stored by this call
    // or before (a message pushed twice); false when it could not be stored.
    bool DBStoreShowMsg(const TOnlineJob &aJob, bool aAlreadyReaded, bool *aKept = nullptr) override;
    // The sent copy of a message the user sent to aRecipient from another machine, stored
    // and shown as DBStoreShowMsg stores an echo; false when nothing was written.
    bool DBStoreSentMsg(const TOnlineJob &aJob, Cardinal aRecipient) override;
    // A batch of stores kept in one transaction of the history database (messages received
    // together): from Begin to End the history database is this thread's, and End commits
    // and answers whether everything stored in the batch is safe. Pairs nest; the outermost
    // decides. A batch begun while the database is closed stores nothing and ends true.
    void BeginStoreBatch() override;
    bool EndStoreBatch() override;
    // The conversation with a user, oldest first.
    std::vector<TStoredMsg> Conversation(Cardinal aUserID);
    // Bounded reads of the same conversation: how many messages it holds, and at most
    // aCount of them from the aFirst-th on (same order). Nothing (0, empty) while the
    // database is closed or on a failed read.
    Integer ConversationCount(Cardinal aUserID);
    std::vector<TStoredMsg> ConversationRange(Cardinal aUserID, Integer aFirst, Integer aCount);
    // Paging by the order's key rather than by position, so that a window scrolling through a
    // long conversation reads only the rows it shows: at most aCount messages just after
    // aKey, or just before it (with aInclusive, up to and including it), oldest first either
    // way. Empty while the database is closed or on a failed read.
    std::vector<TStoredMsg> ConversationAfter(Cardinal aUserID, const TStoredMsgKey &aKey, Integer aCount);
    std::vector<TStoredMsg> ConversationBefore(Cardinal aUserID, const TStoredMsgKey &aKey, Integer aCount,
                                               bool aInclusive = false);
    // The count of the conversation and the key of its newest message, read together (false
    // for none).
    bool ConversationEnd(Cardinal aUserID, Integer &aCount, TStoredMsgKey &aLast);
    // The messages of the conversation whose text contains aText, letters of any case alike,
    // oldest first: one query.
    std::vector<TStoredMsg> ConversationSearch(Cardinal aUserID, const QString &aText);

    void OnSerStatusRcved(const TOnlineJob &aJob, Cardinal aCurrentUser) override;
    // Applies one status to a stored message: statuses only rise. False when the message is
    // not stored, the status is not higher, or nothing was written. aUserID receives the
    // message's party.
    bool DBUpdateSrvStatus(Cardinal aSerID, Cardinal aNumID, Integer aStatus, Cardinal aSerModDate, bool aUpdating,
                           Cardinal *aUserID, Cardinal aSender = 0, Cardinal aCurrentUser = 0);
    // Whether a message is stored.
    bool IsStored(Cardinal aSerID, Cardinal aNumID);

    // The signed-in user: his messages to himself never wait for a reader.
    void SetCurrentUserID(Cardinal aValue) override { FCurrentUserID = aValue; }
    Cardinal CurrentUserID() const { return FCurrentUserID; }
    // The next value of the one counter every writer of MSGS takes its increment ids from:
    // views reload the rows above the highest value they hold, so two changes never share
    // one. Starts from the highest stored; -1 while the database is closed.
    Integer getNextIncrementID();
    // Inserts a message with its unread-set row: the received one not read yet into
    // MSGS_UNREAD, the user's own one not read yet by another user into
    // MSGS_UNREAD_BY_OTHERS (announced unless aUpdating). A message known only here (both
    // ids 0) takes its increment id as its number id, written to aNumIDOut when given.
    // False when not inserted: closed database, a user id of 200 or below (no catalogue
    // user), or the message is stored already (then nothing else is written).
    bool DBInsertMsg(Cardinal aSerID, Cardinal aNumID, Cardinal aDateAdd, Integer aUserID, Integer aDirection,
                     const QString &aContent, Integer aSerStatus, Integer aSerDate, bool aUpdating,
                     Cardinal *aNumIDOut = nullptr);
    // Removes a message and its rows of both unread sets; true when the MSGS row went.
    bool DBDeleteMsg(Cardinal aSerID, Cardinal aNumID, bool aUpdating);
    // A line for the log on one message: its ids, then what is stored of it.
    QString DBGetMsgInfo(Cardinal aSerID, Cardinal aNumID);
    // Whether the message is in MSGS (false too when the store is not open).
    bool DBMsgStored(Cardinal aSerID, Cardinal aNumID);

    // Tells the server that a message was read (2) or deleted (3); any other status is a
    // mistake of the caller and sends nothing. The buffer waits in SENDBUF until the server
    // took it, across reconnects and restarts. The local row is the caller's. True when
    // the session took the job.
    bool SendSerStatus(Integer aSerID, Integer aNumID, Integer aNewStatus);
    // Read receipts for every unread message from aUserID (with aShown, for those of its ids
    // alone: what the user was shown), all in one buffer kept in SENDBUF. Only once the
    // session took it do they leave MSGS_UNREAD and become read in MSGS, each by its ids;
    // otherwise the next call sends them again. True when sent.
    using TMsgIds = std::vector<std::pair<Cardinal, Cardinal>>;
    bool SendAllReaded(Cardinal aUserID, const TMsgIds *aShown = nullptr);
    // How many messages from aUserID wait to be read here besides those of aExcept (none
    // without aExcept: it stands for all of them).
    Integer UnreadFrom(Cardinal aUserID, const TMsgIds *aExcept);

    // The time of the newest message the server gave (server id above 0); 0 for none.
    Cardinal DBLastRcvMsgTime();
    // The time the history is asked from: that newest time, or, while rows handed over wait
    // for their fate, the oldest of their hand-over stamps, which is no later (copies the
    // server kept of them are no older, and the store shows what the peer got). aHandedUpTo
    // gets the highest number of such a row. Two index seeks while rows wait.
    Cardinal DBHistorySince(Cardinal &aHandedUpTo);
    // Before a new online session: asks the server (aClient, or when none the program's
    // session) for the messages since DBHistorySince. The answer is stored on the
    // connection thread in one transaction (a thread waiting for the database gets in
    // between two records once it has been held for a slice, where every record left is
    // newer than every record stored) and announced by one RM_HISTORY_SYNCH_DONE (rows
    // stored or updated, rows deleted). Only while the database keeps its received
    // ids; true when the session took the request.
    bool RequestHistory(TOnlineClient *aClient) override;
    // The request itself: the messages since aSince, its answer stored by OnHistoryRcved.
    std::shared_ptr<TGroupOfJobs> MakeHistoryRequest(Cardinal aSince);
    // What a history answer did.
    struct THistoryCounts
    {
        int Stored = 0;
        int Deleted = 0;
    };
    // Stores the records of one history answer: plain messages (type 4), messages with
    // their status (12) and status lists (1542), each bounded by its length word; other
    // types are passed over. Rows already stored stay as they are (a type-12 record still
    // raises their status). An own message new here is stored as his sent message, never
    // taken for a row of this client still waiting for its answer: nothing in a record tells
    // which machine sent it. A plain record's row is delivered with its time as its stamp.
    // Raises "Длина строки превышает максимальное значение" at a record longer than what is
    // left of the content; the records before it stay stored. The received positions go to
    // aBook.
    void StoreHistoryAnswer(const QByteArray &aContent, THistoryCounts &aCounts, TMaxShortMsgCnt &aBook);
    // Called between two records where every record left is newer than every one stored:
    // the place where what is stored so far may be committed. False ends the answer there.
    using THistoryBetween = std::function<bool()>;
    // The same into the caller's transaction; false when aBetween ended it.
    bool StoreHistoryRecords(const QByteArray &aContent, THistoryCounts &aCounts, TMaxShortMsgCnt &aBook,
                             const THistoryBetween &aBetween);
    // Called after each record of a history answer with the count done so far (tests).
    std::function<void(int)> AfterHistoryRecord;
    // How long a history answer holds the database before a thread waiting for it gets in
    // (ms).
    void SetHistoryHandOverSlice(int aMs) { FHistoryHandOverSlice = aMs; }
    // The request's done step, on the connection thread (public for the tests).
    void OnHistoryRcved(const TIdJobPtr &aJob, const TGetBooleanProc &aStop);
    // Called on the connection thread once a whole history answer is stored (the sending
    // road then sends again what it handed over before a crash or a lost connection and never
    // heard back about). Set before any session starts.
    TEvent<> OnHistoryStored;
    // The highest number of a handed row the last history request reached back to: rows
    // handed later were not asked about (all, before the first request).
    Cardinal HandedCoveredByHistory() const { return FHandedCovered; }

private:
    // The one road of a message shown: stored with its unread entry, the views told.
    bool StoreShown(const TOnlineJob &aJob, Cardinal aParty, Integer aDirection, bool aAlreadyReaded, bool *aKept);
    // DBInsertMsg's rows, written in one commit; aUnreadByOthers receives the status to
    // announce for the user's own message not read yet (the announcement waits for the commit).
    bool InsertMsgRows(Cardinal aSerID, Cardinal aNumID, Cardinal aDateAdd, Integer aUserID, Integer aDirection,
                       const QString &aContent, Integer aSerStatus, Integer aSerDate, bool aUpdating,
                       Cardinal *aNumIDOut, std::optional<Integer> &aUnreadByOthers);
    TADOSimpleBridge *FBridge = nullptr;
    // Set on the main thread, read by the history answer on the connection thread.
    std::atomic<Cardinal> FCurrentUserID{0};
    // Last increment id handed out; -1 until read from the database.
    Integer FLastIncrementID = -1;
    // Messages the user removed from his history while this database is open: a copy of
    // one that was on its way already (the push of a message waiting for him follows the
    // sign-in's history answer) must not bring it back. Guarded by the history lock.
    std::set<std::pair<Cardinal, Cardinal>> FRemovedByUser;
    bool RemovedByUser(Cardinal aSerID, Cardinal aNumID) const;
    // What a higher status does beyond its own row (the unread sets, the older messages of
    // the conversation, the bus), once that row was updated.
    struct TStatusRow
    {
        Cardinal SerID, NumID, User, OldStamp, Date;
        Integer Direction;
    };
    // The rises of the older messages of a conversation made while one history answer is
    // stored: a later one that an earlier one covers is not run again. A rise is a no-op when
    // an earlier rise of the answer for that person and direction had a status and a
    // threshold at least as high, and no row of them was set since to a lower status with an
    // older stamp (those alone could still qualify). Statuses are 0 to 3 here.
    struct TConversationRises
    {
        struct TRise
        {
            bool Made = false;
            Integer Status = 0;
            Cardinal Stamp = 0;
            // Per status, the oldest stamp a row of the conversation was set to since.
            std::array<std::optional<Cardinal>, 4> SetSince;
        };
        std::map<std::pair<Cardinal, Integer>, TRise> Last;

        bool Needed(Cardinal aUser, Integer aDirection, Integer aStatus, Cardinal aStamp)
        {
            TRise &last = Last[{aUser, aDirection}];
            bool covered = last.Made && last.Status >= aStatus && last.Stamp >= aStamp;
            for (Integer s = 0; covered && s < aStatus && s < 4; ++s)
                covered = !(last.SetSince[size_t(s)] && *last.SetSince[size_t(s)] < aStamp);
            if (covered)
                return false;
            last = TRise{true, aStatus, aStamp, {}};
            return true;
        }
        void RowSet(Cardinal aUser, Integer aDirection, Integer aStatus, Cardinal aStamp)
        {
            const auto it = Last.find({aUser, aDirection});
            if (it == Last.end() || aStatus < 0 || aStatus > 3)
                return;
            std::optional<Cardinal> &oldest = it->second.SetSince[size_t(aStatus)];
            if (!oldest || aStamp < *oldest)
                oldest = aStamp;
        }
    };
    void ApplyStatusEffects(const TStatusRow &aRow, Integer aStatus, Cardinal aSerModDate, bool aUpdating,
                            TConversationRises *aRises = nullptr);
    // The key row's new status and stamp (it was found below aStatus), then its effects;
    // false when no row took it.
    bool WriteSrvStatus(const TStatusRow &aRow, Integer aStatus, Cardinal aSerModDate, bool aUpdating,
                        TConversationRises *aRises);
    // The history request's way back to the controller: closed (after a running answer is
    // stored) when the controller ends, so that a late answer finds nobody.
    struct THistoryRun
    {
        std::mutex Lock;
        TMsgController *Controller = nullptr;
    };
    std::shared_ptr<THistoryRun> FHistoryRun;
    int FHistoryHandOverSlice = 8;
    void StoreHistoryStatuses(const QByteArray &aBody, THistoryCounts &aCounts, TMaxShortMsgCnt &aBook);
    void StoreHistoryMessage(const char *aHeader, const QByteArray &aBody, Cardinal aType, THistoryCounts &aCounts,
                             TMaxShortMsgCnt &aBook);
    std::atomic<Cardinal> FHandedCovered{0xFFFFFFFFu};
    // Marks the pairs a read receipt carried as read here, once the session took it.
    void MarkReceiptsRead(Cardinal aUserID, Cardinal aNewestDate, const TMsgIds &aPairs);
    // The open batch: its depth, the history lock held for it and the bridge it writes to
    // (nullptr when no transaction could begin).
    int FBatchDepth = 0;
    std::unique_ptr<std::unique_lock<std::recursive_mutex>> FBatchLock;
    TADOSimpleBridge *FBatchBridge = nullptr;
    bool FBatchLost = false;
    // Commits the open transaction; false when this batch lost any of its writes.
    bool EndBatchTransaction();
    // Runs one of the conversation's statements (aParams between USER_ID and the count)
    // under the history lock; the rows oldest first.
    std::vector<TStoredMsg> ReadConversation(TConversationQuery aQuery, Cardinal aUserID, QVariantList aParams,
                                             Integer aCount, Integer aOffset = 0);
};

// One conversation read by position, as a window scrolls through it, a batch at a time. The
// count and the newest message are taken when it is made; the batch next to the one held is
// read from that batch's edge key and the newest from the end, so scrolling from either end
// reads only the rows it shows; only a jump elsewhere counts rows from the start.
class TStoredConversation
{
public:
    TStoredConversation(TMsgController *aMessages, Cardinal aUserID, Integer aBatch = 64);
    Integer Count() const { return FCount; }
    // nullptr outside the count, or when the message is gone since.
    const TStoredMsg *Message(Integer aIndex);

private:
    TMsgController *FMessages;
    Cardinal FUserID;
    Integer FBatchSize;
    Integer FCount = 0;
    TStoredMsgKey FLast;
    Integer FFirst = 0;
    std::vector<TStoredMsg> FBatch;
};

// The reference-counted controller of the installed message store services
// (ZUD/Messages/Data/MessagesDataServices.h): made on the first acquire, freed at the last
// release (or with the services). The acquire raises when no services are installed; a
// release then does nothing.
TMsgController *AcquireMsgController();
void ReleaseMsgController();
// Makes this controller the contact list's message store (the services' set does it when
// made; again is harmless).
void InstallMsgStore();
