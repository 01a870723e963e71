// Inner links of the web client: addresses taken apart, the places they name, the place
// opened instead of a browser (and the browser when the client cannot show it), and the
// addresses built for a place.
#include "ZUD/UIServices/InnerLinks.h"
#include "ZUD/UIServices/KytLinks.h"
#include "ZUD/UIServices/UIServicesSet.h"

#include "SDK/WebAuthUrls.h"
#include "SDK/ui/LinkOpener.h"
#include "SDK/ui/SDKUIServices.h"
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/ScopedServices.h"

#include <gtest/gtest.h>

namespace {

// SetUp makes this the host of the web client, so the results do not depend on the configured one.
const QString kInnerHost = QStringLiteral("m.darvonet.ru");

// One place that was opened. Both ids are 0 when the place has no element, and the comparison lets
// a test check a whole sequence, order included.
struct TInnerOpened
{
    TDarvoMainStateKind Main;
    TDarvoSubStateKind Sub;
    Integer CatID;
    Integer ElID;
    bool operator==(const TInnerOpened &) const = default;
};

// Elements from a catalogue client (placeholders for unknown ones); what was opened.
class TInnerTestHost : public TInnerLinkHost
{
public:
    // Neither pointer is owned: the client and the list have to outlive this host.
    TInnerTestHost(TBaseCatalogClient *aClient, std::vector<TInnerOpened> *aOpened) : FClient(aClient), FOpened(aOpened) {}
    TBaseElement *EnsureElement(Integer aCatID, Integer aElID) override
    {
        // The catalogue takes the element first and the category second, the reverse of this
        // method's own order.
        return FClient->EnsureElementByIDAndCatID(aElID, aCatID);
    }
    // Element 77 is the only one that counts as an application, so the same address ending in /app
    // can be tried with and without success.
    bool IsOpenableApp(TBaseElement *aElement) override { return aElement->ElID() == 77; }
    void ShowSettings() override { FOpened->push_back({bmskNone, bsskGlobalSettings, 0, 0}); }
    void ShowGlobalSearch() override { FOpened->push_back({bmskNone, bsskGlobalSearch, 0, 0}); }
    void ShowMainFormPage(TDarvoMainStateKind aMain, TDarvoSubStateKind aSub, TBaseElement *aElement) override
    {
        FOpened->push_back({aMain, aSub, aElement ? aElement->CatID() : 0, aElement ? aElement->ElID() : 0});
    }

private:
    TBaseCatalogClient *FClient;
    std::vector<TInnerOpened> *FOpened;
};

// Takes the place of the browser: it notes the address and reports success, so that no real
// browser is started.
class TInnerRecordingOpener : public TLinkOpener
{
public:
    explicit TInnerRecordingOpener(QStringList *aOpened) : FOpened(aOpened) {}
    bool OpenLink(const QString &aUrl) override
    {
        *FOpened << aUrl;
        return true;
    }

private:
    QStringList *FOpened;
};

class InnerLinksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The host is a global setting. It is saved before it is changed and put back in TearDown.
        FSavedHost = WebMobileHost();
        SetWebMobileHost(kInnerHost);
        FClient = std::make_unique<TBaseCatalogClient>();
        TUIServicesSet::Current()->InnerLinks = std::make_unique<TInnerTestHost>(FClient.get(), &FOpened);
        SetLinkOpener(std::make_unique<TInnerRecordingOpener>(&FBrowser));
    }
    void TearDown() override
    {
        // The order matters: the link host holds a plain pointer to the client and has to go
        // first. The opener is dropped as well, since it writes into a list that ends with the
        // fixture.
        TUIServicesSet::Current()->InnerLinks.reset();
        FClient.reset();
        SetLinkOpener(nullptr);
        SetWebMobileHost(FSavedHost);
    }

    kyttest::TScopedServices<TSDKServices, TSessionServices, TCatalogServices, TSDKUIServices, TUIServicesSet> FServices;
    std::unique_ptr<TBaseCatalogClient> FClient;
    std::vector<TInnerOpened> FOpened;
    QStringList FBrowser;
    QString FSavedHost;
};

