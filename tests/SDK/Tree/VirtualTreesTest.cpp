// The tree control driven as a user drives it: clicks on buttons, checks and rows, keys,
// typing, drags between trees, in-place editing; and the node store under it (a virtual
// count of 100,000, heights, deletion, sorting, density).
#include "SDK/Tree/VirtualTrees.h"
#include "platform/DateTime.h"
#include "platform/ui/StdCtrls.h"
#include "tests/SDK/Tree/TreeTestKit.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

using treetest::TTreeForm;

namespace {

using TStringForm = TTreeForm<TVirtualStringTree>;

// A tree of 100,000 rows made by a count alone; the text is the node's index.
void MakeVirtualRows(TStringForm &f, Cardinal aCount)
{
    // The text is worked out from the node's Index on demand, so the rows need no stored strings.
    // Any text type but ttNormal gets an empty string.
    f.Tree->OnGetText = [](TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex, TVSTTextType aType, QString &aText) {
        aText = aType == ttNormal ? QStringLiteral("Row %1").arg(aNode->Index) : QString();
    };
    f.Tree->SetRootNodeCount(aCount);
}

} // namespace

// The form's InitCount runs on through the whole test without a reset, so each bound on it covers
// everything initialised so far, not just the last step.
TEST(VirtualTreesTest, AHundredThousandRowsInitialiseOnlyWhatIsShownAndScrollToTheEnd)
{
    TStringForm f(300, 200);
    MakeVirtualRows(f, 100000);
    EXPECT_EQ(f.Tree->TotalCount(), 100000u);
    // The total height is known before anything is painted, from the count and the default height:
    // with rows of 18 pixels it would be 1,800,000.
    EXPECT_EQ(f.Tree->RowsHeight(), 100000 * f.Tree->DefaultNodeHeight());
    f.Render();
    // The 2 allows for a row cut at the top and one cut at the bottom. With 200 pixels of rows 18
    // high, 200 / 18 gives 11 and the bound is 13.
    const int rowsOnScreen = f.Tree->RowsRect().Height() / f.Tree->DefaultNodeHeight() + 2;
    EXPECT_GT(f.InitCount, 0);
    EXPECT_LE(f.InitCount, rowsOnScreen);

    // Keys go to the end and a page back, initialising rows near where they land only.
    f.Tree->SetFocus();
    QTest::keyClick(f.W(), Qt::Key_End);
    ASSERT_NE(f.Tree->FocusedNode(), nullptr);
    EXPECT_EQ(f.Tree->FocusedNode()->Index, 99999u);
    // OffsetY goes negative as the tree scrolls down, hence the minus. At the very end the
    // distance scrolled is the whole height less the height of the view.
    EXPECT_EQ(-f.Tree->OffsetY(), f.Tree->RowsHeight() - f.Tree->RowsRect().Height());
    QTest::keyClick(f.W(), Qt::Key_PageUp);
    EXPECT_LT(f.Tree->FocusedNode()->Index, 99999u);
    // The page is checked loosely, between 99981 and 99998, so the test does not depend on how
    // many rows make up a page.
    EXPECT_GT(f.Tree->FocusedNode()->Index, 99980u);
    f.Render();
    // Four screens cover the first paint, the landing at the end and the page back. An
    // initialisation of the rows passed over on the way would go far beyond it.
    EXPECT_LE(f.InitCount, 4 * rowsOnScreen);

    // A click selects the row under the pointer.
    PVirtualNode top = f.Tree->TopNode();
    ASSERT_NE(top, nullptr);
    // The tree is still scrolled near its end here, so the click also proves that a point is
    // turned into a row with the scroll offset counted in.
    f.Click(f.LabelPoint(top));
    EXPECT_TRUE(f.Tree->Selected(top));
    EXPECT_EQ(f.Tree->FocusedNode(), top);
    EXPECT_EQ(f.Tree->SelectedCount(), 1u);
}

TEST(VirtualTreesTest, ButtonsKeysAndDoubleClicksExpandAndCollapse)
{
    TStringForm f;
    PVirtualNode a = f.Add(nullptr, QStringLiteral("Alpha"));
    f.Add(a, QStringLiteral("a1"));
    f.Add(a, QStringLiteral("a2"));
    f.Add(nullptr, QStringLiteral("Beta"));
    int expanded = 0, collapsed = 0;
    f.Tree->OnExpanded = [&](TBaseVirtualTree *, PVirtualNode) { ++expanded; };
    f.Tree->OnCollapsed = [&](TBaseVirtualTree *, PVirtualNode) { ++collapsed; };
    const Integer row = f.Tree->DefaultNodeHeight();
    // Children of a closed node add no height: two roots give 2 rows now, and 4 once Alpha shows
    // a1 and a2.
    EXPECT_EQ(f.Tree->RowsHeight(), 2 * row);

    f.Click(f.ButtonPoint(a));
    EXPECT_TRUE(f.Tree->Expanded(a));
    EXPECT_EQ(f.Tree->RowsHeight(), 4 * row);
    EXPECT_EQ(f.Tree->FocusedNode(), nullptr); // the button toggles without focusing
    f.Click(f.ButtonPoint(a));
    EXPECT_FALSE(f.Tree->Expanded(a));
    EXPECT_EQ(f.Tree->RowsHeight(), 2 * row);

    // The keys below act on the focused node, and the button clicks above left none focused, so a
    // click on the label has to come first.
    f.Click(f.LabelPoint(a));
    // Right does one thing at a time: on a closed node it opens it and leaves the focus, on an
    // open one it steps to the first child. Left mirrors this, going from child to parent first
    // and closing the parent on the next press.
    QTest::keyClick(f.W(), Qt::Key_Right);
    EXPECT_TRUE(f.Tree->Expanded(a));
    QTest::keyClick(f.W(), Qt::Key_Right); // into the first child
    EXPECT_EQ(f.Tree->FocusedNode(), a->FirstChild);
    QTest::keyClick(f.W(), Qt::Key_Left); // back to the parent
    EXPECT_EQ(f.Tree->FocusedNode(), a);
    QTest::keyClick(f.W(), Qt::Key_Left);
    EXPECT_FALSE(f.Tree->Expanded(a));

    QTest::mouseDClick(f.W(), Qt::LeftButton, {}, f.LabelPoint(a));
    EXPECT_TRUE(f.Tree->Expanded(a));
    // Opened by the button, by Right and by the double click, which makes 3; closed by the button
    // and by Left, which makes 2. A toggle that fired its event twice would show here.
    EXPECT_EQ(expanded, 3);
    EXPECT_EQ(collapsed, 2);
}

