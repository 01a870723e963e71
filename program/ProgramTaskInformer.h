#pragma once
// The tray notifications of tasks where the program joins them: a task the task controller
// marks new (another member's message stored) raises one notification of kind itTask (its
// server and number ids as the notification's data); a task read again takes it down; a
// click on it opens the task's conversation window. The task windows take it down through
// the tasks services' hook this object fills. Made at sign-in with the task controller and
// gone before it. The personal reminders' notifications come with it
// (TProgramTaskReminders). Main thread only.
#include "platform/HookRegistration.h"

#include <QString>

#include <memory>

class TControlTasks;
class TProgramTaskReminders;
class TKYTEvents;
class TTaskMsg;

// The longest subject a notice's text carries.
constexpr qsizetype kInformerTextMax = 120;
// The text of a task's notice: "Задача " and its number, then its subject.
QString TaskInformerText(const TTaskMsg &aTask);

class TProgramTaskInformer
{
public:
    explicit TProgramTaskInformer(TControlTasks *aTasks);
    ~TProgramTaskInformer();
    TProgramTaskInformer(const TProgramTaskInformer &) = delete;
    TProgramTaskInformer &operator=(const TProgramTaskInformer &) = delete;

    // A task of the controller changed: its notification follows its new mark.
    static void TaskChanged(TTaskMsg *aTask);
    // Removes the notifications of aTask.
    static void RemoveOf(const TTaskMsg &aTask);

private:
    TControlTasks *FTasks;
    std::unique_ptr<TKYTEvents> FBus;
    std::unique_ptr<TProgramTaskReminders> FReminders;
    THookRegistration FRemoveHook;
};
