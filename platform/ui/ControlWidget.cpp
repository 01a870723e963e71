#include "platform/ui/ControlWidget.h"

#include "platform/ui/Forms.h"
#include "platform/ui/WinControl.h"
#include "platform/ui/WindowServices.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

Word QtKeyToVirtualKey(int aQtKey)
{
    if (aQtKey >= Qt::Key_A && aQtKey <= Qt::Key_Z)
        return static_cast<Word>('A' + (aQtKey - Qt::Key_A));
    if (aQtKey >= Qt::Key_0 && aQtKey <= Qt::Key_9)
        return static_cast<Word>('0' + (aQtKey - Qt::Key_0));
    // A Cyrillic layout names the letter keys by their Cyrillic letters; the key's code is
    // still the Latin letter of the same key (Ctrl+F is the same key as Ctrl+А).
    if ((aQtKey >= 0x0410 && aQtKey <= 0x044F)) {
        static constexpr char kCyrillicKeys[] = "F\0DULT\0PBQRKVYJGHCNEA\0WXIO\0SM\0\0Z"; // static: constant
        const char vk = kCyrillicKeys[(aQtKey - 0x0410) % 32];
        if (vk)
            return static_cast<Word>(vk);
    }
    if (aQtKey >= Qt::Key_F1 && aQtKey <= Qt::Key_F12)
        return static_cast<Word>(VK_F1 + (aQtKey - Qt::Key_F1));
    switch (aQtKey) {
    case Qt::Key_Backspace: return VK_BACK;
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

TControlWidget::TControlWidget(TWinControl *aControl, QWidget *aParent, Qt::WindowFlags aFlags)
    : QWidget(aParent, aFlags), FControl(aControl)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
}

TControlWidget::~TControlWidget()
{
    // Freed by its Qt parent: the control goes with it.
    if (TWinControl *c = FControl) {
        FControl = nullptr;
        c->FWidget = nullptr;
        if (!(c->ComponentState() & csDestroying))
            delete c;
    }
}

namespace {

bool IsHookedInput(UINT aMsg)
{
    switch (aMsg) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MOUSEWHEEL:
        return true;
    default:
        return false;
    }
}

} // namespace

