// The tree's nodes: making and freeing them, their states, heights and order, focus,
// selection and check marks. Painting and input live in the files beside this one.
#include "SDK/Tree/VirtualTrees.h"

#include "SDK/Log.h"
#include "platform/ui/StdCtrls.h"

#include <algorithm>
#include <cstring>

#include <sanitizer/asan_interface.h>

// ---------------------------------------------------------------- options

void TStringTreeOptions::SetPaintOptions(TVTPaintOptions aValue)
{
    if (aValue == FPaintOptions)
        return;
    // The value is stored before the cache is dropped and the repaint is asked for, so whatever
    // those calls trigger reads the new options.
    FPaintOptions = aValue;
    FOwner->InvalidateCache();
    FOwner->Invalidate();
}

void TStringTreeOptions::SetSelectionOptions(TVTSelectionOptions aValue)
{
    if (aValue == FSelectionOptions)
        return;
    const bool wasMulti = FSelectionOptions & toMultiSelect;
    FSelectionOptions = aValue;
    // Leaving multiple selection keeps only the focused node selected.
    if (wasMulti && !(aValue & toMultiSelect) && FOwner->SelectedCount() > 1) {
        // Whether the focused node was selected has to be read before ClearSelection wipes the
        // flag. If it was not selected, nothing stays selected. The owner can hear OnChange twice
        // here, once with null for the clearing and once for the node kept.
        PVirtualNode keep = FOwner->FocusedNode();
        const bool keepSelected = keep && FOwner->Selected(keep);
        FOwner->ClearSelection();
        if (keepSelected)
            FOwner->SetSelected(keep, true);
    }
    FOwner->Invalidate();
}

void TStringTreeOptions::SetMiscOptions(TVTMiscOptions aValue)
{
    if (aValue == FMiscOptions)
        return;
    FMiscOptions = aValue;
    FOwner->Invalidate();
}

void TStringTreeOptions::SetAutoOptions(TVTAutoOptions aValue)
{
    if (aValue == FAutoOptions)
        return;
    // Sorts on the change from off to on, not whenever the flag is set, since other option changes
    // leave the order alone. The new value is stored before SortTree runs.
    const bool sortOn = !(FAutoOptions & toAutoSort) && (aValue & toAutoSort);
    FAutoOptions = aValue;
    if (sortOn)
        FOwner->SortTree(FOwner->Header().SortColumn(), FOwner->Header().SortDirection(), true);
    FOwner->Invalidate();
}

void TStringTreeOptions::SetStringOptions(TVTStringOptions aValue)
{
    if (aValue == FStringOptions)
        return;
    FStringOptions = aValue;
    FOwner->Invalidate();
}

// ---------------------------------------------------------------- columns

TVirtualTreeColumn::TVirtualTreeColumn(TVirtualTreeColumns *aOwner, TColumnIndex aIndex)
    : FOwner(aOwner), FIndex(aIndex), FPosition(aIndex)
{
    TBaseVirtualTree *tree = aOwner->Header()->TreeView();
    // The default sizes are given for 96 PPI and scaled to the tree's own: a width of 100 becomes
    // 150 at 144 PPI. The column reaches the tree through its owner's header, so both must exist
    // before a column is made.
    FWidth = MulDiv(vtlooks::ColumnWidth, tree->CurrentPPI(), 96);
    FMinWidth = MulDiv(vtlooks::ColumnMinWidth, tree->CurrentPPI(), 96);
    FMaxWidth = MulDiv(vtlooks::ColumnMaxWidth, tree->CurrentPPI(), 96);
}

// The upper limit is raised to the lower one when they cross, because std::clamp needs its limits
// in order. SetMinWidth can bring that about: with a minimum of 120 and a maximum of 100 the width
// becomes 120.
void TVirtualTreeColumn::SetWidth(Integer aValue)
{
    aValue = std::clamp(aValue, FMinWidth, std::max(FMinWidth, FMaxWidth));
    if (aValue == FWidth)
        return;
    FWidth = aValue;
    FOwner->Changed();
}

void TVirtualTreeColumn::SetMinWidth(Integer aValue)
{
    FMinWidth = std::max<Integer>(0, aValue);
    if (FWidth < FMinWidth)
        SetWidth(FMinWidth);
}

// The maximum is kept at or above the minimum here, while SetMinWidth leaves the maximum as it
// was.
void TVirtualTreeColumn::SetMaxWidth(Integer aValue)
{
    FMaxWidth = std::max(FMinWidth, aValue);
    if (FWidth > FMaxWidth)
        SetWidth(FMaxWidth);
}

// Moves the column on screen and leaves its index alone, so indexes held elsewhere stay good. The
// columns between the old and new places shift by one, which keeps the positions a gapless 0 to
// Count - 1. Moving the column at 0 to 2 sends those at 1 and 2 to 0 and 1; moving it back sends
// them to 1 and 2 again.
void TVirtualTreeColumn::SetPosition(Integer aValue)
{
    aValue = std::clamp<Integer>(aValue, 0, FOwner->Count() - 1);
    if (aValue == FPosition)
        return;
    const Integer old = FPosition;
    for (auto &c : FOwner->FItems) {
        if (c.get() == this)
            continue;
        if (old < aValue && c->FPosition > old && c->FPosition <= aValue)
            --c->FPosition;
        else if (old > aValue && c->FPosition >= aValue && c->FPosition < old)
            ++c->FPosition;
    }
    FPosition = aValue;
    FOwner->Changed();
}

// A hidden column has no place of its own, so its left edge comes back as the left edge of the
// rows.
Integer TVirtualTreeColumn::Left() const
{
    Integer l = 0, r = 0;
    FOwner->GetColumnBounds(FIndex, l, r);
    return l;
}

void TVirtualTreeColumn::SetOptions(TVTColumnOptions aValue)
{
    if (aValue == FOptions)
        return;
    FOptions = aValue;
    FOwner->Changed();
}

void TVirtualTreeColumn::SetText(const QString &aValue)
{
    if (aValue == FText)
        return;
    FText = aValue;
    FOwner->Header()->Invalidate();
}

TVirtualTreeColumns::TVirtualTreeColumns(TVTHeader *aHeader) : FHeader(aHeader) {}

TVirtualTreeColumns::~TVirtualTreeColumns() = default;

TVirtualTreeColumn *TVirtualTreeColumns::Add()
{
    // Count() is read before the column is stored, so the new column gets the next free index and
    // the last position. Each column has its own heap block, so pointers handed out stay good
    // while the list grows, until Clear.
    FItems.push_back(std::make_unique<TVirtualTreeColumn>(this, Count()));
    Changed();
    return FItems.back().get();
}

void TVirtualTreeColumns::Clear()
{
    if (FItems.empty())
        return;
    FItems.clear();
    Changed();
}

TVirtualTreeColumn *TVirtualTreeColumns::Items(TColumnIndex aIndex) const
{
    return IsValidColumn(aIndex) ? FItems[static_cast<size_t>(aIndex)].get() : nullptr;
}

// Indexes of the visible columns in screen order, sorted by position. The neighbour, bounds and
// hit-test methods below go through this list, so hidden columns drop out of all of them in one
// place.
std::vector<TColumnIndex> TVirtualTreeColumns::GetVisibleColumns() const
{
    std::vector<TColumnIndex> r;
    for (const auto &c : FItems)
        if (c->Visible())
            r.push_back(c->FIndex);
    std::sort(r.begin(), r.end(), [this](TColumnIndex a, TColumnIndex b) {
        return FItems[static_cast<size_t>(a)]->FPosition < FItems[static_cast<size_t>(b)]->FPosition;
    });
    return r;
}

TColumnIndex TVirtualTreeColumns::GetFirstVisibleColumn() const
{
    const auto v = GetVisibleColumns();
    return v.empty() ? InvalidColumn : v.front();
}

TColumnIndex TVirtualTreeColumns::GetLastVisibleColumn() const
{
    const auto v = GetVisibleColumns();
    return v.empty() ? InvalidColumn : v.back();
}

// A hidden or unknown column is not in the list and has no neighbour, so the answer is
// InvalidColumn, the same as at the end of the row.
TColumnIndex TVirtualTreeColumns::GetNextVisibleColumn(TColumnIndex aColumn) const
{
    const auto v = GetVisibleColumns();
    auto it = std::find(v.begin(), v.end(), aColumn);
    if (it == v.end() || ++it == v.end())
        return InvalidColumn;
    return *it;
}

TColumnIndex TVirtualTreeColumns::GetPreviousVisibleColumn(TColumnIndex aColumn) const
{
    const auto v = GetVisibleColumns();
    auto it = std::find(v.begin(), v.end(), aColumn);
    if (it == v.end() || it == v.begin())
        return InvalidColumn;
    return *(it - 1);
}

TColumnIndex TVirtualTreeColumns::ColumnFromPosition(Integer aPosition) const
{
    for (const auto &c : FItems)
        if (c->FPosition == aPosition)
            return c->FIndex;
    return InvalidColumn;
}

void TVirtualTreeColumns::GetColumnBounds(TColumnIndex aColumn, Integer &aLeft, Integer &aRight) const
{
    Integer x = FHeader->TreeView()->RowsRect().Left;
    // Set before the search, so a hidden or unknown column yields an empty span at the left edge
    // of the rows, not leftover values.
    aLeft = aRight = x;
    for (TColumnIndex c : GetVisibleColumns()) {
        const Integer w = FItems[static_cast<size_t>(c)]->FWidth;
        if (c == aColumn) {
            aLeft = x;
            aRight = x + w;
            return;
        }
        x += w;
    }
}

TColumnIndex TVirtualTreeColumns::ColumnFromX(Integer aX) const
{
    Integer x = FHeader->TreeView()->RowsRect().Left;
    for (TColumnIndex c : GetVisibleColumns()) {
        const Integer w = FItems[static_cast<size_t>(c)]->FWidth;
        // The right edge belongs to the next column: with two columns 50 wide starting at 0, x 49
        // is in the first and x 50 in the second. Left of the first or past the last the result is
        // NoColumn.
        if (aX >= x && aX < x + w)
            return c;
        x += w;
    }
    return NoColumn;
}

Integer TVirtualTreeColumns::TotalWidth() const
{
    Integer w = 0;
    for (const auto &c : FItems)
        if (c->Visible())
            w += c->FWidth;
    return w;
}

void TVirtualTreeColumns::Changed()
{
    // The auto-sized column takes its new width first, so the horizontal layout is worked out from
    // the final widths. AdjustAutoSize may come back here through SetWidth; FInAdjust ends that
    // after one round.
    FHeader->AdjustAutoSize();
    FHeader->TreeView()->UpdateHorizontalLayout();
}

// ---------------------------------------------------------------- header

TVTHeader::TVTHeader(TBaseVirtualTree *aOwner)
    : FOwner(aOwner), FColumns(std::make_unique<TVirtualTreeColumns>(this)), FHeight(vtlooks::HeaderHeight)
{
}

TVTHeader::~TVTHeader() = default;

void TVTHeader::SetOptions(TVTHeaderOptions aValue)
{
    if (aValue == FOptions)
        return;
    // The exclusive or leaves hoVisible set when that bit differs between the old and new value. A
    // change there moves the rows, so scroll bars and the whole tree follow. The header's own
    // Invalidate does nothing once the header is hidden, so it could not cover this case.
    const bool visibleChanged = (aValue ^ FOptions) & hoVisible;
    FOptions = aValue;
    AdjustAutoSize();
    if (visibleChanged) {
        FOwner->UpdateScrollBars();
        FOwner->Invalidate();
    }
    Invalidate();
}

void TVTHeader::SetAutoSizeIndex(TColumnIndex aValue)
{
    if (aValue == FAutoSizeIndex)
        return;
    FAutoSizeIndex = aValue;
    AdjustAutoSize();
}

// A stored index that fits no column falls back to column 0. SetMainColumn does not check its
// value, so the main column may be chosen before the columns are added.
TColumnIndex TVTHeader::MainColumn() const
{
    if (FColumns->Count() == 0)
        return NoColumn;
    return FColumns->IsValidColumn(FMainColumn) ? FMainColumn : 0;
}

