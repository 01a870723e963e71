/*
 * Shows a popup menu as a chain of popup windows, one for the menu and one for each open submenu,
 * and reports the chosen command. Open and OpenSubMenu share one path: measure the rows, place the
 * window, show it. WndProc hands mouse messages in screen coordinates to the root window, which
 * finds the window they concern, and keys to the innermost open one. Every closing with a result
 * goes through CloseAll, which hides the chain and then tells the menu. Messages sent to the
 * menu's owner can run handlers that close or detach the menu, so state is tested again after
 * them.
 */
#include "platform/ui/PopupMenuWindow.h"

#include "platform/Messages.h"
#include "platform/ui/ControlWidget.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/MenuLooks.h"
#include "platform/ui/Screen.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// Both timers run on the window's own handle, so the ids must differ: WndProc tells them apart by
// WParam.
constexpr UINT_PTR kSubMenuTimer = 1;
constexpr UINT_PTR kScrollTimer = 2;

// A row's accelerator: the letter after a single "&", else the caption's first letter.
QChar MenuRowHotkey(const QString &aCaption)
{
    // The loop stops one short of the end, so a lone "&" as the last character counts as no mark
    // and aCaption[i + 1] always exists.
    for (qsizetype i = 0; i + 1 < aCaption.size(); ++i) {
        if (aCaption[i] != QLatin1Char('&'))
            continue;
        if (aCaption[i + 1] != QLatin1Char('&'))
            return aCaption[i + 1].toUpper();
        // Steps over the second half of a doubled "&", which stands for a plain ampersand. In
        // "Save && &Close" the pair at 5 and 6 is skipped and the "&" at 8 gives "C".
        ++i;
    }
    for (QChar c : aCaption)
        if (c.isLetterOrNumber())
            return c.toUpper();
    // A null character matches no typed letter, since CharTyped drops codes below 32.
    return QChar();
}

// The part of the monitor at the point that menus may cover. PlaceAt, PlaceBeside and Relayout
// keep windows inside it.
TRect WorkAreaAt(const TPoint &aPoint)
{
    TMonitor m;
    if (Screen().MonitorFromPoint(aPoint, m))
        return m.WorkareaRect;
    // With no monitor found the area is practically unlimited. A quarter of the int range on each
    // side leaves room to take its width or add a menu's size to an edge without overflow.
    return Rect(INT_MIN / 4, INT_MIN / 4, INT_MAX / 4, INT_MAX / 4);
}

// Counts the messages a window is handling, so that a menu freed meanwhile leaves the
// window to go once they are over.
class TBusyScope
{
public:
    // The count goes down in the destructor, so each return from a message handler, and an
    // exception too, restores it.
    explicit TBusyScope(int &aCount) : FCount(aCount) { ++FCount; }
    ~TBusyScope() { --FCount; }
    // A copy would count down a second time for one count up.
    TBusyScope(const TBusyScope &) = delete;
    TBusyScope &operator=(const TBusyScope &) = delete;

private:
    // A reference to the window's own counter, so the window has to outlive the scope. Busy tells
    // whether it does yet.
    int &FCount;
};

} // namespace

// A null aParentWindow makes this the root of the chain; a submenu's window gets the window that
// opened it. No component owns the control, so whoever creates it must free it: FSubMenu does that
// for submenus.
TPopupMenuWindow::TPopupMenuWindow(TPopupMenu *aMenu, TPopupMenuWindow *aParentWindow)
    : TCustomControl(nullptr), FMenu(aMenu), FParentWindow(aParentWindow)
{
    FVisible = false;
    ShowHint = true;
    ParentShowHint = false;
    EnsureWidget();
}

// The submenu's window goes while this one is still whole, because it holds a plain pointer back
// here in FParentWindow.
TPopupMenuWindow::~TPopupMenuWindow()
{
    Destroying();
    FSubMenu.reset();
}

// The widget is a top-level popup without a system frame, so Paint draws the border and the layout
// leaves FrameWidth free on each side.
QWidget *TPopupMenuWindow::CreateWidget()
{
    auto *w = new TControlWidget(this, nullptr, Qt::Popup | Qt::FramelessWindowHint);
    w->setAttribute(Qt::WA_X11NetWmWindowTypePopupMenu, true);
    // A press outside that closes the menu is not passed on to the window under it.
    w->setAttribute(Qt::WA_NoMouseReplay, true);
    return w;
}

// FSubMenu is kept after its first use and only hidden, so a pointer that is set does not mean an
// open submenu. FOpen decides.
TPopupMenuWindow *TPopupMenuWindow::SubMenuWindow() const
{
    return FSubMenu && FSubMenu->FOpen ? FSubMenu.get() : nullptr;
}

// Follows the open submenus down to the last one, the window that takes the keys.
TPopupMenuWindow *TPopupMenuWindow::Innermost()
{
    TPopupMenuWindow *w = this;
    while (TPopupMenuWindow *next = w->SubMenuWindow())
        w = next;
    return w;
}

TPopupMenuWindow *TPopupMenuWindow::Root()
{
    TPopupMenuWindow *w = this;
    while (w->FParentWindow)
        w = w->FParentWindow;
    return w;
}

// True while this window or a submenu below it is inside WndProc. Freeing the window then would
// pull it from under a running handler.
bool TPopupMenuWindow::Busy() const
{
    return FBusy > 0 || (FSubMenu && FSubMenu->Busy());
}

// Any row number may be passed, -1 included: out of range gives nullptr, which lets callers feed
// it the answer of RowAt directly.
TMenuItem *TPopupMenuWindow::RowItem(Integer aRow) const
{
    return aRow >= 0 && aRow < RowCount() ? FRows[static_cast<size_t>(aRow)].Item : nullptr;
}

// Stored rectangles ignore scrolling. This moves them into client coordinates, down by the upper
// scroll strip and up by the scroll offset: a stored top of 100 with a strip of 12 and an offset
// of 30 comes out at 82.
TRect TPopupMenuWindow::RowRect(Integer aRow) const
{
    if (aRow < 0 || aRow >= RowCount())
        return TRect();
    TRect r = FRows[static_cast<size_t>(aRow)].Rect;
    OffsetRect(r, 0, ScrollerSpace() - FScroll);
    return r;
}

