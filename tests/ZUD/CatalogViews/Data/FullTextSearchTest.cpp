// The full-text search's addresses, the readers of its replies and the search history.
#include "ZUD/CatalogViews/Data/FullTextSearch.h"
#include "ZUD/CatalogViews/Data/SearchHistory.h"

#include "SDK/AppPaths.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/uDB.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks the search code as plain data, with no server involved: a session and a search text
// become a query address, a reply body becomes hits or element codes, and typed searches go into a
// history table. The address and reply tests call free functions on literal input and compare the
// results. The history tests go through the shared history database, so their fixture attaches a
// temporary bridge before a test and detaches it afterwards. The closing test depends on that
// detaching, because it expects to find no database.
TEST(FullTextSearchTest, UrlEncodingKeepsUnreservedAndEncodesUtf8Bytes)
{
    // "Жук" has three letters of two UTF-8 bytes, hence six percent groups. A space becomes %20
    // and a typed plus becomes %2B, so the two cannot be confused in the address.
    const struct {
        const char *Text;
        const char *Encoded;
    } cases[] = {
        {"a b", "a%20b"},
        {"Жук", "%D0%96%D1%83%D0%BA"},
        {"A-z_0.9~", "A-z_0.9~"},
        {"a&b=c+d/\"", "a%26b%3Dc%2Bd%2F%22"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UrlEncodeUtf8(QString::fromUtf8(c.Text)), QByteArray(c.Encoded)) << c.Text;
}

TEST(FullTextSearchTest, MessageSearchAddresses)
{
    // The fields are host, user and session in that order: 1001 comes out as user_id and 77 as
    // session_id.
    const TSolrSession s{QStringLiteral("reg.ru"), 1001, 77};
    EXPECT_EQ(SolrGetSearchUrl(s, 1002, 2, QStringLiteral("при вет"), true),
              QStringLiteral("https://reg.ru//registry/?module=solrsearch&user_id=1001&session_id=77&word=%D0%BF%D1%80%D0%B8%20"
                             "%D0%B2%D0%B5%D1%82&mode=messages&id=1002"));
    // Each placeholder once: a search text that looks like one stays as typed.
    EXPECT_TRUE(SolrGetSearchUrl(s, 1002, 2, QStringLiteral("__USERID__"), true).contains(QStringLiteral("word=__USERID__&")));
    const QString forum = SolrGetSearchUrl(s, 55, 9, QStringLiteral("x"), false);
    // The value after "guid=" is not fixed here, so the address is checked by what stands before
    // and after it.
    EXPECT_TRUE(forum.startsWith(QStringLiteral("https://reg.ru//registry/?module=solrsearch&user_id=1001&session_id=77&guid=")));
    EXPECT_TRUE(forum.endsWith(QStringLiteral("&word=x&mode=walls&forum=55"))) << qPrintable(forum);
    // A leftover double underscore would mean a placeholder that was not filled in.
    EXPECT_FALSE(forum.contains(QStringLiteral("__")));
    // The third argument decides whether the ID is sent as a forum: 9 gave "forum=55" above, 4
    // gives no such part.
    EXPECT_FALSE(SolrGetSearchUrl(s, 55, 4, QStringLiteral("x"), false).contains(QStringLiteral("forum")));
    // An ID of 0 names nobody to search with, and the result is an empty address instead of a
    // query.
    EXPECT_EQ(SolrGetSearchUrl(s, 0, 2, QStringLiteral("x"), true), QString());
    EXPECT_TRUE(SolrGetWordFormUrl(s, QStringLiteral("x")).endsWith(QStringLiteral("&mode=messages&id=1001&get_word_form=1")));
}

TEST(FullTextSearchTest, CatalogueSearchAddressPerKindAndTab)
{
    const TSolrSession s{QStringLiteral("reg.ru"), 1001, 77};
    // Mode may carry a second parameter: "subjects&types=user" lands after "mode=" and so adds
    // "types" too. The same cpwUsers tab gives three different endings, depending on the page
    // kind.
    const struct {
        TCatalogPageKind Kind;
        TCatalogPageWhat What;
        const char *Mode;
    } cases[] = {
        {cpkCatalog, cpwLines, "subjects&types=user"},
        {cpkSearhInCatalog, cpwUsers, "subjects&types=user,company,group"},
        {cpkSearhInCatalog, cpwOrgs, "messages"},
        {cpkSearhInCatalog, cpwLines, "walls"},
        {cpkAddChannel, cpwUsers, "subjects"},
        {cpkAddApp, cpwUsers, "subjects&types=application"},
    };
    for (const auto &c : cases) {
        const QString url = CatalogSearchUrl(s, c.Kind, c.What, QStringLiteral("287000000500"), 500, QStringLiteral("a b"));
        // QString::arg fills the lowest-numbered marker, so %1 takes the mode and the %20 of the
        // encoded space survives. A second arg call would replace that %20.
        EXPECT_EQ(url, QStringLiteral("https://reg.ru/registry/?module=solrsearchone_org&org=500&company_id=500&is_solr_search_wildcard=1"
                                      "&user_id=1001&session_id=77&word=a%20b&mode=%1&root_group=287000000500")
                           .arg(QLatin1String(c.Mode)));
    }
    // An empty root group drops the parameter altogether instead of sending it without a value.
    EXPECT_FALSE(CatalogSearchUrl(s, cpkCatalog, cpwUsers, QString(), 500, QStringLiteral("a")).contains(QStringLiteral("root_group")));
}

TEST(FullTextSearchTest, MessageRepliesReadNumbersOrTexts)
{
    std::vector<TSolrMsgHit> hits;
    // The count covers entries that are not objects too: the bare 5 is the third hit. Numbers may
    // come as text ("12" gives 12), while null and "x" give 0.
    EXPECT_EQ(ParseSolrMessageReply(R"({"data":[{"serverid":7,"msgno":"12","timerecv":1700000000},{"serverid":null,"msgno":"x"},5]})", hits), 3);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].SerID, 7);
    EXPECT_EQ(hits[0].NumID, 12u);
    EXPECT_EQ(hits[0].Date, 1700000000u);
    EXPECT_EQ(hits[1].SerID, 0);
    EXPECT_EQ(hits[1].NumID, 0u);
    // The result is -1 for an empty body, a root that is not an object, "data" that is not an
    // array, and text that breaks off.
    for (const char *bad : {"", "[]", "{\"data\":{}}", "{\"data\":", "null"})
        EXPECT_EQ(ParseSolrMessageReply(bad, hits), -1) << bad;
    EXPECT_EQ(ParseSolrWordFormReply(R"({"snowball_text":"привет"})"), QStringLiteral("привет"));
    EXPECT_EQ(ParseSolrWordFormReply(R"({"snowball_text":5})"), QString());
    EXPECT_EQ(ParseSolrWordFormReply("oops"), QString());
}

