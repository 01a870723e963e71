/*
 * Turns clicks and typed text in a task's conversation into a TXMLTaskMsg that the caller sends.
 * Each command reads the task, rights and user from TTaskCommandContext, talks to the user through
 * its Notice and Ask callbacks, and reports whether there is something to send. The task itself is
 * never changed here, so counts and states read from it are those before the command. Callers must
 * go by the return value and not by aXml, which after a refusal may be untouched, empty or partly
 * filled. The menu functions only compute what to show, and the par commands check rights for
 * themselves when run.
 */
#include "ZUD/Tasks/Data/TaskCommands.h"
#include "ZUD/Tasks/Data/TaskChangeRights.h"

#include "SDK/BBCodeStyleRec.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TaskOneMsg.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"

#include <QStringList>

#include <algorithm>

// Shared by AskReopenIfClosed and TakeInWork, which asks it for any state other than open.
const char16_t *const kTaskReopenQuestion = u"Задача будет \"Открыта\". Продолжить?";

namespace {

// Stage keys and task statuses share one scale, so the code compares them by range: 100 to 199
// lies between these two constants, and 200 upwards counts as done or beyond.
constexpr Integer kKeyInWork = 100;
constexpr Integer kKeyDone = 200;
// A bit of the task's own RightValue, not of the user's Rights word that Has() tests.
constexpr Integer kRightAskDeadline = 0x4;
// Serves as a StageMax below zero, so no key from 0 upwards fits under it.
constexpr Integer kStageNone = -1000;

void Notice(const TTaskCommandContext &aContext, const QString &aText)
{
    if (aContext.Notice)
        aContext.Notice(aText);
}

// Without an Ask callback the answer is taCancel, so a step that needs taYes stops rather than
// going ahead unasked.
TTaskAnswer Ask(const TTaskCommandContext &aContext, const QString &aText, TTaskQuestion aButtons)
{
    return aContext.Ask ? aContext.Ask(aText, aButtons) : taCancel;
}

bool IsClosed(const TTaskMsg &aTask) { return aTask.State == TASK_STATE_CLOSED; }
bool IsPostponed(const TTaskMsg &aTask) { return aTask.State == TASK_STATE_POSTPONED; }
bool Has(Word aRights, TTaskRight aRight) { return (aRights & aRight) != 0; }

void NoRights(const TTaskCommandContext &aContext)
{
    Notice(aContext, QStringLiteral("У Вас нет прав. Обратитесь к заказчику"));
}

} // namespace

// Only asks: the caller puts TASK_STATE_OPEN into its message itself where it wants the state
// changed. A null task passes as not closed, so callers check Task separately.
bool AskReopenIfClosed(const TTaskCommandContext &aContext)
{
    if (!aContext.Task || !IsClosed(*aContext.Task))
        return true;
    return Ask(aContext, QString::fromUtf16(kTaskReopenQuestion), tqYesCancel) == taYes;
}

// ---------------------------------------------------------------- the composer

