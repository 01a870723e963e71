// The running program signed in as 1001 reports a problem: the organisation's settings on
// the test server name the upload address, the logs and settings go there packed, and the
// server's copy holds the diagnostic lines but no secret. A refused upload starts the support
// mailer (the program itself with "-SUPPORTMAIL").
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "SDK/UnitWinHTTP.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/RegContainer.h"
#include "ZUD/Shell/Data/LogUpload.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/Data/SupportMail.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/IniFile.h"
#include "platform/ZipArchive.h"
#include "tests/support/TestUtil.h"

#include "TestCatalogStore.h"
#include "TestServer.h"
#include "TestSignIn.h"
#include "tests/program/ProgramServerData.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class LogReportE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::StartServerForData(FServer, FData, {1001u}));
        ASSERT_TRUE(FUploads.Start(0));
        FUploads.SetLogUploadToken(LogUploadToken());
        FLogsUrl = QStringLiteral("https://127.0.0.1:%1/registry/user_logs.php").arg(FUploads.Port());
        ASSERT_TRUE(kyttest::SetRealtyUrls(FServer, QString(), QString(), QString(), FLogsUrl));
        TIniFile ini(FData + QStringLiteral("kyt-center.ini"));
        // What an older version could leave readable in the settings.
        ini.WriteString(QStringLiteral("Connecting"), QStringLiteral("ProxyLogin"), QStringLiteral("proxy-user-secret"));
        ini.WriteString(QStringLiteral("Connecting"), QStringLiteral("ProxyPasswd"), QStringLiteral("proxy-pass-secret"));
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
        SetSupportMailerStarter([this](const QString &aProgram, const QStringList &aParams) {
            FMailer << aProgram + QLatin1Char(' ') + aParams.join(QLatin1Char(' '));
            return true;
        });
        FProgram = std::make_unique<TKYTApplication>();
        SetWinHTTPTrustedCertificates(FUploads.CertificatePem());
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = FProgram->CreateMainForm();
        ASSERT_NE(form, nullptr);
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_EQ(form->Registration()->ActiveTraderID(), 1001);
        ASSERT_TRUE(kyttest::WaitUntil([] { return IsOnline(); }, 30000));
        // The organisation's settings arrive with the catalogue.
        ASSERT_TRUE(kyttest::WaitUntil([this] { return LogReportUrl() == FLogsUrl; }, 30000)) << LogReportUrl().toStdString();
    }
    void TearDown() override
    {
        if (FProgram)
            SetWinHTTPTrustedCertificates({});
        FProgram.reset();
        SetSupportMailerStarter(nullptr);
        SetCommandLineParams(QStringList());
        FServer.Stop();
        FUploads.Stop();
    }
    QString LogText() const { return kyttest::ReadUtf16(FData + QStringLiteral("KYT-Center.log")); }

    QTemporaryDir FDir;
    QString FData;
    QString FLogsUrl;
    kyttest::TKytTestServer FServer;
    kyttest::TUserTable FUsers;
    kyttest::TTestSignInService FUploads{FUsers};
    std::unique_ptr<TKYTApplication> FProgram;
    QStringList FMailer;
};

TEST_F(LogReportE2E, TheSignedInUsersLogsReachTheServerWithoutSecretsAndARefusalStartsTheMailer)
{
    QStringList shown;
    const auto show = [&shown](const QString &aText, bool) { shown << aText; };
    // A saved key an older version left in the clear.
    TIniFile(FData + QStringLiteral("kyt-center.ini")).WriteString(QStringLiteral("S-old"), QStringLiteral("SLast"), QStringLiteral("old-key-secret"));
    ASSERT_TRUE(SendLogReport(show));
    EXPECT_EQ(shown, QStringList{QStringLiteral("Отправка лога прошла успешно!")});
    const QList<kyttest::TTestLogUpload> uploads = FUploads.LogUploads();
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads[0].Subject, QStringLiteral("logs and configs from user 1001"));
    std::vector<TZipEntry> entries;
    ASSERT_TRUE(ReadZipArchive(uploads[0].Archive, 1 << 26, entries));
    QStringList names;
    QByteArray settings;
    QString log;
    for (const TZipEntry &e : entries) {
        names << e.Name;
        if (e.Name == QLatin1String("_kyt-center.ini"))
            settings = e.Data;
        if (e.Name == QLatin1String("_uc_KYT-Center.log"))
            log = QString::fromUtf16(reinterpret_cast<const char16_t *>(e.Data.constData()), e.Data.size() / 2);
    }
    ASSERT_GE(names.size(), 2) << names.join(' ').toStdString();
    EXPECT_EQ(names.mid(0, 2), QStringList({QStringLiteral("_uc_KYT-Center.log"), QStringLiteral("_kyt-center.ini")}));
    // The diagnostic lines went ahead of the log: the sessions by their tags only, the sizes
    // of the databases from the program's own hook.
    EXPECT_TRUE(log.contains(QStringLiteral("DBInfo: catalog name="))) << log.right(3000).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("active client info = \"")));
    ASSERT_NE(GetWebSessionID(), 0u);
    EXPECT_TRUE(log.contains(QStringLiteral("this session id=") + WebSessionLogTag(GetWebSessionID())));
    EXPECT_FALSE(log.contains(QStringLiteral("this session id=") + QString::number(GetWebSessionID())));
    // The settings copy: the saved password and the proxy's login and password blanked.
    EXPECT_TRUE(settings.contains("ProxyLogin=")) << settings.toStdString();
    EXPECT_FALSE(settings.contains("secret")) << settings.toStdString();
    EXPECT_TRUE(settings.contains("ULast=1001")) << settings.toStdString();
    QList<QByteArray> saved;
    for (const QByteArray &line : settings.split('\n'))
        if (line.trimmed().startsWith("SLast="))
            saved << line.trimmed();
    EXPECT_EQ(saved, QList<QByteArray>{QByteArray("SLast=")}) << settings.toStdString();
    EXPECT_FALSE(LogText().contains(LogUploadToken()));
    EXPECT_TRUE(FMailer.isEmpty());
    // Nothing packed stays behind.
    EXPECT_TRUE(QDir(FData).entryList({QStringLiteral("logs_*")}, QDir::Files).isEmpty());

    // A refused token: logged with the address (token masked) and the mailer starts.
    FUploads.SetLogUploadToken(QStringLiteral("0123456789abcdef0123456789abcdef"));
    shown.clear();
    EXPECT_FALSE(SendLogReport(show));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(FUploads.LogUploads().size(), 1);
    ASSERT_EQ(FMailer.size(), 1);
    EXPECT_EQ(FMailer[0], QCoreApplication::applicationFilePath() + QStringLiteral(" -SUPPORTMAIL -EMAIL=") + SUPPORT_MAIL_DEFAULT_ADDRESS +
                              QStringLiteral(" -DBPATH=") + FData);
    FlushLogs();
    EXPECT_TRUE(LogText().contains(QStringLiteral("FormAbout: ") + FLogsUrl + QStringLiteral("?token=*** -> error post code=403")))
        << LogText().right(2000).toStdString();
    EXPECT_FALSE(LogText().contains(LogUploadToken()));
}

} // namespace
