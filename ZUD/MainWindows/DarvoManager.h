#pragma once
// The manager of the new interface's windows, one for the whole run: it keeps every living
// navigation and hands them each application message after the data objects that must see it
// first (the unread counts and the reading state of the channels), it runs the features' page
// requests (RM_RUN_ACTION_WITH_ELEMENT, RM_SHOW_GLOBAL_FORM_WITH_ACTION) and the start-up
// switches, makes the main window when the contact list has been loaded, decorates the
// contacts window with the main-menu button and the hot bar (the row of main-state buttons at
// its bottom), and remembers which conversation or channel the user looked at last.
//
// What it needs of other features (conversations, inner links, the unread counts, the
// version check, the marks' reminders) reaches it through the feature links TDarvoManagerLinks
// holds (DarvoFeatureLinks.h), which the program provides. The manager, the home page settings and the main window live in the main
// windows' set (MainWindowsServices.h). Main thread only.
#include "ZUD/MainWindows/Data/DarvoHomePageInfo.h"
#include "ZUD/MainWindows/DarvoFeatureLinks.h"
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

class TDarvoManager
{
public:
    // The providers in aLinks stay the caller's and outlive the manager.
    explicit TDarvoManager(const TDarvoManagerLinks &aLinks, TDarvoHomePageInfo *aHomePage = nullptr);
    ~TDarvoManager();
    TDarvoManager(const TDarvoManager &) = delete;
    TDarvoManager &operator=(const TDarvoManager &) = delete;

    TDarvoManagerLinks &Links() { return FLinks; }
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
    // The features' requests (RM_RUN_ACTION_WITH_ELEMENT, RM_SHOW_GLOBAL_FORM_WITH_ACTION:
    // the element and the action in WParam and LParam, the action in WParam); the program
    // hands them over from the features' links. A request answered already (Result) is left.
    bool RunActionWithElement(TMessage &aMsg);
    bool ShowGlobalFormWithAction(TMessage &aMsg);

    // The extra time over the system double-click time that still counts as a double click.
    static constexpr Integer kHotBarDblClickExtraMs = 20;
    static constexpr Integer kLastActiveDelayMs = 1000;

private:
    TDarvoManagerLinks FLinks;
    TDarvoHomePageInfo *FHomePage;
    // A user signed in (the change of user closed the windows): the main window comes up when
    // his contact list has been loaded.
    bool FShowMainAfterContactList = false;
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
