/*
 * Lets the user enter a time of day by overwriting digits in a fixed five-character text or by
 * picking from a drop-down list. The text is the only store of the value: TimeValue parses it and
 * SetTimeValue formats into it. Typing, Delete, Backspace and cut go through PutAt, which swaps
 * one character and so keeps the length. In the button variant the focus stays on the edit while
 * the list is open, so the edit's KeyDown steers the list. DropDown builds and places the list;
 * DoCloseUp reports the choice, hides the list and parks it until the next DropDown frees it.
 */
#include "SDK/Controls/WTDateEdit.h"

#include "SDK/Controls/FSSpinEdit.h"
#include "SDK/Log.h"
#include "SDK/ui/Clipboard.h"
#include "SDK/ui/SafeFocus.h"
#include "platform/Messages.h"
#include "platform/SysUtils.h"
#include "platform/ui/ControlWidget.h"
#include "platform/ui/Screen.h"

#include <cmath>

const TWTDateEditLooks &WTDateEditLooks()
{
    static const TWTDateEditLooks looks;
    return looks;
}

namespace {

QString DateEditDefaultShape()
{
    return QStringLiteral("00") + FormatSettings().TimeSeparator + QStringLiteral("00");
}

bool DateEditParse(const QString &aText, TDateTime &aValue)
{
    return TryStrToTime(aText, aValue);
}

QString DateEditFormat(TDateTime aValue)
{
    return FormatDateTime(QStringLiteral("hh:nn"), aValue);
}

// Whether a text has the edit's shape: two digits, the separator, two digits.
bool DateEditShaped(const QString &aText)
{
    return aText.size() == 5 && aText[0].isDigit() && aText[1].isDigit() && aText[2] == FormatSettings().TimeSeparator &&
           aText[3].isDigit() && aText[4].isDigit();
}

} // namespace

// Scans for the first item at or after aTime, then compares it with the item before, so aItems
// must be in ascending order. An empty list gives 0 with aExact false, so a caller has to check
// for emptiness before using the index.
Integer FindNearestTimeIndex(const QStringList &aItems, TDateTime aTime, bool &aExact)
{
    aExact = false;
    if (aItems.isEmpty())
        return 0;
    const auto timeOf = [&](Integer aIndex, TDateTime aBad) {
        TDateTime t = 0;
        return DateEditParse(aItems[aIndex], t) ? t : aBad;
    };
    Integer i = 0;
    TDateTime item = 0;
    for (; i < aItems.size(); ++i) {
        item = timeOf(i, 1.0);
        if (item >= aTime)
            break;
    }
    // All items lie before aTime, so the last one competes with the midnight that ends the day.
    // With half-hour items, 23:40 is 10 minutes from 23:30 and 20 from midnight and gives the last
    // index; 23:50 gives 0.
    if (i == aItems.size()) {
        const TDateTime last = timeOf(i - 1, 1.0);
        return std::fabs(aTime - last) < std::fabs(1.0 - aTime) ? i - 1 : 0;
    }
    aExact = item == aTime;
    if (i == 0 || aExact)
        return i;
    const TDateTime before = timeOf(i - 1, 0.0);
    // The strict comparison hands an equal distance to the earlier item. For 09:40 between 09:30
    // and 10:00 the distances are 20 and 10 minutes, so 09:30 wins.
    return std::fabs(item - aTime) < std::fabs(aTime - before) ? i : i - 1;
}

namespace WTDateEdit {

// ---------------------------------------------------------------- TWTSpinButton

TWTSpinButton::TWTSpinButton(TComponent *aOwner) : TCustomControl(aOwner)
{
    TabStop = false;
    SetBounds(0, 0, 20, 20);
}

void TWTSpinButton::MouseEnter()
{
    TCustomControl::MouseEnter();
    FMouseIn = true;
    Invalidate();
}

void TWTSpinButton::MouseLeave()
{
    TCustomControl::MouseLeave();
    FMouseIn = false;
    Invalidate();
}

void TWTSpinButton::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TCustomControl::MouseDown(aButton, aShift, aX, aY);
    if (aButton != mbLeft || !Enabled())
        return;
    FMouseDown = true;
    // Pressing the button puts the focus on the edit it serves, so the keys work there as soon as
    // the list opens.
    if (FocusControl && FocusControl->TabStop && FocusControl->CanFocus() && !FocusControl->Focused())
        SetSafeFocus(FocusControl);
    Invalidate();
}

