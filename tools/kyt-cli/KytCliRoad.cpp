/*
 * Joins the message, sending and task controllers to one user's history database, so that the tool
 * stores and sends through them. Open builds the objects and connects them to the database and, if
 * there is one, the session; the other methods mostly pass requests on to the controllers.
 * SetTasks has to come before Open, which reads its flag, while SetFileStore and SetOnSendDone
 * need the message controller that Open acquires. Task statuses and edits go another way, as jobs
 * added directly to the session.
 */
#include "KytCliRoad.h"

#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "ZUD/Messages/Data/AttachmentUpload.h"
#include "ZUD/Messages/Data/LocalStoreData.h"
#include "ZUD/Messages/Data/SendingController.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TaskOneMsg.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"

#include <QFile>

#include <algorithm>

#include <QDir>

// Only works out the folder, which Open creates: data folder "data" and user 12 give "data/12".
TKytCliRoad::TKytCliRoad(const QString &aDataDir, Cardinal aUser)
    : FUserFolder(QDir(aDataDir).filePath(QString::number(aUser))), FUser(aUser)
{
}

// Takes the connections down before the objects behind them. It also serves a run whose Open
// failed or was never called, so each part is checked before it is released.
TKytCliRoad::~TKytCliRoad()
{
    if (FTasks) {
        // The notification captures this object, so it is removed before the task controller is
        // released.
        FTasks->RemoveTaskListNotify(this);
        if (FHistory)
            FHistory->SetOwner(hdsTasks, nullptr);
        ReleaseControlTasks();
        FTasks = nullptr;
    }
    if (FMessages) {
        // The sending controller holds a raw pointer to FPictures, which in turn holds one to
        // FUploader, so they go in that order.
        DropSendingController();
        FPictures.reset();
        FUploader.reset();
        FMessages->SetBridge(nullptr);
        ReleaseMsgController();
    }
    if (FObjects) {
        FObjects->SetOnlineClient(nullptr);
        // The global container is cleared only if it is still this one; another one installed
        // meanwhile stays.
        if (GetOnlineObjContainer() == FObjects.get())
            SetOnlineObjContainer(nullptr);
    }
    FContactList.reset();
    FObjects.reset();
    FHistory.reset();
}

// Returns false when the folder cannot be made or the database does not open; what was acquired by
// then is left to the destructor. aSession may be null, which gives the stored data without a
// connection.
bool TKytCliRoad::Open(TOnlineClient *aSession)
{
    if (!QDir().mkpath(FUserFolder))
        return false;
    FSession = aSession;
    FHistory = std::make_unique<THistoryDatabase>();
    FObjects = std::make_unique<TOnlineObjContainer>();
    FObjects->UserID = FUser;
    SetOnlineObjContainer(FObjects.get());
    // The client's own message store at the end of the road, as the shell installs it.
    InstallMsgStore();
    FMessages = AcquireMsgController();
    FContactList = std::make_unique<TContactList>(aSession);
    FHistory->SetOwner(hdsMsgController, FMessages);
    if (FWithTasks) {
        // The task controller gets its user, its owner entry and the notification before the
        // database is opened below.
        FTasks = AcquireControlTasks();
        FTasks->SetCurrentUserID(static_cast<Integer>(FUser));
        FHistory->SetOwner(hdsTasks, FTasks);
        if (FTaskEmit)
            FTasks->AddTaskListNotify(this, [this](TTaskMsg *aTask) {
                if (aTask)
                    EmitTask(*aTask);
            });
    }
    if (!FHistory->OnUserChanged(FUserFolder, FUser, false))
        return false;
    FObjects->SetADOBridge(FHistory->Bridge());
    // After a successful open the message controller is no longer an owner of the history, while
    // the task controller stays one until the destructor.
    FHistory->SetOwner(hdsMsgController, nullptr);
    FContactList->UserChanged(FUser, FUserFolder);
    if (aSession)
        FObjects->SetOnlineClient(aSession);
    return true;
}

void TKytCliRoad::EmitHistory(Cardinal aWith, const TKytCli::TEmit &aEmit)
{
    if (!FMessages)
        return;
    for (const TStoredMsg &m : FMessages->Conversation(aWith)) {
        // A stored message names only the other party, so the direction decides the two ends: for
        // user 5 talking with 7, a received message prints from 7 to 5, any other from 5 to 7.
        const bool received = m.Direction == mdReceived;
        aEmit(TKytEvent{{QStringLiteral("event"), QStringLiteral("stored")},
                        {QStringLiteral("from"), static_cast<qint64>(received ? m.UserID : FUser)},
                        {QStringLiteral("to"), static_cast<qint64>(received ? FUser : m.UserID)},
                        {QStringLiteral("server_id"), static_cast<qint64>(m.SerID)},
                        {QStringLiteral("number_id"), static_cast<qint64>(m.NumID)},
                        {QStringLiteral("status"), m.SerStatus},
                        {QStringLiteral("text"), m.Content}});
    }
}

