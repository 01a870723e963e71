#pragma once
// The log's view of exceptions: a "SystemError" entry in the main log for every exception
// thrown while it is open (with the stack at the throw), and the exception report for one
// that escapes a window procedure or a queued call. InitLogging installs both.

void InstallExceptionHook();
void RemoveExceptionHook();
