/*
 * Extends the virtual string tree with a column that fills the spare width, type-ahead search, a
 * centred text and link for an empty tree, timed icon hints, click and drag detection, and density
 * scaling. Window messages enter through WndProc, and HandleMessage either consumes them or passes
 * them to the base tree, which calls back into overrides such as Paint and the mouse methods. A
 * mouse press records a node and a point; later moves, releases and the context menu read that
 * state to tell a click from a drag. Search prepares one matcher per text, shared by the fast scan
 * over folded names and the per-node handler. Sizes declared for 96 ppi go through FScaler, which
 * ChangeScale keeps at the current density.
 */
#include "SDK/Tree/ExVSTree.h"

#include "SDK/KeyboardLayout.h"
#include "SDK/Log.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/StdCtrls.h"

#include <algorithm>
#include <cstddef>

TExVSTree::TExVSTree(TComponent *aOwner) : TVirtualStringTree(aOwner), FScaler(std::make_unique<TDPIScaler>(96)) {}

TExVSTree::~TExVSTree()
{
    Destroying();
    // Handle() is asked for only while a hint window exists, since that is when the hint timer is
    // started.
    if (FOwnHintWindow)
        KillTimer(Handle(), EXVST_TIMER_HINT);
    FOwnHintWindow.reset();
}

// ---------------------------------------------------------------- window procedure

void TExVSTree::WndProc(TMessage &aMessage)
{
    // An exception thrown while a message is handled is logged with that message and goes no
    // further, so it does not unwind into the system's window dispatch.
    try {
        HandleMessage(aMessage);
    } catch (...) {
        LogException(QStringLiteral("TExVSTree.WndProc ") + MessageToLogText(aMessage), std::current_exception(),
                     this);
    }
}

void TExVSTree::HandleMessage(TMessage &aMessage)
{
    switch (aMessage.Msg) {
    case WM_SIZE:
        // The column is fitted before the base tree handles the new size; a tree being destroyed
        // leaves its columns alone.
        if (FOwnAutoResize && !(ComponentState() & csDestroying))
            InvalidateColumnWidths();
        TVirtualStringTree::WndProc(aMessage);
        return;
    case CM_HINTSHOW:
        HintShow(aMessage);
        return;
    case WM_TIMER:
        if (aMessage.WParam == EXVST_TIMER_HINT) {
            // The timer is periodic, so it is killed at its first tick. Clearing FAllowHintShow
            // returns HintShow to its two-step start, where the first request shows nothing.
            KillTimer(Handle(), EXVST_TIMER_HINT);
            ReleaseOwnHint();
            FAllowHintShow = false;
            return;
        }
        // Other timer ids belong to the base tree and reach it through the common call below.
        break;
    case WM_RBUTTONDOWN: {
        QString line = QStringLiteral("Tree.WM_RBUTTONDOWN Handle=") + QString::number(Handle());
        if (ParentForm() && Parent())
            line += QStringLiteral(" Parent.Handle=") + QString::number(Parent()->Handle());
        Log(line);
        break;
    }
    case WM_RBUTTONUP:
        Log(QStringLiteral("Tree.WM_RBUTTONUP Handle=") + QString::number(Handle()));
        if (Dragging()) {
            // A drag with the right button ends with it.
            EndDrag(true);
            return;
        }
        break;
    case WM_CONTEXTMENU:
        // FCustomDragStarting covers a menu request that arrives while BeginDrag is still running.
        // Clearing FCustomDragStarted means one request is swallowed per drag, and the next right
        // click opens the menu again.
        if (FCustomDragStarted || FCustomDragStarting) {
            // The menu does not open at the end of a drag.
            FCustomDragStarted = false;
            return;
        }
        // With hot tracking on, the node under the mouse takes the focus before the base tree
        // opens the menu, so the menu works on the node that was pointed at.
        if ((TreeOptions().PaintOptions() & toHotTrack) && HotNode())
            SetFocusedNode(HotNode());
        break;
    case WM_MOUSEMOVE: {
        // The signed macros matter: with the mouse captured, positions left of or above the window
        // are negative.
        const TPoint p = Point(GET_X_LPARAM(aMessage.LParam), GET_Y_LPARAM(aMessage.LParam));
        if (FOwnHintWindow && !OnNodeIcon(p))
            ReleaseOwnHint();
        if (FEmptyLink && FEmptyLink->Visible())
            SetCursor(PtInRect(FEmptyLink->BoundsRect(), p) ? crHandPoint : crDefault);
        break;
    }
    default:
        break;
    }
    TVirtualStringTree::WndProc(aMessage);
    // This has to follow the base call, which runs MouseUp: MouseUp leaves FCustomDragStarted set,
    // so the flag of a finished left-button drag is cleared here. While a drag is still active the
    // state is kept.
    if (aMessage.Msg == WM_LBUTTONUP && FCustomDragStarted && !Dragging())
        ResetCustomDrag();
}

