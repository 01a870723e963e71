#pragma once
// Gallery fixtures of the task windows: the task list window (the state toggles with
// "Черновики" marked for an unread draft, the extra row announcing hung tasks, the list with a
// hung task's row), the stage bar in its states and the task tabs.
#include "platform/ui/Forms.h"

#include <QImage>

namespace kytgallery {

QImage RenderFormTasksFixture(int aPPI);
// The window with its list's context menu open, and the column chooser.
QImage RenderFormTasksMenuFixture(int aPPI);
TCustomForm *BuildTaskColumnsDialog();
TCustomForm *BuildTaskStageBars();
TCustomForm *BuildTaskMsgTabs();

} // namespace kytgallery
