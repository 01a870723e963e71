// The page bridge's reading of a page's line, the home page's tiles and the badge counters.
#include "ZUD/MainWindows/Data/DarvoHomePageInfo.h"
#include "ZUD/MainWindows/Data/DefPageTiles.h"
#include "ZUD/MainWindows/Data/WebBridge.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "tests/SDK/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

// Feeds the page bridge lines of JSON and checks which become a material, then covers the unread
// badge and the tiles of the home page. This helper assembles a line piece by piece so that a
// table row can drop or spoil one value and keep the rest valid. The reader returns a verdict and
// fills a TWebMaterial, whose fields a second test examines. The tile test turns settings text
// into a TDarvoHomePageInfo, passes it to DefPageTiles, and compares the resulting layout.
QString WebBridgeLine(const char *aStatus, const char *aErrorCode, const char *aMaterial, const QString &aPlacement,
                      const char *aExtra = "")
{
    QString s = QStringLiteral("{");
    const auto add = [&s](const QString &aPart) {
        // A size above 1 means something already follows the opening brace, so a comma is due.
        if (s.size() > 1)
            s += QLatin1Char(',');
        s += aPart;
    };
    // An empty argument leaves the key out altogether. Values go in unquoted, so true yields a
    // JSON boolean, while a row that wants a string brings its own quotes.
    if (*aStatus)
        add(QStringLiteral("\"status\":%1").arg(QLatin1String(aStatus)));
    if (*aErrorCode)
        add(QStringLiteral("\"error_code\":%1").arg(QLatin1String(aErrorCode)));
    if (*aMaterial)
        add(QStringLiteral("\"darvo_material_id\":%1").arg(QLatin1String(aMaterial)));
    // Tests for null, not for empty: QString() drops news_info, whereas any other placement, even
    // a meaningless one, is written. The creator is fixed as element 5 of catalogue 2, which the
    // author checks below rely on.
    if (!aPlacement.isNull())
        add(QStringLiteral("\"news_info\":{\"original_creator_id\":\"%1\",\"original_placement_id\":\"%2\"}")
                .arg(MakeElementCode(2, 5), aPlacement));
    if (*aExtra)
        add(QString::fromUtf8(aExtra));
    return s + QLatin1Char('}');
}

TEST(WebBridgeTest, ThePagesLineIsAMaterialOnlyWithEveryValueRight)
{
    const QString community = MakeElementCode(4, 77);
    struct TCase
    {
        const char *Name;
        QString Line;
        TWebBridgeVerdict Verdict;
    };
    // Two kinds of refusal are kept apart. A wrong or missing status, error code, material or
    // news_info is ignored, as is text that is no JSON object. When those are right but the
    // placement is not usable, the verdict is wbvUnknownPlacement. Catalogues 1, 2 and 4 are
    // accepted as placements, 3 is not.
    const TCase cases[] = {
        {"valid", WebBridgeLine("true", "0", "900", community), wbvMaterial},
        {"status as \"1\"", WebBridgeLine("\"1\"", "0", "900", community), wbvMaterial},
        {"organisation", WebBridgeLine("true", "0", "900", MakeElementCode(1, 3)), wbvMaterial},
        {"user", WebBridgeLine("true", "0", "900", MakeElementCode(2, 8)), wbvMaterial},
        {"status false", WebBridgeLine("false", "0", "900", community), wbvIgnored},
        {"status missing", WebBridgeLine("", "0", "900", community), wbvIgnored},
        {"error_code missing", WebBridgeLine("true", "", "900", community), wbvIgnored},
        {"error_code 5", WebBridgeLine("true", "5", "900", community), wbvIgnored},
        {"material 0", WebBridgeLine("true", "0", "0", community), wbvIgnored},
        {"material missing", WebBridgeLine("true", "0", "", community), wbvIgnored},
        {"news_info missing", WebBridgeLine("true", "0", "900", QString()), wbvIgnored},
        {"news_info not an object", QStringLiteral("{\"status\":true,\"error_code\":0,\"darvo_material_id\":9,\"news_info\":\"x\"}"), wbvIgnored},
        {"catalogue 3", WebBridgeLine("true", "0", "900", QStringLiteral("003000000008")), wbvUnknownPlacement},
        {"placement garbage", WebBridgeLine("true", "0", "900", QStringLiteral("abc")), wbvUnknownPlacement},
        {"not json", QStringLiteral("{not json"), wbvIgnored},
        {"an array", QStringLiteral("[1]"), wbvIgnored},
    };
    for (const TCase &c : cases) {
        // A fresh material for each row, so no row sees values left by another.
        TWebMaterial m;
        EXPECT_EQ(ReadWebMaterial(c.Line, 1000000, m), c.Verdict) << c.Name;
    }
}

