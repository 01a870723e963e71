// The notepad as a full-screen note desk: below the other windows while inactive, brought
// up from the hot bar with the contacts window beside it.
#include "ZUD/Marks/FormNotepad.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/DesktopControl.h"
#include "platform/Messages.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowStack.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

const QString kDeskSection = QStringLiteral("FormNotepad");
const QString kFullScreenKey = QStringLiteral("fullscreen");

// The work area of the monitor the window is on (the screens' available geometry as the
// platform reports it); the window's own screen when no monitor is known.
TRect WorkAreaOf(const TRect &aBounds, QWidget *aWidget)
{
    // mdNearest also picks a monitor for bounds that lie on no screen, so the fallbacks below
    // serve only when the lookup itself fails. They end with the passed bounds, which leave the
    // window where it is.
    TMonitor m;
    if (Screen().MonitorFromRect(aBounds, m, mdNearest))
        return m.WorkareaRect;
    QScreen *s = aWidget ? aWidget->screen() : nullptr;
    if (!s)
        s = QGuiApplication::primaryScreen();
    return s ? TRect::FromQRect(s->availableGeometry()) : aBounds;
}

} // namespace

// Reads the flag that StoreFullScreenFlag writes. An exception while reading is logged and counts
// as "not full screen", so the caller never has to handle one.
bool NotepadStoredFullScreen()
{
    try {
        TIniFileEx *ini = AcquireIniFileEx();
        const QString value = ini->ReadString(kDeskSection, kFullScreenKey, QString());
        ReleaseIniFileEx();
        return value == QStringLiteral("1");
    } catch (...) {
        LogException(QStringLiteral("TFormNotepad fullscreen"), std::current_exception());
        return false;
    }
}

void TFormNotepad::BuildFullScreenButton()
{
    const Integer ppi = std::max<Integer>(1, Screen().PixelsPerInch());
    sbFullScreenMode = new TWTSpeedButton(this);
    sbFullScreenMode->Name = QStringLiteral("sbFullScreenMode");
    sbFullScreenMode->SetParent(FTopPanel);
    sbFullScreenMode->SetAlign(alRight);
    // The width is given for 96 pixels per inch and scaled: at 144 it becomes 26 * 144 / 96 = 39.
    sbFullScreenMode->SetWidth(MulDiv(26, ppi, 96));
    sbFullScreenMode->SetFlat(true);
    sbFullScreenMode->SetImages(GetResourceImageList16(16));
    sbFullScreenMode->SetImageIndex(GetResourceImageIndex(QStringLiteral("MAX_MIN"), 0, 16));
    sbFullScreenMode->Hint = QStringLiteral("Полноэкранный режим");
    sbFullScreenMode->ShowHint = true;
    sbFullScreenMode->OnClick = [this](TComponent *) { SetFullScreen(!FFullScreen); };
}

// Null when there are no services, no hook, no window, or the window is not a TCustomForm. The
// callers here take null as "no contacts window" and go on without it.
TCustomForm *TFormNotepad::ContactsWindow() const
{
    TMarksDataServices *set = TMarksDataServices::Current();
    if (!set || !set->ContactsWindow)
        return nullptr;
    return dynamic_cast<TCustomForm *>(set->ContactsWindow());
}

// A failed write is logged and goes no further, so SetFullScreen still completes the switch on
// screen.
void TFormNotepad::StoreFullScreenFlag(bool aValue)
{
    try {
        TIniFileEx *ini = AcquireIniFileEx();
        ini->WriteString(kDeskSection, kFullScreenKey, aValue ? QStringLiteral("1") : QStringLiteral("0"));
        ReleaseIniFileEx();
    } catch (...) {
        LogException(QStringLiteral("TFormNotepad fullscreen"), std::current_exception());
    }
}

// At the bottom: the stays-below hint (X11 window managers keep the window under the others)
// and the lowest place in the program's own order. At the top: no hint, raised.
void TFormNotepad::StackDesk(bool aBottom)
{
    QWidget *w = Widget();
    if (!w)
        return;
    // The hint is cleared first and set again only for a full-screen desk going down, so one
    // comparison with the present flags covers both directions and skips the native call when
    // nothing changes.
    Qt::WindowFlags flags = w->windowFlags() & ~Qt::WindowStaysOnBottomHint;
    if (aBottom && FFullScreen)
        flags |= Qt::WindowStaysOnBottomHint;
    if (flags != w->windowFlags()) {
        // The native window takes the hint as it is (no re-creation, no hide).
        w->overrideWindowFlags(flags);
        if (QWindow *h = w->windowHandle())
            h->setFlags(flags);
    }
    // Runs even when the flags stayed the same, because the hint alone does not move the window
    // within the program's own order.
    if (aBottom)
        SendWindowToBottom(WidgetHandle(w));
    else
        BringWindowToTop(WidgetHandle(w));
}

