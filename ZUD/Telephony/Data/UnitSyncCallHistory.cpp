/*
 * Keeps the SIPCALLS table in step with the user's other devices through the message server. Local
 * changes wait as rows with SC_SYNCSTATE above 0; a delayed send stamps them in SC_SENDSTATE,
 * packs them into one text change list and, on the answer, settles the rows with that stamp. Lists
 * from the server come through the history request of StartSession or as pushed messages, and both
 * end in ApplyCallHistoryText. Sending waits until the history has been read to its end, which is
 * what moves FOnlineState from cosRcv to cosOnline. FLastRcvDate, the newest message time seen, is
 * stored in the database and sets where the next history request begins.
 */
#include "ZUD/Telephony/Data/UnitSyncCallHistory.h"

#include "SDK/Log.h"
#include "SDK/PhoneNumbers.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/UnitXMLParcer.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/KYTMsgStream.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Telephony/Data/TelephonyDataServices.h"

#include <QElapsedTimer>
#include <QTimer>

// Null while no service set is installed, or when the set has no call history yet.
TSyncCallHistory *SyncCallHistory()
{
    TTelephonyDataServices *set = TTelephonyDataServices::Current();
    return set ? set->CallHistory : nullptr;
}

namespace {

constexpr Int64 kMaxCallsChangeList = 4 * 1024 * 1024;

// Callers get the statement's result only; the duplicate flag is dropped. SendCallHistory reads a
// result above 0 as rows having been changed.
int CallsExec(TADOSimpleBridge *aBridge, const QString &aSQL, const TSQLParams &aParams = {})
{
    bool duplicate = false;
    return aBridge->ExecuteSQLC(aSQL, duplicate, aParams);
}

// Call ids are 64-bit; the cursor's integer readers are 32-bit.
qint64 CallsInt64Field(const TBridgeSelect &aSel, int aIndex)
{
    return aSel.FieldStr(aIndex).toLongLong();
}

} // namespace

// Clock is a replaceable function that by default gives milliseconds since construction. The timer
// ticks every second for the object's whole life and merely compares Clock with FDueAt, so a send
// can go out up to about a second after it is due.
TSyncCallHistory::TSyncCallHistory(TUserSyncCarrier *aComments)
    : Clock([this] { return FClockStart.elapsed(); }), FComments(aComments)
{
    FClockStart.start();
    FSendTimer = std::make_unique<QTimer>();
    FSendTimer->setInterval(1000);
    QObject::connect(FSendTimer.get(), &QTimer::timeout, [this] { CheckSendTimer(); });
    FSendTimer->start();
    if (FComments)
        FComments->SetCallHistory(this);
    // The first call history made while a set is installed is the one the program reads.
    if (TTelephonyDataServices *set = TTelephonyDataServices::Current(); set && !set->CallHistory)
        set->CallHistory = this;
}

// The lifetime closes first, as jobs and queued calls are bound to it. The two registrations are
// cleared only where they still point here, so another call history that took the place keeps it.
TSyncCallHistory::~TSyncCallHistory()
{
    FLifetime.Close();
    FSendTimer->stop();
    if (FComments && FComments->CallHistory() == this)
        FComments->SetCallHistory(nullptr);
    if (TTelephonyDataServices *set = TTelephonyDataServices::Current(); set && set->CallHistory == this)
        set->CallHistory = nullptr;
}

bool TSyncCallHistory::IsOpen() const
{
    return TADOSimpleBridge::GetIsOpened(FBridge.load());
}

TOnlineClient *TSyncCallHistory::OnlineClient() const
{
    return FComments ? FComments->OnlineClient() : nullptr;
}