// ---------------------------------------------------------------- sizing

void TExVSTree::SetOwnAutoResize(bool aValue)
{
    if (aValue == FOwnAutoResize)
        return;
    FOwnAutoResize = aValue;
    // The header's own auto-resize and this one exclude each other, otherwise both would set
    // column widths after one change of size.
    if (aValue)
        Header().SetOptions(Header().Options() & ~hoAutoResize);
    else
        Header().SetOptions(Header().Options() | hoAutoResize);
    if (aValue)
        InvalidateColumnWidths();
}

void TExVSTree::InvalidateColumnWidths()
{
    TVirtualTreeColumns &cols = Header().Columns();
    const bool vScroll = HasVertScrollBar() && VertScrollBar()->Visible();
    const Integer total = cols.TotalWidth();
    const Integer width = Width();
    // Skips the work when nothing relevant changed since the last pass. With an unchanged control
    // width, a scroll bar that came or went matters only if the columns exactly filled the
    // previous client width; with the same scroll bar state, only a changed column total matters.
    if (width == FLastSpanWidth &&
        ((vScroll != FLastSpanVScrollPresent && total != FLastSpanClientWidth) ||
         (vScroll == FLastSpanVScrollPresent && total == FLastSpanHeaderColumnWidth)))
        return;
    const Integer clientWidth = RowsRect().Width();
    FLastSpanWidth = width;
    FLastSpanClientWidth = clientWidth;
    FLastSpanVScrollPresent = vScroll;
    // This is the total before the column is resized below. After a pass that changes the width,
    // the next call therefore computes once more, finds the same width, and later calls return
    // early.
    FLastSpanHeaderColumnWidth = total;
    TColumnIndex index = Header().AutoSizeIndex();
    if (!cols.IsValidColumn(index))
        index = Header().MainColumn();
    TVirtualTreeColumn *col = cols.Items(index);
    if (!col || !col->Visible())
        return;
    // What the other columns leave free, which may be negative. With a client width of 500, a
    // total of 620 and this column at 200, the others take 420 and 80 remains.
    Integer available = clientWidth - (total - col->Width());
    Integer widest = 0;
    for (TColumnIndex c : cols.GetVisibleColumns())
        if (c != index)
            widest = std::max(widest, cols.Items(c)->Width());
    // Without a configured minimum, the widest other visible column is the lower limit: 80
    // available against a widest of 150 gives 150. With OwnAutoResizeToMax a column already wider
    // than 150 keeps its width. With a configured minimum, that scaled minimum is the limit
    // instead.
    if (MinWidthOwnAutoresizeColumn96ppi <= 0 && available < widest) {
        if (OwnAutoResizeToMax && col->Width() > widest)
            return;
        available = widest;
    }
    col->SetWidth(std::max(available, FScaler->px(MinWidthOwnAutoresizeColumn96ppi)));
}

void TExVSTree::SetDefaultColumnsInfo(Integer aCount, const TColumnInfoRec *apArr)
{
    // A zero or negative count leaves an empty list, which restoreDefaultColumnsParams then
    // ignores for a tree that has columns.
    FDefColumnsInfoArr.assign(apArr, apArr + std::max<Integer>(0, aCount));
}

