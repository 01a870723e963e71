// The request and answer builders of the SIP user agent, its CSeq counters, the digest
// authorization of challenged requests and the sending through the signalling socket.
#include "ZUD/Telephony/Data/SipBuilders.h"

#include "TCPClient/HttpHeader.h"

#include "tests/support/TestUtil.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

namespace {

// Converts to UTF-8 std::string, so that values compare with plain literals and a failed
// expectation prints readable text.
std::string BldS(const QString &a)
{
    return a.toStdString();
}

// A messenger with a fixed tag and Call-ID, so that whole messages can be compared.
class TFixedMessenger : public TSipMessenger
{
public:
    // These literals reappear in the golden texts: the login in Contact, To and From, LocalAddress
    // in Via and Contact, ProgName in User-Agent. Changing one means changing the texts too. The
    // ports 5063 and 5060 seen there are not set here; they come from the messenger itself.
    TFixedMessenger()
    {
        UserLogin = QStringLiteral("1001");
        UserPwd = QStringLiteral("secret");
        SetHostSip(QStringLiteral("pbx.example"));
        ProgName = QStringLiteral("Sonvero Phone");
        LocalAddress = QStringLiteral("10.1.1.1");
        FRndMyTag = QStringLiteral("A1B2C3D4E5");
        FRndCallID = QStringLiteral("CALLID0001@pbx.example");
    }
};

// The message text with the random Via branch (of a request, or of an answer's own Via)
// written as <branch>.
std::string BldText(const TSipMsg &aMsg)
{
    QString text = QString::fromUtf8(aMsg.GenerateUtf8Msg());
    // Only one Via value is looked at. In a request it is the messenger's own; in an answer it may
    // have been copied from the peer.
    const QString branch = GetSipBranch(aMsg.GetTagValue(QStringLiteral("Via")));
    // A request's branch is masked whatever its length. In an answer it is masked only when longer
    // than 32 characters: the 12-character z9hG4bKproxy copied from the peer stays literal and is
    // compared, while the branch of an answer built without a request is masked. Because a
    // request's branch is hidden, the golden texts do not show whose branch a CANCEL or ACK
    // carries; CancelAndAckBelongToThePendingInvite checks that.
    if (!branch.isEmpty() && (!aMsg.Header.startsWith(QStringLiteral("SIP/")) || branch.size() > 32))
        text.replace(branch, QStringLiteral("<branch>"));
    // Expected texts can then be written with bare \n. Content-Length was computed before this
    // step, so it still counts two bytes for each line end of the body.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toStdString();
}

// Gives the header names in message order, a repeated name once per occurrence. Content-Length is
// not among them, as it appears only in the generated text.
QStringList BldNames(const TSipMsg &aMsg)
{
    QStringList names;
    for (int i = 0; i < aMsg.TagCount(); ++i)
        names << aMsg.GetTagContentByIndex(i)->Name;
    return names;
}

// Reads one parameter of a digest header, quoted or not: the value runs up to the next quote or
// comma, so both qop="auth-int" and qop=auth-int give auth-int. The name is matched anywhere in
// the text, so asking for nonce could also hit the tail of cnonce. A missing parameter gives an
// empty string.
QString BldField(const QString &aAuth, const QString &aName)
{
    const QRegularExpression re(QStringLiteral("%1=\"?([^\",]*)").arg(aName));
    return re.match(aAuth).captured(1);
}

// Parses a text written with bare \n into the caller's message and returns its address, so the
// call can stand as an argument of a builder. The text must not contain \r\n already, or the
// replacement would double the \r. Ownership stays with the caller, whose message must outlive the
// use of the pointer.
TSipMsg *BldParsed(TSipMsg &aMsg, const char *aText)
{
    aMsg.LoadFromString(QByteArray(aText).replace("\n", "\r\n"));
    return &aMsg;
}

// A plain UDP socket on the loopback that stands for the server.
struct TUdpPeer
{
    TUdpPeer()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Zero initialisation leaves sin_port at 0, which makes bind choose a free port, so that
        // parallel test runs do not collide.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        // In and out parameter of getsockname, which overwrites the address with the port really
        // bound; it has to come after bind.
        socklen_t len = sizeof(a);
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        // Limits recv to five seconds, so that a datagram that was not sent fails the test instead
        // of hanging it.
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    }
    // The peer is the one owner of the descriptor. A copy of the struct would close it a second
    // time, so use it in place.
    ~TUdpPeer() { ::close(fd); }
    // Takes one datagram per call, in the order of arrival. A timeout or an error gives an empty
    // array.
    QByteArray Receive()
    {
        // Larger than any UDP payload over IPv4 (65507 bytes), so a datagram is not cut.
        QByteArray buf(65536, 0);
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        return n < 0 ? QByteArray() : buf.left(n);
    }
    int fd = -1;
    // In host byte order, ready to be given to PortSip and to the socket's Init.
    Word port = 0;
};

} // namespace

