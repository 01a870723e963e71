/*
 * Runs the softphone on top of the SIP agent, the telephony hub and the message bus. The wish to
 * be online, FActive, is kept apart from the conditions for it, so changed settings or sound
 * devices are applied by running SetActive again. Incoming INVITEs pass through DecideIncoming,
 * finished call jobs through OnJobDone into DBAddCall, and handset keys through KeyPressed, which
 * dials, answers or sends feature codes. State changes in the hub return through handlers that
 * refresh the device's copy before the agent reads it. Naming of recorded calls runs on a queue,
 * and the instance is shared by reference count.
 */
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "ZUD/Telephony/Data/VisualInOut.h"

#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "SDK/OneQueue.h"
#include "SDK/PhoneNumbers.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "ZUD/Telephony/Data/HistoryCalls.h"
#include "ZUD/Telephony/Data/SipCalls.h"
#include "ZUD/Telephony/Data/TelephonyDataServices.h"
#include "ZUD/Telephony/Data/UnitSyncCallHistory.h"
#include "platform/IniFile.h"

#include <QDateTime>
#include <QTimer>

namespace {

// Armed by two bus messages, a catalogue change and a sent phone-contacts change, which share this
// one id; its WM_TIMER queues NameCallsOnQueue.
constexpr Cardinal kActualizeTimer = 21;
constexpr Integer kPhoneContactsSubType = 40;
// Where the registrar is when neither the organisation's settings nor the settings file name one.
constexpr const char *kDefaultSipHost = "sip.sonvero.local";

QString BoolText(bool aValue)
{
    return aValue ? QStringLiteral("True") : QStringLiteral("False");
}

// Null when there is no user catalogue, no client, no catalogue 24, or when that catalogue is of
// another type (the dynamic_cast fails), so callers have to check the result.
TPhoneCntCatalog *PhoneContactsCatalog()
{
    TCatalogUsers *users = UsersCatalog();
    TBaseCatalogClient *client = users ? users->CatalogClient() : nullptr;
    return client ? dynamic_cast<TPhoneCntCatalog *>(client->GetCatalogByID(24)) : nullptr;
}

// For callers that need the element alone: the display name found with it is dropped. FindCaller
// below is the variant that hands it out.
TBaseElement *FindByUri(const QString &aUri)
{
    QString name;
    TPhoneCntCatalog *contacts = PhoneContactsCatalog();
    return contacts ? contacts->FindElementByUri(aUri, name) : nullptr;
}

} // namespace

// Without a contacts catalogue aDisplayName is left as the caller passed it, so it should hold a
// usable value beforehand.
TBaseElement *TSipPhoneCtrl::FindCaller(const QString &aUri, QString &aDisplayName)
{
    TPhoneCntCatalog *contacts = PhoneContactsCatalog();
    return contacts ? contacts->FindElementByUri(aUri, aDisplayName) : nullptr;
}

// ---------------------------------------------------------------- TSipHubDevice

TSipHubDevice::TSipHubDevice() : FHub(std::make_unique<TTelephonyEvents>()) {}

TSipHubDevice::~TSipHubDevice() = default;

void TSipHubDevice::CallIn(const QString &aUser)
{
    TSipCallDevice::CallIn(aUser);
    FHub->CallIn(aUser);
    // The hub settles the state for a new call; the device's copy is taken from it afterwards, so
    // the agent and the hub agree.
    StoreState(FHub->PhoneState());
}

void TSipHubDevice::SetPhoneState(TTElephonyState aState)
{
    // The hub announces the change; the controller hands it to the agent.
    FHub->SetPhoneState(aState);
    // Read back from the hub rather than taken from aState, so the copy holds whatever state the
    // hub really ended in.
    StoreState(FHub->PhoneState());
}

void TSipHubDevice::SetOtherCallsCount(int aCount)
{
    // Stored before the hub is told, so code that the hub calls from its setter already reads the
    // new count from the device.
    StoreOtherCalls(aCount);
    FHub->SetOtherCallsCount(aCount);
}

void TSipHubDevice::HubStateChanged()
{
    StoreState(FHub->PhoneState());
}

// ---------------------------------------------------------------- TSipPhoneCtrl

