#pragma once
// Panels: a custom control with a bevelled frame and a centred caption, the classic look.
#include "platform/ui/Controls.h"

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// Draws a 3D frame of aWidth pixels inside aRect and shrinks aRect by it.
void Frame3D(TCanvas &aCanvas, TRect &aRect, TColor aTopColor, TColor aBottomColor, Integer aWidth);

class TCustomPanel : public TCustomControl
{
public:
    explicit TCustomPanel(TComponent *aOwner = nullptr);
    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut aValue);
    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut aValue);
    Integer BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(Integer aValue);
    TAlignment Alignment = taCenter;
    bool ShowCaption = true;

protected:
    void Paint() override;
    void AdjustClientRect(TRect &aRect) override;
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;

private:
    TBevelCut FBevelInner = bvNone;
    TBevelCut FBevelOuter = bvRaised;
    Integer FBevelWidth = 1;
};

class TPanel : public TCustomPanel
{
public:
    using TCustomPanel::TCustomPanel;
};

// A thin bar between an aligned control and the rest of its parent: dragging it resizes
// the control it sits against (the one before it on its side), keeping both at least
// MinSize pixels. It takes its alignment's side; left by default.
class TSplitter : public TGraphicControl
{
public:
    explicit TSplitter(TComponent *aOwner = nullptr);
    Integer MinSize = 30;
    TNotifyEvent OnMoved;
    // The control the splitter resizes (nullptr when none sits against it).
    TControl *FindResizeControl() const;

protected:
    void Paint() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;

private:
    TControl *FControl = nullptr;
    TPoint FDownPos;
    Integer FStartSize = 0;
};
