// The favourites and recent lists, their texts, the element order of catalogue trees and
// which stored changes concern a view.
#include "ZUD/CatalogViews/Data/CatElementLists.h"

#include "SDK/KYTHandler.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogStoreOps.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "platform/Classes.h"
#include "tests/ZUD/Catalog/CatalogMsgBuilder.h"

#include <gtest/gtest.h>

namespace {

// Runs the list helpers against a catalogue client built anew for each test, with catalogue 2
// holding users and catalogue 1 organisations. Tests make elements through these two catalogues
// and compare lists by pointer, so a list must hold the very element and not merely one of the
// same name. The catalogue pointers come from the client and are used only while it lives. The
// sort-key test at the end of the ordering group needs no catalogue and stands outside the
// fixture.
class CatElementListsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FClient = std::make_unique<TBaseCatalogClient>();
        FUsers = FClient->EnsureExsistCatalog(2);
        FOrgs = FClient->EnsureExsistCatalog(1);
    }
    // The client goes before the handler is shut down, so its destructor still runs with the
    // handler in place.
    void TearDown() override
    {
        FClient.reset();
        DoneKYTHandler();
    }
    // Without a name the element is called "u" and its id, so id 101 becomes "u101" and elements
    // stay distinguishable in a failure report.
    TBaseElement *User(Integer aID, const QString &aName = QString())
    {
        return FUsers->AddElement(aID, aName.isEmpty() ? QStringLiteral("u%1").arg(aID) : aName, QString(), 0);
    }
    // Turns a list into names in list order, so a comparison checks order as well as content.
    // Every entry is dereferenced, so the list must hold no null.
    static QStringList Names(const TElementPtrList &aList)
    {
        QStringList r;
        for (TBaseElement *e : aList)
            r << e->ElName();
        return r;
    }
    std::unique_ptr<TBaseCatalogClient> FClient;
    TBaseCatalog *FUsers = nullptr;
    TBaseCatalog *FOrgs = nullptr;
};

// The limit counts entries of one catalogue, not the whole list: 2 organisations and 12 users
// opened leave 2 + 10 = 12 entries.
TEST_F(CatElementListsTest, RecentListKeepsTenPerCatalogue)
{
    TElementPtrList hot;
    TBaseElement *org1 = FOrgs->AddElement(1, QStringLiteral("o1"), QString(), 0);
    TBaseElement *org2 = FOrgs->AddElement(2, QStringLiteral("o2"), QString(), 0);
    SetElementAsLastOpened(&hot, org1);
    SetElementAsLastOpened(&hot, org2);
    std::vector<TBaseElement *> users;
    // Users 101 to 112 are opened in turn. The eleventh and twelfth push out the two opened
    // longest ago, 101 and 102.
    for (int i = 1; i <= 12; ++i) {
        users.push_back(User(100 + i));
        SetElementAsLastOpened(&hot, users.back());
    }
    ASSERT_EQ(hot.size(), 12);
    // Newest first: hot[0] is users[11] and hot[9] is users[2].
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(hot[i], users[static_cast<size_t>(11 - i)]) << i;
    // The organisations stay behind, untouched.
    EXPECT_EQ(hot[10], org2);
    EXPECT_EQ(hot[11], org1);

    // Opening one again brings it to the front without a second entry.
    SetElementAsLastOpened(&hot, users[5]);
    // users[5] stood at index 6 before this call, so the front place shows a move and the count
    // shows that the old entry went.
    EXPECT_EQ(hot.front(), users[5]);
    EXPECT_EQ(hot.count(users[5]), 1);

    // A command (no catalogue), null and a missing list change nothing.
    const TElementPtrList before = hot;
    TCommandElement command(kEditCommandID, QStringLiteral("Редактировать..."));
    SetElementAsLastOpened(&hot, &command);
    SetElementAsLastOpened(&hot, nullptr);
    SetElementAsLastOpened(nullptr, users[0]);
    EXPECT_EQ(hot, before);
}

