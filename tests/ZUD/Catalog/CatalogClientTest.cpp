/*
 * Exercises the catalogue client from single elements up to whole loads. The tests fill catalogues
 * in memory or write rows to the fixture's database, then run a load, a search or a pass of
 * changes and compare the elements, the links and the change notices that result. Direct loads
 * finish before they return; background loads read on a worker and add their rows only when the
 * main thread runs its queue, so those tests pump events or wait before they look. The last part
 * covers the rewriting of received user contents by the reader's access level.
 */
#include "tests/ZUD/Catalog/CatalogFixture.h"

#include "SDK/uDB.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/ElementsCollector.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "platform/MainThread.h"
#include "platform/Messages.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using kyttest::CatalogFixture;

// For a link change the first pair of ids is the parent and the second the child, and aState
// carries the link's tag. For an element a state of 1 means deleted. The element id comes before
// the catalogue id, the reverse of the fixture's Element and Link helpers.
TCatalogChange Ch(TCatalogChange::TKind aKind, Integer aElID, Integer aCatID, Integer aElID2 = 0, Integer aCatID2 = 0, Integer aState = 0,
                  const QString &aName = QString(), const QString &aContent = QString())
{
    TCatalogChange c;
    c.Kind = aKind;
    c.ElID = aElID;
    c.CatID = aCatID;
    c.ElID2 = aElID2;
    c.CatID2 = aCatID2;
    c.State = aState;
    c.Name = aName;
    c.Content = aContent;
    return c;
}

// Adds nothing to the base class but a type of its own, by which a test can tell that the
// registered factory made the catalogue.
class TTestUserCatalog : public TBaseCatalog
{
public:
    using TBaseCatalog::TBaseCatalog;
};

// ---------------------------------------------------------------- catalogues

TEST_F(CatalogFixture, PlaceholdersAreNamedUnknownAndKeptByAdd)
{
    TBaseCatalog *c = FClient->EnsureExsistCatalog(3);
    std::vector<TBaseElement *> handed;
    // Collects the requests for elements that are not known yet. Asking for id 15 twice must leave
    // one entry here, since the second call finds the placeholder.
    FClient->OnUnknownElement = [&](TBaseElement *e) { handed.push_back(e); };
    TBaseElement *p = c->EnsureElementByID(15, QString(), esIsUnknown);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ElName(), QStringLiteral("Неизвестный 15"));
    EXPECT_TRUE(p->IsUnknown());
    EXPECT_EQ(c->EnsureElementByID(15, QString(), esIsUnknown), p);
    EXPECT_EQ(handed, std::vector<TBaseElement *>{p}); // one request, no change notice
    EXPECT_TRUE(ChangesOf(3).empty());
    // Id 0 names no element: neither a placeholder nor, further down, AddElement may create one.
    EXPECT_EQ(c->EnsureElementByID(0, QString(), esIsUnknown), nullptr);

    // The placeholder is filled in place and not replaced, so pointers taken while the element was
    // unknown stay valid and see the real name.
    TBaseElement *added = c->AddElement(15, QStringLiteral("Ivan"), QStringLiteral("<el_priority>2</el_priority>"), 0);
    EXPECT_EQ(added, p);
    EXPECT_FALSE(p->IsUnknown());
    EXPECT_EQ(p->ElName(), QStringLiteral("Ivan"));
    EXPECT_EQ(p->Priority(), 2);
    TBaseElement *gone = c->AddElement(16, QStringLiteral("Gone"), QString(), 1);
    EXPECT_TRUE(gone->IsDeleted());
    EXPECT_FALSE(gone->Visible());
    c->AddElement(0, QStringLiteral("zero"), QString(), 0);
    EXPECT_EQ(c->GetElementByID(0), nullptr);
    // The element passed along does not decide the answer: with a wrong one or the right one, the
    // id is what counts.
    EXPECT_EQ(c->GetElementByID(15, gone), p);
    EXPECT_EQ(c->GetElementByID(15, p), p);
}

// Ids are added out of order, 7 of them twice, so six calls leave five elements. Negative ids sort
// before positive ones and are found by their text form too; an index equal to the count throws.
TEST_F(CatalogFixture, ElementsStayInIdOrder)
{
    TBaseCatalog *c = FClient->EnsureExsistCatalog(3);
    for (Integer id : {50, -3, 7, 2000000000, 8, 7})
        c->AddElement(id, QString::number(id), QString(), 0);
    ASSERT_EQ(c->CountElements(), 5);
    Integer last = std::numeric_limits<Integer>::min();
    for (int i = 0; i < c->CountElements(); ++i) {
        EXPECT_GT(c->GetElementByIndex(i)->ElID(), last);
        last = c->GetElementByIndex(i)->ElID();
    }
    EXPECT_EQ(c->GetElementByKeyStr(QStringLiteral("-3"))->ElName(), QStringLiteral("-3"));
    EXPECT_EQ(c->GetElementByKeyStr(QStringLiteral("x")), nullptr);
    EXPECT_THROW(c->GetElementByIndex(5), EListError);
}

// The deleted element has the lower id and so comes first in the catalogue; the search has to pass
// over it to reach the live one. Names are compared with their case.
TEST_F(CatalogFixture, ElementByNameSkipsDeleted)
{
    TBaseCatalog *c = FClient->EnsureExsistCatalog(3);
    c->AddElement(1, QStringLiteral("Same"), QString(), 1);
    TBaseElement *live = c->AddElement(2, QStringLiteral("Same"), QString(), 0);
    EXPECT_EQ(c->GetElementByName(QStringLiteral("Same")), live);
    EXPECT_EQ(c->GetElementByName(QStringLiteral("same")), nullptr);
}

TEST_F(CatalogFixture, ChangesAreAnnouncedOncePerBatch)
{
    TBaseCatalog *c = FClient->EnsureExsistCatalog(3);
    std::vector<TBaseElement *> els;
    // Making placeholders raises no change notice, so the list of notices is still empty when the
    // batch starts.
    for (int i = 1; i <= 10; ++i)
        els.push_back(c->EnsureElementByID(i, QString(), esIsUnknown));
    int events = 0;
    // Adds up the sizes of the lists instead of counting calls. Twenty reported changes of ten
    // elements must add up to 10, which fails both for duplicates within a notice and for a second
    // notice.
    c->OnChangeEvent = [&](TBaseCatalog *, TElementPtrList *aList) { events += static_cast<int>(aList->size()); };
    c->BeginUpdate();
    for (int round = 0; round < 2; ++round)
        for (TBaseElement *e : els)
            c->DoChangeElement(e);
    EXPECT_TRUE(ChangesOf(3).empty());
    c->EndUpdate();
    ASSERT_EQ(ChangesOf(3).size(), 1u);
    EXPECT_EQ(ChangesOf(3)[0].Elements.size(), 10);
    EXPECT_EQ(events, 10);
    EXPECT_TRUE(c->ChangedList().isEmpty());
    // Outside a batch every change is its own notice; an unbalanced EndUpdate notifies.
    els[0]->changed();
    EXPECT_EQ(ChangesOf(3).size(), 2u);
    // Nothing has changed since the last notice, so this extra call adds none and the count stays
    // at two.
    c->EndUpdate();
    EXPECT_EQ(ChangesOf(3).size(), 2u);
}

// The batches of two catalogues are open at once and share one element. Being listed in one must
// not keep it out of the other, and what marks it as listed must be gone by the second batch, or
// that batch would announce fewer elements than the first.
TEST_F(CatalogFixture, EachBatchListsItsElementsOnceWhateverTheirCatalogue)
{
    TBaseCatalog *c = FClient->EnsureExsistCatalog(3);
    TBaseCatalog *other = FClient->EnsureExsistCatalog(4);
    TBaseElement *own = c->EnsureElementByID(1, QString(), esIsUnknown);
    TBaseElement *foreign = other->EnsureElementByID(1, QString(), esIsUnknown);
    std::vector<TElementPtrList> notices;
    c->OnChangeEvent = [&](TBaseCatalog *, TElementPtrList *aList) { notices.push_back(*aList); };
    for (int batch = 0; batch < 2; ++batch) {
        c->BeginUpdate();
        other->BeginUpdate();
        for (int round = 0; round < 3; ++round) {
            c->DoChangeElement(own);
            c->DoChangeElement(foreign); // an element of another catalogue, listed here
            other->DoChangeElement(foreign);
        }
        // The element's own catalogue closes first, while c still has the element on its list; the
        // notice of c must name it all the same.
        other->EndUpdate();
        c->EndUpdate();
    }
    // Every batch announces each element once, the second as the first.
    ASSERT_EQ(notices.size(), 2u);
    for (const TElementPtrList &n : notices)
        EXPECT_EQ(n, (TElementPtrList{own, foreign}));
}

