#pragma once
// The embedded browser control. It shows one page of a browser engine it gets from the
// window services (TUIServicesSet::MakeWebBrowser, filled by the program with the engine;
// none: no page is ever shown), keeps the addresses it opened (the newest first, at most
// 30), covers itself with the busy overlay while a page loads, hands new windows to the
// program's one link opener and turns the page's console lines that look like JSON into
// DoRcvJSON for its owner. The page cannot call the client otherwise: nothing is run in it.
//
// The rules (the address list, the console filter, which new windows and devices a page
// gets) are plain functions and classes here, tested without an engine. Main thread only.
#include "platform/ui/CustomControl.h"
#include "platform/ui/WebBrowser.h"

#include <QString>
#include <QStringList>

#include <memory>

class TProgressView;
class TTimer;

// The view's own messages.
constexpr UINT WVM_BROWSER_CREATED = 35331;
constexpr UINT WVM_BROWSER_CLOSED = 35334;
constexpr UINT WVM_LOADING_CHANGED = WM_USER + 1097;

// The addresses a view opened, the most recent first; entry 0 is the page to show.
class TWebUrlList
{
public:
    static constexpr int kMaxCount = 30;
    // A new address goes first; one already in the list moves to the front.
    void Open(const QString &aUrl);
    const QStringList &Items() const { return FItems; }
    QString Front() const { return FItems.isEmpty() ? QString() : FItems.first(); }

private:
    QStringList FItems;
};

// A console line the page meant for the client: longer than two characters, starting with "{".
bool IsJsonConsoleMessage(const QString &aMessage);
// A page may open a new window only onto http, https or mailto (opened by the program).
bool WebNewWindowTargetAllowed(const QString &aUrl);
// Whether the address is a page of the network's web interface: https on exactly the
// configured web-interface host (with its port, when the setting names one).
bool IsWebInterfacePage(const QString &aUrl);
// Camera and microphone only for pages of the web interface; nothing else for anyone.
bool WebFeatureAllowedFor(const QString &aOrigin, TWebFeature aFeature);

class TChromeWebView : public TCustomControl, protected TWebBrowserHost
{
public:
    explicit TChromeWebView(TComponent *aOwner = nullptr);
    ~TChromeWebView() override;

    // Shows a page: it goes to the front of the list and loads now, or as soon as the
    // browser exists.
    void OpenUrl(const QString &aUrl);
    // Closes the browser before the view goes (waits at most 300 ms for the engine).
    bool deInit();
    // A console line that looks like JSON, written by the page itself (its main frame, never
    // a frame inside it); the base keeps it and raises OnRcvJSON. LastJSONPage() is then the
    // address of the page shown when it was written, as the engine has it.
    virtual void DoRcvJSON(const QString &aText);

    TWebBrowser *Chromium() const { return FChromium.get(); }
    const QString &LastJSONRcv() const { return FLastJSONRcv; }
    const QString &LastJSONPage() const { return FLastJSONPage; }
    TNotifyEvent OnRcvJSON;
    const QStringList &Urls() const;
    bool Inited() const { return FInited; }
    bool CanClose() const { return FCanClose; }
    bool Downloading() const { return FDownloading; }
    TProgressView *Progress() const { return FProgress; }
    TTimer *RetryTimer() const { return FTimer.get(); }

    // The wait for a browser that has not closed yet (test hook; none: the thread sleeps).
    static void (*CloseWaitHook)(int aMs);

protected:
    void WndProc(TMessage &aMessage) override;
    void WebLoadingChanged(bool aLoading) override;
    void WebConsoleMessage(const QString &aMessage, const QString &aSource, int aLine) override;
    void WebBridgeMessage(const QString &aMessage, const QString &aPageUrl) override;
    void WebNewWindowRequested(const QString &aUrl) override;
    bool WebFeatureAllowed(const QString &aOrigin, TWebFeature aFeature) override;

private:
    bool initBrowser();
    void setDownloading(bool aValue);
    void OnTimer(TComponent *aSender);

    std::unique_ptr<TWebBrowser> FChromium;
    TProgressView *FProgress = nullptr;
    std::unique_ptr<TTimer> FTimer;
    std::unique_ptr<TWebUrlList> FUrls;
    bool FInited = false;
    bool FCanClose = true;
    bool FDownloading = false;
    QString FLastJSONRcv;
    QString FLastJSONPage;
    TLifetime FLifetime;
};
