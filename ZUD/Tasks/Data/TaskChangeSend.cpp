/*
 * Plans a task edit, turns the choices made into a message that holds the differences, and sends
 * it. TaskEditChoiceFromTask copies the task into a choice, the dialog alters it, and
 * MakeTaskEditXML compares the two. TTaskChangeSender then wraps the message, with a further job
 * per new par, and queues it; SendTaskXML returns once the job is queued, and the outcome comes
 * later through JobAnswered. Between the two, a count of running sends and the disabled send
 * button hold the state, so whatever a send takes its answer must release. The task is looked up
 * by its ids on each use, never kept as a pointer.
 */
#include "ZUD/Tasks/Data/TaskChangeSend.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"

#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TaskSendJobs.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"

#include <QStringList>

#include <algorithm>
#include <set>

namespace {

// The numbers form a rising scale on which the code compares with < and >: assigned 80 to 82,
// acknowledged 90 or 92, worked out 96, in work from 100, done 200, tested 210. A new value must
// fit this order.
constexpr Integer kStageWorkOut = 96;
constexpr Integer kStageInWork = 100;
constexpr Integer kStageDone = 200;
constexpr Integer kStageTested = 210;
constexpr Integer kStatusAssigned = 80;
constexpr Integer kStatusAcknowledged = 90;
constexpr Integer kStatusAcknowledgedLate = 92;
constexpr Cardinal kNoTTL = 2147483647u;

bool IsAssigned(Integer aStatus)
{
    return aStatus >= 80 && aStatus <= 82;
}

// Lists are compared as sets, so order and duplicates are no change: 5,3,3 equals 3,5.
std::set<Integer> IdSet(const std::vector<Integer> &aIds)
{
    return std::set<Integer>(aIds.begin(), aIds.end());
}

// Ids 7 and 12 give "7,12"; an empty list gives an empty text.
QString IdText(const std::vector<Integer> &aIds)
{
    QStringList out;
    for (Integer id : aIds)
        out << QString::number(id);
    return out.join(QLatin1Char(','));
}

} // namespace

// ---------------------------------------------------------------- the dialog's plan

TTaskEditPanels GetTaskEditPanels(TTypeEdit aType, const TTaskMsg &aTask)
{
    // The panel flags also steer MakeTaskEditXML: a date, stage or person whose panel is off is
    // not sent, even if the choice differs. State is sent when it is 0 or more, so a type that
    // must leave the state alone does not set it here.
    TTaskEditPanels p;
    const QString number = aTask.StrNumber();
    p.CommentLabel = QStringLiteral("Комментарий");
    switch (aType) {
    case teEditMessage:
        p.Caption = QStringLiteral("Редактирование сообщения");
        p.CommentLabel = QStringLiteral("Введите текст сообщения");
        break;
    case teEditional:
        p.Main = p.ConstantTask = p.DateBegin = p.DateEnd = true;
        // The postpone date is shown among the parameters just for a task that is already
        // postponed.
        p.DatePostpone = aTask.State == TASK_STATE_POSTPONED;
        p.Caption = QStringLiteral("Изменение параметров задачи ") + number;
        p.CommentLabel = QStringLiteral("Комментарии к изменениям");
        break;
    case teDone:
    // Both types close the task; they part in PreselectedTaskStage, where this one starts at 210.
    case teDoneTested:
        p.Stages = true;
        p.State = TASK_STATE_CLOSED;
        p.Caption = QStringLiteral("Укажите стадию выполнения ") + number;
        break;
    case tePostpone:
        p.DatePostpone = true;
        p.State = TASK_STATE_POSTPONED;
        p.Caption = QStringLiteral("Отложить задачу ") + number;
        break;
    case teStatus:
        p.Stages = true;
        p.State = TASK_STATE_OPEN;
        p.Caption = QStringLiteral("Стадия выполнения задачи ") + number;
        break;
    case teReOpen:
        p.ConstantTask = p.Stages = p.DateBegin = p.DateEnd = true;
        p.State = TASK_STATE_OPEN;
        p.Caption = QStringLiteral("Открыть задачу ") + number;
        break;
    }
    return p;
}