// An id is the number of seconds since 1257022800, moved up to the next free one when it is taken:
// 5000, then 5001. Times before that base would give a negative id, so the result is raised to at
// least 1001.
TEST_F(CatalogFixture, UniqueIdsFromTheClock)
{
    TBaseCatalog *c = FClient->EnsureExsistCatalog(3);
    const Int64 t = 1257022800LL + 5000;
    EXPECT_EQ(c->GetUniqIDAt(t), 5000);
    c->AddElement(5000, QStringLiteral("taken"), QString(), 0);
    EXPECT_EQ(c->GetUniqIDAt(t), 5001);
    EXPECT_EQ(c->GetUniqIDAt(100), 1001); // never 1000 or below
    // An offset of exactly 2 to the power of 32 becomes 0 when cut to 32 bits; the result must
    // still lie above 1000.
    const Integer big = c->GetUniqIDAt(1257022800LL + (Int64(1) << 32));
    EXPECT_GT(big, 1000);
    EXPECT_GT(c->GetUniqID(), 1000);
}

TEST(CatalogIDs, TableOfKinds)
{
    EXPECT_EQ(CatalogIDValue(cidUsers), 2);
    EXPECT_EQ(CatalogIDValue(cidFolders), 13);
    EXPECT_EQ(CatalogIDValue(cidStockFolderEmitents), 46);
    EXPECT_EQ(CatalogIDValue(cidPhoneContacts), 24);
    EXPECT_EQ(CatalogIDValue(cidBoardBasises), 58);
    // A set drops duplicates, so it reaches the size of the table only if no two kinds share a
    // number.
    QSet<Integer> seen;
    for (Integer id : CatalogIDValues)
        seen.insert(id);
    EXPECT_EQ(seen.size(), kCatalogIDCount);
}

// ---------------------------------------------------------------- the client

// The directory's classes and hooks go to the sets installed when it registers, and leave
// with them: the sets made before see none of them.
TEST(CatalogHooks, RegisteringTheDirectoryFillsTheInstalledSetsOnly)
{
    // What the outer sets hold is noted, not assumed, because another test or the program's start
    // may already have registered the directory there. The final checks compare with these notes.
    const auto outerIsUser = CatalogHooks().IsUserElement;
    const bool outerHasUsers = TCatalogServices::Required().CatalogClasses.contains(2);
    {
        // Installs empty sets for the length of the inner block. The registration has to happen
        // inside it, and the reference to the hooks must not be used after it, as the sets go away
        // with the block.
        kyttest::TScopedServices<TSessionServices, TCatalogServices> fresh;
        EXPECT_EQ(CatalogHooks().IsUserElement, nullptr);
        EXPECT_FALSE(TCatalogServices::Required().CatalogClasses.contains(2));
        EXPECT_EQ(TSessionServices::Required().TieAccountToCatalog, nullptr);
        RegisterDirectoryClasses();
        const TCatalogHooks &hooks = CatalogHooks();
        EXPECT_NE(hooks.IsUserElement, nullptr);
        EXPECT_NE(hooks.IsCompanyElement, nullptr);
        EXPECT_NE(hooks.IsDepartmentCommunity, nullptr);
        EXPECT_NE(hooks.FindSkinByType, nullptr);
        EXPECT_TRUE(TCatalogServices::Required().CatalogClasses.contains(2));
        EXPECT_TRUE(TCatalogServices::Required().DefaultElementClasses.contains(1));
        EXPECT_NE(TSessionServices::Required().TieAccountToCatalog, nullptr);
        EXPECT_NE(TSessionServices::Required().SetCatalogUserChanging, nullptr);
    }
    EXPECT_EQ(CatalogHooks().IsUserElement, outerIsUser);
    EXPECT_EQ(TCatalogServices::Required().CatalogClasses.contains(2), outerHasUsers);
}

TEST_F(CatalogFixture, DefaultCatalogsAndClassesById)
{
    // Pairs of a catalogue id and its priority, for catalogues that exist without having been
    // asked for.
    for (auto [id, prio] : {std::pair{3, 10}, std::pair{1, 5}, std::pair{4, 2}, std::pair{13, -4}, std::pair{10, 3}}) {
        ASSERT_NE(FClient->GetCatalogByID(id), nullptr) << id;
        EXPECT_EQ(FClient->GetCatalogByID(id)->Priority(), prio) << id;
    }
    ASSERT_NE(FClient->GetCatalogByID(24), nullptr);
    EXPECT_EQ(FClient->GetCatalogByID(-1), FClient->FakeCatalog());
    EXPECT_EQ(FClient->GetCatalogByID(-2), nullptr);
    EXPECT_EQ(FClient->GetCatalogByID(0), nullptr);

    // The factory is registered through a static call and not on this client, so it is taken off
    // again as soon as the catalogue exists; clients made later would otherwise get the test's
    // class.
    TBaseCatalogClient::RegisterCatalogClass(2, &NewCatalogOf<TTestUserCatalog>);
    TBaseCatalog *users = FClient->EnsureExsistCatalog(2);
    TBaseCatalogClient::RegisterCatalogClass(2, nullptr);
    EXPECT_NE(dynamic_cast<TTestUserCatalog *>(users), nullptr);
    EXPECT_EQ(FClient->EnsureExsistCatalog(2), users); // one catalogue per id
    TBaseCatalog *plain = FClient->EnsureExsistCatalog(99);
    // Compares the exact type: a dynamic_cast to the base would accept a derived catalogue too.
    EXPECT_EQ(typeid(*plain), typeid(TBaseCatalog));
    EXPECT_EQ(plain->ID(), 99);
    // The count covers the places up to the highest id and not the catalogues made: there are only
    // a few of those here, but id 99 needs at least 100 places.
    EXPECT_GE(FClient->CatalogListCount(), 100);
    EXPECT_NE(dynamic_cast<TFolderElement *>(FClient->EnsureElementByIDAndCatID(5, 13)), nullptr);
}

// The highest catalogue id accepted is 255: 256 is refused and 255, at the end, creates its
// element. The list of catalogues is as long as its highest id requires, so accepting 2000000000
// from a text would make it grow by as many places. The unchanged count shows that refused ids did
// not lengthen it.
TEST_F(CatalogFixture, ReferencesWithHostileCatalogIdsNameNothing)
{
    const int before = FClient->CatalogListCount();
    for (const char *ref : {"2000000000:1", "-5:1", "256:1", "99999999999:1", "-2:5", "2147483647:2147483647"})
        EXPECT_EQ(FClient->ExtractElementFromStr(QString::fromLatin1(ref), true), nullptr) << ref;
    EXPECT_EQ(FClient->CatalogListCount(), before);
    TElementPtrList list;
    FClient->ensureElementsFromStr(QStringLiteral("2000000000:1,300:4"), list, 0);
    FClient->FillElements(list, {2000000000, -7, 300});
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(FClient->CatalogListCount(), before);
    EXPECT_NE(FClient->ExtractElementFromStr(QStringLiteral("255:1"), true), nullptr);
}

