/*
 * Sets two callbacks on the drag helper: one records the node under the pointer, the other opens
 * it if a fresh lookup still gives the recorded node. Both use the same hit test, so their results
 * can be compared directly.
 */
#include "SDK/Tree/TreeDropExpand.h"

namespace {

PVirtualNode TreeDropNodeAt(TWinControl *aTarget, TPoint aScreen)
{
    auto *tree = dynamic_cast<TBaseVirtualTree *>(aTarget);
    if (!tree)
        return nullptr;
    // The pointer arrives in screen coordinates, while GetNodeAt expects the tree's own.
    const TPoint c = tree->ScreenToClient(aScreen);
    return tree->GetNodeAt(c.X, c.Y);
}

} // namespace

void ExpandTreeGroupsOnDragHover(TCOMDropFilesExpandHelper *aHelper)
{
    aHelper->refFuncDragOverGetObject = [](TCOMDropFilesExpandHelper *aSender, TMyDropTarget *, TWinControl *aTarget, TPoint aPt, bool &) {
        aSender->SetOverObject(TreeDropNodeAt(aTarget, aPt));
    };
    aHelper->refFuncDragOverExpandObject = [](TCOMDropFilesExpandHelper *aSender, TMyDropTarget *, TWinControl *aTarget, TPoint aPt, bool &) {
        // The node is found again under the pointer rather than trusted: it may have been
        // deleted while the pointer rested.
        PVirtualNode node = TreeDropNodeAt(aTarget, aPt);
        auto *tree = dynamic_cast<TBaseVirtualTree *>(aTarget);
        if (!node || node != aSender->OverObject() || !tree)
            return;
        // Leaf nodes and open ones are left untouched.
        if (tree->HasChildren(node) && !tree->Expanded(node))
            tree->SetExpanded(node, true);
    };
}
