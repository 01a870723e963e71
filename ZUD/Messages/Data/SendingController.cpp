#include "ZUD/Messages/Data/SendingController.h"

#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Messages/Data/AttachmentUpload.h"
#include "ZUD/Messages/Data/LocalStoreData.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "ZUD/Messages/Data/MsgController.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/TextEncoding.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/KYTMsgStream.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "platform/DateTime.h"
#include "platform/Messages.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <array>
#include <utility>
#include <vector>

namespace {

constexpr Cardinal kPrivateMsgType = 4;
// Base 4, subtype 47: the read state of notices.
constexpr Cardinal kReadStateMsgType = MakeMsgType(47, 4);
// The boards' and marks' "rows changed" messages of the bus.
constexpr UINT kNoticesChangedMsg = 3040;
constexpr UINT kMarksChangedMsg = 3246;
// The result of a notice's deletion, posted to the window that asked.
constexpr UINT kDeleteNoticeResultMsg = 25159;
constexpr UINT kDeleteMessageResultMsg = 25156;
// How long a confirmation waits for others to be written with it.
constexpr int kConfirmBatchMs = 5;

Cardinal SendNowUTC()
{
    return static_cast<Cardinal>(DateTimeToUnix(NowUTC()));
}

// The program's session.
class TProgramSendSession : public TSendSession
{
public:
    bool IsOnline() override { return ::IsOnline(); }
    bool AddJob(const TIdJobPtr &aJob) override
    {
        TOnlineClient *client = OnlineClient();
        return client && client->AddJob(aJob);
    }
};

// A single-shot timer per kind on the main thread: a pass waiting already only takes the new
// start time.
class TProgramSendScheduler : public TSendScheduler
{
public:
    explicit TProgramSendScheduler(TSendingController *aOwner)
    {
        for (int k = 0; k < static_cast<int>(FTimers.size()); ++k) {
            FTimers[k] = std::make_unique<QTimer>();
            FTimers[k]->setSingleShot(true);
            QObject::connect(FTimers[k].get(), &QTimer::timeout,
                             [aOwner, k] { aOwner->RunPass(static_cast<TSendPassKind>(k)); });
        }
    }
    void Schedule(TSendPassKind aKind, Cardinal aDelayMs) override
    {
        FTimers[aKind]->start(static_cast<int>(aDelayMs));
    }

private:
    std::array<std::unique_ptr<QTimer>, 4> FTimers;
};

Cardinal DefaultSendTicks()
{
    return static_cast<Cardinal>(GetTickCount64());
}

} // namespace

TSendingController::TSendingController(TMsgController *aMessages)
    : FMessages(aMessages), FProgramSession(std::make_unique<TProgramSendSession>()),
      FProgramScheduler(std::make_unique<TProgramSendScheduler>(this)), FTicks(&DefaultSendTicks)
{
    FBus = std::make_unique<TKYTEvents>(nullptr);
    FConfirmTimer = std::make_unique<QTimer>();
    FConfirmTimer->setSingleShot(true);
    QObject::connect(FConfirmTimer.get(), &QTimer::timeout, [this] { FlushConfirmations(); });
    FBus->SetOnKYTMessage(TWMNotifyEvent(FLifetime, [this](TComponent *aSender, TMessage &aMsg) { OnBusMessage(aSender, aMsg); }));
    if (FMessages)
        FMessages->OnHistoryStored = TEvent<>(FLifetime, [this] { RunOnMain(FLifetime, [this] { ReconcileHandedOver(); }); });
    // The boards' store and the unread counts ask this road for their passes.
    RegisterSendRoad(this);
}

TSendingController::~TSendingController()
{
    // An upload under way ends first: it reads this controller's list and store.
    FUploadGuard.Close();
    // Confirmations still waiting are written now rather than left to the history answer.
    try {
        FlushConfirmations();
    } catch (...) {
        LogException(QStringLiteral("TSendingController.~TSendingController"), std::current_exception());
    }
    UnregisterSendRoad(this);
    // The store's hook is bound to this controller's lifetime and falls silent with it.
    FBus.reset();
}

void TSendingController::SetSession(TSendSession *aSession)
{
    FSession = aSession;
}

void TSendingController::SetScheduler(TSendScheduler *aScheduler)
{
    FScheduler = aScheduler;
}

void TSendingController::SetTickSource(std::function<Cardinal()> aTicks)
{
    FTicks = aTicks ? std::move(aTicks) : std::function<Cardinal()>(&DefaultSendTicks);
}

TLocalStoreData *TSendingController::GetLocalStoreData()
{
    if (FLocalStore)
        return FLocalStore;
    if (!FOwnLocalStore) {
        FOwnLocalStore = std::make_unique<TLocalStoreData>();
        TMsgController *messages = FMessages;
        FOwnUploader = std::make_unique<THttpsAttachmentUploader>(
            QString(), [messages] { return messages ? static_cast<Cardinal>(messages->CurrentUserID()) : 0u; },
            [] {
                TOnlineClient *client = OnlineClient();
                return client ? client->ActiveWebSessionID() : 0u;
            });
        FOwnLocalStore->SetUploader(FOwnUploader.get());
    }
    FOwnLocalStore->SetBridge(FMessages ? FMessages->Bridge() : nullptr);
    return FOwnLocalStore.get();
}

