#pragma once
// The flat framed look of the windows: a panel with frame lines on chosen sides, a solid or
// gradient fill, a soft shadow under its top edge and a one-line caption; a label with an
// image before its text that can blink and open a drop-down menu; and a splitter with a
// grip of raised dots. Their looks are in PanelLooks.h.
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/PanelLooks.h"
#include "platform/Events.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Timer.h"

#include <memory>

enum TSide { sdLeft, sdTop, sdRight, sdBottom };
// A set of sides: bit 1 << side.
using TSides = unsigned;
constexpr TSides SideBit(TSide aSide) { return 1u << aSide; }
constexpr TSides kAllSides = 0xF;
inline bool HasSide(TSides aSides, TSide aSide) { return (aSides & SideBit(aSide)) != 0; }

enum TFillType { ftDefault, ftVGradient, ftHGradient };
enum TTextLayout { tlTop, tlCenter, tlBottom };

// aPercent of the way from aFrom towards aTo, per channel, rounded half to even (0 gives
// aFrom, 100 and more aTo; system colours resolved first).
TColor BlendColorPercent(TColor aFrom, TColor aTo, Integer aPercent);
// Whether the desktop draws with visual styles (never here: every control is classic).
bool PanelThemesInUse();
// The frame colour to draw: the design frame colour turns into the desktop colour while
// themes are in use.
TColor AdjustFrameColorForTheme(TColor aFrameColor, bool aThemed);
TColor AdjustFrameColorForTheme(TColor aFrameColor);
// The fill to draw with a frame: the design light fill turns into a blend from the
// (adjusted) frame colour towards the window colour while themes are in use.
TColor AdjustBorderColorsForTheme(TColor aFrameColor, TColor aFillColor, bool aThemed);
TColor AdjustBorderColorsForTheme(TColor aFrameColor, TColor aFillColor);

class TBrdPanel : public TDPIAwarePanel
{
public:
    explicit TBrdPanel(TComponent *aOwner = nullptr);

    void WndProc(TMessage &aMessage) override;
    // Less the shadow band at the top and one pixel on each framed side.
    TRect ClientRect() const override;

    TSides BevelSides() const { return FBevelSides; }
    void SetBevelSides(TSides aValue);
    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor aValue);
    TSides BorderSides() const { return FBorderSides; }
    void SetBorderSides(TSides aValue);
    TColor ColorEnd() const { return FColorEnd; }
    void SetColorEnd(TColor aValue);
    TFillType FillType() const { return FFillType; }
    void SetFillType(TFillType aValue);
    Integer TopShadowHeight() const { return FTopShadowHeight; }
    void SetTopShadowHeight(Integer aValue);
    TColor FrameColor() const { return FFrameColor; }
    void SetFrameColor(TColor aValue);

    // After the colour changed.
    TNotifyEvent OnColorChanged;
    // After the panel painted itself.
    TNotifyEvent OnPaint;
    // Whether the theme rules apply (by default: whether the desktop uses themes).
    bool ThemesInUse = PanelThemesInUse();

protected:
    void Paint() override;
    // Children keep off the frame lines and the shadow (the bevels are not drawn here, so
    // they take no room either).
    void AdjustClientRect(TRect &aRect) override;
    // Just before the caption is drawn: descendants move it or change its DT_ flags.
    virtual void AdjustTextRect(TRect &aRect, UINT &aFlags) {}

private:
    TSides FBevelSides = kAllSides;
    TColor FBorderColor = clBtnFace;
    TSides FBorderSides = 0;
    TColor FColorEnd;
    TFillType FFillType = ftDefault;
    Integer FTopShadowHeight = 0;
    TColor FFrameColor;
};

class TLabelWithImage : public TLabel
{
public:
    explicit TLabelWithImage(TComponent *aOwner = nullptr);
    ~TLabelWithImage() override;

    void WndProc(TMessage &aMessage) override;
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;
    void AdjustBounds() override;

    Integer ImageIndex() const { return FImageIndex; }
    void SetImageIndex(Integer aValue);
    Integer BlinkImageIndex = -1;
    TCustomImageList *ImageList() const { return FImageList; }
    void SetImageList(TCustomImageList *aValue);
    Integer ImageMargin() const { return FImageMargin; }
    void SetImageMargin(Integer aValue);
    TSides BorderSides() const { return FBorderSides; }
    void SetBorderSides(TSides aValue);
    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor aValue);
    Integer Margin() const { return FMargin; }
    void SetMargin(Integer aValue);
    TPopupMenu *DropDownMenu() const { return FDropDownMenu; }
    void SetDropDownMenu(TPopupMenu *aValue);
    bool DropDownUp = false;
    bool DropDownAtSide = false;
    bool DropDownMenuShown() const { return FDropDownMenuShown; }
    // Free for the owner's use.
    QString StrProperty;
    Integer IntProperty = -1;
    bool WordWrap = false;
    TTextLayout Layout = tlTop;

    // Blinking swaps the image and BlinkImageIndex; stopping shows the image that was
    // shown when it started.
    void StartBlink();
    void StopBlink();
    bool Blinking() const { return FBlinking; }
    TTimer *BlinkTimer() const { return FBlinkTimer.get(); }

protected:
    void Paint() override;
    void Click() override;
    void Resize() override;
    void Notification(TComponent *aComponent, TOperation aOperation) override;
    // Draws (or with DT_CALCRECT measures) the caption into aRect.
    void DoDrawText(TRect &aRect, UINT aFlags);

private:
    void BlinkTick(TComponent *aSender);
    void DropDownMenuClosed(TComponent *aMenu);
    Integer FImageIndex = -1;
    Integer FOldImageIndex = -1;
    std::unique_ptr<TTimer> FBlinkTimer;
    bool FBlinking = false;
    TCustomImageList *FImageList = nullptr;
    Integer FImageMargin;
    TSides FBorderSides = 0;
    TColor FBorderColor = clBlack;
    Integer FMargin = 0;
    Integer FWMSizeCount = 0;
    TPopupMenu *FDropDownMenu = nullptr;
    bool FDropDownMenuShown = false;
    TPopupAlignment FSavedAlignment = paLeft;
    TLifetime FLifetime;
};

class TWTSplitter : public TSplitter
{
public:
    explicit TWTSplitter(TComponent *aOwner = nullptr);
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;

protected:
    void Paint() override;
};