TSipPhoneCtrl::TSipPhoneCtrl(TUserSyncCarrier *aComments)
    : Clock(&LocalWallClockNow)
{
    // A synchroniser that already exists elsewhere is used as it is, and FSyncCallHistory then
    // stays null. That is why its uses in this class test it first, while other places ask
    // SyncCallHistory().
    if (!SyncCallHistory())
        FSyncCallHistory = std::make_unique<TSyncCallHistory>(aComments);
    FInDevice = QStringLiteral("Default Device");
    FNotificationDevice = QStringLiteral("На все доступные устройства");
    FOutVoiceDevice = QStringLiteral("Default Device");
    FSIPvoip = std::make_unique<TSIPvoip>();
    auto device = std::make_unique<TSipHubDevice>();
    // The raw pointer is kept because the next line moves ownership to the agent. FDevice, and
    // with it Hub(), is valid as long as FSIPvoip lives.
    FDevice = device.get();
    FSIPvoip->SetTelephonyEvents(std::move(device));
    FSIPvoip->ProgName = QStringLiteral("Sonvero Phone");
    // Every call's audio: the RTP session, which keeps the phone state in step for the active call.
    FSIPvoip->SipVisualInOutClass = [this](TSipJobCallBase &aCall) -> std::unique_ptr<TSipVisualInOut> {
        return std::make_unique<TVisualInOut>(aCall, this);
    };
    // Looked up while the controller is being built; UserChanged and SettingsArrived do not look
    // it up again.
    FSIPvoip->SetHostSip(FindSipHost());
    // The description names the local address of the route to the server (the agent finds it).
    FSIPvoip->SDPDef.SDPPort = 2002;
    OfferCodecs();
    // The handlers are bound to FLifetime, which the destructor closes before it frees the agent
    // and the hub that raise these events.
    FSIPvoip->OnSipStateChanged = TEvent<TSIPvoip *>(FLifetime, this, &TSipPhoneCtrl::OnSipStateChanged);
    FSIPvoip->OnSIPMsgGetError = TEvent<const TSipMsg &, Integer &>(FLifetime, this, &TSipPhoneCtrl::OnSIPMsgGetError);
    FSIPvoip->OnJobDone = TEvent<TSipJob *>(FLifetime, this, &TSipPhoneCtrl::OnJobDone);
    FSIPvoip->OnJobActiveted = TEvent<TSipJob *>(FLifetime, this, &TSipPhoneCtrl::OnJobActiveted);
    TTelephonyEvents &hub = Hub();
    hub.OnPhoneStateChanged = TEvent<TTelephonyEvents *>(FLifetime, this, &TSipPhoneCtrl::OnHubPhoneStateChanged);
    hub.OnKeyPressedEvent = TEvent<TTelephonyEvents *, TSysPhoneKeys>(FLifetime, this, &TSipPhoneCtrl::OnHubKeyPressed);
    hub.OnAnyLineBusyChanged = TEvent<TTelephonyEvents *>(FLifetime, this, &TSipPhoneCtrl::OnHubAnyLineBusyChanged);
    hub.OnDevicePresentChanged = TEvent<TTelephonyEvents *>(FLifetime, this, &TSipPhoneCtrl::OnHubDevicePresentChanged);
    hub.OnActivePhoneChanged = TEvent<TTelephonyEvents *>(FLifetime, this, &TSipPhoneCtrl::OnHubActivePhoneChanged);
    FKytEvents = std::make_unique<TKYTEventsEx>(nullptr);
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent(FLifetime, [this](TComponent *, TMessage &aMsg) { KYTMessage(aMsg); }));
    // The sources look the controller up at each call instead of capturing this, and answer false
    // when there is none. The destructor takes them out again.
    TStatusSources &src = StatusSources();
    src.SipRegistered = [] { return GetSipRegistered(); };
    src.AnyLineBusy = [] { return SipPhoneCtrl() && SipPhoneCtrl()->IsAnyLineBusy(); };
}

TSipPhoneCtrl::~TSipPhoneCtrl()
{
    // A running naming of calls is awaited before anything it reads goes.
    FQueueTasks.Close();
    // Closed ahead of the bus object, the history and the agent, because the handlers bound to it
    // call into this object.
    FLifetime.Close();
    FKytEvents.reset();
    TStatusSources &src = StatusSources();
    src.SipRegistered = nullptr;
    src.AnyLineBusy = nullptr;
    // Flush may throw, and an exception leaving a destructor would end the program. If it does
    // throw, the reset is skipped and the member's own destruction frees the synchroniser.
    try {
        if (FSyncCallHistory)
            FSyncCallHistory->Flush();
        FSyncCallHistory.reset();
    } catch (...) {
    }
    // The agent owns the hub device, so FDevice dangles from here on and Hub() must not be called
    // any more.
    FSIPvoip.reset();
}

void TSipPhoneCtrl::OfferCodecs()
{
    struct TOffer
    {
        int ID;
        const char *Caption;
    };
    // The order is the order of preference offered. 18, 8 and 0 are static RTP payload types, 98
    // lies in the dynamic range.
    constexpr TOffer kOffer[] = {{18, "G729a/8000"}, {98, "iLBC/8000"}, {8, "PCMA/8000/1"}, {0, "PCMU/8000/1"}};
    int position = 0;
    for (const TOffer &o : kOffer)
        if (TCodecs::CheckCodec(o.ID))
            FSIPvoip->SDPDef.AddKnownCodec(o.ID, position++, QString::fromLatin1(o.Caption));
}

QString TSipPhoneCtrl::FindSipHost()
{
    QString host;
    if (TCatalogUsers *users = UsersCatalog())
        host = GetSettingsTagValue(users->CatalogClient(), QStringLiteral("KYT_SERVERS"), QStringLiteral("sip_host"), QString())
                   .trimmed();
    if (host.isEmpty()) {
        try {
            // The default given to ReadString covers a missing key. A key that is present but
            // blank, or a failed read, leaves host empty and is caught by the return below.
            TIniFile ini(GetIniFileName());
            host = ini.ReadString(QStringLiteral("Connecting"), QStringLiteral("sip_host"), QString::fromLatin1(kDefaultSipHost))
                       .trimmed();
        } catch (...) {
            LogException(QStringLiteral("TSipPhoneCtrl.FindSipHost"), std::current_exception());
        }
    }
    return host.isEmpty() ? QString::fromLatin1(kDefaultSipHost) : host;
}

