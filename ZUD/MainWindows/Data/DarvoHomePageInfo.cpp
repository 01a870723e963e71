/*
 * Turns the organisation's settings text into the home page state the main window asks for.
 * loadFromElContent takes the JSON out of an element's content and hands it to setContent, which
 * drops the old state, fills the title, the single address or the links and the menu links,
 * settles whether the page counts as enabled, and posts the change. Links are filtered and
 * application addresses built while parsing, so CurrentUserID and MobileWebHost must be set before
 * setContent. Apart from that, the organisation's element and avatar address are looked up on
 * demand through CatalogClient and kept until an emptying text arrives.
 */
#include "ZUD/MainWindows/Data/DarvoHomePageInfo.h"

#include "SDK/AppPaths.h"
#include "SDK/KYTHandler.h"
#include "SDK/TextUtils.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "platform/CodePage1251.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

bool IsJsonObjectText(const QString &aText)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(aText.toUtf8(), &error);
    // A valid JSON array is turned down too, because setContent reads named values of an object.
    return error.error == QJsonParseError::NoError && doc.isObject();
}

// A value the settings give as text or as a number ("open_in_app": "0" or 0).
QString HomePageTextValue(const QJsonValue &aValue, const QString &aDefault)
{
    if (aValue.isString())
        return aValue.toString();
    if (aValue.isDouble())
        return QString::number(aValue.toInteger());
    if (aValue.isBool())
        return aValue.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // Reached for a missing key, null, an array or an object.
    return aDefault;
}

} // namespace

QString DarvoHomePageJsonText(const QString &aText)
{
    if (IsJsonObjectText(aText))
        return aText;
    // A text that went through a single-byte code page on its way here: its bytes are the
    // UTF-8 of the real text. Only a text that fails as it stands is mended, so a correct
    // Cyrillic title is never taken apart.
    const QString mended = QString::fromUtf8(WideToCP1251(aText));
    // When neither reading is an object the text comes back unchanged, and setContent then leaves
    // everything cleared.
    return IsJsonObjectText(mended) ? mended : aText;
}

void TDarvoHomePageInfo::loadFromElContent(const QString &aElementContent)
{
    setContent(GetContentTagValue(QStringLiteral("HOMEPAGE_JSON"), aElementContent, QString()));
}

void TDarvoHomePageInfo::setContent(const QString &aJson)
{
    const bool holdsNothing = !FEnabled && FUrls.empty() && FMenuItems.empty() && FOnlyOneUrl.isEmpty();
    if (holdsNothing && aJson.isEmpty())
        return;
    // Emptied (another user signs in): the organisation and its picture are looked up again.
    if (aJson.isEmpty()) {
        // The pointer is only dropped; this class does not delete the element. A non-empty text
        // keeps both the element and the avatar address.
        FMainCommunityElement = nullptr;
        FAvaFullForMainCommunityElement.clear();
    }
    FEnabled = false;
    FUrls.clear();
    FMenuItems.clear();
    FOnlyOneUrl.clear();
    FCaptionPage.clear();
    const QJsonDocument doc = QJsonDocument::fromJson(DarvoHomePageJsonText(aJson).toUtf8());
    if (doc.isObject()) {
        const QJsonObject o = doc.object();
        // Only a JSON true enables the page: toBool gives the default for a number or a string, so
        // 1 or "true" counts as off.
        FEnabled = o.value(QStringLiteral("use_homepage")).toBool(false);
        FCaptionPage = o.value(QStringLiteral("homepage_title")).toString();
        // With the page switched off, the title is still kept, but neither the links nor the menu
        // links are read.
        if (FEnabled) {
            const QString type = o.value(QStringLiteral("homepage_type")).toString();
            if (type == QLatin1String("url")) {
                FOnlyOneUrl = o.value(QStringLiteral("homepage_url")).toString();
            } else if (type == QLatin1String("app")) {
                const auto app = static_cast<Integer>(o.value(QStringLiteral("homepage_app")).toInteger(0));
                // A missing or non-numeric id reads as 0 and gives no address, which leaves the
                // page disabled below.
                if (app != 0)
                    FOnlyOneUrl = AppUrl(app);
            } else if (type == QLatin1String("links")) {
                for (const QJsonValue &v : o.value(QStringLiteral("homepage_links")).toArray()) {
                    // An entry that is not an object is passed over and the rest are still read.
                    if (!v.isObject())
                        continue;
                    const QJsonObject l = v.toObject();
                    AddUrl(l.value(QStringLiteral("name")).toString(), l.value(QStringLiteral("href")).toString(),
                           HomePageTextValue(l.value(QStringLiteral("open_in_app")), QStringLiteral("1")));
                }
            }
            for (const QJsonValue &v : o.value(QStringLiteral("menu_extra_links")).toArray()) {
                if (!v.isObject())
                    continue;
                const QJsonObject l = v.toObject();
                AddMenuLink(l.value(QStringLiteral("name")).toString(), l.value(QStringLiteral("href")).toString(),
                            HomePageTextValue(l.value(QStringLiteral("show")), QString()));
            }
        }
    }
    FIsOnlyOneUrl = !FOnlyOneUrl.isEmpty();
    // An enabled page needs something to show: use_homepage true with nothing but menu_extra_links
    // ends as false, while FMenuItems keeps its links.
    if (FEnabled)
        FEnabled = FIsOnlyOneUrl || !FUrls.empty();
    // Posted last, when all fields agree. The message carries this object's bare address, so the
    // object must still exist when a receiver uses it.
    PostKYTMessage(RM_INFO_PROVIDER_CHANGED, kHomePageInfoProvider, reinterpret_cast<LPARAM>(this));
}

