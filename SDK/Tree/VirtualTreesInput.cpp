// The tree's input: mouse and keys on rows and the header, type-ahead search, hints, drag
// and drop within the program, in-place editing and density changes.
#include "SDK/KeyboardLayout.h"
#include "SDK/Tree/VirtualTrees.h"

#include "platform/DateTime.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowServices.h"

#include <algorithm>
#include <utility>

// ---------------------------------------------------------------- window procedure

void TBaseVirtualTree::WndProc(TMessage &aMessage)
{
    switch (aMessage.Msg) {
    // Scrolling is handled here in full: the low word holds the scroll request, and the inherited
    // procedure doesn't see the message.
    case WM_VSCROLL:
        DoVScroll(LOWORD(aMessage.WParam));
        return;
    case WM_ERASEBKGND:
        aMessage.Result = 1; // every pixel is painted by Paint
        return;
    // Asks the dialog manager to leave arrow keys and characters to the tree. Without this, arrows
    // would move between the controls of a dialog and typed letters would not reach the type-ahead
    // search. Tab is not asked for, so it still leaves the tree.
    case WM_GETDLGCODE:
        aMessage.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
        return;
    // The inherited handling runs first so that DoHintShow has the last word on the text, position
    // and cell rectangle.
    case CM_HINTSHOW:
        TCustomControl::WndProc(aMessage);
        if (aMessage.LParam)
            DoHintShow(*reinterpret_cast<THintInfo *>(aMessage.LParam));
        return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        TCustomControl::WndProc(aMessage);
        // The selection and the focus frame look different with and without the focus.
        Invalidate();
        return;
    default:
        TCustomControl::WndProc(aMessage);
    }
}

// The auto-sized column is fitted before the scroll bars are updated. The current position is then
// put through SetScrollTop again, because the height of the view may have changed under it.
void TBaseVirtualTree::Resize()
{
    FHeader->AdjustAutoSize();
    UpdateScrollBars();
    SetScrollTop(FScrollTop);
    TCustomControl::Resize();
}

void TBaseVirtualTree::DoEnter()
{
    Invalidate();
    TCustomControl::DoEnter();
}

void TBaseVirtualTree::DoExit()
{
    Invalidate();
    TCustomControl::DoExit();
}

// Rescales the stored pixel sizes by aM / aD. With aM 144 and aD 96, a default row height of 18
// becomes 27. Without toAutoChangeScale just the inherited scaling takes place.
void TBaseVirtualTree::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    TCustomControl::ChangeScale(aM, aD, aIsDpiChange);
    if (aM == aD || !(FOptions->AutoOptions() & toAutoChangeScale))
        return;
    // Held at 1 or more, since a strong reduction could otherwise round the default row height to
    // 0.
    FDefaultNodeHeight = std::max<Integer>(1, MulDiv(FDefaultNodeHeight, aM, aD));
    FIndent = MulDiv(FIndent, aM, aD);
    FMargin = MulDiv(FMargin, aM, aD);
    FTextMargin = MulDiv(FTextMargin, aM, aD);
    FHeader->FHeight = MulDiv(FHeader->FHeight, aM, aD);
    for (Integer i = 0; i < FHeader->Columns().Count(); ++i) {
        TVirtualTreeColumn *c = FHeader->Columns().Items(i);
        // The limits and the width are written straight to the fields, all by the same ratio.
        // Going through SetWidth one value at a time would set a width while the limits are still
        // in the old scale.
        c->FMinWidth = MulDiv(c->FMinWidth, aM, aD);
        c->FMaxWidth = MulDiv(c->FMaxWidth, aM, aD);
        c->FWidth = MulDiv(c->FWidth, aM, aD);
    }
    // Every node's height, then the subtree heights bottom up.
    std::vector<PVirtualNode> order;
    for (PVirtualNode n = GetFirst(); n; n = GetNext(n)) {
        n->NodeHeight = MulDiv(n->NodeHeight, aM, aD);
        order.push_back(n);
    }
    // The walk listed parents before their children, so going backwards finds the children's
    // totals ready when the parent adds them up. An expanded node 20 high with two visible leaves
    // of 20 gets 60; collapsed, it gets 20.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        PVirtualNode n = *it;
        n->TotalHeight = n->NodeHeight;
        if (n->States & vsExpanded)
            for (PVirtualNode c = n->FirstChild; c; c = c->NextSibling)
                n->TotalHeight += VisibleHeightOf(c);
    }
    // The root is not part of the walk above, so its total is built here from the top-level nodes,
    // with no height of its own.
    FRoot->TotalHeight = 0;
    for (PVirtualNode c = FRoot->FirstChild; c; c = c->NextSibling)
        FRoot->TotalHeight += VisibleHeightOf(c);
    // The scroll position is a pixel offset into the rows, so it scales with them and the same
    // rows stay in view. The cache is dropped before the scroll bars are updated because it was
    // built from the old heights.
    FScrollTop = MulDiv(FScrollTop, aM, aD);
    InvalidateCache();
    FHeader->AdjustAutoSize();
    UpdateScrollBars();
    Invalidate();
}

// ---------------------------------------------------------------- mouse