// The receive date belongs to the database, so it drops to 0 before the switch and is read again
// from the new one; with a closed or null bridge it stays 0. Resetting the stamps matters because
// SendCallHistory picks rows with SC_SENDSTATE 0: a row left at 51234 by an earlier run would
// otherwise not be sent again.
void TSyncCallHistory::SetBridge(TADOSimpleBridge *aValue)
{
    if (aValue == FBridge.load())
        return;
    THistoryDBGuard guard;
    FLastRcvDate = 0;
    FBridge = aValue;
    if (!TADOSimpleBridge::GetIsOpened(aValue))
        return;
    // Sends in flight when the program stopped count as not sent.
    CallsExec(aValue, QStringLiteral("UPDATE SIPCALLS SET SC_SENDSTATE=0 WHERE SC_SYNCSTATE>0 AND SC_SENDSTATE>0"));
    FLastRcvDate = GetSystemDBDate(FMsgType, aValue);
}

void TSyncCallHistory::Changed()
{
    ++FChangeCount;
    StartTimer();
}

// Sends without waiting for the timer. SendCallHistory clears the count only once its own
// conditions hold, so changes flushed while offline remain counted.
void TSyncCallHistory::Flush()
{
    if (FChangeCount > 0)
        SendCallHistory();
}

// cosRcv is set before the request so that an answer handled on another thread isn't overwritten.
// The request starts one past the stored time: after 1000 it asks from 1001, so the last message
// isn't fetched twice.
void TSyncCallHistory::StartSession()
{
    TOnlineClient *session = OnlineClient();
    if (!session)
        return;
    FOnlineState = cosRcv;
    if (!session->GetHistoryByTime(FMsgType, FLastRcvDate.load() + 1, nullptr, 0, nullptr, QStringLiteral("callhis"),
                                   nullptr,
                                   TAsyncNotifyEvent(FLifetime, this, &TSyncCallHistory::ProcessCallHistoryJob)))
        FOnlineState = cosOffline;
}

void TSyncCallHistory::EndSession()
{
    FOnlineState = cosOffline;
}

// A negative FDueAt means that no send is planned.
void TSyncCallHistory::CheckSendTimer()
{
    if (FDueAt >= 0 && Clock() >= FDueAt)
        OnSendTimer();
}

// A send that is locked out is planned again rather than lost.
void TSyncCallHistory::OnSendTimer()
{
    StopTimer();
    if (FSendLockCount <= 0)
        SendCallHistory();
    else
        StartTimer();
}

// The text follows the record header directly; ProcessCallHistoryMsg reads it back from offset 4,
// so the two must change together.
QByteArray TSyncCallHistory::BuildCallHistoryMessage(const QString &aChangeList)
{
    TKYTMsgStream s;
    s.WriteHeader(1, 1, 0, SYNC_RECORD_TYPE);
    s.WriteSizedStr(aChangeList);
    return s.GetContent(0);
}

