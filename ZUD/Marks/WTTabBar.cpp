/*
 * Implements a tab strip that owns its tabs, lays them out in one row, scrolls them when they do
 * not fit, and lets the user select, close and reorder them with the mouse. Changes to a tab or to
 * the set of tabs end in TabsChanged, which settles the selection, tells OnChange and then has
 * UpdateScrollButtons lay the row out. Layout gives each tab its FLeft, and DisplayRect, painting
 * and hit testing build on that. FLeftIndex, the number of visible tabs scrolled out on the left,
 * is the shared scrolling state. Pixel sizes are written for 96 dpi and scaled through Px or
 * MulDiv.
 */
#include "ZUD/Marks/WTTabBar.h"

#include "SDK/Controls/ImageListBox.h"
#include "SDK/Log.h"
#include "platform/Thread.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Menus.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace {

// At 96 dpi.
constexpr Integer kCloseLeft = 5;
constexpr Integer kCloseTop = 5;
constexpr Integer kCloseWidth = 12;
constexpr Integer kCloseHeight = 11;
// How far the mouse must travel along either axis before a press turns into a drag.
constexpr Integer kDragDistance = 8;
constexpr Integer kButtonSize = 12;

} // namespace

// ---- TWTTabBarItem ----

TWTTabBarItem::~TWTTabBarItem() = default;

// A tab without a bar just keeps its new values.
void TWTTabBarItem::Changed()
{
    if (FBar)
        FBar->TabsChanged();
}

void TWTTabBarItem::SetCaption(const QString &aValue)
{
    if (aValue != FCaption) {
        FCaption = aValue;
        Changed();
    }
}

bool TWTTabBarItem::Selected() const
{
    return FBar && FBar->SelectedTab() == this;
}

// Passing false does nothing; a tab loses the selection when another takes it or the bar clears
// it.
void TWTTabBarItem::SetSelected(bool aValue)
{
    if (aValue && FBar)
        FBar->SetSelectedTab(this);
}

// The handler starts from the stored flag and has the last word. The bar is not told when the
// handler's answer changes, so something else must trigger TabsChanged then.
bool TWTTabBarItem::Enabled() const
{
    bool v = FEnabled;
    if (OnGetEnabled)
        OnGetEnabled(const_cast<TWTTabBarItem *>(this), v);
    return v;
}

void TWTTabBarItem::SetEnabled(bool aValue)
{
    if (aValue != FEnabled) {
        FEnabled = aValue;
        Changed();
    }
}

bool TWTTabBarItem::Modified() const
{
    bool v = FModified;
    if (OnGetModified)
        OnGetModified(const_cast<TWTTabBarItem *>(this), v);
    return v;
}

// Compares with the stored flag, not with what OnGetModified answers.
void TWTTabBarItem::SetModified(bool aValue)
{
    if (aValue != FModified) {
        FModified = aValue;
        Changed();
    }
}

// There is no comparison with the old hint, so setting the same one again still runs TabsChanged
// and OnChange.
void TWTTabBarItem::SetHint(const QString &aValue)
{
    FHint = aValue;
    Changed();
}

void TWTTabBarItem::SetShowHint(bool aValue)
{
    FShowHint = aValue;
    Changed();
}

void TWTTabBarItem::SetImageIndex(Integer aValue)
{
    if (aValue != FImageIndex) {
        FImageIndex = aValue;
        Changed();
    }
}

void TWTTabBarItem::SetTag(std::intptr_t aValue)
{
    FTag = aValue;
    Changed();
}

void TWTTabBarItem::SetVisible(bool aValue)
{
    FVisible = aValue;
    // Marks the tab as having no place until the next Layout, so DisplayRect does not report a
    // stale one.
    FLeft = -1;
    Changed();
}

void TWTTabBarItem::SetPopupMenu(TPopupMenu *aMenu)
{
    FPopupMenu = aMenu;
    // The bar asks to be told when the menu goes, and its Notification then clears the pointer in
    // the tabs.
    if (aMenu && FBar)
        aMenu->FreeNotification(FBar);
    Changed();
}

Integer TWTTabBarItem::Index() const
{
    return FBar ? FBar->IndexOf(this) : -1;
}

// An index outside the row is ignored by MoveTab.
void TWTTabBarItem::SetIndex(Integer aValue)
{
    if (FBar)
        FBar->MoveTab(Index(), aValue);
}

TRect TWTTabBarItem::DisplayRect() const
{
    // An FLeft of -1 means no place. Tabs scrolled out have a left edge well below -1, so the two
    // cases do not mix.
    if (!FBar || !Visible() || FLeft == -1)
        return Rect(-1, -1, -1, -1);
    const Integer w = FBar->TabWidth(const_cast<TWTTabBarItem *>(this));
    const Integer h = FBar->TabHeight(const_cast<TWTTabBarItem *>(this));
    if (FBar->Align() == alBottom)
        return Rect(FLeft, 0, FLeft + w, h);
    const Integer ch = FBar->ClientHeight();
    // Tabs stand on the lower edge of the bar, except in a bottom bar, where they hang from the
    // top. With a client height of 23 and a tab height of 20 the tab spans 3 to 23.
    return Rect(FLeft, ch - h, FLeft + w, ch);
}

