#pragma once
// The base of every control that picks catalogue elements, with the pieces it cannot work
// without: the top panel with an inner border (TPanelClBounds), the filter buttons
// (TSpeedButtonCatalog) and the drop-down tree the container lends to whichever view drops
// down (TPopupTreeView).
//
// A view keeps a filter model (the catalogues allowed, on by default and given a button),
// loads its element list from the catalogue client under a select lock, and drops down the
// container's one tree with the command rows, the recently opened elements and the
// elements. While dropped down, the keys the view gets go to the tree. Placing callers set
// CatalogContainer, then CataloguesAllowed, CataloguesDefault and CataloguesShowBtn in that
// order, and listen to OnSelected. Main thread only.
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Controls/PopupListbox.h"
#include "SDK/Tree/ExVSTree.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "platform/ui/ExtCtrls.h"

#include <bitset>
#include <initializer_list>
#include <memory>
#include <vector>

class TBaseCatView;
class TCheckBox;
class TElementsCollector;
class TSpeedButtonElement;

// A set of catalogue kinds.
using TCatalogIDs = std::bitset<kCatalogIDCount>;
TCatalogIDs CatalogIDs(std::initializer_list<TCatalogID> aKinds);
inline bool IsSubsetOf(const TCatalogIDs &aSet, const TCatalogIDs &aOf) { return (aSet & ~aOf).none(); }
// The kind of a catalogue id, looked up in kind order; false when no kind has it.
bool CatalogKindOfID(Integer aCatID, TCatalogID &aKind);
// The kind's caption in the genitive plural ("пользователей"), for filter-button hints.
QString CatalogGenitiveCaption(TCatalogID aKind);
// "Избранные " and the word for the first allowed kind.
QString GetOwnElementsCaption(const TCatalogIDs &aAllowed);

enum TExHotElementsType { eheCurTrader, eheCurSection, eheCurOrg, eheCurRegion };
using TExHotElementsTypes = std::bitset<4>;

// The panel whose client area is shrunk by a border on every side and an indent on the left.
class TPanelClBounds : public TCustomPanel
{
public:
    explicit TPanelClBounds(TComponent *aOwner = nullptr);
    TRect ClientRect() const override;
    Integer ClientBorderWodth() const { return FClientBorderWodth; }
    void SetClientBorderWodth(Integer aValue);
    Integer Indent() const { return FIndent; }
    void SetIndent(Integer aValue);

protected:
    void Paint() override;

private:
    Integer FClientBorderWodth = 0;
    Integer FIndent = 0;
};

// A filter button: it stands for one catalogue.
class TSpeedButtonCatalog : public TWTSpeedButton
{
public:
    using TWTSpeedButton::TWTSpeedButton;
    Integer CatID = 0;
};

// The drop-down tree: a window of its own over every other that never takes the focus, so
// the view keeps the keys. The row under the pointer is focused; a release on a row closes
// it (accepted when inside).
class TPopupTreeView : public TExVSTree
{
public:
    // With a container, the tree takes its text, image, order and paint handlers.
    explicit TPopupTreeView(TBaseCatContainer *aContainer);
    ~TPopupTreeView() override;

    void WndProc(TMessage &aMessage) override;
    bool CanFocus() const override { return false; }

    // Removes every node and frees every node object.
    void ClearAll();
    TTreeElementObjectEx *CreateTreeObjEx(TTreeElementObject *aParent, TBaseElement *aElement, Integer aProprityEx);
    TTreeElementObjects &Nodes() { return FNodes; }
    bool Sorted() const { return FSorted; }
    void SetSorted(bool aValue);
    // The height for the visible rows (at most MaxVisibleDropItems), cut at the screen bottom.
    void UpdatePopupHeight();
    // Repaints the element's rows unless the container's drop-down view does not show aCatID.
    void RepaintElementRows(TBaseCatContainer *aContainer, TBaseElement *aElement, Integer aCatID);
    // Shows the window where its bounds say, without activating it.
    void Popup();

