// The connection container against test servers on loopback: the election among several
// servers, the waiting list, and jobs handed back with the error of a failed or lost
// connection, each exactly once.
#include "TCPClient/ClientContainer.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/SessionServices.h"

#include "tests/TCPClient/SessionFixture.h"

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

std::shared_ptr<TKeepConnectJob> Probe(TDelivered &aDelivered)
{
    return std::make_shared<TKeepConnectJob>(aDelivered.Recorder());
}

} // namespace

TEST(ClientContainer, FirstGreetingWinsAmongDeadSlowAndFastServers)
{
    TSessionServices services; // keeps the active client's report
    TFaultPlan slowFaults;
    slowFaults.HelloDelayMs = 700;
    auto slow = StartServer(slowFaults);
    auto fast = StartServer();
    TClientContainer container;
    TLogLines log;
    log.Attach(container);
    AddLoopbackClient(container, QStringLiteral("dead"), DeadPort());
    AddLoopbackClient(container, QStringLiteral("slow"), slow->Port());
    AddLoopbackClient(container, QStringLiteral("fast"), fast->Port());
    container.SetUser(kSessionUser, kSessionPassword);

    TDelivered delivered;
    auto first = Probe(delivered);
    auto second = Probe(delivered);
    ASSERT_TRUE(container.AddJob(first));
    const Cardinal attempt = container.LocalSessionId();
    EXPECT_GT(attempt, 100u);
    // The second job joins the waiting list of the attempt under way.
    ASSERT_TRUE(container.AddJob(second));
    EXPECT_EQ(container.LocalSessionId(), attempt);

    ASSERT_TRUE(WaitUntil([&] { return delivered.Jobs.size() == 2; }, 10000));
    EXPECT_EQ(delivered.Jobs[0], first);
    EXPECT_EQ(delivered.Jobs[1], second);
    EXPECT_EQ(first->ErrorCode(), 0) << Str(first->ErrorString());
    EXPECT_EQ(second->ErrorCode(), 0) << Str(second->ErrorString());
    EXPECT_EQ(container.ActiveCNClient(), container.GetClientByIndex(2));
    EXPECT_EQ(fast->Session(0)->KeepAlives(), 2);
    EXPECT_TRUE(GetActiveClientInfo().startsWith(QStringLiteral("УСТАНОВЛЕН АКТИВНЫЙ КЛИЕНТ fast:")));

    // The slow server greets late: that connection closes and drops nothing.
    auto slowSession = slow->Session(0);
    ASSERT_TRUE(slowSession);
    ASSERT_TRUE(WaitUntil([&] { return slowSession->Closed(); }, 10000));
    EXPECT_FALSE(slowSession->LoggedOn());
    EXPECT_TRUE(WaitUntil([&] { return log.Contains(QStringLiteral("Client RCV Hello message slow:")); }));
    auto third = Probe(delivered);
    ASSERT_TRUE(container.AddJob(third));
    ASSERT_TRUE(WaitUntil([&] { return delivered.Jobs.size() == 3; }, 10000));
    EXPECT_EQ(third->ErrorCode(), 0);
    EXPECT_EQ(container.ActiveCNClient(), container.GetClientByIndex(2));
    EXPECT_EQ(container.LocalSessionId(), attempt);
}

