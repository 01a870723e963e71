/*
 * Links a button's state with the selection of the catalogue view that owns it, in both
 * directions. A click runs DefaultOnCheck, which changes the selection or the check box; a
 * selection change comes back through UpdateDownStateBySelectChange, which sets the state without
 * a click. The check box is not owned, only watched through free notifications, so the pointer is
 * cleared when the box goes first.
 */
#include "ZUD/CatalogViews/SpeedButtonElement.h"

#include "platform/ui/StdCtrls.h"

TSpeedButtonElement::TSpeedButtonElement(TComponent *aOwner) : TWTSpeedButton(aOwner)
{
    DefaultFunctional = true;
    OnClick = TNotifyEvent(this, &TSpeedButtonElement::DefaultOnCheck);
}

TSpeedButtonElement::~TSpeedButtonElement()
{
    // Withdraws the free notification, so the box does not keep a destroyed button on its list.
    SetCheckBox(nullptr);
}

TBaseCatView *TSpeedButtonElement::CatView() const
{
    return dynamic_cast<TBaseCatView *>(Owner());
}

void TSpeedButtonElement::Notification(TComponent *aComponent, TOperation aOperation)
{
    TWTSpeedButton::Notification(aComponent, aOperation);
    if (aOperation == opRemove && aComponent == FCheckBox)
        FCheckBox = nullptr;
}

void TSpeedButtonElement::SetCheckBox(TCheckBox *aValue)
{
    if (aValue == FCheckBox)
        return;
    if (FCheckBox)
        FCheckBox->RemoveFreeNotification(this);
    FCheckBox = aValue;
    if (FCheckBox)
        FCheckBox->FreeNotification(this);
}

void TSpeedButtonElement::DefaultOnCheck(TComponent *)
{
    TBaseCatView *view = CatView();
    if (!view)
        return;
    // Remembers the selection to go back to. With A selected, pressing the button of B stores A;
    // raising it finds B selected, leaves A stored and selects A again.
    if (view->SelectedElement() != FElement)
        FLastSelectedEl = view->SelectedElement();
    bool boxChecked = true;
    if (GroupIndex() != 0 && !Down()) {
        if (!FCheckBox) {
            view->SelectFromButton(this, FLastSelectedEl);
            return;
        }
        // With a box, raising the button only unchecks it; the selection is left to the box's own
        // handler.
        boxChecked = false;
    } else {
        view->SelectFromButton(this, FElement);
    }
    if (!FCheckBox)
        return;
    // The box follows quietly; its own handler then hears of it once.
    const TNotifyEvent previous = FCheckBox->OnClick;
    FCheckBox->OnClick = nullptr;
    try {
        FCheckBox->SetChecked(boxChecked);
    } catch (...) {
        FCheckBox->OnClick = previous;
        throw;
    }
    // Put back before the call, so the handler runs with the box in its normal state.
    FCheckBox->OnClick = previous;
    if (previous)
        previous(FCheckBox);
}

void TSpeedButtonElement::UpdateDownState(bool aDownState)
{
    // SetDown never runs the click handler.
    SetDown(aDownState);
    Invalidate();
}

void TSpeedButtonElement::UpdateDownStateBySelectChange()
{
    TBaseCatView *view = CatView();
    bool down = (!FCheckBox || FCheckBox->Checked()) && view && view->SelectedElement() == FElement;
    if (OnGetIsOnlyOneElementSelected)
        OnGetIsOnlyOneElementSelected(this, FElement, down);
    UpdateDownState(down);
}
