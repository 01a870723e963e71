// The organisation tree: merging reply pages, installing a tree (links, captions, one
// notice), keeping the old one on errors, the request against the test server's web service
// (paging, throttle, account change), and the search of the tree.
#include "ZUD/CatalogViews/Data/DarvoCatalogRcv.h"

#include "SDK/Log.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/WebAuthUrls.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/CatalogViews/Data/CatalogViewsDataServices.h"
#include "tests/ZUD/Catalog/DirectoryFixture.h"
#include "tests/support/TestUtil.h"
#include "tools/testserver/TestServer.h"
#include "tools/testserver/TestSignIn.h"
#include "tools/testserver/TestWebCatalog.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <vector>

namespace {

// Exercises the organisation tree at three depths: reply pages merged into a bare tree, prepared
// pages installed into a catalogue directory, and real requests to a local test service. The path
// is the same throughout: pages are merged by code into one tree, and the finished tree is then
// linked into the catalogue's elements, announced once and used to narrow user lists. Time comes
// from a clock that the tests move by hand. The receiver belongs to a service set that has to end
// before the directory, and before the test service where there is one.
const QString kOrgTestRoot = QStringLiteral("287000000500");

QByteArray OrgPage(const char *aJson)
{
    return QByteArray(aJson);
}

// A page of one department whose members are aMembers, the last page or not.
QByteArray OrgPagesBody(const QJsonArray &aMembers, bool aLast)
{
    // The department's code is the same in every page built here, so members of successive pages
    // gather in one department instead of making a new one each time.
    const QJsonObject department{{QStringLiteral("type"), QStringLiteral("department")},
                                 {QStringLiteral("info"), QJsonObject{{QStringLiteral("zariraz"), QStringLiteral("288000000010")},
                                                                      {QStringLiteral("name_1"), QStringLiteral("Dep")}}},
                                 {QStringLiteral("members"), aMembers}};
    // The members' flag stays true, so the subgroups' flag alone decides whether another page is
    // wanted.
    const QJsonObject page{{QStringLiteral("info"), QJsonObject{{QStringLiteral("name_1"), QStringLiteral("Org")}}},
                           {QStringLiteral("members"), QJsonArray()},
                           {QStringLiteral("subgroups"), QJsonObject{{QStringLiteral("departments"), QJsonArray{department}}}},
                           {QStringLiteral("subgroups_last_page"), aLast},
                           {QStringLiteral("members_last_page"), true}};
    return QJsonDocument(page).toJson(QJsonDocument::Compact);
}

// Lists the codes of a node's direct children in their order, so the tests notice a changed order
// as well as a missing member.
QStringList MemberCodes(const TTreeElNode &aNode)
{
    QStringList r;
    for (Integer i = 0; i < aNode.countChilds(); ++i)
        r << aNode.childAt(i)->zariraz;
    return r;
}

TEST(OrgTreePageTest, PagesMergeByCodeAndFlagsDecideTheLastPage)
{
    // One root takes all the pages in turn, so the second page is merged into what the first left
    // and the two unusable bodies must leave that result alone.
    TTreeElNodeGroup root(QStringLiteral("287000000500"));
    const struct {
        const char *Body;
        TOrgPageOutcome Outcome;
    } pages[] = {
        {R"({"info":{"name_1":"Org","name_2":"O"},"members":[{"zariraz":"281000000001","name_0":"A","name_2":"a","gender":"F"},{"name_0":"no code"}],
             "subgroups":{"departments":[{"type":"department","info":{"zariraz":"288000000010","name_1":"Dep"},"members":[{"zariraz":"281000000002"}]}],
                          "branches":[{"info":{"zariraz":"288000000011","name_1":"Br"}},{"members":[]},{"info":{"name_1":"no code"}}]},
             "subgroups_last_page":false,"members_last_page":false})",
         TOrgPageOutcome::Merged},
        {R"({"members":[{"zariraz":"281000000003"},{"zariraz":"281000000001","name_0":"A2"}],
             "subgroups":{"departments":[{"type":"department","info":{"zariraz":"288000000010","name_1":"Dep"},"members":[{"zariraz":"281000000004"}]}]},
             "subgroups_last_page":true})",
         TOrgPageOutcome::LastPage},
        {"[1,2,3]", TOrgPageOutcome::NotObject},
        {"{not json", TOrgPageOutcome::NotObject},
    };
    for (const auto &p : pages)
        EXPECT_EQ(parseResponseCatalogRcvRoot(root, OrgPage(p.Body)), p.Outcome) << p.Body;
    // The second page has no "info", so the name from the first one stays. For the organisation
    // itself name0 is filled from "name_1".
    EXPECT_EQ(root.name0, QStringLiteral("Org"));
    // The entry without a code is dropped, and person 1, named by both pages, keeps the first
    // place.
    EXPECT_EQ(MemberCodes(root), QStringList({QStringLiteral("281000000001"), QStringLiteral("281000000003")}));
    EXPECT_EQ(root.childAt(0)->name0, QStringLiteral("A2")) << "a later page updates the node it names";
    // Two of the three branches have no code and are dropped, and the department named again on
    // the second page is the same node.
    ASSERT_EQ(root.getCountSubGroups(), 2);
    EXPECT_EQ(MemberCodes(*root.subGroupAt(0)), QStringList({QStringLiteral("281000000002"), QStringLiteral("281000000004")}));
    EXPECT_EQ(root.subGroupAt(0)->kind, QStringLiteral("department"));
    EXPECT_EQ(root.subGroupAt(1)->kind, QStringLiteral("branches")) << "no \"type\": the array's name";
    // The root, its 2 members, the 2 subgroups and the department's 2 members make 7; the root
    // counts as a node.
    EXPECT_EQ(root.NodeCount(), 7);
}

