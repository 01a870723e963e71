/*
 * Runs a tree of controls on Qt widgets by turning Qt events into window messages.
 * TControlWidget::event translates an event and Deliver passes it to the control's WndProc, where
 * TWinControl deals with painting, size, focus and keys and TControl turns much of the rest into
 * virtual calls that fire the On... handlers. Windowless controls have no widget: their parent
 * window paints them and routes mouse messages to them, shifted into their own coordinates.
 * Alignment, scaling, fonts and tab order follow the same parent and child links, and a drag is
 * tracked by the control it started from. A handler may free its own control, so code that
 * continues after a delivery has to recheck its pointers.
 */
#include "platform/ui/Controls.h"

#include "platform/ui/ControlWidget.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollBar.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <unordered_map>

namespace {

// Maps each window handle to its living control: the TWinControl constructor adds the entry and
// the destructor erases it, so a failed lookup means the control is gone. Being a function-local
// static, the map is built on first use, whatever the order of static initialisation.
std::unordered_map<HWND, TWinControl *> &Handles()
{
    static std::unordered_map<HWND, TWinControl *> map;
    return map;
}

// Packs held buttons and modifiers into the MK_ bits of a mouse message's WParam; KeysToShiftState
// unpacks them. Qt's buttons() no longer holds the button that was just released, and
// RouteMouseToChild counts on that to know when the last one is up. Alt has no bit here.
WPARAM MouseKeys(Qt::MouseButtons aButtons, Qt::KeyboardModifiers aMods)
{
    WPARAM k = 0;
    if (aButtons & Qt::LeftButton)
        k |= MK_LBUTTON;
    if (aButtons & Qt::RightButton)
        k |= MK_RBUTTON;
    if (aButtons & Qt::MiddleButton)
        k |= MK_MBUTTON;
    if (aMods & Qt::ShiftModifier)
        k |= MK_SHIFT;
    if (aMods & Qt::ControlModifier)
        k |= MK_CONTROL;
    return k;
}

// Relies on the numbering of the messages: move and the down, up and double-click of three buttons
// are consecutive. The wheel message lies above this range, so it is not routed to windowless
// children.
bool IsMouseMessage(UINT aMsg)
{
    return aMsg >= WM_MOUSEMOVE && aMsg <= WM_MBUTTONDBLCLK;
}

} // namespace

TShiftState KeysToShiftState(WPARAM aKeys)
{
    TShiftState s = 0;
    if (aKeys & MK_SHIFT)
        s |= ssShift;
    if (aKeys & MK_CONTROL)
        s |= ssCtrl;
    if (aKeys & MK_LBUTTON)
        s |= ssLeft;
    if (aKeys & MK_RBUTTON)
        s |= ssRight;
    if (aKeys & MK_MBUTTON)
        s |= ssMiddle;
    // The MK_ bits carry no Alt, so its state is asked of the system at this moment rather than
    // read from the message.
    if (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier)
        s |= ssAlt;
    return s;
}

// Key messages are sent without modifiers, so the handlers' shift state comes from what Qt
// recorded with its latest event. Mouse button flags are not set here.
TShiftState KeyboardShiftState()
{
    const Qt::KeyboardModifiers m = QGuiApplication::keyboardModifiers();
    TShiftState s = 0;
    if (m & Qt::ShiftModifier)
        s |= ssShift;
    if (m & Qt::ControlModifier)
        s |= ssCtrl;
    if (m & Qt::AltModifier)
        s |= ssAlt;
    return s;
}

// Letters, digits and F1 to F12 are mapped by their offset in consecutive ranges: Key_C is Key_A +
// 2 and gives 'A' + 2, which is 'C'. A result of 0 means no virtual key; the key press then sends
// no key-down message, but its text still arrives as WM_CHAR.
Word QtKeyToVirtualKey(int aQtKey)
{
    if (aQtKey >= Qt::Key_A && aQtKey <= Qt::Key_Z)
        return static_cast<Word>('A' + (aQtKey - Qt::Key_A));
    if (aQtKey >= Qt::Key_0 && aQtKey <= Qt::Key_9)
        return static_cast<Word>('0' + (aQtKey - Qt::Key_0));
    if (aQtKey >= Qt::Key_F1 && aQtKey <= Qt::Key_F12)
        return static_cast<Word>(VK_F1 + (aQtKey - Qt::Key_F1));
    switch (aQtKey) {
    case Qt::Key_Backspace: return VK_BACK;
    // Qt reports Shift+Tab as a key of its own. Both become VK_TAB, and DoKeyDown takes the
    // direction from the Shift state.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Menu: return VK_APPS;
    default: return 0;
    }
}

// Gives null for a handle that has no control any more. The drag code uses this as its test for
// life before it touches a remembered target.
TWinControl *FindControl(HWND aWnd)
{
    auto it = Handles().find(aWnd);
    return it == Handles().end() ? nullptr : it->second;
}

// Null for a null widget and for one that is not a TControlWidget; the widget's parents are not
// searched.
TWinControl *FindControlOfWidget(QWidget *aWidget)
{
    auto *w = dynamic_cast<TControlWidget *>(aWidget);
    return w ? w->Control() : nullptr;
}

// ---------------------------------------------------------------- TControlWidget

TControlWidget::TControlWidget(TWinControl *aControl, QWidget *aParent, Qt::WindowFlags aFlags)
    : QWidget(aParent, aFlags), FControl(aControl)
{
    // Without tracking, Qt reports moves only while a button is held, and hovering would then
    // cause neither enter and leave for windowless children nor hints.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
}

TControlWidget::~TControlWidget()
{
    // Freed by its Qt parent: the control goes with it.
    if (TWinControl *c = FControl) {
        // Both links are cut before the delete, so the control's destructor finds no widget and
        // does not delete this one a second time. A control that is already being destroyed is
        // only unlinked.
        FControl = nullptr;
        c->FWidget = nullptr;
        if (!(c->ComponentState() & csDestroying))
            delete c;
    }
}

// Returns false only when no living control is there to take the message; a handler that threw
// still counts as delivered. Exceptions stop here because they must not pass through Qt's event
// dispatch. WndProc may have freed this widget, so after it only the local message and the
// caller's result may be touched.
bool TControlWidget::Deliver(UINT aMsg, WPARAM aWParam, LPARAM aLParam, LRESULT *aResult)
{
    if (!FControl || (FControl->ComponentState() & csDestroying))
        return false;
    TMessage m{aMsg, aWParam, aLParam, 0};
    QPointer<QWidget> self(this);
    try {
        FControl->WndProc(m);
    } catch (...) {
        ReportUnhandledException("WndProc");
    }
    if (aResult)
        *aResult = m.Result;
    return true;
}

void TControlWidget::paintEvent(QPaintEvent *)
{
    if (!FControl)
        return;
    // The painter lives on this stack frame and is lent to the control just for the WM_PAINT
    // delivery. Outside of it FPaintPainter is null, which the painting methods test for.
    QPainter painter(this);
    FControl->FPaintPainter = &painter;
    Deliver(WM_PAINT, 0, 0);
    if (FControl)
        FControl->FPaintPainter = nullptr;
}

