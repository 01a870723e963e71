/*
 * Checks how catalogue elements are collected: an ordered list, stores that number sets of
 * elements, a key list parsed from text and a locked list shared by two threads. Elements come
 * from the fixture's client and are written as catalogue:id, so 2:15 is element 15 of catalogue 2.
 * A store turns a set into sorted text and gives each new text the next id, from 1001 up. With a
 * bridge the sets also go to the ELLIST table, where a second store finds them; without one they
 * live in memory.
 */
#include "tests/ZUD/Catalog/CatalogFixture.h"

#include "SDK/UnitDbBridges.h"

#include <thread>

namespace {

using kyttest::CatalogFixture;

class ElementListsTest : public CatalogFixture
{
protected:
    void SetUp() override
    {
        // Must run first: the lines below already use FClient.
        CatalogFixture::SetUp();
        FUsers = FClient->EnsureExsistCatalog(2);
        // The three elements read as 2:15, 2:16 and 1:7 in the texts expected below. C sits in
        // another catalogue, so sorting by catalogue puts it first although it is made last.
        A = FUsers->AddElement(15, QStringLiteral("Анна"), QString(), 0);
        B = FUsers->AddElement(16, QStringLiteral("Борис"), QString(), 0);
        C = FClient->GetCatalogByID(1)->AddElement(7, QStringLiteral("Org"), QString(), 0);
    }
    TBaseCatalog *FUsers = nullptr;
    TBaseElement *A = nullptr, *B = nullptr, *C = nullptr;
};

TEST_F(ElementListsTest, ElementListBasics)
{
    TElementList l;
    EXPECT_EQ(l.Count(), 0);
    // Index 0 of an empty list gives null, yet index 3 of a list of three raises EListError
    // further down.
    EXPECT_EQ(l.GetItemByIndex(0), nullptr);
    EXPECT_EQ(l.Add(nullptr, false), -1);
    EXPECT_EQ(l.Add(B, false), 0);
    EXPECT_EQ(l.AddUniq(B), 0);
    EXPECT_EQ(l.Add(A, true), 1);
    // Returns how many were added: C is new, A is already there and is skipped, hence 1.
    EXPECT_EQ(l.AddList(TElementPtrList{C, A}, true), 1);
    EXPECT_EQ(l.Count(), 3);
    EXPECT_TRUE(l.ContainsWithID(7, 1));
    // The argument's order decides, not the list's: null is passed over and C is found at 2,
    // although B stands at 0.
    EXPECT_EQ(l.IndexOfFirstFrom(TElementPtrList{nullptr, C, B}), 2);
    EXPECT_EQ(l.GetAsString(), QStringLiteral("2:16,2:15,1:7"));
    EXPECT_EQ(l.GetCaptions(QStringLiteral(", ")), QStringLiteral("Борис, Анна, Org"));
    // Sorted by catalogue and then id, unlike GetAsString, which keeps the order of adding.
    EXPECT_EQ(l.GetUniqueListId(), QStringLiteral("1:7,2:15,2:16"));
    EXPECT_THROW(l.GetItemByIndex(3), EListError);

    TElementPtrList target{C};
    TElementList empty;
    empty.fillList(target);
    EXPECT_EQ(target, TElementPtrList{C}); // an empty list leaves the target alone
    l.fillList(target);
    EXPECT_EQ(target.size(), 3);

    auto byName = [](TBaseElement *a, TBaseElement *b) { return CompareElementsByViewName(a, b) < 0; };
    l.SortAndMakeFirst(byName, A);
    EXPECT_EQ(l.GetFirst(), A);
    l.SortAndMakeFirst(byName, B);
    // By name the order is Org, Анна, Борис, as Latin sorts before Cyrillic. B is pulled to the
    // front and the others stay sorted.
    EXPECT_EQ(l.GetAsString(), QStringLiteral("2:16,1:7,2:15"));
    TElementList single;
    // The element to put first is added when the list lacks it, even to an empty list.
    single.SortAndMakeFirst(byName, C);
    EXPECT_EQ(single.GetFirst(), C);

    // The 0 is not a position, since A stood at index 2. Remove below gives -1 for an element no
    // longer there.
    EXPECT_EQ(l.RemoveByID(15, 2), 0);
    EXPECT_FALSE(l.ContainsWithID(15, 2));
    EXPECT_EQ(l.Remove(A), -1);
    // Loading replaces the old contents and drops 2:99, which the client does not know.
    l.LoadFromString(FClient.get(), QStringLiteral("2:15;2:99"));
    EXPECT_EQ(l.GetAsString(), QStringLiteral("2:15"));
}

TEST_F(ElementListsTest, SetsGetStableIdsAcrossAReopen)
{
    TDBListsOfElements lists(FClient.get());
    lists.SetBridge(DB());
    EXPECT_TRUE(lists.Recreated());
    TElementPtrList ab{A, B}, ba{B, A}, ac{A, C};
    const Integer first = lists.IndexOfList(ab);
    EXPECT_EQ(first, 1001);
    EXPECT_EQ(lists.IndexOfList(ba), first);
    EXPECT_EQ(lists.IndexOfList(ac), 1002);
    EXPECT_EQ(lists.GetElListAsDBString(first), QStringLiteral("2:15;2:16"));
    EXPECT_EQ(lists.GetElListAsDBString(1002), QStringLiteral("1:7;2:15"));
    TElementPtrList none;
    EXPECT_EQ(lists.IndexOfList(none), 0);
    // A is in the set already, so the id stays. Adding C makes a new set, and the unknown element
    // 99 leaves the id as it was.
    EXPECT_EQ(lists.AddElementAndGetID(15, 2, first), first);
    const Integer abc = lists.AddElementAndGetID(7, 1, first);
    EXPECT_EQ(abc, 1003);
    EXPECT_EQ(lists.AddElementAndGetID(99, 2, first), first);
    EXPECT_TRUE(lists.GetIsUserIn(16, first));
    EXPECT_FALSE(lists.GetIsUserIn(16, 1002));
    EXPECT_FALSE(lists.GetIsElementIn(A, 0));
    EXPECT_EQ(lists.GetElCaptionsByID(first, QStringLiteral("|")), QStringLiteral("Анна|Борис"));

    // Another store on the same file (as after a restart) knows the ids and goes on after them.
    TDBListsOfElements again(FClient.get());
    // The first store is still alive here, so its rows must reach the table without waiting for
    // its destructor.
    again.SetBridge(DB());
    EXPECT_FALSE(again.Recreated());
    EXPECT_EQ(again.IndexOfList(ba), first);
    EXPECT_EQ(again.GetElListAsDBString(abc), QStringLiteral("1:7;2:15;2:16"));
    TElementPtrList onlyB{B};
    EXPECT_EQ(again.IndexOfList(onlyB), 1004);
    EXPECT_EQ(DB()->ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM ELLIST"), -1), 5); // with the empty list's row 0
}

TEST_F(ElementListsTest, MaterialisedListsMakePlaceholders)
{
    TDBListsOfElements lists(FClient.get());
    lists.SetBridge(DB());
    ASSERT_TRUE(DB()->ExecuteSQL(QStringLiteral("INSERT INTO ELLIST (E_ID, E_PRIORITY, E_LIST) VALUES (1500, 0, ?)"), QString(),
                                 {QStringLiteral("2:15;2:77;abc;300000:1")}));
    // Bound again after the row was put in by hand, so that the store counts on from 1500: the
    // next new set gets 1501.
    lists.SetBridge(DB());
    TElementList *l = lists.GetElListByID(1500);
    ASSERT_NE(l, nullptr);
    // 2:15 is A and 2:77 becomes a placeholder, where LoadFromString would drop it. The malformed
    // abc and the entry for catalogue 300000 give nothing.
    ASSERT_EQ(l->Count(), 2);
    EXPECT_EQ(l->GetItemByIndex(0), A);
    EXPECT_TRUE(l->GetItemByIndex(1)->IsUnknown());
    EXPECT_EQ(lists.GetElListByID(1500), l);
    // An id without a row gives null, but id 0 gives a real list with no elements.
    EXPECT_EQ(lists.GetElListByID(4242), nullptr);
    EXPECT_EQ(lists.GetFirstElement(1500), A);
    auto copy = lists.CreateElListByID(1500);
    EXPECT_EQ(copy->Count(), 2);
    EXPECT_EQ(lists.GetElListByID(0)->Count(), 0);
    TElementPtrList next{C};
    EXPECT_EQ(lists.IndexOfList(next), 1501);
}

// A list naming an element twice is the same set as the list naming it once.
TEST_F(ElementListsTest, ARepeatedElementDoesNotMakeAnotherSet)
{
    TListsOfElements lists(FClient.get());
    TElementPtrList ab{A, B}, aba{A, B, A, nullptr, A};
    TDBStrListInfo info;
    // Five entries shrink to two: null and the repeats of A are left out before the text is made.
    EXPECT_EQ(TListsOfElements::MakeDBString(aba, QLatin1Char(';'), &info), QStringLiteral("2:15;2:16"));
    EXPECT_EQ(info.CountElements, 2);
    const Integer id = lists.IndexOfList(ab);
    TElementPtrList again{B, A, A};
    EXPECT_EQ(lists.IndexOfList(again), id);
    EXPECT_EQ(lists.GetElListByID(id)->Count(), 2);
}

TEST_F(ElementListsTest, MemoryOnlyStore)
{
    TListsOfElements lists(FClient.get());
    const Cardinal session = lists.SessionID();
    TElementPtrList ab{A, B};
    EXPECT_EQ(lists.IndexOfList(ab), 1001);
    EXPECT_GT(lists.SessionID(), session);
    lists.Clear();
    TElementPtrList b{B};
    // Clear starts the numbering again, so 1001 now names {B} where it named {A, B}. An id kept
    // from before a Clear must not be used after it.
    EXPECT_EQ(lists.IndexOfList(b), 1001);
}

TEST(KeyList, PairsFromText)
{
    TKeyList k;
    // Both ; and , part the pairs, and both = and : part a key from its value.
    k.LoadFromStr(QStringLiteral("a=1;b=2,c:3"));
    ASSERT_EQ(k.Count(), 3);
    EXPECT_EQ(k.GetValueByName(QStringLiteral("b"), QString()), QStringLiteral("2"));
    EXPECT_EQ(k.GetValueByName(QStringLiteral("B"), QStringLiteral("none")), QStringLiteral("none"));
    TKeyList single;
    single.LoadFromStr(QStringLiteral("k"));
    ASSERT_EQ(single.Count(), 1);
    EXPECT_EQ(single.GetOneKeyByIndex(0)->Key, QStringLiteral("k"));
    EXPECT_TRUE(single.GetOneKeyByIndex(0)->Value.isEmpty());
    // An existing key gets the new value and a missing one is added, so the count goes from 3 to
    // 4.
    k.EnsureKeyObj(QStringLiteral("a"), QStringLiteral("9"));
    k.EnsureKeyObj(QStringLiteral("d"), QStringLiteral("4"));
    EXPECT_EQ(k.Count(), 4);
    EXPECT_EQ(k.GetValueByName(QStringLiteral("a"), QString()), QStringLiteral("9"));
    EXPECT_THROW(k.GetOneKeyByIndex(4), EListError);
}

// The locked list bound to catalogue elements: a worker fills it while the main thread
// takes what has come in.
TEST_F(ElementListsTest, ThreadElementListAcrossThreads)
{
    TThreadElementList shared;
    std::vector<TBaseElement *> els;
    for (int i = 0; i < 200; ++i)
        els.push_back(FUsers->AddElement(1000 + i, QStringLiteral("x"), QString(), 0));
    // The worker uses locals by reference, so it must be joined before they go. A fatal assertion
    // before the join would return early and destroy a running thread, which ends the program.
    std::thread worker([&] {
        for (TBaseElement *e : els) {
            shared.AddUniq(e);
            shared.AddUniq(e);
        }
    });
    // An element taken between its two adds comes again in the next batch; none is lost.
    QSet<TBaseElement *> taken;
    auto drain = [&] {
        auto batch = shared.extractAndClear();
        for (int i = 0; i < batch->Count(); ++i)
            taken.insert(batch->GetItemByIndex(i));
    };
    while (taken.size() < 200) {
        drain();
        std::this_thread::yield();
    }
    worker.join();
    // Needed after the join: the worker may add the last element a second time after the loop has
    // taken it, and the list would then not be empty below.
    drain();
    EXPECT_EQ(taken.size(), 200);
    // A non-fatal check, so UnlockList runs even when it fails.
    EXPECT_TRUE(shared.LockList()->Count() == 0);
    shared.UnlockList();
    EXPECT_FALSE(shared.ContainsWithID(1000, 2));
    TThreadElementDict<int> marks;
    marks.put(A, 3);
    int v = 0;
    EXPECT_TRUE(marks.tryGet(A, v));
    EXPECT_EQ(v, 3);
}

} // namespace
