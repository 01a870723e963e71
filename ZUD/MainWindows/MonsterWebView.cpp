/*
 * Shows web pages inside the main window and takes back what their scripts send. The address comes
 * from the view's parameters, the selected element or the navigation's data, and is opened with
 * the sign-in token added. Loading happens only while the view is visible, so becoming visible
 * posts a reload to itself. A JSON line from a page of the web interface may be stored as a
 * notice, after which the navigation leaves the page.
 */
#include "ZUD/MainWindows/MonsterWebView.h"

#include "SDK/AppTime.h"
#include "SDK/Log.h"
#include "SDK/WebAuthUrls.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/MainWindows/Data/WebBridge.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "platform/Messages.h"

// Finds the name only at the start or right after a ";", so "url" is not matched inside "myurl=x".
// A plain value runs to the next ";" or the end. A quoted one may hold ";" and writes a quote as
// two: url="a;b""c" gives a;b"c. A missing name gives an empty string, and a missing closing quote
// takes the rest of the text.
QString DarvoExParamValue(const QString &aParams, const QString &aName)
{
    const QString key = aName + QLatin1Char('=');
    int at = 0;
    // The name at the start or after a ";".
    while ((at = aParams.indexOf(key, at)) >= 0 && at > 0 && aParams.at(at - 1) != QLatin1Char(';'))
        at += key.size();
    if (at < 0)
        return QString();
    int pos = at + key.size();
    if (pos < aParams.size() && aParams.at(pos) == QLatin1Char('"')) {
        QString value;
        for (++pos; pos < aParams.size(); ++pos) {
            if (aParams.at(pos) == QLatin1Char('"')) {
                if (pos + 1 < aParams.size() && aParams.at(pos + 1) == QLatin1Char('"')) {
                    value += QLatin1Char('"');
                    ++pos;
                    continue;
                }
                break;
            }
            value += aParams.at(pos);
        }
        return value;
    }
    const int end = aParams.indexOf(QLatin1Char(';'), pos);
    return aParams.mid(pos, end < 0 ? -1 : end - pos);
}

TMonsterWebView::TMonsterWebView(TWinControl *aParent) : TChromeWebView(aParent)
{
    SetVisible(false);
    SetParent(aParent);
    SetAlign(alClient);
}

TMonsterWebView::~TMonsterWebView() = default;

void TMonsterWebView::setExParams(const QString &aParams)
{
    // Parameters without a url, or with an empty one, leave the earlier start address in force.
    const QString url = DarvoExParamValue(aParams, QStringLiteral("url"));
    if (!url.isEmpty())
        FCustomStartUrl = url;
}

void TMonsterWebView::ReloadAll()
{
    reloadAll();
}

QString TMonsterWebView::PageUrlFor(TDarvoSubStateKind aKind, TBaseElement *aElement) const
{
    switch (aKind) {
    case bsskBrowserAddNoticeNews:
        return aElement ? GetMaterialUrl(MakeElementCodeOf(aElement), 0) : QString();
    case bsskBrowserCustomUrl:
        return FCustomStartUrl;
    default:
        return FNavi ? FNavi->Data().BrowserPageOf(aKind, aElement) : QString();
    }
}

void TMonsterWebView::reloadAll()
{
    // A hidden view skips the load; WndProc asks for it again when the view is shown.
    if (!Visible())
        return;
    TBaseElement *element = FNavi ? FNavi->SubSelectedElement() : FSelectedElement;
    if (element || !FCustomStartUrl.isEmpty()) {
        const TDarvoSubStateKind kind = TDarvoNavigation::GetNavigationSubStateKind(FNavi);
        const QString url = AddAuthTokenToUrl(PageUrlFor(kind, element));
        // With no address the page on screen and FLastLoadedElement stay as they were; the blank
        // page is only for having neither an element nor a start address.
        if (!url.isEmpty()) {
            FLastLoadedElement = element;
            Log(QStringLiteral("WebView: OpenUrl=") + HideUrlSecrets(url));
            OpenUrl(url);
        }
        return;
    }
    FLastLoadedElement = nullptr;
    OpenUrl(QStringLiteral("about:blank"));
}

QString TMonsterWebView::CurrentPageUrl() const
{
    return Chromium() ? Chromium()->Url() : QString();
}

void TMonsterWebView::DoRcvJSON(const QString &aText)
{
    TChromeWebView::DoRcvJSON(aText);
    Log(QStringLiteral("webView.RcvJSON"));
    // Only the web interface itself speaks for the client: the line comes from the main frame
    // of the page shown (a frame inside it never reaches here), and that page must be one of
    // the web interface's, by the address the engine has for it.
    const QString page = LastJSONPage();
    if (!IsWebInterfacePage(page)) {
        Log(QStringLiteral("webView.ignore.foreignPage/ ") + HideUrlSecrets(page));
        return;
    }
    TWebMaterial material;
    switch (ReadWebMaterial(aText, static_cast<Cardinal>(GetUTCUnixNow()), material)) {
    case wbvIgnored:
        return;
    case wbvUnknownPlacement:
        Log(QStringLiteral("webView.ignore.original_placement_id error forumID unknown/ strid=") + material.PlacementCode);
        return;
    case wbvMaterial:
        break;
    }
    if (FNavi && TDarvoNavigation::GetNavigationSubStateKind(FNavi) == bsskBrowserAddNoticeNews) {
        // A failed store is only logged, so the way back below is still taken.
        try {
            if (FNavi->Data().StoreWebMaterial(material, aText))
                Log(QStringLiteral("webView.AutoAddNoticeDone./id=") + QString::number(material.MaterialID));
        } catch (const std::exception &e) {
            Log(QStringLiteral("FAILED TO INSERT NOTICE/") + QString::fromUtf8(e.what()));
        }
    }
    if (!FNavi) {
        Log(QStringLiteral("webView.closeUp.errorGoBack"));
        return;
    }
    // Leaves the page (not back inside its own history).
    FNavi->goBack(true);
}

void TMonsterWebView::WndProc(TMessage &aMessage)
{
    switch (aMessage.Msg) {
    case MWV_RELOAD_ALL:
        reloadAll();
        return;
    case WMU_INNER_GO_BACK: {
        TWebBrowser *browser = Chromium();
        // Result 1 tells the sender that the step back was used up here. It stays 0 on the start
        // address or without history, and a message already answered is left alone.
        if (aMessage.Result == 0 && browser && browser->Url() != FCustomStartUrl && browser->CanGoBack()) {
            browser->GoBack();
            aMessage.Result = 1;
        }
        return;
    }
    default:
        break;
    }
    // The inherited handling runs first, so that Visible() below already reflects this message.
    TChromeWebView::WndProc(aMessage);
    const bool visible = Visible();
    // Only the change from hidden to shown reloads, and by a posted message, so the load starts
    // after the current one is finished.
    if (visible && !FWasVisible && HandleAllocated())
        PostMessage(Handle(), MWV_RELOAD_ALL, 0, 0);
    FWasVisible = visible;
}
