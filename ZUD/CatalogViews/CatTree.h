#pragma once
// The catalogue tree: a catalogue edit whose elements are also shown as a tree below its top
// panel (edit, arrow and search buttons), with an optional caption strip between them. The
// tree and the view follow each other's selection without feedback: an element selected from
// outside focuses its first node, a node focused in the tree selects its element. Namesakes
// can be marked with their ids (NeedToCheckUniqueNames). Placed like any catalogue view
// (CatalogContainer, then the three catalogue sets, then OnSelected). Main thread only.
#include "SDK/Tree/TreeUtils.h"
#include "ZUD/CatalogViews/CatEdit.h"
#include "platform/MainThread.h"

#include <QSet>

class TCatTree : public TCatEdit
{
public:
    explicit TCatTree(TComponent *aOwner = nullptr);
    ~TCatTree() override;

    TExVSTree *VirtualTree() const { return FVirtualTree; }
    TCustomPanel *CaptionPanel() const { return FPanelCaption; }
    const QString &TreeCaption() const { return FTreeCaption; }
    // The caption strip shows the text, and only while there is one.
    void SetTreeCaption(const QString &aValue);
    bool AllowSelectNotFromList = false;
    bool NeedToCheckUniqueNames = false;
    // The node objects of the tree, in the order they were made.
    const TTreeElementObjects &ViewObjList() const { return FViewObjList; }
    TBaseElement *LastSelectedEl() const { return FLastSelectedEl; }
    // The rows of the list loaded last are not all made yet: its order is being worked out
    // (SortPending), or a long list is being filled a slice at a time.
    bool RowsPending() const { return SortPending() || FFilling; }

    void SetImageList(TCustomImageList *aImageList) override;
    void ElementRepaint(TBaseCatContainer *aSender, TBaseElement *aElement, Integer aCatID) override;
    void EditCloseUp(TComponent *aSender, bool aAccept) override;
    void ReloadByFilter() override;
    TBaseVirtualTree *CatTreeControl() const override;
    bool IsRepeatedNameElement(const TBaseElement *aElement) const override;

    void ExpandAll();
    // Depth first below aNode (each child before its subtree): the first node showing
    // aElement; null for null arguments.
    PVirtualNode GetFirstChildNodeOfElement(PVirtualNode aNode, const TBaseElement *aElement) const;
    TBaseElement *GetFirstParentNoneGroup(PVirtualNode) const { return nullptr; }
    // aNode's element and every descendant's (descending through nodes of other catalogues)
    // whose catalogue id is aCatID.
    void FillTransChildsFromNode(PVirtualNode aNode, Integer aCatID, TElementPtrList &aList) const;
    // Below the nodes of aParentEl, in the order they were made: the first node of aSelectEl
    // is focused and selected.
    bool SelectElementInParent(const TBaseElement *aParentEl, const TBaseElement *aSelectEl);
    // Only without a parent: the first node of aSelectEl is focused and selected.
    bool SelectElementTransByParent(const TBaseElement *aParentEl, const TBaseElement *aSelectEl);
    // The hint the tree shows for a node: its text when wider than its room, else nothing.
    QString NodeHint(PVirtualNode aNode);

protected:
    void ContainerChanged() override;
    // The nodes are made once ElmList is in name order, from it: the tree orders them by
    // their places in it.
    void ElementListSorted() override;
    void DoSelectFromControl(TComponent *aControl, TBaseElement *aElement) override;
    void Notification(TComponent *aComponent, TOperation aOperation) override;
    void DoDPIChanged() override;
    virtual void DoGetImageIndex(TBaseVirtualTree *aSender, PVirtualNode aNode, TVTImageKind aKind, TColumnIndex aColumn,
                                 bool &aGhosted, Integer &aImageIndex);
    virtual void InitVirtualTree();

private:
    void AttachContainerHandlers(bool aAttach);
    void TreeFocusChanged(TBaseVirtualTree *aSender, PVirtualNode aNode, TColumnIndex aColumn);
    void TreeCollapsed(TBaseVirtualTree *aSender, PVirtualNode aNode);
    void TreeDragOver(TBaseVirtualTree *aSender, TComponent *aSource, TShiftState aShift, TDragState aState, const TPoint &aPt,
                      TDropMode aMode, Integer &aEffect, bool &aAccept);
    void TreeDragDrop(TBaseVirtualTree *aSender, TComponent *aSource, TShiftState aShift, const TPoint &aPt, Integer &aEffect,
                      TDropMode aMode);
    void TreeShortenString(TBaseVirtualTree *aSender, TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex aColumn,
                           const QString &aText, Integer aTextSpace, QString &aResult, bool &aDone);
    void TreeGetHint(TBaseVirtualTree *aSender, PVirtualNode aNode, TColumnIndex aColumn,
                     TVTTooltipLineBreakStyle &aLineBreakStyle, QString &aHintText);
    void CollectRepeatedNames();
    void FocusFirstNodeOf(const TBaseElement *aElement);
    // The fill of the rows from ElmList: on until done (in slices for a long list, one per
    // turn of the event loop), then the tree's update ends and the rows' state comes back.
    void FillNodes();
    void FillTurn();
    // Ends a fill under way (its rows stay).
    void StopFill();

    TCustomPanel *FPanelCaption = nullptr;
    TCustomPanel *FClientPanel = nullptr;
    TExVSTree *FVirtualTree = nullptr;
    TTreeElementObjects FViewObjList;
    QString FTreeCaption;
    TBaseElement *FLastSelectedEl = nullptr;
    TBaseElement *FLastSelectedNoneGroupEl = nullptr;
    QSet<const TBaseElement *> FRepeatedElements;
    TCustomImageList *FSourceImages = nullptr;
    std::unique_ptr<TCatNodesFillRun> FFill;
    // FFill has made every row (what it worked with may still be going back).
    bool FFillMade = false;
    // The rows expanded before the fill began, opened again when it ends.
    std::unique_ptr<TExpandStorage> FExpandedBeforeFill;
    bool FFillInSlices = false;
    // A fill is on: the tree's update is open.
    bool FFilling = false;
    TLoopTurn FFillTurn;
};
