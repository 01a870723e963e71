#include "ZUD/CatalogViews/BaseCatContainer.h"

#include <QDeadlineTimer>

#include "SDK/Controls/ResourceImages.h"
#include "SDK/TextEncoding.h"
#include "SDK/KYTHandler.h"
#include "SDK/KeyboardLayout.h"
#include "SDK/Log.h"
#include "SDK/Tree/ExVSTree.h"
#include "platform/HeapSettings.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/NamedActions.h"
#include "platform/Classes.h"
#include "platform/Thread.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Screen.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

bool CatViewFilters(const TCatContainerView *aView, Integer aCatID)
{
    const std::vector<Integer> &ids = aView->FilterCatalogIDs();
    return std::find(ids.begin(), ids.end(), aCatID) != ids.end();
}

} // namespace

TBaseCatContainer::TBaseCatContainer(TComponent *aOwner) : TComponent(aOwner)
{
    FEditCommand = std::make_unique<TCommandElement>(kEditCommandID, QStringLiteral("Редактировать..."));
    SetCommandElementFontColor(FEditCommand.get());
    FHotElementsFolderCommand = std::make_unique<TCommandElement>(kHotElementsFolderCommandID, QStringLiteral("Недавно открытые"));
    SetCommandElementFontColor(FHotElementsFolderCommand.get());
    FEmptyActualListCmd = std::make_unique<TCommandElement>(kEmptyActualListCmdID, QStringLiteral("нет актуальных элементов"));

    FExActionList = AcquireDragObjectSource(this, TDetectDragObjEvent(this, &TBaseCatContainer::DetectTreeDragObj));
    FKytEvents = std::make_unique<TKYTEvents>(nullptr);
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent(this, &TBaseCatContainer::OnKYTMessage));
}

TBaseCatContainer::~TBaseCatContainer()
{
    FKytEvents.reset();
    FPopupView = nullptr;
    FPopupListBox.reset();
    FCatalogViewList.clear();
    for (TBaseVirtualTree *tree : FCatalogTrees)
        tree->RemoveFreeNotification(this);
    FCatalogTrees.clear();
    FOwnElementList.clear();
    FHotElementList.clear();
    FEditCommand.reset();
    FHotElementsFolderCommand.reset();
    FEmptyActualListCmd.reset();
    FGroupEditor.reset();
    SetCatalogClient(nullptr);
    SetCatalogImageList(nullptr);
    if (FExActionList) {
        FExActionList->DetectEvents().UnSubscribeEvent(this);
        FExActionList = nullptr;
        ReleaseExActionList(this);
    }
}

// ---------------------------------------------------------------- views

void TBaseCatContainer::RegisterView(TCatContainerView *aView)
{
    if (aView && std::find(FCatalogViewList.begin(), FCatalogViewList.end(), aView) == FCatalogViewList.end())
        FCatalogViewList.push_back(aView);
}

void TBaseCatContainer::UnregisterView(TCatContainerView *aView)
{
    std::erase(FCatalogViewList, aView);
    if (FPopupView == aView)
        FPopupView = nullptr;
}

TCatContainerView *TBaseCatContainer::GetCatViewByIndex(Integer aIndex) const
{
    if (aIndex < 0 || aIndex >= CountCatView())
        return nullptr;
    return FCatalogViewList[static_cast<size_t>(aIndex)];
}

void TBaseCatContainer::LoadFromCatalog()
{
    if (!FBaseCatalogClient)
        return;
    // A view may leave while another reloads: the visit goes over the views as they were.
    const std::vector<TCatContainerView *> views = FCatalogViewList;
    for (TCatContainerView *view : views)
        if (std::find(FCatalogViewList.begin(), FCatalogViewList.end(), view) != FCatalogViewList.end())
            view->LoadFromCatalog();
}

void TBaseCatContainer::ReloadView(TCatContainerView *aView)
{
    // A catalogue tree stays where the user scrolled it.
    TBaseVirtualTree *tree = aView->CatTreeControl();
    const Integer offset = tree ? tree->OffsetY() : 0;
    aView->LoadFromCatalog();
    if (tree)
        tree->SetOffsetY(offset);
}

void TBaseCatContainer::DoOnlineCash(const TList &aCashList)
{
    const std::vector<TCatContainerView *> views = FCatalogViewList;
    std::vector<void *> concerning;
    for (TCatContainerView *view : views) {
        if (std::find(FCatalogViewList.begin(), FCatalogViewList.end(), view) == FCatalogViewList.end())
            continue;
        FilterStoreBatch(aCashList, view->FilterCatalogIDs(), concerning);
        if (!concerning.empty())
            ReloadView(view);
    }
}

void TBaseCatContainer::DoEditOwnElements(TCatContainerView *aSender)
{
    if (!aSender)
        return;
    if (!FGroupEditor) {
        if (!FEditorFactory) {
            Log(QStringLiteral("TBaseCatContainer.DoEditOwnElements: no group member editor in this build"));
            return;
        }
        FGroupEditor = FEditorFactory->MakeOwnElementsEditor(Owner());
        if (!FGroupEditor)
            return;
    }
    TOwnElementsEditParams params = aSender->OwnElementsEditParams();
    if (params.Caption.isEmpty())
        params.Caption = QStringLiteral("Избранные Элементы");
    FGroupEditor->InitForm(this, params, true);
}

// ---------------------------------------------------------------- catalogue and images

void TBaseCatContainer::SetCatalogClient(TBaseCatalogClient *aValue)
{
    if (aValue == FBaseCatalogClient)
        return;
    if (FBaseCatalogClient)
        FBaseCatalogClient->RemoveFreeNotification(this);
    FBaseCatalogClient = aValue;
    if (FBaseCatalogClient)
        FBaseCatalogClient->FreeNotification(this);
}

void TBaseCatContainer::SetCatalogImageList(TCustomImageList *aValue)
{
    if (aValue == FCatalogImageList)
        return;
    if (FCatalogImageList)
        FCatalogImageList->RemoveFreeNotification(this);
    FCatalogImageList = aValue;
    if (FCatalogImageList)
        FCatalogImageList->FreeNotification(this);
}

void TBaseCatContainer::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    if (aOperation != opRemove)
        return;
    if (aComponent == FBaseCatalogClient)
        FBaseCatalogClient = nullptr;
    if (aComponent == FCatalogImageList)
        FCatalogImageList = nullptr;
    std::erase_if(FCatalogTrees, [aComponent](TBaseVirtualTree *aTree) { return aTree == aComponent; });
}

void TBaseCatContainer::SetOwnElementsAsStr(const QString &aValue)
{
    ElementListFromStr(FBaseCatalogClient, aValue, FOwnElementList);
}

