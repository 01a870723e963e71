#pragma once
// Gallery fixtures of the task windows: the task list window (the state toggles with
// "Черновики" marked for an unread draft, the extra row announcing hung tasks, the list with a
// hung task's row), the stage bar in its states and the task tabs.
#include "platform/ui/Forms.h"

#include <QImage>

namespace kytgallery {

QImage RenderFormTasksFixture(int aPPI);
TCustomForm *BuildTaskStageBars();
TCustomForm *BuildTaskMsgTabs();

} // namespace kytgallery
