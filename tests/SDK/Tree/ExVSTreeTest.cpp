// The extended tree as its windows use it: the empty text and its link, its own column
// sizing, type-ahead over every column, the icon's own tooltip, default column layouts,
// clicks by node and its own drag start, pictures in cells; driven by real input offscreen.
#include "SDK/KeyboardLayout.h"
#include "SDK/Log.h"
#include "SDK/Tree/ExVSTree.h"
#include "platform/DateTime.h"
#include "platform/ui/Menus.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/StdCtrls.h"
#include "tests/SDK/Tree/TreeTestKit.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <deque>

using treetest::TTreeForm;

namespace {

// Red ink: the empty text in its test colour.
bool IsRed(TColor aColor)
{
    // Limits are used instead of an exact match so that smoothed glyph edges count too: red
    // lightened to (255, 100, 100) passes, while (255, 128, 128) does not.
    const QColor c = TColorToQColor(aColor);
    return c.red() > 150 && c.green() < 110 && c.blue() < 110;
}

TRect RedBounds(const QImage &aImage)
{
    // The box is half-open, with right and bottom one past the last red pixel: a single pixel at
    // (5, 7) gives (5, 7, 6, 8). If none is found, l keeps its starting value and an empty
    // rectangle is returned, which the tests use as "no text shown".
    int l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
    for (int y = 0; y < aImage.height(); ++y)
        for (int x = 0; x < aImage.width(); ++x)
            if (IsRed(kyttest::ColorAt(aImage, x, y))) {
                l = std::min(l, x);
                t = std::min(t, y);
                r = std::max(r, x + 1);
                b = std::max(b, y + 1);
            }
    return l == INT32_MAX ? TRect() : Rect(l, t, r, b);
}

// A 16-pixel list with one image: a filled square.
std::unique_ptr<TImageList> SquareImages()
{
    auto list = std::make_unique<TImageList>(16, 16);
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(QColor(0, 128, 0));
    list->AddImage(img);
    return list;
}

} // namespace

TEST(ExVSTreeTest, TheEmptyTextShowsCentredOnlyWhileTheTreeIsEmpty)
{
    TTreeForm<> f(300, 200);
    f.Tree->SetEmptyCaption(QStringLiteral("Список пуст"));
    f.Tree->SetEmptyCaptionColor(clRed);
    TRect ink = RedBounds(f.Render());
    ASSERT_FALSE(ink.IsEmpty());
    const TRect client = f.Tree->ClientRect();
    // Compares the gap on the left with the gap on the right: ink from 100 to 199 in a width of
    // 300 leaves 100 and 101. The tolerances are needed because glyph ink does not fill its text
    // box evenly, least of all vertically.
    EXPECT_LE(std::abs(ink.Left - (client.Width() - ink.Right)), 3);
    EXPECT_LE(std::abs(ink.Top - (client.Height() - ink.Bottom)), 6);

    PVirtualNode n = f.Add(nullptr, QStringLiteral("Иванов"));
    EXPECT_TRUE(RedBounds(f.Render()).IsEmpty());
    f.Tree->DeleteNode(n);
    EXPECT_FALSE(RedBounds(f.Render()).IsEmpty());
    // The tree is still empty here, so only the new setting can make the text disappear.
    f.Tree->SetHideEmptyCaption(true);
    EXPECT_TRUE(RedBounds(f.Render()).IsEmpty());
}

