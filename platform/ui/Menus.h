#pragma once
// Menus: a tree of menu items and the popup menu that offers them.
//
// A popup menu shows its items in a popup window of its own (PopupMenuWindow.h), tracked by
// mouse and keyboard until an item is chosen or the menu is dismissed. An owner-drawn menu
// lets every item measure and draw itself (OnMeasureItem, OnDrawItem); otherwise the window
// draws the classic look (MenuLooks.h). The window reports to the menu's owner window as the
// desktop does: WM_ENTERMENULOOP when the menu opens, WM_INITMENUPOPUP before a submenu
// opens, WM_MENUSELECT at every change of selection, WM_EXITMENULOOP when it closes, and the
// chosen item's command as a posted WM_COMMAND, so an item's OnClick runs after the menu has
// gone. The owner window is a popup list's (TPopupList): every popup menu is in one, and the
// list turns the command back into its item's Click. Popup returns at once.
#include "platform/Component.h"
#include "platform/Events.h"
#include "platform/ui/Control.h"
#include "platform/ui/Graphics.h"

#include <memory>
#include <vector>

class TActionLink;
class TBasicAction;
class TCustomImageList;
class TMenuItem;
class TPopupList;
class TPopupMenu;
class TPopupMenuWindow;

// A submenu handle: names the list of items under one menu item.
using HMENU = std::uintptr_t;

// A keyboard shortcut: a virtual key with scShift, scCtrl and scAlt.
using TShortCut = Word;
constexpr TShortCut scNone = 0;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;
TShortCut ShortCut(Word aKey, TShiftState aShift);
void ShortCutToKey(TShortCut aShortCut, Word &aKey, TShiftState &aShift);
// "Ctrl+S", "Shift+Ctrl+F5", "Del"; empty for none.
QString ShortCutToText(TShortCut aShortCut);
// The shortcut a text names, as ShortCutToText writes it ("Ctrl+F1", "Shift+Ctrl+F5"; key
// names and modifiers in any case and order); scNone for an empty or unknown text.
TShortCut TextToShortCut(const QString &aText);
// The shortcut a key message (WM_KEYDOWN, WM_SYSKEYDOWN) stands for: its key with the
// shift and control keys held now, and Alt for a system key.
TShortCut ShortCutFromMessage(const TMessage &aMessage);

// A caption without its "&" accelerator marks ("&&" stands for "&").
QString StripHotkey(const QString &aText);

// The system's menu font at 96 dpi (menu windows scale it to their density). Tests and tools
// may change it.
TFont &SystemMenuFont();

// Whether the system's locale writes right to left (a Middle-East locale); menus drawn for
// right-to-left reading mirror themselves only there. Tests may change it.
struct TSysLocale
{
    bool MiddleEast = false;
};
TSysLocale &SysLocale();

enum TPopupAlignment { paLeft, paRight, paCenter };
enum TBiDiMode { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };
// Menu animation styles (kept for callers; menus open without animation here).
enum TMenuAnimation : unsigned { maLeftToRight = 1, maRightToLeft = 2, maTopToBottom = 4, maBottomToTop = 8, maNone = 16 };
using TMenuAnimations = unsigned;

// How a tracked menu stands to its point: its left edge, its right edge or its centre there.
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;
constexpr UINT TPM_RECURSE = 0x0001;

// Sender (the item), canvas, var width, var height.
using TMenuMeasureItemEvent = TEvent<TComponent *, TCanvas &, Integer &, Integer &>;
// Sender (the item), canvas, the item's rectangle, selected.
using TMenuDrawItemEvent = TEvent<TComponent *, TCanvas &, const TRect &, bool>;

enum TFindItemKind { fkCommand, fkHandle };

class TMenuItem : public TComponent
{
public:
    explicit TMenuItem(TComponent *aOwner = nullptr);
    // Frees the items under it; leaves its parent.
    ~TMenuItem() override;

