#pragma once
// The contact list of the messenger (TContactList) and the controller of received
// messages and presence (TSMControl). The status controller takes every received message
// that no subscribed controller took and dispatches it by its base type: statuses, live
// notes, the contact list kept on the server, private messages, rights, server statuses
// and typing notices. Private messages go down the road to the message store: stored once,
// the sender ensured in the contact list, his typing flag cleared, the windows told. The
// store belongs to the messages feature and is reached through TMsgStoreLink.
//
// What the windows, the tray and the sounds do is reached through TContactListViews,
// filled by the user interface at start-up; without it, what would be shown is logged.
//
// Threads: main thread, except the stored-state request that runs right after logon on the
// connection's own thread; its results are applied on the main thread.
#include "ZUD/Catalog/BaseContactList.h"

#include "TCPClient/JobEvents.h"
#include "platform/MainThread.h"

#include <QString>
#include <QTime>

#include <functional>
#include <memory>

class TOnlineClient;
class TMsgStoreLink;
class TOnlineObjContainer;
class TRIPMJob;
class TComponent;
class TSMControl;
struct TGETPM4;

// The presence and contact-list hooks of the user interface.
struct TContactListViews
{
    // Plays a sound file (stops one that is playing first).
    std::function<void(const QString &aFile)> PlaySoundFile;
    std::function<void(Cardinal aDate)> PlayIncomingMsgSound;
    std::function<void(Cardinal aUserID, bool aIsTyping)> TypingChanged;
    // The rights text of the signed-in user was received.
    std::function<void(const QString &aRights)> RightsRcved;
    // The buffer meant for the VPN runner.
    std::function<void(const QByteArray &aBuf)> VpnBuffer;
    // The tray balloon telling which contacts have just come online.
    std::function<void(const QString &aTitle, const QString &aText)> ShowBalloon;
    // A contact's display name.
    std::function<QString(Cardinal aUserID)> UserName;
    // A type-10 catalogue message for the catalogue receipt; true when it took the job.
    std::function<bool(const TIdJobPtr &aJob)> CatalogMessage;
};
TContactListViews &ContactListViews();

// What the own status text is decorated with before it goes out: the idle watcher, the
// telephony and the kind of computer; filled by those subsystems at start-up.
struct TStatusSources
{
    // -1 not online, 0 active, 1 away, 2 not available; none: -1.
    std::function<int()> IdlePosition;
    std::function<Cardinal()> DateIdleStarted;
    std::function<bool()> SipRegistered;
    std::function<bool()> AnyLineBusy;
    std::function<bool()> RejectCallsInDnd;
    // -1 no users catalogue, 0 another computer, 1 home, 2 laptop.
    std::function<int()> DeviceType;
};
TStatusSources &StatusSources();

enum TConnectStateType { cstUserAskedToGoOnline, csttConnectErrorDialogAlreadyShown, csttConnectErrorDialogNotShown };

// Whether a time of day lies in the silent time from aStart to aEnd (both ends included;
// the interval may run past midnight; equal ends make the whole day silent).
bool IsSilentTime(const QTime &aStart, const QTime &aEnd, const QTime &aNow);

class TContactList : public TBaseContactList
{
public:
    explicit TContactList(TOnlineClient *AKYTCenter);
    ~TContactList() override;

    // The road of an incoming private message.
    void RcvMsg(const TIdJobPtr &aJob);
    void PlayIncomingMsgSoundPostpone(Cardinal aDate);
    bool CanUserBeeAdded(Cardinal aID, Integer &aGroupToAdd) override;
    // A new user signed in: the list file "profile.dat" in aSettingsFolder is loaded.
    void UserChanged(Cardinal aUserID, const QString &aSettingsFolder);

