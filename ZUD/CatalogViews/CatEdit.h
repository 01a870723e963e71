#pragma once
// The catalogue edit: a catalogue view whose top panel holds an edit with type-ahead. Typing
// an element's exact name selects it; while the user types, the edit's list offers the
// loaded elements whose name (for users also nick, e-mail or id) holds the text, retyped in
// the other keyboard layout when nothing matched as typed. In multiselect mode the edit
// holds several names separated by "," or ";", and SelectedElements follows the text.
//
// The group picker (TCatGroup) is a catalogue edit that picks a set with check boxes in its
// drop-down. Both are placed like any catalogue view (CatalogContainer, then the three
// catalogue sets, then OnSelected). Main thread only.
#include "SDK/Controls/DDEdit.h"
#include "SDK/Tree/ListFilters.h"
#include "ZUD/Catalog/ElementLists.h"
#include "ZUD/Catalog/ElementsCollector.h"
#include "ZUD/CatalogViews/BaseCatView.h"
#include "ZUD/CatalogViews/CheckElements.h"
#include "ZUD/CatalogViews/Data/CatNameIndex.h"
#include "platform/MainThread.h"

#include <QDeadlineTimer>

#include <bitset>
#include <memory>

enum TCmpAditionalProp { capMultiselect, capOnlyElemntCaptions };
using TCmpAditionalProps = std::bitset<2>;
inline TCmpAditionalProps CmpProps(std::initializer_list<TCmpAditionalProp> aProps)
{
    TCmpAditionalProps r;
    for (TCmpAditionalProp p : aProps)
        r.set(static_cast<size_t>(p));
    return r;
}

// The most entries the type-ahead list is filled with.
constexpr Integer kCatEditMaxMatches = 100;

// Fills aItems with the candidates matching aText (see TCatEdit), each entry's object the
// element; namesakes get " (id)". Nothing for an empty text.
void FillMatchingElements(const QString &aText, const TElementPtrList &aCandidates, TDropItems &aItems);
// The same over the rows of a name index, those the view may select (all without a view),
// in the index's order: only the rows whose names hold the text are looked at.
void FillMatchingElements(const QString &aText, const TCatNameIndex &aIndex, TBaseCatView *aSelectableIn, TDropItems &aItems);

class TCatEdit;

// The catalogue edit as the one-element filter of a list sees it.
class TCatEditFilterPicker : public TFilterElementPicker
{
public:
    explicit TCatEditFilterPicker(TCatEdit *aView);
    TComponent *PickerComponent() override;
    TBaseElement *SelectedElement() override;
    void SetSelectedElement(TBaseElement *aElement) override;
    bool HasCatalogClient() override;
    TBaseElement *ExtractElementFromStr(const QString &aRef) override;
    TBaseElement *GetElementByID(Integer aElementID, Integer aCatalogID) override;
    QString GetElementRefStr(TBaseElement *aElement) override;
    Integer CommandID(TBaseElement *aCommand) override;

private:
    void ViewSelected(TComponent *aSender, TComponent *aControl, TBaseElement *aElement);
    void ViewCommand(TBaseElement *aCommand);
    void ViewFilterList(TComponent *aSender, TElementPtrList &aList);

    TCatEdit *FView;
    bool FQuiet = false;
};

class TCatEdit : public TBaseCatView
{
public:
    explicit TCatEdit(TComponent *aOwner = nullptr);
    ~TCatEdit() override;

    TDDEdit *Edit() const { return FSEdit; }
    // The view's colour; the edit takes it too (it has its parent's).
    void SetColor(TColor aColor);
    const QString &EmptyCaption() const { return FEmptyCaption; }
    void SetEmptyCaption(const QString &aValue);
    const TCmpAditionalProps &ExProps() const { return FExProps; }
    void SetExProps(const TCmpAditionalProps &aValue) { FExProps = aValue; }
    bool Multiselect() const { return FExProps.test(capMultiselect); }
    // The loaded elements, sorted by view name. Catalogues of BackgroundSortFrom elements or
    // more are walked a slice at a time between the user's input, and the list has its names
    // read likewise and is sorted by a worker thread: until its order comes back
    // (SortPending), ElmList holds the list loaded before while the walk goes on, then the
    // list in the order it was loaded, and the lookups below answer from it (a lookup before
    // the walk or the reading of the names is done does the rest at once).
    const TElementPtrList &ElmList() const { return FElmList; }
    Integer BackgroundSortFrom = 20000;
    // Off: the catalogues are walked at once whatever their size (a view whose list a hook
    // replaces with a few elements it shows as soon as it is loaded).
    bool CollectInSlices = true;
    bool SortPending() const { return FCollector || FNameMaker || (FSorter && FSorter->Busy()); }
    TElementList &SelectedElements() { return FSelectedElements; }
    bool EditChanged() const { return FEditChanged; }

    // The first loaded element whose own name, lower-cased, contains (aPartially) or equals
    // the lower-cased search; null when none.
    TBaseElement *findElementWithName(const QString &aSearchName, bool aPartially);
    // The index in ElmList of the first element whose view name or name equals the text
    // (case ignored); unless aExactOnly, then of the first whose view name starts with it.
    virtual Integer FindElementIndexByText(const QString &aText, bool aExactOnly);
    virtual void EditCloseUp(TComponent *aSender, bool aAccept) {}
    // Multiselect: SelectedElements follows the edit's text, in its order, each once.
    virtual void UpdateSelected();

