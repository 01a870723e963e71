#pragma once
// The manager of the new interface's windows, one for the whole run: it keeps every living
// navigation and hands them each application message after the data objects that must see it
// first (the unread counts and the reading state of the channels), it runs the page requests
// of the bus (RM_RUN_ACTION_WITH_ELEMENT, RM_SHOW_GLOBAL_FORM_WITH_ACTION) and the start-up
// switches, makes the main window when the contact list has been loaded, decorates the
// contacts window with the main-menu button and the hot bar (the row of main-state buttons at
// its bottom), and remembers which conversation or channel the user looked at last.
//
// What it needs of other features (conversations, inner links, the unread counts, the
// version check, the marks' reminders) reaches it through TDarvoManagerLinks, which the
// program fills. The manager, the home page settings and the main window live in the main
// windows' set (MainWindowsServices.h). Main thread only.
#include "ZUD/MainWindows/Data/DarvoHomePageInfo.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/DarvoMenus.h"
#include "ZUD/MainWindows/MonsterViews.h"
#include "SDK/KYTHandler.h"
#include "TCPClient/UserStatus.h"
#include "platform/Events.h"

#include <QString>

#include <memory>
#include <vector>

class TBaseCatalogClient;
class TBaseElement;
class TControl;
class TCustomImageList;
class TDelayEvent;
class TDragBaseObj;
class TFormDarvoMain;
class TKYTEvents;
class TPopupMenu;
class TRFControl;
class TRFIButton;
class TRFItem;
class TPanelLayout;
class TPanel;
class TWTCustomDropMark;
class TWTSpeedButton;

// One command of the notification-area icon's menu as the main menu repeats it: the tray
// item's name (what the main menu's click hands back) and its caption now.
struct TDarvoTrayMenuEntry {
    QString Name;
    QString Caption;
};

// What the version check says about updates.
struct TDarvoUpdateState {
    bool Available = false;
    bool Important = false;
    // Seconds since the update was published (0 when unknown).
    Int64 PublishedSecondsAgo = 0;
};

class TDarvoManagerLinks
{
public:
    virtual ~TDarvoManagerLinks() = default;
    // The content views of the pages and what the navigation reads of other features.
    virtual TDarvoViewFactory *ViewFactory();
    virtual const TDarvoNaviData *NaviData() { return nullptr; }
    // Opens the element's conversation in the tabbed conversation window.
    virtual void OpenConversation(TBaseElement *aElement);
    // The program's inner links ("kyt://..."): true when the address was one and was taken.
    virtual bool OpenInnerLink(const QString &aUrl);
    // The one opener of every outside address (home page and menu links).
    virtual void OpenUrl(const QString &aUrl);
    // The local element standing for a page without a real one ("Поиск", "Домашняя страница"):
    // by default the fake elements made when the catalogue client was ready.
    virtual TBaseElement *FakeElement(const QString &aName);
    // Runs a named action ("actShowSIPPhone").
    virtual void RunAction(const QString &aName);
    virtual TDarvoUpdateState UpdateState() { return {}; }
    virtual Integer ElementsWithExpiredReminders() { return 0; }
    // The one element with expired reminders when exactly one has them.
    virtual TBaseElement *OnlyElementWithExpiredReminders() { return nullptr; }
    virtual Integer ImportantNotifications() { return 0; }
    // Unread private messages per user (the badge of a hot-bar popup row).
    virtual std::vector<std::pair<TBaseElement *, Integer>> UsersWithUnread() { return {}; }
    // The conversations and channels last made active, newest first, and the last one.
    virtual std::vector<TBaseElement *> ConversationHistory() { return {}; }
    virtual std::vector<TBaseElement *> ChannelHistory() { return {}; }
    // The channels that have important unread notices.
    virtual std::vector<TBaseElement *> ChannelsWithImportantUnread() { return {}; }
    virtual void SetLastActiveConversation(TBaseElement *aElement) { (void)aElement; }
    virtual void SetLastActiveChannel(TBaseElement *aElement) { (void)aElement; }
    // Marks a notice read by the current user; the number of notices that changed.
    virtual Integer MarkNoticeRead(TComponent *aSender, TBaseElement *aForum, Cardinal aSerID, Cardinal aNumID, Int64 aDate)
    {
        (void)aSender, (void)aForum, (void)aSerID, (void)aNumID, (void)aDate;
        return 0;
    }
    // Keeps the conversation and channel tab histories in the settings file.
    virtual void StoreTabHistories() {}
    virtual Integer ImportantUnreadNotices() { return 0; }
    // The main window was made: the unread messages are recounted for it after 300 ms, the
    // unread notices after 500 ms.
    virtual void MainWindowCreated() {}
    // The catalogue client (the organisation's settings elements); nullptr before sign-in.
    virtual TBaseCatalogClient *CatalogClient() { return nullptr; }