bool TControlWidget::event(QEvent *aEvent)
{
    if (!FControl)
        return QWidget::event(aEvent);
    switch (aEvent->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        auto *e = static_cast<QMouseEvent *>(aEvent);
        // Qt sends the second press of a double click as MouseButtonDblClick in place of a press,
        // so it has to count as a press for focus as well.
        const bool down = aEvent->type() != QEvent::MouseButtonRelease;
        const bool dbl = aEvent->type() == QEvent::MouseButtonDblClick;
        UINT msg;
        switch (e->button()) {
        case Qt::RightButton: msg = dbl ? WM_RBUTTONDBLCLK : down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
        case Qt::MiddleButton: msg = dbl ? WM_MBUTTONDBLCLK : down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
        default: msg = dbl ? WM_LBUTTONDBLCLK : down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        }
        const QPoint p = e->position().toPoint();
        // Done before the press is delivered, so the focus change and its enter and exit events
        // come ahead of OnMouseDown.
        if (down && FControl->TabStop && FControl->CanFocus())
            FControl->SetFocus();
        // The press or release handler may free the control and this widget with it. The QPointer
        // then turns null, and it must be tested before FControl, which is a member of this
        // object.
        QPointer<TControlWidget> self(this);
        Deliver(msg, MouseKeys(e->buttons(), e->modifiers()), MAKELPARAM(p.x(), p.y()));
        // Releasing the right button asks for the context menu, as the default handling of
        // the release does on the original platform.
        if (msg == WM_RBUTTONUP && self && FControl) {
            // Context menu messages carry screen coordinates, unlike the button and move messages,
            // which carry client ones. TControl::WndProc hands them to Popup unchanged.
            const QPoint g = e->globalPosition().toPoint();
            Deliver(WM_CONTEXTMENU, static_cast<WPARAM>(FControl->Handle()), MAKELPARAM(g.x(), g.y()));
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(aEvent);
        const QPoint p = e->position().toPoint();
        QPointer<TControlWidget> self(this);
        Deliver(WM_MOUSEMOVE, MouseKeys(e->buttons(), e->modifiers()), MAKELPARAM(p.x(), p.y()));
        if (self && FControl)
            Application().HintMouseMessage(FControl, TPoint::FromQPoint(e->globalPosition().toPoint()));
        return true;
    }
    case QEvent::Wheel: {
        auto *e = static_cast<QWheelEvent *>(aEvent);
        const QPoint g = e->globalPosition().toPoint();
        // Qt counts 120 for a usual wheel notch, the same unit the message uses, so the value goes
        // in unscaled: one notch up with Ctrl held gives 120 in the high word and MK_CONTROL in
        // the low one. The position is in screen coordinates. Returning true keeps Qt from passing
        // the event to parent widgets, as DoMouseWheel climbs the parents itself.
        const int delta = e->angleDelta().y();
        Deliver(WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(MouseKeys(e->buttons(), e->modifiers())), delta),
                MAKELPARAM(g.x(), g.y()));
        return true;
    }
    case QEvent::KeyPress: {
        auto *e = static_cast<QKeyEvent *>(aEvent);
        const Word vk = QtKeyToVirtualKey(e->key());
        const bool alt = e->modifiers() & Qt::AltModifier;
        QPointer<TControlWidget> self(this);
        // The key goes out as a key-down first and as characters afterwards. TWinControl::WndProc
        // answers -1 when a handler set the key to 0 or Tab moved the focus, and then no WM_CHAR
        // follows, so a key swallowed in OnKeyDown never reaches OnKeyPress.
        if (vk) {
            LRESULT r = 0;
            Deliver(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 0, &r);
            if (!self || !FControl)
                return true;
            if (r == -1) // the key was taken (by a handler or by navigation)
                return true;
        }
        const QString text = e->text();
        // Sends one message per UTF-16 unit, so a character outside the basic plane arrives as
        // two. Control characters other than Return, Backspace and Escape are dropped, for
        // instance the code 3 that Ctrl+C can produce. The pointers are tested on each round
        // because any WM_CHAR handler may free the control.
        for (QChar ch : text) {
            if (!self || !FControl)
                break;
            if (ch.unicode() >= 32 || ch == QLatin1Char('\r') || ch == QLatin1Char('\b') || ch == QLatin1Char('\x1b'))
                Deliver(WM_CHAR, ch.unicode(), 0);
        }
        return true;
    }
    case QEvent::KeyRelease: {
        auto *e = static_cast<QKeyEvent *>(aEvent);
        if (const Word vk = QtKeyToVirtualKey(e->key()))
            Deliver((e->modifiers() & Qt::AltModifier) ? WM_SYSKEYUP : WM_KEYUP, vk, 0);
        return true;
    }
    // An accepted override makes Qt send the key as an ordinary KeyPress instead of triggering a
    // shortcut.
    case QEvent::ShortcutOverride:
        aEvent->accept(); // every key reaches the control as a message
        return true;
    case QEvent::FocusIn:
        Deliver(WM_SETFOCUS, 0, 0);
        return true;
    case QEvent::FocusOut:
        Deliver(WM_KILLFOCUS, 0, 0);
        return true;
    case QEvent::Enter:
        Deliver(CM_MOUSEENTER, 0, 0);
        return true;
    case QEvent::Leave:
        Application().HintMouseMessage(nullptr, TPoint());
        Deliver(CM_MOUSELEAVE, 0, 0);
        return true;
    case QEvent::Resize: {
        const QSize s = static_cast<QResizeEvent *>(aEvent)->size();
        // Only a top-level widget can be minimized or maximized, so a child always reports
        // SIZE_RESTORED. Width and height travel in 16 bits each.
        WPARAM kind = SIZE_RESTORED;
        if (isWindow() && (windowState() & Qt::WindowMinimized))
            kind = SIZE_MINIMIZED;
        else if (isWindow() && (windowState() & Qt::WindowMaximized))
            kind = SIZE_MAXIMIZED;
        Deliver(WM_SIZE, kind, MAKELPARAM(s.width(), s.height()));
        return true;
    }
    case QEvent::Move: {
        const QPoint p = static_cast<QMoveEvent *>(aEvent)->pos();
        Deliver(WM_MOVE, 0, MAKELPARAM(p.x(), p.y()));
        return true;
    }
    case QEvent::ToolTip: {
        // Hints are ours, not Qt's: the control's hint window answers the request.
        const QPoint g = static_cast<QHelpEvent *>(aEvent)->globalPos();
        if (FControl->HintEnabled())
            Application().ActivateHint(FControl, TPoint::FromQPoint(g));
        return true;
    }
    case QEvent::ContextMenu: {
        // The mouse's request came with the right button's release.
        if (static_cast<QContextMenuEvent *>(aEvent)->reason() == QContextMenuEvent::Mouse)
            return true;
        const QPoint g = static_cast<QContextMenuEvent *>(aEvent)->globalPos();
        Deliver(WM_CONTEXTMENU, static_cast<WPARAM>(FControl->Handle()), MAKELPARAM(g.x(), g.y()));
        return true;
    }
    case QEvent::Close: {
        LRESULT r = 0;
        Deliver(WM_CLOSE, 0, 0, &r);
        // The window procedure decides; the widget itself is hidden or freed by it.
        aEvent->ignore();
        return true;
    }
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        Deliver(WM_ACTIVATE, aEvent->type() == QEvent::WindowActivate ? 1 : 0, 0);
        return QWidget::event(aEvent);
    default:
        return QWidget::event(aEvent);
    }
}

namespace {
// The control a drag of ours is under way from.
TControl *gDragSource = nullptr;
} // namespace

// ---------------------------------------------------------------- TControl

TControl::TControl(TComponent *aOwner) : TComponent(aOwner)
{
    // A direct change to the font ends the following of the parent's font. SetParentFont takes
    // this handler off while it copies, or the copying itself would end it.
    FFont.OnChange = [this] {
        FParentFont = false;
        Perform(CM_FONTCHANGED);
    };
}

TControl::~TControl()
{
    Destroying();
    // A source freed in the middle of its drag is forgotten, so DragSource does not return a dead
    // pointer.
    if (gDragSource == this)
        gDragSource = nullptr;
    // The font member outlives this body, and its handler calls back into the control.
    FFont.OnChange = nullptr;
    if (FParent)
        FParent->RemoveControl(this);
}

// Runs WndProc at once and returns its result. Unlike Deliver it lets exceptions through to the
// caller and sends even while the control is being destroyed.
LRESULT TControl::Perform(UINT aMsg, WPARAM aWParam, LPARAM aLParam)
{
    TMessage m{aMsg, aWParam, aLParam, 0};
    WndProc(m);
    return m.Result;
}

