#pragma once
// The notice boards' local store and its road to the server. The controller owns the board
// tables of the history database (FORUM_MESGLIST, FORUM_EDITEDMESG, FORUM_READ_I) and the
// INCREMENT_ID counter every writer of them takes its values from; it subscribes the two board
// message types, asks for what was kept while the client was away and hands everything
// received to its receive thread, TForumThread, which stores it a batch at a time.
//
// Threads: the bus, the session steps and the sending run on the main thread. The store
// operations are called from the main thread, the receive thread and the web view alike: each
// takes the history database's lock (THistoryDBGuard) around its statements, and the counter
// has a lock of its own inside it, so two callers never get one value.
#include "ZUD/Boards/Data/ForumMsgBuffers.h"
#include "ZUD/Catalog/NoticeEditorLink.h"
#include "ZUD/Catalog/UnitHistory.h"

#include "SDK/KYTHandler.h"
#include "TCPClient/BaseSendKytScrObject.h"
#include "TCPClient/MsgsIDStorage.h"
#include "TCPClient/ProgressThread.h"
#include "platform/Events.h"
#include "platform/WinTypes.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class TADOSimpleBridge;
class TBaseCatalogClient;
class TBaseElement;
class TForumElement;
class TForumController;
class TForumSendLink;

// Board rows changed (posted after every stored batch).
constexpr UINT RM_FORUM_NOTICES_CHANGED = 3040;
// Everything of the boards is asked for again (the local ids and the read-mark date are
// forgotten first).
constexpr UINT RM_FORUM_RELOAD_ALL = 6042;
constexpr UINT RM_FORUM_IDLE_ALT = 3071;
// The tag of the last member of a whole history answer of the boards (the receive thread marks
// the batch that stores it).
constexpr Integer FORUM_HISTORY_ANSWER_END = 0x46484145;

// MSG_STATUS of FORUM_MESGLIST.
constexpr Integer FORUM_STATUS_POSTED = 0;   // posted here, the server's ids not there yet
constexpr Integer FORUM_STATUS_WEB_LOCAL = 1; // a web material inserted here first
constexpr Integer FORUM_STATUS_LIVE = 2;
constexpr Integer FORUM_STATUS_DELETED = 5;

// The forums catalogue.
constexpr Integer FORUM_CATALOG_ID = 9;
// The subscription object's id (subtype 31, base 3).
inline constexpr Cardinal kForumSubscriptionObjID = 7939;
// The tag of a board in the subscription object.
QString ForumSubscriptionTag(Integer aForumID);
// How far back a first receipt reaches: forums of catalogue 9, feeds of other elements.
constexpr Int64 FORUM_FIRST_RCV_SPAN_FORUMS = 64281600; // 744 days
constexpr Int64 FORUM_FIRST_RCV_SPAN_OTHERS = 8035200;  // 93 days
// Notices published longer ago than this when the controller starts are stored read.
constexpr Int64 FORUM_NEW_NOTICE_SPAN = 5356800; // 62 days
// SYSTEMDB row of the date of the last read-mark message processed.
constexpr Cardinal FORUM_READ_MARKS_DATE_ID = 12036;

// One notice row as the store operations write it.
struct TForumNoticeRow
{
    Cardinal SerID = 0;
    Cardinal NumID = 0;
    Cardinal SenderID = 0;
    Int64 DateBeg = 0;
    Int64 DateMod = 0;
    Integer ForumID = 0;
    Integer ForumCatID = 0;
    Cardinal RootSerID = 0;
    Cardinal RootNumID = 0;
    Cardinal ParentSerID = 0;
    Cardinal ParentNumID = 0;
    Integer Priority = 0;
    Integer FlagNew = 0;
    QString Subject;
    QString Content;
    Integer TTL = 0;
    // INCREMENT_ID (insert), OPERATION_INCREMENT_ID (the web-material updates), or 0 for a new
    // counter value.
    Cardinal IncrementID = 0;
    Integer WebMaterialID = 0;
};

// What is stored of one notice (a few columns, for the receive thread's decisions).
struct TForumStoredNotice
{
    Cardinal IncrementID = 0;
    Int64 DateBeg = 0;
    Int64 DateMod = 0;
    Integer Status = 0;
    Cardinal SenderID = 0;
    QString Subject;
    QString Content;
};

// One version of a notice in its edit history.
struct TNoticeHistoryEntry
{
    Cardinal SenderID = 0;
    Int64 Date = 0;
    QString Subject;
    QString Text;
};