// Stamps all waiting rows with one clock value, reads them back by that stamp and sends them as
// one list. The job carries the stamp in TagCrd, which is how OnZUDSent finds exactly these rows.
// Rows added or marked while the job is under way have SC_SENDSTATE 0 and go with a later send.
// Until the session is online and its history is read, the method returns without touching
// anything.
void TSyncCallHistory::SendCallHistory()
{
    TOnlineClient *session = OnlineClient();
    if (FSendLockCount >= 1 || !session || !session->IsOnline() || OnlineState() != cosOnline || !IsOpen())
        return;
    StopTimer();
    FChangeCount = 0;
    ++FSendLockCount;
    Cardinal t = static_cast<Cardinal>(Clock());
    if (t == 0)
        t = 1; // 0 means "not in flight"
    TADOSimpleBridge *b = FBridge.load();
    QString lines;
    {
        THistoryDBGuard guard;
        // Rows already in flight have a stamp other than 0 and are left out, so they aren't sent
        // twice.
        if (CallsExec(b, QStringLiteral("UPDATE SIPCALLS SET SC_SENDSTATE=? WHERE SC_SYNCSTATE>0 AND SC_SENDSTATE=0"),
                 {static_cast<qint64>(t)}) > 0) {
            qint64 maxCleared = 0;
            try {
                TBridgeSelect sel(b);
                sel.Open(QStringLiteral("SELECT SC_ID, SC_ELID, SC_CATID, SC_OUT1, SC_STATUS, SC_DATE, SC_DURATION, "
                                        "SC_NUMBER, SC_SYNCSTATE FROM SIPCALLS WHERE SC_SENDSTATE=? ORDER BY SC_ID"),
                         {static_cast<qint64>(t)});
                for (; !sel.Eof(); sel.MoveNext()) {
                    const qint64 id = CallsInt64Field(sel, 0);
                    switch (sel.FieldInt(8)) {
                    // SC_SYNCSTATE names the change: 1 is a new call, 2 a deleted one, 3 a
                    // clearing of all calls up to this id. The number is escaped because a quote
                    // or angle bracket in it would break the tag.
                    case 1:
                        lines += QStringLiteral("<add data=\"%1:%2:%3:%4:%5:%6:%7:%8\" />\r\n")
                                     .arg(id)
                                     .arg(CallsInt64Field(sel, 1))
                                     .arg(CallsInt64Field(sel, 2))
                                     .arg(CallsInt64Field(sel, 3))
                                     .arg(CallsInt64Field(sel, 4))
                                     .arg(CallsInt64Field(sel, 5))
                                     .arg(CallsInt64Field(sel, 6))
                                     .arg(sel.FieldStr(7).toHtmlEscaped());
                        break;
                    case 2:
                        lines += QStringLiteral("<del id=\"%1\" />\r\n").arg(id);
                        break;
                    case 3:
                        // Several clearings become one with the highest id: 12 and 40 give a
                        // single clearall with id 40. It is appended after the other lines, so a
                        // receiver also removes the added calls up to 40 from this list, while an
                        // added call 41 stays.
                        maxCleared = std::max(maxCleared, id);
                        break;
                    default:
                        break;
                    }
                }
            } catch (const std::exception &e) {
                Log(QStringLiteral("TSyncCallHistory.SendCallHistory: ") + QString::fromUtf8(e.what()));
            }
            if (maxCleared > 0)
                lines += QStringLiteral("<clearall id=\"%1\" />\r\n").arg(maxCleared);
        }
    }
    if (!lines.isEmpty()) {
        auto job = std::make_shared<TSIPMJob>(TJobNotifyEvent(FLifetime, this, &TSyncCallHistory::OnZUDSent), 0, 0,
                                              FMsgType, session->KYTID(), BuildCallHistoryMessage(lines), 0);
        job->TagCrd = t;
        job->Description = QStringLiteral("callhis");
        // A refused job brings no answer to wait for, so the rows are released here for the next
        // send.
        if (!session->AddJob(job)) {
            THistoryDBGuard guard;
            CallsExec(b, QStringLiteral("UPDATE SIPCALLS SET SC_SENDSTATE=0 WHERE SC_SYNCSTATE>0 AND SC_SENDSTATE=?"),
                 {static_cast<qint64>(t)});
        }
    }
    --FSendLockCount;
}

// On failure the batch is released and Changed plans another try. On success the deleted and
// clearing rows have done their work and go for good, while added rows become ordinary
// synchronized ones with both states 0. Each statement is tied to the stamp, so changes made since
// the send are untouched.
void TSyncCallHistory::OnZUDSent(const TIdJobPtr &aJob)
{
    auto job = std::dynamic_pointer_cast<TSIPMJob>(aJob);
    if (!job || !IsOpen())
        return;
    TADOSimpleBridge *b = FBridge.load();
    const TSQLParams t{static_cast<qint64>(job->TagCrd)};
    if (job->ErrorCode() != 0 || job->ErrorSender() != esNone) {
        {
            THistoryDBGuard guard;
            CallsExec(b, QStringLiteral("UPDATE SIPCALLS SET SC_SENDSTATE=0 WHERE SC_SYNCSTATE>0 AND SC_SENDSTATE=?"), t);
        }
        Changed();
        return;
    }
    {
        THistoryDBGuard guard;
        CallsExec(b, QStringLiteral("DELETE FROM SIPCALLS WHERE SC_SYNCSTATE=3 AND SC_SENDSTATE=?"), t);
        CallsExec(b, QStringLiteral("DELETE FROM SIPCALLS WHERE SC_SYNCSTATE=2 AND SC_SENDSTATE=?"), t);
        CallsExec(b, QStringLiteral("UPDATE SIPCALLS SET SC_SENDSTATE=0, SC_SYNCSTATE=0 WHERE SC_SYNCSTATE=1 AND SC_SENDSTATE=?"),
             t);
    }
    // The sent list's own message time counts as received, so the next StartSession asks for what
    // came after it.
    UpdateLastRcvDate(job->MsgTime);
}

