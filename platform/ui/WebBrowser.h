#pragma once
// What a windowed control needs of an embedded web browser engine, without the engine's
// headers: the engine lives in a library of its own (platform/web) that only the program
// links, so the views over it, and most of their tests, build and run without it.
//
// The engine reports to one host, on the main thread. The host decides what the engine
// may do (a new window, a camera) and hears about loading and the page's console.
#include <QString>

class QWidget;

enum TWebFeature { wfOther, wfCamera, wfMicrophone, wfCameraAndMicrophone };

class TWebBrowserHost
{
public:
    virtual ~TWebBrowserHost() = default;
    // Loading started (true) or ended (false).
    virtual void WebLoadingChanged(bool aLoading) = 0;
    // A line the page, or a frame inside it, wrote to its console, with the address of the
    // script that says it wrote it (any text a script chooses): for the log only.
    virtual void WebConsoleMessage(const QString &aMessage, const QString &aSource, int aLine) = 0;
    // A line the page itself wrote to its console: its main frame, never a frame inside it,
    // as the engine tells them apart; aPageUrl is the address of the page shown then, as the
    // engine has it.
    virtual void WebBridgeMessage(const QString &aMessage, const QString &aPageUrl) = 0;
    // The page asks for a new window or tab; the engine never opens one itself.
    virtual void WebNewWindowRequested(const QString &aUrl) = 0;
    // Whether the page's origin may use a device feature.
    virtual bool WebFeatureAllowed(const QString &aOrigin, TWebFeature aFeature) = 0;
};

class TWebBrowser
{
public:
    virtual ~TWebBrowser() = default;
    // The widget that shows the page; the browser owns it.
    virtual QWidget *Widget() const = 0;
    virtual void Load(const QString &aUrl) = 0;
    // The address of the page shown (after redirects), empty before the first load.
    virtual QString Url() const = 0;
    virtual bool CanGoBack() const = 0;
    virtual void GoBack() = 0;
    // Stops the page and lets the engine close it; true once it has.
    virtual bool Close() = 0;
};

// Makes a browser on aParent that reports to aHost (which outlives it); nullptr when the
// engine cannot make one.
using TWebBrowserMaker = TWebBrowser *(*)(QWidget *aParent, TWebBrowserHost *aHost);
