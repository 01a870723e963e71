/*
 * Opens and binds a UDP socket, runs a poll loop on it in a thread of its own and passes what
 * arrives to the read event. TUDPClient owns the socket number and the thread object; the thread
 * borrows both the socket and the client, so Close ends the thread before it closes the socket.
 * The two sides share the peer address and the read event under FLock, and a few atomics. Each
 * open and close moves FGeneration on, which lets the client tell the end of its current thread
 * from a late notice of an older one.
 */
#include "ZUD/Telephony/Data/UDPClient.h"

#include "SDK/Log.h"
#include "platform/Thread.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

// The receive thread of one open client.
class TUDPThread : public TThread
{
public:
    // Uses the owner's socket without owning it; the wake descriptor is its own. The buffer of
    // 65536 bytes is larger than any IPv4 UDP payload (65507 at most), so no datagram is cut.
    TUDPThread(TUDPClient &aOwner, int aSocket, UInt64 aGeneration)
        : TThread(aOwner.FLifetime), FOwner(aOwner), FSocket(aSocket), FGeneration(aGeneration),
          FBuffer(kUDPMaxDatagram), FWake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        NameForDebugging = QStringLiteral("UDP receive");
    }
    // The wake descriptor is closed after WaitFor, because until then the loop may still be
    // polling it and TerminatedSet has just written to it.
    ~TUDPThread() override
    {
        Log(QStringLiteral("TUDPThread.Destroy"), 3);
        Terminate();
        WaitFor();
        if (FWake >= 0)
            ::close(FWake);
        Log(QStringLiteral("TUDPThread.DestrEnd"), 3);
    }

protected:
    // Runs the loop and reports its end, whether it stopped on request, on a socket error or on an
    // exception out of the read event. Nothing may leave this function as an exception, and the
    // notice must go out in each of these cases, or the client would stay active with no one
    // receiving.
    void Execute() override
    {
        try {
            Loop();
        } catch (...) {
            LogException(QStringLiteral("UDP.Execute"), std::current_exception());
        }
        // The end reaches the client on the main thread; a client that closed meanwhile
        // has moved on to another generation and ignores it.
        TUDPClient *owner = &FOwner;
        const UInt64 generation = FGeneration;
        RunOnMain(FOwner.FLifetime, [owner, generation] { owner->ThreadEnded(generation); });
    }

    // Makes the eventfd readable, which ends a poll that has no timeout. An eventfd takes writes
    // of exactly 8 bytes, hence the uint64_t. The loop doesn't read the counter back, so the
    // wake-up holds even when it comes before the poll starts.
    void TerminatedSet() override
    {
        if (FWake >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(FWake, &one, sizeof(one));
        }
    }

private:
    void Loop()
    {
        if (FSocket < 0 || FWake < 0) {
            Log(QStringLiteral("UDP: INVALID_SOCKET"));
            return;
        }
        while (!Terminated()) {
            pollfd fds[2] = {{FSocket, POLLIN, 0}, {FWake, POLLIN, 0}};
            const int ready = ::poll(fds, 2, -1);
            if (Terminated())
                return;
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                Log(QStringLiteral("UDP: SOCKET_ERROR=%1").arg(errno));
                return;
            }
            if (fds[1].revents != 0)
                return;
            if (fds[0].revents & (POLLERR | POLLNVAL)) {
                Log(QStringLiteral("UDP: SOCKET_ERROR=%1").arg(fds[0].revents));
                return;
            }
            // Reached when poll returned with neither an error nor data to read; the loop goes
            // back to sleep.
            if (!(fds[0].revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t fromLen = sizeof(from);
            // MSG_DONTWAIT matters because Linux may report a socket readable and then discard the
            // datagram, for example on a bad checksum. A blocking read would then hang where the
            // wake descriptor can't reach it.
            const ssize_t n = ::recvfrom(FSocket, FBuffer.data(), FBuffer.size(), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr *>(&from), &fromLen);
            if (Terminated())
                return;
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED)
                    continue;
                Log(QStringLiteral("UDP: SOCKET_ERROR=%1").arg(errno));
                return;
            }
            // An empty datagram carries nothing for anyone.
            if (n == 0)
                continue;
            if (!FOwner.SenderAccepted(from))
                continue;
            char ip[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, ip, sizeof(ip));
            const QString fromIP = QString::fromLatin1(ip);
            const Word fromPort = ntohs(from.sin_port);
            // The event is copied out for each datagram, so a handler replaced meanwhile doesn't
            // change under a running call.
            const TOnUDPRead event = FOwner.CurrentReadEvent();
            if (!event)
                continue;
            TUDPClient *owner = &FOwner;
            // The event gets a pointer into FBuffer, which the next datagram overwrites: a handler
            // that needs the bytes after it returns has to copy them.
            const char *data = FBuffer.data();
            const int size = static_cast<int>(n);
            if (FOwner.ThreadedEvent())
                event(owner, data, size, fromIP, fromPort);
            else
                RunOnMainSync(FOwner.FLifetime, [&] { event(owner, data, size, fromIP, fromPort); });
        }
    }

    TUDPClient &FOwner;
    const int FSocket;
    const UInt64 FGeneration;
    std::vector<char> FBuffer;
    const int FWake;
};