void TExVSTree::SetDefaultColumnsPositions(const std::vector<Integer> &aOrderArr)
{
    FDefColumnsPosition = aOrderArr;
}

void TExVSTree::restoreDefaultColumnsParams(TComponent *)
{
    TVirtualTreeColumns &cols = Header().Columns();
    // Defaults are matched to columns by index, so a different number of columns makes them
    // unusable and nothing is changed.
    if (cols.Count() != static_cast<Integer>(FDefColumnsInfoArr.size()))
        return;
    // An order list of another length than the widths is ignored, and the columns go back to their
    // index order.
    const bool positions = FDefColumnsPosition.size() == FDefColumnsInfoArr.size();
    for (Integer i = 0; i < cols.Count(); ++i) {
        TVirtualTreeColumn *c = cols.Items(i);
        c->SetWidth(FScaler->px(FDefColumnsInfoArr[static_cast<size_t>(i)].W));
        c->SetPosition(positions ? FDefColumnsPosition[static_cast<size_t>(i)] : i);
    }
}

Integer TExVSTree::GetNodeStaticTextWidth(PVirtualNode aNode, TColumnIndex aColumn, TCanvas *aCanvas)
{
    // A node not yet initialised counts as 0 wide instead of being asked for its text.
    if (!aNode || !(aNode->States & vsInitialized) || !(TreeOptions().StringOptions() & toShowStaticText))
        return 0;
    QString text;
    DoGetText(aNode, aColumn, ttStatic, text);
    if (text.isEmpty())
        return 0;
    TCanvas &c = aCanvas ? *aCanvas : MeasureCanvas();
    c.Font().Assign(Font());
    // Lets the paint-text handling adjust the canvas font for this node, for example to bold, so
    // the width is measured in the font used for drawing.
    DoPaintText(aNode, c, aColumn, ttStatic);
    return c.TextWidth(text);
}

Integer TExVSTree::GetMaxColumnWidthWithStaticText(TColumnIndex aColumn)
{
    Integer widest = 0;
    // The walk follows the tree structure, including collapsed branches, so its cost grows with
    // the whole tree. An empty tree gives 0.
    for (PVirtualNode n = GetFirst(); n; n = GetNext(n))
        widest = std::max(widest, DoGetNodeWidth(n, aColumn) + GetNodeStaticTextWidth(n, aColumn, nullptr) +
                                      Margin() + TextMargin() + 2);
    return widest;
}

PVirtualNode TExVSTree::getHotNodeRuntime()
{
    // Uses the cursor position at the time of the call, not the hot node remembered from the last
    // mouse move.
    const TPoint p = ScreenToClient(Screen().CursorPos());
    if (!ClientRect().Contains(p))
        return nullptr;
    return GetNodeAt(p.X, p.Y);
}

Integer GetTreeVisibleRowCount(TBaseVirtualTree *aTree)
{
    if (!aTree)
        return 0;
    const Integer height = aTree->RowsRect().Height();
    Integer count = 0;
    Integer top = aTree->GetNodeTop(aTree->TopNode()) + aTree->OffsetY();
    // A row counts as soon as its top lies above the lower edge, so a partly shown last row is
    // included. With a height of 100, rows of 30 and a first top of 0, the tops 0, 30, 60 and 90
    // give 4.
    for (PVirtualNode n = aTree->TopNode(); n && top < height; n = aTree->GetNextVisible(n)) {
        ++count;
        top += aTree->NodeHeight(n);
    }
    return count;
}

// ---------------------------------------------------------------- type-ahead search

void TExVSTree::SetIncrementalSearchEnabled(bool aValue)
{
    FIncrementalSearchEnabled = aValue;
    if (aValue) {
        SetIncrementalSearch(isAll);
        IncrementalSearchDirection = sdForward;
        IncrementalSearchStart = ssFocusedNode;
        OnIncrementalSearch = TVTIncrementalSearchEvent(this, &TExVSTree::OwnIncrementalSearch);
    } else {
        SetIncrementalSearch(isNone);
        OnIncrementalSearch = nullptr;
    }
}

