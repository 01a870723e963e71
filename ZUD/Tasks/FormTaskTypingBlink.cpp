// The conversation window's blinking: the task-bar flashing for new tasks, the "(n) " count of
// blinking tabs in the caption, the window icon, and the dates that want attention (the
// work-out date, the end date, the end of a postponement), which blink with the alarm image
// on the program's one blink clock.
#include "ZUD/Tasks/FormTaskTyping.h"

#include "SDK/Controls/FormAddOns.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/SyncBlinker.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/Log.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/TaskHeaderItems.h"
#include "ZUD/Tasks/TaskInformers.h"
#include "ZUD/Tasks/TaskMsgTabs.h"
#include "ZUD/Tasks/TaskStageBar.h"
#include "ZUD/UIServices/ReminderPicker.h"
#include "platform/Messages.h"
#include "platform/ui/Forms.h"

#include <QDateTime>

#include <exception>
#include <memory>

namespace {

// Goes into each GetAlarmImageIndex call below, so the still image and the lit phase of the
// blinking come out in one size.
constexpr Integer kAlarmSize = 16;
// The attention reasons by bit, as the log names them.
constexpr const char *kReasons[] = {"tbkOnlyCustmrMustClose,", "tbkDoneNeedClose,", "tbkDoneNeedTest,", "tbkNeedBegin,",
                                    "tbkNeedStart,",           "tbkNeedEnd,",       "tbkReqDateEnd,",   "tbkHung,"};

// Local wall-clock time as seconds: the UTC epoch seconds plus the zone's offset, so at UTC+3 the
// epoch second 1000 gives 11800. Task dates are compared with this number directly, so they have
// to be on the same local scale.
Cardinal BlinkNowLocal()
{
    const QDateTime now = QDateTime::currentDateTime();
    return static_cast<Cardinal>(now.toSecsSinceEpoch() + now.offsetFromUtc());
}

} // namespace

// The reminder picker gets the icon changer only if it exists by now, so the pickers have to be
// built first for the two to be linked.
void TFormTaskTyping::BuildBlink()
{
    FBlinkCtrl = new TBlinkingController(this);
    FFormIconChanger = new TFormIconChanger(this);
    if (FReminderCmp)
        FReminderCmp->SetFormIconEx(FFormIconChanger);
    // The clock's phases come to the window procedure; the subscription runs while something
    // of the shown task blinks.
    FDeadLineBlink = std::make_unique<TSyncWndBlink>(Handle());
}

// The reminder picker holds a plain pointer to the icon changer, so it is cleared before the
// delete; the other order would leave the picker with a dangling pointer.
void TFormTaskTyping::FreeBlink()
{
    FDeadLineBlink.reset();
    if (FReminderCmp)
        FReminderCmp->SetFormIconEx(nullptr);
    delete FFormIconChanger;
    FFormIconChanger = nullptr;
}

