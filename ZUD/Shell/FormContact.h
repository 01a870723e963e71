#pragma once
// The contacts window: the signed-in user's contact list shown as the contacts tree, groups
// with their users below them. The window hosts the list its owner keeps (the program's
// contacts live as long as the session, the window may come and go); it is the list's view
// while it exists, so the list's changes (contacts shown, hidden, repainted, people who
// wrote for the first time arriving in "Прочие контакты") reach the tree at once.
//
// Main thread only.
#include "ZUD/UIServices/BaseForm.h"

#include "TCPClient/UserStatus.h"
#include "ZUD/Shell/Data/ContactsWindowParts.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Tree/VirtualTrees.h"
#include "platform/HookRegistration.h"
#include "platform/MainThread.h"

#include <memory>
#include <optional>

class TBaseContact;
class TBaseUser;
class TCustomImageList;
class TBaseContactList;
class TContactDragSource;
class TContactList;
class TContactTree;
class TExVSTree;
class TKYTEvents;
class TMenuItem;
class TAddBtnController;
class TPanel;
class TTransparencyController;
class TWTLikeFormCaptionCtrl;
class TWTSystemButton;
class TDarvoCOMDropFilesHelper;
class TPopupMenu;
class TWTSpeedButton;
class TFindContacts;
class TLabelWithImage;
class TOnlineObjInfo;

// The picture of a presence status in the shared 16-pixel set: a person (unknown, offline or
// online) with the away, not-available or do-not-disturb marks laid over it.
QString ContactsStatusImageName(TUserStatus aStatus);

// One line per local database (the catalogue's, then the history's): "%s name=%s size=%.3f
// Mb", joined by CR LF; logged as "DBInfo: " followed by the text when there is any. The
// log upload asks for it before it sends the logs.
QString LogDBInfo();
// The sign-in forgets the saved account: "SLast" goes from the program settings file's
// section of this desktop user and from "Main", and "ULastChSavePwd" is written false in
// both (the exit items of the main window's menu, before the program closes).
void ClearSavedLogin();

// The window messages other programs of the desktop may send the contacts window, and the
// ones the program posts to it itself.
constexpr UINT WMU_FC_HIDE = WM_USER + 111;
constexpr UINT WMU_FC_VIEW_BOARD = WM_USER + 118;
constexpr UINT WMU_FC_SHOW_LOG = WM_USER + 119;
constexpr UINT WMU_FC_SHOW_PARAMS = WM_USER + 120;
constexpr UINT WMU_FC_ABOUT = WM_USER + 130;
constexpr UINT WMU_FC_GO_ON_TOP = WM_USER + 131;
constexpr UINT WMU_FC_NOTEPAD = WM_USER + 132;
constexpr UINT WMU_FC_SUPPORT_MAIL = WM_USER + 133;
constexpr UINT WMU_PLAYSOUND_POSTPONE = WM_USER + 300;
constexpr UINT WMU_FC_RUN_CMDLINE = WM_USER + 3300;
constexpr UINT WMU_FC_OPEN_CONTACT_UNDER_CURSOR = WM_USER + 3410;
// A contact group was added from a menu (wParam the group): its row comes into view.
constexpr UINT WMU_FC_NEW_GROUP = WM_USER + 2037;
// What other programs of the desktop may send the window (over the program's own link, the
// hidden main form handing them on): hide it, bring it up, open a board, the event log, the
// settings, About, the notes or the support mail. Nothing else of theirs reaches it.
inline constexpr UINT kFormContactOuterMessages[] = {WMU_FC_HIDE,   WMU_FC_VIEW_BOARD, WMU_FC_SHOW_LOG,    WMU_FC_SHOW_PARAMS,
                                                     WMU_FC_ABOUT,  WMU_FC_GO_ON_TOP,  WMU_FC_NOTEPAD,     WMU_FC_SUPPORT_MAIL};
