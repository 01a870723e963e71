#include "ZUD/Catalog/UnitElements.h"

#include "SDK/AppPaths.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/TextEncoding.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/IdBaseClient.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/MsgStoreLink.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<Cardinal> gLastIncomingMsgDate{0};
std::atomic<Cardinal> gLastOwnStatusDate{0};
std::atomic<Cardinal> gLastDndDate{0};
constexpr UINT RM_OWN_OBJECTS_SUBSCRIBED = 3071;

void Raise(std::atomic<Cardinal> &aValue, Cardinal aNew)
{
    Cardinal old = aValue.load();
    while (aNew > old && !aValue.compare_exchange_weak(old, aNew)) {
    }
}

// The line status a status text stands for, as far as the contact list needs it.
TUserStatus StatusOfText(const QString &aText)
{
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

} // namespace

TContactListViews &ContactListViews()
{
    static TContactListViews views;
    return views;
}

TStatusSources &StatusSources()
{
    static TStatusSources sources;
    return sources;
}

Cardinal LastIncomingMsgDate()
{
    return gLastIncomingMsgDate.load();
}

Cardinal LastOwnStatusDate()
{
    return gLastOwnStatusDate.load();
}

Cardinal LastDndDate()
{
    return gLastDndDate.load();
}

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
    FSMControl = std::make_unique<TSMControl>(this);
}

TContactList::~TContactList()
{
    Log(QStringLiteral("TContactList.Destroy"));
    FSMControl.reset();
    if (FMsgStore)
        ReleaseMsgStore();
}

void TContactList::UserChanged(Cardinal aUserID, const QString &aSettingsFolder)
{
    SetLoaded(false);
    try {
        Clear();
        SetCurrUser(aUserID);
        if (aUserID == 0 || aUserID == 10000)
            return;
        FContactsFileName = QDir(aSettingsFolder).filePath(QStringLiteral("profile.dat"));
        LoadFromFile();
        SetLoaded(true);
    } catch (const std::exception &e) {
        Log(QStringLiteral("TContactList.UserChanged exception = ") + QString::fromUtf8(e.what()));
    }
}

bool TContactList::CanUserBeeAdded(Cardinal aID, Integer &aGroupToAdd)
{
    if (aID == CurrUserID())
        return false;
    return TBaseContactList::CanUserBeeAdded(aID, aGroupToAdd);
}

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
        return;
    }
    try {
        if (TBaseUser *user = EnsureUserExsist(job->ObjID, true)) {
            user->SetIsTyping(false);
            if (ContactListViews().TypingChanged)
                ContactListViews().TypingChanged(user->ID(), false);
        }
    } catch (const std::exception &) {
    }
    PlayIncomingMsgSoundPostpone(job->MsgTime);
}

void TContactList::PlayIncomingMsgSoundPostpone(Cardinal aDate)
{
    Raise(gLastIncomingMsgDate, aDate);
    if (ContactListViews().PlayIncomingMsgSound)
        ContactListViews().PlayIncomingMsgSound(aDate);
    else
        Log(QStringLiteral("TContactList.PlayIncomingMsgSound would play the incoming-message sound"));
}

void TContactList::PlayIncomingMsgSound()
{
    Log(QStringLiteral("TContactList.PlayIncomingMsgSound"));
    const QTime now = TimeOfDay();
    bool played = false;
    if (IsSilentTime(SilentTimeStart, SilentTimeEnd, now)) {
        played = true; // the silent time counts as played: nothing sounds
    } else {
        if (!QFileInfo::exists(MSG_PLAY_SOUND_FILE))
            LogFmt(QStringLiteral("TContactList.PlayIncomingMsgSound file \"%s\" not exists!"), {MSG_PLAY_SOUND_FILE});
        if (PlaySound) {
            if (ContactListViews().PlaySoundFile)
                ContactListViews().PlaySoundFile(MSG_PLAY_SOUND_FILE);
            else
                Log(QStringLiteral("TContactList.PlayIncomingMsgSound would play ") + MSG_PLAY_SOUND_FILE);
            played = true;
        }
    }
    if (!played)
        Log(QStringLiteral("TContactList.PlayIncomingMsgSound !!! nothing played"));
}

