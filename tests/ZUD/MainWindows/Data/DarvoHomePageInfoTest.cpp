// The home page settings read from the organisation's JSON text: the table of texts and what
// they give, the Cyrillic title kept, a broken code page mended only when the text fails, and
// the announcement on the bus once per change.
#include "SDK/KYTHandler.h"
#include "ZUD/MainWindows/Data/DarvoHomePageInfo.h"
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "tests/support/ScopedServices.h"

#include <QTemporaryDir>
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <vector>

using kyttest::WaitUntil;

namespace {

// A member or the demo account, as the menu links ask.
class THomePageForUser : public TDarvoHomePageInfo
{
public:
    explicit THomePageForUser(bool aDemo) { CurrentUserID = aDemo ? 10000 : 1001; }
};

// Every 3263 posted until a marker comes after them.
std::vector<LPARAM> HomePagePostsDuring(const std::function<void()> &aAct)
{
    std::vector<LPARAM> posts;
    bool done = false;
    TKYTEvents listener;
    listener.SetOnKYTMessage([&posts, &done](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_INFO_PROVIDER_CHANGED && aMsg.WParam == kHomePageInfoProvider)
            posts.push_back(aMsg.LParam);
        else if (aMsg.Msg == RM_CATALOG_CHANGED && aMsg.WParam == 4242)
            done = true;
    });
    aAct();
    PostKYTMessage(RM_CATALOG_CHANGED, 4242, 0, false);
    EXPECT_TRUE(WaitUntil([&done] { return done; }));
    return posts;
}

} // namespace

TEST(DarvoHomePageInfoTest, TheSettingsTable)
{
    struct TRow {
        const char *Json;
        bool Demo;
        bool Enabled;
        bool OnlyOne;
        const char *FirstUrl;
        int Links;
        int MenuLinks;
    };
    const TRow rows[] = {
        {"", false, false, false, "", 0, 0},
        {"not json", false, false, false, "", 0, 0},
        {R"({"use_homepage":false,"homepage_type":"url","homepage_url":"https://a"})", false, false, false, "", 0, 0},
        {R"({"use_homepage":true,"homepage_type":"url","homepage_url":"https://a"})", false, true, true, "https://a", 0, 0},
        {R"({"use_homepage":true,"homepage_type":"url","homepage_url":""})", false, false, false, "", 0, 0},
        {R"({"use_homepage":true,"homepage_type":"app","homepage_app":0})", false, false, false, "", 0, 0},
        {R"({"use_homepage":true,"homepage_type":"links","homepage_links":[]})", false, false, false, "", 0, 0},
        {R"({"use_homepage":true,"homepage_type":"links","homepage_links":[5,{"name":"A","href":""},{"name":"","href":"https://b"}]})",
         false, true, false, "https://b", 1, 0},
        {R"({"use_homepage":true,"homepage_type":"links","homepage_links":[{"href":"https://c"}],
             "menu_extra_links":[{"name":"M1","href":"https://m1","show":"authorized"},
                                 {"name":"M2","href":"https://m2","show":"unauthorized"},
                                 {"name":"M3","href":"https://m3"},{"name":"M4","href":""}]})",
         false, true, false, "https://c", 1, 2},
        {R"({"use_homepage":true,"homepage_type":"links","homepage_links":[{"href":"https://c"}],
             "menu_extra_links":[{"name":"M1","href":"https://m1","show":"authorized"},
                                 {"name":"M2","href":"https://m2","show":"unauthorized"},
                                 {"name":"M3","href":"https://m3"}]})",
         true, true, false, "https://c", 1, 2},
    };
    for (const TRow &r : rows) {
        SCOPED_TRACE(r.Json);
        THomePageForUser info(r.Demo);
        info.setContent(QString::fromUtf8(r.Json));
        EXPECT_EQ(info.Enabled(), r.Enabled);
        EXPECT_EQ(info.IsOnlyOneUrl(), r.OnlyOne);
        EXPECT_EQ(info.getFirstUrl(), QString::fromUtf8(r.FirstUrl));
        EXPECT_EQ(static_cast<int>(info.Urls().size()), r.Links);
        EXPECT_EQ(static_cast<int>(info.MenuItems().size()), r.MenuLinks);
    }
}

TEST(DarvoHomePageInfoTest, MenuLinksShownToTheirKindOfUser)
{
    const QString json = QStringLiteral(R"({"use_homepage":true,"homepage_type":"url","homepage_url":"https://h",
        "menu_extra_links":[{"name":"Member","href":"https://m","show":"authorized"},
                            {"name":"Guest","href":"https://g","show":"unauthorized"}]})");
    for (bool demo : {false, true}) {
        THomePageForUser info(demo);
        info.setContent(json);
        ASSERT_EQ(info.MenuItems().size(), 1u);
        EXPECT_EQ(info.MenuItems().front()->caption, demo ? QStringLiteral("Guest") : QStringLiteral("Member"));
    }
}

TEST(DarvoHomePageInfoTest, OpenInAppDecidesWhetherALinkIsExternal)
{
    THomePageForUser info(false);
    info.setContent(QStringLiteral(R"({"use_homepage":true,"homepage_type":"links","homepage_links":[
        {"name":"In","href":"https://in"},{"name":"Out","href":"https://out","open_in_app":"0"}]})"));
    EXPECT_FALSE(info.isExternalUrl(QStringLiteral("https://in"), true));
    EXPECT_TRUE(info.isExternalUrl(QStringLiteral("https://out"), false));
    // An address that is no link gets the default either way.
    EXPECT_TRUE(info.isExternalUrl(QStringLiteral("https://other"), true));
    EXPECT_FALSE(info.isExternalUrl(QStringLiteral("https://other"), false));
}

