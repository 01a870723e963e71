#pragma once
// The marks controller: one object for the program, re-pointed at each user's history
// database (its place in the history database's hand-over). It keeps the mark tables, joins
// the session's subscriptions with the user's mark messages, asks after each logon for the
// ones stored while this machine was away, and applies every received message in its own
// worker thread, a batch in one transaction. It counts due reminders and flag colours per
// element for the views, raises the reminder in the tray (through the set's hook) and offers
// the routines with which the views change marks; what they change leaves through the sending
// road's marks pass, whose groups this controller builds and confirms (TMarksSendLink).
//
// Marks are the user's own: a mark message from anyone else is logged and dropped.
//
// Threads: the local-change routines, the bus and the session steps on the main thread; the
// worker applies messages and refills the counts; the counts' dictionaries are replaced as a
// whole under their lock, and the element keys are resolved on the main thread.
#include "SDK/KYTHandler.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/BaseSendKytScrObject.h"
#include "TCPClient/ProgressThread.h"
#include "ZUD/Catalog/SendPassLink.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Marks/Data/MarkInfo.h"
#include "platform/MainThread.h"

#include <QString>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TBaseCatalogClient;
class TControlMarks;

// Bus messages of the marks.
constexpr UINT RM_MARKS_CHANGED = 3246;
constexpr UINT RM_MARK_REMIND_CHANGED = 3248;
constexpr UINT RM_MARK_FLAG_CHANGED = 3250;
constexpr UINT RM_MARK_CONTENT_CHANGED = 3251;
constexpr UINT RM_MARK_DELETED = 3252;

// Applies received mark messages, a batch in one transaction of the history database.
class TMarkThread : public TProgressThread
{
public:
    explicit TMarkThread(TControlMarks *aOwner);
    ~TMarkThread() override;

    // A whole batch as the loop runs it (public for the tests, which run it without the
    // thread); the number of messages handed on.
    int ProcessBatch(std::vector<TProgressItem> &aItems);
    // Called after each item with the count done so far (a test may end the process there).
    std::function<void(int)> AfterItem;
    // How long a batch holds the database before a thread waiting for it gets in (ms).
    void SetHandOverSlice(int aMs) { FHandOverSlice = aMs; }

protected:
    void Execute() override;
    void DoIdle() override;

private:
    void ProcessItem(const TProgressItem &aItem);
    TControlMarks *FOwner;
    int FHandOverSlice = 8;
    // Mark messages confirmed for this machine whose echo has not come back yet.
    TShortMsgPointContainer FSendedShortMsgs;
};

// The longest text of a mark the tray reminder carries.
constexpr qsizetype kMarkReminderTextMax = 120;

// The tray reminder's clock: the latest due reminder and the next one.
class TMarkReminders
{
public:
    explicit TMarkReminders(TControlMarks *aOwner) : FOwner(aOwner) {}
    // Any thread: reads the latest due and the next reminder time.
    void updateAsynch();
    // Main thread: raises the tray reminder once per new due time, or takes it away.
    void updateSynch();
    Cardinal getNextPoint() const { return FNextRingTime; }
    Cardinal LastRingTime() const { return FLastRingTime; }

private:
    TControlMarks *FOwner;
    // The text of the mark whose reminder came last (its first line), under FTextLock.
    std::mutex FTextLock;
    QString FLastRingText;
    std::atomic<Cardinal> FLastRingTime{0};
    std::atomic<Cardinal> FNextRingTime{0};
    std::atomic<Cardinal> FLastAsynchUpdate{0};
    Cardinal FLastNotificationDate = 0;
};

// The marks' way onto the sending road: a job per row waiting (-2, 3, 4) and per folder made
// here (ELEMENTS of catalogue 13 in state 100); the answers give the rows their server ids.
class TMarksSendLink : public TSendPassLink
{
public:
    explicit TMarksSendLink(TControlMarks *aOwner) : FOwner(aOwner) {}
    virtual ~TMarksSendLink() = default;
    std::shared_ptr<TGroupOfJobs> BuildSendGroup(const TJobNotifyEvent &aOnDone,
                                                 const TSendTextResolver &aResolve) override;
    void OnSendGroupDone(TGroupOfJobs &aGroup) override;
    // A refused group leaves its rows unsent for the next pass.
    void OnSendGroupRefused(TGroupOfJobs &) override {}
    // Marks are stored by their own store (TMarkStore), never as a notice, and are not
    // deleted through the road.
    bool StoreOutgoing(const TOutgoingNotice &, QString &aError) override
    {
        aError.clear();
        return false;
    }
    bool MakeDeletion(Cardinal, Cardinal, const TBaseElement *, QByteArray &, Cardinal &) override { return false; }

private:
    TControlMarks *FOwner;
};

