/*
 * Lays children out as cells of one row by running the base layout twice. MeasureCells runs it at
 * a huge width to learn each cell's natural width; the final run uses the real width, and its
 * first visible cell triggers the sharing by weight. FPass tells FormatItem which run it is in,
 * and outside both it acts as the base does. FLLCellRects is matched to the children by index and
 * carries the widths from one run to the next. A vertical or gone layout skips all this and uses
 * the base layout alone.
 */
#include "SDK/RichView/RFLinearLayout.h"

#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFPaint.h"

#include <algorithm>

namespace {

// Width the measuring pass lets the whole row take: wide enough that nothing wraps.
constexpr Integer kLLMeasureWidth = 65535;

// Cell widths are stored in 16 bits, so -5 becomes 0 and 70000 becomes 65535 instead of wrapping
// round.
uint16_t LLClamp16(Integer aValue)
{
    return static_cast<uint16_t>(std::clamp(aValue, 0, 65535));
}

} // namespace

TRFILinearLayout::TRFILinearLayout(TRFItems *aParent) : TRFItems(aParent) {}

void TRFILinearLayout::SetOrientation(TRFILayoutOrientation aValue)
{
    if (aValue == FOrientation)
        return;
    FOrientation = aValue;
    Changed();
}

void TRFILinearLayout::SetExProps(TRFILayoutExProps aValue)
{
    if (aValue == FExProps)
        return;
    FExProps = aValue;
    Changed();
}

// For an item that is already a child only the weight changes, and its place in the row stays.
// Weights are held to 0..255.
TRFItem *TRFILinearLayout::addCellItem(TRFItem *aItem, Integer aWeight)
{
    if (!aItem)
        return nullptr;
    Integer index = IndexOf(aItem);
    if (index < 0) {
        // An item still held by another container moves here.
        if (aItem->Parent() && aItem->Parent() != this)
            aItem->Parent()->RemoveItem(aItem);
        AddItem(aItem, true);
        index = IndexOf(aItem);
    }
    ensureCellInfo(index);
    FLLCellRects[static_cast<size_t>(index)].weight = static_cast<uint8_t>(std::clamp(aWeight, 0, 255));
    Changed();
    return aItem;
}

TLLCellRect TRFILinearLayout::ensureCellInfo(Integer aIndex)
{
    // The list only grows here, so it may be longer than the number of children.
    if (static_cast<Integer>(FLLCellRects.size()) < Count())
        FLLCellRects.resize(static_cast<size_t>(Count()));
    if (FLLCellRects.empty())
        return TLLCellRect();
    aIndex = std::clamp(aIndex, 0, static_cast<Integer>(FLLCellRects.size()) - 1);
    return FLLCellRects[static_cast<size_t>(aIndex)];
}

void TRFILinearLayout::SetCellUseWidth(Integer aIndex, Integer aWidth)
{
    if (aIndex < 0 || aIndex >= static_cast<Integer>(FLLCellRects.size()))
        return;
    FLLCellRects[static_cast<size_t>(aIndex)].useWidth = LLClamp16(aWidth);
}

const TLLCellRect *TRFILinearLayout::CellInfo(Integer aIndex) const
{
    if (aIndex < 0 || aIndex >= static_cast<Integer>(FLLCellRects.size()))
        return nullptr;
    // The pointer goes into the vector and is void once the list grows.
    return &FLLCellRects[static_cast<size_t>(aIndex)];
}

Integer TRFILinearLayout::GetNoWrapWidth(Integer aMinWidth) const
{
    if (FOrientation == rfiloHorisontal && FExpectedClientWidth > 0) {
        // The measured width covers the cells alone: 300 with offsets of 8 on both sides gives
        // 316.
        const TRect off = GetClientOffsets();
        return FExpectedClientWidth + off.Left + off.Right;
    }
    return TRFItems::GetNoWrapWidth(aMinWidth);
}

void TRFILinearLayout::Format(TRFFormatObj &aFObj)
{
    if (FOrientation == rfiloVertical || getVisibility() < 0) {
        TRFItems::Format(aFObj);
        return;
    }
    FormatHorizontal(aFObj);
}

