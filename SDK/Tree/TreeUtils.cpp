/*
 * Walks trees by sibling links or in whole-tree order to find, check and focus nodes, and records
 * expansion so that it can be replayed on rebuilt nodes. TExpandStorage keeps two records: a tree
 * of keys for the expanded nodes, and the key path from the root level down to the focused node.
 * StoreExpandList has to run while the old nodes still exist; ReStoreExpandList then matches the
 * keys level by level among the new ones. Keys come from GetNodeElementObject, so the store needs
 * a tree whose node data is one pointer, as SetupFlatList arranges.
 */
#include "SDK/Tree/TreeUtils.h"

#include "SDK/Tree/ExVSTree.h"

#include <QFontMetrics>

#include <algorithm>
#include <cstring>

PVirtualNode FindNodeByIndex(TBaseVirtualTree *aTree, Integer aIndex, PVirtualNode aStart)
{
    if (!aTree || aIndex < 0)
        return nullptr;
    PVirtualNode n = aStart;
    // With 10 root nodes, index 7 is above 10 / 2, so the walk goes back from the last node (9, 8,
    // 7); index 5 is not, so it goes forward from the first.
    if (!n)
        n = static_cast<Cardinal>(aIndex) > aTree->RootNodeCount() / 2 ? aTree->GetLastChild(nullptr)
                                                                       : aTree->GetFirstChild(nullptr);
    if (!n)
        return nullptr;
    // Indexes rise along NextSibling, so one comparison settles the direction, and aStart may lie
    // on either side of the wanted node. An index past the end runs off the siblings and gives
    // nullptr.
    const bool forward = static_cast<Integer>(n->Index) < aIndex;
    for (; n; n = forward ? n->NextSibling : n->PrevSibling)
        if (static_cast<Integer>(n->Index) == aIndex)
            return n;
    return nullptr;
}

bool TreeHasParentNodes(TBaseVirtualTree *aTree)
{
    if (!aTree)
        return false;
    for (PVirtualNode n = aTree->GetFirst(); n; n = aTree->GetNext(n))
        if (aTree->HasChildren(n))
            return true;
    return false;
}

void UpdateTreeCheckPaintOption(TBaseVirtualTree *aTree)
{
    // The cast also fails for nullptr, so this covers a missing tree too.
    if (!dynamic_cast<TCustomVirtualStringTree *>(aTree))
        return;
    TVTPaintOptions o = aTree->TreeOptions().PaintOptions();
    if (TreeHasParentNodes(aTree))
        o |= toShowRoot;
    else
        o &= ~toShowRoot;
    aTree->TreeOptions().SetPaintOptions(o);
}

void *GetNodeElementObject(TBaseVirtualTree *aTree, PVirtualNode aNode)
{
    // The size is the only test made: a caller must know that pointer-sized node data really holds
    // a pointer.
    if (!aTree || aTree->NodeDataSize() != static_cast<Integer>(sizeof(void *)))
        return nullptr;
    void *data = aTree->GetNodeData(aNode);
    if (!data)
        return nullptr;
    void *object = nullptr;
    std::memcpy(&object, data, sizeof(void *));
    return object;
}

void FocusAndSelectNode(TBaseVirtualTree *aTree, PVirtualNode aNode)
{
    if (!aTree)
        return;
    // Clearing first leaves aNode as the sole selected node; with a null aNode, both selection and
    // focus end up empty.
    aTree->ClearSelection();
    aTree->SetFocusedNode(aNode);
    if (aNode)
        aTree->SetSelected(aNode, true);
}

void FocusNextOrPrevNode(TBaseVirtualTree *aTree)
{
    if (!aTree || !aTree->FocusedNode())
        return;
    PVirtualNode f = aTree->FocusedNode();
    PVirtualNode next = aTree->GetNext(f);
    // When the focused node is the only one, both lookups give nullptr, and the call below clears
    // focus and selection.
    if (!next)
        next = aTree->GetPrevious(f);
    FocusAndSelectNode(aTree, next);
}

namespace {

// Radio buttons and nodes without a check type don't count, so the check helpers below pass over
// them.
bool TreeUtilsHasCheckBox(PVirtualNode aNode)
{
    return aNode->CheckType == ctTriStateCheckBox || aNode->CheckType == ctCheckBox;
}

} // namespace

