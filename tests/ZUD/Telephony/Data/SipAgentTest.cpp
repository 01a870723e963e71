// The SIP user agent's registration: against sipp (digest verified by the peer) and
// against a scripted server on the loopback with the virtual timers for the long waits
// (resends, timeouts, back-off, keep-alive, re-registration).
#include "ZUD/Telephony/Data/SipAgent.h"
#include "ZUD/Telephony/Data/SipCalls.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "platform/Messages.h"

#include "tests/ZUD/Telephony/Data/SippPeer.h"
#include "tests/support/TestUtil.h"


#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string_view>

namespace {

// A scripted SIP server: a plain socket on the loopback that reads requests and answers
// the last sender.
struct TAgentPeer
{
    // Binds with port 0, so the system picks a free one, and getsockname reads the number back.
    // The port is known as soon as the object exists, so a test can put it into the agent's host
    // string before anything is sent.
    TAgentPeer()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~TAgentPeer() { ::close(fd); }
    // The next datagram within aMs (the event loop runs meanwhile); empty when none came.
    QByteArray Receive(int aMs = 3000)
    {
        // The agent runs in the test's own thread, so a blocking read would stop the very code
        // that has to send. The lambda polls while WaitUntil runs the event loop; a negative
        // result means that nothing is waiting yet. A datagram of zero length ends the wait too
        // and looks like a timeout to the caller.
        QByteArray got;
        kyttest::WaitUntil(
            [&] {
                // Larger than the biggest UDP payload, so no datagram is cut.
                QByteArray buf(65536, 0);
                socklen_t len = sizeof(last);
                // The sender's address goes into last, so Send and Answer reach whoever wrote most
                // recently.
                const ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&last), &len);
                if (n < 0)
                    return false;
                got = buf.left(n);
                return true;
            },
            aMs);
        return got;
    }
    // When nothing comes in time, the message is loaded from an empty text, and the test notices
    // it through its checks of the method, the code or the tags.
    TSipMsg *ReceiveMsg(TSipMsg &aMsg, int aMs = 3000)
    {
        aMsg.LoadFromString(Receive(aMs));
        return &aMsg;
    }
    // The last of the datagrams waiting now (resends may have queued before it).
    void Last(TSipMsg &aMsg)
    {
        // Waits up to 3 s for the first datagram and 100 ms for each one after it, and stops at
        // the first silence. If none came, aMsg stays as it was passed.
        for (QByteArray got = Receive(); !got.isEmpty(); got = Receive(100))
            aMsg.LoadFromString(got);
    }
    // Before the first datagram arrives last is all zeros, so the peer has to hear from the agent
    // once, as in Register, or be given an address by hand.
    void Send(const QByteArray &aText) const
    {
        ::sendto(fd, aText.constData(), static_cast<size_t>(aText.size()), 0, reinterpret_cast<const sockaddr *>(&last),
                 sizeof(last));
    }
    // An answer to aRequest as a registrar writes it.
    void Answer(const TSipMsg &aRequest, const QString &aStatus, const QString &aExtra = QString()) const
    {
        // A SIP answer repeats the Via lines in their order, From, Call-ID and CSeq of its
        // request, so that the client can match the two. To gets the tag srv1, which the call
        // tests look for in later requests of the agent. aExtra goes in as it is, so each of its
        // lines has to end with CRLF.
        QString text = QStringLiteral("SIP/2.0 ") + aStatus + QStringLiteral("\r\n");
        for (const QString &via : aRequest.GetTagValues(QStringLiteral("Via")))
            text += QStringLiteral("Via: ") + via + QStringLiteral("\r\n");
        text += QStringLiteral("From: ") + aRequest.GetTagValue(QStringLiteral("From")) + QStringLiteral("\r\n");
        text += QStringLiteral("To: ") + aRequest.GetTagValue(QStringLiteral("To")) + QStringLiteral(";tag=srv1\r\n");
        text += QStringLiteral("Call-ID: ") + aRequest.GetTagValue(QStringLiteral("Call-ID")) + QStringLiteral("\r\n");
        text += QStringLiteral("CSeq: ") + aRequest.GetTagValue(QStringLiteral("CSeq")) + QStringLiteral("\r\n");
        text += aExtra;
        text += QStringLiteral("Content-Length: 0\r\n\r\n");
        Send(text.toUtf8());
    }
    int fd = -1;
    Word port = 0;
    sockaddr_in last{};
};

// Virtual timers for the scope of a test.
struct TVirtualTimersOn
{
    TVirtualTimersOn() { SetVirtualTimers(true); }
    // Real timers come back even when an ASSERT leaves the test early, so the next test does not
    // start with a clock that stands still.
    ~TVirtualTimersOn() { SetVirtualTimers(false); }
};

class SipAgent : public ::testing::Test
{
protected:
    // Makes a new agent whose hooks write into the fixture's lists. Tests that loop over cases
    // call this and TearDown by hand, so that no case starts with the registration of the one
    // before.
    void SetUp() override
    {
        agent = std::make_unique<TSIPvoip>();
        // The agent asks this lambda for the time, in seconds, while its timers count in
        // milliseconds.
        agent->Clock = [this] { return now; };
        agent->UserLogin = QStringLiteral("1001");
        agent->UserPwd = QStringLiteral("secret");
        agent->ProgName = QStringLiteral("Sonvero Phone");
        agent->SetPortUser(0);
        // received keeps the header line of each message reported, and ended the code and text of
        // each finished job. Tests wait for these lists to grow to know that the agent has handled
        // something.
        agent->OnSIPMsgRcv = [this](const TSipMsg &aMsg) { received << aMsg.Header; };
        agent->OnJobDone = [this](TSipJob *aJob) { ended << qMakePair(aJob->ErrorCode, aJob->FErrorMessage); };
    }
    void TearDown() override { agent.reset(); }

    // Moves the clock and the timers on together.
    void Advance(UINT aMs)
    {
        // The clock moves first, so a timer that fires in the next line sees the later time. The
        // division drops parts of a second: Advance(1999) moves the clock by 1 s and Advance(1) by
        // none, though the timers went on by 2000 ms.
        now += aMs / 1000;
        AdvanceVirtualTimers(aMs);
    }

    // Starts the agent towards the peer and answers its first REGISTER with 200.
    void Register(TAgentPeer &aPeer)
    {
        // The host comes before SetActive, which sends the REGISTER to it. A test that steers the
        // later waits has to switch the virtual timers on before calling this. A failed ASSERT
        // leaves just this helper, not the test.
        agent->SetHostSip(QStringLiteral("127.0.0.1:%1").arg(aPeer.port));
        agent->SetActive(true);
        TSipMsg reg;
        aPeer.ReceiveMsg(reg);
        ASSERT_EQ(reg.Method, QStringLiteral("REGISTER"));
        // Kept so that a later REGISTER with a Call-ID of its own can be told from a resend of
        // this one.
        registerCallID = reg.GetTagValue(QStringLiteral("Call-ID"));
        aPeer.Answer(reg, QStringLiteral("200 OK"));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return agent->Registered(); }));
        // Drops the 200, so a test counts the messages it causes from zero.
        received.clear();
    }

    Int64 now = 1700000000;
    QString registerCallID;
    std::unique_ptr<TSIPvoip> agent;
    QStringList received;
    QList<QPair<Integer, QString>> ended;
};

} // namespace

TEST_F(SipAgent, ResendsAtTwoSecondsAndGivesUpAtEight)
{
    TVirtualTimersOn virtualTimers;
    TAgentPeer peer;
    agent->SetHostSip(QStringLiteral("127.0.0.1:%1").arg(peer.port));
    agent->SetActive(true);
    EXPECT_TRUE(agent->GoingOnline());
    TSipMsg first;
    peer.ReceiveMsg(first);
    EXPECT_EQ(first.MethodTimes, 1u);
    // The request goes out at 0, 2, 4 and 6 s. Each round checks that nothing leaves 1 ms too
    // early, then steps over the mark and expects a copy with the same Call-ID and number.
    for (int i = 0; i < 3; ++i) {
        Advance(1999);
        EXPECT_TRUE(peer.Receive(50).isEmpty()) << i;
        Advance(1);
        TSipMsg resend;
        peer.ReceiveMsg(resend);
        EXPECT_EQ(resend.GetTagValue(QStringLiteral("Call-ID")), first.GetTagValue(QStringLiteral("Call-ID")));
        EXPECT_EQ(resend.MethodTimes, 1u); // the same request again
    }
    EXPECT_TRUE(ended.isEmpty());
    // From 6 s to 8 s no fifth copy follows: the job ends with 408 and is removed, and the pause
    // before the next attempt begins.
    Advance(2000);
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended[0], qMakePair(408, QStringLiteral("timeout")));
    EXPECT_FALSE(agent->Registered());
    EXPECT_EQ(agent->JobCount(), 0);
    // The back-off: 3 s, then 13 s.
    EXPECT_EQ(agent->ReconnectStep(), 1);
    Advance(2999);
    EXPECT_TRUE(peer.Receive(50).isEmpty());
    Advance(1);
    TSipMsg again;
    peer.ReceiveMsg(again);
    EXPECT_EQ(again.Method, QStringLiteral("REGISTER"));
    EXPECT_EQ(again.MethodTimes, 5u); // four sendings of the first job counted
    EXPECT_NE(again.GetTagValue(QStringLiteral("Call-ID")), first.GetTagValue(QStringLiteral("Call-ID")));
    // The second attempt fails after the same 8 s. GoingOnline is false during the pauses, which
    // grow by 10 s a step: 3, 13 and then 23 s.
    Advance(8000);
    EXPECT_EQ(agent->ReconnectStep(), 2);
    EXPECT_FALSE(agent->GoingOnline());
    Advance(13000); // the third job
    Advance(8000);
    EXPECT_EQ(agent->ReconnectStep(), 3);
    // Resends of the failed attempts are still queued in the peer's socket. They are read away
    // first, or the check for silence below would find them.
    TSipMsg drained;
    peer.Last(drained);
    Advance(22999);
    EXPECT_TRUE(peer.Receive(50).isEmpty());
    Advance(1);
    // A success starts the steps again at 3 s.
    TSipMsg third;
    peer.Last(third);
    EXPECT_EQ(third.Method, QStringLiteral("REGISTER"));
    peer.Answer(third, QStringLiteral("200 OK"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return agent->Registered(); }));
    EXPECT_EQ(agent->ReconnectStep(), 0);
}

TEST_F(SipAgent, ALoneTryingWaitsThirteenSeconds)
{
    TVirtualTimersOn virtualTimers;
    TAgentPeer peer;
    agent->SetHostSip(QStringLiteral("127.0.0.1:%1").arg(peer.port));
    agent->SetActive(true);
    TSipMsg reg;
    peer.ReceiveMsg(reg);
    // The 100 comes 1 s in, before the first resend is due at 2 s. A limit of 13 s runs from
    // there, so the job ends 14 s after the request left.
    Advance(1000);
    peer.Answer(reg, QStringLiteral("100 Trying"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return received.size() == 1; }));
    Advance(12999);
    EXPECT_TRUE(ended.isEmpty());
    EXPECT_TRUE(peer.Receive(50).isEmpty()); // no resends after the 100
    Advance(1);
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended[0], qMakePair(408, QStringLiteral("timeout")));
}

