#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of the web client: plain or over TLS with a
// certificate made at run time, keep-alive, one thread per connection, and answers chosen by
// a handler (including broken ones: a Content-Length that lies, a body that stalls).
#include <QByteArray>
#include <QMap>
#include <QList>
#include <QPair>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A self-signed certificate with its private key, both PEM.
struct TTestCertificate
{
    QByteArray CertPem;
    QByteArray KeyPem;
    // Names the certificate is valid for: DNS names and IP addresses ("127.0.0.1").
    static TTestCertificate MakeSelfSigned(const QStringList &aDnsNames, const QStringList &aIpAddresses);
};

struct TTestHttpRequest
{
    QByteArray Method;
    QByteArray Target;
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;
    // The value of the first field of that name (case-insensitive); empty when missing.
    QByteArray Header(const QByteArray &aName) const;
};

struct TTestHttpResponse
{
    int Status = 200;
    QByteArray Reason = "OK";
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;
    void AddHeader(const QByteArray &aName, const QByteArray &aValue) { Headers.append({aName, aValue}); }
    // Send no Content-Length and close after the body.
    bool NoContentLength = false;
    // >= 0: the Content-Length written instead of the body's size (the connection closes
    // after the body).
    qint64 DeclaredLength = -1;
    // >= 0: send this many body bytes, then hold the connection until the client goes away
    // or the server stops.
    qint64 StallAfter = -1;
    // > 0, with StallAfter: the rest of the body follows one byte every DripMs milliseconds.
    int DripMs = 0;
};

using TTestHttpHandler = std::function<void(const TTestHttpRequest &, TTestHttpResponse &)>;

class TTestHttpServer
{
public:
    // Without a certificate the server speaks plain HTTP.
    explicit TTestHttpServer(TTestHttpHandler aHandler, const TTestCertificate *aCertificate = nullptr);
    ~TTestHttpServer();
    TTestHttpServer(const TTestHttpServer &) = delete;
    TTestHttpServer &operator=(const TTestHttpServer &) = delete;

    // Listens on 127.0.0.1 on aPort (0: a free port); raises std::runtime_error when it cannot.
    void Start(quint16 aPort = 0);
    void Stop();
    quint16 Port() const { return FPort; }
    int RequestCount() const { return FRequests.load(); }
    int ConnectionCount() const { return FConnections.load(); }

private:
    struct TConn;
    void AcceptLoop();
    void Serve(TConn &aConn);

    TTestHttpHandler FHandler;
    void *FSslCtx = nullptr;
    int FListen = -1;
    int FStopPipe[2] = {-1, -1};
    quint16 FPort = 0;
    std::thread FAcceptThread;
    std::atomic<int> FRequests{0};
    std::atomic<int> FConnections{0};
    std::mutex FLock;
    std::vector<std::unique_ptr<TConn>> FConns;
};

// The parameters of a Digest authorisation value (after "Digest "): name=value or
// name="value", separated by commas; names in lower case.
QMap<QByteArray, QByteArray> TestDigestParams(const QByteArray &aText);