TColumnIndex TBaseVirtualTree::HeaderResizeColumnAt(Integer aX) const
{
    if (!(FHeader->Options() & hoColumnResize))
        return NoColumn;
    // The grab zone is given for 96 pixels per inch and grows with the screen: at 144 it is half
    // as wide again.
    const Integer zone = MulDiv(vtlooks::ColumnResizeZone, CurrentPPI(), 96);
    // A column is sized by its right edge, from either side of it: with the edge at 100 and a zone
    // of 4, x from 96 to 104 counts. Where two edges lie close together, the first resizable
    // column in the visible order wins.
    for (TColumnIndex c : FHeader->Columns().GetVisibleColumns()) {
        Integer l = 0, r = 0;
        FHeader->Columns().GetColumnBounds(c, l, r);
        if (std::abs(aX - r) <= zone && (FHeader->Columns().Items(c)->Options() & coResizable))
            return c;
    }
    return NoColumn;
}

// A left press near a column edge starts sizing and is not reported as a header click. Other
// presses go to DoHeaderClick, unless the column under them has coAllowClick off.
void TBaseVirtualTree::HeaderMouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    if (aButton == mbLeft) {
        const TColumnIndex sizing = HeaderResizeColumnAt(aX);
        if (sizing != NoColumn) {
            FSizingColumn = sizing;
            // The starting point and width are kept because MouseMove works out the new width from
            // them, not from the previous move.
            FSizingStartX = aX;
            FSizingStartWidth = FHeader->Columns().Items(sizing)->Width();
            return;
        }
    }
    TVTHeaderHitInfo hit;
    hit.X = aX;
    hit.Y = aY;
    hit.Button = aButton;
    hit.Shift = aShift;
    hit.Column = FHeader->Columns().ColumnFromX(aX);
    const TVirtualTreeColumn *c = FHeader->Columns().Items(hit.Column);
    // A press beyond the last column finds no column object and is still reported, so a click
    // handler must be ready for a column index that is not valid.
    if (!c || (c->Options() & coAllowClick))
        DoHeaderClick(hit);
}

// Decides what a press means in a fixed order: open edit, header, double click, expand button,
// check box, then selection and dragging. The earlier cases return before the selection is
// touched, except the check box, which falls through. MouseUp completes what is only noted here.
void TBaseVirtualTree::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    // The edit is closed before the hit test, because storing the new text runs the owner's code,
    // which may change the rows. The text is accepted here whatever toAutoAcceptEditChange says.
    if (IsEditing())
        EndEditNode();
    const TRect rows = RowsRect();
    // The header is the band directly above the rows: with the rows starting at 24 and a header 24
    // high, y from 0 to 23 belongs to it.
    if ((FHeader->Options() & hoVisible) && aY < rows.Top && aY >= rows.Top - FHeader->Height()) {
        // The second press of a double click is left out, so a quick double click does not start
        // two header clicks.
        if (!(aShift & ssDouble))
            HeaderMouseDown(aButton, aShift, aX, aY);
        TCustomControl::MouseDown(aButton, aShift, aX, aY);
        return;
    }
    THitInfo hit;
    GetHitTestInfoAt(aX, aY, true, hit);
    hit.Button = aButton;
    hit.Shift = aShift & ~ssDouble;
    PVirtualNode node = hit.HitNode;
    const TVTSelectionOptions sel = FOptions->SelectionOptions();
    const bool multi = sel & toMultiSelect;
    const bool onItem = node && (hit.HitPositions & hiOnItem);
    // Remembered for MouseUp, which reports a click if the same button comes up over the same
    // node.
    FPressedNode = node;
    FPressedColumn = hit.HitColumn;
    FPressedButton = aButton;
    FClearSelectionOnUp = false;

    // The first press of the pair has already dealt with the selection, so the second one toggles,
    // notifies and perhaps edits, and leaves before the selection code.
    if (aButton == mbLeft && (aShift & ssDouble)) {
        if (node) {
            // Check boxes are left out of the toggling, so that two quick clicks on one don't also
            // expand or collapse the node.
            if ((FOptions->MiscOptions() & toToggleOnDblClick) && HasChildren(node) &&
                (hit.HitPositions & (hiOnItem | hiOnItemRight)) && !(hit.HitPositions & hiOnItemCheckbox))
                ToggleNode(node);
            DoNodeDblClick(hit);
            if ((FOptions->MiscOptions() & toEditOnDblClick) && (hit.HitPositions & hiOnItemLabel))
                EditNode(node, hit.HitColumn);
        }
        TCustomControl::MouseDown(aButton, aShift, aX, aY);
        return;
    }

    // Expanding or collapsing with the button leaves the selection and the focus as they were.
    if (aButton == mbLeft && node && (hit.HitPositions & hiOnItemButton)) {
        ToggleNode(node);
        TCustomControl::MouseDown(aButton, aShift, aX, aY);
        return;
    }
    // The press merely arms the box. The state changes in MouseUp, and only if the pointer is
    // still on this node's check box, so sliding off before letting go cancels it.
    if (aButton == mbLeft && node && (hit.HitPositions & hiOnItemCheckbox) && !(node->States & vsDisabled)) {
        FCheckPressedNode = node;
        InvalidateNode(node);
    }

    // A right press selects when the option asks for it. It also enters the branch below on a row
    // that is already selected: the focus then moves there, while a selection of several stays
    // whole for a context menu.
    const bool selects = aButton == mbLeft || (aButton == mbRight && (sel & toRightClickSelect)) ||
                         (aButton == mbRight && onItem && Selected(node));
    if (onItem && selects) {
        // Ctrl flips this one row and makes it the anchor from which a later Shift press selects.
        if (aButton == mbLeft && multi && (aShift & ssCtrl)) {
            SetSelected(node, !Selected(node));
            FRangeAnchor = node;
        } else if (aButton == mbLeft && multi && (aShift & ssShift)) {
            // The anchor is not moved here, so several Shift presses in a row all start from the
            // same node. Until an anchor is set, the focused node takes its place.
            SelectRange(FRangeAnchor ? FRangeAnchor : FFocusedNode, node);
            DoChange(node);
        } else if (Selected(node) && FSelectionCount > 1) {
            // A press on a selection of several may start dragging them all: it shrinks to
            // this node only if the button comes up without a drag.
            FClearSelectionOnUp = aButton == mbLeft;
        } else if (!Selected(node) || FSelectionCount != 1) {
            // The loop relies on InternalSelect taking the node out of FSelection. It empties the
            // list from the back, and DoChange follows once the new selection is complete.
            while (!FSelection.empty())
                InternalSelect(FSelection.back(), false);
            InternalSelect(node, true);
            DoChange(node);
            FRangeAnchor = node;
        }
        if (hit.HitColumn != NoColumn && FHeader->Columns().IsValidColumn(hit.HitColumn))
            SetFocusedColumn(hit.HitColumn);
        SetFocusedNode(node);
        // A drag is begun after selection and focus are settled, so that the pressed row is
        // already part of what is dragged.
        if (aButton == mbLeft &&
            (DragMode == dmAutomatic || (DragType == dtVCL && DoDragAllowed(node, hit.HitColumn))))
            BeginDrag(false);
    } else if (aButton == mbLeft && !(aShift & (ssCtrl | ssShift)) && !(sel & toAlwaysSelectNode)) {
        // A plain left press off the items clears the selection. Ctrl and Shift keep it, so a
        // missed click while picking several rows does not lose them.
        ClearSelection();
    }
    TCustomControl::MouseDown(aButton, aShift, aX, aY);
}

