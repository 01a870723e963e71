#pragma once
// A windowed control that paints itself on its canvas (Paint).
#include "platform/ui/WinControl.h"

class TCustomControl : public TWinControl
{
public:
    explicit TCustomControl(TComponent *aOwner = nullptr);
    TCanvas &Canvas() { return FCanvas; }

protected:
    void PaintWindow() override;
    TCanvas FCanvas;
};
