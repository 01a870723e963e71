/*
 * Opens a form beside a drop button, shows the button pressed while the form is bound to it, and
 * releases it when the binding ends. A picker's DoDropDown builds a panel and hands it to
 * ShowDropDownForm, then locks the form against closing until a posted message has been handled.
 * After that a lost activation, Escape or a press on the button leads through CloseUp to
 * FormClose, which reports the result to the owning picker. The press that closed a form is
 * remembered in TUIServicesSet, outside form and picker, so that the click completing it does not
 * open the drop-down again.
 */
#include "ZUD/UIServices/FormDropDown.h"

#include "SDK/Controls/WTSplitButton.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFIButton.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/Messages.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/FormTaskBar.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"

#include <QGuiApplication>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// Where a button of no known kind is taken to lie.
const TRect kUnknownDropButtonRect(100, 100, 110, 110);

// Gives null both for no item and for an item whose owner is not a rich-item view, so callers need
// only one test.
TRFControl *ViewOfItem(const TRFIButton *aItem)
{
    return aItem ? dynamic_cast<TRFControl *>(aItem->OwnerControl()) : nullptr;
}

} // namespace

// ---------------------------------------------------------------- free routines

TDropButton LastClosedDropButton()
{
    TUIServicesSet *set = TUIServicesSet::Current();
    return set ? set->LastClosedDropButton : TDropButton();
}

void SetLastClosedDropButton(const TDropButton &aButton)
{
    // Without the set there is no press to remember across clicks: nothing to keep.
    if (TUIServicesSet *set = TUIServicesSet::Current())
        set->LastClosedDropButton = aButton;
}

// Pressing the button of an open drop-down closes it and records the button; the click that
// follows arrives here, finds the same button and gets false, so nothing opens. The record is
// wiped in either case, so the next click gets true and opens again.
bool IsNotSameDropButton(const TDropButton &aButton)
{
    // An empty button never counts as the same, even when nothing is remembered.
    const bool same = aButton && aButton == LastClosedDropButton();
    SetLastClosedDropButton(TDropButton());
    if (same)
        SetDropButtonDown(aButton, false);
    return !same;
}

void CloseParentFormWithResult(TControl *aControl, TModalResult aModalResult)
{
    if (!aControl)
        return;
    TCustomForm *form = aControl->ParentForm();
    if (!form)
        return;
    // mrNone stands for no explicit choice, so a push button supplies its own result; with another
    // kind of control the form gets mrNone.
    if (aModalResult == mrNone)
        if (auto *button = dynamic_cast<TButton *>(aControl))
            aModalResult = button->ModalResult;
    // The result is set before Close because close handlers read it, as TFormDropDown::FormClose
    // does.
    form->SetModalResult(aModalResult);
    form->Close();
}

// The children's left and top offsets stay as margins, and none is added at the right or bottom: a
// child at left 8 with width 100 gives a client width of 108. Without a visible child the size
// becomes 0 by 0.
void FitClientToChildren(TWinControl *aControl)
{
    if (!aControl)
        return;
    Integer w = 0, h = 0;
    for (Integer i = 0; i < aControl->ControlCount(); ++i) {
        TControl *c = aControl->Controls(i);
        if (!c->Visible())
            continue;
        w = std::max(w, c->Left() + c->Width());
        h = std::max(h, c->Top() + c->Height());
    }
    aControl->SetClientSize(w, h);
}

void SetDropButtonDown(const TDropButton &aButton, bool aDown)
{
    // An item takes precedence over a control here. Controls that are neither speed nor split
    // buttons are left as they are.
    if (aButton.Item) {
        aButton.Item->SetDown(aDown);
        return;
    }
    if (auto *speed = dynamic_cast<TSpeedButton *>(aButton.Control))
        speed->SetDown(aDown);
    else if (auto *split = dynamic_cast<TWTSplitButton *>(aButton.Control))
        split->SetDown(aDown);
}

TRect GetDropButtonScreenRect(const TDropButton &aButton)
{
    if (aButton.Control) {
        const TPoint tl = aButton.Control->ClientToScreen(Point(0, 0));
        return Bounds(tl.X, tl.Y, aButton.Control->Width(), aButton.Control->Height());
    }
    if (TRFControl *view = ViewOfItem(aButton.Item)) {
        const TRect r = aButton.Item->ItemRect(false);
        // The scroll position is taken off before the conversion: an item at top 500 in a view
        // scrolled down by 450 lies 50 pixels below the view's client top.
        const TPoint tl = view->ClientToScreen(Point(r.Left - view->ScrollX(), r.Top - view->ScrollY()));
        return Bounds(tl.X, tl.Y, r.Width(), r.Height());
    }
    return kUnknownDropButtonRect;
}

