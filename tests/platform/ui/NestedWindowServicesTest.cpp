// The sets of a program made inside a test's (the application object's own) share the
// identifiers the window layer hands out: a windowed control's handle and a menu item's
// command number made under one set and ended under the other leave no trace in the table
// both read.
#include "platform/Messages.h"
#include "platform/PlatformServices.h"
#include "platform/ui/Menus.h"
#include "platform/ui/WinControl.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using TInnerSets = kyttest::TScopedServices<TPlatformServices, TWindowServices>;

// One kind of identifier: Make() makes a thing under the installed sets and returns how to
// ask whether its identifier is taken under the sets installed then, and how to end it.
struct TTracked
{
    std::function<bool()> Known;
    std::function<void()> Free;
};

struct TIdCase
{
    const char *Name;
    bool MadeInside; // under the inner sets, which end before the thing; else ended under them
    std::function<TTracked()> Make;
    // How many identifiers of the kind the installed sets' table holds: another table may
    // have given the same number to another thing, the count tells them apart.
    std::function<size_t()> Taken;
};

size_t ControlsTaken()
{
    return TWindowServices::Required().ControlHandles->Controls.size();
}

size_t CommandsTaken()
{
    const std::vector<bool> &used = TWindowServices::Required().MenuCommands->Used;
    return static_cast<size_t>(std::count(used.begin(), used.end(), true));
}

TTracked MakeControl()
{
    auto *control = new TWinControl();
    const HWND h = control->Handle();
    return {[h, control] { return FindControl(h) == control && IsWindow(h); }, [control] { delete control; }};
}

TTracked MakeMenuItem()
{
    auto *item = new TMenuItem();
    const Word command = item->Command();
    return {[command] { return command != 0 && TWindowServices::Required().MenuCommands->Used[command]; },
            [item] { delete item; }};
}

class NestedWindowServicesTest : public ::testing::TestWithParam<TIdCase>
{
};

TEST_P(NestedWindowServicesTest, AnIdentifierIsTakenUnderBothSetsUntilItsThingEnds)
{
    const TIdCase &c = GetParam();
    const size_t before = c.Taken();
    std::optional<TInnerSets> inner;
    if (c.MadeInside)
        inner.emplace();
    TTracked thing = c.Make();
    ASSERT_TRUE(thing.Known());
    EXPECT_EQ(c.Taken(), before + 1);
    if (c.MadeInside)
        inner.reset();
    else
        inner.emplace();
    // Under the other sets than it was made under.
    EXPECT_TRUE(thing.Known());
    EXPECT_EQ(c.Taken(), before + 1);
    thing.Free();
    EXPECT_FALSE(thing.Known());
    EXPECT_EQ(c.Taken(), before);
    inner.reset();
    // And under the outer ones, current all along or again.
    EXPECT_FALSE(thing.Known());
    EXPECT_EQ(c.Taken(), before);
}

INSTANTIATE_TEST_SUITE_P(Ids, NestedWindowServicesTest,
                         ::testing::Values(TIdCase{"ControlMadeOutside", false, MakeControl, ControlsTaken},
                                           TIdCase{"ControlMadeInside", true, MakeControl, ControlsTaken},
                                           TIdCase{"MenuItemMadeOutside", false, MakeMenuItem, CommandsTaken},
                                           TIdCase{"MenuItemMadeInside", true, MakeMenuItem, CommandsTaken}),
                         [](const ::testing::TestParamInfo<TIdCase> &aInfo) { return aInfo.param.Name; });

} // namespace
