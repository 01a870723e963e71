/*
 * Checks the lock-protected list and dictionary templates in one thread and then under several at
 * once. The list template wraps the small list class defined here, so its results can be compared
 * with known behaviour, while elements stay plain locals or vector entries that the containers
 * only point to. Code that needs the inner container takes it with LockList, uses the pointer
 * until the matching UnlockList, and leaves a fresh count behind. That count feeds getIsLastEmpty,
 * the cheap hint most tests come back to. The last test combines the operations under load and
 * then balances what was taken against what was added.
 */
#include "SDK/ThreadElementList.h"
#include "SDK/ThreadDictCount.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Stand-ins for the catalogue's element and element list, with the list behaviour the
// containers rely on.
struct Element
{
    Integer FElementID;
    Integer FCatalogID;
};

class ElementList
{
public:
    // Returns the index where the element now stands, or -1 for null, which is not stored. With
    // aCheckUniq an element already present is not appended again and its first index comes back.
    Integer Add(Element *aElement, bool aCheckUniq)
    {
        if (!aElement)
            return -1;
        if (aCheckUniq) {
            const Integer i = IndexOf(aElement);
            if (i >= 0)
                return i;
        }
        FItems.push_back(aElement);
        return static_cast<Integer>(FItems.size()) - 1;
    }
    Integer AddUniq(Element *aElement) { return Add(aElement, true); }
    // The flag is applied by the receiving list, so uniqueness is judged against what that list
    // holds, including entries copied a moment earlier. aOutList must be another list, since
    // appending to FItems during this walk would invalidate its iterators.
    void addAllTo(ElementList *aOutList, bool aCheckUniq)
    {
        for (Element *e : FItems)
            aOutList->Add(e, aCheckUniq);
    }
    void Clear() { FItems.clear(); }
    Integer IndexOf(Element *aElement)
    {
        auto it = std::find(FItems.begin(), FItems.end(), aElement);
        return it == FItems.end() ? -1 : static_cast<Integer>(it - FItems.begin());
    }
    // Matches by value, unlike IndexOf, which compares pointers. Entries are dereferenced without
    // a check because Add keeps null out.
    bool ContainsWithID(Integer elID, Integer catID)
    {
        return std::any_of(FItems.begin(), FItems.end(), [&](Element *e) { return e->FElementID == elID && e->FCatalogID == catID; });
    }
    // Takes out the first occurrence only and returns the index it had, or -1 if it was absent.
    // Later entries move down by one.
    Integer Remove(Element *aElement)
    {
        const Integer i = IndexOf(aElement);
        if (i >= 0)
            FItems.erase(FItems.begin() + i);
        return i;
    }
    Integer Count() const { return static_cast<Integer>(FItems.size()); }

    // Pointers are borrowed and in order of insertion; the elements must outlive the list.
    std::vector<Element *> FItems;
};

using ThreadList = TThreadElementListOf<ElementList, Element>;
template <class T>
using ElementDict = TThreadElementDictOf<Element, T>;

// Zero means equal and 1 means different; the result says nothing about which value is larger, so
// it cannot be used for sorting.
Integer CompareInts(const Integer &aA, const Integer &aB)
{
    return aA == aB ? 0 : 1;
}

} // namespace

TEST(ThreadElementList, AddContainsRemoveAndLastCount)
{
    Element a{1, 2}, b{3, 2}, c{1, 4};
    ThreadList list;
    EXPECT_TRUE(list.getIsLastEmpty());
    EXPECT_EQ(list.Add(&a, false), 0);
    EXPECT_EQ(list.Add(&a, true), 0); // already there: its index
    EXPECT_EQ(list.AddUniq(&b), 1);
    EXPECT_EQ(list.Add(&a, false), 2); // duplicates allowed without the check
    EXPECT_TRUE(list.Contains(&b));
    EXPECT_FALSE(list.Contains(&c));
    EXPECT_TRUE(list.ContainsWithID(3, 2));
    EXPECT_FALSE(list.ContainsWithID(2, 3));
    // The list is a, b, a at this point, so b leaves index 1 and two entries of a remain for the
    // count below.
    EXPECT_EQ(list.Remove(&b), 1);
    EXPECT_EQ(list.Remove(&b), -1);

    // Every operation leaves its count behind, not only an unlock: a view polling the hint
    // must see what workers added without anyone having looked inside.
    EXPECT_FALSE(list.getIsLastEmpty());
    // Clearing through the inner pointer bypasses the container's own Clear, so the hint can only
    // turn empty through UnlockList noting the count.
    ElementList *inner = list.LockList();
    EXPECT_EQ(inner->Count(), 2);
    inner->Clear();
    list.UnlockList();
    EXPECT_TRUE(list.getIsLastEmpty());
    list.Add(&a, false);
    list.Add(&a, false);

    ElementList out;
    out.Add(&a, false);
    // The list holds a twice and out already has it. With the check nothing is added and the count
    // stays 1; without it both copies go in and the count becomes 3.
    list.addAllTo(&out, true);
    EXPECT_EQ(out.Count(), 1);
    list.addAllTo(&out, false);
    EXPECT_EQ(out.Count(), 3);

    list.Clear();
    EXPECT_TRUE(list.getIsLastEmpty());
}

