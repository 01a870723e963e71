/*
 * Runs the signed-in user's contact list and its status controller on top of the session
 * connection. The list loads the profile, keeps the status the user wants, stores received
 * messages and sounds them; the controller hooks the connection, turns incoming jobs into
 * catalogue and list changes, and edits the outgoing status text. User statuses are subscribed to
 * first, and the answer to that sets off the subscription to the user's own objects. The dates of
 * the last own status, do-not-disturb and incoming message live in the installed catalogue set and
 * are raised rather than overwritten, except where going offline clears one.
 */
#include "ZUD/Catalog/UnitElements.h"

#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/TextEncoding.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/IdBaseClient.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "platform/AudioDevices.h"
#include "TCPClient/RegContainer.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogPresentity.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/CatalogRcv.h"
#include "ZUD/Catalog/IdleWatcher.h"
#include "ZUD/Catalog/MsgStoreLink.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <atomic>

namespace {

// The contact list's program-wide state is the catalogue set's: what it writes needs one
// installed (a contact list lives inside the program's sets or a test's).
TCatalogServices &ElementsState()
{
    return TCatalogServices::Required();
}

constexpr UINT RM_OWN_OBJECTS_SUBSCRIBED = 3071;

// Moves the value forward and otherwise leaves it alone: with 100 stored, 90 changes nothing and
// 120 is written. When another thread writes between the load and the exchange,
// compare_exchange_weak reloads old, so the loop compares again and a larger date written
// meanwhile survives.
void Raise(std::atomic<Cardinal> &aValue, Cardinal aNew)
{
    Cardinal old = aValue.load();
    while (aNew > old && !aValue.compare_exchange_weak(old, aNew)) {
    }
}

// The line status a status text stands for, where no users catalogue reads it.
TUserStatus StatusOfText(const QString &aText)
{
    // The order of the tests decides mixed texts: "offline" wins over the rest, and "dnd" is
    // looked for before "away", so a text with both gives usDnd. "na" counts only at the start
    // because it also occurs inside ordinary words. Empty text is offline; text that matches
    // nothing is online.
    const QString t = aText.toLower();
    if (t.isEmpty() || t.contains(QLatin1String("offline")) || t.contains(QLatin1String("deleted")))
        return usOffline;
    if (t.contains(QLatin1String("dnd")))
        return usDnd;
    if (t.contains(QLatin1String("away")) || t.contains(QLatin1String("inactive")))
        return usAway;
    if (t.startsWith(QLatin1String("na")))
        return usNA;
    return usOnline;
}

// Id 0 counts as the demo user, so one test covers both cases: UserChanged loads no profile for
// them, and SetOnLine and DoUpdate stop before reaching the connection.
bool IsDemoUser(Cardinal aID)
{
    return aID == 0 || aID == static_cast<Cardinal>(kDemoUserID);
}

// The shared settings file for one operation; reads give their defaults when no settings
// are installed.
class TContactListIni
{
public:
    // A failed acquire is logged and leaves FIni null. The readers then answer with the caller's
    // default, the setters do nothing and the destructor skips the release, so acquire and release
    // stay paired.
    TContactListIni()
    {
        try {
            FIni = AcquireIniFileEx();
        } catch (const std::exception &e) {
            Log(QStringLiteral("TContactList settings: ") + QString::fromUtf8(e.what()));
        }
    }
    ~TContactListIni()
    {
        if (FIni)
            ReleaseIniFileEx();
    }
    TContactListIni(const TContactListIni &) = delete;
    TContactListIni &operator=(const TContactListIni &) = delete;

    bool Bool(const QString &aKey, bool aDefault) { return FIni ? FIni->reStoreBoolSetting(aKey, aDefault) : aDefault; }
    Integer Int(const QString &aKey, Integer aDefault) { return FIni ? FIni->reStoreIntSetting(aKey, aDefault) : aDefault; }
    QString Str(const QString &aKey, const QString &aDefault) { return FIni ? FIni->RestoreStrSetting(aKey, aDefault) : aDefault; }
    void SetBool(const QString &aKey, bool aValue)
    {
        if (FIni)
            FIni->StoreBoolSetting(aKey, aValue);
    }
    void SetInt(const QString &aKey, Integer aValue)
    {
        if (FIni)
            FIni->StoreIntSetting(aKey, aValue);
    }
    void SetStr(const QString &aKey, const QString &aValue)
    {
        if (FIni)
            FIni->StoreStrSetting(aKey, aValue);
    }

private:
    TIniFileEx *FIni = nullptr;
};

QString DisplayNameOf(Cardinal aUserID)
{
    QString name;
    if (TCatalogUsers *users = UsersCatalog())
        if (TBaseElement *e = users->GetElementByID(static_cast<Integer>(aUserID)))
            name = e->GetViewName();
    if (name.isEmpty())
        ContactListViews().UserName(aUserID, name);
    return name.isEmpty() ? QString::number(aUserID) : name;
}

void ShowBalloonOrLog(const QString &aTitle, const QString &aText, TBalloonIcon aIcon, int aSeconds)
{
    if (ContactListViews().ShowBalloon)
        ContactListViews().ShowBalloon(aTitle, aText, aIcon, aSeconds);
    else
        Log(QStringLiteral("balloon ") + aTitle + QStringLiteral(": ") + aText);
}

} // namespace

TContactListViews &ContactListViews()
{
    return *TCatalogServices::Required().ContactListViews;
}

TStatusSources &StatusSources()
{
    return *TCatalogServices::Required().StatusSources;
}

TIdleWatcher *ControlAutoAway()
{
    TCatalogServices *set = TCatalogServices::Current();
    return set ? set->ControlAutoAway : nullptr;
}

TOnlineObjInfo *PresentityOnlineObj()
{
    TCatalogServices *set = TCatalogServices::Current();
    return set ? set->PresentityObj : nullptr;
}

TOnlineObjInfo *ElementsOnlineObj()
{
    TCatalogServices *set = TCatalogServices::Current();
    return set ? set->ElementsObj : nullptr;
}

Cardinal LastIncomingMsgDate()
{
    TCatalogServices *set = TCatalogServices::Current();
    return set ? set->LastIncomingMsgDate.load() : 0;
}

Cardinal LastOwnStatusDate()
{
    TCatalogServices *set = TCatalogServices::Current();
    return set ? set->LastOwnStatusDate.load() : 0;
}

Cardinal LastDndDate()
{
    TCatalogServices *set = TCatalogServices::Current();
    return set ? set->LastDndDate.load() : 0;
}

// Decides whose synchronisation data may be applied; sender 0 is the server. The test of
// aCurrentUser against 0 matters while nobody is signed in: without it sender 0 would equal
// current user 0 and pass sskOwnOnly as the user's own.
bool IsSyncSenderAllowed(Cardinal aSender, Cardinal aCurrentUser, TSyncSenderKind aKind)
{
    switch (aKind) {
    case sskOwnOnly:
        return aCurrentUser != 0 && aSender == aCurrentUser;
    case sskOwnOrServer:
        return aSender == 0 || (aCurrentUser != 0 && aSender == aCurrentUser);
    case sskServerOnly:
        return aSender == 0;
    }
    return false;
}

bool GetIsClientOnline()
{
    return GetIsClientOnline(OnlineClient());
}

bool GetIsClientOnline(TOnlineClient *aSession)
{
    return aSession && aSession->IsOnline();
}

void ShowWarningBalloon(HWND, const QString &aText, const QString &aTitle)
{
    try {
        ShowBalloonOrLog(aTitle, aText, biWarning, 10);
    } catch (...) {
        LogException(QStringLiteral("ShowWarningBalloon"), std::current_exception());
    }
}

// Both ends belong to the period. A start later than the end means that it runs over midnight: for
// 23:00 to 07:00, 02:00 is silent because it is before the end, 23:30 because it is after the
// start, and 12:00 is neither. Equal ends cover the whole day.
bool IsSilentTime(const QTime &aStart, const QTime &aEnd, const QTime &aNow)
{
    if (aStart == aEnd)
        return true;
    if (aStart < aEnd)
        return aStart <= aNow && aNow <= aEnd;
    return aNow >= aStart || aNow <= aEnd;
}

// ---------------------------------------------------------------- the contact list

TContactList::TContactList(TOnlineClient *AKYTCenter) : FKYTCenter(AKYTCenter), FMsgStore(AcquireMsgStore())
{
    MSG_PLAY_SOUND_FILE = GetMsgSoundFile();
    MSG_VOICE_PLAY_SOUND_FILE = GetVoiceMsgSoundFile();
    FSMControl = std::make_unique<TSMControl>(this);
    // The objects other parts read through this list: what the user follows and the
    // element marks.
    if (TOnlineObjContainer *c = GetOnlineObjContainer()) {
        ElementsState().PresentityObj = c->GetRefOnlineObj(MakeMsgType(5, 5), stIni, false);
        ElementsState().ElementsObj = c->GetRefOnlineObj(MakeMsgType(72, 3), stXml, false);
    }
    FPresentity = std::make_unique<TCatalogPresentity>();
}