bool TWTTabBarItem::Hot() const
{
    return FBar && FBar->HotTab() == this;
}

bool TWTTabBarItem::Closing() const
{
    return FBar && FBar->ClosingTab() == this;
}

// Returns nullptr after the last visible tab and for a tab without a bar; it does not wrap around.
TWTTabBarItem *TWTTabBarItem::GetNextVisible() const
{
    for (Integer i = Index() + 1; FBar && i < FBar->TabCount(); ++i)
        if (FBar->Tab(i)->Visible())
            return FBar->Tab(i);
    return nullptr;
}

TWTTabBarItem *TWTTabBarItem::GetPreviousVisible() const
{
    for (Integer i = Index() - 1; FBar && i >= 0; --i)
        if (FBar->Tab(i)->Visible())
            return FBar->Tab(i);
    return nullptr;
}

void TWTTabBarItem::MakeVisible()
{
    if (FBar)
        FBar->MakeVisible(this);
}

// Copies the fields directly so that the bar is told once rather than once per property. The popup
// menu and the event handlers stay as they are.
void TWTTabBarItem::Assign(const TWTTabBarItem &aSource)
{
    FImageIndex = aSource.FImageIndex;
    FEnabled = aSource.FEnabled;
    FVisible = aSource.FVisible;
    FTag = aSource.FTag;
    FData = aSource.FData;
    FHint = aSource.FHint;
    FShowHint = aSource.FShowHint;
    FName = aSource.FName;
    FCaption = aSource.FCaption;
    FModified = aSource.FModified;
    Changed();
}

// ---- TWTTabBarScrollButton ----

void TWTTabBarScrollButton::Paint()
{
    TSpeedButton::Paint();
    TCanvas &c = Canvas();
    const Integer w = Width(), h = Height();
    const Integer cx = w / 2, cy = h / 2;
    // Half the arrow's width and height; at 144 dpi 2 and 4 become 3 and 6.
    const Integer dx = MulDiv(2, CurrentPPI(), 96), dy = MulDiv(4, CurrentPPI(), 96);
    const TColor color = Enabled() ? clBlack : clGrayText;
    c.Pen().SetColor(color);
    c.Brush().SetColor(color);
    c.Brush().SetStyle(bsSolid);
    // An 8 x 8 triangle at 96 dpi.
    if (FLeftArrow)
        c.Polygon({Point(cx - dx, cy), Point(cx + dx, cy - dy), Point(cx + dx, cy + dy)});
    else
        c.Polygon({Point(cx + dx, cy), Point(cx - dx, cy - dy), Point(cx - dx, cy + dy)});
}

// ---- TWTCustomTabBar ----

TWTCustomTabBar::TWTCustomTabBar(TComponent *aOwner) : TCustomControl(aOwner)
{
    SetAlign(alTop);
    SetBounds(0, 0, 200, 23);
    FColor = clWindow;
    FFont.SetColor(clWindowText);
    FDisabledFont.Assign(FFont);
    FDisabledFont.SetColor(clGrayText);
    DragMode = dmManual;
    EnsureWidget();
}

TWTCustomTabBar::~TWTCustomTabBar()
{
    // Set before the tabs go, so that TabsChanged, Layout and UpdateScrollButtons do nothing
    // during the teardown.
    FDestroying = true;
    FTabs.clear();
}

Integer TWTCustomTabBar::IndexOf(const TWTTabBarItem *aItem) const
{
    for (size_t i = 0; i < FTabs.size(); ++i)
        if (FTabs[i].get() == aItem)
            return static_cast<Integer>(i);
    return -1;
}

// The bar owns the tab; the returned pointer stays valid until the tab is deleted, even when tabs
// are added or moved. Unless AllowUnselected is set, TabsChanged may select the new tab at once if
// nothing is selected.
TWTTabBarItem *TWTCustomTabBar::AddTab(const QString &aCaption)
{
    FTabs.push_back(std::make_unique<TWTTabBarItem>(this));
    TWTTabBarItem *item = FTabs.back().get();
    // Written directly, as SetCaption would run TabsChanged a second time.
    item->FCaption = aCaption;
    TabsChanged();
    return item;
}

