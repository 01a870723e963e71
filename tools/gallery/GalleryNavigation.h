#pragma once
// Gallery fixtures of the main window's navigation: the left panel with the contacts list
// beside the page of the selected element (a placeholder until the conversation view is
// there), and a tabbed window's navigation with its one conversation.
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildNavigationMain();
TCustomForm *BuildNavigationTabs();

} // namespace kytgallery
