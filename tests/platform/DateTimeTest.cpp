/*
 * Checks the TDateTime functions: encoding, formatting, the clock override, zone conversion, time
 * parsing, arithmetic and calendar rules. A TDateTime is a floating-point count of days, with the
 * time of day as the fraction, so most computed moments are compared by their distance in
 * milliseconds and not bit by bit. The clock override and the TZ variable are state of the whole
 * process. The tests that change them use scope guards, so that a failed check does not leak a
 * false time or zone into later tests.
 */
#include "platform/DateTime.h"
#include "tests/support/TestUtil.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <ctime>
#include <iterator>

TEST(DateTime, EncodeDecodeRoundTrip)
{
    // Day 0 is 1899-12-30, and the Unix epoch lies 25569 days after it.
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDate(1970, 1, 1), UnixDateDelta);
    // The date gives the whole days and the time the fraction: 46368 + 47459.123 / 86400. Decoding
    // has to round to the nearest millisecond, as the sum can fall a hair short of 123 and would
    // then read as 122.
    const TDateTime dt = EncodeDate(2026, 12, 12) + EncodeTime(13, 10, 59, 123);
    int y, m, d, h, n, s, z;
    DecodeDate(dt, y, m, d);
    DecodeTime(dt, h, n, s, z);
    EXPECT_EQ(y, 2026);
    EXPECT_EQ(m, 12);
    EXPECT_EQ(d, 12);
    EXPECT_EQ(h, 13);
    EXPECT_EQ(n, 10);
    EXPECT_EQ(s, 59);
    EXPECT_EQ(z, 123);
    EXPECT_EQ(DateTimeToUnix(UnixToDateTime(1700000000)), 1700000000);
    EXPECT_EQ(DayOfTheWeekISO(EncodeDate(2026, 12, 12)), 6); // a Saturday
}

TEST(DateTime, FormatPatterns)
{
    // Day, month, hour, minute and second are all different, so a pattern that picks the wrong
    // field shows up.
    const TDateTime dt = EncodeDate(2026, 3, 5) + EncodeTime(7, 8, 9, 45);
    // A bare slash stands for the date separator and prints as a dot; in quotes it stays a slash.
    // Three y's give the full year and a single one gives two digits, while zz drops the leading
    // zero of 045 that zzz keeps.
    struct Case { const char *fmt; const char *want; } cases[] = {
        {"[dd/mm hh:nn:ss]: ", "[05.03 07:08:09]: "},
        {"[dd'/'mm hh:nn:ss]: ", "[05/03 07:08:09]: "},
        {"dd.mm.yy", "05.03.26"},
        {"dd.mm.yyyy hh:mm", "05.03.2026 07:08"},
        {"d.m.yyyy", "5.3.2026"},
        {"hh:nn:ss.zzz", "07:08:09.045"},
        {"'Сегодня' hh:nn", "Сегодня 07:08"},
        {"ddd, d mmmm yyyy", "Чт, 5 Март 2026"},
        {"dddd mmm yyy y", "четверг мар 2026 26"},
        // Minutes right after an hour, even past literals and milliseconds; a day ends that.
        {"h:m", "7:8"},
        {"hh.zz mm", "07.45 08"},
        {"hh dd mm", "07 05 03"},
        {"\"h\"h n s", "h7 8 9"},
        // The program's short date is the Russian one most windows show.
        {"ddddd", "05.03.26"},
        {"c", "05.03.26 07:08:09"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.fmt), dt), QString::fromUtf8(c.want)) << c.fmt;
}

TEST(DateTime, NowOverride)
{
    const TDateTime fixed = EncodeDate(2030, 1, 2) + EncodeTime(3, 4, 5, 0);
    // The guard is set up before the override is installed, so there is no moment when the fixed
    // clock could outlive the test.
    const kyttest::TScopeExit restore([] { SetNowOverride(nullptr); });
    SetNowOverride([fixed] { return fixed; });
    EXPECT_DOUBLE_EQ(Now(), fixed);
    // Date follows the override too and drops the time of day.
    EXPECT_DOUBLE_EQ(Date(), EncodeDate(2030, 1, 2));
    // Cleared by hand as well, because the next check needs the real clock; the guard then clears
    // it a second time, which changes nothing.
    SetNowOverride(nullptr);
    EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
}

