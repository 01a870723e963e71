#pragma once
// The two small search drop-downs. The catalogue search panel opens under a catalogue view's
// search button: the typed text is searched in the view's catalogues (again in the other
// keyboard layout when nothing is found), the elements found show in a result tree, and
// "Выбрать" hands the chosen one to the view. The plain search panel is a one-line box under
// any speed button that hands its text to a handler. Both live in their drop-down form and
// go with it. Main thread only.
#include "ZUD/CatalogViews/CatTree.h"
#include "ZUD/UIServices/FormDropDown.h"

class TExPopupMenu;
class TFSEdit;
class TWTButton;

class TCatSearchPanel : public TDropPanel
{
public:
    // aOwner: the view that opens the panel (the source of the search).
    explicit TCatSearchPanel(TBaseCatView *aOwner);
    ~TCatSearchPanel() override;

    // Lays the panel out (96-dpi sizes; the drop-down form scales them).
    void Init(TControl *aSender);

    TFSEdit *SearchEdit() const { return FESearch; }
    TWTButton *ButtonOK() const { return FBOK; }
    TWTButton *ButtonCancel() const { return FBCancel; }
    TWTButton *ButtonSearch() const { return FBSearch; }
    TCatTree *ResultTree() const { return FCatResult; }
    TExPopupMenu *ElementMenu() const { return FPMenuEl; }
    const TElementPtrList &SearchedList() const { return FSearchedList; }

    void ButtonClick(TComponent *aSender);

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    void RunSearch();
    void CorrectElementList(TComponent *aSender, TElementPtrList &aList);
    void TreeDblClick(TBaseVirtualTree *aSender, const THitInfo &aHitInfo);
    void SearchKeyDown(TComponent *aSender, Word &aKey, TShiftState aShift);
    void TreeKeyDown(TComponent *aSender, Word &aKey, TShiftState aShift);
    bool HandleEnter(Word &aKey);
    void MenuPopup(TComponent *aSender);

    TWTButton *FBOK = nullptr;
    TWTButton *FBCancel = nullptr;
    TWTButton *FBSearch = nullptr;
    TFSEdit *FESearch = nullptr;
    TCatTree *FCatResult = nullptr;
    TBaseCatView *FCatSource = nullptr;
    TElementPtrList FSearchedList;
    TExPopupMenu *FPMenuEl = nullptr;
};

class TSearchStrPanel : public TDropPanel
{
public:
    explicit TSearchStrPanel(TComponent *aOwner = nullptr);
    void Init(TControl *aSender);
    TFSEdit *Edit() const { return FEdit; }
    TWTButton *ButtonOk() const { return FBOk; }
    // Called with the panel; it reads Edit()->Text().
    TNotifyEvent OnGoSearch;
    void ButtonClick(TComponent *aSender);

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    void EditKeyDown(TComponent *aSender, Word &aKey, TShiftState aShift);

    TFSEdit *FEdit = nullptr;
    TWTButton *FBOk = nullptr;
};

// Opens the catalogue search panel under the view's search button (nothing when that
// button's press has just closed it).
TFormDropDown *ShowCatSearchDropDown(TBaseCatView *aView);
// Opens the plain search panel under the button; aOnGoSearch gets the panel.
TFormDropDown *ShowSearchStrDropDown(TWTSpeedButton *aButton, const TNotifyEvent &aOnGoSearch);
