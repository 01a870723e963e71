#pragma once
// The speed button: a window-less button, flat or raised, that can stay down. Buttons with
// the same GroupIndex (not 0) work as a group: one goes down, the others come up; with
// AllowAllUp a click on the button that is down brings it up.
#include "platform/ui/Controls.h"

class TSpeedButton : public TGraphicControl
{
public:
    explicit TSpeedButton(TComponent *aOwner = nullptr);

    bool Down() const { return FDown; }
    // Ignored for a button outside a group (GroupIndex 0), which never stays down.
    void SetDown(bool aValue);
    Integer GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(Integer aValue);
    bool AllowAllUp = false;
    bool Flat = false;

protected:
    void Click() override;
    void Paint() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseEnter() override;
    void MouseLeave() override;

private:
    bool FDown = false;
    bool FPressed = false;
    bool FHot = false;
    Integer FGroupIndex = 0;
};
