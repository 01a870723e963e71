// What the main windows' manager asks of the program (its links, the catalogue pages and
// the views' factory), and the main-window page switches of the shell's links.
#include "program/ProgramLinks.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "program/ProgramWebDav.h"

#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "TCPClient/RegContainer.h"
#include "TCPClient/UnitOnlineObj.h"
#include "TCPClient/UserStatus.h"
#include "ZUD/Messages/Data/MsgManager.h"
#include "ZUD/Messages/Data/SendingController.h"
#include "ZUD/Messages/Data/UnreadMsgsIndicator.h"
#include "ZUD/Messages/MsgActions.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "SDK/Presentity.h"
#include "ZUD/UIServices/FeatureActions.h"
#include "ZUD/UIServices/InnerLinks.h"
#include "SDK/TextUtils.h"
#include "SDK/ThreadDictCount.h"
#include "ZUD/CatalogViews/Data/DarvoCatalogRcv.h"
#include "ZUD/CatalogViews/DarvoMsgResultList.h"
#include "ZUD/CatalogViews/MonsterFilterCatalog.h"
#include "ZUD/CatalogViews/CatalogViewer.h"
#include "ZUD/CatalogViews/FormPhoneContact.h"
#include "ZUD/CatalogViews/FormCatalogue.h"
#include "ZUD/CatalogViews/FormGroupEdit.h"
#include "ZUD/Shell/FormGetFolder.h"
#include "ZUD/Catalog/ElementLists.h"
#include "ZUD/CatalogWindows/StoredLayouts.h"
#include "ZUD/CatalogWindows/FormHistory.h"
#include "ZUD/CatalogWindows/FormTypeLiveMsg.h"
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Boards/Data/UnreadController.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/SendPassLink.h"
#include "ZUD/Boards/Data/WebApiControoler.h"
#include "ZUD/Marks/Data/ControlMarks.h"
#include "ZUD/Tasks/TasksServices.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/UIServices/KYTManager.h"
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "ZUD/Telephony/SipPhoneActions.h"
#include "ZUD/Telephony/TelephonyServices.h"
#include "SDK/Windows/ConversationView.h"
#include "ZUD/Shell/FormBlackList.h"
#include "ZUD/Shell/FormKYTParams.h"
#include "program/ProgramParamsSaved.h"
#include "program/ProgramSounds.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/FormSetStyleForGroup.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/KYTMDarvoManager.h"
#include "ZUD/Shell/LogReport.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/MainWindows/DarvoMenus.h"
#include "ZUD/Boards/Data/AutoUpdater.h"
#include "ZUD/UIServices/KytLinks.h"
#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include "platform/Messages.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "platform/ui/Screen.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/WindowServices.h"
#include "program/ProgramHistory.h"
#include "program/ProgramNoteMenus.h"
#include "program/ProgramMarks.h"
#include "program/ProgramTasks.h"
#include "ZUD/Marks/FormNotepad.h"
#include "ZUD/Marks/PublicFiles.h"
#include "program/ProgramNaviData.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/UIServices/DarvoMsgTabs.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/FormDarvoTabs.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/MonsterMsgMenu.h"
#include "ZUD/MainWindows/MonsterViews.h"

#include <algorithm>