// Ignores a tab that is not in this bar. Deleting a visible tab runs OnChange twice, once as it is
// hidden and once after it has left the row.
void TWTCustomTabBar::DeleteTab(TWTTabBarItem *aItem)
{
    const Integer index = IndexOf(aItem);
    if (index < 0)
        return;
    // Made invisible first, so that the selection moves on while the tab is still in place.
    aItem->FPopupMenu = nullptr;
    if (aItem->FVisible)
        aItem->SetVisible(false);
    // Keeps the tab alive outside the list until ItemRemoved has dropped the bar's pointers to it.
    std::unique_ptr<TWTTabBarItem> gone = std::move(FTabs[static_cast<size_t>(index)]);
    FTabs.erase(FTabs.begin() + index);
    ItemRemoved(gone.get());
}

// Goes through DeleteTab from the end, so the events run for each tab, and a selected last tab may
// pass the selection to one before it on every step.
void TWTCustomTabBar::ClearTabs()
{
    while (!FTabs.empty())
        DeleteTab(FTabs.back().get());
}

// The pointers must be cleared before TabsChanged, which would otherwise examine a selected tab
// that is no longer in the list.
void TWTCustomTabBar::ItemRemoved(TWTTabBarItem *aItem)
{
    if (FSelectedTab == aItem)
        FSelectedTab = nullptr;
    if (FHotTab == aItem)
        FHotTab = nullptr;
    if (FMouseDownClosingTab == aItem)
        FMouseDownClosingTab = nullptr;
    if (FClosingTab == aItem)
        FClosingTab = nullptr;
    TabsChanged();
}

// aNewIndex is the place the tab has afterwards, counted without its old entry. In A B C D, moving
// 0 to 2 first leaves B C D and then gives B C A D. Pointers to the tab, the selection among them,
// stay valid.
void TWTCustomTabBar::MoveTab(Integer aIndex, Integer aNewIndex)
{
    if (aIndex == aNewIndex || aIndex < 0 || aIndex >= TabCount() || aNewIndex < 0 || aNewIndex >= TabCount())
        return;
    // The tab itself moves (its menu and events go with it).
    std::unique_ptr<TWTTabBarItem> item = std::move(FTabs[static_cast<size_t>(aIndex)]);
    FTabs.erase(FTabs.begin() + aIndex);
    FTabs.insert(FTabs.begin() + aNewIndex, std::move(item));
    TabsChanged();
}

void TWTCustomTabBar::SetCloseButton(bool aValue)
{
    FCloseButton = aValue;
    Invalidate();
}

void TWTCustomTabBar::SetFlatScrollButtons(bool aValue)
{
    FFlatScrollButtons = aValue;
    UpdateScrollButtons();
}

void TWTCustomTabBar::SetMargin(Integer aValue)
{
    FMargin = aValue;
    Invalidate();
}

void TWTCustomTabBar::SetImages(TCustomImageList *aImages)
{
    FImages = aImages;
    if (aImages)
        aImages->FreeNotification(this);
    Invalidate();
}

// Forgets an image list or menu that is being destroyed. One menu may serve several tabs, so the
// whole list is searched.
void TWTCustomTabBar::Notification(TComponent *aComponent, TOperation aOperation)
{
    TCustomControl::Notification(aComponent, aOperation);
    if (aOperation != opRemove)
        return;
    if (aComponent == FImages)
        FImages = nullptr;
    for (auto &t : FTabs)
        if (t->FPopupMenu == aComponent)
            t->FPopupMenu = nullptr;
}

void TWTCustomTabBar::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    TCustomControl::ChangeScale(aM, aD, aIsDpiChange);
    // The disabled font is a separate copy and has to be scaled here along with the margin.
    FDisabledFont.SetHeight(MulDiv(FDisabledFont.Height(), aM, aD));
    FMargin = MulDiv(FMargin, aM, aD);
    TabsChanged();
}

void TWTCustomTabBar::FontChanged()
{
    TCustomControl::FontChanged();
    TabsChanged();
}

// Adds up caption, close box and image; OnGetTabWidth may then replace the sum. At 96 dpi a
// caption of 50 pixels gives 60, with a close box 75, and with a 16 pixel image 93. The tiny
// bitmap only provides a canvas to measure on, so this also works outside painting.
Integer TWTCustomTabBar::TabWidth(TWTTabBarItem *aItem)
{
    TBitmap measure(1, 1);
    measure.Canvas().Font().Assign(aItem->Enabled() ? FFont : FDisabledFont);
    Integer w = measure.Canvas().TextWidth(aItem->Caption()) + Px(10);
    if (FCloseButton)
        w += Px(15);
    if (aItem->ImageIndex() != -1 && FImages)
        w += FImages->Width() + Px(2);
    if (OnGetTabWidth)
        OnGetTabWidth(this, aItem, stWidth, w);
    return w;
}

Integer TWTCustomTabBar::TabHeight(TWTTabBarItem *aItem)
{
    TBitmap measure(1, 1);
    measure.Canvas().Font().Assign(aItem->Enabled() ? FFont : FDisabledFont);
    // The added "Ag" gives an empty caption, or one of low letters only, the full line height.
    Integer h = measure.Canvas().TextHeight(aItem->Caption() + QStringLiteral("Ag")) + Px(7);
    if (OnGetTabHeight)
        OnGetTabHeight(this, aItem, stHeight, h);
    return h;
}