void TExVSTree::KeyPress(QChar &aKey)
{
    // Each keystroke prepares its text again (for the walk it starts) and looks at the
    // columns as they are now.
    FSearchMatcherText.clear();
    TVirtualStringTree::KeyPress(aKey);
}

void TExVSTree::PrepareSearchMatcher(TCustomVirtualStringTree *aTree, const QString &aText)
{
    // One walk asks for every node with the same text: the matcher (the text in lower case
    // and in the other keyboard layout) and the visible columns are made at its first node.
    if (!FSearchMatcherText.isEmpty() && FSearchMatcherText == aText)
        return;
    FSearchMatcherText = aText;
    FSearchMatcher = TSearchMatcher(aText, false);
    const TVirtualTreeColumns &cols = aTree->Header().Columns();
    FSearchColumns = cols.GetVisibleColumns();
    // Without columns, NoColumn makes the handler ask once for the node's text. If columns exist
    // but all are hidden, the list stays empty and no column text can match.
    if (cols.Count() == 0)
        FSearchColumns.push_back(NoColumn);
}

void TExVSTree::DoGetSearchEntry(TVTSearchEntry &aEntry)
{
    if (FIncrementalSearchEnabled && OnGetSearchFolded)
        OnGetSearchFolded(this, aEntry.Node, aEntry.Folded, aEntry.Decides);
}

// Tests a run of entries and returns where it stopped. aMatched true means that entry matches;
// false with an entry before aLast means its folded name cannot settle the row; aLast means no row
// matched. For a decided mismatch, a row without a name and a match, it stops at the second row
// and never looks at the third.
const TBaseVirtualTree::TVTSearchEntry *TExVSTree::ScanSearchEntries(const TVTSearchEntry *aFirst,
                                                                     const TVTSearchEntry *aLast, bool &aMatched)
{
    aMatched = false;
    // With the search switched off, the first entry is handed back undecided.
    if (!FIncrementalSearchEnabled)
        return aFirst;
    PrepareSearchMatcher(this, FSearchBuffer);
    // The names live apart from the list and from each other: the place of the name 24 rows
    // ahead and the characters of the one 12 rows ahead are asked for while this row is
    // matched. A row is matched in about 20 ns and memory answers in about 100 ns, so asking
    // fewer rows ahead leaves the walk waiting (a third longer at 8 and 4).
    constexpr std::ptrdiff_t kPlaceAhead = 24;
    constexpr std::ptrdiff_t kTextAhead = 12;
    for (const TVTSearchEntry *p = aFirst; p < aLast; ++p) {
        // The distance checks keep both look-aheads inside the run.
        if (aLast - p > kPlaceAhead && p[kPlaceAhead].Folded)
            __builtin_prefetch(p[kPlaceAhead].Folded);
        // Data() reads the name object itself, which was requested 12 rows earlier by the prefetch
        // above. The object of row 24 is requested at row 0 and its characters at row 12.
        if (aLast - p > kTextAhead && p[kTextAhead].Folded)
            __builtin_prefetch(p[kTextAhead].Folded->Data());
        const TFoldedText *folded = p->Folded;
        if (!folded || folded->IsEmpty())
            return p;
        if (FSearchMatcher.MatchesFolded(folded->View())) {
            aMatched = true;
            return p;
        }
        // The name did not match, but it is not the whole answer for this row, so the row is
        // returned undecided.
        if (!p->Decides)
            return p;
    }
    return aLast;
}

void TExVSTree::OwnIncrementalSearch(TBaseVirtualTree *aSender, PVirtualNode aNode, const QString &aText,
                                     Integer &aResult)
{
    // The walk asks for every node: the tree's own search needs no cast.
    TCustomVirtualStringTree *tree = aSender == this ? this : dynamic_cast<TCustomVirtualStringTree *>(aSender);
    // In aResult 0 means a match and -1 none; a missing node or a sender of another tree type
    // stays at -1.
    aResult = -1;
    if (!tree || !aNode)
        return;
    PrepareSearchMatcher(tree, aText);
    // The handler may settle the node either way. If it leaves decided false, the visible column
    // texts are searched as usual.
    if (OnSearchMatchNode) {
        bool decided = false, matched = false;
        OnSearchMatchNode(tree, aNode, FSearchMatcher, decided, matched);
        if (decided) {
            aResult = matched ? 0 : -1;
            return;
        }
    }
    // Any visible column may hold the text, in any case and either keyboard layout.
    for (TColumnIndex c : FSearchColumns)
        if (FSearchMatcher.Matches(tree->Text(aNode, c))) {
            aResult = 0;
            return;
        }
}