bool MakeComposerSendXML(const TTaskCommandContext &aContext, const TComposerSendInput &aInput, TXMLTaskMsg &aXml)
{
    if (!aContext.Task)
        return false;
    const TTaskMsg &task = *aContext.Task;
    // Rights and blank text are checked before any question, so the user is not asked to reopen a
    // task for a message that could not be sent anyway.
    if (aInput.AsPar && !Has(aContext.Rights, hpEditParsAllow)) {
        Notice(aContext, QStringLiteral("У Вас нет прав создавать пункты задачи. Обратитесь к заказчику"));
        return false;
    }
    if (IsBBCodeTextBlank(aInput.Text)) {
        if (aInput.FocusComposer)
            aInput.FocusComposer();
        Notice(aContext, QStringLiteral("Не указано сообщение"));
        return false;
    }
    bool activate = false;
    if (IsClosed(task)) {
        if (!AskReopenIfClosed(aContext))
            return false;
    } else if (IsPostponed(task)) {
        // Unlike the closed case, declining does not stop the send: the message goes out and the
        // task stays postponed. Only taYes sets activate.
        activate = Ask(aContext, QStringLiteral("Данная задача является отложенной. Активировать ее?"), tqYesNo) == taYes;
    }
    QString parName;
    Integer executor = 0;
    // The last point where the user can cancel. It comes before aXml.Clear(), so every false
    // return of this function leaves the caller's aXml as it was.
    if (aInput.AsPar && (!aInput.AskPar || !aInput.AskPar(parName, executor)))
        return false;
    aXml.Clear();
    const QString text = aInput.Text.trimmed();
    if (!text.isEmpty())
        aXml.SetMsg(text);
    if (!task.IsMy())
        aXml.SetFlag(xtt_subscribe);
    if (aContext.WatchOff)
        aXml.SetFlag(xtt_watch_on);
    if (aInput.AsPar) {
        // The composer has no existing message to refer to, so the par tags carry 0, 0 where the
        // par commands pass a message's SerID and NumID.
        aXml.AddParNameTag(0, 0, parName);
        if (executor > 0)
            aXml.AddParExecutor(0, 0, executor);
        QString log;
        // An added par can move the task's status. It is sent only when it differs and the task
        // has already reached 100: a task at 200 for which the bar gives 150 gets SetStatus(150),
        // while one at 80 keeps its status. Without the callback s equals the current status and
        // nothing is set.
        const Integer s = aInput.StatusWithNewPar ? aInput.StatusWithNewPar(log) : task.Status();
        if (s != task.Status() && task.Status() >= kKeyInWork)
            aXml.SetStatus(s);
        if (!log.isEmpty())
            aXml.SetParLog(log);
    }
    // A task still closed at this point means the user agreed to reopen it, since declining
    // returned earlier.
    if (activate || IsClosed(task))
        aXml.SetState(TASK_STATE_OPEN);
    return true;
}

// ---------------------------------------------------------------- the stage bar

void MarkAllPars(const TTaskOneMsgContainer &aMessages, TXMLTaskMsg &aXml)
{
    for (int i = 0; i < aMessages.Count(); ++i) {
        const TTaskOneMsg *m = aMessages.Items(i);
        // Pars already done are skipped so that they get no second status line, and null items are
        // tolerated.
        if (m && m->IsParNow() && !m->IsParDone())
            aXml.AddParStatusTag(static_cast<Integer>(m->SerID()), static_cast<Integer>(m->NumID()), PAR_STATUS_DONE);
    }
}

namespace {

// Steps 5 to 7: false stops; aMarkAll tells whether every par is to be marked done.
bool StageClickAllowed(const TTaskCommandContext &aContext, const TStageClickInput &aInput, Integer aKey, bool &aMarkAll)
{
    const TTaskMsg &task = *aContext.Task;
    const Word r = aContext.Rights;
    const bool executor = Has(r, hpExecutor);
    // An executor who still has to name a deadline may not move the task into keys 100 to 199.
    // Keys below 100 and from 200 upwards pass this check.
    if (executor && (task.RightValue & kRightAskDeadline) && aKey >= kKeyInWork && aKey < kKeyDone) {
        Notice(aContext, QStringLiteral("Укажите срок выполнения и повторите попытку"));
        return false;
    }
    // Keys up to 200 are open to everyone here. Above that the user must be customer or executor,
    // or hold hpExRight on a task of his own, unless hpTesterPresent is not set. For example, key
    // 201 with hpTesterPresent and only hpSpectator ends in the notice.
    const bool allowed = Has(r, hpCustomer) || executor || (Has(r, hpExRight) && task.IsMy()) || aKey <= kKeyDone ||
                         !Has(r, hpTesterPresent);
    if (!allowed) {
        Notice(aContext, QStringLiteral("Задача требует проверки"));
        return false;
    }
    aMarkAll = false;
    // Clicking the current key of a postponed task still counts as a change, because that click
    // reopens it.
    const bool changes = aKey != aInput.CurrentStageKey || IsPostponed(task);
    if (aKey >= kKeyDone && aInput.CountParsDone < aInput.CountPars && changes) {
        // Only the executor, and only at exactly 200, may finish the open pars in one go. With 3
        // of 5 pars done, key 200 brings him the question, while key 210 brings the notice and
        // stops.
        if (!(aKey == kKeyDone && executor)) {
            Notice(aContext, QStringLiteral("Не все пункты выполнены"));
            return false;
        }
        if (Ask(aContext, QStringLiteral("Отметить все пункты выполненными?"), tqYesNo) != taYes)
            return false;
        aMarkAll = true;
    }
    return true;
}

} // namespace

