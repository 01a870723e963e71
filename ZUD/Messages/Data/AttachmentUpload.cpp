/*
 * Sends one JPEG to the file store and hands back the address the server gives it. An upload
 * settles the endpoint, builds the request address, wraps the picture in a multipart body, posts
 * it and has the reply parsed. Failures come back as false with an error text for the caller.
 */
#include "ZUD/Messages/Data/AttachmentUpload.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/WebAuthUrls.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "platform/Streams.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUuid>

QByteArray MakeAttachmentUploadBody(const QByteArray &aBoundary, const QByteArray &aJpeg)
{
    // Multipart framing needs these exact CRLFs: the blank line ends the part's headers, and the
    // CRLF after the picture belongs to the closing delimiter, not to the JPEG. The boundary must
    // not occur inside the picture's bytes.
    QByteArray body;
    body += "--" + aBoundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"file_0.jpg\"\r\n";
    body += "Content-Type: image/jpeg\r\n\r\n";
    body += aJpeg;
    body += "\r\n--" + aBoundary + "--\r\n";
    return body;
}

QByteArray MakeAttachmentUploadBoundary()
{
    // 3 letters, 32 hex digits and 15 time digits make 50 characters, within the 70 that multipart
    // allows.
    return "KYT" + QUuid::createUuid().toByteArray(QUuid::Id128).toUpper() +
           FormatDateTime(QStringLiteral("mmddyyhhnnsszzz"), Now()).toLatin1();
}

// Checks go from the HTTP code to the JSON's shape to the server's own status. aUrl is written
// only on success, and aError is cleared only then.
bool ParseAttachmentUploadReply(int aStatus, const QByteArray &aReply, QString &aUrl, QString &aError)
{
    if (aStatus != 200) {
        aError = QStringLiteral("неправильный код ответа =") + QString::number(aStatus);
        return false;
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(aReply, &parse);
    // Reading the value before the parse check is harmless: a failed parse gives an empty object,
    // hence an undefined value. The status has to be a JSON number, so "0" in quotes is refused.
    const QJsonValue status = doc.object().value(QLatin1String("status"));
    if (parse.error != QJsonParseError::NoError || !doc.isObject() || !status.isDouble()) {
        Log(QStringLiteral("PARSE_ERROR uploadJPEGStreamAndGetUrl() ") + parse.errorString());
        aError = QStringLiteral("формат ответа сервера не поддерживается");
        return false;
    }
    if (status.toInt() != 0) {
        aError = QStringLiteral("код ответа сервера ") + QString::number(status.toInt());
        return false;
    }
    // A missing "files", an empty array or an entry of another type each yield an undefined value
    // and at last an empty string, so the single test below covers them all.
    const QString url = doc.object().value(QLatin1String("files")).toArray().at(0).toObject().value(QLatin1String("full")).toString();
    if (url.isEmpty()) {
        aError = QStringLiteral("формат ответа сервера не поддерживается");
        return false;
    }
    aUrl = url;
    aError.clear();
    return true;
}

QString AttachmentUploadEndpoint(const QString &aIniFile)
{
    // Each host is trimmed before its test, so a setting of blanks alone falls through to the next
    // source.
    TIniFile ini(aIniFile.isEmpty() ? GetIniFileName() : aIniFile);
    QString host = ini.ReadString(QStringLiteral("Connecting"), QStringLiteral("FileStoreHost"), QString()).trimmed();
    if (host.isEmpty())
        host = ini.ReadString(QStringLiteral("Connecting"), QStringLiteral("SignInHost"), QString()).trimmed();
    if (host.isEmpty())
        host = WebMobileHost();
    return host.isEmpty() ? QString() : QStringLiteral("https://") + host + QLatin1Char('/');
}

THttpsAttachmentUploader::THttpsAttachmentUploader(QString aEndpoint, std::function<Cardinal()> aUserID,
                                                   std::function<Cardinal()> aSessionID)
    : FEndpoint(std::move(aEndpoint)), FUserID(std::move(aUserID)), FSessionID(std::move(aSessionID))
{
}

bool THttpsAttachmentUploader::Upload(const QByteArray &aJpeg, QString &aUrl, QString &aError)
{
    // The address carries the session: never over plain HTTP.
    const QString endpoint = FEndpoint.isEmpty() ? AttachmentUploadEndpoint() : FEndpoint;
    // An empty endpoint, as when no host is known, has no scheme and is refused here too.
    if (QUrl(endpoint).scheme() != QLatin1String("https")) {
        aError = QStringLiteral("Ошибка инициализации");
        return false;
    }
    // The query is appended directly, so the endpoint has to end with its slash. A missing
    // callback sends 0 for its id.
    QString url = endpoint + QStringLiteral("?module=mobile_uploadFile&user_id=__USER_ID__&session_id=__SESSION_ID__");
    url.replace(QLatin1String("__USER_ID__"), QString::number(FUserID ? FUserID() : 0));
    url.replace(QLatin1String("__SESSION_ID__"), QString::number(FSessionID ? FSessionID() : 0));
    // Only the network's own web hosts get the sign-in token; another address goes without it,
    // and unlike AddAuthTokenToUrl nothing says so in the log (the address holds the session).
    if (IsOwnWebHost(url))
        url = AddAuthTokenToUrl(url);
    // The same boundary must go into both the body and the Content-Type header, or the server
    // can't find the part.
    const QByteArray boundary = MakeAttachmentUploadBoundary();
    TMemoryStream body;
    body.WriteBytes(MakeAttachmentUploadBody(boundary, aJpeg));
    TMemoryStream reply;
    TWinHTTP http;
    http.UserRequest().init(QStringLiteral("POST"),
                            {QStringLiteral("Content-Type: multipart/form-data; boundary=\"%1\"").arg(QString::fromLatin1(boundary))},
                            &body);
    int code = 0;
    // Get runs only after a successful Connect. The code used afterwards comes from
    // ResponseCode(), not from the variable filled here.
    const bool done = http.Connect(url) && http.Get(url, &reply, code);
    Log(QStringLiteral("IN<=") + QString::fromUtf8(reply.Bytes()));
    if (!done) {
        aError = QStringLiteral("неправильный код ответа =") + QString::number(http.ResponseCode());
        return false;
    }
    // A completed exchange can still carry an HTTP error, which the parser turns into the error
    // text.
    return ParseAttachmentUploadReply(http.ResponseCode(), reply.Bytes(), aUrl, aError);
}