// ---------------------------------------------------------------- empty text

void TExVSTree::SetEmptyCaption(const QString &aValue)
{
    if (aValue == FEmptyCaption)
        return;
    FEmptyCaption = aValue;
    Invalidate();
}

void TExVSTree::SetEmptyCaptionColor(TColor aValue)
{
    FEmptyCaptionColor = aValue;
    Invalidate();
}

void TExVSTree::SetEmptyLinkColor(TColor aValue)
{
    // The colour is kept as well as applied, because the link label does not exist until Paint
    // first needs it.
    FEmptyLinkColor = aValue;
    if (FEmptyLink)
        FEmptyLink->Font().SetColor(aValue);
}

void TExVSTree::SetEmptyLinkCaption(const QString &aValue)
{
    FEmptyLinkCaption = aValue;
    Invalidate();
}

void TExVSTree::SetHideEmptyCaption(bool aValue)
{
    FHideEmptyCaption = aValue;
    Invalidate();
}

void TExVSTree::EmptyLinkClick(TComponent *aSender)
{
    if (OnEmptyLinkClick)
        OnEmptyLinkClick(aSender);
}

void TExVSTree::Paint()
{
    TVirtualStringTree::Paint();
    // The link is a child control and would stay visible over the rows, so it is hidden here as
    // soon as the empty text no longer applies.
    if (FHideEmptyCaption || FEmptyCaption.isEmpty() || RootNodeCount() > 0) {
        if (FEmptyLink)
            FEmptyLink->Hide();
        return;
    }
    TCanvas &c = Canvas();
    const TRect client = ClientRect();
    TRect area = client;
    InflateRect(area, -2, -2);
    c.Font().Assign(Font());
    c.Font().SetColor(FEmptyCaptionColor);
    c.Brush().SetStyle(bsClear);
    TRect measured = area;
    // DT_CALCRECT draws nothing: it changes the rectangle to the size the wrapped text needs
    // within the available width.
    c.DrawText(FEmptyCaption, measured, DT_WORDBREAK | DT_CALCRECT);
    const Integer textWidth = measured.Width();
    const Integer textHeight = measured.Height();
    Integer blockHeight = textHeight;
    const bool link = !FEmptyLinkCaption.isEmpty() && static_cast<bool>(OnEmptyLinkClick);
    if (link) {
        if (!FEmptyLink) {
            FEmptyLink = new TLabel();
            FEmptyLink->SetVisible(false);
            FEmptyLink->SetParent(this);
            FEmptyLink->Font().SetStyle(fsUnderline);
            FEmptyLink->Font().SetColor(FEmptyLinkColor);
            FEmptyLink->SetCursor(crHandPoint);
            FEmptyLink->OnClick = TNotifyEvent(this, &TExVSTree::EmptyLinkClick);
        }
        // Font and caption are set before the label's height is read, so the block height reflects
        // the current text.
        FEmptyLink->Font().SetName(Font().Name());
        FEmptyLink->Font().SetHeight(Font().Height());
        FEmptyLink->SetCaption(FEmptyLinkCaption);
        blockHeight += FEmptyLink->Height() + 2;
    } else if (FEmptyLink) {
        FEmptyLink->Hide();
    }
    // Text and link are centred as one block. With a client height of 200, text of 30 and a link
    // of 13, the block is 45 high, the text starts at 78 and the link at 110.
    const Integer left = (client.Width() + 1 - textWidth) / 2;
    const Integer top = (client.Height() + 1 - blockHeight) / 2;
    TRect r = Rect(left, top, left + textWidth, top + textHeight);
    c.SetClipRect(client);
    c.DrawText(FEmptyCaption, r, DT_WORDBREAK);
    c.ResetClip();
    if (link) {
        FEmptyLink->SetBounds((client.Width() + 1 - FEmptyLink->Width()) / 2, top + textHeight + 2, FEmptyLink->Width(),
                              FEmptyLink->Height());
        FEmptyLink->Show();
    }
}