// Pages count from zero and the first is asked for without a page parameter, so "page=1" is the
// second page.
TEST(OrgTreePageTest, AddressesCarryThePageOnlyFromOne)
{
    EXPECT_EQ(MakeCatalogInfoUrl(QStringLiteral("h.ru"), QStringLiteral("287000000500"), 0),
              QStringLiteral("https://h.ru/287000000500/catalog-info?items_on_page=28&members_on_page=28&subgroup_members_on_page=28"));
    EXPECT_EQ(MakeCatalogInfoUrl(QStringLiteral("h.ru"), QStringLiteral("287000000500"), 1),
              QStringLiteral("https://h.ru/287000000500/catalog-info?items_on_page=28&members_on_page=28&page=1&subgroup_members_on_page=28"));
}

TEST(OrgTreePageTest, TheNodeBoundStopsTheMerge)
{
    TTreeElNodeGroup root(QStringLiteral("287000000500"));
    QJsonArray members;
    // The number is padded with zeros to nine digits, so i = 0 gives "281000000001", a code of
    // twelve digits like the others.
    for (int i = 0; i < 60; ++i)
        members.append(QJsonObject{{QStringLiteral("zariraz"), QStringLiteral("281%1").arg(i + 1, 9, 10, QLatin1Char('0'))}});
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("members"), members}}).toJson(QJsonDocument::Compact);
    // The bound includes the root, so 49 of the 60 members fit. The nodes that did fit stay in the
    // tree.
    EXPECT_EQ(parseResponseCatalogRcvRoot(root, body, 50), TOrgPageOutcome::TooLarge);
    EXPECT_EQ(root.NodeCount(), 50);
    // The first 49 members are known by now and add nothing; the fiftieth would be a new node and
    // meets the bound again.
    EXPECT_EQ(parseResponseCatalogRcvRoot(root, body, 50), TOrgPageOutcome::TooLarge) << "full: nothing more fits";
    EXPECT_EQ(root.NodeCount(), 50);
}

TEST(OrgTreePageTest, RootMembersOfASubgroupAreHiddenInTheRoot)
{
    TTreeElNodeGroup root(QStringLiteral("287000000500"));
    root.ensureChild(QStringLiteral("281000000001"));
    root.ensureChild(QStringLiteral("281000000002"));
    root.ensureSubGroup(QStringLiteral("288000000010"))->ensureChild(QStringLiteral("281000000002"));
    // The member is marked, not removed: it keeps its place among the root's children, and a view
    // of the root has to look at the mark.
    root.hideInRootElementsPresentInOtherSubgroups();
    EXPECT_FALSE(root.childAt(0)->hiddenInRoot);
    EXPECT_TRUE(root.childAt(1)->hiddenInRoot);
}

// Gives each test a receiver, a count of its notices and a clock, on top of the catalogue
// directory.
class OrgTreeFixture : public kyttest::DirectoryFixture
{
protected:
    void SetUp() override
    {
        DirectoryFixture::SetUp();
        FClient->EnsureExsistCatalog(2);
        FClient->EnsureExsistCatalog(1);
        FClient->EnsureExsistCatalog(4);
        FEvents = std::make_unique<TKYTEvents>(nullptr);
        // Counts only the notice that a tree is in, so a test can tell one announcement from
        // several or none.
        FEvents->SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
            if (aMsg.Msg == RM_CATALOGSTORE_ENDCASH)
                ++FEndCash;
        });
        // The receiver is that of the service set, which as a member initializer exists before
        // SetUp runs.
        FRcv = GetDarvoCatalogRCV();
        ASSERT_NE(FRcv, nullptr);
        // The clock reads the field at each call, so a test moves time by adding to FNow.
        FRcv->SetClock([this] { return FNow; });
    }
    // The set goes first and takes the receiver with it, while the event listener and the
    // directory it works with are still there.
    void TearDown() override
    {
        FSet.reset();
        FEvents.reset();
        DirectoryFixture::TearDown();
    }
    // Returns an element even for a code that no tree has brought, so a result here doesn't show
    // that a tree was installed. Tests check links or captions for that.
    TBaseElement *El(const char *aCode) { return EnsureElementByCode(QString::fromLatin1(aCode), QString(), QString(), QString()); }
    // An element without a parent list has no parents, which counts as false and not as an error.
    static bool HasParent(TBaseElement *aChild, TBaseElement *aParent)
    {
        const TParentList *p = aChild->Parents();
        return p && p->count(aParent) == 1;
    }
    // Builds a whole reply in one page: it has no last-page flags, and missing flags mean that
    // nothing follows. Both arguments are JSON objects separated by commas. They are put in
    // together, so a percent sign in one can't be taken for the place of the other.
    static QByteArray Tree(const char *aDepMembers, const char *aRootMembers = "")
    {
        return QStringLiteral(R"({"info":{"name_1":"Org","name_2":"O"},"members":[%2],
            "subgroups":{"departments":[{"type":"department","info":{"zariraz":"288000000010","name_1":"Dep","name_2":"D"},"members":[%1]}]}})")
            .arg(QString::fromUtf8(aDepMembers), QString::fromUtf8(aRootMembers))
            .toUtf8();
    }
    // The set of this test: a receiver of its own, ended before the directory.
    std::unique_ptr<TCatalogViewsDataServices> FSet = std::make_unique<TCatalogViewsDataServices>();
    std::unique_ptr<TKYTEvents> FEvents;
    TDarvoCatalogRCV *FRcv = nullptr;
    // The receiver's time in seconds. It stands still unless a test moves it.
    Int64 FNow = 1700000000;
    int FEndCash = 0;
};

