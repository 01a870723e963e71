#pragma once
// The task list window where the program joins it: the named actions of the shared action
// list that open it ("actOpenTasks", the task list; "actShowMyTasksNOTFORMEE", the tasks the
// user takes part in), which the hot bar's tasks button and the main window's "Задачи" menu
// run. Made at sign-in with the task controller; the window closes before the controller
// goes. Main thread only.
#include <array>

class TBasicAction;
class TComponent;
class TDragBaseObj;
class TExActionList;

// The names, in the order they are registered.
extern const std::array<const char *, 2> kTaskActionNames;

class TProgramTasks
{
public:
    TProgramTasks();
    ~TProgramTasks();
    TProgramTasks(const TProgramTasks &) = delete;
    TProgramTasks &operator=(const TProgramTasks &) = delete;

private:
    void OnDetectActionHandler(TBasicAction *aAction, TComponent *aTarget, TDragBaseObj *aSet, bool aRunNow,
                               bool &aHandled);
    TExActionList *FExActionList = nullptr;
};
