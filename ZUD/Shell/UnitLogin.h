#pragma once
// The sign-in. Until the sign-in window is part of the program, the saved account of the
// local user signs in at once (automatic sign-in); without one the log says that the
// window is not built yet, and the program waits in the background.
class TCustomForm;
class TRegContainer;

// Brings an open sign-in window to the front; otherwise activates the saved account, or
// opens the window.
void ShowLoginOrAutoLogin(TRegContainer *aRegContainer);
// The server refused the account's password: the account is marked unset, its saved
// password deleted and the sign-in window opened.
void ForgetPasswordAndShowLogin(TRegContainer *aRegContainer);
// The sign-in window, which a total close never closes.
bool IsLoginForm(const TCustomForm *aForm);
