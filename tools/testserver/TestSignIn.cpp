/*
 * Runs an HTTPS server that answers sign-in queries and a set of neighbouring requests, with
 * replies a test can script and records it can read back. A request enters through Handle, which
 * splits the target and passes it to the first branch that claims it; what is left over is treated
 * as a sign-in query and goes to Answer. Setters change what the next request gets, and getters
 * return copies of what earlier requests left behind. Both sides share the same fields, guarded by
 * FLock, which isn't recursive, so a method that holds it must not call another that takes it. The
 * URL builders put in the current port, so Start has to succeed before they are used.
 */
#include "TestSignIn.h"
#include "TestCatalogStore.h"

#include <QRegularExpression>

#include "TestServer.h"
#include "TestWebCatalog.h"
#include "platform/CodePage1251.h"
#include "platform/Crypto.h"
#include "tools/testhttps/TestHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QUrlQuery>

#include <algorithm>
#include <tuple>

namespace kyttest {

namespace {

// Form decoding of the service's query values: "+" is a blank, "%XX" a byte; the bytes are
// Windows-1251 text, of which the test logins and codes use only the ASCII part.
QString SignInFormDecode(const QByteArray &aValue)
{
    // Blanks are restored before the percent decoding, so an encoded plus survives: "a%2Bb+c"
    // becomes "a+b c". In the other order it would turn into a blank as well.
    QByteArray bytes = aValue;
    bytes.replace('+', ' ');
    return QString::fromLatin1(QByteArray::fromPercentEncoding(bytes));
}

QByteArray SignInTagged(const char *aTag, const QString &aValue)
{
    return QByteArray("<") + aTag + ">" + aValue.toUtf8() + "</" + aTag + ">";
}

// The value of a parameter in a header line ("name=\"x\"" or "boundary=x"); empty when missing.
QByteArray SignInHeaderParam(const QByteArray &aLine, const QByteArray &aName)
{
    for (QByteArray part : aLine.split(';')) {
        // The name is compared together with its "=" at the start of the part, so asking for
        // "name" doesn't pick up "filename=...".
        part = part.trimmed();
        if (!part.startsWith(aName + '='))
            continue;
        QByteArray value = part.mid(aName.size() + 1);
        // Quotes come off only as a pair; the size check keeps a value that is a single quote mark
        // from counting as both ends.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QByteArray();
}

// The parts of a multipart/form-data body by field name: the part's header lines and content.
QMap<QByteArray, QPair<QByteArray, QByteArray>> SignInFormParts(const QByteArray &aBody, const QByteArray &aBoundary)
{
    QMap<QByteArray, QPair<QByteArray, QByteArray>> parts;
    // With the boundary "b", parts are separated by "--b" and the body is closed by "--b--".
    const QByteArray delimiter = "--" + aBoundary;
    qsizetype at = aBody.indexOf(delimiter);
    while (at >= 0) {
        // The two bytes after a delimiter decide what follows: "--" closes the body, while a line
        // break opens another part.
        const qsizetype start = at + delimiter.size();
        if (aBody.mid(start, 2) == "--")
            break;
        // The line break before a delimiter belongs to the delimiter, so it is searched for as one
        // piece and stays out of the content. Line breaks that the content itself ends with are
        // kept.
        const qsizetype next = aBody.indexOf("\r\n" + delimiter, start);
        const qsizetype headersEnd = aBody.indexOf("\r\n\r\n", start);
        // A part without a following delimiter, or without a blank line before it, ends the scan.
        // The parts found so far are still returned, so callers must check for each field they
        // need.
        if (next < 0 || headersEnd < 0 || headersEnd > next)
            break;
        // The 2 skips the line break after the delimiter, the 4 the blank line between headers and
        // content.
        const QByteArray headers = aBody.mid(start + 2, headersEnd - start - 2);
        const QByteArray content = aBody.mid(headersEnd + 4, next - headersEnd - 4);
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes. A repeated field name replaces the earlier part.
        for (const QByteArray &line : headers.split('\n'))
            if (line.trimmed().toLower().startsWith("content-disposition:"))
                parts.insert(SignInHeaderParam(line.trimmed(), "name"), {headers, content});
        // Steps over the line break only, so that "at" again points to the dashes of a delimiter,
        // as it did after the first search.
        at = next + 2;
    }
    return parts;
}

} // namespace

TTestSignInService::TTestSignInService(const TUserTable &aUsers)
    : FUsers(aUsers),
      FCertificate(std::make_unique<TTestCertificate>(
          TTestCertificate::MakeSelfSigned({QStringLiteral("localhost")}, {QStringLiteral("127.0.0.1")})))
{
    std::tie(FUpdatePrivateKey, FUpdatePublicKey) = MakeEd25519KeyPair();
    FCommunities = {{QStringLiteral("288000000001"), QStringLiteral("Демонстрационная организация")},
                    {QStringLiteral("288000000002"), QStringLiteral("Второе сообщество")}};
}

// The server's handler captures this object, so the server is stopped while the fields it uses
// still exist.
TTestSignInService::~TTestSignInService()
{
    Stop();
}

// Returns false when the server can't start and puts the exception's text in aError, which may be
// null. Scripted replies and records live in this object rather than in the server, so they can be
// set up beforehand and a new Start keeps them.
bool TTestSignInService::Start(quint16 aPort, QString *aError)
{
    FServer = std::make_unique<TTestHttpServer>(
        [this](const TTestHttpRequest &aRequest, TTestHttpResponse &aResponse) { Handle(aRequest, aResponse); }, FCertificate.get());
    try {
        FServer->Start(aPort);
    } catch (const std::exception &e) {
        if (aError)
            *aError = QString::fromUtf8(e.what());
        // Dropping the failed server makes Port() and RequestCount() answer 0, as before the first
        // start.
        FServer.reset();
        return false;
    }
    return true;
}

// The server object is kept after stopping, so RequestCount() still asks it. Calling this without
// a started server does nothing.
void TTestSignInService::Stop()
{
    if (FServer)
        FServer->Stop();
}

quint16 TTestSignInService::Port() const
{
    return FServer ? FServer->Port() : 0;
}

// Can be read before Start, since the certificate is made in the constructor.
QByteArray TTestSignInService::CertificatePem() const
{
    return FCertificate->CertPem;
}

int TTestSignInService::RequestCount() const
{
    return FServer ? FServer->RequestCount() : 0;
}

// The raw, still encoded query of the last request that got as far as the sign-in branch. Requests
// taken by an earlier branch leave it alone, while one that ends there in a 404 does change it.
QString TTestSignInService::LastQuery() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FLastQuery;
}

// The order counts: the first entry is reported as the main group. With an empty list no sign-in
// without a scripted reply can succeed, because every code is unknown.
void TTestSignInService::SetCommunities(const QList<TTestCommunity> &aCommunities)
{
    std::lock_guard<std::mutex> g(FLock);
    FCommunities = aCommunities;
}

// The login is matched as the text sent in the query. Zero or a negative number leaves the wait
// tag out of the answer.
void TTestSignInService::SetWait(const QString &aLogin, int aSeconds)
{
    std::lock_guard<std::mutex> g(FLock);
    FWaits[aLogin] = aSeconds;
}

void TTestSignInService::SetRights(const QString &aLogin, const QString &aRights)
{
    std::lock_guard<std::mutex> g(FLock);
    FRights[aLogin] = aRights;
}

// The reply is sent exactly as given and comes before the password check, so it works even for a
// login that has no user. An empty reply brings back the normal answer.
void TTestSignInService::SetScriptedReply(const QString &aLogin, const QByteArray &aReply)
{
    std::lock_guard<std::mutex> g(FLock);
    if (aReply.isEmpty())
        FScripted.remove(aLogin);
    else
        FScripted[aLogin] = aReply;
}

// The order of the branches matters: the test's own page handler comes first, then the web
// catalogue, then the fixed paths, and sign-in last. FLock is held only in short scopes here,
// because the methods called from here take it themselves.
void TTestSignInService::Handle(const TTestHttpRequest &aRequest, TTestHttpResponse &aResponse)
{
    const int q = aRequest.Target.indexOf('?');
    const QByteArray path = q < 0 ? aRequest.Target : aRequest.Target.left(q);
    const QByteArray query = q < 0 ? QByteArray() : aRequest.Target.mid(q + 1);
    QMap<QString, QString> values;
    // Pairs without "=" or with an empty name are dropped, and a repeated name keeps its last
    // value: "a=1&b&=2&a=3" leaves only a = 3.
    for (const QByteArray &pair : query.split('&')) {
        const int eq = pair.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromLatin1(pair.left(eq)), SignInFormDecode(pair.mid(eq + 1)));
    }
    std::function<bool(const TTestHttpRequest &, TTestHttpResponse &)> pages;
    {
        // The handler is copied under the lock and called after its release, so it may use the
        // service's locking methods without a deadlock, and replacing it meanwhile doesn't disturb
        // the running call.
        std::lock_guard<std::mutex> g(FLock);
        pages = FPages;
    }
    if (pages && pages(aRequest, aResponse))
        return;
    // A catalogue that returns false leaves the response untouched and the request goes on to the
    // paths below.
    if (TTestWebCatalog *catalog = WebCatalog()) {
        int status = 200;
        QByteArray body;
        if (catalog->Handle(path, query, status, body)) {
            aResponse.Status = status;
            aResponse.Reason = status == 200 ? QByteArray("OK") : QByteArray("Refused");
            aResponse.AddHeader("Content-Type", "application/json; charset=utf-8");
            aResponse.Body = body;
            return;
        }
    }
    if (path == "/tracker") {
        // "id=COUNTER;e=EVENT": the counter's own separator.
        QString event;
        for (const QByteArray &part : query.split(';'))
            if (part.startsWith("e="))
                event = QString::fromLatin1(part.mid(2));
        // A hit is counted only when the reply is 200, so refused events don't show up in
        // TrackerHits. A request without "e=" counts under an empty event name.
        std::lock_guard<std::mutex> g(FLock);
        aResponse.Status = FTrackerStatus;
        if (FTrackerStatus == 200)
            ++FTrackerHits[event];
        else
            aResponse.Reason = "Refused";
        aResponse.Body = "ok";
        return;
    }
    if (aRequest.Method == "GET" && path.startsWith("/avatars/") && path.endsWith(".bmp")) {
        // The demo people's pictures (the demonstration catalogue points at them).
        bool ok = false;
        // Cuts off the 9 characters of "/avatars/" and the 4 of ".bmp": "/avatars/12.bmp" gives
        // 12. An empty or non-numeric name fails the conversion and, like 0, gets the 404.
        const uint32_t id = path.mid(9, path.size() - 9 - 4).toUInt(&ok);
        if (ok && id > 0) {
            aResponse.AddHeader("Content-Type", "image/bmp");
            aResponse.Body = DemoAvatarPicture(id);
        } else {
            aResponse.Status = 404;
            aResponse.Reason = "Not Found";
            aResponse.Body = "not here";
        }
        return;
    }
    if (path == "/complain/") {
        HandleComplaint(aRequest, values, aResponse);
        return;
    }
    if (path == "/registry/user_logs.php") {
        HandleLogUpload(aRequest, values, aResponse);
        return;
    }
    // Picture uploads share the path "/" with sign-in and differ only by module, so this test has
    // to come before the sign-in check, which would answer 404.
    if (path == "/" && values.value(QStringLiteral("module")) == QLatin1String("mobile_uploadFile")) {
        HandlePictureUpload(aRequest, values, aResponse);
        return;
    }
    // Matching by prefix also lets "/files/app-update.zip.sig" through; HandleAppUpdate then
    // compares the exact names.
    if (path.startsWith("/api/check-app-version") || path.startsWith("/files/app-update.zip")) {
        HandleAppUpdate(path, query, aResponse);
        return;
    }
    if (path == "/feed/getAvailableActionsInChannel" || path == "/user/can_manage-ctl") {
        HandleWebApi(path, query, values, aResponse);
        return;
    }
    // Loading a publish page has a side effect: each GET creates a new material number. "/home"
    // returns before that and publishes nothing.
    if (aRequest.Method == "GET" && (path.endsWith("/news/create") || path == "/test/publish" || path == "/home")) {
        aResponse.AddHeader("Content-Type", "text/html; charset=utf-8");
        if (path == "/home") {
            aResponse.Body = "<!DOCTYPE html><html><head><title>Home</title></head><body><h1>Home</h1></body></html>";
            return;
        }
        // For "/123/news/create" the next slash is at position 4, so 3 characters from position 1
        // give the channel "123".
        const QString channel = path == "/test/publish" ? values.value(QStringLiteral("channel"))
                                                        : QString::fromLatin1(path.mid(1, path.indexOf('/', 1) - 1));
        aResponse.Body = WebPublishPage(channel);
        return;
    }
    {
        // The query is kept before the request is checked, so refused ones can be read too. The
        // scope ends the lock before Answer takes it again.
        std::lock_guard<std::mutex> g(FLock);
        FLastQuery = QString::fromLatin1(query);
    }
    if (aRequest.Method != "GET" || path != "/" || values.value(QStringLiteral("module")) != QLatin1String("api") ||
        values.value(QStringLiteral("action")) != QLatin1String("xml-login-info")) {
        aResponse.Status = 404;
        aResponse.Reason = "Not Found";
        aResponse.Body = "not here";
        return;
    }
    aResponse.AddHeader("Content-Type", "text/xml; charset=utf-8");
    // A refused sign-in doesn't change the HTTP status; the client has to read the outcome from
    // the status tag.
    aResponse.Body = Answer(values);
}

