// The test server's update web service: the version check's answer before and after an update
// is offered, the package and its detached signature made with the service's own key.
#include "SDK/SDKServices.h"
#include "SDK/UnitWinHTTP.h"
#include "platform/Crypto.h"

#include "TestServer.h"
#include "TestSignIn.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Asks a TTestSignInService for updates over HTTPS on loopback, each request through a new
// TWinHTTP. The test runs in stages that build on state the service keeps: nothing offered, a
// package offered, then the file host and the signature overridden. The logged checks and the
// fetch count cover the whole test so far, so an added Fetch can change what later lines expect.
class AppUpdateService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed start ends SetUp here, and gtest then skips the test body.
        ASSERT_TRUE(FService.Start(0));
        SetWinHTTPTrustedCertificates(FService.CertificatePem());
    }
    // The transport error is dropped, so a failed request shows only in the returned bytes and the
    // status.
    QByteArray Fetch(const QString &aPath, int *aStatus = nullptr)
    {
        TWinHTTP http;
        TMemoryStream out;
        int error = 0;
        http.Get(QStringLiteral("https://127.0.0.1:%1%2").arg(FService.Port()).arg(aPath), &out, error);
        if (aStatus)
            *aStatus = http.ResponseCode();
        return out.Bytes();
    }

    TSDKServices FServices;
    kyttest::TKytTestServer FServer;
    // Declared after FServer because its initializer calls FServer.Users(); it is also destroyed
    // first.
    kyttest::TTestSignInService FService{FServer.Users()};
};

} // namespace

TEST_F(AppUpdateService, AnswersTheCheckAndServesTheSignedPackage)
{
    const QString check = QStringLiteral("/api/check-app-version/?platform=linux&app_token=T1");
    // An empty or non-JSON answer would read as false too; the logged queries compared below show
    // that this check reached the service.
    EXPECT_FALSE(QJsonDocument::fromJson(Fetch(check)).object().value(QStringLiteral("status")).toBool());
    int status = 0;
    Fetch(QStringLiteral("/files/app-update.zip"), &status);
    EXPECT_EQ(status, 404);

    const QByteArray package("PK package bytes");
    FService.OfferAppUpdate(QStringLiteral("1.0.0.77"), QStringLiteral("important"), package);
    const QJsonObject o = QJsonDocument::fromJson(Fetch(check)).object();
    EXPECT_TRUE(o.value(QStringLiteral("status")).toBool());
    EXPECT_EQ(o.value(QStringLiteral("type")).toString(), QStringLiteral("important"));
    EXPECT_EQ(o.value(QStringLiteral("version")).toString(), QStringLiteral("1.0.0.77"));
    EXPECT_EQ(o.value(QStringLiteral("file_size")).toInteger(), package.size());
    const QString url = o.value(QStringLiteral("file_url")).toString();
    EXPECT_EQ(url, QStringLiteral("https://127.0.0.1:%1/files/app-update.zip").arg(FService.Port()));
    // One entry for each check, before and after the offer, holding the query without the path or
    // the question mark.
    EXPECT_EQ(FService.AppVersionChecks(), QStringList({QStringLiteral("platform=linux&app_token=T1"),
                                                        QStringLiteral("platform=linux&app_token=T1")}));

    EXPECT_EQ(Fetch(QStringLiteral("/files/app-update.zip")), package);
    const QByteArray signature = Fetch(QStringLiteral("/files/app-update.zip.sig"));
    EXPECT_TRUE(VerifyDetachedSignature(package, signature, FService.AppUpdatePublicKeyPem()));
    // One extra byte must break the signature.
    EXPECT_FALSE(VerifyDetachedSignature(package + "x", signature, FService.AppUpdatePublicKeyPem()));
    // Three file requests came before this (the 404, the package, the signature), so one of them
    // is not counted.
    EXPECT_EQ(FService.AppUpdateFetches(), 2);

    // Another host in the address; a signature that does not hold.
    FService.SetAppUpdateFileHost(QStringLiteral("localhost:1"));
    EXPECT_EQ(QJsonDocument::fromJson(Fetch(check)).object().value(QStringLiteral("file_url")).toString(),
              QStringLiteral("https://localhost:1/files/app-update.zip"));
    FService.SetAppUpdateSignature("bad");
    EXPECT_FALSE(VerifyDetachedSignature(package, Fetch(QStringLiteral("/files/app-update.zip.sig")),
                                         FService.AppUpdatePublicKeyPem()));
}
