#pragma once
// The main window's catalogue page: the organisation tree from the web interface, and the
// search page with its tabs and the history of the people tab.
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildCatalogPage();
TCustomForm *BuildCatalogSearchPage();

} // namespace kytgallery