// What the main windows' manager asks of the rest of the program: a conversation opens in
// the history window while there is no tabbed conversation window.
// The main window's catalogue pages (sub-states 11 to 14): the catalogue views' page as the
// navigation knows a page. Each reload hands it its extra parameters (tab and search text).
class TProgramCatalogPage : public TMonsterFilterCatalog, public TDarvoPageView
{
public:
    TProgramCatalogPage(TWinControl *aParent, TCatalogPageKind aKind) : TMonsterFilterCatalog(aParent, aKind)
    {
        OnFillDefault = TEvent<TCatalogPageKind, std::vector<TBaseElement *> *>(
            [](TCatalogPageKind aKind, std::vector<TBaseElement *> *aList) {
                if (TPresentity *presentity = GetPresentity()) {
                    if (aKind == cpkAddChannel)
                        presentity->fillNotMyLines(*aList);
                    else if (aKind == cpkAddApp)
                        presentity->fillNotMyApps(*aList);
                }
            });
        OnElementClick = TEvent<TBaseElement *>(this, &TProgramCatalogPage::ElementClicked);
    }
    bool IsPagedView() const override { return false; }
    TBaseElement *SelectedElement() const override { return FElement; }
    void SetSelectedElement(TBaseElement *aElement) override { FElement = aElement; }
    void setExParams(const QString &aParams) override { reloadCurrPageExParams(aParams); }
    void NeedReloadAll() override {}

private:
    void ElementClicked(TBaseElement *aElement)
    {
        if (!aElement)
            return;
        if (Kind() == cpkAddChannel && (aElement->CatID() == kUsersCatalogID || aElement->CatID() == 4)) {
            ::ShowMainFormPage(bmskLines, bsskLines, aElement, QString(), false);
            return;
        }
        if (Kind() == cpkSearhInCatalog && WhatSearchPage() != cpwUsers) {
            ::ShowMainFormPage(bmskContacts, WhatSearchPage() == cpwOrgs ? bsskMessages : bsskLines, aElement,
                               QStringLiteral("runSearch=") + EscapeKeyListValue(SearchText()), false);
            return;
        }
        AskRunActionWithElement(aElement, 1);
    }
    TBaseElement *FElement = nullptr;
};

// The navigation's views: the catalogue pages from the catalogue views, the rest as the
// main window makes them.
class TProgramViewFactory : public TDarvoViewFactory
{
public:
    explicit TProgramViewFactory(TDarvoViewFactory *aOthers) : FOthers(aOthers) {}
    TWinControl *MakeView(TDarvoSubStateKind aKind, TWinControl *aParent) override
    {
        if (aKind >= bsskGlobalCat && aKind <= bsskGlobalAddApps)
            return new TProgramCatalogPage(aParent, static_cast<TCatalogPageKind>(aKind - bsskGlobalCat));
        if (aKind == bsskWebDav)
            return new TProgramWebDavView(aParent);
        return FOthers->MakeView(aKind, aParent);
    }

private:
    TDarvoViewFactory *FOthers;
};