bool AreAllNodesChecked(TBaseVirtualTree *aTree)
{
    if (!aTree)
        return false;
    bool any = false;
    for (PVirtualNode n = aTree->GetFirst(); n; n = aTree->GetNext(n)) {
        if (!TreeUtilsHasCheckBox(n))
            continue;
        any = true;
        // A mixed tri-state box counts as unchecked, and the first such node ends the walk.
        if (n->CheckState != csCheckedNormal)
            return false;
    }
    return any;
}

void SetAllNodesChecked(TBaseVirtualTree *aTree, bool aChecked)
{
    if (!aTree)
        return;
    // The update bracket makes the tree treat the many state changes as one batch; each
    // BeginUpdate needs its EndUpdate.
    aTree->BeginUpdate();
    for (PVirtualNode n = aTree->GetFirst(); n; n = aTree->GetNext(n))
        if (TreeUtilsHasCheckBox(n))
            aTree->SetCheckState(n, aChecked ? csCheckedNormal : csUncheckedNormal);
    aTree->EndUpdate();
}

// Looks at direct children only, not at deeper levels; a null aNode means the root level.
bool AreAllChildrenChecked(TBaseVirtualTree *aTree, PVirtualNode aNode)
{
    if (!aTree)
        return false;
    bool any = false;
    for (PVirtualNode n = aTree->GetFirstChild(aNode); n; n = n->NextSibling) {
        if (!TreeUtilsHasCheckBox(n))
            continue;
        any = true;
        if (n->CheckState != csCheckedNormal)
            return false;
    }
    return any;
}

void SetAllChildrenChecked(TBaseVirtualTree *aTree, PVirtualNode aNode, bool aChecked)
{
    if (!aTree)
        return;
    aTree->BeginUpdate();
    for (PVirtualNode n = aTree->GetFirstChild(aNode); n; n = n->NextSibling)
        if (TreeUtilsHasCheckBox(n))
            aTree->SetCheckState(n, aChecked ? csCheckedNormal : csUncheckedNormal);
    aTree->EndUpdate();
}

// ---------------------------------------------------------------- expanded-node storage

TExpandStorageElement *TExpandStorageElement::AddChild(void *aData)
{
    if (!FChildList)
        FChildList = std::make_unique<std::vector<std::unique_ptr<TExpandStorageElement>>>();
    // Each element is allocated on its own, so the returned pointer stays valid when the vector
    // grows, which StoreChildren relies on while it recurses.
    FChildList->push_back(std::make_unique<TExpandStorageElement>(aData));
    return FChildList->back().get();
}

TExpandStorageElement *TExpandStorageElement::GetExpandStorageElByIndex(Integer aIndex) const
{
    if (!FChildList || aIndex < 0 || aIndex >= Count())
        return nullptr;
    return (*FChildList)[static_cast<size_t>(aIndex)].get();
}

TExpandStorage::TExpandStorage(TBaseVirtualTree *aTree, TGetCompareObj aGetCompareObj)
    : FTree(aTree), FGetCompareObj(aGetCompareObj)
{
}

TExpandStorageElement *TExpandStorage::GetExpandStorageElByIndex(Integer aIndex) const
{
    if (aIndex < 0 || aIndex >= Count())
        return nullptr;
    return FRootList[static_cast<size_t>(aIndex)].get();
}

// Keys are compared by address, so the objects behind them must survive the rebuild of the tree.
// The compare function is also called with nullptr for a node without an object and has to accept
// that.
void *TExpandStorage::KeyOf(PVirtualNode aNode) const
{
    void *object = GetNodeElementObject(FTree, aNode);
    return FGetCompareObj ? FGetCompareObj(object) : object;
}

PVirtualNode TExpandStorage::ChildWithKey(PVirtualNode aParent, void *aKey) const
{
    // A node that stands for nothing has nothing to be found again by.
    if (!aKey)
        return nullptr;
    // If siblings share a key, the first one wins.
    for (PVirtualNode c = FTree->GetFirstChild(aParent); c; c = c->NextSibling)
        if (KeyOf(c) == aKey)
            return c;
    return nullptr;
}

void TExpandStorage::StoreChildren(PVirtualNode aNode, TExpandStorageElement *aElement)
{
    // A collapsed child is skipped with its whole subtree, so expanded nodes hidden beneath it are
    // not remembered.
    for (PVirtualNode c = FTree->GetFirstChild(aNode); c; c = c->NextSibling)
        if (FTree->Expanded(c))
            StoreChildren(c, aElement->AddChild(KeyOf(c)));
}

