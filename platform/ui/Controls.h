#pragma once
// Controls over Qt widgets. A windowed control (TWinControl and descendants) owns one
// QWidget and a window handle; a graphic control has no widget: its parent paints it and
// hands it the mouse messages that fall on it. Every control has a window procedure,
// WndProc, that receives the window messages Qt's events are turned into; descendants
// override it and call the inherited one for the default handling.
//
// Lifetime: a control lives as long as its place in the widget tree. Freeing a windowed
// control frees its child controls and its widget; a widget freed by its Qt parent frees
// its control. A control may also have a component owner, which frees it if it is still
// alive when the owner goes.
#include "platform/Component.h"
#include "platform/Messages.h"
#include "platform/ui/Cursors.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/WinMessages.h"

#include <QPointer>

#include <functional>
#include <vector>

class QWidget;
class QPainter;
class TWinControl;
class TControlWidget;
class TControlScrollBar;
class TPopupMenu;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

enum TShiftStateFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using TShiftState = unsigned;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TDragMode { dmManual, dmAutomatic };

using TMouseEvent = std::function<void(TComponent *Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y)>;
using TMouseMoveEvent = std::function<void(TComponent *Sender, TShiftState Shift, Integer X, Integer Y)>;
using TMouseWheelEvent = std::function<void(TComponent *Sender, TShiftState Shift, Integer WheelDelta, TPoint MousePos, bool &Handled)>;
using TKeyEvent = std::function<void(TComponent *Sender, Word &Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TComponent *Sender, QChar &Key)>;
// The end of a drag: the control it ended over (nullptr for none) and the point in its
// client coordinates.
using TEndDragEvent = std::function<void(TComponent *Sender, TComponent *Target, Integer X, Integer Y)>;
// A drag passing over a control: entering it, moving over it, leaving it.
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };
// Sender (the control under the pointer), source (the dragged control), the point in the
// sender's client coordinates, the state, and whether the sender takes the drop.
using TDragOverEvent = TEvent<TComponent *, TComponent *, Integer, Integer, TDragState, bool &>;
// Sender, source, point.
using TDragDropEvent = TEvent<TComponent *, TComponent *, Integer, Integer>;

// The shift state of mouse message keys (MK_ bits).
TShiftState KeysToShiftState(WPARAM aKeys);
// The shift state of the keyboard now.
TShiftState KeyboardShiftState();

class TControl : public TComponent
{
public:
    explicit TControl(TComponent *aOwner = nullptr);
    ~TControl() override;

    // The window procedure: default handling of every message the control gets.
    virtual void WndProc(TMessage &aMessage);
    // Runs the window procedure at once and returns the message result.
    LRESULT Perform(UINT aMsg, WPARAM aWParam = 0, LPARAM aLParam = 0);

    TWinControl *Parent() const { return FParent; }
    virtual void SetParent(TWinControl *aParent);

    Integer Left() const { return FLeft; }
    Integer Top() const { return FTop; }
    Integer Width() const { return FWidth; }
    Integer Height() const { return FHeight; }
    void SetLeft(Integer aValue) { SetBounds(aValue, FTop, FWidth, FHeight); }
    void SetTop(Integer aValue) { SetBounds(FLeft, aValue, FWidth, FHeight); }
    void SetWidth(Integer aValue) { SetBounds(FLeft, FTop, aValue, FHeight); }
    void SetHeight(Integer aValue) { SetBounds(FLeft, FTop, FWidth, aValue); }
    virtual void SetBounds(Integer aLeft, Integer aTop, Integer aWidth, Integer aHeight);
    TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
    void SetBoundsRect(const TRect &aRect) { SetBounds(aRect.Left, aRect.Top, aRect.Width(), aRect.Height()); }
    virtual TRect ClientRect() const { return Rect(0, 0, FWidth, FHeight); }
    Integer ClientWidth() const { return ClientRect().Width(); }
    Integer ClientHeight() const { return ClientRect().Height(); }
    void SetClientSize(Integer aWidth, Integer aHeight);
    // Client coordinates to screen coordinates and back.
    TPoint ClientToScreen(const TPoint &aPoint) const;
    TPoint ScreenToClient(const TPoint &aPoint) const;
    // The client origin in the parent's client coordinates (for a graphic control its
    // position; for a windowed one as well).
    TPoint ClientOrigin() const;

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign aAlign);
    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool aVisible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible and all its parents visible.
    bool Showing() const;
    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool aEnabled);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString &aCaption);
    QString Text() const { return FCaption; }
    void SetText(const QString &aText) { SetCaption(aText); }
    TColor Color() const { return FColor; }
    void SetColor(TColor aColor);
    TFont &Font() { return FFont; }
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool aValue);
    QString Hint;
    bool ShowHint = false;
    bool ParentShowHint = true;
    // ShowHint, or the parent's when ParentShowHint.
    bool HintEnabled() const;

    // The density this control's sizes are at. 96 until the control is scaled.
    Integer CurrentPPI() const { return FCurrentPPI; }
    // Records a density without scaling anything (for a density that was never set).
    void InitCurrentPPI(Integer aPPI) { FCurrentPPI = aPPI; }
    // The visual style the control asks for by name (empty: the application's) and the
    // parts of it that apply.
    QString StyleName;
    unsigned StyleElements = 7;
    // Rescales the control (and its children) from its current density to aNewPPI.
    virtual void ScaleForPPI(Integer aNewPPI);
    // Multiplies bounds and font by aM / aD; a density change also records aM as the
    // current density. Windowed controls pass it on to their children.
    virtual void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange);

    void Invalidate();
    void Repaint();
    void Update();
    void BringToFront();
    void SendToBack();

    // Mouse capture: the control gets every mouse message until the buttons are released.
    bool MouseCapture() const;
    void SetMouseCapture(bool aValue);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TMouseWheelEvent OnMouseWheel;

    virtual bool IsWindowed() const { return false; }
    // The form that holds the control (nullptr when none).
    class TCustomForm *ParentForm() const;

    // The mouse cursor over the control (shown by windowed controls).
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor aCursor);
    // The menu offered on a context-menu request (WM_CONTEXTMENU), as GetPopupMenu
    // answers: descendants may offer another one.
    TPopupMenu *PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu *aMenu);
    virtual TPopupMenu *GetPopupMenu();
    // Dragging: BeginDrag starts it at once, or once the left button has moved the
    // pointer aThreshold pixels (-1: DragThreshold()); releasing the button ends it over
    // the control under the pointer, told through OnEndDrag. The control gets no button
    // release and no click for that release.
    TDragMode DragMode = dmManual;
    void BeginDrag(bool aImmediate, Integer aThreshold = -1);
    void EndDrag(bool aDrop);
    bool Dragging() const { return FDragState == 2; }
    TNotifyEvent OnStartDrag;
    TEndDragEvent OnEndDrag;
    // As a drop target: while a drag passes over the control it is asked whether it takes
    // the drop (by default: whether OnDragOver is set, and what it answers); releasing the
    // button over a control that takes it drops there (DragDrop, OnDragDrop) before the
    // source hears OnEndDrag.
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;
    virtual void DragOver(TComponent *aSource, Integer X, Integer Y, TDragState aState, bool &aAccept);
    virtual void DragDrop(TComponent *aSource, Integer X, Integer Y);

