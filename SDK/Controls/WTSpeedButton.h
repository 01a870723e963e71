#pragma once
// The flat image-and-caption buttons of the program: the speed button (a window-less
// button drawing an image in its state, an optional caption, a counter badge and a drop
// mark that opens a popup menu, sizing itself to its content and rescaling with its
// window's density) and the animated speed button (cycling through an animation list).
//
// Also the routines every drawn button shares: the image-and-caption layout, the drop
// triangle, a rectangle centred in another and the classic edges; and the looks of the
// family in data (TWTSpeedButtonLooks).
#include "SDK/Controls/GraphicControlManager.h"
#include "platform/Events.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Timer.h"

#include <memory>

class TScaled;

// The look of the speed buttons: lengths at 96 dpi, colours as colour values.
struct TWTSpeedButtonLooks
{
    // Added to the caption's size for a flat button, and for a raised one.
    Integer FlatContentPad = 1;
    Integer RaisedContentPad = 3;
    // The content is at least the image this much higher.
    Integer ImageHeightPad = 4;
    // AdjustedWidth / AdjustedHeight add this (scaled) to the content.
    Integer AdjustPad = 2;
    // The drop mark's strip and triangle.
    Integer DropMarkFrameWidth = 13;
    Integer DropMarkTriangleWidth = 4;
    // The drop triangle is moved this far left of the strip's place.
    Integer DropMarkShift = 2;
    TColor TextColor = clBtnText;
    TColor DisabledTextColor = clGrayText;
    // Classic edges: raised-inner and sunken-outer are one pixel of these.
    TColor EdgeLight = clBtnHighlight;
    TColor EdgeShadow = clBtnShadow;
    // On a ground whose luminance is this close to the light edge's, the light edge takes
    // the shadow lightened by this much.
    Integer EdgeMinContrast = 24;
    Integer EdgeLightOnLightPercent = 60;
    // A raised button's push frame: outer and inner light and dark lines.
    TColor FrameOuterLight = clBtnHighlight;
    TColor FrameOuterDark = cl3DDkShadow;
    TColor FrameInnerLight = cl3DLight;
    TColor FrameInnerDark = clBtnShadow;
    TColor FramePushedOuter = cl3DDkShadow;
    TColor FramePushedInner = clBtnShadow;
    // A button staying down is filled with a dither of its colour and this one.
    TColor DitherColor = clBtnHighlight;
    // The line under the caption.
    TColor UnderRedLineColor = clRed;
    Integer UnderRedLineWidth = 1;
    Integer UnderRedLineGap = 1;
};
const TWTSpeedButtonLooks &WTSpeedButtonLooks();

// Classic edges (one pixel each): sunken-outer (shadow above and left) or raised-inner
// (light above and left); the middle filled with aFill unless it is clNone.
enum TButtonEdge { beRaisedInner, beSunkenOuter };
// aBackground (the colour the edge lies on, clNone when unknown) keeps the light sides
// visible: on a ground as light as they are they take a mid grey instead.
void DrawButtonEdge(TCanvas &aCanvas, const TRect &aRect, TButtonEdge aEdge, TColor aFill, TColor aBackground = clNone);
// A push frame two pixels wide, pushed or not; aRect shrinks to what is inside it.
void DrawPushFrame(TCanvas &aCanvas, TRect &aRect, bool aPushed);
// The rectangle filled with a one-pixel checker of two colours.
void FillDither(TCanvas &aCanvas, const TRect &aRect, TColor aColor1, TColor aColor2);

// A rectangle of the size centred in aRect (at aRect's left / top when it does not fit).
void CenterRectIn(const TRect &aRect, TRect &aResult, Integer aWidth, Integer aHeight);
// The downward triangle of a drop mark, aWidth wide and aWidth div 2 high, centred in aRect.
void DrawDropTriangle(TCanvas &aCanvas, const TRect &aRect, TColor aColor, Integer aWidth);
// Places the image (aGlyphSize) and the caption in aClient by the layout, margin (-1:
// centred) and spacing (-1: automatic); aOffset moves both (a pressed look). With aClip
// the text rectangle stays within aClient.
void CalcButtonContentLayout(const TFont *aFont, const TRect &aClient, const TPoint &aGlyphSize, const TPoint &aOffset,
                             const QString &aCaption, bool aShowText, TButtonLayout aLayout, Integer aMargin,
                             Integer aSpacing, TPoint &aGlyphPos, TRect &aTextRect, UINT aTextFlags, bool aClip);
// Whether an active visual style draws the controls (never: every control draws the
// classic look itself).
bool IsStyleActive();
// The background colour of a tab page in the active style; false (aColor unchanged) when
// there is no style.
bool GetStyleElementColor(TColor &aColor);
// Gives the button the first group index from aStart up that no speed button beside it
// uses (0 never counts as free); nothing without a parent.
void SetFreeGroupIndex(TSpeedButton *aButton, Integer aStart);
// Width of aText2 minus width of aText1, each measured as one line in the font.
Integer TextWidthDifference(const QString &aText1, const QString &aText2, const TFont *aFont);

