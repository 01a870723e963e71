/*
 * Implements a combo box from three parts: the item list, the box with its optional edit field,
 * and a popup list window. Keys from the box and the edit meet in ClosedKey, which hands them to
 * ListKey while the list is open; the popup calls ListKey directly. Moving in the open list
 * changes only its hot row, and CloseList(true) turns that row into the selection through
 * ChooseByUser, which fires the events. FItemIndex, FCaption and the edit's text describe one
 * selection and are kept in step, with FSettingText marking changes the box makes itself.
 * FListHoldsFocus hides from the box the focus changes that opening and closing the popup cause.
 */
#include "platform/ui/ComboBox.h"

#include "platform/Classes.h"
#include "platform/Messages.h"
#include "platform/ui/ControlWidget.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollBar.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

// F4 opens and closes the drop-down part, as in the system's own controls.
constexpr Word kComboKeyF4 = VK_F1 + 3;

// Sizes are given for 96 DPI: 2 becomes 3 at 144 DPI.
Integer ComboScaled(const TControl *aControl, Integer a96)
{
    return MulDiv(a96, aControl->CurrentPPI(), 96);
}

TRect ComboWorkAreaAt(const TPoint &aPoint)
{
    TMonitor m;
    if (Screen().MonitorFromPoint(aPoint, m))
        return m.WorkareaRect;
    // With no monitor found, the area is practically unbounded. A quarter of the integer range
    // leaves room for adding or subtracting sizes without overflow.
    return Rect(INT_MIN / 4, INT_MIN / 4, INT_MAX / 4, INT_MAX / 4);
}

} // namespace

const TComboLooks &ComboLooks()
{
    static const TComboLooks looks;
    return looks;
}

// ---------------------------------------------------------------- TComboBoxItems

void TComboBoxItems::CheckIndex(Integer aIndex) const
{
    if (aIndex < 0 || aIndex >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(aIndex));
}

QString TComboBoxItems::Strings(Integer aIndex) const
{
    CheckIndex(aIndex);
    return FItems[static_cast<size_t>(aIndex)].Text;
}

void TComboBoxItems::SetStrings(Integer aIndex, const QString &aText)
{
    CheckIndex(aIndex);
    FItems[static_cast<size_t>(aIndex)].Text = aText;
    FOwner->ItemsChanged();
}

void *TComboBoxItems::Objects(Integer aIndex) const
{
    CheckIndex(aIndex);
    return FItems[static_cast<size_t>(aIndex)].Object;
}

Integer TComboBoxItems::AddObject(const QString &aText, void *aObject)
{
    FItems.push_back({aText, aObject});
    // An item added at the end moves no other, so FItemIndex needs no correction, unlike in Insert
    // and Delete.
    FOwner->ItemsChanged();
    return Count() - 1;
}

void TComboBoxItems::Insert(Integer aIndex, const QString &aText, void *aObject)
{
    // Count() itself is allowed here and appends, which is why CheckIndex does not fit.
    if (aIndex < 0 || aIndex > Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(aIndex));
    FItems.insert(FItems.begin() + aIndex, {aText, aObject});
    // The selection follows its item: with item 2 selected, an insert at 1 or 2 makes it 3, an
    // insert at 3 leaves it. With nothing selected, -1 is below any valid position and stays.
    if (FOwner->FItemIndex >= aIndex)
        ++FOwner->FItemIndex;
    FOwner->ItemsChanged();
}

void TComboBoxItems::Delete(Integer aIndex)
{
    CheckIndex(aIndex);
    // The erase comes first, so the index corrections below work on the shortened list. With item
    // 3 selected, deleting item 1 makes the selection 2, the same item as before.
    FItems.erase(FItems.begin() + aIndex);
    // As the system's combo box: deleting the selected item leaves none selected.
    if (FOwner->FItemIndex == aIndex)
        FOwner->SetItemIndex(-1);
    else if (FOwner->FItemIndex > aIndex)
        --FOwner->FItemIndex;
    FOwner->ItemsChanged();
}

void TComboBoxItems::Clear()
{
    FItems.clear();
    // This also empties the caption and the edit, so typed text that named no item goes as well.
    FOwner->SetItemIndex(-1);
    FOwner->ItemsChanged();
}

