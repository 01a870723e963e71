#pragma once
// A window control (an edit, a combo box, a browser pane) shown inside a view's flowing
// content. The item takes the control's size plus margins in the layout; the control stays
// a child window of the view and is moved to the item's place each time the view announces
// its visible band, or parked outside the visible area when the item is scrolled away.
//
// Ownership: the view is the control's parent. When the item goes while the view stays, it
// frees a control that has no owner or whose owner is the view; a control owned by
// something else (a form) is left to it. When the view goes, it frees its child controls
// itself. A control freed by someone else is forgotten by its item (the view hears of it),
// so no item keeps a freed control.
#include "SDK/RichView/RFItems.h"

class TControl;

class TRFIOutSideControl : public TRFItem
{
public:
    TRFIOutSideControl(TRFItems *aParent, TControl *aControl);
    ~TRFIOutSideControl() override;
    QString ClassName() const override { return QStringLiteral("TRFIOutSideControl"); }

    Integer GetWidth() const override;
    Integer GetHeight() const override;
    TRFVAlign getLayoutVAlign() const override;
    void Format(TRFFormatObj &aFObj) override;
    void ReAlign(const TRFParaStyle &aParStyle, Integer aWidth, Integer aHeight, TRFFormatObj *aFObj) override;
    void WndProc(TMessage &aMessage) override;
    // Places the control for a view scrolled to aScrollY with aClientHeight visible.
    virtual void RePos(Integer aScrollY, Integer aClientHeight);
    void VisibleBandTold(Integer aScrollY, Integer aClientHeight) override { RePos(aScrollY, aClientHeight); }
    // The margin with the indent on its left when the item is not first on its line,
    // scaled to the item's density.
    TRect GetScaledMargin() const;

    Integer Indent() const { return FIndent; }
    void SetIndent(Integer aValue) { SetLayoutField(FIndent, std::clamp(aValue, 0, 65535)); }
    Integer RightSpace() const { return FRightSpace; }
    void SetRightSpace(Integer aValue) { SetLayoutField(FRightSpace, std::clamp(aValue, 0, 65535)); }
    TRFVAlign VAlign() const { return FVAlign; }
    void SetVAlign(TRFVAlign aValue) { SetLayoutField(FVAlign, aValue); }
    const TRect &Margin() const { return FMargin; }
    void SetMargin(const TRect &aValue) { SetLayoutField(FMargin, aValue); }
    TControl *Control() const { return FControl; }
    // The control's size is neither the one the item was last formatted with nor one the
    // item gave it itself; false while the item places it.
    bool MeasuredSizeDiffers() const;
    bool Inited() const { return FInited; }
    // The view learnt that the control was freed: the item forgets it and is dropped at the
    // next format.
    void ControlGone();

protected:
    // Moves and sizes the control as the layout wants it; the size it takes counts as
    // measured (a resize the view makes is no change of the content).
    void PlaceControl(Integer aLeft, Integer aTop, Integer aWidth, Integer aHeight);

private:
    TRFVAlign FVAlign = rfvaNone;
    TRect FMargin;
    bool FInited = false;
    bool FPlacing = false;
    // The control's size at the item's last format (-1: never formatted).
    Integer FMeasuredWidth = -1;
    Integer FMeasuredHeight = -1;
    uint16_t FIndent = 0;
    uint16_t FRightSpace = 0;
    TControl *FControl;
    // Hidden because its container was gone; shown again once the item is back.
    bool FHiddenByGone = false;
};

// The hosted-control item of the view that is aControl's parent, or nullptr.
TRFIOutSideControl *FindOutSideItemByControl(TControl *aControl);
