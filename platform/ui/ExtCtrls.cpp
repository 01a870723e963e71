#include "platform/ui/ExtCtrls.h"

void Frame3D(TCanvas &aCanvas, TRect &aRect, TColor aTopColor, TColor aBottomColor, Integer aWidth)
{
    TPen &pen = aCanvas.Pen();
    pen.SetWidth(1);
    pen.SetStyle(psSolid);
    aRect.Bottom -= 1;
    aRect.Right -= 1;
    for (Integer i = 0; i < aWidth; ++i) {
        pen.SetColor(aTopColor);
        aCanvas.MoveTo(aRect.Left, aRect.Bottom);
        aCanvas.LineTo(aRect.Left, aRect.Top);
        aCanvas.LineTo(aRect.Right, aRect.Top);
        pen.SetColor(aBottomColor);
        aCanvas.LineTo(aRect.Right, aRect.Bottom);
        aCanvas.LineTo(aRect.Left - 1, aRect.Bottom);
        InflateRect(aRect, -1, -1);
    }
    aRect.Bottom += 1;
    aRect.Right += 1;
}

TCustomPanel::TCustomPanel(TComponent *aOwner) : TCustomControl(aOwner)
{
    FWidth = 185;
    FHeight = 41;
}

void TCustomPanel::SetBevelInner(TBevelCut aValue)
{
    if (aValue == FBevelInner)
        return;
    FBevelInner = aValue;
    Realign();
    Invalidate();
}

void TCustomPanel::SetBevelOuter(TBevelCut aValue)
{
    if (aValue == FBevelOuter)
        return;
    FBevelOuter = aValue;
    Realign();
    Invalidate();
}

void TCustomPanel::SetBevelWidth(Integer aValue)
{
    if (aValue == FBevelWidth)
        return;
    FBevelWidth = aValue;
    Realign();
    Invalidate();
}

void TCustomPanel::AdjustClientRect(TRect &aRect)
{
    TCustomControl::AdjustClientRect(aRect);
    Integer bevel = 0;
    if (FBevelOuter != bvNone)
        bevel += FBevelWidth;
    if (FBevelInner != bvNone)
        bevel += FBevelWidth;
    InflateRect(aRect, -bevel, -bevel);
}

void TCustomPanel::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    if (aM != aD)
        FBorderWidth = MulDiv(FBorderWidth, aM, aD);
    TCustomControl::ChangeScale(aM, aD, aIsDpiChange);
}

void TCustomPanel::Paint()
{
    TCanvas &c = Canvas();
    TRect r = ClientRect();
    auto colors = [](TBevelCut aCut, TColor &aTop, TColor &aBottom) {
        aTop = aCut == bvLowered ? clBtnShadow : clBtnHighlight;
        aBottom = aCut == bvLowered ? clBtnHighlight : clBtnShadow;
    };
    c.Brush().SetColor(FColor);
    c.FillRect(r);
    TColor top, bottom;
    if (FBevelOuter != bvNone) {
        colors(FBevelOuter, top, bottom);
        Frame3D(c, r, top, bottom, FBevelWidth);
    }
    InflateRect(r, -FBorderWidth, -FBorderWidth);
    if (FBevelInner != bvNone) {
        colors(FBevelInner, top, bottom);
        Frame3D(c, r, top, bottom, FBevelWidth);
    }
    if (!ShowCaption || FCaption.isEmpty())
        return;
    c.Brush().SetStyle(bsClear);
    c.Font().Assign(FFont);
    UINT flags = DT_SINGLELINE | DT_VCENTER | DT_EXPANDTABS;
    flags |= Alignment == taCenter ? DT_CENTER : Alignment == taRightJustify ? DT_RIGHT : DT_LEFT;
    if (!FEnabled)
        c.Font().SetColor(clGrayText);
    c.DrawText(FCaption, r, flags);
}
