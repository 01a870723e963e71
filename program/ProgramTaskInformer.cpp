/*
 * Keeps the tray in step with the tasks' new marks. The controller's change notices add or remove
 * a notification, and a click comes back as a message on the bus and opens the conversation
 * window. A notification holds the task's two ids and no pointer, so the click looks the task up
 * again and copes with its having gone. The reminders object is created and destroyed together
 * with this one.
 */
#include "program/ProgramTaskInformer.h"

#include "program/ProgramTaskReminders.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/Informers.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/FormTaskTyping.h"
#include "ZUD/Tasks/TasksServices.h"

#include <exception>

namespace {

// Drafts and templates have no conversation to open.
bool HasConversation(const TTaskMsg &aTask)
{
    // Both ends count: states 0 and 9 have a conversation, -1 and 10 do not.
    return aTask.State >= 0 && aTask.State <= 9;
}

// A click on a task's notification: its conversation window (the clicked notification is
// gone already).
void RunTaskInformer(TMessage &aMsg)
{
    const auto *item = reinterpret_cast<const TOneInformer *>(aMsg.LParam);
    Log(QStringLiteral("TProgramTaskInformer.RM_INFORMER_RUNNED task=%1:%2").arg(item->WParam()).arg(item->LParam()));
    // Set before the lookup, so that the sender of the message gets 1 even if the task is gone or
    // its window fails to open.
    aMsg.Result = 1;
    TControlTasks *tasks = ControlTasks();
    // The number id was stored as a signed Integer, and the cast restores it: 3000000000 is kept
    // as -1294967296 and becomes 3000000000 again.
    TTaskMsg *task = tasks ? tasks->Tasks().GetTaskByID(item->WParam(), static_cast<Cardinal>(item->LParam())) : nullptr;
    if (!task) {
        Log(QStringLiteral("TProgramTaskInformer: the task is gone"));
        return;
    }
    try {
        ShowFormTaskTyping(task, ShellLinks().CatViewContainer(), false,
                           QStringLiteral("informer"));
    } catch (...) {
        LogException(QStringLiteral("TProgramTaskInformer.RM_INFORMER_RUNNED"), std::current_exception());
    }
}

} // namespace

QString TaskInformerText(const TTaskMsg &aTask)
{
    const QString subject = aTask.Subject.trimmed();
    const QString number = QStringLiteral("Задача ") + aTask.StrNumber();
    // The limit applies to the subject alone, so the whole text may be longer than
    // kInformerTextMax. A subject of nothing but spaces counts as empty and leaves just the
    // number.
    return subject.isEmpty() ? number : number + QStringLiteral(": ") + subject.left(kInformerTextMax);
}

TProgramTaskInformer::TProgramTaskInformer(TControlTasks *aTasks) : FTasks(aTasks)
{
    if (FTasks)
        FTasks->AddTaskListNotify(this, &TProgramTaskInformer::TaskChanged);
    if (TTasksServices *set = TTasksServices::Current())
        FRemoveHook = InstallHook(set->RemoveTaskInformers, [](TTaskMsg *aTask) {
            if (aTask)
                RemoveOf(*aTask);
        });
    FBus = std::make_unique<TKYTEvents>(nullptr);
    FBus->SetOnKYTMessage([](TComponent *, TMessage &aMsg) {
        // The kind is checked because clicks on other notifications use the same message;
        // itReminderTask, for one, is handled by the reminders object.
        if (aMsg.Msg == RM_INFORMER_RUNNED && aMsg.WParam == itTask && aMsg.LParam)
            RunTaskInformer(aMsg);
    });
    FReminders = std::make_unique<TProgramTaskReminders>(FTasks);
}

// The subscribers to bus messages go first, then the task list notice. FTasks is still used here,
// so the controller has to outlive this object.
TProgramTaskInformer::~TProgramTaskInformer()
{
    FReminders.reset();
    FBus.reset();
    if (FTasks)
        FTasks->RemoveTaskListNotify(this);
}

void TProgramTaskInformer::TaskChanged(TTaskMsg *aTask)
{
    // A whole list reloaded (another user, another database) raises nothing.
    if (!aTask || !HasConversation(*aTask))
        return;
    // The notice says which task: its number and subject.
    if (aTask->IsNew)
        AddInformer(0, itTask, aTask->SerID, static_cast<Integer>(aTask->NumID), TaskInformerText(*aTask));
    else
        RemoveOf(*aTask);
}

void TProgramTaskInformer::RemoveOf(const TTaskMsg &aTask)
{
    // The kind and both ids must match those given to AddInformer in TaskChanged, otherwise the
    // notification would stay in the tray.
    RemoveInformer(0, itTask, aTask.SerID, static_cast<Integer>(aTask.NumID));
}
