// The unread count of the running program end to end: the client program signed in as 1001
// against the test server, kyt-cli as 1002 writing to him and as 1001's other machine reading
// what was written. The program's log tells what its bus carried.
#include "SDK/UnitDbBridges.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "platform/SQLiteDB.h"

#include "tests/program/ClientProcess.h"
#include "TestServer.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include "SDK/SDKServices.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>

#include <gtest/gtest.h>

#if defined(KYT_CENTER_PATH) && defined(KYT_CLI_PATH)

using namespace kyttest;
using programtest::TClientProcess;

namespace {

class UnreadCountE2E : public ::testing::Test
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

    // kyt-cli run to its end; false when it did not end well in time.
    bool Cli(const QString &aUser, const QStringList &aArgs)
    {
        QTemporaryDir data;
        QProcess cli;
        cli.start(QStringLiteral(KYT_CLI_PATH),
                  QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                              QString::number(FServer.Port()), QStringLiteral("--user"), aUser, QStringLiteral("--password"),
                              QStringLiteral("demo") + aUser, QStringLiteral("--data"), data.path()} +
                      aArgs);
        return cli.waitForFinished(60000) && cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0;
    }
    // The totals the program's bus carried in its unread-message counts, in order.
    static std::vector<int> CountsPosted(const QString &aLog)
    {
        std::vector<int> counts;
        static const QRegularExpression re(QStringLiteral("POST RM_NEW_UNREAD_MESSAGES_COUNT w=(\\d+) l=0"));
        for (auto it = re.globalMatch(aLog); it.hasNext();)
            counts.push_back(it.next().captured(1).toInt());
        return counts;
    }

    // The user's history database of the running program (its folder's name carries the
    // organisation of the build).
    QString HistoryFile() const
    {
        const QStringList dirs = QDir(FDataDir).entryList({QStringLiteral("1001*")}, QDir::Dirs);
        return dirs.isEmpty() ? QString() : FDataDir + dirs.first() + QStringLiteral("/history.mdb");
    }
    // The all-read dates object as the user's machines keep it on the server.
    static QByteArray AllReadDates(const QString &aForumRef, Cardinal aTime)
    {
        TOnlineObjInfo obj(nullptr, kAllReadDatesType, stXml, false);
        obj.Tags().SetTagCrdValue(aForumRef, aTime);
        return obj.GetContentForServer().toUtf8();
    }
    static constexpr uint32_t kAllReadDatesType = 92163;

    QTemporaryDir FData;
    QTemporaryDir FRuntime;
    QString FDataDir;
    TKytTestServer FServer;
};

TEST_F(UnreadCountE2E, MessagesFromAPeerRaiseTheCountAndReadingThemElsewhereClearsIt)
{
    TClientProcess client(FDataDir, FRuntime.path());
    ASSERT_TRUE(FServer.WaitFor([&] { return !FServer.SessionsOf(1001, true).empty(); }, 60000))
        << client.Log().right(3000).toStdString();
    // The first count, once the history database is open: nothing unread.
    ASSERT_TRUE(WaitUntil([&] { return !CountsPosted(client.Log()).empty(); }, 30000)) << client.Log().right(3000).toStdString();
    EXPECT_EQ(CountsPosted(client.Log()).back(), 0);

    ASSERT_TRUE(Cli(QStringLiteral("1002"), {QStringLiteral("--send"), QStringLiteral("1001:Первое"), QStringLiteral("--send"),
                                             QStringLiteral("1001:Второе"), QStringLiteral("--wait"), QStringLiteral("1")}));
    ASSERT_TRUE(WaitUntil([&] { return CountsPosted(client.Log()).back() == 2; }, 30000)) << client.Log().right(3000).toStdString();

    // The user reads them on his other machine: the server tells this one, and the count goes.
    ASSERT_TRUE(Cli(QStringLiteral("1001"), {QStringLiteral("--read"), QStringLiteral("1002"), QStringLiteral("--wait"),
                                             QStringLiteral("3")}));
    ASSERT_TRUE(WaitUntil([&] { return CountsPosted(client.Log()).back() == 0; }, 30000)) << client.Log().right(3000).toStdString();
    const std::vector<int> counts = CountsPosted(client.Log());
    EXPECT_NE(std::find(counts.begin(), counts.end(), 2), counts.end());
    client.Signal(SIGTERM);
    EXPECT_EQ(client.WaitForExit(), 0) << client.StdErr().right(3000).toStdString();
}

