#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/Data/DarvoHomePageInfo.h"
#include "ZUD/MainWindows/RFLiveMsgView.h"
#include "ZUD/MainWindows/RFOneButtonHeader.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/FeatureActions.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "platform/ui/Menus.h"

#include "SDK/RichView/RFIButton.h"
#include "ZUD/MainWindows/ElementsView.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/VGPImageList.h"
#include "ZUD/MainWindows/MonsterMsgMenu.h"
#include "ZUD/MainWindows/MonsterViews.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/Controls/PanelLayout.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/RichView/RFPictureList.h"
#include "platform/ui/ImgList.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Timer.h"
#include "SDK/RichView/RFTypes.h"

#include <algorithm>

namespace {

// Looks of the navigation's panels, 96 dpi.
struct TDarvoNaviLooks {
    Integer LeftWidth = 266;
    TColor LeftBorderColor = TColor(0xE6DBC8);
    Integer LeftBorder = 3;
    Integer SplitterSize = 3;
    Integer SplitterMin = 100;
    double SplitterMaxPart = 0.5;
    Integer ClientMinWidth = 250;
    Integer HeaderHeight = 57;
    Integer BackButtonWidth = 40;
    TColor TopBarColor = TColor(0x9E7965);
    Integer TopBarHeight = 57;
    Integer RowHeight = 40;
    Integer AvatarColumn = 48;
    Integer BottomBarHeight = 48;
    Integer BottomButtonGap = 2;
    Integer BottomImageSize = 18;
    Integer BottomImageTop = 5;
    Integer BottomCaptionHeight = 9;
    TColor BottomDownColor = TColor(0x7F6051);
    Integer UnreadButtonWidth = 32;
    // The main-menu button at the top bar's left, the status-menu (dots) button at its right.
    Integer MenuButtonWidth = 40;
    TColor ButtonDownColor = TColor(0xF3EDE6);
    TColor HeaderColor = TColor(0xF8F4F3);
};
constexpr TDarvoNaviLooks kDarvoNaviLooks;

Integer ScaleAt(const TControl *aControl, Integer aValue)
{
    return MulDiv(aValue, aControl->CurrentPPI() > 0 ? aControl->CurrentPPI() : 96, 96);
}

// The items of the header's tasks drop-down (name, caption until bound) and their actions.
constexpr std::array<std::pair<const char *, const char *>, 3> kTaskMenuItems = {
    {{"miNewTaskFor", "NewTask"}, {"miCommonTasksWith", "CommonTasks"}, {"miMyTasks", "onlyMyTasks"}}};
constexpr std::array<const char *, 3> kTaskMenuActions = {"actAddNewTaskByElement", "actShowCommontTasksByElement",
                                                          "actShowMyTasksNOTFORMEE"};
// The items of the header's shared-folders drop-down and their actions.
constexpr std::array<std::pair<const char *, const char *>, 6> kFolderMenuItems = {
    {{"miPublicFolderWithUser", "PubFolderWith"},
     {"miUserPublicFolder", "PubFolder"},
     {"miSectionPublicFolder", "PubSectionFolder"},
     {"miMySectionPublicFolder", "MIMySectionPublicFolder"},
     {"miMyOrgPublicFolder", "MIMyOrgPublicFolder"},
     {"miMyPublicFolder", "MIMyPublicFolder"}}};
constexpr std::array<const char *, 6> kFolderMenuActions = {
    "actRunPublicFolderWithUser",           "actRunPublicUserFolder", "actRunPublicSectionFolder",
    "actRunMySectionPublicFolderNOTFORMEE", "actRunAllPublicFolder",  "actRunMyPublicFolderNOTFORMEE"};

// The shared browser view stands for the four browser kinds.
bool IsBrowserKind(TDarvoSubStateKind aKind)
{
    return aKind >= bsskBrowserApp && aKind <= bsskBrowserCustomUrl;
}

} // namespace

// ---------------------------------------------------------------- sub-state

TDarvoSubState::TDarvoSubState(TDarvoNavigation *aNavi) : FNavi(aNavi) {}

TDarvoSubState::~TDarvoSubState() = default;

TDarvoSubStateKind TDarvoSubState::SlotOf(TDarvoSubStateKind aKind)
{
    return IsBrowserKind(aKind) ? bsskBrowserApp : aKind;
}

void TDarvoSubState::initControls(TWinControl *aParent)
{
    FParent = aParent;
    FHeader = new TDarvoSubStateHeader(aParent, FNavi->BackList() != nullptr, &FNavi->Data());
    FHeader->init(aParent, [this](TRFItem *aItem) {
        if (auto *tab = dynamic_cast<TRFIButton *>(aItem))
            SetSubStateKind(static_cast<TDarvoSubStateKind>(tab->IntTag()));
    });
    FHeader->SetTabKind(FStateKind);
    FHeader->OnBack = [this](TComponent *) { FNavi->goBack(false); };
    // The header's search opens (and closes) the search bar of the page shown.
    FHeader->OnSearch = [this](TComponent *) {
        if (TDarvoPageView *page = PageViewOf(FActiveMonsterControl); page && page->HasSearch())
            page->SetSearchVisible(!page->SearchVisible());
    };
    FPageMenu = std::make_unique<TExPopupMenu>(nullptr);
    FPageMenu->Name = QStringLiteral("PageMenu");
    FPageMenu->Alignment = paRight;
    FPageMenu->OnPopup = [this](TComponent *aSender) { OnPopupMenuEvent(aSender); };
    FHeader->SetPopupMenu(FPageMenu.get());
    FHeader->OnMenu = [this](TComponent *) { PopupPageMenu(); };
    FTaskMenu = std::make_unique<TExPopupMenu>(nullptr);
    FTaskMenu->Name = QStringLiteral("DropDownMenuTask");
    FTaskMenu->SetImages(GetResourceImageList16(16));
    for (const auto &[name, caption] : kTaskMenuItems) {
        auto *item = new TMenuItem(FTaskMenu.get());
        item->Name = QLatin1String(name);
        item->SetCaption(QLatin1String(caption));
        item->SetEnabled(false);
        FTaskMenu->Items()->Add(item);
    }
    FTaskMenu->OnPopup = [this](TComponent *) { BindTaskMenu(); };
    if (FHeader->subTabShowMenuForTasksButton)
        FHeader->subTabShowMenuForTasksButton->SetDropDownMenu(FTaskMenu.get());
    FFolderMenu = std::make_unique<TExPopupMenu>(nullptr);
    FFolderMenu->Name = QStringLiteral("DropDownMenuFolder");
    FFolderMenu->SetImages(GetResourceImageList16(16));
    for (const auto &[name, caption] : kFolderMenuItems) {
        auto *item = new TMenuItem(FFolderMenu.get());
        item->Name = QLatin1String(name);
        item->SetCaption(QLatin1String(caption));
        item->SetEnabled(false);
        FFolderMenu->Items()->Add(item);
    }
    FFolderMenu->OnPopup = [this](TComponent *) { BindFolderMenu(); };
    if (FHeader->subTabShowPublicFilesButton)
        FHeader->subTabShowPublicFilesButton->SetDropDownMenu(FFolderMenu.get());
    // The person's live message, above every page about him.
    FLiveMsgView = new TRFLiveMsgView(aParent);
    FLiveMsgView->OnEditOwnNote = [this](TComponent *) { FNavi->Data().EditOwnLiveMessage(); };
    // The five views every window needs at once; the home tiles page shows until the
    // first selection.
    for (TDarvoSubStateKind k : {bsskNone, bsskMessages, bsskLines, bsskMarks, bsskInfo})
        getMonsterViewBySubStateKind(k);
    if (TWinControl *home = FViews[bsskNone]) {
        home->Show();
        FActiveMonsterControl = home;
    }
}

TPopupMenu *TDarvoSubState::TaskMenu() const
{
    return FTaskMenu.get();
}

void TDarvoSubState::BindTaskMenu()
{
    if (!FTaskMenu)
        return;
    SetExActionElement(FSelectedElement);
    TMenuItem *items = FTaskMenu->Items();
    for (Integer i = 0; i < items->Count() && i < Integer(kTaskMenuActions.size()); ++i)
        LinkExActionToMenuItem(QLatin1String(kTaskMenuActions[size_t(i)]), items->Items(i));
}

