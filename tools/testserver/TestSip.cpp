/*
 * Plays a small SIP registrar and proxy over UDP on the loopback address, so that tests can
 * register clients and pass calls between them. One thread reads datagrams and sorts each by its
 * first line: a REGISTER is checked and answered here, other requests go to the bound address of
 * their target, and responses travel back along the Via headers. No transaction is stored; the way
 * back is written into the forwarded message itself. Bindings, passwords and the recorded answers
 * are shared with the test's threads under FLock. WebSessionsOf is read without that lock, so it
 * must be set before Start.
 */
#include "TestSip.h"

#include "TestServer.h"

#include <QCryptographicHash>
#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cstdio>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kyttest {

namespace {

// Sent in the challenge and hashed again in CheckAuth; both must use the same text or no password
// matches.
constexpr const char *kRealm = "kyt";
// The largest value UDP's 16-bit length can hold, so a read into a buffer of this size cuts
// nothing off.
constexpr int kMaxDatagram = 65535;

// A parsed message. Headers keeps the order and the duplicates, because the order of the Vias is
// the way back for a response. Names are in the long lower-case form that LongName gives, and
// lookups rely on that.
struct TSipText
{
    QString First;
    QList<QPair<QString, QString>> Headers;
    QByteArray Body;
};

// Maps a compact header name to its long form, so that later code compares one spelling: "v" and
// "Via" both give "via". A name outside the table comes back trimmed and in lower case.
QString LongName(const QString &aName)
{
    constexpr const char *kCompact[][2] = {{"v", "via"}, {"m", "contact"}, {"f", "from"},
                                           {"t", "to"},  {"i", "call-id"}, {"l", "content-length"}};
    const QString n = aName.trimmed().toLower();
    for (const auto &c : kCompact)
        if (n == QLatin1String(c[0]))
            return QString::fromLatin1(c[1]);
    return n;
}

// Splits a datagram at the first empty line. Without one the whole text is taken as headers and
// Body stays empty. The Content-Length header is not used to cut the body, since a datagram
// carries one message.
TSipText ParseSip(const QByteArray &aData)
{
    TSipText t;
    qsizetype end = aData.indexOf("\r\n\r\n");
    const QByteArray head = end < 0 ? aData : aData.left(end);
    if (end >= 0)
        t.Body = aData.mid(end + 4);
    const QList<QByteArray> lines = head.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]).remove(QLatin1Char('\r'));
        if (i == 0) {
            t.First = line;
            continue;
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString name = LongName(line.left(colon));
        const QString value = line.mid(colon + 1).trimmed();
        if (name != QLatin1String("via")) {
            t.Headers.append({name, value});
            continue;
        }
        // Several Vias may share one line, comma-joined (RFC 3261 7.3.1): one entry each.
        bool quoted = false;
        qsizetype start = 0;
        // Runs one step past the last character so that the final piece is stored too. For "A, B"
        // (size 4) the comma at k = 1 stores "A" and moves start to 2; k = 4 then stores "B". A
        // comma inside quotes does not split.
        for (qsizetype k = 0; k <= value.size(); ++k) {
            if (k < value.size() && value.at(k) == QLatin1Char('"'))
                quoted = !quoted;
            if (k == value.size() || (value.at(k) == QLatin1Char(',') && !quoted)) {
                const QString one = value.mid(start, k - start).trimmed();
                if (!one.isEmpty())
                    t.Headers.append({name, one});
                start = k + 1;
            }
        }
    }
    return t;
}

// Returns the first header of that name, which for "via" is the topmost one. The name must be
// given in long lower-case form. A missing header and an empty one both give an empty string.
QString Header(const TSipText &aMsg, const char *aName)
{
    for (const auto &[n, v] : aMsg.Headers)
        if (n == QLatin1String(aName))
            return v;
    return QString();
}

