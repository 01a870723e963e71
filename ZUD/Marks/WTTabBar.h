#pragma once
// An owner-drawn single row of tabs along the bottom (or top) edge of the control: close
// boxes, pictures, hot tracking, a popup menu per tab, reordering the selected tab by
// dragging it, and two small scroll buttons when the tabs do not fit. The notepad shows its
// note desktops with it. Main thread only.
#include "platform/Events.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/CustomControl.h"

#include <QPointer>

#include <memory>
#include <vector>

class TCustomImageList;
class TPopupMenu;
class TWTCustomTabBar;
class TWTTabBarItem;

enum TSizeTypes { stWidth, stHeight };
using TWTTabBarItemEvent = TEvent<TComponent *, TWTTabBarItem *>;
// Sender, tab, which size, the value (in and out).
using TWTTabBarGetSizeEvent = TEvent<TComponent *, TWTTabBarItem *, TSizeTypes, Integer &>;
// Sender, tab, whether it may happen (in and out).
using TWTTabBarSelectingEvent = TEvent<TComponent *, TWTTabBarItem *, bool &>;
using TWTTabBarClosingEvent = TEvent<TComponent *, TWTTabBarItem *, bool &>;
using TWTTabBarGetBoolEvent = TEvent<TWTTabBarItem *, bool &>;

class TWTTabBarItem
{
public:
    explicit TWTTabBarItem(TWTCustomTabBar *aBar) : FBar(aBar) {}
    TWTTabBarItem(const TWTTabBarItem &) = delete;
    TWTTabBarItem &operator=(const TWTTabBarItem &) = delete;
    ~TWTTabBarItem();

    QString Caption() const { return FCaption; }
    void SetCaption(const QString &aValue);
    bool Selected() const;
    void SetSelected(bool aValue);
    // Read through OnGetEnabled / OnGetModified when set.
    bool Enabled() const;
    void SetEnabled(bool aValue);
    bool Modified() const;
    void SetModified(bool aValue);
    QString Hint() const { return FHint; }
    void SetHint(const QString &aValue);
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool aValue);
    Integer ImageIndex() const { return FImageIndex; }
    void SetImageIndex(Integer aValue);
    std::intptr_t Tag() const { return FTag; }
    void SetTag(std::intptr_t aValue);
    bool Visible() const { return FVisible; }
    void SetVisible(bool aValue);
    TPopupMenu *PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu *aMenu);
    void *Data() const { return FData; }
    void SetData(void *aValue) { FData = aValue; }
    QString Name() const { return FName; }
    void SetName(const QString &aValue) { FName = aValue; }
    TWTTabBarGetBoolEvent OnGetEnabled;
    TWTTabBarGetBoolEvent OnGetModified;

    TWTCustomTabBar *TabBar() const { return FBar; }
    Integer Index() const;
    void SetIndex(Integer aValue);
    // The tab in the bar's client coordinates; (-1, -1, -1, -1) when it is not shown.
    TRect DisplayRect() const;
    bool Hot() const;
    bool Closing() const;
    bool CanSelect() const { return Visible() && Enabled(); }
    TWTTabBarItem *GetNextVisible() const;
    TWTTabBarItem *GetPreviousVisible() const;
    void MakeVisible();
    // Copies the looks and data (not the popup menu or the events).
    void Assign(const TWTTabBarItem &aSource);
    Integer Left() const { return FLeft; }

private:
    friend class TWTCustomTabBar;
    void Changed();

    Integer FLeft = -1;
    Integer FImageIndex = -1;
    bool FEnabled = true;
    bool FVisible = true;
    std::intptr_t FTag = 0;
    void *FData = nullptr;
    QString FHint;
    QString FName;
    QString FCaption;
    bool FModified = false;
    TPopupMenu *FPopupMenu = nullptr;
    bool FShowHint = true;
    TWTCustomTabBar *FBar;
};

// A 12 x 12 scroll button with a black triangle.
class TWTTabBarScrollButton : public TSpeedButton
{
public:
    TWTTabBarScrollButton(TComponent *aOwner, bool aLeft) : TSpeedButton(aOwner), FLeftArrow(aLeft) {}

protected:
    void Paint() override;

private:
    bool FLeftArrow;
};

class TWTCustomTabBar : public TCustomControl
{
public:
    explicit TWTCustomTabBar(TComponent *aOwner = nullptr);
    ~TWTCustomTabBar() override;

    // The tabs, in order.
    Integer TabCount() const { return static_cast<Integer>(FTabs.size()); }
    TWTTabBarItem *Tab(Integer aIndex) const { return FTabs.at(static_cast<size_t>(aIndex)).get(); }
    Integer IndexOf(const TWTTabBarItem *aItem) const;
    TWTTabBarItem *AddTab(const QString &aCaption);
    // Removes and frees the tab.
    void DeleteTab(TWTTabBarItem *aItem);
    void ClearTabs();
    // Moves a tab to another index (nothing when equal or out of range).
    void MoveTab(Integer aIndex, Integer aNewIndex);

