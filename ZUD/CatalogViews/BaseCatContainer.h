#pragma once
// The one object every catalogue picker of the program shares. The hidden main form has it
// made at start-up (through the shell's links), bound to the catalogue client, and kept for
// the program's life. It holds the favourites and the recently opened elements, the
// drop-down tree the dropped-down view borrows, the command rows pickers show, the routine
// that turns a flat list of elements into tree nodes, the text, image, order and paint
// handlers of every catalogue tree, and a bus subscriber that reloads or repaints the views
// when the catalogue store or users' images change.
//
// A view registers while it has the container (RegisterView) and leaves when it goes. Main
// thread only.
#include "SDK/Tree/VirtualTrees.h"
#include "ZUD/CatalogViews/Data/CatElementLists.h"
#include "ZUD/CatalogViews/TreeElementObject.h"
#include "platform/Component.h"
#include "platform/Events.h"

#include <memory>
#include <vector>

class QDeadlineTimer;
class TSearchMatcher;

class TBaseCatContainer;
class TBaseCatalogClient;
class TCanvas;
class TCustomImageList;
class TDragBaseObj;
class TExActionList;
class TExVSTree;
class TKYTEvents;
class TList;
struct TMessage;

// What the favourites editor is opened with for a view.
struct TOwnElementsEditParams
{
    QString Caption;
    std::vector<Integer> CataloguesAllowed;
    std::vector<Integer> CataloguesDefault;
    std::vector<Integer> CataloguesShowBtn;
    Integer OwnImageIndex = -1;
};

// What the container asks of a registered catalogue view.
class TCatContainerView
{
public:
    virtual ~TCatContainerView() = default;
    virtual void LoadFromCatalog() = 0;
    // The catalogues the view shows.
    virtual const std::vector<Integer> &FilterCatalogIDs() const = 0;
    // An element's image or status changed (null: all of the catalogue's).
    virtual void ElementRepaint(TBaseCatContainer *aSender, TBaseElement *aElement, Integer aCatID) {}
    // A catalogue tree view's own tree (it keeps its scroll offset over a reload); null for
    // the other views.
    virtual TBaseVirtualTree *CatTreeControl() const { return nullptr; }
    // A catalogue tree that marks namesakes: the element is one of its repeated names.
    virtual bool IsRepeatedNameElement(const TBaseElement *aElement) const { return false; }
    // The view decides the images of the drop-down tree while it is dropped down.
    virtual bool HasImageForElementHandler() const { return false; }
    virtual Integer GetImageIndexForElement(TBaseElement *aElement) { return -1; }
    // The favourites editor's caption and catalogues for this view.
    virtual TOwnElementsEditParams OwnElementsEditParams() const { return {}; }
};

// The favourites editor as the container reaches it: the group member editor of the
// catalogue views, made on first use by the factory the program gives.
class TOwnElementsEditor
{
public:
    virtual ~TOwnElementsEditor() = default;
    virtual void InitForm(TBaseCatContainer *aContainer, const TOwnElementsEditParams &aParams, bool aShow) = 0;
};
class TOwnElementsEditorFactory
{
public:
    virtual ~TOwnElementsEditorFactory() = default;
    virtual std::unique_ptr<TOwnElementsEditor> MakeOwnElementsEditor(TComponent *aOwner) = 0;
};

using TNotifyHelpEvent = TEvent<TComponent *, TComponent *>;
// (sender, tree, elements, node objects, in-out done): a handler may build the nodes itself.
using TNotifyTreeNodesCreating = TEvent<TBaseCatContainer *, TBaseVirtualTree *, const TElementPtrList &, TTreeElementObjects &, bool &>;
// (sender, element, in-out image index): corrects the image the container chose.
using TNotifyCorrectImageIndex = TEvent<TBaseCatContainer *, TBaseElement *, Integer &>;

// How far one call of a fill may go. The fill tells it of its work a bit at a time (a
// list entry noted, a child put in its place, a row made: each takes well under a
// millisecond), and returns as soon as it says so.
class TCatFillSlice
{
public:
    virtual ~TCatFillSlice() = default;
    // aUnits more bits of work are done; true: the call is to return now.
    virtual bool Spent(qsizetype aUnits) = 0;
};

// A fill of a tree from a list under way (TBaseCatContainer::StartNodesByList).
class TCatNodesFillRun
{
public:
    virtual ~TCatNodesFillRun() = default;
    // Makes rows until the fill is done (true) or, with a slice, until the slice is over
    // (false: more to come). Without one, the whole fill at once.
    virtual bool Continue(TCatFillSlice *aSlice) = 0;
    // The same, until the deadline has passed (the clock is read every few bits of work);
    // without one, at once.
    bool ContinueUntil(const QDeadlineTimer *aDeadline);
    // Once done: gives back one of the large blocks the fill worked with (a million rows'
    // blocks are tens of megabytes each, and the system takes a while over each); true once
    // none is left.
    virtual bool ReleaseSome() { return true; }
};