    // Own presence: the status the user wants and the two-phase going offline.
    void SetOnLine(TUserStatus aStatus, bool aUserChange);
    void SetOffline(bool aUserChange);
    void SetOfflineAll(bool aUserChange);
    bool DoDropForOffline();
    bool DoDropForOfflineForAll();
    // The session went offline.
    void PrepareForOffline();
    // Plays the incoming-message sound unless it is off or the silent time is on.
    void PlayIncomingMsgSound();
    TUserStatus ExpectedStatus() const { return FExpectedStatus; }
    void SetExpectedStatus(TUserStatus aValue) { FExpectedStatus = aValue; }
    TConnectStateType TryConnectState = csttConnectErrorDialogNotShown;
    bool OnlineAtStart = false;
    bool PlaySound = true;
    bool SendingOffline = false;
    bool SendingOfflineForAll = false;
    QString MSG_PLAY_SOUND_FILE;
    QTime SilentTimeStart{22, 0};
    QTime SilentTimeEnd{8, 0};
    // The local time of day (replaceable by tests).
    std::function<QTime()> TimeOfDay = [] { return QTime::currentTime(); };

    TOnlineClient *KYTCenter() const { return FKYTCenter; }
    // The message store (nullptr while none is registered).
    TMsgStoreLink *MsgStore() const { return FMsgStore; }
    TSMControl *SMControl() const { return FSMControl.get(); }
    bool LockSubscribeAll = false;

protected:
    void DoUpdate() override;
    void SendToServer() override;

private:
    bool DropForOffline(bool &aSending);

    TOnlineClient *FKYTCenter;
    TMsgStoreLink *FMsgStore;
    TUserStatus FExpectedStatus = usOffline;
    std::unique_ptr<TSMControl> FSMControl;
};

// The newest time of a received private message whose sound is pending.
Cardinal LastIncomingMsgDate();
Cardinal LastOwnStatusDate();
Cardinal LastDndDate();

class TSMControl
{
public:
    explicit TSMControl(TContactList *AContactList);
    ~TSMControl();

    void OnRcvZUD(const TIdJobPtr &aJob, bool &aFreeOnFinish);
    void OnZUDSent(const TIdJobPtr &aJob);
    void ChangeUserStatus(Cardinal AID, Cardinal aDate, const QString &AStatus, bool aCanInform);
    void SubscribeAll4();
    void SubscribeObjects();
    bool SendIsTyping(Cardinal AID, bool aIsTyping);
    bool SendContactList(const QString &AData);
    // Right after logon, on the connection's thread: fetches the stored contact list, own
    // status and presence object; their effects reach the main thread.
    void RequestStoredStates();
    void OnStoredStatesRcvd(const std::vector<std::pair<TGETPM4, QByteArray>> &aRecords);

    // Names a contact who has just come online in the balloon (together with those of the
    // last 15 seconds).
    void InformUserNowOnline(Cardinal aUserID);
    // Rewrites the own status text just before the session sends it.
    void OnCorrectStatusSending(QString &aStatus);
    // The local wall clock in seconds (replaceable by tests).
    std::function<Int64()> LocalNow;

    TContactList *ContactList() const { return FContactList; }
    TOnlineClient *KYTCenter() const { return FKYTCenter; }
    bool FObjectAlreadySubscribed = false;

private:
    // What OnRcvZUD does per base type of a received message.
    void RcvSubscriptionZUD(const TIdJobPtr &aJob, TRIPMJob &aMsg);
    void RcvContactListZUD(TRIPMJob &aMsg);
    void RcvSessionZUD(TRIPMJob &aMsg, Cardinal aSub);
    void RcvDeliveryZUD(TRIPMJob &aMsg, Cardinal aSub);
    void RcvNoticeZUD(const TIdJobPtr &aJob, TRIPMJob &aMsg, bool &aFreeOnFinish);
    void BeforeStartOnlineSession();
    void AfterStartOnlineSession();
    void ApplyStatusGroup(const QByteArray &aContent);
    Cardinal CurrUserID() const;

    TContactList *FContactList;
    TOnlineClient *FKYTCenter;
    std::vector<Cardinal> FListOfStatusInform;
    Int64 FLastStatusInformDate = 0;
    TLifetime FLifetime;
};

// Whether a received synchronisation message may come from this sender: the signed-in user
// himself, or the server (sender 0) where the kind allows it.
enum TSyncSenderKind { sskOwnOnly, sskOwnOrServer, sskServerOnly };
bool IsSyncSenderAllowed(Cardinal aSender, Cardinal aCurrentUser, TSyncSenderKind aKind);
