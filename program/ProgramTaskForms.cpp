#include "program/ProgramTaskForms.h"

#include "program/ProgramLinks.h"

#include "ZUD/Marks/PublicFiles.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/FormTaskNew.h"
#include "ZUD/Tasks/TasksServices.h"

namespace {

TBaseCatContainer *ProgramCatViews()
{
    return static_cast<TProgramLinks &>(ShellLinks()).CatViewContainer();
}

} // namespace

void InstallTaskFormLinks(TTasksServices &aTasks)
{
    aTasks.CreateTask = [] { OpenNewTaskForm(ProgramCatViews()); };
    aTasks.OpenTask = [](const QString &aTaskID) {
        TControlTasks *tasks = ControlTasks();
        if (TTaskMsg *task = tasks ? tasks->Tasks().GetTaskByStrID(aTaskID) : nullptr)
            OpenEditTaskForm(ProgramCatViews(), task);
    };
    aTasks.OpenTaskFolder = [](const QString &aTaskNumber) {
        TPublicFiles *files = PublicFiles();
        if (files && files->Allowed())
            files->Execute(files->getTaskFolder(aTaskNumber), QString());
    };
}