std::vector<TTaskStageButton> GetTaskStageButtons(const TTaskMsg &aTask)
{
    // The buttons must be added in rising order of value, because CheckedStageButton takes the
    // last one that does not exceed the stage.
    std::vector<TTaskStageButton> out;
    out.push_back({QStringLiteral("Проработка"), kStageWorkOut});
    const bool withPars = aTask.ParCount > 0;
    const bool parsOpen = withPars && aTask.ParDoneCount < aTask.ParCount;
    if (withPars) {
        // The clamp keeps the button's value within 100 to 200 when the counts disagree, and the
        // 64-bit product below cannot overflow. With 3 of 8 done the button reads 3/8 and stands
        // for 100 + 300 / 8 = 137; with 8 of 8 it stands for 200.
        const Integer done = std::clamp<Integer>(aTask.ParDoneCount, 0, aTask.ParCount);
        const QString text = parsOpen ? QStringLiteral("Выполнение %1/%2") : QStringLiteral("Выполнено %1/%2");
        out.push_back({text.arg(done).arg(aTask.ParCount),
                       kStageInWork + static_cast<Integer>(qint64(done) * 100 / aTask.ParCount)});
    } else {
        out.push_back({QStringLiteral("Выполнение"), kStageInWork});
        out.push_back({QStringLiteral("25%"), 125, true, true});
        out.push_back({QStringLiteral("50%"), 150, true, true});
        out.push_back({QStringLiteral("75%"), 175, true, true});
        out.push_back({QStringLiteral("Выполнено"), kStageDone});
    }
    // The last argument is false while a par is open. A task without pars has none open, so it
    // gets true.
    out.push_back({QStringLiteral("Проверено"), kStageTested, !parsOpen});
    return out;
}

Integer PreselectedTaskStage(TTypeEdit aType, const TTaskMsg &aTask)
{
    if (aType == teDoneTested)
        return kStageTested;
    // A stage below 96 has no button, so the dialog starts from the first one: a normalised 80
    // gives 96.
    return std::max(kStageWorkOut, NormalizeTaskStatus(aTask.Status()));
}

// Picks the nearest button at or below the value: without pars, 160 gives index 3, the 50% button.
// Below 96 there is none and the result is -1.
int CheckedStageButton(const std::vector<TTaskStageButton> &aButtons, Integer aValue)
{
    int checked = -1;
    for (size_t i = 0; i < aButtons.size(); ++i)
        if (aValue >= aButtons[i].Value)
            checked = static_cast<int>(i);
    return checked;
}

bool IsTaskStageChanged(const TTaskMsg &aTask, Integer aStage)
{
    const Integer old = aTask.Status();
    if (aStage == old)
        return false;
    // With pars, the stages from 100 to 199 follow from the counts, and the stored number may lag
    // behind the button's. Going from 137 to 150 is therefore no change by the user, while 137 to
    // 200 is. Without pars, 125 to 150 counts as a change.
    const auto inProgress = [](Integer s) { return s >= kStageInWork && s < kStageDone; };
    return !(aTask.ParCount > 0 && inProgress(old) && inProgress(aStage));
}

TTaskEditChoice TaskEditChoiceFromTask(TTypeEdit aType, const TTaskMsg &aTask, Integer aUserID)
{
    // Starts equal to the task, so a field the user leaves alone produces no tag. The stage is the
    // exception: a dialog with stages opened on a task at 80 offers 96, and accepting it sends 96.
    TTaskEditChoice c;
    c.Panels = GetTaskEditPanels(aType, aTask);
    c.UserID = aUserID;
    c.CustomerID = aTask.CustomerID;
    c.ExecutorID = aTask.ExecutorID;
    c.TesterID = aTask.TesterID;
    c.Priority = aTask.Priority;
    c.Spectators = aTask.Spectators;
    c.Categories = aTask.Categories;
    c.Keywords = aTask.Keywords;
    // The dialog shows the four lowest bits of RightValue; MakeTaskEditXML puts them together
    // again.
    c.ExtendedRight = aTask.RightValue & 1;
    c.PrivateTask = aTask.RightValue & 2;
    c.AskDeadline = aTask.RightValue & 4;
    c.ParEdit = aTask.RightValue & 8;
    c.Stage = c.Panels.Stages ? PreselectedTaskStage(aType, aTask) : aTask.Status();
    c.Constant = aTask.IsConstant();
    c.DateStart = aTask.DateStart;
    c.DateBegin = aTask.DateBegin;
    c.DateEnd = aTask.DateEnd;
    return c;
}

