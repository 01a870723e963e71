// Every request the builders make, sent through the signalling socket to a real SIP peer
// (sipp as the server, scenario tests/ZUD/Telephony/Data/sipp/golden_requests.xml) that
// checks its header lines and verifies the digest of the challenged REGISTER.
#include "ZUD/Telephony/Data/SipBuilders.h"

#include "tests/support/TestUtil.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <memory>

namespace {

// Whether someone has bound aPort on the loopback.
bool InteropPortTaken(Word aPort)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(aPort);
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0;
    ::close(fd);
    return taken;
}

// A port free on the loopback now.
Word InteropFreePort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

class SipInterop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sipp = QStandardPaths::findExecutable(QStringLiteral("sipp"));
        ASSERT_FALSE(sipp.isEmpty()) << "sipp (package sip-tester) is not installed";
        ASSERT_TRUE(dir.isValid());
        port = InteropFreePort();
        peer.setWorkingDirectory(dir.path());
        peer.setProcessChannelMode(QProcess::MergedChannels);
        peer.start(sipp, {QStringLiteral("-sf"), kyttest::SourcePath(QStringLiteral("tests/ZUD/Telephony/Data/sipp/golden_requests.xml")),
                          QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                          QStringLiteral("-m"), QStringLiteral("1"), QStringLiteral("-nostdin"), QStringLiteral("-timeout"),
                          QStringLiteral("30s"), QStringLiteral("-timeout_error"), QStringLiteral("-trace_err"),
                          QStringLiteral("-error_file"), dir.filePath(QStringLiteral("errors.log"))});
        ASSERT_TRUE(peer.waitForStarted(10000));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return InteropPortTaken(port); }, 10000)) << peer.readAll().toStdString();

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
        agent.PortUser = agent.SipSocket().BindPort();
    }

    void TearDown() override
    {
        if (peer.state() != QProcess::NotRunning) {
            peer.kill();
            peer.waitForFinished(5000);
        }
    }

    // The next answer from the peer; its code checked.
    std::unique_ptr<TSipMsg> Answer(Integer aCode)
    {
        if (!kyttest::WaitUntil([&] { return !answers.empty(); }, 10000))
            return std::make_unique<TSipMsg>();
        auto msg = std::move(answers.front());
        answers.pop_front();
        EXPECT_EQ(msg->AnswerCode, aCode) << msg->Header.toStdString();
        return msg;
    }

    QString sipp;
    QTemporaryDir dir;
    QProcess peer;
    Word port = 0;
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
    agent.FillREGISTER(challenge.get(), authorized);
    agent.SendPreparedMsg(authorized);
    Answer(200);

    agent.SetUserName(QStringLiteral("Ivan Petrov"));
    TSDPObj sdp;
    sdp.SDPHost = QStringLiteral("127.0.0.1");
    sdp.SDPPort = 2004;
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

    TSipMsg second;
    agent.FillINVITE(callee, nullptr, second, &sdp);
    agent.SendPreparedMsg(second);
    Answer(180);
    TSipMsg cancel;
    agent.FillCANCEL(callee, &second, cancel);
    agent.SendPreparedMsg(cancel);
    Answer(200);
    auto terminated = Answer(487);
    TSipMsg ack2;
    agent.FillACK(callee, terminated.get(), ack2);
    agent.SendPreparedMsg(ack2);

    ASSERT_TRUE(peer.waitForFinished(20000)) << peer.readAll().toStdString();
    EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(peer.exitCode(), 0) << kyttest::ReadAll(dir.filePath(QStringLiteral("errors.log"))).toStdString();
}
