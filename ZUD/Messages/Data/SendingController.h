#pragma once
// The one road by which what the user writes leaves the client. A private message is first
// stored as a pending row of MSGS (status 101, server id 0); a pass then builds one job per
// pending row and hands it to the online session; the server's answer rewrites the row with
// the ids, date and status the server gave. Nothing is lost or doubled across a crash:
//   - a row is marked handed over (MSG_SERMODSTATUS holds the newest server time the store
//     knew then, kNotHandedOver) and that mark is stored before its job leaves; a pass picks
//     up only rows not handed over;
//   - only the server's answer to the send itself settles a row: it names the row's local
//     number. A handed row of an earlier run (or one whose answer was lost with its
//     connection) waits for the next session's history answer, which is asked from the
//     oldest such mark; once it is stored, the handed rows it reached back to go again. A
//     copy in that answer is no proof: the user's other machine may have sent the same text
//     to the same person meanwhile, and the records carry nothing of the machine that sent
//     them. So a message whose answer was lost after the server kept it reaches the peer
//     twice; one the server never kept is not lost.
// One batch of each kind is in flight at a time; requests meanwhile are counted and served by
// one pass 250 ms after the batch came back. The batch references and counters live on the
// main thread only: passes and done handlers both run there.
//
// The notices' and marks' stores belong to other features; they reach this road through
// TSendPassLink (ZUD/Catalog/SendPassLink.h). While none is registered their pass finds
// nothing. The notices' link keeps the same promise across a crash for its rows (handed over
// before their group leaves, settled by the boards' history answer). The controller is the road those stores (and the read state of notices) ask for
// passes through ScheduleSendPass while it lives.
#include "ZUD/Catalog/SendPassLink.h"
#include "ZUD/Messages/Data/MsgController.h"

#include "SDK/OneQueue.h"
#include "TCPClient/JobEvents.h"
#include "platform/Events.h"
#include "platform/MainThread.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class QTimer;
class TMsgController;
class TKYTEvents;
struct TMessage;
class TComponent;
class TBaseElement;
class TSIPMJob;
class TLocalStoreData;
class TAttachmentUploader;
struct TAttachmentPlace;

// The session as the controller uses it: whether it is online and whether it took a job.
class TSendSession
{
public:
    virtual ~TSendSession() = default;
    virtual bool IsOnline() = 0;
    virtual bool AddJob(const TIdJobPtr &aJob) = 0;
};

// When a pass runs: the program's scheduler runs it on the main thread after the delay, a
// pass already waiting only taking the new start time. Tests record the requests and run
// the passes themselves.
class TSendScheduler
{
public:
    virtual ~TSendScheduler() = default;
    virtual void Schedule(TSendPassKind aKind, Cardinal aDelayMs) = 0;
};

class TSendingController : public TSendRoad
{
public:
    // aMessages: the message store (a reference is held by the caller for the controller's
    // life). The session is the program's unless SetSession gives another.
    explicit TSendingController(TMsgController *aMessages);
    ~TSendingController();
    TSendingController(const TSendingController &) = delete;
    TSendingController &operator=(const TSendingController &) = delete;

    // Test and tool hooks; nullptr restores the program's own.
    void SetSession(TSendSession *aSession);
    void SetScheduler(TSendScheduler *aScheduler);
    // Where the pictures of pending texts wait (the controller's own over the message
    // store's database unless given; its pictures go to the file store of the settings,
    // AttachmentUploadEndpoint, as the current user with the active web session).
    void SetLocalStore(TLocalStoreData *aStore) { FLocalStore = aStore; }
    TLocalStoreData *GetLocalStoreData();
    // The 32-bit millisecond tick the read-state marker is made of.
    void SetTickSource(std::function<Cardinal()> aTicks);
    // How long a message's job waits for the server's answer (kSendAnswerMs).
    void SetSendAnswerTime(Cardinal aMs) { FSendAnswerMs = aMs; }
    static constexpr Cardinal kSendAnswerMs = 15000;

