// The recurrence editor, driven with the mouse and keys: what it writes, what it refuses and
// how a stored recurrence reads back.
#include "ZUD/Tasks/FramePeriodTask.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "platform/DateTime.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/DateTimePicker.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/UiHarness.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace kyttest;

// Clicks 6 pixels in from the left edge at half height, so the point hit does not depend on how
// wide the control is.
void ClickOn(TWinControl *aControl)
{
    QTest::mouseClick(aControl->Widget(), Qt::LeftButton, {}, QPoint(6, aControl->Height() / 2));
}

// Selects all and deletes before typing, because the new text would otherwise be joined to the
// old. Real key events are sent, so whatever the edit does on typing runs as it would for a user.
void Retype(TFSEdit *aEdit, const QString &aText)
{
    aEdit->Widget()->setFocus();
    QTest::keyClick(aEdit->Widget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(aEdit->Widget(), Qt::Key_Delete);
    QTest::keyClicks(aEdit->Widget(), aText);
}

// The value of one item of a recurrence text ("" when absent).
QString Item(const QString &aStr, const QString &aKey)
{
    // The key is matched together with its "=", from the start of the item and by case: "N" finds
    // "N=31" but not "month=2". The first match wins, and an item with an empty value cannot be
    // told from an absent one.
    for (const QString &item : aStr.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (item.startsWith(aKey + QLatin1Char('=')))
            return item.mid(aKey.size() + 1);
    return QString();
}

// Each test gets a shown form holding one frame filled with its defaults. Members are destroyed in
// reverse order, so the services and the fixed screen outlive the form that was built on them.
struct FramePeriodTaskTest : ::testing::Test
{
    TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices> Services;
    TScopedScreen FixedScreen{{MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}, 96};
    std::unique_ptr<TForm> Host;
    // Created with Host as its owner and not deleted here; it must not be used once Host is reset.
    TFramePeriodTask *Frame = nullptr;

    void SetUp() override
    {
        // Today's date fills the defaults; the clock stands still so that they do not move
        // under the test at midnight.
        SetNowOverride([] { return EncodeDate(2026, 5, 12) + EncodeTime(15, 0, 0, 0); });
        // The form and frame come after the clock is fixed, since SetDefaults fills in today's
        // date, here 12 May 2026.
        Host = std::make_unique<TForm>(nullptr);
        Host->SetBounds(0, 0, 520, 260);
        Frame = new TFramePeriodTask(Host.get());
        Frame->SetParent(Host.get());
        Frame->InitFrame(Host.get());
        Frame->SetDefaults();
        Host->Show();
    }
    void TearDown() override
    {
        // The form goes first, while the fixed clock and the services are still in place. The real
        // clock is then restored for the tests that follow in the same process.
        Host.reset();
        SetNowOverride(nullptr);
    }

    // Returns only the stored text; the readable sentence is dropped.
    QString State()
    {
        QString sentence;
        return Frame->GetCurrentStateAsStr(sentence);
    }
    // Returns the error text for one active_type: 3 is weekly, 4 monthly, 6 yearly. Every call
    // also checks that the result code agrees with the text, 0 with an empty one and 1 with a
    // message. The parsed values are ignored.
    QString Check(Integer aType)
    {
        QString error;
        Integer month = 0, weekdays = 0, np = 0, n = 0;
        const Integer result = Frame->CheckParams(aType, error, month, weekdays, np, n);
        EXPECT_EQ(result, error.isEmpty() ? 0 : 1);
        return error;
    }
    // Clicks only the boxes whose state differs from the wanted one, since a click toggles. It can
    // therefore start from any state: going from {0, 1, 2, 3, 4} to all seven clicks just boxes 5
    // and 6.
    void Days(std::initializer_list<int> aChecked)
    {
        for (int i = 0; i < 7; ++i) {
            const bool want = std::find(aChecked.begin(), aChecked.end(), i) != aChecked.end();
            if (Frame->cbWeekDays[static_cast<std::size_t>(i)]->Checked() != want)
                ClickOn(Frame->cbWeekDays[static_cast<std::size_t>(i)]);
        }
    }
};

TEST_F(FramePeriodTaskTest, WeekdaysAreWrittenAsDayKindsAndReadBack)
{
    ClickOn(Frame->rbWeekly);
    EXPECT_EQ(Frame->ActivePage(), 1);
    // Box i counts as bit i, so {0, 2} gives 1 + 4 = 5. Three sets are written as one day kind
    // instead of their sum: boxes 0 to 4 give 512 and not 31, all seven give 256 and not 127, and
    // {5, 6} gives 1024 and not 96.
    const struct
    {
        std::initializer_list<int> Days;
        const char *Weekdays;
    } cases[] = {{{0, 1, 2, 3, 4}, "512"}, {{0, 1, 2, 3, 4, 5, 6}, "256"}, {{5, 6}, "1024"}, {{0, 2}, "5"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Weekdays);
        Days(c.Days);
        const QString str = State();
        EXPECT_EQ(Item(str, QStringLiteral("active_type")), QStringLiteral("3"));
        EXPECT_EQ(Item(str, QStringLiteral("weekdays")), QString::fromLatin1(c.Weekdays));
        Frame->LoadFromString(str);
        EXPECT_EQ(Frame->ActivePage(), 1);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(Frame->cbWeekDays[static_cast<std::size_t>(i)]->Checked(),
                      std::find(c.Days.begin(), c.Days.end(), i) != c.Days.end())
                << i;
    }
    // With no day ticked the check fails and the text holds the type alone, without weekdays or
    // times.
    Days({});
    EXPECT_EQ(Check(3), QStringLiteral("Необходимо выделить хотя бы один день недели"));
    EXPECT_EQ(State(), QStringLiteral("active_type=3;"));
}

TEST_F(FramePeriodTaskTest, MonthlyAndYearlyValuesAreCheckedAndLimited)
{
    ClickOn(Frame->rbMonthly);
    EXPECT_EQ(Frame->ActivePage(), 2);
    // Day 35 of every month is written as day 31.
    Retype(Frame->eMonthlyDayNumber, QStringLiteral("35"));
    QString str = State();
    EXPECT_EQ(Item(str, QStringLiteral("N")), QStringLiteral("31"));
    EXPECT_EQ(Item(str, QStringLiteral("active_type")), QStringLiteral("4"));
    // A period of 13 months is refused, its edit marked.
    Retype(Frame->eMonthlyMonth, QStringLiteral("13"));
    EXPECT_EQ(Check(4), QStringLiteral("Номер месяца должен находиться в пределах от 1 до 12"));
    EXPECT_EQ(Frame->eMonthlyMonth->BorderHighlightType(), bhtError);
    // No check runs between these lines: typing by itself takes the error mark off.
    Retype(Frame->eMonthlyMonth, QStringLiteral("2"));
    EXPECT_EQ(Frame->eMonthlyMonth->BorderHighlightType(), bhtNone);
    Retype(Frame->eMonthlyMonth, QStringLiteral("x"));
    EXPECT_EQ(Check(4), QStringLiteral("Неправильное значение параметра"));
    Retype(Frame->eMonthlyMonth, QStringLiteral("0"));
    EXPECT_EQ(Check(4), QStringLiteral("Значение должно быть положительным"));
    // The last Sunday of every month.
    ClickOn(Frame->rbMonthlyIn);
    // Item 4 is "last" and is stored as N=0. Weekday items 3 to 9 stand for bits 0 to 6, so item 9
    // is bit 6, which is 64.
    Frame->cbMonthlyDayType->SetItemIndex(4);
    Frame->cbMonthlyWeekDay->SetItemIndex(9);
    str = State();
    EXPECT_EQ(Item(str, QStringLiteral("N")), QStringLiteral("0"));
    EXPECT_EQ(Item(str, QStringLiteral("weekdays")), QStringLiteral("64"));
    Frame->LoadFromString(str);
    EXPECT_TRUE(Frame->rbMonthlyIn->Checked());
    EXPECT_EQ(Frame->cbMonthlyDayType->ItemIndex(), 4);
    EXPECT_EQ(Frame->cbMonthlyWeekDay->ItemIndex(), 9);

    // 29 February is refused; a stored one reads as today's defaults on the yearly page.
    ClickOn(Frame->rbYearly);
    Retype(Frame->eYearlyDay, QStringLiteral("29"));
    Frame->cbYearlyMonth->SetItemIndex(1);
    EXPECT_EQ(Check(6), QStringLiteral("29 февраля запуск невозможен"));
    int year = 0, month = 0, day = 0;
    // Date() follows the fixed clock, so the expected defaults are day 12 and month item 4. Both
    // differ from the 29 and item 1 entered above, so values left over from the typing would fail.
    DecodeDate(Date(), year, month, day);
    Frame->LoadFromString(QStringLiteral("active_type=6;N=29;month=2;starttime=0;endtime=0;"));
    EXPECT_EQ(Frame->ActivePage(), 3);
    EXPECT_TRUE(Frame->rbYearlyEvery->Checked());
    EXPECT_EQ(Frame->eYearlyDay->Text(), QString::number(day));
    EXPECT_EQ(Frame->cbYearlyMonth->ItemIndex(), month - 1);
}

// The sentence reads as Russian: the day kind after "в" and the month after a day's number
// are declined ("в 2 среду марта", not "в 2 среда каждого месяца Март").
TEST_F(FramePeriodTaskTest, TheYearlyAndMonthlySentencesDeclineDaysAndMonths)
{
    // Keeps what stands before " начало: ", so the start and end times play no part in the
    // comparison.
    auto sentence = [this] {
        QString text;
        Frame->GetCurrentStateAsStr(text);
        return text.section(QStringLiteral(" начало: "), 0, 0);
    };
    ClickOn(Frame->rbYearly);
    Retype(Frame->eYearlyDay, QStringLiteral("5"));
    Frame->cbYearlyMonth->SetItemIndex(2);
    EXPECT_EQ(sentence(), QStringLiteral("ежегодно 5 марта"));
    ClickOn(Frame->rbYearlyIn);
    // The lists count from 0: item 1 reads as "2", item 5 as Wednesday and item 7 as August.
    Frame->cbYearlyDayType->SetItemIndex(1);
    Frame->cbYearlyWeekDay->SetItemIndex(5);
    Frame->cbYearlyMonth2->SetItemIndex(7);
    EXPECT_EQ(sentence(), QStringLiteral("ежегодно в 2 среду августа"));
    ClickOn(Frame->rbMonthly);
    ClickOn(Frame->rbMonthlyIn);
    Frame->cbMonthlyDayType->SetItemIndex(4);
    Frame->cbMonthlyWeekDay->SetItemIndex(8);
    Retype(Frame->eMonthlyMonth2, QStringLiteral("1"));
    EXPECT_EQ(sentence(), QStringLiteral("ежемесячно в последн. субботу каждого 1 месяца"));
}

TEST_F(FramePeriodTaskTest, TheEndDateCarriesEightPmAndTheSentenceNamesIt)
{
    Frame->dtStart->SetDate(EncodeDate(2027, 3, 10));
    Retype(Frame->deTimeStart, QStringLiteral("08:30"));
    // The end date stays disabled until its box is ticked.
    EXPECT_FALSE(Frame->dtEnd->Enabled());
    ClickOn(Frame->cbDateEnd);
    EXPECT_TRUE(Frame->dtEnd->Enabled());
    Frame->dtEnd->SetDate(EncodeDate(2027, 4, 2));
    QString sentence;
    const QString str = Frame->GetCurrentStateAsStr(sentence);
    // The times are stored as Unix seconds in UTC. Converting them back to local time keeps the
    // expected values the same in any time zone.
    const Int64 end = Item(str, QStringLiteral("endtime")).toLongLong();
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn"), UTCToLocal(UnixToDateTime(end))),
              QStringLiteral("2027-04-02 20:00"));
    const Int64 start = Item(str, QStringLiteral("starttime")).toLongLong();
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn"), UTCToLocal(UnixToDateTime(start))),
              QStringLiteral("2027-03-10 08:30"));
    // No kind was chosen in this test, so the sentence shows the default recurrence, daily with a
    // period of 1. Its times are local, unlike the stored ones.
    EXPECT_EQ(sentence, QStringLiteral("ежедневно каждый 1 день начало: ") +
                            FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), EncodeDate(2027, 3, 10) +
                                                                                  EncodeTime(8, 30, 0, 0)) +
                            QStringLiteral(" окончание: ") +
                            FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), EncodeDate(2027, 4, 2) +
                                                                                  EncodeTime(20, 0, 0, 0)));
    // Read back: the dates and the end box.
    Frame->SetDefaults();
    // The defaults were put back just before, so the values checked below have to come from the
    // text.
    Frame->LoadFromString(str);
    EXPECT_TRUE(Frame->cbDateEnd->Checked());
    // Date() gives the day alone; the 20:00 stored with it does not show here.
    EXPECT_EQ(Frame->dtEnd->Date(), EncodeDate(2027, 4, 2));
    EXPECT_EQ(Frame->dtStart->Date(), EncodeDate(2027, 3, 10));
    EXPECT_EQ(Frame->deTimeStart->Text(), QStringLiteral("08:30"));
}

} // namespace