TCustomForm *GetDropButtonParentForm(const TDropButton &aButton)
{
    if (aButton.Control)
        return aButton.Control->ParentForm();
    if (TRFControl *view = ViewOfItem(aButton.Item))
        return view->ParentForm();
    return nullptr;
}

void PlaceDropDownForm(TCustomForm *aForm, const TDropButton &aDropButton, Integer aWidth, Integer aHeight,
                       TDropDownAlignment aAlignment)
{
    if (!aForm)
        return;
    const TRect r = GetDropButtonScreenRect(aDropButton);
    Integer x = r.Left;
    Integer y = r.Bottom;
    TMonitor monitor;
    TRect m;
    // The monitor is chosen by the button's bottom left corner, not by the form, so a form that
    // would spill onto a neighbouring monitor is pushed back onto this one.
    if (Screen().MonitorFromPoint(Point(x, y), monitor, mdNearest))
        m = monitor.BoundsRect;
    else
        m = Screen().DesktopRect();
    // For a button at left 500 with width 20 and a form 200 wide, ddaLeft gives 320, ddaCenter
    // gives 500 - 90 = 410 and ddaRight gives 500.
    switch (aAlignment) {
    case ddaLeft: x = r.Left + r.Width() - aWidth; break;
    case ddaCenter: x = r.Left + (r.Width() - aWidth) / 2; break; // C++ division rounds towards zero
    default: x = r.Left; break;
    }
    // Too little room below turns the form upwards, its bottom edge on the button's top. With a
    // button from 1000 to 1020, a height of 200 and a monitor ending at 1080, 1220 is too low, so
    // y becomes 1020 - 220 = 800.
    if (y + aHeight > m.Bottom)
        y -= r.Height() + aHeight;
    if (x < m.Left)
        x = m.Left;
    // This test comes after the left one and so decides for a form wider than the monitor, whose
    // right edge then meets the monitor's.
    if (x + aWidth > m.Right)
        x = m.Right - aWidth;
    aForm->SetBounds(x, y, aWidth, aHeight);
}

TFormDropDown *ShowDropDownForm(TComponent *aOwner, const TDropButton &aDropButton, TControl *aPanel,
                                const TDropPanelInit &aOnInit, TDropDownAlignment aAlignment)
{
    // A press remembered from an earlier drop-down must not swallow the first click meant for this
    // one.
    SetLastClosedDropButton(TDropButton());
    auto *form = new TFormDropDown(aOwner);
    try {
        // A small window first, on the button's monitor, so that the density found below is
        // that monitor's.
        PlaceDropDownForm(form, aDropButton, 40, 40, aAlignment);
        form->AttachOwnerWindow();
        if (aPanel) {
            aPanel->SetParent(form);
            aPanel->SetBounds(0, 0, aPanel->Width(), aPanel->Height());
        }
        // From here the button shows pressed, and a control's mouse presses go to the form first.
        form->SetDropButton(aDropButton);
        // The panel already has its parent, and whatever the callback adds is in place before the
        // form is scaled.
        if (aOnInit)
            aOnInit(aPanel);
        const Integer dpi = ApplyFormDPI(form);
        form->Scaler()->setCurrentPPI(dpi);
        // The panel recomputes its size only once the density is known, and before that size
        // becomes the form's client size below.
        if (auto *panel = dynamic_cast<TDropPanel *>(aPanel))
            panel->InvalidateSize();
        if (aPanel)
            form->SetClientSize(aPanel->Width(), aPanel->Height());
        // The 40 by 40 placement was provisional; alignment and the fit to the monitor need the
        // final size.
        PlaceDropDownForm(form, aDropButton, form->Width(), form->Height(), aAlignment);
        form->Show();
    } catch (...) {
        // The half-built form is released here since the caller never receives a pointer to it;
        // its destructor also lets go of the button.
        form->Release();
        throw;
    }
    return form;
}

// ---------------------------------------------------------------- TFormDropDown

