// The SIP user agent against real peers, for what a dialog and a registration must survive:
// sipp (its scenarios in tests/ZUD/Telephony/Data/sipp) as registrar and far end, and baresip
// behind the test server's registrar and proxy for a transfer. A request of the far end while
// our BYE waits, a 200 nobody acknowledges, a copy of the 200 after the ACK, an INVITE whose To
// is a bare address, a registrar that grants 30 s or finds 124 s too brief, a transfer whose
// target is reached through a registrar that is not on port 5060, and the registrar reading
// answers whose Via headers share one line.
#include "ZUD/Telephony/Data/SipAgent.h"
#include "ZUD/Telephony/Data/SipCalls.h"

#include "tests/ZUD/Telephony/Data/SippPeer.h"
#include "tests/program/BaresipPeer.h"
#include "tests/support/TestUtil.h"

#include "TestSip.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The phone's agent as 1001 (password "secret") at a registrar on the loopback, offering
// PCMA and PCMU; it keeps what it sent and received, each with the time it went.
struct TPeerPhone
{
    explicit TPeerPhone(Word aRegistrarPort)
    {
        clock.start();
        agent.UserLogin = QStringLiteral("1001");
        agent.UserPwd = QStringLiteral("secret");
        agent.SetPortUser(0);
        agent.SDPDef.SDPHost = QStringLiteral("127.0.0.1");
        agent.SDPDef.AddKnownCodec(8, 0, QStringLiteral("PCMA/8000/1"));
        agent.SDPDef.AddKnownCodec(0, 1, QStringLiteral("PCMU/8000/1"));
        agent.OnSIPMsgSending = [this](const TSipMsg &aMsg) { sent.push_back({aMsg.Header, aMsg.GetTagValue(QStringLiteral("CSeq")), clock.elapsed()}); };
        agent.OnSIPMsgRcv = [this](const TSipMsg &aMsg) { received.push_back({aMsg.Header, aMsg.GetTagValue(QStringLiteral("CSeq")), clock.elapsed()}); };
        agent.OnJobDone = [this](TSipJob *aJob) {
            if (auto *call = dynamic_cast<TSipJobCallBase *>(aJob))
                ends.push_back({call->ErrorCode, call->CurrAction(), call->Uri});
        };
        agent.SetHostSip(QStringLiteral("127.0.0.1:%1").arg(aRegistrarPort));
        agent.SetActive(true);
    }
    struct TSeen
    {
        QString Header;
        QString CSeq;
        qint64 AtMs;
    };
    struct TEnd
    {
        Integer Code;
        QString Status;
        QString Uri;
    };
    // The messages whose first line starts with aHead (and whose CSeq ends with aMethod).
    static std::vector<TSeen> Of(const std::vector<TSeen> &aList, const QString &aHead, const QString &aMethod = QString())
    {
        std::vector<TSeen> out;
        for (const TSeen &s : aList)
            if (s.Header.startsWith(aHead) && s.CSeq.endsWith(aMethod))
                out.push_back(s);
        return out;
    }
    bool Talking() const
    {
        TSipJobCallBase *call = agent.ActiveCall();
        return call && call->PhoneState() == tsTalking;
    }

    QElapsedTimer clock;
    TSIPvoip agent;
    std::vector<TSeen> sent;
    std::vector<TSeen> received;
    std::vector<TEnd> ends;
};

QString SippLog(kyttest::TSippPeer &aPeer)
{
    return QString::fromUtf8(aPeer.Errors);
}

} // namespace

