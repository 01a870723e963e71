#pragma once
// The contact list of the messenger (TContactList) and the controller of received
// messages and presence (TSMControl). The status controller takes every received message
// that no subscribed controller took and dispatches it by its base type: statuses, live
// notes, the contact list kept on the server, private messages, rights, server delivery
// statuses and typing notices. Private messages go down the road to the message store:
// stored once, the sender ensured in the contact list, his typing flag cleared, the
// windows told. The store belongs to the messages feature and is reached through
// TMsgStoreLink. The list also keeps the user's own presence (the status he wants, going
// online at sign-in, the two-phase going offline), his contact-list options, the incoming
// sounds and the own status at the tray.
//
// What the windows, the tray and the sounds do is reached through TContactListViews,
// filled by the user interface at start-up; without it, what would be shown is logged.
// The idle watcher behind the away marks is made through the factory of IdleWatcher.h.
//
// Threads: main thread, except the stored-state request that runs right after logon on the
// connection's own thread; its results are applied on the main thread.
#include "ZUD/Catalog/BaseContactList.h"

#include "TCPClient/JobEvents.h"
#include "platform/Events.h"
#include "platform/HookRegistration.h"
#include "platform/MainThread.h"

#include <QString>
#include <QTime>

#include <functional>
#include <memory>

class TOnlineClient;
class TMsgStoreLink;
class TOnlineObjContainer;
class TOnlineObjInfo;
class TRegContainer;
class TRIPMJob;
class TComponent;
class TIdleWatcher;
class TSMControl;
class TUserElement;
struct TGETPM4;

enum TBalloonIcon { biInformation, biWarning };

// The presence and contact-list hooks of the user interface. Every one is optional.
struct TContactListViews
{
    // Plays a sound file (stops one that is playing first).
    TEvent<const QString &> PlaySoundFile;
    // A message arrived at aDate: the contacts window plays the sound a little later
    // (PlayIncomingMsgSound), once for a burst.
    TEvent<Cardinal> PlayIncomingMsgSound;
    TEvent<Cardinal, bool> TypingChanged;
    // The buffer meant for the VPN runner.
    TEvent<const QByteArray &> VpnBuffer;
    // A tray balloon: title, text, icon, seconds shown.
    TEvent<const QString &, const QString &, TBalloonIcon, int> ShowBalloon;
    TEvent<> HideTrayBalloon;
    TEvent<bool> SetTrayAnimate;
    // The own status at the tray: image name (";" joins layers) and hint.
    TEvent<const QString &, const QString &> SetTrayStatus;
    // Every tray notification but those of kind 2 goes.
    TEvent<> RemoveTrayNotifications;
    // A contact's display name (left as it is when the hook has none).
    TEvent<Cardinal, QString &> UserName;
    // A type-10 catalogue message for the catalogue receipt; set the flag when it took the
    // job.
    TEvent<const TIdJobPtr &, bool &> CatalogMessage;
    // The windows (message windows, history, main window, contacts window) store or
    // restore their own settings.
    TEvent<> StoreWindowSettings;
    TEvent<> RestoreWindowSettings;
    // The message windows reload their unread messages (a new user signed in).
    TEvent<> ReloadUnreadMsgs;
    // The own live note changed on another machine: the live-note window with its
    // countdown. aText: the note.
    TEvent<const QString &> ShowTypeLiveMsg;
    // Whether a live note is the one this client has just sent (its window knows).
    TEvent<const QString &, bool &> LiveStatusSendedByMe;
    // The own live note was sent (or refused: the job's error code says): its window
    // closes, or stays with the error shown.
    TEvent<const TIdJobPtr &> LiveStatusSended;
    // A session starts: the message store asks for the messages missed meanwhile.
    TEvent<> RequestMsgHistory;
    // The session ended: telephony drops its SIP password and stops.
    TEvent<> TelephonyOffline;
    // Whether the old forums have unread messages (a second layer at the tray).
    TEvent<bool &> OldForumsHaveUnread;
    // The contacts window's «inform when online» object: one Boolean tag per user id. None
    // while that window does not exist; without it no «now online» balloon is shown.
    TOnlineObjInfo *InformNowOnlineObject = nullptr;
};
TContactListViews &ContactListViews();

// What the own status text is decorated with besides the idle marks: the telephony and the
// kind of computer; filled by those subsystems at start-up.
struct TStatusSources
{
    std::function<bool()> SipRegistered;
    std::function<bool()> AnyLineBusy;
    std::function<bool()> RejectCallsInDnd;
    // -1 no users catalogue, 0 another computer, 1 home, 2 laptop; none: from the users
    // catalogue.
    std::function<int()> DeviceType;
};
TStatusSources &StatusSources();

enum TConnectStateType { cstUserAskedToGoOnline, csttConnectErrorDialogAlreadyShown, csttConnectErrorDialogNotShown };