void TVTHeader::SetMainColumn(TColumnIndex aValue)
{
    if (aValue == FMainColumn)
        return;
    FMainColumn = aValue;
    FOwner->Invalidate();
}

void TVTHeader::SetSortColumn(TColumnIndex aValue)
{
    if (aValue == FSortColumn)
        return;
    FSortColumn = aValue;
    Invalidate();
    // With toAutoSort on, the sort runs at once and also inside an update. Setting both column and
    // direction therefore sorts twice when both change.
    if (FOwner->TreeOptions().AutoOptions() & toAutoSort)
        FOwner->SortTree(FSortColumn, FSortDirection, true);
}

void TVTHeader::SetSortDirection(TSortDirection aValue)
{
    if (aValue == FSortDirection)
        return;
    FSortDirection = aValue;
    Invalidate();
    if (FOwner->TreeOptions().AutoOptions() & toAutoSort)
        FOwner->SortTree(FSortColumn, FSortDirection, true);
}

void TVTHeader::SetHeight(Integer aValue)
{
    aValue = std::max<Integer>(0, aValue);
    if (aValue == FHeight)
        return;
    FHeight = aValue;
    if (FOptions & hoVisible) {
        FOwner->UpdateScrollBars();
        FOwner->Invalidate();
    }
}

void TVTHeader::SetImages(TCustomImageList *aValue)
{
    FImages = aValue;
    Invalidate();
}

void TVTHeader::Invalidate()
{
    if (FOptions & hoVisible)
        FOwner->Invalidate();
}

// Gives the auto-size column what the other visible columns leave of the rows' width. A hidden or
// missing column, or the option being off, leaves the widths as they are.
void TVTHeader::AdjustAutoSize()
{
    if (FInAdjust || !(FOptions & hoAutoResize))
        return;
    TVirtualTreeColumn *c = FColumns->Items(FAutoSizeIndex);
    if (!c || !c->Visible())
        return;
    // SetWidth reports to Changed, which calls this method again; the flag makes that inner call
    // return at once.
    FInAdjust = true;
    // With rows 400 wide and columns adding up to 450, of which this one is 150, the others take
    // 300 and 100 is left. The result can be negative when the others overflow, which is why the
    // minimum width is applied next.
    const Integer room = FOwner->RowsRect().Width() - (FColumns->TotalWidth() - c->Width());
    c->SetWidth(std::max(c->MinWidth(), room));
    FInAdjust = false;
}

// ---------------------------------------------------------------- tree: life

TBaseVirtualTree::TBaseVirtualTree(TComponent *aOwner)
    : TCustomControl(aOwner), FHeader(std::make_unique<TVTHeader>(this)),
      FOptions(std::make_unique<TStringTreeOptions>(this)), FDefaultNodeHeight(vtlooks::DefaultNodeHeight),
      FIndent(vtlooks::Indent), FMargin(vtlooks::Margin), FTextMargin(vtlooks::TextMargin)
{
    // The root is a real node that is not a row: it has no height or parent of its own, its
    // TotalHeight is the height of all shown rows, and top-level nodes are its children.
    FRoot = MakeNewNode();
    FRoot->NodeHeight = 0;
    FRoot->TotalHeight = 0;
    // Marked initialised, expanded and with its children settled, so InitNode and InitChildren
    // never ask the owner about it, and the height walks can treat it as an open parent.
    FRoot->States = vsInitialized | vsExpanded | vsVisible | vsHasChildren | vsChildrenInitialized;
    SetColor(clWindow);
    TabStop = true;
    SetBounds(0, 0, 200, 100);
}

TBaseVirtualTree::~TBaseVirtualTree()
{
    Destroying();
    FEditControl = nullptr; // a child control: freed with the widget tree
    // Nodes go before the root they hang from, and the root's slot goes back while the pool still
    // exists.
    DestroyAll();
    FreeNodeMemory(FRoot);
    FRoot = nullptr;
}

void TBaseVirtualTree::DestroyAll()
{
    // The owner hears of every node it must free, and of nothing else: it may be going too.
    while (PVirtualNode c = FRoot->LastChild) {
        // The node is unlinked by hand, not through DeleteNode, so no structure event, height walk
        // or scroll update runs per node. The list is kept whole at each step, as OnFreeNode may
        // look at the tree.
        FRoot->LastChild = c->PrevSibling;
        if (FRoot->LastChild)
            FRoot->LastChild->NextSibling = nullptr;
        else
            FRoot->FirstChild = nullptr;
        DestroyNode(c, true);
    }
    FRoot->ChildCount = 0;
    // A node's TotalCount includes the node itself, so an empty tree's root counts 1.
    FRoot->TotalCount = 1;
    FRoot->TotalHeight = 0;
    FSelection.clear();
    FSelectionCount = 0;
    InvalidateCache();
}

void TVirtualNodePool::SetSlotSize(size_t aBytes)
{
    // Whole slots keep every node aligned as a block is.
    const size_t align = alignof(TVirtualNode);
    // A freed slot holds the link to the next free one, so it can be no smaller than that. The
    // next line rounds up to the alignment: 100 bytes with an alignment of 8 become 104.
    aBytes = std::max(aBytes, sizeof(TFreeSlot));
    aBytes = (aBytes + align - 1) / align * align;
    if (aBytes == FSlot)
        return;
    // Free slots and the rest of the current block are cut to the old size and cannot serve the
    // new one, so both are dropped. FBlocks stays, because nodes of the old size, the root among
    // them, may still live in those blocks.
    FSlot = aBytes;
    FFree = nullptr;
    FNext = FEnd = nullptr;
}

// A free slot is poisoned for the address sanitizer (the macros do nothing without it), so
// that a node used after it was freed is caught as it would be in a heap block of its own.
void *TVirtualNodePool::Take()
{
    if (FFree) {
        // The link to the next free slot lies inside the slot, so the slot must be unpoisoned
        // before Next is read.
        ASAN_UNPOISON_MEMORY_REGION(FFree, FSlot);
        void *slot = FFree;
        FFree = FFree->Next;
        return slot;
    }
    if (FNext == FEnd) {
        // Blocks grow with the tree: a small list costs one small block, a large one few.
        const size_t count = std::min<size_t>(size_t{16} << std::min<size_t>(FBlocks.size(), 6), 1024);
        static_assert(alignof(TVirtualNode) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "a block must align its nodes");
        // The first block holds 16 slots, the second 32, and from the seventh on each holds 1024.
        // Plain new leaves the bytes unset; MakeNewNode clears the part the owner sees.
        FBlocks.push_back(std::unique_ptr<std::byte[]>(new std::byte[count * FSlot]));
        FNext = FBlocks.back().get();
        FEnd = FNext + count * FSlot;
        ASAN_POISON_MEMORY_REGION(FNext, count * FSlot);
    }
    void *slot = FNext;
    FNext += FSlot;
    ASAN_UNPOISON_MEMORY_REGION(slot, FSlot);
    return slot;
}

// Puts the slot at the head of the free list, so the slot freed last is reused first. The link is
// written before the slot is poisoned, since writing afterwards would trip the sanitizer. The
// object in the slot must already be destroyed.
void TVirtualNodePool::Give(void *aSlot)
{
    FFree = new (aSlot) TFreeSlot{FFree};
    ASAN_POISON_MEMORY_REGION(aSlot, FSlot);
}

// Makes a node that belongs to no parent yet; the caller links it and corrects the ancestors'
// counts and heights. The owner's data lies directly behind the node in the same slot, so the slot
// size follows FNodeDataSize. SetSlotSize returns at once while that size is unchanged.
PVirtualNode TBaseVirtualTree::MakeNewNode()
{
    const size_t data = static_cast<size_t>(std::max<Integer>(0, FNodeDataSize));
    FNodePool.SetSlotSize(sizeof(TVirtualNode) + data);
    auto *n = new (FNodePool.Take()) TVirtualNode();
    // A reused slot still holds bytes of an earlier node, so the data is cleared each time and the
    // owner starts from zeros.
    std::memset(n->Data(), 0, data);
    n->NodeHeight = FDefaultNodeHeight;
    n->TotalHeight = FDefaultNodeHeight;
    n->States = vsVisible;
    return n;
}

void TBaseVirtualTree::FreeNodeMemory(PVirtualNode aNode)
{
    // The node was built with placement new, so its destructor is called by hand, before Give
    // writes a link over it. The owner's bytes behind it are just bytes here: whatever the owner
    // built in them has to be released in OnFreeNode.
    aNode->~TVirtualNode();
    // The root, which may be of a size no longer made (the data size changed after it), is
    // given back only when the tree goes, when nothing is made any more.
    FNodePool.Give(aNode);
}

// A real change of size deletes every node, so it belongs before the tree is filled. Setting the
// same size again costs nothing.
void TBaseVirtualTree::SetNodeDataSize(Integer aValue)
{
    aValue = std::max<Integer>(0, aValue);
    if (aValue == FNodeDataSize)
        return;
    // Nodes already made have room for the old size only.
    Clear();
    FNodeDataSize = aValue;
}

void *TBaseVirtualTree::GetNodeData(PVirtualNode aNode) const
{
    // The root yields null too: it may have been made with another data size, so there may be no
    // room behind it.
    if (!aNode || aNode == FRoot || FNodeDataSize <= 0)
        return nullptr;
    return aNode->Data();
}

// ---------------------------------------------------------------- tree: structure

Cardinal TBaseVirtualTree::ChildCount(PVirtualNode aNode) const
{
    if (!aNode)
        aNode = FRoot;
    return aNode->ChildCount;
}

// Starts at aNode itself and goes up to the root, so a parent passed in is corrected along with
// its ancestors. The sum is done signed because aDelta is negative on removal.
void TBaseVirtualTree::AdjustTotalCount(PVirtualNode aNode, Integer aDelta)
{
    for (PVirtualNode p = aNode; p; p = p->Parent)
        p->TotalCount = static_cast<Cardinal>(static_cast<Integer>(p->TotalCount) + aDelta);
}

// A hidden node adds nothing to its parent but keeps its own TotalHeight, so showing it again can
// add the same amount back.
Integer TBaseVirtualTree::VisibleHeightOf(PVirtualNode aNode) const
{
    return (aNode->States & vsVisible) ? aNode->TotalHeight : 0;
}

// Keeps the rule that TotalHeight is the node's own height plus, while it is expanded, the
// TotalHeight of its visible children. The change climbs as long as each node is visible and each
// parent is open. If a 20 high row is added to an open parent under a collapsed grandparent, the
// parent grows by 20 and the grandparent stays as it is.
void TBaseVirtualTree::AdjustTotalHeight(PVirtualNode aNode, Integer aDelta)
{
    if (aDelta == 0)
        return;
    // A height alone leaves the rows and their order as they are.
    FPositionCacheValid = false;
    aNode->TotalHeight += aDelta;
    for (PVirtualNode n = aNode; n != FRoot;) {
        if (!(n->States & vsVisible))
            break;
        PVirtualNode p = n->Parent;
        if (!p || (p != FRoot && !(p->States & vsExpanded)))
            break;
        p->TotalHeight += aDelta;
        n = p;
    }
}

// A collapsed parent's total leaves its children out, so there is nothing to correct; SetExpanded
// adds them up afresh when it opens.
void TBaseVirtualTree::ChildHeightChanged(PVirtualNode aParent, Integer aDelta)
{
    if (aParent == FRoot || (aParent->States & vsExpanded))
        AdjustTotalHeight(aParent, aDelta);
}

void TBaseVirtualTree::RenumberSiblings(PVirtualNode aParent) const
{
    Cardinal i = 0;
    for (PVirtualNode c = aParent->FirstChild; c; c = c->NextSibling)
        c->Index = i++;
}