TContactList::~TContactList()
{
    Log(QStringLiteral("TContactList.Destroy"));
    // The shared pointers are cleared first, so their accessors answer null while the rest is
    // taken down. The controller has to go before the message store is released, because its
    // delivery hooks reach the store through this list.
    if (TCatalogServices *set = TCatalogServices::Current()) {
        set->PresentityObj = nullptr;
        set->ElementsObj = nullptr;
    }
    FPresentity.reset();
    FSMControl.reset();
    if (FMsgStore)
        ReleaseMsgStore();
}

// Switches the list to another account. Old contacts are dropped before the new id is set,
// statuses of the former session are cleared, and options are restored ahead of going online
// because the status to go online with comes from them. A standard exception is logged and ends
// the switch; if it came before the file was read, Loaded stays false.
void TContactList::UserChanged(Cardinal aUserID, const QString &aSettingsFolder)
{
    SetLoaded(false);
    try {
        Clear();
        SetCurrUser(aUserID);
        if (FMsgStore)
            FMsgStore->SetCurrentUserID(aUserID);
        if (TCatalogUsers *users = UsersCatalog())
            users->DropAllStatuses();
        OnUserChanged(this);
        RestoreOptions();
        if (IsDemoUser(aUserID)) {
            Options = TCommOptions();
        } else {
            FContactsFileName = QDir(aSettingsFolder).filePath(QStringLiteral("profile.dat"));
            TCatalogUsers *users = UsersCatalog();
            if (users)
                users->BeginUpdate();
            try {
                if (users)
                    users->CancelRenamed();
                LoadFromFile();
            } catch (...) {
                if (users)
                    users->EndUpdate();
                throw;
            }
            if (users)
                users->EndUpdate();
            SetLoaded(true);
            ContactListViews().ReloadUnreadMsgs();
            if (!Options.Contains(coOnlineAtStart) || TContactListIni().Bool(QStringLiteral("ChDontGoOnlineAtStart"), false)) {
                PostKYTMessage(RM_KYTCENTER_OFFLINE, aUserID, 1);
            } else {
                SetOnLine(FExpectedStatus, false);
                // SetOnLine marks a non-offline status as asked for by the user. Connecting at
                // start-up is not that, so the state is put back, and this line has to follow the
                // call.
                TryConnectState = csttConnectErrorDialogNotShown;
            }
        }
        ShowUserStatus();
        SetNeedToCleanUnknownFolder(TContactListIni().Bool(QStringLiteral("chAutoCleanUnknownFolder"), true));
    } catch (const std::exception &e) {
        Log(QStringLiteral("TContactList.UserChanged exception = ") + QString::fromUtf8(e.what()));
    }
}

// Reads the account's settings over a fixed starting set, so an option of the former account does
// not linger. PrepareForExit writes some of the same keys back, so a key renamed here has to be
// renamed there.
void TContactList::RestoreOptions()
{
    Options = TCommOptions{coAutoReconnect, coShowErrorMsgLostConnect};
    ContactListViews().RestoreWindowSettings();
    TContactListIni ini;
    const Integer expected = ini.Int(QStringLiteral("ExpectedStatus"), usOnline);
    // A stored value outside the statuses (a damaged file) means the usual one.
    FExpectedStatus = expected >= usWantAsk && expected <= usDeletedFromStatus ? static_cast<TUserStatus>(expected) : usOnline;
    Options.Set(coOnlineAtStart, ini.Bool(QStringLiteral("OnlineAtStart"), true));
    Options.Set(coPlaySound, ini.Bool(QStringLiteral("PlaySoundOnRcvMsg"), true));
    Options.Set(coPlaySoundVoice, ini.Bool(QStringLiteral("PlaySoundOnRcvMsgVoice"), true));
    SetAllowSortContactsByStatus(ini.Bool(QStringLiteral("chAllowSortContactsByStatus"), false));
    SetShowCountInGroup(ini.Bool(QStringLiteral("chShowCountInGroups"), false));
    SetCollapsedStrList(ini.Str(QStringLiteral("collapsedgroups"), QString()));
    EnsureNewMsgFormExsist = ini.Bool(QStringLiteral("EnsureNewMsgFormExsist"), true);
    MSG_PLAY_SOUND_FILE = ini.Str(QStringLiteral("SoundMsgRcvFileName"), GetMsgSoundFile());
    MSG_VOICE_PLAY_SOUND_FILE = ini.Str(QStringLiteral("SoundMsgVoiceRcvFileName"), GetVoiceMsgSoundFile());
    MsgShowSmiles = ini.Bool(QStringLiteral("ChMsgShowSmiles"), true);
    SetShowGroups(ini.Bool(QStringLiteral("CnShowGroups"), true));
    SetHideOfflineContacts(ini.Bool(QStringLiteral("CnHideOffline"), false));

    // The idle settings: the user's, unless the organisation fixed them.
    bool awayOnTime = ini.Bool(QStringLiteral("ChAutoAwayOnTime"), true);
    Integer awayMinutes = ini.Int(QStringLiteral("speAutoAwayOnTimeInterval"), 7);
    bool awayOnLock = ini.Bool(QStringLiteral("ChAutoAwayOnWLock"), false);
    bool naOnTime = ini.Bool(QStringLiteral("ChAutoNAOnTime"), true);
    Integer naMinutes = ini.Int(QStringLiteral("speAutoNAOnTimeInterval"), 30);
    bool locked = false;
    if (TCatalogUsers *users = UsersCatalog()) {
        const QString org = GetSettingsElementContent(users->CatalogClient(), QStringLiteral("KYT_OPTIONS"));
        // A non-empty lock tag hands the idle values to the organisation. From then on a flag
        // counts as on when its tag is non-empty, so a missing tag switches it off, while a
        // missing interval falls back to 7 or 30 minutes.
        if (!GetContentTagValue(QStringLiteral("lockuserchangeautoawayparam"), org, QString()).isEmpty()) {
            locked = true;
            awayOnTime = !GetContentTagValue(QStringLiteral("ChAutoAwayOnTime"), org, QString()).isEmpty();
            awayMinutes = GetContentTagInt(QStringLiteral("speAutoAwayOnTimeInterval"), org, 7);
            awayOnLock = !GetContentTagValue(QStringLiteral("ChAutoAwayOnWLock"), org, QString()).isEmpty();
            naOnTime = !GetContentTagValue(QStringLiteral("ChAutoNAOnTime"), org, QString()).isEmpty();
            naMinutes = GetContentTagInt(QStringLiteral("speAutoNAOnTimeInterval"), org, 30);
        }
    }
    // The settings are in minutes and the watcher counts seconds: 7 becomes 420 and 30 becomes
    // 1800. InvalidateParamsChanged comes last, once the new values are in place.
    if (TIdleWatcher *w = FSMControl->IdleWatcher()) {
        w->LockUserChangeSettings = locked;
        w->AutoAwayOnTime = awayOnTime;
        w->AwaySeconds = awayMinutes * 60;
        w->AutoAwayOnWLock = awayOnLock;
        w->AutoNAOnTime = naOnTime;
        w->NASeconds = naMinutes * 60;
        w->InvalidateParamsChanged();
    }
    SetAwayToNAInterval(naMinutes * 60);
    if (FKYTCenter) {
        FKYTCenter->SetAllowReconnect(ini.Bool(QStringLiteral("ChAllowReconnect"), true));
        FKYTCenter->SetReconnectTimeOut(ini.Int(QStringLiteral("speReconnectTimeOut"), 20));
    }
}

// The settings have to be written before Clear, because the collapsed groups are read from the
// list itself. With nobody signed in there is nothing to store and the call ends at once.
void TContactList::PrepareForExit()
{
    if (CurrUserID() == 0)
        return;
    {
        TContactListIni ini;
        ContactListViews().StoreWindowSettings();
        ini.SetBool(QStringLiteral("CnShowGroups"), ShowGroups());
        ini.SetBool(QStringLiteral("CnHideOffline"), HideOfflineContacts());
        ini.SetBool(QStringLiteral("OnlineAtStart"), Options.Contains(coOnlineAtStart));
        ini.SetInt(QStringLiteral("ExpectedStatus"), FExpectedStatus);
        ini.SetStr(QStringLiteral("collapsedgroups"), GetCollapsedStrList());
        SendKYTMessage(RM_CONTACTLIST_SETTINGS_STORED, 0, 0);
    }
    ContactListViews().RemoveTrayNotifications();
    Clear();
}

