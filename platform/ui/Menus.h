#pragma once
// The popup menu base: what a control offers on a context-menu request. The base only
// records where and for whom it was asked and tells OnPopup; menus that draw themselves
// derive from it and show their rows in Popup.
#include "platform/Component.h"
#include "platform/Events.h"
#include "platform/ui/Types.h"

class TPopupMenu : public TComponent
{
public:
    explicit TPopupMenu(TComponent *aOwner = nullptr) : TComponent(aOwner) {}
    // Shows the menu at a screen point.
    virtual void Popup(Integer X, Integer Y);
    // The control the menu was last opened for.
    TComponent *PopupComponent = nullptr;
    TPoint PopupPoint;
    TNotifyEvent OnPopup;
};
