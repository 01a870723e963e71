#pragma once
// The navigation of a window of the new interface: the main window and each tabbed
// conversation window have one. It splits the window into the main-state view on the left
// (the main window's panel with its list and main-state buttons, or a tabbed window's strip
// of element tabs) and the sub-state on the right (a header and exactly one content view,
// chosen by the sub-state kind and shown for the selected element). It keeps both
// consistent, makes the content views when first needed, rebuilds the shown view once per
// user action however many changes it made, and in the main window records every shown page
// on the back stack.
//
// The main-window manager hands each bus message to every navigation (a navigation made
// without a manager listens on the bus itself), which passes it to its main-state view, its
// sub-state and every view the sub-state made, hidden ones too. Main thread only.
#include "ZUD/MainWindows/Data/BackList.h"
#include "ZUD/MainWindows/Data/DarvoNaviData.h"
#include "ZUD/MainWindows/Data/DarvoStates.h"
#include "ZUD/MainWindows/DarvoViews.h"
#include "ZUD/MainWindows/RFMonsterHeader.h"
#include "ZUD/MainWindows/DarvoMenus.h"
#include "platform/Events.h"
#include "platform/HookRegistration.h"
#include "platform/ui/Forms.h"

#include <array>
#include <memory>
#include <vector>

class TBaseElement;
class TDarvoNavigation;
class TKYTEvents;
class TPanelLayout;
class TRFElementsView;
class TRFLiveMsgView;

enum TDarvoSendOperation { bsoNone, bsoNewMessage, bsoNewNotice, bsoNewMark };

// The header above the content views (the back button in the main window, the element, the
// page tabs, search and menu).
using TDarvoSubStateHeader = TRFMonsterHeader;

class TDarvoSubState
{
public:
    explicit TDarvoSubState(TDarvoNavigation *aNavi);
    ~TDarvoSubState();
    TDarvoSubState(const TDarvoSubState &) = delete;
    TDarvoSubState &operator=(const TDarvoSubState &) = delete;

    // Makes the header and the views of kinds 0 to 4 on the client panel; the home tiles
    // page is shown.
    void initControls(TWinControl *aParent);

    // A batch of changes rebuilds the view once, when the outermost batch ends.
    void BeginMonsterUpdate();
    void EndMonsterUpdate();
    bool IsUpdating() const { return FCountMonsterUpdate > 0; }
    // Shows the view of the kind for the element; inside a batch it only counts.
    void doReloadMonsterView();

    TDarvoSubStateKind SubStateKind() const { return FStateKind; }
    // The same kind again reloads only the catalogue pages.
    void SetSubStateKind(TDarvoSubStateKind aKind);
    TBaseElement *SelectedElement() const { return FSelectedElement; }
    void SetSelectedElement(TBaseElement *aElement);
    // Extra parameters for the next reload only.
    const QString &ExParams() const { return FExParams; }
    void SetExParams(const QString &aValue) { FExParams = aValue; }

    // The view of a kind, made on first use; nullptr for a kind without view.
    TWinControl *getMonsterViewBySubStateKind(TDarvoSubStateKind aKind);
    // The view a reload shows (see the tabs window's conversations in the source).
    TWinControl *getActivatingMonsterViewBySubStateKind(TDarvoSubStateKind aKind);
    // The view made for a kind so far, nullptr when none (nothing is made).
    TWinControl *CreatedView(TDarvoSubStateKind aKind) const;
    // Every conversation view of the window (a tabbed window may keep several).
    const std::vector<TWinControl *> &MsgViews() const { return FMsgViews; }
    TControl *activeMnControl() const { return FActiveMonsterControl; }
    TDarvoSubStateHeader *Header() const { return FHeader; }
    // The live-message bar above the page (made with the header).
    TRFLiveMsgView *LiveMsgView() const { return FLiveMsgView; }
    TWinControl *ClientPanel() const { return FParent; }
    // Reloads of views since the start (a test counts them to see one per batch).
    int ReloadCount() const { return FReloadCount; }

    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);
    void OnTabClick(TDarvoSubStateKind aKind) { SetSubStateKind(aKind); }

    // The one-button strip under the header takes the style the page shown asks for; it is
    // made the first time a page asks for a button.
    void InvalidateButtonHeader();
    class TRFOneButtonHeader *OneButtonHeader() const { return FOneButtonHeader; }
    // The strip's button: subscribe to the channel, open the service, add the person.
    void OnOneButtonClick(class TRFItem *aItem);

    // The page menu behind the header's menu button (built at each pop-up), and its
    // handler: the menu itself builds it, one of its items runs its command.
    TPopupMenu *PageMenu() const;
    void OnPopupMenuEvent(TComponent *aSender);
    // Opens the page menu under the header's menu button.
    void PopupPageMenu();
    // A tabbed window's items of the page menu (filled by the window).
    TDarvoPageMenuHooks PageMenuHooks;
    // The drop-down of the header's "Задачи" button: a new task for the element shown, the
    // tasks shared with it, the user's own tasks (the named actions, bound at each pop-up).
    TPopupMenu *TaskMenu() const;
    // The drop-down of the header's "Файлы" button: the folders shared with the element, his
    // own, his department's, the user's department's, all folders and the user's own (the
    // named actions, bound at each pop-up).
    TPopupMenu *FolderMenu() const { return FFolderMenu.get(); }
    // The shared-folders button shows while the folders are usable and the page is about a
    // person, a department or the user's organisation.
    void UpdateHeaderFolderButtons();

