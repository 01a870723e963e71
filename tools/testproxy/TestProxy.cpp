/*
 * Runs a loopback proxy that speaks SOCKS4, SOCKS5 or HTTP CONNECT, with selectable authentication
 * and deliberate faults, to exercise a client's proxy handling. Start opens the listener and an
 * accept thread; each accepted connection gets its own thread, which performs one handshake,
 * connects to the target and passes both sockets to Relay. Waits for input also poll the read end
 * of a stop pipe, and the byte Stop writes there is never read, so that one byte wakes them all.
 * FLock guards what the threads share: the session list, the recorded HTTP heads and the Digest
 * nonces.
 */
#include "tools/testproxy/TestProxy.h"

#include "tools/testhttps/TestHttpServer.h"

#include <QByteArrayList>
#include <QMap>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A client that says nothing for this long is dropped.
constexpr int kIdleMs = 10000;
// Bounds the HTTP request head, since ServeHttp reads until a blank line that a client might never
// send.
constexpr qsizetype kMaxHead = 16 * 1024;
// Sent unchanged in each Digest challenge; the nonce is what ties an answer to a challenge.
const QByteArray kOpaque = "5ccc069c403ebaf9f0171e9517f40e41";

// Waits until aFd is readable; false when the proxy stops or the client idles too long.
bool WaitReadable(int aFd, int aStopFd, int aTimeoutMs = kIdleMs)
{
    for (;;) {
        pollfd fds[2] = {{aFd, POLLIN, 0}, {aStopFd, POLLIN, 0}};
        const int rc = ::poll(fds, 2, aTimeoutMs);
        if (rc < 0 && errno == EINTR)
            continue;
        // Zero means the time ran out. The stop pipe is checked before aFd, so stopping wins even
        // when client data is waiting. A hang-up on aFd counts as readable, and the recv that
        // follows reports it.
        if (rc <= 0 || (fds[1].revents & POLLIN))
            return false;
        return true;
    }
}

// Loops because recv may deliver less than asked. The idle limit applies to each wait, not to the
// total. A count of zero succeeds without touching the socket, which lets empty SOCKS5 fields
// pass.
bool ReadFull(int aFd, int aStopFd, char *aBuffer, size_t aCount)
{
    while (aCount > 0) {
        if (!WaitReadable(aFd, aStopFd))
            return false;
        const ssize_t r = ::recv(aFd, aBuffer, aCount, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        aBuffer += r;
        aCount -= static_cast<size_t>(r);
    }
    return true;
}

// The buffer gets its full size before reading, so its size says nothing about success; use the
// content only after a true result.
bool ReadBytes(int aFd, int aStopFd, QByteArray &aOut, qsizetype aCount)
{
    aOut.resize(aCount);
    return ReadFull(aFd, aStopFd, aOut.data(), static_cast<size_t>(aCount));
}

// Reads up to and including a zero byte (which is dropped).
bool ReadZeroTerminated(int aFd, int aStopFd, QByteArray &aOut)
{
    aOut.clear();
    char c;
    // At most 255 bytes plus the zero are accepted; a 256th byte other than zero ends the loop and
    // fails. Reading singly leaves whatever follows the zero in the socket.
    while (aOut.size() < 256) {
        if (!ReadFull(aFd, aStopFd, &c, 1))
            return false;
        if (c == 0)
            return true;
        aOut.append(c);
    }
    return false;
}

bool WriteAll(int aFd, const QByteArray &aData)
{
    const char *p = aData.constData();
    qsizetype left = aData.size();
    while (left > 0) {
        // MSG_NOSIGNAL makes writing to a closed peer an ordinary error; otherwise SIGPIPE could
        // end the whole test process.
        const ssize_t r = ::send(aFd, p, static_cast<size_t>(left), MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        left -= r;
    }
    return true;
}

// Holds the connection open without a word until the proxy stops or the client leaves.
void StallUntilStopped(int aFd, int aStopFd)
{
    char buffer[512];
    // The timeout of -1 switches off the idle limit, so the stall lasts as long as the client
    // stays. Received bytes are discarded.
    while (WaitReadable(aFd, aStopFd, -1))
        if (::recv(aFd, buffer, sizeof buffer, 0) <= 0)
            return;
}

// Gives 32 lower-case hex digits. Digest hashes this text again, so the letter case matters to the
// result. A throw ends just the session that asked.
QByteArray Md5Hex(const QByteArray &aData)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(aData.constData(), static_cast<size_t>(aData.size()), digest, &length, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 failed");
    return QByteArray(reinterpret_cast<const char *>(digest), length).toHex();
}

// The text is twice as long as aBytes: 16 random bytes give 32 characters.
QByteArray RandomHex(int aBytes)
{
    QByteArray raw(aBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(raw.data()), aBytes) != 1)
        throw std::runtime_error("RAND_bytes failed");
    return raw.toHex();
}

// Each protocol translates these outcomes into its own reply: SOCKS5 has a code for each failure,
// HTTP uses 403 or 502, and SOCKS4 folds all failures into 91.
enum class TTargetResult { Ok, NotAllowed, Unresolved, Refused };

bool IsLoopback(const sockaddr *aAddr)
{
    if (aAddr->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in *>(aAddr)->sin_addr.s_addr) >> 24) == 127;
    if (aAddr->sa_family == AF_INET6) {
        const in6_addr &a = reinterpret_cast<const sockaddr_in6 *>(aAddr)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&a))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
    }
    return false;
}