// The catalogue isn't owned here, so it must stay alive as long as it is set. Null switches it
// off.
void TTestSignInService::SetWebCatalog(TTestWebCatalog *aCatalog)
{
    std::lock_guard<std::mutex> g(FLock);
    FWebCatalog = aCatalog;
}

// Returning true from the handler ends the request with the response it filled; returning false
// passes the request on, along with anything already written to the response. An empty function
// removes the handler.
void TTestSignInService::SetPageHandler(std::function<bool(const TTestHttpRequest &, TTestHttpResponse &)> aHandler)
{
    std::lock_guard<std::mutex> g(FLock);
    FPages = std::move(aHandler);
}

TTestWebCatalog *TTestSignInService::WebCatalog() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FWebCatalog;
}

// The same token guards complaints as well. While it is empty, both kinds of upload are refused
// with 403, even if the client sends an empty token.
void TTestSignInService::SetLogUploadToken(const QString &aToken)
{
    std::lock_guard<std::mutex> g(FLock);
    FLogUploadToken = aToken;
}

// Only 200 lets uploads be stored. With any other value a POST with the right token is refused
// with that status, and 302 also sends a Location.
void TTestSignInService::SetLogUploadStatus(int aStatus)
{
    std::lock_guard<std::mutex> g(FLock);
    FLogUploadStatus = aStatus;
}