// Places the visible tabs from left to right with one free pixel after each. With no margin,
// widths 50, 60 and 70 and FLeftIndex 1 at 96 dpi, the first tab goes to -61, the second to 0 and
// the third to 61. FLastTabRight is then 132, and FRequiredWidth 183, the length of the row
// including the part scrolled out.
void TWTCustomTabBar::Layout()
{
    if (FDestroying)
        return;
    Integer x = FMargin;
    Integer scrolled = 0;
    Integer visibleIndex = 0;
    for (auto &owned : FTabs) {
        TWTTabBarItem *item = owned.get();
        if (!item->Visible()) {
            item->FLeft = -1;
            continue;
        }
        const Integer w = TabWidth(item);
        if (visibleIndex < FLeftIndex) {
            scrolled += x + w + 1;
            item->FLeft = -scrolled - Px(10);
            // The first tab that stays in view starts at 0; the margin has already been counted in
            // the scrolled part.
            x = 0;
        } else {
            item->FLeft = x;
            x += w + 1;
        }
        ++visibleIndex;
    }
    FRequiredWidth = x + scrolled;
    FLastTabRight = x;
}

// Decides whether the row fits, creates or removes the pair of scroll buttons accordingly, and
// sets FBarWidth, the right limit for tabs. It lays the row out itself, so callers need not do so
// first.
void TWTCustomTabBar::UpdateScrollButtons()
{
    if (FDestroying)
        return;
    Layout();
    const Integer cw = ClientWidth();
    const Integer ch = ClientHeight();
    // The row fits when the client is wider than the whole of it, or when nothing is scrolled out
    // and the last tab ends inside. Scrolling then goes back to the start, which needs the second
    // Layout.
    if (cw > FRequiredWidth || (FLeftIndex == 0 && cw >= FLastTabRight)) {
        // The buttons leave their parent as they go.
        std::unique_ptr<TWTTabBarScrollButton> left(FBtnLeftScroll);
        std::unique_ptr<TWTTabBarScrollButton> right(FBtnRightScroll);
        FBtnLeftScroll = FBtnRightScroll = nullptr;
        FLeftIndex = 0;
        Layout();
        FBarWidth = cw;
        Invalidate();
        return;
    }
    if (!FBtnLeftScroll) {
        FBtnLeftScroll = new TWTTabBarScrollButton(this, true);
        FBtnLeftScroll->SetParent(this);
        FBtnLeftScroll->OnClick = [this](TComponent *) { ScrollButtonClick(FBtnLeftScroll); };
        FBtnRightScroll = new TWTTabBarScrollButton(this, false);
        FBtnRightScroll->SetParent(this);
        FBtnRightScroll->OnClick = [this](TComponent *) { ScrollButtonClick(FBtnRightScroll); };
    }
    FBtnLeftScroll->SetFlat(FFlatScrollButtons);
    FBtnRightScroll->SetFlat(FFlatScrollButtons);
    const Integer b = Px(kButtonSize);
    // Both buttons sit in the lower right corner. At 96 dpi in a client of 200 by 23 they start at
    // 174 and 186, 9 pixels down, and FBarWidth becomes 172.
    FBtnLeftScroll->SetBounds(cw - 2 * b - Px(2), ch - b - Px(2), b, b);
    FBtnRightScroll->SetBounds(cw - b - Px(2), ch - b - Px(2), b, b);
    FBarWidth = FBtnLeftScroll->Left() - Px(2);
    FBtnLeftScroll->SetEnabled(FLeftIndex > 0);
    FBtnRightScroll->SetEnabled(cw < FLastTabRight);
    Invalidate();
}

// Moves by one visible tab per click. UpdateScrollButtons then disables the button that has
// nowhere left to go.
void TWTCustomTabBar::ScrollButtonClick(TSpeedButton *aButton)
{
    if (aButton == FBtnLeftScroll && FLeftIndex > 0)
        --FLeftIndex;
    else if (aButton == FBtnRightScroll)
        ++FLeftIndex;
    UpdateScrollButtons();
    Invalidate();
}

void TWTCustomTabBar::Resize()
{
    TCustomControl::Resize();
    // Widening the bar can make the scroll buttons unnecessary and return the row to its start.
    UpdateScrollButtons();
}