TEST_F(OrgTreeFixture, InstallingATreeLinksMembersOnceAndDropsVanishedLinks)
{
    FRcv->ApplyPagesForTest({Tree(R"({"zariraz":"281000000001","name_0":"Анна","name_2":"Бухгалтер"},{"zariraz":"281000000002"})")}, kOrgTestRoot);
    ASSERT_NE(FRcv->WebCatalogTree(), nullptr);
    EXPECT_EQ(FEndCash, 1);
    TBaseElement *dep = El("288000000010"), *a = El("281000000001"), *b = El("281000000002");
    EXPECT_TRUE(HasParent(a, dep));
    EXPECT_TRUE(HasParent(b, dep));
    // The "name_2" of a tree member becomes the element's short caption of type 2.
    EXPECT_EQ(GetElementShortViewName(a, 2), QStringLiteral("Бухгалтер"));

    // Time moves so that the load time checked at the end can come only from the second tree.
    FNow += 200;
    // The second tree names person 1 again, with a new caption, and leaves out person 2. The first
    // must keep a single link to the department and the second must lose it.
    FRcv->ApplyPagesForTest({Tree(R"({"zariraz":"281000000001","name_2":"Главный бухгалтер"})")}, kOrgTestRoot);
    EXPECT_EQ(FEndCash, 2);
    EXPECT_TRUE(HasParent(a, dep)) << "kept, and not twice";
    EXPECT_FALSE(HasParent(b, dep)) << "no longer a member";
    EXPECT_EQ(GetElementShortViewName(a, 2), QStringLiteral("Главный бухгалтер"));
    EXPECT_EQ(FRcv->WebCatalogLoadTime(), FNow);
}

// A list of users is the tree's people once a tree is installed (order kept, other kinds
// asked with them narrowed too), and the whole catalogue again after an account change.
TEST_F(OrgTreeFixture, UserListsKeepOnlyTheTreesPeopleWhileATreeIsInstalled)
{
    TBaseCatalog *users = FClient->GetCatalogByID(2);
    // Made first but expected last, so the order of the lists below is not the order in which the
    // elements were added.
    TBaseElement *stranger = users->AddElement(7, QStringLiteral("Посторонний"), QString(), 0);
    TBaseElement *anna = users->AddElement(1, QStringLiteral("Анна"), QString(), 0);
    TBaseElement *boris = users->AddElement(2, QStringLiteral("Борис"), QString(), 0);
    TBaseElement *otherOrg = FClient->GetCatalogByID(1)->AddElement(3, QStringLiteral("Другая"), QString(), 0);
    // Fills a fresh list on each call, so every check sees the narrowing as it stands at that
    // moment.
    const auto fill = [&](std::vector<Integer> aCatIDs) {
        TElementPtrList list;
        FClient->FillElements(list, aCatIDs);
        return list;
    };
    EXPECT_EQ(fill({2}), (TElementPtrList{anna, boris, stranger})) << "no tree yet: everyone";

    // One person is a member of the root and the other of the department; both count as the tree's
    // people.
    FRcv->ApplyPagesForTest({Tree(R"({"zariraz":"281000000002"})", R"({"zariraz":"281000000001"})")}, kOrgTestRoot);
    ASSERT_NE(FRcv->WebCatalogTree(), nullptr);
    TBaseElement *org = El("287000000500"); // the tree's root
    EXPECT_EQ(fill({2}), (TElementPtrList{anna, boris}));
    // The other organisation is missing here because the list also asks for users, while the next
    // check, for organisations alone, keeps it.
    EXPECT_EQ(fill({1, 2}), (TElementPtrList{org, anna, boris})) << "the list is narrowed as a whole";
    EXPECT_EQ(fill({1}), (TElementPtrList{otherOrg, org})) << "lists without users are left alone";

    EXPECT_TRUE(static_cast<bool>(FClient->CorrectViewList));
    // An account change takes away the tree and its hook together, so no list is narrowed by the
    // people of the previous account.
    FRcv->doUserChanged();
    EXPECT_FALSE(static_cast<bool>(FClient->CorrectViewList)) << "the hook goes with the tree";
    EXPECT_EQ(fill({2}), (TElementPtrList{anna, boris, stranger})) << "the account's tree is gone";
    FNow += 200;
    FRcv->ApplyPagesForTest({Tree(R"({"zariraz":"281000000007"})")}, kOrgTestRoot);
    EXPECT_EQ(fill({2}), (TElementPtrList{stranger})) << "the new account's tree";
    // The client outlives the receiver here, so a hook left behind would call into a destroyed
    // object. The receiver's pointer is not to be used from here on.
    FSet.reset();
    EXPECT_EQ(fill({2}), (TElementPtrList{anna, boris, stranger})) << "the receiver's end takes its hook down";
}

