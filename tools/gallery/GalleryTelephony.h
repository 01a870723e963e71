#pragma once
// Gallery fixtures of the phone's controls: the dial pad's keys, the call status line, the
// block bars, two stacked incoming-call popups and the favourites grid with its diodes.
#include "platform/ui/Forms.h"

#include <QImage>

namespace kytgallery {

TCustomForm *BuildPhoneKeyPad();
TCustomForm *BuildPhoneStatusLine();
TCustomForm *BuildPhoneBlockBar();
QImage RenderPhonePopupsFixture(int aPPI);
TCustomForm *BuildFavouritesGrid();
// The call transfer dialog in transfer and in conference mode.
TCustomForm *BuildRedirectDlgTransfer();
TCustomForm *BuildRedirectDlgConf();
// The window asking to lift the handset for a ringing call.
TCustomForm *BuildPhoneLiftHandset();
// The phone window idle, dialling and in a call.
TCustomForm *BuildPhoneWindowIdle();
TCustomForm *BuildPhoneWindowDialling();
TCustomForm *BuildPhoneWindowTalking();
// The window talking to a favourite (her mark) and with a favourite ringing (his blinking mark).
TCustomForm *BuildPhoneWindowPartner();
TCustomForm *BuildPhoneWindowRinging();
// The idle window with its call list's / favourites' menu open.
QImage RenderPhoneWindowCallsMenu(int aPPI);
QImage RenderPhoneWindowFavMenu(int aPPI);

} // namespace kytgallery