TEST(WebBridgeTest, AMaterialCarriesItsIdsDateAndTitle)
{
    TWebMaterial m;
    // A failed read ends the test, as the fields would mean nothing.
    ASSERT_EQ(ReadWebMaterial(WebBridgeLine("true", "0", "900", MakeElementCode(4, 77),
                                            "\"original_creation_date\":1700000000,\"original_title\":\"Новость\""),
                              1000000, m),
              wbvMaterial);
    EXPECT_EQ(m.MaterialID, 900);
    EXPECT_EQ(m.ForumCatID, 4);
    EXPECT_EQ(m.ForumID, 77);
    EXPECT_EQ(m.AuthorCatID, 2);
    EXPECT_EQ(m.AuthorID, 5);
    // A date given by the page is taken as it stands, although it lies after the 1000000 passed as
    // the current time.
    EXPECT_EQ(m.CreationDate, 1700000000u);
    EXPECT_EQ(m.Title, QStringLiteral("Новость"));
    // Without a date: now less five seconds; without a title: empty.
    ASSERT_EQ(ReadWebMaterial(WebBridgeLine("true", "0", "901", MakeElementCode(4, 77)), 1000000, m), wbvMaterial);
    // 1000000 - 5 = 999995. The same object is reused from the first read, so this also shows that
    // the old date and title are overwritten.
    EXPECT_EQ(m.CreationDate, 999995u);
    EXPECT_TRUE(m.Title.isEmpty());
}

TEST(WebBridgeTest, BadgeCountersClearWhenNothingIsUnread)
{
    // A new object already reports a change count of 1 while its total is 0.
    TBadgeNaviInfo b;
    EXPECT_EQ(b.totalUnreadCount(), 0);
    EXPECT_EQ(b.ChangeCount(), 1);
    b.UpUnreadCount = 3, b.DownImportantUnreadCount = 2;
    // A positive total leaves the separate counters as they were, and they need not add up to it:
    // here 3 + 2 happens to give 5.
    b.SettotalUnreadCount(5);
    EXPECT_EQ(b.totalUnreadCount(), 5);
    EXPECT_EQ(b.UpUnreadCount, 3);
    EXPECT_EQ(b.DownImportantUnreadCount, 2);
    // The total keeps the -1 it was given, while the four separate counters go back to zero.
    b.SettotalUnreadCount(-1);
    EXPECT_EQ(b.totalUnreadCount(), -1);
    EXPECT_EQ(b.UpUnreadCount + b.UpImportantUnreadCount + b.DownUnreadCount + b.DownImportantUnreadCount, 0);
}

// Pins the demo question to false, so the tiles follow from the settings text and the arguments,
// not from a signed-in user.
class TTilesHomePage : public TDarvoHomePageInfo
{
protected:
    bool CurrentUserIsDemo() const override { return false; }
};

// Keeps the order of the tiles, so one comparison covers their number, captions and sequence.
QStringList TileCaptions(const TDefPageLayout &aLayout)
{
    QStringList out;
    for (const TDefPageTile &t : aLayout.Tiles)
        out << t.Caption;
    return out;
}

