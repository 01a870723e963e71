// Tables: measurements, column widths, the grid and its spans, the format of rows and
// cells, the table's and the cells' paragraph records, and drawing only what is visible.
#include "SDK/Controls/DPIScaled.h"
#include "SDK/RichView/RFLine.h"
#include "SDK/RichView/RFTable.h"
#include "tests/SDK/RichView/RFTestKit.h"
#include "tests/SDK/RichView/RFViewKit.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

using namespace rftest;
using kyttest::ColorAt;

namespace {

// A leaf of fixed size that counts its formats.
class TCountedLeaf : public TFixedItem
{
public:
    using TFixedItem::TFixedItem;
    void Format(TRFFormatObj &aFObj) override
    {
        ++Formats;
        TFixedItem::Format(aFObj);
    }
    int Formats = 0;
};

TCountedLeaf *AddLeaf(TRFItems *aParent, Integer aWidth, Integer aHeight)
{
    auto *leaf = new TCountedLeaf(aParent, aWidth, aHeight);
    leaf->setBreakLineInfo(true, false);
    aParent->AddItem(leaf, true);
    return leaf;
}

// A table without border and padding: cells are exactly as wide as their content needs.
TRFITable *BareTable(TRFItems *aParent, Integer aCols, Integer aRows)
{
    TRFITable *t = aParent->AddTable(aCols, aRows);
    t->SetBorder(0);
    t->SetCellPadding(0);
    return t;
}

// Cells that count their draws.
class TCountingCell : public TRFITableCell
{
public:
    using TRFITableCell::TRFITableCell;
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override
    {
        ++Draws;
        TRFITableCell::Draw(aCanvas, aRec);
    }
    static inline int Draws = 0;
};

class TCountingTable : public TRFITable
{
public:
    using TRFITable::TRFITable;

protected:
    TRFITableCell *NewCell() override { return new TCountingCell(this); }
};

} // namespace

TEST(RFTableTest, MeasurementsReadDigitsAndTheirUnit)
{
    struct TCase
    {
        QString Text;
        TMeasureKind Kind;
        uint16_t Value;
    };
    for (const TCase &k : {TCase{QStringLiteral("50%"), mkPercent, 50}, TCase{QStringLiteral("120px"), mkPixel, 120},
                           TCase{QStringLiteral("120PX"), mkPixel, 120}, TCase{QStringLiteral("120pX"), mkPixel, 120},
                           TCase{QStringLiteral("120"), mkPixel, 120}, TCase{QStringLiteral("120em"), mkNone, 120},
                           TCase{QStringLiteral("12p"), mkNone, 12}, TCase{QStringLiteral("0%"), mkNone, 0},
                           TCase{QString(), mkNone, 0}, TCase{QStringLiteral("px"), mkNone, 0},
                           TCase{QStringLiteral("70000"), mkPixel, 65535}, TCase{QStringLiteral("99999999999%"), mkNone, 0},
                           TCase{QStringLiteral(" 50%"), mkNone, 0}}) {
        const TMeasurment m = ParseMeasurment(k.Text);
        EXPECT_EQ(m.Kind, k.Kind) << k.Text.toStdString();
        EXPECT_EQ(m.Value, k.Value) << k.Text.toStdString();
    }
    EXPECT_EQ(MeasurmentToPixels(ParseMeasurment(QStringLiteral("50%")), 301), 150); // half to even
    EXPECT_EQ(MeasurmentToPixels(ParseMeasurment(QStringLiteral("50%")), 303), 152);
    EXPECT_EQ(MeasurmentToPixels(ParseMeasurment(QStringLiteral("77px")), 300), 77);
    EXPECT_EQ(MeasurmentToPixels(ParseMeasurment(QStringLiteral("77em")), 300), 0);
}

TEST(RFTableTest, ProportionalSharesGiveTheRestToTheFirst)
{
    struct TCase
    {
        Integer Total, Base;
        std::vector<Integer> In, Out;
    };
    for (const TCase &k : {TCase{300, 0, {50, 60, 40}, {100, 120, 80}}, TCase{7, 9, {3, 3, 3}, {3, 2, 2}},
                           TCase{10, 0, {0, 0}, {10, 0}}, TCase{100, 0, {1}, {100}}, TCase{90, 0, {60, 60}, {45, 45}}}) {
        std::vector<Integer> v = k.In;
        DistributeProportional(k.Total, k.Base, v);
        EXPECT_EQ(v, k.Out) << k.Total;
    }
}