TEST_F(SipAgent, ChallengeAnsweredOnceAndOtherRefusalsEndTheJob)
{
    struct TCase
    {
        const char *second; // the answer to the authorized retry
        Integer code;
        const char *text;
    };
    // The first 401 makes the agent try again with its credentials; these are the answers to that
    // second try. A repeated 401 ends the job with a text of its own, while the other codes pass
    // on the server's words.
    const TCase cases[] = {
        {"401 Unauthorized", 401, "Ошибка при авторизации"},
        {"403 Forbidden", 403, "Forbidden"},
        {"503 Service Unavailable", 503, "Service Unavailable"},
    };
    for (const TCase &c : cases) {
        TVirtualTimersOn virtualTimers;
        // The framework has already made an agent for this test; this call puts a new one in its
        // place for each case.
        SetUp();
        TAgentPeer peer;
        agent->SetHostSip(QStringLiteral("127.0.0.1:%1").arg(peer.port));
        agent->SetActive(true);
        TSipMsg reg;
        peer.ReceiveMsg(reg);
        const QString challenge = QStringLiteral("WWW-Authenticate: Digest realm=\"pbx\", nonce=\"n1\"\r\n");
        peer.Answer(reg, QStringLiteral("401 Unauthorized"), challenge);
        TSipMsg retry;
        peer.ReceiveMsg(retry);
        ASSERT_TRUE(retry.GetTagNameIsExist(QStringLiteral("Authorization"))) << c.second;
        EXPECT_EQ(retry.GetTagValue(QStringLiteral("Call-ID")), reg.GetTagValue(QStringLiteral("Call-ID")));
        // A new REGISTER, not a request inside a dialog: the challenge's To tag stays out.
        EXPECT_EQ(retry.GetTagValue(QStringLiteral("To")), reg.GetTagValue(QStringLiteral("To"))) << c.second;
        // SIP wants the next number on a request sent again with credentials; under the old number
        // a server could take it for a copy of the refused one.
        EXPECT_EQ(retry.MethodTimes, reg.MethodTimes + 1) << c.second;
        peer.Answer(retry, QString::fromUtf8(c.second), challenge);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return !ended.isEmpty(); })) << c.second;
        EXPECT_EQ(ended[0], qMakePair(c.code, QString::fromUtf8(c.text)));
        EXPECT_FALSE(agent->Registered());
        EXPECT_EQ(agent->ReconnectStep(), 1) << c.second;
        TearDown();
        ended.clear();
        received.clear();
    }
}

TEST_F(SipAgent, KeepAliveAfterFortySecondsOfSilenceAndNewRegistrationAt120)
{
    TVirtualTimersOn virtualTimers;
    TAgentPeer peer;
    Register(peer);
    // In seconds after the registration: the OPTIONS at 30 starts the 40 s of silence anew, so
    // keep-alives go out at 70 and 110. The next would be due at 150, and the refresh comes before
    // it, at 120.
    Advance(30000);
    peer.Send(QByteArray("OPTIONS sip:1001@127.0.0.1 SIP/2.0\r\nTo: <sip:1001@127.0.0.1>\r\nCall-ID: o1\r\nCSeq: 1 OPTIONS\r\n\r\n"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return received.size() == 1; }));
    Advance(39999); // the OPTIONS put the keep-alive off; it gets no answer
    EXPECT_TRUE(peer.Receive(50).isEmpty());
    Advance(1);
    // The keep-alive has no request line, so the raw bytes are compared instead of a parsed
    // message.
    EXPECT_EQ(peer.Receive(), QByteArray("Content-Length: 0\r\n\r\n"));
    Advance(40000);
    EXPECT_EQ(peer.Receive(), QByteArray("Content-Length: 0\r\n\r\n"));
    // 110 s after the registration: the next keep-alive would come after the 124 s asked
    // for have run out, so the registration is refreshed at 120 s, traffic or not.
    Advance(9999);
    EXPECT_TRUE(peer.Receive(50).isEmpty());
    Advance(1);
    TSipMsg refresh;
    peer.ReceiveMsg(refresh);
    EXPECT_EQ(refresh.Method, QStringLiteral("REGISTER"));
    // 124 s asked for against a refresh at 120 s leave 4 s for the new REGISTER to be answered.
    // The agent counts as registered meanwhile.
    EXPECT_EQ(refresh.GetTagValue(QStringLiteral("Expires")), QStringLiteral("124"));
    EXPECT_NE(refresh.GetTagValue(QStringLiteral("Call-ID")), registerCallID);
    EXPECT_TRUE(agent->Registered());
}

TEST_F(SipAgent, RequestsWithoutAJob)
{
    TVirtualTimersOn virtualTimers;
    TAgentPeer peer;
    Register(peer);
    // Addressed to 2002, while this agent is 1001. It is still reported through OnSIPMsgRcv, with
    // a mark in front of its header, but gets no answer.
    const QByteArray other = "BYE sip:2002@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:1;branch=x\r\n"
                             "To: <sip:2002@127.0.0.1>\r\nFrom: <sip:2003@127.0.0.1>\r\nCall-ID: b0\r\nCSeq: 1 BYE\r\n\r\n";
    peer.Send(other);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return received.size() == 1; }));
    EXPECT_TRUE(received[0].startsWith(QStringLiteral("IGNORED*****************BYE")));
    EXPECT_TRUE(peer.Receive(100).isEmpty());
    // These reach the right user but belong to no call, so they stay unanswered. Inside a call
    // OPTIONS and NOTIFY get a 200, as RequestsInsideTheCallAreAnswered shows.
    for (const char *method : {"OPTIONS", "NOTIFY", "MESSAGE"}) {
        peer.Send(QStringLiteral("%1 sip:1001@127.0.0.1 SIP/2.0\r\nTo: <sip:1001@127.0.0.1>\r\nCall-ID: n1\r\nCSeq: 1 %1\r\n\r\n")
                      .arg(QString::fromLatin1(method))
                      .toUtf8());
        EXPECT_TRUE(peer.Receive(100).isEmpty()) << method;
    }
    // No call c1 exists, yet both get a 200 with their own CSeq, so a far end that still believes
    // in the call can finish its side.
    for (const char *method : {"BYE", "CANCEL"}) {
        peer.Send(QStringLiteral("%1 sip:1001@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:%2;branch=q\r\n"
                                 "To: <sip:1001@127.0.0.1>\r\nFrom: <sip:1002@127.0.0.1>;tag=z\r\nCall-ID: c1\r\nCSeq: 4 %1\r\n\r\n")
                      .arg(QString::fromLatin1(method))
                      .arg(peer.port)
                      .toUtf8());
        TSipMsg answer;
        peer.ReceiveMsg(answer);
        EXPECT_EQ(answer.AnswerCode, 200) << method;
        EXPECT_EQ(answer.GetTagValue(QStringLiteral("CSeq")), QStringLiteral("4 ") + QString::fromLatin1(method));
    }
    // A challenge that belongs to no job is not answered.
    peer.Send("SIP/2.0 401 Unauthorized\r\nTo: <sip:1001@127.0.0.1>\r\nCall-ID: gone\r\nCSeq: 9 BYE\r\n"
              "WWW-Authenticate: Digest realm=\"pbx\", nonce=\"n\"\r\n\r\n");
    EXPECT_TRUE(peer.Receive(100).isEmpty());
    EXPECT_TRUE(agent->Registered());
}

TEST_F(SipAgent, UnregistersOnlyWithAPasswordAndTheSameHostChangesNothing)
{
    TVirtualTimersOn virtualTimers;
    TAgentPeer peer;
    Register(peer);
    agent->SetHostSip(QStringLiteral("127.0.0.1:%1").arg(peer.port));
    EXPECT_TRUE(agent->Registered());
    // Switching off sends a REGISTER with Expires 0 under a new Call-ID. Registered turns false
    // without waiting for the answer, and the socket is expected to close once the 200 is in.
    agent->SetActive(false);
    TSipMsg off;
    peer.ReceiveMsg(off);
    EXPECT_EQ(off.Method, QStringLiteral("REGISTER"));
    EXPECT_EQ(off.GetTagValue(QStringLiteral("Expires")), QStringLiteral("0"));
    EXPECT_NE(off.GetTagValue(QStringLiteral("Call-ID")), registerCallID);
    EXPECT_FALSE(agent->Registered());
    peer.Answer(off, QStringLiteral("200 OK"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !agent->SipSocket().Active(); }));

    // Without a password: nothing is sent, the socket closes at once.
    TAgentPeer peer2;
    TSIPvoip bare;
    bare.UserLogin = QStringLiteral("1001");
    bare.SetPortUser(0);
    bare.SetHostSip(QStringLiteral("127.0.0.1:%1").arg(peer2.port));
    bare.SetActive(true);
    TSipMsg reg;
    peer2.ReceiveMsg(reg);
    peer2.Answer(reg, QStringLiteral("200 OK"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return bare.Registered(); }));
    // The server accepted this agent without a challenge, so it is registered although it has no
    // password. Switching off then takes the short way, with no message at all.
    bare.SetActive(false);
    EXPECT_FALSE(bare.SipSocket().Active());
    EXPECT_TRUE(peer2.Receive(100).isEmpty());
}

// --- against sipp ---

class SipAgentSipp : public ::testing::TestWithParam<const char *>
{
};

// Runs in real time, since sipp is a separate program that knows nothing of the virtual timers.
// The parameter is a piece of text handed to the scenario under the key qop, so one scenario
// serves both forms of the challenge.
TEST_P(SipAgentSipp, RegistersWithTheVerifiedDigestAndUnregisters)
{
    const Word port = kyttest::FreeLoopbackPort();
    {
        kyttest::TSippPeer sipp;
        ASSERT_TRUE(sipp.Start(QStringLiteral("register_auth.xml"), port,
                               {QStringLiteral("-key"), QStringLiteral("qop"), QString::fromLatin1(GetParam())}))
            << "sipp (package sip-tester) did not start";
        TSIPvoip agent;
        agent.UserLogin = QStringLiteral("1001");
        agent.UserPwd = QStringLiteral("secret");
        agent.SetPortUser(0);
        agent.SetHostSip(QStringLiteral("127.0.0.1:%1").arg(port));
        agent.SetActive(true);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return agent.Registered(); }, 10000));
        // 0 means that the scenario ran through to its end. The first sipp has to be finished
        // before the second starts, as both listen on the same port.
        EXPECT_EQ(sipp.Finish(), 0) << sipp.Errors.toStdString();

        kyttest::TSippPeer off;
        ASSERT_TRUE(off.Start(QStringLiteral("unregister.xml"), port));
        agent.SetActive(false);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return !agent.SipSocket().Active(); }, 10000));
        EXPECT_EQ(off.Finish(), 0) << off.Errors.toStdString();
    }
}

