#pragma once
// The new interface's four popup menus, built each time they pop up: the main menu (the
// contacts window's main-menu button), the status menu (the contacts window's status
// button), the page menu (the menu button of a page header) and the contact-list popup (the
// contact tree, the own-name button, the main window's element list). Items are found by
// name, or made and named, so an item keeps its identity between pop-ups and the command
// handler dispatches on the name. What the menus need of other features comes through the
// manager's links (TDarvoManagerLinks). Main thread only.
#include "ZUD/MainWindows/Data/DarvoStates.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "TCPClient/UserStatus.h"
#include "platform/Events.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class TBaseElement;
class TBitmap;
class TDarvoHomePageInfo;
class TDarvoManagerLinks;
class TDarvoNavigation;

// --- building blocks

// The item of that name owned by the popup (aContainer is the popup or one of its items: the
// new item is added under it); made (drawn TExMenuItem with aOwnerDrawn) when missing.
TMenuItem *EnsureNamedMenuItem(TComponent *aContainer, const QString &aName, bool aOwnerDrawn);
// EnsureNamedMenuItem, then caption, image (by name, empty: left), the click handler (not
// on a separator), the check mark, and visible.
TMenuItem *EnsureMenuItem(TComponent *aContainer, const QString &aName, const QString &aCaption, bool aOwnerDrawn,
                          bool aChecked, const QString &aShortCut, const QString &aImage, const TNotifyEvent &aOnClick);
// A separator named "div0" + aName.
TMenuItem *EnsureMenuSeparator(TComponent *aContainer, const QString &aName);
// The item "mi" + the action's name, standing for that named action (hidden without one).
TMenuItem *EnsureActionMenuItem(TComponent *aContainer, const QString &aActionName);
void HideMenuItemByName(TComponent *aContainer, const QString &aName);
// The popup that owns the items of aContainer.
TPopupMenu *MenuOfContainer(TComponent *aContainer);
// The named item of the popup, nullptr when none.
TMenuItem *FindNamedMenuItem(TPopupMenu *aMenu, const QString &aName);

// --- reference procedures as click handlers

using TRunnableRefProc = std::function<void()>;

class TRunnableEventCnt
{
public:
    explicit TRunnableEventCnt(TRunnableRefProc aProc) : evRunnable(std::move(aProc)) {}
    // Runs the procedure; what it raises is logged and swallowed.
    void onEventHandler(TComponent *aSender);
    TRunnableRefProc evRunnable;
};

class TPMenuDarvoInContactList;

// One for the run (the manager's): the holders of the procedures by key, and the shared
// contact-list popup.
class TRunnableRefProcManager
{
public:
    TRunnableRefProcManager();
    ~TRunnableRefProcManager();
    // The handler of the holder under aKey; a new key keeps aProc, a known key keeps the
    // procedure it was made with (a later one is dropped).
    TNotifyEvent ensureEventOf(const QString &aKey, TRunnableRefProc aProc);
    TExPopupMenu *ensurePMenuDarvoInContactList();
    Integer HolderCount() const { return static_cast<Integer>(FevObjList.size()); }

private:
    std::map<QString, std::unique_ptr<TRunnableEventCnt>> FevObjList;
    std::unique_ptr<TPMenuDarvoInContactList> FPMenuDarvoInContactList;
    TLifetime FLifetime;
};

// The item's click handler becomes the registry's handler under the item's name.
void SetMenuItemClickProc(TRunnableRefProcManager &aManager, TMenuItem *aItem, TRunnableRefProc aProc);

// An item that asks the main windows for a page of an element (AskRunActionWithElement).
class TMenuItemRunWithAction : public TMenuItem
{
public:
    using TMenuItem::TMenuItem;
    TBaseElement *Element = nullptr;
    Integer RunActionID = 0;
    void Click() override;
    // The named item of aParent's popup when it is one of this class, else a new one under
    // aParent; caption the element's view name; for action 1 the element's kind picture.
    static TMenuItemRunWithAction *newMenuItem(TMenuItem *aParent, TBaseElement *aElement, Integer aActionID,
                                               const QString &aName);
    // aParent emptied, then one unnamed item per element.
    static void newListMenuItem(TMenuItem *aParent, const std::vector<TBaseElement *> &aElements, Integer aActionID);
};