private:
    TWinControl *FParent = nullptr;
    QString FExParams;
    TDarvoNavigation *FNavi;
    Integer FCountMonsterUpdate = 0;
    Integer FCountMonsterChange = 0;
    TDarvoSubStateKind FStateKind = bsskMessages;
    TBaseElement *FSelectedElement = nullptr;
    TDarvoSubStateHeader *FHeader = nullptr;
    TRFLiveMsgView *FLiveMsgView = nullptr;
    class TRFOneButtonHeader *FOneButtonHeader = nullptr;
    // One slot per kind; the browser kinds 6 to 9 share one view.
    std::array<TWinControl *, bsskUCBNotifications + 1> FViews{};
    std::vector<TWinControl *> FMsgViews;
    TControl *FActiveMonsterControl = nullptr;
    int FReloadCount = 0;
    // No feature when no manager is installed (a navigation on its own): the page menu's
    // commands that need one do nothing.
    std::unique_ptr<class TDarvoManagerLinks> FOwnLinks;
    // Declared last: they go first, with their handlers that point here.
    std::unique_ptr<class TExPopupMenu> FTaskMenu;
    std::unique_ptr<class TExPopupMenu> FFolderMenu;
    std::unique_ptr<class TExPopupMenu> FPageMenu;
    void BindTaskMenu();
    void BindFolderMenu();
    class TDarvoManagerLinks &MenuLinks();
    void ShowView();
    void ShowHeaderFor();
    static TDarvoSubStateKind SlotOf(TDarvoSubStateKind aKind);
};

class TDarvoMainStateAbstract
{
public:
    explicit TDarvoMainStateAbstract(TDarvoNavigation *aNavi) : FNavi(aNavi) {}
    virtual ~TDarvoMainStateAbstract() = default;

    virtual void initControls(TWinControl *aParent, bool aTabsAllowed) = 0;
    TDarvoNavigation *Navi() const { return FNavi; }
    virtual void OnKYTMessage(TComponent *aSender, TMessage &aMsg);

    TDarvoMainStateKind MainStateKind() const { return FStateKind; }
    // Another kind resets the selection count and runs the change handler; the request
    // handler runs in every case.
    void SetMainStateKind(TDarvoMainStateKind aKind);
    Integer SelectElementCount() const { return FSelectElementCount; }
    void SetSelectElementCount(Integer aValue) { FSelectElementCount = aValue; }
    // Shows the element as selected in the main-state view.
    virtual void SelectElementInMainStateView(TBaseElement *aElement) { (void)aElement; }
    virtual void UpdateUnreadMessagesCount(Integer aTotal) { FUnreadMessages = aTotal; }
    Integer UnreadMessagesCount() const { return FUnreadMessages; }
    // Channels with unread notices, and with important unread notices.
    virtual void UpdateUnreadNoticeCount(Integer aChannels, Integer aImportant)
    {
        FUnreadNoticeChannels = aChannels;
        FImportantNoticeChannels = aImportant;
    }
    TNotifyEvent OnMainStateChanged;

protected:
    virtual void MainStateChanged();
    virtual void doRequestMainStateChanged() {}
    TDarvoNavigation *FNavi;
    bool FTabsAllowed = false;
    Integer FSelectElementCount = 0;
    TDarvoMainStateKind FStateKind = bmskContacts;
    Integer FUnreadMessages = 0;
    Integer FUnreadNoticeChannels = 0;
    Integer FImportantNoticeChannels = 0;
};

