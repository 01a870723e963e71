#pragma once
// The contact list as data: groups, the users in them, deleted users, the current user's
// own entry, the list file ("profile.dat" in the user's settings folder) and the dates that
// keep it in step with the copy the server keeps. The tree that shows it belongs to the
// window that owns the list.
#include "TCPClient/UserStatus.h"
#include "platform/Events.h"
#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// The built-in group of users that arrive unasked.
constexpr Integer CONTACT_GROUP_OTHERS = 1;
// Bus message: the contact list changed.
constexpr UINT RM_CONTACT_LIST_CHANGED = 3039;

class TBaseUser
{
public:
    explicit TBaseUser(Cardinal aID, Integer aGroupID = CONTACT_GROUP_OTHERS) : FID(aID), FGroupID(aGroupID) {}

    Cardinal ID() const { return FID; }
    Integer GroupID() const { return FGroupID; }
    void SetGroupID(Integer aValue) { FGroupID = aValue; }
    TUserStatus GetUserStatus() const { return FStatus; }
    void SetUserStatus(TUserStatus aValue) { FStatus = aValue; }
    bool IsTyping() const { return FIsTyping; }
    void SetIsTyping(bool aValue) { FIsTyping = aValue; }
    bool GetWaitingForStatus() const { return FWaitingForStatus; }
    void SetWaitingForStatus(bool aValue) { FWaitingForStatus = aValue; }
    // usDeleted outside the list, usUnknown in the group of unknown contacts.
    TUserState GetUserState() const;
    bool Deleted() const { return FDeleted; }
    void SetDeleted(bool aValue) { FDeleted = aValue; }

private:
    Cardinal FID;
    Integer FGroupID;
    TUserStatus FStatus = usWantAsk;
    bool FIsTyping = false;
    bool FWaitingForStatus = false;
    bool FDeleted = false;
};

class TBaseContactList
{
public:
    TBaseContactList();
    virtual ~TBaseContactList();
    TBaseContactList(const TBaseContactList &) = delete;
    TBaseContactList &operator=(const TBaseContactList &) = delete;

    void BeginUpdate();
    void EndUpdate();

    // The current user's entry, a listed user or a deleted one; nullptr when absent.
    TBaseUser *GetUserByID(Cardinal aID);
    // The user's entry; with aAddToList a deleted user comes back into group 1 and a missing
    // one is added there when CanUserBeeAdded allows it.
    TBaseUser *EnsureUserExsist(Cardinal aID, bool aAddToList);
    virtual bool CanUserBeeAdded(Cardinal aID, Integer &aGroupToAdd);

    // The list as text lines; the server form begins with its modification date and version.
    void ExtractContactListEx(QStringList &aList, bool aForServer) const;
    // A list received from the server (its modification time and text). Applying it is
    // no local change: it is never sent back (the server already holds it).
    void Rcved(Cardinal aDate, const QString &aContent);
    // The server has no newer list: a local change made since is sent.
    void RcvedNotMod();
    // The list was stored on the server at aDate.
    void Sended(Cardinal aDate);
    bool LoadFromFile();
    bool SaveToFile() const;
    // Empties everything (users, groups, dates) and recreates the built-in group.
    void Clear();

    void SetCurrUser(Cardinal aID);
    Cardinal CurrUserID() const { return FCurrUser ? FCurrUser->ID() : 0; }
    const std::vector<std::unique_ptr<TBaseUser>> &Users() const { return FUsers; }
    const std::map<Integer, QString> &Groups() const { return FGroups; }
    QString FContactsFileName;
    // Read by the stored-state request on the connection thread.
    std::atomic<Cardinal> FLastRcvContacts{0};
    Cardinal FLastModContacts = 0;
    Integer Version() const { return FVersion; }
    bool Loaded() const { return FLoaded; }
    void SetLoaded(bool aValue) { FLoaded = aValue; }
    QString FReason;
    // Fired by DoUpdate.
    TEvent<> OnUpdate;
    // How the tree shows the list (kept in the user's settings).
    bool ShowGroups = true;
    bool HideOfflineContacts = false;
    bool AllowSortContactsByStatus = false;
    bool ShowCountInGroup = false;
    QString CollapsedStrList;
    bool NeedToCleanUnknownFolder = true;
    // The clock of modification dates (UTC seconds); replaceable by tests.
    std::function<Cardinal()> Now;

    // A change made here (not one applied from the server) waits to be sent.
    bool LocalChangePending() const { return FLocalChangePending; }

protected:
    // A change: posts RM_CONTACT_LIST_CHANGED and fires OnUpdate.
    virtual void DoUpdate();
    // Takes the pending local change for sending: true once per change.
    bool TakeLocalChange();
    // Sends the local list to the server (the status controller's job).
    virtual void SendToServer() {}
    void Changed(const QString &aReason);

private:
    bool ParseLines(const QStringList &aLines, bool aFromServer);

    std::unique_ptr<TBaseUser> FCurrUser;
    std::vector<std::unique_ptr<TBaseUser>> FUsers;
    std::vector<std::unique_ptr<TBaseUser>> FDeletedUsers;
    std::map<Integer, QString> FGroups;
    Integer FVersion = 0;
    int FUpdateCount = 0;
    int FChangeCount = 0;
    bool FLoaded = false;
    bool FModifiedSinceRcv = false;
    bool FLocalChangePending = false;
};
