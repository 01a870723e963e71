/*
 * Answers WebDAV requests from a local folder, on top of the HTTP test server, which calls Handle
 * for every request it has read. Handle records the request, checks the credentials, turns the
 * target into a path below the prefix, lets a configured fault answer first and only then runs the
 * method. Paths inside start with "/" and are appended to the folder, which is kept without a
 * final slash. Requests arrive on connection threads while a test sets faults or reads the record,
 * so faults, record and the Basic flag are shared under one lock; options and nonce stay fixed
 * after construction.
 */
#include "tools/testdav/TestDavServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace {

// Digest authentication hashes the hex text of earlier hashes, so the result must be lower-case
// hex and not the raw 16 bytes.
QByteArray DavMd5Hex(const QByteArray &aData)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(aData.constData(), static_cast<size_t>(aData.size()), digest, &length, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 failed");
    return QByteArray(reinterpret_cast<const char *>(digest), length).toHex();
}

QByteArray XmlEscaped(const QString &aText)
{
    return aText.toHtmlEscaped().toUtf8();
}

// "/a/b/" and "/a/b" name the same path; the root is "/".
QString DavPathKey(const QString &aPath)
{
    QString key = aPath;
    while (key.size() > 1 && key.endsWith(QLatin1Char('/')))
        key.chop(1);
    return key.isEmpty() ? QStringLiteral("/") : key;
}

} // namespace

// Brings folder and prefix into the form that the path arithmetic in Handle and ResponseXml relies
// on, then builds the server without listening yet.
TTestDavServer::TTestDavServer(TTestDavOptions aOptions) : FOptions(std::move(aOptions))
{
    // Request paths bring their own leading slash: "/srv/share/" becomes "/srv/share", and
    // "/srv/share" + "/a" is the local file.
    while (FOptions.Folder.size() > 1 && FOptions.Folder.endsWith(QLatin1Char('/')))
        FOptions.Folder.chop(1);
    // The prefix ends up with a slash on both sides: "dav" becomes "/dav/".
    if (!FOptions.Prefix.startsWith('/'))
        FOptions.Prefix.prepend('/');
    if (!FOptions.Prefix.endsWith('/'))
        FOptions.Prefix.append('/');
    // One nonce of 16 random bytes (32 hex digits) serves the whole life of the object, so a
    // client may go on using it across requests and connections.
    QByteArray raw(16, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(raw.data()), 16) != 1)
        throw std::runtime_error("RAND_bytes failed");
    FNonce = raw.toHex();
    // Must come before the server is built, since the server's constructor reads the certificate
    // through the pointer it is given.
    if (FOptions.Https)
        FCertificate = TTestCertificate::MakeSelfSigned({QStringLiteral("localhost")}, {QStringLiteral("127.0.0.1")});
    FServer = std::make_unique<TTestHttpServer>(
        [this](const TTestHttpRequest &aRequest, TTestHttpResponse &aResponse) { Handle(aRequest, aResponse); },
        FOptions.Https ? &FCertificate : nullptr);
}

TTestDavServer::~TTestDavServer()
{
    Stop();
}

void TTestDavServer::Start(quint16 aPort)
{
    FServer->Start(aPort);
}

void TTestDavServer::Stop()
{
    if (FServer)
        FServer->Stop();
}

quint16 TTestDavServer::Port() const
{
    return FServer->Port();
}

// With a port chosen by the system the URL is meaningful only after Start.
QString TTestDavServer::RootUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(FOptions.Https ? "https" : "http").arg(Port()) +
           QString::fromUtf8(FOptions.Prefix);
}

QByteArray TTestDavServer::CertificatePem() const
{
    return FCertificate.CertPem;
}

// The key is stored without a final slash, so "/a/" and "/a" share one entry and a second fault
// for the same path replaces the first.
void TTestDavServer::SetFault(const QString &aPath, const TTestDavFault &aFault)
{
    std::lock_guard<std::mutex> g(FLock);
    FFaults[DavPathKey(aPath)] = aFault;
}

void TTestDavServer::ClearFaults()
{
    std::lock_guard<std::mutex> g(FLock);
    FFaults.clear();
}

QStringList TTestDavServer::Requests() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FRequests;
}

void TTestDavServer::ClearRequests()
{
    std::lock_guard<std::mutex> g(FLock);
    FRequests.clear();
}