// ---------------------------------------------------------------- cells

void TExVSTree::PaintNode(TVTPaintInfo &aPaintInfo)
{
    if (OnIsTherePicture) {
        Integer width = 0;
        TPictureType kind = tptNone;
        OnIsTherePicture(this, aPaintInfo.Node, aPaintInfo.Column, width, kind);
        // Both rectangles lose the picture's width on the right, so the base tree lays out the
        // text beside it: a right edge of 200 with a 16 pixel picture becomes 184.
        if (width > 0) {
            aPaintInfo.CellRect.Right -= width;
            aPaintInfo.ContentRect.Right -= width;
        }
    }
    TVirtualStringTree::PaintNode(aPaintInfo);
}

TRect TExVSTree::GetDisplayRect(PVirtualNode aNode, TColumnIndex aColumn, bool aTextOnly, bool aUnclipped,
                                bool aApplyCellContentMargin)
{
    TRect r = TVirtualStringTree::GetDisplayRect(aNode, aColumn, aTextOnly, aUnclipped, aApplyCellContentMargin);
    if (!OnIsTherePicture || r.IsEmpty())
        return r;
    try {
        Integer width = 0;
        TPictureType kind = tptNone;
        OnIsTherePicture(this, aNode, aColumn, width, kind);
        const TVirtualTreeColumn *col = Header().Columns().Items(aColumn);
        if (width > 0 && col) {
            // The node width includes a margin on both sides, which is taken off here. With a node
            // width of 108, a margin of 4 and a picture of 16, the text is 100; a column narrower
            // than 119 then gets its right edge at left + 103.
            const Integer text = DoGetNodeWidth(aNode, aColumn) - 2 * TextMargin();
            if (col->Width() < text + width + TextMargin() - 1)
                r.Right = r.Left + text + TextMargin() - 1;
        }
    } catch (...) {
        // The tree's own rectangle stands.
    }
    return r;
}

void TExVSTree::DoGetCellIsEmpty(PVirtualNode aNode, TColumnIndex aColumn, bool &aIsEmpty)
{
    TVirtualStringTree::DoGetCellIsEmpty(aNode, aColumn, aIsEmpty);
    // The handler receives the base tree's answer in aIsEmpty and may overrule it.
    if (OnGetIsColumnEmpty)
        OnGetIsColumnEmpty(this, aNode, aColumn, aIsEmpty);
}

void TExVSTree::DoFreeNode(PVirtualNode aNode)
{
    // Remembered nodes are dropped before the memory goes; otherwise MouseUp could compare against
    // a freed node, or against a new one at the same address.
    if (aNode == FLastMouseDownNode)
        FLastMouseDownNode = nullptr;
    if (aNode == FCustomDragStartNode)
        FCustomDragStartNode = nullptr;
    TVirtualStringTree::DoFreeNode(aNode);
}

bool TExVSTree::CanAutoScroll()
{
    if (DragSource() && DragType == dtVCL)
        return false;
    return TVirtualStringTree::CanAutoScroll();
}

// ---------------------------------------------------------------- hints

bool TExVSTree::OnNodeIcon(const TPoint &aClientPt)
{
    THitInfo hit;
    GetHitTestInfoAt(aClientPt.X, aClientPt.Y, true, hit);
    return hit.HitNode && (hit.HitPositions & hiOnNormalIcon);
}

void TExVSTree::ReleaseOwnHint()
{
    if (!FOwnHintWindow)
        return;
    FOwnHintWindow->ReleaseHandle();
    FOwnHintWindow.reset();
}