TEST(ClientContainer, ElectedServerRefusingThePasswordFailsEveryWaitingJob)
{
    TFaultPlan refuse;
    refuse.LogonErrorCode = 11;
    auto refusing = StartServer(refuse);
    TFaultPlan slowFaults;
    slowFaults.HelloDelayMs = 500;
    auto slow = StartServer(slowFaults);
    TClientContainer container;
    AddLoopbackClient(container, QStringLiteral("refusing"), refusing->Port());
    AddLoopbackClient(container, QStringLiteral("slow"), slow->Port());
    container.SetUser(kSessionUser, kSessionPassword);

    TDelivered delivered;
    std::vector<std::shared_ptr<TKeepConnectJob>> jobs;
    for (int i = 0; i < 3; ++i) {
        jobs.push_back(Probe(delivered));
        ASSERT_TRUE(container.AddJob(jobs.back()));
    }
    ASSERT_TRUE(WaitUntil([&] { return delivered.Jobs.size() == 3; }, 10000));
    for (const auto &job : jobs) {
        EXPECT_EQ(delivered.CountOf(job), 1);
        EXPECT_EQ(job->ErrorSender(), esServer);
        EXPECT_EQ(job->ErrorCode(), 11);
        EXPECT_EQ(job->ErrorString(), QStringLiteral("Неверный пароль"));
    }
    EXPECT_EQ(container.ActiveCNClient(), nullptr);
    EXPECT_EQ(container.LocalSessionId(), 0u);
    // Nothing is delivered twice, even when the late greeting and the closed sockets come in.
    Pump(800);
    EXPECT_EQ(delivered.Jobs.size(), 3u);
}

TEST(ClientContainer, EveryServerUnreachableFailsTheJobsWithTheLastError)
{
    TClientContainer container;
    AddLoopbackClient(container, QStringLiteral("a"), DeadPort());
    AddLoopbackClient(container, QStringLiteral("b"), DeadPort());
    container.SetUser(kSessionUser, kSessionPassword);
    TDelivered delivered;
    auto job = Probe(delivered);
    container.AddJob(job);
    ASSERT_TRUE(WaitUntil([&] { return delivered.Jobs.size() == 1; }, 10000));
    EXPECT_EQ(job->ErrorSender(), esClient);
    EXPECT_EQ(job->ErrorCode(), 10061);
    EXPECT_EQ(job->ErrorString(), QStringLiteral("сервер не отвечает"));
    Pump(200);
    EXPECT_EQ(delivered.Jobs.size(), 1u);

    // A new job starts a new attempt.
    auto again = Probe(delivered);
    container.AddJob(again);
    ASSERT_TRUE(WaitUntil([&] { return delivered.Jobs.size() == 2; }, 10000));
    EXPECT_EQ(again->ErrorCode(), 10061);
}

TEST(ClientContainer, NoServerConfigured)
{
    TClientContainer container;
    TDelivered delivered;
    auto job = Probe(delivered);
    EXPECT_TRUE(container.AddJob(job));
    ASSERT_TRUE(WaitUntil([&] { return delivered.Jobs.size() == 1; }));
    EXPECT_EQ(job->ErrorSender(), esUser);
    EXPECT_EQ(job->ErrorCode(), ueNoClients);
    EXPECT_EQ(job->ErrorString(), QStringLiteral("Не указан адрес сервера"));
}

TEST(ClientContainer, AddClientIgnoresUnusableEntries)
{
    struct Case
    {
        const char *Name;
        const char *Host;
        Integer Port;
        bool Actual;
        bool Added;
    };
    const Case cases[] = {
        {"", "", 5000, true, false},       {"  ", " ", 5000, true, false}, {"srv", "host", 0, true, false},
        {"srv", "host", 5000, false, false}, {" srv ", "", 5000, true, true}, {"", "10.0.0.1", 5000, true, true},
    };
    for (const Case &c : cases) {
        TClientContainer container;
        TLogLines log;
        log.Attach(container);
        TIdBaseClient *client =
            container.AddClient(QString::fromLatin1(c.Name), QString::fromLatin1(c.Host), c.Port, c.Actual);
        SCOPED_TRACE(std::string(c.Name) + "/" + c.Host);
        EXPECT_EQ(client != nullptr, c.Added);
        EXPECT_EQ(container.Count(), c.Added ? 1 : 0);
        const QString line = QStringLiteral("AddKYTClient[sn=%1,host=%2:%3]")
                                 .arg(QString::fromLatin1(c.Name), QString::fromLatin1(c.Host))
                                 .arg(c.Port);
        ASSERT_EQ(log.Lines().size(), 1);
        EXPECT_EQ(log.Lines()[0], c.Added ? line : QStringLiteral("IGNORE ") + line);
        if (client && c.Host[0] == '\0') {
            EXPECT_EQ(client->Host(), QStringLiteral("srv")); // the name serves as host
        }
    }
}

