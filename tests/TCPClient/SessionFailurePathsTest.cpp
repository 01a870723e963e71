// The online session's failure paths against test servers with faults on command: races of
// several servers after a refusal, reconnecting after a refused status, the internet check,
// status texts that crossed on the wire, the hooks around the status, a connection closed by
// the server; and the connection under a hostile server: a job finished while the user
// disconnects, a flood of messages, compressed bombs.
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/UnloadJobThread.h"

#include "SDK/KYTHandler.h"
#include "platform/InternetState.h"

#include "tests/TCPClient/SessionFixture.h"
#include "TestConsole.h"
#include "TestWire.h"
#include "platform/Compression.h"

#include <QFile>
#include <QTimer>

#include "tests/TCPClient/BusRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <thread>

using namespace kyttest;

namespace {

// One server of a scenario: a fault plan, or a port where nothing listens.
struct TServerPlan
{
    TFaultPlan Faults;
    bool Dead = false;
};

struct TPath
{
    // Outlives the session: its connection threads log until the session has stopped them.
    TLogLines Log;
    std::vector<std::unique_ptr<TKytTestServer>> Servers;
    std::vector<TIdBaseClient *> Clients;
    std::unique_ptr<TOnlineClient> Session;
    TBusRecorder Bus;

    // The status texts server aServer received in its session aSession.
    QStringList Statuses(int aServer = 0, int aSession = 0)
    {
        QStringList result;
        for (const TReceivedSIPM &m : Servers[aServer]->Session(aSession)->Received())
            if (m.MsgType == 1 && m.Recipient == kSessionUser)
                result << QString::fromUtf8(m.Content);
        return result;
    }
    int SessionsOnAllServers() const
    {
        int n = 0;
        for (const auto &s : Servers)
            n += s ? s->SessionCount() : 0;
        return n;
    }
    bool GoOnline(const QString &aStatus = QStringLiteral("OnLine"))
    {
        Session->SetStrStatus(aStatus);
        return WaitUntil([&] { return Session->IsOnline(); }, 10000);
    }
    // A fault on command, as the test server's console takes it.
    void Fault(const QString &aSpec, int aServer = 0)
    {
        QString error;
        EXPECT_TRUE(ApplyFaultSpec(*Servers[aServer], aSpec, error)) << Str(error);
    }
    // Every connection thread of the session has ended.
    bool AllThreadsEnded()
    {
        return WaitUntil(
            [&] {
                for (TIdBaseClient *c : Clients)
                    if (c->HasThread())
                        return false;
                return true;
            },
            10000);
    }
};

struct TPathScenario
{
    const char *Name;
    std::vector<TServerPlan> Servers;
    std::function<void(TPath &)> Run;
};

void RunScenario(const TPathScenario &aScenario)
{
    SCOPED_TRACE(aScenario.Name);
    TPath p;
    p.Session = std::make_unique<TOnlineClient>(nullptr);
    p.Log.Attach(*p.Session);
    int index = 0;
    for (const TServerPlan &plan : aScenario.Servers) {
        quint16 port = 0;
        if (plan.Dead) {
            p.Servers.push_back(nullptr);
            port = DeadPort();
        } else {
            p.Servers.push_back(StartServer(plan.Faults));
            port = p.Servers.back()->Port();
        }
        TIdBaseClient *client =
            p.Session->AddClient(QStringLiteral("s%1").arg(index++), QStringLiteral("127.0.0.1"), port, true);
        client->ReadTimeOutMs = 10000;
        // A server that never greets is given up on quickly.
        client->HelloTimeOutMs = plan.Faults.NoHello ? 300 : 10000;
        p.Clients.push_back(client);
    }
    p.Session->SetUser(kSessionUser, kSessionPassword);
    aScenario.Run(p);
    p.Session->SetStrStatus(QString());
    SetInternetStateOverride(nullptr);
}

TServerPlan Refusing(int32_t aCode)
{
    TServerPlan plan;
    plan.Faults.LogonErrorCode = aCode;
    return plan;
}

TServerPlan Silent()
{
    TServerPlan plan;
    plan.Faults.NoHello = true;
    return plan;
}

TServerPlan Dead()
{
    TServerPlan plan;
    plan.Dead = true;
    return plan;
}

// After a final refusal: the refusal is what the user sees, nothing is scheduled, and not
// even a late tick of the timer connects with the refused password.
void ExpectFinalRefusal(TPath &p, int32_t aCode)
{
    ASSERT_TRUE(WaitUntil([&] { return p.Bus.Count(RM_CONNECT_FAILD) >= 1; }, 10000));
    ASSERT_TRUE(p.AllThreadsEnded());
    Pump(100);
    EXPECT_EQ(p.Bus.Count(RM_CONNECT_FAILD), 1);
    EXPECT_EQ(p.Session->LastErrSender(), esServer);
    EXPECT_EQ(p.Session->LastErrCode(), aCode);
    EXPECT_EQ(GetClientErrorText(p.Session->LastErrSender(), p.Session->LastErrCode()), GetServerErrorText(aCode));
    EXPECT_FALSE(p.Session->ReconnectTimer()->isActive());
    EXPECT_TRUE(p.Session->CurrStrStatus().isEmpty());
    const int sessions = p.SessionsOnAllServers();
    p.Session->OnReconnectTimer();
    Pump(300);
    EXPECT_EQ(p.SessionsOnAllServers(), sessions);
    EXPECT_FALSE(p.Session->ReconnectTimer()->isActive());
}

} // namespace

