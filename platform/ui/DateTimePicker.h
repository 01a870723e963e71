#pragma once
// A date-time picker drawn by us in the classic look: a field showing the value in Format
// (the short date or the long time by default) and, for dates, a drop button that opens a
// month calendar in a popup.
// - A click on the field or the button, F4, Alt+Down and Alt+Up open the calendar; a click
//   on a day or Enter chooses it and closes the calendar, Esc or a press outside closes it
//   and changes nothing.
// - Up and Down step the value by a day (dtkDate) or a minute (dtkTime).
// - A change by the user fires OnChange; a change by code fires nothing.
#include "platform/DateTime.h"
#include "platform/ui/CustomControl.h"

#include <memory>

class QCalendarWidget;
class QDate;

enum TDateTimeKind { dtkDate, dtkTime };

// The classic look of date-time pickers, at 96 dpi.
struct TDateTimePickerLooks
{
    Integer Edge = 2;         // the sunken edge around the field
    Integer ButtonWidth = 17; // the drop button
    Integer ArrowWidth = 7;   // the base of the drop arrow
    Integer TextInset = 3;    // the value from the left of the field
    TColor DisabledField = clBtnFace;
};
const TDateTimePickerLooks &DateTimePickerLooks();

class TDateTimePicker : public TCustomControl
{
public:
    // The user types or selects in it: a click gives it the focus, tab stop or not.
    bool TakesFocusOnClick() const override { return true; }
    explicit TDateTimePicker(TComponent *aOwner = nullptr);
    ~TDateTimePicker() override;

    void WndProc(TMessage &aMessage) override;

    // The whole value; Date is its day (the time of day kept when set), Time its time of day
    // (the day kept when set).
    TDateTime DateTime() const { return FDateTime; }
    void SetDateTime(TDateTime aValue);
    TDateTime Date() const { return DateOf(FDateTime); }
    void SetDate(TDateTime aValue);
    TDateTime Time() const { return TimeOf(FDateTime); }
    void SetTime(TDateTime aValue);
    TDateTimeKind Kind() const { return FKind; }
    void SetKind(TDateTimeKind aValue);
    // The pattern of FormatDateTime the value shows in; empty: the short date format
    // (dtkDate) or the long time format (dtkTime).
    QString Format() const { return FFormat; }
    void SetFormat(const QString &aValue);
    // The text the field shows now.
    QString DisplayText() const;

    bool DroppedDown() const;
    void SetDroppedDown(bool aValue);
    // The calendar while it is open, else nullptr.
    QCalendarWidget *Calendar() const;
    TRect DropButtonRect() const;

    TNotifyEvent OnChange;
    TNotifyEvent OnDropDown;
    TNotifyEvent OnCloseUp;

protected:
    virtual void Change();
    void Paint() override;
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void DoEnter() override;
    void DoExit() override;

private:
    class TCalendarPopup;
    friend class TCalendarPopup;
    // The user set a value.
    void ChangeByUser(TDateTime aValue);
    void DayChosen(const QDate &aDay);
    void CalendarClosed();

    TDateTime FDateTime = 0;
    TDateTimeKind FKind = dtkDate;
    QString FFormat;
    std::unique_ptr<TCalendarPopup> FPopup;
    // The open calendar holds the keyboard: the focus it takes from the picker and gives
    // back is no leaving and entering of the picker.
    bool FPopupHoldsFocus = false;
};
