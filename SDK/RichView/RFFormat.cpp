/*
 * Lays out a tree of items by moving a pen: a format object carries the position, the remaining
 * room and the height of the current line, and every item formatted takes its place from it. A
 * container runs its children through the same format object from its own origin, then puts the
 * room and pen back and reserves its own size in its parent's line. Filling, line alignment and
 * the alignment of children follow once the lines exist, since they need finished widths. Text is
 * cut into fitted lines first and reserves container lines from the result. Unchanged nested
 * containers reuse their last layout, and a root can go on after the children it placed before,
 * through a memo held by the format object.
 */
#include "SDK/RichView/RFFormat.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Log.h"
#include "SDK/RichView/NinePatch.h"
#include "SDK/RichView/RFPictureList.h"
#include "platform/ui/ImgList.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <limits>

// ---------------------------------------------------------------- TRFFormatObj

// Positions kept by a paint or hit test are not trusted while a format runs (see
// TRFGeometryPass).
TRFFormatObj::TRFFormatObj()
{
    RFGeometryFormatting(true);
}

// Balances the constructor's call, so the formatting state lasts exactly as long as the format
// object, also when a pass is left by an exception.
TRFFormatObj::~TRFFormatObj()
{
    RFGeometryFormatting(false);
}

// The line given here is provisional: the container's last one, or a first one opened when there
// is none. Init may still move the item to a new line and then overwrites both FLeft and FLineID.
void TRFFormatObj::BeginFormat(TRFItem *aItem)
{
    aItem->FLeft = FX;
    FCurrItem = aItem;
    if (TRFItems *parent = aItem->FParent) {
        const Integer n = parent->FLines.Count();
        aItem->FLineID = n > 0 ? n - 1 : NewLine(aItem);
        FCurrLine = aItem->FLineID;
    }
}

// Tells the next item whether it may continue this line: Init reads FLineBreak and opens a new
// line even when there is room left.
void TRFFormatObj::EndFormat(TRFItem *aItem)
{
    FLineBreak = aItem->Has(dipLineBreak);
}

// Closes the current line by moving the pen below it and returns the index of the line to fill
// next, or -1 when there is no container or its line limit is reached. The pen has moved down in
// each case, so a caller must be ready for a position without a line.
Integer TRFFormatObj::NewLine(TRFItem *aItem)
{
    FY += FLineHeight;
    FX = 0;
    FLineHeight = 0;
    FBaseLine = 0;
    if (!aItem || !aItem->FParent)
        return -1;
    TRFLines &lines = aItem->FParent->FLines;
    const bool ignoreMax = aItem->Has(dipIgnoreMaxLines);
    if ((ignoreMax || !lines.FMaxLinesStop) && lines.Count() > 0 && lines.lastLine()->Height == 0)
        return lines.Count() - 1;
    // FMaxLineCount 0 means no limit. An item with dipIgnoreMaxLines gets its line even after the
    // limit has stopped the others.
    if (ignoreMax ||
        (!lines.FMaxLinesStop && (lines.FMaxLineCount == 0 || lines.getCountWithInner() < lines.FMaxLineCount))) {
        // The divider is added only where a line is really created, so reusing an empty line does
        // not add the gap a second time.
        FY += FNewLineDivider;
        const Integer idx = lines.Add();
        lines.GetLineObjByIndex(idx)->Top = FY;
        return idx;
    }
    // The stop stays set: later items without dipIgnoreMaxLines get -1 straight away.
    lines.FMaxLinesStop = true;
    return -1;
}

// Reserves aWidth by aHeight for the item, either behind the pen in the last line or at the start
// of a new one, and grows that line's width, height and base line to hold it.
void TRFFormatObj::Init(TRFItem *aItem, Integer aWidth, Integer aHeight, Integer aBaseLine)
{
    TRFItems *parent = aItem->FParent;
    // An item continues the line only if it asks to, fits in the rest, and no break is pending.
    // With a room of 300 and the pen at 250, an item 60 wide finds 50 left and goes to a new line.
    bool newLine = !(aItem->Has(dipSameAsPrew) && FWidth - FX >= aWidth && !FLineBreak && parent);
    // A single-line item stays in the existing line even when it does not fit or a break is
    // pending.
    if (aItem->Has(dipSingleLine) && parent && parent->FLines.Count() >= 1)
        newLine = false;
    // Must come after the single-line rule: without a container or a first line there is nothing
    // to join, and the code for joining uses the container and its last line unchecked.
    if (!parent || parent->FLines.Count() == 0)
        newLine = true;
    const uint16_t bl = static_cast<uint16_t>(std::clamp(aBaseLine, 0, 65535));
    if (newLine) {
        FLineBreak = false;
        FCurrLine = NewLine(aItem);
        aItem->FLeft = FX;
        aItem->FLineID = FCurrLine;
        FLineHeight = aHeight;
        FX += aWidth;
        // At the line limit NewLine returns -1. The item then keeps that index and the pen still
        // advances, but no line record is written.
        if (parent)
            if (TRFLineObj *line = parent->FLines.GetLineObjByIndex(FCurrLine)) {
                line->Top = FY;
                line->Height = aHeight;
                line->BaseLine = bl;
                if (FX > line->Width)
                    line->Width = FX;
            }
        return;
    }
    FCurrLine = parent->FLines.Count() - 1;
    TRFLineObj *line = parent->FLines.lastLine();
    aItem->FLeft = FX;
    aItem->FLineID = FCurrLine;
    FX += aWidth;
    line->Width = std::max(line->Width, FX);
    if (line->BaseLine < bl) {
        FLineHeight = std::max(static_cast<Integer>(bl) + FLineHeight - line->BaseLine, aHeight);
        line->Height = FLineHeight;
        line->BaseLine = bl;
    }
    // Covers an item that is taller than the line although its base line is not deeper; it only
    // adds room below.
    if (line->Height < aHeight) {
        FLineHeight = aHeight;
        line->Height = aHeight;
    }
}

// Grows the parent's line around a container whose size is now known. Init reserved nothing for
// it, having been called with zero sizes before the children were laid out. The pen is left alone
// here; TRFItems::Format advances it afterwards.
void TRFFormatObj::InitLine(TRFItem *aItem)
{
    FCurrLine = aItem->FLineID;
    TRFLineObj *line = aItem->ParentLine();
    if (!line)
        return;
    // A line keeps its base line in 16 bits: a taller item (a long list's container) is
    // measured against the clamped value, or every container above it would add the part
    // past the clamp to its line again, doubling the height with every level.
    const Integer bl = std::clamp(aItem->GetBaseLine(), 0, 65535);
    const Integer h = aItem->GetHeight();
    if (line->BaseLine < bl) {
        FLineHeight += bl - line->BaseLine;
        if (FLineHeight < h)
            FLineHeight = h;
        line->Height = FLineHeight;
        line->BaseLine = static_cast<uint16_t>(bl);
    }
    if (line->Height < h) {
        line->Height = h;
        FLineHeight = h;
    }
    line->Width = std::max(line->Width, aItem->FLeft + aItem->GetWidth());
}

// Copies the pen, the room, the styles and the current item. FCurrLine, FNewLineDivider, FRootMemo
// and FCalcWrapWidthNow are not taken over here.
void TRFFormatObj::Assign(const TRFFormatObj &aSource)
{
    FX = aSource.FX;
    FY = aSource.FY;
    FScrollX = aSource.FScrollX;
    FScrollY = aSource.FScrollY;
    FWidth = aSource.FWidth;
    FBaseLine = aSource.FBaseLine;
    FLineHeight = aSource.FLineHeight;
    FLineCharCount = aSource.FLineCharCount;
    FLineBreak = aSource.FLineBreak;
    FStyles = aSource.FStyles;
    FCurrItem = aSource.FCurrItem;
}