TEST(ClientContainer, SetUserKeepsTheConnectionForANewPasswordOnly)
{
    auto server = StartServer();
    TClientContainer container;
    AddLoopbackClient(container, QStringLiteral("s"), server->Port());
    container.SetUser(kSessionUser, kSessionPassword);
    TDelivered delivered;
    container.AddJob(Probe(delivered));
    ASSERT_TRUE(WaitUntil([&] { return delivered.Jobs.size() == 1 && container.Connected(); }, 10000));

    container.SetUser(kSessionUser, "another password");
    EXPECT_TRUE(container.Connected());
    EXPECT_EQ(container.KYTID(), kSessionUser);
    container.SetUser(2002, "another password");
    EXPECT_FALSE(container.Connected());
    EXPECT_EQ(container.ActiveCNClient(), nullptr);
    EXPECT_EQ(container.KYTID(), 2002u);
}

TEST(ClientContainer, PasswordHexForSignedLinks)
{
    TClientContainer container;
    container.SetUser(5, QByteArray("\x01\xab\x7f", 3));
    EXPECT_EQ(container.GetSPWDxorSRK(), QByteArray("01ab7f") + QByteArray(26, '0'));
    container.SetUser(5, QByteArray(20, 'A'));
    EXPECT_EQ(container.GetSPWDxorSRK(), QByteArray("41").repeated(16));
}

TEST(ClientContainer, LostConnectionHandsEveryPendingJobBackOnce)
{
    TFaultPlan stall;
    stall.StallAfterLogon = true; // reads the jobs' requests and never answers
    auto server = StartServer(stall);
    TClientContainer container;
    AddLoopbackClient(container, QStringLiteral("s"), server->Port());
    container.SetUser(kSessionUser, kSessionPassword);
    TDelivered delivered;
    std::vector<std::shared_ptr<TKeepConnectJob>> jobs;
    for (int i = 0; i < 3; ++i) {
        jobs.push_back(Probe(delivered));
        container.AddJob(jobs.back());
    }
    ASSERT_TRUE(server->Session(0)->WaitFor([](const TTestSession &s) { return s.LoggedOn(); }));
    ASSERT_TRUE(WaitUntil([&] { return container.ActiveCNClient() && container.ActiveCNClient()->ActiveJob(); }));

    server->Stop(); // the connection goes while the first job waits for its answer
    ASSERT_TRUE(WaitUntil([&] { return delivered.Jobs.size() == 3; }, 10000));
    for (const auto &job : jobs) {
        EXPECT_EQ(delivered.CountOf(job), 1);
        EXPECT_NE(job->ErrorCode(), 0);
    }
    Pump(300);
    EXPECT_EQ(delivered.Jobs.size(), 3u);
    EXPECT_EQ(container.ActiveCNClient(), nullptr);
}

// In the program the completions of the jobs a server change drops queue new ones while the
// old list is being cleared: the container must not stay "connecting" to servers that are gone.
TEST(ClientContainer, AJobQueuedWhileTheServerListIsClearedGoesToTheNextServers)
{
    TFaultPlan slowFaults;
    slowFaults.HelloDelayMs = 2000; // the list is cleared while its attempt is under way
    auto oldServer = StartServer(slowFaults);
    auto newServer = StartServer();
    TClientContainer container;
    AddLoopbackClient(container, QStringLiteral("old"), oldServer->Port());
    container.SetUser(kSessionUser, kSessionPassword);
    TDelivered delivered;
    auto first = Probe(delivered);
    ASSERT_TRUE(container.AddJob(first));
    ASSERT_EQ(container.ActiveCNClient(), nullptr);

    std::shared_ptr<TKeepConnectJob> during;
    bool clearing = false;
    container.SetOnLogEvent([&](TComponent *, const QString &aLine) {
        if (clearing && !during && aLine == QStringLiteral("DropAllJobs end")) {
            during = Probe(delivered);
            container.AddJob(during);
        }
    });
    clearing = true;
    container.ClearClientList();
    clearing = false;
    ASSERT_TRUE(during);
    EXPECT_EQ(container.Count(), 0);

    AddLoopbackClient(container, QStringLiteral("new"), newServer->Port());
    auto after = Probe(delivered);
    ASSERT_TRUE(container.AddJob(after));
    ASSERT_TRUE(WaitUntil([&] { return delivered.Jobs.size() == 3; }, 10000));
    EXPECT_EQ(first->ErrorCode(), ueUserAborted);
    EXPECT_EQ(during->ErrorCode(), 0) << Str(during->ErrorString());
    EXPECT_EQ(after->ErrorCode(), 0) << Str(after->ErrorString());
    EXPECT_EQ(container.ActiveCNClient(), container.GetClientByIndex(0));
}

