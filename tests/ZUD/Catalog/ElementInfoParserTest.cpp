/*
 * Checks the list of lines, called a card here, that ParseElementInfo builds from an element and
 * its tagged content string. The fixture tests prepare elements in the client that
 * DirectoryFixture opens, parse a content string and compare the card with literal expectations. A
 * card starts with an identity line; the other lines either show a value or, with kind
 * obikIsGroup, refer to another element under a group heading. Which tags count depends on the
 * element's catalogue (1 organisations, 2 persons, 4 communities) and, for a community, on its
 * type, so elements and types must be set up before the parse.
 */
#include "tests/ZUD/Catalog/DirectoryFixture.h"

#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitDarvoElementInfoParser.h"

namespace {

using kyttest::DirectoryFixture;

// One expected card line: caption, sub-caption, link, kind, icon.
struct TInfoLine
{
    // Empty for free-text lines, whose value is expected in SubCaption instead.
    const char *Caption;
    const char *SubCaption;
    // Empty when the line must open nothing, as for phone numbers or a site value that is not
    // accepted as a web address.
    const char *Url;
    TOneDarvoInfoKind Kind;
    const char *Icon;
};

// One expected element line: the element (catalogue, id) and its group.
struct TGroupLine
{
    // Elements are looked up by catalogue and id together, so both numbers are needed to name one.
    Integer Cat, El;
    // Heading the element must stand under. One element may be expected under two headings of the
    // same card.
    const char *Group;
};

// Decodes explicitly as UTF-8 because many expected captions are Cyrillic. An empty literal
// becomes an empty string, which Qt compares equal to a null QString, so "" also matches a field
// that was never set.
QString InfoText(const char *aText)
{
    return QString::fromUtf8(aText);
}

// Adds makers for elements of three catalogues and two comparers that split a card by line kind.
// The client is created again for each test, so a test has to make the elements it depends on
// itself.
class ElementInfoFixture : public DirectoryFixture
{
protected:
    void SetUp() override
    {
        // The base has to run first: it registers the directory classes and creates the FClient
        // used on the next line.
        DirectoryFixture::SetUp();
        FClient->EnsureExsistCatalog(2);
    }

    // Person(15) stands for the pair 2:15, the same catalogue:id notation that reference lists in
    // the content use.
    TBaseElement *Person(Integer aID) { return FClient->EnsureElementByIDAndCatID(aID, 2); }
    TBaseElement *Org(Integer aID) { return FClient->EnsureElementByIDAndCatID(aID, 1); }
    // The type must be set before parsing, because it selects the tag table (a company reads other
    // tags than a group) and the heading under which the community is listed.
    TBaseElement *Community(Integer aID, TDarvoElementType aType)
    {
        // Gives null when the element is absent or its class is not the community class. The null
        // is passed on, so a test that reads through the result should check it first.
        auto *c = dynamic_cast<TDarvoCommunityElement *>(FClient->EnsureElementByIDAndCatID(aID, 4));
        if (c)
            c->SetDarvoType(aType);
        return c;
    }

