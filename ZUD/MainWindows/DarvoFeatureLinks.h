#pragma once
// What the main windows' manager, its menus and navigations ask of the features built apart
// from them, one small interface per feature: the pages' views, the places they open, the
// unread counts and reminders, the tab histories, the program's own commands, a channel's
// page, the contact list. Every method is pure: a provider that forgets one does not build.
// The program provides all of them in one object (program/ProgramMainWindowLinks.cpp); a
// test or a tool provides the few it watches. The manager holds them in TDarvoManagerLinks.
//
// What the main windows do themselves when a provider has nothing of its own to add (open a
// section, copy a page's inner link, ask a line of text) is a function below the holder, for
// a provider to call. Main thread only.
#include "ZUD/Catalog/DarvoMainStates.h"
#include "TCPClient/UserStatus.h"
#include "platform/WinTypes.h"

#include <QString>

#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

class TBaseCatalogClient;
class TBaseElement;
class TBaseGroup;
class TComponent;
class TDarvoNaviData;
class TDarvoViewFactory;
struct TDarvoOrgLists;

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

// The pages' content views and what the navigation reads of other features.
class TDarvoViewLinks
{
public:
    virtual ~TDarvoViewLinks() = default;
    // Makes the view of every page kind that has one.
    virtual TDarvoViewFactory *ViewFactory() = 0;
    virtual const TDarvoNaviData *NaviData() = 0;
    // The catalogue client (the organisation's settings elements); nullptr before sign-in.
    virtual TBaseCatalogClient *CatalogClient() = 0;
    // The local element standing for a page without a real one ("Поиск", "Домашняя страница").
    virtual TBaseElement *FakeElement(const QString &aName) = 0;
    // The main window was made: the unread messages are recounted for it after 300 ms, the
    // unread notices after 500 ms.
    virtual void MainWindowCreated() = 0;
};

// The places the windows and menus open.
class TDarvoOpenLinks
{
public:
    virtual ~TDarvoOpenLinks() = default;
    // Opens the element's conversation in the tabbed conversation window.
    virtual void OpenConversation(TBaseElement *aElement) = 0;
    // The program's inner links ("kyt://..."): true when the address was one and was taken.
    virtual bool OpenInnerLink(const QString &aUrl) = 0;
    // The one opener of every outside address (home page and menu links).
    virtual void OpenUrl(const QString &aUrl) = 0;
    // Runs a named action ("actShowSIPPhone").
    virtual void RunAction(const QString &aName) = 0;
    // The main window's main state, when the window exists, and the window to the front.
    virtual void ShowMainState(TDarvoMainStateKind aKind) = 0;
    // The inner link of a page (kind none: the main window's main state's section) to the
    // clipboard; a place without an address leaves the clipboard as it was.
    virtual void CopyInnerLink(TDarvoSubStateKind aKind, TBaseElement *aElement) = 0;
    // The web page that creates 1 a channel of an organisation, 2 of a community, 3 an
    // organisation, 4 a community.
    virtual void OpenCreatePage(Integer aWhat) = 0;
    virtual void ShowGlobalSearch() = 0;
    // The home page's menu links (caption, address), in order.
    virtual std::vector<std::pair<QString, QString>> HomePageMenuLinks() = 0;
};

// The unread counts and the marks' due reminders the badges show.
class TDarvoUnreadLinks
{
public:
    virtual ~TDarvoUnreadLinks() = default;
    virtual Integer ElementsWithExpiredReminders() = 0;
    // The one element with expired reminders when exactly one has them.
    virtual TBaseElement *OnlyElementWithExpiredReminders() = 0;
    // Marks with expired reminders: the current user's, or all.
    virtual Integer ExpiredReminderMarks(bool aOnlyMine) = 0;
    virtual Integer ImportantNotifications() = 0;
    virtual Integer ImportantUnreadNotices() = 0;
    // Unread private messages per user (the badge of a hot-bar popup row).
    virtual std::vector<std::pair<TBaseElement *, Integer>> UsersWithUnread() = 0;
    // The channels that have important unread notices.
    virtual std::vector<TBaseElement *> ChannelsWithImportantUnread() = 0;
    // Marks a notice read by the current user; the number of notices that changed.
    virtual Integer MarkNoticeRead(TComponent *aSender, TBaseElement *aForum, Cardinal aSerID, Cardinal aNumID, Int64 aDate) = 0;
};