QList<TTestLogUpload> TTestSignInService::LogUploads() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FLogUploads;
}

QString TTestSignInService::LastLogUploadQuery() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FLastLogUploadQuery;
}

// The checks run in a fixed order: method, token, scripted status, then form. An upload is
// recorded only after all of them pass, but the query is kept first, so refused attempts can be
// examined through LastLogUploadQuery.
void TTestSignInService::HandleLogUpload(const TTestHttpRequest &aRequest, const QMap<QString, QString> &aQuery,
                                         TTestHttpResponse &aResponse)
{
    std::lock_guard<std::mutex> g(FLock);
    const int q = aRequest.Target.indexOf('?');
    FLastLogUploadQuery = q < 0 ? QString() : QString::fromLatin1(aRequest.Target.mid(q + 1));
    const auto refuse = [&](int aStatus, const QByteArray &aReason) {
        aResponse.Status = aStatus;
        aResponse.Reason = aReason;
        aResponse.Body = aReason;
    };
    if (aRequest.Method != "POST")
        return refuse(405, "Method Not Allowed");
    if (FLogUploadToken.isEmpty() || aQuery.value(QStringLiteral("token")) != FLogUploadToken)
        return refuse(403, "Forbidden");
    if (FLogUploadStatus == 302) {
        // A redirect to a page that answers 200: a client that followed it would take the
        // upload for stored.
        aResponse.AddHeader("Location", "/home");
        return refuse(302, "Found");
    }
    // Even 201 stores nothing, so a client that takes any 2xx for success can be told apart from
    // one that insists on 200.
    if (FLogUploadStatus != 200)
        return refuse(FLogUploadStatus, FLogUploadStatus == 201 ? QByteArray("Created") : QByteArray("Refused"));
    const QByteArray type = aRequest.Header("Content-Type");
    const auto parts = SignInFormParts(aRequest.Body, SignInHeaderParam(type, "boundary"));
    if (!type.startsWith("multipart/form-data") || !parts.contains("file") || !parts.contains("subject"))
        return refuse(400, "Bad Request");
    TTestLogUpload upload;
    upload.Subject = QString::fromUtf8(parts.value("subject").second);
    const QByteArray fileHeaders = parts.value("file").first;
    for (const QByteArray &line : fileHeaders.split('\n')) {
        // Lower case is used only for recognising the header; the values are cut from the original
        // line and keep their case. The 13 below is the length of "content-type:".
        const QByteArray l = line.trimmed();
        if (l.toLower().startsWith("content-disposition:"))
            upload.FileName = QString::fromUtf8(SignInHeaderParam(l, "filename"));
        else if (l.toLower().startsWith("content-type:"))
            upload.ContentType = l.mid(13).trimmed();
    }
    upload.Archive = parts.value("file").second;
    upload.UserAgent = aRequest.Header("User-Agent");
    FLogUploads.append(upload);
    aResponse.AddHeader("Content-Type", "text/plain; charset=utf-8");
    aResponse.Body = "OK";
}