TEST(VirtualTreesTest, ChildrenOfANodeAreAskedForOnceWhenItFirstOpens)
{
    TStringForm f;
    int asked = 0;
    // A null parent marks a top-level node, so just the two roots claim children. The nodes below
    // them get no such state, which ends the tree at two levels.
    f.Tree->OnInitNode = [](TBaseVirtualTree *, PVirtualNode aParent, PVirtualNode, TVirtualNodeInitStates &aStates) {
        if (!aParent)
            aStates |= ivsHasChildren;
    };
    // The claim of children and their number come apart: OnInitNode is enough to draw a button,
    // and the count is asked for here when the node opens.
    f.Tree->OnInitChildren = [&](TBaseVirtualTree *, PVirtualNode, Cardinal &aCount) {
        ++asked;
        aCount = 5;
    };
    f.Tree->SetRootNodeCount(2);
    f.Render();
    PVirtualNode first = f.Tree->GetFirst();
    // Painting has initialised the roots by now, yet has not asked for their children.
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(f.Tree->HasChildren(first));
    f.Click(f.ButtonPoint(first));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.Tree->ChildCount(first), 5u);
    // One click closes the node and the next opens it again. The five children made the first time
    // are kept, so the second opening asks nothing.
    f.Click(f.ButtonPoint(first));
    f.Click(f.ButtonPoint(first));
    EXPECT_EQ(asked, 1);
    // Two roots and the five children of the open one.
    EXPECT_EQ(f.Tree->RowsHeight(), 7 * f.Tree->DefaultNodeHeight());
}

TEST(VirtualTreesTest, CheckBoxesFollowClicksAndSpaceAndTriStateParentsFollowTheirChildren)
{
    TStringForm f;
    // The setter replaces the whole set of options, so the new one is joined to those already on.
    f.Tree->TreeOptions().SetMiscOptions(f.Tree->TreeOptions().MiscOptions() | toCheckSupport);
    PVirtualNode p = f.Add(nullptr, QStringLiteral("Group"));
    PVirtualNode c1 = f.Add(p, QStringLiteral("First"));
    PVirtualNode c2 = f.Add(p, QStringLiteral("Second"));
    for (PVirtualNode n : {p, c1, c2})
        f.Tree->SetCheckType(n, ctTriStateCheckBox);
    // The children must be on show before their boxes can be clicked.
    f.Tree->SetExpanded(p, true);
    int checked = 0;
    f.Tree->OnChecked = [&](TBaseVirtualTree *, PVirtualNode) { ++checked; };

    f.Click(f.CheckPoint(c1));
    EXPECT_EQ(f.Tree->CheckState(c1), csCheckedNormal);
    // One child of two is checked, so the parent is neither on nor off. Once the second follows,
    // it turns fully checked without being clicked itself.
    EXPECT_EQ(f.Tree->CheckState(p), csMixedNormal);

    f.Click(f.LabelPoint(c2)); // focus, no check
    EXPECT_EQ(f.Tree->CheckState(c2), csUncheckedNormal);
    QTest::keyClick(f.W(), Qt::Key_Space);
    EXPECT_EQ(f.Tree->CheckState(c2), csCheckedNormal);
    EXPECT_EQ(f.Tree->CheckState(p), csCheckedNormal);

    // A click on a fully checked parent clears it and carries the new state down to both children.
    f.Click(f.CheckPoint(p));
    EXPECT_EQ(f.Tree->CheckState(p), csUncheckedNormal);
    EXPECT_EQ(f.Tree->CheckState(c1), csUncheckedNormal);
    EXPECT_EQ(f.Tree->CheckState(c2), csUncheckedNormal);
    // One event for each act of the user: the click on c1, Space on c2 and the click on p. The
    // states that changed as a consequence, in the parent and then in the children, are not
    // reported.
    EXPECT_EQ(checked, 3);

    // A press that leaves the box before the release checks nothing.
    QTest::mousePress(f.W(), Qt::LeftButton, {}, f.CheckPoint(c1));
    QTest::mouseRelease(f.W(), Qt::LeftButton, {}, f.LabelPoint(c2) + QPoint(30, 0));
    EXPECT_EQ(f.Tree->CheckState(c1), csUncheckedNormal);

    // The check mark is drawn: the box's middle is ink once checked.
    const QPoint mid = f.CheckPoint(c1);
    // The colour is taken while c1 is unchecked, as the press that left its box changed nothing.
    // The picture must be rendered anew after the click for the comparison to mean anything.
    const TColor before = kyttest::ColorAt(f.Render(), mid.x(), mid.y());
    f.Click(mid);
    EXPECT_NE(kyttest::ColorAt(f.Render(), mid.x(), mid.y()), before);
}

