#pragma once
// Gallery fixtures of the main window's navigation: the left panel with the contacts list
// beside the page of the selected element (a placeholder until the conversation view is
// there), and a tabbed window's navigation with its one conversation.
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildNavigationMain();
TCustomForm *BuildNavigationTabs();

} // namespace kytgallery

#include <memory>

class TDarvoManager;
class TMainWindowsServices;

namespace kytgallery {

// The main windows' set with a manager for a fixture's lifetime; made before the fixture's
// window (a base class listed first), ended after it.
class TMainWindowsGalleryHolder
{
public:
    TMainWindowsGalleryHolder();
    ~TMainWindowsGalleryHolder();
    TDarvoManager *Manager() const { return FManager; }

private:
    std::unique_ptr<TMainWindowsServices> FSet;
    std::unique_ptr<class TMainWindowsGalleryLinks> FLinks;
    TDarvoManager *FManager = nullptr;
};

TCustomForm *BuildMainWindowHome();
TCustomForm *BuildMainWindowContacts();

} // namespace kytgallery