// Applies the history in the order delivered, with the receive date moved up to the newest record
// applied, even after a stop midway. Only a complete pass opens the way for sending: stopped at
// record 3 of 5, i differs from the size and the state stays cosRcv. An empty history counts as
// complete.
void TSyncCallHistory::ProcessCallHistoryJob(const TIdJobPtr &aJob, const TGetBooleanProc &aGetIsTerminated)
{
    auto job = std::dynamic_pointer_cast<TCustomShortMsgJob>(aJob);
    if (!job)
        return;
    if (job->ErrorCode() != 0) {
        FOnlineState = cosOffline;
        return;
    }
    TUserSyncCarrier *comments = FComments;
    Cardinal maxTime = 0;
    bool complete = false;
    try {
        std::vector<std::unique_ptr<TCustomShortMsgInfo>> records;
        job->LoadTo(records);
        size_t i = 0;
        for (; i < records.size(); ++i) {
            if (aGetIsTerminated && aGetIsTerminated())
                break;
            const TCustomShortMsgInfo &r = *records[i];
            if (r.imContent.isEmpty())
                continue;
            if (comments && !comments->IsOwnSender(r.imUserID)) {
                Log(QStringLiteral("TSyncCallHistory: call history from another user ignored, sender=%1").arg(r.imUserID));
                continue;
            }
            ProcessCallHistoryMsg(r.imSerID, r.imNumID, r.imContent, r.imUserID, r.imTimeAliv, r.imTimeRecv);
            maxTime = std::max(maxTime, r.imTimeRecv);
        }
        complete = i == records.size();
    } catch (const std::exception &e) {
        Log(QStringLiteral("TSyncCallHistory.ProcessCallHistoryJob: ") + QString::fromUtf8(e.what()));
    }
    UpdateLastRcvDate(maxTime);
    if (complete) {
        FOnlineState = cosOnline;
        // The timer belongs to the main thread.
        RunOnMain(FLifetime, [this] { Changed(); });
    }
}

// The date moves on even when the list couldn't be read, since that failure is logged and
// swallowed below; the message isn't requested again.
void TSyncCallHistory::ProcessPushedMsg(Cardinal aSerID, Cardinal aNumID, const QByteArray &aContent,
                                        Cardinal aSender, Cardinal aTTL, Cardinal aTime)
{
    ProcessCallHistoryMsg(aSerID, aNumID, aContent, aSender, aTTL, aTime);
    UpdateLastRcvDate(aTime);
}

void TSyncCallHistory::ProcessCallHistoryMsg(Cardinal aSerID, Cardinal aNumID, const QByteArray &aContent,
                                             Cardinal aSender, Cardinal aTTL, Cardinal aTime)
{
    // A record of another kind is handed to the carrier with its fourth byte as the type, or 0
    // when it is shorter than that.
    if (!IsSyncRecordHeader(aContent)) {
        if (FComments)
            FComments->StoreUnknownMsg(aSerID, aNumID, FMsgType, aTime, aTTL, static_cast<Integer>(aSender),
                                       aContent.size() >= 4 ? static_cast<Byte>(aContent[3]) : 0, aContent);
        return;
    }
    try {
        Int64 pos = 4;
        ApplyCallHistoryText(BufReadSizedStr(TByteView(aContent), pos, kMaxCallsChangeList));
    } catch (const std::exception &e) {
        Log(QStringLiteral("TSyncCallHistory: a change list that does not read: ") + QString::fromUtf8(e.what()));
    }
}

