/*
 * Lays out and paints tables whose cells sit in a grid of slots, a spanning cell being referred to
 * from the slots it covers. Format measures the texts, has CalcColumnWidths settle the columns,
 * turns them into left edges, then formats the rows from top to bottom. FormatRow leaves the row
 * boundaries in FCellTopArr, which Draw later searches for the visible rows, so painting cells
 * depends on a finished format. The grid holds plain pointers while the child list owns the cells;
 * a cell that dies takes itself out of the grid.
 */
#include "SDK/RichView/RFTable.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFPaint.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace {

// The widest a table is laid out (device pixels): wider content is cut, and sums of
// widths saturate there instead of wrapping round.
constexpr Integer MaxTableWidth = 1 << 24;

// Adds in 64 bits and clamps afterwards, so the sum itself cannot overflow: 16,000,000 + 1,000,000
// gives 16,777,216.
Integer SaturatedTableAdd(Integer aA, Integer aB)
{
    return static_cast<Integer>(std::clamp<Int64>(static_cast<Int64>(aA) + aB, -MaxTableWidth, MaxTableWidth));
}

// Measures the hard lines of every text below aItem that has not been measured since it
// changed, as its own format would: column widths are decided from these widths before
// any cell is formatted.
void MeasureTableTexts(TRFItem *aItem, TRFStyles &aStyles)
{
    // A nested table is a container as well, so the texts inside its cells are measured in the
    // same walk.
    if (auto *c = dynamic_cast<TRFItems *>(aItem)) {
        for (Integer i = 0; i < c->Count(); ++i)
            MeasureTableTexts(c->GetItemByIndex(i), aStyles);
        return;
    }
    auto *t = dynamic_cast<TRFIText *>(aItem);
    // dipInited marks a text whose widths are still valid; measuring again would only repeat the
    // work.
    if (!t || t->Has(dipInited))
        return;
    TRFExText &info = t->TextInfo();
    info.resetWidths();
    t->Include(dipInited);
    // The width calls below measure in the current style, so the text's own style has to be
    // selected first.
    aStyles.SetCurrStyleNo(t->Scaler(), t->StyleNo());
    for (TTextLineRec &line : info.AllLines())
        if (line.Len > 0)
            line.Width = aStyles.GetPartTextWidth(info.Text(), line.Start, line.Len);
}

} // namespace

// ---------------------------------------------------------------- measurements

TMeasurment ParseMeasurment(QStringView aText)
{
    // Only the characters right after the digits decide the unit and the rest is ignored: "50%abc"
    // is still per cent 50.
    TMeasurment m;
    qsizetype i = 0;
    int64_t v = 0;
    bool overflow = false;
    while (i < aText.size() && aText[i] >= QLatin1Char('0') && aText[i] <= QLatin1Char('9')) {
        v = v * 10 + (aText[i].unicode() - '0');
        // Once too large, the value is held at the 32-bit maximum, so further digits, however
        // many, cannot overflow the 64-bit sum.
        if (v > std::numeric_limits<int32_t>::max())
            overflow = true;
        if (overflow)
            v = std::numeric_limits<int32_t>::max();
        ++i;
    }
    // A number beyond 32 bits counts as no measurement at all, unlike one that is merely too large
    // for Value.
    if (i == 0 || overflow)
        return m;
    // Value has 16 bits, so "70000" becomes 65535 rather than wrapping to 4464.
    m.Value = static_cast<uint16_t>(std::min<int64_t>(v, 65535));
    if (m.Value == 0)
        return m;
    // A lone "p" is not a unit: "12p" ends before the second letter, and the kind stays mkNone.
    if (i == aText.size())
        m.Kind = mkPixel;
    else if (aText[i] == QLatin1Char('%'))
        m.Kind = mkPercent;
    else if ((aText[i] == QLatin1Char('p') || aText[i] == QLatin1Char('P')) && i + 1 < aText.size() &&
             (aText[i + 1] == QLatin1Char('x') || aText[i + 1] == QLatin1Char('X')))
        m.Kind = mkPixel;
    return m;
}