// Links a detached node, with its whole subtree, beside or under aDestination. The node's own
// TotalCount and TotalHeight must be right beforehand, as they are added to the ancestors as they
// stand. The sibling modes need a destination with a parent, so callers turn them into
// amAddChildLast for the root; they also filter out amNoWhere, which would land in the default
// branch.
void TBaseVirtualTree::InternalConnectNode(PVirtualNode aNode, PVirtualNode aDestination, TVTNodeAttachMode aMode)
{
    PVirtualNode parent = nullptr;
    switch (aMode) {
    case amInsertBefore:
        parent = aDestination->Parent;
        aNode->NextSibling = aDestination;
        aNode->PrevSibling = aDestination->PrevSibling;
        if (aDestination->PrevSibling)
            aDestination->PrevSibling->NextSibling = aNode;
        else
            parent->FirstChild = aNode;
        aDestination->PrevSibling = aNode;
        break;
    case amInsertAfter:
        parent = aDestination->Parent;
        aNode->PrevSibling = aDestination;
        aNode->NextSibling = aDestination->NextSibling;
        if (aDestination->NextSibling)
            aDestination->NextSibling->PrevSibling = aNode;
        else
            parent->LastChild = aNode;
        aDestination->NextSibling = aNode;
        break;
    case amAddChildFirst:
        parent = aDestination;
        aNode->PrevSibling = nullptr;
        aNode->NextSibling = parent->FirstChild;
        if (parent->FirstChild)
            parent->FirstChild->PrevSibling = aNode;
        else
            parent->LastChild = aNode;
        parent->FirstChild = aNode;
        break;
    default:
        parent = aDestination;
        aNode->NextSibling = nullptr;
        aNode->PrevSibling = parent->LastChild;
        if (parent->LastChild)
            parent->LastChild->NextSibling = aNode;
        else
            parent->FirstChild = aNode;
        parent->LastChild = aNode;
        break;
    }
    aNode->Parent = parent;
    ++parent->ChildCount;
    // Appending shifts no index, so a long fill costs no renumbering; anything put before a
    // sibling renumbers the parent's children.
    if (aNode->NextSibling)
        RenumberSiblings(parent);
    else
        aNode->Index = parent->ChildCount - 1;
    parent->States |= vsHasChildren | vsChildrenInitialized;
    AdjustTotalCount(parent, static_cast<Integer>(aNode->TotalCount));
    ChildHeightChanged(parent, VisibleHeightOf(aNode));
    InvalidateCache();
}

// Takes the node and its subtree out while leaving its own counts and heights intact, so MoveTo
// can link it again elsewhere. The parent's vsHasChildren flag is left to the caller.
void TBaseVirtualTree::InternalDisconnectNode(PVirtualNode aNode)
{
    PVirtualNode parent = aNode->Parent;
    ChildHeightChanged(parent, -VisibleHeightOf(aNode));
    AdjustTotalCount(parent, -static_cast<Integer>(aNode->TotalCount));
    if (aNode->PrevSibling)
        aNode->PrevSibling->NextSibling = aNode->NextSibling;
    else
        parent->FirstChild = aNode->NextSibling;
    if (aNode->NextSibling)
        aNode->NextSibling->PrevSibling = aNode->PrevSibling;
    else
        parent->LastChild = aNode->PrevSibling;
    // Read before the links are cleared. Removing the last child leaves the other indexes right.
    const bool renumber = aNode->NextSibling != nullptr;
    aNode->Parent = aNode->PrevSibling = aNode->NextSibling = nullptr;
    --parent->ChildCount;
    if (renumber)
        RenumberSiblings(parent);
    InvalidateCache();
}

void TBaseVirtualTree::SetChildCount(PVirtualNode aNode, Cardinal aNewCount)
{
    if (!aNode)
        aNode = FRoot;
    // Set even when the count does not change: the caller has decided the number of children, so
    // InitChildren must not ask the owner for it again.
    aNode->States |= vsChildrenInitialized;
    const Cardinal old = aNode->ChildCount;
    if (aNewCount == old)
        return;
    if (aNewCount > old) {
        Integer added = 0;
        PVirtualNode last = aNode->LastChild;
        // The whole batch is linked first and the ancestors are corrected once, not per node. The
        // new nodes are not initialised; that happens when one is first needed. No auto sort is
        // asked for on this path, the parent just loses its ordered mark.
        for (Cardinal i = old; i < aNewCount; ++i) {
            PVirtualNode n = MakeNewNode();
            n->Parent = aNode;
            n->Index = i;
            n->PrevSibling = last;
            if (last)
                last->NextSibling = n;
            else
                aNode->FirstChild = n;
            last = n;
            added += n->TotalHeight;
        }
        aNode->LastChild = last;
        aNode->ChildCount = aNewCount;
        aNode->States = (aNode->States | vsHasChildren) & ~vsChildrenOrdered;
        AdjustTotalCount(aNode, static_cast<Integer>(aNewCount - old));
        ChildHeightChanged(aNode, added);
        InvalidateCache();
        StructureChanged(aNode, crChildAdded);
    } else {
        // Shrinking deletes from the end, and the update turns the structure events of the single
        // deletions into one.
        BeginUpdate();
        while (aNode->ChildCount > aNewCount)
            DeleteNode(aNode->LastChild);
        EndUpdate();
    }
    if (aNode == FRoot || NodeShown(aNode))
        UpdateScrollBars();
    Invalidate();
}

PVirtualNode TBaseVirtualTree::AddChild(PVirtualNode aParent, void *aData)
{
    if (!aParent)
        aParent = FRoot;
    // The parent is initialised first, so the owner's init handler has run for it before it gets a
    // child.
    if (aParent != FRoot)
        InitNode(aParent);
    PVirtualNode n = MakeNewNode();
    // The pointer value itself is stored in the first bytes of the node's data, not what it points
    // to. If the data size has no room for a pointer, aData is dropped.
    if (aData && FNodeDataSize >= static_cast<Integer>(sizeof(void *)))
        std::memcpy(n->Data(), &aData, sizeof(void *));
    InternalConnectNode(n, aParent, amAddChildLast);
    StructureChanged(aParent, crChildAdded);
    // Inside BeginUpdate the end of the update does both, once for a fill of many rows; rows
    // added in the sort's order leave nothing to sort.
    if (FUpdateCount > 0) {
        NoteChildAdded(aParent, n);
        return n;
    }
    aParent->States &= ~vsChildrenOrdered;
    AutoSortParent(aParent);
    if (aParent == FRoot || NodeShown(aParent))
        UpdateScrollBars();
    Invalidate();
    return n;
}

PVirtualNode TBaseVirtualTree::InsertNode(PVirtualNode aNode, TVTNodeAttachMode aMode, void *aData)
{
    if (aMode == amNoWhere)
        return nullptr;
    if (!aNode)
        aNode = FRoot;
    // The root has no siblings, so inserting before or after it becomes adding a last top-level
    // node.
    if (aNode == FRoot && (aMode == amInsertBefore || aMode == amInsertAfter))
        aMode = amAddChildLast;
    PVirtualNode n = MakeNewNode();
    if (aData && FNodeDataSize >= static_cast<Integer>(sizeof(void *)))
        std::memcpy(n->Data(), &aData, sizeof(void *));
    InternalConnectNode(n, aNode, aMode);
    // The parent is read from the new node, because with the sibling modes aNode is the neighbour
    // and not the parent.
    n->Parent->States &= ~vsChildrenOrdered;
    StructureChanged(n->Parent, crChildAdded);
    AutoSortParent(n->Parent);
    if (FUpdateCount > 0)
        return n;
    UpdateScrollBars();
    Invalidate();
    return n;
}

// Frees a node the caller has already unlinked; the counts and heights of its ancestors are the
// caller's work. Children go through the same steps, so the recursion is as deep as the subtree.
void TBaseVirtualTree::DestroyNode(PVirtualNode aNode, bool aNotify)
{
    // Children first, the owner told of each while its parent still stands.
    while (PVirtualNode c = aNode->LastChild) {
        aNode->LastChild = c->PrevSibling;
        if (aNode->LastChild)
            aNode->LastChild->NextSibling = nullptr;
        else
            aNode->FirstChild = nullptr;
        DestroyNode(c, aNotify);
    }
    // DeleteNode returns for a node with this flag, so an OnFreeNode handler that deletes the same
    // node again does not free it twice.
    aNode->States |= vsDeleting;
    if (aNotify) {
        // A failing handler must not leave the tree half taken apart.
        try {
            DoFreeNode(aNode);
        } catch (...) {
            LogException(QStringLiteral("TBaseVirtualTree.DoFreeNode"), std::current_exception(), this);
        }
    }
    // Dropped from the selection without OnChange; Clear raises that event itself once the nodes
    // are gone.
    if (aNode->States & vsSelected) {
        aNode->States &= ~vsSelected;
        std::erase(FSelection, aNode);
        FSelectionCount = static_cast<Cardinal>(FSelection.size());
    }
    // Each pointer the tree keeps to this node is cleared before its memory goes back to the pool.
    // A new field that holds a node needs the same treatment here, or it would point into a slot
    // that another node may take over.
    if (aNode == FFocusedNode)
        FFocusedNode = nullptr;
    if (aNode == FRangeAnchor)
        FRangeAnchor = nullptr;
    if (aNode == FHotNode)
        FHotNode = nullptr;
    if (aNode == FDropTargetNode)
        FDropTargetNode = nullptr;
    if (aNode == FPressedNode)
        FPressedNode = nullptr;
    if (aNode == FCheckPressedNode)
        FCheckPressedNode = nullptr;
    if (aNode == FLastSearchHit)
        FLastSearchHit = nullptr;
    if (aNode == FEditNode)
        CancelEditNode();
    FreeNodeMemory(aNode);
}

void TBaseVirtualTree::DeleteNode(PVirtualNode aNode)
{
    if (!aNode || aNode == FRoot || (aNode->States & vsDeleting))
        return;
    // InternalDisconnectNode clears the node's Parent, so the parent is saved first.
    PVirtualNode parent = aNode->Parent;
    const bool shown = parent == FRoot || NodeShown(parent);
    InternalDisconnectNode(aNode);
    // A parent that lost its last child stops being expanded as well. Its TotalHeight is already
    // down to its own height, so no further correction is needed. The root keeps its flags.
    if (parent->ChildCount == 0 && parent != FRoot)
        parent->States &= ~(vsHasChildren | vsExpanded);
    DestroyNode(aNode, true);
    StructureChanged(parent, crChildDeleted);
    // The rows' total height changed, so the scroll offset goes through its setter again before
    // the bars are updated.
    if (shown) {
        SetScrollTop(FScrollTop);
        UpdateScrollBars();
    }
    Invalidate();
}

void TBaseVirtualTree::DeleteChildren(PVirtualNode aNode, bool aResetHasChildren)
{
    if (!aNode)
        aNode = FRoot;
    if (aNode->ChildCount == 0) {
        if (aResetHasChildren && aNode != FRoot)
            aNode->States &= ~vsHasChildren;
        return;
    }
    // Both totals are taken before the loop, since the children's own walks upward are skipped and
    // the ancestors are corrected once at the end. An open node 20 high with three plain children
    // of 20 has TotalHeight 80 and TotalCount 4, so 60 and 3 are taken off. For a collapsed node
    // the height difference is 0.
    const Integer removed = aNode->TotalHeight - aNode->NodeHeight;
    const Integer count = static_cast<Integer>(aNode->TotalCount) - 1;
    while (PVirtualNode c = aNode->LastChild) {
        aNode->LastChild = c->PrevSibling;
        if (aNode->LastChild)
            aNode->LastChild->NextSibling = nullptr;
        else
            aNode->FirstChild = nullptr;
        DestroyNode(c, true);
    }
    aNode->FirstChild = aNode->LastChild = nullptr;
    aNode->ChildCount = 0;
    AdjustTotalCount(aNode, -count);
    if (aNode == FRoot || (aNode->States & vsExpanded))
        AdjustTotalHeight(aNode, -removed);
    // With aResetHasChildren false the node still claims children, so they can be asked for again
    // later; ResetNode relies on this.
    if (aResetHasChildren && aNode != FRoot)
        aNode->States &= ~(vsHasChildren | vsChildrenInitialized);
    InvalidateCache();
    StructureChanged(aNode, crChildDeleted);
    SetScrollTop(FScrollTop);
    UpdateScrollBars();
    Invalidate();
}

