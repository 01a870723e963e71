#include "TCPClient/TcpByteChannel.h"

#include "TCPClient/KYTProtocol.h"

TTcpByteChannel::TTcpByteChannel(std::unique_ptr<TIdTCPClient> aClient) : FClient(std::move(aClient)) {}

bool TTcpByteChannel::WaitForData(Cardinal aTimeOutMs)
{
    if (FClient->InputBufferSize() > 0)
        return true;
    return FClient->ReadAvailable(static_cast<int>(aTimeOutMs)) > 0;
}

void TTcpByteChannel::ReadExact(void *aBuf, size_t aCount, Cardinal aTimeOutMs)
{
    try {
        FClient->ReadExact(aBuf, static_cast<qsizetype>(aCount), static_cast<int>(aTimeOutMs));
    } catch (const ESocketReadTimeout &) {
        throw TReadTimeOutException();
    }
}

void TTcpByteChannel::Write(const void *aBuf, size_t aCount)
{
    FClient->Write(aBuf, static_cast<qsizetype>(aCount));
}

bool TTcpByteChannel::Connected()
{
    return FClient->Connected();
}

void TTcpByteChannel::Close()
{
    FClient->Disconnect();
}
