/*
 * Paints bevelled panels and lets a splitter bar resize its neighbour. A panel's bevel setters
 * realign the children, because AdjustClientRect takes the bevels off the area they are laid out
 * in, and Paint draws the same bevels through Frame3D. A splitter's drag runs from MouseDown,
 * which fixes the neighbour, its size and the starting point, through MouseMove, which sizes it,
 * to MouseUp, which forgets it and reports.
 */
#include "platform/ui/ExtCtrls.h"

#include <algorithm>

// Right and Bottom are lowered by one so that they name the last pixels inside, and raised again
// at the end. A rectangle (0, 0, 185, 41) with width 1 comes back as (1, 1, 184, 40).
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
        // A line leaves out its end pixel, so it runs one past the left edge to cover the corner.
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
    // Two bevels of width 2 take 4 pixels off each side.
    InflateRect(aRect, -bevel, -bevel);
}

void TCustomPanel::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    // Equal factors are skipped; the bevel width is not scaled here.
    if (aM != aD)
        FBorderWidth = MulDiv(FBorderWidth, aM, aD);
    TCustomControl::ChangeScale(aM, aD, aIsDpiChange);
}

void TCustomPanel::Paint()
{
    TCanvas &c = Canvas();
    TRect r = ClientRect();
    auto colors = [](TBevelCut aCut, TColor &aTop, TColor &aBottom) {
        // Only bvLowered swaps the colours, so bvSpace is drawn like bvRaised.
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

// ---------------------------------------------------------------- TSplitter

TSplitter::TSplitter(TComponent *aOwner) : TGraphicControl(aOwner)
{
    FAlign = alLeft;
    FWidth = 3;
    FHeight = 100;
    FCursor = crHSplit;
}

TControl *TSplitter::FindResizeControl() const
{
    if (!FParent || FAlign == alNone || FAlign == alClient || FAlign == alCustom)
        return nullptr;
    // The control of the same alignment whose inner edge touches the splitter.
    for (Integer i = 0; i < FParent->ControlCount(); ++i) {
        TControl *c = FParent->Controls(i);
        if (c == this || !c->Visible() || c->Align() != FAlign)
            continue;
        // For alLeft, a control at 0 that is 100 wide touches a splitter whose Left is 100. The
        // match is exact, so a gap of one pixel means no match, and the first match wins.
        bool touches = false;
        switch (FAlign) {
        case alLeft: touches = c->Left() + c->Width() == FLeft; break;
        case alRight: touches = c->Left() == FLeft + FWidth; break;
        case alTop: touches = c->Top() + c->Height() == FTop; break;
        case alBottom: touches = c->Top() == FTop + FHeight; break;
        default: break;
        }
        if (touches)
            return c;
    }
    return nullptr;
}

void TSplitter::Paint()
{
    TCanvas &c = Canvas();
    c.Brush().SetStyle(bsSolid);
    // The parent's colour makes the bar look like a gap between the controls.
    c.Brush().SetColor(FParent ? FParent->Color() : FColor);
    c.FillRect(ClientRect());
}

void TSplitter::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TGraphicControl::MouseDown(aButton, aShift, aX, aY);
    if (aButton != mbLeft)
        return;
    FControl = FindResizeControl();
    // Kept in screen coordinates: the splitter may move with the control it resizes, which would
    // shift its own coordinates during the drag.
    FDownPos = ClientToScreen(Point(aX, aY));
    if (FControl)
        FStartSize = (FAlign == alLeft || FAlign == alRight) ? FControl->Width() : FControl->Height();
}

void TSplitter::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    TGraphicControl::MouseMove(aShift, aX, aY);
    const bool across = FAlign == alLeft || FAlign == alRight;
    SetCursor(across ? crHSplit : crVSplit);
    if (!FControl || !(aShift & ssLeft) || !FParent)
        return;
    const TPoint p = ClientToScreen(Point(aX, aY));
    const Integer delta = across ? p.X - FDownPos.X : p.Y - FDownPos.Y;
    // On the right and bottom the control grows against the axis: dragging left by 10 gives delta
    // -10 and a size 10 larger.
    const Integer sign = (FAlign == alLeft || FAlign == alTop) ? 1 : -1;
    // The rest of the parent keeps MinSize as well.
    const Integer room = (across ? FParent->ClientWidth() : FParent->ClientHeight()) - MinSize - (across ? FWidth : FHeight);
    Integer size = std::max(MinSize, FStartSize + sign * delta);
    // MinSize is applied last, so it wins over room when the parent is too small for both.
    size = std::max(MinSize, std::min(size, room));
    if (across)
        FControl->SetWidth(size);
    else
        FControl->SetHeight(size);
}

void TSplitter::MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TGraphicControl::MouseUp(aButton, aShift, aX, aY);
    if (aButton != mbLeft || !FControl)
        return;
    // Cleared before the handler runs. OnMoved also fires after a press without movement.
    FControl = nullptr;
    if (OnMoved)
        OnMoved(this);
}