TEST(ExVSTreeTest, TheLinkShowsOnlyWithItsCaptionAndHandlerAndItsClickIsTold)
{
    TTreeForm<> f(300, 200);
    f.Tree->SetEmptyCaption(QStringLiteral("Нет отметок"));
    f.Tree->SetEmptyLinkCaption(QStringLiteral("Добавить"));
    f.Render();
    // With a caption but no handler the link may either not exist yet or exist hidden; both are
    // accepted.
    EXPECT_TRUE(!f.Tree->EmptyLink() || !f.Tree->EmptyLink()->Visible());

    TComponent *clickedBy = nullptr;
    f.Tree->OnEmptyLinkClick = [&](TComponent *aSender) { clickedBy = aSender; };
    f.Render();
    TLabel *link = f.Tree->EmptyLink();
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->Visible());
    // Centred within two pixels: the space left of the label is compared with what remains to its
    // right.
    EXPECT_LE(std::abs(link->Left() - (f.Tree->ClientWidth() - link->Left() - link->Width())), 2);
    const QPoint middle(link->Left() + link->Width() / 2, link->Top() + link->Height() / 2);
    QTest::mouseMove(f.W(), middle);
    EXPECT_EQ(f.Tree->Cursor(), crHandPoint);
    // This point lies away from the link, so the hand cursor must be given back.
    QTest::mouseMove(f.W(), QPoint(5, 5));
    EXPECT_EQ(f.Tree->Cursor(), crDefault);
    f.Click(middle);
    // The sender is the link label, not the tree.
    EXPECT_EQ(clickedBy, link);

    f.Tree->SetEmptyLinkCaption(QString());
    f.Render();
    // Uses the pointer obtained earlier, so the label has to be hidden when its caption goes, not
    // destroyed.
    EXPECT_FALSE(link->Visible());
}

TEST(ExVSTreeTest, OwnSizingFillsTheWidthWithTheAutoSizeColumnAndKeepsItsScaledMinimum)
{
    TTreeForm<> f(300, 150);
    TVirtualTreeColumns &cols = f.Tree->Header().Columns();
    cols.Add()->SetWidth(80);
    cols.Add()->SetWidth(50);
    f.Tree->Header().SetAutoSizeIndex(1);
    f.Tree->SetOwnAutoResize(true);
    // The tree's own sizing takes the place of the header's automatic resizing, so that option
    // must be off while it is active.
    EXPECT_FALSE(f.Tree->Header().Options() & hoAutoResize);
    // The auto-size column gets whatever the fixed 80-pixel column leaves of the row area.
    EXPECT_EQ(cols.Items(1)->Width(), f.Tree->RowsRect().Width() - 80);

    f.Form->SetWidth(500);
    EXPECT_EQ(cols.Items(1)->Width(), f.Tree->RowsRect().Width() - 80);
    f.Form->SetWidth(100);
    // A width of 100 less the fixed 80 leaves at most 20, which is under the default minimum, so
    // the column stops at 40 and the columns together exceed the window.
    EXPECT_EQ(cols.Items(1)->Width(), 40);

    f.Form->ScaleForPPI(144);
    f.Form->SetWidth(100);
    // 144 ppi is 1.5 times 96, so the fixed column grows from 80 to 120 and the minimum from 40 to
    // 60.
    EXPECT_EQ(cols.Items(0)->Width(), 120);
    EXPECT_EQ(cols.Items(1)->Width(), 60);
}

TEST(ExVSTreeTest, WithoutAMinimumTheColumnKeepsTheWidthOfTheWidestOtherOne)
{
    // Start is the width the auto-size column is given at first, and Expected is its width after
    // the form has been narrowed.
    struct TCase
    {
        bool ToMax;
        Integer Start;
        Integer Expected;
    };
    // The column first fills the width (300 pixels); then only 50 are left for it.
    for (const TCase &k : {TCase{false, 50, 100}, TCase{true, 50, 300}}) {
        TTreeForm<> f(400, 150);
        TVirtualTreeColumns &cols = f.Tree->Header().Columns();
        cols.Add()->SetWidth(100);
        cols.Add()->SetWidth(k.Start);
        f.Tree->Header().SetAutoSizeIndex(1);
        // Zero turns the fixed minimum off, so the fallback decides when only 50 pixels remain.
        // With OwnAutoResizeToMax off the column stops at 100, the width of the other column; with
        // it on it keeps the 300 it had reached. Both settings are made before sizing is switched
        // on, so the first fill already follows them.
        f.Tree->MinWidthOwnAutoresizeColumn96ppi = 0;
        f.Tree->OwnAutoResizeToMax = k.ToMax;
        f.Tree->SetOwnAutoResize(true);
        f.Form->SetWidth(150); // 50 pixels left for the auto-size column
        EXPECT_EQ(cols.Items(1)->Width(), k.Expected) << k.ToMax << " " << k.Start;
    }
}

