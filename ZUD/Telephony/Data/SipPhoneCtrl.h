#pragma once
// The phone controller: the one owner of the softphone while the program runs. It holds the
// SIP user agent and its telephony-device hub, offers the usable codecs, takes the account
// from the server session (login the user id, password the web session id), decides whether
// an incoming call is taken or refused, turns handset and keypad keys into dialling,
// answering, hanging up and PBX feature codes, records every finished call in the call
// history and keeps the registration state on the bus (6239) and in the presence status.
// Shared by reference count (AcquireSipPhoneCtrl) through the telephony data set. The phone
// window, tray and contact-list questions are asked through the hooks below, which the
// windows layer sets. Main thread.
#include "SDK/KYTHandler.h"
#include "SDK/OneQueue.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Telephony/Data/Codecs.h"
#include "ZUD/Telephony/Data/SipAgent.h"
#include "ZUD/Telephony/Data/TelephonyEvents.h"
#include "platform/Events.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TADOSimpleBridge;
class TBaseElement;
class THistoryCalls;
class TSipJobCallBase;
class TSipJobCallIn;
class TSyncCallHistory;
class TUserSyncCarrier;

enum TPhoneState { psWait, psCalling, psIncomingCall, psTalking };

// The bus messages of the phone.
constexpr UINT RM_SIP_REGISTRATION_STATE = 6239;
constexpr UINT RM_SIP_ACCOUNT_READY = 3071;
constexpr UINT RM_ONLINEOBJ_CHANGE_SENT = 3077;
// The phone's favourites: the online object of subtype 70 over base type 3.
constexpr Cardinal kPhoneFavouritesObjID = (70u << 8) | 3u;

// The agent's device: the calls' state, ringing and busy questions go to the hub.
class TSipHubDevice : public TSipCallDevice
{
public:
    TSipHubDevice();
    ~TSipHubDevice() override;
    TTelephonyEvents &Hub() { return *FHub; }

    bool GetIsDeviceBusy() const override { return FHub->GetIsDeviceBusy(false); }
    void CallIn(const QString &aUser) override;
    void CallOut() override { FHub->CallOut(); }
    void SetPhoneState(TTElephonyState aState) override;
    void SetOtherCallsCount(int aCount) override;
    // The hub's state as the agent reads it (kept in step with the hub's own).
    void HubStateChanged();

private:
    std::unique_ptr<TTelephonyEvents> FHub;
};

class TSipPhoneCtrl : public THistoryDBOwner
{
public:
    // aComments carries the call history's synchronisation (may be null).
    explicit TSipPhoneCtrl(TUserSyncCarrier *aComments = nullptr);
    ~TSipPhoneCtrl() override;
    TSipPhoneCtrl(const TSipPhoneCtrl &) = delete;
    TSipPhoneCtrl &operator=(const TSipPhoneCtrl &) = delete;

    TSIPvoip &SIPvoip() { return *FSIPvoip; }
    TTelephonyEvents &Hub() { return FDevice->Hub(); }
    TSyncCallHistory *CallHistorySync() const { return FSyncCallHistory.get(); }

    bool Active() const { return FActive; }
    void SetActive(bool aValue);
    bool AllowVoice() const { return FAllowVoice; }
    void SetAllowVoice(bool aValue);
    bool AllowedPhone() const { return FAllowedPhone; }
    void SetAllowedPhone(bool aValue);
    bool ApplyUsbPhone() const { return FApplyUsbPhone; }
    void SetApplyUsbPhone(bool aValue);
    void SetInDevice(const QString &aValue);
    void SetNotificationDevice(const QString &aValue);
    void SetOutVoiceDevice(const QString &aValue);
    bool CanShowPhoneRelatedItems() const { return FAllowedPhone && FAllowVoice; }
    bool IsAnyLineBusy() const { return FIsAnyLineBusy; }
    TPhoneState PhoneState() const { return FPhoneState; }
    void SetPhoneState(TPhoneState aValue);
    // The registration text last shown ("соединяемся...", "отключено", "...", "В сети").
    const QString &RegistrationText() const { return FRegistrationText; }
    // The phone window's main status now: "В сети" while registered; offline with the reason
    // when only a sound device is missing; else "Не в сети". A window made later shows it.
    QString MainStatusText();

    bool DenyCallsInDND = true;
    bool DenyCallsFromNotContact = false;

    // The per-user settings again; the agent goes inactive until the next account.
    void UserChanged();
    // The history database of the user (the hand-over at every user change).
    void SetHistoryBridge(TADOSimpleBridge *aBridge) override;
    TADOSimpleBridge *Bridge() const { return FBridge; }
    // The server's host (settings catalogue, then the program-wide settings file).
    static QString FindSipHost();
    // The phone contact a SIP address belongs to (null when none; aDisplayName gets the name
    // found with the address).
    static TBaseElement *FindCaller(const QString &aUri, QString &aDisplayName);

    void DBAddCall(Integer aID, const QString &aUri, TBaseElement *aElement, bool aOut, Int64 aStart, Int64 aEnd,
                   Integer aStatus);
    void KeyPressed(void *aSender, TSysPhoneKeys aKey);
    void GoOnTop(const QString &aUri, TBaseElement *aElement);
    // The answer to a new incoming INVITE: 0 takes it, else the final code.
    Integer DecideIncoming(const TSipMsg &aMsg);
    // The bus handler (public for tests).
    void KYTMessage(TMessage &aMsg);