    TWTTabBarItem *TabAt(Integer X, Integer Y);
    void MakeVisible(TWTTabBarItem *aTab);
    TWTTabBarItem *SelectedTab() const { return FSelectedTab; }
    void SetSelectedTab(TWTTabBarItem *aTab);
    TWTTabBarItem *LeftTab() const;
    void SetLeftTab(TWTTabBarItem *aTab);
    TWTTabBarItem *HotTab() const { return FHotTab; }
    TWTTabBarItem *ClosingTab() const { return FClosingTab; }
    Integer LeftIndex() const { return FLeftIndex; }
    Integer BarWidth() const { return FBarWidth; }
    bool HasScrollButtons() const { return FBtnLeftScroll != nullptr; }
    TSpeedButton *LeftScrollButton() const { return FBtnLeftScroll; }
    TSpeedButton *RightScrollButton() const { return FBtnRightScroll; }
    // The close box of a tab in client coordinates.
    TRect CloseRect(const TWTTabBarItem *aTab) const;

    bool CloseButton() const { return FCloseButton; }
    void SetCloseButton(bool aValue);
    bool RightClickSelect = true;
    bool HotTracking = false;
    bool AutoFreeClosed = true;
    bool AllowUnselected = false;
    bool SelectBeforeClose = false;
    bool AllowDragging = true;
    bool FlatScrollButtons() const { return FFlatScrollButtons; }
    void SetFlatScrollButtons(bool aValue);
    Integer Margin() const { return FMargin; }
    void SetMargin(Integer aValue);
    TCustomImageList *Images() const { return FImages; }
    void SetImages(TCustomImageList *aImages);
    TFont &DisabledFont() { return FDisabledFont; }
    // Sizes are given at 96 dpi and follow the control's density.
    Integer Px(Integer aValue) const { return MulDiv(aValue, CurrentPPI(), 96); }
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;

    TColor TabColor = clBtnFace;
    TColor ColorEnd = clWindow;
    TColor BorderColor = 12632256;
    TColor ControlDivideColor = 0;
    TColor ModifiedCrossColor = 255;
    TColor CloseColorSelected = 16053492;
    TColor CloseColor = 16777215;
    TColor CloseCrossColorSelected = 0;
    TColor CloseCrossColor = 6118749;
    TColor CloseCrossColorDisabled = 11382189;
    TColor CloseRectColor = 8816262;
    TColor CloseRectColorDisabled = 14079702;
    TColor DividerColor = 10070188;

    TWTTabBarClosingEvent OnTabClosing;
    TWTTabBarItemEvent OnTabClosed;
    TWTTabBarItemEvent OnTabMoved;
    TWTTabBarSelectingEvent OnTabSelecting;
    TWTTabBarItemEvent OnTabSelected;
    TNotifyEvent OnChange;
    TWTTabBarGetSizeEvent OnGetTabWidth;
    TWTTabBarGetSizeEvent OnGetTabHeight;

    // Re-validates the selection, repaints, tells OnChange and updates the scroll buttons.
    virtual void TabsChanged();
    void DragOver(TComponent *aSource, Integer X, Integer Y, TDragState aState, bool &aAccept) override;
    void DragDrop(TComponent *aSource, Integer X, Integer Y) override;

protected:
    virtual void DrawTab(TCanvas &aCanvas, TWTTabBarItem *aItem);
    virtual bool CanCloseTab(TWTTabBarItem *aItem);
    virtual void DoTabClosed(TWTTabBarItem *aItem);
    virtual bool CanSelectTab(TWTTabBarItem *aItem);
    virtual void DoTabSelected(TWTTabBarItem *aItem);
    virtual void ScrollButtonClick(TSpeedButton *aButton);
    void Paint() override;
    void Resize() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override;
    void FontChanged() override;
    // A freed image list or tab menu is dropped.
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    friend class TWTTabBarItem;
    void ItemRemoved(TWTTabBarItem *aItem);
    Integer TabWidth(TWTTabBarItem *aItem);
    Integer TabHeight(TWTTabBarItem *aItem);
    void Layout();
    void UpdateScrollButtons();
    void RevalidateSelection();
    // The index a drop at X, Y would move the selected tab to; -1 for none.
    Integer DropTarget(Integer X, Integer Y);
    bool InCloseBox(TWTTabBarItem *aTab, Integer X, Integer Y) const;

    std::vector<std::unique_ptr<TWTTabBarItem>> FTabs;
    bool FCloseButton = true;
    TCustomImageList *FImages = nullptr;
    TWTTabBarItem *FHotTab = nullptr;
    TWTTabBarItem *FSelectedTab = nullptr;
    TWTTabBarItem *FClosingTab = nullptr;
    TWTTabBarItem *FMouseDownClosingTab = nullptr;
    Integer FMargin = 6;
    Integer FLeftIndex = 0;
    Integer FLastTabRight = 0;
    Integer FRequiredWidth = 0;
    Integer FBarWidth = 0;
    TWTTabBarScrollButton *FBtnLeftScroll = nullptr;
    TWTTabBarScrollButton *FBtnRightScroll = nullptr;
    bool FFlatScrollButtons = false;
    TPoint FLastMouseDown{-1, -1};
    bool FLastMouseCanDrag = false;
    TFont FDisabledFont;
    bool FDestroying = false;
};

class TWTTabBar : public TWTCustomTabBar
{
public:
    using TWTCustomTabBar::TWTCustomTabBar;
};
