#pragma once
// The tray notifications of a task's new messages and of its personal reminder, as the task
// windows take them down: the program raises them and fills the tasks services' hooks that
// remove them. Main thread.
#include "platform/WinTypes.h"

class TTaskMsg;

// Removes the notifications of aTask (none: nothing); a failure is written to the log only.
void RemoveTaskInformersOf(TTaskMsg *aTask);
// Removes the notifications of aTask's personal reminder; how many there were (0 also when
// the hook failed, which is written to the log only).
Integer RemoveTaskReminderInformersOf(TTaskMsg *aTask);
