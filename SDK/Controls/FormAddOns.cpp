/*
 * Shows forms and brings them to the front, fits them to the work area, and implements the
 * components that attach to a form: an extra caption button, the return of focus on closing,
 * flashing and translucency. The caption button, focus and translucency controllers hook the
 * form's window procedure with HookWndProc, and each hook hands the message on through aNext
 * besides doing its own work. The flashing controller hooks nothing and renews its request from a
 * timer. A form that a controller refers to but does not own is watched with FreeNotification, and
 * Notification drops the pointer when that form goes. The caption button is drawn by a strip in
 * the client area that reports presses to its controller, which posts WM_ADDBTN_CLICKED to the
 * form.
 */
#include "SDK/Controls/FormAddOns.h"
#include "SDK/Controls/ControlsServices.h"

#include "SDK/Controls/ControlColors.h"
#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Log.h"
#include "SDK/ui/WindowCover.h"
#include "platform/Messages.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WinMessages.h"
#include "platform/ui/WindowStack.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

#include <exception>

namespace {

// Non-client messages: the caption bar and frame drawn around a window's client area. The
// window layer sends none of them by itself (the window manager owns the frame); the extra
// caption button reacts when someone delivers them.
constexpr UINT kAddOnsNcHitTest = 0x0084;
constexpr UINT kAddOnsNcActivate = 0x0086;
// The non-client mouse messages and the hit test carry screen coordinates in LParam, so
// InsideButton has to subtract the form's position before it compares.
constexpr UINT kAddOnsNcMouseMove = 0x00A0;
constexpr UINT kAddOnsNcLButtonDown = 0x00A1;
constexpr UINT kAddOnsNcLButtonUp = 0x00A2;
// The hit-test answer "sizing border": neither a caption drag nor a caption click.
constexpr LRESULT kAddOnsHitBorder = 18;
// Activation codes of WM_ACTIVATE that make the window the active one.
constexpr WPARAM kAddOnsWaActive = 1;
constexpr WPARAM kAddOnsWaClickActive = 2;
// The desktop stand-in: a handle no window of ours is ever given.
constexpr HWND kAddOnsDesktopWindow = ~HWND(0);
// Flashing renews its request this often (24 hours).
constexpr Cardinal kAddOnsBlinkRenewMs = 86400000;
// While the mouse is over a translucent form it is polled this often.
constexpr Cardinal kAddOnsMousePollMs = 600;

// The hook observes and does not replace: SetForegroundWindow calls it first and then carries on
// with the request.
TForegroundRequestHook AddOnsForegroundHook = nullptr; // static: test hook

// Each limit of the platform is said once per run (per controls set), not once per call.
void AddOnsLogOnce(bool &aSaid, const QString &aText)
{
    if (aSaid)
        return;
    // Set before logging, so a nested call made while Log runs already finds the flag set.
    aSaid = true;
    Log(aText);
}

QWidget *AddOnsWindowOf(TCustomForm *aForm)
{
    return aForm ? aForm->Widget() : nullptr;
}

// Gives 0 for a null form and for a form without a widget, so callers need no check of their own
// before they compare or pass on the handle.
HWND AddOnsHandleOf(TCustomForm *aForm)
{
    QWidget *w = AddOnsWindowOf(aForm);
    return w ? WidgetHandle(w) : 0;
}

// The window layer does not say which window lost the activation; the window stack puts
// a window on top as it is activated, so the first visible one below it is the one that
// was in front before.
HWND AddOnsWindowBelow(HWND aWnd)
{
    bool passed = false;
    // With the order F, H (hidden), P and aWnd = F, F sets passed, H is skipped and P is returned.
    // An aWnd that is not in the list never sets passed, and the result is 0.
    for (HWND h : WindowsInZOrder()) {
        if (!passed)
            passed = h == aWnd;
        else if (IsWindowVisible(h))
            return h;
    }
    return 0;
}

} // namespace

// ---------------------------------------------------------------- unit routines

HWND GetDesktopWindow()
{
    // The value serves as a marker that SetForegroundWindow recognizes; there is no widget behind
    // it to move or raise.
    return kAddOnsDesktopWindow;
}

void SetForegroundRequestHook(TForegroundRequestHook aHook)
{
    AddOnsForegroundHook = aHook;
}

// The test hook sees every request, including those for the desktop marker and for handles that
// lead to no widget. After that the marker is only logged, and a handle without a widget is
// ignored silently.
void SetForegroundWindow(HWND aWnd)
{
    if (AddOnsForegroundHook)
        AddOnsForegroundHook(aWnd);
    if (aWnd == kAddOnsDesktopWindow) {
        AddOnsLogOnce(TControlsServices::Required().AddOnsSaidNoDesktop,
                      QStringLiteral("SetForegroundWindow: the desktop cannot be brought to the front here"));
        return;
    }
    if (QWidget *w = WidgetFromHandle(aWnd)) {
        w->raise();
        w->activateWindow();
    }
}

