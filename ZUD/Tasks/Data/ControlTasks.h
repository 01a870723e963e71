#pragma once
// The task controller: one object for the program, re-pointed at each user's history
// database (its place in the history database's hand-over). It keeps the task tables there
// (TASKS, one row per task; HISTORY, every message of every task; TASK_EDITED, edits of
// earlier messages; TASK_READ_I, the user's read marks), holds every task of the user in its
// main container, subscribes the task messages on the server and stores each received one.
//
// A received task message is stored whole or not at all: its HISTORY row and the change it
// makes to its task's TASKS row go in one transaction, and the server hears it was received
// only after that transaction is committed. A message stored already (the server offers an
// unconfirmed message again after a crash) is not stored twice and changes nothing.
//
// Every statement binds its values; the message XML is read only through TXMLTaskMsg.
// Main thread.
#include "TCPClient/BaseSendKytScrObject.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "platform/Events.h"
#include "platform/MainThread.h"

#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class TADOSimpleBridge;
class TStoreTabTaskHisotyCnt;
class TXMLTaskMsg;

// Creates the task tables that are missing.
void EnsureTaskTables(TADOSimpleBridge &aBridge);

class TControlTasks : public TBaseSendKytScrObject, public THistoryDBOwner
{
public:
    explicit TControlTasks(TComponent *aOwner = nullptr);
    ~TControlTasks() override;
    TControlTasks(const TControlTasks &) = delete;
    TControlTasks &operator=(const TControlTasks &) = delete;

    // --- life
    // The new user's database: tables prepared, tasks loaded.
    void SetHistoryBridge(TADOSimpleBridge *aBridge) override;
    TADOSimpleBridge *Bridge() const { return FBridge; }
    // The signed-in user.
    void SetCurrentUserID(Integer aValue) { FCurrentUserID = aValue; }
    Integer CurrentUserID() const { return FCurrentUserID; }
    // Local wall-clock Unix seconds; a test may replace it.
    std::function<Cardinal()> Clock;

    // --- the tasks
    TTaskMsgContainer &Tasks() { return FTasks; }
    // Reads every row of TASKS into the main container; false when the database is closed.
    bool LoadTasks();
    // Open tasks whose conversation stalled (no message for kHungDays days), and the tasks
    // of the user past their deadline; both recounted by UpdateCounts.
    static constexpr Cardinal kHungDays = 14;
    const std::vector<TTaskMsg *> &HungTasks() const { return FHung; }
    int DeadlineCount() const { return FDeadlineCount; }
    void UpdateCounts();
    // The records of the main container flagged for attention, and those with a personal
    // reminder time, in the container's order.
    std::vector<TTaskMsg *> AttentionTasks();
    std::vector<TTaskMsg *> ReminderTasks();
    // Busy while storing or loading, or while taking what the server kept for it; not once
    // offline or subscribed with its receipts done.
    bool GetIsBusy() override;

    // --- received messages
    bool GetIsMsgTypeValid(Byte aMsgBaseType, Cardinal aMsgSubType) override;
    void OnSubscribeDropped() override;
    void RcvRIPM(const TIdJobPtr &aJob, bool &aFreeOnFinish, bool &aHandled) override;
    // Stores one received task message; true when it is stored (now or before), false with
    // aError when it could not be read or stored, or ("refused: ...") when it makes a change
    // its sender may not make (TaskChangeRefusal), or is another's draft or template. The
    // task's record follows the tables. A later message of a task not known here is not
    // stored alone: the task is asked for (true, with aError saying so), and its messages
    // come in order from the server's history of the user.
    bool StoreTaskMessage(Cardinal aSerID, Cardinal aNumID, Cardinal aSenderID, Cardinal aTime,
                          const QByteArray &aContent, QString &aError);
    // The tasks asked for and not yet received (kept in TASK_WANTED across restarts).
    const std::set<std::pair<Cardinal, Cardinal>> &WantedTasks() const { return FWanted; }
    // Before a message's transaction is committed, and after (a test may stop the process
    // at either point).
    std::function<void(Cardinal aSerID, Cardinal aNumID)> BeforeCommit;
    std::function<void(Cardinal aSerID, Cardinal aNumID)> AfterStored;

