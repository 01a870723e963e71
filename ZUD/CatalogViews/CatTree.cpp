/*
 * Shows a list of catalogue elements as a virtual tree under the edit's top panel, with node
 * texts, sort keys and images drawn through the current container's handlers. A sorted list
 * arrives in ElementListSorted, which clears the tree and prepares a fill; FillNodes then carries
 * it out, at once for a short list or over several event loop turns for a long one. The tree's
 * update stays open for that whole time, and FFilling records that it must be closed exactly once.
 * Selection runs both ways between tree and edit, with FSelectLock stopping one direction from
 * setting off the other.
 */
#include "ZUD/CatalogViews/CatTree.h"

#include "SDK/Log.h"
#include "SDK/Tree/TreeUtils.h"
#include "SDK/ui/SafeFocus.h"
#include "platform/ui/ExtCtrls.h"

#include <QDeadlineTimer>
#include <QFontMetrics>
#include <QHash>

namespace {

// How long one slice of a long list's fill may keep the main thread.
constexpr Integer kCatTreeFillSliceMs = 12;

// The store of expanded nodes compares the elements the node objects show, so a reload
// that makes new objects finds its nodes again.
void *CatTreeExpandKey(void *aObj)
{
    auto *obj = static_cast<TTreeElementObject *>(aObj);
    return obj ? obj->Element() : nullptr;
}

} // namespace

// The fill turn is bound to this object from the start, but runs only after Queue is called on it.
TCatTree::TCatTree(TComponent *aOwner) : TCatEdit(aOwner), FFillTurn([this] { FillTurn(); })
{
    // The top panel keeps the edit and its buttons; the tree takes the rest.
    TopPanel()->SetAlign(alTop);
    TopPanel()->SetHeight(27);
    TopPanel()->SetClientBorderWodth(2);
    TopPanel()->SetBevelInner(bvRaised);
    SetHeight(230);
    SetBevelOuter(bvLowered);

    FPanelCaption = new TPanel(this);
    FPanelCaption->SetParent(this);
    FPanelCaption->SetAlign(alTop);
    FPanelCaption->SetTop(TopPanel()->Top() + TopPanel()->Height());
    FPanelCaption->SetHeight(18);
    FPanelCaption->Alignment = taLeftJustify;
    FPanelCaption->SetBevelOuter(bvNone);
    // The caption strip stays hidden until SetTreeCaption is given a non-empty text.
    FPanelCaption->SetVisible(false);

    FClientPanel = new TPanel(this);
    FClientPanel->SetParent(this);
    FClientPanel->SetAlign(alClient);
    FClientPanel->SetBevelOuter(bvNone);
    FClientPanel->ShowCaption = false;

    FVirtualTree = new TExVSTree(this);
    FVirtualTree->Name = QStringLiteral("VirtualTree");
    // A node has room for one pointer; the element objects themselves are kept in FViewObjList.
    FVirtualTree->SetNodeDataSize(static_cast<Integer>(sizeof(void *)));
    // Elements dragged onto the tree are offered to the view.
    FVirtualTree->OnDragOver = TVTDragOverEvent(this, &TCatTree::TreeDragOver);
    FVirtualTree->OnDragDrop = TVTDragDropEvent(this, &TCatTree::TreeDragDrop);
    InitVirtualTree();
}

// Teardown goes from the outside in: first the queued turn and the unfinished fill, then the
// handlers, then the nodes, and last the element objects. Handlers are taken off before Clear so
// that removing nodes cannot call back into an object that is being destroyed.
TCatTree::~TCatTree()
{
    FFillTurn.Cancel();
    FFill.reset();
    FExpandedBeforeFill.reset();
    if (FVirtualTree) {
        FVirtualTree->OnFocusChanged = nullptr;
        FVirtualTree->OnCollapsed = nullptr;
        FVirtualTree->OnGetHint = nullptr;
        FVirtualTree->OnShortenString = nullptr;
        FVirtualTree->OnDragOver = nullptr;
        FVirtualTree->OnDragDrop = nullptr;
        AttachContainerHandlers(false);
        FVirtualTree->Clear();
    }
    // The element objects go only after the tree's nodes, since nodes still present could be asked
    // for them.
    FViewObjList.clear();
    FRepeatedElements.clear();
}