// Neither click switches a button off by itself: checking b has to clear a, its sibling at the top
// level.
TEST(VirtualTreesTest, RadioButtonsOfOneParentAreOnOneAtATime)
{
    TStringForm f;
    f.Tree->TreeOptions().SetMiscOptions(f.Tree->TreeOptions().MiscOptions() | toCheckSupport);
    PVirtualNode a = f.Add(nullptr, QStringLiteral("Mail"));
    PVirtualNode b = f.Add(nullptr, QStringLiteral("Phone"));
    f.Tree->SetCheckType(a, ctRadioButton);
    f.Tree->SetCheckType(b, ctRadioButton);
    f.Click(f.CheckPoint(a));
    f.Click(f.CheckPoint(b));
    EXPECT_EQ(f.Tree->CheckState(a), csUncheckedNormal);
    EXPECT_EQ(f.Tree->CheckState(b), csCheckedNormal);
}

TEST(VirtualTreesTest, ClicksAndArrowsMoveFocusAndSelection)
{
    TStringForm f;
    // The options are replaced here, not added to, so multiple selection is the one selection
    // option on.
    f.Tree->TreeOptions().SetSelectionOptions(toMultiSelect);
    std::vector<PVirtualNode> n;
    for (const char *t : {"one", "two", "three", "four", "five"})
        n.push_back(f.Add(nullptr, QString::fromLatin1(t)));
    std::vector<PVirtualNode> focusChanges;
    f.Tree->OnFocusChanged = [&](TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex) {
        focusChanges.push_back(aNode);
    };
    f.Click(f.LabelPoint(n[0]));
    // Ctrl adds the third row to the first one and moves the focus there. It also becomes the row
    // from which the next Shift click measures its range.
    f.Click(f.LabelPoint(n[2]), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(f.Tree->SelectedCount(), 2u);
    EXPECT_EQ(f.Tree->GetSortedSelection(), (std::vector<PVirtualNode>{n[0], n[2]}));
    // Shift selects from the third row, where the last Ctrl click was, to the fifth, and drops the
    // first row, which lies outside that range.
    f.Click(f.LabelPoint(n[4]), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(f.Tree->GetSortedSelection(), (std::vector<PVirtualNode>{n[2], n[3], n[4]}));
    // An arrow without modifiers moves the focus from the fifth row to the fourth and shrinks the
    // selection to that row alone.
    QTest::keyClick(f.W(), Qt::Key_Up);
    EXPECT_EQ(f.Tree->FocusedNode(), n[3]);
    EXPECT_EQ(f.Tree->GetSortedSelection(), (std::vector<PVirtualNode>{n[3]}));
    // Each click and the key moved the focus once, so there is one entry for each, in order, and
    // none repeated.
    EXPECT_EQ(focusChanges, (std::vector<PVirtualNode>{n[0], n[2], n[4], n[3]}));

    // The focused, selected row shows the highlight; the others the window colour.
    const QImage img = f.Render();
    const QPoint sel = f.LabelPoint(n[3]);
    // The point lies one pixel under the top of the text rectangle, to meet background and not a
    // letter. The way through QColor turns the system colour constant into the plain colour value
    // that a pixel can be compared with.
    EXPECT_EQ(kyttest::ColorAt(img, sel.x() - 2, f.Tree->GetDisplayRect(n[3], NoColumn, true).Top + 1),
              QColorToTColor(TColorToQColor(clHighlight)));
    const QPoint other = f.LabelPoint(n[1]);
    EXPECT_EQ(kyttest::ColorAt(img, other.x() - 2, f.Tree->GetDisplayRect(n[1], NoColumn, true).Top + 1),
              QColorToTColor(TColorToQColor(clWindow)));
}

TEST(VirtualTreesTest, TypingSearchesByPrefixAndStartsOverAfterAPause)
{
    UInt64 now = 1000000;
    // The clock reads now by reference, so adding to it later moves the tree's time without any
    // waiting.
    SetTickCountOverride([&] { return now; });
    // The override refers to a local variable and must be gone before that variable is. Locals are
    // destroyed in reverse order: the tree first, still on the test clock, then this guard, then
    // now.
    const kyttest::TScopeExit restore([] { SetTickCountOverride(nullptr); });
    TStringForm f;
    f.Tree->SetIncrementalSearch(isAll);
    std::vector<PVirtualNode> n;
    for (const char *t : {"apple", "banana", "blueberry", "cherry"})
        n.push_back(f.Add(nullptr, QString::fromLatin1(t)));
    f.Tree->SetFocus();
    QTest::keyClicks(f.W(), QStringLiteral("b"));
    EXPECT_EQ(f.Tree->FocusedNode(), n[1]);
    // Typed without a pause, the letter joins the one before it: the search is for "bl", which
    // passes over banana and finds blueberry.
    QTest::keyClicks(f.W(), QStringLiteral("l"));
    EXPECT_EQ(f.Tree->FocusedNode(), n[2]);
    EXPECT_TRUE(f.Tree->Selected(n[2]));
    // One tick past the timeout drops the text typed so far, so the next key searches for "c" and
    // not for "blc".
    now += vtlooks::IncrementalSearchTimeout + 1;
    QTest::keyClicks(f.W(), QStringLiteral("c"));
    EXPECT_EQ(f.Tree->FocusedNode(), n[3]);
    // Within the pause a text nothing starts with leaves the focus where it is.
    QTest::keyClicks(f.W(), QStringLiteral("x"));
    EXPECT_EQ(f.Tree->FocusedNode(), n[3]);
    now += vtlooks::IncrementalSearchTimeout + 1;
    QTest::keyClicks(f.W(), QStringLiteral("b"));
    EXPECT_EQ(f.Tree->FocusedNode(), n[1]); // round the end to the first "b"
    now += vtlooks::IncrementalSearchTimeout + 1;
    QTest::keyClicks(f.W(), QStringLiteral("b"));
    EXPECT_EQ(f.Tree->FocusedNode(), n[2]); // the same letter again steps on
}

TEST(VirtualTreesTest, HitTestNamesThePartsOfARow)
{
    TStringForm f;
    f.Tree->TreeOptions().SetMiscOptions(f.Tree->TreeOptions().MiscOptions() | toCheckSupport);
    PVirtualNode p = f.Add(nullptr, QStringLiteral("Parent"));
    PVirtualNode c = f.Add(p, QStringLiteral("Child"));
    f.Tree->SetCheckType(p, ctCheckBox);
    f.Tree->SetExpanded(p, true);
    // Has holds the positions that must be reported for the point. Others may come with them,
    // which is why the check below masks the answer with Has before comparing.
    struct TCase
    {
        QPoint At;
        PVirtualNode Node;
        THitPositions Has;
    };
    // The child's text rectangle gives the points that the form has no helper for: 20 pixels past
    // its right edge, and 2 pixels from the left of the tree at the height of the same row.
    const TRect label = f.Tree->GetDisplayRect(c, NoColumn, true);
    // The last point, just above the bottom of the tree, is empty because two rows do not fill it.
    const TCase cases[] = {
        {f.ButtonPoint(p), p, hiOnItemButton},
        {f.CheckPoint(p), p, hiOnItemCheckbox | hiOnItem},
        {f.LabelPoint(c), c, hiOnItemLabel | hiOnItem},
        {QPoint(label.Right + 20, (label.Top + label.Bottom) / 2), c, hiOnItemRight},
        {QPoint(2, (label.Top + label.Bottom) / 2), c, hiOnItemIndent},
        {QPoint(20, f.Tree->RowsRect().Bottom - 2), nullptr, hiNowhere},
    };
    for (const TCase &k : cases) {
        THitInfo hit;
        f.Tree->GetHitTestInfoAt(k.At.x(), k.At.y(), true, hit);
        EXPECT_EQ(hit.HitNode, k.Node) << k.At.x() << "," << k.At.y();
        EXPECT_EQ(hit.HitPositions & k.Has, k.Has) << k.At.x() << "," << k.At.y();
    }
}

TEST(VirtualTreesTest, TooltipModeShowsTheWholeTextOfACutCellOnly)
{
    // The form is made narrow so that the long name is cut while the short one still fits; the
    // test rests on that difference.
    TStringForm f(200, 120);
    f.Tree->ShowHint = true;
    // The tree's own ShowHint has to count, not the one of its parent.
    f.Tree->ParentShowHint = false;
    f.Tree->HintMode = hmTooltip;
    PVirtualNode longNode = f.Add(nullptr, QStringLiteral("A very long name that cannot fit into the row"));
    PVirtualNode shortNode = f.Add(nullptr, QStringLiteral("Short"));
    const QPoint l = f.LabelPoint(longNode);
    // A fatal check, since the next line reads the caption of the hint window, which is there once
    // the hint has been shown. The point is given in screen coordinates.
    ASSERT_TRUE(Application().ActivateHint(f.Tree, f.Tree->ClientToScreen(Point(l.x(), l.y()))));
    EXPECT_EQ(Application().HintWindow()->Caption(), QStringLiteral("A very long name that cannot fit into the row"));
    const QPoint s = f.LabelPoint(shortNode);
    EXPECT_FALSE(Application().ActivateHint(f.Tree, f.Tree->ClientToScreen(Point(s.x(), s.y()))));
    // The application object is shared by the tests, so the hint is taken down and not left for
    // the next one.
    Application().CancelHint();
}

TEST(VirtualTreesTest, ANodeDraggedToAnotherTreeIsDroppedOnTheNodeUnderThePointer)
{
    auto form = std::make_unique<TForm>();
    form->SetBounds(0, 0, 400, 200);
    kyttest::UseTestFont(form->Font(), -13);
    auto *from = new TVirtualStringTree();
    auto *to = new TVirtualStringTree();
    for (auto *t : {from, to}) {
        t->SetParent(form.get());
        t->SetBorderStyle(bsNone);
        t->OnGetText = [](TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex, TVSTTextType, QString &aText) {
            aText = QStringLiteral("Item %1").arg(aNode->Index);
        };
        t->SetRootNodeCount(5);
    }
    from->SetBounds(0, 0, 200, 200);
    to->SetBounds(200, 0, 200, 200);
    from->DragType = dtVCL;
    // The handler allows a drag from any row; the source tree alone has it, and the target tree
    // just receives.
    from->OnDragAllowed = [](TBaseVirtualTree *, PVirtualNode, TColumnIndex, bool &aAllowed) { aAllowed = true; };
    PVirtualNode dropped = nullptr;
    TDropMode droppedMode = dmNowhere;
    TComponent *source = nullptr;
    int overs = 0;
    to->OnDragOver = [&](TBaseVirtualTree *, TComponent *aSource, TShiftState, TDragState, const TPoint &, TDropMode,
                         Integer &, bool &aAccept) {
        // The source is compared with the first tree, so a drag from anywhere else would be
        // refused.
        ++overs;
        aAccept = aSource == from;
    };
    to->OnDragDrop = [&](TBaseVirtualTree *aSender, TComponent *aSource, TShiftState, const TPoint &, Integer &,
                         TDropMode aMode) {
        source = aSource;
        // The target node is read inside the handler because the tree forgets it when the drop is
        // over, as the last check of the test shows.
        dropped = aSender->DropTargetNode();
        droppedMode = aMode;
    };
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    const Integer h = from->DefaultNodeHeight();
    const QPoint start(40, h + h / 2);          // on the text of "Item 1"
    // Both points are in the source tree's coordinates, which match the form's as that tree sits
    // at 0, 0. The target begins at x 200, so 240 is 40 pixels into it. With h of 18 the y is 63,
    // halfway down row 3, and the middle of a row means a drop on the node and not beside it.
    const QPoint over(200 + 40, 3 * h + h / 2); // the middle of the target's "Item 3"
    QTest::mousePress(from->Widget(), Qt::LeftButton, {}, start);
    // The first move goes just past the drag threshold. A shorter one would still count as a click
    // and no drag would begin.
    QTest::mouseMove(from->Widget(), start + QPoint(DragThreshold() + 2, 0));
    ASSERT_TRUE(from->Dragging());
    // The move is sent to the source's widget though the pointer is over the other tree, as the
    // widget that took the press goes on receiving the mouse until the release.
    QTest::mouseMove(from->Widget(), over);
    EXPECT_GT(overs, 0);
    EXPECT_EQ(to->DropTargetNode(), to->GetFirst()->NextSibling->NextSibling->NextSibling);
    QTest::mouseRelease(from->Widget(), Qt::LeftButton, {}, over);
    EXPECT_EQ(source, from);
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->Index, 3u);
    EXPECT_EQ(droppedMode, dmOnNode);
    EXPECT_EQ(to->DropTargetNode(), nullptr);
}

TEST(VirtualTreesTest, F2EditsTheFocusedCellEnterKeepsAndEscapeDropsTheText)
{
    TStringForm f;
    f.Tree->TreeOptions().SetMiscOptions(f.Tree->TreeOptions().MiscOptions() | toEditable);
    PVirtualNode n = f.Add(nullptr, QStringLiteral("Old name"));
    QString newText;
    // The tree asks its owner for texts, so the new one must be written to the owner's rows here,
    // or the cell would show the old name again. The copy in newText tells whether the handler was
    // called.
    f.Tree->OnNewText = [&](TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex, const QString &aText) {
        newText = aText;
        f.Rows[f.RowOf(aNode)][0] = aText;
    };
    f.Click(f.LabelPoint(n));
    QTest::keyClick(f.W(), Qt::Key_F2);
    ASSERT_TRUE(f.Tree->IsEditing());
    TCustomEdit *edit = f.Tree->EditControl();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Text(), QStringLiteral("Old name"));
    EXPECT_EQ(edit->SelLength(), 8); // all of it, ready to be typed over
    QTest::keyClicks(edit->Widget(), QStringLiteral("New"));
    QTest::keyClick(edit->Widget(), Qt::Key_Return);
    EXPECT_FALSE(f.Tree->IsEditing());
    EXPECT_EQ(newText, QStringLiteral("New"));
    EXPECT_EQ(f.Tree->Text(n, NoColumn), QStringLiteral("New"));

    // Cleared so that a text found here after Escape could come just from the second edit.
    newText.clear();
    QTest::keyClick(f.W(), Qt::Key_F2);
    QTest::keyClicks(edit->Widget(), QStringLiteral("Other"));
    QTest::keyClick(edit->Widget(), Qt::Key_Escape);
    EXPECT_FALSE(f.Tree->IsEditing());
    EXPECT_TRUE(newText.isEmpty());
}