class TProgramDarvoLinks : public TAllDarvoManagerLinks
{
public:
    explicit TProgramDarvoLinks(TProgramLinks *aLinks) : FLinks(aLinks), FViewFactory(&FMonsterViews) {}
    TDarvoViewFactory *ViewFactory() override { return &FViewFactory; }
    const TDarvoNaviData *NaviData() override { return &ProgramNaviData(); }
    TBaseElement *FakeElement(const QString &aName) override { return DarvoFakeElement(aName, CatalogClient()); }
    void MainWindowCreated() override
    {
        if (TUnreadController *u = GetUnreadController()) {
            u->ScheduleUpdateNewMessagesHashSet(300);
            u->ScheduleFullNoticeRecount(500);
        }
    }
    TBaseCatalogClient *CatalogClient() override
    {
        TKYTForm *form = KYTForm();
        return form ? form->CatalogClient() : nullptr;
    }
    // The main menu's root line, organisations and "my lists" come from the organisation
    // tree's receiver.
    bool OrganisationLists(TDarvoOrgLists &aLists) override
    {
        TDarvoCatalogRCV *rcv = GetDarvoCatalogRCV();
        TElementList root, orgs, lines;
        if (!rcv || !rcv->fillRootAndMyLists(root, orgs, lines))
            return false;
        const auto copy = [](TElementList &aFrom, std::vector<TBaseElement *> &aTo) {
            const TElementPtrList &list = aFrom.GetList();
            aTo.assign(list.begin(), list.end());
        };
        copy(root, aLists.RootLines);
        copy(orgs, aLists.Organisations);
        copy(lines, aLists.Communities);
        aLists.CanCreateLines = rcv->RootElementOptIsWeCanCreateNewLines();
        return true;
    }
    // The marks view's new folder goes to the marks store (under the element itself).
    QString CreateMarksFolder(TBaseElement *aElement, const QString &aName) override
    {
        TControlMarks *marks = ControlMarks();
        if (!marks)
            return QStringLiteral("нет пометок");
        QString error;
        marks->CreateMarkFolder(aName, aElement, nullptr, error);
        return error;
    }
    // Every user with unread messages, read under the dictionary's lock, and his count.
    std::vector<std::pair<TBaseElement *, Integer>> UsersWithUnread() override
    {
        std::vector<std::pair<TBaseElement *, Integer>> result;
        TUnreadController *u = GetUnreadController();
        TBaseCatalogClient *client = CatalogClient();
        if (!u || !client)
            return result;
        std::vector<std::pair<Integer, Integer>> counts;
        auto *d = u->Messages().LockList();
        for (const auto &[id, count] : *d)
            if (count > 0)
                counts.emplace_back(id, count);
        u->Messages().UnlockList();
        for (const auto &[id, count] : counts)
            if (TBaseElement *e = client->GetElementByID(id, kUsersCatalogID))
                result.emplace_back(e, count);
        return result;
    }
    // The conversations and channels last made active, newest first.
    std::vector<TBaseElement *> ConversationHistory() override { return FConversations.ActiveOrderedList(); }
    std::vector<TBaseElement *> ChannelHistory() override { return FChannels.ActiveOrderedList(); }
    void SetLastActiveConversation(TBaseElement *aElement) override { FConversations.SetLastActiveElement(aElement); }
    void SetLastActiveChannel(TBaseElement *aElement) override { FChannels.SetLastActiveElement(aElement); }
    Integer MarkNoticeRead(TComponent *aSender, TBaseElement *aForum, Cardinal aSerID, Cardinal aNumID, Int64 aDate) override
    {
        TUnreadController *u = GetUnreadController();
        return u ? u->markNoticeAsReadByCurrUser(aSender, aForum, aSerID, aNumID, aDate) : 0;
    }
    Integer ImportantNotifications() override
    {
        TUnreadController *u = GetUnreadController();
        return u ? u->NewImportantNotifyCount() : 0;
    }
    // Every channel with important unread notices, read under the dictionary's lock.
    std::vector<TBaseElement *> ChannelsWithImportantUnread() override
    {
        std::vector<TBaseElement *> channels;
        TUnreadController *u = GetUnreadController();
        if (!u)
            return channels;
        auto *d = u->NoticesImportant().LockList();
        for (const auto &[element, count] : *d)
            if (count > 0 && element)
                channels.push_back(element);
        u->NoticesImportant().UnlockList();
        return channels;
    }
    Integer ImportantUnreadNotices() override
    {
        TUnreadController *u = GetUnreadController();
        if (!u)
            return 0;
        Integer n = 0;
        auto *d = u->NoticesImportant().LockList();
        for (const auto &entry : *d)
            n += std::max(0, entry.second);
        u->NoticesImportant().UnlockList();
        return n;
    }
    // A person's conversation opens through the message-window manager, which shows it in
    // the conversation window.
    void OpenConversation(TBaseElement *aElement) override
    {
        if (aElement && aElement->CatID() == kUsersCatalogID)
            OpenFormForUser(aElement->ElID(), false);
        else
            Log(QStringLiteral("OpenFormForUser %1: no conversation window for it").arg(aElement ? aElement->ElID() : 0));
    }
    // Every menu item and key names an action some list registers: a name none does is a
    // fault of the caller, logged as one.
    void RunAction(const QString &aName) override
    {
        if (!::RunExActionOnFocus(aName))
            Log(QStringLiteral("TDarvoManager: error: no action is registered as %1").arg(aName));
    }
    // Every address the organisation publishes goes through the program's one opener, which
    // rewrites the network's own addresses and refuses what it must not start.
    void OpenUrl(const QString &aUrl) override { OpenKytUrl(nullptr, aUrl); }
    bool OpenInnerLink(const QString &aUrl) override { return OpenDarvoInnerLink(aUrl); }
    void ShowMainState(TDarvoMainStateKind aKind) override { ShowDarvoMainState(aKind); }
    void CopyInnerLink(TDarvoSubStateKind aKind, TBaseElement *aElement) override { CopyDarvoInnerLink(aKind, aElement); }
    // In the main window's browser page, over the home page's element.
    void OpenCreatePage(Integer aWhat) override { OpenDarvoCreatePage(aWhat, FakeElement(QStringLiteral("Домашняя страница"))); }
    void ShowGlobalSearch() override { ShowDarvoMainGlobalSearch(); }
    std::vector<std::pair<QString, QString>> HomePageMenuLinks() override { return DarvoHomePageMenuLinks(); }
    bool AskText(const QString &aCaption, const QString &aPrompt, QString &aText) override
    {
        return DarvoAskText(aCaption, aPrompt, aText);
    }
    void ShowMessage(const QString &aText) override { DarvoShowMessage(aText); }
    // A channel is followed through the presence object.
    bool FollowsChannel(TBaseElement *aElement) override { return DarvoFollowsChannel(aElement); }
    void Unsubscribe(TBaseElement *aElement) override { DarvoFollowChannel(aElement, false); }
    void Subscribe(TBaseElement *aElement) override { DarvoFollowChannel(aElement, true); }
    void StoreTabHistories() override { ::StoreTabHistories(); }
    // --- the menus
    TDarvoUpdateState UpdateState() override
    {
        TDarvoUpdateState state;
        TAutoUpdater *updater = FLinks->AutoUpdater();
        if (!updater || !updater->GetAppHasUpdate())
            return state;
        state.Available = true;
        state.Important = updater->GetAppHasImportantUpdate(false);
        if (const Cardinal published = updater->Info().appUpdVerUxDate)
            state.PublishedSecondsAgo = std::max<Int64>(0, updater->Config().UnixClock() - static_cast<Int64>(published));
        return state;
    }
    void RunAppUpdate() override { FLinks->RunAppUpdate(TWindowServices::Current() ? Screen().ActiveForm() : nullptr); }
    void ShowAbout() override { FLinks->ShowAboutForm(); }
    // The complaint address is a setting of the signed-in user's organisation: read again
    // each time the menu asks, so a change of user or of the settings counts at once.
    bool ComplaintsAvailable() override
    {
        RefreshComplainUrl();
        return ::ComplaintsAvailable();
    }
    void ComplainAbout(TBaseElement *aUser) override
    {
        if (!aUser || aUser->CatID() != kUsersCatalogID)
            return;
        RefreshComplainUrl();
        const Integer id = aUser->ElID();
        if (TComplaintForm *form = ShowComplaintForm(id, ComplainUrl(), GetComplaintTypesXml(), GetLastMsgFromUser(id)))
            form->GoOnTop();
    }
    void ShowSettings(Integer aPage) override { FLinks->ShowParamsForm(aPage, 0); }
    // The tray menu is the contacts window's own: the main menu repeats its commands that
    // have no item of their own there, with the captions and visibility it has now.
    std::vector<TDarvoTrayMenuEntry> TrayMenuEntries() override
    {
        std::vector<TDarvoTrayMenuEntry> entries;
        auto *form = dynamic_cast<TFormContact *>(FLinks->FormContactForm());
        TExPopupMenu *tray = form ? form->PopupMenuDarvo : nullptr;
        if (!tray)
            return entries;
        // As the icon opens it: no control of a window under it.
        tray->PopupComponent = nullptr;
        if (tray->OnPopup)
            tray->OnPopup(tray);
        for (Integer i = 0; i < tray->Items()->Count(); ++i) {
            TMenuItem *item = tray->Items()->Items(i);
            item->InitiateAction();
            if (!item->Visible() || item->IsLine() || item->Count() > 0 || item->Caption().isEmpty() ||
                !RepeatedInMainMenu(item->Name))
                continue;
            const QString caption = item->Name == QLatin1String("miDarvoContacts") ? QStringLiteral("Окно контактов") : item->Caption();
            entries.push_back({item->Name, caption});
        }
        return entries;
    }
    void RunTrayMenuEntry(const QString &aName) override
    {
        auto *form = dynamic_cast<TFormContact *>(FLinks->FormContactForm());
        TExPopupMenu *tray = form ? form->PopupMenuDarvo : nullptr;
        TMenuItem *item = tray ? FindNamedMenuItem(tray, aName) : nullptr;
        if (item && item->Visible() && item->Enabled())
            item->Click();
        else
            Log(QStringLiteral("RunTrayMenuEntry %1: the tray menu does not offer it now").arg(aName));
    }
    // The main menu has its own items for the messages and the notifications (the submenus,
    // channels, search, settings and status, are left out as submenus). The marks list
    // ("Список пометок", every element with marks) is not one of its two marks pages.
    static bool RepeatedInMainMenu(const QString &aName)
    {
        static const char *const kOwnInMainMenu[] = {"miDarvoOpenMsgs", "miDarvoNotifications"}; // static: constant
        for (const char *own : kOwnInMainMenu)
            if (aName == QLatin1String(own))
                return false;
        return true;
    }
    // A channel's reading scheme is kept in the boards' hard-scheme presence object.
    bool HardReadingScheme(TBaseElement *aElement) override
    {
        TForumReadingHardScemesByOObj *schemes = GetForumReadingHardScemes();
        return schemes && aElement && schemes->getReadingSchemeIsHard(aElement);
    }
    void SetHardReadingScheme(TBaseElement *aElement, bool aHard) override
    {
        if (TForumReadingHardScemesByOObj *schemes = GetForumReadingHardScemes(); schemes && aElement)
            schemes->setReadingSchemeIsHard(aElement, aHard);
    }
    // The complete close of the menus' exits: the saved sign-in forgotten first when asked.
    void TotalExit(const QString &aReason, bool aForgetSignIn) override
    {
        TKYTForm *form = KYTForm();
        if (!form)
            return;
        if (aForgetSignIn) {
            if (TRegContainer *reg = form->Registration())
                reg->SetActiveTraderSeted(false);
            DeleteSavedPassword();
        }
        if (form->TotalCloseQuery(nullptr, false, aReason))
            Application().Terminate();
    }
    void SetOwnStatus(TUserStatus aStatus, bool aEverywhere) override
    {
        TContactList *list = FLinks->ContactList();
        if (!list || !FLinks->FormContactForm())
            return;
        if (aEverywhere)
            list->SetOfflineAll(true);
        else if (aStatus == usOffline)
            list->SetOffline(true);
        else
            list->SetOnLine(aStatus, true);
    }
    bool ContactGroupExists(const QString &aName) override
    {
        TContactList *list = FLinks->ContactList();
        return list && list->GetGroupByName(aName) != nullptr;
    }
    void AddContactGroup(const QString &aName) override
    {
        TContactList *list = FLinks->ContactList();
        if (!list)
            return;
        TBaseGroup *group = list->AddGroup(aName, 0);
        // The contacts window, when active, is told of the new group.
        if (TComponent *contacts = FLinks->FormContactForm(); contacts && group)
            if (auto *form = dynamic_cast<TCustomForm *>(contacts); form && Screen().ActiveForm() == form)
                PostMessage(form->Handle(), kDarvoNewContactGroupMsg, reinterpret_cast<WPARAM>(group), 0);
    }