// The reverse of ParseSip. The received Content-Length is dropped and a new one is counted from
// the body's bytes, so exactly one goes out and it fits the body.
QByteArray Build(const TSipText &aMsg)
{
    QByteArray out = aMsg.First.toUtf8() + "\r\n";
    for (const auto &[n, v] : aMsg.Headers) {
        QString name = n;
        if (name == QLatin1String("content-length"))
            continue;
        // Capitalises the first letter and each letter after a hyphen: "record-route" becomes
        // "Record-Route". It starts from the lower-case names that ParseSip and Reply store.
        if (!name.isEmpty())
            name[0] = name[0].toUpper();
        for (qsizetype i = 1; i < name.size(); ++i)
            if (name[i - 1] == QLatin1Char('-'))
                name[i] = name[i].toUpper();
        // The general rule misses the customary spelling of three names, which are put right here.
        // SIP compares header names without case, so this serves readers of a trace.
        if (name == QLatin1String("Call-Id"))
            name = QStringLiteral("Call-ID");
        if (name == QLatin1String("Cseq"))
            name = QStringLiteral("CSeq");
        if (name == QLatin1String("Www-Authenticate"))
            name = QStringLiteral("WWW-Authenticate");
        out += name.toUtf8() + ": " + v.toUtf8() + "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(aMsg.Body.size()) + "\r\n\r\n" + aMsg.Body;
    return out;
}

// "sip:user@host:port;params" (in angle brackets or not): the user, host and port.
void SplitUri(const QString &aText, QString &aUser, QString &aHost, uint16_t &aPort)
{
    QString uri = aText;
    // The brackets are handled first, which drops a display name before them and header parameters
    // such as ";tag=1" after them. If the closing bracket is missing, the rest of the text is
    // used.
    if (const qsizetype lt = uri.indexOf(QLatin1Char('<')); lt >= 0) {
        uri = uri.mid(lt + 1);
        uri.truncate(uri.indexOf(QLatin1Char('>')) < 0 ? uri.size() : uri.indexOf(QLatin1Char('>')));
    }
    if (uri.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive))
        uri = uri.mid(4);
    if (const qsizetype semi = uri.indexOf(QLatin1Char(';')); semi >= 0)
        uri.truncate(semi);
    const qsizetype at = uri.indexOf(QLatin1Char('@'));
    aUser = at >= 0 ? uri.left(at) : QString();
    const QString hostPort = at >= 0 ? uri.mid(at + 1) : uri;
    const qsizetype colon = hostPort.indexOf(QLatin1Char(':'));
    aHost = colon >= 0 ? hostPort.left(colon) : hostPort;
    aPort = colon >= 0 ? static_cast<uint16_t>(hostPort.mid(colon + 1).toUInt()) : 5060;
}

// Finds name=value, quoted or bare. The name must stand at the start or after white space or a
// comma, so asking for "nonce" does not hit "cnonce". Semicolons are not separators here: callers
// reading Via or Contact parameters turn them into commas first. A missing parameter gives an
// empty string.
QString DigestParam(const QString &aHeader, const QString &aName)
{
    const QRegularExpression re(QStringLiteral("(?:^|[\\s,])") + QRegularExpression::escape(aName) +
                                QStringLiteral("\\s*=\\s*(\"([^\"]*)\"|([^,\\s]*))"),
                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(aHeader);
    if (!m.hasMatch())
        return QString();
    // Group 2 is the text inside quotes; it is null when the value was bare, and then group 3
    // holds it.
    return m.captured(2).isNull() ? m.captured(3) : m.captured(2);
}

// Gives lower-case hex. The digest hashes this hex text again, so the letter case is part of the
// result.
QByteArray Md5Hex(const QString &aText)
{
    return QCryptographicHash::hash(aText.toUtf8(), QCryptographicHash::Md5).toHex();
}

// The sent-by of a Via (received and rport win).
void ViaAddress(const QString &aVia, QString &aHost, uint16_t &aPort)
{
    QString v = aVia;
    const qsizetype space = v.indexOf(QLatin1Char(' '));
    QString sentBy = (space >= 0 ? v.mid(space + 1) : v).trimmed();
    sentBy.truncate(sentBy.indexOf(QLatin1Char(';')) < 0 ? sentBy.size() : sentBy.indexOf(QLatin1Char(';')));
    const qsizetype colon = sentBy.indexOf(QLatin1Char(':'));
    aHost = colon >= 0 ? sentBy.left(colon) : sentBy;
    aPort = colon >= 0 ? static_cast<uint16_t>(sentBy.mid(colon + 1).toUInt()) : 5060;
    // The replace changes v itself, and the rport lookup below relies on the commas it leaves.
    const QString received = DigestParam(v.replace(QLatin1Char(';'), QLatin1Char(',')), QStringLiteral("received"));
    if (!received.isEmpty())
        aHost = received;
    const QString rport = DigestParam(v, QStringLiteral("rport"));
    // A client may send "rport" with no value, as a request to have it filled in; then the sent-by
    // port stays.
    if (!rport.isEmpty() && rport.toUInt() > 0)
        aPort = static_cast<uint16_t>(rport.toUInt());
}

} // namespace