TEST(ClientContainer, UserDisconnectDropsEveryJobTellingWhichMayHaveArrived)
{
    TFaultPlan stall;
    stall.StallAfterLogon = true;
    auto server = StartServer(stall);
    TClientContainer container;
    AddLoopbackClient(container, QStringLiteral("s"), server->Port());
    container.SetUser(kSessionUser, kSessionPassword);
    TDelivered delivered;
    auto first = Probe(delivered);
    auto second = Probe(delivered);
    container.AddJob(first);
    container.AddJob(second);
    ASSERT_TRUE(WaitUntil([&] { return container.ActiveCNClient() && container.ActiveCNClient()->ActiveJob(); }, 10000));
    container.Disconnect();
    ASSERT_TRUE(WaitUntil([&] { return delivered.Jobs.size() == 2; }));
    // The first one's request had gone out: whether the server took it is not known.
    EXPECT_EQ(first->ErrorSender(), esUser);
    EXPECT_EQ(first->ErrorCode(), ueResultUnknown);
    EXPECT_EQ(second->ErrorSender(), esUser);
    EXPECT_EQ(second->ErrorCode(), ueUserAborted);
    Pump(300);
    EXPECT_EQ(delivered.Jobs.size(), 2u);
    EXPECT_FALSE(container.Connected());
}

// A connection closed by the user may still read on from what it had received (a pushed
// message taken as the drop ran) and end with that job marked as its running one. The next
// connection runs its own jobs, and the one left behind is handed back failed, once.
TEST(ClientContainer, AJobLeftRunningByAClosedConnectionNeitherBlocksTheNextNorIsLost)
{
    auto server = StartServer();
    TClientContainer container;
    AddLoopbackClient(container, QStringLiteral("s"), server->Port());
    container.SetUser(kSessionUser, kSessionPassword);
    TDelivered delivered;
    auto first = Probe(delivered);
    container.AddJob(first);
    ASSERT_TRUE(WaitUntil([&] { return delivered.Jobs.size() == 1; }, 10000));
    ASSERT_EQ(first->ErrorCode(), 0) << Str(first->ErrorString());
    TIdBaseClient *client = container.GetClientByIndex(0);
    container.Disconnect();
    ASSERT_TRUE(WaitUntil([&] { return !container.Connected(); }, 10000));
    Pump(100);

    auto left = Probe(delivered);
    client->SetActiveJob(left);
    auto next = Probe(delivered);
    ASSERT_TRUE(container.AddJob(next));
    ASSERT_TRUE(WaitUntil([&] { return delivered.CountOf(next) == 1; }, 10000));
    EXPECT_EQ(next->ErrorCode(), 0) << Str(next->ErrorString());
    ASSERT_TRUE(WaitUntil([&] { return delivered.CountOf(left) == 1; }, 10000));
    EXPECT_EQ(left->ErrorSender(), esUser);
    EXPECT_NE(left->ErrorCode(), 0);
    Pump(200);
    EXPECT_EQ(delivered.CountOf(left), 1);
}