// A channel read on the user's other machine: the server hands the new all-read date of the
// user's online object to this machine, whose read state marks the channel's notices up to
// it read (the notices are written into the program's history database from outside).
TEST_F(UnreadCountE2E, AnAllReadDateFromTheOtherMachineReadsTheChannelsNotices)
{
    FServer.Store().SetObject(1001, kAllReadDatesType, FServer.Now(), AllReadDates(QStringLiteral("9:555"), 1));
    TClientProcess client(FDataDir, FRuntime.path());
    ASSERT_TRUE(FServer.WaitFor([&] { return !FServer.SessionsOf(1001, true).empty(); }, 60000))
        << client.Log().right(3000).toStdString();
    ASSERT_TRUE(WaitUntil([&] { return !CountsPosted(client.Log()).empty(); }, 30000)) << client.Log().right(3000).toStdString();
    const QString history = HistoryFile();
    ASSERT_FALSE(history.isEmpty());
    const auto unreadRows = [&] {
        return programtest::CountInDatabase(history, QStringLiteral("SELECT COUNT(*) FROM FORUM_MESGLIST WHERE FORUM_ID=555 AND MSG_FLAG_NEW<>0"));
    };
    {
        TSQLiteConnection c;
        c.Open(history, TSQLiteConnection::omOpen);
        for (int i = 0; i < 3; ++i)
            c.Execute(QStringLiteral("INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_STATUS, MSG_PRIORITY, "
                                     "MSG_FLAG_NEW, MSG_SEBJECT, FORUM_ID, FORUM_CAT_ID) VALUES (1, ?, ?, 2, 0, ?, 'S', 555, 9)"),
                      {55500 + i, 1700000000 + i * 100, i == 0 ? 3 : 1});
    }
    ASSERT_EQ(unreadRows(), 3);
    // What the server held at the logon is what this machine has applied; only a later
    // change reads notices.
    ASSERT_TRUE(client.WaitForLog(QStringLiteral("SEND RM_ONLINEOBJ_LOADED w=%1 ").arg(kAllReadDatesType), 30000))
        << client.Log().right(3000).toStdString();
    // The other machine read the channel up to its second notice.
    FServer.PublishPresence(1001, kAllReadDatesType, AllReadDates(QStringLiteral("9:555"), 1700000100), nullptr);
    EXPECT_TRUE(client.WaitForLog(QStringLiteral("OOBJMinUnread: AllReadAtTime=1700000100, updCount=2"), 30000))
        << client.Log().right(3000).toStdString();
    EXPECT_EQ(unreadRows(), 1);
    client.Signal(SIGTERM);
    EXPECT_EQ(client.WaitForExit(), 0) << client.StdErr().right(3000).toStdString();
}

// The main window opened on the last dialogs: a message from a person puts his row at the
// top of the list with his unread message counted on it, and then one from a person who never
// wrote before puts his row over it.
TEST_F(UnreadCountE2E, AMessageFromAPeerPutsHisRowOnTopOfTheLastDialogs)
{
    TClientProcess client(FDataDir, FRuntime.path(), {QStringLiteral("-MESSAGES")});
    ASSERT_TRUE(FServer.WaitFor([&] { return !FServer.SessionsOf(1001, true).empty(); }, 60000))
        << client.Log().right(3000).toStdString();
    ASSERT_TRUE(WaitUntil([&] { return !CountsPosted(client.Log()).empty(); }, 30000)) << client.Log().right(3000).toStdString();
    ASSERT_TRUE(Cli(QStringLiteral("1002"), {QStringLiteral("--send"), QStringLiteral("1001:Привет из списка"), QStringLiteral("--wait"),
                                             QStringLiteral("1")}));
    EXPECT_TRUE(client.WaitForLog(QStringLiteral("top=1002 unread=1"), 30000)) << client.Log().right(4000).toStdString();
    // A person who never wrote before: his row comes over 1002's, his message counted on it.
    kyttest::TTestUser newcomer;
    newcomer.Id = 1003;
    newcomer.Password = "demo1003";
    FServer.Users().Add(newcomer);
    ASSERT_TRUE(Cli(QStringLiteral("1003"), {QStringLiteral("--send"), QStringLiteral("1001:Здравствуйте, я новенький"),
                                             QStringLiteral("--wait"), QStringLiteral("1")}));
    EXPECT_TRUE(client.WaitForLog(QStringLiteral("top=1003 unread=1"), 30000)) << client.Log().right(4000).toStdString();
    // Read on the user's other machine: the list shows his row with nothing unread.
    ASSERT_TRUE(Cli(QStringLiteral("1001"), {QStringLiteral("--read"), QStringLiteral("1003"), QStringLiteral("--wait"),
                                             QStringLiteral("3")}));
    EXPECT_TRUE(client.WaitForLog(QStringLiteral("top=1003 unread=0"), 30000)) << client.Log().right(4000).toStdString();
    client.Signal(SIGTERM);
    EXPECT_EQ(client.WaitForExit(), 0) << client.StdErr().right(3000).toStdString();
}

} // namespace

#endif