// Runs the checks in a fixed order and touches aXml only once all have passed. Only scoSend means
// that aXml is to be sent; the other outcomes either open a dialog or do nothing.
TStageClickOutcome MakeStageClickXML(const TTaskCommandContext &aContext, const TStageClickInput &aInput,
                                     TXMLTaskMsg &aXml)
{
    if (!aContext.Task)
        return scoNothing;
    const TTaskMsg &task = *aContext.Task;
    Integer key = aInput.Key;
    // A negative key stands for the settings and not for a stage. It is handled before the closed
    // check, so the settings can be opened on a closed task too.
    if (key < 0) {
        if (aInput.SettingsEnabled)
            return scoOpenSettings;
        Notice(aContext, QStringLiteral("У Вас нет прав редактировать параметры этой задачи"));
        return scoNothing;
    }
    if (IsClosed(task))
        return scoNothing;
    // With pars present, "in work" follows their progress: the stage bar's callback supplies the
    // real key, and the checks below run on that key and not on the one clicked. With all pars
    // done, such as 2 of 2, the click does nothing.
    if (key == kKeyInWork && aInput.CountPars > 0) {
        if (aInput.CountParsDone >= aInput.CountPars)
            return scoNothing;
        key = aInput.StatusByStageBar ? aInput.StatusByStageBar() : key;
    }
    bool markAll = false;
    if (!StageClickAllowed(aContext, aInput, key, markAll))
        return scoNothing;
    // Above 200 the user chooses how to go on: yes hands over to the dialog without building a
    // message, no falls through and sends the plain stage change, cancel stops. Holding Shift or
    // Ctrl skips the question and acts like no.
    if (key > kKeyDone && !aInput.ShiftOrCtrl) {
        const TTaskAnswer a = Ask(aContext, QStringLiteral("Закрыть задачу?"), tqYesNoCancel);
        if (a == taYes)
            return scoDoneTestedDialog;
        if (a == taCancel)
            return scoNothing;
    }
    // Stands after the closing question so that clicking the current stage above 200 can still
    // lead to the dialog. A postponed task goes on, since reopening it is a change in itself.
    if (key == aInput.CurrentStageKey && !IsPostponed(task))
        return scoNothing;
    aXml.Clear();
    if (markAll && aInput.Messages)
        MarkAllPars(*aInput.Messages, aXml);
    // The keys can be equal here only for a postponed task, which then gets its state changed but
    // no status.
    if (key != aInput.CurrentStageKey)
        aXml.SetStatus(key);
    // Reopening also resets the start date to 0, so the two tags travel together.
    if (IsPostponed(task)) {
        aXml.SetDateStart(0);
        aXml.SetState(TASK_STATE_OPEN);
    }
    const QString text = aInput.ComposerText.trimmed();
    if (!text.isEmpty())
        aXml.SetMsg(text);
    return aXml.Empty() ? scoNothing : scoSend;
}

// ---------------------------------------------------------------- header menu

QString TaskSpectatorsText(const std::vector<Integer> &aIDs)
{
    QStringList parts;
    for (Integer id : aIDs)
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}

// Makes no rights check of its own; GetTaskParamsMenuState offers the item only to spectators who
// are neither executor nor customer. Declining leaves aXml untouched.
bool MakeSetMeAsExecutorXML(const TTaskCommandContext &aContext, TXMLTaskMsg &aXml)
{
    if (!aContext.Task)
        return false;
    const TTaskMsg &task = *aContext.Task;
    if (Ask(aContext, QStringLiteral("Вы уверены, что хотите стать исполнителем задачи?"), tqYesNo) != taYes)
        return false;
    aXml.Clear();
    aXml.SetExecutorID(aContext.UserID);
    std::vector<Integer> spectators = task.Spectators;
    const Integer former = task.ExecutorID;
    // The replaced executor stays on the task as a spectator. The whole list is sent and not just
    // the addition: spectators 5 with former executor 7 give "5,7". If he is already listed, or
    // there was no executor, no spectators tag is written.
    if (former > 0 && former != aContext.UserID &&
        std::find(spectators.begin(), spectators.end(), former) == spectators.end()) {
        spectators.push_back(former);
        aXml.SetSpectators(TaskSpectatorsText(spectators));
    }
    // Statuses 80 to 82 move on to 90 when the executor changes; any other status is left alone.
    if (task.Status() >= 80 && task.Status() <= 82)
        aXml.SetStatus(90);
    return true;
}