bool TSipPhoneCtrl::ReadAllowedPhone() const
{
    TCatalogUsers *users = UsersCatalog();
    if (!users)
        return false;
    // Permission must be given explicitly: " on " is trimmed and upper-cased to ON and allows the
    // phone, while a missing tag, an empty one or "1" does not.
    return GetSettingsTagValue(users->CatalogClient(), QStringLiteral("KYT_OPTIONS"), QStringLiteral("sipphone"), QString())
               .trimmed()
               .toUpper() == QLatin1String("ON");
}

// ---------------------------------------------------------------- activation and account

void TSipPhoneCtrl::SetActive(bool aValue)
{
    // This is the wish, not the outcome: it stays true when a condition below fails, so that a
    // later SetActive(FActive) can bring the phone up once the condition is met.
    FActive = aValue;
    TTelephonyEvents &hub = Hub();
    // The agent needs a sound device and the hub does not: the hub can run without one, and
    // OnHubDevicePresentChanged comes back here when that changes. In turn, FApplyUsbPhone limits
    // the hub alone.
    FSIPvoip->SetActive(aValue && FAllowVoice && FAllowedPhone && hub.DevicePresent());
    hub.SetActive(aValue && FAllowVoice && FAllowedPhone && FApplyUsbPhone);
    RegistrationStatusUpdate();
    // The main status is written here when the phone is switched off or lacks a device. While it
    // goes online, the text comes from the registration job through JobCurrActionChanged.
    if ((!aValue || MissesOnlySoundDevice()) && OnStatusText)
        OnStatusText(MainStatusText(), true);
    Log(QStringLiteral("TSipPhoneCtrl.SetActive => %1 : allow_voice=%2, allowed_phone=%3, device_present=%4, apply_usb_phone=%5")
            .arg(BoolText(aValue), BoolText(FAllowVoice), BoolText(FAllowedPhone), BoolText(hub.DevicePresent()),
                 BoolText(FApplyUsbPhone)));
}

bool TSipPhoneCtrl::MissesOnlySoundDevice()
{
    return FActive && FAllowVoice && FAllowedPhone && !Hub().DevicePresent();
}

QString TSipPhoneCtrl::MainStatusText()
{
    if (FSIPvoip->Registered())
        return QStringLiteral("В сети");
    return MissesOnlySoundDevice() ? QStringLiteral("Не в сети: нет звукового устройства") : QStringLiteral("Не в сети");
}

void TSipPhoneCtrl::SetAllowVoice(bool aValue)
{
    if (aValue == FAllowVoice)
        return;
    FAllowVoice = aValue;
    // Applied before the message is posted, so that whoever handles the message finds the agent
    // and the hub already switched.
    SetActive(FActive);
    PostKYTMessage(RM_PHONE_ALLOWED_CHANGED, 0, 0);
}

void TSipPhoneCtrl::SetApplyUsbPhone(bool aValue)
{
    if (aValue == FApplyUsbPhone)
        return;
    FApplyUsbPhone = aValue;
    SetActive(FActive);
}

// Unlike SetAllowVoice this does not switch the phone itself; the caller has to follow it with
// SetActive, as SettingsArrived does directly and the account message does through AccountReady.
void TSipPhoneCtrl::SetAllowedPhone(bool aValue)
{
    if (aValue == FAllowedPhone)
        return;
    FAllowedPhone = aValue;
    PostKYTMessage(RM_PHONE_ALLOWED_CHANGED, 0, 0);
}

void TSipPhoneCtrl::SettingsArrived()
{
    const bool was = FAllowedPhone;
    SetAllowedPhone(ReadAllowedPhone());
    // On a first sign-in the organisation's settings come after the account: the phone takes
    // the permission at once, not only with the next session.
    if (FAllowedPhone != was && FActive)
        SetActive(FActive);
}

void TSipPhoneCtrl::SetInDevice(const QString &aValue)
{
    FInDevice = aValue;
    Hub().SetDeviceInName(aValue);
}

void TSipPhoneCtrl::SetNotificationDevice(const QString &aValue)
{
    FNotificationDevice = aValue;
    Hub().SetDeviceRingName(aValue);
}

void TSipPhoneCtrl::SetOutVoiceDevice(const QString &aValue)
{
    FOutVoiceDevice = aValue;
    Hub().SetDeviceOutName(aValue);
}

void TSipPhoneCtrl::SetPhoneState(TPhoneState aValue)
{
    FPhoneState = aValue;
    if (OnPhoneStateChanged)
        OnPhoneStateChanged(aValue);
}