// The parameters are an empty text and one with quotes, neither of which can be a test name, so
// the names come from the index.
INSTANTIATE_TEST_SUITE_P(Qop, SipAgentSipp, ::testing::Values("", ", qop=\"auth\""),
                         [](const auto &aInfo) { return std::string(aInfo.index == 0 ? "None" : "Auth"); });

// --- calls against sipp ---

namespace {

struct TCallAgent
{
    // A phone for the tests that talk to sipp in real time. Codecs and hook are set before
    // SetActive, so they are in place for whatever the first datagrams bring. The tests start sipp
    // first, so the REGISTER finds a listener.
    explicit TCallAgent(Word aPort)
    {
        agent.UserLogin = QStringLiteral("1001");
        agent.UserPwd = QStringLiteral("secret");
        agent.SetPortUser(0);
        agent.SDPDef.SDPHost = QStringLiteral("127.0.0.1");
        agent.SDPDef.AddKnownCodec(18, 0, QStringLiteral("G729a/8000"));
        agent.SDPDef.AddKnownCodec(8, 1, QStringLiteral("PCMA/8000/1"));
        agent.SDPDef.AddKnownCodec(0, 2, QStringLiteral("PCMU/8000/1"));
        agent.OnJobDone = [this](TSipJob *aJob) {
            // A registration is a job too and ends through the same hook; the cast lets only calls
            // into the list, so ends[0] is the call.
            if (auto *call = dynamic_cast<TSipJobCallBase *>(aJob))
                ends << qMakePair(call->ErrorCode, call->CurrAction());
        };
        agent.SetHostSip(QStringLiteral("127.0.0.1:%1").arg(aPort));
        agent.SetActive(true);
    }
    TSIPvoip agent;
    QList<QPair<Integer, QString>> ends;
};

} // namespace

TEST(SipCallSipp, OutgoingCallIsAnsweredAcknowledgedAndHungUp)
{
    const Word port = kyttest::FreeLoopbackPort();
    kyttest::TSippPeer sipp;
    ASSERT_TRUE(sipp.Start(QStringLiteral("uas_call.xml"), port, {}, 2)) << "sipp (package sip-tester) did not start";
    TCallAgent phone(port);
    TSIPvoip &agent = phone.agent;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return agent.Registered(); }, 10000));
    // The SDP offer lists only the codecs it has (G.729 without a caption here).
    agent.SDPDef.GetCodecByID(18)->Caption.clear();
    agent.Call(QStringLiteral("sip:1002@127.0.0.1"), nullptr, nullptr, nullptr);
    TSipJobCallBase *call = agent.ActiveCall();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->UDPClient().BindPort() % 2, 0); // an outgoing call's media port is even
    // Asks the agent for the call anew on each poll, because the call may end while the event loop
    // runs and the pointer taken above would say nothing of that.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return agent.ActiveCall() && agent.ActiveCall()->PhoneState() == tsTalking; }, 10000));
    EXPECT_EQ(agent.TelephonyEvents().PhoneState(), tsTalking);
    EXPECT_EQ(call->CurrAction(), QStringLiteral("Разговор"));
    EXPECT_EQ(call->SDPFinal().SDPDefCodec(), 0);
    call->Bye();
    call->Bye(); // a second hang-up does nothing
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !phone.ends.isEmpty(); }, 10000));
    EXPECT_EQ(phone.ends[0], qMakePair(0, QStringLiteral("Разговор завершен")));
    EXPECT_EQ(agent.ActiveJob(), nullptr);
    EXPECT_EQ(sipp.Finish(), 0) << sipp.Errors.toStdString();
}

TEST(SipCallSipp, IncomingCallIsAcceptedAndEndedByTheCaller)
{
    const Word port = kyttest::FreeLoopbackPort();
    kyttest::TSippPeer sipp;
    ASSERT_TRUE(sipp.Start(QStringLiteral("incoming_call.xml"), port)) << "sipp (package sip-tester) did not start";
    TCallAgent phone(port);
    TSIPvoip &agent = phone.agent;
    // The cast gives null while there is no active job or the job is the registration, so this one
    // wait covers both the registering and the arrival of the call.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return dynamic_cast<TSipJobCallIn *>(agent.ActiveJob()) != nullptr; }, 10000));
    auto *call = dynamic_cast<TSipJobCallIn *>(agent.ActiveJob());
    EXPECT_EQ(agent.TelephonyEvents().LastCaller(), QStringLiteral("1002"));
    EXPECT_EQ(call->CurrAction(), QStringLiteral("Входящий звонок"));
    EXPECT_EQ(call->UDPClient().BindPort() % 2, 1); // an incoming call's media port is odd
    EXPECT_EQ(call->Uri, QStringLiteral("sip:1002@127.0.0.1"));
    call->Accept();
    // The state changes inside Accept itself; the caller's ACK is not waited for.
    EXPECT_EQ(agent.TelephonyEvents().PhoneState(), tsTalking);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !phone.ends.isEmpty(); }, 10000));
    EXPECT_EQ(phone.ends[0], qMakePair(0, QStringLiteral("Разговор завершен")));
    EXPECT_EQ(sipp.Finish(), 0) << sipp.Errors.toStdString();
}

// --- calls against the scripted server ---

namespace {

// An INVITE from 1002 to 1001 as a proxy would pass it on.
QByteArray CallsInvite(const QString &aCallID,
                       const QString &aSdp = QStringLiteral("v=0\r\no=bob 1 1 IN IP4 127.0.0.1\r\nc=IN IP4 127.0.0.1\r\n"
                                                            "m=audio 4000 RTP/AVP 0 8\r\n"))
{
    // The id goes into the branch, the caller's tag and the Call-ID, so each id makes a call of
    // its own, and the same arguments give the same bytes again, which serves as a retransmission.
    // The length counts UTF-8 bytes, as they go over the wire. The Via names port 5999, yet the
    // tests read the answers on the peer's socket, since the agent replies to its server.
    return QStringLiteral("INVITE sip:1001@127.0.0.1 SIP/2.0\r\n"
                          "Via: SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bK%1\r\n"
                          "From: \"Bob\" <sip:1002@127.0.0.1>;tag=bob%1\r\n"
                          "To: <sip:1001@127.0.0.1>\r\n"
                          "Call-ID: %1\r\n"
                          "CSeq: 1 INVITE\r\n"
                          "Content-Type: application/sdp\r\n"
                          "Content-Length: %2\r\n\r\n%3")
        .arg(aCallID)
        .arg(aSdp.toUtf8().size())
        .arg(aSdp)
        .toUtf8();
}

// A request of the caller in the dialog aCallID.
QByteArray CallsRequest(const QString &aMethod, const QString &aCallID, int aCSeq)
{
    // The tag, bob and the id, is the one CallsInvite uses, which puts the request into that
    // dialog. The branch is built from the number and the method: equal arguments repeat a request
    // byte for byte, while another number or method makes a new transaction. A CANCEL made here
    // has a different branch from its INVITE, and the agent is still expected to find the call.
    return QStringLiteral("%1 sip:1001@127.0.0.1 SIP/2.0\r\n"
                          "Via: SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bKr%3%1\r\n"
                          "From: \"Bob\" <sip:1002@127.0.0.1>;tag=bob%2\r\n"
                          "To: <sip:1001@127.0.0.1>;tag=x\r\n"
                          "Call-ID: %2\r\n"
                          "CSeq: %3 %1\r\n"
                          "Content-Length: 0\r\n\r\n")
        .arg(aMethod, aCallID)
        .arg(aCSeq)
        .toUtf8();
}

} // namespace

class SipCall : public SipAgent
{
protected:
    void SetUp() override
    {
        // The base goes first, as it creates the agent set up below. Its OnJobDone is then
        // replaced by one that takes only calls and records the status text instead of the error
        // text, so ended holds something else here than in the registration tests.
        SipAgent::SetUp();
        agent->SDPDef.SDPHost = QStringLiteral("127.0.0.1");
        agent->SDPDef.AddKnownCodec(8, 1, QStringLiteral("PCMA/8000/1"));
        agent->SDPDef.AddKnownCodec(0, 2, QStringLiteral("PCMU/8000/1"));
        agent->OnJobDone = [this](TSipJob *aJob) {
            if (dynamic_cast<TSipJobCallBase *>(aJob))
                ended << qMakePair(aJob->ErrorCode, aJob->CurrAction());
        };
    }

    // Places a call and returns the INVITE the server got.
    TSipJobCallOut *Place(TAgentPeer &aPeer, TSipMsg &aInvite, const QString &aUri = QStringLiteral("sip:1002@127.0.0.1"))
    {
        // Needs a peer that has the agent's address, so Register comes before it. The pointer
        // returned is the agent's own active job, or null if that is no outgoing call, so it is to
        // be checked before use.
        agent->Call(aUri, nullptr, nullptr, nullptr);
        aPeer.ReceiveMsg(aInvite);
        EXPECT_EQ(aInvite.Method, QStringLiteral("INVITE"));
        return dynamic_cast<TSipJobCallOut *>(agent->ActiveJob());
    }

    // The next request of a method, skipping answers and resends of others.
    void Next(TAgentPeer &aPeer, const QString &aHeadStart, TSipMsg &aMsg)
    {
        // Reads at most ten datagrams, waiting up to 3 s for each, and throws away those that do
        // not match. What is skipped is gone, so messages have to be asked for in the order they
        // come. The start may be a method or a status such as SIP/2.0 180.
        for (int i = 0; i < 10; ++i) {
            aPeer.ReceiveMsg(aMsg);
            if (aMsg.Header.startsWith(aHeadStart))
                return;
        }
        ADD_FAILURE() << "no " << aHeadStart.toStdString();
    }
};

TEST_F(SipCall, AnswersToTheInviteDecideTheEnd)
{
    struct TCase
    {
        const char *answer;
        const char *status;
        TTElephonyState state;
    };
    const TCase cases[] = {
        {"486 Busy Here", "Занято", tsCallFailed},
        {"480 Temporarily Unavailable", "Ошибка 480 Temporarily Unavailable", tsCallFailed},
        {"404 Not Found", "Недоступен", tsCallFailed},
    };
    for (const TCase &c : cases) {
        TVirtualTimersOn virtualTimers;
        SetUp();
        TAgentPeer peer;
        Register(peer);
        TSipMsg invite;
        Place(peer, invite);
        peer.Answer(invite, QString::fromUtf8(c.answer));
        TSipMsg ack;
        Next(peer, QStringLiteral("ACK"), ack);
        // The ACK to a refusal is part of the INVITE's own transaction, hence the same number and
        // the same branch.
        EXPECT_EQ(ack.MethodTimes, invite.MethodTimes);
        EXPECT_EQ(GetSipBranch(ack.GetTagValue(QStringLiteral("Via"))), GetSipBranch(invite.GetTagValue(QStringLiteral("Via"))));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return !ended.isEmpty(); })) << c.answer;
        EXPECT_EQ(ended[0].second, QString::fromUtf8(c.status));
        EXPECT_EQ(agent->TelephonyEvents().PhoneState(), c.state);
        TearDown();
        ended.clear();
    }
}