Integer MeasurmentToPixels(const TMeasurment &aMeasure, Integer aBase)
{
    switch (aMeasure.Kind) {
    case mkPixel:
        return aMeasure.Value;
    case mkPercent:
        // Computed in double, so a large base cannot overflow. Halves go to the even neighbour in
        // the default rounding mode: 50% of 101 is 50, of 103 it is 52.
        return static_cast<Integer>(std::nearbyint(static_cast<double>(aBase) * aMeasure.Value / 100.0));
    default:
        return 0;
    }
}

// Works from the last value to the first, giving each its share of what is still left, so rounding
// losses move on instead of adding up. A total of 100 over 1, 1, 1 gives 33 (100 / 3), then 33 (67
// / 2), and the first value takes the remaining 34.
void DistributeProportional(Integer aTotal, Integer aBase, std::vector<Integer> &aValues)
{
    if (aValues.empty())
        return;
    int64_t base = aBase;
    if (base == 0)
        for (Integer v : aValues)
            base += v;
    int64_t total = aTotal;
    // The index is unsigned and stops at 1; a single value skips the loop and simply becomes the
    // total.
    for (size_t i = aValues.size() - 1; i >= 1; --i) {
        const Integer old = aValues[i];
        // When the values are all 0 the base is 0 too; dividing by 1 then gives 0 here, and the
        // whole total goes to the first value.
        const auto now = static_cast<Integer>(total * old / std::max<int64_t>(base, 1));
        aValues[i] = now;
        total -= now;
        base -= old;
    }
    aValues[0] = static_cast<Integer>(total);
}

// ---------------------------------------------------------------- cells

TRFITableCell::~TRFITableCell()
{
    // While the table itself goes its grid is already empty (and it is no table any more).
    if (TRFITable *table = Table())
        table->ForgetCell(this);
}

// Gives nullptr when the cell has no parent or the parent is no table, so callers test the result.
TRFITable *TRFITableCell::Table() const
{
    return dynamic_cast<TRFITable *>(FParent);
}

// The result tells whether the record carries anything beyond its initial state; outside a table
// it is false.
bool TRFITableCell::FillParaStyle(TRFParaStyle &aStyle) const
{
    InitParaStyle(aStyle);
    const TRFITable *table = Table();
    if (!table)
        return false;
    if (!IsNoneColor(FBgColor))
        aStyle.BackColor = FBgColor;
    aStyle.Align = FAlign;
    aStyle.VAlign = FVAlign;
    // With neither border nor padding, only a back colour or an alignment makes the record count.
    if (table->FBorder <= 0 && table->FCellPadding <= 0)
        return !IsNoneColor(FBgColor) || FAlign != rfaNone || FVAlign != rfvaNone;
    if (table->FBorder > 0) {
        const Integer spacing = table->Scaled(table->FCellSpacing);
        // A cell brings its gap at the left and top only. The table adds the gap at its right and
        // bottom edges in its own FillParaStyle, so neighbours are one spacing apart, not two.
        aStyle.Margin = TRect(spacing, spacing, 0, 0);
        aStyle.BorderWidth = RectAllSides(table->Scaled(1));
        aStyle.BorderColor = table->FBorderColor;
        // Cells in a raised table are drawn sunken; other styles pass through unchanged. The
        // cell's line is one scaled pixel, however thick the table's border is.
        aStyle.BorderStyle = table->FBorderStyle == rfbs3DRaised ? rfbs3DLowered : table->FBorderStyle;
    }
    aStyle.TextMargin = RectAllSides(table->Scaled(table->FCellPadding));
    return true;
}

// ---------------------------------------------------------------- table

TRFITable::TRFITable(TRFItems *aParent, Integer aColCount, Integer aRowCount) : TRFItems(aParent)
{
    SetGridSize(std::max(0, aColCount), std::max(0, aRowCount), 1);
    FCurrColInd = 0;
    // One past the last row: AddCell finds no slot to skip there and grows the grid by a new row.
    FCurrRowInd = FRowCount;
}

