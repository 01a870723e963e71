/*
 * Runs a TCP client over POSIX sockets, directly or through a SOCKS4, 4a or 5 proxy, with a read
 * buffer and a disconnect that another thread may trigger. Connecting resolves the host, tries its
 * addresses, does the proxy handshake and only then reports the connection as open. Received bytes
 * collect in FInput and are handed out from FInputPos on, without a lock, so one thread at a time
 * may read. FLock guards the state, the descriptor and FBusy, the count of running operations.
 * Disconnect marks FClosing, signals FWakeFd and shuts the socket down; the last operation to
 * leave closes the descriptor.
 */
#include "platform/TcpClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// At most this much is taken off the socket in one go, so one fast peer cannot make a
// single read call grow the input buffer without end.
constexpr qsizetype kReceiveChunk = 64 * 1024;
// ReceiveSome checks this before each chunk, so it stops after sixteen full ones; ReceiveWithin
// can put one more chunk in front of them. What is left waits in the kernel for the next call.
constexpr qsizetype kReceivePerCall = 1024 * 1024;

// The Windows socket number of an unknown host.
constexpr int kWsaHostNotFound = 11001;

qint64 NowMs()
{
    // The steady clock does not jump when the system time is set, so deadlines built on it stay
    // right.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString ErrnoText(int aErrno)
{
    return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(strerror(aErrno))).arg(aErrno);
}

QString HostPort(const QString &aHost, quint16 aPort)
{
    // Brackets keep the colons of an IPv6 address apart from the port: "::1" and 80 give
    // "[::1]:80".
    return aHost.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(aHost).arg(aPort)
                                            : QStringLiteral("%1:%2").arg(aHost).arg(aPort);
}

void AppendPort(QByteArray &aTo, quint16 aPort)
{
    // SOCKS wants the port in network byte order, high byte first: 1080 is 0x0438 and goes out as
    // 04 38.
    aTo.append(static_cast<char>(aPort >> 8));
    aTo.append(static_cast<char>(aPort & 0xFF));
}

QString Socks4ReplyText(int aCode)
{
    switch (aCode) {
    case 91: return QStringLiteral("request rejected or failed");
    case 92: return QStringLiteral("the proxy cannot reach the identd service of this machine");
    case 93: return QStringLiteral("the identd user id was refused");
    default: return QStringLiteral("unknown reply");
    }
}

QString Socks5ReplyText(int aCode)
{
    switch (aCode) {
    case 1: return QStringLiteral("general proxy failure");
    case 2: return QStringLiteral("connection not allowed by the proxy's rules");
    case 3: return QStringLiteral("network unreachable");
    case 4: return QStringLiteral("host unreachable");
    case 5: return QStringLiteral("connection refused");
    case 6: return QStringLiteral("TTL expired");
    case 7: return QStringLiteral("command not supported");
    case 8: return QStringLiteral("address type not supported");
    default: return QStringLiteral("unknown reply");
    }
}

// poll() for the socket waits: false when a signal cut it short (the caller waits again for
// the time left); a failure throws.
bool PollSockets(pollfd *aFds, nfds_t aCount, int aWaitMs, int &aReady)
{
    aReady = ::poll(aFds, aCount, aWaitMs);
    // Zero counts as success here: the time ran out, and the caller sees that in aReady.
    if (aReady >= 0)
        return true;
    if (errno == EINTR)
        return false;
    throw ESocketError(errno, QStringLiteral("Waiting on the socket failed: %1").arg(ErrnoText(errno)));
}

} // namespace

// ---------------------------------------------------------------------------------------
// Errors

ESocketError::ESocketError(int aErrno, const QString &aMessage, int aWinsockCode)
    : ETcpClientError(aMessage), FErrno(aErrno),
      FWinsockCode(aWinsockCode >= 0 ? aWinsockCode : WinsockCodeOf(aErrno))
{
}

// Translates an errno into the Winsock number for the same condition, for example ECONNREFUSED
// into 10061. The ESocketError constructor uses it unless it is given a code of its own.
int ESocketError::WinsockCodeOf(int aErrno)
{
    switch (aErrno) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    // EAGAIN has the same value on Linux, so this label covers both; a second one would not
    // compile.
    case EWOULDBLOCK: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case EPIPE: return 10054; // the peer has gone: Windows reports a reset here
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    // Unlisted values pass through unchanged, 0 among them.
    default: return aErrno;
    }
}

// Carries ETIMEDOUT, which becomes Winsock code 10060. A handler for ESocketError catches this one
// too, so code that treats a time-out differently has to catch it first.
ESocketReadTimeout::ESocketReadTimeout(int aTimeoutMs)
    : ESocketError(ETIMEDOUT, QStringLiteral("Read timed out: no data within %1 ms").arg(aTimeoutMs))
{
}

// Not an ESocketError, so a handler for socket failures lets the peer's orderly close pass.
EConnClosedGracefully::EConnClosedGracefully()
    : ETcpClientError(QStringLiteral("Connection closed by the peer"))
{
}