// The catalogues of a long list walked a run at a time, each call on a clock already run
// out, make the list one walk makes: the visible elements of each catalogue in turn, narrowed
// by the view hook run by run. An element added meanwhile is listed when its id is above the
// walk's place, and none twice.
TEST_F(CatalogFixture, ElementsCollectedRunByRunAreTheListOfOneWalk)
{
    TBaseCatalog *users = FClient->EnsureExsistCatalog(2);
    TBaseCatalog *departments = FClient->EnsureExsistCatalog(10);
    ASSERT_NE(users, nullptr);
    ASSERT_NE(departments, nullptr);
    // What the organisation tree would keep: here, ids that three does not divide.
    const auto kept = [](const TBaseElement *e) { return e->ElID() % 3 != 0; };
    // Enough users for more than three runs, so that the walk is interrupted several times within
    // one catalogue.
    const Integer count = static_cast<Integer>(3 * TElementsCollector::kRowsBetweenLooks + 100);
    // Even ids; every fifth has left (deleted: not listed).
    for (Integer k = 1; k <= count; ++k)
        users->AddElement(2 * k, QString::number(k), QString(), k % 5 == 0 ? 1 : 0);
    for (Integer id = 1; id <= 7; ++id)
        departments->AddElement(id, QStringLiteral("d%1").arg(id), QString(), 0);
    // The view hook removes elements from the list it is given. As the walk calls it run by run,
    // it must judge each element by itself and not by its neighbours.
    FClient->CorrectViewList = [&](TElementPtrList &aList) { aList.removeIf([&](TBaseElement *e) { return !kept(e); }); };

    TElementsCollector run(*FClient, {2, 10});
    // The size is an upper bound taken before filtering: it still counts the deleted users and
    // those the hook will remove.
    EXPECT_EQ(run.Size(), count + 7);
    // A deadline that has already passed makes Continue stop at its first look at the clock, which
    // gives the smallest steps the walk can take.
    const QDeadlineTimer late(0);
    ASSERT_FALSE(run.Continue(&late));
    // Behind the walk's place, and ahead of it.
    TBaseElement *behind = users->AddElement(5, QStringLiteral("behind"), QString(), 0);
    // The id is odd, so no user has it yet. It also passes the filter whatever the run length R:
    // with count = 3R + 100 it is 6R + 197, which leaves 2 when divided by three.
    TBaseElement *ahead = users->AddElement(2 * count - 3, QStringLiteral("ahead"), QString(), 0);
    // Starts at 2 for the calls the loop does not count: the one above, which returned false, and
    // the last one, which returns true and ends the loop.
    int calls = 2;
    while (!run.Continue(&late))
        ++calls;
    EXPECT_GE(calls, 4) << "one run of elements a call";
    // Works the expected list out by a plain walk over both catalogues, without the collector,
    // leaving out the element given. That element is the one added behind the walk, which a single
    // walk made afterwards does include.
    const auto listed = [&](const TBaseElement *aLeftOut) {
        TElementPtrList o;
        for (TBaseCatalog *c : {users, departments})
            for (int i = 0; i < c->CountElements(); ++i)
                if (TBaseElement *e = c->ElementAt(i); e != aLeftOut && e->Visible() && kept(e))
                    o << e;
        return o;
    };
    const TElementPtrList expected = listed(behind);
    ASSERT_TRUE(expected.contains(ahead));
    EXPECT_EQ(run.Take(), expected);
    TElementPtrList once;
    FClient->FillElements(once, {2, 10});
    EXPECT_EQ(once, listed(nullptr));
    EXPECT_TRUE(once.contains(behind));
}

// A long list is made in one block, the communities walked after the catalogues included:
// a list copied as it grows would hold the main thread in one run at a million people.
TEST_F(CatalogFixture, ACollectedListIsMadeInOneBlock)
{
    TBaseCatalog *users = FClient->EnsureExsistCatalog(2);
    TBaseCatalog *communities = FClient->EnsureExsistCatalog(4);
    ASSERT_NE(users, nullptr);
    ASSERT_NE(communities, nullptr);
    const Integer count = static_cast<Integer>(2 * TElementsCollector::kRowsBetweenLooks);
    for (Integer k = 1; k <= count; ++k)
        users->AddElement(k, QString::number(k), QString(), 0);
    for (Integer id = 1; id <= 300; ++id)
        communities->AddElement(id, QStringLiteral("d%1").arg(id), QString(), 0);
    TCatalogHooks &hooks = TCatalogServices::Required().Hooks;
    // The hook is shared by the installed services, so the old one is kept and put back once the
    // walk is over. It has to stay in place until then, because the communities are walked last.
    const auto outer = hooks.IsDepartmentCommunity;
    hooks.IsDepartmentCommunity = [](const TBaseElement *) { return true; };
    // Catalogue 4 is not asked for. Its 300 elements belong to the list because the hook declares
    // them departments, and they have to be in the size from the start, or the list would be made
    // too short and copied.
    TElementsCollector run(*FClient, {2, 10});
    EXPECT_EQ(run.Size(), count + 300);
    const QDeadlineTimer late(0);
    while (!run.Continue(&late)) {
    }
    hooks.IsDepartmentCommunity = outer;
    const TElementPtrList list = run.Take();
    EXPECT_EQ(list.size(), count + 300);
    // The capacity is at least count + 300, so count / 16 has to be more than 300 for this limit
    // to hold. With count = 2 x kRowsBetweenLooks that needs more than about 2400 rows a run; take
    // care when lowering the constant.
    EXPECT_LT(list.capacity(), count + count / 16) << "the list was copied as it grew";
}

// After a load a department's list of children holds no room beyond them.
TEST_F(CatalogFixture, ChildListsGiveBackTheirRoomAfterALoad)
{
    TBaseCatalog *users = FClient->EnsureExsistCatalog(2);
    TBaseCatalog *departments = FClient->EnsureExsistCatalog(10);
    ASSERT_NE(users, nullptr);
    ASSERT_NE(departments, nullptr);
    TBaseElement *department = departments->AddElement(1, QStringLiteral("d"), QString(), 0);
    for (Integer k = 1; k <= 1000; ++k)
        users->AddElement(k, QString::number(k), QString(), 0)->AddParent(department, false);
    ASSERT_EQ(department->CountChilds(), 1000);
    // Makes sure there is spare room to give back; without it the last check would pass even if
    // ReleaseSpareRoom did nothing.
    ASSERT_GT(department->Childs()->capacity(), 1000);
    FClient->ReleaseSpareRoom();
    EXPECT_EQ(department->Childs()->capacity(), 1000);
}

// Covers two families of lookups: those that only find, and those that create a placeholder for
// what is missing. In ExtractElementFromStr the second argument chooses between them. A malformed
// reference gives null and must not leave a half-made element behind, which the empty catalogue 3
// shows.
TEST_F(CatalogFixture, ReferenceLookups)
{
    EXPECT_EQ(FClient->ExtractElementFromStr(QStringLiteral(":5"), true), nullptr);
    EXPECT_EQ(FClient->ExtractElementFromStr(QStringLiteral("x:5"), true), nullptr);
    EXPECT_EQ(FClient->ExtractElementFromStr(QStringLiteral("3:abc"), true), nullptr);
    EXPECT_EQ(FClient->GetCatalogByID(3)->CountElements(), 0);
    TBaseElement *e = FClient->ExtractElementFromStr(QStringLiteral("99:7"), true);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ElName(), QStringLiteral("Неизвестный 7"));
    EXPECT_EQ(FClient->ExtractElementFromStr(QStringLiteral("99:8"), false), nullptr);
    EXPECT_EQ(FClient->ExtractElementFromStr(QStringLiteral("99:7"), false), e);

    TBaseCatalog *users = FClient->EnsureExsistCatalog(2);
    TBaseElement *a = users->AddElement(15, QStringLiteral("A"), QString(), 0);
    TBaseElement *b = users->AddElement(16, QStringLiteral("B"), QString(), 0);
    TElementPtrList found;
    // The text mixes separators, has a stray letter before a reference, repeats 2:15 and names
    // 2:17, which does not exist. What is left is the two known elements, once each, and the count
    // below shows that 2:17 was not created.
    FClient->ExtractElementsFromStr(QStringLiteral("2:15 , x2:16;2:15 2:17"), found);
    EXPECT_EQ(found, (TElementPtrList{a, b}));
    EXPECT_EQ(users->CountElements(), 2);

    TElementPtrList ensured;
    // The last argument is the catalogue for bare ids. With 0 there is none, so ids without a
    // catalogue are dropped; with 2 they become placeholders there, and the result keeps the order
    // of the text.
    FClient->ensureElementsFromStr(QStringLiteral("15,16"), ensured, 0);
    EXPECT_TRUE(ensured.isEmpty());
    FClient->ensureElementsFromStr(QStringLiteral("17,18;2:15"), ensured, 2);
    ASSERT_EQ(ensured.size(), 3);
    EXPECT_TRUE(ensured[0]->IsUnknown());
    EXPECT_EQ(ensured[2], a);
    TElementPtrList mixed;
    FClient->ensureElementsFromStr(QStringLiteral("2:15,7"), mixed, 1);
    ASSERT_EQ(mixed.size(), 2);
    EXPECT_EQ(mixed[1]->CatID(), 1);
    EXPECT_EQ(mixed[1]->ElID(), 7);
    EXPECT_EQ(FClient->GetElementByID(15, 2), a);
    EXPECT_EQ(FClient->GetElementByID(15, 77), nullptr);
}