void TBaseVirtualTree::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    // While a column is being sized the move goes no further: no hot tracking, no cursor change
    // and no inherited handling.
    if (FSizingColumn != NoColumn) {
        if (TVirtualTreeColumn *c = FHeader->Columns().Items(FSizingColumn)) {
            // Measured from the start of the drag: a column 120 wide, grabbed at x 200, is set to
            // 150 when the pointer is at 230. A width limit met on the way therefore leaves no
            // lasting offset between pointer and edge.
            c->SetWidth(FSizingStartWidth + aX - FSizingStartX);
            if (OnColumnResize)
                OnColumnResize(FHeader.get(), FSizingColumn);
        }
        return;
    }
    const TRect rows = RowsRect();
    const bool inHeader = (FHeader->Options() & hoVisible) && aY < rows.Top && aY >= rows.Top - FHeader->Height();
    ShowHeaderSplitCursor(inHeader && HeaderResizeColumnAt(aX) != NoColumn);
    if (inHeader && OnHeaderMouseMove)
        OnHeaderMouseMove(this, aShift, aX, aY);
    if (FOptions->PaintOptions() & toHotTrack)
        UpdateHotNode(GetNodeAt(aX, aY));
    TCustomControl::MouseMove(aShift, aX, aY);
}

void TBaseVirtualTree::ShowHeaderSplitCursor(bool aShow)
{
    // Needed for more than speed: a second call with true would save the splitter cursor itself as
    // the one to restore.
    if (aShow == FSplitCursorShown)
        return;
    FSplitCursorShown = aShow;
    if (aShow) {
        FCursorBeforeSplit = Cursor();
        // The program's own splitter picture when a window registered one.
        const TWindowServices *set = TWindowServices::Current();
        SetCursor(set && set->Screen.HasCursor(crHeaderSplit) ? crHeaderSplit : crHSplit);
    } else {
        SetCursor(FCursorBeforeSplit);
    }
}

void TBaseVirtualTree::MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    // Ends the sizing before the hit test, so letting go of a column edge never counts as a click
    // on a row.
    if (FSizingColumn != NoColumn && aButton == mbLeft) {
        FSizingColumn = NoColumn;
        TCustomControl::MouseUp(aButton, aShift, aX, aY);
        return;
    }
    THitInfo hit;
    GetHitTestInfoAt(aX, aY, true, hit);
    hit.Button = aButton;
    hit.Shift = aShift;
    if (aButton == mbLeft && FCheckPressedNode) {
        PVirtualNode checked = FCheckPressedNode;
        // Cleared before HandleCheckClick, so the armed state is gone when that call runs. The
        // repaint removes the pressed look even if the release was elsewhere.
        FCheckPressedNode = nullptr;
        InvalidateNode(checked);
        if (hit.HitNode == checked && (hit.HitPositions & hiOnItemCheckbox))
            HandleCheckClick(checked);
    }
    // The selection of several was kept at the press in case a drag followed. A release over the
    // same node now reduces it to that node, which also becomes the anchor.
    if (FClearSelectionOnUp && aButton == mbLeft) {
        FClearSelectionOnUp = false;
        if (FPressedNode && FPressedNode == hit.HitNode) {
            while (!FSelection.empty())
                InternalSelect(FSelection.back(), false);
            InternalSelect(FPressedNode, true);
            FRangeAnchor = FPressedNode;
            DoChange(FPressedNode);
        }
    }
    // The field is cleared before DoNodeClick, so whatever the click sets off finds no press
    // pending.
    PVirtualNode pressed = FPressedNode;
    FPressedNode = nullptr;
    if (pressed && pressed == hit.HitNode && aButton == FPressedButton)
        DoNodeClick(hit);
    TCustomControl::MouseUp(aButton, aShift, aX, aY);
}

