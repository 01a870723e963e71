// The recurrence of task templates: its sentence and its next run, in a fixed time zone with
// summer time (central Europe: +1, +2 from the last Sunday of March to the last Sunday of
// October) and a fixed clock.
#include "ZUD/Tasks/Data/TaskPeriod.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Everything a test changes here is process-wide: the TZ variable, the C library's zone data, the
// global format settings and the clock override. SetUp saves the first and third before changing
// them, and TearDown puts them back, so the cases can rely on exact wall-clock results.
class TaskPeriod : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Kept apart from the value, because TearDown must remove a TZ that was never set instead
        // of leaving an empty one.
        FHadZone = qEnvironmentVariableIsSet("TZ");
        FOldZone = qgetenv("TZ");
        // POSIX zone strings count the offset westwards, so CET-1 is one hour ahead of UTC. M3.5.0
        // is the last Sunday of March, changing at the default 02:00; M10.5.0/3 is the last Sunday
        // of October at 03:00.
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        // The C library takes over a changed TZ only here, so the call must follow qputenv and
        // come before any local time is computed.
        tzset();
        // Copied before the separators are overwritten; the expected sentences spell dates as
        // 10.04.2026 10:00 and depend on both characters.
        FOldSettings = FormatSettings();
        FormatSettings().DateSeparator = QLatin1Char('.');
        FormatSettings().TimeSeparator = QLatin1Char(':');
        // Friday 10 April 2026, 10:00 summer time.
        SetNow(2026, 4, 10, 10, 0);
    }
    void TearDown() override
    {
        SetNowOverride(nullptr);
        FormatSettings() = FOldSettings;
        if (FHadZone)
            qputenv("TZ", FOldZone);
        else
            qunsetenv("TZ");
        tzset();
    }
    static void SetNow(int aY, int aM, int aD, int aH, int aN)
    {
        const TDateTime now = EncodeDate(aY, aM, aD) + EncodeTime(aH, aN, 0, 0);
        // The lambda holds its own copy of the value, so it stays valid after SetNow returns. The
        // time does not advance until the next call.
        SetNowOverride([now] { return now; });
    }
    // UTC Unix seconds of a local wall-clock time.
    static Int64 Local(int aY, int aM, int aD, int aH, int aN)
    {
        // A QDateTime without a zone argument is local time, so this needs the TZ from SetUp. For
        // example, 10 April 2026 10:00 is 08:00 UTC, or 1775808000.
        return QDateTime(QDate(aY, aM, aD), QTime(aH, aN)).toSecsSinceEpoch();
    }
    static QDateTime Run(Int64 aSeconds) { return QDateTime::fromSecsSinceEpoch(aSeconds); }

private:
    bool FHadZone = false;
    QByteArray FOldZone;
    TFormatSettings FOldSettings;
};