    // --- what the four menus need (DarvoMenus.cpp; the defaults are there)
    // Marks with expired reminders: the current user's, or all.
    virtual Integer ExpiredReminderMarks(bool aOnlyMine);
    // The organisation receiver's lists; false for a demo user or without a current user.
    virtual bool OrganisationLists(struct TDarvoOrgLists &aLists);
    // The home page's menu links (caption, address), in order.
    virtual std::vector<std::pair<QString, QString>> HomePageMenuLinks();
    virtual void ShowAbout() {}
    virtual void ShowSettings(Integer aPage) { (void)aPage; }
    virtual void ShowGlobalSearch();
    // Asks for a complete close with the reason (forgetting the saved sign-in first when
    // asked); the program ends when it is granted.
    virtual void TotalExit(const QString &aReason, bool aForgetSignIn) { (void)aReason, (void)aForgetSignIn; }
    // The web page that creates 1 a channel of an organisation, 2 of a community, 3 an
    // organisation, 4 a community.
    // By default in the main window's browser page, over the home page's element.
    virtual void OpenCreatePage(Integer aWhat);
    virtual void RunAppUpdate() {}
    // The main window's main state, when the window exists, and the window to the front.
    virtual void ShowMainState(TDarvoMainStateKind aKind);
    // The inner link of a page (kind none: the main window's main state's section) to the
    // clipboard; a place without an address leaves the clipboard as it was.
    virtual void CopyInnerLink(TDarvoSubStateKind aKind, TBaseElement *aElement);
    // The own presence from the status menu (aEverywhere: offline on every device).
    virtual void SetOwnStatus(TUserStatus aStatus, bool aEverywhere) { (void)aStatus, (void)aEverywhere; }
    // A line of text asked of the user; false when cancelled.
    virtual bool AskText(const QString &aCaption, const QString &aPrompt, QString &aText);
    virtual void ShowMessage(const QString &aText);
    virtual bool ContactGroupExists(const QString &aName) { (void)aName; return false; }
    virtual void AddContactGroup(const QString &aName) { (void)aName; }
    // The channel of a lines page: its reading scheme, whether the user follows it.
    virtual bool HardReadingScheme(TBaseElement *aElement) { (void)aElement; return false; }
    virtual void SetHardReadingScheme(TBaseElement *aElement, bool aHard) { (void)aElement, (void)aHard; }
    // By default the followed lines of the presence object.
    virtual bool FollowsChannel(TBaseElement *aElement);
    virtual void Unsubscribe(TBaseElement *aElement);
    virtual void Subscribe(TBaseElement *aElement);
    // A mark folder for the element under the marks view's selected folder; the reason of
    // a failure, empty on success.
    virtual QString CreateMarksFolder(TBaseElement *aElement, const QString &aName)
    {
        (void)aElement, (void)aName;
        return QStringLiteral("нет пометок");
    }
    // The contact-list popup: groups, the "tell me when online" tag, the group moves.
    virtual bool IsContactGroup(void *aObject) { (void)aObject; return false; }
    // Whether the contacts window keeps the tag object, and the user's tag.
    virtual bool InformOnlineState(TBaseElement *aUser, bool &aChecked) { (void)aUser, (void)aChecked; return false; }
    virtual void ToggleInformOnline(TBaseElement *aUser) { (void)aUser; }
    virtual void MoveContactToOtherGroup(TBaseElement *aUser) { (void)aUser; }
    virtual void DeleteFromContacts() {}
    virtual bool ComplaintsAvailable() { return false; }
    virtual void ComplainAbout(TBaseElement *aUser) { (void)aUser; }
    // Bit 0 up, bit 1 to the top, bit 2 down and to the end.
    virtual Integer ContactGroupMoves(void *aGroup) { (void)aGroup; return 0; }
    // 0 top, 1 up, 2 down, 3 end.
    virtual void MoveContactGroup(void *aGroup, Integer aWhere) { (void)aGroup, (void)aWhere; }
    virtual void SetGroupStyle(void *aGroup) { (void)aGroup; }
    // The commands of the notification-area icon's menu that the main menu repeats, shown
    // ones only, in the tray menu's order: a desktop without a tray still reaches each of
    // them from the windows. None without a contacts window.
    virtual std::vector<TDarvoTrayMenuEntry> TrayMenuEntries() { return {}; }
    // Runs the tray menu's command of that name as its own click does.
    virtual void RunTrayMenuEntry(const QString &aName) { (void)aName; }

private:
    // The conversation views, and stand-ins for the kinds nobody makes yet.
    TMonsterViewFactory FViews;
};

