#pragma once
// The organisation's home page for the main window: whether there is one, its title, the one
// address or the links the home tiles page shows, and the extra links of the main menu. The
// organisation publishes them as a JSON text in one of its settings elements ("HOMEPAGE_JSON");
// this object reads that text and answers the main window's questions. Every change it makes
// is announced once on the bus (3263, wParam 121, lParam this object), and the windows follow.
// Main thread only.
#include "platform/WinTypes.h"

#include <QString>

#include <memory>
#include <vector>

class TBaseCatalogClient;
class TBaseElement;

// The bus message of an information provider that changed, and this provider's wParam.
constexpr UINT RM_INFO_PROVIDER_CHANGED = 3263;
constexpr WPARAM kHomePageInfoProvider = 121;

class TRecOneDarvoHomePageInfo
{
public:
    QString url;
    QString caption;
    bool openInApp = true;
};

class TDarvoHomePageInfo
{
public:
    TDarvoHomePageInfo() = default;
    virtual ~TDarvoHomePageInfo() = default;
    TDarvoHomePageInfo(const TDarvoHomePageInfo &) = delete;
    TDarvoHomePageInfo &operator=(const TDarvoHomePageInfo &) = delete;

    // Replaces every setting with those of the JSON text. An empty text on an object that
    // holds nothing changes nothing and announces nothing.
    void setContent(const QString &aJson);
    // The "HOMEPAGE_JSON" value of a settings element's content.
    void loadFromElContent(const QString &aElementContent);

    bool Enabled() const { return FEnabled; }
    bool IsOnlyOneUrl() const { return FIsOnlyOneUrl; }
    const QString &CaptionPage() const { return FCaptionPage; }
    const std::vector<std::unique_ptr<TRecOneDarvoHomePageInfo>> &Urls() const { return FUrls; }
    const std::vector<std::unique_ptr<TRecOneDarvoHomePageInfo>> &MenuItems() const { return FMenuItems; }
    // The single address, else the first link's, else empty.
    QString getFirstUrl() const;
    // Whether the first link with exactly this address opens outside the program; aDefault
    // without such a link.
    bool isExternalUrl(const QString &aUrl, bool aDefault) const;

    // The host of the network's mobile web client ("https://m.example"), where a home page of
    // type "app" lives; configuration of the deployment.
    QString MobileWebHost;
    // The signed-in user (0: nobody); the demo account sees other menu links than a member.
    Integer CurrentUserID = 0;
    // The catalogue the organisation's element is looked up in (nullptr before sign-in).
    TBaseCatalogClient *CatalogClient = nullptr;

    // The organisation the build is bound to: looked up (made when missing) on first use once
    // the sign-in set its ids and a catalogue is there; its avatar address is read then.
    virtual TBaseElement *MainCommunityElement();
    // The organisation as far as it was looked up (nothing is looked up here).
    TBaseElement *KnownMainCommunityElement() const { return FMainCommunityElement; }
    // The address of the organisation's full avatar, read from its content when not known.
    QString avatarFullForMainCommunityElement();
    // The organisation changed: its avatar address is read again.
    void reloadAfterMainCommunityElementChanged();

protected:
    // The ids of the organisation the build is bound to (0 when none).
    virtual Integer BoundElementID() const;
    virtual Integer BoundCatalogID() const;
    // An element's content as the catalogue database holds it.
    virtual QString ElementContent(TBaseElement *aElement) const;
    // Whether the signed-in user is the demo account: menu links are shown to one kind only.
    virtual bool CurrentUserIsDemo() const;
    // The address of a community's application page; empty without a mobile host.
    virtual QString AppUrl(Integer aCommunityID) const;

private:
    bool FEnabled = false;
    QString FOnlyOneUrl;
    bool FIsOnlyOneUrl = false;
    std::vector<std::unique_ptr<TRecOneDarvoHomePageInfo>> FUrls;
    std::vector<std::unique_ptr<TRecOneDarvoHomePageInfo>> FMenuItems;
    QString FCaptionPage;
    TBaseElement *FMainCommunityElement = nullptr;
    QString FAvaFullForMainCommunityElement;

    void AddUrl(const QString &aName, const QString &aHref, const QString &aOpenInApp);
    void AddMenuLink(const QString &aName, const QString &aHref, const QString &aShow);
};

// The settings text as it stands when it is JSON; otherwise the text that a JSON text
// stored in the wrong code page gives back (its UTF-8 bytes read as Windows-1251), when that
// one is JSON; otherwise the text as it stands.
QString DarvoHomePageJsonText(const QString &aText);
