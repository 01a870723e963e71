#pragma once
// Status codes of a task. The current codes run from 80 (assigned) up; older clients sent
// the codes 0 to 3 and -1, which are translated wherever a status is stored or read.
#include "platform/WinTypes.h"

// 0 -> 90, 1 -> 96, 2 -> 150, 3 -> 200, -1 -> 80; any other value stays.
Integer LegacyToTaskStatus(Integer aStatus);
