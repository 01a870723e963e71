/*
 * Checks how catalogue elements are coded, parsed from references, typed and named, and how
 * chiefs, owning organisations and e-mail addresses are read from them. Most tests put an element
 * with tagged text into the client through Stored, then ask a free helper or the element itself
 * for a value derived from those tags or from links. Stored takes the catalogue number before the
 * element number, while GetElementByID and EnsureElementByIDAndCatID take the element first, so
 * the same pair appears in both orders here.
 */
#include "tests/ZUD/Catalog/DirectoryFixture.h"

#include "SDK/PhoneNumbers.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"

namespace {

using kyttest::DirectoryFixture;

class OrgsFixture : public DirectoryFixture
{
protected:
    void SetUp() override
    {
        // Base set-up comes first, because the next step already works through FClient.
        DirectoryFixture::SetUp();
        FClient->EnsureExsistCatalog(2); // the users-catalogue reference the helpers go through
    }
};

TEST_F(OrgsFixture, ElementCodesNameElementsOfTheWebInterface)
{
    // The code is twelve digits: 28, one digit for the kind of element, then the element number
    // padded to nine. Element 5 of catalogue 4 gives 28, 8, 000000005. A null element gives twelve
    // zeros, not an empty string.
    TBaseElement *community = FClient->EnsureElementByIDAndCatID(5, 4);
    EXPECT_EQ(GetElementCode(community), QStringLiteral("288000000005"));
    EXPECT_EQ(GetElementCode(nullptr), QStringLiteral("000000000000"));

    FClient->EnsureExsistCatalog(3);
    // The third digit is not simply the catalogue number: 3 leads to catalogue 3, but 8 belongs to
    // catalogue 4 and 1 to a user. An element that does not exist yet is made with the given name.
    TBaseElement *e3 = EnsureElementByCode(QStringLiteral("283000000012"), QStringLiteral("Регион"), QString(), QString());
    ASSERT_NE(e3, nullptr);
    EXPECT_EQ(e3->CatID(), 3);
    EXPECT_EQ(e3->ElName(), QStringLiteral("Регион"));
    // A letter in the place of the kind digit makes the whole code invalid. The result is null,
    // and the count below shows that catalogue 3 gained nothing from it.
    EXPECT_EQ(EnsureElementByCode(QStringLiteral("28x000000012"), QStringLiteral("x"), QString(), QString()), nullptr);
    EXPECT_EQ(FClient->GetCatalogByID(3)->CountElements(), 1);

    // The third argument depends on the kind of element: for a user F sets the sex, for a
    // community the word group sets its type.
    auto *user = dynamic_cast<TUserElement *>(EnsureElementByCode(QStringLiteral("281000000044"), QStringLiteral("Анна"), QStringLiteral("F"), QString()));
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(user->IsFemale());
    auto *group = dynamic_cast<TDarvoCommunityElement *>(EnsureElementByCode(QStringLiteral("288000000045"), QStringLiteral("g"), QStringLiteral("group"), QString()));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->DarvoType(), betGroup);
}

TEST_F(OrgsFixture, ReferencesInText)
{
    // The last argument of ParseElementRef is the catalogue used when the text names none, so both
    // ":17" and "17" become 2:17. A part that is not a number fails the parse, and the output
    // values are then left unchecked.
    const struct {
        const char *Text;
        bool Ok;
        Integer Cat, El;
    } cases[] = {{"4:17", true, 4, 17}, {":17", true, 2, 17}, {"17", true, 2, 17}, {"4:x", false, 0, 0}, {"y", false, 0, 0}};
    for (const auto &c : cases) {
        Integer el = 0, cat = 0;
        EXPECT_EQ(ParseElementRef(QString::fromLatin1(c.Text), el, cat, 2), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(cat, c.Cat) << c.Text;
            EXPECT_EQ(el, c.El) << c.Text;
        }
    }
    // From a list of references the first one is taken, and its element is made here although the
    // test has not stored it.
    TBaseElement *first = EnsureElementFromRefStr(QStringLiteral("4:17,4:18"), 2, QString());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getIDAsStr(), QStringLiteral("4:17"));
    // With 4 as the default catalogue, "18" becomes 4:18, the second 4:17 is dropped as a
    // duplicate and "bad" is skipped, which leaves 4:17,4:18 in the order of the text.
    auto list = GetElementsFromRefList(QStringLiteral("4:17,18,4:17,bad"), 4);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(GetElementRefsStr(list.get(), QLatin1Char(',')), QStringLiteral("4:17,4:18"));
    // When no reference can be read the result is null and not an empty list, so callers have to
    // test the pointer.
    EXPECT_EQ(GetElementsFromRefList(QStringLiteral("bad"), 4), nullptr);
}

