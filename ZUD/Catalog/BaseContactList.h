#pragma once
// The contact list as data: the user's groups (folders) in display order, the users in
// them, the user objects that belong to no group, the current user's own entry, the list
// file ("profile.dat" in the user's settings folder), its text form, the merge with the
// copy the server keeps, the black list and the clean-up of the unknown-contacts group.
//
// The list knows nothing of widgets: whatever shows it (the contacts tree) attaches a
// TContactListView and is told which contact to show, hide or repaint. Without a view the
// list still computes who would be visible, so its rules can be checked without a window.
//
// Text form (CR LF between lines when written; any line break when read):
//   DATE=<mod>;RCV=<rcv>;VER=2;          (towards the server: DATE=<mod>;VER=2;)
//   [ID=<id>;<params>]<group name>
//   <user id>=<rename text>
// Group parameters, written only when they differ from the default: FCLR, BGCLR, CBGCLR
// (colours: a constant name or "$" and eight hex digits), FSTL (letters b u i s), BINDELEM
// (an element reference "cat:key"); parameters this version does not know are kept as read.
//
// Threads: main thread only, except FLastRcvContacts, read by the stored-state request on
// the connection's thread.
#include "TCPClient/UserStatus.h"
#include "platform/Colors.h"
#include "platform/Events.h"
#include "platform/MainThread.h"
#include "platform/WinTypes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class TBaseContactList;
class TBaseElement;
class TBaseGroup;
class TUserElement;
class TCatalogUsers;
class TADOSimpleBridge;
class TKYTEvents;
class TComponent;
class TOnlineObjInfo;
struct TMessage;

// The group of users that arrive unasked ("Прочие контакты"); always present, always last.
constexpr Integer CONTACT_GROUP_OTHERS = 1;
// The system group ("Сотрудники"), made on demand.
constexpr Integer CONTACT_GROUP_SYSTEM = 2;
// Bus messages: the list file was loaded; the contact list changed.
constexpr UINT RM_CONTACTLIST_LOADED = 3038;
constexpr UINT RM_CONTACTLIST_CHANGED = 3039;
constexpr UINT RM_CONTACT_LIST_CHANGED = RM_CONTACTLIST_CHANGED;
// The format version this client writes.
constexpr Cardinal CONTACT_LIST_VERSION = 2;
// Longest name of a group or rename text of a user.
constexpr int CONTACT_NAME_MAX_LENGTH = 60;

const QString &UnknownContactsGroupName(); // "Прочие контакты"
const QString &SystemGroupName();          // "Сотрудники"

// Group font styles as stored in the list file (the bits of the control font styles).
enum TContactFontStyle : unsigned { cfsBold = 1, cfsItalic = 2, cfsUnderline = 4, cfsStrikeOut = 8 };
using TContactFontStyles = unsigned;

enum TContactGroupMovingOperation { cgmoMoveUp, cgmoMoveTop, cgmoMoveDown, cgmoMoveBottom };

class TBaseContact;
class TBaseUser;

// The memory of one list's users: cut from blocks of many, and a freed user's slot waits for
// the next user made, instead of a heap block each (a list of 10,000 users made and freed
// 10,000 blocks of a size the heap keeps in no quick list, about a fifth of a load and its
// teardown). Each slot starts with its pool, so a user is freed as any other object; the
// pool outlives its users (the list declares it before everything that holds them) and
// frees its blocks when it goes. Main thread only, as the list.
class TContactUserPool
{
public:
    TContactUserPool() = default;
    ~TContactUserPool();
    TContactUserPool(const TContactUserPool &) = delete;
    TContactUserPool &operator=(const TContactUserPool &) = delete;
    // Memory for an object of aBytes; a size other than a user's gets a heap block of its own.
    void *Take(size_t aBytes);
    // Gives back what Take handed out, to the pool it came from (or to the heap).
    static void Give(void *aMemory) noexcept;

private:
    struct alignas(std::max_align_t) THead
    {
        TContactUserPool *Pool;
    };
    struct TFreeSlot
    {
        TFreeSlot *Next;
    };
    static size_t SlotSize();
    std::vector<std::unique_ptr<std::byte[]>> FBlocks;
    std::byte *FNext = nullptr;
    std::byte *FEnd = nullptr;
    TFreeSlot *FFree = nullptr;
};