// Moves the selection off a tab that can no longer be selected: first to the nearest selectable
// one after it, then to the nearest before it. If C goes in A B C D the choice is D, or B when D
// cannot be selected.
void TWTCustomTabBar::RevalidateSelection()
{
    if (FSelectedTab && !FSelectedTab->CanSelect()) {
        TWTTabBarItem *replacement = nullptr;
        if (!AllowUnselected) {
            const Integer at = IndexOf(FSelectedTab);
            for (Integer i = at + 1; i < TabCount() && !replacement; ++i)
                if (Tab(i)->CanSelect())
                    replacement = Tab(i);
            for (Integer i = at - 1; i >= 0 && !replacement; --i)
                if (Tab(i)->CanSelect())
                    replacement = Tab(i);
        }
        // Cleared first, so a refusal by OnTabSelecting leaves no selection instead of the
        // unusable tab. OnTabSelected is not called for the clearing itself.
        FSelectedTab = nullptr;
        if (replacement)
            SetSelectedTab(replacement);
    }
    // Covers a bar that has no selection yet as well as a refused replacement. Only the first
    // selectable tab is tried.
    if (!FSelectedTab && !AllowUnselected)
        for (auto &t : FTabs)
            if (t->CanSelect()) {
                SetSelectedTab(t.get());
                break;
            }
}

void TWTCustomTabBar::TabsChanged()
{
    if (FDestroying)
        return;
    // The selection is settled before OnChange so that the handler sees a usable one. The scroll
    // buttons come last and take in whatever the handler changed.
    RevalidateSelection();
    Invalidate();
    if (OnChange)
        OnChange(this);
    UpdateScrollButtons();
}

// Lays out first, so the answer matches the current tabs even before a repaint. From the left
// scroll button on there is no tab, although one may reach beneath the buttons.
TWTTabBarItem *TWTCustomTabBar::TabAt(Integer X, Integer Y)
{
    Layout();
    if (FBtnLeftScroll && X >= FBtnLeftScroll->Left())
        return nullptr;
    for (auto &t : FTabs)
        if (t->Visible() && t->DisplayRect().Contains(Point(X, Y)))
            return t.get();
    return nullptr;
}

// The close box lies near the tab's upper left corner. At 96 dpi a tab at 100, 3 has it from 105,
// 8 to 117, 19.
TRect TWTCustomTabBar::CloseRect(const TWTTabBarItem *aTab) const
{
    const TRect r = aTab->DisplayRect();
    return Bounds(r.Left + Px(kCloseLeft), r.Top + Px(kCloseTop), Px(kCloseWidth), Px(kCloseHeight));
}

// Does not look at FCloseButton; MouseDown and MouseUp test that themselves.
bool TWTCustomTabBar::InCloseBox(TWTTabBarItem *aTab, Integer X, Integer Y) const
{
    return aTab && aTab->Visible() && CloseRect(aTab).Contains(Point(X, Y));
}

// Scrolls just far enough to show the tab; a null or hidden tab is ignored.
void TWTCustomTabBar::MakeVisible(TWTTabBarItem *aTab)
{
    if (!aTab || !aTab->Visible())
        return;
    Log(QStringLiteral("TWTCustomTabBar.MakeVisible before repeat"), 0, LogClassOf<TThread>());
    const Integer old = FLeftIndex;
    Layout();
    // Scrolls on until the tab ends within FBarWidth, with FLeftIndex going up to TabCount() - 2
    // at most: 3 for five tabs. A tab wider than the bar never fits and is pushed out on the left
    // here; the next loop brings it back so that its beginning shows.
    while (aTab->DisplayRect().Right > FBarWidth && FLeftIndex + 1 < TabCount() - 1) {
        ++FLeftIndex;
        Layout();
    }
    // A tab scrolled out to the left comes back into view.
    while (aTab->DisplayRect().Left < 0 && FLeftIndex > 0) {
        --FLeftIndex;
        Layout();
    }
    Log(QStringLiteral("TWTCustomTabBar.MakeVisible after repeat"), 0, LogClassOf<TThread>());
    if (old != FLeftIndex) {
        UpdateScrollButtons();
        Invalidate();
    }
}

// Returns nullptr when fewer visible tabs exist than are scrolled out.
TWTTabBarItem *TWTCustomTabBar::LeftTab() const
{
    Integer visibleIndex = 0;
    for (auto &t : FTabs) {
        if (!t->Visible())
            continue;
        if (visibleIndex++ == FLeftIndex)
            return t.get();
    }
    return nullptr;
}

// Counts the visible tabs before aTab, as FLeftIndex does. A null or hidden tab scrolls back to
// the start, and so does UpdateScrollButtons when the whole row fits.
void TWTCustomTabBar::SetLeftTab(TWTTabBarItem *aTab)
{
    Integer target = 0;
    if (aTab && aTab->Visible()) {
        for (auto &t : FTabs) {
            if (t.get() == aTab)
                break;
            if (t->Visible())
                ++target;
        }
    }
    if (target != FLeftIndex) {
        FLeftIndex = target;
        UpdateScrollButtons();
        Invalidate();
    }
}

