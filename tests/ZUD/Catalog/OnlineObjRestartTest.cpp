// A buffer that must reach the server is kept in SENDBUF until the server confirms it: a
// process killed between sending and the confirmation sends it once more after its
// restart, and never again once confirmed.
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitHistory.h"

#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/SessionServices.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/CatalogServices.h"

#include "TestWire.h"
#include "tests/TCPClient/SessionFixture.h"
#include "tests/support/ChildMode.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <iostream>

namespace {

// The test starts a second process that sends a read receipt, kills it before any reply arrives,
// then plays the restart itself on the same history directory. The server's handler counts
// receipts in `seen` and leaves the first one unanswered, which holds open the moment for the
// kill. `seen` and the number of SENDBUF rows are followed together: one row after the kill, none
// once the second receipt is answered, and still two receipts after a further session. ReadReceipt
// builds the buffer, and GoOnline starts the session in both processes.
std::shared_ptr<TSendKYTBufJob> ReadReceipt(Cardinal aSerID, Cardinal aNumID)
{
    auto job = std::make_shared<TSendKYTBufJob>(nullptr);
    TKYTMsgStream &buf = job->KYTBuf();
    buf.WriteCmd(cmdMarkRead);
    // The handler reads this part with ReadSized and counts it only when it is 8 bytes long, the
    // size of the two numbers.
    buf.BeginWriteSizedBuf();
    buf.WriteCardinal(aSerID);
    buf.WriteCardinal(aNumID);
    buf.EndWriteSizedBuf();
    return job;
}

// Hands back the address of the session it was given, so the call can sit inside SetOnlineClient.
// Being online comes later, so callers that depend on it wait for IsOnline.
TOnlineClient *GoOnline(TOnlineClient &aSession, quint16 aPort)
{
    aSession.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), aPort, true);
    aSession.SetUser(kyttest::kSessionUser, kyttest::kSessionPassword);
    aSession.SetStrStatus(QStringLiteral("OnLine"));
    return &aSession;
}

} // namespace

// The first process: queues the read receipt and waits to be killed.
KYT_TEST_CHILD_MODE(sendbuf_then_killed)
{
    // A helper process runs no tests: it makes its own services.
    kyttest::TScopedServices<TSDKServices, TSessionServices, TCatalogServices> services;
    THistoryDatabase db;
    // Each failed step leaves with its own exit code (3, 4 or 5), which tells them apart from
    // outside.
    if (!db.OnUserChanged(qEnvironmentVariable("KYT_TEST_DATA"), kyttest::kSessionUser, false))
        return 3;
    TOnlineClient session(nullptr);
    TOnlineObjContainer objects;
    objects.UserID = kyttest::kSessionUser;
    objects.SetADOBridge(db.Bridge());
    objects.SetOnlineClient(GoOnline(session, static_cast<quint16>(qEnvironmentVariableIntValue("KYT_TEST_PORT"))));
    if (!kyttest::WaitUntil([&] { return session.IsOnline(); }, 30000))
        return 4;
    if (!objects.SendKYTBuf(ReadReceipt(7, 42)))
        return 5;
    std::cout << "QUEUED" << std::endl;
    // The loop has no exit, so no destructor runs here: the restart finds only what is already in
    // the history file.
    for (;;)
        kyttest::Pump(100);
}

TEST(OnlineObjRestartTest, BufferKilledBeforeConfirmationIsSentOnceAfterRestart)
{
    auto server = kyttest::StartServer();
    std::atomic<int> seen{0};
    // The first read receipt is never answered: the sender dies waiting for it.
    server->SetCommand(kyttest::kCmdMarkRead, [&](kyttest::TTestSession &s) {
        bool compressed = false;
        const QByteArray req = s.ReadSized(compressed);
        // A receipt of another size is answered but not counted. The first good one makes `seen` 1
        // and returns without a reply; the second makes it 2 and falls through to cmdOK.
        if (req.size() == 8 && ++seen == 1)
            return true;
        s.Send(kyttest::TFrame().Byte(kyttest::kCmdOK).Data());
        return true;
    });
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child is this same executable; the variable selects the child mode to run instead of the
    // tests.
    env.insert(QStringLiteral("KYT_TEST_CHILD"), QStringLiteral("sendbuf_then_killed"));
    env.insert(QStringLiteral("KYT_TEST_DATA"), dir.path());
    env.insert(QStringLiteral("KYT_TEST_PORT"), QString::number(server->Port()));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForStarted(30000));
    // Waiting on the server's count, not on the child's output, proves that the receipt arrived
    // before the kill.
    ASSERT_TRUE(server->WaitFor([&] { return seen.load() == 1; }, 60000)) << child.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    // The child must be gone before its history file is opened here.
    ASSERT_TRUE(child.waitForFinished(30000));

    // The restart: the same history file, the session started the way the program does.
    THistoryDatabase db;
    ASSERT_TRUE(db.OnUserChanged(dir.path(), kyttest::kSessionUser, false));
    EXPECT_EQ(db.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM SENDBUF"), -1), 1);
    {
        TOnlineClient session(nullptr);
        TOnlineObjContainer objects;
        SetOnlineObjContainer(&objects);
        // Declared after `objects`, so it clears the global pointer before the container is
        // destroyed.
        kyttest::TScopeExit unset([] { SetOnlineObjContainer(nullptr); });
        objects.UserID = kyttest::kSessionUser;
        objects.SetADOBridge(db.Bridge());
        TContactList list(&session);
        list.UserChanged(kyttest::kSessionUser, dir.path());
        objects.SetOnlineClient(GoOnline(session, server->Port()));
        // Both conditions are needed: `seen` becomes 2 before the reply is sent, so the row can
        // still be there for a moment.
        ASSERT_TRUE(kyttest::WaitUntil(
            [&] {
                return seen.load() == 2 &&
                       db.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM SENDBUF"), -1) == 0;
            },
            30000));
        session.SetStrStatus(QString());
        kyttest::WaitUntil([&] { return !session.IsOnline(); }, 5000);
        objects.SetOnlineClient(nullptr);
    }
    // A later session has nothing left to send.
    {
        TOnlineClient session(nullptr);
        TOnlineObjContainer objects;
        objects.UserID = kyttest::kSessionUser;
        objects.SetADOBridge(db.Bridge());
        objects.SetOnlineClient(GoOnline(session, server->Port()));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return session.IsOnline(); }, 30000));
        // This session has no contact list and is not the global container, so the test reports
        // the session start itself.
        objects.SessionStarted(true);
        // Leaves time for a wrongly repeated receipt to arrive, which would raise the count to 3.
        kyttest::Pump(300);
        EXPECT_EQ(seen.load(), 2);
        session.SetStrStatus(QString());
        kyttest::WaitUntil([&] { return !session.IsOnline(); }, 5000);
        objects.SetOnlineClient(nullptr);
    }
}
