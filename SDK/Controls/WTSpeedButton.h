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

class TWTSpeedButton : public TSpeedButton
{
public:
    explicit TWTSpeedButton(TComponent *aOwner = nullptr);
    ~TWTSpeedButton() override;

    void WndProc(TMessage &aMessage) override;
    void SetParent(TWinControl *aParent) override;
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;

    TCustomImageList *Images() const { return FImages; }
    // Keeps the copy of the list for the button's density.
    void SetImages(TCustomImageList *aValue);
    Integer ImageIndex() const { return FImageIndex; }
    void SetImageIndex(Integer aValue);
    Integer ImageIndexDown() const { return FImageIndexDown; }
    void SetImageIndexDown(Integer aValue);
    Integer ImageIndexDsbl() const { return FImageIndexDsbl; }
    void SetImageIndexDsbl(Integer aValue);
    Integer ImageIndexBlink() const { return FImageIndexBlink; }
    void SetImageIndexBlink(Integer aValue);
    Integer ImageIndexOverload() const { return FImageIndexOverload; }
    void SetImageIndexOverload(Integer aValue);
    bool ShowBlinkImage() const { return FShowBlinkImage; }
    void SetShowBlinkImage(bool aValue);
    bool AutoWidth() const { return FAutoWidth; }
    void SetAutoWidth(bool aValue);
    bool AutoHeight() const { return FAutoHeight; }
    void SetAutoHeight(bool aValue);
    bool EndEllipsis() const { return FEndEllipsis; }
    void SetEndEllipsis(bool aValue);
    bool AllowTheme() const { return FAllowTheme; }
    void SetAllowTheme(bool aValue);
    // The hint while the button is down.
    QString HintDown;
    bool ShowCaption() const { return FShowCaption; }
    void SetShowCaption(bool aValue);
    Integer AdjustAddSpace() const { return FAdjustAddSpace; }
    void SetAdjustAddSpace(Integer aValue);
    Integer AdjustAddHeight() const { return FAdjustAddHeight; }
    void SetAdjustAddHeight(Integer aValue);
    bool ShowDropMark() const { return FShowDropMark; }
    void SetShowDropMark(bool aValue);
    bool TaskBarStyle() const { return FTaskBarStyle; }
    void SetTaskBarStyle(bool aValue);
    TPopupMenu *DropDownMenu() const { return FDropDownMenu; }
    void SetDropDownMenu(TPopupMenu *aValue);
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
    bool DropDownMenuShown() const { return FDropDownMenuShown; }
    // The largest size AdjustBounds gives (0: no limit).
    Integer MaxWidth = 0;
    Integer MaxHeight = 0;
    TNotifyEvent OnBeforePaint;
    TNotifyEvent OnAfterPaint;

    // The content's size in device pixels.
    virtual void GetContentRect(TRect &aRect);
    virtual void AdjustBounds();
    Integer AdjustedWidth();
    Integer AdjustedHeight();
    Integer getScaledPx(Integer aPxIn96Dpi) const;
    // Rescales to the scaler's density; with aAutoAdjustBounds the size follows the content.
    void scaleBy(const TScaled *aScaled, bool aAutoAdjustBounds);

protected:
    void Click() override;
    void Paint() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseEnter() override;
    void MouseLeave() override;
    void Notification(TComponent *aComponent, TOperation aOperation) override;
    // The image size the content counts (0 x 0 without an image).
    TPoint ContentImageSize() const;
    void DropDownMenuClosed(TComponent *aMenu);
    bool IsDestroying() const { return (ComponentState() & csDestroying) != 0; }

    TCustomImageList *FImages = nullptr;
    Integer FImageIndex = -1;
    Integer FImageIndexDown = -1;
    Integer FImageIndexDsbl = -1;
    Integer FImageIndexBlink = -1;
    Integer FImageIndexOverload = -1;
    bool FShowBlinkImage = false;
    bool FShowDropMark = false;

private:
    void PaintClassic(TRect &aRect, TButtonState aState, TPoint &aOffset);
    // The face drawn with the active style's tool-bar button; false when it could not be.
    bool PaintStyled(TRect &aRect, TButtonState aState, TPoint &aOffset);

    bool FMouseIn = false;
    bool FAutoWidth = false;
    bool FAutoHeight = false;
    bool FEndEllipsis = true;
    bool FAllowTheme = true;
    bool FShowCaption = true;
    Integer FAdjustAddSpace = 0;
    Integer FAdjustAddHeight = 0;
    bool FTaskBarStyle = false;
    TPopupMenu *FDropDownMenu = nullptr;
    Integer FBadgeCount = 0;
    TMouseButton FLastMouseDownButton = mbLeft;
    bool FDrawUnderRedLine = false;
    bool FDropDownMenuShown = false;
    TLifetime FLifetime;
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
