/*
 * Keeps one control at a time as the hovered one and sees that it gets CM_MOUSELEAVE.
 * MouseEnterCtrl sets that control and starts the poll; each WM_TIMER comes through WndProc to
 * MouseLeaveTimer, which either starts the poll again or sends the leave message. Theme changes
 * take the same window: the watcher posts WM_THEMECHANGED, and WndProc passes it to the listed
 * controls. The manager sits in TControlsServices beside a count, so calls to acquire and release
 * must pair up, and a release makes the manager forget the control before it may be freed.
 */
#include "SDK/Controls/GraphicControlManager.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Log.h"
#include "platform/Messages.h"
#include "platform/ui/Screen.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// Null both without services and without a poll put in; the two helpers below then use the window
// timer.
TMouseLeavePollTimer *MouseLeavePollOfServices()
{
    TControlsServices *s = TControlsServices::Current();
    return s ? s->MouseLeavePoll : nullptr;
}

void StartMouseLeavePoll(HWND aWnd)
{
    if (TMouseLeavePollTimer *t = MouseLeavePollOfServices())
        t->Start(aWnd, kMouseLeaveTimerID, kMouseLeaveTimerMs);
    else
        SetTimer(aWnd, kMouseLeaveTimerID, kMouseLeaveTimerMs);
}

void StopMouseLeavePoll(HWND aWnd)
{
    if (TMouseLeavePollTimer *t = MouseLeavePollOfServices())
        t->Stop(aWnd, kMouseLeaveTimerID);
    else
        KillTimer(aWnd, kMouseLeaveTimerID);
}

} // namespace

// Qt tells each window and widget of a theme, palette or style change one by one; the
// manager hears of it once, as the theme-changed message on its own window, posted so that
// Qt has finished updating the palette and the style before the controls measure again.
class TThemeChangeWatcher : public QObject
{
public:
    explicit TThemeChangeWatcher(HWND aTarget) : FTarget(aTarget) {}
    // Called before the controls are told, so a change that comes while they are being told posts
    // a new message.
    void Delivered() { FPending = false; }

protected:
    bool eventFilter(QObject *aWatched, QEvent *aEvent) override
    {
        // A burst collapses into one message: if five windows report the same change, the first
        // posts and the other four find FPending set.
        if (!FPending && IsThemeNotice(aWatched, aEvent->type())) {
            FPending = true;
            PostMessage(FTarget, WM_THEMECHANGED, 0, 0);
        }
        // False lets the event go on to its receiver; the filter only listens.
        return false;
    }

private:
    static bool IsThemeNotice(QObject *aWatched, QEvent::Type aType)
    {
        switch (aType) {
        case QEvent::ThemeChange: return true;
        // Told to the application and then to every widget: the application's own is enough.
        case QEvent::ApplicationPaletteChange: return aWatched == QCoreApplication::instance();
        case QEvent::StyleChange: {
            // A style set on one widget is no theme change; the application's new style
            // reaches every window too.
            const auto *w = qobject_cast<const QWidget *>(aWatched);
            // A widget without a style of its own returns the application's, so this is false for
            // a window that was given its own style. Child widgets fail isWindow.
            return w && w->isWindow() && QApplication::style() == w->style();
        }
        default: return false;
        }
    }

    HWND FTarget;
    bool FPending = false;
};

// Starting and stopping look the poll up anew each time, so change it only while no control is
// watched; otherwise the stop goes to a different timer than the start did.
void SetMouseLeavePollTimer(TMouseLeavePollTimer *aTimer)
{
    TControlsServices::Required().MouseLeavePoll = aTimer;
}

TGraphicControlManager::TGraphicControlManager() : TComponent(nullptr)
{
    // The window comes first because the watcher keeps its handle. Without an application object
    // there is no watcher, and FThemeWatcher stays null.
    FWindowHandle = AllocateHWnd([this](TMessage &aMessage) { WndProc(aMessage); });
    if (QCoreApplication *app = QCoreApplication::instance()) {
        FThemeWatcher = std::make_unique<TThemeChangeWatcher>(FWindowHandle);
        app->installEventFilter(FThemeWatcher.get());
    }
}

TGraphicControlManager::~TGraphicControlManager()
{
    // From here on WndProc hands a WM_TIMER to DefWindowProc instead of touching the watched
    // control.
    FDestroying = true;
    // Freeing the watcher takes it off the application's filters.
    FThemeWatcher.reset();
    // Must come before the window is freed, since the timer is stopped by that window's handle.
    SetMouseLeaveTimer(false);
    DeallocateHWnd(FWindowHandle);
}

// Null and repeated controls are ignored, so a control added twice is told of a theme change once
// and needs one removal.
void TGraphicControlManager::AddHTC(TControl *aCmp)
{
    if (aCmp && !HasHTC(aCmp))
        FList.push_back(aCmp);
}

void TGraphicControlManager::RemoveHTC(TControl *aCmp)
{
    std::erase(FList, aCmp);
}

bool TGraphicControlManager::HasHTC(const TControl *aCmp) const
{
    return std::find(FList.begin(), FList.end(), aCmp) != FList.end();
}

// The new control is stored before the old one gets its message. If the old one's handler then
// calls MouseLeaveCtrl, it no longer matches and cannot clear the new one. Passing nullptr just
// ends the watch.
void TGraphicControlManager::MouseEnterCtrl(TControl *aCtrl)
{
    if (aCtrl == FMouseLeaveCtrl)
        return;
    SetMouseLeaveTimer(false);
    TControl *previous = FMouseLeaveCtrl;
    FMouseLeaveCtrl = aCtrl;
    if (previous)
        previous->Perform(CM_MOUSELEAVE);
    // The previous control's leave handling may have reported to us again.
    if (FMouseLeaveCtrl == aCtrl && aCtrl)
        SetMouseLeaveTimer(true);
}