TRFITable::~TRFITable()
{
    // The grid only refers to the cells; the children list frees them.
    FCellArr.clear();
    FCellTopArr.clear();
    FCellWidthArr.clear();
    FCellWidthExArr.clear();
}

Integer TRFITable::Scaled(Integer aValue) const
{
    const TScaled *sc = Scaler();
    return sc ? sc->px(aValue) : aValue;
}

TRFITableCell *TRFITable::NewCell()
{
    return new TRFITableCell(this);
}

// Only ever enlarges the grid: a count smaller than the present one leaves that dimension alone.
// Added slots are empty.
void TRFITable::GrowGrid(Integer aColCount, Integer aRowCount)
{
    // The old row count and the comparison are taken before the counts change, because the loop
    // below picks its first row from them.
    const Integer oldRows = FRowCount;
    const bool wider = aColCount > FColCount;
    if (aRowCount > FRowCount)
        FCellArr.resize(static_cast<size_t>(aRowCount));
    FRowCount = std::max(FRowCount, aRowCount);
    FColCount = std::max(FColCount, aColCount);
    // New rows are made as wide as the grid; the older ones only widen with it (walking
    // every row for every added cell made a long table quadratic).
    for (size_t r = wider ? 0 : static_cast<size_t>(std::max(0, oldRows)); r < FCellArr.size(); ++r)
        if (static_cast<Integer>(FCellArr[r].size()) < FColCount)
            FCellArr[r].resize(static_cast<size_t>(FColCount), nullptr);
}

// The span is cut at the grid's edge, so the grid has to be grown first. A slot that another cell
// already covers is taken over by this one.
void TRFITable::PlaceInGrid(TRFITableCell *aCell)
{
    for (Integer r = aCell->FRowInd; r < aCell->FRowInd + aCell->FRowspan && r < FRowCount; ++r)
        for (Integer c = aCell->FColInd; c < aCell->FColInd + aCell->FColspan && c < FColCount; ++c)
            FCellArr[static_cast<size_t>(r)][static_cast<size_t>(c)] = aCell;
}

// Looks only at the rectangle the cell spans and compares each slot, as another cell may have
// taken some of them over. The limits are the real vector sizes, because a cell dropped by
// SetGridSize keeps its old indexes and may lie outside the grid.
void TRFITable::ForgetCell(const TRFITableCell *aCell)
{
    for (Integer r = std::max(0, aCell->FRowInd); r < aCell->FRowInd + aCell->FRowspan && r < static_cast<Integer>(FCellArr.size()); ++r) {
        auto &row = FCellArr[static_cast<size_t>(r)];
        for (Integer c = std::max(0, aCell->FColInd); c < aCell->FColInd + aCell->FColspan && c < static_cast<Integer>(row.size()); ++c)
            if (row[static_cast<size_t>(c)] == aCell)
                row[static_cast<size_t>(c)] = nullptr;
    }
}

void TRFITable::SetGridSize(Integer aColCount, Integer aRowCount, Integer aFillMode)
{
    aColCount = std::max(0, aColCount);
    aRowCount = std::max(0, aRowCount);
    const Integer oldRows = static_cast<Integer>(FCellArr.size());
    FCellArr.resize(static_cast<size_t>(aRowCount));
    FColCount = aColCount;
    FRowCount = aRowCount;
    for (Integer r = 0; r < aRowCount; ++r) {
        auto &row = FCellArr[static_cast<size_t>(r)];
        // Kept rows are filled from their old width on, new rows from column 0. Going from 2 x 2
        // to 3 x 3 makes cells in column 2 of rows 0 and 1 and in the whole of row 2; old slots
        // that were empty stay empty.
        const Integer first = r < oldRows ? static_cast<Integer>(row.size()) : 0;
        row.resize(static_cast<size_t>(aColCount), nullptr);
        if (aFillMode <= 0)
            continue;
        for (Integer c = first; c < aColCount; ++c) {
            TRFITableCell *cell = NewCell();
            cell->FColInd = c;
            cell->FRowInd = r;
            row[static_cast<size_t>(c)] = cell;
            AddItem(cell, true);
        }
    }
    // The columns and rows the cells are laid out in changed.
    CellsChanged();
}

