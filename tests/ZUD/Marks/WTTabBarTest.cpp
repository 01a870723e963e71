// The tab bar with real mouse input: layout and scroll buttons, the selection when a tab
// goes or hides, disabled tabs, close boxes and drag reordering.
#include "ZUD/Marks/WTTabBar.h"

#include "platform/ui/Forms.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kyttest;

namespace {

// Puts a tab bar on a shown form, sends it mouse events and checks the tab geometry, the
// selection, the closing and the order that result. The helpers turn a tab's current rectangles
// into points in the bar's own coordinates, so a point must be taken again once tabs have moved.
// Clicks, presses and releases go through the Qt test functions, and moves with the button held
// through Move. A drag or an armed close box needs the full run of press, moves and release on the
// same bar.
class WTTabBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FForm = std::make_unique<TForm>();
        // Size and font are fixed because the first test counts on three short captions fitting
        // and thirteen tabs not fitting.
        FForm->SetBounds(0, 0, 420, 120);
        UseTestFont(FForm->Font(), -11);
        // The form is the owner, so the fixture keeps a plain pointer and does not delete the bar.
        FBar = new TWTTabBar(FForm.get());
        FBar->SetParent(FForm.get());
        FBar->SetHeight(24);
        // The copy comes before the colour; the other way round it would overwrite the grey.
        FBar->DisabledFont().Assign(FBar->Font());
        FBar->DisabledFont().SetColor(clGrayText);
        FForm->Show();
        // Later steps render the widget and click on it, so the window has to be on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm->Widget()));
    }
    QWidget *W() const { return FBar->Widget(); }
    QPoint Middle(TWTTabBarItem *aTab) const
    {
        const TRect r = aTab->DisplayRect();
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
    // A point 5 pixels inside the top left corner of the close box, clear of its border.
    QPoint InClose(TWTTabBarItem *aTab) const
    {
        const TRect r = FBar->CloseRect(aTab);
        return QPoint(r.Left + 5, r.Top + 5);
    }
    // The event names no button as its cause but reports the left one as held, which is what makes
    // it part of a drag. It is delivered before the call returns, so the state can be checked at
    // once.
    void Move(const QPoint &aTo, Qt::MouseButtons aButtons = Qt::LeftButton)
    {
        QMouseEvent move(QEvent::MouseMove, aTo, W()->mapToGlobal(aTo), Qt::NoButton, aButtons, Qt::NoModifier);
        QApplication::sendEvent(W(), &move);
    }

    // Comes before the form, so the window services are destroyed after it.
    TScopedServices<TWindowServices> FServices;
    std::unique_ptr<TForm> FForm;
    TWTTabBar *FBar = nullptr;
};

TEST_F(WTTabBarTest, TabsThatFitNeedNoScrollButtonsAndOthersScroll)
{
    TWTTabBarItem *a = FBar->AddTab(QStringLiteral("Рабочий"));
    TWTTabBarItem *b = FBar->AddTab(QStringLiteral("Дом"));
    FBar->AddTab(QStringLiteral("Разное"));
    EXPECT_FALSE(FBar->HasScrollButtons());
    EXPECT_EQ(FBar->LeftIndex(), 0);
    // The first tab starts after a 6 pixel margin. Once the bar has scrolled, the leftmost tab
    // starts at 0 instead.
    EXPECT_EQ(a->DisplayRect().Left, 6);
    EXPECT_EQ(b->DisplayRect().Left, a->DisplayRect().Right + 1);
    EXPECT_EQ(a->DisplayRect().Bottom, FBar->ClientHeight());
    EXPECT_EQ(FBar->SelectedTab(), a); // the first selectable one
    EXPECT_EQ(FBar->BarWidth(), FBar->ClientWidth());

    // Makes 13 tabs in all, so the last index is 12.
    for (int i = 0; i < 10; ++i)
        FBar->AddTab(QStringLiteral("Ещё рабочий стол %1").arg(i));
    ASSERT_TRUE(FBar->HasScrollButtons());
    EXPECT_FALSE(FBar->LeftScrollButton()->Enabled());
    EXPECT_TRUE(FBar->RightScrollButton()->Enabled());
    const TRect right = FBar->RightScrollButton()->BoundsRect();
    // A 12 pixel square that keeps 2 pixels from the right and bottom edges, hence the 14.
    EXPECT_EQ(right, Bounds(FBar->ClientWidth() - 14, FBar->ClientHeight() - 14, 12, 12));
    // The strip for the buttons takes 28 pixels from the width left to the tabs.
    EXPECT_EQ(FBar->BarWidth(), FBar->ClientWidth() - 26 - 2);
    // Nothing is hit on the buttons' side.
    EXPECT_EQ(FBar->TabAt(FBar->ClientWidth() - 20, FBar->ClientHeight() - 5), nullptr);
    // Hits the middle of the 12 pixel button; one click scrolls by one whole tab.
    QTest::mouseClick(W(), Qt::LeftButton, {}, QPoint(right.Left + 6, right.Top + 6));
    EXPECT_EQ(FBar->LeftIndex(), 1);
    EXPECT_EQ(FBar->LeftTab(), b);
    EXPECT_EQ(b->DisplayRect().Left, 0);
    // A tab scrolled off keeps a rectangle, now with a negative left edge.
    EXPECT_LT(a->DisplayRect().Left, 0);
    EXPECT_TRUE(FBar->LeftScrollButton()->Enabled());
    const TRect left = FBar->LeftScrollButton()->BoundsRect();
    QTest::mouseClick(W(), Qt::LeftButton, {}, QPoint(left.Left + 6, left.Top + 6));
    EXPECT_EQ(FBar->LeftIndex(), 0);
    // Selecting a tab out of sight scrolls it in.
    FBar->SetSelectedTab(FBar->Tab(12));
    EXPECT_LE(FBar->Tab(12)->DisplayRect().Right, FBar->BarWidth());
    EXPECT_GT(FBar->LeftIndex(), 0);
    // Fewer tabs: the buttons go and the bar starts at the first tab again.
    while (FBar->TabCount() > 3)
        FBar->DeleteTab(FBar->Tab(FBar->TabCount() - 1));
    EXPECT_FALSE(FBar->HasScrollButtons());
    EXPECT_EQ(FBar->LeftIndex(), 0);
}

