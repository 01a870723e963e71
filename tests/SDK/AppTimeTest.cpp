#include "SDK/AppTime.h"

#include "SDK/SDKServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Runs each test in a fixed time zone with injected clocks; every test starts with a
// fresh reading of the zone's bias.
class AppTimeTest : public ::testing::Test
{
protected:
    // Keeps the bias read (for ten minutes), ended with the test.
    TSDKServices FServices;
    void SetUp() override
    {
        const char *tz = std::getenv("TZ");
        FHadTZ = tz != nullptr;
        if (tz)
            FOldTZ = tz;
        SetZone("MSK-3");
        SetTickCountOverride([this] { return FTick; });
        SetNow(EncodeDate(2024, 5, 10) + EncodeTime(15, 30, 0, 0));
    }
    void TearDown() override
    {
        SetNowOverride(nullptr);
        SetTickCountOverride(nullptr);
        if (FHadTZ)
            setenv("TZ", FOldTZ.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // A new zone, and a clock far enough ahead that the bias is read again.
    void SetZone(const char *aZone)
    {
        setenv("TZ", aZone, 1);
        tzset();
        FTick += 100000000000ULL;
    }
    void SetNow(TDateTime aNow)
    {
        SetNowOverride([aNow] { return aNow; });
    }
    static Int64 Unix(int y, int m, int d, int h, int n)
    {
        return DateTimeToUnix(EncodeDate(y, m, d) + EncodeTime(h, n, 0, 0));
    }

    static inline UInt64 FTick = 1000000000000000ULL;
    bool FHadTZ = false;
    std::string FOldTZ;
};

} // namespace

TEST_F(AppTimeTest, UnixAndLocalTimes)
{
    EXPECT_DOUBLE_EQ(GetTimeZoneBias(), -3.0 / 24.0);
    const Int64 utc = Unix(2024, 5, 10, 12, 30); // 15:30 in Moscow
    EXPECT_EQ(GetUTCUnixNow(), utc);
    EXPECT_EQ(LocalUnixToUTC(Unix(2024, 5, 10, 15, 30)), utc);
    EXPECT_NEAR(UTCUnixToLocalDateTime(utc), EncodeDate(2024, 5, 10) + EncodeTime(15, 30, 0, 0), 1e-9);
    EXPECT_EQ(LocalDateTimeToUTCUnix(EncodeDate(2024, 5, 10) + EncodeTime(15, 30, 0, 0)), utc);
    EXPECT_EQ(UnixLocalToUTCStd(1000000), 1000000 - 10800);
    EXPECT_EQ(UnixUTCToLocalStd(1000000), 1000000 + 10800);

    // 20:59 UTC is 23:59 in Moscow, 21:01 UTC already the next day.
    EXPECT_FALSE(IsSameLocalDate(Unix(2024, 5, 10, 20, 59), Unix(2024, 5, 10, 21, 1)));
    EXPECT_TRUE(IsSameLocalDate(Unix(2024, 5, 10, 21, 1), Unix(2024, 5, 11, 20, 0)));
    EXPECT_TRUE(IsSameLocalDate(Unix(2024, 5, 9, 21, 0), Unix(2024, 5, 10, 20, 59)));
}

TEST_F(AppTimeTest, DaylightSavingCountsWhileInEffect)
{
    SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
    SetNow(EncodeDate(2024, 7, 1) + EncodeTime(12, 0, 0, 0));
    EXPECT_DOUBLE_EQ(GetTimeZoneBias(), -2.0 / 24.0);
    EXPECT_EQ(UnixLocalToUTCStd(7200), 3600); // the standard bias leaves summer time out
    SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
    SetNow(EncodeDate(2024, 1, 15) + EncodeTime(12, 0, 0, 0));
    EXPECT_DOUBLE_EQ(GetTimeZoneBias(), -1.0 / 24.0);
}

TEST_F(AppTimeTest, BiasIsReadAgainAfterTenMinutes)
{
    EXPECT_DOUBLE_EQ(GetTimeZoneBias(), -3.0 / 24.0);
    setenv("TZ", "UTC0", 1);
    tzset();
    FTick += 600000;
    EXPECT_DOUBLE_EQ(GetTimeZoneBias(), -3.0 / 24.0); // exactly ten minutes: still the cached value
    FTick += 1;
    EXPECT_DOUBLE_EQ(GetTimeZoneBias(), 0.0);
}

TEST_F(AppTimeTest, FriendlyTexts)
{
    struct Case { TDateTime when; const char *full, *dateOnly; };
    const Case cases[] = {
        {EncodeDate(2024, 5, 10) + EncodeTime(8, 5, 0, 0), "08:05", "Сегодня"},
        {EncodeDate(2024, 5, 10) + EncodeTime(23, 59, 59, 0), "23:59", "Сегодня"},
        {EncodeDate(2024, 5, 9) + EncodeTime(23, 59, 0, 0), "Вчера 23:59", "Вчера"},
        {EncodeDate(2024, 5, 9), "Вчера 00:00", "Вчера"},
        {EncodeDate(2024, 5, 8) + EncodeTime(10, 0, 0, 0), "08.05  10:00", "08.05"},
        {EncodeDate(2024, 1, 1), "01.01  00:00", "01.01"},
        {EncodeDate(2024, 12, 31) + EncodeTime(9, 7, 0, 0), "31.12  09:07", "31.12"},
        {EncodeDate(2023, 12, 31) + EncodeTime(23, 59, 0, 0), "31.12.23  23:59", "31.12.23"},
        {EncodeDate(1999, 2, 3) + EncodeTime(4, 5, 0, 0), "03.02.99  04:05", "03.02.99"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DateTimeToFriendlyText(c.when, false), QString::fromUtf8(c.full)) << c.full;
        EXPECT_EQ(DateTimeToFriendlyText(c.when, true), QString::fromUtf8(c.dateOnly)) << c.full;
    }
    // Yesterday wins over the year change.
    SetNow(EncodeDate(2024, 1, 1) + EncodeTime(10, 0, 0, 0));
    EXPECT_EQ(DateTimeToFriendlyText(EncodeDate(2023, 12, 31) + EncodeTime(23, 59, 0, 0), false), QStringLiteral("Вчера 23:59"));
}

TEST_F(AppTimeTest, FriendlyDatesOfUnixTimes)
{
    EXPECT_EQ(UnixToFriendlyDate(Unix(2024, 5, 10, 0, 0)), QStringLiteral("Сегодня")); // 03:00 in Moscow
    EXPECT_EQ(UnixToFriendlyDate(Unix(2024, 5, 9, 20, 59)), QStringLiteral("09.05"));
    EXPECT_EQ(UnixToFriendlyDate(Unix(2023, 12, 31, 20, 59)), QStringLiteral("31.12.23"));
    EXPECT_EQ(UnixToFriendlyDate(Unix(2023, 12, 31, 21, 0)), QStringLiteral("01.01"));
}

// In a zone half an hour off the whole hours (India, Newfoundland) a local midnight is that
// day's first instant: the day's heading says "Сегодня", not yesterday's date.
TEST_F(AppTimeTest, ALocalMidnightBelongsToItsOwnDayInAHalfHourZone)
{
    for (const char *zone : {"IST-5:30", "NST3:30"}) {
        SetZone(zone);
        const Int64 midnight = LocalUnixToUTC(Unix(2024, 5, 10, 0, 0));
        EXPECT_EQ(UTCUnixToLocalDateTime(midnight), EncodeDate(2024, 5, 10)) << zone;
        EXPECT_EQ(DateTimeToFriendlyText(UTCUnixToLocalDateTime(midnight), true), QStringLiteral("Сегодня")) << zone;
        EXPECT_EQ(UnixToFriendlyDate(midnight), QStringLiteral("Сегодня")) << zone;
        EXPECT_EQ(UnixToFriendlyDate(midnight - 1), QStringLiteral("09.05")) << zone;
    }
}
