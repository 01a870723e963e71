#include "SDK/Controls/ControlsServices.h"

#include "SDK/Controls/ControlColors.h"
#include "SDK/Controls/DelayEvent.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/HelpSystem.h"
#include "SDK/Controls/HookList.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/GraphicControlManager.h"
#include "SDK/Controls/SyncBlinker.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/Controls/WTBalloonHint.h"

TControlsServices::TControlsServices()
    : Style(std::make_unique<TCustomStyleServices>(QStringLiteral("Windows"), true))
{
}

TControlsServices::~TControlsServices()
{
    // The blink clock holds a reference on a shared image set: it goes before the sets.
    SyncBlinker.reset();
    // Hooks give the hooked controls their own procedures back while those still exist.
    Hooks.reset();
    CustomPopups.reset();
    std::unique_ptr<THelpSystem> help = Help.Take();
    help.reset();
    // Balloons draw with the stored images: they go first.
    BalloonCtrl.reset();
    ResourceImages.reset();
    FreeVGPImageContainer();
    DelayEvents.reset();
    GraphicControls.reset();
    GraphicControlsRefs = 0;
}