// Answers a hint request. A special hint on a node's icon is shown in this tree's own window when
// HintMode is hmTooltip; other requests go to the base tree.
void TExVSTree::HintShow(TMessage &aMessage)
{
    auto *info = reinterpret_cast<THintInfo *>(aMessage.LParam);
    if (!info) {
        TVirtualStringTree::WndProc(aMessage);
        return;
    }
    if (OnGetSpecialHint) {
        const TPoint p = ScreenToClient(info->CursorPos);
        THitInfo hit;
        GetHitTestInfoAt(p.X, p.Y, true, hit);
        QString newHint;
        bool change = false;
        OnGetSpecialHint(this, hit.HitNode, hit.HitColumn, newHint, change);
        // Past this test a changed hint implies a node hit on its icon, so HitNode can be used
        // below without another check.
        if (change && !(hit.HitNode && (hit.HitPositions & hiOnNormalIcon))) {
            ReleaseOwnHint();
        } else if (change && HintMode == hmTooltip) {
            aMessage.Result = 1; // the platform's hint stays away
            // The first request only arms the hint and shows nothing; a following one shows it,
            // until the timer disarms it again.
            if (!FAllowHintShow) {
                FAllowHintShow = true;
                return;
            }
            TRect r = GetDisplayRect(hit.HitNode, hit.HitColumn, true, true, true);
            const TPoint tl = ClientToScreen(Point(r.Left, r.Top));
            const TPoint br = ClientToScreen(Point(r.Right, r.Bottom));
            // A window already standing under this row is kept, and setting the same timer id
            // again restarts its display time.
            if (FOwnHintWindow && FOwnHintWindow->Showing() && FOwnHintWindow->Top() == br.Y) {
                SetTimer(Handle(), EXVST_TIMER_HINT, EXVST_HINT_SHOW_MS);
                return;
            }
            ReleaseOwnHint();
            FOwnHintWindow = std::make_unique<THintWindow>();
            FOwnHintWindow->Font().Assign(Font());
            TCanvas &c = MeasureCanvas();
            c.Font().Assign(Font());
            TRect size = Rect(0, 0, Screen().DesktopRect().Width(), 0);
            c.DrawText(newHint, size, DT_CALCRECT | DT_NOPREFIX);
            // Text of 100 by 13 with a text margin of 4 gives a window of 116 by 19, placed under
            // the row at the left edge of its text.
            const Integer w = size.Width() + 6 + 2 * TextMargin() + 2;
            const Integer h = size.Height() + 6;
            FOwnHintWindow->ActivateHint(Bounds(tl.X, br.Y, w, h), newHint);
            SetTimer(Handle(), EXVST_TIMER_HINT, EXVST_HINT_SHOW_MS);
            if (OnCorrectHint)
                OnCorrectHint(this, *info);
            return;
        }
    }
    TVirtualStringTree::WndProc(aMessage);
    // The base tree fills in the hint data first, so the handler has the last word on it.
    if (OnCorrectHint)
        OnCorrectHint(this, *info);
}

bool TExVSTree::DoMouseWheel(TShiftState aShift, Integer aWheelDelta, const TPoint &aMousePos)
{
    // Scrolling moves the rows away from under the hint, so the hint goes first.
    ReleaseOwnHint();
    return TVirtualStringTree::DoMouseWheel(aShift, aWheelDelta, aMousePos);
}

// ---------------------------------------------------------------- clicks and own drag

bool TExVSTree::CustomDragCondition() const
{
    return AllowMyCustomDrag && DragMode == dmManual && DragType == dtVCL;
}

void TExVSTree::ResetCustomDrag()
{
    FCustomDragWaitStart = false;
    FCustomDragStarted = false;
    FCustomDragStartNode = nullptr;
    FCustomDragStartLMouseDownPoint = Point(-1, -1);
}