void TBaseCatContainer::SetHotElementsAsStr(const QString &aValue)
{
    ElementListFromStr(FBaseCatalogClient, aValue, FHotElementList);
}

void TBaseCatContainer::SetPopupListBox(std::unique_ptr<TExVSTree> aValue)
{
    FPopupListBox = std::move(aValue);
    if (FPopupListBox)
        RegisterCatalogTree(FPopupListBox.get());
}

void TBaseCatContainer::RegisterCatalogTree(TBaseVirtualTree *aTree)
{
    if (!aTree || IsCatalogTree(aTree))
        return;
    FCatalogTrees.push_back(aTree);
    aTree->FreeNotification(this);
}

bool TBaseCatContainer::IsCatalogTree(const TBaseVirtualTree *aTree) const
{
    return aTree && std::find(FCatalogTrees.begin(), FCatalogTrees.end(), aTree) != FCatalogTrees.end();
}

// ---------------------------------------------------------------- the bus

void TBaseCatContainer::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    switch (aMsg.Msg) {
    case RM_CATALOGSTORE_ENDCASH:
        if (aMsg.WParam)
            DoOnlineCash(*reinterpret_cast<const TList *>(aMsg.WParam));
        else
            LoadFromCatalog();
        break;
    case RM_IMAGE_CHANGED:
        if (aMsg.WParam == 2)
            ImageChanged(static_cast<Integer>(aMsg.LParam));
        break;
    default:
        break;
    }
}

void TBaseCatContainer::ImageChanged(Integer aUserID)
{
    if (!FBaseCatalogClient)
        return;
    TBaseElement *element = aUserID ? FBaseCatalogClient->GetElementByID(aUserID, kUsersCatalogID) : nullptr;
    // The rows of a drop-down on screen first: it is what the user looks at.
    if (FPopupListBox && FPopupListBox->Visible() && FPopupView && CatViewFilters(FPopupView, 2))
        RepaintElementNodes(FPopupListBox.get(), element);
    const std::vector<TCatContainerView *> views = FCatalogViewList;
    for (TCatContainerView *view : views) {
        try {
            if (std::find(FCatalogViewList.begin(), FCatalogViewList.end(), view) != FCatalogViewList.end())
                view->ElementRepaint(this, element, 2);
        } catch (...) {
            LogException(QStringLiteral("TBaseCatContainer.ElementRepaint"), std::current_exception());
        }
    }
}

// ---------------------------------------------------------------- tree nodes

TTreeElementObject *TBaseCatContainer::DoCreateTreeElementObj(TBaseVirtualTree *aTree, TTreeElementObjects &aNodes,
                                                              TTreeElementObject *aParentObj, TBaseElement *aElement)
{
    RegisterCatalogTree(aTree);
    auto obj = std::make_unique<TTreeElementObject>(aParentObj, aElement);
    TTreeElementObject *raw = obj.get();
    aNodes.push_back(std::move(obj));
    raw->SetPVNode(aTree->AddChild(aParentObj ? aParentObj->PVNode() : nullptr, raw));
    return raw;
}

namespace {

// Whether the slice (none: no end) is over once aUnits more bits of work are done.
bool SliceOver(TCatFillSlice *aSlice, qsizetype aUnits = 1)
{
    return aSlice && aSlice->Spent(aUnits);
}

// A slice that ends once its deadline has passed. The clock is read once every few bits of
// work: a bit may wait for memory the system is yet to give (a page of a new block), which
// on a busy machine takes tens of microseconds.
class TDeadlineFillSlice : public TCatFillSlice
{
public:
    explicit TDeadlineFillSlice(const QDeadlineTimer &aDeadline) : FDeadline(aDeadline) {}
    bool Spent(qsizetype aUnits) override
    {
        FSinceLook += aUnits;
        if (FSinceLook < kUnitsBetweenLooks)
            return false;
        FSinceLook = 0;
        return FDeadline.hasExpired();
    }

private:
    static constexpr qsizetype kUnitsBetweenLooks = 64;
    const QDeadlineTimer &FDeadline;
    qsizetype FSinceLook = 0;
};

// Makes the pages of a zeroed block from aDone on, in order, a few a bit of work: the system
// gives a new block's pages only when first written, and on a busy machine each takes it tens
// of microseconds, so that a million entries noted at scattered places of tens of megabytes
// would keep the first slices waiting on the pages instead of their deadline. True once done.
bool MakePages(void *aBlock, size_t aBytes, size_t &aDone, TCatFillSlice *aSlice)
{
    constexpr size_t kPage = 4096;
    // A page is told as many bits of work: the slice looks at its clock every few pages.
    constexpr qsizetype kUnitsPerPage = 16;
    auto *bytes = static_cast<volatile char *>(aBlock);
    while (aDone < aBytes) {
        // The block comes zeroed: writing a zero makes the page and changes nothing.
        bytes[aDone] = 0;
        aDone = std::min(aBytes, (aDone / kPage + 1) * kPage);
        if (SliceOver(aSlice, kUnitsPerPage))
            return false;
    }
    return true;
}

// One fill of a tree from a flat list (the working state of DoCreateNodesByList). Every step
// goes a bit at a time, so that a fill given slices returns within one whatever the size of
// the list or of a department: the list's elements are noted, the children of each node are
// put in the trees' order, and the rows are made.
class TCatNodesFill
{
    struct TListed;

public:
    TCatNodesFill(TBaseVirtualTree *aTree, const TElementPtrList &aList, TTreeElementObjects &aNodes,
                  std::shared_ptr<const std::vector<qint32>> aTreeOrders)
        : FTree(aTree), FNodes(aNodes), FInList(aList.size())
    {
        if (aTreeOrders && aTreeOrders->size() == size_t(aList.size())) {
            FTreeOrders = std::move(aTreeOrders);
            FOrdered = true;
        }
        // The rows' objects go to a block made whole now (a million would be moved as it
        // grew), with room for some rows more than the list's entries (an element under two
        // listed parents has two); its pages are touched as the rows come.
        const size_t count = size_t(aList.size());
        FNodes.reserve(FNodes.size() + count + count / 64 + kRowsAhead);
    }

