/*
 * Keeps a range with a position inside it and paints the filled share as blocks. The setters hold
 * FMin <= FPosition <= FMax, the order std::clamp needs.
 */
#include "platform/ui/ProgressBar.h"

#include "platform/ui/ExtCtrls.h"

#include <algorithm>

TProgressBar::TProgressBar(TComponent *aOwner) : TCustomControl(aOwner)
{
    FWidth = 150;
    FHeight = 16;
    FColor = clBtnFace;
}

void TProgressBar::SetMin(Integer aValue)
{
    if (aValue == FMin)
        return;
    FMin = aValue;
    // A minimum above the maximum pushes the maximum up, so the clamp gets ordered bounds: 120 set
    // on 0..100 gives 120..120 with the position at 120.
    FMax = std::max(FMax, FMin);
    FPosition = std::clamp(FPosition, FMin, FMax);
    Invalidate();
}

void TProgressBar::SetMax(Integer aValue)
{
    if (aValue == FMax)
        return;
    FMax = aValue;
    FMin = std::min(FMin, FMax);
    FPosition = std::clamp(FPosition, FMin, FMax);
    Invalidate();
}

void TProgressBar::SetPosition(Integer aValue)
{
    aValue = std::clamp(aValue, FMin, FMax);
    if (aValue == FPosition)
        return;
    FPosition = aValue;
    Invalidate();
}

void TProgressBar::Paint()
{
    TCanvas &c = Canvas();
    TRect r = Rect(0, 0, Width(), Height());
    c.Brush().SetColor(FColor);
    c.FillRect(r);
    Frame3D(c, r, clBtnShadow, clBtnHighlight, 1);
    if (r.IsEmpty() || FMax <= FMin)
        return;
    // Multiplied in 64 bits, and before the division: 146 pixels at 50 of 0..100 give 73.
    const Integer done = static_cast<Integer>(static_cast<Int64>(r.Width()) * (FPosition - FMin) / (FMax - FMin));
    // Blocks two thirds as wide as the bar is high, two pixels apart.
    const Integer block = std::max<Integer>(2, r.Height() * 2 / 3);
    c.Brush().SetColor(clHighlight);
    // The last block is cut off where the filled part ends.
    for (Integer x = r.Left; x < r.Left + done; x += block + 2)
        c.FillRect(Rect(x, r.Top, std::min(x + block, r.Left + done), r.Bottom));
}