void TSipPhoneCtrl::UserChanged()
{
    FSIPvoip->UserLogin.clear();
    FSIPvoip->UserPwd.clear();
    // Switched off first, so FActive is false and the setters below, which run SetActive(FActive),
    // cannot bring the phone up with half-loaded settings.
    SetActive(false);
    // Stays null when the settings cannot be acquired; flag and text then return their defaults,
    // and there is nothing to release.
    TIniFileEx *ini = nullptr;
    try {
        ini = AcquireIniFileEx();
    } catch (...) {
        LogException(QStringLiteral("TSipPhoneCtrl.UserChanged"), std::current_exception());
    }
    auto flag = [ini](const char *aKey, bool aDefault) {
        return ini ? ini->reStoreBoolSetting(QString::fromLatin1(aKey), aDefault) : aDefault;
    };
    auto text = [ini](const char *aKey, const QString &aDefault) {
        return ini ? ini->RestoreStrSetting(QString::fromLatin1(aKey), aDefault) : aDefault;
    };
    SetApplyUsbPhone(flag("chApplyUsbPhone", true));
    SetAllowVoice(flag("ChAllowVoiceConnect", true));
    DenyCallsFromNotContact = flag("ChAutoDenyCallsUnknUsers", false);
    DenyCallsInDND = flag("ChAutoDenyCallsInDND", true);
    Hub().AutoUnMuteOut = flag("ChAutoUnMuteOut", true);
    const QString in = text("InputSoundDevice", QStringLiteral("Default Device"));
    const QString ring = text("NotificationSoundDevice", QStringLiteral("На все доступные устройства"));
    const QString out = text("VoiceOutSoundDevice", QStringLiteral("Default Device"));
    // The device names were copied out above, so the settings can be released before the setters
    // pass the names to the hub.
    if (ini) {
        Hub().SetIniFileName(ini->FileName());
        ReleaseIniFileEx();
    }
    SetInDevice(in);
    SetNotificationDevice(ring);
    SetOutVoiceDevice(out);
}

void TSipPhoneCtrl::SetHistoryBridge(TADOSimpleBridge *aBridge)
{
    FBridge = aBridge;
    if (FSyncCallHistory)
        FSyncCallHistory->SetBridge(aBridge);
    // Taking the database away (null) leaves the settings and the phone's activity alone; a new
    // database means a new user, whose settings are loaded.
    if (aBridge)
        UserChanged();
}

void TSipPhoneCtrl::AccountReady()
{
    Log(QStringLiteral("voip activate"));
    TCatalogUsers *users = UsersCatalog();
    // Without a user catalogue the id is 0, and both the login and the shown name become "0".
    const Integer userID = users ? users->CurrUserID() : 0;
    FSIPvoip->UserLogin = QString::number(userID);
    // The password is the live session's web session id; it is never logged.
    FSIPvoip->UserPwd = QString::number(GetWebSessionID());
    TUserElement *own = users ? users->CurrUserElement() : nullptr;
    FSIPvoip->SetUserName(own ? own->FullName() : QString::number(userID));
    // Comes last because it may start the agent, which needs the login, password and name set
    // above.
    SetActive(true);
}

void TSipPhoneCtrl::RegistrationStatusUpdate()
{
    const bool active = FSIPvoip->Active();
    const bool registered = FSIPvoip->Registered();
    try {
        // The order of the tests matters: going online counts just while the agent is active, and
        // an inactive agent is explained before registration is looked at.
        if (FSIPvoip->GoingOnline() && active)
            FRegistrationText = QStringLiteral("соединяемся...");
        else if (!active)
            FRegistrationText = MissesOnlySoundDevice() ? QStringLiteral("нет звукового устройства") : QStringLiteral("отключено");
        else if (!registered)
            FRegistrationText = QStringLiteral("...");
        else
            FRegistrationText = QStringLiteral("В сети");
        // -1 means switched off, 0 active but not registered, 1 registered. The -1 travels as
        // WPARAM, so a receiver has to convert it back to a signed type before comparing.
        PostKYTMessage(RM_SIP_REGISTRATION_STATE, static_cast<WPARAM>(!active ? -1 : registered ? 1 : 0), 0);
        if (registered != FLastRegistered && GetIsClientOnline())
            ResendPresence();
    } catch (...) {
        LogException(QStringLiteral("TSipPhoneCtrl.RegistrationStatusUpdate"), std::current_exception());
    }
    // Outside the try block, so the new state is remembered even when posting or resending failed,
    // and the same change is not handled twice.
    FLastRegistered = registered;
}

void TSipPhoneCtrl::ResendPresence()
{
    if (TOnlineClient *client = OnlineClient())
        client->UpdateOnlineStatus();
}

void TSipPhoneCtrl::OnSipStateChanged(TSIPvoip *)
{
    RegistrationStatusUpdate();
}

// ---------------------------------------------------------------- incoming calls