// Height of one scroll strip, or 0 when all rows fit. The test uses the height without strips,
// since the strips exist only once the rows overflow. Sizes in MenuLooks are for 96 pixels per
// inch: 10 becomes 15 at 144.
Integer TPopupMenuWindow::ScrollerSpace() const
{
    const Integer frame = MenuLooks().FrameWidth;
    return FContentHeight > FHeight - 2 * frame ? MulDiv(MenuLooks().ScrollerHeight, FPPI, 96) : 0;
}

// The area rows are seen in, between the frame and any scroll strips. The max calls keep it empty,
// not inverted, when the window is too small.
TRect TPopupMenuWindow::InnerRect() const
{
    const Integer frame = MenuLooks().FrameWidth;
    const Integer strip = ScrollerSpace();
    return Rect(frame, frame + strip, std::max(frame, FWidth - frame), std::max(frame + strip, FHeight - frame - strip));
}

TRect TPopupMenuWindow::UpScrollerRect() const
{
    const Integer frame = MenuLooks().FrameWidth;
    const Integer strip = ScrollerSpace();
    return strip > 0 ? Rect(frame, frame, FWidth - frame, frame + strip) : TRect();
}

TRect TPopupMenuWindow::DownScrollerRect() const
{
    const Integer frame = MenuLooks().FrameWidth;
    const Integer strip = ScrollerSpace();
    return strip > 0 ? Rect(frame, FHeight - frame - strip, FWidth - frame, FHeight - frame) : TRect();
}

// Compares pointers only and never reads the item, so it may be asked about an item that has
// already left the rows. The answer is then -1.
Integer TPopupMenuWindow::RowOf(const TMenuItem *aItem) const
{
    for (Integer i = 0; i < RowCount(); ++i)
        if (FRows[static_cast<size_t>(i)].Item == aItem)
            return i;
    return -1;
}

// The inner area is tested first because a row scrolled partly out of view still has a rectangle
// reaching under the strips or the frame.
Integer TPopupMenuWindow::RowAt(const TPoint &aPoint) const
{
    if (!InnerRect().Contains(aPoint))
        return -1;
    for (Integer i = 0; i < RowCount(); ++i)
        if (RowRect(i).Contains(aPoint))
            return i;
    return -1;
}

// The offset runs from 0 to the content that does not fit: 500 of content in 300 of room allows 0
// to 200. Callers may pass an offset beyond either end and rely on the clamp.
void TPopupMenuWindow::ScrollTo(Integer aOffset)
{
    const Integer room = std::max<Integer>(0, FContentHeight - InnerRect().Height());
    aOffset = std::clamp<Integer>(aOffset, 0, room);
    if (aOffset == FScroll)
        return;
    FScroll = aOffset;
    Invalidate();
}

// Starts or stops scrolling as the mouse enters or leaves a strip. It acts only when the direction
// changes, so moving within a strip does not restart the interval. MouseMoved passes (-1, -1), a
// point in neither strip, to stop it.
void TPopupMenuWindow::TrackScroller(const TPoint &aClient)
{
    const Integer direction = UpScrollerRect().Contains(aClient) ? -1 : DownScrollerRect().Contains(aClient) ? 1 : 0;
    if (direction == FScrollDirection)
        return;
    FScrollDirection = direction;
    if (direction == 0) {
        KillTimer(Handle(), kScrollTimer);
        return;
    }
    // The first step comes at once and the timer brings the later ones. ScrollTimer resets the
    // direction if the window cannot scroll, hence the second test before the timer is set.
    ScrollTimer();
    if (FScrollDirection != 0)
        SetTimer(Handle(), kScrollTimer, static_cast<UINT>(MenuLooks().ScrollIntervalMs));
}

// Ticks go on at the end of the list, where the clamp in ScrollTo makes them do nothing. Only a
// closed window, an empty one or a direction of 0 ends the timer here.
void TPopupMenuWindow::ScrollTimer()
{
    if (!FOpen || FScrollDirection == 0 || RowCount() == 0) {
        FScrollDirection = 0;
        KillTimer(Handle(), kScrollTimer);
        return;
    }
    // A step is the rows' mean height, as for a notch of the wheel.
    const Integer step = std::max<Integer>(1, FContentHeight / RowCount());
    ScrollTo(FScroll + FScrollDirection * step);
}

// Scrolls by just the part that sticks out: with an inner area from 20 to 320, a row from 310 to
// 334 moves the content by 14. Row -1 is ignored, so Select can call this when it clears the
// selection.
void TPopupMenuWindow::EnsureRowVisible(Integer aRow)
{
    if (aRow < 0 || aRow >= RowCount())
        return;
    const TRect inner = InnerRect();
    const TRect r = RowRect(aRow);
    if (r.Top < inner.Top)
        ScrollTo(FScroll - (inner.Top - r.Top));
    else if (r.Bottom > inner.Bottom)
        ScrollTo(FScroll + (r.Bottom - inner.Bottom));
}

// The test for keys and letters, which skip dividers and disabled rows. The mouse does not use it:
// MouseMoved selects a disabled row under the cursor as well.
bool TPopupMenuWindow::Selectable(Integer aRow) const
{
    const TMenuItem *item = RowItem(aRow);
    return item && !item->IsLine() && item->Enabled();
}

// ---------------------------------------------------------------- measuring and placing

void TPopupMenuWindow::ApplyMenuFont(TCanvas &aCanvas) const
{
    // Sets the canvas up afresh for each row, because a default item turns the font bold and
    // owner-draw handlers may change anything on it. Measuring and painting both start here, so
    // that their sizes agree.
    const TFont &system = SystemMenuFont();
    aCanvas.Font().Assign(system);
    aCanvas.Font().PixelsPerInch = FPPI;
    // Scales the height from the system font's resolution to this window's: -12 at 96 becomes -18
    // at 144. A resolution of 0 is read as 96, which avoids dividing by zero.
    aCanvas.Font().SetHeight(MulDiv(system.Height(), FPPI, system.PixelsPerInch > 0 ? system.PixelsPerInch : 96));
    aCanvas.Font().SetColor(MenuLooks().TextColor);
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(FMenu ? FMenu->WindowColor() : MenuLooks().WindowColor);
    aCanvas.Pen().SetColor(clBlack);
    aCanvas.Pen().SetWidth(1);
    aCanvas.Pen().SetStyle(psSolid);
}

