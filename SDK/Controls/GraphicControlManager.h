#pragma once
// The hover manager shared by every drawn button.
//
// A window-less control learns that the mouse left it only from its parent, and the parent
// does not always tell (the mouse leaves fast, or straight into another window). The
// buttons report entering and leaving here; while one is hot, a poll every second on the
// manager's own window checks the cursor, and once it is outside the button that button
// gets its mouse-leave message after all. The poll stops as soon as no button is hot.
//
// The manager also carries a "swallow one click" request (a caption drag sets it so that
// the release ending a drag is no click) and passes the desktop's theme change on to the
// controls that asked for it, as message RM_GRAPHIC_THEME_CHANGED. The desktop's theme,
// the application's palette and its widget style changing all count as a theme change.
//
// One manager for the program, reference counted: each button acquires it when made and
// releases it when freed; it lives in the installed controls services. Main thread only.
#include "platform/Component.h"
#include "platform/ui/Controls.h"

#include <memory>
#include <vector>

class TThemeChangeWatcher;

// The desktop's visual theme changed (to the manager's window).
constexpr UINT WM_THEMECHANGED = 0x031A;
// Sent to every control on the manager's theme-change list.
constexpr UINT RM_GRAPHIC_THEME_CHANGED = WM_USER + 475;
// The id of the mouse-leave poll on the manager's window, and its period.
constexpr UINT_PTR kMouseLeaveTimerID = 5001;
constexpr UINT kMouseLeaveTimerMs = 1000;

// What runs the mouse-leave poll. By default a window timer delivering WM_TIMER to the
// manager's window; a test puts in one it drives itself (sending the WM_TIMER).
class TMouseLeavePollTimer
{
public:
    virtual ~TMouseLeavePollTimer() = default;
    virtual void Start(HWND aWnd, UINT_PTR aID, UINT aMs) = 0;
    virtual void Stop(HWND aWnd, UINT_PTR aID) = 0;
};
// Puts a poll in for the installed controls services (not owned: it must outlive its use);
// nullptr gives the window timer back.
void SetMouseLeavePollTimer(TMouseLeavePollTimer *aTimer);

class TGraphicControlManager : public TComponent
{
public:
    TGraphicControlManager();
    ~TGraphicControlManager() override;

    // Its own message window: the poll's timer messages and the theme change arrive there.
    HWND Handle() const { return FWindowHandle; }

    // The theme-change list.
    void AddHTC(TControl *aCmp);
    void RemoveHTC(TControl *aCmp);
    bool HasHTC(const TControl *aCmp) const;

    // A control reports the mouse coming in: a control watched before gets its mouse-leave
    // message now, and the poll watches this one.
    void MouseEnterCtrl(TControl *aCtrl);
    // A control reports the mouse going out: when it is the watched one, the poll stops.
    void MouseLeaveCtrl(TControl *aCtrl);
    void SetMouseLeaveTimer(bool aEnabled);
    // The watched control (nullptr when none) and the poll's timer id (0 when it is off).
    TControl *WatchedControl() const { return FMouseLeaveCtrl; }
    UINT_PTR MouseLeaveTimerID() const { return FMouseLeaveTimerID; }

    // The next click of aControl is to be dropped.
    void setCancelOneClick(TControl *aControl) { FCancelOneClickControl = aControl; }
    TControl *CancelOneClickControl() const { return FCancelOneClickControl; }
    // True once when aControl is the one whose click is to be dropped (the request is
    // used up).
    bool getIsCancelOneClick(TControl *aControl);
    void removeCancelOneClick(TControl *aControl);

    // A control going away: it is no longer watched, listed or named.
    void ForgetControl(TControl *aControl);

private:
    void WndProc(TMessage &aMessage);
    void MouseLeaveTimer();
    void ThemeChanged();

    UINT_PTR FMouseLeaveTimerID = 0;
    TControl *FMouseLeaveCtrl = nullptr;
    std::vector<TControl *> FList;
    HWND FWindowHandle = 0;
    TControl *FCancelOneClickControl = nullptr;
    bool FDestroying = false;
    // Hears Qt's theme, palette and style changes and posts the theme change here.
    std::unique_ptr<TThemeChangeWatcher> FThemeWatcher;
};

// The manager of the installed controls services, made on first use; raises when no
// services are installed.
TGraphicControlManager *AcquireGraphicControlManager();
// One release per acquire; aControl (the releasing control) is forgotten. The last release
// frees the manager.
void ReleaseGraphicControlManager(TControl *aControl);
// The manager when it exists (nullptr otherwise, or without services).
TGraphicControlManager *GraphicControlManager();
