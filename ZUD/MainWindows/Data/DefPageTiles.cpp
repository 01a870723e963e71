#include "ZUD/MainWindows/Data/DefPageTiles.h"

#include "ZUD/MainWindows/Data/DarvoHomePageInfo.h"

namespace {

void AddDefaultDefPageTiles(std::vector<TDefPageTile> &aTiles, bool aUserGroupIsOrganisation)
{
    const auto add = [&aTiles](const char16_t *aCaption, Integer aLink, const char *aImage) {
        TDefPageTile t;
        t.Caption = QString::fromUtf16(aCaption);
        t.LinkID = aLink;
        t.Image = QLatin1String(aImage);
        aTiles.push_back(t);
    };
    add(u"Контакты", kDefPageLinkContacts, "SVG_DEF_PAGE_MENU_ITEM_CONTACTS");
    add(u"Переписки", kDefPageLinkMessages, "SVG_DEF_PAGE_MENU_ITEM_MESSAGES");
    add(u"Каналы", kDefPageLinkForums, "SVG_DEF_PAGE_MENU_ITEM_FORUMS");
    add(u"Сервисы", kDefPageLinkApps, "SVG_DEF_PAGE_MENU_ITEM_APPS");
    if (aUserGroupIsOrganisation)
        add(u"Справочник", kDefPageLinkGuide, "SVG_ACT_GUIDE$dark");
    add(u"Поиск", kDefPageLinkSearch, "SVG_DEF_PAGE_MENU_ITEM_SEARCH");
}

TDefPageTile ConfiguredDefPageTile(const QString &aCaption, const QString &aUrl)
{
    TDefPageTile t;
    t.Caption = aCaption;
    t.Url = aUrl;
    t.Image = DefPageTileImageForUrl(aUrl);
    t.Configured = true;
    return t;
}

} // namespace

QString DefPageTileImageForUrl(const QString &aUrl)
{
    QString path = aUrl;
    const int q = path.indexOf(QLatin1Char('?'));
    if (q >= 0)
        path.truncate(q);
    if (path.endsWith(QLatin1String("/feed")))
        return QStringLiteral("SVG_TAB_FORUMS_WHITE");
    if (path.endsWith(QLatin1String("/app")))
        return QStringLiteral("SVG_MAIN_BTN_APPS");
    if (path.endsWith(QLatin1String("/info")))
        return QStringLiteral("SVG_TAB_INFO_WHITE");
    return QStringLiteral("SVG_DEFAULT_LINK");
}

TDefPageLayout DefPageTiles(const TDarvoHomePageInfo *aHome, bool aHasPicture, bool aUserGroupIsOrganisation)
{
    TDefPageLayout out;
    if (aHome && aHome->Enabled()) {
        out.Kind = cdpkHomePage;
        out.Picture = aHasPicture;
        if (aHome->IsOnlyOneUrl()) {
            out.Tiles.push_back(ConfiguredDefPageTile(QStringLiteral("Домашняя страница"), aHome->getFirstUrl()));
            // The default tiles follow, in their own layout.
            out.Kind = cdpkNone;
            AddDefaultDefPageTiles(out.Tiles, aUserGroupIsOrganisation);
            return out;
        }
        for (const auto &u : aHome->Urls())
            out.Tiles.push_back(ConfiguredDefPageTile(u->caption, u->url));
        if (!out.Tiles.empty())
            return out;
        out.Kind = cdpkNone;
    }
    AddDefaultDefPageTiles(out.Tiles, aUserGroupIsOrganisation);
    return out;
}