void TExVSTree::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    FLastMouseDownButton = aButton;
    // The click node is read before the base tree handles the press and the drag node after it, so
    // the two may differ if handling the press moves the rows.
    FLastMouseDownNode = GetNodeAt(aX, aY);
    TVirtualStringTree::MouseDown(aButton, aShift, aX, aY);
    FCustomDragWaitStart = false;
    if (aButton == mbLeft || aButton == mbRight) {
        FCustomDragWaitStart = CustomDragCondition();
        FCustomDragStartNode = GetNodeAt(aX, aY);
        FCustomDragStartLMouseDownPoint = Point(aX, aY);
    } else {
        FCustomDragStartNode = nullptr;
    }
}

void TExVSTree::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    // The move must exceed the threshold on one axis: with a threshold of 5, a move of 5 does
    // nothing and one of 6 starts the drag.
    if (FCustomDragWaitStart && (std::abs(aX - FCustomDragStartLMouseDownPoint.X) > DragThreshold() ||
                                 std::abs(aY - FCustomDragStartLMouseDownPoint.Y) > DragThreshold())) {
        // Cleared before BeginDrag, so that further moves cannot start a second drag from the same
        // press.
        FCustomDragWaitStart = false;
        FCustomDragStarted = true;
        // Set just for the duration of BeginDrag: a button release delivered inside that call
        // reaches MouseUp, which must not report it as a click.
        FCustomDragStarting = true;
        BeginDrag(true);
        FCustomDragStarting = false;
    }
    TVirtualStringTree::MouseMove(aShift, aX, aY);
}

void TExVSTree::MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TVirtualStringTree::MouseUp(aButton, aShift, aX, aY);
    PVirtualNode under = GetNodeAt(aX, aY);
    // The test of under matters because a press on the empty area leaves a null start node, which
    // would otherwise equal a null node at release.
    if (!FCustomDragStarting && aButton == mbLeft && under && under == FCustomDragStartNode && OnLClickByNode)
        OnLClickByNode(this);
    FCustomDragWaitStart = false;
    FCustomDragStartNode = nullptr;
    FCustomDragStartLMouseDownPoint = Point(-1, -1);
    // Accepts any button, provided press and release agree in button and node. If the handler
    // above freed the node, DoFreeNode has cleared FLastMouseDownNode and this event is not
    // raised.
    if (!FCustomDragStarting && aButton == FLastMouseDownButton && under && under == FLastMouseDownNode &&
        onClickExInfo)
        onClickExInfo(this, aButton, aShift);
    FLastMouseDownNode = nullptr;
}

// ---------------------------------------------------------------- density

void TExVSTree::ChangeScale(Integer aM, Integer aD, bool aIsDpiChange)
{
    // A density change to the value already in force is ignored, so nothing is scaled twice.
    if (aIsDpiChange && aM == FScaler->getCurrentDPI())
        return;
    BeginUpdate();
    try {
        TVirtualStringTree::ChangeScale(aM, aD, aIsDpiChange);
        if (aM != aD) {
            // aM is taken as the new density, for instance 144 with an aD of 96. Image lists of
            // the stretch type are exchanged for the ones made for that density; other lists stay
            // as they are.
            FScaler->setCurrentPPI(aM);
            if (auto *l = dynamic_cast<TImageListExStretch *>(Images()))
                SetImages(l->getScaledBy(aM));
            if (auto *l = dynamic_cast<TImageListExStretch *>(StateImages()))
                SetStateImages(l->getScaledBy(aM));
            if (auto *l = dynamic_cast<TImageListExStretch *>(Header().Images()))
                Header().SetImages(l->getScaledBy(aM));
        }
    } catch (...) {
        // The update lock is released on the failing path too, otherwise the tree would stop
        // repainting.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TExVSTree::SetParent(TWinControl *aParent)
{
    // Compared before the base call, which changes Parent().
    const bool changed = aParent != Parent();
    TVirtualStringTree::SetParent(aParent);
    if (!changed || !aParent || (ComponentState() & (csLoading | csDesigning | csDestroying)))
        return;
    // A tree placed on a parent of another density adopts it at once. Loading, designing,
    // destroying and removal from a parent are left out above.
    const Integer ppi = GetParentCurrentPPI(this);
    if (ppi != CurrentPPI())
        ScaleControlForPPI(this, ppi);
}