Integer TSipPhoneCtrl::DecideIncoming(const TSipMsg &aMsg)
{
    // The refusal code for a caller who is let in by neither rule below. It is 403 (Forbidden)
    // while DenyCallsInDND is off and 486 (Busy Here) while it is on, even if do-not-disturb is
    // not set at the moment.
    Integer result = 403;
    if (!FAllowVoice)
        return result;
    QString from = aMsg.GetTagValue(QStringLiteral("From"));
    if (from.isEmpty())
        from = QStringLiteral("unknown");
    const QString uri = SipAddrSpec(from);
    if (DenyCallsInDND) {
        result = 486;
        TCatalogUsers *users = UsersCatalog();
        TUserElement *own = users ? users->CurrUserElement() : nullptr;
        if (own && own->LineStatusEx().Contains(ulseDND)) {
            const Int64 now = Clock();
            // Recorded here with the same moment as start and end, so the history shows a call of
            // zero length with status 486.
            DBAddCall(-1, uri, FindByUri(uri), false, now, now, 486);
            return 486;
        }
    }
    if (DenyCallsFromNotContact) {
        TBaseElement *caller = FindByUri(uri);
        // A catalogue user passes just when the contact-list hook confirms the id; without the
        // hook such a user counts as unknown. A phone contact passes by its type alone.
        if (auto *user = dynamic_cast<TUserElement *>(caller); user && IsContactUser && IsContactUser(user->ElID()))
            return 0;
        if (dynamic_cast<TPhoneCntElement *>(caller))
            return 0;
        return result;
    }
    return 0;
}

void TSipPhoneCtrl::OnSIPMsgGetError(const TSipMsg &aMsg, Integer &aResult)
{
    aResult = DecideIncoming(aMsg);
}

void TSipPhoneCtrl::DBAddCall(Integer aID, const QString &aUri, TBaseElement *aElement, bool aOut, Int64 aStart,
                              Int64 aEnd, Integer aStatus)
{
    // The window's history is used only if it has a database; otherwise a temporary one on FBridge
    // writes the record.
    if (THistoryCalls *shown = WindowHistory ? WindowHistory() : nullptr; shown && shown->Bridge()) {
        shown->AddCall(aID, aUri, aElement, aOut, aStart, aEnd, aStatus);
        return;
    }
    THistoryCalls history;
    history.SetBridge(FBridge);
    // The temporary history has no window to tell, so its change is passed straight to the
    // synchroniser, if there is one.
    history.OnChanged = [] {
        if (TSyncCallHistory *sync = SyncCallHistory())
            sync->Changed();
    };
    history.AddCall(aID, aUri, aElement, aOut, aStart, aEnd, aStatus);
}

void TSipPhoneCtrl::OnJobActiveted(TSipJob *aJob)
{
    if (!aJob)
        return;
    // Set for every job that becomes active, registration jobs included; JobCurrActionChanged
    // sorts them apart by type.
    aJob->OnCurrActionChanged = TEvent<TSipJob *>(FLifetime, this, &TSipPhoneCtrl::JobCurrActionChanged);
    // A new call tells its own story: the last one's failure is no longer news.
    if (dynamic_cast<TSipJobCallBase *>(aJob))
        FCallFailureShown = false;
}

void TSipPhoneCtrl::JobCurrActionChanged(TSipJob *aJob)
{
    if (!aJob)
        return;
    if (dynamic_cast<TSipJobRegister *>(aJob) || dynamic_cast<TSipJobRegisterOff *>(aJob)) {
        if (OnStatusText)
            OnStatusText(aJob->CurrAction(), true);
        return;
    }
    // A second call ringing in the background must not overwrite the status text of the call in
    // progress.
    if (FSIPvoip->ActiveJob() != aJob)
        return;
    if (OnStatusText)
        OnStatusText(aJob->CurrAction(), false);
    // A call that has no audio object yet is shown as not muted.
    if (auto *call = dynamic_cast<TSipJobCallBase *>(aJob); call && OnMuteAllShown)
        OnMuteAllShown(call->SipVisualInOut() && call->SipVisualInOut()->MuteAll());
}

void TSipPhoneCtrl::AddFavElement(TBaseElement *aElement)
{
    if (!aElement)
        return;
    bool taken = false;
    // The open window gets the first chance; taken stays false when no handler claims the element,
    // and the tag is then written directly.
    OnAddFavElement(aElement, taken);
    if (taken)
        return;
    TOnlineObjContainer *objects = GetOnlineObjContainer();
    TOnlineObjInfo *favourites = objects ? objects->GetRefOnlineObj(kPhoneFavouritesObjID, stXml, false) : nullptr;
    if (!favourites)
        return;
    favourites->BeginUpdate();
    favourites->Tags().SetTagValue(GetElementRefStr(aElement), QStringLiteral("gxy=-1:-1"));
    favourites->EndUpdate();
}