// Lets users of the test server register with a web session id as the password. The callback keeps
// a reference to aServer and runs on the SIP thread, so aServer must live until aSip has stopped.
// Sessions not logged on or already closed are left out.
void AttachSipToServer(TTestSipServer &aSip, TKytTestServer &aServer)
{
    aSip.WebSessionsOf = [&aServer](uint32_t aUser) {
        std::vector<uint32_t> ids;
        for (const auto &s : aServer.SessionsOf(aUser, false))
            if (s->LoggedOn() && !s->Closed())
                ids.push_back(s->WebSessionId());
        return ids;
    };
}

// One random nonce serves the object's whole life, also across Stop and a new Start, so a client
// may reuse it for later registrations.
TTestSipServer::TTestSipServer()
    : FNonce(QString::number(QRandomGenerator::global()->generate64(), 16))
{
}

// The thread must be joined before its std::thread member is destroyed, or the program would be
// terminated.
TTestSipServer::~TTestSipServer()
{
    Stop();
}

// With aPort 0 the kernel picks a free port and getsockname reads it back. FPort is set before the
// thread starts, because the forwarding code compares Via and Route entries with it. On failure no
// thread exists, so a later Stop does nothing.
bool TTestSipServer::Start(uint16_t aPort, QString *aError)
{
    FFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(aPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (FFd < 0 || ::bind(FFd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
        ::getsockname(FFd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        // The error text is made before close, which may change errno.
        if (aError)
            *aError = QStringLiteral("the SIP port cannot be opened: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
        return false;
    }
    FPort = ntohs(addr.sin_port);
    // Gives Stop a way to wake the thread out of a poll that has no timeout.
    FStopFd = ::eventfd(0, EFD_CLOEXEC);
    FThread = std::thread([this] { Run(); });
    return true;
}

// May be called twice or without a Start: with no thread to join it returns at once. The
// descriptors are closed after the join, since the thread uses them until it ends.
void TTestSipServer::Stop()
{
    if (!FThread.joinable())
        return;
    // An eventfd takes writes of eight bytes, hence the 64-bit type.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(FStopFd, &one, sizeof(one));
    FThread.join();
    ::close(FFd);
    ::close(FStopFd);
    FFd = FStopFd = -1;
}

// Sets a fixed password for a user. While one is set, CheckAuth does not ask for the user's web
// sessions.
void TTestSipServer::AddPeer(const QString &aUser, const QString &aPassword)
{
    std::lock_guard<std::mutex> g(FLock);
    FPeers[aUser] = aPassword;
}

// Makes a user reachable without a REGISTER. A later REGISTER of the same user replaces or removes
// this entry.
void TTestSipServer::AddBinding(const QString &aUser, const QString &aHost, uint16_t aPort)
{
    std::lock_guard<std::mutex> g(FLock);
    FBindings[aUser] = TBinding{aHost, aPort};
}

// Tells whether a binding exists, whether it came from a REGISTER or from AddBinding. The expiry
// time is echoed to the client but not timed here.
bool TTestSipServer::Registered(const QString &aUser) const
{
    std::lock_guard<std::mutex> g(FLock);
    return FBindings.count(aUser) > 0;
}

// The final codes of INVITEs in order of arrival, with the 404s this server gave itself.
// Provisional answers such as 180 are not entered.
std::vector<int> TTestSipServer::InviteAnswers() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FInviteAnswers;
}

std::vector<QByteArray> TTestSipServer::InfoBodies() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FInfoBodies;
}

QStringList TTestSipServer::ReferTargets() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FReferTargets;
}

// Holds the final codes that targets gave to REFERs. Unlike InviteAnswers, it does not get this
// server's own 404.
std::vector<int> TTestSipServer::ReferAnswers() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FReferAnswers;
}

void TTestSipServer::Run()
{
    QByteArray buffer(kMaxDatagram, '\0');
    for (;;) {
        pollfd fds[2] = {{FFd, POLLIN, 0}, {FStopFd, POLLIN, 0}};
        // After an interrupted poll both revents are still 0, so the loop simply polls again.
        // Other errors end the thread.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        // Checked before the socket, so a stop wins over datagrams still waiting.
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        // A failed read gives -1, which the test below also drops before n is used as a size.
        const ssize_t n = ::recvfrom(FFd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&from), &len);
        if (n <= 4)
            continue; // keep-alive packets and empty datagrams
        char host[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, host, sizeof(host));
        Handle(QByteArray(buffer.constData(), n), QString::fromLatin1(host), ntohs(from.sin_port));
    }
}