// One row of the golden table: a builder call and the whole message it must give.
struct TGoldenCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as googletest requires.
    const char *name;
    // Fills the message through the messenger it is given. It runs when the test runs, not when
    // the table is built.
    std::function<void(TSipMessenger &, TSipMsg &)> build;
    // Expected message in the form BldText gives: \n line ends and <branch> for a masked branch.
    // The order of the headers is compared as well.
    const char *text;
};

class SipGolden : public ::testing::TestWithParam<TGoldenCase>
{
};

TEST_P(SipGolden, WholeMessage)
{
    // A new messenger for each row keeps the counters independent: a request built without an
    // earlier message has CSeq 1 whatever rows ran before it.
    TFixedMessenger m;
    TSipMsg msg;
    GetParam().build(m, msg);
    EXPECT_EQ(BldText(msg), GetParam().text);
}

namespace {

// Used as the request URI and in To, and again as the digest uri when the authorization of an
// INVITE is recomputed.
const QString kCallee = QStringLiteral("sip:1002@pbx.example");

// An INVITE that has passed a proxy: two Via lines whose order matters and a Record-Route. To
// already has the messenger's own tag, so an answer can repeat To and From unchanged.
const char *const kInviteFromPeer = "INVITE sip:1001@10.1.1.1:5063 SIP/2.0\n"
                                    "Via: SIP/2.0/UDP 10.9.9.9:5060;branch=z9hG4bKproxy\n"
                                    "Via: SIP/2.0/UDP 10.8.8.8:5062;branch=z9hG4bKphone\n"
                                    "Record-Route: <sip:10.9.9.9;lr>\n"
                                    "From: \"Bob\" <sip:1002@pbx.example>;tag=bob1\n"
                                    "To: <sip:1001@pbx.example>;tag=A1B2C3D4E5\n"
                                    "Call-ID: peer-call@10.8.8.8\n"
                                    "CSeq: 31 INVITE\n"
                                    "\n";

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Table, SipGolden,
    ::testing::Values(
        TGoldenCase{"Register", [](TSipMessenger &m, TSipMsg &msg) { m.FillREGISTER(nullptr, msg); },
                    "REGISTER sip:pbx.example SIP/2.0\n"
                    "Via: SIP/2.0/UDP 10.1.1.1:5063;branch=<branch>;rport\n"
                    "Max-Forwards: 70\n"
                    "Contact: <sip:1001@10.1.1.1:5063>\n"
                    "To: <sip:1001@pbx.example>\n"
                    "From: <sip:1001@pbx.example>;tag=A1B2C3D4E5\n"
                    "Call-ID: CALLID0001@pbx.example\n"
                    "User-Agent: Sonvero Phone\n"
                    "CSeq: 1 REGISTER\n"
                    "Expires: 124\n"
                    "Allow: ACK, INVITE, BYE, CANCEL, REGISTER, REFER, INFO\n"
                    "Content-Length: 0\n\n"},
        TGoldenCase{"InviteWithDisplayName",
                    [](TSipMessenger &m, TSipMsg &msg) {
                        // The quotes inside the name must come out escaped with a backslash within
                        // the quoted display name, and the Cyrillic letters as UTF-8. Among these
                        // rows, the INVITE is the one whose From URI carries the port 5060.
                        m.SetUserName(QStringLiteral("Иван \"Ваня\""));
                        TSDPObj sdp;
                        // Fixed numbers make the o= line of the description predictable.
                        sdp.SDPSessionID = sdp.SDPVersionID = 5;
                        sdp.SDPHost = QStringLiteral("10.1.1.1");
                        // Appears twice in the description, in the m=audio line and in a=rtcp.
                        sdp.SDPPort = 2004;
                        sdp.AddKnownCodec(8, 0, QStringLiteral("PCMA/8000/1"));
                        // The expected Content-Length of 159 is made of 139 characters in the ten
                        // lines of the description and 20 bytes for their CRLF ends. A changed
                        // line of the description changes this number too.
                        m.FillINVITE(kCallee, nullptr, msg, &sdp);
                    },
                    "INVITE sip:1002@pbx.example SIP/2.0\n"
                    "Via: SIP/2.0/UDP 10.1.1.1:5063;branch=<branch>;rport\n"
                    "Max-Forwards: 70\n"
                    "Contact: <sip:1001@10.1.1.1:5063>\n"
                    "To: <sip:1002@pbx.example>\n"
                    "From: \"Иван \\\"Ваня\\\"\" <sip:1001@pbx.example:5060>;tag=A1B2C3D4E5\n"
                    "Call-ID: CALLID0001@pbx.example\n"
                    "User-Agent: Sonvero Phone\n"
                    "CSeq: 1 INVITE\n"
                    "Allow: ACK, INVITE, BYE, CANCEL, REGISTER, REFER, INFO\n"
                    "Content-Type: application/sdp\n"
                    "Content-Length: 159\n\n"
                    "v=0\no=- 5 5 IN IP4 10.1.1.1\ns=SIP Call\nc=IN IP4 10.1.1.1\nt=0 0\n"
                    "m=audio 2004 RTP/AVP 8\na=rtpmap:8 PCMA/8000/1\na=rtcp:2004\na=direction:both\na=sendrecv\n"},
        TGoldenCase{"Cancel",
                    [](TSipMessenger &m, TSipMsg &msg) {
                        TSipMsg invite;
                        // Written with real CRLF, since it goes to the parser directly and not
                        // through BldParsed. It has neither To nor From: the CANCEL takes those
                        // from the callee and the messenger, and only Call-ID, branch and the
                        // number 6 from the INVITE.
                        invite.LoadFromString(QByteArray("INVITE sip:1002@pbx.example SIP/2.0\r\n"
                                                         "Via: SIP/2.0/UDP 10.1.1.1:5063;branch=INVBRANCH;rport\r\n"
                                                         "Call-ID: inv@pbx.example\r\nCSeq: 6 INVITE\r\n\r\n"));
                        m.FillCANCEL(kCallee, &invite, msg);
                    },
                    "CANCEL sip:1002@pbx.example SIP/2.0\n"
                    "Via: SIP/2.0/UDP 10.1.1.1:5063;branch=<branch>;rport\n"
                    "Max-Forwards: 70\n"
                    "Contact: <sip:1001@10.1.1.1:5063>\n"
                    "To: <sip:1002@pbx.example>\n"
                    "From: <sip:1001@pbx.example>;tag=A1B2C3D4E5\n"
                    "Call-ID: inv@pbx.example\n"
                    "User-Agent: Sonvero Phone\n"
                    "CSeq: 6 CANCEL\n"
                    "Allow: ACK, INVITE, BYE, CANCEL, REGISTER, REFER, INFO\n"
                    "Content-Length: 0\n\n"},
        TGoldenCase{"Ack",
                    [](TSipMessenger &m, TSipMsg &msg) {
                        TSipMsg answer;
                        m.FillACK(kCallee,
                                  BldParsed(answer, "SIP/2.0 486 Busy Here\nVia: SIP/2.0/UDP 10.1.1.1:5063;branch=B7;rport\n"
                                                 "Call-ID: inv7@pbx.example\nCSeq: 7 INVITE\n\n"),
                                  msg);
                    },
                    "ACK sip:1002@pbx.example SIP/2.0\n"
                    "Via: SIP/2.0/UDP 10.1.1.1:5063;branch=<branch>;rport\n"
                    "Max-Forwards: 70\n"
                    "Contact: <sip:1001@10.1.1.1:5063>\n"
                    "To: <sip:1002@pbx.example>\n"
                    "From: <sip:1001@pbx.example>;tag=A1B2C3D4E5\n"
                    "Call-ID: inv7@pbx.example\n"
                    "User-Agent: Sonvero Phone\n"
                    "CSeq: 7 ACK\n"
                    "Content-Length: 0\n\n"},
        TGoldenCase{"Bye", [](TSipMessenger &m, TSipMsg &msg) { m.FillBYE(kCallee, nullptr, msg); },
                    "BYE sip:1002@pbx.example SIP/2.0\n"
                    "Via: SIP/2.0/UDP 10.1.1.1:5063;branch=<branch>;rport\n"
                    "Max-Forwards: 70\n"
                    "Contact: <sip:1001@10.1.1.1:5063>\n"
                    "To: <sip:1002@pbx.example>\n"
                    "From: <sip:1001@pbx.example>;tag=A1B2C3D4E5\n"
                    "Call-ID: CALLID0001@pbx.example\n"
                    "User-Agent: Sonvero Phone\n"
                    "CSeq: 1 BYE\n"
                    "Reason: User Hung Up\n"
                    "Content-Length: 0\n\n"},
        TGoldenCase{"Info", [](TSipMessenger &m, TSipMsg &msg) { m.FillINFO(kCallee, QStringLiteral("5"), nullptr, msg); },
                    "INFO sip:1002@pbx.example SIP/2.0\n"
                    "Via: SIP/2.0/UDP 10.1.1.1:5063;branch=<branch>;rport\n"
                    "Max-Forwards: 70\n"
                    "Contact: <sip:1001@10.1.1.1:5063>\n"
                    "To: <sip:1002@pbx.example>\n"
                    "From: <sip:1001@pbx.example>;tag=A1B2C3D4E5\n"
                    "Call-ID: CALLID0001@pbx.example\n"
                    "User-Agent: Sonvero Phone\n"
                    "CSeq: 1 INFO\n"
                    "Allow: ACK, INVITE, BYE, CANCEL, REGISTER, REFER, INFO\n"
                    "Content-Type: application/dtmf\n"
                    "Content-Length: 1\n\n5"},
        TGoldenCase{"ReferWithTarget",
                    [](TSipMessenger &m, TSipMsg &msg) {
                        // Refer-To stands between To and From; the next row, with an empty target,
                        // expects the same message without that line.
                        m.FillREFER(kCallee, QStringLiteral("sip:1003@pbx.example"), nullptr, msg);
                    },
                    "REFER sip:1002@pbx.example SIP/2.0\n"
                    "Via: SIP/2.0/UDP 10.1.1.1:5063;branch=<branch>;rport\n"
                    "Max-Forwards: 70\n"
                    "Contact: <sip:1001@10.1.1.1:5063>\n"
                    "To: <sip:1002@pbx.example>\n"
                    "Refer-To: <sip:1003@pbx.example>\n"
                    "From: <sip:1001@pbx.example>;tag=A1B2C3D4E5\n"
                    "Call-ID: CALLID0001@pbx.example\n"
                    "User-Agent: Sonvero Phone\n"
                    "CSeq: 1 REFER\n"
                    "Content-Length: 0\n\n"},
        TGoldenCase{"ReferWithoutTarget", [](TSipMessenger &m, TSipMsg &msg) { m.FillREFER(kCallee, QString(), nullptr, msg); },
                    "REFER sip:1002@pbx.example SIP/2.0\n"
                    "Via: SIP/2.0/UDP 10.1.1.1:5063;branch=<branch>;rport\n"
                    "Max-Forwards: 70\n"
                    "Contact: <sip:1001@10.1.1.1:5063>\n"
                    "To: <sip:1002@pbx.example>\n"
                    "From: <sip:1001@pbx.example>;tag=A1B2C3D4E5\n"
                    "Call-ID: CALLID0001@pbx.example\n"
                    "User-Agent: Sonvero Phone\n"
                    "CSeq: 1 REFER\n"
                    "Content-Length: 0\n\n"},
        TGoldenCase{"OkToInviteKeepsEveryViaAndTheRoute",
                    [](TSipMessenger &m, TSipMsg &msg) {
                        TSipMsg invite;
                        // The Via lines are copied in their order, because by the SIP rules the
                        // answer travels back along them. Record-Route is repeated too, and
                        // Call-ID and CSeq 31 are the peer's, not the messenger's own.
                        m.FillANSWER(200, BldParsed(invite, kInviteFromPeer), msg);
                    },
                    "SIP/2.0 200 OK\n"
                    "Via: SIP/2.0/UDP 10.9.9.9:5060;branch=z9hG4bKproxy\n"
                    "Via: SIP/2.0/UDP 10.8.8.8:5062;branch=z9hG4bKphone\n"
                    "Record-Route: <sip:10.9.9.9;lr>\n"
                    "Max-Forwards: 70\n"
                    "Contact: <sip:1001@10.1.1.1:5063>\n"
                    "To: <sip:1001@pbx.example>;tag=A1B2C3D4E5\n"
                    "From: \"Bob\" <sip:1002@pbx.example>;tag=bob1\n"
                    "Call-ID: peer-call@10.8.8.8\n"
                    "CSeq: 31 INVITE\n"
                    "User-Agent: Sonvero Phone\n"
                    "Content-Length: 0\n\n"},
        TGoldenCase{"RingingHasNoRoute",
                    [](TSipMessenger &m, TSipMsg &msg) {
                        TSipMsg invite;
                        // The same INVITE with a provisional code: everything is copied as for the
                        // 200 except Record-Route.
                        m.FillANSWER(180, BldParsed(invite, kInviteFromPeer), msg);
                    },
                    "SIP/2.0 180 Ringing\n"
                    "Via: SIP/2.0/UDP 10.9.9.9:5060;branch=z9hG4bKproxy\n"
                    "Via: SIP/2.0/UDP 10.8.8.8:5062;branch=z9hG4bKphone\n"
                    "Max-Forwards: 70\n"
                    "Contact: <sip:1001@10.1.1.1:5063>\n"
                    "To: <sip:1001@pbx.example>;tag=A1B2C3D4E5\n"
                    "From: \"Bob\" <sip:1002@pbx.example>;tag=bob1\n"
                    "Call-ID: peer-call@10.8.8.8\n"
                    "CSeq: 31 INVITE\n"
                    "User-Agent: Sonvero Phone\n"
                    "Content-Length: 0\n\n"},
        TGoldenCase{"AnswerToNothing", [](TSipMessenger &m, TSipMsg &msg) { m.FillANSWER(486, nullptr, msg); },
                    "SIP/2.0 486 Busy Here\n"
                    "Via: SIP/2.0/UDP 10.1.1.1:5063;branch=<branch>;rport\n"
                    "Max-Forwards: 70\n"
                    "Contact: <sip:1001@10.1.1.1:5063>\n"
                    "To: Unknown\n"
                    "From: Unknown\n"
                    "Call-ID: CALLID0001@pbx.example\n"
                    "User-Agent: Sonvero Phone\n"
                    "Content-Length: 0\n\n"}),
    [](const auto &aInfo) { return std::string(aInfo.param.name); });