bool TContactList::CanUserBeeAdded(Cardinal aID, TBaseGroup *aGroupToAdd)
{
    if (aID == CurrUserID())
        return false;
    return TBaseContactList::CanUserBeeAdded(aID, aGroupToAdd);
}

// Stores the message first and reacts afterwards. DBStoreShowMsg gives two answers: its result
// says whether the message is to be treated as newly stored, and kept whether the store holds it.
// False with kept true is a repeat: the sender is still ensured in the list, but typing and sound
// are left alone.
void TContactList::RcvMsg(const TIdJobPtr &aJob)
{
    auto job = std::dynamic_pointer_cast<TOnlineJob>(aJob);
    if (!job)
        return;
    bool kept = false;
    const bool stored = FMsgStore && FMsgStore->DBStoreShowMsg(*job, false, &kept);
    // A message that could not be stored is not confirmed: the server offers it again.
    if (auto received = std::dynamic_pointer_cast<TRIPMJob>(aJob)) {
        received->DBStored = true;
        received->DBSoringResult = kept;
    }
    if (!stored) {
        Log(QStringLiteral("Ignore impmsg"));
        // Held already (the sign-in's history answer may store it first): its sender still
        // belongs in the list, as for any message received.
        if (kept) {
            try {
                EnsureUserExsist(job->ObjID, true);
            } catch (const std::exception &) {
            }
        }
        return;
    }
    try {
        if (TBaseUser *user = EnsureUserExsist(job->ObjID, true)) {
            user->SetIsTyping(false);
            ContactListViews().TypingChanged(user->ID(), false);
        }
    } catch (const std::exception &) {
    }
    PlayIncomingMsgSoundPostpone(job->MsgTime);
}

void TContactList::PlayIncomingMsgSoundPostpone(Cardinal aDate)
{
    Raise(ElementsState().LastIncomingMsgDate, aDate);
    // A burst of messages sounds once when the program postpones the sound; without that
    // the sound plays at once.
    if (ContactListViews().PlayIncomingMsgSound)
        ContactListViews().PlayIncomingMsgSound(aDate);
    else
        PlayIncomingMsgSound();
}

// The result tells the caller whether to stop looking for a sound, not whether one was heard.
// Silent time answers true before the option is read, so PlayIncomingMsgSound does not go on to
// its second choice; a switched-off option answers false, which lets it.
bool TContactList::TryPlay(const QString &aFile, TCommOption aOption)
{
    if (IsSilentTime(SilentTimeStart, SilentTimeEnd, TimeOfDay()))
        return true; // the silent time counts as played: nothing sounds
    if (!QFileInfo::exists(aFile))
        LogFmt(QStringLiteral("TContactList.PlayIncomingMsgSound file \"%s\" not exists!"), {aFile});
    if (!Options.Contains(aOption))
        return false;
    if (ContactListViews().PlaySoundFile)
        ContactListViews().PlaySoundFile(aFile);
    else if (TAudioDevices *devices = AudioDevices())
        devices->PlayFile(aFile, kDefaultWaveDevice); // without the desktop's sound nothing sounds
    return true;
}

void TContactList::PlayIncomingMsgSound()
{
    Log(QStringLiteral("TContactList.PlayIncomingMsgSound"));
    const TStatusSources &src = StatusSources();
    // During a call the voice variant (when it is on), else the ordinary sound.
    bool played = src.AnyLineBusy && src.AnyLineBusy() && TryPlay(MSG_VOICE_PLAY_SOUND_FILE, coPlaySoundVoice);
    if (!played)
        played = TryPlay(MSG_PLAY_SOUND_FILE, coPlaySound);
    if (!played)
        Log(QStringLiteral("TContactList.PlayIncomingMsgSound !!! nothing played"));
}

// Rebuilds the tray image and hint from the current user's element; without one the image is
// LINE_STATUSES and the status offline. Unread forum messages add a second image name after a
// semicolon, as in "LINE_STATUSES;BM0X7_FORUM_IMG_EX". Exceptions are swallowed, so the session
// steps that call this go on.
void TContactList::ShowUserStatus()
{
    try {
        TUserElement *own = nullptr;
        if (TCatalogUsers *users = UsersCatalog())
            own = users->CurrUserElement();
        QString image = own ? own->GetRecourceForStatus(true) : QString();
        if (image.isEmpty())
            image = QStringLiteral("LINE_STATUSES");
        bool unread = false;
        ContactListViews().OldForumsHaveUnread(unread);
        if (unread)
            image += QStringLiteral(";BM0X7_FORUM_IMG_EX");
        const TUserStatus status = own ? own->LineStatus() : usOffline;
        Log(QStringLiteral("TContactList.ShowUserStatus res=") + image + QStringLiteral(" shift=0 as_str=") +
            GetUserStatusText(status, false));
        const QString hint = QStringLiteral("Ombrelia \"%1\"").arg(GetUserStatusText(status, own && own->IsFemale()));
        ContactListViews().SetTrayStatus(image, hint);
        // The contacts window's status button shows the same presence.
        if (OnUserInfoStatusChanged)
            OnUserInfoStatusChanged(nullptr);
    } catch (...) {
    }
}

// Records the wanted status and passes its text to the connection. aUserChange is false when the
// program itself restores a status, as UserChanged does; the own-status date then stays as it is,
// so a later status from another machine is still recognised as newer.
void TContactList::SetOnLine(TUserStatus aStatus, bool aUserChange)
{
    if (aUserChange) {
        const Cardinal now = static_cast<Cardinal>(GetUTCUnixNow());
        Raise(ElementsState().LastOwnStatusDate, now);
        if (aStatus == usDnd)
            Raise(ElementsState().LastDndDate, now);
    }
    LogFmt(QStringLiteral("Click \"%s\""), {GetUserStatusText(aStatus, false)});
    FExpectedStatus = aStatus;
    if (!UsersCatalog())
        Log(QStringLiteral("TContactList.SetOnLine no globaltraders!!!"));
    if (IsDemoUser(CurrUserID())) {
        Log(QStringLiteral("TContactList.SetOnLine CurrUserIsDemo!!!"));
        return;
    }
    if (!Options.Contains(coOnlineAtStart)) {
        Log(QStringLiteral("TContactList.SetOnLine no coOnlineAtStart => include it"));
        Options.Include(coOnlineAtStart);
    }
    if (aStatus != usOffline && aStatus != usDndOffline) {
        Log(QStringLiteral("TContactList.SetOnLine status not offline => TryConnectState"));
        TryConnectState = cstUserAskedToGoOnline;
    }
    if (FKYTCenter) {
        FKYTCenter->DropPrevStrStatus();
        FKYTCenter->SetStrStatus(GetUserStatusStr(aStatus));
    }
    Log(QStringLiteral("TContactList.SetOnLine status end"));
}

void TContactList::SetOffline(bool aUserChange)
{
    if (aUserChange) {
        Raise(ElementsState().LastOwnStatusDate, static_cast<Cardinal>(GetUTCUnixNow()));
        // Going offline by hand ends the do-not-disturb period: the next status carries no
        // stale "d=".
        ElementsState().LastDndDate = 0;
    }
    Log(QStringLiteral("Click \"Не В Сети\""));
    SendKYTMessage(RM_USER_WILL_BEE_OFFLINE, 0, 0);
    // Keeps the answer of the queueing: when it is true, DoDropForOffline can later complete the
    // change. The expected status is left alone until then.
    SendingOffline = QueueDisconnectOffline();
}

void TContactList::SetOfflineAll(bool aUserChange)
{
    if (aUserChange) {
        Raise(ElementsState().LastOwnStatusDate, static_cast<Cardinal>(GetUTCUnixNow()));
        ElementsState().LastDndDate = 0;
    }
    Log(QStringLiteral("Click \"Не В Сети везде\""));
    SendKYTMessage(RM_USER_WILL_BEE_OFFLINE, 0, 0);
    SendingOfflineForAll = QueueDisconnectAllOffline();
}

// Second half of going offline, shared by both variants through the flag passed by reference. The
// flag is cleared at once, so a repeated call returns false and changes nothing. With
// coOnlineAtStart removed and saved by PrepareForExit, the next start stays offline too, unless
// SetOnLine has put the option back.
bool TContactList::DropForOffline(bool &aSending)
{
    if (!aSending)
        return false;
    aSending = false;
    Options.Exclude(coOnlineAtStart);
    if (FKYTCenter) {
        FKYTCenter->DropPrevStrStatus();
        FKYTCenter->SetStrStatus(QString());
        FKYTCenter->SetConnectTriesCount(0);
    }
    FExpectedStatus = usOffline;
    TryConnectState = csttConnectErrorDialogNotShown;
    return true;
}