TEST_F(SipCall, HangingUpBeforeTheAnswerCancelsAndAcknowledgesThe487)
{
    TVirtualTimersOn virtualTimers;
    TAgentPeer peer;
    Register(peer);
    TSipMsg invite;
    TSipJobCallOut *call = Place(peer, invite);
    ASSERT_NE(call, nullptr);
    // The 180 has to be handled before the hang-up: SIP allows a CANCEL once a provisional answer
    // has come.
    peer.Answer(invite, QStringLiteral("180 Ringing"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return call->PhoneState() == tsRingBack; }));
    call->Bye();
    TSipMsg cancel;
    Next(peer, QStringLiteral("CANCEL"), cancel);
    EXPECT_EQ(GetSipBranch(cancel.GetTagValue(QStringLiteral("Via"))), GetSipBranch(invite.GetTagValue(QStringLiteral("Via"))));
    EXPECT_EQ(cancel.GetTagValue(QStringLiteral("CSeq")), QString::number(invite.MethodTimes) + QStringLiteral(" CANCEL"));
    EXPECT_EQ(cancel.GetTagValue(QStringLiteral("Call-ID")), invite.GetTagValue(QStringLiteral("Call-ID")));
    // The CANCEL has an answer of its own, and the INVITE it stops still gets a final one. The
    // peer sends both, and the ACK belongs to the 487.
    peer.Answer(cancel, QStringLiteral("200 OK"));
    peer.Answer(invite, QStringLiteral("487 Request Terminated"));
    TSipMsg ack;
    Next(peer, QStringLiteral("ACK"), ack);
    EXPECT_EQ(ack.MethodTimes, invite.MethodTimes);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !ended.isEmpty(); }));
    // The hang-up was the user's own wish, so the call ends with code 0 and not with 487.
    EXPECT_EQ(ended[0], qMakePair(0, QStringLiteral("Разговор завершен")));
}

TEST_F(SipCall, DialStringDigitsGoAsInfoOneAfterTheOther)
{
    TVirtualTimersOn virtualTimers;
    TAgentPeer peer;
    Register(peer);
    TSipMsg invite;
    TSipJobCallOut *call = Place(peer, invite, QStringLiteral("sip:101#*9@127.0.0.1"));
    ASSERT_NE(call, nullptr);
    // The dialled text is cut at the #: 101 goes into the INVITE, and *9 waits for the answer. The
    // * then goes out as code 10 and the 9 as itself, in one INFO each.
    EXPECT_EQ(ExtractWord(2, invite.Header), QStringLiteral("sip:101@127.0.0.1"));
    EXPECT_TRUE(peer.Receive(50).isEmpty()); // nothing before the answer
    peer.Answer(invite, QStringLiteral("200 OK"), QStringLiteral("Content-Type: application/sdp\r\n"));
    TSipMsg ack;
    Next(peer, QStringLiteral("ACK"), ack);
    EXPECT_TRUE(ack.GetTagValue(QStringLiteral("To")).endsWith(QStringLiteral(";tag=srv1")));
    TSipMsg info;
    Next(peer, QStringLiteral("INFO"), info);
    EXPECT_EQ(info.Content, QStringLiteral("10"));
    EXPECT_EQ(info.GetTagValue(QStringLiteral("Content-Type")), QStringLiteral("application/dtmf"));
    EXPECT_TRUE(peer.Receive(100).isEmpty()); // the next digit waits for the 200
    peer.Answer(info, QStringLiteral("200 OK"));
    TSipMsg second;
    Next(peer, QStringLiteral("INFO"), second);
    EXPECT_EQ(second.Content, QStringLiteral("9"));
    // "##" and a number typed during the call transfer it.
    call->AddToCallNumberString(QStringLiteral("101##205"));
    TSipMsg refer;
    Next(peer, QStringLiteral("REFER"), refer);
    // The target is reached through the server: its port goes with it.
    EXPECT_EQ(refer.GetTagValue(QStringLiteral("Refer-To")), QStringLiteral("<sip:205@127.0.0.1:%1>").arg(peer.port));
    EXPECT_EQ(refer.GetTagValue(QStringLiteral("Call-ID")), invite.GetTagValue(QStringLiteral("Call-ID")));
    // A 415 to an INFO does not end the call.
    peer.Answer(second, QStringLiteral("415 Unsupported Media Type"));
    // Waits until the 415 is the last message reported, so the checks below see the state after it
    // was handled.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !received.isEmpty() && received.last().startsWith(QStringLiteral("SIP/2.0 415")); }));
    EXPECT_TRUE(ended.isEmpty());
    EXPECT_EQ(call->PhoneState(), tsTalking);
}

TEST_F(SipCall, ARefusedDigitDropsTheQueueAndAnUnansweredOneMovesItOn)
{
    // Any final refusal of a digit drops the digits after it, and the user is told; a digit
    // nobody answers lets the next one go. The call stays up either way.
    for (const char *answer : {"488 Not Acceptable Here", "481 Call/Transaction Does Not Exist", "500 Server Internal Error",
                               "603 Decline", ""}) {
        TVirtualTimersOn virtualTimers;
        SetUp();
        TAgentPeer peer;
        Register(peer);
        TSipMsg invite;
        TSipJobCallOut *call = Place(peer, invite);
        ASSERT_NE(call, nullptr);
        peer.Answer(invite, QStringLiteral("200 OK"));
        TSipMsg ack;
        Next(peer, QStringLiteral("ACK"), ack);
        // Each # is sent as code 11, so two equal digits are queued, and the number of an INFO
        // tells which of them it is.
        call->SendDTMFSignels(QStringLiteral("##"));
        TSipMsg info;
        Next(peer, QStringLiteral("INFO"), info);
        EXPECT_EQ(info.Content, QStringLiteral("11"));
        if (*answer != 0) {
            peer.Answer(info, QString::fromLatin1(answer));
            ASSERT_TRUE(kyttest::WaitUntil([&] { return call->CurrAction() == QStringLiteral("Абонент не принимает тоновый набор"); }))
                << answer;
            EXPECT_TRUE(call->QueuedDTMFSignals().isEmpty()) << answer;
            // Time enough for the resends of an unanswered INFO to run out. Whatever still arrives
            // may be an earlier message, so its number is compared: one above the first INFO's
            // would be the second digit.
            Advance(8000);
            TSipMsg rest;
            for (QByteArray got = peer.Receive(50); !got.isEmpty(); got = peer.Receive(50)) {
                rest.LoadFromString(got);
                EXPECT_LE(rest.MethodTimes, info.MethodTimes) << answer; // no second digit
            }
            EXPECT_TRUE(ended.isEmpty()) << answer;
            EXPECT_EQ(call->PhoneState(), tsTalking) << answer;
            TearDown();
            ended.clear();
            continue;
        }
        // Four steps of 2 s take the unanswered INFO through its resends to its end at 8 s; then
        // the second digit goes.
        for (int i = 0; i < 4; ++i)
            Advance(2000);
        // The next INFO (resends of the first skipped).
        TSipMsg second;
        // Copies of the first INFO carry its number and are read over until a larger one comes.
        for (int i = 0; i < 6 && second.MethodTimes <= info.MethodTimes; ++i)
            peer.ReceiveMsg(second, 500);
        EXPECT_GT(second.MethodTimes, info.MethodTimes) << answer;
        EXPECT_EQ(second.Content, QStringLiteral("11")) << answer;
        EXPECT_TRUE(call->QueuedDTMFSignals().isEmpty()) << answer;
        peer.Answer(second, QStringLiteral("200 OK"));
        kyttest::Pump(50);
        EXPECT_TRUE(ended.isEmpty()) << answer;
        EXPECT_EQ(call->PhoneState(), tsTalking) << answer;
        TearDown();
        ended.clear();
    }
}

TEST_F(SipCall, HangingUpAfterATransferGoesToTheFarEndsTagAndAnyAnswerEndsTheCall)
{
    // 481 says that the far end no longer knows the dialog, which for a hang-up is as good as a
    // 200. Both have to end the call within 2 s of real time, with the virtual timers standing
    // still.
    for (const char *answer : {"200 OK", "481 Call/Transaction Does Not Exist"}) {
        TVirtualTimersOn virtualTimers;
        SetUp();
        TAgentPeer peer;
        Register(peer);
        TSipMsg invite;
        TSipJobCallOut *call = Place(peer, invite);
        ASSERT_NE(call, nullptr);
        peer.Answer(invite, QStringLiteral("200 OK"));
        TSipMsg m;
        Next(peer, QStringLiteral("ACK"), m);
        call->AddToCallNumberString(QStringLiteral("1002##1003"));
        TSipMsg refer;
        Next(peer, QStringLiteral("REFER"), refer);
        peer.Answer(refer, QStringLiteral("202 Accepted"));
        // The far end reports on the transfer; the To of its request names our side.
        peer.Send(CallsRequest(QStringLiteral("NOTIFY"), invite.GetTagValue(QStringLiteral("Call-ID")), 2));
        Next(peer, QStringLiteral("SIP/2.0 200"), m);
        call->Bye();
        TSipMsg bye;
        Next(peer, QStringLiteral("BYE"), bye);
        // The NOTIFY had the tag x in its To. The far end's tag is the srv1 it gave in the 200 to
        // the INVITE, and the BYE must still carry that one.
        EXPECT_TRUE(bye.GetTagValue(QStringLiteral("To")).endsWith(QStringLiteral(";tag=srv1"))) << bye.GetTagValue(QStringLiteral("To")).toStdString();
        peer.Answer(bye, QString::fromLatin1(answer));
        EXPECT_TRUE(kyttest::WaitUntil([&] { return !ended.isEmpty(); }, 2000)) << answer;
        EXPECT_EQ(agent->ActiveJob(), nullptr) << answer;
        TearDown();
        ended.clear();
    }
}