TUDPClient::TUDPClient() = default;

// An exception leaving a destructor would end the program, and Close calls OnUDPClosed, which is a
// handler from outside.
TUDPClient::~TUDPClient()
{
    try {
        Close();
    } catch (...) {
        LogException(QStringLiteral("TUDPClient.Destroy"), std::current_exception());
    }
    FLifetime.Close();
}

void TUDPClient::Init(const QString &aHost, Word aHostPort, Integer aBindPort, const TOnUDPRead &aOnRead,
                      bool aThreadedEvent, bool aAllowChooseBindPort)
{
    Close();
    FHost = aHost;
    FHostPort = aHostPort;
    FBindPort = aBindPort;
    FThreadedEvent.store(aThreadedEvent);
    FAllowChoosePort = aAllowChooseBindPort;
    std::lock_guard lock(FLock);
    FHostIP.clear();
    FHostAddr = sockaddr_in{};
    FOnUDPRead = aOnRead;
}

// The old address is cleared before the lookup. If the lookup throws, the client stays open
// without a peer and SendBuffer returns false until a later lookup succeeds.
void TUDPClient::InitHost(const QString &aHost, Word aHostPort)
{
    FHost = aHost;
    FHostPort = aHostPort;
    {
        std::lock_guard lock(FLock);
        FHostIP.clear();
        FHostAddr = sockaddr_in{};
    }
    if (FActive && !FHost.isEmpty())
        ResolveHost();
}

QString TUDPClient::HostIP() const
{
    std::lock_guard lock(FLock);
    return FHostIP;
}

// Takes the first IPv4 address found. The lookup can block for long, so it runs before FLock is
// taken; address and text are then set together.
void TUDPClient::ResolveHost()
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(FHost.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        throw EUDPError(QStringLiteral("host ip not found"));
    sockaddr_in addr = *reinterpret_cast<const sockaddr_in *>(found->ai_addr);
    freeaddrinfo(found);
    addr.sin_port = htons(FHostPort);
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr.sin_addr, ip, sizeof(ip));
    std::lock_guard lock(FLock);
    FHostAddr = addr;
    FHostIP = QString::fromLatin1(ip);
}

void TUDPClient::SetActive(bool aValue)
{
    if (aValue == FActive)
        return;
    if (aValue)
        Open();
    else
        Close();
}

void TUDPClient::Open()
{
    Close();
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        throw EUDPError(QStringLiteral("INVALID_SOCKET"));
    // The range is tested before bind because the cast to Word wraps: 65536 would become 0, which
    // asks the system for any free port.
    auto tryBind = [s](Integer aPort) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = htons(static_cast<Word>(aPort));
        return aPort >= 0 && aPort < 65536 && ::bind(s, reinterpret_cast<sockaddr *>(&local), sizeof(local)) == 0;
    };
    try {
        // With 5060 asked and 5060 and 5062 taken, step ends at 2 and FBindPort becomes 5064. The
        // choice is then switched off, so a reopen without a new Init insists on 5064.
        if (FAllowChoosePort) {
            int step = 0;
            while (!tryBind(FBindPort + 2 * step)) {
                if (++step > kUDPPortSearchSteps)
                    throw EUDPError(QStringLiteral("free port not found"));
            }
            FBindPort += 2 * step;
            FAllowChoosePort = false;
        } else if (!tryBind(FBindPort)) {
            throw EUDPError(QStringLiteral("Bind port already in use"));
        }
        // Reads back the real port, which differs from the asked one when that was 0.
        sockaddr_in bound{};
        socklen_t len = sizeof(bound);
        if (::getsockname(s, reinterpret_cast<sockaddr *>(&bound), &len) == 0)
            FBindPort = ntohs(bound.sin_port);
        if (!FHost.isEmpty() && HostIP().isEmpty())
            ResolveHost();
    } catch (...) {
        ::close(s);
        throw;
    }
    FSocket.store(s);
    FDropped.store(0);
    // FActive is set after Start without a race: ThreadEnded is queued to the main thread, which
    // is still busy here.
    FUDPTread = std::make_unique<TUDPThread>(*this, s, ++FGeneration);
    FUDPTread->Start();
    FActive = true;
}