class TBaseCatContainer : public TComponent
{
public:
    explicit TBaseCatContainer(TComponent *aOwner = nullptr);
    ~TBaseCatContainer() override;

    // ---- the views
    void RegisterView(TCatContainerView *aView);
    void UnregisterView(TCatContainerView *aView);
    Integer CountCatView() const { return static_cast<Integer>(FCatalogViewList.size()); }
    TCatContainerView *GetCatViewByIndex(Integer aIndex) const;
    // Every registered view reloads (nothing without a catalogue client).
    void LoadFromCatalog();
    // Reloads the views a batch of stored changes (TCustomCatalogStoreObject pointers)
    // concerns; a catalogue tree keeps its scroll offset.
    void DoOnlineCash(const TList &aCashList);
    // Opens the favourites editor for a view.
    void DoEditOwnElements(TCatContainerView *aSender);
    void SetOwnElementsEditorFactory(TOwnElementsEditorFactory *aValue) { FEditorFactory = aValue; }
    TOwnElementsEditor *OwnElementsEditor() const { return FGroupEditor.get(); }

    // ---- the catalogue and its images
    TBaseCatalogClient *CatalogClient() const { return FBaseCatalogClient; }
    void SetCatalogClient(TBaseCatalogClient *aValue);
    TCustomImageList *CatalogImageList() const { return FCatalogImageList; }
    void SetCatalogImageList(TCustomImageList *aValue);

    // ---- favourites and recently opened
    const TElementPtrList &OwnElementList() const { return FOwnElementList; }
    const TElementPtrList &HotElementList() const { return FHotElementList; }
    QString OwnElementsAsStr() const { return ElementListToStr(FOwnElementList); }
    void SetOwnElementsAsStr(const QString &aValue);
    QString HotElementsAsStr() const { return ElementListToStr(FHotElementList); }
    void SetHotElementsAsStr(const QString &aValue);
    void SetElementAsLastOpened(TBaseElement *aElement) { ::SetElementAsLastOpened(&FHotElementList, aElement); }
    void AddElementToOwnList(TBaseElement *aElement) { ::AddElementToOwnList(FOwnElementList, aElement); }
    void ProcessChangingOwnList(TElementPtrList &aStartList, TElementPtrList &aNewList)
    {
        ::ProcessChangingOwnList(FOwnElementList, aStartList, aNewList);
    }

    // ---- the command rows
    TBaseElement *EditCommand() const { return FEditCommand.get(); }
    TBaseElement *HotElementsFolderCommand() const { return FHotElementsFolderCommand.get(); }
    TBaseElement *EmptyActualListCmd() const { return FEmptyActualListCmd.get(); }

    // ---- the drop-down tree (made by the first drop-down, freed here)
    TExVSTree *PopupListBox() const { return FPopupListBox.get(); }
    void SetPopupListBox(std::unique_ptr<TExVSTree> aValue);
    // The view the drop-down tree is lent to.
    TCatContainerView *PopupView() const { return FPopupView; }
    void SetPopupView(TCatContainerView *aValue) { FPopupView = aValue; }

    // ---- tree nodes
    // A tree whose nodes hold node objects (views register their trees; a tree filled here
    // is registered). Only such trees are read as catalogue trees, by the drag detection too.
    void RegisterCatalogTree(TBaseVirtualTree *aTree);
    bool IsCatalogTree(const TBaseVirtualTree *aTree) const;
    // Builds nodes for a list of elements under aParentObj (null: root level); every object
    // made goes to aViewTreeNodes. With aTreeOrders (one per entry of the list: its place in
    // the trees' order, as a catalogue edit's name index gives it) each object gets its
    // element's place (TreeOrder), the tree sorts by it instead of comparing names, and a
    // node's children are made in that order.
    void DoCreateNodesByList(TCatContainerView *aCatView, TBaseVirtualTree *aTree, TTreeElementObject *aParentObj,
                             const TElementPtrList &aList, TTreeElementObjects &aViewTreeNodes,
                             const std::vector<qint32> *aTreeOrders = nullptr);
    // The same fill, worked off by the returned run over as many calls as the caller gives
    // it time for (a long list filled between the user's input); none when the container's
    // OnTreeNodesCreating built the nodes. The tree and the object list must outlive the run.
    // The places are kept by the run, not copied (a million of them would be read in one go).
    std::unique_ptr<TCatNodesFillRun> StartNodesByList(TCatContainerView *aCatView, TBaseVirtualTree *aTree,
                                                       TTreeElementObject *aParentObj, const TElementPtrList &aList,
                                                       TTreeElementObjects &aViewTreeNodes,
                                                       std::shared_ptr<const std::vector<qint32>> aTreeOrders = nullptr);
    // An object for the element under aParentObj, in a new last child of the parent's node.
    TTreeElementObject *DoCreateTreeElementObj(TBaseVirtualTree *aTree, TTreeElementObjects &aNodes, TTreeElementObject *aParentObj,
                                               TBaseElement *aElement);