void TWTSpinButton::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    TCustomControl::MouseMove(aShift, aX, aY);
    // The position is tested here as well as in MouseEnter and MouseLeave, so that a press dragged
    // off the button and back shows the right face. Repainting waits for an actual change.
    const bool in = aX >= 0 && aY >= 0 && aX < Width() && aY < Height();
    if (in != FMouseIn) {
        FMouseIn = in;
        Invalidate();
    }
}

// A click counts when the left button went down on this control and comes up inside it; releasing
// outside cancels it. FMouseDown is cleared before OnClick runs, so a handler sees the button as
// released. FMouseIn is written after the handler, so the handler must not destroy the button.
void TWTSpinButton::MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TCustomControl::MouseUp(aButton, aShift, aX, aY);
    if (aButton != mbLeft || !FMouseDown)
        return;
    FMouseDown = false;
    const bool in = aX >= 0 && aY >= 0 && aX < Width() && aY < Height();
    Invalidate();
    if (in && Enabled() && OnClick)
        OnClick(this);
    FMouseIn = in;
}

void TWTSpinButton::Paint()
{
    const TWTDateEditLooks &looks = WTDateEditLooks();
    TCanvas &c = Canvas();
    const Integer w = Width(), h = Height();
    c.Brush().SetStyle(bsSolid);
    TColor face = looks.ButtonFace;
    if (Enabled() && FMouseIn)
        face = FMouseDown ? looks.ButtonPressedFace : looks.ButtonHotFace;
    c.Brush().SetColor(face);
    c.FillRect(Rect(0, 0, w, h));
    c.Brush().SetColor(looks.ButtonLine);
    c.FillRect(Rect(0, 0, 1, h));
    const TColor arrow = Enabled() ? looks.Arrow : looks.DisabledArrow;
    // Half the arrow's width, scaled from 96 dpi and at least 2 pixels so that it stays visible.
    // At 96 dpi it is 4, at 192 dpi 8.
    const Integer a = std::max<Integer>(2, MulDiv(looks.ArrowHalfWidth, CurrentPPI(), 96));
    const Integer cx = (w + 1) / 2;
    // Centres the arrow a little above the middle and moves it down one pixel while pressed. With
    // h = 20 and a = 4 this is (20 - 2 - 2) / 2 - 1 = 7, so the arrow runs from y 7 to its tip at
    // 11.
    const Integer top = (h - a / 2 - a / 2) / 2 - a / 4 + (FMouseDown && FMouseIn ? 1 : 0);
    c.Brush().SetColor(arrow);
    c.Pen().SetColor(arrow);
    c.Polygon({Point(cx - a, top), Point(cx + a, top), Point(cx, top + a)});
}

} // namespace WTDateEdit

// ---------------------------------------------------------------- TWTDateMaskEdit

TWTDateMaskEdit::TWTDateMaskEdit(TComponent *aOwner) : TFSEdit(aOwner)
{
    SetBounds(0, 0, 121, 19);
    SetText(DateEditDefaultShape());
}

// Handles paste and cut itself and does not pass them on, because plain edit behaviour would
// insert or remove characters and break the five-character shape.
void TWTDateMaskEdit::WndProc(TMessage &aMessage)
{
    if (aMessage.Msg == WM_PASTE) {
        if (ReadOnly || !AllowPaste || !CanPaste())
            return;
        // A pasted time replaces the whole time; anything else is refused.
        TDateTime t = 0;
        if (DateEditParse(GetClipboardText().trimmed(), t))
            SetTimeValue(t);
        else
            EditBeep();
        return;
    }
    if (aMessage.Msg == WM_CUT) {
        if (ReadOnly)
            return;
        CopyToClipboard();
        // The range is read before the loop because PutAt moves the selection. Digits in it become
        // zeros and the separator at 2 stays: cutting the minutes of 09:30 leaves 09:00, with the
        // caret back at the start.
        const Integer start = SelStart(), end = start + SelLength();
        for (Integer p = start; p < end && p < 5; ++p)
            if (p != 2)
                PutAt(p, QLatin1Char('0'));
        SetSelStart(start);
        return;
    }
    TFSEdit::WndProc(aMessage);
}

