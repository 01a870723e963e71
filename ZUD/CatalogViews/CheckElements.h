#pragma once
// The checked set of a group picker, kept apart from any tree: the list of checked elements
// (and of elements whose rows are disabled), and, while a tree is attached, the check boxes
// of its rows drawn from that list. A row whose element is not checked itself shows the
// state of its children that the drop-down shows (all checked, some, none); any other tree
// has no such children to look at. Changes made inside BeginUpdate/EndUpdate are reported
// once, when the outermost update ends. Main thread only.
#include "SDK/Tree/VirtualTrees.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "platform/Component.h"
#include "platform/Events.h"

#include <QSet>

class TCheckElements : public TComponent
{
public:
    // Inside the class: the controls' bordered panel has a fill type of its own.
    enum TFillType { ftTotal, ftMinimal, ftMaximal };

    explicit TCheckElements(TComponent *aOwner = nullptr);
    ~TCheckElements() override;

    bool GetIsElementChecked(const TBaseElement *aElement) const;
    void SetIsElementChecked(TBaseElement *aElement, bool aValue);
    // A copy of the list (null or empty: nothing checked); the tree is refreshed and the
    // change reported.
    void SetCheckedList(const TElementPtrList *aList);
    void SetDisabledList(const TElementPtrList *aList);
    // The checked list itself.
    TElementPtrList &GetCheckList() { return FCheckedList; }
    TBaseElement *CheckedItemByIndex(Integer aIndex) const;
    Integer CheckedCount() const { return static_cast<Integer>(FCheckedList.size()); }
    // aList becomes the checked list, reduced by the fill type: ftMinimal drops the visible
    // elements of other catalogues than MinimumCatID, ftMaximal the visible elements whose
    // first parent is checked (the parent stands for them).
    void FillCheckList(TElementPtrList &aList, TFillType aFillType) const;

    TBaseVirtualTree *Tree() const { return FTree; }
    void SetTree(TBaseVirtualTree *aValue);
    // Every row of the attached tree is initialised again, and a row whose element is
    // checked shows it.
    void RefreshCheckStates();
    // The state a row of the element shows.
    TCheckState ElementCheckState(const TBaseElement *aElement);

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    // Counts a change, or reports it at once outside updates.
    void Changed();

    Integer MinimumCatID = 0;
    bool ThreeStateChecking = true;
    TNotifyEvent OnCheckListChange;

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    void TreeInitNode(TBaseVirtualTree *aSender, PVirtualNode aParent, PVirtualNode aNode, TVirtualNodeInitStates &aStates);
    void TreeChecked(TBaseVirtualTree *aSender, PVirtualNode aNode);
    void DetachTree();
    // Sets the state of every row of the element (repainted), without the tree's events.
    void SetElementNodesState(const TBaseElement *aElement, TCheckState aState, PVirtualNode aExcept);
    TCheckState StateOf(const TBaseElement *aElement, int aDepth);
    void CollectTreeElements();

    TElementPtrList FCheckedList;
    TElementPtrList FDisabledList;
    TBaseVirtualTree *FTree = nullptr;
    // What the tree had before it was attached, given back when it is detached.
    TVTInitNodeEvent FOldInitNode;
    TVTChangeEvent FOldChecked;
    unsigned FOldMiscOptions = 0;
    unsigned FOldAutoOptions = 0;
    // The elements the attached drop-down shows (rebuilt when its rows change).
    QSet<const TBaseElement *> FTreeElements;
    size_t FTreeElementsFrom = static_cast<size_t>(-1);
    Integer FUpdateCount = 0;
    Integer FChangeCount = 0;
    bool FDestroying = false;
};