void TRFILinearLayout::FormatHorizontal(TRFFormatObj &aFObj)
{
    // Called for its growth only: the loops below index the cells by child number.
    ensureCellInfo(0);
    // While this is zero GetNoWrapWidth falls back to the base, so the measuring run does not see
    // the width of an earlier layout.
    FExpectedClientWidth = 0;
    for (TLLCellRect &cell : FLLCellRects)
        cell.expWidth = 0;
    // Every cell stays on the row and never takes more than its cell.
    FWeightSum = 0;
    for (Integer i = 0; i < Count(); ++i) {
        TRFItem *c = GetItemByIndex(i);
        c->Exclude(dipLineStarted);
        c->Exclude(dipLineBreak);
        c->Include(dipSingleLine);
        c->Include(dipFillParentProportional);
        // The weight of a gone cell is left out, so its share goes to the visible ones.
        if (c->getVisibility() >= 0)
            FWeightSum += FLLCellRects[static_cast<size_t>(i)].weight;
    }
    MeasureCells(aFObj);
    // Natural widths are the starting point and stand when nothing is distributed or a cell has no
    // weight.
    for (TLLCellRect &cell : FLLCellRects)
        cell.useWidth = cell.expWidth;
    // The widths are given out when the final pass knows the room its cells have.
    FPass = lpFinal;
    FDistributed = false;
    try {
        TRFItems::Format(aFObj);
    } catch (...) {
        // Reset before the exception goes on; otherwise a later FormatItem would be taken for part
        // of this run.
        FPass = lpNone;
        throw;
    }
    FPass = lpNone;
}

void TRFILinearLayout::MeasureCells(TRFFormatObj &aFObj)
{
    // The measuring pass must leave the parent's lines as they were: the last line is put
    // back and a line it added is dropped.
    TRFLines *parentLines = FParent ? &FParent->Lines() : nullptr;
    const Integer lineCount = parentLines ? parentLines->Count() : 0;
    TRFLineObj savedLast;
    if (parentLines && parentLines->lastLine())
        savedLast = *parentLines->lastLine();
    const Integer left = FLeft;
    const Integer lineId = FLineID;
    // A measuring pass marks a container for a later inner re-alignment; this one is
    // followed by the final pass at once.
    const bool realign = Has(dipNeedInnerRealign);
    TRFFormatObj *pre = aFObj.ensurePreformatObject(kLLMeasureWidth);
    pre->FX = 0;
    FPass = lpMeasure;
    try {
        TRFItems::Format(*pre);
    } catch (...) {
        FPass = lpNone;
        throw;
    }
    FPass = lpNone;
    if (parentLines) {
        // The added lines go first, so that lastLine is again the line that was saved.
        parentLines->Truncate(lineCount);
        if (TRFLineObj *last = parentLines->lastLine())
            *last = savedLast;
    }
    FLeft = left;
    FLineID = lineId;
    if (!realign)
        Exclude(dipNeedInnerRealign);
    Integer natural = 0;
    for (Integer i = 0; i < Count(); ++i)
        if (GetItemByIndex(i)->getVisibility() >= 0)
            natural += FLLCellRects[static_cast<size_t>(i)].expWidth;
    FExpectedClientWidth = natural;
}

// aWeightSum must be above zero, as it divides the room. Without rflepWeightPropSpace, 400 pixels
// with an unweighted cell of 100 and weights 1 and 2 leave 300, shared as 100 and 200.
void TRFILinearLayout::DistributeWidths(Integer aSpaceLeft, Integer aWeightSum)
{
    Integer room;
    if (FExProps & rflepWeightPropSpace) {
        // Negative when the natural widths do not fit: cells of 100 and 200 with weight 1 each in
        // 250 pixels give up 25 each and get 75 and 175.
        room = aSpaceLeft - FExpectedClientWidth;
    } else {
        Integer fixed = 0;
        for (Integer i = 0; i < Count(); ++i)
            if (GetItemByIndex(i)->getVisibility() >= 0 && FLLCellRects[static_cast<size_t>(i)].weight == 0)
                fixed += FLLCellRects[static_cast<size_t>(i)].expWidth;
        room = aSpaceLeft - fixed;
    }
    const Integer unit = room / aWeightSum;
    Integer remainder = room % aWeightSum;
    for (Integer i = 0; i < Count(); ++i) {
        TLLCellRect &cell = FLLCellRects[static_cast<size_t>(i)];
        if (cell.weight == 0 || GetItemByIndex(i)->getVisibility() < 0)
            continue;
        // Leftover pixels go one per weight point to the first weighted cells.
        Integer extra = std::clamp(remainder, -static_cast<Integer>(cell.weight), static_cast<Integer>(cell.weight));
        // With a room of 11 and weights 1 and 3 the unit is 2 and the remainder 3: the first cell
        // gets 2 + 1, the second 6 + 2. A negative room leaves a negative remainder, hence the
        // clamp on both sides.
        remainder -= extra;
        Integer share = unit * cell.weight + extra;
        if (FExProps & rflepWeightPropSpace)
            share += cell.expWidth;
        // A share below zero ends as 0, and FormatItem then hides the cell.
        cell.useWidth = LLClamp16(share);
    }
}