// An installed tree narrows user lists by its index of its people: every member of a large
// department is kept in the list's order, everyone else is dropped, whatever their number.
TEST_F(OrgTreeFixture, AnInstalledTreeNarrowsLongListsByItsIndex)
{
    TBaseCatalog *users = FClient->GetCatalogByID(2);
    struct TCase {
        int Members;
        int Strangers;
    };
    Integer base = 100000; // each case its own ids
    // The cases cover one of each, members only, strangers only and a long list. With no members
    // the tree still narrows, and the list comes out empty.
    for (const TCase c : {TCase{1, 1}, TCase{7, 0}, TCase{0, 5}, TCase{3000, 3000}}) {
        // Members take ids from the base and strangers from the base + 5000, so 3000 of each don't
        // meet, and the next case begins 10000 further on.
        base += 10000;
        QString members;
        TElementPtrList all, expected;
        // Members and strangers alternate in the catalogue, so that their elements interleave.
        for (int i = 0; i < std::max(c.Members, c.Strangers); ++i) {
            if (i < c.Members) {
                const Integer id = base + i;
                // The code ends in the user's id, which ties the tree's node to the element made
                // beside it: id 110000 is "281000110000".
                members += QStringLiteral(R"(%1{"zariraz":"281%2"})").arg(members.isEmpty() ? "" : ",").arg(id, 9, 10, QLatin1Char('0'));
                all.append(users->AddElement(id, QStringLiteral("Член %1").arg(i), QString(), 0));
                expected.append(all.back());
            }
            if (i < c.Strangers)
                all.append(users->AddElement(base + 5000 + i, QStringLiteral("Чужой %1").arg(i), QString(), 0));
        }
        FNow += 200;
        FRcv->ApplyPagesForTest({Tree(members.toUtf8().constData())}, kOrgTestRoot);
        ASSERT_NE(FRcv->WebCatalogTree(), nullptr);
        EXPECT_TRUE(FRcv->WebCatalogTree()->ElementsIndexed()) << c.Members;
        // The hook changes the list it is given, so it gets a copy.
        TElementPtrList list = all;
        FClient->CorrectViewList(list);
        // As vectors: Qt's compare of two empty lists may hand memcmp a null block.
        EXPECT_EQ(std::vector<TBaseElement *>(list.begin(), list.end()), std::vector<TBaseElement *>(expected.begin(), expected.end()))
            << c.Members << " members, " << c.Strangers << " strangers";
    }
}

// A department's people come 28 a page (the web interface's page): one of more than 56,000
// takes more than 2,000 pages, each adding people, and the whole tree is installed.
TEST_F(OrgTreeFixture, ADepartmentOfMoreThan56000PeopleArrivesWhole)
{
    // 2050 pages of 28 make 57,400 people.
    constexpr int kPages = 2050;
    std::vector<QByteArray> pages;
    pages.reserve(kPages);
    for (int p = 0; p < kPages; ++p) {
        QJsonArray members;
        // Page p carries numbers p × 28 + 1 to p × 28 + 28, so no code comes twice and every page
        // adds nodes.
        for (int i = 0; i < kOrgTreePageSize; ++i)
            members.append(QJsonObject{{QStringLiteral("zariraz"),
                                        QStringLiteral("281%1").arg(p * kOrgTreePageSize + i + 1, 9, 10, QLatin1Char('0'))}});
        // Only the final page is flagged as the last; a read that stopped earlier would fail the
        // count below.
        pages.push_back(OrgPagesBody(members, p + 1 == kPages));
    }
    FRcv->ApplyPagesForTest(pages, kOrgTestRoot);
    EXPECT_EQ(FRcv->WebCatalogLastError(), 0);
    ASSERT_NE(FRcv->WebCatalogTree(), nullptr) << "no tree installed";
    ASSERT_EQ(FRcv->WebCatalogTree()->getCountSubGroups(), 1);
    EXPECT_EQ(FRcv->WebCatalogTree()->subGroupAt(0)->countChilds(), kPages * kOrgTreePageSize);
    // The notice belongs to the installed tree, not to a page, so 2050 pages still give one.
    EXPECT_EQ(FEndCash, 1);
}

