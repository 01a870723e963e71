// Readers of notice contents: JSON escapes, the flat value scan, the message-format reader
// (JSON first, the flat scan only for content that is not JSON) and the notice information
// with its choice of class, defaults and the elements the content names.
#include "ZUD/Boards/Data/MessageFormatParser.h"

#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Checks how the text of a notice becomes a message, an author and a typed information object. The
// first two tests cover the helpers alone, unescaping and the flat scan; the rest run the readers
// against a catalogue of users, since reading an author or a reposter may add an element to it.
// Most tests are tables of content and expected result, with the content printed on failure. Cases
// in one test share the catalogue, so the ids in them are chosen not to meet unless the test is
// about a repeated id.
TEST(MessageFormatParserTest, JsonUnescape)
{
    const struct
    {
        QString In;
        QString Out;
    } cases[] = {
        {QStringLiteral("\\u0041"), QStringLiteral("A")},
        {QStringLiteral("x\\u044fy"), QStringLiteral("xяy")},
        {QStringLiteral("\\\"q\\\" \\/ \\\\"), QStringLiteral("\"q\" / \\")},
        {QStringLiteral("\\b\\f\\n\\r\\t"), QString(QChar(8)) + QChar(12) + QChar(10) + QChar(13) + QChar(9)},
        {QStringLiteral("a\\u004"), QStringLiteral("a?004")},
        {QStringLiteral("\\u00G1z"), QStringLiteral("?00G1z")},
        {QStringLiteral("\\xAB"), QStringLiteral("?AB")},
        {QStringLiteral("end\\"), QStringLiteral("end?")},
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(JsonUnescape(c.In), c.Out) << c.In.toStdString();
}

TEST(MessageFormatParserTest, FlatValueScan)
{
    // Pos is the 1-based place of the value's first character: in {"message":"hi"} the h is the
    // 13th. An escaped quote does not end the value, which comes back unescaped. The result is -1
    // for a missing key, a value with no closing quote and a key with nothing after it.
    const struct
    {
        QString Content;
        QString Key;
        qsizetype Pos;
        QString Value;
    } cases[] = {
        {QStringLiteral("{\"message\":\"hi\"}"), QStringLiteral("message"), 13, QStringLiteral("hi")},
        {QStringLiteral("{\"message\":\"a \\\"q\\\"\"}"), QStringLiteral("message"), 13, QStringLiteral("a \"q\"")},
        {QStringLiteral("{\"message\":\"\"}"), QStringLiteral("message"), 13, QString()},
        // The three characters after the key are skipped unchecked: the value's own quote ends it.
        {QStringLiteral("{\"message\": \"hi\"}"), QStringLiteral("message"), 13, QString()},
        // Only a key between quotes counts, wherever it stands.
        {QStringLiteral("{\"amessage\":\"x\",\"message\":\"y\"}"), QStringLiteral("message"), 28, QStringLiteral("y")},
        {QStringLiteral("{\"i\":{\"message\":\"in\"},\"message\":\"out\"}"), QStringLiteral("message"), 18,
         QStringLiteral("in")},
        {QStringLiteral("{\"message\":\"open"), QStringLiteral("message"), -1, QStringLiteral("<untouched>")},
        {QStringLiteral("{\"name\":\"n\"}"), QStringLiteral("message"), -1, QStringLiteral("<untouched>")},
        {QStringLiteral("\"message\""), QStringLiteral("message"), -1, QStringLiteral("<untouched>")},
    };
    for (const auto &c : cases) {
        // A fresh marker for each case shows that a result of -1 leaves the caller's string as it
        // was, not emptied.
        QString value = QStringLiteral("<untouched>");
        EXPECT_EQ(GetJsonStringField(c.Content, c.Key, value), c.Pos) << c.Content.toStdString();
        EXPECT_EQ(value, c.Value) << c.Content.toStdString();
    }
}

// Holds user catalogue 2 with one named element, 20. The readers add placeholders to it as they
// meet new ids, so later cases of a test see what earlier ones made, while each test starts again
// from element 20 alone.
class ContentReadersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FUsers = FCatalogs.EnsureExsistCatalog(2, &NewCatalogOf<TCatalogUsers>);
        ASSERT_NE(FUsers, nullptr);
        FKnown = FUsers->AddElement(20, QStringLiteral("Known"), QString(), 0);
    }
    TBaseElement *User(Integer aID) const { return FUsers->GetElementByID(aID); }

    TBaseCatalogClient FCatalogs;
    TBaseCatalog *FUsers = nullptr;
    TBaseElement *FKnown = nullptr;
};