// The coordinates are decoded for every message but mean something only in the mouse, wheel and
// context menu cases. They are signed: a control that holds the capture gets negative values when
// the pointer is left of it or above it.
void TControl::WndProc(TMessage &aMessage)
{
    const int x = GET_X_LPARAM(aMessage.LParam);
    const int y = GET_Y_LPARAM(aMessage.LParam);
    const TShiftState shift = KeysToShiftState(aMessage.WParam);
    switch (aMessage.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (!FEnabled)
            break;
        // Marks a possible click. The release turns it into Click only if the pointer is still
        // inside the client area.
        FClicking = true;
        FDragStartPt = Point(x, y); // where a drag waiting for its threshold measures from
        // Here DblClick comes before MouseDown, and the release that follows clicks again. A full
        // double click thus runs MouseDown, MouseUp, Click, DblClick, MouseDown with ssDouble,
        // MouseUp, Click.
        if (aMessage.Msg == WM_LBUTTONDBLCLK) {
            DblClick();
            MouseDown(mbLeft, shift | ssDouble, x, y);
        } else {
            MouseDown(mbLeft, shift, x, y);
        }
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        if (FEnabled)
            MouseDown(mbRight, shift, x, y);
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        if (FEnabled)
            MouseDown(mbMiddle, shift, x, y);
        break;
    case WM_LBUTTONUP: {
        if (!FEnabled)
            break;
        // FDragState is 0 for no drag, 1 while waiting for the threshold and 2 while dragging. A
        // release during a drag is the drop and gives neither MouseUp nor Click; a release while
        // still waiting cancels the drag and stays a normal click.
        if (FDragState == 2) {
            FClicking = false;
            FinishDrag(ClientToScreen(Point(x, y)), true);
            break;
        }
        FDragState = 0;
        // Decided before MouseUp runs, so a handler that moves or resizes the control cannot
        // change the outcome.
        const bool click = FClicking && ClientRect().Contains(Point(x, y));
        FClicking = false;
        MouseUp(mbLeft, shift, x, y);
        if (click)
            Click();
        break;
    }
    case WM_RBUTTONUP:
        if (FEnabled)
            MouseUp(mbRight, shift, x, y);
        break;
    case WM_MBUTTONUP:
        if (FEnabled)
            MouseUp(mbMiddle, shift, x, y);
        break;
    case WM_MOUSEMOVE:
        // The threshold applies to each axis by itself, not to the distance. With a threshold of 5
        // and a press at (10, 10), a move to (14, 14) still waits and (15, 10) starts the drag;
        // with 0 the first move with the left button held does.
        if (FDragState == 1 && (shift & ssLeft) &&
            (std::abs(x - FDragStartPt.X) >= FDragThreshold || std::abs(y - FDragStartPt.Y) >= FDragThreshold))
            BeginDrag(true);
        // Tested after the start above, so the move that begins a drag also reports the first
        // target. MouseMove goes on firing during the drag.
        if (FDragState == 2)
            DragMoveTo(ClientToScreen(Point(x, y)));
        if (FEnabled)
            MouseMove(shift, x, y);
        break;
    case WM_CONTEXTMENU:
        if (TPopupMenu *menu = GetPopupMenu()) {
            menu->PopupComponent = this;
            menu->Popup(x, y);
            aMessage.Result = 1;
        }
        break;
    case WM_MOUSEWHEEL:
        // The key bits share WParam with the wheel delta, so the shift state is taken again from
        // the low word alone.
        if (FEnabled && DoMouseWheel(KeysToShiftState(LOWORD(aMessage.WParam)), GET_WHEEL_DELTA_WPARAM(aMessage.WParam),
                                     Point(x, y)))
            aMessage.Result = 1;
        break;
    case CM_MOUSEENTER:
        // The flag pairs enter with leave: a repeated enter, or a leave without an enter before
        // it, fires nothing.
        if (!FMouseInside) {
            FMouseInside = true;
            MouseEnter();
        }
        break;
    case CM_MOUSELEAVE:
        if (FMouseInside) {
            FMouseInside = false;
            MouseLeave();
        }
        break;
    case CM_FONTCHANGED:
        FontChanged();
        break;
    default:
        break;
    }
}

void TControl::SetCursor(TCursor aCursor)
{
    FCursor = aCursor;
    if (!IsWindowed())
        return;
    // Without a widget the value is just kept, and EnsureWidget applies it on creation.
    if (QWidget *w = static_cast<TWinControl *>(this)->Widget()) {
        if (aCursor == crDefault)
            w->unsetCursor();
        else
            w->setCursor(CursorToQtShape(aCursor));
    }
}

void TControl::SetPopupMenu(TPopupMenu *aMenu)
{
    if (aMenu == FPopupMenu)
        return;
    // The free notification has to move from the old menu to the new one: it is what makes
    // Notification clear FPopupMenu when the menu is destroyed, so no dead pointer is left for the
    // next WM_CONTEXTMENU.
    if (FPopupMenu)
        FPopupMenu->RemoveFreeNotification(this);
    FPopupMenu = aMenu;
    if (aMenu)
        aMenu->FreeNotification(this);
}

TPopupMenu *TControl::GetPopupMenu()
{
    return FPopupMenu;
}

void TControl::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    if (aOperation == opRemove && aComponent == FPopupMenu)
        FPopupMenu = nullptr;
}

Integer DragThreshold()
{
    return QApplication::startDragDistance();
}

TControl *DragSource()
{
    return gDragSource;
}

// With aImmediate false this only arms the drag: the threshold is stored and WM_MOUSEMOVE calls
// back with true once it is reached. A negative aThreshold selects the platform's distance. A call
// during a running drag does nothing.
void TControl::BeginDrag(bool aImmediate, Integer aThreshold)
{
    if (FDragState == 2)
        return;
    if (!aImmediate) {
        FDragState = 1;
        FDragThreshold = aThreshold < 0 ? DragThreshold() : aThreshold;
        return;
    }
    // State and source are set before the capture and the handler, so OnStartDrag can call EndDrag
    // and find a drag to end.
    FDragState = 2;
    gDragSource = this;
    // The pointer's moves come here until the drag ends, wherever it goes.
    if (IsWindowed())
        SetMouseCapture(true);
    Screen().SetCursor(crDrag);
    if (OnStartDrag)
        OnStartDrag(this);
}

// Ends the drag at the current pointer position. If the drag was only armed, it is disarmed and
// OnEndDrag does not fire.
void TControl::EndDrag(bool aDrop)
{
    FinishDrag(Screen().CursorPos(), aDrop);
}

void TControl::FinishDrag(const TPoint &aScreenPt, bool aDrop)
{
    // The state is cleared before any handler runs, so a nested EndDrag finds no drag and returns.
    // The order after that is fixed: capture and cursor are given back, the old target is told of
    // the leave, the drop is made, and OnEndDrag comes last.
    const bool was = FDragState == 2;
    FDragState = 0;
    if (gDragSource == this)
        gDragSource = nullptr;
    if (!was)
        return;
    if (IsWindowed())
        SetMouseCapture(false);
    Screen().SetCursor(crDefault);
    // OnEndDrag gets the window control under the pointer, whether or not it accepted the drop,
    // with the point in that control's coordinates. When the drag was cancelled, or nothing of
    // ours lies there, it gets null and the screen point.
    TControl *target = nullptr;
    TPoint at = aScreenPt;
    if (aDrop)
        if (QWidget *w = QApplication::widgetAt(aScreenPt.ToQPoint()))
            if ((target = FindControlOfWidget(w)))
                at = target->ScreenToClient(aScreenPt);
    // The control under the pointer (perhaps a graphic child of that one) takes the drop
    // when it still accepts it there; any other control the drag was over is told it left.
    TControl *dropOn = aDrop ? DragTargetAt(aScreenPt) : nullptr;
    // The handle lookup must come before FDragTarget is used: if the window that held the target
    // is gone, the pointer is dead too.
    if (FDragTarget && FindControl(FDragTargetWnd) && FDragTarget != dropOn) {
        bool ignored = false;
        const TPoint p = FDragTarget->ScreenToClient(aScreenPt);
        FDragTarget->DragOver(this, p.X, p.Y, dsDragLeave, ignored);
    }
    FDragTarget = nullptr;
    FDragTargetWnd = 0;
    if (dropOn) {
        const TPoint p = dropOn->ScreenToClient(aScreenPt);
        bool accept = false;
        // Acceptance is not remembered from the moves, so the target is asked once more at the
        // exact drop point.
        dropOn->DragOver(this, p.X, p.Y, dsDragMove, accept);
        if (accept)
            dropOn->DragDrop(this, p.X, p.Y);
    }
    if (OnEndDrag)
        OnEndDrag(this, target, at.X, at.Y);
}

