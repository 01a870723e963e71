/*
 * Turns window messages into the behaviour that windowed and graphic controls share. A message
 * enters through DeliverMessage or Perform, passes a replaceable window procedure and reaches
 * WndProc, which calls virtual methods whose defaults fire the events. A drag runs on the same
 * messages: a press records the start point, moves carry FDragState from waiting to running, and
 * the release ends it in FinishDrag. The setters store the new value first and then notify,
 * repaint or realign. A windowed control works on its own widget, while a graphic one borrows its
 * parent's for painting, mouse capture and coordinates.
 */
#include "platform/ui/Control.h"

#include "platform/ui/ActnList.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WinControl.h"
#include "platform/ui/WindowServices.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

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
    // The key flags of a mouse message carry no bit for Alt, so its present state is asked from
    // the window system.
    if (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier)
        s |= ssAlt;
    return s;
}

// Reads the modifiers as Qt knew them at the last event it handled, which costs no query to the
// window system as the Alt test in KeysToShiftState does. Mouse buttons are not reported.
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

namespace {
// The control a drag of ours is under way from (the window set's), or nullptr.
TControl *CurrentDragSource()
{
    TWindowServices *set = TWindowServices::Current();
    return set ? set->DragSource : nullptr;
}

// Clears the record only when aControl is the source, so that destroying or finishing some other
// control leaves a running drag alone.
void ForgetDragSource(const TControl *aControl)
{
    TWindowServices *set = TWindowServices::Current();
    if (set && set->DragSource == aControl)
        set->DragSource = nullptr;
}
} // namespace

TControl::TControl(TComponent *aOwner) : TComponent(aOwner, TNameOnly{})
{
    // A change that comes through this handler counts as the control's own choice of font and ends
    // its following of the parent. SetParentFont has to take the handler off while it copies the
    // parent's font.
    FFont.OnChange = [this] {
        FParentFont = false;
        Perform(CM_FONTCHANGED);
    };
}

TControl::~TControl()
{
    Destroying();
    FActionLink.reset();
    ForgetDragSource(this);
    // The handler captures this control, so it goes before the members are destroyed.
    FFont.OnChange = nullptr;
    if (FParent)
        FParent->RemoveControl(this);
}

// Answers our own WndProc when no replacement is set, so a caller can save the result, install its
// procedure and hand the saved value back later. SetWindowProc recognises that value and stores
// "none" again.
TWndMethodEvent TControl::WindowProc() const
{
    if (FWindowProc)
        return FWindowProc;
    return TWndMethodEvent(const_cast<TControl *>(this), &TControl::WndProc);
}

void TControl::SetWindowProc(const TWndMethodEvent &aProc)
{
    // Our own WndProc is kept as "none", so that delivery takes the direct path again.
    if (aProc == TWndMethodEvent(this, &TControl::WndProc))
        FWindowProc = nullptr;
    else
        FWindowProc = aProc;
}

void TControl::DeliverMessage(TMessage &aMessage)
{
    if (FWindowProc) {
        // A copy: the procedure may replace itself while it runs.
        const TWndMethodEvent proc = FWindowProc;
        proc(aMessage);
    } else {
        WndProc(aMessage);
    }
}

// Runs the message at once, through a replaced window procedure if there is one. The result is 0
// unless somebody handling the message sets it.
LRESULT TControl::Perform(UINT aMsg, WPARAM aWParam, LPARAM aLParam)
{
    TMessage m{aMsg, aWParam, aLParam, 0};
    DeliverMessage(m);
    return m.Result;
}