TFormDropDown::TFormDropDown(TComponent *aOwner) : TForm(aOwner), FScaler(std::make_unique<TDPIScaler>(96))
{
    Name = QStringLiteral("FormDropDown");
    SetColor(clBtnFace);
    Font().SetName(QStringLiteral("Tahoma"));
    // 8 pt at the form's own density (96 until ShowDropDownForm scales it to its monitor's),
    // not at the font's, which is the screen's: counted at a 144-dpi screen the height would
    // be scaled up once more with the form and the text would draw larger than its host's.
    Font().SetHeight(-MulDiv(8, CurrentPPI(), 72));
    // The form sees keys ahead of the focused child, so Escape works while an edit in the panel
    // has the focus.
    KeyPreview = true;
    OnClose = TCloseEvent(this, &TFormDropDown::FormClose);
    // A popup above every window, without a task-bar entry.
    SetBorderStyle(bsNone);
    SetFormStyle(fsStayOnTop);
    SetFormTaskBarButton(this, false);
}

TFormDropDown::~TFormDropDown()
{
    // Sets csDestroying first, so that a late WM_ACTIVATE no longer tries to close the form and
    // SetRGN no longer touches the window.
    Destroying();
    UnbindDropButton();
}

QWidget *TFormDropDown::CreateWidget()
{
    QWidget *w = TForm::CreateWidget();
    // Keys reach the form itself when no child takes them (Escape closes it).
    w->setFocusPolicy(Qt::StrongFocus);
    return w;
}

void TFormDropDown::AttachOwnerWindow()
{
    QWidget *ownerWidget = nullptr;
    if (auto *control = dynamic_cast<TControl *>(Owner()))
        if (TCustomForm *form = control->ParentForm())
            ownerWidget = form->Widget();
    if (!ownerWidget)
        if (TCustomForm *active = Screen().ActiveForm(); active && active != this)
            ownerWidget = active->Widget();
    if (!ownerWidget || !FWidget)
        return;
    // winId() forces the native windows into being; before that windowHandle() can be null and
    // there would be nothing to link.
    FWidget->winId();
    ownerWidget->winId();
    if (QWindow *own = FWidget->windowHandle())
        own->setTransientParent(ownerWidget->window()->windowHandle());
}

void TFormDropDown::CloseUp(TModalResult aResult)
{
    Log(ClassName() + QStringLiteral(".CloseUp() mr=") + QString::number(aResult));
    // Once FormClose has begun, further requests are only logged, so the first result stands.
    if (FClosing)
        return;
    SetModalResult(aResult);
    Close();
}

void TFormDropDown::UnLockClose()
{
    // Closes with mrNone when the count reaches zero, whether or not the form is still active:
    // after two locks the first unlock leaves 1 and keeps it open, the second closes it.
    --FLockCount;
    if (FLockCount <= 0)
        CloseUp(mrNone);
}

void TFormDropDown::FormClose(TComponent *, TCloseAction &aAction)
{
    // Set before Hide, because hiding can take the activation away and WndProc would otherwise
    // start a second close.
    FClosing = true;
    aAction = caFree;
    Hide();
    // Only a picker that owns the form is told; forms opened for another owner close without a
    // report.
    if (auto *owner = dynamic_cast<TBaseDropDownCnt *>(Owner()))
        owner->DoDropDownClosed(ModalResult());
}

void TFormDropDown::SetRGN(const QRegion &aValue)
{
    FRGN = aValue;
    if (!(ComponentState() & csDestroying))
        ApplyRGN();
}

void TFormDropDown::ApplyRGN()
{
    // Without a window the region is merely stored.
    if (!FWidget)
        return;
    if (FRGN.isEmpty())
        FWidget->clearMask();
    else
        FWidget->setMask(FRGN);
}

