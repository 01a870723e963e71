#pragma once
// Loopback proxies for tests: SOCKS4/4a, SOCKS5 (no authentication or user name and
// password) and an HTTP CONNECT proxy that can demand Basic or Digest (RFC 2617, qop=auth)
// authentication. They forward to targets on this machine's loopback addresses only and can
// misbehave on purpose (refuse authentication, close during the handshake, stall).
//
// Each proxy listens on its own thread and serves every connection on a thread of its own;
// Stop (or destruction) closes everything and waits for those threads.
#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

enum class TTestProxyKind { Socks4, Socks5, HttpConnect };

enum class TTestProxyAuth {
    None,
    // SOCKS5: RFC 1929 user name and password; SOCKS4: the user id must equal User.
    UserPassword,
    // HTTP CONNECT: "Proxy-Authorization: Basic ..." or "Digest ...".
    Basic,
    Digest,
};

enum class TTestProxyFault {
    None,
    // Authentication never succeeds: SOCKS5 accepts no method, SOCKS4 refuses (91), the HTTP
    // proxy answers 407 to everything.
    RefuseAuth,
    // The proxy closes the connection after the client's first message.
    CloseMidHandshake,
    // The proxy reads the client's first message and never answers.
    Stall,
};

struct TTestProxyOptions
{
    TTestProxyKind Kind = TTestProxyKind::Socks5;
    TTestProxyAuth Auth = TTestProxyAuth::None;
    QByteArray User;
    QByteArray Password;
    QByteArray Realm = "testproxy";
    TTestProxyFault Fault = TTestProxyFault::None;
    // HTTP: the 407 page is sent with chunked transfer coding instead of a Content-Length.
    bool ChunkedRefusal = false;
    // HTTP: a "Proxy-Authenticate: NTLM" challenge comes before the real one.
    bool OfferNtlmFirst = false;
    // 0 picks a free port.
    quint16 Port = 0;
};

class TTestProxy
{
public:
    explicit TTestProxy(TTestProxyOptions aOptions);
    ~TTestProxy();

    TTestProxy(const TTestProxy &) = delete;
    TTestProxy &operator=(const TTestProxy &) = delete;

    // Listens on 127.0.0.1; raises std::runtime_error when it cannot.
    void Start();
    void Stop();
    quint16 Port() const { return FPort; }

    // Connections accepted so far.
    int AcceptedCount() const { return FAccepted.load(); }
    // Tunnels opened to a target so far.
    int TunnelCount() const { return FTunnels.load(); }
    // The request heads that the HTTP proxy received, in order.
    QList<QByteArray> HttpRequests() const;

private:
    struct TSession;

    void AcceptLoop();
    void Serve(TSession &aSession);
    void ServeSocks4(TSession &aSession);
    void ServeSocks5(TSession &aSession);
    void ServeHttp(TSession &aSession);
    bool HttpAuthorized(const QByteArray &aHead, const QByteArray &aMethod);
    QByteArray HttpRefusal(int aStatus, const QByteArray &aReason, bool aChallenge);
    void Relay(TSession &aSession, int aTarget);

    TTestProxyOptions FOptions;
    int FListen = -1;
    int FStopPipe[2] = {-1, -1};
    quint16 FPort = 0;
    std::thread FAcceptThread;
    std::atomic<int> FAccepted{0};
    std::atomic<int> FTunnels{0};

    mutable std::mutex FLock;
    std::vector<std::unique_ptr<TSession>> FSessions;
    QList<QByteArray> FHttpRequests;
    QList<QByteArray> FNonces;
};
