/*
 * Fills the task services' hooks with small functions that open task forms and shared folders,
 * upload pictures and set drag handlers. They capture nothing: the task controller, the shared
 * files and the catalogue views are fetched when a hook is called, and an unknown task or a folder
 * service that is absent or not allowed ends the call without an error. The registrations are
 * collected in one object that the caller must hold for as long as the hooks are wanted.
 */
#include "program/ProgramTaskForms.h"

#include "program/ProgramTaskTyping.h"

#include "ZUD/Marks/FormFileCopy.h"
#include "ZUD/Messages/Data/LocalStoreData.h"
#include "ZUD/Messages/Data/SendingController.h"
#include "ZUD/Messages/MsgActions.h"
#include "ZUD/Marks/PublicFiles.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "ZUD/Tasks/FormTaskNew.h"
#include "ZUD/Tasks/FormTaskTyping.h"
#include "ZUD/Tasks/TasksServices.h"

namespace {

// Asked at each use, so that a form opens over the container that is current then, not the one
// present at installation.
TBaseCatContainer *ProgramCatViews()
{
    return ShellLinks().CatViewContainer();
}

// The waiting pictures of a task text (written in a task's composer: table "TSK", no element)
// uploaded and their keys replaced by the file store's addresses.
bool UploadTaskTextImages(QString &aText, int &aReplaced, QString &aError)
{
    aReplaced = 0;
    if (!aText.contains(QLatin1String("localbuf://")))
        return true;
    TSendingController *sending = GetSendingController();
    TLocalStoreData *store = sending ? sending->GetLocalStoreData() : nullptr;
    // A missing controller and a missing store end the same way: the text is left as it was,
    // aError gets a message for the user, and the result is false.
    if (!store) {
        aError = QStringLiteral("Не удалось загрузить изображение");
        return false;
    }
    TAttachmentPlace place;
    place.TableKey = QStringLiteral("TSK");
    return store->sendLocalBuffers(aText, place, aError, aReplaced);
}

} // namespace

// aData may be null; then only the picture upload hook is left out and the others are still
// installed.
THookRegistrations InstallTaskFormLinks(TTasksServices &aTasks, TTasksDataServices *aData)
{
    THookRegistrations hooks;
    hooks += InstallTaskTypingLinks(aTasks);
    hooks += InstallHook(aTasks.CreateTask, [] { OpenNewTaskForm(ProgramCatViews()); });
    hooks += InstallHook(aTasks.CreateTaskSkin, [] { OpenNewTaskForm(ProgramCatViews(), true); });
    hooks += InstallHook(aTasks.OpenTask, [](const QString &aTaskID) {
        // A link to the task may name one of its messages after "#" ("A15 #B12").
        const qsizetype hash = aTaskID.indexOf(QLatin1Char('#'));
        // For "A15 #B12" the "#" is at index 4, left(4) gives "A15 " and trimming leaves "A15";
        // without the trim the lookup would get the space too. With no "#" the index is -1 and the
        // whole text is the number.
        const QString id = (hash < 0 ? aTaskID : aTaskID.left(hash)).trimmed();
        TControlTasks *tasks = ControlTasks();
        TTaskMsg *task = tasks ? tasks->Tasks().GetTaskByStrID(id) : nullptr;
        if (!task)
            return;
        // The form later gets the whole aTaskID, not the shortened id, because the part after "#"
        // is what names the message.
        TFormTaskTyping *form = ShowFormTaskTyping(task, ProgramCatViews(), false, QStringLiteral("task list"));
        if (form && hash >= 0)
            form->ApplyParameters(aTaskID);
    });
    hooks += InstallHook(aTasks.OpenTaskWithSearch, [](const QString &aTaskID, const QString &aSearchText) {
        // Unlike OpenTask, this looks the id up exactly as given, with no "#" part cut off and no
        // trimming.
        TControlTasks *tasks = ControlTasks();
        if (TTaskMsg *task = tasks ? tasks->Tasks().GetTaskByStrID(aTaskID) : nullptr)
            ShowFormTaskTyping(task, ProgramCatViews(), false, QStringLiteral("task list"), aSearchText);
    });
    // The template's people, options, text and intervals in a new task's form.
    hooks += InstallHook(aTasks.CreateTaskBySkin, [](const QString &aSkinID) {
        TControlTasks *tasks = ControlTasks();
        TTaskMsg *skin = tasks ? tasks->Tasks().GetTaskByStrID(aSkinID) : nullptr;
        // Tested before the form opens, so that an unknown id or a task that is not a template
        // leaves no blank form behind.
        if (!skin || skin->State != TASK_STATE_SKIN)
            return;
        if (TFormTaskNew *form = OpenNewTaskForm(ProgramCatViews())) {
            form->LoadFromTask(*skin);
            form->TakeSourceContent();
        }
    });
    hooks += InstallHook(aTasks.OpenDraftTask,
                         [](TTaskMsg *aTask) { return OpenEditTaskForm(ProgramCatViews(), aTask) != nullptr; });
    hooks += InstallHook(aTasks.OpenTaskFolder, [](const QString &aTaskNumber) {
        TPublicFiles *files = PublicFiles();
        if (files && files->Allowed())
            files->Execute(files->getTaskFolder(aTaskNumber), QString());
    });
    hooks += InstallHook(aTasks.TaskFolderOf, [](const QString &aTaskNumber) {
        // An empty string is the answer for no folder, so callers have to test for it before using
        // the path.
        TPublicFiles *files = PublicFiles();
        return files && files->Allowed() ? files->getTaskFolder(aTaskNumber) : QString();
    });
    // Pictures waiting in a task text go up to the file store before the task message leaves.
    if (aData)
        hooks += InstallHook(aData->UploadTaskImages, &UploadTaskTextImages);
    // The task texts take what the message editors take when dragged inside the program.
    hooks += InstallHook(aTasks.BindTextDragHandlers, [](TWinControl *aEdit) {
        if (!aEdit)
            return;
        // These take the place of handlers the edit already had for the two events.
        aEdit->OnDragOver = TDragOverEvent(&OnREDefDragOver);
        aEdit->OnDragDrop = TDragDropEvent(&OnREDefDragDrop);
    });
    hooks += InstallHook(aTasks.CopyFilesToTaskFolder,
                         [](const QString &aTaskNumber, const QStringList &aFiles, TWinControl *aRichEdit) {
                             TPublicFiles *files = PublicFiles();
                             // The editor is needed for its window handle, which the copy form
                             // receives; without one nothing opens and the result is false.
                             if (!files || !files->Allowed() || !aRichEdit)
                                 return false;
                             return TFormFileCopy::newForm(aFiles, files->getTaskFolder(aTaskNumber),
                                                           aRichEdit->Handle()) != nullptr;
                         });
    return hooks;
}