TEST(ExVSTreeTest, TypedTextFoundOnlyInTheSecondColumnFindsTheNode)
{
    TTreeForm<> f(300, 150);
    f.Tree->Header().Columns().Add()->SetWidth(120);
    f.Tree->Header().Columns().Add()->SetWidth(120);
    PVirtualNode a = f.Add(nullptr, QStringList{QStringLiteral("Иванов"), QStringLiteral("Бухгалтерия")});
    PVirtualNode b = f.Add(nullptr, QStringList{QStringLiteral("Петров"), QStringLiteral("Склад")});
    f.Tree->SetIncrementalSearchEnabled(true);
    f.Tree->SetFocus();
    // The text stands only at the start of the second column of b, and in lower case, so the match
    // must cover that column and ignore case.
    treetest::TypeText(f.W(), QStringLiteral("скл"));
    EXPECT_EQ(f.Tree->FocusedNode(), b);
    EXPECT_TRUE(f.Tree->Selected(b));

    // Typed in the other keyboard layout it is found as well.
    UInt64 now = 0;
    // Each reading of the clock is 5000 later than the one before, so the next key begins a new
    // search instead of extending the text typed above.
    SetTickCountOverride([&] { return now += 5000; });
    // Declared after now, so it is destroyed first and removes the override while the variable it
    // refers to still exists.
    const kyttest::TScopeExit restore([] { SetTickCountOverride(nullptr); });
    QTest::keyClicks(f.W(), QStringLiteral("b")); // the key of "и"
    EXPECT_EQ(f.Tree->FocusedNode(), a);
    // Switched off, typing moves nothing.
    f.Tree->SetIncrementalSearchEnabled(false);
    // These keys give "скл" in the other layout, which would move the focus to b if the search
    // were still on.
    QTest::keyClicks(f.W(), QStringLiteral("crk"));
    EXPECT_EQ(f.Tree->FocusedNode(), a);
}

