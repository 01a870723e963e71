#pragma once
// Tables: a container that lays its cells out in a grid of rows and columns with spans,
// spacing, padding, borders, a back colour and an optional width in pixels or per cent.
// Each cell is an ordinary container formatted with the width of the columns it spans;
// the grid only refers to the cells, which the table owns as its children.
//
// Lengths (border, spacing, padding, widths in pixels) are 96-dpi values, scaled to the
// view's density when used.
#include "SDK/RichView/RFItems.h"

#include <QStringView>

#include <vector>

enum TMeasureKind : uint8_t { mkNone, mkPixel, mkPercent };

struct TMeasurment
{
    TMeasureKind Kind = mkNone;
    uint16_t Value = 0;
    friend bool operator==(const TMeasurment &, const TMeasurment &) = default;
};

// "50%" is per cent 50; "120px", "120PX" and "120" are pixels 120; "120em" keeps the value
// with no kind; 0, an empty text or one that does not start with a digit give no kind.
TMeasurment ParseMeasurment(QStringView aText);
// Pixels: the value, per cent of aBase (rounded), or 0.
Integer MeasurmentToPixels(const TMeasurment &aMeasure, Integer aBase);
// Scales aValues so that they add up to aTotal, in proportion to their share of aBase (the
// sum of the values when aBase is 0); the first value takes the rounding rest.
void DistributeProportional(Integer aTotal, Integer aBase, std::vector<Integer> &aValues);

class TRFITable;

class TRFITableCell : public TRFItems
{
public:
    explicit TRFITableCell(TRFItems *aParent) : TRFItems(aParent) {}
    // A cell freed while its table stays (deleted from the children) leaves the grid.
    ~TRFITableCell() override;
    QString ClassName() const override { return QStringLiteral("TRFITableCell"); }
    bool FillParaStyle(TRFParaStyle &aStyle) const override;

    Integer ColInd() const { return FColInd; }
    Integer RowInd() const { return FRowInd; }
    Integer Colspan() const { return FColspan; }
    Integer Rowspan() const { return FRowspan; }
    TColor BgColor() const { return FBgColor; }
    void SetBgColor(TColor aValue) { FBgColor = aValue; }
    TRFAlign Align() const { return FAlign; }
    void SetAlign(TRFAlign aValue) { SetLayoutField(FAlign, aValue); }
    TRFVAlign VAlign() const { return FVAlign; }
    void SetVAlign(TRFVAlign aValue) { SetLayoutField(FVAlign, aValue); }
    const TMeasurment &WidthParam() const { return FWidthParam; }
    void SetWidthParam(const TMeasurment &aValue) { SetLayoutField(FWidthParam, aValue); }

private:
    friend class TRFITable;
    TRFITable *Table() const;

    Integer FColspan = 1;
    Integer FRowspan = 1;
    Integer FColInd = 0;
    Integer FRowInd = 0;
    TColor FBgColor = clNone;
    TRFAlign FAlign = rfaNone;
    TRFVAlign FVAlign = rfvaNone;
    TMeasurment FWidthParam;
};

class TRFITable : public TRFItems
{
public:
    // Counts below 0 become 0; the grid is filled with new cells; cells added later start a
    // new row.
    TRFITable(TRFItems *aParent, Integer aColCount, Integer aRowCount);
    ~TRFITable() override;
    QString ClassName() const override { return QStringLiteral("TRFITable"); }

    void Format(TRFFormatObj &aFObj) override;
    bool FillParaStyle(TRFParaStyle &aStyle) const override;
    Integer GetNoWrapWidth(Integer aMinWidth) const override;
    void Draw(TCanvas &aCanvas, TDrawRec aRec) override;