void TSipPhoneCtrl::OnJobDone(TSipJob *aJob)
{
    auto *call = dynamic_cast<TSipJobCallBase *>(aJob);
    if (!call)
        return;
    Integer status = call->ErrorCode;
    const bool out = dynamic_cast<TSipJobCallOut *>(call) != nullptr;
    // Answered is what the call went through, not its length: one answered and ended
    // within the same second has equal times too.
    const bool unanswered = !call->IsTalking;
    // Missed means incoming, not answered and not ended from this side; a call the user rejected
    // raises no notification.
    if (!out && unanswered && !call->ByeByMe && OnMissedCall)
        OnMissedCall(call->Uri);
    // An outgoing call the user gave up before it was answered gets -10 instead of the job's error
    // code, which tells it apart from a call that failed.
    if (out && unanswered && call->ByeByMe)
        status = -10;
    // The call's times are Unix seconds; the history counts local wall-clock seconds.
    const Int64 shift = Clock() - QDateTime::currentSecsSinceEpoch();
    // At three hours ahead of UTC the shift is 10800, so a start of 1700000000 is stored as
    // 1700010800. A zero start is replaced by Clock(), which is local already and takes no shift;
    // a zero end becomes the start.
    const Int64 start = call->StartedTime ? Int64(call->StartedTime) + shift : Clock();
    const Int64 end = call->EndTime ? Int64(call->EndTime) + shift : start;
    DBAddCall(-1, call->Uri, static_cast<TBaseElement *>(call->ElementObj), out, start, end, status);
    // The end of a call that is not the active one leaves the phone state alone, since another
    // conversation may be going on.
    if (aJob == FSIPvoip->ActiveJob()) {
        // Why the call failed stays in the window after the busy tone.
        FCallFailureShown = call->PhoneState() == tsCallFailed;
        SetPhoneState(psWait);
    }
}

// ---------------------------------------------------------------- the hub

void TSipPhoneCtrl::OnHubPhoneStateChanged(TTelephonyEvents *aSender)
{
    // Refreshed first, because the agent is handed FDevice on the next line and reads the state
    // from that copy.
    FDevice->HubStateChanged();
    FSIPvoip->OnPhoneStateChanged(FDevice);
    // The status text is cleared once the device is ready and no job is active, unless it still
    // explains a failed call.
    if (aSender == &Hub() && aSender->PhoneState() == tsReady && !FSIPvoip->ActiveJob() && !FCallFailureShown && OnStatusText)
        OnStatusText(QString(), false);
}

void TSipPhoneCtrl::OnHubKeyPressed(TTelephonyEvents *aSender, TSysPhoneKeys aKey)
{
    KeyPressed(aSender, aKey);
}

void TSipPhoneCtrl::OnHubAnyLineBusyChanged(TTelephonyEvents *aSender)
{
    // Stored before presence is resent, because the AnyLineBusy status source reads this flag.
    FIsAnyLineBusy = aSender->IsAnyLineBusy();
    if (GetIsClientOnline())
        ResendPresence();
}

void TSipPhoneCtrl::OnHubActivePhoneChanged(TTelephonyEvents *)
{
    PostKYTMessage(RM_USB_PHONE_CHANGED, 0, 0);
}

void TSipPhoneCtrl::OnHubDevicePresentChanged(TTelephonyEvents *)
{
    // The wish is unchanged; running it again starts the agent when a sound device has appeared
    // and stops it when the last one is gone.
    SetActive(FActive);
}

// ---------------------------------------------------------------- keys

void TSipPhoneCtrl::SendKeys(void *aSender, const QString &aText)
{
    // Tones go out during a conversation alone, but OnKeysSent below is raised either way, so
    // digits typed before a call still reach the number field.
    if (TSipJobCallBase *call = FSIPvoip->ActiveCall(); call && FPhoneState == psTalking)
        call->SendDTMFSignels(aText);
    if (OnKeysSent)
        OnKeysSent(aSender, aText);
}

// Brings an unfinished feature to its end: a negative DTMF state sends "*##", a positive one "##",
// and zero needs nothing. The result says whether there is a conversation at all, not whether keys
// were sent.
bool TSipPhoneCtrl::FinishFeature()
{
    TSipJobCallBase *call = FSIPvoip->ActiveCall();
    if (!call || FPhoneState != psTalking)
        return false;
    if (call->DTMFState() < 0)
        SendKeys(nullptr, QStringLiteral("*##"));
    else if (call->DTMFState() > 0)
        SendKeys(nullptr, QStringLiteral("##"));
    return true;
}

void TSipPhoneCtrl::ApplyCallKey(TSipJobCallBase *aCall, TSysPhoneKeys aKey, void *aSender)
{
    switch (aKey) {
    case spkReject:
        // With a transfer under way (above 0) the call gets "#9" and then "#3"; at 0 it gets "#3"
        // alone; below 0 no code is sent. The codes go straight to the call, so they neither
        // depend on psTalking nor appear in the number field.
        if (aCall->GetIsReferStarted() > 0)
            aCall->SendDTMFSignels(QStringLiteral("#9"));
        if (aCall->GetIsReferStarted() >= 0)
            aCall->SendDTMFSignels(QStringLiteral("#3"));
        // The hang-up waits for the tones queued above; ending the call at once would cut them
        // off.
        aCall->ByeAfterDTMFSended();
        break;
    case spkOffHookHangUp:
        if (aCall->DTMFState() != 0)
            FinishFeature();
        else
            SendKeys(aSender, QStringLiteral("#5"));
        break;
    case spkHold:
        // With a negative DTMF state the two sends add up to "*##", otherwise "##" goes out alone.
        if (aCall->DTMFState() < 0)
            SendKeys(aSender, QStringLiteral("*"));
        SendKeys(aSender, QStringLiteral("##"));
        break;
    case spkRefer:
        if (aCall->GetIsReferStarted() > 0)
            SendKeys(aSender, QStringLiteral("#9"));
        SendKeys(aSender, QStringLiteral("#3"));
        break;
    case spkConf:
        SendKeys(aSender, QStringLiteral("#7"));
        break;
    default:
        break;
    }
}