// The far end asks something in the dialog while our BYE waits for its answer: the BYE is
// still sent again until it is answered (or given up), the call ends, and the next call goes
// out and ends the same way.
TEST(SipPeers, ARequestWhileOurByeWaitsLeavesTheByeItsResendsAndTheNextCallGoesOut)
{
    const Word port = kyttest::FreeLoopbackPort();
    kyttest::TSippPeer sipp;
    ASSERT_TRUE(sipp.Start(QStringLiteral("bye_while_request.xml"), port, {}, 3)) << "sipp (package sip-tester) did not start";
    TPeerPhone phone(port);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return phone.agent.Registered(); }, 10000));
    for (size_t n = 1; n <= 2; ++n) {
        phone.agent.Call(QStringLiteral("sip:1002@127.0.0.1"), nullptr, nullptr, nullptr);
        ASSERT_EQ(TPeerPhone::Of(phone.sent, QStringLiteral("INVITE ")).size(), n) << "call " << n << " sent nothing";
        ASSERT_TRUE(kyttest::WaitUntil([&] { return phone.Talking(); }, 10000)) << n;
        phone.agent.ActiveCall()->Bye();
        ASSERT_TRUE(kyttest::WaitUntil([&] { return phone.ends.size() == n; }, 25000))
            << "call " << n << ": the BYE went " << TPeerPhone::Of(phone.sent, QStringLiteral("BYE ")).size() << " times";
        EXPECT_EQ(phone.agent.ActiveJob(), nullptr);
        EXPECT_EQ(phone.agent.JobCount(), 0);
        // The OPTIONS came while the BYE waited and was answered (sipp sends it again for each
        // copy of our BYE it takes for a copy of the first); the BYE went again meanwhile.
        const size_t options = TPeerPhone::Of(phone.received, QStringLiteral("OPTIONS ")).size();
        EXPECT_GE(options, n);
        EXPECT_EQ(TPeerPhone::Of(phone.sent, QStringLiteral("SIP/2.0 200"), QStringLiteral("OPTIONS")).size(), options);
        EXPECT_GE(TPeerPhone::Of(phone.sent, QStringLiteral("BYE ")).size(), 2 * n);
    }
    EXPECT_EQ(sipp.Finish(), 0) << SippLog(sipp).toStdString();
}

// The user answers; no ACK ever comes. The 200 goes again for 32 s (RFC 3261 13.3.1.4), then
// the call the caller still thinks it is in is ended with our BYE.
TEST(SipPeers, AnAnsweredCallWithoutAckEndsWithOurByeAfter32Seconds)
{
    const Word port = kyttest::FreeLoopbackPort();
    kyttest::TSippPeer sipp;
    ASSERT_TRUE(sipp.Start(QStringLiteral("ack_lost.xml"), port)) << "sipp (package sip-tester) did not start";
    TPeerPhone phone(port);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return dynamic_cast<TSipJobCallIn *>(phone.agent.ActiveJob()) != nullptr; }, 10000));
    auto *call = dynamic_cast<TSipJobCallIn *>(phone.agent.ActiveJob());
    call->Accept();
    const qint64 answered = phone.clock.elapsed();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !phone.ends.empty(); }, 45000));
    const auto oks = TPeerPhone::Of(phone.sent, QStringLiteral("SIP/2.0 200"), QStringLiteral("INVITE"));
    const auto byes = TPeerPhone::Of(phone.sent, QStringLiteral("BYE "));
    ASSERT_FALSE(byes.empty()) << "the call ended here without a BYE";
    // Still sent in the last seconds of the 32, and the BYE only after them.
    EXPECT_GE(oks.back().AtMs - answered, 29000);
    EXPECT_GE(byes.front().AtMs - answered, 31500);
    EXPECT_EQ(phone.ends[0].Status, QStringLiteral("Не отвечает"));
    EXPECT_EQ(phone.agent.JobCount(), 0);
    EXPECT_EQ(sipp.Finish(), 0) << SippLog(sipp).toStdString();
}