ELineTooLong::ELineTooLong(qsizetype aMaxLength)
    : ETcpClientError(QStringLiteral("Received line is longer than %1 bytes").arg(aMaxLength))
{
}

// ---------------------------------------------------------------------------------------
// An operation on the open socket: keeps the descriptor alive until it ends, even when
// another thread calls Disconnect meanwhile (the last operation to leave closes it).

class TIdTCPClient::TIoScope
{
public:
    // When BeginIo throws, the object was never built and the destructor does not run, so EndIo is
    // called only for operations that were counted.
    explicit TIoScope(TIdTCPClient &aClient) : FClient(aClient), Fd(aClient.BeginIo(false)) {}
    ~TIoScope() { FClient.EndIo(); }
    TIoScope(const TIoScope &) = delete;
    TIoScope &operator=(const TIoScope &) = delete;

private:
    TIdTCPClient &FClient;

public:
    const int Fd;
};

TIdTCPClient::TIdTCPClient()
{
    // Non-blocking, because CloseLocked reads the event until it is empty and would otherwise hang
    // on the last read.
    FWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (FWakeFd < 0)
        throw ESocketError(errno, QStringLiteral("Cannot create the socket wake-up event: %1").arg(ErrnoText(errno)));
    FNudgeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (FNudgeFd < 0) {
        // The destructor does not run for a constructor that throws, so the first event is closed
        // by hand; errno is saved before close can change it.
        const int err = errno;
        ::close(FWakeFd);
        throw ESocketError(err, QStringLiteral("Cannot create the socket wake-up event: %1").arg(ErrnoText(err)));
    }
}

TIdTCPClient::~TIdTCPClient()
{
    {
        // Cleared first, so the Disconnect below does not call into an owner that may be half
        // destroyed itself.
        std::lock_guard<std::mutex> lock(FLock);
        FOnDisconnected = nullptr;
    }
    // Disconnect does not wait for running operations. They must have ended before the object is
    // destroyed, since the event descriptors they poll are closed next.
    Disconnect();
    ::close(FWakeFd);
    ::close(FNudgeFd);
}

void TIdTCPClient::SetOnDisconnected(TEvent<> aHandler)
{
    std::lock_guard<std::mutex> lock(FLock);
    FOnDisconnected = std::move(aHandler);
}

bool TIdTCPClient::Connected() const
{
    std::lock_guard<std::mutex> lock(FLock);
    // Turns false as soon as a local close begins, even while an operation still holds the
    // descriptor. A close by the peer does not change it until Disconnect is called.
    return FState == TState::Connected && !FClosing;
}

int TIdTCPClient::BeginIo(bool aConnecting)
{
    std::lock_guard<std::mutex> lock(FLock);
    const TState wanted = aConnecting ? TState::Connecting : TState::Connected;
    // The state check and the count below happen under one lock, so Disconnect either comes first
    // and the operation is refused, or sees FBusy raised and leaves the descriptor open.
    if (FState != wanted || FClosing || FSocket < 0)
        RaiseNotConnected();
    ++FBusy;
    return FSocket;
}

void TIdTCPClient::EndIo()
{
    std::lock_guard<std::mutex> lock(FLock);
    --FBusy;
    // Disconnect found operations running and left the closing to the last of them, which is this
    // one.
    if (FClosing && FBusy == 0)
        CloseLocked();
}

void TIdTCPClient::CloseLocked()
{
    // The caller holds FLock and no operation may still use the descriptor: once closed, its
    // number can be given to another file or socket.
    if (FSocket >= 0)
        ::close(FSocket);
    FSocket = -1;
    FState = TState::Closed;
    FClosing = false;
    uint64_t count;
    // Takes back the wake-up sent by Disconnect. Left in place, it would make the first wait of
    // the next connection fail as "Not connected". One read resets the counter and the next one
    // fails, which ends the loop.
    while (::read(FWakeFd, &count, sizeof count) > 0) {
    }
}

void TIdTCPClient::RaiseNotConnected() const
{
    // Takes no lock, so it can be called with FLock held, as BeginIo and Connect do.
    throw ESocketError(ENOTCONN, QStringLiteral("Not connected"));
}

void TIdTCPClient::RaiseIfClosing() const
{
    // What a local close does to a pending call (end of data, a broken pipe) is reported
    // as what it is.
    std::lock_guard<std::mutex> lock(FLock);
    // Takes FLock itself, so callers must not hold it: the mutex is not recursive.
    if (FClosing)
        RaiseNotConnected();
}

void TIdTCPClient::Disconnect()
{
    TEvent<> handler;
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Repeated or simultaneous calls end here, so the handler runs at most once per
        // connection.
        if (FState == TState::Closed || FClosing)
            return;
        // Read before CloseLocked resets the state. An attempt that is still connecting is dropped
        // without calling the handler.
        const bool wasConnected = FState == TState::Connected;
        FClosing = true;
        // Wake first: a waiter that sees the shut-down socket must also see the wake-up,
        // or it would take the local close for the peer's.
        const uint64_t one = 1;
        // The result can be ignored: this write fails only when the counter is full, and then the
        // event is readable anyway.
        [[maybe_unused]] const ssize_t w = ::write(FWakeFd, &one, sizeof one);
        if (FSocket >= 0)
            ::shutdown(FSocket, SHUT_RDWR);
        // With an operation still running, the descriptor stays open and FState keeps its value
        // until EndIo or the failing Connect closes it. Until then a new Connect is refused as
        // "Already connected".
        if (FBusy == 0)
            CloseLocked();
        if (wasConnected)
            handler = FOnDisconnected;
    }
    // Called after the lock is released, so the handler may use this object, for example ask
    // Connected, without a deadlock.
    if (handler)
        handler();
}

