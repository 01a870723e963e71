/*
 * Turns the composed form into one task message job and, once the group has run, into what the
 * form does next. Content passes through FillTaskXml into BuildTaskSendContent, which adds
 * spectators and wraps the XML in a message buffer that FillSendJob puts into the group.
 * TSendParsGroupJob first runs the jobs it already holds, then takes the root ids from the first
 * of them, builds the par messages and runs those in the same step. So the task job must be added
 * first. ReadTaskSendAnswer also relies on that order, because it reads the created ids from the
 * first member.
 */
#include "ZUD/Tasks/Data/TaskSendJobs.h"

#include "SDK/BBCodeStyleRec.h"
#include "SDK/Log.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"

#include <QStringList>

#include <set>

namespace {

constexpr Cardinal kTaskTTL = 2147483647u;
// With 13 pars the list shows the first 10 and the last, so the dots stand for 2; the gap between
// the two limits keeps them from replacing a single par.
constexpr int kParsListedInFull = 12;
constexpr int kParsListedFirst = 10;
constexpr int kParTextShown = 40;

std::shared_ptr<TSIPMJob> MakeTaskJob(Cardinal aUserID, const QByteArray &aContent, const QString &aDescription)
{
    auto job = std::make_shared<TSIPMJob>(nullptr, 0, 0, TASK_MSG_TYPE, aUserID, aContent, kTaskTTL);
    job->Description = aDescription;
    return job;
}

// Steps 1 to 7 of the message: participants, state, lists, rights and dates.
void FillTaskXml(TXMLTaskMsg &aXml, const TTaskSendContent &aC, const QString &aText)
{
    // With a root, most empty or zero values are written as well, so that a cleared field shows in
    // the message; a new task leaves them out.
    const bool root = aC.HasRoot();
    const bool skin = IsSkinTaskType(aC.TaskType);
    aXml.SetPriority(aC.Priority);
    aXml.SetCustomerID(aC.CustomerID);
    if (aC.TesterID > 0)
        aXml.SetTesterID(aC.TesterID);
    aXml.SetExecutorID(aC.ExecutorID);
    // SaveType is tested before the template type, so sttCreate takes this branch whatever is
    // edited. With sttUnknown a plain task gets no state at all, which GetSourceContent relies on.
    if (aC.SaveType == sttCreate) {
        if (root)
            aXml.SetState(TASK_STATE_OPEN);
        // The test against 0 keeps a task without an executor from matching a user id of 0.
        if (aC.ExecutorID != 0 && aC.ExecutorID == aC.UserID)
            aXml.SetStatus(90);
    } else if (skin) {
        aXml.SetState(TASK_STATE_SKIN);
    } else if (aC.SaveType == sttToDraft) {
        aXml.SetState(TASK_STATE_DRAFT);
    }
    if (!aC.Categories.isEmpty() || root)
        aXml.SetCategoryiesAsStr(aC.Categories);
    if (root || !aText.trimmed().isEmpty())
        aXml.SetMsg(aText);
    // The parsed form decides, so text that StringToKeyword makes nothing of is left out, while
    // the text written is the one typed.
    if (!StringToKeyword(aC.Keywords.toUtf8()).isEmpty())
        aXml.SetKeywords(aC.Keywords);
    const Integer rights = MakeTaskRightValue(aC.ExtendedRight, aC.PrivateTask, aC.AskDeadline, aC.ParEdit);
    if (root || rights != 0)
        aXml.SetExRight(rights);
    if (!skin) {
        // A constant task takes precedence over AskDeadline: its end is TASK_CONSTANT_DATE even
        // when the executor is to name the deadline. Otherwise AskDeadline sends 0 in place of the
        // chosen end.
        const Int64 begin = aC.ConstantTask ? 0 : aC.DateBegin;
        const Int64 end = aC.ConstantTask ? Int64(TASK_CONSTANT_DATE) : (aC.AskDeadline ? 0 : aC.DateEnd);
        if (root || begin != 0)
            aXml.SetDateBegin(begin);
        if (root || end != 0)
            aXml.SetDateEnd(end);
    } else {
        aXml.SetSkinAutoCreatePars(aC.CreatePars);
        aXml.SetSkinAllowPeriodCreate(aC.PeriodAllow);
        aXml.SetSkinPeriodParams(aC.PeriodParams);
        // Templates carry intervals in seconds instead of dates, and AskDeadline drops the end
        // interval just as it drops a task's end date.
        const Integer end = aC.AskDeadline ? 0 : aC.SecForEnd;
        if (root || aC.SecForBegin != 0)
            aXml.SetSecForBegin(aC.SecForBegin);
        if (root || end != 0)
            aXml.SetSecForEnd(end);
    }
}

// Only a new task depends on the button. An edited draft goes out as tqtChangeDraft even with
// sttCreate; the open state written by FillTaskXml is then what tells the two sends apart.
Byte TaskQtType(const TTaskSendContent &aC)
{
    switch (aC.TaskType) {
    case nttNew:
        return aC.SaveType == sttToDraft ? tqtNewTask : 0;
    case nttNewSkin:
        return tqtNewSkin;
    case nttEditDraft:
    case nttEditSkin:
        return tqtChangeDraft;
    }
    return 0;
}

} // namespace

