// The version check and the update in the running program, signed in as 1001 to the test
// server: the update web service (HTTPS, its own certificate) offers a newer build signed
// with a test key; the check reaches it, the menu offers the update, the package is fetched
// with its progress window, the program closes, and the package applied at its end writes
// its marker file.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/AppSystem.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/ui/ShellUtils.h"
#include "TCPClient/RegContainer.h"
#include "ZUD/Boards/Data/AutoUpdater.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/DarvoMenus.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/Crypto.h"
#include "platform/Messages.h"
#include "platform/ZipArchive.h"
#include "platform/ui/Forms.h"
#include "tests/support/TestUtil.h"
#include "tools/testhttps/TestHttpServer.h"

#include "TestServer.h"

#include <QApplication>
#include <QWidget>
#include <atomic>
#include <mutex>
#include <QDir>
#include <QTimer>
#include <QUrl>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class AppUpdateE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        std::tie(FPrivateKey, FPublicKey) = MakeEd25519KeyPair();
        QString error;
        ASSERT_TRUE(MakeZipArchive({{QStringLiteral("update-applied.marker"), QByteArray("applied")}}, QDateTime::currentDateTime(),
                                   FPackage, error));
        FSignature = SignDetached(FPackage, FPrivateKey);
        FCert = TTestCertificate::MakeSelfSigned({}, {QStringLiteral("127.0.0.1")});
        FWeb = std::make_unique<TTestHttpServer>(
            [this](const TTestHttpRequest &aRequest, TTestHttpResponse &aResponse) {
                const QByteArray base = "https://127.0.0.1:" + QByteArray::number(FWeb->Port());
                if (aRequest.Target.startsWith("/api/check-app-version/")) {
                    {
                        std::lock_guard<std::mutex> g(FLock);
                        FChecks.push_back(aRequest.Target);
                    }
                    const QByteArray host = FOtherHost ? "https://localhost:" + QByteArray::number(FWeb->Port()) : base;
                    aResponse.Body = R"({"status":true,"type":"important","file_url":")" + host + R"(/pkg/update.zip","version":"1.0.0.)" +
                                     QByteArray::number(GetAppBuildNumber() + 1) + R"(","file_size":)" +
                                     QByteArray::number(FPackage.size()) + "}";
                } else if (aRequest.Target.startsWith("/pkg/")) {
                    ++FFetched;
                }
                if (aRequest.Target.startsWith("/api/")) {
                } else if (aRequest.Target == "/pkg/update.zip") {
                    aResponse.Body = FPackage;
                } else if (aRequest.Target == "/pkg/update.zip.sig") {
                    aResponse.Body = FSignature;
                } else {
                    aResponse.Status = 404;
                    aResponse.Reason = "Not Found";
                }
            },
            &FCert);
        FWeb->Start();
        for (uint32_t id : {1001u, 1002u}) {
            kyttest::TTestUser u;
            u.Id = id;
            u.Password = "demo" + QByteArray::number(id);
            FServer.Users().Add(u);
        }
        ASSERT_TRUE(FServer.Start());
        kyttest::WriteAll(FData + QStringLiteral("kyt-center.ini"),
                          QStringLiteral("[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%1\r\n")
                              .arg(FServer.Port())
                              .toUtf8());
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
        FProgram = std::make_unique<TKYTApplication>();
        // The update service's certificate is trusted for the program's run.
        SetWinHTTPTrustedCertificates(FCert.CertPem);
        TProgramLinks &links = FProgram->Links();
        links.UpdateHost = QStringLiteral("127.0.0.1:%1").arg(FWeb->Port());
        links.UpdatePublicKeyPem = FPublicKey;
        links.UpdateTargetDir = FData + QStringLiteral("app");
        ASSERT_TRUE(QDir().mkpath(links.UpdateTargetDir));
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = FProgram->CreateMainForm();
        ASSERT_NE(form, nullptr);
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_EQ(form->Registration()->ActiveTraderID(), 1001);
    }
    void TearDown() override
    {
        if (FProgram)
            SetWinHTTPTrustedCertificates({});
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FServer.Stop();
        if (FWeb)
            FWeb->Stop();
    }

    QTemporaryDir FDir;
    QString FData;
    QByteArray FPrivateKey, FPublicKey, FPackage, FSignature;
    TTestCertificate FCert;
    std::unique_ptr<TTestHttpServer> FWeb;
    std::vector<QByteArray> FChecks;
    std::atomic<int> FFetched{0};
    std::mutex FLock;
    bool FOtherHost = false;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
};

} // namespace