TEST(DarvoHomePageInfoTest, ACyrillicTitleSurvivesAsItStands)
{
    const QString json = QStringLiteral(R"({"use_homepage":true,"homepage_title":"Главная страница","homepage_type":"url","homepage_url":"https://h"})");
    THomePageForUser info(false);
    info.setContent(json);
    EXPECT_EQ(info.CaptionPage(), QStringLiteral("Главная страница"));
    EXPECT_TRUE(info.Enabled());
    // A text that parses is never run through the code page: the same text comes back.
    EXPECT_EQ(DarvoHomePageJsonText(json), json);
    // One that fails both as it stands and mended is left as it is, and gives nothing.
    const QString broken = QStringLiteral("{\"use_homepage\":true,\"homepage_title\":\"Главная");
    EXPECT_EQ(DarvoHomePageJsonText(broken), broken);
    info.setContent(broken);
    EXPECT_FALSE(info.Enabled());
    EXPECT_TRUE(info.CaptionPage().isEmpty());
}

TEST(DarvoHomePageInfoTest, ContentTagOfASettingsElement)
{
    THomePageForUser info(false);
    info.loadFromElContent(QStringLiteral(
        R"(<X>1</X><HOMEPAGE_JSON>{"use_homepage":true,"homepage_type":"url","homepage_url":"https://tag"}</HOMEPAGE_JSON>)"));
    EXPECT_EQ(info.getFirstUrl(), QStringLiteral("https://tag"));
}

TEST(DarvoHomePageInfoTest, EveryChangeIsAnnouncedOnceAndASecondClearNotAtAll)
{
    THomePageForUser info(false);
    const auto self = reinterpret_cast<LPARAM>(&info);
    EXPECT_EQ(HomePagePostsDuring([&] {
                  info.setContent(QStringLiteral(R"({"use_homepage":true,"homepage_type":"url","homepage_url":"https://h"})"));
              }),
              std::vector<LPARAM>{self});
    EXPECT_EQ(HomePagePostsDuring([&] { info.setContent(QString()); }), std::vector<LPARAM>{self});
    EXPECT_FALSE(info.Enabled());
    EXPECT_TRUE(HomePagePostsDuring([&] { info.setContent(QString()); }).empty());
    // Invalid JSON still announces the (empty) settings.
    EXPECT_EQ(HomePagePostsDuring([&] { info.setContent(QStringLiteral("{broken")); }), std::vector<LPARAM>{self});
}

namespace {

// The home page of a build bound to organisation 77 of catalogue 4.
class THomePageOfABuild : public TDarvoHomePageInfo
{
protected:
    Integer BoundElementID() const override { return 77; }
    Integer BoundCatalogID() const override { return 4; }
};

} // namespace

// The organisation's element is looked up once a catalogue is there, its full avatar read
// from its stored content; an emptied settings object (another user) reads it again.
TEST(DarvoHomePageInfoTest, TheOrganisationAndItsFullAvatarComeFromTheCatalogue)
{
    kyttest::TScopedServices<TSDKServices, TSessionServices, TCatalogServices> services;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TBaseCatalogClient client;
    client.SetDbPath(dir.path());
    ASSERT_TRUE(client.OpenDB());
    const auto store = [&](const QString &aContent) {
        ASSERT_TRUE(client.DBBridge()->ExecuteSQL(QStringLiteral("DELETE FROM ELEMENTS WHERE EL_CAT_ID = 4 AND EL_ID = 77"), QString(), {}));
        ASSERT_TRUE(client.DBBridge()->ExecuteSQL(
            QStringLiteral("INSERT INTO ELEMENTS (EL_CAT_ID, EL_ID, EL_NAME, EL_DATE, EL_CONTENT, EL_STATE) VALUES (4, 77, ?, 0, ?, 0)"),
            QString(), {QStringLiteral("Ромашка"), aContent}));
    };
    store(QStringLiteral("<avatar80>small</avatar80><avatar_full>big</avatar_full>"));

    THomePageOfABuild home;
    EXPECT_EQ(home.MainCommunityElement(), nullptr);
    home.CatalogClient = &client;
    TBaseElement *org = home.MainCommunityElement();
    ASSERT_NE(org, nullptr);
    EXPECT_EQ(org->ElID(), 77);
    EXPECT_EQ(org->CatID(), 4);
    EXPECT_EQ(home.avatarFullForMainCommunityElement(), QStringLiteral("big"));

    // Known addresses are kept until the element changes or the user does.
    store(QStringLiteral("<avatar_full>new</avatar_full>"));
    EXPECT_EQ(home.avatarFullForMainCommunityElement(), QStringLiteral("big"));
    home.setContent(QStringLiteral(R"({"use_homepage":true,"homepage_type":"url","homepage_url":"https://h"})"));
    EXPECT_EQ(home.avatarFullForMainCommunityElement(), QStringLiteral("big"));
    // The next user's page looks the organisation up again and reads what is stored now.
    home.setContent(QString());
    EXPECT_EQ(home.avatarFullForMainCommunityElement(), QStringLiteral("new"));
    EXPECT_EQ(home.MainCommunityElement(), org);
    store(QStringLiteral("<avatar_full>newer</avatar_full>"));
    home.reloadAfterMainCommunityElementChanged();
    EXPECT_EQ(home.avatarFullForMainCommunityElement(), QStringLiteral("newer"));
}