Integer TComboBoxItems::IndexOf(const QString &aText) const
{
    // Case is ignored and the lowest index wins among equal texts. The -1 for no match doubles as
    // "none selected", so callers store the result straight in FItemIndex.
    for (Integer i = 0; i < Count(); ++i)
        if (FItems[static_cast<size_t>(i)].Text.compare(aText, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

Integer TComboBoxItems::IndexOfObject(const void *aObject) const
{
    // Compares pointers, not what they point to; a null finds the first item without an object.
    for (Integer i = 0; i < Count(); ++i)
        if (FItems[static_cast<size_t>(i)].Object == aObject)
            return i;
    return -1;
}

// ---------------------------------------------------------------- the edit of csDropDown

// The field of a csDropDown box: it passes the keys that work the list to the box.
class TCustomComboBox::TComboEdit : public TEdit
{
public:
    explicit TComboEdit(TCustomComboBox *aCombo) : TEdit(nullptr), FCombo(aCombo)
    {
        // The box paints the sunken edge around the field, and it is the tab stop itself; its
        // DoEnter passes the focus on to this edit.
        BorderStyle = bsNone;
        TabStop = false;
    }

    void WndProc(TMessage &aMessage) override
    {
        // Keys pressed with Alt come as WM_SYSKEYDOWN, so Alt+Down is offered to the box here. The
        // edit sees the message only if the box did not take it.
        if (aMessage.Msg == WM_SYSKEYDOWN &&
            FCombo->ClosedKey(static_cast<Word>(aMessage.WParam), true)) {
            aMessage.Result = -1;
            return;
        }
        TEdit::WndProc(aMessage);
    }

protected:
    void KeyDown(Word &aKey, TShiftState aShift) override
    {
        // The box is asked first, so Up and Down step through the items. For Home and End on a
        // closed list ClosedKey returns false here, and they keep moving the caret.
        if (FCombo->ClosedKey(aKey, aShift & ssAlt)) {
            aKey = 0;
            return;
        }
        TEdit::KeyDown(aKey, aShift);
    }

private:
    TCustomComboBox *FCombo;
};

// ---------------------------------------------------------------- TCustomComboBox

TCustomComboBox::TCustomComboBox(TComponent *aOwner) : TCustomControl(aOwner), FItems(this)
{
    TabStop = true;
    SetColor(clWindow);
    SetBounds(0, 0, 145, 21);
    // The default csDropDown: the field is an edit.
    FStyle = csDropDownList;
    // SetStyle returns at once for an unchanged style. Had FStyle already been csDropDown, no edit
    // would be created.
    SetStyle(csDropDown);
}

TCustomComboBox::~TCustomComboBox()
{
    // Marks the box as being destroyed before the list goes, so SetDroppedDown refuses to open it
    // again. The list points back to the box and is therefore freed while the box still exists.
    Destroying();
    FList.reset();
}

void TCustomComboBox::WndProc(TMessage &aMessage)
{
    switch (aMessage.Msg) {
    case WM_GETDLGCODE:
        // Asks for the arrow keys, which would otherwise serve to move between controls.
        aMessage.Result = DLGC_WANTARROWS;
        return;
    case WM_ERASEBKGND:
        // Paint fills the whole client area, so a separate erase would only add flicker.
        aMessage.Result = 1;
        return;
    case WM_KILLFOCUS:
        // The popup took the focus, but for the user the box still has it. Swallowing the message
        // keeps the inherited handling of a lost focus from running.
        if (FListHoldsFocus && DroppedDown())
            return;
        break;
    case WM_SETFOCUS:
        // The counterpart of WM_KILLFOCUS: the focus returning from the closed list is no new
        // entry, so the inherited handling is skipped once and the flag cleared.
        if (FListHoldsFocus && !DroppedDown()) {
            FListHoldsFocus = false;
            Invalidate();
            return;
        }
        break;
    case CN_DRAWITEM:
        // LParam points to a structure on the stack of the list's Paint, valid only during this
        // call.
        if (auto *item = reinterpret_cast<TComboDrawItem *>(aMessage.LParam); item && item->Canvas)
            PaintItem(*item->Canvas, item->Index, item->Rect, item->State);
        aMessage.Result = 1;
        return;
    case WM_LBUTTONUP:
        // A click on the box is no OnClick: that fires only when the user chooses an item.
        FClicking = false;
        break;
    case WM_SYSKEYDOWN:
        if (ClosedKey(static_cast<Word>(aMessage.WParam), true)) {
            aMessage.Result = -1;
            return;
        }
        break;
    case CM_TEXTCHANGED:
        TCustomControl::WndProc(aMessage);
        // SetItemIndex and EditChanged set the flag around SetCaption, since they settle the index
        // themselves; only other text changes get past this test.
        if (!FSettingText) {
            // Text set by code: a list selects the item of that text, an edit shows it.
            FSettingText = true;
            if (IsListStyle()) {
                // With items "Red" and "Green", the text "green" selects index 1 and becomes
                // "Green"; "Blue" gives -1 and an empty caption.
                FItemIndex = FItems.IndexOf(FCaption);
                FCaption = FItemIndex >= 0 ? FItems.Strings(FItemIndex) : QString();
            } else {
                // Unlike a list style, an edit keeps text that names no item, with index -1.
                FItemIndex = FItems.IndexOf(FCaption);
                SyncEditText();
            }
            FSettingText = false;
        }
        Invalidate();
        return;
    case CM_FONTCHANGED:
    case CM_ENABLEDCHANGED:
    case CM_COLORCHANGED:
        TCustomControl::WndProc(aMessage);
        // The edit is a control of its own, so enabled state and colour are handed on, and it is
        // placed again.
        if (FEdit) {
            FEdit->SetEnabled(Enabled());
            FEdit->SetColor(Enabled() ? Color() : ComboLooks().DisabledField);
            PlaceEdit();
        }
        if (!Enabled())
            CloseList(false);
        Invalidate();
        return;
    default: break;
    }
    TCustomControl::WndProc(aMessage);
}

void TCustomComboBox::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    // Read before the inherited call, which may change it. For a DPI change the height is scaled
    // from this old value: 16 at 96 DPI becomes 24 with aM at 144. Other styles derive their
    // height from the font and need no scaling.
    const Integer old = CurrentPPI();
    TCustomControl::ChangeScale(aM, aD, aIsDpiChange);
    if (aM != aD && IsOwnerDraw())
        FItemHeight = MulDiv(FItemHeight, aM, aIsDpiChange ? old : aD);
    PlaceEdit();
}

void TCustomComboBox::SetStyle(TComboBoxStyle aStyle)
{
    if (aStyle == FStyle)
        return;
    // The list closes while the old style still holds, before the field is rebuilt.
    CloseList(false);
    FStyle = aStyle;
    if (FStyle == csDropDown && !FEdit) {
        FEdit = new TComboEdit(this);
        FEdit->SetParent(this);
        FEdit->SetColor(Enabled() ? Color() : ComboLooks().DisabledField);
        FEdit->OnChange = TNotifyEvent(this, &TCustomComboBox::EditChanged);
        // OnChange is already connected, but SyncEditText raises FSettingText, so filling the edit
        // counts as no typing and fires no Change.
        SyncEditText();
        PlaceEdit();
    } else if (FStyle != csDropDown && FEdit) {
        TEdit *edit = FEdit;
        // FEdit is cleared before the edit is detached and deleted, so anything that runs
        // meanwhile finds no edit instead of a dying one.
        FEdit = nullptr;
        edit->SetParent(nullptr);
        // The parent frees its children; one taken off is freed here.
        delete edit;
        // A list style can show only item texts, so typed text that names none is dropped; with a
        // valid index the caption stays.
        if (FItemIndex < 0 && !FCaption.isEmpty()) {
            FSettingText = true;
            SetCaption(QString());
            FSettingText = false;
        }
    }
    Invalidate();
}

Integer TCustomComboBox::ItemHeight() const
{
    if (IsOwnerDraw())
        return std::max<Integer>(1, FItemHeight);
    // The least height of 1 matters beyond drawing, because ItemAt divides by it.
    return std::max<Integer>(1, const_cast<TFont &>(FFont).Metrics().tmHeight + ComboScaled(this, 2));
}

void TCustomComboBox::SetItemHeight(Integer aValue)
{
    if (aValue <= 0 || aValue == FItemHeight)
        return;
    // The value is stored in any style but takes effect only in the owner-draw ones.
    FItemHeight = aValue;
    Invalidate();
}

// Selects by code, so neither OnChange nor OnSelect fires; ChooseByUser adds those for the user's
// choices. An index out of range means no selection, and that also clears the text.
void TCustomComboBox::SetItemIndex(Integer aIndex)
{
    if (aIndex < -1 || aIndex >= FItems.Count())
        aIndex = -1;
    FItemIndex = aIndex;
    // Keeps the text handlers from looking the index up again by text. With items "A", "B", "a",
    // selecting 2 would otherwise end as 0, the first match.
    FSettingText = true;
    SetCaption(aIndex >= 0 ? FItems.Strings(aIndex) : QString());
    SyncEditText();
    FSettingText = false;
    if (FList && FList->IsOpen())
        FList->SetHotIndex(aIndex);
    Invalidate();
}

void TCustomComboBox::SyncEditText()
{
    if (!FEdit || FEdit->Text() == FCaption)
        return;
    // Saved and restored because callers come both with the flag set, as SetItemIndex does, and
    // without it, as SetStyle does.
    const bool setting = FSettingText;
    FSettingText = true;
    FEdit->SetText(FCaption);
    FEdit->Modified = false;
    FSettingText = setting;
}

void TCustomComboBox::EditChanged(TComponent *)
{
    if (FSettingText || !FEdit)
        return;
    FSettingText = true;
    // The edit is not written back: typing "red" selects the item "Red" but leaves the text as
    // typed.
    SetCaption(FEdit->Text());
    FSettingText = false;
    // Typing leaves the selection only where the text names an item.
    FItemIndex = FItems.IndexOf(FCaption);
    Change();
}

void TCustomComboBox::ItemsChanged()
{
    // Open on an open list lays it out again, since row count, height, place and scroll bar depend
    // on the items. A closed list catches up when it next opens.
    if (FList && FList->IsOpen())
        FList->Open();
    Invalidate();
}

TRect TCustomComboBox::DropButtonRect() const
{
    const TComboLooks &l = ComboLooks();
    const Integer edge = ComboScaled(this, l.Edge);
    const Integer w = ComboScaled(this, l.ButtonWidth);
    // With a scaled edge of 2 and a button width of 17, a box 145 wide has its button from 126 to
    // 143. In a very narrow box the left side stops at the edge, and the field shrinks to nothing
    // first.
    return Rect(std::max(edge, Width() - edge - w), edge, Width() - edge, std::max(edge, Height() - edge));
}

TRect TCustomComboBox::FieldRect() const
{
    const Integer edge = ComboScaled(this, ComboLooks().Edge);
    return Rect(edge, edge, DropButtonRect().Left, std::max(edge, Height() - edge));
}

void TCustomComboBox::PlaceEdit()
{
    if (!FEdit)
        return;
    TRect r = FieldRect();
    const Integer inset = ComboScaled(this, 1);
    // The width loses the inset once, on the left, so the edit reaches the button; the height
    // loses it at top and bottom.
    FEdit->SetBounds(r.Left + inset, r.Top + inset, std::max<Integer>(0, r.Width() - inset),
                     std::max<Integer>(0, r.Height() - 2 * inset));
}

void TCustomComboBox::Resize()
{
    PlaceEdit();
    TCustomControl::Resize();
}

bool TCustomComboBox::DroppedDown() const
{
    return FList && FList->IsOpen();
}

TComboListWindow *TCustomComboBox::ListWindow() const
{
    // The window object outlives a closing and is reused, so callers get it only while it is open.
    return DroppedDown() ? FList.get() : nullptr;
}

void TCustomComboBox::SetDroppedDown(bool aValue)
{
    if (aValue == DroppedDown())
        return;
    if (!aValue) {
        CloseList(false);
        return;
    }
    // A box that is not on the screen has nowhere to drop its list from.
    if (!Enabled() || !Showing() || (ComponentState() & csDestroying))
        return;
    // The event comes before the list is measured, so a handler can still fill the items.
    DropDown();
    if (!FList)
        FList = std::make_unique<TComboListWindow>(this);
    // Set before Open, because showing the popup already takes the focus away and WM_KILLFOCUS
    // tests this flag.
    FListHoldsFocus = true;
    FList->Open();
    // Must follow Open, which works out FRows; SetHotIndex needs that to scroll the selected item
    // into view.
    FList->SetHotIndex(FItemIndex);
    Invalidate();
}

void TCustomComboBox::CloseList(bool aChoose)
{
    if (!DroppedDown())
        return;
    // Read first, because Close resets the hot row to -1.
    const Integer hot = FList->HotIndex();
    // The list's widget is the context of the timer below, so Qt drops the call if that widget is
    // destroyed first.
    FList->Close();
    // The focus comes back (or not, when another window took it) while the list hides;
    // later focus changes are the user's again.
    QTimer::singleShot(0, FList->Widget(), [this] { FListHoldsFocus = false; });
    Invalidate();
    // Comes before the choice, so an OnCloseUp handler still finds the old selection.
    CloseUp();
    if (aChoose && hot >= 0)
        ChooseByUser(hot);
}

void TCustomComboBox::ChooseByUser(Integer aIndex)
{
    // Choosing the item already selected fires nothing.
    if (aIndex < 0 || aIndex >= FItems.Count() || aIndex == FItemIndex)
        return;
    // The selection and text are complete before Click and Select, so their handlers read the new
    // values.
    SetItemIndex(aIndex);
    if (FEdit && FEdit->Focused())
        FEdit->SelectAll();
    Click();
    Select();
}

void TCustomComboBox::Change()
{
    if (OnChange)
        OnChange(this);
}

void TCustomComboBox::Select()
{
    // OnChange stands in only when no OnSelect is set; one choice from the list does not fire both
    // from here.
    if (OnSelect)
        OnSelect(this);
    else
        Change();
}

void TCustomComboBox::DropDown()
{
    if (OnDropDown)
        OnDropDown(this);
}

void TCustomComboBox::CloseUp()
{
    if (OnCloseUp)
        OnCloseUp(this);
}

// Returns whether the key was used, so that the caller can withhold it from further handling.
bool TCustomComboBox::ClosedKey(Word aKey, bool aAlt)
{
    if (DroppedDown())
        return ListKey(aKey, aAlt);
    if (aKey == kComboKeyF4 || (aAlt && (aKey == VK_DOWN || aKey == VK_UP))) {
        SetDroppedDown(true);
        return true;
    }
    if (aAlt)
        return false;
    const Integer n = FItems.Count();
    if (n == 0)
        return false;
    // Without a selection this is -1, and both Down and Up then choose item 0. With three items,
    // Down on item 2 stays there: ChooseByUser does nothing, but the key still counts as used.
    Integer i = FItemIndex;
    switch (aKey) {
    case VK_DOWN: i = std::min(n - 1, i + 1); break;
    case VK_UP: i = i < 0 ? 0 : std::max<Integer>(0, i - 1); break;
    case VK_HOME:
        if (!IsListStyle())
            return false;
        i = 0;
        break;
    case VK_END:
        if (!IsListStyle())
            return false;
        i = n - 1;
        break;
    default: return false;
    }
    ChooseByUser(i);
    return true;
}

// Needs an existing list: both callers check that it is open. The arrow and paging keys move the
// hot row; the selection waits for a closing with CloseList(true).
bool TCustomComboBox::ListKey(Word aKey, bool aAlt)
{
    TComboListWindow *list = FList.get();
    const Integer n = FItems.Count();
    const Integer hot = list->HotIndex();
    // A page is one row short of the visible ones, so one row stays in sight as a guide: with 8
    // rows visible, Page Down goes from row 10 to 17.
    const Integer page = std::max<Integer>(1, list->VisibleRows() - 1);
    switch (aKey) {
    case VK_ESCAPE: CloseList(false); return true;
    case VK_RETURN: CloseList(true); return true;
    case kComboKeyF4: CloseList(true); return true;
    // Closes without choosing and reports the key as unused, so Tab can still move the focus on.
    case VK_TAB: CloseList(false); return false;
    case VK_UP:
    case VK_DOWN:
        if (aAlt) {
            CloseList(true);
            return true;
        }
        if (n > 0)
            list->SetHotIndex(aKey == VK_DOWN ? std::min(n - 1, hot + 1) : std::max<Integer>(0, hot - 1));
        return true;
    case VK_HOME:
        if (n > 0)
            list->SetHotIndex(0);
        return true;
    case VK_END:
        if (n > 0)
            list->SetHotIndex(n - 1);
        return true;
    case VK_PRIOR:
        if (n > 0)
            list->SetHotIndex(std::max<Integer>(0, hot - page));
        return true;
    case VK_NEXT:
        if (n > 0)
            list->SetHotIndex(std::min(n - 1, hot + page));
        return true;
    default: return false;
    }
}

void TCustomComboBox::KeyDown(Word &aKey, TShiftState aShift)
{
    TCustomControl::KeyDown(aKey, aShift);
    // A key the inherited handler has already set to 0 is left alone.
    if (aKey && ClosedKey(aKey, aShift & ssAlt))
        aKey = 0;
}

void TCustomComboBox::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    if (aButton == mbLeft && Enabled()) {
        // The focus is taken before the list opens, since the focus handling in WndProc assumes
        // the popup borrows it from the box.
        if (CanFocus() && !Focused())
            SetFocus();
        // In a list style the whole box works as the button; with an edit only the button part
        // does.
        if (IsListStyle() || DropButtonRect().Contains(Point(aX, aY)))
            SetDroppedDown(!DroppedDown());
    }
    TCustomControl::MouseDown(aButton, aShift, aX, aY);
}

void TCustomComboBox::DoEnter()
{
    if (FEdit && FEdit->CanFocus()) {
        FEdit->SetFocus();
        FEdit->SelectAll();
    }
    Invalidate();
    TCustomControl::DoEnter();
}

void TCustomComboBox::DoExit()
{
    Invalidate();
    TCustomControl::DoExit();
}

void TCustomComboBox::DrawClassicItem(Integer aIndex, const TRect &aRect)
{
    TCanvas &c = Canvas();
    // Fills before the index check, so a field without a selection still gets its background.
    c.FillRect(aRect);
    if (aIndex < 0 || aIndex >= FItems.Count())
        return;
    TRect r = aRect;
    r.Left += ComboScaled(this, ComboLooks().TextInset);
    c.Brush().SetStyle(bsClear);
    c.DrawText(FItems.Strings(aIndex), r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    // Solid again, because later fills on this canvas would otherwise leave no colour.
    c.Brush().SetStyle(bsSolid);
}

void TCustomComboBox::DrawItem(Integer aIndex, const TRect &aRect, TOwnerDrawState aState)
{
    if (OnDrawItem) {
        OnDrawItem(this, aIndex, aRect, aState);
        return;
    }
    DrawClassicItem(aIndex, aRect);
}

// Font and brush are prepared here, before any owner-draw handler runs. DrawClassicItem draws on
// Canvas() rather than on aCanvas, so callers must pass the box's own canvas, as Paint and the
// list window do.
void TCustomComboBox::PaintItem(TCanvas &aCanvas, Integer aIndex, const TRect &aRect, TOwnerDrawState aState)
{
    aCanvas.Font().Assign(Font());
    aCanvas.Brush().SetStyle(bsSolid);
    if (aState & odSelected) {
        aCanvas.Brush().SetColor(clHighlight);
        aCanvas.Font().SetColor(clHighlightText);
    } else {
        aCanvas.Brush().SetColor(Enabled() ? Color() : ComboLooks().DisabledField);
        if (!Enabled())
            aCanvas.Font().SetColor(clGrayText);
    }
    if (!Enabled())
        aState |= odDisabled;
    if (IsOwnerDraw())
        DrawItem(aIndex, aRect, aState);
    else
        DrawClassicItem(aIndex, aRect);
}

void TCustomComboBox::DrawDropButton(TCanvas &aCanvas)
{
    const TComboLooks &l = ComboLooks();
    const TRect b = DropButtonRect();
    if (b.IsEmpty())
        return;
    // The button looks pressed for as long as the list is open.
    DrawDropDownButton(aCanvas, b, DroppedDown(), ComboScaled(this, l.ArrowWidth), l.ButtonFace,
                       Enabled() ? l.Arrow : l.DisabledArrow);
}

void TCustomComboBox::Paint()
{
    TCanvas &c = Canvas();
    const TRect client = ClientRect();
    const TColor field = Enabled() ? Color() : ComboLooks().DisabledField;
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(field);
    c.FillRect(client);
    // The sunken edge.
    TRect e = client;
    // Draws one ring per pixel of the scaled edge, dark at top and left, light at bottom and
    // right. The outermost ring has its own pair of colours, and e shrinks by one pixel each
    // round.
    for (Integer i = 0; i < ComboScaled(this, ComboLooks().Edge); ++i) {
        c.Brush().SetColor(i == 0 ? clBtnShadow : cl3DDkShadow);
        c.FillRect(Rect(e.Left, e.Top, e.Right, e.Top + 1));
        c.FillRect(Rect(e.Left, e.Top, e.Left + 1, e.Bottom));
        c.Brush().SetColor(i == 0 ? clBtnHighlight : cl3DLight);
        c.FillRect(Rect(e.Left, e.Bottom - 1, e.Right, e.Bottom));
        c.FillRect(Rect(e.Right - 1, e.Top, e.Right, e.Bottom));
        InflateRect(e, -1, -1);
    }
    DrawDropButton(c);
    // With an edit, that child control shows the text.
    if (!IsListStyle())
        return;
    TRect r = FieldRect();
    InflateRect(r, -ComboScaled(this, 1), -ComboScaled(this, 1));
    // While the list is open the highlight belongs to its hot row, so the field is drawn plain.
    const bool focused = Focused() && !DroppedDown();
    // Tells an owner-draw handler that it paints the field and not a row of the list.
    TOwnerDrawState state = odComboBoxEdit;
    if (focused)
        state |= odSelected | odFocused;
    c.SetClipRect(r);
    PaintItem(c, FItemIndex, r, state);
    c.ResetClip();
    if (focused) {
        c.Pen().SetStyle(psDot);
        c.Pen().SetColor(clHighlightText);
        c.Brush().SetStyle(bsClear);
        c.Rectangle(r);
        // The canvas is used again by later drawing, so the dotted pen and clear brush must not
        // remain.
        c.Pen().SetStyle(psSolid);
        c.Brush().SetStyle(bsSolid);
    }
}

// ---------------------------------------------------------------- TComboListWindow

TComboListWindow::TComboListWindow(TCustomComboBox *aCombo) : TCustomControl(nullptr), FCombo(aCombo)
{
    // Stays hidden until Open, but the widget is made now because Open uses FWidget without a
    // check.
    FVisible = false;
    EnsureWidget();
}

TComboListWindow::~TComboListWindow()
{
    Destroying();
}

QWidget *TComboListWindow::CreateWidget()
{
    // As a Qt popup the window receives the keys and the presses outside it while it is open,
    // which is why WndProc handles both.
    auto *w = new TControlWidget(this, nullptr, Qt::Popup | Qt::FramelessWindowHint);
    w->setAttribute(Qt::WA_X11NetWmWindowTypeCombo, true);
    // A press outside that closes the list is not passed on to the window under it.
    w->setAttribute(Qt::WA_NoMouseReplay, true);
    return w;
}

TRect TComboListWindow::InnerRect() const
{
    // A one-pixel frame; the scroll bar, when shown, covers the frame's right side.
    const bool bar = FVertScrollBar && FVertScrollBar->Visible();
    const Integer right = ClientRect().Right - (bar ? 0 : 1);
    return Rect(1, 1, std::max<Integer>(1, right), std::max<Integer>(1, FHeight - 1));
}

void TComboListWindow::UpdateScrollBar()
{
    const Integer n = FCombo->Items().Count();
    const bool need = n > FRows;
    // A list that never overflowed gets no scroll bar; one that exists is hidden when the items
    // fit again.
    if (!need && !FVertScrollBar)
        return;
    TControlScrollBar *bar = VertScrollBar();
    bar->SetVisible(need);
    if (!need)
        return;
    TScrollInfo info;
    info.Min = 0;
    // With 20 items and 8 rows this gives Max 19 and Page 8, so the last position is 12, the same
    // limit that SetTopIndex applies.
    info.Max = n - 1;
    info.Page = FRows;
    info.Pos = FTopIndex;
    bar->SetScrollInfo(info);
}

void TComboListWindow::Open()
{
    const Integer n = FCombo->Items().Count();
    const Integer rowH = FCombo->ItemHeight();
    // An empty list still shows one blank row; 3 items with a DropDownCount of 8 give 3 rows.
    FRows = std::clamp<Integer>(n, 1, std::max<Integer>(1, FCombo->DropDownCount));
    // The 2 is the frame, one pixel at top and bottom: 8 rows of 16 make 130.
    const Integer h = FRows * rowH + 2;
    const Integer w = FCombo->Width();
    const TPoint below = FCombo->ClientToScreen(Point(0, FCombo->Height()));
    const TRect work = ComboWorkAreaAt(below);
    // Example: a box 21 high ends at 1000, the list is 130 high and the work area runs from 0 to
    // 1080. 1130 is too low, so the list starts at 849. If it fits on neither side, it stays
    // below.
    Integer y = below.Y;
    // Where it does not fit below the box it opens above it.
    if (y + h > work.Bottom && below.Y - FCombo->Height() - h >= work.Top)
        y = below.Y - FCombo->Height() - h;
    // The inner maximum keeps the upper limit from falling below the lower one when the list is
    // wider than the work area; the list then starts at the left side.
    const Integer x = std::clamp(below.X, work.Left, std::max(work.Left, work.Right - w));
    // The scroll position survives a closing, but there may be fewer items by now.
    FTopIndex = std::clamp<Integer>(FTopIndex, 0, std::max<Integer>(0, n - FRows));
    InitCurrentPPI(FCombo->CurrentPPI());
    SetBounds(x, y, w, h);
    // Set before show(), so that focus messages raised by it already find the list open.
    FOpen = true;
    FVisible = true;
    UpdateScrollBar();
    FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
    FWidget->show();
    Invalidate();
}

void TComboListWindow::Close()
{
    if (!FOpen)
        return;
    // Cleared before hide(), so that messages arriving while the window hides find the list closed
    // and CloseList does not run twice.
    FOpen = false;
    FVisible = false;
    FHot = -1;
    if (FWidget)
        FWidget->hide();
}

void TComboListWindow::SetTopIndex(Integer aIndex)
{
    const Integer n = FCombo->Items().Count();
    // The limit keeps the last page full: with 20 items and 8 rows the top row is at most 12.
    aIndex = std::clamp<Integer>(aIndex, 0, std::max<Integer>(0, n - FRows));
    if (aIndex == FTopIndex)
        return;
    FTopIndex = aIndex;
    UpdateScrollBar();
    Invalidate();
}

void TComboListWindow::SetHotIndex(Integer aIndex)
{
    if (aIndex < -1 || aIndex >= FCombo->Items().Count())
        aIndex = -1;
    if (aIndex == FHot)
        return;
    FHot = aIndex;
    // Scrolls no further than needed. With 8 rows and the top at 0, row 10 moves the top to 3,
    // which makes it the last visible row.
    if (aIndex >= 0) {
        if (aIndex < FTopIndex)
            SetTopIndex(aIndex);
        else if (aIndex >= FTopIndex + FRows)
            SetTopIndex(aIndex - FRows + 1);
    }
    Invalidate();
}

TRect TComboListWindow::ItemRect(Integer aIndex) const
{
    if (aIndex < FTopIndex || aIndex >= FTopIndex + FRows || aIndex >= FCombo->Items().Count())
        return TRect();
    const TRect inner = InnerRect();
    const Integer h = FCombo->ItemHeight();
    // Counted from the top visible row: with the top at 3 and rows of 16, item 5 starts at 33.
    const Integer top = inner.Top + (aIndex - FTopIndex) * h;
    return Rect(inner.Left, top, inner.Right, top + h);
}

Integer TComboListWindow::ItemAt(const TPoint &aPoint) const
{
    if (!InnerRect().Contains(aPoint))
        return -1;
    // The reverse of ItemRect: in that layout, y 40 gives (40 - 1) / 16 = 2 and so item 5. The
    // checks below turn the blank row of an empty list into -1.
    const Integer i = FTopIndex + (aPoint.Y - InnerRect().Top) / FCombo->ItemHeight();
    return i < FCombo->Items().Count() && i < FTopIndex + FRows ? i : -1;
}

void TComboListWindow::WndProc(TMessage &aMessage)
{
    const TPoint at = Point(GET_X_LPARAM(aMessage.LParam), GET_Y_LPARAM(aMessage.LParam));
    switch (aMessage.Msg) {
    case WM_MOUSEMOVE:
        // Over no row the last hot row stays, so leaving the list does not lose it.
        if (FOpen)
            if (const Integer i = ItemAt(at); i >= 0)
                SetHotIndex(i);
        return;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // A press inside does nothing yet; the choice is made on release.
        if (FOpen && !ClientRect().Contains(at))
            FCombo->CloseList(false);
        return;
    case WM_LBUTTONUP:
        if (FOpen && ItemAt(at) >= 0) {
            // CloseList(true) chooses the hot row, so the row under the pointer must become hot
            // first.
            SetHotIndex(ItemAt(at));
            FCombo->CloseList(true);
        }
        return;
    case WM_MOUSEWHEEL:
        // One notch of the wheel, a delta of 120, moves one row; turning away from the user is
        // positive and scrolls up.
        if (FOpen)
            SetTopIndex(FTopIndex - GET_WHEEL_DELTA_WPARAM(aMessage.WParam) / WHEEL_DELTA);
        return;
    case WM_VSCROLL:
        // The steps may run past either end, as SetTopIndex limits them.
        switch (LOWORD(aMessage.WParam)) {
        case SB_LINEUP: SetTopIndex(FTopIndex - 1); break;
        case SB_LINEDOWN: SetTopIndex(FTopIndex + 1); break;
        case SB_PAGEUP: SetTopIndex(FTopIndex - FRows); break;
        case SB_PAGEDOWN: SetTopIndex(FTopIndex + FRows); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            if (FVertScrollBar)
                SetTopIndex(FVertScrollBar->TrackPos());
            break;
        default: break;
        }
        return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        aMessage.Result = 0;
        // -1 reports the key as used, as in the box's own WM_SYSKEYDOWN handling; Tab closes the
        // list but leaves 0.
        if (FOpen && FCombo->ListKey(static_cast<Word>(aMessage.WParam), aMessage.Msg == WM_SYSKEYDOWN))
            aMessage.Result = -1;
        return;
    case WM_CHAR:
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_CONTEXTMENU:
        return;
    case WM_CLOSE:
        // The windowing system closes popups on its own (another window activated).
        FCombo->CloseList(false);
        return;
    default: TCustomControl::WndProc(aMessage); return;
    }
}

void TComboListWindow::Paint()
{
    TCanvas &c = Canvas();
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(FCombo->Color());
    c.FillRect(ClientRect());
    c.Brush().SetColor(ComboLooks().ListFrame);
    c.FrameRect(ClientRect());
    // The items draw on the box's own canvas, as its owner-draw handlers expect.
    TCanvas &ic = FCombo->Canvas();
    // Lends the list's painter to the box's canvas for the time of the loop. It must be detached
    // afterwards, and since exceptions are caught for each row, that line is still reached.
    ic.AttachPainter(PaintPainter());
    ic.SetOrigin(Point(0, 0));
    for (Integer i = FTopIndex; i < FTopIndex + FRows && i < FCombo->Items().Count(); ++i) {
        TComboDrawItem item{&ic, i, ItemRect(i), i == FHot ? TOwnerDrawState(odSelected) : TOwnerDrawState(0)};
        ic.SetClipRect(item.Rect);
        try {
            // Sent as a message so that the box's WndProc does the drawing, through the same
            // PaintItem as for its field.
            FCombo->Perform(CN_DRAWITEM, 0, reinterpret_cast<LPARAM>(&item));
        } catch (...) {
            // One row that fails to draw leaves the others and the list usable.
            ReportUnhandledException("TComboListWindow.Paint");
        }
        ic.ResetClip();
    }
    ic.AttachPainter(nullptr);
}
