#include "platform/web/engine/WebEngineModule.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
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

// The page hands its console to the host; the engine's own handling stays as it is.
class TQtWebPage : public QWebEnginePage
{
public:
    TQtWebPage(QWebEngineProfile *aProfile, QObject *aParent, TWebBrowserHost *aHost)
        : QWebEnginePage(aProfile, aParent), FHost(aHost)
    {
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
