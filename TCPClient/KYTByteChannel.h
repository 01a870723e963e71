#pragma once
// The byte channel under a server connection: an open, ordered, reliable stream of bytes
// (a TCP socket, possibly through a proxy). The connection's primitives, the logon and
// every job read and write through it; the socket layer provides the implementation.
#include "platform/WinTypes.h"

#include <QByteArray>

#include <cstddef>

class TKYTByteChannel
{
public:
    virtual ~TKYTByteChannel() = default;

    // Waits up to aTimeOutMs for at least one byte to become readable; false when none
    // came. Raises when the peer has closed the connection or the socket failed.
    virtual bool WaitForData(Cardinal aTimeOutMs) = 0;
    // Reads exactly aCount bytes; each wait for more data is limited by aTimeOutMs. Raises
    // TReadTimeOutException when data stops coming, and a socket error when the connection
    // closes or fails first.
    virtual void ReadExact(void *aBuf, size_t aCount, Cardinal aTimeOutMs) = 0;
    // Writes all aCount bytes or raises.
    virtual void Write(const void *aBuf, size_t aCount) = 0;
    virtual bool Connected() = 0;
    // Closes the connection; a read blocked in another thread fails. Safe to call twice
    // and from any thread.
    virtual void Close() = 0;

    // The connection thread's wait while it has nothing to do: WaitForData that also ends
    // (false) once Nudge is called from another thread, so that work queued meanwhile
    // starts at once instead of after the wait. A nudge given while nobody waits ends the
    // next such wait. Without a way to be woken, a plain wait.
    virtual bool WaitForDataOrNudge(Cardinal aTimeOutMs) { return WaitForData(aTimeOutMs); }
    virtual void Nudge() {}

    // Bytes received and not yet read, without waiting.
    virtual size_t InputBufferSize() { return 0; }
    // Looks, without waiting, whether the peer has closed the connection; when it has and
    // nothing is left to read, closes it locally and raises. Raises as well when the
    // channel is closed already.
    virtual void CheckForDisconnect();
    // Reads one line up to a line feed and returns it without the line end; each wait for
    // more data is limited by aTimeOutMs (TReadTimeOutException), and a line longer than
    // aMaxLength raises.
    virtual QByteArray ReadLine(Cardinal aTimeOutMs, size_t aMaxLength);
};