bool TContactList::DoDropForOffline()
{
    return DropForOffline(SendingOffline);
}

bool TContactList::DoDropForOfflineForAll()
{
    return DropForOffline(SendingOfflineForAll);
}

// Idle time matters for these two statuses, the same two that OnCorrectStatusSending replaces with
// an away or NA form. For a status such as usAway the watcher is off, so idling does not touch
// what the user chose.
void TContactList::EnableIdleWatcherByStatus()
{
    if (TIdleWatcher *w = FSMControl->IdleWatcher())
        w->SetEnabled(FExpectedStatus == usOnline || FExpectedStatus == usDnd);
}

void TContactList::PrepareForOnline()
{
    try {
        ContactListViews().HideTrayBalloon();
        FSMControl->SubscribeAll4();
        if (FKYTCenter)
            FKYTCenter->SendSubscrOnlineObj(cmdFetchPM, 0, 0, MakeMsgType(0, 2), CurrUserID(), FKYTCenter->OnZUDSent,
                                            QStringLiteral("get our livemsg"));
        EnableIdleWatcherByStatus();
        ShowUserStatus();
    } catch (const std::exception &e) {
        Log(QStringLiteral("TContactList.PrepareForOnline: ") + QString::fromUtf8(e.what()));
    }
    ContactListViews().SetTrayAnimate(false);
}

void TContactList::OtherKYTMessage(TMessage &aMsg)
{
    // What the session start would subscribe: the list the server keeps is applied at logon,
    // after the session's own start has passed.
    if (aMsg.Msg == RM_KYTCENTER_ONLINE && FKYTCenter && static_cast<Cardinal>(aMsg.WParam) == FKYTCenter->KYTID())
        FSMControl->SubscribeAll4();
}

void TContactList::PrepareForOffline()
{
    if (TOnlineObjContainer *c = GetOnlineObjContainer())
        c->SessionEnd();
    // SubscribeObjects returns at once while this flag is set; without the reset the next session
    // would get no object subscriptions.
    FSMControl->FObjectAlreadySubscribed = false;
    if (TCatalogUsers *users = UsersCatalog()) {
        users->BeginStatusUpdate();
        try {
            users->DropAllStatuses();
        } catch (const std::exception &e) {
            Log(QStringLiteral("SetOfflineStatusForAllUsers Error=") + QString::fromUtf8(e.what()));
        }
        users->EndStatusUpdate();
    }
    BeginUpdate();
    for (const auto &u : Users()) {
        // SubscribeAll4 picks entries that are usWantAsk and not waiting. Both values are reset
        // here, otherwise a contact asked for in this session would be passed over in the next
        // one.
        u->SetUserStatus(usWantAsk);
        u->SetWaitingForStatus(false);
    }
    EndUpdate();
    ShowUserStatus();
    try {
        ContactListViews().TelephonyOffline();
    } catch (...) {
    }
}

void TContactList::PrepareForStatusChanged()
{
    EnableIdleWatcherByStatus();
    ShowUserStatus();
}

void TContactList::DoUpdate()
{
    TBaseContactList::DoUpdate();
    if (IsDemoUser(CurrUserID()) || !GetIsClientOnline(FKYTCenter))
        return;
    // Only a change made here goes to the server, once. A list the server sent (pushed by
    // another session of the user) is never sent back: the server would push it to that
    // session again, which would send it back again, without end.
    if (TakeLocalChange())
        SendToServer();
    // RcvContactListZUD sets this option while it applies a pushed list and subscribes itself
    // afterwards, so one list does not lead to two requests.
    if (!Options.Contains(coLockSubscribeAll))
        FSMControl->SubscribeAll4();
}

TADOSimpleBridge *TContactList::HistoryBridge() const
{
    TCatalogUsers *users = UsersCatalog();
    TBaseCatalogClient *client = users ? users->CatalogClient() : nullptr;
    return client ? client->UserBridge() : nullptr;
}

bool TContactList::CanCleanNow() const
{
    const TOnlineObjContainer *objects = GetOnlineObjContainer();
    return Loaded() && IsCatalogOnlineAndReady() && (!objects || objects->IsAllSubscribed());
}

void TContactList::SendToServer()
{
    QStringList lines;
    ExtractContactListEx(lines, true);
    FSMControl->SendContactList(lines.join(QLatin1Char('\n')));
}

// ---------------------------------------------------------------- the status controller

TSMControl::TSMControl(TContactList *AContactList) : FContactList(AContactList), FKYTCenter(AContactList->KYTCenter())
{
    FControlAutoAway = MakeIdleWatcher();
    if (FControlAutoAway) {
        FAutoAwayInSet = InstallHook(ElementsState().ControlAutoAway, FControlAutoAway.get());
        FControlAutoAway->OnIdleChanged = TEvent<>(FLifetime, this, &TSMControl::OnAutoAway);
        FControlAutoAway->OnMachineLockedChanged = TEvent<>(FLifetime, this, &TSMControl::OnMachineLockedChanged);
    }
    if (!FKYTCenter)
        return;
    // The callbacks capture this and are made with FLifetime, which the destructor closes; a hook
    // added here needs the same guard.
    FCenterHooks += InstallHook(FKYTCenter->OnRcvZUD, TNotifyCallBackEvent(FLifetime, [this](const TIdJobPtr &aJob, bool &aFree) {
                                    OnRcvZUD(aJob, aFree);
                                }));
    FCenterHooks += InstallHook(FKYTCenter->OnZUDSent, TJobNotifyEvent(FLifetime, [this](const TIdJobPtr &aJob) { OnZUDSent(aJob); }));
    // Called on the connection thread right after logon, while the main thread may be
    // changing the session: it touches only the connection and hands the rest over.
    FCenterHooks += InstallHook(FKYTCenter->OnBeforeStartOnlineSession,
                                TNotifyEvent(FLifetime, [this](TComponent *) { BeforeStartOnlineSession(); }));
    FCenterHooks += InstallHook(FKYTCenter->OnAfterStartOnlineSession,
                                TNotifyEvent(FLifetime, [this](TComponent *) { AfterStartOnlineSession(); }));
    FCenterHooks += InstallHook(FKYTCenter->OnBeforeStatusSended, TNotifyCorrectString(FLifetime, [this](TComponent *, QString &aStatus) {
                                    OnCorrectStatusSending(aStatus);
                                }));
    // Messages received together are stored in one batch of writes.
    FCenterHooks += InstallHook(FKYTCenter->OnDeliveryRunBegin, TEvent<>(FLifetime, [this] {
                                    if (TMsgStoreLink *store = FContactList->MsgStore())
                                        store->BeginStoreBatch();
                                }));
    FCenterHooks += InstallHook(FKYTCenter->OnDeliveryRunEnd, TEvent<bool &>(FLifetime, [this](bool &aStored) {
                                    if (TMsgStoreLink *store = FContactList->MsgStore())
                                        aStored = store->EndStoreBatch();
                                }));
}

TSMControl::~TSMControl()
{
    Log(QStringLiteral("TSMControl.Destroy"));
    FLifetime.Close();
}

Cardinal TSMControl::CurrUserID() const
{
    return FContactList->CurrUserID();
}

TUserElement *TSMControl::UserElement(Cardinal aID) const
{
    TCatalogUsers *users = UsersCatalog();
    if (!users || aID == 0)
        return nullptr;
    return dynamic_cast<TUserElement *>(users->GetElementByID(static_cast<Integer>(aID)));
}

void TSMControl::BeforeStartOnlineSession()
{
    RequestStoredStates();
    // The object requests and the buffers kept in SENDBUF are queued from the main thread,
    // where the container lives; so is the history request of the messages.
    RunOnMain(FLifetime, [this] {
        if (TOnlineObjContainer *c = GetOnlineObjContainer())
            c->SessionStarted(true);
        if (TMsgStoreLink *store = FContactList->MsgStore())
            store->RequestHistory(FKYTCenter);
        ContactListViews().RequestMsgHistory();
    });
}

void TSMControl::AfterStartOnlineSession()
{
    SubscribeAll4();
}