    TComponent *PopupComponent = nullptr;
    TSpeedButton *PopupButton = nullptr;
    TNotyfyCloseUp OnCloseUp;
    Integer MaxVisibleDropItems = 20;
    TGetDlgCodeNotifyEvent OnGetDlgCode;
    // When 1 or more, only elements of that catalogue can be chosen.
    Integer CatIDAllowSelect = 0;
    PVirtualNode NodeHotFolder = nullptr;
    bool MouseDownFlag() const { return FMouseDownFlag; }

protected:
    QWidget *CreateWidget() override;
    void DoInitNode(PVirtualNode aParent, PVirtualNode aNode, TVirtualNodeInitStates &aInitStates) override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;

private:
    void TreeAfterCellPaint(TBaseVirtualTree *aSender, TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex aColumn,
                            const TRect &aCellRect);
    void TreeResize(TBaseVirtualTree *aSender, PVirtualNode aNode);
    void TreeFocusChanged(TBaseVirtualTree *aSender, PVirtualNode aNode, TColumnIndex aColumn);
    bool CanChooseNode(PVirtualNode aNode);

    TBaseCatContainer *FContainer;
    TTreeElementObjects FNodes;
    bool FSorted = false;
    bool FMouseDownFlag = false;
    bool FHotTracking = false;
};

using TNotifyElementSelected = TEvent<TComponent *, TComponent *, TBaseElement *>;
using TNotifyListEvent = TEvent<TComponent *, TElementPtrList &>;
using TNotifyCorrectElement = TEvent<TComponent *, TBaseElement *&>;
using TNotifyPickListEvent = TEvent<TComponent *, TPopupTreeView *, TElementPtrList &>;
using TNotifyBoolQuestionEl = TEvent<TComponent *, TBaseElement *, bool &>;
using TNotifyViewImageIndex = TEvent<TComponent *, TBaseElement *, Integer &>;

class TBaseCatView : public TDPIAwarePanel, public TCatContainerView
{
public:
    explicit TBaseCatView(TComponent *aOwner = nullptr);
    ~TBaseCatView() override;
    void WndProc(TMessage &aMessage) override;

    // ---- the container
    TBaseCatContainer *CatalogContainer() const { return FContainer; }
    void SetCatalogContainer(TBaseCatContainer *aValue);

    // ---- the filter model
    const TCatalogIDs &CataloguesAllowed() const { return FCataloguesAllowed; }
    void SetCataloguesAllowed(const TCatalogIDs &aValue);
    const TCatalogIDs &CataloguesDefault() const { return FCataloguesDefault; }
    void SetCataloguesDefault(const TCatalogIDs &aValue);
    const TCatalogIDs &CataloguesShowBtn() const { return FCataloguesShowBtn; }
    void SetCataloguesShowBtn(const TCatalogIDs &aValue);
    const std::vector<Integer> &FilterCatalogIDs() const override { return FFilterCatalogIDs; }
    void InvalidateFilterArray();
    // A view: its filter array is borrowed and locked; null: unlocked and recomputed.
    void SetFilterArrayFromOther(TBaseCatView *aCatView);
    bool FilterArrayLocked() const { return FLockFilterArrayChanging; }
    bool EnsureCatalogInFilters(Integer aCatID);
    TSpeedButtonCatalog *GetFilterButton(Integer aCatID) const;
    bool isCatIDinArray(Integer aCatID) const;
    bool isElementCanBeeInList(const TBaseElement *aElement) const;
    TCatalogIDs GetAllEnabledFilters() const;
    bool GetIsCatFilterButtonDown(Integer aCatID) const;
    void SetIsCatFilterButtonDown(Integer aCatID, bool aValue);
    void DisableAllFilters();

