// Ending the session at the close: the disconnect job goes first, a connection that does
// not get it out within 15 s (by the injected clock) is closed hard.
#include "ZUD/Shell/Data/ShellSession.h"

#include "TCPClient/OnlineClient.h"
#include "platform/DateTime.h"
#include "tests/TCPClient/SessionFixture.h"
#include "tests/ZUD/Shell/Data/ShellTestUtil.h"
#include "TestStateFile.h"

#include <QTemporaryDir>

#include <condition_variable>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

UInt64 gShellSessionTestNow = 0;
// Every look at the clock is one second later.
UInt64 ShellSessionTestClock()
{
    return gShellSessionTestNow += 1000;
}

class ShellSession : public ::testing::Test
{
protected:
    void Connect(const TFaultPlan &aFaults)
    {
        FServer = StartServer(aFaults);
        FSession = AcquireOnlineClient();
        AddLoopbackClient(*FSession, QStringLiteral("s"), FServer->Port());
        FSession->SetUser(kSessionUser, kSessionPassword);
        FSession->SetStrStatus(QStringLiteral("OnLine"));
        ASSERT_TRUE(WaitUntil([this] { return FSession->Connected() && FServer->LiveSessions().size() == 1; }, 10000));
    }
    void TearDown() override
    {
        ShellWaitClock = &GetTickCount64;
        if (FSession) {
            FSession->ClearClientList();
            ReleaseOnlineClient();
        }
    }
    shelltest::TLogFile FLog;
    std::unique_ptr<TKytTestServer> FServer;
    TOnlineClient *FSession = nullptr;
};

TEST_F(ShellSession, AConnectionThatNeverGetsItsJobsOutIsClosedAfterFifteenSeconds)
{
    TFaultPlan faults;
    faults.StallAfterLogon = true; // the status is read, never answered
    Connect(faults);
    ASSERT_TRUE(WaitUntil([this] { return FSession->ActiveCNClient() && FSession->ActiveCNClient()->JobsCountCrSc() > 0; }, 10000));
    ShellWaitClock = &ShellSessionTestClock;
    gShellSessionTestNow = 0;
    EXPECT_TRUE(GoOfflineAndWait(FSession, true, QStringLiteral("test")));
    EXPECT_GE(gShellSessionTestNow, kGoOfflineWaitMs);
    EXPECT_LE(gShellSessionTestNow, kGoOfflineWaitMs + 3000);
    EXPECT_TRUE(FLog.Text().contains(QStringLiteral("TIMEOUT KYTCenter WaitFor")));
    std::shared_ptr<TTestSession> s = FServer->Session(0);
    EXPECT_TRUE(s->WaitFor([](const TTestSession &aS) { return aS.Closed(); }, 10000));
}

TEST_F(ShellSession, OfflineOnAllDevicesCarriesItsCode)
{
    Connect(TFaultPlan());
    ASSERT_TRUE(WaitUntil([this] { return FSession->IsOnline(); }, 10000));
    EXPECT_FALSE(GoOfflineAndWait(FSession, true, QStringLiteral("menu __offlineAll__")));
    std::shared_ptr<TTestSession> s = FServer->Session(0);
    EXPECT_TRUE(s->WaitFor([](const TTestSession &aS) { return aS.EndReason() == kDisconnectOfflineAll; }, 10000));
    EXPECT_FALSE(FLog.Text().contains(QStringLiteral("TIMEOUT KYTCenter WaitFor")));
}

// A first sign-in queues a send for each of the user's online objects; the end of the
// session goes out after them. The server answers them while its state file (the whole
// store, tens of megabytes with a large catalogue) is being written, so the end is prompt.
TEST_F(ShellSession, TheEndFollowsTheQueuedSendsWhileTheServersStateFileIsWritten)
{
    Connect(TFaultPlan());
    ASSERT_TRUE(WaitUntil([this] { return FSession->IsOnline(); }, 10000));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    std::mutex lock;
    std::condition_variable released;
    bool hold = false;
    auto file = std::make_unique<TTestStateFile>(FServer->Store(), path, [&] {
        std::unique_lock<std::mutex> g(lock);
        released.wait(g, [&] { return !hold; });
        return true;
    });
    {
        std::lock_guard<std::mutex> g(lock);
        hold = true;
    }
    constexpr int kSends = 12;
    for (int i = 0; i < kSends; ++i)
        ASSERT_TRUE(FSession->SendZUD(0, 0, kSessionUser, 0x2803 + 256 * i, QStringLiteral("объект %1").arg(i), 0,
                                      nullptr, QStringLiteral("oobj %1").arg(i)));
    const bool timedOut = GoOfflineAndWait(FSession, true, QStringLiteral("test"));
    {
        std::lock_guard<std::mutex> g(lock);
        hold = false;
    }
    released.notify_all();
    file.reset();
    EXPECT_FALSE(timedOut);
    EXPECT_FALSE(FLog.Text().contains(QStringLiteral("TIMEOUT KYTCenter WaitFor")));
    std::shared_ptr<TTestSession> s = FServer->Session(0);
    EXPECT_TRUE(s->WaitFor([](const TTestSession &aS) { return aS.Closed(); }, 10000));
    int sent = 0;
    for (const TReceivedSIPM &m : s->Received())
        sent += m.Recipient == kSessionUser && m.Content.contains(QStringLiteral("объект").toUtf8()) ? 1 : 0;
    EXPECT_EQ(sent, kSends);
}

TEST_F(ShellSession, NothingHappensWithoutAConnection)
{
    FSession = AcquireOnlineClient();
    EXPECT_FALSE(GoOfflineAndWait(FSession, true, QStringLiteral("test")));
    EXPECT_FALSE(GoOfflineAndWait(nullptr, true, QStringLiteral("test")));
}

} // namespace