    QString Caption() const { return FCaption; }
    void SetCaption(const QString &aCaption);
    // A separator: the caption "-".
    bool IsLine() const;
    bool Checked() const { return FChecked; }
    // Checking a radio item unchecks the other radio items of its group beside it.
    void SetChecked(bool aValue);
    // The default item's caption is bold.
    bool Default() const { return FDefault; }
    void SetDefault(bool aValue);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool aValue);
    bool Visible() const { return FVisible; }
    void SetVisible(bool aValue);
    bool RadioItem() const { return FRadioItem; }
    void SetRadioItem(bool aValue);
    Byte GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(Byte aValue) { FGroupIndex = aValue; }
    // Clicking toggles Checked.
    bool AutoCheck = false;
    Integer ImageIndex() const { return FImageIndex; }
    void SetImageIndex(Integer aValue);
    TShortCut ShortCut() const { return FShortCut; }
    void SetShortCut(TShortCut aValue);
    QString Hint;
    // The images of the items under this one (the menu's Images when none).
    TCustomImageList *SubMenuImages() const { return FSubMenuImages; }
    void SetSubMenuImages(TCustomImageList *aImages);

    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    TMenuItem *Items(Integer aIndex) const { return FItems.at(static_cast<size_t>(aIndex)); }
    TMenuItem *Parent() const { return FParent; }
    // Takes the item in at the end or at aIndex (it leaves a parent it had). The item is
    // freed with this one unless removed first.
    void Add(TMenuItem *aItem);
    void Insert(Integer aIndex, TMenuItem *aItem);
    // Takes the item out without freeing it.
    void Remove(TMenuItem *aItem);
    void Delete(Integer aIndex);
    // Frees every item under this one.
    void Clear();
    Integer IndexOf(const TMenuItem *aItem) const;
    Integer MenuIndex() const;
    void SetMenuIndex(Integer aIndex);
    // The item under this one with that caption, "&" marks ignored (nullptr when none).
    TMenuItem *Find(const QString &aCaption) const;
    // The menu whose tree holds the item (nullptr when none).
    TPopupMenu *GetParentMenu() const;
    // Whether a visible item stands under this one: it opens a submenu.
    bool HasSubMenu() const;

    // The command the menu reports when the item is chosen, unique among live items.
    Word Command() const { return FCommand; }
    // The handle of the list of items under this one.
    HMENU Handle() const { return static_cast<HMENU>(0x10000u | FCommand); }

    // The action the item stands for (nullptr: none): the item shows the action's caption,
    // state, image and shortcut and follows their changes; choosing it runs the action
    // unless the item has an OnClick of its own.
    TBasicAction *Action() const;
    void SetAction(TBasicAction *aAction);
    // Updates the item's action; InitiateActions does it for each item under this one.
    // A menu does it before it shows its items.
    void InitiateAction();
    void InitiateActions();

    // Chosen: toggles an auto-check item and fires OnClick (or runs its action). A submenu's item hears it just
    // before its submenu opens, so a handler may fill the submenu then.
    virtual void Click();
    // Owner drawing: the events of an owner-drawn menu's item. False when the item has no
    // such handler (the window then measures or draws the classic look).
    virtual bool MeasureItem(TCanvas &aCanvas, Integer &aWidth, Integer &aHeight);
    virtual bool DrawItem(TCanvas &aCanvas, const TRect &aRect, bool aSelected);

    TNotifyEvent OnClick;
    TMenuDrawItemEvent OnDrawItem;
    TMenuMeasureItemEvent OnMeasureItem;

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;
    // Something the menu shows changed.
    void MenuChanged();

private:
    friend class TPopupMenu;
    QString FCaption;
    bool FChecked = false;
    bool FDefault = false;
    bool FEnabled = true;
    bool FVisible = true;
    bool FRadioItem = false;
    Byte FGroupIndex = 0;
    Integer FImageIndex = -1;
    TShortCut FShortCut = scNone;
    TCustomImageList *FSubMenuImages = nullptr;
    std::vector<TMenuItem *> FItems;
    TMenuItem *FParent = nullptr;
    TPopupMenu *FMenu = nullptr; // on a menu's root item
    Word FCommand = 0;
    std::unique_ptr<TActionLink> FActionLink;
};

class TPopupMenu : public TComponent
{
public:
    explicit TPopupMenu(TComponent *aOwner = nullptr);
    ~TPopupMenu() override;

    // The root item: the menu's items are its items.
    TMenuItem *Items() const { return FItems.get(); }
    HMENU Handle() const { return FItems->Handle(); }
    TCustomImageList *Images() const { return FImages; }
    virtual void SetImages(TCustomImageList *aImages);
    virtual bool OwnerDraw() const { return FOwnerDraw; }
    virtual void SetOwnerDraw(bool aValue);
    TPopupAlignment Alignment = paLeft;
    TBiDiMode BiDiMode = bdLeftToRight;
    bool AutoPopup = true;
    TMenuAnimations MenuAnimation = 0;
    // How long the pointer rests on an item before its submenu opens.
    Integer SubMenuDelay;

    // The control the menu was last opened for, and where.
    TComponent *PopupComponent = nullptr;
    TPoint PopupPoint;
    TNotifyEvent OnPopup;
    // Told (with the menu) when the shown menu closes, whether an item was chosen or not,
    // before the chosen item's command arrives. A control that opened the menu registers
    // here bound to itself, so several controls may share one menu.
    TEventList<TComponent *> ClosedObservers;