void TControl::WndProc(TMessage &aMessage)
{
    // The coordinates are signed 16-bit halves of LParam: while the mouse is captured, a point
    // left of or above the control comes out negative.
    const int x = GET_X_LPARAM(aMessage.LParam);
    const int y = GET_Y_LPARAM(aMessage.LParam);
    // Asked only for the mouse messages that use it: the Alt key's state is a round trip to
    // the display server, too dear for every message a control gets.
    const auto shift = [&aMessage] { return KeysToShiftState(aMessage.WParam); };
    switch (aMessage.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (!FEnabled)
            break;
        // Remembers that the press began here; the release turns into a Click only with this set.
        // A double click sets it too, so DblClick is followed by another Click when the button
        // comes up.
        FClicking = true;
        FDragStartPt = Point(x, y); // where a drag waiting for its threshold measures from
        if (aMessage.Msg == WM_LBUTTONDBLCLK) {
            DblClick();
            MouseDown(mbLeft, shift() | ssDouble, x, y);
        } else {
            MouseDown(mbLeft, shift(), x, y);
        }
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        if (FEnabled)
            MouseDown(mbRight, shift(), x, y);
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        if (FEnabled)
            MouseDown(mbMiddle, shift(), x, y);
        break;
    case WM_LBUTTONUP: {
        if (!FEnabled)
            break;
        // The release that ends a running drag is used up by it: neither MouseUp nor Click
        // follows.
        if (FDragState == 2) {
            FClicking = false;
            FinishDrag(ClientToScreen(Point(x, y)), true);
            break;
        }
        // A drag still waiting for its threshold is given up here, and the press and release count
        // as an ordinary click.
        FDragState = 0;
        // Decided before MouseUp runs, so a handler that moves or resizes the control cannot
        // change the answer. A release outside the client area gives MouseUp without Click.
        const bool click = FClicking && ClientRect().Contains(Point(x, y));
        FClicking = false;
        MouseUp(mbLeft, shift(), x, y);
        if (click)
            Click();
        break;
    }
    case WM_RBUTTONUP:
        if (FEnabled)
            MouseUp(mbRight, shift(), x, y);
        break;
    case WM_MBUTTONUP:
        if (FEnabled)
            MouseUp(mbMiddle, shift(), x, y);
        break;
    case WM_MOUSEMOVE:
        // Either axis alone may reach the threshold. With a threshold of 5 and a press at (10,
        // 10), a move to (14, 13) keeps waiting, while (15, 10) starts the drag. BeginDrag sets
        // the state to 2, so the next test passes for this same message and the control under the
        // pointer hears of the drag at once.
        if (FDragState == 1 && (shift() & ssLeft) &&
            (std::abs(x - FDragStartPt.X) >= FDragThreshold || std::abs(y - FDragStartPt.Y) >= FDragThreshold))
            BeginDrag(true);
        if (FDragState == 2)
            DragMoveTo(ClientToScreen(Point(x, y)));
        if (FEnabled)
            MouseMove(shift(), x, y);
        break;
    case WM_CONTEXTMENU:
        if (TPopupMenu *menu = GetPopupMenu(); menu && menu->AutoPopup) {
            menu->PopupComponent = this;
            menu->Popup(x, y);
            aMessage.Result = 1;
        }
        break;
    case WM_MOUSEWHEEL:
        // The wheel message packs the key flags into the low word of WParam and the signed wheel
        // distance into the high word. Result becomes 1 only when this control or a parent handled
        // it.
        if (FEnabled && DoMouseWheel(KeysToShiftState(LOWORD(aMessage.WParam)), GET_WHEEL_DELTA_WPARAM(aMessage.WParam),
                                     Point(x, y)))
            aMessage.Result = 1;
        break;
    case CM_MOUSEENTER:
        // The flag pairs the two events: a repeated enter, or a leave without an enter before it,
        // fires nothing.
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

// A graphic control has no widget to set the cursor on, so for it the value is just stored. With
// crDefault the widget's own cursor is removed, and Qt then shows that of the parent widget.
void TControl::SetCursor(TCursor aCursor)
{
    FCursor = aCursor;
    if (!IsWindowed())
        return;
    if (QWidget *w = static_cast<TWinControl *>(this)->Widget()) {
        if (aCursor == crDefault)
            w->unsetCursor();
        else
            w->setCursor(CursorToQCursor(aCursor));
    }
}

// The menu is not owned here. Registering with it makes its removal arrive in Notification, which
// clears the pointer; the old menu is told to forget us first.
void TControl::SetPopupMenu(TPopupMenu *aMenu)
{
    if (aMenu == FPopupMenu)
        return;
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
    return CurrentDragSource();
}

// FDragState is 0 for no drag, 1 for waiting and 2 for running. Without aImmediate the drag only
// waits, and the WM_MOUSEMOVE branch of WndProc starts it once the pointer has gone aThreshold
// pixels; a negative value takes the system's distance. The start point is stored before MouseDown
// is called, so an OnMouseDown handler may call this.
void TControl::BeginDrag(bool aImmediate, Integer aThreshold)
{
    if (FDragState == 2)
        return;
    if (!aImmediate) {
        FDragState = 1;
        FDragThreshold = aThreshold < 0 ? DragThreshold() : aThreshold;
        return;
    }
    FDragState = 2;
    TWindowServices::Required().DragSource = this;
    // The pointer's moves come here until the drag ends, wherever it goes.
    if (IsWindowed())
        SetMouseCapture(true);
    Screen().SetCursor(crDrag);
    // Fired last, when state, source, capture and cursor are all in place, so the handler may
    // already call EndDrag.
    if (OnStartDrag)
        OnStartDrag(this);
}

void TControl::EndDrag(bool aDrop)
{
    FinishDrag(Screen().CursorPos(), aDrop);
}

// Ends a drag, with a drop or without. A drag that was only waiting is cancelled silently: nobody
// is told and OnEndDrag does not fire.
void TControl::FinishDrag(const TPoint &aScreenPt, bool aDrop)
{
    const bool was = FDragState == 2;
    // Reset before any handler runs, so a handler that calls EndDrag again finds no running drag
    // and returns early.
    FDragState = 0;
    ForgetDragSource(this);
    if (!was)
        return;
    if (IsWindowed())
        SetMouseCapture(false);
    Screen().SetCursor(crDefault);
    TControl *target = nullptr;
    // With a target found, OnEndDrag gets the point in that control's client coordinates;
    // otherwise it stays in screen coordinates.
    TPoint at = aScreenPt;
    if (aDrop)
        if (QWidget *w = QApplication::widgetAt(aScreenPt.ToQPoint()))
            if ((target = FindControlOfWidget(w)))
                at = target->ScreenToClient(aScreenPt);
    // The control under the pointer (perhaps a graphic child of that one) takes the drop
    // when it still accepts it there; any other control the drag was over is told it left.
    TControl *dropOn = aDrop ? DragTargetAt(aScreenPt) : nullptr;
    if (FDragTarget && FindControl(FDragTargetWnd) && FDragTarget != dropOn) {
        bool ignored = false;
        const TPoint p = FDragTarget->ScreenToClient(aScreenPt);
        FDragTarget->DragOver(this, p.X, p.Y, dsDragLeave, ignored);
    }
    FDragTarget = nullptr;
    FDragTargetWnd = 0;
    if (dropOn) {
        const TPoint p = dropOn->ScreenToClient(aScreenPt);
        // Acceptance is asked afresh at the drop point, as DragMoveTo keeps no answer from earlier
        // moves. A refusal means that DragDrop is not called.
        bool accept = false;
        dropOn->DragOver(this, p.X, p.Y, dsDragMove, accept);
        if (accept)
            dropOn->DragDrop(this, p.X, p.Y);
    }
    if (OnEndDrag)
        OnEndDrag(this, target, at.X, at.Y);
}

TControl *TControl::DragTargetAt(const TPoint &aScreenPt)
{
    TWinControl *win = nullptr;
    // A control made of the toolkit's own widgets (a text editor and its viewport) is under
    // the pointer wherever the pointer is over one of them, up to its window.
    for (QWidget *w = QApplication::widgetAt(aScreenPt.ToQPoint()); w && !win; w = w->isWindow() ? nullptr : w->parentWidget())
        win = FindControlOfWidget(w);
    if (!win)
        return nullptr;
    // A graphic child has no widget, so widgetAt can find only the window it is painted on;
    // ControlAtPos looks for it there. A windowed child found this way is passed over in favour of
    // the control the widget belongs to.
    if (TControl *child = win->ControlAtPos(win->ScreenToClient(aScreenPt)); child && !child->IsWindowed())
        return child;
    return win;
}

// Tells controls about the pointer's way. Going from A to B sends dsDragLeave to A and dsDragEnter
// to B, and the next move over B sends dsDragMove.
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
    // Must be worked out before FDragTarget is overwritten, since the old target tells an entry
    // from a move.
    const TDragState state = FDragTarget == target ? dsDragMove : dsDragEnter;
    FDragTarget = target;
    FDragTargetWnd = 0;
    if (!target)
        return;
    // A graphic target has no handle of its own, so the handle of its nearest windowed ancestor is
    // remembered for the check on the next move.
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
    // Having a handler counts as accepting until the handler says otherwise; without one the
    // control refuses every drop.
    aAccept = static_cast<bool>(OnDragOver);
    if (aAccept)
        OnDragOver(this, aSource, X, Y, aState, aAccept);
}

void TControl::DragDrop(TComponent *aSource, Integer X, Integer Y)
{
    if (OnDragDrop)
        OnDragDrop(this, aSource, X, Y);
}

namespace {

// A control bound to an action shows what the action shows.
class TControlActionLink final : public TActionLink
{
public:
    // The plain pointer is enough because the control owns this link through FActionLink and
    // resets it in its destructor.
    explicit TControlActionLink(TControl *aControl) : TActionLink(aControl), FControl(aControl) {}
    void SetCaption(const QString &aValue) override { FControl->SetCaption(aValue); }
    void SetEnabled(bool aValue) override { FControl->SetEnabled(aValue); }
    void SetVisible(bool aValue) override { FControl->SetVisible(aValue); }
    void SetHint(const QString &aValue) override { FControl->Hint = aValue; }

private:
    TControl *FControl;
};

} // namespace

TBasicAction *TControl::Action() const
{
    return FActionLink ? FActionLink->Action() : nullptr;
}

// One link serves the control for as long as it has an action: a new action is set on the existing
// link, and nullptr destroys the link.
void TControl::SetAction(TBasicAction *aAction)
{
    if (!aAction) {
        FActionLink.reset();
        return;
    }
    if (!FActionLink)
        FActionLink = std::make_unique<TControlActionLink>(this);
    FActionLink->SetAction(aAction);
}

void TControl::InitiateAction()
{
    if (FActionLink)
        FActionLink->Update();
}

void TControl::Click()
{
    TBasicAction *action = Action();
    // An OnClick that differs from the action's OnExecute replaces the action. When both are the
    // same handler, the click goes through the action link instead.
    if (OnClick && !(action && OnClick == action->OnExecute))
        OnClick(this);
    else if (action)
        FActionLink->Execute(this);
    else if (OnClick)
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

// An unhandled wheel turn climbs from parent to parent until one handles it. The point is passed
// on unchanged, so it stays relative to the control that got the message.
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

// FParent is not assigned here; RemoveControl and InsertControl of the parents do the work. The
// old parent lets go before the new one takes the control.
void TControl::SetParent(TWinControl *aParent)
{
    if (aParent == FParent)
        return;
    if (aParent == this)
        throw Exception(QStringLiteral("A control cannot be its own parent"));
    if (FParent)
        FParent->RemoveControl(this);
    if (aParent)
        aParent->InsertControl(this);
}

// Negative sizes become 0, and unchanged bounds return early without any repaint, event or
// alignment. The old place is repainted before the fields change and the new one after. Resize and
// the parent's ChildResized follow a change of size, not a mere move.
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
    if (resized) {
        Resize();
        if (FParent)
            FParent->ChildResized(this);
    }
    RequestAlign();
}

// Keeps the difference between outer and client size. At a width of 200 with a client width of
// 190, asking for 300 gives 200 + 300 - 190 = 310.
void TControl::SetClientSize(Integer aWidth, Integer aHeight)
{
    const TRect cr = ClientRect();
    SetBounds(FLeft, FTop, FWidth + aWidth - cr.Width(), FHeight + aHeight - cr.Height());
}

TPoint TControl::ClientOrigin() const
{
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

TPoint TControl::ScreenToClient(const TPoint &aPoint) const
{
    // The two systems differ only by an offset, so the screen position of the client origin is all
    // that has to be subtracted.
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
    // While the parent aligns, its calls to SetBounds on the children come back here; the FInAlign
    // test keeps them from starting another alignment inside the first.
    if (FParent && (FAlign != alNone) && !FParent->FInAlign)
        FParent->Realign();
}

void TControl::SetVisible(bool aVisible)
{
    if (aVisible == FVisible)
        return;
    FVisible = aVisible;
    if (FParent) {
        // The parent is repainted in both directions, because hiding a graphic control uncovers
        // what lies behind it. An aligned control also gives up or claims its space, hence the
        // realignment.
        FParent->Invalidate();
        if (FAlign != alNone)
            FParent->Realign();
    }
    Perform(CM_VISIBLECHANGED, aVisible);
}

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
    // Stored before the message goes out, so whoever handles CM_ENABLEDCHANGED reads the new
    // state. Caption and colour follow the same order.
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
        // With the handler in place, copying the parent's font would count as a change of our own
        // and clear the FParentFont just set. The handler is therefore lifted for the copy, and
        // CM_FONTCHANGED is sent by hand afterwards.
        auto handler = std::move(FFont.OnChange);
        FFont.OnChange = nullptr;
        FFont.Assign(FParent->Font());
        FFont.OnChange = std::move(handler);
        Perform(CM_FONTCHANGED);
    }
}

