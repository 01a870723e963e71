#pragma once
// The program-wide objects of the controls: the balloons' controller, the controller of
// delayed events (its timer), the hover manager of the drawn buttons, the store of vector
// images with its shared image lists, the shared bitmap-strip sets, the window-procedure hooks
// and the custom popup menus' list. The program's application object holds one set, a test
// makes its own for its scope; made and ended on the main thread while Qt's application
// object exists, so timers, windows and images go before Qt does.
#include "SDK/Controls/ListColors.h"
#include "platform/RefCountedSlot.h"
#include "platform/Services.h"
#include "platform/WinTypes.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class TAbstractDrawable;
class TCustomStyleServices;
class TDaleyEventController;
class TExPopupCustomPopupList;
class THookList;
struct TResourcesRefContainer;
class TGlobalCtrl;
class TGraphicControlManager;
class THelpSystem;
class TPopupMenu;
class TMouseLeavePollTimer;
class TSyncBlinker;
class TVGPImageList;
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
    // The shared image lists of the store's sizes (VGPImageList16...200 read these; null until
    // the store makes them).
    TVGPImageList *VGPList16 = nullptr;
    TVGPImageList *VGPList21 = nullptr;
    TVGPImageList *VGPList26 = nullptr;
    TVGPImageList *VGPList44 = nullptr;
    TVGPImageList *VGPList200 = nullptr;
    Integer AlarmClockColorIndex = 0;
    Integer AlarmClockGrayIndex = 0;
    // The signed-in user's avatar (owned by the main windows that set it).
    TAbstractDrawable *CurrentAvatar = nullptr;
    // The shared bitmap-strip sets by cell size (AcquireResourceImages; null until the first).
    std::unique_ptr<std::vector<std::unique_ptr<TResourcesRefContainer>>> ResourceImages;
    // The window-procedure hooks (HookWndProc): made by the first hook, freed by the last
    // unhook (or with the set).
    std::unique_ptr<THookList> Hooks;
    // The list of the custom popup menus (ExPopupCustomPopupList, made by the first).
    std::unique_ptr<TExPopupCustomPopupList> CustomPopups;
    // The help system: made by the first acquire, freed by the last release (or with the set).
    TRefCountedSlot<THelpSystem> Help;
    // The menu an edit without its own offers (DefaultEditPopupMenu; not owned).
    TPopupMenu *DefaultEditMenu = nullptr;
    // The vector drawings of the bitmap strips by upper-case name, parsed once each (null:
    // the strip has none).
    std::map<QString, std::shared_ptr<QSvgRenderer>> StripVectors;
    // The colours of the list and message views in force (ListColors).
    TListColors ListColors;
    // The active style (StyleServices), made with the set.
    std::unique_ptr<TCustomStyleServices> Style;
    // Whether controls without style elements are drawn with the system style
    // (UseSystemStyleForUnstyledControls) and whether a visual style draws the flat frames
    // (FlatControlsStyled).
    bool UseSystemStyleForUnstyled = false;
    bool FlatControlsStyled = false;
    // Message dialogs: the user's "ModalDialogsOldStyle" (UseOldStyleDialogs) and the depth of
    // closing every window (TotalCloseCounter).
    bool UseOldStyleDialogs = false;
    Integer TotalCloseCounter = 0;
    // The platform's limits the window add-ons have said in the log (once each per set).
    bool AddOnsSaidNoDesktop = false;
    bool AddOnsSaidNoFlashStop = false;
    // The shared folders' rewrites (vpnCorrectURL, vpnCorrectPasteText): filled at start-up
    // by the program when it has shared folders; empty: a path stays as it is. Called from any
    // thread; true when the text was rewritten.
    std::function<bool(QString &aText)> CorrectUrl;
    std::function<bool(QString &aText)> CorrectPasteText;
    // The shared blink clock: made by the first subscriber, freed when the last one leaves
    // (or with the set). Declared last so that it goes first, before the timers' services.
    std::unique_ptr<TSyncBlinker> SyncBlinker;
};