TEST(VirtualTreesTest, DeletingAndMovingKeepHeightsCountsAndOwnerDataInStep)
{
    TStringForm f;
    PVirtualNode a = f.Add(nullptr, QStringLiteral("A"));
    PVirtualNode b = f.Add(nullptr, QStringLiteral("B"));
    for (int i = 0; i < 4; ++i)
        f.Add(a, QStringLiteral("a%1").arg(i));
    f.Tree->SetExpanded(a, true);
    const Integer row = f.Tree->DefaultNodeHeight();
    // A, its four children and B.
    EXPECT_EQ(f.Tree->RowsHeight(), 6 * row);
    // From here a0 counts as two rows: 7 in all, then 6 when a3 is hidden. That leaves 5 visible
    // nodes, since VisibleCount counts nodes and not their height.
    f.Tree->SetNodeHeight(a->FirstChild, 2 * row);
    EXPECT_EQ(f.Tree->RowsHeight(), 7 * row);
    f.Tree->SetIsVisible(a->LastChild, false);
    EXPECT_EQ(f.Tree->RowsHeight(), 6 * row);
    EXPECT_EQ(f.Tree->VisibleCount(), 5u);

    f.Tree->MoveTo(a->FirstChild, b, amAddChildLast, false);
    EXPECT_EQ(f.Tree->ChildCount(a), 3u);
    EXPECT_EQ(f.Tree->ChildCount(b), 1u);
    // What is left on show is A, a1, a2 and B. Opening B brings back a0 with its double height, so
    // 4 becomes 6.
    EXPECT_EQ(f.Tree->RowsHeight(), 4 * row); // the moved row is under collapsed B
    f.Tree->SetExpanded(b, true);
    EXPECT_EQ(f.Tree->RowsHeight(), 6 * row);

    // Deleting A takes a1, a2 and the hidden a3 with it, so 4 nodes are freed; the move before
    // freed none. B and a0 remain, 1 + 2 rows high, and B's index closes up to 0.
    f.Tree->DeleteNode(a);
    EXPECT_EQ(f.Tree->TotalCount(), 2u);
    EXPECT_EQ(f.Tree->RowsHeight(), 3 * row);
    EXPECT_EQ(f.FreeCount, 4);
    EXPECT_EQ(b->Index, 0u);
    f.Tree->Clear();
    EXPECT_EQ(f.FreeCount, 6);
    EXPECT_EQ(f.Tree->RowsHeight(), 0);
    EXPECT_EQ(f.Tree->GetNodeAt(10, f.Tree->RowsRect().Top + 2), nullptr);
}