void TDarvoSubState::BindFolderMenu()
{
    if (!FFolderMenu || !TUIServicesSet::Current())
        return;
    SetExActionElement(FSelectedElement);
    TMenuItem *items = FFolderMenu->Items();
    for (Integer i = 0; i < items->Count() && i < Integer(kFolderMenuActions.size()); ++i)
        LinkExActionToMenuItem(QLatin1String(kFolderMenuActions[size_t(i)]), items->Items(i));
}

void TDarvoSubState::UpdateHeaderFolderButtons()
{
    if (!FHeader)
        return;
    const TDarvoNaviData &data = FNavi->Data();
    bool show = false;
    if (FSelectedElement && data.SharedFoldersAvailable()) {
        Integer cat = 0, id = 0;
        FSelectedElement->get2ID(cat, id);
        TBaseElement *me = data.SignedInUser();
        show = cat == 2 || cat == 10 || (cat == 1 && me && FSelectedElement->GetIsParentOf(me));
    }
    FHeader->SetSharedFoldersButtonVisible(show);
}

TPopupMenu *TDarvoSubState::PageMenu() const
{
    return FPageMenu.get();
}

TDarvoManagerLinks &TDarvoSubState::MenuLinks()
{
    if (TDarvoManager *manager = DarvoManager())
        return manager->Links();
    if (!FOwnLinks)
        FOwnLinks = std::make_unique<TDarvoManagerLinks>();
    return *FOwnLinks;
}

void TDarvoSubState::PopupPageMenu()
{
    if (!FPageMenu || !FHeader || !FHeader->BtnMenu)
        return;
    const TRect r = FHeader->BtnMenu->ItemRect(false);
    const TPoint at = FHeader->ClientToScreen(Point(r.Right, r.Bottom));
    FPageMenu->PopupComponent = FHeader;
    FPageMenu->Popup(at.X, at.Y);
}

void TDarvoSubState::OnPopupMenuEvent(TComponent *aSender)
{
    try {
        TDarvoManagerLinks &links = MenuLinks();
        if (aSender == FPageMenu.get()) {
            TDarvoMenuContext context;
            context.CtrlHeld = (KeyboardShiftState() & ssCtrl) != 0;
            BuildPageMenu(FPageMenu.get(), links, FStateKind, FSelectedElement, PageMenuHooks, context,
                          [this](TComponent *aItem) { OnPopupMenuEvent(aItem); });
            return;
        }
        auto *item = dynamic_cast<TMenuItem *>(aSender);
        if (!item)
            return;
        const QString &name = item->Name;
        if (name == QLatin1String("MONSTER_MENU_OPEN_MESSAGES"))
            SetSubStateKind(bsskMessages);
        else if (name == QLatin1String("MONSTER_MENU_OPEN_LINES"))
            SetSubStateKind(bsskLines);
        else if (name == QLatin1String("MONSTER_MENU_OPEN_MARKS"))
            SetSubStateKind(bsskMarks);
        else if (name == QLatin1String("MONSTER_MENU_OPEN_INFO"))
            SetSubStateKind(bsskInfo);
        else if (name == QLatin1String("MONSTER_MENU_UNSUBSCRIBE_LINE"))
            links.Unsubscribe(FSelectedElement);
        else if (name == QLatin1String("MONSTER_MENU_OPEN_SEARCH")) {
            if (TDarvoPageView *page = PageViewOf(FActiveMonsterControl); page && page->HasSearch())
                page->SetSearchVisible(true);
        } else if (name == QLatin1String("MONSTER_MENU_COPY_INNER_LINK"))
            links.CopyInnerLink(FStateKind, FSelectedElement);
        else if (name == QLatin1String("MONSTER_MENU_TOGLE_HARD_READING_FORUM_SCHEME"))
            links.SetHardReadingScheme(FSelectedElement, item->Tag == 0);
        else if (name == QLatin1String("MONSTER_MENU_CREATE_MARKS_FOLDER") && FSelectedElement && FStateKind == bsskMarks) {
            QString folder;
            if (!links.AskText(QStringLiteral("Создать папку"), QStringLiteral("Введите название:"), folder) ||
                folder.trimmed().isEmpty())
                return;
            const QString error = links.CreateMarksFolder(FSelectedElement, folder.trimmed());
            if (!error.isEmpty())
                links.ShowMessage(QStringLiteral("Не удалось создать папку. ") + error);
        }
    } catch (...) {
        LogException(QStringLiteral("TDarvoSubState.OnPopupMenuEvent"), std::current_exception());
    }
}

TWinControl *TDarvoSubState::CreatedView(TDarvoSubStateKind aKind) const
{
    const auto slot = static_cast<size_t>(SlotOf(aKind));
    return slot < FViews.size() ? FViews[slot] : nullptr;
}

TWinControl *TDarvoSubState::getMonsterViewBySubStateKind(TDarvoSubStateKind aKind)
{
    const auto slot = static_cast<size_t>(SlotOf(aKind));
    if (slot >= FViews.size() || aKind == bsskTasks || aKind == bsskGlobalSettings || !FParent)
        return nullptr;
    if (!FViews[slot] && FNavi->Factory()) {
        TWinControl *v = FNavi->Factory()->MakeView(SlotOf(aKind), FParent);
        if (v) {
            if (TDarvoPageView *page = PageViewOf(v))
                page->SetNavigation(FNavi);
            v->SetVisible(false);
            v->SetAlign(alClient);
            if (aKind == bsskMessages)
                FMsgViews.push_back(v);
        }
        FViews[slot] = v;
    }
    return FViews[slot];
}

TWinControl *TDarvoSubState::getActivatingMonsterViewBySubStateKind(TDarvoSubStateKind aKind)
{
    // The notifications page is the user's own: it needs no element (the fake one that may
    // come with it only names the page); an address of its own (the home page's links) needs
    // none either.
    const TDarvoSubStateKind kind =
        FSelectedElement || aKind == bsskUCBNotifications || aKind == bsskBrowserCustomUrl ? aKind : bsskNone;
    TWinControl *view = getMonsterViewBySubStateKind(kind);
    if (!FNavi->IsTabsVariant() || kind != bsskMessages || !view)
        return view;
    TDarvoPageView *page = PageViewOf(view);
    if (!page || page->SelectedElement() == FSelectedElement)
        return view;
    // A conversation the user left scrolled away keeps its view: another element gets
    // another view, and coming back finds the first one again.
    TWinControl *taken = nullptr;
    for (TWinControl *v : FMsgViews)
        if (TDarvoPageView *p = PageViewOf(v); p && p->SelectedElement() == FSelectedElement) {
            taken = v;
            break;
        }
    if (!taken && !page->getIsLockReusingThisView())
        taken = view;
    if (!taken)
        for (TWinControl *v : FMsgViews)
            if (TDarvoPageView *p = PageViewOf(v); p && !p->getIsLockReusingThisView()) {
                taken = v;
                break;
            }
    if (!taken && FNavi->Factory()) {
        taken = FNavi->Factory()->MakeView(bsskMessages, FParent);
        if (taken) {
            if (TDarvoPageView *p = PageViewOf(taken))
                p->SetNavigation(FNavi);
            taken->SetVisible(false);
            taken->SetAlign(alClient);
            FMsgViews.push_back(taken);
        }
    }
    if (!taken)
        return view;
    if (taken != view)
        view->Hide();
    FViews[bsskMessages] = taken;
    return taken;
}

void TDarvoSubState::BeginMonsterUpdate()
{
    ++FCountMonsterUpdate;
    if (FParent)
        FParent->DisableAlign();
}

void TDarvoSubState::EndMonsterUpdate()
{
    --FCountMonsterUpdate;
    try {
        if (FCountMonsterUpdate == 0 && FCountMonsterChange > 0) {
            FCountMonsterChange = 0;
            doReloadMonsterView();
        }
    } catch (...) {
        if (FParent)
            FParent->EnableAlign();
        throw;
    }
    if (FParent)
        FParent->EnableAlign();
}

void TDarvoSubState::doReloadMonsterView()
{
    if (FCountMonsterUpdate > 0) {
        ++FCountMonsterChange;
        return;
    }
    if (!FParent)
        return;
    ShowView();
}