    // Notes the list's elements in the table, then lines the entries up in the trees' order;
    // true once both are done.
    bool ListElements(const TElementPtrList &aList, TCatFillSlice *aSlice)
    {
        const qsizetype count = aList.size();
        if (FOrdered && !FByPlace)
            FByPlace = MakeZeroed<quint32>(size_t(count));
        if (!MakePages(FInList.Block(), FInList.Bytes(), FInListMade, aSlice))
            return false;
        if (FByPlace && !MakePages(FByPlace.get(), size_t(std::max<qsizetype>(count, 1)) * sizeof(quint32), FByPlaceMade, aSlice))
            return false;
        while (FListed < count) {
            const qint32 place = FOrdered ? (*FTreeOrders)[size_t(FListed)] : -1;
            FInList.Insert(aList[FListed], place);
            // A slot holds its entry plus one: the block comes zeroed, zero is a free place.
            if (place >= 0 && place < count) {
                quint32 &slot = FByPlace.get()[place];
                FPlaceTwice = FPlaceTwice || slot != 0;
                slot = quint32(FListed) + 1;
            } else if (FOrdered) {
                FUnplaced.push_back(qint32(FListed));
            }
            ++FListed;
            if (SliceOver(aSlice))
                return false;
        }
        FTreeOrders.reset();
        return LineUpEntries(count, aSlice);
    }

    // The entry of the list that comes aIndex-th in the trees' order (the placed ones by their
    // places, then the others in list order), so that the roots too are added in the order
    // the tree sorts them; the list's own order when it gave none.
    qsizetype EntryInTreeOrder(qsizetype aIndex) const { return FByPlace ? qsizetype(FByPlace.get()[aIndex]) : aIndex; }

    bool InList(const TBaseElement *aElement) const { return FInList.Find(aElement) != nullptr; }

    // Whether an ancestor of the element is in the list; each ancestor is examined once per
    // element, and meeting one again ends the search of that level's remaining parents.
    bool HasAncestorInList(TBaseElement *aElement)
    {
        FExamined.clear();
        FExamined.push_back(aElement);
        std::vector<TAncestorLevel> &stack = FAncestorStack;
        stack.clear();
        stack.push_back({aElement, 0});
        while (!stack.empty()) {
            TAncestorLevel &level = stack.back();
            if (level.Next >= level.Element->ParentsCount()) {
                stack.pop_back();
                continue;
            }
            const TBaseElement *parent = level.Element->GetParentByIndex(level.Next++);
            if (!parent)
                continue;
            if (InList(parent))
                return true;
            // An element has a few ancestors: lists kept between calls cost no allocation.
            if (std::find(FExamined.begin(), FExamined.end(), parent) != FExamined.end()) {
                stack.pop_back();
                continue;
            }
            FExamined.push_back(parent);
            stack.push_back({parent, 0});
        }
        return false;
    }

    // A listed element carries its entry of the list, found once when it is met.
    struct TWork
    {
        TBaseElement *Element;
        TTreeElementObject *Under;
        TListed *Listed;
    };

    // Works off the rows under way (FWork: an element to add under an object, with its
    // listed descendants), depth first in child order (in the trees' order when the list gave
    // one); with a slice, only until it is over (false then).
    bool RunWork(TCatFillSlice *aSlice)
    {
        std::vector<TWork> &work = FWork;
        constexpr size_t kAhead = 8;
        while (true) {
            if (FExpanding && !Expand(aSlice))
                return false;
            if (work.empty())
                return true;
            // The rows to come are asked of memory a few ahead: a department's people come off
            // the stack in name order, far apart in memory.
            if (work.size() > kAhead) {
                const TWork &ahead = work[work.size() - 1 - kAhead];
                __builtin_prefetch(ahead.Element);
                __builtin_prefetch(ahead.Listed);
            }
            // A row may add a few more (a group chain's): the block has room for them first.
            if (FNodes.capacity() - FNodes.size() < kRowsAhead && !MakeRoomForRows(aSlice))
                return false;
            const TWork w = work.back();
            work.pop_back();
            ++AddedCount;
            TTreeElementObject *made = nullptr;
            if (w.Listed)
                made = MakeNodeIfNew(w.Element, w.Under, *w.Listed);
            const TElementPtrList *children = w.Element->Childs();
            if (children && !children->isEmpty() && !FExpanded.contains(w.Element)) {
                FExpanded.insert(w.Element);
                StartExpand(*children, made ? made : w.Under);
            }
            if (SliceOver(aSlice))
                return false;
        }
    }

    // The rows' objects outgrew their block: they move to one twice as large. Its entries
    // are made a bit at a time (each one touches its page of the new block, which on a busy
    // machine takes the system a while), no row being added meanwhile, and then the objects
    // are moved over in one go (a copy of pointers into pages that are there already); the
    // old block goes with the fill's others (ReleaseSome). True once moved.
    bool MakeRoomForRows(TCatFillSlice *aSlice)
    {
        if (!FGrowingRows) {
            std::vector<std::unique_ptr<TTreeElementObject>>().swap(FRowsSpare);
            FRowsSpare.reserve(std::max<size_t>(2 * FNodes.capacity(), FNodes.size() + 2 * kRowsAhead));
            FGrowingRows = true;
        }
        while (FRowsSpare.size() < FNodes.size()) {
            FRowsSpare.emplace_back();
            if (SliceOver(aSlice))
                return false;
        }
        std::move(FNodes.begin(), FNodes.end(), FRowsSpare.begin());
        FRowsSpare.resize(FNodes.size());
        FNodes.swap(FRowsSpare);
        FRowsSpare.clear();
        FGrowingRows = false;
        return true;
    }

    // Once the fill is done: one large block given back; true once none is left.
    bool ReleaseSome()
    {
        if (FRowsSpare.capacity() > 0) {
            std::vector<std::unique_ptr<TTreeElementObject>>().swap(FRowsSpare);
            return false;
        }
        if (FInList.Held()) {
            FInList.Release();
            return false;
        }
        for (std::vector<TChildPlace> *order : {&FChildOrder, &FChildOrderSpare})
            if (order->capacity() > 0) {
                std::vector<TChildPlace>().swap(*order);
                return false;
            }
        if (FWork.capacity() > 0) {
            std::vector<TWork>().swap(FWork);
            return false;
        }
        return true;
    }

    int AddedCount = 0;
    std::vector<TWork> FWork;
    TListed *ListedOf(const TBaseElement *aElement) { return Listed(aElement); }

private:
    // The noted places made into the list's entries in the trees' order, in the same block
    // (the placed ones moved down over the free places, then those without one); list order
    // when a place was given twice. True once done.
    bool LineUpEntries(qsizetype aCount, TCatFillSlice *aSlice)
    {
        if (!FByPlace || FLinedUp)
            return true;
        if (FPlaceTwice) {
            FByPlace.reset();
            return true;
        }
        quint32 *byPlace = FByPlace.get();
        // Each entry is either at its own place or among those without one: the block holds
        // them all.
        const qsizetype total = aCount + qsizetype(FUnplaced.size());
        while (FLineRead < total) {
            const qsizetype read = FLineRead++;
            if (read < aCount) {
                if (const quint32 slot = byPlace[read])
                    byPlace[FLineKept++] = slot - 1;
            } else {
                byPlace[FLineKept++] = quint32(FUnplaced[size_t(read - aCount)]);
            }
            if (SliceOver(aSlice))
                return false;
        }
        FUnplaced = {};
        FLinedUp = true;
        if (FLineKept != aCount)
            FByPlace.reset();
        return true;
    }