bool TKytCliRoad::ReadAll(Cardinal aUser)
{
    // False can mean that there is no message store or that SendAllReaded returned false; the
    // caller cannot tell which.
    return FMessages && FMessages->SendAllReaded(aUser);
}

void TKytCliRoad::Delete(Cardinal aSerID, Cardinal aNumID)
{
    if (FMessages)
        FMessages->SendSerStatus(static_cast<Integer>(aSerID), static_cast<Integer>(aNumID), mssDeleted);
}

bool TKytCliRoad::Send(Cardinal aTo, const QString &aText)
{
    TSendingController *sending = FMessages ? GetSendingController() : nullptr;
    // The error text is dropped here; the caller learns only that the send failed.
    QString error;
    return sending && sending->SendMessage(0, static_cast<Integer>(aTo), aText, error);
}

void TKytCliRoad::SetOnSendDone(const TEvent<const TSIPMJob &> &aOnDone)
{
    // Replaces the handler set before. Without a message store nothing is installed, so this has
    // to follow Open.
    if (TSendingController *sending = FMessages ? GetSendingController() : nullptr)
        sending->OnMessageJobDone = aOnDone;
}

void TKytCliRoad::SendPending()
{
    if (TSendingController *sending = FMessages ? GetSendingController() : nullptr)
        sending->RunPass(spMessages);
}

// Does nothing without a message store or with an empty address, which leaves the sending
// controller's present local store in use.
void TKytCliRoad::SetFileStore(const QString &aUrl)
{
    TSendingController *sending = FMessages ? GetSendingController() : nullptr;
    if (!sending || aUrl.isEmpty())
        return;
    TOnlineClient *session = FSession;
    const Cardinal user = FUser;
    // The session id is asked for at each call of the callback and not fixed here, so a later
    // sign-in is followed; without a session it is 0. The session pointer is captured raw and must
    // stay valid as long as the uploader may call it.
    FUploader = std::make_unique<THttpsAttachmentUploader>(
        aUrl, [user] { return user; }, [session] { return session ? session->ActiveWebSessionID() : 0u; });
    FPictures = std::make_unique<TLocalStoreData>(FMessages->Bridge());
    FPictures->SetUploader(FUploader.get());
    sending->SetLocalStore(FPictures.get());
}

// Stores the picture first and then sends a text that refers to it by its key. Each failure
// returns false, and no message is sent unless the picture got a key.
bool TKytCliRoad::SendPicture(Cardinal aTo, const QString &aFile, QString &aError)
{
    TSendingController *sending = FMessages ? GetSendingController() : nullptr;
    if (!sending) {
        aError = QStringLiteral("no message store");
        return false;
    }
    QFile file(aFile);
    if (!file.open(QIODevice::ReadOnly)) {
        aError = QStringLiteral("cannot read ") + aFile;
        return false;
    }
    const QByteArray jpeg = file.readAll();
    // A private message's pictures belong to the conversation: the users catalogue's element
    // of the recipient.
    const QString key = sending->GetLocalStoreData()->StoreAttachment({QStringLiteral("MSG"), 2, static_cast<Integer>(aTo)}, jpeg,
                                                               jpeg, aError);
    if (key.isEmpty())
        return false;
    // The picture block as the client's composer writes it: the address as link and picture
    // (the key, replaced by the store's address as the message leaves).
    return sending->SendMessage(0, static_cast<Integer>(aTo),
                                QStringLiteral("[attachments][url=%1][img]%1[/img][/url][/attachments]").arg(key), aError);
}

void TKytCliRoad::SetTasks(const TKytCli::TEmit &aEmit)
{
    FWithTasks = true;
    FTaskEmit = aEmit;
}