// A 200 that comes again after our ACK is acknowledged again and changes
// nothing else: the audio is not started twice and the call keeps its start time.
TEST(SipPeers, ACopyOfThe200IsOnlyAcknowledged)
{
    const Word port = kyttest::FreeLoopbackPort();
    kyttest::TSippPeer sipp;
    ASSERT_TRUE(sipp.Start(QStringLiteral("ok_copy.xml"), port, {QStringLiteral("-nr")}, 2)) << "sipp (package sip-tester) did not start";
    TPeerPhone phone(port);
    // A clock that moves on at every reading: a start time taken again would differ.
    Int64 now = 1700000000;
    phone.agent.Clock = [&now] { return now++; };
    ASSERT_TRUE(kyttest::WaitUntil([&] { return phone.agent.Registered(); }, 10000));
    int sessions = 0;
    const TEvent<TSipJobCallBase *> started = [&sessions](TSipJobCallBase *) { ++sessions; };
    phone.agent.Call(QStringLiteral("sip:1002@127.0.0.1"), nullptr, started, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return phone.Talking(); }, 10000));
    TSipJobCallBase *call = phone.agent.ActiveCall();
    const Cardinal startedAt = call->StartedTime;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return TPeerPhone::Of(phone.sent, QStringLiteral("ACK ")).size() == 2; }, 10000));
    kyttest::Pump(200);
    EXPECT_EQ(sessions, 1);
    EXPECT_EQ(call->StartedTime, startedAt);
    EXPECT_EQ(call->PhoneState(), tsTalking);
    call->Bye();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !phone.ends.empty(); }, 10000));
    EXPECT_EQ(phone.ends[0].Code, 0);
    EXPECT_EQ(sipp.Finish(), 0) << SippLog(sipp).toStdString();
}

// An INVITE whose To (and From) is a bare address rings like any other, and the caller's
// CANCEL ends it: 200 to the CANCEL, 487 to the INVITE. The call's address is the caller's
// address without the header's parameters.
TEST(SipPeers, AnInviteWithABareToRingsAndItsCancelIsAnswered)
{
    const Word port = kyttest::FreeLoopbackPort();
    kyttest::TSippPeer sipp;
    ASSERT_TRUE(sipp.Start(QStringLiteral("bare_to.xml"), port)) << "sipp (package sip-tester) did not start";
    TPeerPhone phone(port);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !phone.ends.empty(); }, 10000))
        << "answers sent: " << TPeerPhone::Of(phone.sent, QStringLiteral("SIP/")).size();
    EXPECT_EQ(phone.ends[0].Uri, QStringLiteral("sip:1009@127.0.0.1:%1").arg(port));
    EXPECT_EQ(phone.ends[0].Status, QStringLiteral("Отказ"));
    EXPECT_EQ(sipp.Finish(), 0) << SippLog(sipp).toStdString();
}

// A registrar that grants 30 s (in the contact's expires, over an Expires header of 3600):
// the registration is refreshed before the 30 s run out, and stays.
TEST(SipPeers, ARegistrationIsRefreshedBeforeTheGrantedTimeRunsOut)
{
    const Word port = kyttest::FreeLoopbackPort();
    kyttest::TSippPeer sipp;
    ASSERT_TRUE(sipp.Start(QStringLiteral("register_granted.xml"), port, {}, 2)) << "sipp (package sip-tester) did not start";
    TPeerPhone phone(port);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return phone.agent.Registered(); }, 10000));
    const qint64 registered = phone.clock.elapsed();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return TPeerPhone::Of(phone.sent, QStringLiteral("REGISTER ")).size() == 2; }, 35000))
        << "no new registration within 35 s";
    const qint64 refreshed = TPeerPhone::Of(phone.sent, QStringLiteral("REGISTER ")).back().AtMs;
    EXPECT_LT(refreshed - registered, 30000);
    EXPECT_GT(refreshed - registered, 15000);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return TPeerPhone::Of(phone.received, QStringLiteral("SIP/2.0 200")).size() == 2; }, 5000));
    EXPECT_TRUE(phone.agent.Registered());
    EXPECT_EQ(sipp.Finish(), 0) << SippLog(sipp).toStdString();
}

// A registrar that finds 124 s too brief (423 Min-Expires 300) after the digest: the phone asks
// again for 300 s, authorized, within the same registration, and is registered.
TEST(SipPeers, A423IsAnsweredWithItsMinExpires)
{
    const Word port = kyttest::FreeLoopbackPort();
    kyttest::TSippPeer sipp;
    ASSERT_TRUE(sipp.Start(QStringLiteral("register_423.xml"), port)) << "sipp (package sip-tester) did not start";
    TPeerPhone phone(port);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return phone.agent.Registered(); }, 10000))
        << "REGISTERs sent: " << TPeerPhone::Of(phone.sent, QStringLiteral("REGISTER ")).size();
    EXPECT_EQ(sipp.Finish(), 0) << SippLog(sipp).toStdString();
    EXPECT_EQ(TPeerPhone::Of(phone.sent, QStringLiteral("REGISTER ")).size(), 3u);
}

