#pragma once
// A strip a few pixels wide at the screen border beside the contacts window: touching it with
// the pointer (or with something being dragged) shows the window on top for the moment, a
// click on it brings the window back for good. The window goes back (hidden again, or below
// the window that covered it) as soon as the pointer moves away from it, or a mouse button is
// pressed elsewhere before the pointer reached it.
//
// The pointer and the buttons must be read anywhere on the screen, not only over our own
// windows: an X11 display tells both, and also which windows of other programs lie above the
// tracked one; a Wayland session tells none of it, so there the strip is not made at all
// (MakeFormContactRestorer logs why, once).
//
// Main thread only, but for the click-wait thread, which reads the buttons and posts.
#include "platform/Thread.h"
#include "platform/WinTypes.h"
#include "ZUD/Shell/Data/ContactsWindowParts.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <memory>

// Where the pointer is and which buttons are down, anywhere on the screen.
class TScreenPointer
{
public:
    virtual ~TScreenPointer() = default;
    // The pointer's place in screen coordinates; false when it cannot be read. Main thread.
    virtual bool CursorPos(QPoint &aPos) = 0;
    // Whether the button is down now (0 left, 1 right); any thread.
    virtual bool ButtonDown(int aButton) = 0;
    // A visible window of another program that lies above aForm's window and overlaps it;
    // 0 for none, or where the display does not tell. Main thread.
    virtual unsigned long ForeignWindowAbove(QWidget *aForm) { return 0; }
    // Puts aForm's window directly below aWindow (another program's), without activating
    // it; false when that cannot be done (the window is gone). Main thread.
    virtual bool PlaceBelow(QWidget *aForm, unsigned long aWindow) { return false; }
};

// The display's pointer when the display tells it (X11); nullptr elsewhere, with aWhy set.
std::unique_ptr<TScreenPointer> MakeDesktopScreenPointer(QString &aWhy);

enum TTrackingFormState { tfsActive = 1, tfsWaitMouseClickOrMoveTo = 2, tfsIgnoreTrackingActivate = 4 };
using TTrackingFormStates = unsigned;

// The strip's message about a mouse button seen by the click-wait thread.
constexpr UINT WMU_MOUSE_BTN_CHANGED = 2235;

class TFormContactRestorerByClickAtScreenBorder;

// Watches the mouse buttons while the tracked window is shown for the moment: the first
// press seen is posted to the strip and ends the thread.
class TThreadClickWait : public TThread
{
public:
    TThreadClickWait(TFormContactRestorerByClickAtScreenBorder *aStrip, TScreenPointer *aPointer, const QRect &aRectFrom,
                     const QRect &aRectTo);

protected:
    void Execute() override;

private:
    TFormContactRestorerByClickAtScreenBorder *FHandle; // only the context of the posts
    TScreenPointer *FPointer;
    bool FLClickValue = false;
    bool FLClickValueAtStart = false;
    bool FRClickValue = false;
    bool FRClickValueAtStart = false;
    QRect FRectFrom;
    QRect FRectTo;
};

class TFormContactRestorerByClickAtScreenBorder : public QWidget, public TFormBorderRestorer
{
public:
    // aPointer must not be null; the strip keeps it.
    explicit TFormContactRestorerByClickAtScreenBorder(std::unique_ptr<TScreenPointer> aPointer);
    ~TFormContactRestorerByClickAtScreenBorder() override;

    QWidget *trackingForm() const { return FTrackingForm; }
    void SettrackingForm(QWidget *aForm);
    bool trackingFormStayOnTop() const { return FTrackingFormStayOnTop; }
    void SettrackingFormStayOnTop(bool aValue) { FTrackingFormStayOnTop = aValue; }
    void SetTrackingFormStaysOnTop(bool aValue) override { SettrackingFormStayOnTop(aValue); }

    // Puts the strip at the border beside the tracked window and keeps it on top.
    void UpdateStripPosition();
    // The border the strip belongs at: the right one when the window's centre is at or right
    // of the work area's centre.
    static bool StripAtRight(const QRect &aWindow, const QRect &aWorkArea);
    static QRect StripRect(const QRect &aWindow, const QRect &aWorkArea, int aBorderDelta);

    bool tryShowTrackingForm();
    void tryHideRestoreTrackingForm();

    TTrackingFormStates States() const { return FTrackingFormStates; }
    bool Waiting() const { return FTrackingFormStates & tfsWaitMouseClickOrMoveTo; }
    bool MouseIn() const { return FMouseIn; }
    int CountShow() const { return FCountShow; }
    bool ClickThreadRunning() const { return FThreadClickWait != nullptr; }
    QPoint PrevToRectMinDistance() const { return FPrevToRectMinDistance; }
    // The capture timer's tick, and a button reported by the click-wait thread (0 left, 1 right).
    void TimerMouseCaptureTick();
    void WMUMouseBtnChanged(WPARAM aValue, LPARAM aButton);

protected:
    void enterEvent(QEnterEvent *aEvent) override;
    void leaveEvent(QEvent *aEvent) override;
    void mouseMoveEvent(QMouseEvent *aEvent) override;
    void mouseReleaseEvent(QMouseEvent *aEvent) override;
    void dragEnterEvent(QDragEnterEvent *aEvent) override;
    void dragMoveEvent(QDragMoveEvent *aEvent) override;
    void dropEvent(QDropEvent *aEvent) override;
    bool eventFilter(QObject *aWatched, QEvent *aEvent) override;

private:
    void FormMouseEnter();
    void FormMouseLeave();
    void FormClick();
    void DragOver();
    void StartWaiting();
    void StopClickThread();
    void RaiseTrackingForm(bool aActivate);
    // Distance of aPos outside FPrevToRect on each axis, 0 inside.
    QPoint DistanceOutside(const QPoint &aPos) const;
    bool MayFollowMouse() const;
    bool PointerOverTrackingForm() const;

    QTimer FTimerMouseCapture;
    QTimer FTimerUpdateTopmost;
    std::unique_ptr<TThreadClickWait> FThreadClickWait;
    bool FMouseIn = false;
    int FBorderDelta = 1;
    bool FPrevWndVisible = false;
    HWND FPrevActiveWindow = 0;
    HWND FPrevOverrideWndHandle = 0;
    // Another program's window that covered the tracked window (the display's id), when no
    // window of ours did.
    unsigned long FPrevOverrideForeign = 0;
    QRect FPrevToRect;
    QPoint FPrevToRectMinDistance{-1, -1};
    TTrackingFormStates FTrackingFormStates = 0;
    QPointer<QWidget> FTrackingForm;
    bool FTrackingFormStayOnTop = false;
    // A drag over the strip counts as the pointer being over it until 200 ms after the last.
    QTimer FTimerDragOver;
    int FCountShow = 0;
    bool FDragOwerNow = false;
    std::unique_ptr<TScreenPointer> FPointer;
};

// The contacts window's strip: nullptr where the display cannot tell the pointer (logged once).
std::unique_ptr<TFormContactRestorerByClickAtScreenBorder> MakeFormContactRestorer(QWidget *aTrackingForm);