    // ---- lists and selection
    void LoadFromCatalog() override;
    virtual void ReloadByFilter() { LoadFromCatalog(); }
    void FillElements(TElementPtrList &aList, bool aApplyFilter);
    void FillOwnElements(TElementPtrList &aList, bool aApplyFilter);
    void SearchElements(const QString &aSearchStr, TElementPtrList &aList);
    TBaseElement *SelectedElement() const { return FSelectedElement; }
    virtual void SetSelectedElement(TBaseElement *aElement) { DoSelectFromControl(nullptr, aElement); }
    Integer GetImageIndexForCatalog(Integer aCatID) const;
    Integer GetImageIndexForElement(TBaseElement *aElement) override;
    bool HasImageForElementHandler() const override { return static_cast<bool>(OnGetImageForElement); }
    void ElementRepaint(TBaseCatContainer *aSender, TBaseElement *aElement, Integer aCatID) override;
    TOwnElementsEditParams OwnElementsEditParams() const override;

    // ---- drag and drop onto the view's controls (its edit, its tree)
    // Accept starts false; the view's own OnDragOver decides when set, else DragOverElement.
    void DoOnDragOverEvent(TComponent *aSender, TComponent *aSource, Integer X, Integer Y, TDragState aState, bool &aAccept);
    // The view's own OnDragDrop when set, else DragDropElement.
    void DoOnDragDropEvent(TComponent *aSender, TComponent *aSource, Integer X, Integer Y);

    // ---- the drop-down
    virtual void DropDown(TComponent *aComponent);
    virtual void CloseUp(bool aAccept);
    // The container's drop-down tree while it is lent to this view, else null.
    TPopupTreeView *PickList() const;
    bool DroppedDown() const;
    bool IsElementCanBeeSelected(TBaseElement *aElement);

    // ---- the top panel and its buttons
    TPanelClBounds *TopPanel() const { return FTopPanel; }
    TWTSpeedButton *ButtonArrow() const { return FArrowSButton; }
    TWTSpeedButton *ButtonSearch() const { return FSearchSButton; }
    TWTSpeedButton *ButtonOwn() const { return FOwnSButton; }
    TCustomImageList *ImageList() const { return FImageList; }
    virtual void SetImageList(TCustomImageList *aImageList);
    Integer OwnImageIndex() const { return FOwnImageIndex; }
    void SetOwnImageIndex(Integer aValue);
    void AddButton(TSpeedButton *aSpeedButton);
    // A flat button for one element at the far right (TSpeedButtonElement), with the 16-px
    // resource image of that name and shift.
    TSpeedButtonElement *AddElementButton(TBaseElement *aElement, const QString &aImageName, const QString &aHint,
                                          Integer aShiftIndex, Integer aGroupIndex);
    // Every element button the view keeps in step, but aExceptControl, follows the selection.
    void InvalidateButtonElsDownState(TComponent *aExceptControl);
    // Docks the check box at the left of the top panel.
    void SetCheckBox(TCheckBox *aCheckBox);
    // The selection made by one of the view's buttons.
    void SelectFromButton(TComponent *aButton, TBaseElement *aElement) { DoSelectFromControl(aButton, aElement); }
    // The three sets as given, without the setters' subset rules (a catalogue case's own).
    void AssignCatalogueSets(const TCatalogIDs &aAllowed, const TCatalogIDs &aDefault, const TCatalogIDs &aShowBtn);
    void RebuildFilterButtons() { UpdateFilterButtons(); }
    const std::vector<TSpeedButton *> &ListOfSpeedButton() const { return FListOfSpeedButton; }
    void SetColor(TColor aColor);

    // ---- settings and events
    bool HotElementsIsDisabled = false;
    TColor DropDownBgColor = clWindow;
    Integer MaxVisibleDropItems = 20;
    bool PathAsElementName = false;
    bool OwnShowEditCommand = true;
    TExHotElementsTypes ExHotElementsTypes;
    // Optional "select nothing" row; the view owns it.
    TCommandElement *SelectNilCommand() const { return FSelectNilCommand.get(); }
    void SetSelectNilCommand(std::unique_ptr<TCommandElement> aValue) { FSelectNilCommand = std::move(aValue); }

