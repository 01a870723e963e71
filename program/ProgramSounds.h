#pragma once
// The incoming-message sound: the contact list asks for it as a message is stored (and for
// the unread messages a sign-in's history answer brings); it plays a little later, once for a
// burst, the file the settings name (the program's own Sounds/incmsg.wav by default,
// Sounds/bongo_h.wav during a call) on the desktop's default playback device through the
// program's audio devices. Installed while the contact list lives; its end clears the hooks.
#include "platform/HookRegistration.h"

#include <QTimer>

class TContactList;

class TProgramMsgSound
{
public:
    explicit TProgramMsgSound(TContactList *aList);
    ~TProgramMsgSound();
    TProgramMsgSound(const TProgramMsgSound &) = delete;
    TProgramMsgSound &operator=(const TProgramMsgSound &) = delete;

private:
    // The postponed sound: messages stored in one go make one sound.
    QTimer FPostponed;
    THookRegistration FSoundHook;
};