void TContactList::SetOnLine(TUserStatus aStatus, bool aUserChange)
{
    if (aUserChange)
        Raise(gLastOwnStatusDate, static_cast<Cardinal>(GetUTCUnixNow()));
    LogFmt(QStringLiteral("Click \"%s\""), {GetUserStatusText(aStatus, false)});
    FExpectedStatus = aStatus;
    if (CurrUserID() == 0 || CurrUserID() == 10000) {
        Log(QStringLiteral("TContactList.SetOnLine CurrUserIsDemo!!!"));
        return;
    }
    if (!OnlineAtStart) {
        Log(QStringLiteral("TContactList.SetOnLine no coOnlineAtStart => include it"));
        OnlineAtStart = true;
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
    if (aUserChange)
        Raise(gLastOwnStatusDate, static_cast<Cardinal>(GetUTCUnixNow()));
    Log(QStringLiteral("Click \"Не В Сети\""));
    SendKYTMessage(RM_USER_WILL_BEE_OFFLINE, 0, 0);
    SendingOffline = QueueDisconnectOffline();
}

void TContactList::SetOfflineAll(bool aUserChange)
{
    if (aUserChange)
        Raise(gLastOwnStatusDate, static_cast<Cardinal>(GetUTCUnixNow()));
    Log(QStringLiteral("Click \"Не В Сети везде\""));
    SendKYTMessage(RM_USER_WILL_BEE_OFFLINE, 0, 0);
    SendingOfflineForAll = QueueDisconnectAllOffline();
}

bool TContactList::DropForOffline(bool &aSending)
{
    if (!aSending)
        return false;
    aSending = false;
    OnlineAtStart = false;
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

void TContactList::PrepareForOffline()
{
    if (TOnlineObjContainer *c = GetOnlineObjContainer())
        c->SessionEnd();
    FSMControl->FObjectAlreadySubscribed = false;
    BeginUpdate();
    for (const auto &u : Users()) {
        u->SetUserStatus(usWantAsk);
        u->SetWaitingForStatus(false);
    }
    EndUpdate();
}

void TContactList::DoUpdate()
{
    TBaseContactList::DoUpdate();
    if (CurrUserID() == 0 || CurrUserID() == 10000 || !FKYTCenter || !FKYTCenter->IsOnline())
        return;
    SendToServer();
    if (!LockSubscribeAll)
        FSMControl->SubscribeAll4();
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
    if (!FKYTCenter)
        return;
    FKYTCenter->OnRcvZUD = TNotifyCallBackEvent(FLifetime, [this](const TIdJobPtr &aJob, bool &aFree) { OnRcvZUD(aJob, aFree); });
    FKYTCenter->OnZUDSent = TJobNotifyEvent(FLifetime, [this](const TIdJobPtr &aJob) { OnZUDSent(aJob); });
    // Called on the connection thread right after logon, while the main thread may be
    // changing the session: it touches only the connection and hands the rest over.
    FKYTCenter->OnBeforeStartOnlineSession = TNotifyEvent(FLifetime, [this](TComponent *) { BeforeStartOnlineSession(); });
    FKYTCenter->OnAfterStartOnlineSession = TNotifyEvent(FLifetime, [this](TComponent *) { AfterStartOnlineSession(); });
    FKYTCenter->OnBeforeStatusSended =
        TNotifyCorrectString(FLifetime, [this](TComponent *, QString &aStatus) { OnCorrectStatusSending(aStatus); });
}

TSMControl::~TSMControl()
{
    Log(QStringLiteral("TSMControl.Destroy"));
    FLifetime.Close();
    if (FKYTCenter) {
        FKYTCenter->OnRcvZUD = nullptr;
        FKYTCenter->OnZUDSent = nullptr;
        FKYTCenter->OnBeforeStartOnlineSession = nullptr;
        FKYTCenter->OnAfterStartOnlineSession = nullptr;
        FKYTCenter->OnBeforeStatusSended = nullptr;
    }
}

Cardinal TSMControl::CurrUserID() const
{
    return FContactList->CurrUserID();
}

void TSMControl::BeforeStartOnlineSession()
{
    RequestStoredStates();
    // The object requests and the buffers kept in SENDBUF are queued from the main thread,
    // where the container lives.
    RunOnMain(FLifetime, [] {
        if (TOnlineObjContainer *c = GetOnlineObjContainer())
            c->SessionStarted(true);
    });
}

void TSMControl::AfterStartOnlineSession()
{
    SubscribeAll4();
}

void TSMControl::RequestStoredStates()
{
    TIdBaseClient *connection = FKYTCenter ? FKYTCenter->ActiveCNClient() : nullptr;
    if (!connection)
        return;
    const Cardinal me = FKYTCenter->KYTID();
    auto job = TShortMsgJobRcvStoredObjOfflineEx::CreateSimple(nullptr);
    job->AddRequest(MakeMsgType(24, 3), me, FContactList->FLastRcvContacts.load());
    job->AddRequest(1, me, LastOwnStatusDate());
    job->AddRequest(MakeMsgType(5, 5), me, 0);
    job->Description = QStringLiteral("контактлист + статус + presentity");
    connection->ActivateJobNow(job);
    if (job->ErrorCode() != 0)
        return;
    std::vector<std::pair<TGETPM4, QByteArray>> records;
    while (!job->Eof())
        records.emplace_back(job->cRec, job->cContent);
    RunOnMain(FLifetime, [this, records = std::move(records)] { OnStoredStatesRcvd(records); });
}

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
        } else if (GetMsgSubType(rec.mType) == 24) {
            if (rec.status == 0) {
                FContactList->Rcved(rec.timeRecv, Utf8OrAnsiToString(content));
            } else if (rec.status == 40) {
                Log(QStringLiteral("контактлист не изменился"));
                FContactList->RcvedNotMod();
            } else {
                Log(QStringLiteral("контактлист странный статус=%1").arg(rec.status));
            }
        }
    }
}

