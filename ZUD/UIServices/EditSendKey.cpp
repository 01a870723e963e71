/*
 * Passes an editor's key to the handler lent by the window services' set, or treats Ctrl+Enter as
 * the send key when there is none.
 */
#include "ZUD/UIServices/EditSendKey.h"

#include "ZUD/UIServices/UIServicesSet.h"

bool ProcessEditSendKey(TCustomMemo *aEdit, bool aSendEnabled, const TNotifyEvent &aSend, Word &aKey, TShiftState aShift,
                        TEditSendKeyState &aState)
{
    if (TUIServicesSet *set = TUIServicesSet::Current(); set && set->EditSendKey)
        return set->EditSendKey(aEdit, aSendEnabled, aSend, aKey, aShift, aState);
    if (aKey != VK_RETURN || !(aShift & ssCtrl))
        return false;
    // Swallowed even while sending is disabled, so Ctrl+Enter never reaches the edit.
    aKey = 0;
    if (aSendEnabled && aSend)
        aSend(nullptr);
    return true;
}