TEST(SessionFailurePaths, Scenarios)
{
    const TPathScenario scenarios[] = {
        {"a refusal, then another server's logon times out", {Refusing(11), Silent()},
         [](TPath &p) {
             p.Session->SetStrStatus(QStringLiteral("OnLine"));
             ExpectFinalRefusal(p, 11);
         }},
        {"a server that cannot be reached, then a refusal", {Dead(), Refusing(11)},
         [](TPath &p) {
             p.Session->SetStrStatus(QStringLiteral("OnLine"));
             ExpectFinalRefusal(p, 11);
         }},
        {"two servers refusing at once", {Refusing(17), Refusing(17)},
         [](TPath &p) {
             p.Session->SetStrStatus(QStringLiteral("OnLine"));
             ExpectFinalRefusal(p, 17);
         }},
        {"a refused status with reconnection allowed waits ReconnectTimeOut and the network",
         {TServerPlan()},
         [](TPath &p) {
             p.Session->SetAllowReconnect(true);
             p.Session->SetReconnectTimeOut(90);
             SetInternetStateOverride([] { return isNotConnected; });
             ASSERT_TRUE(p.GoOnline());
             p.Fault(QStringLiteral("error:31:13")); // the next message refused with code 13
             p.Session->SetStrStatus(QStringLiteral("Away"));
             ASSERT_TRUE(WaitUntil([&] { return p.Bus.Count(RM_CONNECT_LOST) == 1; }, 10000));
             EXPECT_EQ(p.Bus.Last(RM_CONNECT_LOST)->WParam, static_cast<WPARAM>(esServer));
             EXPECT_EQ(p.Bus.Last(RM_CONNECT_LOST)->LParam, 13);
             EXPECT_FALSE(p.Session->IsOnline());
             EXPECT_TRUE(p.Session->State().Contains(ocsConnectLost));
             EXPECT_TRUE(p.Session->ReconnectTimer()->isActive());
             EXPECT_EQ(p.Session->ReconnectTimer()->interval(), 90000);
             EXPECT_TRUE(p.Session->ReconnectInternetCheck()->Active());
             // The network is back: the check fires the reconnect attempt at once.
             SetInternetStateOverride([] { return isConnected; });
             p.Session->ReconnectInternetCheck()->OnTimer();
             EXPECT_FALSE(p.Session->ReconnectInternetCheck()->Active());
             EXPECT_FALSE(p.Session->ReconnectTimer()->isActive());
             EXPECT_EQ(p.Session->ConnectTriesCount(), 1);
             EXPECT_TRUE(p.Session->State().Contains(ocsReconnecting));
         }},
        {"a refused status without reconnection stays offline", {TServerPlan()},
         [](TPath &p) {
             SetInternetStateOverride([] { return isNotConnected; });
             ASSERT_TRUE(p.GoOnline());
             p.Fault(QStringLiteral("error:31:13")); // the next message refused with code 13
             p.Session->SetStrStatus(QStringLiteral("Away"));
             ASSERT_TRUE(WaitUntil([&] { return !p.Session->IsOnline(); }, 10000));
             Pump(100);
             EXPECT_TRUE(p.Session->State().Contains(ocsConnectLost));
             EXPECT_FALSE(p.Session->ReconnectTimer()->isActive());
             EXPECT_FALSE(p.Session->ReconnectInternetCheck()->Active());
             EXPECT_EQ(p.Bus.Count(RM_CONNECT_LOST), 0);
         }},
        {"statuses that crossed on the wire: the current one is sent again", {TServerPlan()},
         [](TPath &p) {
             ASSERT_TRUE(p.GoOnline(QStringLiteral("A")));
             p.Session->SetStrStatus(QStringLiteral("B"));
             p.Session->SetStrStatus(QStringLiteral("C"));
             ASSERT_TRUE(WaitUntil([&] { return p.Statuses().size() == 4; }, 10000));
             ASSERT_TRUE(WaitUntil([&] { return !p.Session->State().Contains(ocsChangingStatus); }, 10000));
             Pump(200);
             EXPECT_EQ(p.Statuses(), (QStringList{"A", "B", "C", "C"}));
             EXPECT_TRUE(p.Session->IsOnline());
             EXPECT_EQ(p.Session->StrStatus(), QStringLiteral("C"));
         }},
        {"UpdateOnlineStatus sends what OnBeforeStatusSended makes of the status", {TServerPlan()},
         [](TPath &p) {
             ASSERT_TRUE(p.GoOnline(QStringLiteral("A")));
             int calls = 0;
             p.Session->OnBeforeStatusSended = [&](TComponent *, QString &aValue) {
                 ++calls;
                 aValue += QStringLiteral("|tag");
             };
             EXPECT_TRUE(p.Session->UpdateOnlineStatus());
             ASSERT_TRUE(WaitUntil([&] { return p.Statuses().size() == 2; }, 10000));
             EXPECT_EQ(p.Statuses().last(), QStringLiteral("A|tag"));
             EXPECT_EQ(calls, 1);
             Pump(200);
             EXPECT_TRUE(p.Session->IsOnline());
             p.Session->OnBeforeStatusSended = nullptr;
         }},
        {"OnBeforeStartOnlineSession runs a job at once, before the status", {TServerPlan()},
         [](TPath &p) {
             std::atomic<Integer> jobError{-100};
             p.Session->OnBeforeStartOnlineSession = [&](TComponent *aSender) {
                 auto *session = static_cast<TOnlineClient *>(aSender);
                 auto job = std::make_shared<TSIPMJob>(nullptr, 0, 1, 4, 2002, QByteArray("before the status"), 0);
                 session->ActiveCNClient()->ActivateJobNow(job);
                 jobError = job->ErrorCode();
             };
             ASSERT_TRUE(p.GoOnline());
             EXPECT_EQ(jobError.load(), 0);
             const auto received = p.Servers[0]->Session(0)->Received();
             ASSERT_GE(received.size(), 2u);
             EXPECT_EQ(received[0].Content, QByteArray("before the status"));
             EXPECT_EQ(received[1].MsgType, 1u);
         }},
        {"a connection closed by the server: a socket error, and the outcome of the message unknown",
         {TServerPlan()},
         [](TPath &p) {
             ASSERT_TRUE(p.GoOnline());
             p.Fault(QStringLiteral("drop:31")); // the next message read, then the connection closed
             TDelivered delivered;
             ASSERT_TRUE(p.Session->SendZUD(0, 5, 2002, 4, QStringLiteral("hello"), 0, delivered.Recorder()));
             ASSERT_TRUE(WaitUntil([&] { return delivered.Jobs.size() == 1; }, 10000));
             EXPECT_EQ(delivered.Jobs[0]->ErrorSender(), esUser);
             EXPECT_EQ(delivered.Jobs[0]->ErrorCode(), ueResultUnknown);
             ASSERT_TRUE(WaitUntil([&] { return p.Bus.Count(RM_CONNECT_LOST) == 1; }, 10000));
             EXPECT_EQ(p.Bus.Last(RM_CONNECT_LOST)->WParam, static_cast<WPARAM>(esClient));
             EXPECT_EQ(p.Bus.Last(RM_CONNECT_LOST)->LParam, KYT_SOCKET_CONN_CLOSED);
             EXPECT_EQ(GetClientErrorText(p.Session->LastErrSender(), p.Session->LastErrCode()),
                       QStringLiteral("соединение закрыто"));
             EXPECT_EQ(p.Session->ReconnectTimer()->interval(), 3000);
         }},
    };
    for (const TPathScenario &s : scenarios)
        RunScenario(s);
}

