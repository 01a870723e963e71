#include "platform/ui/Menus.h"

void TPopupMenu::Popup(Integer X, Integer Y)
{
    PopupPoint = Point(X, Y);
    if (OnPopup)
        OnPopup(this);
}