TEST(RFTableTest, ColumnWidthsFromTheCellsNeeds)
{
    struct TCase
    {
        const char *Name;
        std::vector<Integer> Needs;
        TMeasurment FirstCellWidth;
        TMeasurment TableWidth;
        std::vector<Integer> Want;
    };
    const TMeasurment none;
    for (const TCase &k : {TCase{"natural widths fit: stretched", {50, 60, 40}, none, none, {100, 120, 80}},
                           TCase{"too wide: fair shares", {200, 200, 200}, none, none, {100, 100, 100}},
                           TCase{"first cell fixed: kept as computed", {50, 60, 40}, TMeasurment{mkPixel, 70}, none, {70, 60, 40}},
                           TCase{"first cell per cent", {50, 60, 40}, TMeasurment{mkPercent, 50}, none, {150, 60, 40}},
                           TCase{"table width: fair shares stretched", {50, 60, 40}, none, TMeasurment{mkPixel, 300}, {100, 120, 80}}}) {
        TTree t;
        TRFITable *table = BareTable(t.Root.get(), 3, 1);
        table->SetWidthParam(k.TableWidth);
        for (Integer c = 0; c < 3; ++c)
            AddLeaf(table->GetTableCell(c, 0), k.Needs[static_cast<size_t>(c)], 10);
        table->GetTableCell(0, 0)->SetWidthParam(k.FirstCellWidth);
        const Integer total = table->CalcColumnWidths(300);
        EXPECT_EQ(table->CellWidths(), k.Want) << k.Name;
        Integer sum = 0;
        for (Integer w : k.Want)
            sum += w;
        EXPECT_EQ(total, sum) << k.Name;
    }
}

TEST(RFTableTest, TheGridGrowsForCellsBeyondItAndKeepsEmptySlots)
{
    TTree t;
    TRFITable *table = t.Root->AddTable(2, 1);
    EXPECT_EQ(table->Count(), 2);
    EXPECT_EQ(table->CurrRowInd(), 1);
    // The first cell after the made ones opens row 1.
    TRFITableCell *a = table->AddCell(1, 1);
    EXPECT_EQ(table->RowCount(), 2);
    EXPECT_EQ(a->RowInd(), 1);
    EXPECT_EQ(a->ColInd(), 0);
    TRFITableCell *b = table->AddCell(2, 1);
    EXPECT_EQ(table->ColCount(), 3);
    EXPECT_EQ(b->ColInd(), 1);
    EXPECT_EQ(table->GetTableCell(1, 1), b);
    EXPECT_EQ(table->GetTableCell(2, 1), b);
    EXPECT_EQ(table->GetTableCell(2, 0), nullptr);
    EXPECT_EQ(table->GetTableCell(5, 0), nullptr);
    EXPECT_EQ(table->GetTableCell(0, -1), nullptr);
    // A row is left only when it is inside the grid.
    EXPECT_EQ(table->AddLine(), 2);
    EXPECT_EQ(table->AddLine(), 2);
    // Occupied slots are skipped: a cell spanning down takes the slot below it.
    TRFITableCell *tall = table->AddCell(1, 2);
    table->AddLine();
    TRFITableCell *next = table->AddCell(1, 1);
    EXPECT_EQ(tall->RowInd(), 2);
    EXPECT_EQ(next->ColInd(), 1);
    EXPECT_EQ(next->RowInd(), 3);
    for (auto *cell : {a, b, tall, next})
        AddLeaf(cell, 20, 10);
    t.Format(300);
    EXPECT_EQ(table->CellTops().size(), 5u);

    // Shrinking the grid keeps the cells as children; growing it with filling makes cells.
    const Integer children = table->Count();
    table->SetGridSize(1, 1, 0);
    EXPECT_EQ(table->Count(), children);
    EXPECT_EQ(table->GetTableCell(1, 0), nullptr);
    table->SetGridSize(2, 2, 1);
    EXPECT_EQ(table->Count(), children + 3);
    ASSERT_NE(table->GetTableCell(1, 1), nullptr);
    EXPECT_EQ(table->GetTableCell(1, 1)->ColInd(), 1);
}

TEST(RFTableTest, ACellDeletedFromTheTableLeavesTheGrid)
{
    TTree t;
    TRFITable *table = BareTable(t.Root.get(), 2, 2);
    TRFITableCell *gone = table->GetTableCell(1, 0);
    table->Delete(table->IndexOf(gone));
    EXPECT_EQ(table->GetTableCell(1, 0), nullptr);
    EXPECT_NE(table->GetTableCell(0, 0), nullptr);
    t.Format(200);
    EXPECT_EQ(table->Count(), 3);
}