TEST(WebBridgeTest, HomeTilesByTheSettings)
{
    const QStringList defaults{QStringLiteral("Контакты"), QStringLiteral("Переписки"), QStringLiteral("Каналы"),
                               QStringLiteral("Сервисы"), QStringLiteral("Поиск")};
    QStringList withGuide = defaults;
    // Index 4 puts it after the fourth default tile and before the search tile, which stays last.
    withGuide.insert(4, QStringLiteral("Справочник"));

    // No settings: the default tiles; "Справочник" only for a member of an organisation.
    EXPECT_EQ(TileCaptions(DefPageTiles(nullptr, false, false)), defaults);
    // The third argument is the membership flag; nothing else differs from the call above.
    EXPECT_EQ(TileCaptions(DefPageTiles(nullptr, false, true)), withGuide);
    EXPECT_EQ(DefPageTiles(nullptr, false, false).Kind, cdpkNone);

    // One home address: its tile, then the default tiles, left-aligned.
    TTilesHomePage one;
    one.setContent(QStringLiteral(R"({"use_homepage":true,"homepage_type":"url","homepage_url":"https://h.example/feed"})"));
    const TDefPageLayout l1 = DefPageTiles(&one, true, false);
    // One configured tile ahead of the five defaults, six in all.
    EXPECT_EQ(TileCaptions(l1), QStringList{QStringLiteral("Домашняя страница")} + defaults);
    // A single address adds a tile but leaves the layout kind at cdpkNone; cdpkHomePage appears
    // below, with a list of links.
    EXPECT_EQ(l1.Kind, cdpkNone);
    EXPECT_TRUE(l1.Picture);
    EXPECT_TRUE(l1.Tiles.front().Configured);
    EXPECT_EQ(l1.Tiles.front().Url, QStringLiteral("https://h.example/feed"));
    EXPECT_EQ(l1.Tiles.front().Image, QStringLiteral("SVG_TAB_FORUMS_WHITE"));

    // Links: one tile each, in order, centred.
    TTilesHomePage links;
    links.setContent(QStringLiteral(R"({"use_homepage":true,"homepage_type":"links","homepage_links":[
        {"name":"Лента","href":"https://h.example/feed?x=1"},{"name":"Сервис","href":"https://h.example/app"},
        {"name":"О нас","href":"https://h.example/info"},{"name":"Сайт","href":"https://h.example/"}]})"));
    const TDefPageLayout l2 = DefPageTiles(&links, false, true);
    // Links replace the defaults instead of joining them. The membership flag is true here, yet no
    // guide tile appears.
    EXPECT_EQ(TileCaptions(l2), (QStringList{QStringLiteral("Лента"), QStringLiteral("Сервис"), QStringLiteral("О нас"),
                                             QStringLiteral("Сайт")}));
    EXPECT_EQ(l2.Kind, cdpkHomePage);
    QStringList images;
    for (const TDefPageTile &t : l2.Tiles)
        images << t.Image;
    // The image follows the address: feed, app and info each get their own, and a bare site
    // address falls back to the default link image. The query in feed?x=1 does not disturb the
    // match.
    EXPECT_EQ(images, (QStringList{QStringLiteral("SVG_TAB_FORUMS_WHITE"), QStringLiteral("SVG_MAIN_BTN_APPS"),
                                   QStringLiteral("SVG_TAB_INFO_WHITE"), QStringLiteral("SVG_DEFAULT_LINK")}));

    // Settings switched off: the defaults.
    TTilesHomePage off;
    off.setContent(QStringLiteral(R"({"use_homepage":false,"homepage_type":"url","homepage_url":"https://h.example/"})"));
    // The address is present but use_homepage is false, so it adds no tile.
    EXPECT_EQ(TileCaptions(DefPageTiles(&off, true, false)), defaults);
    // Passing true as the second argument gave a picture for the single address above; with the
    // settings off it does not.
    EXPECT_FALSE(DefPageTiles(&off, true, false).Picture);
}

} // namespace