// Gives a second format object for measuring, made on first use and kept for later calls. It
// starts from this object's pen but has its own room, so measuring leaves this pen where it is.
// Each call overwrites the state of the one before, and the object stays owned by this one.
TRFFormatObj *TRFFormatObj::ensurePreformatObject(Integer aMaxWidth)
{
    if (!FPreFormatObj)
        FPreFormatObj = std::make_unique<TPreFormatObj>();
    FPreFormatObj->Assign(*this);
    FPreFormatObj->FWidth = aMaxWidth;
    FPreFormatObj->FCalcWrapWidthNow = true;
    return FPreFormatObj.get();
}

// ---------------------------------------------------------------- leaves

void TRFItem::Format(TRFFormatObj &aFObj)
{
    FLayoutDirty = false;
    aFObj.BeginFormat(this);
    try {
        const TSize size = GetSize();
        const Integer w = size.cx;
        const Integer h = size.cy;
        // An item without area takes no place: the pen stays, no line is made by Init, and
        // dipChanged remains set.
        if (w > 0 && h > 0) {
            const TScaled *sc = Scaler();
            Integer indent = GetIndentLeft();
            if (sc)
                indent = sc->px(indent);
            indent = std::clamp(indent, 0, 255);
            // A centred item needs its place in the middle to be free. With a room of 400 and a
            // width of 100 it would start at 150; if the pen plus the indent is already at 160, a
            // break is forced and the item is centred on the next line instead.
            if (aFObj.FX > 0 && Has(dipSameAsPrew) && getLayoutAlign() == rfaParentClientCenter &&
                (aFObj.FWidth - w) / 2 < aFObj.FX + indent)
                aFObj.FLineBreak = true;
            // The indent separates the item from what stands before it on the line. If Init then
            // opens a new line, NewLine sets the pen to 0 and the indent is gone with it.
            if (aFObj.FX > 0)
                aFObj.FX += indent;
            aFObj.Init(this, w, h, GetBaseLine());
            Exclude(dipChanged);
        }
    } catch (...) {
        aFObj.EndFormat(this);
        throw;
    }
    aFObj.EndFormat(this);
}

// ---------------------------------------------------------------- containers

bool TRFItems::DropIfFailed(Integer aIndex)
{
    // True means the child has left the list and its successor now stands at aIndex, so the caller
    // has to look at the same index again. If the removal throws an Exception, the child stays and
    // the caller goes on to format it.
    TRFItem *c = FItems[static_cast<size_t>(aIndex)].get();
    if (!c->Has(dipDestroying) && !c->Has(dipError))
        return false;
    try {
        FItems.erase(FItems.begin() + aIndex);
    } catch (const Exception &) {
        LogException(QStringLiteral("TRFItems.DropFailedItems"), std::current_exception());
        return false;
    }
    return true;
}

bool TRFItems::CanKeepLayout(const TRFFormatObj &aFObj) const
{
    // Only a block container, placed on a line of its own, whose parent neither widens nor
    // stretches it afterwards: its layout depends on nothing but its content, its room and
    // the style table.
    if (FLayoutDirty || !FParent || FKept.Room < 0 || aFObj.FCalcWrapWidthNow)
        return false;
    if (Has(dipSameAsPrew) || Has(dipFillParent) || Has(dipFillParentProportional) || getVisibility() < 0)
        return false;
    if (PicturesChangedSinceFormat())
        return false;
    // Width and height are compared too: if something resized the container after its layout was
    // kept, the kept layout no longer describes it and a full pass is needed.
    const TRFStyles *styles = aFObj.FStyles;
    // A container that ends its line is placed at the line's start: its room is the
    // format object's width.
    return styles && FKept.StylesStamp == styles->LayoutStamp() && FKept.Room == aFObj.FWidth &&
           FKept.Width == FWidth && FKept.Height == FHeight;
}

// An epoch of 0 marks a layout that measured no pictures, so a changed picture size elsewhere does
// not make it stale.
bool TRFItems::PicturesChangedSinceFormat() const
{
    return FKept.PictureEpoch != 0 && FKept.PictureEpoch != RFPictureSizeEpoch();
}

// Records what CanKeepLayout compares in the next pass. The left position is stored as a distance
// from the pen, because the pen may differ then: a container placed at 0 and centred to 40 keeps a
// shift of 40, which Format adds to the new pen.
void TRFItems::KeepLayout(const TRFFormatObj &aFObj, Integer aRoom, Integer aPlacedLeft)
{
    const Integer shift = FLeft - aPlacedLeft;
    // A root, a measuring pass, missing styles or a shift too large for 16 bits keep nothing. Room
    // -1 is the mark for that, and CanKeepLayout refuses any negative room.
    if (!FParent || aFObj.FCalcWrapWidthNow || !aFObj.FStyles || shift < std::numeric_limits<int16_t>::min() ||
        shift > std::numeric_limits<int16_t>::max()) {
        FKept.Room = -1;
        return;
    }
    FKept.Room = aRoom;
    FKept.Width = FWidth;
    FKept.Height = FHeight;
    FKept.StylesStamp = aFObj.FStyles->LayoutStamp();
    FKept.LeftShift = static_cast<int16_t>(shift);
}

// Returns true when the container begins a line of its own; Format then takes 0 instead of the old
// pen position as the container's start.
bool TRFItems::StartFormatLine(TRFFormatObj &aFObj)
{
    // A container that continues the line of the one before stays in it when it fits.
    const bool stayInline = Has(dipSameAsPrew) && (Has(dipSingleLine) || GetNoWrapWidth(0) < aFObj.fitWidth());
    if (stayInline) {
        aFObj.Init(this, 0, 0, 0);
        return false;
    }
    // The line opened here still has height 0, so when Init asks for a new line as well, NewLine
    // normally returns this same one. Init is given zero sizes because the container's size is
    // known only after its children are laid out.
    aFObj.NewLine(this);
    aFObj.Init(this, 0, 0, 0);
    aFObj.FLineBreak = true;
    return true;
}

Integer TRFItems::SetFormatWidth(TRFFormatObj &aFObj, const TRFParaStyle &aPs, const TRect &aOff, Integer aOuterWidth)
{
    // A maximum width above 10 is in pixels, below -10 in thousandths of the outer width.
    Integer maxWidth;
    // For example -500 with an outer width of 800 gives 400. Values from -10 to 10 mean no limit
    // of their own, for which 65535 stands.
    if (aPs.MaxWidth > 10)
        maxWidth = aPs.MaxWidth;
    else if (aPs.MaxWidth >= -10)
        maxWidth = 65535;
    else
        maxWidth = static_cast<Integer>(std::nearbyint(-static_cast<double>(aPs.MaxWidth) * aOuterWidth / 1000.0));
    FWidth = std::min(aFObj.fitWidth(), maxWidth);
    Integer contentWidth = FWidth - aOff.Left - aOff.Right;
    aFObj.FWidth = contentWidth - aPs.rightSpace;
    // An inline container gives up the right space from its own width, a block container only from
    // the children's room. With a width of 300, offsets of 10 on both sides and a right space of
    // 20, children get 260 in either case; the inline container shrinks to 280, the block stays at
    // 300 with a content width of 280.
    if (Has(dipSameAsPrew)) {
        contentWidth = aFObj.FWidth;
        FWidth = contentWidth + aOff.Left + aOff.Right;
    }
    return contentWidth;
}

