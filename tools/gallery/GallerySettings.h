#pragma once
// Gallery fixtures of the settings window's option pages: the server list with its dialog,
// and the voice page with a stored device that is missing (over fake sound devices).
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildServerList();
TCustomForm *BuildServerDialog();
TCustomForm *BuildVoicePage();
// The settings window at one of its pages, for a real user (with a few stored values) or
// the demo user.
TCustomForm *BuildParamsPage(const char *aCaption, bool aDemo);

} // namespace kytgallery
