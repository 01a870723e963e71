/*
 * Exercises the sorted containers: the lists keyed by two ids, the link set, the list with a
 * compare function and the list with string keys. Test items count themselves in gAlive, and the
 * fixture checks after a test that the count is back to zero, so a leak or a double release shows
 * up even where the test body does not look for it. Many checks compare returned indexes, which
 * depend on the sort order and on the calls made before, so steps within a test cannot be
 * reordered freely.
 */
#include "SDK/UnitSortList.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>

namespace {

// Constructions minus destructions of TTestItem. Items on the stack count as well as those in a
// list.
int gAlive = 0;

class TTestItem : public TBase2IntIDObj
{
public:
    // Only this constructor counts up, while the destructor counts down for any instance, so a
    // copied item would upset gAlive.
    TTestItem(Integer a1, Integer a2, QString aData = QString()) : FId1(a1), FId2(a2), FData(std::move(aData))
    {
        ++gAlive;
    }
    ~TTestItem() override { --gAlive; }
    void get2ID(Integer &id1, Integer &id2) const override
    {
        // Throws before either id is written, so a caller gets no half-filled key.
        if (FFailKey)
            throw Exception("no key");
        id1 = FId1;
        id2 = FId2;
    }
    // Copies the data but not the ids, so a stored item keeps its key and thus its place in the
    // sorted list. A null source, another class or the data "refuse" throws before anything
    // changes.
    void Assign(TBaseType *aSource) override
    {
        auto *source = dynamic_cast<TTestItem *>(aSource);
        if (!source || source->FData == "refuse")
            throw Exception("cannot assign");
        FData = source->FData;
    }