// Places the children from aFirst on and sets the container's height. The result tells whether the
// final height differs from the one the lines gave, which RememberRootPass takes as lines moved.
bool TRFItems::FormatChildren(TRFFormatObj &aFObj, const TRFParaStyle &aPs, const TRect &aOff, Integer aFirst)
{
    // A full pass starts at the container's own origin. With a later aFirst the pen must already
    // stand behind the child before it, as FormatAppended arranges.
    if (aFirst == 0) {
        aFObj.FX = 0;
        aFObj.FY = 0;
        aFObj.FLineHeight = 0;
        aFObj.FBaseLine = 0;
    }
    // A child that failed or is going away is dropped as the pass comes to it: the children
    // are walked once, not once more before the pass.
    bool dropped = false;
    for (Integer i = aFirst; i < Count(); ++i) {
        if (DropIfFailed(i)) {
            dropped = true;
            // The next child has moved into this index; without the step back it would be skipped.
            --i;
            continue;
        }
        TRFItem *c = FItems[static_cast<size_t>(i)].get();
        aFObj.FNewLineDivider = i == 0 ? 0 : aPs.VChildsDivider;
        c->Exclude(dipHiddenOutSide);
        c->FPlaced = true;
        FormatItem(i, c, aFObj);
    }
    // Counting the removal as a change makes LayOutChildren invalidate the root memo at its end,
    // since the remembered number of children no longer holds.
    if (dropped) {
        InvalidateNumbering();
        ++FKept.Changes;
    }
    if (TRFRootMemo *memo = FParent ? nullptr : aFObj.FRootMemo) {
        // Where the pen stands after the last child: a pass after appending goes on here.
        memo->Placed = Count();
        memo->X = aFObj.FX;
        memo->Y = aFObj.FY;
        memo->LineHeight = aFObj.FLineHeight;
        memo->BaseLine = aFObj.FBaseLine;
        memo->CurrLine = aFObj.FCurrLine;
        memo->LineBreak = aFObj.FLineBreak;
    }
    try {
        // The last line alone gives the height because lines are stacked downwards. Offsets of 8
        // and 8 with a last line at 40 that is 20 high make 76; with no lines only the offsets
        // remain.
        FHeight = aOff.Top + aOff.Bottom;
        if (const TRFLineObj *last = FLines.lastLine())
            FHeight += last->Top + last->Height;
        const Integer natural = FHeight;
        SetHeightAligned(std::max(FHeight, GetMinHeight()));
        return FHeight != natural;
    } catch (const Exception &) {
        // A height that could not be determined counts as a difference, so a root pass is not
        // continued from it.
        FHeight = 0;
        return true;
    }
}

// The children ran the shared pen through their own coordinates, so its line values have to be
// restored from the parent's line. That line is first raised to the container's height and base
// line, and InitLine later works on from these values. A root has no line and only gets its FY
// back.
void TRFItems::JoinParentLine(TRFFormatObj &aFObj, Integer aY0)
{
    if (!FParent) {
        aFObj.FY = aY0;
        return;
    }
    if (TRFLineObj *line = ParentLine()) {
        line->Height = std::max(line->Height, FHeight);
        line->BaseLine = static_cast<uint16_t>(std::clamp(std::max<Integer>(line->BaseLine, GetBaseLine()), 0, 65535));
        aFObj.FY = line->Top;
        aFObj.FLineHeight = line->Height;
        aFObj.FBaseLine = line->BaseLine;
    }
}

// Shrinks a wrapping container to the widest of its placed content, its lines and its minimum
// width; it does not widen one here. aContentWidth is updated along with FWidth because the
// alignment steps that follow measure free space against it.
void TRFItems::WrapToContent(const TRFParaStyle &aPs, const TRect &aOff, Integer &aContentWidth)
{
    if (aPs.LayoutWidth != rflWrapContent)
        return;
    const Integer w = std::max({CalcRealWidthIn(aPs, aOff), FLines.GetMaxWidth() + aOff.Left + aOff.Right, GetMinWidth()});
    if (w >= FWidth)
        return;
    // Shrinking from 300 to 200 frees 100, so the container moves right by 50 when centred and by
    // 100 when right-aligned.
    const Integer freed = FWidth - w;
    FWidth = w;
    aContentWidth = w - aOff.Left - aOff.Right;
    if (aPs.WAlign == rfaCenter)
        FLeft += freed / 2;
    else if (aPs.WAlign == rfaRight)
        FLeft += freed;
}

// Gravity flags on the container win over the alignment of its style. Left alignment needs no work
// because lines are made starting at the left.
void TRFItems::ShiftLinesToAlign(const TRFParaStyle &aPs, Integer aContentWidth)
{
    TRFAlign align = aPs.Align;
    if (Has(dipGravityCenter))
        align = rfaCenter;
    else if (Has(dipGravityRight))
        align = rfaRight;
    if (align != rfaCenter && align != rfaRight)
        return;
    auto shiftFor = [align, aContentWidth](Integer aLineWidth) {
        const Integer free = aContentWidth - aLineWidth;
        return align == rfaCenter ? free / 2 : free;
    };
    for (Integer i = 0; i < FLines.Count(); ++i) {
        TRFLineObj *line = FLines.GetLineObjByIndex(i);
        line->LeftShift = static_cast<uint16_t>(std::clamp(line->LeftShift + shiftFor(line->Width), 0, 65535));
    }
    // The inner lines of a wrapped text are shifted on their own.
    for (auto &c : FItems)
        if (auto *t = c->AsText())
            for (Integer k = 1; k + 1 < t->LinesCount(); ++k) {
                TTextDrawLineRec *fl = t->TextInfo().getFitLineByIndex(k);
                fl->LeftShift = static_cast<uint16_t>(std::clamp(shiftFor(fl->Width), 0, 65535));
            }
}

void TRFItems::AlignChildren(TRFFormatObj &aFObj, const TRFParaStyle &aPs, Integer aContentWidth, Integer aFirst,
                             bool aReAlign)
{
    // (The walk that aligns notes whether any child continues a line: a long list of
    // blocks is not walked again for none.)
    bool anyInline = !aReAlign;
    for (Integer i = aFirst; aReAlign && i < Count(); ++i) {
        TRFItem *c = FItems[static_cast<size_t>(i)].get();
        if (!c->Has(dipError))
            c->ReAlign(aPs, aContentWidth, aFObj.FY, &aFObj);
        anyInline = anyInline || c->Has(dipSameAsPrew);
    }
    // A container continuing the line takes the line's height.
    for (Integer i = aFirst; anyInline && i < Count(); ++i) {
        TRFItem *c = FItems[static_cast<size_t>(i)].get();
        if (c->Has(dipSameAsPrew))
            if (auto *sub = c->AsItems())
                if (const TRFLineObj *line = sub->ParentLine())
                    sub->SetHeightAligned(line->Height);
    }
}

namespace {

// Such children get their final width from applyMatchParentAlign once their whole line is known,
// which is why FormatAppended does not accept them.
bool FillsItsLine(const TRFItem *aItem)
{
    return aItem->Has(dipFillParent) || aItem->Has(dipFillParentProportional);
}

// Whether the steps after the lines of a container are made leave them and the children as
// they are: no shrinking to the content, no line alignment, no filling.
bool LinesStayAsMade(const TRFItems &aItems, const TRFParaStyle &aPs)
{
    if (aPs.LayoutWidth == rflWrapContent || aItems.Has(dipGravityCenter) || aItems.Has(dipGravityRight))
        return false;
    return aPs.Align != rfaCenter && aPs.Align != rfaRight;
}

} // namespace

