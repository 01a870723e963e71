// The date-time picker: its value parts round-trip, the calendar opens by a click and by
// the keys, a day chosen by the mouse or the keyboard becomes the value, Esc changes nothing.
#include "platform/ui/DateTimePicker.h"
#include "platform/ui/Forms.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <memory>

using kyttest::WaitUntil;

namespace pickertest {

// The picker on a shown form, shared by the mouse and key tests. Members are built top down and
// destroyed bottom up, so the one fixed monitor is in place before the form exists and outlives
// it.
struct TPickerForm
{
    kyttest::TScopedScreen Screen{{kyttest::MakeMonitor(0, Rect(0, 0, 1000, 700), 96, true)}};
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TDateTimePicker *Picker = nullptr;
    // Count the calls of OnChange and OnCloseUp, so a test can tell one notification from none or
    // two.
    int Changes = 0, Closes = 0;

    TPickerForm()
    {
        Form->SetBounds(60, 60, 360, 300);
        kyttest::UseTestFont(Form->Font(), -13);
        Picker = new TDateTimePicker();
        Picker->SetParent(Form.get());
        // In the form the picker covers x 20 to 180 and y 20 to 44; the tests' click at (170, 32)
        // lands 10 pixels from its right edge, at half its height.
        Picker->SetBounds(20, 20, 160, 24);
        Picker->SetFormat(QStringLiteral("dd.mm.yyyy"));
        // The time of day is not midnight on purpose: choosing a day must leave 09:30 in place,
        // and a lost time would show.
        Picker->SetDateTime(EncodeDate(2026, 3, 14) + EncodeTime(9, 30, 0, 0));
        Picker->OnChange = [this](TComponent *) { ++Changes; };
        Picker->OnCloseUp = [this](TComponent *) { ++Closes; };
        Form->Show();
        // ADD_FAILURE records the failure and goes on, since gtest's fatal assertions cannot be
        // used in a constructor.
        if (!QTest::qWaitForWindowActive(Form->Widget()))
            ADD_FAILURE() << "the form did not become active";
    }
    QWindow *FormWindow() const { return Form->Widget()->windowHandle(); }
    // The native window that holds the calendar, or null while there is no calendar.
    QWindow *PopupWindow() const
    {
        QCalendarWidget *c = Picker->Calendar();
        return c ? c->window()->windowHandle() : nullptr;
    }
    // Looks up its target at each press: the popup's window if there is one, else the form's. The
    // same call so drives the closed picker and the open calendar.
    void Key(Qt::Key aKey, Qt::KeyboardModifiers aMods = {})
    {
        QTest::keyClick(PopupWindow() ? PopupWindow() : FormWindow(), aKey, aMods);
    }
};

// The cell of the calendar's table that shows aDay of the month on the page, in the popup
// window's coordinates.
QPoint DayCell(QCalendarWidget *aCalendar, int aDay)
{
    // QCalendarWidget gives no public access to its table, so the view is found by its type. A
    // null point means "not found"; the caller must check it before clicking.
    auto *view = aCalendar->findChild<QAbstractItemView *>();
    if (!view)
        return QPoint();
    QAbstractItemModel *m = view->model();
    for (int r = 0; r < m->rowCount(); ++r)
        for (int c = 0; c < m->columnCount(); ++c) {
            const QModelIndex i = m->index(r, c);
            // Days of the neighbour months fill the first and the last rows.
            const bool early = r <= 2, value = m->data(i).toInt() == aDay;
            // Day 20 counts only from the fourth model row on. The centre is mapped to the popup's
            // window because the click is sent to that window.
            if (value && (aDay < 15 ? early : !early) && (m->flags(i) & Qt::ItemIsEnabled))
                return view->viewport()->mapTo(aCalendar->window(), view->visualRect(i).center());
        }
    return QPoint();
}

} // namespace pickertest

using pickertest::TPickerForm;