// The cells are marked as well as the table: their own fields are unchanged, but the width or the
// table fields they are laid out with are not.
void TRFITable::CellsChanged()
{
    for (const auto &cell : FItems)
        cell->MarkLayoutDirty();
    MarkLayoutDirty();
}

// Stops one past the last row, so repeated calls there add no empty rows: with 2 rows the index
// goes 0, 1, 2 and stays 2.
Integer TRFITable::AddLine()
{
    if (FCurrRowInd < FRowCount)
        ++FCurrRowInd;
    FCurrColInd = 0;
    return FCurrRowInd;
}

TRFITableCell *TRFITable::AddCell(Integer aColSpan, Integer aRowSpan)
{
    // Passes slots taken by cells that reach down from above. After a cell of row span 2 in column
    // 0, the next row's first cell lands in column 1.
    while (FCurrRowInd < FRowCount && FCurrColInd < FColCount &&
           FCellArr[static_cast<size_t>(FCurrRowInd)][static_cast<size_t>(FCurrColInd)])
        ++FCurrColInd;
    TRFITableCell *cell = NewCell();
    cell->FColInd = FCurrColInd;
    cell->FRowInd = FCurrRowInd;
    cell->FColspan = std::max(1, aColSpan);
    cell->FRowspan = std::max(1, aRowSpan);
    // The grid must be large enough before the cell is placed, since PlaceInGrid leaves out slots
    // beyond its edge.
    GrowGrid(cell->FColInd + cell->FColspan, cell->FRowInd + cell->FRowspan);
    PlaceInGrid(cell);
    AddItem(cell, true);
    FCurrColInd += cell->FColspan;
    return cell;
}

TRFITableCell *TRFITable::GetTableCell(Integer aColIndex, Integer aRowIndex) const
{
    if (aRowIndex < 0 || aRowIndex >= static_cast<Integer>(FCellArr.size()))
        return nullptr;
    const auto &row = FCellArr[static_cast<size_t>(aRowIndex)];
    if (aColIndex < 0 || aColIndex >= static_cast<Integer>(row.size()))
        return nullptr;
    return row[static_cast<size_t>(aColIndex)];
}

bool TRFITable::FillParaStyle(TRFParaStyle &aStyle) const
{
    InitParaStyle(aStyle);
    // Without border and back colour the table has no offsets of its own, so the spacing below is
    // not applied either.
    if (FBorder <= 0 && IsNoneColor(FBgColor))
        return false;
    aStyle.BorderColor = FBorderColor;
    aStyle.BorderStyle = FBorderStyle;
    aStyle.BackColor = FBgColor;
    aStyle.BorderWidth = RectAllSides(Scaled(std::max(0, FBorder)));
    const Integer spacing = Scaled(FCellSpacing);
    aStyle.TextMargin = TRect(0, 0, spacing, spacing);
    return true;
}