TEST_F(AppUpdateE2E, AnOfferedSignedUpdateIsFetchedAndAppliedWhenTheProgramEnds)
{
    TProgramLinks &links = FProgram->Links();
    TAutoUpdater *updater = links.AutoUpdater();
    ASSERT_NE(updater, nullptr);
    // A window asks now instead of waiting for the postponed check of the sign-in.
    std::vector<UINT> told;
    const HWND window = AllocateHWnd([&told](TMessage &aMsg) { told.push_back(aMsg.Msg); });
    const kyttest::TScopeExit freeWindow([window] { DeallocateHWnd(window); });
    updater->SetWaitingWindow(window);
    updater->DoCheckVersion(true, false);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !told.empty(); }, 20000));
    EXPECT_EQ(told.front(), WM_APP_VERSION_CHECKED);
    {
        std::lock_guard<std::mutex> g(FLock);
        ASSERT_FALSE(FChecks.empty());
        EXPECT_TRUE(FChecks.back().contains("app_token=" + QByteArray(kDefaultAppToken)));
    }
    ASSERT_TRUE(updater->GetAppHasUpdate());
    EXPECT_TRUE(updater->GetAppHasImportantUpdate(false));

    // The main menu offers it.
    TDarvoManager *manager = DarvoManager();
    ASSERT_NE(manager, nullptr);
    TExPopupMenu *menu = manager->MainMenu();
    BuildMainMenu(menu, manager->Links(), {}, nullptr);
    TMenuItem *item = FindNamedMenuItem(menu, QStringLiteral("MAIN_MENU_UPDATE_APPLICATION"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->Visible());

    // Chosen: fetched, checked, the program closes, nothing applied yet.
    OnMainMenuCommand(item, manager->Links());
    EXPECT_TRUE(links.UpdateRunning());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return links.UpdatePending() || !links.UpdateRunning(); }, 30000));
    ASSERT_TRUE(links.UpdatePending());
    EXPECT_TRUE(Application().Terminated());
    const QString marker = links.UpdateTargetDir + QStringLiteral("/update-applied.marker");
    EXPECT_FALSE(QFile::exists(marker));
    links.ApplyPendingUpdate();
    EXPECT_TRUE(QFile::exists(marker));
    EXPECT_FALSE(links.UpdatePending());
}

// A package whose signature does not hold, or one offered from another host, is refused:
// the address goes to the browser (https), the program runs on and nothing is applied.
TEST_F(AppUpdateE2E, ABadSignatureOrAnotherHostIsRefusedAndNothingRuns)
{
    TProgramLinks &links = FProgram->Links();
    std::vector<QUrl> opened;
    SetShellOpener([&opened](const QUrl &aUrl) {
        opened.push_back(aUrl);
        return true;
    });
    const kyttest::TScopeExit restoreOpener([] { SetShellOpener(nullptr); });
    // A message box that comes up modal is closed.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    closer.start(20);
    const auto [otherPrivate, otherPublic] = MakeEd25519KeyPair();
    (void)otherPublic;
    const struct {
        bool OtherHost;
        bool BadSignature;
        int Fetched;
    } rows[] = {{false, true, 2}, {true, false, 0}};
    for (const auto &row : rows) {
        FOtherHost = row.OtherHost;
        FSignature = row.BadSignature ? SignDetached(FPackage, otherPrivate) : SignDetached(FPackage, FPrivateKey);
        FFetched = 0;
        opened.clear();
        TAutoUpdater *updater = links.AutoUpdater();
        ASSERT_NE(updater, nullptr);
        std::vector<UINT> told;
        const HWND window = AllocateHWnd([&told](TMessage &aMsg) { told.push_back(aMsg.Msg); });
        const kyttest::TScopeExit freeWindow([window] { DeallocateHWnd(window); });
        updater->SetWaitingWindow(window);
        updater->DoCheckVersion(true, false);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return !told.empty(); }, 20000));
        ASSERT_TRUE(updater->GetAppHasUpdate());
        links.RunAppUpdate(nullptr);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return !links.UpdateRunning(); }, 30000));
        EXPECT_FALSE(links.UpdatePending()) << row.OtherHost;
        EXPECT_FALSE(Application().Terminated()) << row.OtherHost;
        EXPECT_EQ(FFetched.load(), row.Fetched) << row.OtherHost;
        ASSERT_EQ(opened.size(), 1u) << row.OtherHost;
        EXPECT_EQ(opened.front().scheme(), QStringLiteral("https"));
        links.ApplyPendingUpdate();
        EXPECT_FALSE(QFile::exists(links.UpdateTargetDir + QStringLiteral("/update-applied.marker")));
    }
}