// A row's top is the height of the shown rows above it, whichever row of a long list and
// whatever is open, hidden or taller above it, before and after the rows change.
TEST(VirtualTreesTest, TheTopOfEveryShownRowIsTheHeightOfTheShownRowsAboveIt)
{
    TStringForm f;
    const Integer row = f.Tree->DefaultNodeHeight();
    std::vector<PVirtualNode> groups;
    for (int g = 0; g < 5; ++g) {
        PVirtualNode group = f.Add(nullptr, QStringLiteral("G%1").arg(g));
        groups.push_back(group);
        // Children 0, 9 and so on to 63 get a child of their own, 8 in each group. Every group but
        // the third is opened, so 5 + 4 * 70 = 285 rows are shown at first.
        for (int i = 0; i < 70; ++i) {
            PVirtualNode child = f.Add(group, QStringLiteral("c%1").arg(i));
            if (i % 9 == 0)
                f.Add(child, QStringLiteral("d%1").arg(i));
        }
        f.Tree->SetExpanded(group, g != 2);
    }
    const auto expectTops = [&](const char *aStage) {
        Integer top = 0;
        int rows = 0;
        for (PVirtualNode n = f.Tree->GetFirstVisible(); n; n = f.Tree->GetNextVisible(n), ++rows) {
            // The expected top is summed up here row by row, apart from the tree's own reckoning.
            // A failure leaves this lambda alone, so the later stages are still tried.
            ASSERT_EQ(f.Tree->GetNodeTop(n), top) << aStage << ", row " << rows;
            top += n->NodeHeight;
        }
        EXPECT_EQ(top, f.Tree->RowsHeight()) << aStage;
        // Guards against a walk that ends early and so checks little. The fewest rows come at the
        // last stage: 4 groups, 69 children in the fourth and 70 + 8 rows in the fifth, 151 in
        // all.
        EXPECT_GT(rows, 140) << aStage;
    };
    expectTops("as made");
    f.Tree->SetExpanded(groups[0]->FirstChild, true);
    for (PVirtualNode c = groups[4]->FirstChild; c; c = c->NextSibling)
        if (c->FirstChild)
            f.Tree->SetExpanded(c, true);
    f.Tree->SetNodeHeight(groups[1]->FirstChild->NextSibling, 3 * row);
    f.Tree->SetIsVisible(groups[3]->FirstChild, false);
    expectTops("after opening, a taller row and a hidden one");
    f.Tree->DeleteNode(groups[1]);
    f.Tree->SetExpanded(groups[0], false);
    expectTops("after a delete and a collapse");
}

