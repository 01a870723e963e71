#pragma once
// A combo box drawn by us in the classic look: a field with a drop button at its right and
// a list of items that drops down below it in a popup window of our own.
// - csDropDownList: the field shows the selected item; csOwnerDrawFixed is such a list whose
//   items (in the field and in the list) the combo box draws through DrawItem/OnDrawItem on
//   rows of ItemHeight; csDropDown: the field is an edit the user may type into.
// - A click on the field of a list (or on the drop button) opens the list; F4, Alt+Down and
//   Alt+Up open and close it; Up, Down, Home and End change the selection while it is closed.
// - In the open list the pointer and Up/Down/Home/End/PageUp/PageDown move the highlight;
//   a click or Enter chooses the highlighted item, Esc or a press outside closes the list and
//   changes nothing. At most DropDownCount rows show at once; the scroll bar and the wheel
//   scroll the rest.
// - A choice by the user sets ItemIndex and Text and fires OnClick and then OnSelect (or,
//   without an OnSelect handler, OnChange); typing in a csDropDown field fires OnChange.
//   Changes by code fire nothing.
#include "platform/ui/CustomControl.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/StdCtrls.h"

#include <memory>
#include <vector>

class TCustomComboBox;
class TComboListWindow;

enum TComboBoxStyle { csDropDown, csDropDownList, csOwnerDrawFixed };

// The item is drawn in the field of the combo box, not in its list.
constexpr TOwnerDrawState odComboBoxEdit = 0x1000;

// The open list asks the box to draw a row through the box's own window procedure, so that
// whatever guards the box's messages guards the drawing of its rows too. LParam points to a
// TComboDrawItem.
constexpr UINT CN_DRAWITEM = 0xBC00 + 0x002B;
struct TComboDrawItem
{
    TCanvas *Canvas;
    Integer Index;
    TRect Rect;
    TOwnerDrawState State;
};

// The classic look of combo boxes, at 96 dpi.
struct TComboLooks
{
    Integer Edge = 2;          // the sunken edge around the field
    Integer ButtonWidth = 17;  // the drop button (the system's scroll-arrow width)
    Integer ArrowWidth = 7;    // the base of the drop arrow
    Integer TextInset = 2;     // text from the left of a row or of the field
    TColor ListFrame = clWindowFrame;
    TColor ButtonFace = clBtnFace;
    TColor Arrow = clBtnText;
    TColor DisabledArrow = clGrayText;
    TColor DisabledField = clBtnFace;
};
const TComboLooks &ComboLooks();

// The items of a combo box: texts with an object each. Changes repaint the box.
class TComboBoxItems
{
public:
    explicit TComboBoxItems(TCustomComboBox *aOwner) : FOwner(aOwner) {}
    TComboBoxItems(const TComboBoxItems &) = delete;
    TComboBoxItems &operator=(const TComboBoxItems &) = delete;

    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    // A bad index raises EListError.
    QString Strings(Integer aIndex) const;
    void SetStrings(Integer aIndex, const QString &aText);
    void *Objects(Integer aIndex) const;
    Integer Add(const QString &aText) { return AddObject(aText, nullptr); }
    Integer AddObject(const QString &aText, void *aObject);
    void Insert(Integer aIndex, const QString &aText, void *aObject = nullptr);
    void Delete(Integer aIndex);
    void Clear();
    Integer IndexOf(const QString &aText) const;
    Integer IndexOfObject(const void *aObject) const;

private:
    struct TItem
    {
        QString Text;
        void *Object = nullptr;
    };
    void CheckIndex(Integer aIndex) const;
    TCustomComboBox *FOwner;
    std::vector<TItem> FItems;
};

class TCustomComboBox : public TCustomControl
{
public:
    // The user types or selects in it: a click gives it the focus, tab stop or not.
    bool TakesFocusOnClick() const override { return true; }
    explicit TCustomComboBox(TComponent *aOwner = nullptr);
    ~TCustomComboBox() override;

    void WndProc(TMessage &aMessage) override;
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;