// Pages of one department, each adding aPerPage members after those of the pages before it
// (codes from aFirst), none the last.
std::vector<QByteArray> OrgGrowingPages(int aPages, int aPerPage, int aFirst = 1)
{
    std::vector<QByteArray> pages;
    for (int p = 0; p < aPages; ++p) {
        QJsonArray members;
        // With 28 a page and the first code 1, page 0 ends at 28 and page 1 begins at 29.
        for (int i = 0; i < aPerPage; ++i)
            members.append(QJsonObject{{QStringLiteral("zariraz"), QStringLiteral("281%1").arg(aFirst + p * aPerPage + i, 9, 10, QLatin1Char('0'))}});
        pages.push_back(OrgPagesBody(members, false));
    }
    return pages;
}

// A read that meets the node bound installs the tree up to it and says so in the log; pages
// are read as long as each adds a node, whatever their number.
TEST_F(OrgTreeFixture, ATreeAtTheNodeBoundIsInstalledUpToItWithALogLine)
{
    QTemporaryDir logDir;
    QString error;
    ASSERT_TRUE(AcquireMainLog()->Open(logDir.filePath(QStringLiteral("KYT-Center.log")), error, -1)) << error.toStdString();
    // Declared after the directory and therefore run before it is removed, so the log is released
    // while its folder still exists.
    const kyttest::TScopeExit closeLog([] { ReleaseMainLog(); });
    // The bound of 50 leaves 48 places after the root and the department. At 28 a page the second
    // page fills the last 20, so 2 are asked for. At one a page 48 pages fill the tree, and the
    // 49th finds no room.
    const struct {
        int PerPage;
        Integer Asked; // the root and the department, then the members up to 50 nodes
    } cases[] = {{kOrgTreePageSize, 2}, {1, 49}};
    // Each case uses codes of its own: the first case covers 2800 of them, so the second starts at
    // 2801.
    int first = 1;
    for (const auto &c : cases) {
        // Drops the tree of the case before, so that the checks below can't pass on it.
        FRcv->doUserChanged();
        EXPECT_EQ(FRcv->ApplyPagesForTest(OrgGrowingPages(100, c.PerPage, first), kOrgTestRoot, 50), c.Asked) << c.PerPage;
        EXPECT_EQ(FRcv->WebCatalogLastError(), 0);
        ASSERT_NE(FRcv->WebCatalogTree(), nullptr) << c.PerPage << " a page: the tree read is dropped";
        EXPECT_EQ(FRcv->WebCatalogTree()->NodeCount(), 50);
        EXPECT_EQ(FRcv->WebCatalogTree()->subGroupAt(0)->countChilds(), 48);
        // The 48th member is the last that fits: from 1 that is number 48.
        const QString lastKept = QStringLiteral("281%1").arg(first + 47, 9, 10, QLatin1Char('0'));
        EXPECT_TRUE(HasParent(El(lastKept.toLatin1().constData()), El("288000000010"))) << "linked";
        // The people the tree lacks stay in the lists: a cut tree narrows none.
        TElementPtrList list{El(lastKept.toLatin1().constData()), El("281900000001")};
        ASSERT_TRUE(list[1]);
        // The hook is set for a cut tree too, so its presence doesn't mean that lists get shorter;
        // the size after the call shows that it left this one alone.
        ASSERT_TRUE(static_cast<bool>(FClient->CorrectViewList));
        FClient->CorrectViewList(list);
        EXPECT_EQ(list.size(), 2) << c.PerPage;
        first += 100 * c.PerPage;
    }
    EXPECT_EQ(FEndCash, 2);
    const QString logged = kyttest::ReadUtf16(logDir.filePath(QStringLiteral("KYT-Center.log")));
    EXPECT_TRUE(logged.contains(QStringLiteral("guide_open: more than 50 nodes at page 1, the tree is kept with the first 50")))
        << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("guide_open: more than 50 nodes at page 48, the tree is kept with the first 50")))
        << logged.toStdString();
    // Both cases end with the same number of nodes, so this line and the next appear once for
    // each.
    EXPECT_EQ(logged.count(QStringLiteral("guide_open: the tree is in, 50 nodes")), 2) << logged.toStdString();
    EXPECT_EQ(logged.count(QStringLiteral("guide_open: the tree is not whole, lists of people are not narrowed to it")), 2)
        << logged.toStdString();
}