    // Moves to the next row (when the current one is inside the grid), column 0; answers
    // the row index.
    Integer AddLine();
    // A cell at the first free slot of the current row, spanning at least 1 x 1; the grid
    // grows (without new cells) to hold it.
    TRFITableCell *AddCell(Integer aColSpan, Integer aRowSpan);
    // The cell referred to by a slot; nullptr outside the grid or for an empty slot.
    TRFITableCell *GetTableCell(Integer aColIndex, Integer aRowIndex) const;
    // Resizes the grid: aFillMode > 0 fills new slots with new cells, 0 leaves them empty,
    // < 0 does not touch them. Rows dropped from the grid stay children of the table.
    void SetGridSize(Integer aColCount, Integer aRowCount, Integer aFillMode);

    Integer RowCount() const { return FRowCount; }
    Integer ColCount() const { return FColCount; }
    Integer CurrColInd() const { return FCurrColInd; }
    Integer CurrRowInd() const { return FCurrRowInd; }
    Integer CellSpacing() const { return FCellSpacing; }
    void SetCellSpacing(Integer aValue) { SetGridField(FCellSpacing, aValue); }
    Integer CellPadding() const { return FCellPadding; }
    void SetCellPadding(Integer aValue) { SetGridField(FCellPadding, aValue); }
    Integer Border() const { return FBorder; }
    void SetBorder(Integer aValue) { SetGridField(FBorder, aValue); }
    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor aValue) { FBorderColor = aValue; }
    TRFBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TRFBorderStyle aValue) { SetGridField(FBorderStyle, aValue); }
    TColor BgColor() const { return FBgColor; }
    // Without a border a back colour is what gives the table its spacing at the right
    // and bottom: the layout follows it.
    void SetBgColor(TColor aValue) { SetLayoutField(FBgColor, aValue); }
    const TMeasurment &WidthParam() const { return FWidthParam; }
    void SetWidthParam(const TMeasurment &aValue) { SetLayoutField(FWidthParam, aValue); }

    // The last format's row boundaries (RowCount + 1 entries, content coordinates) and
    // column widths.
    const std::vector<Integer> &CellTops() const { return FCellTopArr; }
    const std::vector<Integer> &CellWidths() const { return FCellWidthArr; }
    // Column widths for a content width of aWidth (also kept in CellWidths); the total.
    Integer CalcColumnWidths(Integer aWidth);

protected:
    // Makes the cells AddCell and SetGridSize add; descendants may make other kinds (the
    // cells the constructor makes are always plain ones).
    virtual TRFITableCell *NewCell();

private:
    friend class TRFITableCell;
    Integer Scaled(Integer aValue) const;
    // The steps of Format: the grid's lookups, one row of cells, the table's place in its
    // parent's line.
    struct TGridPass;
    TGridPass MakeGridPass() const;
    void FormatRow(TRFFormatObj &aFObj, const TGridPass &aGrid, size_t aRow);
    void EndTableLine(TRFFormatObj &aFObj, Integer aWidth0, int8_t aDivider0);
    // Sets a field every cell's paragraph record is made of: the table and each cell
    // measure again.
    template <class TField, class TValue>
    void SetGridField(TField &aField, const TValue &aValue)
    {
        if (aField == static_cast<TField>(aValue))
            return;
        aField = static_cast<TField>(aValue);
        CellsChanged();
    }
    void CellsChanged();
    // Places a cell at (column, row), spanning as set, referred to from every slot.
    void PlaceInGrid(TRFITableCell *aCell);
    // Empties the slots that refer to aCell.
    void ForgetCell(const TRFITableCell *aCell);
    void GrowGrid(Integer aColCount, Integer aRowCount);

    Integer FColCount = 0;
    Integer FRowCount = 0;
    Integer FCurrColInd = 0;
    Integer FCurrRowInd = 0;
    std::vector<Integer> FCellTopArr;
    std::vector<Integer> FCellWidthArr;
    std::vector<Integer> FCellWidthExArr;
    std::vector<std::vector<TRFITableCell *>> FCellArr;
    Integer FCellSpacing = 2;
    Integer FBorder = 1;
    Integer FCellPadding = 2;
    TColor FBorderColor = clBlack;
    TRFBorderStyle FBorderStyle = rfbs3DRaised;
    TMeasurment FWidthParam;
    TColor FBgColor = clNone;
};
