// Every request the builders make, sent through the signalling socket to a real SIP peer
// (sipp as the server, scenario tests/ZUD/Telephony/Data/sipp/golden_requests.xml) that
// checks its header lines and verifies the digest of the challenged REGISTER.
#include "ZUD/Telephony/Data/SipBuilders.h"

#include "tests/ZUD/Telephony/Data/SippPeer.h"
#include "tests/support/TestUtil.h"


#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <memory>

namespace {

// Fixture that runs a SIP peer on a free loopback port and points the messenger under test at it.
// Each packet the messenger's socket receives is parsed into a message and queued, and Answer
// takes them off the front. A test therefore has to send a request and then ask for its answers in
// the order the peer gives them.
class SipInterop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        port = kyttest::FreeLoopbackPort();
        ASSERT_TRUE(peer.Start(QStringLiteral("golden_requests.xml"), port)) << "sipp (package sip-tester) did not start";
        agent.UserLogin = QStringLiteral("1001");
        agent.UserPwd = QStringLiteral("secret");
        agent.ProgName = QStringLiteral("Sonvero Phone");
        agent.SetHostSip(QStringLiteral("127.0.0.1"));
        agent.PortSip = port;
        agent.SipSocket().Init(QStringLiteral("127.0.0.1"), port, 0,
                               [this](TUDPClient *, const char *aBuf, int aSize, const QString &, Word) {
                                   auto msg = std::make_unique<TSipMsg>();
                                   msg->LoadFromString(QByteArray(aBuf, aSize));
                                   answers.push_back(std::move(msg));
                               },
                               false, true);
        agent.SipSocket().SetAcceptOnlyFromHost(true);
        agent.SipSocket().SetActive(true);
        // Read after SetActive, because a socket has a local port of its own only once it is
        // bound.
        agent.PortUser = agent.SipSocket().BindPort();
    }

    // The next answer from the peer; its code checked.
    std::unique_ptr<TSipMsg> Answer(Integer aCode)
    {
        // When the wait runs out the caller gets a blank message, not null, since the tests
        // dereference the result to build the next request.
        if (!kyttest::WaitUntil([&] { return !answers.empty(); }, 10000))
            return std::make_unique<TSipMsg>();
        auto msg = std::move(answers.front());
        answers.pop_front();
        EXPECT_EQ(msg->AnswerCode, aCode) << msg->Header.toStdString();
        return msg;
    }

    Word port = 0;
    kyttest::TSippPeer peer;
    TSipMessenger agent;
    std::deque<std::unique_ptr<TSipMsg>> answers;
};

} // namespace

TEST_F(SipInterop, EveryGoldenRequestIsAcceptedByARealPeer)
{
    const QString callee = MakeSipUri(QStringLiteral("1002"), agent.HostSip());

    TSipMsg reg;
    agent.FillREGISTER(nullptr, reg);
    agent.SendPreparedMsg(reg);
    auto challenge = Answer(401);
    TSipMsg authorized;
    // The first REGISTER gets null because nothing has challenged it yet. This one takes the 401,
    // whose challenge the digest is computed from.
    agent.FillREGISTER(challenge.get(), authorized);
    agent.SendPreparedMsg(authorized);
    Answer(200);

    agent.SetUserName(QStringLiteral("Ivan Petrov"));
    TSDPObj sdp;
    sdp.SDPHost = QStringLiteral("127.0.0.1");
    sdp.SDPPort = 2004;
    // PCMA is added first with order 0, and the peer's answer is expected to name 8 as its default
    // codec too.
    sdp.AddKnownCodec(8, 0, QStringLiteral("PCMA/8000/1"));
    sdp.AddKnownCodec(0, 1, QStringLiteral("PCMU/8000/1"));
    TSipMsg invite;
    agent.FillINVITE(callee, nullptr, invite, &sdp);
    agent.SendPreparedMsg(invite);
    auto ok = Answer(200);
    TSDPObj answerSdp;
    answerSdp.LoadFromMsg(*ok);
    EXPECT_EQ(answerSdp.SDPDefCodec(), 8);
    TSipMsg ack;
    // The 200 to the INVITE carries the peer's side of the dialog, so the ACK, INFO, REFER and BYE
    // are all built from it.
    agent.FillACK(callee, ok.get(), ack);
    agent.SendPreparedMsg(ack);

    TSipMsg info;
    agent.FillINFO(callee, QStringLiteral("5"), ok.get(), info);
    agent.SendPreparedMsg(info);
    Answer(200);
    TSipMsg refer;
    agent.FillREFER(callee, MakeSipUri(QStringLiteral("1003"), agent.HostSip()), ok.get(), refer);
    agent.SendPreparedMsg(refer);
    Answer(202);
    TSipMsg bye;
    agent.FillBYE(callee, ok.get(), bye);
    agent.SendPreparedMsg(bye);
    Answer(200);

    // This call stops at 180, which is not a final answer, so it can still be cancelled.
    TSipMsg second;
    agent.FillINVITE(callee, nullptr, second, &sdp);
    agent.SendPreparedMsg(second);
    Answer(180);
    TSipMsg cancel;
    // CANCEL is built from the INVITE it cancels, not from an answer, because SIP matches the two
    // by the branch of the request.
    agent.FillCANCEL(callee, &second, cancel);
    agent.SendPreparedMsg(cancel);
    // Two answers follow one CANCEL: 200 for the CANCEL itself, then 487 for the INVITE it ended.
    // The 487 is a final answer and needs an ACK of its own.
    Answer(200);
    auto terminated = Answer(487);
    TSipMsg ack2;
    agent.FillACK(callee, terminated.get(), ack2);
    agent.SendPreparedMsg(ack2);

    EXPECT_EQ(peer.Finish(), 0) << peer.Errors.toStdString();
}