void TKytCliRoad::EmitTask(const TTaskMsg &aTask)
{
    // The count is -1 when there is no task controller or no database bridge to ask, which keeps
    // it apart from a task with 0 messages.
    const Integer messages = FTasks && FTasks->Bridge()
                                 ? FTasks->Bridge()->ExecuteGetOneInt(
                                       QStringLiteral("SELECT COUNT(*) FROM HISTORY WHERE MSG_TASK_SERID=? AND MSG_TASK_NUMID=?"),
                                       -1, {qint64(aTask.SerID), qint64(aTask.NumID)})
                                 : -1;
    FTaskEmit(TKytEvent{{QStringLiteral("event"), QStringLiteral("task")},
                        {QStringLiteral("server_id"), static_cast<qint64>(aTask.SerID)},
                        {QStringLiteral("number_id"), static_cast<qint64>(aTask.NumID)},
                        {QStringLiteral("state"), aTask.State},
                        {QStringLiteral("status"), aTask.Status()},
                        {QStringLiteral("customer"), aTask.CustomerID},
                        {QStringLiteral("executor"), aTask.ExecutorID},
                        {QStringLiteral("pars"), aTask.ParCount},
                        {QStringLiteral("messages"), messages},
                        {QStringLiteral("new"), aTask.IsNew},
                        {QStringLiteral("subject"), aTask.Subject}});
}

// Builds one task message with either the task's status or a par's, and adds it to the session as
// a job. Without a session it returns false and aOnDone is not called.
bool TKytCliRoad::SendTaskStatus(Cardinal aSerID, Cardinal aNumID, Integer aStatus, Cardinal aParSerID,
                                 Cardinal aParNumID, std::function<void(const TIdJobPtr &)> aOnDone)
{
    if (!FSession)
        return false;
    TXMLTaskMsg xml;
    TTaskMsg *task = FTasks ? FTasks->Tasks().GetTaskByID(static_cast<Integer>(aSerID), aNumID) : nullptr;
    // A par number of 0 selects the task's own status, whatever aParSerID holds.
    if (aParNumID == 0) {
        xml.SetStatus(aStatus);
    } else {
        xml.AddParStatusTag(static_cast<Integer>(aParSerID), static_cast<Integer>(aParNumID), aStatus);
        if (task) {
            FTasks->InitParCountFromDB(task);
            QString log;
            // The new status moves the stored done count by one: with 2 of 3 pars done, a status
            // of at least PAR_STATUS_DONE gives 3 and a lower one gives 1. With none done a lower
            // one gives -1, which is raised to 0 below.
            const Integer done = task->ParDoneCount + (aStatus >= PAR_STATUS_DONE ? 1 : -1);
            const Integer s = GetParStatusByCounts(task->ParCount, std::max(0, done), log);
            // The task's status is sent along only when the new counts change it. For a task that
            // is not stored, only the par's status goes.
            if (s != task->Status())
                xml.SetStatus(s);
            if (!log.isEmpty())
                xml.SetParLog(log);
        }
    }
    // A task that is not stored locally can still be addressed by its two ids; its group field is
    // then 0.
    const QByteArray content = MakeTaskMsgBuffer(static_cast<Integer>(aSerID), static_cast<Integer>(aNumID),
                                                 task ? task->GrID : 0, QString(), xml.GetXMLContent(), 0);
    auto job = std::make_shared<TSIPMJob>(TJobNotifyEvent(std::move(aOnDone)), 0, 0, TASK_MSG_TYPE, FUser, content,
                                          2147483647u);
    job->Description = QStringLiteral("task status");
    return FSession->AddJob(job);
}

// Sends the new text in the same kind of job as SendTaskStatus, without any status. Neither the
// task nor the message has to be stored locally, and nothing stored is changed here.
bool TKytCliRoad::SendTaskEdit(Cardinal aSerID, Cardinal aNumID, Cardinal aMsgSerID, Cardinal aMsgNumID,
                               const QString &aText, std::function<void(const TIdJobPtr &)> aOnDone)
{
    if (!FSession)
        return false;
    TXMLTaskMsg xml;
    xml.AddEditMsgTag(static_cast<Integer>(aMsgSerID), static_cast<Integer>(aMsgNumID), aText);
    TTaskMsg *task = FTasks ? FTasks->Tasks().GetTaskByID(static_cast<Integer>(aSerID), aNumID) : nullptr;
    const QByteArray content = MakeTaskMsgBuffer(static_cast<Integer>(aSerID), static_cast<Integer>(aNumID),
                                                 task ? task->GrID : 0, QString(), xml.GetXMLContent(), 0);
    auto job = std::make_shared<TSIPMJob>(TJobNotifyEvent(std::move(aOnDone)), 0, 0, TASK_MSG_TYPE, FUser, content,
                                          2147483647u);
    job->Description = QStringLiteral("task edit");
    return FSession->AddJob(job);
}