TEST(ThreadElementList, HintFollowsWorkersWithoutALook)
{
    Element a{1, 2};
    ThreadList list;
    ElementDict<Integer> dict;
    TThreadDictionary<Integer, Integer> plain;
    std::thread worker([&] {
        list.Add(&a, true);
        dict.put(&a, 1);
        plain.put(7, 8);
    });
    // Joining first guarantees that the worker's changes are finished and visible before the hints
    // are read.
    worker.join();
    EXPECT_FALSE(list.getIsLastEmpty());
    EXPECT_FALSE(dict.getIsLastEmpty());
    EXPECT_FALSE(plain.getIsLastEmpty());
    std::thread remover([&] {
        list.Remove(&a);
        dict.Remove(&a);
        plain.Remove(7);
    });
    remover.join();
    EXPECT_TRUE(list.getIsLastEmpty());
    EXPECT_TRUE(dict.getIsLastEmpty());
    EXPECT_TRUE(plain.getIsLastEmpty());
}

TEST(ThreadElementList, ExtractAndClearHandsOverTheBatch)
{
    Element a{1, 2}, b{2, 2}, c{3, 2};
    ThreadList list;
    for (Element *e : {&a, &b, &c})
        list.Add(e, true);
    list.LockList();
    list.UnlockList();
    ASSERT_FALSE(list.getIsLastEmpty());
    // The caller now owns the returned list, but its entries still point to the local elements.
    // The container must keep a usable empty list in its place, which the next LockList checks.
    std::unique_ptr<ElementList> batch = list.extractAndClear();
    EXPECT_EQ(batch->FItems, (std::vector<Element *>{&a, &b, &c}));
    EXPECT_TRUE(list.getIsLastEmpty());
    EXPECT_EQ(list.LockList()->Count(), 0);
    list.UnlockList();

    auto replacement = std::make_unique<ElementList>();
    replacement->Add(&b, false);
    list.replace(std::move(replacement));
    EXPECT_TRUE(list.Contains(&b));
    list.replace(nullptr); // no list is an empty one
    EXPECT_FALSE(list.Contains(&b));
    // Index 0 shows that the list is usable and empty after being replaced with null.
    EXPECT_EQ(list.Add(&a, false), 0);
}

TEST(ThreadElementList, LockIsReentrant)
{
    Element a{1, 2};
    ThreadList list;
    ElementList *inner = list.LockList();
    list.Add(&a, false); // takes the lock again in the same thread
    // The pointer taken before the nested Add still sees the new entry, so the inner unlock must
    // neither swap the list nor release the outer lock.
    EXPECT_EQ(inner->Count(), 1);
    list.UnlockList();
    EXPECT_FALSE(list.getIsLastEmpty());
}

// Counting takes the lock for the walk only: it is free again after a count and after a
// predicate that throws, and the last count is noted as after any look.
TEST(ThreadElementDict, CountLockedIfCountsUnderTheLockAndLetsItGo)
{
    Element a{1, 2}, b{2, 2}, c{3, 7};
    ElementDict<Integer> dict;
    dict.put(&a, 3);
    dict.put(&b, 0);
    dict.put(&c, 5);
    // The values are 3, 0 and 5, so two pass the test for being positive.
    EXPECT_EQ(CountLockedIf(dict, [](const Element *, Integer aCount) { return aCount > 0; }), 2);
    EXPECT_EQ(CountLockedIf(dict, [](const Element *aKey, Integer) { return aKey->FCatalogID == 7; }), 1);
    EXPECT_THROW(CountLockedIf(dict, [](const Element *, Integer) -> bool { throw std::runtime_error("bad entry"); }),
                 std::runtime_error);
    // Clear has to run in another thread. The lock is reentrant, so this thread could enter again
    // even if the throwing predicate had left it held, whereas the other thread would block and
    // the join would hang.
    std::thread other([&dict] { dict.Clear(); });
    other.join();
    EXPECT_EQ(CountLockedIf(dict, [](const Element *, Integer) { return true; }), 0);
    EXPECT_TRUE(dict.getIsLastEmpty());
}

