#pragma once
// A small WebDAV server over a folder, for tests of the shared-folder view: PROPFIND with
// depth 0 and 1 (answers with "D:"-prefixed elements or with "DAV:" as the default
// namespace; names percent-encoded as UTF-8), MKCOL, GET and PUT below a path prefix, over
// HTTP or HTTPS, with no, Basic or Digest authentication. Every other method is answered
// with 405. Faults can be set per path: a status in place of the answer, or a body that
// stalls.
#include "tools/testhttps/TestHttpServer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>

enum class TTestDavAuth { None, Basic, Digest };

struct TTestDavOptions
{
    // The local folder served; its content appears below Prefix.
    QString Folder;
    // The path the share starts at: "/dav/".
    QByteArray Prefix = "/dav/";
    bool Https = false;
    TTestDavAuth Auth = TTestDavAuth::None;
    QByteArray User = "dav";
    QByteArray Password = "secret";
    QByteArray Realm = "kyt-testdav";
    // Elements in the default namespace instead of "D:".
    bool DefaultNamespace = false;
    // Folders also carry the content type "httpd/unix-directory".
    bool DirectoryContentType = true;
};

// What a fault does to the requests of a path (decoded, as below the prefix: "/a/b/").
struct TTestDavFault
{
    // Applies to this path only, or (Below) to every path under it and itself.
    bool Below = false;
    // > 0: the answer's status (404, 401, 500, ...) with no body.
    int Status = 0;
    // >= 0: a GET answers this many bytes of the file and then stalls.
    qint64 StallAfter = -1;
    // Empty: every method; else only this one.
    QByteArray Method;
    // Not null: a PROPFIND answers this multistatus body instead of the folder's (with
    // StallAfter and DripMs as a GET's).
    QByteArray Body;
    // > 0, with StallAfter: the rest of the answer follows one byte every DripMs milliseconds.
    int DripMs = 0;
};

class TTestDavServer
{
public:
    explicit TTestDavServer(TTestDavOptions aOptions);
    ~TTestDavServer();
    TTestDavServer(const TTestDavServer &) = delete;
    TTestDavServer &operator=(const TTestDavServer &) = delete;

    // Listens on 127.0.0.1 (0: a free port); raises std::runtime_error when it cannot.
    void Start(quint16 aPort = 0);
    void Stop();
    quint16 Port() const;
    // "http(s)://127.0.0.1:port" + the prefix.
    QString RootUrl() const;
    // The certificate of the HTTPS server (PEM), to be trusted by the client.
    QByteArray CertificatePem() const;

    void SetFault(const QString &aPath, const TTestDavFault &aFault);
    void ClearFaults();
    // "METHOD target" of every request answered, in order (authorisation retries too).
    QStringList Requests() const;
    void ClearRequests();
    // Whether any request carried Basic credentials over plain HTTP.
    bool SawBasicOverHttp() const;

    // The handler itself (for an in-process test without sockets).
    void Handle(const TTestHttpRequest &aRequest, TTestHttpResponse &aResponse);

private:
    bool Authorised(const TTestHttpRequest &aRequest, TTestHttpResponse &aResponse);
    bool ApplyFault(const TTestHttpRequest &aRequest, const QString &aPath, TTestHttpResponse &aResponse);
    void Propfind(const TTestHttpRequest &aRequest, const QString &aPath, TTestHttpResponse &aResponse);
    void Mkcol(const QString &aPath, TTestHttpResponse &aResponse);
    void GetFile(const QString &aPath, TTestHttpResponse &aResponse);
    void PutFile(const TTestHttpRequest &aRequest, const QString &aPath, TTestHttpResponse &aResponse);
    QByteArray ResponseXml(const QString &aPath, const QString &aLocal) const;

    TTestDavOptions FOptions;
    TTestCertificate FCertificate;
    std::unique_ptr<TTestHttpServer> FServer;
    mutable std::mutex FLock;
    std::map<QString, TTestDavFault> FFaults;
    QStringList FRequests;
    QByteArray FNonce;
    bool FBasicOverHttp = false;
};