// The contact-list options.
enum TCommOption : Byte {
    coOnlineAtStart,
    coAutoReconnect,
    coShowErrorMsgLostConnect,
    coPlaySound,
    coPlaySoundVoice,
    // Set while a list received from the server is merged, so that the change notice does
    // not subscribe again.
    coLockSubscribeAll,
};
class TCommOptions
{
public:
    constexpr TCommOptions() = default;
    constexpr TCommOptions(std::initializer_list<TCommOption> aOptions)
    {
        for (TCommOption o : aOptions)
            Include(o);
    }
    constexpr bool Contains(TCommOption aOption) const { return (FBits >> aOption) & 1u; }
    constexpr void Include(TCommOption aOption) { FBits = static_cast<Byte>(FBits | (1u << aOption)); }
    constexpr void Exclude(TCommOption aOption) { FBits = static_cast<Byte>(FBits & ~(1u << aOption)); }
    constexpr void Set(TCommOption aOption, bool aOn) { aOn ? Include(aOption) : Exclude(aOption); }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr bool operator==(const TCommOptions &) const = default;

private:
    Byte FBits = 0;
};

// Bus message sent when the contact list stored its settings at the end of the run.
constexpr UINT RM_CONTACTLIST_SETTINGS_STORED = 4126;
// Bus message posted when the idle watcher's position changed (wParam the position).
constexpr UINT RM_IDLE_POSITION_CHANGED = 3045;

// Whether the client is online: the program's session exists and reports itself online.
bool GetIsClientOnline();
// The same of a given session (none: offline).
bool GetIsClientOnline(TOnlineClient *aSession);
// A warning balloon at the tray for 10 s (aHandle is not used).
void ShowWarningBalloon(HWND aHandle, const QString &aText, const QString &aTitle);

// Whether a time of day lies in the silent time from aStart to aEnd (both ends included;
// the interval may run past midnight; equal ends make the whole day silent).
bool IsSilentTime(const QTime &aStart, const QTime &aEnd, const QTime &aNow);

// The online objects the contact list keeps for the others: the presence object (what the
// user follows, 5:5 in ini form) and the element object (72:3 in XML form); nullptr
// without a contact list or an online-object container.
TOnlineObjInfo *PresentityOnlineObj();
TOnlineObjInfo *ElementsOnlineObj();

class TCatalogPresentity;

class TContactList : public TBaseContactList
{
public:
    explicit TContactList(TOnlineClient *AKYTCenter);
    ~TContactList() override;

    // The road of an incoming private message.
    void RcvMsg(const TIdJobPtr &aJob);
    void PlayIncomingMsgSoundPostpone(Cardinal aDate);
    bool CanUserBeeAdded(Cardinal aID, TBaseGroup *aGroupToAdd) override;
    // A new user signed in: his options are read, the list file "profile.dat" in
    // aSettingsFolder is loaded, and the status he wants is set (or, when he does not go
    // online at start, the offline message is posted).
    void UserChanged(Cardinal aUserID, const QString &aSettingsFolder);
    // Reads the options from the user's settings file.
    void RestoreOptions();
    // The end of the run: the options are stored and the list emptied.
    void PrepareForExit();

    // Own presence: the status the user wants and the two-phase going offline.
    void SetOnLine(TUserStatus aStatus, bool aUserChange);
    void SetOffline(bool aUserChange);
    void SetOfflineAll(bool aUserChange);
    bool DoDropForOffline();
    bool DoDropForOfflineForAll();
    // The session came online / went offline / changed the status.
    void PrepareForOnline();
    void PrepareForOffline();
    void PrepareForStatusChanged();
    // Plays the incoming-message sound unless it is off or the silent time is on; during a
    // call the voice variant when that is on.
    void PlayIncomingMsgSound();
    // The own status at the tray icon.
    void ShowUserStatus();

    TUserStatus ExpectedStatus() const { return FExpectedStatus; }
    void SetExpectedStatus(TUserStatus aValue) { FExpectedStatus = aValue; }
    TCommOptions Options;
    TConnectStateType TryConnectState = csttConnectErrorDialogNotShown;
    bool SendingOffline = false;
    bool SendingOfflineForAll = false;
    // Read by the message windows: open a window for a new message.
    bool EnsureNewMsgFormExsist = true;
    // The application-wide smiley flag of the message views.
    bool MsgShowSmiles = true;
    QString MSG_PLAY_SOUND_FILE;
    QString MSG_VOICE_PLAY_SOUND_FILE;
    QTime SilentTimeStart{22, 0};
    QTime SilentTimeEnd{8, 0};
    // The local time of day (replaceable by tests).
    std::function<QTime()> TimeOfDay = [] { return QTime::currentTime(); };
    // Fired by UserChanged before the options are read; when the own live note changed.
    TEvent<TContactList *> OnUserChanged;
    TEvent<TComponent *> OnUserInfoStatusChanged;

