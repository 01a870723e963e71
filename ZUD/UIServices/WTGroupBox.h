#pragma once
// The group box of the program's dialogs: a light single-line frame with the caption
// clearing the line behind it, indented and spaced by the box's own density, so that both
// grow with the display scale. With AllowTheme off it is the plain group box.
#include "platform/ui/StdCtrls.h"

// How the themed group box looks; lengths at 96 dpi.
struct TWTGroupBoxLooks
{
    TColor FrameColor = RGBColor(0xDC, 0xDC, 0xDC);
    TColor DisabledFrameColor = RGBColor(0xE8, 0xE8, 0xE8);
    // From the frame's left (or right) edge to the caption.
    Integer CaptionIndent = 8;
    // Extra room between the caption line and the children.
    Integer ClientTopShift = 2;
};
inline const TWTGroupBoxLooks kWTGroupBoxLooks;

class TWTGroupBox : public TCustomGroupBox
{
public:
    explicit TWTGroupBox(TComponent *aOwner = nullptr);
    ~TWTGroupBox() override;

    bool AllowTheme() const { return FAllowTheme; }
    void SetAllowTheme(bool aValue);
    // A 96-dpi length at the box's current density.
    Integer dpiPx(Integer aPxIn96Dpi) const;
    // Right to left: the caption sits at the right end of the frame.
    bool RightToLeft = false;

    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;

protected:
    void AdjustClientRect(TRect &aRect) override;
    void Paint() override;

private:
    bool FAllowTheme = true;
};