    // The marks whose reminder is due: on the signed-in user's element, or on every element.
    Integer ExpiredReminderMarks(bool aOnlyMine) override { return std::max(0, GetAlarmMarksCount(aOnlyMine)); }
    Integer ElementsWithExpiredReminders() override { return static_cast<Integer>(ElementsWithDueReminders().size()); }
    TBaseElement *OnlyElementWithExpiredReminders() override
    {
        const std::vector<TBaseElement *> elements = ElementsWithDueReminders();
        return elements.size() == 1 ? elements.front() : nullptr;
    }
    // The contact-list popup's actions: the contacts window's list and handlers. The set's
    // extra object is a contact of the contacts tree (its only source).
    TBaseGroup *MenuContactGroup() override
    {
        TDragBaseObj *set = GetExActionDetectObj();
        return set ? ContactGroup(set->ExtendedActiveObject) : nullptr;
    }
    bool InformOnlineState(TBaseElement *aUser, bool &aChecked) override
    {
        TFormContact *form = ContactsForm();
        return form && aUser && form->InformWhenOnline(static_cast<Cardinal>(aUser->ElID()), aChecked);
    }
    void ToggleInformOnline(TBaseElement *aUser) override
    {
        if (TFormContact *form = ContactsForm(); form && aUser)
            form->ToggleInformWhenOnline(static_cast<Cardinal>(aUser->ElID()));
    }
    void MoveContactToOtherGroup(TBaseElement *aUser) override
    {
        TContactList *list = FLinks->ContactList();
        auto *user = dynamic_cast<TUserElement *>(aUser);
        if (!list || !user)
            return;
        auto *chooser = new TFormGetFolder();
        chooser->SetCaption(QStringLiteral("Выберите группу"));
        chooser->InitForm(list, nullptr, TFormGetFolder::CollectPeople({user}));
    }
    // The user or group the menu was opened on: the tree's contact, else the set's user.
    void DeleteFromContacts() override
    {
        TFormContact *form = ContactsForm();
        TContactList *list = FLinks->ContactList();
        TDragBaseObj *set = GetExActionDetectObj();
        if (!form || !list || !set)
            return;
        TBaseContact *contact = ContactOf(set->ExtendedActiveObject);
        if (!contact)
            if (auto *user = dynamic_cast<TUserElement *>(GetActiveElementOf(set)))
                contact = list->GetUserByID(static_cast<Cardinal>(user->ElID()));
        form->DeleteContact(contact);
    }
    Integer ContactGroupMoves(TBaseGroup *aGroup) override
    {
        TContactList *list = FLinks->ContactList();
        return list && aGroup ? static_cast<Integer>(list->getGroupAllowMoveActions(aGroup)) : 0;
    }
    void MoveContactGroup(TBaseGroup *aGroup, Integer aWhere) override
    {
        static constexpr TContactGroupMovingOperation kOps[] = {cgmoMoveTop, cgmoMoveUp, cgmoMoveDown, cgmoMoveBottom};
        TContactList *list = FLinks->ContactList();
        if (list && aGroup && aWhere >= 0 && aWhere < 4)
            list->runMoveGroupAction(aGroup, kOps[aWhere]);
    }
    void SetGroupStyle(TBaseGroup *aGroup) override
    {
        if (aGroup && FLinks->ContactList())
            ShowGroupStyleDialog(aGroup, FLinks->ContactList());
    }

private:
    TFormContact *ContactsForm() const { return dynamic_cast<TFormContact *>(FLinks->FormContactForm()); }
    // Every element with a due reminder, read under the dictionary's lock.
    static std::vector<TBaseElement *> ElementsWithDueReminders()
    {
        std::vector<TBaseElement *> elements;
        TMarksDataServices *set = TMarksDataServices::Current();
        if (!set)
            return elements;
        ForEachLocked(set->DueReminders, [&elements](TBaseElement *aElement, Integer aDue) {
            if (aDue > 0 && aElement)
                elements.push_back(aElement);
        });
        return elements;
    }
    // A contact of the shown list, checked against it (the object may be gone meanwhile).
    TBaseContact *ContactOf(void *aObject) const
    {
        TContactList *list = FLinks->ContactList();
        if (!list || !aObject)
            return nullptr;
        for (int i = 0; i < list->GroupsCount(); ++i) {
            TBaseGroup *group = list->GetGroupByIndex(i);
            if (static_cast<void *>(static_cast<TBaseContact *>(group)) == aObject)
                return group;
            for (TBaseUser *user : group->UserList())
                if (static_cast<void *>(static_cast<TBaseContact *>(user)) == aObject)
                    return user;
        }
        return nullptr;
    }
    TBaseGroup *ContactGroup(void *aObject) const { return dynamic_cast<TBaseGroup *>(ContactOf(aObject)); }

