/*
 * Carries a byte stream over a blocking IPv4 loopback socket, with time-outs built from poll.
 * Connect is the way in and hands back an owned channel; reads and writes then loop until the full
 * count has moved or an exception ends them. Close only shuts the connection down and sets a flag
 * that the other calls check, while the descriptor itself lives until the destructor.
 */
#include "TestChannel.h"

#include "TCPClient/KYTProtocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace kyttest {

namespace {

[[noreturn]] void RaiseClosed()
{
    // 10054: the connection was reset by the peer.
    throw Exception(GetSocketErrorText(10054));
}

} // namespace

std::unique_ptr<TTestSocketChannel> TTestSocketChannel::Connect(uint16_t aPort, QString *aError)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (aError)
            *aError = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(aPort);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        // errno is read before close, which could overwrite it.
        if (aError)
            *aError = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return std::unique_ptr<TTestSocketChannel>(new TTestSocketChannel(fd));
}

TTestSocketChannel::~TTestSocketChannel()
{
    Close();
    ::close(FFd);
}

bool TTestSocketChannel::WaitForData(Cardinal aTimeOutMs)
{
    if (FClosed)
        RaiseClosed();
    pollfd p{FFd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(aTimeOutMs));
    if (r <= 0)
        return false;
    char probe;
    // Poll also reports end of stream as readable, so one byte is peeked to tell the two apart; it
    // stays queued for ReadExact.
    const ssize_t n = ::recv(FFd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        FPeerClosed = true;
        RaiseClosed();
    }
    return n > 0;
}

void TTestSocketChannel::ReadExact(void *aBuf, size_t aCount, Cardinal aTimeOutMs)
{
    auto *p = static_cast<char *>(aBuf);
    size_t done = 0;
    // One deadline covers the whole count, so data trickling in doesn't extend it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeOutMs);
    while (done < aCount) {
        if (FClosed)
            RaiseClosed();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw TReadTimeOutException();
        pollfd pf{FFd, POLLIN, 0};
        // Waits in slices of at most 50 ms so that FClosed is checked again: with 120 ms left,
        // about 50, 50 and 20.
        const int r = ::poll(&pf, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
        if (r <= 0)
            continue;
        const ssize_t n = ::recv(FFd, p + done, aCount - done, 0);
        if (n == 0) {
            FPeerClosed = true;
            RaiseClosed();
        }
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            RaiseClosed();
        }
        done += static_cast<size_t>(n);
    }
}

void TTestSocketChannel::Write(const void *aBuf, size_t aCount)
{
    const auto *p = static_cast<const char *>(aBuf);
    size_t done = 0;
    while (done < aCount) {
        if (FClosed)
            RaiseClosed();
        // send may take only part of the buffer, hence the loop; MSG_NOSIGNAL turns a broken
        // connection into an error instead of SIGPIPE.
        const ssize_t n = ::send(FFd, p + done, aCount - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            RaiseClosed();
        }
        done += static_cast<size_t>(n);
    }
}

bool TTestSocketChannel::Connected()
{
    // Doesn't probe the socket: a peer's hang-up shows only after a read or wait has met it.
    return !FClosed && !FPeerClosed;
}

void TTestSocketChannel::Close()
{
    // The exchange lets only the first call shut down, which also wakes a poll blocked in another
    // thread.
    if (!FClosed.exchange(true))
        ::shutdown(FFd, SHUT_RDWR);
}

} // namespace kyttest
