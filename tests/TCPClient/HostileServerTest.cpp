// The connection against a test server that misbehaves on purpose: pushes flooding in while
// a request waits for its answer, pushes that never let the answer come, a message whose
// declared size is dripped byte by byte, plain messages above their cap, receipts that never
// end, and a server refusing every session key. What must hold: a message is confirmed only
// once it was delivered, memory stays bounded (the connection stops reading instead), every
// wait ends, and what the user sees has its class, code and text.
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/UnloadJobThread.h"

#include "tests/TCPClient/BusRecorder.h"
#include "tests/TCPClient/SessionFixture.h"
#include "TestConsole.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

using namespace kyttest;

namespace {

// A container logged on to one test server, with the server's session and what was
// delivered to the consumer (on the main thread).
struct THostile
{
    explicit THostile(const std::function<void(TIdBaseClient &)> &aSetUp = {})
    {
        Server = StartServer();
        Container.OnRcvZUD = [this](const TIdJobPtr &aJob, bool &) {
            if (auto job = std::dynamic_pointer_cast<TRIPMJob>(aJob))
                Delivered.push_back(job->NumID);
        };
        AddLoopbackClient(Container, QStringLiteral("s"), Server->Port());
        Client = Container.GetClientByIndex(0);
        if (aSetUp)
            aSetUp(*Client);
        Container.SetUser(kSessionUser, kSessionPassword);
        TDelivered first;
        Container.AddJob(std::make_shared<TKeepConnectJob>(first.Recorder()));
        Connected = WaitUntil([&] { return first.Jobs.size() == 1; }, 10000) && first.Jobs[0]->ErrorCode() == 0;
        Session = Server->Session(0);
    }
    void Fault(const QString &aSpec)
    {
        QString error;
        EXPECT_TRUE(ApplyFaultSpec(*Server, aSpec, error)) << Str(error);
    }
    // A private message to the second user, whose answer the server's faults hold back.
    std::shared_ptr<TSIPMJob> Send(TDelivered &aDelivered)
    {
        auto job = std::make_shared<TSIPMJob>(aDelivered.Recorder(), 0, 1, 4, 2002, QByteArray("a request"), 0);
        Container.AddJob(job);
        return job;
    }
    std::set<Cardinal> DeliveredSet() const { return std::set<Cardinal>(Delivered.begin(), Delivered.end()); }

