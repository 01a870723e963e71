#pragma once
// The time-of-day input: a flat edit that always shows hours and minutes ("09:30"), checks
// each digit against its place, and (TWTDateEditWithBtn) a drop button that opens a list of
// times (every half hour by default) placed so that the nearest time sits over the edit.
#include "SDK/Controls/FSEdit.h"
#include "platform/DateTime.h"
#include "SDK/Controls/PopupListbox.h"

#include <QStringList>

#include <memory>

struct TWTDateEditLooks
{
    TColor ButtonFace = clBtnFace;
    TColor ButtonHotFace = 0xF0E6DC;
    TColor ButtonPressedFace = 0xC8C8C8;
    TColor ButtonLine = 0xB4B4B4;
    TColor Arrow = 0x404040;
    TColor DisabledArrow = clGrayText;
    // Half the width of the drop arrow, 96-dpi pixels.
    Integer ArrowHalfWidth = 4;
    // Added to a list row's natural height, 96-dpi pixels.
    Integer ListRowExtra = 1;
};
const TWTDateEditLooks &WTDateEditLooks();

// Sender, item index, items.
using TNotifySelectedItemEvent = TEvent<TComponent *, Integer, const QStringList &>;

// The index in aItems of the time nearest to aTime (texts that are no time count as a whole
// day); aExact tells whether that item is aTime itself. Ties go to the earlier time; past
// the last item, midnight (item 0) wins when it is nearer.
Integer FindNearestTimeIndex(const QStringList &aItems, TDateTime aTime, bool &aExact);

namespace WTDateEdit {

// The list of times is the shared drop-down list.
using TPopupListbox = ::TPopupListbox;

// The drop button at the edit's right edge.
class TWTSpinButton : public TCustomControl
{
public:
    explicit TWTSpinButton(TComponent *aOwner = nullptr);
    TWinControl *FocusControl = nullptr;
    TNotifyEvent OnClick;
    bool MouseIn() const { return FMouseIn; }
    bool MouseIsDown() const { return FMouseDown; }

protected:
    void Paint() override;
    void MouseEnter() override;
    void MouseLeave() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;

private:
    bool FMouseIn = false;
    bool FMouseDown = false;
};

} // namespace WTDateEdit

// Hours and minutes, always five characters; a digit overwrites the place under the caret.
class TWTDateMaskEdit : public TFSEdit
{
public:
    explicit TWTDateMaskEdit(TComponent *aOwner = nullptr);
    void WndProc(TMessage &aMessage) override;

    bool ErrorBorder() const { return BorderHighlightType() == bhtError; }
    void SetErrorBorder(bool aValue) { SetBorderHighlightType(aValue ? bhtError : bhtNone); }
    // The time of day shown, as a fraction of a day (0 for text that is no time).
    TDateTime TimeValue() const;
    void SetTimeValue(TDateTime aValue);

protected:
    void Change() override;
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void KeyPress(QChar &aKey) override;
    void Resize() override;
    // Whether aChar may go at aPos (0..4) of the current text.
    virtual bool DigitAllowed(Integer aPos, QChar aChar) const;

private:
    void PutAt(Integer aPos, QChar aChar);
    bool FNormalizing = false;
};

class TWTDateEditWithBtn : public TWTDateMaskEdit
{
public:
    explicit TWTDateEditWithBtn(TComponent *aOwner = nullptr);
    ~TWTDateEditWithBtn() override;
    void WndProc(TMessage &aMessage) override;
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;

    bool EditorEnabled = true;
    WTDateEdit::TWTSpinButton *DropButton() const { return FButton; }
    QStringList &DateStrings() { return FDateStrings; }
    Integer DropItemsCount = 24;
    bool ListVisible() const;
    WTDateEdit::TPopupListbox *ListBox() const { return FListBox.get(); }
    TNotifyEvent OnPopupCreated;
    TNotifyEvent OnFilteringItems;
    TNotifyCloseUpEvent OnCloseUpEvent;
    TNotifySelectedItemEvent OnSelectedItem;

    Integer FindNearestTimeIndex(bool &aExact) const;
    // Opens the list (aStep 0: on the nearest time, 1: one before an exact match, 2: one
    // after); true when it was closed before.
    bool DropDown(Integer aStep = 0);
    void DoCloseUp(bool aAccept);
    Integer GetMinEditHeight();

protected:
    virtual void DoFilteringItems();
    virtual void DoSelectedItem(Integer aIndex, const QStringList &aItems);
    bool DigitAllowed(Integer aPos, QChar aChar) const override;
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    bool DoMouseWheel(TShiftState aShift, Integer aWheelDelta, const TPoint &aMousePos) override;
    void DoExit() override;
    void Resize() override;
    TRect TextRect() const override;

private:
    void LayoutButton();
    void ButtonClick(TComponent *aSender);
    void ListCloseUp(bool aAccept);
    void MoveSelection(Integer aDelta);
    WTDateEdit::TWTSpinButton *FButton = nullptr; // a child window, freed with the edit
    QStringList FDateStrings;
    std::unique_ptr<WTDateEdit::TPopupListbox> FListBox;
    // A closed list waits here until the next opening: it may be closing from its own
    // mouse handler.
    std::unique_ptr<WTDateEdit::TPopupListbox> FClosedList;
};