TSendSession *TSendingController::Session() const
{
    return FSession ? FSession : FProgramSession.get();
}

TSendScheduler *TSendingController::Scheduler() const
{
    return FScheduler ? FScheduler : FProgramScheduler.get();
}

void TSendingController::OnBusMessage(TComponent *, TMessage &aMsg)
{
    if (aMsg.Msg == RM_KYTCENTER_ONLINE)
        OnKYTCenterNowOnline();
}

bool TSendingController::SendMessage(HWND, Integer aUserID, const QString &aMessage, QString &aError)
{
    if (!FMessages) {
        aError = QStringLiteral("внутренняя ошибка приложения");
        return false;
    }
    const bool stored = FMessages->DBInsertMsg(0, 0, SendNowUTC(), aUserID, mdSent, aMessage, mssPending, 0, true);
    QueuePass(spMessages, 0);
    PostKYTMessage(RM_ON_NEW_MSG_IN_HISTORY, static_cast<WPARAM>(aUserID), 2);
    return stored;
}

bool TSendingController::SendModifiedNotice(HWND aHandle, const TBaseElement *aForumElement, Cardinal aSerID,
                                            Cardinal aNumID, const QString &aMessage, bool isImportant, QString &aError)
{
    // No notice named: nothing to give a new version (a missing forum is said first).
    if (aForumElement && aSerID == 0 && aNumID == 0) {
        aError = QStringLiteral("Не удалось сохранить объявление в базу данных");
        return false;
    }
    return StoreNotice(aHandle, aForumElement, aMessage, isImportant, aError, 0, 0, 0, 0, aSerID, aNumID);
}

bool TSendingController::SendNotice(HWND aHandle, const TBaseElement *aForumElement, const QString &aMessage,
                                    bool isImportant, QString &aError, Cardinal aRootSerID, Cardinal aRootNumID,
                                    Cardinal aParentSerID, Cardinal aParentNumID)
{
    return StoreNotice(aHandle, aForumElement, aMessage, isImportant, aError, aRootSerID, aRootNumID, aParentSerID,
                       aParentNumID, 0, 0);
}

bool TSendingController::StoreNotice(HWND, const TBaseElement *aForumElement, const QString &aMessage, bool isImportant,
                                     QString &aError, Cardinal aRootSerID, Cardinal aRootNumID, Cardinal aParentSerID,
                                     Cardinal aParentNumID, Cardinal aModSerID, Cardinal aModNumID)
{
    if (!aForumElement) {
        aError = QStringLiteral("Необходимо указать ленту");
        return false;
    }
    TSendPassLink *link = SendPassLink(spNotices);
    if (!link) {
        aError.clear();
        return false;
    }
    TOutgoingNotice notice;
    notice.Forum = aForumElement;
    notice.Content = aMessage;
    notice.Important = isImportant;
    notice.RootSerID = aRootSerID;
    notice.RootNumID = aRootNumID;
    notice.ParentSerID = aParentSerID;
    notice.ParentNumID = aParentNumID;
    notice.ModSerID = aModSerID;
    notice.ModNumID = aModNumID;
    if (!link->StoreOutgoing(notice, aError)) {
        if (aError.isEmpty())
            aError = QStringLiteral("Не удалось сохранить объявление в базу данных");
        return false;
    }
    QueuePass(spNotices, 0);
    PostKYTMessage(kNoticesChangedMsg, 0, 0);
    return true;
}

bool TSendingController::SendDeleteNotice(HWND aHandle, Cardinal aSerID, Cardinal aNumID, const TBaseElement *aForumEl,
                                          QString &aErrorStr)
{
    QByteArray content;
    Cardinal type = 0;
    TSendPassLink *link = SendPassLink(spNotices);
    if (!link || !link->MakeDeletion(aSerID, aNumID, aForumEl, content, type)) {
        aErrorStr = QStringLiteral("Внутренняя ошибка программы. Сообщение не удалено");
        return false;
    }
    const Cardinal me = FMessages ? static_cast<Cardinal>(FMessages->CurrentUserID()) : 0;
    // The deletion lives as long as the server keeps anything: all 32 bits of its lifetime set.
    auto job = std::make_shared<TSIPMJob>(TJobNotifyEvent(FLifetime, this, &TSendingController::OnDeleteNoticeJobDone),
                                          aSerID, aNumID, type, me, content, 0xFFFFFFFFu);
    job->WMUHandle = aHandle;
    return Session()->AddJob(job);
}