    Integer FId1, FId2;
    QString FData;
    // Can be switched while the item is stored, which lets a test make key reading fail in the
    // middle of a search.
    bool FFailKey = false;
};

// An item whose class does not override Assign.
class TPlainItem : public TBase2IntIDObj
{
public:
    void get2ID(Integer &id1, Integer &id2) const override { id1 = id2 = 1; }
};

class TTestList : public THash2IDList<TTestItem>
{
public:
    using THash2IDList::THash2IDList;

protected:
    // Errors from get2ID pass through here unchanged, which is how FFailKey reaches the list's own
    // error handling.
    void ExtractKey(TTestItem *aItem, Integer &id1, Integer &id2) const override { aItem->get2ID(id1, id2); }
};

class UnitSortListTest : public ::testing::Test
{
protected:
    void SetUp() override { gAlive = 0; }
    // Runs after the locals of the test body are gone, so owning lists and stack items have
    // already been destroyed when the count is checked.
    void TearDown() override { EXPECT_EQ(gAlive, 0) << "items leaked or freed twice"; }
};

QString Keys(const TTestList &aList)
{
    QStringList keys;
    for (int i = 0; i < aList.Count(); ++i)
        keys << QString("%1:%2").arg(aList.Items(i)->FId1).arg(aList.Items(i)->FId2);
    return keys.join(',');
}

TEST_F(UnitSortListTest, AddKeepsPairOrderAndRefusesPresentKeys)
{
    TTestList list(true);
    EXPECT_EQ(list.Add(new TTestItem(3, 1)), 0);
    EXPECT_EQ(list.Add(new TTestItem(1, 9)), 0);
    EXPECT_EQ(list.Add(new TTestItem(1, 2)), 0);
    // Add returns the position taken: 1:2, 1:9 and 3:1 sort before 5:0, hence 3. Below, 3:0 also
    // lands at 3, after -5:0, 1:2 and 1:9 but ahead of 3:1, because the second id breaks the tie.
    EXPECT_EQ(list.Add(new TTestItem(5, 0)), 3);
    EXPECT_EQ(list.Add(new TTestItem(-5, 0)), 0);
    EXPECT_EQ(list.Add(new TTestItem(3, 0)), 3);
    EXPECT_EQ(Keys(list), "-5:0,1:2,1:9,3:0,3:1,5:0");

    // A second object with the same ids is refused and stays the caller's.
    auto duplicate = std::make_unique<TTestItem>(1, 9, "second");
    EXPECT_EQ(list.Add(duplicate.get()), -1);
    EXPECT_EQ(list.Count(), 6);
    EXPECT_EQ(duplicate->FData, "second");
    EXPECT_EQ(list.lastOperationIncrID, 0u);
}

TEST_F(UnitSortListTest, BisectionAgreesWithOrderedMap)
{
    // A fixed seed makes this engine yield the same sequence on every run, so a failing round can
    // be repeated.
    std::mt19937 random(1120);
    TTestList list(true);
    std::map<std::pair<Integer, Integer>, TTestItem *> model;
    // Two cases in eight give ids at the ends of the range, where comparing by subtraction would
    // overflow. The others give -20 to 20.
    auto randomId = [&] {
        // Small ranges make duplicates likely; now and then the extremes of the range.
        switch (random() % 8) {
        case 0:
            return std::numeric_limits<Integer>::min() + Integer(random() % 3);
        case 1:
            return std::numeric_limits<Integer>::max() - Integer(random() % 3);
        default:
            return Integer(random() % 41) - 20;
        }
    };
    for (int round = 0; round < 3000; ++round) {
        const Integer id1 = randomId(), id2 = randomId();
        // The item stays with the unique_ptr until Add has accepted it. A refused duplicate is
        // then freed at the end of the round, while an accepted one is released to the owning
        // list.
        auto item = std::make_unique<TTestItem>(id1, id2);
        const int index = list.Add(item.get());
        const bool present = model.count({id1, id2}) > 0;
        if (present) {
            ASSERT_EQ(index, -1);
        } else {
            ASSERT_GE(index, 0);
            model[{id1, id2}] = item.release();
            // The map is ordered by the same pair of ids, so the distance from its start is the
            // index the list should report.
            ASSERT_EQ(index, std::distance(model.begin(), model.find({id1, id2})));
        }
        if (round % 7 == 0 && !model.empty()) {
            // Removing keeps the rest in order.
            auto it = std::next(model.begin(), long(random() % model.size()));
            // The owning list frees the item here, so its map entry, now holding a dangling
            // pointer, is erased right after.
            ASSERT_EQ(list.RemoveID(it->first.first, it->first.second), std::distance(model.begin(), it));
            model.erase(it);
        }
    }
    ASSERT_EQ(list.Count(), int(model.size()));
    int i = 0;
    for (const auto &[key, item] : model) {
        EXPECT_EQ(list.Items(i), item);
        EXPECT_EQ(list.IndexOfID(key.first, key.second), i);
        EXPECT_EQ(list.getWithID(key.first, key.second), item);
        ++i;
    }
    for (int probe = 0; probe < 3000; ++probe) {
        const Integer id1 = randomId(), id2 = randomId();
        const bool present = model.count({id1, id2}) > 0;
        EXPECT_EQ(list.ContainsID(id1, id2), present);
        if (!present) {
            EXPECT_EQ(list.getWithID(id1, id2), nullptr);
        }
    }
}

TEST_F(UnitSortListTest, AddOrReplace)
{
    TTestList list(true);
    list.Add(new TTestItem(1, 1, "a"));
    list.Add(new TTestItem(2, 2, "old"));
    auto *replacement = new TTestItem(2, 2, "new");
    EXPECT_EQ(list.AddOrReplace(replacement), 1);
    EXPECT_EQ(list.Items(1), replacement);
    // Three items were created and the one with "old" is gone, which leaves two.
    EXPECT_EQ(gAlive, 2); // the previous object was freed
    EXPECT_EQ(list.AddOrReplace(replacement), 1); // the stored object itself: nothing freed
    EXPECT_EQ(list.Items(1)->FData, "new");
    EXPECT_EQ(list.AddOrReplace(new TTestItem(0, 5)), 0);
    EXPECT_EQ(Keys(list), "0:5,1:1,2:2");
}

TEST_F(UnitSortListTest, EnsureAssignCanFreeItem)
{
    TTestList list(true);
    auto *stored = new TTestItem(4, 4, "old");
    // -9 is a value these calls are not expected to write, so a changed index proves that the call
    // set it.
    int index = -9;
    EXPECT_EQ(list.EnsureAssignCanFreeItem(stored, &index), stored);
    EXPECT_EQ(index, 0);

    // A duplicate: the stored object takes its data and the duplicate is freed.
    EXPECT_EQ(list.EnsureAssignCanFreeItem(new TTestItem(4, 4, "new"), &index), stored);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(stored->FData, "new");
    EXPECT_EQ(gAlive, 1);

    // The stored object itself: nothing is freed.
    EXPECT_EQ(list.EnsureAssignCanFreeItem(stored, nullptr), stored);
    EXPECT_EQ(gAlive, 1);

    // A failing Assign: the new object is freed, the found index written, the error goes on.
    index = -9;
    // The duplicate is found at 0 before Assign throws, so the index is already valid when the
    // error arrives.
    EXPECT_THROW(list.EnsureAssignCanFreeItem(new TTestItem(4, 4, "refuse"), &index), Exception);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(gAlive, 1);
    EXPECT_EQ(stored->FData, "new");

    // A failing key extractor: freed, -4 written.
    auto *broken = new TTestItem(9, 9);
    broken->FFailKey = true;
    EXPECT_THROW(list.EnsureAssignCanFreeItem(broken, &index), Exception);
    EXPECT_EQ(index, -4);
    EXPECT_EQ(gAlive, 1);
}

TEST_F(UnitSortListTest, AssignNotOverriddenRaises)
{
    TPlainItem a, b;
    EXPECT_THROW(a.Assign(&b), EAbstractError);
}

TEST_F(UnitSortListTest, FailingKeysAndComparisons)
{
    TTestList list(true);
    auto *stored = new TTestItem(1, 1);
    list.Add(stored);
    // The new item's key fails: the error reaches the caller.
    TTestItem broken(2, 2);
    broken.FFailKey = true;
    EXPECT_THROW(list.Add(&broken), Exception);
    // A stored item's key fails during the search: -1, nothing stored; lookups find nothing.
    stored->FFailKey = true;
    TTestItem other(3, 3);
    EXPECT_EQ(list.Add(&other), -1);
    EXPECT_EQ(list.Count(), 1);
    // The item 1:1 is still stored, but its key cannot be read, so the lookup reports it as absent
    // instead of throwing.
    EXPECT_EQ(list.IndexOfID(1, 1), -1);
    EXPECT_EQ(list.getWithID(1, 1), nullptr);
    // Unlike Add, which answers -1 here, AddOrReplace turns the failed search into an EListError.
    EXPECT_THROW(list.AddOrReplace(&other), EListError);
    stored->FFailKey = false;
}

TEST_F(UnitSortListTest, DeleteRemoveExtract)
{
    TTestList list(true);
    for (int i = 0; i < 4; ++i)
        list.Add(new TTestItem(i, i));
    EXPECT_FALSE(list.Delete(4));
    EXPECT_FALSE(list.Delete(-1));
    EXPECT_TRUE(list.Delete(0));
    EXPECT_EQ(gAlive, 3);

    TTestItem probe(2, 2);
    // After Delete(0) the list holds 1:1, 2:2 and 3:3, so the match is at index 1.
    EXPECT_EQ(list.Remove(&probe), 1); // another object with equal ids counts
    EXPECT_EQ(list.Remove(&probe), -1);
    EXPECT_EQ(gAlive, 3); // two stored and the probe

    // Extracting hands the object over without freeing it, so the unique_ptr has to take it.
    std::unique_ptr<TTestItem> extracted(list.ExtractID(3, 3));
    ASSERT_NE(extracted, nullptr);
    EXPECT_EQ(extracted->FId1, 3);
    // Ownership must still be on after an extraction, and below also after one that throws, or
    // later removals would leak.
    EXPECT_TRUE(list.OwnsObjects());
    EXPECT_EQ(list.ExtractID(3, 3), nullptr);
    EXPECT_THROW(list.ExtractIndex(5), EListError);
    EXPECT_TRUE(list.OwnsObjects());
    EXPECT_THROW(list.getItemByIndex(1), EListError);
    EXPECT_EQ(list.Count(), 1);
    list.Clear();
    EXPECT_EQ(gAlive, 2); // the probe and the extracted item
}

TEST_F(UnitSortListTest, NonOwningListFreesNothing)
{
    TTestItem a(1, 1), b(2, 2);
    {
        // The inner block ends the list before the count is read, so both RemoveID and the
        // destructor are shown to leave the stack items alone.
        TTestList list(false);
        list.Add(&a);
        list.Add(&b);
        EXPECT_EQ(list.RemoveID(1, 1), 0);
    }
    EXPECT_EQ(gAlive, 2);
}

TEST_F(UnitSortListTest, KytMsgIdsSortByNumberFirstAsSigned)
{
    THashObjWith2IDList<TKYTMsgID> list(true);
    list.Add(new TKYTMsgID(7, 1));
    list.Add(new TKYTMsgID(1, 5));
    // Read as a signed 32-bit number, 0x80000000 is -2147483648 and sorts before 1 and 5. The
    // constructor takes SerID first, whereas IndexOfID below takes the number first.
    list.Add(new TKYTMsgID(3, 0x80000000u));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Items(0)->NumID, 0x80000000u);
    EXPECT_EQ(list.Items(1)->NumID, 1u);
    EXPECT_EQ(list.Items(2)->SerID, 1);
    EXPECT_EQ(list.IndexOfID(5, 1), 2);