// The type-ahead lists the rows with their owner's folded names once and keeps the list while
// the rows stay as they are: a row that an expand shows or that is added later is found, a
// row that a collapse hides or that is deleted never is, and a name the owner changed is
// matched as it is now.
TEST(ExVSTreeTest, TypeAheadListFollowsExpandCollapseInsertAndDelete)
{
    TTreeForm<> f(300, 200);
    // The owner's names kept folded, at places that stay while the rows live.
    std::deque<TFoldedText> folded;
    int asked = 0;
    // Counts how often the tree asks, which is how the test tells a kept list from one built
    // again.
    f.Tree->OnGetSearchFolded = [&](TBaseVirtualTree *, PVirtualNode aNode, const TFoldedText *&aFolded, bool &aDecides) {
        ++asked;
        const size_t row = f.RowOf(aNode);
        aFolded = row < folded.size() ? &folded[row] : nullptr;
        aDecides = true;
    };
    // The folded names and the form's row texts grow together, so one row index serves both.
    // Adding nodes past this helper would shift the two against each other.
    const auto add = [&](PVirtualNode aParent, const QString &aText) {
        folded.emplace_back().Assign(FoldSearchText(aText));
        return f.Add(aParent, aText);
    };
    PVirtualNode dept = add(nullptr, QStringLiteral("Отдел"));
    PVirtualNode ivanov = add(dept, QStringLiteral("Иванов"));
    PVirtualNode petrov = add(nullptr, QStringLiteral("Петров"));
    f.Tree->SetIncrementalSearchEnabled(true);
    f.Tree->SetIncrementalSearch(isVisibleOnly);
    f.Tree->SetFocus();
    // Returns the focused node after typing. A search without a match leaves the focus alone, so
    // expecting the previously found node means "not found".
    const auto type = [&](const QString &aText) {
        QTest::keyClick(f.W(), Qt::Key_Escape); // a new search
        treetest::TypeText(f.W(), aText);
        return f.Tree->FocusedNode();
    };
    EXPECT_EQ(type(QStringLiteral("ПЕТР")), petrov);
    // Listed once: the next search asks the owner for nothing.
    const int listed = asked;
    // Only the two visible top-level rows are asked for; the one inside the collapsed department
    // is left out because the search is limited to visible rows.
    EXPECT_EQ(listed, 2);
    EXPECT_EQ(type(QStringLiteral("иван")), petrov); // under a collapsed department
    EXPECT_EQ(asked, listed);

    f.Click(f.ButtonPoint(dept));
    ASSERT_TRUE(f.Tree->Expanded(dept));
    EXPECT_EQ(type(QStringLiteral("bdfy")), ivanov); // "иван" on Latin keys
    EXPECT_EQ(type(QStringLiteral("петр")), petrov);
    f.Click(f.ButtonPoint(dept));
    ASSERT_FALSE(f.Tree->Expanded(dept));
    // The row is hidden again, so the focus stays where the search before the collapse had put it.
    EXPECT_EQ(type(QStringLiteral("иван")), petrov);

    PVirtualNode sidorov = add(nullptr, QStringLiteral("Сидоров"));
    EXPECT_EQ(type(QStringLiteral("сид")), sidorov);
    f.Tree->DeleteNode(petrov);
    // The name of the deleted row is still in folded, but its node is gone, so nothing matches and
    // the focus stays.
    EXPECT_EQ(type(QStringLiteral("петр")), sidorov);
    // A row added where the deleted one stood is found by its own name only.
    PVirtualNode kuznetsov = add(nullptr, QStringLiteral("Кузнецов"));
    EXPECT_EQ(type(QStringLiteral("кузн")), kuznetsov);
    EXPECT_EQ(type(QStringLiteral("петр")), kuznetsov);

    // Renamed: the owner empties the folded name, and the row is matched on the new one.
    const size_t row = f.RowOf(sidorov);
    f.Rows[row] = QStringList{QStringLiteral("Жуков")};
    // Emptied in place, so a pointer the tree may hold to this entry still leads to a live object.
    folded[row].Clear();
    // Refills an emptied name from the current row text when the tree asks for it, and otherwise
    // hands out the stored one. This is how the renamed row comes to be matched on its new name.
    const auto refold = [&](TBaseVirtualTree *, PVirtualNode aNode, const TFoldedText *&aFolded, bool &aDecides) {
        const size_t r = f.RowOf(aNode);
        if (folded[r].IsEmpty())
            folded[r].Assign(FoldSearchText(f.Rows[r].at(0)));
        aFolded = &folded[r];
        aDecides = true;
    };
    f.Tree->OnGetSearchFolded = refold;
    EXPECT_EQ(type(QStringLiteral("жук")), sidorov);
    EXPECT_EQ(type(QStringLiteral("кузн")), kuznetsov);
    // The old name must no longer match, so the focus stays on the row found just before.
    EXPECT_EQ(type(QStringLiteral("сидор")), kuznetsov);
}

