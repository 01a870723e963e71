#pragma once
// Watches the user's own messages that their recipients have not read yet
// (MSGS_UNREAD_BY_OTHERS): each recipient's element carries one of three marks (not sent,
// not delivered, unread), and the user may ask to be told when a person has read everything
// of his. The requests travel with the user between his machines in an online object; the
// notice is a tray notification (what the tray does with it is the windows' business,
// reached through MsgViews()). One indicator per process, shared by reference count;
// main thread only.
#include "platform/Component.h"
#include "platform/WinTypes.h"

#include <QString>

#include <memory>

class TKYTEvents;

// The kind of the tray notice (the tray's itReadAllMyMsgs): the wParam of RM_INFORMER_RUNNED
// when it is clicked.
constexpr WPARAM kReadAllMyMsgsInformer = 8;
class TOnlineObjInfo;
class TADOSimpleBridge;
class TUserElement;

enum TUnreadObjState : Byte {
    // The history answer of the current online session has been stored.
    tuosHistorySync = 1,
    // Every online object has been received.
    tuosOnlineObjsSynch = 2,
};

class TUnreadMsgsIndicator : public TComponent
{
public:
    // The online object of the requests (message type 42, base 3) and its tag.
    static constexpr Cardinal kRequestsObjID = 10755;
    static const QString &UsersToSubscribeTagName();
    static constexpr const char *kNotifyActionName = "actNotifyAboutUserReadAllMyMsgs";

    explicit TUnreadMsgsIndicator(TComponent *aOwner = nullptr);
    ~TUnreadMsgsIndicator() override;

    // How many of the user's messages aUserID has not read, and the smallest of their
    // statuses (-1 for none read); 0 without a store.
    Integer GetCountOfMyMsgNotReadByUser(Integer aUserID, Integer &aMinState);
    // Whether aUserID has unread messages of the user's; with some, whether one is not
    // delivered (smallest status 0, -1 or 101) and not sent (-1 or 101).
    bool GetUnreadMsgsFlags(Integer aUserID, bool &aNotDelivered, bool &aNotSent);
    // Refreshes one recipient's marks and notice (only while online). A negative
    // aExistUnreadMsgsAsInt reads the store; otherwise 1 means unread and the two facts are
    // taken as passed.
    void ActualizeUserByID(Integer aUserID, Integer aExistUnreadMsgsAsInt, bool aExistNotDeliveredMessages,
                           bool aExistNotSentMessages);
    bool IsOnlineNow() const { return FObjState == (tuosHistorySync | tuosOnlineObjsSynch); }
    Byte ObjState() const { return FObjState; }
    // Becoming online (both states) refreshes every recipient.
    void SetObjState(Byte aState);

    // The requests: nothing (false) while the online object is missing.
    void SubscribeUser(Integer aUserID);
    void UnsubscribeUser(Integer aUserID);
    bool IsUserSubscribed(Integer aUserID);
    QString RequestList();

    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);

    // What the named action shows for a person, and running it.
    struct TNotifyActionState
    {
        QString Caption;
        bool Enabled = false;
        bool Checked = false;
        bool Visible = false;
    };
    TNotifyActionState NotifyActionState(Integer aUserID);
    // Requests or ends the request for a person with unread messages of the user's; false
    // when nothing changed.
    bool RunNotifyAction(Integer aUserID);

private:
    TOnlineObjInfo *RequestsObj() const;
    TADOSimpleBridge *Bridge() const;
    Integer CurrentUserID() const;
    void RefreshUserStatuses();
    void SetUserLineFlags(Integer aUserID, bool aUnread, bool aNotDelivered, bool aNotSent);
    void UpdateReadNotification(Integer aUserID, bool aHasUnread);

    std::unique_ptr<TKYTEvents> FKytEvents;
    Byte FObjState = 0;
};

// The shared indicator of the installed message store services: made on the first
// acquire (raises without services), freed at the last release. While it lives the
// catalogue asks it for the marks of every status text it reads.
TUnreadMsgsIndicator *AcquireUnreadMsgsIndicator();
void ReleaseUnreadMsgsIndicator();
// The indicator, nullptr when none.
TUnreadMsgsIndicator *UnreadMsgsIndicator();
// The marks of a person: false for none, a deleted element or no indicator.
bool GetUnreadMsgsFlagsOfUser(const TUserElement *aUserElement, bool &aNotDelivered, bool &aNotSent);