QString MakeParsQuestion(const TParsArr &aPars, bool aNamesChanged)
{
    QString text = QStringLiteral("Создать пункты в задаче?");
    const auto line = [&](const TParRec &aPar) {
        // The final left() holds the 40-character limit whatever length the conversion gives back.
        text += QLatin1String("\r\n") + aPar.ParName + QLatin1Char(' ') +
                BBCodeToPlainText(aPar.ParMsg, kParTextShown, true).left(kParTextShown);
    };
    const int count = static_cast<int>(aPars.size());
    if (count <= kParsListedInFull) {
        for (const TParRec &par : aPars)
            line(par);
    } else {
        // This branch has at least 13 pars, so the ten indexes and back() are valid; an empty
        // array takes the other branch and yields the question alone.
        for (int i = 0; i < kParsListedFirst; ++i)
            line(aPars[static_cast<size_t>(i)]);
        text += QLatin1String("\r\n...");
        line(aPars.back());
    }
    if (aNamesChanged)
        text += QStringLiteral("\r\nНекоторые пункты были переименованы.");
    return text;
}

Integer MakeTaskRightValue(bool aExtendedRight, bool aPrivate, bool aAskDeadline, bool aParEdit)
{
    // Each flag has its own bit, so extended rights with par editing give 1 + 8 = 9, and all four
    // give 15.
    return (aExtendedRight ? 1 : 0) | (aPrivate ? 2 : 0) | (aAskDeadline ? 4 : 0) | (aParEdit ? 8 : 0);
}

QByteArray BuildTaskSendContent(const TTaskSendContent &aContent, const QString &aText, QString &aError)
{
    TXMLTaskMsg xml;
    FillTaskXml(xml, aContent, aText);
    if (!aContent.Spectators.isEmpty())
        xml.SetSpectators(aContent.Spectators);
    const QString name = IsSkinTaskType(aContent.TaskType) ? aContent.SkinName.trimmed() : QString();
    const Integer org = aContent.SourceGrId != 0 ? aContent.SourceGrId : aContent.HomeGrId;
    try {
        return MakeTaskMsgBuffer(static_cast<Integer>(aContent.SourceSerID), static_cast<Integer>(aContent.SourceNumID),
                                 org, name, xml.GetXMLContent(), TaskQtType(aContent));
    } catch (...) {
        // An exception ends here as an empty result with aError set. aError is not touched
        // otherwise, so a caller that tests it must clear it beforehand.
        LogException(QStringLiteral("TFormTaskNew.FillSendJob after spectators"), std::current_exception());
        aError = QStringLiteral("Внутренняя ошибка при попытке сформировать данные для отправки");
        return {};
    }
}

bool FillSendJob(TGroupOfJobs &aJobs, QString &aError, const QString &aText, const TTaskSendContent &aContent)
{
    aError.clear();
    const QByteArray content = BuildTaskSendContent(aContent, aText, aError);
    if (content.isEmpty()) {
        // An empty buffer can also come back without an exception, and then the text is supplied
        // here. Either way the group gets no job.
        if (aError.isEmpty())
            aError = QStringLiteral("Внутренняя ошибка при попытке сформировать данные для отправки");
        return false;
    }
    aJobs.AddJob(MakeTaskJob(static_cast<Cardinal>(aContent.UserID), content, QStringLiteral("newtask")));
    return true;
}

QByteArray GetSourceContent(TTaskSendContent aContent, const QString &aText)
{
    // aContent is a copy, so the caller's button stays as it was. Without a known button a new
    // task gets neither state nor status and type 0, so two contents differ only by what was
    // entered.
    aContent.SaveType = sttUnknown;
    QString error;
    return BuildTaskSendContent(aContent, aText, error);
}

// ---------------------------------------------------------------- pars group

TSendParsGroupJob::TSendParsGroupJob(TJobNotifyEvent aOnJobDone) : TGroupOfJobs(std::move(aOnJobDone)) {}

TSendParsGroupJob::~TSendParsGroupJob()
{
    ParsArr.clear();
}

void TSendParsGroupJob::AddParJobs(Cardinal aUserID)
{
    // The root ids are written into each message as it is built, so they must be final before this
    // loop; setting them later would not reach the jobs.
    for (const TParRec &par : ParsArr) {
        TXMLTaskMsg xml;
        xml.AddParNameTag(0, 0, par.ParName);
        xml.SetMsg(par.ParMsg);
        const QByteArray content = MakeTaskMsgBuffer(static_cast<Integer>(RootSerID), static_cast<Integer>(RootNumID),
                                                     FGrId, QString(), xml.GetXMLContent(), 0);
        if (!content.isEmpty())
            AddJob(MakeTaskJob(aUserID, content, QStringLiteral("newpar")));
    }
}

