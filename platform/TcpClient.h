#pragma once
// A blocking TCP client over POSIX sockets for the server connection and for other
// line- or frame-oriented peers.
//
// One thread (the "reading thread") connects, reads and writes; received bytes go into an
// input buffer first, so a caller can test what is waiting, read exactly n bytes, or read
// a line. Every read has a time-out. Disconnect may be called from any other thread: it
// shuts the socket down and wakes the reading thread, whose pending wait then fails with
// "not connected" at once. The connect itself can go through a SOCKS 4, 4a or 5 proxy.
#include "platform/Events.h"
#include "platform/SysUtils.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>

// Base of every failure raised by the TCP client.
class ETcpClientError : public Exception
{
public:
    using Exception::Exception;
};

// A failure reported by the operating system's socket layer (or a name lookup).
class ESocketError : public ETcpClientError
{
public:
    // aWinsockCode < 0 derives the Windows socket number from aErrno.
    ESocketError(int aErrno, const QString &aMessage, int aWinsockCode = -1);
    // The POSIX errno; 0 for a failed name lookup.
    int ErrorCode() const { return FErrno; }
    // The same failure as the Windows socket error number (10061 for a refused connection,
    // 10060 for a time-out, 11001 for an unknown host), which the program's error texts use.
    int WinsockCode() const { return FWinsockCode; }

    // The Windows socket number of a POSIX errno; errno itself when there is no equivalent.
    static int WinsockCodeOf(int aErrno);

private:
    int FErrno;
    int FWinsockCode;
};

// No data arrived within a read's time-out.
class ESocketReadTimeout : public ESocketError
{
public:
    explicit ESocketReadTimeout(int aTimeoutMs);
};

// The peer closed the connection and everything it sent has been read.
class EConnClosedGracefully : public ETcpClientError
{
public:
    EConnClosedGracefully();
};

// A line read found no terminator within its length limit.
class ELineTooLong : public ETcpClientError
{
public:
    explicit ELineTooLong(qsizetype aMaxLength);
};

// A SOCKS proxy refused the request or spoke something else than SOCKS.
class ESocksError : public ETcpClientError
{
public:
    // The reply code by kind: SOCKS4 91 (refused), 92 (no identd), 93 (user id refused);
    // SOCKS5 1 to 8 (the reply code), 10 (authentication failed); -1 for anything else.
    ESocksError(int aCode, const QString &aMessage) : ETcpClientError(aMessage), FCode(aCode) {}
    int Code() const { return FCode; }

private:
    int FCode;
};

enum TSocksVersion { svNoSocks, svSocks4, svSocks4A, svSocks5 };

// SOCKS settings of a connection. SOCKS4 sends the user name as its user id; SOCKS5 offers
// user name and password authentication (besides none) when Authentication is set.
struct TIdSocksInfo
{
    TSocksVersion Version = svNoSocks;
    QString Host;
    quint16 Port = 1080;
    bool Authentication = false;
    QString Username;
    QString Password;
};

class TIdTCPClient
{
public:
    // The time-out of a connect attempt when none is set (the usual system limit on Windows).
    static constexpr int DefaultConnectTimeoutMs = 21000;

    TIdTCPClient();
    // Closes the socket without firing OnDisconnected.
    virtual ~TIdTCPClient();

    TIdTCPClient(const TIdTCPClient &) = delete;
    TIdTCPClient &operator=(const TIdTCPClient &) = delete;

    // Settings, changed only while not connected and from the reading thread.
    QString Host;
    quint16 Port = 0;
    // Local binding: address and port to bind before connecting; empty and 0 for any.
    QString BoundIP;
    quint16 BoundPort = 0;
    // Limit of the TCP connect (all addresses of the host together); each wait for an
    // answer of a SOCKS proxy has the same limit.
    int ConnectTimeout = DefaultConnectTimeoutMs;
    TIdSocksInfo SocksInfo;

    // Called in the thread that closes a connected socket (Disconnect, or CheckForDisconnect
    // after the peer closed). May be set from any thread.
    void SetOnDisconnected(TEvent<> aHandler);

    // Connects to Host:Port (or to the given address), through the SOCKS proxy when one is
    // set. Name lookup covers IPv4 and IPv6; each address is tried in turn within the
    // time-out. Raises ESocketError (ETIMEDOUT on time-out) or ESocksError; a failed connect
    // leaves the client closed. The input buffer starts empty.
    void Connect();
    void Connect(const QString &aHost, quint16 aPort);

    // True while a connection is established and not closed locally. Any thread.
    bool Connected() const;
    // Closes the connection. Any thread; a read, write or connect in progress in another
    // thread fails at once with "not connected". Fires OnDisconnected once when the socket
    // was connected. Does nothing when already closed. Data still in the input buffer stays
    // readable until the next connect.
    void Disconnect();