void TBaseVirtualTree::MouseLeave()
{
    UpdateHotNode(nullptr);
    // During sizing the pointer may leave the tree while the button is held, so the splitter
    // cursor stays until the sizing is over.
    if (FSizingColumn == NoColumn)
        ShowHeaderSplitCursor(false);
    TCustomControl::MouseLeave();
}

void TBaseVirtualTree::UpdateHotNode(PVirtualNode aNode)
{
    if (aNode == FHotNode)
        return;
    // Both the node losing the highlight and the one gaining it are repainted. Either can be null,
    // when the pointer comes from or goes to a place without a node.
    InvalidateNode(FHotNode);
    FHotNode = aNode;
    InvalidateNode(FHotNode);
}

bool TBaseVirtualTree::DoMouseWheel(TShiftState aShift, Integer aWheelDelta, const TPoint &aMousePos)
{
    // The owner's handler comes first and can take the wheel over by setting handled. Otherwise
    // the rows scroll, and the result is true either way.
    bool handled = false;
    if (OnMouseWheel)
        OnMouseWheel(this, aShift, aWheelDelta, aMousePos, handled);
    if (handled)
        return true;
    const Integer rows = vtlooks::WheelRows * std::max<Integer>(1, FDefaultNodeHeight);
    // The distance follows the delta, so fine wheels scroll smoothly: if one full notch of 120
    // moves 54 pixels, a delta of 60 moves 27. A positive delta moves towards the top, hence the
    // subtraction.
    SetScrollTop(FScrollTop - MulDiv(rows, aWheelDelta, WHEEL_DELTA));
    return true;
}

// ---------------------------------------------------------------- keys

void TBaseVirtualTree::FocusAndSelectByInput(PVirtualNode aNode, TShiftState aShift, bool aKeepSelection)
{
    // Callers pass the result of a step without testing it: Up on the first row yields null, and
    // nothing changes.
    if (!aNode)
        return;
    const bool multi = FOptions->SelectionOptions() & toMultiSelect;
    // With multi-select, Shift extends from the anchor and Ctrl moves the focus without touching
    // the selection. In the remaining case the node becomes the sole selection and the new anchor,
    // unless aKeepSelection is set.
    if (multi && (aShift & ssShift)) {
        SelectRange(FRangeAnchor ? FRangeAnchor : (FFocusedNode ? FFocusedNode : aNode), aNode);
        DoChange(aNode);
    } else if (!(multi && (aShift & ssCtrl)) && !aKeepSelection) {
        while (!FSelection.empty())
            InternalSelect(FSelection.back(), false);
        InternalSelect(aNode, true);
        FRangeAnchor = aNode;
        DoChange(aNode);
    }
    SetFocusedNode(aNode);
    ScrollIntoView(aNode, false);
}

void TBaseVirtualTree::KeyDown(Word &aKey, TShiftState aShift)
{
    // The inherited call comes first so that a handler can consume the key by setting it to 0.
    TCustomControl::KeyDown(aKey, aShift);
    if (aKey == 0)
        return;
    PVirtualNode f = FFocusedNode;
    const Integer page = std::max<Integer>(1, RowsRect().Height());
    switch (aKey) {
    case VK_UP:
        FocusAndSelectByInput(f ? GetPreviousVisible(f) : GetFirstVisible(), aShift, false);
        break;
    case VK_DOWN:
        FocusAndSelectByInput(f ? GetNextVisible(f) : GetFirstVisible(), aShift, false);
        break;
    case VK_HOME:
        FocusAndSelectByInput(GetFirstVisible(), aShift, false);
        break;
    case VK_END:
        FocusAndSelectByInput(GetLastVisible(), aShift, false);
        break;
    case VK_PRIOR:
    case VK_NEXT: {
        // A page's worth of rows away from the focused one (or the first or last row).
        Integer top = f ? GetNodeTop(f) : 0;
        // Positions count from the top of all rows, not of the view. With the focused row at 400
        // and a page of 300, Page Down aims at 700 and Page Up at 100.
        top = aKey == VK_NEXT ? top + page : top - page;
        Integer nodeTop = 0;
        // The target is held within the rows: if they are 500 high in all, 700 becomes 499 and
        // hits the last row. An empty tree gives 0, and the fallback below then has no row to
        // offer either.
        PVirtualNode n = GetNodeAt(0, std::clamp<Integer>(top, 0, std::max<Integer>(0, RowsHeight() - 1)), false,
                                   nodeTop);
        if (!n)
            n = aKey == VK_NEXT ? GetLastVisible() : GetFirstVisible();
        FocusAndSelectByInput(n, aShift, false);
        break;
    }
    // The first press collapses an open node; on a closed node or a leaf it goes to the parent.
    // Top-level nodes stop here, since their parent is the hidden root.
    case VK_LEFT:
        if (f && Expanded(f))
            SetExpanded(f, false);
        else if (f && f->Parent != FRoot)
            FocusAndSelectByInput(f->Parent, aShift, false);
        break;
    case VK_RIGHT:
        if (f && HasChildren(f)) {
            // The first press opens the node, the next one steps to its first visible child. The
            // parent test matters when all children are hidden: the next visible row would then be
            // a node outside this branch.
            if (!Expanded(f))
                SetExpanded(f, true);
            else if (PVirtualNode c = GetNextVisible(f); c && c->Parent == f)
                FocusAndSelectByInput(c, aShift, false);
        }
        break;
    case VK_SPACE:
        if (f && (FOptions->MiscOptions() & toCheckSupport) && f->CheckType != ctNone) {
            HandleCheckClick(f);
            break;
        }
        // Leaves with the key still set, unlike the handled cases, so that KeyPress can receive
        // the space.
        return; // a space may be part of a search text
    case VK_F2:
        if (f)
            EditNode(f, FFocusedColumn);
        break;
    default:
        return;
    }
    // Marks the key as used. This is also reached when the key had nothing to do, such as Left on
    // a top-level leaf.
    aKey = 0;
}