// ---------------------------------------------------------------------------------------
// Connecting

void TIdTCPClient::Connect()
{
    Connect(Host, Port);
}

void TIdTCPClient::Connect(const QString &aHost, quint16 aPort)
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FState != TState::Closed)
            throw ETcpClientError(QStringLiteral("Already connected"));
        FState = TState::Connecting;
        FClosing = false;
        // Connect counts itself as one running operation until it ends. A Disconnect from another
        // thread then only signals, and the descriptor is closed in the catch block below.
        FBusy = 1;
    }
    FPeerClosed = false;
    FBlocking = false;
    // A new socket has no read time-out. Without this reset, a first read with the same value as
    // on the last connection would skip setsockopt and wait without limit.
    FReceiveTimeoutMs = -1;
    FInput.clear();
    FInputPos = 0;
    try {
        // One deadline for the name lookup and all addresses together; a negative ConnectTimeout
        // counts as 0. The proxy handshake is timed separately, in SocksRead.
        const qint64 deadline = NowMs() + qMax(ConnectTimeout, 0);
        const bool viaSocks = SocksInfo.Version != svNoSocks;
        // With a proxy the socket goes to the proxy's address, and the real target is only named
        // in the handshake.
        const int fd = viaSocks ? OpenSocket(SocksInfo.Host, SocksInfo.Port, deadline)
                                : OpenSocket(aHost, aPort, deadline);
        if (viaSocks)
            NegotiateSocks(fd, aHost, aPort);
        // Requests and answers are small and each goes out in one write: waiting to merge
        // them with later data only adds a round trip's delay.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const int flags = ::fcntl(fd, F_GETFL);
        // The socket was non-blocking for the connect and the handshake. From here ReceiveWithin
        // may wait inside recv, which saves a poll per read; if the switch fails, FBlocking stays
        // false and reads go on using poll.
        FBlocking = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
        std::lock_guard<std::mutex> lock(FLock);
        // A Disconnect that came during the attempt wins. The check and the change to Connected
        // share one lock, so none can slip in between.
        if (FClosing)
            RaiseNotConnected();
        FState = TState::Connected;
        --FBusy;
    } catch (...) {
        // Any lock taken in the try block has been released by unwinding, so locking again cannot
        // deadlock. CloseLocked also clears FClosing, which leaves the object ready for another
        // Connect.
        std::lock_guard<std::mutex> lock(FLock);
        --FBusy;
        CloseLocked();
        throw;
    }
}

int TIdTCPClient::OpenSocket(const QString &aHost, quint16 aPort, qint64 aDeadlineMs)
{
    if (aHost.isEmpty())
        throw ESocketError(EDESTADDRREQ, QStringLiteral("Cannot connect: no host given"));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *list = nullptr;
    const int rc = ::getaddrinfo(aHost.toUtf8().constData(), QByteArray::number(aPort).constData(), &hints, &list);
    if (rc != 0) {
        // errno has a meaning only with EAI_SYSTEM. In the other cases err is 0, and the explicit
        // Winsock code tells the caller what happened.
        const int err = rc == EAI_SYSTEM ? errno : 0;
        throw ESocketError(err,
                           QStringLiteral("Cannot resolve host %1: %2").arg(aHost, QString::fromLocal8Bit(gai_strerror(rc))),
                           kWsaHostNotFound);
    }
    int lastErr = ECONNREFUSED;
    // TryAddress throws when this side closes the connection or polling fails, and the address
    // list must be freed then too.
    try {
        for (const addrinfo *ai = list; ai; ai = ai->ai_next) {
            const int fd = TryAddress(ai, aDeadlineMs, lastErr);
            if (fd >= 0) {
                ::freeaddrinfo(list);
                return fd;
            }
            // The addresses share one deadline, so after a time-out there is normally no time left
            // for the next.
            if (lastErr == ETIMEDOUT)
                break;
        }
    } catch (...) {
        ::freeaddrinfo(list);
        throw;
    }
    ::freeaddrinfo(list);
    if (lastErr == ETIMEDOUT)
        throw ESocketError(ETIMEDOUT, QStringLiteral("Connect to %1 timed out after %2 ms")
                                          .arg(HostPort(aHost, aPort))
                                          .arg(ConnectTimeout));
    // Only the failure of the address tried last is reported.
    throw ESocketError(lastErr, QStringLiteral("Cannot connect to %1: %2").arg(HostPort(aHost, aPort), ErrnoText(lastErr)));
}

