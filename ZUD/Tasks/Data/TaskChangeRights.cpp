/*
 * Decides whether a received task message may make the changes it carries. TaskChangeRefusal
 * condenses the sender's rights flags into a set of roles, then hands task, roles and message to
 * checks for stage, people, parameters, edits and pars. A check answers with an empty string when
 * it has no objection, else with a short phrase, and the first phrase found becomes the result.
 * The checks compare the message with the task, so they must run before the message is applied to
 * it. TaskRightsOf yields the flags these checks expect, computed for the sender and not for the
 * local user.
 */
#include "ZUD/Tasks/Data/TaskChangeRights.h"

#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Tasks/Data/TaskStatus.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"

#include <algorithm>

namespace {

// One common bit is enough: a mask of several bits counts as held when any of them is set.
bool HasTaskRight(Word aRights, Word aFlag)
{
    return (aRights & aFlag) != 0;
}

// Par statuses fall into three bands: below 100 cancelled, 100 to 200 marked, above 200 verified.
// Bit 4 of the task's RightValue is the request to the executor to name a deadline.
constexpr Integer kRightsStageDone = 200;
constexpr Integer kRightsParStatusPar = 100;
constexpr Integer kRightsAskDeadlineBit = 4;

// What a sender may do, from his rights on the task as it stands.
struct TTaskSenderRoles
{
    bool Part = false;      // he takes part in the task
    bool C = false;         // customer-like
    bool X = false;         // executor-like
    bool E = false;         // customer or executor
    bool T = false;         // the tester, or one acting as tester
    bool EditPars = false;  // may make, rename and cancel pars
    bool MarkPars = false;  // may mark pars done and give them an executor
    bool Author = false;    // set the task
    bool Verify = false;    // may mark pars verified
};

// Order matters here: MarkPars builds on EditPars and X, and Part is widened last, once C, X and T
// are known. Author comes from comparing ids, not from a flag, so having rights over the task does
// not make one its author.
TTaskSenderRoles TaskSenderRolesOf(const TTaskMsg &aTask, Integer aSenderID, Word aRights)
{
    TTaskSenderRoles r;
    r.Part = TakesPartInTask(aTask, aSenderID);
    r.C = HasTaskRight(aRights, hpRightLikeCustomer);
    r.X = HasTaskRight(aRights, hpRightLikeExecutor);
    r.E = HasTaskRight(aRights, hpExecutorOrCustomer);
    r.T = HasTaskRight(aRights, hpTester) || HasTaskRight(aRights, hpLikeTester);
    r.EditPars = HasTaskRight(aRights, hpEditParsAllow);
    r.MarkPars = r.EditPars || r.X || HasTaskRight(aRights, hpSpectator);
    r.Author = aSenderID == aTask.SenderID;
    r.Verify = MayVerifyPars(aTask, aRights, aSenderID);
    // A chief acting for the people of the task takes part through them.
    r.Part = r.Part || r.C || r.X || r.T;
    return r;
}

// The par lines of a message: the first refusal, or empty.
QString TaskParsRefusal(const TTaskSenderRoles &aR, const TXMLTaskMsg &aXml)
{
    QString refusal;
    ForEachTaskXmlElement(aXml.ParsXML(), [&](const QString &aName, const QString &aAttributes, const QString &aContent) {
        // The walk is not stopped from here, so later elements are skipped by hand; this keeps the
        // first reason instead of the last.
        if (!refusal.isEmpty())
            return;
        // The id picks the wording alone; making and renaming a par need the same right.
        const bool hasID = !GetXMLAttrID(aAttributes).isEmpty();
        if (aName == QLatin1String("parname")) {
            if (!aR.EditPars)
                refusal = hasID ? QStringLiteral("renames a par") : QStringLiteral("makes a par");
        } else if (aName == QLatin1String("parstatus")) {
            // A return here leaves the lambda, not the function: the walk goes on with the next
            // par element.
            bool ok = false;
            const Integer status = aContent.trimmed().toInt(&ok);
            if (!ok)
                return;
            // Traced: 99 needs EditPars, 100 and 200 need MarkPars, 201 needs Verify. The bands do
            // not overlap, so a sender allowed in one falls through the other two tests with no
            // refusal.
            if (status < kRightsParStatusPar && !aR.EditPars)
                refusal = QStringLiteral("cancels a par");
            else if (status > kRightsStageDone && !aR.Verify)
                refusal = QStringLiteral("verifies a par");
            else if (status >= kRightsParStatusPar && status <= kRightsStageDone && !aR.MarkPars)
                refusal = QStringLiteral("marks a par");
        } else if (aName == QLatin1String("parexctr")) {
            if (!aR.MarkPars)
                refusal = QStringLiteral("gives a par an executor");
        }
    });
    return refusal;
}

QString TaskStageRefusal(const TTaskMsg &aTask, const TTaskSenderRoles &aR, const TXMLTaskMsg &aXml)
{
    // Repeating the present stage is no change and needs no role.
    if (aXml.Has(xtt_status) && aXml.Status() != aTask.Status()) {
        // The comparison above uses the numbers as stored, the limits below the translated stage,
        // so old and new numbering meet the same limits.
        const Integer status = LegacyToTaskStatus(aXml.Status());
        if (status > kRightsStageDone && !(aR.C || aR.T))
            return QStringLiteral("sets the stage %1").arg(status);
        // A stage that comes along with pars follows from them, so whoever may mark pars may send
        // it too. A sender with MarkPars but none of C, X and T may send 150 with pars, but not
        // 150 alone.
        const bool recount = aXml.Has(xtt_pars) && aR.MarkPars;
        if (status <= kRightsStageDone && !(aR.C || aR.X || aR.T || recount))
            return QStringLiteral("sets the stage %1").arg(status);
    }
    // Judged apart from the stage, since one message may carry both. A state not named below, such
    // as TASK_STATE_OPEN, passes.
    if (aXml.Has(xtt_state) && aXml.State() != aTask.State) {
        const Integer state = aXml.State();
        if (state == TASK_STATE_CLOSED && !(aR.C || aR.T))
            return QStringLiteral("closes the task");
        if (state == TASK_STATE_POSTPONED && !(aR.E || aR.C || aR.X))
            return QStringLiteral("postpones the task");
        if ((state == TASK_STATE_DRAFT || state == TASK_STATE_SKIN) && !aR.Author)
            return QStringLiteral("makes the task a draft or template");
    }
    return {};
}

QString TaskPeopleRefusal(const TTaskMsg &aTask, Integer aSenderID, const TTaskSenderRoles &aR, const TXMLTaskMsg &aXml)
{
    const bool a = aR.E || aR.C || aR.X;
    if (aXml.Has(xtt_customer_id) && aXml.CustomerID() != aTask.CustomerID && !aR.C)
        return QStringLiteral("changes the customer");
    if (aXml.Has(xtt_tester_id) && aXml.TesterID() != aTask.TesterID && !aR.C)
        return QStringLiteral("changes the tester");
    // A participant may make himself the executor, the executor before him staying a participant.
    const bool selfExecutor = aXml.Has(xtt_executor_id) && aXml.ExecutorID() == aSenderID && aR.Part;
    if (aXml.Has(xtt_executor_id) && aXml.ExecutorID() != aTask.ExecutorID && !a && !selfExecutor)
        return QStringLiteral("changes the executor");
    // This tag is judged by its presence, not by comparing lists. The exception for selfExecutor
    // is needed because taking the task over also sends a participants list that keeps the former
    // executor.
    if (aXml.Has(xtt_spectators) && !a && !selfExecutor)
        return QStringLiteral("changes the participants");
    return {};
}

QString TaskParamsRefusal(const TTaskMsg &aTask, const TTaskSenderRoles &aR, const TXMLTaskMsg &aXml)
{
    const bool a = aR.E || aR.C || aR.X;
    if (aXml.Has(xtt_ex_right) && aXml.ExRight() != aTask.RightValue) {
        // The executor asked for the deadline names it, which clears the request.
        const bool deadlineNamed = aR.X && (aTask.RightValue & kRightsAskDeadlineBit) &&
                                   aXml.ExRight() == (aTask.RightValue & ~kRightsAskDeadlineBit);
        // With rights 5 an executor-like sender may send 1 and no other new value: 5 & ~4 = 1, so
        // the remaining bits must come back untouched.
        if (!aR.C && !deadlineNamed)
            return QStringLiteral("changes the task's rights");
    }
    if (aXml.Has(xtt_date_begin) && static_cast<Cardinal>(aXml.DateBegin()) != aTask.DateBegin && !aR.C)
        return QStringLiteral("changes the work-out date");
    if (aXml.Has(xtt_date_end) && static_cast<Cardinal>(aXml.DateEnd()) != aTask.DateEnd) {
        // A constant date on either side shuts the executor out: he can neither make the task
        // constant nor give a constant one an ordinary end date.
        const bool constant = IsConstantDate(static_cast<Cardinal>(aXml.DateEnd())) || aTask.IsConstant();
        const bool byExecutor = aR.X && (aTask.RightValue & kRightsAskDeadlineBit) && !constant;
        if (!aR.C && !byExecutor)
            return QStringLiteral("changes the end date");
    }
    // A start date of 0 is taken from any participant; another new date needs E, C or X.
    if (aXml.Has(xtt_date_start) && static_cast<Cardinal>(aXml.DateStart()) != aTask.DateStart && !a &&
        !(aXml.DateStart() == 0 && aR.Part))
        return QStringLiteral("postpones the task");
    // These three are refused by presence, even when the value equals the task's own.
    if ((aXml.Has(xtt_priority) || aXml.Has(xtt_category_id) || aXml.Has(xtt_keywords)) && !a)
        return QStringLiteral("changes the task's parameters");
    return {};
}

QString TaskEditRefusal(const TTaskMsg &aTask, Integer aSenderID, const TTaskSenderRoles &aR, const TXMLTaskMsg &aXml,
                    const TEditedMessageInfo &aEdited)
{
    if (aXml.Has(xtt_edittaskmsg)) {
        // SenderID 0 means the edited message was not found; without the first test it would match
        // a sender whose id is 0.
        const bool own = aEdited.SenderID != 0 && aEdited.SenderID == aSenderID;
        if (!(aR.C || own || (aEdited.IsPar && aR.EditPars)))
            return QStringLiteral("edits another's message");
    }
    // A template is left out because TaskChangeRefusal has by then turned away everyone but its
    // author.
    if (aXml.Has(xtt_skin_subject) && aTask.State != TASK_STATE_SKIN && !(aR.C || aR.Author))
        return QStringLiteral("renames the task");
    return {};
}

} // namespace

