/*
 * Keeps a list of checked elements and shows it as check boxes on the tree it is attached to.
 * FCheckedList is the source: calls from code change it first and then the rows, while a click
 * reaches TreeChecked, which carries the new state into the list. SetTree puts this object's
 * handlers on the tree and DetachTree gives the old ones back. Box states are worked out from the
 * list and, with ThreeStateChecking, from the children shown. OnCheckListChange is held back while
 * an update is open.
 */
#include "ZUD/CatalogViews/CheckElements.h"

#include "SDK/Log.h"
#include "ZUD/CatalogViews/BaseCatView.h"
#include "ZUD/CatalogViews/TreeElementObject.h"

namespace {

// Catalogue parents may form a loop; a deeper chain than this is not a real hierarchy.
constexpr int kCheckStateMaxDepth = 32;

// The pressed form counts as checked too; mixed does not, so a mixed row is treated like an
// unchecked one.
bool IsCheckedState(TCheckState aState)
{
    return aState == csCheckedNormal || aState == csCheckedPressed;
}

} // namespace

TCheckElements::TCheckElements(TComponent *aOwner) : TComponent(aOwner)
{
    ThreeStateChecking = true;
}

TCheckElements::~TCheckElements()
{
    FDestroying = true;
    DetachTree();
}

void TCheckElements::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    if (aOperation == opRemove && FTree && aComponent == FTree) {
        FTree = nullptr;
        FTreeElements.clear();
    }
}

bool TCheckElements::GetIsElementChecked(const TBaseElement *aElement) const
{
    return aElement && FCheckedList.contains(const_cast<TBaseElement *>(aElement));
}

TBaseElement *TCheckElements::CheckedItemByIndex(Integer aIndex) const
{
    return aIndex >= 0 && aIndex < CheckedCount() ? FCheckedList[aIndex] : nullptr;
}

// The outermost close sends a single event however many changes were held: three elements newly
// checked inside one update raise FChangeCount to 3 and give one event. An extra EndUpdate can't
// take the count below zero.
void TCheckElements::EndUpdate()
{
    if (FUpdateCount > 0)
        --FUpdateCount;
    if (FUpdateCount == 0 && FChangeCount > 0) {
        FChangeCount = 0;
        if (OnCheckListChange)
            OnCheckListChange(this);
    }
}

void TCheckElements::Changed()
{
    if (FUpdateCount > 0) {
        ++FChangeCount;
        return;
    }
    FChangeCount = 0;
    if (OnCheckListChange)
        OnCheckListChange(this);
}

