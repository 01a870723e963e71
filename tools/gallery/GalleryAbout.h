#pragma once
// The About window: as it opens, and with an update offered and the server line shown.
class TCustomForm;

namespace kytgallery {
TCustomForm *BuildAbout();
TCustomForm *BuildAboutUpdate();
} // namespace kytgallery
