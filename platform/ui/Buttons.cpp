/*
 * Keeps the state of a speed button and a push button and paints them from it. The handlers change
 * flags such as FDown, FPressed, FHot or FSpaceDown and call Invalidate; Paint reads the flags
 * later. On the speed button the mouse handlers track the press, while Click changes the group
 * state through SetDown, which also raises the siblings. On the push button the key handlers call
 * Click themselves, and focus changes go through SetButtonStyle.
 */
#include "platform/ui/Buttons.h"

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"

TSpeedButton::TSpeedButton(TComponent *aOwner) : TGraphicControl(aOwner)
{
    SetBounds(0, 0, 23, 22);
}

// AllowAllUp is not consulted here but in Click, so code can raise the last button of a group that
// stays down.
void TSpeedButton::SetDown(bool aValue)
{
    if (FGroupIndex == 0)
        aValue = false;
    if (aValue == FDown)
        return;
    FDown = aValue;
    if (aValue && FParent) {
        // The others of the group come up.
        for (Integer i = 0; i < FParent->ControlCount(); ++i) {
            // Groups reach no further than one parent: the same GroupIndex under another parent is
            // a separate group. Siblings are changed through their fields, not SetDown, so the
            // loop does not start again for each of them.
            auto *b = dynamic_cast<TSpeedButton *>(FParent->Controls(i));
            if (b && b != this && b->FGroupIndex == FGroupIndex && b->FDown) {
                b->FDown = false;
                b->Invalidate();
            }
        }
    }
    Invalidate();
}

void TSpeedButton::SetGroupIndex(Integer aValue)
{
    FGroupIndex = aValue;
    if (aValue == 0)
        SetDown(false);
}

void TSpeedButton::SetFlat(bool aValue)
{
    if (aValue == FFlat)
        return;
    FFlat = aValue;
    Invalidate();
}

void TSpeedButton::SetTransparent(bool aValue)
{
    if (aValue == FTransparent)
        return;
    FTransparent = aValue;
    Invalidate();
}

void TSpeedButton::SetLayout(TButtonLayout aValue)
{
    if (aValue == FLayout)
        return;
    FLayout = aValue;
    Invalidate();
}

void TSpeedButton::SetMargin(Integer aValue)
{
    // -1 is the lowest value taken; a smaller one leaves the old margin in place.
    if (aValue == FMargin || aValue < -1)
        return;
    FMargin = aValue;
    Invalidate();
}

void TSpeedButton::SetSpacing(Integer aValue)
{
    if (aValue == FSpacing)
        return;
    FSpacing = aValue;
    Invalidate();
}

TButtonState TSpeedButton::State() const
{
    // The order of the tests decides: disabled hides every other state, and a button that stays
    // down reports bsExclusive even while the mouse holds it.
    if (!Enabled())
        return bsDisabled;
    // Held by the mouse and still under it: down, as long as it is not staying down anyway.
    if (FPressed && FPressedInside && !FDown)
        return bsDown;
    if (FDown)
        return bsExclusive;
    return bsUp;
}

void TSpeedButton::Click()
{
    // The group state changes before the inherited Click, so whatever that runs sees the new Down.
    // Without AllowAllUp a click on the down button changes nothing, yet the inherited Click still
    // follows.
    if (FGroupIndex != 0) {
        if (!FDown)
            SetDown(true);
        else if (AllowAllUp)
            SetDown(false);
    }
    TGraphicControl::Click();
}

void TSpeedButton::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    if (aButton == mbLeft) {
        FPressed = true;
        FPressedInside = true;
        Invalidate();
    }
    TGraphicControl::MouseDown(aButton, aShift, aX, aY);
}

void TSpeedButton::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    if (FPressed) {
        const bool inside = ClientRect().Contains(Point(aX, aY));
        // Repaints only when the pointer crosses the edge with the button held, not on every move.
        if (inside != FPressedInside) {
            FPressedInside = inside;
            Invalidate();
        }
    }
    TGraphicControl::MouseMove(aShift, aX, aY);
}