TEST_F(CatalogFixture, LoadsElementsAndLinksFromTheDatabase)
{
    Element(1, 7, QStringLiteral("Рога и копыта"));
    Element(10, 70, QStringLiteral("Бухгалтерия"));
    Element(2, 15, QStringLiteral("Иванов"), QStringLiteral("<el_priority>3</el_priority>"));
    Element(2, 16, QStringLiteral("Петров"), QString(), 1);
    Element(5, 1, QStringLiteral("not asked"));
    // The tag decides which parent comes first: department 70 is linked with 1 and company 7 with
    // 0, so 70 is the first parent although both links are loaded.
    Link(10, 70, 2, 15, 1);
    Link(1, 7, 2, 15, 0);
    Link(1, 7, 2, 99, 1); // a child that is not there is dropped
    QStringList log;
    FClient->OnLogMsg = [&](TStoreCatalogClient *, const QString &aText) { log.append(aText); };

    // The arguments are the catalogues of the links' parents, the catalogues whose elements are
    // read, and the catalogues of the links' children. Catalogue 5 is in none of them, so its row
    // is not read and the catalogue is not even made.
    FClient->LoadFromCatalog({1, 10}, {1, 2, 10}, {2});

    TBaseElement *ivan = FClient->GetElementByID(15, 2);
    ASSERT_NE(ivan, nullptr);
    EXPECT_EQ(ivan->Priority(), 3);
    EXPECT_TRUE(FClient->GetElementByID(16, 2)->IsDeleted());
    EXPECT_EQ(FClient->GetCatalogByID(5), nullptr);
    EXPECT_EQ(ivan->FirstParent(), FClient->GetElementByID(70, 10));
    EXPECT_EQ(ivan->ParentsCount(), 2);
    ASSERT_EQ(ChangesOf(2).size(), 1u); // one notice per catalogue for the whole load
    EXPECT_EQ(ChangesOf(2)[0].Elements.size(), 2);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("Кэширование каталога"))) << log.last().toStdString();
    // Four elements were added: 7, 70, 15 and 16. The deleted one counts here and in the change
    // notice, but FillElements leaves it out below.
    EXPECT_TRUE(log.last().endsWith(QStringLiteral("addElCount=4")));

    TElementPtrList users;
    FClient->FillElements(users, {2});
    EXPECT_EQ(users, TElementPtrList{ivan});
    // The third argument is what comes back when the database holds no group for the user.
    EXPECT_EQ(GetUserGroupIDFromDB(FClient.get(), 15, -4), -4);
}

// Finding an id must not depend on how evenly the ids are spread: dense, ever wider apart, in
// three clusters a million apart, or with one far outlier that stretches the range. Negative ids
// come in through the squares, which start at -5000.
TEST_F(CatalogFixture, FindsEveryIdWhateverItsSpread)
{
    const struct
    {
        const char *Spread;
        std::function<Integer(int)> Id;
    } cases[] = {
        {"dense", [](int i) { return i + 1; }},
        {"squares", [](int i) { return i * i - 5000; }},
        {"clusters far apart", [](int i) { return (i % 3) * 1000000 + i + 1; }},
        {"one far outlier", [](int i) { return i == 299 ? 2000000000 : i * 2 + 1; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Spread);
        TBaseCatalog *cat = FClient->EnsureExsistCatalog(3);
        std::vector<Integer> ids;
        for (int i = 0; i < 300; ++i)
            ids.push_back(c.Id(i));
        // Added in a shuffled order, so that most go between others.
        for (size_t i = 0; i < ids.size(); ++i)
            cat->AddElement(ids[(i * 7919) % ids.size()], QString(), QString(), 0);
        // The step of 7919 shares no factor with 300, so it visits each index exactly once. If the
        // number of ids is changed to a multiple of 7919, this count falls short.
        ASSERT_EQ(cat->CountElements(), 300);
        for (int i = 0; i + 1 < cat->CountElements(); ++i)
            ASSERT_LT(cat->ElementAt(i)->ElID(), cat->ElementAt(i + 1)->ElID());
        for (Integer id : ids) {
            ASSERT_NE(cat->GetElementByID(id), nullptr) << id;
            EXPECT_EQ(cat->GetElementByID(id)->ElID(), id);
            // Also looks for the id just above, unless it is in the set: a search that ends on the
            // nearest neighbour must answer null and not that neighbour.
            if (std::find(ids.begin(), ids.end(), id + 1) == ids.end() && id + 1 != 0)
                EXPECT_EQ(cat->GetElementByID(id + 1), nullptr) << id + 1;
        }
        // A fresh client for the next spread, as catalogue 3 would still hold the ids of this one.
        FClient = std::make_unique<TBaseCatalogClient>();
    }
}

// Rows enough for three batches, in one transaction (a statement each takes long under the
// sanitizers).
void StoreManyUsers(TADOSimpleBridge *aDB, int aCount)
{
    // A failed ASSERT leaves only this helper and not the test that called it, so the test then
    // goes on with fewer rows.
    ASSERT_TRUE(aDB->StartTransaction());
    for (int i = 1; i <= aCount; ++i) {
        // User i gets priority i % 5 and, in the link below, department 1 + i % 3 as parent. Tests
        // recompute both from the id, so changing either formula here means changing them there.
        // The departments themselves are not stored here.
        ASSERT_TRUE(aDB->ExecuteSQL(QStringLiteral("INSERT INTO ELEMENTS (EL_CAT_ID, EL_ID, EL_NAME, EL_DATE, EL_CONTENT, EL_STATE) VALUES (2, ?, ?, 0, ?, 0)"),
                                    QString(), {i, QStringLiteral("Пользователь %1").arg(i), QStringLiteral("<el_priority>%1</el_priority>").arg(i % 5)}));
        ASSERT_TRUE(aDB->ExecuteSQL(QStringLiteral("INSERT INTO LINKS (LINK_CAT_ID_1, LINK_EL_ID_1, LINK_CAT_ID_2, LINK_EL_ID_2, LINK_TAG) VALUES (10, ?, 2, ?, 1)"),
                                    QString(), {1 + i % 3, i}));
    }
    ASSERT_TRUE(aDB->CommitTransaction());
}

// Five rows more than a batch need a second one, so an event fired after the first batch would see
// too few elements. The load's own event runs before those given to AfterLoad, and Loading() is
// already false in both tests' callbacks.
TEST_F(CatalogFixture, WhatWaitsForTheLoadRunsOnceTheLastElementIsIn)
{
    const int users = TBaseCatalogClient::kLoadBatchRows + 5;
    StoreManyUsers(DB(), users);
    QStringList order;
    int elementsAtAfter = -1;
    bool loadingAtAfter = true;
    FClient->StartLoadFromCatalog({}, {2}, {}, TEvent<>([&] { order << QStringLiteral("done"); }));
    FClient->AfterLoad(TEvent<>([&] {
        order << QStringLiteral("after");
        loadingAtAfter = FClient->Loading();
        elementsAtAfter = FClient->GetCatalogByID(2)->CountElements();
    }));
    // The test has not run the main thread's queue yet, so nothing can have been applied however
    // far the reader has got.
    EXPECT_TRUE(order.isEmpty());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !FClient->Loading(); }, 30000));
    EXPECT_EQ(order, QStringList({QStringLiteral("done"), QStringLiteral("after")}));
    EXPECT_FALSE(loadingAtAfter);
    EXPECT_EQ(elementsAtAfter, users);
    // With no load under way it runs at once.
    FClient->AfterLoad(TEvent<>([&] { order << QStringLiteral("idle"); }));
    EXPECT_EQ(order, QStringList({QStringLiteral("done"), QStringLiteral("after"), QStringLiteral("idle")}));
}

TEST_F(CatalogFixture, BackgroundLoadReadsOffTheMainThreadAndEndsReadyWithEveryElement)
{
    const int users = 2 * TBaseCatalogClient::kLoadBatchRows + 7;
    StoreManyUsers(DB(), users);
    for (int d = 1; d <= 3; ++d)
        Element(10, d, QStringLiteral("Отдел %1").arg(d));
    Element(2, -5, QStringLiteral("Отрицательный")); // ids below zero are read too
    QStringList log;
    FClient->OnLogMsg = [&](TStoreCatalogClient *, const QString &aText) { log.append(aText); };
    int done = 0;
    bool readyAtDone = false;

    FClient->StartLoadFromCatalog({10}, {2, 10}, {2}, TEvent<>([&] {
                                      ++done;
                                      readyAtDone = !FClient->Loading();
                                  }));

    // Nothing was read on the main thread: the rows come only as its queue is run.
    EXPECT_TRUE(FClient->Loading());
    // The catalogue is made as soon as the load starts, before a single row has arrived, so
    // callers can hold it from then on.
    EXPECT_EQ(FClient->GetCatalogByID(2)->CountElements(), 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !FClient->Loading(); }, 30000));
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(readyAtDone);
    TBaseCatalog *usersCat = FClient->GetCatalogByID(2);
    // The stored users and the one with id -5, which sorts to the front.
    ASSERT_EQ(usersCat->CountElements(), users + 1);
    for (int i = 0; i + 1 < usersCat->CountElements(); ++i)
        ASSERT_LT(usersCat->ElementAt(i)->ElID(), usersCat->ElementAt(i + 1)->ElID());
    TBaseElement *last = FClient->GetElementByID(users, 2);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->ElName(), QStringLiteral("Пользователь %1").arg(users));
    EXPECT_EQ(last->Priority(), users % 5);
    EXPECT_EQ(last->FirstParent(), FClient->GetElementByID(1 + users % 3, 10));
    EXPECT_EQ(FClient->GetElementByID(2, 10)->CountChilds(), (users + 1) / 3);
    EXPECT_NE(FClient->GetElementByID(-5, 2), nullptr);
    // One notice per catalogue, after the last batch.
    ASSERT_EQ(ChangesOf(2).size(), 1u);
    EXPECT_EQ(ChangesOf(2)[0].Elements.size(), users + 1);
    ASSERT_FALSE(log.isEmpty());
    // The users, three departments and the element with the negative id: users + 3 + 1.
    EXPECT_TRUE(log.last().endsWith(QStringLiteral("addElCount=%1").arg(users + 4))) << log.last().toStdString();

    // A load asked for in the old way meanwhile finds the same and changes nothing.
    FClient->LoadFromCatalog({10}, {2, 10}, {2});
    EXPECT_EQ(usersCat->CountElements(), users + 1);
    EXPECT_EQ(FClient->GetElementByID(2, 10)->CountChilds(), (users + 1) / 3);
}