// Only the port is filled in; "__ID__" stays in the address as it stands.
QString TTestSignInService::ComplainUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1/complain/?sender=__ID__").arg(Port());
}

void TTestSignInService::SetComplaintStatus(int aStatus)
{
    std::lock_guard<std::mutex> g(FLock);
    FComplaintStatus = aStatus;
}

// Counts accepted complaints only; refused ones change neither this number nor LastComplaint.
int TTestSignInService::Complaints() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FComplaints;
}

TTestComplaint TTestSignInService::LastComplaint() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FLastComplaint;
}

// Works like HandleLogUpload and checks the same token, but needs five fields and reads their
// values as Windows-1251. The complaint is built in a local variable, so a refusal halfway leaves
// the last accepted one in place.
void TTestSignInService::HandleComplaint(const TTestHttpRequest &aRequest, const QMap<QString, QString> &aQuery,
                                         TTestHttpResponse &aResponse)
{
    std::lock_guard<std::mutex> g(FLock);
    const auto refuse = [&](int aStatus, const QByteArray &aReason) {
        aResponse.Status = aStatus;
        aResponse.Reason = aReason;
        aResponse.Body = aReason;
    };
    if (aRequest.Method != "POST")
        return refuse(405, "Method Not Allowed");
    if (FLogUploadToken.isEmpty() || aQuery.value(QStringLiteral("token")) != FLogUploadToken)
        return refuse(403, "Forbidden");
    if (FComplaintStatus != 200)
        return refuse(FComplaintStatus, "Refused");
    const QByteArray type = aRequest.Header("Content-Type");
    const auto parts = SignInFormParts(aRequest.Body, SignInHeaderParam(type, "boundary"));
    static const char *const kFields[] = {"sender_id", "subject_id", "subject_type", "complain_type", "complain_text"};
    TTestComplaint complaint;
    for (const char *field : kFields) {
        if (!parts.contains(field))
            return refuse(400, "Bad Request");
        // The client's form puts a blank line after every value but the last one.
        QByteArray value = parts.value(field).second;
        // SignInFormParts has already removed the delimiter's own line break, so this one is the
        // extra. Just one is taken off: "5\r\n" becomes "5", and further line breaks stay part of
        // the text.
        if (value.endsWith("\r\n"))
            value.chop(2);
        complaint.Fields.insert(QString::fromLatin1(field), CP1251ToWide(value));
    }
    if (!type.startsWith("multipart/form-data"))
        return refuse(400, "Bad Request");
    const int q = aRequest.Target.indexOf('?');
    complaint.Query = q < 0 ? QString() : QString::fromLatin1(aRequest.Target.mid(q + 1));
    // The undivided body is kept next to the decoded fields, so a test can also check the exact
    // bytes of the form.
    complaint.Body = aRequest.Body;
    complaint.ContentType = type;
    FLastComplaint = complaint;
    ++FComplaints;
    aResponse.AddHeader("Content-Type", "text/plain; charset=windows-1251");
    aResponse.Body = "OK";
}