// What shows the list: told when a contact's visibility or looks change. Every call is
// optional; the list calls them on the main thread.
class TContactListView
{
public:
    virtual ~TContactListView() = default;
    // The contact became visible or hidden (aContact->Visible() tells which).
    virtual void ContactVisibilityChanged(TBaseContact *aContact) = 0;
    // The contact's row should be repainted.
    virtual void ContactRepaint(TBaseContact *aContact) = 0;
    // The contact is about to be freed or to leave its group: forget its row.
    virtual void ContactRemoved(TBaseContact *aContact) = 0;
    // Order changed: re-sort (the list calls it outside its updates only).
    virtual void Resort() = 0;
    virtual void BeginUpdate() {}
    virtual void EndUpdate() {}
    // The contact whose row has the focus, or none.
    virtual TBaseContact *FocusedContact() { return nullptr; }
    // Moves the focus off aContact before it disappears.
    virtual void FocusNeighbour(TBaseContact *) {}
    // A new group: select it and start editing its name.
    virtual void EditContact(TBaseContact *) {}
    // The tree's caption shown when there are no contacts.
    virtual void SetEmptyCaptionVisible(bool) {}
    // The image of a user's row for his status (-1: none).
    virtual Integer UserImageIndex(TBaseUser *) { return -1; }
};

// A view that lists the contacts for picking: refilled on every change of the list.
class TContactListFilter
{
public:
    virtual ~TContactListFilter() = default;
    virtual void RefillFromList() = 0;
};

class TBaseContact
{
public:
    TBaseContact(TBaseContactList *aOwner, Integer aID);
    virtual ~TBaseContact();
    TBaseContact(const TBaseContact &) = delete;
    TBaseContact &operator=(const TBaseContact &) = delete;

    Integer ID() const { return FID; }
    // A group's name, or a user's own rename text (empty when he gave none).
    const QString &ElName() const { return FElName; }
    // Stores a trimmed name that ValidateNewName accepts and announces the change.
    void SetElName(const QString &aName);
    TBaseGroup *Parent() const { return FParent; }
    TBaseContactList *ContactList() const { return FOwner; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool aValue);
    Integer Position() const { return FPosition; }
    void SetPosition(Integer aValue);
    Integer ImageIndex() const { return FImageIndex; }
    Integer LastImageIndex() const { return FLastImageIndex; }
    void SetImageIndex(Integer aValue);
    Integer AnimatePosition() const { return FAnimatePosition; }
    void SetAnimatePosition(Integer aValue) { FAnimatePosition = aValue; }
    bool CancelAnimateOneTime() const { return FCancelAnimateOneTime; }
    void SetCancelAnimateOneTime(bool aValue) { FCancelAnimateOneTime = aValue; }

    // Asked for every contact at every turn of a load: a flag, not a virtual call.
    bool IsGroup() const { return FIsGroup; }
    virtual bool CanAnimate();
    virtual void ElNameChanged() {}
    // Recomputes the visibility and tells the view.
    virtual void Invalidate();
    // The row of the tree that shows this contact (none while hidden); the view's own.
    void *VNode = nullptr;
    // The view's order of users, worked out once per sort.
    Integer SortRank = 0;
    // The view's own: where the contact waits for its row during an update (-1: not).
    Integer ViewPendingIndex = -1;
    // The view freed the row: the contact counts as hidden.
    void ForgetNode()
    {
        VNode = nullptr;
        FVisible = false;
    }

protected:
    friend class TBaseContactList;
    friend class TBaseGroup;
    // For the kinds: a group says so when it is made.
    TBaseContact(TBaseContactList *aOwner, Integer aID, bool aIsGroup);
    // Refuses names over 60 characters; the kinds add their own rules.
    virtual bool ValidateNewName(QString &aName);
    void SetElNameRaw(const QString &aName) { FElName = aName; }
    void SetID(Integer aID) { FID = aID; }