// One entry of the recent marks (the marks last opened).
struct TRecentMark
{
    Integer IncrementID = 0;
    Integer FlagColor = 0;
    QString Text;
    Cardinal ViewDate = 0;
};

class TControlMarks : public TBaseSendKytScrObject, public THistoryDBOwner, public TMarkStore
{
public:
    explicit TControlMarks(TComponent *aOwner = nullptr);
    ~TControlMarks() override;
    TControlMarks(const TControlMarks &) = delete;
    TControlMarks &operator=(const TControlMarks &) = delete;

    // --- life
    // The new user's database: the tables are prepared, the counters reloaded, the worker
    // restarted.
    void SetHistoryBridge(TADOSimpleBridge *aBridge) override;
    void SetBridge(TADOSimpleBridge *aBridge);
    void UserChanged();
    TADOSimpleBridge *MarksBridge() const override { return FBridge.load(); }
    void SetCatalogClient(TBaseCatalogClient *aValue) { FCatalogClient = aValue; }
    TBaseCatalogClient *CatalogClient() const;
    // The catalogue database, where the mark folders are rows of ELEMENTS.
    void SetCatalogBridge(TADOSimpleBridge *aValue) { FCatalogBridge = aValue; }
    TADOSimpleBridge *CatalogBridge() const;
    // The signed-in user (the catalogue client's when not set).
    void SetCurrentUserID(Integer aValue) { FCurrentUserID = aValue; }
    Integer CurrentUserID() const;
    TMarkThread *Thread() const { return FThread.get(); }
    TMarksSendLink *SendLink() const { return FSendLink.get(); }
    TMarkReminders &Reminders() { return *FReminders; }
    // UTC Unix seconds; a test may replace it.
    std::function<Int64()> Clock;
    // Where a sending pass is asked for (the road's; a test may catch it).
    std::function<void(Cardinal aDelayMs)> RequestSendPass;

    // --- counters
    Integer NextIncrementID() override;
    Integer getNextIncrementOperationID() override;
    void GiveBackCounters(Integer aIncrementID, Integer aOperationID) override;

    // --- received messages
    bool GetIsMsgTypeValid(Byte aMsgBaseType, Cardinal aMsgSubType) override;
    void RcvRIPM(const TIdJobPtr &aJob, bool &aFreeOnFinish, bool &aHandled) override;
    void OnSubscribeDropped() override;
    void OnMarksNoMoreShort(const TIdJobPtr &aJob, bool &aFreeOnFinish);
    // The time from which the stored mark messages are asked after a logon: the newest
    // second already stored from the server, itself included (0 with none).
    Cardinal StoredMarksStart();
    // One received message (any thread; the worker's). False when it was dropped or ignored.
    bool ApplyReceivedMark(Cardinal aSerID, Cardinal aNumID, Cardinal aSenderID, Cardinal aTime,
                           const QByteArray &aContent);
    void AddSentMarkID(Cardinal aSerID, Cardinal aNumID);
    // The end of a worker batch (main thread).
    void BatchDone(int aCount);
    std::atomic<int> FProcessCount{0};

    // --- counts
    void UpdateDueReminders();
    void runAsyncUpdateElementsMaxFlags();
    // The next due reminder time after the last count (0 none).
    Cardinal NextDueTime() const { return FNextDueTime; }
    void ForgetNextDueTime() { FNextDueTime = 0; }