    // Hooks of the windows layer (all optional).
    // Opens the phone window on top with an address and element.
    TEvent<const QString &, TBaseElement *> OnShowPhoneWindow;
    // A missed incoming call: one tray notification.
    TEvent<const QString &> OnMissedCall;
    // Whether the contact list holds this user as a contact.
    std::function<bool(Integer)> IsContactUser;
    // The status line of the phone window (text, the main status when true).
    TEvent<const QString &, bool> OnStatusText;
    // Told on the queue's thread when a change of the catalogues' phones gave calls of the
    // history their party (the number of such calls).
    TEvent<Integer> OnCallsNamed;
    // The phone state changed (the phone window mirrors it).
    TEvent<TPhoneState> OnPhoneStateChanged;
    // Keys went out for a sender (the phone window appends its own to its number field).
    TEvent<void *, const QString &> OnKeysSent;
    // The reject key without a call: the number being dialled is cleared.
    TEvent<> OnClearNumber;
    // The program is about to close during a call: the handler sets aCanStop (true when
    // called) to false to keep it open (the user declined).
    TEvent<bool &> OnTryStopCall;
    // An open transfer dialog takes every key first (it sets aTaken, false when called).
    TEvent<TSysPhoneKeys, bool &> OnDialogKey;
    // The active call's mute state as the phone window's mute button shows it.
    TEvent<bool> OnMuteAllShown;
    // The active call's audio stopped (an open transfer dialog closes).
    TEvent<> OnCallAudioStopped;
    // The favourites grid of the open phone window takes the element (aTaken, false when
    // called, stays false without a window).
    TEvent<TBaseElement *, bool &> OnAddFavElement;
    // Every ringing incoming call has a popup of its own: shown with the caller's name when
    // the call comes in, closed when its conversation starts or the call goes. The closing
    // hook only compares the call's address (the call may be going).
    TEvent<TSipJobCallIn *, const QString &> OnShowCallPopup;
    TEvent<const TSipJobCallBase *> OnCloseCallPopup;
    // A job's current action: the status line's main status for a registration job, the
    // current status for the active job, and the mute state for the active call.
    void JobCurrActionChanged(TSipJob *aJob);
    // Puts the element into the favourites: the open window's grid places it in a free cell;
    // without a window it becomes a favourites tag placed at the first free cell later.
    void AddFavElement(TBaseElement *aElement);
    // The open phone window's call history (nullptr without a window): calls are recorded
    // through it, so that its list shows them at once.
    std::function<THistoryCalls *()> WindowHistory;
    // Local wall-clock seconds of the call records; tests may replace it.
    std::function<Int64()> Clock;

private:
    void RegistrationStatusUpdate();
    // Switched on and allowed, but without a sound device: the reason the phone is offline.
    bool MissesOnlySoundDevice();
    void AccountReady();
    void OnSipStateChanged(TSIPvoip *aSender);
    void OnSIPMsgGetError(const TSipMsg &aMsg, Integer &aResult);
    void OnJobDone(TSipJob *aJob);
    void OnJobActiveted(TSipJob *aJob);
    void OnHubPhoneStateChanged(TTelephonyEvents *aSender);
    void OnHubKeyPressed(TTelephonyEvents *aSender, TSysPhoneKeys aKey);
    void OnHubAnyLineBusyChanged(TTelephonyEvents *aSender);
    void OnHubDevicePresentChanged(TTelephonyEvents *aSender);
    void OnHubActivePhoneChanged(TTelephonyEvents *aSender);
    void SendKeys(void *aSender, const QString &aText);
    bool FinishFeature();
    void AcceptOrDial();
    // A call that could not even start: the window says why, the device plays busy.
    void CallFailedBeforeAJob(const QString &aWhy);
    void ApplyCallKey(TSipJobCallBase *aCall, TSysPhoneKeys aKey, void *aSender);
    void ResendPresence();
    // The queue's task: names the calls of the phones changed since its last run; the open
    // phone window reloads its list on RM_CALLHISTORY_UPDATE.
    void NameCallsOnQueue();
    void OfferCodecs();
    bool ReadAllowedPhone() const;
    // The catalogue's settings came or changed: the organisation's permission read again, and
    // the phone switched on or off by it when the program wants it on.
    void SettingsArrived();

    TLifetime FLifetime;
    std::unique_ptr<TSyncCallHistory> FSyncCallHistory;
    std::unique_ptr<TSIPvoip> FSIPvoip;
    TSipHubDevice *FDevice = nullptr;
    std::unique_ptr<TKYTEventsEx> FKytEvents;
    TADOSimpleBridge *FBridge = nullptr;
    bool FLastRegistered = false;
    bool FAllowVoice = true;
    bool FActive = false;
    bool FIsAnyLineBusy = false;
    bool FApplyUsbPhone = true;
    bool FAllowedPhone = false;
    QString FInDevice;
    QString FNotificationDevice;
    QString FOutVoiceDevice;
    TPhoneState FPhoneState = psWait;
    QString FRegistrationText;
    // The window's status line tells why the last call failed: it stays when the device is
    // ready again, until the next call.
    bool FCallFailureShown = false;
    TQueueTaskGuard FQueueTasks; // last member: freed first, while the rest still lives
};

// The shared controller of the installed telephony data set (made at the first acquire).
TSipPhoneCtrl *AcquireSipPhoneCtrl(TUserSyncCarrier *aComments = nullptr);
void ReleaseSipPhoneCtrl();
// The controller, null when none.
TSipPhoneCtrl *SipPhoneCtrl();
bool GetSipRegistered();