    // The card's lines after the identity line that carry no element.
    static void ExpectLines(const TOneDarvoInfoList &aCard, std::initializer_list<TInfoLine> aLines, const char *aWhat)
    {
        // Borrowed pointers into the caller's card, which keeps ownership; they are valid only
        // while that card exists.
        std::vector<const TOneDarvoInfoItem *> lines;
        // Starts at 1 to skip the identity line. An empty card simply yields no lines and then
        // fails the size check if some were expected.
        for (size_t i = 1; i < aCard.size(); ++i)
            if (aCard[i]->infoKind() != obikIsGroup)
                lines.push_back(aCard[i].get());
        // Guards the indexing below. A fatal assertion leaves only this helper, so the calling
        // test carries on after a mismatch.
        ASSERT_EQ(lines.size(), aLines.size()) << aWhat;
        size_t i = 0;
        for (const TInfoLine &want : aLines) {
            const TOneDarvoInfoItem *got = lines[i++];
            EXPECT_EQ(got->Caption(), InfoText(want.Caption)) << aWhat << " line " << i;
            EXPECT_EQ(got->SubCaption(), InfoText(want.SubCaption)) << aWhat << " line " << i;
            EXPECT_EQ(got->Url(), InfoText(want.Url)) << aWhat << " line " << i;
            EXPECT_EQ(got->infoKind(), want.Kind) << aWhat << " line " << i;
            EXPECT_EQ(got->ResourceName(), InfoText(want.Icon)) << aWhat << " line " << i;
            // A value line must name neither a heading nor an element; those belong to the
            // obikIsGroup lines alone.
            EXPECT_EQ(got->GroupCaption(), QString()) << aWhat << " line " << i;
            EXPECT_EQ(got->Element(), nullptr) << aWhat << " line " << i;
        }
    }
    // The card's element lines, in order.
    static void ExpectGroups(const TOneDarvoInfoList &aCard, std::initializer_list<TGroupLine> aLines, const char *aWhat)
    {
        // Here the scan covers the whole card, since the filter on kind already drops the identity
        // line.
        std::vector<const TOneDarvoInfoItem *> lines;
        for (const auto &item : aCard)
            if (item->infoKind() == obikIsGroup)
                lines.push_back(item.get());
        ASSERT_EQ(lines.size(), aLines.size()) << aWhat;
        size_t i = 0;
        for (const TGroupLine &want : aLines) {
            const TOneDarvoInfoItem *got = lines[i++];
            // Compares the numbers and not the element pointer, so references to ids the test
            // never created, such as 1:22, can be checked too.
            EXPECT_EQ(got->CatId(), want.Cat) << aWhat << " element line " << i;
            EXPECT_EQ(got->ElId(), want.El) << aWhat << " element line " << i;
            EXPECT_EQ(got->GroupCaption(), InfoText(want.Group)) << aWhat << " element line " << i;
            // An element line carries only the reference and its heading; a view has to take the
            // name from the element itself.
            EXPECT_TRUE(got->Caption().isEmpty() && got->SubCaption().isEmpty() && got->Url().isEmpty() && got->ResourceName().isEmpty())
                << aWhat << " element line " << i;
        }
    }
};

// Needs no client, so it runs without the fixture.
TEST(ElementInfoItemTest, ANewItemIsEmptyAndNamesNoElement)
{
    TOneDarvoInfoItem item;
    EXPECT_TRUE(item.Caption().isEmpty() && item.SubCaption().isEmpty() && item.GroupCaption().isEmpty() && item.Url().isEmpty() &&
                item.ResourceName().isEmpty());
    EXPECT_EQ(item.Element(), nullptr);
    EXPECT_EQ(item.CatId(), 0);
    EXPECT_EQ(item.ElId(), 0);
    EXPECT_FALSE(item.IsAvatar());
    item.SetInfoKind(obikAvatar);
    EXPECT_TRUE(item.IsAvatar());

    // Every text argument has a different letter, so two swapped parameters would show up as a
    // mismatch.
    const auto made = NewInfoItem(QStringLiteral("c"), QStringLiteral("s"), QStringLiteral("u"), obikPhone, QStringLiteral("r"));
    EXPECT_EQ(made->Caption(), QStringLiteral("c"));
    EXPECT_EQ(made->SubCaption(), QStringLiteral("s"));
    EXPECT_EQ(made->Url(), QStringLiteral("u"));
    EXPECT_EQ(made->infoKind(), obikPhone);
    EXPECT_EQ(made->ResourceName(), QStringLiteral("r"));
    // Without an element the result is a null pointer, not an empty card, even though this content
    // would give a person an e-mail line. Callers must test the pointer before reading.
    EXPECT_EQ(ParseElementInfo(nullptr, QStringLiteral("<user_email>a@b</user_email>")), nullptr);
}

TEST_F(ElementInfoFixture, EmptyContentGivesTheIdentityLineOnly)
{
    // The expected code is a three-digit prefix chosen by catalogue followed by the id padded with
    // zeros to nine digits: person 15 gives 281 and 000000015, community 123456 gives 288 and
    // 000123456.
    const struct {
        TBaseElement *Element;
        const char *Code;
    } cases[] = {
        {Person(15), "281000000015"},
        {Org(7), "287000000007"},
        {Community(123456, betGroup), "288000123456"},
    };
    for (const auto &c : cases) {
        // Stops before the element's view name is read through a null pointer further down.
        ASSERT_NE(c.Element, nullptr);
        const auto card = ParseElementInfo(c.Element, QString());
        ASSERT_NE(card, nullptr);
        ASSERT_EQ(card->size(), 1u) << c.Code;
        const TOneDarvoInfoItem &id = *card->front();
        EXPECT_EQ(id.infoKind(), obikID);
        EXPECT_EQ(id.ResourceName(), QStringLiteral("SVG_INFO_DARVO"));
        EXPECT_EQ(id.Caption(), c.Element->GetExViewNameByType(0));
        EXPECT_EQ(id.SubCaption(), QStringLiteral("m.darvonet.ru/") + InfoText(c.Code));
        EXPECT_TRUE(id.SubCaption().endsWith(InfoText(c.Code)));
        // The link adds the scheme and "/info" to the same code, while the visible address in
        // SubCaption has neither.
        EXPECT_EQ(id.Url(), QStringLiteral("https://m.darvonet.ru/") + InfoText(c.Code) + QStringLiteral("/info"));
        EXPECT_EQ(id.Element(), nullptr);
    }
}

// The visible address is the unique name if it is not blank, else the system id, else the numeric
// code. In the second case the name is two spaces, so id15 is shown; in the third the id is empty
// too, so 281000000015 is shown.
TEST_F(ElementInfoFixture, TheIdentityAddressPrefersTheUniqueNameThenTheSystemId)
{
    TBaseElement *person = Person(15);
    const struct {
        const char *Content;
        const char *SubCaption;
    } cases[] = {
        {"<darvo_unique_name>ivanov</darvo_unique_name><darvo_system_id>id15</darvo_system_id>", "m.darvonet.ru/ivanov"},
        {"<darvo_unique_name>  </darvo_unique_name><darvo_system_id>id15</darvo_system_id>", "m.darvonet.ru/id15"},
        {"<darvo_system_id></darvo_system_id>", "m.darvonet.ru/281000000015"},
    };
    for (const auto &c : cases) {
        const auto card = ParseElementInfo(person, InfoText(c.Content));
        // The size of one also proves that these two tags add no value lines of their own.
        ASSERT_EQ(card->size(), 1u) << c.Content;
        EXPECT_EQ(card->front()->SubCaption(), InfoText(c.SubCaption)) << c.Content;
        // The link keeps the numeric code in all three cases; only the visible address follows the
        // name or system id.
        EXPECT_EQ(card->front()->Url(), QStringLiteral("https://m.darvonet.ru/281000000015/info")) << c.Content;
    }
}

// Feeds one content string with all the tags to elements of different kinds. Since line counts are
// compared exactly, a tag that belongs to another kind must leave no trace.
TEST_F(ElementInfoFixture, EachKindReadsItsOwnTags)
{
    // Every tag of every table, each with a value of its own name.
    QString all;
    // The tag order here differs on purpose from the expected cards: site precedes whatsapp in the
    // content but follows Instagram on a person's card. Line order therefore comes from the parser
    // and not from the content.
    for (const char *tag : {"user_email", "cellular", "user_phone", "user_fax", "icq", "site", "region", "user_information", "inn", "kpp",
                            "post_address", "legal_address", "actual_address", "phone", "fax", "email", "website", "information", "address",
                            "whatsapp", "viber", "telegram", "zoom", "skype", "vk", "facebook", "instagram"}) {
        const QString t = InfoText(tag);
        // arg() replaces every %1 at once, so inn becomes <inn>v_inn</inn>. A value read from the
        // wrong tag then names its source in the failure.
        all += QStringLiteral("<%1>v_%1</%1>").arg(t);
    }
    // The same caption may come from different tags: "Рабочий" is user_phone for a person and
    // phone for a community, while an organisation shows phone as "Телефон". Messenger lines put
    // the service name in Caption and the value only in the link.
    const struct {
        TBaseElement *Element;
        const char *What;
        std::vector<TInfoLine> Lines;
    } cases[] = {
        {Person(3),
         "person",
         {{"v_user_email", "E-mail", "mailto:v_user_email", obikEmail, "SVG_INFO_EMAIL"},
          {"v_cellular", "Мобильный", "", obikPhone, "SVG_INFO_MOBILE"},
          {"v_user_phone", "Рабочий", "", obikPhone, "SVG_INFO_PHONE"},
          {"v_user_fax", "Факс", "", obikPhone, "SVG_INFO_FAX"},
          {"v_icq", "ICQ", "", obikExApp, "SVG_INFO_ICQ"},
          {"WhatsApp", "", "whatsapp://send?phone=v_whatsapp", obikExApp, "SVG_INFO_WHATSAPP"},
          {"Viber", "", "viber://add?number=v_viber", obikExApp, "SVG_INFO_VIBER"},
          {"Telegram", "", "tg://resolve?domain=v_telegram", obikExApp, "SVG_INFO_TELEGRAM"},
          {"Zoom", "", "v_zoom", obikExApp, "SVG_INFO_ZOOM"},
          {"Skype", "", "skype://v_skype", obikExApp, "SVG_INFO_SKYPE"},
          {"ВКонтакте", "", "v_vk", obikExApp, "SVG_INFO_VK"},
          {"Facebook", "", "v_facebook", obikExApp, "SVG_INFO_FACEBOOK"},
          {"Instagram", "", "v_instagram", obikExApp, "SVG_INFO_INSTAGRAM"},
          {"v_site", "Сайт", "v_site", obikDef, "SVG_INFO_WEB"},
          {"v_region", "Регион", "", obikDef, "SVG_INFO_REGION"},
          {"", "v_user_information", "", obikText, "SVG_INFO_INFO"}}},
        {Org(8),
         "organisation",
         {{"v_inn", "ИНН", "", obikDef, "SVG_INFO_REGION"},
          {"v_kpp", "КПП", "", obikDef, "SVG_INFO_REGION"},
          {"v_post_address", "Почтовый адрес", "", obikDef, "SVG_INFO_REGION"},
          {"v_legal_address", "Юридический адрес", "", obikDef, "SVG_INFO_REGION"},
          {"v_actual_address", "Местонахождение", "", obikDef, "SVG_INFO_REGION"},
          {"v_phone", "Телефон", "", obikPhone, "SVG_INFO_PHONE"},
          {"v_fax", "Факс", "", obikPhone, "SVG_INFO_FAX"},
          {"v_email", "E-mail", "mailto:v_email", obikEmail, "SVG_INFO_EMAIL"},
          {"WhatsApp", "", "whatsapp://send?phone=v_whatsapp", obikExApp, "SVG_INFO_WHATSAPP"},
          {"Viber", "", "viber://add?number=v_viber", obikExApp, "SVG_INFO_VIBER"},
          {"Telegram", "", "tg://resolve?domain=v_telegram", obikExApp, "SVG_INFO_TELEGRAM"},
          {"Zoom", "", "v_zoom", obikExApp, "SVG_INFO_ZOOM"},
          {"Skype", "", "skype://v_skype", obikExApp, "SVG_INFO_SKYPE"},
          {"ВКонтакте", "", "v_vk", obikExApp, "SVG_INFO_VK"},
          {"Facebook", "", "v_facebook", obikExApp, "SVG_INFO_FACEBOOK"},
          {"Instagram", "", "v_instagram", obikExApp, "SVG_INFO_INSTAGRAM"},
          {"v_website", "Сайт", "v_website", obikDef, "SVG_INFO_WEB"},
          {"", "v_information", "", obikText, "SVG_INFO_INFO"}}},
        {Community(9, betGroup),
         "community",
         {{"v_phone", "Рабочий", "", obikPhone, "SVG_INFO_PHONE"},
          {"v_fax", "Факс", "", obikPhone, "SVG_INFO_FAX"},
          {"v_email", "E-mail", "mailto:v_email", obikEmail, "SVG_INFO_EMAIL"},
          {"WhatsApp", "", "whatsapp://send?phone=v_whatsapp", obikExApp, "SVG_INFO_WHATSAPP"},
          {"Viber", "", "viber://add?number=v_viber", obikExApp, "SVG_INFO_VIBER"},
          {"Telegram", "", "tg://resolve?domain=v_telegram", obikExApp, "SVG_INFO_TELEGRAM"},
          {"Zoom", "", "v_zoom", obikExApp, "SVG_INFO_ZOOM"},
          {"Skype", "", "skype://v_skype", obikExApp, "SVG_INFO_SKYPE"},
          {"ВКонтакте", "", "v_vk", obikExApp, "SVG_INFO_VK"},
          {"Facebook", "", "v_facebook", obikExApp, "SVG_INFO_FACEBOOK"},
          {"Instagram", "", "v_instagram", obikExApp, "SVG_INFO_INSTAGRAM"},
          {"v_site", "Сайт", "v_site", obikDef, "SVG_INFO_WEB"},
          {"v_address", "Местонахождение", "v_address", obikDef, "SVG_INFO_REGION"},
          {"", "v_information", "", obikText, "SVG_INFO_INFO"}}},
        // Elements of any other catalogue: the identity line alone.
        {FClient->EnsureElementByIDAndCatID(4, 3), "other catalogue", {}},
    };
    // The elements were all made while the table was initialised, so they exist before the first
    // parse. For the other catalogue the expected list is empty and only the identity line may
    // remain.
    for (const auto &c : cases) {
        ASSERT_NE(c.Element, nullptr) << c.What;
        const auto card = ParseElementInfo(c.Element, all);
        ASSERT_NE(card, nullptr);
        ASSERT_GE(card->size(), 1u);
        EXPECT_EQ(card->front()->infoKind(), obikID) << c.What;
        // No line made by hand from the list: the same assertions for each.
        std::vector<const TOneDarvoInfoItem *> lines;
        // Unlike ExpectLines this keeps element lines as well, so a stray reference line would
        // break the count below.
        for (size_t i = 1; i < card->size(); ++i)
            lines.push_back((*card)[i].get());
        ASSERT_EQ(lines.size(), c.Lines.size()) << c.What;
        for (size_t i = 0; i < lines.size(); ++i) {
            const TInfoLine &want = c.Lines[i];
            EXPECT_EQ(lines[i]->Caption(), InfoText(want.Caption)) << c.What << " line " << i;
            EXPECT_EQ(lines[i]->SubCaption(), InfoText(want.SubCaption)) << c.What << " line " << i;
            EXPECT_EQ(lines[i]->Url(), InfoText(want.Url)) << c.What << " line " << i;
            EXPECT_EQ(lines[i]->infoKind(), want.Kind) << c.What << " line " << i;
            EXPECT_EQ(lines[i]->ResourceName(), InfoText(want.Icon)) << c.What << " line " << i;
        }
    }
    // A community of type company reads the company's tags.
    const auto company = ParseElementInfo(Community(10, betCompany), all);
    // The second line tells the tables apart: a company starts with the INN, where a plain
    // community would show "Рабочий". The size check keeps index 1 in range.
    ASSERT_GE(company->size(), 2u);
    EXPECT_EQ((*company)[1]->SubCaption(), QStringLiteral("ИНН"));
}

TEST_F(ElementInfoFixture, BlankTagsGiveNoLineAndValuesKeepTheirBlanks)
{
    const auto card = ParseElementInfo(Person(3), QStringLiteral("<cellular>   </cellular><user_email> a@b.ru </user_email>"
                                                                 "<region>\t</region><user_information>  текст  </user_information>"));
    ExpectLines(*card,
                {{" a@b.ru ", "E-mail", "mailto: a@b.ru ", obikEmail, "SVG_INFO_EMAIL"},
                 {"", "  текст  ", "", obikText, "SVG_INFO_INFO"}},
                "blanks");
}

// Phone punctuation is dropped from WhatsApp and Viber links: " +7(900)1-2 " becomes 790012.
// Letters are kept, as v_whatsapp in the test of all tags shows. The Telegram name goes into its
// link as written.
TEST_F(ElementInfoFixture, MessengerNumbersLinkWithBareDigits)
{
    const auto card = ParseElementInfo(Person(3), QStringLiteral("<whatsapp>+7 (912) 345-67-89</whatsapp><viber> +7(900)1-2 </viber>"
                                                                 "<telegram>nick</telegram>"));
    ExpectLines(*card,
                {{"WhatsApp", "", "whatsapp://send?phone=79123456789", obikExApp, "SVG_INFO_WHATSAPP"},
                 {"Viber", "", "viber://add?number=790012", obikExApp, "SVG_INFO_VIBER"},
                 {"Telegram", "", "tg://resolve?domain=nick", obikExApp, "SVG_INFO_TELEGRAM"}},
                "messengers");
}

TEST_F(ElementInfoFixture, ValuesOpenOnlyWebPagesAsLinks)
{
    // An http or https address is kept exactly as typed, in upper case too. A value without a
    // scheme is kept even with a colon later in its query. Other prefixes before a colon give no
    // link, and example.com:8080 falls under the same rule because its colon follows the host
    // directly.
    const struct {
        const char *Site;
        const char *Url;
    } cases[] = {
        {"https://example.com/a", "https://example.com/a"},
        {"HTTP://example.com", "HTTP://example.com"},
        {"example.com/path?q=a:b", "example.com/path?q=a:b"},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {" data:text/html,x", ""},
        {"example.com:8080", ""},
    };
    for (const auto &c : cases) {
        // The value goes into both site and vk to show that the two tags follow one rule.
        const auto card = ParseElementInfo(Person(3), QStringLiteral("<site>%1</site><vk>%1</vk>").arg(InfoText(c.Site)));
        ASSERT_EQ(card->size(), 3u) << c.Site;
        // The vk line comes before the site line although the content has them the other way
        // round.
        EXPECT_EQ((*card)[1]->Caption(), QStringLiteral("ВКонтакте")) << c.Site;
        EXPECT_EQ((*card)[1]->Url(), InfoText(c.Url)) << c.Site;
        // Losing the link does not lose the line: the site text is still shown as typed.
        EXPECT_EQ((*card)[2]->Caption(), InfoText(c.Site)) << c.Site;
        EXPECT_EQ((*card)[2]->Url(), InfoText(c.Url)) << c.Site;
    }
}

// A bare number takes the default catalogue of its tag, 1 for the organisation tags and 4 for the
// community tags; "4:41" overrides it. Entries that are not references, such as x, are skipped.
// The tags for parent groups, sub-groups and apps add nothing to a person's card.
TEST_F(ElementInfoFixture, APersonListsOrganisationsAndCommunitiesOnly)
{
    Org(21);
    Community(41, betGroup);
    Community(42, betFilial);
    const QString content = QStringLiteral("<gr_id>21</gr_id><subgroups>22, 4:41</subgroups><other_companies>21,1:23</other_companies>"
                                           "<main_community_id>42</main_community_id><other_communities>41, 1:21,x</other_communities>"
                                           "<darvo_parent_group>43</darvo_parent_group><darvo_subgroups>44</darvo_subgroups>"
                                           "<darvo_apps>45</darvo_apps><mobile_apps>46</mobile_apps>");
    const auto card = ParseElementInfo(Person(3), content);
    // Repeats are dropped per heading: 21 in other_companies was already given by gr_id, yet 1:21
    // and 4:41 appear again under "Сообщества". Within a heading the order of reading is kept, so
    // 42 from main_community_id stands before 41.
    ExpectGroups(*card,
                 {{1, 21, "Организации"},
                  {1, 22, "Организации"},
                  {4, 41, "Организации"},
                  {1, 23, "Организации"},
                  {4, 42, "Сообщества"},
                  {4, 41, "Сообщества"},
                  {1, 21, "Сообщества"}},
                 "person");
}

// One content string is read for a department, a group and an organisation. References are sorted
// under headings by catalogue and community type, the headings have a fixed order, and within one
// the content order stays, as 53 before 59 shows.
TEST_F(ElementInfoFixture, CompanyAndCommunitySectionsAreGroupedAndSorted)
{
    TBaseElement *dept = Community(30, betDepartment);
    // Persons 5 and 6 are attached with different flags, and both must be listed as staff.
    Person(5)->AddParent(dept, true);
    Person(6)->AddParent(dept, false);
    Org(31)->AddParent(dept, false); // a child that is no person is no staff
    Community(50, betCompany);
    Community(51, betGroup);
    Community(52, betApplication);
    Community(53, betFilial);
    Community(54, betStock);
    Community(55, betDepartment);
    Community(56, betGroup);
    Community(57, betCompany);
    Community(58, betApplication);
    Community(59, betFilial);
    Community(60, betUnknown); // a community of no type is no sub-group
    // Some references match no heading and vanish: application 52 and 3:1 among the parents, and
    // company 57, application 58, 60 and 1:34 among the sub-groups. 52 and 58 still appear through
    // the app tags, which accept elements by reference alone, even person 2:8.
    const QString content = QStringLiteral("<darvo_parent_group>51,50,52,2:7,1:33,3:1</darvo_parent_group>"
                                           "<darvo_subgroups>56,54,57,53,58,55,59,60,1:34</darvo_subgroups>"
                                           "<darvo_apps>52, 2:8</darvo_apps><mobile_apps>58</mobile_apps>");
    // For the department, staff are its child persons 5 and 6 followed by 2:7 from the parent
    // list. The other two elements expect the same lines without those three.
    const struct {
        TBaseElement *Element;
        const char *What;
        std::vector<TGroupLine> Lines;
    } cases[] = {
        {dept,
         "department",
         {{2, 5, "Сотрудники"},
          {2, 6, "Сотрудники"},
          {2, 7, "Сотрудники"},
          {4, 50, "Организации"},
          {1, 33, "Организации"},
          {4, 51, "Сообщества"},
          {4, 55, "Отделы"},
          {4, 53, "Филиалы"},
          {4, 59, "Филиалы"},
          {4, 54, "Склады"},
          {4, 56, "Группы"},
          {4, 52, "Внутренние приложения"},
          {2, 8, "Внутренние приложения"},
          {4, 58, "Мобильные приложения"}}},
        // Not a department: persons among the parents are left out, and it has no staff.
        {Community(61, betGroup),
         "group",
         {{4, 50, "Организации"},
          {1, 33, "Организации"},
          {4, 51, "Сообщества"},
          {4, 55, "Отделы"},
          {4, 53, "Филиалы"},
          {4, 59, "Филиалы"},
          {4, 54, "Склады"},
          {4, 56, "Группы"},
          {4, 52, "Внутренние приложения"},
          {2, 8, "Внутренние приложения"},
          {4, 58, "Мобильные приложения"}}},
        {Org(62),
         "organisation",
         {{4, 50, "Организации"},
          {1, 33, "Организации"},
          {4, 51, "Сообщества"},
          {4, 55, "Отделы"},
          {4, 53, "Филиалы"},
          {4, 59, "Филиалы"},
          {4, 54, "Склады"},
          {4, 56, "Группы"},
          {4, 52, "Внутренние приложения"},
          {2, 8, "Внутренние приложения"},
          {4, 58, "Мобильные приложения"}}},
    };
    for (const auto &c : cases) {
        const auto card = ParseElementInfo(c.Element, content);
        std::vector<const TOneDarvoInfoItem *> lines;
        for (const auto &item : *card)
            if (item->infoKind() == obikIsGroup)
                lines.push_back(item.get());
        // Keeps both lists in step, so the loop cannot read past the shorter one.
        ASSERT_EQ(lines.size(), c.Lines.size()) << c.What;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i]->CatId(), c.Lines[i].Cat) << c.What << " " << i;
            EXPECT_EQ(lines[i]->ElId(), c.Lines[i].El) << c.What << " " << i;
            EXPECT_EQ(lines[i]->GroupCaption(), InfoText(c.Lines[i].Group)) << c.What << " " << i;
            // The line must hold the very element the client returns for that pair. The lookup
            // runs after the parse, so for ids the test never made, such as 1:33, it sees the
            // state the parse left behind.
            EXPECT_EQ(lines[i]->Element(), FClient->GetElementByID(c.Lines[i].El, c.Lines[i].Cat)) << c.What << " " << i;
        }
    }
}