void TTestSignInService::SetChannelActionsReply(const QString &aChannelCode, const QByteArray &aReply)
{
    std::lock_guard<std::mutex> g(FLock);
    FChannelActions[aChannelCode] = aReply;
}

// The key is type and ID joined by a colon, such as "news:5". HandleWebApi builds it the same way
// from item_type and item_id, so both places must change together.
void TTestSignInService::SetCanManageReply(const QString &aItemType, const QString &aItemID, const QByteArray &aReply)
{
    std::lock_guard<std::mutex> g(FLock);
    FCanManage[aItemType + QLatin1Char(':') + aItemID] = aReply;
}

QStringList TTestSignInService::ChannelActionsQueries() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FChannelActionsQueries;
}

QStringList TTestSignInService::CanManageQueries() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FCanManageQueries;
}

// Each query is recorded whether or not a reply was set for it. Without one, the client gets an
// empty list of actions or a false result, so permission has to be granted explicitly.
void TTestSignInService::HandleWebApi(const QByteArray &aPath, const QByteArray &aQuery, const QMap<QString, QString> &aValues,
                                      TTestHttpResponse &aResponse)
{
    std::lock_guard<std::mutex> g(FLock);
    aResponse.AddHeader("Content-Type", "application/json; charset=utf-8");
    if (aPath == "/feed/getAvailableActionsInChannel") {
        FChannelActionsQueries.append(QString::fromLatin1(aQuery));
        aResponse.Body = FChannelActions.value(aValues.value(QStringLiteral("channel")), "{\"actions\":[]}");
        return;
    }
    FCanManageQueries.append(QString::fromLatin1(aQuery));
    const QString key = aValues.value(QStringLiteral("item_type")) + QLatin1Char(':') + aValues.value(QStringLiteral("item_id"));
    aResponse.Body = FCanManage.value(key, "{\"result\":false}");
}