// Goes through the columns from left to right and charges a spanning cell to the column it ends
// in. FCellWidthArr gets the widths to use, FCellWidthExArr the running right edges the columns
// would have at their natural widths. Cells ending outside the grid take no part.
Integer TRFITable::CalcColumnWidths(Integer aWidth)
{
    const Integer cols = FColCount;
    FCellWidthExArr.assign(static_cast<size_t>(cols), 0);
    FCellWidthArr.assign(static_cast<size_t>(cols), 0);
    if (cols == 0)
        return 0;
    // The cells that end in each column, in child order.
    std::vector<std::vector<TRFITableCell *>> byEnd(static_cast<size_t>(cols));
    for (const auto &child : FItems)
        if (auto *cell = dynamic_cast<TRFITableCell *>(child.get())) {
            const Integer end = cell->FColInd + cell->FColspan - 1;
            if (end >= 0 && end < cols)
                byEnd[static_cast<size_t>(end)].push_back(cell);
        }
    // Widths given so far, as running sums: spanned width = sum of columns start .. j - 1.
    std::vector<Integer> sums(static_cast<size_t>(cols) + 1, 0);
    Integer remaining = aWidth;
    for (Integer j = 0; j < cols; ++j) {
        const Integer left = cols - j;
        // The share of the width still left: with 300 for 3 columns the share is 100; if the first
        // needs only 40, the next may have 260 / 2 = 130. When set widths have used up more than
        // there is, the share is taken from the full width instead.
        Integer fair = remaining / left;
        if (fair < 0)
            fair = aWidth / left;
        Integer natural = 0;
        bool fixed = false;
        for (TRFITableCell *cell : byEnd[static_cast<size_t>(j)]) {
            // What the cell's earlier columns already provide; only the rest is asked of this one.
            // A cell that needs 120 over two columns, the first being 50 wide, asks 70 of the
            // second.
            const Integer spanned = sums[static_cast<size_t>(j)] - sums[static_cast<size_t>(std::max(0, cell->FColInd))];
            if (cell->FWidthParam.Kind == mkPixel || cell->FWidthParam.Kind == mkPercent) {
                const Integer px = cell->FWidthParam.Kind == mkPixel ? Scaled(cell->FWidthParam.Value)
                                                                     : MeasurmentToPixels(cell->FWidthParam, aWidth);
                // A set width replaces what the content of earlier cells asked for, and the first
                // one found in child order decides.
                natural = std::max(0, px - spanned);
                fixed = true;
                break;
            }
            natural = std::max(natural, cell->GetNoWrapWidth(0) - spanned);
            // The column is going to be cut to the fair share anyway, so measuring further cells
            // would not widen it.
            if (natural > fair)
                break;
        }
        natural = std::min(natural, MaxTableWidth);
        Integer &edge = FCellWidthExArr[static_cast<size_t>(j)];
        edge = std::max(edge, SaturatedTableAdd(j > 0 ? FCellWidthExArr[static_cast<size_t>(j - 1)] : 0, natural));
        // A set width is granted in full, even beyond the fair share; content has to wrap within
        // the share.
        const Integer width = fixed ? natural : std::min(natural, fair);
        FCellWidthArr[static_cast<size_t>(j)] = width;
        sums[static_cast<size_t>(j) + 1] = SaturatedTableAdd(sums[static_cast<size_t>(j)], width);
        remaining -= width;
    }
    // A table without a width of its own whose natural widths fit gets exactly those, undoing cuts
    // made before later columns proved narrow. With 300 for contents of 200 and 50, the pass above
    // gives 150 and 50; here they become 200 and 50.
    if (FWidthParam.Kind != mkPixel && FWidthParam.Kind != mkPercent && FCellWidthExArr.back() < aWidth)
        for (Integer j = 0; j < cols; ++j)
            FCellWidthArr[static_cast<size_t>(j)] =
                FCellWidthExArr[static_cast<size_t>(j)] - (j > 0 ? FCellWidthExArr[static_cast<size_t>(j - 1)] : 0);
    Integer total = 0;
    for (Integer w : FCellWidthArr)
        total = SaturatedTableAdd(total, w);
    auto *first = dynamic_cast<TRFITableCell *>(getFirst());
    // Unless the first cell has a measurement kind, the columns are stretched or shrunk to fill
    // aWidth exactly: 200 and 50 in 300 become 240 and 60. With such a first cell the total may
    // differ from aWidth.
    if (!(first && first->FWidthParam.Kind != mkNone)) {
        DistributeProportional(aWidth, 0, FCellWidthArr);
        total = aWidth;
    }
    return total;
}

// What one table format works with: the cells' child indexes (found once: a lookup per
// cell would grow with the table) and the columns' left edges.
struct TRFITable::TGridPass
{
    std::unordered_map<const TRFItem *, Integer> ChildIndex;
    std::vector<Integer> ColX;