constexpr bool IsFormContactOuterMessage(UINT aMsg)
{
    for (UINT m : kFormContactOuterMessages)
        if (m == aMsg)
            return true;
    return false;
}

// A base form without a size record (its layout is stored with the windows' layouts) and
// without a task-bar entry: the tray icon is the way to it.
class TFormContact : public TBaseForm
{
public:
    explicit TFormContact(TComponent *aOwner = nullptr);
    ~TFormContact() override;

    // Takes aList as the list it shows (nullptr: none); the tree follows it from now on.
    void InitForm(TBaseContactList *aList);
    // Shown or hidden; showing keeps the window's topmost state.
    bool Visibility() const;
    void SetVisibility(bool aValue);

    // --- place, topmost state, border
    // The default bounds: 60 % of the active monitor's work-area height, the current width,
    // against the work area's right edge and centred in its height.
    TRect GetDefaultBounds() const;
    void SetDefaultPosition();
    // Shows the window in front; one more than two thirds off the work area comes back.
    void GoOnTop();
    bool isTopMost() const { return FIsTopMost; }
    void SetisTopMost(bool aValue);
    // Whether the window's own style keeps it on top now.
    bool NowTopMost() const;
    bool HideFormBorder() const { return FHideFormBorder; }
    void SetHideFormBorder(bool aValue);
    // The resize zone (HTLEFT ... HTBOTTOMRIGHT) of a screen point on the borderless
    // window's frame: 10 pixels deep at the corners.
    LRESULT BorderHitTest(const TPoint &aScreenPoint) const;
    bool AutoRestoreFormBoundMouse() const { return FAutoRestoreFormBoundMouse; }
    void SetAutoRestoreFormBoundMouse(bool aValue);
    TFormBorderRestorer *BorderRestorer() const { return FMouseAtBorderActivatorHoder.get(); }
    bool ExButtonVisible() const;
    void SetExButtonVisible(bool aValue);
    bool IsTransparent() const;
    void SetIsTransparent(bool aValue);
    Integer ActiveFormTransparency() const;
    void SetActiveFormTransparency(Integer aValue);
    Integer NonActiveFormTransparency() const;
    void SetNonActiveFormTransparency(Integer aValue);
    // The message sounds: on while the list plays both the message sound and its variant
    // during a call. Switching writes both settings, sets the list and tells an open
    // settings window.
    bool IsSoundsEnabled() const;
    void SetIsSoundsEnabled(bool aValue);
    bool NeedShowUnreadNoticesPresent() const { return FNeedShowUnreadNoticesPresent; }
    void SetNeedShowUnreadNoticesPresent(bool aValue);
    bool FUnreadNoticesPresent = false;
    bool FshowOwnStatusWithDevice = true;
    bool FOpenByLeftClickOnTray = false;
    bool FMiddleClickByContactShowMarks = false;

    // --- settings of the signed-in user (his settings file)
    void RestoreSettings();
    void StoreSettings();

    // The window's messages: those of other programs and the program's own.
    void WndProc(TMessage &aMessage) override;

    // The title bar: the own name (a double click opens the own conversation) and, while
    // borderless, the small close button. The main windows' manager gives the bar it
    // builds; the name and the button move onto it.
    void AdoptTitlePanel(TWinControl *aPanel);
    TWinControl *gpTop = nullptr;
    TWTSpeedButton *lUsName = nullptr;
    TWTSystemButton *FBtnCloseForm = nullptr;
    // File drops: on a person of the tree (the program installs it) and on the title bar,
    // for the signed-in user himself.
    TDarvoCOMDropFilesHelper *FDropDownFilesForMe = nullptr;

    // The link under the tree: signing in for the demonstration user who has an account, a
    // new contact; hidden for none.
    enum TTypeLinkLabel { tllNone, tllSetUser, tllNewContact };
    TLabelWithImage *LinkLabel = nullptr;
    TTypeLinkLabel LinkLabelType() const { return FLinkLabelType; }
    void SetLinkLabelType(TTypeLinkLabel aValue);
    // Recomputes the link's state from the signed-in user and the account container.
    void InvalidateLink();

