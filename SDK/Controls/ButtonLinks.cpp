/*
 * Keeps a button's pointer to a menu or image list in step with its notifications: the old
 * component is unhooked before the field changes, the new one hooked after.
 */
#include "SDK/Controls/ButtonLinks.h"

#include "SDK/Controls/DPIScaled.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Menus.h"

bool LinkDropDownMenu(TComponent *aButton, TPopupMenu *&aField, TPopupMenu *aValue, const TNotifyEvent &aClosed)
{
    if (aValue == aField)
        return false;
    if (aField) {
        aField->ClosedObservers.Remove(aClosed);
        aField->RemoveFreeNotification(aButton);
    }
    aField = aValue;
    if (aField) {
        aField->FreeNotification(aButton);
        aField->ClosedObservers.Add(aClosed);
    }
    return true;
}

bool LinkScaledImages(TComponent *aButton, TCustomImageList *&aField, TCustomImageList *aValue, Integer aPPI)
{
    // The comparison below uses the scaled list, so a new aPPI can replace the field's list though
    // aValue stays the same.
    TCustomImageList *scaled = aValue ? GetImageListForDPI(aPPI, aValue) : nullptr;
    if (scaled == aField)
        return false;
    if (aField)
        aField->RemoveFreeNotification(aButton);
    aField = scaled;
    if (aField)
        aField->FreeNotification(aButton);
    return true;
}