// Adding an element that is already in the list is not ignored: C goes from the last place to the
// first, while A and B keep their order.
TEST_F(CatElementListsTest, FavouritesAppendOrMoveToFront)
{
    TBaseElement *a = User(1, QStringLiteral("A")), *b = User(2, QStringLiteral("B")), *c = User(3, QStringLiteral("C"));
    TElementPtrList own;
    AddElementToOwnList(own, a);
    AddElementToOwnList(own, b);
    AddElementToOwnList(own, c);
    EXPECT_EQ(Names(own), QStringList({"A", "B", "C"}));
    AddElementToOwnList(own, c);
    EXPECT_EQ(Names(own), QStringList({"C", "A", "B"}));
}

// Three lists take part: the favourites as they are now, the list the edit began with, and the
// list the user left. Comparing the last two tells a removal from an element the edit never saw.
TEST_F(CatElementListsTest, EditedFavouritesApplied)
{
    struct TCase
    {
        const char *what;
        QStringList own, start, edited, expected;
    };
    // In the first case B was in the starting list and is missing from the edited one, so it is
    // removed. In the second Z was never in the edit, so it survives, but behind the edited ones:
    // A, Z, B becomes A, B, Z.
    const TCase cases[] = {
        {"reordered, one removed", {"A", "B", "C"}, {"A", "B", "C"}, {"C", "A"}, {"C", "A"}},
        {"saved unchanged, one outside the edit", {"A", "Z", "B"}, {"A", "B"}, {"A", "B"}, {"A", "B", "Z"}},
        {"a new one in front", {"A", "B"}, {"A", "B"}, {"D", "A", "B"}, {"D", "A", "B"}},
        {"everything removed", {"A", "B"}, {"A", "B"}, {}, {}},
        {"edited behind its place stays", {"B", "A"}, {"A", "B"}, {"B", "A"}, {"B", "A"}},
    };
    // One element per name, so that the same letter in the three lists is the same pointer. A
    // letter that was not made here throws from at().
    std::map<QString, TBaseElement *> byName;
    Integer id = 10;
    for (const char *n : {"A", "B", "C", "D", "Z"})
        byName[QString::fromLatin1(n)] = User(id++, QString::fromLatin1(n));
    const auto list = [&byName](const QStringList &aNames) {
        TElementPtrList l;
        for (const QString &n : aNames)
            l << byName.at(n);
        return l;
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        TElementPtrList own = list(c.own), start = list(c.start), edited = list(c.edited);
        ProcessChangingOwnList(own, start, edited);
        EXPECT_EQ(Names(own), c.expected);
        // The call empties both edit lists, so a caller can't use them afterwards; each case
        // builds its own.
        EXPECT_TRUE(start.isEmpty());
        EXPECT_TRUE(edited.isEmpty());
    }
}

// The text is "catalogue:element" pairs joined by commas in list order, so user 15 of catalogue 2
// is "2:15". An empty list gives an empty text.
TEST_F(CatElementListsTest, TextFormsRoundTrip)
{
    TBaseElement *org = FOrgs->AddElement(7, QStringLiteral("o"), QString(), 0);
    TElementPtrList list{User(15), org, User(16)};
    const QString text = ElementListToStr(list);
    EXPECT_EQ(text, "2:15,1:7,2:16");
    EXPECT_EQ(ElementListToStr({}), "");

    // The target starts with one element to show that reading replaces the content: the result is
    // the three read, not four.
    TElementPtrList back{org};
    ElementListFromStr(FClient.get(), text, back);
    EXPECT_EQ(back, list);
    // An element not in memory is made as it is read.
    ElementListFromStr(FClient.get(), QStringLiteral("2:99"), back);
    ASSERT_EQ(back.size(), 1);
    // The lookup takes the element id first and the catalogue second, the reverse of the text
    // "2:99".
    EXPECT_EQ(back[0], FClient->GetElementByID(99, 2));
    // Without a client nothing changes.
    ElementListFromStr(nullptr, text, back);
    EXPECT_EQ(back.size(), 1);
}