int TIdTCPClient::TryAddress(const addrinfo *aAddr, qint64 aDeadlineMs, int &aErrno)
{
    // Non-blocking, so connect returns at once and the wait happens in WaitReady, where the
    // deadline and a Disconnect can end it.
    const int fd = ::socket(aAddr->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, aAddr->ai_protocol);
    if (fd < 0) {
        aErrno = errno;
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Checking and publishing under one lock leaves no gap: Disconnect either finds FSocket
        // and shuts it down, or has set FClosing before and is noticed here.
        if (FClosing) {
            ::close(fd);
            RaiseNotConnected();
        }
        FSocket = fd;
    }
    // Closes the socket and withdraws FSocket under the same lock, so Disconnect cannot shut down
    // a number that already belongs to something else. The reason goes to aErrno and the caller
    // tries the next address.
    auto drop = [&](int aErr) {
        aErrno = aErr;
        std::lock_guard<std::mutex> lock(FLock);
        ::close(fd);
        FSocket = -1;
        return -1;
    };

    if (!BoundIP.isEmpty() || BoundPort != 0) {
        addrinfo hints{};
        // The local address must be of the same family as the remote one. An IPv4 BoundIP
        // therefore does not fit an IPv6 candidate, which is dropped in favour of the next.
        hints.ai_family = aAddr->ai_family;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo *local = nullptr;
        const QByteArray ip = BoundIP.toUtf8();
        // An empty BoundIP becomes a null name, which with AI_PASSIVE means any local address;
        // port 0 lets the system choose one.
        if (::getaddrinfo(ip.isEmpty() ? nullptr : ip.constData(), QByteArray::number(BoundPort).constData(), &hints,
                          &local) != 0)
            return drop(EADDRNOTAVAIL);
        // Lets a fixed BoundPort be used again while an earlier connection from it is still in
        // TIME_WAIT.
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        const int rc = ::bind(fd, local->ai_addr, local->ai_addrlen);
        const int err = errno;
        ::freeaddrinfo(local);
        if (rc != 0)
            return drop(err);
    }

    if (::connect(fd, aAddr->ai_addr, aAddr->ai_addrlen) == 0)
        return fd;
    if (errno != EINPROGRESS)
        return drop(errno);
    const qint64 remaining = aDeadlineMs - NowMs();
    if (remaining <= 0)
        return drop(ETIMEDOUT);
    bool ready = false;
    try {
        ready = WaitReady(fd, POLLOUT, static_cast<int>(remaining));
    } catch (...) {
        drop(ECONNABORTED);
        throw;
    }
    if (!ready)
        return drop(ETIMEDOUT);
    // A socket becomes writable when the connect has failed as well as when it has succeeded;
    // SO_ERROR tells which.
    int soError = 0;
    socklen_t len = sizeof soError;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
        soError = errno;
    if (soError != 0)
        return drop(soError);
    return fd;
}

// ---------------------------------------------------------------------------------------
// Waiting, reading, writing

bool TIdTCPClient::WaitReady(int aFd, short aEvents, int aTimeoutMs)
{
    // The deadline is fixed once, so waits cut short by signals do not lengthen the total. A
    // negative time-out waits without limit.
    const qint64 deadline = aTimeoutMs < 0 ? 0 : NowMs() + aTimeoutMs;
    for (;;) {
        pollfd fds[2] = {{aFd, aEvents, 0}, {FWakeFd, POLLIN, 0}};
        const int wait = aTimeoutMs < 0 ? -1 : static_cast<int>(qMax<qint64>(deadline - NowMs(), 0));
        int rc = 0;
        if (!PollSockets(fds, 2, wait, rc))
            continue;
        // Looked at before the socket: Disconnect also makes the socket ready, and that must not
        // pass for data or for the peer's close.
        if (fds[1].revents & POLLIN)
            RaiseNotConnected();
        // Errors and hang-ups count as ready too; the next call on the socket reports them.
        return rc > 0;
    }
}

qsizetype TIdTCPClient::ReceiveSome(int aFd)
{
    qsizetype total = 0;
    while (total < kReceivePerCall) {
        const qsizetype old = FInput.size();
        FInput.resize(old + kReceiveChunk);
        const ssize_t r = ::recv(aFd, FInput.data() + old, kReceiveChunk, MSG_DONTWAIT);
        const int err = errno;
        // Cuts the buffer back to what really arrived before anything can throw, so no
        // uninitialised bytes are left in it. That is why errno is saved first.
        FInput.resize(old + qMax<ssize_t>(r, 0));
        if (r > 0) {
            total += r;
            // A short read has most likely emptied the socket, so another recv would only bring
            // EAGAIN.
            if (r < kReceiveChunk)
                break;
            continue;
        }
        if (r == 0) {
            // The shutdown in Disconnect also reads as end of data, so a local close is ruled out
            // before the peer is held responsible.
            RaiseIfClosing();
            FPeerClosed = true;
            break;
        }
        if (err == EINTR)
            continue;
        if (err == EAGAIN || err == EWOULDBLOCK)
            break;
        RaiseIfClosing();
        throw ESocketError(err, QStringLiteral("Socket read failed: %1").arg(ErrnoText(err)));
    }
    return total;
}