TEST(DateTimePickerTest, TheValuePartsRoundTrip)
{
    struct TCase
    {
        TDateTime Start;
        // May carry a time as well, as the second row's 18:00; SetDate has to ignore it and keep
        // the start's midnight.
        TDateTime NewDate;
        TDateTime NewTime;
    };
    const TCase cases[] = {
        {EncodeDate(2026, 3, 14) + EncodeTime(9, 30, 0, 0), EncodeDate(2024, 2, 29), EncodeTime(23, 59, 59, 0)},
        {EncodeDate(2000, 1, 1), EncodeDate(1999, 12, 31) + EncodeTime(18, 0, 0, 0), EncodeTime(0, 0, 1, 0)},
        // Before 30 December 1899 the day number is negative; the time of day still follows it.
        {EncodeDate(1850, 6, 1) + EncodeTime(6, 0, 0, 0), EncodeDate(1812, 9, 7), EncodeTime(12, 0, 0, 0)},
    };
    for (const TCase &c : cases) {
        TDateTimePicker p;
        p.SetDateTime(c.Start);
        EXPECT_DOUBLE_EQ(p.DateTime(), c.Start);
        int h0, n0, s0, z0;
        // The expected time is decoded from the start value, not taken from the row's literals, so
        // the check holds for whatever time a negative day number plus a fraction decodes to.
        DecodeTime(c.Start, h0, n0, s0, z0);
        p.SetDate(c.NewDate);
        int y, m, d, h, n, s, z;
        DecodeDate(p.DateTime(), y, m, d);
        DecodeTime(p.DateTime(), h, n, s, z);
        int ey, em, ed;
        DecodeDate(c.NewDate, ey, em, ed);
        EXPECT_EQ(std::tie(y, m, d), std::tie(ey, em, ed));
        EXPECT_EQ(std::tie(h, n, s), std::tie(h0, n0, s0)) << "the time of day is kept";
        // Now the other half: the day to be kept is the one SetDate just put in, no longer the
        // start's.
        p.SetTime(c.NewTime);
        DecodeDate(p.DateTime(), y, m, d);
        DecodeTime(p.DateTime(), h, n, s, z);
        int th, tn, ts, tz;
        DecodeTime(c.NewTime, th, tn, ts, tz);
        EXPECT_EQ(std::tie(y, m, d), std::tie(ey, em, ed)) << "the day is kept";
        EXPECT_EQ(std::tie(h, n, s), std::tie(th, tn, ts));
        // What was read sets the same value again.
        TDateTimePicker q;
        // Both halves are written, so the value q was created with does not matter. The tolerance
        // of 1e-9 day is under a tenth of a millisecond.
        q.SetDate(p.Date());
        q.SetTime(p.Time());
        EXPECT_NEAR(q.DateTime(), p.DateTime(), 1e-9);
    }
    TDateTimePicker p;
    // NaN is no date: setting it must leave the earlier value as it was.
    const TDateTime before = p.DateTime();
    p.SetDateTime(std::nan(""));
    EXPECT_DOUBLE_EQ(p.DateTime(), before);
}

TEST(DateTimePickerTest, TheFieldShowsTheValueInItsFormat)
{
    TDateTimePicker p;
    // One-digit day and month, so that the leading zeros of "04.03" are tested too.
    p.SetDateTime(EncodeDate(2026, 3, 4) + EncodeTime(7, 5, 9, 0));
    p.SetFormat(QStringLiteral("dd.mm.yyyy"));
    EXPECT_EQ(p.DisplayText(), QStringLiteral("04.03.2026"));
    // With an empty format the text follows the global settings: the short date format for a date,
    // the long time format once the kind is dtkTime.
    p.SetFormat(QString());
    EXPECT_EQ(p.DisplayText(), FormatDateTime(FormatSettings().ShortDateFormat, p.DateTime()));
    p.SetKind(dtkTime);
    EXPECT_EQ(p.DisplayText(), FormatDateTime(FormatSettings().LongTimeFormat, p.DateTime()));
    EXPECT_TRUE(p.DropButtonRect().IsEmpty());
}