void TCatTree::InitVirtualTree()
{
    TExVSTree *tree = FVirtualTree;
    tree->SetBorderStyle(bsNone);
    tree->SetParent(FClientPanel);
    tree->SetAlign(alClient);
    tree->DragType = dtVCL;
    tree->DragMode = dmManual;
    TStringTreeOptions &o = tree->TreeOptions();
    o.SetSelectionOptions((o.SelectionOptions() | toRightClickSelect) & ~toCenterScrollIntoView);
    o.SetAutoOptions(o.AutoOptions() | toAutoSort | toAutoChangeScale);
    // OLE drops are switched off because the tree drags the VCL way (dtVCL above) and handles
    // drops in TreeDragOver and TreeDragDrop.
    o.SetMiscOptions((o.MiscOptions() & ~toAcceptOLEDrop) | toReportMode);
    o.SetStringOptions(o.StringOptions() & ~toShowStaticText);
    tree->HintMode = hmHint;
    tree->ShowHint = true;
    tree->ParentShowHint = false;
    tree->OnGetHint = TVTGetHintEvent(this, &TCatTree::TreeGetHint);
    tree->OnFocusChanged = TVTFocusChangeEvent(this, &TCatTree::TreeFocusChanged);
    tree->OnCollapsed = TVTChangeEvent(this, &TCatTree::TreeCollapsed);
    tree->OnShortenString = TVSTShortenStringEvent(this, &TCatTree::TreeShortenString);
}

// Binds the tree's data and painting events straight to the container, or clears them all. Asking
// to attach while there is no container also clears them, so no event is left pointing at a former
// container.
void TCatTree::AttachContainerHandlers(bool aAttach)
{
    if (!FVirtualTree)
        return;
    TBaseCatContainer *c = aAttach ? CatalogContainer() : nullptr;
    if (c) {
        FVirtualTree->OnCompareNodes = TVTCompareEvent(c, &TBaseCatContainer::CompareTreeNodes);
        FVirtualTree->OnGetSortKey = TVTGetSortKeyEvent(c, &TBaseCatContainer::TreeGetSortKey);
        FVirtualTree->OnPaintText = TVTPaintText(c, &TBaseCatContainer::TreePaintText);
        FVirtualTree->OnBeforeCellPaint = TVTBeforeCellPaintEvent(c, &TBaseCatContainer::TreeBeforeCellPaint);
        FVirtualTree->OnGetText = TVSTGetTextEvent(c, &TBaseCatContainer::TreeGetText);
        FVirtualTree->OnSearchMatchNode = TSearchMatchNodeEvent(c, &TBaseCatContainer::TreeSearchMatchNode);
        FVirtualTree->OnGetSearchFolded = TGetSearchFoldedEvent(c, &TBaseCatContainer::TreeGetSearchFolded);
        // Images are the exception: they go through this class first, so that OnGetImageForElement
        // can change the container's choice.
        FVirtualTree->OnGetImageIndex = TVTGetImageEvent(this, &TCatTree::DoGetImageIndex);
        c->RegisterCatalogTree(FVirtualTree);
    } else {
        FVirtualTree->OnCompareNodes = nullptr;
        FVirtualTree->OnGetSortKey = nullptr;
        FVirtualTree->OnPaintText = nullptr;
        FVirtualTree->OnBeforeCellPaint = nullptr;
        FVirtualTree->OnGetText = nullptr;
        FVirtualTree->OnSearchMatchNode = nullptr;
        FVirtualTree->OnGetSearchFolded = nullptr;
        FVirtualTree->OnGetImageIndex = nullptr;
    }
}