TEST_F(SipCall, ByeAfterTheDigitsOrAfterFourSeconds)
{
    for (const bool answered : {true, false}) {
        TVirtualTimersOn virtualTimers;
        SetUp();
        TAgentPeer peer;
        Register(peer);
        TSipMsg invite;
        TSipJobCallOut *call = Place(peer, invite);
        peer.Answer(invite, QStringLiteral("200 OK"));
        TSipMsg ack;
        Next(peer, QStringLiteral("ACK"), ack);
        call->SendDTMFSignels(QStringLiteral("123"));
        // Asks for a hang-up that waits for the queue. With answers the BYE follows the third
        // digit; without them it comes after 4 s, when 1 has been sent and 2 and 3 have not.
        call->ByeAfterDTMFSended();
        TSipMsg info;
        for (int i = 0; i < (answered ? 3 : 1); ++i) {
            Next(peer, QStringLiteral("INFO"), info);
            if (answered)
                peer.Answer(info, QStringLiteral("200 OK"));
        }
        if (!answered) {
            // 4 s is shorter than the 8 s an unanswered INFO lives, so here it is this limit that
            // brings the BYE.
            Advance(3999);
            EXPECT_EQ(call->PhoneState(), tsTalking);
            Advance(1);
        }
        TSipMsg bye;
        Next(peer, QStringLiteral("BYE"), bye);
        EXPECT_EQ(bye.GetTagValue(QStringLiteral("Reason")), QStringLiteral("User Hung Up"));
        EXPECT_EQ(call->SendedDTMFSignals(), answered ? QStringLiteral("123") : QStringLiteral("1"));
        TearDown();
    }
}

TEST_F(SipCall, CallingDuringACallFails)
{
    TVirtualTimersOn virtualTimers;
    TAgentPeer peer;
    Register(peer);
    TSipMsg invite;
    Place(peer, invite);
    EXPECT_EQ(agent->JobCount(), 1);
    // The second call is turned down and the first job stays: the count remains 1, and the refusal
    // shows in the state of TelephonyEvents.
    agent->Call(QStringLiteral("sip:1003@127.0.0.1"), nullptr, nullptr, nullptr);
    EXPECT_EQ(agent->JobCount(), 1);
    EXPECT_EQ(agent->TelephonyEvents().PhoneState(), tsCallFailed);
}

TEST_F(SipCall, IncomingCallAcceptedIsResentUntilTheAck)
{
    TVirtualTimersOn virtualTimers;
    TAgentPeer peer;
    Register(peer);
    peer.Send(CallsInvite(QStringLiteral("in1")));
    TSipMsg trying, ringing;
    peer.ReceiveMsg(trying);
    peer.ReceiveMsg(ringing);
    EXPECT_EQ(trying.AnswerCode, 100);
    EXPECT_EQ(ringing.AnswerCode, 180);
    // The INVITE had no tag in its To; the 180 already carries the agent's own, which is what
    // makes the two sides a dialog.
    const QString ourTag = ringing.GetTagValue(QStringLiteral("To"));
    EXPECT_TRUE(ourTag.endsWith(QStringLiteral(";tag=") + agent->RndMyTag()));
    auto *call = dynamic_cast<TSipJobCallIn *>(agent->ActiveJob());
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->PhoneState(), tsCallIn);
    call->Accept();
    TSipMsg ok;
    peer.ReceiveMsg(ok);
    EXPECT_EQ(ok.AnswerCode, 200);
    // The codecs stand as 0 8, in the order of the offer, although the fixture added 8 first; the
    // port is the one this call uses for its sound.
    EXPECT_TRUE(ok.Content.contains(QStringLiteral("m=audio ") + QString::number(call->SDPMy.SDPPort) + QStringLiteral(" RTP/AVP 0 8\r\n")));
    // A 200 sent over UDP may be lost, so it is repeated after 2 s as long as no ACK has come.
    // Below, the wait for the second received message makes sure the ACK was handled before the
    // timers move on by another 4 s.
    Advance(2000);
    TSipMsg again;
    peer.ReceiveMsg(again);
    EXPECT_EQ(again.AnswerCode, 200);
    peer.Send(CallsRequest(QStringLiteral("ACK"), QStringLiteral("in1"), 1));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return received.size() == 2; })); // the INVITE, the ACK
    Advance(4000);
    EXPECT_TRUE(peer.Receive(50).isEmpty());
    // Our BYE goes to the caller's tag.
    call->Bye();
    TSipMsg bye;
    peer.ReceiveMsg(bye);
    EXPECT_EQ(bye.Method, QStringLiteral("BYE"));
    EXPECT_TRUE(bye.GetTagValue(QStringLiteral("To")).endsWith(QStringLiteral(";tag=bobin1")));
    EXPECT_EQ(bye.GetTagValue(QStringLiteral("Call-ID")), QStringLiteral("in1"));
}

TEST_F(SipCall, RingingCallRejectedOrCancelled)
{
    for (const bool cancel : {false, true}) {
        TVirtualTimersOn virtualTimers;
        SetUp();
        TAgentPeer peer;
        Register(peer);
        peer.Send(CallsInvite(QStringLiteral("r1")));
        TSipMsg trying, ringing;
        peer.ReceiveMsg(trying);
        peer.ReceiveMsg(ringing);
        auto *call = dynamic_cast<TSipJobCallIn *>(agent->ActiveJob());
        ASSERT_NE(call, nullptr);
        // The caller's CANCEL gets two answers, told apart by their CSeq: 200 for the CANCEL and
        // 487 for the INVITE, and the call ends with code 0. A refusal by the user sends 486 and
        // ends with that code.
        if (cancel) {
            peer.Send(CallsRequest(QStringLiteral("CANCEL"), QStringLiteral("r1"), 1));
            TSipMsg ok, terminated;
            peer.ReceiveMsg(ok);
            peer.ReceiveMsg(terminated);
            EXPECT_EQ(ok.GetTagValue(QStringLiteral("CSeq")), QStringLiteral("1 CANCEL"));
            EXPECT_EQ(terminated.AnswerCode, 487);
            EXPECT_EQ(terminated.GetTagValue(QStringLiteral("CSeq")), QStringLiteral("1 INVITE"));
            ASSERT_TRUE(kyttest::WaitUntil([&] { return !ended.isEmpty(); }));
            EXPECT_EQ(ended[0], qMakePair(0, QStringLiteral("Отказ")));
        } else {
            call->Bye();
            TSipMsg busy;
            peer.ReceiveMsg(busy);
            EXPECT_EQ(busy.Header, QStringLiteral("SIP/2.0 486 Busy Here"));
            ASSERT_EQ(ended.size(), 1);
            EXPECT_EQ(ended[0], qMakePair(486, QStringLiteral("Занято")));
        }
        TearDown();
        ended.clear();
    }
}

TEST_F(SipCall, SecondCallWaitsAndAcceptingItHangsUpTheFirst)
{
    TVirtualTimersOn virtualTimers;
    TAgentPeer peer;
    Register(peer);
    peer.Send(CallsInvite(QStringLiteral("c1")));
    TSipMsg m;
    peer.ReceiveMsg(m);
    // The 100 and then the 180 go into the same message; they are read just to clear the way for
    // the 200.
    peer.ReceiveMsg(m);
    auto *first = dynamic_cast<TSipJobCallIn *>(agent->ActiveJob());
    ASSERT_NE(first, nullptr);
    first->Accept();
    peer.ReceiveMsg(m);
    peer.Send(CallsRequest(QStringLiteral("ACK"), QStringLiteral("c1"), 1));
    peer.Send(CallsInvite(QStringLiteral("c2")));
    Next(peer, QStringLiteral("SIP/2.0 180"), m);
    EXPECT_EQ(agent->ActiveJob(), first); // the second one waits
    EXPECT_EQ(agent->TelephonyEvents().OtherCallsCount(), 1);
    // A waiting call is not the active job, so it is looked up by its Call-ID.
    auto *second = dynamic_cast<TSipJobCallIn *>(agent->GetJobByCallID(QStringLiteral("c2")));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->PhoneState(), tsCallIn);
    // Two calls do not talk at once: accepting this one hangs up c1, makes c2 the active job and
    // brings the count of other calls to 0, with the BYE still unanswered.
    second->Accept();
    TSipMsg bye;
    Next(peer, QStringLiteral("BYE"), bye);
    EXPECT_EQ(bye.GetTagValue(QStringLiteral("Call-ID")), QStringLiteral("c1"));
    EXPECT_EQ(agent->ActiveJob(), second);
    EXPECT_EQ(agent->TelephonyEvents().OtherCallsCount(), 0);
}

TEST_F(SipCall, ReferInACallAndATwiceReceivedBye)
{
    TVirtualTimersOn virtualTimers;
    TAgentPeer peer;
    Register(peer);
    // Takes an incoming call from its INVITE to the ACK. If there is no job, the failure is noted
    // and the lambda returns, so Accept is not called on null.
    auto answered = [&](const char *aId) {
        peer.Send(CallsInvite(QString::fromLatin1(aId)));
        TSipMsg m;
        Next(peer, QStringLiteral("SIP/2.0 180"), m);
        auto *call = dynamic_cast<TSipJobCallIn *>(agent->GetJobByCallID(QString::fromLatin1(aId)));
        EXPECT_NE(call, nullptr);
        if (!call)
            return;
        call->Accept();
        Next(peer, QStringLiteral("SIP/2.0 200"), m);
        peer.Send(CallsRequest(QStringLiteral("ACK"), QString::fromLatin1(aId), 1));
    };
    // A REFER is refused and the call hung up.
    answered("f1");
    peer.Send(CallsRequest(QStringLiteral("REFER"), QStringLiteral("f1"), 2));
    TSipMsg refused, bye;
    Next(peer, QStringLiteral("SIP/2.0 488"), refused);
    Next(peer, QStringLiteral("BYE"), bye);
    EXPECT_EQ(bye.GetTagValue(QStringLiteral("Call-ID")), QStringLiteral("f1"));
    peer.Answer(bye, QStringLiteral("200 OK"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return ended.size() == 1; }));
    // Two BYEs within 100 ms end the call once.
    ended.clear();
    answered("f2");
    // The two copies are the same bytes, and each gets a 200. The job ends 100 ms after the BYE,
    // so ended stays empty until the timers move, then grows by one, and another second adds
    // nothing.
    peer.Send(CallsRequest(QStringLiteral("BYE"), QStringLiteral("f2"), 2));
    peer.Send(CallsRequest(QStringLiteral("BYE"), QStringLiteral("f2"), 2));
    TSipMsg ok1, ok2;
    Next(peer, QStringLiteral("SIP/2.0 200"), ok1);
    Next(peer, QStringLiteral("SIP/2.0 200"), ok2);
    EXPECT_EQ(ok2.GetTagValue(QStringLiteral("CSeq")), QStringLiteral("2 BYE"));
    EXPECT_TRUE(ended.isEmpty());
    Advance(100);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !ended.isEmpty(); }));
    Advance(1000);
    EXPECT_EQ(ended.size(), 1);
    EXPECT_EQ(ended[0], qMakePair(0, QStringLiteral("Разговор завершен")));
}

