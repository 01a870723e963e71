#include "TestSignIn.h"

#include "TestServer.h"
#include "tools/testhttps/TestHttpServer.h"

#include <QUrlQuery>

#include <algorithm>

namespace kyttest {

namespace {

// Form decoding of the service's query values: "+" is a blank, "%XX" a byte; the bytes are
// Windows-1251 text, of which the test logins and codes use only the ASCII part.
QString SignInFormDecode(const QByteArray &aValue)
{
    QByteArray bytes = aValue;
    bytes.replace('+', ' ');
    return QString::fromLatin1(QByteArray::fromPercentEncoding(bytes));
}

QByteArray SignInTagged(const char *aTag, const QString &aValue)
{
    return QByteArray("<") + aTag + ">" + aValue.toUtf8() + "</" + aTag + ">";
}

} // namespace

TTestSignInService::TTestSignInService(const TUserTable &aUsers)
    : FUsers(aUsers),
      FCertificate(std::make_unique<TTestCertificate>(
          TTestCertificate::MakeSelfSigned({QStringLiteral("localhost")}, {QStringLiteral("127.0.0.1")})))
{
    FCommunities = {{QStringLiteral("288000000001"), QStringLiteral("Демонстрационная организация")},
                    {QStringLiteral("288000000002"), QStringLiteral("Второе сообщество")}};
}

TTestSignInService::~TTestSignInService()
{
    Stop();
}

bool TTestSignInService::Start(quint16 aPort, QString *aError)
{
    FServer = std::make_unique<TTestHttpServer>(
        [this](const TTestHttpRequest &aRequest, TTestHttpResponse &aResponse) { Handle(aRequest, aResponse); }, FCertificate.get());
    try {
        FServer->Start(aPort);
    } catch (const std::exception &e) {
        if (aError)
            *aError = QString::fromUtf8(e.what());
        FServer.reset();
        return false;
    }
    return true;
}

void TTestSignInService::Stop()
{
    if (FServer)
        FServer->Stop();
}

quint16 TTestSignInService::Port() const
{
    return FServer ? FServer->Port() : 0;
}

QByteArray TTestSignInService::CertificatePem() const
{
    return FCertificate->CertPem;
}

int TTestSignInService::RequestCount() const
{
    return FServer ? FServer->RequestCount() : 0;
}

QString TTestSignInService::LastQuery() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FLastQuery;
}

void TTestSignInService::SetCommunities(const QList<TTestCommunity> &aCommunities)
{
    std::lock_guard<std::mutex> g(FLock);
    FCommunities = aCommunities;
}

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

void TTestSignInService::SetScriptedReply(const QString &aLogin, const QByteArray &aReply)
{
    std::lock_guard<std::mutex> g(FLock);
    if (aReply.isEmpty())
        FScripted.remove(aLogin);
    else
        FScripted[aLogin] = aReply;
}

void TTestSignInService::Handle(const TTestHttpRequest &aRequest, TTestHttpResponse &aResponse)
{
    const int q = aRequest.Target.indexOf('?');
    const QByteArray path = q < 0 ? aRequest.Target : aRequest.Target.left(q);
    const QByteArray query = q < 0 ? QByteArray() : aRequest.Target.mid(q + 1);
    QMap<QString, QString> values;
    for (const QByteArray &pair : query.split('&')) {
        const int eq = pair.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromLatin1(pair.left(eq)), SignInFormDecode(pair.mid(eq + 1)));
    }
    {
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
    aResponse.Body = Answer(values);
}

QByteArray TTestSignInService::Answer(const QMap<QString, QString> &aQuery)
{
    const QString login = aQuery.value(QStringLiteral("handle"));
    std::lock_guard<std::mutex> g(FLock);
    if (FScripted.contains(login))
        return FScripted.value(login);
    bool ok = false;
    const uint id = login.toUInt(&ok);
    TTestUser user;
    const QByteArray pass = QByteArray::fromHex(aQuery.value(QStringLiteral("pass")).toLatin1());
    if (!ok || !FUsers.Find(id, user) || user.Blocked || pass != user.Password)
        return SignInTagged("status", QStringLiteral("WRONG_PWD"));
    const QString code = aQuery.value(QStringLiteral("zariraz"));
    const bool known = std::any_of(FCommunities.begin(), FCommunities.end(), [&](const TTestCommunity &c) { return c.Code == code; });
    if (code.isEmpty() || !known) {
        QByteArray r = SignInTagged("status", code.isEmpty() ? QStringLiteral("CHOOSE_ORG") : QStringLiteral("WRONG_ORG"));
        r += SignInTagged("group_count", QString::number(FCommunities.size()));
        for (int i = 0; i < FCommunities.size(); ++i)
            r += SignInTagged(qPrintable(QStringLiteral("group_%1").arg(i)), FCommunities[i].Code + QLatin1Char(';') + FCommunities[i].Caption);
        if (!FCommunities.isEmpty())
            r += SignInTagged("main_group", FCommunities.first().Code);
        return r;
    }
    QByteArray r = SignInTagged("status", QStringLiteral("OK"));
    r += SignInTagged("kytid", QString::number(id));
    r += SignInTagged("spwd", QString::fromLatin1(user.Password.toHex().toUpper()));
    r += SignInTagged("rights", FRights.value(login));
    r += SignInTagged("group_zariraz", code);
    if (FWaits.value(login) > 0)
        r += SignInTagged("wait", QString::number(FWaits.value(login)));
    return r;
}

} // namespace kyttest
