#pragma once
// Plain loopback sockets for the peer side of TCP tests: a listener whose connections are
// completed by the kernel (so a test can connect first and accept afterwards on the same
// thread), and blocking reads and writes with a time-out.
#include <QByteArray>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace looptest {

// A descriptor closed on scope exit.
class TFd
{
public:
    explicit TFd(int aFd = -1) : Fd(aFd) {}
    ~TFd() { Reset(); }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    TFd(TFd &&aOther) noexcept : Fd(aOther.Fd) { aOther.Fd = -1; }
    void Reset(int aFd = -1)
    {
        if (Fd >= 0)
            ::close(Fd);
        Fd = aFd;
    }
    int Fd;
};

class TListener
{
public:
    // aHost "127.0.0.1" or "::1"; Ok() is false when that address family is not available.
    explicit TListener(const char *aHost = "127.0.0.1", int aBacklog = 16)
    {
        const bool v6 = std::strchr(aHost, ':') != nullptr;
        FSocket.Reset(::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (FSocket.Fd < 0)
            return;
        sockaddr_storage storage{};
        socklen_t length;
        if (v6) {
            auto *a = reinterpret_cast<sockaddr_in6 *>(&storage);
            a->sin6_family = AF_INET6;
            if (::inet_pton(AF_INET6, aHost, &a->sin6_addr) != 1)
                return;
            length = sizeof(sockaddr_in6);
        } else {
            auto *a = reinterpret_cast<sockaddr_in *>(&storage);
            a->sin_family = AF_INET;
            if (::inet_pton(AF_INET, aHost, &a->sin_addr) != 1)
                return;
            length = sizeof(sockaddr_in);
        }
        if (::bind(FSocket.Fd, reinterpret_cast<sockaddr *>(&storage), length) != 0 ||
            ::listen(FSocket.Fd, aBacklog) != 0 ||
            ::getsockname(FSocket.Fd, reinterpret_cast<sockaddr *>(&storage), &length) != 0)
            return;
        Port = ntohs(v6 ? reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port
                        : reinterpret_cast<sockaddr_in *>(&storage)->sin_port);
    }
    bool Ok() const { return Port != 0; }
    // The next completed connection, or -1 when none comes within the time-out.
    int Accept(int aTimeoutMs = 5000)
    {
        pollfd p{FSocket.Fd, POLLIN, 0};
        if (::poll(&p, 1, aTimeoutMs) <= 0)
            return -1;
        return ::accept4(FSocket.Fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    int Fd() const { return FSocket.Fd; }
    quint16 Port = 0;

private:
    TFd FSocket;
};

inline bool SendAll(int aFd, const QByteArray &aData)
{
    qsizetype done = 0;
    while (done < aData.size()) {
        const ssize_t r = ::send(aFd, aData.constData() + done, static_cast<size_t>(aData.size() - done), MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += r;
    }
    return true;
}

// Reads exactly aCount bytes; returns what came when the peer closes or the time-out passes.
inline QByteArray RecvExactly(int aFd, qsizetype aCount, int aTimeoutMs = 5000)
{
    QByteArray result;
    char buffer[4096];
    while (result.size() < aCount) {
        pollfd p{aFd, POLLIN, 0};
        if (::poll(&p, 1, aTimeoutMs) <= 0)
            break;
        const ssize_t r = ::recv(aFd, buffer, static_cast<size_t>(qMin<qsizetype>(aCount - result.size(), sizeof buffer)), 0);
        if (r <= 0)
            break;
        result.append(buffer, r);
    }
    return result;
}

// A port on which nothing listens (bound, then released).
inline quint16 ClosedPort()
{
    TListener probe("127.0.0.1", 1);
    return probe.Port;
}

} // namespace looptest