    // ---- the handlers catalogue trees install
    virtual void TreeGetImageIndex(TBaseVirtualTree *aSender, PVirtualNode aNode, TVTImageKind aKind, TColumnIndex aColumn,
                                   bool &aGhosted, Integer &aImageIndex);
    virtual void TreeGetText(TBaseVirtualTree *aSender, PVirtualNode aNode, TColumnIndex aColumn, TVSTTextType aTextType,
                             QString &aCellText);
    // The type-ahead's match of a row that shows its element's name (most rows): on the name
    // kept folded, with no text built; other rows are left to their texts.
    void TreeSearchMatchNode(TBaseVirtualTree *aSender, PVirtualNode aNode, const TSearchMatcher &aMatcher, bool &aDecided,
                             bool &aMatched);
    // The same rows' names for the type-ahead's list: the element's name kept folded, which
    // alone decides unless the row shows marks after the name.
    void TreeGetSearchFolded(TBaseVirtualTree *aSender, PVirtualNode aNode, const TFoldedText *&aFolded, bool &aDecides);
    void CompareTreeNodes(TBaseVirtualTree *aSender, PVirtualNode aNode1, PVirtualNode aNode2, TColumnIndex aColumn, Integer &aResult);
    // The same order as keys made once a row, for sorting many rows: a person's view name is
    // put together from his content at every ask.
    void TreeGetSortKey(TBaseVirtualTree *aSender, PVirtualNode aNode, TColumnIndex aColumn, TVTSortKey &aKey, bool &aHave);
    void TreeBeforeCellPaint(TBaseVirtualTree *aSender, TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex aColumn,
                             TVTCellPaintMode aMode, const TRect &aCellRect, TRect &aContentRect);
    void TreePaintText(TBaseVirtualTree *aSender, TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex aColumn, TVSTTextType aTextType);
    void TreeShortenString(TBaseVirtualTree *aSender, TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex aColumn, const QString &aText,
                           Integer aTextSpace, QString &aResult, bool &aDone);
    // The image of an element in catalogue trees (users by status, departments, the
    // catalogue's image), corrected by OnGetImageForElement.
    Integer GetImageIndexForElement(TBaseElement *aElement);
    // The element set of a catalogue tree's focused node, for the named actions.
    void DetectTreeDragObj(TComponent *aSender, TComponent *aSource, std::unique_ptr<TDragBaseObj> &aDragObj, bool &aDone);

    // ---- settings of every view
    bool HasHelp = false;
    TNotifyHelpEvent OnHelpRequest;
    TNotifyTreeNodesCreating OnTreeNodesCreating;
    TNotifyCorrectImageIndex OnGetImageForElement;
    // Whether the recent folder opens expanded (a closing drop-down stores its last state).
    bool HotFolderDefExpanded = false;
    TVSTShortenStringEvent OnShortenString;
    Integer ImageIndexArrow = -1;
    Integer ImageIndexSearch = -1;
    TExActionList *ExActionList() const { return FExActionList; }
    TKYTEvents *KytEvents() const { return FKytEvents.get(); }

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);
    void ImageChanged(Integer aUserID);
    void ReloadView(TCatContainerView *aView);

    TCustomImageList *FCatalogImageList = nullptr;
    std::vector<TCatContainerView *> FCatalogViewList;
    TBaseCatalogClient *FBaseCatalogClient = nullptr;
    TElementPtrList FOwnElementList;
    TElementPtrList FHotElementList;
    std::unique_ptr<TExVSTree> FPopupListBox;
    TCatContainerView *FPopupView = nullptr;
    std::vector<TBaseVirtualTree *> FCatalogTrees;
    std::unique_ptr<TCommandElement> FEditCommand;
    std::unique_ptr<TCommandElement> FEmptyActualListCmd;
    std::unique_ptr<TCommandElement> FHotElementsFolderCommand;
    TOwnElementsEditorFactory *FEditorFactory = nullptr;
    std::unique_ptr<TOwnElementsEditor> FGroupEditor;
    TExActionList *FExActionList = nullptr;
    std::unique_ptr<TKYTEvents> FKytEvents;
};

// Paints a cell with a catalogue style record (background, frame, font styles).
void PaintElementCellStyle(TCanvas &aCanvas, const TStyleRecord &aStyle, const TRect &aCellRect);
// Sets the text's font from a catalogue style record; the colour stays while the row is
// drawn as selected.
void ApplyElementTextStyle(TCanvas &aCanvas, const TStyleRecord &aStyle, bool aDrawnSelected);