    const TKYTMsgID a(1, 1), b(2, 1);
    // The numbers are equal, so SerID decides: 1 before 2.
    EXPECT_EQ(a.compareWith(&b), -1);
    EXPECT_EQ(a.compareWith(&a), 0);
    EXPECT_TRUE(a.isEqualID(1, 1));
    EXPECT_FALSE(a.isEqual(&b));
}

TEST_F(UnitSortListTest, TextForm)
{
    TTestList list(true);
    auto *a = new TTestItem(1, 2), *b = new TTestItem(3, 4);
    list.Add(a);
    list.Add(b);

    QList<TTestItem *> items;
    EXPECT_EQ(list.getAsString(nullptr), "");
    EXPECT_EQ(list.getAsString(&items), "");
    // The null entry is skipped and leaves no empty place between the commas.
    items = {a, nullptr, b};
    EXPECT_EQ(list.getAsString(&items), "1:2,3:4");

    struct
    {
        QString text;
        // Counts usable pairs with no stored item: "5:6" counts, while "x:3" and "-1:2" are passed
        // over. In "9:1:2" the last two numbers form the key, and a pair given twice is found
        // twice.
        int misses;
        QList<TTestItem *> found;
    } cases[] = {
        {"1:2,5:6,x:3,3:4", 1, {a, b}},
        {"", 0, {}},
        {"7", 0, {}},
        {"9:1:2", 0, {a}},
        {"-1:2,1:-2,3:4,", 0, {b}},
        {"3:4,3:4,8:8,,:,1:", 1, {b, b}},
    };
    for (const auto &c : cases) {
        QList<TTestItem *> found;
        EXPECT_EQ(list.fillFromString(found, c.text), c.misses) << Str(c.text);
        EXPECT_EQ(found, c.found) << Str(c.text);
    }
}