// A server that answers pages adding nothing is left after kOrgTreeMaxIdlePages of them, in a
// row or between pages that add nodes, and what it sent before is installed.
TEST_F(OrgTreeFixture, PagesThatAddNothingEndTheReadAtTheirBound)
{
    QTemporaryDir logDir;
    QString error;
    ASSERT_TRUE(AcquireMainLog()->Open(logDir.filePath(QStringLiteral("KYT-Center.log")), error, -1)) << error.toStdString();
    const kyttest::TScopeExit closeLog([] { ReleaseMainLog(); });
    const std::vector<QByteArray> growing = OrgGrowingPages(200, 1);
    // One page repeated: the first reading adds the department and a person, all the later ones
    // nothing.
    const std::vector<QByteArray> repeated(500, growing[0]);
    std::vector<QByteArray> interleaved; // one new member, then the same page again
    for (const QByteArray &page : growing) {
        interleaved.push_back(page);
        interleaved.push_back(page);
    }
    // With N idle pages allowed, the repeated page is read 1 + N times, as its first reading still
    // adds nodes. In the interleaved run every second page is idle, so the Nth idle one is page
    // number 2N and N people are in by then. A page that adds something doesn't set the count
    // back.
    const struct {
        const std::vector<QByteArray> &Pages;
        Integer Asked;
        int Members;
    } cases[] = {{repeated, 1 + kOrgTreeMaxIdlePages, 1}, {interleaved, 2 * kOrgTreeMaxIdlePages, kOrgTreeMaxIdlePages}};
    for (const auto &c : cases) {
        // Each case has to start without a tree, because both use the same person as their first
        // member.
        FRcv->doUserChanged();
        EXPECT_EQ(FRcv->ApplyPagesForTest(c.Pages, kOrgTestRoot), c.Asked) << c.Members;
        EXPECT_EQ(FRcv->WebCatalogLastError(), 0);
        ASSERT_NE(FRcv->WebCatalogTree(), nullptr) << c.Members;
        EXPECT_EQ(FRcv->WebCatalogTree()->subGroupAt(0)->countChilds(), c.Members);
    }
    const QString logged = kyttest::ReadUtf16(logDir.filePath(QStringLiteral("KYT-Center.log")));
    // Pages are numbered from zero in the log: page 0 added nodes and pages 1 to N did not, so the
    // last idle one is N. The 3 nodes are the root, the department and one person.
    EXPECT_TRUE(logged.contains(QStringLiteral("guide_open: %1 pages added nothing (the last, page %1), the tree is kept with its 3 nodes")
                                    .arg(kOrgTreeMaxIdlePages)))
        << logged.toStdString();
    // Here the last page read is the 2N-th, which is number 2N - 1, and the tree has N people
    // besides the root and the department.
    EXPECT_TRUE(logged.contains(QStringLiteral("guide_open: %1 pages added nothing (the last, page %2), the tree is kept with its %3 nodes")
                                    .arg(kOrgTreeMaxIdlePages)
                                    .arg(2 * kOrgTreeMaxIdlePages - 1)
                                    .arg(2 + kOrgTreeMaxIdlePages)))
        << logged.toStdString();
}

TEST_F(OrgTreeFixture, FailedRequestsKeepTheTreeLinksAndCaptions)
{
    FRcv->ApplyPagesForTest({Tree(R"({"zariraz":"281000000001","name_2":"Бухгалтер"})")}, kOrgTestRoot);
    // The pointer is kept to show later that the same tree is still in place, not an equal one
    // built again.
    TTreeElNodeGroup *tree = FRcv->WebCatalogTree();
    TBaseElement *dep = El("288000000010"), *a = El("281000000001");
    // No page at all gives -202, an empty body -204, and a body that is JSON but not an object
    // -203.
    const struct {
        std::vector<QByteArray> Pages;
        Integer Error;
    } cases[] = {{{}, -202}, {{QByteArray()}, -204}, {{QByteArray("[]")}, -203}};
    for (const auto &c : cases) {
        FRcv->ApplyPagesForTest(c.Pages, kOrgTestRoot);
        EXPECT_EQ(FRcv->WebCatalogLastError(), c.Error);
        EXPECT_EQ(FRcv->WebCatalogTree(), tree);
        EXPECT_TRUE(HasParent(a, dep));
        EXPECT_EQ(GetElementShortViewName(a, 2), QStringLiteral("Бухгалтер"));
    }
    // The one notice is that of the first tree; failed requests announce nothing.
    EXPECT_EQ(FEndCash, 1);
}

TEST_F(OrgTreeFixture, ShortCaptionWithoutCacheEntryDropsTheMark)
{
    TBaseElement *e = El("281000000009");
    e->SetElName(QStringLiteral("Своё имя"));
    // The states are read into a local set, changed there and written back, which sets the mark
    // without giving the element a cached caption.
    TElementStates s = e->States();
    s.Include(exHasFixedSubCaptionName2);
    e->SetStates(s);
    // With the mark set and nothing in the cache, the call falls back to the element's own view
    // name. The same call also clears the mark, as the next check shows.
    EXPECT_EQ(GetElementShortViewName(e, 2), e->GetExViewNameByType(2));
    EXPECT_FALSE(e->States().Contains(exHasFixedSubCaptionName2));
    EXPECT_EQ(GetElementShortViewName(nullptr, 2), QString());
}

