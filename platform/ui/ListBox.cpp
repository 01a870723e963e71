/*
 * Stores the items of a list box and handles its selection, scrolling, input and painting. An item
 * edit first corrects the owner's selected index, then calls the owner's ItemsChanged, which
 * clamps the top row, updates the scroll bar and repaints; an open update batch holds that call
 * back. Keys and mouse go through SelectByUser, the path that fires OnSelect, while setting the
 * index from code stays silent. Scroll messages and the wheel go through SetTopIndex, which limits
 * the view to the existing rows.
 */
#include "platform/ui/ListBox.h"

#include "platform/Classes.h"
#include "platform/ui/ScrollBar.h"

#include <algorithm>

// ---------------------------------------------------------------- TListBoxItems

void TListBoxItems::CheckIndex(Integer aIndex) const
{
    if (aIndex < 0 || aIndex >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(aIndex));
}

void TListBoxItems::Changed()
{
    if (FUpdateCount == 0)
        FOwner->ItemsChanged();
}

void TListBoxItems::EndUpdate()
{
    // Batches nest: only the outermost EndUpdate notifies the owner, and a call without a matching
    // BeginUpdate does nothing.
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        Changed();
}

QString TListBoxItems::Strings(Integer aIndex) const
{
    CheckIndex(aIndex);
    return FItems[static_cast<size_t>(aIndex)].Text;
}

void TListBoxItems::SetStrings(Integer aIndex, const QString &aText)
{
    CheckIndex(aIndex);
    FItems[static_cast<size_t>(aIndex)].Text = aText;
    Changed();
}

void *TListBoxItems::Objects(Integer aIndex) const
{
    CheckIndex(aIndex);
    return FItems[static_cast<size_t>(aIndex)].Object;
}

void TListBoxItems::SetObjects(Integer aIndex, void *aObject)
{
    CheckIndex(aIndex);
    FItems[static_cast<size_t>(aIndex)].Object = aObject;
    Changed();
}

Integer TListBoxItems::AddObject(const QString &aText, void *aObject)
{
    FItems.push_back(TItem{aText, aObject});
    Changed();
    return Count() - 1;
}

// aIndex may equal Count(), which appends. Inserting at 2 while item 2 is selected moves the
// selection to 3; no selection (-1) is never shifted.
void TListBoxItems::Insert(Integer aIndex, const QString &aText, void *aObject)
{
    if (aIndex < 0 || aIndex > Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(aIndex));
    FItems.insert(FItems.begin() + aIndex, TItem{aText, aObject});
    // The selected item keeps its selection.
    if (FOwner->FItemIndex >= aIndex)
        ++FOwner->FItemIndex;
    Changed();
}

void TListBoxItems::Delete(Integer aIndex)
{
    CheckIndex(aIndex);
    FItems.erase(FItems.begin() + aIndex);
    // Corrected before Changed(), so the repaint and any ItemsChanged override see an index that
    // fits the shortened list. Deleting the selected item leaves nothing selected.
    if (FOwner->FItemIndex == aIndex)
        FOwner->FItemIndex = -1;
    else if (FOwner->FItemIndex > aIndex)
        --FOwner->FItemIndex;
    Changed();
}

// aNewIndex is the item's final position, counted after it has been taken out. Equal indexes
// return before the range check, so they never raise.
void TListBoxItems::Move(Integer aCurIndex, Integer aNewIndex)
{
    if (aCurIndex == aNewIndex)
        return;
    CheckIndex(aCurIndex);
    CheckIndex(aNewIndex);
    const TItem item = FItems[static_cast<size_t>(aCurIndex)];
    FItems.erase(FItems.begin() + aCurIndex);
    FItems.insert(FItems.begin() + aNewIndex, item);
    // Items between the two positions shift by one, and so does a selection among them. Moving 1
    // to 4 turns selection 3 into 2; moving 4 to 1 turns selection 2 into 3.
    Integer &sel = FOwner->FItemIndex;
    if (sel == aCurIndex)
        sel = aNewIndex;
    else if (aCurIndex < sel && sel <= aNewIndex)
        --sel;
    else if (aNewIndex <= sel && sel < aCurIndex)
        ++sel;
    Changed();
}

void TListBoxItems::Clear()
{
    FItems.clear();
    FOwner->FItemIndex = -1;
    Changed();
}

// Linear search that ignores case; with duplicates the first match wins, and -1 means none.
Integer TListBoxItems::IndexOf(const QString &aText) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Text.compare(aText, Qt::CaseInsensitive) == 0)
            return static_cast<Integer>(i);
    return -1;
}

// Searching for null finds the first item added without an object.
Integer TListBoxItems::IndexOfObject(const void *aObject) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Object == aObject)
            return static_cast<Integer>(i);
    return -1;
}