    // The parts built apart from the window, while the program has them.
    TCatalogViewerLink *CatalogViewer() const { return FCatalogViewer.get(); }
    TContactsHotBar *HotBar() const { return FHotBar.get(); }

    // A double click on the tree (or its one click in the one-click look): a group opens or
    // closes; a person's conversation opens, except that on an idle person's picture his
    // information opens, and with Shift his public folder. A person with unread messages
    // always gets his conversation.
    void OpenContactAt(const THitInfo &aHit);
    // Within 20 pixels of the tree's right edge, a person whose line has a phone and who has
    // a default number gets that number dialled on the phone (true: dialled).
    bool DialAtRightEdge(TBaseUser *aUser, Integer aX);
    // Whether aX (tree coordinates) is within 20 pixels of the tree's right edge on a person
    // whose line has a phone, while the phone may show its items.
    bool AtPhoneEdge(TBaseUser *aUser, Integer aX) const;
    // A press on the tree: empty space drops the focus; beside a caption the left button
    // focuses the row, the right one only at a phone contact's edge (see AtPhoneEdge).
    void OnContactsMouseDown(TMouseButton aButton, Integer aX, Integer aY);
    bool StateDblClickNow = false;

    TExVSTree *Tree() const { return FTree; }
    // The search panel over the tree (nullptr until the search is first opened).
    TFindContacts *FindContacts() const { return FFindContacts; }
    TContactTree *View() const { return FView.get(); }

    // The list shown (nullptr before InitForm).
    TBaseContactList *FContactList = nullptr;
    bool FIsTopMost = false;
    // The compact look where one click on a contact acts as a double click: the tray's one
    // click then shows the window, and its double click does nothing more.
    bool FCompactStyle = false;
    bool FUseOneClickAsDblClickAndPaintContactsAsLink = false;
    bool OneClickMode() const { return FCompactStyle && FUseOneClickAsDblClickAndPaintContactsAsLink; }

    // The window's main menu (the tray's right click and the title bar's menu button): the
    // portal pages, messages, channels ("Каналы", filled at every popup), marks, public
    // folders, phone, catalogue, search, settings, About, the presence (from the tray), the
    // change of user and the program's exit.
    TExPopupMenu *PopupMenuDarvo = nullptr;
    TMenuItem *miDarvoOpenFeeds = nullptr;
    TMenuItem *miDarvoFeedsDelimiter = nullptr;
    TMenuItem *miDarvoOnlineStatuses = nullptr;
    TMenuItem *miDarvoChangeUser = nullptr;
    TMenuItem *miDarvoExit = nullptr;
    // The open menu (the tray's left click with "ChMenuByOneClick"): messages, channels,
    // phone, public folders, portal, catalogue.
    TExPopupMenu *PopupMenuOpen = nullptr;
    // The bottom "Меню" button's menu: contacts, search, change of user, a copy of the open
    // menu, settings, a copy of the status menu, help, About, exit.
    TExPopupMenu *PopupMenuMain = nullptr;
    TMenuItem *MIMainOpen = nullptr;
    TMenuItem *MIStatus = nullptr;

    // The contacts tree's menu: the named actions on the focused contact (write with F4, the
    // history with Shift+F4, marks, e-mail, public folders, the black list, the public note)
    // and the list's own commands (add, new group, rename, move, delete, the group's style,
    // groups shown, offline hidden). An item whose action nobody offers is hidden.
    TExPopupMenu *PopupMenuInfoUser = nullptr;
    TMenuItem *NSendMsg = nullptr;
    TMenuItem *NNewContact = nullptr;
    TMenuItem *NNewGroup = nullptr;
    TMenuItem *NRenameContact = nullptr;
    TMenuItem *miInformWhenGoOnline = nullptr;
    TMenuItem *NAddContact = nullptr;
    TMenuItem *NDelContact = nullptr;
    TMenuItem *NShowGroups = nullptr;
    TMenuItem *NHideOffline = nullptr;
    TMenuItem *miSetFolderStyle = nullptr;