TEST_F(OrgTreeFixture, SearchFindsRootMembersAndSubgroupsButNotSubgroupMembers)
{
    // One person is in the department and one in the root, since the search treats the two places
    // differently.
    FRcv->ApplyPagesForTest({Tree(R"({"zariraz":"281000000002","name_0":"Пётр Отделов"})",
                                  R"({"zariraz":"281000000001","name_0":"Анна Петрова"})")},
                            kOrgTestRoot);
    std::vector<TBaseElement *> found;
    // The match ignores case and may begin at a later word: "пет" is found in "Анна Петрова".
    EXPECT_EQ(FRcv->findElements(QStringLiteral("пет"), found), 1);
    EXPECT_EQ(found, std::vector<TBaseElement *>({El("281000000001")}));
    // Results are added to those already in the vector, and the return value counts only the new
    // ones: it is 1 here although the vector now holds 2.
    EXPECT_EQ(FRcv->findElements(QStringLiteral("dep"), found), 1);
    EXPECT_EQ(found.back(), El("288000000010"));
    EXPECT_EQ(FRcv->findElements(QStringLiteral("пет"), found), 0) << "no element twice";
    // Belonging to the tree is wider than being found by the search: a department's member counts
    // here.
    EXPECT_TRUE(FRcv->getIsElementOrHisParentsInList(El("281000000002")));
    EXPECT_FALSE(FRcv->getIsElementOrHisParentsInList(El("281000000077")));
}

// The request itself, against the test server's web service.
class OrgTreeRequestFixture : public OrgTreeFixture
{
protected:
    // The service must be running before the host is set, because its port is known only then, and
    // its certificate must be trusted before the first request goes out.
    void SetUp() override
    {
        OrgTreeFixture::SetUp();
        FService = std::make_unique<kyttest::TTestSignInService>(FUsers);
        // Port 0 lets the system choose a free port, which is read back for the host name.
        ASSERT_TRUE(FService->Start(0));
        kyttest::AddDemoWebCatalog(FCatalog);
        FService->SetWebCatalog(&FCatalog);
        SetWinHTTPTrustedCertificates(FService->CertificatePem());
        // The web host is a setting outside this fixture, so the old value is kept and put back
        // for the tests that follow.
        FOldHost = WebInterfaceHost();
        SetWebInterfaceHost(QStringLiteral("127.0.0.1:%1").arg(FService->Port()));
    }
    void TearDown() override
    {
        FSet.reset(); // the receiver's task ends before the service
        SetWebInterfaceHost(FOldHost);
        SetWinHTTPTrustedCertificates(QByteArray());
        FService->Stop();
        OrgTreeFixture::TearDown();
    }
    kyttest::TUserTable FUsers;
    // The service is given this catalogue's address. It is declared before the service and so
    // destroyed after it.
    kyttest::TTestWebCatalog FCatalog;
    std::unique_ptr<kyttest::TTestSignInService> FService;
    QString FOldHost;
};

TEST_F(OrgTreeRequestFixture, ReadsEveryPageThenThrottlesFor180Seconds)
{
    // Adds 37 people, with codes that end in 2004 to 2040, to the demo's two root members.
    for (int i = 4; i <= 40; ++i) {
        const QString code = QStringLiteral("281%1").arg(2000 + i, 9, 10, QLatin1Char('0'));
        FCatalog.AddMember({code, QStringLiteral("Сотрудник %1").arg(i), QString(), QStringLiteral("M")});
        FCatalog.AddRootMember(code);
    }
    // The call only starts the request; pages and tree arrive while the loop runs, so each test
    // waits until the receiver is no longer busy.
    ASSERT_TRUE(FRcv->tryActualizeCatalog(0));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !FRcv->Busy(); }, 30000));
    EXPECT_EQ(FRcv->WebCatalogLastError(), 0);
    // 28 members fill the first page and the other 11 come on the second.
    EXPECT_EQ(FCatalog.CatalogInfoRequests(), 2) << "39 root members: two pages of 28";
    ASSERT_NE(FRcv->WebCatalogTree(), nullptr);
    EXPECT_EQ(FRcv->WebCatalogTree()->countChilds(), 39) << "the demo's two and 37 more";
    EXPECT_EQ(FRcv->WebCatalogTree()->getCountSubGroups(), 2);
    EXPECT_FALSE(FCatalog.Queries().at(0).contains(QStringLiteral("&page=")));
    EXPECT_TRUE(FCatalog.Queries().at(1).contains(QStringLiteral("&page=1&")));

    // At exactly 180 seconds a new request is still refused; at 181 it is let through.
    FNow += 180;
    EXPECT_FALSE(FRcv->tryActualizeCatalog(0)) << "within 180 s";
    FNow += 1;
    EXPECT_TRUE(FRcv->tryActualizeCatalog(0));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !FRcv->Busy(); }, 30000));
    // The second reading starts again from the first page, so it adds two requests.
    EXPECT_EQ(FCatalog.CatalogInfoRequests(), 4);
}