TEST(RFTableTest, RowSpansAreFormattedOnceAndRowsEndLevel)
{
    TTree t;
    TRFITable *table = BareTable(t.Root.get(), 0, 0);
    TRFITableCell *tall = table->AddCell(1, 2);
    TRFITableCell *b = table->AddCell(1, 1);
    table->AddLine();
    TRFITableCell *c = table->AddCell(1, 1);
    TCountedLeaf *tallLeaf = AddLeaf(tall, 30, 50);
    AddLeaf(b, 30, 20);
    AddLeaf(c, 30, 10);
    t.Format(200);
    EXPECT_EQ(tallLeaf->Formats, 1);
    EXPECT_EQ(table->CellTops(), (std::vector<Integer>{0, 20, 50}));
    EXPECT_EQ(tall->Height(), 50);
    EXPECT_EQ(b->Height(), 20);
    // The short cell of the last row reaches the bottom of the tall one.
    EXPECT_EQ(c->Top(), 20);
    EXPECT_EQ(c->Height(), 30);
    EXPECT_EQ(table->Height(), 50);
    EXPECT_EQ(c->Left(), tall->Width());

    // The bottom of a row whose cells end lower stretches the others of that row.
    TTree u;
    TRFITable *level = BareTable(u.Root.get(), 2, 1);
    TRFITableCell *low = level->GetTableCell(0, 0);
    TRFITableCell *high = level->GetTableCell(1, 0);
    low->SetVAlign(rfvaBottom);
    TCountedLeaf *lowLeaf = AddLeaf(low, 10, 10);
    AddLeaf(high, 10, 40);
    u.Format(200);
    EXPECT_EQ(low->Height(), 40);
    // Its content moves by its vertical alignment.
    EXPECT_EQ(lowLeaf->Top() - low->Top(), 30);
}

TEST(RFTableTest, ThePenWidthIsRestoredAndTheNextItemStartsBelow)
{
    TTree t;
    TRFITable *table = BareTable(t.Root.get(), 2, 1);
    table->SetWidthParam(ParseMeasurment(QStringLiteral("50%")));
    AddLeaf(table->GetTableCell(0, 0), 10, 10);
    AddLeaf(table->GetTableCell(1, 0), 10, 10);
    TRFILine *rule = t.Root->AddLine(clBlack, false);
    TFixedItem *after = AddFixed(t.Root.get(), 20, 10, false);
    t.Format(300);
    EXPECT_EQ(table->Width(), 150);
    EXPECT_EQ(table->CellWidths(), (std::vector<Integer>{75, 75}));
    // Even when it continues the line, what follows starts below the table at full width.
    EXPECT_EQ(rule->Top(), table->Top() + table->Height());
    EXPECT_EQ(rule->GetWidth(), 300);
    EXPECT_EQ(after->Left(), 0);
}

TEST(RFTableTest, StyleRecordsOfTablesAndCells)
{
    TTree t;
    TRFITable *table = t.Root->AddTable(1, 1);
    TRFITableCell *cell = table->GetTableCell(0, 0);
    TRFParaStyle ps;
    // Defaults: border 1, spacing 2, padding 2, raised table and lowered cells.
    EXPECT_TRUE(table->FillParaStyle(ps));
    EXPECT_EQ(ps.BorderWidth, RectAllSides(1));
    EXPECT_EQ(ps.TextMargin, TRect(0, 0, 2, 2));
    EXPECT_EQ(ps.BorderStyle, rfbs3DRaised);
    EXPECT_TRUE(cell->FillParaStyle(ps));
    EXPECT_EQ(ps.Margin, TRect(2, 2, 0, 0));
    EXPECT_EQ(ps.BorderWidth, RectAllSides(1));
    EXPECT_EQ(ps.TextMargin, RectAllSides(2));
    EXPECT_EQ(ps.BorderStyle, rfbs3DLowered);

    // No border and no colour: no offsets at all; the cells keep only their padding.
    table->SetBorder(0);
    table->SetCellSpacing(5);
    EXPECT_FALSE(table->FillParaStyle(ps));
    EXPECT_EQ(table->GetClientOffsets(), TRect());
    EXPECT_EQ(cell->GetClientOffsets(), RectAllSides(2));
    cell->SetBgColor(clYellow);
    cell->SetAlign(rfaRight);
    EXPECT_TRUE(cell->FillParaStyle(ps));
    EXPECT_EQ(ps.BackColor, clYellow);
    EXPECT_EQ(ps.Align, rfaRight);
    table->SetCellPadding(0);
    EXPECT_TRUE(cell->FillParaStyle(ps));
    cell->SetBgColor(clNone);
    cell->SetAlign(rfaNone);
    EXPECT_FALSE(cell->FillParaStyle(ps));
    // A coloured table without border has a style (and its spacing at right and bottom).
    table->SetBgColor(clSilver);
    EXPECT_TRUE(table->FillParaStyle(ps));
    EXPECT_EQ(ps.BackColor, clSilver);
    EXPECT_EQ(ps.TextMargin, TRect(0, 0, 5, 5));
    // Lengths follow the density.
    TScaled sc(144);
    t.Owner.FScaler = &sc;
    table->SetBorder(2);
    table->FillParaStyle(ps);
    EXPECT_EQ(ps.BorderWidth, RectAllSides(3));
    EXPECT_EQ(ps.TextMargin, TRect(0, 0, 8, 8));
    // A cell outside a table has no style of its own.
    TRFITableCell loose(t.Root.get());
    EXPECT_FALSE(loose.FillParaStyle(ps));
}