// Goes on from the remembered pen instead of laying out the whole root again. All refusals come
// before the pen or the lines are touched, so after false the caller can still run a full pass.
bool TRFItems::FormatAppended(TRFFormatObj &aFObj, const TRFParaStyle &aPs, const TRect &aOff, Integer aContentWidth,
                              Integer aY0)
{
    TRFRootMemo *memo = aFObj.FRootMemo;
    if (FParent || !memo || !memo->Valid || memo->Root != this || aFObj.FCalcWrapWidthNow || !aFObj.FStyles ||
        memo->Room != aFObj.FWidth || memo->StylesStamp != aFObj.FStyles->LayoutStamp() || memo->Changes != FKept.Changes ||
        memo->Placed > Count() || !LinesStayAsMade(*this, aPs))
        return false;
    const Integer first = memo->Placed;
    for (Integer i = first; i < Count(); ++i)
        if (FillsItsLine(FItems[static_cast<size_t>(i)].get()))
            return false;
    // The lines of the children placed before stand; the pen goes on after the last one.
    aFObj.FX = memo->X;
    aFObj.FY = memo->Y;
    aFObj.FLineHeight = memo->LineHeight;
    aFObj.FBaseLine = memo->BaseLine;
    aFObj.FCurrLine = memo->CurrLine;
    aFObj.FLineBreak = memo->LineBreak;
    // A non-zero first child keeps FormatChildren from resetting the pen just restored. If the
    // root has no earlier children, it starts at the origin as usual.
    const bool stretched = FormatChildren(aFObj, aPs, aOff, first);
    JoinParentLine(aFObj, aY0);
    AlignChildren(aFObj, aPs, aContentWidth, first, true);
    RememberRootPass(aFObj, aPs, stretched, false);
    return true;
}

// Completes the memo after a pass. The pen and the number of placed children were stored by
// FormatChildren, the change count by LayOutChildren. Lines that were moved, filled or aligned
// after being made cannot be continued from the stored pen, so the memo is then marked invalid.
void TRFItems::RememberRootPass(TRFFormatObj &aFObj, const TRFParaStyle &aPs, bool aLinesMoved, bool aAnyFill)
{
    TRFRootMemo *memo = aFObj.FRootMemo;
    if (FParent || !memo)
        return;
    memo->Room = aFObj.FWidth;
    memo->StylesStamp = aFObj.FStyles ? aFObj.FStyles->LayoutStamp() : 0;
    memo->AnyFill = aAnyFill;
    memo->Valid = !aFObj.FCalcWrapWidthNow && aFObj.FStyles && !aLinesMoved && !aAnyFill && LinesStayAsMade(*this, aPs);
}

// Takes its snapshot before the pass narrows the room, so the later steps can compare with the
// state the pass began in.
TRFItems::TFormatStart TRFItems::StartFormat(const TRFFormatObj &aFObj)
{
    TFormatStart st;
    // A container whose content, room and styles are those of the last pass keeps the
    // layout it has: it is only placed in its parent's line again. The result is the one a
    // full pass gives; only the cost differs.
    st.Keep = CanKeepLayout(aFObj);
    st.Room = aFObj.FWidth;
    // A measuring pass (for the width a wrapped container needs) neither aligns nor
    // stretches.
    st.WrapMode = aFObj.FCalcWrapWidthNow;
    st.ChangesAtStart = FKept.Changes;
    // The root of a view after messages were appended: the pass goes on after the
    // children of the last one. A pass over a root without the view's memo makes the
    // memo stale.
    st.Memo = FParent ? nullptr : aFObj.FRootMemo;
    if (!FParent && !st.Memo)
        ++FKept.Changes;
    // This only makes the root a candidate. FormatAppended checks the styles, the number of
    // children and the new children themselves before it goes on.
    st.Appended = st.Memo && st.Memo->Valid && st.Memo->Root == this && st.Memo->Changes == st.ChangesAtStart &&
                  st.Memo->Room == aFObj.FWidth && !st.WrapMode && !PicturesChangedSinceFormat();
    // Whether anything this pass measures comes from a picture list, and the picture
    // sizes it starts with.
    st.LookupsAtStart = RFPictureLookups();
    st.EpochAtStart = RFPictureSizeEpoch();
    // (Failed children are dropped as the pass over the children comes to them; a root that
    // goes on after its last pass has none: a failure would have counted as a change.)
    return st;
}

void TRFItems::Format(TRFFormatObj &aFObj)
{
    // A gone container takes no room; everything below it learns so.
    if (getVisibility() < 0) {
        SendGone();
        // Forgetting the kept layout forces a full pass when the container is shown again.
        FKept.Room = -1;
        if (!FParent)
            ++FKept.Changes;
        return;
    }
    const TFormatStart st = StartFormat(aFObj);
    // From here on a change below marks the container for the next pass again.
    FLayoutDirty = false;
    aFObj.BeginFormat(this);
    // The children share this format object and change its room and pen, so both are saved for the
    // container's own placement afterwards.
    const Integer W0 = aFObj.FWidth;
    Integer X0 = aFObj.FX;
    try {
        if (StartFormatLine(aFObj))
            X0 = 0;
        const Integer Y0 = aFObj.FY;
        if (st.Keep) {
            // The pen may stand elsewhere than in the last pass; adding the kept shift repeats the
            // move that wrapping and alignment made then.
            FLeft = aFObj.FX + FKept.LeftShift;
            JoinParentLine(aFObj, Y0);
            // The containers above learn that their layout holds pictures too.
            if (FKept.PictureEpoch != 0)
                RFNotePictureLookup();
        } else {
            LayOutChildren(aFObj, st, W0, Y0);
        }
        aFObj.FWidth = W0;
        // The pen returns to the container's start, the parent's line is grown around it, and only
        // then does the pen move past it, so an inline follower lands to its right.
        if (FParent) {
            aFObj.FX = X0;
            aFObj.FY = Y0;
            aFObj.InitLine(this);
            aFObj.FX += FWidth;
        }
    } catch (...) {
        // A pass that was cut short leaves a partial layout. Neither the kept layout nor the root
        // memo may be reused after it, and the room is given back before the exception goes on.
        FKept.Room = -1;
        if (st.Memo)
            st.Memo->Valid = false;
        aFObj.FWidth = W0;
        aFObj.EndFormat(this);
        throw;
    }
    aFObj.EndFormat(this);
}

