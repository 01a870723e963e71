#include "platform/RefCountedSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct TShareCounts
{
    std::atomic<int> Made{0};
    std::atomic<int> Freed{0};
};

template <class TLock>
struct TShared;

template <class TLock>
using TSharedSlot = TRefCountedSlot<TShared<TLock>, TLock>;

// Counts its making and its end.
template <class TLock>
struct TShared
{
    TShared(TShareCounts &aCounts, TSharedSlot<TLock> &aSlot) : Counts(aCounts), Slot(aSlot) { ++Counts.Made; }
    virtual ~TShared()
    {
        ++Counts.Freed;
        Alive = false;
    }
    TShareCounts &Counts;
    TSharedSlot<TLock> &Slot;
    bool Alive = true;
};

template <class TLock>
TShared<TLock> *AcquireShared(TSharedSlot<TLock> &aSlot, TShareCounts &aCounts)
{
    return aSlot.Acquire([&] { return std::make_unique<TShared<TLock>>(aCounts, aSlot); });
}

template <class TLock>
void CheckFirstMakesLastFrees()
{
    using TRelease = typename TSharedSlot<TLock>::TRelease;
    TShareCounts counts;
    TSharedSlot<TLock> slot;
    // A release before any acquire is refused: the count stays at nothing.
    EXPECT_EQ(slot.Release(), TRelease::Refused);
    EXPECT_EQ(slot.Count(), 0);

    TShared<TLock> *first = AcquireShared(slot, counts);
    TShared<TLock> *second = AcquireShared(slot, counts);
    EXPECT_EQ(first, second);
    EXPECT_EQ(counts.Made, 1);
    EXPECT_EQ(slot.Count(), 2);

    EXPECT_EQ(slot.Release(), TRelease::Held);
    EXPECT_EQ(slot.Get(), first);
    EXPECT_EQ(counts.Freed, 0);

    EXPECT_EQ(slot.Release([&](std::unique_ptr<TShared<TLock>> aGone) {
        ASSERT_EQ(aGone.get(), first);
        EXPECT_EQ(slot.Get(), nullptr);
        aGone.reset();
    }),
              TRelease::Freed);
    EXPECT_EQ(counts.Freed, 1);
    EXPECT_EQ(slot.Get(), nullptr);
    // One release too many frees nothing more and leaves the count at nothing.
    EXPECT_EQ(slot.Release(), TRelease::Refused);
    EXPECT_EQ(slot.Count(), 0);

    // The next acquire makes a new one.
    AcquireShared(slot, counts);
    EXPECT_EQ(counts.Made, 2);
    EXPECT_EQ(slot.Count(), 1);
    EXPECT_EQ(slot.Release(), TRelease::Freed);
    EXPECT_EQ(counts.Freed, 2);
}

TEST(RefCountedSlotTest, FirstAcquireMakesLastReleaseFreesWithoutLock)
{
    CheckFirstMakesLastFrees<TNoRefLock>();
}

TEST(RefCountedSlotTest, FirstAcquireMakesLastReleaseFreesWithLock)
{
    CheckFirstMakesLastFrees<std::mutex>();
}

// The object ends with the slot already empty and the lock free: its end may ask for the
// slot again. The same when the set takes it whatever the count, or ends holding it.
TEST(RefCountedSlotTest, ObjectEndsOutsideTheLockWithTheSlotEmpty)
{
    struct TCase
    {
        const char *Name;
        int Acquires;
        bool Take; // else the slot itself ends
    };
    const TCase cases[] = {{"taken while held twice", 2, true}, {"the slot ends holding it", 3, false}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TShareCounts counts;
        // At its end it looks at the slot it lived in.
        struct TWatched : TShared<std::mutex>
        {
            using TShared::TShared;
            ~TWatched() override
            {
                *SeenEmpty = Slot.Get() == nullptr;
                // Asked from another thread: a lock held here would keep it out.
                std::thread([this] {
                    *SeenFree = Slot.Lock().try_lock();
                    if (*SeenFree)
                        Slot.Lock().unlock();
                }).join();
            }
            bool *SeenEmpty = nullptr;
            bool *SeenFree = nullptr;
        };
        bool seenEmpty = false;
        bool seenFree = false;
        {
            auto slot = std::make_unique<TSharedSlot<std::mutex>>();
            for (int i = 0; i < c.Acquires; ++i)
                slot->Acquire([&] {
                    auto made = std::make_unique<TWatched>(counts, *slot);
                    made->SeenEmpty = &seenEmpty;
                    made->SeenFree = &seenFree;
                    return std::unique_ptr<TShared<std::mutex>>(std::move(made));
                });
            if (c.Take) {
                std::unique_ptr<TShared<std::mutex>> gone = slot->Take();
                EXPECT_EQ(slot->Count(), 0);
                EXPECT_EQ(slot->Release(), TSharedSlot<std::mutex>::TRelease::Refused);
            }
        }
        EXPECT_EQ(counts.Made, 1);
        EXPECT_EQ(counts.Freed, 1);
        EXPECT_TRUE(seenEmpty);
        EXPECT_TRUE(seenFree);
    }
}

// Two threads acquire and release over and over: every acquire gets a living object, and
// each one made is freed exactly once.
TEST(RefCountedSlotTest, TwoThreadsShareOneObjectUnderTheLock)
{
    TShareCounts counts;
    TSharedSlot<std::mutex> slot;
    std::atomic<int> deadSeen{0};
    auto run = [&] {
        for (int i = 0; i < 2000; ++i) {
            TShared<std::mutex> *shared = AcquireShared(slot, counts);
            if (!shared->Alive)
                ++deadSeen;
            TShared<std::mutex> *again = AcquireShared(slot, counts);
            if (again != shared)
                ++deadSeen;
            slot.Release();
            slot.Release();
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(run);
    threads.emplace_back(run);
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(deadSeen, 0);
    EXPECT_EQ(slot.Count(), 0);
    EXPECT_EQ(slot.Get(), nullptr);
    EXPECT_GE(counts.Made, 1);
    EXPECT_EQ(counts.Made.load(), counts.Freed.load());
}

} // namespace