namespace {

// The people of the main panel; true when the executor changed.
bool AddPeopleTags(const TTaskMsg &aTask, const TTaskEditChoice &aC, TXMLTaskMsg &aXml)
{
    if (aC.Unsubscribe)
        aXml.SetFlag(xtt_unsubscribe);
    // A customer or executor of 0 means none was chosen and is not sent.
    if (aC.CustomerID > 0 && aC.CustomerID != aTask.CustomerID)
        aXml.SetCustomerID(aC.CustomerID);
    // There is no test for a positive id here, so 0 is sent as well and the tester can be cleared.
    if (aC.TesterID != aTask.TesterID)
        aXml.SetTesterID(aC.TesterID);
    const bool executorChanged = aC.ExecutorID > 0 && aC.ExecutorID != aTask.ExecutorID;
    if (executorChanged)
        aXml.SetExecutorID(aC.ExecutorID);
    if (aC.Priority != aTask.Priority)
        aXml.SetPriority(aC.Priority);
    if (IdSet(aC.Spectators) != IdSet(aTask.Spectators))
        aXml.SetSpectators(IdText(aC.Spectators));
    return executorChanged;
}

void AddDateTags(const TTaskMsg &aTask, const TTaskEditChoice &aC, TXMLTaskMsg &aXml)
{
    // A constant task is marked by a special end date. The return skips the other dates, so their
    // values in the choice are not sent, even when the task was constant before.
    if (aC.Panels.ConstantTask && aC.Constant) {
        if (!aTask.IsConstant())
            aXml.SetDateEnd(TASK_CONSTANT_DATE);
        return;
    }
    if (aC.Panels.DatePostpone && aC.DateStart != aTask.DateStart)
        aXml.SetDateStart(aC.DateStart);
    if (aC.Panels.DateBegin && aC.DateBegin != aTask.DateBegin)
        aXml.SetDateBegin(aC.DateBegin);
    if (aC.Panels.DateEnd && aC.DateEnd != aTask.DateEnd)
        aXml.SetDateEnd(aC.DateEnd);
}

} // namespace

// Empties aXml first, so tags of the caller's own must be added after this call.
void MakeTaskEditXML(const TTaskMsg &aTask, const TTaskEditChoice &aC, TXMLTaskMsg &aXml)
{
    aXml.Clear();
    // With the main panel off, AddPeopleTags is not run at all and the executor counts as
    // unchanged.
    const bool executorChanged = aC.Panels.Main && AddPeopleTags(aTask, aC, aXml);
    if (aC.Panels.Main && aC.Categories != aTask.Categories)
        aXml.SetCategoryiesAsStr(aC.Categories);
    if (aC.Panels.Main && aC.Keywords.trimmed() != aTask.Keywords.trimmed())
        aXml.SetKeywords(aC.Keywords.trimmed());
    // A task handed to another person goes back to 80, the stage at which SendACQUAINT lets him
    // acknowledge it, unless work has gone past 100. Without the stage panel, a task at 96 is sent
    // as 80, while one at 150 gets no status tag and keeps its stage.
    const bool toSomeoneElse = executorChanged && aC.ExecutorID != aC.UserID;
    if (aC.Panels.Stages) {
        if (IsTaskStageChanged(aTask, aC.Stage))
            aXml.SetStatus(toSomeoneElse && aC.Stage <= kStageInWork ? kStatusAssigned : aC.Stage);
    } else if (toSomeoneElse && aTask.Status() <= kStageInWork) {
        aXml.SetStatus(kStatusAssigned);
    }
    AddDateTags(aTask, aC, aXml);
    const QString comment = aC.Comment.trimmed();
    if (!comment.isEmpty())
        aXml.SetMsg(comment);
    // The bits above the lowest four have no place in the dialog and are carried over: in 21 the
    // 16 stays whatever is ticked. Dropping them would send a change of rights nobody made.
    const Integer rights = (aTask.RightValue & ~0xF) |
                           MakeTaskRightValue(aC.ExtendedRight, aC.PrivateTask, aC.AskDeadline, aC.ParEdit);
    if (rights != aTask.RightValue) {
        aXml.SetExRight(rights);
        aXml.SetOldExRight(aTask.RightValue);
    }
    // A negative state means that this type of edit leaves the state alone.
    if (aC.Panels.State >= 0 && aC.Panels.State != aTask.State)
        aXml.SetState(aC.Panels.State);
}