// The conversations and channels last made active.
class TDarvoTabHistoryLinks
{
public:
    virtual ~TDarvoTabHistoryLinks() = default;
    // Newest first.
    virtual std::vector<TBaseElement *> ConversationHistory() = 0;
    virtual std::vector<TBaseElement *> ChannelHistory() = 0;
    virtual void SetLastActiveConversation(TBaseElement *aElement) = 0;
    virtual void SetLastActiveChannel(TBaseElement *aElement) = 0;
    // Keeps both histories in the settings file.
    virtual void StoreTabHistories() = 0;
};

// The program's own commands and questions the main and status menus reach.
class TDarvoAppLinks
{
public:
    virtual ~TDarvoAppLinks() = default;
    virtual TDarvoUpdateState UpdateState() = 0;
    virtual void RunAppUpdate() = 0;
    virtual void ShowAbout() = 0;
    virtual void ShowSettings(Integer aPage) = 0;
    // Asks for a complete close with the reason (forgetting the saved sign-in first when
    // asked); the program ends when it is granted.
    virtual void TotalExit(const QString &aReason, bool aForgetSignIn) = 0;
    // The own presence from the status menu (aEverywhere: offline on every device).
    virtual void SetOwnStatus(TUserStatus aStatus, bool aEverywhere) = 0;
    // The organisation receiver's lists; false for a demo user or without a current user.
    virtual bool OrganisationLists(TDarvoOrgLists &aLists) = 0;
    // The commands of the notification-area icon's menu that the main menu repeats, shown
    // ones only, in the tray menu's order: a desktop without a tray still reaches each of
    // them from the windows. None without a contacts window.
    virtual std::vector<TDarvoTrayMenuEntry> TrayMenuEntries() = 0;
    // Runs the tray menu's command of that name as its own click does.
    virtual void RunTrayMenuEntry(const QString &aName) = 0;
    // A line of text asked of the user; false when cancelled.
    virtual bool AskText(const QString &aCaption, const QString &aPrompt, QString &aText) = 0;
    virtual void ShowMessage(const QString &aText) = 0;
};

// What a channel's page menu does with the channel.
class TDarvoChannelLinks
{
public:
    virtual ~TDarvoChannelLinks() = default;
    // Its reading scheme and whether the user follows it.
    virtual bool HardReadingScheme(TBaseElement *aElement) = 0;
    virtual void SetHardReadingScheme(TBaseElement *aElement, bool aHard) = 0;
    virtual bool FollowsChannel(TBaseElement *aElement) = 0;
    virtual void Unsubscribe(TBaseElement *aElement) = 0;
    virtual void Subscribe(TBaseElement *aElement) = 0;
    // A mark folder for the element under the marks view's selected folder; the reason of
    // a failure, empty on success.
    virtual QString CreateMarksFolder(TBaseElement *aElement, const QString &aName) = 0;
};

