/*
 * Passes the removal of a task's notifications on to hooks in the current tasks services set,
 * looked up at each call. A missing task, set or hook makes the call do nothing.
 */
#include "ZUD/Tasks/TaskInformers.h"

#include "SDK/Log.h"
#include "ZUD/Tasks/TasksServices.h"

#include <exception>

void RemoveTaskInformersOf(TTaskMsg *aTask)
{
    TTasksServices *set = TTasksServices::Current();
    if (!aTask || !set || !set->RemoveTaskInformers)
        return;
    try {
        set->RemoveTaskInformers(aTask);
    } catch (...) {
        LogException(QStringLiteral("RemoveTaskInformersOf"), std::current_exception());
    }
}

Integer RemoveTaskReminderInformersOf(TTaskMsg *aTask)
{
    TTasksServices *set = TTasksServices::Current();
    // A result of 0 thus also stands for a missing set or hook.
    if (!aTask || !set || !set->RemoveTaskReminderInformers)
        return 0;
    try {
        return set->RemoveTaskReminderInformers(aTask);
    } catch (...) {
        LogException(QStringLiteral("RemoveTaskReminderInformersOf"), std::current_exception());
        return 0;
    }
}
