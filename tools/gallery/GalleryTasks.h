#pragma once
// Gallery fixtures of the task windows' items: the stage bar in its states.
#include "platform/ui/Forms.h"

namespace kytgallery {

TCustomForm *BuildTaskStageBars();

} // namespace kytgallery