TTaskParamsMenuState GetTaskParamsMenuState(const TTaskMsg &aTask, Word aRights, Integer aUserID, bool aWatchOff)
{
    TTaskParamsMenuState s;
    const bool e = Has(aRights, hpExecutorOrCustomer);
    const bool c = Has(aRights, hpRightLikeCustomer);
    const bool x = Has(aRights, hpRightLikeExecutor);
    // Having a part in the task in any of the three roles; it makes several items visible, while
    // their Enabled flags may ask for more.
    const bool a = e || c || x;
    const bool closed = IsClosed(aTask);
    const bool postponed = IsPostponed(aTask);
    const bool my = aTask.IsMy();
    s.SendAsParEnabled = Has(aRights, hpEditParsAllow) && !closed;
    // Tests the same RightValue bit as StageClickAllowed, so the hint shows to the executor while
    // the status is at most 199 and DateEnd is still 0.
    s.DeadlineHintVisible = aUserID != 0 && aTask.ExecutorID == aUserID && aTask.Status() <= 199 && aTask.DateEnd == 0 &&
                            !closed && (aTask.RightValue & kRightAskDeadline);
    s.OpenTaskVisible = closed && a;
    s.OpenTaskEnabled = closed;
    s.ActivateVisible = postponed;
    s.ActivateEnabled = a;
    s.SubscribeVisible = !my;
    s.UnsubscribeVisible = my && !e;
    s.WatchVisible = my;
    s.WatchEnabled = my && !e;
    s.WatchChecked = !aWatchOff;
    s.CloseVisible = !closed && a;
    // Narrower than CloseVisible: an executor sees the item but cannot use it unless he also has
    // customer-like rights.
    s.CloseEnabled = c;
    s.PostponeVisible = !closed && !postponed && a;
    s.PostponeEnabled = my && !closed && !postponed;
    s.SetMeAsExecutorVisible = !e && Has(aRights, hpSpectator);
    s.ExSettingsEnabled = !closed && a;
    // The first match wins, so the order sets the precedence. A tester gets only a lower limit of
    // 201 and keeps the default StageMax, even if he also has executor-like rights; executor-like
    // rights alone stop at 200.
    if (closed)
        s.StageMax = kStageNone;
    else if (c)
        s.StageMax = 210;
    else if (Has(aRights, hpTester))
        s.StageMin = 201;
    else if (x)
        s.StageMax = kKeyDone;
    else
        s.StageMax = kStageNone;
    return s;
}

// ---------------------------------------------------------------- par menu

TTaskParMenuState GetTaskParMenuState(const TTaskMsg &aTask, const TTaskOneMsg *aMsg, const QString &aTag,
                                      Integer aUserID, int aExecutorItems)
{
    TTaskParMenuState s;
    s.EditTaskMsg.Caption = QStringLiteral("Редактировать");
    s.MakePar.Caption = QStringLiteral("Сделать пунктом");
    // Only Enabled is cleared. Visible keeps its default of true, so without a message the menu
    // shows its items greyed out.
    if (!aMsg) {
        for (TTaskParMenuItem *i : {&s.EditTaskMsg, &s.MakePar, &s.CancelPar, &s.SetParDone, &s.SetParNotDone,
                                    &s.SetParExctr, &s.CancelAutoPar, &s.AutoPar, &s.AutoParRun, &s.SetParTested,
                                    &s.SetParNotTested, &s.TakeInWork, &s.TakeOffWork, &s.CopyLinkToTaskMsg,
                                    &s.ShowChangeHistory})
            i->Enabled = false;
        return s;
    }
    const TTaskOneMsg &m = *aMsg;
    const bool theme = aTag.contains(QStringLiteral("_theme"));
    const bool par = m.IsParNow();
    const bool done = m.IsParDone();
    const bool autoPar = m.IsAutoSkin();
    const bool first = m.IsFirstMsg();
    const bool empty = m.FMsgEmpty;
    // The braces here and below fill Visible, Enabled and Caption by position, and {} leaves the
    // caption empty. Reordering the two flags in TTaskParMenuItem would swap them without a
    // compile error.
    s.EditTaskMsg = {true, aTask.State < TASK_STATE_CLOSED,
                     theme ? QStringLiteral("Редактировать тему задачи") : QStringLiteral("Редактировать")};
    s.MakePar = {!theme && !autoPar && !first, !empty,
                 par ? QStringLiteral("Изменить номер пункта") : QStringLiteral("Сделать пунктом")};
    s.CancelPar = {par && !theme, par, {}};
    s.SetParDone = {par && !theme, par && !done, {}};
    s.SetParNotDone = {par && !theme, par && done, {}};
    s.SetParExctr = {par, aExecutorItems > 0, {}};
    s.CancelAutoPar = {autoPar, true, {}};
    s.AutoPar = {!empty && !first, !empty, {}};
    s.AutoParRun = {autoPar && !first, true, {}};
    // Testing applies to finished pars, so both items appear together, and IsParTested decides
    // which of the two is enabled.
    const bool testVisible = par && done && !theme;
    s.SetParTested = {testVisible, testVisible && !m.IsParTested(), {}};
    s.SetParNotTested = {testVisible, testVisible && m.IsParTested(), {}};
    // Hidden from the user who already works on the par, but shown when someone else does;
    // TakeInWork then asks before taking it over.
    s.TakeInWork = {aTask.IsMy() && aTask.State != -4 && (par || first) && !done && m.ParCurrExecID() != aUserID, true, {}};
    // Visible whoever is working on the par; TakeOffWork decides whether this user may end that
    // work.
    s.TakeOffWork = {aTask.IsMy() && m.ParCurrExecID() != 0, true, {}};
    s.CopyLinkToTaskMsg = {true, true, {}};
    const bool edited = !theme && m.DateMod() != 0;
    s.ShowChangeHistory = {edited, edited, {}};
    return s;
}

