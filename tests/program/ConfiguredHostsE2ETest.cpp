// The web services' hosts of a deployment in the running program: its settings file names the
// test's web service as the web interface, the mobile site and the update service, and every
// web request of the program goes there (the organisation tree, the directory's search, a
// channel's rights, a profile's settings page, the version check); none goes to the built-in
// hosts.
#include "program/KYTApplication.h"

#include "SDK/AppPaths.h"
#include "SDK/KYTHandler.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/WebAuthUrls.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Boards/Data/WebApiControoler.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/CatalogViews/Data/DarvoCatalogRcv.h"
#include "ZUD/CatalogViews/MonsterFilterCatalog.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "tests/support/TestUtil.h"

#include "TestCatalogStore.h"
#include "TestDemoData.h"
#include "TestDemoWeb.h"
#include "TestServer.h"
#include "TestSignIn.h"
#include "TestWebCatalog.h"
#include "tests/program/ProgramServerData.h"

#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <mutex>

TEST(ConfiguredHostsE2E, EveryWebRequestGoesToTheHostsTheSettingsFileNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.path() + QLatin1Char('/');
    kyttest::TKytTestServer server;
    ASSERT_TRUE(programtest::StartServerForData(server, data, {1001u, 1002u, 1003u}));
    kyttest::AddDemoCatalog(server);
    kyttest::AddDemoData(server);
    kyttest::TTestSignInService web{server.Users()};
    ASSERT_TRUE(web.Start(0));
    kyttest::TTestWebCatalog catalog;
    kyttest::TDemoWeb demo(server, web, catalog);
    QString error;
    ASSERT_TRUE(demo.Start(data + QStringLiteral("demo-files"), error)) << error.toStdString();
    const QString host = QStringLiteral("127.0.0.1:%1").arg(web.Port());
    {
        QByteArray ini = kyttest::ReadAll(data + QStringLiteral("kyt-center.ini"));
        ini += QStringLiteral("[Connecting]\r\nweb_host=%1\r\nmobile_host=%1\r\nupdate_host=%1\r\n").arg(host).toUtf8();
        kyttest::WriteAll(data + QStringLiteral("kyt-center.ini"), ini);
    }
    SetCommandLineParams({QStringLiteral("-DBPATH=") + data});
    const kyttest::TScopeExit params([] { SetCommandLineParams(QStringList()); });

    auto program = std::make_unique<TKYTApplication>();
    SetWinHTTPTrustedCertificates(demo.CertificatesPem());
    std::mutex lock;
    QStringList asked;
    SetWinHTTPRequestObserver([&](const QString &aUrl) {
        std::lock_guard<std::mutex> g(lock);
        asked << aUrl;
    });
    const auto askedNow = [&] {
        std::lock_guard<std::mutex> g(lock);
        return asked;
    };
    SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, data + QStringLiteral("kyt-center.ini"));
    TKYTForm *form = program->CreateMainForm();
    ASSERT_NE(form, nullptr);
    ShowLoginOrAutoLogin(form->Registration());
    ASSERT_TRUE(kyttest::WaitUntil([] { return IsOnline(); }, 60000));
    EXPECT_EQ(WebInterfaceHost(), host);
    EXPECT_EQ(WebMobileHost(), host);

    // The tree when the session has subscribed its objects; the version check after a user change.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return catalog.CatalogInfoRequests() > 0 && !web.AppVersionChecks().isEmpty(); }, 60000));
    // The directory's search.
    PostKYTMessage(RM_SHOW_GLOBAL_FORM_WITH_ACTION, 2, 0);
    TMonsterFilterCatalog *page = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        TFormDarvoMain *main = DarvoMainForm();
        TDarvoSubState *sub = main && main->DarvoNavi() ? main->DarvoNavi()->DarvoSubStateView() : nullptr;
        page = sub ? dynamic_cast<TMonsterFilterCatalog *>(sub->CreatedView(bsskGlobalCat)) : nullptr;
        return page && page->Visible();
    }, 30000));
    page->OnShowMessage = TEvent<QString>([](QString) {});
    page->Edit()->setEditText(QStringLiteral("Петр"));
    page->doSearch();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !catalog.Queries().filter(QStringLiteral("solrsearchone_org")).isEmpty(); }, 30000));
    // A channel's rights and a profile's settings page.
    TBaseCatalogClient *catalogs = form->CatalogClient();
    TBaseElement *channel = catalogs->EnsureElementByIDAndCatID(701, 4, QString());
    TBaseElement *me = catalogs->EnsureElementByIDAndCatID(1001, 2, QString());
    ASSERT_TRUE(channel && me);
    TNoticeActionNewMsgKinds kinds;
    GetWebApiController()->GetNoticeActionNewMsgKinds(channel, kinds, true);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !web.ChannelActionsQueries().isEmpty(); }, 30000));
    QString settings;
    GetWebApiController()->GetElementWebEditInfoUrl(me, settings, true);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !web.CanManageQueries().isEmpty(); }, 30000));

    // Every address asked is on the configured host; the built-in ones are never asked.
    const QStringList all = askedNow();
    EXPECT_GE(all.size(), 5);
    for (const QString &url : all) {
        const QUrl u(url);
        EXPECT_EQ(u.scheme(), QStringLiteral("https")) << HideUrlSecrets(url).toStdString();
        EXPECT_EQ(QStringLiteral("%1:%2").arg(u.host()).arg(u.port()), host) << HideUrlSecrets(url).toStdString();
        EXPECT_FALSE(url.contains(QLatin1String(kDefaultWebInterfaceHost))) << HideUrlSecrets(url).toStdString();
    }
    SetWinHTTPRequestObserver(nullptr);
    program.reset();
    demo.Stop();
    web.Stop();
    server.Stop();
}