    // Stores an outgoing private message and runs a message pass at once. False (aError set)
    // when there is no store or the row could not be stored.
    bool SendMessage(HWND aHandle, Integer aUserID, const QString &aMessage, QString &aError);
    // Stores a notice of aForum unsent (through the boards' link) and runs a notice pass at
    // once. False with "Необходимо указать ленту" without a forum, with no text when no board
    // store is there, with "Не удалось сохранить объявление в базу данных" when the row could
    // not be stored.
    bool SendNotice(HWND aHandle, const TBaseElement *aForumElement, const QString &aMessage, bool isImportant,
                    QString &aError, Cardinal aRootSerID = 0, Cardinal aRootNumID = 0, Cardinal aParentSerID = 0,
                    Cardinal aParentNumID = 0);
    // Stores a new version of the notice (aSerID, aNumID) of aForumElement: it takes the old
    // one's place here at once and leaves with the notice pass naming the notice it replaces.
    // A notice of this client the server has not taken yet only changes its text while it
    // waits. Failures as SendNotice's; "Не удалось сохранить объявление в базу данных" also
    // when the notice is not a live one of the store.
    bool SendModifiedNotice(HWND aHandle, const TBaseElement *aForumElement, Cardinal aSerID, Cardinal aNumID,
                            const QString &aMessage, bool isImportant, QString &aError);
    // Sends the deletion of the notice (aSerID, aNumID) of aForumEl; the result (error sender,
    // error code; 0 = deleted) arrives at aHandle as window message 25159. False when the
    // deletion cannot be made (aErrorStr set) or the session refused it (no text).
    bool SendDeleteNotice(HWND aHandle, Cardinal aSerID, Cardinal aNumID, const TBaseElement *aForumEl,
                          QString &aErrorStr);
    // Asks the server to delete the private message (aSerID, aNumID); the result (error sender,
    // error code; 0 = deleted) arrives at aHandle as window message 25156, and a deleted
    // message is stored with status 3 first. False with "Необходимо выйти в сеть" offline and
    // "Сеть занята" when the session refused the request.
    bool SendDeleteMessage(HWND aHandle, Cardinal aSerID, QString &aError, Cardinal aNumID);
    // A new online session: the message pass 3000 ms later, the notice and marks passes
    // 8000 ms later. The bus's RM_KYTCENTER_ONLINE calls it.
    void OnKYTCenterNowOnline();
    // The marks controller's request for a marks pass.
    void ScheduleResendUnsent(Cardinal aDelayMs);
    // Requests a pass of a kind (the scheduler runs it).
    void QueuePass(TSendPassKind aKind, Cardinal aDelayMs = 0);
    void ScheduleSendPass(TSendPassKind aKind, Cardinal aDelayMs) override { QueuePass(aKind, aDelayMs); }
    // The report of the notices read here, aDelayMs from now (the unread controller: 5100 ms
    // after a notice was read, 800 ms after a whole forum was); a report already waiting only
    // takes the new start time. Outside the messages feature: ScheduleSendPass(spReadState, ..).
    void ScheduleSendReadNoticeInfo(Cardinal aDelayMs) { QueuePass(spReadState, aDelayMs); }
    // Runs a pass now (the scheduler's entry).
    void RunPass(TSendPassKind aKind);

    // The passes.
    void runAsyncSendUnsentMessages();
    void runAsyncSendUnsentNotices() { RunLinkPass(spNotices); }
    void runAsyncSendUnsentMarks() { RunLinkPass(spMarks); }
    // Reports the notices read here (FORUM_MESGLIST.MSG_FLAG_NEW 3) in one read-state
    // message; they carry a marker while it travels, 0 once the server took it, and go back
    // to 3 when it was refused or failed, so the next run reports them.
    void runAsyncSendReadNoticeInfo();
    // The read-state message for the rows tagged with aMarker (header, record size, one
    // byte server id and a uint32 number id per row).
    QByteArray MakeReadStateMessage(Integer aMarker);

    // Done handlers (main thread).
    void OnSendMessageJobDone(const TIdJobPtr &aJob);
    void OnReadNoticeInfoJobDone(const TIdJobPtr &aJob);
    void OnDeleteNoticeJobDone(const TIdJobPtr &aJob);
    void OnDeleteMessageJobDone(const TIdJobPtr &aJob);
    // The session's history answer is stored (the copies that came back took their rows'
    // places then): the handed rows the request reached back to that are not in flight go
    // again.
    void ReconcileHandedOver();
    // Writes the confirmations waiting (a few milliseconds after the first of them came
    // back) in one transaction, then reports them; tests call it instead of waiting.
    void FlushConfirmations();

