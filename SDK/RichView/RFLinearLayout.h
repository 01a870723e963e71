#pragma once
// A container laying its children out as the cells of one row, as a weighted box layout
// does: a cell of weight 0 keeps its natural width, the weighted cells share the free
// width by weight. Toolbars, button rows, element-panel lists and message headers use it.
// In vertical orientation it is an ordinary container.
#include "SDK/RichView/RFItems.h"

#include <vector>

enum TRFILayoutOrientation : uint8_t { rfiloHorisontal, rfiloVertical };
enum TRFILayoutExProp : unsigned {
    // Weighted cells keep their natural width and share what is left (or give up what is
    // missing) by weight; without it they share the width left by the unweighted cells.
    rflepWeightPropSpace = 1,
    // Carried for the layouts built on this one.
    rflepWeightIsGroupOfEqualWidth = 2,
};
using TRFILayoutExProps = unsigned;

struct TLLCellRect
{
    uint8_t weight = 0;   // 0: natural width
    uint8_t reserved = 0;
    uint16_t expWidth = 0; // the natural width measured
    uint16_t useWidth = 0; // the width the cell gets
};

class TRFILinearLayout : public TRFItems
{
public:
    explicit TRFILinearLayout(TRFItems *aParent);
    QString ClassName() const override { return QStringLiteral("TRFILinearLayout"); }

    Integer GetIsPointIn(const TPoint &aAbsPt, TRFItem *&aNearItem) override;
    void Format(TRFFormatObj &aFObj) override;
    void FormatItem(Integer aIndex, TRFItem *aItem, TRFFormatObj &aFObj) override;
    // With a measured natural width, that width and the client offsets.
    Integer GetNoWrapWidth(Integer aMinWidth) const override;
    // Filling children are not widened by the row: their cells give them their widths.
    void applyMatchParentAlign(Integer aWidth, Integer aDeltaWidth) override {}
    // Runs after the widths are given out, before the cells are laid out.
    virtual void afterWidthsDistributed() {}

    // Makes the layout aItem's parent (taking it from another container that holds it),
    // appends it when it is not yet a child and sets its cell's weight.
    TRFItem *addCellItem(TRFItem *aItem, Integer aWeight);
    // A copy of the cell of aIndex (clamped to the children), the cell list grown to the
    // children with zeroed cells first.
    TLLCellRect ensureCellInfo(Integer aIndex);
    // The cell of a child index; nullptr out of range.
    const TLLCellRect *CellInfo(Integer aIndex) const;

    TRFILayoutOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TRFILayoutOrientation aValue);
    TRFILayoutExProps ExProps() const { return FExProps; }
    void SetExProps(TRFILayoutExProps aValue);
    Integer ExpectedClientWidth() const { return FExpectedClientWidth; }

protected:
    // For the distribution hook: the room the final pass gives the cells, and the width a
    // cell gets (a row that hides cells also shrinks its natural width to the room).
    Integer CellsRoom() const { return FCellsRoom; }
    void SetCellUseWidth(Integer aIndex, Integer aWidth);
    void SetExpectedClientWidth(Integer aValue) { FExpectedClientWidth = aValue; }

private:
    enum TPass : uint8_t { lpNone, lpMeasure, lpFinal };
    void FormatHorizontal(TRFFormatObj &aFObj);
    // Measures every cell on one unwrapped line, leaving the parent's lines as they were.
    void MeasureCells(TRFFormatObj &aFObj);
    // Gives every visible weighted cell its share of the room left for the cells.
    void DistributeWidths(Integer aSpaceLeft, Integer aWeightSum);

    TRFILayoutOrientation FOrientation = rfiloHorisontal;
    TRFILayoutExProps FExProps = 0;
    Integer FExpectedClientWidth = 0;
    std::vector<TLLCellRect> FLLCellRects;
    TPass FPass = lpNone;
    // The weights of the visible cells, summed at the start of a pass.
    Integer FWeightSum = 0;
    // The final pass has given out the widths.
    bool FDistributed = false;
    Integer FCellsRoom = 0;
};