TEST_F(TaskPeriod, SentencesByType)
{
    // The start is named only if it is not earlier than ShowStartFrom: start 0 is hidden with 1
    // and shown with 0, and the 2030 values hide it. With no starttime the expected start is 06:00
    // on the fixed day. Missing items mean type 1 and NP=1, and weekdays=0 means today's weekday,
    // Friday. The end keeps only its day: 1776780000 is 16:00 local time, shown as 00:00.
    const struct
    {
        const char *Period;
        Int64 ShowStartFrom;
        const char16_t *Text;
    } cases[] = {
        {"active_type=1;NP=2;starttime=0;endtime=0;", 1, u"ежедневно каждый 2 день"},
        {"active_type=1;NP=2;starttime=0;endtime=0;", 0, u"ежедневно каждый 2 день начало: 01.01.1970 01:00"},
        {"", Local(2026, 4, 11, 0, 0), u"ежедневно каждый 1 день"},
        {" NP=3 ; ", Local(2026, 4, 10, 6, 0), u"ежедневно каждый 3 день начало: 10.04.2026 06:00"},
        {"active_type=2;", Local(2030, 1, 1, 0, 0), u"ежедневно каждый рабочий день"},
        {"active_type=3;NP=1;weekdays=0;", Local(2030, 1, 1, 0, 0),
         u"еженедельно повторять каждую 1 неделю в следующие дни: пятница"},
        {"active_type=3;NP=2;weekdays=5;", Local(2030, 1, 1, 0, 0),
         u"еженедельно повторять каждую 2 неделю в следующие дни: понедельник, среда"},
        {"active_type=4;NP=1;N=31;", Local(2030, 1, 1, 0, 0), u"ежемесячно повторять 31 числа каждого 1 месяца"},
        {"active_type=5;NP=1;N=0;weekdays=31;", Local(2030, 1, 1, 0, 0),
         u"ежемесячно в последн. рабочий день каждого 1 месяца"},
        {"active_type=6;N=29;month=2;", Local(2030, 1, 1, 0, 0),
         u"ежегодно 29 февраля (в невисокосный год 28 числа)"},
        {"active_type=7;N=2;weekdays=4;month=3;", Local(2030, 1, 1, 0, 0), u"ежегодно в 2 среду марта"},
        {"active_type=5;NP=2;N=1;weekdays=16;", Local(2030, 1, 1, 0, 0), u"ежемесячно в 1 пятницу каждого 2 месяца"},
        {"active_type=6;N=5;month=12;", Local(2030, 1, 1, 0, 0), u"ежегодно 5 декабря"},
        {"active_type=1;NP=1;starttime=1775808000;endtime=1776780000;", 0,
         u"ежедневно каждый 1 день начало: 10.04.2026 10:00 окончание: 21.04.2026 00:00"},
        {"active_type=9;", Local(2030, 1, 1, 0, 0), u"тип 9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Period);
        EXPECT_EQ(GetPeriodTaskText(QString::fromLatin1(c.Period), c.ShowStartFrom), QString::fromUtf16(c.Text));
    }
}

TEST_F(TaskPeriod, NextRunsByType)
{
    // The fixed clock says 10:00, so nine has already passed today and eleven is still ahead.
    const Int64 nine = Local(2026, 4, 10, 9, 0);
    const Int64 eleven = Local(2026, 4, 10, 11, 0);
    const struct
    {
        const char *Name;
        Int64 From;
        // Mode 1 lets today count while its time is ahead; 0 starts from tomorrow. N is a day of
        // the month for types 4 and 6, and which such weekday of the month for 5 and 7, where 0 is
        // the last. Weekdays holds Monday as 1, Wednesday as 4, and 256, 512 and 1024 for any,
        // working and free days.
        Integer Type, NP, N, Weekdays, Month, Mode;
        QDateTime Expected;
    } cases[] = {
        {"daily, today's time ahead", eleven, 1, 1, 0, 0, 0, 1, QDateTime(QDate(2026, 4, 10), QTime(11, 0))},
        {"daily, today's time past", nine, 1, 1, 0, 0, 0, 1, QDateTime(QDate(2026, 4, 11), QTime(9, 0))},
        {"daily without today's day", eleven, 1, 1, 0, 0, 0, 0, QDateTime(QDate(2026, 4, 11), QTime(11, 0))},
        {"day 31 in a month of 30", nine, 4, 1, 31, 0, 0, 1, QDateTime(QDate(2026, 4, 30), QTime(9, 0))},
        {"last Monday", nine, 5, 1, 0, 1, 0, 1, QDateTime(QDate(2026, 4, 27), QTime(9, 0))},
        {"second Monday", nine, 5, 1, 2, 1, 0, 1, QDateTime(QDate(2026, 4, 13), QTime(9, 0))},
        {"any day", nine, 3, 1, 0, 256, 0, 1, QDateTime(QDate(2026, 4, 11), QTime(9, 0))},
        {"working day", nine, 3, 1, 0, 512, 0, 1, QDateTime(QDate(2026, 4, 13), QTime(9, 0))},
        {"day off", nine, 3, 1, 0, 1024, 0, 1, QDateTime(QDate(2026, 4, 11), QTime(9, 0))},
        {"every working day", eleven, 2, 0, 0, 0, 0, 1, QDateTime(QDate(2026, 4, 10), QTime(11, 0))},
        {"29 February in a common year", nine, 6, 1, 29, 0, 2, 1, QDateTime(QDate(2027, 2, 28), QTime(9, 0))},
        {"29 February in a leap year", Local(2027, 3, 1, 9, 0), 6, 1, 29, 0, 2, 1,
         QDateTime(QDate(2028, 2, 29), QTime(9, 0))},
        {"second Wednesday of March", nine, 7, 1, 2, 4, 3, 1, QDateTime(QDate(2027, 3, 10), QTime(9, 0))},
        {"winter start keeps its time in summer", Local(2026, 1, 15, 9, 0), 1, 1, 0, 0, 0, 1,
         QDateTime(QDate(2026, 4, 11), QTime(9, 0))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The winter case shows why whole days cannot be added in seconds: 09:00 in January is
        // 08:00 UTC, which would be 10:00 in April, yet 09:00 is expected.
        EXPECT_EQ(Run(NextPeriodRun(c.From, c.Type, c.NP, c.N, c.Weekdays, c.Month, c.Mode)), c.Expected);
    }
}

TEST_F(TaskPeriod, SentenceNextRunAcrossSummerTime)
{
    // A start in winter at 08:30; now in summer before and after that time of day.
    const QString period = QStringLiteral("active_type=1;NP=1;starttime=%1;").arg(Local(2026, 1, 15, 8, 30));
    TDateTime next = 0;
    SetNow(2026, 7, 1, 7, 0);
    // Only the next run, written through the last argument, matters here; the returned sentence is
    // ignored.
    GetPeriodTaskText(period, 0, &next);
    EXPECT_EQ(DateTimeToQDateTime(next), QDateTime(QDate(2026, 7, 1), QTime(8, 30)));
    // 08:30 has now passed, so the same rule moves on to 2 July.
    SetNow(2026, 7, 1, 9, 0);
    GetPeriodTaskText(period, 0, &next);
    EXPECT_EQ(DateTimeToQDateTime(next), QDateTime(QDate(2026, 7, 2), QTime(8, 30)));
    // Weekdays 0 run on today's weekday: Wednesday 1 July, next week's Wednesday once past.
    GetPeriodTaskText(QStringLiteral("active_type=3;NP=1;weekdays=0;starttime=%1;").arg(Local(2026, 1, 15, 8, 30)), 0,
                      &next);
    EXPECT_EQ(DateTimeToQDateTime(next), QDateTime(QDate(2026, 7, 8), QTime(8, 30)));
}

// A past start: a rule of every N days, weeks or months keeps the start's phase (now is Friday
// 10 April 2026, 10:00); other rules and a start ahead count from the later of now and the start.
TEST_F(TaskPeriod, SentenceNextRunKeepsThePhaseOfAPastStart)
{
    // The monthly case shows the phase best: 15 April is still ahead of the clock, but it lies one
    // month after the March start, so a two-month rule skips it.
    const struct
    {
        const char *Rule;
        Int64 Start;
        QDateTime Expected;
    } cases[] = {
        // Every 3 days from Thursday 2 April: the 8th, then the 11th.
        {"active_type=1;NP=3;", Local(2026, 4, 2, 8, 30), QDateTime(QDate(2026, 4, 11), QTime(8, 30))},
        // Every 3 days from 1 April: today at 8:30 is past, so the 13th.
        {"active_type=1;NP=3;", Local(2026, 4, 1, 8, 30), QDateTime(QDate(2026, 4, 13), QTime(8, 30))},
        // Every day: today while its time is ahead.
        {"active_type=1;NP=1;", Local(2026, 3, 1, 11, 0), QDateTime(QDate(2026, 4, 10), QTime(11, 0))},
        // Mondays every second week from 30 March: the 13th, not the 6th's fortnight.
        {"active_type=3;NP=2;weekdays=1;", Local(2026, 3, 30, 9, 0), QDateTime(QDate(2026, 4, 13), QTime(9, 0))},
        // The 15th of every second month from March: May.
        {"active_type=4;NP=2;N=15;", Local(2026, 3, 15, 9, 0), QDateTime(QDate(2026, 5, 15), QTime(9, 0))},
        // A start ahead: its own day.
        {"active_type=1;NP=3;", Local(2026, 4, 20, 7, 0), QDateTime(QDate(2026, 4, 20), QTime(7, 0))},
    };
    for (const auto &c : cases) {
        // Some rules occur more than once with different starts, so the trace alone does not
        // identify a case; the expected date does.
        SCOPED_TRACE(c.Rule);
        TDateTime next = 0;
        // The start is appended as text, so each Rule must end with a semicolon.
        GetPeriodTaskText(QString::fromLatin1(c.Rule) + QStringLiteral("starttime=%1;").arg(c.Start), 0, &next);
        EXPECT_EQ(DateTimeToQDateTime(next), c.Expected);
    }
}

TEST_F(TaskPeriod, ItemsAndWeekdayPieces)
{
    Integer value = 0;
    Int64 time = 0;
    // The returned kind tells which output was filled: value for the small numbers, time for
    // starttime. Spaces around the item are ignored.
    EXPECT_EQ(ParsePeriodItem(QStringLiteral(" NP=4 "), value, time), piNP);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(ParsePeriodItem(QStringLiteral("N=x"), value, time), piN);
    // A known name with an unreadable number still returns its kind, and -1 marks the bad value.
    EXPECT_EQ(value, -1);
    EXPECT_EQ(ParsePeriodItem(QStringLiteral("starttime=5000000000"), value, time), piStartTime);
    // 5000000000 does not fit in 32 bits, so times need the separate Int64 output.
    EXPECT_EQ(time, Int64(5000000000));
    EXPECT_EQ(ParsePeriodItem(QStringLiteral("colour=3"), value, time), piNone);

    // With true as the second argument, the any-day flag wins over the single days 1 and 2 set
    // beside it.
    EXPECT_EQ(DecodeWeekdays(256 | 3, true), PERIOD_ANY_DAY);
    EXPECT_EQ(DecodeWeekdays(512, true), PERIOD_WORKING_DAY);
    EXPECT_EQ(DecodeWeekdays(1024, true), PERIOD_DAY_OFF);
    // Decoding moves the day bits up by three: Monday 1 becomes 8 and Wednesday 4 becomes 32. The
    // same number therefore means different things on each side: 512 is a working day when stored,
    // but Sunday when decoded.
    EXPECT_EQ(DecodeWeekdays(5, true), Word(8 | 32));
    Integer kind = -1;
    // With false, a single day wins over the flag: Sunday, 64, gives 512 and the 1024 is dropped.
    // The flag counts only when it stands alone, as in the next call.
    EXPECT_EQ(DecodeWeekdays(64 | 1024, false, &kind), Word(512));
    EXPECT_EQ(PeriodDayKindText(kind), QStringLiteral("воскресенье"));
    EXPECT_EQ(DecodeWeekdays(1024, false, &kind), PERIOD_DAY_OFF);
    EXPECT_EQ(PeriodDayKindText(kind), QStringLiteral("выходной день"));
    EXPECT_EQ(DecodeWeekdays(0, false, &kind), 0);
    EXPECT_EQ(WeekdaysText(PERIOD_DAY_OFF), QStringLiteral("выходные"));
    EXPECT_EQ(WeekdaysText(8 | 512), QStringLiteral("понедельник, воскресенье"));
    EXPECT_EQ(WeekdaysText(0), QString());
    EXPECT_EQ(EncodeWeekdays(PERIOD_ANY_DAY), 256);
    EXPECT_EQ(EncodeWeekdays(PERIOD_WORKING_DAY), 512);
    EXPECT_EQ(EncodeWeekdays(PERIOD_DAY_OFF), 1024);
    // The reverse of decoding: 8 | 32 is 40, and three bits down gives 5.
    EXPECT_EQ(EncodeWeekdays(8 | 32), 5);

    Integer np = 0, n = 40, month = 13, weekdays = 0;
    // For type 4, a period of 0 is raised to 1 and day 40 is cut to 31. Shorter months are left to
    // the computation of the run.
    NormalizePeriodParams(4, np, n, month, weekdays);
    EXPECT_EQ(np, 1);
    EXPECT_EQ(n, 31);
    np = 1, n = 9, month = 0, weekdays = 0;
    // Values out of range for type 7 are filled from the fixed date: Fridays in April 2026 fall on
    // the 3rd and 10th, hence 2, with Friday as 16 and April as 4.
    NormalizePeriodParams(7, np, n, month, weekdays);
    EXPECT_EQ(n, 2); // 10 April: the second Friday
    EXPECT_EQ(weekdays, 16);
    EXPECT_EQ(month, 4);
    n = 29, month = 2;
    // 29 February is accepted although 2026 is a common year, since the rule must still reach the
    // 29th in leap years.
    NormalizePeriodParams(6, np, n, month, weekdays);
    EXPECT_EQ(n, 29);
    EXPECT_EQ(month, 2);
}

} // namespace
