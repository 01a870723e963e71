#pragma once
// Gallery fixtures of the live-note editor: empty while nothing can be sent, holding a note
// ready to send, and popped up by a note from another machine, counting down.
class TCustomForm;

namespace kytgallery {

TCustomForm *BuildLiveMsgEmpty();
TCustomForm *BuildLiveMsgText();
TCustomForm *BuildLiveMsgCountdown();

} // namespace kytgallery
