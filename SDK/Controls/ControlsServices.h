#pragma once
// The program-wide objects of the controls: the balloons' controller, the controller of
// delayed events (its timer), the hover manager of the drawn buttons and the store of vector
// images with its shared image lists. The program's application object holds one set, a test
// makes its own for its scope; made and ended on the main thread while Qt's application
// object exists, so timers, windows and images go before Qt does.
#include "SDK/Controls/ListColors.h"
#include "platform/Services.h"
#include "platform/WinTypes.h"

#include <QString>

#include <map>
#include <memory>

class TDaleyEventController;
class TGlobalCtrl;
class TGraphicControlManager;
class TMouseLeavePollTimer;
class TSyncBlinker;
class TVGPImageContainer;
class QSvgRenderer;

class TControlsServices : public TServiceSet<TControlsServices>
{
public:
    static constexpr const char *kName = "controls services";
    TControlsServices();
    ~TControlsServices();

    // The balloons' controller, made on first use (TGlobalCtrl::Instance).
    std::unique_ptr<TGlobalCtrl> BalloonCtrl;
    // Made by the first delayed event.
    std::unique_ptr<TDaleyEventController> DelayEvents;
    // The hover manager of the drawn buttons: made by the first acquire, freed by the last
    // release (or with the set, whatever the count).
    std::unique_ptr<TGraphicControlManager> GraphicControls;
    Integer GraphicControlsRefs = 0;
    // What runs the hover manager's mouse-leave poll (not owned; null: a window timer).
    TMouseLeavePollTimer *MouseLeavePoll = nullptr;
    // Made on first use (GetVGPImageContainer); VGPImageList16 and its kind point into it.
    std::unique_ptr<TVGPImageContainer> VGPImages;
    // The vector drawings of the bitmap strips by upper-case name, parsed once each (null:
    // the strip has none).
    std::map<QString, std::shared_ptr<QSvgRenderer>> StripVectors;
    // The colours of the list and message views in force (ListColors).
    TListColors ListColors;
    // The shared blink clock: made by the first subscriber, freed when the last one leaves
    // (or with the set). Declared last so that it goes first, before the timers' services.
    std::unique_ptr<TSyncBlinker> SyncBlinker;
};