// True when the user held a role before and the choice leaves him none. The id 0 is ruled out, as
// it would match a role nobody holds.
bool LeavesEveryTaskRole(const TTaskMsg &aTask, const TTaskEditChoice &aC)
{
    const Integer me = aC.UserID;
    const bool wasIn = aTask.CustomerID == me || aTask.ExecutorID == me || aTask.TesterID == me ||
                       IdSet(aTask.Spectators).count(me) > 0;
    if (!wasIn || me == 0)
        return false;
    return aC.CustomerID != me && aC.ExecutorID != me && aC.TesterID != me && IdSet(aC.Spectators).count(me) == 0;
}

// Changes the choice, so it must run before MakeTaskEditXML for the added people to be sent. When
// executor 7 gives way to 9, 7 becomes a spectator, unless he is the current user, holds another
// role in the choice or is on the list already.
void KeepFormerPeopleAsSpectators(const TTaskMsg &aTask, TTaskEditChoice &aC)
{
    for (Integer former : {aTask.CustomerID, aTask.ExecutorID}) {
        if (former <= 0 || former == aC.UserID || former == aC.CustomerID || former == aC.TesterID ||
            former == aC.ExecutorID)
            continue;
        if (IdSet(aC.Spectators).count(former) == 0)
            aC.Spectators.push_back(former);
    }
}

// aName and aExecutorID are written when a valid name is accepted; on false they keep what the
// caller passed.
bool AskParNameAndExecutor(const TParNameAsk &aAsk, QString &aName, Integer &aExecutorID)
{
    const QString keptName = aName;
    const Integer keptExecutor = aExecutorID;
    QString name = aName.isEmpty() ? aAsk.NextParName : aName;
    Integer executor = keptExecutor;
    while (aAsk.ShowParDialog(name, executor)) {
        // Confirming without a change counts as cancelling. For a new par aName is empty, so
        // accepting the proposed NextParName does differ and goes through.
        if (name == keptName && executor == keptExecutor)
            return false;
        // A zero character would end the name early for code that reads it as a C string, so the
        // rest is cut before the length and duplicate tests.
        const qsizetype zero = name.indexOf(QChar(0));
        if (zero >= 0)
            name.truncate(zero);
        name = name.trimmed();
        // The par's own name is no duplicate: changing just the executor of par 3 passes although
        // 3 exists. After a notice the dialog opens again with the trimmed text, until it is
        // accepted or cancelled.
        QString notice;
        if (name.isEmpty())
            notice = QStringLiteral("Номер пункта не может быть пустым");
        else if (name.size() > kMaxParNameLength)
            notice = QStringLiteral("Длина номера не должна превышать \"60\" символов");
        else if (name != keptName && aAsk.ParExists && aAsk.ParExists(name))
            notice = QStringLiteral("Пункт \"%1\" уже существует").arg(name);
        if (notice.isEmpty()) {
            aName = name;
            aExecutorID = executor;
            return true;
        }
        if (aAsk.Notice)
            aAsk.Notice(notice);
    }
    return false;
}

// ---------------------------------------------------------------- the sender

const QString TTaskChangeSender::kOfflineText = QStringLiteral("Ombrelia не в сети.\r\nДля выполнения операции войдите в сеть");

TTaskChangeSender::TTaskChangeSender(Integer aSerID, Cardinal aNumID, TControlTasks *aControl)
    : TComponent(nullptr), FSerID(aSerID), FNumID(aNumID), FControl(aControl)
{
}

TTaskChangeSender::~TTaskChangeSender()
{
    // Closed first, so that an answer arriving from now on finds the reference shut in AnswerEvent
    // and does not call a destroyed sender.
    FLifetime.Close();
    Destroying();
    if (FSendButton)
        RemoveFreeNotification(FSendButton);
}

// A control given to the constructor wins over the global one; both may be null, so callers test
// the result.
TControlTasks *TTaskChangeSender::Control() const
{
    return FControl ? FControl : ControlTasks();
}

// Null when the control is missing or does not hold the task. Look it up again after anything that
// may reload the tasks.
TTaskMsg *TTaskChangeSender::Task() const
{
    TControlTasks *c = Control();
    return c ? c->Tasks().GetTaskByID(FSerID, FNumID) : nullptr;
}

void TTaskChangeSender::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    // Without this, the next SetSendButton would enable a control that has been freed.
    if (aOperation == opRemove && aComponent == FSendButton)
        FSendButton = nullptr;
    if (aOperation == opRemove && aComponent == UnsubscribeControl)
        UnsubscribeControl = nullptr;
}