// This is the status inside the JSON reply, where 0 means success; the HTTP status isn't affected
// by it.
void TTestSignInService::SetPictureUploadStatus(int aStatus)
{
    std::lock_guard<std::mutex> g(FLock);
    FPictureUploadStatus = aStatus;
}

QList<TTestPictureUpload> TTestSignInService::PictureUploads() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FPictureUploads;
}

void TTestSignInService::HandlePictureUpload(const TTestHttpRequest &aRequest, const QMap<QString, QString> &aQuery,
                                             TTestHttpResponse &aResponse)
{
    const quint16 port = Port();
    std::lock_guard<std::mutex> g(FLock);
    if (aRequest.Method != "POST") {
        aResponse.Status = 405;
        aResponse.Reason = "Method Not Allowed";
        aResponse.Body = "Method Not Allowed";
        return;
    }
    const QByteArray type = aRequest.Header("Content-Type");
    const auto parts = SignInFormParts(aRequest.Body, SignInHeaderParam(type, "boundary"));
    aResponse.AddHeader("Content-Type", "application/json; charset=utf-8");
    // A malformed form is reported as 1 when no failure was scripted, because a 0 would tell the
    // client that the picture was stored.
    if (FPictureUploadStatus != 0 || !type.startsWith("multipart/form-data") || !parts.contains("file")) {
        aResponse.Body = "{\"status\":" + QByteArray::number(FPictureUploadStatus != 0 ? FPictureUploadStatus : 1) + "}";
        return;
    }
    TTestPictureUpload upload;
    upload.UserID = aQuery.value(QStringLiteral("user_id"));
    upload.SessionID = aQuery.value(QStringLiteral("session_id"));
    upload.AuthToken = aQuery.value(QStringLiteral("auth_token"));
    upload.Jpeg = parts.value("file").second;
    // The number is taken before the upload is appended, so the first picture becomes
    // "/files/1.jpg" and the second "/files/2.jpg".
    upload.Url = QStringLiteral("https://127.0.0.1:%1/files/%2.jpg").arg(port).arg(FPictureUploads.size() + 1);
    FPictureUploads.append(upload);
    aResponse.Body = "{\"status\":0,\"files\":[{\"full\":\"" + upload.Url.toUtf8() + "\"}]}";
}