TEST_F(SipCall, BrokenOffersAndRequestsWithoutIdsAreRefused)
{
    TVirtualTimersOn virtualTimers;
    TAgentPeer peer;
    Register(peer);
    const QString session = QStringLiteral("v=0\r\no=bob 1 1 IN IP4 127.0.0.1\r\nc=IN IP4 127.0.0.1\r\n");
    // In turn: a port that is no number, codecs the agent does not have, an rtpmap without a
    // numeric code, then an offer without both c= and o=, one without c= and one without o=.
    const QString offers[] = {session + QStringLiteral("m=audio x RTP/AVP 0\r\n"), session + QStringLiteral("m=audio 4000 RTP/AVP 3 101\r\n"),
                              session + QStringLiteral("m=audio 4000 RTP/AVP 0\r\na=rtpmap:zero PCMU/8000\r\n"),
                              // Without an address to send to, or without its origin.
                              QStringLiteral("v=0\r\nm=audio 4000 RTP/AVP 0\r\n"),
                              QStringLiteral("v=0\r\no=bob 1 1 IN IP4 127.0.0.1\r\nm=audio 4000 RTP/AVP 0\r\n"),
                              QStringLiteral("v=0\r\nc=IN IP4 127.0.0.1\r\nm=audio 4000 RTP/AVP 0\r\n")};
    int n = 0;
    for (const QString &offer : offers) {
        // Each offer gets its own Call-ID, so a 488 cannot be the repeated answer to the offer
        // before.
        peer.Send(CallsInvite(QStringLiteral("bad%1").arg(++n), offer));
        TSipMsg m;
        Next(peer, QStringLiteral("SIP/2.0 488"), m);
        EXPECT_EQ(m.Header, QStringLiteral("SIP/2.0 488 Not Acceptable Here")) << offer.toStdString();
    }
    EXPECT_EQ(agent->JobCount(), 0);
    EXPECT_EQ(agent->ActiveJob(), nullptr);
    // The INVITE has no Call-ID and the BYE has no CSeq. An answer would have to repeat both, so
    // these are dropped in silence.
    peer.Send("INVITE sip:1001@127.0.0.1 SIP/2.0\r\nTo: <sip:1001@127.0.0.1>\r\nCSeq: 1 INVITE\r\n\r\n");
    peer.Send("BYE sip:1001@127.0.0.1 SIP/2.0\r\nTo: <sip:1001@127.0.0.1>\r\nCall-ID: q\r\n\r\n");
    EXPECT_TRUE(peer.Receive(200).isEmpty());
    EXPECT_TRUE(agent->Registered());
}

TEST(SipCallDtmf, StateTable)
{
    struct TCase
    {
        const char *text;
        int state;
        int refer;
    };
    // Each case gives the text, the state after it and the transfer flag, which is -1 as long as
    // no ## was seen. Two # bring the flag to 1 and the state to 0; when the text goes on with
    // another #, as in ###9 or ##1#9, the flag ends at 0. One * leaves the state at -1, and a
    // second one returns it to 1.
    const TCase cases[] = {{"", 1, -1}, {"##", 0, 1}, {"*", -1, -1}, {"**", 1, -1}, {"###9", 0, 0}, {"##1#9", 0, 0}, {"5", 1, -1}};
    for (const TCase &c : cases) {
        TSIPvoip agent;
        // Made directly and not placed through the agent, so the test looks at how the text is
        // read and at nothing else. It is declared after the agent it refers to and so is
        // destroyed before it.
        TSipJobCallOut call(agent);
        call.SendDTMFSignels(QString::fromLatin1(c.text)); // not talking: all of it waits
        EXPECT_EQ(call.DTMFState(), c.state) << c.text;
        EXPECT_EQ(call.GetIsReferStarted(), c.refer) << c.text;
    }
}

TEST_F(SipCall, AHostilePeerLeavesTheAgentRegisteredAndAnswering)
{
    TVirtualTimersOn virtualTimers;
    TAgentPeer peer;
    agent->UserPwd = QStringLiteral("7736412913"); // a web session id as the password
    Register(peer);
    // A stranger on another port is not heard at all.
    TAgentPeer stranger;
    // The stranger has received nothing, so it borrows the agent's address from the peer. Its BYE
    // is one the agent would answer if the server sent it, so silence shows that the sender was
    // not accepted.
    stranger.last = peer.last;
    stranger.Send(CallsRequest(QStringLiteral("BYE"), QStringLiteral("s1"), 1));
    // 10 000 datagrams of the server's address: garbage, cut messages, broken offers.
    QByteArray noise(3000, '\0');
    // A fixed formula instead of random bytes, so each run sends the same noise.
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919) % 251);
    for (int i = 0; i < 10000; ++i) {
        // Five kinds in turn: raw bytes of 1 to 2000, an INVITE cut after 40 to 239 bytes, an
        // INVITE with an unusable offer, an answer with a broken CSeq and a length far beyond its
        // body, and bare line ends.
        switch (i % 5) {
        case 0: peer.Send(noise.mid(i % 1000, 1 + i % 2000)); break;
        case 1: peer.Send(CallsInvite(QStringLiteral("h%1").arg(i)).left(40 + i % 200)); break;
        case 2: peer.Send(CallsInvite(QStringLiteral("h%1").arg(i), QStringLiteral("m=audio %1 RTP/AVP x\r\n").arg(i))); break;
        case 3: peer.Send("SIP/2.0 200 OK\r\nCSeq: x\r\nl: 99999999\r\n\r\n"); break;
        default: peer.Send(QByteArray(1 + i % 3, '\n')); break;
        }
        if (i % 500 == 0) // let the agent keep up, as a real link's loss would
            kyttest::Pump(5);
        // Empties the peer's socket without waiting, so that the agent's answers do not pile up
        // there.
        while (!peer.Receive(0).isEmpty()) {
        }
    }
    kyttest::Pump(300);
    while (!peer.Receive(50).isEmpty()) {
    }
    EXPECT_TRUE(agent->Registered());
    EXPECT_EQ(agent->JobCount(), 0);
    // Still answering.
    peer.Send(CallsRequest(QStringLiteral("BYE"), QStringLiteral("after"), 1));
    TSipMsg ok;
    peer.ReceiveMsg(ok);
    EXPECT_EQ(ok.GetTagValue(QStringLiteral("Call-ID")), QStringLiteral("after"));
    EXPECT_EQ(ok.AnswerCode, 200);
    EXPECT_TRUE(stranger.Receive(100).isEmpty());
    // The side log never holds the password.
    FlushLogs();
    const QByteArray log = kyttest::ReadAll(GetDataDir() + QStringLiteral("sip.log"));
    EXPECT_FALSE(log.isEmpty());
    EXPECT_FALSE(log.contains("7736412913"));
    // The log is searched as bytes and again as UTF-16, where a zero byte stands between the
    // digits and the first search would miss them. An empty log would pass both searches, hence
    // the check above that something was written.
    EXPECT_FALSE(QString::fromUtf16(reinterpret_cast<const char16_t *>(log.constData()), log.size() / 2)
                     .contains(QStringLiteral("7736412913")));
}

TEST_F(SipCall, RequestsInsideTheCallAreAnswered)
{
    TVirtualTimersOn virtualTimers;
    TAgentPeer peer;
    Register(peer);
    peer.Send(CallsInvite(QStringLiteral("d1")));
    TSipMsg m;
    Next(peer, QStringLiteral("SIP/2.0 180"), m);
    auto *call = dynamic_cast<TSipJobCallIn *>(agent->ActiveJob());
    ASSERT_NE(call, nullptr);
    call->Accept();
    Next(peer, QStringLiteral("SIP/2.0 200"), m);
    peer.Send(CallsRequest(QStringLiteral("ACK"), QStringLiteral("d1"), 1));
    for (const char *method : {"OPTIONS", "NOTIFY"}) {
        // Both requests carry the number 2, but their branches differ by the method, so the NOTIFY
        // is not taken for a copy of the OPTIONS.
        peer.Send(CallsRequest(QString::fromLatin1(method), QStringLiteral("d1"), 2));
        TSipMsg ok;
        Next(peer, QStringLiteral("SIP/2.0 200"), ok);
        EXPECT_EQ(ok.GetTagValue(QStringLiteral("CSeq")), QStringLiteral("2 ") + QString::fromLatin1(method));
    }
    // Only the number is changed, so the branch is still that of the first INVITE. The agent has
    // to see by the CSeq that this is a new request and not a copy, and answer with 3 INVITE.
    QByteArray reinvite = CallsInvite(QStringLiteral("d1")).replace("CSeq: 1 INVITE", "CSeq: 3 INVITE");
    peer.Send(reinvite);
    TSipMsg ok;
    Next(peer, QStringLiteral("SIP/2.0 200"), ok);
    EXPECT_EQ(ok.GetTagValue(QStringLiteral("CSeq")), QStringLiteral("3 INVITE"));
    EXPECT_TRUE(ok.Content.contains(QStringLiteral("m=audio ") + QString::number(call->SDPMy.SDPPort)));
    // An unusable new offer is refused on its own: the 488 goes out, and the call goes on as
    // agreed before.
    peer.Send(CallsInvite(QStringLiteral("d1"), QStringLiteral("m=audio x RTP/AVP 0\r\n")).replace("CSeq: 1 INVITE", "CSeq: 4 INVITE"));
    Next(peer, QStringLiteral("SIP/2.0 488"), ok);
    EXPECT_EQ(call->PhoneState(), tsTalking);
    EXPECT_TRUE(ended.isEmpty());
}

TEST_F(SipCall, AChallengedDigitIsSentAgainWithItsCode)
{
    TVirtualTimersOn virtualTimers;
    TAgentPeer peer;
    Register(peer);
    TSipMsg invite;
    TSipJobCallOut *call = Place(peer, invite);
    peer.Answer(invite, QStringLiteral("200 OK"));
    TSipMsg m;
    Next(peer, QStringLiteral("ACK"), m);
    call->SendDTMFSignels(QStringLiteral("#"));
    TSipMsg info;
    Next(peer, QStringLiteral("INFO"), info);
    EXPECT_EQ(info.Content, QStringLiteral("11"));
    // A 407 is a proxy's challenge and is answered in Proxy-Authorization, where a 401 gets
    // Authorization. The repeated INFO must hold the same code 11, or the challenge would cost the
    // user a digit.
    peer.Answer(info, QStringLiteral("407 Proxy Authentication Required"),
                QStringLiteral("Proxy-Authenticate: Digest realm=\"pbx\", nonce=\"n7\"\r\n"));
    TSipMsg again;
    Next(peer, QStringLiteral("INFO"), again);
    EXPECT_EQ(again.Content, QStringLiteral("11"));
    EXPECT_TRUE(again.GetTagNameIsExist(QStringLiteral("Proxy-Authorization")));
    EXPECT_EQ(again.GetTagValue(QStringLiteral("Call-ID")), invite.GetTagValue(QStringLiteral("Call-ID")));
    EXPECT_EQ(call->PhoneState(), tsTalking);
}