TTaskRightsContext TaskRightsContextOf(Integer aUserID)
{
    TTaskRightsContext context;
    context.UserID = aUserID;
    TCatalogUsers *users = UsersCatalog();
    TUserElement *user = users ? users->GetTraderByID(aUserID) : nullptr;
    // An unknown user keeps the context's defaults, with just his id filled in.
    if (!user)
        return context;
    context.IsTaskVip = user->GetChiefPosition() == 3;
    // The lambda holds the catalogue's raw pointer, so the context must be used while that element
    // lives. TaskRightsOf uses it at once and drops it.
    context.IsChiefOf = [user](Integer aOther) { return user->GetIsChiefOf(aOther) > 0; };
    return context;
}

Word TaskRightsOf(const TTaskMsg &aTask, Integer aUserID)
{
    // Works on a copy, since bit 1 of IsMyIsWasMy has to speak of aUserID here and the caller's
    // task must keep its own value. The other bits stay: 2 becomes 3 for a participant, 3 becomes
    // 2 for an outsider.
    TTaskMsg asHis = aTask;
    asHis.IsMyIsWasMy = TakesPartInTask(aTask, aUserID) ? (aTask.IsMyIsWasMy | 1) : (aTask.IsMyIsWasMy & ~1);
    return GetTaskRights(asHis, TaskRightsContextOf(aUserID));
}