    // The children of a node are to go on the work stack (below the object aUnder) so that
    // they come off in the trees' order (those without a place after the others, in child
    // order): the nodes are then made in the order the tree sorts them, and its sort finds
    // them sorted. A department of many thousands is gathered, ordered and stacked a bit at a
    // time (Expand). The list is the element's as it is now (shared, not copied).
    void StartExpand(const TElementPtrList &aChildren, TTreeElementObject *aUnder)
    {
        FExpanding = true;
        FKids = aChildren;
        FKidsUnder = aUnder;
        FKidsRead = 0;
        FRunsSorted = 0;
        FMergeWidth = 0;
        FMergeFrom = 0;
        FMerging = false;
        FStacked = 0;
        FChildOrder.clear();
        FChildOrder.reserve(size_t(aChildren.size()));
    }

    bool Expand(TCatFillSlice *aSlice)
    {
        std::vector<TChildPlace> &order = FChildOrder;
        const qsizetype count = FKids.size();
        // The children's entries of the list are asked of memory a few ahead: a large
        // department's people lie far apart in it.
        constexpr qsizetype kAhead = 16;
        while (FKidsRead < count) {
            const qsizetype i = FKidsRead++;
            if (i + kAhead < count)
                FInList.Prefetch(FKids.at(i + kAhead));
            // Read through the shared list (at): a writing access would copy a department of
            // many thousands in one go.
            if (TBaseElement *c = FKids.at(i)) {
                TListed *listed = Listed(c);
                const quint64 place = listed && listed->Order >= 0 ? quint64(listed->Order) : (quint64(1) << 32) + quint64(i);
                order.push_back({place, {c, FKidsUnder, listed}});
            }
            if (SliceOver(aSlice))
                return false;
        }
        if (FOrdered && !SortChildren(aSlice))
            return false;
        if (FStacked == 0)
            FWork.reserve(FWork.size() + order.size());
        while (FStacked < order.size()) {
            FWork.push_back(order[order.size() - 1 - FStacked++].second);
            if (SliceOver(aSlice))
                return false;
        }
        FExpanding = false;
        FKids = {};
        order.clear();
        return true;
    }

    // Orders the gathered children by place (a place is one child's, or one element's listed
    // twice in a department): short runs sorted at once, then merged two by two, pass after
    // pass, an element at a time into a second block. True once ordered.
    bool SortChildren(TCatFillSlice *aSlice)
    {
        std::vector<TChildPlace> &from = FChildOrder;
        std::vector<TChildPlace> &to = FChildOrderSpare;
        const size_t count = from.size();
        constexpr size_t kRun = 32;
        // A run's sort is told as the comparisons it takes (about log2 32 a child).
        constexpr qsizetype kRunWork = qsizetype(kRun) * 5;
        const auto byPlace = [](const TChildPlace &a, const TChildPlace &b) { return a.first < b.first; };
        while (FRunsSorted < count) {
            const size_t lo = FRunsSorted, hi = std::min(count, lo + kRun);
            std::sort(from.begin() + qsizetype(lo), from.begin() + qsizetype(hi), byPlace);
            FRunsSorted = hi;
            if (SliceOver(aSlice, kRunWork))
                return false;
        }
        if (FMergeWidth == 0) {
            FMergeWidth = kRun;
            to.clear();
            to.reserve(count);
        }
        while (FMergeWidth < count) {
            while (FMergeFrom < count) {
                const size_t mid = std::min(count, FMergeFrom + FMergeWidth), hi = std::min(count, FMergeFrom + 2 * FMergeWidth);
                if (!FMerging) {
                    FMergeLeft = FMergeFrom;
                    FMergeRight = mid;
                    FMerging = true;
                }
                while (FMergeLeft < mid || FMergeRight < hi) {
                    const bool left = FMergeRight >= hi || (FMergeLeft < mid && !(from[FMergeRight].first < from[FMergeLeft].first));
                    to.push_back(left ? from[FMergeLeft++] : from[FMergeRight++]);
                    if (SliceOver(aSlice))
                        return false;
                }
                FMerging = false;
                FMergeFrom = hi;
            }
            std::swap(from, to);
            to.clear();
            FMergeFrom = 0;
            FMergeWidth *= 2;
        }
        return true;
    }

    PVirtualNode NodeOf(TTreeElementObject *aObj) const { return aObj ? aObj->PVNode() : nullptr; }

    // The children of a node are looked up by element: indexed the first time the node is
    // asked (the children it had before the fill), then kept up as rows are added, so that a
    // department of many thousands fills in a time that grows with its size.
    TTreeElementObject *ChildFor(PVirtualNode aParent, const TBaseElement *aElement, bool aSkipShownManyTimes)
    {
        IndexChildren(aParent);
        const TChildren *children = FindChildren(aParent, aElement);
        if (!children)
            return nullptr;
        return aSkipShownManyTimes ? children->Single : children->Any;
    }
    void IndexChildren(PVirtualNode aParent)
    {
        // Rows come in runs of siblings.
        if (FIndexedParents.size() > 0 && aParent == FLastIndexed)
            return;
        FLastIndexed = aParent;
        if (FIndexedParents.contains(aParent))
            return;
        FIndexedParents.insert(aParent);
        for (PVirtualNode n = FTree->GetFirstChild(aParent); n; n = FTree->GetNextSibling(n))
            if (TTreeElementObject *obj = GetTreeElementObject(FTree, n)) {
                auto *ex = dynamic_cast<TTreeElementObjectEx *>(obj);
                NoteChild(aParent, obj, !ex || !ex->CanBeShownManyTimes);
            }
    }
    // The first child showing an element wins, as a walk over the siblings would find it.
    void NoteChild(PVirtualNode aParent, TTreeElementObject *aObj, bool aShownOnce)
    {
        TChildren &children = ChildrenOf(aParent, aObj->Element(), Listed(aObj->Element()));
        if (!children.Any)
            children.Any = aObj;
        if (aShownOnce && !children.Single)
            children.Single = aObj;
    }
    // Adds a new last child of aNode showing the element.
    TTreeElementObject *AddChildObject(TTreeElementObject *aParentObj, TBaseElement *aElement, PVirtualNode aNode)
    {
        IndexChildren(aNode);
        auto obj = std::make_unique<TTreeElementObject>(aParentObj, aElement);
        TTreeElementObject *raw = obj.get();
        FNodes.push_back(std::move(obj));
        if (const TListed *listed = Listed(aElement))
            raw->SetTreeOrder(listed->Order);
        raw->SetPVNode(FTree->AddChild(aNode, raw));
        NoteChild(aNode, raw, true);
        return raw;
    }