void TCatTree::ContainerChanged()
{
    TCatEdit::ContainerChanged();
    AttachContainerHandlers(CatalogContainer() != nullptr);
}

void TCatTree::Notification(TComponent *aComponent, TOperation aOperation)
{
    // Worked out before the base call, so the answer does not depend on what the base does with
    // its container pointer.
    const bool containerGoes = aOperation == opRemove && aComponent && aComponent == CatalogContainer();
    TCatEdit::Notification(aComponent, aOperation);
    if (aOperation != opRemove)
        return;
    if (containerGoes) {
        // The nodes hold the container's handlers and elements: both go with it.
        StopFill();
        AttachContainerHandlers(false);
        if (FVirtualTree)
            FVirtualTree->Clear();
        FViewObjList.clear();
    }
    if (aComponent == FVirtualTree) {
        // Cleared before StopFill so that StopFill skips EndUpdate: the tree is being removed and
        // must not be called any more. The pointer is dropped only afterwards.
        FFilling = false;
        StopFill();
        FVirtualTree = nullptr;
    }
    if (aComponent == FPanelCaption)
        FPanelCaption = nullptr;
    if (aComponent == FClientPanel)
        FClientPanel = nullptr;
}

void TCatTree::SetImageList(TCustomImageList *aImageList)
{
    TCatEdit::SetImageList(aImageList);
    // The unscaled list is remembered so that DoDPIChanged can ask for a fresh scaled copy.
    FSourceImages = aImageList;
    if (FVirtualTree)
        FVirtualTree->SetImages(aImageList ? Scaler()->getScaledCImages(aImageList) : nullptr);
}

void TCatTree::DoDPIChanged()
{
    TCatEdit::DoDPIChanged();
    // The tree draws from the copy of its list made for the new density.
    if (FVirtualTree && FSourceImages)
        FVirtualTree->SetImages(Scaler()->getScaledCImages(FSourceImages));
}

void TCatTree::SetTreeCaption(const QString &aValue)
{
    FTreeCaption = aValue;
    if (!FPanelCaption)
        return;
    FPanelCaption->SetCaption(aValue);
    FPanelCaption->SetVisible(!aValue.isEmpty());
    // Shown again, the strip goes back between the top panel and the tree.
    if (!aValue.isEmpty() && TopPanel())
        FPanelCaption->SetTop(TopPanel()->Top() + TopPanel()->Height());
}

TBaseVirtualTree *TCatTree::CatTreeControl() const
{
    return FVirtualTree;
}

// Answers from the set built at the end of the last completed fill. While a new fill is running it
// still reflects the previous one, and it is empty when NeedToCheckUniqueNames is off.
bool TCatTree::IsRepeatedNameElement(const TBaseElement *aElement) const
{
    return FRepeatedElements.contains(aElement);
}

void TCatTree::ExpandAll()
{
    if (FVirtualTree)
        FVirtualTree->FullExpand();
}

// Starts a new fill of the tree from FElmList, replacing one that may still be running. The order
// matters: the open rows are saved before Clear removes them, and the old fill is stopped before
// the object list it was writing to is emptied.
void TCatTree::ElementListSorted()
{
    if (!FVirtualTree)
        return;
    // A fill of an older list under way gives way to this one; the rows that were open
    // before it are the ones opened again.
    std::unique_ptr<TExpandStorage> expanded = std::move(FExpandedBeforeFill);
    // StopFill drops FExpandedBeforeFill, which is why it was moved out first. With a fill
    // interrupted halfway, the tree holds only some of its rows, so storing its state now would
    // lose the rows the user had open.
    StopFill();
    if (!expanded) {
        expanded = std::make_unique<TExpandStorage>(FVirtualTree, &CatTreeExpandKey);
        expanded->StoreExpandList();
    }
    FVirtualTree->BeginUpdate();
    // The fill adds the rows in the trees' order (their kept places): the tree checks each
    // against the one before it instead of sorting them all at the fill's end.
    FVirtualTree->SetOrderedAdds(true);
    // Set right after BeginUpdate, so that from here on a failure or a newer list closes the
    // update through StopFill.
    FFilling = true;
    FExpandedBeforeFill = std::move(expanded);
    try {
        // Nodes are cleared before the objects they show.
        FVirtualTree->Clear();
        FViewObjList.clear();
        // The container's OnTreeNodesCreating may build the nodes itself.
        FFillMade = false;
        if (TBaseCatContainer *c = CatalogContainer())
            FFill = c->StartNodesByList(this, FVirtualTree, nullptr, FElmList, FViewObjList, KeptTreeOrders());
    } catch (...) {
        StopFill();
        throw;
    }
    // A long list is filled a slice at a time between the user's input, from the next turn
    // of the event loop on (this one has taken the order and prepared the fill); the rows
    // come in the order they are shown, and the tree shows them as they come.
    FFillInSlices = FElmList.size() >= BackgroundSortFrom;
    if (FFillInSlices)
        FFillTurn.Queue();
    else
        FillNodes();
}