class TWTSpeedButton;

// Draws a drop mark of its own in place of the triangle.
class TWTCustomDropMark : public TComponent
{
public:
    using TComponent::TComponent;
    // Adjusts the strip the mark needs (its width counts in the button's content).
    virtual void init(TWTSpeedButton *aForCmp, TCustomImageList *aImages, const TRect &aClientRect,
                      TRect &aDropMarkRect) = 0;
    virtual void draw(TCanvas &aCanvas, TWTSpeedButton *aForCmp, TCustomImageList *aImages, const TRect &aClientRect,
                      const TRect &aDropMarkRect) = 0;
};

// Sender, button, shift state.
using TNotifyClickExInfo = TEvent<TComponent *, TMouseButton, TShiftState>;

// What the speed button and the split button (WTSplitButton.h) share, over the platform
// control each is (TBase: a speed button, a graphic control): the image list as the copy for
// the button's density, the drop-down menu with its open flag, the hover manager's watch of
// the mouse, and the size that follows the content.
template <class TBase>
class TWTDropMenuButton : public TBase
{
public:
    explicit TWTDropMenuButton(TComponent *aOwner);
    ~TWTDropMenuButton() override;

    TCustomImageList *Images() const { return FImages; }
    // Keeps the copy of the list for the button's density.
    void SetImages(TCustomImageList *aValue);
    Integer ImageIndex() const { return FImageIndex; }
    Integer ImageIndexOverload() const { return FImageIndexOverload; }
    void SetImageIndexOverload(Integer aValue);
    TPopupMenu *DropDownMenu() const { return FDropDownMenu; }
    void SetDropDownMenu(TPopupMenu *aValue);
    bool DropDownMenuShown() const { return FDropDownMenuShown; }
    bool MouseIn() const { return FMouseIn; }
    bool AutoWidth() const { return FAutoWidth; }
    void SetAutoWidth(bool aValue);
    bool AutoHeight() const { return FAutoHeight; }
    void SetAutoHeight(bool aValue);
    Integer AdjustAddSpace() const { return FAdjustAddSpace; }
    // The largest size AdjustBounds gives (0: no limit).
    Integer MaxWidth = 0;
    Integer MaxHeight = 0;
    TNotifyEvent OnBeforePaint;
    TNotifyEvent OnAfterPaint;

    // The content's size in device pixels.
    virtual void GetContentRect(TRect &aRect) = 0;
    // Nothing while loading, being destroyed or without a parent; else the width and the
    // height that follow the content take it (within MaxWidth / MaxHeight).
    virtual void AdjustBounds();
    Integer AdjustedWidth();
    Integer AdjustedHeight();

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;
    void MouseEnter() override;
    void MouseLeave() override;
    // Whether the face changes with the mouse over it (a repaint on entering and leaving).
    virtual bool RepaintsOnHover() const = 0;
    // The image list changed (not while being destroyed); a repaint unless overridden.
    virtual void ImagesChanged();
    // What AdjustedWidth / AdjustedHeight add to the content, in device pixels.
    virtual Integer AdjustPad() const = 0;
    // The image size the content counts (0 x 0 without an image).
    TPoint ContentImageSize() const;
    // The image's share of a content rectangle that holds the caption already: beside or
    // above the caption by the layout, with the margin (-1: centred) and the spacing, and at
    // least aImageHeightPad higher than the image.
    void AddImageToContent(TRect &aRect, TButtonLayout aLayout, Integer aMargin, Integer aSpacing, bool aCaptionShown,
                           Integer aImageHeightPad) const;
    // At a density change from aP to aM: the extra width, and the image list's copy.
    void ScaleLinks(Integer aM, Integer aP);
    // The hover manager drops one click after a caption was dragged.
    bool ClickSwallowed();
    // Opens the drop-down menu at the button's bottom-left (bottom-right, bottom centre by
    // the menu's alignment; its top with aUp); the open flag stays set while it tracks.
    void PopupDropDownMenu(bool aUp);
    void DropDownMenuClosed(TComponent *aMenu);
    bool IsDestroying() const { return (this->ComponentState() & csDestroying) != 0; }

    TCustomImageList *FImages = nullptr;
    Integer FImageIndex = -1;
    Integer FImageIndexOverload = -1;
    TPopupMenu *FDropDownMenu = nullptr;
    bool FDropDownMenuShown = false;
    bool FMouseIn = false;
    bool FAutoWidth = false;
    bool FAutoHeight = false;
    Integer FAdjustAddSpace = 0;
    TLifetime FLifetime;
};
extern template class TWTDropMenuButton<TSpeedButton>;
extern template class TWTDropMenuButton<TGraphicControl>;

class TWTSpeedButton : public TWTDropMenuButton<TSpeedButton>
{
public:
    explicit TWTSpeedButton(TComponent *aOwner = nullptr);
    ~TWTSpeedButton() override;

    void WndProc(TMessage &aMessage) override;
    void SetParent(TWinControl *aParent) override;
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;