void TFormTaskTyping::WndProc(TMessage &aMessage)
{
    // WM_TIMER is matched together with its id, so that other timers of the window still reach the
    // base class.
    const bool own = aMessage.Msg == WM_SYNCBLINK || aMessage.Msg == WM_TASK_RUN_SEARCH ||
                     (aMessage.Msg == WM_TIMER && aMessage.WParam == TIMER_ID_RUN_SEARCH_POSTPONE);
    if (!own) {
        TBaseForm::WndProc(aMessage);
        return;
    }
    // An exception from a blink step or a search ends here in the log and does not leave the
    // window procedure.
    try {
        if (aMessage.Msg == WM_SYNCBLINK)
            BlinkStep(aMessage.LParam == 1);
        else
            SearchMessage(aMessage);
    } catch (...) {
        LogException(QStringLiteral("TFormTaskTyping.WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
}

// Each of the three dates either sets its blink bit or gets its still image here; the image of a
// blinking one is left to BlinkStep. A zero date means not set and never blinks. An open task with
// status 96 and both work-out and end dates passed gets 1 | 2 = 3; with status 97 only the end
// date remains, giving 2.
void TFormTaskTyping::UpdateBlinkTypes()
{
    if (!FTask)
        return;
    const Cardinal now = BlinkNowLocal();
    const bool closed = FTask->State == TASK_STATE_CLOSED;
    TTaskBlinkTypes types = 0;
    // The comparison is strict here, while the two dates below already count as passed in the very
    // second they name.
    if (FTask->State == TASK_STATE_POSTPONED && FTask->DateStart && FTask->DateStart < now)
        types |= tbtPostpone;
    else
        FRFHintPostponeInfo->setImageIndex(GetAlarmImageIndex(FTask->DateStart ? 1 : 0, kAlarmSize));
    TRFIButton *mark1 = FRFStageBar->Mark1Btn();
    TRFIButton *mark2 = FRFStageBar->Mark2Btn();
    if (!closed && FTask->Status() <= 96 && FTask->DateBegin && FTask->DateBegin <= now)
        types |= tbtStudy;
    else if (mark1)
        mark1->SetImageIndex(GetAlarmImageIndex(FTask->DateBegin ? 1 : 0, kAlarmSize));
    if (!closed && FTask->Status() < 200 && FTask->DateEnd && FTask->DateEnd <= now)
        types |= tbtDeadLine;
    else if (mark2)
        mark2->SetImageIndex(GetAlarmImageIndex(FTask->DateEnd ? 1 : 0, kAlarmSize));
    // Stored before the clock subscription is switched below, so that a phase arriving afterwards
    // works with the new bits.
    FTaskBlinkTypes = types;
    UpdateWindowIcon();
    // The work-out date alone does not make the reminder blink: types 1 gives false, types 3 gives
    // true.
    if (FReminderCmp)
        FReminderCmp->SetBlinkCustom((types & ~unsigned(tbtStudy)) != 0);
    if (FDeadLineBlink)
        FDeadLineBlink->SetEnabled(types != 0);
}

// Touches only the items whose bit is set, so the still images from UpdateBlinkTypes stay on the
// others. The dark phase passes -1 as the image index.
void TFormTaskTyping::BlinkStep(bool aLit)
{
    const Integer image = aLit ? GetAlarmImageIndex(1, kAlarmSize) : -1;
    if (FTaskBlinkTypes & tbtStudy)
        if (TRFIButton *mark1 = FRFStageBar->Mark1Btn()) {
            mark1->SetImageIndex(image);
            mark1->Invalidate();
        }
    if (FTaskBlinkTypes & tbtDeadLine)
        if (TRFIButton *mark2 = FRFStageBar->Mark2Btn()) {
            mark2->SetImageIndex(image);
            mark2->Invalidate();
        }
    if (FTaskBlinkTypes & tbtPostpone)
        FRFHintPostponeInfo->setImageIndex(image);
}

void TFormTaskTyping::UpdateWindowIcon()
{
    if (FTask && FFormIconChanger)
        FFormIconChanger->SetIcon(GetTaskStatusImageName(*FTask), 0, true);
}

QString TFormTaskTyping::BlinkCountPrefix() const
{
    const Integer n = FTaskTabs ? FTaskTabs->getCountBlinkTab_0IfOnlyActive() : 0;
    return n > 0 ? QStringLiteral("(%1) ").arg(n) : QString();
}

void TFormTaskTyping::StopFlashing()
{
    if (FBlinkCtrl && FBlinkCtrl->Blinking())
        FBlinkCtrl->SetBlinking(false);
}

// Brings the flashing in line with the shown task after a reload: a task no longer new stops it, a
// new one in the active window goes through Activated(), and a new one in an inactive window
// starts it.
void TFormTaskTyping::ReloadBlink()
{
    if (!FTask)
        return;
    // The flashing state is tested before StopFlashing, which clears it; afterwards the notices
    // would no longer be removed.
    if (!FTask->IsNew) {
        // Read elsewhere while the window flashed: its tray notices go with the flashing.
        if (FBlinkCtrl && FBlinkCtrl->Blinking())
            RemoveTaskInformersOf(FTask);
        StopFlashing();
        return;
    }
    if (IsFormActive())
        Activated();
    else if (FBlinkCtrl)
        FBlinkCtrl->SetBlinking(true);
}

// Clears the unread bit of the active tab alone; its other blink bits and the marks of the other
// tabs stay. The flashing belongs to the whole window and stops even if another tab still holds a
// new task.
void TFormTaskTyping::ActivatedBlink()
{
    if (FTaskTabs)
        if (TWTTaskMsgTab *tab = FTaskTabs->ActiveTab())
            tab->SetBlinkTypes(tab->BlinkTypes() & ~unsigned(tbtUnreadMsg));
    StopFlashing();
}

// Flashing changes only on a transition: it starts when there are new tasks, the window is
// inactive and not yet flashing, and stops when the count falls to 0. New tasks in an active
// window leave the state as it is.
void TFormTaskTyping::CountNewAndFlash()
{
    Integer count = 0;
    if (!FTaskTabs)
        count = FTask && FTask->IsNew ? 1 : 0;
    else
        for (Integer i = 0; i < FTaskTabs->Count(); ++i)
            if (TWTTaskMsgTab *tab = FTaskTabs->TaskTab(i); tab && tab->Task() && tab->Task()->IsNew)
                ++count;
    if (FBlinkCtrl && !FBlinkCtrl->Blinking() && count > 0 && !IsFormActive()) {
        Log(QStringLiteral("TFormTaskTyping.BlinkFormIsTrue bcs notBlnkCou>0AndNotActv"));
        FBlinkCtrl->SetBlinking(true);
    } else if (FBlinkCtrl && FBlinkCtrl->Blinking() && count < 1) {
        Log(QStringLiteral("TFormTaskTyping.BlinkFormIsFalse bcs blnkCou<1"));
        FBlinkCtrl->SetBlinking(false);
    }
    if (FTaskTabs) {
        // The tabs are refreshed before the caption because its count of blinking tabs is read
        // from them.
        for (Integer i = 0; i < FTaskTabs->Count(); ++i)
            if (TWTTaskMsgTab *tab = FTaskTabs->TaskTab(i))
                tab->UpdateAlarm();
        UpdateCaption();
    }
}

void TFormTaskTyping::NewMessageBlink()
{
    if (FBlinkCtrl)
        FBlinkCtrl->SetBlinking(true);
    if (!FTaskTabs)
        return;
    TWTTaskMsgTab *firstNew = nullptr;
    for (Integer i = 0; i < FTaskTabs->Count(); ++i)
        if (TWTTaskMsgTab *tab = FTaskTabs->TaskTab(i); tab && tab->Task() && tab->Task()->IsNew) {
            // Set to 1 rather than added up, so repeated calls do not make the number grow.
            tab->SetCountUnreadMessages(1);
            if (!firstNew)
                firstNew = tab;
        }
    TWTTaskMsgTab *active = FTaskTabs->ActiveTab();
    // A minimized window moves to the first new task, unless the active tab already shows a new
    // one.
    if (WindowState() == wsMinimized && firstNew && active && active->Task() && !active->Task()->IsNew)
        setActiveTab(firstNew->Task());
    UpdateCaption();
}

// A window just created flashes even when it is active. An existing active window takes the
// Activated() path instead, and with aWithoutActivation nothing happens.
void TFormTaskTyping::BlinkOnOpen(TTaskMsg *aTask, bool aOpenMinimized, bool aWithoutActivation, bool aCreated)
{
    if (!aTask || !aTask->IsNew || !aOpenMinimized)
        return;
    if (aCreated || !IsFormActive())
        NewMessageBlink();
    else if (!aWithoutActivation)
        Activated();
}

void TFormTaskTyping::LogBlinkInfo() const
{
    TControlTasks *tasks = ControlTasks();
    if (!FTask || !tasks)
        return;
    TTaskAttention a;
    GetTaskAttention(*FTask, tasks->CurrentUserID(), BlinkNowLocal(), &a);
    QString kinds;
    // The bit number is the index into kReasons, so the table's order and its eight entries have
    // to match the bits of Reasons. A value of 5 (bits 0 and 2) logs
    // "tbkOnlyCustmrMustClose,tbkDoneNeedTest,".
    for (int bit = 0; bit < 8; ++bit)
        if (a.Reasons & (1u << bit))
            kinds += QLatin1String(kReasons[bit]);
    const auto yes = [](bool aValue) { return aValue ? QStringLiteral("True") : QStringLiteral("False"); };
    Log(QStringLiteral("TFormTaskTyping.Reload BlinkInfo=NeedInformer=") + yes(a.Notify) + QStringLiteral("; itReminder=") +
        yes(a.Remind) + QStringLiteral("; NextTimePoint=") + QString::number(a.NextCheck) +
        QStringLiteral("; TaskBlinkKind=\"") + kinds + QLatin1Char('"'));
}