// Accepts text that already has the shape and rewrites the rest, so 9:30 becomes 09:30 and
// unreadable text becomes 00:00. The shape test looks at digits and separator, not at ranges, so
// shaped text is passed on even when it is no valid time.
void TWTDateMaskEdit::Change()
{
    // Text set from outside takes the edit's shape; blanks read as zeros.
    if (!FNormalizing && !DateEditShaped(Text())) {
        // While this is set, a Change raised by the SetText below goes straight to
        // TFSEdit::Change. That stops the rewriting from recursing, and the outer call returns
        // without notifying a second time.
        FNormalizing = true;
        QString t = Text();
        t.replace(QLatin1Char(' '), QLatin1Char('0'));
        TDateTime v = 0;
        SetText(DateEditParse(t, v) ? DateEditFormat(v) : DateEditDefaultShape());
        FNormalizing = false;
        return;
    }
    TFSEdit::Change();
}

// Unreadable text and midnight both give 0, so a caller cannot tell them apart by the result.
TDateTime TWTDateMaskEdit::TimeValue() const
{
    QString t = Text();
    t.replace(QLatin1Char(' '), QLatin1Char('0'));
    TDateTime v = 0;
    return DateEditParse(t, v) ? v : 0;
}

void TWTDateMaskEdit::SetTimeValue(TDateTime aValue)
{
    // Leaving the text alone for an equal value avoids a needless change notification and keeps
    // the caret where it is.
    if (aValue == TimeValue())
        return;
    SetText(DateEditFormat(aValue));
}

// Selects the one character at aPos and overwrites it, so the text keeps its length. A position
// outside the text is ignored. The selection is disturbed, so callers set the caret afterwards.
void TWTDateMaskEdit::PutAt(Integer aPos, QChar aChar)
{
    QString t = Text();
    if (aPos < 0 || aPos >= t.size())
        return;
    SetSelStart(aPos);
    SetSelLength(1);
    SetSelText(QString(aChar));
}

// Checks the place and that the character is a digit, not whether the resulting time exists.
// KeyPress calls it virtually, which lets a subclass tighten the rule.
bool TWTDateMaskEdit::DigitAllowed(Integer aPos, QChar aChar) const
{
    return aPos != 2 && aPos < 5 && aChar >= QLatin1Char('0') && aChar <= QLatin1Char('9');
}

void TWTDateMaskEdit::KeyDown(Word &aKey, TShiftState aShift)
{
    if (aKey == VK_DELETE && !ReadOnly) {
        // Delete clears the digit under the caret and keeps the shape.
        const Integer p = SelStart();
        if (p < 5 && p != 2)
            PutAt(p, QLatin1Char('0'));
        SetSelStart(p);
        // Clearing the key marks it as handled; passed on, it could delete a character and shorten
        // the text.
        aKey = 0;
        return;
    }
    TFSEdit::KeyDown(aKey, aShift);
}

