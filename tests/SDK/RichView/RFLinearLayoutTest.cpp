// The weighted row: natural widths measured without wrapping, the free width shared by
// weight in both modes, hidden and gone cells, and hit tests landing in the cells.
#include "SDK/RichView/RFLinearLayout.h"
#include "SDK/RichView/RFStatic.h"
#include "tests/SDK/RichView/RFTestKit.h"

#include <gtest/gtest.h>

using namespace rftest;

namespace {

struct TRow
{
    TTree Tree;
    TRFILinearLayout *Layout = nullptr;
    std::vector<TFixedItem *> Cells;

    // Cells of the given natural widths (all 10 high) and weights.
    TRow(std::initializer_list<std::pair<Integer, Integer>> aCells)
    {
        Layout = new TRFILinearLayout(Tree.Root.get());
        Tree.Root->AddItem(Layout, true);
        for (const auto &[width, weight] : aCells)
            Cells.push_back(static_cast<TFixedItem *>(Layout->addCellItem(new TFixedItem(Layout, width, 10), weight)));
    }
    std::vector<Integer> UseWidths() const
    {
        std::vector<Integer> w;
        for (size_t i = 0; i < Cells.size(); ++i)
            w.push_back(Layout->CellInfo(static_cast<Integer>(i))->useWidth);
        return w;
    }
    std::vector<Integer> Lefts() const
    {
        std::vector<Integer> l;
        for (TFixedItem *c : Cells)
            l.push_back(c->ItemRect(false).Left - Layout->ItemRect(false).Left);
        return l;
    }
};

} // namespace

TEST(RFLinearLayoutTest, WeightsShareTheWidthInBothModes)
{
    struct TCase
    {
        TRFILayoutExProps Props;
        std::vector<Integer> Widths;
        std::vector<Integer> Lefts;
    };
    const TCase cases[] = {
        // The unweighted cell keeps 30; 170 is shared as 56 x weight plus one leftover
        // pixel per weight point to the first weighted cells.
        {0, {57, 30, 113}, {0, 57, 87}},
        // The weighted cells keep their natural widths and share the free 80.
        {rflepWeightPropSpace, {67, 30, 103}, {0, 67, 97}},
    };
    for (const TCase &c : cases) {
        TRow row({{40, 1}, {30, 0}, {50, 2}});
        row.Layout->SetExProps(c.Props);
        row.Tree.Format(200);
        EXPECT_EQ(row.Layout->ExpectedClientWidth(), 120);
        EXPECT_EQ(row.UseWidths(), c.Widths) << c.Props;
        EXPECT_EQ(row.Lefts(), c.Lefts) << c.Props;
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(row.Layout->CellInfo(static_cast<Integer>(i))->expWidth, std::vector<Integer>({40, 30, 50})[i]);
    }
}

TEST(RFLinearLayoutTest, ATooWideRowShrinksItsWeightedCellsByTheirShares)
{
    TRow row({{100, 1}, {30, 0}, {100, 1}});
    row.Layout->SetExProps(rflepWeightPropSpace);
    row.Tree.Format(200);
    // 30 missing: each weighted cell gives up 15.
    EXPECT_EQ(row.UseWidths(), (std::vector<Integer>{85, 30, 85}));
}

TEST(RFLinearLayoutTest, ACellWhoseShareIsZeroIsHidden)
{
    TRow row({{40, 1}, {60, 0}});
    row.Layout->SetExProps(rflepWeightPropSpace);
    row.Tree.Format(60);
    EXPECT_EQ(row.UseWidths(), (std::vector<Integer>{0, 60}));
    EXPECT_TRUE(row.Cells[0]->Has(dipHiddenOutSide));
    EXPECT_FALSE(row.Cells[1]->Has(dipHiddenOutSide));
    EXPECT_EQ(row.Lefts()[1], 0);
    // With room again the cell comes back.
    row.Tree.Format(200);
    EXPECT_FALSE(row.Cells[0]->Has(dipHiddenOutSide));
    EXPECT_EQ(row.UseWidths(), (std::vector<Integer>{140, 60}));
}

TEST(RFLinearLayoutTest, AGoneChildKeepsItsWeightButIsNotCounted)
{
    TRow row({{40, 1}, {30, 3}, {50, 1}});
    row.Cells[1]->setVisibility(-1);
    row.Tree.Format(200);
    EXPECT_EQ(row.Layout->CellInfo(1)->weight, 3);
    // 200 is shared between the two visible cells of weight 1 only.
    EXPECT_EQ(row.Layout->CellInfo(0)->useWidth, 100);
    EXPECT_EQ(row.Layout->CellInfo(2)->useWidth, 100);
    EXPECT_EQ(row.Lefts()[2], 100);
}

TEST(RFLinearLayoutTest, TheRowLeavesTheParentsLinesAsTheyWereWhenMeasuring)
{
    TRow row({{40, 1}, {30, 0}});
    AddFixed(row.Tree.Root.get(), 20, 10, true);
    row.Tree.Format(200);
    EXPECT_EQ(row.Tree.Root->Lines().Count(), 2);
    EXPECT_EQ(row.Layout->GetNoWrapWidth(0), 70);
}

TEST(RFLinearLayoutTest, HitTestsLandInTheCellUnderThePoint)
{
    TRow row({{40, 1}, {30, 0}, {50, 2}});
    row.Tree.Format(200);
    const TRect r = row.Layout->ItemRect(false);
    struct TCase
    {
        Integer X;
        TRFItem *Want;
    };
    const TCase cases[] = {
        {r.Left + 5, row.Cells[0]},
        {r.Left + 60, row.Cells[1]},
        {r.Left + 90, row.Cells[2]},
        // Inside the first cell's share but right of its item: the row itself.
        {r.Left + 45, row.Layout},
    };
    for (const TCase &c : cases) {
        TRFItem *near = nullptr;
        EXPECT_EQ(row.Layout->GetIsPointIn(Point(c.X, r.Top + 5), near), 0) << c.X;
        EXPECT_EQ(near, c.Want) << c.X;
    }
    TRFItem *near = nullptr;
    EXPECT_NE(row.Layout->GetIsPointIn(Point(r.Left + 5, r.Bottom + 20), near), 0);
    EXPECT_EQ(near, row.Layout);
}

TEST(RFLinearLayoutTest, AVerticalLayoutStacksItsChildrenAsAnyContainer)
{
    TRow row({{40, 1}, {30, 0}});
    row.Layout->SetOrientation(rfiloVertical);
    row.Cells[1]->setBreakLineInfo(true, false);
    row.Tree.Format(200);
    EXPECT_EQ(row.Layout->Lines().Count(), 2);
    EXPECT_EQ(row.Cells[0]->GetWidth(), 40);
}
