#pragma once
// The base of every control. A windowed control (TWinControl and descendants) owns one
// QWidget and a window handle; a graphic control has no widget: its parent paints it and
// hands it the mouse messages that fall on it. Every control has a window procedure,
// WndProc, that receives the window messages Qt's events are turned into; descendants
// override it and call the inherited one for the default handling.
//
// Lifetime: a control is freed by its parent control (freeing a windowed control frees its
// child controls and its widget), or with the Qt widget it sits in when that is no
// control's; a top-level one by whoever shows it. An owner given to a control is its name
// only: the owner never frees it (an owner frees non-visual components only), and a control
// that outlives its owner just loses it.
#include "platform/Component.h"
#include "platform/Messages.h"
#include "platform/ui/Cursors.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/WinMessages.h"

#include <QPointer>

#include <memory>
#include <vector>

class QWidget;
class QPainter;
class TActionLink;
class TBasicAction;
class TWinControl;
class TControlWidget;
class TControlScrollBar;
class TPopupMenu;

// A window procedure as a handler: what WindowProc holds.
using TWndMethodEvent = TEvent<TMessage &>;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

enum TShiftStateFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using TShiftState = unsigned;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TDragMode { dmManual, dmAutomatic };

// Sender, button, shift state, X, Y.
using TMouseEvent = TEvent<TComponent *, TMouseButton, TShiftState, Integer, Integer>;
// Sender, shift state, X, Y.
using TMouseMoveEvent = TEvent<TComponent *, TShiftState, Integer, Integer>;
// Sender, shift state, wheel delta, mouse position, var Handled.
using TMouseWheelEvent = TEvent<TComponent *, TShiftState, Integer, TPoint, bool &>;
// Sender, var Key, shift state.
using TKeyEvent = TEvent<TComponent *, Word &, TShiftState>;
// Sender, var Key.
using TKeyPressEvent = TEvent<TComponent *, QChar &>;
// The end of a drag: sender, the control it ended over (nullptr for none) and the point in
// its client coordinates.
using TEndDragEvent = TEvent<TComponent *, TComponent *, Integer, Integer>;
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
    // Where every message of the control is delivered: WndProc, unless another object put
    // a procedure of its own in front of it (it keeps the one it replaced and passes
    // messages on to it). Setting an empty handler gives WndProc back.
    TWndMethodEvent WindowProc() const;
    void SetWindowProc(const TWndMethodEvent &aProc);
    // Delivers a message through WindowProc.
    void DeliverMessage(TMessage &aMessage);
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

    // The help topic of the control (0: its parent's, or the program's main topic).
    Integer HelpContext = 0;

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TMouseWheelEvent OnMouseWheel;

    // The action the control stands for (nullptr: none): the control shows the action's
    // caption, enabled and visible state and hint and follows their changes; a click runs
    // the action unless the control has an OnClick of its own.
    TBasicAction *Action() const;
    void SetAction(TBasicAction *aAction);
    // Updates the control's action.
    void InitiateAction();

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
    std::unique_ptr<TActionLink> FActionLink;
    // Empty while WndProc is the window procedure.
    TWndMethodEvent FWindowProc;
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
