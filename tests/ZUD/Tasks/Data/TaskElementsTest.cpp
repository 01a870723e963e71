// The catalogue routines of the task forms: keyword links, the lookup of a typed name among
// picked elements (the user of the task's organisation first), and a pick reduced to one
// organisation.
#include "ZUD/Tasks/Data/TaskElements.h"

#include "SDK/AppPaths.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "tests/SDK/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

// A keyword ends at a comma or semicolon and is trimmed for its caption. Its key keeps only
// letters and digits in lower case, so "a-b" links by "ab" and "Отчёт 2026" by "отчт2026". Parts
// that leave no key, such as blanks or "!!!", give no link and no separator.
TEST(TaskElementsTest, KeywordsBecomeLinksByTheirKeys)
{
    const struct
    {
        const char *Keywords;
        const char *Links;
    } cases[] = {
        // "ё" has no key letter.
        {"Склад, Отчёт 2026", "[url=keywordtasks:склад]Склад[/url], [url=keywordtasks:отчт2026]Отчёт 2026[/url]"},
        {"  a-b ;; ,  ", "[url=keywordtasks:ab]a-b[/url]"},
        {"", ""},
        {"!!!", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KeywordsToTaskLinks(QString::fromUtf8(c.Keywords)), QString::fromUtf8(c.Links)) << c.Keywords;
}

// Member order matters here. The default initialisers run before the constructor body, so the old
// organisation ids are saved before they are replaced. Classes stands before Client so that the
// element classes are registered by the time the client is built. The destructor puts the saved
// ids back, so later tests don't inherit organisation 7.
struct TaskElementsCatalogTest : ::testing::Test
{
    TaskElementsCatalogTest()
    {
        // Home organisations are elements of catalogue 1 here.
        SetOneOrgIDs(7, 1);
        Orgs = Client.EnsureExsistCatalog(1);
        Users = Client.EnsureExsistCatalog(2);
        Sections = Client.EnsureExsistCatalog(10);
    }
    ~TaskElementsCatalogTest() override { SetOneOrgIDs(FOldOrgEl, FOldOrgCat); }
    Integer FOldOrgEl = OneOrgElementID();
    Integer FOldOrgCat = OneOrgCatalogID();
    // The home organisation goes into GR_ID and the parents are linked separately, so a test can
    // build a user who sits under one organisation but belongs to another. The result is null when
    // the catalogue made an element of another class, which is why callers assert on it.
    TUserElement *User(Integer aID, const QString &aName, Integer aHomeOrg, std::initializer_list<TBaseElement *> aParents)
    {
        auto *u = dynamic_cast<TUserElement *>(Users->AddElement(aID, aName, QString(), 0));
        if (!u)
            return nullptr;
        u->SetGR_ID(aHomeOrg);
        for (TBaseElement *p : aParents)
            u->AddParent(p, false);
        return u;
    }
    // A department is a section element with the department flag set and its organisation as
    // parent. Users join it by naming it among their own parents.
    TSectionElement *Department(Integer aID, TBaseElement *aOrg)
    {
        auto *d = dynamic_cast<TSectionElement *>(Sections->AddElement(aID, QStringLiteral("Отдел %1").arg(aID), QString(), 0));
        if (!d)
            return nullptr;
        d->SetIsDepartment(true);
        d->AddParent(aOrg, false);
        return d;
    }
    // The element classes of the catalogues, before the client makes its default ones.
    struct TClasses
    {
        TClasses() { RegisterDirectoryClasses(); }
    } Classes;
    // The catalogue pointers below come from this client, so they are usable only while it exists.
    TBaseCatalogClient Client;
    TBaseCatalog *Orgs = nullptr;
    TBaseCatalog *Users = nullptr;
    TBaseCatalog *Sections = nullptr;
};

TEST_F(TaskElementsCatalogTest, ATypedNameFindsTheUserOfTheOrganisationFirst)
{
    TBaseElement *org7 = Orgs->AddElement(7, QStringLiteral("Ромашка"), QString(), 0);
    TBaseElement *org8 = Orgs->AddElement(8, QStringLiteral("Лютик"), QString(), 0);
    ASSERT_TRUE(TOrgElement::_getIsCompany(org7));
    TUserElement *guest = User(101, QStringLiteral("Иванов Иван"), 8, {org7}); // of 7 through a parent only
    TUserElement *home = User(102, QStringLiteral("Иванов Иван"), 7, {org7});
    TUserElement *other = User(103, QStringLiteral("Петров Пётр"), 8, {org8});
    ASSERT_TRUE(guest && home && other);
    // The order gives the expected indexes: guest 0, home 1, other 2, org8 3.
    const TElementPtrList list{guest, home, other, org8};

    // Both users carry this name and guest stands first, yet the answer is 1, because only home
    // has 7 as its home organisation. Letter case is ignored.
    EXPECT_EQ(FindElementByName(list, QStringLiteral("иванов ИВАН"), true, 7), 1);
    // With no home user of 7 in the list, an equal name from another organisation is still
    // accepted.
    EXPECT_EQ(FindElementByName({guest, other}, QStringLiteral("Иванов Иван"), true, 7), 0);
    EXPECT_EQ(FindElementByName(list, QStringLiteral("Лютик"), true, 7), 3);
    // Not equal: by the beginning of the view name, unless only equal names count.
    EXPECT_EQ(FindElementByName(list, QStringLiteral("Петр"), true, 8), -1);
    // "Петр" begins "Петров Пётр", whose home organisation is 8, so a partial match is found once
    // equality is not demanded.
    EXPECT_EQ(FindElementByName(list, QStringLiteral("Петр"), false, 8), 2);
    // The same beginning is refused for organisation 7: a partial match doesn't fall back to
    // another organisation's user as an equal name does.
    EXPECT_EQ(FindElementByName(list, QStringLiteral("Петр"), false, 7), -1);
    EXPECT_EQ(FindElementByName(list, QStringLiteral("Сидоров"), false, 7), -1);
}

TEST_F(TaskElementsCatalogTest, APickIsReducedToOneOrganisation)
{
    TBaseElement *org7 = Orgs->AddElement(7, QStringLiteral("Ромашка"), QString(), 0);
    TBaseElement *org8 = Orgs->AddElement(8, QStringLiteral("Лютик"), QString(), 0);
    TSectionElement *sales = Department(31, org7);
    TSectionElement *depot = Department(32, org8);
    TSectionElement *empty = Department(33, org8);
    ASSERT_TRUE(sales && depot && empty);
    TUserElement *mine = User(101, QStringLiteral("Иванов"), 7, {org7, sales});
    TUserElement *kept = User(102, QStringLiteral("Петров"), 8, {org8, depot});
    TUserElement *gone = User(103, QStringLiteral("Сидоров"), 8, {org8});
    ASSERT_TRUE(mine && kept && gone);

    // Two elements of organisation 7's side, org7 and mine, are mixed with those of 8, so the
    // result also shows that the remaining order is kept.
    TElementPtrList list{org7, org8, mine, kept, gone, sales, depot, empty};
    const TElementPtrList keep{kept};
    TElementPtrList unchanged = list;
    // The function edits the list in place, hence the copy. Organisation 0 means no restriction.
    RestrictElementsToOrg(unchanged, 0, &keep);
    EXPECT_EQ(unchanged.size(), list.size());
    // Of eight elements five stay. The kept user 102 survives although he is of 8, and depot
    // survives because he is in it; empty has no user left in the list and goes with org8 and
    // gone.
    RestrictElementsToOrg(list, 7, &keep);
    // The other organisation, its user not kept and its department without users go.
    EXPECT_EQ(list, (TElementPtrList{org7, mine, kept, sales, depot}));
}

} // namespace
