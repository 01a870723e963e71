// The message manager end to end: the client program signed in as 1001 against the test
// server, kyt-cli as the peer 1002 and as 1001's other machine. What the user writes on his
// other machine is kept here as his own sent message with no notice, and when the program
// ends the person it knew the user was writing to hears that the typing ended.
#include "SDK/SDKServices.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "platform/SQLiteDB.h"
#include "tests/program/ClientProcess.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include "TestServer.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

#if defined(KYT_CENTER_PATH) && defined(KYT_CLI_PATH)

using namespace kyttest;
using programtest::TClientProcess;

namespace {

class MsgManagerE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FData.isValid());
        ASSERT_TRUE(FRuntime.isValid());
        ASSERT_TRUE(FCliData.isValid());
        FDataDir = FData.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::ServeTwoMembersSignedInAs1001(FServer, FDataDir));
    }
    void TearDown() override
    {
        if (FPeer.state() != QProcess::NotRunning) {
            FPeer.kill();
            FPeer.waitForFinished(10000);
        }
        FServer.Stop();
    }
    QStringList CliArgs(const QString &aUser, const QString &aData) const
    {
        return {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(FServer.Port()),
                QStringLiteral("--user"), aUser, QStringLiteral("--password"), QStringLiteral("demo") + aUser,
                QStringLiteral("--data"), aData};
    }
    // kyt-cli run to its end; false when it did not end well in time.
    bool Cli(const QString &aUser, const QStringList &aArgs)
    {
        QTemporaryDir data;
        QProcess cli;
        cli.start(QStringLiteral(KYT_CLI_PATH), CliArgs(aUser, data.path()) + aArgs);
        return cli.waitForFinished(60000) && cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0;
    }
    // What the peer printed so far.
    QString PeerOut()
    {
        FPeerOut += QString::fromUtf8(FPeer.readAllStandardOutput());
        return FPeerOut;
    }
    qlonglong Count(const QString &aSQL) const
    {
        const QStringList dirs = QDir(FDataDir).entryList({QStringLiteral("1001*")}, QDir::Dirs);
        if (dirs.isEmpty())
            return -1;
        return programtest::CountInDatabase(FDataDir + dirs.first() + QStringLiteral("/history.mdb"), aSQL);
    }

    QTemporaryDir FData;
    QTemporaryDir FRuntime;
    QTemporaryDir FCliData;
    QString FDataDir;
    TKytTestServer FServer;
    QProcess FPeer;
    QString FPeerOut;
};

TEST_F(MsgManagerE2E, AMessageFromTheOtherMachineIsKeptAsSentAndThePeerHearsTypingEndAtExit)
{
    TClientProcess client(FDataDir, FRuntime.path());
    ASSERT_TRUE(FServer.WaitFor([&] { return !FServer.SessionsOf(1001, true).empty(); }, 60000))
        << client.Log().right(3000).toStdString();
    // The peer stays online and prints what reaches him.
    FPeer.start(QStringLiteral(KYT_CLI_PATH), CliArgs(QStringLiteral("1002"), FCliData.path()) +
                                                  QStringList{QStringLiteral("--wait"), QStringLiteral("90")});
    ASSERT_TRUE(WaitUntil([&] { return PeerOut().contains(QStringLiteral("\"online\"")); }, 30000)) << PeerOut().toStdString();

    // The user writes to the peer from his other machine.
    ASSERT_TRUE(Cli(QStringLiteral("1001"), {QStringLiteral("--send"), QStringLiteral("1002:С другой машины"),
                                             QStringLiteral("--wait"), QStringLiteral("1")}));
    ASSERT_TRUE(WaitUntil([&] { return client.Log().contains(QStringLiteral("TMsgManager.OnMsgSended user=1002")); }, 30000))
        << client.Log().right(3000).toStdString();
    EXPECT_TRUE(WaitUntil([&] {
        return Count(QStringLiteral("SELECT count(*) FROM MSGS WHERE USER_ID=1002 AND MSG_DIRECTION=2")) == 1;
    }, 10000));
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM MSGS_UNREAD")), 0);
    EXPECT_FALSE(client.Log().contains(QStringLiteral("AddInformer")));

    client.Signal(SIGTERM);
    EXPECT_EQ(client.WaitForExit(), 0) << client.StdErr().right(3000).toStdString();
    EXPECT_TRUE(WaitUntil([&] { return PeerOut().contains(QStringLiteral("\"typing end\"")); }, 30000))
        << PeerOut().toStdString() << client.Log().right(8000).toStdString();
}

} // namespace

#endif