bool TTestDavServer::SawBasicOverHttp() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FBasicOverHttp;
}

// Returns true when the request may go on; otherwise the response is already a complete 401 with
// the challenge for the configured scheme.
bool TTestDavServer::Authorised(const TTestHttpRequest &aRequest, TTestHttpResponse &aResponse)
{
    const QByteArray value = aRequest.Header("Authorization");
    // Noted whatever scheme is configured and whether or not the password is right, so a test can
    // detect a client that sends Basic unasked.
    if (!FOptions.Https && value.startsWith("Basic ")) {
        std::lock_guard<std::mutex> g(FLock);
        FBasicOverHttp = true;
    }
    bool ok = FOptions.Auth == TTestDavAuth::None;
    if (FOptions.Auth == TTestDavAuth::Basic && value.startsWith("Basic "))
        ok = QByteArray::fromBase64(value.mid(6).trimmed()) == FOptions.User + ':' + FOptions.Password;
    // The expected response is computed from the known password and compared with the client's.
    // The nonce must be this server's, and uri must equal the request target byte for byte, query
    // included, as both enter the hash.
    if (FOptions.Auth == TTestDavAuth::Digest && value.startsWith("Digest ")) {
        const auto p = TestDigestParams(value.mid(7));
        const QByteArray ha1 = DavMd5Hex(FOptions.User + ':' + FOptions.Realm + ':' + FOptions.Password);
        const QByteArray ha2 = DavMd5Hex(aRequest.Method + ':' + p.value("uri"));
        const QByteArray expected = DavMd5Hex(ha1 + ':' + FNonce + ':' + p.value("nc") + ':' + p.value("cnonce") + ':' +
                                              p.value("qop") + ':' + ha2);
        ok = p.value("username") == FOptions.User && p.value("nonce") == FNonce && p.value("uri") == aRequest.Target &&
             p.value("qop") == "auth" && p.value("response") == expected;
    }
    if (ok)
        return true;
    aResponse.Status = 401;
    aResponse.Reason = "Unauthorized";
    if (FOptions.Auth == TTestDavAuth::Basic)
        aResponse.AddHeader("WWW-Authenticate", "Basic realm=\"" + FOptions.Realm + "\"");
    else
        aResponse.AddHeader("WWW-Authenticate", "Digest realm=\"" + FOptions.Realm + "\", qop=\"auth\", nonce=\"" + FNonce +
                                                    "\", algorithm=MD5");
    return false;
}

// Goes through the faults in path order. True means the response is finished and the method must
// not run; false means it still has to run, perhaps with a stall already set on the response.
bool TTestDavServer::ApplyFault(const TTestHttpRequest &aRequest, const QString &aPath, TTestHttpResponse &aResponse)
{
    std::lock_guard<std::mutex> g(FLock);
    const QString key = DavPathKey(aPath);
    for (const auto &[path, fault] : FFaults) {
        // The slash added to the fault's path keeps the match on whole segments: a fault on "/a"
        // with Below hits "/a/b" but not "/ab". The root needs its own case, since "/" plus a
        // slash would match nothing.
        const bool hit = key == path || (fault.Below && (path == QLatin1String("/") || key.startsWith(path + QLatin1Char('/'))));
        if (!hit || (!fault.Method.isEmpty() && fault.Method != aRequest.Method))
            continue;
        if (fault.Status > 0) {
            aResponse.Status = fault.Status;
            aResponse.Reason = fault.Status == 404 ? "Not Found" : fault.Status == 401 ? "Unauthorized" : "Fault";
            return true;
        }
        // The test is for null, not empty, so an empty but non-null body still replaces the
        // listing.
        if (!fault.Body.isNull() && aRequest.Method == "PROPFIND") {
            aResponse.Status = 207;
            aResponse.Reason = "Multi-Status";
            aResponse.AddHeader("Content-Type", "application/xml; charset=utf-8");
            aResponse.Body = fault.Body;
            aResponse.StallAfter = fault.StallAfter;
            aResponse.DripMs = fault.DripMs;
            return true;
        }
        // Only the pacing is set here; GetFile supplies the bytes afterwards. The loop goes on, so
        // a later matching fault can change the pacing or answer with a status instead.
        if (fault.StallAfter >= 0 && aRequest.Method == "GET") {
            aResponse.StallAfter = fault.StallAfter;
            aResponse.DripMs = fault.DripMs;
        }
    }
    return false;
}