void FitFormToWorkArea(TCustomForm *aForm)
{
    if (!aForm)
        return;
    // FitBoundsToWorkArea corrects these copies in place and reports through changed, so a form
    // that already fits gets no SetBounds call and no resize handling.
    Integer left = aForm->Left(), top = aForm->Top(), width = aForm->Width(), height = aForm->Height();
    bool changed = false;
    FitBoundsToWorkArea(left, top, width, height, changed);
    if (changed)
        aForm->SetBounds(left, top, width, height);
}

void ShowFormOnTop(TCustomForm *aForm)
{
    if (!aForm)
        return;
    // A hidden form is set to wsNormal before Show, so it does not appear minimized or maximized.
    // A form that is already visible keeps a maximized state; only a minimized one is restored
    // below.
    if (!aForm->Visible()) {
        aForm->SetWindowState(wsNormal);
        aForm->Show();
    }
    if (aForm->WindowState() == wsMinimized)
        aForm->SetWindowState(wsNormal);
    aForm->BringToFront();
}

// With aNoActivate the form is disabled while it is being shown, and its enabled state and the
// show attribute are put back on the normal and on the exception path alike. Without aNoActivate,
// aShowOnTopNoActivate has no effect and the form is restored, shown, fitted and activated.
void ShowFormNoActivate(TCustomForm *aForm, bool aNoActivate, bool aShowOnTopNoActivate)
{
    if (!aForm)
        return;
    QWidget *w = AddOnsWindowOf(aForm);
    if (aNoActivate) {
        // The former state is remembered because the form may have been disabled on purpose;
        // setting it to true at the end would enable such a form.
        const bool wasEnabled = aForm->Enabled();
        aForm->SetEnabled(false);
        try {
            if (aForm->WindowState() == wsMinimized) {
                // Shown as it is, without taking the focus.
                if (w)
                    w->setAttribute(Qt::WA_ShowWithoutActivating, true);
                aForm->SetVisible(true);
            } else if (aShowOnTopNoActivate) {
                if (w) {
                    // Qt reads this attribute at the moment the window is shown, so it has to be
                    // set before SetVisible.
                    w->setAttribute(Qt::WA_ShowWithoutActivating, true);
                    aForm->SetVisible(true);
                    w->raise();
                    BringWindowToTop(WidgetHandle(w));
                }
            } else {
                aForm->SetVisible(true);
                SetForegroundWindow(AddOnsHandleOf(aForm));
            }
            // Catches the case where the on-top branch found no widget and therefore did nothing:
            // the form is still hidden here.
            if (!aForm->Visible())
                aForm->SetVisible(true);
        } catch (...) {
            aForm->SetEnabled(wasEnabled);
            if (w)
                w->setAttribute(Qt::WA_ShowWithoutActivating, false);
            throw;
        }
        aForm->SetEnabled(wasEnabled);
        if (w)
            w->setAttribute(Qt::WA_ShowWithoutActivating, false);
        return;
    }
    // The order matters: the form is restored and shown first, so that FitFormToWorkArea measures
    // the bounds of the normal window and not of a minimized one.
    if (aForm->WindowState() == wsMinimized)
        aForm->SetWindowState(wsNormal);
    if (!aForm->Visible())
        aForm->SetVisible(true);
    FitFormToWorkArea(aForm);
    SetForegroundWindow(AddOnsHandleOf(aForm));
}

