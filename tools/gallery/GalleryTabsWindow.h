#pragma once
// Gallery fixture of the conversation window: three conversations in tabs, the third one
// focused with its composer open, the first with unread messages, the second with a draft.
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildTabsWindow();

} // namespace kytgallery
