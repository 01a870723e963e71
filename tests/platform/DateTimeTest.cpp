#include "platform/DateTime.h"

#include <gtest/gtest.h>

TEST(DateTime, EncodeDecodeRoundTrip)
{
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDate(1970, 1, 1), UnixDateDelta);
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
    const TDateTime dt = EncodeDate(2026, 3, 5) + EncodeTime(7, 8, 9, 45);
    struct Case { const char *fmt; const char *want; } cases[] = {
        {"[dd/mm hh:nn:ss]: ", "[05/03 07:08:09]: "},
        {"dd.mm.yy", "05.03.26"},
        {"dd.mm.yyyy hh:mm", "05.03.2026 07:08"},
        {"d.m.yyyy", "5.3.2026"},
        {"hh:nn:ss.zzz", "07:08:09.045"},
        {"'Сегодня' hh:nn", "Сегодня 07:08"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.fmt), dt), QString::fromUtf8(c.want)) << c.fmt;
}

TEST(DateTime, NowOverride)
{
    const TDateTime fixed = EncodeDate(2030, 1, 2) + EncodeTime(3, 4, 5, 0);
    SetNowOverride([fixed] { return fixed; });
    EXPECT_DOUBLE_EQ(Now(), fixed);
    EXPECT_DOUBLE_EQ(Date(), EncodeDate(2030, 1, 2));
    SetNowOverride(nullptr);
    EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
}