TEST_F(InnerLinksTest, AnAddressIsTakenApartIntoItsParts)
{
    // The host is compared without regard to case. The parts keep the spelling of the address,
    // while the section is returned in lower case: Message is read as message.
    const auto object = ParseDarvoInnerLink(QStringLiteral("https://M.DarvoNet.ru/281000000123/Message/55/x"));
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->MDarvoPrefixAvailable());
    EXPECT_EQ(object->Params(), (QStringList{QStringLiteral("M.DarvoNet.ru"), QStringLiteral("281000000123"),
                                             QStringLiteral("Message"), QStringLiteral("55"), QStringLiteral("x")}));
    EXPECT_EQ(object->Zariraz(), QStringLiteral("281000000123"));
    // One number in the address carries both ids: 281000000123 gives category 2 and element 123.
    EXPECT_EQ(object->ElementCatId(), 2);
    EXPECT_EQ(object->ElementId(), 123);
    EXPECT_EQ(object->SingleObjectSection(), QStringLiteral("message"));
    EXPECT_EQ(object->SingleObjectId(), QStringLiteral("55"));
    // A section followed by an object id is reported as a single object, so the element section
    // stays empty.
    EXPECT_TRUE(object->ElementSection().isEmpty());
    EXPECT_EQ(object->SingleObjectSerId(), -1);
    EXPECT_EQ(object->SingleObjectNumId(), -1);

    // Neither a scheme nor the bare host is needed: a sub-domain without https is taken apart as
    // well.
    const auto section = ParseDarvoInnerLink(QStringLiteral("web.m.darvonet.ru/dialogs"));
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(section->MDarvoPrefixAvailable());
    EXPECT_EQ(section->GlobalSection(), QStringLiteral("dialogs"));
    EXPECT_EQ(section->ElementId(), -1);

    // An id that is not a number spoils what follows it too: the element is -1 and info is not
    // taken as its section. The result is still an object, whereas blank text gives null.
    const auto bad = ParseDarvoInnerLink(QStringLiteral("https://m.darvonet.ru/28x/info"));
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->ElementId(), -1);
    EXPECT_TRUE(bad->ElementSection().isEmpty());
    EXPECT_EQ(ParseDarvoInnerLink(QStringLiteral("  ")), nullptr);
}

struct TInnerStateCase
{
    const char16_t *Link;
    // 1 means that a place was found, 0 that the address is on our host but names no place the
    // client can show, and -1 that the host is a foreign one.
    Integer State;
    TDarvoMainStateKind Main;
    TDarvoSubStateKind Sub;
    Integer ElID;
};

TEST_F(InnerLinksTest, EachAddressNamesItsPlaceOrNone)
{
    // Parts after a known place do not matter: feeds/x is read as feeds and info/more as info. The
    // two /app rows differ only in the element, of which 77 is an application and 123 is not.
    const TInnerStateCase cases[] = {
        {u"https://m.darvonet.ru/home", 1, bmskHome, bsskNone, 0},
        {u"m.darvonet.ru/contacts", 1, bmskContacts, bsskNone, 0},
        {u"http://m.darvonet.ru/dialogs", 1, bmskLastMsgs, bsskNone, 0},
        {u"https://m.darvonet.ru/feeds/x", 1, bmskLines, bsskNone, 0},
        {u"https://m.darvonet.ru/apps", 1, bmskApps, bsskNone, 0},
        {u"https://m.darvonet.ru/settings", 1, bmskNone, bsskGlobalSettings, 0},
        {u"https://m.darvonet.ru/search", 1, bmskNone, bsskGlobalSearch, 0},
        {u"https://m.darvonet.ru/281000000123/dialog", 1, bmskNone, bsskMessages, 123},
        {u"https://m.darvonet.ru/281000000123/feed", 1, bmskNone, bsskLines, 123},
        {u"https://m.darvonet.ru/281000000123/info/more", 1, bmskNone, bsskInfo, 123},
        {u"https://m.darvonet.ru/281000000077/app", 1, bmskNone, bsskBrowserApp, 77},
        // Not a known application, a section the client does not know, an object alone.
        {u"https://m.darvonet.ru/281000000123/app", 0, bmskNone, bsskNone, 0},
        {u"https://m.darvonet.ru/281000000123/photos", 0, bmskNone, bsskNone, 0},
        {u"https://m.darvonet.ru/281000000123/post/9", 0, bmskNone, bsskNone, 0},
        {u"https://m.darvonet.ru/photos", 0, bmskNone, bsskNone, 0},
        // Another host, even one that ends like ours without a dot before it.
        {u"https://example.org/home", -1, bmskNone, bsskNone, 0},
        {u"https://xm.darvonet.ru/home", -1, bmskNone, bsskNone, 0},
        // A sub-domain is ours; a host that only holds our name in its middle is not.
        {u"https://web.m.darvonet.ru/dialogs", 1, bmskLastMsgs, bsskNone, 0},
        {u"https://a.m.darvonet.ru.evil.example/dialogs", -1, bmskNone, bsskNone, 0},
        {u"evil.example.m.darvonet.ruhost/settings", -1, bmskNone, bsskNone, 0},
    };
    for (const TInnerStateCase &c : cases) {
        const QString link = QString::fromUtf16(c.Link);
        // The outputs start with wrong values and a pointer that must not be followed. An address
        // without a place therefore passes only if the function clears all three of them itself.
        TDarvoMainStateKind main = bmskLines;
        TDarvoSubStateKind sub = bsskLines;
        TBaseElement *element = reinterpret_cast<TBaseElement *>(1);
        EXPECT_EQ(GetInnerLinkState(link, main, sub, element), c.State) << link.toStdString();
        EXPECT_EQ(main, c.Main) << link.toStdString();
        EXPECT_EQ(sub, c.Sub) << link.toStdString();
        EXPECT_EQ(element ? element->ElID() : 0, c.ElID) << link.toStdString();
    }
}

