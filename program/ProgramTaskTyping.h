#pragma once
// What the task conversation window asks of the program: the shared comment window for the
// change history of a message. Main thread only.
#include "platform/HookRegistration.h"

class TTasksServices;

[[nodiscard]] THookRegistration InstallTaskTypingLinks(TTasksServices &aTasks);
