#pragma once
// The window a popup menu shows its items in: a frameless popup that measures its rows
// through the menu's items, draws them (their own drawing for an owner-drawn menu, the
// classic look otherwise, with the submenu arrow either way) and tracks the user:
// - the pointer selects the row under it; resting on a row with items under it opens its
//   submenu beside the row, resting on another row closes it; a press on such a row opens
//   it at once;
// - releasing a button on an enabled row chooses it; a press outside every window of the
//   menu closes the menu without a command;
// - a menu taller than the work area scrolls with the wheel, with the selection and, as
//   Qt's menus do, with the pointer resting on the arrow strips at its top and bottom;
// - the release of the press that opened the menu chooses nothing unless the pointer moved
//   first: a menu that opens over its button does not run the row under it;
// - Up and Down move between enabled rows (round the ends), Home and End go to the ends,
//   Right or Enter opens a submenu with its first row selected, Left or Esc closes a
//   submenu, Esc on the first window or Alt closes the menu, Enter chooses, and a row's
//   accelerator letter (after "&", else its first letter) chooses it or selects the next
//   row with that letter.
// The menu owns the first window; each window owns the one its submenu opens in.
#include "platform/ui/CustomControl.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class TPopupMenuWindow : public TCustomControl
{
public:
    TPopupMenuWindow(TPopupMenu *aMenu, TPopupMenuWindow *aParentWindow);
    ~TPopupMenuWindow() override;

    void WndProc(TMessage &aMessage) override;

    TPopupMenu *Menu() const { return FMenu; }
    // The item whose items the window shows.
    TMenuItem *MenuItem() const { return FItem; }
    TPopupMenuWindow *ParentWindow() const { return FParentWindow; }
    // The window of the open submenu; nullptr when none is open.
    TPopupMenuWindow *SubMenuWindow() const;
    // The last open window of the chain that starts here.
    TPopupMenuWindow *Innermost();
    bool IsOpen() const { return FOpen; }
    Integer PPI() const { return FPPI; }

    // The rows: the visible items in order, with their rectangles in client coordinates
    // (where they stand now: a menu taller than the work area scrolls).
    Integer RowCount() const { return static_cast<Integer>(FRows.size()); }
    TMenuItem *RowItem(Integer aRow) const;
    TRect RowRect(Integer aRow) const;
    Integer RowOf(const TMenuItem *aItem) const;
    Integer SelectedRow() const { return FSelected; }
    TMenuItem *SelectedItem() const { return RowItem(FSelected); }
    // The row at a client point (-1 for none).
    Integer RowAt(const TPoint &aPoint) const;
    // How far the rows are scrolled up (0 unless the menu is taller than the work area).
    Integer ScrollOffset() const { return FScroll; }
    void ScrollTo(Integer aOffset);
    // The arrow strips of a menu taller than the work area (empty rectangles otherwise), in
    // client coordinates.
    TRect UpScrollerRect() const;
    TRect DownScrollerRect() const;

    // Shows aItem's items with the window's corner at the screen point, aligned by the TPM_
    // flags, at the density aPPI.
    void Open(TMenuItem *aItem, const TPoint &aAt, UINT aFlags, Integer aPPI);
    // Selects a row (-1: none) and reports it.
    void Select(Integer aRow);
    // Opens the selected row's submenu (with its first row selected when asked).
    void OpenSubMenu(bool aSelectFirst);
    void CloseSubMenu();
    // Closes every window of the menu; a non-zero command is the chosen item's.
    void CloseAll(Word aCommand);
    // Measures the rows again (an item changed); aGoing is an item on its way out.
    void Relayout(TMenuItem *aGoing);
    // The menu is gone: the window no longer speaks for it.
    void DetachMenu();
    // Whether a message of this window or of one it opened is being handled now.
    bool Busy() const;

protected:
    QWidget *CreateWidget() override;
    void Paint() override;

private:
    struct TRow
    {
        TMenuItem *Item;
        TRect Rect;
    };
    TPopupMenuWindow *Root();
    // The window of the chain that starts at the root under a screen point.
    TPopupMenuWindow *WindowAt(const TPoint &aScreen);
    void MeasureRows();
    std::vector<TMenuItem *> ShownItems(TMenuItem *aGoing) const;
    void ApplyMenuFont(TCanvas &aCanvas) const;
    void PlaceAt(const TPoint &aAt, UINT aFlags);
    void PlaceBeside(const TRect &aRowOnScreen);
    void ShowWindow();
    void HideChain();
    void DrawClassicRow(TCanvas &aCanvas, const TRow &aRow, bool aSelected);
    void DrawArrow(TCanvas &aCanvas, const TRect &aRect, TColor aColor);
    void ClassicSize(TCanvas &aCanvas, TMenuItem *aItem, Integer &aWidth, Integer &aHeight);
    TCustomImageList *ImagesOf(TMenuItem *aItem) const;
    void ReportSelection();
    void ArmSubMenuTimer();
    void StopSubMenuTimer();
    void SubMenuTimer();
    bool Selectable(Integer aRow) const;
    void MoveSelection(Integer aStep);
    void KeyPressed(TMessage &aMessage);
    void CharTyped(QChar aChar);
    void Choose(Integer aRow);
    TRect InnerRect() const;
    void EnsureRowVisible(Integer aRow);
    Integer ScrollerSpace() const;
    void DrawScroller(TCanvas &aCanvas, const TRect &aRect, bool aUp);
    // The strip under a client point scrolls the rows while the pointer rests on it.
    void TrackScroller(const TPoint &aClient);
    void ScrollTimer();
    void MouseWheel(const TPoint &aScreen, Integer aDelta);
    void MouseMoved(const TPoint &aScreen);
    void MousePressed(const TPoint &aScreen);
    void MouseReleased(const TPoint &aScreen);
    void ShowRowHint(THintInfo &aInfo);

    TPopupMenu *FMenu;
    TPopupMenuWindow *FParentWindow;
    TMenuItem *FItem = nullptr;
    std::unique_ptr<TPopupMenuWindow> FSubMenu;
    std::vector<TRow> FRows;
    Integer FSelected = -1;
    Integer FPPI = 96;
    Integer FScroll = 0;
    Integer FContentHeight = 0;
    bool FOpen = false;
    // The window that was active when the menu opened: it is active again once the menu
    // closes, as menus never take the activation for good.
    QPointer<QWidget> FReturnActivation;
    bool FTimerArmed = false;
    // -1 or 1 while the pointer rests on an arrow strip, else 0.
    Integer FScrollDirection = 0;
    // Where the pointer was when the menu opened, and whether a button went down on the menu
    // since: until either, a release chooses nothing.
    TPoint FOpenCursor;
    bool FPressedSinceOpen = false;
    bool FClosing = false;
    int FBusy = 0;
};
