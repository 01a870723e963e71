/*
 * Checks a pointer list's change notifications, its index limits and the results of its editing
 * calls. A subclass records each notification with its pointer, so one comparison at the end
 * proves both the kinds and the order of events. The items are addresses of local integers, which
 * the list merely refers to.
 */
#include "platform/Classes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class TRecordingList : public TList
{
public:
    // Clearing has to happen here: once this destructor ends, FEvents is gone and a call from the
    // base destructor would no longer reach this Notify.
    ~TRecordingList() override { Clear(); }
    std::vector<std::pair<void *, TListNotification>> FEvents;

protected:
    void Notify(void *aPtr, TListNotification aAction) override { FEvents.emplace_back(aPtr, aAction); }
};

TEST(ClassesTest, ListNotifiesEveryChange)
{
    int a = 0, b = 0, c = 0;
    TRecordingList list;
    EXPECT_EQ(list.Add(&a), 0);
    list.Insert(0, &b);
    list.Put(1, &c); // replacing a deletes the old item
    list.Put(1, &c); // the same item: no change
    EXPECT_EQ(list.Extract(&b), &b);
    EXPECT_EQ(list.Extract(&b), nullptr);
    EXPECT_EQ(list.Add(nullptr), 1); // nil items come and go silently
    list.Clear();
    // Replacing a reports its deletion before c is added. Putting c again, the second Extract and
    // the nil item leave no entry, and an extracted item is reported as lnExtracted, not
    // lnDeleted.
    const std::vector<std::pair<void *, TListNotification>> expected = {
        {&a, lnAdded}, {&b, lnAdded}, {&a, lnDeleted}, {&c, lnAdded}, {&b, lnExtracted}, {&c, lnDeleted},
    };
    EXPECT_EQ(list.FEvents, expected);
}

TEST(ClassesTest, BadIndexRaisesListError)
{
    int a = 0;
    TList list;
    list.Add(&a);
    EXPECT_EQ(list.IndexOf(&a), 0);
    EXPECT_THROW(list.Get(1), EListError);
    EXPECT_THROW(list.Get(-1), EListError);
    EXPECT_THROW(list.Put(1, &a), EListError);
    EXPECT_THROW(list.Insert(2, &a), EListError);
    EXPECT_THROW(list.Delete(1), EListError);
    try {
        list.Delete(5);
    } catch (const EListError &e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (5)");
    }
    // An insert index equal to the count appends, though Get, Put and Delete refuse that index.
    // Remove then takes out just the first of the two equal pointers and returns its old index, 0.
    list.Insert(1, &a);
    EXPECT_EQ(list.Remove(&a), 0);
    EXPECT_EQ(list.Count(), 1);
}

} // namespace