void TBaseVirtualTree::Clear()
{
    // The editor belongs to a node, so editing ends while that node still exists.
    if (IsEditing())
        CancelEditNode();
    // Remembered because deleting the nodes empties the selection without an event. The owner then
    // hears one OnChange with null after the tree is empty. The focus is dropped without a focus
    // event.
    const bool hadSelection = FSelectionCount > 0;
    BeginUpdate();
    DeleteChildren(FRoot, true);
    FScrollTop = 0;
    FFocusedNode = nullptr;
    FSelectionCount = 0;
    FSearchBuffer.clear();
    EndUpdate();
    if (hadSelection)
        DoChange(nullptr);
}

// Moves nodes with their subtrees, so their data, states and pointers stay as they are. A null
// target means the root. With aChildrenOnly the source stays and its children move one by one.
void TBaseVirtualTree::MoveTo(PVirtualNode aSource, PVirtualNode aTarget, TVTNodeAttachMode aMode, bool aChildrenOnly)
{
    if (!aSource || aSource == FRoot || aMode == amNoWhere)
        return;
    if (!aTarget)
        aTarget = FRoot;
    if (aTarget == FRoot && (aMode == amInsertBefore || aMode == amInsertAfter))
        aMode = amAddChildLast;
    // A node cannot go into its own subtree.
    if (aTarget == aSource || HasAsParent(aTarget, aSource))
        return;
    BeginUpdate();
    if (aChildrenOnly) {
        // The children are listed first, because each move rewrites the NextSibling the loop would
        // follow.
        std::vector<PVirtualNode> children;
        for (PVirtualNode c = aSource->FirstChild; c; c = c->NextSibling)
            children.push_back(c);
        // These modes put each node directly after or under the same target, which turns the order
        // round. For A, B and C the moves go C, B, A and the result reads A, B, C.
        if (aMode == amInsertAfter || aMode == amAddChildFirst)
            std::reverse(children.begin(), children.end());
        for (PVirtualNode c : children)
            MoveTo(c, aTarget, aMode, false);
    } else {
        PVirtualNode oldParent = aSource->Parent;
        InternalDisconnectNode(aSource);
        if (oldParent != FRoot && oldParent->ChildCount == 0)
            oldParent->States &= ~vsHasChildren;
        if (aTarget != FRoot && (aMode == amAddChildFirst || aMode == amAddChildLast))
            InitNode(aTarget);
        InternalConnectNode(aSource, aTarget, aMode);
        aSource->Parent->States &= ~vsChildrenOrdered;
        // The move runs inside BeginUpdate, so this just leaves a note: the owner hears
        // crAccumulated with a null node when the outermost update ends.
        StructureChanged(aSource, crNodeMoved);
        AutoSortParent(aSource->Parent);
    }
    EndUpdate();
}

// During an update the single events are merged into one, and the node and reason given here are
// lost.
void TBaseVirtualTree::StructureChanged(PVirtualNode aNode, TChangeReason aReason)
{
    InvalidateCache();
    if (FUpdateCount > 0) {
        FStructurePending = true;
        return;
    }
    DoStructureChange(aNode, aReason);
}

// Calls nest; sorting, the structure event and scroll bars wait for the EndUpdate that brings the
// count back to zero.
void TBaseVirtualTree::BeginUpdate()
{
    ++FUpdateCount;
}

void TBaseVirtualTree::EndUpdate()
{
    // An EndUpdate without its BeginUpdate is ignored, so the count cannot go below zero.
    if (FUpdateCount <= 0)
        return;
    if (--FUpdateCount > 0)
        return;
    // The notes are copied and cleared before anything acts on them, so a handler that runs its
    // own update here starts with clean notes. The sort comes before the structure event, so the
    // owner sees the final order, and the option is tested again because it may have been turned
    // off meanwhile.
    const bool sort = FSortPending;
    const bool structure = FStructurePending;
    FSortPending = false;
    FStructurePending = false;
    if (sort && (FOptions->AutoOptions() & toAutoSort))
        SortUnordered();
    if (structure)
        DoStructureChange(nullptr, crAccumulated);
    SetScrollTop(FScrollTop);
    UpdateScrollBars();
    Invalidate();
}

// Decides whether a child added during an update leaves its parent in sort order, so that
// EndUpdate can skip sorting that parent. In doubt the ordered mark is cleared and a sort is
// noted.
void TBaseVirtualTree::NoteChildAdded(PVirtualNode aParent, PVirtualNode aNode)
{
    if (!(FOptions->AutoOptions() & toAutoSort)) {
        aParent->States &= ~vsChildrenOrdered;
        return;
    }
    // ChildCount already includes the new node, so above 1 means it has siblings before it, and
    // their order must be known to be good.
    if (!FOrderedAdds || (aParent->ChildCount > 1 && !(aParent->States & vsChildrenOrdered))) {
        aParent->States &= ~vsChildrenOrdered;
        AutoSortParent(aParent);
        return;
    }
    // The first child is in order by itself; a later one when the children before it came
    // so and its place is not before the last one's. A child without a kept place is sorted at
    // the end (its key may be its text, or its data may come after it is added).
    TVTSortKey key, before;
    bool ordered = KeptPlace(aNode, key);
    if (ordered && aParent->ChildCount > 1) {
        ordered = KeptPlace(aNode->PrevSibling, before);
        if (ordered) {
            // Swapping the two keys lets one test serve both directions. Ascending, a new Order 5
            // after 3 passes as 5 >= 3, while a new 2 fails. Descending, a new 3 after 5 passes as
            // 5 >= 3. Equal keys count as in order, and a differing Rank decides before Order.
            const bool ascending = FHeader->SortDirection() == sdAscending;
            const TVTSortKey &x = ascending ? key : before, &y = ascending ? before : key;
            ordered = x.Rank != y.Rank ? x.Rank > y.Rank : x.Order >= y.Order;
        }
    }
    if (ordered) {
        aParent->States |= vsChildrenOrdered;
        return;
    }
    aParent->States &= ~vsChildrenOrdered;
    AutoSortParent(aParent);
}

// True when the owner gives a key with a place among siblings. A negative Order means the key is
// to be compared by its text and proves nothing about order here.
bool TBaseVirtualTree::KeptPlace(PVirtualNode aNode, TVTSortKey &aKey)
{
    if (!OnGetSortKey || !aNode)
        return false;
    bool have = false;
    OnGetSortKey(this, aNode, FHeader->SortColumn(), aKey, have);
    return have && aKey.Order >= 0;
}

void TBaseVirtualTree::SortUnordered()
{
    // As SortTree, less the parents whose children are known to be in order (a fill in the
    // sort's order costs no pass over its rows at its end).
    const TColumnIndex column = FHeader->SortColumn();
    const TSortDirection direction = FHeader->SortDirection();
    std::vector<PVirtualNode> parents{FRoot};
    // The list doubles as the queue and grows while it is read, so the loop uses an index:
    // push_back may move the storage and would break an iterator. An ordered parent is not sorted,
    // but its children are still visited.
    for (size_t i = 0; i < parents.size(); ++i) {
        PVirtualNode p = parents[i];
        if (!(p->States & vsChildrenOrdered))
            Sort(p, column, direction, true);
        for (PVirtualNode c = p->FirstChild; c; c = c->NextSibling)
            if (c->ChildCount > 0)
                parents.push_back(c);
    }
}

// Inside an update this just notes that sorting is due, so a fill of many rows sorts once at its
// end.
void TBaseVirtualTree::AutoSortParent(PVirtualNode aParent)
{
    if (!(FOptions->AutoOptions() & toAutoSort))
        return;
    if (FUpdateCount > 0) {
        FSortPending = true;
        return;
    }
    Sort(aParent, FHeader->SortColumn(), FHeader->SortDirection(), true);
}

// True also for a node that claims children which have not been made yet.
bool TBaseVirtualTree::HasChildren(PVirtualNode aNode) const
{
    if (!aNode)
        aNode = FRoot;
    return aNode->ChildCount > 0 || (aNode->States & vsHasChildren);
}

void TBaseVirtualTree::SetHasChildren(PVirtualNode aNode, bool aValue)
{
    if (!aNode || aNode == FRoot)
        return;
    if (aValue) {
        aNode->States |= vsHasChildren;
        // Clearing this flag makes InitChildren ask the owner for the number of children when they
        // are next needed. If children already exist, nothing has to be asked.
        if (aNode->ChildCount == 0)
            aNode->States &= ~vsChildrenInitialized;
    } else {
        // Saying there are no children deletes the ones that exist, with OnFreeNode for each.
        if (aNode->ChildCount > 0)
            DeleteChildren(aNode, true);
        aNode->States &= ~(vsHasChildren | vsExpanded);
    }
    InvalidateNode(aNode);
}

// A top-level node has level 0, its children level 1; null and the root also give 0.
Cardinal TBaseVirtualTree::GetNodeLevel(PVirtualNode aNode) const
{
    Cardinal level = 0;
    if (!aNode || aNode == FRoot)
        return 0;
    for (PVirtualNode p = aNode->Parent; p && p != FRoot; p = p->Parent)
        ++level;
    return level;
}

// Looks for a true ancestor, so a node is not its own parent. The walk includes the root, so any
// node in the tree has the root as parent here.
bool TBaseVirtualTree::HasAsParent(PVirtualNode aNode, PVirtualNode aPotentialParent) const
{
    if (!aNode || !aPotentialParent || aPotentialParent == aNode)
        return false;
    for (PVirtualNode p = aNode->Parent; p; p = p->Parent)
        if (p == aPotentialParent)
            return true;
    return false;
}

// ---------------------------------------------------------------- initialisation

void TBaseVirtualTree::InitNode(PVirtualNode aNode) const
{
    // Nodes are initialised when first needed, from const iteration and text lookups too, which is
    // why the method is const and casts that away below. Each node goes through this once until
    // ResetNode clears its flag.
    if (!aNode || aNode == FRoot || (aNode->States & vsInitialized))
        return;
    auto *self = const_cast<TBaseVirtualTree *>(this);
    // Goes up first, so owners are asked about parents before their children.
    if (aNode->Parent != FRoot)
        InitNode(aNode->Parent);
    // Set before the handler runs, so a handler that reads this node's text or state, and so comes
    // back here, does not start the initialisation again.
    aNode->States |= vsInitialized;
    // The handler starts from what the node already claims about children; leaving the states
    // alone keeps that claim.
    TVirtualNodeInitStates states = (aNode->States & vsHasChildren) ? unsigned(ivsHasChildren) : 0u;
    self->DoInitNode(aNode->Parent == FRoot ? nullptr : aNode->Parent, aNode, states);
    if (states & ivsDisabled)
        aNode->States |= vsDisabled;
    if (states & ivsHasChildren)
        aNode->States |= vsHasChildren;
    else if (aNode->ChildCount == 0)
        aNode->States &= ~vsHasChildren;
    // The height is measured after the owner has filled in the node. SetNodeHeight then carries a
    // difference into the totals of the ancestors.
    if (FOptions->MiscOptions() & toVariableNodeHeight) {
        Integer h = aNode->NodeHeight;
        self->Canvas().Font().Assign(self->Font());
        self->DoMeasureItem(self->Canvas(), aNode, h);
        aNode->States |= vsHeightMeasured;
        if (h != aNode->NodeHeight)
            self->SetNodeHeight(aNode, h);
    }
    // Uses InternalSelect, so a node selected by its own initialisation raises no OnChange.
    if ((states & ivsSelected) && !(aNode->States & vsSelected))
        self->InternalSelect(aNode, true);
    if ((states & ivsExpanded) && !(aNode->States & vsExpanded))
        self->SetExpanded(aNode, true);
}