namespace {

// The test server's registrar and proxy with the phone (1001) registered at it and baresip
// peers that answer by themselves.
struct TRegistrarWithPeers
{
    bool Start()
    {
        sip.AddPeer(QStringLiteral("1001"), QStringLiteral("secret"));
        for (const char *user : {"1002", "1003"})
            sip.AddPeer(QString::fromLatin1(user), QStringLiteral("peer-secret"));
        return sip.Start(0);
    }
    kyttest::TTestSipServer sip;
    QTemporaryDir dirs;
};

} // namespace

// A transfer through a registrar on a port of its own (not 5060): the far end calls the
// transfer target at the address our REFER names, and the target's phone rings and answers.
TEST(SipPeers, ATransferReachesItsTargetThroughARegistrarOnItsOwnPort)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("baresip")).isEmpty()) << "baresip (Debian baresip-core) is needed";
    TRegistrarWithPeers net;
    ASSERT_TRUE(net.Start());
    ASSERT_NE(net.sip.Port(), 5060);
    programtest::TBaresipPeer far, target;
    ASSERT_TRUE(far.Start(net.dirs.filePath(QStringLiteral("1002")), net.sip.Port(), QStringLiteral("1002"), QStringLiteral("peer-secret")));
    ASSERT_TRUE(target.Start(net.dirs.filePath(QStringLiteral("1003")), net.sip.Port(), QStringLiteral("1003"), QStringLiteral("peer-secret")));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return net.sip.Registered(QStringLiteral("1002")) && net.sip.Registered(QStringLiteral("1003")); }, 20000));
    TPeerPhone phone(net.sip.Port());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return phone.agent.Registered(); }, 10000));
    phone.agent.Call(QStringLiteral("sip:1002@127.0.0.1"), nullptr, nullptr, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return phone.Talking(); }, 15000)) << far.Log().toStdString();
    phone.agent.ActiveCall()->AddToCallNumberString(QStringLiteral("1002##1003"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !net.sip.ReferAnswers().empty(); }, 10000));
    EXPECT_EQ(net.sip.ReferTargets().value(0), QStringLiteral("<sip:1003@127.0.0.1:%1>").arg(net.sip.Port()));
    EXPECT_EQ(net.sip.ReferAnswers()[0], 202);
    // The target's phone has the transferred party on the line.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return !target.CallsWith(QStringLiteral("sip:1002@")).isEmpty(); }, 15000))
        << target.LastReply.toStdString() << "\n" << far.Log().toStdString();
    if (TSipJobCallBase *call = phone.agent.ActiveCall())
        call->Bye();
    kyttest::WaitUntil([&] { return phone.agent.ActiveJob() == nullptr; }, 10000);
}

// sipp answers behind the proxy with every Via on one line, comma-joined, as [last_Via:]
// writes them: the proxy reads them one by one and passes the answers back, so the call is
// answered, acknowledged and hung up.
TEST(SipPeers, TheRegistrarPassesAnswersWhoseViasShareOneLine)
{
    TRegistrarWithPeers net;
    ASSERT_TRUE(net.Start());
    const Word calledPort = kyttest::FreeLoopbackPort();
    kyttest::TSippPeer called;
    ASSERT_TRUE(called.Start(QStringLiteral("uas_behind_proxy.xml"), calledPort)) << "sipp (package sip-tester) did not start";
    net.sip.AddBinding(QStringLiteral("1002"), QStringLiteral("127.0.0.1"), calledPort);
    TPeerPhone phone(net.sip.Port());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return phone.agent.Registered(); }, 10000));
    phone.agent.Call(QStringLiteral("sip:1002@127.0.0.1"), nullptr, nullptr, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return phone.Talking(); }, 10000))
        << "answers received: " << TPeerPhone::Of(phone.received, QStringLiteral("SIP/")).size();
    phone.agent.ActiveCall()->Bye();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !phone.ends.empty(); }, 10000));
    EXPECT_EQ(phone.ends[0].Code, 0);
    EXPECT_EQ(called.Finish(), 0) << SippLog(called).toStdString();
}