    TComboBoxItems &Items() { return FItems; }
    const TComboBoxItems &Items() const { return FItems; }
    // The selected item, -1 for none; setting it (by code) sets Text and fires nothing.
    Integer ItemIndex() const { return FItemIndex; }
    void SetItemIndex(Integer aIndex);
    TComboBoxStyle Style() const { return FStyle; }
    void SetStyle(TComboBoxStyle aStyle);
    bool IsListStyle() const { return FStyle != csDropDown; }
    bool IsOwnerDraw() const { return FStyle == csOwnerDrawFixed; }
    // The height of a row of an owner-drawn box; others take the font's line height.
    Integer ItemHeight() const;
    void SetItemHeight(Integer aValue);
    // Rows the list shows at most.
    Integer DropDownCount = 8;
    bool DroppedDown() const;
    void SetDroppedDown(bool aValue);
    // The list window while the list is open, else nullptr.
    TComboListWindow *ListWindow() const;
    // Where the field and the drop button are, in client coordinates.
    TRect FieldRect() const;
    TRect DropButtonRect() const;
    // The edit of a csDropDown box (nullptr for the list styles).
    TEdit *EditControl() const { return FEdit; }

    TNotifyEvent OnChange;
    TNotifyEvent OnSelect;
    TNotifyEvent OnDropDown;
    TNotifyEvent OnCloseUp;
    TDrawItemEvent OnDrawItem;

protected:
    friend class TComboBoxItems;
    friend class TComboListWindow;
    // Draws one item on the canvas (the field's or the open list's), whose brush and font
    // come set for the item's state. The default is OnDrawItem when set, else the text.
    virtual void DrawItem(Integer aIndex, const TRect &aRect, TOwnerDrawState aState);
    virtual void Change();
    virtual void Select();
    virtual void DropDown();
    virtual void CloseUp();
    virtual void ItemsChanged();
    void Paint() override;
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void DoEnter() override;
    void DoExit() override;
    void Resize() override;
    // Prepares the canvas for an item in its state and draws it (classic or owner-drawn).
    void PaintItem(TCanvas &aCanvas, Integer aIndex, const TRect &aRect, TOwnerDrawState aState);

private:
    class TComboEdit;
    void DrawClassicItem(Integer aIndex, const TRect &aRect);
    void DrawDropButton(TCanvas &aCanvas);
    // The user chose aIndex in the list or by the keys of a closed box.
    void ChooseByUser(Integer aIndex);
    void CloseList(bool aChoose);
    // Keys while the list is open; answers whether the key was taken.
    bool ListKey(Word aKey, bool aAlt);
    // Keys of the closed box (from the box or its edit); answers whether taken.
    bool ClosedKey(Word aKey, bool aAlt);
    void EditChanged(TComponent *aSender);
    void PlaceEdit();
    void SyncEditText();

    TComboBoxItems FItems;
    Integer FItemIndex = -1;
    Integer FItemHeight = 16;
    TComboBoxStyle FStyle = csDropDown;
    TEdit *FEdit = nullptr;
    std::unique_ptr<TComboListWindow> FList;
    bool FSettingText = false;
    // The open list holds the keyboard: the focus it takes from the box and gives back is
    // no leaving and entering of the box (the system's list takes no focus at all).
    bool FListHoldsFocus = false;
};

class TComboBox : public TCustomComboBox
{
public:
    using TCustomComboBox::TCustomComboBox;
};

// The dropped-down list of a combo box: a frameless popup under (or above) the box.
class TComboListWindow : public TCustomControl
{
public:
    explicit TComboListWindow(TCustomComboBox *aCombo);
    ~TComboListWindow() override;

    void WndProc(TMessage &aMessage) override;
    bool IsOpen() const { return FOpen; }
    // The highlighted item (-1: none) and the first item shown.
    Integer HotIndex() const { return FHot; }
    void SetHotIndex(Integer aIndex);
    Integer TopIndex() const { return FTopIndex; }
    void SetTopIndex(Integer aIndex);
    Integer VisibleRows() const { return FRows; }
    // The rectangle of item aIndex in client coordinates (empty when not shown).
    TRect ItemRect(Integer aIndex) const;
    Integer ItemAt(const TPoint &aPoint) const;

protected:
    friend class TCustomComboBox;
    QWidget *CreateWidget() override;
    void Paint() override;
    void Open();
    void Close();

private:
    TRect InnerRect() const;
    void UpdateScrollBar();
    TCustomComboBox *FCombo;
    Integer FHot = -1;
    Integer FTopIndex = 0;
    Integer FRows = 0;
    bool FOpen = false;
};