void TBaseVirtualTree::KeyPress(QChar &aKey)
{
    TCustomControl::KeyPress(aKey);
    if (aKey.isNull() || FIncrementalSearch == isNone)
        return;
    // Escape forgets the typed text but is not consumed, so it can still serve others, such as a
    // dialog's cancel button.
    if (aKey == QLatin1Char('\x1b')) {
        FSearchBuffer.clear();
        return;
    }
    if (aKey == QLatin1Char('\b')) {
        if (!FSearchBuffer.isEmpty()) {
            // Taking a letter back runs no new search. It does restart the timeout, so the
            // shortened text can be typed on.
            FSearchBuffer.chop(1);
            FLastSearchTick = GetTickCount64();
        }
        return;
    }
    if (aKey.unicode() < 32)
        return;
    DoIncrementalSearchStep(aKey);
    aKey = QChar();
}

// The next node of the search's walk, wrapping at the end.
static PVirtualNode TreeSearchStep(const TBaseVirtualTree *aTree, PVirtualNode aNode, TVTIncrementalSearch aKind,
                                   TVTSearchDirection aDirection)
{
    // A null node asks for the start of the walk: the first node going forward, the last going
    // backward. Past the other end the result is null, and a caller that wants to go round calls
    // again with null.
    const bool fwd = aDirection == sdForward;
    PVirtualNode n;
    if (aKind == isVisibleOnly)
        n = aNode ? (fwd ? aTree->GetNextVisible(aNode) : aTree->GetPreviousVisible(aNode))
                  : (fwd ? aTree->GetFirstVisible() : aTree->GetLastVisible());
    else
        n = aNode ? (fwd ? aTree->GetNext(aNode) : aTree->GetPrevious(aNode))
                  : (fwd ? aTree->GetFirst() : aTree->GetLast());
    return n;
}

bool TBaseVirtualTree::MakeSearchList()
{
    const TVTIncrementalSearch kind = FIncrementalSearch;
    // The list is kept between keystrokes and serves as long as it is valid and was made for the
    // same kind of search.
    if (FSearchListValid && FSearchListKind == kind)
        return true;
    // Listing initialises the rows, and an owner may expand one as it does: a list made while
    // the rows changed is made again, once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The stamp is compared after the walk. If it has moved, rows were added, removed or
        // opened meanwhile and the list may lack some, so it is not marked valid.
        const quint64 stamp = FStructureStamp;
        FSearchList.clear();
        FSearchListHit = 0;
        for (PVirtualNode n = TreeSearchStep(this, nullptr, kind, sdForward); n; n = TreeSearchStep(this, n, kind, sdForward)) {
            InitNode(n);
            TVTSearchEntry entry;
            entry.Node = n;
            DoGetSearchEntry(entry);
            FSearchList.push_back(entry);
        }
        if (stamp == FStructureStamp) {
            FSearchListValid = true;
            FSearchListKind = kind;
            return true;
        }
    }
    // The rows changed during both attempts. The half-trusted list is dropped, and false sends the
    // search to the nodes themselves.
    FSearchList.clear();
    return false;
}

bool TBaseVirtualTree::AskSearchEntry(TVTSearchEntry &aEntry)
{
    // The owner's text changed since the list was made: the row is listed again.
    if (aEntry.Folded && aEntry.Folded->IsEmpty()) {
        // The stale text and verdict are reset before the owner is asked again, so nothing of the
        // old entry survives into the new one.
        aEntry.Folded = nullptr;
        aEntry.Decides = false;
        DoGetSearchEntry(aEntry);
        bool matched = false;
        // A scan over just this entry: ending past it rules the row out, stopping on it with
        // matched set settles it. Stopping without matched leaves the decision to
        // DoIncrementalSearch below.
        const TVTSearchEntry *hit = ScanSearchEntries(&aEntry, &aEntry + 1, matched);
        if (hit != &aEntry)
            return false;
        if (matched)
            return true;
    }
    return DoIncrementalSearch(aEntry.Node, FSearchBuffer) == 0;
}

