#pragma once
// Gallery fixture of the conversation window: three conversations in tabs, the third one
// focused, the first with unread messages (so the caption counts it).
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildTabsWindow();

} // namespace kytgallery