std::vector<TTaskExecutorItem> GetTaskExecutorItems(const TTaskMsg &aTask, const TTaskOneMsg &aMsg,
                                                    const std::function<QString(Integer)> &aUserName)
{
    std::vector<Integer> ids;
    // Keeps the first occurrence of each id and drops ids of 0 or less, which stand for an
    // unfilled role. Spectators 5 and 7, executor 7, customer 3 and tester 0 give 5, 7, 3.
    auto add = [&ids](Integer aID) {
        if (aID > 0 && std::find(ids.begin(), ids.end(), aID) == ids.end())
            ids.push_back(aID);
    };
    for (Integer id : aTask.Spectators)
        add(id);
    add(aTask.ExecutorID);
    add(aTask.CustomerID);
    add(aTask.TesterID);
    std::vector<TTaskExecutorItem> items;
    const Integer executor = aMsg.ParExecutorID();
    for (Integer id : ids) {
        TTaskExecutorItem item;
        item.Caption = aUserName ? aUserName(id) : QString();
        // An unknown user appears by number, so no entry is blank.
        if (item.Caption.isEmpty())
            item.Caption = QString::number(id);
        item.Checked = id == executor;
        // The tag becomes the command's ExecutorID, so choosing the checked user again passes 0,
        // the same as the entry that removes the assignment.
        item.Tag = item.Checked ? 0 : id;
        items.push_back(item);
    }
    std::stable_sort(items.begin(), items.end(), [](const TTaskExecutorItem &a, const TTaskExecutorItem &b) {
        return a.Caption.compare(b.Caption, Qt::CaseInsensitive) < 0;
    });
    // Added after the sort so that both stay at the end. This depends on the par's executor alone,
    // so he can be removed even when he is not among the listed users.
    if (executor > 0) {
        TTaskExecutorItem sep;
        sep.Caption = QStringLiteral("-");
        sep.Separator = true;
        items.push_back(sep);
        TTaskExecutorItem off;
        off.Caption = QStringLiteral("Снять назначение");
        items.push_back(off);
    }
    return items;
}

// ---------------------------------------------------------------- par commands