// Asks for the contact list, the own status and the presence object in one job that runs at once
// on this connection, giving beside each the date of the copy held here. Some of those dates are
// written by the main thread, hence the atomic loads. A missing connection or a failed job ends
// the request quietly, and nothing reaches the main thread.
void TSMControl::RequestStoredStates()
{
    TIdBaseClient *connection = FKYTCenter ? FKYTCenter->ActiveCNClient() : nullptr;
    if (!connection)
        return;
    const Cardinal me = FKYTCenter->KYTID();
    // The presence object is asked for only when the server holds a newer copy than ours.
    const TOnlineObjInfo *presence = PresentityOnlineObj();
    auto job = TShortMsgJobRcvStoredObjOfflineEx::CreateSimple(nullptr);
    job->AddRequest(MakeMsgType(24, 3), me, FContactList->FLastRcvContacts.load());
    job->AddRequest(1, me, LastOwnStatusDate());
    job->AddRequest(MakeMsgType(5, 5), me, presence ? presence->SerTime() : 0);
    job->Description = QStringLiteral("контактлист + статус + presentity");
    connection->ActivateJobNow(job);
    if (job->ErrorCode() != 0)
        return;
    // The records are copied out so that the main thread does not touch the job. The loop has no
    // other step to the next record, so calling Eof is what moves it on, and an extra call would
    // lose one.
    std::vector<std::pair<TGETPM4, QByteArray>> records;
    while (!job->Eof())
        records.emplace_back(job->cRec, job->cContent);
    RunOnMain(FLifetime, [this, records = std::move(records)] { OnStoredStatesRcvd(records); });
}

// Runs on the main thread with the answers to RequestStoredStates. For the own status and the
// contact list, record status 0 brings new content and 40 says that the copy here is current;
// other values are logged. A contact list answered with 40 still goes to RcvedNotMod.
void TSMControl::OnStoredStatesRcvd(const std::vector<std::pair<TGETPM4, QByteArray>> &aRecords)
{
    for (const auto &[rec, content] : aRecords) {
        if (rec.mType == 1) {
            if (rec.status == 0)
                ChangeUserStatus(rec.ID, rec.timeRecv, Utf8OrAnsiToString(content), false);
            else if (rec.status == 40)
                Log(QStringLiteral("статус пользователя не изменился"));
            else
                Log(QStringLiteral("статус пользователя странный статус=%1").arg(rec.status));
        } else if (rec.mType == MakeMsgType(5, 5)) {
            if (TOnlineObjContainer *c = GetOnlineObjContainer())
                c->OnGETPM4Rcved(rec, content);
            // The container has just taken the stored copy. The online marks are removed while the
            // connection is not yet online, so the object does not pass for one already live in
            // this session.
            if (TOnlineObjInfo *presence = PresentityOnlineObj(); presence && !GetIsClientOnline(FKYTCenter)) {
                presence->ObjState().Exclude(ooOnline);
                presence->ObjState().Exclude(ooGoOnline);
            }
        } else if (GetMsgSubType(rec.mType) == 24) {
            if (rec.status == 0) {
                FContactList->Rcved(rec.timeRecv, Utf8OrAnsiToString(content));
                // The contacts that came with the server's copy are asked for their
                // statuses as those of a pushed copy are.
                SubscribeAll4();
            } else if (rec.status == 40) {
                Log(QStringLiteral("контактлист не изменился"));
                FContactList->RcvedNotMod();
            } else {
                Log(QStringLiteral("контактлист странный статус=%1").arg(rec.status));
            }
        }
    }
}

// Applies one status text to the catalogue element and to the list's entry. Either may be missing:
// with an element the catalogue's reading replaces the simple one of StatusOfText, and with an
// entry alone the simple one stands. The old status has to be read before the new text is set,
// because the notice at the end compares the two.
void TSMControl::ChangeUserStatus(Cardinal AID, Cardinal aDate, const QString &AStatus, bool aCanInform)
{
    TUserStatus old = static_cast<TUserStatus>(0);
    TUserStatus now = StatusOfText(AStatus);
    TUserElement *element = UserElement(AID);
    if (element) {
        old = element->LineStatus();
        element->SetLastLineStatusDate(aDate);
        element->SetStrLineStatus(AStatus, QStringLiteral("TSMControl.OnRcvZUD ChangeUserStatus"));
        now = element->LineStatus();
    }
    // The list's own entry mirrors what the catalogue read.
    TBaseUser *user = FContactList->GetUserByID(AID);
    if (user) {
        if (!element)
            old = user->GetUserStatus();
        user->SetUserStatus(now);
        user->SetWaitingForStatus(false);
        // With an element the catalogue's status notice repaints the row; without one
        // (a contact the catalogue does not know) the row follows here.
        if (!element)
            user->UpdateUserStatus();
    }
    // The date test drops a status already known: with 1000 recorded, one dated 1000 or 990
    // changes nothing here and 1001 is followed.
    if (AID == CurrUserID() && aDate > LastOwnStatusDate()) {
        // The user's own status, set on one of his machines.
        if ((element || user) && (now == usOffline || now == usDndOffline)) {
            Log(QStringLiteral("!!! linestatus offline to current user !!! -> need to be main"));
            if (TIdBaseClient *c = FKYTCenter ? FKYTCenter->ActiveCNClient() : nullptr)
                c->SetMainSessionID(0);
        }
        const QString lower = AStatus.toLower();
        const TUserStatus expected = FContactList->ExpectedStatus();
        // A range test, so it relies on the do-not-disturb statuses standing together in the
        // enumeration from usDnd to usDndOffline.
        const bool dndNow = expected >= usDnd && expected <= usDndOffline;
        const bool dndText = lower.contains(QLatin1String("dnd"));
        // Follows the other machine in the do-not-disturb part alone and keeps the presence part
        // of the expected status. Expected usAway with a text containing "dnd" becomes usDndAway;
        // expected usDndNA with a text lacking it becomes usNA. When both sides agree, nothing is
        // set.
        if (dndNow != dndText) {
            TUserStatus next;
            if (dndNow)
                next = expected == usDndAway ? usAway : expected == usDndNA ? usNA : expected == usDndOffline ? usOffline : usOnline;
            else
                next = expected == usOffline ? usDndOffline : expected == usAway ? usDndAway : expected == usNA ? usDndNA : usDnd;
            FContactList->SetExpectedStatus(next);
            if (FKYTCenter)
                FKYTCenter->SetStrStatus(GetUserStatusStr(next));
        }
        Raise(ElementsState().LastOwnStatusDate, aDate);
        if (dndText) {
            // Takes the start of the do-not-disturb period out of the text. In "dnd;d=1700;" the
            // mark is at 3 and the closing semicolon at 10, so the four characters from 6 give
            // 1700. Without the closing semicolon the date is left alone, and text that is no
            // number gives 0, which Raise ignores.
            const int at = lower.indexOf(QLatin1String(";d="));
            const int end = at < 0 ? -1 : lower.indexOf(QLatin1Char(';'), at + 3);
            if (at >= 0 && end > at)
                Raise(ElementsState().LastDndDate, lower.mid(at + 3, end - at - 3).toUInt());
        }
    }
    // usWantAsk is not among the old statuses, so a change from it to online raises no balloon;
    // otherwise a first answer would announce people who had been online all along. Stored and
    // grouped statuses come with aCanInform false and raise none either.
    if (aCanInform && user && AID != CurrUserID() && now == usOnline &&
        (old == usOffline || old == usAway || old == usNA || old == usDnd || old == usDndOffline))
        InformUserNowOnline(AID);
}

// Live notes are accepted for the user and for people in the list; others are dropped even when
// the catalogue knows them. For a contact the work ends with the element's content; the lines
// after that concern the user's own note.
void TSMControl::ApplyLiveStatus(Cardinal AID, const QString &aText)
{
    const Cardinal me = CurrUserID();
    if (AID != me && !FContactList->GetUserByID(AID))
        return;
    TUserElement *element = UserElement(AID);
    if (!element)
        return;
    const bool changed = element->SetLiveStatusContent(aText);
    if (AID != me)
        return;
    Log(QStringLiteral("Получен наш liveMsg ") + aText);
    bool mine = false;
    ContactListViews().LiveStatusSendedByMe(aText, mine);
    if (!aText.isEmpty() && changed && !mine) {
        // Changed on another machine: the user sees it, with the window closing itself.
        ContactListViews().ShowTypeLiveMsg(aText);
        FContactList->OnUserInfoStatusChanged(nullptr);
    }
}

