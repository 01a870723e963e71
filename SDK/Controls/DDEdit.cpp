/*
 * Drives a drop-down suggestion list from the messages of the edit it belongs to. WndProc notes in
 * FallowDropDown that a change comes from the user (a typed character, a paste, Delete), and
 * Change then lets UpdateDropDown ask the owner for entries and show them; text set by code leaves
 * the flag down and so opens nothing. Keys go through HandleKeyDown first, which moves the list's
 * selection while the edit keeps the focus. Closing goes through DoCloseUp, which hides the list,
 * hands over a taken entry and drops the entries.
 */
#include "SDK/Controls/DDEdit.h"

#include "SDK/Log.h"
#include "SDK/ui/SafeFocus.h"
#include "platform/Messages.h"
#include "platform/SysUtils.h"
#include "platform/ui/Screen.h"

#include <QCursor>
#include <QGuiApplication>
#include <QWidget>

#include <algorithm>

namespace {

// Only X11 lets a program move the pointer; elsewhere the list ignores a hover instead.
bool PointerMayBeMoved()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

TDDEdit::TDDEdit(TComponent *aOwner) : TFSEdit(aOwner)
{
    FallowDropDown = false;
    FReturnKeyHandled = false;
    AutoSelect = true;
    AllowAutoSelectLBtn = true;
}

TDDEdit::~TDDEdit()
{
    // The list box is destroyed after this body, and its callback points at this object; clearing
    // it keeps a late close from calling into a half-destroyed edit.
    if (FListBox)
        FListBox->OnCloseUp = nullptr;
}

bool TDDEdit::ListVisible() const
{
    return FListBox && FListBox->Visible();
}

void TDDEdit::SetText(const QString &aText)
{
    // Lowered before the inherited call, so a Change which that call sets off does not open the
    // list for text set by code.
    FallowDropDown = false;
    TFSEdit::SetText(aText);
    if (aText.isEmpty() && ListVisible())
        DoCloseUp(false);
}

void TDDEdit::RunDropDown()
{
    if (!ListVisible())
        UpdateDropDown();
}

void TDDEdit::DoFilteringItems(TDropItems &aItems)
{
    if (OnFilteringItems)
        OnFilteringItems(this, aItems);
}

void TDDEdit::DoSelectedItem(Integer aIndex, const TDropItems &aItems)
{
    try {
        if (OnSelectedItem) {
            OnSelectedItem(this, aIndex, aItems);
            return;
        }
        if (aIndex < 0 || aIndex >= aItems.Count())
            return;
        TFSEdit::SetText(aItems.Strings[aIndex]);
        SetSelStart(0);
    } catch (...) {
        // The owner's failure must not keep the list from closing.
    }
}

bool TDDEdit::UpdateDropDown()
{
    TDropItems items;
    DoFilteringItems(items);
    if (items.Count() == 0) {
        DoCloseUp(false);
        return false;
    }
    FItems = items;
    bool opened = false;
    if (!ListVisible()) {
        if (!FListBox) {
            FListBox = std::make_unique<TPopupListbox>();
            FListBox->OnCloseUp = TNotyfyCloseUp(this, &TDDEdit::ListCloseUp);
            // The edit's font is already at the edit's density.
            FListBox->InitCurrentPPI(CurrentPPI());
            FListBox->Font().Assign(Font());
            FListBox->SetItemHeight(FListBox->GetItemHeight());
            if (OnPopupCreated)
                OnPopupCreated(FListBox.get());
        }
        const Integer rows = std::min(items.Count(), kMaxVisibleRows);
        // With 15 entries and rows 16 high, 10 rows show and the height is 10 * 16 + 2 = 162.
        const Integer height = rows * FListBox->ItemHeight() + 2;
        const Integer width = std::max(FListBox->Width(), Width());
        const TPoint at = ClientToScreen(Point(0, 0));
        Integer y = at.Y + Height();
        TMonitor monitor;
        const Integer screenBottom = Screen().MonitorFromPoint(Point(at.X, y), monitor, mdNearest)
                                         ? monitor.BoundsRect.Bottom
                                         : Screen().DesktopRect().Bottom;
        // The list flips above the edit when it would pass the monitor's bottom: an edit at 1000,
        // 24 high, with a list of 162 would reach 1186 on a 1080 screen, so the list starts at
        // 1000 - 162 = 838.
        if (y + height > screenBottom)
            y = at.Y - height;
        FReturnKeyHandled = false;
        FListBox->SetBounds(at.X, y, width, height);
        FListBox->IgnoreHoverOver(-1);
        FListBox->Popup();
        // The edit needs the focus while the list is open: Change refreshes the entries only when
        // the edit is focused.
        if (CanFocus() && !Focused())
            SetSafeFocus(this);
        opened = true;
    }
    FListBox->SetEntries(items);
    FListBox->SetHeight(std::min(items.Count(), kMaxVisibleRows) * FListBox->ItemHeight() + 2);
    return opened;
}

void TDDEdit::DoCloseUp(bool aAccept)
{
    FallowDropDown = false;
    if (!ListVisible())
        return;
    if (MouseCapture())
        SetMouseCapture(false);
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    // Hidden before a handler runs: ListVisible is false from here on, so a DoCloseUp that a
    // handler sets off, say by moving the focus, ends at the check above.
    FListBox->Hide();
    const Integer index = FListBox->ItemIndex();
    const TDropItems items = FItems;
    if (aAccept && index >= 0)
        DoSelectedItem(index, items);
    if (OnCloseUpEvent)
        OnCloseUpEvent(this, aAccept);
    FListBox->Items().Clear();
    FItems = TDropItems();
    Invalidate();
}

void TDDEdit::ListCloseUp(bool aAccept)
{
    DoCloseUp(aAccept);
    // A window system may have made the clicked list active: the edit takes the keys again.
    if (CanFocus() && !Focused())
        SetSafeFocus(this);
}

void TDDEdit::Change()
{
    TFSEdit::Change();
    // An open list is refreshed after any change, a closed one opens only for a user's edit; the
    // flag counts for one change.
    if ((FallowDropDown || ListVisible()) && Focused())
        UpdateDropDown();
    FallowDropDown = false;
}

// Needs an existing list box. With 3 entries, Down goes 0, 1, 2, -1, 0, and Up from -1 goes to 2.
void TDDEdit::StepSelection(Integer aDelta)
{
    const Integer count = FListBox->Items().Count();
    Integer i = FListBox->ItemIndex();
    if (aDelta < 0)
        i = i < 0 ? count - 1 : i - 1; // from the first entry to none
    else
        i = i + 1 >= count ? -1 : i + 1; // from the last entry to none
    FListBox->SetItemIndex(i);
}

void TDDEdit::KeepPointerOffSelection()
{
    if (!ListVisible())
        return;
    const TPoint pointer = Screen().CursorPos();
    const TPoint local = FListBox->ScreenToClient(pointer);
    if (!FListBox->ClientRect().Contains(local))
        return;
    const Integer under = FListBox->ItemAtPos(local, true);
    const Integer selected = FListBox->ItemIndex();
    if (under < 0 || under == selected)
        return;
    if (PointerMayBeMoved() && selected >= 0) {
        // Shifts the pointer by whole rows, keeping its place within the row: from row 2 to row 5
        // at 16 pixels each is 48 down.
        const Integer dy = FListBox->ItemRect(selected).Top - FListBox->ItemRect(under).Top;
        QCursor::setPos(pointer.X, pointer.Y + dy);
        return;
    }
    FListBox->IgnoreHoverOver(under);
}

bool TDDEdit::HandleKeyDown(Word aKey)
{
    switch (aKey) {
    case VK_RETURN:
        if (!ListVisible())
            return false;
        // Set for the WM_CHAR that follows this key, which WndProc swallows so that the Enter does
        // not reach the edit.
        FReturnKeyHandled = true;
        DoCloseUp(true);
        return true;
    case VK_ESCAPE:
        if (!ListVisible())
            return false;
        DoCloseUp(false);
        return true;
    case VK_UP:
    case VK_DOWN:
        // UpdateDropDown answers false here when there are no suggestions; the key is consumed all
        // the same.
        if (ListVisible()) {
            StepSelection(aKey == VK_UP ? -1 : 1);
        } else if (UpdateDropDown()) {
            FListBox->SetItemIndex(aKey == VK_UP ? FListBox->Items().Count() - 1 : 0);
        }
        KeepPointerOffSelection();
        return true;
    case VK_DELETE:
        // Delete sends no character message, so the flag is raised here; an open list needs none.
        if (!ListVisible())
            FallowDropDown = true;
        return false;
    default:
        if (ListVisible()) {
            // Page and Home/End keys scroll the list as well.
            FListBox->KeyFromEdit(aKey, KeyboardShiftState());
            KeepPointerOffSelection();
        }
        return false;
    }
}

void TDDEdit::WndProc(TMessage &aMessage)
{
    try {
        switch (aMessage.Msg) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            const Word key = static_cast<Word>(aMessage.WParam);
            if (HandleKeyDown(key)) {
                // The Enter that took an entry comes back as a character, swallowed below.
                aMessage.Result = key == VK_RETURN ? 0 : -1;
                return;
            }
            break;
        }
        case WM_KEYUP:
        case WM_SYSKEYUP:
            if (aMessage.WParam == VK_ESCAPE) {
                if (ListVisible()) {
                    DoCloseUp(false);
                    return;
                }
                FallowDropDown = false;
            }
            break;
        case WM_CHAR:
            if (aMessage.WParam == '\r' && FReturnKeyHandled) {
                FReturnKeyHandled = false;
                return;
            }
            if (aMessage.WParam == 0x1B) {
                if (ListVisible())
                    DoCloseUp(false);
                return;
            }
            if (!ListVisible())
                FallowDropDown = true;
            break;
        case WM_PASTE:
            if (!ListVisible())
                FallowDropDown = true;
            break;
        case WM_KILLFOCUS:
        case WM_CANCELMODE:
            DoCloseUp(false);
            break;
        case WM_MOUSEWHEEL:
            if (FListBox && FListBox->Visible()) {
                // The wheel message comes to the focused edit, so it is passed on to the list, and
                // the edit does not handle it itself.
                FListBox->Perform(aMessage.Msg, aMessage.WParam, aMessage.LParam);
                return;
            }
            break;
        default: break;
        }
        TFSEdit::WndProc(aMessage);
    } catch (...) {
        LogException(QStringLiteral("TDDEdit.WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
}