void TSendingController::OnDeleteNoticeJobDone(const TIdJobPtr &aJob)
{
    auto job = std::dynamic_pointer_cast<TSIPMJob>(aJob);
    if (!job)
        return;
    if (job->ErrorCode() != 0)
        Log(QStringLiteral("NOTICE NOT DELETED ERROR") + QString::number(job->ErrorCode()) + QStringLiteral(" job") +
            job->ErrorString());
    if (job->WMUHandle)
        PostMessage(job->WMUHandle, kDeleteNoticeResultMsg, static_cast<WPARAM>(job->ErrorSender()),
                    static_cast<LPARAM>(job->ErrorCode()));
}

bool TSendingController::SendDeleteMessage(HWND aHandle, Cardinal aSerID, QString &aError, Cardinal aNumID)
{
    aError.clear();
    if (!Session()->IsOnline()) {
        aError = QStringLiteral("Необходимо выйти в сеть");
        return false;
    }
    auto job = std::make_shared<TSendKYTBufJob>(TJobNotifyEvent(FLifetime, this, &TSendingController::OnDeleteMessageJobDone));
    job->Description = QStringLiteral("delmsg %1:%2").arg(aSerID).arg(aNumID);
    job->locSerID = static_cast<Integer>(aSerID);
    job->locNumID = static_cast<Integer>(aNumID);
    job->WMUHandle = aHandle;
    TKYTMsgStream &buf = job->KYTBuf();
    buf.WriteCmd(cmdDELHISTORY);
    buf.BeginWriteSizedBuf();
    buf.WriteInteger(static_cast<Integer>(aSerID));
    buf.WriteInteger(static_cast<Integer>(aNumID));
    buf.EndWriteSizedBuf();
    if (!Session()->AddJob(job)) {
        aError = QStringLiteral("Сеть занята");
        return false;
    }
    return true;
}

void TSendingController::OnDeleteMessageJobDone(const TIdJobPtr &aJob)
{
    auto job = std::dynamic_pointer_cast<TSendKYTBufJob>(aJob);
    if (!job)
        return;
    if (job->ErrorCode() == 0 && FMessages) {
        Cardinal user = 0;
        // The store keeps the row with its new status; the conversation shows it deleted.
        if (FMessages->DBUpdateSrvStatus(static_cast<Cardinal>(job->locSerID), static_cast<Cardinal>(job->locNumID), 3,
                                         static_cast<Cardinal>(QDateTime::currentSecsSinceEpoch()), false, &user))
            PostKYTMessage(RM_ON_NEW_MSG_IN_HISTORY, static_cast<WPARAM>(user), 2);
    } else if (job->ErrorCode() != 0) {
        Log(QStringLiteral("MESSAGE NOT DELETED ERROR") + QString::number(job->ErrorCode()) + QStringLiteral(" job") +
            job->ErrorString());
    }
    if (job->WMUHandle)
        PostMessage(job->WMUHandle, kDeleteMessageResultMsg, static_cast<WPARAM>(job->ErrorSender()),
                    static_cast<LPARAM>(job->ErrorCode()));
}

void TSendingController::OnKYTCenterNowOnline()
{
    QueuePass(spMessages, 3000);
    QueuePass(spNotices, 8000);
    QueuePass(spMarks, 8000);
}

void TSendingController::ScheduleResendUnsent(Cardinal aDelayMs)
{
    QueuePass(spMarks, aDelayMs);
}

void TSendingController::QueuePass(TSendPassKind aKind, Cardinal aDelayMs)
{
    // The batches and their counters live on the main thread, and so do the pass timers: a
    // request made on another thread (a store's worker, the queue) is handed there.
    if (!IsMainThread()) {
        RunOnMain(FLifetime, [this, aKind, aDelayMs] { Scheduler()->Schedule(aKind, aDelayMs); });
        return;
    }
    Scheduler()->Schedule(aKind, aDelayMs);
}

void TSendingController::RunPass(TSendPassKind aKind)
{
    try {
        switch (aKind) {
        case spMessages:
            runAsyncSendUnsentMessages();
            break;
        case spNotices:
        case spMarks:
            RunLinkPass(aKind);
            break;
        case spReadState:
            runAsyncSendReadNoticeInfo();
            break;
        }
    } catch (...) {
        LogException(QStringLiteral("TSendingController.RunPass"), std::current_exception());
    }
}

bool TSendingController::BatchInFlight(TSendPassKind aKind) const
{
    return aKind == spMessages ? FSendMsgJob != nullptr : aKind == spNotices ? FSendNoticeJob != nullptr
                                                        : aKind == spMarks   ? FSendMarksJob != nullptr
                                                                             : false;
}

Integer TSendingController::NeedCount(TSendPassKind aKind) const
{
    return aKind == spMessages ? FSendingMsgNeedCount : aKind == spNotices ? FSendingForumsNeedCount
                                                      : aKind == spMarks   ? FSendingMarksNeedCount
                                                                           : 0;
}

// ---------------------------------------------------------------- private messages