// Nodes share blocks and take the slots of freed ones: a node made after the data size grew
// has room for the new size (the sanitizer catches a write past it), and a node made where
// another was starts with its data cleared.
TEST(VirtualTreesTest, NodesMadeWhereOthersWereFreedStartClearAndHaveRoomForTheDataSize)
{
    TStringForm f;
    f.Tree->SetRootNodeCount(100);
    // The whole data area of each node is filled with a byte other than zero, so that a slot
    // reused without clearing would be noticed below.
    for (PVirtualNode n = f.Tree->RootNode()->FirstChild; n; n = n->NextSibling)
        std::memset(f.Tree->GetNodeData(n), 0xAB, static_cast<size_t>(f.Tree->NodeDataSize()));
    // A count of 0 frees all the nodes, and the next hundred can then take their slots.
    f.Tree->SetRootNodeCount(0);
    f.Tree->SetRootNodeCount(100);
    for (PVirtualNode n = f.Tree->RootNode()->FirstChild; n; n = n->NextSibling) {
        const auto *data = static_cast<const unsigned char *>(f.Tree->GetNodeData(n));
        ASSERT_TRUE(std::all_of(data, data + f.Tree->NodeDataSize(), [](unsigned char c) { return c == 0; }));
    }
    // The sizes go up, down and up again, so blocks laid out for one size cannot serve for the
    // next. Changing the size empties the tree, which is why the rows are made again each time.
    for (const Integer size : {Integer{256}, Integer{8}, Integer{64}}) {
        f.Tree->SetNodeDataSize(size);
        EXPECT_EQ(f.Tree->TotalCount(), 0u);
        f.Tree->SetRootNodeCount(300);
        for (PVirtualNode n = f.Tree->RootNode()->FirstChild; n; n = n->NextSibling)
            std::memset(f.Tree->GetNodeData(n), 0xCD, static_cast<size_t>(size));
        PVirtualNode last = f.Tree->RootNode()->LastChild;
        // The last byte of the last node is the one that too small a slot would lose first.
        EXPECT_EQ(static_cast<const unsigned char *>(f.Tree->GetNodeData(last))[size - 1], 0xCD);
        EXPECT_EQ(f.Tree->TotalCount(), 300u);
    }
}

TEST(VirtualTreesTest, AutoSortOrdersAddedNodesByTheOwnersCompareOnceTheBatchEnds)
{
    TStringForm f;
    f.Tree->TreeOptions().SetAutoOptions(f.Tree->TreeOptions().AutoOptions() | toAutoSort);
    int compares = 0;
    f.Tree->OnCompareNodes = [&](TBaseVirtualTree *, PVirtualNode a, PVirtualNode b, TColumnIndex, Integer &r) {
        ++compares;
        r = QString::compare(f.Rows[f.RowOf(a)][0], f.Rows[f.RowOf(b)][0]);
    };
    f.Tree->BeginUpdate();
    for (const char *t : {"pear", "apple", "fig"})
        f.Add(nullptr, QString::fromLatin1(t));
    // Inside the batch the nodes are added unsorted; the sort waits for EndUpdate, so three
    // additions cost one sort.
    EXPECT_EQ(compares, 0);
    f.Tree->EndUpdate();
    QStringList order;
    for (PVirtualNode n = f.Tree->GetFirst(); n; n = n->NextSibling)
        order << f.Tree->Text(n, NoColumn);
    EXPECT_EQ(order, (QStringList{"apple", "fig", "pear"}));
    // Outside a batch a new direction sorts the tree at once.
    f.Tree->Header().SetSortDirection(sdDescending);
    EXPECT_EQ(f.Tree->Text(f.Tree->GetFirst(), NoColumn), QStringLiteral("pear"));
}

