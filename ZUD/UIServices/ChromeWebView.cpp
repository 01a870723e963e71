/*
 * Runs the browser control through two stages: OpenUrl records an address and creates the browser
 * on demand, and the window messages handled in WndProc carry on whatever cannot finish at once.
 * When the factory returns no browser, a 600 ms timer tries again, and the first success posts
 * WVM_BROWSER_CREATED, which loads the front address. The engine's callbacks are filtered by the
 * plain functions at the top before they reach the log, the JSON event or the link opener. FInited
 * says that the browser may be used and FCanClose that no wait is needed before it goes.
 */
#include "ZUD/UIServices/ChromeWebView.h"

#include "SDK/Controls/ProgressView.h"
#include "SDK/Log.h"
#include "SDK/WebAuthUrls.h"
#include "ZUD/UIServices/KYTManager.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/Messages.h"
#include "platform/ui/Timer.h"

#include <QUrl>

#include <chrono>
#include <thread>

void (*TChromeWebView::CloseWaitHook)(int aMs) = nullptr; // static: test hook

void TWebUrlList::Open(const QString &aUrl)
{
    const int at = FItems.indexOf(aUrl);
    // Index 0 means the address is already in front, while -1 (not found) falls through to the
    // insert below.
    if (at == 0)
        return;
    if (at > 0)
        FItems.move(at, 0);
    else
        FItems.insert(0, aUrl);
    // Only an insert can make the list grow: with 30 entries a new address makes 31 and the oldest
    // one drops off.
    while (FItems.size() > kMaxCount)
        FItems.removeLast();
}

bool IsJsonConsoleMessage(const QString &aMessage)
{
    // The size test comes first so that at(0) is valid. The text is not parsed: "{}" fails for its
    // length, while "{ab" passes.
    return aMessage.size() > 2 && aMessage.at(0) == QLatin1Char('{');
}