namespace {

// Adds the parts as a plain sum, also before day 0: 1899-12-29 23:59:59.999 is -1 + 0.999999988,
// just below zero.
TDateTime DT(int aY, int aM, int aD, int aH = 0, int aN = 0, int aS = 0, int aZ = 0)
{
    return EncodeDate(aY, aM, aD) + EncodeTime(aH, aN, aS, aZ);
}

// Puts the process in a time zone for one test and restores the one it had on every path.
class TZoneGuard
{
public:
    // The old value is read in the initializers, before the body overwrites the variable. FHad is
    // kept apart from it so that an unset TZ can be told from an empty one.
    explicit TZoneGuard(const char *aZone) : FHad(qEnvironmentVariableIsSet("TZ")), FOld(qgetenv("TZ"))
    {
        qputenv("TZ", aZone);
        // The C library keeps the zone it read earlier, so a changed variable takes effect for
        // certain only after tzset.
        tzset();
    }
    ~TZoneGuard()
    {
        // An unset TZ has to be unset again: an empty value would not bring back the system's
        // zone.
        if (FHad)
            qputenv("TZ", FOld);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool FHad;
    QByteArray FOld;
};

} // namespace

TEST(DateTime, LocalToUTCByTheZonesRules)
{
    // A fixed offset would pass the 2024 rows but fail in July 2010, when noon in Moscow was 08:00
    // UTC and not 09:00.
    const TZoneGuard zone("Europe/Moscow"); // +3 since 2014; +3 / +4 in summer before 2011
    struct Case { TDateTime Local, UTC; } cases[] = {
        {DT(2024, 1, 15, 12, 0), DT(2024, 1, 15, 9, 0)},
        {DT(2024, 7, 15, 12, 0), DT(2024, 7, 15, 9, 0)},
        {DT(2010, 1, 15, 12, 0), DT(2010, 1, 15, 9, 0)},
        {DT(2010, 7, 15, 12, 0), DT(2010, 7, 15, 8, 0)},
        {DT(2024, 1, 1, 1, 30, 15, 250), DT(2023, 12, 31, 22, 30, 15, 250)}, // the date changes
        {DT(2024, 3, 1, 2, 0), DT(2024, 2, 29, 23, 0)},                     // back to a leap day
    };
    for (const auto &c : cases) {
        // The distance has no sign, so 0 means the same millisecond. Each row is run both ways,
        // which also proves that UTCToLocal undoes the conversion.
        EXPECT_EQ(MilliSecondsBetween(LocalToUTC(c.Local), c.UTC), 0) << FormatDateTime(QStringLiteral("c"), c.Local).toStdString();
        EXPECT_EQ(MilliSecondsBetween(UTCToLocal(c.UTC), c.Local), 0) << FormatDateTime(QStringLiteral("c"), c.UTC).toStdString();
    }
}

TEST(DateTime, TryStrToTime)
{
    // With AM or PM the hour must be 1 to 12, so 13:00 PM and 0:10 AM fail, 12 AM becomes 0 and 12
    // PM stays 12. The digits after the dot are a count of milliseconds, not a decimal fraction:
    // 3.45 is 3 s and 45 ms, not 450.
    struct Case { const char *Text; bool Ok; int H, N, S, Z; } cases[] = {
        {"22:00", true, 22, 0, 0, 0},
        {"7:05:30", true, 7, 5, 30, 0},
        {"  08:00  ", true, 8, 0, 0, 0},
        {"1:2:3.45", true, 1, 2, 3, 45},
        {"9:15 PM", true, 21, 15, 0, 0},
        {"9:15pm", true, 21, 15, 0, 0},
        {"12:00 AM", true, 0, 0, 0, 0},
        {"12:30 PM", true, 12, 30, 0, 0},
        {"23:59:59.999", true, 23, 59, 59, 999},
        {"24:00", false, 0, 0, 0, 0},
        {"10:60", false, 0, 0, 0, 0},
        {"13:00 PM", false, 0, 0, 0, 0},
        {"0:10 AM", false, 0, 0, 0, 0},
        {"1:2.5", false, 0, 0, 0, 0},     // milliseconds only after seconds
        {"1:2:3.", false, 0, 0, 0, 0},
        {"1:2:3.1234", false, 0, 0, 0, 0},
        {"1:2:3:4", false, 0, 0, 0, 0},
        {"12", false, 0, 0, 0, 0},
        {"1a:00", false, 0, 0, 0, 0},
        {"100:00", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        // Midnight is 0, so starting from -1 shows up a call that reports success without storing
        // a result. After a refusal t is not looked at.
        TDateTime t = -1;
        ASSERT_EQ(TryStrToTime(QString::fromUtf8(c.Text), t), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(MilliSecondsBetween(t, EncodeTime(c.H, c.N, c.S, c.Z)), 0) << c.Text;
        }
    }
}

TEST(DateTime, IncrementsAndDistances)
{
    // Each row crosses a border, so the carry is tested: -90 minutes from 00:30 lands on 23:00 the
    // day before, and a day after 28 February is the 29th only in a leap year.
    struct Case { TDateTime Got, Want; } cases[] = {
        {IncDay(DT(2024, 2, 28, 10), 1), DT(2024, 2, 29, 10)},
        {IncDay(DT(2023, 2, 28, 10), 1), DT(2023, 3, 1, 10)},
        {IncDay(DT(2024, 1, 1), -1), DT(2023, 12, 31)},
        {IncHour(DT(2024, 12, 31, 23), 2), DT(2025, 1, 1, 1)},
        {IncHour(DT(2024, 3, 1, 1), -2), DT(2024, 2, 29, 23)},
        {IncMinute(DT(2024, 5, 17, 0, 30), -90), DT(2024, 5, 16, 23, 0)},
        {IncSecond(DT(2024, 5, 17, 23, 59, 59), 1), DT(2024, 5, 18)},
        {IncMilliSecond(DT(2024, 5, 17, 23, 59, 59, 999), 1), DT(2024, 5, 18)},
        {IncMilliSecond(DT(1899, 12, 30), -1), DT(1899, 12, 29, 23, 59, 59, 999)}, // before day 0
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(MilliSecondsBetween(cases[i].Got, cases[i].Want), 0) << i;

    // Seconds are whole ones, cut and not rounded: 1500 ms is 1 and 999 ms is 0. From 28 February
    // to 1 March is two days in 2024 but one in 2023.
    struct Between { TDateTime A, B; Int64 Ms, S; } between[] = {
        {DT(2024, 5, 17, 10), DT(2024, 5, 17, 10, 0, 1, 500), 1500, 1},
        {DT(2024, 5, 17, 10, 0, 1, 500), DT(2024, 5, 17, 10), 1500, 1}, // either order
        {DT(2024, 2, 28), DT(2024, 3, 1), 2 * 86400000LL, 2 * 86400},
        {DT(2023, 2, 28), DT(2023, 3, 1), 86400000LL, 86400},
        {DT(2024, 5, 17, 10), DT(2024, 5, 17, 10, 0, 0, 999), 999, 0},
    };
    for (const auto &c : between) {
        EXPECT_EQ(MilliSecondsBetween(c.A, c.B), c.Ms);
        EXPECT_EQ(SecondsBetween(c.A, c.B), c.S);
    }
}

TEST(DateTime, LeapYearsAndMonthLengths)
{
    // A century year is leap only when 400 divides it, hence 2000 and 2400 but not 1900 or 2100.
    // The leap test, the month length and the date check must agree on every row.
    struct Case { int Year; bool Leap; } years[] = {
        {1900, false}, {2000, true}, {2023, false}, {2024, true}, {2100, false}, {2400, true}, {1996, true},
    };
    for (const auto &c : years) {
        EXPECT_EQ(IsLeapYear(c.Year), c.Leap) << c.Year;
        EXPECT_EQ(DaysInAMonth(c.Year, 2), c.Leap ? 29 : 28) << c.Year;
        TDateTime t;
        EXPECT_EQ(TryEncodeDate(c.Year, 2, 29, t), c.Leap) << c.Year;
    }
    const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int m = 1; m <= 12; ++m)
        EXPECT_EQ(DaysInAMonth(2023, m), lengths[m - 1]) << m;
    TDateTime t;
    // Bad parts are refused and not carried over: 31 April does not become 1 May, nor 24:00 the
    // next day's midnight.
    EXPECT_FALSE(TryEncodeDate(2024, 13, 1, t));
    EXPECT_FALSE(TryEncodeDate(2024, 4, 31, t));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, t));
}
