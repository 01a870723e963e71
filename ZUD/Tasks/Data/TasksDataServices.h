#pragma once
// The program-wide objects of the tasks feature's data: the task controller, shared by
// reference count (AcquireControlTasks). The program's application object holds one set
// after the catalogue's; a test makes its own for its scope. The controller is made and freed
// on the main thread; the lock guards the count against a reader elsewhere.
#include "platform/Services.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class TControlTasks;

class TTasksDataServices : public TServiceSet<TTasksDataServices>
{
public:
    static constexpr const char *kName = "tasks data services";
    TTasksDataServices();
    ~TTasksDataServices();

    std::mutex TasksLock;
    std::unique_ptr<TControlTasks> Tasks;
    int TasksRefs = 0;
    // Uploads the waiting pictures a task text refers to and puts their addresses in their
    // place (aReplaced: how many); false with aError. Filled by the program, whose picture
    // store lies above the tasks; a change sender without its own upload uses it.
    std::function<bool(QString &aText, int &aReplaced, QString &aError)> UploadTaskImages;
};
