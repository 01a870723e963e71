#pragma once
// Gallery fixtures of the sign-in window: empty, filled in, the error it shows, and the
// community choice.
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildLoginEmpty();
TCustomForm *BuildLoginFilled();
TCustomForm *BuildLoginError();
TCustomForm *BuildLoginCommunities();
// The question of the support mail when no mail program took the mail.
TCustomForm *BuildSupportMailQuestion();

} // namespace kytgallery