TEST_F(OrgsFixture, OrganisationNames)
{
    // Name type 0 puts the legal form before the quoted short name, type 1 puts it after a comma,
    // and type 2 describes the organisation by place. A missing short name leaves the legal form
    // alone, company type 1 adds no form, and -1 falls back to the general word. Foreign
    // organisations ignore the legal form, and an unknown name type such as 4 gives an empty
    // string.
    const struct {
        Integer NameType;
        bool Foreign;
        const char *Short;
        Integer CompanyType;
        const char *Want;
    } cases[] = {
        {0, false, "Ромашка", 2, "ООО \"Ромашка\""},
        {0, false, "Ромашка", 1, "Ромашка"},
        {0, false, "", 2, "ООО"},
        {1, false, "Ромашка", 2, "Ромашка, ООО"},
        {1, false, "", 5, "ПАО"},
        {1, false, "Ромашка", -1, "Ромашка, Организация"},
        {2, false, "Ромашка", 2, "Москва"},
        {0, true, "Daisy", 2, "Компания Daisy"},
        {2, true, "Daisy", 2, "Компания, Франция"},
        {4, false, "Ромашка", 2, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetOrgNameByType(c.NameType, c.Foreign, QString::fromUtf8(c.Short), QStringLiteral("Франция"), QStringLiteral("Москва"),
                                   c.CompanyType),
                  QString::fromUtf8(c.Want))
            << c.NameType << " " << c.Short << " " << c.CompanyType;

    // The blanks around the short name inside its tag are trimmed before it is quoted, and name
    // type 3 returns the information text.
    TBaseElement *org = Stored(1, 8, QStringLiteral("romashka"),
                               QStringLiteral("<company_name_short> Ромашка </company_name_short><company_type>2</company_type><information>Цветы</information>"));
    EXPECT_EQ(org->GetExViewNameByType(0), QStringLiteral("ООО \"Ромашка\""));
    EXPECT_EQ(org->GetExViewNameByType(3), QStringLiteral("Цветы"));
    // With no content there is no place to show, so name type 2 falls back to the general word for
    // an organisation.
    EXPECT_EQ(Stored(1, 9, QStringLiteral("bare"), QString())->GetExViewNameByType(2), QStringLiteral("Организация"));
}

TEST_F(OrgsFixture, CommunityTypesAndNames)
{
    // The rows fix the precedence of the tags: group_in_org_type wins over is_company, and is_app
    // wins over department. The flag is read without regard to case or surrounding blanks, but
    // "yes" does not count as true, so that element stays a plain group.
    const struct {
        const char *Content;
        TDarvoElementType Type;
    } cases[] = {
        {"<group_in_org_type>Отдел</group_in_org_type>", betDepartment},
        {"<is_company> TRUE </is_company>", betCompany},
        {"<is_company>true</is_company><group_in_org_type>Склад</group_in_org_type>", betStock},
        {"<is_app>true</is_app><department>true</department>", betApplication},
        {"<is_company>yes</is_company>", betGroup},
    };
    for (const auto &c : cases) {
        // Each row is stored under the same number 4:30, so the type has to follow the newest
        // content and not one worked out for an earlier row.
        auto *e = dynamic_cast<TDarvoCommunityElement *>(Stored(4, 30, QStringLiteral("c"), QString::fromUtf8(c.Content)));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->DarvoType(), c.Type) << c.Content;
    }

    // The type word is recognised in lower case and shown with a capital. Name type 0 joins it to
    // the short name without a space.
    TBaseElement *stock = Stored(4, 31, QStringLiteral("s"), QStringLiteral("<group_in_org_type>склад</group_in_org_type><group_name_short>Южный</group_name_short>"));
    EXPECT_EQ(stock->GetExViewNameByType(0), QStringLiteral("СкладЮжный"));
    EXPECT_EQ(stock->GetExViewNameByType(2), QStringLiteral("Склад"));

    Stored(4, 32, QStringLiteral("Ромашка"), QStringLiteral("<is_company>true</is_company><company_name_short>Ромашка</company_name_short><company_type>2</company_type>"));
    // The parent is given by element number alone and is looked up in catalogue 4, where 32 was
    // stored just before.
    TBaseElement *dept = Stored(4, 33, QStringLiteral("d"),
                                QStringLiteral("<department>true</department><group_in_org_type>Отдел</group_in_org_type>"
                                               "<group_name_short>Продаж</group_name_short><darvo_parent_group>32</darvo_parent_group>"));
    EXPECT_EQ(dept->FirstParent(), FClient->GetElementByID(32, 4));
    // The parent's own type 0 name, ООО "Ромашка", is appended to the department's type word. For
    // name type 0 the department returns its element name "d", unlike the stock above, which
    // builds one from its tags.
    EXPECT_EQ(dept->GetExViewNameByType(2), QStringLiteral("Отдел ООО \"Ромашка\""));
    EXPECT_EQ(dept->GetExViewNameByType(0), QStringLiteral("d"));

    TBaseElement *app = Stored(4, 34, QStringLiteral("app"), QStringLiteral("<is_app>true</is_app><app_url>https://x.example/app</app_url>"));
    EXPECT_EQ(GetCommunityAppUrl(app, QStringLiteral("none")), QStringLiteral("https://x.example/app"));
    // An element that is not an application gets the caller's default back.
    EXPECT_EQ(GetCommunityAppUrl(dept, QStringLiteral("none")), QStringLiteral("none"));
}

