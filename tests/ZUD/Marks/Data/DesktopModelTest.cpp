// The icon desktop's rules without a window: placement, growth, push, compaction, nearest
// cell, positions handed to the notes, scroll bars, caption wrapping, selection and keys.
#include "ZUD/Marks/Data/DesktopModel.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <map>

namespace {

// Every character 6 pixels wide, lines 13 high.
class TFixedMeasure : public TDesktopTextMeasure
{
public:
    // Counts UTF-16 units times six, so a 60 pixel line holds exactly ten characters; the caption
    // table further down is worked out from that.
    int TextWidth(const QString &aText) const override { return 6 * static_cast<int>(aText.size()); }
    int AverageCharWidth() const override { return 6; }
    QRect WrappedTextRect(const QString &aText, int aWidth) const override
    {
        // Each newline-separated piece takes its width divided by aWidth, rounded up, and an empty
        // piece still counts as one line. 96 pixels in a width of 60 give (96 + 59) / 60 = 2
        // lines. Word ends play no part here, and aWidth must not be zero because it is the
        // divisor.
        int lines = 0;
        for (const QString &l : aText.split(u'\n'))
            lines += std::max(1, (TextWidth(l) + aWidth - 1) / aWidth);
        return QRect(0, 0, aWidth, lines * 13);
    }
    int LineHeight() const override { return 13; }
    int TwoLineHeight() const override { return 26; }
};

// The model every test starts from: fixed text metrics and a cell size already computed, so
// coordinates and pixel positions can be written as plain sums.
struct TDesktop
{
    // Declared before Model, hence built first and destroyed last, because Model keeps a pointer
    // to it. A copy of this struct would still point at the Measure of the struct it was copied
    // from.
    TFixedMeasure Measure;
    TDesktopModel Model;
    TDesktop()
    {
        // The measure has to be in place before the cell size is computed: the expected cell
        // height contains its two text lines of 26 pixels.
        Model.Measure = &Measure;
        Model.UpdateCellSize(false);
    }
    // Adds an icon at a cell the test expects to get. EXPECT is used because ASSERT needs a
    // function returning void; after a failure the null pointer is therefore still returned and
    // the caller goes on with it.
    TDesktopItem *At(Integer s, Integer r, Integer c)
    {
        TDesktopItem *item = Model.AddDesktopItem(s, r, c);
        EXPECT_NE(item, nullptr) << s << "," << r << "," << c;
        return item;
    }
    TDesktopCoord Coord(TDesktopItem *aItem) const { return aItem->DesktopCoord(); }
};

::testing::AssertionResult IsAt(TDesktopItem *aItem, Integer s, Integer r, Integer c)
{
    // Returning an AssertionResult instead of a bool lets a failed EXPECT_TRUE print the cell
    // where the icon really is.
    const TDesktopCoord d = aItem->DesktopCoord();
    if (SameDesktopCoord(d, MakeDesktopCoord(s, r, c)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at (" << d.Sector << "," << d.Row << "," << d.Column << ")";
}

} // namespace

TEST(DesktopModelTest, CellSizeFollowsTheMetrics)
{
    TDesktop d;
    // The sums give a cell of 76 x 64. A sector is 4 x 4 cells, so 304 x 256 pixels, and sectors
    // lie two abreast: 1 is to the right of 0, and 2 is below 0.
    EXPECT_EQ(d.Model.CellWidth(), 2 * 14 + 2 * 8 + 32);
    EXPECT_EQ(d.Model.CellHeight(), 2 + 4 + 26 + 32);
    EXPECT_EQ(d.Model.MaxNumberOfSectors(), 4);
    EXPECT_EQ(d.Model.Sector(1)->SectorRect().topLeft(), QPoint(4 * 76, 0));
    EXPECT_EQ(d.Model.Sector(2)->SectorRect().topLeft(), QPoint(0, 4 * 64));
}

TEST(DesktopModelTest, SixtyFourIconsFillFourSectorsAndTheDesktopGrowsByPairs)
{
    TDesktop d;
    // Passing -1 for all three coordinates leaves the choice of cell to the model, which fills
    // sector after sector, row by row. Four sectors of 16 cells take 64 icons, and icon 17
    // (counted from zero) is 16 + 1, the second cell of sector 1.
    for (int i = 0; i < 64; ++i)
        ASSERT_NE(d.Model.AddDesktopItem(-1, -1, -1), nullptr) << i;
    EXPECT_TRUE(d.Model.IsDesktopFull());
    EXPECT_EQ(d.Model.AddDesktopItem(-1, -1, -1), nullptr);
    EXPECT_TRUE(IsAt(d.Model.GetItem(17), 1, 0, 1));
    EXPECT_EQ(d.Model.GetItem(3)->Caption(), QStringLiteral("desktop item 3"));

    // Growth ends two sectors above the even value asked for: 6 gives 8, and further down 9 counts
    // as 10 and gives 12.
    d.Model.SetMaxNumberOfSectors(6);
    EXPECT_EQ(d.Model.MaxNumberOfSectors(), 8);
    EXPECT_FALSE(d.Model.IsDesktopFull());
    // Sector 6 opens the fourth pair, so three sector heights of 256 lie above it; four pairs make
    // the minimum height 1024.
    EXPECT_EQ(d.Model.Sector(6)->SectorRect().topLeft(), QPoint(0, 3 * 4 * 64));
    EXPECT_EQ(d.Model.MinHeight(), 4 * 4 * 64);
    TDesktopItem *more = d.Model.AddDesktopItem(-1, -1, -1);
    ASSERT_NE(more, nullptr);
    EXPECT_TRUE(IsAt(more, 4, 0, 0));
    // A smaller value changes nothing; an odd one is taken as the next even one.
    d.Model.SetMaxNumberOfSectors(3);
    EXPECT_EQ(d.Model.MaxNumberOfSectors(), 8);
    d.Model.SetMaxNumberOfSectors(9);
    EXPECT_EQ(d.Model.MaxNumberOfSectors(), 12);
}

TEST(DesktopModelTest, AddingToATakenOrFullCellGivesNothing)
{
    TDesktop d;
    d.At(0, 1, 1);
    // Adding never pushes an occupant aside, unlike MoveItemAtPos: the call returns null and the
    // item count stays at one.
    EXPECT_EQ(d.Model.AddDesktopItem(0, 1, 1), nullptr);
    EXPECT_EQ(d.Model.ItemsCount(), 1);
    // An invalid cell in a valid sector takes its first free cell.
    TDesktopItem *i = d.At(2, 9, 9);
    EXPECT_TRUE(IsAt(i, 2, 0, 0));
}

TEST(DesktopModelTest, ADropPushesTheOccupantsOnToTheFirstFreeCell)
{
    TDesktop d;
    TDesktopItem *a = d.At(0, 1, 3);
    TDesktopItem *b = d.At(0, 2, 0);
    TDesktopItem *moving = d.At(1, 3, 3);
    // This free cell is what ends the chain. The drop takes (0,1,3), a steps from the last column
    // to the next row's (0,2,0), b steps from there to (0,2,1), and nothing beyond it moves.
    ASSERT_TRUE(d.Model.IsSectorPosFree(MakeDesktopCoord(0, 2, 1)));
    EXPECT_TRUE(d.Model.MoveItemAtPos(moving, MakeDesktopCoord(0, 1, 3)));
    EXPECT_TRUE(IsAt(moving, 0, 1, 3));
    EXPECT_TRUE(IsAt(a, 0, 2, 0));
    EXPECT_TRUE(IsAt(b, 0, 2, 1));
    EXPECT_TRUE(d.Model.IsSectorPosFree(MakeDesktopCoord(1, 3, 3)));
    // Sector 0 had two icons and receives a third, while sector 1 gets its only occupied cell
    // back. The counts show that the free-cell bookkeeping follows both the pushed icons and the
    // dropped one.
    EXPECT_EQ(d.Model.Sector(0)->FreePosCount(), 16 - 3);
    EXPECT_EQ(d.Model.Sector(1)->FreePosCount(), 16);
    // On itself: nothing moves; an invalid target or no icon: false.
    EXPECT_TRUE(d.Model.MoveItemAtPos(moving, MakeDesktopCoord(0, 1, 3)));
    // Rows run from 0 to 3, so row 4 is no cell at all.
    EXPECT_FALSE(d.Model.MoveItemAtPos(moving, MakeDesktopCoord(0, 4, 0)));
    EXPECT_FALSE(d.Model.MoveItemAtPos(nullptr, MakeDesktopCoord(0, 0, 0)));
}

TEST(DesktopModelTest, APushFromTheLastCellOfSectorZeroGoesOnInSectorOne)
{
    TDesktop d;
    TDesktopItem *last = d.At(0, 3, 3);
    TDesktopItem *moving = d.At(0, 0, 0);
    // The cell being left, (0,0,0), lies before the target and does not help the push, which only
    // searches forward; the occupant therefore crosses into the next sector.
    EXPECT_TRUE(d.Model.MoveItemAtPos(moving, MakeDesktopCoord(0, 3, 3)));
    EXPECT_TRUE(IsAt(moving, 0, 3, 3));
    EXPECT_TRUE(IsAt(last, 1, 0, 0));
}

TEST(DesktopModelTest, APushWithoutAFreeCellLeavesEverythingInPlace)
{
    TDesktop d;
    std::vector<TDesktopItem *> items;
    // Filled in order, items[62] sits at (3,3,2) and items[63] at (3,3,3), the very last cell.
    // Dropping 63 onto 62 thus amounts to a swap.
    for (int i = 0; i < 64; ++i)
        items.push_back(d.Model.AddDesktopItem(-1, -1, -1));
    // The moving icon's own cell counts as free when it lies after the target.
    EXPECT_TRUE(d.Model.MoveItemAtPos(items[63], MakeDesktopCoord(3, 3, 2)));
    EXPECT_TRUE(IsAt(items[63], 3, 3, 2));
    EXPECT_TRUE(IsAt(items[62], 3, 3, 3));
    // Before the target, it does not.
    EXPECT_FALSE(d.Model.MoveItemAtPos(items[0], MakeDesktopCoord(3, 3, 3)));
    EXPECT_TRUE(IsAt(items[0], 0, 0, 0));
    EXPECT_TRUE(IsAt(items[62], 3, 3, 3));
}

TEST(DesktopModelTest, CompactingDropsOnlyEmptyTrailingPairs)
{
    struct TCase
    {
        Integer Sectors;
        Integer FilledSector; // -1 none
        Integer Expected;
    };
    // Sectors go in pairs 0-1, 2-3, 4-5 and so on, and an icon in either half keeps its pair. With
    // eight sectors, an icon in sector 4 lets only the pair 6-7 go and leaves 6, one in sector 3
    // lets two pairs go and leaves 4. Four is the floor, even for an empty desktop.
    const TCase cases[] = {{6, -1, 4}, {6, 4, 6}, {6, 5, 6}, {8, 4, 6}, {8, 3, 4}, {4, -1, 4}};
    for (const TCase &c : cases) {
        TDesktop d;
        // Two less than wanted, because growth ends two above the value given: 4 gives 6 and 6
        // gives 8. For the rows with four sectors the value 2 is too small to change the initial
        // four.
        d.Model.SetMaxNumberOfSectors(c.Sectors - 2);
        ASSERT_EQ(d.Model.MaxNumberOfSectors(), c.Sectors);
        if (c.FilledSector >= 0)
            d.At(c.FilledSector, 0, 0);
        d.Model.CompactSectors();
        EXPECT_EQ(d.Model.MaxNumberOfSectors(), c.Expected) << c.Sectors << " " << c.FilledSector;
        // The height follows the remaining pairs: six sectors are three pairs, 3 * 256 = 768.
        EXPECT_EQ(d.Model.MinHeight(), c.Expected / 2 * 4 * 64);
    }
}

TEST(DesktopModelTest, APointOutsideMapsToTheNearestSectorsEdgeCell)
{
    // Worked with cells of 76 x 64: y = 256 + 70 is 70 pixels into sector 2, hence row 1, and x =
    // -40 is held at column 0. In sector 1, 80 pixels from its left edge fall in column 1.
    TDesktop d;
    // Left of every sector, level with sector 2's second row.
    EXPECT_TRUE(SameDesktopCoord(d.Model.GetClosestCoordToPoint(QPoint(-40, 4 * 64 + 70)), MakeDesktopCoord(2, 1, 0)));
    // Inside sector 1.
    EXPECT_TRUE(SameDesktopCoord(d.Model.GetClosestCoordToPoint(QPoint(4 * 76 + 80, 10)), MakeDesktopCoord(1, 0, 1)));
    // Below and right of everything: the last sector's last cell.
    EXPECT_TRUE(SameDesktopCoord(d.Model.GetClosestCoordToPoint(QPoint(5000, 5000)), MakeDesktopCoord(3, 3, 3)));
    // The scroll offset is added first.
    d.Model.ScrollY = 4 * 64;
    // The point is in window coordinates: y = 5 + 256 = 261 lands in the first row of sector 2.
    EXPECT_TRUE(SameDesktopCoord(d.Model.GetClosestCoordToPoint(QPoint(5, 5)), MakeDesktopCoord(2, 0, 0)));
}

TEST(DesktopModelTest, EndingAnUpdateHandsEveryIconsCellToItsNoteOnce)
{
    TDesktop d;
    // Only the addresses matter; they stand for the notes and serve as keys of the map below.
    int notes[3] = {0, 1, 2};
    // A list per note, not just the last cell, so that a second hand-over of the same note would
    // show.
    std::map<void *, std::vector<TDesktopCoord>> stored;
    d.Model.OnStoreDeskPosition = [&](void *aData, TDesktopMode aMode, const TDesktopCoord &aCoord) {
        EXPECT_EQ(aMode, tdmSectors);
        stored[aData].push_back(aCoord);
    };
    TDesktopItem *a = d.At(0, 0, 0);
    TDesktopItem *b = d.At(0, 0, 1);
    TDesktopItem *c = d.At(0, 3, 3);
    a->SetData(&notes[0]);
    b->SetData(&notes[1]);
    c->SetData(&notes[2]);
    d.Model.BeginUpdate();
    d.Model.BeginUpdate();
    // Only c is dropped, but a goes to (0,0,1) and b to (0,0,2), so all three notes have a new
    // cell to be told about.
    EXPECT_TRUE(d.Model.MoveItemAtPos(c, MakeDesktopCoord(0, 0, 0)));
    d.Model.EndUpdate();
    // The inner end already hands the cells on.
    ASSERT_EQ(stored.size(), 3u);
    // The outer end finds the change already handed on and must not repeat it; each list keeps a
    // single entry.
    d.Model.EndUpdate();
    ASSERT_EQ(stored.size(), 3u);
    for (auto &[note, coords] : stored)
        EXPECT_EQ(coords.size(), 1u);
    EXPECT_TRUE(SameDesktopCoord(stored[&notes[2]][0], MakeDesktopCoord(0, 0, 0)));
    EXPECT_TRUE(SameDesktopCoord(stored[&notes[0]][0], MakeDesktopCoord(0, 0, 1)));
    EXPECT_TRUE(SameDesktopCoord(stored[&notes[1]][0], MakeDesktopCoord(0, 0, 2)));
    // A bracket without a change hands nothing on.
    stored.clear();
    d.Model.BeginUpdate();
    d.Model.EndUpdate();
    EXPECT_TRUE(stored.empty());
    // A move to a free cell of the same sector is a change too.
    d.Model.BeginUpdate();
    EXPECT_TRUE(d.Model.MoveItemAtPos(a, MakeDesktopCoord(0, 2, 2)));
    d.Model.EndUpdate();
    // Only a moved, yet all three icons are handed over again. The ASSERT also guards the next
    // line, since looking up a missing note would create an empty list and index past its end.
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_TRUE(SameDesktopCoord(stored[&notes[0]][0], MakeDesktopCoord(0, 2, 2)));
}

TEST(DesktopModelTest, ScrollBarDecisionTable)
{
    // Client 100 x 100, bars 10 wide.
    struct TCase
    {
        // The size of the desktop's content, compared with the client area.
        int W, H;
        // Whether each bar is on screen already. A shown bar has already been taken out of the
        // client size, so hiding it gives its 10 pixels back.
        bool HShown, VShown;
        bool Horz, Vert;
        // The expected page sizes. A page shrinks by 10 when its own bar is wanted and the other
        // bar is about to appear; no row makes it larger than the client area.
        int HPage, VPage;
    };
    // Examples: 105 wide with only the vertical bar shown fits, because removing that bar gives
    // 110, whereas 120 does not. Content 95 high fits in 100, but a new horizontal bar leaves 90,
    // so a vertical bar is needed too and its page is 90. The vertical rows mirror this with width
    // and height exchanged.
    const TCase cases[] = {
        {200, 200, false, false, true, true, 90, 90},  // both, none shown: both pages shrink
        {200, 200, true, true, true, true, 100, 100},  // both, both shown
        {200, 50, false, false, true, false, 100, 100}, // horizontal only, fits below it
        {200, 95, false, false, true, true, 100, 90},  // horizontal only, the bar hides the bottom
        {105, 50, false, true, false, false, 100, 100}, // horizontal only with a vertical shown: it fits once that goes
        {120, 50, false, true, true, false, 100, 100},
        {120, 95, false, true, true, true, 100, 90},
        {105, 50, true, true, false, false, 100, 100},
        {105, 50, true, false, true, false, 100, 100},
        {50, 200, false, false, false, true, 100, 100}, // vertical only
        {95, 200, false, false, true, true, 90, 100},
        {50, 105, true, false, false, false, 100, 100},
        {95, 120, true, false, true, true, 90, 100},
        {50, 200, false, true, false, true, 100, 100},
        {50, 50, true, true, false, false, 100, 100}, // none
    };
    for (const TCase &c : cases) {
        TDesktopScrollInput in;
        in.ClientWidth = 100;
        in.ClientHeight = 100;
        in.ExtentWidth = c.W;
        in.ExtentHeight = c.H;
        in.VertBarWidth = 10;
        in.HorzBarHeight = 10;
        in.HorzShown = c.HShown;
        in.VertShown = c.VShown;
        const TDesktopScrollDecision d = DecideDesktopScrollBars(in);
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " shown " << c.HShown << c.VShown);
        EXPECT_EQ(d.Horz, c.Horz);
        EXPECT_EQ(d.Vert, c.Vert);
        EXPECT_EQ(d.HorzPage, c.HPage);
        EXPECT_EQ(d.VertPage, c.VPage);
    }
}

TEST(DesktopModelTest, CaptionsWrapByPixelWidth)
{
    TFixedMeasure m;
    // Shared by all rows, so the rows expecting an empty rectangle also show that the call clears
    // what an earlier row left behind.
    QRect r;
    struct TCase
    {
        QString Caption;
        int Width;
        QString Expected;
        int Lines; // 0: empty rectangle
    };
    // A width of 60 holds ten characters. "one two three" would need 13, so the break falls at the
    // space, while "three four" fits exactly. A word of 16 is cut after ten and its rest shares a
    // line with the next word. Line breaks in the caption are kept and outer blanks dropped. A
    // width of zero, or of 5, less than one character, leaves the text unwrapped.
    const TCase cases[] = {
        {QStringLiteral("  short  "), 60, QStringLiteral("short"), 1},
        {QStringLiteral("one two three four"), 60, QStringLiteral("one two\nthree four"), 2},
        {QStringLiteral("abcdefghijklmnop"), 60, QStringLiteral("abcdefghij\nklmnop"), 2},
        {QStringLiteral("abcdefghijklmnop qr"), 60, QStringLiteral("abcdefghij\nklmnop qr"), 2},
        {QStringLiteral("first\nsecond line here"), 60, QStringLiteral("first\nsecond\nline here"), 3},
        {QStringLiteral("   "), 60, QString(), 0},
        {QStringLiteral("text"), 0, QStringLiteral("text"), 0},
        {QStringLiteral("text"), 5, QStringLiteral("text"), 0},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(WrapDesktopCaption(c.Caption, c.Width, m, &r), c.Expected) << c.Caption.toStdString();
        if (c.Lines == 0)
            EXPECT_TRUE(r.isEmpty());
        else
            EXPECT_EQ(r.height(), c.Lines * 13) << c.Caption.toStdString();
    }
}

TEST(DesktopModelTest, FocusedTextAreaGrowsToThreeLinesAtMost)
{
    TDesktop d;
    TDesktopItem *i = d.At(0, 0, 0);
    // 59 characters are 354 pixels, more than four lines of even the full cell width, so both
    // heights below come from the line limit and not from the text.
    i->SetCaption(QStringLiteral("a caption that is far too long for two lines of a cell here"));
    EXPECT_EQ(d.Model.ItemTextRect(i, false).height(), 26);
    EXPECT_EQ(d.Model.ItemTextRect(i, true).height(), 39);
    // The text starts at 38, and two lines of 13 end exactly at the cell's height of 64. The third
    // line of a focused icon reaches 13 pixels into the cell below.
    EXPECT_EQ(d.Model.ItemTextRect(i, false).top(), 2 + 4 + 32);
    // The picture is centred: (76 - 32) / 2 = 22.
    EXPECT_EQ(d.Model.ItemImageRect(i), QRect(22, 2, 32, 32));
    EXPECT_EQ(d.Model.GetItemAt(30, 10), i);
    EXPECT_EQ(d.Model.GetItemAt(5, 10), nullptr); // the margin beside the picture
}

TEST(DesktopModelTest, ArrangingSpreadsThePairsOverTheClientArea)
{
    TDesktop d;
    d.Model.SetClientSize(1000, 800);
    // One sector is 304 x 256, so two by two need 608 x 512. In 1000 x 800 the right-hand sectors
    // start at 696 and the lower ones at 544, flush with the far edges.
    const Integer sw = 4 * 76, sh = 4 * 64;
    EXPECT_EQ(d.Model.Sector(1)->SectorRect().topLeft(), QPoint(1000 - sw, 0));
    EXPECT_EQ(d.Model.Sector(2)->SectorRect().topLeft(), QPoint(0, 800 - sh));
    EXPECT_EQ(d.Model.Sector(3)->SectorRect().topLeft(), QPoint(1000 - sw, 800 - sh));
    // A smaller client area brings the standard places back.
    d.Model.SetClientSize(300, 300);
    EXPECT_EQ(d.Model.Sector(1)->SectorRect().topLeft(), QPoint(sw, 0));
    EXPECT_EQ(d.Model.Sector(3)->SectorRect().topLeft(), QPoint(sw, sh));
}

TEST(DesktopModelTest, RangesFollowReadingOrderAcrossTheSectorColumns)
{
    TDesktop d;
    TDesktopItem *s0r1c1 = d.At(0, 1, 1);
    TDesktopItem *s0r1c3 = d.At(0, 1, 3);
    TDesktopItem *s0r2c0 = d.At(0, 2, 0);
    TDesktopItem *s1r1c0 = d.At(1, 1, 0);
    TDesktopItem *s1r1c2 = d.At(1, 1, 2);
    TDesktopItem *s1r2c0 = d.At(1, 2, 0);
    // Row 1 is read across sectors 0 and 1 as one line of eight cells. Going sector by sector
    // would have put s0r2c0 between the two ends and selected it.
    d.Model.SetSelectionByItems(s0r1c1, s1r1c2);
    EXPECT_TRUE(s0r1c1->Selected() && s0r1c3->Selected() && s1r1c0->Selected() && s1r1c2->Selected());
    EXPECT_FALSE(s0r2c0->Selected());
    EXPECT_FALSE(s1r2c0->Selected());
    EXPECT_EQ(d.Model.SelStartItem(), s0r1c1);
    EXPECT_EQ(d.Model.SelEndItem(), s1r1c2);
    // The focus goes to the first argument, the start of the range.
    EXPECT_EQ(d.Model.FocusedItem(), s0r1c1);
    // Sorted by top, then left.
    EXPECT_EQ(d.Model.GetSelectedItem(0), s0r1c1);
    EXPECT_EQ(d.Model.GetSelectedItem(3), s1r1c2);
    // Reversed: the same icons, the anchors swapped.
    d.Model.SetSelectionByItems(s1r2c0, s0r2c0);
    // The count of two also shows that the four icons of the earlier range were deselected.
    EXPECT_EQ(d.Model.SelCount(), 2);
    EXPECT_EQ(d.Model.SelStartItem(), s1r2c0);
    EXPECT_EQ(d.Model.SelEndItem(), s0r2c0);
}

TEST(DesktopModelTest, DirectionSearchWidensAndCrossesSectors)
{
    TDesktop d;
    TDesktopItem *leftLast = d.At(0, 1, 3);
    TDesktopItem *rightFirst = d.At(1, 1, 0);
    TDesktopItem *rightLast = d.At(1, 2, 3);
    TDesktopItem *below = d.At(2, 1, 1);
    TDesktopItem *diag = d.At(0, 3, 2);
    // Counted over the whole desktop, leftLast is at row 1, column 3 and rightFirst at row 1,
    // column 4: direct neighbours despite the sector border.
    EXPECT_EQ(d.Model.FindItemInDirection(leftLast, tmdRight), rightFirst);
    // Column 7 is the right edge of the desktop; the search does not wrap round to another row.
    EXPECT_EQ(d.Model.FindItemInDirection(rightLast, tmdRight), nullptr);
    EXPECT_EQ(d.Model.FindItemInDirection(rightFirst, tmdLeft), leftLast);
    // Down from (0,1,3): (0,2,3) is empty, the wedge finds (0,3,2) one column aside; further
    // down it crosses into sector 2.
    EXPECT_EQ(d.Model.FindItemInDirection(leftLast, tmdBottom), diag);
    // From row 3, column 2 nothing lies straight below; sector 2 starts at row 4, so the icon
    // found is at row 5, column 1, two rows down and one column aside.
    EXPECT_EQ(d.Model.FindItemInDirection(diag, tmdBottom), below);
    EXPECT_EQ(d.Model.FindItemInDirection(below, tmdTop), diag);
}
