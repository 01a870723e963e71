#pragma once
// A status bar along the bottom of a form: panels side by side, each with a text or drawn
// by its owner, or one simple text over the whole bar. Drawn by us in the classic look:
// each panel sunken, the last one taking what is left of the width.
#include "platform/ui/CustomControl.h"

#include <memory>
#include <vector>

class TCustomStatusBar;

enum TStatusPanelStyle { psText, psOwnerDraw };

class TStatusPanel
{
public:
    explicit TStatusPanel(TCustomStatusBar *aOwner) : FOwner(aOwner) {}
    QString Text() const { return FText; }
    void SetText(const QString &aText);
    Integer Width() const { return FWidth; }
    void SetWidth(Integer aWidth);
    TStatusPanelStyle Style() const { return FStyle; }
    void SetStyle(TStatusPanelStyle aStyle);
    Integer Index() const;

private:
    friend class TCustomStatusBar;
    TCustomStatusBar *FOwner;
    QString FText;
    Integer FWidth = 50;
    TStatusPanelStyle FStyle = psText;
};

// Sender, panel, its rectangle.
using TDrawPanelEvent = TEvent<TComponent *, TStatusPanel *, TRect>;

class TCustomStatusBar : public TCustomControl
{
public:
    explicit TCustomStatusBar(TComponent *aOwner = nullptr);
    ~TCustomStatusBar() override;

    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;

    Integer PanelCount() const { return static_cast<Integer>(FPanels.size()); }
    TStatusPanel *Panels(Integer aIndex) const { return FPanels.at(static_cast<size_t>(aIndex)).get(); }
    TStatusPanel *AddPanel();
    void ClearPanels();
    // The bar shows SimpleText over its whole width instead of the panels.
    bool SimplePanel() const { return FSimplePanel; }
    void SetSimplePanel(bool aValue);
    QString SimpleText() const { return FSimpleText; }
    void SetSimpleText(const QString &aText);
    // Where a panel is drawn (empty for a bad index or in simple mode).
    TRect PanelRect(Integer aIndex) const;
    // A panel's text or width changed.
    void PanelChanged(TStatusPanel *aPanel);

    TDrawPanelEvent OnDrawPanel;

protected:
    // Draws an owner-drawn panel; the canvas comes with the bar's brush and font.
    virtual void DrawPanel(TStatusPanel *aPanel, const TRect &aRect);
    void Paint() override;
    // The bar grows to hold a line of its font.
    void FontChanged() override;

private:
    std::vector<std::unique_ptr<TStatusPanel>> FPanels;
    bool FSimplePanel = false;
    QString FSimpleText;
};

class TStatusBar : public TCustomStatusBar
{
public:
    using TCustomStatusBar::TCustomStatusBar;
};
