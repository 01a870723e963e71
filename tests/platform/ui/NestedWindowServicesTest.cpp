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

#include <functional>
#include <memory>
#include <optional>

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
};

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
    std::optional<TInnerSets> inner;
    if (c.MadeInside)
        inner.emplace();
    TTracked thing = c.Make();
    ASSERT_TRUE(thing.Known());
    if (c.MadeInside)
        inner.reset();
    else
        inner.emplace();
    EXPECT_TRUE(thing.Known()); // under the other sets than it was made under
    thing.Free();
    EXPECT_FALSE(thing.Known());
    inner.reset();
    EXPECT_FALSE(thing.Known()); // and under the outer ones, current all along or again
}

INSTANTIATE_TEST_SUITE_P(Ids, NestedWindowServicesTest,
                         ::testing::Values(TIdCase{"ControlMadeOutside", false, MakeControl},
                                           TIdCase{"ControlMadeInside", true, MakeControl},
                                           TIdCase{"MenuItemMadeOutside", false, MakeMenuItem},
                                           TIdCase{"MenuItemMadeInside", true, MakeMenuItem}),
                         [](const ::testing::TestParamInfo<TIdCase> &aInfo) { return aInfo.param.Name; });

} // namespace