void TDarvoSubState::ShowView()
{
    ++FReloadCount;
    FHeader->SetElement(FSelectedElement);
    TWinControl *view = getActivatingMonsterViewBySubStateKind(FStateKind);
    // Each set of extra parameters reaches exactly one reload.
    const QString params = FExParams;
    FExParams.clear();
    if (FLiveMsgView) {
        // Shown on the person's conversation page and on the user's own information page (there
        // also as an invitation to write one, with the link that edits it). Another person's
        // information page shows the note in its own first line, so the bar stays away there:
        // the note is shown once.
        FLiveMsgView->OwnUserID = FNavi->Data().SignedInUserID();
        FLiveMsgView->reloadBy(FSelectedElement);
        const bool own = FSelectedElement && FLiveMsgView->OwnUserID != 0 && FSelectedElement == FNavi->Data().SignedInUser();
        FLiveMsgView->SetAllowVisible(FStateKind == bsskInfo && own ? 1 : FStateKind == bsskMessages ? 0 : -1);
    }
    UpdateHeaderFolderButtons();
    try {
        if (TDarvoPageView *page = PageViewOf(view)) {
            if (page->IsPagedView() && page->SelectedElement() != FSelectedElement)
                page->NeedReloadAll();
            page->SetSelectedElement(FSelectedElement);
            page->setExParams(params);
            if (IsBrowserKind(FStateKind) && view == CreatedView(bsskBrowserApp))
                page->ReloadAll();
        }
        // A kind without a view keeps the control shown before.
        TControl *shown = view ? view : FActiveMonsterControl;
        if (FActiveMonsterControl && FActiveMonsterControl != shown)
            FActiveMonsterControl->Hide();
        FHeader->SetSearchButtonVisible(FStateKind >= bsskMessages && FStateKind <= bsskMarks);
        FActiveMonsterControl = shown;
        if (shown)
            shown->Show();
        if (TBackList *back = FNavi->BackList())
            back->initCurrentPage(FStateKind, FSelectedElement, false, QString(), params);
        TWinControl *home = FViews[bsskNone];
        if (home && shown == home) {
            if (TDarvoPageView *page = PageViewOf(home)) {
                page->Activated(QStringLiteral("TDarvoSubState.doReloadMonsterView"));
                page->ReloadAll();
            }
        } else if (home) {
            home->Hide();
        }
        InvalidateButtonHeader();
    } catch (...) {
        ShowHeaderFor();
        throw;
    }
    ShowHeaderFor();
}

void TDarvoSubState::ShowHeaderFor()
{
    // A page without an element of its own (an element of the local fake catalogue, id -1,
    // names the search, the notifications, all marks) has no page tabs and no page menu.
    Integer cat = 0, id = 0;
    if (FSelectedElement)
        FSelectedElement->get2ID(cat, id);
    FHeader->SetSubStateBarVisible(FSelectedElement && cat != -1);
    FHeader->SetVisible(FStateKind != bsskNone);
}

void TDarvoSubState::InvalidateButtonHeader()
{
    TDarvoPageView *page = PageViewOf(FActiveMonsterControl);
    const auto style = static_cast<TRFOneButtonHeaderStyle>(page ? page->getHeaderButtonStyle() : obhNone);
    if (style != obhNone && !FOneButtonHeader && FParent) {
        FOneButtonHeader = new TRFOneButtonHeader(FParent);
        FOneButtonHeader->Name = QStringLiteral("OneButtonHeader");
        FOneButtonHeader->SetParent(FParent);
        // Under the header, above the live message and the page.
        FOneButtonHeader->SetTop(FHeader ? FHeader->Top() + FHeader->Height() : 0);
        FOneButtonHeader->SetAlign(alTop);
        FOneButtonHeader->OnLinkItemClick = [this](TRFItem *aItem) { OnOneButtonClick(aItem); };
    }
    if (FOneButtonHeader)
        FOneButtonHeader->SetButtonStyle(style);
}

void TDarvoSubState::OnOneButtonClick(TRFItem *aItem)
{
    if (!aItem || !FSelectedElement)
        return;
    const QString &tag = aItem->StrTag();
    if (tag == QLatin1String("app:lineSubscribe"))
        MenuLinks().Subscribe(FSelectedElement);
    else if (tag == QLatin1String("app:openWebApp"))
        SetSubStateKind(bsskBrowserApp);
    else if (tag == QLatin1String("app:addToContacts"))
        RunExActionForElement(QStringLiteral("actAddUserToContactList"), FSelectedElement, 0, 0);
}

void TDarvoSubState::SetSubStateKind(TDarvoSubStateKind aKind)
{
    if (aKind == FStateKind && !DarvoSameSubStateReloads(aKind))
        return;
    FStateKind = aKind;
    if (FHeader)
        FHeader->SetTabKind(aKind);
    FNavi->onSubStateChange();
}

void TDarvoSubState::SetSelectedElement(TBaseElement *aElement)
{
    BeginMonsterUpdate();
    try {
        FSelectedElement = aElement;
        doReloadMonsterView();
    } catch (...) {
        EndMonsterUpdate();
        throw;
    }
    EndMonsterUpdate();
}

void TDarvoSubState::OnKYTMessage(TComponent *aSender, TMessage &aMsg)
{
    if (FHeader)
        FHeader->OnKYTMessage(aSender, aMsg);
    if (FLiveMsgView)
        FLiveMsgView->OnKYTMessage(aSender, aMsg);
    // A person added to the contacts, a channel followed: the strip's button may go.
    if (FOneButtonHeader && (aMsg.Msg == RM_ELEMENTS_CONTACTS_CHANGED1 || aMsg.Msg == RM_ELEMENTS_CONTACTS_CHANGED2 ||
                             aMsg.Msg == RM_ELEMENTS_CHANNELS_CHANGED))
        InvalidateButtonHeader();
    // The shared folders changed: whether they can be opened from here.
    if (aMsg.Msg == 3030 && aMsg.WParam == 7)
        UpdateHeaderFolderButtons();
    // Every view the sub-state made hears every message, hidden ones too.
    std::vector<TWinControl *> views(FMsgViews);
    for (size_t i = 0; i < FViews.size(); ++i)
        if (FViews[i] && i != bsskMessages)
            views.push_back(FViews[i]);
    for (TWinControl *v : views)
        if (TDarvoPageView *page = PageViewOf(v)) {
            try {
                page->OnKYTMessage(aSender, aMsg);
            } catch (...) {
                LogException(QStringLiteral("TDarvoSubState.OnKYTMessage"), std::current_exception());
            }
        }
}

// ---------------------------------------------------------------- main states

void TDarvoMainStateAbstract::SetMainStateKind(TDarvoMainStateKind aKind)
{
    if (aKind == FStateKind) {
        doRequestMainStateChanged();
        return;
    }
    FSelectElementCount = 0;
    FStateKind = aKind;
    try {
        MainStateChanged();
    } catch (...) {
        doRequestMainStateChanged();
        throw;
    }
    doRequestMainStateChanged();
}

void TDarvoMainStateAbstract::MainStateChanged()
{
    if (OnMainStateChanged)
        OnMainStateChanged(nullptr);
}

void TDarvoMainStateAbstract::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    if (aMsg.Msg == RM_NEW_UNREAD_MESSAGES_COUNT)
        UpdateUnreadMessagesCount(static_cast<Integer>(aMsg.WParam));
    // The counts come from the unread controller; the message only says they changed.
    else if (aMsg.Msg == RM_NEW_UNREAD_NOTICES_COUNT)
        UpdateUnreadNoticeCount(FNavi->Data().ChannelsWithUnreadNotices(), FNavi->Data().ChannelsWithImportantNotices());
}

void TDarvoMainState::initControls(TWinControl *aParent, bool aTabsAllowed)
{
    FTabsAllowed = aTabsAllowed;
    FPanel = new TDarvoMainStatePanel(aParent, this);
    MainStateChanged();
}

QString TDarvoMainState::Caption() const
{
    return DarvoMainStateCaption(FStateKind);
}

void TDarvoMainState::MainStateChanged()
{
    TDarvoMainStateAbstract::MainStateChanged();
    if (!FPanel)
        return;
    const TDarvoElementsListKind list = DarvoMainStateInfo(FStateKind).ElementsList;
    if (list != delkUnchanged)
        FPanel->ReloadList(FStateKind);
    if (FPanel->ListSelected())
        FNavi->reloadMonsterView();
    FPanel->Invalidate();
}

