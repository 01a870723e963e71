// The tree's geometry (rows, cells, what lies under a point, scrolling) and its painting.
#include "SDK/Tree/VirtualTrees.h"

#include "platform/ui/ScrollBar.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>

// ---------------------------------------------------------------- geometry

Integer TBaseVirtualTree::ScaledLook(Integer a96) const
{
    // Sizes in vtlooks are meant for 96 pixels per inch; at 144 a size of 16 comes out as 24.
    return MulDiv(a96, CurrentPPI(), 96);
}

// Client area left for the rows once the border and a visible header are taken off. Everything
// that places a node uses it the same way: client y = rows.Top + node top - FScrollTop. The result
// may be empty, but its right edge never lies left of its left edge, nor its bottom above its top.
TRect TBaseVirtualTree::RowsRect() const
{
    TRect r = ClientRect();
    if (FBorderStyle == bsSingle)
        InflateRect(r, -ScaledLook(vtlooks::BorderSize), -ScaledLook(vtlooks::BorderSize));
    // A header taller than the control ends at the bottom edge instead of pushing Top past it.
    if (FHeader->Options() & hoVisible)
        r.Top = std::min(r.Bottom, r.Top + FHeader->Height());
    // Taking the border off a very small control can cross the edges; callers rely on a width and
    // height that are not negative.
    if (r.Right < r.Left)
        r.Right = r.Left;
    if (r.Bottom < r.Top)
        r.Bottom = r.Top;
    return r;
}

TColumnIndex TBaseVirtualTree::EffectiveMainColumn() const
{
    return FHeader->MainColumn();
}

// The horizontal bounds come from the header's columns, the vertical ones from the row. A negative
// column, or a header without columns, makes the whole row one cell.
TRect TBaseVirtualTree::CellRectOf(TColumnIndex aColumn, const TRect &aRow) const
{
    if (aColumn < 0 || FHeader->Columns().Count() == 0)
        return aRow;
    Integer l = 0, r = 0;
    FHeader->Columns().GetColumnBounds(aColumn, l, r);
    return Rect(l, aRow.Top, r, aRow.Bottom);
}

// With toShowRoot the top level is indented by one step too. A node of level 2 and an FIndent of
// 18 gives 3 * 18 = 54 pixels right of the cell's left edge; without toShowRoot it is 36.
Integer TBaseVirtualTree::NodeIndentLeft(PVirtualNode aNode, Integer aCellLeft) const
{
    const Integer level = static_cast<Integer>(GetNodeLevel(aNode)) +
                          ((FOptions->PaintOptions() & toShowRoot) ? 1 : 0);
    return aCellLeft + level * FIndent;
}

// In popup mode the tree is drawn with its focused look even when the keyboard focus is elsewhere.
// This decides about colours and the focus frame only.
bool TBaseVirtualTree::DrawsAsFocused() const
{
    return Focused() || (FOptions->PaintOptions() & toPopupMode);
}

// Places the parts of one cell from left to right, with x as the running left edge: each part that
// is present moves x by its width and a spacing, and what remains is where the label starts.
// Painting, hit testing and measuring all take their positions from here, so a change shifts all
// three together. Absent parts keep an empty rectangle or a negative index, which is what callers
// test.
TBaseVirtualTree::TCellLayout TBaseVirtualTree::LayoutCell(PVirtualNode aNode, TColumnIndex aColumn,
                                                           const TRect &aCell)
{
    TCellLayout l;
    l.Cell = aCell;
    // There is no column object when the header has no columns, hence the null tests on col. A
    // negative column margin means the tree's own FMargin.
    const TVirtualTreeColumn *col = FHeader->Columns().Items(aColumn);
    const Integer margin = col && col->Margin >= 0 ? col->Margin : FMargin;
    const Integer spacing = ScaledLook(vtlooks::ImageSpacing);
    const Integer midY = (aCell.Top + aCell.Bottom) / 2;
    Integer x = aCell.Left;
    const auto layoutStateImage = [&] {
        if (!FStateImages)
            return;
        bool ghost = false;
        // The ghost answer is dropped here; only the one given for the normal or selected picture
        // reaches the layout.
        l.StateIndex = DoGetImageIndex(aNode, ikState, aColumn, ghost);
        if (l.StateIndex >= 0) {
            const Integer w = FStateImages->Width(), h = FStateImages->Height();
            // Adding h back to the top, rather than using midY + h / 2, keeps odd heights whole:
            // with midY 20 and h 15 the picture spans 13 to 28, where midY + h / 2 would stop at
            // 27.
            l.StateImage = Rect(x, midY - h / 2, x + w, midY - h / 2 + h);
            x += w + spacing;
        }
    };
    if (aColumn == EffectiveMainColumn()) {
        x = NodeIndentLeft(aNode, aCell.Left);
        // The button stands in the indent step left of the node's content. A top-level node
        // without toShowRoot has no such step, so it gets no button even when it has children.
        const bool levelShown =
            GetNodeLevel(aNode) > 0 || (FOptions->PaintOptions() & toShowRoot);
        if ((FOptions->PaintOptions() & toShowButtons) && levelShown && (aNode->States & vsHasChildren)) {
            Integer b = ScaledLook(vtlooks::ButtonSize);
            if (b % 2 == 0)
                ++b; // an odd side centres the sign's line
            // The slot is the FIndent wide strip just left of x. With FIndent 18 and a side of 9
            // the button starts (18 - 9) / 2 = 4 pixels into it.
            const Integer slotLeft = x - FIndent;
            const Integer bl = slotLeft + (FIndent - b) / 2;
            const Integer bt = midY - b / 2;
            l.Button = Rect(bl, bt, bl + b, bt + b);
        }
        x += margin;
        if ((FOptions->MiscOptions() & toCheckSupport) && aNode->CheckType != ctNone) {
            const Integer c = ScaledLook(vtlooks::CheckSize);
            l.Check = Rect(x, midY - c / 2, x + c, midY - c / 2 + c);
            x += c + spacing;
        }
        layoutStateImage();
    } else {
        x += margin;
        // A grid shows every cell as an item of its own, state image included.
        if (FOptions->MiscOptions() & toGridExtensions)
            layoutStateImage();
    }
    // A selected node is asked for its selected picture first; a negative answer falls back to the
    // normal one. If that is negative too, no room is reserved and the label moves left.
    if (FImages) {
        bool ghost = false;
        Integer index = -1;
        if (aNode->States & vsSelected)
            index = DoGetImageIndex(aNode, ikSelected, aColumn, ghost);
        if (index < 0)
            index = DoGetImageIndex(aNode, ikNormal, aColumn, ghost);
        if (index >= 0) {
            const Integer w = FImages->Width(), h = FImages->Height();
            l.ImageIndex = index;
            l.Ghosted = ghost;
            l.Image = Rect(x, midY - h / 2, x + w, midY - h / 2 + h);
            x += w + spacing;
        }
    }
    l.LabelLeft = x;
    return l;
}

