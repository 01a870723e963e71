#include "platform/HttpProxyTunnel.h"

#include "platform/CodePage1251.h"

#include <QList>
#include <QPair>

namespace {

// Limits on the proxy's answer: it is read before the tunnel carries anything, so these
// only need to fit real proxies' refusal pages.
constexpr qsizetype kMaxLine = 8192;
constexpr int kMaxHeaderLines = 100;
constexpr qsizetype kMaxBody = 1024 * 1024;

const QByteArray kAuthorizationField = "Proxy-Authorization";

struct TAnswer
{
    QByteArray StatusLine;
    QList<QPair<QByteArray, QByteArray>> Fields;
    QByteArray Body;
    int Status = 0;
    QString Reason;

    QString Text() const
    {
        QByteArray text = StatusLine + "\r\n";
        for (const auto &field : Fields)
            text += field.first + ": " + field.second + "\r\n";
        text += "\r\n" + Body;
        return QString::fromUtf8(text);
    }

    bool HasField(const QByteArray &aName) const
    {
        for (const auto &field : Fields)
            if (field.first.compare(aName, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }

    QByteArray Field(const QByteArray &aName) const
    {
        for (const auto &field : Fields)
            if (field.first.compare(aName, Qt::CaseInsensitive) == 0)
                return field.second;
        return QByteArray();
    }
};

QString TargetText(const QString &aHost, quint16 aPort)
{
    // An IPv6 literal needs brackets to be told from the port.
    return aHost.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(aHost).arg(aPort)
                                            : QStringLiteral("%1:%2").arg(aHost).arg(aPort);
}

class TTunnel
{
public:
    TTunnel(TIdTCPClient &aClient, const THttpTunnelRequest &aRequest) : FClient(aClient), FRequest(aRequest) {}

    int Attempt(const QString &aAuthorization, int aAttempt);

private:
    void Log(const QString &aLine) const
    {
        if (FRequest.OnLog)
            FRequest.OnLog(aLine);
    }
    QByteArray ReadLine();
    QByteArray ReadBody(qsizetype aCount);
    TAnswer ReadAnswer();
    void CloseEarlierAttempt();

    TIdTCPClient &FClient;
    const THttpTunnelRequest &FRequest;
};

QByteArray TTunnel::ReadLine()
{
    try {
        return FClient.ReadLn("\n", FClient.ConnectTimeout, kMaxLine);
    } catch (const ELineTooLong &) {
        throw EHttpProxyError(0, QStringLiteral("The HTTP proxy's answer has a line longer than %1 bytes").arg(kMaxLine));
    } catch (const ESocketReadTimeout &) {
        throw EHttpProxyError(0, QStringLiteral("The HTTP proxy did not answer within %1 ms").arg(FClient.ConnectTimeout));
    } catch (const EConnClosedGracefully &) {
        throw EHttpProxyError(0, QStringLiteral("The HTTP proxy closed the connection before it answered in full"));
    }
}

QByteArray TTunnel::ReadBody(qsizetype aCount)
{
    try {
        return FClient.ReadExact(aCount, FClient.ConnectTimeout);
    } catch (const ESocketReadTimeout &) {
        throw EHttpProxyError(0, QStringLiteral("The HTTP proxy did not answer within %1 ms").arg(FClient.ConnectTimeout));
    } catch (const EConnClosedGracefully &) {
        throw EHttpProxyError(0, QStringLiteral("The HTTP proxy closed the connection before it answered in full"));
    }
}

TAnswer TTunnel::ReadAnswer()
{
    TAnswer answer;
    answer.StatusLine = ReadLine();
    for (int count = 0;; ++count) {
        const QByteArray line = ReadLine();
        if (line.isEmpty())
            break;
        if (count >= kMaxHeaderLines)
            throw EHttpProxyError(0, QStringLiteral("The HTTP proxy's answer has more than %1 header lines").arg(kMaxHeaderLines));
        // A line without the name separator is not a field and is passed over.
        const qsizetype sep = line.indexOf(": ");
        if (sep >= 0)
            answer.Fields.append({line.left(sep), line.mid(sep + 2)});
    }

    // Status line: version, code, and the reason text, which may hold blanks.
    const QList<QByteArray> parts = answer.StatusLine.split(' ');
    bool ok = false;
    answer.Status = parts.size() >= 2 ? parts[1].toInt(&ok) : 0;
    if (!ok)
        answer.Status = 0;
    const qsizetype reasonAt = parts.size() >= 2 ? parts[0].size() + parts[1].size() + 2 : answer.StatusLine.size();
    answer.Reason = QString::fromUtf8(answer.StatusLine.mid(reasonAt));

    // A successful CONNECT answer has no body: whatever follows is the target's.
    if (answer.Status / 100 == 2 || answer.Status == 0)
        return answer;

    // The body is read for the log only, and at most kMaxBody of it: the connection is
    // closed after a refusal. A broken or missing body does not hide the status.
    try {
        if (answer.HasField("Content-Length")) {
            const qint64 length = answer.Field("Content-Length").trimmed().toLongLong(&ok);
            if (ok && length > 0)
                answer.Body = ReadBody(qMin<qint64>(length, kMaxBody));
        } else if (answer.Field("Transfer-Encoding").toLower().contains("chunked")) {
            for (;;) {
                const qint64 size = ReadLine().split(';').first().trimmed().toLongLong(&ok, 16);
                if (!ok || size <= 0 || answer.Body.size() + size > kMaxBody)
                    break;
                answer.Body += ReadBody(size);
                if (!ReadLine().isEmpty())
                    break;
            }
        }
    } catch (const EHttpProxyError &) {
        // The connection broke inside the answer: what was read so far is the answer, and the caller judges its status.
    }
    return answer;
}

void TTunnel::CloseEarlierAttempt()
{
    // The proxy has usually closed its side by now; show whatever it still sent.
    try {
        FClient.ReadAvailable(40);
    } catch (const ETcpClientError &) {
        // Nothing more came before the proxy closed: what is buffered already is shown below.
    }
    const QByteArray rest = FClient.TakeInputBuffer();
    Log(QStringLiteral("\r\n***************") + QString::fromUtf8(rest) + QStringLiteral("\r\n") +
        QStringLiteral("****************"));
    FClient.Disconnect();
}

int TTunnel::Attempt(const QString &aAuthorization, int aAttempt)
{
    const QString requestLine =
        QStringLiteral("%1 %2 HTTP/1.0").arg(QStringLiteral("CONNECT"), TargetText(FRequest.TargetHost, FRequest.TargetPort));
    QString text = requestLine + QStringLiteral("\r\n");
    QString logText = text;
    if (!aAuthorization.isEmpty()) {
        text += QString::fromLatin1(kAuthorizationField) + QStringLiteral(": ") + aAuthorization + QStringLiteral("\r\n");
        // The value carries the credentials (Basic is only Base64): the log gets the scheme.
        logText += QString::fromLatin1(kAuthorizationField) + QStringLiteral(": ") +
                   aAuthorization.section(QLatin1Char(' '), 0, 0) + QStringLiteral(" <hidden>\r\n");
        ++aAttempt;
    }
    text += QStringLiteral("\r\n");
    logText += QStringLiteral("\r\n");

    if (FClient.Connected())
        CloseEarlierAttempt();
    FClient.Connect(FRequest.Proxy.Host, FRequest.Proxy.Port);
    FClient.Write(text.toUtf8());
    Log(QStringLiteral("HTTP ") + FRequest.ServerName + QStringLiteral("--> ") + QStringLiteral("\r\n") + logText);

    const TAnswer answer = ReadAnswer();
    Log(QStringLiteral("HTTP ") + FRequest.ServerName + QStringLiteral("<-- ") + QStringLiteral("\r\n") + answer.Text());

    if (answer.Status == 200)
        return 200;
    if (answer.Status == 0)
        throw EHttpProxyError(0, QStringLiteral("The HTTP proxy's answer is not HTTP: %1")
                                     .arg(QString::fromUtf8(answer.StatusLine.left(200))));
    const QString failure = QStringLiteral("%1 %2").arg(answer.Status).arg(answer.Reason);
    if (answer.Status != 407)
        throw EHttpProxyError(answer.Status, failure);

    const THttpProxySettings &proxy = FRequest.Proxy;
    if (!proxy.UseAuth || proxy.User.isEmpty() || proxy.Password.isEmpty())
        return 407;
    for (const auto &field : answer.Fields) {
        if (field.first.compare("Proxy-Authenticate", Qt::CaseInsensitive) != 0)
            continue;
        const QString challenge = QString::fromUtf8(field.second);
        const QString scheme = challenge.trimmed().section(QLatin1Char(' '), 0, 0).toLower();
        if (scheme == QLatin1String("basic")) {
            if (aAttempt < 1)
                return Attempt(MakeBasicProxyAuthorization(challenge, proxy.User, proxy.Password), aAttempt);
            break;
        }
        if (scheme == QLatin1String("digest") && FRequest.DigestAuthorizer) {
            QString value;
            if (FRequest.DigestAuthorizer(challenge, proxy.User, proxy.Password, QStringLiteral("CONNECT"),
                                          QStringLiteral("/"), aAttempt, value) &&
                !value.isEmpty())
                return Attempt(value, aAttempt);
        }
    }
    throw EHttpProxyError(answer.Status, failure);
}

} // namespace

QString MakeBasicProxyAuthorization(const QString &aChallenge, const QString &aUser, const QString &aPassword)
{
    QString user = aUser;
    user.remove(QLatin1Char(':'));
    // The credentials go in the Windows code page (1251), as the proxies of this network
    // expect them; one that 1251 cannot carry would turn into "?" and never match, so such
    // credentials go as UTF-8 instead.
    const QString plain = user + QLatin1Char(':') + aPassword;
    QByteArray bytes = WideToCP1251(plain);
    if (CP1251ToWide(bytes) != plain)
        bytes = plain.toUtf8();
    QString value = QStringLiteral("Basic ") + QString::fromLatin1(bytes.toBase64());
    const QString marker = QStringLiteral("realm=\"");
    const qsizetype at = aChallenge.indexOf(marker);
    if (at >= 0) {
        const qsizetype end = aChallenge.indexOf(QLatin1Char('"'), at + marker.size());
        if (end >= 0)
            value += QLatin1Char(' ') + aChallenge.mid(at, end - at + 1);
    }
    return value;
}

int OpenHttpProxyTunnel(TIdTCPClient &aClient, const THttpTunnelRequest &aRequest)
{
    try {
        TTunnel tunnel(aClient, aRequest);
        const int status = tunnel.Attempt(QString(), 0);
        if (status != 200)
            aClient.Disconnect();
        return status;
    } catch (...) {
        aClient.Disconnect();
        throw;
    }
}