class TDarvoManager
{
public:
    // aLinks stays the caller's and outlives the manager; nullptr gives the defaults.
    explicit TDarvoManager(TDarvoManagerLinks *aLinks = nullptr, TDarvoHomePageInfo *aHomePage = nullptr);
    ~TDarvoManager();
    TDarvoManager(const TDarvoManager &) = delete;
    TDarvoManager &operator=(const TDarvoManager &) = delete;

    TDarvoManagerLinks &Links() const { return *FLinks; }
    TDarvoHomePageInfo *HomePage() const { return FHomePage; }

    // The objects that hear each message before the navigations, in the order added (the
    // unread controller, then the two reading objects of the channels).
    void addDataSubscriber(const TWMNotifyEvent &aHandler);
    void addDarvoNavigation(TDarvoNavigation *aNavi);
    void removeDarvoNavigation(TDarvoNavigation *aNavi);
    const std::vector<TDarvoNavigation *> &Navigations() const { return FNavigations; }

    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);
    // The start-up switches of a command line; the first of "-MESSAGES", "-LINES",
    // "-SERVISES", "-MARKS" found acts.
    void doOnStartUpApp(const QString &aCmdLine);
    void OnFormActivated(TComponent *aSender);
    // Before the program ends: the main window's bounds and the tab histories are kept.
    void saveToIni();
    bool LastActiveFormIsMain() const { return FLastActiveFormIsMain; }

    void ShowDarvoGlobalSearch(Integer aAction, TDarvoSubStateKind aDefSubState, const QString &aSearchText);
    void showMarksFrom(TBaseElement *aElement);
    void showMarksFromAll(bool aOnlyExpired);

    // The contacts window gets a title bar with the main-menu button on its left and the
    // status button on its right, and the hot bar along its bottom. aOwnMenu is the window's
    // own menu, used while the main window has none; aStatusMenu the window's status menu,
    // which the status button drops down.
    void decorateContactsWindow(TWinControl *aForm, TPopupMenu *aOwnMenu, TPopupMenu *aStatusMenu = nullptr);
    // The contacts window is going: its bar and buttons go with it.
    void forgetContactsWindow();
    // The contacts window's own-name button: the contact-list popup opened on it acts on the
    // signed-in user.
    void setContactsOwnNameButton(TControl *aButton) { FContactsOwnName = aButton; }
    // The main window is there: the contacts window's title bar opens its main menu.
    void mainWindowCreated();
    TRFControl *HotBar() const { return FDarvoHotBar; }
    TRFControl *TopLeftView() const { return FContactFormTLRFControl; }
    TRFIButton *MainMenuButton() const { return FContactFormTLRFBtnMainMenu; }
    TPanel *TopPanel() const { return FContactTopPanel; }
    TWTSpeedButton *StatusButton() const { return FSBStatusMDarvo; }
    TRFIButton *GoHomeHotButton() const { return FGoHomeHotButton; }
    TRFIButton *MsgHotButton() const { return FMsgHotButton; }
    TRFIButton *NoticeHotButton() const { return FNoticeHotButton; }
    TRFIButton *MarksHotButton() const { return FMarksHotButton; }
    TRFIButton *SIPPhoneButton() const { return FSIPPhoneButton; }
    TRFIButton *AppsHotButton() const { return FAppsHotButton; }
    TPopupMenu *HotBarPopup() const { return FPMenuForHotBarBtns.get(); }
    void OnHotBarClick(TRFItem *aItem);
    // Fills the hot-bar popup: kind 1 conversations, kind 2 channels; true for those two.
    bool FillHotButtonMenu(TPopupMenu *aMenu, Integer aKind);
    void UpdateMainMenuBadge();

    // The main menu (the contacts window's main-menu button drops it down), the shared
    // contact-list popup and the registry of their click procedures; each menu is built
    // when it pops up (DarvoMenus.h).
    TExPopupMenu *MainMenu();
    // The status menu: the contacts window's, while that window is decorated; else nullptr.
    TPopupMenu *StatusMenu() const { return FStatusMenu; }
    TPopupMenu *ContactListPopup();
    TRunnableRefProcManager &RefProcs() { return *FRefProcs; }
    void OnMainMenuPopup(TComponent *aSender);
    void OnStatusMenuPopup(TComponent *aSender);
    void onPMenuContactFormPopup(TComponent *aSender);
    void OnMenuCommand(TComponent *aSender);
    // Where the last main or status menu was opened from, as its builder saw it.
    const TDarvoMenuContext &LastMenuContext() const { return FLastMenuContext; }
    // A link of the home page or of the main menu: the program's own places open inside it,
    // every other address through the program's one link opener.
    void OpenHomePageLink(const QString &aUrl);

    // A notice feed read a notice: the unread counts mark it (and the older ones the
    // forum's reading scheme takes with it), and every other feed showing that forum in a
    // lines page follows: all up to the date when more than one changed, else that notice.
    void setReadedNoticeStatus(TComponent *aSender, TBaseElement *aForum, Integer aSerID, Cardinal aNumID, Cardinal aDate);

    // Dragging into a view's text editor: a selection of another edit or rich-item view, or
    // elements the action list detects for the source (their links, or their BBCode links).
    void OnDefCustomEditVCLDragOver(TComponent *aSender, TComponent *aSource, Integer X, Integer Y, TDragState aState,
                                    bool &aAccept);
    void OnDefCustomEditVCLDragDrop(TComponent *aSender, TComponent *aSource, Integer X, Integer Y);
    // Gives the text editor inside aControl (a composer) the two drag handlers above.
    void attachEditorDrag(TWinControl *aControl);
    // The element set of a drag that starts in a window of the new interface: the selected
    // element of the window's navigation.
    void OnDetectDragObjEvent(TComponent *aSender, TComponent *aSource, std::unique_ptr<TDragBaseObj> &aDragObj, bool &aDone);

    // Restarts the 1000 ms wait after which the active window's page is remembered.
    void RestartLastActiveTimer();
    void StoreLastActiveTabElement();

    // The extra time over the system double-click time that still counts as a double click.
    static constexpr Integer kHotBarDblClickExtraMs = 20;
    static constexpr Integer kLastActiveDelayMs = 1000;