// Calls TCustomControl::KeyPress directly, bypassing TFSEdit's own handling, so that characters
// enter the text through PutAt alone. The key is tested for null afterwards because a handler may
// already have consumed it.
void TWTDateMaskEdit::KeyPress(QChar &aKey)
{
    TCustomControl::KeyPress(aKey);
    if (aKey.isNull() || ReadOnly)
        return;
    if (aKey == QLatin1Char('\b')) {
        // Picks the digit left of the caret, or the first selected character when there is a
        // selection. The separator is stepped over: with the caret at 3 in 09:30, p goes from 2 to
        // 1, the text becomes 00:30 and the caret lands at 1. At the start p is -1 and nothing
        // changes.
        Integer p = SelStart() + (SelLength() > 0 ? 1 : 0) - 1;
        if (p == 2)
            p = 1;
        if (p >= 0) {
            PutAt(p, QLatin1Char('0'));
            SetSelStart(p);
        }
        aKey = QChar();
        return;
    }
    if (aKey.unicode() < 32)
        return;
    // Typing at the separator writes the tens of the minutes instead. With the caret behind the
    // last digit p is 5, so the key is refused with a beep.
    Integer p = SelStart();
    if (p == 2)
        p = 3;
    if (p >= 5 || !DigitAllowed(p, aKey)) {
        aKey = QChar();
        EditBeep();
        return;
    }
    PutAt(p, aKey);
    // After the second hour digit the caret jumps over the separator, so 0930 can be typed in one
    // go.
    SetSelStart(p == 1 ? 3 : p + 1);
    aKey = QChar();
}

void TWTDateMaskEdit::Resize()
{
    TFSEdit::Resize();
    const Integer minHeight = Font().Metrics().tmHeight + 6;
    if (Height() < minHeight)
        SetHeight(minHeight);
}

// ---------------------------------------------------------------- TWTDateEditWithBtn

TWTDateEditWithBtn::TWTDateEditWithBtn(TComponent *aOwner) : TWTDateMaskEdit(aOwner)
{
    // Fills 48 entries from 00:00 to 23:30 in ascending order, which FindNearestTimeIndex depends
    // on. Whoever changes the list through DateStrings has to keep that order.
    for (int h = 0; h < 24; ++h) {
        const QString hh = QString::number(h).rightJustified(2, QLatin1Char('0')) + FormatSettings().TimeSeparator;
        FDateStrings << hh + QStringLiteral("00") << hh + QStringLiteral("30");
    }
    FButton = new WTDateEdit::TWTSpinButton();
    FButton->SetParent(this);
    FButton->FocusControl = this;
    FButton->OnClick = TNotifyEvent(this, &TWTDateEditWithBtn::ButtonClick);
    LayoutButton();
}

// The button and the list are destroyed after this body has run, so their handlers are cut first.
// Otherwise a late event could call into a half-destroyed edit.
TWTDateEditWithBtn::~TWTDateEditWithBtn()
{
    if (FButton)
        FButton->OnClick = nullptr;
    if (FListBox)
        FListBox->OnCloseUp = nullptr;
}

bool TWTDateEditWithBtn::ListVisible() const
{
    return FListBox && FListBox->Visible();
}

Integer TWTDateEditWithBtn::GetMinEditHeight()
{
    return Font().Metrics().tmHeight + 4 * MulDiv(1, CurrentPPI(), 96) + 1;
}

void TWTDateEditWithBtn::LayoutButton()
{
    if (!FButton)
        return;
    // A square inside the one-pixel frame, at the right edge.
    const Integer side = std::max<Integer>(0, Height() - 2);
    // For an edit of 121 by 19 the side is 17 and the button starts at x = 103, leaving the last
    // column to the frame.
    FButton->SetBounds(Width() - 1 - side, 1, side, side);
    FButton->SetEnabled(Enabled());
    Invalidate();
}

// Narrows the text area so that text does not run under the button. The scaled 17 pixels stand in
// for the width while there is no button yet.
TRect TWTDateEditWithBtn::TextRect() const
{
    TRect r = TWTDateMaskEdit::TextRect();
    const Integer bw = FButton ? FButton->Width() : MulDiv(17, CurrentPPI(), 96);
    r.Right = std::min<Integer>(r.Right, ClientRect().Width() - bw - 2);
    return r;
}

void TWTDateEditWithBtn::Resize()
{
    // Goes to TFSEdit directly because TWTDateMaskEdit::Resize would enforce its own, different
    // minimum height.
    TFSEdit::Resize();
    const Integer minHeight = GetMinEditHeight();
    if (Height() < minHeight) {
        // The new height brings Resize round again, and that call lays out the button.
        SetHeight(minHeight);
        return;
    }
    LayoutButton();
}

void TWTDateEditWithBtn::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    TWTDateMaskEdit::ChangeScale(aM, aD, aIsDpiChange);
    LayoutButton();
}

