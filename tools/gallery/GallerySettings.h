#pragma once
// Gallery fixtures of the settings window's option pages: the server list with its dialog,
// and the voice page with a stored device that is missing (over fake sound devices).
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildServerList();
TCustomForm *BuildServerDialog();
TCustomForm *BuildVoicePage();

} // namespace kytgallery