// A null tab clears the selection. A tab that cannot be selected, or one refused by
// OnTabSelecting, leaves the old selection in place. The new tab is stored and scrolled into view
// before OnTabSelected, so the handler finds the bar already switched.
void TWTCustomTabBar::SetSelectedTab(TWTTabBarItem *aTab)
{
    if (aTab == FSelectedTab)
        return;
    if (aTab && !aTab->CanSelect())
        return;
    if (!CanSelectTab(aTab))
        return;
    FSelectedTab = aTab;
    if (!FDestroying)
        Invalidate();
    MakeVisible(aTab);
    DoTabSelected(aTab);
}

// Asked when the close box is pressed, not when the button is released; without a handler closing
// is allowed.
bool TWTCustomTabBar::CanCloseTab(TWTTabBarItem *aItem)
{
    bool allow = true;
    if (OnTabClosing)
        OnTabClosing(this, aItem, allow);
    return allow;
}

void TWTCustomTabBar::DoTabClosed(TWTTabBarItem *aItem)
{
    // Hidden before the event so that the selection has already moved on, while the tab itself
    // stays alive for the handler. Without AutoFreeClosed the tab remains in the bar and the
    // handler decides what becomes of it.
    if (AutoFreeClosed)
        aItem->SetVisible(false);
    try {
        if (OnTabClosed)
            OnTabClosed(this, aItem);
    } catch (...) {
        // The tab is deleted even when the handler throws, as it would otherwise stay behind
        // hidden; the exception then goes on to the caller.
        if (AutoFreeClosed)
            DeleteTab(aItem);
        throw;
    }
    if (AutoFreeClosed)
        DeleteTab(aItem);
}

bool TWTCustomTabBar::CanSelectTab(TWTTabBarItem *aItem)
{
    bool allow = true;
    if (OnTabSelecting)
        OnTabSelecting(this, aItem, allow);
    return allow;
}

void TWTCustomTabBar::DoTabSelected(TWTTabBarItem *aItem)
{
    if (OnTabSelected)
        OnTabSelected(this, aItem);
}

// ---- painting ----

void TWTCustomTabBar::DrawTab(TCanvas &aCanvas, TWTTabBarItem *aItem)
{
    const TRect r = aItem->DisplayRect();
    const bool selected = aItem == FSelectedTab;
    const bool enabled = aItem->Enabled();
    const bool top = Align() != alBottom;
    if (selected) {
        aCanvas.Brush().SetColor(TabColor);
        aCanvas.FillRect(r);
        aCanvas.Pen().SetColor(ControlDivideColor);
        aCanvas.Pen().SetWidth(1);
        if (top) {
            // The frame is left open towards the page, so the selected tab seems to run into it.
            aCanvas.MoveTo(r.Left, r.Bottom);
            aCanvas.LineTo(r.Left, r.Top);
            aCanvas.LineTo(r.Right - 1, r.Top);
            aCanvas.LineTo(r.Right - 1, r.Bottom);
        } else {
            aCanvas.MoveTo(r.Left, r.Top);
            aCanvas.LineTo(r.Left, r.Bottom - 1);
            aCanvas.LineTo(r.Right - 1, r.Bottom - 1);
            aCanvas.LineTo(r.Right - 1, r.Top - 1);
        }
    }
    TRect text = r;
    InflateRect(text, -1, -1);
    if (FCloseButton) {
        if (aItem == FHotTab && enabled && !selected) {
            aCanvas.Pen().SetColor(DividerColor);
            aCanvas.MoveTo(r.Left, r.Top);
            aCanvas.LineTo(r.Right, r.Top);
        }
        const bool pressed = aItem == FClosingTab;
        TRect box = CloseRect(aItem);
        if (pressed)
            InflateRect(box, -1, -1);
        aCanvas.Brush().SetColor(selected ? CloseColorSelected : CloseColor);
        aCanvas.FillRect(box);
        aCanvas.Brush().SetColor(enabled ? CloseRectColor : CloseRectColorDisabled);
        aCanvas.FrameRect(box);
        // The first matching state wins: disabled, then modified, then selected. A pressed box on
        // an unmodified tab falls back to the plain colour.
        TColor cross = CloseCrossColor;
        if (!enabled)
            cross = CloseCrossColorDisabled;
        else if (aItem->Modified())
            cross = ModifiedCrossColor;
        else if (selected && !pressed)
            cross = CloseCrossColorSelected;
        aCanvas.Pen().SetColor(cross);
        aCanvas.Pen().SetWidth(Px(2));
        const Integer in = Px(3);
        aCanvas.MoveTo(box.Left + in, box.Top + in);
        aCanvas.LineTo(box.Right - in, box.Bottom - in);
        aCanvas.MoveTo(box.Right - in, box.Top + in);
        aCanvas.LineTo(box.Left + in, box.Bottom - in);
        aCanvas.Pen().SetWidth(1);
        if (aItem->Modified()) {
            aCanvas.Brush().SetColor(cross);
            // A small block over the centre of the cross marks a modified tab, 2 by 3 pixels in an
            // unpressed box at 96 dpi.
            aCanvas.FillRect(Rect(box.Left + Px(5), box.Top + Px(4), box.Right - Px(5), box.Bottom - Px(4)));
        }
        text.Left = box.Right + Px(1);
    } else
        text.Left += Px(2);
    if (aItem->ImageIndex() != -1 && FImages) {
        const Integer y = text.Top + (text.Height() - FImages->Height()) / 2;
        FImages->Draw(aCanvas, text.Left, y, aItem->ImageIndex(), enabled);
        text.Left += FImages->Width() + Px(2);
    }
    // Lets the caption be drawn without a filled background; the solid style is restored for the
    // fills that follow.
    aCanvas.Brush().SetStyle(bsClear);
    aCanvas.Font().Assign(enabled ? FFont : FDisabledFont);
    aCanvas.TextOut(text.Left + Px(1), text.Top + Px(3), aItem->Caption());
    aCanvas.Brush().SetStyle(bsSolid);
}

