// The embedded browser on the real engine, end to end: the test server's web service serves
// its pages over HTTPS, a program of this test plays the client on a display of its own
// (Xvfb: the engine draws through one), shows the main window's add-material page of a
// channel in a navigation, and the page publishes a material through its console. The
// material is handed to the store and the navigation goes back; the same page served from
// another origin changes nothing, and neither does a frame of another origin inside the web
// interface's own add-material page (served by an HTTPS server of the child's own).
//
// Run as root, the engine needs its sandbox off: the test sets QTWEBENGINE_DISABLE_SANDBOX
// for the client it starts. The test service's certificate is made at run time and is
// trusted by the client's engine through a switch of the test's own.
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "tools/darvostubs/DarvoStubNaviData.h"
#include "ZUD/MainWindows/MonsterWebView.h"
#include "ZUD/MainWindows/Data/WebBridge.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/web/QtWebBrowser.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/SDKServices.h"
#include "SDK/WebAuthUrls.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "platform/ui/Forms.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/DarvoTestViews.h"
#include "tests/support/ChildMode.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/XvfbDisplay.h"
#include "tools/testhttps/TestHttpServer.h"

#include "TestServer.h"
#include "TestSignIn.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <vector>

// The engine keeps objects of its own, and of the system libraries it opens (the bus, the
// device list, the fonts), to the end of the process: not ours to free.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\n"
           "leak:libdbus-1.so\n"
           "leak:libudev.so\n"
           "leak:libfontconfig.so\n";
}

namespace {

class TWebEngineNaviData : public kytstub::TQuietNaviData
{
public:
    mutable std::vector<TWebMaterial> Stored;
    bool StoreWebMaterial(const TWebMaterial &aMaterial, const QString &) const override
    {
        Stored.push_back(aMaterial);
        return true;
    }
};

class TWebEngineFactory : public TDarvoViewFactory
{
public:
    TWinControl *MakeView(TDarvoSubStateKind aKind, TWinControl *aParent) override
    {
        if (aKind >= bsskBrowserApp && aKind <= bsskBrowserCustomUrl)
            return new TMonsterWebView(aParent);
        return kyttest::TTestDarvoViewFactory().MakeView(aKind, aParent);
    }
};

void WebEngineShowPage(TDarvoNavigation &aNav, TDarvoSubStateKind aKind, TBaseElement *aElement, const QString &aParams)
{
    TDarvoSubState *sub = aNav.DarvoSubStateView();
    aNav.BackList()->initCurrentPage(aKind, aElement, true, QString(), aParams);
    sub->BeginMonsterUpdate();
    sub->SetExParams(aParams);
    aNav.SetSelectedElement(aElement);
    sub->SetSubStateKind(aKind);
    sub->EndMonsterUpdate();
}

} // namespace

