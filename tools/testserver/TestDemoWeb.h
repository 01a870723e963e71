#pragma once
// The demonstration's web side: what the network's web services answer the demo users, on
// the sign-in service's HTTPS port (its address aBase below, "https://127.0.0.1:PORT"):
// - the organisation tree and the search (TestWebCatalog.h), with the organisation's
//   channels and service in the search index;
// - the rights of the channels ("/feed/getAvailableActionsInChannel") and the settings pages
//   of 1001's profile and of the organisation ("/user/can_manage-ctl");
// - the organisation's home page: its settings element "DARVO_SETTINGS" names the portal
//   ("/portal"), whose tile the home page shows beside the usual ones, the service "Заявки"
//   (by the web client's address of an application, "/288000000703/app") as a link of the
//   main menu, and the shared folders on the demo's WebDAV server;
// - the service "Заявки" (community 4:703) opens "/apps/requests";
// - the pages that create an organisation, a community and a channel ("/create/company",
//   "/create/channel", "/feeds/create/org-channel", "/feeds/create/com-channel");
// - the version check offers build 65535, a package signed with the service's own key;
// - a WebDAV server (HTTPS, a certificate of its own) over a folder of demo files.
// The catalogue elements that name these addresses are posted again at each start when the
// addresses changed (a kept state holds the earlier ones, which go).
#include <QByteArray>
#include <QString>

#include <memory>

class TTestDavServer;
struct TTestHttpRequest;
struct TTestHttpResponse;

namespace kyttest {

class TKytTestServer;
class TTestSignInService;
class TTestWebCatalog;

class TDemoWeb
{
public:
    TDemoWeb(TKytTestServer &aServer, TTestSignInService &aWeb, TTestWebCatalog &aCatalog);
    ~TDemoWeb();
    TDemoWeb(const TDemoWeb &) = delete;
    TDemoWeb &operator=(const TDemoWeb &) = delete;

    // Sets it all up once the sign-in service listens; aFilesDir is the folder the WebDAV
    // server serves (made and given its demo files when missing). False with aError.
    bool Start(const QString &aFilesDir, QString &aError);
    void Stop();
    // The certificates a client must trust: the web service's and the WebDAV server's (PEM).
    QByteArray CertificatesPem() const;
    // The key the offered package is signed with (PEM, public half).
    QByteArray UpdatePublicKeyPem() const;
    QString BaseUrl() const;
    QString DavRootUrl() const;

    // The demo's own pages; false for any other address.
    bool HandlePage(const TTestHttpRequest &aRequest, TTestHttpResponse &aResponse) const;

private:
    void PostAddressElements();
    TKytTestServer &FServer;
    TTestSignInService &FWeb;
    TTestWebCatalog &FCatalog;
    std::unique_ptr<TTestDavServer> FDav;
};

// Catalogue elements it posts (the service 4:703 and the settings element "DARVO_SETTINGS").
inline constexpr int kDemoWebCatalogElements = 2;

// The organisation's home page settings (the JSON of "HOMEPAGE_JSON") with pages at aBase.
QString DemoHomePageJson(const QString &aBase);

} // namespace kyttest