TEST(ClientContainer, ConfirmationsOfARunAreQueuedTogetherOnceItsFollowersRan)
{
    TClientContainer container;
    TIdBaseClient *client = container.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), 1, true);
    constexpr Cardinal kAttempt = 7;
    client->CreateThread(kAttempt); // the attempt whose confirmations count; never started
    const QByteArray record(CIPM_REC_SIZE, 'r');

    // Inside a run's followers nothing reaches the connection yet; afterwards all of them
    // do, each as a frame of its own.
    std::vector<int> pendingSeen;
    container.BeginDeliveryRun();
    for (int i = 0; i < 3; ++i)
        container.AfterDeliveryRun([&](bool aStored) {
            pendingSeen.push_back(client->PendingConfirmations());
            if (aStored)
                container.ConfirmReceived(client, kAttempt, record);
        });
    EXPECT_TRUE(container.EndDeliveryRun());
    EXPECT_EQ(pendingSeen, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(client->PendingConfirmations(), 3);

    // Outside a run a confirmation is queued at once; one of an ended attempt is dropped,
    // in a run as well.
    container.ConfirmReceived(client, kAttempt, record);
    EXPECT_EQ(client->PendingConfirmations(), 4);
    container.BeginDeliveryRun();
    container.AfterDeliveryRun([&](bool) { container.ConfirmReceived(client, kAttempt - 1, record); });
    container.AfterDeliveryRun([&](bool) { container.ConfirmReceived(client, kAttempt, record); });
    EXPECT_TRUE(container.EndDeliveryRun());
    EXPECT_EQ(client->PendingConfirmations(), 5);
}

TEST(ClientContainer, WhatWaitsForADeliveryRunHearsOfItsCommitAfterIt)
{
    TClientContainer container;
    std::vector<QString> order;
    bool commitSucceeds = true;
    container.OnDeliveryRunBegin = [&] { order.push_back(QStringLiteral("begin")); };
    container.OnDeliveryRunEnd = [&](bool &aStored) {
        order.push_back(QStringLiteral("commit"));
        aStored = commitSucceeds;
    };
    auto waiter = [&](const QString &aName) {
        return TEvent<bool>([&order, aName](bool aStored) { order.push_back(aName + (aStored ? QStringLiteral(" stored") : QStringLiteral(" lost"))); });
    };

    // Outside a run nothing waits.
    container.AfterDeliveryRun(waiter(QStringLiteral("alone")));
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("alone stored")}));

    // Inside one, everything waits for the commit, in order; a nested run is the same run.
    order.clear();
    container.BeginDeliveryRun();
    EXPECT_TRUE(container.DeliveryRunOpen());
    container.AfterDeliveryRun(waiter(QStringLiteral("first")));
    container.BeginDeliveryRun();
    container.AfterDeliveryRun(waiter(QStringLiteral("second")));
    EXPECT_TRUE(container.EndDeliveryRun());
    EXPECT_EQ(order.size(), 1u);
    EXPECT_TRUE(container.EndDeliveryRun());
    EXPECT_FALSE(container.DeliveryRunOpen());
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("begin"), QStringLiteral("commit"), QStringLiteral("first stored"),
                                           QStringLiteral("second stored")}));

    // A lost batch: those waiting hear it (a message is then not confirmed), and so does a
    // commit that raised.
    order.clear();
    commitSucceeds = false;
    container.BeginDeliveryRun();
    container.AfterDeliveryRun(waiter(QStringLiteral("third")));
    EXPECT_FALSE(container.EndDeliveryRun());
    EXPECT_EQ(order.back(), QStringLiteral("third lost"));
    container.OnDeliveryRunEnd = [](bool &) { throw Exception(QStringLiteral("disk gone")); };
    order.clear();
    container.BeginDeliveryRun();
    container.AfterDeliveryRun(waiter(QStringLiteral("fourth")));
    EXPECT_FALSE(container.EndDeliveryRun());
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("begin"), QStringLiteral("fourth lost")}));
}