// Paints the background, the border and the line towards the page, then the tabs over them. The
// selected tab's fill covers its part of that line, which is why the tabs must come last.
void TWTCustomTabBar::Paint()
{
    Layout();
    TCanvas &c = Canvas();
    const TRect client = ClientRect();
    if (ColorToRGB(FColor) != ColorToRGB(ColorEnd))
        FillGradientRect(c, client, FColor, ColorEnd, 1);
    else {
        c.Brush().SetColor(FColor);
        c.FillRect(client);
    }
    const bool bottom = Align() == alBottom;
    c.Pen().SetWidth(1);
    c.Pen().SetColor(BorderColor);
    if (bottom) {
        c.MoveTo(0, 0);
        c.LineTo(0, client.Bottom - 1);
        c.LineTo(client.Right - 1, client.Bottom - 1);
        c.LineTo(client.Right - 1, -1);
        c.Pen().SetColor(ControlDivideColor);
        c.MoveTo(0, 0);
        c.LineTo(client.Right, 0);
    } else {
        c.MoveTo(0, client.Bottom - 1);
        c.LineTo(0, 0);
        c.LineTo(client.Right - 1, 0);
        c.LineTo(client.Right - 1, client.Bottom);
        c.Pen().SetColor(ControlDivideColor);
        c.MoveTo(0, client.Bottom - 1);
        c.LineTo(client.Right, client.Bottom - 1);
    }
    // Keeps a tab that is only partly in view from being painted beneath the scroll buttons.
    c.IntersectClipRect(Rect(0, 0, FBarWidth, client.Bottom));
    TWTTabBarItem *prev = nullptr;
    for (auto &owned : FTabs) {
        TWTTabBarItem *item = owned.get();
        if (!item->Visible())
            continue;
        const TRect r = item->DisplayRect();
        if (r.Right < 0 || r.Left > FBarWidth)
            continue;
        DrawTab(c, item);
        // The divider uses the free pixel Layout leaves between two tabs and is left out next to
        // the selected tab, which has its own frame.
        if (prev && prev != FSelectedTab && item != FSelectedTab) {
            c.Pen().SetColor(DividerColor);
            c.MoveTo(r.Left - 1, r.Top + Px(3));
            c.LineTo(r.Left - 1, r.Bottom - Px(3));
        }
        prev = item;
    }
    c.ResetClip();
}

// ---- mouse ----

void TWTCustomTabBar::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TCustomControl::MouseDown(aButton, aShift, aX, aY);
    TWTTabBarItem *tab = TabAt(aX, aY);
    FLastMouseDown = Point(aX, aY);
    FLastMouseCanDrag = false;
    if (aButton == mbLeft) {
        FMouseDownClosingTab = nullptr;
        FClosingTab = nullptr;
        // Remembered before selecting, because with SelectBeforeClose a click on the close box of
        // an unselected tab must only select it.
        const bool wasSelected = tab && tab == FSelectedTab;
        if (tab)
            SetSelectedTab(tab);
        // CanCloseTab stands last so that OnTabClosing is asked only for a real press on the box.
        // A tab whose selection was refused can be neither closed nor dragged.
        const bool pressOnClose = tab && tab == FSelectedTab && FCloseButton && (!SelectBeforeClose || wasSelected) &&
                                  InCloseBox(tab, aX, aY) && CanCloseTab(tab);
        if (pressOnClose) {
            FMouseDownClosingTab = tab;
            FClosingTab = tab;
        } else
            FLastMouseCanDrag = tab && tab == FSelectedTab;
        if (CanFocus())
            SetFocus();
        Invalidate();
    } else if (aButton == mbRight && RightClickSelect && tab)
        SetSelectedTab(tab);
}

