#pragma once
// The program's push button, its link label and the caption panels of borderless forms.
//
// TWTButton draws its own face (a fixed gradient look), an image with an overlay, a caption
// that may wrap, a focus rectangle and an optional drop mark, and can open a popup menu
// below or above itself. Margin, spacing and the added sizes are 96-dpi values scaled when
// drawn. Its look is in data (TWTButtonLooks).
//
// TUrlLinkLabel shows an address as a link and opens it through the link opener
// (SDK/ui/LinkOpener.h) when clicked.
//
// TWTLikeFormCaptionCtrl makes a panel and everything on it act as the caption of a
// borderless form: dragging moves the form, and a drag of 5 pixels or more drops the click
// the release would give.
#include "SDK/Controls/WTSpeedButton.h"
#include "platform/HookRegistration.h"
#include "platform/ui/StdCtrls.h"

#include <memory>
#include <vector>

// The colours of one state of the push button's face (colour values).
struct TWTButtonFaceColors
{
    TColor Top, Second, Third, Bottom, FaceStart, FaceEnd;
    // The shaded strip at the right is copied to the left as well.
    bool SideStrip;
};

struct TWTButtonLooks
{
    TWTButtonFaceColors Pressed{0xC1CCD1, 0xCFD8DC, 0xE3E9EA, 0xEEF1F2, 0xDDE4E5, 0xDAE2E2, true};
    TWTButtonFaceColors Hot{0xCFF0FF, 0x89D8FD, 0x30B3F8, 0x0097E5, 0xFBFCFC, 0xE6EBEC, true};
    TWTButtonFaceColors Default{0xFFE7CE, 0xF6D4BC, 0xE4AD89, 0xEE8269, 0xFBFCFC, 0xE6EBEC, true};
    TWTButtonFaceColors Normal{0xFFFFFF, 0xFEFEFE, 0xD6DFE2, 0xC5D0D6, 0xFBFCFC, 0xE6EBEC, false};
    TColor Outline = 0x743C00;
    TColor DisabledFill = 0xEAF4F5;
    TColor DisabledOutline = 0xBAC7C9;
    Integer CornerSize = 5;
    // Corner pixels: the outline blended this far (percent) into the background.
    Integer CornerLineBlend = 50;
    Integer CornerPixelBlend = 40;
    // 96-dpi lengths: the room of the image-less content, the drop mark's strip and what
    // the content gives up to it, the triangle's width.
    Integer ContentBase = 16;
    Integer DropMarkSpace = 10;
    Integer DropMarkRight = 2;
    Integer DropMarkTake = 9;
    Integer DropTriangleWidth = 6;
    // Added to the line height of the font by default.
    Integer AddHeight = 8;
    // A caption drag this far (device pixels, either way) drops the click of its release.
    Integer CaptionDragNoClick = 5;
    // The link label.
    TColor LinkColor = 0xFF0000;
    TColor PlainLinkColor = clBlack;
};
const TWTButtonLooks &WTButtonLooks();

// The face of a push button in its state (the gradient look); aContent is what is left
// inside it for the content.
void DrawButtonFace(TCanvas &aCanvas, const TRect &aRect, bool aPressed, bool aHot, bool aDefault, bool aEnabled,
                    TColor aBackground, TRect &aContent);

class TWTButton : public TButton
{
public:
    explicit TWTButton(TComponent *aOwner = nullptr);
    ~TWTButton() override;

    void WndProc(TMessage &aMessage) override;
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;

    // aPx scaled to the button's density (values of 0 or less stay as they are).
    Integer scaledPxPstv(Integer aPx) const;
    Integer scPx(Integer aPx) const;
    // The width the content needs (cached until the font, caption or drop mark change).
    Integer AdjustedWidth();
    Integer AdjustedHeight();
    void ReinitWidth();
    // Rescales to aNewDPI: the font and bounds with aUpdateFont, else (aUpdateImgList) only
    // the image list.
    void updateForDPI(Integer aNewDPI, bool aUpdateFont, bool aUpdateImgList);

