#pragma once
// A plain loopback TCP connection as the client's byte channel, for tests and the
// command-line tools until the client's own socket layer takes its place.
#include "TCPClient/KYTByteChannel.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

namespace kyttest {

class TTestSocketChannel : public TKYTByteChannel
{
public:
    // Connects to 127.0.0.1:aPort; nullptr with aError on failure.
    static std::unique_ptr<TTestSocketChannel> Connect(uint16_t aPort, QString *aError = nullptr);
    ~TTestSocketChannel() override;

    bool WaitForData(Cardinal aTimeOutMs) override;
    void ReadExact(void *aBuf, size_t aCount, Cardinal aTimeOutMs) override;
    void Write(const void *aBuf, size_t aCount) override;
    bool Connected() override;
    void Close() override;

private:
    explicit TTestSocketChannel(int aFd) : FFd(aFd) {}
    int FFd;
    std::atomic<bool> FClosed{false};
    std::atomic<bool> FPeerClosed{false};
};

} // namespace kyttest