// Builds two INVITEs of different calls, then cancels and acknowledges the older one, so that
// taking the latest number or the current Call-ID instead of those of the given INVITE would show.
TEST(SipBuilders, CancelAndAckBelongToThePendingInvite)
{
    TFixedMessenger m;
    TSipMsg first;
    // Building does not move the counter. No socket is open in this test, so IncUserCount below
    // plays the part of a sending.
    m.FillINVITE(kCallee, nullptr, first, nullptr);
    m.SIPCommands().IncUserCount(QStringLiteral("INVITE")); // first sent
    // Gives the second INVITE another Call-ID; without it the inequality checked in the loop could
    // not hold.
    m.NewCallID();
    TSipMsg second;
    m.FillINVITE(kCallee, nullptr, second, nullptr);
    m.SIPCommands().IncUserCount(QStringLiteral("INVITE")); // another call's INVITE sent after it
    // One INVITE counted as sent, so the next one is number 2.
    EXPECT_EQ(second.MethodTimes, 2u);

    for (const bool ack : {false, true}) {
        TSipMsg msg;
        if (ack)
            m.FillACK(kCallee, &first, msg);
        else
            m.FillCANCEL(kCallee, &first, msg);
        // The number of the first INVITE, although the counter has moved on twice since it was
        // built.
        EXPECT_EQ(msg.MethodTimes, 1u);
        EXPECT_EQ(msg.GetTagValue(QStringLiteral("CSeq")), QStringLiteral("1 ") + msg.Method);
        // SIP matches a CANCEL to its INVITE by the Via branch, so the branch must be repeated and
        // not made anew.
        EXPECT_EQ(GetSipBranch(msg.GetTagValue(QStringLiteral("Via"))), GetSipBranch(first.GetTagValue(QStringLiteral("Via"))));
        EXPECT_EQ(msg.GetTagValue(QStringLiteral("Call-ID")), first.GetTagValue(QStringLiteral("Call-ID")));
        EXPECT_NE(msg.GetTagValue(QStringLiteral("Call-ID")), second.GetTagValue(QStringLiteral("Call-ID")));
    }
    // Without the INVITE, the number of the INVITE sent last.
    TSipMsg bare;
    // With two INVITEs counted, the result is 2 and not 3, the number a further INVITE would get.
    m.FillCANCEL(kCallee, nullptr, bare);
    EXPECT_EQ(BldS(bare.GetTagValue(QStringLiteral("CSeq"))), "2 CANCEL");
    // There is no branch to repeat here, so a new one of ten characters is made.
    EXPECT_EQ(GetSipBranch(bare.GetTagValue(QStringLiteral("Via"))).size(), 10);
}