    TProgramLinks *FLinks;
    // The conversation, feed, marks, information, home and browser views.
    TMonsterViewFactory FMonsterViews;
    TProgramViewFactory FViewFactory;
    // The window services' shared tab histories, read from and kept in the member's settings
    // file (the conversation window reopens the tabs kept there).
    struct TSharedTabHistory
    {
        TStoreTabHisotyCnt *(*Get)();
        std::vector<TBaseElement *> ActiveOrderedList() const
        {
            TStoreTabHisotyCnt *h = Get();
            return h ? h->ActiveOrderedList() : std::vector<TBaseElement *>();
        }
        void SetLastActiveElement(TBaseElement *aElement) const
        {
            if (TStoreTabHisotyCnt *h = Get())
                h->SetLastActiveElement(aElement);
        }
    };
    TSharedTabHistory FConversations{&GetMessagesTabHistory};
    TSharedTabHistory FChannels{&GetForumsTabHistory};
};

TDarvoManagerLinks TProgramLinks::EnsureDarvoLinks()
{
    if (!FDarvoLinks)
        FDarvoLinks = std::make_unique<TProgramDarvoLinks>(this);
    return TDarvoManagerLinks(*FDarvoLinks);
}

void TProgramLinks::AcquireKYTMDarvoManager()
{
    ::AcquireKYTMDarvoManager();
    // The conversation views' search asks the network's search service too.
    if (TMainWindowsServices *set = TMainWindowsServices::Current()) {
        TMsgServerSearchLinks &search = set->MsgServerSearch;
        search.MakeResultList = [](TBaseElement *aElement) -> std::shared_ptr<TKYTMsgResultList> {
            return std::make_shared<TDarvoKYTMsgResultList>(aElement);
        };
        search.WordForm = [](TKYTMsgResultList &aList, const QString &aText) {
            auto *list = dynamic_cast<TDarvoKYTMsgResultList *>(&aList);
            return list ? list->SolrGetSnowbollWordAsync(aText) : QString();
        };
        search.SearchServer = [](TKYTMsgResultList &aList, const QString &aText, bool aIsMessages) {
            if (auto *list = dynamic_cast<TDarvoKYTMsgResultList *>(&aList))
                list->SearchBySolrAsync(list->Element(), aText, aIsMessages);
        };
    }
}

