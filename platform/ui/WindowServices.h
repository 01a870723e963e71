#pragma once
// The program-wide objects of the window layer: the screen (its provider and the cursor
// forced on every window), the application (hints) and the popup menus' list and the menus
// being tracked. Screen() and Application() read
// them from the installed set; the program's application object holds one, a test makes
// its own for its scope. Made and ended on the main thread while Qt's application object
// exists, so the hint window goes before Qt does.
#include "platform/Services.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Screen.h"

#include <memory>
#include <vector>

class TPopupList;
class TPopupMenu;

class TWindowServices : public TServiceSet<TWindowServices>
{
public:
    static constexpr const char *kName = "window services";
    TWindowServices();
    ~TWindowServices();

    TScreen Screen;
    TApplication Application;
    // The screen's density when the program started and the density its forms are scaled
    // to (FormScaling: read from the screen on first use, or set at start-up).
    struct TStartDPIs
    {
        bool Read = false;
        Integer StartScreenPPI = 96;
        Integer AppliedDPI = 96;
    };
    TStartDPIs StartDPIs;
    // The list every popup menu joins (made by the first menu, PopupList()); its window goes
    // with the set, and the menus still in it are told.
    std::unique_ptr<TPopupList> Popups;
    // The menus open now (a menu opened over another on purpose makes two).
    std::vector<TPopupMenu *> TrackedMenus;
    // The program's log window while it exists (SDK/Windows' ShowLogForm): it frees itself
    // when closed; one still open when the set ends goes with the set.
    TForm *LogForm = nullptr;
};