void TDarvoMainState::doRequestMainStateChanged()
{
    // Last messages open at the top while unread ones wait there.
    if (FStateKind == bmskLastMsgs && FUnreadMessages > 0 && FPanel)
        FPanel->Invalidate();
}

void TDarvoMainState::SelectElementInMainStateView(TBaseElement *aElement)
{
    if (FPanel)
        FPanel->SelectQuietly(aElement);
}

void TDarvoMainState::UpdateUnreadMessagesCount(Integer aTotal)
{
    TDarvoMainStateAbstract::UpdateUnreadMessagesCount(aTotal);
    FUnreadButtonVisible = aTotal > 0;
    if (FPanel)
        FPanel->Invalidate();
}

void TDarvoMainState::UpdateUnreadNoticeCount(Integer aChannels, Integer aImportant)
{
    TDarvoMainStateAbstract::UpdateUnreadNoticeCount(aChannels, aImportant);
    FUnreadNoticeButtonVisible = aImportant > 0;
    if (FPanel)
        FPanel->Invalidate();
}

void TDarvoMainState::OpenUnread(Integer aWaiting, bool &aVisible, TDarvoMainStateKind aState, TBaseElement *aNewest,
                                 TDarvoSubStateKind aSub)
{
    if (aWaiting <= 0) {
        aVisible = false;
        if (FPanel)
            FPanel->Invalidate();
        return;
    }
    if (aWaiting == 1 || FStateKind == aState) {
        TDarvoSubState *sub = FNavi->DarvoSubStateView();
        sub->BeginMonsterUpdate();
        try {
            SetMainStateKind(aState);
            FNavi->SetSelectedElement(aNewest);
            sub->SetSubStateKind(aSub);
        } catch (...) {
            sub->EndMonsterUpdate();
            throw;
        }
        sub->EndMonsterUpdate();
        return;
    }
    SetMainStateKind(aState);
}

void TDarvoMainState::OnUnreadButtonClick()
{
    const TDarvoNaviData &data = FNavi->Data();
    OpenUnread(data.UsersWithUnreadMessages(), FUnreadButtonVisible, bmskLastMsgs, data.NewestUnreadUser(), bsskMessages);
}

void TDarvoMainState::OnUnreadNoticeButtonClick()
{
    const TDarvoNaviData &data = FNavi->Data();
    OpenUnread(data.ChannelsWithImportantNotices(), FUnreadNoticeButtonVisible, bmskLines, data.NewestImportantChannel(),
               bsskLines);
}

QString TDarvoMainState::AddLinkCaption() const
{
    switch (FStateKind) {
    case bmskContacts:
        return FNavi->Data().UserGroupIsOrganisation() ? QStringLiteral("Справочник") : QStringLiteral("Поиск");
    case bmskLines:
    case bmskApps:
        return QStringLiteral("Добавить");
    default:
        return QString();
    }
}

void TDarvoMainState::OnTopBarLinkClick(TTopBarLink aLink)
{
    if (aLink == tblAdd) {
        // What the add page of the state is: channels and services to add, else the
        // catalogue of the user's organisation or the search of the whole network.
        const WPARAM action = FStateKind == bmskLines ? 4
                              : FStateKind == bmskApps ? 5
                              : FNavi->Data().UserGroupIsOrganisation() ? 2
                                                                          : 3;
        AskShowGlobalFormWithAction(action);
        return;
    }
    TBaseElement *element = nullptr;
    if (aLink == tblMyMarks) {
        element = FNavi->Data().SignedInUser();
    } else {
        const QString all = QStringLiteral("Все пометки");
        TDarvoManager *manager = DarvoManager();
        element = manager ? manager->Links().FakeElement(all) : MonsterFakeElement(all);
    }
    if (!element)
        return;
    FNavi->SetSelectedElement(element);
    SelectElementInMainStateView(element);
}

void TDarvoMainState::OnMainTabClick(TDarvoMainStateKind aKind)
{
    if (aKind == bmskHome)
        AskShowGlobalFormWithAction(13);
    else
        SetMainStateKind(aKind);
}

void TDarvoMainState::OnKYTMessage(TComponent *aSender, TMessage &aMsg)
{
    TDarvoMainStateAbstract::OnKYTMessage(aSender, aMsg);
    if (FPanel && FPanel->List())
        FPanel->List()->OnKYTMessage(aSender, aMsg);
    // The home page settings came or changed: the bottom bar shows "Домой" as they say.
    if (FPanel && aMsg.Msg == RM_INFO_PROVIDER_CHANGED && aMsg.WParam == kHomePageInfoProvider)
        FPanel->Invalidate();
    // A presence of the users catalogue (2) changed: the signed-in user's, or several at once
    // (among which his may be).
    if (aMsg.Msg == RM_IMAGE_CHANGED && aMsg.WParam == 2 &&
        (aMsg.LParam == 0 || aMsg.LParam == static_cast<LPARAM>(FNavi->Data().SignedInUserID())))
        InvalidateCurrentUserStatus();
}

void TDarvoMainState::InvalidateCurrentUserStatus()
{
    if (FPanel)
        FPanel->Invalidate();
}

void TDarvoMainState::OnElementsViewSelected(TBaseElement *aElement)
{
    if (aElement != FNavi->SelectedElement())
        FSelectElementCount = 0;
    FNavi->SetSelectedElement(aElement);
}

// ---------------------------------------------------------------- tabs variant

void TDarvoMainStateTabs::initControls(TWinControl *, bool aTabsAllowed)
{
    FTabsAllowed = aTabsAllowed;
}

void TDarvoMainStateTabs::SetTabStrip(TDarvoTabStrip *aStrip)
{
    FDarvoPages = FTabsAllowed ? aStrip : nullptr;
    if (FDarvoPages)
        FDarvoPages->OnFocusedTabChanged = TNotifyEvent(this, &TDarvoMainStateTabs::OnFocusedTabChanged);
}

Integer TDarvoMainStateTabs::getPageByElement(TBaseElement *aElement) const
{
    if (!FDarvoPages)
        return FHasOnePage && FOneDarvoPage == aElement ? 0 : -1;
    for (Integer i = 0; i < FDarvoPages->TabCount(); ++i)
        if (FDarvoPages->TabElement(i) == aElement)
            return i;
    return -1;
}

Integer TDarvoMainStateTabs::addPageByElement(TBaseElement *aElement, bool aMakeFocused)
{
    if (!FDarvoPages) {
        FOneDarvoPage = aElement;
        FHasOnePage = true;
        return 0;
    }
    Integer i = getPageByElement(aElement);
    if (i < 0) {
        FDarvoPages->AddTab(aElement, false);
        i = FDarvoPages->TabCount() - 1;
    }
    if (aMakeFocused)
        FDarvoPages->SetFocusedIndex(i);
    return i;
}

TBaseElement *TDarvoMainStateTabs::ActiveDarvoPage() const
{
    if (!FDarvoPages)
        return FOneDarvoPage;
    const Integer i = FDarvoPages->FocusedIndex();
    return i >= 0 && i < FDarvoPages->TabCount() ? FDarvoPages->TabElement(i) : nullptr;
}

Integer TDarvoMainStateTabs::CountPages() const
{
    return FDarvoPages ? FDarvoPages->TabCount() : (FHasOnePage ? 1 : 0);
}

void TDarvoMainStateTabs::SelectElementInMainStateView(TBaseElement *)
{
    // A tabbed window shows its selection in its caption, which the window reloads.
}

void TDarvoMainStateTabs::OnFocusedTabChanged(TComponent *)
{
    FNavi->SetSelectedElement(ActiveDarvoPage());
}

// ---------------------------------------------------------------- navigation