// A submenu's own image list goes before the menu's. The answer may be nullptr, so callers test
// it.
TCustomImageList *TPopupMenuWindow::ImagesOf(TMenuItem *aItem) const
{
    if (aItem && aItem->Parent() && aItem->Parent()->SubMenuImages())
        return aItem->Parent()->SubMenuImages();
    return FMenu ? FMenu->Images() : nullptr;
}

// Size of a row drawn in the standard way. The sums here must match the columns in DrawClassicRow,
// or captions and shortcuts would run into each other. It may leave the font bold.
void TPopupMenuWindow::ClassicSize(TCanvas &aCanvas, TMenuItem *aItem, Integer &aWidth, Integer &aHeight)
{
    const TMenuLooks &l = MenuLooks();
    const auto px = [this](Integer v) { return MulDiv(v, FPPI, 96); };
    if (aItem->IsLine()) {
        aHeight = px(l.SeparatorHeight);
        aWidth = px(l.CheckColumn) + px(l.ArrowColumn);
        return;
    }
    if (aItem->Default())
        aCanvas.Font().SetStyle(aCanvas.Font().Style() | fsBold);
    aHeight = aCanvas.TextHeight(QStringLiteral("Ag")) + 2 * px(l.RowPadding);
    TCustomImageList *images = ImagesOf(aItem);
    if (images && aItem->ImageIndex() >= 0)
        aHeight = std::max(aHeight, images->Height() + px(l.RowPadding));
    aWidth = px(l.CheckColumn) + px(l.CaptionGap) + aCanvas.TextWidth(StripHotkey(aItem->Caption())) + px(l.ArrowColumn);
    const QString shortcut = ShortCutToText(aItem->ShortCut());
    if (!shortcut.isEmpty())
        aWidth += px(l.ShortCutGap) + aCanvas.TextWidth(shortcut);
}

// A null aGoing means that no item is being removed, so every visible item counts.
void TPopupMenuWindow::MeasureRows()
{
    Relayout(nullptr);
}

// The items the window shows: the visible ones, without a divider at the top or the bottom
// or right under another (the items between them may have been hidden for this showing).
std::vector<TMenuItem *> TPopupMenuWindow::ShownItems(TMenuItem *aGoing) const
{
    std::vector<TMenuItem *> shown;
    // A divider waits here until an ordinary item follows it. The sequence divider, A, divider,
    // divider, B, divider gives A, divider, B: the first has nothing above it, the third finds one
    // already waiting and the last is never followed.
    TMenuItem *lineDue = nullptr;
    for (Integer i = 0; i < FItem->Count(); ++i) {
        TMenuItem *item = FItem->Items(i);
        if (!item->Visible() || item == aGoing)
            continue;
        if (item->IsLine()) {
            if (!shown.empty() && !lineDue)
                lineDue = item;
            continue;
        }
        if (lineDue)
            shown.push_back(lineDue);
        lineDue = nullptr;
        shown.push_back(item);
    }
    return shown;
}

// Rebuilds the rows and fits the window, and any open submenu, to them. aGoing is an item about to
// leave the menu: it is left out even if the parent item still lists it.
void TPopupMenuWindow::Relayout(TMenuItem *aGoing)
{
    if (!FItem)
        return;
    // A window whose items go (or that sits under an item that goes) closes with the ones
    // it opened.
    for (TMenuItem *i = FItem; i && aGoing; i = i->Parent())
        if (i == aGoing) {
            // A submenu closes through its parent, which hides it with all below it. The root has
            // no parent, so the whole menu ends with command 0, nothing chosen.
            if (FParentWindow)
                FParentWindow->CloseSubMenu();
            else
                CloseAll(0);
            return;
        }
    // The selection is remembered by item, since row numbers shift when items come or go. It must
    // be read before the rows are cleared.
    TMenuItem *selected = SelectedItem();
    FRows.clear();
    TBitmap measure(1, 1);
    TCanvas &c = measure.Canvas();
    const Integer frame = MenuLooks().FrameWidth;
    Integer y = frame;
    Integer width = 0;
    for (TMenuItem *item : ShownItems(aGoing)) {
        Integer w = 0, h = 0;
        ApplyMenuFont(c);
        ClassicSize(c, item, w, h);
        if (FMenu && FMenu->OwnerDraw()) {
            // ClassicSize may have left the font bold, so it is set again before the handler
            // measures with it. The handler receives the standard size as its starting value.
            ApplyMenuFont(c);
            try {
                item->MeasureItem(c, w, h);
            } catch (...) {
                // A handler that throws is reported and its row keeps the size reached so far; the
                // other rows are still measured.
                ReportUnhandledException("TPopupMenuWindow.MeasureRows");
            }
        }
        // A handler may answer a negative size, which would make rows overlap.
        w = std::max<Integer>(w, 0);
        h = std::max<Integer>(h, 0);
        FRows.push_back({item, Rect(frame, y, frame, y + h)});
        y += h;
        width = std::max(width, w);
    }
    // All rows take the width of the widest, known only once the last has been measured.
    for (TRow &r : FRows)
        r.Rect.Right = frame + width;
    FSelected = selected ? RowOf(selected) : -1;
    // y started at the frame, so subtracting it leaves the height of the rows alone.
    FContentHeight = y - frame;
    const Integer fullWidth = width + 2 * frame;
    const Integer fullHeight = y + frame;
    if (FOpen) {
        const TRect work = WorkAreaAt(Point(FLeft, FTop));
        const Integer height = std::min(fullHeight, work.Height());
        // An open window keeps its place and moves up only when its new height would pass the
        // bottom: with a work area from 0 to 1040, a top of 900 and a height of 300, the top
        // becomes 740.
        SetBounds(FLeft, std::min(FTop, std::max(work.Top, work.Bottom - height)), fullWidth, height);
        // Passing the current offset clamps it again, as there may now be less to scroll.
        ScrollTo(FScroll);
        Invalidate();
        if (FSubMenu && FSubMenu->FOpen) {
            // The submenu's item may have lost its row; then the submenu has nothing to hang from
            // and closes. Otherwise its own rows are laid out again too.
            if (RowOf(FSubMenu->FItem) < 0)
                CloseSubMenu();
            else
                FSubMenu->Relayout(aGoing);
        }
    } else {
        // A closed window gets only its wanted size. PlaceAt and PlaceBeside read it next and cut
        // the height to the work area.
        FWidth = fullWidth;
        FHeight = fullHeight;
    }
}