namespace {

Integer Id(Cardinal aValue) { return static_cast<Integer>(aValue); }

// aPars and aDone are changes and not totals: 1, 0 adds an open par and 0, -1 takes back a
// finished one.
void Recount(const TParCommandInput &aInput, TXMLTaskMsg &aXml, Integer aPars, Integer aDone)
{
    if (aInput.Recount)
        aInput.Recount(aXml, aPars, aDone);
}

bool TakeInWork(const TTaskCommandContext &aContext, const TTaskOneMsg &aMsg, const TParCommandInput &aInput,
                TXMLTaskMsg &aXml)
{
    const TTaskMsg &task = *aContext.Task;
    if (!task.IsMy()) {
        NoRights(aContext);
        return false;
    }
    const Integer current = aMsg.ParCurrExecID();
    // Already his own work: there is nothing to send and no notice.
    if (current == aContext.UserID)
        return false;
    if (current != 0) {
        const QString name = aInput.UserName ? aInput.UserName(current) : QString::number(current);
        if (Ask(aContext,
                QStringLiteral("Пункт уже находится в работе, исполнитель - ") + name +
                    QStringLiteral(". Вы уверены, что хотите взять его на себя?"),
                tqYesNo) != taYes)
            return false;
    }
    // Any state but open is asked about here, postponed included, which is why AskReopenIfClosed
    // is not enough.
    if (task.State != TASK_STATE_OPEN) {
        if (Ask(aContext, QString::fromUtf16(kTaskReopenQuestion), tqYesCancel) != taYes)
            return false;
        aXml.SetState(TASK_STATE_OPEN);
    }
    aXml.AddParCurExecId(Id(aMsg.SerID()), Id(aMsg.NumID()), aContext.UserID);
    return true;
}

bool TakeOffWork(const TTaskCommandContext &aContext, const TTaskOneMsg &aMsg, const TParCommandInput &aInput,
                 TXMLTaskMsg &aXml)
{
    const Integer current = aMsg.ParCurrExecID();
    if (current == 0) {
        Notice(aContext, QStringLiteral("Пункт не в работе."));
        return false;
    }
    // Ending someone else's work takes his chief. Without the IsChiefOf callback only the worker
    // himself may do it.
    if (current != aContext.UserID && !(aInput.IsChiefOf && aInput.IsChiefOf(current))) {
        Notice(aContext, QStringLiteral("У Вас нет прав на совершение данного действия."));
        return false;
    }
    // Id 0 clears the current worker, matching the test for 0 above.
    aXml.AddParCurExecId(Id(aMsg.SerID()), Id(aMsg.NumID()), 0);
    return true;
}

// "Сделать пунктом" (or renaming a par).
bool MakePar(const TTaskCommandContext &aContext, const TTaskOneMsg &aMsg, const TParCommandInput &aInput,
             TXMLTaskMsg &aXml)
{
    if (!Has(aContext.Rights, hpEditParsAllow)) {
        Notice(aContext, QStringLiteral("У Вас нет прав задавать пункты к задаче. Обратитесь к заказчику"));
        return false;
    }
    if (!AskReopenIfClosed(aContext))
        return false;
    const Integer ser = Id(aMsg.SerID());
    const Integer num = Id(aMsg.NumID());
    const Integer executor = aMsg.ParExecutorID();
    // A name left on a message that is no longer a par marks it as cancelled. It comes back
    // without the name and executor question.
    if (!aMsg.IsParNow() && !aMsg.ParName().isEmpty()) {
        // A cancelled par becomes a par again under its name.
        aXml.AddParStatusTag(ser, num, PAR_STATUS_NEW);
        Recount(aInput, aXml, 1, 0);
        return true;
    }
    // Name and executor go into the question as starting values and come back as the answer, so
    // they are compared with the old ones to send only what changed.
    QString name = aMsg.IsParNow() ? aMsg.ParName() : QString();
    Integer newExecutor = executor;
    if (!aInput.AskPar || !aInput.AskPar(name, newExecutor))
        return false;
    // A new par gets its name tag whatever the name. An open par confirmed without changes adds no
    // tag, and the final Empty() check then returns false.
    if (!aMsg.IsParNow() || name != aMsg.ParName())
        aXml.AddParNameTag(ser, num, name);
    if (newExecutor != executor)
        aXml.AddParExecutor(ser, num, newExecutor);
    if (aMsg.IsParNow()) {
        if (aMsg.IsParDone())
            Recount(aInput, aXml, 0, -1);
    } else {
        Recount(aInput, aXml, 1, 0);
    }
    return !aXml.Empty();
}

bool Tested(const TTaskCommandContext &aContext, const TTaskOneMsg &aMsg, bool aChecked, TXMLTaskMsg &aXml)
{
    const Word r = aContext.Rights;
    if (!MayVerifyPars(*aContext.Task, r, aContext.UserID)) {
        NoRights(aContext);
        return false;
    }
    if (IsClosed(*aContext.Task)) {
        if (!AskReopenIfClosed(aContext))
            return false;
        aXml.SetState(TASK_STATE_OPEN);
    }
    // This can return false after the state was already put into aXml, so aXml must not be sent on
    // false.
    if (aMsg.State() < PAR_STATUS_DONE)
        return false;
    // Clearing the mark gives PAR_STATUS_REFUSED rather than returning the par to plain done.
    aXml.AddParStatusTag(Id(aMsg.SerID()), Id(aMsg.NumID()), aChecked ? PAR_STATUS_TESTED : PAR_STATUS_REFUSED);
    return true;
}

} // namespace