// The contact list behind the contact-list popup: groups, the "tell me when online" tag,
// the moves.
class TDarvoContactListLinks
{
public:
    virtual ~TDarvoContactListLinks() = default;
    virtual bool ContactGroupExists(const QString &aName) = 0;
    virtual void AddContactGroup(const QString &aName) = 0;
    // The contact group of the shown list the popup was opened on; nullptr when it was
    // opened on something else or the group is gone.
    virtual TBaseGroup *MenuContactGroup() = 0;
    // Whether the contacts window keeps the tag object, and the user's tag.
    virtual bool InformOnlineState(TBaseElement *aUser, bool &aChecked) = 0;
    virtual void ToggleInformOnline(TBaseElement *aUser) = 0;
    virtual void MoveContactToOtherGroup(TBaseElement *aUser) = 0;
    // The user or group the popup was opened on leaves the list.
    virtual void DeleteFromContacts() = 0;
    virtual bool ComplaintsAvailable() = 0;
    virtual void ComplainAbout(TBaseElement *aUser) = 0;
    // Bit 0 up, bit 1 to the top, bit 2 down and to the end.
    virtual Integer ContactGroupMoves(TBaseGroup *aGroup) = 0;
    // 0 top, 1 up, 2 down, 3 end.
    virtual void MoveContactGroup(TBaseGroup *aGroup, Integer aWhere) = 0;
    virtual void SetGroupStyle(TBaseGroup *aGroup) = 0;
};

// Every feature: what the program provides.
class TAllDarvoManagerLinks : public TDarvoViewLinks,
                              public TDarvoOpenLinks,
                              public TDarvoUnreadLinks,
                              public TDarvoTabHistoryLinks,
                              public TDarvoAppLinks,
                              public TDarvoChannelLinks,
                              public TDarvoContactListLinks
{
};

// What the manager holds: for each feature the provider put in, or nothing where a part is
// not in this build (a library's own test, a tool); a call of an absent feature does nothing
// and answers as "not there" (no view, no element, 0, false). The provider stays its
// caller's and outlives every manager and window that holds it.
class TDarvoManagerLinks
{
    // Each feature's place, in one list: the constructor fills them, Complete asks them.
    template <class TSelf>
    static auto SlotsOf(TSelf &aSelf)
    {
        return std::tie(aSelf.Views, aSelf.Open, aSelf.Unread, aSelf.TabHistory, aSelf.App, aSelf.Channel, aSelf.ContactList);
    }
    // A provider goes into the places of the features it implements.
    template <class TFeature, class T>
    static void PutIn(TFeature *&aSlot, T *aProvider)
    {
        if constexpr (std::is_base_of_v<TFeature, T>)
            aSlot = aProvider;
    }

public:
    TDarvoManagerLinks() = default;
    // Puts aProvider in for every feature it implements.
    template <class T>
    explicit TDarvoManagerLinks(T &aProvider)
    {
        T *p = &aProvider;
        std::apply([p](auto *&...aSlot) { (PutIn(aSlot, p), ...); }, SlotsOf(*this));
    }
    // Every feature has its provider (the program's links).
    bool Complete() const
    {
        return std::apply([](auto *...aSlot) { return (... && (aSlot != nullptr)); }, SlotsOf(*this));
    }

    TDarvoViewLinks *Views = nullptr;
    TDarvoOpenLinks *Open = nullptr;
    TDarvoUnreadLinks *Unread = nullptr;
    TDarvoTabHistoryLinks *TabHistory = nullptr;
    TDarvoAppLinks *App = nullptr;
    TDarvoChannelLinks *Channel = nullptr;
    TDarvoContactListLinks *ContactList = nullptr;

    // The calls of the manager, the menus and the windows, each to its feature's provider.
    TDarvoViewFactory *ViewFactory() { return Views ? Views->ViewFactory() : nullptr; }
    const TDarvoNaviData *NaviData() { return Views ? Views->NaviData() : nullptr; }
    TBaseCatalogClient *CatalogClient() { return Views ? Views->CatalogClient() : nullptr; }
    TBaseElement *FakeElement(const QString &aName) { return Views ? Views->FakeElement(aName) : nullptr; }
    void MainWindowCreated() { if (Views) Views->MainWindowCreated(); }

