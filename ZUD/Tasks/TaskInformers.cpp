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