// Connects to the target; only this machine's loopback addresses are ever contacted.
TTargetResult ConnectTarget(const QByteArray &aHost, quint16 aPort, int &aFd)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *list = nullptr;
    if (::getaddrinfo(aHost.constData(), QByteArray::number(aPort).constData(), &hints, &list) != 0 || !list)
        return TTargetResult::Unresolved;
    TTargetResult result = TTargetResult::NotAllowed;
    for (const addrinfo *ai = list; ai; ai = ai->ai_next) {
        if (!IsLoopback(ai->ai_addr))
            continue;
        const int fd = ::socket(ai->ai_family, SOCK_STREAM | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            // The caller owns this descriptor from here on. On any other result aFd keeps its old
            // value, which is why callers start with -1.
            aFd = fd;
            result = TTargetResult::Ok;
            break;
        }
        ::close(fd);
        result = TTargetResult::Refused;
    }
    ::freeaddrinfo(list);
    return result;
}

// Splits "host:port" or "[v6]:port".
bool SplitHostPort(const QByteArray &aText, QByteArray &aHost, quint16 &aPort)
{
    // The last colon is the separator because IPv6 text has colons of its own: "[::1]:8443" gives
    // host "::1" and port 8443. A missing colon or an empty host is rejected.
    const qsizetype colon = aText.lastIndexOf(':');
    if (colon <= 0)
        return false;
    bool ok = false;
    const uint port = aText.mid(colon + 1).toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return false;
    aHost = aText.left(colon);
    if (aHost.startsWith('[') && aHost.endsWith(']'))
        aHost = aHost.mid(1, aHost.size() - 2);
    aPort = static_cast<quint16>(port);
    return true;
}

} // namespace

// One client connection. FSessions owns it through a pointer, so its address stays fixed for the
// running thread while the vector grows or shrinks.
struct TTestProxy::TSession
{
    int Fd = -1;
    std::thread Thread;
    std::atomic<bool> Done{false};
};

TTestProxy::TTestProxy(TTestProxyOptions aOptions) : FOptions(std::move(aOptions)) {}

TTestProxy::~TTestProxy()
{
    // Destroying a std::thread that is still joinable terminates the process, and the threads use
    // this object's members, so they must end first.
    Stop();
}