namespace {

// A container on one test server, logged on and idle.
struct TConnected
{
    explicit TConnected(const TFaultPlan &aFaults = TFaultPlan())
    {
        Server = StartServer(aFaults);
        // Only the ids are kept: the contents are let go as a consumer would.
        Container.OnRcvZUD = [this](const TIdJobPtr &aJob, bool &) {
            if (auto job = std::dynamic_pointer_cast<TRIPMJob>(aJob))
                Received.push_back(job->NumID);
        };
        AddLoopbackClient(Container, QStringLiteral("s"), Server->Port());
        Container.SetUser(kSessionUser, kSessionPassword);
        TDelivered first;
        Container.AddJob(std::make_shared<TKeepConnectJob>(first.Recorder()));
        Connected = WaitUntil([&] { return first.Jobs.size() == 1; }, 10000) && first.Jobs[0]->ErrorCode() == 0;
    }
    std::unique_ptr<TKytTestServer> Server;
    TClientContainer Container;
    std::vector<Cardinal> Received;
    bool Connected = false;
};

QByteArray BombFrame(uint32_t aNumID, int aInflatedSize)
{
    const QByteArray body =
        TFrame().U32(9).U32(aNumID).U32(2002).U32(4).U32(100).U32(0).Bytes(QByteArray(aInflatedSize, '\0')).Data();
    QByteArray zipped;
    ZlibCompress(body.constData(), static_cast<size_t>(body.size()), zipped);
    return TFrame().Byte(kCmdRIPM).Sized(zipped, true).Data();
}

Int64 StatusKb(const char *aField)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(aField))
            return line.mid(static_cast<qsizetype>(strlen(aField))).trimmed().split(' ').first().toLongLong();
    return 0;
}