    // Records the point, runs DoPopup (OnPopup), then shows the visible items at the screen
    // point (nothing shows when there are none). Another menu shown meanwhile closes. A
    // control's context-menu request opens it only with AutoPopup.
    virtual void Popup(Integer X, Integer Y);
    // Closes the menu while it is shown, choosing nothing.
    void CloseMenu();
    // Whether the menu is shown.
    bool Tracking() const;
    // The window showing the items (nullptr before the first showing).
    TPopupMenuWindow *Window() const { return FWindow.get(); }

    TMenuItem *FindItem(HMENU aValue, TFindItemKind aKind) const;
    // Clicks the item of a command; false when no item of the menu has it.
    bool DispatchCommand(Word aCommand);
    // Clicks the item whose submenu is about to open (and updates the actions under it);
    // false when it is none of ours.
    bool DispatchPopup(HMENU aMenu);
    // A key message: the item with its shortcut, when enabled and visible once its action
    // is updated, is clicked; true then.
    bool IsShortCut(const TMessage &aKeyMessage);
    // A function key without Shift, Ctrl or Alt (F4) that is the shortcut of one of the
    // menu's items, pressed on aFocused: the menu is readied as for opening on it (OnPopup)
    // and the item runs when it is enabled and shown. False, and nothing done, for any other
    // key.
    bool IsPlainKeyShortCut(const TMessage &aKeyMessage, TComponent *aFocused);
    // The same for a key with Ctrl or Alt (Ctrl+C, Alt+Delete) that is one of the items'
    // shortcuts.
    bool IsModifiedKeyShortCut(const TMessage &aKeyMessage, TComponent *aFocused);
    // Whether captions read right to left (the mode asks for it and the locale writes so).
    bool UseRightToLeftReading() const;
    // The density the window shows the items at: the monitor's at the popup point; a menu
    // that scales its own drawing answers its own.
    virtual Integer PopupPPI() const;
    // The colour of the window round the items.
    virtual TColor WindowColor() const;
    // Told when an item joins the menu's tree (with the items under it) or was created
    // with the menu as its owner.
    virtual void ItemInserted(TMenuItem *aItem) {}

protected:
    // Before the menu shows: fires OnPopup.
    virtual void DoPopup(TComponent *aSender);
    // Shows the items at the screen point and tracks them; aOwnerWnd hears of the menu loop,
    // the selection and the chosen command. Without TPM_RECURSE another menu shown closes.
    void Track(Integer X, Integer Y, UINT aFlags, HWND aOwnerWnd);
    // Moves the menu into another popup list (nullptr: out of every list).
    void SetPopupList(TPopupList *aList);
    TPopupList *GetPopupList() const { return FPopupList; }
    // The TPM_ alignment of the menu's Alignment (left and right swap for right-to-left
    // reading).
    UINT AlignFlags() const;
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    friend class TMenuItem;
    friend class TPopupMenuWindow;
    friend class TPopupList;
    // An item changed; aGoing is on its way out (nullptr for other changes).
    void ItemsChanged(TMenuItem *aGoing);
    void TrackingEnded(Word aCommand);
    // The item with the key's shortcut, readied on aFocused and run (see IsShortCut).
    bool RunShortCutOn(const TMessage &aKeyMessage, TComponent *aFocused);

    std::unique_ptr<TMenuItem> FItems;
    TCustomImageList *FImages = nullptr;
    bool FOwnerDraw = false;
    std::unique_ptr<TPopupMenuWindow> FWindow;
    HWND FTrackOwner = 0;
    TPopupList *FPopupList = nullptr;
};

// The popup menus that report to one window: the menus' owner window while they are shown.
// Its window procedure turns the commands into their items' Click and readies submenus.
class TPopupList
{
public:
    TPopupList();
    virtual ~TPopupList();
    TPopupList(const TPopupList &) = delete;
    TPopupList &operator=(const TPopupList &) = delete;

    HWND Window() const { return FWindow; }
    void Add(TPopupMenu *aMenu);
    void Remove(TPopupMenu *aMenu);
    const std::vector<TPopupMenu *> &Menus() const { return FMenus; }

protected:
    virtual void WndProc(TMessage &aMessage);

private:
    HWND FWindow = 0;
    std::vector<TPopupMenu *> FMenus;
};

// The list every popup menu joins when made.
TPopupList &PopupList();

// Shows a divider ("-") of aItems only between two groups of shown items: every divider is
// hidden first, then the first one after a shown item comes back when another shown item
// follows it.
void ShowDividersBetweenShownGroups(TMenuItem *aItems);