// Abandons the fill and leaves the tree with its update closed. It does nothing harmful when no
// fill is running: FFilling is false then, and EndUpdate is not called a second time.
void TCatTree::StopFill()
{
    FFillTurn.Cancel();
    FFill.reset();
    FFillMade = false;
    FExpandedBeforeFill.reset();
    // The tree's update is open from the start of a fill to its end.
    if (FFilling && FVirtualTree) {
        FVirtualTree->SetOrderedAdds(false);
        FVirtualTree->EndUpdate();
    }
    FFilling = false;
}

// Carries the fill one step on; FFill, FFillMade and FFillInSlices tell which step is next. A
// short list goes through all steps in one call. For a long list each step ends by queueing
// another turn: a fill needing about 30 ms takes roughly three 12 ms slices, then come the turns
// that release its blocks, then one last turn that closes the update and restores the open rows
// and the selection.
void TCatTree::FillNodes()
{
    if (!FVirtualTree || !FFilling)
        return;
    // FFill can be null here, either because its work has been released in an earlier turn or
    // because no fill was returned at the start; both go straight to the closing steps.
    if (FFill && !FFillMade) {
        bool done = false;
        try {
            const QDeadlineTimer deadline(kCatTreeFillSliceMs);
            // A null deadline lets a short list run to its end without a break.
            done = FFill->ContinueUntil(FFillInSlices ? &deadline : nullptr);
        } catch (...) {
            StopFill();
            throw;
        }
        if (!done) {
            FFillTurn.Queue();
            return;
        }
        // Remembers across turns that all rows are in, so that the next turn goes on to releasing
        // instead of filling again.
        FFillMade = true;
        if (FFillInSlices) {
            FFillTurn.Queue();
            return;
        }
    }
    // A long fill's blocks go back one a turn, and the tree's own pass over its rows at the
    // end of the update has a turn of its own.
    if (FFill && FFillInSlices && !FFill->ReleaseSome()) {
        FFillTurn.Queue();
        return;
    }
    if (FFill) {
        FFill.reset();
        if (FFillInSlices) {
            FFillTurn.Queue();
            return;
        }
    }
    // The saved state is taken over and FFilling cleared before EndUpdate, so a StopFill reached
    // from inside that call finds nothing left to close.
    const std::unique_ptr<TExpandStorage> expanded = std::move(FExpandedBeforeFill);
    FFilling = false;
    FVirtualTree->SetOrderedAdds(false);
    FVirtualTree->EndUpdate();
    CollectRepeatedNames();
    // Rows can be opened again only now that the new nodes exist; they are matched by element, as
    // the node objects are new.
    if (expanded)
        expanded->ReStoreExpandList();
    UpdateTreeCheckPaintOption(FVirtualTree);
    // Made later than the load (a long list sorted by a worker, filled in slices): the
    // selection the load made finds its node now.
    if (TBaseElement *selected = SelectedElement(); selected && !FSelectLock) {
        // The lock keeps TreeFocusChanged from reporting this focus move back as a new selection
        // by the user.
        FSelectLock = true;
        const TTreeElementObject *focused = GetTreeElementObject(FVirtualTree, FVirtualTree->FocusedNode());
        if (!focused || focused->Element() != selected)
            FocusFirstNodeOf(selected);
        FSelectLock = false;
    }
}