// An authorization appears only when the code and its own challenge header agree: 401 with
// WWW-Authenticate, 407 with Proxy-Authenticate.
TEST(SipBuilders, ChallengesGiveTheirAuthorization)
{
    struct TCase
    {
        const char *answer;
        const char *header; // nullptr: none expected
    };
    // The last three rows must give none: a 401 without a challenge, a 407 with the header that
    // belongs to 401, and a 403 that carries a challenge although its code does not ask for one.
    const TCase cases[] = {
        {"SIP/2.0 401 Unauthorized\nCSeq: 1 REGISTER\nWWW-Authenticate: Digest realm=\"pbx\", nonce=\"n1\"\n\n", "Authorization"},
        {"SIP/2.0 407 Proxy Authentication Required\nCSeq: 1 REGISTER\nProxy-Authenticate: Digest realm=\"pbx\", nonce=\"n1\"\n\n",
         "Proxy-Authorization"},
        {"SIP/2.0 401 Unauthorized\nCSeq: 1 REGISTER\n\n", nullptr},
        {"SIP/2.0 407 Proxy Authentication Required\nCSeq: 1 REGISTER\nWWW-Authenticate: Digest realm=\"pbx\", nonce=\"n1\"\n\n",
         nullptr},
        {"SIP/2.0 403 Forbidden\nCSeq: 1 REGISTER\nWWW-Authenticate: Digest realm=\"pbx\", nonce=\"n1\"\n\n", nullptr},
    };
    for (const TCase &c : cases) {
        TFixedMessenger m;
        TSipMsg answer;
        TSipMsg reg;
        m.FillREGISTER(BldParsed(answer, c.answer), reg);
        // Both names are looked up in each row, so an authorization under the wrong name is
        // noticed as well.
        const bool hasAuth = reg.GetTagNameIsExist(QStringLiteral("Authorization"));
        const bool hasProxy = reg.GetTagNameIsExist(QStringLiteral("Proxy-Authorization"));
        if (!c.header) {
            EXPECT_FALSE(hasAuth || hasProxy) << c.answer;
            continue;
        }
        const QString value = reg.GetTagValue(QString::fromLatin1(c.header));
        // A REGISTER has no body and so no Content-Type, which leaves the authorization as the
        // last header.
        EXPECT_EQ(BldNames(reg).last(), QString::fromLatin1(c.header)) << c.answer;
        EXPECT_EQ(hasAuth + hasProxy, 1);
        // The digest uri must equal the request URI, which for a REGISTER is the server without a
        // user.
        EXPECT_EQ(BldField(value, QStringLiteral("uri")), QStringLiteral("sip:pbx.example"));
        // The challenge has no qop, so the expected value is computed with empty qop, nonce count
        // and client nonce. The shared DigestResponse gives the reference, so this checks the
        // values fed into the hash rather than the hash itself.
        EXPECT_EQ(BldField(value, QStringLiteral("response")),
                  DigestResponse(QString(), QString(), QStringLiteral("1001"), QStringLiteral("pbx"), QStringLiteral("secret"),
                                 QStringLiteral("n1"), QString(), QString(), QStringLiteral("REGISTER"),
                                 QStringLiteral("sip:pbx.example"), QByteArray()));
    }
}