// Holds one button disabled for the length of a send. Passing null releases it, and passing
// another button enables the former first, so none stays grey after being replaced.
void TTaskChangeSender::SetSendButton(TComponent *aValue)
{
    if (FSendButton && FSendButton != aValue) {
        if (EnableControl)
            EnableControl(FSendButton, true);
        RemoveFreeNotification(FSendButton);
    }
    FSendButton = aValue;
    if (aValue) {
        FreeNotification(aValue);
        if (EnableControl)
            EnableControl(aValue, false);
    }
}

// Several sends may run at once, so a count decides when the sender is idle. With two under way,
// the first answer brings 2 to 1 and tells nobody; the second brings 1 to 0 and reports false. The
// floor of 0 absorbs an answer that was not counted.
void TTaskChangeSender::SetSending(bool aValue)
{
    FSending = aValue;
    if (aValue) {
        ++FSendingCount;
    } else {
        FSendingCount = std::max(0, FSendingCount - 1);
        if (FSendingCount > 0) {
            FSending = true;
            return;
        }
    }
    if (BusyChanged)
        BusyChanged(FSending);
}

Integer TTaskChangeSender::StatusByStageBar(Integer aAddPars, Integer aAddDone, QString &aLog) const
{
    const TTaskMsg *task = Task();
    // The window's own counts win over the task's when the callbacks are set. The two additions
    // stand for pars that are about to be sent and are in neither count yet.
    const Integer pars = CountPars ? CountPars() : (task ? task->ParCount : 0);
    const Integer done = CountParsDone ? CountParsDone() : (task ? task->ParDoneCount : 0);
    return GetParStatusByCounts(pars + aAddPars, done + aAddDone, aLog);
}

void TTaskChangeSender::RecountStatusByDB(TXMLTaskMsg &aXml, Integer aAddPars, Integer aAddDone)
{
    TTaskMsg *task = Task();
    TControlTasks *c = Control();
    if (!task || !c)
        return;
    // The counts are read afresh before the sum; a stale count would send a wrong stage to
    // everybody on the task.
    c->InitParCountFromDB(task);
    QString log;
    const Integer s = GetParStatusByCounts(task->ParCount + aAddPars, task->ParDoneCount + aAddDone, log);
    // Merely adding a par does not start a task: at 90 with nothing newly done no status is sent.
    // Once a par is done, or the task stands at 100 or more, the stage follows the counts.
    if (s != task->Status() && (aAddDone > 0 || task->Status() > 99))
        aXml.SetStatus(s);
    if (!log.isEmpty())
        aXml.SetParLog(log);
    // A recount on a closed task opens it again, whatever the new stage is.
    if (task->State == TASK_STATE_CLOSED)
        aXml.SetState(TASK_STATE_OPEN);
}

// Counts the task's history rows that name a par executor. It also gives 0 without a database
// bridge, so 0 does not prove that no par is in work.
Integer TTaskChangeSender::CountParsInWork() const
{
    TControlTasks *c = Control();
    if (!c || !c->Bridge())
        return 0;
    return c->Bridge()->ExecuteGetOneInt(
        QStringLiteral("SELECT COUNT(*) FROM HISTORY WHERE MSG_TASK_SERID=? AND MSG_TASK_NUMID=? AND MSG_PAR_CURREXECID<>0"),
        0, {qint64(FSerID), qint64(FNumID)});
}

bool TTaskChangeSender::UploadMessageImages(TXMLTaskMsg &aXml, QString &aError)
{
    // The sender's own callback comes first, then the shared services; with neither, the text goes
    // out as it is and the send continues.
    std::function<bool(QString &, int &, QString &)> upload = UploadImages;
    if (!upload)
        if (TTasksDataServices *set = TTasksDataServices::Current())
            upload = set->UploadTaskImages;
    if (!upload)
        return true;
    for (TXMLTaskTag tag : {xtt_message_text, xtt_newtaskmessage}) {
        if (!aXml.Has(tag))
            continue;
        QString text = tag == xtt_message_text ? aXml.Msg() : aXml.NewMsg();
        int replaced = 0;
        // A failed upload stops the whole send, and the callback's aError tells why. The tag is
        // written back just when something was replaced.
        if (!upload(text, replaced, aError))
            return false;
        if (replaced > 0)
            aXml.SetString(tag, text);
    }
    return true;
}