// Edits the status text on its way to the server in steps that build on one another: idle mark,
// telephony, call rejection, device and idle start. Call rejection looks for "DND" in the text as
// changed so far, so it has to follow the idle step. While online, the finished text is also
// applied to the user's own element and entry, so the display here matches what is sent.
void TSMControl::OnCorrectStatusSending(QString &aStatus)
{
    const TStatusSources &src = StatusSources();
    const TIdleWatcher *watcher = FControlAutoAway.get();
    const int position = watcher ? watcher->ActivePosition() : -1;
    const TUserStatus expected = FContactList->ExpectedStatus();
    // Position 1 stands for away and 2 for NA. A plain "OnLine" is replaced by the mark, while a
    // longer text is kept behind it: the mark, a semicolon, the old text and a closing semicolon.
    if (expected == usOnline && (position == 1 || position == 2)) {
        const QString mark = GetUserStatusStr(position == 1 ? usAway : usNA);
        aStatus = aStatus == QLatin1String("OnLine") ? mark : mark + QLatin1Char(';') + aStatus + QLatin1Char(';');
    } else if (expected == usDnd) {
        // The period's start travels with the status. With LastDndDate 1700 and no idling, "DND"
        // becomes "DND;d=1700;", the form ChangeUserStatus reads back on the user's other
        // machines.
        const QString d = QStringLiteral("d=%1;").arg(LastDndDate());
        if (position == 1 || position == 2) {
            const QString mark = GetUserStatusStr(position == 1 ? usDndAway : usDndNA) + d;
            aStatus = aStatus == QLatin1String("DND") ? mark : mark + QLatin1Char(';') + aStatus + QLatin1Char(';');
        } else if (aStatus == QLatin1String("DND")) {
            aStatus = aStatus + QLatin1Char(';') + d;
        }
    }
    if (src.SipRegistered && src.SipRegistered()) {
        aStatus += QStringLiteral(" sipvoip");
        if (src.AnyLineBusy && src.AnyLineBusy())
            aStatus += QStringLiteral(" linebusy");
    }
    if (src.RejectCallsInDnd && src.RejectCallsInDnd() && aStatus.contains(QLatin1String("DND")))
        aStatus += QStringLiteral(" REJECTCALL");
    // The program's hook decides the device when it is there, otherwise the catalogue's computer
    // type does. A negative number adds no mark, 1 and 2 add home and laptop, and other numbers
    // the bare desktop mark.
    int device = -1;
    if (src.DeviceType)
        device = src.DeviceType();
    else if (TCatalogUsers *users = UsersCatalog())
        device = users->UserDesktopPCType() == udptHome ? 1 : users->UserDesktopPCType() == udptLaptop ? 2 : 0;
    if (device >= 0) {
        const QString mark = device == 1   ? QStringLiteral(";desktop;home;")
                             : device == 2 ? QStringLiteral(";desktop;laptop;")
                                           : QStringLiteral(";desktop;");
        if (!aStatus.contains(mark))
            aStatus += mark;
    }
    // The position is -1 without a watcher, so a positive one proves that the watcher can be used
    // here.
    if (position > 0)
        aStatus = QStringLiteral("%1;idlefd=%2;").arg(aStatus).arg(watcher->GetDateIdleStarted());
    try {
        if (GetIsClientOnline(FKYTCenter)) {
            const Cardinal me = CurrUserID();
            TUserElement *own = UserElement(me);
            TBaseUser *ownEntry = FContactList->GetUserByID(me);
            if (own || ownEntry)
                Log(QStringLiteral("NEWSTATUS: ") + aStatus);
            if (own)
                own->SetStrLineStatus(aStatus, QStringLiteral("TSMControl.OnCorrectStatusSending"));
            if (ownEntry)
                ownEntry->SetUserStatus(own ? own->LineStatus() : StatusOfText(aStatus));
        }
    } catch (...) {
    }
}

// The status text is not made here: OnCorrectStatusSending, hooked in before a status is sent,
// reads the watcher's position and adds the idle mark. The message is posted even while offline,
// so the rest of the program still hears of the change.
void TSMControl::OnAutoAway()
{
    LogTagInfo(QStringLiteral("AAway"), QStringLiteral("OnAutoAway Event"));
    if (GetIsClientOnline(FKYTCenter))
        FKYTCenter->SendOnlineStatus();
    if (FControlAutoAway)
        PostKYTMessage(RM_IDLE_POSITION_CHANGED, static_cast<WPARAM>(FControlAutoAway->ActivePosition()), 0);
}

// Brings the session back after an unlock. The checks come first and leave early when the user's
// setting forbids it, the machine is still locked or the session is still online, so the event for
// the locking itself passes without effect.
void TSMControl::OnMachineLockedChanged()
{
    Log(QStringLiteral("OnMachineLockedChanged Event"));
    if (TContactListIni().Bool(QStringLiteral("ChDontGoOnlineAtUnlock"), false)) {
        Log(QStringLiteral("OnMachineLockedChanged Event no auto online after unlock"));
        return;
    }
    if (FControlAutoAway && FControlAutoAway->IsMachineLocked()) {
        Log(QStringLiteral("OnMachineLockedChanged Event machine is still locked"));
        return;
    }
    if (GetIsClientOnline(FKYTCenter)) {
        Log(QStringLiteral("OnMachineLockedChanged Event tcpclient is online"));
        return;
    }
    // The watcher stays quiet while the session comes back.
    const bool enabled = FControlAutoAway && FControlAutoAway->Enabled();
    // Switched off around the refresh and then put back to what it was, not simply on, because the
    // expected status may have had it off already. The catch does the same before passing the
    // exception on.
    if (FControlAutoAway)
        FControlAutoAway->SetEnabled(false);
    try {
        const TUserStatus expected = FContactList->ExpectedStatus();
        Log(QStringLiteral("OnMachineLockedChanged before refresh with status ") + GetUserStatusText(expected, false));
        const Integer result = FKYTCenter ? FKYTCenter->RefreshAfterMachineUnlock(GetUserStatusStr(expected)) : 0;
        Log(QStringLiteral("OnMachineLockedChanged refreshres=%1").arg(result));
    } catch (...) {
        if (FControlAutoAway)
            FControlAutoAway->SetEnabled(enabled);
        throw;
    }
    if (FControlAutoAway)
        FControlAutoAway->SetEnabled(enabled);
}

void TSMControl::InformUserNowOnline(Cardinal aUserID)
{
    // Only for users the user asked to be told about (the contacts window's object).
    const TOnlineObjInfo *optIn = ContactListViews().InformNowOnlineObject;
    if (!optIn || !const_cast<TOnlineObjInfo *>(optIn)->Tags().GetTagBoolValue(QString::number(aUserID)))
        return;
    // The local wall clock, read as if it were UTC (only differences of it count).
    const QDateTime wall = QDateTime::currentDateTime();
    const Int64 now = LocalNow ? LocalNow() : wall.toSecsSinceEpoch() + wall.offsetFromUtc();
    // Gathers people who come online close together in one balloon. The 15 seconds run from the
    // last balloon, not the first: notices at 100, 112 and 125 join up, since the gaps are 12 and
    // 13, while one at 141 starts a new list.
    if (now - FLastStatusInformDate <= 15) {
        // Those named in the last balloon stay while they are still online.
        std::erase_if(FListOfStatusInform, [this](Cardinal aID) {
            TBaseUser *u = FContactList->GetUserByID(aID);
            return !u || u->GetUserStatus() != usOnline;
        });
    } else {
        FListOfStatusInform.clear();
    }
    if (std::find(FListOfStatusInform.begin(), FListOfStatusInform.end(), aUserID) == FListOfStatusInform.end())
        FListOfStatusInform.push_back(aUserID);
    QStringList names;
    for (Cardinal id : FListOfStatusInform)
        names << DisplayNameOf(id);
    const QString title = FListOfStatusInform.size() == 1 ? QStringLiteral("Пользователь теперь \"В сети\"")
                                                          : QStringLiteral("Пользователи теперь \"В сети\"");
    FLastStatusInformDate = now;
    try {
        ShowBalloonOrLog(title, names.join(QStringLiteral(", ")), biInformation, 15);
    } catch (...) {
    }
}

// Applies a run of packed records under one catalogue and one list update. A record is a 32-bit
// little-endian length followed by that many bytes: the id at 8, the type at 12, the time at 16,
// the status at 20 and the text from 24. A length of 30 therefore leaves 6 bytes of text.
void TSMControl::ApplyStatusGroup(const QByteArray &aContent)
{
    TCatalogUsers *users = UsersCatalog();
    if (users)
        users->BeginStatusUpdate();
    FContactList->BeginUpdate();
    try {
        qsizetype pos = 0;
        while (aContent.size() - pos >= 4) {
            const qint32 length = qFromLittleEndian<qint32>(aContent.constData() + pos);
            pos += 4;
            // Below 24 the fixed fields would not fit and the text length would turn negative;
            // past the remaining bytes the reads would leave the buffer. Either way the walk
            // stops, and records already applied stay applied.
            if (length < 24 || length > aContent.size() - pos)
                break;
            const char *r = aContent.constData() + pos;
            const Cardinal id = qFromLittleEndian<quint32>(r + 8);
            const qint32 type = qFromLittleEndian<qint32>(r + 12);
            const Cardinal time = qFromLittleEndian<quint32>(r + 16);
            const qint32 status = qFromLittleEndian<qint32>(r + 20);
            const QString text = Utf8OrAnsiToString(QByteArrayView(r + 24, length - 24));
            // Type 1 is a status and type 2 a live note; a record with a non-zero status is
            // skipped. aCanInform is false, so the answer to a subscription raises no balloons.
            if (status == 0 && type == 1)
                ChangeUserStatus(id, time, text, false);
            else if (status == 0 && type == 2)
                ApplyLiveStatus(id, text);
            pos += length;
        }
    } catch (...) {
        FContactList->EndUpdate();
        if (users)
            users->EndStatusUpdate();
        throw;
    }
    FContactList->EndUpdate();
    if (users)
        users->EndStatusUpdate();
}

