/*
 * Implements the windowed control: a node in a tree of controls that pairs a message handle, made
 * at construction, with a Qt widget made later on demand. Messages enter through WndProc, which
 * first offers mouse input to the graphic children, since they have no widget of their own, and
 * then sends painting, sizing, focus and keys to overridable methods. Two lists tie the tree
 * together: FControls gives stacking, painting and alignment order, FTabList gives keyboard order,
 * and InsertControl and RemoveControl keep both in step with the widgets. Changes of size, border
 * or children lead to Realign, which DisableAlign and EnableAlign can hold back and merge into one
 * pass.
 */
#include "platform/ui/WinControl.h"

#include "platform/ui/ControlWidget.h"
#include "platform/ui/Forms.h"
#include "platform/ui/GraphicControl.h"
#include "platform/ui/Menus.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/WindowServices.h"

#include <QCursor>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace {

// The windowed controls by their handles, in the window set's table; none without a set (a
// control made then is not found by its handle).
std::unordered_map<HWND, TWinControl *> *ControlHandles()
{
    TWindowServices *set = TWindowServices::Current();
    return set ? &set->ControlHandles->Controls : nullptr;
}

// The range runs from 0x0200 to 0x0209, so moves, presses, releases and double clicks count, but
// WM_MOUSEWHEEL (0x020A) does not: the wheel is not routed to graphic children and stays with this
// control.
bool IsMouseMessage(UINT aMsg)
{
    return aMsg >= WM_MOUSEMOVE && aMsg <= WM_MBUTTONDBLCLK;
}

} // namespace

// Uses find rather than the index operator, so asking for an unknown handle does not add an empty
// entry to the table.
TWinControl *FindControl(HWND aWnd)
{
    std::unordered_map<HWND, TWinControl *> *handles = ControlHandles();
    if (!handles)
        return nullptr;
    auto it = handles->find(aWnd);
    return it == handles->end() ? nullptr : it->second;
}

TWinControl *FindControlOfWidget(QWidget *aWidget)
{
    auto *w = dynamic_cast<TControlWidget *>(aWidget);
    return w ? w->Control() : nullptr;
}

// The control can receive messages from here on, before it has a widget. The widget has to wait
// for EnsureWidget, because CreateWidget is virtual and a call from this constructor would not
// reach an override in a derived class.
TWinControl::TWinControl(TComponent *aOwner) : TControl(aOwner)
{
    FHandle = AllocateHWnd([this](TMessage &aMsg) { DeliverMessage(aMsg); });
    if (std::unordered_map<HWND, TWinControl *> *handles = ControlHandles())
        (*handles)[FHandle] = this;
}

TWinControl::~TWinControl()
{
    Destroying();
    // The table entry goes before the handle is released, so FindControl cannot hand out a control
    // that is half destroyed.
    if (std::unordered_map<HWND, TWinControl *> *handles = ControlHandles())
        handles->erase(FHandle);
    DeallocateHWnd(FHandle);
    // Children first, newest first, while our widget still holds theirs.
    while (!FControls.empty()) {
        // The child is unlinked by hand before the delete. With FParent cleared, a windowed
        // child's destructor does not call back into RemoveControl, and this loop stays the one
        // place that shortens the list. Had our widget gone first, Qt would have deleted the child
        // widgets with it and left the children with dangling pointers.
        TControl *c = FControls.back();
        FControls.pop_back();
        c->FParent = nullptr;
        if (c->IsWindowed())
            std::erase(FTabList, static_cast<TWinControl *>(c));
        delete c;
    }
    if (FParent) {
        // Done while FWidget still exists: the parent hides and unparents it, and forgets this
        // control in its lists, so the widget can then be deleted on its own.
        FParent->RemoveControl(this);
        FParent = nullptr;
    }
    delete FHorzScrollBar;
    FHorzScrollBar = nullptr;
    delete FVertScrollBar;
    FVertScrollBar = nullptr;
    if (FWidget) {
        // The cast requires that a CreateWidget override return a TControlWidget or a class
        // derived from it. FWidget is cleared before the delete, so code that runs during it and
        // tests FWidget, such as SetFocus, finds none.
        auto *w = static_cast<TControlWidget *>(FWidget);
        FWidget = nullptr;
        w->Detach();
        delete w;
    }
}

