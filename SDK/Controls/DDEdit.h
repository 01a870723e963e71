#pragma once
// The flat edit with a type-ahead suggestion list: while the user types, the owner fills the
// suggestions for the current text (OnFilteringItems), the list drops down under the edit
// without taking the focus, the arrow keys move through it, Enter or a click takes an entry,
// and Escape, leaving the edit or a click elsewhere closes it. The edit keeps no
// suggestions of its own: every opening and every change asks the owner again.
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/PopupListbox.h"

#include <memory>

// The edit, the entries to fill.
using TFilteringItemsEvent = TEvent<TComponent *, TDropItems &>;
// The edit, the chosen index, the entries.
using TNotifySelectedDropItemEvent = TEvent<TComponent *, Integer, const TDropItems &>;

class TDDEdit : public TFSEdit
{
public:
    explicit TDDEdit(TComponent *aOwner = nullptr);
    ~TDDEdit() override;
    void WndProc(TMessage &aMessage) override;

    // Opens the list unless it is open (the pickers' search buttons).
    void RunDropDown();
    void DoCloseUp(bool aAccept);
    bool ListVisible() const;
    TPopupListbox *ListBox() const { return FListBox.get(); }
    // Text set from code never opens the list; an empty one closes it.
    void SetText(const QString &aText);

    // Told once, with the new list as sender.
    TNotifyEvent OnPopupCreated;
    TFilteringItemsEvent OnFilteringItems;
    TNotifyCloseUpEvent OnCloseUpEvent;
    TNotifySelectedDropItemEvent OnSelectedItem;
    // The most rows the list shows; more scroll.
    static constexpr Integer kMaxVisibleRows = 10;

protected:
    virtual void DoFilteringItems(TDropItems &aItems);
    virtual void DoSelectedItem(Integer aIndex, const TDropItems &aItems);
    void Change() override;

private:
    // Asks for the suggestions and shows them; true when the list has just opened.
    bool UpdateDropDown();
    // Consumes the key (true) or leaves it to the edit.
    bool HandleKeyDown(Word aKey);
    // Moves the selection one row, through "none" at both ends.
    void StepSelection(Integer aDelta);
    // The pointer over another row than the selected one would take the selection back:
    // it is moved off (X11), or that row's next hover is ignored.
    void KeepPointerOffSelection();
    void ListCloseUp(bool aAccept);

    std::unique_ptr<TPopupListbox> FListBox;
    TDropItems FItems;
    bool FallowDropDown = false;
    bool FReturnKeyHandled = false;
};