namespace {

void LogRefusedZUD(const char *aWhat, Cardinal aSender)
{
    LogFmt(QStringLiteral("OnRcvZUD %s from user %d refused"), {QString::fromLatin1(aWhat), aSender});
}

} // namespace

// Entry point for what the server delivers, sorted by the job's base type; some handlers go on to
// sort by subtype. Failed jobs are logged and go no further. aFreeOnFinish is passed on to
// RcvNoticeZUD alone, so for the other types the caller's value stands.
void TSMControl::OnRcvZUD(const TIdJobPtr &aJob, bool &aFreeOnFinish)
{
    auto job = std::dynamic_pointer_cast<TRIPMJob>(aJob);
    if (!job)
        return;
    const Cardinal type = job->MsgType;
    if (job->ErrorCode() != 0) {
        LogFmt(QStringLiteral("OnRcvZUD MsgType=%d . Ошибка[%d] \"%s\"."), {type, job->ErrorCode(), job->ErrorString()});
        return;
    }
    const Byte base = GetMsgBaseType(type);
    const Cardinal sub = GetMsgSubType(type);
    const Cardinal me = CurrUserID();
    const Cardinal sender = job->ObjID;
    switch (base) {
    case 0: RcvSubscriptionZUD(aJob, *job); break;
    case 1:
        // From sender 0 this type is no user's status but a cue to subscribe to the user's
        // objects; FObjectAlreadySubscribed makes a repeat do nothing.
        if (sender == 0) {
            SubscribeObjects();
        } else {
            TCatalogUsers *users = UsersCatalog();
            if (users)
                users->BeginStatusUpdate();
            try {
                ChangeUserStatus(sender, job->MsgTime, Utf8OrAnsiToString(job->Content), true);
            } catch (...) {
                if (users)
                    users->EndStatusUpdate();
                throw;
            }
            if (users)
                users->EndStatusUpdate();
            LogFmt(QStringLiteral("Статус [%d] - \"%s\""), {sender, Utf8OrAnsiToString(job->Content)});
        }
        break;
    case 2:
        if (sender != 0)
            ApplyLiveStatus(sender, Utf8OrAnsiToString(job->Content));
        break;
    case 3:
        if (sub == 24)
            RcvContactListZUD(*job);
        break;
    case 4:
        if (sub != 0) {
            Log(QStringLiteral("Получено онлайн сообщение неизвестного типа %1").arg(type));
        } else if (job->getIsSIPMByMyOtherMachine(static_cast<Integer>(me))) {
            // A message the user sent from another machine is stored as sent and announced as new
            // in the history. It skips RcvMsg, so it makes no sound and adds nobody to the list.
            if (FContactList->MsgStore())
                FContactList->MsgStore()->DBStoreSentMsg(*job, job->TimeAliv);
            PostKYTMessage(RM_ON_NEW_MSG_IN_HISTORY, me, 2, false);
        } else {
            FContactList->RcvMsg(aJob);
        }
        break;
    case 5: RcvSessionZUD(*job, sub); break;
    case 6: RcvDeliveryZUD(*job, sub); break;
    case 10: RcvNoticeZUD(aJob, *job, aFreeOnFinish); break;
    default: LogFmt(QStringLiteral("RcvOnline job type=%d subtype=%d"), {base, sub}); break;
    }
}

// Two answers share this type. SerID 0 with NumID 3 belongs to the object container; the others
// carry the statuses asked for by SubscribeAll4, and once these are applied SubscribeObjects takes
// its turn.
void TSMControl::RcvSubscriptionZUD(const TIdJobPtr &aJob, TRIPMJob &aMsg)
{
    Log(QStringLiteral("OnRcvZUD get Subscribe4"));
    if (aMsg.SerID == 0 && aMsg.NumID == 3) {
        if (TOnlineObjContainer *c = GetOnlineObjContainer())
            c->OnZUDRcvd(aJob);
    } else {
        ApplyStatusGroup(aMsg.Content);
        Log(QStringLiteral("OnRcvZUD before SubscribeObjects"));
        SubscribeObjects();
    }
}

void TSMControl::RcvContactListZUD(TRIPMJob &aMsg)
{
    if (!IsSyncSenderAllowed(aMsg.ObjID, CurrUserID(), sskOwnOnly)) {
        LogRefusedZUD("contact list", aMsg.ObjID);
        return;
    }
    // Applying the list can run DoUpdate, which would subscribe on its own. The option holds that
    // back, so SubscribeAll4 is called once, after Rcved is through. Standard exceptions are
    // caught below, so the option is removed after those as well.
    FContactList->Options.Include(coLockSubscribeAll);
    try {
        // The copy held already changes nothing: no new subscription either.
        if (FContactList->Rcved(aMsg.MsgTime, Utf8OrAnsiToString(aMsg.Content)))
            SubscribeAll4();
    } catch (const std::exception &e) {
        Log(QStringLiteral("OnRcvZUD contact list: ") + QString::fromUtf8(e.what()));
    }
    FContactList->Options.Exclude(coLockSubscribeAll);
}

void TSMControl::RcvRights(TRIPMJob &aMsg)
{
    const QString rights = Utf8OrAnsiToString(aMsg.Content);
    Log(QStringLiteral("Получены права ") + rights);
    bool changed = false;
    if (TTrader *account = RegContainer ? RegContainer->ActiveTrader() : nullptr) {
        // Compared before the new text is stored, as afterwards there would be nothing to compare
        // with. Blanks at the ends do not count as a change, and the message goes out when the
        // account already holds the new rights.
        changed = account->RightStr().trimmed() != rights.trimmed();
        account->SetRightStr(rights);
    }
    if (changed)
        SendKYTMessage(RM_RIGHT_CHANGED, 0, 0);
    TContactListIni().SetStr(QStringLiteral("rightstr"), rights);
}

// The rights of the signed-in user, and the main session id.
void TSMControl::RcvSessionZUD(TRIPMJob &aMsg, Cardinal aSub)
{
    const Cardinal me = CurrUserID();
    const Cardinal sender = aMsg.ObjID;
    if (aSub == 1) {
        const Cardinal account = RegContainer ? static_cast<Cardinal>(RegContainer->ActiveTraderID()) : me;
        if (sender != 0 && sender == account)
            RcvRights(aMsg);
    } else if (aSub == 4) {
        if (!IsSyncSenderAllowed(sender, me, sskOwnOrServer)) {
            LogRefusedZUD("main session id", sender);
            return;
        }
        // The id is the run of digits at the start: "42;x" gives 42. A text that does not begin
        // with a digit gives 0, the result of toUInt on an empty string, and so does a number too
        // large for 32 bits.
        const QString content = QString::fromLatin1(aMsg.Content);
        int digits = 0;
        while (digits < content.size() && content[digits].isDigit())
            ++digits;
        const Cardinal n = content.left(digits).toUInt();
        Log(QStringLiteral("mainsessionid -> %1 content=%2").arg(n).arg(content));
        if (TIdBaseClient *c = FKYTCenter ? FKYTCenter->ActiveCNClient() : nullptr) {
            Log(QStringLiteral("old sessionid -> %1").arg(c->MainSessionID()));
            c->SetMainSessionID(n);
        }
        if (FControlAutoAway)
            FControlAutoAway->InvalidateParamsChanged();
    }
}

void TSMControl::RcvDeliveryZUD(TRIPMJob &aMsg, Cardinal aSub)
{
    if (aSub == 6) {
        if (TMsgStoreLink *store = FContactList->MsgStore())
            store->OnSerStatusRcved(aMsg, CurrUserID());
    } else if (aSub == 7) {
        if (!IsSyncSenderAllowed(aMsg.ObjID, CurrUserID(), sskOwnOrServer)) {
            LogRefusedZUD("vpn buffer", aMsg.ObjID);
            return;
        }
        ContactListViews().VpnBuffer(aMsg.Content);
    }
}

