#pragma once
// A control without a window of its own: its parent paints it and hands it the mouse
// messages that fall on it.
#include "platform/ui/Control.h"

class TGraphicControl : public TControl
{
public:
    explicit TGraphicControl(TComponent *aOwner = nullptr);
    // The canvas of a paint: the parent's painter, moved to this control and clipped to it.
    TCanvas &Canvas() { return FCanvas; }
    void WndProc(TMessage &aMessage) override;

protected:
    TCanvas FCanvas;
};