// The links of an element as references, parents then children, in their order.
QStringList LinksOf(const TBaseElement *aElement)
{
    // Either list may be null when an element has no such links, which gives an empty part. As the
    // order is kept, comparing two results also compares the order of parents and children.
    QStringList refs;
    if (const TParentList *parents = aElement->Parents())
        for (const TBaseElement *p : *parents)
            refs << QStringLiteral("P%1:%2").arg(p->CatID()).arg(p->ElID());
    if (const TElementPtrList *children = aElement->Childs())
        for (const TBaseElement *c : *children)
            refs << QStringLiteral("C%1:%2").arg(c->CatID()).arg(c->ElID());
    return refs;
}

TEST_F(CatalogFixture, BackgroundLoadHandsTheFreedHeapBackOffTheMainThread)
{
    StoreManyUsers(DB(), TBaseCatalogClient::kLoadBatchRows + 3);
    std::atomic<int> releases{0};
    std::thread::id ranOn;
    // Puts a recording body in place of the real release. The thread id is a plain variable: the
    // worker writes it before counting, and the test reads it only after Wait.
    FClient->HeapRelease().SetBody([&] {
        ranOn = std::this_thread::get_id();
        ++releases;
    });

    FClient->StartLoadFromCatalog({}, {2}, {});
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !FClient->Loading(); }, 30000));
    FClient->HeapRelease().Wait();
    // Once, after the last row, and not by the thread whose turns the user waits on.
    EXPECT_EQ(releases.load(), 1);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(FClient->GetCatalogByID(2)->CountElements(), TBaseCatalogClient::kLoadBatchRows + 3);
}