void TCheckElements::SetIsElementChecked(TBaseElement *aElement, bool aValue)
{
    if (!aElement || GetIsElementChecked(aElement) == aValue)
        return;
    BeginUpdate();
    try {
        if (aValue)
            FCheckedList.append(aElement);
        else
            FCheckedList.removeAll(aElement);
        // The open update holds the event back until the rows are set, so listeners find the tree
        // already matching. The list has to change first, because parent states are worked out
        // from it.
        Changed();
        SetElementNodesState(aElement, aValue ? csCheckedNormal : csUncheckedNormal, nullptr);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TCheckElements::SetCheckedList(const TElementPtrList *aList)
{
    FCheckedList = aList ? *aList : TElementPtrList();
    RefreshCheckStates();
    Changed();
}

void TCheckElements::SetDisabledList(const TElementPtrList *aList)
{
    FDisabledList = aList ? *aList : TElementPtrList();
    RefreshCheckStates();
}

// Copies the list, then thins the copy by fill type. Among visible elements ftMinimal keeps those
// of MinimumCatID; types other than it and ftTotal drop an element whose first parent is checked
// too, so a checked root with two checked children gives just the root. The parent test reads
// FCheckedList, not the shrinking copy, so the order of entries doesn't matter.
void TCheckElements::FillCheckList(TElementPtrList &aList, TFillType aFillType) const
{
    aList = FCheckedList;
    if (aFillType == ftTotal)
        return;
    aList.removeIf([&](TBaseElement *e) {
        if (!e || !e->Visible())
            return false;
        if (aFillType == ftMinimal)
            return e->CatID() != MinimumCatID;
        TBaseElement *parent = e->FirstParent();
        return parent && GetIsElementChecked(parent);
    });
}

void TCheckElements::DetachTree()
{
    if (!FTree)
        return;
    // Handlers and options return to what SetTree saved, so changes made to them on the tree in
    // between are dropped.
    FTree->OnInitNode = FOldInitNode;
    FTree->OnChecked = FOldChecked;
    FTree->TreeOptions().SetMiscOptions(FOldMiscOptions);
    FTree->TreeOptions().SetAutoOptions(FOldAutoOptions);
    // The rows lose their boxes with the controller.
    for (PVirtualNode n = FTree->GetFirst(); n; n = FTree->GetNext(n))
        n->CheckType = ctNone;
    FTree->Invalidate();
    FTree->RemoveFreeNotification(this);
    FTree = nullptr;
    FTreeElements.clear();
    // The largest size_t, which no node count reaches, so the next drop-down has its elements
    // collected afresh.
    FTreeElementsFrom = static_cast<size_t>(-1);
}

void TCheckElements::SetTree(TBaseVirtualTree *aValue)
{
    if (aValue == FTree)
        return;
    DetachTree();
    if (!aValue || FDestroying)
        return;
    FTree = aValue;
    FTree->FreeNotification(this);
    FOldInitNode = FTree->OnInitNode;
    FOldChecked = FTree->OnChecked;
    FOldMiscOptions = FTree->TreeOptions().MiscOptions();
    FOldAutoOptions = FTree->TreeOptions().AutoOptions();
    FTree->OnInitNode = TVTInitNodeEvent(this, &TCheckElements::TreeInitNode);
    FTree->OnChecked = TVTChangeEvent(this, &TCheckElements::TreeChecked);
    FTree->TreeOptions().SetMiscOptions(FOldMiscOptions | toCheckSupport);
    // The boxes show the checked list; the tree must not tick children of its own accord.
    FTree->TreeOptions().SetAutoOptions(FOldAutoOptions & ~toAutoTristateTracking);
    RefreshCheckStates();
}

void TCheckElements::CollectTreeElements()
{
    auto *popup = dynamic_cast<TPopupTreeView *>(FTree);
    if (!popup) {
        FTreeElements.clear();
        FTreeElementsFrom = static_cast<size_t>(-1);
        return;
    }
    if (FTreeElementsFrom == popup->Nodes().size())
        return;
    FTreeElements.clear();
    for (const auto &obj : popup->Nodes())
        if (obj && obj->Element())
            FTreeElements.insert(obj->Element());
    FTreeElementsFrom = popup->Nodes().size();
}

// A listed element is checked whatever its children say. Otherwise the visible children held by
// the drop-down decide: of three shown, three checked give checked, one or two give mixed, none
// gives unchecked, and a mixed child settles it as mixed at once.
TCheckState TCheckElements::StateOf(const TBaseElement *aElement, int aDepth)
{
    if (GetIsElementChecked(aElement))
        return csCheckedNormal;
    if (!ThreeStateChecking || aDepth > kCheckStateMaxDepth || !aElement->Childs())
        return csUncheckedNormal;
    // Only the drop-down knows which children it shows.
    if (!dynamic_cast<TPopupTreeView *>(FTree))
        return csUncheckedNormal;
    CollectTreeElements();
    int shown = 0, checked = 0;
    for (TBaseElement *child : *aElement->Childs()) {
        if (!child || !child->Visible() || !FTreeElements.contains(child))
            continue;
        ++shown;
        const TCheckState s = StateOf(child, aDepth + 1);
        if (s == csMixedNormal)
            return csMixedNormal;
        if (s == csCheckedNormal)
            ++checked;
    }
    if (shown == 0 || checked == 0)
        return csUncheckedNormal;
    return checked == shown ? csCheckedNormal : csMixedNormal;
}

TCheckState TCheckElements::ElementCheckState(const TBaseElement *aElement)
{
    return aElement ? StateOf(aElement, 0) : csUncheckedNormal;
}

void TCheckElements::TreeInitNode(TBaseVirtualTree *aSender, PVirtualNode aParent, PVirtualNode aNode,
                                  TVirtualNodeInitStates &aStates)
{
    // The tree's earlier handler goes first, so the box type and state set below have the last
    // word.
    if (FOldInitNode)
        FOldInitNode(aSender, aParent, aNode, aStates);
    TTreeElementObject *obj = GetTreeElementObject(aSender, aNode);
    TBaseElement *e = obj ? obj->Element() : nullptr;
    if (!e)
        return;
    if (FDisabledList.contains(e))
        aStates |= ivsDisabled;
    if (dynamic_cast<TCommandElement *>(e)) {
        aNode->CheckType = ctNone;
        return;
    }
    aNode->CheckType = ThreeStateChecking ? ctTriStateCheckBox : ctCheckBox;
    aNode->CheckState = ElementCheckState(e);
}

// Sends the rows through TreeInitNode again, where box type, state and the disabled mark are set;
// this is how a new checked or disabled list reaches the tree.
void TCheckElements::RefreshCheckStates()
{
    if (!FTree)
        return;
    Integer reinit = 0;
    for (PVirtualNode n = FTree->GetFirst(); n; n = FTree->GetNext(n))
        if (!(n->States & vsInitialized))
            ++reinit;
    FTree->BeginUpdate();
    FTree->ReinitNode(nullptr, true);
    FTree->ValidateNode(nullptr, true);
    for (PVirtualNode n = FTree->GetFirst(); n; n = FTree->GetNext(n)) {
        TTreeElementObject *obj = GetTreeElementObject(FTree, n);
        if (obj && n->CheckType != ctNone && !IsCheckedState(n->CheckState) && GetIsElementChecked(obj->Element()))
            n->CheckState = csCheckedNormal;
    }
    FTree->EndUpdate();
    FTree->Invalidate();
    Log(QStringLiteral("!!!reinitNodeCount=%1, checkedCount=%2").arg(reinit).arg(CheckedCount()));
}

// An element can stand in several rows, so the whole tree is walked. aExcept is the clicked row,
// which already has its state. The second pass works parent states out from the list, not from
// other rows, so the order of the walk doesn't matter.
void TCheckElements::SetElementNodesState(const TBaseElement *aElement, TCheckState aState, PVirtualNode aExcept)
{
    if (!FTree)
        return;
    for (PVirtualNode n = FTree->GetFirst(); n; n = FTree->GetNext(n)) {
        if (n == aExcept)
            continue;
        TTreeElementObject *obj = GetTreeElementObject(FTree, n);
        if (obj && obj->Element() == aElement && n->CheckType != ctNone) {
            n->CheckState = aState;
            FTree->InvalidateNode(n);
        }
    }
    // A parent row's mixed state follows its children.
    for (PVirtualNode n = FTree->GetFirst(); n; n = FTree->GetNext(n)) {
        TTreeElementObject *obj = GetTreeElementObject(FTree, n);
        if (obj && obj->Element() && n->CheckType != ctNone && n->ChildCount > 0) {
            const TCheckState s = ElementCheckState(obj->Element());
            if (s != n->CheckState) {
                n->CheckState = s;
                FTree->InvalidateNode(n);
            }
        }
    }
}

void TCheckElements::TreeChecked(TBaseVirtualTree *aSender, PVirtualNode aNode)
{
    if (FOldChecked)
        FOldChecked(aSender, aNode);
    TTreeElementObject *obj = GetTreeElementObject(aSender, aNode);
    TBaseElement *e = obj ? obj->Element() : nullptr;
    if (!e)
        return;
    const bool checked = IsCheckedState(aNode->CheckState);
    if (aNode->ChildCount > 0) {
        // A parent row that turns mixed while its element isn't listed agrees with the list, so
        // nothing changes and no event is sent.
        if (checked == GetIsElementChecked(e))
            return;
        if (checked)
            FCheckedList.append(e);
        else
            FCheckedList.removeAll(e);
        SetElementNodesState(e, aNode->CheckState, aNode);
        Changed();
        return;
    }
    // A row without children takes the common path, which ignores a state the list already has.
    SetIsElementChecked(e, checked);
}
