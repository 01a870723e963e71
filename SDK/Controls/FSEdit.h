#pragma once
// The flat single-line edit every window of the program uses, and the flat frame it shares
// with other input controls.
//
// TFSEdit adds to the platform edit: a grey placeholder shown while it is empty and
// unfocused (EmptyText), a fixed text drawn right after the typed text (a unit or suffix,
// StaticText), a one-pixel frame whose colour marks an error or a custom state
// (BorderHighlightType), a veto on pasting (AllowPaste, OnNotifyCanPaste), a hook on the
// dialog code (OnGetDlgCode), select-all on a mouse click, and a grey background while
// disabled. Its look is in data (TFSEditLooks); lengths are 96-dpi values scaled when used.
#include "platform/ui/StdCtrls.h"

enum TBorderHighlightType { bhtNone, bhtError, bhtCustom };

// Sender, the text to paste, var Allow.
using TNotifyCanPaste = TEvent<TComponent *, const QString &, bool &>;
// Sender, var dialog code.
using TGetDlgCodeNotifyEvent = TEvent<TComponent *, Integer &>;

struct TFSEditLooks
{
    // The frame of a control without highlight, and of an error.
    TColor NormalFrame = 0x8396A0;
    TColor ErrorFrame = 0x0000FF;
    TColor EmptyText = clGray;
    TColor DisabledEmptyText = clGrayText;
    TColor StaticText = clGray;
    Integer StaticTextSpace = 2;
    TColor EnabledBackground = clWindow;
    TColor DisabledBackground = clBtnFace;
    // The sunken edge of the platform edit that the flat frame covers (96-dpi pixels).
    Integer SunkenEdge = 2;
    // Added to the font's line height by NewAdjustHeight.
    Integer AdjustAddHeight = 6;
    // The flat combo box: its placeholder's colour, the placeholder inside the frame, and
    // the gap on either side of an item's image.
    TColor EmptyValue = clWindowText;
    TColor DisabledEmptyValue = clGrayText;
    Integer EmptyValueInset = 2;
    Integer ImageGap = 2;
};
const TFSEditLooks &FSEditLooks();

// Whether a visual style draws the controls. This client draws the classic look itself, so
// it is off; it stays a switch because the frame and the keyboard cues differ under a style.
// The controls set's.
bool &FlatControlsStyled();

// Paints the flat frame of a control over aRect (its whole bounds, at the origin). A plain
// border (aPlainBorder) stays as it is; under a style nothing is drawn for bhtNone. Without
// a style, rings in the control's colour cover the sunken edge (aEdgeWidth device pixels
// inside the frame).
void DrawFlatBorder(TCanvas &aCanvas, const TRect &aRect, bool aPlainBorder, TColor aControlColor,
                    TColor aHighlightColor, TBorderHighlightType aType, Integer aEdgeWidth = 2);
// Makes the control's form show keyboard cues once the user works with the keyboard: Tab
// and the arrows show focus rectangles, Alt the accelerator underlines (under a style only).
void ShowFocusCuesForKey(TControl *aControl, Word aKey);

// The menu an edit without a menu of its own offers (set by the main contacts window to the
// shared edit menu while it lives; not owned here). The installed controls set keeps it;
// none without a set.
TPopupMenu *DefaultEditPopupMenu();
void SetDefaultEditPopupMenu(TPopupMenu *aMenu);

class TFSEdit : public TEdit
{
public:
    explicit TFSEdit(TComponent *aOwner = nullptr);

    void WndProc(TMessage &aMessage) override;
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;
    TPopupMenu *GetPopupMenu() override;

    bool AllowPaste = true;
    TNotifyCanPaste OnNotifyCanPaste;
    TBorderHighlightType BorderHighlightType() const { return FBorderHighlightType; }
    void SetBorderHighlightType(TBorderHighlightType aValue);
    TColor BorderHighlightColor() const { return FBorderHighlightColor; }
    void SetBorderHighlightColor(TColor aValue);
    QString EmptyText() const { return FEmptyText; }
    void SetEmptyText(const QString &aValue);
    TColor EmptyTextColor() const { return FEmptyTextColor; }
    void SetEmptyTextColor(TColor aValue);
    // A change of Enabled sets the background to the window or the button-face colour.
    bool AutoShadowBgWhenDisChange = true;
    // A click that focuses the edit (with AutoSelect) selects the whole text.
    bool AllowAutoSelectLBtn = false;
    QString StaticText() const { return FStaticText; }
    void SetStaticText(const QString &aValue);
    TColor StaticTextColor() const { return FStaticTextColor; }
    void SetStaticTextColor(TColor aValue);
    TFontStyles StaticTextFontStyle() const { return FStaticTextFontStyle; }
    void SetStaticTextFontStyle(TFontStyles aValue);
    // 96-dpi pixels between the text and the static text.
    Integer StaticTextSpace() const { return FStaticTextSpace; }
    void SetStaticTextSpace(Integer aValue);
    TGetDlgCodeNotifyEvent OnGetDlgCode;

    // Height := the font's line height + 6.
    void NewAdjustHeight();
    // Whether the placeholder shows now (no text, no focus, a placeholder set).
    bool PlaceholderShown() const;
    // The rectangle the static text is drawn in now; empty when it is not drawn.
    TRect StaticTextRect();

protected:
    void Paint() override;
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void DoEnter() override;
    bool CanPaste();

private:
    Integer StaticSpacePx() const;
    bool FSelectAllWhenLMouse = false;
    TBorderHighlightType FBorderHighlightType = bhtNone;
    TColor FBorderHighlightColor = FSEditLooks().NormalFrame;
    QString FEmptyText;
    TColor FEmptyTextColor = FSEditLooks().EmptyText;
    QString FStaticText;
    TColor FStaticTextColor = FSEditLooks().StaticText;
    TFontStyles FStaticTextFontStyle = 0;
    Integer FStaticTextSpace = FSEditLooks().StaticTextSpace;
};