Int64 PeakResidentKb()
{
    return StatusKb("VmHWM:");
}

// Starts the peak of the resident set afresh; returns the resident set now.
Int64 ResetPeakResidentKb()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
    return StatusKb("VmRSS:");
}

// Waits without letting the main thread deliver anything (a busy main thread), up to a
// guard of a minute.
void WaitWithoutDelivering(const std::function<bool()> &aCond)
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!aCond() && std::chrono::steady_clock::now() < guard)
        std::this_thread::yield();
}

} // namespace

TEST(SessionFailurePaths, AJobFinishedWhileTheUserDisconnectsKeepsItsResult)
{
    TConnected c;
    ASSERT_TRUE(c.Connected);
    std::atomic<bool> inDoneStep{false};
    std::atomic<bool> release{false};
    std::atomic<bool> doneStepOver{false};
    bool overAtDelivery = false;
    TDelivered delivered;
    auto job = std::make_shared<TKeepConnectJob>([&](const TIdJobPtr &aJob) {
        overAtDelivery = doneStepOver;
        delivered.Jobs.push_back(aJob);
    });
    job->OnAsyncJobDone = [&](const TIdJobPtr &, const TGetBooleanProc &) {
        inDoneStep = true;
        while (!release)
            std::this_thread::yield();
        doneStepOver = true;
    };
    c.Container.AddJob(job);
    ASSERT_TRUE(WaitUntil([&] { return inDoneStep.load(); }, 10000));
    c.Container.Disconnect();
    Pump(200);
    EXPECT_TRUE(delivered.Jobs.empty()); // one thread at a time: the done step still has it
    release = true;
    ASSERT_TRUE(WaitUntil([&] { return delivered.Jobs.size() == 1; }, 10000));
    EXPECT_TRUE(overAtDelivery);
    EXPECT_EQ(job->ErrorCode(), 0); // the server answered it
}