TDarvoNavigation::TDarvoNavigation(TCustomForm *aForm, TVariant aVariant, bool aAllowTabs, TDarvoViewFactory *aFactory,
                                   const TDarvoNaviData *aData)
    : FAllowTabs(aAllowTabs), FForm(aForm), FVariant(aVariant), FFactory(aFactory), FData(aData ? aData : &FNoData)
{
    // Without a factory of its own the window shows the paged views built so far.
    if (!FFactory) {
        FOwnFactory = std::make_unique<TMonsterViewFactory>();
        FFactory = FOwnFactory.get();
    }
    FFormHooks += InstallHook(FForm->OnKeyPress, TKeyPressEvent(FLifetime, this, &TDarvoNavigation::OnFormKeyPress));
    FFormHooks += InstallHook(FForm->OnShortCut, TEvent<TMessage &, bool &>(FLifetime, this, &TDarvoNavigation::OnFormShortCut));
    FForm->KeyPreview = true;
    InitControls();
    // The manager hands every message to its navigations after the data objects that must
    // see it first; a navigation made without one (a tool, a test) listens on the bus itself.
    if (TDarvoManager *manager = DarvoManager()) {
        FManager = manager;
        manager->addDarvoNavigation(this);
    } else {
        FKytEvents = std::make_unique<TKYTEvents>();
        FKytEvents->SetOnKYTMessage(TWMNotifyEvent(FLifetime, this, &TDarvoNavigation::OnKYTMessage));
    }
}

TDarvoNavigation::~TDarvoNavigation()
{
    FDestroying = true;
    if (FManager && DarvoManager() == FManager)
        FManager->removeDarvoNavigation(this);
    FKytEvents.reset();
    FFormHooks.Reset();
    FDarvoMainStateView.reset();
    FDarvoSubStateView.reset();
    // The panels hold the views; they go before the form, which still lives.
    FClientPanel.reset();
    FMainStateNaviLeftPanelOrNil.reset();
}

void TDarvoNavigation::InitControls()
{
    if (FVariant == dnvMainWindow) {
        FBackList = std::make_unique<TBackList>();
        FDefElementPMenu = std::make_unique<TExPopupMenu>(nullptr);
        FDefElementPMenu->Name = QStringLiteral("defElementPMenu");
        FDefElementPMenu->SetImages(GetResourceImageList16(16));
        FDefElementPMenu->OnPopup = TNotifyEvent(FLifetime, this, &TDarvoNavigation::OnDefPopupElementPopup);
        FMainStateNaviLeftPanelOrNil = std::make_unique<TPanelLayout>(nullptr, FForm);
        TPanelLayout *left = FMainStateNaviLeftPanelOrNil.get();
        left->SetAlign(alLeft);
        left->SetWidth(ScaleAt(FForm, kDarvoNaviLooks.LeftWidth));
        left->SetColor(clWhite);
        const Integer b = kDarvoNaviLooks.LeftBorder;
        left->setBorders(Rect(0, 0, b, 0), kDarvoNaviLooks.LeftBorderColor);
        left->initSplitter(kDarvoNaviLooks.SplitterSize, kDarvoNaviLooks.SplitterMin, kDarvoNaviLooks.SplitterMaxPart);
        FDarvoMainStateView = std::make_unique<TDarvoMainState>(this);
        FDarvoMainStateView->initControls(left, FAllowTabs);
    } else {
        FDarvoMainStateView = std::make_unique<TDarvoMainStateTabs>(this);
        FDarvoMainStateView->initControls(FForm, FAllowTabs);
    }
    FClientPanel = std::make_unique<TPanelLayout>(nullptr, FForm);
    FClientPanel->SetAlign(alClient);
    FDarvoSubStateView = std::make_unique<TDarvoSubState>(this);
    FDarvoSubStateView->initControls(FClientPanel.get());
}

TBaseElement *TDarvoNavigation::SubSelectedElement() const
{
    return FDarvoSubStateView ? FDarvoSubStateView->SelectedElement() : nullptr;
}

void TDarvoNavigation::SetSelectedElement(TBaseElement *aElement)
{
    FSelectedElement = aElement;
    SelectedElementChanged();
}

void TDarvoNavigation::SelectedElementChanged()
{
    if (FSelectedElement)
        PostKYTMessage(RM_LAST_ACTIVE_ELEMENT, reinterpret_cast<WPARAM>(FSelectedElement), 1, false);
    TDarvoSubState *sub = FDarvoSubStateView.get();
    sub->BeginMonsterUpdate();
    try {
        sub->SetSelectedElement(FSelectedElement);
        TDarvoSelectionFacts facts;
        facts.SelectionsSinceMainStateChange = FDarvoMainStateView->SelectElementCount();
        facts.SubState = sub->SubStateKind();
        facts.MainState = FDarvoMainStateView->MainStateKind();
        facts.HasElement = FSelectedElement != nullptr;
        facts.ElementHasUnreadMessages = FSelectedElement && FData->UnreadMessagesOf(FSelectedElement) > 0;
        if (DarvoSelectionPicksSubState(facts)) {
            FDarvoMainStateView->SetSelectElementCount(FDarvoMainStateView->SelectElementCount() + 1);
            sub->SetSubStateKind(DarvoDefaultSubState(facts.MainState, facts.SubState));
            FDarvoMainStateView->SelectElementInMainStateView(FSelectedElement);
        }
        sub->doReloadMonsterView();
    } catch (...) {
        sub->EndMonsterUpdate();
        throw;
    }
    sub->EndMonsterUpdate();
}

TDarvoPageView *TDarvoNavigation::getActiveMonsterView() const
{
    TDarvoPageView *page = FDarvoSubStateView ? PageViewOf(FDarvoSubStateView->activeMnControl()) : nullptr;
    return page && page->IsPagedView() ? page : nullptr;
}

TDarvoSendOperation TDarvoNavigation::getCurrentSendOperation() const
{
    TDarvoPageView *page = getActiveMonsterView();
    TBaseElement *element = SubSelectedElement();
    if (!page || !element)
        return bsoNone;
    switch (page->EditorType()) {
    case 1: return FData->IsUser(element) ? bsoNewMessage : bsoNone;
    case 2: return bsoNewNotice;
    case 3: return bsoNewMark;
    default: return bsoNone;
    }
}

bool TDarvoNavigation::getIsUpdating() const
{
    return FDarvoSubStateView && FDarvoSubStateView->IsUpdating();
}

TDarvoSubStateKind TDarvoNavigation::getSubTabForGlobalSearch() const
{
    const TDarvoSubStateKind k = FDarvoSubStateView->SubStateKind();
    if (k == bsskMessages || k == bsskLines || k == bsskInfo)
        return k;
    const TDarvoMainStateKind m = FDarvoMainStateView->MainStateKind();
    if (m == bmskLastMsgs || m == bmskLines)
        return bsskMessages;
    return k;
}

bool TDarvoNavigation::goBack(bool aIgnoreViewHistory)
{
    TDarvoSubState *sub = FDarvoSubStateView.get();
    if (!aIgnoreViewHistory) {
        TControl *active = sub->activeMnControl();
        if (active && active->IsWindowed() && active->Perform(WMU_INNER_GO_BACK, 0, 0) == 1) {
            Log(QStringLiteral("has innerBackStack/goBackDone"));
            return true;
        }
    }
    if (!FBackList)
        return false;
    if (FBackList->Count() < 2) {
        FBackList->Clear();
        sub->SetSubStateKind(bsskNone);
        return true;
    }
    FBackList->Pop();
    const TOnePageInfo *top = FBackList->Top();
    sub->BeginMonsterUpdate();
    try {
        sub->SetExParams(top->ExParams());
        sub->SetSelectedElement(top->SubSelected());
        sub->SetSubStateKind(top->SubState());
        sub->doReloadMonsterView();
    } catch (...) {
        sub->EndMonsterUpdate();
        throw;
    }
    sub->EndMonsterUpdate();
    return false;
}

void TDarvoNavigation::reloadMonsterView()
{
    if (FDarvoSubStateView)
        FDarvoSubStateView->doReloadMonsterView();
}

void TDarvoNavigation::ShowDarvoGlobalSearch(TDarvoSubStateKind aKind)
{
    FDarvoSubStateView->SetSubStateKind(aKind);
}

void TDarvoNavigation::OnDblClick(Integer aX, TBaseElement *aElement)
{
    if (!aElement)
        return;
    auto *state = dynamic_cast<TDarvoMainState *>(FDarvoMainStateView.get());
    const Integer avatar = state && state->Panel() ? state->Panel()->AvatarColumnWidth() : kDarvoNaviLooks.AvatarColumn;
    if (aX < avatar) {
        TDarvoSubState *sub = FDarvoSubStateView.get();
        sub->BeginMonsterUpdate();
        try {
            sub->SetSubStateKind(bsskInfo);
            SetSelectedElement(aElement);
        } catch (...) {
            sub->EndMonsterUpdate();
            throw;
        }
        sub->EndMonsterUpdate();
        return;
    }
    Log(QStringLiteral("OpenFormMsgUserByID=%1>TDarvoNavigation.OnDblClick").arg(aElement->ElID()));
    if (OnDefaultActionForElement)
        OnDefaultActionForElement(aElement);
}

