/*
 * Draws a group box with its own one-colour frame and caption, or leaves the painting to the base
 * class when FAllowTheme is off. The client-area shift and caption indent are 96 PPI sizes,
 * converted at each use, so they follow the current density.
 */
#include "ZUD/UIServices/WTGroupBox.h"

TWTGroupBox::TWTGroupBox(TComponent *aOwner) : TCustomGroupBox(aOwner) {}

TWTGroupBox::~TWTGroupBox() = default;

void TWTGroupBox::SetAllowTheme(bool aValue)
{
    if (aValue == FAllowTheme)
        return;
    FAllowTheme = aValue;
    Invalidate();
    Realign();
}

Integer TWTGroupBox::dpiPx(Integer aPxIn96Dpi) const
{
    // At 144 PPI a size of 10 becomes 15.
    return CurrentPPI() == 96 ? aPxIn96Dpi : MulDiv(aPxIn96Dpi, CurrentPPI(), 96);
}

void TWTGroupBox::AdjustClientRect(TRect &aRect)
{
    TCustomGroupBox::AdjustClientRect(aRect);
    aRect.Top += dpiPx(kWTGroupBoxLooks.ClientTopShift);
}

void TWTGroupBox::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    // aM is compared as a PPI: a repeated call for the density already set must not scale the box
    // twice.
    if (aM == CurrentPPI())
        return;
    TCustomGroupBox::ChangeScale(aM, aD, aIsDpiChange);
    if (aM != aD) {
        InitCurrentPPI(aM);
        Realign();
    }
}

void TWTGroupBox::Paint()
{
    if (!FAllowTheme) {
        TCustomGroupBox::Paint();
        return;
    }
    TCanvas &c = Canvas();
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(FColor);
    c.FillRect(ClientRect());
    c.Font().Assign(FFont);
    if (!Enabled())
        c.Font().SetColor(clGrayText);
    const Integer h = c.TextHeight(QStringLiteral("0"));
    // The top edge runs through the caption's middle: a text height of 16 puts it at 7.
    const TRect frame(0, h / 2 - 1, FWidth, FHeight);
    c.Brush().SetStyle(bsClear);
    c.Pen().SetColor(Enabled() ? kWTGroupBoxLooks.FrameColor : kWTGroupBoxLooks.DisabledFrameColor);
    c.Rectangle(frame);
    if (FCaption.isEmpty())
        return;
    const Integer indent = dpiPx(kWTGroupBoxLooks.CaptionIndent);
    TRect text(0, 0, 0, h);
    // Only measures; nothing is drawn yet.
    c.DrawText(FCaption, text, DT_SINGLELINE | DT_LEFT | DT_CALCRECT);
    const Integer width = text.Width();
    // Right to left, a frame ending at 200, a width of 50 and an indent of 8 give 142.
    text.Left = RightToLeft ? frame.Right - width - indent : indent;
    text.Right = text.Left + width;
    // The line behind the caption goes.
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(FColor);
    c.FillRect(text);
    c.Brush().SetStyle(bsClear);
    c.DrawText(FCaption, text, DT_SINGLELINE | DT_LEFT);
}