void TFormDropDown::SetDropButton(const TDropButton &aValue)
{
    if (aValue == FDropButton)
        return;
    // The old button must get its own mouse handler back before FSavedMouseDown is overwritten
    // with the new button's.
    UnbindDropButton();
    FDropButton = aValue;
    if (!FDropButton)
        return;
    // The parent form's caption is drawn by the window manager here, which keeps it as it
    // likes: there is no caption to hold active while the drop-down has the focus.
    SetDropButtonDown(FDropButton, true);
    if (FDropButton.Control) {
        FDropButton.Control->FreeNotification(this);
        FSavedMouseDown = FDropButton.Control->OnMouseDown;
        // The form's handler stands in for the button's own, which DropButtonMouseDown still calls
        // and UnbindDropButton puts back.
        FDropButton.Control->OnMouseDown = TMouseEvent(this, &TFormDropDown::DropButtonMouseDown);
    } else if ((FItemView = ViewOfItem(FDropButton.Item))) {
        // An item gets no mouse hook; a press on it is noticed through RememberPressOnButton when
        // the activation is lost.
        FItemView->FreeNotification(this);
    }
}

void TFormDropDown::UnbindDropButton()
{
    const TDropButton old = FDropButton;
    // The field is emptied before anything else runs, so an OnButtonUpInvalidate handler already
    // finds the form without a button.
    FDropButton = TDropButton();
    if (FItemView) {
        FItemView->RemoveFreeNotification(this);
        FItemView = nullptr;
    }
    if (!old)
        return;
    if (old.Control) {
        // A control in its own destruction is not touched any more: no handler is restored and it
        // is not shown released.
        if (old.Control->ComponentState() & csDestroying)
            return;
        old.Control->RemoveFreeNotification(this);
        old.Control->OnMouseDown = FSavedMouseDown;
        FSavedMouseDown = nullptr;
    }
    if (OnButtonUpInvalidate)
        OnButtonUpInvalidate(this);
    else
        SetDropButtonDown(old, false);
}

void TFormDropDown::Notification(TComponent *aComponent, TOperation aOperation)
{
    TForm::Notification(aComponent, aOperation);
    if (aOperation != opRemove)
        return;
    if (FDropButton.Control && aComponent == FDropButton.Control) {
        // The button is going: it is left alone, and the form stays open without it.
        FDropButton = TDropButton();
        FSavedMouseDown = nullptr;
    } else if (FItemView && aComponent == FItemView) {
        // The view takes its items with it.
        FItemView = nullptr;
        FDropButton = TDropButton();
    }
}

void TFormDropDown::DropButtonMouseDown(TComponent *aSender, TMouseButton aButton, TShiftState aShift, Integer aX,
                                        Integer aY)
{
    // Only a left press is followed by the click that would open the drop-down again, so other
    // buttons are not remembered.
    if (aButton == mbLeft)
        SetLastClosedDropButton(FDropButton);
    // Copied first, so the button's own handler still runs even if closing has cleared the field.
    const TMouseEvent saved = FSavedMouseDown;
    CloseUp(mrCancel);
    if (saved)
        saved(aSender, aButton, aShift, aX, aY);
}

void TFormDropDown::RememberPressOnButton()
{
    // The live mouse state is read because the activation message carries no press position.
    // Activation lost by keyboard leaves no left button down and so records nothing.
    if (!FDropButton || !(QGuiApplication::mouseButtons() & Qt::LeftButton))
        return;
    if (GetDropButtonScreenRect(FDropButton).Contains(Screen().CursorPos()))
        SetLastClosedDropButton(FDropButton);
}

void TFormDropDown::KeyDown(Word &aKey, TShiftState aShift)
{
    TForm::KeyDown(aKey, aShift);
    if (aKey == VK_ESCAPE) {
        // Zero marks the key as handled, so Escape goes no further.
        aKey = 0;
        CloseUp(mrCancel);
    }
}

void TFormDropDown::setDropButtonAndMoveFormForDetectDPI(TControl *aDropButton)
{
    if (!aDropButton)
        return;
    const TPoint at = aDropButton->ClientToScreen(Point(10, 10));
    // The move comes before the density is read, since the answer depends on the monitor the
    // window lies on.
    SetBounds(at.X, at.Y, Width(), Height());
    AttachOwnerWindow();
    FScaler->setCurrentPPI(TScaled::getDPIForWindow(Handle()));
    SetDropButton(aDropButton);
}

