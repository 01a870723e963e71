#pragma once
// Filters above a list view: a search text, the restriction to one catalogue element, and
// switches of the owner's making. A filter is bound to the control that switches it (a check
// box or a speed button) and to the controls that edit its value, and reports when its
// effect on the list changes; a filter list collects the filters of one view, turns their
// reports within a batch into one apply event, and keeps all of them as one line of text.
//
// The text form of a filter: its name, "=", then each parameter as name, ":", value and
// ";" (Search=Allow:-1;Text:abc;). A ";" inside a value is written doubled; a single one
// ends the value, so lines written before values could hold a ";" read as they always did.
#include "platform/Component.h"
#include "platform/HookRegistration.h"
#include "platform/ui/Controls.h"

#include <functional>
#include <memory>
#include <vector>

class TBaseElement;
class TElementList;
class TCheckBox;
class TCustomEdit;
class TFilterList;

// What the one-element filter needs of the catalogue element picker, which the catalogue
// views provide: its selection, its catalogue client's element references, and three events
// the filter takes over while bound to it.
class TFilterElementPicker
{
public:
    virtual ~TFilterElementPicker() = default;
    // The picker as a component, so that a filter bound to it hears when it is freed.
    virtual TComponent *PickerComponent() = 0;
    virtual TBaseElement *SelectedElement() = 0;
    // Shows the element as the selection without an OnSelected of its own.
    virtual void SetSelectedElement(TBaseElement *aElement) = 0;
    // Whether the picker's container has a catalogue client to resolve elements with.
    virtual bool HasCatalogClient() = 0;
    // The element a reference text names (nothing is created); nullptr when none.
    virtual TBaseElement *ExtractElementFromStr(const QString &aRef) = 0;
    virtual TBaseElement *GetElementByID(Integer aElementID, Integer aCatalogID) = 0;
    // The reference text of an element: catalogue id, ":", key; "nil" for none.
    virtual QString GetElementRefStr(TBaseElement *aElement) = 0;
    // The id of a command entry of the picker (2: the entry for all elements).
    virtual Integer CommandID(TBaseElement *aCommand) = 0;

    // The user picked an element (nullptr: none).
    TEvent<TBaseElement *> OnSelected;
    // The user picked a command entry; the argument is the command element.
    TEvent<TBaseElement *> OnSelectedCommand;
    // The picker asks its owner to fill or correct the elements to pick from.
    TEvent<TComponent *, TElementList *> OnFilterElementList;
};

using TFilterPickListEvent = TEvent<TComponent *, TElementList *>;

class TBaseFilter : public TComponent
{
public:
    explicit TBaseFilter(const QString &aName);
    ~TBaseFilter() override;

    QString FilterName() const { return FFilterName; }
    bool Allow() { return GetAllow(); }
    void SetAllow(bool aValue);
    bool Active() { return GetActive(); }
    // Drags over the bound controls are handled by the filter unless the owner takes both.
    bool IsDefaultDragDrop() const { return !(OnFilterDragOver && OnFilterDragDrop); }
    TFilterList *FilterOwner() const { return FOwner; }
    // The check box or speed button that holds the on/off state. A filter of the owner's own
    // making is bound to its switch here (nullptr unbinds); the control's click is the
    // owner's to handle (it calls FilterChanged).
    TControl *AllowControl() const { return FAllowControl; }
    // The on/off check box bound with the filter's own click handling (SetCheckBox of a kind).
    TCheckBox *CheckBox() const { return FCheckBox; }
    void SetAllowControl(TControl *aControl);

    void BeginUpdate();
    void EndUpdate();
    // Forgets the changes of the batch, then ends it.
    void CancelUpdate();
    // A change of the filter's state or value: reported now, or at the end of the batch.
    void FilterChanged();

    virtual bool GetAllow();
    virtual void DoDragOver(TComponent *Sender, TComponent *Source, Integer X, Integer Y, TDragState State,
                            bool &Accept);
    virtual void DoDragDrop(TComponent *Sender, TComponent *Source, Integer X, Integer Y);
    virtual void DoFilterChange();
    virtual void SetParamValue(const QString &aName, const QString &aValue);
    virtual bool GetActive();
    virtual bool GetIsFilterChanged();
    virtual void CancelFilter();
    virtual void LoadFromStr(const QString &aStr);
    virtual QString SaveToStr();
    virtual QString GetCaption();

    TNotifyEvent OnFilterChange;
    TDragDropEvent OnFilterDragDrop;
    TDragOverEvent OnFilterDragOver;
    TMouseMoveEvent OnMouseMove;

protected:
    friend class TFilterList;
    void Notification(TComponent *aComponent, TOperation aOperation) override;
    // Hears a bound control's end; descendants forget their own bindings.
    virtual void ControlFreed(TComponent *aComponent);
    // The bound control's mouse moves, passed on with it as the sender.
    void ForwardMouseMove(TComponent *aSender, TShiftState aShift, Integer X, Integer Y);
    // Binds a control's drag events and mouse moves to the filter while aHeld says the
    // filter still holds the control.
    THookRegistrations HookDragAndMouse(TControl *aControl, const std::function<bool()> &aHeld);
    // Makes aValue the filter's on/off box (and its allow control), clicks going to aOnClick;
    // the box it had before is let go.
    void BindCheckBox(TCheckBox *aValue, const TNotifyEvent &aOnClick);
    void UnhookCheckBox();
    // One parameter of the text form, its value escaped.
    static QString ParamText(const QString &aName, const QString &aValue);