// Places the root window at the point the caller asked for. The size must have been measured
// before. A menu taller than the work area is cut to it, and its rows then scroll.
void TPopupMenuWindow::PlaceAt(const TPoint &aAt, UINT aFlags)
{
    const TRect work = WorkAreaAt(aAt);
    const Integer w = FWidth;
    const Integer h = std::min(FHeight, work.Height());
    Integer x = aAt.X;
    if (aFlags & TPM_RIGHTALIGN)
        x -= w;
    else if (aFlags & TPM_CENTERALIGN)
        x -= w / 2;
    Integer y = aAt.Y;
    // Where it does not fit below or to the right of the point it opens above or to the
    // left of it, else as far in as the work area lets it.
    if (y + h > work.Bottom)
        y = aAt.Y - h >= work.Top ? aAt.Y - h : work.Bottom - h;
    // With a right edge of 1920, a width of 200 and a point at 1800, the menu would end at 2000,
    // so it opens to the left at 1600.
    if (x + w > work.Right)
        x = (!(aFlags & TPM_RIGHTALIGN) && aAt.X - w >= work.Left) ? aAt.X - w : work.Right - w;
    // The left and top limits come last and win, so the start of an oversized menu stays visible.
    x = std::max(x, work.Left);
    y = std::max(y, work.Top);
    SetBounds(x, y, w, h);
}

void TPopupMenuWindow::PlaceBeside(const TRect &aRowOnScreen)
{
    const Integer frame = MenuLooks().FrameWidth;
    const TRect parent = FParentWindow->BoundsRect();
    const TRect work = WorkAreaAt(aRowOnScreen.TopLeft());
    const Integer w = FWidth;
    const Integer h = std::min(FHeight, work.Height());
    // The submenu overlaps its parent by one frame on either side, so the two borders lie on each
    // other without a gap.
    const Integer right = parent.Right - frame;
    const Integer left = parent.Left + frame - w;
    const bool rtl = FMenu && FMenu->UseRightToLeftReading();
    Integer x;
    // Right-to-left menus try the left side first. The other side is the fallback, and the clamp
    // below pulls the window in if neither fits.
    if (rtl)
        x = left >= work.Left ? left : right;
    else
        x = right + w <= work.Right ? right : left;
    // std::clamp needs an upper limit no lower than the lower one; the inner max ensures that when
    // the submenu is wider than the work area.
    x = std::clamp(x, work.Left, std::max(work.Left, work.Right - w));
    // Raised by the frame so that the submenu's first row lines up with the row that opened it.
    Integer y = aRowOnScreen.Top - frame;
    if (y + h > work.Bottom)
        y = work.Bottom - h;
    y = std::max(y, work.Top);
    SetBounds(x, y, w, h);
}

// The flags are set before the widget shows, because WndProc ignores mouse and key input while
// FOpen is false.
void TPopupMenuWindow::ShowWindow()
{
    FOpen = true;
    FClosing = false;
    FVisible = true;
    FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
    FWidget->show();
    Invalidate();
}

void TPopupMenuWindow::Open(TMenuItem *aItem, const TPoint &aAt, UINT aFlags, Integer aPPI)
{
    // Opening again while open hides the old chain quietly, without telling the menu that tracking
    // ended.
    if (FOpen)
        HideChain();
    // The active window is noted before the popup shows, so that HideChain can activate it again.
    // Another popup is not noted.
    QWidget *active = QApplication::activeWindow();
    FReturnActivation = active && active->windowType() != Qt::Popup ? active : nullptr;
    FItem = aItem;
    FPPI = aPPI;
    FSelected = -1;
    FScroll = 0;
    // MouseReleased compares with this position to recognise the release that belongs to the
    // opening press.
    FOpenCursor = Screen().CursorPos();
    FPressedSinceOpen = false;
    MeasureRows();
    PlaceAt(aAt, aFlags);
    ShowWindow();
}

// ---------------------------------------------------------------- selection and submenus

void TPopupMenuWindow::Select(Integer aRow)
{
    // -1 clears the selection. Choosing the current row again does nothing, so mouse moves within
    // a row send no repeated notices.
    if (aRow < -1 || aRow >= RowCount() || aRow == FSelected)
        return;
    FSelected = aRow;
    EnsureRowVisible(aRow);
    Invalidate();
    // This comes last because its handler may close the menu or change its rows. Callers test
    // FOpen before they go on.
    ReportSelection();
}

// Tells the menu's owner which item is highlighted and in what state. Clearing the selection sends
// nothing.
void TPopupMenuWindow::ReportSelection()
{
    TMenuItem *item = SelectedItem();
    if (!item || !FMenu || !FItem)
        return;
    Word flags = MF_HILITE;
    if (item->HasSubMenu())
        flags |= MF_POPUP;
    if (!item->Enabled())
        flags |= MF_GRAYED | MF_DISABLED;
    if (item->Checked())
        flags |= MF_CHECKED;
    if (item->IsLine())
        flags |= MF_SEPARATOR;
    if (FMenu->OwnerDraw())
        flags |= MF_OWNERDRAW;
    SendMessage(FMenu->FTrackOwner, WM_MENUSELECT, MAKEWPARAM(item->Command(), flags), static_cast<LPARAM>(FItem->Handle()));
}

// Steps to the next selectable row and wraps around: of 5 rows, 4 plus 1 gives 0 and 0 minus 1
// gives 4. From no selection it begins at the first or last row. It tries at most one full round,
// so a menu without selectable rows leaves the selection alone.
void TPopupMenuWindow::MoveSelection(Integer aStep)
{
    const Integer n = RowCount();
    Integer i = FSelected;
    for (Integer k = 0; k < n; ++k) {
        i = i < 0 ? (aStep > 0 ? 0 : n - 1) : (i + aStep + n) % n;
        if (Selectable(i)) {
            Select(i);
            return;
        }
    }
}

void TPopupMenuWindow::ArmSubMenuTimer()
{
    FTimerArmed = true;
    SetTimer(Handle(), kSubMenuTimer, static_cast<UINT>(std::max<Integer>(FMenu ? FMenu->SubMenuDelay : 0, 0)));
}

