#pragma once
// The send hot key of every message editor: Ctrl+Enter, Enter or a double Enter sends (by the
// message manager's setting); Shift+Enter always breaks the line. A disabled send button
// beeps and lets the key go on to the edit.
#include "ZUD/Messages/Data/MsgManager.h"

#include "ZUD/UIServices/EditSendKey.h"
#include "platform/ui/Control.h"

#include <functional>

class TCustomMemo;

// What the send key reads besides the key: the kind, the tick clock, the double-click time
// and the beep (the manager's setting, the system's clock, the desktop's interval and beep
// unless a test sets them). Static: test hook.
struct TSendKeyEnv
{
    std::function<TSendHotKeyKind()> Kind;
    std::function<Cardinal()> TickCount;
    std::function<Cardinal()> DoubleClickTime;
    std::function<void()> Beep;
};
TSendKeyEnv &SendKeyEnv();

// Handles Key (13 Enter, 10 line feed) for aRichEdit (may be none) and its send button
// (whether it is enabled, and its click; the composer's button is a drawn item, not a
// control). True when the key was used; Key 0 tells the edit to ignore it.
bool ProccesKey(TCustomMemo *aRichEdit, bool aSendEnabled, const std::function<void()> &aSendClick, Word &Key,
                TShiftState Shift, TEditControlRec &aControlRec);

// ProccesKey for the editors of other features (the window services' EditSendKey).
bool MessageEditSendKey(TCustomMemo *aEdit, bool aSendEnabled, const TNotifyEvent &aSend, Word &aKey, TShiftState aShift,
                        TEditSendKeyState &aState);