// Client rectangle of a node's cell or of its text. It is empty for null, for the root and for
// nodes that are not shown. A node that is merely scrolled away still gets a rectangle, which then
// lies outside RowsRect.
TRect TBaseVirtualTree::GetDisplayRect(PVirtualNode aNode, TColumnIndex aColumn, bool aTextOnly, bool aUnclipped,
                                       bool aApplyCellContentMargin)
{
    if (!aNode || aNode == FRoot || !NodeShown(aNode))
        return TRect();
    // Runs before any position or height is read, so that whatever initialization changes in the
    // node is already in the result.
    InitNode(aNode);
    const TRect rows = RowsRect();
    const Integer top = rows.Top + GetNodeTop(aNode) - FScrollTop;
    const TRect row = Rect(rows.Left, top, rows.Right, top + aNode->NodeHeight);
    // A column the header doesn't know stands for the main column. Without columns NoColumn is
    // used, for which CellRectOf returns the whole row.
    if (FHeader->Columns().Count() > 0 && !FHeader->Columns().IsValidColumn(aColumn))
        aColumn = EffectiveMainColumn();
    if (FHeader->Columns().Count() == 0)
        aColumn = NoColumn;
    TRect cell = CellRectOf(aColumn, row);
    // The same event as in painting, but with cpmGetContentMargin, so a handler can tell that only
    // its margins are wanted. The content rectangle it leaves becomes the cell, and the text is
    // laid out inside that.
    if (aApplyCellContentMargin && OnBeforeCellPaint) {
        TRect content = cell;
        OnBeforeCellPaint(this, Canvas(), aNode, aColumn, cpmGetContentMargin, cell, content);
        cell = content;
    }
    if (!aTextOnly)
        return cell;
    const TCellLayout l = LayoutCell(aNode, aColumn, cell);
    // The text takes the full row height and its measured width. Unless aUnclipped is set, it ends
    // at the cell's right edge at the latest.
    TRect r = Rect(l.LabelLeft, row.Top, l.LabelLeft + DoGetNodeWidth(aNode, aColumn), row.Bottom);
    if (!aUnclipped)
        r.Right = std::min(r.Right, cell.Right);
    return r;
}

// Width the column needs to show its widest cell, indent and pictures included: a label starting
// 40 pixels into the cell with a text of 100 needs 140. It lays out and measures each visible
// node, so the cost grows with the number of rows.
Integer TBaseVirtualTree::GetMaxColumnWidth(TColumnIndex aColumn)
{
    Integer widest = 0;
    const TRect rows = RowsRect();
    Integer cellLeft = rows.Left;
    if (FHeader->Columns().IsValidColumn(aColumn)) {
        Integer r = 0;
        FHeader->Columns().GetColumnBounds(aColumn, cellLeft, r);
    }
    for (PVirtualNode n = GetFirstVisible(); n; n = GetNextVisible(n)) {
        // A cell one pixel wide is enough, since LayoutCell reads only the left, top and bottom
        // edges.
        const TCellLayout l = LayoutCell(n, aColumn, Rect(cellLeft, 0, cellLeft + 1, n->NodeHeight));
        widest = std::max(widest, l.LabelLeft - cellLeft + DoGetNodeWidth(n, aColumn));
    }
    return widest;
}

// Finds the node, column and part under a point. With aRelative the point is in client
// coordinates; without it aY counts from the top of the first row, scrolled away or not. HitPoint
// keeps the coordinates as they were passed, and only the local y is converted.
void TBaseVirtualTree::GetHitTestInfoAt(Integer aX, Integer aY, bool aRelative, THitInfo &aHitInfo)
{
    aHitInfo = THitInfo();
    aHitInfo.HitPoint = Point(aX, aY);
    const TRect rows = RowsRect();
    Integer y = aY;
    if (!aRelative)
        y = aY + rows.Top - FScrollTop; // all-rows coordinates to client ones
    // The header and the top border count as above the rows; the search ends here without a node.
    if (y < rows.Top) {
        aHitInfo.HitPositions = hiAbove | hiNowhere;
        return;
    }
    // A point outside on one of these three sides does not end the search: the node at that height
    // is still reported, but without a column or a part of the cell.
    if (y >= rows.Bottom)
        aHitInfo.HitPositions |= hiBelow;
    if (aX < rows.Left)
        aHitInfo.HitPositions |= hiToLeft;
    else if (aX >= rows.Right)
        aHitInfo.HitPositions |= hiToRight;
    Integer nodeTop = 0;
    // nodeTop comes back counted from the top of all rows, not from the client area, so it is
    // converted again further down.
    PVirtualNode n = GetNodeAt(aX, y, true, nodeTop);
    if (!n) {
        aHitInfo.HitPositions |= hiNowhere;
        // Below the last row the point is both nowhere and below, even though it may still lie
        // inside the control.
        if (y >= rows.Top + RowsHeight() - FScrollTop)
            aHitInfo.HitPositions |= hiBelow;
        return;
    }
    InitNode(n);
    aHitInfo.HitNode = n;
    if (aHitInfo.HitPositions & (hiToLeft | hiToRight | hiBelow))
        return;
    TColumnIndex column = NoColumn;
    if (FHeader->Columns().Count() > 0) {
        column = FHeader->Columns().ColumnFromX(aX);
        // Right of the last column the node is known but no column is. With full row selection the
        // empty space still belongs to the item.
        if (column == NoColumn) {
            aHitInfo.HitPositions |= hiOnItemRight;
            if (FOptions->SelectionOptions() & toFullRowSelect)
                aHitInfo.HitPositions |= hiOnItem;
            return;
        }
    }
    aHitInfo.HitColumn = column;
    const Integer top = rows.Top + nodeTop - FScrollTop;
    const TRect row = Rect(rows.Left, top, rows.Right, top + n->NodeHeight);
    // The layout that painting uses, so the parts are found where they are drawn.
    const TCellLayout l = LayoutCell(n, column, CellRectOf(column, row));
    const TPoint p = Point(aX, y);
    THitPositions pos = 0;
    // Only x is compared, so a part reacts over the full height of its row. The button also gets
    // one spare pixel on each side: drawn from 4 to 13, it is hit from 3 to 13 inclusive. The
    // first match wins, and the tests go from the small parts to the space around the label.
    if (!l.Button.IsEmpty() && p.X >= l.Button.Left - 1 && p.X < l.Button.Right + 1)
        pos = hiOnItemButton;
    else if (!l.Check.IsEmpty() && p.X >= l.Check.Left && p.X < l.Check.Right)
        pos = hiOnItemCheckbox | hiOnItem;
    else if (!l.StateImage.IsEmpty() && p.X >= l.StateImage.Left && p.X < l.StateImage.Right)
        pos = hiOnStateIcon | hiOnItem;
    else if (!l.Image.IsEmpty() && p.X >= l.Image.Left && p.X < l.Image.Right)
        pos = hiOnNormalIcon | hiOnItem;
    else if (p.X >= l.LabelLeft && p.X < l.LabelLeft + DoGetNodeWidth(n, column))
        pos = hiOnItemLabel | hiOnItem;
    else if (p.X >= l.LabelLeft)
        pos = hiOnItemRight;
    else if (column == EffectiveMainColumn() && p.X < NodeIndentLeft(n, l.Cell.Left))
        pos = hiOnItemIndent;
    else
        pos = hiOnItemLeft;
    // Full row selection adds hiOnItem to every part, including the button and the indent. Code
    // that must tell those apart has to test their own flags, not hiOnItem alone.
    if (FOptions->SelectionOptions() & toFullRowSelect)
        pos |= hiOnItem;
    aHitInfo.HitPositions |= pos;
}