// Carries out the tags in text order under one guard for the whole list. An exception ends the
// list there; what was applied before it remains.
void TSyncCallHistory::ApplyCallHistoryText(const QString &aText)
{
    if (!IsOpen())
        return;
    THistoryDBGuard guard;
    TADOSimpleBridge *b = FBridge.load();
    try {
        TXmlParce xml(aText);
        for (; !xml.Eof(); xml.Next()) {
            const QString tag = xml.CurrTag();
            if (tag == QLatin1String("add"))
                AddCallRecord(xml.GetTagValue(QStringLiteral("data")));
            else if (tag == QLatin1String("del"))
                CallsExec(b, QStringLiteral("DELETE FROM SIPCALLS WHERE SC_ID=?"), {static_cast<qint64>(xml.GetInt64TagValue(QStringLiteral("id"), 0))});
            else if (tag == QLatin1String("clearall"))
                CallsExec(b, QStringLiteral("DELETE FROM SIPCALLS WHERE SC_ID<=?"), {static_cast<qint64>(xml.GetInt64TagValue(QStringLiteral("id"), 0))});
        }
    } catch (const std::exception &e) {
        Log(QStringLiteral("TSyncCallHistory.ApplyCallHistoryText: ") + QString::fromUtf8(e.what()));
    }
}

// Takes seven integers and the number, split by colons: "17:0:3:1:2:1700000000:65:5551234" is call
// 17 lasting 65. Too few fields or a value that isn't an integer drops the whole record. The guard
// is held by ApplyCallHistoryText. When unescaping, the ampersand comes last: "&amp;lt;" must give
// "&lt;", and the other order would make it "<".
void TSyncCallHistory::AddCallRecord(const QString &aData)
{
    if (!IsOpen())
        return;
    const QStringList fields = aData.split(QLatin1Char(':'));
    if (fields.size() < 8)
        return;
    TSQLParams values;
    for (int i = 0; i < 7; ++i) {
        bool ok = false;
        const qint64 v = fields[i].trimmed().toLongLong(&ok);
        if (!ok)
            return;
        values << v;
    }
    // The text comes back unescaped from the reader's raw value.
    const QString number = QString(fields[7])
                               .replace(QLatin1String("&quot;"), QLatin1String("\""))
                               .replace(QLatin1String("&lt;"), QLatin1String("<"))
                               .replace(QLatin1String("&gt;"), QLatin1String(">"))
                               .replace(QLatin1String("&amp;"), QLatin1String("&"));
    QString ext, plain;
    SplitPhoneExtension(number, ext, plain);
    // The order must match the column list below: after the seven integers an empty name, the
    // number as received and the tail of the number without its extension.
    values << QString() << number << GetPhoneTail7(plain);
    // Both states are stored as 0, so a received call isn't taken for a local change and sent
    // back.
    CallsExec(FBridge.load(),
         QStringLiteral("INSERT INTO SIPCALLS (SC_ID, SC_ELID, SC_CATID, SC_OUT1, SC_STATUS, SC_DATE, SC_DURATION, "
                        "SC_NAME, SC_NUMBER, SC_NUMBER7, SC_SYNCSTATE, SC_SENDSTATE) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, "
                        "?, 0,0)"),
         values);
}

// The date can only rise, whichever thread comes first: with 100 stored, 105 and 103 end at 105 in
// either order. A failed exchange reloads old, and the loop then compares again. A date of 0, as
// from a history with nothing applied, changes nothing.
void TSyncCallHistory::UpdateLastRcvDate(Cardinal aDate)
{
    Cardinal old = FLastRcvDate.load();
    while (aDate > old)
        if (FLastRcvDate.compare_exchange_weak(old, aDate)) {
            if (IsOpen())
                SetSystemDBDate(FMsgType, aDate, FBridge.load());
            return;
        }
}