// ---------------------------------------------------------------- TCustomListBox

TCustomListBox::TCustomListBox(TComponent *aOwner) : TCustomControl(aOwner), FItems(this)
{
    FWidth = 121;
    FHeight = 97;
    FColor = clWindow;
    TabStop = true;
}

TCustomListBox::~TCustomListBox() = default;

// Never below 1, because the row calculations divide by it.
Integer TCustomListBox::ItemHeight() const
{
    if (FStyle == lbOwnerDrawFixed)
        return std::max<Integer>(1, FItemHeight);
    return std::max<Integer>(1, const_cast<TFont &>(FFont).Metrics().tmHeight);
}

void TCustomListBox::SetItemHeight(Integer aValue)
{
    if (aValue <= 0 || aValue == FItemHeight)
        return;
    // Stored in either style, but ItemHeight() reads it only for lbOwnerDrawFixed.
    FItemHeight = aValue;
    ItemsChanged();
}

void TCustomListBox::SetStyle(TListBoxStyle aStyle)
{
    if (aStyle == FStyle)
        return;
    FStyle = aStyle;
    ItemsChanged();
}

void TCustomListBox::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    // Scales by aM / aD: a height of 16 at 144 / 96 becomes 24.
    if (aM != aD)
        FItemHeight = MulDiv(FItemHeight, aM, aD);
    TCustomControl::ChangeScale(aM, aD, aIsDpiChange);
    UpdateScrollBar();
}

TRect TCustomListBox::ItemsArea() const
{
    // A one-pixel frame; the scroll bar, when shown, covers the frame's right side.
    TRect r = ClientRect();
    r.Left += 1;
    r.Top += 1;
    r.Bottom -= 1;
    if (!(FVertScrollBar && FVertScrollBar->Visible()))
        r.Right -= 1;
    // A box smaller than its frame gets an empty area instead of a negative width or height.
    if (r.Right < r.Left)
        r.Right = r.Left;
    if (r.Bottom < r.Top)
        r.Bottom = r.Top;
    return r;
}

Integer TCustomListBox::VisibleRows() const
{
    // Counts whole rows: an area 95 high with rows of 16 gives 5. The minimum of 1 keeps page
    // scrolling moving in a very low box.
    return std::max<Integer>(1, ItemsArea().Height() / ItemHeight());
}

// Works for any index without a range check; rows above the top one get a rectangle above the
// area.
TRect TCustomListBox::ItemRect(Integer aIndex) const
{
    const TRect area = ItemsArea();
    const Integer h = ItemHeight();
    const Integer top = area.Top + (aIndex - FTopIndex) * h;
    return Rect(area.Left, top, area.Right, top + h);
}

Integer TCustomListBox::ItemAtPos(const TPoint &aPos, bool aExisting) const
{
    const TRect area = ItemsArea();
    if (aExisting && !area.Contains(aPos))
        return -1;
    const Integer offset = aPos.Y - area.Top;
    // Rounds down for points above the area too. With rows of 16, offsets -1 to -16 give row -1
    // and -17 gives -2; plain division would put -1 in row 0.
    const Integer row = offset >= 0 ? offset / ItemHeight() : -1 - (-offset - 1) / ItemHeight();
    const Integer index = FTopIndex + row;
    if (aExisting && (index < 0 || index >= FItems.Count()))
        return -1;
    return index;
}

void TCustomListBox::SetTopIndex(Integer aIndex)
{
    // The last page stays full: 20 items with 5 visible rows allow a top index of at most 15.
    // Callers may therefore pass values out of range.
    const Integer maxTop = std::max<Integer>(0, FItems.Count() - VisibleRows());
    aIndex = std::clamp<Integer>(aIndex, 0, maxTop);
    if (aIndex == FTopIndex)
        return;
    FTopIndex = aIndex;
    UpdateScrollBar();
    Invalidate();
}

void TCustomListBox::SetItemIndex(Integer aIndex)
{
    if (aIndex < -1 || aIndex >= FItems.Count())
        aIndex = -1;
    if (aIndex == FItemIndex)
        return;
    FItemIndex = aIndex;
    if (aIndex >= 0) {
        // Scrolls only as far as needed. With top 0 and 5 rows, selecting 7 sets top 7 - 5 + 1 =
        // 3, making it the last whole row.
        if (aIndex < FTopIndex)
            SetTopIndex(aIndex);
        else if (aIndex >= FTopIndex + VisibleRows())
            SetTopIndex(aIndex - VisibleRows() + 1);
    }
    Invalidate();
}