// ---------------------------------------------------------------- scrolling

Integer TBaseVirtualTree::MaxScrollTop() const
{
    // With 1000 pixels of nodes and 300 of rows the last position is 700; when everything fits it
    // is 0.
    return std::max<Integer>(0, FRoot->TotalHeight - RowsRect().Height());
}

// Scroll requests end up here, which keeps FScrollTop between 0 and MaxScrollTop, so callers may
// pass values outside that range. The scroll bar, the hot node, the repaint and OnScroll follow in
// that order.
void TBaseVirtualTree::SetScrollTop(Integer aValue)
{
    aValue = std::clamp<Integer>(aValue, 0, MaxScrollTop());
    // A request that changes nothing after clamping causes no repaint and no OnScroll.
    if (aValue == FScrollTop)
        return;
    FScrollTop = aValue;
    if (HasVertScrollBar()) {
        // Reads the bar's current values first, so that writing the new position leaves its range
        // and page as they were.
        TScrollInfo si = VertScrollBar()->ScrollInfo();
        si.Pos = FScrollTop;
        VertScrollBar()->SetScrollInfo(si, true);
    }
    // The rows move under a resting pointer, so the node that was hot need not be there any more.
    UpdateHotNode(nullptr);
    Invalidate();
    if (OnScroll)
        OnScroll(this);
}

void TBaseVirtualTree::SetOffsetY(Integer aValue)
{
    // The offset is the scroll position with the opposite sign: -120 scrolls down by 120, and a
    // positive value is clamped to the top.
    SetScrollTop(-aValue);
}

PVirtualNode TBaseVirtualTree::TopNode() const
{
    Integer top = 0;
    // FScrollTop is a height in all-rows coordinates, hence false for relative. A row that is
    // partly scrolled away at the top counts as the top node.
    return GetNodeAt(0, FScrollTop, false, top);
}

void TBaseVirtualTree::SetTopNode(PVirtualNode aNode)
{
    if (!aNode)
        return;
    // Called for its side effect of expanding collapsed parents; only then does the node have a
    // top to scroll to.
    ScrollIntoView(aNode, false);
    const Integer top = GetNodeTop(aNode);
    // Near the end the clamp wins: with 1000 pixels of nodes and 300 of rows, a node at 900 leads
    // to 700 and stands below the top edge.
    if (top >= 0)
        SetScrollTop(top);
}

// Expands the parents of the node, then scrolls as little as needed to show it, or to the middle
// with aCenter. Returns whether that scrolling moved the rows, not whether the node is in view: a
// node already visible gives false.
bool TBaseVirtualTree::ScrollIntoView(PVirtualNode aNode, bool aCenter, bool)
{
    if (!aNode || aNode == FRoot)
        return false;
    // A node inside collapsed parents is brought out first.
    std::vector<PVirtualNode> path;
    for (PVirtualNode p = aNode->Parent; p && p != FRoot; p = p->Parent)
        path.push_back(p);
    // The path was collected from the node upwards, so it is walked backwards to expand the
    // outermost parent first.
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        if (!((*it)->States & vsExpanded))
            SetExpanded(*it, true);
    // Expanded parents are not always enough: the node can still be one that is not shown.
    if (!NodeShown(aNode))
        return false;
    const Integer top = GetNodeTop(aNode);
    const Integer h = RowsRect().Height();
    // Taken after the expanding, so a scroll caused by that does not count in the result.
    const Integer old = FScrollTop;
    // Centring a 20 pixel node at 500 in 300 pixels of rows gives 500 - 140 = 360. Otherwise a
    // node above the window goes to the top edge and one below it to the bottom edge: at 620 with
    // height 20 that is 620 + 20 - 300 = 340.
    if (aCenter)
        SetScrollTop(top - (h - aNode->NodeHeight) / 2);
    else if (top < FScrollTop)
        SetScrollTop(top);
    else if (top + aNode->NodeHeight > FScrollTop + h)
        SetScrollTop(top + aNode->NodeHeight - h);
    return FScrollTop != old;
}