namespace {

// The element a rich-item view stands for: the one it is bound to, else its first element
// row, element caption or contact group.
TDarvoNavigation::TSelectionTarget DarvoElementOfView(TRFControl *aView)
{
    TDarvoNavigation::TSelectionTarget t;
    if (auto *list = dynamic_cast<TRFElementsView *>(aView)) {
        t.Element = list->selectedElement();
        return t;
    }
    if (auto *header = dynamic_cast<TRFMonsterHeader *>(aView)) {
        t.Element = header->OneElement();
        return t;
    }
    if (TDarvoPageView *page = PageViewOf(aView)) {
        t.Element = page->SelectedElement();
        return t;
    }
    std::vector<TRFItem *> items;
    ForEachRFItem(&items, aView->Items());
    for (TRFItem *it : items) {
        if (auto *row = dynamic_cast<TRFIElement *>(it); row && row->element)
            t.Element = row->element;
        else if (auto *caption = dynamic_cast<TRFIElementCaption *>(it); caption && caption->Element())
            t.Element = caption->Element();
        else if (auto *group = dynamic_cast<TRFIGroup *>(it))
            t.Group = group;
        if (t.Element || t.Group)
            break;
    }
    return t;
}

} // namespace

TPopupMenu *TDarvoNavigation::DefaultElementPopup() const
{
    return FDefElementPMenu.get();
}

void TDarvoNavigation::OnDefPopupElementPopup(TComponent *aSender)
{
    TExPopupMenu *menu = FDefElementPMenu.get();
    if (!menu)
        return;
    // The action list is held while the menu is filled (a window without the named actions
    // shows the list's own items alone).
    const bool actions = TUIServicesSet::Current() != nullptr;
    if (actions)
        AcquireExActionList(this);
    try {
        // The element of the row whose button or body was clicked, else the selected one.
        TBaseElement *element = FSelectedElement;
        auto *view = dynamic_cast<TRFControl *>(aSender != menu ? aSender : menu->PopupComponent);
        for (TRFItem *it = view ? view->LastClickedItem() : nullptr; it; it = it->Parent())
            if (auto *row = dynamic_cast<TRFIElement *>(it); row && row->element) {
                element = row->element;
                break;
            }
        if (actions)
            SetExActionElement(element);
        auto *state = dynamic_cast<TDarvoMainState *>(FDarvoMainStateView.get());
        if (TRFElementsView *list = state && state->Panel() ? state->Panel()->List() : nullptr)
            list->fillPopupMenuItems(menu->Items(), element);
        if (actions)
            FillElementActionsMenuFor(menu->Items(), element, 0);
    } catch (...) {
        LogException(QStringLiteral("TDarvoNavigation.OnDefPopupElementPopup"), std::current_exception());
    }
    if (actions)
        ReleaseExActionList(this);
}

TDarvoNavigation::TSelectionTarget TDarvoNavigation::findSelectedElement(TControl *aStart) const
{
    TSelectionTarget t;
    auto *state = dynamic_cast<TDarvoMainState *>(FDarvoMainStateView.get());
    TRFElementsView *list = state && state->Panel() ? state->Panel()->List() : nullptr;
    if (list && aStart == list && list->FocusedContactGroup()) {
        t.Group = list->FocusedContactGroup();
        return t;
    }
    for (TControl *c = aStart; c; c = c->Parent()) {
        if (c == FMainStateNaviLeftPanelOrNil.get()) {
            t.Element = FSelectedElement;
            return t;
        }
        if (auto *view = dynamic_cast<TRFControl *>(c)) {
            t = DarvoElementOfView(view);
            if (t.Element || t.Group)
                return t;
        }
    }
    t.Element = SubSelectedElement();
    return t;
}

void TDarvoNavigation::OnFormActivated(TComponent *aSender)
{
    if (aSender != FForm)
        return;
    if (TDarvoPageView *page = getActiveMonsterView())
        page->Activated(QStringLiteral("MDarvoForm.OnFormActivated"));
}

void TDarvoNavigation::OnKYTMessage(TComponent *aSender, TMessage &aMsg)
{
    if (!FForm || FDestroying)
        return;
    FDarvoMainStateView->OnKYTMessage(aSender, aMsg);
    FDarvoSubStateView->OnKYTMessage(aSender, aMsg);
    if (aMsg.Msg == RM_IMAGE_CHANGED && aMsg.WParam == 0 && aMsg.LParam == 0)
        FForm->Invalidate();
}

TDarvoSubStateKind TDarvoNavigation::GetNavigationSubStateKind(const TDarvoNavigation *aNavi)
{
    return aNavi && aNavi->FDarvoSubStateView ? aNavi->FDarvoSubStateView->SubStateKind() : bsskNone;
}

TWinControl *TDarvoNavigation::OpenEditor()
{
    TDarvoPageView *page = getActiveMonsterView();
    if (!page || !page->HasNewMessageButton())
        return nullptr;
    if (page->NewMessageButtonVisible())
        page->showEditor();
    return page->VisibleEditor();
}

void TDarvoNavigation::OnFormKeyPress(TComponent *, QChar &aKey)
{
    if (aKey.unicode() <= 31 || IsTextEditControl(FForm->ActiveControl()))
        return;
    try {
        if (TWinControl *editor = OpenEditor()) {
            if (editor->CanFocus())
                editor->SetFocus();
            TypeIntoEditor(editor, QString(aKey));
            aKey = QChar();
        }
    } catch (...) {
        // The editor's own failures leave the key to the window.
    }
}

void TDarvoNavigation::OnFormShortCut(TMessage &aMsg, bool &aHandled)
{
    if ((KeyboardShiftState() & (ssShift | ssAlt | ssCtrl)) != ssCtrl)
        return;
    const Word key = static_cast<Word>(aMsg.WParam);
    if (key == 'F') {
        for (TDarvoSubStateKind k : {bsskMessages, bsskLines, bsskMarks}) {
            TWinControl *v = FDarvoSubStateView->CreatedView(k);
            if (v && v->Visible())
                if (TDarvoPageView *page = PageViewOf(v)) {
                    page->SetSearchVisible(true);
                    aHandled = true;
                    return;
                }
        }
        return;
    }
    if (key == 'V' && !IsTextEditControl(FForm->ActiveControl())) {
        try {
            if (TWinControl *editor = OpenEditor()) {
                if (editor->CanFocus())
                    editor->SetFocus();
                PasteIntoEditor(editor);
                aHandled = true;
            }
        } catch (...) {
            // As with typing: the key stays with the window.
        }
    }
}

// ---------------------------------------------------------------- left panel

TDarvoMainStatePanel::TDarvoMainStatePanel(TWinControl *aParent, TDarvoMainState *aState)
    : TCustomControl(aParent), FState(aState)
{
    SetParent(aParent);
    SetAlign(alClient);
    SetColor(clWhite);
    FList = new TRFElementsView(this);
    // The shared contact-list popup, the manager's.
    if (TDarvoManager *manager = DarvoManager())
        FList->SetPopupMenu(manager->ContactListPopup());
    FList->SetParent(this);
    FList->SetData(&aState->Navi()->Data());
    FList->OnSelected = [this](TBaseElement *aElement) { FState->OnElementsViewSelected(aElement); };
    FList->OnElementDblClick = [this](Integer aX, TBaseElement *aElement) { FState->Navi()->OnDblClick(aX, aElement); };
    PlaceList();
    FBlinkTimer = new TTimer(this);
    FBlinkTimer->SetEnabled(false);
    // The timer is the panel's own: it cannot outlive it.
    FBlinkTimer->SetOnTimer(TNotifyEvent([this](TComponent *) {
        FBlinkTimer->SetEnabled(false);
        Invalidate();
    }));
    if (TControlsServices::Current() && !CurrentAvatarDrawable()) {
        FAvatar = std::make_unique<TAvatarDrawable>();
        SetCurrentAvatarDrawable(FAvatar.get());
    }
}