// Runs from the event loop, where no caller is waiting to catch an exception, so it is logged
// here. If the filling itself threw, FillNodes has already stopped the fill and closed the update.
void TCatTree::FillTurn()
{
    try {
        FillNodes();
    } catch (...) {
        LogException(QStringLiteral("TCatTree.FillNodes"), std::current_exception());
    }
}

void TCatTree::TreeDragOver(TBaseVirtualTree *aSender, TComponent *aSource, TShiftState, TDragState aState, const TPoint &aPt,
                            TDropMode, Integer &aEffect, bool &aAccept)
{
    aEffect = DROPEFFECT_COPY;
    DoOnDragOverEvent(aSender, aSource, aPt.X, aPt.Y, aState, aAccept);
}

void TCatTree::TreeDragDrop(TBaseVirtualTree *aSender, TComponent *aSource, TShiftState, const TPoint &aPt, Integer &aEffect,
                            TDropMode)
{
    aEffect = DROPEFFECT_COPY;
    DoOnDragDropEvent(aSender, aSource, aPt.X, aPt.Y);
}

// Collects the elements whose view name is also used by a different element. The hash keeps the
// first element seen under each name: with A, B and C all named alike, B adds A and B, and C adds
// A and C.
void TCatTree::CollectRepeatedNames()
{
    FRepeatedElements.clear();
    if (!NeedToCheckUniqueNames)
        return;
    QHash<QString, const TBaseElement *> seen;
    for (const auto &obj : FViewObjList) {
        const TBaseElement *e = obj ? obj->Element() : nullptr;
        if (!e)
            continue;
        const QString name = e->ViewName();
        auto it = seen.constFind(name);
        if (it == seen.constEnd()) {
            seen.insert(name, e);
            continue;
        }
        // One element shown at several nodes is not a repeated name, so only differing pointers
        // count.
        if (it.value() != e) {
            FRepeatedElements.insert(it.value());
            FRepeatedElements.insert(e);
        }
    }
}

// Goes to the first object in list order that shows the element and already has a node. When there
// is none, the tree's selection is cleared, unless AllowSelectNotFromList lets the edit hold an
// element that the tree does not show.
void TCatTree::FocusFirstNodeOf(const TBaseElement *aElement)
{
    for (const auto &obj : FViewObjList)
        if (obj && obj->Element() == aElement && obj->PVNode()) {
            FocusAndSelectNode(FVirtualTree, obj->PVNode());
            FVirtualTree->ScrollIntoView(obj->PVNode(), true);
            return;
        }
    if (!AllowSelectNotFromList) {
        FVirtualTree->SetFocusedNode(nullptr);
        FVirtualTree->ClearSelection();
    }
}

// Common route for selection changes, whether they come from the tree or from another control. The
// tree is moved only when it is not the source and is not already on the element, so a focused
// second node of the same element keeps its focus.
void TCatTree::DoSelectFromControl(TComponent *aControl, TBaseElement *aElement)
{
    // A call arriving while the tree is being moved is an echo of that move and is dropped, base
    // handling included.
    if (FSelectLock)
        return;
    FSelectLock = true;
    try {
        if (FVirtualTree && aControl != FVirtualTree) {
            const TTreeElementObject *focused = GetTreeElementObject(FVirtualTree, FVirtualTree->FocusedNode());
            if (!aElement) {
                FVirtualTree->SetFocusedNode(nullptr);
                FVirtualTree->ClearSelection();
            } else if (!focused || focused->Element() != aElement) {
                FocusFirstNodeOf(aElement);
            }
        }
    } catch (...) {
        FSelectLock = false;
        throw;
    }
    // Released before the base call, so selection calls made from there are not ignored.
    FSelectLock = false;
    TCatEdit::DoSelectFromControl(aControl, aElement);
}