void TBaseVirtualTree::InitChildren(PVirtualNode aNode) const
{
    if (!aNode || (aNode->States & vsChildrenInitialized))
        return;
    auto *self = const_cast<TBaseVirtualTree *>(this);
    // Set before the owner is asked, so coming back here from the handler does not ask twice.
    aNode->States |= vsChildrenInitialized;
    // The owner is asked just for nodes that claim children but have none. An answer of 0
    // withdraws the claim, which makes HasChildren false from then on.
    if (!(aNode->States & vsHasChildren) || aNode->ChildCount > 0)
        return;
    Cardinal count = 0;
    self->DoInitChildren(aNode, count);
    if (count == 0)
        aNode->States &= ~vsHasChildren;
    else
        self->SetChildCount(aNode, count);
}

// With aRecursive this also creates children that were still just claimed, so on a large lazy tree
// it builds the entire subtree.
void TBaseVirtualTree::ValidateNode(PVirtualNode aNode, bool aRecursive)
{
    if (!aNode)
        aNode = FRoot;
    InitNode(aNode);
    if (!aRecursive)
        return;
    InitChildren(aNode);
    for (PVirtualNode c = aNode->FirstChild; c; c = c->NextSibling)
        ValidateNode(c, true);
}

void TBaseVirtualTree::ReinitNode(PVirtualNode aNode, bool aRecursive)
{
    if (!aNode)
        aNode = FRoot;
    // Its data made anew, the node may have another place among its siblings.
    if (aNode != FRoot)
        aNode->Parent->States &= ~vsChildrenOrdered;
    // A node that was never initialised is left for its first use, when InitNode asks the owner
    // anyway.
    if (aNode != FRoot && (aNode->States & vsInitialized)) {
        TVirtualNodeInitStates states = ivsReInit | ((aNode->States & vsHasChildren) ? unsigned(ivsHasChildren) : 0u);
        DoInitNode(aNode->Parent == FRoot ? nullptr : aNode->Parent, aNode, states);
        // Unlike the first initialisation, the disabled state is also taken away when the owner no
        // longer asks for it. A request for selection is ignored here.
        if (states & ivsDisabled)
            aNode->States |= vsDisabled;
        else
            aNode->States &= ~vsDisabled;
        if (states & ivsHasChildren)
            aNode->States |= vsHasChildren;
        else if (aNode->ChildCount == 0)
            aNode->States &= ~vsHasChildren;
        if (FOptions->MiscOptions() & toVariableNodeHeight) {
            Integer h = aNode->NodeHeight;
            Canvas().Font().Assign(Font());
            DoMeasureItem(Canvas(), aNode, h);
            SetNodeHeight(aNode, h);
        }
        if ((states & ivsExpanded) && !(aNode->States & vsExpanded))
            SetExpanded(aNode, true);
    }
    // Walks the children that exist and creates none. The nodes are not sorted again here;
    // clearing the ordered mark above lets a later sort look at them.
    if (aRecursive)
        for (PVirtualNode c = aNode->FirstChild; c; c = c->NextSibling)
            ReinitNode(c, true);
    InvalidateNode(aNode);
}

// Goes over the children and leaves aNode itself as it is.
void TBaseVirtualTree::ReinitChildren(PVirtualNode aNode, bool aRecursive)
{
    if (!aNode)
        aNode = FRoot;
    for (PVirtualNode c = aNode->FirstChild; c; c = c->NextSibling)
        ReinitNode(c, aRecursive);
}

void TBaseVirtualTree::ResetNode(PVirtualNode aNode)
{
    if (!aNode || aNode == FRoot)
        return;
    // The children go while the node still counts as expanded, because DeleteChildren takes their
    // height off the ancestors just in that state. Clearing vsExpanded afterwards needs no height
    // change, and no collapse event is raised.
    DeleteChildren(aNode, false);
    if (aNode->States & vsExpanded) {
        aNode->States &= ~vsExpanded;
        InvalidateCache();
    }
    // The node keeps its claim to children, so the next use runs the init handler and the next
    // expansion asks for the children again.
    aNode->States &= ~(vsInitialized | vsChildrenInitialized | vsHeightMeasured);
    InvalidateNode(aNode);
}

// ---------------------------------------------------------------- iteration

PVirtualNode TBaseVirtualTree::GetFirst() const
{
    return FRoot->FirstChild;
}

// The last node in tree order below aNode, shown or not. A node without children gives itself, an
// empty tree gives null.
PVirtualNode TBaseVirtualTree::GetLast(PVirtualNode aNode) const
{
    PVirtualNode n = aNode ? aNode : FRoot;
    while (n->LastChild)
        n = n->LastChild;
    return n == FRoot ? nullptr : n;
}

// Tree order over the nodes that exist, whether shown, collapsed or hidden: first child, else next
// sibling, else the next sibling of the nearest ancestor that has one. It neither initialises
// nodes nor creates children; GetNextVisible does both.
PVirtualNode TBaseVirtualTree::GetNext(PVirtualNode aNode) const
{
    if (!aNode || aNode == FRoot)
        return nullptr;
    if (aNode->FirstChild)
        return aNode->FirstChild;
    for (PVirtualNode n = aNode; n && n != FRoot; n = n->Parent)
        if (n->NextSibling)
            return n->NextSibling;
    return nullptr;
}

// The reverse of GetNext: the deepest last descendant of the previous sibling, or else the parent.
PVirtualNode TBaseVirtualTree::GetPrevious(PVirtualNode aNode) const
{
    if (!aNode || aNode == FRoot)
        return nullptr;
    if (PVirtualNode p = aNode->PrevSibling) {
        while (p->LastChild)
            p = p->LastChild;
        return p;
    }
    return aNode->Parent == FRoot ? nullptr : aNode->Parent;
}

PVirtualNode TBaseVirtualTree::GetFirstChild(PVirtualNode aNode) const
{
    return (aNode ? aNode : FRoot)->FirstChild;
}

PVirtualNode TBaseVirtualTree::GetLastChild(PVirtualNode aNode) const
{
    return (aNode ? aNode : FRoot)->LastChild;
}

PVirtualNode TBaseVirtualTree::GetNextSibling(PVirtualNode aNode) const
{
    return aNode ? aNode->NextSibling : nullptr;
}

PVirtualNode TBaseVirtualTree::GetPreviousSibling(PVirtualNode aNode) const
{
    return aNode ? aNode->PrevSibling : nullptr;
}

// Shown means that the node is visible and each ancestor below the root is both visible and
// expanded. It says nothing about the scroll position, so a shown row may lie outside the window.
bool TBaseVirtualTree::NodeShown(PVirtualNode aNode) const
{
    if (!aNode || aNode == FRoot)
        return false;
    if (!(aNode->States & vsVisible))
        return false;
    for (PVirtualNode p = aNode->Parent; p && p != FRoot; p = p->Parent)
        if ((p->States & (vsVisible | vsExpanded)) != (vsVisible | vsExpanded))
            return false;
    return true;
}

bool TBaseVirtualTree::FullyVisible(PVirtualNode aNode) const
{
    return NodeShown(aNode);
}

// A hidden top-level node is skipped along with its subtree. The node found is initialised before
// it is handed out.
PVirtualNode TBaseVirtualTree::GetFirstVisible() const
{
    for (PVirtualNode n = FRoot->FirstChild; n; n = n->NextSibling)
        if (n->States & vsVisible) {
            InitNode(n);
            return n;
        }
    return nullptr;
}

PVirtualNode TBaseVirtualTree::GetNextVisible(PVirtualNode aNode) const
{
    if (!aNode || aNode == FRoot)
        return nullptr;
    // Initialisation comes before the test for vsExpanded, because the owner may expand the node
    // in its init handler. InitChildren then makes the children of an open node that has none yet.
    InitNode(aNode);
    if (aNode->States & vsExpanded) {
        InitChildren(aNode);
        for (PVirtualNode c = aNode->FirstChild; c; c = c->NextSibling)
            if (c->States & vsVisible) {
                InitNode(c);
                return c;
            }
    }
    // Climbs until some level has a later visible sibling. The ancestors' own states are not
    // tested, so the walk should start at a shown row.
    for (PVirtualNode n = aNode; n && n != FRoot; n = n->Parent)
        for (PVirtualNode s = n->NextSibling; s; s = s->NextSibling)
            if (s->States & vsVisible) {
                InitNode(s);
                return s;
            }
    return nullptr;
}

PVirtualNode TBaseVirtualTree::GetPreviousVisible(PVirtualNode aNode) const
{
    if (!aNode || aNode == FRoot)
        return nullptr;
    for (PVirtualNode s = aNode->PrevSibling; s; s = s->PrevSibling) {
        if (!(s->States & vsVisible))
            continue;
        // The last shown row of that sibling's subtree.
        PVirtualNode n = s;
        InitNode(n);
        // Goes down through the last visible child of each open node; the row directly above is
        // the lowest one of that subtree. Each node is initialised before its expanded state is
        // read, for the same reason as in GetNextVisible.
        for (;;) {
            PVirtualNode last = nullptr;
            if (n->States & vsExpanded)
                for (PVirtualNode c = n->LastChild; c; c = c->PrevSibling)
                    if (c->States & vsVisible) {
                        last = c;
                        break;
                    }
            if (!last)
                break;
            InitNode(last);
            n = last;
        }
        return n;
    }
    return aNode->Parent == FRoot ? nullptr : aNode->Parent;
}

// Takes the last visible top-level node and then follows last visible children down while the
// nodes are open.
PVirtualNode TBaseVirtualTree::GetLastVisible() const
{
    PVirtualNode n = nullptr;
    for (PVirtualNode s = FRoot->LastChild; s; s = s->PrevSibling)
        if (s->States & vsVisible) {
            n = s;
            break;
        }
    if (!n)
        return nullptr;
    InitNode(n);
    for (;;) {
        PVirtualNode last = nullptr;
        if (n->States & vsExpanded)
            for (PVirtualNode c = n->LastChild; c; c = c->PrevSibling)
                if (c->States & vsVisible) {
                    last = c;
                    break;
                }
        if (!last)
            return n;
        InitNode(last);
        n = last;
    }
}

Cardinal TBaseVirtualTree::VisibleCount() const
{
    ValidatePositionCache();
    return FVisibleCount;
}

// Rows in order without asking the owner anything: the position cache must not initialise
// a hundred thousand nodes to count their heights.
static PVirtualNode TreeNextShownRaw(PVirtualNode aNode, PVirtualNode aRoot)
{
    // Follows the same order as GetNextVisible, but on the present states alone: children that are
    // merely claimed are not made and count for no height.
    if (aNode->States & vsExpanded)
        for (PVirtualNode c = aNode->FirstChild; c; c = c->NextSibling)
            if (c->States & vsVisible)
                return c;
    for (PVirtualNode n = aNode; n && n != aRoot; n = n->Parent)
        for (PVirtualNode s = n->NextSibling; s; s = s->NextSibling)
            if (s->States & vsVisible)
                return s;
    return nullptr;
}

namespace {
// One entry in this many rows keeps the cache small, while a lookup by position walks at most 31
// rows on from an entry.
constexpr Cardinal kPositionCacheStep = 32;
}

// Rebuilds two views of the same sampled rows in one pass over the shown rows: a list sorted by
// top for finding the row at a height, and a map from node to top for the opposite question. Calls
// in between cost nothing until something clears FPositionCacheValid.
void TBaseVirtualTree::ValidatePositionCache() const
{
    if (FPositionCacheValid)
        return;
    FPositionCache.clear();
    FPositionCacheTops.clear();
    Cardinal count = 0;
    Integer top = 0;
    PVirtualNode n = nullptr;
    for (PVirtualNode c = FRoot->FirstChild; c; c = c->NextSibling)
        if (c->States & vsVisible) {
            n = c;
            break;
        }
    for (; n; n = TreeNextShownRaw(n, FRoot)) {
        // With 100 rows of 20 the entries are rows 0, 32, 64 and 96 with tops 0, 640, 1280 and
        // 1920.
        if (count % kPositionCacheStep == 0) {
            FPositionCache.push_back({n, top});
            FPositionCacheTops.insert(n, top);
        }
        top += n->NodeHeight;
        ++count;
    }
    FVisibleCount = count;
    FPositionCacheValid = true;
}