// Guards against stack overflow from nested tags and against a slow search for repeats in long
// lists.
TEST_F(ElementInfoFixture, LongAndDeepContentIsReadInOneWalk)
{
    // 100 000 nested tags around a value of 10 MB, and a reference list of 100 000 entries
    // naming the same few elements: read without recursion, each element once.
    QString content;
    // The parts add up to about 11.3 million characters: 0.4 and 0.5 million for the tags, 10
    // million for the value and 0.4 million for the references. One reservation avoids repeated
    // copying while the string grows.
    content.reserve(12'000'000);
    for (int i = 0; i < 100'000; ++i)
        content += QStringLiteral("<a%1>").arg(i % 7);
    content += QStringLiteral("<user_information>") + QString(10'000'000, QLatin1Char('x')) + QStringLiteral("</user_information>");
    for (int i = 0; i < 100'000; ++i)
        content += QStringLiteral("</a%1>").arg(i % 7);
    content += QStringLiteral("<gr_id>");
    // The ids cycle through 100, 101 and 102, and the last entry leaves a trailing comma, which
    // must not produce a line.
    for (int i = 0; i < 100'000; ++i)
        content += QStringLiteral("%1,").arg(100 + i % 3);
    content += QStringLiteral("</gr_id>");
    const auto card = ParseElementInfo(Person(3), content);
    // Five lines are the identity line, the text line and three elements left from 100 000
    // references.
    ASSERT_EQ(card->size(), 5u);
    // The value must arrive at full length, without being cut.
    EXPECT_EQ((*card)[1]->SubCaption().size(), 10'000'000);
    ExpectGroups(*card, {{1, 100, "Организации"}, {1, 101, "Организации"}, {1, 102, "Организации"}}, "long");
}

} // namespace