TDarvoMainStatePanel::~TDarvoMainStatePanel()
{
    if (FAvatar && TControlsServices::Current() && CurrentAvatarDrawable() == FAvatar.get())
        SetCurrentAvatarDrawable(nullptr);
    if (FImagesSize > 0)
        ReleaseResourceImages(FImagesSize);
}

Integer TDarvoMainStatePanel::px(Integer aValue) const
{
    return ScaleAt(this, aValue);
}

void TDarvoMainStatePanel::PlaceList()
{
    if (!FList)
        return;
    const Integer top = px(kDarvoNaviLooks.TopBarHeight);
    const Integer bottom = px(kDarvoNaviLooks.BottomBarHeight);
    FList->SetBounds(0, top, ClientWidth(), std::max(0, ClientHeight() - top - bottom));
}

void TDarvoMainStatePanel::Resize()
{
    TCustomControl::Resize();
    PlaceList();
}

void TDarvoMainStatePanel::ReloadList(TDarvoMainStateKind aKind)
{
    // The channels have the main window's element menu; the other lists the contacts' one.
    // Set before the rows are made: each row's menu button drops the list's menu down.
    TPopupMenu *channels = FState->Navi()->DefaultElementPopup();
    TDarvoManager *manager = DarvoManager();
    FList->SetPopupMenu(aKind == bmskLines && channels ? channels : manager ? manager->ContactListPopup() : nullptr);
    try {
        FList->reloadForState(aKind);
    } catch (...) {
        LogException(QStringLiteral("TDarvoMainStatePanel.ReloadList"), std::current_exception());
    }
}

std::vector<TBaseElement *> TDarvoMainStatePanel::Elements() const
{
    std::vector<TBaseElement *> out;
    for (TRFIContact *row : FList->ElementRows())
        out.push_back(row->element);
    return out;
}

TBaseElement *TDarvoMainStatePanel::ListSelected() const
{
    // The list keeps its selection across lists; it counts only while it has a row there.
    TBaseElement *selected = FList->selectedElement();
    return selected && FList->getItemOfElement(selected) ? selected : nullptr;
}

void TDarvoMainStatePanel::SelectQuietly(TBaseElement *aElement)
{
    FList->SetSelectedElement(aElement);
}

TRect TDarvoMainStatePanel::TopBarRect() const
{
    return Rect(0, 0, ClientWidth(), px(kDarvoNaviLooks.TopBarHeight));
}

TRect TDarvoMainStatePanel::MainMenuButtonRect() const
{
    TDarvoManager *manager = DarvoManager();
    if (!manager)
        return TRect();
    const TRect top = TopBarRect();
    return Rect(top.Left, top.Top, top.Left + px(kDarvoNaviLooks.MenuButtonWidth), top.Bottom);
}

TRect TDarvoMainStatePanel::StatusMenuButtonRect() const
{
    TDarvoManager *manager = DarvoManager();
    if (!manager || !manager->StatusMenu())
        return TRect();
    const TRect top = TopBarRect();
    return Rect(top.Right - px(kDarvoNaviLooks.MenuButtonWidth), top.Top, top.Right, top.Bottom);
}

Integer TDarvoMainStatePanel::TopBarButtonsRight() const
{
    const TRect dots = StatusMenuButtonRect();
    return dots.IsEmpty() ? TopBarRect().Right : dots.Left;
}

TRect TDarvoMainStatePanel::UnreadButtonRect() const
{
    if (!FState->UnreadButtonVisible())
        return TRect();
    const TRect top = TopBarRect();
    const Integer right = TopBarButtonsRight();
    return Rect(right - px(kDarvoNaviLooks.UnreadButtonWidth), top.Top, right, top.Bottom);
}

TRect TDarvoMainStatePanel::UnreadNoticeButtonRect() const
{
    if (!FState->UnreadNoticeButtonVisible())
        return TRect();
    const TRect top = TopBarRect();
    const Integer right = TopBarButtonsRight() - (FState->UnreadButtonVisible() ? px(kDarvoNaviLooks.UnreadButtonWidth) : 0);
    return Rect(right - px(kDarvoNaviLooks.UnreadButtonWidth), top.Top, right, top.Bottom);
}

TRect TDarvoMainStatePanel::TopBarLinkRect(TDarvoMainState::TTopBarLink aLink) const
{
    for (const auto &[link, rect] : FTopBarLinks)
        if (link == aLink)
            return rect;
    return TRect();
}

TRect TDarvoMainStatePanel::CurrUserStatusRect() const
{
    if (!FState->Navi()->Data().SignedInUser())
        return TRect();
    const TRect top = TopBarRect();
    Integer right = TopBarButtonsRight();
    for (const TRect &button : {UnreadButtonRect(), UnreadNoticeButtonRect()})
        if (!button.IsEmpty())
            right = std::min(right, button.Left);
    const Integer side = px(16);
    const Integer x = right - px(6) - side, y = (top.Top + top.Bottom - side) / 2;
    return Rect(x, y, x + side, y + side);
}

TRect TDarvoMainStatePanel::RowRect(Integer aIndex) const
{
    const std::vector<TRFIContact *> rows = FList->ElementRows();
    if (aIndex < 0 || aIndex >= static_cast<Integer>(rows.size()))
        return TRect();
    const TRect r = rows[static_cast<size_t>(aIndex)]->ItemRect(false);
    return Rect(r.Left, r.Top - FList->ScrollY(), r.Right, r.Bottom - FList->ScrollY());
}

TRect TDarvoMainStatePanel::BottomButtonRect(TDarvoMainStateKind aKind) const
{
    Integer shown = 0, index = -1;
    for (TDarvoMainStateKind k : DarvoBottomBarStates) {
        if (k == bmskHome && !FState->Navi()->Data().HomePageEnabled())
            continue;
        if (k == aKind)
            index = shown;
        ++shown;
    }
    if (index < 0 || shown == 0)
        return TRect();
    const Integer top = ClientHeight() - px(kDarvoNaviLooks.BottomBarHeight);
    return Rect(ClientWidth() * index / shown, top, ClientWidth() * (index + 1) / shown, ClientHeight());
}

Integer TDarvoMainStatePanel::AvatarColumnWidth() const
{
    return px(kDarvoNaviLooks.AvatarColumn);
}

void TDarvoMainStatePanel::Paint()
{
    TCanvas &c = Canvas();
    PaintTopBar(c);
    // The pictures at the panel's density: the shared set of that size, taken while needed.
    const Integer wantedSize = px(kDarvoNaviLooks.BottomImageSize);
    if (FImagesSize != wantedSize) {
        try {
            AcquireResourceImages(wantedSize);
            if (FImagesSize > 0)
                ReleaseResourceImages(FImagesSize);
            FImagesSize = wantedSize;
        } catch (...) {
            // Without the shared pictures the buttons show their captions alone.
        }
    }
    TCustomImageList *images = FImagesSize > 0 ? GetResourceImageList16(FImagesSize) : nullptr;
    const Integer imageSize = images ? images->Width() : 0;
    PaintUnreadButtons(c, images, imageSize);
    PaintBottomBar(c, images, imageSize);
}

