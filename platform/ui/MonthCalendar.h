#pragma once
// A month calendar that stays on its parent (the date-time picker opens the same calendar in
// a popup): the month's days in a grid with the month and year above them. A click on a day
// or Enter chooses it: the date changes and OnClick fires; the keys move the choice.
// A change by code fires nothing.
#include "platform/DateTime.h"
#include "platform/ui/CustomControl.h"

class QCalendarWidget;
class QDate;

class TMonthCalendar : public TCustomControl
{
public:
    // The user types or selects in it: a click gives it the focus, tab stop or not.
    bool TakesFocusOnClick() const override { return true; }
    explicit TMonthCalendar(TComponent *aOwner = nullptr);
    ~TMonthCalendar() override;

    // The chosen day (no time of day).
    TDateTime Date() const { return DateOf(FDateTime); }
    void SetDate(TDateTime aValue);
    // The calendar's widget (made with the control).
    QCalendarWidget *Calendar() const { return FCalendar; }
    // Width and height the whole month needs in the current font.
    void SizeToContent();
    // The on-screen rectangle of a day of the shown month in the control's client
    // coordinates (empty when the day is not shown).
    TRect DayRect(TDateTime aDay) const;

protected:
    QWidget *CreateWidget() override;
    void Resize() override;
    void FontChanged() override;
    void DayChosen(const QDate &aDay);
    // The whole value, for descendants that keep a time of day with the day.
    TDateTime FDateTime = 0;

private:
    void ShowDate();
    QCalendarWidget *FCalendar = nullptr; // a child of the control's widget
    bool FChosenBySelection = false;
    Integer FPressDepth = 0; // a press on the grid waits for its release
};

// The month calendar whose value is a date-time: the day the user picks keeps the time of
// day that was set with it.
class TMonthCalendarH : public TMonthCalendar
{
public:
    using TMonthCalendar::TMonthCalendar;
    TDateTime DateTime() const { return FDateTime; }
    void SetDateTime(TDateTime aValue);
};
