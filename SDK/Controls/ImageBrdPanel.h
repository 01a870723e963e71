#pragma once
// A bordered panel for a one-line caption with an image on its left and, while it has a
// drop-down menu, a drop mark (a double chevron) at its right edge. It knows the width its
// content needs, so rows of them can be laid out tightly. A left click anywhere opens the
// menu under the mark; with a double-click handler the menu waits out the double-click
// time first, so that a double click does not open it on the way.
#include "SDK/Controls/BrdPanel.h"

enum TDropMarkState : unsigned {
    dmsVisible = 1,
    dmsMouseIn = 2,
    dmsPressed = 4,
    dmsDropDownMenuShown = 8,
    dmsPopupMenu = 16
};
using TDropMarkStates = unsigned;
enum TDropDownKind { ddkBottom, ddkRight };
enum THitTestEP { htepNoWhere, htepImage, htepCaption, htepDropMark };

// The window timer that tells a click from a double click.
constexpr UINT_PTR IMAGE_BRD_PANEL_CLICK_TIMER = 1147;

class TImageBrdPanel : public TBrdPanel
{
public:
    explicit TImageBrdPanel(TComponent *aOwner = nullptr);
    ~TImageBrdPanel() override;

    void WndProc(TMessage &aMessage) override;

    TCustomImageList *ImageList() const { return FImageList; }
    void SetImageList(TCustomImageList *aValue);
    Integer ImageIndex() const { return FImageIndex; }
    void SetImageIndex(Integer aValue);
    // 96-dpi pixels before the image, and between the caption and the sides.
    Integer Indent() const { return FIndent; }
    void SetIndent(Integer aValue);
    Integer TextMargin() const { return FTextMargin; }
    void SetTextMargin(Integer aValue);
    TPopupMenu *DropDownMenu() const { return FDropDownMenu; }
    void SetDropDownMenu(TPopupMenu *aValue);
    TDropDownKind DropDownKind() const { return FDropDownKind; }
    void SetDropDownKind(TDropDownKind aValue);
    bool AutoPopupByLeftMouseButton = true;
    TNotifyEvent OnUpdateEvent;
    // How long a click waits for a second one, in milliseconds; 0 or less takes the
    // desktop's double-click time.
    Integer DoubleClickTimeMs = 0;

    Integer AdjustedWidth() { return GetAdjustedWidth(); }
    Integer MinWidth() { return GetMinWidth(); }
    Integer MaxWidth() { return GetMaxWidth(); }

    TDropMarkStates DropMarkStates() const { return FDropMarkStates; }
    // The mark's width and rectangle in device pixels.
    Integer DropMarkWidth() const;
    TRect DropMarkRect() const;
    // What lies under a screen point.
    THitTestEP GetHitTestAt(Integer aX, Integer aY);
    // Whether a click is waiting to see if a second one follows.
    bool ClickTimerActive() const { return FClickTimerActive; }

protected:
    virtual Integer GetAdjustedWidth();
    virtual Integer GetMaxWidth();
    virtual Integer GetMinWidth();
    virtual TPopupMenu *GetDropDownMenu() { return FDropDownMenu; }
    virtual void RunUpdateEvent();

    void Paint() override;
    void AdjustTextRect(TRect &aRect, UINT &aFlags) override;
    void Click() override;
    void DblClick() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseEnter() override;
    void MouseLeave() override;
    void Notification(TComponent *aComponent, TOperation aOperation) override;
    void DoDPIChanged() override;

private:
    bool HasValidImage() const;
    Integer Px(Integer aValue) const;
    void SetDropMarkStates(TDropMarkStates aValue);
    void AddStates(TDropMarkStates aStates) { SetDropMarkStates(FDropMarkStates | aStates); }
    void RemoveStates(TDropMarkStates aStates) { SetDropMarkStates(FDropMarkStates & ~aStates); }
    void UpdateMouseIn();
    void DoLeftMouseUp(Integer aX, Integer aY);
    void OpenDropDownFromClick();
    void StartClickTimer();
    void StopClickTimer();
    void DropDownMenuClosed(TComponent *aMenu);
    void DrawDropMark(TCanvas &aCanvas);
    void ForgetAdjustedWidth() { FAdjustedWidthDetected = false; }

    Integer FTextMargin;
    Integer FImageIndex = -1;
    Integer FIndent;
    TCustomImageList *FImageList = nullptr;
    TDropMarkStates FDropMarkStates = 0;
    TPopupMenu *FDropDownMenu = nullptr;
    TDropDownKind FDropDownKind = ddkBottom;
    bool FAdjustedWidthDetected = false;
    Integer FAdjustedWidth = 0;
    bool FClickTimerActive = false;
    // The press under way is the second of a double click: its release is no click.
    bool FDoubleClickPress = false;
    TPopupAlignment FSavedAlignment = paLeft;
    TLifetime FLifetime;
};
