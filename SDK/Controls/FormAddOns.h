#pragma once
// Behaviour added to a form without deriving from it, each by hooking the form's
// window procedure (SDK/Controls/HookList.h): an extra button in the caption bar that posts
// WM_ADDBTN_CLICKED to the form, focus given back to the window that was active before the
// form when it closes, a flashing task-bar entry, and translucency while the form is
// inactive and the mouse is away. Also routines that show a form with or without
// activating it and bring a window to the front. Main thread only.
//
// What the desktop does not let a Linux client do is done where the client can, or kept as
// state and said in the log once: the window manager draws the caption, so the extra
// button is a small drawn control at the top-right corner of the form's client area (it
// keeps the caption rectangle, state and click rule too, for a frame that sends non-client
// messages); a program cannot stop the urgency hint it raised; there is no desktop window
// to activate.
//
// Window handles here are those of the window stack (WidgetHandle, platform/ui/
// WindowStack.h); messages to a form go to its control handle (TWinControl::Handle).
#include "SDK/Controls/HookList.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Timer.h"

#include <QString>

// Posted to a form (no parameters) when its extra caption button is clicked.
constexpr UINT WM_ADDBTN_CLICKED = WM_USER + 111;

// The sizes of the caption's small buttons and of the sizing frame, at 96 dpi, scaled to
// the form's density when used.
struct TCaptionButtonMetrics
{
    Integer SmallButtonWidth = 18;
    Integer SmallButtonHeight = 18;
    Integer FrameWidth = 4;
    Integer FrameHeight = 4;
    // The drawn button's distance from the client area's top and right edges.
    Integer StripMargin = 2;
};
inline const TCaptionButtonMetrics kCaptionButtonMetrics;

// The stand-in for the desktop's window: a handle that names no window of ours.
HWND GetDesktopWindow();
// Brings a window to the foreground: ours is raised and activated; the desktop cannot be
// (logged once). Every request goes to the hook first, when one is set.
void SetForegroundWindow(HWND aWnd);
// Test hook: sees every foreground request; nullptr for none.
using TForegroundRequestHook = void (*)(HWND aWnd);
void SetForegroundRequestHook(TForegroundRequestHook aHook);

// With aNoActivate the form is shown without taking the focus (its window disabled for the
// while and enabled again whatever happens): a minimized form as it is, with
// aShowOnTopNoActivate raised on top, otherwise brought to the foreground. Without it the
// form is restored, shown, fitted into the work area and brought to the foreground.
void ShowFormNoActivate(TCustomForm *aForm, bool aNoActivate, bool aShowOnTopNoActivate);
// Shows the form (restored when it was minimized) and brings it in front of the others: what
// a window opened once more from a menu does.
void ShowFormOnTop(TCustomForm *aForm);
// Moves the form onto a work area (FitBoundsToWorkArea) when it is not on one.
void FitFormToWorkArea(TCustomForm *aForm);
// Whether the window stays on top of the others.
bool IsWindowTopMost(HWND aWnd);
// Puts the window on top of the others without resizing it, activated only with
// aActivate, moved to (aX, aY) unless either is -1.
void BringWindowToFront(HWND aWnd, bool aActivate, Integer aX, Integer aY);
// The first visible, enabled, titled window of another thread below aWnd in the z-order,
// and its title; 0 and an empty title when there is none. A Linux client sees only its own
// windows, all of the main thread, so this finds nothing there.
HWND FindNextAppWindow(HWND aWnd, QString &aCaption);

enum TButtonStateSet { bssPressed, bssMouseInside, bssActive };
using TButtonStates = unsigned;
constexpr TButtonStates ButtonState(TButtonStateSet aState) { return 1u << aState; }

class TAddBtnController;

// The extra button where the client draws it: the window manager owns the caption bar, so
// the button stands at the top-right corner of the form's client area, above the form's
// other controls. The form (its parent) frees it.
class TAddBtnStrip : public TCustomControl
{
public:
    explicit TAddBtnStrip(TAddBtnController *aController);
    TAddBtnController *Controller() const { return FController; }

protected:
    void Paint() override;
    void MouseEnter() override;
    void MouseLeave() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;

private:
    friend class TAddBtnController;
    TAddBtnController *FController;
};

// An extra button in the form's caption bar, left of the system buttons. A press and a
// release inside it post WM_ADDBTN_CLICKED to the form.
class TAddBtnController : public TComponent
{
public:
    explicit TAddBtnController(TComponent *aOwner = nullptr);
    ~TAddBtnController() override;