void TTestProxy::Start()
{
    // A second call while listening does nothing. After Stop, or after a failure to listen, the
    // descriptors are -1 again and Start can be repeated.
    if (FListen >= 0)
        return;
    if (::pipe2(FStopPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(FOptions.Port);
    socklen_t length = sizeof address;
    if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(FListen, 64) != 0 || ::getsockname(FListen, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        // Copied before Stop runs, because its write and close calls may overwrite errno.
        const std::string why = strerror(errno);
        Stop();
        throw std::runtime_error("test proxy cannot listen: " + why);
    }
    // getsockname has filled in the port really bound, so with FOptions.Port 0 this is the one the
    // system picked.
    FPort = ntohs(address.sin_port);
    // Started last, since AcceptLoop uses the listener and the stop pipe at once.
    FAcceptThread = std::thread([this] { AcceptLoop(); });
}

// The order matters: signal, join the accept thread, join the sessions, then close the
// descriptors. Repeated calls are harmless because closed descriptors are -1 and joined threads
// are no longer joinable.
void TTestProxy::Stop()
{
    if (FStopPipe[1] >= 0) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t w = ::write(FStopPipe[1], &stop, 1);
    }
    // Once this thread has ended nothing adds sessions, so the list taken below is complete.
    if (FAcceptThread.joinable())
        FAcceptThread.join();
    std::vector<std::unique_ptr<TSession>> sessions;
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Moved out so the joins happen without FLock; a session thread may still need that lock
        // to record a request, and would otherwise never finish.
        sessions.swap(FSessions);
    }
    for (auto &session : sessions)
        session->Thread.join();
    // Closed after all joins, so no thread can poll a descriptor number that the system has
    // already given to something else.
    if (FListen >= 0)
        ::close(FListen);
    FListen = -1;
    for (int &fd : FStopPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

QList<QByteArray> TTestProxy::HttpRequests() const
{
    // The copy is made under the lock, so the caller can go through it while sessions record more
    // requests.
    std::lock_guard<std::mutex> lock(FLock);
    return FHttpRequests;
}

void TTestProxy::AcceptLoop()
{
    for (;;) {
        if (!WaitReadable(FListen, FStopPipe[0], -1))
            return;
        const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        // A client may vanish between the poll and the accept; the loop then just waits for the
        // next one.
        if (fd < 0)
            continue;
        ++FAccepted;
        std::lock_guard<std::mutex> lock(FLock);
        // Sessions that have ended are joined here so a long run does not pile them up.
        std::erase_if(FSessions, [](std::unique_ptr<TSession> &s) {
            // Done is set as the thread's final step, so joining here, with FLock held, waits for
            // no work that could need the lock.
            if (!s->Done)
                return false;
            s->Thread.join();
            return true;
        });
        auto session = std::make_unique<TSession>();
        session->Fd = fd;
        // Taken before the move into FSessions below; moving the unique_ptr leaves the session
        // itself where it is.
        TSession *raw = session.get();
        session->Thread = std::thread([this, raw] {
            // An exception that left the thread function would terminate the process.
            try {
                Serve(*raw);
            } catch (const std::exception &) {
                // A test tool: a failed session simply ends.
            }
            ::close(raw->Fd);
            // Must stay the last access to the session: once it is true, AcceptLoop may join the
            // thread and destroy the object.
            raw->Done = true;
        });
        FSessions.push_back(std::move(session));
    }
}

// Each handler returns when its connection is finished. The session thread closes the client
// socket afterwards, so handlers take care of the target socket alone.
void TTestProxy::Serve(TSession &aSession)
{
    switch (FOptions.Kind) {
    case TTestProxyKind::Socks4: ServeSocks4(aSession); break;
    case TTestProxyKind::Socks5: ServeSocks5(aSession); break;
    case TTestProxyKind::HttpConnect: ServeHttp(aSession); break;
    }
}

void TTestProxy::ServeSocks4(TSession &aSession)
{
    const int fd = aSession.Fd;
    const int stop = FStopPipe[0];
    QByteArray head, userId, hostName;
    if (!ReadBytes(fd, stop, head, 8) || head[0] != 4 || !ReadZeroTerminated(fd, stop, userId))
        return;
    // High byte first. The uchar casts prevent sign extension: bytes 0x1F and 0x90 give 0x1F90,
    // port 8080.
    const quint16 port = static_cast<quint16>((static_cast<uchar>(head[2]) << 8) | static_cast<uchar>(head[3]));
    // An address 0.0.0.x with x not zero is the SOCKS4a sign that a host name follows the user id.
    const bool named = head[4] == 0 && head[5] == 0 && head[6] == 0 && head[7] != 0;
    if (named && !ReadZeroTerminated(fd, stop, hostName))
        return;
    // Both faults act after the whole request has been read, so the client has sent it and is
    // waiting for the reply.
    if (FOptions.Fault == TTestProxyFault::CloseMidHandshake)
        return;
    if (FOptions.Fault == TTestProxyFault::Stall)
        return StallUntilStopped(fd, stop);

    // SOCKS4 reply codes: 90 grants, 91 refuses, 93 reports a user id mismatch. The protocol
    // carries no password, so only the user id is compared.
    int code = 90;
    int target = -1;
    if (FOptions.Fault == TTestProxyFault::RefuseAuth || head[1] != 1)
        code = 91;
    else if (FOptions.Auth == TTestProxyAuth::UserPassword && userId != FOptions.User)
        code = 93;
    else {
        if (!named) {
            char text[INET_ADDRSTRLEN];
            ::inet_ntop(AF_INET, head.constData() + 4, text, sizeof text);
            hostName = text;
        }
        if (ConnectTarget(hostName, port, target) != TTargetResult::Ok)
            code = 91;
    }
    QByteArray reply(8, '\0');
    reply[1] = static_cast<char>(code);
    // The target may be open already when sending the reply fails, so it is closed here. Relay
    // takes over that duty on success.
    if (!WriteAll(fd, reply) || code != 90) {
        if (target >= 0)
            ::close(target);
        return;
    }
    Relay(aSession, target);
}

void TTestProxy::ServeSocks5(TSession &aSession)
{
    const int fd = aSession.Fd;
    const int stop = FStopPipe[0];
    QByteArray head, methods;
    // The second byte counts the offered methods. With a count of zero nothing more is read, and
    // the method check below refuses the client.
    if (!ReadBytes(fd, stop, head, 2) || head[0] != 5 || !ReadBytes(fd, stop, methods, static_cast<uchar>(head[1])))
        return;
    if (FOptions.Fault == TTestProxyFault::CloseMidHandshake)
        return;
    if (FOptions.Fault == TTestProxyFault::Stall)
        return StallUntilStopped(fd, stop);

    // Method 2 is user name and password, 0 is no authentication. The proxy's options decide, not
    // the client's order: a client offering both gets 0 unless UserPassword is set.
    const char wanted = FOptions.Auth == TTestProxyAuth::UserPassword ? 2 : 0;
    if (FOptions.Fault == TTestProxyFault::RefuseAuth || !methods.contains(wanted)) {
        WriteAll(fd, QByteArray("\x05\xFF", 2));
        return;
    }
    if (!WriteAll(fd, QByteArray(1, 5) + QByteArray(1, wanted)))
        return;
    // The credentials come as a version byte and two fields, each preceded by its length in one
    // byte. A status other than 0 tells the client it failed, and the connection then ends.
    if (wanted == 2) {
        QByteArray version, length, user, password;
        if (!ReadBytes(fd, stop, version, 1) || !ReadBytes(fd, stop, length, 1) ||
            !ReadBytes(fd, stop, user, static_cast<uchar>(length[0])) || !ReadBytes(fd, stop, length, 1) ||
            !ReadBytes(fd, stop, password, static_cast<uchar>(length[0])))
            return;
        const bool ok = user == FOptions.User && password == FOptions.Password;
        if (!WriteAll(fd, QByteArray(1, 1) + QByteArray(1, ok ? 0 : 1)) || !ok)
            return;
    }

    QByteArray request, address, portBytes;
    if (!ReadBytes(fd, stop, request, 4) || request[0] != 5)
        return;
    int code = 0;
    QByteArray host;
    switch (request[3]) {
    case 1:
        if (!ReadBytes(fd, stop, address, 4))
            return;
        {
            char text[INET_ADDRSTRLEN];
            ::inet_ntop(AF_INET, address.constData(), text, sizeof text);
            host = text;
        }
        break;
    case 4:
        if (!ReadBytes(fd, stop, address, 16))
            return;
        {
            char text[INET6_ADDRSTRLEN];
            ::inet_ntop(AF_INET6, address.constData(), text, sizeof text);
            host = text;
        }
        break;
    case 3: {
        QByteArray length;
        if (!ReadBytes(fd, stop, length, 1) || !ReadBytes(fd, stop, host, static_cast<uchar>(length[0])))
            return;
        break;
    }
    // The length of an unknown address type is unknown too, so the port cannot be located; code 8
    // skips that read and goes straight to the reply.
    default:
        code = 8;
    }
    if (code == 0 && !ReadBytes(fd, stop, portBytes, 2))
        return;
    int target = -1;
    // Commands other than CONNECT are refused only after address and port have been read, so the
    // request is fully consumed before the reply.
    if (code == 0 && request[1] != 1)
        code = 7;
    if (code == 0) {
        const quint16 port = static_cast<quint16>((static_cast<uchar>(portBytes[0]) << 8) | static_cast<uchar>(portBytes[1]));
        switch (ConnectTarget(host, port, target)) {
        case TTargetResult::Ok: break;
        case TTargetResult::NotAllowed: code = 2; break;
        case TTargetResult::Unresolved: code = 4; break;
        case TTargetResult::Refused: code = 5; break;
        }
    }
    // The explicit length of 10 keeps the zero bytes, at which a plain C string would end. The
    // bound address and port are reported as zeros.
    QByteArray reply("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    reply[1] = static_cast<char>(code);
    if (!WriteAll(fd, reply) || code != 0) {
        if (target >= 0)
            ::close(target);
        return;
    }
    Relay(aSession, target);
}

// Builds a complete answer, and for a Digest challenge also registers a new nonce. It takes FLock
// itself, so callers must not hold it.
QByteArray TTestProxy::HttpRefusal(int aStatus, const QByteArray &aReason, bool aChallenge)
{
    const QByteArray body = aReason + "\n";
    QByteArray answer = "HTTP/1.0 " + QByteArray::number(aStatus) + " " + aReason + "\r\n";
    if (aChallenge) {
        // HttpAuthorized does not accept NTLM, so a client has to pass over this offer and use the
        // next one.
        if (FOptions.OfferNtlmFirst)
            answer += "Proxy-Authenticate: NTLM\r\n";
        if (FOptions.Auth == TTestProxyAuth::Basic) {
            answer += "Proxy-Authenticate: Basic realm=\"" + FOptions.Realm + "\"\r\n";
        } else {
            const QByteArray nonce = RandomHex(16);
            {
                std::lock_guard<std::mutex> lock(FLock);
                // Recorded before the answer goes out. The connection closes after a refusal, so
                // the client's retry arrives in another session, which must find the nonce here.
                FNonces.append(nonce);
            }
            answer += "Proxy-Authenticate: Digest realm=\"" + FOptions.Realm + "\", qop=\"auth\", nonce=\"" + nonce +
                      "\", opaque=\"" + kOpaque + "\", algorithm=MD5\r\n";
        }
    }
    answer += "Connection: close\r\n";
    // The chunk size is hexadecimal: "Forbidden" plus the newline is 10 bytes and is written as
    // "a". The zero-size chunk ends the body.
    if (FOptions.ChunkedRefusal)
        answer += "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(body.size(), 16) + "\r\n" + body +
                  "\r\n0\r\n\r\n";
    else
        answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return answer;
}

bool TTestProxy::HttpAuthorized(const QByteArray &aHead, const QByteArray &aMethod)
{
    QByteArray value;
    // Splitting at the line feed leaves a carriage return, which trimmed() removes. The first
    // matching field wins.
    for (const QByteArray &line : aHead.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare("Proxy-Authorization", Qt::CaseInsensitive) == 0) {
            value = line.mid(colon + 1).trimmed();
            break;
        }
    }
    // A missing header leaves the value empty, so it fails here just like a scheme without
    // credentials.
    const qsizetype space = value.indexOf(' ');
    if (space < 0)
        return false;
    const QByteArray scheme = value.left(space).toLower();
    const QByteArray rest = value.mid(space + 1).trimmed();

    if (FOptions.Auth == TTestProxyAuth::Basic) {
        if (scheme != "basic")
            return false;
        // Only the credentials token counts; anything after it is ignored.
        const QByteArray token = rest.split(' ').first();
        return QByteArray::fromBase64(token) == FOptions.User + ":" + FOptions.Password;
    }

    if (scheme != "digest")
        return false;
    const auto p = TestDigestParams(rest);
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Only nonces issued by this proxy count. They stay in the list after use, so a client may
        // use one again on a later connection.
        if (!FNonces.contains(p.value("nonce")))
            return false;
    }
    if (p.value("username") != FOptions.User || p.value("realm") != FOptions.Realm || !p.contains("uri") ||
        !p.contains("response"))
        return false;
    const QByteArray nonce = p.value("nonce");
    QByteArray ha1 = Md5Hex(FOptions.User + ":" + FOptions.Realm + ":" + FOptions.Password);
    // The session variant hashes the first result again with both nonces; the hex text goes in,
    // not the raw digest.
    if (p.value("algorithm").toLower() == "md5-sess")
        ha1 = Md5Hex(ha1 + ":" + nonce + ":" + p.value("cnonce"));
    // The method is part of the hash, so a response computed for GET fails on CONNECT.
    const QByteArray ha2 = Md5Hex(aMethod + ":" + p.value("uri"));
    QByteArray expected;
    // With qop the counter and client nonce enter the hash and must be present; without it the
    // older, shorter formula applies.
    if (p.contains("qop")) {
        if (p.value("qop") != "auth" || p.value("nc").isEmpty() || p.value("cnonce").isEmpty())
            return false;
        expected = Md5Hex(ha1 + ":" + nonce + ":" + p.value("nc") + ":" + p.value("cnonce") + ":auth:" + ha2);
    } else {
        expected = Md5Hex(ha1 + ":" + nonce + ":" + ha2);
    }
    return p.value("response").toLower() == expected;
}

void TTestProxy::ServeHttp(TSession &aSession)
{
    const int fd = aSession.Fd;
    const int stop = FStopPipe[0];
    QByteArray head;
    char c;
    // Read byte by byte so nothing past the blank line is taken: a client may already have sent
    // tunnel data, which Relay must still find in the socket. Bare line feeds are accepted too.
    while (!head.endsWith("\r\n\r\n") && !head.endsWith("\n\n")) {
        if (head.size() >= kMaxHead || !ReadFull(fd, stop, &c, 1))
            return;
        head.append(c);
    }
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Recorded before any fault or check, so refused and stalled requests appear in
        // HttpRequests as well.
        FHttpRequests.append(head);
    }
    if (FOptions.Fault == TTestProxyFault::CloseMidHandshake)
        return;
    if (FOptions.Fault == TTestProxyFault::Stall)
        return StallUntilStopped(fd, stop);

    // Exactly three parts are required; a doubled space yields an empty extra part and so a 405.
    const QByteArrayList requestLine = head.left(head.indexOf('\n')).trimmed().split(' ');
    if (requestLine.size() != 3 || requestLine[0] != "CONNECT") {
        WriteAll(fd, HttpRefusal(405, "Method Not Allowed", false));
        return;
    }
    const bool wantsAuth = FOptions.Auth == TTestProxyAuth::Basic || FOptions.Auth == TTestProxyAuth::Digest;
    // RefuseAuth answers 407 even to correct credentials, but has an effect here only with Basic
    // or Digest.
    if (wantsAuth &&
        (FOptions.Fault == TTestProxyFault::RefuseAuth || !HttpAuthorized(head, requestLine[0]))) {
        WriteAll(fd, HttpRefusal(407, "Proxy Authentication Required", true));
        return;
    }
    QByteArray host;
    quint16 port = 0;
    if (!SplitHostPort(requestLine[1], host, port)) {
        WriteAll(fd, HttpRefusal(400, "Bad Request", false));
        return;
    }
    int target = -1;
    switch (ConnectTarget(host, port, target)) {
    case TTargetResult::Ok: break;
    case TTargetResult::NotAllowed: WriteAll(fd, HttpRefusal(403, "Forbidden", false)); return;
    // Covers both a name that did not resolve and a target that refused the connection.
    default: WriteAll(fd, HttpRefusal(502, "Bad Gateway", false)); return;
    }
    if (!WriteAll(fd, "HTTP/1.0 200 Connection established\r\n\r\n")) {
        ::close(target);
        return;
    }
    Relay(aSession, target);
}