bool IsWindowTopMost(HWND aWnd)
{
    QWidget *w = WidgetFromHandle(aWnd);
    return w && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

// A position of -1 in either coordinate means "leave the window where it is": (-1, 200) moves
// nothing, (0, 200) moves it. Unknown handles and widgets that are not top-level windows are
// ignored.
void BringWindowToFront(HWND aWnd, bool aActivate, Integer aX, Integer aY)
{
    QWidget *w = WidgetFromHandle(aWnd);
    if (!w || !w->isWindow())
        return;
    // Raising puts the window at the top of the order without making it stay there, which
    // is what lifting it to top-most and at once back gives elsewhere.
    if (aX != -1 && aY != -1)
        w->move(aX, aY);
    if (!w->isVisible()) {
        // Set only around show() and cleared at once, so that a later show of the same window by
        // other code activates it as usual.
        w->setAttribute(Qt::WA_ShowWithoutActivating, !aActivate);
        w->show();
        w->setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
    BringWindowToTop(aWnd);
    if (aActivate)
        w->activateWindow();
}

// Searches below aWnd in the stacking order for a visible, enabled window with a title that lives
// on another thread. The caption is cleared first, so it is empty whenever the result is 0. If
// aWnd is not in the order, nothing below it can be found.
HWND FindNextAppWindow(HWND aWnd, QString &aCaption)
{
    aCaption.clear();
    QWidget *own = WidgetFromHandle(aWnd);
    // A handle that leads to no widget falls back to the calling thread as the one whose windows
    // are skipped.
    QThread *ownThread = own ? own->thread() : QThread::currentThread();
    bool passed = false;
    for (HWND h : WindowsInZOrder()) {
        if (!passed) {
            passed = h == aWnd;
            continue;
        }
        QWidget *w = WidgetFromHandle(h);
        if (!w || w->thread() == ownThread || !w->isVisible() || !w->isEnabled())
            continue;
        // At most 259 characters are handed out: a title of 300 characters comes back as its first
        // 259.
        const QString title = w->windowTitle().left(259);
        if (title.isEmpty())
            continue;
        aCaption = title;
        return h;
    }
    return 0;
}

// ---------------------------------------------------------------- TAddBtnController

// ---------------------------------------------------------------- TAddBtnStrip

TAddBtnStrip::TAddBtnStrip(TAddBtnController *aController) : TCustomControl(nullptr), FController(aController)
{
    // Keeps the strip out of the form's tab order; it answers to the mouse only.
    TabStop = false;
}

void TAddBtnStrip::Paint()
{
    TCanvas &c = Canvas();
    // The strip keeps no state of its own and draws the controller's flags. After DetachStrip
    // there is no controller, and it draws as inactive, neither hot nor pushed.
    const TButtonStates state = FController ? FController->ExButtonState() : 0;
    const bool active = state & ButtonState(bssActive);
    // Needs all three flags, so a held button whose mouse-inside flag has been cleared is drawn
    // raised again, although bssPressed is still set.
    const bool pushed = (state & ButtonState(bssPressed)) && (state & ButtonState(bssMouseInside)) && active;
    const bool hot = state & ButtonState(bssMouseInside);
    const TRect r = ClientRect();
    const TStyleElement element = pushed ? seToolButtonPressed : hot ? seToolButtonHot : seToolButtonNormal;
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(hot && !pushed ? LightenColor(clBtnFace, 40) : clBtnFace);
    c.FillRect(r);
    if (!DrawStyleElement(c, element, r)) {
        // The classic caption button: raised, or sunken while pushed.
        TRect edge = r;
        Frame3D(c, edge, pushed ? clBtnShadow : clBtnHighlight, pushed ? clBtnHighlight : cl3DDkShadow, 1);
        Frame3D(c, edge, pushed ? cl3DDkShadow : cl3DLight, pushed ? cl3DLight : clBtnShadow, 1);
    }
    // The minimize glyph: a bar low in the button, a pixel further in while pushed.
    const Integer d = pushed ? 1 : 0;
    // Two pixels at 96 dpi, three at 144 (2 * 144 / 96), and never less than two at lower
    // densities.
    const Integer bar = std::max<Integer>(2, MulDiv(2, CurrentPPI(), 96));
    const Integer w = r.Width() / 2;
    const Integer x = r.Left + (r.Width() - w) / 2 + d;
    // For a 20 by 20 strip at 96 dpi, w is 10, x is 5 and y is 20 - 5 - 2 = 13, so the bar fills
    // rows 13 and 14. While pushed it starts at (6, 14).
    const Integer y = r.Bottom - r.Height() / 4 - bar + d;
    c.Brush().SetColor(active ? clBtnText : clGrayText);
    c.FillRect(Rect(x, y, x + w, y + bar));
}

// The repaint comes back by way of the controller: SetExButtonState calls PaintButton when the
// flags change, and that invalidates this strip.
void TAddBtnStrip::MouseEnter()
{
    TCustomControl::MouseEnter();
    if (FController)
        FController->SetExButtonState(FController->ExButtonState() | ButtonState(bssMouseInside));
}

void TAddBtnStrip::MouseLeave()
{
    TCustomControl::MouseLeave();
    if (FController)
        FController->SetExButtonState(FController->ExButtonState() & ~ButtonState(bssMouseInside));
}

void TAddBtnStrip::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TCustomControl::MouseDown(aButton, aShift, aX, aY);
    if (aButton == mbLeft && FController)
        FController->StripPress();
}

void TAddBtnStrip::MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TCustomControl::MouseUp(aButton, aShift, aX, aY);
    // The strip only reports whether the button was released over it; whether that counts as a
    // click is decided in StripRelease.
    if (aButton == mbLeft && FController)
        FController->StripRelease(ClientRect().Contains(Point(aX, aY)));
}

