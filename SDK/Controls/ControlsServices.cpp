#include "SDK/Controls/ControlsServices.h"

#include "SDK/Controls/DelayEvent.h"
#include "SDK/Controls/GraphicControlManager.h"
#include "SDK/Controls/SyncBlinker.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/Controls/WTBalloonHint.h"

TControlsServices::TControlsServices() = default;

TControlsServices::~TControlsServices()
{
    // Balloons draw with the stored images: they go first.
    BalloonCtrl.reset();
    FreeVGPImageContainer();
    DelayEvents.reset();
    GraphicControls.reset();
    GraphicControlsRefs = 0;
}
