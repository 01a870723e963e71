#pragma once
// The program-wide objects of the tasks feature's windows: the one task list window while it
// lives, and where that window sends the user on (filled by the program: the conversation
// window of a task, the new task form). The program's application object holds one set; a
// test makes its own for its scope. Main thread.
#include "platform/Services.h"
#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TFormTasks;
class TFormTaskTyping;
class TTaskMsg;
class TTaskChangeSender;
class TRFControl;
class TWinControl;

class TTasksServices : public TServiceSet<TTasksServices>
{
public:
    static constexpr const char *kName = "tasks window services";
    TTasksServices();
    ~TTasksServices();

    // The task list window while it lives (ShowFormTasks).
    TFormTasks *FormTasks = nullptr;
    // Opens the conversation window of a task (its id; a link's "A15 #B12" also brings the
    // message after "#" into view); none: a double click does nothing.
    std::function<void(const QString &aTaskID)> OpenTask;
    // Opens the conversation window of a task (its id) with aSearchText found in it (the
    // list's search text); none: OpenTask is used.
    std::function<void(const QString &aTaskID, const QString &aSearchText)> OpenTaskWithSearch;
    // Takes down the tray notifications of a task's new messages; none: there are none.
    std::function<void(TTaskMsg *aTask)> RemoveTaskInformers;
    // Takes down the tray notifications of a task's personal reminder; how many there were
    // (none: there are none).
    std::function<Integer(TTaskMsg *aTask)> RemoveTaskReminderInformers;
    // The open conversation windows of tasks, in creation order, and whether one window holds
    // every open task as a tab (the default; switched from the window's menu).
    std::vector<TFormTaskTyping *> TaskTypingForms;
    bool TaskTypingAllInTabs = true;
    // Opens a draft or template in the new task form (the conversation window does not show
    // them); false when no form opened.
    std::function<bool(TTaskMsg *aTask)> OpenDraftTask;
    // Opens the form of a new task; none: the "Создать" button is disabled.
    std::function<void()> CreateTask;
    // Opens the form of a new task template; none: "Создать" offers no template.
    std::function<void()> CreateTaskSkin;
    // Opens the form of a new task filled from a template (its id); none: the list's
    // "Создать задачу по шаблону" is disabled.
    std::function<void(const QString &aSkinID)> CreateTaskBySkin;
    // Opens the shared folder of a task (its number text); none: the files button hides.
    std::function<void(const QString &aTaskNumber)> OpenTaskFolder;
    // The shared folder of a task (its number text); empty while shared folders are off.
    std::function<QString(const QString &aTaskNumber)> TaskFolderOf;
    // Copies files into a task's shared folder with the copy window, which puts their links
    // into aRichEdit; false when no copy started (shared folders off).
    std::function<bool(const QString &aTaskNumber, const QStringList &aFiles, TWinControl *aRichEdit)>
        CopyFilesToTaskFolder;
    // Shows the program's shared comment window with aCaption, its view emptied and filled by
    // aFill, then brings it to the front; none: the change history of a message cannot show.
    std::function<void(const QString &aCaption, const std::function<void(TRFControl &aView)> &aFill)> ShowCommentView;
    // Binds the message editors' drag handlers (a selected text, elements dragged from a
    // list) to a task text edit; none: only drops from other programs are taken.
    std::function<void(TWinControl *aEdit)> BindTextDragHandlers;
};
