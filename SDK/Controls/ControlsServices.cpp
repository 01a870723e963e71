#include "SDK/Controls/ControlsServices.h"

#include "SDK/Controls/DelayEvent.h"
#include "SDK/Controls/GraphicControlManager.h"
#include "SDK/Controls/VGPImageList.h"

TControlsServices::TControlsServices() = default;

TControlsServices::~TControlsServices()
{
    FreeVGPImageContainer();
    DelayEvents.reset();
    GraphicControls.reset();
    GraphicControlsRefs = 0;
}
