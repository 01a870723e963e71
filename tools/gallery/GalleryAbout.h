#pragma once
// The About window: as it opens, and with an update offered and the server line shown; the
// black-list window with three people and the complaint window.
class TCustomForm;

namespace kytgallery {
TCustomForm *BuildAbout();
TCustomForm *BuildAboutUpdate();
TCustomForm *BuildBlackList();
TCustomForm *BuildComplaint();
} // namespace kytgallery
