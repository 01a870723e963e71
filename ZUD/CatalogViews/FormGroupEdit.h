#pragma once
// The group member editor: a dialog that edits an ordered list of catalogue elements, with a
// catalogue tree on the left, the list on the right and buttons between them to add, remove
// and reorder. The catalogue container opens it on the favourites ("Редактировать..." in a
// favourites drop-down); saving then applies the edited list to the favourites. Other
// callers give their own start list and an OnDone handler and read GroupList.
//
// The dialog is modeless and frees itself when closed. The right panel's width is kept from
// one opening to the next while the program runs. Main thread only.
#include "ZUD/CatalogViews/BaseCatView.h"
#include "platform/ui/Forms.h"

class TCatTree;
class TButton;
class TImageListBox;
class TMenuItem;
class TPanel;
class TPopupMenu;
class TWTSpeedButton;

class TFormGroupEdit : public TForm
{
public:
    // The right panel's width limits, at 96 dpi.
    static constexpr Integer kRightMinWidth = 180;
    static constexpr Integer kRightMaxWidth = 430;

    explicit TFormGroupEdit(TComponent *aOwner = nullptr);
    ~TFormGroupEdit() override;

    // Sets the dialog up for a container and a set of catalogues: the tree with all allowed
    // catalogues in effect while the lists are filled (from aStartList, or the container's
    // favourites of those catalogues), then the given defaults and filter buttons. aShow
    // shows it, modeless.
    void InitForm(TBaseCatContainer *aCatContainer, const TCatalogIDs &aCataloguesAllowed, const TCatalogIDs &aCataloguesDefault,
                  const TCatalogIDs &aCataloguesShowBtn, Integer aOwnImageIndex, const TElementPtrList *aStartList,
                  const TNotifyEvent &aOnDone, bool aShow);

    // The edited list in display order, and the list at the start.
    TElementPtrList &GroupList() { return FList; }
    TElementPtrList &GroupStartList() { return FStartList; }
    // Above 0: an added element is expanded into its members of that catalogue.
    Integer MinimumCatID = -1;
    // False once the user cancelled.
    bool ToSave() const { return FToSave; }

    // The actions of the buttons.
    void AddSelected();
    // Adds an element (expanded into its members with MinimumCatID); listed ones are skipped.
    void AddElement(TBaseElement *aElement);
    void RemoveSelected();
    void MoveSelected(Integer aDelta);

    TCatTree *CatTree() const { return FCatTree; }
    TImageListBox *LBox() const { return FLBox; }
    TPanel *PanelRight() const { return FPanelRight; }
    TPanel *PanelSplitter() const { return FPanelSplitter; }
    TWTSpeedButton *sbTop() const { return FsbTop; }
    TWTSpeedButton *sbRight() const { return FsbRight; }
    TWTSpeedButton *sbLeft() const { return FsbLeft; }
    TWTSpeedButton *sbBottom() const { return FsbBottom; }
    TButton *sbSave() const { return FsbSave; }
    TButton *bCancel() const { return FbCancel; }
    TButton *HelpButton() const { return FHelpButton; }
    TPopupMenu *PopupMenu1() const { return FPopupMenu1; }
    TMenuItem *NAddElement() const { return FNAddElement; }
    TMenuItem *NDelElement() const { return FNDelElement; }
    // The right panel's width the last closed editor had (0 before any).
    static Integer RememberedRightWidth();

protected:
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void DoClose(TCloseAction &aAction) override;

private:
    void MakeControls();
    void MakeSplitter(TCustomImageList *images);
    void MakeList();
    Integer Scaled(Integer aValue) const;
    bool IsListed(const TBaseElement *aElement) const { return FList.contains(const_cast<TBaseElement *>(aElement)); }
    // The tree's selected element when it can be added (not listed yet), else null.
    TBaseElement *AddableTreeElement() const;
    void AppendElement(TBaseElement *aElement);
    void sbClick(TComponent *aSender);
    void sbSaveClick(TComponent *aSender);
    void bCancelClick(TComponent *aSender);
    void HelpButtonClick(TComponent *aSender);
    void TreeDblClick(TBaseVirtualTree *aSender, const THitInfo &aHitInfo);
    void TreeKeyUp(TComponent *aSender, Word &aKey, TShiftState aShift);
    void LBoxKeyDown(TComponent *aSender, Word &aKey, TShiftState aShift);
    void LBoxDblClick(TComponent *aSender);
    void LBoxMouseDown(TComponent *aSender, TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY);
    void LBoxMoveIndex(TComponent *aSender, Integer aOld, Integer aNew, bool &aAllow);
    void LBoxGetImageIndex(TComponent *aSender, void *aObject, Integer &aIndex);
    void LBoxDragOver(TComponent *aSender, TComponent *aSource, Integer aX, Integer aY, TDragState aState, bool &aAccept);
    void LBoxDragDrop(TComponent *aSender, TComponent *aSource, Integer aX, Integer aY);
    void PopupMenu1Popup(TComponent *aSender);
    void SplitterMouseDown(TComponent *aSender, TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY);
    void SplitterMouseMove(TComponent *aSender, TShiftState aShift, Integer aX, Integer aY);
    void SplitterMouseUp(TComponent *aSender, TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY);

    TElementPtrList FList;
    TElementPtrList FStartList;
    TNotifyEvent FOnDone;
    bool FSplitting = false;
    TPoint FSplitPoint;
    Integer FSplitStartWidth = 0;
    bool FToSave = true;
    bool FImagesHeld = false;
    TBaseCatContainer *FContainer = nullptr;

    TPanel *FPanel1 = nullptr;
    TButton *FsbSave = nullptr;
    TButton *FbCancel = nullptr;
    TButton *FHelpButton = nullptr;
    TPanel *FPanelRight = nullptr;
    TPanel *FPanelSplitter = nullptr;
    TWTSpeedButton *FsbTop = nullptr;
    TWTSpeedButton *FsbRight = nullptr;
    TWTSpeedButton *FsbLeft = nullptr;
    TWTSpeedButton *FsbBottom = nullptr;
    TPanel *FPanelList = nullptr;
    TImageListBox *FLBox = nullptr;
    TCatTree *FCatTree = nullptr;
    TPopupMenu *FPopupMenu1 = nullptr;
    TMenuItem *FNAddElement = nullptr;
    TMenuItem *FNDelElement = nullptr;
};

// The open editor the container made, null when none.
TFormGroupEdit *GroupEditInstance();
// What the program gives its catalogue container so that the favourites editor is this
// dialog: each edit opens it (or re-initialises the open one).
TOwnElementsEditorFactory *GroupEditFactory();
// The catalogue ids as a set of kinds (ids of no kind are left out).
TCatalogIDs CatalogIDsOf(const std::vector<Integer> &aIDs);
