#pragma once
// A control with a window: it owns a QWidget and a window handle, holds child controls,
// aligns them and takes part in focus and tab order.
#include "platform/ui/Control.h"

#include <vector>

class TWinControl : public TControl
{
public:
    explicit TWinControl(TComponent *aOwner = nullptr);
    ~TWinControl() override;

    void WndProc(TMessage &aMessage) override;
    bool IsWindowed() const override { return true; }
    // Less the scroll bars while they are shown.
    TRect ClientRect() const override;
    // The vertical scroll bar, made on first use (hidden until shown).
    TControlScrollBar *VertScrollBar();
    bool HasVertScrollBar() const { return FVertScrollBar != nullptr; }
    // The horizontal scroll bar along the bottom edge, made on first use (hidden until shown).
    TControlScrollBar *HorzScrollBar();
    bool HasHorzScrollBar() const { return FHorzScrollBar != nullptr; }

    // The window handle: PostMessage and SendMessage to it reach WndProc on the main
    // thread, SetTimer on it delivers WM_TIMER there.
    HWND Handle() const { return FHandle; }
    bool HandleAllocated() const { return FHandle != 0; }
    QWidget *Widget() const { return FWidget; }

    Integer ControlCount() const { return static_cast<Integer>(FControls.size()); }
    TControl *Controls(Integer aIndex) const { return FControls.at(static_cast<size_t>(aIndex)); }
    // The topmost visible child (graphic ones included unless aWindowedOnly) at a client
    // point; nullptr when none.
    TControl *ControlAtPos(const TPoint &aPoint, bool aAllowDisabled = false, bool aWindowedOnly = false) const;

    void SetParent(TWinControl *aParent) override;
    void SetVisible(bool aVisible) override;
    void SetEnabled(bool aEnabled) override;
    void SetBounds(Integer aLeft, Integer aTop, Integer aWidth, Integer aHeight) override;
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;

    // Alignment of the children with alTop .. alClient; alCustom children are placed by
    // CustomAlignPosition. Suspended while DisableAlign is in force.
    void DisableAlign();
    void EnableAlign();
    bool AlignDisabled() const { return FAlignLevel > 0; }
    void Realign();
    // Padding inside the client area for aligned children.
    Integer BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(Integer aValue);

    // Focus and tab order.
    bool TabStop = false;
    Integer TabOrder() const;
    void SetTabOrder(Integer aOrder);
    virtual bool CanFocus() const;
    // Whether a press of a mouse button on the control gives it the keyboard focus. A
    // container, a frame or a form's client area leaves the focus where it is (a speed button
    // on a panel must not take the focus, nor the selection, from the edit it acts on); the
    // controls the user types or selects in say yes whatever their tab stop. By default the
    // tab stops take it.
    virtual bool TakesFocusOnClick() const { return TabStop; }
    void SetFocus();
    bool Focused() const;
    // The next control in tab order after aCurrent among this control's descendants.
    TWinControl *FindNextControl(TWinControl *aCurrent, bool aGoForward, bool aCheckTabStop) const;
    void SelectNext(TWinControl *aCurrent, bool aGoForward, bool aCheckTabStop);
    std::vector<TWinControl *> TabList() const;

    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

protected:
    friend class TControl;
    friend class TControlWidget;
    // Creates the widget; forms make a top-level one.
    virtual QWidget *CreateWidget();
    virtual void AlignControls(TControl *aControl, TRect &aRect);
    virtual void AdjustClientRect(TRect &aRect);
    virtual void CustomAlignPosition(TControl *aControl, Integer &aLeft, Integer &aTop, Integer &aWidth,
                                     Integer &aHeight, TRect &aAlignRect)
    {
    }
    virtual void PaintWindow();
    // A child control took another width or height (from whatever code resized it).
    virtual void ChildResized(TControl *aChild) {}
    // Paints the graphic children over what the control painted.
    void PaintControls();
    virtual void KeyDown(Word &aKey, TShiftState aShift);
    virtual void KeyUp(Word &aKey, TShiftState aShift);
    virtual void KeyPress(QChar &aKey);
    virtual void DoEnter();
    virtual void DoExit();
    void InsertControl(TControl *aControl);
    void RemoveControl(TControl *aControl);
    void FontChanged() override;
    // The painter of the paint in progress (nullptr outside WM_PAINT).
    QPainter *PaintPainter() const { return FPaintPainter; }

    // Keyboard messages go to the form first when it previews keys.
    bool DoKeyDown(TMessage &aMessage);
    bool DoKeyUp(TMessage &aMessage);
    bool DoKeyPress(TMessage &aMessage);

    void EnsureWidget();

    QWidget *FWidget = nullptr;
    HWND FHandle = 0;
    std::vector<TControl *> FControls;
    std::vector<TWinControl *> FTabList;
    Integer FAlignLevel = 0;
    bool FAlignPending = false;
    Integer FBorderWidth = 0;
    QPainter *FPaintPainter = nullptr;
    TControl *FCaptureControl = nullptr; // a graphic child holding the mouse
    TControl *FMouseControl = nullptr;   // the graphic child under the mouse
    bool FInAlign = false;
    TControlScrollBar *FVertScrollBar = nullptr;
    TControlScrollBar *FHorzScrollBar = nullptr;

private:
    bool RouteMouseToChild(TMessage &aMessage);
};

// The control that owns a window handle (nullptr for none or a vanished one).
TWinControl *FindControl(HWND aWnd);
// The control of a widget (nullptr when it is not a control's).
TWinControl *FindControlOfWidget(QWidget *aWidget);