void TSpeedButton::MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    if (aButton == mbLeft) {
        FPressed = false;
        FPressedInside = false;
        Invalidate();
    }
    TGraphicControl::MouseUp(aButton, aShift, aX, aY);
}

void TSpeedButton::MouseEnter()
{
    FHot = true;
    Invalidate();
    TGraphicControl::MouseEnter();
}

void TSpeedButton::MouseLeave()
{
    FHot = false;
    Invalidate();
    TGraphicControl::MouseLeave();
}

void TSpeedButton::Paint()
{
    TCanvas &c = Canvas();
    TRect r = ClientRect();
    const bool sunken = FDown || (FPressed && FPressedInside);
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(FDown && !FPressed ? clBtnHighlight : clBtnFace);
    // A flat button at rest draws neither face nor frame, just its caption.
    if (!FFlat || sunken || FHot)
        c.FillRect(r);
    if (!FFlat || sunken || FHot)
        Frame3D(c, r, sunken ? clBtnShadow : clBtnHighlight, sunken ? clBtnHighlight : clBtnShadow, 1);
    c.Brush().SetStyle(bsClear);
    // Assigning the font anew on each paint keeps the grey of a disabled paint from lasting.
    c.Font().Assign(Font());
    if (!Enabled())
        c.Font().SetColor(clGrayText);
    if (sunken)
        OffsetRect(r, 1, 1);
    c.DrawText(Caption(), r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
}

// ---------------------------------------------------------------- TButton

TButton::TButton(TComponent *aOwner) : TCustomControl(aOwner)
{
    TabStop = true;
    SetBounds(0, 0, 75, 25);
}

void TButton::SetDefault(bool aValue)
{
    if (aValue == FDefault)
        return;
    FDefault = aValue;
    SetButtonStyle(IsDefaultLook());
}

void TButton::SetButtonStyle(bool)
{
    // The argument is left to overrides; Paint asks IsDefaultLook() itself.
    Invalidate();
}

void TButton::Click()
{
    if (ModalResult != 0)
        if (TCustomForm *form = ParentForm())
            form->SetModalResult(ModalResult);
    TCustomControl::Click();
}

void TButton::KeyDown(Word &aKey, TShiftState aShift)
{
    TCustomControl::KeyDown(aKey, aShift);
    if (!Enabled())
        return;
    // Space only arms the button and KeyUp clicks; Enter clicks at once. A key that the inherited
    // handler has set to 0 matches neither branch.
    if (aKey == VK_SPACE) {
        FSpaceDown = true;
        aKey = 0;
        Invalidate();
    } else if (aKey == VK_RETURN) {
        aKey = 0;
        Click();
    }
}

void TButton::KeyUp(Word &aKey, TShiftState aShift)
{
    TCustomControl::KeyUp(aKey, aShift);
    // Without FSpaceDown, a space pressed elsewhere and released here would click.
    if (aKey == VK_SPACE && FSpaceDown) {
        FSpaceDown = false;
        aKey = 0;
        Invalidate();
        if (Enabled())
            Click();
    }
}

void TButton::DoEnter()
{
    SetButtonStyle(true);
    TCustomControl::DoEnter();
}

void TButton::DoExit()
{
    // Focus that leaves while space is held cancels the click.
    FSpaceDown = false;
    SetButtonStyle(FDefault);
    TCustomControl::DoExit();
}

void TButton::Paint()
{
    TCanvas &c = Canvas();
    TRect r = ClientRect();
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(Color());
    c.FillRect(r);
    if (IsDefaultLook()) {
        c.Brush().SetColor(clWindowFrame);
        c.FrameRect(r);
        // The 3D edge moves inside the default frame: a 75 by 25 button has it around 73 by 23.
        InflateRect(r, -1, -1);
    }
    Frame3D(c, r, clBtnHighlight, clBtnShadow, 1);
    c.Brush().SetStyle(bsClear);
    c.Font().Assign(Font());
    if (!Enabled())
        c.Font().SetColor(clGrayText);
    c.DrawText(Caption(), r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
}