    bool SingleLine() const { return FSingleLine; }
    void SetSingleLine(bool aValue);
    Integer ImageIndex() const { return FImageIndex; }
    void SetImageIndex(Integer aValue);
    Integer ImageIndexOverload() const { return FImageIndexOverload; }
    void SetImageIndexOverload(Integer aValue);
    Integer Margin() const { return FMargin; }
    void SetMargin(Integer aValue);
    Integer Spacing() const { return FSpacing; }
    void SetSpacing(Integer aValue);
    TButtonLayout Layout() const { return FLayout; }
    void SetLayout(TButtonLayout aValue);
    TCustomImageList *Images() const { return FImages; }
    void SetImages(TCustomImageList *aValue);
    bool DropDownUp = false;
    TPopupMenu *DropDownMenu() const { return FDropDownMenu; }
    void SetDropDownMenu(TPopupMenu *aValue);
    bool DropDownMenuShown() const { return FDropDownMenuShown; }
    bool PaintParentBg = false;
    bool ShowDropMark() const { return FShowDropMark; }
    void SetShowDropMark(bool aValue);
    Integer AdjustAddSpace = 0;
    Integer AdjustAddHeight = 8;
    bool FillRectBeforePaint = true;
    bool DrawFocusedRect = true;
    bool MouseIn() const { return FMouseIn; }

protected:
    void Click() override;
    void Paint() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseEnter() override;
    void MouseLeave() override;
    void Notification(TComponent *aComponent, TOperation aOperation) override;
    void SetButtonStyle(bool aDefault) override;
    // The face; aContent is what is left for the content.
    virtual void DrawButtonImage(TCanvas &aCanvas, const TRect &aRect, TRect &aContent, TColor aColor, bool aEnabled,
                                 bool aDefault, bool aHot, bool aPressed);
    // The whole drawing of the button into aRect.
    virtual void DrawButtonContent(const TRect &aRect);
    // Paints what the parent shows under the button (its face and drawn controls); false
    // when it could not.
    bool PaintParentBackground(TCanvas &aCanvas);

private:
    void ShowDropDownMenu();
    void DropDownMenuClosed(TComponent *aMenu);
    bool IsDestroying() const { return (ComponentState() & csDestroying) != 0; }

    bool FMouseIn = false;
    bool FMouseDown = false;
    Integer FAdjustedWidth = 0;
    bool FSingleLine = true;
    Integer FImageIndex = -1;
    Integer FImageIndexOverload = -1;
    Integer FMargin = -1;
    Integer FSpacing = 4;
    TButtonLayout FLayout = blGlyphLeft;
    TCustomImageList *FImages = nullptr;
    TPopupMenu *FDropDownMenu = nullptr;
    bool FDropDownMenuShown = false;
    bool FDropDownMenuHold = false;
    bool FShowDropMark = false;
    bool FLastDefaultLook = false;
    TLifetime FLifetime;
};

class TUrlLinkLabel : public TLabel
{
public:
    explicit TUrlLinkLabel(TComponent *aOwner = nullptr);

    QString Url() const { return FUrl; }
    void SetUrl(const QString &aValue);
    // Shown and clicked as a link.
    bool IsCorrectUrl() const { return FCorrectUrl; }
    void SetIsCorrectUrl(bool aValue);

protected:
    // Whether the text is taken as an address (not empty).
    virtual bool CheckUrl(const QString &aUrl);
    void Click() override;

private:
    QString FUrl;
    bool FCorrectUrl = false;
};

class TWTLikeFormCaptionCtrl : public TComponent
{
public:
    explicit TWTLikeFormCaptionCtrl(TComponent *aOwner = nullptr);
    ~TWTLikeFormCaptionCtrl() override;

    // Binds the control and everything on it: pressing and dragging any of them moves the
    // form (their own mouse handlers are replaced).
    void setPanelHeader(TControl *aPanel);
    bool IsBound(const TControl *aControl) const;

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    void Bind(TControl *aControl);
    void Unbind(TControl *aControl);
    void CaptionMouseDown(TComponent *aSender, TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY);
    void CaptionMouseMove(TComponent *aSender, TShiftState aShift, Integer aX, Integer aY);
    void CaptionMouseUp(TComponent *aSender, TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY);

    // A bound control and its three mouse hooks, given back when it is unbound (not once the
    // control has gone).
    struct TBound
    {
        TControl *Control = nullptr;
        THookRegistration Down, Move, Up;
    };
    std::vector<std::unique_ptr<TBound>> FList;
    TControl *FMouseDownCmp = nullptr;
    TPoint FMouseDownPt;
    TCustomForm *FForm = nullptr;
    TPoint FFormLeftTopCornerPt;
    TLifetime FLifetime;
};