    TBaseContactList *FOwner;
    Integer FID;
    QString FElName;
    TBaseGroup *FParent = nullptr;
    bool FVisible = false;
    const bool FIsGroup = false;
    Integer FImageIndex = -1;
    Integer FLastImageIndex = -1;
    Integer FAnimatePosition = 0;
    bool FCancelAnimateOneTime = false;
    Integer FPosition = 0;
};

class TBaseGroup : public TBaseContact
{
public:
    TBaseGroup(TBaseContactList *aOwner, Integer aID, const QString &aName);
    ~TBaseGroup() override;

    const std::vector<TBaseUser *> &UserList() const { return FUserList; }
    int UserCount() const { return static_cast<int>(FUserList.size()); }
    int OnlineUserCount() const;
    TBaseUser *getUserByIndex(int aIndex) const;
    bool IsUserInGroup(const TBaseUser *aUser) const;
    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool aValue);
    TColor FontColor() const { return FFontColor; }
    TColor BgColor() const { return FBgColor; }
    TColor BgCntColor() const { return FBgCntColor; }
    TContactFontStyles FontStyles() const { return FFontStyles; }
    TBaseElement *BindedElement() const { return FBindedElement; }
    // The bound element's reference as read, kept when the element is not known here.
    const QString &BindedElementRef() const { return FBindedElementRef; }
    const QString &UnknownParams() const { return FUnknownParams; }
    void SetExtraParams(TColor aFontColor, TColor aBgColor, TBaseElement *aBindedElement, TContactFontStyles aFontStyles,
                        TColor aCntBgColor);
    // The parameter text of the group line (without "ID").
    QString GetParams() const;
    // Reads a parameter text: every known key not in it takes its default.
    void SetParams(const QString &aParams);
    // 2 when a user is online, else 1 when one is offline, else 0.
    int GetTotalUserStatus() const;
    Integer Dummy = 0;

    void Invalidate() override;

protected:
    bool ValidateNewName(QString &aName) override;

private:
    friend class TBaseContactList;
    friend class TBaseUser;
    TBaseElement *FBindedElement = nullptr;
    QString FBindedElementRef;
    TColor FFontColor = clBlack;
    TContactFontStyles FFontStyles = cfsBold;
    QString FUnknownParams;
    TColor FBgColor = clNone;
    TColor FBgCntColor = clNone;
    std::vector<TBaseUser *> FUserList;
    bool FExpanded = true;
};

class TBaseUser : public TBaseContact
{
public:
    // A user without an owner (the current user's entry) finds his element himself.
    TBaseUser(TBaseContactList *aOwner, Integer aID);
    ~TBaseUser() override;

    // The element's presence; without element the last status given to this entry.
    TUserStatus GetUserStatus() const;
    void SetUserStatus(TUserStatus aValue);
    TUserStatus UserStatus() const { return GetUserStatus(); }
    bool IsOnline() const;
    // usExist in an ordinary group, usUnknown in group 1, usDeleted without group or owner.
    TUserState GetUserState() const;
    bool Deleted() const { return GetUserState() == usDeleted; }
    Integer GroupID() const;
    Integer BlinkIndex() const { return FBlinkIndex; }
    void SetBlinkIndex(Integer aValue);
    const QString &BlinkOverlaySource() const { return FBlinkOverlaySource; }
    void SetBlinkOverlaySource(const QString &aValue);
    // The users catalogue's element of this id (looked up each time: catalogues reload).
    TUserElement *Element() const;
    bool IsTyping() const;
    void SetIsTyping(bool aValue);
    bool GetWaitingForStatus() const;
    void SetWaitingForStatus(bool aValue);
    bool IsFemale() const;
    // The element, the status and the typing mark with one look-up of the element (a load
    // asks for every user's image, and each look-up searches the users catalogue).
    struct TPresence
    {
        TUserElement *Element;
        TUserStatus Status;
        bool Typing;
        bool Online() const { return Status != usWantAsk && Status != usOffline; }
    };
    TPresence Presence() const;
    bool IsUserDeletedFromStatus() const { return GetUserStatus() == usDeletedFromStatus; }
    // The name shown: for contact lists (with the rename text) or the element's view name;
    // empty without element.
    void GetDisplayName(bool aForContacts, QString &aName) const;
    QString DisplayName() const;
    // The status changed: the image follows, and the user is shown or hidden.
    void UpdateUserStatus();
    // Asks the view for the image of the current status.
    void RefreshImage();