// FActive drops first, so a nested call returns at once. The generation moves on before the thread
// is freed, so the notice that thread posts is ignored: opened as 1, closed as 2, a late
// ThreadEnded(1) does nothing.
void TUDPClient::Close()
{
    if (!FActive)
        return;
    Log(QStringLiteral("TUDPClient.Close"));
    FActive = false;
    try {
        std::unique_ptr<TUDPThread> thread = std::move(FUDPTread);
        ++FGeneration;
        Log(QStringLiteral("UDP Tth closing"));
        thread.reset();
        Log(QStringLiteral("UDP Tth done"));
    } catch (...) {
        LogException(QStringLiteral("UDP Tth"), std::current_exception());
    }
    const int s = FSocket.exchange(-1);
    if (s >= 0 && ::close(s) != 0)
        Log(QStringLiteral("close udp socket fail"));
    if (OnUDPClosed)
        OnUDPClosed(this);
}

void TUDPClient::Terminate()
{
    if (FUDPTread)
        FUDPTread->Terminate();
}

// The OnThreadTerminated handler may close the client itself, hence the second look at FActive.
void TUDPClient::ThreadEnded(UInt64 aGeneration)
{
    if (aGeneration != FGeneration || !FUDPTread)
        return;
    Log(QStringLiteral("udp client terminated"));
    if (OnThreadTerminated)
        OnThreadTerminated(this);
    if (FActive)
        Close();
}

// True means the system took the datagram, not that it arrived. The peer is copied under the lock
// and sendto runs outside it. A count of 0 sends an empty datagram.
bool TUDPClient::SendBuffer(const void *aData, int aCount)
{
    const int s = FSocket.load();
    if (!FActive || s < 0 || aCount < 0)
        return false;
    sockaddr_in to{};
    {
        std::lock_guard lock(FLock);
        if (FHostIP.isEmpty())
            return false;
        to = FHostAddr;
    }
    return ::sendto(s, aData, static_cast<size_t>(aCount), 0, reinterpret_cast<const sockaddr *>(&to), sizeof(to)) >= 0;
}

void TUDPClient::SetOnUDPRead(const TOnUDPRead &aEvent)
{
    std::lock_guard lock(FLock);
    FOnUDPRead = aEvent;
}

void TUDPClient::SetThreadedEvent(bool aValue)
{
    FThreadedEvent.store(aValue);
}

TOnUDPRead TUDPClient::CurrentReadEvent()
{
    std::lock_guard lock(FLock);
    return FOnUDPRead;
}

// Address and port are compared in network byte order on both sides. While no peer is resolved, a
// set filter refuses every sender.
bool TUDPClient::SenderAccepted(const sockaddr_in &aFrom)
{
    if (!FAcceptOnlyFromHost.load())
        return true;
    bool accepted = false;
    {
        std::lock_guard lock(FLock);
        accepted = !FHostIP.isEmpty() && aFrom.sin_addr.s_addr == FHostAddr.sin_addr.s_addr
            && aFrom.sin_port == FHostAddr.sin_port;
    }
    if (!accepted) {
        // Logged, but not without end: a flood of strangers' datagrams fills no log.
        const unsigned n = ++FDropped;
        // Logs drops 1 to 20, then 1000, 2000 and so on; the count starts again at each open.
        if (n <= 20 || n % 1000 == 0) {
            char ip[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &aFrom.sin_addr, ip, sizeof(ip));
            Log(QStringLiteral("UDP: datagram from %1:%2 dropped (%3)")
                    .arg(QString::fromLatin1(ip))
                    .arg(ntohs(aFrom.sin_port))
                    .arg(n));
        }
    }
    return accepted;
}