// A tree is installed over several turns of the loop: the user's timers run while its
// people's placeholders are made, and the tree is shared only once all of them are in.
TEST_F(OrgTreeRequestFixture, ATreeIsInstalledOverTurnsOfTheLoop)
{
    for (int i = 4; i <= 40; ++i) {
        const QString code = QStringLiteral("281%1").arg(2000 + i, 9, 10, QLatin1Char('0'));
        FCatalog.AddMember({code, QStringLiteral("Сотрудник %1").arg(i), QString(), QStringLiteral("M")});
        FCatalog.AddRootMember(code);
    }
    // One item a turn spreads the installation as widely as it goes. The time limit is set so high
    // that it can't end a turn before the count does.
    FRcv->InstallSlice = 1;
    FRcv->InstallSliceMs = 1000000; // the count ends each turn
    int midway = 0, ticks = 0;
    QTimer user;
    // An interval of zero makes the timer fire whenever the loop comes round, so it can look in
    // between two steps of the installation.
    user.setInterval(0);
    QObject::connect(&user, &QTimer::timeout, [&] {
        ++ticks;
        // The first and last of the people in code order: a placeholder made, the other not.
        const bool first = FClient->GetElementByID(2004, 2) != nullptr;
        // The lookup returns null for a person not made yet, so looking doesn't disturb what is
        // measured.
        const bool last = FClient->GetElementByID(2040, 2) != nullptr;
        // Counts a turn only if some people exist, others don't and the receiver still shows no
        // tree. An installation done in one turn would never be seen in this state.
        if (first && !last && !FRcv->WebCatalogTree())
            ++midway;
    });
    user.start();
    ASSERT_TRUE(FRcv->tryActualizeCatalog(0));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !FRcv->Busy(); }, 30000));
    user.stop();
    ASSERT_NE(FRcv->WebCatalogTree(), nullptr);
    EXPECT_GT(midway, 0) << ticks << " turns of the loop, none while the tree was on its way in";
    EXPECT_EQ(FRcv->WebCatalogTree()->countChilds(), 39);
    EXPECT_TRUE(FRcv->WebCatalogTree()->ElementsIndexed());
    EXPECT_EQ(FEndCash, 1) << "announced once, when it is in";
}

TEST_F(OrgTreeRequestFixture, AnErrorPageKeepsTheOldTreeAndTellsTheWindowItsStatus)
{
    ASSERT_TRUE(FRcv->tryActualizeCatalog(0));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !FRcv->Busy(); }, 30000));
    TTreeElNodeGroup *tree = FRcv->WebCatalogTree();
    ASSERT_NE(tree, nullptr);
    // From here on the service answers with an error status, which the receiver reports like a
    // request that brought no page.
    FCatalog.SetCatalogInfoStatus(404);
    FNow += 181;
    ASSERT_TRUE(FRcv->tryActualizeCatalog(0));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !FRcv->Busy(); }, 30000));
    EXPECT_EQ(FRcv->WebCatalogLastError(), -202);
    EXPECT_EQ(FRcv->WebCatalogTree(), tree);
    // The clock has not moved since the failed request, so being let through shows that only a
    // successful load starts the 180 seconds.
    EXPECT_TRUE(FRcv->tryActualizeCatalog(0)) << "a failure is not throttled";
    // The last request is waited for too, so that none is under way when the fixture is taken
    // down.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !FRcv->Busy(); }, 30000));
}

TEST_F(OrgTreeRequestFixture, ARequestOfAnEarlierAccountInstallsNothing)
{
    ASSERT_TRUE(FRcv->tryActualizeCatalog(0));
    // The reply is handed over on this thread, so it arrives after the change.
    FRcv->doUserChanged();
    // The receiver is free at once although the old reply is still on its way, so waiting for it
    // to become idle would prove nothing. The test waits for the dropped request to be counted
    // instead.
    EXPECT_FALSE(FRcv->Busy());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FRcv->DroppedRequests() == 1; }, 30000));
    EXPECT_EQ(FRcv->WebCatalogTree(), nullptr);
    // A dropped reply leaves the load time at zero, which is why the next request is accepted
    // without moving the clock.
    EXPECT_EQ(FRcv->WebCatalogLoadTime(), 0);
    EXPECT_EQ(FEndCash, 0);
    // The new account's request installs its tree.
    ASSERT_TRUE(FRcv->tryActualizeCatalog(0));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !FRcv->Busy(); }, 30000));
    EXPECT_NE(FRcv->WebCatalogTree(), nullptr);
    // The count is unchanged, so the new account's own reply was not taken for an old one.
    EXPECT_EQ(FRcv->DroppedRequests(), 1);
}

// Each page's address goes to the log, through the masking of secrets (the token is given
// only to the web interface on its standard port, which a test service does not have).
TEST_F(OrgTreeRequestFixture, EachPagesAddressIsLogged)
{
    QTemporaryDir logDir;
    QString error;
    ASSERT_TRUE(AcquireMainLog()->Open(logDir.filePath(QStringLiteral("KYT-Center.log")), error, -1)) << error.toStdString();
    const kyttest::TScopeExit closeLog([] { ReleaseMainLog(); });
    ASSERT_TRUE(FRcv->tryActualizeCatalog(0));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !FRcv->Busy(); }, 30000));
    // The demo's root members fit on one page, so there is exactly one address to look for.
    ASSERT_EQ(FCatalog.Queries().size(), 1);
    const QString logged = kyttest::ReadUtf16(logDir.filePath(QStringLiteral("KYT-Center.log")));
    // The recorded query is put straight after host and port, so the log must hold the address in
    // one piece, as it was asked for.
    EXPECT_TRUE(logged.contains(QStringLiteral("guide_open: https://127.0.0.1:%1").arg(FService->Port()) + FCatalog.Queries().at(0)))
        << logged.toStdString();
}

} // namespace