TEST(ExVSTreeTest, TheIconTooltipShowsOnTheSecondRequestAndGoesAfterItsTimeOrOffTheIcon)
{
    TTreeForm<> f(300, 150);
    auto images = SquareImages();
    f.Tree->SetImages(images.get());
    f.Tree->OnGetImageIndex = [](TBaseVirtualTree *, PVirtualNode, TVTImageKind aKind, TColumnIndex, bool &,
                                 Integer &aIndex) {
        if (aKind == ikNormal || aKind == ikSelected)
            aIndex = 0;
    };
    f.Tree->HintMode = hmTooltip;
    f.Tree->ShowHint = true;
    f.Tree->ParentShowHint = false;
    int corrected = 0;
    f.Tree->OnCorrectHint = [&](TComponent *, THintInfo &) { ++corrected; };
    f.Tree->OnGetSpecialHint = [](TComponent *, PVirtualNode aNode, TColumnIndex, QString &aHint, bool &aChange) {
        if (aNode) {
            aHint = QStringLiteral("В сети");
            aChange = true;
        }
    };
    PVirtualNode n = f.Add(nullptr, QStringLiteral("Иванов"));
    const TRect label = f.Tree->GetDisplayRect(n, NoColumn, true);
    // Steps left from the label over the spacing and then 8 more pixels, half of the 16-pixel
    // image, to land in the middle of the icon.
    const TPoint icon = Point(label.Left - vtlooks::ImageSpacing - 8, (label.Top + label.Bottom) / 2);
    const TPoint iconOnScreen = f.Tree->ClientToScreen(icon);

    // The first request shows nothing and only arms the tooltip, as AllowHintShow then tells. The
    // second opens the tree's own window. Both return false because the application's usual hint
    // is not the one being shown.
    EXPECT_FALSE(Application().ActivateHint(f.Tree, iconOnScreen));
    EXPECT_EQ(f.Tree->OwnHintWindow(), nullptr);
    EXPECT_TRUE(f.Tree->AllowHintShow());
    EXPECT_EQ(corrected, 0);
    EXPECT_FALSE(Application().ActivateHint(f.Tree, iconOnScreen));
    ASSERT_NE(f.Tree->OwnHintWindow(), nullptr);
    EXPECT_TRUE(f.Tree->OwnHintWindow()->Showing());
    EXPECT_EQ(f.Tree->OwnHintWindow()->Caption(), QStringLiteral("В сети"));
    // The window is placed directly under the row's label, converted to screen coordinates.
    EXPECT_EQ(f.Tree->OwnHintWindow()->Top(), f.Tree->ClientToScreen(Point(0, label.Bottom)).Y);
    EXPECT_EQ(GetTimerInterval(f.Tree->Handle(), EXVST_TIMER_HINT), 3000u);
    EXPECT_EQ(corrected, 1);

    // The timer message is delivered directly instead of waiting 3000 milliseconds. Expiry also
    // disarms the tooltip, so it again takes two requests to bring it back.
    f.Tree->Perform(WM_TIMER, EXVST_TIMER_HINT);
    EXPECT_EQ(f.Tree->OwnHintWindow(), nullptr);
    EXPECT_FALSE(f.Tree->AllowHintShow());

    Application().ActivateHint(f.Tree, iconOnScreen);
    Application().ActivateHint(f.Tree, iconOnScreen);
    ASSERT_NE(f.Tree->OwnHintWindow(), nullptr);
    QTest::mouseMove(f.W(), QPoint(icon.X, icon.Y)); // still on the icon
    EXPECT_NE(f.Tree->OwnHintWindow(), nullptr);
    // Ten pixels into the label is the same row but off the icon, which is enough to close the
    // window.
    QTest::mouseMove(f.W(), QPoint(label.Left + 10, icon.Y));
    EXPECT_EQ(f.Tree->OwnHintWindow(), nullptr);
}

TEST(ExVSTreeTest, DefaultColumnsAreRestoredOnlyWhenTheCountsAgree)
{
    TTreeForm<> f(400, 150, false);
    TVirtualTreeColumns &cols = f.Tree->Header().Columns();
    for (int i = 0; i < 3; ++i)
        cols.Add()->SetWidth(70);
    const TColumnInfoRec two[] = {{100, true, QStringLiteral("Имя"), {}}, {50, true, QStringLiteral("Тел."), {}}};
    f.Tree->SetDefaultColumnsInfo(2, two);
    f.Tree->restoreDefaultColumnsParams(nullptr);
    // Two default entries against three columns do not fit, so the restore leaves the widths as
    // they were.
    EXPECT_EQ(cols.Items(0)->Width(), 70);

    const TColumnInfoRec three[] = {{100, true, {}, {}}, {50, true, {}, {}}, {30, true, {}, {}}};
    f.Tree->SetDefaultColumnsInfo(3, three);
    // Entry i is the position of column i: column 0 goes to place 2, column 1 to place 0 and
    // column 2 to place 1, which reads as 1, 2, 0 from left to right.
    f.Tree->SetDefaultColumnsPositions({2, 0, 1});
    // Default widths are given for 96 ppi and scaled by 1.5 on restoring, so 100, 50 and 30 become
    // 150, 75 and 45.
    f.Form->ScaleForPPI(144);
    f.Tree->restoreDefaultColumnsParams(nullptr);
    EXPECT_EQ(cols.Items(0)->Width(), 150);
    EXPECT_EQ(cols.Items(1)->Width(), 75);
    EXPECT_EQ(cols.Items(2)->Width(), 45);
    EXPECT_EQ(cols.GetVisibleColumns(), (std::vector<TColumnIndex>{1, 2, 0}));
}

