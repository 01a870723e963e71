#pragma once
// Which tiles the home page shows: the organisation's configured pages, or the default tiles
// that switch the main window's main state (and open the directory or the search).
#include "platform/WinTypes.h"

#include <QString>

#include <vector>

class TDarvoHomePageInfo;

enum TCustomDefPageKind { cdpkNone, cdpkHomePage };

// Link ids of the default tiles: below -10000 a main state (id + 10100), -2 the directory,
// -3 the search.
constexpr Integer kDefPageLinkContacts = -10098;
constexpr Integer kDefPageLinkMessages = -10097;
constexpr Integer kDefPageLinkForums = -10096;
constexpr Integer kDefPageLinkApps = -10094;
constexpr Integer kDefPageLinkGuide = -2;
constexpr Integer kDefPageLinkSearch = -3;
constexpr Integer kDefPageMainStateLinkBase = 10100;

struct TDefPageTile
{
    QString Caption;
    QString Image;
    Integer LinkID = 0; // a default tile's; 0 for a configured one (its Url is its link)
    QString Url;
    bool Configured = false;
};

struct TDefPageLayout
{
    TCustomDefPageKind Kind = cdpkNone;
    // The organisation's picture starts the column (the settings name one).
    bool Picture = false;
    std::vector<TDefPageTile> Tiles;
};

// aHome may be nullptr (no settings); aHasPicture: the settings' organisation has a full
// avatar address; aUserGroupIsOrganisation: "Справочник" is shown.
TDefPageLayout DefPageTiles(const TDarvoHomePageInfo *aHome, bool aHasPicture, bool aUserGroupIsOrganisation);
// Whether aUrl is longer than aPath and ends with it, or holds aPath + "?" after its first
// character (case-sensitive).
bool UrlEndsWithPath(const QString &aPath, const QString &aUrl);
// The picture of a web link by its path ("/feed" channels, "/app" applications, "/info"
// information, else the plain link): light for a configured home tile, dark for a link of
// the main menu.
QString GetIconNameForUrl(const QString &aUrl, bool aDark);
