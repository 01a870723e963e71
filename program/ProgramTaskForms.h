#pragma once
// Where the task list window sends the user on: its "Создать" button opens the new task form
// over the program's catalogue views, a double click on a draft or template opens it for
// editing, and a form's files button opens the task's shared folder. Main thread only.
class TTasksServices;

void InstallTaskFormLinks(TTasksServices &aTasks);