TEST(ThreadElementDict, PutGetTryGetRemove)
{
    Element a{1, 2}, b{2, 2}, twinOfA{1, 2};
    ElementDict<QString> dict;
    dict.put(&a, QStringLiteral("one"));
    dict.put(&a, QStringLiteral("uno"));
    EXPECT_EQ(dict.get(&a, QString()), QStringLiteral("uno"));
    // Keys are objects: an equal-looking element is another key.
    EXPECT_EQ(dict.get(&twinOfA, QStringLiteral("default")), QStringLiteral("default"));
    // Starts non-empty so that the failed lookup is seen to reset the output instead of leaving
    // the old text in it.
    QString out = QStringLiteral("stale");
    EXPECT_FALSE(dict.tryGet(&b, out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(dict.tryGet(&a, out));
    EXPECT_EQ(out, QStringLiteral("uno"));
    EXPECT_EQ(dict.getFirstKey(), &a);
    EXPECT_TRUE(dict.ContainsKey(&a));
    dict.Remove(&a);
    // Removing a key that is already gone must be harmless.
    dict.Remove(&a);
    EXPECT_FALSE(dict.ContainsKey(&a));
    EXPECT_EQ(dict.getFirstKey(), nullptr);
    dict.FIntTag = 5;
    EXPECT_EQ(dict.FIntTag.load(), 5);

    // Filled without a lock because no other code can reach it until replace takes it over.
    auto fresh = std::make_unique<ElementDict<QString>::TDict>();
    (*fresh)[&b] = QStringLiteral("two");
    dict.replace(std::move(fresh));
    EXPECT_EQ(dict.get(&b, QString()), QStringLiteral("two"));
    dict.LockList();
    dict.UnlockList();
    EXPECT_FALSE(dict.getIsLastEmpty());
    dict.Clear();
    dict.LockList();
    dict.UnlockList();
    EXPECT_TRUE(dict.getIsLastEmpty());
}

TEST(ThreadElementDict, DifferenceAndEquality)
{
    Element a{1, 1}, b{2, 1}, c{3, 1};
    using TDict = ElementDict<Integer>::TDict;
    ElementDict<Integer> dict;
    dict.put(&a, 1);
    dict.put(&b, 2);

    struct Case
    {
        TDict other;
        std::vector<Element *> difference;
        bool equal;
    };
    const std::vector<Case> cases = {
        {{{&a, 1}, {&b, 3}}, {&b, &b}, false}, // changed value: listed from both sides
        {{{&a, 1}}, {&b}, false},              // missing on the other side
        {{{&a, 1}, {&b, 2}}, {}, true},
        {{{&a, 1}, {&b, 2}, {&c, 5}}, {&c}, false}, // only the other side has it
    };
    for (const Case &k : cases) {
        std::vector<Element *> diff = dict.getDifference(k.other, CompareInts);
        // Both sides are sorted so that the order of reporting does not matter, while repeated
        // keys still have to match in number.
        std::sort(diff.begin(), diff.end());
        std::vector<Element *> want = k.difference;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(diff, want);
        EXPECT_EQ(dict.getIsEqual(k.other, CompareInts), k.equal);
    }
    // No compare function: no answer.
    EXPECT_TRUE(dict.getDifference(TDict{{&a, 9}}, nullptr).empty());
    // The contents equal those of dict, so only the absent compare function makes the answer
    // false.
    EXPECT_FALSE(dict.getIsEqual(TDict{{&a, 1}, {&b, 2}}, nullptr));
    // Two empty dictionaries are not equal.
    ElementDict<Integer> empty;
    EXPECT_FALSE(empty.getIsEqual(TDict{}, CompareInts));
    EXPECT_TRUE(empty.getDifference(TDict{}, CompareInts).empty());
}

TEST(ThreadDictionary, PlainKeys)
{
    TThreadDictionary<Integer, Integer> dict;
    dict.put(5, 50);
    EXPECT_EQ(dict.get(5, -1), 50);
    EXPECT_EQ(dict.get(6, -1), -1);
    EXPECT_TRUE(dict.Remove(5));
    EXPECT_FALSE(dict.Remove(5));

    TThreadedCrdArray ids;
    // The largest 32-bit value must work as an ordinary key and not be mistaken for an empty
    // marker.
    ids.put(0xFFFFFFFFu, 7u);
    EXPECT_TRUE(ids.ContainsKey(0xFFFFFFFFu));
    auto *inner = ids.LockList();
    EXPECT_EQ(inner->size(), 1u);
    ids.UnlockList();
    EXPECT_FALSE(ids.getIsLastEmpty());
}

// Several threads add, remove, read and take batches at once; run under the sanitizers
// this finds unguarded access. Every element is added exactly once by one writer, so
// whatever the readers took plus what is left must be all of them.
TEST(ThreadContainers, ConcurrentUse)
{
    constexpr int kWriters = 3;
    constexpr int kPerWriter = 2000;
    // Sized once and never resized afterwards, because the threads keep pointers into it.
    std::vector<Element> elements(kWriters * kPerWriter);
    for (size_t i = 0; i < elements.size(); ++i)
        elements[i] = Element{static_cast<Integer>(i), 1};

    ThreadList list;
    ElementDict<Integer> dict;
    TThreadDictionary<Cardinal, Cardinal> counters;
    std::atomic<bool> writersDone{false};
    // Touched only by the reader thread until it is joined and by the main thread after that, so
    // it needs no lock.
    std::vector<Element *> taken;

    std::atomic<int> badValues{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kPerWriter; ++i) {
                // Writers work on separate ranges: writer 1 with i = 5 gets element 2005. The
                // value stored is 5, which the reader recomputes as 2005 % 2000.
                Element *e = &elements[static_cast<size_t>(w * kPerWriter + i)];
                list.Add(e, true);
                dict.put(e, i);
                if (i % 2 == 1)
                    dict.Remove(&elements[static_cast<size_t>(w * kPerWriter + i - 1)]);
                counters.put(static_cast<Cardinal>(w), static_cast<Cardinal>(i));
            }
        });
    }
    // A reader that takes batches and looks through the dictionary, as a view's timer would.
    threads.emplace_back([&] {
        while (!writersDone.load()) {
            // The hint may be out of date by the time it is used. That only delays a batch until a
            // later round or the final extraction.
            if (!list.getIsLastEmpty()) {
                std::unique_ptr<ElementList> batch = list.extractAndClear();
                taken.insert(taken.end(), batch->FItems.begin(), batch->FItems.end());
            }
            // The lock is held for the whole walk, since a writer inserting or removing meanwhile
            // could invalidate the iteration.
            ElementDict<Integer>::TDict *inner = dict.LockList();
            for (const auto &[key, value] : *inner)
                if (value != key->FElementID % kPerWriter)
                    ++badValues;
            dict.UnlockList();
            (void)dict.getFirstKey();
            (void)counters.get(0, 0);
        }
    });
    // Only the writers are joined here. The reader is the last thread and loops until writersDone
    // is set, so joining it before that would never return.
    for (int w = 0; w < kWriters; ++w)
        threads[static_cast<size_t>(w)].join();
    writersDone = true;
    threads.back().join();

    std::unique_ptr<ElementList> rest = list.extractAndClear();
    taken.insert(taken.end(), rest->FItems.begin(), rest->FItems.end());
    std::sort(taken.begin(), taken.end());
    // After sorting, an element taken twice would stand next to itself. No such pair together with
    // a total of 6000 means that nothing was lost or repeated.
    EXPECT_EQ(std::adjacent_find(taken.begin(), taken.end()), taken.end());
    EXPECT_EQ(taken.size(), elements.size());
    EXPECT_EQ(badValues.load(), 0);
    // Each writer removed every even entry after adding the odd one that follows it.
    ElementDict<Integer>::TDict *inner = dict.LockList();
    // Of the 6000 entries put in, the 3000 odd ones remain.
    EXPECT_EQ(inner->size(), static_cast<size_t>(kWriters * kPerWriter / 2));
    dict.UnlockList();
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(counters.get(static_cast<Cardinal>(w), 0), static_cast<Cardinal>(kPerWriter - 1));
}