    // --- changes and notifications
    TEvent<TTaskMsg *> OnTaskChanged;
    // Listeners of the task list (an owner key and its handler); nullptr task: the whole list.
    void AddTaskListNotify(const void *aOwner, std::function<void(TTaskMsg *)> aHandler);
    void RemoveTaskListNotify(const void *aOwner);
    void NotifyTaskChanged(TTaskMsg *aTask);
    bool SetTaskIsNew(TTaskMsg *aTask, bool aValue, bool aNotify);
    // The user's attention flag of a task (0: none), kept in TASKS and put on the record (and so
    // on or off the attention list).
    bool SetTaskAttention(TTaskMsg *aTask, Byte aValue, bool aNotify);
    // The user's personal reminder of a task (local Unix seconds, 0: none), kept in TASKS and
    // put on the record (and so on or off the reminder list).
    bool SetTaskRemind(TTaskMsg *aTask, Cardinal aValue, bool aNotify);
    // When the user took notice of the task's reminder (local Unix seconds), kept in TASKS
    // (TASK_REMIND_ACK) and put on the record; no notification.
    bool SetTaskRemindAck(TTaskMsg *aTask, Cardinal aValue);
    // The tasks of the reminder list whose reminder is to be announced at aNow
    // (TaskReminderDue), and the earliest time after aNow worth looking again (4294967295:
    // none).
    std::vector<TTaskMsg *> DueReminders(Cardinal aNow, Cardinal &aNextCheck);
    // Counts the task's pars (HISTORY rows of par status 100 or more, done from 200) and,
    // when they differ from the record's, stores them in the record and in TASKS.
    void InitParCountFromDB(TTaskMsg *aTask);
    QString LoadTaskRootXML(Integer aSerID, Cardinal aNumID);
    // The participants of the message's task just before that message, as its earlier
    // messages left them (ids, "," separated); empty for a message not stored.
    QString ParticipantsBefore(Cardinal aMsgSer, Cardinal aMsgNum);
    // Stores a read mark (status 1 at aDate) of a task and keeps it pending; the pending
    // marks go to the server kReadMarkDelayMs later, all in one read receipt.
    void MarkTaskRead(Integer aSerID, Cardinal aNumID, Cardinal aDate);
    // A finished send of task messages (one job or a group): every message the server took
    // is stored as received, so that the author's list has it at once and once.
    void OnTaskJobDone(const TIdJobPtr &aJob);
    // The tasks created by this program (server id, number id), as their sends were answered
    // or their copies recognised; kept in the task store.
    void AddCreatedTaskID(Cardinal aSerID, Cardinal aNumID);
    // Keeps a task message about to be sent (its kept id; 0 when the store could not keep it),
    // so that its task is recognised when its answer is lost; forgets one never handed over.
    Integer KeepTaskSend(const QByteArray &aContent);
    void ForgetTaskSend(Integer aKeptID);
    bool IsCreatedTask(Cardinal aSerID, Cardinal aNumID) const;
    static constexpr int kReadMarkDelayMs = 3000;
    // The read marks stored and not yet handed to the session (task ids, date), sorted.
    const std::map<std::pair<Integer, Cardinal>, Cardinal> &PendingReadMarks() const { return FPendingReads; }
    bool ReadMarkTimerActive() const { return FReadTimer.isActive(); }
    // Hands the pending marks to the session as one read receipt (the session keeps it
    // until the server took it, across restarts); then they are sent (status 2). True when
    // the session took it; otherwise they stay pending and the timer tries again.
    bool SendPendingReadMarks();

protected:
    bool DoNeedSubscribe() override;
    // The receipt at every sign-in: the user's task messages the server has kept since the
    // newest one stored here (all of them on a new machine), stored in order; then the
    // tasks still wanted are asked for.
    bool DoNeedRecieve() override;
    void DoNeedUnSubscribe() override;

private:
    bool IsOpen() const;
    // How a message of a task not known here is taken: asked for, or (in the answer to
    // that question) stored.
    enum TUnknownTask { utAsk, utStore };
    bool StoreOne(Cardinal aSerID, Cardinal aNumID, Cardinal aSenderID, Cardinal aTime, const QByteArray &aContent,
                  TUnknownTask aUnknown, QString &aError);
    bool TaskRowExists(Cardinal aTaskSer, Cardinal aTaskNum) const;
    // Why the message's change is not its sender's to make (empty: it is).
    QString ChangeRefusal(const TTaskMsg &aTask, Cardinal aSenderID, const TXMLTaskMsg &aXml) const;
    // The receipts: the sign-in's, and the answer about wanted tasks. Each record is stored
    // in order; the list hears once, at the end.
    void OnTasksReceived(const TIdJobPtr &aJob, bool &aFreeOnFinish);
    void OnWantedReceived(const TIdJobPtr &aJob, bool &aFreeOnFinish);
    template <typename TStoreRecord>
    void ForEachReceived(const TIdJobPtr &aJob, TStoreRecord aStore);
    void EndBatch();
    void WantTask(Cardinal aTaskSer, Cardinal aTaskNum);
    void RequestWantedTasks();
    void LoadWantedTasks();
    bool ApplyToTables(Cardinal aSerID, Cardinal aNumID, Cardinal aSenderID, Cardinal aTime,
                       const TTaskWireMsg &aWire, const TXMLTaskMsg &aXml, Cardinal aTaskSer, Cardinal aTaskNum);
    // A draft's deletion, applied only when its author sent it.
    void DeleteDraft(Cardinal aSenderID, Cardinal aTaskSer, Cardinal aTaskNum);
    // What one message sets in its task's TASKS row: by whom, when, its kind and a template's
    // name, whether it is the task's first message, and whether it is a message coming in
    // now (not one applied again from the history, which keeps a template's name as it is).
    struct TTaskColumnsChange
    {
        Cardinal SenderID = 0;
        Cardinal Time = 0;
        Byte QtType = 0;
        QString Name;
        bool First = false;
        bool Live = true;
    };
    bool UpdateTaskColumns(const TTaskColumnsChange &aChange, const TXMLTaskMsg &aXml, Cardinal aTaskSer,
                           Cardinal aTaskNum);
    // The task's row made again from its messages in their order (a message came late).
    bool RebuildTask(Cardinal aTaskSer, Cardinal aTaskNum);
    // The pars' statuses and counts a message changes, and the kept text of a message it edits.
    void ApplyParChanges(const TXMLTaskMsg &aXml, Cardinal aTaskSer, Cardinal aTaskNum);
    void ApplyEdits(Cardinal aSenderID, Cardinal aTime, const TXMLTaskMsg &aXml, Cardinal aTaskSer, Cardinal aTaskNum);
    TTaskMsg *ReloadTask(Cardinal aTaskSer, Cardinal aTaskNum);

