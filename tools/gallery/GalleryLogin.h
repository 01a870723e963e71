#pragma once
// Gallery fixtures of the sign-in window: empty, filled in, the error it shows, and the
// community choice.
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildLoginEmpty();
TCustomForm *BuildLoginFilled();
TCustomForm *BuildLoginError();
TCustomForm *BuildLoginCommunities();

} // namespace kytgallery