// ---------------------------------------------------------------- TAddBtnController

TAddBtnController::TAddBtnController(TComponent *aOwner) : TComponent(aOwner) {}

// The strip is a child of the form and can outlive the controller, so it is detached here and not
// deleted.
TAddBtnController::~TAddBtnController()
{
    DetachStrip();
    UnHook();
}

// Creates the strip on first need and afterwards only moves it. It runs again on each WM_SIZE
// while the button is visible, which keeps the strip at the right edge of the client area.
void TAddBtnController::PlaceStrip()
{
    if (!FCheckingForm || !FExButtonVisible)
        return;
    if (!FStrip) {
        FStrip = new TAddBtnStrip(this);
        FStrip->SetParent(FCheckingForm);
        // The strip has no owner component and is freed with its parent form. This notification
        // lets Notification clear FStrip, so the pointer does not dangle.
        FStrip->FreeNotification(this);
    }
    const Integer margin = MulDiv(kCaptionButtonMetrics.StripMargin, FCheckingForm->CurrentPPI(), 96);
    // With a client width of 400, a margin of 2 and a button width of 20, the left edge is 400 - 2
    // - 20 = 378.
    FStrip->SetBounds(FCheckingForm->ClientWidth() - margin - BtnWidth(), margin, BtnWidth(), BtnHeight());
    FStrip->Show();
    FStrip->BringToFront();
}

void TAddBtnController::DetachStrip()
{
    if (!FStrip)
        return;
    // The form frees the strip; it only stops answering to this controller.
    FStrip->RemoveFreeNotification(this);
    // The strip tests this pointer before each use, so from here on its mouse events reach nobody.
    FStrip->FController = nullptr;
    FStrip->Hide();
    FStrip = nullptr;
}

void TAddBtnController::StripPress()
{
    // bssActive is set along with the press because Paint shows the pushed look only when it is
    // present.
    SetExButtonState(FExButtonState | ButtonState(bssPressed) | ButtonState(bssMouseInside) | ButtonState(bssActive));
}

void TAddBtnController::StripRelease(bool aInside)
{
    // The pressed flag is tested before the state change below clears it. The click is posted
    // rather than sent, so its handler runs after this mouse event is finished and not in the
    // middle of it.
    if (aInside && (FExButtonState & ButtonState(bssPressed)) && FCheckingForm)
        PostMessage(FCheckingForm->Handle(), WM_ADDBTN_CLICKED, 0, 0);
    SetExButtonState(aInside ? (FExButtonState & ~ButtonState(bssPressed))
                             : (FExButtonState & ~(ButtonState(bssPressed) | ButtonState(bssMouseInside))));
}

Integer TAddBtnController::BtnWidth() const
{
    // Without a form the size is that at 96 dpi.
    const Integer ppi = FCheckingForm ? FCheckingForm->CurrentPPI() : 96;
    return MulDiv(kCaptionButtonMetrics.SmallButtonWidth, ppi, 96);
}

Integer TAddBtnController::BtnHeight() const
{
    const Integer ppi = FCheckingForm ? FCheckingForm->CurrentPPI() : 96;
    return MulDiv(kCaptionButtonMetrics.SmallButtonHeight, ppi, 96);
}

// Hook and UnHook are a pair and both work on the current FCheckingForm. The field has to be set
// before Hook, and UnHook has to run before it changes, or the old form keeps a hook to this
// controller.
void TAddBtnController::Hook()
{
    if (!FCheckingForm)
        return;
    FCheckingForm->FreeNotification(this);
    HookWndProc(this, FCheckingForm, TOnHookWndProc(this, &TAddBtnController::HookProc));
}

void TAddBtnController::UnHook()
{
    if (!FCheckingForm)
        return;
    FCheckingForm->RemoveFreeNotification(this);
    UnHookWndProc(this, FCheckingForm, TOnHookWndProc(this, &TAddBtnController::HookProc));
}

void TAddBtnController::SetCheckingForm(TCustomForm *aForm)
{
    if (aForm == FCheckingForm)
        return;
    DetachStrip();
    UnHook();
    FCheckingForm = aForm;
    FBtnRect = TRect(-1, -1, -1, -1);
    // Visibility does not carry over: for the new form SetExButtonVisible(true) has to be called
    // again.
    FExButtonVisible = false;
    FExButtonState = 0;
    FPaintOnce = false;
    Hook();
}