void TPopupMenuWindow::StopSubMenuTimer()
{
    if (!FTimerArmed)
        return;
    FTimerArmed = false;
    KillTimer(Handle(), kSubMenuTimer);
}

// One delay serves both jobs: closing the submenu of a row the mouse has left and opening that of
// the row it rests on. Stopping the timer first makes it fire once.
void TPopupMenuWindow::SubMenuTimer()
{
    StopSubMenuTimer();
    if (!FOpen)
        return;
    TMenuItem *item = SelectedItem();
    if (FSubMenu && FSubMenu->FOpen && FSubMenu->FItem != item)
        CloseSubMenu();
    if (item && item->HasSubMenu() && !SubMenuWindow())
        OpenSubMenu(false);
}

void TPopupMenuWindow::OpenSubMenu(bool aSelectFirst)
{
    TMenuItem *item = SelectedItem();
    if (!FOpen || !FMenu || !item || !item->HasSubMenu() || !item->Enabled())
        return;
    StopSubMenuTimer();
    if (TPopupMenuWindow *open = SubMenuWindow()) {
        // The right submenu is already open, so a key press only moves into it, and a selection
        // there is kept.
        if (open->FItem == item) {
            if (aSelectFirst && open->FSelected < 0)
                open->MoveSelection(1);
            return;
        }
        CloseSubMenu();
    }
    // The item hears of it first and may fill its submenu now.
    SendMessage(FMenu->FTrackOwner, WM_INITMENUPOPUP, item->Handle(), MAKELPARAM(FSelected, 0));
    // The handler may have closed the menu or detached it, which clears FMenu.
    if (!FMenu || !FOpen)
        return;
    // The handler may have rebuilt the rows as well, so the item is looked up again. The row is
    // tested before the item is touched, as an item without a row may be gone.
    const Integer row = RowOf(item);
    if (row < 0 || row != FSelected || !item->HasSubMenu())
        return;
    // The window is made on first use and then serves every submenu of this level.
    if (!FSubMenu)
        FSubMenu = std::make_unique<TPopupMenuWindow>(FMenu, this);
    TPopupMenuWindow *sub = FSubMenu.get();
    sub->FItem = item;
    sub->FPPI = FPPI;
    sub->FSelected = -1;
    sub->FScroll = 0;
    sub->MeasureRows();
    const TRect r = RowRect(row);
    const TPoint tl = ClientToScreen(r.TopLeft());
    // The row's rectangle goes over in screen coordinates, as the submenu is a top-level window
    // and not a child of this one.
    sub->PlaceBeside(Bounds(tl.X, tl.Y, r.Width(), r.Height()));
    sub->ShowWindow();
    if (aSelectFirst)
        sub->MoveSelection(1);
}

void TPopupMenuWindow::CloseSubMenu()
{
    if (FSubMenu)
        FSubMenu->HideChain();
}

// Hides the submenus first, then this window. It can be called on a closed window, where it only
// stops the timers. It does not tell the menu; CloseAll does.
void TPopupMenuWindow::HideChain()
{
    if (FSubMenu)
        FSubMenu->HideChain();
    StopSubMenuTimer();
    if (FScrollDirection != 0) {
        FScrollDirection = 0;
        KillTimer(Handle(), kScrollTimer);
    }
    if (!FOpen)
        return;
    FOpen = false;
    FSelected = -1;
    FVisible = false;
    if (FWidget)
        FWidget->hide();
    // Only the root gives activation back, since only Open notes a window to return to.
    if (!FParentWindow && FReturnActivation && FReturnActivation->isVisible())
        FReturnActivation->activateWindow();
}

// Ends the whole menu from any window of the chain. aCommand is the chosen item's command, or 0
// when the menu is dismissed.
void TPopupMenuWindow::CloseAll(Word aCommand)
{
    TPopupMenuWindow *root = Root();
    if (!root->FOpen || root->FClosing)
        return;
    // Hiding may bring another close request while the root still counts as open. The flag turns
    // it away, so the menu is told once. ShowWindow clears it.
    root->FClosing = true;
    root->HideChain();
    Application().CancelHint();
    // The menu's handlers may free the menu and this window's owner: nothing of ours is
    // used after this call.
    if (TPopupMenu *menu = root->FMenu)
        menu->TrackingEnded(aCommand);
}

// Cuts the chain off from its menu. Hidden submenu windows stay for reuse, so each of them must
// drop its pointers too. Without FMenu, WndProc takes no further mouse or key input.
void TPopupMenuWindow::DetachMenu()
{
    HideChain();
    // The items go with the menu: nothing of them is kept.
    for (TPopupMenuWindow *w = this; w; w = w->FSubMenu.get()) {
        w->FMenu = nullptr;
        w->FItem = nullptr;
        w->FRows.clear();
    }
}

void TPopupMenuWindow::Choose(Integer aRow)
{
    TMenuItem *item = RowItem(aRow);
    if (!item || item->IsLine() || !item->Enabled())
        return;
    if (item->HasSubMenu()) {
        Select(aRow);
        OpenSubMenu(true);
        return;
    }
    // The command is read before the call, because handlers run by CloseAll may free the item.
    CloseAll(item->Command());
}

// ---------------------------------------------------------------- input

TPopupMenuWindow *TPopupMenuWindow::WindowAt(const TPoint &aScreen)
{
    // The search goes from the innermost window outwards, since a submenu lies over the edge of
    // its parent.
    for (TPopupMenuWindow *w = Root()->Innermost(); w; w = w->FParentWindow)
        if (w->FOpen && w->BoundsRect().Contains(aScreen))
            return w;
    return nullptr;
}

