#include "ZUD/Shell/Data/HungChecker.h"

#include "platform/DateTime.h"
#include "tests/ZUD/Shell/Data/ShellTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// The tick count and the wall clock under the test's hand; the ticks are called directly,
// as the timer's thread would.
class HungCheckerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetTickCountOverride([this] { return FTick.load(); });
        SetNowOverride([] { return EncodeDate(2026, 5, 6) + EncodeTime(7, 8, 9, 0); });
        FChecker = AcquireHungChecker();
        // The test drives the ticks: the timer's own thread stays out of the way.
        FChecker->TickTimer()->SetInterval(3600 * 1000);
        FChecker->TickTimer()->SetEnabled(false);
        FChecker->TickTimer()->SetEnabled(true);
    }
    void TearDown() override
    {
        RemoveRefHungChecker();
        SetNowOverride(nullptr);
        SetTickCountOverride(nullptr);
    }
    void TickAfter(UInt64 aMs)
    {
        FTick += aMs;
        FChecker->TickTimer(FChecker->TickTimer());
    }
    int Lines() const { return static_cast<int>(FLog.Text().count(QStringLiteral("hung detected"))); }

    shelltest::TLogFile FLog;
    std::atomic<UInt64> FTick{0xFFFFF000ULL}; // the 32-bit count wraps during the test
    THungChecker *FChecker = nullptr;
};

TEST_F(HungCheckerTest, AGapOfTwoSecondsIsReportedWithThePreviousTickTime)
{
    TickAfter(1999);
    EXPECT_EQ(Lines(), 0);
    TickAfter(2000);
    const QString prev = FormatDateTime(QStringLiteral("c"), EncodeDate(2026, 5, 6) + EncodeTime(7, 8, 9, 0));
    EXPECT_TRUE(FLog.Text().contains(QStringLiteral("hung detected value=2 prev_time=") + prev)) << FLog.Text().toStdString();
    // After a sleep of an hour: one line with its length in seconds.
    TickAfter(3600 * 1000 + 500);
    EXPECT_TRUE(FLog.Text().contains(QStringLiteral("hung detected value=3600 prev_time=")));
    EXPECT_EQ(Lines(), 2);
    // Every tick switches the timer on again.
    EXPECT_TRUE(FChecker->TickTimer()->Enabled());
}

TEST_F(HungCheckerTest, TheSharedInstanceLivesFromTheFirstAcquireToTheLastRelease)
{
    EXPECT_EQ(AcquireHungChecker(), FChecker);
    RemoveRefHungChecker();
    EXPECT_EQ(HungChecker(), FChecker);
    RemoveRefHungChecker();
    EXPECT_EQ(HungChecker(), nullptr);
    FChecker = AcquireHungChecker(); // for TearDown
}

TEST_F(HungCheckerTest, RealTicksComeFromTheTimersOwnThreadAndStopWithTheChecker)
{
    FChecker->TickTimer()->SetEnabled(false);
    FChecker->TickTimer()->SetInterval(5);
    FChecker->TickTimer()->SetEnabled(true);
    FTick += 5000; // the first real tick sees a gap
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Lines() == 1; }));
    RemoveRefHungChecker();
    EXPECT_EQ(HungChecker(), nullptr);
    FChecker = AcquireHungChecker();
}

} // namespace