// Clears aXml before any check, so a refused command still empties what the caller passed in.
bool MakeParCommandXML(const TTaskCommandContext &aContext, const TTaskOneMsg &aMsg, const TParCommandInput &aInput,
                       TXMLTaskMsg &aXml)
{
    if (!aContext.Task)
        return false;
    aXml.Clear();
    const Word r = aContext.Rights;
    const Integer ser = Id(aMsg.SerID());
    const Integer num = Id(aMsg.NumID());
    switch (aInput.Command) {
    case tpcSetDone:
    case tpcSetNotDone:
    case tpcSetExecutor:
        if (!(Has(r, hpEditParsAllow) || Has(r, hpRightLikeExecutor) || Has(r, hpSpectator))) {
            NoRights(aContext);
            return false;
        }
        // Assigning an executor skips the reopen question that the done and not done commands put
        // for a closed task.
        if (aInput.Command == tpcSetExecutor) {
            if (!aMsg.IsParNow())
                return false;
            aXml.AddParExecutor(ser, num, aInput.ExecutorID);
            return true;
        }
        if (!AskReopenIfClosed(aContext))
            return false;
        // Acts only on a real change of state. Setting an already done par done falls through to
        // return false, so the done count is not raised twice.
        if (aInput.Command == tpcSetDone && aMsg.IsParNow() && aMsg.State() < PAR_STATUS_DONE) {
            aXml.AddParStatusTag(ser, num, PAR_STATUS_DONE);
            Recount(aInput, aXml, 0, 1);
            return true;
        }
        if (aInput.Command == tpcSetNotDone && aMsg.IsParNow() && aMsg.State() >= PAR_STATUS_DONE) {
            aXml.AddParStatusTag(ser, num, PAR_STATUS_NEW);
            Recount(aInput, aXml, 0, -1);
            return true;
        }
        return false;
    case tpcCancel:
        if (!Has(r, hpEditParsAllow)) {
            Notice(aContext, QStringLiteral("У Вас нет прав отменять пункты задачи. Обратитесь к заказчику"));
            return false;
        }
        if (!AskReopenIfClosed(aContext) || !aMsg.IsParNow())
            return false;
        aXml.AddParStatusTag(ser, num, PAR_STATUS_CANCELLED);
        // State() still gives the status before the cancel, as only aXml was written. Cancelling a
        // done par counts -1, -1 and an open one -1, 0.
        Recount(aInput, aXml, -1, aMsg.State() >= PAR_STATUS_DONE ? -1 : 0);
        return true;
    case tpcTakeInWork:
        return TakeInWork(aContext, aMsg, aInput, aXml);
    case tpcTakeOffWork:
        return TakeOffWork(aContext, aMsg, aInput, aXml);
    case tpcSetTested:
    case tpcSetNotTested:
        return Tested(aContext, aMsg, aInput.Command == tpcSetTested, aXml);
    case tpcMakePar:
        return MakePar(aContext, aMsg, aInput, aXml);
    }
    return false;
}

// ---------------------------------------------------------------- editing a message

bool CanEditTaskMsg(const TTaskCommandContext &aContext, const TTaskOneMsg &aMsg)
{
    const Word r = aContext.Rights;
    // The test for 0 keeps a context without a user from matching a message whose sender id is 0.
    const bool own = aContext.UserID != 0 && static_cast<Integer>(aMsg.SenderID()) == aContext.UserID;
    if (Has(r, hpRightLikeCustomer) || own || (aMsg.IsParNow() && Has(r, hpEditParsAllow)))
        return true;
    NoRights(aContext);
    return false;
}

bool IsTaskThemeEdit(const TTaskMsg &aTask, const TTaskOneMsg &aMsg, const QString &aCaption)
{
    // The caption is compared with the one GetTaskParMenuState sets for the subject line, so both
    // literals must stay identical or the edit goes to the message text instead.
    return aTask.SerID >= 0 && Id(aMsg.SerID()) == aTask.SerID && aMsg.NumID() == aTask.NumID &&
           aCaption == QStringLiteral("Редактировать тему задачи");
}

