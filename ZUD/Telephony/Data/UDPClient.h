#pragma once
// One IPv4 UDP socket bound to a local port, with one fixed peer for sending and a receive
// thread that hands each datagram to a read event. No framing and no queue: one datagram
// in, one event out; one buffer out, one sendto.
//
// Threads: open, close, Init, InitHost, the setters and the end of the receive thread run on
// the main thread. The read event runs in the receive thread when ThreadedEvent is set,
// otherwise the receive thread waits while the main thread runs it. The receive thread
// sleeps in poll on the socket and a wake-up descriptor, so a close is seen at once and an
// idle socket costs nothing. Freeing the receive thread waits for it: no read event runs
// after a close returns.
#include "platform/Events.h"
#include "platform/MainThread.h"
#include "platform/SysUtils.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <netinet/in.h>

#include <atomic>
#include <memory>
#include <mutex>

class TUDPClient;
class TUDPThread;

// Sender, the datagram's bytes and count, the sender's dotted address and port.
using TOnUDPRead = TEvent<TUDPClient *, const char *, int, const QString &, Word>;

class EUDPError : public Exception
{
public:
    using Exception::Exception;
};

constexpr int kUDPMaxDatagram = 65536;
// An open that may choose its port tries the asked one and this many more, 2 apart.
constexpr int kUDPPortSearchSteps = 100;

class TUDPClient
{
public:
    TUDPClient();
    ~TUDPClient();
    TUDPClient(const TUDPClient &) = delete;
    TUDPClient &operator=(const TUDPClient &) = delete;

    // Closes when open; stores the peer, the local port, the read event, the threading flag
    // and whether an open may move to a free port. Does not open.
    void Init(const QString &aHost, Word aHostPort, Integer aBindPort, const TOnUDPRead &aOnRead, bool aThreadedEvent,
              bool aAllowChooseBindPort);
    // A new peer; resolved at once when open (raises "host ip not found"), else at the next open.
    void InitHost(const QString &aHost, Word aHostPort);

    bool Active() const { return FActive; }
    // True opens (raises "INVALID_SOCKET", "free port not found", "Bind port already in
    // use", "host ip not found"; the client stays closed), false closes; the current value
    // does nothing.
    void SetActive(bool aValue);

    bool SendBuffer(const void *aData, int aCount);
    bool SendStr(const QByteArray &aContent) { return SendBuffer(aContent.constData(), static_cast<int>(aContent.size())); }

    // Both take effect from the next datagram of a running receive thread.
    void SetOnUDPRead(const TOnUDPRead &aEvent);
    void SetThreadedEvent(bool aValue);
    bool ThreadedEvent() const { return FThreadedEvent.load(); }
    // When set, a datagram from any other address or port than the peer's is logged and
    // dropped (a signalling socket talks to its server only).
    void SetAcceptOnlyFromHost(bool aValue) { FAcceptOnlyFromHost.store(aValue); }

    // Asks the receive thread to stop; its end closes the client (OnUDPClosed follows).
    void Terminate();

    Integer BindPort() const { return FBindPort; }
    QString Host() const { return FHost; }
    Word HostPort() const { return FHostPort; }
    // The resolved peer address, empty without one.
    QString HostIP() const;

    TEvent<TUDPClient *> OnThreadTerminated;
    TEvent<TUDPClient *> OnUDPClosed;

private:
    friend class TUDPThread;
    void Open();
    void Close();
    void ResolveHost();
    void ThreadEnded(UInt64 aGeneration);
    // Receive-thread side: whether a sender may be heard, and the event to call.
    bool SenderAccepted(const sockaddr_in &aFrom);
    TOnUDPRead CurrentReadEvent();

    bool FActive = false;
    Integer FBindPort = 0;
    bool FAllowChoosePort = true;
    std::atomic<bool> FThreadedEvent{true};
    std::atomic<bool> FAcceptOnlyFromHost{false};
    std::atomic<int> FSocket{-1};
    QString FHost;
    Word FHostPort = 0;
    mutable std::mutex FLock; // the peer address and the read event
    sockaddr_in FHostAddr{};
    QString FHostIP;
    TOnUDPRead FOnUDPRead;
    std::unique_ptr<TUDPThread> FUDPTread;
    UInt64 FGeneration = 0;
    std::atomic<unsigned> FDropped{0};
    TLifetime FLifetime;
};
