#pragma once
// Gallery fixtures of the task windows' items: the stage bar in its states, the task tabs.
#include "platform/ui/Forms.h"

namespace kytgallery {

TCustomForm *BuildTaskStageBars();
TCustomForm *BuildTaskMsgTabs();

} // namespace kytgallery