void TFormDropDown::WndProc(TMessage &aMessage)
{
    try {
        switch (aMessage.Msg) {
        case WM_ACTIVATE: {
            // The low word is the activation state: 1 and 2 mean activated, by other means or by a
            // click, and 0 means deactivated.
            const WPARAM code = aMessage.WParam & 0xFFFF;
            TForm::WndProc(aMessage);
            if (code != 1 && code != 2 && FLockCount <= 0 && !(ComponentState() & csDestroying) && !FClosing) {
                // Must precede CloseUp, while the button is still bound and its rectangle can be
                // found.
                RememberPressOnButton();
                CloseUp(mrNone);
            }
            return;
        }
        case WM_DROPDOWN_AFTEROPEN:
            // The desktop may refuse to bring a window to the front (Wayland does): the
            // drop-down then stays where it is, and the lock goes all the same.
            if (FWidget && FWidget->isVisible()) {
                FWidget->raise();
                FWidget->activateWindow();
            }
            // Lowered directly, because UnLockClose would close the form on reaching zero. The
            // test keeps the count from going negative.
            if (FLockCount > 0)
                --FLockCount;
            TForm::WndProc(aMessage);
            return;
        default: TForm::WndProc(aMessage); return;
        }
    } catch (...) {
        // An exception from message handling ends here in the log and does not travel on into the
        // message loop.
        LogException(QStringLiteral("TFormDropDown.WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
}

// ---------------------------------------------------------------- TDropPanel

TDropPanel::TDropPanel(TComponent *aOwner) : TDPIAwarePanel(aOwner)
{
    SetBevelInner(bvNone);
    SetBevelOuter(bvRaised);
    ShowCaption = false;
}

void TDropPanel::Paint()
{
    TDPIAwarePanel::Paint();
    TCanvas &c = Canvas();
    c.Pen().SetColor(clBlack);
    c.Pen().SetWidth(1);
    // A clear brush makes Rectangle draw only the frame; a solid one would paint over what the
    // base has just drawn. Solid is set again afterwards for later drawing.
    c.Brush().SetStyle(bsClear);
    c.Rectangle(0, 0, Width(), Height());
    c.Brush().SetStyle(bsSolid);
}

// ---------------------------------------------------------------- TBaseDropDownCnt

TBaseDropDownCnt::TBaseDropDownCnt(TComponent *aOwner) : TComponent(aOwner) {}

TBaseDropDownCnt::~TBaseDropDownCnt()
{
    Destroying();
    if (FDropDownForm) {
        TFormDropDown *form = FDropDownForm;
        // The link is cut in both directions before the release, so the form's end sends no
        // notification to a picker that is being destroyed.
        FDropDownForm = nullptr;
        form->RemoveFreeNotification(this);
        // The picker's drop-down goes with it.
        form->Release();
    }
    if (FDropButton.Control)
        FDropButton.Control->RemoveFreeNotification(this);
}

void TBaseDropDownCnt::SetDropButton(const TDropButton &aValue)
{
    if (aValue == FDropButton)
        return;
    if (FDropButton.Control)
        FDropButton.Control->RemoveFreeNotification(this);
    FDropButton = aValue;
    if (FDropButton.Control)
        FDropButton.Control->FreeNotification(this);
}

void TBaseDropDownCnt::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    if (aOperation != opRemove)
        return;
    if (FDropButton.Control && aComponent == FDropButton.Control)
        FDropButton = TDropButton();
    // The form frees itself on closing, so this is where the picker learns that its pointers to
    // form and panel are no longer valid.
    if (aComponent == FDropDownForm)
        FDropDownForm = nullptr;
    if (aComponent == FDropPanel)
        FDropPanel = nullptr;
}

void TBaseDropDownCnt::DoDropDown(TComponent *)
{
    // False means this click belongs to the press that just closed the drop-down, so it ends here.
    if (!IsNotSameDropButton(FDropButton))
        return;
    TControl *panel = DoCreateDropPanel();
    if (!panel)
        return;
    FDropPanel = panel;
    FDropPanel->FreeNotification(this);
    // The picker is passed as owner, which is how FormClose finds it and calls DoDropDownClosed.
    FDropDownForm = ShowDropDownForm(this, FDropButton, FDropPanel, TDropPanelInit(this, &TBaseDropDownCnt::DoInitDropPanel),
                                     Alignment);
    FDropDownForm->FreeNotification(this);
    // Activation may move about while the window opens; the lock keeps that from closing it at
    // once.
    FDropDownForm->LockClose();
    // Posted rather than sent, so it is handled after the current click has finished. It takes the
    // count from 1 back to 0, and from then on losing the activation closes the form.
    PostMessage(FDropDownForm->Handle(), WM_DROPDOWN_AFTEROPEN, 0, 0);
}
