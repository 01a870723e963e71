/*
 * Joins two loopback TCP connections with two threads, one per direction, and builds or answers
 * single message frames. Bytes written to FA reach FRelayA, leave through FRelayB and are read
 * from FB; the other direction mirrors this. An end of writing travels the same path as a
 * shutdown, which lets the threads finish and the destructor join them.
 */
#include "RawRelay.h"

#include "platform/Crypto.h"

#include <QtEndian>

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Passes whatever arrives on one socket on to the other, until the first closes.
void RelayPass(int aFrom, int aTo)
{
    char buf[64 * 1024];
    for (;;) {
        // TCP keeps no frame borders, so a pass may carry part of a frame or several; the
        // receiving end counts its bytes out with RelayRecvAll.
        const ssize_t r = ::recv(aFrom, buf, sizeof buf, 0);
        if (r <= 0 || !RelaySendAll(aTo, buf, r))
            break;
    }
    ::shutdown(aTo, SHUT_WR);
}

// A connected pair of loopback sockets (as the test server's sessions have them: no delay).
bool RelayLoopbackPair(int aListener, const sockaddr_in &aAddr, int &aClient, int &aServer)
{
    aClient = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The listener's backlog completes the connection, so one thread can connect first and accept
    // afterwards.
    if (::connect(aClient, reinterpret_cast<const sockaddr *>(&aAddr), sizeof aAddr) != 0)
        return false;
    aServer = ::accept4(aListener, nullptr, nullptr, SOCK_CLOEXEC);
    const int one = 1;
    ::setsockopt(aClient, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(aServer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return aServer >= 0;
}

} // namespace

bool RelaySendAll(int aFd, const char *aData, qsizetype aCount)
{
    while (aCount > 0) {
        // A send may take only part: 60 of 100 bytes leaves 40 for the next turn. MSG_NOSIGNAL
        // turns a closed peer into an error instead of a SIGPIPE that would end the process.
        const ssize_t w = ::send(aFd, aData, static_cast<size_t>(aCount), MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        aData += w;
        aCount -= w;
    }
    return true;
}

bool RelayRecvAll(int aFd, char *aData, qsizetype aCount)
{
    while (aCount > 0) {
        const ssize_t r = ::recv(aFd, aData, static_cast<size_t>(aCount), 0);
        if (r <= 0)
            return false;
        aData += r;
        aCount -= r;
    }
    return true;
}

TRawRelay::TRawRelay()
{
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(FListener, 2);
    // The port was bound as 0, so the system picked one; it is read back for the connects.
    socklen_t len = sizeof addr;
    ::getsockname(FListener, reinterpret_cast<sockaddr *>(&addr), &len);
    FConnected = RelayLoopbackPair(FListener, addr, FA, FRelayA) && RelayLoopbackPair(FListener, addr, FB, FRelayB);
    if (!FConnected)
        return;
    FToB = std::thread([this] { RelayPass(FRelayA, FRelayB); });
    FToA = std::thread([this] { RelayPass(FRelayB, FRelayA); });
}

void TRawRelay::CloseA()
{
    ::shutdown(FA, SHUT_WR);
}

void TRawRelay::CloseB()
{
    ::shutdown(FB, SHUT_WR);
}

TRawRelay::~TRawRelay()
{
    // Without these shutdowns a relay thread could stay blocked in recv and the joins would never
    // return.
    if (FConnected) {
        CloseA();
        CloseB();
    }
    if (FToB.joinable())
        FToB.join();
    if (FToA.joinable())
        FToA.join();
    // Closed only after the joins, because the threads use FRelayA and FRelayB until they end.
    for (int fd : {FA, FRelayA, FB, FRelayB, FListener})
        if (fd >= 0)
            ::close(fd);
}

QByteArray RelayMessageFrame(quint32 aRecipient, const QByteArray &aContent)
{
    QByteArray frame(1 + 4 + 24, '\0');
    frame[0] = 31;
    // The length leaves out the command byte and itself: 5 content bytes give 29 in a 34-byte
    // frame.
    qToLittleEndian<quint32>(static_cast<quint32>(24 + aContent.size()), frame.data() + 1);
    qToLittleEndian<quint32>(aRecipient, frame.data() + 5 + 8);
    qToLittleEndian<quint32>(4, frame.data() + 5 + 12);
    return frame + aContent;
}

bool RelayTakeAndAcknowledge(int aFd, TRc4Stream &aIn, TRc4Stream &aOut, QByteArray &aFrame, QByteArray &aAck)
{
    if (!RelayRecvAll(aFd, aFrame.data(), aFrame.size()))
        return false;
    aIn.Apply(aFrame.constData(), aFrame.data(), static_cast<size_t>(aFrame.size()));
    aAck[0] = 30;
    // The ids sit after the command and length, and are readable only once the frame is
    // deciphered.
    std::memcpy(aAck.data() + 1, aFrame.constData() + 5, 8);
    aOut.Apply(aAck.constData(), aAck.data(), static_cast<size_t>(aAck.size()));
    return RelaySendAll(aFd, aAck.constData(), aAck.size());
}
