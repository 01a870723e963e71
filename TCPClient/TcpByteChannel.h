#pragma once
// The byte channel of a server connection over the platform's TCP client.
#include "TCPClient/KYTByteChannel.h"
#include "platform/TcpClient.h"

#include <memory>

class TTcpByteChannel : public TKYTByteChannel
{
public:
    // Takes a connected client.
    explicit TTcpByteChannel(std::unique_ptr<TIdTCPClient> aClient);

    bool WaitForData(Cardinal aTimeOutMs) override;
    bool WaitForDataOrNudge(Cardinal aTimeOutMs) override;
    void Nudge() override;
    // A socket read time-out becomes TReadTimeOutException, as the protocol reports it.
    void ReadExact(void *aBuf, size_t aCount, Cardinal aTimeOutMs) override;
    void Write(const void *aBuf, size_t aCount) override;
    bool Connected() override;
    void Close() override;
    size_t InputBufferSize() override;
    void CheckForDisconnect() override;
    QByteArray ReadLine(Cardinal aTimeOutMs, size_t aMaxLength) override;

    TIdTCPClient &Client() { return *FClient; }

private:
    std::unique_ptr<TIdTCPClient> FClient;
};