bool TSendingController::SetHandedOver(Cardinal aNumID, Integer aWhen, const QString *aContent)
{
    TADOSimpleBridge *bridge = FMessages ? FMessages->Bridge() : nullptr;
    if (!TADOSimpleBridge::GetIsOpened(bridge))
        return false;
    bool duplicate = false;
    if (aContent)
        return bridge->ExecuteSQLC(QStringLiteral("UPDATE MSGS SET MSG_SERMODSTATUS=?, MSG_CONTENT=? WHERE MSG_SER_ID=0 AND "
                                                  "MSG_NUM_ID=? AND MSG_SERSTATUS=?"),
                                   duplicate, {aWhen, *aContent, qint64(aNumID), mssPending}) > 0;
    return bridge->ExecuteSQLC(QStringLiteral("UPDATE MSGS SET MSG_SERMODSTATUS=? WHERE MSG_SER_ID=0 AND MSG_NUM_ID=? "
                                              "AND MSG_SERSTATUS=?"),
                               duplicate, {aWhen, qint64(aNumID), mssPending}) > 0;
}

namespace {

// A pending private message not handed over yet.
struct TPendingMsgRow
{
    Cardinal NumID;
    Cardinal UserID;
    QString Content;
};

// The pending rows not handed over, in the order they were written (the number ids come from
// the one counter); false when the store is closed.
bool ReadPendingMsgRows(TMsgController *aMessages, std::vector<TPendingMsgRow> &aRows)
{
    THistoryDBGuard guard;
    TADOSimpleBridge *bridge = aMessages ? aMessages->Bridge() : nullptr;
    if (!TADOSimpleBridge::GetIsOpened(bridge))
        return false;
    bridge->ForEachRow(QStringLiteral("SELECT MSG_NUM_ID, USER_ID, MSG_CONTENT FROM MSGS WHERE MSG_SER_ID=0 AND "
                                      "MSG_SERSTATUS=? AND MSG_SERMODSTATUS=? ORDER BY MSG_NUM_ID"),
                       {mssPending, kNotHandedOver}, [&](const TBridgeRow &aRow) {
                           aRows.push_back({aRow.GetCardinalField(0), aRow.GetCardinalField(1), aRow.GetStrField(2)});
                           return true;
                       });
    return true;
}

} // namespace

void TSendingController::runAsyncSendUnsentMessages()
{
    if (!Session()->IsOnline())
        return;
    if (FSendMsgJob) {
        ++FSendingMsgNeedCount;
        return;
    }
    std::vector<TPendingMsgRow> rows;
    if (!ReadPendingMsgRows(FMessages, rows))
        return;
    // The mark is the server's time as far as the store knows it, not this machine's: the
    // history asked after a crash reaches back to it whatever the two clocks say.
    const Integer handedAt = static_cast<Integer>(std::max<Cardinal>(FMessages->DBLastRcvMsgTime(), 1));
    struct TReadyRow
    {
        Cardinal NumID;
        Cardinal UserID;
        QString Content;
        int Replaced;
    };
    std::vector<TReadyRow> ready;
    ready.reserve(rows.size());
    for (TPendingMsgRow &row : rows) {
        // Pictures still under local keys are uploaded first; a row whose pictures cannot
        // go yet waits for a later pass.
        int replaced = 0;
        if (row.Content.contains(QLatin1String("localbuf://"))) {
            QString error;
            const TAttachmentPlace place{QStringLiteral("MSG"), kUsersCatalogID, static_cast<Integer>(row.UserID)};
            if (!ResolvePictures(row.Content, place, spMessages, error, replaced)) {
                if (!error.isEmpty())
                    Log(QStringLiteral("MSG_SEND_FAILED/sendLocalBuffers()FAILED/") + error);
                continue;
            }
        }
        ready.push_back({row.NumID, row.UserID, std::move(row.Content), replaced});
    }
    if (ready.empty())
        return;
    // Every row of the pass is handed over, and that mark stored, before the first job
    // leaves: after a crash the row waits for the history answer instead of going a second
    // time. One write transaction for the whole pass rather than one per row.
    std::vector<bool> handed(ready.size(), false);
    {
        THistoryDBGuard guard;
        TADOSimpleBridge *bridge = FMessages ? FMessages->Bridge() : nullptr;
        if (!TADOSimpleBridge::GetIsOpened(bridge))
            return;
        TBridgeTransaction batch(*bridge);
        // A text whose pictures were replaced by their addresses is kept as it leaves: its
        // copy on the server carries that text.
        for (size_t i = 0; i < ready.size(); ++i)
            handed[i] = SetHandedOver(ready[i].NumID, handedAt, ready[i].Replaced > 0 ? &ready[i].Content : nullptr);
        if (batch.Started() && !batch.Commit())
            return; // nothing was stored handed over: no job may leave
    }
    for (size_t i = 0; i < ready.size(); ++i) {
        if (!handed[i])
            continue;
        const TReadyRow &row = ready[i];
        auto job = std::make_shared<TSIPMJob>(TJobNotifyEvent(FLifetime, this, &TSendingController::OnSendMessageJobDone), 0,
                                              row.NumID, kPrivateMsgType, row.UserID, StringToUtf8WithBOM(row.Content), 0);
        if (row.Replaced > 0)
            job->localContent = row.Content;
        // Each message waits for its own answer this long: one the server withholds does not
        // hold the messages behind it for the connection's whole read time.
        job->AnswerTimeOutMs = FSendAnswerMs;
        FMsgsInFlight.insert(row.NumID);
        if (!Session()->AddJob(job)) {
            // Refused: this row and the rest of the pass did not leave and go back to unsent.
            FMsgsInFlight.erase(row.NumID);
            THistoryDBGuard guard;
            TADOSimpleBridge *bridge = FMessages ? FMessages->Bridge() : nullptr;
            if (TADOSimpleBridge::GetIsOpened(bridge)) {
                TBridgeTransaction batch(*bridge);
                for (size_t j = i; j < ready.size(); ++j)
                    if (handed[j])
                        SetHandedOver(ready[j].NumID, kNotHandedOver);
                batch.Commit();
            }
            break;
        }
        // The batch is in flight until its last job is back.
        FSendMsgJob = job;
    }
}