// Finds the row at a height by bisection in the sampled tops and a short walk. aRelative says that
// aY is in the control's coordinates; otherwise it counts from the top of the first row. aX plays
// no part. aNodeTop comes back counted from the first row, and stays 0 when no row is found.
PVirtualNode TBaseVirtualTree::GetNodeAt(Integer aX, Integer aY, bool aRelative, Integer &aNodeTop) const
{
    aNodeTop = 0;
    Integer y = aY;
    // With the rows area starting at 24 and scrolled by 100, a click at 30 is at 106 in the rows.
    if (aRelative)
        y = aY - RowsRect().Top + FScrollTop;
    if (y < 0 || y >= FRoot->TotalHeight)
        return nullptr;
    ValidatePositionCache();
    if (FPositionCache.empty())
        return nullptr;
    // Finds the first entry below y, so the one before it is where the walk starts. For y 700 in
    // rows of 20 that is row 32 at 640; the walk passes 660 and 680 and stops at row 35 with top
    // 700.
    auto it = std::upper_bound(FPositionCache.begin(), FPositionCache.end(), y,
                               [](Integer v, const TCacheEntry &e) { return v < e.Top; });
    if (it != FPositionCache.begin())
        --it;
    PVirtualNode n = it->Node;
    Integer top = it->Top;
    while (n) {
        // A row of height 0 cannot satisfy this and is passed over.
        if (y < top + n->NodeHeight) {
            aNodeTop = top;
            return n;
        }
        top += n->NodeHeight;
        n = TreeNextShownRaw(n, FRoot);
    }
    return nullptr;
}

PVirtualNode TBaseVirtualTree::GetNodeAt(Integer aX, Integer aY) const
{
    Integer top = 0;
    return GetNodeAt(aX, aY, true, top);
}

// The distance from the top of the first row, not from the window; -1 for a node that is not
// shown.
Integer TBaseVirtualTree::GetNodeTop(PVirtualNode aNode) const
{
    if (!NodeShown(aNode))
        return -1;
    // The rows above: every earlier visible sibling's subtree on each level up, up to the
    // nearest row whose top the position cache holds (the focused row of a long flat list
    // walked all its siblings on every keystroke of a type-ahead).
    ValidatePositionCache();
    Integer top = 0; // aNode's top below n's
    for (PVirtualNode n = aNode; n && n != FRoot; n = n->Parent) {
        // The lookup comes after s's height has been added, because a cached top is the top of s.
        // For row 40 of a flat list of rows 20 high, the walk back reaches row 32, known at 640,
        // with 160 gathered, and returns 800.
        Integer above = 0; // n's top below s's
        for (PVirtualNode s = n; s; s = s->PrevSibling) {
            if (s != n)
                above += VisibleHeightOf(s);
            if (const auto known = FPositionCacheTops.constFind(s); known != FPositionCacheTops.cend())
                return known.value() + above + top;
        }
        // No cached row on this level: all earlier siblings are counted, then the parent's own
        // row, which lies above its first child.
        top += above;
        if (n->Parent != FRoot)
            top += n->Parent->NodeHeight;
    }
    return top;
}

// The path of sibling indexes from the root: tree order is their lexical order.
static void TreePathOf(PVirtualNode aNode, std::vector<Cardinal> &aPath)
{
    // The root has no parent and so stays out of the path. The first child of the third top-level
    // node gets 2, 0.
    aPath.clear();
    for (PVirtualNode n = aNode; n && n->Parent; n = n->Parent)
        aPath.push_back(n->Index);
    std::reverse(aPath.begin(), aPath.end());
}

// FSelection is kept in the order of selecting; this returns a copy in tree order and leaves the
// original alone.
std::vector<PVirtualNode> TBaseVirtualTree::GetSortedSelection() const
{
    std::vector<PVirtualNode> r = FSelection;
    if (r.size() < 2)
        return r;
    std::vector<std::pair<std::vector<Cardinal>, PVirtualNode>> keyed;
    keyed.reserve(r.size());
    for (PVirtualNode n : r) {
        keyed.emplace_back(std::vector<Cardinal>(), n);
        TreePathOf(n, keyed.back().first);
    }
    // Pairs compare by path first. A parent's path is the beginning of its child's, and the
    // shorter one sorts first, so 2 comes before 2, 0. Two nodes never share a path, so the
    // pointers do not decide.
    std::sort(keyed.begin(), keyed.end());
    for (size_t i = 0; i < keyed.size(); ++i)
        r[i] = keyed[i].second;
    return r;
}

PVirtualNode TBaseVirtualTree::GetFirstSelected() const
{
    const auto s = GetSortedSelection();
    return s.empty() ? nullptr : s.front();
}

// Each call sorts the selection anew, so a loop over many selected nodes is cheaper over one
// GetSortedSelection. A node that is not selected has no next one.
PVirtualNode TBaseVirtualTree::GetNextSelected(PVirtualNode aNode) const
{
    const auto s = GetSortedSelection();
    auto it = std::find(s.begin(), s.end(), aNode);
    if (it == s.end() || ++it == s.end())
        return nullptr;
    return *it;
}

// Looks through the nodes that exist in tree order, hidden and collapsed ones included, without
// initialising them.
PVirtualNode TBaseVirtualTree::GetFirstChecked(TCheckState aState) const
{
    for (PVirtualNode n = GetFirst(); n; n = GetNext(n))
        if (n->CheckState == aState)
            return n;
    return nullptr;
}

PVirtualNode TBaseVirtualTree::GetNextChecked(PVirtualNode aNode, TCheckState aState) const
{
    for (PVirtualNode n = GetNext(aNode); n; n = GetNext(n))
        if (n->CheckState == aState)
            return n;
    return nullptr;
}

// ---------------------------------------------------------------- states

bool TBaseVirtualTree::Expanded(PVirtualNode aNode) const
{
    return aNode && (aNode->States & vsExpanded);
}

// Opens or closes a node: the owner may refuse beforehand, then flag and heights change together,
// and the owner hears of it last, with the totals already right. A node without children does not
// open.
void TBaseVirtualTree::SetExpanded(PVirtualNode aNode, bool aValue)
{
    if (!aNode || aNode == FRoot || Expanded(aNode) == aValue || (aNode->States & vsToggling))
        return;
    InitNode(aNode);
    if (Expanded(aNode) == aValue)
        return; // the owner's initialisation did it
    if (aValue) {
        // The children are made before the owner is asked, so they exist even when OnExpanding
        // refuses.
        InitChildren(aNode);
        if (aNode->ChildCount == 0 && !(aNode->States & vsHasChildren))
            return;
        if (!DoExpanding(aNode))
            return;
        aNode->States |= vsToggling;
        Integer h = 0;
        // The children's heights are added up now, because changes below a collapsed node were not
        // carried into its total. Hidden children count 0.
        for (PVirtualNode c = aNode->FirstChild; c; c = c->NextSibling)
            h += VisibleHeightOf(c);
        aNode->States |= vsExpanded;
        AdjustTotalHeight(aNode, h);
        aNode->States &= ~vsToggling;
        InvalidateCache();
        UpdateScrollBars();
        Invalidate();
        DoExpanded(aNode);
        if ((FOptions->AutoOptions() & toAutoScrollOnExpand) && FUpdateCount == 0 && NodeShown(aNode) &&
            aNode->LastChild) {
            // As many children as fit come into view, the node itself staying on screen.
            const Integer top = GetNodeTop(aNode);
            const Integer rows = RowsRect().Height();
            const Integer bottom = top + aNode->TotalHeight;
            // With 200 of rows in the window, a node at 300 and a total of 100 ends at 400, and an
            // offset of 200 brings its last child to the bottom edge. With a total of 400 the
            // bottom would ask for 500, so the node's own top of 300 wins and it stays on screen.
            if (bottom > FScrollTop + rows)
                SetScrollTop(std::min(top, bottom - rows));
        }
    } else {
        if (!DoCollapsing(aNode))
            return;
        aNode->States |= vsToggling;
        // While open, the total above the node's own height is what its shown children take, so
        // taking it off leaves just the node's row. The children keep their own states and open
        // again as they were.
        const Integer h = aNode->TotalHeight - aNode->NodeHeight;
        aNode->States &= ~vsExpanded;
        AdjustTotalHeight(aNode, -h);
        aNode->States &= ~vsToggling;
        InvalidateCache();
        SetScrollTop(FScrollTop);
        UpdateScrollBars();
        Invalidate();
        DoCollapsed(aNode);
    }
}

void TBaseVirtualTree::ToggleNode(PVirtualNode aNode)
{
    if (aNode)
        SetExpanded(aNode, !Expanded(aNode));
}

void TBaseVirtualTree::FullExpand(PVirtualNode aNode)
{
    BeginUpdate();
    // stop is the first node after the subtree: the next sibling, or else that of the nearest
    // ancestor that has one. It stays null when the subtree ends the tree, and the walk then runs
    // to the last node.
    PVirtualNode stop = aNode ? GetNextSibling(aNode) : nullptr;
    if (aNode && !aNode->NextSibling)
        for (PVirtualNode p = aNode->Parent; p && p != FRoot && !stop; p = p->Parent)
            stop = p->NextSibling;
    // Expanding makes the claimed children, and GetNext then steps into them, so levels that did
    // not exist at the start are opened as well.
    for (PVirtualNode n = aNode ? aNode : GetFirst(); n && n != stop; n = GetNext(n)) {
        InitNode(n);
        if (HasChildren(n))
            SetExpanded(n, true);
    }
    EndUpdate();
}

void TBaseVirtualTree::FullCollapse(PVirtualNode aNode)
{
    BeginUpdate();
    PVirtualNode stop = aNode ? aNode->NextSibling : nullptr;
    if (aNode && !aNode->NextSibling)
        for (PVirtualNode p = aNode->Parent; p && p != FRoot && !stop; p = p->Parent)
            stop = p->NextSibling;
    // Nodes inside collapsed parents are visited too, so opening a parent later shows its subtree
    // fully closed.
    for (PVirtualNode n = aNode ? aNode : GetFirst(); n && n != stop; n = GetNext(n))
        if (n->States & vsExpanded)
            SetExpanded(n, false);
    EndUpdate();
}

bool TBaseVirtualTree::IsVisible(PVirtualNode aNode) const
{
    return aNode && (aNode->States & vsVisible);
}

// The flag and the height change in step, using TotalHeight directly so the amount does not depend
// on which is done first. The node's children keep their own flags.
void TBaseVirtualTree::SetIsVisible(PVirtualNode aNode, bool aValue)
{
    if (!aNode || aNode == FRoot || IsVisible(aNode) == aValue)
        return;
    PVirtualNode parent = aNode->Parent;
    if (aValue) {
        aNode->States |= vsVisible;
        ChildHeightChanged(parent, aNode->TotalHeight);
    } else {
        ChildHeightChanged(parent, -aNode->TotalHeight);
        aNode->States &= ~vsVisible;
    }
    InvalidateCache();
    SetScrollTop(FScrollTop);
    UpdateScrollBars();
    Invalidate();
}

bool TBaseVirtualTree::IsDisabled(PVirtualNode aNode) const
{
    return aNode && (aNode->States & vsDisabled);
}

void TBaseVirtualTree::SetIsDisabled(PVirtualNode aNode, bool aValue)
{
    if (!aNode || aNode == FRoot || IsDisabled(aNode) == aValue)
        return;
    if (aValue)
        aNode->States |= vsDisabled;
    else
        aNode->States &= ~vsDisabled;
    InvalidateNode(aNode);
}

Integer TBaseVirtualTree::NodeHeight(PVirtualNode aNode) const
{
    return aNode ? aNode->NodeHeight : 0;
}