TEST(DateTimePickerTest, AClickOpensTheCalendarAndAClickOnADayChoosesIt)
{
    TPickerForm f;
    QTest::mouseClick(f.FormWindow(), Qt::LeftButton, {}, QPoint(20 + 150, 20 + 12));
    ASSERT_TRUE(WaitUntil([&] { return f.Picker->DroppedDown(); }));
    QCalendarWidget *cal = f.Picker->Calendar();
    ASSERT_NE(cal, nullptr);
    // The calendar opens on the picker's own value, not on today.
    EXPECT_EQ(cal->selectedDate(), QDate(2026, 3, 14));
    // Under the picker.
    EXPECT_EQ(cal->window()->geometry().top(), f.Picker->ClientToScreen(Point(0, f.Picker->Height())).Y);
    const QPoint cell = pickertest::DayCell(cal, 20);
    ASSERT_FALSE(cell.isNull());
    QTest::mouseClick(f.PopupWindow(), Qt::LeftButton, {}, cell);
    ASSERT_TRUE(WaitUntil([&] { return !f.Picker->DroppedDown(); }));
    // One choice gives one change and one close, though the click both sets the value and shuts
    // the popup.
    EXPECT_EQ(f.Changes, 1);
    EXPECT_EQ(f.Closes, 1);
    EXPECT_EQ(f.Picker->DisplayText(), QStringLiteral("20.03.2026"));
    int h, n, s, z;
    DecodeTime(f.Picker->DateTime(), h, n, s, z);
    EXPECT_EQ(h * 60 + n, 9 * 60 + 30) << "the time of day stays";
}

TEST(DateTimePickerTest, TheKeysOpenChooseAndEscChangesNothing)
{
    TPickerForm f;
    f.Picker->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return f.Picker->Focused(); }));
    int exits = 0;
    f.Picker->OnExit = [&](TComponent *) { ++exits; };
    f.Key(Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(WaitUntil([&] { return f.Picker->DroppedDown(); }));
    // Moves the calendar's selection to the 15th; Esc then has to drop that move.
    f.Key(Qt::Key_Right);
    f.Key(Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return !f.Picker->DroppedDown(); }));
    EXPECT_EQ(f.Changes, 0);
    EXPECT_EQ(f.Picker->DisplayText(), QStringLiteral("14.03.2026"));
    // The calendar took the keyboard and gave it back: the picker was never left.
    ASSERT_TRUE(WaitUntil([&] { return f.Picker->Focused(); }));
    EXPECT_EQ(exits, 0);
    f.Key(Qt::Key_F4);
    ASSERT_TRUE(WaitUntil([&] { return f.Picker->DroppedDown(); }));
    // 14 + 7 = 21. Had the cancelled step to the 15th survived, the result would be the 22nd.
    f.Key(Qt::Key_Down); // a week on
    f.Key(Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return !f.Picker->DroppedDown(); }));
    EXPECT_EQ(f.Changes, 1);
    EXPECT_EQ(f.Picker->DisplayText(), QStringLiteral("21.03.2026"));
    // Closed, Up and Down step a day.
    ASSERT_TRUE(WaitUntil([&] { return f.Picker->Focused(); }));
    // Up goes to the later day, 21 to 22, while Down inside the calendar also went forward, by a
    // week.
    f.Key(Qt::Key_Up);
    EXPECT_EQ(f.Picker->DisplayText(), QStringLiteral("22.03.2026"));
    EXPECT_EQ(f.Changes, 2);
    // A value set by code fires nothing.
    f.Picker->SetDate(EncodeDate(2025, 1, 1));
    EXPECT_EQ(f.Changes, 2);
}

TEST(DateTimePickerTest, ATimePickerStepsMinutesAndHasNoCalendar)
{
    TPickerForm f;
    f.Picker->SetKind(dtkTime);
    // In these formats "nn" is minutes, as "mm" is the month.
    f.Picker->SetFormat(QStringLiteral("hh:nn"));
    f.Picker->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return f.Picker->Focused(); }));
    // F4 and the click that open the calendar of a date picker must do nothing here. The single
    // change counted at the end also shows that neither touched the value.
    f.Key(Qt::Key_F4);
    QTest::mouseClick(f.FormWindow(), Qt::LeftButton, {}, QPoint(20 + 150, 20 + 12));
    EXPECT_FALSE(f.Picker->DroppedDown());
    f.Key(Qt::Key_Down);
    EXPECT_EQ(f.Picker->DisplayText(), QStringLiteral("09:29"));
    EXPECT_EQ(f.Changes, 1);
}