TEST_F(CatElementListsTest, TreeOrder)
{
    // Only the organisations' catalogue gets a priority, so its element comes before the users
    // although its name sorts after theirs.
    FOrgs->SetPriority(5);
    TBaseElement *org = FOrgs->AddElement(1, QStringLiteral("яблоко"), QString(), 0);
    TBaseElement *anna = User(1, QStringLiteral("анна"));
    TBaseElement *boris = User(2, QStringLiteral("Борис"));
    TBaseElement *Anna2 = User(3, QStringLiteral("АННА"));
    TBaseElement *vip = User(4, QStringLiteral("Яков"));
    // By name this user would come after "анна"; the element's priority is looked at before the
    // name.
    vip->SetPriority(3);
    struct TCase
    {
        const char *what;
        TBaseElement *a, *b;
        int expected;
    };
    const TCase cases[] = {
        {"catalogue of higher priority first", org, anna, -1},
        {"and the other way", anna, org, 1},
        {"element priority", vip, anna, -1},
        {"names ignoring case", anna, boris, -1},
        {"same name in other case", anna, Anna2, 0},
        {"null", nullptr, anna, 0},
    };
    // The sort keys order the same way; a null element has none.
    const auto byKeys = [](const TBaseElement *a, const TBaseElement *b) {
        TElementSortKey x, y;
        // Null on either side counts as equal, which is what the direct compare gives for the
        // "null" case.
        if (!ElementSortKey(a, x) || !ElementSortKey(b, y))
            return 0;
        // A smaller rank sorts first, so a higher priority has to yield a smaller rank. The
        // element rank and then the text decide only when the ranks before them are equal.
        if (x.CatalogRank != y.CatalogRank)
            return x.CatalogRank < y.CatalogRank ? -1 : 1;
        if (x.ElementRank != y.ElementRank)
            return x.ElementRank < y.ElementRank ? -1 : 1;
        return x.Text < y.Text ? -1 : x.Text == y.Text ? 0 : 1;
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        const int r = CompareElementsForTree(c.a, c.b);
        // Only the sign of the compare is promised, so it is reduced to -1, 0 or 1: a result of -7
        // gives 0 - 1 = -1.
        EXPECT_EQ((r > 0) - (r < 0), c.expected);
        EXPECT_EQ(byKeys(c.a, c.b), c.expected);
    }
    TElementSortKey none;
    EXPECT_FALSE(ElementSortKey(nullptr, none));
}

// A sort's folded keys put names in the order a case-blind compare of the names does,
// including characters whose folding is not their lower case, pairs of surrogates and
// names that begin alike.
TEST(CaseFoldedKeyTest, KeysCompareAsTheNamesDoIgnoringCase)
{
    // "[" and "_" lie between the upper and lower case Latin letters, so folding to the wrong case
    // would move them against "zeta". The two lone surrogates are there because a QString can hold
    // them.
    const QString names[] = {
        QStringLiteral("анна"), QStringLiteral("АННА"), QStringLiteral("Анн"), QStringLiteral("Ёлка"),
        QStringLiteral("ёлка"), QStringLiteral("Елка"), QStringLiteral("Zeta"), QStringLiteral("zeta"),
        QStringLiteral("[ab]"), QStringLiteral("_x"), QStringLiteral("Straße"), QStringLiteral("STRASSE"),
        QStringLiteral("ΣΊΣΥΦΟΣ"), QStringLiteral("σίσυφος"), QStringLiteral("σίσυφοσ"), QStringLiteral("\u0130stanbul"),
        QString::fromUtf8("İstanbul"), QString::fromUtf8("istanbul"), QString::fromUtf8("\xF0\x90\x90\x80x"),
        QString::fromUtf8("\xF0\x90\x90\xA8x"), QString::fromUtf8("\xF0\x90\x90\xA8"), QString(QChar(0xDC00)) + u'a',
        QString(QChar(0xD801)), QString(), QStringLiteral("µ"), QStringLiteral("Μ"), QStringLiteral("ﬀ"),
    };
    // Every name meets every name in both orders and also itself, 27 × 27 = 729 pairs, so a key
    // that is right in one direction only is caught.
    for (const QString &a : names)
        for (const QString &b : names) {
            SCOPED_TRACE(QStringLiteral("%1 | %2").arg(a, b).toStdString());
            const int byQt = QString::compare(a, b, Qt::CaseInsensitive);
            // The keys are compared plainly, with no case option, so all the folding must already
            // be in them.
            const int byKey = CaseFoldedKey(a).compare(CaseFoldedKey(b));
            EXPECT_EQ((byKey > 0) - (byKey < 0), (byQt > 0) - (byQt < 0));
        }
}

