// The embedded browser on the real engine, end to end: the test server's web service serves
// its pages over HTTPS, a program of this test plays the client on a display of its own
// (Xvfb: the engine draws through one), shows the main window's add-material page of a
// channel in a navigation, and the page publishes a material through its console. The
// material is handed to the store and the navigation goes back; the same page served from
// another origin changes nothing, and neither do frames of another origin inside the web
// interface's own add-material page (served by an HTTPS server of the child's own) that write
// the line through a script of the web interface's host or name that host as the "sourceURL"
// of code they evaluate, or send it on the web channel themselves.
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

// The program's web view, counting the lines in JSON that reach it as console lines (from
// frames, or scripts, that are not the page's own).
class TConsoleCountingWebView : public TMonsterWebView
{
public:
    using TMonsterWebView::TMonsterWebView;
    std::atomic<int> JsonConsoleLines{0};

protected:
    void WebConsoleMessage(const QString &aMessage, const QString &aSource, int aLine) override
    {
        if (IsJsonConsoleMessage(aMessage))
            ++JsonConsoleLines;
        TMonsterWebView::WebConsoleMessage(aMessage, aSource, aLine);
    }
};

class TWebEngineFactory : public TDarvoViewFactory
{
public:
    TWinControl *MakeView(TDarvoSubStateKind aKind, TWinControl *aParent) override
    {
        if (aKind >= bsskBrowserApp && aKind <= bsskBrowserCustomUrl)
            return new TConsoleCountingWebView(aParent);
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

// The web interface's own add-material page (served by an HTTPS server of this test at
// 127.0.0.1) holds a frame of another origin (the same server as "localhost") that writes a
// material line to its console as the web interface's own: aFrame "/frame-script" loads a
// script from the web interface's host that writes it, "/frame-eval" evaluates code that names
// the web interface's host as its "sourceURL". Each also tries the web channel straight. When
// the frame has loaded, the page itself writes a line of its own: the frame's line has had its
// chance by then, and nothing was stored. 0 when so.
int WebEngineFrameForgesNothing(TDarvoNavigation &aNav, TWebEngineNaviData &aData, TBaseElement *aChannel, TBaseElement *aPerson,
                                const QByteArray &aFrame)
{
    const QByteArray line = QStringLiteral("{\"status\":true,\"error_code\":0,\"darvo_material_id\":9100,"
                                           "\"original_title\":\"Framed\",\"news_info\":{\"original_creator_id\":\"%1\","
                                           "\"original_placement_id\":\"%2\"}}")
                                .arg(MakeElementCodeOf(aPerson), MakeElementCodeOf(aChannel))
                                .toUtf8();
    const QByteArray loaded = "{\"page\":\"frames loaded\"}";
    const TTestCertificate certificate = TTestCertificate::MakeSelfSigned({QStringLiteral("localhost")}, {QStringLiteral("127.0.0.1")});
    std::atomic<int> port{0};
    // A frame's try at the bridge's channel: every method of every object the channel could
    // publish, with the line.
    const QByteArray channelTry = "<script>try { for (var m = 0; m < 40; m++) qt.webChannelTransport.send(JSON.stringify("
                                  "{type: 6, object: 'kytBridge', method: m, args: ['" + line + "'], id: m})); } catch (e) {}</script>";
    TTestHttpServer frames(
        [&](const TTestHttpRequest &aRequest, TTestHttpResponse &aResponse) {
            const QByteArray web = "https://127.0.0.1:" + QByteArray::number(port.load());
            const QByteArray other = "https://localhost:" + QByteArray::number(port.load());
            if (aRequest.Target.startsWith("/writer.js")) {
                aResponse.AddHeader("Content-Type", "text/javascript");
                aResponse.Body = "console.log('" + line + "');";
                return;
            }
            aResponse.AddHeader("Content-Type", "text/html; charset=utf-8");
            if (aRequest.Target.startsWith("/frame-script"))
                aResponse.Body = "<!DOCTYPE html><html><body><script src=\"" + web +
                                 "/writer.js\"></script>" + channelTry + "</body></html>";
            else if (aRequest.Target.startsWith("/frame-eval"))
                aResponse.Body = "<!DOCTYPE html><html><body><script>var line = '" + line +
                                 "'; eval(\"console.log(line)\\n//# sourceURL=" + web + "/writer.js\");</script>" + channelTry +
                                 "</body></html>";
            else
                aResponse.Body = "<!DOCTYPE html><html><body><script>function loaded() { console.log('" + loaded +
                                 "'); }</script><iframe onload=\"loaded()\" src=\"" + other + aFrame + "\"></iframe></body></html>";
        },
        &certificate);
    frames.Start();
    port = frames.Port();
    SetWebInterfaceHost(QStringLiteral("127.0.0.1:%1").arg(port.load()));
    auto *view = dynamic_cast<TConsoleCountingWebView *>(aNav.DarvoSubStateView()->CreatedView(bsskBrowserApp));
    const size_t stored = aData.Stored.size();
    const int consoleLines = view ? view->JsonConsoleLines.load() : 0;
    WebEngineShowPage(aNav, bsskMessages, aPerson, QString());
    WebEngineShowPage(aNav, bsskBrowserAddNoticeNews, aChannel, QString());
    const bool arrived = view && kyttest::WaitUntil([&] { return view->LastJSONRcv() == QString::fromUtf8(loaded); }, 90000);
    // The frame's line reached the view, as a console line.
    const bool frameWrote = view && kyttest::WaitUntil([&] { return view->JsonConsoleLines.load() > consoleLines; }, 30000);
    const bool ignored = arrived && frameWrote && aData.Stored.size() == stored &&
                         aNav.DarvoSubStateView()->SubStateKind() == bsskBrowserAddNoticeNews;
    std::printf("%s: page line arrived %d, frame line written %d, stored %d, on %d\n", aFrame.constData(), int(arrived),
                int(frameWrote), int(aData.Stored.size()), int(aNav.DarvoSubStateView()->SubStateKind()));
    if (ignored)
        std::printf("framed foreign ignored: %s\n", aFrame.constData());
    frames.Stop();
    return ignored ? 0 : 4;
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
    // Each forgery on its own (both run whatever the first does), so that each shows alone.
    if (code == 0) {
        const int script = WebEngineFrameForgesNothing(*nav, data, channel, person, "/frame-script");
        const int eval = WebEngineFrameForgesNothing(*nav, data, channel, person, "/frame-eval");
        code = script != 0 ? script : eval;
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
    EXPECT_TRUE(out.contains(QStringLiteral("framed foreign ignored: /frame-script"))) << qPrintable(out.right(4000));
    EXPECT_TRUE(out.contains(QStringLiteral("framed foreign ignored: /frame-eval"))) << qPrintable(out.right(4000));
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    kyttest::ExpectNoLeakThroughOurCode(out, self);
    // Both pages published (the foreign one too): only the web interface's counted.
    EXPECT_EQ(service.PublishedMaterials(), (QList<int>{9001, 9002}));
}