// The client's side, on the display the test gives it.
KYT_TEST_CHILD_MODE(web_bridge)
{
    kyttest::TScopedServices<TWindowServices, TControlsServices, TRichViewServices, TSDKServices, TSessionServices,
                             TCatalogServices, TSDKUIServices, TUIServicesSet>
        services;
    TUIServicesSet::Current()->MakeWebBrowser = [](QWidget *aParent, TWebBrowserHost *aHost) {
        QString error;
        TWebBrowser *browser = MakeQtWebBrowser(aParent, aHost, &error);
        if (!error.isEmpty())
            std::printf("web engine module: %s\n", qPrintable(error));
        return browser;
    };
    const QString port = qEnvironmentVariable("KYT_WEB_PORT");
    SetWebInterfaceHost(QStringLiteral("127.0.0.1:") + port);

    TBaseCatalogClient catalogs;
    TBaseElement *channel = catalogs.EnsureExsistCatalog(4, &NewCatalogOf<TBaseCatalog>)->AddElement(77, QStringLiteral("Канал"), QString(), 0);
    TBaseElement *person = catalogs.EnsureExsistCatalog(2, &NewCatalogOf<TBaseCatalog>)->AddElement(5, QStringLiteral("Анна"), QString(), 0);
    TWebEngineNaviData data;
    TWebEngineFactory factory;
    auto form = std::make_unique<TForm>();
    form->SetBounds(0, 0, 900, 600);
    auto nav = std::make_unique<TDarvoNavigation>(form.get(), TDarvoNavigation::dnvMainWindow, false, &factory, data.Held());
    form->Show();
    int code = 0;
    {
        WebEngineShowPage(*nav, bsskMessages, person, QString());
        WebEngineShowPage(*nav, bsskBrowserAddNoticeNews, channel, QString());
        const bool done = kyttest::WaitUntil(
            [&] { return !data.Stored.empty() && nav->DarvoSubStateView()->SubStateKind() == bsskMessages; }, 90000);
        if (done)
            std::printf("stored %d in %d:%d, back on %d\n", data.Stored[0].MaterialID, data.Stored[0].ForumCatID,
                        data.Stored[0].ForumID, int(nav->DarvoSubStateView()->SubStateKind()));
        else
            code = 2;
    }
    if (code == 0) {
        // The same page from another origin: its line arrives and is ignored.
        auto *view = dynamic_cast<TMonsterWebView *>(nav->DarvoSubStateView()->CreatedView(bsskBrowserApp));
        const QString before = view ? view->LastJSONRcv() : QString();
        const QString foreign = QStringLiteral("https://localhost:%1/test/publish?channel=%2").arg(port, MakeElementCodeOf(channel));
        WebEngineShowPage(*nav, bsskBrowserCustomUrl, nullptr, QStringLiteral("url=\"%1\";").arg(foreign));
        const bool arrived = view && kyttest::WaitUntil([&] { return !view->LastJSONRcv().isEmpty() && view->LastJSONRcv() != before; }, 90000);
        // The line is handled when it arrives: whatever it caused has happened by now.
        if (arrived && data.Stored.size() == 1 && nav->DarvoSubStateView()->SubStateKind() == bsskBrowserCustomUrl)
            std::printf("foreign ignored\n");
        else
            code = 3;
    }
    if (code == 0) {
        // The web interface's own add-material page holds a frame of another origin, whose
        // script writes a material line: it arrives and is ignored.
        const QString frameLine = QStringLiteral("{\"status\":true,\"error_code\":0,\"darvo_material_id\":9100,"
                                                 "\"original_title\":\"Framed\",\"news_info\":{\"original_creator_id\":\"%1\","
                                                 "\"original_placement_id\":\"%2\"}}")
                                      .arg(MakeElementCodeOf(person), MakeElementCodeOf(channel));
        const TTestCertificate certificate = TTestCertificate::MakeSelfSigned({QStringLiteral("localhost")}, {QStringLiteral("127.0.0.1")});
        std::atomic<int> framePort{0};
        TTestHttpServer frames(
            [&](const TTestHttpRequest &aRequest, TTestHttpResponse &aResponse) {
                aResponse.AddHeader("Content-Type", "text/html; charset=utf-8");
                if (aRequest.Target.startsWith("/frame"))
                    aResponse.Body = "<!DOCTYPE html><html><body><script>console.log('" + frameLine.toUtf8() + "');</script></body></html>";
                else
                    aResponse.Body = "<!DOCTYPE html><html><body><iframe src=\"https://localhost:" +
                                     QByteArray::number(framePort.load()) + "/frame\"></iframe></body></html>";
            },
            &certificate);
        frames.Start();
        framePort = frames.Port();
        SetWebInterfaceHost(QStringLiteral("127.0.0.1:%1").arg(framePort.load()));
        auto *view = dynamic_cast<TMonsterWebView *>(nav->DarvoSubStateView()->CreatedView(bsskBrowserApp));
        const size_t stored = data.Stored.size();
        WebEngineShowPage(*nav, bsskMessages, person, QString());
        WebEngineShowPage(*nav, bsskBrowserAddNoticeNews, channel, QString());
        const bool arrived = view && kyttest::WaitUntil([&] { return view->LastJSONRcv() == frameLine; }, 90000);
        if (arrived && data.Stored.size() == stored && nav->DarvoSubStateView()->SubStateKind() == bsskBrowserAddNoticeNews)
            std::printf("framed foreign ignored\n");
        else
            code = 4;
        std::printf("frame line arrived %d, stored %d, on %d\n", int(arrived), int(data.Stored.size()),
                    int(nav->DarvoSubStateView()->SubStateKind()));
        frames.Stop();
    }
    std::fflush(stdout);
    nav.reset();
    form.reset();
    return code;
}

TEST(WebEngineEndToEnd, APagePublishesThroughTheBridgeOnlyFromTheWebInterface)
{
    kyttest::TUserTable users;
    kyttest::TTestSignInService service{users};
    ASSERT_TRUE(service.Start(0));
    service.SetWebAuthorCode(MakeElementCode(2, 5));
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb is part of the project's packages";
    kyttest::TXvfbDisplay display;
    ASSERT_TRUE(display.Start(xvfb));

    QProcess client;
    const QProcessEnvironment env = kyttest::WebEngineChildEnvironment(QStringLiteral("web_bridge"), service.Port(), display.Name());
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(client.waitForStarted(10000));
    ASSERT_TRUE(client.waitForFinished(240000));
    const QString out = QString::fromLocal8Bit(client.readAll());
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit) << qPrintable(out.right(4000));
    EXPECT_EQ(client.exitCode(), 0) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("stored 9001 in 4:77, back on %1").arg(int(bsskMessages)))) << qPrintable(out.right(4000));
    EXPECT_TRUE(out.contains(QStringLiteral("\nforeign ignored"))) << qPrintable(out.right(4000));
    EXPECT_TRUE(out.contains(QStringLiteral("framed foreign ignored"))) << qPrintable(out.right(4000));
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    kyttest::ExpectNoLeakThroughOurCode(out, self);
    // Both pages published (the foreign one too): only the web interface's counted.
    EXPECT_EQ(service.PublishedMaterials(), (QList<int>{9001, 9002}));
}