    TTreeElementObject *NewObject(TTreeElementObject *aParentObj, TBaseElement *aElement, PVirtualNode aNode)
    {
        return AddChildObject(aParentObj, aElement, aNode);
    }

    // The element as one that can be grouped, or null. A fill meets few classes many
    // thousand times each: the answer is kept per class, not cast anew per row.
    TBaseElementCanBeeGrouped *GroupedOf(TBaseElement *aElement)
    {
        const std::type_info *type = &typeid(*aElement);
        for (const auto &[known, grouped] : FGroupedClasses)
            if (*known == *type)
                return grouped ? static_cast<TBaseElementCanBeeGrouped *>(aElement) : nullptr;
        auto *grouped = dynamic_cast<TBaseElementCanBeeGrouped *>(aElement);
        FGroupedClasses.emplace_back(type, grouped != nullptr);
        return grouped;
    }

    // The row of the element under the object, unless a child of the object's node shows the
    // element already (rows that may be shown many times do not count): then none.
    TTreeElementObject *MakeNodeIfNew(TBaseElement *aElement, TTreeElementObject *aUnder, TListed &aListed)
    {
        const PVirtualNode node = NodeOf(aUnder);
        IndexChildren(node);
        TBaseElementCanBeeGrouped *grouped = GroupedOf(aElement);
        if (grouped && grouped->GroupElement() && InList(grouped->GroupElement())) {
            if (ChildFor(node, aElement, true))
                return nullptr;
            return AddChildObject(aUnder, aElement, GroupChainNode(grouped, aUnder));
        }
        // The element's own entry both asks and notes the new row: a fill adds many thousands.
        TChildren &children = ChildrenOf(node, aElement, &aListed);
        if (children.Single)
            return nullptr;
        auto obj = std::make_unique<TTreeElementObject>(aUnder, aElement);
        TTreeElementObject *raw = obj.get();
        FNodes.push_back(std::move(obj));
        raw->SetTreeOrder(aListed.Order);
        raw->SetPVNode(FTree->AddChild(node, raw));
        if (!children.Any)
            children.Any = raw;
        children.Single = raw;
        return raw;
    }

    // The node of the innermost link of the element's group chain, the chain's nodes found
    // or made from the outermost link inwards under the object.
    PVirtualNode GroupChainNode(TBaseElementCanBeeGrouped *aElement, TTreeElementObject *aUnder)
    {
        const TLogClass threads = LogClassOf<TThread>();
        Log(QStringLiteral("_RunGroupTree start before while"), 0, threads);
        std::vector<TBaseElement *> chain;
        TBaseElement *link = aElement->GroupElement();
        while (link && std::find(chain.begin(), chain.end(), link) == chain.end()) {
            chain.push_back(link);
            auto *g = dynamic_cast<TBaseElementCanBeeGrouped *>(link);
            link = g ? g->GroupElement() : nullptr;
        }
        Log(QStringLiteral("_RunGroupTree after while"), 0, threads);
        TTreeElementObject *current = aUnder;
        PVirtualNode node = NodeOf(aUnder);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            TTreeElementObject *found = ChildFor(node, *it, false);
            current = found ? found : NewObject(current, *it, node);
            node = current->PVNode();
        }
        return node;
    }

    struct TChildKey
    {
        PVirtualNode Parent;
        const TBaseElement *Element;
        bool operator==(const TChildKey &) const = default;
        friend size_t qHash(const TChildKey &aKey, size_t aSeed = 0) { return qHashMulti(aSeed, aKey.Parent, aKey.Element); }
    };

    // The first child showing an element, and the first of those not shown many times.
    struct TChildren
    {
        TTreeElementObject *Any = nullptr;
        TTreeElementObject *Single = nullptr;
    };
    // A listed element: the children showing it under the first node it was met under are
    // kept with it (mostly its only one), those under other nodes in FChildren.
    struct TListed
    {
        PVirtualNode Node = nullptr;
        bool HasNode = false;
        // The element's place in the trees' order; -1 for none.
        Integer Order = -1;
        TChildren Children;
    };

    // The listed elements by address, in one block made whole before the fill and never
    // grown during it (an entry stays where it is): open addressing, so that a question costs
    // one look into memory and can be asked ahead (Prefetch).
    class TListedTable
    {
    public:
        explicit TListedTable(qsizetype aCount)
        {
            int bits = 4;
            while ((qsizetype(1) << bits) < aCount + aCount / 2)
                ++bits;
            FShift = 64 - bits;
            // A million rows take some tens of megabytes: the block comes zeroed from the
            // system (no pass over it here), and its pages are touched as the rows are noted,
            // a slice at a time. Zero is an empty slot.
            FSize = size_t(1) << bits;
            // At a million people the block is mapped from the system directly (MakeZeroed):
            // its pages come zeroed when first written, where the heap would clear a block of
            // tens of megabytes it had given before in one go.
            FSlots = MakeZeroed<TSlot>(FSize);
        }
        // An element listed twice keeps its first place.
        void Insert(const TBaseElement *aElement, Integer aOrder)
        {
            if (!aElement)
                return;
            for (size_t i = SlotOf(aElement);; i = (i + 1) & Mask()) {
                if (FSlots.get()[i].Key == aElement)
                    return;
                if (!FSlots.get()[i].Key) {
                    FSlots.get()[i].Key = aElement;
                    FSlots.get()[i].Value.Order = aOrder;
                    return;
                }
            }
        }
        TListed *Find(const TBaseElement *aElement)
        {
            return const_cast<TListed *>(std::as_const(*this).Find(aElement));
        }
        const TListed *Find(const TBaseElement *aElement) const
        {
            if (!aElement)
                return nullptr;
            for (size_t i = SlotOf(aElement);; i = (i + 1) & Mask()) {
                if (FSlots.get()[i].Key == aElement)
                    return &FSlots.get()[i].Value;
                if (!FSlots.get()[i].Key)
                    return nullptr;
            }
        }
        void Prefetch(const TBaseElement *aElement) const { __builtin_prefetch(&FSlots.get()[SlotOf(aElement)]); }
        // The block, for its pages to be made ahead of the entries.
        void *Block() const { return FSlots.get(); }
        size_t Bytes() const { return FSize * sizeof(TSlot); }
        // The block goes; the table is asked nothing afterwards.
        bool Held() const { return static_cast<bool>(FSlots); }
        void Release() { FSlots.reset(); }