    TFilterList *FOwner = nullptr;
    TControl *FAllowControl = nullptr;
    TCheckBox *FCheckBox = nullptr;
    // The check box's hooks, given back when the filter lets go of it.
    THookRegistrations FCheckBoxHooks;
    bool FLastIsFilterApply = false;
    QString FFilterName;
    Integer FChangeCount = 0;
    Integer FUpdateCount = 0;
};

class TFilterList : public TComponent
{
public:
    explicit TFilterList(TComponent *aOwner = nullptr);
    ~TFilterList() override;

    // Takes the filter over: the list owns it and hears its reports.
    template <class T>
    T *AddFilter(std::unique_ptr<T> aFilter)
    {
        T *f = aFilter.get();
        AddFilterObject(std::unique_ptr<TBaseFilter>(std::move(aFilter)));
        return f;
    }

    void BeginUpdate();
    void EndUpdate();
    // The owner's own change: applied now, or at the end of the batch.
    void Changed();
    // Switches every filter off; the owner hears one apply.
    void CancelAllFilters();
    bool GetIsFiltersUpdating() const { return FUpdateCount > 0; }
    bool IsFilterUpdating() const { return GetIsFiltersUpdating(); }
    bool IsAnyFilterActive();
    // The first filter of that name, in any case; nullptr when none.
    TBaseFilter *GetFilterByName(const QString &aName) const;
    TBaseFilter *GetItemByIndex(Integer aIndex) const;
    Integer Count() const { return static_cast<Integer>(FList.size()); }

    TNotifyEvent OnApplyFilterList;

private:
    void AddFilterObject(std::unique_ptr<TBaseFilter> aFilter);
    void FilterChange(TComponent *aSender);
    void Apply();

    std::vector<std::unique_ptr<TBaseFilter>> FList;
    Integer FChangeCount = 0;
    Integer FUpdateCount = 0;
};

class TSearchFilter : public TBaseFilter
{
public:
    explicit TSearchFilter(const QString &aName);
    ~TSearchFilter() override;

    // The text in upper case while the filter is active, else empty.
    QString SearchString();
    void SetSearchString(const QString &aValue) { SetParamValue(QStringLiteral("Text"), aValue); }
    QString LowerCaseSearchString();
    void SetCheckBox(TCheckBox *aValue);
    TCustomEdit *Edit() const { return FEdit; }
    void SetEdit(TCustomEdit *aValue);
    QString Text() const { return FText; }
    // Sets the text and puts it into the edit.
    void SetText(const QString &aValue);
    // Gets the focus when the check box is clicked.
    TWinControl *FocusedControl = nullptr;
    // A picture the owner shows while the list loads; kept for the owner.
    TControl *LoadingImg = nullptr;

    void DoDragOver(TComponent *Sender, TComponent *Source, Integer X, Integer Y, TDragState State,
                    bool &Accept) override;
    void DoDragDrop(TComponent *Sender, TComponent *Source, Integer X, Integer Y) override;
    void DoFilterChange() override;
    void SetParamValue(const QString &aName, const QString &aValue) override;
    bool GetActive() override;
    bool GetIsFilterChanged() override;
    QString SaveToStr() override;
    QString GetCaption() override;

    // The change handler of the edit and the check box.
    void OnEditChange(TComponent *Sender);

protected:
    void ControlFreed(TComponent *aComponent) override;

private:
    void EditKeyPress(TComponent *aSender, QChar &aKey);
    void EditClick(TComponent *aSender);
    void UnhookEdit();

    QString FLastSearchStr;
    TCustomEdit *FEdit = nullptr;
    // The edit's hooks, given back when the filter lets go of it.
    THookRegistrations FEditHooks;
    QString FText;
};

class TOneElementFilter : public TBaseFilter
{
public:
    explicit TOneElementFilter(const QString &aName);
    ~TOneElementFilter() override;

    void SetCheckBox(TCheckBox *aValue);
    TFilterElementPicker *CatView() const { return FCatView; }
    void SetCatView(TFilterElementPicker *aValue);
    TBaseElement *Element() const { return FElement; }
    void SetElement(TBaseElement *aValue);
    // The element of that catalogue and element id (when the picker can resolve it and both
    // ids are set, else none), then Allow.
    void SetParams(bool aAllow, Integer aElID, Integer aCatID);
    // The picker's request for the elements to pick from.
    TFilterPickListEvent OnFilterPickList;

    void DoFilterChange() override;
    void SetParamValue(const QString &aName, const QString &aValue) override;
    bool GetActive() override;
    bool GetIsFilterChanged() override;
    QString SaveToStr() override;
    QString GetCaption() override;

protected:
    void ControlFreed(TComponent *aComponent) override;

private:
    void CatViewSelected(TBaseElement *aElement);
    void CatViewCommand(TBaseElement *aCommand);
    void CatViewPickList(TComponent *aSender, TElementList *aList);
    void CheckBoxClick(TComponent *aSender);
    void UnhookCatView();

    TBaseElement *FElement = nullptr;
    TFilterElementPicker *FCatView = nullptr;
    // The picker's hooks, given back when the filter lets go of it.
    THookRegistrations FCatViewHooks;
    bool FOwnSelect = false;
    TBaseElement *FLastFilteredEl = nullptr;
};