QWidget *TWinControl::CreateWidget()
{
    return new TControlWidget(this, nullptr);
}

// Can be called repeatedly; the first call makes the widget and copies to it the state the fields
// gathered before it existed. Visibility is left out on purpose of the caller: InsertControl and
// SetVisible apply it.
void TWinControl::EnsureWidget()
{
    if (!FWidget) {
        FWidget = CreateWidget();
        FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
        FWidget->setEnabled(FEnabled);
        // The toolkit itself never focuses a widget on a press: the control's class decides
        // (TakesFocusOnClick), when the press reaches it.
        FWidget->setFocusPolicy(Qt::NoFocus);
        if (FCursor != crDefault)
            FWidget->setCursor(CursorToQCursor(FCursor));
    }
}

// The new child goes to the end of both lists, so it is topmost for ControlAtPos, painted last
// among graphic children, and last in tab order.
void TWinControl::InsertControl(TControl *aControl)
{
    aControl->FParent = this;
    FControls.push_back(aControl);
    if (aControl->IsWindowed()) {
        auto *wc = static_cast<TWinControl *>(aControl);
        FTabList.push_back(wc);
        wc->EnsureWidget();
        EnsureWidget();
        // Qt's setParent hides the widget and moves it to the new parent's origin, so place and
        // visibility must be set again after it, in this order.
        wc->FWidget->setParent(FWidget);
        wc->FWidget->setGeometry(wc->FLeft, wc->FTop, wc->FWidth, wc->FHeight);
        wc->FWidget->setVisible(wc->FVisible);
    }
    // The font is taken over again because the new parent's may differ from the one the control
    // had.
    if (aControl->FParentFont)
        aControl->SetParentFont(true);
    if (aControl->FAlign != alNone)
        Realign();
    aControl->Invalidate();
}

// Unlinks the child without deleting it; whoever removed it still has to dispose of it or give it
// another parent.
void TWinControl::RemoveControl(TControl *aControl)
{
    std::erase(FControls, aControl);
    if (aControl->IsWindowed()) {
        auto *wc = static_cast<TWinControl *>(aControl);
        std::erase(FTabList, wc);
        if (wc->FWidget && !(ComponentState() & csDestroying)) {
            wc->FWidget->hide();
            wc->FWidget->setParent(nullptr);
        }
    }
    // Both pointers are used by later mouse messages, so they must not go on naming a control that
    // has left this parent.
    if (FCaptureControl == aControl)
        FCaptureControl = nullptr;
    if (FMouseControl == aControl)
        FMouseControl = nullptr;
    aControl->FParent = nullptr;
    if (!(ComponentState() & csDestroying)) {
        // The area the child covered is repainted, since a graphic child was drawn on this very
        // widget and would otherwise stay visible there.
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
    // Compared before the base call, which may change FVisible.
    const bool changed = aVisible != FVisible;
    TControl::SetVisible(aVisible);
    // Qt shows a widget without a parent as a window on the desktop, so showing waits until there
    // is a parent, and InsertControl then applies FVisible. Hiding is passed on in either case.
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
    // A visible bar narrows the area and the result is held at the near edge: a right edge of 200
    // with a bar of 17 gives 183, while a bar wider than the area gives an empty rectangle, not a
    // negative one.
    TRect r = TControl::ClientRect();
    if (FVertScrollBar && FVertScrollBar->Visible())
        r.Right = std::max(r.Left, r.Right - FVertScrollBar->Width());
    if (FHorzScrollBar && FHorzScrollBar->Visible())
        r.Bottom = std::max(r.Top, r.Bottom - FHorzScrollBar->Width());
    return r;
}

TControlScrollBar *TWinControl::HorzScrollBar()
{
    if (!FHorzScrollBar) {
        EnsureWidget();
        FHorzScrollBar = new TControlScrollBar(this, true);
    }
    return FHorzScrollBar;
}

TControlScrollBar *TWinControl::VertScrollBar()
{
    if (!FVertScrollBar) {
        EnsureWidget();
        FVertScrollBar = new TControlScrollBar(this);
    }
    return FVertScrollBar;
}

void TWinControl::SetBounds(Integer aLeft, Integer aTop, Integer aWidth, Integer aHeight)
{
    // Must be worked out before the base call stores the new size. Negative sizes compare as 0, so
    // asking for -5 on a control of zero width is not a resize. A pure move needs no Realign,
    // because the children's places are relative to this control.
    const bool resized = std::max(0, aWidth) != FWidth || std::max(0, aHeight) != FHeight;
    TControl::SetBounds(aLeft, aTop, aWidth, aHeight);
    EnsureWidget();
    if (FWidget->geometry() != QRect(FLeft, FTop, FWidth, FHeight))
        FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
    if (resized)
        Realign();
}

void TWinControl::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    DisableAlign();
    try {
        // Children first: the control's own new size runs its resize handler, and a handler
        // that lays its children out for the new density must find them scaled already, or
        // they are scaled a second time after it.
        if (aM != aD || aIsDpiChange) {
            // Works on a copy, because a resize handler may insert or remove children, and that
            // would invalidate an iteration over FControls itself.
            const std::vector<TControl *> children = FControls;
            for (TControl *c : children)
                c->ChangeScale(aM, aD, aIsDpiChange);
        }
        TControl::ChangeScale(aM, aD, aIsDpiChange);
    } catch (...) {
        // The level must come down on failure too, or alignment would stay suspended for good.
        EnableAlign();
        throw;
    }
    EnableAlign();
}