void TSipPhoneCtrl::KeyPressed(void *aSender, TSysPhoneKeys aKey)
{
    // An open transfer dialog takes every key.
    bool taken = false;
    OnDialogKey(aKey, taken);
    if (taken)
        return;
    TSipJobCallBase *call = FSIPvoip->ActiveCall();
    switch (aKey) {
    case spkAccept:
        // Without a conversation the key answers or dials; during one it acts just when a transfer
        // has started.
        if (!call || FPhoneState != psTalking)
            AcceptOrDial();
        else if (call->GetIsReferStarted() > 0)
            SendKeys(aSender, QStringLiteral("#9"));
        break;
    case spkReject:
    case spkOffHookHangUp:
    case spkHold:
    case spkRefer:
    case spkConf:
        if (call)
            ApplyCallKey(call, aKey, aSender);
        else if (aKey == spkReject && OnClearNumber)
            OnClearNumber();
        break;
    case spkNewCall:
        // The open feature is closed before "#5" is sent, so from a negative DTMF state the call
        // receives "*##" and then "#5". Without a conversation nothing is sent.
        if (FinishFeature())
            SendKeys(aSender, QStringLiteral("#5"));
        break;
    case spkStar:
        SendKeys(aSender, QStringLiteral("*"));
        break;
    case spkPound:
        // Pound starts dialling while the device is idle and is an ordinary key in any other
        // state.
        if (Hub().PhoneState() != tsReady)
            SendKeys(aSender, QStringLiteral("#"));
        else
            AcceptOrDial();
        break;
    default:
        if (aKey >= spk0 && aKey <= spk9)
            SendKeys(aSender, QString(QChar(u'0' + (aKey - spk0))));
        break;
    }
    // Asked again because the key may have started or ended a call, which makes the earlier
    // pointer unusable.
    call = FSIPvoip->ActiveCall();
    if (TBaseTelephony *phone = Hub().ActivePhone())
        phone->SetHolded(call ? call->DTMFState() == 0 : false);
}

void TSipPhoneCtrl::AcceptOrDial()
{
    TTelephonyEvents &hub = Hub();
    // An active call rules out dialling: the key either answers it, if it is incoming, still
    // ringing and the hub agrees, or does nothing.
    if (TSipJobCallBase *call = FSIPvoip->ActiveCall()) {
        if (auto *in = dynamic_cast<TSipJobCallIn *>(call); in && hub.PhoneState() == tsCallIn && hub.CanAcceptCall())
            in->Accept();
        return;
    }
    QString number = hub.LCDText();
    // Just the part before the at sign is dialled, so "101@host" becomes "101"; the host is added
    // again from the agent's own setting.
    if (const qsizetype at = number.indexOf(QLatin1Char('@')); at >= 0)
        number.truncate(at);
    number = NormalizePhoneNumber(number, false, true).trimmed();
    if (number.isEmpty()) {
        CallFailedBeforeAJob(QStringLiteral("Номер не указан"));
        return;
    }
    if (FSIPvoip->Active() && FSIPvoip->Registered()) {
        SetPhoneState(psCalling);
        FSIPvoip->Call(MakeSipUri(number, FSIPvoip->HostSip()), FindByUri(number), {}, {});
        return;
    }
    CallFailedBeforeAJob(QStringLiteral("Телефон не в сети"));
}

void TSipPhoneCtrl::CallFailedBeforeAJob(const QString &aWhy)
{
    // Set before the hub changes state, because OnHubPhoneStateChanged reads this flag and would
    // otherwise clear the reason when the device is ready again.
    FCallFailureShown = true;
    if (OnStatusText)
        OnStatusText(aWhy, false);
    Hub().SetPhoneState(tsCallFailed);
}

void TSipPhoneCtrl::NameCallsOnQueue()
{
    int named = 0;
    try {
        // The history database is not closed under a running statement of this thread.
        THistoryDBGuard guard;
        // A closed database is no error: the task ends without a message and without OnCallsNamed.
        if (!TADOSimpleBridge::GetIsOpened(FBridge))
            return;
        THistoryCalls history;
        history.SetBridge(FBridge);
        named = history.NameCallsOfChangedPhones();
    } catch (...) {
        LogException(QStringLiteral("TSipPhoneCtrl.NameCallsOnQueue"), std::current_exception());
        return;
    }
    // The window reloads its list only if something was named, while OnCallsNamed is told the
    // count even when it is 0. After an exception neither happens.
    if (named > 0)
        PostKYTMessage(RM_CALLHISTORY_UPDATE, 1, 0);
    OnCallsNamed(named);
}

void TSipPhoneCtrl::GoOnTop(const QString &aUri, TBaseElement *aElement)
{
    if (OnShowPhoneWindow) {
        OnShowPhoneWindow(aUri, aElement);
        return;
    }
    // Without a phone window the address goes to the handset's display, ready to dial.
    QString number = aUri;
    if (const qsizetype at = number.indexOf(QLatin1Char('@')); at >= 0)
        number.truncate(at);
    Hub().SetLCDText(number);
}

