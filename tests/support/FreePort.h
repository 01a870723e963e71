#pragma once
// A port free on the loopback now (UDP unless aType says SOCK_STREAM), for a peer or server a
// test or benchmark starts: the kernel picks it for a socket that is closed again at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace kyttest {

inline uint16_t FreeLoopbackPort(int aType = SOCK_DGRAM)
{
    const int fd = ::socket(AF_INET, aType, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A port free on the loopback for both UDP and TCP now, for a peer that listens on the same
// number with both (baresip's SIP port: it does not start when either is taken). The UDP
// pick alone may name a port a TCP connection of a test running beside is using.
inline uint16_t FreeLoopbackPortForBoth()
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        const uint16_t port = FreeLoopbackPort(SOCK_DGRAM);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
        ::close(fd);
        if (free)
            return port;
    }
    return FreeLoopbackPort(SOCK_DGRAM);
}

} // namespace kyttest