// widgetAt already finds windowed children, so only a windowless child has to be looked up inside
// the window it returns.
TControl *TControl::DragTargetAt(const TPoint &aScreenPt)
{
    QWidget *w = QApplication::widgetAt(aScreenPt.ToQPoint());
    TWinControl *win = w ? FindControlOfWidget(w) : nullptr;
    if (!win)
        return nullptr;
    if (TControl *child = win->ControlAtPos(win->ScreenToClient(aScreenPt)); child && !child->IsWindowed())
        return child;
    return win;
}

void TControl::DragMoveTo(const TPoint &aScreenPt)
{
    TControl *target = DragTargetAt(aScreenPt);
    // A control freed during the drag is not told anything more.
    if (FDragTarget && !FindControl(FDragTargetWnd))
        FDragTarget = nullptr;
    if (FDragTarget && FDragTarget != target) {
        bool ignored = false;
        const TPoint p = FDragTarget->ScreenToClient(aScreenPt);
        FDragTarget->DragOver(this, p.X, p.Y, dsDragLeave, ignored);
    }
    // Must be worked out before FDragTarget is overwritten. Moving from A to B sends A a
    // dsDragLeave and B a dsDragEnter; the next move over B sends dsDragMove.
    const TDragState state = FDragTarget == target ? dsDragMove : dsDragEnter;
    FDragTarget = target;
    FDragTargetWnd = 0;
    if (!target)
        return;
    // A windowless target has no handle, so the handle of its nearest windowed ancestor is stored
    // for the later test for life.
    for (TControl *c = target; c; c = c->FParent)
        if (c->IsWindowed()) {
            FDragTargetWnd = static_cast<TWinControl *>(c)->Handle();
            break;
        }
    const TPoint p = target->ScreenToClient(aScreenPt);
    bool accept = false;
    target->DragOver(this, p.X, p.Y, state, accept);
}

void TControl::DragOver(TComponent *aSource, Integer X, Integer Y, TDragState aState, bool &aAccept)
{
    // Without a handler the drop is refused. With one, acceptance starts as true, so a handler
    // that wants to refuse must set it to false.
    aAccept = static_cast<bool>(OnDragOver);
    if (aAccept)
        OnDragOver(this, aSource, X, Y, aState, aAccept);
}

void TControl::DragDrop(TComponent *aSource, Integer X, Integer Y)
{
    if (OnDragDrop)
        OnDragDrop(this, aSource, X, Y);
}

void TControl::Click()
{
    if (OnClick)
        OnClick(this);
}

void TControl::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

void TControl::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    if (OnMouseDown)
        OnMouseDown(this, aButton, aShift, aX, aY);
}

void TControl::MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    if (OnMouseUp)
        OnMouseUp(this, aButton, aShift, aX, aY);
}

void TControl::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    if (OnMouseMove)
        OnMouseMove(this, aShift, aX, aY);
}

// An unhandled wheel turn climbs from parent to parent until a handler sets handled or the top is
// reached. The point stays in screen coordinates all the way.
bool TControl::DoMouseWheel(TShiftState aShift, Integer aWheelDelta, const TPoint &aMousePos)
{
    bool handled = false;
    if (OnMouseWheel)
        OnMouseWheel(this, aShift, aWheelDelta, aMousePos, handled);
    if (!handled && FParent)
        handled = FParent->DoMouseWheel(aShift, aWheelDelta, aMousePos);
    return handled;
}