    private:
        struct TSlot
        {
            const TBaseElement *Key = nullptr;
            TListed Value;
        };
        size_t Mask() const { return FSize - 1; }
        // Fibonacci hashing: the high bits of the address times 2^64 / golden ratio.
        size_t SlotOf(const TBaseElement *aElement) const
        {
            return size_t((quint64(reinterpret_cast<quintptr>(aElement)) * 0x9E3779B97F4A7C15ull) >> FShift);
        }
        // An aggregate of plain members, so zeroed memory holds empty slots.
        static_assert(std::is_aggregate_v<TSlot> && std::is_trivially_destructible_v<TSlot>);
        std::unique_ptr<TSlot, TZeroedFree> FSlots;
        size_t FSize = 0;
        int FShift = 60;
    };

    TListed *Listed(const TBaseElement *aElement) { return FInList.Find(aElement); }
    const TChildren *FindChildren(PVirtualNode aParent, const TBaseElement *aElement)
    {
        if (const TListed *listed = Listed(aElement); listed && listed->HasNode && listed->Node == aParent)
            return &listed->Children;
        const auto it = FChildren.constFind({aParent, aElement});
        return it == FChildren.cend() ? nullptr : &it.value();
    }
    TChildren &ChildrenOf(PVirtualNode aParent, const TBaseElement *aElement, TListed *aListed)
    {
        if (aListed) {
            if (aListed->HasNode && aListed->Node == aParent)
                return aListed->Children;
            if (!aListed->HasNode) {
                aListed->Node = aParent;
                aListed->HasNode = true;
                return aListed->Children;
            }
        }
        return FChildren[{aParent, aElement}];
    }

    // The most rows one work item adds (its own and its group chain's) that the rows' block
    // is sure to have room for.
    static constexpr size_t kRowsAhead = 64;

    TBaseVirtualTree *FTree;
    TTreeElementObjects &FNodes;
    // The larger block the rows move to (MakeRoomForRows), then the one they left.
    TTreeElementObjects FRowsSpare;
    bool FGrowingRows = false;
    QSet<PVirtualNode> FIndexedParents;
    PVirtualNode FLastIndexed = nullptr;
    std::vector<std::pair<const std::type_info *, bool>> FGroupedClasses;
    QHash<TChildKey, TChildren> FChildren;
    TListedTable FInList;
    // How far the pages of the table and of the places' block are made (MakePages).
    size_t FInListMade = 0;
    size_t FByPlaceMade = 0;
    std::vector<const TBaseElement *> FExamined;
    struct TAncestorLevel
    {
        const TBaseElement *Element;
        int Next;
    };
    std::vector<TAncestorLevel> FAncestorStack;
    QSet<const TBaseElement *> FExpanded;
    bool FOrdered = false;
    // The trees' order of the list's elements, kept until the elements are noted.
    std::shared_ptr<const std::vector<qint32>> FTreeOrders;
    qsizetype FListed = 0;
    // While the elements are noted: each place's entry plus one (zero: none). Then the
    // list's entries in the trees' order (EntryInTreeOrder); none for list order. At a
    // million people a few megabytes (MakeZeroed), its pages made a few a slice (MakePages)
    // before the entries are noted at scattered places.
    std::unique_ptr<quint32, TZeroedFree> FByPlace;
    bool FPlaceTwice = false;
    bool FLinedUp = false;
    qsizetype FLineRead = 0;
    qsizetype FLineKept = 0;
    // The entries without a place, in list order.
    std::vector<qint32> FUnplaced;
    // The children of a node on their way to the work stack (StartExpand).
    using TChildPlace = std::pair<quint64, TWork>;
    bool FExpanding = false;
    TElementPtrList FKids;
    TTreeElementObject *FKidsUnder = nullptr;
    qsizetype FKidsRead = 0;
    size_t FRunsSorted = 0;
    size_t FMergeWidth = 0;
    size_t FMergeFrom = 0;
    size_t FMergeLeft = 0;
    size_t FMergeRight = 0;
    bool FMerging = false;
    size_t FStacked = 0;
    std::vector<TChildPlace> FChildOrder;
    std::vector<TChildPlace> FChildOrderSpare;
};

} // namespace

namespace {

// A fill of a tree from a list that may be worked off over several calls: the list's roots
// in list order, each with its listed descendants.
class TCatNodesFillRunImpl : public TCatNodesFillRun
{
public:
    TCatNodesFillRunImpl(TBaseVirtualTree *aTree, TTreeElementObject *aParentObj, const TElementPtrList &aList,
                         TTreeElementObjects &aNodes, std::shared_ptr<const std::vector<qint32>> aTreeOrders)
        : FList(aList), FParentObj(aParentObj), FFill(aTree, aList, aNodes, std::move(aTreeOrders))
    {
    }

    bool Continue(TCatFillSlice *aSlice) override
    {
        if (FDone)
            return true;
        // Every element is asked for its parents: the elements of a long list lie far apart
        // in memory, so each is asked of memory a few rows ahead instead of one miss after
        // another.
        constexpr qsizetype kAhead = 16;
        if (!FFill.ListElements(FList, aSlice))
            return false;
        while (true) {
            if (!FFill.RunWork(aSlice))
                return false;
            if (FNext >= FList.size())
                break;
            if (FNext + kAhead < FList.size())
                if (const TBaseElement *ahead = FList[FFill.EntryInTreeOrder(FNext + kAhead)]) {
                    __builtin_prefetch(ahead);
                    __builtin_prefetch(reinterpret_cast<const char *>(ahead) + 64);
                }
            TBaseElement *e = FList[FFill.EntryInTreeOrder(FNext++)];
            if (e && !FFill.HasAncestorInList(e)) {
                ++FRoots;
                if (e->Visible())
                    FFill.FWork.push_back({e, FParentObj, FFill.ListedOf(e)});
            }
            if (SliceOver(aSlice))
                return false;
        }
        FDone = true;
        Log(QStringLiteral("DoCreateNodesByList(inList.Count=%1, rootCount=%2, _addToViewCount=%3)")
                .arg(FList.size())
                .arg(FRoots)
                .arg(FFill.AddedCount));
        return true;
    }

    bool ReleaseSome() override { return !FDone || FFill.ReleaseSome(); }

private:
    const TElementPtrList FList;
    TTreeElementObject *const FParentObj;
    TCatNodesFill FFill;
    qsizetype FNext = 0;
    int FRoots = 0;
    bool FDone = false;
};

} // namespace