TEST(RFTableTest, CellsAreContainersFormattedWithTheirColumnWidth)
{
    TTree t;
    TRFITable *table = BareTable(t.Root.get(), 2, 1);
    // 10 and 20 characters of 4 px: the columns share 240 px as 80 and 160 on the very first
    // format, measured from the texts.
    table->GetTableCell(0, 0)->AddText(QStringLiteral("aaaaaaaaaa"), 0, -1, true);
    table->GetTableCell(1, 0)->AddText(QStringLiteral("bbbbbbbbbbbbbbbbbbbb"), 0, -1, true);
    t.Format(240);
    EXPECT_EQ(table->CellWidths(), (std::vector<Integer>{80, 160}));
    // Narrower than the texts: each cell wraps its text at its own width.
    TTree n;
    TRFITable *narrow = BareTable(n.Root.get(), 2, 1);
    narrow->GetTableCell(0, 0)->AddText(QStringLiteral("one two three four"), 0, -1, true);
    narrow->GetTableCell(1, 0)->AddText(QStringLiteral("five six seven eight"), 0, -1, true);
    n.Format(80);
    for (Integer c = 0; c < 2; ++c) {
        TRFITableCell *cell = narrow->GetTableCell(c, 0);
        auto *text = dynamic_cast<TRFIText *>(cell->getFirst());
        ASSERT_NE(text, nullptr);
        EXPECT_GT(text->LinesCount(), 1);
        EXPECT_LE(cell->CalcRealWidth(), cell->Width());
        EXPECT_EQ(cell->Width(), 40);
    }
    // The widest row decides the width without wrapping.
    EXPECT_EQ(narrow->GetNoWrapWidth(0), 18 * 4 + 20 * 4);
}

TEST(RFTableTest, OnlyTheVisibleRowsAreDrawn)
{
    TFormView v(200, 100);
    v.View->BeginUpdate();
    auto *table = new TCountingTable(v.View->Items(), 2, 0);
    v.View->Items()->AddItem(table, true);
    table->SetBorder(0);
    table->SetCellPadding(0);
    TRFITableCell *span = table->AddCell(1, 60);
    span->SetBgColor(RGBColor(0, 0, 200));
    for (int r = 0; r < 100; ++r) {
        TRFITableCell *cell = table->AddCell(1, 1);
        cell->SetBgColor(r % 2 ? RGBColor(200, 0, 0) : RGBColor(0, 200, 0));
        AddFixed(cell, 20, 20, true);
        table->AddLine();
    }
    v.View->EndUpdate();
    v.Form->Show();
    v.View->ScrollTo(1000);
    TCountingCell::Draws = 0;
    const QImage img = kyttest::RenderWidget(v.W());
    // Five or six rows meet a 100 px band, and the spanning cell from above once.
    EXPECT_GE(TCountingCell::Draws, 6);
    EXPECT_LE(TCountingCell::Draws, 8);
    EXPECT_EQ(ColorAt(img, 10, 50), RGBColor(0, 0, 200));
    const TRect row50 = table->GetTableCell(1, 50)->ItemPaintRect(false);
    EXPECT_EQ(ColorAt(img, row50.Left + 5, row50.Top + 5), RGBColor(0, 200, 0));
}
