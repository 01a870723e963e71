/*
 * Decides whether an Enter pressed in a message editor sends the message or stays with the edit.
 * ProccesKey takes the setting, clock and beep from SendKeyEnv, removes line breaks already typed
 * by that Enter, runs the caller's send callback, and reports through its result and Key what
 * became of the key. The time of a first Enter lives in the caller's record, so an editor must
 * pass the same record for each key. MessageEditSendKey carries that time to and from another
 * state type.
 */
#include "ZUD/Messages/MsgSendKey.h"

#include "SDK/Log.h"
#include "platform/DateTime.h"
#include "platform/ui/Memo.h"

#include <QApplication>

TSendKeyEnv &SendKeyEnv()
{
    static TSendKeyEnv env{// static: test hook
                           [] {
                               TMsgManager *manager = MsgManager();
                               return manager ? manager->MESSAGE_SEND_HOTKEY : tshkkCtrlE;
                           },
                           [] { return static_cast<Cardinal>(GetTickCount64()); },
                           [] { return static_cast<Cardinal>(QApplication::doubleClickInterval()); },
                           [] { QApplication::beep(); }};
    return env;
}

namespace {

// The line break the Enter itself put before the caret goes again when that Enter turns out
// to be the send key.
void RemoveLineBreakBeforeCaret(TCustomMemo *aEdit)
{
    // Works on the text before the caret and takes a CR with its LF: for "ab\r\n" with the caret
    // at 4, from goes 3, then 2, and two characters are deleted.
    const Integer caret = aEdit->SelStart();
    const QString text = aEdit->Text();
    if (caret <= 0 || caret > text.size())
        return;
    Integer from = caret - 1;
    if (text.at(from) != QLatin1Char('\n'))
        return;
    if (from > 0 && text.at(from - 1) == QLatin1Char('\r'))
        --from;
    aEdit->SetSelStart(from);
    aEdit->SetSelLength(caret - from);
    aEdit->SetSelText(QString());
}

} // namespace

bool ProccesKey(TCustomMemo *aRichEdit, bool aSendEnabled, const std::function<void()> &aSendClick, Word &Key,
                TShiftState Shift, TEditControlRec &aControlRec)
{
    const TSendHotKeyKind kind = SendKeyEnv().Kind();
    bool sent = false;
    auto send = [&](int aBreaks) {
        if (!aSendEnabled) {
            SendKeyEnv().Beep();
            return;
        }
        if (aRichEdit)
            for (int i = 0; i < aBreaks; ++i)
                RemoveLineBreakBeforeCaret(aRichEdit);
        // Cleared before the callback runs, so the next Enter starts a new pair instead of sending
        // again.
        aControlRec.LastTimePressed = 0;
        Key = 0;
        try {
            if (aSendClick)
                aSendClick();
        } catch (...) {
            LogException(QStringLiteral("TMsgManager.ProccesKey"), std::current_exception());
        }
        sent = true;
    };
    const bool shift = Shift & ssShift;
    const bool ctrl = Shift & ssCtrl;
    if (Key == 10) {
        if (kind != tshkkCtrlE)
            return false;
        if (shift) {
            aControlRec.LastTimePressed = 0;
            return false;
        }
        send(1);
        return true;
    }
    if (Key != 13) {
        aControlRec.LastTimePressed = 0;
        return false;
    }
    bool result = false;
    switch (kind) {
    case tshkkE:
        if (!shift && !ctrl) {
            send(1);
            result = true;
        }
        break;
    case tshkkEE:
        if (shift || ctrl) {
            aControlRec.LastTimePressed = 0;
        } else {
            result = true;
            // The subtraction is unsigned, so the interval stays right when the tick count wraps:
            // 0x10 - 0xFFFFFFF0 is 32. A first or late Enter just records its time and leaves Key
            // at 13 for the edit.
            const Cardinal now = SendKeyEnv().TickCount();
            if (aControlRec.LastTimePressed == 0 || now - aControlRec.LastTimePressed > SendKeyEnv().DoubleClickTime())
                aControlRec.LastTimePressed = now;
            else
                send(2);
        }
        break;
    case tshkkCtrlE:
        if (ctrl) {
            send(1);
            result = true;
        }
        break;
    }
    // Shift+Enter breaks the line itself, whatever the edit would make of it.
    if (!sent && shift) {
        if (aRichEdit)
            aRichEdit->SetSelText(QStringLiteral("\n"));
        Key = 0;
        result = true;
    }
    return result;
}

bool MessageEditSendKey(TCustomMemo *aEdit, bool aSendEnabled, const TNotifyEvent &aSend, Word &aKey, TShiftState aShift,
                        TEditSendKeyState &aState)
{
    // ProccesKey may set or clear the time, so it is copied back even when the key was not used.
    TEditControlRec rec;
    rec.LastTimePressed = aState.LastTimePressed;
    const bool used = ProccesKey(aEdit, aSendEnabled, [&aSend] { aSend(nullptr); }, aKey, aShift, rec);
    aState.LastTimePressed = rec.LastTimePressed;
    return used;
}
