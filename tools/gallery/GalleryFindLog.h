#pragma once
// Gallery fixtures of the find dialog and the event-log window.

class TCustomForm;

namespace kytgallery {

TCustomForm *BuildFindDialog();
TCustomForm *BuildLogWindow();

} // namespace kytgallery
