// The connection and its thread against test servers and test proxies on loopback:
// session-ending jobs, the keep-alive rule, proxies carrying a full logon, line reads with a
// time-out, and the log kept free of secrets.
#include "TCPClient/ClientContainer.h"
#include "TCPClient/IdBaseClient.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/SessionServices.h"

#include "SDK/KYTHandler.h"
#include "platform/DateTime.h"

#include "tools/testproxy/TestProxy.h"
#include "tests/TCPClient/SessionFixture.h"

#include <QRegularExpression>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kyttest;

namespace {

// A container that records the hooks its connections call.
class TRecordingContainer : public TClientContainer
{
public:
    // Stopping has to happen here, while the lists and overrides below still exist. Once the base
    // destructor runs, the lists are gone and hook calls no longer reach this class.
    ~TRecordingContainer() override { StopClients(); }

    void DoDisconnectedByJob(bool aForReconnect) override
    {
        EndedByJob.push_back(aForReconnect);
        TClientContainer::DoDisconnectedByJob(aForReconnect);
    }
    // Records the delay and leaves the base method out, so no new session really starts. The
    // reconnect test relies on this when it expects the server to have seen a single session.
    void StartNewSessionAfter(Integer aDelayMs) override { NewSessionDelays.push_back(aDelayMs); }
    // Notes the loss before passing it on, so the record is there whatever the base handling does
    // next.
    void DoConnectLostEvent(TIdBaseClient *aClient, TErrorSender aErrSender, Integer aErrCode) override
    {
        Lost.emplace_back(aErrSender, aErrCode);
        TClientContainer::DoConnectLostEvent(aClient, aErrSender, aErrCode);
    }

    std::vector<bool> EndedByJob;
    std::vector<Integer> NewSessionDelays;
    std::vector<std::pair<TErrorSender, Integer>> Lost;
};

// Brings a container online on one server and waits until its connection is idle.
void GoOnline(TClientContainer &aContainer, TKytTestServer &aServer)
{
    // An ASSERT in this helper leaves the helper alone, not the calling test, which then runs on
    // with an offline container.
    AddLoopbackClient(aContainer, QStringLiteral("s"), aServer.Port());
    aContainer.SetUser(kSessionUser, kSessionPassword);
    TDelivered delivered;
    // A keep-alive job serves as the trigger: it can succeed once the connection is up and logged
    // on. The server has thus already counted one keep-alive when this returns.
    aContainer.AddJob(std::make_shared<TKeepConnectJob>(delivered.Recorder()));
    ASSERT_TRUE(WaitUntil([&] { return delivered.Jobs.size() == 1; }, 10000));
    ASSERT_EQ(delivered.Jobs[0]->ErrorCode(), 0) << Str(delivered.Jobs[0]->ErrorString());
}

} // namespace

TEST(IdBaseClient, SessionEndingJobsByReason)
{
    // These reasons end the session; reason 5, tested further down, is merely reported to the
    // server.
    for (Integer reason : {0, 3, 44}) {
        SCOPED_TRACE(reason);
        auto server = StartServer();
        TRecordingContainer container;
        GoOnline(container, *server);
        auto job = std::make_shared<TIdDisconnectJob>();
        job->DisconnectCode = reason;
        container.AddJob(job);
        auto session = server->Session(0);
        ASSERT_TRUE(WaitUntil([&] { return session->Closed(); }, 10000));
        EXPECT_EQ(session->EndReason(), reason);
        ASSERT_TRUE(WaitUntil([&] { return container.EndedByJob.size() == 1; }));
        EXPECT_FALSE(container.EndedByJob[0]);
        EXPECT_TRUE(container.NewSessionDelays.empty());
        EXPECT_FALSE(container.Connected());
        EXPECT_EQ(container.ActiveCNClient(), nullptr);
        // The thread may still be winding down after the hook was called, so its end is waited for
        // and not checked at once.
        ASSERT_TRUE(WaitUntil([&] { return !container.GetClientByIndex(0)->HasThread(); }));
    }
}

TEST(IdBaseClient, ReconnectJobAsksForANewSession)
{
    auto server = StartServer();
    TRecordingContainer container;
    GoOnline(container, *server);
    container.DisconnectAndStartNewSession();
    container.DisconnectAndStartNewSession(); // one is pending already
    ASSERT_TRUE(WaitUntil([&] { return container.EndedByJob.size() == 1; }, 10000));
    EXPECT_TRUE(container.EndedByJob[0]);
    // Two requests were made, but the second found the first pending: one end, one delay.
    ASSERT_EQ(container.NewSessionDelays.size(), 1u);
    EXPECT_EQ(container.NewSessionDelays[0], 2000);
    EXPECT_EQ(server->Session(0)->EndReason(), 0);
    EXPECT_EQ(server->SessionCount(), 1);
}

