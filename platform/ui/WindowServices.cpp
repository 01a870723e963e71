#include "platform/ui/WindowServices.h"

#include "platform/ui/Menus.h"

TWindowServices::TWindowServices() = default;

TWindowServices::~TWindowServices()
{
    // The hint window first: it is a window on the screen.
    Application.CancelHint();
    TrackedMenus.clear();
    Popups.reset();
}