TEST_F(UnitSortListTest, TreeObjLinkSet)
{
    // Only the addresses of these variables matter. Their order in memory is not fixed, so the
    // tests ask for an index of at least 0 rather than an exact one.
    int parent = 0, child1 = 0, child2 = 0;
    TTreeObjLinkSet set;
    EXPECT_GE(set.addLink(&parent, &child1), 0);
    EXPECT_GE(set.addLink(&parent, &child2), 0);
    EXPECT_EQ(set.addLink(&parent, &child1), -1);
    EXPECT_EQ(set.Count(), 2);
    EXPECT_TRUE(set.removeLink(&parent, &child1));
    EXPECT_FALSE(set.removeLink(&parent, &child1));
    // A link has a direction: the same two objects with parent and child swapped are another key.
    EXPECT_FALSE(set.removeLink(&child1, &parent));
    EXPECT_EQ(set.Count(), 1);
    EXPECT_EQ(set.Items(0)->ObjChild(), &child2);
    EXPECT_EQ(set.Items(0)->ObjParent(), &parent);

    // References that agree in their lower 32 bits are still different links.
    auto *p1 = reinterpret_cast<void *>(std::uintptr_t(0x100000010));
    auto *p2 = reinterpret_cast<void *>(std::uintptr_t(0x200000010));
    if (sizeof(void *) > 4) {
        EXPECT_GE(set.addLink(p1, &child1), 0);
        EXPECT_GE(set.addLink(p2, &child1), 0);
    }
}

// The sign of the difference gives the order, which holds while the difference fits an int. The
// values used in these tests are small.
int CompareInts(void *a, void *b)
{
    return *static_cast<int *>(a) - *static_cast<int *>(b);
}

