// The tab strip: its row table and row filling, close crosses, removal, clicks, keys and
// dragging with real input, and what it draws.
#include "ZUD/UIServices/WTTabs.h"

#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSplitButton.h"

#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using kyttest::ColorAt;
using kyttest::RenderWidget;

TEST(WTTabsRowsTest, TabsAreSpreadOverRowsUntilATryFits)
{
    // Rows holds the expected row index of each tab, in tab order.
    struct TCase
    {
        std::vector<Integer> Widths;
        Integer W;
        bool Multiline;
        std::vector<Integer> Rows;
    };
    const std::vector<Integer> eight(8, 100), seven(7, 100);
    // Eight tabs of 100 need 800 pixels, hence two rows of 500. They are split evenly, four and
    // four, although five would fit in the first row; seven split into four and three.
    const TCase cases[] = {
        {eight, 500, true, {0, 0, 0, 0, 1, 1, 1, 1}},
        {seven, 500, true, {0, 0, 0, 0, 1, 1, 1}},
        // Two rows by count, but the second tab does not fit beside the first: n grows to 3.
        {{300, 300, 300}, 500, true, {0, 1, 2}},
        {{100, 100}, 500, true, {0, 0}},
        // One row keeps every tab, however wide.
        {seven, 500, false, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(WTTabsDistribute(c.Widths, c.W, c.Multiline), c.Rows) << c.Widths.size() << " tabs in " << c.W;
}

TEST(WTTabsRowsTest, RowFillingGrowsOnePixelPerTabPerPassUpToTheAdjustedWidth)
{
    struct TCase
    {
        std::vector<Integer> Min, Max;
        Integer W;
        std::vector<Integer> Widths;
    };
    // For a width of 34 the row starts at 30. The first pass adds one pixel to each tab, making
    // 33, and the second pass stops after the first tab, giving {12, 11, 11}. For 40, the first
    // and third tabs stop at 12 and 11, and the middle one takes the rest up to 17. In the last
    // case the minimum widths already exceed the row, and they are kept rather than shrunk.
    const TCase cases[] = {
        {{10, 10, 10}, {12, 20, 11}, 34, {12, 11, 11}},
        {{10, 10, 10}, {12, 20, 11}, 40, {12, 17, 11}},
        // Never past the adjusted widths, even when the row stays narrower.
        {{10, 10, 10}, {12, 20, 11}, 60, {12, 20, 11}},
        {{10, 10}, {30, 30}, 15, {10, 10}},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(WTTabsFillRow(c.Min, c.Max, c.W), c.Widths) << c.W;
}

namespace {

// A shown form with a laid out strip of tabs named "Tab 0", "Tab 1" and so on. The names stay with
// the tabs when they move, so tests can tell which tab is at an index after a removal or a drag.
struct TTabsFixture
{
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TWTCustomTabs *Tabs = nullptr;

    explicit TTabsFixture(Integer aCount, Integer aWidth = 400, bool aMultiline = true)
    {
        Form->SetBounds(0, 0, aWidth + 40, 200);
        Tabs = new TWTCustomTabs(Form.get());
        Tabs->SetParent(Form.get());
        kyttest::UseTestFont(Tabs->Font(), -12);
        Tabs->SetBounds(0, 0, aWidth, 22);
        // Top alignment leaves the strip's width to the form, so the tests take positions from
        // TabRect and ClientWidth and not from aWidth.
        Tabs->SetAlign(alTop);
        Tabs->SetMultiline(aMultiline);
        // A known background lets the scroll button test count every pixel that is not white as
        // drawing.
        Tabs->SetColor(clWhite);
        for (Integer i = 0; i < aCount; ++i)
            Tabs->AddTab(QStringLiteral("Tab %1").arg(i));
        Form->Show();
        // Brings the geometry up to date before it is read. Tests call it again after they change
        // tabs or settings and before they use rectangles, widths or row numbers.
        Tabs->EnsureLayout();
    }
    QWidget *W() const { return Tabs->Widget(); }
    QPoint Center(Integer aIndex) const
    {
        const TRect r = Tabs->TabRect(aIndex);
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
    // A point inside the close cross. In a tab 22 pixels high the cross box covers columns Right -
    // 14 to Right - 6 and rows Top + 6 to Top + 14, so Right - 8 and Top + 8 fall within it. It
    // means something only while crosses are shown.
    QPoint CrossOf(Integer aIndex) const
    {
        const TRect r = Tabs->TabRect(aIndex);
        return QPoint(r.Right - 4 - 4, r.Top + 8);
    }
    std::vector<QString> Captions() const
    {
        std::vector<QString> v;
        for (Integer i = 0; i < Tabs->Count(); ++i)
            v.push_back(Tabs->GetTabByIndex(i)->Caption());
        return v;
    }
};

} // namespace

TEST(WTTabsTest, CloseCrossesShowFromTwoTabsOn)
{
    TTabsFixture f(1);
    f.Tabs->SetShowCloseButtons(true);
    f.Tabs->EnsureLayout();
    // The width without a cross is the baseline. The first tab's caption stays the same
    // throughout, so the later 11 pixels are the room made for the cross, and removing the second
    // tab must give them back.
    const Integer single = f.Tabs->GetTabByIndex(0)->Width();
    // DispKinds is a set of bit flags, so the cross is tested by masking.
    EXPECT_FALSE(f.Tabs->GetTabByIndex(0)->DispKinds() & tdkCloseBtn);
    f.Tabs->AddTab(QStringLiteral("Tab 1"));
    f.Tabs->EnsureLayout();
    for (Integer i = 0; i < 2; ++i)
        EXPECT_TRUE(f.Tabs->GetTabByIndex(i)->DispKinds() & tdkCloseBtn) << i;
    EXPECT_EQ(f.Tabs->GetTabByIndex(0)->Width(), single + 11);
    f.Tabs->Remove(1);
    f.Tabs->EnsureLayout();
    EXPECT_FALSE(f.Tabs->GetTabByIndex(0)->DispKinds() & tdkCloseBtn);
    EXPECT_EQ(f.Tabs->GetTabByIndex(0)->Width(), single);
}

TEST(WTTabsTest, RemovingTheFocusedTabFocusesTheFollowingOneOrTheNewLast)
{
    struct TCase
    {
        Integer Focused;
        QString Expected;
    };
    // After the removal, focus goes to the tab that slides into the freed index: removing 1 leaves
    // "Tab 2" at index 1. Removing the last tab, 3, has no follower, so the new last tab, "Tab 2",
    // takes over.
    const TCase cases[] = {{3, QStringLiteral("Tab 2")}, {1, QStringLiteral("Tab 2")}, {0, QStringLiteral("Tab 1")}};
    for (const TCase &c : cases) {
        TTabsFixture f(4);
        Integer changes = 0;
        f.Tabs->OnFocusedChanged = [&](TComponent *) { ++changes; };
        f.Tabs->SetFocusedItemIndex(c.Focused);
        // Giving the tab its focus may itself raise the event, so counting restarts just before
        // the removal.
        changes = 0;
        f.Tabs->Remove(c.Focused);
        ASSERT_EQ(f.Tabs->Count(), 3);
        // Compares the caption because the index alone can stay the same: it is 1 both before and
        // after tab 1 is removed.
        EXPECT_EQ(f.Tabs->GetTabByIndex(f.Tabs->FocusedItemIndex())->Caption(), c.Expected) << c.Focused;
        // One notification is expected even where the focused index keeps its number, since a
        // different tab is now behind it.
        EXPECT_EQ(changes, 1);
    }
}

TEST(WTTabsTest, ALeftPressOnACrossRemovesTheTabWithoutFocusingOrDragging)
{
    TTabsFixture f(3);
    f.Tabs->SetShowCloseButtons(true);
    f.Tabs->EnsureLayout();
    Integer index;
    TTabDispKind kind;
    const QPoint cross = f.CrossOf(2);
    // HitTestXY returns the tab and the part of it through index and kind. Checking them first
    // makes sure that the mouse events below really land on a cross.
    ASSERT_TRUE(f.Tabs->HitTestXY(cross.x(), cross.y(), index, kind));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(kind, tdkCloseBtn);
    const QPoint caption = f.Center(1);
    ASSERT_TRUE(f.Tabs->HitTestXY(caption.x(), caption.y(), index, kind));
    EXPECT_EQ(kind, tdkCaption);

    QTest::mousePress(f.W(), Qt::LeftButton, {}, cross);
    // Moves 30 pixels with the button held, which on a caption could begin a drag. Here the press
    // belongs to the cross, so no drag may follow.
    QTest::mouseMove(f.W(), cross + QPoint(30, 0));
    EXPECT_FALSE(f.Tabs->Dragging());
    QTest::mouseRelease(f.W(), Qt::LeftButton, {}, cross + QPoint(30, 0));
    EXPECT_EQ(f.Captions(), (std::vector<QString>{QStringLiteral("Tab 0"), QStringLiteral("Tab 1")}));
    // Tab 0 was focused from the start and stays so; the press on the third tab's cross must not
    // move the focus.
    EXPECT_EQ(f.Tabs->FocusedItemIndex(), 0);

    // An ordinary click afterwards must still focus a tab, so the press on the cross has left no
    // state behind that blocks the next one.
    QTest::mouseClick(f.W(), Qt::LeftButton, {}, f.Center(1));
    EXPECT_EQ(f.Tabs->FocusedItemIndex(), 1);
}

TEST(WTTabsTest, DraggingTabOneOntoTabThreeDropsItByTheHalfUnderThePointer)
{
    struct TCase
    {
        bool RightHalf;
        Integer NewIndex;
    };
    // Dropping on the right half puts the tab after tab 3, giving the order 0, 2, 3, 1, 4 and
    // index 3. On the left half it goes before tab 3, giving 0, 2, 1, 3, 4 and index 2, because
    // taking tab 1 out shifts the target down by one.
    for (const TCase &c : {TCase{true, 3}, TCase{false, 2}}) {
        TTabsFixture f(5, 600);
        Integer moved = 0;
        f.Tabs->OnTabMoved = [&](TComponent *) { ++moved; };
        const TRect target = f.Tabs->TabRect(3);
        // Three pixels inside either edge keeps the pointer on tab 3 and clearly in the chosen
        // half.
        const QPoint to(c.RightHalf ? target.Right - 3 : target.Left + 3, (target.Top + target.Bottom) / 2);
        QTest::mousePress(f.W(), Qt::LeftButton, {}, f.Center(1));
        // A first short move, 12 pixels from the press, lets the drag begin before the pointer
        // jumps to the target.
        QTest::mouseMove(f.W(), f.Center(1) + QPoint(12, 0));
        QTest::mouseMove(f.W(), to);
        ASSERT_TRUE(f.Tabs->Dragging());
        // Must stop the test on failure, since the next lines dereference the marker.
        ASSERT_NE(f.Tabs->MarkerDropPosition(), nullptr);
        EXPECT_EQ(f.Tabs->MarkerDropPosition()->ItemIndex, 3);
        // A negative Direction means a drop before the target tab, any other value a drop after
        // it.
        EXPECT_EQ(f.Tabs->MarkerDropPosition()->Direction < 0, !c.RightHalf);
        // The drop triangle is drawn on the target tab's edge, in light blue.
        const QImage img = RenderWidget(f.W());
        const Integer x = (c.RightHalf ? target.Right : target.Left) - 1;
        const TColor marker = ColorAt(img, x, target.Top + 3);
        // TColor keeps blue in the third byte, so the mask isolates that channel and the
        // comparison needs no shift.
        EXPECT_GT(marker & 0xFF0000, 0xC00000u) << std::hex << marker; // blue channel high
        QTest::mouseRelease(f.W(), Qt::LeftButton, {}, to);
        EXPECT_EQ(f.Tabs->GetTabByIndex(c.NewIndex)->Caption(), QStringLiteral("Tab 1")) << c.RightHalf;
        // The dragged tab has the focus at its new place, and the release also clears the marker
        // and reports the move once.
        EXPECT_EQ(f.Tabs->FocusedItemIndex(), c.NewIndex);
        EXPECT_EQ(f.Tabs->MarkerDropPosition(), nullptr);
        EXPECT_EQ(moved, 1);
    }
}

TEST(WTTabsTest, HomeEndAndArrowsMoveTheFocusedTab)
{
    TTabsFixture f(4);
    f.Tabs->SetFocus();
    // The window system may deliver focus late, and keys sent before that could miss the strip.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return f.Tabs->Focused(); }));
    struct TStep
    {
        Qt::Key Key;
        Integer Focused;
    };
    // The steps build on each other, each starting from the tab the previous one left focused.
    // Right on the last tab and Left on the first change nothing: the focus does not wrap around.
    const TStep steps[] = {{Qt::Key_End, 3}, {Qt::Key_Right, 3}, {Qt::Key_Left, 2}, {Qt::Key_Home, 0},
                           {Qt::Key_Left, 0}, {Qt::Key_Right, 1}};
    for (const TStep &s : steps) {
        QTest::keyClick(f.W(), s.Key);
        EXPECT_EQ(f.Tabs->FocusedItemIndex(), s.Focused) << s.Key;
    }
}

TEST(WTTabsTest, TheFocusedRowIsKeptAtTheBottom)
{
    TTabsFixture f(8, 150);
    // With a single row, the first and last row would be the same and the checks below would prove
    // nothing.
    ASSERT_GT(f.Tabs->LinesCount(), 1);
    const Integer last = f.Tabs->LinesCount() - 1;
    // Tab 0 has the focus at first, so its row is placed last and tab 7 lies in the top row.
    // Focusing tab 7 later makes the two tabs trade these rows.
    EXPECT_EQ(f.Tabs->GetTabByIndex(0)->LineNo(), last);
    EXPECT_EQ(f.Tabs->GetTabByIndex(7)->LineNo(), 0);
    // The strip sets its own height from the row count, replacing the 22 pixels given by the
    // fixture.
    EXPECT_EQ(f.Tabs->Height(), f.Tabs->LinesCount() * f.Tabs->LineHeight());
    f.Tabs->SetFocusedItemIndex(7);
    f.Tabs->EnsureLayout();
    EXPECT_EQ(f.Tabs->GetTabByIndex(7)->LineNo(), last);
    EXPECT_EQ(f.Tabs->GetTabByIndex(0)->LineNo(), 0);
}

TEST(WTTabsTest, TheHintIsTheCaptionOnlyWhenTheTabCutsIt)
{
    TTabsFixture f(0, 200);
    f.Tabs->AddTab(QStringLiteral("Short"));
    f.Tabs->AddTab(QStringLiteral("A very long caption that the quarter width cuts"));
    f.Tabs->EnsureLayout();
    // The short caption is tried first, while no hint has been set, so the text found after the
    // second move must come from the long tab.
    QTest::mouseMove(f.W(), f.Center(0));
    EXPECT_TRUE(f.Tabs->Hint.isEmpty());
    QTest::mouseMove(f.W(), f.Center(1));
    EXPECT_EQ(f.Tabs->Hint, QStringLiteral("A very long caption that the quarter width cuts"));
}

TEST(WTTabsTest, TheStripDrawsFocusHighlightDraftAndHotCross)
{
    TTabsFixture f(3);
    f.Tabs->SetShowCloseButtons(true);
    f.Tabs->GetTabByIndex(1)->SetCountUnreadMessages(2);
    f.Tabs->GetTabByIndex(2)->SetHasMsgDraft(true);
    f.Tabs->EnsureLayout();
    // Both counters count tabs, not messages: the two unread messages on tab 1 make one, and the
    // draft on tab 2 adds nothing.
    EXPECT_EQ(f.Tabs->getCountUnreadTab(), 1);
    EXPECT_EQ(f.Tabs->getCountBlinkTab_0IfOnlyActive(), 1);
    // The pointer has to be over the cross before rendering, as the hot look depends on it.
    QTest::mouseMove(f.W(), f.CrossOf(2));
    EXPECT_EQ(f.Tabs->UnderMouseCloseBtnIndex(), 2);
    const QImage img = RenderWidget(f.W());
    const TRect t0 = f.Tabs->TabRect(0), t1 = f.Tabs->TabRect(1), t2 = f.Tabs->TabRect(2);
    // Sampled close to the tab's top left corner, to read the fill and not the caption's text.
    EXPECT_EQ(ColorAt(img, t0.Left + 3, t0.Top + 3), f.Tabs->ColorFocused);
    EXPECT_EQ(ColorAt(img, t1.Left + 3, t1.Top + 4), RGBColor(0xE5, 0x7C, 0x0A));
    // The draft line runs across the caption part at 8/11 of the tab's height.
    const Integer y = (t2.Top + 1) + (t2.Bottom - t2.Top - 2) * 8 / 11 + 1;
    EXPECT_EQ(ColorAt(img, t2.Left + 8, y), RGBColor(0xFF, 0, 0));
    // The hot cross is framed dark red, its box centred in the tab's height.
    const Integer boxTop = (t2.Top + 1) + (t2.Bottom - t2.Top - 2 - 9) / 2;
    const TRect box = Rect(t2.Right - 1 - 4 - 9, boxTop, t2.Right - 1 - 4, boxTop + 9);
    Integer dark = 0;
    for (Integer x = box.Left; x < box.Right; ++x)
        dark += ColorAt(img, x, box.Top) == RGBColor(0x71, 0, 0) ? 1 : 0;
    // More than three of the nine pixels in the top edge are enough, so the corners may be drawn
    // differently.
    EXPECT_GT(dark, 3);
}

TEST(WTTabsTest, ADoubleClickOnATabImageClosesItWhenAsked)
{
    TResourceImages *res = AcquireResourceImages(16);
    const Integer image = res->GetImageIndex(QStringLiteral("DARVO_MAIN_MENU"), 3);
    ASSERT_GE(image, 0);
    struct TCase
    {
        TWTDblClickAction Action;
        bool OnImage;
        Integer Count;
    };
    // The tab closes only when both hold: the action is wtdcCloseUnderImage and the double click
    // is on the image. Each of the other two cases drops one of these conditions and must keep all
    // three tabs.
    const TCase cases[] = {{wtdcCloseUnderImage, true, 2}, {wtdcCloseUnderImage, false, 3}, {wtdcNone, true, 3}};
    for (const TCase &c : cases) {
        TTabsFixture f(0);
        f.Tabs->SetImages(res->ImageList());
        f.Tabs->DblClickAction = c.Action;
        for (Integer i = 0; i < 3; ++i)
            f.Tabs->AddTab(QStringLiteral("Tab %1").arg(i), image);
        f.Tabs->EnsureLayout();
        const TRect r = f.Tabs->TabRect(1);
        // The image is 16 pixels wide and starts 4 in from the left, so adding 8 reaches its
        // middle. No crosses are shown here, so 6 pixels from the right edge is still the caption.
        const QPoint at(c.OnImage ? r.Left + 4 + 8 : r.Right - 6, (r.Top + r.Bottom) / 2);
        Integer index;
        TTabDispKind kind;
        ASSERT_TRUE(f.Tabs->HitTestXY(at.x(), at.y(), index, kind));
        EXPECT_EQ(kind, c.OnImage ? tdkImage : tdkCaption);
        QTest::mouseDClick(f.W(), Qt::LeftButton, {}, at);
        EXPECT_EQ(f.Tabs->Count(), c.Count) << c.Action << c.OnImage;
    }
    // Matches the acquire for the same size. Each fixture ends with its loop pass, so no strip
    // refers to the image list any more.
    ReleaseResourceImages(16);
}

// A single row wider than the strip shows its scroll buttons at the right end, at both
// densities; clicks on the left arrow bring the tabs scrolled off to the left into view, one
// at a time, and the first one can then be clicked.
TEST(WTTabsTest, TheScrollButtonsOfAWideRowBringTheHiddenTabsIn)
{
    for (const Integer ppi : {96, 144}) {
        SCOPED_TRACE(ppi);
        TTabsFixture f(0, 400, false);
        // Scaling comes before the tabs are added, so their widths are worked out at the final
        // density.
        if (ppi != 96)
            f.Tabs->ScaleForPPI(ppi);
        for (Integer i = 0; i < 7; ++i)
            f.Tabs->AddTab(QStringLiteral("Переписка %1").arg(i));
        // Focusing the last tab scrolls the row to its end, which pushes the first tabs out on the
        // left.
        f.Tabs->SetFocusedItemIndex(6);
        f.Tabs->EnsureLayout();
        TWTSystemButton *left = f.Tabs->LeftScrollBtn(), *right = f.Tabs->RightScrollBtn();
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
        ASSERT_TRUE(left->Visible() && right->Visible());
        // The first tabs lie off to the left; the last one is in, left of the buttons.
        EXPECT_LT(f.Tabs->TabRect(0).Right, 0);
        EXPECT_LE(f.Tabs->TabRect(6).Right, left->Left());
        EXPECT_EQ(right->Left() + right->Width(), f.Tabs->ClientWidth());
        // The button is 18 pixels wide at 96 PPI and 18 * 144 / 96 = 27 at 144.
        EXPECT_EQ(left->Width(), 18 * ppi / 96);
        // Each arrow is enabled only while there is something to scroll to on its side. At the end
        // of the row that is the left one alone; after scrolling back it is the reverse.
        EXPECT_TRUE(left->Enabled());
        EXPECT_FALSE(right->Enabled());
        // The arrows are drawn: their boxes hold pixels other than the strip's colour.
        const QImage img = RenderWidget(f.W());
        for (TWTSystemButton *b : {left, right}) {
            Integer ink = 0;
            for (Integer x = b->Left(); x < b->Left() + b->Width(); ++x)
                for (Integer y = b->Top(); y < b->Top() + b->Height(); ++y)
                    ink += ColorAt(img, x, y) != clWhite ? 1 : 0;
            EXPECT_GT(ink, 4) << b->Name.toStdString();
        }
        const QPoint onLeft(left->Left() + left->Width() / 2, left->Top() + left->Height() / 2);
        for (Integer clicks = 0; f.Tabs->TabRect(0).Left < 0; ++clicks) {
            // Limits the loop to seven clicks, one per tab, so an arrow that does nothing fails
            // the test instead of hanging it.
            ASSERT_LT(clicks, 7) << "the left arrow does not bring the first tab in";
            const Integer before = f.Tabs->TabRect(0).Left;
            QTest::mouseClick(f.W(), Qt::LeftButton, {}, onLeft);
            f.Tabs->EnsureLayout();
            // Every click has to make progress, the last one included, which may move by less than
            // a full tab.
            EXPECT_GT(f.Tabs->TabRect(0).Left, before);
        }
        // The row stops exactly at the strip's left edge and leaves no gap before the first tab.
        EXPECT_EQ(f.Tabs->TabRect(0).Left, 0);
        // Scrolling leaves the focus alone, even though the focused tab may now be out of view.
        EXPECT_EQ(f.Tabs->FocusedItemIndex(), 6);
        EXPECT_FALSE(left->Enabled());
        EXPECT_TRUE(right->Enabled());
        QTest::mouseClick(f.W(), Qt::LeftButton, {}, f.Center(0));
        EXPECT_EQ(f.Tabs->FocusedItemIndex(), 0);
        // The right arrow goes back towards the last tab.
        const QPoint onRight(right->Left() + right->Width() / 2, right->Top() + right->Height() / 2);
        const Integer at = f.Tabs->TabRect(6).Left;
        QTest::mouseClick(f.W(), Qt::LeftButton, {}, onRight);
        f.Tabs->EnsureLayout();
        // Compares positions only, since one click need not bring the last tab fully in.
        EXPECT_LT(f.Tabs->TabRect(6).Left, at);
    }
}

// A row that fits shows no scroll buttons and no offset.
TEST(WTTabsTest, ARowThatFitsHasNoScrollButtons)
{
    TTabsFixture f(2, 400, false);
    // The button may not have been created at all or may exist hidden; the null test has to come
    // first.
    EXPECT_TRUE(f.Tabs->LeftScrollBtn() == nullptr || !f.Tabs->LeftScrollBtn()->Visible());
    EXPECT_EQ(f.Tabs->TabRect(0).Left, 0);
}