void TExpandStorage::StoreExpandList()
{
    if (!FTree)
        return;
    FSelectedToRoot.clear();
    // The walk climbs from the focused node: for C inside B inside A it collects C, B, A, and the
    // reversal below turns that into A, B, C, the order in which the restore descends.
    for (PVirtualNode n = FTree->FocusedNode(); n && n != FTree->RootNode(); n = n->Parent)
        FSelectedToRoot.push_back(KeyOf(n));
    std::reverse(FSelectedToRoot.begin(), FSelectedToRoot.end());
    for (PVirtualNode n = FTree->GetFirstChild(nullptr); n; n = n->NextSibling)
        if (FTree->Expanded(n)) {
            FRootList.push_back(std::make_unique<TExpandStorageElement>(KeyOf(n)));
            StoreChildren(n, FRootList.back().get());
        }
}

void TExpandStorage::RestoreChildren(PVirtualNode aNode, const TExpandStorageElement *aElement)
{
    for (Integer i = 0; i < aElement->Count(); ++i) {
        const TExpandStorageElement *e = aElement->GetExpandStorageElByIndex(i);
        // A key that is no longer found drops its stored subtree, while its siblings are still
        // restored.
        if (PVirtualNode c = ChildWithKey(aNode, e->Root())) {
            FTree->SetExpanded(c, true);
            RestoreChildren(c, e);
        }
    }
}

void TExpandStorage::ReStoreExpandList()
{
    if (!FTree)
        return;
    for (const auto &e : FRootList)
        if (PVirtualNode n = ChildWithKey(nullptr, e->Root())) {
            FTree->SetExpanded(n, true);
            RestoreChildren(n, e.get());
        }
    PVirtualNode current = FTree->RootNode();
    // A key without a match leaves current where it is, and the next key is tried under the same
    // node. If B is gone from the path A, B, C, then C is sought under A, and failing that the
    // focus lands on A.
    for (void *key : FSelectedToRoot)
        if (PVirtualNode c = ChildWithKey(current, key))
            current = c;
    // Still being at the root means that no key matched, so the present focus is kept.
    if (current != FTree->RootNode()) {
        FTree->SetFocusedNode(current);
        FTree->SetSelected(current, true);
    }
}

void SetupFlatList(TExVSTree *aTree, const TFlatListLayout &aLayout)
{
    aTree->SetNodeDataSize(sizeof(void *));
    aTree->SetDefaultNodeHeight(aLayout.NodeHeight);
    aTree->SetEmptyCaption(aLayout.EmptyCaption);
    aTree->TreeOptions().SetSelectionOptions(toFullRowSelect | toMultiSelect | toRightClickSelect);
    aTree->TreeOptions().SetPaintOptions(toShowHorzGridLines | toShowVertGridLines | toShowDropmark | toThemeAware);
    for (Integer i = 0; i < aLayout.ColumnCount; ++i) {
        const TFlatListColumn &def = aLayout.Columns[i];
        TVirtualTreeColumn *col = aTree->Header().Columns().Add();
        col->SetText(QString::fromUtf16(def.Caption));
        col->SetWidth(def.Width);
        col->Hint = QString::fromUtf16(def.Hint);
    }
    // The layout's Hidden, Text and Sort are positions in its Columns array; they fit the header
    // only if it had no columns before the loop above.
    TVirtualTreeColumn *hidden = aTree->Header().Columns()[aLayout.Hidden];
    hidden->SetOptions(hidden->Options() & ~coVisible);
    aTree->Header().SetOptions(aTree->Header().Options() | hoVisible | hoShowSortGlyphs);
    aTree->Header().SetMainColumn(aLayout.Text);
    aTree->Header().SetAutoSizeIndex(aLayout.Text);
    aTree->Header().SetSortColumn(aLayout.Sort);
    aTree->Header().SetSortDirection(sdDescending);
}

void FitColumnsToBoldSamples(TExVSTree *aTree, const std::vector<std::pair<Integer, QString>> &aSamples)
{
    QFont bold = aTree->Font().ToQFont();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    // With a text margin of 4 the padding is 3 * 4 + 8 = 20, so a sample 70 wide asks for 90: a
    // column of 80 grows to 90, and one of 120 stays, since columns are never narrowed here.
    const Integer padding = 3 * aTree->TextMargin() + 8;
    for (const auto &[index, sample] : aSamples) {
        TVirtualTreeColumn *col = aTree->Header().Columns()[index];
        col->SetWidth(std::max(col->Width(), Integer(fm.horizontalAdvance(sample)) + padding));
    }
}