TEST(IdBaseClient, OtherReasonIsReportedAndTheConnectionStays)
{
    auto server = StartServer();
    // Guards the bytes that the server's command handler writes and the test body reads.
    std::mutex lock;
    QByteArray reported;
    server->SetCommand(kCmdERR, [&](TTestSession &s) {
        const QByteArray words = s.ReadExact(12);
        std::lock_guard<std::mutex> g(lock);
        reported = words;
        return true;
    });
    TRecordingContainer container;
    GoOnline(container, *server);
    TDelivered delivered;
    auto job = std::make_shared<TIdDisconnectJob>(delivered.Recorder());
    job->DisconnectCode = 5;
    container.AddJob(job);
    // Queued behind the disconnect job to show that the connection still works: its success needs
    // a live session, and its arrival proves that the first job is done.
    auto probe = std::make_shared<TKeepConnectJob>(delivered.Recorder());
    container.AddJob(probe);
    ASSERT_TRUE(WaitUntil([&] { return delivered.Jobs.size() == 2; }, 10000));
    EXPECT_EQ(delivered.Jobs[0], job);
    EXPECT_EQ(probe->ErrorCode(), 0);
    {
        std::lock_guard<std::mutex> g(lock);
        // Twelve bytes: the reason 5 with its low byte first, then eleven zero bytes.
        EXPECT_EQ(reported, QByteArray::fromHex("050000000000000000000000"));
    }
    EXPECT_TRUE(container.Connected());
    EXPECT_TRUE(container.EndedByJob.empty());
}

TEST(IdBaseClient, ServerEndingTheSessionIsALossWithItsReason)
{
    auto server = StartServer();
    TRecordingContainer container;
    GoOnline(container, *server);
    server->Session(0)->SendEnd(44);
    ASSERT_TRUE(WaitUntil([&] { return !container.Lost.empty(); }, 10000));
    // An end sent by the server arrives as a loss with esServer and the server's reason, whereas
    // the same code 44 in a local job goes through DoDisconnectedByJob.
    EXPECT_EQ(container.Lost[0], std::make_pair(esServer, Integer(44)));
    EXPECT_EQ(container.ActiveCNClient(), nullptr);
    // Leaves time for a second loss event to turn up, since its absence cannot be waited for.
    Pump(200);
    EXPECT_EQ(container.Lost.size(), 1u); // the closed socket does not count twice
}

TEST(IdBaseClient, KeepAliveOnlyAfterMoreThanTheIdleTimeAndOnlyWhenWanted)
{
    // Atomic because the test moves the clock while the connection's thread may be reading it.
    std::atomic<UInt64> ticks{1000000};
    SetTickCountOverride([&] { return ticks.load(); });
    // Takes the override away on any exit, including a failed ASSERT. Declared after ticks and
    // before the container, it is destroyed after the container has gone and before the clock the
    // override reads.
    struct Restore
    {
        ~Restore() { SetTickCountOverride(nullptr); }
    } restore;

    TKYTEvents bus;
    std::vector<LPARAM> idle;
    bus.SetOnKYTMessage([&](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_KYTCENTER_IDLE) {
            EXPECT_EQ(aMsg.WParam, 0u);
            idle.push_back(aMsg.LParam);
        }
    });

    auto server = StartServer();
    TClientContainer container;
    GoOnline(container, *server);
    auto session = server->Session(0);
    ASSERT_EQ(session->KeepAlives(), 1); // the job that brought it online

    // Not wanted: no probe, however long the line is idle; the idle period starts anew.
    TIdBaseClient *client = container.ActiveCNClient();
    ticks += 60000;
    const UInt64 lastWork = ticks.load();
    // The wait matters: the idle period must have restarted at 1060000 before the clock moves
    // again, or the limits tested below would count from another moment.
    ASSERT_TRUE(WaitUntil([&] { return client->LastWorkTime() == static_cast<Cardinal>(lastWork); }));
    Pump(200);
    EXPECT_EQ(session->KeepAlives(), 1);

    container.SetKeepConnectionAlive(true);
    // Exactly 20000 after the last work is still too early for a probe; one tick more, at 20001,
    // sets it off.
    ticks = lastWork + 20000;
    Pump(300);
    EXPECT_EQ(session->KeepAlives(), 1);
    ticks = lastWork + 20001;
    ASSERT_TRUE(WaitUntil([&] { return session->KeepAlives() == 2 && idle.size() == 1; }, 5000));
    EXPECT_EQ(idle[0], 1);
    // The clock now stands still, so the probe just sent has restarted the idle period and no
    // third keep-alive may follow.
    Pump(300);
    EXPECT_EQ(session->KeepAlives(), 2);
}