    // The view as a list filter's element picker, made on first request (it then takes the
    // view's selection, command and list events) and living as long as the view.
    TCatEditFilterPicker *FilterPicker();

    // Told with the edit as sender when a selection writes the edit.
    TNotifyCorrectElement OnEditChanged;

protected:
    void ShowElementList(TElementPtrList &aList) override;
    bool CollectInTurns(std::unique_ptr<TElementsCollector> &aRun) override;
    // ElmList is in name order now (at once, or when the worker is done with a long list):
    // a view that shows the elements shows them from here.
    virtual void ElementListSorted() {}
    // The names of ElmList, row for row.
    const TCatNameIndex &NameIndex();
    // The index's places of ElmList's rows in the trees' order, kept with the index (a fill
    // that reads them over many turns has them whatever the view loads meanwhile).
    std::shared_ptr<const std::vector<qint32>> KeptTreeOrders();
    void DoCorrectViewList(TElementPtrList &aList, bool aApplyFilter) override;
    void DoSelectFromControl(TComponent *aControl, TBaseElement *aElement) override;
    void Notification(TComponent *aComponent, TOperation aOperation) override;

    void EditChange(TComponent *aSender);
    void EditExit(TComponent *aSender);
    void PopupCreated(TComponent *aSender);
    void FillteringList(TComponent *aSender, TDropItems &aItems);
    void OnSelectedItemInSimpleDropFind(TComponent *aSender, Integer aIndex, const TDropItems &aItems);
    void EditCloseUpEvent(TComponent *aSender, bool aAccept) { EditCloseUp(aSender, aAccept); }

    // The edit's text without feedback into the selection.
    void SetEditTextQuiet(const QString &aText);

    TDDEdit *FSEdit = nullptr;
    QString FEmptyCaption;
    TCmpAditionalProps FExProps;
    TElementPtrList FElmList;
    TElementList FSelectedElements;
    Integer FChanging = 0;
    bool FEditChanged = false;

private:
    void TakeSortedNames(const std::shared_ptr<const TCatNameIndex> &aIndex);
    // Reads the names of a long list: a slice with a deadline (then again on the next turn
    // of the event loop while rows are left), the rest without one; once all are read, the
    // index answers lookups and goes to the worker to be sorted.
    void MakeNames(const QDeadlineTimer *aDeadline);
    void MakeNamesTurn();
    void StopNames();
    // Walks the catalogues of a long list on: a slice with a deadline (then again on the
    // next turn while elements are left), the rest without one; the whole list is loaded.
    void Collect(const QDeadlineTimer *aDeadline);
    void CollectTurn();
    void StopCollecting();

    std::unique_ptr<TCatEditFilterPicker> FFilterPicker;
    std::shared_ptr<const TCatNameIndex> FNameIndex;
    std::unique_ptr<TCatNameIndexMaker> FNameMaker;
    std::unique_ptr<TCatNameSorter> FSorter;
    TLoopTurn FNamesTurn;
    std::unique_ptr<TElementsCollector> FCollector;
    // The selection when the walk began: one made later stands when the list comes.
    const TBaseElement *FCollectFor = nullptr;
    TLoopTurn FCollectTurn;
};

// The edit's "changing" counter held for a scope.
class TCatEditChanging
{
public:
    explicit TCatEditChanging(Integer &aCounter) : FCounter(aCounter) { ++FCounter; }
    ~TCatEditChanging() { --FCounter; }
    TCatEditChanging(const TCatEditChanging &) = delete;
    TCatEditChanging &operator=(const TCatEditChanging &) = delete;

private:
    Integer &FCounter;
};

using TGetApproxIndexMethod = TEvent<const QString &, bool, Integer &>;

class TCatGroup : public TCatEdit
{
public:
    explicit TCatGroup(TComponent *aOwner = nullptr);
    ~TCatGroup() override;

    TCheckElements *CheckCnt() const { return FCheckCnt.get(); }
    // (text, exact only, in-out index): replaces the lookup by text when set.
    TGetApproxIndexMethod OnGetApproxIndex;

    void DropDown(TComponent *aComponent) override;
    void CloseUp(bool aAccept) override;
    void LoadFromCatalog() override;
    // A group's lookups by text (OnGetApproxIndex) read ElmList as it is: its catalogues are
    // walked at once, whatever their size.
    bool CollectInTurns(std::unique_ptr<TElementsCollector> &) override { return false; }
    Integer FindElementIndexByText(const QString &aText, bool aExactOnly) override;
    void UpdateSelected() override;

protected:
    void DoSelectFromControl(TComponent *aControl, TBaseElement *aElement) override;
    void ShowElementList(TElementPtrList &aList) override;
    void DoCorrectViewList(TElementPtrList &aList, bool aApplyFilter) override;
    // A dragged set is taken when it brings elements the group may list and has not checked;
    // a drop checks them.
    void DragOverElement(TComponent *aSender, TComponent *aSource, bool &aAccept, TDragState aState, Integer X, Integer Y) override;
    void DragDropElement(TComponent *aSender, TComponent *aSource, Integer X, Integer Y) override;

private:
    TElementPtrList DraggedUnchecked(TComponent *aSource) const;
    void CheckListChanged(TComponent *aSender);
    void CheckWithChildren(TBaseElement *aElement);

    std::unique_ptr<TCheckElements> FCheckCnt;
};