// Runs on the root for a move over any window of the chain. Windows the mouse is not in stop
// scrolling, then the window under it updates its selection and its submenu timer.
void TPopupMenuWindow::MouseMoved(const TPoint &aScreen)
{
    TPopupMenuWindow *w = WindowAt(aScreen);
    for (TPopupMenuWindow *other = this; other; other = other->SubMenuWindow())
        if (other != w)
            other->TrackScroller(Point(-1, -1));
    if (!w) {
        // Off the menu: the last window keeps no selection of its own.
        TPopupMenuWindow *last = Innermost();
        last->StopSubMenuTimer();
        last->Select(-1);
        return;
    }
    w->TrackScroller(w->ScreenToClient(aScreen));
    // In a submenu the rows that lead to it stay selected and their timers stop.
    for (TPopupMenuWindow *child = w, *a = w->FParentWindow; a; child = a, a = a->FParentWindow) {
        // A parent's pending timer could close the very submenu the mouse has just reached.
        a->StopSubMenuTimer();
        a->Select(a->RowOf(child->FItem));
    }
    // (The selection's handlers may have closed the menu.)
    if (!w->FOpen)
        return;
    const Integer row = w->RowAt(w->ScreenToClient(aScreen));
    if (row == w->FSelected) {
        // The mouse came back to the row whose submenu is open, so the pending close is called
        // off.
        if (TPopupMenuWindow *open = w->SubMenuWindow(); open && open->FItem == w->RowItem(row))
            w->StopSubMenuTimer();
        return;
    }
    if (row < 0) {
        // On the frame: keep the row whose submenu is open.
        if (!w->SubMenuWindow())
            w->Select(-1);
        return;
    }
    w->Select(row);
    if (!w->FOpen)
        return;
    TMenuItem *item = w->RowItem(row);
    // The timer is needed for a plain row too when another row's submenu is open: that submenu
    // closes after the delay, which gives the mouse time to cross rows on its way into it.
    if ((item && item->HasSubMenu()) || w->SubMenuWindow())
        w->ArmSubMenuTimer();
    else
        w->StopSubMenuTimer();
}

void TPopupMenuWindow::MouseWheel(const TPoint &aScreen, Integer aDelta)
{
    TPopupMenuWindow *w = WindowAt(aScreen);
    if (!w)
        w = Innermost();
    if (w->RowCount() == 0)
        return;
    // One row a notch, the rows' mean height.
    const Integer step = std::max<Integer>(1, w->FContentHeight / w->RowCount());
    // Multiplying before dividing keeps parts of a notch: with a step of 22, a delta of 120
    // scrolls 22 and a delta of 30 scrolls 5. A positive delta moves towards the top.
    w->ScrollTo(w->FScroll - aDelta * step / WHEEL_DELTA);
}

void TPopupMenuWindow::MousePressed(const TPoint &aScreen)
{
    TPopupMenuWindow *w = WindowAt(aScreen);
    if (!w) {
        CloseAll(0);
        return;
    }
    // Set on the root, where MouseReleased reads it. From now on a release counts even at the spot
    // where the menu opened.
    FPressedSinceOpen = true;
    const TPoint client = w->ScreenToClient(aScreen);
    if (w->UpScrollerRect().Contains(client) || w->DownScrollerRect().Contains(client)) {
        const Integer step = std::max<Integer>(1, w->FContentHeight / std::max<Integer>(1, w->RowCount()));
        w->ScrollTo(w->FScroll + (w->UpScrollerRect().Contains(client) ? -step : step));
        return;
    }
    const Integer row = w->RowAt(client);
    TMenuItem *item = w->RowItem(row);
    // A press opens a submenu without the delay. A plain row waits for the release, so the user
    // can still slide to another row.
    if (item && item->HasSubMenu()) {
        w->Select(row);
        w->OpenSubMenu(false);
    }
}

void TPopupMenuWindow::MouseReleased(const TPoint &aScreen)
{
    // The release of the press that opened the menu, where it was pressed: the menu stays.
    const int still = QApplication::startDragDistance();
    // With a drag distance of 10 and a menu opened at (400, 300), a release at (404, 303) is
    // ignored, while one at (430, 300) goes on. This lets a user press, drag to a row and let go
    // to choose it.
    if (!FPressedSinceOpen && std::abs(aScreen.X - FOpenCursor.X) < still && std::abs(aScreen.Y - FOpenCursor.Y) < still)
        return;
    TPopupMenuWindow *w = WindowAt(aScreen);
    if (!w)
        return;
    const Integer row = w->RowAt(w->ScreenToClient(aScreen));
    TMenuItem *item = w->RowItem(row);
    if (!item)
        return;
    if (item->HasSubMenu()) {
        w->Select(row);
        w->OpenSubMenu(false);
        return;
    }
    w->Choose(row);
}

void TPopupMenuWindow::KeyPressed(TMessage &aMessage)
{
    const Word key = static_cast<Word>(aMessage.WParam);
    const bool rtl = FMenu && FMenu->UseRightToLeftReading();
    // -1 marks the key as used by the menu; the default branch sets 0 for the rest.
    aMessage.Result = -1;
    switch (key) {
    case VK_DOWN: MoveSelection(1); break;
    case VK_UP: MoveSelection(-1); break;
    case VK_HOME:
        // Dropping the selection makes MoveSelection start from the first row, or from the last
        // one for the End key.
        FSelected = -1;
        MoveSelection(1);
        break;
    case VK_END:
        FSelected = -1;
        MoveSelection(-1);
        break;
    case VK_RIGHT:
    case VK_LEFT:
        // Right opens and Left closes; in a right-to-left menu the two swap, as submenus open to
        // the left there.
        if ((key == VK_RIGHT) != rtl) {
            if (TMenuItem *item = SelectedItem(); item && item->HasSubMenu())
                OpenSubMenu(true);
        } else if (FParentWindow) {
            FParentWindow->CloseSubMenu();
        }
        break;
    case VK_ESCAPE:
        if (FParentWindow)
            FParentWindow->CloseSubMenu();
        else
            CloseAll(0);
        break;
    case VK_RETURN:
        if (FSelected >= 0)
            Choose(FSelected);
        break;
    case VK_MENU: CloseAll(0); break;
    default: aMessage.Result = 0; break;
    }
}

void TPopupMenuWindow::CharTyped(QChar aChar)
{
    // Enter, Escape and the like also arrive as characters below 32, and KeyPressed has dealt with
    // them.
    if (aChar.unicode() < 32)
        return;
    const QChar wanted = aChar.toUpper();
    std::vector<Integer> matches;
    for (Integer i = 0; i < RowCount(); ++i)
        if (Selectable(i) && MenuRowHotkey(RowItem(i)->Caption()) == wanted)
            matches.push_back(i);
    if (matches.empty())
        return;
    // A letter that fits one row chooses it at once. Selecting comes first so that the owner is
    // told, and its handler may close the menu, hence the test of FOpen.
    if (matches.size() == 1) {
        Select(matches.front());
        if (FOpen)
            Choose(matches.front());
        return;
    }
    // Several rows share the letter: each press selects the next of them.
    for (Integer m : matches)
        if (m > FSelected) {
            Select(m);
            return;
        }
    // No match lies below the selection, so it wraps. With matches in rows 1, 4 and 6 and row 4
    // selected, the letter goes to 6 and then to 1.
    Select(matches.front());
}