TEST_F(InnerLinksTest, AClickedPlaceOpensInTheClientAndAnyOtherInTheBrowser)
{
    const QStringList links = {
        QStringLiteral("https://m.darvonet.ru/dialogs"),
        QStringLiteral("https://m.darvonet.ru/281000000123/info"),
        QStringLiteral("https://m.darvonet.ru/settings"),
        QStringLiteral("https://m.darvonet.ru/search"),
        QStringLiteral("https://m.darvonet.ru/281000000123/photos"),
        QStringLiteral("https://example.org/home"),
    };
    // The result is true whichever way the link went, so only the two lists below tell the client
    // and the browser apart.
    for (const QString &link : links)
        EXPECT_TRUE(OpenKytUrl(nullptr, link)) << link.toStdString();
    EXPECT_EQ(FOpened, (std::vector<TInnerOpened>{{bmskLastMsgs, bsskNone, 0, 0},
                                                  {bmskNone, bsskInfo, 2, 123},
                                                  {bmskNone, bsskGlobalSettings, 0, 0},
                                                  {bmskNone, bsskGlobalSearch, 0, 0}}));
    // The first address is on our host, but photos is not a section the client knows, so it goes
    // to the browser like the foreign one.
    EXPECT_EQ(FBrowser, (QStringList{QStringLiteral("https://m.darvonet.ru/281000000123/photos"),
                                     QStringLiteral("https://example.org/home")}));

    // Without the program's windows every address goes to the browser.
    TUIServicesSet::Current()->InnerLinks.reset();
    // Without a host the inner call refuses the link, and it is this refusal that lets OpenKytUrl
    // fall back to the browser.
    EXPECT_FALSE(OpenDarvoInnerLink(QStringLiteral("https://m.darvonet.ru/dialogs")));
    EXPECT_TRUE(OpenKytUrl(nullptr, QStringLiteral("https://m.darvonet.ru/dialogs")));
    EXPECT_EQ(FBrowser.last(), QStringLiteral("https://m.darvonet.ru/dialogs"));
    // Still the four places from before: the last link did not reach the client.
    EXPECT_EQ(FOpened.size(), 4u);
}

TEST_F(InnerLinksTest, APlaceGivesItsAddress)
{
    const TBaseElement &user = *FClient->EnsureElementByIDAndCatID(123, 2);
    // The client makes a placeholder for this one too, but no address can be built for an element
    // of category 99.
    const TBaseElement &nowhere = *FClient->EnsureElementByIDAndCatID(5, 99);
    QString link;
    // Blanks around the extra path are trimmed, while the slash inside it is kept.
    BuildInnerLink(QStringLiteral("dialogs"), QStringLiteral(" a/b "), link);
    EXPECT_EQ(link, QStringLiteral("https://m.darvonet.ru/dialogs/a/b"));
    // A section that needs an element gives no address without one. The variable still held the
    // address built before, so an empty result shows that it was cleared.
    BuildInnerLink(QStringLiteral("info"), QString(), link);
    EXPECT_TRUE(link.isEmpty());
    GetElementInfoInnerLink(&user, QString(), link);
    EXPECT_EQ(link, QStringLiteral("https://m.darvonet.ru/281000000123/info"));
    // The opposite case: home is a place of the whole client and does not go with an element.
    BuildElementInnerLink(&user, QStringLiteral("home"), QString(), link);
    EXPECT_TRUE(link.isEmpty());
    BuildElementInnerLink(&nowhere, QStringLiteral("info"), QString(), link);
    EXPECT_TRUE(link.isEmpty());

    // A main place wins over the rest: contacts with a sub-state and a user still gives the plain
    // contacts address. Without a main place the sub-state decides, and one that needs an element
    // gives nothing when there is none. Marks have no address at all.
    const struct
    {
        TDarvoMainStateKind Main;
        TDarvoSubStateKind Sub;
        const TBaseElement *Element;
        const char16_t *Link;
    } cases[] = {
        {bmskContacts, bsskMessages, &user, u"https://m.darvonet.ru/contacts"},
        {bmskNone, bsskMessages, &user, u"https://m.darvonet.ru/281000000123/dialog"},
        {bmskNone, bsskLines, &user, u"https://m.darvonet.ru/281000000123/feed"},
        {bmskNone, bsskMessages, nullptr, u""},
        {bmskNone, bsskGlobalSettings, nullptr, u"https://m.darvonet.ru/settings"},
        {bmskNone, bsskMarks, &user, u""},
    };
    for (const auto &c : cases) {
        // The variable is reused from case to case, so an empty result also shows that the address
        // of the case before was removed.
        GetInnerLinkSectionPath(c.Main, c.Sub, c.Element, link);
        EXPECT_EQ(link, QString::fromUtf16(c.Link));
    }
    // What is built is read back as the same place.
    TDarvoMainStateKind main;
    TDarvoSubStateKind sub;
    TBaseElement *element = nullptr;
    // Builds the address of element 123 and reads it back, so that the two directions cannot drift
    // apart unnoticed.
    GetElementInfoInnerLink(&user, QString(), link);
    EXPECT_EQ(GetInnerLinkState(link, main, sub, element), 1);
    EXPECT_EQ(sub, bsskInfo);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->ElID(), 123);
}

} // namespace