TEST_F(CatElementListsTest, InOrgOrSectionWithID)
{
    TBaseCatalog *sections = FClient->EnsureExsistCatalog(10);
    TBaseElement *dep = sections->AddElement(30, QStringLiteral("d"), QString(), 0);
    TBaseElement *org = FOrgs->AddElement(31, QStringLiteral("o"), QString(), 0);
    TBaseElement *other = FUsers->AddElement(32, QStringLiteral("x"), QString(), 0);
    TBaseElement *u = User(1);
    // The child is given as id and catalogue, the parent as catalogue and id: user 1 of catalogue
    // 2 goes under element 30 of catalogue 10.
    ASSERT_TRUE(FClient->AddLink(1, 2, true, 10, 30));
    ASSERT_TRUE(FClient->AddLink(1, 2, false, 2, 32));
    EXPECT_TRUE(GetIsInOrgOrSectionWithID(30, u));
    EXPECT_FALSE(GetIsInOrgOrSectionWithID(31, u));
    EXPECT_FALSE(GetIsInOrgOrSectionWithID(32, u)); // a parent of another catalogue
    // The same question about 31 was answered with false before this link, so the answer follows
    // the links as they stand at the call.
    ASSERT_TRUE(FClient->AddLink(1, 2, false, 1, 31));
    EXPECT_TRUE(GetIsInOrgOrSectionWithID(31, u));
    EXPECT_FALSE(GetIsInOrgOrSectionWithID(30, nullptr));
    (void)dep, (void)org, (void)other;
}

TEST_F(CatElementListsTest, StoreBatchFilteredPerView)
{
    using namespace catmsg;
    // Owns the decoded objects. The batch and the filtered result hold bare pointers to them, so
    // this must outlive both.
    TCatalogStoreObjects decoded;
    ASSERT_EQ(DecodeCatalogMessage(Message({ElementOp(2, 5, 9, "n", ""), ElementOp(2, 6, 2, "u", ""), LinkOp(1, 1, 1, 5, 9, 1),
                                            LinkOp(1, 4, 3, 8, 7, 1)}),
                                   1, 2, 3, kyttest::kCatalogMainType, 0, decoded),
              4);
    TList batch;
    for (auto &o : decoded)
        batch.Add(o.get());
    struct TCase
    {
        const char *what;
        std::vector<Integer> filter;
        std::vector<int> kept; // indexes into the batch
    };
    // A link is kept when either of its ends lies in a wanted catalogue: {1, 7} takes the first
    // link by its end in 1 and the second by its end in 7.
    const TCase cases[] = {
        {"catalogue 9: its element and the link to it", {9}, {0, 2}},
        {"catalogue 2: its element", {2}, {1}},
        {"the link's parent end", {3}, {3}},
        {"nothing", {4}, {}},
        {"several", {1, 7}, {2, 3}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<void *> out;
        // The result points at the batch's own objects, in batch order, and nothing is copied.
        FilterStoreBatch(batch, c.filter, out);
        std::vector<void *> expected;
        for (int i : c.kept)
            expected.push_back(batch.Get(i));
        EXPECT_EQ(out, expected);
    }
}

} // namespace