void TBaseVirtualTree::SetNodeHeight(PVirtualNode aNode, Integer aValue)
{
    if (!aNode || aNode == FRoot)
        return;
    aValue = std::max<Integer>(0, aValue);
    const Integer delta = aValue - aNode->NodeHeight;
    if (delta == 0)
        return;
    aNode->NodeHeight = aValue;
    // The totals are corrected at once even inside an update, because lookups in between rely on
    // them. Scrolling and painting wait for EndUpdate.
    AdjustTotalHeight(aNode, delta);
    if (FUpdateCount == 0) {
        SetScrollTop(FScrollTop);
        UpdateScrollBars();
        Invalidate();
    }
}

// Applies to nodes made from now on; existing ones keep their height. At least 1, so a new row
// always has some height.
void TBaseVirtualTree::SetDefaultNodeHeight(Integer aValue)
{
    FDefaultNodeHeight = std::max<Integer>(1, aValue);
}

void TBaseVirtualTree::SetIndent(Integer aValue)
{
    FIndent = std::max<Integer>(0, aValue);
    Invalidate();
}

void TBaseVirtualTree::SetMargin(Integer aValue)
{
    FMargin = std::max<Integer>(0, aValue);
    Invalidate();
}

void TBaseVirtualTree::SetTextMargin(Integer aValue)
{
    FTextMargin = std::max<Integer>(0, aValue);
    Invalidate();
}

void TBaseVirtualTree::SetImages(TCustomImageList *aValue)
{
    FImages = aValue;
    Invalidate();
}

void TBaseVirtualTree::SetStateImages(TCustomImageList *aValue)
{
    FStateImages = aValue;
    Invalidate();
}

void TBaseVirtualTree::SetBorderStyle(TFormBorderStyle aValue)
{
    if (aValue == FBorderStyle)
        return;
    FBorderStyle = aValue;
    FHeader->AdjustAutoSize();
    UpdateScrollBars();
    Invalidate();
}

void TBaseVirtualTree::SetScrollBarOptions(const TScrollBarOptions &aValue)
{
    ScrollBarOptions = aValue;
    UpdateScrollBars();
}

// ---------------------------------------------------------------- check marks

TCheckType TBaseVirtualTree::CheckType(PVirtualNode aNode) const
{
    return aNode ? aNode->CheckType : ctNone;
}

void TBaseVirtualTree::SetCheckType(PVirtualNode aNode, TCheckType aValue)
{
    if (!aNode || aNode == FRoot || aNode->CheckType == aValue)
        return;
    aNode->CheckType = aValue;
    // A node without a mark must not stay checked, or GetFirstChecked would still find it.
    if (aValue == ctNone)
        aNode->CheckState = csUncheckedNormal;
    // A child that joins the tracking can change what its parent should show.
    if ((FOptions->AutoOptions() & toAutoTristateTracking) && aValue == ctTriStateCheckBox)
        UpdateParentCheckState(aNode);
    InvalidateNode(aNode);
}

TCheckState TBaseVirtualTree::CheckState(PVirtualNode aNode) const
{
    return aNode ? aNode->CheckState : csUncheckedNormal;
}

// The way for changes that the owner may refuse. DoChecking takes the state by reference, so the
// value stored may be one the owner put in its place. Disabled nodes and an unchanged state are
// left alone without asking.
void TBaseVirtualTree::SetCheckState(PVirtualNode aNode, TCheckState aValue)
{
    if (!aNode || aNode == FRoot || aNode->CheckState == aValue || (aNode->States & vsDisabled))
        return;
    if (!DoChecking(aNode, aValue))
        return;
    ChangeCheckState(aNode, aValue);
    DoChecked(aNode);
}

static bool TreeIsChecked(TCheckState aState)
{
    return aState == csCheckedNormal || aState == csCheckedPressed;
}

static bool TreeIsMixed(TCheckState aState)
{
    return aState == csMixedNormal || aState == csMixedPressed;
}

// Stores the state without asking and carries it to related nodes. OnChecked is not raised here,
// so the owner hears of the node that SetCheckState was called for and not of siblings, children
// or parents changed along with it.
void TBaseVirtualTree::ChangeCheckState(PVirtualNode aNode, TCheckState aValue)
{
    // UpdateParentCheckState stops at a node marked this way, so its state is not worked out again
    // while it is being set.
    aNode->States |= vsChecking;
    aNode->CheckState = aValue;
    if (aNode->CheckType == ctRadioButton && TreeIsChecked(aValue)) {
        // One radio button of a group of siblings is on.
        for (PVirtualNode s = aNode->Parent->FirstChild; s; s = s->NextSibling)
            if (s != aNode && s->CheckType == ctRadioButton && s->CheckState != csUncheckedNormal) {
                s->CheckState = csUncheckedNormal;
                InvalidateNode(s);
            }
    }
    if ((FOptions->AutoOptions() & toAutoTristateTracking) && aNode->CheckType == ctTriStateCheckBox) {
        // Checked and unchecked go down to the children; a mixed state says nothing about any one
        // child and goes up only.
        if (!TreeIsMixed(aValue))
            SetChildrenCheckState(aNode, TreeIsChecked(aValue) ? csCheckedNormal : csUncheckedNormal);
        UpdateParentCheckState(aNode);
    }
    aNode->States &= ~vsChecking;
    InvalidateNode(aNode);
}

void TBaseVirtualTree::SetChildrenCheckState(PVirtualNode aNode, TCheckState aValue)
{
    for (PVirtualNode c = aNode->FirstChild; c; c = c->NextSibling) {
        // A child without a tri-state box, or a disabled one, keeps its state, and so does
        // everything below it.
        if (c->CheckType != ctTriStateCheckBox || (c->States & vsDisabled))
            continue;
        if (c->CheckState != aValue) {
            c->CheckState = aValue;
            InvalidateNode(c);
        }
        // Goes on even when this child already had the state, since nodes below it may differ.
        SetChildrenCheckState(c, aValue);
    }
}

// Works out each ancestor from its direct children and stops at the first one that does not
// change, as nothing above it can change then. Tracking also ends at an ancestor without a
// tri-state box.
void TBaseVirtualTree::UpdateParentCheckState(PVirtualNode aNode)
{
    for (PVirtualNode p = aNode->Parent; p && p != FRoot; p = p->Parent) {
        if (p->CheckType != ctTriStateCheckBox || (p->States & vsChecking))
            return;
        bool anyChecked = false, anyUnchecked = false;
        for (PVirtualNode c = p->FirstChild; c; c = c->NextSibling) {
            if (c->CheckType != ctTriStateCheckBox)
                continue;
            // A mixed child counts as both, so it makes its parent mixed. One checked and one
            // unchecked child do the same; two checked ones give checked. Disabled children count
            // here, though they are not changed from above.
            if (TreeIsChecked(c->CheckState))
                anyChecked = true;
            else if (TreeIsMixed(c->CheckState))
                anyChecked = anyUnchecked = true;
            else
                anyUnchecked = true;
        }
        if (!anyChecked && !anyUnchecked)
            return;
        const TCheckState s = anyChecked && anyUnchecked ? csMixedNormal : anyChecked ? csCheckedNormal
                                                                                      : csUncheckedNormal;
        if (p->CheckState == s)
            return;
        p->CheckState = s;
        InvalidateNode(p);
    }
}

// A click on a mixed box checks it, and a radio button goes on but not off by clicking.
void TBaseVirtualTree::HandleCheckClick(PVirtualNode aNode)
{
    TCheckState next = aNode->CheckState;
    switch (aNode->CheckType) {
    case ctCheckBox:
    case ctTriStateCheckBox: next = TreeIsChecked(aNode->CheckState) ? csUncheckedNormal : csCheckedNormal; break;
    case ctRadioButton: next = csCheckedNormal; break;
    default: return;
    }
    SetCheckState(aNode, next);
}

// ---------------------------------------------------------------- focus and selection

void TBaseVirtualTree::SetFocusedNode(PVirtualNode aNode)
{
    if (aNode == FRoot)
        aNode = nullptr;
    if (aNode == FFocusedNode)
        return;
    // The owner may refuse before anything has changed.
    if (!DoFocusChanging(FFocusedNode, aNode, FFocusedColumn, FFocusedColumn))
        return;
    // The old node is marked for repaint while the field still points to it. The event comes last,
    // after initialising and scrolling, and the selection is not touched.
    InvalidateNode(FFocusedNode);
    FFocusedNode = aNode;
    if (aNode) {
        InitNode(aNode);
        InvalidateNode(aNode);
        if (!(FOptions->AutoOptions() & toDisableAutoscrollOnFocus))
            ScrollIntoView(aNode, FOptions->SelectionOptions() & toCenterScrollIntoView);
    }
    DoFocusChange(FFocusedNode, FFocusedColumn);
}

// The column moves on its own, with the focused node given as both old and new node to the owner.
void TBaseVirtualTree::SetFocusedColumn(TColumnIndex aValue)
{
    if (aValue == FFocusedColumn)
        return;
    if (!DoFocusChanging(FFocusedNode, FFocusedNode, FFocusedColumn, aValue))
        return;
    FFocusedColumn = aValue;
    InvalidateNode(FFocusedNode);
    DoFocusChange(FFocusedNode, FFocusedColumn);
}

bool TBaseVirtualTree::Selected(PVirtualNode aNode) const
{
    return aNode && (aNode->States & vsSelected);
}

// Keeps the node's flag, FSelection and FSelectionCount in step, so other code should not change
// one of them alone. It raises no event and does not look at toMultiSelect; both are left to
// callers.
void TBaseVirtualTree::InternalSelect(PVirtualNode aNode, bool aValue)
{
    if (!aNode || aNode == FRoot || Selected(aNode) == aValue)
        return;
    if (aValue) {
        aNode->States |= vsSelected;
        FSelection.push_back(aNode);
    } else {
        aNode->States &= ~vsSelected;
        std::erase(FSelection, aNode);
    }
    FSelectionCount = static_cast<Cardinal>(FSelection.size());
    InvalidateNode(aNode);
}

void TBaseVirtualTree::SetSelected(PVirtualNode aNode, bool aValue)
{
    if (!aNode || aNode == FRoot || Selected(aNode) == aValue)
        return;
    // In single selection the others are dropped quietly first, so the owner hears one OnChange,
    // for the new node.
    if (aValue && !(FOptions->SelectionOptions() & toMultiSelect))
        while (!FSelection.empty())
            InternalSelect(FSelection.back(), false);
    InternalSelect(aNode, aValue);
    DoChange(aNode);
}

void TBaseVirtualTree::ClearSelection()
{
    if (FSelection.empty())
        return;
    // InternalSelect removes the node from FSelection, so the loop takes the last one each time
    // and ends with the list empty.
    while (!FSelection.empty())
        InternalSelect(FSelection.back(), false);
    DoChange(nullptr);
}

void TBaseVirtualTree::SelectAll(bool aVisibleOnly)
{
    if (!(FOptions->SelectionOptions() & toMultiSelect))
        return;
    // The visible walk initialises rows and makes claimed children of open nodes; the other one
    // covers just the nodes that exist. One OnChange with null stands for the whole change.
    for (PVirtualNode n = aVisibleOnly ? GetFirstVisible() : GetFirst(); n;
         n = aVisibleOnly ? GetNextVisible(n) : GetNext(n))
        InternalSelect(n, true);
    DoChange(nullptr);
}

void TBaseVirtualTree::SelectRange(PVirtualNode aFrom, PVirtualNode aTo)
{
    // The rows between the two, in screen order, both included.
    if (!aFrom)
        aFrom = aTo;
    // The tops put the two ends in screen order, so the range may be given either way round. The
    // old selection is replaced, and no OnChange is raised here.
    const Integer a = GetNodeTop(aFrom), b = GetNodeTop(aTo);
    if (a > b)
        std::swap(aFrom, aTo);
    while (!FSelection.empty())
        InternalSelect(FSelection.back(), false);
    for (PVirtualNode n = aFrom; n; n = GetNextVisible(n)) {
        InternalSelect(n, true);
        if (n == aTo)
            break;
    }
}

// ---------------------------------------------------------------- sorting