void TAddBtnController::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    if (aOperation == opRemove && aComponent == FStrip)
        FStrip = nullptr;
    if (aOperation == opRemove && aComponent == FCheckingForm) {
        // Unhooks while the pointer still names the form, then clears it. RemoveFreeNotification
        // is not needed, since the form itself is going away.
        UnHookWndProc(this, FCheckingForm, TOnHookWndProc(this, &TAddBtnController::HookProc));
        FCheckingForm = nullptr;
    }
}

// The rectangle is relative to the window's outer top-left corner, not to the client area, and
// serves the hit tests on non-client messages; the strip is placed separately. With a width of
// 400, a frame of 4, buttons 20 wide and BtnCount() 3, left is 400 - 4 - 80 = 316 and right is
// 334: one slot further left than the counted buttons.
void TAddBtnController::CalcBtnRect()
{
    if (!FCheckingForm)
        return;
    const Integer ppi = FCheckingForm->CurrentPPI();
    const Integer frameW = MulDiv(kCaptionButtonMetrics.FrameWidth, ppi, 96);
    const Integer frameH = MulDiv(kCaptionButtonMetrics.FrameHeight, ppi, 96);
    const Integer left = FCheckingForm->Width() - frameW - BtnWidth() * (BtnCount() + 1);
    FBtnRect = TRect(left, frameH + 2, left + BtnWidth() - 2, frameH + BtnHeight() - 2);
}

void TAddBtnController::PaintButton()
{
    if (!FExButtonVisible || !FCheckingForm)
        return;
    // The window manager draws the caption bar: the button is drawn in the client area.
    if (FStrip)
        FStrip->Invalidate();
}

void TAddBtnController::SetExButtonVisible(bool aValue)
{
    if (aValue == FExButtonVisible)
        return;
    FExButtonVisible = aValue;
    FPaintOnce = true;
    if (aValue) {
        CalcBtnRect();
        // Written to the field directly and before PlaceStrip, so a strip created there already
        // finds the active state when it first paints.
        FExButtonState = ButtonState(bssActive);
        PlaceStrip();
    } else {
        FExButtonState = 0;
        // The strip is only hidden and is used again the next time the button is shown.
        if (FStrip)
            FStrip->Hide();
    }
    PaintButton();
    if (FCheckingForm)
        FCheckingForm->Invalidate();
}

// Repaints only on a real change, so a stream of mouse-move messages with the same result causes
// no drawing.
void TAddBtnController::SetExButtonState(TButtonStates aValue)
{
    if (aValue == FExButtonState)
        return;
    FExButtonState = aValue;
    PaintButton();
}

bool TAddBtnController::InsideButton(LPARAM aScreenPoint) const
{
    // With the form at (100, 50), the screen point (420, 60) becomes (320, 10). The GET_ macros
    // keep the sign, which matters on monitors left of or above the primary one. FCheckingForm
    // must be set when this is called.
    const TPoint p(GET_X_LPARAM(aScreenPoint) - FCheckingForm->Left(), GET_Y_LPARAM(aScreenPoint) - FCheckingForm->Top());
    return FBtnRect.Contains(p);
}

void TAddBtnController::HookProc(THookComponent *, TComponent *, Integer aCallID, TMessage &aMessage,
                                 const TNextWndMethod &aNext)
{
    if (!FCheckingForm) {
        aNext(aCallID, aMessage);
        return;
    }
    if (aMessage.Msg == WM_NCPAINT) {
        // The form paints its frame first; then the rectangle is computed afresh and the strip
        // invalidated.
        aNext(aCallID, aMessage);
        if (FExButtonVisible) {
            FPaintOnce = false;
            CalcBtnRect();
            PaintButton();
        }
        return;
    }
    // The form handles the message first, so a Result written below replaces the form's own
    // answer.
    aNext(aCallID, aMessage);
    if (!FExButtonVisible)
        return;
    // Covers only the button's reactions: their exceptions are logged and end here, while those
    // thrown by the form's handling in aNext pass through to the caller.
    try {
        constexpr TButtonStates pressedInside = ButtonState(bssPressed) | ButtonState(bssMouseInside);
        switch (aMessage.Msg) {
        case kAddOnsNcMouseMove:
            if (InsideButton(aMessage.LParam))
                SetExButtonState(FExButtonState | ButtonState(bssMouseInside));
            else
                SetExButtonState(FExButtonState & ~ButtonState(bssMouseInside));
            break;
        case kAddOnsNcLButtonDown:
            if (InsideButton(aMessage.LParam))
                SetExButtonState(FExButtonState | pressedInside | ButtonState(bssActive));
            else
                SetExButtonState(FExButtonState & ~pressedInside);
            break;
        case kAddOnsNcLButtonUp:
            if (InsideButton(aMessage.LParam)) {
                // A release counts as a click only if the press flag is still set; a button
                // pressed elsewhere and released here posts nothing.
                if (FExButtonState & ButtonState(bssPressed))
                    PostMessage(FCheckingForm->Handle(), WM_ADDBTN_CLICKED, 0, 0);
                FExButtonState &= ~pressedInside;
                PaintButton();
            } else {
                FExButtonState &= ~ButtonState(bssPressed);
            }
            break;
        // A release in the client area cancels a pending press without a click.
        case WM_LBUTTONUP: FExButtonState &= ~ButtonState(bssPressed); break;
        case WM_SIZE:
            // The rectangle is measured from the right edge of the window, so each change of width
            // makes the old one stale.
            CalcBtnRect();
            PlaceStrip();
            PaintButton();
            aMessage.Result = 0;
            break;
        case kAddOnsNcHitTest:
            if (InsideButton(aMessage.LParam))
                aMessage.Result = kAddOnsHitBorder;
            break;
        case kAddOnsNcActivate:
            // WParam is nonzero when the frame is to be drawn active. Clearing bssActive turns the
            // strip's glyph gray.
            if (aMessage.WParam)
                SetExButtonState(FExButtonState | ButtonState(bssActive));
            else
                SetExButtonState(FExButtonState & ~ButtonState(bssActive));
            break;
        default: break;
        }
    } catch (...) {
        LogException(QStringLiteral("TAddBtnController.WndProc"), std::current_exception(), this);
    }
}