TControl *TWinControl::ControlAtPos(const TPoint &aPoint, bool aAllowDisabled, bool aWindowedOnly) const
{
    // Walks from the newest child to the oldest, so the topmost one wins. A child that is skipped,
    // for instance a disabled one, does not block the point: a control beneath it can still be
    // found.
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

// Calls nest: after two DisableAlign calls the first EnableAlign only lowers the level to 1, and
// the second runs Realign, once, if a request came in between. An extra call at level 0 does
// nothing.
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
    // Placing the children can lead back here, for example through a handler that resizes this
    // control. Such a request is dropped, not queued, which stops endless recursion.
    if (FInAlign)
        return;
    TRect r = ClientRect();
    AdjustClientRect(r);
    FInAlign = true;
    try {
        AlignControls(nullptr, r);
    } catch (...) {
        // Without this reset an exception from a child's resize would make later Realign calls
        // return early.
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
    // A negative inflation shrinks all four sides: with a border of 4, a client area of 100 by 50
    // leaves 92 by 42, starting at (4, 4).
    InflateRect(aRect, -FBorderWidth, -FBorderWidth);
}

void TWinControl::AlignControls(TControl *aControl, TRect &aRect)
{
    // Top, bottom, left, right, client, custom: each takes its strip off what is left.
    // Among equals the one nearer its edge goes first; ties keep the order of creation.
    static const TAlign order[] = {alTop, alBottom, alLeft, alRight, alClient, alCustom};
    for (TAlign a : order) {
        std::vector<TControl *> list;
        for (TControl *c : FControls)
            if (c->FAlign == a && c->FVisible)
                list.push_back(c);
        // A control's current place is its sort key, so moving an aligned control past its
        // neighbour and realigning swaps the two. Bottom and right compare far edges, largest
        // first, because their strips are taken from that side inwards.
        std::stable_sort(list.begin(), list.end(), [a](const TControl *x, const TControl *y) {
            switch (a) {
            case alTop: return x->FTop < y->FTop;
            case alBottom: return x->FTop + x->FHeight > y->FTop + y->FHeight;
            case alLeft: return x->FLeft < y->FLeft;
            case alRight: return x->FLeft + x->FWidth > y->FLeft + y->FWidth;
            default: return false;
            }
        });
        // For example, in 200 by 100 an alTop child 20 high gets (0, 0, 200, 20), an alLeft child
        // 50 wide then gets (0, 20, 50, 80), and an alClient child gets the rest, (50, 20, 150,
        // 80).
        for (TControl *c : list) {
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
            // Takes the whole remainder without reducing it, so several alClient children lie on
            // top of each other.
            case alClient:
                break;
            case alCustom:
                l = c->FLeft;
                t = c->FTop;
                w = c->FWidth;
                h = c->FHeight;
                // The bounds go in as the child's present ones and may be changed by reference;
                // the default handler leaves them, so the child stays put.
                CustomAlignPosition(c, l, t, w, h, aRect);
                break;
            default:
                break;
            }
            // Strips may use up more than there is: two alLeft children of 80 in a width of 100
            // leave -60, which an alClient child receives as 0.
            c->SetBounds(l, t, std::max(0, w), std::max(0, h));
        }
    }
}