// Takes numeric IPv4 addresses only; for a host name inet_pton fails and the datagram is dropped
// without a word. It sends from the listening socket, so the receiver sees the server's own port
// as the source.
void TTestSipServer::SendTo(const QByteArray &aData, const QString &aHost, uint16_t aPort)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(aPort);
    if (::inet_pton(AF_INET, aHost.toLatin1().constData(), &to.sin_addr) != 1)
        return;
    ::sendto(FFd, aData.constData(), aData.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to));
}

void TTestSipServer::Handle(const QByteArray &aData, const QString &aFromHost, uint16_t aFromPort)
{
    // KYT_SIP_TRACE=1 prints every datagram that comes in (for a test being debugged).
    if (qEnvironmentVariableIntValue("KYT_SIP_TRACE") == 1)
        std::fprintf(stderr, "--- sip from %s:%u\n%s\n", qPrintable(aFromHost), aFromPort, aData.constData());
    const TSipText msg = ParseSip(aData);
    if (msg.First.startsWith(QLatin1String("SIP/2.0")))
        ForwardResponse(aData);
    else if (msg.First.startsWith(QLatin1String("REGISTER ")))
        HandleRegister(aData, aFromHost, aFromPort);
    else if (!msg.First.isEmpty())
        ForwardRequest(aData, aFromHost, aFromPort);
}

// Answers a request itself, to the address the datagram came from rather than the one in its Via.
// aExtra holds further header lines joined by CRLF, or is empty.
void TTestSipServer::Reply(const QByteArray &aRequest, int aCode, const QString &aText, const QString &aExtra,
                           const QString &aHost, uint16_t aPort)
{
    const TSipText req = ParseSip(aRequest);
    TSipText answer;
    answer.First = QStringLiteral("SIP/2.0 %1 %2").arg(aCode).arg(aText);
    // The client matches an answer to its request by these headers, so they are copied unchanged,
    // all Vias in order. To gets a tag if it has none, as the answering side must add one.
    for (const auto &[n, v] : req.Headers)
        if (n == QLatin1String("via") || n == QLatin1String("from") || n == QLatin1String("call-id") ||
            n == QLatin1String("cseq"))
            answer.Headers.append({n, v});
        else if (n == QLatin1String("to"))
            answer.Headers.append({n, v.contains(QLatin1String(";tag=")) ? v : v + QStringLiteral(";tag=kytsip")});
    if (!aExtra.isEmpty())
        for (const QString &line : aExtra.split(QStringLiteral("\r\n"))) {
            // Names go to lower case because Build expects that: "WWW-Authenticate" is stored as
            // "www-authenticate" and spelled out again on sending.
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            answer.Headers.append({line.left(colon).toLower(), line.mid(colon + 1).trimmed()});
        }
    answer.Headers.append({QStringLiteral("server"), QStringLiteral("kyt-testserver")});
    SendTo(Build(answer), aHost, aPort);
}