TEST_F(SipCall, TheControllerMayRefuseACallOrHoldAResend)
{
    TVirtualTimersOn virtualTimers;
    TAgentPeer peer;
    Register(peer);
    // The hook is asked about the arriving INVITE and sets a result. The agent then sends the 486
    // right after the 100, without ringing, and keeps no job.
    agent->OnSIPMsgGetError = [](const TSipMsg &, Integer &aResult) { aResult = 486; };
    peer.Send(CallsInvite(QStringLiteral("no1")));
    TSipMsg trying, refused;
    peer.ReceiveMsg(trying);
    peer.ReceiveMsg(refused);
    EXPECT_EQ(trying.AnswerCode, 100);
    EXPECT_EQ(refused.Header, QStringLiteral("SIP/2.0 486 Busy Here"));
    EXPECT_EQ(agent->JobCount(), 0);
    EXPECT_TRUE(peer.Receive(100).isEmpty());

    int asked = 0;
    // Says no to the first question and yes to the later ones. The resend that was held back is
    // not made up for: the next chance is 2 s later, so after 4 s the hook was asked twice and one
    // copy has gone out.
    agent->OnCanResendMessage = [&](TSipJob *, bool &aAllowed) { aAllowed = ++asked != 1; };
    TSipMsg invite;
    Place(peer, invite);
    Advance(2000); // the first resend is held back
    EXPECT_TRUE(peer.Receive(50).isEmpty());
    Advance(2000);
    TSipMsg resend;
    peer.ReceiveMsg(resend);
    EXPECT_EQ(resend.GetTagValue(QStringLiteral("Call-ID")), invite.GetTagValue(QStringLiteral("Call-ID")));
    EXPECT_EQ(asked, 2);
}

TEST(SipAgentHostileSipp, FloodOfBrokenDatagramsAndOffers)
{
    const Word port = kyttest::FreeLoopbackPort();
    kyttest::TSippPeer sipp;
    ASSERT_TRUE(sipp.Start(QStringLiteral("hostile_server.xml"), port)) << "sipp (package sip-tester) did not start";
    TCallAgent phone(port);
    TSIPvoip &agent = phone.agent;
    int refused = 0;
    // Takes the place of the hook TCallAgent set. Refused offers are counted as their jobs end,
    // because JobCount shows just what is left.
    agent.OnJobDone = [&](TSipJob *aJob) { refused += aJob->ErrorCode == 488 ? 1 : 0; };
    EXPECT_EQ(sipp.Finish(120000), 0) << sipp.Errors.toStdString();
    EXPECT_EQ(refused, 530);
    EXPECT_TRUE(agent.Registered());
    EXPECT_EQ(agent.JobCount(), 0);
}

TEST(SipAgentHost, TheSameHostWithItsDefaultPortChangesNothing)
{
    TSIPvoip agent;
    agent.SetHostSip(QStringLiteral("pbx.example"));
    // The Call-ID serves as a witness: a change of host makes a new one that ends in the host and
    // port, so an equal value means that nothing was reset.
    const QString callID = agent.RndCallID();
    EXPECT_EQ(agent.PortSip, 5060);
    agent.SetHostSip(QStringLiteral("pbx.example:5060"));
    EXPECT_EQ(agent.RndCallID(), callID);
    agent.SetHostSip(QStringLiteral("pbx.example:x"));
    EXPECT_EQ(agent.RndCallID(), callID); // an unreadable port is 5060
    agent.SetHostSip(QStringLiteral("pbx.example:5070"));
    EXPECT_EQ(agent.PortSip, 5070);
    EXPECT_NE(agent.RndCallID(), callID);
    EXPECT_TRUE(agent.RndCallID().endsWith(QStringLiteral("@pbx.example:5070")));
}

// --- one dialog, one CSeq space; retransmissions; many callers at once ---

TEST_F(SipCall, EveryRequestOfADialogTakesTheNextNumber)
{
    TVirtualTimersOn virtualTimers;
    TAgentPeer peer;
    Register(peer);
    // Registrations and answers in between must not move a call's numbers.
    TSipMsg invite;
    TSipJobCallOut *call = Place(peer, invite);
    ASSERT_NE(call, nullptr);
    peer.Answer(invite, QStringLiteral("100 Trying"));
    peer.Answer(invite, QStringLiteral("180 Ringing"));
    peer.Answer(invite, QStringLiteral("200 OK"));
    TSipMsg m;
    Next(peer, QStringLiteral("ACK"), m);
    EXPECT_EQ(m.MethodTimes, invite.MethodTimes);
    // If the INVITE has the number n, its ACK has n too, the ten digits take n+1 to n+10, the
    // REFER n+11 and the BYE n+12.
    Cardinal expected = invite.MethodTimes;
    call->SendDTMFSignels(QStringLiteral("1234567890"));
    for (int i = 0; i < 10; ++i) {
        TSipMsg info;
        Next(peer, QStringLiteral("INFO"), info);
        EXPECT_EQ(info.MethodTimes, ++expected) << i;
        // The 200 lets the next digit go; without it the next round would see resends of this one.
        peer.Answer(info, QStringLiteral("200 OK"));
    }
    call->AddToCallNumberString(QStringLiteral("1002##1003"));
    TSipMsg refer;
    Next(peer, QStringLiteral("REFER"), refer);
    EXPECT_EQ(refer.MethodTimes, ++expected);
    peer.Answer(refer, QStringLiteral("202 Accepted"));
    // The far end's own requests count in its own space and change nothing of ours.
    peer.Send(CallsRequest(QStringLiteral("NOTIFY"), invite.GetTagValue(QStringLiteral("Call-ID")), 77));
    Next(peer, QStringLiteral("SIP/2.0 200"), m);
    call->Bye();
    TSipMsg bye;
    Next(peer, QStringLiteral("BYE"), bye);
    EXPECT_EQ(bye.GetTagValue(QStringLiteral("CSeq")), QString::number(++expected) + QStringLiteral(" BYE"));

    // A call that arrived: our requests in it count from the first one we send.
    peer.Answer(bye, QStringLiteral("200 OK"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return agent->ActiveJob() == nullptr; }));
    peer.Send(CallsInvite(QStringLiteral("in7")));
    Next(peer, QStringLiteral("SIP/2.0 180"), m);
    auto *in = dynamic_cast<TSipJobCallIn *>(agent->ActiveJob());
    ASSERT_NE(in, nullptr);
    in->Accept();
    Next(peer, QStringLiteral("SIP/2.0 200"), m);
    peer.Send(CallsRequest(QStringLiteral("ACK"), QStringLiteral("in7"), 1));
    // The numbers of an incoming call are compared with each other, as the test does not fix where
    // they start: second digit one above the first, BYE one above that.
    in->SendDTMFSignels(QStringLiteral("55"));
    TSipMsg first, second;
    Next(peer, QStringLiteral("INFO"), first);
    peer.Answer(first, QStringLiteral("200 OK"));
    Next(peer, QStringLiteral("INFO"), second);
    EXPECT_EQ(second.MethodTimes, first.MethodTimes + 1);
    peer.Answer(second, QStringLiteral("200 OK"));
    in->Bye();
    Next(peer, QStringLiteral("BYE"), bye);
    EXPECT_EQ(bye.MethodTimes, second.MethodTimes + 1);
}

TEST_F(SipCall, AByeWithoutASuccessIsSentAgainAndTheCallEndsHere)
{
    struct TCase
    {
        const char *first;  // the answer to the first BYE; empty: none
        const char *second; // to the second BYE
    };
    // Both BYEs refused, the first refused and the second confirmed, and both left unanswered. In
    // each case the agent makes two attempts and then drops the job.
    const TCase cases[] = {{"500 Server Internal Error", "500 Server Internal Error"},
                           {"500 Server Internal Error", "200 OK"},
                           {"", ""}};
    for (const TCase &c : cases) {
        TVirtualTimersOn virtualTimers;
        SetUp();
        TAgentPeer peer;
        Register(peer);
        TSipMsg invite;
        TSipJobCallOut *call = Place(peer, invite);
        ASSERT_NE(call, nullptr);
        peer.Answer(invite, QStringLiteral("200 OK"));
        TSipMsg m;
        Next(peer, QStringLiteral("ACK"), m);
        call->Bye();
        EXPECT_EQ(call->PhoneState(), tsCallEnd); // the user sees the call ended at once
        TSipMsg bye;
        Next(peer, QStringLiteral("BYE"), bye);
        if (*c.first != 0)
            peer.Answer(bye, QString::fromLatin1(c.first));
        else
            for (int i = 0; i < 4; ++i)
                Advance(2000);
        TSipMsg again;
        // Copies of the first BYE carry its number and are skipped; the second attempt is a new
        // request with the next number.
        for (int i = 0; i < 6 && again.MethodTimes <= bye.MethodTimes; ++i)
            Next(peer, QStringLiteral("BYE"), again);
        EXPECT_EQ(again.MethodTimes, bye.MethodTimes + 1) << c.first;
        // The user already sees the call as ended, but the job lives on until the second BYE is
        // settled.
        EXPECT_TRUE(ended.isEmpty()) << c.first;
        if (*c.second != 0)
            peer.Answer(again, QString::fromLatin1(c.second));
        else
            for (int i = 0; i < 4; ++i)
                Advance(2000);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return !ended.isEmpty(); })) << c.first;
        EXPECT_EQ(agent->ActiveJob(), nullptr);
        EXPECT_EQ(agent->JobCount(), 0);
        // Given up: no third BYE, and the log says so.
        Advance(8000);
        TSipMsg rest;
        for (QByteArray got = peer.Receive(50); !got.isEmpty(); got = peer.Receive(50)) {
            rest.LoadFromString(got);
            EXPECT_FALSE(rest.Method == QLatin1String("BYE") && rest.MethodTimes > again.MethodTimes) << c.first;
        }
        FlushLogs();
        const QByteArray log = kyttest::ReadAll(GetDataDir() + QStringLiteral("sip.log"));
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(log.constData()), log.size() / 2);
        // The cases may write to the same log, so the Call-ID ties the note to this call. The note
        // is expected after a 500 or silence and must be missing after the 200.
        EXPECT_EQ(text.contains(QStringLiteral("BYE NOT CONFIRMED ") + invite.GetTagValue(QStringLiteral("Call-ID"))),
                  QLatin1String(c.second) != QLatin1String("200 OK"))
            << c.first;
        TearDown();
        ended.clear();
    }
}