qsizetype TIdTCPClient::ReceiveWithin(int aFd, int aTimeoutMs)
{
    // Zero must not reach the recv branch below: as SO_RCVTIMEO it means no limit. Handshake reads
    // come this way too, because FBlocking is still false then.
    if (!FBlocking || aTimeoutMs <= 0) {
        if (!WaitReady(aFd, POLLIN, qMax(aTimeoutMs, 0)))
            return 0;
        return ReceiveSome(aFd);
    }
    if (aTimeoutMs != FReceiveTimeoutMs) {
        // Split into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
        timeval tv{aTimeoutMs / 1000, (aTimeoutMs % 1000) * 1000};
        if (::setsockopt(aFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
            const int err = errno;
            RaiseIfClosing();
            throw ESocketError(err, QStringLiteral("Cannot set the socket's read time-out: %1").arg(ErrnoText(err)));
        }
        FReceiveTimeoutMs = aTimeoutMs;
    }
    // Disconnect shuts the socket down, which ends this wait at once as well.
    const qsizetype old = FInput.size();
    FInput.resize(old + kReceiveChunk);
    ssize_t r;
    do
        r = ::recv(aFd, FInput.data() + old, kReceiveChunk, 0);
    while (r < 0 && errno == EINTR);
    const int err = errno;
    FInput.resize(old + qMax<ssize_t>(r, 0));
    // A full chunk suggests that more is waiting; ReceiveSome fetches it without blocking.
    if (r > 0)
        return r < kReceiveChunk ? r : r + ReceiveSome(aFd);
    if (r == 0) {
        RaiseIfClosing();
        FPeerClosed = true;
        return 0;
    }
    // On a blocking socket this is how SO_RCVTIMEO reports that the time has run out.
    if (err == EAGAIN || err == EWOULDBLOCK) {
        RaiseIfClosing();
        return 0;
    }
    RaiseIfClosing();
    throw ESocketError(err, QStringLiteral("Socket read failed: %1").arg(ErrnoText(err)));
}

void TIdTCPClient::WaitAndReceive(int aFd, int aTimeoutMs)
{
    if (FPeerClosed)
        throw EConnClosedGracefully();
    // When the peer closes during this wait, nothing is thrown yet: the caller checks its buffer
    // again, and only the next call raises. The time-out covers one wait, not a whole read, so
    // each arrival starts it anew.
    if (ReceiveWithin(aFd, qMax(aTimeoutMs, 0)) == 0 && !FPeerClosed)
        throw ESocketReadTimeout(aTimeoutMs);
}

void TIdTCPClient::Consume(qsizetype aCount)
{
    FInputPos += aCount;
    if (FInputPos >= FInput.size()) {
        // Emptied, not freed: the next receive reuses the storage.
        FInput.resize(0);
        FInputPos = 0;
    } else if (FInputPos > kReceiveChunk && FInputPos * 2 > FInput.size()) {
        // Moving the rest to the front pays only when it is smaller than the part already used.
        // With 100 KiB used of 150 KiB, 50 KiB are moved; with 100 of 300, nothing is.
        FInput.remove(0, FInputPos);
        FInputPos = 0;
    }
}

void TIdTCPClient::ReadRaw(int aFd, char *aBuffer, qsizetype aCount, int aTimeoutMs)
{
    // Nothing is consumed until all aCount bytes are there, so after a time-out the partial data
    // stays buffered and the read can be repeated. Taking the descriptor as an argument lets the
    // handshake use this while BeginIo would still refuse.
    while (InputBufferSize() < aCount)
        WaitAndReceive(aFd, aTimeoutMs);
    memcpy(aBuffer, FInput.constData() + FInputPos, static_cast<size_t>(aCount));
    Consume(aCount);
}

void TIdTCPClient::ReadExact(void *aBuffer, qsizetype aCount, int aTimeoutMs)
{
    if (aCount < 0)
        throw ETcpClientError(QStringLiteral("Invalid read size %1").arg(aCount));
    if (aCount == 0)
        return;
    // Served from the buffer without a TIoScope, so data that has already arrived can be read even
    // after the connection is closed.
    if (InputBufferSize() >= aCount) {
        memcpy(aBuffer, FInput.constData() + FInputPos, static_cast<size_t>(aCount));
        Consume(aCount);
        return;
    }
    TIoScope io(*this);
    ReadRaw(io.Fd, static_cast<char *>(aBuffer), aCount, aTimeoutMs);
}

QByteArray TIdTCPClient::ReadExact(qsizetype aCount, int aTimeoutMs)
{
    // Checked here as well, before the size is used to allocate the array.
    if (aCount < 0)
        throw ETcpClientError(QStringLiteral("Invalid read size %1").arg(aCount));
    QByteArray result(aCount, Qt::Uninitialized);
    ReadExact(result.data(), aCount, aTimeoutMs);
    return result;
}

qsizetype TIdTCPClient::ReadAvailable(int aWaitMs)
{
    TIoScope io(*this);
    if (FPeerClosed)
        throw EConnClosedGracefully();
    // Waits for new bytes even when older ones are still unread. They are only added to the
    // buffer, and the result counts the new ones; 0 means that the time ran out.
    const qsizetype got = ReceiveWithin(io.Fd, qMax(aWaitMs, 0));
    if (got == 0 && FPeerClosed)
        throw EConnClosedGracefully();
    return got;
}

qsizetype TIdTCPClient::ReadAvailableOrNudge(int aWaitMs)
{
    TIoScope io(*this);
    if (FPeerClosed)
        throw EConnClosedGracefully();
    const qint64 deadline = NowMs() + qMax(aWaitMs, 0);
    for (;;) {
        // Polls instead of waiting in recv, because recv could not notice FNudgeFd.
        pollfd fds[3] = {{io.Fd, POLLIN, 0}, {FWakeFd, POLLIN, 0}, {FNudgeFd, POLLIN, 0}};
        int rc = 0;
        if (!PollSockets(fds, 3, static_cast<int>(qMax<qint64>(deadline - NowMs(), 0)), rc))
            continue;
        // This side closed the connection (going offline, another server): no data and no
        // failure; the caller finds the connection closed.
        if (fds[1].revents & POLLIN)
            return 0;
        // The socket goes before a nudge. A nudge that came at the same time stays pending and
        // ends the next wait.
        if (fds[0].revents != 0) {
            // Data, the peer's close or a failure: the receive tells which.
            const qsizetype got = ReceiveSome(io.Fd);
            if (got == 0 && FPeerClosed)
                throw EConnClosedGracefully();
            return got;
        }
        if (fds[2].revents & POLLIN) {
            uint64_t count;
            // Empties the event, so several nudges sent before this point end one wait, not
            // several.
            while (::read(FNudgeFd, &count, sizeof count) > 0) {
            }
        }
        return 0;
    }
}

void TIdTCPClient::Nudge()
{
    const uint64_t one = 1;
    // Needs neither the lock nor a connection. The event keeps its signal, so a nudge sent before
    // the wait starts is not lost.
    [[maybe_unused]] const ssize_t w = ::write(FNudgeFd, &one, sizeof one);
}

QByteArray TIdTCPClient::TakeInputBuffer()
{
    // Hands over only the unread part; the bytes before FInputPos have been delivered already.
    QByteArray result = FInput.mid(FInputPos);
    FInput.clear();
    FInputPos = 0;
    return result;
}

void TIdTCPClient::CheckForDisconnect(bool aRaise)
{
    if (!Connected()) {
        if (aRaise)
            RaiseNotConnected();
        return;
    }
    try {
        if (!FPeerClosed) {
            TIoScope io(*this);
            // A wait of 0 ms only looks. Data found on the way goes to the buffer and is not lost
            // to later reads.
            if (WaitReady(io.Fd, POLLIN, 0))
                ReceiveSome(io.Fd);
        }
    } catch (const ESocketError &) {
        // A reset is a closed connection as well; a local close means it is gone already.
        Disconnect();
        if (aRaise)
            throw;
        return;
    }
    // Unread data keeps the connection open on this side, so the caller can still fetch what the
    // peer sent before closing.
    if (FPeerClosed && InputBufferSize() == 0) {
        Disconnect();
        if (aRaise)
            throw EConnClosedGracefully();
    }
}

QByteArray TIdTCPClient::ReadLn(const QByteArray &aTerminator, int aTimeoutMs, qsizetype aMaxLength)
{
    if (aTerminator.isEmpty())
        throw ETcpClientError(QStringLiteral("Empty line terminator"));
    const qsizetype termLen = aTerminator.size();
    // Makes room for the longest allowed line plus its terminator: with a maximum of 10 and
    // "\r\n", the search covers 12 bytes, and a line of exactly 10 still passes.
    const qsizetype window = qMax<qsizetype>(aMaxLength, 0) + termLen;
    qsizetype scanFrom = 0;
    // Entered only when more data is needed, so complete lines in the buffer can be read after a
    // close.
    std::optional<TIoScope> io;
    for (;;) {
        // Fetched again on each round, since receiving may move the buffer's storage.
        const char *data = FInput.constData() + FInputPos;
        const qsizetype limit = qMin(InputBufferSize(), window);
        if (limit - scanFrom >= termLen) {
            const void *hit = memmem(data + scanFrom, static_cast<size_t>(limit - scanFrom), aTerminator.constData(),
                                     static_cast<size_t>(termLen));
            if (hit) {
                const qsizetype at = static_cast<const char *>(hit) - data;
                QByteArray line(data, at);
                Consume(at + termLen);
                // A caller that asks for "\n" also gets lines ending in "\r\n" without the "\r".
                if (aTerminator == "\n" && line.endsWith('\r'))
                    line.chop(1);
                return line;
            }
            // Skips what has been searched except the last termLen - 1 bytes, where a terminator
            // split between two receives may begin: after 20 bytes with "\r\n", the search resumes
            // at 19.
            scanFrom = limit - termLen + 1;
        }
        if (InputBufferSize() >= window)
            throw ELineTooLong(aMaxLength);
        if (!io)
            io.emplace(*this);
        WaitAndReceive(io->Fd, aTimeoutMs);
    }
}

void TIdTCPClient::WriteRaw(int aFd, const char *aData, qsizetype aCount)
{
    while (aCount > 0) {
        // MSG_NOSIGNAL turns a broken connection into EPIPE instead of a SIGPIPE that could end
        // the process. MSG_DONTWAIT moves any waiting to WaitReady, which Disconnect can
        // interrupt.
        const ssize_t r = ::send(aFd, aData, static_cast<size_t>(aCount), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            aData += r;
            aCount -= r;
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // No time limit: a peer that stops reading holds the writer here until it reads again,
            // the connection fails or Disconnect is called.
            WaitReady(aFd, POLLOUT, -1);
            continue;
        }
        const int err = r < 0 ? errno : EPIPE;
        RaiseIfClosing();
        throw ESocketError(err, QStringLiteral("Socket write failed: %1").arg(ErrnoText(err)));
    }
}

void TIdTCPClient::Write(const void *aData, qsizetype aCount)
{
    // One scope for the whole buffer, so the descriptor stays valid across partial sends. It does
    // not order writers: two threads writing at once could mix their bytes.
    TIoScope io(*this);
    WriteRaw(io.Fd, static_cast<const char *>(aData), aCount);
}

// ---------------------------------------------------------------------------------------
// SOCKS

QByteArray TIdTCPClient::SocksRead(int aFd, qsizetype aCount, const char *aWho)
{
    QByteArray result(aCount, Qt::Uninitialized);
    try {
        // Takes exactly aCount bytes; whatever the proxy sent beyond them stays in FInput for the
        // next read. ConnectTimeout applies to each wait.
        ReadRaw(aFd, result.data(), aCount, ConnectTimeout);
    } catch (const ESocketReadTimeout &) {
        throw ESocksError(-1, QStringLiteral("%1 did not answer within %2 ms").arg(QLatin1String(aWho)).arg(ConnectTimeout));
    } catch (const EConnClosedGracefully &) {
        throw ESocksError(-1, QStringLiteral("%1 closed the connection during the handshake").arg(QLatin1String(aWho)));
    }
    return result;
}

void TIdTCPClient::NegotiateSocks(int aFd, const QString &aHost, quint16 aPort)
{
    if (aHost.isEmpty())
        throw ESocketError(EDESTADDRREQ, QStringLiteral("Cannot connect: no host given"));
    if (SocksInfo.Version == svSocks5)
        NegotiateSocks5(aFd, aHost, aPort);
    else
        NegotiateSocks4(aFd, aHost, aPort);
}

void TIdTCPClient::NegotiateSocks4(int aFd, const QString &aHost, quint16 aPort)
{
    const QByteArray host = aHost.toUtf8();
    in_addr address{};
    QByteArray hostTail;
    // An IPv4 literal goes into the request as it is; only other hosts need the name handling
    // below.
    if (::inet_pton(AF_INET, host.constData(), &address) != 1) {
        if (SocksInfo.Version == svSocks4A) {
            // 0.0.0.x (x not 0) tells the proxy to resolve the name that follows the user id.
            address.s_addr = htonl(1);
            hostTail = host + '\0';
        } else {
            // Plain SOCKS4 has no room for a name or an IPv6 address, so the name is resolved on
            // this machine and to IPv4 only.
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo *list = nullptr;
            const int rc = ::getaddrinfo(host.constData(), nullptr, &hints, &list);
            if (rc != 0 || !list)
                throw ESocketError(0,
                                   QStringLiteral("Cannot resolve host %1 to an IPv4 address for the SOCKS4 proxy: %2")
                                       .arg(aHost, QString::fromLocal8Bit(gai_strerror(rc))),
                                   kWsaHostNotFound);
            address = reinterpret_cast<const sockaddr_in *>(list->ai_addr)->sin_addr;
            ::freeaddrinfo(list);
        }
    }
    const QByteArray userId = SocksInfo.Authentication ? SocksInfo.Username.toUtf8() : QByteArray();
    // The user id ends at a zero byte in the request, so one inside it would cut it short and
    // shift what follows.
    if (userId.size() > 255 || userId.contains('\0'))
        throw ESocksError(-1, QStringLiteral("The SOCKS4 user id is longer than 255 bytes or holds a zero byte"));

    QByteArray request;
    request.append(char(4)).append(char(1));
    AppendPort(request, aPort);
    // s_addr is already in network byte order and is copied byte for byte.
    request.append(reinterpret_cast<const char *>(&address.s_addr), 4);
    request.append(userId).append('\0').append(hostTail);
    WriteRaw(aFd, request.constData(), request.size());

    // The reply has a fixed 8 bytes. Only the first two matter here, but all must be read, or the
    // rest would pass for data from the target.
    const QByteArray reply = SocksRead(aFd, 8, "The SOCKS4 proxy");
    // The reply version is 0; some proxies echo 4.
    if (reply[0] != 0 && reply[0] != 4)
        throw ESocksError(-1, QStringLiteral("The SOCKS4 proxy gave an answer that is not SOCKS4"));
    const int code = static_cast<unsigned char>(reply[1]);
    if (code == 90)
        return;
    throw ESocksError(code >= 91 && code <= 93 ? code : -1,
                      QStringLiteral("The SOCKS4 proxy refused the connection to %1: %2 (reply %3)")
                          .arg(HostPort(aHost, aPort), Socks4ReplyText(code))
                          .arg(code));
}

void TIdTCPClient::NegotiateSocks5(int aFd, const QString &aHost, quint16 aPort)
{
    const char *who = "The SOCKS5 proxy";
    const bool auth = SocksInfo.Authentication;
    QByteArray greeting;
    // Version, number of methods, methods: 05 02 00 02 offers no authentication and user name with
    // password, 05 01 00 only the former.
    greeting.append(char(5));
    if (auth)
        greeting.append(char(2)).append(char(0)).append(char(2));
    else
        greeting.append(char(1)).append(char(0));
    WriteRaw(aFd, greeting.constData(), greeting.size());

    const QByteArray choice = SocksRead(aFd, 2, who);
    if (choice[0] != 5)
        throw ESocksError(-1, QStringLiteral("The SOCKS5 proxy gave an answer that is not SOCKS5"));
    const int method = static_cast<unsigned char>(choice[1]);
    if (method == 0xFF) {
        // For the user this is an authentication failure: the proxy wants credentials that
        // were not given, or another method altogether.
        throw ESocksError(10, auth ? QStringLiteral("The SOCKS5 proxy accepts none of the offered authentication methods")
                                   : QStringLiteral("The SOCKS5 proxy requires authentication"));
    }
    // A proxy may choose method 0 although credentials were offered; this exchange is skipped then
    // and they are never sent.
    if (method == 2 && auth) {
        const QByteArray user = SocksInfo.Username.toUtf8();
        const QByteArray password = SocksInfo.Password.toUtf8();
        if (user.size() > 255 || password.size() > 255)
            throw ESocksError(-1, QStringLiteral("The SOCKS5 user name or password is longer than 255 bytes"));
        QByteArray request;
        // Each text follows a length byte, hence the limit of 255. User "ab" and password "xyz"
        // give 01 02 61 62 03 78 79 7A.
        request.append(char(1)).append(char(user.size())).append(user);
        request.append(char(password.size())).append(password);
        WriteRaw(aFd, request.constData(), request.size());
        const QByteArray status = SocksRead(aFd, 2, who);
        if (status[1] != 0)
            throw ESocksError(10, QStringLiteral("The SOCKS5 proxy refused the user name or password"));
    } else if (method != 0) {
        throw ESocksError(-1, QStringLiteral("The SOCKS5 proxy chose authentication method %1, which was not offered").arg(method));
    }

    QByteArray request;
    request.append(char(5)).append(char(1)).append(char(0));
    const QByteArray host = aHost.toUtf8();
    in_addr v4{};
    in6_addr v6{};
    // Literal addresses go out in binary form; a name is sent unresolved, and the lookup is left
    // to the proxy.
    if (::inet_pton(AF_INET, host.constData(), &v4) == 1) {
        request.append(char(1)).append(reinterpret_cast<const char *>(&v4), 4);
    } else if (::inet_pton(AF_INET6, host.constData(), &v6) == 1) {
        request.append(char(4)).append(reinterpret_cast<const char *>(&v6), 16);
    } else {
        if (host.size() > 255)
            throw ESocksError(-1, QStringLiteral("Host name %1 is too long for the SOCKS5 proxy").arg(aHost));
        request.append(char(3)).append(char(host.size())).append(host);
    }
    AppendPort(request, aPort);
    WriteRaw(aFd, request.constData(), request.size());

    // Only the fixed part is read at first, because its fourth byte decides how long the rest is.
    const QByteArray head = SocksRead(aFd, 4, who);
    if (head[0] != 5)
        throw ESocksError(-1, QStringLiteral("The SOCKS5 proxy gave an answer that is not SOCKS5"));
    const int code = static_cast<unsigned char>(head[1]);
    if (code != 0)
        throw ESocksError(code >= 1 && code <= 8 ? code : -1,
                          QStringLiteral("The SOCKS5 proxy refused the connection to %1: %2 (reply %3)")
                              .arg(HostPort(aHost, aPort), Socks5ReplyText(code))
                              .arg(code));
    // The address the proxy bound for us follows; it is of no use here but must be read.
    switch (head[3]) {
    case 1: SocksRead(aFd, 4 + 2, who); break;
    case 4: SocksRead(aFd, 16 + 2, who); break;
    // A name brings its own length byte: a value of 9 means 11 more bytes, the name and the 2
    // bytes of the port.
    case 3: SocksRead(aFd, static_cast<unsigned char>(SocksRead(aFd, 1, who)[0]) + 2, who); break;
    default:
        throw ESocksError(-1, QStringLiteral("The SOCKS5 proxy answered with an unknown address type %1")
                                  .arg(static_cast<unsigned char>(head[3])));
    }
}