// A catalogue message or a typing notice; the fourth byte of the content tells which.
void TSMControl::RcvNoticeZUD(const TIdJobPtr &aJob, TRIPMJob &aMsg, bool &aFreeOnFinish)
{
    if (aMsg.Content.size() < 4) {
        Log(QStringLiteral("error.сообщение 10 го типа не содержит hrd"));
        return;
    }
    const Cardinal sender = aMsg.ObjID;
    const Byte fourth = static_cast<Byte>(aMsg.Content[3]);
    if (fourth == 40) {
        if (!IsSyncSenderAllowed(sender, CurrUserID(), sskOwnOrServer)) {
            LogRefusedZUD("catalogue message", sender);
            return;
        }
        bool taken = false;
        ContactListViews().CatalogMessage(aJob, taken);
        // Whoever took the job keeps using it, so the caller is told not to free it.
        if (taken)
            aFreeOnFinish = false;
    } else if (fourth == 84 || fourth == 105) {
        // The two values are letters of the texts SendIsTyping sends: the fourth of "BeginTyping"
        // is "i", code 105, and the fourth of "EndTyping" is "T", code 84. Changing those texts
        // would break the recognition here.
        if (TBaseUser *user = FContactList->GetUserByID(sender)) {
            user->SetIsTyping(fourth == 105);
            ContactListViews().TypingChanged(sender, fourth == 105);
        }
    }
}

// The view is told of the outcome in any case, failure included; the user's element takes the note
// only when the job ended without an error.
void TSMControl::OnOwnLiveNoteSent(const TIdJobPtr &aJob)
{
    ContactListViews().LiveStatusSended(aJob);
    auto job = std::dynamic_pointer_cast<TOnlineJob>(aJob);
    if (!job || job->ErrorCode() != 0)
        return;
    if (TUserElement *own = UserElement(CurrUserID())) {
        own->SetLiveStatusContent(Utf8OrAnsiToString(job->Content));
        FContactList->OnUserInfoStatusChanged(nullptr);
    }
}

// Receives the outcome of what was sent through the connection. For the user's own status the
// message time is recorded, so that ChangeUserStatus does not follow the same status again when it
// comes back.
void TSMControl::OnZUDSent(const TIdJobPtr &aJob)
{
    auto job = std::dynamic_pointer_cast<TOnlineJob>(aJob);
    if (!job)
        return;
    const Byte base = GetMsgBaseType(job->MsgType);
    const Cardinal sub = GetMsgSubType(job->MsgType);
    if (base == 1 && sub == 0 && job->ObjID == CurrUserID()) {
        Raise(ElementsState().LastOwnStatusDate, job->MsgTime);
    } else if (base == 2 && sub == 0 && job->ObjID == CurrUserID()) {
        OnOwnLiveNoteSent(aJob);
    } else if (base == 2) {
        LogFmt(QStringLiteral("Def SIPM Report. Err=[%d] \"%s\". The Job is %s"),
               {job->ErrorCode(), job->ErrorString(), job->Description});
    } else if (base == 3 && job->LocNumID == 1) {
        // LocNumID 1 is the number SendContactList gives its job. Sended passes the list the
        // message time of the copy that went out.
        if (job->ErrorCode() == 0)
            FContactList->Sended(job->MsgTime);
        else
            LogFmt(QStringLiteral("CL not Sended Err=[%d] \"%s\"."), {job->ErrorCode(), job->ErrorString()});
    } else if (base == 4) {
        Log(QStringLiteral("IGNORE OnZUDSent type=4"));
    }
}

// Builds one request for the users whose status is still to be asked and sends it as a single job.
// The same call serves logon, a new list and ordinary list updates, because users already asked
// for are passed over.
void TSMControl::SubscribeAll4()
{
    if (!GetIsClientOnline(FKYTCenter))
        return;
    auto job = std::make_shared<TSendKYTBufJob>(nullptr);
    TKYTMsgStream &buf = job->KYTBuf();
    buf.WriteCmd(cmdSubscribe4);
    buf.BeginWriteSizedBuf();
    buf.WriteCardinal(0);
    buf.WriteCardinal(0);
    // Each user's status since the beginning and his live note since the one known here.
    const auto writeUser = [&](Cardinal aID) {
        // Two triples of kind, id and date go out per user. User 77 with a note dated 500 gives 1,
        // 77, 0 and then 2, 77, 500; without an element the last number is 0, which asks for the
        // note whatever its age.
        const TUserElement *element = UserElement(aID);
        buf.WriteCardinal(1);
        buf.WriteCardinal(aID);
        buf.WriteCardinal(0);
        buf.WriteCardinal(2);
        buf.WriteCardinal(aID);
        buf.WriteCardinal(element ? element->LiveStatusDate() : 0);
    };
    bool ownWritten = false;
    for (const auto &u : FContactList->Users()) {
        try {
            if (u->GetUserStatus() != usWantAsk || u->GetWaitingForStatus() || u->Deleted())
                continue;
            writeUser(u->ID());
            // Marks the user as asked, so another call before the answer does not ask again;
            // ChangeUserStatus and PrepareForOffline clear the mark.
            u->SetWaitingForStatus(true);
            if (TUserElement *element = UserElement(u->ID())) {
                TUserLineStatusesEx flags = element->LineStatusEx();
                flags.Include(ulseSubscrSended);
                element->SetLineStatusEx(flags);
            }
            ownWritten = ownWritten || static_cast<Cardinal>(u->ID()) == CurrUserID();
        } catch (...) {
            LogException(QStringLiteral("SubscribeAll4"), std::current_exception());
        }
    }
    // The user need not be in his own list, yet his status and note are wanted too, so they are
    // added here.
    if (!ownWritten && CurrUserID() != 0)
        writeUser(CurrUserID());
    buf.EndWriteSizedBuf();
    // A buffer this short names no user. No answer would then come to set off SubscribeObjects, so
    // it is called directly.
    if (buf.Size() <= 13) {
        SubscribeObjects();
        return;
    }
    job->Description = QStringLiteral("subscribe4");
    FKYTCenter->AddJob(job);
}

void TSMControl::SubscribeObjects()
{
    if (FObjectAlreadySubscribed) {
        Log(QStringLiteral("SubscribeObjects already"));
        return;
    }
    // Set before the requests go out, so a later cue in the same session does not start them
    // again, even after a failure; PrepareForOffline clears it for the next session.
    FObjectAlreadySubscribed = true;
    // Makes the first online balloon after this start with an empty list of names.
    FLastStatusInformDate = 0;
    const Cardinal me = CurrUserID();
    try {
        if (FKYTCenter) {
            const std::pair<Cardinal, const char *> kObjects[] = {
                {MakeMsgType(1, 5), "права"},
                {MakeMsgType(71, 3), "партнеры"},
                {MakeMsgType(31, 3), "подписки на подписки на форумы"},
                {MakeMsgType(24, 3), "контакт-лист"},
                {MakeMsgType(1, 14), "черный список"},
            };
            for (const auto &[type, text] : kObjects)
                FKYTCenter->SendSubscrOnlineObj(cmdSubscribePM, 0, 0, type, me, FKYTCenter->OnZUDSent, QString::fromUtf8(text));
        }
        Log(QStringLiteral("SubscribeObjects after send rights"));
        if (TOnlineObjContainer *c = GetOnlineObjContainer())
            c->SessionStarted(false);
        Log(QStringLiteral("SubscribeObjects after sessstartfalse"));
    } catch (const std::exception &e) {
        Log(QStringLiteral("SubscribeObjects: ") + QString::fromUtf8(e.what()));
    }
    // These last steps stand outside the try, so they follow even when a subscription above has
    // failed with a standard exception.
    if (FKYTCenter)
        FKYTCenter->StartSubscribeScrObj();
    PostKYTMessage(RM_OWN_OBJECTS_SUBSCRIBED, 0, 0, false);
}

// A notice to oneself counts as done without sending anything. With no connection or nobody signed
// in the answer is false.
bool TSMControl::SendIsTyping(Cardinal AID, bool aIsTyping)
{
    if (AID == CurrUserID())
        return true;
    if (!FKYTCenter || CurrUserID() == 0)
        return false;
    return FKYTCenter->SendZUD(0, 0, AID, MakeMsgType(0, 10),
                               aIsTyping ? QStringLiteral("BeginTyping") : QStringLiteral("EndTyping"), 0,
                               FKYTCenter->OnZUDSent,
                               aIsTyping ? QStringLiteral("typing") : QStringLiteral("typing end"));
}

bool TSMControl::SendContactList(const QString &AData)
{
    if (!FKYTCenter)
        return false;
    return FKYTCenter->SendZUD(0, 1, CurrUserID(), MakeMsgType(24, 3), AData, 0, FKYTCenter->OnZUDSent,
                               QStringLiteral("контактлист ") + FContactList->FReason);
}