TEST_F(SipCall, ARequestSentAgainGetsTheLastAnswerAgainAndNothingElse)
{
    TVirtualTimersOn virtualTimers;
    TAgentPeer peer;
    Register(peer);
    const QByteArray invite = CallsInvite(QStringLiteral("rt1"));
    peer.Send(invite);
    TSipMsg m;
    Next(peer, QStringLiteral("SIP/2.0 180"), m);
    auto *call = dynamic_cast<TSipJobCallIn *>(agent->ActiveJob());
    ASSERT_NE(call, nullptr);
    // The same INVITE again while ringing: the 180 again, unchanged; still one ringing call.
    const QString ringing = m.GenerateUtf8Msg();
    for (int i = 0; i < 3; ++i) {
        peer.Send(invite);
        TSipMsg again;
        peer.ReceiveMsg(again);
        EXPECT_EQ(again.GenerateUtf8Msg(), ringing) << i;
        EXPECT_TRUE(peer.Receive(100).isEmpty()) << i;
    }
    EXPECT_EQ(agent->JobCount(), 1);
    EXPECT_FALSE(call->Accepted());
    EXPECT_EQ(call->PhoneState(), tsCallIn);
    // Answered: a resent INVITE gets the 200 again.
    call->Accept();
    TSipMsg ok;
    Next(peer, QStringLiteral("SIP/2.0 200"), ok);
    peer.Send(invite);
    Next(peer, QStringLiteral("SIP/2.0 200"), m);
    EXPECT_EQ(m.GenerateUtf8Msg(), ok.GenerateUtf8Msg());
    peer.Send(CallsRequest(QStringLiteral("ACK"), QStringLiteral("rt1"), 1));
    // A re-INVITE and its copy: one answer each, the same.
    const QByteArray reinvite = QByteArray(invite).replace("CSeq: 1 INVITE", "CSeq: 2 INVITE").replace("branch=z9hG4bKrt1", "branch=z9hG4bKrt1b");
    peer.Send(reinvite);
    TSipMsg first;
    Next(peer, QStringLiteral("SIP/2.0 200"), first);
    EXPECT_EQ(first.GetTagValue(QStringLiteral("CSeq")), QStringLiteral("2 INVITE"));
    peer.Send(reinvite);
    Next(peer, QStringLiteral("SIP/2.0 200"), m);
    EXPECT_EQ(m.GenerateUtf8Msg(), first.GenerateUtf8Msg());
    // A BYE and its copy: the call ends once, both get the same 200.
    peer.Send(CallsRequest(QStringLiteral("BYE"), QStringLiteral("rt1"), 3));
    Next(peer, QStringLiteral("SIP/2.0 200"), first);
    // Goes past the 100 ms after which an ended call is dropped. The copies below arrive with the
    // job gone, so their answers have to come from what the agent remembers.
    Advance(200);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return ended.size() == 1; }));
    peer.Send(CallsRequest(QStringLiteral("BYE"), QStringLiteral("rt1"), 3));
    Next(peer, QStringLiteral("SIP/2.0 200"), m);
    EXPECT_EQ(m.GenerateUtf8Msg(), first.GenerateUtf8Msg());
    // A copy of the first INVITE after the end rings nothing.
    peer.Send(invite);
    kyttest::Pump(100);
    EXPECT_EQ(agent->JobCount(), 0);
    EXPECT_EQ(ended.size(), 1);

    // A cancelled call: the CANCEL's copy gets its 200 again, the INVITE's copy the 487.
    peer.Send(CallsInvite(QStringLiteral("rt2")));
    Next(peer, QStringLiteral("SIP/2.0 180"), m);
    // Kept as bytes, so that the copy is exact. After the cancel the INVITE's copy has to bring
    // the 487 and not a new ringing call, so ended grows by one, from 1 to 2.
    const QByteArray cancel = CallsRequest(QStringLiteral("CANCEL"), QStringLiteral("rt2"), 1);
    peer.Send(cancel);
    TSipMsg cancelled, terminated;
    Next(peer, QStringLiteral("SIP/2.0 200"), cancelled);
    Next(peer, QStringLiteral("SIP/2.0 487"), terminated);
    peer.Send(cancel);
    Next(peer, QStringLiteral("SIP/2.0 200"), m);
    EXPECT_EQ(m.GenerateUtf8Msg(), cancelled.GenerateUtf8Msg());
    peer.Send(CallsInvite(QStringLiteral("rt2")));
    Next(peer, QStringLiteral("SIP/2.0 487"), m);
    EXPECT_EQ(agent->JobCount(), 0);
    EXPECT_EQ(ended.size(), 2);
}

namespace {

// Linux keeps one folder for each thread of the process under /proc/self/task, so their number is
// the number of threads.
int SipCallThreads()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Each entry of /proc/self/fd is a link, and a socket's reads socket: and a number. Such a target
// is no file on disk, which is why the System filter is needed to list it. readlink adds no
// closing zero, so the text is bounded by the length it returns.
int SipCallSockets()
{
    int count = 0;
    for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const ssize_t n = ::readlink(("/proc/self/fd/" + fd.toLatin1()).constData(), target, sizeof(target) - 1);
        count += n > 0 && std::string_view(target, static_cast<size_t>(n)).starts_with("socket:");
    }
    return count;
}

} // namespace

TEST_F(SipCall, AFloodOfCallsRingsAFewTheRestAreBusyAndRingingEnds)
{
    TVirtualTimersOn virtualTimers;
    TAgentPeer peer;
    Register(peer);
    // Set here so that the test can step right up to the limit: 29 s with all calls still ringing,
    // then 1 s more.
    agent->RingTimeMs = 30000;
    // One call rings out first, so that what its end starts once for the run (the log's
    // writer) is counted before.
    peer.Send(CallsInvite(QStringLiteral("warm")));
    TSipMsg m;
    Next(peer, QStringLiteral("SIP/2.0 180"), m);
    Advance(30000);
    Next(peer, QStringLiteral("SIP/2.0 480"), m);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return agent->JobCount() == 0; }));
    ended.clear();
    kyttest::Pump(50);
    // Counted after the first call has ended; all later limits are measured from these two
    // numbers.
    const int threads = SipCallThreads();
    const int sockets = SipCallSockets();
    // Each caller's final answer or ringing, by its number; a caller sends its INVITE again
    // until it hears one, as a datagram may be lost on a loaded machine.
    std::map<int, QByteArray> heard;
    auto drain = [&] {
        for (QByteArray got = peer.Receive(0); !got.isEmpty(); got = peer.Receive(0)) {
            TSipMsg answer;
            answer.LoadFromString(got);
            const QString id = answer.GetTagValue(QStringLiteral("Call-ID"));
            // A 100 says merely that the INVITE arrived, so it does not count as heard. The 11
            // characters kept hold the version and the code, as in SIP/2.0 486.
            if (id.startsWith(QStringLiteral("fl")) && answer.AnswerCode != 100)
                heard[id.mid(2).toInt()] = got.left(11);
        }
    };
    for (int i = 0; i < 200; ++i) {
        peer.Send(CallsInvite(QStringLiteral("fl%1").arg(i)));
        if (i % 20 == 0)
            kyttest::Pump(5);
        drain();
    }
    // This measures real time. The virtual timers stand still in the loop, so however long the
    // resending takes, no call comes nearer to its ring limit.
    QElapsedTimer resend;
    resend.start();
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        drain();
        if (resend.elapsed() >= 300) {
            for (int i = 0; i < 200; ++i)
                if (!heard.count(i))
                    peer.Send(CallsInvite(QStringLiteral("fl%1").arg(i)));
            resend.restart();
        }
        return heard.size() == 200;
    }, 20000)) << heard.size();
    int busy = 0, ringing = 0;
    for (const auto &[number, answer] : heard) {
        busy += answer == "SIP/2.0 486";
        ringing += answer == "SIP/2.0 180";
    }
    EXPECT_EQ(busy, 200 - TSIPvoip::kMaxRingingCalls);
    EXPECT_EQ(ringing, TSIPvoip::kMaxRingingCalls);
    EXPECT_EQ(agent->JobCount(), TSIPvoip::kMaxRingingCalls);
    // A ringing call may cost one thread and one socket above the level counted before; the
    // callers told busy must cost none.
    EXPECT_LE(SipCallThreads(), threads + TSIPvoip::kMaxRingingCalls);
    EXPECT_LE(SipCallSockets(), sockets + TSIPvoip::kMaxRingingCalls);
    // Nobody answers: each ringing call ends after the ring time and the caller hears so.
    Advance(29000);
    EXPECT_EQ(agent->JobCount(), TSIPvoip::kMaxRingingCalls);
    Advance(1000);
    int unavailable = 0;
    // The 480s arrive over several turns of the event loop, so the count is kept outside the
    // lambda and grows from poll to poll.
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        for (QByteArray got = peer.Receive(0); !got.isEmpty(); got = peer.Receive(0))
            unavailable += got.startsWith("SIP/2.0 480");
        return unavailable == TSIPvoip::kMaxRingingCalls && agent->JobCount() == 0;
    })) << unavailable;
    // Threads and sockets may go a little later than their jobs, so the return to the earlier
    // level is waited for and not read once.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return SipCallThreads() <= threads && SipCallSockets() <= sockets; }))
        << SipCallThreads() << " threads (" << threads << " before), " << SipCallSockets() << " sockets (" << sockets
        << " before)";
    EXPECT_EQ(ended.size(), TSIPvoip::kMaxRingingCalls);
    // And the next call rings again (the answers to late copies skipped).
    while (!peer.Receive(100).isEmpty()) {
    }
    peer.Send(CallsInvite(QStringLiteral("after")));
    Next(peer, QStringLiteral("SIP/2.0 180"), m);
    EXPECT_TRUE(agent->Registered());
}

TEST(SipCallSipp, AnInviteSentTwiceRingsOnceAndIsAnsweredOnlyByTheUser)
{
    const Word port = kyttest::FreeLoopbackPort();
    kyttest::TSippPeer sipp;
    // With -nr sipp does not resend by itself, so the second INVITE is the scenario's own and the
    // answers can be counted exactly.
    ASSERT_TRUE(sipp.Start(QStringLiteral("invite_twice.xml"), port, {QStringLiteral("-nr")})) << "sipp (package sip-tester) did not start";
    TCallAgent phone(port);
    TSIPvoip &agent = phone.agent;
    QStringList answers;
    // Set after the phone was activated, so the REGISTER already sent is not in the list. The
    // event loop has not run since, so no answer to the caller is missed.
    agent.OnSIPMsgSending = [&answers](const TSipMsg &aMsg) { answers << aMsg.Header; };
    ASSERT_TRUE(kyttest::WaitUntil([&] { return answers.count(QStringLiteral("SIP/2.0 180 Ringing")) == 2; }, 10000))
        << answers.join(QLatin1Char('|')).toStdString();
    auto *call = dynamic_cast<TSipJobCallIn *>(agent.ActiveJob());
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(agent.JobCount(), 1);
    // Leaves time for a 200 nobody asked for, or a third 180, to show up before the list is
    // compared.
    kyttest::Pump(300);
    // One 100 and the 180 twice; no 200 before the user answers.
    EXPECT_EQ(answers, (QStringList{QStringLiteral("SIP/2.0 100 Trying"), QStringLiteral("SIP/2.0 180 Ringing"),
                                    QStringLiteral("SIP/2.0 180 Ringing")}));
    EXPECT_FALSE(call->Accepted());
    call->Accept();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !phone.ends.isEmpty(); }, 10000));
    EXPECT_EQ(sipp.Finish(), 0) << sipp.Errors.toStdString();
}