// Lays out everything inside the container. The order matters: the width comes from the style,
// lines from the children, shrinking from the lines, and filling and alignment from the shrunken
// content width.
void TRFItems::LayOutChildren(TRFFormatObj &aFObj, const TFormatStart &aStart, Integer aW0, Integer aY0)
{
    TRFRootMemo *memo = aStart.Memo;
    TRFParaStyle filled;
    FillParaStyle(filled);
    // Puts the previous style pointer back on every way out, exceptions included. FPassStyle
    // points at a local variable and would dangle otherwise. The guard has to be built before
    // FPassStyle is set, because it stores the old value.
    struct TPassStyle
    {
        TRFItems *Items;
        const TRFParaStyle *Before;
        ~TPassStyle() { Items->FPassStyle = Before; }
    } const pass{this, FPassStyle};
    FPassStyle = &filled;
    TRFParaStyle wrapped;
    // A measuring pass looks for the width the content needs, so the style is overridden to wrap
    // in both directions and to stay left-aligned, whatever the container's own style says.
    if (aStart.WrapMode) {
        wrapped = filled;
        wrapped.LayoutWidth = rflWrapContent;
        wrapped.LayoutHeight = rflWrapContent;
        wrapped.Align = rfaLeft;
    }
    const TRFParaStyle &ps = aStart.WrapMode ? wrapped : filled;
    const TRect off = GetClientOffsets(&ps);
    FLeft = aFObj.FX;
    const Integer placedLeft = FLeft;
    Integer contentWidth = SetFormatWidth(aFObj, ps, off, aW0);
    // Stored before the children run, so any change counted during the pass shows up as a
    // difference at the end.
    if (memo)
        memo->Changes = aStart.ChangesAtStart;
    if (!(aStart.Appended && FormatAppended(aFObj, ps, off, contentWidth, aY0))) {
        // The memo stays invalid until RememberRootPass fills it in again; an exception in between
        // cannot leave old values looking usable.
        if (memo)
            memo->Valid = false;
        FLines.Clear();
        const bool stretched = FormatChildren(aFObj, ps, off);
        JoinParentLine(aFObj, aY0);
        WrapToContent(ps, off, contentWidth);
        bool anyFill = false;
        // A measuring pass does not fill or align, so the container is marked as still needing
        // that inner step.
        if (aStart.WrapMode) {
            Include(dipNeedInnerRealign);
        } else {
            applyMatchParentAlign(contentWidth, -1);
            ShiftLinesToAlign(ps, contentWidth);
            if (memo)
                anyFill = std::any_of(FItems.begin(), FItems.end(), [](const auto &c) { return FillsItsLine(c.get()); });
        }
        AlignChildren(aFObj, ps, contentWidth, 0, !aStart.WrapMode);
        // Comes after WrapToContent, which may have moved FLeft away from placedLeft. The room
        // kept is the one on entry, because CanKeepLayout compares before SetFormatWidth narrows
        // it.
        KeepLayout(aFObj, aStart.Room, placedLeft);
        RememberRootPass(aFObj, ps, stretched, anyFill);
    }
    if (memo && memo->Changes != FKept.Changes)
        memo->Valid = false; // something changed while the pass ran
    // A pass that went on after the last one keeps what the earlier children measured; a
    // full one starts afresh.
    if (RFPictureLookups() != aStart.LookupsAtStart)
        FKept.PictureEpoch = aStart.EpochAtStart;
    else if (!aStart.Appended)
        FKept.PictureEpoch = 0;
}

// Takes the extra width the parent's applyMatchParentAlign hands out and passes it on to the
// container's own filling children. No format object is given to ReAlign, as no pen is involved
// here.
void TRFItems::ApplyAlign(Integer aDX, Integer, Integer aFree, Integer, Integer)
{
    if (aFree < 1)
        return;
    FLeft += aDX;
    FWidth += aFree;
    Exclude(dipNeedInnerRealign);
    TRFParaStyle ps;
    FillParaStyle(ps);
    const TRect off = GetClientOffsets(&ps);
    const Integer content = FWidth - off.Left - off.Right;
    applyMatchParentAlign(content, aFree);
    for (auto &c : FItems)
        c->ReAlign(ps, content, FHeight - off.Top - off.Bottom, nullptr);
}

// Widens the filling children of each line and moves their neighbours along. A non-negative
// aDeltaWidth is the extra width for every line; with -1 it is worked out per line from the
// content width and the line's width.
void TRFItems::applyMatchParentAlign(Integer aWidth, Integer aDeltaWidth)
{
    // Only children that fill their line move anything: a list of plain rows is passed by.
    if (std::none_of(FItems.begin(), FItems.end(), [](const auto &c) { return FillsItsLine(c.get()); }))
        return;
    Integer R = 0;
    const Integer n = Count();
    Integer i = 0;
    while (i < n) {
        const Integer lineId = FItems[static_cast<size_t>(i)]->FLineID;
        // Neighbouring children with the same FLineID form one line and are treated together.
        Integer end = i;
        while (end < n && FItems[static_cast<size_t>(end)]->FLineID == lineId)
            ++end;
        const TRFLineObj *line = FLines.GetLineObjByIndex(lineId);
        auto freeWidth = [&]() { return aDeltaWidth >= 0 ? aDeltaWidth : aWidth - (line ? line->Width : 0) - R; };
        bool filled = false;
        for (Integer k = i; k < end && !filled; ++k) {
            TRFItem *c = FItems[static_cast<size_t>(k)].get();
            // The first visible dipFillParent child takes all the free width and the children
            // after it move right by as much. With a content width of 400 and a line of 300 it
            // grows by 100. Proportional children on that line then get no share.
            if (c->getVisibility() >= 0 && c->Has(dipFillParent)) {
                const Integer free = freeWidth();
                c->ApplyAlign(0, 0, free, 0, aWidth);
                for (Integer m = k + 1; m < end; ++m) {
                    TRFItem *later = FItems[static_cast<size_t>(m)].get();
                    later->moveBy(free, 0);
                    if (later->Has(dipSingleLine) && later->getLayoutVAlign() == rfvaParentClientCenter)
                        R = later->GetWidth();
                }
                filled = true;
            }
        }
        if (!filled) {
            Integer first = -1;
            Integer members = 0;
            for (Integer k = i; k < end; ++k) {
                TRFItem *c = FItems[static_cast<size_t>(k)].get();
                if (c->getVisibility() >= 0 && c->Has(dipFillParentProportional)) {
                    if (first < 0)
                        first = k;
                    ++members;
                }
            }
            if (members > 0) {
                Integer free = freeWidth();
                bool share = true;
                // A line that is too wide is shrunk only with dipAutoFontScale05, and by no more
                // than half its width: a line of 500 that is 300 too wide gives back 250. Without
                // the flag its children stay as they are.
                if (free < 0) {
                    if (Has(dipAutoFontScale05))
                        free = std::max(free, -((line ? line->Width : 0) / 2));
                    else
                        share = false;
                }
                if (share) {
                    // Division leaves a remainder, which is handed out one unit at a time so that
                    // the parts add up exactly. 100 among 3 gives 34, 33, 33; -100 gives -34, -33,
                    // -33.
                    const Integer each = free / members;
                    Integer rest = free % members;
                    Integer shift = 0;
                    for (Integer k = first; k < end; ++k) {
                        TRFItem *c = FItems[static_cast<size_t>(k)].get();
                        if (c->getVisibility() >= 0 && c->Has(dipFillParentProportional)) {
                            Integer part = each;
                            if (rest > 0) {
                                ++part;
                                --rest;
                            } else if (rest < 0) {
                                --part;
                                ++rest;
                            }
                            c->ApplyAlign(shift, 0, part, 0, aWidth);
                            shift += part;
                        } else {
                            // A child between or behind the widened ones keeps its width and moves
                            // by what has been handed out so far.
                            c->moveBy(shift, 0);
                        }
                    }
                }
            }
        }
        i = end;
    }
}

// A first index above 0 limits the search to the later children, and a range without children
// gives 0.
Integer TRFItems::ChildrenMinWidth(Integer aFirst) const
{
    Integer m = 0;
    for (Integer i = std::max(aFirst, 0); i < Count(); ++i)
        m = std::max(m, FItems[static_cast<size_t>(i)]->GetMinWidth());
    return m;
}