void TWTDateEditWithBtn::WndProc(TMessage &aMessage)
{
    try {
        switch (aMessage.Msg) {
        case WM_CUT:
        case WM_PASTE:
            // Cut and paste are dropped when the text may not be edited directly, whether through
            // EditorEnabled or ReadOnly.
            if (EditorEnabled && !ReadOnly)
                TWTDateMaskEdit::WndProc(aMessage);
            return;
        case CM_ENABLEDCHANGED:
        case CM_FONTCHANGED:
            TWTDateMaskEdit::WndProc(aMessage);
            // The base class handles the change first; the button then takes over the new enabled
            // state and size.
            LayoutButton();
            return;
        default:
            TWTDateMaskEdit::WndProc(aMessage);
            return;
        }
    } catch (const Exception &) {
        LogException(QStringLiteral("TWTDateEditWithBtn.WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
}

Integer TWTDateEditWithBtn::FindNearestTimeIndex(bool &aExact) const
{
    return ::FindNearestTimeIndex(FDateStrings, TimeValue(), aExact);
}

void TWTDateEditWithBtn::DoFilteringItems()
{
    if (OnFilteringItems)
        OnFilteringItems(this);
}

// An OnSelectedItem handler replaces the default action entirely, so it has to set the time
// itself. Without one, an index out of range or a text that is no time sets midnight.
void TWTDateEditWithBtn::DoSelectedItem(Integer aIndex, const QStringList &aItems)
{
    try {
        if (OnSelectedItem) {
            OnSelectedItem(this, aIndex, aItems);
            return;
        }
        TDateTime t = 0;
        if (aIndex < 0 || aIndex >= aItems.size() || !DateEditParse(aItems[aIndex], t))
            t = 0;
        SetTimeValue(t);
        SetSelStart(0);
    } catch (const Exception &) {
        LogException(QStringLiteral("TWTDateEditWithBtn.DoSelectedItem"), std::current_exception());
    }
}

// Rebuilds the rows from FDateStrings on each call. If the list is already open, its rows are
// refreshed in place and the result is false; if there are no times, an open list is closed
// without accepting.
bool TWTDateEditWithBtn::DropDown(Integer aStep)
{
    const QStringList items = FDateStrings;
    if (items.isEmpty()) {
        DoCloseUp(false);
        return false;
    }
    if (ListVisible()) {
        FListBox->Items().BeginUpdate();
        FListBox->Items().Clear();
        for (const QString &s : items)
            FListBox->Items().Add(s);
        FListBox->Items().EndUpdate();
        return false;
    }
    // The previous list can be freed now, since the mouse handler it may have been closing from
    // has long returned. DoCloseUp leaves FListBox null, so a fresh list is built below with the
    // current font and density.
    FClosedList.reset();
    if (!FListBox) {
        FListBox = std::make_unique<WTDateEdit::TPopupListbox>();
        // The edit's font is already at the edit's density.
        FListBox->InitCurrentPPI(CurrentPPI());
        FListBox->Font().Assign(Font());
        FListBox->SetItemHeight(FListBox->ItemHeight() + MulDiv(WTDateEditLooks().ListRowExtra, CurrentPPI(), 96));
        FListBox->OnCloseUp = TEvent<bool>(this, &TWTDateEditWithBtn::ListCloseUp);
        if (OnPopupCreated)
            OnPopupCreated(FListBox.get());
    }
    bool exact = false;
    Integer index = ::FindNearestTimeIndex(items, TimeValue(), exact);
    // The step applies to an exact match and stops at the ends. At 09:30, Up opens on 09:00 and
    // Down on 10:00; at 09:40 both open on the nearest time, 09:30.
    if (exact && aStep == 1)
        index = std::max<Integer>(0, index - 1);
    else if (exact && aStep == 2)
        index = std::min<Integer>(items.size() - 1, index + 1);
    const Integer count = items.size();
    Integer rows = std::min<Integer>(count, std::max<Integer>(1, DropItemsCount));
    FListBox->Items().BeginUpdate();
    FListBox->Items().Clear();
    for (const QString &s : items)
        FListBox->Items().Add(s);
    FListBox->Items().EndUpdate();
    const Integer ih = FListBox->ItemHeight();
    // The selected time sits in the middle of the rows, over the edit.
    const TRect work = Screen().WorkAreaRect();
    const TPoint editTop = ClientToScreen(Point(0, 0));
    // Half the rows go above the selected one unless the list ends sooner. For 09:30, index 19 of
    // 48 with 24 rows, top is 19 - 12 = 7 and the list starts 12 rows above the edit. For index 2,
    // top is 0 and y moves up by just 2 rows, so the selected row still covers the edit.
    Integer top = std::clamp<Integer>(index - rows / 2, 0, std::max<Integer>(0, count - rows));
    Integer y = editTop.Y + (Height() - ih) / 2 - 1 - (index - top) * ih;
    // Rows above the work area are given up, then rows below it.
    while (rows > 1 && y < work.Top) {
        // Dropping the first row moves top and y together, which keeps the selected row over the
        // edit.
        if (index > top) {
            ++top;
            y += ih;
        }
        --rows;
        if (top > index)
            break;
    }
    while (rows > 1 && y + rows * ih + 2 > work.Bottom)
        --rows;
    // Cutting rows at the bottom may have pushed the selected one out of view. With index 19, top
    // 7 and 10 rows left, top becomes 10, so the selection is the last row.
    if (index - top >= rows)
        top = index - rows + 1;
    FListBox->SetBounds(editTop.X, y, Width() - 1, rows * ih + 2);
    FListBox->SetItemIndex(index);
    FListBox->SetTopIndex(top);
    FListBox->Popup();
    // The edit needs the focus back because its KeyDown moves the selection and closes the list.
    if (CanFocus() && !Focused())
        SetSafeFocus(this);
    Invalidate();
    return true;
}

// Copies the rows and the index while the list still holds them, then reports the choice, hides
// the list and raises OnCloseUpEvent. Accepting with no row selected changes no time, yet the
// event still receives aAccept as true.
void TWTDateEditWithBtn::DoCloseUp(bool aAccept)
{
    if (!ListVisible())
        return;
    if (MouseCapture())
        SetMouseCapture(false);
    QStringList items;
    for (Integer i = 0; i < FListBox->Items().Count(); ++i)
        items << FListBox->Items().Strings(i);
    const Integer index = FListBox->ItemIndex();
    if (aAccept && index >= 0)
        DoSelectedItem(index, items);
    // From here ListVisible is false, so a nested call, such as one from DoExit when the focus
    // moves, returns at once.
    FListBox->Hide();
    if (OnCloseUpEvent)
        OnCloseUpEvent(this, aAccept);
    FListBox->Items().Clear();
    Invalidate();
    FListBox->OnCloseUp = nullptr;
    FClosedList = std::move(FListBox);
}

void TWTDateEditWithBtn::ListCloseUp(bool aAccept)
{
    DoCloseUp(aAccept);
    // A window system may have made the clicked list active: the edit takes the keys again.
    if (CanFocus())
        SetSafeFocus(this);
}

void TWTDateEditWithBtn::ButtonClick(TComponent *)
{
    if (!ListVisible())
        DropDown(0);
}

// Needs an existing list, so callers test ListVisible first. With 48 rows, Down from 47 gives none
// and the next Down gives 0.
void TWTDateEditWithBtn::MoveSelection(Integer aDelta)
{
    const Integer count = FListBox->Items().Count();
    Integer i = FListBox->ItemIndex();
    // Past either end the selection goes to none; from none, Up takes the last row.
    if (aDelta < 0)
        i = i < 0 ? count - 1 : i + aDelta;
    else
        i = i < 0 ? 0 : i + aDelta;
    if (i >= count)
        i = -1;
    if (i < -1)
        i = -1;
    FListBox->SetItemIndex(i);
}

// Up and Down are consumed in either state: they move in an open list and open a closed one.
// Return, Escape and the page keys are taken while the list is open and otherwise go on to the
// mask edit.
void TWTDateEditWithBtn::KeyDown(Word &aKey, TShiftState aShift)
{
    switch (aKey) {
    case VK_RETURN:
    case VK_ESCAPE:
        if (ListVisible()) {
            DoCloseUp(aKey == VK_RETURN);
            aKey = 0;
            return;
        }
        break;
    case VK_UP:
        if (ListVisible())
            MoveSelection(-1);
        else
            DropDown(1);
        aKey = 0;
        return;
    case VK_DOWN:
        if (ListVisible())
            MoveSelection(1);
        else
            DropDown(2);
        aKey = 0;
        return;
    case VK_PRIOR:
    case VK_NEXT:
        if (ListVisible()) {
            // A page is one row less than is visible, so one row stays in sight as a reference.
            // Unlike the arrow keys, paging stops at the ends: from row 40 of 48 with 24 visible,
            // Page Down gives 47.
            const Integer page = std::max<Integer>(1, FListBox->VisibleRows() - 1);
            const Integer i = std::clamp<Integer>(FListBox->ItemIndex() + (aKey == VK_NEXT ? page : -page), 0,
                                                  FListBox->Items().Count() - 1);
            FListBox->SetItemIndex(i);
            aKey = 0;
            return;
        }
        break;
    default: break;
    }
    TWTDateMaskEdit::KeyDown(aKey, aShift);
}

// Judges a digit together with those already in the text, so that typing cannot produce an hour
// above 23. In 19:00 a 2 at the first place is refused because it would read 29; the second digit
// has to change first.
bool TWTDateEditWithBtn::DigitAllowed(Integer aPos, QChar aChar) const
{
    const QString t = Text();
    const auto digit = [&](Integer aAt) { return aAt < t.size() ? t[aAt] : QLatin1Char('0'); };
    // Typing cannot produce 24, but text set from outside can start with it. Minutes are then
    // locked until the hour changes.
    const bool starts24 = t.startsWith(QStringLiteral("24"));
    const QChar c = aChar;
    switch (aPos) {
    case 0: {
        const QChar units = digit(1);
        if (units >= QLatin1Char('5') && units <= QLatin1Char('9'))
            return c == QLatin1Char('0') || c == QLatin1Char('1');
        if (c == QLatin1Char('2'))
            return units != QLatin1Char('4');
        return c == QLatin1Char('0') || c == QLatin1Char('1');
    }
    case 1:
        if (digit(0) == QLatin1Char('2'))
            return c >= QLatin1Char('0') && c <= QLatin1Char('3');
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    case 3: return !starts24 && c >= QLatin1Char('0') && c <= QLatin1Char('5');
    case 4: return !starts24 && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    default: return false;
    }
}

// Lets the base class place the caret first and then widens it to a two-digit group. A click on
// the separator selects the hours, one right of the text the minutes. Double clicks and clicks
// left of the text keep the base behaviour.
void TWTDateEditWithBtn::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TWTDateMaskEdit::MouseDown(aButton, aShift, aX, aY);
    if (aButton != mbLeft || (aShift & ssDouble))
        return;
    // The character under the pointer: a click selects the hours or the minutes.
    const Integer len = Text().size();
    if (len == 0 || aX < PosFromChar(0).X)
        return;
    Integer index = -1;
    for (Integer i = 0; i < len; ++i)
        if (aX < PosFromChar(i + 1).X) {
            index = i;
            break;
        }
    if (index < 0)
        index = len - 1;
    SetSelStart(index <= 2 ? 0 : 3);
    SetSelLength(2);
}

bool TWTDateEditWithBtn::DoMouseWheel(TShiftState aShift, Integer aWheelDelta, const TPoint &aMousePos)
{
    if (ListVisible())
        MoveSelection(aWheelDelta > 0 ? -1 : 1);
    (void)aShift;
    (void)aMousePos;
    // The wheel is reported as handled even with the list closed, when it changes nothing.
    return true;
}

void TWTDateEditWithBtn::DoExit()
{
    // Losing the focus cancels the list, so the highlighted time is not taken over.
    DoCloseUp(false);
    TWTDateMaskEdit::DoExit();
}