void TSMControl::ChangeUserStatus(Cardinal AID, Cardinal aDate, const QString &AStatus, bool aCanInform)
{
    TUserStatus old = static_cast<TUserStatus>(0);
    TUserStatus now = StatusOfText(AStatus);
    TBaseUser *user = FContactList->GetUserByID(AID);
    if (user) {
        old = user->GetUserStatus();
        user->SetUserStatus(now);
    }
    if (AID == CurrUserID() && aDate > LastOwnStatusDate()) {
        // The user's own status, set on one of his machines.
        if (user && (now == usOffline || now == usDndOffline)) {
            Log(QStringLiteral("!!! linestatus offline to current user !!! -> need to be main"));
            if (TIdBaseClient *c = FKYTCenter ? FKYTCenter->ActiveCNClient() : nullptr)
                c->SetMainSessionID(0);
        }
        const QString lower = AStatus.toLower();
        const TUserStatus expected = FContactList->ExpectedStatus();
        const bool dndNow = expected >= usDnd && expected <= usDndOffline;
        const bool dndText = lower.contains(QLatin1String("dnd"));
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
        Raise(gLastOwnStatusDate, aDate);
        if (dndText) {
            const int at = lower.indexOf(QLatin1String(";d="));
            const int end = at < 0 ? -1 : lower.indexOf(QLatin1Char(';'), at + 3);
            if (at >= 0 && end > at)
                Raise(gLastDndDate, lower.mid(at + 3, end - at - 3).toUInt());
        }
    }
    if (aCanInform && user && AID != CurrUserID() && now == usOnline &&
        (old == usOffline || old == usAway || old == usNA || old == usDnd || old == usDndOffline))
        InformUserNowOnline(AID);
}