bool TSendingController::ConfirmMessage(const TSIPMJob &aJob)
{
    THistoryDBGuard guard;
    TADOSimpleBridge *bridge = FMessages ? FMessages->Bridge() : nullptr;
    if (!TADOSimpleBridge::GetIsOpened(bridge))
        return false;
    const Cardinal recipient = aJob.ObjID;
    const Integer status = recipient == FMessages->CurrentUserID() ? mssRead : mssSent;
    try {
        // The row's rewrite and its unread-by-others row: one write transaction.
        TBridgeTransaction batch(*bridge);
        bool duplicate = false;
        const Integer op = FMessages->getNextIncrementID();
        const bool content = !aJob.localContent.isEmpty();
        const QString sql = QStringLiteral("UPDATE MSGS SET MSG_SER_ID=?, MSG_NUM_ID=?, MSG_DATE=?, MSG_SERSTATUS=?, "
                                           "MSG_SERMODSTATUS=?, OPERATION_INCREMENT_ID=?") +
                            (content ? QStringLiteral(", MSG_CONTENT=?") : QString()) +
                            QStringLiteral(" WHERE MSG_SER_ID=0 AND MSG_NUM_ID=?");
        TSQLParams params{qint64(aJob.SerID), qint64(aJob.NumID), qint64(aJob.MsgTime), status, qint64(aJob.MsgTime), op};
        if (content)
            params.push_back(aJob.localContent);
        params.push_back(qint64(aJob.LocNumID));
        const int rows = bridge->ExecuteSQLC(sql, duplicate, params);
        const TSQLParams local{0, qint64(aJob.LocNumID)};
        if (rows <= 0) {
            // The server's copy is stored already (its echo or a history answer came first):
            // the local copy gives way to it, leaving no second bubble. A local copy that is
            // still there without its twin means the update failed: it is left alone.
            const auto count = [&](const TSQLParams &aIds) {
                return bridge->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE MSG_SER_ID=? AND "
                                                               "MSG_NUM_ID=?"),
                                                0, aIds);
            };
            if (count(local) > 0 && (aJob.SerID == 0 || count({qint64(aJob.SerID), qint64(aJob.NumID)}) == 0)) {
                Log(QStringLiteral("FAILED TO INSERT MESSAGE/") + bridge->LastError());
                return false;
            }
            bridge->ExecuteSQLC(QStringLiteral("DELETE FROM MSGS WHERE MSG_SER_ID=? AND MSG_NUM_ID=?"), duplicate, local);
            bridge->ExecuteSQLC(QStringLiteral("DELETE FROM MSGS_UNREAD_BY_OTHERS WHERE MSG_UBO_SER_ID=? AND "
                                               "MSG_UBO_NUM_ID=?"),
                                duplicate, local);
        } else {
            bridge->ExecuteSQLC(QStringLiteral("UPDATE MSGS_UNREAD_BY_OTHERS SET MSG_UBO_SER_ID=?, MSG_UBO_NUM_ID=?, "
                                               "MSG_UBO_STATUS=?, MSG_UBO_DATE=? WHERE MSG_UBO_SER_ID=? AND "
                                               "MSG_UBO_NUM_ID=?"),
                                duplicate,
                                {qint64(aJob.SerID), qint64(aJob.NumID), 0, qint64(aJob.MsgTime), 0, qint64(aJob.LocNumID)});
        }
        if (batch.Started() && !batch.Commit()) {
            Log(QStringLiteral("FAILED TO INSERT MESSAGE/") + bridge->LastError());
            return false;
        }
    } catch (const std::exception &e) {
        Log(QStringLiteral("FAILED TO INSERT MESSAGE/") + QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

void TSendingController::OnSendMessageJobDone(const TIdJobPtr &aJob)
{
    auto job = std::dynamic_pointer_cast<TSIPMJob>(aJob);
    if (!job)
        return;
    if (job->ErrorCode() == 0) {
        // Confirmations come back one per main-thread turn; each written alone costs a write
        // transaction of its own. They wait a moment and are written together; until then the
        // row stays in flight (handed over), so a history answer does not settle it meanwhile.
        // Once the last one in flight is back there is nothing more to wait for: the batch is
        // written at the loop's next turn.
        FConfirmQueue.push_back(job);
        if (FConfirmQueue.size() >= FMsgsInFlight.size())
            FConfirmTimer->start(0);
        else if (!FConfirmTimer->isActive())
            FConfirmTimer->start(kConfirmBatchMs);
        return;
    }
    FMsgsInFlight.erase(job->LocNumID);
    try {
        // A request that left without an answer may be stored on the server: the row stays
        // handed over and waits for the next session's history answer, and nothing says it
        // was not sent. Any other failure leaves it unsent for the next pass.
        const bool mayBeStored = job->ErrorSender() == esUser && job->ErrorCode() == ueResultUnknown;
        if (mayBeStored) {
            Log(QStringLiteral("MESSAGE LEFT WITHOUT AN ANSWER, code ") + QString::number(job->ErrorCode()) +
                QStringLiteral(" job") + job->ErrorString() + QStringLiteral("; it goes again after the next history answer"));
        } else {
            Log(QStringLiteral("MESSAGE NOT SENT!!!! ERROR") + QString::number(job->ErrorCode()) + QStringLiteral(" job") +
                job->ErrorString());
            SetHandedOver(job->LocNumID, kNotHandedOver);
        }
        OnMessageJobDone(*job);
    } catch (...) {
        LogException(QStringLiteral("TSendingController.OnSendMessageJobDone"), std::current_exception());
    }
    // Jobs come back in the order they went; the batch ends with the last of them.
    if (FSendMsgJob && FMsgsInFlight.empty() && FConfirmQueue.empty())
        EndBatch(spMessages);
}

void TSendingController::FlushConfirmations()
{
    FConfirmTimer->stop();
    if (FConfirmQueue.empty())
        return;
    std::vector<std::shared_ptr<TSIPMJob>> jobs;
    jobs.swap(FConfirmQueue);
    bool written = true;
    {
        THistoryDBGuard guard;
        TADOSimpleBridge *bridge = FMessages ? FMessages->Bridge() : nullptr;
        std::unique_ptr<TBridgeTransaction> batch;
        if (TADOSimpleBridge::GetIsOpened(bridge))
            batch = std::make_unique<TBridgeTransaction>(*bridge);
        for (const auto &job : jobs)
            ConfirmMessage(*job);
        // The batch is whole or absent: one confirmation that could not be written gives it up.
        if (batch && batch->Started() && !batch->Commit()) {
            // Nothing of the batch was written: its rows stay handed over, and the session's
            // next history answer gives them their server copies. None is told as confirmed.
            written = false;
            Log(QStringLiteral("FAILED TO INSERT MESSAGE/") + bridge->LastError());
        }
    }
    for (const auto &job : jobs) {
        FMsgsInFlight.erase(job->LocNumID);
        if (!written)
            continue;
        PostKYTMessage(RM_SEND_STILL_UNREAD_MSG_TO_USER, job->ObjID, 0);
        PostKYTMessage(RM_ON_NEW_MSG_IN_HISTORY, job->ObjID, 2, false);
        try {
            OnMessageJobDone(*job);
        } catch (...) {
            LogException(QStringLiteral("TSendingController.OnSendMessageJobDone"), std::current_exception());
        }
    }
    if (FSendMsgJob && FMsgsInFlight.empty() && FConfirmQueue.empty())
        EndBatch(spMessages);
}

void TSendingController::ReconcileHandedOver()
{
    // A handed row that the request reached back to never heard its answer: it goes again,
    // whatever copies the answer held (see the note in the header). One in flight waits for
    // its own answer; one handed after the request waits for the next.
    const Cardinal covered = FMessages ? FMessages->HandedCoveredByHistory() : 0;
    std::vector<Cardinal> again;
    {
        THistoryDBGuard guard;
        TADOSimpleBridge *bridge = FMessages ? FMessages->Bridge() : nullptr;
        if (!TADOSimpleBridge::GetIsOpened(bridge))
            return;
        bridge->ForEachRow(QStringLiteral("SELECT MSG_NUM_ID FROM MSGS WHERE MSG_SER_ID=0 AND MSG_SERSTATUS=? AND "
                                          "MSG_SERMODSTATUS<>? AND MSG_NUM_ID<=? ORDER BY MSG_NUM_ID"),
                           {mssPending, kNotHandedOver, qint64(covered)}, [&](const TBridgeRow &aRow) {
                               if (!FMsgsInFlight.count(aRow.GetCardinalField(0)))
                                   again.push_back(aRow.GetCardinalField(0));
                               return true;
                           });
    }
    for (Cardinal num : again) {
        LogFmt(QStringLiteral("TSendingController: no answer came for message %d, it goes again"), {num});
        SetHandedOver(num, kNotHandedOver);
    }
    if (!again.empty())
        QueuePass(spMessages, 0);
}

// ---------------------------------------------------------------- notices and marks

void TSendingController::RunLinkPass(TSendPassKind aKind)
{
    if (!Session()->IsOnline())
        return;
    TIdJobPtr &batch = aKind == spNotices ? FSendNoticeJob : FSendMarksJob;
    if (batch) {
        ++(aKind == spNotices ? FSendingForumsNeedCount : FSendingMarksNeedCount);
        return;
    }
    TSendPassLink *link = SendPassLink(aKind);
    if (!link)
        return;
    // A row's pictures go up first, as the message pass does it; only keys stored for that
    // writer and element are resolved.
    const TSendTextResolver resolve = [this, aKind](QString &aText, const QString &aTableKey, Integer aCatID,
                                                   Integer aElID, QString &aError, int &aCount) {
        aCount = 0;
        if (!aText.contains(QLatin1String("localbuf://")))
            return true;
        if (ResolvePictures(aText, TAttachmentPlace{aTableKey, aCatID, aElID}, aKind, aError, aCount))
            return true;
        // A row waiting for its pictures is skipped without a failure of its own.
        if (aError.isEmpty())
            aError = QStringLiteral("pictures are being uploaded");
        return false;
    };
    std::shared_ptr<TGroupOfJobs> group = link->BuildSendGroup(
        TJobNotifyEvent(FLifetime, [this, aKind](const TIdJobPtr &aJob) { OnLinkGroupDone(aKind, aJob); }), resolve);
    if (!group || group->Count() == 0)
        return;
    batch = group;
    if (!Session()->AddJob(group)) {
        batch.reset();
        link->OnSendGroupRefused(*group);
    }
}

void TSendingController::OnLinkGroupDone(TSendPassKind aKind, const TIdJobPtr &aJob)
{
    if (auto group = std::dynamic_pointer_cast<TGroupOfJobs>(aJob))
        if (TSendPassLink *link = SendPassLink(aKind)) {
            try {
                link->OnSendGroupDone(*group);
            } catch (...) {
                LogException(QStringLiteral("TSendingController.OnLinkGroupDone"), std::current_exception());
            }
        }
    EndBatch(aKind);
}

void TSendingController::EndBatch(TSendPassKind aKind)
{
    TIdJobPtr &batch = aKind == spMessages ? FSendMsgJob : aKind == spNotices ? FSendNoticeJob : FSendMarksJob;
    Integer &need = aKind == spMessages ? FSendingMsgNeedCount : aKind == spNotices ? FSendingForumsNeedCount
                                                                                    : FSendingMarksNeedCount;
    batch.reset();
    if (aKind == spMessages)
        PostKYTMessage(RM_HISTORY_SYNCH_DONE, 0, 0, false);
    else if (aKind == spNotices)
        PostKYTMessage(kNoticesChangedMsg, 0, 0, false);
    else
        PostKYTMessage(kMarksChangedMsg, 1, 0, false);
    if (need > 0) {
        need = 0;
        QueuePass(aKind, 250);
    }
}

// ---------------------------------------------------------------- pictures of a text

bool TSendingController::ResolvePictures(QString &aText, const TAttachmentPlace &aPlace, TSendPassKind aKind,
                                         QString &aError, int &aCount)
{
    aError.clear();
    aCount = 0;
    TLocalStoreData *store = GetLocalStoreData();
    bool waiting = false;
    for (const QString &key : LocalBufKeysOf(aText)) {
        QString url;
        const Integer state = store->GetLocalBufState(key, aPlace, url);
        // Unknown keys are reported by the resolution below; uploaded ones are replaced.
        if (state == -101 || state == -111 || (state == 200 && url.startsWith(QLatin1String("http"))))
            continue;
        waiting = true;
    }
    if (!waiting)
        return store->sendLocalBuffers(aText, aPlace, aError, aCount); // no transfer left
    // The transfer would hold the main thread: it goes to the background queue.
    {
        std::lock_guard<std::mutex> g(FUploadLock);
        FUploads.push_back({aText, aPlace.TableKey, aPlace.CatID, aPlace.ElID, aKind, store});
    }
    try {
        AddOneQueueTask(FUploadGuard.Task(this, &TSendingController::runAsyncUploadPictures));
    } catch (...) {
        LogException(QStringLiteral("TSendingController.ResolvePictures"), std::current_exception());
    }
    return false;
}

void TSendingController::runAsyncUploadPictures()
{
    std::vector<TPictureUpload> uploads;
    {
        std::lock_guard<std::mutex> g(FUploadLock);
        uploads.swap(FUploads);
    }
    std::set<int> kinds;
    for (TPictureUpload &u : uploads) {
        QString error;
        int count = 0;
        // A failed upload leaves its row as it was: the next pass asks again.
        if (!u.Store->sendLocalBuffers(u.Text, TAttachmentPlace{u.TableKey, u.CatID, u.ElID}, error, count))
            Log(QStringLiteral("MSG_SEND_FAILED/sendLocalBuffers()FAILED/") + error);
        else
            kinds.insert(u.Kind);
    }
    if (!kinds.empty())
        RunOnMain(FLifetime, [this, kinds] {
            for (int kind : kinds)
                QueuePass(static_cast<TSendPassKind>(kind), 0);
        });
}

// ---------------------------------------------------------------- read state of notices

QByteArray TSendingController::MakeReadStateMessage(Integer aMarker)
{
    TKYTMsgStream stream;
    stream.WriteByte(1);
    stream.WriteByte(1);
    stream.WriteByte(0);
    stream.WriteByte(27);
    stream.WriteByte(5);
    THistoryDBGuard guard;
    TADOSimpleBridge *bridge = FMessages ? FMessages->Bridge() : nullptr;
    if (TADOSimpleBridge::GetIsOpened(bridge))
        bridge->ForEachRow(QStringLiteral("SELECT MSG_SERID, MSG_NUMID FROM FORUM_MESGLIST WHERE MSG_FLAG_NEW=?"), {aMarker},
                           [&](const TBridgeRow &aRow) {
                               stream.WriteByte(static_cast<Byte>(aRow.GetCardinalField(0) & 0xFF));
                               stream.WriteCardinal(aRow.GetCardinalField(1));
                               return true;
                           });
    return stream.Bytes();
}

void TSendingController::runAsyncSendReadNoticeInfo()
{
    if (!Session()->IsOnline())
        return;
    Cardinal ticks = FTicks();
    if (ticks < 1000)
        ticks += 1000;
    // Above 2^31 ms the marker is negative as a 32-bit integer: tagging, reporting and
    // clearing all use the same value.
    const Integer marker = static_cast<Integer>(ticks);
    QByteArray content;
    {
        THistoryDBGuard guard;
        TADOSimpleBridge *bridge = FMessages ? FMessages->Bridge() : nullptr;
        if (!TADOSimpleBridge::GetIsOpened(bridge))
            return;
        bool duplicate = false;
        if (bridge->ExecuteSQLC(QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_FLAG_NEW=? WHERE MSG_FLAG_NEW=3"), duplicate,
                                {marker}) <= 0)
            return;
        content = MakeReadStateMessage(marker);
    }
    auto job = std::make_shared<TSIPMJob>(TJobNotifyEvent(FLifetime, this, &TSendingController::OnReadNoticeInfoJobDone),
                                          0, 0, kReadStateMsgType, FMessages->CurrentUserID(), content, 0);
    job->TagCrd = static_cast<Cardinal>(marker);
    job->Description = QStringLiteral("synch_forum_reading_2");
    if (!Session()->AddJob(job)) {
        // Refused: the rows go back to "read here, not reported", so the next run reports them.
        job->ReceiveError(esClient, 1);
        OnReadNoticeInfoJobDone(job);
    }
}

void TSendingController::OnReadNoticeInfoJobDone(const TIdJobPtr &aJob)
{
    auto job = std::dynamic_pointer_cast<TIdJob>(aJob);
    if (!job)
        return;
    const Integer marker = static_cast<Integer>(job->TagCrd);
    if (job->ErrorCode() != 0)
        Log(QStringLiteral("READING FORUMS NOT SENT!!!! ERROR") + QString::number(job->ErrorCode()) + QStringLiteral(" job") +
            job->ErrorString());
    THistoryDBGuard guard;
    TADOSimpleBridge *bridge = FMessages ? FMessages->Bridge() : nullptr;
    if (!TADOSimpleBridge::GetIsOpened(bridge))
        return;
    bool duplicate = false;
    bridge->ExecuteSQLC(QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_FLAG_NEW=? WHERE MSG_FLAG_NEW=?"), duplicate,
                        {job->ErrorCode() != 0 ? 3 : 0, marker});
}

// ---------------------------------------------------------------- the program's controller

TSendingController *GetSendingController()
{
    TMessagesDataServices *services = TMessagesDataServices::Current();
    if (!services)
        return nullptr;
    if (!services->SendingController) {
        TMsgController *messages = AcquireMsgController();
        services->SendingController = std::make_unique<TSendingController>(messages);
        services->SendingControllerHoldsStore = true;
    }
    return services->SendingController.get();
}

void DropSendingController()
{
    TMessagesDataServices *services = TMessagesDataServices::Current();
    if (!services || !services->SendingController)
        return;
    services->SendingController.reset();
    if (std::exchange(services->SendingControllerHoldsStore, false))
        ReleaseMsgController();
}