TEST(FullTextSearchTest, CatalogueRepliesGiveAClearErrorForBadJson)
{
    std::vector<TSolrElementRef> refs;
    QString error;
    // Unlike the message reader, this one skips an entry that is not an object: two entries, one
    // reference.
    EXPECT_TRUE(ParseCatalogSearchReply(R"({"data":[{"id":"281000001001","name":"Иван","gender":"M"},1]})", refs, &error));
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].Code, QStringLiteral("281000001001"));
    // Numbers stand for texts; one no integer can hold gives none (and no undefined cast).
    refs.clear();
    // The rows whose ID does not fit an integer stay in the list with an empty code, so three
    // entries still give three references.
    EXPECT_TRUE(ParseCatalogSearchReply(R"({"data":[{"id":281000001002,"name":"Пётр"},{"id":7.2e122,"name":"x"},{"id":-1e300}]})", refs, &error));
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_EQ(refs[0].Code, QStringLiteral("281000001002"));
    EXPECT_EQ(refs[1].Code, QString());
    EXPECT_EQ(refs[2].Code, QString());
    // The first body is eight characters long, and its error names that place, where the text
    // breaks off, as "(8)".
    const struct {
        const char *Body;
        const char *Error;
    } cases[] = {{"{\"data\":", "(8)"}, {"[1]", "not a JSON object"}, {"{\"x\":1}", "no \"data\" array"}};
    for (const auto &c : cases) {
        EXPECT_FALSE(ParseCatalogSearchReply(c.Body, refs, &error)) << c.Body;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.Error))) << qPrintable(error);
    }
}

class SearchHistoryTest : public ::testing::Test
{
protected:
    // The bridge is opened before the shared history database gets it, so FHistory meets a usable
    // connection.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FBridge = std::make_unique<TADOSimpleBridge>(FDir.filePath(QStringLiteral("history.db")));
        ASSERT_TRUE(FBridge->TryOpenDB(false));
        GetHistoryDB()->SetBridge(FBridge.get());
    }
    // The shared database holds a plain pointer, so it is cleared while FBridge still exists; the
    // fixture's members are destroyed later.
    void TearDown() override { GetHistoryDB()->SetBridge(nullptr); }
    // Declared before the bridge and so destroyed after it: the database is closed before its
    // directory is removed.
    QTemporaryDir FDir;
    std::unique_ptr<TADOSimpleBridge> FBridge;
    TDBHistoryOfSearches FHistory;
};

TEST_F(SearchHistoryTest, ARepeatedSearchMovesToTheTopOnce)
{
    // Both kinds of quotes and an SQL statement in one text: it has to be stored and come back
    // exactly as typed.
    const QString quoted = QStringLiteral("a\"b'; DROP TABLE SEARCH_HISTORY; --");
    FHistory.storeRequestHistory(QStringLiteral("elements_search"), QStringLiteral("Иванов"));
    FHistory.storeRequestHistory(QStringLiteral("elements_search"), quoted);
    FHistory.storeRequestHistory(QStringLiteral("messages_search"), QStringLiteral("Иванов"));
    FHistory.storeRequestHistory(QStringLiteral("elements_search"), QStringLiteral("Иванов"));
    // Newest first. The fourth call repeats the first, so that text moves above the quoted one and
    // is listed once.
    EXPECT_EQ(FHistory.SearchTexts(QStringLiteral("elements_search")), QStringList({QStringLiteral("Иванов"), quoted}));
    // The same text under another key is a separate entry, untouched by the repeat.
    EXPECT_EQ(FHistory.SearchTexts(QStringLiteral("messages_search")), QStringList({QStringLiteral("Иванов")}));
    EXPECT_EQ(FHistory.SearchTexts(QString()), QStringList());
    EXPECT_EQ(NoSearchHistoryCaption(), QStringLiteral("   нет записей в истории поисков   "));
}

TEST(SearchHistoryClosedTest, WithoutTheDatabaseNothingHappensAndItTriesAgain)
{
    // No fixture here, so no bridge is attached: init reports failure, storing does nothing and
    // reading gives an empty list.
    TDBHistoryOfSearches history;
    EXPECT_FALSE(history.init());
    history.storeRequestHistory(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(history.SearchTexts(QStringLiteral("k")), QStringList());
}

} // namespace