// Decides in steps: a scripted reply, then the user and password, then the community, and only
// then success. The list of communities is therefore given only to someone whose password was
// right.
QByteArray TTestSignInService::Answer(const QMap<QString, QString> &aQuery)
{
    const QString login = aQuery.value(QStringLiteral("handle"));
    std::lock_guard<std::mutex> g(FLock);
    if (FScripted.contains(login))
        return FScripted.value(login);
    bool ok = false;
    const uint id = login.toUInt(&ok);
    TTestUser user;
    // The password arrives as hex text and is compared as bytes, so upper or lower case digits
    // make no difference.
    const QByteArray pass = QByteArray::fromHex(aQuery.value(QStringLiteral("pass")).toLatin1());
    // A non-numeric login, an unknown or blocked user and a wrong password all get the same
    // answer. The order matters: Find has to fill in the user before its fields are read.
    if (!ok || !FUsers.Find(id, user) || user.Blocked || pass != user.Password)
        return SignInTagged("status", QStringLiteral("WRONG_PWD"));
    const QString code = aQuery.value(QStringLiteral("zariraz"));
    const bool known = std::any_of(FCommunities.begin(), FCommunities.end(), [&](const TTestCommunity &c) { return c.Code == code; });
    // An empty code asks the client to choose, an unknown one is an error, and both carry the
    // list. With the communities set in the constructor, group_count is 2, the entries are group_0
    // and group_1, and main_group is 288000000001.
    if (code.isEmpty() || !known) {
        QByteArray r = SignInTagged("status", code.isEmpty() ? QStringLiteral("CHOOSE_ORG") : QStringLiteral("WRONG_ORG"));
        r += SignInTagged("group_count", QString::number(FCommunities.size()));
        // qPrintable points into a temporary string that lives until the end of this statement,
        // which is long enough because SignInTagged copies the tag. Storing the pointer in a
        // variable first would leave it dangling.
        for (int i = 0; i < FCommunities.size(); ++i)
            r += SignInTagged(qPrintable(QStringLiteral("group_%1").arg(i)), FCommunities[i].Code + QLatin1Char(';') + FCommunities[i].Caption);
        if (!FCommunities.isEmpty())
            r += SignInTagged("main_group", FCommunities.first().Code);
        return r;
    }
    QByteArray r = SignInTagged("status", QStringLiteral("OK"));
    r += SignInTagged("kytid", QString::number(id));
    r += SignInTagged("spwd", QString::fromLatin1(user.Password.toHex().toUpper()));
    // A login without set rights still gets the tag, with nothing in it, whereas the wait tag
    // below is left out.
    r += SignInTagged("rights", FRights.value(login));
    r += SignInTagged("group_zariraz", code);
    if (FWaits.value(login) > 0)
        r += SignInTagged("wait", QString::number(FWaits.value(login)));
    return r;
}

} // namespace kyttest

namespace kyttest {

void TTestSignInService::SetWebAuthorCode(const QString &aAuthorCode)
{
    std::lock_guard<std::mutex> g(FLock);
    FWebAuthorCode = aAuthorCode;
}

// Opening this address publishes a material, so each load adds an entry to PublishedMaterials.
QString TTestSignInService::AddMaterialPageUrl(const QString &aChannelCode) const
{
    return QStringLiteral("https://127.0.0.1:%1/%2/news/create?material_id=0").arg(Port()).arg(aChannelCode);
}

QString TTestSignInService::TestPageUrl(const QString &aHost, const QString &aChannelCode) const
{
    return QStringLiteral("https://%1:%2/test/publish?channel=%3").arg(aHost).arg(Port()).arg(aChannelCode);
}

QString TTestSignInService::HomePageUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1/home").arg(Port());
}

// The numbers are in the order in which the pages were requested.
QList<int> TTestSignInService::PublishedMaterials() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FPublished;
}

QByteArray TTestSignInService::WebPublishPage(const QString &aChannelCode)
{
    int id = 0;
    QString author;
    {
        // The number is taken and recorded in one locked step, so two pages loaded at once can't
        // get the same one. The text is put together after the lock is released.
        std::lock_guard<std::mutex> g(FLock);
        id = FNextMaterial++;
        FPublished << id;
        author = FWebAuthorCode;
    }
    // Codes are digits only: nothing of them can break out of the script's string.
    QString channel = aChannelCode;
    channel.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    // The first arg fills both places marked %1. Author and channel then go in with a single call,
    // so a percent sign followed by a digit in the author's code isn't taken for another marker.
    const QString line = QStringLiteral("{\"status\":true,\"error_code\":0,\"darvo_material_id\":%1,"
                                        "\"original_title\":\"Test material %1\",\"news_info\":{"
                                        "\"original_creator_id\":\"%2\",\"original_placement_id\":\"%3\"}}")
                             .arg(id)
                             .arg(author, channel);
    // The JSON uses double quotes only, which lets it stand inside the single-quoted script
    // string. It is inserted last, so nothing in it is treated as a marker.
    return QStringLiteral("<!DOCTYPE html><html><head><title>Publish</title></head><body><p>Published %1</p>"
                          "<script>console.log('%2');</script></body></html>")
        .arg(id)
        .arg(line)
        .toUtf8();
}

