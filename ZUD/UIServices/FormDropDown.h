#pragma once
// The one drop-down of every small picker: a borderless window above the others that opens
// next to the button that was pressed, holds one panel, and goes away when the user chooses
// something, presses Escape, clicks elsewhere or presses the same button again. The form
// frees itself when closed. A drop button is a control (a speed or split button, any
// TControl) or a button item of a rich-item view; every routine takes both.
#include "SDK/Controls/DPIScaled.h"
#include "ZUD/UIServices/DropButton.h"
#include "platform/ui/Forms.h"
#include "platform/ui/WinMessages.h"

#include <QRegion>

#include <cstdint>
#include <memory>

class TRFIButton;
class TRFControl;

enum TDropDownAlignment : std::uint8_t {
    ddaLeft,  // the form's right edge on the button's right edge: it opens towards the left
    ddaRight, // the form's left edge on the button's left edge (the default)
    ddaCenter // centred on the button
};

// Posted to a drop-down's window once it has been shown by a picker: it comes to the front
// and drops the close-lock taken for the opening.
constexpr UINT WM_DROPDOWN_AFTEROPEN = WM_USER + 1332;

using TDropPanelInit = TEvent<TControl *>;

class TFormDropDown : public TForm
{
public:
    explicit TFormDropDown(TComponent *aOwner = nullptr);
    ~TFormDropDown() override;
    void WndProc(TMessage &aMessage) override;

    // Logs "<class>.CloseUp() mr=<n>", sets the modal result and closes (the form frees
    // itself).
    void CloseUp(TModalResult aResult);
    // While locked, losing the activation does not close the form (a modal dialog opened
    // from inside the drop-down takes it, say).
    void LockClose() { ++FLockCount; }
    // The last unlock closes the form.
    void UnLockClose();
    Integer LockCount() const { return FLockCount; }

    TDropButton DropButton() const { return FDropButton; }
    void SetDropButton(const TDropButton &aValue);
    // The window's shape (empty: rectangular); kept by the form and applied again to a new
    // window.
    const QRegion &RGN() const { return FRGN; }
    void SetRGN(const QRegion &aValue);
    // Called with the form instead of releasing the drop button when it is unbound.
    TNotifyEvent OnButtonUpInvalidate;
    TDPIScaler *Scaler() const { return FScaler.get(); }

    // For callers that fill the form themselves: moves the form (size kept) 10, 10 pixels
    // into the button so that its window lies on the button's monitor, takes that density
    // into the scaler and binds the button. Such callers then rescale the form with
    // ApplyFormDPI, add their content and show it.
    void setDropButtonAndMoveFormForDetectDPI(TControl *aDropButton);
    // The owner window the desktop keeps this one above: the window of the owner's form
    // when the owner is a control on one, else the active form's, else none.
    void AttachOwnerWindow();

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;
    QWidget *CreateWidget() override;
    void KeyDown(Word &aKey, TShiftState aShift) override;

private:
    void FormClose(TComponent *aSender, TCloseAction &aAction);
    void DropButtonMouseDown(TComponent *aSender, TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY);
    void UnbindDropButton();
    void ApplyRGN();
    // Closing because the activation went elsewhere: when that was a left press on the drop
    // button itself, the click that follows must not open the drop-down again.
    void RememberPressOnButton();

    QRegion FRGN;
    Integer FLockCount = 0;
    TDropButton FDropButton;
    // The view that shows a button item: told when it goes, so that the item is forgotten.
    TRFControl *FItemView = nullptr;
    TMouseEvent FSavedMouseDown;
    std::unique_ptr<TDPIScaler> FScaler;
    bool FClosing = false;
};

// The panel base of the pickers: raised outer bevel and a one-pixel black frame.
class TDropPanel : public TDPIAwarePanel
{
public:
    explicit TDropPanel(TComponent *aOwner = nullptr);
    // Lays the children out again and sets the panel's own size for the current density.
    virtual void InvalidateSize() {}

protected:
    void Paint() override;
};

// The non-visual base of a picker: a click on its drop button (DoDropDown) opens a new
// panel in a drop-down.
class TBaseDropDownCnt : public TComponent
{
public:
    explicit TBaseDropDownCnt(TComponent *aOwner = nullptr);
    ~TBaseDropDownCnt() override;

    TDropDownAlignment Alignment = ddaRight;
    TDropButton DropButton() const { return FDropButton; }
    void SetDropButton(const TDropButton &aValue);
    TFormDropDown *DropDownForm() const { return FDropDownForm; }
    TControl *DropPanel() const { return FDropPanel; }
    // The opening step; descendants make it the drop button's click handler.
    void DoDropDown(TComponent *aSender);

    virtual void DoInitDropPanel(TControl *aPanel) {}
    // A new panel, or nullptr (the base: the picker never opens).
    virtual TControl *DoCreateDropPanel() { return nullptr; }
    virtual void DoDropDownClosed(TModalResult aModalResult) {}

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    TDropButton FDropButton;
    TFormDropDown *FDropDownForm = nullptr;
    TControl *FDropPanel = nullptr;
};

// Creates, fills, fits, places and shows a drop-down holding aPanel (which becomes its
// child) under aDropButton. The form frees itself when closed.
TFormDropDown *ShowDropDownForm(TComponent *aOwner, const TDropButton &aDropButton, TControl *aPanel,
                                const TDropPanelInit &aOnInit, TDropDownAlignment aAlignment);
// False when aButton is the button whose press just closed its drop-down (it is shown
// released then); true otherwise. Always forgets that button.
bool IsNotSameDropButton(const TDropButton &aButton);
// The button whose left press has just closed its drop-down (none when there is none).
TDropButton LastClosedDropButton();
void SetLastClosedDropButton(const TDropButton &aButton);
// The control's form gets the result (0: a push button's own) and is closed.
void CloseParentFormWithResult(TControl *aControl, TModalResult aModalResult);
// Client size from the largest right and bottom edges of the visible children.
void FitClientToChildren(TWinControl *aControl);
void SetDropButtonDown(const TDropButton &aButton, bool aDown);
// Sets the form's bounds next to the button, on the button's monitor, in screen pixels.
void PlaceDropDownForm(TCustomForm *aForm, const TDropButton &aDropButton, Integer aWidth, Integer aHeight,
                       TDropDownAlignment aAlignment);
// The button in screen coordinates; (100, 100, 110, 110) for no button.
TRect GetDropButtonScreenRect(const TDropButton &aButton);
TCustomForm *GetDropButtonParentForm(const TDropButton &aButton);