TEST(IdBaseClient, ProxiesCarryAFullLogon)
{
    struct Case
    {
        const char *Name;
        TTestProxyKind Kind;
        TTestProxyAuth Auth;
        TProxyType Type;
    };
    const Case cases[] = {
        {"socks5", TTestProxyKind::Socks5, TTestProxyAuth::None, ptSocks5},
        {"socks5 user", TTestProxyKind::Socks5, TTestProxyAuth::UserPassword, ptSocks5},
        {"http digest", TTestProxyKind::HttpConnect, TTestProxyAuth::Digest, ptHTTPS},
        {"http basic", TTestProxyKind::HttpConnect, TTestProxyAuth::Basic, ptHTTPS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TSessionServices session; // holds the proxy settings
        TTestProxyOptions options;
        options.Kind = c.Kind;
        options.Auth = c.Auth;
        options.User = "proxyuser";
        options.Password = "proxy-secret-pass";
        TTestProxy proxy(options);
        proxy.Start();
        TProxyInfo info;
        info.Enabled = true;
        info.ProxyType = c.Type;
        info.ProxyHost = QStringLiteral("127.0.0.1");
        info.ProxyPort = proxy.Port();
        // User and password are filled in for all four cases, but this flag stays off for the
        // plain SOCKS case, where the proxy asks for none.
        info.ProxyUseAuth = c.Auth != TTestProxyAuth::None;
        info.ProxyUser = QStringLiteral("proxyuser");
        info.ProxyPass = QStringLiteral("proxy-secret-pass");
        SetProxyInfo(info);

        auto server = StartServer();
        TClientContainer container;
        TLogLines log;
        // Attached before going online, so that the exchange with the proxy is among the lines
        // searched below.
        log.Attach(container);
        GoOnline(container, *server);
        SetProxyInfo(TProxyInfo());
        // One tunnel shows that the logon really went through the proxy and not straight to the
        // loopback server.
        EXPECT_EQ(proxy.TunnelCount(), 1);
        EXPECT_TRUE(server->Session(0)->LoggedOn());
        for (const QString &line : log.Lines()) {
            EXPECT_FALSE(line.contains(QStringLiteral("proxy-secret-pass"))) << Str(line);
            EXPECT_FALSE(line.contains(QStringLiteral("cHJveHl1c2VyOnByb3h5LXNlY3JldC1wYXNz"))) << Str(line);
        }
        if (c.Type == ptHTTPS) {
            // Shows that the proxy exchange was logged at all; without this, the checks for the
            // password would also pass on a log that missed it.
            EXPECT_TRUE(log.Contains(QStringLiteral("HTTP s--> ")));
        }
    }
}

// The proxy settings are the session set's: none is enabled without one (and none may be
// set), a fresh set starts without, and ending it gives the earlier set's back.
TEST(IdBaseClient, TheProxySettingsAreTheSessionSets)
{
    // The test needs a start without any session set; one left over from elsewhere would make the
    // first SetProxyInfo succeed.
    ASSERT_EQ(TSessionServices::Current(), nullptr);
    TProxyInfo info;
    info.Enabled = true;
    info.ProxyHost = QStringLiteral("proxy.example");
    EXPECT_THROW(SetProxyInfo(info), EServicesMissing);
    EXPECT_FALSE(GetProxyInfo().Enabled);
    {
        TSessionServices outer;
        EXPECT_FALSE(GetProxyInfo().Enabled);
        SetProxyInfo(info);
        EXPECT_EQ(GetProxyInfo().ProxyHost, QStringLiteral("proxy.example"));
        {
            TSessionServices inner;
            // The inner set does not inherit the outer one's proxy, and its end leaves the outer
            // settings as they were.
            EXPECT_FALSE(GetProxyInfo().Enabled);
        }
        EXPECT_TRUE(GetProxyInfo().Enabled);
    }
    EXPECT_FALSE(GetProxyInfo().Enabled);
}

TEST(IdBaseClient, HttpProxyWantingCredentialsThatAreNotConfigured)
{
    TSessionServices session; // holds the proxy settings
    TTestProxyOptions options;
    options.Kind = TTestProxyKind::HttpConnect;
    options.Auth = TTestProxyAuth::Digest;
    options.User = "u";
    options.Password = "p";
    TTestProxy proxy(options);
    proxy.Start();
    TProxyInfo info;
    info.Enabled = true;
    info.ProxyType = ptHTTPS;
    info.ProxyHost = QStringLiteral("127.0.0.1");
    info.ProxyPort = proxy.Port();
    // ProxyUseAuth, user and password are left at their defaults while the proxy insists on
    // Digest, so its 407 cannot be answered.
    SetProxyInfo(info);
    auto server = StartServer();
    TRecordingContainer container;
    TLogLines log;
    log.Attach(container);
    AddLoopbackClient(container, QStringLiteral("s"), server->Port());
    container.SetUser(kSessionUser, kSessionPassword);
    TDelivered delivered;
    container.AddJob(std::make_shared<TKeepConnectJob>(delivered.Recorder()));
    // The job comes back to its recorder although no connection was made; GoOnline is not used
    // here because it expects the job to succeed.
    ASSERT_TRUE(WaitUntil([&] { return delivered.Jobs.size() == 1; }, 10000));
    SetProxyInfo(TProxyInfo());
    EXPECT_TRUE(log.Contains(QStringLiteral("HTTPS Proxy Error 407")));
    ASSERT_EQ(container.Lost.size(), 1u);
    // The refusal came from the proxy, so the loss is not put down to the server as a session end
    // would be, and no session ever reached it.
    EXPECT_EQ(container.Lost[0].first, esNone);
    EXPECT_EQ(server->SessionCount(), 0);
}

TEST(IdBaseClient, ReadLnNowHasATimeOut)
{
    // A peer that sends one line and then half of another.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at zero, so the system picks a free one; getsockname below reads it back
    // for the client.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    std::thread peer([listener] {
        const int fd = ::accept(listener, nullptr, nullptr);
        const char text[] = "status ok\r\npartial";
        // One less than the array size, to keep the terminating zero byte off the wire.
        [[maybe_unused]] const ssize_t n = ::send(fd, text, sizeof text - 1, 0);
        char sink[16];
        // Holding the socket open makes the client's second read meet silence. Closing here would
        // end it with a lost connection and not with the time-out under test.
        [[maybe_unused]] const ssize_t r = ::recv(fd, sink, sizeof sink, 0); // until the client closes
        ::close(fd);
    });

    TIdBaseClient client;
    client.SetLogName(QStringLiteral("MGMT "));
    client.SetHost(QStringLiteral("127.0.0.1"));
    client.SetPort(ntohs(addr.sin_port));
    client.TryConnect();
    // The line is returned without its line end. The following read has just "partial" to work
    // with and must give up after its time-out.
    EXPECT_EQ(client.ReadLnNow(5000), QByteArray("status ok"));
    EXPECT_THROW(client.ReadLnNow(200), TReadTimeOutException);
    // Has to come before the join: the peer sits in recv until this side closes, so joining first
    // would wait for ever.
    client.Disconnect();
    peer.join();
    ::close(listener);
}