// With auth-int the body is part of the hash, so the description must be complete before the
// authorization is computed, even though its header comes earlier in the message.
TEST(SipBuilders, AuthIntHashesTheFinalBodyAndCountsPerNonce)
{
    TFixedMessenger m;
    TSipMsg challenge;
    BldParsed(challenge, "SIP/2.0 407 Proxy Authentication Required\nCSeq: 1 INVITE\n"
                      "Proxy-Authenticate: Digest realm=\"pbx\", nonce=\"n1\", qop=\"auth-int\"\n\n");
    TSDPObj sdp;
    sdp.SDPHost = QStringLiteral("10.1.1.1");
    sdp.AddKnownCodec(0, 0, QStringLiteral("PCMU/8000/1"));
    TSipMsg invite;
    m.FillINVITE(kCallee, &challenge, invite, &sdp);
    // The authorization stands where the order puts it, before the body's type.
    EXPECT_EQ(BldNames(invite).mid(8), (QStringList{QStringLiteral("Allow"), QStringLiteral("Proxy-Authorization"),
                                                 QStringLiteral("Content-Type")}));
    // The client nonce is not known beforehand, so it is read back from this header to recompute
    // the response.
    const QString auth = invite.GetTagValue(QStringLiteral("Proxy-Authorization"));
    EXPECT_EQ(BldField(auth, QStringLiteral("qop")), QStringLiteral("auth-int"));
    // The nonce count is eight hexadecimal digits and starts at 1 for a nonce not used before.
    EXPECT_EQ(BldField(auth, QStringLiteral("nc")), QStringLiteral("00000001"));
    // Guards the next check: with an empty body it would not tell whether the description had been
    // hashed.
    EXPECT_FALSE(invite.Content.isEmpty());
    EXPECT_EQ(BldField(auth, QStringLiteral("response")),
              DigestResponse(QString(), QStringLiteral("auth-int"), QStringLiteral("1001"), QStringLiteral("pbx"),
                             QStringLiteral("secret"), QStringLiteral("n1"), QStringLiteral("00000001"),
                             BldField(auth, QStringLiteral("cnonce")), QStringLiteral("INVITE"), kCallee, invite.Content.toUtf8()));

    TSipMsg info;
    // Another method with the same nonce n1 continues its count at 2, so the count belongs to the
    // nonce and not to the method.
    m.FillINFO(kCallee, QStringLiteral("7"), &challenge, info);
    EXPECT_EQ(BldField(info.GetTagValue(QStringLiteral("Proxy-Authorization")), QStringLiteral("nc")), QStringLiteral("00000002"));
    TSipMsg other;
    BldParsed(other, "SIP/2.0 407 Proxy Authentication Required\nCSeq: 2 INVITE\n"
                  "Proxy-Authenticate: Digest realm=\"pbx\", nonce=\"n2\", qop=\"auth\"\n\n");
    TSipMsg again;
    // A new nonce starts again at 1, although n1 had reached 2.
    m.FillINVITE(kCallee, &other, again, nullptr);
    EXPECT_EQ(BldField(again.GetTagValue(QStringLiteral("Proxy-Authorization")), QStringLiteral("nc")), QStringLiteral("00000001"));
}