bool TCatNodesFillRun::ContinueUntil(const QDeadlineTimer *aDeadline)
{
    if (!aDeadline)
        return Continue(static_cast<TCatFillSlice *>(nullptr));
    TDeadlineFillSlice slice(*aDeadline);
    return Continue(&slice);
}

std::unique_ptr<TCatNodesFillRun> TBaseCatContainer::StartNodesByList(TCatContainerView *aCatView, TBaseVirtualTree *aTree,
                                                                     TTreeElementObject *aParentObj, const TElementPtrList &aList,
                                                                     TTreeElementObjects &aViewTreeNodes,
                                                                     std::shared_ptr<const std::vector<qint32>> aTreeOrders)
{
    if (!aTree)
        return nullptr;
    RegisterCatalogTree(aTree);
    if (OnTreeNodesCreating) {
        bool done = false;
        OnTreeNodesCreating(this, aTree, aList, aViewTreeNodes, done);
        if (done)
            return nullptr;
    }
    return std::make_unique<TCatNodesFillRunImpl>(aTree, aParentObj, aList, aViewTreeNodes, std::move(aTreeOrders));
}

void TBaseCatContainer::DoCreateNodesByList(TCatContainerView *aCatView, TBaseVirtualTree *aTree, TTreeElementObject *aParentObj,
                                            const TElementPtrList &aList, TTreeElementObjects &aViewTreeNodes,
                                            const std::vector<qint32> *aTreeOrders)
{
    // Filled at once: the caller's places are read while they are sure to be there.
    const std::shared_ptr<const std::vector<qint32>> orders(std::shared_ptr<void>(), aTreeOrders);
    if (std::unique_ptr<TCatNodesFillRun> run = StartNodesByList(aCatView, aTree, aParentObj, aList, aViewTreeNodes, orders))
        run->Continue(static_cast<TCatFillSlice *>(nullptr));
}

// ---------------------------------------------------------------- tree handlers

Integer TBaseCatContainer::GetImageIndexForElement(TBaseElement *aElement)
{
    Integer result = -1;
    // A user's status picture: its name already tells the line status, so the shift is the
    // one the users catalogue gives for status pictures.
    if (auto *user = dynamic_cast<TUserElement *>(aElement))
        result = GetResourceImageIndex(user->GetRecourceForStatus(true), user->GetLineStatusForImgRes(), 16);
    else if (aElement && TSectionElement::_getIsDepartment(aElement))
        result = GetResourceImageIndex(QStringLiteral("CATALOG_MAIN"), 14, 16);
    else if (aElement && aElement->CatID() != 1 && TOrgElement::_getIsCompany(aElement) && FBaseCatalogClient &&
             FBaseCatalogClient->GetCatalogByID(1))
        // A community that is a company stands among the organisations with their picture;
        // its own catalogue has none.
        result = FBaseCatalogClient->GetCatalogByID(1)->ImageIndex();
    else if (aElement && aElement->Catalog())
        result = aElement->Catalog()->ImageIndex();
    if (OnGetImageForElement)
        OnGetImageForElement(this, aElement, result);
    return result;
}

void TBaseCatContainer::TreeGetImageIndex(TBaseVirtualTree *aSender, PVirtualNode aNode, TVTImageKind aKind, TColumnIndex,
                                          bool &, Integer &aImageIndex)
{
    if (aKind != ikNormal && aKind != ikSelected)
        return;
    TTreeElementObject *obj = GetTreeElementObject(aSender, aNode);
    if (!obj)
        return;
    auto *ex = dynamic_cast<TTreeElementObjectEx *>(obj);
    if (ex && ex->ImageIndex >= 0)
        aImageIndex = ex->ImageIndex;
    else if (aSender == FPopupListBox.get() && FPopupView && FPopupView->HasImageForElementHandler())
        aImageIndex = FPopupView->GetImageIndexForElement(obj->Element());
    else
        aImageIndex = GetImageIndexForElement(obj->Element());
}

void TBaseCatContainer::TreeGetText(TBaseVirtualTree *aSender, PVirtualNode aNode, TColumnIndex, TVSTTextType aTextType,
                                    QString &aCellText)
{
    TTreeElementObject *obj = GetTreeElementObject(aSender, aNode);
    if (!obj)
        return;
    TBaseElement *element = obj->Element();
    auto *ex = dynamic_cast<TTreeElementObjectEx *>(obj);
    // Namesakes in a catalogue tree that marks them carry their id.
    QString suffix;
    if (element) {
        for (TCatContainerView *view : FCatalogViewList)
            if (view->CatTreeControl() == aSender && view->IsRepeatedNameElement(element)) {
                suffix = QStringLiteral(" (%1)").arg(element->ElID());
                break;
            }
        if (element->IsDeleted())
            suffix += QStringLiteral(" (удален)");
    }
    const QString viewName = element ? element->ViewName() : QString();
    if (aTextType == ttStatic) {
        if (ex && ex->ElNameAsStaticText)
            aCellText = viewName + suffix;
        return;
    }
    if (ex && ex->DisplayFullPath)
        aCellText = GetElementPathName(element) + suffix;
    else if (ex && !ex->Caption.isEmpty())
        aCellText = ex->Caption;
    else
        aCellText = viewName + suffix;
    // Names keep the characters the controls do not show well as escapes ("[\u2116/]"):
    // the row shows the characters themselves.
    DecodeUnicodeEscapes(aCellText);
}

void TBaseCatContainer::TreeSearchMatchNode(TBaseVirtualTree *aSender, PVirtualNode aNode, const TSearchMatcher &aMatcher,
                                            bool &aDecided, bool &aMatched)
{
    const TFoldedText *folded = nullptr;
    bool decides = false;
    TreeGetSearchFolded(aSender, aNode, folded, decides);
    if (!folded)
        return;
    if (aMatcher.MatchesFolded(folded->View())) {
        aDecided = aMatched = true;
        return;
    }
    aDecided = decides;
    aMatched = false;
}

void TBaseCatContainer::TreeGetSearchFolded(TBaseVirtualTree *aSender, PVirtualNode aNode, const TFoldedText *&aFolded,
                                            bool &aDecides)
{
    TTreeElementObject *obj = GetTreeElementObject(aSender, aNode);
    TBaseElement *element = obj ? obj->Element() : nullptr;
    if (!element)
        return;
    // A row with a caption or path of its own shows another text than the name. Most rows
    // are plain objects: they need no cast.
    if (typeid(*obj) != typeid(TTreeElementObject))
        if (auto *ex = dynamic_cast<TTreeElementObjectEx *>(obj); ex && (ex->DisplayFullPath || !ex->Caption.isEmpty()))
            return;
    aFolded = &element->FoldedViewNameText();
    // The marks after a name (a namesake's id, the deleted mark) are matched on the text shown.
    aDecides = !element->IsDeleted();
    for (TCatContainerView *view : FCatalogViewList)
        if (aDecides && view->CatTreeControl() == aSender && view->IsRepeatedNameElement(element))
            aDecides = false;
}