// While ParentShowHint is set the question goes up to the parent; the first control without it, or
// without a parent, answers with its own ShowHint.
bool TControl::HintEnabled() const
{
    if (ParentShowHint && FParent)
        return FParent->HintEnabled();
    return ShowHint;
}

// The search starts at the control itself, so a form answers with itself. It gives nullptr when no
// form is among the parents.
TCustomForm *TControl::ParentForm() const
{
    for (const TControl *c = this; c; c = c->FParent)
        if (auto *f = dynamic_cast<const TCustomForm *>(c))
            return const_cast<TCustomForm *>(f);
    return nullptr;
}

void TControl::ScaleForPPI(Integer aNewPPI)
{
    if (aNewPPI == FCurrentPPI)
        return;
    ChangeScale(aNewPPI, FCurrentPPI, true);
    FCurrentPPI = aNewPPI;
}

// Scales by aM / aD, each value rounded on its own by MulDiv. From 96 to 120 a width of 75 becomes
// 93.75, so 94.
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
    // A font that follows the parent is left alone: SetHeight would run the change handler, and
    // that would end the following.
    if (!FParentFont) {
        FFont.SetHeight(MulDiv(FFont.Height(), aM, aD));
        FParentFont = false; // scaling is no choice of the user: keep following or not
    }
}

// Only asks for a repaint: Qt gathers such requests and paints later from the event loop. For a
// graphic control the request covers its rectangle on the parent's widget.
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

// Paints at once, before returning, where Invalidate merely queues the repaint.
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
    // FControls runs from back to front, so the last entry is the topmost; SendToBack inserts at
    // the beginning instead. For a windowed control the widget's stacking is changed to match.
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
    // The parent is repainted rather than this control, since what it used to cover must now show.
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
    // Graphic controls share one capture slot in their parent. Setting it replaces the previous
    // holder, while releasing clears it only if this control holds it.
    if (FParent)
        FParent->FCaptureControl = aValue ? this : (FParent->FCaptureControl == this ? nullptr : FParent->FCaptureControl);
}