void TControl::MouseEnter()
{
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TControl::MouseLeave()
{
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void TControl::Resize()
{
    if (OnResize)
        OnResize(this);
}

void TControl::FontChanged()
{
    Invalidate();
}

void TControl::SetParent(TWinControl *aParent)
{
    if (aParent == FParent)
        return;
    if (aParent == this)
        throw Exception(QStringLiteral("A control cannot be its own parent"));
    // RemoveControl clears FParent and InsertControl sets it, so a null aParent simply leaves the
    // control without a parent.
    if (FParent)
        FParent->RemoveControl(this);
    if (aParent)
        aParent->InsertControl(this);
}

// Negative sizes become 0, and unchanged bounds return early, so placing a control where it
// already is fires nothing. The parent is invalidated before the fields change, the control after,
// so both old and new place are repainted. Resize and the request for alignment come last, when
// the new bounds are in force.
void TControl::SetBounds(Integer aLeft, Integer aTop, Integer aWidth, Integer aHeight)
{
    aWidth = std::max(0, aWidth);
    aHeight = std::max(0, aHeight);
    if (aLeft == FLeft && aTop == FTop && aWidth == FWidth && aHeight == FHeight)
        return;
    const bool resized = aWidth != FWidth || aHeight != FHeight;
    if (FParent && FVisible)
        FParent->Invalidate(); // the old place of a graphic control
    FLeft = aLeft;
    FTop = aTop;
    FWidth = aWidth;
    FHeight = aHeight;
    BoundsChanged();
    if (FParent && FVisible)
        Invalidate();
    if (resized)
        Resize();
    RequestAlign();
}

// Adds the difference between outer and client size. With a width of 200 and a scroll bar of 16
// the client width is 184; asking for 300 sets 200 + 300 - 184 = 316.
void TControl::SetClientSize(Integer aWidth, Integer aHeight)
{
    const TRect cr = ClientRect();
    SetBounds(FLeft, FTop, FWidth + aWidth - cr.Width(), FHeight + aHeight - cr.Height());
}

TPoint TControl::ClientOrigin() const
{
    // Offsets add up to the root, whose own position counts as its place on the screen: a child at
    // (10, 5) in a root at (100, 50) has its origin at (110, 55).
    if (!FParent)
        return Point(FLeft, FTop);
    const TPoint p = FParent->ClientOrigin();
    return Point(p.X + FLeft, p.Y + FTop);
}

TPoint TControl::ClientToScreen(const TPoint &aPoint) const
{
    if (IsWindowed()) {
        const auto *w = static_cast<const TWinControl *>(this)->Widget();
        if (w)
            return TPoint::FromQPoint(w->mapToGlobal(aPoint.ToQPoint()));
    }
    const TPoint o = ClientOrigin();
    return Point(aPoint.X + o.X, aPoint.Y + o.Y);
}

// The mapping is a plain shift, so converting the origin and subtracting it is the inverse for
// windowed and windowless controls alike.
TPoint TControl::ScreenToClient(const TPoint &aPoint) const
{
    const TPoint o = ClientToScreen(Point(0, 0));
    return Point(aPoint.X - o.X, aPoint.Y - o.Y);
}

void TControl::SetAlign(TAlign aAlign)
{
    if (aAlign == FAlign)
        return;
    FAlign = aAlign;
    RequestAlign();
}

void TControl::RequestAlign()
{
    // AlignControls places children through SetBounds, which ends here. The FInAlign test keeps
    // those calls from asking for another pass in the middle of the current one.
    if (FParent && (FAlign != alNone) && !FParent->FInAlign)
        FParent->Realign();
}

void TControl::SetVisible(bool aVisible)
{
    if (aVisible == FVisible)
        return;
    FVisible = aVisible;
    if (FParent) {
        FParent->Invalidate();
        if (FAlign != alNone)
            FParent->Realign();
    }
    Perform(CM_VISIBLECHANGED, aVisible);
}

// Looks at the flags of the control and its ancestors, not at whether a widget is really on the
// screen.
bool TControl::Showing() const
{
    for (const TControl *c = this; c; c = c->FParent)
        if (!c->FVisible)
            return false;
    return true;
}

void TControl::SetEnabled(bool aEnabled)
{
    if (aEnabled == FEnabled)
        return;
    FEnabled = aEnabled;
    Perform(CM_ENABLEDCHANGED);
    Invalidate();
}

void TControl::SetCaption(const QString &aCaption)
{
    if (aCaption == FCaption)
        return;
    FCaption = aCaption;
    Perform(CM_TEXTCHANGED);
    Invalidate();
}

void TControl::SetColor(TColor aColor)
{
    if (aColor == FColor)
        return;
    FColor = aColor;
    Perform(CM_COLORCHANGED);
    Invalidate();
}

void TControl::SetParentFont(bool aValue)
{
    FParentFont = aValue;
    if (aValue && FParent) {
        // The change handler would reset FParentFont, so it is taken off during the copy and the
        // message is sent by hand afterwards. Without a parent only the flag is kept, and
        // InsertControl fetches the font later.
        auto handler = std::move(FFont.OnChange);
        FFont.OnChange = nullptr;
        FFont.Assign(FParent->Font());
        FFont.OnChange = std::move(handler);
        Perform(CM_FONTCHANGED);
    }
}

bool TControl::HintEnabled() const
{
    if (ParentShowHint && FParent)
        return FParent->HintEnabled();
    return ShowHint;
}

// The walk starts at the control itself, so a form is its own parent form. That is why the key
// methods test for form != this before a preview.
TCustomForm *TControl::ParentForm() const
{
    for (const TControl *c = this; c; c = c->FParent)
        if (auto *f = dynamic_cast<const TCustomForm *>(c))
            return const_cast<TCustomForm *>(f);
    return nullptr;
}

// Scales by the ratio of new to old density: from 96 to 144 a width of 100 becomes 150. A window
// control applies the same ratio to its whole subtree, without regard to the density recorded in
// each child.
void TControl::ScaleForPPI(Integer aNewPPI)
{
    if (aNewPPI == FCurrentPPI)
        return;
    ChangeScale(aNewPPI, FCurrentPPI, true);
    FCurrentPPI = aNewPPI;
}

void TControl::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    // Multiplying by one changes nothing, not even the recorded density.
    if (aM == aD)
        return;
    if (aIsDpiChange)
        FCurrentPPI = aM;
    // A form keeps its place on the screen; everything else scales its place as well.
    const bool topLevel = !FParent;
    SetBounds(topLevel ? FLeft : MulDiv(FLeft, aM, aD), topLevel ? FTop : MulDiv(FTop, aM, aD),
              MulDiv(FWidth, aM, aD), MulDiv(FHeight, aM, aD));
    // A control that follows its parent's font is skipped, because the parent's scaled font
    // reaches it through FontChanged; scaling it here as well would apply the ratio twice.
    if (!FParentFont) {
        FFont.SetHeight(MulDiv(FFont.Height(), aM, aD));
        FParentFont = false; // scaling is no choice of the user: keep following or not
    }
}

// Only schedules a repaint, which Qt may merge with others; Update is the one that paints before
// it returns. A windowless control marks its own rectangle on the parent's widget.
void TControl::Invalidate()
{
    if (IsWindowed()) {
        if (QWidget *w = static_cast<TWinControl *>(this)->Widget())
            w->update();
        return;
    }
    if (FParent && FParent->Widget())
        FParent->Widget()->update(BoundsRect().ToQRect());
}

void TControl::Repaint()
{
    Invalidate();
    Update();
}

void TControl::Update()
{
    if (IsWindowed()) {
        if (QWidget *w = static_cast<TWinControl *>(this)->Widget())
            w->repaint();
    } else if (FParent && FParent->Widget()) {
        FParent->Widget()->repaint(BoundsRect().ToQRect());
    }
}

void TControl::BringToFront()
{
    if (!FParent)
        return;
    // The end of FControls is the front: PaintControls draws it last and ControlAtPos tries it
    // first. The order also settles ties in AlignControls. Raising the widget keeps Qt's stacking
    // in step with the list.
    auto &list = FParent->FControls;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    list.push_back(this);
    if (IsWindowed()) {
        if (QWidget *w = static_cast<TWinControl *>(this)->Widget())
            w->raise();
    }
    Invalidate();
}

void TControl::SendToBack()
{
    if (!FParent)
        return;
    auto &list = FParent->FControls;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    list.insert(list.begin(), this);
    if (IsWindowed()) {
        if (QWidget *w = static_cast<TWinControl *>(this)->Widget())
            w->lower();
    }
    FParent->Invalidate();
}

bool TControl::MouseCapture() const
{
    if (IsWindowed()) {
        const QWidget *w = static_cast<const TWinControl *>(this)->Widget();
        return w && QWidget::mouseGrabber() == w;
    }
    return FParent && FParent->FCaptureControl == this;
}

void TControl::SetMouseCapture(bool aValue)
{
    if (IsWindowed()) {
        QWidget *w = static_cast<TWinControl *>(this)->Widget();
        if (!w)
            return;
        if (aValue)
            w->grabMouse();
        else if (QWidget::mouseGrabber() == w)
            w->releaseMouse();
        return;
    }
    // A windowless control's capture is just this field of the parent. Letting go clears it only
    // if this control holds it, so the capture of a sibling is left alone.
    if (FParent)
        FParent->FCaptureControl = aValue ? this : (FParent->FCaptureControl == this ? nullptr : FParent->FCaptureControl);
}

// ---------------------------------------------------------------- TGraphicControl

TGraphicControl::TGraphicControl(TComponent *aOwner) : TControl(aOwner) {}

void TGraphicControl::WndProc(TMessage &aMessage)
{
    // Comes from the parent's PaintControls, which has already attached the canvas and set its
    // origin and clip.
    if (aMessage.Msg == WM_PAINT) {
        Paint();
        return;
    }
    TControl::WndProc(aMessage);
}

// ---------------------------------------------------------------- TWinControl

TWinControl::TWinControl(TComponent *aOwner) : TControl(aOwner)
{
    // The handle exists from construction on, before there is any widget. Messages sent to it
    // enter the same WndProc as those made from Qt events.
    FHandle = AllocateHWnd([this](TMessage &aMsg) { WndProc(aMsg); });
    Handles()[FHandle] = this;
}

TWinControl::~TWinControl()
{
    Destroying();
    Handles().erase(FHandle);
    DeallocateHWnd(FHandle);
    // Children first, newest first, while our widget still holds theirs.
    while (!FControls.empty()) {
        TControl *c = FControls.back();
        // The child is taken off the list and unlinked before the delete, so its destructor does
        // not call RemoveControl on a parent that is halfway gone.
        FControls.pop_back();
        c->FParent = nullptr;
        if (c->IsWindowed())
            std::erase(FTabList, static_cast<TWinControl *>(c));
        delete c;
    }
    // Has to happen here and not be left to ~TControl: RemoveControl uses FWidget and the tab list
    // entry of a window control, which no longer exist once this destructor is done.
    if (FParent) {
        FParent->RemoveControl(this);
        FParent = nullptr;
    }
    delete FVertScrollBar;
    FVertScrollBar = nullptr;
    if (FWidget) {
        auto *w = static_cast<TControlWidget *>(FWidget);
        FWidget = nullptr;
        // Detached first, because ~TControlWidget deletes the control it is still linked to.
        w->Detach();
        delete w;
    }
}

QWidget *TWinControl::CreateWidget()
{
    return new TControlWidget(this, nullptr);
}

// The widget is created on first need and takes over what was recorded before: bounds, enabled
// state and cursor. It stays hidden until InsertControl or SetVisible shows it.
void TWinControl::EnsureWidget()
{
    if (!FWidget) {
        FWidget = CreateWidget();
        FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
        FWidget->setEnabled(FEnabled);
        // Qt gives focus on a click but not on Tab, since moving by Tab is done by SelectNext in
        // the controls' own order.
        FWidget->setFocusPolicy(Qt::ClickFocus);
        if (FCursor != crDefault)
            FWidget->setCursor(CursorToQtShape(FCursor));
    }
}

// Expects a control without a parent, which SetParent makes sure of by removing it from the old
// one first.
void TWinControl::InsertControl(TControl *aControl)
{
    aControl->FParent = this;
    FControls.push_back(aControl);
    if (aControl->IsWindowed()) {
        auto *wc = static_cast<TWinControl *>(aControl);
        FTabList.push_back(wc);
        wc->EnsureWidget();
        EnsureWidget();
        // Qt hides a widget when its parent changes and its position now counts from the new
        // parent, so geometry and visibility have to be set again afterwards.
        wc->FWidget->setParent(FWidget);
        wc->FWidget->setGeometry(wc->FLeft, wc->FTop, wc->FWidth, wc->FHeight);
        wc->FWidget->setVisible(wc->FVisible);
    }
    if (aControl->FParentFont)
        aControl->SetParentFont(true);
    if (aControl->FAlign != alNone)
        Realign();
    aControl->Invalidate();
}

// Unlinks the control but does not free it.
void TWinControl::RemoveControl(TControl *aControl)
{
    std::erase(FControls, aControl);
    if (aControl->IsWindowed()) {
        auto *wc = static_cast<TWinControl *>(aControl);
        std::erase(FTabList, wc);
        // The widget is taken out of ours as well, or it would be deleted along with this widget
        // while its control lives on.
        if (wc->FWidget && !(ComponentState() & csDestroying)) {
            wc->FWidget->hide();
            wc->FWidget->setParent(nullptr);
        }
    }
    // The next mouse message would otherwise go to a control that is no longer here and may be
    // freed.
    if (FCaptureControl == aControl)
        FCaptureControl = nullptr;
    if (FMouseControl == aControl)
        FMouseControl = nullptr;
    aControl->FParent = nullptr;
    if (!(ComponentState() & csDestroying)) {
        if (FWidget)
            FWidget->update(aControl->BoundsRect().ToQRect());
        if (aControl->FAlign != alNone)
            Realign();
    }
}

void TWinControl::SetParent(TWinControl *aParent)
{
    EnsureWidget();
    TControl::SetParent(aParent);
}

void TWinControl::SetVisible(bool aVisible)
{
    // Compared before the base call overwrites the flag. A control without a parent is hidden here
    // but not shown: setting it visible only records the flag.
    const bool changed = aVisible != FVisible;
    TControl::SetVisible(aVisible);
    if (changed && FWidget && (FParent || !aVisible))
        FWidget->setVisible(aVisible);
}

void TWinControl::SetEnabled(bool aEnabled)
{
    TControl::SetEnabled(aEnabled);
    if (FWidget)
        FWidget->setEnabled(aEnabled);
}

TRect TWinControl::ClientRect() const
{
    TRect r = TControl::ClientRect();
    // The scroll bar takes its width off the right side, and never more than there is: a control
    // 10 wide with a bar of 16 gets a client width of 0.
    if (FVertScrollBar && FVertScrollBar->Visible())
        r.Right = std::max(r.Left, r.Right - FVertScrollBar->Width());
    return r;
}

TControlScrollBar *TWinControl::VertScrollBar()
{
    // Created on first request and freed by the destructor. ClientRect reads the field directly,
    // so measuring does not create a bar.
    if (!FVertScrollBar) {
        EnsureWidget();
        FVertScrollBar = new TControlScrollBar(this);
    }
    return FVertScrollBar;
}

void TWinControl::SetBounds(Integer aLeft, Integer aTop, Integer aWidth, Integer aHeight)
{
    // Has to be worked out before the base call stores the new size, with the same clamping to 0.
    const bool resized = std::max(0, aWidth) != FWidth || std::max(0, aHeight) != FHeight;
    TControl::SetBounds(aLeft, aTop, aWidth, aHeight);
    EnsureWidget();
    // The fields are already set when the widget changes, so the WM_SIZE that comes back finds the
    // same size and does nothing.
    if (FWidget->geometry() != QRect(FLeft, FTop, FWidth, FHeight))
        FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
    if (resized)
        Realign();
}

void TWinControl::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    // Alignment is held back until the control and all its children are scaled, so aligned
    // children are placed once, from final sizes. The catch below must release it too, or the
    // counter would block later alignment.
    DisableAlign();
    try {
        TControl::ChangeScale(aM, aD, aIsDpiChange);
        if (aM != aD || aIsDpiChange) {
            // Scaling fires Resize handlers that may add, remove or reorder children, so the loop
            // runs over a copy of the list.
            const std::vector<TControl *> children = FControls;
            for (TControl *c : children)
                c->ChangeScale(aM, aD, aIsDpiChange);
        }
    } catch (...) {
        EnableAlign();
        throw;
    }
    EnableAlign();
}