    // The own presence: online, offline, away, do not disturb, offline on every device, and
    // the public note. The status button of the title bar drops it down.
    TExPopupMenu *PopupMenuStatus = nullptr;
    // Every popup of the main, open and bottom menus counts here: the copied items get
    // names of their own each time.
    Integer FNameIncrement = 0;
    // The clicks of the menus' items that no named action serves, by the item's name (a
    // copy's name holds its source's); the title bar's close button too.
    void OnMenuItemClick(TComponent *aSender);
    // The window's own shortcut: Ctrl+F opens the search over the contacts.
    void FormShortCut(TMessage &aMsg, bool &aHandled);
    // Shows the search panel over the tree (made on first use) with the focus in its edit.
    void OpenFindContacts();
    // The contact tree's delete: the focused user or group, after the question.
    void NDelContactClick(TComponent *aSender);
    // Deletes a user or a group of the list after the question (unless the user turned it
    // off); nothing for nullptr.
    void DeleteContact(TBaseContact *aContact);
    // The «inform when online» object of the signed-in user (one Boolean tag per user id,
    // named by the id in decimal); nullptr without a session. The «now online» balloons read
    // it while the window lives.
    TOnlineObjInfo *InformNowOnlineObject();
    // Whether the user is marked to be announced when he comes online; false when there is
    // no object (then the item that shows it hides).
    bool InformWhenOnline(Cardinal aUserID, bool &aChecked);
    void ToggleInformWhenOnline(Cardinal aUserID);
    // Runs the switches of a command line; aActions counts what was done.
    void AppProcessCmdLine(const QString &aCmdLine, Integer &aActions);
    // Runs the program-wide current command line (a later start's) and clears it; with
    // aGoOnTop the window comes up when the switches did nothing.
    void AppProcessCurrentCmdLine(bool aGoOnTop);
    // The user's notes open full screen at every start.
    bool NotesFullScreen() const;
    // A menu counts as opened from the tray unless a button opened it.
    static bool MenuOpenedFromTray(const TPopupMenu *aMenu);
    // The status button the main windows' manager puts into the title bar (nullptr without).
    TWTSpeedButton *FSBStatusMDarvo = nullptr;
    // The own name is underlined in red while the user's own element has a draft.
    bool OwnDraftMark() const { return FOwnDraftMark; }
    void SetOwnDraftMark(bool aValue);
    // The own name's colour: the bar's, or a red that reads on the bar while a draft waits.
    TColor OwnNameColor() const;
    // The status button shows the signed-in user's presence and says it in its hint.
    void OnUserInfoStatusChanged();
    // A status item was clicked: the contact list goes to that presence.
    void OnChangeStatus(TComponent *aSender);
    // Ctrl+Alt+B: the caption shown or hidden, and kept in the settings.
    void ToggleContactsCaption();
    // Ctrl+Alt+T: the time written to the log, to check the clock against the server's.
    void LogTimeCheck();

private:
    // The menus, made with the window.
    void BuildMenus();
    // OnMenuItemClick's two groups, by the item's name: the contact list's own items (true: the
    // name was one of them), then the program's windows and commands.
    bool RunContactListMenuItem(const QString &aName);
    void RunProgramMenuItem(TMenuItem *aItem, const QString &aName);
    // Clears aTarget and fills it with copies of aSource's items, owned by aOwnerMenu and
    // named aPrefix + source name + aSuffix.
    void CopyMenuItems(TMenuItem *aSource, TMenuItem *aTarget, TPopupMenu *aOwnerMenu, const QString &aPrefix,
                       const QString &aSuffix);
    void PopupMenuOpenPopup(TComponent *aSender);
    void PopupMenuMainPopup(TComponent *aSender);
    TMenuItem *FindMenuItem(const QString &aName) const;
    // The contact, group or user the tree has focused (nullptr when none).
    TBaseContact *FocusedContact() const;
    void ApplyTopMost(bool aValue);
    void LogTopMostChange();
    void UpdateMinWidth();
    void FormClosing(TComponent *aSender, TCloseAction &aAction);
    // The one click on a person waiting for WMU_FC_OPEN_CONTACT_UNDER_CURSOR.
    std::optional<THitInfo> FPendingOneClick;
    TTypeLinkLabel FLinkLabelType = tllNone;
    bool FHideFormBorder = false;
    bool FNeedShowUnreadNoticesPresent = true;
    bool FAutoRestoreFormBoundMouse = false;
    bool FTEST_LOG_TOPMOST_NOW_VALUE = false;
    HWND FLastActiveHWND = 0;
    TPanel *FOwnTitlePanel = nullptr;
    TWTLikeFormCaptionCtrl *FLikeFormCptMouseMoveCtrl = nullptr;
    TAddBtnController *FAddBtnContr = nullptr;
    TTransparencyController *FTranspContr = nullptr;
    std::unique_ptr<TFormBorderRestorer> FMouseAtBorderActivatorHoder;
    std::unique_ptr<TCatalogViewerLink> FCatalogViewer;
    std::unique_ptr<TContactsHotBar> FHotBar;
    // The services were asked of the program, so they are ended with the window.
    bool FServicesMade = false;
    void PopupMenuInfoUserPopup(TComponent *aSender);
    void UpdateStatusMenuImages();
    void PopupMenuDarvoPopup(TComponent *aSender);
    // The session's comings and goings on the bus: the own presence follows them.
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);
    // The bus messages about the window itself, its settings and the own draft mark (true:
    // the message was one of them).
    bool OnWindowKYTMessage(TMessage &aMsg);
    // The bus messages about the session: sign-in, connection, catalogue changes.
    void OnSessionKYTMessage(TContactList &aList, TMessage &aMsg);
    // The window's messages: activation, closing, the borderless frame's mouse (true: handled
    // in full, not passed on).
    bool HandleFormMessage(TMessage &aMessage);
    // The window's own commands posted by the program (true: handled in full).
    bool HandleContactsCommand(TMessage &aMessage);
    // Opens the board a command names on the main window's boards page.
    void ShowBoardOfMessage(TMessage &aMessage);
    // The program's idle tick: an away user idle for longer than this has his status sent
    // again, once for the stretch of idleness (the tick comes every 20 s).
    static constexpr Int64 kFormContactIdleResendMs = 240 * 1000;
    void ResendStatusWhenIdle();
    bool FIdleStatusResent = false;
    // Whether the window was on screen when the program began to close every window.
    std::optional<bool> FVisibilityAtTotalClose;
    // A frame of the tray icon's connecting animation on the status button (-1: the
    // animation ended, the presence shows again).
    void ShowTrayAnimationFrame(Integer aIndex);
    bool FAnimatingStatusButton = false;
    TCustomImageList *FStatusButtonImages = nullptr;
    TColor FStatusButtonTextColor = clBlack;
    bool FOwnDraftMark = false;
    TColor FNameColor = clBlack;
    // The menus draw from the shared 16-pixel images while the window lives.
    bool FResImagesAcquired = false;

    TExVSTree *FTree = nullptr;
    TFindContacts *FFindContacts = nullptr;
    std::unique_ptr<TContactTree> FView;
    // The focused contact for the named actions, people dropped in from elsewhere.
    std::unique_ptr<TContactDragSource> FDragSource;
    std::unique_ptr<TKYTEvents> FKytEvents;
    // The portal links handler held while the window lives, and the hot bar it makes.
    void StartPortalLinks();
    bool FDarvoUrlsAcquired = false;
    bool FPublicFilesAcquired = false;
    // The shown contact list's own-presence handler.
    THookRegistration FListHook;
    // Last: closed first, so no bus message reaches a window half gone.
    TLifetime FLifetime;
};