void TBaseVirtualTree::DoSortChildren(PVirtualNode aNode, TColumnIndex aColumn, TSortDirection aDirection)
{
    std::vector<PVirtualNode> v;
    v.reserve(aNode->ChildCount);
    for (PVirtualNode c = aNode->FirstChild; c; c = c->NextSibling)
        v.push_back(c);
    // The owner's keys are tried first, which costs one call per node; otherwise OnCompareNodes is
    // called for each comparison.
    if (!SortChildrenByKeys(v, aColumn, aDirection)) {
        const auto before = [&](PVirtualNode a, PVirtualNode b) {
            const Integer r = DoCompare(a, b, aColumn);
            // Descending turns the test round and does not reverse the result, so siblings that
            // compare equal keep their present order in both directions.
            return aDirection == sdAscending ? r < 0 : r > 0;
        };
        // Children added in order (the usual case after a load) cost one pass.
        if (std::is_sorted(v.begin(), v.end(), before))
            return;
        std::stable_sort(v.begin(), v.end(), before);
    }
    // The links and indexes are rebuilt from the sorted list. The set of children is the same, so
    // counts and heights stay right.
    PVirtualNode prev = nullptr;
    Cardinal i = 0;
    for (PVirtualNode c : v) {
        c->PrevSibling = prev;
        c->NextSibling = nullptr;
        c->Index = i++;
        if (prev)
            prev->NextSibling = c;
        prev = c;
    }
    aNode->FirstChild = v.empty() ? nullptr : v.front();
    aNode->LastChild = prev;
}

// Returns false when a key is missing for any node, and leaves aNodes untouched then, because the
// work is done in a separate list. The caller falls back to comparing nodes.
bool TBaseVirtualTree::SortChildrenByKeys(std::vector<PVirtualNode> &aNodes, TColumnIndex aColumn, TSortDirection aDirection)
{
    if (!OnGetSortKey)
        return false;
    std::vector<std::pair<TVTSortKey, PVirtualNode>> keyed(aNodes.size());
    size_t ordered = 0;
    for (size_t i = 0; i < aNodes.size(); ++i) {
        bool have = false;
        keyed[i].second = aNodes[i];
        OnGetSortKey(this, aNodes[i], aColumn, keyed[i].first, have);
        if (!have)
            return false;
        if (keyed[i].first.Order >= 0)
            ++ordered;
    }
    // Places among siblings stand for their texts only when every sibling has one.
    const bool byOrder = ordered == keyed.size();
    // Some siblings have a place and some do not, so all must be compared by text. With orders 0,
    // 1 and -1 the first two are asked again with TextWanted set, and their Order is made -1 like
    // the third.
    if (!byOrder && ordered > 0)
        for (auto &[key, node] : keyed) {
            if (key.Order < 0)
                continue;
            bool have = false;
            key = TVTSortKey();
            key.TextWanted = true;
            OnGetSortKey(this, node, aColumn, key, have);
            if (!have)
                return false;
            key.Order = -1;
        }
    const auto before = [aDirection, byOrder](const std::pair<TVTSortKey, PVirtualNode> &a, const std::pair<TVTSortKey, PVirtualNode> &b) {
        // Exchanging the two sides for descending keeps equal keys in their present order, as the
        // stable sort expects a strict before.
        const TVTSortKey &x = aDirection == sdAscending ? a.first : b.first;
        const TVTSortKey &y = aDirection == sdAscending ? b.first : a.first;
        if (x.Rank != y.Rank)
            return x.Rank < y.Rank;
        return byOrder ? x.Order < y.Order : x.Text < y.Text;
    };
    if (!std::is_sorted(keyed.begin(), keyed.end(), before))
        std::stable_sort(keyed.begin(), keyed.end(), before);
    for (size_t i = 0; i < aNodes.size(); ++i)
        aNodes[i] = keyed[i].second;
    return true;
}

void TBaseVirtualTree::Sort(PVirtualNode aNode, TColumnIndex aColumn, TSortDirection aDirection, bool aDoInit)
{
    if (!aNode)
        aNode = FRoot;
    // Only rows added in their places mark their parent ordered: a sort may have used the
    // rows' texts, which change without the tree knowing.
    aNode->States &= ~vsChildrenOrdered;
    if (aNode->ChildCount < 2)
        return;
    // The init handler runs for each child before the owner is asked to compare or give keys.
    if (aDoInit)
        for (PVirtualNode c = aNode->FirstChild; c; c = c->NextSibling)
            InitNode(c);
    DoSortChildren(aNode, aColumn, aDirection);
    InvalidateCache();
    if (aNode == FRoot || NodeShown(aNode))
        Invalidate();
}

void TBaseVirtualTree::SortTree(TColumnIndex aColumn, TSortDirection aDirection, bool aDoInit)
{
    // Every node whose children exist, parents before their children.
    std::vector<PVirtualNode> parents{FRoot};
    // Children that are merely claimed are not made for the sort. They are sorted when they arrive
    // if the auto sort covers them, or by a later call.
    for (size_t i = 0; i < parents.size(); ++i) {
        PVirtualNode p = parents[i];
        Sort(p, aColumn, aDirection, aDoInit);
        for (PVirtualNode c = p->FirstChild; c; c = c->NextSibling)
            if (c->ChildCount > 0)
                parents.push_back(c);
    }
}

// ---------------------------------------------------------------- owner hooks

void TBaseVirtualTree::DoInitNode(PVirtualNode aParent, PVirtualNode aNode, TVirtualNodeInitStates &aInitStates)
{
    if (OnInitNode)
        OnInitNode(this, aParent, aNode, aInitStates);
}

void TBaseVirtualTree::DoInitChildren(PVirtualNode aNode, Cardinal &aChildCount)
{
    if (OnInitChildren)
        OnInitChildren(this, aNode, aChildCount);
}

void TBaseVirtualTree::DoFreeNode(PVirtualNode aNode)
{
    if (OnFreeNode)
        OnFreeNode(this, aNode);
}

Integer TBaseVirtualTree::DoGetImageIndex(PVirtualNode aNode, TVTImageKind aKind, TColumnIndex aColumn,
                                          bool &aGhosted)
{
    // Without a handler, or when it sets nothing, -1 is returned.
    Integer index = -1;
    if (OnGetImageIndex)
        OnGetImageIndex(this, aNode, aKind, aColumn, aGhosted, index);
    return index;
}

// Without a handler all nodes compare equal, and the stable sort then leaves the order alone.
Integer TBaseVirtualTree::DoCompare(PVirtualNode aNode1, PVirtualNode aNode2, TColumnIndex aColumn)
{
    Integer r = 0;
    if (OnCompareNodes)
        OnCompareNodes(this, aNode1, aNode2, aColumn, r);
    return r;
}

// A read-only tree refuses without asking the owner. aNewState is passed on by reference, so the
// handler may change the state as well as refuse it.
bool TBaseVirtualTree::DoChecking(PVirtualNode aNode, TCheckState &aNewState)
{
    bool allowed = !(FOptions->MiscOptions() & toReadOnly);
    if (allowed && OnChecking)
        OnChecking(this, aNode, aNewState, allowed);
    return allowed;
}

void TBaseVirtualTree::DoChecked(PVirtualNode aNode)
{
    if (OnChecked)
        OnChecked(this, aNode);
}

bool TBaseVirtualTree::DoExpanding(PVirtualNode aNode)
{
    bool allowed = true;
    if (OnExpanding)
        OnExpanding(this, aNode, allowed);
    return allowed;
}

void TBaseVirtualTree::DoExpanded(PVirtualNode aNode)
{
    if (OnExpanded)
        OnExpanded(this, aNode);
}

bool TBaseVirtualTree::DoCollapsing(PVirtualNode aNode)
{
    bool allowed = true;
    if (OnCollapsing)
        OnCollapsing(this, aNode, allowed);
    return allowed;
}

void TBaseVirtualTree::DoCollapsed(PVirtualNode aNode)
{
    if (OnCollapsed)
        OnCollapsed(this, aNode);
}

bool TBaseVirtualTree::DoFocusChanging(PVirtualNode aOld, PVirtualNode aNew, TColumnIndex aOldColumn,
                                       TColumnIndex aNewColumn)
{
    bool allowed = true;
    if (OnFocusChanging)
        OnFocusChanging(this, aOld, aNew, aOldColumn, aNewColumn, allowed);
    return allowed;
}

void TBaseVirtualTree::DoFocusChange(PVirtualNode aNode, TColumnIndex aColumn)
{
    if (OnFocusChanged)
        OnFocusChanged(this, aNode, aColumn);
}

void TBaseVirtualTree::DoChange(PVirtualNode aNode)
{
    if (OnChange)
        OnChange(this, aNode);
}

void TBaseVirtualTree::DoStructureChange(PVirtualNode aNode, TChangeReason aReason)
{
    if (OnStructureChange)
        OnStructureChange(this, aNode, aReason);
}

void TBaseVirtualTree::DoNodeClick(const THitInfo &aHitInfo)
{
    if (OnNodeClick)
        OnNodeClick(this, aHitInfo);
}

void TBaseVirtualTree::DoNodeDblClick(const THitInfo &aHitInfo)
{
    if (OnNodeDblClick)
        OnNodeDblClick(this, aHitInfo);
}

void TBaseVirtualTree::DoHeaderClick(const TVTHeaderHitInfo &aHitInfo)
{
    // The sender is the header here, while the other events in this section pass the tree.
    if (OnHeaderClick)
        OnHeaderClick(FHeader.get(), aHitInfo);
}

// Zero stands for a match, so without a handler this base version accepts any node; the string
// tree replaces that case with a comparison of the text.
Integer TBaseVirtualTree::DoIncrementalSearch(PVirtualNode aNode, const QString &aText)
{
    Integer r = 0;
    if (OnIncrementalSearch)
        OnIncrementalSearch(this, aNode, aText, r);
    return r;
}

void TBaseVirtualTree::DoGetCellIsEmpty(PVirtualNode, TColumnIndex, bool &aIsEmpty)
{
    aIsEmpty = false;
}

// The base tree has no text to measure and counts just the margins; the string tree adds the
// text's width.
Integer TBaseVirtualTree::DoGetNodeWidth(PVirtualNode, TColumnIndex, TCanvas *)
{
    return 2 * FTextMargin;
}

QString TBaseVirtualTree::DoGetNodeHint(PVirtualNode aNode, TColumnIndex aColumn,
                                        TVTTooltipLineBreakStyle &aLineBreakStyle)
{
    QString hint;
    if (OnGetHint)
        OnGetHint(this, aNode, aColumn, aLineBreakStyle, hint);
    return hint;
}

QString TBaseVirtualTree::DoGetNodeTooltip(PVirtualNode, TColumnIndex)
{
    return QString();
}

bool TBaseVirtualTree::CanAutoScroll()
{
    return (FOptions->AutoOptions() & toAutoScroll) != 0;
}

void TBaseVirtualTree::DoMeasureItem(TCanvas &aCanvas, PVirtualNode aNode, Integer &aNodeHeight)
{
    if (OnMeasureItem)
        OnMeasureItem(this, aCanvas, aNode, aNodeHeight);
}

// Dragging is refused unless the owner allows it, the opposite of the expanding, collapsing and
// focus questions, which start as allowed.
bool TBaseVirtualTree::DoDragAllowed(PVirtualNode aNode, TColumnIndex aColumn)
{
    bool allowed = false;
    if (OnDragAllowed)
        OnDragAllowed(this, aNode, aColumn, allowed);
    return allowed;
}

bool TBaseVirtualTree::CanEdit(PVirtualNode aNode, TColumnIndex aColumn)
{
    // The owner is asked last: an editable tree that is not read-only and a node that is not
    // disabled come first, and OnEditing can refuse but not override them.
    if (!aNode || !(FOptions->MiscOptions() & toEditable) || (FOptions->MiscOptions() & toReadOnly) ||
        (aNode->States & vsDisabled))
        return false;
    bool allowed = true;
    if (OnEditing)
        OnEditing(this, aNode, aColumn, allowed);
    return allowed;
}