TControl *TWinControl::ControlAtPos(const TPoint &aPoint, bool aAllowDisabled, bool aWindowedOnly) const
{
    // Walks backwards to find the topmost control first. The point is in this window's client
    // coordinates, as are the children's bounds. A control left out by the filters does not cover
    // the one beneath it.
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
        TControl *c = *it;
        if (!c->FVisible || (!aAllowDisabled && !c->FEnabled) || (aWindowedOnly && !c->IsWindowed()))
            continue;
        if (c->BoundsRect().Contains(aPoint))
            return c;
    }
    return nullptr;
}

void TWinControl::DisableAlign()
{
    ++FAlignLevel;
}

// Calls nest. Only the outermost one realigns, and only if Realign was asked for in the meantime;
// a surplus call at level 0 is ignored.
void TWinControl::EnableAlign()
{
    if (FAlignLevel > 0 && --FAlignLevel == 0 && FAlignPending)
        Realign();
}

void TWinControl::Realign()
{
    if (FAlignLevel > 0) {
        FAlignPending = true;
        return;
    }
    FAlignPending = false;
    // A request from inside a running pass, say from a child's Resize handler, is dropped rather
    // than started over.
    if (FInAlign)
        return;
    TRect r = ClientRect();
    AdjustClientRect(r);
    FInAlign = true;
    try {
        AlignControls(nullptr, r);
    } catch (...) {
        FInAlign = false;
        throw;
    }
    FInAlign = false;
}

void TWinControl::SetBorderWidth(Integer aValue)
{
    if (aValue == FBorderWidth)
        return;
    FBorderWidth = aValue;
    Realign();
    Invalidate();
}

void TWinControl::AdjustClientRect(TRect &aRect)
{
    // Negative amounts shrink the rectangle on all four sides: a border of 4 turns 100 by 50 into
    // 92 by 42.
    InflateRect(aRect, -FBorderWidth, -FBorderWidth);
}