TEST(IdBaseClient, ReportNamesTheWebSessionByATagOnly)
{
    EXPECT_EQ(WebSessionLogTag(0), QStringLiteral("0"));
    // The tag is stable for one id and differs between these two, so log lines of one session can
    // be matched without showing the id itself.
    EXPECT_EQ(WebSessionLogTag(5001), WebSessionLogTag(5001));
    EXPECT_NE(WebSessionLogTag(5001), WebSessionLogTag(5002));
    EXPECT_FALSE(WebSessionLogTag(5001).contains(QStringLiteral("5001")));

    auto server = StartServer();
    TClientContainer container;
    TLogLines log;
    log.Attach(container);
    GoOnline(container, *server);
    const Cardinal webSession = server->Session(0)->WebSessionId();
    ASSERT_EQ(container.ActiveWebSessionID(), webSession);
    const QString report = container.ActiveCNClient()->GetReport();
    EXPECT_TRUE(report.startsWith(QStringLiteral("s:")));
    EXPECT_TRUE(report.endsWith(QStringLiteral(" web_session_id=") + WebSessionLogTag(webSession)));
    // Word boundaries keep a longer number that merely contains the id's digits from counting as a
    // leak.
    const QRegularExpression id(QStringLiteral("\\b%1\\b").arg(webSession));
    for (const QString &line : log.Lines())
        EXPECT_FALSE(id.match(line).hasMatch()) << Str(line);
}