TEST(ExVSTreeTest, RightButtonPressAndReleaseAreLogged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("tree.log"));
    TLogObject *log = AcquireMainLog();
    QString error;
    ASSERT_TRUE(log->Open(file, error, 64)) << error.toStdString();
    // Kept outside the block because the handles they contain can only be read while the form
    // exists, whereas the file is read after it is gone.
    QString down, up;
    {
        // Declared before the form, so it runs after the form is destroyed and messages from its
        // teardown still have a log to go to.
        const kyttest::TScopeExit release([] { ReleaseMainLog(); });
        TTreeForm<> f(300, 150);
        PVirtualNode n = f.Add(nullptr, QStringLiteral("Иванов"));
        f.Click(f.LabelPoint(n), Qt::RightButton);
        const QString handle = QString::number(f.Tree->Handle());
        down = QStringLiteral("Tree.WM_RBUTTONDOWN Handle=%1 Parent.Handle=%2")
                   .arg(handle, QString::number(f.Form->Handle()));
        up = QStringLiteral("Tree.WM_RBUTTONUP Handle=") + handle;
    }
    const QString text = kyttest::ReadUtf16(file);
    EXPECT_TRUE(text.contains(down)) << text.toStdString();
    EXPECT_TRUE(text.contains(up)) << text.toStdString();
}

TEST(ExVSTreeTest, ClicksAreToldByNodeAndAnOwnDragStartsPastTheThresholdWithoutThem)
{
    TTreeForm<> f(300, 150);
    PVirtualNode a = f.Add(nullptr, QStringLiteral("Иванов"));
    PVirtualNode b = f.Add(nullptr, QStringLiteral("Петров"));
    f.Tree->AllowMyCustomDrag = true;
    f.Tree->DragType = dtVCL;
    int lclicks = 0;
    std::vector<TMouseButton> clicks;
    f.Tree->OnLClickByNode = [&](TComponent *) { ++lclicks; };
    f.Tree->onClickExInfo = [&](TComponent *, TMouseButton aButton, TShiftState) { clicks.push_back(aButton); };
    TPopupMenu menu;
    int popups = 0;
    menu.OnPopup = [&](TComponent *) { ++popups; };
    f.Tree->SetPopupMenu(&menu);

    f.Click(f.LabelPoint(a));
    EXPECT_EQ(lclicks, 1);
    f.Click(f.LabelPoint(b), Qt::RightButton);
    // The right click leaves the left-click count alone but does reach onClickExInfo, which gets
    // the button and therefore lists both clicks.
    EXPECT_EQ(lclicks, 1);
    EXPECT_EQ(clicks, (std::vector<TMouseButton>{mbLeft, mbRight}));
    EXPECT_EQ(popups, 1);

    // Down on one node, up on another: no click.
    QTest::mousePress(f.W(), Qt::LeftButton, {}, f.LabelPoint(a));
    QTest::mouseRelease(f.W(), Qt::LeftButton, {}, f.LabelPoint(b));
    EXPECT_EQ(lclicks, 1);
    EXPECT_EQ(clicks.size(), 2u);

    QTest::mousePress(f.W(), Qt::LeftButton, {}, f.LabelPoint(a));
    // One pixel past the threshold starts the drag.
    QTest::mouseMove(f.W(), f.LabelPoint(a) + QPoint(DragThreshold() + 1, 0));
    EXPECT_TRUE(f.Tree->Dragging());
    QTest::mouseRelease(f.W(), Qt::LeftButton, {}, f.LabelPoint(a) + QPoint(DragThreshold() + 1, 0));
    EXPECT_FALSE(f.Tree->Dragging());
    // The button went up over the node it was pressed on, yet a press that became a drag must not
    // count as a click.
    EXPECT_EQ(lclicks, 1);
    EXPECT_EQ(clicks.size(), 2u);

    // A drag with the right button opens no menu when it ends.
    QTest::mousePress(f.W(), Qt::RightButton, {}, f.LabelPoint(b));
    // Moves downwards this time, so the threshold is seen to work vertically as well as
    // horizontally.
    QTest::mouseMove(f.W(), f.LabelPoint(b) + QPoint(0, DragThreshold() + 1));
    EXPECT_TRUE(f.Tree->Dragging());
    QTest::mouseRelease(f.W(), Qt::RightButton, {}, f.LabelPoint(b) + QPoint(0, DragThreshold() + 1));
    EXPECT_FALSE(f.Tree->Dragging());
    EXPECT_EQ(popups, 1);
    // A plain right click afterwards opens the menu again, so the drag must not leave the menu
    // suppressed.
    f.Click(f.LabelPoint(b), Qt::RightButton);
    EXPECT_EQ(popups, 2);
}