// The walk over the listed rows: false when the list cannot serve it (then the nodes are walked).
bool TBaseVirtualTree::FindSearchMatchInList(PVirtualNode aStart, bool aIncludeStart, PVirtualNode &aFound)
{
    // Two answers are given: the result says whether the list could be used, aFound what it gave.
    // True with a null aFound means that all rows were searched without a match, and the caller
    // must not search again.
    aFound = nullptr;
    // The list runs forward and making it initialises the rows, so it serves neither a backward
    // search nor one limited to nodes already initialised.
    if (IncrementalSearchDirection != sdForward || FIncrementalSearch == isInitializedOnly || !MakeSearchList())
        return false;
    const size_t count = FSearchList.size();
    if (count == 0)
        return true;
    size_t first = 0;
    if (aStart) {
        // Mostly the focus is the last hit.
        size_t at = FSearchListHit < count && FSearchList[FSearchListHit].Node == aStart ? FSearchListHit : count;
        // Here count stands for not found. The loop is skipped when the last hit was the right
        // guess.
        for (size_t i = 0; at == count && i < count; ++i)
            if (FSearchList[i].Node == aStart)
                at = i;
        // A start outside the walk (a hidden focus) is left to the walk over the nodes.
        if (at == count)
            return false;
        // The remainder wraps the step after the last row: with 5 rows and the start at index 4,
        // the search begins at 0.
        first = aIncludeStart ? at : (at + 1) % count;
    }
    // Once round the rows, back to where the walk began.
    const TVTSearchEntry *rows = FSearchList.data();
    // Two spans make one full round: with 5 rows and first at 3, rows 3 and 4 come first, then 0,
    // 1 and 2. With first at 0 the second span is empty.
    for (const auto &[from, to] : {std::pair{first, count}, std::pair{size_t(0), first}}) {
        const TVTSearchEntry *end = rows + to;
        for (const TVTSearchEntry *p = rows + from; p < end; ++p) {
            bool matched = false;
            // The scan jumps over rows that cannot match and returns the next candidate, or end. A
            // candidate that is not yet certain goes to AskSearchEntry; if refused, the loop goes
            // on behind it.
            p = ScanSearchEntries(p, end, matched);
            if (p == end)
                break;
            const size_t at = static_cast<size_t>(p - rows);
            if (matched || AskSearchEntry(FSearchList[at])) {
                FSearchListHit = at;
                aFound = p->Node;
                return true;
            }
        }
    }
    return true;
}

PVirtualNode TBaseVirtualTree::FindSearchMatch(PVirtualNode aStart, bool aIncludeStart)
{
    PVirtualNode listed = nullptr;
    // The list's answer is final even when it is null. The node walk below is for the cases the
    // list declines.
    if (FindSearchMatchInList(aStart, aIncludeStart, listed))
        return listed;
    const TVTIncrementalSearch kind = FIncrementalSearch;
    auto matches = [&](PVirtualNode n) {
        // Tested before InitNode, which would otherwise initialise the very nodes this kind of
        // search is meant to pass over.
        if (kind == isInitializedOnly && !(n->States & vsInitialized))
            return false;
        InitNode(n);
        return DoIncrementalSearch(n, FSearchBuffer) == 0;
    };
    PVirtualNode start = aStart;
    if (!start)
        start = TreeSearchStep(this, nullptr, kind, IncrementalSearchDirection);
    else if (!aIncludeStart)
        start = TreeSearchStep(this, start, kind, IncrementalSearchDirection);
    // Reached when the step from aStart ran off the end, or the tree is empty. The second try
    // wraps to the other end, and in an empty tree it stays null and the loop does not run.
    if (!start)
        start = TreeSearchStep(this, nullptr, kind, IncrementalSearchDirection);
    // Once round the tree, back to where the walk began.
    for (PVirtualNode n = start; n;) {
        if (matches(n))
            return n;
        n = TreeSearchStep(this, n, kind, IncrementalSearchDirection);
        if (!n)
            n = TreeSearchStep(this, nullptr, kind, IncrementalSearchDirection);
        // The start node was tested first, so meeting it again ends the round. With a single node
        // this happens after one step.
        if (n == start)
            break;
    }
    return nullptr;
}

void TBaseVirtualTree::DoIncrementalSearchStep(QChar aChar)
{
    const UInt64 now = GetTickCount64();
    // A pause longer than the timeout starts a new text. With a timeout of 1000, b typed 900 ms
    // after a gives ab, but 1100 ms after it gives b. A negative timeout counts as 0.
    if (FSearchBuffer.isEmpty() || now - FLastSearchTick > static_cast<UInt64>(std::max<Integer>(0, IncrementalSearchTimeout)))
        FSearchBuffer.clear();
    FLastSearchTick = now;
    FSearchBuffer += aChar;
    // Stays null for the other start settings, and also when there is no focus or earlier hit; the
    // search then begins at the end of the tree its direction starts from.
    PVirtualNode start = nullptr;
    switch (IncrementalSearchStart) {
    case ssFocusedNode: start = FFocusedNode; break;
    case ssLastHit: start = FLastSearchHit; break;
    default: break;
    }
    // A longer text may still fit where the search stands; a first letter moves on, so
    // that typing it again steps through the nodes that start with it.
    const bool includeStart = FSearchBuffer.size() > 1;
    PVirtualNode found = FindSearchMatch(start, includeStart);
    // Without a match the selection and the last hit stay, and so does the typed letter in the
    // buffer, until Backspace, Escape or the timeout removes it.
    if (!found)
        return;
    FLastSearchHit = found;
    ScrollIntoView(found, false);
    FocusAndSelectByInput(found, 0, false);
}

// ---------------------------------------------------------------- hints

