/*
 * Checks which window lies over another, using two real widgets that overlap at one corner. The
 * tests change stacking, position and visibility step by step and ask IsWindowCovered and
 * FindWindowAbove after each change. The steps build on each other, so their order matters.
 */
#include "SDK/ui/WindowCover.h"

#include "platform/ui/WindowStack.h"
#include "tests/support/TestUtil.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

TEST(WindowCoverTest, CoverageFollowsTheStackingOrder)
{
    auto lower = std::make_unique<QWidget>();
    auto upper = std::make_unique<QWidget>();
    // Lower spans 100 to 300 and upper 250 to 450 both ways, so they share the square from 250 to
    // 300: the point 280 lies in it, 120 only in lower, and 10 in neither.
    lower->setGeometry(100, 100, 200, 200);
    upper->setGeometry(250, 250, 200, 200);
    const HWND hLower = WidgetHandle(lower.get());
    const HWND hUpper = WidgetHandle(upper.get());
    ASSERT_NE(hLower, 0u);
    ASSERT_NE(hLower, hUpper);
    lower->show();
    upper->show();
    upper->activateWindow();
    ASSERT_TRUE(kyttest::WaitUntil([] { return QApplication::activeWindow() != nullptr; }));
    ASSERT_EQ(GetForegroundWindow(), hUpper);

    // The foreground window is never covered.
    EXPECT_FALSE(IsWindowCovered(hUpper, std::nullopt));
    EXPECT_FALSE(IsWindowCovered(hUpper, QPoint(300, 300)));
    EXPECT_EQ(FindWindowAbove(hUpper, false), 0u);
    EXPECT_EQ(FindWindowAbove(hUpper, true), 0u);

    EXPECT_TRUE(IsWindowCovered(hLower, std::nullopt));
    EXPECT_EQ(FindWindowAbove(hLower, false), hUpper);
    // With a point: whether the point shows the window.
    EXPECT_TRUE(IsWindowCovered(hLower, QPoint(120, 120)));
    EXPECT_FALSE(IsWindowCovered(hLower, QPoint(280, 280)));
    EXPECT_FALSE(IsWindowCovered(hLower, QPoint(10, 10)));

    // Resets the global even when a later assertion ends the test early.
    const kyttest::TScopeExit restore([] { CoverTestIgnoredWindow = 0; });
    CoverTestIgnoredWindow = hUpper;
    EXPECT_FALSE(IsWindowCovered(hLower, std::nullopt));
    EXPECT_EQ(FindWindowAbove(hLower, false), 0u);
    CoverTestIgnoredWindow = 0;

    upper->move(600, 600);
    EXPECT_FALSE(IsWindowCovered(hLower, std::nullopt));
    upper->move(250, 250);
    upper->hide();
    EXPECT_FALSE(IsWindowCovered(hLower, std::nullopt));
    upper->show();

    // Activating the lower window brings it to the top.
    lower->activateWindow();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return QApplication::activeWindow() == lower.get(); }));
    EXPECT_EQ(FindWindowAbove(hUpper, false), hLower);
    SendWindowToBottom(hLower);
    EXPECT_EQ(FindWindowAbove(hUpper, true), 0u);
    // With true, the search still finds upper above lower, now that lower is at the bottom.
    EXPECT_EQ(FindWindowAbove(hLower, true), hUpper);

    upper.reset();
    // The old handle value is still passed on purpose: it must find no widget and count as not
    // covered.
    EXPECT_EQ(WidgetFromHandle(hUpper), nullptr);
    EXPECT_FALSE(IsWindowCovered(hUpper, std::nullopt));
}