TEST_F(ContentReadersTest, MessageTextJsonFirstFlatOnlyForNonJson)
{
    // Content that starts with '{' and parses gives its top-level message, or the whole content
    // when it has none. If it does not parse, the flat scan is used, and the whole content again
    // when that finds no closed value. Other text, even an object after a leading space, comes
    // back unchanged.
    const struct
    {
        QString Content;
        QString Text;
    } cases[] = {
        {QStringLiteral("{\"message\":\"hi\"}"), QStringLiteral("hi")},
        {QStringLiteral("{\"message\":\"a \\\"q\\\" \\u0041\"}"), QStringLiteral("a \"q\" A")},
        {QStringLiteral("{\"message\":\"\"}"), QString()},
        // Valid JSON is read as JSON: a "message" of an inner object does not stand for the text,
        // nor does spacing matter.
        {QStringLiteral("{\"repost_info\":{\"message\":\"inner\"},\"message\":\"outer\"}"), QStringLiteral("outer")},
        {QStringLiteral("{\"message\": \"spaced\"}"), QStringLiteral("spaced")},
        {QStringLiteral("{\"other\":\"x\"}"), QStringLiteral("{\"other\":\"x\"}")},
        // Not JSON: the flat scan with its quirks.
        {QStringLiteral("{\"message\": \"cut"), QString()},
        {QStringLiteral("{\"message\":\"cut \\\"q\\\" here\", "), QStringLiteral("cut \"q\" here")},
        {QStringLiteral("{\"message\":\"open"), QStringLiteral("{\"message\":\"open")},
        {QStringLiteral(" {\"message\":\"hi\"}"), QStringLiteral(" {\"message\":\"hi\"}")},
        {QStringLiteral("[b]bold[/b]"), QStringLiteral("[b]bold[/b]")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetMessageTextFromFormat(c.Content), c.Text) << c.Content.toStdString();
}

TEST_F(ContentReadersTest, MessageFormatAuthor)
{
    TMessageFormatParser parser(&FCatalogs);
    // A placeholder for an author missing here takes the name only with a message found.
    parser.init(31, 2, QStringLiteral("{\"name\":\"Nobody\"}"));
    TBaseElement *author = parser.getUserElement();
    ASSERT_NE(author, nullptr);
    // The author is the catalogue's own element, made on demand as a placeholder with the id in
    // its default name, not a detached object.
    EXPECT_EQ(author, User(31));
    EXPECT_TRUE(author->IsUnknown());
    EXPECT_EQ(author->ElName(), QStringLiteral("Неизвестный 31"));
    parser.init(31, 2, QStringLiteral("{\"message\":\"m\",\"name\":\"Ivan\"}"));
    // The second init for id 31 finds the placeholder made by the first and names it, so pointers
    // taken earlier show the new name too.
    EXPECT_EQ(parser.getUserElement(), author);
    EXPECT_EQ(author->ElName(), QStringLiteral("Ivan"));
    EXPECT_EQ(parser.getMessageText(), QStringLiteral("m"));
    // A known author keeps his name; another author replaces the kept one.
    parser.init(20, 2, QStringLiteral("{\"message\":\"m\",\"name\":\"Other\"}"));
    EXPECT_EQ(parser.getUserElement(), FKnown);
    EXPECT_EQ(FKnown->ElName(), QStringLiteral("Known"));
    // No element without both ids, or for a catalogue that does not exist.
    parser.init(0, 2, QStringLiteral("x"));
    EXPECT_EQ(parser.getUserElement(), nullptr);
    parser.init(5, 44, QStringLiteral("x"));
    EXPECT_EQ(parser.getUserElement(), nullptr);
    // Asking for an author in catalogue 44 must not create that catalogue as a side effect.
    EXPECT_EQ(FCatalogs.GetCatalogByID(44), nullptr);
}

TEST_F(ContentReadersTest, InformationClassAndDefaults)
{
    // The presence of the member picks the class, whatever its value: null, a string and 7 all
    // count. With both members, repost wins over news. JSON that does not parse has no members to
    // find, so {"repost_info":{} without its last brace is simple and shown whole.
    const struct
    {
        QString Content;
        TNoticeContentType Type;
        QString Text; // shown: the message, or the reposted item's text (none) of news and reposts
    } cases[] = {
        {QStringLiteral("plain [b]text[/b]"), nctSimple, QStringLiteral("plain [b]text[/b]")},
        {QStringLiteral("{\"message\":\"m\"}"), nctSimple, QStringLiteral("m")},
        {QStringLiteral("[1,2]"), nctSimple, QStringLiteral("[1,2]")},
        {QStringLiteral("{\"repost_info\":{}"), nctSimple, QStringLiteral("{\"repost_info\":{}")},
        {QStringLiteral("{\"news_info\":{}}"), nctNews, QString()},
        {QStringLiteral("{\"news_info\":\"text\"}"), nctNews, QString()},
        {QStringLiteral("{\"repost_info\":null}"), nctRepost, QString()},
        {QStringLiteral("{\"news_info\":{},\"repost_info\":7}"), nctRepost, QString()},
    };
    for (const auto &c : cases) {
        const auto info = ParseForumMsgInfo(&FCatalogs, 20, 2, c.Content);
        ASSERT_NE(info, nullptr);
        const std::string what = c.Content.toStdString();
        EXPECT_EQ(info->getContentType(), c.Type) << what;
        EXPECT_EQ(info->GetTotalMessageText(), c.Text) << what;
        // Whatever the kind of the info member: comments closed, no elements but the default
        // author.
        EXPECT_TRUE(info->FCommentsClosed) << what;
        EXPECT_EQ(info->GetMainAuthorElement(), FKnown) << what;
        EXPECT_EQ(info->GetReposterElement(), nullptr) << what;
        EXPECT_TRUE(info->GetSpecialDarvoUrl().isEmpty()) << what;
        const auto *original = dynamic_cast<const TForumMsgOriginalInfo *>(info.get());
        // News and reposts share the base TForumMsgOriginalInfo and simple notices do not, so a
        // null cast is right for nctSimple only.
        ASSERT_EQ(original != nullptr, c.Type != nctSimple) << what;
    }
    // News and reposts without their facts: text shortened, type 3, no original poster.
    for (const auto &c : cases) {
        // The cast to a reference below would throw std::bad_cast for a simple notice, so those
        // are skipped first.
        if (c.Type == nctSimple)
            continue;
        const auto info = ParseForumMsgInfo(&FCatalogs, 20, 2, c.Content);
        const auto &original = dynamic_cast<const TForumMsgOriginalInfo &>(*info);
        EXPECT_TRUE(original.FOriginalTextShorten) << c.Content.toStdString();
        EXPECT_EQ(original.FOriginalType, 3) << c.Content.toStdString();
        EXPECT_EQ(original.FOriginalPosterElement, nullptr) << c.Content.toStdString();
    }
}

TEST_F(ContentReadersTest, NewsFields)
{
    // The type and both flags differ from their defaults, 0 instead of 3 and false instead of
    // true, so a member that is not read fails the test. The address is needed as well: without it
    // comments_closed "0" would have no effect.
    const auto info = ParseForumMsgInfo(&FCatalogs, 20, 2, QStringLiteral(
        "{\"message\":\"m\",\"news_info\":{\"original_title\":\"Title\",\"original_type\":\"News\","
        "\"original_official_date\":\"1700000000\",\"original_date\":1700000100,\"original_text\":\"Body\","
        "\"original_picture_url\":\"https://p/1.jpg\",\"original_darvo_url\":\"https://d/1\","
        "\"original_text_shorten\":\"FALSE\",\"comments_closed\":\"0\"}}"));
    const auto *news = dynamic_cast<const TForumMsgNewsInfo *>(info.get());
    ASSERT_NE(news, nullptr);
    EXPECT_EQ(news->FOriginalTitle, QStringLiteral("Title"));
    EXPECT_EQ(news->FOriginalType, 0);
    EXPECT_EQ(news->FOriginalOfficialDate, 1700000000u);
    EXPECT_EQ(news->FOriginalDate, 1700000100u);
    // For news the text to show is original_text; the notice's own message is kept apart in
    // FMessageText.
    EXPECT_EQ(news->GetTotalMessageText(), QStringLiteral("Body"));
    EXPECT_EQ(news->FMessageText, QStringLiteral("m"));
    EXPECT_EQ(news->FOriginalPictureUrl, QStringLiteral("https://p/1.jpg"));
    EXPECT_EQ(news->GetSpecialDarvoUrl(), QStringLiteral("https://d/1"));
    EXPECT_FALSE(news->FOriginalTextShorten);
    EXPECT_FALSE(news->FCommentsClosed);
}

TEST_F(ContentReadersTest, InfoMembersTable)
{
    // (member text of the news info, with or without a site address) -> the field.
    const auto News = [&](const QString &aMembers) {
        return ParseForumMsgInfo(&FCatalogs, 0, 0, QStringLiteral("{\"news_info\":{") + aMembers + QStringLiteral("}}"));
    };
    const QString url = QStringLiteral("\"original_darvo_url\":\"https://d/1\",");
    // With an address, "1", "true" and the JSON value true close the comments. The text is matched
    // with case, so "TRUE" leaves them open, as do "0" and a missing member.
    const struct
    {
        QString Members;
        bool Closed;
    } comments[] = {
        {QStringLiteral("\"comments_closed\":\"0\""), true},       // no address: always closed
        {QStringLiteral("\"comments_closed\":\"1\""), true},
        {url + QStringLiteral("\"comments_closed\":\"1\""), true},
        {url + QStringLiteral("\"comments_closed\":\"true\""), true},
        {url + QStringLiteral("\"comments_closed\":true"), true},
        {url + QStringLiteral("\"comments_closed\":\"TRUE\""), false},
        {url + QStringLiteral("\"comments_closed\":\"0\""), false},
        {url + QStringLiteral("\"x\":1"), false},
    };
    for (const auto &c : comments)
        EXPECT_EQ(News(c.Members)->FCommentsClosed, c.Closed) << c.Members.toStdString();

    // Unlike comments_closed, "TRUE" and "true" count the same here, and another text such as "no"
    // gives false. A JSON null keeps the default, true.
    const struct
    {
        QString Value;
        bool Shorten;
    } shorten[] = {{QStringLiteral("\"FALSE\""), false}, {QStringLiteral("\"no\""), false},
                   {QStringLiteral("\"TRUE\""), true},   {QStringLiteral("\"true\""), true},
                   {QStringLiteral("false"), false},     {QStringLiteral("null"), true}};
    for (const auto &c : shorten) {
        const auto info = News(QStringLiteral("\"original_text_shorten\":") + c.Value);
        EXPECT_EQ(dynamic_cast<const TForumMsgOriginalInfo &>(*info).FOriginalTextShorten, c.Shorten)
            << c.Value.toStdString();
    }

    // All three spellings of news give 0 and "Event" gives 1. The rest fall back to 3, even the
    // number 0: the type is read by its name, not by its numeric value.
    const struct
    {
        QString Value;
        Integer Type;
    } types[] = {{QStringLiteral("\"News\""), 0},  {QStringLiteral("\"NEWS\""), 0},  {QStringLiteral("\"news\""), 0},
                 {QStringLiteral("\"Event\""), 1}, {QStringLiteral("\"post\""), 3},  {QStringLiteral("\"\""), 3},
                 {QStringLiteral("0"), 3}};
    for (const auto &c : types) {
        const auto info = News(QStringLiteral("\"original_type\":") + c.Value);
        EXPECT_EQ(dynamic_cast<const TForumMsgOriginalInfo &>(*info).FOriginalType, c.Type) << c.Value.toStdString();
    }

    // A date may come as digits in a string or as a number. Text with a stray letter gives 0, not
    // its leading 17, and -5 does not wrap round to a huge value. 4294967295 is the largest
    // unsigned 32-bit number and must survive whole.
    const struct
    {
        QString Value;
        Cardinal Date;
    } dates[] = {{QStringLiteral("\"1700000000\""), 1700000000u}, {QStringLiteral("1700000000"), 1700000000u},
                 {QStringLiteral("\"17x\""), 0u}, {QStringLiteral("\"-5\""), 0u}, {QStringLiteral("\"4294967295\""), 4294967295u}};
    for (const auto &c : dates) {
        const auto info = News(QStringLiteral("\"original_date\":") + c.Value);
        EXPECT_EQ(dynamic_cast<const TForumMsgOriginalInfo &>(*info).FOriginalDate, c.Date) << c.Value.toStdString();
    }
}

TEST_F(ContentReadersTest, RepostElementsAndGender)
{
    // The ids are full element codes: 281000000041 leads to user 41 of catalogue 2. Neither user
    // exists yet, so parsing has to make both.
    const auto info = ParseForumMsgInfo(&FCatalogs, 20, 2, QStringLiteral(
        "{\"repost_info\":{\"original_creator_id\":\"281000000041\",\"original_creator_name\":\"Anna\","
        "\"original_creator_avatar_url\":\"https://a/41.png\",\"original_creator_gender\":\"female\","
        "\"reposter_id\":\"281000000042\",\"reposter_name\":\"Boris\",\"reposter_gender\":\"M\","
        "\"reposter_repost_date\":\"1700000500\"}}"));
    const auto *repost = dynamic_cast<const TForumMsgRepostInfo *>(info.get());
    ASSERT_NE(repost, nullptr);
    ASSERT_NE(repost->FOriginalPosterElement, nullptr);
    // The original poster takes the place of the default author 20, who was passed in as for other
    // notices.
    EXPECT_EQ(repost->GetMainAuthorElement(), repost->FOriginalPosterElement);
    EXPECT_EQ(repost->FOriginalPosterElement, User(41));
    EXPECT_EQ(User(41)->ElName(), QStringLiteral("Anna"));
    EXPECT_EQ(User(41)->AvatarUrl(), QStringLiteral("https://a/41.png"));
    // Having a name does not make the element known: esTmpUnknown stays set, and esNameInited
    // records beside it that a name was given.
    EXPECT_TRUE(User(41)->States().Contains(esTmpUnknown));
    EXPECT_TRUE(User(41)->States().Contains(esNameInited));
    EXPECT_EQ(dynamic_cast<TUserElement *>(User(41))->Gender(), gkFemale);
    EXPECT_EQ(repost->GetReposterElement(), User(42));
    EXPECT_EQ(dynamic_cast<TUserElement *>(User(42))->Gender(), gkMale);
    EXPECT_EQ(repost->FReposterRepostDate, 1700000500u);

    // One letter or the whole word will do, in capitals or not. An unlisted text, an empty one and
    // a missing member all give gkUnknown.
    const struct
    {
        const char *Gender;
        TGenderKind Kind;
    } genders[] = {{"F", gkFemale}, {"f", gkFemale}, {"Male", gkMale}, {"m", gkMale},
                   {"x", gkUnknown}, {"", gkUnknown}, {nullptr, gkUnknown}};
    // Each case gets a new id, 51 to 57, because an element used twice could carry over the gender
    // of the case before.
    Integer id = 50;
    for (const auto &g : genders) {
        QJsonObject object{{QStringLiteral("id"), MakeElementCode(2, ++id)}, {QStringLiteral("n"), QStringLiteral("N")}};
        if (g.Gender)
            object.insert(QStringLiteral("g"), QString::fromLatin1(g.Gender));
        TBaseElement *e = ElementFromJson(&FCatalogs, &object, QStringLiteral("id"), QStringLiteral("n"), QString(),
                                          QStringLiteral("g"));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(dynamic_cast<TUserElement *>(e)->Gender(), g.Kind) << (g.Gender ? g.Gender : "(none)");
    }
}

TEST_F(ContentReadersTest, ElementFromJsonMakesOnlyWhatItMay)
{
    EXPECT_EQ(ElementFromJson(&FCatalogs, nullptr, QStringLiteral("id"), QStringLiteral("name")), nullptr);
    // A usable code names an element other than 0 in a catalogue that exists. Letters, empty text
    // and a minus sign within the digits are refused as well, so a damaged code gives null and not
    // some other user.
    const struct
    {
        QString Id;
        bool Made;
    } cases[] = {
        {MakeElementCode(2, 60), true},
        {QStringLiteral("281000000000"), false}, // element id 0
        {QStringLiteral("285000000060"), false}, // catalogue 5: not there
        {QStringLiteral("abc"), false},
        {QString(), false},
        {QStringLiteral("28-100000060"), false},
    };
    for (const auto &c : cases) {
        const QJsonObject object{{QStringLiteral("id"), c.Id}, {QStringLiteral("name"), QStringLiteral("Made")}};
        // The count is taken anew for each case: a refused code must leave no half-made element
        // behind, and a good one must add exactly one.
        const int before = FUsers->CountElements();
        TBaseElement *e = ElementFromJson(&FCatalogs, &object, QStringLiteral("id"), QStringLiteral("name"));
        EXPECT_EQ(e != nullptr, c.Made) << c.Id.toStdString();
        EXPECT_EQ(FUsers->CountElements(), before + (c.Made ? 1 : 0)) << c.Id.toStdString();
    }
    EXPECT_EQ(User(60)->ElName(), QStringLiteral("Made"));
    // Named once, an element keeps that name; a known element keeps its own.
    const QJsonObject again{{QStringLiteral("id"), MakeElementCode(2, 60)}, {QStringLiteral("name"), QStringLiteral("Again")}};
    EXPECT_EQ(ElementFromJson(&FCatalogs, &again, QStringLiteral("id"), QStringLiteral("name")), User(60));
    EXPECT_EQ(User(60)->ElName(), QStringLiteral("Made"));
    const QJsonObject known{{QStringLiteral("id"), MakeElementCode(2, 20)}, {QStringLiteral("name"), QStringLiteral("Renamed")}};
    EXPECT_EQ(ElementFromJson(&FCatalogs, &known, QStringLiteral("id"), QStringLiteral("name")), FKnown);
    EXPECT_EQ(FKnown->ElName(), QStringLiteral("Known"));
}

TEST_F(ContentReadersTest, AuthorFromContent)
{
    // A short id, as text or as a number, is looked up in catalogue 2, the default author's, while
    // a long code names its catalogue itself. A stray letter, a code for catalogue 5, which is not
    // there, or no id at all leaves author 20, whose name is not replaced by the content's "No".
    const struct
    {
        QString Content;
        Integer AuthorID; // 0: the default author (20) stays
        QString Name;
    } cases[] = {
        {QStringLiteral("{\"id\":\"15\",\"name\":\"Ivan\"}"), 15, QStringLiteral("Ivan")},
        {QStringLiteral("{\"id\":16,\"name\":\"Petr\"}"), 16, QStringLiteral("Petr")},
        {QStringLiteral("{\"id\":\"281000000017\",\"name\":\"Olga\"}"), 17, QStringLiteral("Olga")},
        {QStringLiteral("{\"id\":\"1x\",\"name\":\"No\"}"), 0, QStringLiteral("Known")},
        {QStringLiteral("{\"id\":\"285000000018\",\"name\":\"No\"}"), 0, QStringLiteral("Known")},
        {QStringLiteral("{\"name\":\"No\"}"), 0, QStringLiteral("Known")},
    };
    for (const auto &c : cases) {
        const auto info = ParseForumMsgInfo(&FCatalogs, 20, 2, c.Content);
        TBaseElement *author = info->GetMainAuthorElement();
        ASSERT_NE(author, nullptr) << c.Content.toStdString();
        EXPECT_EQ(author, c.AuthorID ? User(c.AuthorID) : FKnown) << c.Content.toStdString();
        EXPECT_EQ(author->ElName(), c.Name) << c.Content.toStdString();
    }
    // A default author unknown here takes the content's name.
    const auto info = ParseForumMsgInfo(&FCatalogs, 70, 2, QStringLiteral("{\"message\":\"m\",\"name\":\"Lev\"}"));
    // User 70 did not exist before the call, so the default author is made on demand too, just as
    // an author named by the content is.
    ASSERT_EQ(info->GetMainAuthorElement(), User(70));
    EXPECT_EQ(User(70)->ElName(), QStringLiteral("Lev"));
    EXPECT_EQ(info->GetTotalMessageText(), QStringLiteral("m"));
}

} // namespace