namespace {

// A channel whose bytes come one at a time, each aGapMs after the last on a fake clock that
// the waits move on.
class TDripChannel : public TKYTByteChannel
{
public:
    TDripChannel(Cardinal &aClock, Cardinal aGapMs, QByteArray aBytes)
        : FClock(aClock), FGapMs(aGapMs), FBytes(std::move(aBytes)), FWaitLeft(aGapMs)
    {
    }
    // Moves the fake clock by the time a real wait would have taken. With a gap of 1000 and waits
    // of 400, two calls fail and leave 600 and then 200; the third adds 200 and reports a byte,
    // 1000 in all. Once the bytes run out it fails without moving the clock.
    bool WaitForData(Cardinal aTimeOutMs) override
    {
        if (FReady || FPos >= FBytes.size())
            return FReady;
        if (FWaitLeft > aTimeOutMs) {
            FClock += aTimeOutMs;
            FWaitLeft -= aTimeOutMs;
            return false;
        }
        FClock += FWaitLeft;
        FWaitLeft = FGapMs;
        FReady = true;
        return true;
    }
    // Hands out a single byte, and only after a wait has announced it. Asking for more, or without
    // waiting, throws, so a reader that ignores InputBufferSize fails here.
    void ReadExact(void *aBuf, size_t aCount, Cardinal) override
    {
        if (!FReady || aCount != 1)
            throw TReadTimeOutException();
        *static_cast<char *>(aBuf) = FBytes[FPos++];
        FReady = false;
    }
    void Write(const void *, size_t) override {}
    bool Connected() override { return true; }
    void Close() override {}
    size_t InputBufferSize() override { return FReady ? 1 : 0; }

private:
    // A reference to the test's own clock, which must outlive the channel.
    Cardinal &FClock;
    Cardinal FGapMs;
    QByteArray FBytes;
    int FPos = 0;
    Cardinal FWaitLeft;
    bool FReady = false;
};

} // namespace

TEST(IdBaseClient, AReadWaitsOnProgressUnderACapThatDoesNotGrowWithItsSize)
{
    // Each byte restarts the wait; the whole read has a cap, whatever size was declared.
    struct Case
    {
        const char *what;
        Cardinal gapMs;
        int size;
        bool completes;
        // For capped reads this is the cap plus one gap, as the cap may be noticed only when the
        // next byte has come. Ten bytes at 20 s would need 200 s, so that row runs into it.
        Cardinal failsBy; // on the fake clock, when it fails
    };
    const Case cases[] = {
        {"a steady link", 1, 1000, true, 0},
        {"a byte every 10 s, read as one short field", 10000, 4, true, 0},
        {"a byte every 20 s: the cap", 20000, 10, false, KYT_READ_CAP_MS + 20000},
        {"a large declaration dripped at a byte a second: the same cap", 1000, 1 << 20, false, KYT_READ_CAP_MS + 1000},
        {"no byte for longer than the read time-out", 70000, 1, false, KYT_READ_TIMEOUT_MS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Cardinal clock = 1000;
        TIdBaseClient client;
        client.Clock = [&] { return clock; };
        client.SetChannel(std::make_unique<TDripChannel>(clock, c.gapMs, QByteArray(c.size, 'x')));
        // Filled with zeros, not with the expected x, so that a byte never written shows up in the
        // comparison.
        QByteArray got(c.size, '\0');
        if (c.completes) {
            client.RcvBuf(got.data(), static_cast<size_t>(got.size()));
            EXPECT_EQ(got, QByteArray(c.size, 'x'));
        } else {
            EXPECT_THROW(client.RcvBuf(got.data(), static_cast<size_t>(got.size())), TReadTimeOutException);
            EXPECT_LE(clock - 1000, c.failsBy);
            // Together with the line above this brackets the failure within one gap. Signed,
            // because in the last row the 70000 gap exceeds the read time-out and the lower bound
            // falls below zero; unsigned it would wrap to a huge number.
            EXPECT_GE(static_cast<Int64>(clock - 1000), static_cast<Int64>(c.failsBy) - c.gapMs);
        }
    }
}
