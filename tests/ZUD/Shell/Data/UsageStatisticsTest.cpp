// The daily usage counter against the test server's tracker, on a fixed wall clock.
#include "ZUD/Shell/Data/UsageStatistics.h"

#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/UnitWinHTTP.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "tests/ZUD/Shell/Data/ShellTestUtil.h"
#include "tests/support/TestUtil.h"

#include "TestServer.h"
#include "TestSignIn.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the daily usage counter against a local service that counts tracker hits, under a clock
// that moves only when a test changes FNow. tryRunSync decides whether a hit is due, and a worker
// sends it, so the tests wait for LastGoodRunUTC or a log line before they look at results. A good
// hit reaches the profile ini later, at the next tryRunSync, at storeToIni or at UserChanging, and
// a new counter finds it there.
class UsageStatisticsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FDir.path() + QLatin1Char('/')});
        SetProfileIniFileName(FDir.filePath(QStringLiteral("profile.ini")));
        // Port 0 lets the system pick a free one; the tests build FHost from Port() afterwards.
        ASSERT_TRUE(FService.Start(0));
        // The counter speaks https, so the certificate of the local service has to be trusted
        // explicitly.
        SetWinHTTPTrustedCertificates(FService.CertificatePem());
        // FNow is read at each call, so a test moves the clock just by assigning to it.
        SetNowOverride([this] { return FNow; });
    }
    void TearDown() override
    {
        // The clock override refers to this fixture and must not outlive it.
        SetNowOverride(nullptr);
        SetWinHTTPTrustedCertificates({});
        SetProfileIniFileName(QString());
        SetCommandLineParams(QStringList());
    }
    std::unique_ptr<TUsageStatistics> Make()
    {
        auto counter = std::make_unique<TUsageStatistics>();
        // Both sources read the fixture's fields when they are called, so the counter must be gone
        // before the fixture is.
        counter->SettingsSource = [this] { return TUsageCounterSettings{FHost, QStringLiteral("42"), QStringLiteral("kyt")}; };
        counter->PostponeMs = 0;
        counter->RealUserSource = [this] { return FRealUser; };
        return counter;
    }
    // Reads from whichever profile ini is in force at the moment; 0 means that no hit was written
    // there.
    Cardinal StoredLastRun()
    {
        TIniFileEx *ini = AcquireIniFileEx();
        const Cardinal value = ini->reStoreCrdSetting(QStringLiteral("maliRUStatlastRun"), 0, QStringLiteral("Options"));
        ReleaseIniFileEx();
        return value;
    }
    bool LogHas(const QString &aText)
    {
        // Lines still waiting to be written would be missing from the file, so they are flushed
        // first.
        FlushLogs();
        return FLog.Text().contains(aText);
    }

    QTemporaryDir FDir;
    shelltest::TLogFile FLog;
    // Must stay above FService, which is constructed from it.
    kyttest::TUserTable FUsers;
    kyttest::TTestSignInService FService{FUsers};
    QString FHost;
    bool FRealUser = true;
    // Nine in the morning leaves room on the same day: the one and three hours added by the first
    // test end at 13:00.
    TDateTime FNow = EncodeDate(2026, 3, 10) + EncodeTime(9, 0, 0, 0);
};

TEST(UsageTrackerUrlTest, FillsTheCounterAndTheEventWithTheUserMark)
{
    const TUsageCounterSettings s{QStringLiteral("stat.example"), QStringLiteral("42"), QStringLiteral("kyt")};
    // The event name gets one more letter, r for a real user and u otherwise: "kyt" becomes "kytr"
    // or "kytu". Without a host the address is empty.
    EXPECT_EQ(UsageTrackerUrl(s, true), QStringLiteral("https://stat.example/tracker?id=42;e=kytr"));
    EXPECT_EQ(UsageTrackerUrl(s, false), QStringLiteral("https://stat.example/tracker?id=42;e=kytu"));
    EXPECT_TRUE(UsageTrackerUrl(TUsageCounterSettings{QString(), QStringLiteral("42"), QStringLiteral("kyt")}, true).isEmpty());
}

TEST_F(UsageStatisticsTest, TwoStartsOnOneDayGiveOneHit)
{
    FHost = QStringLiteral("127.0.0.1:%1").arg(FService.Port());
    {
        auto first = Make();
        first->tryRunSync();
        ASSERT_TRUE(kyttest::WaitUntil([&] { return first->LastGoodRunUTC() != 0; }));
        EXPECT_EQ(FService.TrackerHits(QStringLiteral("kytr")), 1);
        // The worker logs right after it records the hit.
        EXPECT_TRUE(kyttest::WaitUntil([&] { return LogHas(QStringLiteral("GOOD sizeReq=2")); }));
        // The next check writes the good hit down.
        EXPECT_EQ(StoredLastRun(), 0u);
        FNow = IncHour(FNow, 1);
        first->tryRunSync();
        EXPECT_EQ(StoredLastRun(), first->LastGoodRunUTC());
    }
    FNow = IncHour(FNow, 3);
    // A new counter has no memory of its own, so it can know of today's hit only from the
    // settings.
    auto second = Make();
    second->tryRunSync();
    // Nothing was even tried: today's hit is in the settings.
    EXPECT_EQ(second->LastTryRunUTC(), 0u);
    EXPECT_EQ(second->LastGoodRunUTC(), StoredLastRun());
    EXPECT_EQ(FService.TrackerHitsTotal(), 1);
}

