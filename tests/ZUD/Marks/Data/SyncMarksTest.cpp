// Marks kept in step between two machines of one user through the test server: machine A is
// the process's session with its marks controller (subscribed, receiving by time at logon,
// applying in its worker); machine B has a session and a store of its own and sends what it
// changes through its marks link, as the sending road's pass does.
#include "ZUD/Marks/Data/ControlMarks.h"
#include "ZUD/Marks/Data/MarksDataServices.h"

#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Catalog/UnitHistory.h"

#include "tests/TCPClient/SessionFixture.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr Cardinal kMarksUser = kyttest::kSessionUser;

// The main log of the run, for the lines the worker and the session wrote.
class TMarksLogFile
{
public:
    TMarksLogFile()
    {
        FPath = FDir.path() + QStringLiteral("/KYT-Center.log");
        QString error;
        EXPECT_TRUE(AcquireMainLog()->Open(FPath, error, 3072)) << error.toStdString();
    }
    ~TMarksLogFile() { ReleaseMainLog(); }
    std::string Lines(const QString &aWith) const
    {
        FlushLogs();
        QFile f(FPath);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray b = f.readAll();
        QString out;
        for (const QString &line :
             QString::fromUtf16(reinterpret_cast<const char16_t *>(b.constData()), b.size() / 2).split(QLatin1Char('\n')))
            if (line.contains(aWith, Qt::CaseInsensitive))
                out += line + QLatin1Char('\n');
        return out.toStdString();
    }

private:
    QTemporaryDir FDir;
    QString FPath;
};

struct TMarksMachineSession
{
    TMarksMachineSession(TOnlineClient &aSession, quint16 aPort) : Session(aSession), Kept(aSession.SubscribeDelayMs)
    {
        Session.SubscribeDelayMs = 10;
        Session.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), aPort, true);
        Session.SetUser(kMarksUser, kyttest::kSessionPassword);
        Session.SetStrStatus(QStringLiteral("OnLine"));
        Online = kyttest::WaitUntil([this] { return Session.IsOnline(); }, 20000);
    }
    ~TMarksMachineSession()
    {
        Session.SetStrStatus(QString());
        kyttest::WaitUntil([this] { return !Session.IsOnline(); }, 5000);
        Session.SubscribeDelayMs = Kept;
    }
    TOnlineClient &Session;
    Integer Kept;
    bool Online = false;
};

struct TMarksMachine
{
    TMarksMachine()
    {
        db.OnUserChanged(dir.path(), kMarksUser, false);
        marks.SetCurrentUserID(static_cast<Integer>(kMarksUser));
        marks.RequestSendPass = [](Cardinal) {};
    }
    ~TMarksMachine() { marks.SetBridge(nullptr); }
    QString Row(const QString &aText)
    {
        return db.Bridge()->ExecuteGetOneStr(
            QStringLiteral("SELECT MRK_SEND_STATUS||','||MRK_FLAG_COLOR||','||MRK_TEXT FROM MARKS WHERE MRK_TEXT=?"),
            QStringLiteral("<none>"), {aText});
    }

    QTemporaryDir dir;
    THistoryDatabase db;
    TControlMarks marks;
};

} // namespace