TEST_F(CatalogFixture, BackgroundLoadMakesRoomForEveryStoredElementBeforeItsFirstRow)
{
    const int users = 10 * TBaseCatalogClient::kLoadBatchRows + 1;
    StoreManyUsers(DB(), users);
    // This placeholder makes catalogue 2 exist with one element, which is why the loop below waits
    // for the count to pass 1 and not 0. Id 5 is among the stored users, so the load fills it and
    // the total is still users.
    FClient->EnsureElementByIDAndCatID(5, 2); // a placeholder the load fills in
    TBaseCatalog *usersCat = FClient->GetCatalogByID(2);
    // The room must be too small beforehand, or the check after the first rows would prove
    // nothing.
    ASSERT_LT(usersCat->ElementRoom(), users);

    FClient->StartLoadFromCatalog({}, {2}, {});
    // The lists of a million elements do not double their way up in the middle of a turn.
    while (usersCat->CountElements() <= 1 && FClient->Loading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // At this point the first rows are in but most are still to come, so room for all of them can
    // only have been made ahead.
    EXPECT_GE(usersCat->ElementRoom(), users);
    FClient->WaitForLoad();
    ASSERT_EQ(usersCat->CountElements(), users);
    // What the load filled is what it made room for: no list is copied to a smaller block.
    EXPECT_LE(usersCat->ElementRoom(), users + users / 8 + 16);
}

TEST_F(CatalogFixture, BackgroundLoadReadsTheLinksAheadWhileItsElementsWaitAndLinksAsTheDirectLoadDoes)
{
    // Six batches are meant to be more than the queue between the reader and the main thread
    // holds, so that the reader meets a full queue.
    const int users = 6 * TBaseCatalogClient::kLoadBatchRows;
    StoreManyUsers(DB(), users);
    for (int d = 1; d <= 3; ++d)
        Element(10, d, QStringLiteral("Отдел %1").arg(d));
    // Every third user is in department 3 as well, besides his main one.
    ASSERT_TRUE(DB()->StartTransaction());
    // Tag 0 makes this a further parent besides the one StoreManyUsers linked with tag 1.
    for (int i = 3; i <= users; i += 3)
        Link(10, 3, 2, i, 0);
    ASSERT_TRUE(DB()->CommitTransaction());

    FClient->StartLoadFromCatalog({10}, {2, 10}, {2});
    // The main thread takes no batch meanwhile: the reader, its queue full of elements, reads
    // the links ahead instead of waiting.
    for (int waited = 0; FClient->LoadLinksReadAhead() == 0 && waited < 30000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(FClient->LoadLinksReadAhead(), 0);
    FClient->WaitForLoad();
    ASSERT_FALSE(FClient->Loading());

    // A second client over the same folder loads directly and serves as the reference. Links read
    // ahead must end up in the same order, not just in the same number.
    TBaseCatalogClient direct;
    direct.SetDbPath(FDir.path());
    ASSERT_TRUE(direct.OpenDB());
    direct.LoadFromCatalog({10}, {2, 10}, {2});
    for (Integer cat : {2, 10}) {
        TBaseCatalog *ours = FClient->GetCatalogByID(cat), *theirs = direct.GetCatalogByID(cat);
        ASSERT_EQ(ours->CountElements(), theirs->CountElements());
        for (int i = 0; i < ours->CountElements(); ++i)
            ASSERT_EQ(LinksOf(ours->ElementAt(i)), LinksOf(theirs->ElementAt(i))) << cat << ":" << theirs->ElementAt(i)->ElID();
    }
    const TBaseElement *third = FClient->GetElementByID(3, 2);
    // User 3 has 1 + 3 % 3 = 1 as his main department and 3 as the added one.
    EXPECT_EQ(LinksOf(third), QStringList({QStringLiteral("P10:1"), QStringLiteral("P10:3")}));
    // Department 3 holds the ids that leave 2 when divided by three, by their main link, and the
    // multiples of three, by the added link: a third of the users each.
    EXPECT_EQ(FClient->GetElementByID(3, 10)->CountChilds(), users / 3 + users / 3);
}

TEST_F(CatalogFixture, BackgroundLoadReadsWhileTheMainThreadHoldsTheBridge)
{
    // The main thread stands inside a read of the bridge (holding its lock) until the reader
    // has queued its batches and read links ahead: a reader that needed the bridge's lock for
    // its pages would wait there, and the main thread's reads and writes would wait for its
    // pages in turn.
    StoreManyUsers(DB(), 6 * TBaseCatalogClient::kLoadBatchRows);
    for (int d = 1; d <= 3; ++d)
        Element(10, d, QStringLiteral("Отдел %1").arg(d));
    FClient->StartLoadFromCatalog({10}, {2, 10}, {2});
    qint64 readAhead = 0;
    // The query gives a single row, and its callback runs while the bridge is still inside the
    // read. Staying in the callback is what holds the lock.
    DB()->ForEachRow(QStringLiteral("SELECT 1"), {}, [&](const TBridgeRow &) {
        for (int waited = 0; readAhead == 0 && waited < 30000; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            readAhead = FClient->LoadLinksReadAhead();
        }
        return true;
    });
    EXPECT_GT(readAhead, 0);
    FClient->WaitForLoad();
    ASSERT_FALSE(FClient->Loading());
    EXPECT_EQ(FClient->GetCatalogByID(2)->CountElements(), 6 * TBaseCatalogClient::kLoadBatchRows);
    // Ids that leave 2 when divided by three belong to department 3, which is a third of six
    // batches, so two batches.
    EXPECT_EQ(FClient->GetElementByID(3, 10)->CountChilds(), 2 * TBaseCatalogClient::kLoadBatchRows);
}

TEST_F(CatalogFixture, BackgroundLoadReadsEveryValueAsTheDirectLoadDoes)
{
    // The reader hands a batch's texts over in one shared buffer: texts of every kind and
    // size, and values that are stored as no text at all, come out as the direct load reads them.
    Element(2, 1, QStringLiteral("Смайлик \U0001F600 и \U0001D518"), QStringLiteral("<el_priority>4</el_priority><post>\U0001F4BC</post>"));
    // A null name and content next to an empty one: both must come out as the direct load has
    // them, whatever the shared buffer makes of a length of zero.
    Element(2, 2, QString(), QString());
    Element(2, 3, QStringLiteral("Пустое содержимое"), QStringLiteral(""));
    // A long Cyrillic name and a content far longer than its neighbours', so that an offset or
    // length counted in the wrong unit would spoil the texts after them.
    Element(2, 4, QString(5000, QChar(u'я')), QStringLiteral("<hide>1</hide>") + QString(70000, QChar(u'x')));
    // Written as plain SQL to store a number as the name and a blob as the content. The state of 1
    // marks the element deleted.
    ASSERT_TRUE(DB()->ExecuteSQL(QStringLiteral("INSERT INTO ELEMENTS (EL_CAT_ID, EL_ID, EL_NAME, EL_DATE, EL_CONTENT, EL_STATE) "
                                                "VALUES (2, 5, 12345, 0, CAST('<el_priority>2</el_priority>' AS BLOB), 1)"),
                                 QString(), {}));
    // Fills one batch and starts a second, so that the odd values above share a buffer with
    // ordinary ones and a new buffer begins after them.
    for (int i = 6; i <= TBaseCatalogClient::kLoadBatchRows + 10; ++i)
        Element(2, i, QStringLiteral("Имя %1").arg(i), QStringLiteral("<el_priority>%1</el_priority>").arg(i % 9));

    FClient->StartLoadFromCatalog({}, {2}, {});
    FClient->WaitForLoad();
    TBaseCatalogClient direct;
    direct.SetDbPath(FDir.path());
    ASSERT_TRUE(direct.OpenDB());
    direct.LoadFromCatalog({}, {2}, {});

    // The direct load is the reference for each value; the fixed expectations at the end guard
    // against both loads going wrong in the same way.
    TBaseCatalog *ours = FClient->GetCatalogByID(2), *theirs = direct.GetCatalogByID(2);
    ASSERT_EQ(ours->CountElements(), TBaseCatalogClient::kLoadBatchRows + 10);
    ASSERT_EQ(ours->CountElements(), theirs->CountElements());
    for (int i = 0; i < ours->CountElements(); ++i) {
        const TBaseElement *a = ours->ElementAt(i), *b = theirs->ElementAt(i);
        SCOPED_TRACE(b->ElID());
        ASSERT_EQ(a->ElID(), b->ElID());
        EXPECT_EQ(a->ElName(), b->ElName());
        EXPECT_EQ(a->Priority(), b->Priority());
        EXPECT_EQ(a->IsDeleted(), b->IsDeleted());
        EXPECT_EQ(a->Visible(), b->Visible());
    }
    EXPECT_EQ(ours->GetElementByID(1)->ElName(), QStringLiteral("Смайлик \U0001F600 и \U0001D518"));
    EXPECT_EQ(ours->GetElementByID(1)->Priority(), 4);
    EXPECT_EQ(ours->GetElementByID(4)->ElName().size(), 5000);
    EXPECT_FALSE(ours->GetElementByID(4)->Visible());
    EXPECT_EQ(ours->GetElementByID(5)->ElName(), QStringLiteral("12345"));
    EXPECT_TRUE(ours->GetElementByID(5)->IsDeleted());
}

// The changes are applied between the start of the load and its first row, while the catalogues
// are still empty. Each of the three users shows one outcome: a newer name is kept, a deleted
// element stays deleted, and a removed link does not come back while the element's row itself
// still loads.
TEST_F(CatalogFixture, BackgroundLoadKeepsWhatAReceivedChangeWroteMeanwhile)
{
    Element(2, 15, QStringLiteral("Старое имя"));
    Element(2, 16, QStringLiteral("Удалят"));
    Element(2, 17, QStringLiteral("Остаётся"));
    Element(10, 1, QStringLiteral("Отдел"));
    Link(10, 1, 2, 17, 1);
    Link(10, 1, 2, 15, 1);
    FClient->StartLoadFromCatalog({10}, {2, 10}, {2});
    // Changes applied before the stored rows arrive are newer than those rows.
    FClient->BeginUpdate();
    FClient->ApplyElementChange(15, 2, QStringLiteral("Новое имя"), QString());
    // The row of element 16 has not arrived yet, so it is added first to give the deletion
    // something to mark.
    FClient->ApplyElementAdd(16, 2, QStringLiteral("Удалят"), QString(), 0);
    FClient->ApplyElementDelete(16, 2);
    // The element id precedes its catalogue here: element 1 of catalogue 10 is the parent, element
    // 17 of catalogue 2 the child.
    FClient->ApplyLinkDelete(1, 10, 17, 2);
    FClient->EndUpdate();
    FClient->WaitForLoad();
    EXPECT_FALSE(FClient->Loading());
    EXPECT_EQ(FClient->GetElementByID(15, 2)->ElName(), QStringLiteral("Новое имя"));
    EXPECT_TRUE(FClient->GetElementByID(16, 2)->IsDeleted());
    EXPECT_EQ(FClient->GetElementByID(17, 2)->ElName(), QStringLiteral("Остаётся"));
    EXPECT_EQ(FClient->GetElementByID(17, 2)->ParentsCount(), 0);
    EXPECT_EQ(FClient->GetElementByID(15, 2)->FirstParent(), FClient->GetElementByID(1, 10));
}

TEST_F(CatalogFixture, ClientFreedDuringABackgroundLoadEndsCleanly)
{
    StoreManyUsers(DB(), 6 * TBaseCatalogClient::kLoadBatchRows);
    // The first round frees the client before the main thread has taken any batch, the second
    // after at least one has been applied, with more of the six still on their way.
    for (int takeBatches : {0, 1}) {
        FClient->StartLoadFromCatalog({10}, {2, 10}, {2});
        EXPECT_TRUE(FClient->Loading());
        if (takeBatches)
            ASSERT_TRUE(kyttest::WaitUntil([&] { return FClient->GetCatalogByID(2)->CountElements() > 0; }, 30000));
        // The worker stops, the batches it queued are dropped: nothing reaches the freed client.
        FClient.reset();
        // Runs the main thread's events for a while after the client is gone, so that a call still
        // queued for it would run now and show itself.
        kyttest::Pump(50);
        FClient = std::make_unique<TBaseCatalogClient>();
        FClient->SetDbPath(FDir.path());
        ASSERT_TRUE(FClient->OpenDB());
    }
}

TEST_F(CatalogFixture, DirectLoadBuildsEveryRowOfManyBatchesAndSeesABatchOfTheLoadingThread)
{
    // Rows read beside the build come in many batches; rows written by a batch the loading
    // thread still holds open are seen as well (a connection of its own would not see them).
    const int users = 3 * TBaseCatalogClient::kLoadBatchRows + 7;
    StoreManyUsers(DB(), users);
    for (int d = 1; d <= 3; ++d)
        Element(10, d, QStringLiteral("Отдел %1").arg(d));
    // The second round leaves a transaction open on the bridge, with one user and one link that
    // are not committed. The load must see them, so it cannot read through a separate connection
    // in that case.
    for (const bool inBatch : {false, true}) {
        SCOPED_TRACE(inBatch);
        // Each round starts with an empty client; one that had already loaded would pass the count
        // without reading anything.
        FClient = std::make_unique<TBaseCatalogClient>();
        FClient->SetDbPath(FDir.path());
        ASSERT_TRUE(FClient->OpenDB());
        if (inBatch) {
            ASSERT_TRUE(DB()->StartTransaction());
            Element(2, users + 1, QStringLiteral("Из пакета"), QStringLiteral("<el_priority>9</el_priority>"));
            Link(10, 3, 2, users + 1, 1);
        }
        FClient->LoadFromCatalog({10}, {2, 10}, {2});
        TBaseCatalog *usersCat = FClient->GetCatalogByID(2);
        const int expected = users + (inBatch ? 1 : 0);
        ASSERT_EQ(usersCat->CountElements(), expected);
        for (int i = 0; i < expected; ++i) {
            const TBaseElement *e = usersCat->ElementAt(i);
            ASSERT_EQ(e->ElID(), i + 1);
            if (e->ElID() <= users) {
                ASSERT_EQ(e->ElName(), QStringLiteral("Пользователь %1").arg(i + 1));
                ASSERT_EQ(e->Priority(), (i + 1) % 5);
                ASSERT_EQ(e->FirstParent(), FClient->GetElementByID(1 + (i + 1) % 3, 10));
            }
        }
        // With 3 x kLoadBatchRows + 7 users, the ids that leave 2 when divided by three number
        // kLoadBatchRows + 2, the same as users / 3. The uncommitted link adds one more.
        EXPECT_EQ(FClient->GetElementByID(3, 10)->CountChilds(), users / 3 + (inBatch ? 1 : 0));
        if (inBatch) {
            const TBaseElement *fresh = usersCat->GetElementByID(users + 1);
            EXPECT_EQ(fresh->ElName(), QStringLiteral("Из пакета"));
            EXPECT_EQ(fresh->Priority(), 9);
            EXPECT_EQ(fresh->FirstParent(), FClient->GetElementByID(3, 10));
            // Ends the open transaction and takes the extra rows back out of the database.
            DB()->RollbackTransaction();
        }
    }
}

TEST_F(CatalogFixture, SearchesByNameContentIdAndLayout)
{
    Element(2, 15, QStringLiteral("Иванов Пётр"), QStringLiteral("<edit a><city>Тверь</city>"));
    Element(2, 2016, QStringLiteral("Smith"), QStringLiteral("<edit "));
    Element(2, 17, QStringLiteral("Hidden"), QStringLiteral("<hide>1</hide>"));
    FClient->LoadFromCatalog({}, {2}, {});

    // Sorts the ids, so the checks do not depend on the order in which a search returns its hits.
    auto ids = [](const TElementPtrList &l) {
        QList<Integer> r;
        for (TBaseElement *e : l)
            r.append(e->ElID());
        std::sort(r.begin(), r.end());
        return r;
    };
    TElementPtrList found;
    FClient->ADOSearchElements(found, {2}, QStringLiteral("ИВАН"));
    EXPECT_EQ(ids(found), QList<Integer>{15});
    found.clear();
    // The word stands in the content and not in the name, and case is ignored for Cyrillic letters
    // as well.
    FClient->ADOSearchElements(found, {2, 1}, QStringLiteral("тверь"));
    EXPECT_EQ(ids(found), QList<Integer>{15});
    found.clear();
    // Part of an id is enough: 201 finds 2016, whose name and content hold no digits.
    FClient->ADOSearchElements(found, {2}, QStringLiteral("201"));
    EXPECT_EQ(ids(found), QList<Integer>{2016});
    found.clear();
    FClient->ADOSearchElements(found, {2}, QStringLiteral("hidden"));
    EXPECT_TRUE(found.isEmpty());
    // The typed text is matched literally: the percent sign is no wildcard and the quote does not
    // end the string, so no element matches.
    FClient->ADOSearchElements(found, {2}, QStringLiteral("%' OR 1=1 --"));
    EXPECT_TRUE(found.isEmpty());

    // Typed with the wrong layout: "bdfyjd" is "иванов" on a Russian keyboard.
    found.clear();
    FClient->SearchElementsByName(found, {2}, QStringLiteral("bdfyjd"));
    EXPECT_EQ(ids(found), QList<Integer>{15});
    found.clear();
    // The opposite direction: these keys on a Russian layout are "smith" on a Latin one.
    FClient->SearchElementsByName(found, {2}, QStringLiteral("ыьшер"), true);
    EXPECT_EQ(ids(found), QList<Integer>{2016});
    found.clear();
    FClient->SearchElementsByName(found, {2}, QStringLiteral("hid"));
    EXPECT_TRUE(found.isEmpty());
}

TEST_F(CatalogFixture, GroupsExpandToTheirMembers)
{
    TBaseCatalog *deps = FClient->GetCatalogByID(10);
    TBaseCatalog *users = FClient->EnsureExsistCatalog(2);
    TBaseElement *d = deps->AddElement(1, QStringLiteral("D"), QString(), 0);
    TBaseElement *sub = deps->AddElement(2, QStringLiteral("Sub"), QString(), 0);
    TBaseElement *u1 = users->AddElement(1, QStringLiteral("u1"), QString(), 0);
    TBaseElement *u2 = users->AddElement(2, QStringLiteral("u2"), QString(), 0);
    TBaseElement *gone = users->AddElement(3, QStringLiteral("gone"), QString(), 1);
    // The tree is d with sub and u1 below it, and u2 and the deleted user below sub.
    sub->AddParent(d, true);
    u1->AddParent(d, true);
    u2->AddParent(sub, true);
    gone->AddParent(sub, true);
    d->AddParent(u2, false); // a cycle through the tree
    // User u1 is named directly and is also reached through d, yet may be listed once only.
    TElementPtrList list{d, u1};
    // Replaces the list by the users found below its entries. The walk has to remember where it
    // has been, or the link from u2 back to d would keep it going for ever; deleted members are
    // left out.
    FClient->ExtractMinimumElements(2, list);
    std::sort(list.begin(), list.end(), [](auto a, auto b) { return a->ElID() < b->ElID(); });
    EXPECT_EQ(list, (TElementPtrList{u1, u2}));
}

TEST_F(CatalogFixture, AppliedChangesReachMemoryAndTheBus)
{
    FClient->SetCurrentUserID(15);
    ASSERT_TRUE(FClient->isCurrentUserAssigned());
    FClient->EnsureExsistCatalog(1)->AddElement(7, QStringLiteral("Org"), QString(), 0);
    // Drops the notices raised while setting up, so that those counted below come from the pass
    // alone.
    FChanges.clear();
    TCatalogChanges pass;
    // A new catalogue is named by its catalogue id alone; the element id is unused and 0.
    pass.push_back(Ch(TCatalogChange::ckCatalogAdd, 0, 40));
    pass.push_back(Ch(TCatalogChange::ckElementChange, 15, 2, 0, 0, 0, QStringLiteral("Я"), QString()));
    pass.push_back(Ch(TCatalogChange::ckElementChange, 16, 2, 0, 0, 0, QStringLiteral("New"), QStringLiteral("<el_priority>4</el_priority>")));
    pass.push_back(Ch(TCatalogChange::ckElementAdd, 17, 2, 0, 0, 1, QStringLiteral("Del"), QString()));
    pass.push_back(Ch(TCatalogChange::ckLinkAdd, 7, 1, 16, 2, 1));
    // The parent of this link exists but child 99 does not. The pass must go on and leave a line
    // in the log that tells which side was missing: El1 is found, El2 is not.
    pass.push_back(Ch(TCatalogChange::ckLinkDelete, 7, 1, 99, 2));
    QStringList log;
    FClient->OnLogMsg = [&](TStoreCatalogClient *, const QString &aText) { log.append(aText); };
    FClient->ApplyChanges(pass);

    EXPECT_NE(FClient->GetCatalogByID(40), nullptr);
    TBaseElement *created = FClient->GetElementByID(16, 2);
    ASSERT_NE(created, nullptr);
    EXPECT_FALSE(created->IsUnknown()); // a change of an element not in memory fills it
    EXPECT_EQ(created->Priority(), 4);
    EXPECT_EQ(created->FirstParent(), FClient->GetElementByID(7, 1));
    EXPECT_TRUE(FClient->GetElementByID(17, 2)->IsDeleted());
    EXPECT_EQ(FClient->CurrentUserEl()->ElName(), QStringLiteral("Я"));
    EXPECT_EQ(FEndCash, 1);
    // Three elements of catalogue 2 are touched and one gains a link, but the pass is a single
    // batch and gives one notice.
    EXPECT_EQ(ChangesOf(2).size(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("DEL error no link El1=[1:7]=True El2=[2:99]=False")));

    // The link goes before its child does. The element object itself stays in memory, marked as
    // deleted, so the pointer taken above can still be read.
    TCatalogChanges removal{Ch(TCatalogChange::ckLinkDelete, 7, 1, 16, 2), Ch(TCatalogChange::ckElementDelete, 16, 2)};
    FClient->ApplyChanges(removal);
    EXPECT_EQ(created->ParentsCount(), 0);
    EXPECT_TRUE(created->IsDeleted());
}

TEST_F(CatalogFixture, DemoUserIsHidden)
{
    // Id 10000 is the demo user: it counts as signed in and has a name, but is not visible in
    // lists. Id 0 signs out.
    FClient->SetCurrentUserID(10000);
    ASSERT_TRUE(FClient->isCurrentUserAssigned());
    EXPECT_EQ(FClient->CurrentUserEl()->ElName(), QStringLiteral("Демо режим"));
    EXPECT_FALSE(FClient->CurrentUserEl()->Visible());
    FClient->SetCurrentUserID(0);
    EXPECT_FALSE(FClient->isCurrentUserAssigned());
}

TEST_F(CatalogFixture, FilledSkins)
{
    Element(14, 1, QStringLiteral("skin"), QStringLiteral("<h1>Head</h1><edit x><KYT_DE_DOCUMENT_TYPE>memo</KYT_DE_DOCUMENT_TYPE>"));
    Element(3, 5, QStringLiteral("doc"), QStringLiteral("<skin_cat>14</skin_cat><skin_id>1</skin_id><edit body>"));
    // Names the skin's catalogue but no skin id, so the skin is found by the document type that
    // both contents carry. Document 5 finds it by id, and document 7 names no skin and comes back
    // unchanged.
    Element(3, 6, QStringLiteral("doc2"), QStringLiteral("<KYT_DE_DOCUMENT_TYPE>memo</KYT_DE_DOCUMENT_TYPE><skin_cat>14</skin_cat><edit b2>"));
    Element(3, 7, QStringLiteral("plain"), QStringLiteral("just text"));
    EXPECT_EQ(FClient->GetFilledSkinByID(5, 3), QStringLiteral("<h1>Head</h1><edit body>"));
    EXPECT_EQ(FClient->GetFilledSkinByID(6, 3), QStringLiteral("<h1>Head</h1><edit b2>"));
    EXPECT_EQ(FClient->GetFilledSkinByID(7, 3), QStringLiteral("just text"));
    EXPECT_EQ(FClient->GetFullSkinByType(QString(), -1), QString());
}

TEST_F(CatalogFixture, DatabaseFileComesFromTheScript)
{
    EXPECT_TRUE(QFile::exists(FDir.filePath(QStringLiteral("DarvoCatalog.mdb"))));
    for (const char *table : {"CATALOGS", "ELEMENTS", "LINKS", "LAST_RCVED_SHORT_MSG", "PHONES", "INFOMSG", "UNKNOWN_ELEMENTS"})
        EXPECT_TRUE(DB()->ColumnExist(QString::fromLatin1(table), QString())) << table;
    EXPECT_TRUE(DB()->ColumnExist(QStringLiteral("ELEMENTS"), QStringLiteral("EL_STATE")));
    EXPECT_EQ(GetCatalogDB()->Bridge(), DB());
    // A new folder closes the open file until the owner opens it again.
    QTemporaryDir other;
    FClient->SetDbPath(other.path());
    EXPECT_FALSE(DB()->GetIsOpened());
}

// ---------------------------------------------------------------- received user contents

TEST(ElContentAccess, LevelsOfReaders)
{
    // A lower level sees more. The closest relation wins: 0 for one's own content, 10 for a shared
    // organisation, 20 for a partner and 30 for others. User 6 ends up both a partner and in
    // organisation 9, which gives 10 and not 20.
    TElContentAccess a;
    const QString content = QStringLiteral("<other_companies>7, 9</other_companies>");
    EXPECT_EQ(ElContentAccessLevel(5, content, a), 30);
    a.HasCurrentUser = true;
    a.CurrentUserID = 5;
    EXPECT_EQ(ElContentAccessLevel(5, content, a), 0);
    EXPECT_EQ(ElContentAccessLevel(6, content, a), 30);
    a.PartnerIDs.insert(6);
    EXPECT_EQ(ElContentAccessLevel(6, content, a), 20);
    a.CurrentUserOrgIDs.insert(9);
    EXPECT_EQ(ElContentAccessLevel(6, content, a), 10);
    // Entries that are not numbers, empty entries and 0 are skipped, leaving 1 and 3.
    EXPECT_EQ(DefaultContentOrgIDs(QStringLiteral("<other_companies>1,x, ,0,3</other_companies>")), (QSet<Integer>{1, 3}));
}

TEST(ElContentAccess, RewriteKeepsWhatTheReaderMaySee)
{
    const QString in = QStringLiteral("<edit a><name>N</name></edit><phone right=\"10\">1</phone><mail RIGHT=\"30\">m</mail>"
                                      "<PRIVATE right=\"40\">p</PRIVATE><note>n</note><x right=\"abc\">40</x>");
    EXPECT_EQ(RewriteElContent(in, 30, 123),
              QStringLiteral("<edit a><name>N</name><mail RIGHT=\"30\">m</mail><x right=\"abc\">40</x>"
                             "<last_date_modified>123</last_date_modified></edit>"));
    EXPECT_EQ(RewriteElContent(in, 0, 1),
              QStringLiteral("<edit a><name>N</name><phone right=\"10\">1</phone><mail RIGHT=\"30\">m</mail><x right=\"abc\">40</x>"
                             "<last_date_modified>1</last_date_modified></edit>"));
    // Without the end of the editable part every tag is judged: nothing private slips through.
    EXPECT_EQ(RewriteElContent(QStringLiteral("<private>p</private><a right=\"5\">x</a>"), 10, 2),
              QStringLiteral("<last_date_modified>2</last_date_modified></edit>"));
    // Texts broken off at various points of a tag: the rewriting must come to an end and still
    // close the editable part.
    for (const char *hostile : {"</edit><", "</edit><<<>>", "</edit><a right=", "</edit><a right=\"99\">unclosed", "</edit></a>"})
        EXPECT_TRUE(RewriteElContent(QString::fromLatin1(hostile), 30, 0).endsWith(QStringLiteral("</edit>")));
}

// The receipt thread rewrites received user contents while the main thread reads the
// catalogues; the results reach the catalogues only on the main thread, in batches.
TEST_F(CatalogFixture, ReceiptThreadHandsParsedChangesToTheMainThread)
{
    FClient->SetCurrentUserID(1);
    TBaseElement *me = FClient->EnsureExsistCatalog(2)->AddElement(1, QStringLiteral("me"), QString(), 0);
    me->AddParent(FClient->EnsureExsistCatalog(1)->AddElement(7, QStringLiteral("Org"), QString(), 0), true);
    // Taken on the main thread before the writer starts. The writer only reads this copy of the
    // user's relations and so never touches the catalogues, which belong to the main thread.
    const TElContentAccess access = FClient->MakeContentAccess();
    ASSERT_TRUE(access.CurrentUserOrgIDs.contains(7));
    FChanges.clear();

    constexpr int kBatches = 40, kPerBatch = 50;
    std::atomic<int> applied{0};
    std::atomic<bool> writerDone{false};
    QSet<Integer> phones; // main thread only
    TLifetime life;      // ends before the test's state does
    std::thread writer([&] {
        for (int b = 0; b < kBatches; ++b) {
            // The batch is shared with the queued call, which may run long after this round of the
            // loop has ended.
            auto batch = std::make_shared<TCatalogChanges>();
            for (int i = 0; i < kPerBatch; ++i) {
                const Integer id = 100 + b * kPerBatch + i;
                // Organisation 7 is the signed-in user's, so these users are colleagues at level
                // 10 and their phone, with a right of 10, is kept; those of organisation 8 are at
                // level 30 and lose it. A batch has an even number of entries, so odd i always
                // means an odd id.
                const QString org = i % 2 ? QStringLiteral("7") : QStringLiteral("8");
                const QString raw = QStringLiteral("<edit></edit><other_companies>%1</other_companies><phone right=\"10\">%2</phone>").arg(org).arg(id);
                batch->push_back(Ch(TCatalogChange::ckElementAdd, id, 2, 0, 0, 0, QStringLiteral("u%1").arg(id), CorrectElContent(id, raw, access)));
            }
            RunOnMain(life, [this, batch, &applied, &phones] {
                FClient->ApplyChanges(*batch);
                for (const TCatalogChange &c : *batch)
                    if (c.Content.contains(QStringLiteral("<phone")))
                        phones.insert(c.ElID);
                // Counted after the changes are applied, so once the total is reached the
                // catalogue holds them all.
                applied += static_cast<int>(batch->size());
            });
        }
        writerDone = true;
    });
    // The main thread keeps reading while the batches come in.
    TBaseCatalog *users = FClient->GetCatalogByID(2);
    Integer lastSeen = 0;
    // Runs the queued batches between its looks at the condition. Both parts are needed: the
    // writer must have queued its last batch, and the main thread must have applied it.
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        for (int i = 0; i < users->CountElements(); ++i)
            lastSeen = std::max(lastSeen, users->GetElementByIndex(i)->ElID());
        FClient->GetElementByID(100, 2);
        return writerDone && applied == kBatches * kPerBatch;
    }, 60000));
    writer.join();
    // The signed-in user and 40 x 50 = 2000 received ones.
    EXPECT_EQ(users->CountElements(), 1 + kBatches * kPerBatch);
    EXPECT_EQ(ChangesOf(2).size(), static_cast<size_t>(kBatches));
    // Colleagues of the signed-in user (odd ids here) keep the phone meant for his organisation.
    EXPECT_EQ(phones.size(), kBatches * kPerBatch / 2);
    EXPECT_TRUE(phones.contains(101));
    EXPECT_FALSE(phones.contains(100));
    EXPECT_GT(lastSeen, 0);
}

} // namespace