void TBaseVirtualTree::DoHintShow(THintInfo &aInfo)
{
    const TPoint p = ScreenToClient(aInfo.CursorPos);
    THitInfo hit;
    GetHitTestInfoAt(p.X, p.Y, true, hit);
    PVirtualNode n = (hit.HitPositions & (hiOnItem | hiOnItemLabel | hiOnItemRight | hiOnItemLeft)) ? hit.HitNode
                                                                                                     : nullptr;
    TRect cell = ClientRect();
    if (n) {
        cell = GetDisplayRect(n, hit.HitColumn, false);
        // A node without a visible cell rectangle falls back to the whole client area.
        if (cell.IsEmpty())
            cell = ClientRect();
    }
    // The hint is asked for again once the pointer leaves this cell.
    aInfo.CursorRect = cell;
    TVTTooltipLineBreakStyle lineBreak = hlbDefault;
    switch (HintMode) {
    case hmDefault:
        aInfo.HintStr = Hint;
        break;
    case hmHint:
        aInfo.HintStr = n ? DoGetNodeHint(n, hit.HitColumn, lineBreak) : QString();
        break;
    case hmHintAndDefault: {
        // The owner's node hint wins, and the control's own Hint fills in where there is no node
        // or its text is empty.
        const QString h = n ? DoGetNodeHint(n, hit.HitColumn, lineBreak) : QString();
        aInfo.HintStr = h.isEmpty() ? Hint : h;
        break;
    }
    case hmTooltip:
        aInfo.HintStr = n ? DoGetNodeTooltip(n, hit.HitColumn) : QString();
        if (n && !aInfo.HintStr.isEmpty()) {
            // Over the cut text, so that the whole text continues it in place.
            const TRect text = GetDisplayRect(n, hit.HitColumn, true);
            aInfo.HintPos = ClientToScreen(Point(text.Left, text.Top));
        }
        break;
    }
    // The style leaves its default only through DoGetNodeHint, so tooltips and the plain Hint keep
    // their line breaks.
    if (lineBreak == hlbForceSingleLine)
        aInfo.HintStr.replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// ---------------------------------------------------------------- drag and drop

void TBaseVirtualTree::DragOver(TComponent *aSource, Integer X, Integer Y, TDragState aState, bool &aAccept)
{
    const TPoint pt = Point(X, Y);
    PVirtualNode old = FDropTargetNode;
    TDropMode mode = dmNowhere;
    // Leaving drops the target and the mode, so no drop mark remains behind.
    if (aState == dsDragLeave) {
        FDropTargetNode = nullptr;
        FLastDropMode = dmNowhere;
    } else {
        Integer nodeTop = 0;
        PVirtualNode n = GetNodeAt(X, Y, true, nodeTop);
        if (n) {
            // From a position within all rows to one in the client area, so that it can be
            // compared with Y.
            const Integer top = RowsRect().Top + nodeTop - FScrollTop;
            // The node is split into quarters: at a height of 20, offsets 0 to 4 mean above, 5 to
            // 14 on the node and 15 to 19 below. The minimum of 1 keeps the outer zones on very
            // low rows.
            const Integer quarter = std::max<Integer>(1, n->NodeHeight / 4);
            mode = Y < top + quarter ? dmAbove : Y >= top + n->NodeHeight - quarter ? dmBelow : dmOnNode;
        }
        FDropTargetNode = n;
        FLastDropMode = mode;
        // Near the top or bottom edge the rows scroll under the pointer.
        const TRect rows = RowsRect();
        const Integer edge = std::max<Integer>(1, FDefaultNodeHeight / 2);
        if (CanAutoScroll()) {
            if (Y < rows.Top + edge)
                SetScrollTop(FScrollTop - FDefaultNodeHeight);
            else if (Y >= rows.Bottom - edge)
                SetScrollTop(FScrollTop + FDefaultNodeHeight);
        }
    }
    // The target is repainted even when it stays the same, because the mode may have moved from
    // above to on or below it.
    if (old != FDropTargetNode) {
        InvalidateNode(old);
        InvalidateNode(FDropTargetNode);
    } else {
        InvalidateNode(FDropTargetNode);
    }
    Integer effect = (KeyboardShiftState() & ssCtrl) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    // Having a handler counts as acceptance until the handler says otherwise; without one, nothing
    // can be dropped.
    aAccept = static_cast<bool>(OnDragOver);
    DoDragOverTree(aSource, KeyboardShiftState(), aState, pt, mode, effect, aAccept);
    // The handler is still told that the drag has left, but its answer no longer matters.
    if (aState == dsDragLeave)
        aAccept = false;
}

void TBaseVirtualTree::DragDrop(TComponent *aSource, Integer X, Integer Y)
{
    Integer effect = (KeyboardShiftState() & ssCtrl) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    // The mode is the one the last DragOver worked out, so the drop goes where the mark was shown.
    // Target and mode are cleared after the owner's handler, which can still rely on them.
    const TDropMode mode = FLastDropMode;
    DoDragDropTree(aSource, KeyboardShiftState(), Point(X, Y), effect, mode);
    InvalidateNode(FDropTargetNode);
    FDropTargetNode = nullptr;
    FLastDropMode = dmNowhere;
}

void TBaseVirtualTree::DoDragOverTree(TComponent *aSource, TShiftState aShift, TDragState aState, const TPoint &aPt,
                                      TDropMode aMode, Integer &aEffect, bool &aAccept)
{
    if (OnDragOver)
        OnDragOver(this, aSource, aShift, aState, aPt, aMode, aEffect, aAccept);
}

void TBaseVirtualTree::DoDragDropTree(TComponent *aSource, TShiftState aShift, const TPoint &aPt, Integer &aEffect,
                                      TDropMode aMode)
{
    if (OnDragDrop)
        OnDragDrop(this, aSource, aShift, aPt, aEffect, aMode);
}

// ---------------------------------------------------------------- editing

bool TBaseVirtualTree::EditNode(PVirtualNode aNode, TColumnIndex aColumn)
{
    if (IsEditing() && !EndEditNode())
        return false;
    // Without columns the index is always NoColumn. With columns, an index that is not valid is
    // replaced by the main column, so F2 works before a column has the focus.
    if (FHeader->Columns().Count() == 0)
        aColumn = NoColumn;
    else if (!FHeader->Columns().IsValidColumn(aColumn))
        aColumn = EffectiveMainColumn();
    if (!CanEdit(aNode, aColumn))
        return false;
    // Scrolling comes before measuring, since the editor is placed by the cell's position in the
    // view. A cell that is still empty afterwards cannot hold an editor, and the edit is refused.
    ScrollIntoView(aNode, false);
    const TRect cell = GetDisplayRect(aNode, aColumn, false);
    if (cell.IsEmpty())
        return false;
    const TCellLayout l = LayoutCell(aNode, aColumn, cell);
    if (!FEditControl) {
        // One editor for the tree's life: a child control, freed with the tree.
        FEditControl = new TEdit();
        FEditControl->SetParent(this);
        FEditControl->OnKeyDown = TKeyEvent([this](TComponent *aSender, Word &aKey, TShiftState aShift) {
            EditorKeyDown(aSender, aKey, aShift);
        });
        FEditControl->OnExit = TNotifyEvent(this, &TBaseVirtualTree::EditorExit);
    }
    // Set before the editor is shown and focused, because EditorExit and EndEditNode tell from
    // FEditNode whether an edit is open.
    FEditNode = aNode;
    FEditColumn = aColumn;
    FEditControl->Font().Assign(Font());
    // The editor starts at the label and leaves what lies to its left uncovered: in a cell from
    // 100 to 300 with the label at 140 it is 160 wide.
    FEditControl->SetBounds(l.LabelLeft, cell.Top, std::max<Integer>(1, cell.Right - l.LabelLeft), cell.Height());
    FEditControl->SetText(DoGetEditText(aNode, aColumn));
    FEditControl->SelectAll();
    FEditControl->Show();
    FEditControl->SetFocus();
    return true;
}

bool TBaseVirtualTree::EndEditNode()
{
    // With no edit open there is nothing to finish, which counts as success. FEndingEdit keeps a
    // nested call from finishing the edit a second time.
    if (!FEditNode || FEndingEdit)
        return !FEditNode;
    FEndingEdit = true;
    PVirtualNode n = FEditNode;
    const TColumnIndex c = FEditColumn;
    const QString text = FEditControl->Text();
    // Cleared before hiding: Hide and SetFocus can fire the editor's OnExit, and EditorExit does
    // nothing once the node is null. The text has already been read by then.
    FEditNode = nullptr;
    FEditControl->Hide();
    if (FEditControl->Focused())
        SetFocus();
    // The owner gets the text when the editor is hidden and the edit is over, so its handlers find
    // the tree out of edit mode.
    DoNewText(n, c, text);
    InvalidateNode(n);
    if (OnEdited)
        OnEdited(this, n, c);
    FEndingEdit = false;
    return true;
}

bool TBaseVirtualTree::CancelEditNode()
{
    // Unlike EndEditNode, this returns false when no edit is open, since nothing was cancelled.
    if (!FEditNode || FEndingEdit)
        return false;
    FEndingEdit = true;
    PVirtualNode n = FEditNode;
    const TColumnIndex c = FEditColumn;
    FEditNode = nullptr;
    // While the tree is being destroyed the editor is left alone, as the focus should not be moved
    // in a window that is going away.
    if (FEditControl && !(ComponentState() & csDestroying)) {
        FEditControl->Hide();
        if (FEditControl->Focused())
            SetFocus();
    }
    // An edit can be cancelled because its node is being deleted. Such a node is neither repainted
    // nor handed to the owner.
    if (!(n->States & vsDeleting)) {
        InvalidateNode(n);
        if (OnEditCancelled)
            OnEditCancelled(this, n, c);
    }
    FEndingEdit = false;
    return true;
}

void TBaseVirtualTree::EditorKeyDown(TComponent *, Word &aKey, TShiftState)
{
    if (aKey == VK_RETURN) {
        // Cleared before the edit ends, so Enter or Escape is used up here and does not act a
        // second time elsewhere.
        aKey = 0;
        EndEditNode();
    } else if (aKey == VK_ESCAPE) {
        aKey = 0;
        CancelEditNode();
    }
}

void TBaseVirtualTree::EditorExit(TComponent *)
{
    // The exit came from EndEditNode or CancelEditNode hiding the editor, and they finish the edit
    // themselves.
    if (!FEditNode)
        return;
    // When the user moves to another control, the option decides whether the typed text is stored
    // or discarded.
    if (FOptions->StringOptions() & toAutoAcceptEditChange)
        EndEditNode();
    else
        CancelEditNode();
}