// With sort keys each node's key is asked once, the compare never; keys that tie keep the
// nodes' order; a node without a key leaves the whole sort to the compare.
TEST(VirtualTreesTest, SortKeysOrderTheChildrenWithoutTheCompareUnlessANodeHasNone)
{
    TStringForm f;
    f.Tree->TreeOptions().SetAutoOptions(f.Tree->TreeOptions().AutoOptions() | toAutoSort);
    int compares = 0, keys = 0;
    f.Tree->OnCompareNodes = [&](TBaseVirtualTree *, PVirtualNode a, PVirtualNode b, TColumnIndex, Integer &r) {
        ++compares;
        // The compare ignores case just as the keys below do by lowering it, so both ways of
        // sorting agree on the order.
        r = QString::compare(f.Rows[f.RowOf(a)][0], f.Rows[f.RowOf(b)][0], Qt::CaseInsensitive);
    };
    f.Tree->OnGetSortKey = [&](TBaseVirtualTree *, PVirtualNode n, TColumnIndex, TVTSortKey &k, bool &have) {
        ++keys;
        const QString text = f.Rows[f.RowOf(n)][0];
        // With have set to false the node offers no key, whatever k holds.
        have = text != QStringLiteral("none");
        k.Rank[0] = text.startsWith(u'!') ? 0 : 1; // marked rows first
        k.Text = text.toLower().toStdU32String();
    };
    const auto order = [&] {
        QStringList o;
        for (PVirtualNode n = f.Tree->GetFirst(); n; n = n->NextSibling)
            o << f.Tree->Text(n, NoColumn);
        return o;
    };
    f.Tree->BeginUpdate();
    for (const char *t : {"pear", "Fig", "!zed", "apple", "fig"})
        f.Add(nullptr, QString::fromLatin1(t));
    f.Tree->EndUpdate();
    EXPECT_EQ(order(), (QStringList{"!zed", "apple", "Fig", "fig", "pear"}));
    EXPECT_EQ(keys, 5);
    EXPECT_EQ(compares, 0);
    f.Tree->Header().SetSortDirection(sdDescending);
    // This is not the ascending list read backwards: "Fig" and "fig" have equal keys and keep
    // their order in either direction.
    EXPECT_EQ(order(), (QStringList{"pear", "Fig", "fig", "apple", "!zed"}));
    EXPECT_EQ(compares, 0);

    f.Tree->Header().SetSortDirection(sdAscending);
    f.Tree->BeginUpdate();
    f.Add(nullptr, QStringLiteral("none"));
    f.Tree->EndUpdate();
    // One node without a key is enough to bring in the compare for all six.
    EXPECT_GT(compares, 0);
    EXPECT_EQ(order(), (QStringList{"!zed", "apple", "Fig", "fig", "none", "pear"}));
}

TEST(VirtualTreesTest, HeaderClicksReportTheColumnAndDraggingItsEdgeResizesIt)
{
    TStringForm f(300, 150);
    f.Tree->Header().SetOptions(f.Tree->Header().Options() | hoVisible);
    f.Tree->Header().Columns().Add()->SetText(QStringLiteral("Name"));
    f.Tree->Header().Columns().Add()->SetText(QStringLiteral("Phone"));
    // The first column ends at x 120, so the click at 150 falls in the second one, and a press at
    // 120 takes hold of the edge between them.
    f.Tree->Header().Columns().Items(0)->SetWidth(120);
    TColumnIndex clicked = InvalidColumn;
    f.Tree->OnHeaderClick = [&](TVTHeader *, const TVTHeaderHitInfo &aHit) { clicked = aHit.Column; };
    const Integer hy = f.Tree->Header().Height() / 2;
    f.Click(QPoint(150, hy));
    EXPECT_EQ(clicked, 1);
    QTest::mousePress(f.W(), Qt::LeftButton, {}, QPoint(120, hy));
    QTest::mouseMove(f.W(), QPoint(160, hy));
    QTest::mouseRelease(f.W(), Qt::LeftButton, {}, QPoint(160, hy));
    // The edge was dragged 40 pixels to the right: 120 + 40.
    EXPECT_EQ(f.Tree->Header().Columns().Items(0)->Width(), 160);
    EXPECT_EQ(clicked, 1); // resizing is no click
}

TEST(VirtualTreesTest, ADensityChangeScalesRowsIndentsAndColumns)
{
    TStringForm f(300, 200, false);
    f.Tree->Header().Columns().Add()->SetWidth(100);
    PVirtualNode a = f.Add(nullptr, QStringLiteral("A"));
    f.Add(a, QStringLiteral("a"));
    f.Tree->SetExpanded(a, true);
    // 144 is one and a half times 96: a row of 18 becomes 27, two of them 54, and a column of 100
    // becomes 150. Nodes made before the change must grow too, not just the default height.
    f.Form->ScaleForPPI(144);
    EXPECT_EQ(f.Tree->DefaultNodeHeight(), 27);
    EXPECT_EQ(f.Tree->NodeHeight(a), 27);
    EXPECT_EQ(f.Tree->RowsHeight(), 54);
    EXPECT_EQ(f.Tree->Indent(), 27);
    EXPECT_EQ(f.Tree->Header().Columns().Items(0)->Width(), 150);
}