TEST_F(UnitSortListTest, SortList)
{
    int values[] = {5, 1, 3, 3, 9};
    TSortList list;
    void *existing = nullptr;
    EXPECT_THROW(list.AddSort(&values[0]), EListError);
    try {
        list.Search(&values[0]);
        // Reached only if Search did not throw. The try block is there because the message is
        // checked as well as the type.
        FAIL();
    } catch (const EListError &e) {
        EXPECT_EQ(e.Message(), "Функция сравнения не назначена");
    }
    list.SetCompare(CompareInts);
    EXPECT_EQ(list.Search(&values[0]), -1);
    EXPECT_EQ(list.AddSortUniq(&values[0], existing), 0);
    EXPECT_EQ(list.AddSortUniq(&values[1], existing), 0);
    EXPECT_EQ(existing, nullptr);
    EXPECT_EQ(list.AddSortUniq(&values[2], existing), 1);
    EXPECT_EQ(list.AddSortUniq(&values[3], existing), -1);
    // The refused add reports the stored equal item, values[2], not the pointer passed in.
    EXPECT_EQ(existing, &values[2]);
    EXPECT_EQ(list.AddSortUniq(&values[4], existing), 3);
    list.AddSort(&values[3]); // an equal item: the new one goes before it
    ASSERT_EQ(list.Count(), 5);
    EXPECT_EQ(list.Get(1), &values[3]);
    EXPECT_EQ(list.Get(2), &values[2]);
    int probe = 9;
    // The list now reads 1, 3, 3, 5, 9. The search goes by value, so a local variable finds the
    // stored 9 at index 4.
    EXPECT_EQ(list.Search(&probe), 4);
    EXPECT_EQ(list.GetItem(&probe), &values[4]);
    probe = 4;
    EXPECT_EQ(list.Search(&probe), -1);
    EXPECT_EQ(list.GetItem(&probe), nullptr);
}

TEST_F(UnitSortListTest, SortListClearAllReleasesBlocks)
{
    TSortList list;
    list.SetCompare(CompareInts);
    for (int v : {4, 2, 8}) {
        // These plain blocks are not counted by gAlive, so the fixture cannot notice if they leak.
        auto *block = static_cast<int *>(std::malloc(sizeof(int)));
        *block = v;
        list.AddSort(block);
    }
    EXPECT_EQ(*static_cast<int *>(list.Get(0)), 2);
    list.ClearAll(); // the leak checker would report blocks not released
    EXPECT_EQ(list.Count(), 0);
}

struct TNamed
{
    QString FName;
};

QString NameOf(void *aItem)
{
    auto *named = static_cast<TNamed *>(aItem);
    // Lets one item fail while its key is read, which Add reports as -3 instead of passing the
    // exception on.
    if (named->FName == "boom")
        throw Exception("no key");
    return named->FName;
}

TEST_F(UnitSortListTest, SortStrKeys)
{
    TNamed b{"b"}, a{"a"}, upper{"B"}, c{"c"}, again{"b"}, boom{"boom"};
    TSortStrKeys keys(NameOf);
    EXPECT_EQ(keys.Add(&b), 0);
    EXPECT_EQ(keys.Add(&a), 0);
    EXPECT_EQ(keys.Add(&c), 2);
    EXPECT_EQ(keys.Add(&upper), 0); // ordinal: "B" sorts before "a"
    EXPECT_EQ(keys.Add(&again), -1);
    EXPECT_EQ(keys.Add(&boom), -3);
    EXPECT_EQ(keys.Count(), 4);
    EXPECT_EQ(keys.Find("b"), &b);
    EXPECT_EQ(keys.Find("B"), &upper);
    EXPECT_EQ(keys.Find("x"), nullptr);
    // An equal key is not enough here: "b" is stored, but as another object, so nothing is
    // removed. The two-id list above does accept a match by ids.
    EXPECT_EQ(keys.Remove(&again), -1);
    EXPECT_EQ(keys.Remove(&a), 1);
    // "bb" is not stored. After "a" is gone the keys are "B", "b", "c", and 2 is the place where
    // "bb" would go. The count of 2 after the next removal shows that this call took nothing out,
    // so the returned index alone does not prove a removal.
    EXPECT_EQ(keys.RemoveKey("bb"), 2);
    EXPECT_EQ(keys.RemoveKey("b"), 1);
    EXPECT_EQ(keys.Count(), 2);
    keys.Clear();
    EXPECT_EQ(keys.Count(), 0);

    TSortStrKeys none(nullptr);
    try {
        // Without a key function Add raises an error, unlike the -3 for a key function that
        // throws.
        none.Add(&a);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Функция сравнения не назначена");
    }
}

} // namespace