void TFormNotepad::SetFullScreen(bool aValue)
{
    if (aValue == FFullScreen)
        return;
    const Integer ppi = std::max<Integer>(1, Screen().PixelsPerInch());
    if (aValue) {
        SetBorderWidth(0);
        // The old state must be read before wsNormal and bsNone are applied below. For a maximized
        // window the bounds are those of the maximized state, so the rectangle to return to comes
        // from normalGeometry().
        FOldCondition.Maximized = WindowState() == wsMaximized;
        if (FOldCondition.Maximized && Widget())
            FOldCondition.NormalStateRect = TRect::FromQRect(Widget()->normalGeometry());
        else
            FOldCondition.NormalStateRect = BoundsRect();
        // Set before StackDesk(true), which adds the stays-below hint only while this flag is
        // true.
        FFullScreen = true;
        SetWindowState(wsNormal);
        SetBorderStyle(bsNone);
        const TRect area = WorkAreaOf(BoundsRect(), Widget());
        SetBounds(area.Left, area.Top, area.Width(), area.Height());
        StackDesk(true);
        Show();
    } else {
        // The desk state is cleared before the window is restyled. With Stored false, a
        // deactivation arriving meanwhile finds nothing to restore; the two saved values are put
        // back further down for one deliberate RestoreContacts call.
        FIsOnForegroundWithContacts = false;
        FNowActive = false;
        FShowingContacts = false;
        const bool restore = FContactsPrevState.Stored;
        const bool wasVisible = FContactsPrevState.WasVisible;
        FContactsPrevState = {};
        FFullScreen = false;
        SetBorderWidth(MulDiv(4, ppi, 96));
        StackDesk(false);
        SetBorderStyle(bsSizeable);
        const TRect &r = FOldCondition.NormalStateRect;
        // An empty rectangle is not applied, so the window cannot shrink to nothing and keeps its
        // present bounds.
        if (r.Width() > 0 && r.Height() > 0)
            SetBounds(r.Left, r.Top, r.Width(), r.Height());
        // Maximized only after the normal bounds are set, so that a later un-maximize returns to
        // them.
        if (FOldCondition.Maximized)
            SetWindowState(wsMaximized);
        if (restore) {
            FContactsPrevState = {wasVisible, true};
            RestoreContacts();
        }
    }
    StoreFullScreenFlag(FFullScreen);
    ShowDeskTrayIcon(FFullScreen);
    if (sbFullScreenMode) {
        sbFullScreenMode->Hint = FFullScreen ? QStringLiteral("Выйти из полноэкранного режима")
                                             : QStringLiteral("Полноэкранный режим");
        sbFullScreenMode->SetImageIndex(GetResourceImageIndex(QStringLiteral("MAX_MIN"), FFullScreen ? 1 : 0, 16));
    }
    // On leaving full screen this lifts the width limit, since the contacts window is looked up
    // only while FFullScreen is true.
    InvalidateDesktopByContactList();
}

void TFormNotepad::ShowDeskTrayIcon(bool aVisible)
{
    try {
        TMarksDataServices *set = TMarksDataServices::Current();
        if (set && set->ShowNoteDeskTrayIcon)
            set->ShowNoteDeskTrayIcon(aVisible);
    } catch (...) {
        LogException(QStringLiteral("TFormNotepad.ShowDeskTrayIcon"), std::current_exception());
    }
}

void TFormNotepad::InvalidateDesktopByContactList()
{
    if (!FDesktopControl)
        return;
    // -1 means no limit. Otherwise the limit is the contacts corner in the view's own coordinates:
    // with the view starting at screen x 100 and the corner at x 1500, the width is 1400. A
    // contacts window that overlaps the view but has its corner outside it sets no limit.
    Integer width = -1;
    TCustomForm *contacts = FFullScreen ? ContactsWindow() : nullptr;
    if (contacts && contacts->Visible() && FDesktopControl->Widget()) {
        QWidget *view = FDesktopControl->Widget();
        const QPoint corner = contacts->Widget() ? contacts->Widget()->geometry().topLeft()
                                                 : QPoint(contacts->Left(), contacts->Top());
        const QRect viewOnScreen(view->mapToGlobal(QPoint(0, 0)), view->size());
        if (viewOnScreen.contains(corner))
            width = view->mapFromGlobal(corner).x();
    }
    FDesktopControl->SetAvailableWidth(width);
    FDesktopControl->Invalidate();
}

void TFormNotepad::RestoreContacts()
{
    if (!FContactsPrevState.Stored)
        return;
    if (FDesktopControl) {
        FDesktopControl->SetAvailableWidth(-1);
        FDesktopControl->Invalidate();
    }
    // Cleared before the visibility changes, so a nested call returns at once. WasVisible stays
    // readable for the line below.
    FContactsPrevState.Stored = false;
    if (TCustomForm *contacts = ContactsWindow())
        contacts->SetVisible(FContactsPrevState.WasVisible);
}