void TWinControl::AlignControls(TControl *aControl, TRect &aRect)
{
    // Top, bottom, left, right, client, custom: each takes its strip off what is left.
    // Among equals the one nearer its edge goes first; ties keep the order of creation.
    static const TAlign order[] = {alTop, alBottom, alLeft, alRight, alClient, alCustom};
    // In an area of 200 by 100, an alTop control 20 high gets the full width, an alLeft one 50
    // wide gets what is below it, 50 by 80 at (0, 20), and an alClient one gets 150 by 80 at (50,
    // 20). Hidden controls take no strip.
    for (TAlign a : order) {
        std::vector<TControl *> list;
        for (TControl *c : FControls)
            if (c->FAlign == a && c->FVisible)
                list.push_back(c);
        std::stable_sort(list.begin(), list.end(), [a](const TControl *x, const TControl *y) {
            switch (a) {
            case alTop: return x->FTop < y->FTop;
            case alBottom: return x->FTop + x->FHeight > y->FTop + y->FHeight;
            case alLeft: return x->FLeft < y->FLeft;
            case alRight: return x->FLeft + x->FWidth > y->FLeft + y->FWidth;
            default: return false;
            }
        });
        for (TControl *c : list) {
            // Starts from the whole remaining rectangle; each case then replaces just what its
            // side fixes.
            Integer l = aRect.Left, t = aRect.Top, w = aRect.Width(), h = aRect.Height();
            switch (a) {
            case alTop:
                h = c->FHeight;
                aRect.Top += h;
                break;
            case alBottom:
                h = c->FHeight;
                t = aRect.Bottom - h;
                aRect.Bottom -= h;
                break;
            case alLeft:
                w = c->FWidth;
                aRect.Left += w;
                break;
            case alRight:
                w = c->FWidth;
                l = aRect.Right - w;
                aRect.Right -= w;
                break;
            // Takes nothing off the rectangle, so several client controls all get the same place
            // on top of each other.
            case alClient:
                break;
            case alCustom:
                l = c->FLeft;
                t = c->FTop;
                w = c->FWidth;
                h = c->FHeight;
                CustomAlignPosition(c, l, t, w, h, aRect);
                break;
            default:
                break;
            }
            // When the strips before it used up more than the whole area, the remaining width or
            // height is negative and becomes 0.
            c->SetBounds(l, t, std::max(0, w), std::max(0, h));
        }
    }
}

void TWinControl::WndProc(TMessage &aMessage)
{
    // Windowless children get the first claim on mouse messages. Below, a case that returns is
    // finished, while one that breaks goes on to TControl::WndProc.
    if (IsMouseMessage(aMessage.Msg) && RouteMouseToChild(aMessage))
        return;
    switch (aMessage.Msg) {
    case WM_PAINT:
        PaintWindow();
        PaintControls();
        return;
    case WM_ERASEBKGND:
        if (FPaintPainter)
            FPaintPainter->fillRect(QRect(0, 0, FWidth, FHeight), TColorToQColor(FColor));
        aMessage.Result = 1;
        return;
    case WM_SIZE: {
        const Integer w = LOWORD(aMessage.LParam);
        const Integer h = HIWORD(aMessage.LParam);
        // Only a size that came from outside, such as the user dragging the frame, differs from
        // the fields. It is stored directly, since the widget already has it.
        if (w != FWidth || h != FHeight) {
            FWidth = w;
            FHeight = h;
            BoundsChanged();
            Resize();
            Realign();
        }
        return;
    }
    case WM_MOVE:
        // Only a top-level window takes its position from Qt; a child's place is set through
        // SetBounds.
        if (FWidget && FWidget->isWindow()) {
            FLeft = FWidget->x();
            FTop = FWidget->y();
        }
        return;
    case WM_SETFOCUS:
        DoEnter();
        return;
    case WM_KILLFOCUS:
        DoExit();
        return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (DoKeyDown(aMessage))
            aMessage.Result = -1;
        return;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        DoKeyUp(aMessage);
        return;
    case WM_CHAR:
        DoKeyPress(aMessage);
        return;
    case CM_MOUSELEAVE:
        // The pointer left the whole window, so the windowless child under it has to be told too.
        // The field is cleared before the message, and the window's own leave follows after the
        // break.
        if (FMouseControl) {
            TControl *old = FMouseControl;
            FMouseControl = nullptr;
            old->Perform(CM_MOUSELEAVE);
        }
        break;
    default:
        break;
    }
    TControl::WndProc(aMessage);
}