private:
    TDarvoManagerLinks FDefaultLinks;
    TDarvoManagerLinks *FLinks;
    TDarvoHomePageInfo *FHomePage;
    TBaseCatalogClient *FCatalogClient = nullptr;
    TRFControl *FContactFormTLRFControl = nullptr;
    TRFIButton *FContactFormTLRFBtnMainMenu = nullptr;
    TControl *FContactsOwnName = nullptr;
    TPanel *FContactTopPanel = nullptr;
    TWTSpeedButton *FSBStatusMDarvo = nullptr;
    // The three dots the status button draws as its drop mark.
    std::unique_ptr<TWTCustomDropMark> FStatusDropMark;
    bool FLastActiveFormIsMain = true;
    std::unique_ptr<TPopupMenu> FPMenuForHotBarBtns;
    TRFIButton *FGoHomeHotButton = nullptr;
    TRFIButton *FMsgHotButton = nullptr;
    TRFIButton *FNoticeHotButton = nullptr;
    TRFIButton *FMarksHotButton = nullptr;
    TRFIButton *FSIPPhoneButton = nullptr;
    TRFIButton *FAppsHotButton = nullptr;
    TRFControl *FDarvoHotBar = nullptr;
    TRFIButton *FLastClickedHotButton = nullptr;
    bool FImagesAcquired = false;
    std::unique_ptr<TKYTEvents> FKytEvents;
    std::vector<TWMNotifyEvent> FDataSubscribers;
    std::vector<TDarvoNavigation *> FNavigations;
    std::unique_ptr<TDelayEvent> FLastActiveTimer;
    bool FActionListAcquired = false;
    std::unique_ptr<TRunnableRefProcManager> FRefProcs;
    std::unique_ptr<TExPopupMenu> FMainMenu;
    TPopupMenu *FStatusMenu = nullptr;
    bool FMenuImagesAcquired = false;
    TDarvoMenuContext FLastMenuContext;
    TDarvoMenuContext MenuContextFor(TPopupMenu *aMenu) const;
    TLifetime FLifetime;

    // The text a drop from aSource inserts (empty: nothing to drop).
    QString DropTextFrom(TComponent *aSender, TComponent *aSource, bool &aAccept);

    // Handles the message; false when it must not be passed on.
    bool HandleMessage(TMessage &aMsg);
    bool HandleSettingsChanged();
    void HandleCatalogChanged(const TMessage &aMsg);
    bool HandleSipPhoneState(const TMessage &aMsg);
    // The contacts window's title bar (main-menu button), its status button and its hot bar.
    void buildContactsTitleBar(TWinControl *aForm, TPopupMenu *aOwnMenu, TCustomImageList *aImages);
    void buildContactsStatusButton(TWinControl *aForm, TPopupMenu *aStatusMenu);
    void buildContactsHotBar(TWinControl *aForm, TCustomImageList *aImages);
    bool RunActionWithElement(TMessage &aMsg);
    bool ShowGlobalFormWithAction(TMessage &aMsg);
    void HotBarPopup(TComponent *aSender);
    void HotBarMenuItemClick(TComponent *aSender);
    void ShowMainState(TDarvoMainStateKind aKind);
};