    void OpenConversation(TBaseElement *aElement) { if (Open) Open->OpenConversation(aElement); }
    bool OpenInnerLink(const QString &aUrl) { return Open && Open->OpenInnerLink(aUrl); }
    void OpenUrl(const QString &aUrl) { if (Open) Open->OpenUrl(aUrl); }
    void RunAction(const QString &aName) { if (Open) Open->RunAction(aName); }
    void ShowMainState(TDarvoMainStateKind aKind) { if (Open) Open->ShowMainState(aKind); }
    void CopyInnerLink(TDarvoSubStateKind aKind, TBaseElement *aElement) { if (Open) Open->CopyInnerLink(aKind, aElement); }
    void OpenCreatePage(Integer aWhat) { if (Open) Open->OpenCreatePage(aWhat); }
    void ShowGlobalSearch() { if (Open) Open->ShowGlobalSearch(); }
    std::vector<std::pair<QString, QString>> HomePageMenuLinks()
    {
        return Open ? Open->HomePageMenuLinks() : std::vector<std::pair<QString, QString>>();
    }

    Integer ElementsWithExpiredReminders() { return Unread ? Unread->ElementsWithExpiredReminders() : 0; }
    TBaseElement *OnlyElementWithExpiredReminders() { return Unread ? Unread->OnlyElementWithExpiredReminders() : nullptr; }
    Integer ExpiredReminderMarks(bool aOnlyMine) { return Unread ? Unread->ExpiredReminderMarks(aOnlyMine) : 0; }
    Integer ImportantNotifications() { return Unread ? Unread->ImportantNotifications() : 0; }
    Integer ImportantUnreadNotices() { return Unread ? Unread->ImportantUnreadNotices() : 0; }
    std::vector<std::pair<TBaseElement *, Integer>> UsersWithUnread()
    {
        return Unread ? Unread->UsersWithUnread() : std::vector<std::pair<TBaseElement *, Integer>>();
    }
    std::vector<TBaseElement *> ChannelsWithImportantUnread()
    {
        return Unread ? Unread->ChannelsWithImportantUnread() : std::vector<TBaseElement *>();
    }
    Integer MarkNoticeRead(TComponent *aSender, TBaseElement *aForum, Cardinal aSerID, Cardinal aNumID, Int64 aDate)
    {
        return Unread ? Unread->MarkNoticeRead(aSender, aForum, aSerID, aNumID, aDate) : 0;
    }

    std::vector<TBaseElement *> ConversationHistory()
    {
        return TabHistory ? TabHistory->ConversationHistory() : std::vector<TBaseElement *>();
    }
    std::vector<TBaseElement *> ChannelHistory() { return TabHistory ? TabHistory->ChannelHistory() : std::vector<TBaseElement *>(); }
    void SetLastActiveConversation(TBaseElement *aElement) { if (TabHistory) TabHistory->SetLastActiveConversation(aElement); }
    void SetLastActiveChannel(TBaseElement *aElement) { if (TabHistory) TabHistory->SetLastActiveChannel(aElement); }
    void StoreTabHistories() { if (TabHistory) TabHistory->StoreTabHistories(); }

    TDarvoUpdateState UpdateState() { return App ? App->UpdateState() : TDarvoUpdateState(); }
    void RunAppUpdate() { if (App) App->RunAppUpdate(); }
    void ShowAbout() { if (App) App->ShowAbout(); }
    void ShowSettings(Integer aPage) { if (App) App->ShowSettings(aPage); }
    void TotalExit(const QString &aReason, bool aForgetSignIn) { if (App) App->TotalExit(aReason, aForgetSignIn); }
    void SetOwnStatus(TUserStatus aStatus, bool aEverywhere) { if (App) App->SetOwnStatus(aStatus, aEverywhere); }
    bool OrganisationLists(TDarvoOrgLists &aLists) { return App && App->OrganisationLists(aLists); }
    std::vector<TDarvoTrayMenuEntry> TrayMenuEntries() { return App ? App->TrayMenuEntries() : std::vector<TDarvoTrayMenuEntry>(); }
    void RunTrayMenuEntry(const QString &aName) { if (App) App->RunTrayMenuEntry(aName); }
    bool AskText(const QString &aCaption, const QString &aPrompt, QString &aText)
    {
        return App && App->AskText(aCaption, aPrompt, aText);
    }
    void ShowMessage(const QString &aText) { if (App) App->ShowMessage(aText); }

