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
    t.Image = GetIconNameForUrl(aUrl, false);
    t.Configured = true;
    return t;
}

} // namespace

bool UrlEndsWithPath(const QString &aPath, const QString &aUrl)
{
    if (aUrl.size() <= aPath.size())
        return false;
    if (aUrl.endsWith(aPath))
        return true;
    return aUrl.indexOf(aPath + QLatin1Char('?'), 1) > 0;
}

QString GetIconNameForUrl(const QString &aUrl, bool aDark)
{
    static constexpr struct
    {
        const char *Path, *Dark, *Light;
    } kIcons[] = {// static: constant
                  {"/feed", "SVG_TAB_FORUMS_DARK", "SVG_TAB_FORUMS_WHITE"},
                  {"/app", "SVG_DEF_PAGE_MENU_ITEM_APPS", "SVG_MAIN_BTN_APPS"},
                  {"/info", "SVG_TAB_INFO_DARK", "SVG_TAB_INFO_WHITE"}};
    for (const auto &icon : kIcons)
        if (UrlEndsWithPath(QLatin1String(icon.Path), aUrl))
            return QLatin1String(aDark ? icon.Dark : icon.Light);
    return aDark ? QStringLiteral("SVG_DEFAULT_LINK_DARK") : QStringLiteral("SVG_DEFAULT_LINK");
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