bool MakeEditTaskMsgXML(const TTaskCommandContext &aContext, const TTaskOneMsg &aMsg, const TEditTaskMsgInput &aInput,
                        TXMLTaskMsg &aXml)
{
    aXml.Clear();
    if (IsBBCodeTextBlank(aInput.Text)) {
        Notice(aContext, QStringLiteral("Не указано сообщение"));
        return false;
    }
    // An exact comparison, so a change in spaces alone counts as an edit.
    if (aInput.Text == aInput.OldText)
        return false;
    if (aInput.Theme) {
        // Only the subject is written; the message text gets no edit tag.
        aXml.SetSkinSubj(BBCodeToPlainText(aInput.Text, 250, true));
    } else {
        aXml.AddEditMsgTag(Id(aMsg.SerID()), Id(aMsg.NumID()), aInput.Text);
        // An edit of the first message also renews the subject when the caller asks for it,
        // keeping the two in step.
        if (aInput.SubjectFromFirstMsg && aMsg.IsFirstMsg())
            aXml.SetSkinSubj(MakeTaskSubject(aInput.Text));
    }
    // Changed content makes a finished par open again, so it loses its done status and the done
    // count drops by one.
    if (aMsg.IsParNow() && aMsg.State() >= PAR_STATUS_DONE) {
        aXml.AddParStatusTag(Id(aMsg.SerID()), Id(aMsg.NumID()), PAR_STATUS_NEW);
        if (aInput.Recount)
            aInput.Recount(aXml, 0, -1);
    }
    return true;
}

// ---------------------------------------------------------------- automatic pars

bool MakeAutoParXML(const TTaskOneMsg &aMsg, TAutoParCommand aCommand, const QString &aParams,
                    const std::function<bool(QString &aParams)> &aEditParams, TXMLTaskMsg &aXml, TAutoParSend &aSend)
{
    aXml.Clear();
    QString params = aParams;
    switch (aCommand) {
    // Runs with the stored recurrence as it is, without opening the editor.
    case tapRun:
        aSend.QTType = 127;
        aXml.SetSkinAllowPeriodCreate(true);
        aXml.SetSkinPeriodParams(params);
        break;
    case tapMake:
        // params is a copy, so the edits reach the message but not the caller's string.
        // Cancelling, or a missing editor, returns before aSend is written.
        if (!aEditParams || !aEditParams(params))
            return false;
        aSend.QTType = 126;
        aXml.SetSkinAllowPeriodCreate(true);
        aXml.SetSkinPeriodParams(params);
        break;
    case tapCancel:
        aSend.QTType = 126;
        // Only switches the automatic run off; no recurrence is sent with it.
        aXml.SetSkinAllowPeriodCreate(false);
        break;
    }
    // The par's identity travels beside the XML: NumID in Value4 and SerID in Value3, in that
    // crossed order.
    aSend.Value4 = aMsg.NumID();
    aSend.Value3 = aMsg.SerID();
    aSend.Description = QStringLiteral("autopar");
    return true;
}

// ---------------------------------------------------------------- the send menu

const char16_t *const kAutoParsDescription = u"autopars";

bool MakeParsedParsXML(const QString &aText, const TTaskOneMsgContainer *aMessages, TXMLTaskMsg &aXml,
                       TParsArr &aPars)
{
    aXml.Clear();
    QString head;
    bool changed = false;
    // The parser fills aPars and splits off the text outside them as head. It also needs the
    // changed flag, whose result is not used here.
    if (ParseTextToPars(aText, aPars, head, aMessages, changed) == 0)
        return false;
    if (!IsBBCodeTextBlank(head))
        aXml.SetMsg(head);
    return true;
}

TTaskParMenuItem GetSendParsedParsItem(const QString &aText, const TTaskOneMsgContainer *aMessages,
                                       bool aSendAsParEnabled)
{
    QString list;
    const int count = GetParsListText(aText, list, aMessages);
    // Without pars the item stays visible but disabled, with a general caption. Otherwise the
    // caption names the pars, worded for one or for several.
    if (count == 0)
        return {true, false, QStringLiteral("Отправить пункты...")};
    return {true, aSendAsParEnabled,
            (count == 1 ? QStringLiteral("Отправить пункт ") : QStringLiteral("Отправить пункты: ")) + list};
}
