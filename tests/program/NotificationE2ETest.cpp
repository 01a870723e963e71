// Server notifications end to end: the client program signed in as 1001 against the test
// server, which posts a notification to him from its console; the program keeps it in its
// history database, where the notifications page reads it.
#include "tests/program/ClientProcess.h"
#include "TestConsole.h"
#include "TestServer.h"
#include "tests/support/TestUtil.h"

#include <QDir>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

#if defined(KYT_CENTER_PATH)

using namespace kyttest;
using programtest::TClientProcess;

namespace {

class NotificationE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FData.isValid());
        ASSERT_TRUE(FRuntime.isValid());
        FDataDir = FData.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::ServeTwoMembersSignedInAs1001(FServer, FDataDir));
    }
    void TearDown() override { FServer.Stop(); }

    // The user's history database of the running program (its folder's name carries the
    // organisation of the build).
    QString HistoryFile() const
    {
        const QStringList dirs = QDir(FDataDir).entryList({QStringLiteral("1001*")}, QDir::Dirs);
        return dirs.isEmpty() ? QString() : FDataDir + dirs.first() + QStringLiteral("/history.mdb");
    }
    // A session of 1001 that subscribed the notifications' type (under base type 9).
    bool Subscribed() const
    {
        for (const auto &s : FServer.SessionsOf(1001, true))
            if (s->IsSubscribedType((kUserNotificationType << 8) | 9u))
                return true;
        return false;
    }

    QTemporaryDir FData;
    QTemporaryDir FRuntime;
    QString FDataDir;
    TKytTestServer FServer;
};

TEST_F(NotificationE2E, AConsoleNotificationIsKeptByTheSignedInProgram)
{
    TClientProcess client(FDataDir, FRuntime.path());
    ASSERT_TRUE(FServer.WaitFor([&] { return Subscribed(); }, 60000)) << client.Log().right(3000).toStdString();
    const QString history = HistoryFile();
    ASSERT_FALSE(history.isEmpty());

    QString reply;
    ASSERT_TRUE(RunConsoleCommand(FServer, QStringLiteral("notify 1001 EVENT_X <eventpriority>7</eventpriority>Совещание в 10:00"), reply));
    ASSERT_EQ(FServer.Store().ShortMessages(kUserNotificationType, nullptr).size(), 1u) << reply.toStdString();
    const auto kept = [&] {
        return programtest::CountInDatabase(
            history, QStringLiteral("SELECT COUNT(*) FROM UCBMSG WHERE UCB_TYPE=50 AND UCB_STATUS=0 AND UCB_PRIORITY=7 "
                                    "AND UCB_CONTENT LIKE '%<skin>EVENT_X</skin>%Совещание в 10:00'"));
    };
    EXPECT_TRUE(WaitUntil([&] { return kept() == 1; }, 30000)) << client.Log().right(4000).toStdString();
    client.Signal(SIGTERM);
    EXPECT_EQ(client.WaitForExit(), 0) << client.StdErr().right(3000).toStdString();
}

} // namespace

#endif