TEST(SyncMarksTest, AMarkFollowsToTheOtherMachineLiveAndAfterAnOfflineSpell)
{
    kyttest::TScopedServices<TMarksDataServices> set;
    // Machine A's session is the process's.
    AcquireOnlineClient();
    kyttest::TScopeExit release([] { ReleaseOnlineClient(); });
    ASSERT_TRUE(OnlineClient());
    TMarksLogFile log;
    auto server = kyttest::StartServer();

    TMarksMachine b;
    // B's controller is no receiver of A's session (the process's).
    b.marks.SetEnabled(false);
    b.marks.SetBridge(b.db.Bridge());
    TOnlineClient bSession(nullptr);
    TMarksMachineSession bOnline(bSession, server->Port());
    ASSERT_TRUE(bOnline.Online);
    TLifetime life;
    // One pass of B's marks link through B's session; true when the group came back.
    const auto sendFromB = [&] {
        bool done = false;
        auto group = b.marks.SendLink()->BuildSendGroup(TJobNotifyEvent(life,
                                                                        [&](const TIdJobPtr &aJob) {
                                                                            if (auto g = std::dynamic_pointer_cast<TGroupOfJobs>(aJob))
                                                                                b.marks.SendLink()->OnSendGroupDone(*g);
                                                                            done = true;
                                                                        }),
                                                        nullptr);
        if (!group || group->Count() == 0 || !bSession.AddJob(group))
            return false;
        return kyttest::WaitUntil([&] { return done; }, 20000);
    };

    // Made on B while A is offline.
    ASSERT_GT(b.marks.CreateMark(2, 55, -1, QStringLiteral("пока вас не было"), 1, 0), 0);
    ASSERT_TRUE(sendFromB());
    EXPECT_EQ(b.Row(QStringLiteral("пока вас не было")), QStringLiteral("0,1,пока вас не было"));

    // A signs in: the stored mark comes by time.
    TMarksMachine a;
    a.marks.SetHistoryBridge(a.db.Bridge());
    TMarksMachineSession aOnline(*OnlineClient(), server->Port());
    ASSERT_TRUE(aOnline.Online);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return a.Row(QStringLiteral("пока вас не было")) == QStringLiteral("0,1,пока вас не было"); },
                                   20000))
        << a.Row(QStringLiteral("пока вас не было")).toStdString();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return a.marks.IsSubscribed(); }, 20000)) << a.marks.ObjState().Bits();

    // Both online: a new mark arrives live, then its flag and its deletion.
    const Integer live = b.marks.CreateMark(2, 55, -1, QStringLiteral("live"), 0, 0);
    ASSERT_TRUE(sendFromB());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return a.Row(QStringLiteral("live")) == QStringLiteral("0,0,live"); }, 20000))
        << a.Row(QStringLiteral("live")).toStdString() << log.Lines(QStringLiteral("mark")) << log.Lines(QStringLiteral("RIPM"));
    ASSERT_EQ(b.marks.SetMarkFlagColor(live, 4), 1);
    ASSERT_TRUE(sendFromB());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return a.Row(QStringLiteral("live")) == QStringLiteral("0,4,live"); }, 20000))
        << a.Row(QStringLiteral("live")).toStdString();
    ASSERT_EQ(b.marks.DeleteMark(live), 1);
    ASSERT_TRUE(sendFromB());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return a.Row(QStringLiteral("live")) == QStringLiteral("-1,4,live"); }, 20000))
        << a.Row(QStringLiteral("live")).toStdString();
    // Each mark is there once.
    EXPECT_EQ(a.db.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM MARKS"), -1), 2);

    // A mark made on A leaves through A's link and the process's session; the server's echo
    // to A itself is skipped once it is confirmed.
    ASSERT_GT(a.marks.CreateMark(2, 55, -1, QStringLiteral("с этой машины"), 2, 0), 0);
    bool sent = false;
    auto own = a.marks.SendLink()->BuildSendGroup(TJobNotifyEvent(life,
                                                                  [&](const TIdJobPtr &aJob) {
                                                                      if (auto g = std::dynamic_pointer_cast<TGroupOfJobs>(aJob))
                                                                          a.marks.SendLink()->OnSendGroupDone(*g);
                                                                      sent = true;
                                                                  }),
                                                  nullptr);
    ASSERT_TRUE(own && own->Count() == 1 && OnlineClient()->AddJob(own));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return sent; }, 20000));
    auto job = std::dynamic_pointer_cast<TSIPMJob>(own->GetJobByIndex(0));
    ASSERT_TRUE(job && job->SerID != 0);
    const std::string echo =
        QStringLiteral("own mark echo %1:%2 skipped").arg(job->SerID).arg(job->NumID).toStdString();
    EXPECT_TRUE(kyttest::WaitUntil([&] { return log.Lines(QStringLiteral("own mark echo")).find(echo) != std::string::npos; },
                                   20000));
    EXPECT_EQ(a.Row(QStringLiteral("с этой машины")), QStringLiteral("0,2,с этой машины"));
    EXPECT_EQ(a.db.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM MARKS"), -1), 3);
    life.Close();
    a.marks.SetEnabled(false);
}