    // Both ends are clamped, so a span reaching past the grid ends at its right edge. With edges
    // 0, 40, 100, 180, a cell in column 1 spanning 2 is 180 - 40 = 140 wide.
    Integer SpanWidth(const TRFITableCell *aCell, Integer aColCount) const
    {
        const Integer a = std::clamp(aCell->FColInd, 0, aColCount);
        const Integer b = std::clamp(aCell->FColInd + aCell->FColspan, 0, aColCount);
        return ColX[static_cast<size_t>(b)] - ColX[static_cast<size_t>(a)];
    }
};

void TRFITable::Format(TRFFormatObj &aFObj)
{
    if (getVisibility() < 0) {
        SendGone();
        return;
    }
    FLines.Clear();
    aFObj.BeginFormat(this);
    // FormatRow overwrites the width and the divider for its cells; the values saved here are put
    // back on both the normal and the failing path.
    const Integer W0 = aFObj.FWidth;
    const int8_t divider0 = aFObj.FNewLineDivider;
    try {
        aFObj.NewLine(this);
        aFObj.Init(this, 0, 0, 0);
        TRFParaStyle ps;
        FillParaStyle(ps);
        const TRect off = GetClientOffsets(&ps);
        FLeft = 0;
        FWidth = aFObj.FWidth;
        Include(dipLineStarted);
        // One entry more than there are rows: entry r is the top of row r and entry r + 1 its
        // bottom. Starting from 0, the entries are only ever raised.
        FCellTopArr.assign(static_cast<size_t>(FRowCount) + 1, 0);
        if (aFObj.FStyles)
            for (const auto &child : FItems)
                MeasureTableTexts(child.get(), *aFObj.FStyles);
        const TMeasurment want = FWidthParam;
        Integer target = want.Kind == mkPixel ? Scaled(want.Value) : MeasurmentToPixels(want, aFObj.FWidth);
        // No width, or a percentage that rounds to 0, means the full width available.
        if (target == 0)
            target = aFObj.FWidth;
        // The columns share only the inside of the table, so borders and spacing are taken off
        // first and added again afterwards.
        FWidth = CalcColumnWidths(target - off.Left - off.Right) + off.Left + off.Right;
        // Needs the final column widths. The rows then run in ascending order, because a row
        // pushes the boundaries of later ones down.
        const TGridPass grid = MakeGridPass();
        for (size_t r = 0; r < FCellTopArr.size() - 1; ++r)
            FormatRow(aFObj, grid, r);
        Integer bottom = FCellTopArr.back();
        if (const TRFLineObj *last = FLines.lastLine())
            bottom = std::max(bottom, last->Top + last->Height);
        FHeight = off.Top + off.Bottom + bottom;
        // Reached only when no row threw; after a failure the flag stays as it was.
        Exclude(dipChanged);
    } catch (...) {
        // The format object goes on being used by the caller, so its state is restored and
        // BeginFormat gets its matching EndFormat before the exception travels on.
        aFObj.FWidth = W0;
        aFObj.FNewLineDivider = divider0;
        aFObj.EndFormat(this);
        throw;
    }
    EndTableLine(aFObj, W0, divider0);
}

TRFITable::TGridPass TRFITable::MakeGridPass() const
{
    TGridPass grid;
    grid.ChildIndex.reserve(FItems.size());
    for (size_t i = 0; i < FItems.size(); ++i)
        grid.ChildIndex.emplace(FItems[i].get(), static_cast<Integer>(i));
    grid.ColX.assign(static_cast<size_t>(FColCount) + 1, 0);
    for (size_t j = 0; j < static_cast<size_t>(FColCount); ++j)
        grid.ColX[j + 1] = SaturatedTableAdd(grid.ColX[j], FCellWidthArr[j]);
    return grid;
}