// Brings the bar's visibility, range and position in line with the height of all nodes. During an
// update, while the tree is destroyed or without a widget it returns with nothing changed.
void TBaseVirtualTree::UpdateScrollBars()
{
    if (FUpdateCount > 0 || (ComponentState() & csDestroying) || !Widget())
        return;
    const TScrollStyle bars = ScrollBarOptions.ScrollBars;
    const bool allowed = bars == ssVertical || bars == ssBoth;
    bool need = allowed && (ScrollBarOptions.AlwaysVisible || FRoot->TotalHeight > RowsRect().Height());
    if (!need && !HasVertScrollBar()) {
        // Not an empty call: the rows may have become fewer or the window taller, and passing the
        // old position through the clamp pulls it back into range.
        SetScrollTop(FScrollTop);
        return;
    }
    TControlScrollBar *bar = VertScrollBar();
    // Showing the bar narrows the rows; that cannot make them need more height.
    bar->SetVisible(need);
    // RowsRect is read afresh here because showing the bar may have changed the client area.
    if (need && !ScrollBarOptions.AlwaysVisible && FRoot->TotalHeight <= RowsRect().Height()) {
        need = false;
        bar->SetVisible(false);
    }
    TScrollInfo si;
    if (need) {
        // Max is the last pixel, not the count, and the page is subtracted by the bar as Windows
        // scroll bars do: with 1000 pixels and a page of 300 the furthest position is 999 - 300 +
        // 1 = 700, the same as MaxScrollTop.
        si.Max = std::max<Integer>(0, FRoot->TotalHeight - 1);
        si.Page = std::max<Integer>(1, RowsRect().Height());
    }
    // Set directly rather than through SetScrollTop, so a position corrected here raises no
    // OnScroll; the bar gets range and position together just below.
    FScrollTop = std::clamp<Integer>(FScrollTop, 0, MaxScrollTop());
    si.Pos = FScrollTop;
    bar->SetScrollInfo(si, true);
}

void TBaseVirtualTree::UpdateHorizontalLayout()
{
    Invalidate();
}

void TBaseVirtualTree::DoVScroll(int aCode)
{
    // Page and line are at least one pixel, so a step still moves when the rows have no height or
    // the default node height is 0. The ends need no test here because SetScrollTop clamps.
    const Integer page = std::max<Integer>(1, RowsRect().Height());
    const Integer line = std::max<Integer>(1, FDefaultNodeHeight);
    switch (aCode) {
    case SB_LINEUP: SetScrollTop(FScrollTop - line); break;
    case SB_LINEDOWN: SetScrollTop(FScrollTop + line); break;
    case SB_PAGEUP: SetScrollTop(FScrollTop - page); break;
    case SB_PAGEDOWN: SetScrollTop(FScrollTop + page); break;
    case SB_THUMBPOSITION:
    // Both thumb codes follow the dragged position at once. Without a bar the current position is
    // passed, which changes nothing.
    case SB_THUMBTRACK: SetScrollTop(HasVertScrollBar() ? VertScrollBar()->TrackPos() : FScrollTop); break;
    case SB_TOP: SetScrollTop(0); break;
    case SB_BOTTOM: SetScrollTop(MaxScrollTop()); break;
    default: break;
    }
}

// ---------------------------------------------------------------- invalidation

void TBaseVirtualTree::InvalidateNode(PVirtualNode aNode)
{
    // During an update the call is dropped, not remembered.
    if (!aNode || aNode == FRoot || FUpdateCount > 0 || !Widget() || (ComponentState() & csDestroying))
        return;
    if (!NodeShown(aNode))
        return;
    const TRect rows = RowsRect();
    const Integer top = rows.Top + GetNodeTop(aNode) - FScrollTop;
    // Bottom edges are exclusive: a node ending exactly at rows.Top, or starting at rows.Bottom,
    // has no visible pixel.
    if (top >= rows.Bottom || top + aNode->NodeHeight <= rows.Top)
        return;
    // Qt only schedules the painting here and merges several such requests into one paint event.
    Widget()->update(QRect(rows.Left, top, rows.Width(), aNode->NodeHeight));
}

void TBaseVirtualTree::RepaintNode(PVirtualNode aNode)
{
    InvalidateNode(aNode);
    Update();
}

void TBaseVirtualTree::InvalidateToBottom(PVirtualNode aNode)
{
    if (!Widget() || FUpdateCount > 0)
        return;
    const TRect rows = RowsRect();
    Integer top = rows.Top;
    // A null or hidden node means all the rows. For a node scrolled off the top the maximum keeps
    // the area from reaching into the header.
    if (aNode && NodeShown(aNode))
        top = std::max(rows.Top, rows.Top + GetNodeTop(aNode) - FScrollTop);
    // A node below the window would give a negative height; 0 is used instead.
    Widget()->update(QRect(rows.Left, top, rows.Width(), std::max<Integer>(0, rows.Bottom - top)));
}

void TBaseVirtualTree::InvalidateChildren(PVirtualNode aNode, bool aRecursive)
{
    if (!aNode)
        aNode = FRoot;
    // Null stands for the root, so its children are the top-level nodes. The recursion also walks
    // collapsed branches, where InvalidateNode returns without effect, so its cost follows the
    // number of nodes rather than of visible rows.
    for (PVirtualNode c = aNode->FirstChild; c; c = c->NextSibling) {
        InvalidateNode(c);
        if (aRecursive)
            InvalidateChildren(c, true);
    }
}

// ---------------------------------------------------------------- painting

void TBaseVirtualTree::DoPaintBackground(TCanvas &aCanvas, const TRect &aRect)
{
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(Color());
    aCanvas.FillRect(aRect);
}