void TCustomListBox::SelectByUser(Integer aIndex)
{
    if (aIndex < 0 || aIndex >= FItems.Count() || aIndex == FItemIndex)
        return;
    // The index is set before OnSelect runs, so the handler reads the new selection. Selecting the
    // current item again fires nothing.
    SetItemIndex(aIndex);
    if (OnSelect)
        OnSelect(this);
}

void TCustomListBox::Clear()
{
    FItems.Clear();
}

void TCustomListBox::DeleteSelected()
{
    if (FItemIndex >= 0)
        FItems.Delete(FItemIndex);
}

void TCustomListBox::ItemsChanged()
{
    if (FItemIndex >= FItems.Count())
        FItemIndex = -1;
    // Must come before UpdateScrollBar, which hands FTopIndex to the bar as its position.
    const Integer maxTop = std::max<Integer>(0, FItems.Count() - VisibleRows());
    FTopIndex = std::clamp<Integer>(FTopIndex, 0, maxTop);
    UpdateScrollBar();
    Invalidate();
}

void TCustomListBox::UpdateScrollBar()
{
    if (!FWidget)
        return;
    const bool need = FItems.Count() > std::max<Integer>(1, (Height() - 2) / ItemHeight());
    // A box whose items fit and that has no bar yet needs nothing more.
    if (!need && !FVertScrollBar)
        return;
    TControlScrollBar *bar = VertScrollBar();
    bar->SetVisible(need);
    if (!need) {
        // Everything fits, so the view goes back to the first item.
        FTopIndex = 0;
        return;
    }
    TScrollInfo info;
    info.Min = 0;
    // Max is the last index, inclusive. By the Windows scroll rule the furthest position is Max -
    // Page + 1, so 20 items and 5 rows give 15, the same limit as in SetTopIndex.
    info.Max = FItems.Count() - 1;
    info.Page = VisibleRows();
    info.Pos = FTopIndex;
    bar->SetScrollInfo(info);
}

void TCustomListBox::Resize()
{
    TCustomControl::Resize();
    // A taller box has a lower limit: with 20 items, growing from 5 to 8 rows pulls a top index of
    // 15 back to 12.
    const Integer maxTop = std::max<Integer>(0, FItems.Count() - VisibleRows());
    FTopIndex = std::clamp<Integer>(FTopIndex, 0, maxTop);
    UpdateScrollBar();
}

void TCustomListBox::WndProc(TMessage &aMessage)
{
    if (aMessage.Msg == WM_VSCROLL) {
        const int code = LOWORD(aMessage.WParam);
        const Integer page = VisibleRows();
        switch (code) {
        case SB_LINEUP: SetTopIndex(FTopIndex - 1); break;
        case SB_LINEDOWN: SetTopIndex(FTopIndex + 1); break;
        case SB_PAGEUP: SetTopIndex(FTopIndex - page); break;
        case SB_PAGEDOWN: SetTopIndex(FTopIndex + page); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            if (FVertScrollBar)
                SetTopIndex(FVertScrollBar->TrackPos());
            break;
        case SB_TOP: SetTopIndex(0); break;
        // Count() is past the end on purpose; SetTopIndex clamps it to the last page.
        case SB_BOTTOM: SetTopIndex(FItems.Count()); break;
        default: break;
        }
        return;
    }
    if (aMessage.Msg == WM_GETDLGCODE) {
        // Claims the arrow keys, which dialog navigation would otherwise use to move the focus.
        aMessage.Result = DLGC_WANTARROWS;
        return;
    }
    TCustomControl::WndProc(aMessage);
}

void TCustomListBox::DoEnter()
{
    // Paint gives the selected row odFocused only while the box has the focus, so gaining or
    // losing it needs a repaint.
    Invalidate();
    TCustomControl::DoEnter();
}

void TCustomListBox::DoExit()
{
    // Ends a drag, so that later mouse moves do not go on selecting.
    FTracking = false;
    Invalidate();
    TCustomControl::DoExit();
}

void TCustomListBox::KeyDown(Word &aKey, TShiftState aShift)
{
    TCustomControl::KeyDown(aKey, aShift);
    if (FItems.Count() == 0)
        return;
    // Paging keeps one row in common: 5 visible rows move by 4.
    const Integer page = std::max<Integer>(1, VisibleRows() - 1);
    // With nothing selected this is -1, so Down lands on 0, and the clamp below brings Page Up to
    // 0 as well.
    Integer to = FItemIndex;
    switch (aKey) {
    case VK_UP: to = FItemIndex < 0 ? 0 : FItemIndex - 1; break;
    case VK_DOWN: to = FItemIndex + 1; break;
    case VK_PRIOR: to = FItemIndex - page; break;
    case VK_NEXT: to = FItemIndex < 0 ? page : FItemIndex + page; break;
    case VK_HOME: to = 0; break;
    case VK_END: to = FItems.Count() - 1; break;
    default: return;
    }
    SelectByUser(std::clamp<Integer>(to, 0, FItems.Count() - 1));
    // Marks the key as used, even when the selection was already at the end. Other keys, and all
    // keys in an empty box, keep their value.
    aKey = 0;
}