    bool HardReadingScheme(TBaseElement *aElement) { return Channel && Channel->HardReadingScheme(aElement); }
    void SetHardReadingScheme(TBaseElement *aElement, bool aHard) { if (Channel) Channel->SetHardReadingScheme(aElement, aHard); }
    bool FollowsChannel(TBaseElement *aElement) { return Channel && Channel->FollowsChannel(aElement); }
    void Unsubscribe(TBaseElement *aElement) { if (Channel) Channel->Unsubscribe(aElement); }
    void Subscribe(TBaseElement *aElement) { if (Channel) Channel->Subscribe(aElement); }
    QString CreateMarksFolder(TBaseElement *aElement, const QString &aName)
    {
        return Channel ? Channel->CreateMarksFolder(aElement, aName) : QStringLiteral("нет пометок");
    }

    bool ContactGroupExists(const QString &aName) { return ContactList && ContactList->ContactGroupExists(aName); }
    void AddContactGroup(const QString &aName) { if (ContactList) ContactList->AddContactGroup(aName); }
    TBaseGroup *MenuContactGroup() { return ContactList ? ContactList->MenuContactGroup() : nullptr; }
    bool InformOnlineState(TBaseElement *aUser, bool &aChecked) { return ContactList && ContactList->InformOnlineState(aUser, aChecked); }
    void ToggleInformOnline(TBaseElement *aUser) { if (ContactList) ContactList->ToggleInformOnline(aUser); }
    void MoveContactToOtherGroup(TBaseElement *aUser) { if (ContactList) ContactList->MoveContactToOtherGroup(aUser); }
    void DeleteFromContacts() { if (ContactList) ContactList->DeleteFromContacts(); }
    bool ComplaintsAvailable() { return ContactList && ContactList->ComplaintsAvailable(); }
    void ComplainAbout(TBaseElement *aUser) { if (ContactList) ContactList->ComplainAbout(aUser); }
    Integer ContactGroupMoves(TBaseGroup *aGroup) { return ContactList ? ContactList->ContactGroupMoves(aGroup) : 0; }
    void MoveContactGroup(TBaseGroup *aGroup, Integer aWhere) { if (ContactList) ContactList->MoveContactGroup(aGroup, aWhere); }
    void SetGroupStyle(TBaseGroup *aGroup) { if (ContactList) ContactList->SetGroupStyle(aGroup); }
};

// --- what the main windows do themselves, for a provider to call

// The fake element of that name made when the catalogue client was announced; made from
// aClient on first need by a manager made after that.
TBaseElement *DarvoFakeElement(const QString &aName, TBaseCatalogClient *aClient);
// The home page's menu links of the manager's home page settings.
std::vector<std::pair<QString, QString>> DarvoHomePageMenuLinks();
// The main window's global search, on the tab its navigation suggests.
void ShowDarvoMainGlobalSearch();
// The main window's main state and the window to the front; nothing without the window.
void ShowDarvoMainState(TDarvoMainStateKind aKind);
void CopyDarvoInnerLink(TDarvoSubStateKind aKind, TBaseElement *aElement);
// The create page in the main window's browser page, over aHomeElement ("Домашняя страница").
void OpenDarvoCreatePage(Integer aWhat, TBaseElement *aHomeElement);
// The input and message dialogs over the active window.
bool DarvoAskText(const QString &aCaption, const QString &aPrompt, QString &aText);
void DarvoShowMessage(const QString &aText);
// A channel followed through the presence object (nothing without one).
bool DarvoFollowsChannel(TBaseElement *aElement);
void DarvoFollowChannel(TBaseElement *aElement, bool aFollow);