// First formats the cells that start in this row, each pushing down the boundary below its last
// row, then stretches those that end here. By the second step the row's bottom is final, as only
// cells ending in this row can set it.
void TRFITable::FormatRow(TRFFormatObj &aFObj, const TGridPass &aGrid, size_t aRow)
{
    const size_t rows = FCellTopArr.size() - 1;
    // A row never starts above the one before it (a row whose cells all come from above,
    // or an empty one, has no bottom of its own).
    if (aRow > 0)
        FCellTopArr[aRow] = std::max(FCellTopArr[aRow], FCellTopArr[aRow - 1]);
    const Integer rowTop = FCellTopArr[aRow];
    const auto &gridRow = FCellArr[aRow];
    for (Integer c = 0; c < FColCount;) {
        TRFITableCell *cell = gridRow[static_cast<size_t>(c)];
        if (!cell) {
            ++c;
            continue;
        }
        const Integer next = std::max(c + 1, cell->FColInd + cell->FColspan);
        // True only at a cell's top left slot, so a spanning cell is formatted once.
        if (cell->FRowInd == static_cast<Integer>(aRow) && cell->FColInd == c) {
            aFObj.FY = rowTop;
            aFObj.FX = 0;
            // The cell is formatted from x 0 in its own width; its real left edge is set only
            // afterwards.
            aFObj.FWidth = aGrid.SpanWidth(cell, FColCount);
            aFObj.FLineHeight = 0;
            aFObj.FNewLineDivider = 0;
            const auto found = aGrid.ChildIndex.find(cell);
            FormatItem(found != aGrid.ChildIndex.end() ? found->second : 0, cell, aFObj);
            aFObj.InitLine(cell);
            cell->FLeft = aGrid.ColX[static_cast<size_t>(c)];
            if (const TRFLineObj *line = cell->ParentLine()) {
                // A cell of row span 2 starting in row 0 raises boundary 2, not 1, so it does not
                // make row 0 taller. Spans past the last row count at the table's bottom.
                const size_t end = std::min(rows, static_cast<size_t>(cell->FRowInd + cell->FRowspan));
                FCellTopArr[end] = std::max(FCellTopArr[end], line->Top + cell->Height());
            }
        }
        c = next;
    }
    // Keeps the boundaries in ascending order, which Draw's binary search relies on; a row without
    // cells gets height 0.
    if (FCellTopArr[aRow + 1] < rowTop)
        FCellTopArr[aRow + 1] = rowTop;
    // The cells that end in this row end level with its bottom.
    for (Integer c = 0; c < FColCount; ++c) {
        TRFITableCell *cell = gridRow[static_cast<size_t>(c)];
        if (!cell || cell->FColInd != c || cell->FRowInd + cell->FRowspan - 1 != static_cast<Integer>(aRow))
            continue;
        TRFLineObj *line = cell->ParentLine();
        if (!line || line->Top + cell->Height() >= FCellTopArr[aRow + 1])
            continue;
        cell->SetHeightAligned(FCellTopArr[aRow + 1] - line->Top);
        aFObj.FLineHeight = line->Height;
        aFObj.InitLine(cell);
    }
}

// Gives the parent's line the table's size and hands the format object back with its old width and
// divider, positioned below that line. The baseline is half the height, clamped to its 16-bit
// field.
void TRFITable::EndTableLine(TRFFormatObj &aFObj, Integer aWidth0, int8_t aDivider0)
{
    if (TRFLineObj *line = ParentLine()) {
        line->Height = FHeight;
        line->BaseLine = static_cast<uint16_t>(std::clamp(FHeight / 2, 0, 65535));
        line->Width = std::max(line->Width, FLeft + FWidth);
        aFObj.FY = line->Top + line->Height;
        aFObj.FCurrLine = FLineID;
    }
    aFObj.FX = 0;
    aFObj.FLineHeight = 0;
    aFObj.FBaseLine = 0;
    aFObj.FWidth = aWidth0;
    aFObj.FNewLineDivider = aDivider0;
    // The next item starts below the table.
    aFObj.FLineBreak = true;
    aFObj.EndFormat(this);
    // Set again so that the break holds whatever EndFormat did to it.
    aFObj.FLineBreak = true;
}