// --- dragging elements into text editors

// The BBCode link of an element dropped into an editor: "[url=link]name[/url]" for an
// organisation, a community or a department, "[url=link]first family[/url]" for a person,
// empty for the other catalogues.
QString MakeElementBBCodeLink(const TBaseElement *aElement);
// The text a drop of elements inserts: their own links joined with ", " when they carry
// links, else each element's BBCode link, joined the same way.
QString DarvoDropText(const std::vector<TBaseElement *> &aElements, const QStringList &aLinks);
// Whether a drag of elements without links may drop into an editor: at least one of the
// organisations (1), users (2), communities (4) or departments (10).
bool DarvoDragAccepts(const std::vector<TBaseElement *> &aElements, bool aHasLinks);

// --- the entry points other parts open pages through

// Makes the main window when missing and opens a page in it; with aKeepState an existing
// window keeps its main state and list and only selects the element.
void ShowMainFormPage(TDarvoMainStateKind aMainState, TDarvoSubStateKind aSubState, TBaseElement *aElement,
                      const QString &aParams, bool aKeepState);
void ShowMainFormState(TDarvoMainStateKind aMainState);
// A web page ("webdav:" in that case exactly: the shared folders' view) in the main window.
void ShowUrlInMainForm(const QString &aUrl, TBaseElement *aElement, TDarvoMainStateKind aMainState, bool aKeepState);
// The main state a sub-state belongs to; aMainState for the others.
TDarvoMainStateKind MainStateForSubState(TDarvoSubStateKind aSubState, TDarvoMainStateKind aMainState);
// The sub-state kind of an address: the shared folders' view for "webdav:" (this case only).
TDarvoSubStateKind SubStateKindForUrl(const QString &aUrl);
bool IsMainWindowActive();
// The main window's bounds on a first start: at most 1084 by 834 (96 dpi), 40 less than the
// work area, centred in it.
TRect GetDefaultMainWindowBounds(const TRect &aWorkArea, Integer aPPI);
