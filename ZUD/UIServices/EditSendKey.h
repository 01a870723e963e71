#pragma once
// The send key of editors outside the messages feature (the notice editor) follows the
// messages' own rule: Ctrl+Enter, Enter or a double Enter by the user's setting, Shift+Enter
// breaks the line. The program lends them the messages feature's handler through the window
// services' set.
#include "platform/Events.h"
#include "platform/ui/Control.h"

class TCustomMemo;

// What one editor keeps between its keys: the tick count of the first Enter of a possible
// double Enter (0: none pending).
struct TEditSendKeyState
{
    Cardinal LastTimePressed = 0;
};

using TEditSendKeyHandler = bool (*)(TCustomMemo *aEdit, bool aSendEnabled, const TNotifyEvent &aSend, Word &aKey,
                                     TShiftState aShift, TEditSendKeyState &aState);

// Handles aKey of aEdit, whose send button is enabled or not and sends through aSend, by the
// set's handler; without one Ctrl+Enter alone sends. True when the key was used; aKey 0 tells
// the edit to ignore it.
bool ProcessEditSendKey(TCustomMemo *aEdit, bool aSendEnabled, const TNotifyEvent &aSend, Word &aKey, TShiftState aShift,
                        TEditSendKeyState &aState);