// ---------------------------------------------------------------- TFocusController

TFocusController::TFocusController(TComponent *aOwner) : TComponent(aOwner) {}

TFocusController::~TFocusController()
{
    PrevWindowHandle = 0;
    if (FCheckingForm) {
        FCheckingForm->RemoveFreeNotification(this);
        UnHookWndProc(this, FCheckingForm, TOnHookWndProc(this, &TFocusController::HookProc));
    }
}

// A form without an allocated handle is not accepted and leaves the controller with no form, so it
// has to be assigned again once its window exists.
void TFocusController::SetCheckingForm(TCustomForm *aForm)
{
    if (aForm == FCheckingForm)
        return;
    if (FCheckingForm) {
        FCheckingForm->RemoveFreeNotification(this);
        UnHookWndProc(this, FCheckingForm, TOnHookWndProc(this, &TFocusController::HookProc));
    }
    FCheckingForm = nullptr;
    // Only a form with a window can hand its activation on.
    if (aForm && aForm->HandleAllocated()) {
        // The window stack learns the order of activations only from its first use on:
        // start it now, so that the window in front before the form is known.
        WindowsInZOrder();
        FCheckingForm = aForm;
        FCheckingForm->FreeNotification(this);
        HookWndProc(this, FCheckingForm, TOnHookWndProc(this, &TFocusController::HookProc));
    }
}

void TFocusController::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    if (aOperation == opRemove && aComponent == FCheckingForm) {
        UnHookWndProc(this, FCheckingForm, TOnHookWndProc(this, &TFocusController::HookProc));
        FCheckingForm = nullptr;
        PrevWindowHandle = 0;
    }
}

// Tries the window remembered at the last activation, and searches for another only when none is
// remembered. A remembered window that is no longer visible does not start a search; the request
// then goes to the desktop.
void TFocusController::BringFocusBack()
{
    if (!FCheckingForm)
        return;
    HWND target = PrevWindowHandle;
    if (!target) {
        QString caption;
        target = FindNextAppWindow(AddOnsHandleOf(FCheckingForm), caption);
    }
    if (!target || !IsWindowVisible(target)) {
        SetForegroundWindow(GetDesktopWindow());
        return;
    }
    // The two -1 values keep the target window where it is.
    BringWindowToFront(target, true, -1, -1);
}

void TFocusController::HookProc(THookComponent *, TComponent *, Integer aCallID, TMessage &aMessage,
                                const TNextWndMethod &aNext)
{
    // Runs before the form sees WM_CLOSE, while its handle and its place in the window order can
    // still be used to find the target. A failure is logged and does not keep the form from
    // receiving the message.
    if (aMessage.Msg == WM_CLOSE) {
        try {
            BringFocusBack();
        } catch (...) {
            LogException(QStringLiteral("TFocusController.WndProc"), std::current_exception(), this);
        }
    }
    aNext(aCallID, aMessage);
    if (aMessage.Msg == WM_ACTIVATE) {
        // The activation code is in the low word and the high word tells whether the window is
        // minimized: 0x10001 still yields code 1.
        const WPARAM code = aMessage.WParam & 0xFFFF;
        // Deactivation forgets the remembered window. On activation the handle in LParam is
        // preferred, and the window order is asked only when LParam is 0.
        if (code != kAddOnsWaActive && code != kAddOnsWaClickActive)
            PrevWindowHandle = 0;
        else if (aMessage.LParam)
            PrevWindowHandle = HWND(aMessage.LParam);
        else
            PrevWindowHandle = AddOnsWindowBelow(AddOnsHandleOf(FCheckingForm));
    }
}