namespace {

// A row's own first sort key (0 for rows that have none). Most rows are plain objects: they
// need no cast.
Integer RowPriorityEx(TTreeElementObject *aObj)
{
    if (typeid(*aObj) == typeid(TTreeElementObject))
        return 0;
    auto *ex = dynamic_cast<TTreeElementObjectEx *>(aObj);
    return ex ? ex->PriorityEx : 0;
}

} // namespace

void TBaseCatContainer::CompareTreeNodes(TBaseVirtualTree *aSender, PVirtualNode aNode1, PVirtualNode aNode2, TColumnIndex,
                                         Integer &aResult)
{
    TTreeElementObject *o1 = GetTreeElementObject(aSender, aNode1);
    TTreeElementObject *o2 = GetTreeElementObject(aSender, aNode2);
    if (!o1 || !o2) {
        aResult = 0;
        return;
    }
    const Integer p1 = RowPriorityEx(o1), p2 = RowPriorityEx(o2);
    if (p1 != p2)
        aResult = p1 < p2 ? -1 : 1;
    else
        aResult = CompareElementsForTree(o1->Element(), o2->Element());
}

void TBaseCatContainer::TreeGetSortKey(TBaseVirtualTree *aSender, PVirtualNode aNode, TColumnIndex, TVTSortKey &aKey, bool &aHave)
{
    TTreeElementObject *o = GetTreeElementObject(aSender, aNode);
    if (!o) {
        aHave = false;
        return;
    }
    // A row that has its place in the trees' order is sorted by it: its element is not read.
    if (o->TreeOrder() >= 0 && !aKey.TextWanted) {
        aHave = true;
        aKey.Rank = {RowPriorityEx(o), 0, 0};
        aKey.Order = o->TreeOrder();
        return;
    }
    TElementSortKey key;
    aHave = ElementSortKey(o->Element(), key);
    if (!aHave)
        return;
    aKey.Rank = {RowPriorityEx(o), key.CatalogRank, key.ElementRank};
    aKey.Text = std::move(key.Text);
}

void PaintElementCellStyle(TCanvas &aCanvas, const TStyleRecord &aStyle, const TRect &aCellRect)
{
    if (aStyle.BgColorPresent) {
        aCanvas.Brush().SetStyle(bsSolid);
        aCanvas.Brush().SetColor(aStyle.BgColor);
        aCanvas.FillRect(aCellRect);
    }
    if (aStyle.BrdColorPresent) {
        aCanvas.Brush().SetStyle(bsClear);
        aCanvas.Brush().SetColor(aStyle.BrdColor);
        aCanvas.FrameRect(aCellRect);
    }
    if (aStyle.FontStylePresent)
        aCanvas.Font().SetStyle(aCanvas.Font().Style() | aStyle.FontStyles);
}

void ApplyElementTextStyle(TCanvas &aCanvas, const TStyleRecord &aStyle, bool aDrawnSelected)
{
    if (aStyle.FontColorPresent && !aDrawnSelected)
        aCanvas.Font().SetColor(aStyle.FontColor);
    if (aStyle.FontStylePresent)
        aCanvas.Font().SetStyle(aCanvas.Font().Style() | aStyle.FontStyles);
}

void TBaseCatContainer::TreeBeforeCellPaint(TBaseVirtualTree *aSender, TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex,
                                            TVTCellPaintMode aMode, const TRect &aCellRect, TRect &)
{
    if (aMode != cpmPaint)
        return;
    if (const TStyleRecord *style = CatStyleOfNode(aSender, aNode))
        PaintElementCellStyle(aCanvas, *style, aCellRect);
}

void TBaseCatContainer::TreePaintText(TBaseVirtualTree *aSender, TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex,
                                      TVSTTextType aTextType)
{
    if (aTextType != ttNormal || !aSender)
        return;
    const TStyleRecord *style = CatStyleOfNode(aSender, aNode);
    if (!style)
        return;
    const TVTPaintOptions options = aSender->TreeOptions().PaintOptions();
    const bool drawnSelected = aSender->Selected(aNode) && !(options & toHideSelection) &&
                               (aSender->Focused() || (options & toPopupMode));
    ApplyElementTextStyle(aCanvas, *style, drawnSelected);
}

void TBaseCatContainer::TreeShortenString(TBaseVirtualTree *aSender, TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex aColumn,
                                          const QString &aText, Integer aTextSpace, QString &aResult, bool &aDone)
{
    if (OnShortenString) {
        OnShortenString(aSender, aCanvas, aNode, aColumn, aText, aTextSpace, aResult, aDone);
        if (aDone)
            return;
    }
    auto *ex = dynamic_cast<TTreeElementObjectEx *>(GetTreeElementObject(aSender, aNode));
    TBaseElement *element = ex ? ex->Element() : nullptr;
    if (!ex || !ex->DisplayFullPath || !element || element->ParentsCount() == 0)
        return;
    const QString viewName = element->ViewName();
    const qsizetype at = viewName.isEmpty() ? -1 : aText.lastIndexOf(viewName);
    if (at < 0)
        return;
    // The path gives way, the name (with what follows it) stays whole.
    const QString tail = aText.mid(at);
    aResult = TCustomVirtualStringTree::ShortenString(aCanvas, aText.left(at), aTextSpace - aCanvas.TextWidth(tail)) + tail;
    aDone = true;
}

void TBaseCatContainer::DetectTreeDragObj(TComponent *, TComponent *aSource, std::unique_ptr<TDragBaseObj> &aDragObj, bool &aDone)
{
    auto *tree = dynamic_cast<TBaseVirtualTree *>(aSource);
    if (!tree) {
        TCustomForm *form = Screen().ActiveForm();
        tree = form ? dynamic_cast<TBaseVirtualTree *>(form->ActiveControl()) : nullptr;
    }
    // Only catalogue trees hold node objects.
    if (!IsCatalogTree(tree))
        return;
    TTreeElementObject *obj = GetTreeElementObject(tree, tree->FocusedNode());
    if (!obj || !obj->Element())
        return;
    if (!aDragObj)
        aDragObj = std::make_unique<TDragBaseObj>(this);
    aDragObj->Caption = obj->Element()->ViewName();
    aDragObj->SetActiveElement(obj->Element());
    aDone = true;
}
