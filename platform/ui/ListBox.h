#pragma once
// A list box: one column of text items, each with an untyped object pointer, one of them
// selected, drawn by us in the classic look. Owner-drawn boxes draw their items themselves
// (DrawItem, OnDrawItem) on rows of a fixed height. The vertical scroll bar appears when
// the items do not fit; the keyboard and the wheel move the selection and the view.
#include "platform/ui/CustomControl.h"

#include <vector>

class TCustomListBox;

enum TListBoxStyle { lbStandard, lbOwnerDrawFixed };

enum TOwnerDrawStateFlag : unsigned { odSelected = 1, odDisabled = 4, odFocused = 16 };
using TOwnerDrawState = unsigned;

// Sender, item index, item rectangle, state.
using TDrawItemEvent = TEvent<TComponent *, Integer, TRect, TOwnerDrawState>;

// The items of a list box: texts with an object each. Changes repaint the box.
class TListBoxItems
{
public:
    explicit TListBoxItems(TCustomListBox *aOwner) : FOwner(aOwner) {}
    TListBoxItems(const TListBoxItems &) = delete;
    TListBoxItems &operator=(const TListBoxItems &) = delete;

    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    // A bad index raises EListError.
    QString Strings(Integer aIndex) const;
    void SetStrings(Integer aIndex, const QString &aText);
    void *Objects(Integer aIndex) const;
    void SetObjects(Integer aIndex, void *aObject);
    Integer Add(const QString &aText) { return AddObject(aText, nullptr); }
    Integer AddObject(const QString &aText, void *aObject);
    void Insert(Integer aIndex, const QString &aText, void *aObject = nullptr);
    void Delete(Integer aIndex);
    // Moves an item with its object; the selection follows a selected item.
    void Move(Integer aCurIndex, Integer aNewIndex);
    void Clear();
    Integer IndexOf(const QString &aText) const;
    Integer IndexOfObject(const void *aObject) const;
    // Repaints once at the end of a batch of changes.
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();

private:
    struct TItem
    {
        QString Text;
        void *Object = nullptr;
    };
    void CheckIndex(Integer aIndex) const;
    void Changed();
    TCustomListBox *FOwner;
    std::vector<TItem> FItems;
    Integer FUpdateCount = 0;
};

class TCustomListBox : public TCustomControl
{
public:
    // The user types or selects in it: a click gives it the focus, tab stop or not.
    bool TakesFocusOnClick() const override { return true; }
    explicit TCustomListBox(TComponent *aOwner = nullptr);
    ~TCustomListBox() override;

    void WndProc(TMessage &aMessage) override;
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;

    TListBoxItems &Items() { return FItems; }
    const TListBoxItems &Items() const { return FItems; }
    // The selected item, -1 for none. Setting it scrolls it into view.
    Integer ItemIndex() const { return FItemIndex; }
    void SetItemIndex(Integer aIndex);
    // The height of one row (owner-drawn boxes; standard ones take the font's).
    Integer ItemHeight() const;
    void SetItemHeight(Integer aValue);
    TListBoxStyle Style() const { return FStyle; }
    void SetStyle(TListBoxStyle aStyle);
    // The first row shown.
    Integer TopIndex() const { return FTopIndex; }
    void SetTopIndex(Integer aIndex);
    // The item at a client point; -1 outside the items (or, without aExisting, the index
    // a row there would have).
    Integer ItemAtPos(const TPoint &aPos, bool aExisting) const;
    TRect ItemRect(Integer aIndex) const;
    // Rows that fit wholly in the box.
    Integer VisibleRows() const;
    void Clear();
    void DeleteSelected();

    TDrawItemEvent OnDrawItem;
    // The selection was changed by the user.
    TNotifyEvent OnSelect;

protected:
    friend class TListBoxItems;
    // Draws one row; the canvas brush and font come set for the row's state.
    virtual void DrawItem(Integer aIndex, const TRect &aRect, TOwnerDrawState aState);
    void Paint() override;
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override;
    bool DoMouseWheel(TShiftState aShift, Integer aWheelDelta, const TPoint &aMousePos) override;
    void Resize() override;
    void DoEnter() override;
    void DoExit() override;
    // The items changed (count, order or texts).
    virtual void ItemsChanged();
    // The area the rows are drawn in: the client area inside the frame.
    TRect ItemsArea() const;
    // The selection moved to aIndex by the user.
    void SelectByUser(Integer aIndex);
    void UpdateScrollBar();

private:
    TListBoxItems FItems;
    Integer FItemIndex = -1;
    Integer FItemHeight = 16;
    Integer FTopIndex = 0;
    TListBoxStyle FStyle = lbStandard;
    bool FTracking = false;
};

class TListBox : public TCustomListBox
{
public:
    using TCustomListBox::TCustomListBox;
};