    TADOSimpleBridge *FBridge = nullptr;
    Integer FCurrentUserID = 0;
    TTaskMsgContainer FTasks;
    std::vector<TTaskMsg *> FHung;
    int FDeadlineCount = 0;
    int FBusy = 0;
    std::vector<std::pair<const void *, std::function<void(TTaskMsg *)>>> FListNotify;
    std::vector<std::pair<Cardinal, Cardinal>> FCreatedTaskIDs;
    std::unique_ptr<TStoreTabTaskHisotyCnt> FStore;
    friend TStoreTabTaskHisotyCnt *GetStoreTabTaskHisotyCnt();
    std::map<std::pair<Integer, Cardinal>, Cardinal> FPendingReads;
    QTimer FReadTimer;
    void LoadPendingReadMarks();
    // Tasks asked for: wanted, the ones in the question under way, and those a message came
    // for meanwhile (asked again once the answer is in).
    std::set<std::pair<Cardinal, Cardinal>> FWanted;
    std::set<std::pair<Cardinal, Cardinal>> FAsked;
    bool FAsking = false;
    bool FAskAgain = false;
    QTimer FWantTimer;
    // A receipt is being stored: the list is told once at its end.
    // Where the next receipt starts (NoteReceiptSince).
    Cardinal FReceiptSince = 0;
    void NoteReceiptSince();
    bool FInBatch = false;
    bool FBatchChanged = false;
    TLifetime FLifetime;
};

// The tasks used last (most recent first, at most 15) and the tasks open as tabs, kept in
// the user's settings file (section "Favorite", keys "lastListTaskActive" and
// "lastListTaskOpened", task numbers joined by ","). It refers to the records of its
// controller's main container and is made again whenever that container is reloaded.
class TStoreTabTaskHisotyCnt
{
public:
    static constexpr int kMaxActive = 15;
    // Reads both lists, keeping the tasks found in aTasks.
    explicit TStoreTabTaskHisotyCnt(const TTaskMsgContainer &aTasks);
    const TTaskOrderedList &ActiveOrderedList() const { return FActive; }
    const TTaskOrderedList &OpenedOrderedList() const { return FOpened; }
    TTaskMsg *GetLastActiveTask() const;
    void SetLastActiveTask(TTaskMsg *aTask);
    // The task's index in the opened list, adding it at the end when absent.
    int addToLastOpenedList(TTaskMsg *aTask);
    void clearLastOpenedList();
    void setLastOpenedTabs(const std::vector<TTaskMsg *> &aTasks);
    void saveToINI() const;
    // A task about to be freed leaves both lists.
    void Forget(TTaskMsg *aTask);

private:
    TTaskOrderedList FActive;
    TTaskOrderedList FOpened;
};

// The program's controller (reference counted): created at sign-in by the history window's
// owner, nullptr until then.
TControlTasks *AcquireControlTasks();
void ReleaseControlTasks();
TControlTasks *ControlTasks();
// The store of the program's controller, made on first use; nullptr without a controller.
TStoreTabTaskHisotyCnt *GetStoreTabTaskHisotyCnt();