void TCustomListBox::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    const Integer index = ItemAtPos(Point(aX, aY), true);
    // The right button selects too, and the selection is already updated when the inherited
    // handling runs.
    if (index >= 0 && aButton != mbMiddle)
        SelectByUser(index);
    FTracking = aButton == mbLeft;
    TCustomControl::MouseDown(aButton, aShift, aX, aY);
}

void TCustomListBox::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    // The selection follows the mouse while the left button is held.
    if (FTracking && (aShift & ssLeft)) {
        // Outside the items this is -1 and the selection stays where it was.
        const Integer index = ItemAtPos(Point(aX, aY), true);
        if (index >= 0)
            SelectByUser(index);
    } else {
        FTracking = false;
    }
    TCustomControl::MouseMove(aShift, aX, aY);
}

bool TCustomListBox::DoMouseWheel(TShiftState aShift, Integer aWheelDelta, const TPoint &aMousePos)
{
    // The box scrolls itself: the wheel goes to the parent only when a handler says so.
    bool handled = false;
    if (OnMouseWheel)
        OnMouseWheel(this, aShift, aWheelDelta, aMousePos, handled);
    if (handled)
        return true;
    // One notch is 120. A delta of 240 gives 2, while smaller ones such as 60 or -60 still count
    // as 1 or -1.
    const Integer notches = aWheelDelta / 120 != 0 ? aWheelDelta / 120 : (aWheelDelta > 0 ? 1 : aWheelDelta < 0 ? -1 : 0);
    // A positive delta moves towards the first item, three rows per notch.
    SetTopIndex(FTopIndex - notches * 3);
    return true;
}

void TCustomListBox::DrawItem(Integer aIndex, const TRect &aRect, TOwnerDrawState aState)
{
    // A handler replaces the whole default drawing, including the background fill.
    if (OnDrawItem) {
        OnDrawItem(this, aIndex, aRect, aState);
        return;
    }
    TCanvas &c = Canvas();
    c.FillRect(aRect);
    if (aIndex < 0 || aIndex >= FItems.Count())
        return;
    TRect r = aRect;
    // The indent is 2 pixels at 96 PPI and 3 at 144.
    r.Left += MulDiv(2, FCurrentPPI, 96);
    // A clear brush keeps the text from painting its own background; solid is restored afterwards
    // for later fills.
    c.Brush().SetStyle(bsClear);
    c.DrawText(FItems.Strings(aIndex), r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    c.Brush().SetStyle(bsSolid);
}

void TCustomListBox::Paint()
{
    TCanvas &c = Canvas();
    const TRect all = Rect(0, 0, Width(), Height());
    c.Brush().SetColor(FColor);
    c.FillRect(all);
    c.Brush().SetColor(clBtnShadow);
    c.FrameRect(all);
    const TRect area = ItemsArea();
    const bool focused = Focused();
    // Goes past the whole rows to reach a partly visible one. With an area of 95, rows of 16 and
    // top 0 the loop runs to 6: row 5 is cut off, and row 6 lies outside and is skipped.
    const Integer last = std::min<Integer>(FItems.Count() - 1, FTopIndex + area.Height() / ItemHeight() + 1);
    for (Integer i = FTopIndex; i <= last; ++i) {
        TRect r = ItemRect(i);
        TRect visible;
        if (!IntersectRect(visible, r, area))
            continue;
        TOwnerDrawState state = 0;
        if (i == FItemIndex)
            state |= odSelected;
        if (focused && i == FItemIndex)
            state |= odFocused;
        if (!FEnabled)
            state |= odDisabled;
        c.ResetClip();
        c.SetClipRect(visible);
        // Assigned afresh for each row, since the previous one may have changed the font colour.
        c.Font().Assign(FFont);
        c.Brush().SetStyle(bsSolid);
        if (state & odSelected) {
            c.Brush().SetColor(clHighlight);
            c.Font().SetColor(clHighlightText);
        } else {
            c.Brush().SetColor(FColor);
        }
        // Comes after the selection colours, so a disabled box shows grey text even on its
        // selected row.
        if (!FEnabled)
            c.Font().SetColor(clGrayText);
        // Passes the full rectangle, not the visible part, so a cut-off row keeps its text
        // position and the clip trims it.
        DrawItem(i, r, state);
    }
    c.ResetClip();
}
