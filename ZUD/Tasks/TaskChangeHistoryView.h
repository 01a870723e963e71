#pragma once
// The change history of a task message as a rich view shows it: one paragraph per earlier
// version (its time, its author's full name and ": " in the author's header style, then the
// version's message text), a grey rule, then the current version the same way.
#include "ZUD/Tasks/Data/TaskOneMsg.h"

#include <QString>

#include <functional>
#include <vector>

class TRFControl;

// aVersions: oldest first, the last one the current version (GetTaskMsgVersions).
// aPathOf: the full path name of a user, empty when he cannot be found ("ошибка" shows then).
// The view is emptied first, formatted and scrolled to the top.
void FillTaskChangeHistory(TRFControl &aView, const std::vector<TTaskMsgVersion> &aVersions, Integer aMe,
                           const std::function<QString(Integer aUserID)> &aPathOf);