    std::unique_ptr<TKytTestServer> Server;
    TClientContainer Container;
    TIdBaseClient *Client = nullptr;
    std::shared_ptr<TTestSession> Session;
    std::vector<Cardinal> Delivered;
    bool Connected = false;
};

// Waits without letting the main thread deliver anything (a busy main thread), up to a
// guard of a minute.
bool WaitBusy(const std::function<bool()> &aCond)
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!aCond()) {
        if (std::chrono::steady_clock::now() >= guard)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

TEST(HostileServer, PushesDuringARequestWaitUnderTheBoundAndAreConfirmedOnlyOnceDelivered)
{
    THostile h;
    ASSERT_TRUE(h.Connected);
    // Far more than the bound of the queue for the main thread, pushed before the answer.
    h.Fault(QStringLiteral("flood:31:3000:1024"));
    TDelivered sent;
    h.Send(sent);
    TUnloadJobThread *uploader = h.Container.UploaderThread();
    // The main thread delivers nothing meanwhile: the queue fills up to its bound, and the
    // connection stops reading there, however many the server has pushed.
    ASSERT_TRUE(WaitBusy([&] { return uploader->PeakQueuedJobs() >= TUnloadJobThread::MaxQueuedJobs; }));
    EXPECT_LE(uploader->PeakQueuedJobs(), TUnloadJobThread::MaxQueuedJobs);
    EXPECT_LE(h.Client->QueuedJobCount(), 1);
    // Nothing was delivered, so nothing is confirmed: the server still holds every message.
    EXPECT_TRUE(h.Session->Confirmed().empty());

    // The server ends the session now, as a flood cut short would.
    h.Session->Close();
    ASSERT_TRUE(WaitUntil([&] { return sent.Jobs.size() == 1; }, 10000));
    EXPECT_EQ(sent.Jobs[0]->ErrorCode(), ueResultUnknown);
    Pump(200);
    // What was delivered was never confirmed on a connection that is gone; what the server
    // was told we have, we have.
    const std::set<Cardinal> delivered = h.DeliveredSet();
    EXPECT_GE(delivered.size(), TUnloadJobThread::MaxQueuedJobs);
    for (const auto &id : h.Session->Confirmed())
        EXPECT_TRUE(delivered.count(id.second)) << id.second;
}

TEST(HostileServer, AFloodDuringARequestIsDeliveredWholeThenConfirmed)
{
    THostile h;
    ASSERT_TRUE(h.Connected);
    constexpr int kMessages = 2000;
    h.Fault(QStringLiteral("flood:31:%1:256").arg(kMessages));
    TDelivered sent;
    h.Send(sent);
    ASSERT_TRUE(WaitUntil([&] { return sent.Jobs.size() == 1; }, 60000));
    EXPECT_EQ(sent.Jobs[0]->ErrorCode(), 0); // the answer after the flood still counts
    ASSERT_TRUE(WaitUntil([&] { return h.Delivered.size() == static_cast<size_t>(kMessages); }, 60000));
    EXPECT_LE(h.Container.UploaderThread()->PeakQueuedJobs(), TUnloadJobThread::MaxQueuedJobs);
    for (size_t i = 1; i < h.Delivered.size(); ++i)
        ASSERT_LT(h.Delivered[i - 1], h.Delivered[i]); // in the order pushed
    // Each is confirmed once delivered, between the jobs that follow.
    h.Container.AddJob(std::make_shared<TKeepConnectJob>());
    EXPECT_TRUE(h.Session->WaitFor([](const TTestSession &s) { return s.Confirmed().size() == kMessages; }));
    const std::set<Cardinal> delivered = h.DeliveredSet();
    for (const auto &id : h.Session->Confirmed())
        EXPECT_TRUE(delivered.count(id.second)) << id.second;
}

TEST(HostileServer, PushesDoNotKeepAnUnansweredRequestWaiting)
{
    // A message every 50 ms, and never the answer: the answer's wait is not restarted by them.
    THostile h([](TIdBaseClient &c) { c.ReadTimeOutMs = 600; });
    ASSERT_TRUE(h.Connected);
    h.Fault(QStringLiteral("trickle:31:50"));
    TDelivered sent;
    h.Send(sent);
    ASSERT_TRUE(WaitUntil([&] { return sent.Jobs.size() == 1; }, 10000));
    EXPECT_EQ(sent.Jobs[0]->ErrorSender(), esUser);
    EXPECT_EQ(sent.Jobs[0]->ErrorCode(), ueResultUnknown);
    EXPECT_FALSE(h.Delivered.empty());
}

TEST(HostileServer, PushesDuringAWaitThatGoesOnAreDeliveredBeforeTheAnswer)
{
    // Pushes read during a request's wait are held to go on together, but not until the
    // answer: here it never comes, and they are delivered all the same, in order.
    THostile h;
    ASSERT_TRUE(h.Connected);
    h.Fault(QStringLiteral("trickle:31:50"));
    TDelivered sent;
    h.Send(sent);
    ASSERT_TRUE(WaitUntil([&] { return h.Delivered.size() >= 3; }, 10000));
    EXPECT_TRUE(sent.Jobs.empty());
    for (size_t i = 1; i < h.Delivered.size(); ++i)
        EXPECT_LT(h.Delivered[i - 1], h.Delivered[i]);
}

TEST(HostileServer, ADrippedMessageIsGivenUpAtTheCapAndTheJobsBehindItAreDecided)
{
    // Each byte comes well within the read time-out; a declaration of 4 MB at 20 bytes a
    // second would take days.
    THostile h([](TIdBaseClient &c) {
        c.ReadTimeOutMs = 1000;
        c.ReadCapMs = 1500;
    });
    ASSERT_TRUE(h.Connected);
    h.Fault(QStringLiteral("drip:31:50:4000000"));
    TDelivered sent, behind;
    h.Send(sent);
    h.Container.AddJob(std::make_shared<TKeepConnectJob>(behind.Recorder()));
    ASSERT_TRUE(WaitUntil([&] { return sent.Jobs.size() == 1 && behind.Jobs.size() == 1; }, 10000));
    EXPECT_EQ(sent.Jobs[0]->ErrorCode(), ueResultUnknown);
    EXPECT_EQ(behind.Jobs[0]->ErrorSender(), esUser);
    EXPECT_EQ(behind.Jobs[0]->ErrorCode(), ueTimeOut);
    EXPECT_TRUE(h.Delivered.empty());
}

TEST(HostileServer, APlainMessageAboveItsCapIsPassedOverAndNotConfirmed)
{
    THostile h;
    ASSERT_TRUE(h.Connected);
    h.Session->PushMessage(9, 1, 2002, 4, 100, 0, QByteArray(KYT_MAX_MESSAGE_CONTENT + 1, 'p'), false);
    h.Session->PushMessage(9, 2, 2002, 4, 100, 0, QByteArray("the next one"), false);
    ASSERT_TRUE(WaitUntil([&] { return !h.Delivered.empty(); }, 30000));
    EXPECT_EQ(h.Delivered, std::vector<Cardinal>{2});
    h.Container.AddJob(std::make_shared<TKeepConnectJob>());
    EXPECT_TRUE(h.Session->WaitFor([](const TTestSession &s) { return !s.Confirmed().empty(); }));
    EXPECT_EQ(h.Session->Confirmed(), (std::vector<std::pair<uint32_t, uint32_t>>{{9, 2}}));
    EXPECT_TRUE(h.Client->Connected());
}

TEST(HostileServer, AMessageItsStoreCouldNotKeepIsNotConfirmed)
{
    THostile h;
    ASSERT_TRUE(h.Connected);
    // The consumer's store fails for the first message (its database closed, say).
    h.Container.OnRcvZUD = [&h](const TIdJobPtr &aJob, bool &) {
        auto job = std::dynamic_pointer_cast<TRIPMJob>(aJob);
        job->DBStored = true;
        job->DBSoringResult = job->NumID != 1;
        h.Delivered.push_back(job->NumID);
    };
    h.Session->PushMessage(9, 1, 2002, 4, 100, 0, QByteArray("not kept"), false);
    h.Session->PushMessage(9, 2, 2002, 4, 100, 0, QByteArray("kept"), false);
    ASSERT_TRUE(WaitUntil([&] { return h.Delivered.size() == 2; }, 10000));
    h.Container.AddJob(std::make_shared<TKeepConnectJob>());
    EXPECT_TRUE(h.Session->WaitFor([](const TTestSession &s) { return !s.Confirmed().empty(); }));
    EXPECT_EQ(h.Session->Confirmed(), (std::vector<std::pair<uint32_t, uint32_t>>{{9, 2}}));
}

TEST(HostileServer, AReceiptThatNeverEndsFailsWithAnErrorTheUserCanRead)
{
    struct TCase
    {
        const char *what;
        const char *fault;
        std::function<void(TIdBaseClient &)> bounds;
        TUserError code;
    };
    const TCase cases[] = {
        {"empty chunks, no record ever", "endless:10", [](TIdBaseClient &c) { c.ReceiptIdleMs = 400; }, ueTimeOut},
        {"records without end: the chunk count", "endless:10:16", [](TIdBaseClient &c) { c.ReceiptMaxChunks = 300; },
         ueDataTooLarge},
        {"records without end: the bytes", "endless:10:1000", [](TIdBaseClient &c) { c.ReceiptMaxBytes = 100000; },
         ueDataTooLarge},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        THostile h(c.bounds);
        ASSERT_TRUE(h.Connected);
        h.Fault(QString::fromLatin1(c.fault));
        TDelivered done;
        auto job = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 1006, 0);
        job->OnJobDone = done.Recorder();
        h.Container.AddJob(job);
        ASSERT_TRUE(WaitUntil([&] { return done.Jobs.size() == 1; }, 20000));
        EXPECT_EQ(job->ErrorSender(), esUser);
        EXPECT_EQ(job->ErrorCode(), c.code);
        EXPECT_FALSE(job->ErrorString().isEmpty());
        EXPECT_EQ(job->ErrorString(), GetErrorTextBySender(esUser, c.code));
    }
}