// The hint belongs to the row under the cursor, not to the window, so the rectangle it holds for
// is narrowed to that row.
void TPopupMenuWindow::ShowRowHint(THintInfo &aInfo)
{
    const Integer row = RowAt(ScreenToClient(aInfo.CursorPos));
    TMenuItem *item = RowItem(row);
    aInfo.HintStr = item ? item->Hint : QString();
    if (item)
        aInfo.CursorRect = RowRect(row);
}

void TPopupMenuWindow::WndProc(TMessage &aMessage)
{
    TBusyScope busy(FBusy);
    const auto screenPoint = [&] {
        // Mouse positions arrive relative to the window that got the message, which need not be
        // the one under the cursor. Screen coordinates let the root search the whole chain.
        return ClientToScreen(Point(GET_X_LPARAM(aMessage.LParam), GET_Y_LPARAM(aMessage.LParam)));
    };
    const bool tracking = FMenu && FOpen;
    switch (aMessage.Msg) {
    case WM_MOUSEMOVE:
        if (tracking)
            Root()->MouseMoved(screenPoint());
        return;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        if (tracking)
            Root()->MousePressed(screenPoint());
        return;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        if (tracking)
            Root()->MouseReleased(screenPoint());
        return;
    case WM_MOUSEWHEEL:
        // Wheel messages already carry screen coordinates, so the point is not converted.
        if (tracking)
            Root()->MouseWheel(Point(GET_X_LPARAM(aMessage.LParam), GET_Y_LPARAM(aMessage.LParam)),
                               GET_WHEEL_DELTA_WPARAM(aMessage.WParam));
        return;
    case WM_MBUTTONUP:
    case WM_CONTEXTMENU:
    case WM_KEYUP:
    case WM_SYSKEYUP:
        return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (tracking)
            Root()->Innermost()->KeyPressed(aMessage);
        else
            aMessage.Result = -1;
        return;
    case WM_CHAR:
        if (tracking)
            Root()->Innermost()->CharTyped(QChar(static_cast<char16_t>(aMessage.WParam)));
        return;
    case WM_TIMER:
        // Timers are passed on even when the menu is not tracking, as their handlers test FOpen
        // and stop the timer themselves.
        if (aMessage.WParam == kSubMenuTimer)
            SubMenuTimer();
        else if (aMessage.WParam == kScrollTimer)
            ScrollTimer();
        return;
    case WM_CLOSE:
        // The windowing system closes popups on its own (another window activated).
        CloseAll(0);
        return;
    case CM_HINTSHOW:
        if (aMessage.LParam)
            ShowRowHint(*reinterpret_cast<THintInfo *>(aMessage.LParam));
        return;
    default:
        TCustomControl::WndProc(aMessage);
        return;
    }
}

// ---------------------------------------------------------------- painting

void TPopupMenuWindow::DrawArrow(TCanvas &aCanvas, const TRect &aRect, TColor aColor)
{
    const TMenuLooks &l = MenuLooks();
    const auto px = [this](Integer v) { return MulDiv(v, FPPI, 96); };
    // An odd height puts the tip on a middle pixel row: 8 becomes 9, with 4 pixels above and 4
    // below.
    const Integer h = px(l.ArrowHeight) | 1;
    const Integer half = h / 2;
    const Integer cy = (aRect.Top + aRect.Bottom) / 2;
    const bool rtl = FMenu && FMenu->UseRightToLeftReading();
    aCanvas.Pen().SetColor(aColor);
    aCanvas.Pen().SetStyle(psSolid);
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(aColor);
    if (rtl) {
        const Integer tip = aRect.Left + px(l.ArrowRight);
        aCanvas.Polygon({Point(tip, cy), Point(tip + half, cy - half), Point(tip + half, cy + half)});
    } else {
        const Integer tip = aRect.Right - px(l.ArrowRight);
        aCanvas.Polygon({Point(tip, cy), Point(tip - half, cy - half), Point(tip - half, cy + half)});
    }
}