// Order matters: a request is recorded even if it is refused, and a fault is seen only by a
// request that passed authorisation and lies below the prefix.
void TTestDavServer::Handle(const TTestHttpRequest &aRequest, TTestHttpResponse &aResponse)
{
    {
        // The lock ends with this block because Authorised and ApplyFault take the same
        // non-recursive mutex themselves.
        std::lock_guard<std::mutex> g(FLock);
        FRequests << QString::fromLatin1(aRequest.Method + ' ' + aRequest.Target);
    }
    if (!Authorised(aRequest, aResponse))
        return;
    QByteArray target = aRequest.Target;
    // The query is cut before decoding, so that an encoded "%3F" in a file name is not taken for
    // its start.
    const qsizetype query = target.indexOf('?');
    if (query >= 0)
        target.truncate(query);
    const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(target));
    const QString prefix = QString::fromUtf8(FOptions.Prefix);
    // The prefix is removed except for its last slash, so the rest stays rooted: with "/dav/",
    // "/dav/a/b" gives mid(4), which is "/a/b". A target outside the prefix gives an empty string.
    const QString rel = (decoded + QLatin1Char('/')).startsWith(prefix) ? decoded.mid(prefix.size() - 1) : QString();
    const QStringList parts = rel.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Checked after decoding, so "%2e%2e" counts as ".." too. Whole segments are compared: a name
    // such as "a..b" is accepted.
    if (rel.isEmpty() || parts.contains(QStringLiteral("..")) || parts.contains(QStringLiteral(".")) || rel.contains(QChar(0))) {
        aResponse.Status = 404;
        aResponse.Reason = "Not Found";
        return;
    }
    if (ApplyFault(aRequest, rel, aResponse))
        return;
    if (aRequest.Method == "PROPFIND")
        Propfind(aRequest, rel, aResponse);
    else if (aRequest.Method == "MKCOL")
        Mkcol(rel, aResponse);
    else if (aRequest.Method == "GET" || aRequest.Method == "HEAD")
        GetFile(rel, aResponse);
    else if (aRequest.Method == "PUT")
        PutFile(aRequest, rel, aResponse);
    else {
        aResponse.Status = 405;
        aResponse.Reason = "Method Not Allowed";
        aResponse.AddHeader("Allow", "PROPFIND, MKCOL, GET, HEAD, PUT");
    }
}