    TCustomForm *CheckingForm() const { return FCheckingForm; }
    void SetCheckingForm(TCustomForm *aForm);
    bool ExButtonVisible() const { return FExButtonVisible; }
    void SetExButtonVisible(bool aValue);
    TButtonStates ExButtonState() const { return FExButtonState; }
    void SetExButtonState(TButtonStates aValue);
    // The button's rectangle relative to the form's window; (-1, -1, -1, -1) until shown.
    TRect BtnRect() const { return FBtnRect; }

    Integer BtnCount() const { return 1; }
    Integer BtnWidth() const;
    Integer BtnHeight() const;
    // The drawn button in the client area while the button is visible (nullptr before).
    TAddBtnStrip *Strip() const { return FStrip; }

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    friend class TAddBtnStrip;
    void PlaceStrip();
    void DetachStrip();
    // The strip's own mouse: a press and a release over it click as in the caption.
    void StripPress();
    void StripRelease(bool aInside);
    void HookProc(THookComponent *aSender, TComponent *aOwner, Integer aCallID, TMessage &aMessage,
                  const TNextWndMethod &aNext);
    void Hook();
    void UnHook();
    void CalcBtnRect();
    void PaintButton();
    bool InsideButton(LPARAM aScreenPoint) const;

    TCustomForm *FCheckingForm = nullptr;
    TRect FBtnRect = TRect(-1, -1, -1, -1);
    bool FExButtonVisible = false;
    TButtonStates FExButtonState = 0;
    bool FPaintOnce = false;
    TAddBtnStrip *FStrip = nullptr;
};

// Gives the focus back, when the form closes, to the window that was active before it.
class TFocusController : public TComponent
{
public:
    explicit TFocusController(TComponent *aOwner = nullptr);
    ~TFocusController() override;

    TCustomForm *CheckingForm() const { return FCheckingForm; }
    void SetCheckingForm(TCustomForm *aForm);
    // The window that lost the activation to the form (0 for none).
    HWND PrevWindowHandle = 0;
    // To the remembered window, else the next window of another program, else the desktop.
    void BringFocusBack();

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    void HookProc(THookComponent *aSender, TComponent *aOwner, Integer aCallID, TMessage &aMessage,
                  const TNextWndMethod &aNext);
    TCustomForm *FCheckingForm = nullptr;
};

// Flashes the form's task-bar entry until stopped; the request is renewed every 24 hours.
class TBlinkingController : public TComponent
{
public:
    // The owner is the form, or a control on it.
    explicit TBlinkingController(TComponent *aOwner);
    ~TBlinkingController() override;

    bool Blinking() const { return FBlinking; }
    void SetBlinking(bool aValue);
    // When blinking starts while the form is in front, the desktop comes to the front
    // first, so that the flashing can be seen.
    bool BringFormDownAtFirst = true;
    void DoBlink(bool aBlink);
    TCustomForm *OwnerForm() const { return FOwnerForm; }
    TTimer &TimerPostBlinking() { return *FTimerPostBlinking; }

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    void TimerPostBlinkingTimer(TComponent *aSender);
    bool FBlinking = false;
    TCustomForm *FOwnerForm = nullptr;
    std::unique_ptr<TTimer> FTimerPostBlinking;
};

// Makes its owner form translucent while the form is inactive and the mouse is away.
class TTransparencyController : public TComponent
{
public:
    explicit TTransparencyController(TComponent *aOwner);
    ~TTransparencyController() override;

    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool aValue);
    // Opacity in percent while the form is active (or the mouse is over it) and otherwise.
    Integer ActiveTransparency() const { return FActiveTransparency; }
    void SetActiveTransparency(Integer aValue);
    Integer NonActiveTransparency() const { return FNonActiveTransparency; }
    void SetNonActiveTransparency(Integer aValue);
    // aSetTransparent: the form is being deactivated.
    void InvalidateTransparency(bool aSetTransparent);
    bool IsMouseOverForm() const;
    // What the form was last given: whether it blends, and its alpha (0..255).
    bool AlphaBlend() const { return FAlphaBlend; }
    Byte AlphaBlendValue() const { return FAlphaBlendValue; }
    TTimer &Timer() { return *FTimer; }

private:
    void HookProc(THookComponent *aSender, TComponent *aOwner, Integer aCallID, TMessage &aMessage,
                  const TNextWndMethod &aNext);
    void TimerTimer(TComponent *aSender);
    TCustomForm *Form() const;
    std::unique_ptr<TTimer> FTimer;
    bool FTransparent = false;
    Integer FActiveTransparency = 100;
    Integer FNonActiveTransparency = 100;
    bool FAlphaBlend = false;
    Byte FAlphaBlendValue = 255;
};