void TWTCustomTabBar::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    TCustomControl::MouseMove(aShift, aX, aY);
    TWTTabBarItem *tab = TabAt(aX, aY);
    bool repaint = false;
    // The hot tab is frozen while a mouse button is held.
    if (HotTracking && !(aShift & (ssLeft | ssRight | ssMiddle)) && tab != FHotTab) {
        FHotTab = tab;
        repaint = true;
    }
    if ((aShift & ssLeft) && FMouseDownClosingTab) {
        // Leaving the close box with the button held releases it visibly, and coming back presses
        // it again; FMouseDownClosingTab remembers which tab it belongs to.
        TWTTabBarItem *closing = InCloseBox(FMouseDownClosingTab, aX, aY) ? FMouseDownClosingTab : nullptr;
        if (closing != FClosingTab) {
            FClosingTab = closing;
            repaint = true;
        }
    }
    // The bar's own hint follows the tab under the mouse, so a hint set on the bar is replaced at
    // the next move. Cancelling makes the old hint disappear at once.
    const QString hint = tab && tab->ShowHint() ? tab->Hint() : QString();
    if (hint != Hint) {
        Hint = hint;
        Application().CancelHint();
    }
    if (FLastMouseCanDrag && AllowDragging && (aShift & ssLeft) &&
        (std::abs(aX - FLastMouseDown.X) >= Px(kDragDistance) || std::abs(aY - FLastMouseDown.Y) >= Px(kDragDistance))) {
        // Cleared first so that one press starts at most one drag.
        FLastMouseCanDrag = false;
        BeginDrag(true);
    }
    if (repaint)
        Invalidate();
}

void TWTCustomTabBar::MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TCustomControl::MouseUp(aButton, aShift, aX, aY);
    // Copied and cleared before DoTabClosed, which may delete the tab. Closing needs the release
    // over the same box that was pressed.
    TWTTabBarItem *closing = FMouseDownClosingTab;
    FMouseDownClosingTab = nullptr;
    FClosingTab = nullptr;
    FLastMouseCanDrag = false;
    if (aButton == mbLeft) {
        if (closing && FCloseButton && InCloseBox(closing, aX, aY))
            DoTabClosed(closing);
    } else if (aButton == mbRight && RightClickSelect && !PopupMenu()) {
        if (TWTTabBarItem *tab = TabAt(aX, aY)) {
            SetSelectedTab(tab);
            if (tab->PopupMenu()) {
                const TPoint p = ClientToScreen(Point(aX, aY));
                tab->PopupMenu()->Popup(p.X, p.Y);
            }
        }
    }
    Invalidate();
}

// ---- drag reordering ----

Integer TWTCustomTabBar::DropTarget(Integer X, Integer Y)
{
    // Finds the index the selected tab would have after a drop at this point, in MoveTab's
    // counting, or -1. Only a strip at either side of a tab counts, a third of its width but at
    // most 10 pixels at 96 dpi; the middle is no target.
    if (!FSelectedTab)
        return -1;
    TWTTabBarItem *tab = TabAt(X, Y);
    if (!tab)
        return -1;
    const TRect r = tab->DisplayRect();
    const Integer zone = std::min(r.Width() / 3, Px(10));
    const Integer index = IndexOf(tab);
    const Integer selected = IndexOf(FSelectedTab);
    Integer target = -1;
    // A tab coming from the left vacates a place, which shifts the target down by one. In A B C D,
    // dropping A on the left edge of C gives 1 and B A C D; dropping D on the left edge of B gives
    // 1 and A D B C.
    if (X < r.Left + zone)
        target = index - (selected < index ? 1 : 0);
    else if (X >= r.Right - zone)
        target = index + (selected >= index ? 1 : 0);
    if (target < 0 || target >= TabCount())
        return -1;
    return target;
}

// Handles only the bar's own drag; anything else goes to the base class. A drop that would leave
// the order unchanged is not accepted.
void TWTCustomTabBar::DragOver(TComponent *aSource, Integer X, Integer Y, TDragState aState, bool &aAccept)
{
    if (aSource != this || !FSelectedTab) {
        TCustomControl::DragOver(aSource, X, Y, aState, aAccept);
        return;
    }
    const Integer target = DropTarget(X, Y);
    aAccept = target >= 0 && target != IndexOf(FSelectedTab);
}

void TWTCustomTabBar::DragDrop(TComponent *aSource, Integer X, Integer Y)
{
    if (aSource != this || !FSelectedTab) {
        TCustomControl::DragDrop(aSource, X, Y);
        return;
    }
    // Worked out again from the drop point, as DragOver keeps no target.
    const Integer target = DropTarget(X, Y);
    const Integer from = IndexOf(FSelectedTab);
    if (target < 0 || target == from)
        return;
    TWTTabBarItem *moved = FSelectedTab;
    // OnChange runs inside MoveTab and so comes before OnTabMoved.
    MoveTab(from, target);
    if (OnTabMoved)
        OnTabMoved(this, moved);
    Invalidate();
}