class TDarvoMainStatePanel;

// The main window's left panel: a top bar with the state's caption and the unread-messages
// button, the element list (a stand-in list until the element list view is built) and the
// bottom bar with a button per main state.
class TDarvoMainState : public TDarvoMainStateAbstract
{
public:
    using TDarvoMainStateAbstract::TDarvoMainStateAbstract;
    void initControls(TWinControl *aParent, bool aTabsAllowed) override;
    void SelectElementInMainStateView(TBaseElement *aElement) override;
    void UpdateUnreadMessagesCount(Integer aTotal) override;
    TDarvoMainStatePanel *Panel() const { return FPanel; }
    // The state's caption in the top bar.
    QString Caption() const;
    // The unread-messages and unread-notices buttons of the top bar.
    bool UnreadButtonVisible() const { return FUnreadButtonVisible; }
    bool UnreadNoticeButtonVisible() const { return FUnreadNoticeButtonVisible; }
    void OnUnreadButtonClick();
    void OnUnreadNoticeButtonClick();
    void UpdateUnreadNoticeCount(Integer aChannels, Integer aImportant) override;
    // The top bar's add link ("Поиск", "Справочник", "Добавить"; empty: hidden) and whether
    // the "Мои" and "Все" links of the marks show.
    QString AddLinkCaption() const;
    bool MarksLinksVisible() const { return FStateKind == bmskLastMarks; }
    // The links of the top bar: the add link asks for the page of adding to the state's list
    // (the catalogue or the search in contacts, channels, services); "Мои" shows the marks
    // made on the signed-in user, "Все" all marks.
    enum TTopBarLink { tblAdd, tblMyMarks, tblAllMarks };
    void OnTopBarLinkClick(TTopBarLink aLink);
    void OnMainTabClick(TDarvoMainStateKind aKind);
    // The list's selection changed (by the user).
    void OnElementsViewSelected(TBaseElement *aElement);
    // The element list follows the bus messages that change what it shows.
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg) override;
    // The signed-in user's presence picture is drawn again.
    void InvalidateCurrentUserStatus();

protected:
    void MainStateChanged() override;
    void doRequestMainStateChanged() override;

private:
    TDarvoMainStatePanel *FPanel = nullptr;
    bool FUnreadButtonVisible = false;
    bool FUnreadNoticeButtonVisible = false;
    // The unread buttons' rule: nobody waiting hides the button; one, or the state already
    // open, opens the newest in one batch; else only the state.
    void OpenUnread(Integer aWaiting, bool &aVisible, TDarvoMainStateKind aState, TBaseElement *aNewest,
                    TDarvoSubStateKind aSub);
};

// A tabbed conversation window's main-state view: one page per element on the tab strip
// when tabs are allowed (the strip reaches it through TDarvoTabStrip), else a single page.
class TDarvoTabStrip
{
public:
    virtual ~TDarvoTabStrip() = default;
    virtual Integer TabCount() const = 0;
    virtual TBaseElement *TabElement(Integer aIndex) const = 0;
    virtual void AddTab(TBaseElement *aElement, bool aHasDraft) = 0;
    virtual Integer FocusedIndex() const = 0;
    virtual void SetFocusedIndex(Integer aIndex) = 0;
    // The strip calls it when the user focuses another tab.
    TNotifyEvent OnFocusedTabChanged;
};

class TDarvoMainStateTabs : public TDarvoMainStateAbstract
{
public:
    using TDarvoMainStateAbstract::TDarvoMainStateAbstract;
    void initControls(TWinControl *aParent, bool aTabsAllowed) override;
    // The strip, not owned; none keeps the single page.
    void SetTabStrip(TDarvoTabStrip *aStrip);
    // The element's page (its tab index, or 0 for the single page); adds it when missing.
    Integer addPageByElement(TBaseElement *aElement, bool aMakeFocused);
    // -1 when the element has no page.
    Integer getPageByElement(TBaseElement *aElement) const;
    TBaseElement *ActiveDarvoPage() const;
    Integer CountPages() const;
    void SelectElementInMainStateView(TBaseElement *aElement) override;

private:
    TDarvoTabStrip *FDarvoPages = nullptr;
    TBaseElement *FOneDarvoPage = nullptr;
    bool FHasOnePage = false;
    void OnFocusedTabChanged(TComponent *aSender);
};