TEST(ExVSTreeTest, APictureAtTheRightOfACellNarrowsItsText)
{
    TTreeForm<> f(200, 100);
    f.Tree->Header().Columns().Add()->SetWidth(180);
    // The text has to be wider than the 180-pixel column; a short one would end before the picture
    // and show no difference.
    PVirtualNode n = f.Add(nullptr, QStringLiteral("Очень длинное название организации"));
    // Deselected so that the row has the plain window background against which the ink is
    // measured.
    f.Tree->SetSelected(n, false);
    // The round trip through QColor turns the system colour into the actual colour that the
    // rendered pixels are compared with.
    const TColor bg = QColorToTColor(TColorToQColor(clWindow));
    const TRect row = f.Tree->GetDisplayRect(n, 0, false);
    const Integer wide = kyttest::InkBounds(f.Render(), bg, row).Right;
    f.Tree->OnIsTherePicture = [](TComponent *, PVirtualNode, TColumnIndex, Integer &aWidth, TPictureType &aType) {
        aWidth = 40;
        aType = tptCombo;
    };
    const Integer narrow = kyttest::InkBounds(f.Render(), bg, row).Right;
    EXPECT_LE(narrow, 180 - 40);
    // Without the picture the text reached beyond 140, which proves that the limit above comes
    // from the 40 pixels reserved and not from a short text.
    EXPECT_GT(wide, 180 - 40);
}

TEST(ExVSTreeTest, VisibleRowCountCountsThePartlyShownLastRow)
{
    EXPECT_EQ(GetTreeVisibleRowCount(nullptr), 0);
    TTreeForm<> f(200, 100);
    for (int i = 0; i < 20; ++i)
        f.Add(nullptr, QStringLiteral("Row %1").arg(i));
    const Integer h = f.Tree->DefaultNodeHeight();
    const Integer rows = f.Tree->RowsRect().Height();
    // Division rounded up: with 100 pixels and rows of 18, (100 + 17) / 18 gives 6, five whole
    // rows and a part of the sixth.
    EXPECT_EQ(GetTreeVisibleRowCount(f.Tree), (rows + h - 1) / h);
    // Scrolling by half a row leaves the first row cut but still counted. In the same example (100
    // + 9 + 17) / 18 gives 7, with partly shown rows at both ends.
    f.Tree->SetOffsetY(-h / 2);
    EXPECT_EQ(GetTreeVisibleRowCount(f.Tree), (rows + h / 2 + h - 1) / h);
}
