#pragma once
// Buttons of the window layer.
//
// The speed button: a window-less button, flat or raised, that can stay down. Buttons with
// the same GroupIndex (not 0) work as a group: one goes down, the others come up; with
// AllowAllUp a click on the button that is down brings it up. Its state is one of up,
// disabled, down (pressed by the mouse now) and exclusive (staying down in its group).
//
// The push button: a windowed button that takes the focus and clicks on the space key (on
// its release) and on Enter, with a default flag for the form's default button and a modal
// result that it gives its form when clicked.
#include "platform/ui/Controls.h"

enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };

class TSpeedButton : public TGraphicControl
{
public:
    explicit TSpeedButton(TComponent *aOwner = nullptr);

    bool Down() const { return FDown; }
    // Ignored for a button outside a group (GroupIndex 0), which never stays down.
    void SetDown(bool aValue);
    Integer GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(Integer aValue);
    bool AllowAllUp = false;
    bool Flat() const { return FFlat; }
    void SetFlat(bool aValue);
    // A transparent button (the default) leaves its parent's background where it draws no
    // face.
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool aValue);
    TButtonLayout Layout() const { return FLayout; }
    void SetLayout(TButtonLayout aValue);
    // Distance of the content from the edge (-1: centred) and between image and caption.
    Integer Margin() const { return FMargin; }
    void SetMargin(Integer aValue);
    Integer Spacing() const { return FSpacing; }
    void SetSpacing(Integer aValue);
    // Up, disabled, down while the mouse holds it, exclusive while it stays down.
    TButtonState State() const;
    // Whether the mouse is over the button.
    bool MouseInControl() const { return FHot; }

protected:
    void Click() override;
    void Paint() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override;
    void MouseEnter() override;
    void MouseLeave() override;

private:
    bool FDown = false;
    bool FPressed = false;
    bool FPressedInside = false;
    bool FHot = false;
    bool FFlat = false;
    bool FTransparent = true;
    Integer FGroupIndex = 0;
    TButtonLayout FLayout = blGlyphLeft;
    Integer FMargin = -1;
    Integer FSpacing = 4;
};

class TButton : public TCustomControl
{
public:
    // The user types or selects in it: a click gives it the focus, tab stop or not.
    bool TakesFocusOnClick() const override { return true; }
    explicit TButton(TComponent *aOwner = nullptr);

    // The form's default button (drawn as such).
    bool Default() const { return FDefault; }
    void SetDefault(bool aValue);
    // Clicking gives the form this modal result (mrNone: nothing), which ends a modal form.
    Integer ModalResult = 0;
    // Whether the button looks like the default one now (it is, or it has the focus).
    bool IsDefaultLook() const { return FDefault || Focused(); }

protected:
    void Click() override;
    void Paint() override;
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void KeyUp(Word &aKey, TShiftState aShift) override;
    void DoEnter() override;
    void DoExit() override;
    // The default look changed (focus came or went, Default set).
    virtual void SetButtonStyle(bool aDefault);
    // The space key is held on the button (it shows pressed; its release clicks).
    bool SpaceDown() const { return FSpaceDown; }

private:
    bool FDefault = false;
    bool FSpaceDown = false;
};