class TDarvoNavigation
{
public:
    enum TVariant { dnvMainWindow, dnvTabs };
    // Takes over the form's key-press and shortcut handlers (key preview on) and builds the
    // layout on the form. The factory and the data stay the caller's and outlive the
    // navigation; without data the navigation sees no unread messages and no home page.
    TDarvoNavigation(TCustomForm *aForm, TVariant aVariant, bool aAllowTabs, TDarvoViewFactory *aFactory,
                     const TDarvoNaviData *aData = nullptr);
    ~TDarvoNavigation();
    TDarvoNavigation(const TDarvoNavigation &) = delete;
    TDarvoNavigation &operator=(const TDarvoNavigation &) = delete;

    TCustomForm *Form() const { return FForm; }
    bool AllowTabs() const { return FAllowTabs; }
    TBackList *BackList() const { return FBackList.get(); }
    TDarvoMainStateAbstract *DarvoMainStateView() const { return FDarvoMainStateView.get(); }
    TDarvoSubState *DarvoSubStateView() const { return FDarvoSubStateView.get(); }
    TPanelLayout *LeftPanel() const { return FMainStateNaviLeftPanelOrNil.get(); }
    TPanelLayout *ClientPanel() const { return FClientPanel.get(); }
    TDarvoViewFactory *Factory() const { return FFactory; }
    const TDarvoNaviData &Data() const { return *FData; }
    bool IsTabsVariant() const { return FVariant == dnvTabs; }

    TBaseElement *SelectedElement() const { return FSelectedElement; }
    void SetSelectedElement(TBaseElement *aElement);
    TBaseElement *SubSelectedElement() const;

    TDarvoPageView *getActiveMonsterView() const;
    TDarvoSendOperation getCurrentSendOperation() const;
    bool getIsUpdating() const;
    TDarvoSubStateKind getSubTabForGlobalSearch() const;
    // True when the request was taken without popping a page (the view went back inside
    // itself, or the stack had one page or none); false after a page was popped, and
    // without back stack.
    bool goBack(bool aIgnoreViewHistory);
    bool canGoBack() const { return FBackList && FBackList->Count() > 1; }

    void reloadMonsterView();
    void onSubStateChange() { reloadMonsterView(); }
    void ShowDarvoGlobalSearch(TDarvoSubStateKind aKind);
    // A double click in the element list at aX (list coordinates) on aElement: the avatar
    // column opens the profile here, the rest of the row the element's default action.
    void OnDblClick(Integer aX, TBaseElement *aElement);
    void OnFormActivated(TComponent *aSender);
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);
    // What a control of the window stands for when a menu opens or a drag starts on it: the
    // contact group a right click on the element list focused, else the element of the first
    // control up from aStart that names one (the left panel: the selected element; a
    // rich-item view: the element it shows), else the page's element.
    struct TSelectionTarget
    {
        TBaseElement *Element = nullptr;
        class TRFIGroup *Group = nullptr;
    };
    TSelectionTarget findSelectedElement(TControl *aStart) const;
    // The main window's default element popup (nullptr in a tabbed window): the menu of the
    // element list while it shows the channels, with the list's own items for the element
    // (pin the channel, mark all read) and the standard element commands.
    TPopupMenu *DefaultElementPopup() const;
    void OnDefPopupElementPopup(TComponent *aSender);

    // The element's default action (the conversation window); the main-window manager
    // fills it.
    TEvent<TBaseElement *> OnDefaultActionForElement;

    // The sub-state kind of a navigation; 0 for none.
    static TDarvoSubStateKind GetNavigationSubStateKind(const TDarvoNavigation *aNavi);