// Paints from the outside in: border, header, then the rows under a clip that keeps them off both,
// and last the drop mark. Only nodes that reach into the window are visited.
void TBaseVirtualTree::Paint()
{
    TCanvas &c = Canvas();
    const TRect client = ClientRect();
    if (FBorderStyle == bsSingle) {
        // The classic sunken edge: two pixels, dark above and left, light below and right.
        const Integer b = ScaledLook(vtlooks::BorderSize);
        TRect r = client;
        c.Brush().SetStyle(bsSolid);
        // Each pass draws a ring one pixel wide and shrinks the rectangle. When scaling asks for
        // more than two rings, the further ones repeat the inner colours. Bottom and right come
        // second and so own the corners they share with the other two sides.
        for (Integer i = 0; i < b; ++i) {
            const TColor tl = i == 0 ? clBtnShadow : cl3DDkShadow;
            const TColor br = i == 0 ? clBtnHighlight : cl3DLight;
            c.Brush().SetColor(tl);
            c.FillRect(Rect(r.Left, r.Top, r.Right, r.Top + 1));
            c.FillRect(Rect(r.Left, r.Top, r.Left + 1, r.Bottom));
            c.Brush().SetColor(br);
            c.FillRect(Rect(r.Left, r.Bottom - 1, r.Right, r.Bottom));
            c.FillRect(Rect(r.Right - 1, r.Top, r.Right, r.Bottom));
            InflateRect(r, -1, -1);
        }
    }
    if (FHeader->Options() & hoVisible)
        PaintHeader(c);
    const TRect rows = RowsRect();
    // With no room for rows the border and header are already done, and neither OnBeforePaint nor
    // OnAfterPaint is called.
    if (rows.IsEmpty())
        return;
    // PaintCell needs this rectangle to restore the clip after narrowing it to one cell, so it
    // must be set before the first row.
    FPaintRows = rows;
    c.SetClipRect(rows);
    if (OnBeforePaint)
        OnBeforePaint(this, c);
    DoPaintBackground(c, rows);
    Integer nodeTop = 0;
    PVirtualNode n = GetNodeAt(0, FScrollTop, false, nodeTop);
    // The first row may start above the rows' area: with rows.Top 20, nodeTop 90 and FScrollTop
    // 100 it starts at 10, and the clip hides its upper ten pixels.
    Integer y = rows.Top + nodeTop - FScrollTop;
    while (n && y < rows.Bottom) {
        // Must come before NodeHeight is read, since initialization can change the height and with
        // it the place of the rows that follow.
        InitNode(n);
        const TRect row = Rect(rows.Left, y, rows.Right, y + n->NodeHeight);
        // A node without height is skipped but the walk goes on behind it.
        if (n->NodeHeight > 0)
            PaintRow(c, n, row, static_cast<Integer>(GetNodeLevel(n)));
        y += n->NodeHeight;
        n = GetNextVisible(n);
    }
    // Drawn after all rows so that no neighbouring row covers it. A drop onto the node itself has
    // no mark; PaintRow shows it as a selected row.
    if (FDropTargetNode && (FLastDropMode == dmAbove || FLastDropMode == dmBelow) &&
        (FOptions->PaintOptions() & toShowDropmark) && NodeShown(FDropTargetNode)) {
        const Integer top = rows.Top + GetNodeTop(FDropTargetNode) - FScrollTop;
        PaintDropMark(c, Rect(rows.Left, top, rows.Right, top + FDropTargetNode->NodeHeight));
    }
    // OnAfterPaint may draw over the whole client area, header and border included.
    c.SetClipRect(client);
    if (OnAfterPaint)
        OnAfterPaint(this, c);
    c.ResetClip();
    // Painting may have met nodes whose owner changed their height or children.
    if (!FPositionCacheValid)
        UpdateScrollBars();
}

void TBaseVirtualTree::PaintHeader(TCanvas &aCanvas)
{
    // Works out its own strip, since RowsRect starts only below the header; the border is taken
    // off in the same way so that the two meet.
    TRect area = ClientRect();
    if (FBorderStyle == bsSingle)
        InflateRect(area, -ScaledLook(vtlooks::BorderSize), -ScaledLook(vtlooks::BorderSize));
    area.Bottom = std::min(area.Bottom, area.Top + FHeader->Height());
    if (area.IsEmpty())
        return;
    aCanvas.SetClipRect(area);
    aCanvas.Font().Assign(Font());
    aCanvas.Font().SetColor(Colors.HeaderTextColor);
    // A raised face: filled first, then light edges at the top and left, dark ones at the bottom
    // and right. It leaves the brush solid, which is why the text code further down clears it
    // again for each column.
    auto button = [&](const TRect &r) {
        aCanvas.Brush().SetStyle(bsSolid);
        aCanvas.Brush().SetColor(Colors.HeaderColor);
        aCanvas.FillRect(r);
        aCanvas.Brush().SetColor(Colors.HeaderHighlightColor);
        aCanvas.FillRect(Rect(r.Left, r.Top, r.Right, r.Top + 1));
        aCanvas.FillRect(Rect(r.Left, r.Top, r.Left + 1, r.Bottom));
        aCanvas.Brush().SetColor(Colors.HeaderShadowColor);
        aCanvas.FillRect(Rect(r.Left, r.Bottom - 1, r.Right, r.Bottom));
        aCanvas.FillRect(Rect(r.Right - 1, r.Top, r.Right, r.Bottom));
    };
    Integer x = area.Left;
    const Integer margin = ScaledLook(vtlooks::HeaderTextMargin);
    // The columns are laid side by side in the order of GetVisibleColumns, and x carries the right
    // edge of the last one.
    for (TColumnIndex ci : FHeader->Columns().GetVisibleColumns()) {
        const TVirtualTreeColumn *col = FHeader->Columns().Items(ci);
        const TRect r = Rect(x, area.Top, x + col->Width(), area.Bottom);
        x = r.Right;
        button(r);
        // The lowest pixel is left to the shadow edge. The picture then takes its room from the
        // left and the sort glyph from the right, so the title is shortened instead of running
        // under them.
        TRect text = Rect(r.Left + margin, r.Top, r.Right - margin, r.Bottom - 1);
        if (FHeader->Images() && col->ImageIndex >= 0) {
            const Integer h = FHeader->Images()->Height();
            FHeader->Images()->Draw(aCanvas, text.Left, (r.Top + r.Bottom - h) / 2, col->ImageIndex, true);
            text.Left += FHeader->Images()->Width() + ScaledLook(vtlooks::ImageSpacing);
        }
        if ((FHeader->Options() & hoShowSortGlyphs) && ci == FHeader->SortColumn()) {
            // A small triangle at the right: pointing up for ascending, down for descending.
            const Integer g = ScaledLook(vtlooks::SortGlyphSize);
            const Integer gx = text.Right - g;
            // The glyph is twice as wide as high: for g = 8 it spans 8 pixels across and gy - 2 to
            // gy + 2 down.
            const Integer gy = (r.Top + r.Bottom) / 2;
            aCanvas.Pen().SetColor(Colors.HeaderShadowColor);
            aCanvas.Brush().SetColor(Colors.HeaderShadowColor);
            if (FHeader->SortDirection() == sdAscending)
                aCanvas.Polygon({Point(gx, gy + g / 4), Point(gx + g, gy + g / 4), Point(gx + g / 2, gy - g / 4)});
            else
                aCanvas.Polygon({Point(gx, gy - g / 4), Point(gx + g, gy - g / 4), Point(gx + g / 2, gy + g / 4)});
            text.Right = gx - ScaledLook(vtlooks::ImageSpacing);
        }
        aCanvas.Brush().SetStyle(bsClear);
        // DT_NOPREFIX shows an ampersand in a title as it is. Left is the alignment when neither 1
        // nor 2 is set.
        UINT flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
        if (col->Alignment == 1)
            flags |= DT_RIGHT;
        else if (col->Alignment == 2)
            flags |= DT_CENTER;
        aCanvas.DrawText(col->Text(), text, flags);
    }
    // The strip right of the last column gets an empty button, so the header reaches the edge.
    if (x < area.Right)
        button(Rect(x, area.Top, area.Right, area.Bottom));
    aCanvas.ResetClip();
}