// During a pass this returns the style already filled for it, otherwise one filled into aScratch.
// The reference is therefore valid only while that pass runs or aScratch lives.
const TRFParaStyle &TRFItems::FilledParaStyle(TRFParaStyle &aScratch) const
{
    if (FPassStyle)
        return *FPassStyle;
    FillParaStyle(aScratch);
    return aScratch;
}

// With the widest child minimum at 120 and offsets of 10 on both sides the result is 140, unless
// the style's own minimum is larger.
Integer TRFItems::MinWidthAround(Integer aChildrenMinWidth) const
{
    TRFParaStyle scratch;
    const TRFParaStyle &ps = FilledParaStyle(scratch);
    const TRect off = GetClientOffsets(&ps);
    return std::max(aChildrenMinWidth + off.Left + off.Right, ps.MinWidth);
}

// While picture sizes differ from those of the last layout, the cached value is passed over and
// computed anew on each call, until a pass renews the epoch.
Integer TRFItems::GetMinWidth() const
{
    // Kept until something below changes: the view asks the root before every pass.
    if (FMinWidthKnown && !PicturesChangedSinceFormat())
        return FMinWidthKept;
    auto *self = const_cast<TRFItems *>(this);
    self->FMinWidthKept = MinWidthAround(ChildrenMinWidth(0));
    self->FMinWidthKnown = true;
    return FMinWidthKept;
}

// Finds the width needed if no text were wrapped: c adds up the line being followed, m keeps the
// widest one finished. The offsets are taken off aMinWidth first because they are added back to
// the result.
Integer TRFItems::GetNoWrapWidth(Integer aMinWidth) const
{
    const TRect off = GetClientOffsets();
    Integer m = std::max(aMinWidth - off.Left - off.Right, 0);
    Integer c = 0;
    for (const auto &child : FItems) {
        if (!child || child->getVisibility() < 0)
            break;
        // A nested container ends the line being followed and counts with its own unwrapped width.
        if (auto *sub = child->AsItems()) {
            m = std::max(m, c);
            c = 0;
            m = std::max(m, sub->GetNoWrapWidth(0));
        } else if (const TRFIText *t = child->AsText()) {
            if (!t->Has(dipSameAsPrew)) {
                m = std::max(m, c);
                c = 0;
            }
            const TRFExText &info = t->TextInfo();
            const bool measured = t->Has(dipInited);
            const Integer n = info.GetCountTextLines();
            for (Integer k = 0; k < n; ++k) {
                const Integer w = measured ? info.GetTextLineObj(k)->Width : 0;
                if (k + 1 < n) {
                    m = std::max(m, c + w);
                    c = 0;
                } else {
                    c += w;
                }
            }
        } else if (child->Has(dipSameAsPrew) && !child->Has(dipLineBreak)) {
            c += child->GetWidth();
        } else {
            m = std::max(m, c);
            c = child->GetWidth();
        }
    }
    return off.Left + off.Right + std::max(m, c);
}

Integer TRFItems::CalcRealWidth() const
{
    TRFParaStyle scratch;
    const TRFParaStyle &ps = FilledParaStyle(scratch);
    return CalcRealWidthIn(ps, GetClientOffsets(&ps));
}

// Measures the content from where the children stand, so they must have been placed already. e is
// the right edge reached on the current line and res the widest line so far.
Integer TRFItems::CalcRealWidthIn(const TRFParaStyle &aPs, const TRect &aOff) const
{
    Integer res = 0;
    // A nine-patch background sets a lower bound for the content width of a nested container; a
    // root skips this.
    if (FParent)
        if (TRFStyles *s = Styles())
            if (TNinePatchDrawer *d = s->getNinePatchDrawerFrom(aPs))
                res = d->getMinContent().X;
    Integer e = 0;
    // INT_MIN stands for no child seen yet, because -1 is a line index that NewLine can return.
    Integer prevLine = INT_MIN;
    for (const auto &child : FItems) {
        if (!child || child->getVisibility() < 0)
            continue;
        e = std::max(e, child->FLeft);
        if (prevLine != INT_MIN && child->FLineID != prevLine) {
            res = std::max(res, e);
            e = 0;
        }
        if (const TRFIText *t = child->AsText()) {
            const TRFExText &info = t->TextInfo();
            const Integer n = info.GetCountFitLines();
            if (n > 0)
                e += info.getFitLineByIndex(0)->Width;
            for (Integer k = 1; k < n; ++k) {
                res = std::max(res, e);
                e = info.getFitLineByIndex(k)->Width;
            }
            // A wrapped text ends on a later line than it began, so a child behind it is compared
            // with the text's last line and continues from that line's width.
            prevLine = t->getLastLineID();
        } else {
            e = std::max(e, child->FLeft + child->GetWidth());
            prevLine = child->FLineID;
        }
    }
    res = std::max(res, e);
    return res + aOff.Left + aOff.Right;
}

// ---------------------------------------------------------------- plain text lines

bool TRFExText::setNewText(const QString &aNewText)
{
    if (aNewText == FText)
        return false;
    FText = aNewText;
    changed();
    return true;
}

// Splits the text at line feeds into records with a one-based start, leaving out a carriage return
// at a line's end. "ab\r\ncd" gives start 1, length 2 and start 5, length 2. Only the first 65535
// characters are split, as start and length are kept in 16 bits.
void TRFExText::changed()
{
    FAllLines.clear();
    const qsizetype n = std::min<qsizetype>(FText.size(), 65535);
    qsizetype start = 0;
    while (start < n) {
        qsizetype lf = FText.indexOf(QLatin1Char('\n'), start);
        if (lf < 0 || lf >= n)
            lf = n;
        qsizetype end = lf;
        if (end > start && FText[end - 1] == QLatin1Char('\r'))
            --end;
        FAllLines.push_back(TTextLineRec{static_cast<uint16_t>(start + 1), static_cast<uint16_t>(end - start), 0});
        start = lf + 1;
    }
}

// A width of 0 means not measured, so the next fit measures each non-empty line again.
void TRFExText::resetWidths()
{
    for (TTextLineRec &l : FAllLines)
        l.Width = 0;
}

const TTextLineRec *TRFExText::GetTextLineObj(Integer aIndex) const
{
    if (aIndex < 0 || aIndex >= GetCountTextLines())
        return nullptr;
    return &FAllLines[static_cast<size_t>(aIndex)];
}

QString TRFExText::getTextOfLine(Integer aIndex) const
{
    const TTextLineRec *l = GetTextLineObj(aIndex);
    return l ? FText.mid(l->Start - 1, l->Len) : QString();
}

// The bound is FFitCount, not the size of the vector, which can still hold records from an
// earlier, longer fit.
TTextDrawLineRec *TRFExText::getFitLineByIndex(Integer aIndex)
{
    if (aIndex < 0 || aIndex >= FFitCount)
        return nullptr;
    return &FFitLines[static_cast<size_t>(aIndex)];
}

const TTextDrawLineRec *TRFExText::getFitLineByIndex(Integer aIndex) const
{
    return const_cast<TRFExText *>(this)->getFitLineByIndex(aIndex);
}

const TTextDrawLineRec *TRFExText::getFitLineInfo(Integer aIndex, bool &aEndsWithLineBreak) const
{
    aEndsWithLineBreak = false;
    const TTextDrawLineRec *l = getFitLineByIndex(aIndex);
    if (!l)
        return nullptr;
    // A gap before the next fitted line sets the flag: a line with start 1 and length 2 followed
    // by one starting at 5 has characters between them. Blanks that fit skipped between two pieces
    // make such a gap too.
    if (const TTextDrawLineRec *next = getFitLineByIndex(aIndex + 1))
        aEndsWithLineBreak = next->Start > l->Start + l->Len;
    else
        aEndsWithLineBreak = l->Start + l->Len < FText.size();
    return l;
}

