#include "platform/web/engine/WebEngineModule.h"

#include <QFile>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace {

const char *const kWebUserAgent =
    "Mozilla/5.0 (Windows NT 6.1; Win64; x64; rv:58.0) Gecko/20100101 Firefox/58.0  DarvoClient";

TWebFeature WebFeatureOf(QWebEnginePage::Feature aFeature)
{
    switch (aFeature) {
    case QWebEnginePage::MediaAudioCapture:
        return wfMicrophone;
    case QWebEnginePage::MediaVideoCapture:
        return wfCamera;
    case QWebEnginePage::MediaAudioVideoCapture:
        return wfCameraAndMicrophone;
    default:
        return wfOther;
    }
}

// The page's console lines that reach the host as the page's own: written by the main frame
// and handed over by a script of ours that runs in the main frame only, on a web channel the
// engine takes messages on from the main frame only. A frame inside the page (of any site)
// has a console of its own and never reaches this object; what a line says about its source
// (a script's address, a "sourceURL") counts for nothing here.
class TQtWebBridge : public QObject
{
    Q_OBJECT
public:
    TQtWebBridge(QWebEnginePage *aPage, TWebBrowserHost *aHost) : QObject(aPage), FPage(aPage), FHost(aHost) {}

public slots:
    // The page's address is the engine's at this moment, never a text of the page's.
    void post(const QString &aText) { FHost->WebBridgeMessage(aText, FPage->url().toString()); }

private:
    QWebEnginePage *FPage;
    TWebBrowserHost *FHost;
};

// The name the bridge is published under, and the script that hands the main frame's console
// lines to it: it runs before any script of the page, in the main frame only, passes every
// line on to the console as well and keeps the lines written before the channel is up.
const char *const kWebBridgeName = "kytBridge";
const char *const kWebBridgeScript = R"(
(function () {
    var waiting = [], bridge = null;
    function hand(args) {
        var text = Array.prototype.map.call(args, String).join(' ');
        if (bridge) bridge.post(text); else waiting.push(text);
    }
    ['log', 'info', 'warn', 'error', 'debug'].forEach(function (name) {
        var own = console[name];
        console[name] = function () { hand(arguments); return own.apply(console, arguments); };
    });
    new QWebChannel(qt.webChannelTransport, function (channel) {
        bridge = channel.objects.kytBridge;
        waiting.forEach(function (text) { bridge.post(text); });
        waiting = [];
    });
})();
)";

QString WebChannelLibrary()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The page hands its console to the host (for its log); the engine's own handling stays as
// it is. The bridge is set up with the page.
class TQtWebPage : public QWebEnginePage
{
public:
    TQtWebPage(QWebEngineProfile *aProfile, QObject *aParent, TWebBrowserHost *aHost)
        : QWebEnginePage(aProfile, aParent), FHost(aHost)
    {
        auto *channel = new QWebChannel(this);
        channel->registerObject(QString::fromLatin1(kWebBridgeName), new TQtWebBridge(this, aHost));
        setWebChannel(channel, QWebEngineScript::MainWorld);
        QWebEngineScript script;
        script.setName(QStringLiteral("kyt-web-bridge"));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(WebChannelLibrary() + QString::fromUtf8(kWebBridgeScript));
        scripts().insert(script);
    }

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel aLevel, const QString &aMessage, int aLine,
                                  const QString &aSource) override
    {
        QWebEnginePage::javaScriptConsoleMessage(aLevel, aMessage, aLine, aSource);
        FHost->WebConsoleMessage(aMessage, aSource, aLine);
    }

private:
    TWebBrowserHost *FHost;
};

QWebEngineProfile *WebProfile()
{
    // The engine's default profile (off the record: nothing of the pages is kept on disk),
    // with the client's user agent set once.
    QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
    if (profile->httpUserAgent() != QLatin1String(kWebUserAgent))
        profile->setHttpUserAgent(QLatin1String(kWebUserAgent));
    return profile;
}

class TQtWebBrowser : public TWebBrowser
{
public:
    TQtWebBrowser(QWidget *aParent, TWebBrowserHost *aHost) : FHost(aHost)
    {
        FView = new QWebEngineView(aParent);
        auto *page = new TQtWebPage(WebProfile(), FView, aHost);
        FView->setPage(page);
        if (aParent) {
            // The view fills its host control.
            auto *layout = new QVBoxLayout(aParent);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(FView);
        }
        QObject::connect(page, &QWebEnginePage::loadStarted, FView, [this] { FHost->WebLoadingChanged(true); });
        QObject::connect(page, &QWebEnginePage::loadFinished, FView, [this](bool) { FHost->WebLoadingChanged(false); });
        QObject::connect(page, &QWebEnginePage::newWindowRequested, FView, [this](QWebEngineNewWindowRequest &aRequest) {
            // Not opened in the engine: the request goes unanswered, so no window is made.
            FHost->WebNewWindowRequested(aRequest.requestedUrl().toString());
        });
        QObject::connect(page, &QWebEnginePage::featurePermissionRequested, FView,
                         [this, page](const QUrl &aOrigin, QWebEnginePage::Feature aFeature) {
                             const bool allowed = FHost->WebFeatureAllowed(aOrigin.toString(), WebFeatureOf(aFeature));
                             page->setFeaturePermission(aOrigin, aFeature,
                                                        allowed ? QWebEnginePage::PermissionGrantedByUser
                                                                : QWebEnginePage::PermissionDeniedByUser);
                         });
    }
    ~TQtWebBrowser() override
    {
        // The host control may have freed the view with its widget already.
        delete FView.data();
    }
    QWidget *Widget() const override { return FView; }
    void Load(const QString &aUrl) override
    {
        if (FView)
            FView->load(QUrl(aUrl));
    }
    QString Url() const override { return FView ? FView->url().toString() : QString(); }
    bool CanGoBack() const override { return FView && FView->history()->canGoBack(); }
    void GoBack() override
    {
        if (FView)
            FView->back();
    }
    bool Close() override
    {
        if (!FView)
            return true;
        FView->stop();
        FView->page()->disconnect();
        return true;
    }

private:
    TWebBrowserHost *FHost;
    QPointer<QWebEngineView> FView;
};

} // namespace

extern "C" KYT_WEB_ENGINE_EXPORT TWebBrowser *KytMakeWebBrowser(QWidget *aParent, TWebBrowserHost *aHost)
{
    return aHost ? new TQtWebBrowser(aParent, aHost) : nullptr;
}

#include "QtWebEngineBrowser.moc"