private:
    std::unique_ptr<TBackList> FBackList;
    bool FAllowTabs;
    TBaseElement *FSelectedElement = nullptr;
    TCustomForm *FForm;
    TVariant FVariant;
    TDarvoViewFactory *FFactory;
    std::unique_ptr<TDarvoViewFactory> FOwnFactory;
    TDarvoNaviData FNoData;
    const TDarvoNaviData *FData;
    // Made on the form and freed here: the navigation ends before its form.
    std::unique_ptr<TPanelLayout> FMainStateNaviLeftPanelOrNil;
    std::unique_ptr<TPanelLayout> FClientPanel;
    std::unique_ptr<TDarvoMainStateAbstract> FDarvoMainStateView;
    std::unique_ptr<TDarvoSubState> FDarvoSubStateView;
    std::unique_ptr<TKYTEvents> FKytEvents;
    // Freed after the panels (the destructor frees them first): no list holds it then.
    std::unique_ptr<class TExPopupMenu> FDefElementPMenu;
    class TDarvoManager *FManager = nullptr;
    bool FDestroying = false;
    // The form's key-press and short-cut handlers while the navigation lives.
    THookRegistrations FFormHooks;
    TLifetime FLifetime;

    void InitControls();
    void SelectedElementChanged();
    void OnFormKeyPress(TComponent *aSender, QChar &aKey);
    void OnFormShortCut(TMessage &aMsg, bool &aHandled);
    // Opens the inline editor of the active view, when it has one, and returns its text
    // control while it is visible.
    TWinControl *OpenEditor();
};

// The main window's left panel: the painted top bar (the state's caption, the unread-messages
// button), the element list view between the bars (contacts, last dialogs, feeds, marks or
// applications, by the main state) and the painted bottom bar with a button per main state.
// Sizes are at 96 dpi, scaled to the control's density.
class TDarvoMainStatePanel : public TCustomControl
{
public:
    TDarvoMainStatePanel(TWinControl *aParent, TDarvoMainState *aState);
    ~TDarvoMainStatePanel() override;

    // Loads the list of a main state into the element list.
    void ReloadList(TDarvoMainStateKind aKind);
    TRFElementsView *List() const { return FList; }
    // The elements of the list's rows, in order.
    std::vector<TBaseElement *> Elements() const;
    TBaseElement *ListSelected() const;
    // Selects without telling anyone (the navigation shows its own selection).
    void SelectQuietly(TBaseElement *aElement);

    // Geometry, client coordinates (a row's rectangle is in the list's own coordinates).
    TRect TopBarRect() const;
    // The main-menu button (with the manager) and the status-menu button (while the contacts
    // window lends its status menu); empty when absent.
    TRect MainMenuButtonRect() const;
    TRect StatusMenuButtonRect() const;
    TRect UnreadButtonRect() const;
    TRect UnreadNoticeButtonRect() const;
    // A link of the top bar where the last paint put it; empty when it is not shown.
    TRect TopBarLinkRect(TDarvoMainState::TTopBarLink aLink) const;
    // The signed-in user's presence picture at the right of the top bar, before the unread
    // buttons (empty without a signed-in user).
    TRect CurrUserStatusRect() const;
    const class TRFIImgUserStatus *CurrUserStatusImg() const { return FCurrUserStatusImg.get(); }
    TRect RowRect(Integer aIndex) const;
    TRect BottomButtonRect(TDarvoMainStateKind aKind) const;
    Integer AvatarColumnWidth() const;

protected:
    void Paint() override;
    void Resize() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;

private:
    TDarvoMainState *FState;
    // A child control: freed with the panel.
    TRFElementsView *FList = nullptr;
    // The signed-in user's avatar for the vector pictures, current while the panel lives.
    std::unique_ptr<class TAvatarDrawable> FAvatar;
    // The signed-in user's presence, drawn into the painted top bar.
    std::unique_ptr<class TRFIImgUserStatus> FCurrUserStatusImg;
    TPoint FLastDown{-1, -1};
    // The top bar's links as the last paint drew them.
    std::vector<std::pair<TDarvoMainState::TTopBarLink, TRect>> FTopBarLinks;
    // The size of the shared picture set taken for the bottom bar (0: none yet).
    Integer FImagesSize = 0;
    // Wakes the panel at each change of the shared blink phase while an unread button shows
    // (owned by the panel as a component).
    class TTimer *FBlinkTimer = nullptr;
    Integer px(Integer aValue) const;
    // The right edge left to the unread buttons and the presence picture.
    Integer TopBarButtonsRight() const;
    void PlaceList();
    // The parts of Paint: the top bar's caption and links, the unread buttons over it, the
    // bottom bar's buttons.
    void PaintTopBar(TCanvas &c);
    void PaintUnreadButtons(TCanvas &c, class TCustomImageList *images, Integer imageSize);
    void PaintBottomBar(TCanvas &c, class TCustomImageList *images, Integer imageSize);
};