// The edit history of a notice: the earlier versions oldest first, then the current one
// (when it is still stored).
struct TNoticeHistory
{
    // The ids the history was asked for (its window's title) and those of the current version.
    Cardinal AskedSerID = 0;
    Cardinal AskedNumID = 0;
    Cardinal SerID = 0;
    Cardinal NumID = 0;
    std::vector<TNoticeHistoryEntry> Earlier;
    bool HasCurrent = false;
    TNoticeHistoryEntry Current;
};

// A link to a notice's history: "about.boardmsg:" in any case and the notice's cell name
// ("A125" is server 1, number 125). False for anything else.
bool ParseBoardMsgLink(const QString &aUrl, Cardinal &aSerID, Cardinal &aNumID);


// Who may read a forum: 1 read and write, 0 read only, -1 nothing, by the forum's level
// rights and whether the user belongs to its organisation or section.
Integer ForumAccessLevel(Integer aLevelRights, bool aMember);
// The level rights text as a number; 30 when it is not one.
Integer ForumLevelRights(const QString &aText);
// The subject leaves the content when the content repeats it at its start (with the blanks
// and the one line break after it); an empty subject stays empty.
void StripSubjectFromContent(QString &aSubject, QString &aContent);

// The read-mark synchroniser of the classic board pages; the controller calls it, the pages
// fill it in.
class TForumReadingSynch
{
public:
    virtual ~TForumReadingSynch() = default;
    // A read mark is waiting: sent a fixed time after the last call.
    virtual void Changed() = 0;
    // Sends what is waiting now.
    virtual void Flush() = 0;
};

// Stores what the server sends about boards, a batch at a time: the batch is one transaction
// of the history database's shared connection (held under the history lock, as the private
// messages' history answer is), so a batch is whole or absent after a kill, and it ends in one
// INFOMSG store and one RM_FORUM_NOTICES_CHANGED.
class TForumThread : public TProgressThread
{
public:
    explicit TForumThread(TForumController *aOwner);
    ~TForumThread() override;

    // One item of a batch (public for the tests, which feed it without the thread running).
    void ProcessItem(const TProgressItem &aItem);
    void ProcessBoardMessage(Cardinal aSerID, Cardinal aNumID, Int64 aDate, Integer aTTL, Cardinal aSenderID,
                             const QByteArray &aContent);
    void ProcessReadingSync(Cardinal aSerID, Cardinal aNumID, Int64 aDate, const QByteArray &aContent);
    // A whole batch as the loop runs it: one transaction, the ids, the notice. True when
    // anything was processed.
    bool ProcessBatch(std::vector<TProgressItem> &aItems);
    bool ReplaceEditedNotice(const TForumNoticeRow &aNew, const TRefTrailer &aRef);
    void ProcessNotice(const TForumNoticeContent &aNotice, TForumNoticeRow &aRow);
    void ProcessDeletion(Cardinal aSerID, Cardinal aNumID, Int64 aDate, Cardinal aSenderID, const TByteView &aView);
    void ProcessModification(Cardinal aSerID, Cardinal aNumID, Int64 aDate, Integer aTTL, Cardinal aSenderID,
                             bool aImportant, const TByteView &aView);
    void ApplyModifiedNotice(const TForumNoticeRow &aNew, const TRefTrailer &aRef);
    // Messages processed in the current batch.
    int ProcessCount() const { return FProcessCount; }
    // Called on the batch's thread after each item with the count done so far: lets a test
    // stop the thread, or end the process, between two records of a batch.
    std::function<void(int)> AfterItem;
    // How long a batch holds the database before a thread waiting for it gets in (ms).
    void SetHandOverSlice(int aMs) { FHandOverSlice = aMs; }

protected:
    void Execute() override;
    void DoWorkDone() override;
    // The last member of a whole history answer is followed by a marker: the batch that
    // stores it tells the controller once it is written.
    void MoveToProcList(TProgressItem aItem) override;

private:
    void LoadOwnWebMaterials();
    void StoreMaxInfo();
    void Notify();

    TForumController *FOwner;
    int FProcessCount = 0;
    // Whether a read mark waits for its notice (FORUM_READ_I rows of status 0): read at the
    // start of a batch, so that a batch of notices with none waiting asks nothing per notice.
    bool FReadMarksWaiting = true;
    // Whether a stored edit names a version that another replaced (so that this version,
    // offered again, is not stored): read with the above and set when the batch stores such
    // an edit itself, so that a first receipt asks nothing per notice.
    bool FReplacedWaiting = true;
    // The current batch holds the end of a whole history answer.
    bool FHistoryAnswered = false;
    int FHandOverSlice = 8;
    TShortMsgPointContainer FSendedShortMsgs;
    TMaxShortMsgCnt FShortMsgStore;
};