// Passes a focus move on as a selection with the tree as its source, which keeps
// DoSelectFromControl from moving the tree again. A node without an object selects nothing (null).
void TCatTree::TreeFocusChanged(TBaseVirtualTree *aSender, PVirtualNode aNode, TColumnIndex)
{
    if (FSelectLock)
        return;
    const TTreeElementObject *obj = GetTreeElementObject(aSender, aNode);
    DoSelectFromControl(FVirtualTree, obj ? obj->Element() : nullptr);
}

// When the focused row lies inside the branch just closed, it would be hidden; focus moves up to
// the closed node, and the selection follows it.
void TCatTree::TreeCollapsed(TBaseVirtualTree *aSender, PVirtualNode aNode)
{
    PVirtualNode focused = aSender->FocusedNode();
    if (focused && aNode && aSender->HasAsParent(focused, aNode))
        FocusAndSelectNode(aSender, aNode);
}

void TCatTree::TreeShortenString(TBaseVirtualTree *aSender, TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex aColumn,
                                 const QString &aText, Integer aTextSpace, QString &aResult, bool &aDone)
{
    if (TBaseCatContainer *c = CatalogContainer())
        c->TreeShortenString(aSender, aCanvas, aNode, aColumn, aText, aTextSpace, aResult, aDone);
    // The container has the first say; only when it has not dealt with the text is it marked done
    // here, which stops the tree from shortening it by itself.
    if (!aDone) {
        // The full text stays: the hint shows what does not fit.
        aResult = aText;
        aDone = true;
    }
}

// Gives the node's text when it is wider than the space from its left edge to the tree's right
// border, otherwise an empty hint. With a client width of 200 and text starting at 40 the room is
// 160: a text 180 wide is shown as a hint, one of exactly 160 is not.
QString TCatTree::NodeHint(PVirtualNode aNode)
{
    if (!FVirtualTree || !aNode)
        return QString();
    try {
        const QString text = FVirtualTree->Text(aNode, NoColumn);
        const Integer width = QFontMetrics(FVirtualTree->Font().ToQFont()).horizontalAdvance(text);
        const TRect textRect = FVirtualTree->GetDisplayRect(aNode, NoColumn, true, true);
        const Integer room = FVirtualTree->ClientWidth() - textRect.Left;
        return width > room ? text : QString();
    } catch (...) {
        // A hint is not worth an error: when the text or its place cannot be had, there is simply
        // none.
        return QString();
    }
}

void TCatTree::TreeGetHint(TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex, TVTTooltipLineBreakStyle &, QString &aHintText)
{
    aHintText = NodeHint(aNode);
}

void TCatTree::DoGetImageIndex(TBaseVirtualTree *aSender, PVirtualNode aNode, TVTImageKind aKind, TColumnIndex aColumn,
                               bool &aGhosted, Integer &aImageIndex)
{
    const TTreeElementObject *obj = GetTreeElementObject(aSender, aNode);
    if (!obj)
        return;
    if ((aKind == ikNormal || aKind == ikSelected) && CatalogContainer())
        CatalogContainer()->TreeGetImageIndex(aSender, aNode, aKind, aColumn, aGhosted, aImageIndex);
    // Runs after the container and for every image kind, so the handler sees the index chosen so
    // far and can replace it.
    if (OnGetImageForElement)
        OnGetImageForElement(this, obj->Element(), aImageIndex);
}