TEST(SessionFailurePaths, AGroupsDoneStepRunsOnTheConnectionThreadOnceAfterItsMembers)
{
    TConnected c;
    ASSERT_TRUE(c.Connected);
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> delivered{false};
    std::atomic<int> steps{0};
    std::thread::id stepThread = mainThread;
    int membersDoneAtStep = -1;
    bool deliveredBeforeStep = true;
    bool stopAsked = true;
    TIdJob *stepJob = nullptr;
    auto group = std::make_shared<TGroupOfJobs>(
        [&](const TIdJobPtr &) { delivered = true; },
        [&](const TIdJobPtr &aJob, const TGetBooleanProc &aStop) {
            stepThread = std::this_thread::get_id();
            membersDoneAtStep = static_cast<TGroupOfJobs &>(*aJob).CountDoneNoneError();
            deliveredBeforeStep = delivered;
            stopAsked = aStop();
            stepJob = aJob.get();
            ++steps;
        });
    group->AddJob(std::make_shared<TKeepConnectJob>());
    group->AddJob(std::make_shared<TKeepConnectJob>());
    c.Container.AddJob(group);
    ASSERT_TRUE(WaitUntil([&] { return delivered.load(); }, 10000));
    EXPECT_EQ(steps.load(), 1);
    EXPECT_NE(stepThread, mainThread);
    EXPECT_EQ(stepJob, group.get());
    EXPECT_EQ(membersDoneAtStep, 2);
    EXPECT_FALSE(deliveredBeforeStep);
    EXPECT_FALSE(stopAsked); // the thread goes on
    EXPECT_EQ(group->ErrorCode(), 0);
}

TEST(SessionFailurePaths, AGroupsDoneStepHearsThatItsThreadMustStop)
{
    TConnected c;
    ASSERT_TRUE(c.Connected);
    std::atomic<bool> inStep{false};
    std::atomic<bool> left{false};
    std::atomic<bool> stopAtStart{true};
    std::atomic<bool> stopHeard{false};
    auto group = std::make_shared<TGroupOfJobs>(nullptr, [&](const TIdJobPtr &, const TGetBooleanProc &aStop) {
        stopAtStart = aStop();
        inStep = true;
        // A long step asks between its pieces; a guard ends it if the question never turns.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!aStop() && std::chrono::steady_clock::now() < guard)
            std::this_thread::yield();
        stopHeard = aStop();
        left = true;
    });
    group->AddJob(std::make_shared<TKeepConnectJob>());
    c.Container.AddJob(group);
    ASSERT_TRUE(WaitUntil([&] { return inStep.load(); }, 10000));
    c.Container.Disconnect();
    ASSERT_TRUE(WaitUntil([&] { return left.load(); }, 40000));
    EXPECT_FALSE(stopAtStart.load());
    EXPECT_TRUE(stopHeard.load());
}

