#pragma once
// Where the task windows send the user on: the task list's "Создать" button opens the new
// task form over the program's catalogue views, a double click on a draft or template opens
// it for editing, a form's files button opens the task's shared folder, and the pictures of a
// task text go up before the task message leaves. Filled with the task controller at sign-in
// (no task window opens without it) and taken down with it. Main thread only.
#include "platform/HookRegistration.h"

class TTasksDataServices;
class TTasksServices;

[[nodiscard]] THookRegistrations InstallTaskFormLinks(TTasksServices &aTasks, TTasksDataServices *aData);