    // Every private-message job back from the session, after its row was written (a tool
    // reports it).
    TEvent<const TSIPMJob &> OnMessageJobDone;

    // State for tests and logs.
    bool BatchInFlight(TSendPassKind aKind) const;
    Integer NeedCount(TSendPassKind aKind) const;
    int MessagesInFlight() const { return static_cast<int>(FMsgsInFlight.size()); }

private:
    TSendSession *Session() const;
    TSendScheduler *Scheduler() const;
    bool StoreNotice(HWND aHandle, const TBaseElement *aForumElement, const QString &aMessage, bool isImportant,
                     QString &aError, Cardinal aRootSerID, Cardinal aRootNumID, Cardinal aParentSerID,
                     Cardinal aParentNumID, Cardinal aModSerID, Cardinal aModNumID);
    void RunLinkPass(TSendPassKind aKind);
    void OnLinkGroupDone(TSendPassKind aKind, const TIdJobPtr &aJob);
    // The common end of a batch: its announcement, and one more pass when requests came.
    void EndBatch(TSendPassKind aKind);
    // Marks a pending row handed over (aWhen) or not (0), with its text as it leaves when
    // given; false when it did not change.
    bool SetHandedOver(Cardinal aNumID, Integer aWhen, const QString *aContent = nullptr);
    // Replaces a text's picture keys by their addresses when none of them waits for its
    // upload (no transfer here); otherwise the uploads go to the background queue, the pass
    // of aKind runs again once they are done, and the row waits (false, aError empty). False
    // with aError set when a key cannot be resolved.
    bool ResolvePictures(QString &aText, const TAttachmentPlace &aPlace, TSendPassKind aKind, QString &aError,
                         int &aCount);
    // The queued uploads (the background queue's worker).
    void runAsyncUploadPictures();
    // The confirmed message: the row's ids, date, stamp, status and its unread-by-others row.
    // False when its statements failed (the row is left as it was).
    bool ConfirmMessage(const TSIPMJob &aJob);
    void OnBusMessage(TComponent *aSender, TMessage &aMsg);

    TMsgController *FMessages;
    TSendSession *FSession = nullptr;
    TSendScheduler *FScheduler = nullptr;
    std::unique_ptr<TSendSession> FProgramSession;
    std::unique_ptr<TSendScheduler> FProgramScheduler;
    std::function<Cardinal()> FTicks;
    Cardinal FSendAnswerMs = kSendAnswerMs;
    TLocalStoreData *FLocalStore = nullptr;
    // The uploader first: the store holds it.
    std::unique_ptr<TAttachmentUploader> FOwnUploader;
    std::unique_ptr<TLocalStoreData> FOwnLocalStore;
    std::unique_ptr<TKYTEvents> FBus;

    // The batches in flight: the last message job, the notice and marks groups.
    TIdJobPtr FSendMsgJob;
    TIdJobPtr FSendNoticeJob;
    TIdJobPtr FSendMarksJob;
    Integer FSendingMsgNeedCount = 0;
    Integer FSendingForumsNeedCount = 0;
    Integer FSendingMarksNeedCount = 0;
    // Local number ids of the message jobs handed to the session and not back yet.
    std::set<Cardinal> FMsgsInFlight;
    // Confirmed message jobs whose rows are not rewritten yet, and the timer that writes them.
    std::vector<std::shared_ptr<TSIPMJob>> FConfirmQueue;
    std::unique_ptr<QTimer> FConfirmTimer;
    // Texts whose pictures wait for their upload on the background queue, and the pass to
    // run after it.
    struct TPictureUpload
    {
        QString Text;
        QString TableKey;
        Integer CatID;
        Integer ElID;
        TSendPassKind Kind;
        TLocalStoreData *Store;
    };
    std::mutex FUploadLock;
    std::vector<TPictureUpload> FUploads;
    TLifetime FLifetime;
    // Last: closing it drops the queued upload and waits for a running one.
    TQueueTaskGuard FUploadGuard;
};

// The controller of the installed message services, made on first use (with its reference
// to the message store); nullptr when no services are installed. Main thread.
TSendingController *GetSendingController();
// Frees it (the services do it when they end).
void DropSendingController();