std::shared_ptr<TSIPMJob> TTaskChangeSender::MakeTaskJob(const TXMLTaskMsg &aXml, Byte aQTType, Cardinal aValue4,
                                                         Cardinal aValue3, const QString &aDescription, Integer aTTL)
{
    const TTaskMsg *task = Task();
    TControlTasks *c = Control();
    QByteArray content;
    // A failure while building is logged and leaves the content empty, so both it and an empty
    // result end in the one throw below, which SendTaskXML turns into its error text.
    try {
        content = MakeTaskMsgBuffer(FSerID, static_cast<Integer>(FNumID), task ? task->GrID : 0, QString(),
                                    aXml.GetXMLContent(), aQTType, aValue3, aValue4);
    } catch (...) {
        LogException(QStringLiteral("TTaskChangeSender.MakeTaskJob"), std::current_exception());
    }
    if (content.isEmpty())
        throw std::runtime_error("Внутренняя ошибка при попытке сформировать данные для отправки");
    // Without a positive lifetime the job gets the largest signed 32-bit value.
    const Cardinal ttl = aTTL > 0 ? static_cast<Cardinal>(aTTL) : kNoTTL;
    auto job = std::make_shared<TSIPMJob>(nullptr, 0, 0, TASK_MSG_TYPE,
                                          static_cast<Cardinal>(c ? c->CurrentUserID() : 0), content, ttl);
    job->DefFreeOnDone = false;
    job->Description = aDescription.isEmpty() ? QStringLiteral("taskm") : aDescription;
    return job;
}

namespace {

// Keeps two pointers with different rules: the sender is called just while its lifetime reference
// is open, the control in any case, so the control must outlive the queued jobs. It is told first,
// so the task's own handling is done before the window reacts.
TJobNotifyEvent AnswerEvent(TTaskChangeSender *aSender, TControlTasks *aControl, const TLifetime::TRef &aAlive)
{
    return TJobNotifyEvent([aSender, aControl, aAlive](const TIdJobPtr &aJob) {
        if (aControl)
            aControl->OnTaskJobDone(aJob);
        if (aAlive.IsOpen())
            aSender->JobAnswered(aJob, aJob ? aJob->ErrorCode() : 0);
    });
}

} // namespace

int TTaskChangeSender::SendTaskXML(TXMLTaskMsg &aXml, QString &aError, Byte aQTType, Cardinal aValue4,
                                   Cardinal aValue3, const TParsArr &aPars, const QString &aDescription, Integer aTTL,
                                   TComponent *aSender)
{
    // Returns 0 once the job is queued and 1 otherwise; aError may stay empty on 1, as when the
    // queue refuses the job. aXml may come back changed, with image texts replaced or a status
    // added.
    aError.clear();
    TControlTasks *c = Control();
    if (!c || (!c->Session() && !QueueJob))
        return 1;
    try {
        // Asks the session when IsOnline is not set, so a caller that uses QueueJob without a
        // session has to set IsOnline too.
        if (!(IsOnline ? IsOnline() : c->Session()->IsOnline())) {
            aError = kOfflineText;
            return 1;
        }
        if (!UploadMessageImages(aXml, aError))
            return 1;
        const TTaskMsg *task = Task();
        const Integer taskStatus = task ? task->Status() : 0;
        // Anything the executor sends on a task still assigned to him also acknowledges it, unless
        // the message names a stage itself. This fills aXml, so a call with nothing but pars then
        // sends a job of its own ahead of them.
        if (task && IsAssigned(taskStatus) && task->ExecutorID == c->CurrentUserID() && !aXml.Has(xtt_status))
            aXml.SetStatus(kStatusAcknowledged);
        Integer running = aXml.GetStatusDef(taskStatus);
        const bool hasText = !aXml.Msg().isEmpty() || !aPars.empty();
        std::shared_ptr<TIdJob> job;
        if (!aXml.Empty())
            job = MakeTaskJob(aXml, aQTType, aValue4, aValue3, aDescription, aTTL);
        if (!aPars.empty()) {
            // The message goes in before its pars and all share one group, so a single answer
            // covers the whole send.
            auto group = std::make_shared<TGroupOfJobs>();
            group->Tag = hasText;
            if (job)
                group->AddJob(job);
            for (size_t i = 0; i < aPars.size(); ++i) {
                TXMLTaskMsg par;
                par.AddParNameTag(0, 0, aPars[i].ParName);
                par.SetMsg(aPars[i].ParMsg);
                QString log;
                // The new pars are in no count yet, so par i adds itself and those before it: with
                // 4 pars and 2 done, two new ones are reckoned as 2 of 5 and 2 of 6. The variable
                // running holds the stage last sent, so a par carries a status just when it moves
                // the stage of a task already in work.
                const Integer s = StatusByStageBar(static_cast<Integer>(i) + 1, 0, log);
                if (s != running && taskStatus >= kStageInWork) {
                    par.SetStatus(s);
                    running = s;
                }
                if (!log.isEmpty())
                    par.SetParLog(log);
                group->AddJob(MakeTaskJob(par, aQTType, aValue4, aValue3, aDescription, aTTL));
            }
            job = group;
        }
        // An empty message without pars leaves nothing to send; the throw is caught below and
        // becomes aError.
        if (!job)
            throw std::runtime_error("Внутренняя ошибка");
        job->Tag = hasText;
        // The answer of this very job closes the owner, not that of another send under way.
        job->TagCrd = aSender && aSender == UnsubscribeControl ? 1 : 0;
        job->OnJobDone = AnswerEvent(this, c, FLifetime.Ref());
        // The button is disabled before queueing, so a second click cannot slip in; if the queue
        // refuses, it is released at once, as no answer will come to do it.
        SetSendButton(aSender);
        if (!(QueueJob ? QueueJob(job) : c->Session()->AddJob(job))) {
            SetSendButton(nullptr);
            return 1;
        }
        // Counted after the queue has accepted the job, because a refused one brings no answer to
        // lower the count.
        SetSending(true);
        return 0;
    } catch (const std::exception &e) {
        aError = QString::fromUtf8(e.what());
        return 1;
    }
}