// Searches below aNode only; aNode itself is not compared. Returns null when the element is not
// found there.
PVirtualNode TCatTree::GetFirstChildNodeOfElement(PVirtualNode aNode, const TBaseElement *aElement) const
{
    if (!aNode || !aElement || !FVirtualTree)
        return nullptr;
    // Each child first, then its subtree, then the next sibling: an explicit stack keeps the
    // depth of the catalogue out of the call stack.
    std::vector<PVirtualNode> stack;
    // Children are pushed from last to first so that the first is popped first. With children A
    // and B, and A1 under A, the order of visits is A, A1, B.
    for (PVirtualNode c = FVirtualTree->GetLastChild(aNode); c; c = FVirtualTree->GetPreviousSibling(c))
        stack.push_back(c);
    while (!stack.empty()) {
        PVirtualNode n = stack.back();
        stack.pop_back();
        const TTreeElementObject *obj = GetTreeElementObject(FVirtualTree, n);
        if (obj && obj->Element() == aElement)
            return n;
        for (PVirtualNode c = FVirtualTree->GetLastChild(n); c; c = FVirtualTree->GetPreviousSibling(c))
            stack.push_back(c);
    }
    return nullptr;
}

// Appends the elements of catalogue aCatID found at aNode and below it, in the order the tree
// shows them. aNode itself counts, the list is not cleared first, and an element shown at several
// nodes is added once for each.
void TCatTree::FillTransChildsFromNode(PVirtualNode aNode, Integer aCatID, TElementPtrList &aList) const
{
    if (!aNode || !FVirtualTree)
        return;
    std::vector<PVirtualNode> stack{aNode};
    while (!stack.empty()) {
        PVirtualNode n = stack.back();
        stack.pop_back();
        try {
            const TTreeElementObject *obj = GetTreeElementObject(FVirtualTree, n);
            if (obj && obj->Element() && obj->Element()->CatID() == aCatID)
                aList.append(obj->Element());
        } catch (...) {
            // A failing node is skipped; its children are still looked at.
        }
        for (PVirtualNode c = FVirtualTree->GetLastChild(n); c; c = FVirtualTree->GetPreviousSibling(c))
            stack.push_back(c);
    }
}

// The parent element may be shown at several nodes, so each of them is tried until one has the
// wanted element below it. FSelectLock is not taken, so the focus change is passed on as a normal
// selection.
bool TCatTree::SelectElementInParent(const TBaseElement *aParentEl, const TBaseElement *aSelectEl)
{
    if (!aParentEl || !aSelectEl || !FVirtualTree)
        return false;
    for (const auto &obj : FViewObjList) {
        if (!obj || obj->Element() != aParentEl || !obj->PVNode())
            continue;
        if (PVirtualNode n = GetFirstChildNodeOfElement(obj->PVNode(), aSelectEl)) {
            FocusAndSelectNode(FVirtualTree, n);
            return true;
        }
    }
    return false;
}

bool TCatTree::SelectElementTransByParent(const TBaseElement *aParentEl, const TBaseElement *aSelectEl)
{
    if (aParentEl || !aSelectEl || !FVirtualTree)
        return false;
    for (const auto &obj : FViewObjList)
        if (obj && obj->Element() == aSelectEl && obj->PVNode()) {
            FocusAndSelectNode(FVirtualTree, obj->PVNode());
            return true;
        }
    return false;
}

void TCatTree::ElementRepaint(TBaseCatContainer *aSender, TBaseElement *aElement, Integer aCatID)
{
    TCatEdit::ElementRepaint(aSender, aElement, aCatID);
    // Elements of catalogues this edit does not work with cause no repainting in the tree.
    if (FVirtualTree && isCatIDinArray(aCatID))
        RepaintElementNodes(FVirtualTree, aElement);
}

void TCatTree::EditCloseUp(TComponent *aSender, bool aAccept)
{
    TCatEdit::EditCloseUp(aSender, aAccept);
    // After an accepted choice the keyboard goes on to the tree; a cancelled one leaves the focus
    // alone.
    if (aAccept && FVirtualTree)
        SetSafeFocus(FVirtualTree);
}

void TCatTree::ReloadByFilter()
{
    // The selection is noted before the reload, while SelectedElement still gives the element
    // chosen under the old filter.
    FLastSelectedEl = SelectedElement();
    FLastSelectedNoneGroupEl = nullptr;
    LoadFromCatalog();
}