// Computes the digest for each password the user may have and accepts the first that matches. The
// user name in the header must equal aUser, and the nonce must be the one this server issued.
bool TTestSipServer::CheckAuth(const QByteArray &aData, const QString &aUser) const
{
    const TSipText msg = ParseSip(aData);
    const QString auth = Header(msg, "authorization");
    if (!auth.startsWith(QLatin1String("Digest"), Qt::CaseInsensitive))
        return false;
    if (DigestParam(auth, QStringLiteral("username")) != aUser || DigestParam(auth, QStringLiteral("nonce")) != FNonce)
        return false;
    // Collected first, so that FLock is free again before WebSessionsOf calls into the test
    // server.
    std::vector<QString> passwords;
    {
        std::lock_guard<std::mutex> g(FLock);
        if (auto it = FPeers.find(aUser); it != FPeers.end())
            passwords.push_back(it->second);
    }
    bool numeric = false;
    const uint32_t id = aUser.toUInt(&numeric);
    // Applies to users without a fixed password whose name is a number. If user 1001 has web
    // sessions 77 and 78, either "77" or "78" is accepted.
    if (passwords.empty() && numeric && WebSessionsOf)
        for (uint32_t web : WebSessionsOf(id))
            passwords.push_back(QString::number(web));
    const QString method = msg.First.section(QLatin1Char(' '), 0, 0);
    const QString ha2 = QString::fromLatin1(Md5Hex(method + QLatin1Char(':') + DigestParam(auth, QStringLiteral("uri"))));
    // The challenge sent here offers no qop, so the short formula is the expected one; a client
    // that sends qop anyway is checked with nc and cnonce included.
    const QString qop = DigestParam(auth, QStringLiteral("qop"));
    for (const QString &password : passwords) {
        const QString ha1 = QString::fromLatin1(Md5Hex(aUser + QLatin1Char(':') + QLatin1String(kRealm) + QLatin1Char(':') + password));
        const QString expected =
            qop.isEmpty() ? QString::fromLatin1(Md5Hex(ha1 + QLatin1Char(':') + FNonce + QLatin1Char(':') + ha2))
                          : QString::fromLatin1(Md5Hex(ha1 + QLatin1Char(':') + FNonce + QLatin1Char(':') +
                                                       DigestParam(auth, QStringLiteral("nc")) + QLatin1Char(':') +
                                                       DigestParam(auth, QStringLiteral("cnonce")) + QLatin1Char(':') +
                                                       qop + QLatin1Char(':') + ha2));
        if (DigestParam(auth, QStringLiteral("response")).compare(expected, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Answers in steps: 400 without a user in To, 401 with the challenge when no credentials came, 403
// when they are wrong, and otherwise the binding is changed and 200 sent.
void TTestSipServer::HandleRegister(const QByteArray &aData, const QString &aFromHost, uint16_t aFromPort)
{
    const TSipText msg = ParseSip(aData);
    QString user, host;
    uint16_t port = 0;
    SplitUri(Header(msg, "to"), user, host, port);
    if (user.isEmpty()) {
        Reply(aData, 400, QStringLiteral("Bad Request"), QString(), aFromHost, aFromPort);
        return;
    }
    // A client's first REGISTER normally lacks credentials, so this case is not counted in
    // FFailedAuth.
    if (Header(msg, "authorization").isEmpty()) {
        Reply(aData, 401, QStringLiteral("Unauthorized"),
              QStringLiteral("WWW-Authenticate: Digest realm=\"%1\", nonce=\"%2\", algorithm=MD5").arg(QLatin1String(kRealm), FNonce),
              aFromHost, aFromPort);
        return;
    }
    if (!CheckAuth(aData, user)) {
        ++FFailedAuth;
        Reply(aData, 403, QStringLiteral("Forbidden"), QString(), aFromHost, aFromPort);
        return;
    }
    const QString contact = Header(msg, "contact");
    QString expires = Header(msg, "expires");
    if (const QString inContact = DigestParam(QString(contact).replace(QLatin1Char(';'), QLatin1Char(',')), QStringLiteral("expires"));
        !inContact.isEmpty())
        expires = inContact;
    QString cUser, cHost;
    uint16_t cPort = 0;
    SplitUri(contact, cUser, cHost, cPort);
    {
        std::lock_guard<std::mutex> g(FLock);
        // Expiry 0 or no Contact unregisters the user. Otherwise the sender's address fills in for
        // an empty host or a port of 0; a Contact with no port at all has already got 5060 from
        // SplitUri.
        if (expires.trimmed() == QLatin1String("0") || contact.isEmpty())
            FBindings.erase(user);
        else
            FBindings[user] = TBinding{cHost.isEmpty() ? aFromHost : cHost, cPort ? cPort : aFromPort};
    }
    // Sent after the binding is stored, so a client that has its 200 can already be called.
    // Without an expiry from the client, 120 is answered.
    Reply(aData, 200, QStringLiteral("OK"),
          contact.isEmpty() ? QString() : QStringLiteral("Contact: %1\r\nExpires: %2").arg(contact, expires.isEmpty() ? QStringLiteral("120") : expires),
          aFromHost, aFromPort);
}

// Passes a request to the client bound to the user in its request line, and notes INFO bodies and
// REFER targets on the way. Requests without a known target are not noted there.
void TTestSipServer::ForwardRequest(const QByteArray &aData, const QString &aFromHost, uint16_t aFromPort)
{
    TSipText msg = ParseSip(aData);
    const QString method = msg.First.section(QLatin1Char(' '), 0, 0);
    QString user, host;
    uint16_t port = 0;
    SplitUri(msg.First.section(QLatin1Char(' '), 1, 1), user, host, port);
    TBinding target;
    bool found = false;
    {
        std::lock_guard<std::mutex> g(FLock);
        if (auto it = FBindings.find(user); it != FBindings.end()) {
            target = it->second;
            found = true;
        } else {
            // Requests inside a call are addressed to the other side's Contact, whose user may
            // differ from the registered name, so the address is tried next. Going on after a
            // match does no harm: further matches have the same host and port.
            for (const auto &[u, b] : FBindings)
                if (b.Host == host && b.Port == port) {
                    target = b;
                    found = true;
                }
        }
    }
    if (!found) {
        // SIP gives no response to an ACK, so one without a target is dropped silently.
        if (method != QLatin1String("ACK")) {
            Reply(aData, 404, QStringLiteral("Not Found"), QString(), aFromHost, aFromPort);
            if (method == QLatin1String("INVITE")) {
                std::lock_guard<std::mutex> g(FLock);
                // Entered here because this answer does not pass through ForwardResponse.
                FInviteAnswers.push_back(404);
            }
        }
        return;
    }
    if (method == QLatin1String("INFO")) {
        std::lock_guard<std::mutex> g(FLock);
        FInfoBodies.push_back(msg.Body);
    }
    if (method == QLatin1String("REFER")) {
        std::lock_guard<std::mutex> g(FLock);
        for (const auto &[name, value] : msg.Headers)
            if (name.compare(QLatin1String("Refer-To"), Qt::CaseInsensitive) == 0)
                FReferTargets.push_back(value.trimmed());
    }
    // Our own Route entry is consumed; our Via goes on top, its branch derived from the
    // sender's so that a CANCEL takes the way of its INVITE.
    for (qsizetype i = 0; i < msg.Headers.size(); ++i)
        if (msg.Headers[i].first == QLatin1String("route") && msg.Headers[i].second.contains(QStringLiteral(":%1").arg(FPort))) {
            // Removing an entry shifts those behind it, so the loop ends here; further Route
            // entries stay for the next hops.
            msg.Headers.removeAt(i);
            break;
        }
    // Must be read before our own Via is put on top.
    const QString topVia = Header(msg, "via");
    // The same sender branch gives the same 16 hex digits each time, so a repeated request also
    // keeps its branch, with no table of calls to hold.
    const QString branch = QString::fromLatin1(Md5Hex(DigestParam(QString(topVia).replace(QLatin1Char(';'), QLatin1Char(',')), QStringLiteral("branch"))).left(16));
    msg.Headers.prepend({QStringLiteral("via"), QStringLiteral("SIP/2.0/UDP 127.0.0.1:%1;branch=z9hG4bK-kyt%2").arg(FPort).arg(branch)});
    // Goes in just below our Via. It makes later requests of the call come through this server
    // too, where INFO and REFER are recorded.
    if (method == QLatin1String("INVITE"))
        msg.Headers.insert(1, {QStringLiteral("record-route"), QStringLiteral("<sip:127.0.0.1:%1;lr>").arg(FPort)});
    SendTo(Build(msg), target.Host, target.Port);
}

// Takes our Via off the top and sends the response to the address in the next one. A response
// whose top Via is not ours is dropped.
void TTestSipServer::ForwardResponse(const QByteArray &aData)
{
    TSipText msg = ParseSip(aData);
    qsizetype ours = -1;
    for (qsizetype i = 0; i < msg.Headers.size(); ++i)
        if (msg.Headers[i].first == QLatin1String("via")) {
            // Only the topmost Via counts, so the loop ends at the first. The semicolon after the
            // port keeps 5060 from matching 50601.
            ours = msg.Headers[i].second.contains(QStringLiteral("127.0.0.1:%1;").arg(FPort)) ? i : -1;
            break;
        }
    if (ours < 0)
        return;
    msg.Headers.removeAt(ours);
    const QString next = Header(msg, "via");
    // No Via left means there is no sender to pass the response to.
    if (next.isEmpty())
        return;
    const int code = msg.First.section(QLatin1Char(' '), 1, 1).toInt();
    // CSeq reads like "1 INVITE", so the 200 to a CANCEL is not taken for the call's answer. The
    // code is entered before the response goes out, so a caller that has it finds it in
    // InviteAnswers. A repeated final answer is entered again.
    if (Header(msg, "cseq").endsWith(QLatin1String("INVITE")) && code >= 200) {
        std::lock_guard<std::mutex> g(FLock);
        FInviteAnswers.push_back(code);
    }
    if (Header(msg, "cseq").endsWith(QLatin1String("REFER")) && code >= 200) {
        std::lock_guard<std::mutex> g(FLock);
        FReferAnswers.push_back(code);
    }
    QString host;
    uint16_t port = 0;
    // Uses the received and rport values when the next Via has them, else its sent-by address.
    ViaAddress(next, host, port);
    SendTo(Build(msg), host, port);
}

} // namespace kyttest