// ---------------------------------------------------------------- the bus

void TSipPhoneCtrl::KYTMessage(TMessage &aMsg)
{
    switch (aMsg.Msg) {
    case WM_TIMER:
        if (aMsg.WParam == kActualizeTimer) {
            try {
                // The naming works on the database and is moved to the queue to keep the main
                // thread free; FQueueTasks lets the destructor wait for it.
                AddOneQueueTask(FQueueTasks.Task(this, &TSipPhoneCtrl::NameCallsOnQueue));
            } catch (...) {
                LogException(QStringLiteral("TSipPhoneCtrl.NameCallsOnQueue"), std::current_exception());
            }
        }
        break;
    case RM_TOTAL_CLOSE_STARTED: {
        // The user is asked only during a call. An objection is added to Result rather than
        // assigned, so objections from other handlers are kept.
        bool canStop = true;
        if (FSIPvoip->ActiveCall())
            OnTryStopCall(canStop);
        if (!canStop)
            aMsg.Result += 1;
        break;
    }
    case RM_TOTAL_CLOSE:
    case RM_USER_WILL_BEE_OFFLINE:
        if (TSyncCallHistory *sync = SyncCallHistory())
            sync->Flush();
        // Both messages save the history, but the phone is switched off here just for going
        // offline.
        if (aMsg.Msg == RM_USER_WILL_BEE_OFFLINE)
            SetActive(false);
        break;
    case RM_KYTSETTINGS_CHANGED:
        SettingsArrived();
        break;
    case RM_CATALOG_CHANGED:
        if (aMsg.WParam == 1 || aMsg.WParam == 2)
            FKytEvents->SetTimerEx(kActualizeTimer, 2000);
        break;
    case RM_SIP_ACCOUNT_READY:
        // The permission is read first because AccountReady ends in SetActive(true), which depends
        // on it.
        SetAllowedPhone(ReadAllowedPhone());
        AccountReady();
        break;
    case RM_ONLINEOBJ_CHANGE_SENT:
        if (GetMsgSubType(static_cast<Cardinal>(aMsg.WParam)) == kPhoneContactsSubType)
            FKytEvents->SetTimerEx(kActualizeTimer, 2000);
        break;
    case RM_RUN_URL:
        // A non-zero Result means another handler has taken the address. WParam must point to
        // zero-terminated UTF-16 text, which fromUtf16 copies.
        if (aMsg.Result == 0 && aMsg.WParam != 0) {
            const QString url = QString::fromUtf16(reinterpret_cast<const char16_t *>(aMsg.WParam));
            if (url.startsWith(QLatin1String("callto:"), Qt::CaseInsensitive)) {
                // Marked as handled before the window opens. The prefix is 7 characters long and
                // matched without regard to case, so "CallTo:101" passes on "101".
                aMsg.Result = 1;
                GoOnTop(url.mid(7), nullptr);
            }
        }
        break;
    case RM_INFORMER_RUNNED:
        if (aMsg.WParam == 3) {
            // A failure to open the window is swallowed so that the message is still answered as
            // handled.
            try {
                GoOnTop(QString(), nullptr);
            } catch (...) {
            }
            aMsg.Result = 1;
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- the shared instance

TTelephonyDataServices::TTelephonyDataServices() = default;

TTelephonyDataServices::~TTelephonyDataServices()
{
    // Freed in the destructor's body, while the other members of the data set still exist.
    PhoneCtrl.reset();
}

TSipPhoneCtrl *AcquireSipPhoneCtrl(TUserSyncCarrier *aComments)
{
    TTelephonyDataServices &set = TTelephonyDataServices::Required();
    // aComments matters just for the acquire that creates the controller; later callers get the
    // existing one and their argument is ignored. Each acquire needs one release.
    if (!set.PhoneCtrl)
        set.PhoneCtrl = std::make_unique<TSipPhoneCtrl>(aComments);
    ++set.PhoneCtrlRefs;
    return set.PhoneCtrl.get();
}

void ReleaseSipPhoneCtrl()
{
    TTelephonyDataServices *set = TTelephonyDataServices::Current();
    // A release without a data set or controller does nothing, so the count cannot go below zero
    // this way.
    if (!set || !set->PhoneCtrl)
        return;
    if (--set->PhoneCtrlRefs <= 0) {
        set->PhoneCtrlRefs = 0;
        set->PhoneCtrl.reset();
    }
}

TSipPhoneCtrl *SipPhoneCtrl()
{
    // Null while the controller is still being constructed, since the pointer is stored
    // afterwards, and also during its destruction, because reset clears the pointer before
    // deleting.
    TTelephonyDataServices *set = TTelephonyDataServices::Current();
    return set ? set->PhoneCtrl.get() : nullptr;
}

bool GetSipRegistered()
{
    TSipPhoneCtrl *ctrl = SipPhoneCtrl();
    return ctrl && ctrl->SIPvoip().Registered();
}