// A case that returns has finished with the message; one that breaks also passes it to
// TControl::WndProc.
void TWinControl::WndProc(TMessage &aMessage)
{
    if (IsMouseMessage(aMessage.Msg) && RouteMouseToChild(aMessage))
        return;
    switch (aMessage.Msg) {
    case WM_CONTEXTMENU:
        // A graphic child under the point with a menu of its own shows that menu (the point
        // is on the screen).
        if (TControl *c = ControlAtPos(ScreenToClient(Point(GET_X_LPARAM(aMessage.LParam), GET_Y_LPARAM(aMessage.LParam))));
            c && !c->IsWindowed() && c->Visible() && c->PopupMenu()) {
            c->DeliverMessage(aMessage);
            // A zero Result means the child did not take the request, so this control goes on to
            // handle it as its own.
            if (aMessage.Result)
                return;
        }
        break;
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
        // SetBounds stores the size before it moves the widget, so the message that follows finds
        // nothing new and the resize handlers do not run twice. A difference means the size was
        // changed from outside, as when the user drags a window's edge.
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
        // The rectangle SetBounds sets (without the frame the desktop adds), so that
        // reading a window's place and setting it again does not move it.
        if (FWidget && FWidget->isWindow()) {
            FLeft = FWidget->geometry().x();
            FTop = FWidget->geometry().y();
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
        // The mouse has left the whole window, so the graphic child under it must hear of it as
        // well. The pointer is cleared first, so a handler that causes more messages does not make
        // the child leave twice.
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

// Returns true when a graphic child took the message. A child holding the capture gets it wherever
// the pointer is; otherwise the topmost enabled child at the point does, unless that one is
// windowed.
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
    if (down)
        FCaptureControl = target;
    TMessage m = aMessage;
    // The child gets a copy with coordinates relative to itself: a press at (50, 30) on a child at
    // (40, 25) arrives as (10, 5). The caller's message keeps its own coordinates and takes back
    // just the Result.
    m.LParam = MAKELPARAM(p.X - target->FLeft, p.Y - target->FTop);
    target->DeliverMessage(m);
    aMessage.Result = m.Result;
    // The capture ends when no button is held any more: with left and right both down, releasing
    // the left one leaves MK_RBUTTON set and the child keeps the mouse.
    if (up && (aMessage.WParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0)
        FCaptureControl = nullptr;
    return true;
}

void TWinControl::PaintWindow()
{
    Perform(WM_ERASEBKGND);
}

void TWinControl::PaintControls()
{
    if (!FPaintPainter)
        return;
    // List order makes later children paint over earlier ones, matching the order in which
    // ControlAtPos finds them.
    for (TControl *c : FControls) {
        if (c->IsWindowed() || !c->FVisible || c->FWidth <= 0 || c->FHeight <= 0)
            continue;
        auto *g = dynamic_cast<TGraphicControl *>(c);
        if (!g)
            continue;
        // Saving and restoring around each child keeps its origin and clip from leaking into the
        // next one's drawing.
        FPaintPainter->save();
        g->Canvas().AttachPainter(FPaintPainter);
        g->Canvas().SetOrigin(Point(c->FLeft, c->FTop));
        g->Canvas().ResetClip();
        g->Canvas().SetClipRect(Rect(0, 0, c->FWidth, c->FHeight));
        g->Canvas().Font().Assign(c->FFont);
        g->Canvas().Brush().SetColor(c->FColor);
        try {
            c->Perform(WM_PAINT);
        } catch (...) {
            // The exception is stopped here, so the canvas is still detached, the painter restored
            // and the remaining children painted.
            ReportUnhandledException("Paint");
        }
        // The painter is valid just for this paint, so the canvas must not keep it.
        g->Canvas().AttachPainter(nullptr);
        FPaintPainter->restore();
    }
}

void TWinControl::FontChanged()
{
    TControl::FontChanged();
    for (TControl *c : FControls)
        if (c->FParentFont)
            c->SetParentFont(true);
}

// Returns true when the key is used up. The order decides who wins a key: plain keys of popup
// menus, the program's shortcuts, the form's, modified keys of popup menus, the form's preview,
// Tab navigation, and last the control itself.
bool TWinControl::DoKeyDown(TMessage &aMessage)
{
    // A plain function key that is the shortcut of the popup menu of this control or of a
    // parent (F4 on a contact of a list) is the menu's: the program's shortcuts leave plain
    // keys alone.
    for (TControl *c = this; c; c = c->Parent())
        if (TPopupMenu *menu = c->PopupMenu(); menu && menu->IsPlainKeyShortCut(aMessage, this))
            return true;
    // A shortcut of the program goes before the control's own handling of the key.
    if (TWindowServices *services = TWindowServices::Current())
        if (services->Application.IsShortCut(aMessage))
            return true;
    TCustomForm *form = ParentForm();
    // Then the shortcuts of the control's form.
    if (form && form->IsShortCut(aMessage))
        return true;
    // A Ctrl or Alt shortcut of the popup menu of this control or of a parent (Ctrl+C on a
    // list) that neither the program nor the form took.
    for (TControl *c = this; c; c = c->Parent())
        if (TPopupMenu *menu = c->PopupMenu(); menu && menu->IsModifiedKeyShortCut(aMessage, this))
            return true;
    Word key = static_cast<Word>(aMessage.WParam);
    const TShiftState shift = KeyboardShiftState();
    // The key is passed by reference, and a handler that sets it to 0 consumes it. A form that is
    // itself the focused control skips the preview, or it would handle the key twice.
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
    // Writes back a key the handlers replaced, so the caller sees the final one.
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

// Works like DoKeyDown's preview, with a null character meaning consumed; the character left by
// the handlers is written back to the message.
bool TWinControl::DoKeyPress(TMessage &aMessage)
{
    QChar ch(static_cast<char16_t>(aMessage.WParam));
    TCustomForm *form = ParentForm();
    if (form && form != this && form->KeyPreview) {
        form->KeyPress(ch);
        if (ch.isNull())
            return true;
    }
    KeyPress(ch);
    aMessage.WParam = ch.unicode();
    return ch.isNull();
}

// The event is raised from this method, so an override that does not call it keeps OnKeyDown from
// firing.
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

// The order is the position in the parent's list, not a stored number, so adding, moving or
// removing a sibling can change it.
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
    std::erase(list, this);
    // The limit is taken after the control has been removed: in a list A, B, C, giving A the order
    // 9 clamps to 2 and yields B, C, A.
    aOrder = std::clamp<Integer>(aOrder, 0, static_cast<Integer>(list.size()));
    list.insert(list.begin() + aOrder, this);
}

std::vector<TWinControl *> TWinControl::TabList() const
{
    return FTabList;
}

// One hidden or disabled ancestor is enough to rule the control out, even if its own flags are
// set.
bool TWinControl::CanFocus() const
{
    for (const TControl *c = this; c; c = c->FParent)
        if (!c->FVisible || !c->FEnabled)
            return false;
    return true;
}

void TWinControl::SetFocus()
{
    if (FWidget) {
        // Qt gives the keyboard to a widget of the active window, so a visible but inactive window
        // is activated first. CanFocus is not consulted here; callers such as FindNextControl test
        // it beforehand.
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
    // Stays -1 when aCurrent is nullptr or not a descendant; the search then begins at the first
    // control going forward and at the last going backward.
    Integer start = -1;
    for (Integer i = 0; i < n; ++i)
        if (all[static_cast<size_t>(i)] == aCurrent)
            start = i;
    Integer i = start;
    for (Integer step = 0; step < n; ++step) {
        if (aGoForward)
            i = (i + 1) % n;
        else
            i = (i <= 0 ? n : i) - 1;
        TWinControl *c = all[static_cast<size_t>(i)];
        // Back at the starting control, so no other one qualifies.
        if (c == aCurrent)
            break;
        if ((!aCheckTabStop || c->TabStop) && c->CanFocus())
            return c;
    }
    return nullptr;
}

void TWinControl::SelectNext(TWinControl *aCurrent, bool aGoForward, bool aCheckTabStop)
{
    // When nothing qualifies the focus stays where it is.
    if (TWinControl *next = FindNextControl(aCurrent, aGoForward, aCheckTabStop))
        next->SetFocus();
}
