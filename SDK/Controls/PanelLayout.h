#pragma once
// A light container the main window builds its areas from in code: one child layout per
// side and one for the rest, border strips along its edges, an optional top-to-bottom
// stacking of its children, and a thin strip at its inner edge that the user drags to
// resize it within a least size and a largest share of its parent. TSplitterInfo serves any
// custom control that hands it its mouse events.
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/PanelLooks.h"
#include "platform/Events.h"

#include <memory>

// Sets the width of a layout panel to wParam.
constexpr UINT WM_PANELLAYOUT_SETWIDTH = WM_USER + 1200;

// Sender, the size about to be set, and whether the handler took the resize over.
using TNotifyResizeRequest = TEvent<TComponent *, Integer, bool &>;

class TSplitterInfo
{
public:
    explicit TSplitterInfo(TCustomControl *aOwner);
    void init(Integer aSize, Integer aMinSize, double aMaxPartOfParent);

    // The strip along the owner's edge that faces the rest of its parent (owner
    // coordinates); empty for an owner aligned to no side.
    TRect getRect() const;
    TCursor getCursor() const;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer X, Integer Y);
    void MouseMove(TShiftState aShift, Integer X, Integer Y);
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer X, Integer Y);
    void Cancel();
    bool Dragging() const { return FDownPoint.X >= 0; }

    // Thickness of the strip, 96 dpi.
    Integer Size() const { return FSize; }
    void SetSize(Integer aValue) { FSize = aValue; }
    Integer MinSize() const { return FMinSize; }
    double MaxParentPart() const { return FMaxParentPart; }
    TNotifyResizeRequest OnRequestResize;

private:
    Integer FMinSize;
    double FMaxParentPart;
    Integer FStartWidth = 0;
    Integer FStartHeight = 0;
    TPoint FDownPoint{-1, -1};
    TPoint FMaxDelta{0, 0};
    TPoint FAbsDownPoint{-1, -1};
    TCustomControl *FOwner;
    Integer FSize = 0;
};

class TBorderInfo
{
public:
    TColor BorderColor = clNone;
    // Widths of the left, top, right and bottom strips, 96 dpi.
    TRect SidesWidth;
};

class TPanelLayout : public TDPIAwareCustomControl
{
public:
    TPanelLayout(TComponent *aOwner, TWinControl *aParent);
    ~TPanelLayout() override;

    void WndProc(TMessage &aMessage) override;
    // Less the border strips.
    TRect ClientRect() const override;

    TPanelLayout *getClildLayout(TAlign aAlign) const;
    TPanelLayout *ensureClildLayout(TAlign aAlign);
    TPanelLayout *ensureLeftClildLayout(Integer aWidth, bool aVisible);
    TPanelLayout *ensureRightClildLayout(Integer aWidth, bool aVisible);
    TPanelLayout *ensureTopClildLayout(Integer aHeight, bool aVisible);
    TPanelLayout *ensureBottomLayout(Integer aHeight, bool aVisible);
    TPanelLayout *ensureClientLayout() { return ensureClildLayout(alClient); }

    void setBorders(const TRect &aBorderSides, TColor aColor);
    void initSplitter(Integer aSize, Integer aMinSize, double aMaxPartOfParent);
    TBorderInfo *BorderInfo() const { return FBorderInfo.get(); }
    TSplitterInfo *SplitterInfo() const { return FSplitterInfo.get(); }

    // Children stacked top to bottom by the layout's own rule (see AlignControls).
    bool CustomVerticalLayout() const { return FCustomVerticalLayout; }
    void SetCustomVerticalLayout(bool aValue);

protected:
    void AlignControls(TControl *aControl, TRect &aRect) override;
    void AdjustClientRect(TRect &aRect) override;
    void Paint() override;
    // The border strips change with the density: the children move with them.
    void DoDPIChanged() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer X, Integer Y) override;
    void MouseMove(TShiftState aShift, Integer X, Integer Y) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer X, Integer Y) override;

private:
    std::unique_ptr<TSplitterInfo> FSplitterInfo;
    std::unique_ptr<TBorderInfo> FBorderInfo;
    bool FCustomVerticalLayout = false;
};

// The resize zone of a point near the edge of aRect (HTLEFT ... HTBOTTOMRIGHT), aMargin
// pixels deep at the corners. Asked only for points known to lie in the border zone.
LRESULT GetBorderHitTest(const TRect &aRect, const TPoint &aPoint, Integer aMargin);
