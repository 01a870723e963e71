#pragma once
// Helpers for the trees of the windows: finding, focusing and checking nodes, the root-lines
// option, the object a node stands for; and a store of which nodes are expanded and which
// one has the focus, keyed by the objects the nodes stand for, so that both come back after
// the tree was built anew.
#include "SDK/Tree/VirtualTrees.h"

#include <memory>
#include <utility>
#include <vector>

// The root-level node with that index, or nullptr; the walk starts at aStart, else at the
// nearer end of the root level.
PVirtualNode FindNodeByIndex(TBaseVirtualTree *aTree, Integer aIndex, PVirtualNode aStart = nullptr);
bool TreeHasParentNodes(TBaseVirtualTree *aTree);
// Root lines and buttons shown exactly when some node has children.
void UpdateTreeCheckPaintOption(TBaseVirtualTree *aTree);
// The object a node holds when the tree's node data is one pointer; nullptr otherwise.
void *GetNodeElementObject(TBaseVirtualTree *aTree, PVirtualNode aNode);
void FocusAndSelectNode(TBaseVirtualTree *aTree, PVirtualNode aNode);
// Focuses and selects the node after the focused one, or the one before it at the end.
void FocusNextOrPrevNode(TBaseVirtualTree *aTree);
// Whether there is a node with a check box and every such node is checked.
bool AreAllNodesChecked(TBaseVirtualTree *aTree);
void SetAllNodesChecked(TBaseVirtualTree *aTree, bool aChecked);
bool AreAllChildrenChecked(TBaseVirtualTree *aTree, PVirtualNode aNode);
void SetAllChildrenChecked(TBaseVirtualTree *aTree, PVirtualNode aNode, bool aChecked);

// A column of a flat message list: its caption, width at 96 PPI and hint.
class TExVSTree;

struct TFlatListColumn
{
    const char16_t *Caption;
    Integer Width;
    const char16_t *Hint;
};
// What a flat message list looks like: one pointer of data per row, full-row multiple
// selection, a grid both ways, these columns in order with aHidden kept (hidden) for stored
// layouts, aText taking what width is left, and the rows sorted by aSort, newest first.
struct TFlatListLayout
{
    const TFlatListColumn *Columns;
    Integer ColumnCount;
    Integer Hidden;
    Integer Text;
    Integer Sort;
    Integer NodeHeight;
    QString EmptyCaption;
};
void SetupFlatList(TExVSTree *aTree, const TFlatListLayout &aLayout);
// Widens the columns to fit these sample texts drawn in the tree's font made bold.
void FitColumnsToBoldSamples(TExVSTree *aTree, const std::vector<std::pair<Integer, QString>> &aSamples);

// Turns a node's object into the key the store compares (the catalogue trees give the
// element their node objects hold).
using TGetCompareObj = void *(*)(void *aObj);

class TExpandStorageElement
{
public:
    explicit TExpandStorageElement(void *aRoot) : FRoot(aRoot) {}
    TExpandStorageElement *AddChild(void *aData);
    Integer Count() const { return FChildList ? static_cast<Integer>(FChildList->size()) : 0; }
    TExpandStorageElement *GetExpandStorageElByIndex(Integer aIndex) const;
    void *Root() const { return FRoot; }
    bool Focused() const { return FFocused; }

private:
    std::unique_ptr<std::vector<std::unique_ptr<TExpandStorageElement>>> FChildList;
    void *FRoot;
    bool FFocused = false;
};

class TExpandStorage
{
public:
    TExpandStorage(TBaseVirtualTree *aTree, TGetCompareObj aGetCompareObj);
    // Remembers the expanded nodes and the path to the focused one (once per object).
    void StoreExpandList();
    // Expands the nodes of the same keys again and focuses the node the path leads to.
    void ReStoreExpandList();
    Integer Count() const { return static_cast<Integer>(FRootList.size()); }
    TExpandStorageElement *GetExpandStorageElByIndex(Integer aIndex) const;
    const std::vector<void *> &SelectedToRoot() const { return FSelectedToRoot; }

private:
    void *KeyOf(PVirtualNode aNode) const;
    PVirtualNode ChildWithKey(PVirtualNode aParent, void *aKey) const;
    void StoreChildren(PVirtualNode aNode, TExpandStorageElement *aElement);
    void RestoreChildren(PVirtualNode aNode, const TExpandStorageElement *aElement);

    std::vector<std::unique_ptr<TExpandStorageElement>> FRootList;
    std::vector<void *> FSelectedToRoot;
    TBaseVirtualTree *FTree;
    TGetCompareObj FGetCompareObj;
};