// The rule checked: the next tab takes over, and the one before it when there is no next. Hiding
// and deleting act alike, and with AllowUnselected nothing takes over.
TEST_F(WTTabBarTest, TheSelectionMovesOnWhenTheSelectedTabGoesOrHides)
{
    struct TCase
    {
        int Selected;
        bool Hide;
        bool AllowUnselected;
        int Expected; // index among the tabs as first made; -1 none
    };
    const TCase cases[] = {
        {1, false, false, 2}, {2, false, false, 1}, {1, true, false, 2}, {2, true, false, 1}, {1, false, true, -1},
        {1, true, true, -1},
    };
    for (const TCase &c : cases) {
        // The cases share one bar, so each starts by emptying it.
        FBar->ClearTabs();
        FBar->AllowUnselected = c.AllowUnselected;
        std::vector<TWTTabBarItem *> tabs;
        for (int i = 0; i < 3; ++i)
            tabs.push_back(FBar->AddTab(QStringLiteral("Стол %1").arg(i)));
        tabs[0]->SetEnabled(true);
        FBar->SetSelectedTab(tabs[static_cast<size_t>(c.Selected)]);
        if (c.Hide)
            tabs[static_cast<size_t>(c.Selected)]->SetVisible(false);
        else
            FBar->DeleteTab(tabs[static_cast<size_t>(c.Selected)]);
        SCOPED_TRACE(testing::Message() << c.Selected << " hide " << c.Hide << " allow " << c.AllowUnselected);
        // After a deletion the removed tab's pointer is stale, but no case expects the tab that
        // was selected, so it is not used here.
        EXPECT_EQ(FBar->SelectedTab(), c.Expected < 0 ? nullptr : tabs[static_cast<size_t>(c.Expected)]);
    }
}

TEST_F(WTTabBarTest, ADisabledTabIsNotSelectedAndItsCloseBoxLooksDisabled)
{
    TWTTabBarItem *a = FBar->AddTab(QStringLiteral("Первый"));
    TWTTabBarItem *b = FBar->AddTab(QStringLiteral("Второй"));
    TWTTabBarItem *c = FBar->AddTab(QStringLiteral("Третий"));
    b->SetEnabled(false);
    QTest::mouseClick(W(), Qt::LeftButton, {}, Middle(b));
    EXPECT_EQ(FBar->SelectedTab(), a);
    // The close box of a disabled tab is dead too: the click neither selects the tab nor removes
    // it.
    QTest::mouseClick(W(), Qt::LeftButton, {}, InClose(b));
    EXPECT_EQ(FBar->SelectedTab(), a);
    EXPECT_EQ(FBar->TabCount(), 3);
    // Pixels are read from a rendered image, at the left edge of each box 5 pixels down, where the
    // box's outline colour shows.
    const QImage img = RenderWidget(W());
    const TRect boxB = FBar->CloseRect(b);
    const TRect boxC = FBar->CloseRect(c);
    EXPECT_EQ(ColorAt(img, boxB.Left, boxB.Top + 5), TColor(FBar->CloseRectColorDisabled));
    EXPECT_EQ(ColorAt(img, boxC.Left, boxC.Top + 5), TColor(FBar->CloseRectColor));
    // The selected tab is filled with the tab colour.
    EXPECT_EQ(ColorAt(img, a->DisplayRect().Right - 3, a->DisplayRect().Bottom - 3), ColorToRGB(FBar->TabColor));
}