    // Writes all bytes. Raises ESocketError when the connection fails or is closed meanwhile.
    void Write(const void *aData, qsizetype aCount);
    void Write(const QByteArray &aData) { Write(aData.constData(), aData.size()); }

    // Reads exactly aCount bytes. aTimeoutMs limits each wait for more data, so a steady
    // trickle keeps a long read going. Raises ESocketReadTimeout, EConnClosedGracefully when
    // the peer closes first (what was read stays in the input buffer), or ESocketError.
    void ReadExact(void *aBuffer, qsizetype aCount, int aTimeoutMs);
    QByteArray ReadExact(qsizetype aCount, int aTimeoutMs);

    // Waits up to aWaitMs for data and moves whatever has arrived into the input buffer;
    // returns the number of bytes added (0 when nothing came in time). Raises
    // EConnClosedGracefully when the peer has closed and nothing new arrived.
    qsizetype ReadAvailable(int aWaitMs);
    // ReadAvailable that also ends, adding nothing, once Nudge is called (from any
    // thread): the idle wait of a connection that has work queued for it. A nudge given
    // while nobody waits ends the next such wait, and so does a Disconnect of this side
    // (no failure: the connection then shows closed).
    qsizetype ReadAvailableOrNudge(int aWaitMs);
    void Nudge();

    // Bytes received and not yet read.
    qsizetype InputBufferSize() const { return FInput.size() - FInputPos; }
    // Removes and returns everything in the input buffer.
    QByteArray TakeInputBuffer();

    // True once a read has seen the peer close its side.
    bool ClosedGracefully() const { return FPeerClosed; }
    // Looks, without waiting, whether the peer has closed. When it has and the input
    // buffer is empty, closes the socket locally (firing OnDisconnected) and, with aRaise,
    // raises EConnClosedGracefully. With aRaise, also raises "not connected" when the
    // socket is already closed.
    void CheckForDisconnect(bool aRaise = true);

    // Reads one line up to aTerminator and returns it without the terminator; with the
    // terminator "\n" a carriage return before it is dropped too. aTimeoutMs limits each wait
    // for more data; a line whose terminator does not come within aMaxLength bytes raises
    // ELineTooLong (the bytes stay in the input buffer). Otherwise raises like ReadExact.
    QByteArray ReadLn(const QByteArray &aTerminator, int aTimeoutMs, qsizetype aMaxLength);

private:
    enum class TState { Closed, Connecting, Connected };
    class TIoScope;

    int BeginIo(bool aConnecting);
    void EndIo();
    void CloseLocked();
    [[noreturn]] void RaiseNotConnected() const;
    void RaiseIfClosing() const;

    int OpenSocket(const QString &aHost, quint16 aPort, qint64 aDeadlineMs);
    int TryAddress(const struct addrinfo *aAddr, qint64 aDeadlineMs, int &aErrno);
    // Waits until the socket is ready for the events or the time-out (-1: none) passes;
    // false on time-out. Raises "not connected" when Disconnect wakes it.
    bool WaitReady(int aFd, short aEvents, int aTimeoutMs);
    qsizetype ReceiveSome(int aFd);
    // Waits up to aTimeoutMs for data with one receive call on a connected socket (a poll
    // and a receive before it is connected); returns the bytes added, 0 on time-out.
    qsizetype ReceiveWithin(int aFd, int aTimeoutMs);
    void WaitAndReceive(int aFd, int aTimeoutMs);
    void WriteRaw(int aFd, const char *aData, qsizetype aCount);
    void ReadRaw(int aFd, char *aBuffer, qsizetype aCount, int aTimeoutMs);
    void Consume(qsizetype aCount);

    void NegotiateSocks(int aFd, const QString &aHost, quint16 aPort);
    void NegotiateSocks4(int aFd, const QString &aHost, quint16 aPort);
    void NegotiateSocks5(int aFd, const QString &aHost, quint16 aPort);
    QByteArray SocksRead(int aFd, qsizetype aCount, const char *aWho);

    mutable std::mutex FLock;
    int FSocket = -1;
    int FWakeFd = -1;
    int FNudgeFd = -1;
    int FBusy = 0;
    bool FClosing = false;
    TState FState = TState::Closed;
    TEvent<> FOnDisconnected;

    // Owned by the reading thread.
    bool FPeerClosed = false;
    // Once connected the socket blocks, and a receive waits by itself up to the receive
    // time-out set on it (kept here so that it is set only when it changes). Sends and
    // the receives that must not wait say so on each call.
    bool FBlocking = false;
    int FReceiveTimeoutMs = -1;
    QByteArray FInput;
    qsizetype FInputPos = 0;
};