void TSendParsGroupJob::PrepareParJobs()
{
    // Ids set beforehand are kept, which lets pars go under a known task. Only when both are 0 are
    // they read from the first job, which must have run by then.
    if (RootSerID == 0 && RootNumID == 0) {
        if (auto first = std::dynamic_pointer_cast<TSIPMJob>(First())) {
            RootSerID = first->SerID;
            RootNumID = first->NumID;
        }
    }
    AddParJobs(UserID);
}

void TSendParsGroupJob::RunStep(TIdBaseClient *aClient)
{
    // Taken before the par jobs are added, this is the index of the first of them. With one task
    // job and three pars Count() grows from 1 to 4, and RunMembersFrom(1) runs members 1 to 3
    // without sending the task again.
    const int taskJobs = Count();
    TGroupOfJobs::RunStep(aClient);
    // After an error there may be no root ids to put the pars under, and without a task job there
    // is no answer to read them from.
    if (ErrorCode() != 0 || ParsArr.empty() || taskJobs == 0)
        return;
    PrepareParJobs();
    RunMembersFrom(taskJobs, aClient);
}

// ---------------------------------------------------------------- the answer

namespace {

QString SendFailedText(const QString &aError)
{
    return QStringLiteral("Не удалось отправить задачу. \r\nОшибка \"%1\"").arg(aError);
}

// Members that ran without error (those the group did not reach carry its error).
int SucceededJobs(const TGroupOfJobs &aGroup)
{
    int n = 0;
    for (int i = 0; i < aGroup.Count(); ++i)
        if (aGroup.GetJobByIndex(i)->ErrorCode() == 0)
            ++n;
    return n;
}

void RecordCreated(TTaskSendAnswer &aAnswer, const TGroupOfJobs &aGroup, const TTaskSendContent &aContent)
{
    // Only the first job, the task itself, decides; a par that failed after it does not stop the
    // task from being recorded.
    auto first = std::dynamic_pointer_cast<TOnlineJob>(aGroup.First());
    if (!first || first->ErrorCode() != 0)
        return;
    aAnswer.Record = true;
    // A draft turned into a task is recorded under the draft's own ids, not under those in the
    // job.
    if (aContent.TaskType == nttEditDraft && aContent.HasRoot()) {
        aAnswer.RecordSerID = aContent.SourceSerID;
        aAnswer.RecordNumID = aContent.SourceNumID;
    } else {
        aAnswer.RecordSerID = first->SerID;
        aAnswer.RecordNumID = first->NumID;
    }
}

} // namespace

TTaskSendAnswer ReadTaskSendAnswer(const TIdJobPtr &aJob, const TTaskSendContent &aContent, bool aPostponeOpenFiles)
{
    TTaskSendAnswer answer;
    auto group = std::dynamic_pointer_cast<TGroupOfJobs>(aJob);
    const bool failed = aJob && aJob->ErrorCode() != 0;
    if (failed) {
        // The pars group is itself a TGroupOfJobs, so it must be tested before the general group
        // branch, which would match it too.
        if (auto pars = std::dynamic_pointer_cast<TSendParsGroupJob>(aJob)) {
            if (SucceededJobs(*pars) == 0) {
                answer.Message = SendFailedText(pars->FirstError());
            } else {
                answer.Message =
                    QStringLiteral("Некоторые пункты отправить не удалось. \r\nОшибка \"%1\"").arg(pars->FirstError());
                RecordCreated(answer, *pars, aContent);
            }
        } else if (group) {
            answer.Message = SendFailedText(group->FirstError());
            // A plain group closes the form when at least one member went through, though the
            // error is still shown.
            answer.Close = SucceededJobs(*group) > 0;
        } else {
            answer.Message = SendFailedText(aJob->ErrorString());
        }
    } else {
        // A null job counts as not failed and closes the form as well.
        answer.Close = true;
        if (group && aContent.SaveType == sttCreate)
            RecordCreated(answer, *group, aContent);
    }
    // Reached after success and failure alike: if the first job went through and nothing was
    // recorded, the form stays open on the saved draft, which is why Close is taken back.
    if (!answer.Record && aPostponeOpenFiles && group) {
        auto first = std::dynamic_pointer_cast<TOnlineJob>(group->First());
        if (first && first->ErrorCode() == 0) {
            answer.OpenFolder = true;
            answer.Close = false;
            answer.DraftSerID = first->SerID;
            answer.DraftNumID = first->NumID;
        }
    }
    return answer;
}