void TDarvoHomePageInfo::AddUrl(const QString &aName, const QString &aHref, const QString &aOpenInApp)
{
    if (aHref.isEmpty())
        return;
    auto rec = std::make_unique<TRecOneDarvoHomePageInfo>();
    rec->url = aHref;
    rec->caption = aName.isEmpty() ? aHref : aName;
    // Only "1" opens inside: 1, true and a missing value all arrive here as "1", while "0" or
    // "yes" give false.
    rec->openInApp = aOpenInApp == QLatin1String("1");
    FUrls.push_back(std::move(rec));
}

void TDarvoHomePageInfo::AddMenuLink(const QString &aName, const QString &aHref, const QString &aShow)
{
    const bool demo = CurrentUserIsDemo();
    // Any other value of "show", including none, lets both kinds of user see the link. The choice
    // is made here once, so a later change of CurrentUserID does not refilter FMenuItems.
    if ((aShow == QLatin1String("unauthorized") && !demo) || (aShow == QLatin1String("authorized") && demo))
        return;
    if (aHref.isEmpty())
        return;
    auto rec = std::make_unique<TRecOneDarvoHomePageInfo>();
    rec->url = aHref;
    rec->caption = aName.isEmpty() ? aHref : aName;
    // Menu links always open through the one link opener, wherever they lead.
    FMenuItems.push_back(std::move(rec));
}

QString TDarvoHomePageInfo::getFirstUrl() const
{
    if (!FOnlyOneUrl.isEmpty())
        return FOnlyOneUrl;
    return FUrls.empty() ? QString() : FUrls.front()->url;
}

bool TDarvoHomePageInfo::isExternalUrl(const QString &aUrl, bool aDefault) const
{
    // The same address may be listed twice; the first entry decides. The single address is not in
    // FUrls, so it normally gets aDefault.
    for (const auto &rec : FUrls)
        if (rec->url == aUrl)
            return !rec->openInApp;
    return aDefault;
}

bool TDarvoHomePageInfo::CurrentUserIsDemo() const
{
    // Nobody signed in counts as demo, so "unauthorized" links show then as well.
    return CurrentUserID == 0 || CurrentUserID == kDemoUserID;
}

QString TDarvoHomePageInfo::AppUrl(Integer aCommunityID) const
{
    if (MobileWebHost.isEmpty())
        return QString();
    QString host = MobileWebHost;
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host + QStringLiteral("/%1/app").arg(MakeElementCode(4, aCommunityID));
}

Integer TDarvoHomePageInfo::BoundElementID() const
{
    return OneOrgElementID();
}

Integer TDarvoHomePageInfo::BoundCatalogID() const
{
    return OneOrgCatalogID();
}

QString TDarvoHomePageInfo::ElementContent(TBaseElement *aElement) const
{
    return CatalogClient && aElement ? CatalogClient->ADOGetElementContent(aElement->ElID(), aElement->CatID()) : QString();
}

TBaseElement *TDarvoHomePageInfo::MainCommunityElement()
{
    if (FMainCommunityElement)
        return FMainCommunityElement;
    const Integer id = BoundElementID();
    const Integer cat = BoundCatalogID();
    // Nothing is remembered on this way out, so a later call tries again once the ids and the
    // catalogue are there.
    if (id == 0 || cat == 0 || !CatalogClient)
        return nullptr;
    FMainCommunityElement = CatalogClient->EnsureElementByIDAndCatID(id, cat);
    // The field is already set here, which matters: the reload comes back into this method through
    // avatarFullForMainCommunityElement and must leave at the first check instead of looking up
    // again.
    if (FMainCommunityElement)
        reloadAfterMainCommunityElementChanged();
    return FMainCommunityElement;
}

QString TDarvoHomePageInfo::avatarFullForMainCommunityElement()
{
    // Empty means not known, so an organisation without an avatar has its content read again at
    // each call.
    if (FAvaFullForMainCommunityElement.isEmpty())
        if (TBaseElement *element = MainCommunityElement())
            FAvaFullForMainCommunityElement = GetAvatarUrlFromContentReverse(ElementContent(element));
    return FAvaFullForMainCommunityElement;
}

void TDarvoHomePageInfo::reloadAfterMainCommunityElementChanged()
{
    FAvaFullForMainCommunityElement.clear();
    avatarFullForMainCommunityElement();
}