// Records are reused from pass to pass and the vector only grows. LeftShift has to be cleared
// because a reused record still carries the alignment of the last pass.
void TRFExText::AddFit(Integer aStart, Integer aLen, Integer aWidth)
{
    if (FFitCount >= static_cast<Integer>(FFitLines.size()))
        FFitLines.emplace_back();
    TTextDrawLineRec &r = FFitLines[static_cast<size_t>(FFitCount++)];
    r.Start = static_cast<uint16_t>(aStart);
    r.Len = static_cast<uint16_t>(aLen);
    r.LeftShift = 0;
    r.Width = aWidth;
}

namespace {

// std::lround of a width (halves away from zero), without the library call: a pass rounds
// the width of every piece of every text. The truncation of a non-negative value is its
// floor and the difference from it is exact.
Integer RoundWidth(double aWidth)
{
    // Written as a negated range test so that NaN goes to the library call as well, along with
    // negative and too large values.
    if (!(aWidth >= 0 && aWidth < static_cast<double>(std::numeric_limits<Integer>::max())))
        return static_cast<Integer>(std::lround(aWidth));
    Integer whole = static_cast<Integer>(aWidth);
    if (aWidth - whole >= 0.5)
        ++whole;
    return whole;
}

// Where a run that does not fit whole is broken: aFit characters fit (aFitWidth wide, not
// rounded); the break moves back after a blank when one is near. The width of the part
// taken is the fitted width less the characters given back, not a new measure of the part.
void BreakRunAtWord(TRFStyles &aStyles, QStringView aRun, Integer aX, Integer aMaxExtent, Integer aFit, double aFitWidth,
                    Integer &aTakenFit, double &aTakenWidth)
{
    const Integer len = static_cast<Integer>(aRun.size());
    Integer fit = aFit;
    double width = aFitWidth;
    bool found = false;
    if (fit > 0) {
        // The search starts at the first character that does not fit: a blank there means the
        // fitted part already ends at a word. Otherwise up to 21 characters are looked through
        // backwards. If 8 characters of "hello world" fit, the blank at index 5 is found and 6 are
        // taken, blank included.
        for (Integer i = fit; i >= std::max(1, fit - 21); --i) {
            if (i < len && aRun[i] == QLatin1Char(' ')) {
                if (i < fit)
                    fit = i + 1;
                found = true;
                break;
            }
        }
    }
    // No blank is near, little of the run fits, and the line is already in use for a fifth or
    // more: the run is fitted to a full line instead. The piece is then usually too wide for the
    // rest, and Init moves it to a new line rather than splitting the word here.
    if (!found && aX > 0 && fit <= 20 && (aMaxExtent <= 0 || static_cast<double>(aX) / aMaxExtent >= 0.2))
        fit = aStyles.GetTextFitF(aRun, aMaxExtent, width);
    else if (fit < aFit)
        width -= aStyles.GetTextWidthF(aRun.mid(fit, aFit - fit));
    aTakenFit = fit;
    aTakenWidth = fit > 0 ? width : 0;
}

} // namespace

// Each line is measured as it is fitted: a line that fits whole is measured once; a longer
// one is cut piece by piece, each piece measured once while it is fitted. The width of the
// whole line (kept for the next pass and for the width a text needs unwrapped) is the sum
// of its pieces' widths before rounding.
void TRFExText::fit(TRFStyles &aStyles, Integer aStartShift, Integer aWidth, Integer)
{
    // Restarting the count lets AddFit overwrite the old records. The start shift narrows only the
    // first fitted line; after each piece it is set to 0.
    FFitCount = 0;
    Integer shift = aStartShift;
    const QStringView text(FText);
    for (TTextLineRec &line : FAllLines) {
        // An empty line or one measured earlier needs no measuring if it fits the room. A measured
        // line that is too wide goes on below to be cut again.
        if (line.Len == 0 || line.Width > 0) {
            if (line.Width <= aWidth - shift) {
                AddFit(line.Start, line.Len, line.Width);
                shift = 0;
                continue;
            }
            if (line.Len == 0)
                continue;
        }
        Integer pos = line.Start;
        Integer remain = line.Len;
        double lineWidth = 0;
        while (remain > 0) {
            const QStringView run = text.mid(pos - 1, remain);
            double width = 0;
            const Integer all = aStyles.GetTextFitF(run, aWidth - shift, width);
            if (all >= remain) {
                lineWidth += width;
                AddFit(pos, remain, RoundWidth(width));
                shift = 0;
                break;
            }
            Integer fit = 0;
            BreakRunAtWord(aStyles, run, shift, aWidth, all, width, fit, width);
            // At least one character is taken even if the room is narrower than it, otherwise the
            // loop would not advance.
            if (fit < 1) {
                fit = 1;
                width = aStyles.GetTextWidthF(run.left(1));
            }
            fit = std::min(fit, remain);
            lineWidth += width;
            AddFit(pos, fit, RoundWidth(width));
            shift = 0;
            pos += fit;
            remain -= fit;
            // A line that ends at a space does not hand it to the next line to start with.
            while (remain > 0 && FText.at(pos - 1) == QLatin1Char(' ')) {
                // The skipped blank belongs to no fitted line but does count towards the width of
                // the unwrapped line.
                lineWidth += aStyles.GetTextWidthF(text.mid(pos - 1, 1));
                ++pos;
                --remain;
            }
        }
        line.Width = RoundWidth(lineWidth);
    }
    if (!FAllLines.empty()) {
        const TTextLineRec &last = FAllLines.back();
        if (last.Start + last.Len < FText.size())
            AddFit(static_cast<Integer>(FText.size()), 0, 0);
    }
}

bool GetTextFitAtWordBreak(TRFStyles &aStyles, const QString &aText, Integer aStart, Integer aLen, Integer aX,
                           Integer aMaxExtent, Integer &aFit, Integer &aSize, bool &aTaken)
{
    // aStart is one-based. Unlike fit, this does not force a first character, so aFit can be 0.
    const QStringView run = QStringView(aText).mid(aStart - 1, aLen);
    double width = 0;
    const Integer fit = aStyles.GetTextFitF(run, aMaxExtent - aX, width);
    BreakRunAtWord(aStyles, run, aX, aMaxExtent, fit, width, aFit, width);
    aSize = RoundWidth(width);
    aTaken = true;
    return true;
}

// ---------------------------------------------------------------- text items

TRFIText *TRFIText::newTextItem(TRFItems *aParentItem, const QString &aText, Integer aTextStyleNo)
{
    auto *t = new TRFIText(aParentItem);
    t->FTextInfo.setNewText(aText);
    t->FStyleNo = aTextStyleNo;
    // The new text continues the line of the item before it and lets the next item continue its
    // own; the flags are set before the container receives it.
    t->Exclude(dipLineStarted);
    t->Include(dipSameAsPrew);
    t->Exclude(dipLineBreak);
    aParentItem->AddItem(t, true);
    return t;
}

void TRFIText::SetText(const QString &aText)
{
    if (FTextInfo.setNewText(aText))
        Changed();
}

// Clearing dipInited makes the next Format drop the measured line widths before it fits the text
// again.
void TRFIText::Changed()
{
    Exclude(dipInited);
    TRFItem::Changed();
}