TEST(SessionFailurePaths, AFloodingServerIsHeldBackAndNothingConfirmedIsLost)
{
    TConnected c;
    ASSERT_TRUE(c.Connected);
    auto session = c.Server->Session(0);
    // Far more than the socket buffers hold, so the server must wait for the client.
    constexpr int kMessages = 4000; // within what the test server keeps of a session's confirmations
    const QByteArray content(4096, 'f');
    std::atomic<int> pushed{0};
    std::thread pusher([&] {
        for (int i = 1; i <= kMessages; ++i) {
            session->PushMessage(9, static_cast<uint32_t>(i), 2002, 4, 100, 0, content, false);
            ++pushed;
        }
    });
    TUnloadJobThread *uploader = c.Container.UploaderThread();
    // The main thread delivers nothing meanwhile: the queue fills up to its bound, and then
    // the connection stops reading.
    WaitWithoutDelivering([&] { return uploader->PeakQueuedJobs() >= TUnloadJobThread::MaxQueuedJobs; });
    // The test server queues what it cannot write yet, so its pusher is not held up
    // itself: what shows the client stopped reading is the bound holding below.
    ASSERT_TRUE(WaitUntil([&] { return c.Received.size() == static_cast<size_t>(kMessages); }, 120000));
    pusher.join();
    EXPECT_LE(uploader->PeakQueuedJobs(), TUnloadJobThread::MaxQueuedJobs);
    EXPECT_TRUE(session->WaitFor([](const TTestSession &s) { return s.Confirmed().size() == kMessages; }));
    for (int i = 0; i < kMessages; ++i)
        ASSERT_EQ(c.Received[static_cast<size_t>(i)], static_cast<Cardinal>(i + 1));
}

TEST(SessionFailurePaths, CompressedBombsAreBoundedByTheirKind)
{
    TConnected c;
    ASSERT_TRUE(c.Connected);
    auto session = c.Server->Session(0);
    // The frames are made before anything is measured: what the server holds is not the
    // client's.
    const QByteArray overLimit = BombFrame(1, 63 * 1024 * 1024);
    ASSERT_LT(overLimit.size(), 70 * 1024); // 64 KB on the wire, 63 MB inflated
    constexpr int kBombs = 20;
    std::vector<QByteArray> bombs;
    for (int i = 0; i < kBombs; ++i)
        bombs.push_back(BombFrame(static_cast<uint32_t>(i + 2), 7 * 1024 * 1024));
    const Int64 baseKb = ResetPeakResidentKb();

    // A bomb beyond what a message may hold is refused and not confirmed; the connection
    // goes on. Bombs within the bound are taken, and the queue's byte bound holds them back
    // while the main thread is busy.
    session->SendRaw(overLimit);
    std::thread pusher([&] {
        for (const QByteArray &frame : bombs)
            session->SendRaw(frame);
    });
    TUnloadJobThread *uploader = c.Container.UploaderThread();
    WaitWithoutDelivering([&] { return uploader->PeakQueuedBytes() >= TUnloadJobThread::MaxQueuedBytes; });
    EXPECT_GE(uploader->PeakQueuedBytes(), TUnloadJobThread::MaxQueuedBytes);
    ASSERT_TRUE(WaitUntil([&] { return c.Received.size() == static_cast<size_t>(kBombs); }, 120000));
    pusher.join();
    EXPECT_LE(uploader->PeakQueuedBytes(), TUnloadJobThread::MaxQueuedBytes + KYT_MAX_MESSAGE_CONTENT);
    for (Cardinal numId : c.Received)
        EXPECT_NE(numId, 1u);
    EXPECT_TRUE(session->WaitFor([](const TTestSession &s) { return s.Confirmed().size() == kBombs; }));
    for (const auto &id : session->Confirmed())
        EXPECT_NE(id.second, 1u);
    // For the record (the sanitizers' own bookkeeping counts in here too).
    std::cout << "[ memory   ] peak resident growth " << (PeakResidentKb() - baseKb) / 1024 << " MB for " << kBombs
              << " messages of 7 MB inflated and one of 63 MB" << std::endl;
}
