#pragma once
// A byte channel to a server on this machine, over the platform's TCP client.
#include "TCPClient/TcpByteChannel.h"

#include <memory>

inline std::unique_ptr<TKYTByteChannel> ConnectLoopback(quint16 aPort)
{
    auto tcp = std::make_unique<TIdTCPClient>();
    tcp->ConnectTimeout = 5000;
    tcp->Connect(QStringLiteral("127.0.0.1"), aPort);
    return std::make_unique<TTcpByteChannel>(std::move(tcp));
}