    void SetImageIndex(Integer aValue);
    Integer ImageIndexDown() const { return FImageIndexDown; }
    void SetImageIndexDown(Integer aValue);
    Integer ImageIndexDsbl() const { return FImageIndexDsbl; }
    void SetImageIndexDsbl(Integer aValue);
    Integer ImageIndexBlink() const { return FImageIndexBlink; }
    void SetImageIndexBlink(Integer aValue);
    bool ShowBlinkImage() const { return FShowBlinkImage; }
    void SetShowBlinkImage(bool aValue);
    bool EndEllipsis() const { return FEndEllipsis; }
    void SetEndEllipsis(bool aValue);
    bool AllowTheme() const { return FAllowTheme; }
    void SetAllowTheme(bool aValue);
    // The hint while the button is down.
    QString HintDown;
    bool ShowCaption() const { return FShowCaption; }
    void SetShowCaption(bool aValue);
    void SetAdjustAddSpace(Integer aValue);
    Integer AdjustAddHeight() const { return FAdjustAddHeight; }
    void SetAdjustAddHeight(Integer aValue);
    bool ShowDropMark() const { return FShowDropMark; }
    void SetShowDropMark(bool aValue);
    bool TaskBarStyle() const { return FTaskBarStyle; }
    void SetTaskBarStyle(bool aValue);
    bool DropDownUp = false;
    // Device pixels at the button's density.
    Integer DropMarkFrameWidth = 13;
    Integer DropMarkTriangleWidth = 4;
    Integer badgeCount() const { return FBadgeCount; }
    void setBadgeCount(Integer aValue);
    TPoint badgeOffset;
    TMouseButton lastMouseDownButton() const { return FLastMouseDownButton; }
    // Not owned.
    TWTCustomDropMark *CustomDropMark = nullptr;
    TNotifyClickExInfo onClickExInfo;
    bool DrawUnderRedLine() const { return FDrawUnderRedLine; }
    void SetDrawUnderRedLine(bool aValue);

    void GetContentRect(TRect &aRect) override;
    Integer getScaledPx(Integer aPxIn96Dpi) const;
    // Rescales to the scaler's density; with aAutoAdjustBounds the size follows the content.
    void scaleBy(const TScaled *aScaled, bool aAutoAdjustBounds);

protected:
    void Click() override;
    void Paint() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    bool RepaintsOnHover() const override;
    void ImagesChanged() override;
    Integer AdjustPad() const override;

    Integer FImageIndexDown = -1;
    Integer FImageIndexDsbl = -1;
    Integer FImageIndexBlink = -1;
    bool FShowBlinkImage = false;
    bool FShowDropMark = false;

private:
    void PaintClassic(TRect &aRect, TButtonState aState, TPoint &aOffset);
    // The face drawn with the active style's tool-bar button; false when it could not be.
    bool PaintStyled(TRect &aRect, TButtonState aState, TPoint &aOffset);

    bool FEndEllipsis = true;
    bool FAllowTheme = true;
    bool FShowCaption = true;
    Integer FAdjustAddHeight = 0;
    bool FTaskBarStyle = false;
    Integer FBadgeCount = 0;
    TMouseButton FLastMouseDownButton = mbLeft;
    bool FDrawUnderRedLine = false;
};

class TWTAnimatedSpeedButton : public TWTSpeedButton
{
public:
    explicit TWTAnimatedSpeedButton(TComponent *aOwner = nullptr);
    ~TWTAnimatedSpeedButton() override;

    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;

    // Shows the animation list from the step (kept within the list) and runs it.
    void StartAnimation(Integer aStartFromStep);
    // Back to the button's own images.
    void StopAnimation();
    bool Animating() const { return FAnimating; }
    Integer AnimationStep() const { return FAnimationStep; }
    Integer AnimationDelay() const { return FAnimationDelay; }
    void SetAnimationDelay(Integer aValue);
    // The list shown while animating: the copy for the button's density of the list the
    // button was given, which it owns from then on.
    TCustomImageList *AnimationImageList() const { return FAnimationImageList; }
    void SetAnimationImageList(std::unique_ptr<TCustomImageList> aValue);
    TTimer *AnimateTimer() const { return FAnimateTimer.get(); }
    // One step of the animation (the timer's tick).
    void AnimateTick(TComponent *aSender);

private:
    std::unique_ptr<TTimer> FAnimateTimer;
    TCustomImageList *FAnimationImageList = nullptr;
    std::unique_ptr<TCustomImageList> FOwnedAnimationList;
    Integer FAnimationStep = -1;
    Integer FAnimationDelay = 100;
    bool FAnimating = false;
    bool FStateStored = false;
    TCustomImageList *FPrevImageList = nullptr;
    Integer FPrevImageIndex = -1;
    Integer FPrevImageIndexDown = -1;
    Integer FPrevImageIndexDsbl = -1;
    Integer FPrevImageIndexBlink = -1;
    Integer FPrevImageIndexOverload = -1;
    bool FPrevShowBlinkImage = false;
    bool FPrevShowDropMark = false;
};