TEST(HostileServer, AReceiptFailingInAGroupGivesTheGroupItsError)
{
    // As the catalogue requests its types: the group's error is what the user is shown.
    THostile h([](TIdBaseClient &c) { c.ReceiptIdleMs = 400; });
    ASSERT_TRUE(h.Connected);
    h.Fault(QStringLiteral("endless:10"));
    TDelivered done;
    auto group = std::make_shared<TGroupOfJobs>(done.Recorder());
    group->KeepAllNoError = false;
    auto receipt = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 1006, 0);
    auto after = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 200, 0);
    group->AddJob(receipt);
    group->AddJob(after);
    h.Container.AddJob(group);
    ASSERT_TRUE(WaitUntil([&] { return done.Jobs.size() == 1; }, 20000));
    EXPECT_EQ(group->ErrorCode(), ueTimeOut);
    EXPECT_EQ(receipt->ErrorCode(), ueTimeOut);
    EXPECT_EQ(group->FirstError(), GetUserErrorText(ueTimeOut));
    EXPECT_EQ(after->ErrorCode(), ueTimeOut); // never ran: it shares the failure
}

TEST(HostileServer, ARefusalOfEverySessionKeyReachesTheUserWithClassCodeAndText)
{
    TFaultPlan faults;
    faults.InvalidSKCount = 1000;
    auto server = StartServer(faults);
    TOnlineClient session(nullptr);
    TBusRecorder bus;
    AddLoopbackClient(session, QStringLiteral("s"), server->Port());
    session.SetUser(kSessionUser, kSessionPassword);
    session.SetStrStatus(QStringLiteral("OnLine"));
    ASSERT_TRUE(WaitUntil([&] { return bus.Count(RM_CONNECT_FAILD) >= 1; }, 10000));
    const TBusMessage *failed = bus.Last(RM_CONNECT_FAILD);
    EXPECT_EQ(failed->WParam, static_cast<WPARAM>(esUser));
    EXPECT_EQ(failed->LParam, ueKeysRefused);
    EXPECT_EQ(GetClientErrorText(esUser, ueKeysRefused), QStringLiteral("Сервер отклонил ключи сеанса"));
    session.SetStrStatus(QString());
}