void TDarvoMainStatePanel::PaintTopBar(TCanvas &c)
{
    c.Brush().SetColor(clWhite);
    c.FillRect(ClientRect());
    const TRect top = TopBarRect();
    c.Brush().SetColor(kDarvoNaviLooks.TopBarColor);
    c.FillRect(top);
    c.Brush().SetStyle(bsClear);
    c.Font().SetColor(clWhite);
    TRect caption = top;
    if (const TRect menu = MainMenuButtonRect(); !menu.IsEmpty())
        caption.Left = menu.Right;
    caption.Left += px(8);
    // The links after the caption, in the links' colour, each where a click finds it; they
    // keep their room when the unread buttons come, and a long caption is shortened.
    std::vector<std::pair<TDarvoMainState::TTopBarLink, QString>> links;
    if (!FState->AddLinkCaption().isEmpty())
        links.emplace_back(TDarvoMainState::tblAdd, FState->AddLinkCaption());
    if (FState->MarksLinksVisible()) {
        links.emplace_back(TDarvoMainState::tblMyMarks, QStringLiteral("Мои"));
        links.emplace_back(TDarvoMainState::tblAllMarks, QStringLiteral("Все"));
    }
    const Integer right = CurrUserStatusRect().IsEmpty() ? TopBarButtonsRight() : CurrUserStatusRect().Left;
    Integer linksWidth = 0;
    for (const auto &link : links)
        linksWidth += px(10) + c.TextWidth(link.second);
    QString title = FState->Caption();
    const Integer titleRoom = std::max<Integer>(0, right - caption.Left - linksWidth - px(2));
    if (c.TextWidth(title) > titleRoom) {
        while (!title.isEmpty() && c.TextWidth(title + QChar(0x2026)) > titleRoom)
            title.chop(1);
        title = title.isEmpty() ? QString() : title + QChar(0x2026);
    }
    c.DrawText(title, caption, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    c.Font().SetColor(TColor(0xF0E0D0));
    FTopBarLinks.clear();
    Integer x = caption.Left + c.TextWidth(title) + px(12);
    for (const auto &[link, text] : links) {
        const Integer w = c.TextWidth(text);
        if (x + w > right)
            break;
        const TRect r = Rect(x, top.Top + px(12), x + w, top.Bottom - px(12));
        TRect textRect = Rect(x, top.Top, x + w, top.Bottom);
        c.DrawText(text, textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        FTopBarLinks.emplace_back(link, r);
        x += w + px(10);
    }
    // The signed-in user's presence, read again at each paint.
    if (TBaseElement *me = FState->Navi()->Data().SignedInUser()) {
        if (!FCurrUserStatusImg)
            FCurrUserStatusImg = std::make_unique<TRFIImgUserStatus>(nullptr);
        FCurrUserStatusImg->updateElementStatus(me);
        FCurrUserStatusImg->DrawStatusIn(c, CurrUserStatusRect());
    }
}

void TDarvoMainStatePanel::PaintUnreadButtons(TCanvas &c, TCustomImageList *images, Integer imageSize)
{
    // The unread-messages and unread-notices buttons of the top bar: their pictures, centred,
    // the blue one and the yellow one in turn by the shared blink clock; the panel wakes at
    // the next change of phase while a button shows.
    const bool yellow = IsBlinkOnPhase(RFTickCount());
    const std::pair<TRect, const char *> unreadButtons[] = {
        {UnreadButtonRect(), yellow ? "SVG_BLINK_MSG_YELLOW" : "SVG_BLINK_MSG_BLUE"},
        {UnreadNoticeButtonRect(), yellow ? "SVG_ICON_BLINK_FORUMS_YELLOW" : "SVG_ICON_BLINK_FORUMS_BLUE"}};
    const bool blinking = !unreadButtons[0].first.IsEmpty() || !unreadButtons[1].first.IsEmpty();
    if (blinking && !FBlinkTimer->Enabled()) {
        FBlinkTimer->SetInterval(static_cast<Cardinal>(std::max(1, GetBlinkPhaseTimeout())));
        FBlinkTimer->SetEnabled(true);
    } else if (!blinking) {
        FBlinkTimer->SetEnabled(false);
    }
    const std::pair<TRect, const char *> menuButtons[] = {{MainMenuButtonRect(), "SVG_MAIN_MENU_WHITE"},
                                                          {StatusMenuButtonRect(), "SVG_DOTS_MENU_WHITE"}};
    for (const auto &[button, image] : menuButtons) {
        const Integer index = images && !button.IsEmpty() ? GetResourceImageIndex(QLatin1String(image), 0, FImagesSize) : -1;
        if (index < 0)
            continue;
        const Integer x = (button.Left + button.Right - imageSize) / 2, y = (button.Top + button.Bottom - imageSize) / 2;
        DrawImageIn(c, images, index, Rect(x, y, x + imageSize, y + imageSize), dsNormal, 255);
    }
    for (const auto &[button, image] : unreadButtons) {
        const Integer index = images && !button.IsEmpty() ? GetResourceImageIndex(QLatin1String(image), 0, FImagesSize) : -1;
        if (index < 0)
            continue;
        const Integer x = (button.Left + button.Right - imageSize) / 2, y = (button.Top + button.Bottom - imageSize) / 2;
        DrawImageIn(c, images, index, Rect(x, y, x + imageSize, y + imageSize), dsNormal, 255);
    }
}

void TDarvoMainStatePanel::PaintBottomBar(TCanvas &c, TCustomImageList *images, Integer imageSize)
{
    // The bottom bar: each button its picture over a small caption, a gap between buttons so
    // that neighbours never touch, the caption cut with "..." inside its own cell only.
    const Integer gap = px(kDarvoNaviLooks.BottomButtonGap);
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(kDarvoNaviLooks.TopBarColor);
    c.FillRect(Rect(0, ClientHeight() - px(kDarvoNaviLooks.BottomBarHeight), ClientWidth(), ClientHeight()));
    // One type for every caption: the largest (down to 7 at 96 dpi) at which each fits its
    // cell, so that no caption is drawn smaller than its neighbours.
    Integer captionHeight = kDarvoNaviLooks.BottomCaptionHeight;
    for (TDarvoMainStateKind k : DarvoBottomBarStates) {
        const TRect r = BottomButtonRect(k);
        if (r.IsEmpty())
            continue;
        const Integer room = r.Width() - gap - 2 * px(1);
        for (; captionHeight > 7; --captionHeight) {
            c.Font().SetHeight(-px(captionHeight));
            if (c.TextWidth(DarvoMainStateCaption(k)) <= room)
                break;
        }
    }
    c.Font().SetHeight(-px(captionHeight));
    for (TDarvoMainStateKind k : DarvoBottomBarStates) {
        TRect r = BottomButtonRect(k);
        if (r.IsEmpty())
            continue;
        r.Left += gap / 2;
        r.Right -= gap - gap / 2;
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(k == FState->MainStateKind() ? kDarvoNaviLooks.BottomDownColor : kDarvoNaviLooks.TopBarColor);
        c.FillRect(r);
        const Integer top = r.Top + px(kDarvoNaviLooks.BottomImageTop);
        if (images) {
            const Integer index = GetResourceImageIndex(QLatin1String(DarvoMainStateInfo(k).Image), 0, FImagesSize);
            // The shared set draws its vector pictures with their transparency through the
            // stretching path; a plain list draw would fill the cell.
            const Integer x = (r.Left + r.Right - imageSize) / 2;
            if (index >= 0)
                DrawImageIn(c, images, index, Rect(x, top, x + imageSize, top + imageSize), dsNormal, 255);
        }
        c.Brush().SetStyle(bsClear);
        c.Font().SetColor(clWhite);
        TRect t = r;
        t.Top = top + (imageSize > 0 ? imageSize : px(kDarvoNaviLooks.BottomImageSize)) + px(2);
        t.Left += px(1);
        t.Right -= px(1);
        t.Bottom -= px(2);
        c.DrawText(DarvoMainStateCaption(k), t, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
}

void TDarvoMainStatePanel::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TCustomControl::MouseDown(aButton, aShift, aX, aY);
    if (aButton != mbLeft || (aShift & ssDouble))
        return;
    FLastDown = Point(aX, aY);
    // The two menus drop down under their buttons.
    for (const bool status : {false, true}) {
        const TRect button = status ? StatusMenuButtonRect() : MainMenuButtonRect();
        TDarvoManager *manager = DarvoManager();
        if (!manager || !PtInRect(button, FLastDown))
            continue;
        TPopupMenu *menu = status ? manager->StatusMenu() : manager->MainMenu();
        if (!menu)
            return;
        const TPoint at = ClientToScreen(Point(button.Left, button.Bottom));
        menu->PopupComponent = this;
        menu->Popup(at.X, at.Y);
        return;
    }
    if (PtInRect(UnreadButtonRect(), FLastDown)) {
        FState->OnUnreadButtonClick();
        return;
    }
    for (const auto &[link, rect] : FTopBarLinks)
        if (PtInRect(rect, FLastDown)) {
            // The click may change the state, which paints the links anew.
            const TDarvoMainState::TTopBarLink clicked = link;
            FState->OnTopBarLinkClick(clicked);
            return;
        }
    if (PtInRect(UnreadNoticeButtonRect(), FLastDown)) {
        FState->OnUnreadNoticeButtonClick();
        return;
    }
    for (TDarvoMainStateKind k : DarvoBottomBarStates)
        if (PtInRect(BottomButtonRect(k), FLastDown)) {
            FState->OnMainTabClick(k);
            return;
        }
}
