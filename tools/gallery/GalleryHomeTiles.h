#pragma once
// Gallery fixtures of the main window's home tiles (the default tiles, and the pages an
// organisation configured) and of the live-message bar above a person's page (one line with
// its expand arrow, and expanded).
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildHomeTilesDefault();
TCustomForm *BuildHomeTilesHomePage();
TCustomForm *BuildLiveMsgBarCollapsed();
TCustomForm *BuildLiveMsgBarExpanded();
// The green "add to contacts" strip under the header.
TCustomForm *BuildOneButtonHeader();

} // namespace kytgallery