TEST_F(OrgsFixture, DepartmentsAndChiefs)
{
    // Both sections have empty content, and their names lead to different answers.
    TBaseElement *caps = Stored(10, 1, QStringLiteral("Сотрудники"), QString());
    TBaseElement *lower = Stored(10, 2, QStringLiteral("все сотрудники"), QString());
    EXPECT_FALSE(TSectionElement::_getIsDepartment(caps));
    EXPECT_TRUE(TSectionElement::_getIsDepartment(lower));

    // The chief and the deputies are references with a catalogue number, and they are stored
    // before the users they point to. ChiefEl still finds user 5 afterwards.
    auto *s = dynamic_cast<TSectionElement *>(Stored(10, 3, QStringLiteral("s"), QStringLiteral("<chief_id>2:5</chief_id><deputy_chief_id>2:6,1:7,2:8</deputy_chief_id>")));
    ASSERT_NE(s, nullptr);
    Stored(2, 5, QStringLiteral("boss"), QString());
    Stored(2, 8, QStringLiteral("deputy"), QString());
    EXPECT_EQ(s->ChiefEl(), FClient->GetElementByID(5, 2));
    // The status is 2 for the chief, 1 for a deputy and 0 for others. Number 7 is in the deputy
    // list, but as 1:7, which is not a user, so it gives 0.
    EXPECT_EQ(s->GetChiefStatusUserID(5), 2);
    EXPECT_EQ(s->GetChiefStatusUserID(8), 1);
    EXPECT_EQ(s->GetChiefStatusUserID(7), 0);
    EXPECT_EQ(s->GetChiefStatusEl(FClient->GetElementByID(1, 10)), 0);

    TBaseElement *org = Stored(1, 40, QStringLiteral("org"), QString());
    // AddLink takes the child as element then catalogue, but the parent as catalogue then element.
    // Section 1 goes under organisation 40 and section 3 under section 1, so Org has to climb two
    // levels from section 3.
    FClient->AddLink(1, 10, false, 1, 40);
    FClient->AddLink(3, 10, false, 10, 1);
    EXPECT_EQ(s->Org(), org);
    EXPECT_TRUE(TOrgElement::_getIsCompany(org));
    EXPECT_FALSE(TOrgElement::_getIsCompany(nullptr));
}

} // namespace

TEST_F(OrgsFixture, EMailOfUsersPhoneContactsAndOrganisations)
{
    Stored(2, 5, QStringLiteral("u"), QStringLiteral("<user_email>u@x.ru</user_email>"));
    Stored(1, 6, QStringLiteral("o"), QStringLiteral("<email> o@x.ru </email>"));
    // This contact is built directly and not through Stored, so it lives on the stack and its
    // content is set by hand below.
    TPhoneCntElement phoneContact(nullptr, 7);
    TPhoneCntElement *contact = &phoneContact;
    TPhoneNumbers numbers;
    numbers.AddPhoneNumb(QStringLiteral("123"), ptMobile);
    contact->SetDBContent(MakePhoneContactXML(QStringLiteral("Анна"), QStringLiteral("anna@x.ru"), QString(), numbers, ptMobile));
    EXPECT_EQ(GetElementEMail(FClient->GetElementByID(5, 2)), QStringLiteral("u@x.ru"));
    EXPECT_EQ(GetElementEMail(FClient->GetElementByID(6, 1)), QStringLiteral("o@x.ru"));
    EXPECT_EQ(GetElementEMail(contact), QStringLiteral("anna@x.ru"));
    // A section has no address of its own for this helper: its email tag is ignored and the result
    // is empty, as for null.
    EXPECT_EQ(GetElementEMail(Stored(10, 8, QStringLiteral("s"), QStringLiteral("<email>s@x.ru</email>"))), QString());
    EXPECT_EQ(GetElementEMail(nullptr), QString());
}
