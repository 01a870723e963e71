/*
 * Draws a status bar's panels, or one text in their place, and repaints what a change touches. A
 * panel's setter stores the value and calls PanelChanged on the bar, which updates from that
 * panel's left edge to the bar's right end. PanelRect derives a panel's place from the widths
 * before it, and both PanelChanged and Paint rely on it. The bar owns its panels, and a panel
 * keeps a plain pointer back to the bar.
 */
#include "platform/ui/StatusBar.h"

#include "platform/ui/ExtCtrls.h"

#include <QWidget>

#include <algorithm>

namespace {

// Room between panels and around a panel's text.
constexpr Integer kPanelGap = 2;
// In 96-dpi pixels like the gap, and scaled where it is used: 3 becomes 6 at 192 dpi.
constexpr Integer kPanelTextIndent = 3;

} // namespace

void TStatusPanel::SetText(const QString &aText)
{
    // An unchanged value costs no repaint; the other two setters do the same.
    if (aText == FText)
        return;
    FText = aText;
    FOwner->PanelChanged(this);
}

void TStatusPanel::SetWidth(Integer aWidth)
{
    if (aWidth == FWidth)
        return;
    FWidth = aWidth;
    FOwner->PanelChanged(this);
}

void TStatusPanel::SetStyle(TStatusPanelStyle aStyle)
{
    if (aStyle == FStyle)
        return;
    FStyle = aStyle;
    FOwner->PanelChanged(this);
}

// Searches by address, as a panel does not store its place; -1 when the bar does not hold it.
Integer TStatusPanel::Index() const
{
    for (Integer i = 0; i < FOwner->PanelCount(); ++i)
        if (FOwner->Panels(i) == this)
            return i;
    return -1;
}

TCustomStatusBar::TCustomStatusBar(TComponent *aOwner) : TCustomControl(aOwner)
{
    FWidth = 200;
    FHeight = 19;
    FColor = clBtnFace;
    SetAlign(alBottom);
}

TCustomStatusBar::~TCustomStatusBar() = default;

void TCustomStatusBar::FontChanged()
{
    TCustomControl::FontChanged();
    // The text, the panels' frames and the gap above them.
    const Integer need = FFont.Metrics().tmHeight + 2 + 2 * MulDiv(kPanelGap, FCurrentPPI, 96);
    // Grows but does not shrink: a smaller font later leaves the height alone. A text height of 20
    // at 96 dpi needs 20 + 2 + 4 = 26.
    if (FHeight < need)
        SetHeight(need);
}

TStatusPanel *TCustomStatusBar::AddPanel()
{
    // The pointer returned stays valid while more panels are added, since the vector holds
    // unique_ptrs. ClearPanels ends it.
    FPanels.push_back(std::make_unique<TStatusPanel>(this));
    Invalidate();
    return FPanels.back().get();
}

void TCustomStatusBar::ClearPanels()
{
    FPanels.clear();
    Invalidate();
}

void TCustomStatusBar::SetSimplePanel(bool aValue)
{
    if (aValue == FSimplePanel)
        return;
    FSimplePanel = aValue;
    Invalidate();
}

void TCustomStatusBar::SetSimpleText(const QString &aText)
{
    if (aText == FSimpleText)
        return;
    FSimpleText = aText;
    // In panel mode the text is not seen; SetSimplePanel repaints when it is switched on.
    if (FSimplePanel)
        Invalidate();
}

void TCustomStatusBar::PanelChanged(TStatusPanel *aPanel)
{
    if (FSimplePanel)
        return;
    if (FWidget) {
        const TRect r = PanelRect(aPanel->Index());
        // A width change moves every panel after it.
        FWidget->update(Rect(r.Left, 0, Width(), Height()).ToQRect());
    }
}

void TCustomStatusBar::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    // Written to the field directly, so that the panels do not ask for a repaint one by one. With
    // aM 144 and aD 96 a width of 50 becomes 75.
    if (aM != aD)
        for (auto &p : FPanels)
            p->FWidth = MulDiv(p->FWidth, aM, aD);
    TCustomControl::ChangeScale(aM, aD, aIsDpiChange);
}

// Widths 50, 80 and any third one in a bar 300 wide at 96 dpi give X ranges 0 to 48, 50 to 128 and
// 130 to 298. A negative width counts as 0.
TRect TCustomStatusBar::PanelRect(Integer aIndex) const
{
    if (FSimplePanel || aIndex < 0 || aIndex >= PanelCount())
        return TRect();
    Integer x = 0;
    for (Integer i = 0; i < aIndex; ++i)
        x += std::max<Integer>(0, FPanels[static_cast<size_t>(i)]->FWidth);
    // The last panel reaches the bar's right end.
    const Integer right = aIndex == PanelCount() - 1 ? Width() : x + std::max<Integer>(0, FPanels[static_cast<size_t>(aIndex)]->FWidth);
    const Integer gap = MulDiv(kPanelGap, FCurrentPPI, 96);
    // A panel narrower than the gap comes out empty instead of reversed, and Paint passes over it.
    return Rect(x, gap, std::max(x, right - gap), Height());
}

void TCustomStatusBar::DrawPanel(TStatusPanel *aPanel, const TRect &aRect)
{
    if (OnDrawPanel)
        OnDrawPanel(this, aPanel, aRect);
    else
        Canvas().FillRect(aRect);
}

void TCustomStatusBar::Paint()
{
    TCanvas &c = Canvas();
    const TRect all = Rect(0, 0, Width(), Height());
    c.Brush().SetColor(FColor);
    c.FillRect(all);
    c.Font().Assign(FFont);
    const UINT textFlags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
    // Works on a copy of the rectangle, which Frame3D narrows to the inside of the frame; that
    // inside is what the caller gets.
    auto sunken = [&c](TRect aRect) {
        Frame3D(c, aRect, clBtnShadow, clBtnHighlight, 1);
        return aRect;
    };
    if (FSimplePanel) {
        TRect r = sunken(Rect(0, MulDiv(kPanelGap, FCurrentPPI, 96), Width(), Height()));
        r.Left += MulDiv(kPanelTextIndent, FCurrentPPI, 96);
        c.Brush().SetStyle(bsClear);
        c.DrawText(FSimpleText, r, textFlags);
        return;
    }
    for (Integer i = 0; i < PanelCount(); ++i) {
        TRect r = PanelRect(i);
        if (r.IsEmpty())
            continue;
        TStatusPanel *p = FPanels[static_cast<size_t>(i)].get();
        TRect inner = sunken(r);
        c.ResetClip();
        c.SetClipRect(inner);
        // Set anew for each panel, because the panel before it may have left a clear brush or, if
        // owner-drawn, another font.
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(FColor);
        c.Font().Assign(FFont);
        if (p->FStyle == psOwnerDraw) {
            DrawPanel(p, inner);
        } else {
            inner.Left += MulDiv(kPanelTextIndent, FCurrentPPI, 96);
            c.Brush().SetStyle(bsClear);
            c.DrawText(p->FText, inner, textFlags);
        }
    }
    c.ResetClip();
}
