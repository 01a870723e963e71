#include "platform/ui/Buttons.h"

#include "platform/ui/ExtCtrls.h"

TSpeedButton::TSpeedButton(TComponent *aOwner) : TGraphicControl(aOwner)
{
    SetBounds(0, 0, 23, 22);
}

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

void TSpeedButton::Click()
{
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
        Invalidate();
    }
    TGraphicControl::MouseDown(aButton, aShift, aX, aY);
}

void TSpeedButton::MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    if (aButton == mbLeft) {
        FPressed = false;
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
    const bool sunken = FDown || FPressed;
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(FDown && !FPressed ? clBtnHighlight : clBtnFace);
    if (!Flat || sunken || FHot)
        c.FillRect(r);
    if (!Flat || sunken || FHot)
        Frame3D(c, r, sunken ? clBtnShadow : clBtnHighlight, sunken ? clBtnHighlight : clBtnShadow, 1);
    c.Brush().SetStyle(bsClear);
    c.Font().Assign(Font());
    if (!Enabled())
        c.Font().SetColor(clGrayText);
    if (sunken)
        OffsetRect(r, 1, 1);
    c.DrawText(Caption(), r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
}