bool TControlWidget::Deliver(UINT aMsg, WPARAM aWParam, LPARAM aLParam, LRESULT *aResult)
{
    if (!FControl || (FControl->ComponentState() & csDestroying))
        return false;
    TMessage m{aMsg, aWParam, aLParam, 0};
    QPointer<QWidget> self(this);
    try {
        // Input passes the application's hook first; it is followed by an idle turn.
        if (IsHookedInput(aMsg))
            if (TWindowServices *services = TWindowServices::Current()) {
                services->Application.IdleAfterInput();
                if (services->Application.HookMessage(FControl->Handle(), m)) {
                    if (aResult)
                        *aResult = m.Result;
                    return true;
                }
                if (!self || !FControl)
                    return false;
            }
        FControl->DeliverMessage(m);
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
    QPainter painter(this);
    FControl->FPaintPainter = &painter;
    Deliver(WM_PAINT, 0, 0);
    if (FControl)
        FControl->FPaintPainter = nullptr;
}

// ---------------------------------------------------------------- Qt events to messages

namespace {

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

// The messages of one mouse button: pressed, released, pressed twice.
struct TButtonMessages
{
    UINT Down;
    UINT Up;
    UINT DblClick;
};

TButtonMessages ButtonMessages(Qt::MouseButton aButton)
{
    switch (aButton) {
    case Qt::RightButton: return {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK};
    case Qt::MiddleButton: return {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK};
    default: return {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
    }
}

} // namespace

// Which Qt event becomes which window message: the message of the row (when the event maps
// to one) and the translator that reads the event's data into the message. A type not in
// the table goes to Qt's own handling.
const TControlWidget::TRoute *TControlWidget::FindRoute(QEvent::Type aType)
{
    static const TRoute routes[] = {
        {QEvent::MouseButtonPress, 0, &TControlWidget::TranslateMouseButton},
        {QEvent::MouseButtonRelease, 0, &TControlWidget::TranslateMouseButton},
        {QEvent::MouseButtonDblClick, 0, &TControlWidget::TranslateMouseButton},
        {QEvent::MouseMove, WM_MOUSEMOVE, &TControlWidget::TranslateMouseMove},
        {QEvent::Wheel, WM_MOUSEWHEEL, &TControlWidget::TranslateWheel},
        {QEvent::KeyPress, 0, &TControlWidget::TranslateKeyPress},
        {QEvent::KeyRelease, 0, &TControlWidget::TranslateKeyRelease},
        {QEvent::ShortcutOverride, 0, &TControlWidget::TranslateShortcutOverride},
        {QEvent::FocusIn, WM_SETFOCUS, &TControlWidget::TranslateFocus},
        {QEvent::FocusOut, WM_KILLFOCUS, &TControlWidget::TranslateFocus},
        {QEvent::Enter, CM_MOUSEENTER, &TControlWidget::TranslatePlain},
        {QEvent::Leave, CM_MOUSELEAVE, &TControlWidget::TranslateLeave},
        {QEvent::Resize, WM_SIZE, &TControlWidget::TranslateResize},
        {QEvent::Move, WM_MOVE, &TControlWidget::TranslateMove},
        {QEvent::WindowStateChange, WM_SIZE, &TControlWidget::TranslateWindowState},
        {QEvent::ToolTip, 0, &TControlWidget::TranslateToolTip},
        {QEvent::ContextMenu, WM_CONTEXTMENU, &TControlWidget::TranslateContextMenu},
        {QEvent::Close, WM_CLOSE, &TControlWidget::TranslateClose},
        {QEvent::WindowActivate, WM_ACTIVATE, &TControlWidget::TranslateActivate},
        {QEvent::WindowDeactivate, WM_ACTIVATE, &TControlWidget::TranslateActivate},
        {QEvent::DragEnter, CM_EXTERNALDRAG, &TControlWidget::TranslateExternalDrag},
        {QEvent::DragMove, CM_EXTERNALDRAG, &TControlWidget::TranslateExternalDrag},
        {QEvent::DragLeave, CM_EXTERNALDRAG, &TControlWidget::TranslateExternalDrag},
        {QEvent::Drop, CM_EXTERNALDRAG, &TControlWidget::TranslateExternalDrag},
    };
    for (const TRoute &r : routes)
        if (r.Type == aType)
            return &r;
    return nullptr;
}

bool TControlWidget::event(QEvent *aEvent)
{
    if (FControl)
        if (const TRoute *route = FindRoute(aEvent->type()))
            return (this->*route->Translate)(aEvent, route->Msg);
    return QWidget::event(aEvent);
}

bool TControlWidget::TranslatePlain(QEvent *, UINT aMsg)
{
    Deliver(aMsg, 0, 0);
    return true;
}

bool TControlWidget::TranslateFocus(QEvent *aEvent, UINT aMsg)
{
    // The control a form has focused stays its focused control while a popup menu is open
    // over it or another window is active: as on the desktop, losing the focus that way is
    // no leave, and getting it back is no new entry (an entry would select an edit's whole
    // text when a menu closes). Only when another control of ours takes the focus for real
    // has the kept one left. The window set keeps it; with none, nothing is kept.
    TWindowServices *set = TWindowServices::Current();
    QPointer<QWidget> none;
    QPointer<QWidget> &kept = set ? set->KeptFocus : none;
    const Qt::FocusReason reason = static_cast<QFocusEvent *>(aEvent)->reason();
    const bool byWindow = reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason;
    const bool inPopup = window()->windowType() == Qt::Popup;
    if (aEvent->type() == QEvent::FocusOut) {
        if (!inPopup && kept == this)
            return true;
        if (!inPopup && byWindow) {
            kept = this;
            return true;
        }
    } else if (!inPopup) {
        if (kept == this) {
            kept = nullptr;
            return true;
        }
        if (kept) {
            QPointer<TControlWidget> left = static_cast<TControlWidget *>(kept.data());
            kept = nullptr;
            if (left->FControl)
                left->Deliver(WM_KILLFOCUS, 0, 0);
        }
    }
    Deliver(aMsg, 0, 0);
    return true;
}

bool TControlWidget::TranslateMouseButton(QEvent *aEvent, UINT)
{
    auto *e = static_cast<QMouseEvent *>(aEvent);
    const TButtonMessages m = ButtonMessages(e->button());
    const UINT msg = aEvent->type() == QEvent::MouseButtonDblClick ? m.DblClick
                     : aEvent->type() == QEvent::MouseButtonPress  ? m.Down
                                                                   : m.Up;
    const QPoint p = e->position().toPoint();
    // A window that never takes the focus (a drop-down list over an edit) gives none to its
    // controls either.
    if (msg != m.Up && FControl->TakesFocusOnClick() && FControl->CanFocus() &&
        !(window()->windowFlags() & Qt::WindowDoesNotAcceptFocus))
        FControl->SetFocus();
    QPointer<TControlWidget> self(this);
    Deliver(msg, MouseKeys(e->buttons(), e->modifiers()), MAKELPARAM(p.x(), p.y()));
    // Releasing the right button asks for the context menu: a control opens its popup menu
    // on WM_CONTEXTMENU, after the release itself has been handled.
    if (msg == WM_RBUTTONUP && self && FControl) {
        const QPoint g = e->globalPosition().toPoint();
        Deliver(WM_CONTEXTMENU, static_cast<WPARAM>(FControl->Handle()), MAKELPARAM(g.x(), g.y()));
    }
    return true;
}

bool TControlWidget::TranslateMouseMove(QEvent *aEvent, UINT aMsg)
{
    auto *e = static_cast<QMouseEvent *>(aEvent);
    const QPoint p = e->position().toPoint();
    QPointer<TControlWidget> self(this);
    Deliver(aMsg, MouseKeys(e->buttons(), e->modifiers()), MAKELPARAM(p.x(), p.y()));
    if (self && FControl)
        Application().HintMouseMessage(FControl, TPoint::FromQPoint(e->globalPosition().toPoint()));
    return true;
}

bool TControlWidget::TranslateWheel(QEvent *aEvent, UINT aMsg)
{
    auto *e = static_cast<QWheelEvent *>(aEvent);
    const QPoint g = e->globalPosition().toPoint();
    const int delta = e->angleDelta().y();
    Deliver(aMsg, MAKEWPARAM(static_cast<int>(MouseKeys(e->buttons(), e->modifiers())), delta), MAKELPARAM(g.x(), g.y()));
    return true;
}

bool TControlWidget::TranslateKeyPress(QEvent *aEvent, UINT)
{
    auto *e = static_cast<QKeyEvent *>(aEvent);
    const Word vk = QtKeyToVirtualKey(e->key());
    const bool alt = e->modifiers() & Qt::AltModifier;
    QPointer<TControlWidget> self(this);
    if (vk) {
        LRESULT r = 0;
        Deliver(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 0, &r);
        if (!self || !FControl)
            return true;
        if (r == -1) // the key was taken (by a handler or by navigation)
            return true;
    }
    const QString text = e->text();
    for (QChar ch : text) {
        if (!self || !FControl)
            break;
        if (ch.unicode() >= 32 || ch == QLatin1Char('\r') || ch == QLatin1Char('\b') || ch == QLatin1Char('\x1b'))
            Deliver(WM_CHAR, ch.unicode(), 0);
    }
    return true;
}

bool TControlWidget::TranslateKeyRelease(QEvent *aEvent, UINT)
{
    auto *e = static_cast<QKeyEvent *>(aEvent);
    if (const Word vk = QtKeyToVirtualKey(e->key()))
        Deliver((e->modifiers() & Qt::AltModifier) ? WM_SYSKEYUP : WM_KEYUP, vk, 0);
    return true;
}

bool TControlWidget::TranslateShortcutOverride(QEvent *aEvent, UINT)
{
    aEvent->accept(); // every key reaches the control as a message
    return true;
}

bool TControlWidget::TranslateLeave(QEvent *, UINT aMsg)
{
    Application().HintMouseMessage(nullptr, TPoint());
    Deliver(aMsg, 0, 0);
    return true;
}

bool TControlWidget::TranslateResize(QEvent *aEvent, UINT aMsg)
{
    const QSize s = static_cast<QResizeEvent *>(aEvent)->size();
    WPARAM kind = SIZE_RESTORED;
    if (isWindow() && (windowState() & Qt::WindowMinimized))
        kind = SIZE_MINIMIZED;
    else if (isWindow() && (windowState() & Qt::WindowMaximized))
        kind = SIZE_MAXIMIZED;
    Deliver(aMsg, kind, MAKELPARAM(s.width(), s.height()));
    return true;
}

bool TControlWidget::TranslateWindowState(QEvent *aEvent, UINT aMsg)
{
    // Minimizing and restoring a window say so with the size message's kind, so that a form
    // can tell them from a resize (the size itself may stay as it was).
    WPARAM kind = SIZE_RESTORED;
    if (windowState() & Qt::WindowMinimized)
        kind = SIZE_MINIMIZED;
    else if (windowState() & Qt::WindowMaximized)
        kind = SIZE_MAXIMIZED;
    Deliver(aMsg, kind, MAKELPARAM(width(), height()));
    return QWidget::event(aEvent);
}

bool TControlWidget::TranslateMove(QEvent *aEvent, UINT aMsg)
{
    const QPoint p = static_cast<QMoveEvent *>(aEvent)->pos();
    Deliver(aMsg, 0, MAKELPARAM(p.x(), p.y()));
    return true;
}

bool TControlWidget::TranslateToolTip(QEvent *aEvent, UINT)
{
    // Hints are ours, not Qt's: the control's hint window answers the request.
    const QPoint g = static_cast<QHelpEvent *>(aEvent)->globalPos();
    if (FControl->HintEnabled())
        Application().ActivateHint(FControl, TPoint::FromQPoint(g));
    return true;
}

bool TControlWidget::TranslateContextMenu(QEvent *aEvent, UINT aMsg)
{
    // The mouse's request came with the right button's release.
    const auto *e = static_cast<QContextMenuEvent *>(aEvent);
    if (e->reason() == QContextMenuEvent::Mouse)
        return true;
    const QPoint g = e->globalPos();
    Deliver(aMsg, static_cast<WPARAM>(FControl->Handle()), MAKELPARAM(g.x(), g.y()));
    return true;
}

bool TControlWidget::TranslateClose(QEvent *aEvent, UINT aMsg)
{
    LRESULT r = 0;
    Deliver(aMsg, 0, 0, &r);
    // The window procedure decides; the widget itself is hidden or freed by it.
    aEvent->ignore();
    return true;
}

bool TControlWidget::TranslateActivate(QEvent *aEvent, UINT aMsg)
{
    Deliver(aMsg, aEvent->type() == QEvent::WindowActivate ? 1 : 0, 0);
    return QWidget::event(aEvent);
}

namespace {

unsigned DragEffectsOf(Qt::DropActions aActions)
{
    unsigned r = DRAG_EFFECT_NONE;
    if (aActions & Qt::CopyAction)
        r |= DRAG_EFFECT_COPY;
    if (aActions & Qt::MoveAction)
        r |= DRAG_EFFECT_MOVE;
    if (aActions & Qt::LinkAction)
        r |= DRAG_EFFECT_LINK;
    return r;
}

Qt::DropAction DropActionOf(unsigned aEffect)
{
    if (aEffect & DRAG_EFFECT_MOVE)
        return Qt::MoveAction;
    if (aEffect & DRAG_EFFECT_COPY)
        return Qt::CopyAction;
    if (aEffect & DRAG_EFFECT_LINK)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

} // namespace

bool TControlWidget::TranslateExternalDrag(QEvent *aEvent, UINT aMsg)
{
    TExternalDrag d;
    if (aEvent->type() == QEvent::DragLeave) {
        d.Stage = edsLeave;
        Deliver(aMsg, 0, reinterpret_cast<LPARAM>(&d));
        return true;
    }
    // Enter and move events are drop events too.
    auto *e = static_cast<QDropEvent *>(aEvent);
    d.Stage = aEvent->type() == QEvent::DragEnter ? edsEnter : aEvent->type() == QEvent::DragMove ? edsOver : edsDrop;
    d.Data = e->mimeData();
    const QPoint p = e->position().toPoint();
    d.X = p.x();
    d.Y = p.y();
    const Qt::KeyboardModifiers m = e->modifiers();
    d.Keys = (m & Qt::ShiftModifier ? ssShift : 0u) | (m & Qt::ControlModifier ? ssCtrl : 0u) |
             (m & Qt::AltModifier ? ssAlt : 0u);
    d.Effect = DragEffectsOf(e->possibleActions());
    if (!Deliver(aMsg, 0, reinterpret_cast<LPARAM>(&d)) || !d.Accepted) {
        e->ignore();
        return true;
    }
    // An effect left as offered takes the one the source proposes.
    const Qt::DropAction action = DropActionOf(d.Effect);
    if (d.Effect == DragEffectsOf(e->possibleActions()) || action == Qt::IgnoreAction)
        e->acceptProposedAction();
    else {
        e->setDropAction(action);
        e->accept();
    }
    return true;
}