void TRFILinearLayout::FormatItem(Integer aIndex, TRFItem *aItem, TRFFormatObj &aFObj)
{
    if (FPass == lpNone || aIndex >= static_cast<Integer>(FLLCellRects.size())) {
        TRFItems::FormatItem(aIndex, aItem, aFObj);
        return;
    }
    if (aItem->getVisibility() < 0) {
        // A gone cell takes no room in the row, whatever size its item keeps.
        const Integer x = aFObj.FX;
        TRFItems::FormatItem(aIndex, aItem, aFObj);
        aFObj.FX = x;
        return;
    }
    TLLCellRect &cell = FLLCellRects[static_cast<size_t>(aIndex)];
    const Integer x0 = aFObj.FX;
    const Integer w0 = aFObj.FWidth;
    if (FPass == lpMeasure) {
        // Each cell may take only a slice of the measuring width, 13107 with four children, so one
        // that fills its parent cannot use up the room of the rest.
        aFObj.FWidth = x0 + kLLMeasureWidth / (Count() + 1);
        TRFItems::FormatItem(aIndex, aItem, aFObj);
        aFObj.FWidth = w0;
        cell.expWidth = LLClamp16(aFObj.FX - x0);
        return;
    }
    // Done at the first visible cell, when FX still stands at the start of the row and the whole
    // content width can be read.
    if (!FDistributed) {
        // The room of the cells is the content width this pass gives the row.
        FDistributed = true;
        const Integer space = aFObj.FWidth - x0;
        FCellsRoom = space;
        TRFParaStyle ps;
        FillParaStyle(ps);
        // A row that wraps its content is never stretched, only shrunk: a natural width of 300
        // stays as it is in 400 pixels but is distributed in 250.
        if (space != FExpectedClientWidth && FWeightSum > 0 &&
            (ps.LayoutWidth != rflWrapContent || FExpectedClientWidth > space))
            DistributeWidths(space, FWeightSum);
        // Runs even when no width was distributed. The cell's width is read after it, so a width
        // set in the hook counts for this first cell too.
        afterWidthsDistributed();
    }
    const Integer use = cell.useWidth;
    if (use == 0) {
        aItem->Include(dipHiddenOutSide);
        return;
    }
    // FWidth acts as the right limit of the line: a cell of 80 starting at 120 may reach 200. If
    // its item takes only 70, the other 10 go to ApplyAlign and the next cell still starts at 200.
    aFObj.FWidth = x0 + use;
    TRFItems::FormatItem(aIndex, aItem, aFObj);
    aFObj.FWidth = w0;
    const Integer consumed = aFObj.FX - x0;
    if (consumed != use)
        aItem->ApplyAlign(0, 0, use - consumed, 0, FExpectedClientWidth);
    aFObj.FX = x0 + use;
    if (TRFLineObj *line = aItem->ParentLine())
        line->Width = std::max(line->Width, aFObj.FX);
}

// Answers 0 for a point inside. Gaps between the cells belong to the row itself, as do all points
// while it is hidden or has the mouse captured.
Integer TRFILinearLayout::GetIsPointIn(const TPoint &aAbsPt, TRFItem *&aNearItem)
{
    Integer res = ComparePointWithRect(ItemRect(false), aAbsPt);
    if (res != 0)
        res = ComparePointWithRect(ItemRect(true), aAbsPt);
    aNearItem = this;
    if (res != 0)
        return res;
    if (getIsHidden() || Has(dipMouseCapture))
        return 0;
    Integer k = -999;
    while (TRFItem *c = getNextDrawItem(k)) {
        if (c->getVisibility() < 0 || c->Has(dipHiddenOutSide))
            continue;
        if (ComparePointWithRect(c->ItemRect(false), aAbsPt) != 0)
            continue;
        TRFItem *near = c;
        // A point inside a cell's rectangle stays with that cell even when the item's own test
        // turns it down.
        if (c->GetIsPointIn(aAbsPt, near) == 0 && near)
            aNearItem = near;
        else
            aNearItem = c;
        return 0;
    }
    return 0;
}