// ---------------------------------------------------------------- TBlinkingController

TBlinkingController::TBlinkingController(TComponent *aOwner)
    : TComponent(aOwner), FTimerPostBlinking(std::make_unique<TTimer>())
{
    // The timer stays off until SetBlinking starts it. The form to flash is the owner itself or
    // the parent form of an owning control; with another kind of owner FOwnerForm is not set here
    // and DoBlink returns at once.
    FTimerPostBlinking->SetEnabled(false);
    FTimerPostBlinking->SetInterval(kAddOnsBlinkRenewMs);
    FTimerPostBlinking->SetOnTimer(TNotifyEvent(this, &TBlinkingController::TimerPostBlinkingTimer));
    if (auto *form = dynamic_cast<TCustomForm *>(aOwner))
        FOwnerForm = form;
    else if (auto *control = dynamic_cast<TControl *>(aOwner))
        FOwnerForm = control->ParentForm();
    // Needed only when the form is not the owner, since an owner frees its components itself.
    if (FOwnerForm && FOwnerForm != aOwner)
        FOwnerForm->FreeNotification(this);
}

TBlinkingController::~TBlinkingController()
{
    FTimerPostBlinking->SetEnabled(false);
    // A form that is freeing its components has no window left to stop flashing.
    if (FOwnerForm && (FOwnerForm->ComponentState() & csDestroying))
        FOwnerForm = nullptr;
    // Comes after the check above: with FOwnerForm cleared, DoBlink finds no widget and touches
    // nothing of a form being destroyed.
    if (FBlinking)
        DoBlink(false);
    if (FOwnerForm && FOwnerForm != Owner())
        FOwnerForm->RemoveFreeNotification(this);
}

void TBlinkingController::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    if (aOperation == opRemove && aComponent == FOwnerForm)
        FOwnerForm = nullptr;
}

// Only starting has an effect on the window; stopping leaves a single log entry. Without a form or
// widget neither happens.
void TBlinkingController::DoBlink(bool aBlink)
{
    QWidget *w = AddOnsWindowOf(FOwnerForm);
    if (!w)
        return;
    if (aBlink) {
        // Until the user comes to the window.
        QApplication::alert(w, 0);
        return;
    }
    AddOnsLogOnce(TControlsServices::Required().AddOnsSaidNoFlashStop,
                  QStringLiteral("TBlinkingController: the desktop ends the flashing when the window is activated; "
                                 "it cannot be stopped earlier"));
}

void TBlinkingController::SetBlinking(bool aValue)
{
    if (aValue == FBlinking)
        return;
    FBlinking = aValue;
    // Applies only when flashing starts, and only if the form is in front and not minimized. A
    // form already in the background makes no request.
    if (aValue && BringFormDownAtFirst && FOwnerForm && FOwnerForm->Widget()) {
        const HWND own = AddOnsHandleOf(FOwnerForm);
        if (FOwnerForm->WindowState() != wsMinimized && own == GetForegroundWindow())
            SetForegroundWindow(GetDesktopWindow());
    }
    // Stopped and started anew, so the full renewal interval counts from this call.
    FTimerPostBlinking->SetEnabled(false);
    FTimerPostBlinking->SetInterval(kAddOnsBlinkRenewMs);
    DoBlink(FBlinking);
    FTimerPostBlinking->SetEnabled(FBlinking);
}

void TBlinkingController::TimerPostBlinkingTimer(TComponent *)
{
    // Each tick is a single shot: the timer is stopped first and started again only if flashing is
    // still wanted after the renewal.
    FTimerPostBlinking->SetEnabled(false);
    DoBlink(false);
    if (FBlinking) {
        DoBlink(true);
        FTimerPostBlinking->SetEnabled(true);
    }
}

// ---------------------------------------------------------------- TTransparencyController

TTransparencyController::TTransparencyController(TComponent *aOwner)
    : TComponent(aOwner), FTimer(std::make_unique<TTimer>())
{
    FTimer->SetEnabled(false);
    FTimer->SetInterval(kAddOnsMousePollMs);
    FTimer->SetOnTimer(TNotifyEvent(this, &TTransparencyController::TimerTimer));
}

