// The month calendar on a form: a day clicked or reached with the arrow keys is chosen and
// reported, a date set by code is shown and reported to no one, and the date-time calendar
// keeps its time of day across the user's choice.
#include "platform/ui/MonthCalendar.h"
#include "platform/ui/Forms.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QTableView>
#include <QTest>

#include <memory>

TEST(MonthCalendarTest, AClickOrAnArrowChoosesADayAndCodeReportsNothing)
{
    kyttest::TScopedScreen screen{{kyttest::MakeMonitor(0, Rect(0, 0, 1000, 700), 96, true)}};
    auto form = std::make_unique<TForm>();
    form->SetBounds(60, 60, 360, 300);
    kyttest::UseTestFont(form->Font(), -13);
    auto *cal = new TMonthCalendarH(form.get());
    cal->SetParent(form.get());
    cal->SetBounds(10, 10, 10, 10);
    cal->SizeToContent();
    EXPECT_GT(cal->Width(), 100);
    EXPECT_GT(cal->Height(), 100);
    int clicks = 0;
    cal->OnClick = [&](TComponent *) { ++clicks; };
    cal->SetDateTime(EncodeDate(2026, 3, 14) + EncodeTime(9, 30, 0, 0));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(cal->Calendar()->selectedDate(), QDate(2026, 3, 14));
    EXPECT_EQ(cal->Calendar()->monthShown(), 3);
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));

    // A click on the 20th, where it is drawn.
    const TRect r = cal->DayRect(EncodeDate(2026, 3, 20));
    ASSERT_FALSE(r.IsEmpty());
    EXPECT_TRUE(cal->DayRect(EncodeDate(2026, 4, 20)).IsEmpty());
    auto *view = cal->Calendar()->findChild<QTableView *>();
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->viewport()->mapFrom(cal->Widget(), QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2)));
    EXPECT_EQ(cal->Date(), EncodeDate(2026, 3, 20));
    EXPECT_EQ(cal->DateTime(), EncodeDate(2026, 3, 20) + EncodeTime(9, 30, 0, 0));
    EXPECT_EQ(clicks, 1);
    // The day already chosen, clicked again, is reported again.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->viewport()->mapFrom(cal->Widget(), QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2)));
    EXPECT_EQ(clicks, 2);

    // The right arrow moves to the next day and chooses it.
    clicks = 0;
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(cal->Date(), EncodeDate(2026, 3, 21));
    EXPECT_EQ(clicks, 1);
}