void TTaskChangeSender::JobAnswered(const TIdJobPtr &aJob, Integer aErrorCode)
{
    // Lowers the count before any callback runs, so the window already sees the right busy state
    // when it shows the error or closes.
    SetSending(false);
    QString error;
    if (aErrorCode != 0 && aJob) {
        try {
            // A group's error sits in one of its jobs, so the first one found is shown.
            if (auto group = std::dynamic_pointer_cast<TGroupOfJobs>(aJob))
                error = group->FirstError();
            else
                error = aJob->ErrorString();
        } catch (...) {
            LogException(QStringLiteral("TTaskChangeSender.JobAnswered"), std::current_exception());
        }
    }
    if (!error.isEmpty() && ShowError)
        ShowError(error);
    // A successful unsubscribe closes the owner and leaves the button disabled; any other answer,
    // a failed unsubscribe included, enables it for another try.
    if (aJob && aJob->TagCrd == 1 && aErrorCode == 0) {
        if (CloseOwner)
            CloseOwner();
    } else {
        SetSendButton(nullptr);
    }
    if (Answered)
        Answered(aJob);
}

bool TTaskChangeSender::SendACQUAINT()
{
    TTaskMsg *task = Task();
    TControlTasks *c = Control();
    // Just the executor acknowledges, while the task is at 80 to 82 and the flag is not set yet.
    if (!task || !c || task->Has(tpeACQUAINTSended) || task->ExecutorID != c->CurrentUserID() ||
        !IsAssigned(task->Status()))
        return false;
    // Returns without setting the flag, so a later call can try again; the same holds when offline
    // or when the send fails.
    if (c->GetIsBusy()) {
        Log(QStringLiteral("IGNORE SendACQUAINT/ ControlTasks.IsBusy  "));
        return false;
    }
    if (!(IsOnline ? IsOnline() : c->Session() && c->Session()->IsOnline()))
        return false;
    TXMLTaskMsg xml;
    // 82 is answered with 92, 80 and 81 with 90. Naming the status here also keeps SendTaskXML
    // from putting in its own 90.
    xml.SetStatus(task->Status() == 82 ? kStatusAcknowledgedLate : kStatusAcknowledged);
    QString error;
    if (SendTaskXML(xml, error, 0, 0, 0, {}, QStringLiteral("taskacq"), 0, nullptr) != 0)
        return false;
    // Set when the job is queued, not when it is answered: the task still shows 80 until then, and
    // a second call would acknowledge it twice.
    task->Include(tpeACQUAINTSended);
    return true;
}