TEST_F(WTTabBarTest, APressOnAnUnselectedTabsCloseBoxSelectsAndArmsItAndTheReleaseCloses)
{
    TWTTabBarItem *a = FBar->AddTab(QStringLiteral("Первый"));
    TWTTabBarItem *b = FBar->AddTab(QStringLiteral("Второй"));
    TWTTabBarItem *c = FBar->AddTab(QStringLiteral("Третий"));
    // Holds pointers to tabs that are being closed, so they are compared and not followed.
    std::vector<TWTTabBarItem *> closed;
    FBar->OnTabClosed = [&](TComponent *, TWTTabBarItem *aTab) { closed.push_back(aTab); };
    ASSERT_EQ(FBar->SelectedTab(), a);
    const QPoint p = InClose(b);
    QTest::mousePress(W(), Qt::LeftButton, {}, p);
    EXPECT_EQ(FBar->SelectedTab(), b);
    EXPECT_EQ(FBar->ClosingTab(), b);
    // Drawn pressed only while the mouse stays in the box.
    Move(Middle(b));
    // Leaving the box disarms it while the button is still down, and coming back arms it again, so
    // the place of the release decides.
    EXPECT_EQ(FBar->ClosingTab(), nullptr);
    Move(p);
    EXPECT_EQ(FBar->ClosingTab(), b);
    QTest::mouseRelease(W(), Qt::LeftButton, {}, p);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], b);
    EXPECT_EQ(FBar->TabCount(), 2);
    // With b gone the selection passes to the next tab, as after any deletion of the selected one.
    EXPECT_EQ(FBar->SelectedTab(), c);
    // Released outside: nothing closes. A refusing handler keeps the tab.
    QTest::mousePress(W(), Qt::LeftButton, {}, InClose(a));
    QTest::mouseRelease(W(), Qt::LeftButton, {}, Middle(c));
    EXPECT_EQ(FBar->TabCount(), 2);
    // The handler is asked before the tab goes and can keep it by clearing the flag.
    FBar->OnTabClosing = [](TComponent *, TWTTabBarItem *, bool &aAllow) { aAllow = false; };
    QTest::mouseClick(W(), Qt::LeftButton, {}, InClose(a));
    EXPECT_EQ(FBar->TabCount(), 2);
    // Selected first, closed with a second press, when asked so.
    FBar->OnTabClosing = nullptr;
    FBar->SelectBeforeClose = true;
    // The press on a's box has left a selected, so this first click only selects c; the second
    // finds it selected and closes it.
    QTest::mouseClick(W(), Qt::LeftButton, {}, InClose(c));
    EXPECT_EQ(FBar->TabCount(), 2);
    EXPECT_EQ(FBar->SelectedTab(), c);
    QTest::mouseClick(W(), Qt::LeftButton, {}, InClose(c));
    EXPECT_EQ(FBar->TabCount(), 1);
}

TEST_F(WTTabBarTest, DraggingTheSelectedTabReordersByZones)
{
    std::vector<TWTTabBarItem *> tabs;
    for (const char *name : {"Один", "Два", "Три", "Четыре"})
        tabs.push_back(FBar->AddTab(QString::fromUtf8(name)));
    std::vector<TWTTabBarItem *> moved;
    FBar->OnTabMoved = [&](TComponent *, TWTTabBarItem *aTab) { moved.push_back(aTab); };
    TWTTabBarItem *b = tabs[1];
    // Dropped on its own middle: nothing changes.
    QPoint from = Middle(b);
    QTest::mousePress(W(), Qt::LeftButton, {}, from);
    EXPECT_EQ(FBar->SelectedTab(), b);
    // The 9 pixel move starts the drag, and returning to within 2 pixels of the press does not end
    // it. The drop then lands on the tab itself, so no move is reported.
    Move(from + QPoint(9, 0));
    Move(from + QPoint(2, 0));
    EXPECT_TRUE(FBar->Dragging());
    QTest::mouseRelease(W(), Qt::LeftButton, {}, from + QPoint(2, 0));
    EXPECT_FALSE(FBar->Dragging());
    EXPECT_EQ(FBar->IndexOf(b), 1);
    EXPECT_TRUE(moved.empty());
    // Dropped on the right zone of the last tab: it goes last.
    from = Middle(b);
    const TRect last = tabs[3]->DisplayRect();
    // Three pixels inside the right edge falls in the zone that places the dragged tab after the
    // last one.
    const QPoint to(last.Right - 3, from.y());
    QTest::mousePress(W(), Qt::LeftButton, {}, from);
    Move(from + QPoint(10, 0));
    Move(to);
    QTest::mouseRelease(W(), Qt::LeftButton, {}, to);
    // The order is now first, third, fourth, second, and the drop is reported once.
    EXPECT_EQ(FBar->IndexOf(b), 3);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0], b);
    // Dropped on the left zone of the first tab: it goes first.
    from = Middle(b);
    // Three pixels inside the left edge means before this tab, which still stands at index 0.
    const QPoint first(tabs[0]->DisplayRect().Left + 3, from.y());
    QTest::mousePress(W(), Qt::LeftButton, {}, from);
    Move(from - QPoint(10, 0));
    Move(first);
    QTest::mouseRelease(W(), Qt::LeftButton, {}, first);
    // The dragged tab takes index 0 and pushes the former first one to 1.
    EXPECT_EQ(FBar->IndexOf(b), 0);
    EXPECT_EQ(FBar->IndexOf(tabs[0]), 1);
}

} // namespace