    // --- local changes (main thread): rows changed; -12 when no mark has the server ids
    int SetMarkFlagColor(Integer aIncrementID, Integer aColor);
    int SetMarkRemindDate(Integer aIncrementID, Cardinal aRemindDate);
    int SetMarkRemindDateBySrvID(Integer aSerID, Integer aNumID, Cardinal aRemindDate);
    int UpdateMarkContent(Integer aIncrementID, Integer aSerID, Integer aNumID, const QString &aText, Integer aFolderID,
                          Integer aColor, Int64 aRemindDate);
    int DeleteMark(Integer aIncrementID);
    int DeleteMarkBySrvID(Integer aSerID, Integer aNumID);
    // A mark made here on (aCatID, aElID), stored to be sent (state 3); its increment id, 0
    // when it could not be stored. A pass follows.
    Integer CreateMark(Integer aCatID, Integer aElID, Integer aFolderID, const QString &aText, Byte aFlag,
                       Cardinal aRemindDate);
    // A mark folder made here under aParent (aRoot when none) for aRoot's marks: a row of
    // catalogue 13 in ELEMENTS waiting to be sent (state 100) and its element; nullptr with
    // aError set when it could not be made. Ids are the current second, the next free one when
    // taken.
    TBaseElement *CreateMarkFolder(const QString &aName, TBaseElement *aRoot, TBaseElement *aParent, QString &aError);
    void LogMarkViewed(Integer aSerID, Integer aNumID, Integer aIncrementID, Integer aArchDate);
    // The marks last opened, newest first, at most 11.
    std::vector<TRecentMark> RecentMarks();
    // The mark opened last (its increment id, 0 none) and the archive date it was opened at.
    Integer LastViewedMark(Integer &aArchDate);
    // Opens the mark opened last in the mark editor: its increment id, -1 when there is none.
    Integer OpenLastViewedMark();
    // Hands a mark to the mark editor (the set's hook); false when there is no editor.
    bool OpenMarkEditor(Integer aIncrementID, Integer aArchDate);

    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);
    void ScheduleSendPass(Cardinal aDelayMs);
    TLifetime &Lifetime() { return FLifetime; }

protected:
    bool DoNeedSubscribe() override;
    bool DoNeedRecieve() override;
    void DoNeedUnSubscribe() override;

private:
    bool IsOpen() const { return TADOSimpleBridge::GetIsOpened(FBridge.load()); }
    Integer PrevSendState(Integer aIncrementID);
    int UpdateLocalMarkField(Integer aIncrementID, const char *aColumn, const QVariant &aValue);
    Integer IncrementBySrvID(Integer aSerID, Integer aNumID);
    void StopThread();
    // Runs on the main thread (at once when called there).
    void OnMain(std::function<void()> aProc);
    // The next value of a counter kept in memory and started from the table's largest.
    Integer NextStoredCounter(Integer &aCounter, const QString &aMaxSql);

    std::atomic<TADOSimpleBridge *> FBridge{nullptr};
    std::unique_ptr<TMarkThread> FThread;
    std::mutex FCounterLock;
    Integer currentIncrementID = -1;
    Integer FOperationIncrementID = -1;
    TBaseCatalogClient *FCatalogClient = nullptr;
    TADOSimpleBridge *FCatalogBridge = nullptr;
    Integer FCurrentUserID = 0;
    // Subscribed, the stored marks not received yet; after them a sending pass.
    std::atomic<bool> FAwaitStored{false};
    std::atomic<bool> FSendAfterStored{false};
    std::atomic<Cardinal> FNextDueTime{0};
    std::unique_ptr<TKYTEventsEx> FKytEvents;
    std::unique_ptr<TMarkReminders> FReminders;
    std::unique_ptr<TMarksSendLink> FSendLink;
    TLifetime FLifetime;
};

// The program's controller (reference counted in the marks set).
TControlMarks *AcquireControlMarks();
void ReleaseControlMarks();
TControlMarks *ControlMarks();
// Due reminders on the current user's element (true) or in all (false); -1 for none.
Integer GetAlarmMarksCount(bool aForCurrentUser);
QString GetMarkFlagImageName(Integer aColor);
// The mark editor's settings, section "Marks": the mode and the tabs last open ("1,5,9").
void ReadMarkEditorSettings();
void StoreMarkEditAllInTabs(bool aValue);
void StoreMarkLastOpenedTabs(const std::vector<Integer> &aIncrementIDs);