// What every cell of a row is painted with, and the focus frame its cells find.
struct TBaseVirtualTree::TRowPaint
{
    Integer Level;
    TVTPaintOptions Paint;
    bool FocusedTree;
    // Also true for the node that a drop would land on, selected or not.
    bool Selected;
    TColor SelColor;
    // What the OnBeforeItemErase handler decided; column colours are painted only while it is
    // eaDefault.
    TItemEraseAction Erase;
    TColumnIndex MainColumn;
    bool FullRow;
    // Starts empty. PaintCell fills it at the main column of the focused node and PaintRow may
    // replace it; while it is empty no frame is drawn.
    TRect FocusRect;
};

// One cell of a row: its colour, selection, tree lines, pictures, content and grid line.
void TBaseVirtualTree::PaintCell(TCanvas &aCanvas, PVirtualNode aNode, const TRect &aRow, TColumnIndex aColumn,
                                 const TRect &aCell, TRowPaint &aRowPaint)
{
    const TVirtualTreeColumn *col = FHeader->Columns().Items(aColumn);
    if (aRowPaint.Erase == eaDefault && col && col->Color != clNone) {
        aCanvas.Brush().SetStyle(bsSolid);
        aCanvas.Brush().SetColor(col->Color);
        aCanvas.FillRect(aCell);
    }
    const TCellLayout l = LayoutCell(aNode, aColumn, aCell);
    // Starts at the label and ends with the cell. The OnBeforeCellPaint handler may change it,
    // which moves the selection and the focus frame; the pictures stay where the layout put them.
    TRect content = Rect(l.LabelLeft, aRow.Top, aCell.Right, aRow.Bottom);
    if (OnBeforeCellPaint)
        OnBeforeCellPaint(this, aCanvas, aNode, aColumn, cpmPaint, aCell, content);
    // Without full row selection only the main column shows that a node is selected, and there
    // just the label is filled, not the cell.
    const bool selectedCell = aRowPaint.Selected && (aRowPaint.FullRow || aColumn == aRowPaint.MainColumn);
    if (selectedCell) {
        aCanvas.Brush().SetStyle(bsSolid);
        aCanvas.Brush().SetColor(aRowPaint.SelColor);
        if (aRowPaint.FullRow) {
            aCanvas.FillRect(aCell);
        } else {
            TRect label = Rect(content.Left, aRow.Top, content.Left + DoGetNodeWidth(aNode, aColumn), aRow.Bottom);
            label.Right = std::min(label.Right, aCell.Right);
            aCanvas.FillRect(label);
        }
    }
    if (aColumn == aRowPaint.MainColumn) {
        // Lines go first because the button is painted on top of them. The level test keeps
        // top-level nodes out when they have no indent step to draw in.
        if ((aRowPaint.Paint & toShowTreeLines) && (aRowPaint.Level > 0 || (aRowPaint.Paint & toShowRoot)))
            PaintTreeLines(aCanvas, aNode, aCell, aRowPaint.Level);
        if (!l.Button.IsEmpty())
            PaintButton(aCanvas, aNode, l.Button);
        if (!l.Check.IsEmpty())
            PaintCheck(aCanvas, aNode, l.Check);
    }
    // A state index is set only when FStateImages exists, so no further null test is needed; the
    // same holds for FImages below.
    if (l.StateIndex >= 0)
        FStateImages->Draw(aCanvas, l.StateImage.Left, l.StateImage.Top, l.StateIndex, !(aNode->States & vsDisabled));
    if (l.ImageIndex >= 0)
        FImages->Draw(aCanvas, l.Image.Left, l.Image.Top, l.ImageIndex,
                      !(aNode->States & vsDisabled) && !l.Ghosted);
    TVTPaintInfo info;
    info.Canvas = &aCanvas;
    info.Node = aNode;
    info.Column = aColumn;
    info.CellRect = aCell;
    info.ContentRect = content;
    info.RowRect = aRow;
    info.LabelLeft = l.LabelLeft;
    info.Selected = selectedCell;
    info.Focused = aNode == FFocusedNode && aRowPaint.FocusedTree;
    // A cell narrower than the rows keeps what is painted for it inside itself.
    const bool clip = aCell.Left > FPaintRows.Left || aCell.Right < FPaintRows.Right;
    // Cells as wide as the rows need nothing here, as the clip set by Paint already fits them.
    if (clip) {
        aCanvas.SetClipRect(Rect(std::max(aCell.Left, aRow.Left), aRow.Top, std::min(aCell.Right, aRow.Right),
                                 aRow.Bottom));
        // The row may be partly scrolled out, and the cell's clip alone would let it paint over
        // the header.
        aCanvas.IntersectClipRect(FPaintRows);
    }
    PaintNode(info);
    if (clip)
        aCanvas.SetClipRect(FPaintRows);
    // The handler runs with the clip back on all rows, so it is not confined to its own cell.
    if (OnAfterCellPaint)
        OnAfterCellPaint(this, aCanvas, aNode, aColumn, aCell);
    if ((aRowPaint.Paint & toShowVertGridLines) && aColumn != NoColumn) {
        aCanvas.Brush().SetStyle(bsSolid);
        aCanvas.Brush().SetColor(Colors.GridLineColor);
        // The grid line takes the cell's last pixel column, after the content and the handler so
        // that neither covers it.
        aCanvas.FillRect(Rect(aCell.Right - 1, aRow.Top, aCell.Right, aRow.Bottom));
    }
    if (aNode == FFocusedNode && aColumn == aRowPaint.MainColumn)
        aRowPaint.FocusRect = aRowPaint.FullRow ? aRow
                                                : Rect(content.Left, aRow.Top,
                                                       std::min(aCell.Right, content.Left + DoGetNodeWidth(aNode, aColumn)),
                                                       aRow.Bottom);
}

