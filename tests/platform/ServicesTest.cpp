/*
 * Checks how service sets of one type form a chain: a set becomes the current one when constructed
 * and leaves the chain when destroyed, in whatever order that happens. Current gives null when no
 * set is alive, where Required throws. The window helpers read a slot of the current set through a
 * member pointer.
 */
#include "platform/Services.h"
#include "platform/OneWindow.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Passing itself to the base lets Current and Required return a TTestSet. kName must appear in the
// error for a missing set.
struct TTestSet : TServiceSet<TTestSet>
{
    static constexpr const char *kName = "test services";
    int Value = 0;
    int *Window = nullptr;
};

TEST(ServiceSets, TheLatestSetIsCurrentUntilItEnds)
{
    EXPECT_EQ(TTestSet::Current(), nullptr);
    EXPECT_THROW(TTestSet::Required(), EServicesMissing);
    {
        TTestSet outer;
        EXPECT_EQ(&TTestSet::Required(), &outer);
        {
            TTestSet inner;
            EXPECT_EQ(TTestSet::Current(), &inner);
        }
        EXPECT_EQ(TTestSet::Current(), &outer);
    }
    EXPECT_EQ(TTestSet::Current(), nullptr);
}

TEST(ServiceSets, ASetEndedOutOfTurnIsTakenOutOfTheChain)
{
    TTestSet base;
    auto first = std::make_unique<TTestSet>();
    auto second = std::make_unique<TTestSet>();
    auto third = std::make_unique<TTestSet>();
    // Ending the first set must link the second to the base; otherwise Current would point to a
    // destroyed set once the second ends.
    first.reset();
    EXPECT_EQ(TTestSet::Current(), third.get());
    third.reset();
    EXPECT_EQ(TTestSet::Current(), second.get());
    // The one the second replaced has ended: it gives back the one before that.
    second.reset();
    EXPECT_EQ(TTestSet::Current(), &base);
}

TEST(ServiceSets, TheMissingSetIsNamed)
{
    try {
        TTestSet::Required();
        FAIL() << "no set should be installed";
    } catch (const EServicesMissing &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("test services")));
    }
}

// The window kept in a set's slot is found while the set is installed; another is made
// only when none is open.
TEST(ServiceSets, OneWindowIsFoundInItsSetOrMade)
{
    int window = 0;
    int made = 0;
    const auto make = [&] {
        ++made;
        return &window;
    };
    EXPECT_EQ(OneWindowOf(&TTestSet::Window), nullptr);
    TTestSet set;
    EXPECT_EQ(OneWindowOf(&TTestSet::Window), nullptr);
    EXPECT_EQ(OneWindowOrNew(&TTestSet::Window, make), &window);
    EXPECT_EQ(made, 1);
    // The test fills the slot itself; from here on make must not run, so the count stays at 1.
    set.Window = &window;
    EXPECT_EQ(OneWindowOf(&TTestSet::Window), &window);
    EXPECT_EQ(OneWindowOrNew(&TTestSet::Window, make), &window);
    EXPECT_EQ(made, 1);
}

} // namespace