    TOnlineClient *KYTCenter() const { return FKYTCenter; }
    // The message store (nullptr while none is registered).
    TMsgStoreLink *MsgStore() const { return FMsgStore; }
    TSMControl *SMControl() const { return FSMControl.get(); }

protected:
    void DoUpdate() override;
    void SendToServer() override;
    // The clean-up of group 1 reads the history file the catalogue client keeps, once the
    // catalogue is ready and every online object subscribed.
    TADOSimpleBridge *HistoryBridge() const override;
    bool CanCleanNow() const override;
    // The session came online: the statuses of the listed contacts are asked for (the list
    // the server keeps is in by then).
    void OtherKYTMessage(TMessage &aMsg) override;

private:
    bool DropForOffline(bool &aSending);
    bool TryPlay(const QString &aFile, TCommOption aOption);
    void EnableIdleWatcherByStatus();

    TOnlineClient *FKYTCenter;
    TMsgStoreLink *FMsgStore;
    TUserStatus FExpectedStatus = usOffline;
    std::unique_ptr<TSMControl> FSMControl;
    // What the followed lines read of the catalogue and of the presence object above.
    std::unique_ptr<TCatalogPresentity> FPresentity;
};

// The newest time of a received private message whose sound is pending.
Cardinal LastIncomingMsgDate();
// The newest own status change known here, and when the user last went do-not-disturb
// (0 after he went offline by hand); both live for the whole run.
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
    // A live note of a contact or of the user.
    void ApplyLiveStatus(Cardinal AID, const QString &aText);
    void SubscribeAll4();
    void SubscribeObjects();
    bool SendIsTyping(Cardinal AID, bool aIsTyping);
    bool SendContactList(const QString &AData);
    // Right after logon, on the connection's thread: fetches the stored contact list, own
    // status and presence object; their effects reach the main thread.
    void RequestStoredStates();
    void OnStoredStatesRcvd(const std::vector<std::pair<TGETPM4, QByteArray>> &aRecords);

    // Names a contact who has just come online in the balloon (together with those of the
    // last 15 seconds), when the user asked to be told about him.
    void InformUserNowOnline(Cardinal aUserID);
    // Rewrites the own status text just before the session sends it.
    void OnCorrectStatusSending(QString &aStatus);
    // The idle watcher's position changed; the workstation was locked or unlocked.
    void OnAutoAway();
    void OnMachineLockedChanged();
    // The local wall clock in seconds (replaceable by tests).
    std::function<Int64()> LocalNow;

    TContactList *ContactList() const { return FContactList; }
    TOnlineClient *KYTCenter() const { return FKYTCenter; }
    TIdleWatcher *IdleWatcher() const { return FControlAutoAway.get(); }
    // The account container whose active account receives the rights; set by the shell.
    TRegContainer *RegContainer = nullptr;
    bool FObjectAlreadySubscribed = false;

private:
    // What OnRcvZUD does per base type of a received message.
    void RcvSubscriptionZUD(const TIdJobPtr &aJob, TRIPMJob &aMsg);
    void RcvContactListZUD(TRIPMJob &aMsg);
    void RcvSessionZUD(TRIPMJob &aMsg, Cardinal aSub);
    void RcvRights(TRIPMJob &aMsg);
    void RcvDeliveryZUD(TRIPMJob &aMsg, Cardinal aSub);
    void RcvNoticeZUD(const TIdJobPtr &aJob, TRIPMJob &aMsg, bool &aFreeOnFinish);
    void OnOwnLiveNoteSent(const TIdJobPtr &aJob);
    void BeforeStartOnlineSession();
    void AfterStartOnlineSession();
    void ApplyStatusGroup(const QByteArray &aContent);
    Cardinal CurrUserID() const;
    // The users catalogue's element of a user, without making one.
    TUserElement *UserElement(Cardinal aID) const;

    TContactList *FContactList;
    TOnlineClient *FKYTCenter;
    std::vector<Cardinal> FListOfStatusInform;
    Int64 FLastStatusInformDate = 0;
    std::unique_ptr<TIdleWatcher> FControlAutoAway;
    TLifetime FLifetime;
    // The idle watcher in the set and the handlers on the session, taken down before the
    // watcher goes.
    THookRegistration FAutoAwayInSet;
    THookRegistrations FCenterHooks;
};

// Whether a received synchronisation message may come from this sender: the signed-in user
// himself, or the server (sender 0) where the kind allows it.
enum TSyncSenderKind { sskOwnOnly, sskOwnOrServer, sskServerOnly };
bool IsSyncSenderAllowed(Cardinal aSender, Cardinal aCurrentUser, TSyncSenderKind aKind);