class TForumController : public TBaseSendKytScrObject, public THistoryDBOwner
{
public:
    explicit TForumController(TComponent *aOwner = nullptr);
    ~TForumController() override;
    TForumController(const TForumController &) = delete;
    TForumController &operator=(const TForumController &) = delete;

    // --- life
    void SetHistoryBridge(TADOSimpleBridge *aBridge) override { SetBridge(aBridge); }
    void SetBridge(TADOSimpleBridge *aBridge);
    TADOSimpleBridge *Bridge() const { return FBridge; }
    TForumThread *Thread() const { return FThread.get(); }
    void SetCurrentUserID(Cardinal aValue) { FCurrentUserID = aValue; }
    Cardinal CurrentUserID() const { return FCurrentUserID; }
    // The catalogue the forums are read from (the users catalogue's client when none is set).
    void SetCatalogClient(TBaseCatalogClient *aValue) { FCatalogClient = aValue; }
    TBaseCatalogClient *CatalogClient() const;
    // Notices published before it are stored read and no read mark older is asked for. Set
    // when the controller is made (62 days back).
    Int64 NewNoticeLimit() const { return FNewNoticeLimit; }
    void SetNewNoticeLimit(Int64 aValue) { FNewNoticeLimit = aValue; }
    // The clock of the limits (UTC Unix seconds); a test may replace it.
    std::function<Int64()> Clock;
    // The synchroniser of the read marks set on the classic pages (made with the controller).
    TForumReadingSynch *ReadingSynch = nullptr;
    // Whether a job handed over now would go (the session is online, or a test takes them),
    // and the hand-over itself.
    bool IsOnline() const { return Online(); }
    bool QueueJob(const TIdJobPtr &aJob) { return Queue(aJob); }
    bool ReloadingAll() const { return FReloadingAll; }

    // --- the counter and the store (false, 0 or nothing while the database is closed)
    Cardinal getNextIncrementalID();
    bool DBInsertPosted(const TForumNoticeRow &aRow);
    bool DBUpdateOwnWebMaterial(const TForumNoticeRow &aRow);
    bool DBUpdateByWebMaterial(const TForumNoticeRow &aRow);
    bool DBUpdateModified(const TForumNoticeRow &aRow);
    bool DBInsertEditHistory(Cardinal aIncrementID, Cardinal aSerID, Cardinal aNumID, Cardinal aNewSerID,
                             Cardinal aNewNumID, Cardinal aSenderID, Int64 aDate, const QString &aSubject,
                             const QString &aText);
    bool DBDeleteMessage(Cardinal aSerID, Cardinal aNumID, Int64 aDate);
    bool DBRemoveMessage(Cardinal aSerID, Cardinal aNumID);
    bool DBDelAlreadyReaded(Cardinal aSerID, Cardinal aNumID);
    bool DBInsertReadingSyncInfo(Cardinal aSerID, Cardinal aNumID, Integer aStatus, Int64 aDate);
    int DBUpdateFlagNew(Cardinal aSerID, Cardinal aNumID, Integer aFlag);
    int DBDeleteOlderThan(Integer aForumID, Int64 aTime);
    bool DBGetFullMsg(Cardinal aSerID, Cardinal aNumID, QString &aSubject, QString &aContent);
    bool DBGetStoredNotice(Cardinal aSerID, Cardinal aNumID, TForumStoredNotice &aNotice);
    // The history of a notice given by any of its versions' ids (an earlier version's link
    // shows the same history as the current one's).
    TNoticeHistory DBGetNoticeHistory(Cardinal aSerID, Cardinal aNumID);
    // True when a new version replaced this notice here already (its old version is kept in
    // the edit history): the server may send it again when everything is asked for anew.
    bool DBWasReplaced(Cardinal aSerID, Cardinal aNumID);
    int DBGetCountInTopic(Cardinal aRootSerID, Cardinal aRootNumID);
    // The author of the row carrying a web material; 0 when none.
    Cardinal DBGetWebMaterialAuthor(Integer aWebMaterialID);
    Int64 DBGetMaxTime(Integer aCatID);
    void DeleteDBTraces();
    bool UpdateSubject(Cardinal aSerID, Cardinal aNumID, const QString &aSubject);
    // The read-mark date (SYSTEMDB 12036).
    Cardinal ReadMarksDate();
    void SetReadMarksDate(Cardinal aDate);
    // Where INFOMSG of the board types is kept.
    TMsgsIDStorage &MsgIDStorage() { return FMsgIDStorage; }

    // --- own web materials: the local rows waiting for the server's copy
    void AddOwnWebMaterial(Cardinal aID);
    bool TakeOwnWebMaterial(Cardinal aID);
    void ClearOwnWebMaterials();
    std::atomic<Integer> LastWebMaterialID{0};

