#pragma once
// The tray notifications of a task's new messages, as the task windows take them down: the
// program raises them and fills the tasks services' hook that removes them. Main thread.
class TTaskMsg;

// Removes the notifications of aTask (none: nothing); a failure is written to the log only.
void RemoveTaskInformersOf(TTaskMsg *aTask);