// Follows a REGISTER and an answer over a real socket and checks that the counter moves with each
// successful sending, resends included, and not with building or with a failed sending.
TEST(SipBuilders, EverySendCountsItsMethod)
{
    // Declared before the messenger, so the peer's socket is still open while the messenger is
    // destroyed.
    TUdpPeer server;
    TFixedMessenger m;
    m.SetHostSip(QStringLiteral("127.0.0.1"));
    m.PortSip = server.port;
    m.LocalAddress.clear();
    int sending = 0;
    m.OnSIPMsgSending = [&](const TSipMsg &) { ++sending; };

    TSipMsg reg;
    m.FillREGISTER(nullptr, reg);
    // Built before any sending, so it has number 1 and keeps it through the resends below.
    EXPECT_EQ(reg.MethodTimes, 1u);
    // Closed socket: nothing sent, nothing counted.
    EXPECT_FALSE(m.SendPreparedMsg(reg));
    EXPECT_EQ(sending, 0);

    m.SipSocket().Init(QStringLiteral("127.0.0.1"), server.port, 0, nullptr, true, true);
    m.SipSocket().SetActive(true);
    // The real port is read once the socket is active and handed to the messenger, which puts it
    // into the Contact of the REGISTER built later.
    m.PortUser = m.SipSocket().BindPort();
    for (int i = 0; i < 3; ++i) { // the sending and two resends
        EXPECT_TRUE(m.SendPreparedMsg(reg));
        // The same message object is sent each time, so the bytes must be identical, CSeq
        // included, although the counter moves on.
        EXPECT_EQ(server.Receive(), reg.GenerateUtf8Msg());
    }
    EXPECT_EQ(sending, 3);
    TSipMsg next;
    m.FillREGISTER(nullptr, next);
    // Three sendings counted from 1 make the next number 4.
    EXPECT_EQ(BldS(next.GetTagValue(QStringLiteral("CSeq"))), "4 REGISTER");
    // The local address is that of the route to the server.
    EXPECT_EQ(BldS(next.GetTagValue(QStringLiteral("Contact"))),
              BldS(QStringLiteral("<sip:1001@127.0.0.1:%1>").arg(m.SipSocket().BindPort())));

    // An answer goes out at once with its description, and counts the answered method.
    TSipMsg invite;
    BldParsed(invite, kInviteFromPeer);
    TSDPObj sdp;
    sdp.AddKnownCodec(8, 0, QStringLiteral("PCMA/8000/1"));
    // Builds and sends in one call, unlike the REGISTER above, which was filled first and then
    // sent.
    m.SendANSWER(200, &invite, &sdp);
    TSipMsg got;
    // An assertion that stops the test, since the checks after it need a parsed message.
    ASSERT_TRUE(got.LoadFromString(server.Receive()));
    EXPECT_EQ(BldS(got.Header), "SIP/2.0 200 OK");
    EXPECT_EQ(BldS(got.GetTagValue(QStringLiteral("Content-Type"))), "application/sdp");
    EXPECT_TRUE(got.Content.contains(QStringLiteral("a=rtpmap:8 PCMA/8000/1")));
    // No INVITE was sent in this test, so the step from 1 to 2 comes from the answer alone,
    // counted under the method it answers.
    EXPECT_EQ(m.SIPCommands().GetCommandByName(QStringLiteral("INVITE"))->userID, 2u);
}