    // --- forums
    TForumElement *GetForumElementById(Integer aForumID) const;
    Integer GetForumAccessLevel(const TForumElement *aForum) const;
    bool IsForumReadable(const TBaseElement *aElement) const;
    void UpdatePermissionsForForums();
    // Each board's automatic reading from the subscription object: a board the user is not
    // notified about has its new notices taken as read (not notified: the board's tag is off,
    // or missing for a board he may not read). Nothing without the catalogue or the object.
    void UpdateActualForumList();
    // The unread counters of the forums from the stored read state: the notices of a forum the
    // user may not read count nothing.
    void UpdateUnreadCounts();
    // Shows or removes the tray notification of unread important notices of a board; nothing
    // for an unknown board. The notice the classic board page is reading counts as read.
    void UpdateImportantInformer(Integer aForumID);
    // Set by the classic board page while it lives: whether it is active on the board and the
    // notice it is reading is new and important.
    std::function<bool(Integer aForumID)> FrameReadsImportant;

    // --- the server side
    bool GetIsMsgTypeValid(Byte aMsgBaseType, Cardinal aMsgSubType) override;
    void RcvRIPM(const TIdJobPtr &aJob, bool &aFreeOnFinish, bool &aHandled) override;
    void OnSubscribeDropped() override;
    // A receive job finished (the read-mark history): queued on the thread.
    void OnRcvJobDone(const TIdJobPtr &aJob, bool &aFreeJob);
    // The receive-by-time group finished: its members without error go to the thread.
    void OnRcvGroupDone(const TIdJobPtr &aJob);
    void OnRcvSyncHistory(const TIdJobPtr &aJob);
    void AddToAlreadyDoneMessage(Cardinal aSerID, Cardinal aNumID);
    void TryStartSession();
    // Deletions (with aProlong, re-posts first, each followed by the deletion of the old one)
    // of the user's own notices, one group; aError gets a text to show when it stops.
    bool SendNoticeChanges(const std::vector<TFVBRec> &aRecs, bool aProlong, QString &aError);
    // A notice written in the notice editor: subject and content trimmed (the subject taken
    // off the content's start), the attachment block after the content, one message job in a
    // group of its own (a new version names the notice it replaces); aOnDone gets the group
    // when it has ended, then it is stored as what is received is. False when nothing was
    // queued (aError says why).
    bool SendNotice(const TNoticeDraft &aDraft, const TNoticeSentEvent &aOnDone, QString &aError);
    // The stored notice (server id, number id) as the board page lists it, and its board;
    // nullptr when there is no such row or its board is unknown.
    TForumElement *DBReadNotice(Cardinal aSerID, Cardinal aNumID, TFVBRec &aRec);
    // The bus (public for the tests).
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);
    // The receive thread's end of a batch, on the main thread.
    void BatchDone();
    // The session's history answer of both board types is stored (main thread): the notices
    // handed over before it was asked for are settled by it.
    void HistoryAnswerStored();
    TForumSendLink *SendLink() const { return FSendLink.get(); }

    // A test's stand-in for the session: takes the jobs the controller
    // would queue (and the session counts as online while it is set).
    std::function<bool(const TIdJobPtr &)> JobSink;

protected:
    bool DoNeedSubscribe() override;
    bool DoNeedRecieve() override;

private:
    bool IsOpen() const;
    bool Online() const;
    bool Queue(const TIdJobPtr &aJob);
    void StopThread();

    TADOSimpleBridge *FBridge = nullptr;
    TBaseCatalogClient *FCatalogClient = nullptr;
    std::unique_ptr<TKYTEvents> FKytEvents;
    std::unique_ptr<TForumThread> FThread;
    std::atomic<Cardinal> FCurrentUserID{0};
    std::atomic<Int64> FNewNoticeLimit{0};
    bool FReloadingAll = false;
    TMsgsIDStorage FMsgIDStorage;
    std::mutex FLockGetIncrementID;
    Cardinal FCurrentIncrementalID = 0;
    std::mutex FWebMaterialsLock;
    std::set<Cardinal> FOwnWebMaterials;
    // The notices' way onto the sending road, registered while the controller lives.
    std::unique_ptr<TForumSendLink> FSendLink;
    std::unique_ptr<TForumReadingSynch> FReadingSynch;
    // The notice editor's way in, registered while the controller lives.
    std::unique_ptr<TNoticeBoardLink> FNoticeLink;
    TLifetime FLifetime;
};

// The reference-counted controller of the installed board services
// (ZUD/Boards/Data/BoardsDataServices.h): made on the first acquire, freed at the last release
// or with the services. The acquire raises when no services are installed.
TForumController *AcquireForumController();
void ReleaseForumController();
// The controller while one exists, else nullptr.
TForumController *ForumController();
