// The real program ended hard (SIGKILL) or by the end of the session (SIGTERM) while a
// catalogue receipt is under way and while private messages are being sent to it: started
// again, it holds every catalogue element and every message the server counts as
// delivered, each once.
#include "SDK/SDKServices.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "platform/SQLiteDB.h"
#include "tests/program/ClientProcess.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include "TestCatalogStore.h"
#include "TestServer.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <set>

#if defined(KYT_CENTER_PATH)

using namespace kyttest;
using programtest::TClientProcess;

namespace {

constexpr int kPeople = 1500;
constexpr int kMessages = 300;
constexpr uint32_t kPrivateType = 4;

enum TWhile { wReceipt, wSending };

struct TKillCase
{
    TWhile While;
    int Signal;
};

std::string KillCaseName(const ::testing::TestParamInfo<TKillCase> &aInfo)
{
    return std::string(aInfo.param.While == wReceipt ? "DuringAReceipt" : "WhileMessagesAreSent") +
           (aInfo.param.Signal == SIGKILL ? "Killed" : "Terminated");
}

class KillRestart : public ::testing::TestWithParam<TKillCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FData.isValid());
        ASSERT_TRUE(FRuntime.isValid());
        FDataDir = FData.path() + QLatin1Char('/');
        TTestUser me;
        me.Id = 1001;
        me.Password = "demo1001";
        FServer.Users().Add(me);
        TTestUser peer;
        peer.Id = 1002;
        peer.Password = "demo1002";
        FServer.Users().Add(peer);
        // Small chunks: each waits for the client's acknowledgement, so a receipt lasts.
        FServer.SetChunking(256);
        ASSERT_TRUE(FServer.Start());
        const QString ini = FDataDir + QStringLiteral("kyt-center.ini");
        WriteAll(ini, QStringLiteral("[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%1\r\n")
                          .arg(FServer.Port())
                          .toUtf8());
        {
            // The organisation the account signs in to is kept by the foundation services.
            kyttest::TScopedServices<TSDKServices> services;
            SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, ini);
        }
    }
    void TearDown() override { FServer.Stop(); }

    std::unique_ptr<TClientProcess> Start() { return std::make_unique<TClientProcess>(FDataDir, FRuntime.path()); }
    // The user's folder (its name carries the organisation of the build).
    QString UserFile(const QString &aName) const
    {
        const QStringList dirs = QDir(FDataDir).entryList({QStringLiteral("1001*")}, QDir::Dirs);
        return dirs.isEmpty() ? QString() : FDataDir + dirs.first() + QLatin1Char('/') + aName;
    }
    // One number from a database the client may be writing: read as it is, on the side.
    qlonglong Count(const QString &aName, const QString &aSQL) const
    {
        return programtest::CountInDatabase(UserFile(aName), aSQL);
    }
    qlonglong People() const
    {
        return Count(QStringLiteral("DarvoCatalog.mdb"), QStringLiteral("SELECT count(*) FROM ELEMENTS WHERE EL_CAT_ID=2 AND EL_ID>=20000"));
    }
    // The stored messages from the peer: (rows, distinct ids).
    std::pair<qlonglong, qlonglong> Messages() const
    {
        return {Count(QStringLiteral("history.mdb"), QStringLiteral("SELECT count(*) FROM MSGS WHERE USER_ID=1002")),
                Count(QStringLiteral("history.mdb"),
                      QStringLiteral("SELECT count(*) FROM (SELECT DISTINCT MSG_SER_ID, MSG_NUM_ID FROM MSGS WHERE USER_ID=1002)"))};
    }
    // A message from the peer as the server routes one: stored until confirmed, pushed to
    // the recipient's sessions that are online.
    void SendFromPeer(int aNumber)
    {
        std::lock_guard<std::mutex> delivery(FServer.DeliveryLock());
        const TStoredMessage m = FServer.Store().AddMessage(1002, 1001, kPrivateType, static_cast<uint32_t>(std::time(nullptr)), 0,
                                                            QStringLiteral("Сообщение %1").arg(aNumber).toUtf8(), true);
        FIds.insert(m.NumID);
        for (const auto &to : FServer.SessionsOf(1001, true))
            to->Push(m, 0);
    }
    // The peer's messages the client confirmed, each counted once: a message pushed twice
    // (at logon and as it is sent) is confirmed twice but stored once.
    size_t Confirmed() const
    {
        std::set<uint32_t> done;
        for (int i = 0; i < FServer.SessionCount(); ++i)
            if (auto s = const_cast<TKytTestServer &>(FServer).Session(i, 0))
                for (const auto &c : s->Confirmed())
                    if (FIds.count(c.second))
                        done.insert(c.second);
        return done.size();
    }
    void End(TClientProcess &aClient, int aSignal)
    {
        aClient.Signal(aSignal);
        const int code = aClient.WaitForExit();
        if (aSignal == SIGTERM) {
            EXPECT_EQ(code, 0) << aClient.StdErr().right(6000).toStdString() << aClient.Log().right(2000).toStdString();
        }
    }

    QTemporaryDir FData;
    QTemporaryDir FRuntime;
    QString FDataDir;
    TKytTestServer FServer;
    std::set<uint32_t> FIds;
};