// An owner that adds rows in their kept places (the sort keys' Order) leaves the end of its
// update nothing to sort: no key is asked there, and the rows stand as a sort of their names
// would put them. A row added later out of that order, one inserted, or one without a place
// is still sorted at the end of its update.
TEST(VirtualTreesTest, RowsAddedInTheirKeptPlacesAreNotSortedAgainButALaterRowOutOfOrderIs)
{
    TStringForm f;
    f.Tree->TreeOptions().SetAutoOptions(f.Tree->TreeOptions().AutoOptions() | toAutoSort);
    // The names in the order they were received, and in name order (the test's own sort); a
    // name's kept place is ten times its rank in name order.
    QStringList names;
    // 7919 shares no factor with 1000, so the 300 numbers are all different and come out of order:
    // 0, 919, 838 and so on. Padding to four digits makes the order of the texts that of the
    // numbers.
    for (int i = 0; i < 300; ++i)
        names << QStringLiteral("name%1").arg((i * 7919) % 1000, 4, 10, QLatin1Char('0'));
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    std::map<QString, qint64> places;
    for (int i = 0; i < sorted.size(); ++i)
        places[sorted[i]] = qint64(i) * 10;
    places[QStringLiteral("name0000a")] = 5;     // between the first two
    places[QStringLiteral("name9999")] = 100000; // after all
    int keys = 0, compares = 0;
    // A known name answers with its place alone, any other with its text alone. The two cannot be
    // compared, so when TextWanted is set the placed names give their texts as well.
    f.Tree->OnGetSortKey = [&](TBaseVirtualTree *, PVirtualNode n, TColumnIndex, TVTSortKey &k, bool &have) {
        ++keys;
        const QString text = f.Rows[f.RowOf(n)][0];
        const auto it = places.find(text);
        have = true;
        if (it != places.end() && !k.TextWanted)
            k.Order = it->second;
        else
            k.Text = text.toStdU32String();
    };
    f.Tree->OnCompareNodes = [&](TBaseVirtualTree *, PVirtualNode a, PVirtualNode b, TColumnIndex, Integer &r) {
        ++compares;
        r = QString::compare(f.Rows[f.RowOf(a)][0], f.Rows[f.RowOf(b)][0]);
    };
    const auto children = [&](PVirtualNode aParent) {
        QStringList o;
        for (PVirtualNode n = f.Tree->GetFirstChild(aParent); n; n = f.Tree->GetNextSibling(n))
            o << f.Tree->Text(n, NoColumn);
        return o;
    };

    f.Tree->SetOrderedAdds(true);
    f.Tree->BeginUpdate();
    PVirtualNode group = nullptr;
    for (const QString &name : sorted) {
        PVirtualNode row = f.Add(nullptr, name);
        if (!group)
            group = row;
    }
    for (const QString &name : sorted)
        f.Add(group, name);
    // Keys may be asked for while rows are added, so what matters is that the number does not grow
    // in EndUpdate.
    const int keysBeforeEnd = keys;
    f.Tree->EndUpdate();
    EXPECT_EQ(keys, keysBeforeEnd);
    EXPECT_EQ(compares, 0);
    EXPECT_EQ(children(nullptr), sorted);
    EXPECT_EQ(children(group), sorted);

    // A row whose place is before the last one's.
    f.Tree->BeginUpdate();
    // Its place is 5 while the last row of the group has 299 * 10 = 2990, so it must move up to
    // stand second.
    f.Add(group, QStringLiteral("name0000a"));
    f.Tree->EndUpdate();
    QStringList expected = sorted;
    expected.insert(1, QStringLiteral("name0000a"));
    EXPECT_EQ(children(group), expected);
    EXPECT_EQ(children(nullptr), sorted);

    // A row inserted first whose place is after all.
    f.Tree->BeginUpdate();
    f.Rows.push_back({QStringLiteral("name9999")});
    // InsertNode bypasses the form's Add, so the row's text is stored first by hand and its index
    // passed as the node's data. Without the row in place the key handler would have no text to
    // read.
    f.Tree->InsertNode(f.Tree->GetFirstChild(group), amInsertBefore,
                       reinterpret_cast<void *>(static_cast<std::intptr_t>(f.Rows.size() - 1)));
    f.Tree->EndUpdate();
    expected << QStringLiteral("name9999");
    EXPECT_EQ(children(group), expected);

    // A row without a place: the children are sorted by their texts.
    f.Tree->BeginUpdate();
    f.Add(nullptr, QStringLiteral("a row"));
    f.Tree->EndUpdate();
    QStringList roots = sorted;
    roots.prepend(QStringLiteral("a row"));
    EXPECT_EQ(children(nullptr), roots);
    // Sorted by their texts, the rows stay so when one with a place after all comes last: the
    // texts decide.
    places[QStringLiteral("aaa")] = 200000;
    f.Tree->BeginUpdate();
    f.Add(nullptr, QStringLiteral("aaa"));
    f.Tree->EndUpdate();
    // A space sorts before a letter, so "a row" stays first and "aaa" comes second. Its place of
    // 200000 would have put it last.
    roots.insert(1, QStringLiteral("aaa"));
    EXPECT_EQ(children(nullptr), roots);

    // Without the owner's word the rows added are sorted at the end as before.
    f.Tree->SetOrderedAdds(false);
    f.Tree->BeginUpdate();
    // A second row of the same name is enough here: what is checked is that the sort asks for keys
    // again, not where the row lands.
    f.Add(group, QStringLiteral("name0000a"));
    const int keysBeforeSort = keys;
    f.Tree->EndUpdate();
    EXPECT_GT(keys, keysBeforeSort);
}
