#include "platform/ui/WindowServices.h"

#include "platform/ui/Menus.h"

TWindowServices::TWindowServices() = default;

TWindowServices::~TWindowServices()
{
    // A window still open goes first, then the hint window: both are on the screen.
    delete LogForm;
    Application.CancelHint();
    TrackedMenus.clear();
    Popups.reset();
}
