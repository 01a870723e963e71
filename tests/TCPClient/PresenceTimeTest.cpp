// The presence time that sent messages carry.
#include "TCPClient/PresenceTime.h"
#include "TCPClient/SessionServices.h"
#include "tests/support/TestUtil.h"

#include "platform/DateTime.h"

#include <gtest/gtest.h>

TEST(PresenceTime, ZeroWithoutSourceAndTheSourcesAnswerWithOne)
{
    EXPECT_EQ(GetTimeRecvForServer(), 0u) << "no session set, no source";
    TSessionServices session; // holds the source
    SetTimeRecvForServerSource(nullptr);
    EXPECT_EQ(GetTimeRecvForServer(), 0u);
    // With a source set, its number comes back unchanged; clearing the source below returns 0
    // again, although the session object is still alive.
    SetTimeRecvForServerSource([] { return 1700000123u; });
    EXPECT_EQ(GetTimeRecvForServer(), 1700000123u);
    SetTimeRecvForServerSource(nullptr);
    EXPECT_EQ(GetTimeRecvForServer(), 0u);
}

TEST(PresenceTime, InputWithinTheLastMinuteCountsAsPresent)
{
    const TDateTime now = EncodeDate(2024, 5, 17) + EncodeTime(15, 30, 0, 0);
    // Made before the override is set, so the real clock comes back even if the test leaves early.
    const kyttest::TScopeExit restore([] { SetNowOverride(nullptr); });
    SetNowOverride([now] { return now; });
    const Cardinal unixNow = static_cast<Cardinal>(DateTimeToUnix(NowUTC()));
    EXPECT_EQ(TimeRecvForServerByIdle(0), unixNow);
    // The limit is inclusive: 60000 ms of idling still gives the current time, one millisecond
    // more gives 0.
    EXPECT_EQ(TimeRecvForServerByIdle(60000), unixNow);
    EXPECT_EQ(TimeRecvForServerByIdle(60001), 0u);
    SetNowOverride(nullptr);
}