protected:
    friend class TWinControl;
    friend class TControlWidget;
    virtual void Click();
    virtual void DblClick();
    virtual void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY);
    virtual void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY);
    virtual void MouseMove(TShiftState aShift, Integer aX, Integer aY);
    virtual bool DoMouseWheel(TShiftState aShift, Integer aWheelDelta, const TPoint &aMousePos);
    virtual void MouseEnter();
    virtual void MouseLeave();
    virtual void Resize();
    virtual void Paint() {}
    virtual void FontChanged();
    // Called when the bounds changed (after the widget moved).
    virtual void BoundsChanged() {}
    // Asks the parent to lay out its aligned children again.
    void RequestAlign();

    Integer FCurrentPPI = 96;
    TWinControl *FParent = nullptr;
    Integer FLeft = 0;
    Integer FTop = 0;
    Integer FWidth = 0;
    Integer FHeight = 0;
    TAlign FAlign = alNone;
    bool FVisible = true;
    bool FEnabled = true;
    QString FCaption;
    TColor FColor = clBtnFace;
    TFont FFont;
    bool FParentFont = true;
    bool FClicking = false;
    bool FMouseInside = false;
    void Notification(TComponent *aComponent, TOperation aOperation) override;
    TCursor FCursor = crDefault;
    TPopupMenu *FPopupMenu = nullptr;
    int FDragState = 0; // 0 none, 1 waiting for the threshold, 2 dragging
    Integer FDragThreshold = 0;
    TPoint FDragStartPt;

private:
    void FinishDrag(const TPoint &aScreenPt, bool aDrop);
    // The drag moved to a screen point: the control there is asked, the one left told.
    void DragMoveTo(const TPoint &aScreenPt);
    // The control (windowed, or a graphic child of one) under a screen point.
    static TControl *DragTargetAt(const TPoint &aScreenPt);
    HWND FDragTargetWnd = 0;         // the windowed control the drag is over
    TControl *FDragTarget = nullptr; // that control or its graphic child
};

// How far the pointer must move with a button held before a drag starts.
Integer DragThreshold();
// The control being dragged now; nullptr while no drag is under way.
TControl *DragSource();

class TGraphicControl : public TControl
{
public:
    explicit TGraphicControl(TComponent *aOwner = nullptr);
    // The canvas of a paint: the parent's painter, moved to this control and clipped to it.
    TCanvas &Canvas() { return FCanvas; }
    void WndProc(TMessage &aMessage) override;

protected:
    TCanvas FCanvas;
};

class TWinControl : public TControl
{
public:
    explicit TWinControl(TComponent *aOwner = nullptr);
    ~TWinControl() override;

    void WndProc(TMessage &aMessage) override;
    bool IsWindowed() const override { return true; }
    // Less the vertical scroll bar while it is shown.
    TRect ClientRect() const override;
    // The vertical scroll bar, made on first use (hidden until shown).
    TControlScrollBar *VertScrollBar();
    bool HasVertScrollBar() const { return FVertScrollBar != nullptr; }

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

private:
    bool RouteMouseToChild(TMessage &aMessage);
};

class TCustomControl : public TWinControl
{
public:
    explicit TCustomControl(TComponent *aOwner = nullptr);
    TCanvas &Canvas() { return FCanvas; }

protected:
    void PaintWindow() override;
    TCanvas FCanvas;
};

// The control that owns a window handle (nullptr for none or a vanished one).
TWinControl *FindControl(HWND aWnd);
// The control of a widget (nullptr when it is not a control's).
TWinControl *FindControlOfWidget(QWidget *aWidget);

// A timer component: OnTimer every Interval milliseconds while Enabled.
class TTimer : public TComponent
{
public:
    explicit TTimer(TComponent *aOwner = nullptr);
    ~TTimer() override;
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool aValue);
    Cardinal Interval() const { return FInterval; }
    void SetInterval(Cardinal aValue);
    TNotifyEvent OnTimer;
    void SetOnTimer(TNotifyEvent aEvent);

private:
    void UpdateTimer();
    HWND FWindow = 0;
    bool FEnabled = true;
    Cardinal FInterval = 1000;
};