// The package is signed before the lock is taken, and the four fields then change together, so a
// request can't see a new version with an old package or signature. An empty version withdraws the
// offer.
void TTestSignInService::OfferAppUpdate(const QString &aVersion, const QString &aType, const QByteArray &aPackage)
{
    const QByteArray signature = SignDetached(aPackage, FUpdatePrivateKey);
    std::lock_guard<std::mutex> g(FLock);
    FUpdateVersion = aVersion;
    FUpdateType = aType;
    FUpdatePackage = aPackage;
    FUpdateSignature = signature;
}

// The host is put into the URL as given, so it has to include a port if one is needed. When empty,
// this server's own address is used.
void TTestSignInService::SetAppUpdateFileHost(const QString &aHost)
{
    std::lock_guard<std::mutex> g(FLock);
    FUpdateFileHost = aHost;
}

// Replaces the genuine signature until it is set to empty again; a later OfferAppUpdate doesn't
// reset it.
void TTestSignInService::SetAppUpdateSignature(const QByteArray &aSignature)
{
    std::lock_guard<std::mutex> g(FLock);
    FUpdateBadSignature = aSignature;
}

// Needs no lock, since the key is written only in the constructor.
QByteArray TTestSignInService::AppUpdatePublicKeyPem() const
{
    return FUpdatePublicKey;
}

QStringList TTestSignInService::AppVersionChecks() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FAppVersionChecks;
}

// The package and its signature count separately, so a client that fetches both once adds 2.
int TTestSignInService::AppUpdateFetches() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FAppUpdateFetches;
}

void TTestSignInService::HandleAppUpdate(const QByteArray &aPath, const QByteArray &aQuery, TTestHttpResponse &aResponse)
{
    std::lock_guard<std::mutex> g(FLock);
    const bool offered = !FUpdateVersion.isEmpty();
    if (aPath.startsWith("/api/")) {
        // Recorded before looking at the offer, so checks that found no update are listed too.
        FAppVersionChecks.append(QString::fromLatin1(aQuery));
        aResponse.AddHeader("Content-Type", "application/json");
        if (!offered) {
            aResponse.Body = R"({"status":false})";
            return;
        }
        const QString host = FUpdateFileHost.isEmpty() ? QStringLiteral("127.0.0.1:%1").arg(Port()) : FUpdateFileHost;
        QJsonObject o;
        o.insert(QStringLiteral("status"), true);
        o.insert(QStringLiteral("type"), FUpdateType);
        o.insert(QStringLiteral("version"), FUpdateVersion);
        o.insert(QStringLiteral("file_size"), static_cast<qint64>(FUpdatePackage.size()));
        o.insert(QStringLiteral("file_url"), QStringLiteral("https://") + host + QStringLiteral("/files/app-update.zip"));
        aResponse.Body = QJsonDocument(o).toJson(QJsonDocument::Compact);
        return;
    }
    // Files exist only while an update is offered. Other names that got here by their prefix fall
    // through to the 404 and aren't counted.
    if (offered && aPath == "/files/app-update.zip") {
        ++FAppUpdateFetches;
        aResponse.AddHeader("Content-Type", "application/zip");
        aResponse.Body = FUpdatePackage;
        return;
    }
    if (offered && aPath == "/files/app-update.zip.sig") {
        ++FAppUpdateFetches;
        aResponse.Body = FUpdateBadSignature.isEmpty() ? FUpdateSignature : FUpdateBadSignature;
        return;
    }
    aResponse.Status = 404;
    aResponse.Reason = "Not Found";
}

// An event that hasn't been counted gives 0 and isn't added to the map.
int TTestSignInService::TrackerHits(const QString &aEvent) const
{
    std::lock_guard<std::mutex> g(FLock);
    return FTrackerHits.value(aEvent);
}

int TTestSignInService::TrackerHitsTotal() const
{
    std::lock_guard<std::mutex> g(FLock);
    int total = 0;
    for (int n : FTrackerHits)
        total += n;
    return total;
}

// Any status other than 200 is sent to the client as a refusal, and the counts stop growing until
// 200 is set again.
void TTestSignInService::SetTrackerStatus(int aStatus)
{
    std::lock_guard<std::mutex> g(FLock);
    FTrackerStatus = aStatus;
}

} // namespace kyttest