// The widest row decides. A cell counts once per row, at its first column, but in each row it
// covers. The table's own set width plays no part, and an empty grid gives just the offsets.
Integer TRFITable::GetNoWrapWidth(Integer aMinWidth) const
{
    const TRect off = GetClientOffsets();
    // Each cell measured once, however many rows it covers.
    std::unordered_map<const TRFITableCell *, Integer> widths;
    Integer widest = 0;
    for (const auto &gridRow : FCellArr) {
        Int64 sum = 0;
        for (Integer c = 0; c < static_cast<Integer>(gridRow.size()); ++c) {
            const TRFITableCell *cell = gridRow[static_cast<size_t>(c)];
            if (!cell || cell->FColInd != c)
                continue;
            const auto [it, fresh] = widths.try_emplace(cell, 0);
            if (fresh)
                it->second = cell->GetNoWrapWidth(aMinWidth);
            sum += it->second;
        }
        // Received tables may ask for any width: the sum saturates instead of wrapping.
        widest = static_cast<Integer>(std::min<Int64>(std::max<Int64>(widest, sum), MaxTableWidth));
    }
    return static_cast<Integer>(std::min<Int64>(static_cast<Int64>(widest) + off.Left + off.Right, MaxTableWidth));
}

void TRFITable::Draw(TCanvas &aCanvas, TDrawRec aRec)
{
    if (getIsHidden())
        return;
    TRect r = ItemRect(false);
    OffsetRect(r, -aRec.ScrollX, -aRec.ScrollY);
    TRFParaStyle ps;
    FillParaStyle(ps);
    aRec.ParentItemRect = r;
    aRec.ItemRect = r;
    DrawBackgrnd(aCanvas, r, aRec, ps);
    DrawBorders(aCanvas, r, aRec, ps);
    const auto rows = static_cast<Integer>(FCellArr.size());
    // Before a format has run for this many rows there are no usable boundaries; only the
    // background and borders are painted then.
    if (rows == 0 || FCellTopArr.size() < static_cast<size_t>(rows) + 1)
        return;
    // Only the rows that meet the visible band are visited.
    const Integer originY = GetClientOrigin().Y - aRec.ScrollY;
    // Searches the row bottoms for the first at or below the top of the view; entry k is the
    // bottom of row k - 1, hence the subtraction. With boundaries 0, 30, 60, 90 and an origin of
    // -45 it finds 60 at index 2, which is row 1.
    const auto firstIt = std::upper_bound(FCellTopArr.begin() + 1, FCellTopArr.end(), -originY - 1);
    const Integer first = static_cast<Integer>(firstIt - FCellTopArr.begin()) - 1;
    try {
        for (Integer row = std::max(0, first); row < rows; ++row) {
            const Integer top = originY + FCellTopArr[static_cast<size_t>(row)];
            // Row tops never decrease, so no later row can be visible either.
            if (top > aRec.ClientHeight || top > r.Bottom)
                break;
            const auto &gridRow = FCellArr[static_cast<size_t>(row)];
            for (Integer c = 0; c < static_cast<Integer>(gridRow.size()); ++c) {
                TRFITableCell *cell = gridRow[static_cast<size_t>(c)];
                // A cell from a row above is drawn in the first visible row only.
                if (!cell || cell->FColInd != c || (cell->FRowInd != row && row != first) || cell->getIsHidden())
                    continue;
                TRect cr = cell->ItemRect(false);
                OffsetRect(cr, -aRec.ScrollX, -aRec.ScrollY);
                TDrawRec rec = aRec;
                rec.Kind = rfdkNormal;
                rec.ItemRect = cr;
                cell->Draw(aCanvas, rec);
            }
        }
    } catch (const Exception &) {
        // A cell that throws ends the painting of this table's remaining cells, but the caller
        // goes on painting.
        LogException(QStringLiteral("TRFITable.Draw"), std::current_exception());
    }
}

TRFITable *TRFItems::AddTable(Integer aCellCount, Integer aRowCount)
{
    auto *table = new TRFITable(this, aCellCount, aRowCount);
    AddItem(table, true);
    return table;
}