// The test against 0 keeps an unknown user from passing as the author of a task whose SenderID is
// 0.
bool MayVerifyPars(const TTaskMsg &aTask, Word aRights, Integer aUserID)
{
    // Customer-like rights or the tester's; one who may manage pars only on a task he set
    // himself, so that the executor never verifies his own work.
    return HasTaskRight(aRights, hpRightLikeCustomer) || HasTaskRight(aRights, hpLikeTester) || HasTaskRight(aRights, hpTester) ||
           (HasTaskRight(aRights, hpEditParsAllow) && aUserID != 0 && aUserID == aTask.SenderID);
}

// aRights must belong to aSenderID and to aTask in this same state. The draft and outsider tests
// come first because the later checks take for granted that the sender has some standing in the
// task.
QString TaskChangeRefusal(const TTaskMsg &aTask, Integer aSenderID, Word aRights, const TXMLTaskMsg &aXml,
                          const TEditedMessageInfo &aEdited)
{
    const TTaskSenderRoles r = TaskSenderRolesOf(aTask, aSenderID, aRights);
    // A draft and a template are their author's alone.
    if ((aTask.State == TASK_STATE_DRAFT || aTask.State == TASK_STATE_SKIN) && !r.Author)
        return QStringLiteral("changes another's draft or template");
    if (!r.Part) {
        // One outside the task may only join it, with a word or without.
        TXMLTaskTags rest = aXml.TagTypes();
        // What is left after taking out the joining tags decides: subscribe with text leaves
        // nothing and joins, subscribe with a status leaves the status and is refused. Text
        // without subscribe is refused as well.
        for (TXMLTaskTag joining : {xtt_subscribe, xtt_message_text, xtt_watch_on})
            rest.Exclude(joining);
        const bool joins = aXml.Has(xtt_subscribe) && rest.Empty();
        if (!joins || HasTaskRight(aRights, hpPrivateTask))
            return QStringLiteral("takes no part in the task");
    }
    // The braces run all four checks before the loop starts, so none may count on an earlier one
    // having passed. Their order just settles which reason is reported.
    for (const QString &refusal : {TaskStageRefusal(aTask, r, aXml), TaskPeopleRefusal(aTask, aSenderID, r, aXml),
                                   TaskParamsRefusal(aTask, r, aXml), TaskEditRefusal(aTask, aSenderID, r, aXml, aEdited)})
        if (!refusal.isEmpty())
            return refusal;
    if (aXml.Has(xtt_pars))
        return TaskParsRefusal(r, aXml);
    return {};
}