    void ElNameChanged() override;

    // Users live in their list's pool (TContactUserPool): made with new (pool), freed by
    // delete or their unique_ptr as usual.
    static void *operator new(size_t aBytes, TContactUserPool &aPool) { return aPool.Take(aBytes); }
    static void operator delete(void *aMemory, TContactUserPool &) noexcept { TContactUserPool::Give(aMemory); }
    static void operator delete(void *aMemory) noexcept { TContactUserPool::Give(aMemory); }
    static void *operator new(size_t) = delete;

protected:
    bool ValidateNewName(QString &aName) override;

private:
    TUserStatus FLastStatus = usWantAsk;
    Integer FBlinkIndex = -1;
    QString FBlinkOverlaySource;
    // Kept here when no element stands behind the user.
    bool FIsTyping = false;
    bool FWaitingForStatus = false;
};

class TBaseContactList
{
public:
    explicit TBaseContactList(TCatalogUsers *aCatalogUsers = nullptr);
    virtual ~TBaseContactList();
    TBaseContactList(const TBaseContactList &) = delete;
    TBaseContactList &operator=(const TBaseContactList &) = delete;

    // Virtual slots: the user objects this list makes, and whether a user may join a group.
    virtual std::unique_ptr<TBaseUser> CreateUser(Integer aID, const QString &aName);
    // False for the current user; true when the user is not listed or not in an ordinary
    // group; for a user in an ordinary group, true only when a target group is given and
    // he is not in it yet.
    virtual bool CanUserBeeAdded(Cardinal aID, TBaseGroup *aGroupToAdd);

    void BeginUpdate();
    void EndUpdate();
    // Sign-out: dates, versions, users and groups go; group 1 is made again.
    void ClearContactList();
    void Clear() { ClearContactList(); }

    // Groups.
    TBaseGroup *AddGroup(const QString &aName, Integer aID);
    // "Новая группа N" with the smallest free N; the view starts editing it.
    TBaseGroup *AddNewFolder();
    void DeleteFolder(TBaseGroup *aGroup);
    TBaseGroup *GetGroupByID(Integer aID) const;
    TBaseGroup *GetGroupByName(const QString &aName) const;
    TBaseGroup *GetGroupByIndex(int aIndex) const;
    int GroupIndex(const TBaseGroup *aGroup) const;
    int GroupsCount() const { return static_cast<int>(FGroupList.size()); }
    TBaseGroup *GetUnknownGroup() const { return GetGroupByID(CONTACT_GROUP_OTHERS); }
    TBaseGroup *GetSystemGroup();
    void FillGroupNames(QStringList &aList, bool aAddUnknown) const;
    // The focused group's name, or the focused user's group's; empty for group 1.
    QString ExpectedGroup() const;
    TBaseGroup *GetGroupWhereMoreChildUsers(const TBaseElement *aParentEl) const;
    // An id for a group made here: local time as Unix seconds, shifted and kept unique.
    Integer GetNewGroupID() const;
    void sortGroups();
    void runMoveGroupAction(TBaseContact *aGroup, TContactGroupMovingOperation aOperation);
    // A group dropped on another takes that group's place (never past group 1).
    void MoveGroupTo(TBaseGroup *aGroup, int aIndex);
    // Bit n: operation n is possible.
    unsigned getGroupAllowMoveActions(TBaseContact *aGroup) const;

    // Users.
    TBaseUser *AddUser(Integer aID, const QString &aName, TBaseGroup *aGroup, const QString &aGroupName);
    // The current user's entry, a listed user or a group-less one; nullptr when absent.
    TBaseUser *GetUserByID(Cardinal aID) const;
    // The user of an id, made when missing; with aAddToList a missing or removed one goes
    // into group 1. Saves the file at once without sending the list.
    TBaseUser *EnsureUserExsist(Cardinal aID, bool aAddToList);
    void DeleteUser(Cardinal aID);
    // Moves a user into a group (or out of every group with none).
    void MoveUser(TBaseUser *aUser, TBaseGroup *aGroup);
    bool GetIsAnyOneRenamed() const;
    void CancelRenamed();
    void OnFillContactElements(std::vector<TBaseElement *> &aElementList) const;
    const std::vector<std::unique_ptr<TBaseUser>> &Users() const { return FUserList; }
    const std::vector<std::unique_ptr<TBaseUser>> &DeletedUsers() const { return FDeletedList; }
    void SetCurrUser(Cardinal aID);
    Cardinal CurrUserID() const { return FCurrUser ? static_cast<Cardinal>(FCurrUser->ID()) : 0; }
    TBaseUser *CurrUser() const { return FCurrUser.get(); }