class TPMenuDarvoInContactList : public TExPopupMenu
{
public:
    using TExPopupMenu::TExPopupMenu;

protected:
    void DoPopup(TComponent *aSender) override;
};

// --- the builders

// Where a menu was opened from and what it shows.
struct TDarvoMenuContext
{
    // The main menu belongs to the contacts window (its "Выход" shows).
    bool FromContactsWindow = false;
    // Opened by an application shortcut: no organisation groups.
    bool FromShortcut = false;
    // The click that opened it was cancelled by the rich-item views: everything hidden.
    bool ClickCancelled = false;
    // Which window is active (status menu rules).
    bool ContactsWindowActive = false;
    bool MainWindowActive = false;
    bool MainListShowsContacts = false;
    // Ctrl held while the page menu opens.
    bool CtrlHeld = false;
};

// What the organisation receiver says for the main menu's groups.
struct TDarvoOrgLists
{
    std::vector<TBaseElement *> RootLines;
    std::vector<TBaseElement *> Organisations;
    std::vector<TBaseElement *> Communities;
    bool CanCreateLines = false;
    bool RootIsCompany = false;
};

// The status picture of a presence ("SVG_HUMAN_ONLINE;SVG_ADD_AWAY").
QString DarvoStatusImageName(Integer aStatus);
// The status item's name: "statusMenuItem___OnLine__".
QString DarvoStatusItemName(TUserStatus aStatus);

// Draws the full avatar of the element the build is bound to into aBitmap, at most
// aMaxWidth wide (its own height, or scaled down to that width; a narrower picture centred on
// white); false when there is none (yet) or drawing failed, which is logged.
bool drawMainCommunityElementAvatar(TDarvoHomePageInfo *aHome, TBitmap &aBitmap, Integer aMaxWidth);

void BuildMainMenu(TPopupMenu *aMenu, TDarvoManagerLinks &aLinks, const TDarvoMenuContext &aContext,
                   const TNotifyEvent &aOnClick);
void BuildStatusMenu(TPopupMenu *aMenu, TDarvoManagerLinks &aLinks, const TDarvoMenuContext &aContext,
                     const TNotifyEvent &aOnClick);
// The organisation groups after the current user's item (see BuildMainMenu).
void FillOrganisationMenuGroups(TPopupMenu *aMenu, TDarvoManagerLinks &aLinks, const TNotifyEvent &aOnClick);
// The home page's menu links after the separator: reused link items (group 176), earlier
// ones hidden, the separator shown only with a link.
void FillHomePageMenuLinks(TPopupMenu *aMenu, TMenuItem *aSeparator, const std::vector<std::pair<QString, QString>> &aLinks,
                           const TNotifyEvent &aOnClick);
// The commands of the main and status menus.
void OnMainMenuCommand(TMenuItem *aItem, TDarvoManagerLinks &aLinks);

// The page menu of a navigation's header: the tabs window's two hooks fill its tabs items.
struct TDarvoPageMenuHooks
{
    bool TabbedWindow = false;
    bool TabsAllowed = false;
    TNotifyEvent ToggleTabs;
    TNotifyEvent CloseAllTabs;
};
void BuildPageMenu(TPopupMenu *aMenu, TDarvoManagerLinks &aLinks, TDarvoSubStateKind aKind, TBaseElement *aElement,
                   const TDarvoPageMenuHooks &aHooks, const TDarvoMenuContext &aContext, const TNotifyEvent &aOnClick);

// The contact-list popup's items for the element set the action list detected (or for
// aElement when given, as the current user's own-name button does).
void BuildContactListMenu(TPopupMenu *aMenu, TRunnableRefProcManager &aProcs, TDarvoManagerLinks &aLinks,
                          const TDarvoMenuContext &aContext);

// The group index of the home page's link items.
inline constexpr Byte kDarvoMenuLinkGroup = 176;
// The window message that tells a list about a new contact group (WM_USER + 2037).
inline constexpr UINT kDarvoNewContactGroupMsg = 0x0400 + 2037;