// Returns true if a windowless child took the message. A capture wins over the position. Windowed
// children are no targets, since their own widgets receive their events.
bool TWinControl::RouteMouseToChild(TMessage &aMessage)
{
    const TPoint p = Point(GET_X_LPARAM(aMessage.LParam), GET_Y_LPARAM(aMessage.LParam));
    TControl *target = FCaptureControl;
    if (!target) {
        TControl *c = ControlAtPos(p);
        target = c && !c->IsWindowed() ? c : nullptr;
    }
    // Enter and leave for the graphic children follow the mouse inside this window.
    if (aMessage.Msg == WM_MOUSEMOVE && !FCaptureControl && target != FMouseControl) {
        // The field is switched before either message goes out, so a handler that causes another
        // move already sees the new state. During a capture no enter or leave is sent.
        TControl *old = FMouseControl;
        FMouseControl = target;
        if (old)
            old->Perform(CM_MOUSELEAVE);
        if (target)
            target->Perform(CM_MOUSEENTER);
    }
    if (!target)
        return false;
    const bool down = aMessage.Msg == WM_LBUTTONDOWN || aMessage.Msg == WM_RBUTTONDOWN ||
                      aMessage.Msg == WM_MBUTTONDOWN || aMessage.Msg == WM_LBUTTONDBLCLK;
    const bool up = aMessage.Msg == WM_LBUTTONUP || aMessage.Msg == WM_RBUTTONUP || aMessage.Msg == WM_MBUTTONUP;
    // The pressed child keeps the mouse, so moves and the release reach it even when the pointer
    // has left its bounds.
    if (down)
        FCaptureControl = target;
    // A copy is shifted into the child's coordinates: with the child at (30, 40), the point (35,
    // 50) becomes (5, 10). The handler may free the child, so target must not be used after the
    // call.
    TMessage m = aMessage;
    m.LParam = MAKELPARAM(p.X - target->FLeft, p.Y - target->FTop);
    target->WndProc(m);
    aMessage.Result = m.Result;
    // The capture lasts until no button is held. With left and right down, releasing the left
    // leaves MK_RBUTTON set and the child keeps the mouse.
    if (up && (aMessage.WParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0)
        FCaptureControl = nullptr;
    return true;
}

void TWinControl::PaintWindow()
{
    // Goes through the message, so a derived WndProc can replace the background.
    Perform(WM_ERASEBKGND);
}

void TWinControl::PaintControls()
{
    if (!FPaintPainter)
        return;
    // Draws from back to front in list order. The loop runs over the live list, so a paint handler
    // must not add or remove children.
    for (TControl *c : FControls) {
        if (c->IsWindowed() || !c->FVisible || c->FWidth <= 0 || c->FHeight <= 0)
            continue;
        auto *g = dynamic_cast<TGraphicControl *>(c);
        if (!g)
            continue;
        // Save and restore keep one child's clip and origin from reaching the next. The origin
        // sits at the child's corner, so Paint draws from (0, 0), and the clip stops it at its own
        // size.
        FPaintPainter->save();
        g->Canvas().AttachPainter(FPaintPainter);
        g->Canvas().SetOrigin(Point(c->FLeft, c->FTop));
        g->Canvas().ResetClip();
        g->Canvas().SetClipRect(Rect(0, 0, c->FWidth, c->FHeight));
        g->Canvas().Font().Assign(c->FFont);
        g->Canvas().Brush().SetColor(c->FColor);
        // An exception ends only this child's painting: the canvas is still detached, the painter
        // restored and the remaining children drawn.
        try {
            c->Perform(WM_PAINT);
        } catch (...) {
            ReportUnhandledException("Paint");
        }
        g->Canvas().AttachPainter(nullptr);
        FPaintPainter->restore();
    }
}

void TWinControl::FontChanged()
{
    TControl::FontChanged();
    // SetParentFont sends CM_FONTCHANGED to the child, which repeats this for its own children, so
    // the font spreads down until a control with a font of its own stops it.
    for (TControl *c : FControls)
        if (c->FParentFont)
            c->SetParentFont(true);
}

// True means the key is used up. A form with KeyPreview sees it before the control does, and a
// handler uses it up by setting it to 0.
bool TWinControl::DoKeyDown(TMessage &aMessage)
{
    Word key = static_cast<Word>(aMessage.WParam);
    const TShiftState shift = KeyboardShiftState();
    TCustomForm *form = ParentForm();
    if (form && form != this && form->KeyPreview) {
        form->KeyDown(key, shift);
        if (key == 0)
            return true;
    }
    // Dialog navigation unless the control wants the key.
    if (key == VK_TAB && !(Perform(WM_GETDLGCODE) & (DLGC_WANTTAB | DLGC_WANTALLKEYS))) {
        if (form) {
            form->SelectNext(this, !(shift & ssShift), true);
            return true;
        }
    }
    KeyDown(key, shift);
    // The key may have been changed by the handlers, so the message is updated for code that reads
    // it afterwards.
    aMessage.WParam = key;
    return key == 0;
}

bool TWinControl::DoKeyUp(TMessage &aMessage)
{
    Word key = static_cast<Word>(aMessage.WParam);
    const TShiftState shift = KeyboardShiftState();
    TCustomForm *form = ParentForm();
    if (form && form != this && form->KeyPreview) {
        form->KeyUp(key, shift);
        if (key == 0)
            return true;
    }
    KeyUp(key, shift);
    return key == 0;
}

bool TWinControl::DoKeyPress(TMessage &aMessage)
{
    QChar ch(static_cast<char16_t>(aMessage.WParam));
    TCustomForm *form = ParentForm();
    if (form && form != this && form->KeyPreview) {
        form->KeyPress(ch);
        // A null character is the mark for a used-up key press, as 0 is for the key events.
        if (ch.isNull())
            return true;
    }
    KeyPress(ch);
    aMessage.WParam = ch.unicode();
    return ch.isNull();
}

void TWinControl::KeyDown(Word &aKey, TShiftState aShift)
{
    if (OnKeyDown)
        OnKeyDown(this, aKey, aShift);
}

void TWinControl::KeyUp(Word &aKey, TShiftState aShift)
{
    if (OnKeyUp)
        OnKeyUp(this, aKey, aShift);
}

void TWinControl::KeyPress(QChar &aKey)
{
    if (OnKeyPress)
        OnKeyPress(this, aKey);
}

void TWinControl::DoEnter()
{
    if (OnEnter)
        OnEnter(this);
}

void TWinControl::DoExit()
{
    if (OnExit)
        OnExit(this);
}

Integer TWinControl::TabOrder() const
{
    if (!FParent)
        return -1;
    const auto &list = FParent->FTabList;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<Integer>(it - list.begin());
}

void TWinControl::SetTabOrder(Integer aOrder)
{
    if (!FParent)
        return;
    auto &list = FParent->FTabList;
    // Taken out first, so the position counts among the others. In the order A, B, C, moving A to
    // 9 leaves two entries, is clamped to 2 and gives B, C, A.
    std::erase(list, this);
    aOrder = std::clamp<Integer>(aOrder, 0, static_cast<Integer>(list.size()));
    list.insert(list.begin() + aOrder, this);
}

std::vector<TWinControl *> TWinControl::TabList() const
{
    return FTabList;
}

// One hidden or disabled ancestor is enough to rule out focus.
bool TWinControl::CanFocus() const
{
    for (const TControl *c = this; c; c = c->FParent)
        if (!c->FVisible || !c->FEnabled)
            return false;
    return true;
}

// Does not test CanFocus itself; the mouse press code and FindNextControl do so before calling.
// The window is activated first, because a widget gets keyboard input only in the active window.
void TWinControl::SetFocus()
{
    if (FWidget) {
        if (QWidget *win = FWidget->window(); win && !win->isActiveWindow() && win->isVisible())
            win->activateWindow();
        FWidget->setFocus(Qt::OtherFocusReason);
    }
}

bool TWinControl::Focused() const
{
    return FWidget && FWidget->hasFocus();
}

TWinControl *TWinControl::FindNextControl(TWinControl *aCurrent, bool aGoForward, bool aCheckTabStop) const
{
    // All descendants in tab order, depth first.
    std::vector<TWinControl *> all;
    // A container comes right before its own children: A holding A1 and A2, followed by B, gives
    // A, A1, A2, B.
    std::function<void(const TWinControl *)> collect = [&](const TWinControl *aParent) {
        for (TWinControl *c : aParent->FTabList) {
            all.push_back(c);
            collect(c);
        }
    };
    collect(this);
    if (all.empty())
        return nullptr;
    const auto n = static_cast<Integer>(all.size());
    Integer start = -1;
    for (Integer i = 0; i < n; ++i)
        if (all[static_cast<size_t>(i)] == aCurrent)
            start = i;
    // The search wraps around and makes at most n steps. With three entries, going back from 0
    // gives 2. If aCurrent is null or not among them, start is -1, so the search begins at the
    // first entry going forward and at the last going back. Coming back to aCurrent ends it with
    // null, and SelectNext then leaves the focus alone.
    Integer i = start;
    for (Integer step = 0; step < n; ++step) {
        if (aGoForward)
            i = (i + 1) % n;
        else
            i = (i <= 0 ? n : i) - 1;
        TWinControl *c = all[static_cast<size_t>(i)];
        if (c == aCurrent)
            break;
        if ((!aCheckTabStop || c->TabStop) && c->CanFocus())
            return c;
    }
    return nullptr;
}

void TWinControl::SelectNext(TWinControl *aCurrent, bool aGoForward, bool aCheckTabStop)
{
    if (TWinControl *next = FindNextControl(aCurrent, aGoForward, aCheckTabStop))
        next->SetFocus();
}

// ---------------------------------------------------------------- TCustomControl

TCustomControl::TCustomControl(TComponent *aOwner) : TWinControl(aOwner) {}

// Replaces the background fill of the base method, so covering the background is up to Paint. The
// canvas gets the control's font and colours anew each time, so changes made in one Paint do not
// last. It must be detached on every way out, as the painter is gone when paintEvent returns.
void TCustomControl::PaintWindow()
{
    if (!FPaintPainter)
        return;
    FCanvas.AttachPainter(FPaintPainter);
    FCanvas.SetOrigin(Point(0, 0));
    FCanvas.ResetClip();
    FCanvas.Font().Assign(FFont);
    FCanvas.Brush().SetColor(FColor);
    FCanvas.Pen().SetColor(clBlack);
    try {
        Paint();
    } catch (...) {
        FCanvas.AttachPainter(nullptr);
        throw;
    }
    FCanvas.AttachPainter(nullptr);
}

// ---------------------------------------------------------------- TTimer

TTimer::TTimer(TComponent *aOwner) : TComponent(aOwner)
{
    // Ticks arrive as messages to a window of the timer's own. FEnabled is tested again here, so a
    // tick already under way when the timer was disabled does not fire.
    FWindow = AllocateHWnd([this](TMessage &aMsg) {
        if (aMsg.Msg == WM_TIMER && FEnabled && OnTimer)
            OnTimer(this);
    });
    UpdateTimer();
}

TTimer::~TTimer()
{
    Destroying();
    KillTimer(FWindow, 1);
    DeallocateHWnd(FWindow);
}

// The old timer is always killed first, so a change of interval, enabled state or handler starts
// the count afresh. An interval of 0 leaves the timer off even when it is enabled.
void TTimer::UpdateTimer()
{
    KillTimer(FWindow, 1);
    if (FEnabled && FInterval > 0)
        SetTimer(FWindow, 1, FInterval);
}

void TTimer::SetEnabled(bool aValue)
{
    if (aValue == FEnabled)
        return;
    FEnabled = aValue;
    UpdateTimer();
}

void TTimer::SetInterval(Cardinal aValue)
{
    if (aValue == FInterval)
        return;
    FInterval = aValue;
    UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent aEvent)
{
    OnTimer = std::move(aEvent);
    UpdateTimer();
}
