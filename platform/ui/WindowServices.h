#pragma once
// The program-wide objects of the window layer: the screen (its provider and the cursor
// forced on every window), the application (hints), the popup menus' list and the menus
// being tracked, the order of the top-level windows, the drag and the kept focus under way,
// the menus' font, and the tables of the windowed controls' handles and the menu items'
// command numbers. Screen() and Application() read
// them from the installed set; the program's application object holds one, a test makes
// its own for its scope. Made and ended on the main thread while Qt's application object
// exists, so the hint window goes before Qt does.
#include "platform/Services.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Screen.h"

#include <QPointer>

#include <memory>
#include <unordered_map>
#include <vector>

class QObject;
class QWidget;
class TControl;
class TPopupList;
class TPopupMenu;
class TWinControl;

// The identifiers the layer hands out are the program's, not a set's: a set made inside
// another shares them with it, as a control or window made under the outer set may go under
// the inner one (a base, so that it is made while the outer set is still the installed one).
struct TWindowIdTables
{
    TWindowIdTables();
    // The windowed controls by their handles (FindControl).
    struct TControlHandles
    {
        std::unordered_map<HWND, TWinControl *> Controls;
    };
    // The command numbers of the live menu items: each item takes the next free one, so that
    // a command posted for an item that has gone meanwhile finds nothing rather than another.
    struct TMenuCommands
    {
        std::vector<bool> Used = std::vector<bool>(65536, false);
        Word Next = 1;
    };
    // The order of the top-level windows and the handles they were given (WindowStack.cpp):
    // made on first use in the main thread, ended with the last set that shares it.
    struct TWindowOrder
    {
        std::unique_ptr<QObject> Stack;
    };
    std::shared_ptr<TControlHandles> ControlHandles;
    std::shared_ptr<TMenuCommands> MenuCommands;
    std::shared_ptr<TWindowOrder> WindowOrder;
};

class TWindowServices : public TWindowIdTables, public TServiceSet<TWindowServices>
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
    // The watch over the user's key and mouse input to any window (the time since the last
    // one, for what waits for the user to be idle), made on first use.
    std::unique_ptr<QObject> UserInputClock;
    // The menus open now (a menu opened over another on purpose makes two).
    std::vector<TPopupMenu *> TrackedMenus;
    // The program's log window while it exists (SDK/Windows' ShowLogForm): it frees itself
    // when closed; one still open when the set ends goes with the set.
    TForm *LogForm = nullptr;
    // The control a drag of ours is under way from.
    TControl *DragSource = nullptr;
    // The control widget that keeps the focus of its form while a popup menu or another
    // window has it (ControlWidget.cpp).
    QPointer<QWidget> KeptFocus;
    // The font popup menus are drawn in (SystemMenuFont).
    TFont MenuFont;
};