void TProgramLinks::ReleaseKYTMDarvoManager()
{
    ::ReleaseKYTMDarvoManager();
}

void TProgramLinks::NewMainWindowGoOnTop()
{
    if (TFormDarvoMain *form = DarvoMainForm())
        form->GoOnTop();
}

void TProgramLinks::ShowMainFormPage(TDarvoMainStateKind aMainState, TDarvoSubStateKind aSubState, TBaseElement *aElement,
                                     const QString &aParams, bool aKeepState)
{
    // The conversation history of a person (Shift+F4, a dialog link) shows in the history
    // window while it is the program's only full history of a conversation; the message
    // manager opens conversations to write in the main window (OpenConversation).
    if ((aMainState == bmskLastMsgs || aMainState == bmskNone) && aSubState == bsskMessages && aElement && FHistoryWindow &&
        FHistoryWindow->ShowConversation(aElement))
        return;
    // Every other page opens in the main window (it needs the windows and the manager, made
    // with the contacts window).
    if (TWindowServices::Current() && DarvoManager()) {
        ::ShowMainFormPage(aMainState, aSubState, aElement, aParams, aKeepState);
        return;
    }
    Log(QStringLiteral("ShowMainFormPage %1/%2: no main window without a user interface").arg(aMainState).arg(aSubState));
}

Integer TProgramLinks::UnreadNoticesFor(TBaseElement *aChannel)
{
    TUnreadController *unread = GetUnreadController();
    if (!unread)
        return -1;
    Integer important = 0;
    return unread->getCountNoticesFor(aChannel, important);
}

Integer TProgramLinks::ForumIndicationsImage(Integer aFirstCount, Integer aSecondCount, bool aLarge)
{
    return MakeForumIndicationsBitmap(aFirstCount, aSecondCount, aLarge);
}