// The opacity is put back only if the form still exists as a form: Form() casts the owner and
// gives null once the owner has been destroyed down to its base class.
TTransparencyController::~TTransparencyController()
{
    FTimer->SetEnabled(false);
    if (FTransparent) {
        UnHookWndProc(this, nullptr, TOnHookWndProc(this, &TTransparencyController::HookProc));
        FTransparent = false;
        // The owner form is being freed as well when it is what frees this.
        if (TCustomForm *form = Form(); form && !(form->ComponentState() & csDestroying))
            if (QWidget *w = form->Widget())
                w->setWindowOpacity(1.0);
    }
}

// Null when the owner is not a form. SetTransparent then refuses to switch on, and
// InvalidateTransparency does nothing.
TCustomForm *TTransparencyController::Form() const
{
    return dynamic_cast<TCustomForm *>(Owner());
}

void TTransparencyController::SetTransparent(bool aValue)
{
    if (aValue == FTransparent)
        return;
    if (aValue && !Form())
        return;
    // Set before InvalidateTransparency, which reads it to choose between the computed opacity and
    // a fully opaque window.
    FTransparent = aValue;
    if (aValue)
        HookWndProc(this, Form(), TOnHookWndProc(this, &TTransparencyController::HookProc));
    else
        UnHookWndProc(this, nullptr, TOnHookWndProc(this, &TTransparencyController::HookProc));
    if (!(ComponentState() & csDestroying))
        InvalidateTransparency(false);
}

void TTransparencyController::SetActiveTransparency(Integer aValue)
{
    if (aValue == FActiveTransparency)
        return;
    // Kept as given, even outside 0 to 100; the limits are applied only when the opacity is
    // computed.
    FActiveTransparency = aValue;
    InvalidateTransparency(false);
}

void TTransparencyController::SetNonActiveTransparency(Integer aValue)
{
    if (aValue == FNonActiveTransparency)
        return;
    FNonActiveTransparency = aValue;
    InvalidateTransparency(false);
}

bool TTransparencyController::IsMouseOverForm() const
{
    TCustomForm *form = Form();
    if (!form)
        return false;
    return IsWindowCovered(AddOnsHandleOf(form), Screen().CursorPos().ToQPoint());
}

// Chooses between the two percentages. Normally the active one applies if the form is in front or
// the mouse is over it. With aSetTransparent, used when the form is being deactivated, the
// foreground window is not asked and only the mouse can keep the active value.
void TTransparencyController::InvalidateTransparency(bool aSetTransparent)
{
    TCustomForm *form = Form();
    if (!form)
        return;
    Integer percent = FActiveTransparency;
    if (aSetTransparent) {
        if (!IsMouseOverForm())
            percent = FNonActiveTransparency;
    } else if (AddOnsHandleOf(form) != GetForegroundWindow() && !IsMouseOverForm()) {
        percent = FNonActiveTransparency;
    }
    // The percentage is an opacity, with 100 as opaque: 50 gives 50 * 255 / 100 = 127 and a window
    // opacity of about 0.498, and 0 makes the window invisible. While FTransparent is off the
    // window gets 1.0 whatever the percentage.
    percent = std::clamp<Integer>(percent, 0, 100);
    FAlphaBlend = FTransparent;
    FAlphaBlendValue = static_cast<Byte>(percent * 255 / 100);
    if (QWidget *w = form->Widget())
        w->setWindowOpacity(FAlphaBlend ? FAlphaBlendValue / 255.0 : 1.0);
}

void TTransparencyController::HookProc(THookComponent *, TComponent *, Integer aCallID, TMessage &aMessage,
                                       const TNextWndMethod &aNext)
{
    aNext(aCallID, aMessage);
    if (!FTransparent)
        return;
    try {
        switch (aMessage.Msg) {
        // A low word of 0 means that the form is losing the activation.
        case WM_ACTIVATE: InvalidateTransparency((aMessage.WParam & 0xFFFF) == 0); break;
        case kAddOnsNcMouseMove:
        case WM_MOUSEMOVE:
        case CM_MOUSEENTER:
            InvalidateTransparency(false);
            // Polling begins while the mouse is here, so that the form also changes back when no
            // leave message arrives.
            FTimer->SetEnabled(true);
            break;
        case WM_MOUSELEAVE:
        case CM_MOUSELEAVE:
            InvalidateTransparency(false);
            FTimer->SetEnabled(false);
            break;
        default: break;
        }
    } catch (...) {
        LogException(QStringLiteral("TTransparencyController.WndProc"), std::current_exception(), this);
    }
}

void TTransparencyController::TimerTimer(TComponent *)
{
    // Stopped before the check, so it runs on only while the mouse is still over the form. The
    // first tick that finds it gone recomputes the opacity and leaves the timer off until the next
    // mouse message.
    FTimer->SetEnabled(false);
    if (IsMouseOverForm())
        FTimer->SetEnabled(true);
    else
        InvalidateTransparency(false);
}