// Builds the multistatus entry of one item: aPath gives the href, while the file on disk decides
// between folder and file properties.
QByteArray TTestDavServer::ResponseXml(const QString &aPath, const QString &aLocal) const
{
    const QFileInfo info(aLocal);
    const QString p = FOptions.DefaultNamespace ? QString() : QStringLiteral("D:");
    QByteArray href = FOptions.Prefix;
    // Segments are encoded one by one so that the separators stay plain: "/a b/c" below "/dav/"
    // becomes "/dav/a%20b/c/".
    for (const QString &part : aPath.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        href += QUrl::toPercentEncoding(part) + '/';
    // A folder keeps the final slash in its href, a file loses it.
    if (!info.isDir() && href.endsWith('/'))
        href.chop(1);
    QString props;
    if (info.isDir()) {
        props = QStringLiteral("<%1resourcetype><%1collection/></%1resourcetype>").arg(p);
        if (FOptions.DirectoryContentType)
            props += QStringLiteral("<%1getcontenttype>httpd/unix-directory</%1getcontenttype>").arg(p);
    } else {
        props = QStringLiteral("<%1resourcetype/><%1getcontenttype>application/octet-stream</%1getcontenttype>"
                               "<%1getcontentlength>%2</%1getcontentlength>")
                    .arg(p)
                    .arg(info.size());
    }
    // Both values are filled in by one arg() call; with two calls in a row, a file name containing
    // "%1" or "%2" could be replaced as a placeholder.
    props += QStringLiteral("<%1displayname>%2</%1displayname>").arg(p, QString::fromUtf8(XmlEscaped(info.fileName())));
    return "<" + p.toUtf8() + "response><" + p.toUtf8() + "href>" + href + "</" + p.toUtf8() + "href><" + p.toUtf8() +
           "propstat><" + p.toUtf8() + "prop>" + props.toUtf8() + "</" + p.toUtf8() + "prop><" + p.toUtf8() +
           "status>HTTP/1.1 200 OK</" + p.toUtf8() + "status></" + p.toUtf8() + "propstat></" + p.toUtf8() + "response>\n";
}

// Answers the item itself first and, for a folder with Depth "1", its direct children after it.
// Any other Depth, or none, gets the item alone.
void TTestDavServer::Propfind(const TTestHttpRequest &aRequest, const QString &aPath, TTestHttpResponse &aResponse)
{
    const QString local = FOptions.Folder + aPath;
    const QFileInfo info(local);
    if (!info.exists()) {
        aResponse.Status = 404;
        aResponse.Reason = "Not Found";
        return;
    }
    const QByteArray depth = aRequest.Header("Depth");
    QByteArray body = ResponseXml(aPath, local);
    if (info.isDir() && depth == "1") {
        const QString base = aPath.endsWith(QLatin1Char('/')) ? aPath : aPath + QLatin1Char('/');
        // Hidden entries are listed too, and the order is whatever the file system returns, so a
        // client must not count on sorted names.
        const QStringList names = QDir(local).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
        for (const QString &name : names)
            body += ResponseXml(base + name, local + (local.endsWith(QLatin1Char('/')) ? "" : "/") + name);
    }
    const QByteArray ns = FOptions.DefaultNamespace ? "<multistatus xmlns=\"DAV:\">\n" : "<D:multistatus xmlns:D=\"DAV:\">\n";
    const QByteArray end = FOptions.DefaultNamespace ? "</multistatus>\n" : "</D:multistatus>\n";
    aResponse.Status = 207;
    aResponse.Reason = "Multi-Status";
    aResponse.AddHeader("Content-Type", "application/xml; charset=utf-8");
    aResponse.Body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + ns + body + end;
}

// The final slash is dropped first: for "/new/" QFileInfo would name the new folder itself as the
// parent, and the parent check would fail with 409.
void TTestDavServer::Mkcol(const QString &aPath, TTestHttpResponse &aResponse)
{
    const QString local = FOptions.Folder + DavPathKey(aPath);
    const QFileInfo info(local);
    if (info.exists()) {
        aResponse.Status = 405;
        aResponse.Reason = "Method Not Allowed";
    } else if (!QFileInfo(info.absolutePath()).isDir()) {
        aResponse.Status = 409;
        aResponse.Reason = "Conflict";
    } else if (!QDir().mkdir(local)) {
        aResponse.Status = 500;
        aResponse.Reason = "Internal Server Error";
    } else {
        aResponse.Status = 201;
        aResponse.Reason = "Created";
    }
}

// Serves HEAD as well: the body is read all the same so that its length can be announced, and the
// HTTP server leaves the bytes out. The status stays at the response's default.
void TTestDavServer::GetFile(const QString &aPath, TTestHttpResponse &aResponse)
{
    QFile file(FOptions.Folder + aPath);
    if (QFileInfo(file.fileName()).isDir() || !file.open(QIODevice::ReadOnly)) {
        aResponse.Status = 404;
        aResponse.Reason = "Not Found";
        return;
    }
    aResponse.Body = file.readAll();
    aResponse.AddHeader("Content-Type", "application/octet-stream");
}

void TTestDavServer::PutFile(const TTestHttpRequest &aRequest, const QString &aPath, TTestHttpResponse &aResponse)
{
    const QString local = FOptions.Folder + aPath;
    const QFileInfo info(local);
    if (aPath.endsWith(QLatin1Char('/')) || info.isDir()) {
        aResponse.Status = 405;
        aResponse.Reason = "Method Not Allowed";
        return;
    }
    // PUT does not create missing parent folders; the client has to send MKCOL for them first.
    if (!QFileInfo(info.absolutePath()).isDir()) {
        aResponse.Status = 409;
        aResponse.Reason = "Conflict";
        return;
    }
    // Must be read before the open below, which creates the file; it decides between 204 for a
    // replaced file and 201 for a new one.
    const bool existed = info.exists();
    QFile file(local);
    // A short write counts as a failure too. The old content is already gone by then, since the
    // file was truncated on opening.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(aRequest.Body) != aRequest.Body.size()) {
        aResponse.Status = 500;
        aResponse.Reason = "Internal Server Error";
        return;
    }
    aResponse.Status = existed ? 204 : 201;
    aResponse.Reason = existed ? "No Content" : "Created";
}