bool WebNewWindowTargetAllowed(const QString &aUrl)
{
    // An address without a scheme, such as "page.html", yields an empty scheme and is refused.
    const QString scheme = QUrl(aUrl.trimmed()).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

bool IsWebInterfacePage(const QString &aUrl)
{
    const QUrl url(aUrl.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || !url.userInfo().isEmpty())
        return false;
    const QString own = WebInterfaceHost().trimmed();
    if (own.isEmpty() || url.host().isEmpty())
        return false;
    // The setting names a host, or a host and port (a test's server); the page's address must
    // say exactly that.
    QString host = url.host();
    if (url.port() != -1 && url.port() != 443)
        host += QLatin1Char(':') + QString::number(url.port());
    return host.compare(own, Qt::CaseInsensitive) == 0;
}

bool WebFeatureAllowedFor(const QString &aOrigin, TWebFeature aFeature)
{
    return aFeature != wfOther && IsWebInterfacePage(aOrigin);
}

TChromeWebView::TChromeWebView(TComponent *aOwner) : TCustomControl(aOwner)
{
    FTimer = std::make_unique<TTimer>();
    FTimer->SetEnabled(false);
    FTimer->SetInterval(600);
    FTimer->OnTimer = TNotifyEvent(FLifetime, this, &TChromeWebView::OnTimer);
}

TChromeWebView::~TChromeWebView()
{
    // The timer goes before deInit so that no tick can start the browser again, and deInit runs
    // while FChromium still exists because it calls Close on it.
    FProgress = nullptr; // its parent frees it
    FTimer.reset();
    deInit();
    FChromium.reset();
    FUrls.reset();
}

const QStringList &TChromeWebView::Urls() const
{
    // The result is a reference, so the empty case needs a list that outlives the call.
    static const QStringList kNone; // static: constant
    return FUrls ? FUrls->Items() : kNone;
}

void TChromeWebView::OnTimer(TComponent *)
{
    if (!FInited && initBrowser())
        PostMessage(Handle(), WVM_BROWSER_CREATED, 0, 0);
}

bool TChromeWebView::initBrowser()
{
    // Each attempt stops the timer, and only a factory that returned null starts it again. Without
    // the services or the factory there is no timed retry; the next OpenUrl tries anew.
    FTimer->SetEnabled(false);
    FCanClose = false;
    TUIServicesSet *ui = TUIServicesSet::Current();
    if (!ui || !ui->MakeWebBrowser)
        return false;
    if (!FChromium)
        FChromium.reset(ui->MakeWebBrowser(Widget(), this));
    if (FChromium) {
        FInited = true;
        return true;
    }
    FTimer->SetEnabled(true);
    return false;
}

void TChromeWebView::OpenUrl(const QString &aUrl)
{
    if (!FUrls)
        FUrls = std::make_unique<TWebUrlList>();
    // Recorded before the browser is tried, so that an address opened too early is still there
    // when WVM_BROWSER_CREATED arrives.
    FUrls->Open(aUrl);
    if (!FInited)
        initBrowser();
    if (FInited)
        FChromium->Load(FUrls->Front());
}

bool TChromeWebView::deInit()
{
    if (FInited && FChromium) {
        // Close stands on the left of || so that it is called even when FCanClose is already true.
        FCanClose = FChromium->Close() || FCanClose;
        FInited = false;
    }
    if (!FCanClose) {
        // The engine had not said it closed: give it a moment, once.
        if (CloseWaitHook)
            CloseWaitHook(300);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Set whether or not the engine has answered, so a second call returns without waiting.
        // The result is true in every case.
        FCanClose = true;
    }
    return true;
}

void TChromeWebView::DoRcvJSON(const QString &aText)
{
    FLastJSONRcv = aText;
    OnRcvJSON(this);
}

void TChromeWebView::WebLoadingChanged(bool aLoading)
{
    // Posted, so the overlay changes later in WndProc and not inside the engine's callback.
    PostMessage(Handle(), WVM_LOADING_CHANGED, aLoading ? 1 : 0, 0);
}

void TChromeWebView::WebConsoleMessage(const QString &aMessage, const QString &aSource, int aLine)
{
    // The page's address may carry the sign-in token: logged without it.
    const QString source = HideUrlSecrets(aSource);
    // What the page itself writes in JSON comes through the bridge (WebBridgeMessage); here it
    // is only noted, without its content.
    if (IsJsonConsoleMessage(aMessage)) {
        Log(QStringLiteral("WEBVIEW.Console.json; source:%1; line:%2").arg(source, QString::number(aLine)));
        return;
    }
    Log(QStringLiteral("WEBVIEW.Console.msg: %1; source:%2; line:%3").arg(aMessage, source, QString::number(aLine)));
}

void TChromeWebView::WebBridgeMessage(const QString &aMessage, const QString &aPageUrl)
{
    if (!IsJsonConsoleMessage(aMessage))
        return;
    try {
        // Set before DoRcvJSON so that a handler of OnRcvJSON reads the page belonging to this
        // message.
        FLastJSONPage = aPageUrl;
        DoRcvJSON(aMessage);
    } catch (...) {
        QString what;
        try {
            // Rethrown only to reach the text of a standard exception; the inner handlers end it
            // here, so nothing passes on to the engine.
            throw;
        } catch (const std::exception &e) {
            what = QString::fromUtf8(e.what());
        } catch (...) {
            // Not a standard exception: the report below names it without a text.
        }
        Log(QStringLiteral("WEBVIEW.Console.Exception: %1; jsonMsg:%2; page:%3").arg(what, aMessage, HideUrlSecrets(aPageUrl)));
    }
}

void TChromeWebView::WebNewWindowRequested(const QString &aUrl)
{
    if (!WebNewWindowTargetAllowed(aUrl)) {
        Log(QStringLiteral("WEBVIEW.newWindow.refused: %1").arg(HideUrlSecrets(aUrl)));
        return;
    }
    if (TKYTManager *manager = KYTManager())
        manager->OpenUrl(this, aUrl);
}

bool TChromeWebView::WebFeatureAllowed(const QString &aOrigin, TWebFeature aFeature)
{
    return WebFeatureAllowedFor(aOrigin, aFeature);
}

void TChromeWebView::setDownloading(bool aValue)
{
    // Without a parent the flag stays unchanged too, so the same value still counts as a change
    // once there is one.
    if (aValue == FDownloading || !Parent())
        return;
    FDownloading = aValue;
    if (aValue) {
        if (!FProgress) {
            // The overlay belongs to the parent and is made once; later loads only show and hide
            // it.
            FProgress = new TProgressView(Parent(), Parent());
            FProgress->SetVisible(false);
        }
        FProgress->setVisiblePostpone(true, false, 0);
    } else if (FProgress) {
        FProgress->setVisiblePostpone(false, false, 0);
    }
}

void TChromeWebView::WndProc(TMessage &aMessage)
{
    switch (aMessage.Msg) {
    case WM_ERASEBKGND:
        // A nonzero result tells the system that the background is already erased, so it is not
        // painted under the page.
        aMessage.Result = 1;
        return;
    case WVM_BROWSER_CREATED:
        // The message was posted, so deInit may have run since; the flag is tested again before
        // the browser is used.
        if (FInited && FUrls && !FUrls->Items().isEmpty())
            FChromium->Load(FUrls->Front());
        return;
    case WVM_BROWSER_CLOSED:
        FCanClose = true;
        return;
    default:
        break;
    }
    // The base class handles the new size first, and the overlay is then fitted to it.
    TCustomControl::WndProc(aMessage);
    if (aMessage.Msg == WM_SIZE && FProgress && FProgress->Visible())
        FProgress->doParentResized();
    else if (aMessage.Msg == WVM_LOADING_CHANGED)
        setDownloading(aMessage.WParam == 1);
}