// Paints one row in layers: background, cells, horizontal grid line, focus frame. What the cells
// share is worked out once and handed on in a TRowPaint, and the cells return the focus rectangle
// through it.
void TBaseVirtualTree::PaintRow(TCanvas &aCanvas, PVirtualNode aNode, const TRect &aRow, Integer aLevel)
{
    const TVTPaintOptions paint = FOptions->PaintOptions();
    const TVTSelectionOptions selOpts = FOptions->SelectionOptions();
    const bool focusedTree = DrawsAsFocused();
    const bool dropOn = aNode == FDropTargetNode && FLastDropMode == dmOnNode;
    // toDisableDrawSelection and toAlwaysHideSelection hide the selection at all times,
    // toHideSelection only while the tree is not drawn as focused.
    bool selected = (aNode->States & vsSelected) && !(selOpts & toDisableDrawSelection) &&
                    !(paint & toAlwaysHideSelection) && !((paint & toHideSelection) && !focusedTree);
    // The drop target is shown even when the options hide the selection, and its colour takes
    // precedence over both selection colours.
    selected = selected || dropOn;
    const TColor selColor = dropOn ? Colors.DropTargetColor
                            : focusedTree ? Colors.FocusedSelectionColor
                                          : Colors.UnfocusedSelectionColor;

    // The row's background.
    TColor itemColor = Color();
    TItemEraseAction erase = eaDefault;
    if (OnBeforeItemErase)
        OnBeforeItemErase(this, aCanvas, aNode, aRow, itemColor, erase);
    aCanvas.Brush().SetStyle(bsSolid);
    // Only eaColor fills the row here. With eaDefault the background from Paint stays and the
    // columns may add their own colours.
    if (erase == eaColor) {
        aCanvas.Brush().SetColor(itemColor);
        aCanvas.FillRect(aRow);
    }

    std::vector<TColumnIndex> columns;
    if (FHeader->Columns().Count() > 0)
        columns = FHeader->Columns().GetVisibleColumns();
    else
        columns.push_back(NoColumn);
    const TColumnIndex mainColumn = EffectiveMainColumn();
    const bool fullRow = selOpts & toFullRowSelect;
    TRowPaint row{aLevel, paint, focusedTree, selected, selColor, erase, mainColumn, fullRow, TRect()};
    for (size_t ci = 0; ci < columns.size(); ++ci) {
        const TColumnIndex column = columns[ci];
        TRect cell = CellRectOf(column, aRow);
        // A cell may run on over empty neighbours.
        if ((FOptions->AutoOptions() & toAutoSpanColumns) && column != NoColumn) {
            // An example with columns A to D where B and C are empty: A's cell grows to the right
            // edge of C, and ci moves to C so that the outer loop goes on with D. The first cell
            // with content ends the run.
            for (size_t k = ci + 1; k < columns.size(); ++k) {
                bool empty = false;
                DoGetCellIsEmpty(aNode, columns[k], empty);
                if (!empty)
                    break;
                cell.Right = CellRectOf(columns[k], aRow).Right;
                ci = k;
            }
        }
        // Cells wholly outside the row horizontally are skipped, and with them the focus rectangle
        // if the main column is among them.
        if (cell.Right <= aRow.Left || cell.Left >= aRow.Right)
            continue;
        PaintCell(aCanvas, aNode, aRow, column, cell, row);
    }
    // With full row selection the frame runs to the end of the last column rather than to the end
    // of the row. Setting it here also covers a main column that was skipped above.
    if (fullRow && aNode == FFocusedNode && columns.size() > 0 && columns.front() != NoColumn) {
        const Integer right = CellRectOf(columns.back(), aRow).Right;
        row.FocusRect = Rect(aRow.Left, aRow.Top, std::min(aRow.Right, right), aRow.Bottom);
    }
    if (paint & toShowHorzGridLines) {
        aCanvas.Brush().SetStyle(bsSolid);
        aCanvas.Brush().SetColor(Colors.GridLineColor);
        // After the cells, whose fills would otherwise cover the row's last pixel line.
        aCanvas.FillRect(Rect(aRow.Left, aRow.Bottom - 1, aRow.Right, aRow.Bottom));
    }
    if (aNode == FFocusedNode && focusedTree && !(paint & toHideFocusRect) && !row.FocusRect.IsEmpty()) {
        // The dotted focus frame in the text colour of the row.
        aCanvas.Brush().SetStyle(bsClear);
        aCanvas.Pen().SetStyle(psDot);
        aCanvas.Pen().SetWidth(1);
        aCanvas.Pen().SetColor(selected ? Colors.SelectionTextColor : Font().Color());
        // The clear brush leaves the row's content visible inside the frame. Pen and brush are set
        // back afterwards because the canvas is shared with the rows that follow.
        aCanvas.Rectangle(row.FocusRect);
        aCanvas.Pen().SetStyle(psSolid);
        aCanvas.Brush().SetStyle(bsSolid);
    }
}

void TBaseVirtualTree::PaintTreeLines(TCanvas &aCanvas, PVirtualNode aNode, const TRect &aCell, Integer aLevel)
{
    // One vertical line per level of ancestors that have siblings below, then the node's
    // own elbow: from the top to the middle (or through, when a sibling follows) and across.
    const TVTPaintOptions paint = FOptions->PaintOptions();
    const Integer shift = (paint & toShowRoot) ? 1 : 0;
    const Integer midY = (aCell.Top + aCell.Bottom) / 2;
    aCanvas.Pen().SetWidth(1);
    aCanvas.Pen().SetStyle(LineStyle == lsDotted ? psDot : psSolid);
    aCanvas.Pen().SetColor(Colors.TreeLineColor);
    // Hidden siblings are passed over; otherwise a line would lead on to a row that isn't there.
    auto hasNextShown = [](PVirtualNode n) {
        for (PVirtualNode s = n->NextSibling; s; s = s->NextSibling)
            if (s->States & vsVisible)
                return true;
        return false;
    };
    auto hasPrevShown = [](PVirtualNode n) {
        for (PVirtualNode s = n->PrevSibling; s; s = s->PrevSibling)
            if (s->States & vsVisible)
                return true;
        return false;
    };
    // For level 2 with toShowRoot and an FIndent of 18 the slot is 2: the vertical line stands at
    // 2 * 18 + 9 = 45 and the elbow runs to 54, just where NodeIndentLeft puts the content.
    Integer slot = aLevel + shift - 1; // the node's own slot
    const Integer ownX = aCell.Left + slot * FIndent + FIndent / 2;
    const bool topLevel = aNode->Parent == FRoot;
    // Only the first shown top-level node has nothing above it to connect to; a child's line
    // always comes down from its parent.
    const Integer vTop = topLevel && !hasPrevShown(aNode) ? midY : aCell.Top;
    // For a last sibling the line ends one past the middle, because LineTo leaves out its end
    // point.
    const Integer vBottom = hasNextShown(aNode) ? aCell.Bottom : midY + 1;
    if (vBottom > vTop) {
        aCanvas.MoveTo(ownX, vTop);
        aCanvas.LineTo(ownX, vBottom);
    }
    aCanvas.MoveTo(ownX, midY);
    aCanvas.LineTo(aCell.Left + (slot + 1) * FIndent, midY);
    PVirtualNode p = aNode->Parent;
    // s and p move outwards together, so slot s belongs to ancestor p. Without toShowRoot the
    // slots run out before the top-level ancestor, which then gets no line.
    for (Integer s = slot - 1; s >= 0 && p && p != FRoot; --s, p = p->Parent) {
        if (!hasNextShown(p))
            continue;
        const Integer x = aCell.Left + s * FIndent + FIndent / 2;
        aCanvas.MoveTo(x, aCell.Top);
        aCanvas.LineTo(x, aCell.Bottom);
    }
    aCanvas.Pen().SetStyle(psSolid);
}

