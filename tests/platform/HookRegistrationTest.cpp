/*
 * Checks what a registration does to a hook slot over its lifetime. InstallHook puts a new value
 * into a slot of a local THookHost and returns a registration; when that ends, by scope, by Reset
 * or by a move over it, the slot gets its earlier value back only if it still holds the installed
 * one. SubscribeHook does the like for an entry in a list, and a group ends its registrations in
 * reverse order.
 */
#include "platform/HookRegistration.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

struct THookHost
{
    std::function<int()> Ask;
    int *Pointer = nullptr;
    TEvent<int> Told;
    TEventList<int> Listeners;
};

TEST(HookRegistrationTest, InstallsAndGivesBackWhatTheSlotHeldWhenItEnds)
{
    THookHost host;
    host.Ask = [] { return 1; };
    int a = 0;
    int b = 0;
    host.Pointer = &a;
    {
        THookRegistration ask = InstallHook(host.Ask, [] { return 2; });
        THookRegistration pointer = InstallHook(host.Pointer, &b);
        EXPECT_EQ(host.Ask(), 2);
        EXPECT_EQ(host.Pointer, &b);
        EXPECT_TRUE(ask);
    }
    ASSERT_TRUE(host.Ask);
    EXPECT_EQ(host.Ask(), 1);
    EXPECT_EQ(host.Pointer, &a);

    // An empty slot is empty again.
    THookHost empty;
    {
        THookRegistration ask = InstallHook(empty.Ask, [] { return 3; });
        EXPECT_EQ(empty.Ask(), 3);
    }
    EXPECT_FALSE(empty.Ask);
}

TEST(HookRegistrationTest, NestedInstallsEndInAnyOrderWithoutTakingAnothersHook)
{
    THookHost host;
    int outer = 0;
    int inner = 0;
    // The optional lets the outer registration be destroyed before the inner one, which plain
    // scope order would not do.
    std::optional<THookRegistration> first(InstallHook(host.Pointer, &outer));
    THookRegistration second = InstallHook(host.Pointer, &inner);
    // The outer one ends first: the slot holds the inner hook, which stays.
    first.reset();
    EXPECT_EQ(host.Pointer, &inner);
    second.Reset();
    EXPECT_EQ(host.Pointer, &outer) << "the inner one gives back what it found";

    std::vector<int> seen;
    host.Told = [&](int aValue) { seen.push_back(aValue); };
    // Pushes the negated value, so the log tells the handlers apart: a 1 sent through this one
    // gives -1, through the earlier one 1.
    const TEvent<int> mine([&](int aValue) { seen.push_back(-aValue); });
    {
        THookRegistration told = InstallHook(host.Told, mine);
        host.Told(1);
        // Replaced since: the later installer keeps the slot.
        host.Told = nullptr;
    }
    host.Told(2);
    EXPECT_EQ(seen, (std::vector<int>{-1}));
}

TEST(HookRegistrationTest, AMovedRegistrationEndsOnceWithItsNewHolder)
{
    THookHost host;
    int undone = 0;
    THookRegistration moved;
    {
        THookRegistration made = InstallHook(host.Ask, [] { return 5; });
        // After the move the old object tests false, and its end at the brace below must leave the
        // hook in place.
        moved = std::move(made);
        EXPECT_FALSE(made);
    }
    EXPECT_EQ(host.Ask(), 5) << "the moved-from registration took nothing down";
    THookRegistration counted([&] { ++undone; });
    THookRegistration target = std::move(counted);
    target = std::move(moved); // ends what target held
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(host.Ask(), 5);
    // Gives back the empty slot; the second Reset below has nothing left to do, and the counter
    // stays at 1.
    target.Reset();
    EXPECT_FALSE(host.Ask);
    target.Reset();
    EXPECT_EQ(undone, 1);
}

TEST(HookRegistrationTest, ASubscriptionLeavesTheListWhenItEnds)
{
    THookHost host;
    std::vector<int> seen;
    {
        THookRegistration subscription = SubscribeHook(host.Listeners, TEvent<int>([&](int aValue) { seen.push_back(aValue); }));
        host.Listeners.Run(1);
    }
    host.Listeners.Run(2);
    EXPECT_EQ(seen, (std::vector<int>{1}));
    EXPECT_TRUE(host.Listeners.Empty());
}

TEST(HookRegistrationTest, AGroupEndsTheLastAddedFirst)
{
    std::vector<std::string> order;
    THookHost host;
    {
        THookRegistrations group;
        group += THookRegistration([&] { order.push_back("first"); });
        group += InstallHook(host.Ask, [] { return 7; });
        // Runs before the hook added ahead of it is taken out, so it still finds host.Ask set.
        group += THookRegistration([&] { order.push_back(host.Ask ? "second, hook in" : "second, hook out"); });
        group += THookRegistration([&] { order.push_back("third"); });
        // Moving the group runs none of its actions; they run once, when the new holder goes out
        // of scope.
        THookRegistrations moved = std::move(group);
        EXPECT_TRUE(order.empty());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"third", "second, hook in", "first"}));
    EXPECT_FALSE(host.Ask);
}

} // namespace