TEST_F(UsageStatisticsTest, SessionEndWritesTheGoodHit)
{
    FHost = QStringLiteral("127.0.0.1:%1").arg(FService.Port());
    auto counter = Make();
    counter->tryRunSync();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return counter->LastGoodRunUTC() != 0; }));
    // No second check runs here, so storeToIni alone has to write the hit.
    counter->storeToIni();
    EXPECT_EQ(StoredLastRun(), counter->LastGoodRunUTC());
}

TEST_F(UsageStatisticsTest, AnotherUserSigningInCountsForHimAndTheFirstKeepsHisHit)
{
    FHost = QStringLiteral("127.0.0.1:%1").arg(FService.Port());
    auto counter = Make();
    counter->tryRunSync();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return counter->LastGoodRunUTC() != 0; }));
    const Cardinal firstHit = counter->LastGoodRunUTC();
    // The change: told while the first user's settings file is still in force.
    counter->UserChanging();
    EXPECT_EQ(StoredLastRun(), firstHit) << "the first user's hit is in his own file";
    SetProfileIniFileName(FDir.filePath(QStringLiteral("second.ini")));
    // Five minutes on, so that the second hit gets a later time than the first and the two can be
    // told apart.
    FNow = IncMinute(FNow, 5);
    counter->tryRunSync();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FService.TrackerHits(QStringLiteral("kytr")) == 2; }));
    // The service counts the request before the counter has noted the answer, so the count alone
    // is not enough to go on.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return counter->LastGoodRunUTC() > firstHit; }));
    FNow = IncHour(FNow, 1);
    counter->tryRunSync();
    EXPECT_EQ(StoredLastRun(), counter->LastGoodRunUTC());
    // Back to the first user the same day: his file says he was counted.
    counter->UserChanging();
    SetProfileIniFileName(FDir.filePath(QStringLiteral("profile.ini")));
    counter->tryRunSync();
    // The time comes back from the first user's file, and with it no new try is made.
    EXPECT_EQ(counter->LastGoodRunUTC(), firstHit);
    EXPECT_EQ(counter->LastTryRunUTC(), 0u);
    EXPECT_EQ(FService.TrackerHitsTotal(), 2);
}

TEST_F(UsageStatisticsTest, NoUserAndNoHostCountNothing)
{
    FHost = QStringLiteral("127.0.0.1:%1").arg(FService.Port());
    FRealUser = false;
    auto demo = Make();
    demo->tryRunSync();
    EXPECT_EQ(demo->LastTryRunUTC(), 0u);
    FRealUser = true;
    // An empty host switches the counter off even for a real user.
    FHost.clear();
    auto off = Make();
    off->tryRunSync();
    EXPECT_EQ(off->LastTryRunUTC(), 0u);
    EXPECT_EQ(FService.TrackerHitsTotal(), 0);
}

TEST_F(UsageStatisticsTest, AFailureAtNineIsNotRetriedAtTenButAfterThirtyHours)
{
    FHost = QStringLiteral("127.0.0.1:%1").arg(FService.Port());
    FService.SetTrackerStatus(500);
    auto counter = Make();
    counter->tryRunSync();
    const Cardinal tried = counter->LastTryRunUTC();
    ASSERT_NE(tried, 0u);
    // The failure must be logged before the status changes, or the first request could still be
    // answered with 200.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return LogHas(QStringLiteral("FALSE tetext=")); }));
    FService.SetTrackerStatus(200);
    FNow = IncHour(FNow, 1);
    counter->tryRunSync();
    EXPECT_EQ(counter->LastTryRunUTC(), tried);
    // 1 hour, 29 hours and 1 second make 30:00:01 since the failed try, just past the limit.
    FNow = IncSecond(IncHour(FNow, 29), 1);
    counter->tryRunSync();
    EXPECT_GT(counter->LastTryRunUTC(), tried);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return counter->LastGoodRunUTC() != 0; }));
    // Two requests were sent, but the one answered with 500 is not among the hits.
    EXPECT_EQ(FService.TrackerHits(QStringLiteral("kytr")), 1);
}

} // namespace