void TBaseVirtualTree::PaintButton(TCanvas &aCanvas, PVirtualNode aNode, const TRect &aButton)
{
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(Colors.ButtonFaceColor);
    aCanvas.FillRect(aButton);
    aCanvas.Brush().SetColor(Colors.ButtonFrameColor);
    aCanvas.FrameRect(aButton);
    // The sign: a horizontal bar, and a vertical one while collapsed.
    const Integer inset = std::max<Integer>(2, aButton.Width() / 4);
    // A button from 0 to 9 with t = 1 has its centre at pixel 4, four pixels from either side;
    // this is what the odd side in LayoutCell is for. The bar then runs from 2 to 7.
    const Integer cx = (aButton.Left + aButton.Right) / 2;
    const Integer cy = (aButton.Top + aButton.Bottom) / 2;
    const Integer t = std::max<Integer>(1, ScaledLook(1));
    aCanvas.Brush().SetColor(Colors.ButtonSignColor);
    aCanvas.FillRect(Rect(aButton.Left + inset, cy - t / 2, aButton.Right - inset, cy - t / 2 + t));
    if (!(aNode->States & vsExpanded))
        aCanvas.FillRect(Rect(cx - t / 2, aButton.Top + inset, cx - t / 2 + t, aButton.Bottom - inset));
}

void TBaseVirtualTree::PaintCheck(TCanvas &aCanvas, PVirtualNode aNode, const TRect &aCheck)
{
    const TCheckState s = aNode->CheckState;
    // A box looks pressed through its own state or while it is the node held in FCheckPressedNode.
    // A disabled one shares the pressed face but has its own mark colour.
    const bool pressed = s == csUncheckedPressed || s == csCheckedPressed || s == csMixedPressed ||
                         aNode == FCheckPressedNode;
    const bool disabled = aNode->States & vsDisabled;
    const TColor face = pressed || disabled ? Colors.CheckPressedFaceColor : Colors.CheckFaceColor;
    const TColor mark = disabled ? Colors.DisabledColor : Colors.CheckMarkColor;
    const Integer w = aCheck.Width();
    aCanvas.Pen().SetStyle(psSolid);
    aCanvas.Pen().SetWidth(1);
    // The round box needs smooth edges, so it is drawn with the QPainter directly; save and
    // restore keep the antialiasing and pens from reaching later drawing. Without a painter
    // nothing is drawn.
    if (aNode->CheckType == ctRadioButton) {
        aCanvas.Pen().SetColor(Colors.CheckFrameColor);
        aCanvas.Brush().SetStyle(bsSolid);
        aCanvas.Brush().SetColor(face);
        QPainter *p = aCanvas.Painter();
        if (!p)
            return;
        p->save();
        p->setRenderHint(QPainter::Antialiasing, true);
        p->setPen(QPen(TColorToQColor(Colors.CheckFrameColor), 1));
        p->setBrush(TColorToQColor(face));
        // A pen one pixel wide lies half on each side of its path. Moving the circle in by 0.5
        // keeps the stroke inside the box: for w = 13 the path runs from 0.5 to 12.5 and the ink
        // from 0 to 13.
        p->drawEllipse(QRectF(aCheck.Left + 0.5, aCheck.Top + 0.5, w - 1, w - 1));
        if (s == csCheckedNormal || s == csCheckedPressed) {
            const double d = w * 0.4;
            p->setPen(Qt::NoPen);
            p->setBrush(TColorToQColor(mark));
            p->drawEllipse(QRectF(aCheck.Left + (w - d) / 2.0, aCheck.Top + (w - d) / 2.0, d, d));
        }
        p->restore();
        return;
    }
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(face);
    aCanvas.FillRect(aCheck);
    aCanvas.Brush().SetColor(Colors.CheckFrameColor);
    aCanvas.FrameRect(aCheck);
    if (s == csMixedNormal || s == csMixedPressed) {
        // The mixed state is a filled square set in by a quarter, at least 3 pixels: for w = 13
        // that leaves 7 by 7.
        const Integer in = std::max<Integer>(3, w / 4);
        aCanvas.Brush().SetColor(Colors.CheckMixedColor);
        aCanvas.FillRect(Rect(aCheck.Left + in, aCheck.Top + in, aCheck.Right - in, aCheck.Bottom - in));
    } else if (s == csCheckedNormal || s == csCheckedPressed) {
        // The tick: a short stroke down to the lower third, a long one up to the right.
        QPainter *p = aCanvas.Painter();
        if (!p)
            return;
        p->save();
        p->setRenderHint(QPainter::Antialiasing, true);
        // The stroke grows with the box but never gets thinner than 1.5, so the tick stays
        // readable in small ones.
        QPen pen(TColorToQColor(mark), std::max(1.5, w / 7.0));
        pen.setCapStyle(Qt::SquareCap);
        pen.setJoinStyle(Qt::MiterJoin);
        p->setPen(pen);
        const double l = aCheck.Left, t = aCheck.Top;
        // The points are fractions of the box width: for w = 20 they are (5, 10), (8.4, 13.6) and
        // (15, 6).
        const QPointF pts[3] = {QPointF(l + w * 0.25, t + w * 0.5), QPointF(l + w * 0.42, t + w * 0.68),
                                QPointF(l + w * 0.75, t + w * 0.3)};
        p->drawPolyline(pts, 3);
        p->restore();
    }
}

void TBaseVirtualTree::PaintDropMark(TCanvas &aCanvas, const TRect &aRow)
{
    const Integer t = std::max<Integer>(1, ScaledLook(vtlooks::DropMarkSize));
    // The mark lies inside the target's own row, along its top or bottom edge. Paint calls this
    // only for dmAbove and dmBelow, so anything but dmAbove can be taken as below.
    const Integer y = FLastDropMode == dmAbove ? aRow.Top : aRow.Bottom - t;
    aCanvas.Brush().SetStyle(bsSolid);
    aCanvas.Brush().SetColor(Colors.DropMarkColor);
    aCanvas.FillRect(Rect(aRow.Left, y, aRow.Right, y + t));
}
