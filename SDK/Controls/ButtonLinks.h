#pragma once
// What the drawn buttons share about the components they point at: a drop-down menu and an
// image list. A button is told when either is freed, and when its menu closes.
#include "platform/Events.h"
#include "platform/WinTypes.h"

class TComponent;
class TCustomImageList;
class TPopupMenu;

// Points aField at aValue: the menu it leaves forgets aButton, the new one tells aButton when
// it closes (aClosed) and when it is freed. False when aField held aValue already.
bool LinkDropDownMenu(TComponent *aButton, TPopupMenu *&aField, TPopupMenu *aValue, const TNotifyEvent &aClosed);
// Points aField at the copy of aValue for aPPI (none for none), the free notice moving with
// it. False when aField held that list already.
bool LinkScaledImages(TComponent *aButton, TCustomImageList *&aField, TCustomImageList *aValue, Integer aPPI);