// Owns aTarget and closes it at the end. The client socket is only shut down, because the session
// thread closes it.
void TTestProxy::Relay(TSession &aSession, int aTarget)
{
    ++FTunnels;
    const int client = aSession.Fd;
    char buffer[16 * 1024];
    for (;;) {
        // The client and the target must stay at indexes 0 and 1, since 1 - i selects the opposite
        // side. There is no timeout, so an idle tunnel stays open.
        pollfd fds[3] = {{client, POLLIN, 0}, {aTarget, POLLIN, 0}, {FStopPipe[0], POLLIN, 0}};
        const int rc = ::poll(fds, 3, -1);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0 || (fds[2].revents & POLLIN))
            break;
        // Forward one way, then the other; either side closing ends the tunnel.
        bool done = false;
        for (int i = 0; i < 2 && !done; ++i) {
            // Hang-ups and errors must lead to recv as well; if skipped, poll would return at once
            // again and again.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t r = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            // fromRawData wraps the buffer without copying, which works because WriteAll is done
            // with it before the next recv overwrites it.
            if (r <= 0 || !WriteAll(fds[1 - i].fd, QByteArray::fromRawData(buffer, r)))
                done = true;
        }
        if (done)
            break;
    }
    ::shutdown(client, SHUT_RDWR);
    ::close(aTarget);
}