    // Text form and file.
    void ExtractContactListEx(QStringList &aList, bool aForServer) const;
    // The server's copy dated aDate (its store time, UTC seconds) merged by dates and
    // versions; FReason tells why a copy was not taken. Whether the copy was applied: false
    // when it was refused, or is the copy held already.
    bool Rcved(Cardinal aDate, const QString &aContent);
    // The server reports its copy unchanged: local changes made since go out.
    void RcvedNotMod();
    // The server accepted the list at aDate.
    void Sended(Cardinal aDate);
    // Always leaves the list loaded; false when there was no file to read.
    bool LoadFromFile();
    bool SaveToFile() const;
    // Reads a list text (the lines after the header) into the list; used by the file and
    // by tests of the parser.
    static Integer GetIntParam(const QString &aText, const QString &aKey, Integer aDefault);

    // Black list.
    void AddUserToBlackList(Cardinal aID, bool aAdd);
    QString GetBlackListForTags() const;
    void ReloadBlackListFromOnlineObject();
    const QStringList &BlackListAsStrs() const { return FBlackListAsStrs; }
    // The server-synchronised black list; found by its id in the online objects.
    TOnlineObjInfo *OOBlackList() const { return FOOBlackList; }
    void SetOOBlackList(TOnlineObjInfo *aObject) { FOOBlackList = aObject; }

    // Clean-up of the unknown-contacts group: old unimportant contacts go once 30 qualify.
    void CleanUnimportantUsers();
    Cardinal LastTimeCleaned() const { return FLastTimeCleaned; }

    // Options (kept in the user's settings).
    bool ShowGroups() const { return FShowGroups; }
    void SetShowGroups(bool aValue);
    bool HideOfflineContacts() const { return FHideOfflineContacts; }
    void SetHideOfflineContacts(bool aValue);
    bool AllowSortContactsByStatus() const { return FAllowSortContactsByStatus; }
    void SetAllowSortContactsByStatus(bool aValue);
    bool ShowCountInGroup() const { return FShowCountInGroup; }
    void SetShowCountInGroup(bool aValue);
    bool ShowElipsis() const { return FShowElipsis; }
    void SetShowElipsis(bool aValue);
    bool NeedToCleanUnknownFolder() const { return FNeedToCleanUnknownFolder; }
    void SetNeedToCleanUnknownFolder(bool aValue);
    QString GetCollapsedStrList() const;
    void SetCollapsedStrList(const QString &aValue);
    bool Blinking() const { return FBlinking; }
    void SetBlinking(bool aValue);
    // The user element a search picked: shown even when it would be hidden.
    TBaseElement *SearchSelEl() const { return FSearchSelEl; }
    void SetSearchSelEl(TBaseElement *aElement) { FSearchSelEl = aElement; }

    // Visibility rules of the tree.
    bool IsContactVisible(const TBaseContact *aContact) const;
    TContactListView *View() const { return FView; }
    void AddFilter(TContactListFilter *aFilter);
    void RemoveFilter(TContactListFilter *aFilter);
    void SetView(TContactListView *aView);
    TCatalogUsers *CatalogUsers() const;

    QString FContactsFileName;
    // Read by the stored-state request on the connection thread.
    std::atomic<Cardinal> FLastRcvContacts{0};
    Cardinal FLastModContacts = 0;
    Cardinal FLastRcvVersion = 0;
    Cardinal FCurrentVersion = 0;
    Cardinal Version() const { return FCurrentVersion; }
    bool Loaded() const { return FLoaded; }
    void SetLoaded(bool aValue) { FLoaded = aValue; }
    QString FReason;
    // Fired by DoUpdate.
    TEvent<> OnUpdate;
    // The clock of modification dates (UTC seconds), and the local time of day read as
    // Unix seconds (new group ids); replaceable by tests.
    std::function<Cardinal()> Now;
    std::function<Int64()> LocalNow;