TEST_P(KillRestart, EverythingConfirmedIsThereOnce)
{
    const TKillCase c = GetParam();
    if (c.While == wReceipt) {
        for (int id = 20000; id < 20000 + kPeople; ++id)
            PostCatalogMessage(FServer, kCatalogMainType,
                               catbuild::Message({catbuild::ElementOp(1, id, 2, QStringLiteral("Сотрудник %1").arg(id),
                                                                      QStringLiteral("<descr>Сотрудник номер %1</descr>").arg(id))}));
        auto client = Start();
        // Part of the receipt on its way.
        ASSERT_TRUE(FServer.WaitFor(
            [&] {
                for (int i = 0; i < FServer.SessionCount(); ++i)
                    if (auto s = FServer.Session(i, 0); s && s->ChunkAcks() >= 150)
                        return true;
                return false;
            },
            120000))
            << client->Log().right(3000).toStdString();
        End(*client, c.Signal);
        EXPECT_LT(People(), kPeople) << "ended before the receipt was done";
        auto again = Start();
        EXPECT_TRUE(WaitUntil([&] { return People() == kPeople; }, 180000)) << People();
        End(*again, SIGTERM);
        EXPECT_EQ(People(), kPeople);
        EXPECT_EQ(Count(QStringLiteral("DarvoCatalog.mdb"), QStringLiteral("SELECT count(*) FROM (SELECT DISTINCT EL_CAT_ID, EL_ID FROM ELEMENTS)")),
                  Count(QStringLiteral("DarvoCatalog.mdb"), QStringLiteral("SELECT count(*) FROM ELEMENTS")));
        return;
    }

    auto client = Start();
    ASSERT_TRUE(FServer.WaitFor([&] { return !FServer.SessionsOf(1001, true).empty(); }, 120000))
        << client->Log().right(3000).toStdString();
    int sent = 0;
    while (sent < kMessages / 2)
        SendFromPeer(++sent);
    ASSERT_TRUE(WaitUntil([&] { return Confirmed() >= 60; }, 60000)) << client->Log().right(3000).toStdString();
    // More on their way as the program ends.
    for (int i = 0; i < 20; ++i)
        SendFromPeer(++sent);
    End(*client, c.Signal);
    ASSERT_GE(Confirmed(), 60u);
    // Those confirmed before the end are on disk already.
    const auto before = Messages();
    EXPECT_EQ(before.first, before.second);
    EXPECT_GE(static_cast<size_t>(before.first), Confirmed()) << "a confirmed message was lost";
    while (sent < kMessages)
        SendFromPeer(++sent); // kept for the user while he is away
    auto again = Start();
    EXPECT_TRUE(WaitUntil([&] { return FServer.Store().PendingFor(1001).empty(); }, 120000));
    EXPECT_TRUE(WaitUntil([&] { return Messages().first == kMessages; }, 60000)) << Messages().first;
    End(*again, SIGTERM);
    const auto after = Messages();
    EXPECT_EQ(after.first, kMessages);
    EXPECT_EQ(after.second, kMessages);
}

// A run that goes online, takes its stored objects and a message and ends cleanly logs no
// error line and no exception. (A request the server answered without content still says so
// in a line of its own: that is the server's answer, not a fault of the run.)
class CleanOnlineRun : public KillRestart
{
};

TEST_F(CleanOnlineRun, LogsNoErrorLine)
{
    auto client = Start();
    ASSERT_TRUE(FServer.WaitFor([&] { return !FServer.SessionsOf(1001, true).empty(); }, 120000))
        << client->Log().right(3000).toStdString();
    ASSERT_TRUE(client->WaitForLog(QStringLiteral("JOB DONE SYNC=oObjLow"))) << client->Log().right(3000).toStdString();
    SendFromPeer(1);
    ASSERT_TRUE(WaitUntil([&] { return Confirmed() >= 1; }, 60000)) << client->Log().right(3000).toStdString();
    End(*client, SIGTERM);
    static const QRegularExpression fault(QStringLiteral("error|exception|not found|no such"),
                                          QRegularExpression::CaseInsensitiveOption);
    QStringList bad;
    for (const QString &line : client->Log().split(QLatin1Char('\n')))
        if (line.contains(fault))
            bad << line.trimmed();
    EXPECT_TRUE(bad.isEmpty()) << bad.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Program, KillRestart,
                         ::testing::Values(TKillCase{wReceipt, SIGKILL}, TKillCase{wReceipt, SIGTERM}, TKillCase{wSending, SIGKILL},
                                           TKillCase{wSending, SIGTERM}),
                         KillCaseName);

} // namespace

#endif