void TRFIText::Assign(const TRFItem &aItem)
{
    TRFItem::Assign(aItem);
    if (auto *t = dynamic_cast<const TRFIText *>(&aItem))
        FTextInfo.setNewText(t->FTextInfo.Text());
}

void TRFIText::Format(TRFFormatObj &aFObj)
{
    FLayoutDirty = false;
    if (!Has(dipInited)) {
        FTextInfo.resetWidths();
        Include(dipInited);
    }
    TRFStyles *styles = aFObj.FStyles;
    if (!styles) {
        Log(QStringLiteral("TRFIText.Format no styles in aFObj !!! text_value=") + FTextInfo.Text());
        return;
    }
    // The pen must be at its final start before BeginFormat copies it to FLeft, because fit uses
    // FLeft as the shift of the first fitted line.
    if (Has(dipSameAsPrew))
        Exclude(dipLineStarted);
    else
        aFObj.FX = 0;
    aFObj.BeginFormat(this);
    Integer n = 0;
    bool endsWithBreak = false;
    try {
        const TScaled *sc = Scaler();
        // fit passes no style when it measures, so the text's style has to be made current before
        // it is called.
        styles->SetCurrStyleNo(sc, FStyleNo);
        Integer lh = 0;
        Integer bl = 0;
        styles->GetTextStyle(sc, FStyleNo, lh, bl);
        FLineHeight = static_cast<uint16_t>(ClampToWord(lh));
        FTextInfo.fit(*styles, FLeft, aFObj.FWidth, 0);
        n = FTextInfo.GetCountFitLines();
        if (n >= 1)
            aFObj.Init(this, FTextInfo.getFitLineByIndex(0)->Width, FLineHeight, bl);
        // However many fitted lines a text has, it takes only two lines of the container: the
        // first, reserved by Init, and the last, opened here. Following items can continue the
        // last one, so the pen is put at its right end.
        if (n > 1) {
            const TTextDrawLineRec *last = FTextInfo.getFitLineInfo(n - 1, endsWithBreak);
            aFObj.NewLine(this);
            aFObj.FLineHeight = FLineHeight;
            aFObj.FBaseLine = bl;
            if (FParent)
                if (TRFLineObj *line = FParent->Lines().GetLineObjByIndex(getLastLineID())) {
                    line->Width = last->Width;
                    aFObj.FX = last->Width;
                    line->Height = FLineHeight;
                    line->BaseLine = static_cast<uint16_t>(std::clamp(bl, 0, 65535));
                    // The lines between are made room for by moving the last one down. With 5
                    // fitted lines of height 20 it moves by 3 * 20 = 60.
                    if (n > 2) {
                        const Integer dy = (n - 2) * FLineHeight;
                        aFObj.FY += dy;
                        line->Top += dy;
                    }
                }
        }
    } catch (...) {
        if (endsWithBreak)
            aFObj.FLineBreak = true;
        if (n > 2 && FParent)
            FParent->Lines().addInerLinesCount(n - 2);
        aFObj.EndFormat(this);
        throw;
    }
    if (endsWithBreak)
        aFObj.FLineBreak = true;
    // The lines in between have no record in the container, so their number is reported to it
    // separately.
    if (n > 2 && FParent)
        FParent->Lines().addInerLinesCount(n - 2);
    Exclude(dipChanged);
    aFObj.EndFormat(this);
}

// Only the first fitted line counts here, which is the part that shares a line with the items
// before the text. Before the first fit the width is 0.
Integer TRFIText::GetWidth() const
{
    const TTextDrawLineRec *l = FTextInfo.getFitLineByIndex(0);
    return l ? l->Width : 0;
}

// Spans from the top of the first container line to the bottom of the last, so the inner lines are
// included through the last line's moved top. An item without a line falls back to the height of a
// single line.
Integer TRFIText::GetHeight() const
{
    const TRFLineObj *first = ParentLine();
    if (!first)
        return FLineHeight;
    if (LinesCount() > 1) {
        const TRFLineObj *last = FParent->Lines().GetLineObjByIndex(getLastLineID());
        if (last)
            return last->Top + last->Height - first->Top;
    }
    return first->Height;
}

Integer TRFIText::GetBaseLine() const
{
    TRFStyles *s = getStyles();
    if (!s) {
        Log(QStringLiteral("TRFIText.GetBaseLine Parent.Owner has no styles !!!"));
        return TRFItem::GetBaseLine();
    }
    try {
        return s->GetTextBaseLine(Scaler(), FStyleNo);
    } catch (...) {
        return TRFItem::GetBaseLine();
    }
}

// ---------------------------------------------------------------- tabulation

void TRFITabulation::Format(TRFFormatObj &aFObj)
{
    TRFStyles *styles = aFObj.FStyles;
    if (!styles) {
        Log(QStringLiteral("TRFITabulation.Format no styles !!!"));
        return;
    }
    const TScaled *sc = Scaler();
    Integer lh = 0;
    Integer bl = 0;
    styles->GetTextStyle(sc, FStyleNo, lh, bl);
    FHeight = lh;
    // The lower bound of 4 keeps the tab width at 16 or more, so the division by it below is valid
    // even for a font whose blank has no width.
    const Integer space = std::max(4, styles->GetTextExtent(sc, QStringLiteral(" "), FStyleNo).cx);
    FTabWidth = 4 * space;
    // The first tab reaches to the next multiple of the tab width. With 32 and the pen at 50 it is
    // 14 wide and ends at 64; a pen already at 64 gets a full 32.
    Integer first = aFObj.FX > 0 ? FTabWidth + FTabWidth * (aFObj.FX / FTabWidth) - aFObj.FX : FTabWidth;
    if (first <= 0)
        first = FTabWidth;
    FFirstTabWidth = first;
    // The item is placed with its first tab only, so that tab alone decides whether it stays on
    // the line; the others are added afterwards.
    FWidth = first;
    TRFItem::Format(aFObj);
    if (Has(dipLineStarted))
        FFirstTabWidth = FTabWidth;
    const Integer count = std::max(0, FTabCount);
    // A first tab of 14 and two more of 32 make 78, cut to what is left of the room behind FLeft.
    // The result is used only if it exceeds the width already placed, so a count of 0 keeps the
    // width of one tab.
    Integer total = FFirstTabWidth + (count - 1) * FTabWidth;
    total = std::min(total, aFObj.FWidth - FLeft);
    if (total > FWidth) {
        // The base Format has already moved the pen past the first tab, so only the growth is
        // added.
        aFObj.FX += total - FWidth;
        FWidth = total;
    }
}

QString TRFITabulation::GetText() const
{
    if (FTabCount <= 0)
        return QStringLiteral(" ");
    return QString(FTabCount, QLatin1Char('\t'));
}

Integer TRFITabulation::GetTextLen() const
{
    return std::max(0, FTabCount);
}

Integer TRFITabulation::GetBaseLine() const
{
    TRFStyles *s = getStyles();
    if (!s) {
        Log(QStringLiteral("TRFITabulation.GetBaseLine Parent.Owner has no styles !!!"));
        return TRFItem::GetBaseLine();
    }
    return s->GetTextBaseLine(Scaler(), FStyleNo);
}

void TRFITabulation::Assign(const TRFItem &aItem)
{
    TRFItem::Assign(aItem);
    // Only another tabulation has a count to copy; from any other item just the base part is
    // taken.
    if (auto *t = dynamic_cast<const TRFITabulation *>(&aItem))
        FTabCount = t->FTabCount;
}