TEST(HostileServer, MessagesOfADeliveryRunAreConfirmedOnlyOnceTheRunIsStored)
{
    THostile h;
    ASSERT_TRUE(h.Connected);
    // The store's batch is lost for the first messages (a disk full at the commit, say):
    // none of them may be confirmed, though each was delivered.
    bool commitHolds = false;
    int runs = 0;
    size_t confirmedAtCommit = 0;
    h.Container.OnDeliveryRunEnd = [&](bool &aStored) {
        ++runs;
        confirmedAtCommit = std::max(confirmedAtCommit, h.Session->Confirmed().size());
        aStored = commitHolds;
    };
    for (Cardinal num = 1; num <= 5; ++num)
        h.Session->PushMessage(9, num, 2002, 4, 100, 0, QByteArray("lost with its batch"), false);
    ASSERT_TRUE(WaitUntil([&] { return h.Delivered.size() == 5; }, 10000));
    EXPECT_GE(runs, 1);

    commitHolds = true;
    h.Session->PushMessage(9, 6, 2002, 4, 100, 0, QByteArray("kept"), false);
    ASSERT_TRUE(WaitUntil([&] { return h.Delivered.size() == 6; }, 10000));
    EXPECT_TRUE(h.Session->WaitFor([](const TTestSession &s) { return !s.Confirmed().empty(); }));
    h.Container.AddJob(std::make_shared<TKeepConnectJob>());
    TDelivered probe;
    h.Container.AddJob(std::make_shared<TKeepConnectJob>(probe.Recorder()));
    ASSERT_TRUE(WaitUntil([&] { return probe.Jobs.size() == 1; }, 10000));
    EXPECT_EQ(h.Session->Confirmed(), (std::vector<std::pair<uint32_t, uint32_t>>{{9, 6}}));
    EXPECT_EQ(confirmedAtCommit, 0u) << "a message was confirmed before its run was stored";
}