void TPopupMenuWindow::DrawClassicRow(TCanvas &aCanvas, const TRow &aRow, bool aSelected)
{
    const TMenuLooks &l = MenuLooks();
    const auto px = [this](Integer v) { return MulDiv(v, FPPI, 96); };
    TMenuItem *item = aRow.Item;
    const TRect r = aRow.Rect;
    const bool rtl = FMenu && FMenu->UseRightToLeftReading();
    aCanvas.Brush().SetStyle(bsSolid);
    if (item->IsLine()) {
        aCanvas.Brush().SetColor(FMenu ? FMenu->WindowColor() : l.WindowColor);
        aCanvas.FillRect(r);
        // A divider is two lines, a dark one with a light one right under it, around the middle of
        // the row.
        const Integer y = (r.Top + r.Bottom) / 2 - 1;
        aCanvas.Pen().SetColor(l.SeparatorShadow);
        aCanvas.MoveTo(r.Left + px(2), y);
        aCanvas.LineTo(r.Right - px(2), y);
        aCanvas.Pen().SetColor(l.SeparatorLight);
        aCanvas.MoveTo(r.Left + px(2), y + 1);
        aCanvas.LineTo(r.Right - px(2), y + 1);
        return;
    }
    aCanvas.Brush().SetColor(aSelected ? l.SelectedColor : (FMenu ? FMenu->WindowColor() : l.WindowColor));
    aCanvas.FillRect(r);
    const TColor text = !item->Enabled() ? l.DisabledTextColor : aSelected ? l.SelectedTextColor : l.TextColor;
    aCanvas.Font().SetColor(text);
    if (item->Default())
        aCanvas.Font().SetStyle(aCanvas.Font().Style() | fsBold);
    // The column of check marks and images.
    const Integer column = px(l.CheckColumn);
    const TRect box = rtl ? Rect(r.Right - column, r.Top, r.Right, r.Bottom) : Rect(r.Left, r.Top, r.Left + column, r.Bottom);
    TCustomImageList *images = ImagesOf(item);
    // An index past the end of the list counts as no image, so a checked item still gets its mark.
    const bool hasImage = images && item->ImageIndex() >= 0 && item->ImageIndex() < images->Count();
    if (hasImage) {
        const Integer x = box.Left + (box.Width() - images->Width()) / 2;
        const Integer y = box.Top + (box.Height() - images->Height()) / 2;
        // The image takes the place of the check mark, so a checked item shows a frame 2 pixels
        // outside its image.
        if (item->Checked()) {
            aCanvas.Brush().SetColor(text);
            aCanvas.FrameRect(Rect(x - 2, y - 2, x + images->Width() + 2, y + images->Height() + 2));
        }
        images->Draw(aCanvas, x, y, item->ImageIndex(), item->Enabled());
    } else if (item->Checked()) {
        const Integer cx = (box.Left + box.Right) / 2;
        const Integer cy = (box.Top + box.Bottom) / 2;
        const Integer s = px(l.ArrowHeight) / 2;
        aCanvas.Pen().SetColor(text);
        aCanvas.Brush().SetColor(text);
        if (item->RadioItem()) {
            aCanvas.Ellipse(Rect(cx - s / 2 - 1, cy - s / 2 - 1, cx + s / 2 + 2, cy + s / 2 + 2));
        } else {
            aCanvas.Pen().SetWidth(px(l.CheckStroke));
            // With s at 4 the mark runs from (cx - 4, cy) down to (cx - 1, cy + 2) and up to (cx +
            // 4, cy - 2).
            aCanvas.Polyline({Point(cx - s, cy), Point(cx - s / 3, cy + s * 2 / 3), Point(cx + s, cy - s * 2 / 3)});
            aCanvas.Pen().SetWidth(1);
        }
    }
    // A clear brush lets the text go over the row's fill without a box of its own.
    aCanvas.Brush().SetStyle(bsClear);
    TRect tr = rtl ? Rect(r.Left + px(l.ArrowColumn), r.Top, box.Left - px(l.CaptionGap), r.Bottom)
                   : Rect(box.Right + px(l.CaptionGap), r.Top, r.Right - px(l.ArrowColumn), r.Bottom);
    aCanvas.DrawText(item->Caption(), tr, DT_SINGLELINE | DT_VCENTER | (rtl ? DT_RIGHT | DT_RTLREADING : DT_LEFT));
    // The shortcut shares the caption's rectangle but is aligned to its far edge. DT_NOPREFIX
    // keeps an "&" in it from being taken as an underline mark.
    const QString shortcut = ShortCutToText(item->ShortCut());
    if (!shortcut.isEmpty())
        aCanvas.DrawText(shortcut, tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (rtl ? DT_LEFT : DT_RIGHT));
}

void TPopupMenuWindow::Paint()
{
    const TMenuLooks &l = MenuLooks();
    TCanvas &c = Canvas();
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(FMenu ? FMenu->WindowColor() : l.WindowColor);
    c.FillRect(ClientRect());
    c.Brush().SetColor(l.FrameColor);
    c.FrameRect(ClientRect());
    // After DetachMenu only the empty background and frame remain to be drawn.
    if (!FItem)
        return;
    const bool ownerDraw = FMenu && FMenu->OwnerDraw();
    const TRect inner = InnerRect();
    for (Integer i = 0; i < RowCount(); ++i) {
        const TRow row{FRows[static_cast<size_t>(i)].Item, RowRect(i)};
        TRect visible;
        if (!IntersectRect(visible, row.Rect, inner))
            continue;
        const bool selected = i == FSelected;
        // Rows can be cut off by scrolling, and owner-draw handlers paint as they like; the clip
        // keeps both off the frame and the strips.
        c.SetClipRect(visible);
        ApplyMenuFont(c);
        try {
            TColor arrow;
            // A handler that answers false leaves the row to the standard drawing.
            if (ownerDraw && row.Item->DrawItem(c, row.Rect, selected)) {
                // The arrow takes the colour the item's caption was drawn in.
                arrow = c.Font().Color();
            } else {
                DrawClassicRow(c, row, selected);
                arrow = !row.Item->Enabled() ? l.DisabledTextColor : selected ? l.SelectedTextColor : l.TextColor;
            }
            if (row.Item->HasSubMenu())
                DrawArrow(c, row.Rect, arrow);
        } catch (...) {
            // The exception stops here, so the clip is still reset below and the remaining rows
            // are painted.
            ReportUnhandledException("TPopupMenuWindow.Paint");
        }
        c.ResetClip();
    }
    if (ScrollerSpace() > 0) {
        DrawScroller(c, UpScrollerRect(), true);
        DrawScroller(c, DownScrollerRect(), false);
    }
}

void TPopupMenuWindow::DrawScroller(TCanvas &aCanvas, const TRect &aRect, bool aUp)
{
    const TMenuLooks &l = MenuLooks();
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(FMenu ? FMenu->WindowColor() : l.WindowColor);
    aCanvas.FillRect(aRect);
    // The arrow is grey where the rows go no further.
    const bool more = aUp ? FScroll > 0 : FScroll < FContentHeight - InnerRect().Height();
    // The lower limit is the same one ScrollTo clamps to, so the arrow turns grey exactly when a
    // further step would change nothing.
    const TColor color = more ? l.TextColor : l.DisabledTextColor;
    // At least 2, so that the arrow stays visible at small sizes. With 4, the upward tip is at cy
    // - 3 and its base at cy + 2.
    const Integer half = std::max<Integer>(2, MulDiv(l.ArrowHeight, FPPI, 96) / 2);
    const Integer cx = (aRect.Left + aRect.Right) / 2;
    const Integer cy = (aRect.Top + aRect.Bottom) / 2;
    aCanvas.Pen().SetColor(color);
    aCanvas.Pen().SetStyle(psSolid);
    aCanvas.Brush().SetColor(color);
    if (aUp)
        aCanvas.Polygon({Point(cx, cy - half / 2 - 1), Point(cx - half, cy + half / 2), Point(cx + half, cy + half / 2)});
    else
        aCanvas.Polygon({Point(cx, cy + half / 2 + 1), Point(cx - half, cy - half / 2), Point(cx + half, cy - half / 2)});
}