// A late report is harmless: when B has been entered and A then reports leaving, A is not the
// watched control and B's poll goes on.
void TGraphicControlManager::MouseLeaveCtrl(TControl *aCtrl)
{
    if (!aCtrl || aCtrl != FMouseLeaveCtrl)
        return;
    SetMouseLeaveTimer(false);
    FMouseLeaveCtrl = nullptr;
}

// The stored id doubles as the on/off state, so a repeated call with the same value does nothing
// and starts and stops stay paired.
void TGraphicControlManager::SetMouseLeaveTimer(bool aEnabled)
{
    if (aEnabled == (FMouseLeaveTimerID != 0))
        return;
    if (aEnabled) {
        StartMouseLeavePoll(FWindowHandle);
        FMouseLeaveTimerID = kMouseLeaveTimerID;
    } else {
        StopMouseLeavePoll(FWindowHandle);
        FMouseLeaveTimerID = 0;
    }
}

// Asking uses the request up, but only for the control it names; a question from another control
// leaves it in place.
bool TGraphicControlManager::getIsCancelOneClick(TControl *aControl)
{
    if (!aControl || aControl != FCancelOneClickControl)
        return false;
    FCancelOneClickControl = nullptr;
    return true;
}

void TGraphicControlManager::removeCancelOneClick(TControl *aControl)
{
    if (aControl && aControl == FCancelOneClickControl)
        FCancelOneClickControl = nullptr;
}

// Unlike MouseEnterCtrl this sends no CM_MOUSELEAVE, because the control is going away.
void TGraphicControlManager::ForgetControl(TControl *aControl)
{
    if (!aControl)
        return;
    if (aControl == FMouseLeaveCtrl) {
        SetMouseLeaveTimer(false);
        FMouseLeaveCtrl = nullptr;
    }
    removeCancelOneClick(aControl);
    RemoveHTC(aControl);
}

void TGraphicControlManager::MouseLeaveTimer()
{
    // The poll is off while the tick is handled, so a handler that runs a message loop gets no
    // second tick; it is turned on again only if the cursor is still inside.
    SetMouseLeaveTimer(false);
    TControl *c = FMouseLeaveCtrl;
    if (!c)
        return;
    try {
        if (!c->Showing()) {
            // Hidden under the mouse: nothing to tell any more.
            FMouseLeaveCtrl = nullptr;
            return;
        }
        const TPoint p = c->ScreenToClient(Screen().CursorPos());
        // Both sides are in the control's own coordinates: for a control 80 wide and 20 high, (10,
        // 5) is inside and (-1, 5) is outside.
        if (Rect(0, 0, c->Width(), c->Height()).Contains(p)) {
            SetMouseLeaveTimer(true);
            return;
        }
        // Cleared before the message, so that a control entered during the handler is not
        // overwritten afterwards.
        FMouseLeaveCtrl = nullptr;
        c->Perform(CM_MOUSELEAVE);
    } catch (...) {
        // The poll must go on working whatever one control does.
    }
}

void TGraphicControlManager::ThemeChanged()
{
    // A copy: a control may leave the list while it is told.
    const std::vector<TControl *> list = FList;
    // The copy may hold pointers to controls already gone; HasHTC only compares addresses, so such
    // a pointer is skipped without being used.
    for (TControl *c : list)
        if (HasHTC(c))
            c->Perform(RM_GRAPHIC_THEME_CHANGED);
}

void TGraphicControlManager::WndProc(TMessage &aMessage)
{
    try {
        switch (aMessage.Msg) {
        case WM_TIMER:
            if (FDestroying) {
                aMessage.Result = DefWindowProc(FWindowHandle, aMessage.Msg, aMessage.WParam, aMessage.LParam);
                return;
            }
            if (aMessage.WParam == kMouseLeaveTimerID)
                MouseLeaveTimer();
            return;
        case WM_THEMECHANGED:
            aMessage.Result = 0;
            if (FThemeWatcher)
                FThemeWatcher->Delivered();
            ThemeChanged();
            return;
        default:
            return;
        }
    } catch (...) {
        LogException(QStringLiteral("TGraphicControlManager.WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
}

TGraphicControlManager *AcquireGraphicControlManager()
{
    TControlsServices &s = TControlsServices::Required();
    if (!s.GraphicControls) {
        s.GraphicControls = std::make_unique<TGraphicControlManager>();
        s.GraphicControlsRefs = 0;
    }
    ++s.GraphicControlsRefs;
    return s.GraphicControls.get();
}

void ReleaseGraphicControlManager(TControl *aControl)
{
    TControlsServices *s = TControlsServices::Current();
    if (!s || !s->GraphicControls)
        return;
    // The count drops first, then the control is forgotten while the manager still exists, and
    // only then may the manager go.
    --s->GraphicControlsRefs;
    s->GraphicControls->ForgetControl(aControl);
    if (s->GraphicControlsRefs <= 0) {
        s->GraphicControls.reset();
        s->GraphicControlsRefs = 0;
    }
}

TGraphicControlManager *GraphicControlManager()
{
    TControlsServices *s = TControlsServices::Current();
    return s ? s->GraphicControls.get() : nullptr;
}
