/*
 * Compares the reminders that are due with those already announced and changes the tray by the
 * difference. A look starts from the timer message or from a change notice of the controller, and
 * both go through Check, which also tells when to look next. The timer path returns that time in
 * the message's result, while the change path arms the reminder point with it. FAnnounced carries
 * the state from one look to the next.
 */
#include "program/ProgramTaskReminders.h"


#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/Informers.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/FormTaskTyping.h"
#include "ZUD/Tasks/TasksServices.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace {

// The reminder point comes back at the latest after this long (it caps any longer wait so).
constexpr Cardinal kTaskReminderMaxWaitSec = 7200;
// The largest Cardinal, meaning that no reminder asks for a look. As it lies after any current
// time, ArmReminderPoint shortens the wait to kTaskReminderMaxWaitSec.
constexpr Cardinal kNoTaskReminderCheck = 4294967295u;

} // namespace

TProgramTaskReminders::TProgramTaskReminders(TControlTasks *aTasks) : FTasks(aTasks)
{
    // The bus has to exist before the Changed(nullptr) call at the end, which arms the reminder
    // point through it.
    FBus = std::make_unique<TKYTEventsEx>(nullptr);
    FBus->SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_TIMER_REMIND_UPDATE) {
            aMsg.Result = static_cast<LRESULT>(Check(static_cast<Cardinal>(aMsg.WParam)));
        } else if (aMsg.Msg == RM_INFORMER_RUNNED && aMsg.WParam == itReminderTask && aMsg.LParam) {
            const auto *item = reinterpret_cast<const TOneInformer *>(aMsg.LParam);
            aMsg.Result = 1;
            RunInformer(item->WParam(), static_cast<Cardinal>(item->LParam()));
        }
    });
    if (TTasksServices *set = TTasksServices::Current())
        FRemoveHook = InstallHook(set->RemoveTaskReminderInformers, [](TTaskMsg *aTask) { return aTask ? RemoveOf(*aTask) : 0; });
    if (FTasks) {
        FTasks->AddTaskListNotify(this, [this](TTaskMsg *aTask) { Changed(aTask); });
        Changed(nullptr);
    }
}

TProgramTaskReminders::~TProgramTaskReminders()
{
    // Dropped first, so that no timer message or click reaches an object that is half taken down.
    // The controller must still be alive for the unsubscribing.
    FBus.reset();
    if (FTasks)
        FTasks->RemoveTaskListNotify(this);
}

Integer TProgramTaskReminders::RemoveOf(const TTaskMsg &aTask)
{
    return RemoveInformer(0, itReminderTask, aTask.SerID, static_cast<Integer>(aTask.NumID));
}

Cardinal TProgramTaskReminders::Check(Cardinal aNow)
{
    Cardinal next = kNoTaskReminderCheck;
    std::vector<TTaskMsg *> due;
    // If another controller has become current, or there is none, due stays empty: the loop below
    // then takes down all announced notifications and the answer is that no next look is needed.
    if (FTasks && ControlTasks() == FTasks)
        due = FTasks->DueReminders(aNow, next);
    std::map<std::pair<Integer, Cardinal>, Cardinal> announced;
    for (TTaskMsg *task : due) {
        const std::pair<Integer, Cardinal> key(task->SerID, task->NumID);
        const auto known = FAnnounced.find(key);
        // The announced time is compared as well as the ids. A task announced for 1000 and found
        // due again with 2000 is raised once more; with 1000 unchanged it stays quiet.
        if (known == FAnnounced.end() || known->second != task->DateRemind) {
            Log(QStringLiteral("TProgramTaskReminders: reminder of task %1 at %2").arg(task->StrNumber()).arg(task->DateRemind));
            AddInformer(0, itReminderTask, task->SerID, static_cast<Integer>(task->NumID));
        }
        // Recorded even when nothing was raised, because this map replaces FAnnounced; a task left
        // out would lose its notification in the loop below.
        announced[key] = task->DateRemind;
    }
    // A reminder taken off, moved ahead or seen (the task may be gone with its list) leaves
    // the tray.
    for (const auto &[key, when] : FAnnounced)
        if (!announced.count(key))
            RemoveInformer(0, itReminderTask, key.first, static_cast<Integer>(key.second));
    // Replaced only after the loop, which needs the old list to find what is no longer due.
    FAnnounced = std::move(announced);
    return next;
}

void TProgramTaskReminders::Changed(TTaskMsg *aTask)
{
    if (!FTasks || ControlTasks() != FTasks)
        return;
    const Cardinal now = FTasks->Clock ? FTasks->Clock() : 0;
    try {
        ArmReminderPoint(now, Check(now));
        // A reminder set to none or ahead takes its notification down, whoever raised it.
        if (aTask && !TaskReminderDue(*aTask, FTasks->CurrentUserID(), now))
            RemoveOf(*aTask);
    } catch (...) {
        // Exceptions end here and are logged, so a failed look does not break the controller's own
        // change notice.
        LogException(QStringLiteral("TProgramTaskReminders.Changed"), std::current_exception());
    }
}

void TProgramTaskReminders::ArmReminderPoint(Cardinal aNow, Cardinal aNext)
{
    // With aNow 1000, an aNext of 1060 gives 60 seconds, 10000 gives 9000 cut to 7200, and 1000 or
    // 900 gives 1. The comparison has to come before the subtraction: the type is unsigned, and
    // 900 - 1000 would wrap to 4294967196.
    const Cardinal wait = aNext > aNow ? std::min<Cardinal>(aNext - aNow, kTaskReminderMaxWaitSec) : 1;
    FBus->UpdateReminderPoint(wait);
}

void TProgramTaskReminders::RunInformer(Integer aSerID, Cardinal aNumID)
{
    Log(QStringLiteral("TProgramTaskReminders.RM_INFORMER_RUNNED task=%1:%2").arg(aSerID).arg(aNumID));
    // The task is searched for only while FTasks is the current controller; otherwise the click
    // ends like one on a task that is gone.
    TTaskMsg *task = FTasks && ControlTasks() == FTasks ? FTasks->Tasks().GetTaskByID(aSerID, aNumID) : nullptr;
    if (!task) {
        Log(QStringLiteral("TProgramTaskReminders: the task is gone"));
        return;
    }
    // The notice is recorded before the window opens, so it holds even if opening fails. Without a
    // clock the reminder's own time is used as the time of notice.
    try {
        // The clicked notification is gone already: the click is the user's notice of it.
        FTasks->SetTaskRemindAck(task, FTasks->Clock ? FTasks->Clock() : task->DateRemind);
        ShowFormTaskTyping(task, ShellLinks().CatViewContainer(), false,
                           QStringLiteral("informer"));
    } catch (...) {
        LogException(QStringLiteral("TProgramTaskReminders.RM_INFORMER_RUNNED"), std::current_exception());
    }
}
