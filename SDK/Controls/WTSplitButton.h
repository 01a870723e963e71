#pragma once
// Two more window-less buttons built on the speed button's pieces: the split button (a main
// part and a narrow drop part that opens a popup menu) and the system button (a small
// button drawing one fixed glyph: a close cross, a divider, scroll arrows or a plain fill).
// Both report to the hover manager; their looks are in data (TWTSplitButtonLooks).
#include "SDK/Controls/WTSpeedButton.h"

// The look of the split and system buttons: lengths at 96 dpi unless said otherwise,
// colours as colour values.
struct TWTSplitButtonLooks
{
    // The drop part's width and its triangle at 96 dpi (never less at any density).
    Integer DropWidth = 13;
    Integer DropTriangleWidth = 4;
    // Added to the caption's size, and to the content for AdjustedWidth / AdjustedHeight.
    Integer ContentPad = 3;
    Integer AdjustPad = 1;
    // The main part's content starts this far in.
    Integer ContentIndent = 2;
    // System buttons: the glyph's box, and its cross and chevron.
    Integer GlyphBoxWidth = 16;
    Integer GlyphBoxHeight = 15;
    Integer CrossSize = 7;
    Integer ChevronReach = 4;
    TColor GlyphLine = clBlack;
    TColor GlyphLineDisabled = 0x808080;
    TColor GlyphOutline = 0x800000;
    TColor CloseHotFrom = 0xCCF4FF;
    TColor CloseHotTo = 0x91D0FF;
    TColor ClosePressedFrom = 0x4E91FE;
    TColor ClosePressedTo = 0x8ED3FF;
    TColor ScrollHotFrom = 0xFBCCAF;
    TColor ScrollHotTo = 0xFBCCAF;
    TColor ScrollPressedFrom = 0xEFA490;
    TColor ScrollPressedTo = 0xEDBFAF;
    TColor Divider = 0x808080;
};
const TWTSplitButtonLooks &WTSplitButtonLooks();

enum TSplitBtnPressType { sbpNone, sbpMain, sbpDropMark };

class TWTSplitButton : public TWTDropMenuButton<TGraphicControl>
{
public:
    explicit TWTSplitButton(TComponent *aOwner = nullptr);
    ~TWTSplitButton() override;

    void WndProc(TMessage &aMessage) override;
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;

    // The drop part's width in device pixels (worked out once, again after a theme or
    // density change).
    Integer DropMarkFrameWidth();
    TSplitBtnPressType HitTestXY(Integer aX, Integer aY);
    TSplitBtnPressType PressType() const { return FPressType; }

    Integer Spacing() const { return FSpacing; }
    void SetSpacing(Integer aValue);
    Integer Margin() const { return FMargin; }
    void SetMargin(Integer aValue);
    TButtonLayout Layout() const { return FLayout; }
    void SetLayout(TButtonLayout aValue);
    bool SingleLine = true;
    bool EndEllipsis = true;
    void SetImageIndex(Integer aValue);
    void SetAdjustAddSpace(Integer aValue);
    // The main part opens the menu as well.
    bool MainPartIsDropDown = false;
    bool Down() const { return FDown; }
    void SetDown(bool aValue);
    // Kept for callers; the drawing does not show it.
    bool Checked() const { return FChecked; }
    void SetChecked(bool aValue);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool aValue);

    void GetContentRect(TRect &aRect) override;

protected:
    void Click() override;
    void Paint() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    bool RepaintsOnHover() const override { return true; }
    Integer AdjustPad() const override;

private:
    void LeftButtonUp(TMessage &aMessage);

    bool FDragging = false;
    Integer FDropMarkFrameWidth = -1;
    bool FDropDownMenuHold = false;
    Integer FSpacing = 4;
    Integer FMargin = -1;
    TButtonLayout FLayout = blGlyphLeft;
    TSplitBtnPressType FPressType = sbpNone;
    bool FDown = false;
    bool FChecked = false;
    bool FTransparent = false;
};

enum TSysButtonType { sbtTooltipClose, sbtDivider, sbtScrollLeft, sbtScrollRight, sbtOnlyFill, sbtSmallCloseButton };

// The glyph of a system button (all but sbtOnlyFill) in its state, in the classic look:
// down, the mouse over it, enabled; lengths scaled from 96 dpi to aPPI.
void DrawSystemGlyph(TCanvas &aCanvas, const TRect &aRect, TSysButtonType aType, bool aDown, bool aMouseIn,
                     bool aEnabled, Integer aPPI);

class TWTSystemButton : public TGraphicControl
{
public:
    explicit TWTSystemButton(TComponent *aOwner = nullptr);
    ~TWTSystemButton() override;

    void SetBounds(Integer aLeft, Integer aTop, Integer aWidth, Integer aHeight) override;
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;
    void scaleBy(const TScaled *aScaled);

    TSysButtonType SysBtnType() const { return FSysBtnType; }
    void SetSysBtnType(TSysButtonType aValue);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool aValue);
    bool ParentColor = true;
    bool MouseIn() const { return FMouseIn; }
    bool IsDown() const { return FDown; }

protected:
    // A button released: the click when it went down here and comes up over the button.
    void WndProcButtonUp(TMessage &aMessage);
    void Paint() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override;
    void MouseEnter() override;
    void MouseLeave() override;

public:
    void WndProc(TMessage &aMessage) override;

private:
    bool FMouseIn = false;
    bool FDown = false;
    bool FTransparent = true;
    TSysButtonType FSysBtnType = sbtTooltipClose;
};