// Activation counts only after ShowDesk or ShowCreated has set FNowActive; deactivation clears it,
// lowers the desk and settles the contacts window. Exceptions end here in the log.
void TFormNotepad::DeskActivated(bool aActive)
{
    try {
        if (aActive) {
            if (!FNowActive || FShowingContacts)
                return;
            TCustomForm *contacts = ContactsWindow();
            StackDesk(false);
            if (!contacts)
                return;
            FShowingContacts = true;
            // Resets the flag on every way out, exceptions included; left set, it would make all
            // later activation changes be ignored.
            struct TGuard {
                bool &Flag;
                ~TGuard() { Flag = false; }
            } guard{FShowingContacts};
            // Saved once per showing. A second activation would otherwise record the visibility
            // this method itself caused, and the contacts window would stay open afterwards.
            if (!FContactsPrevState.Stored)
                FContactsPrevState = {contacts->Visible(), true};
            // Shown beside the desk without taking the focus from it.
            if (QWidget *cw = contacts->Widget()) {
                const bool was = cw->testAttribute(Qt::WA_ShowWithoutActivating);
                cw->setAttribute(Qt::WA_ShowWithoutActivating, true);
                // Made visible only: a form's Show also activates it, and the window manager's
                // answer would reach the desk after this step as a deactivation.
                contacts->SetVisible(true);
                cw->setAttribute(Qt::WA_ShowWithoutActivating, was);
                BringWindowToTop(WidgetHandle(cw));
                // Where the system gave the focus to the shown window anyway, the desk takes
                // it back; the activation changes meanwhile are this window's own.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                if (QApplication::activeWindow() != Widget() && Widget()) {
                    Widget()->activateWindow();
                    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                }
            } else {
                contacts->Show();
            }
            // Must follow the showing, as a hidden contacts window does not limit the width.
            InvalidateDesktopByContactList();
            return;
        }
        if (FShowingContacts)
            return;
        FNowActive = false;
        StackDesk(true);
        // The window that takes the focus is already the active one when this one hears of it.
        TCustomForm *contacts = ContactsWindow();
        QWidget *now = QApplication::activeWindow();
        // When the focus went to the contacts window, it stays visible and the saved state is
        // dropped; for any other window the earlier visibility is restored.
        if (contacts && contacts->Widget() && now == contacts->Widget())
            FContactsPrevState.Stored = false;
        else
            RestoreContacts();
    } catch (const std::exception &e) {
        Log(QStringLiteral("TFormNotepad.WMACTIVATE exception=") + QString::fromUtf8(e.what()));
    } catch (...) {
        Log(QStringLiteral("TFormNotepad.WMACTIVATE exception=unknown"));
    }
}

void TFormNotepad::ShowDesk(bool aCheckPrevState)
{
    // Lets a repeated call with true skip raising once. The first call raises the desk and sets
    // FIsOnForegroundWithContacts, the second only clears it and returns, the third raises again.
    const bool keepBehind = aCheckPrevState && FFullScreen && FIsOnForegroundWithContacts;
    if (!keepBehind) {
        if (Visible() && WindowState() == wsMinimized)
            SetWindowState(wsNormal);
        if (!Visible()) {
            if (!FFullScreen)
                SetWindowState(wsNormal);
            Show();
        }
        // Set before the window is activated below, because DeskActivated ignores an activation
        // without it.
        FNowActive = true;
    }
    InvalidateDesktopByContactList();
    if (keepBehind) {
        FIsOnForegroundWithContacts = false;
        return;
    }
    StackDesk(false);
    if (QWidget *w = Widget())
        w->activateWindow();
    FIsOnForegroundWithContacts = FFullScreen;
    // Called directly because a window that is already active gets no new activation. If one did
    // arrive, the repeated call does no harm: the saved contacts state is kept.
    if (FFullScreen)
        DeskActivated(true);
}

void TFormNotepad::ShowCreated()
{
    FNowActive = true;
    InvalidateDesktopByContactList();
    Show();
    if (QWidget *w = Widget())
        w->activateWindow();
    // Posted, not called, so the contacts window is brought up from the message loop after the new
    // window has been shown.
    if (FFullScreen)
        PostMessage(Handle(), WM_ACTIVATE, 1, 0);
}

// Reuses the open window, so there is at most one. aCheckPrevState matters only for that case; a
// new window has no earlier showing to compare with. Returns null without a controller.
TFormNotepad *ShowNoteDesktop(TControlNotepad *aNotes, bool aCheckPrevState)
{
    if (!aNotes)
        return nullptr;
    if (TFormNotepad *w = NotepadWindow()) {
        w->ShowDesk(aCheckPrevState);
        return w;
    }
    auto *w = new TFormNotepad(nullptr, aNotes);
    w->ShowCreated();
    return w;
}