void TSMControl::OnCorrectStatusSending(QString &aStatus)
{
    const TStatusSources &src = StatusSources();
    const int position = src.IdlePosition ? src.IdlePosition() : -1;
    const TUserStatus expected = FContactList->ExpectedStatus();
    if (expected == usOnline && (position == 1 || position == 2)) {
        const QString mark = GetUserStatusStr(position == 1 ? usAway : usNA);
        aStatus = aStatus == QLatin1String("OnLine") ? mark : mark + QLatin1Char(';') + aStatus + QLatin1Char(';');
    } else if (expected == usDnd) {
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
    const int device = src.DeviceType ? src.DeviceType() : -1;
    if (device >= 0) {
        const QString mark = device == 1   ? QStringLiteral(";desktop;home;")
                             : device == 2 ? QStringLiteral(";desktop;laptop;")
                                           : QStringLiteral(";desktop;");
        if (!aStatus.contains(mark))
            aStatus += mark;
    }
    if (position > 0)
        aStatus = QStringLiteral("%1;idlefd=%2;").arg(aStatus).arg(src.DateIdleStarted ? src.DateIdleStarted() : 0);
    try {
        if (FKYTCenter && FKYTCenter->IsOnline())
            if (TBaseUser *own = FContactList->GetUserByID(CurrUserID())) {
                Log(QStringLiteral("NEWSTATUS: ") + aStatus);
                own->SetUserStatus(StatusOfText(aStatus));
            }
    } catch (...) {
    }
}

void TSMControl::InformUserNowOnline(Cardinal aUserID)
{
    const Int64 now = LocalNow ? LocalNow() : GetUTCUnixNow();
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
        names << (ContactListViews().UserName ? ContactListViews().UserName(id) : QString::number(id));
    const QString title = FListOfStatusInform.size() == 1 ? QStringLiteral("Пользователь теперь \"В сети\"")
                                                          : QStringLiteral("Пользователи теперь \"В сети\"");
    FLastStatusInformDate = now;
    try {
        if (ContactListViews().ShowBalloon)
            ContactListViews().ShowBalloon(title, names.join(QStringLiteral(", ")));
        else
            Log(QStringLiteral("TSMControl would show the balloon ") + title + QStringLiteral(": ") + names.join(QStringLiteral(", ")));
    } catch (...) {
    }
}

void TSMControl::ApplyStatusGroup(const QByteArray &aContent)
{
    FContactList->BeginUpdate();
    qsizetype pos = 0;
    while (aContent.size() - pos >= 4) {
        const qint32 length = qFromLittleEndian<qint32>(aContent.constData() + pos);
        pos += 4;
        if (length < 24 || length > aContent.size() - pos)
            break;
        const char *r = aContent.constData() + pos;
        const Cardinal id = qFromLittleEndian<quint32>(r + 8);
        const qint32 type = qFromLittleEndian<qint32>(r + 12);
        const Cardinal time = qFromLittleEndian<quint32>(r + 16);
        const qint32 status = qFromLittleEndian<qint32>(r + 20);
        const QString text = Utf8OrAnsiToString(QByteArrayView(r + 24, length - 24));
        if (status == 0 && type == 1)
            ChangeUserStatus(id, time, text, false);
        pos += length;
    }
    FContactList->EndUpdate();
}

namespace {

void LogRefusedZUD(const char *aWhat, Cardinal aSender)
{
    LogFmt(QStringLiteral("OnRcvZUD %s from user %d refused"), {QString::fromLatin1(aWhat), aSender});
}

} // namespace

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
        if (sender == 0) {
            SubscribeObjects();
        } else {
            ChangeUserStatus(sender, job->MsgTime, Utf8OrAnsiToString(job->Content), true);
            LogFmt(QStringLiteral("Статус [%d] - \"%s\""), {sender, Utf8OrAnsiToString(job->Content)});
        }
        break;
    case 2: break;
    case 3:
        if (sub == 24)
            RcvContactListZUD(*job);
        break;
    case 4:
        if (sub != 0) {
            Log(QStringLiteral("Получено онлайн сообщение неизвестного типа %1").arg(type));
        } else if (job->getIsSIPMByMyOtherMachine(static_cast<Integer>(me))) {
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
    FContactList->LockSubscribeAll = true;
    try {
        FContactList->Rcved(aMsg.MsgTime, Utf8OrAnsiToString(aMsg.Content));
        SubscribeAll4();
    } catch (const std::exception &e) {
        Log(QStringLiteral("OnRcvZUD contact list: ") + QString::fromUtf8(e.what()));
    }
    FContactList->LockSubscribeAll = false;
}

// The rights of the signed-in user, and the main session id.
void TSMControl::RcvSessionZUD(TRIPMJob &aMsg, Cardinal aSub)
{
    const Cardinal me = CurrUserID();
    const Cardinal sender = aMsg.ObjID;
    if (aSub == 1 && sender == me) {
        const QString rights = QString::fromLatin1(aMsg.Content);
        Log(QStringLiteral("Получены права ") + rights);
        if (ContactListViews().RightsRcved)
            ContactListViews().RightsRcved(rights);
    } else if (aSub == 4) {
        if (!IsSyncSenderAllowed(sender, me, sskOwnOrServer)) {
            LogRefusedZUD("main session id", sender);
            return;
        }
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
    }
}

void TSMControl::RcvDeliveryZUD(TRIPMJob &aMsg, Cardinal aSub)
{
    if (aSub == 6) {
        Log(QStringLiteral("OnRcvZUD delivery statuses received"));
    } else if (aSub == 7) {
        if (!IsSyncSenderAllowed(aMsg.ObjID, CurrUserID(), sskOwnOrServer)) {
            LogRefusedZUD("vpn buffer", aMsg.ObjID);
            return;
        }
        if (ContactListViews().VpnBuffer)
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
        if (ContactListViews().CatalogMessage && ContactListViews().CatalogMessage(aJob))
            aFreeOnFinish = false;
    } else if (fourth == 84 || fourth == 105) {
        if (TBaseUser *user = FContactList->GetUserByID(sender)) {
            user->SetIsTyping(fourth == 105);
            if (ContactListViews().TypingChanged)
                ContactListViews().TypingChanged(sender, fourth == 105);
        }
    }
}

void TSMControl::OnZUDSent(const TIdJobPtr &aJob)
{
    auto job = std::dynamic_pointer_cast<TOnlineJob>(aJob);
    if (!job)
        return;
    const Byte base = GetMsgBaseType(job->MsgType);
    if (base == 1 && job->ObjID == CurrUserID()) {
        Raise(gLastOwnStatusDate, job->MsgTime);
    } else if (base == 3 && job->LocNumID == 1) {
        if (job->ErrorCode() == 0)
            FContactList->Sended(job->MsgTime);
        else
            LogFmt(QStringLiteral("CL not Sended Err=[%d] \"%s\"."), {job->ErrorCode(), job->ErrorString()});
    } else if (base == 4) {
        Log(QStringLiteral("IGNORE OnZUDSent type=4"));
    }
}

void TSMControl::SubscribeAll4()
{
    if (!FKYTCenter || !FKYTCenter->IsOnline())
        return;
    auto job = std::make_shared<TSendKYTBufJob>(nullptr);
    TKYTMsgStream &buf = job->KYTBuf();
    buf.WriteCmd(cmdSubscribe4);
    buf.BeginWriteSizedBuf();
    buf.WriteCardinal(0);
    buf.WriteCardinal(0);
    bool ownWritten = false;
    for (const auto &u : FContactList->Users()) {
        if (u->GetUserStatus() != usWantAsk || u->GetWaitingForStatus() || u->Deleted())
            continue;
        for (Cardinal t : {1u, 2u}) {
            buf.WriteCardinal(t);
            buf.WriteCardinal(u->ID());
            buf.WriteCardinal(0);
        }
        u->SetWaitingForStatus(true);
        ownWritten = ownWritten || u->ID() == CurrUserID();
    }
    if (!ownWritten && CurrUserID() != 0)
        for (Cardinal t : {1u, 2u}) {
            buf.WriteCardinal(t);
            buf.WriteCardinal(CurrUserID());
            buf.WriteCardinal(0);
        }
    buf.EndWriteSizedBuf();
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
    FObjectAlreadySubscribed = true;
    FLastStatusInformDate = 0;
    const Cardinal me = CurrUserID();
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
    if (FKYTCenter)
        FKYTCenter->StartSubscribeScrObj();
    PostKYTMessage(RM_OWN_OBJECTS_SUBSCRIBED, 0, 0, false);
}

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