    // A change made here (not one applied from the server) waits to be sent.
    bool LocalChangePending() const { return FLocalChangePending; }

    // Bus handling (public so the owner's subscriber and tests can hand messages over).
    void DoKYTMessage(TComponent *aSender, TMessage &aMsg);
    // The users among the elements of a change notice take their status again.
    void UpdateStatusOfChanged(const QList<TBaseElement *> &aChanged);

    // A change: inside an update it waits; otherwise, once loaded, the file gets a new
    // date and is saved and DoUpdate runs. aReason is kept in FReason.
    void Changed(const QString &aReason = QString());

protected:
    // Posts RM_CONTACTLIST_CHANGED and fires OnUpdate.
    virtual void DoUpdate();
    // Takes the pending local change for sending: true once per change.
    bool TakeLocalChange();
    // Sends the local list to the server (the status controller's job).
    virtual void SendToServer() {}
    // The history database (MSGS) the clean-up reads; none: no clean-up.
    virtual TADOSimpleBridge *HistoryBridge() const { return nullptr; }
    // A bus message the list itself does not handle, for the kinds that do.
    virtual void OtherKYTMessage(TMessage &) {}
    // Whether the clean-up may run now (objects subscribed, catalogue ready).
    virtual bool CanCleanNow() const { return FLoaded; }
    // A contact of group 1 that neither the user knows nor shares an organisation with.
    virtual bool IsUnimportantUser(const TBaseUser *aUser) const;

private:
    friend class TBaseContact;
    friend class TBaseGroup;
    friend class TBaseUser;
    void ReadListLines(const std::vector<QStringView> &aLines, bool aFromServer);
    // Whether a server copy's lines (header aside) are the groups and users held now.
    bool SameAsHeld(const std::vector<QStringView> &aLines) const;
    void AddUserToIndex(TBaseUser *aUser);
    void ReindexUser(TBaseUser *aUser);
    void ResortPostponed();
    void ApplyCollapsedList();
    bool ValidateGroupName(const TBaseGroup *aGroup, QString &aName) const;
    void DetachUser(TBaseUser *aUser);

    TCatalogUsers *FCatalogUsers;
    TContactListView *FView = nullptr;
    TLifetime FLifetime;
    // The bus subscriber (freed first: no message reaches a list being taken apart).
    std::unique_ptr<TKYTEvents> FKytEvents;
    std::vector<TContactListFilter *> FFilters;
    // Before every holder of users, so that it ends after them.
    TContactUserPool FUserPool;
    std::vector<std::unique_ptr<TBaseGroup>> FGroupList;
    std::vector<std::unique_ptr<TBaseUser>> FUserList;
    std::vector<std::unique_ptr<TBaseUser>> FDeletedList;
    // Users by id: open addressing with linear probing (a list of many thousand users
    // makes no allocation per user); an empty slot has no user. Kept at most half full.
    std::vector<std::pair<Integer, TBaseUser *>> FUserIndex;
    size_t FUserIndexCount = 0;
    void ReserveUserIndex(size_t aUsers);
    std::unique_ptr<TBaseUser> FCurrUser;
    TBaseElement *FSearchSelEl = nullptr;
    TOnlineObjInfo *FOOBlackList = nullptr;
    QStringList FBlackListAsStrs;
    QString FCollapsedStrList;
    bool FShowGroups = true;
    bool FHideOfflineContacts = false;
    bool FAllowSortContactsByStatus = true;
    bool FShowCountInGroup = true;
    bool FShowElipsis = false;
    bool FBlinking = false;
    bool FNeedToCleanUnknownFolder = true;
    bool FCleaningUnknownFolder = false;
    Cardinal FLastTimeCleaned = 0;
    int FUpdateCount = 0;
    int FChangeCount = 0;
    int FSortingChangeCount = 0;
    bool FLoaded = false;
    bool FLocalChangePending = false;
};
