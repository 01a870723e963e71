/*
 * Gives the protocol one way to wait, read and write over a TCP client. The base class supplies a
 * disconnect check and a line reader built on Connected and ReadExact; the TCP channel replaces
 * both with the client's own and passes the other calls on, turning the socket's read time-out
 * into the protocol's exception.
 */
#include "TCPClient/TcpByteChannel.h"

#include "TCPClient/KYTProtocol.h"

// ---------------------------------------------------------------- TKYTByteChannel

void TKYTByteChannel::CheckForDisconnect()
{
    if (!Connected())
        throw Exception(GetSocketErrorText(10057));
}

// The time-out applies to each byte, not to the whole line. The line end is tested before the
// limit, so with a limit of 3 "abc" and its line feed pass, while a fourth byte throws, even if it
// is the carriage return that would be cut off below.
QByteArray TKYTByteChannel::ReadLine(Cardinal aTimeOutMs, size_t aMaxLength)
{
    // A channel without its own line reading takes the line byte by byte.
    QByteArray line;
    for (;;) {
        char c = 0;
        ReadExact(&c, 1, aTimeOutMs);
        if (c == '\n')
            break;
        if (static_cast<size_t>(line.size()) >= aMaxLength)
            throw EKYTFormatError(QStringLiteral("Received line is longer than %1 bytes").arg(aMaxLength));
        line.append(c);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// ---------------------------------------------------------------- TTcpByteChannel

TTcpByteChannel::TTcpByteChannel(std::unique_ptr<TIdTCPClient> aClient) : FClient(std::move(aClient)) {}

bool TTcpByteChannel::WaitForData(Cardinal aTimeOutMs)
{
    // Bytes already buffered count as data, so no wait on the socket is made for them.
    if (FClient->InputBufferSize() > 0)
        return true;
    return FClient->ReadAvailable(static_cast<int>(aTimeOutMs)) > 0;
}

bool TTcpByteChannel::WaitForDataOrNudge(Cardinal aTimeOutMs)
{
    if (FClient->InputBufferSize() > 0)
        return true;
    return FClient->ReadAvailableOrNudge(static_cast<int>(aTimeOutMs)) > 0;
}

void TTcpByteChannel::Nudge()
{
    FClient->Nudge();
}

void TTcpByteChannel::ReadExact(void *aBuf, size_t aCount, Cardinal aTimeOutMs)
{
    try {
        // Only the time-out is translated; other exceptions reach the caller unchanged.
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

size_t TTcpByteChannel::InputBufferSize()
{
    return static_cast<size_t>(FClient->InputBufferSize());
}

void TTcpByteChannel::CheckForDisconnect()
{
    FClient->CheckForDisconnect(true);
}

QByteArray TTcpByteChannel::ReadLine(Cardinal aTimeOutMs, size_t aMaxLength)
{
    try {
        return FClient->ReadLn(QByteArrayLiteral("\n"), static_cast<int>(aTimeOutMs), static_cast<qsizetype>(aMaxLength));
    } catch (const ESocketReadTimeout &) {
        throw TReadTimeOutException();
    }
}