    TNotifyElementSelected OnSelected;
    TNotifyListEvent OnCorrectElementList;
    TNotifyListEvent OnFilterElementList;
    TNotifyCorrectElement OnCorrectSelectedElement;
    TNotifyPickListEvent OnCorrectPickList;
    // Sender: the chosen command row's element.
    TEvent<TBaseElement *> OnSelectedCommand;
    TNotifyViewImageIndex OnGetImageForElement;
    TNotifyBoolQuestionEl OnGetIsElementCanBeeSelected;
    TNotifyElementSelected OnElementRepaint;
    TNotifyEvent OnFilterArrayUpdated;


protected:
    virtual void ContainerChanged() {}
    virtual void ShowElementList(TElementPtrList &aList) {}
    // LoadFromCatalog's walk of the catalogues: a view that takes the run (true) goes on with it
    // over later turns of the event loop and hands its list to LoadList once it is whole; by
    // default (false) it is walked at once.
    virtual bool CollectInTurns(std::unique_ptr<TElementsCollector> &) { return false; }
    // A list of the view's catalogues: corrected, shown, and the selection kept when the list
    // holds it (else none). aSelectedSince: the selection was made after the walk of the
    // catalogues began, and stands as it was made.
    void LoadList(TElementPtrList &aList, bool aSelectedSince = false);
    virtual void CreatePickListNodes(TPopupTreeView *aTree, TTreeElementObject *aParentObj, TElementPtrList &aList);
    virtual void DoCorrectViewList(TElementPtrList &aList, bool aApplyFilter);
    virtual void DoCorrectPickList(TPopupTreeView *aPickList, TElementPtrList &aList);
    virtual void DoSelectCommand(TPopupTreeView *aPickList, TCommandElement *aCommand);
    virtual void DoSelectFromControl(TComponent *aControl, TBaseElement *aElement);
    virtual bool isGroupInCurList(TBaseElement *) { return false; }
    // Takes a drag whose element set (as the container's action list describes the source)
    // has an active element the view may list; never a drag from the control itself.
    virtual void DragOverElement(TComponent *aSender, TComponent *aSource, bool &aAccept, TDragState aState, Integer X, Integer Y);
    // Selects the dropped set's active element when the view may list it; any active element
    // becomes the last opened one.
    virtual void DragDropElement(TComponent *aSender, TComponent *aSource, Integer X, Integer Y);
    // The element set a dragged control carries; null when no answerer knows the control.
    std::unique_ptr<TDragBaseObj> DraggedSet(TComponent *aSource) const;
    void Notification(TComponent *aComponent, TOperation aOperation) override;
    void DoGetDlgCode(TComponent *aSender, int &aCode);
    void UpdateFilterButtons();
    void ButtonClick(TComponent *aSender);
    // A press anywhere while dropped down: on the popup button it cancels that press,
    // outside the drop-down it closes it without choosing.
    void CancelMode(TComponent *aSender);

    bool FSelectLock = false;
    bool FCancelThisPress = false;

private:
    TWTSpeedButton *MakeTopButton(Integer aWidth, const QString &aHint, Integer aGroupIndex, bool aTransparent);
    class TPressWatch;

    TBaseCatContainer *FContainer = nullptr;
    TCatalogIDs FCataloguesAllowed;
    TCatalogIDs FCataloguesDefault;
    TCatalogIDs FCataloguesShowBtn;
    std::vector<Integer> FFilterCatalogIDs;
    TWTSpeedButton *FArrowSButton = nullptr;
    TWTSpeedButton *FOwnSButton = nullptr;
    TWTSpeedButton *FSearchSButton = nullptr;
    TCustomImageList *FImageList = nullptr;
    TBaseElement *FSelectedElement = nullptr;
    Integer FOwnImageIndex = -1;
    std::vector<TSpeedButton *> FListOfSpeedButton;
    bool FLockFilterArrayChanging = false;
    std::unique_ptr<TCommandElement> FSelectNilCommand;
    TPanelClBounds *FTopPanel = nullptr;
    std::unique_ptr<TPressWatch> FPressWatch;
};
