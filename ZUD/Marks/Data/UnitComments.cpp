/*
 * Keeps the user's element comments in the COMMENTS table and synchronises them through messages
 * the user sends to himself. A local edit is written with CM_STATE=1 and noted in FModItems;
 * SendPending turns such rows into jobs, and OnCommentsSent puts the confirmed ones back to
 * CM_STATE=0. Incoming records, read from the history or pushed, meet in ProcessCommentMsg and are
 * written by ApplyReceivedComment, which lets a newer pending edit stand. A session has to take in
 * its history batch before it sends: SendPending waits for cosOnline, which is set at the end of
 * that batch.
 */
#include "ZUD/Marks/Data/UnitComments.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "SDK/TextEncoding.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/KYTMsgStream.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Marks/Data/MarksDataServices.h"

TControlComments *ControlComments()
{
    TMarksDataServices *set = TMarksDataServices::Current();
    return set ? set->Comments : nullptr;
}

namespace {

// A comment text is a note, not a document; anything longer is not ours.
constexpr Int64 kMaxCommentTextLen = 1024 * 1024;

// Callers read the result as a row count: above 0 the statement hit something, zero or less means
// no row was written or matched. The duplicate flag is not passed on.
int CommentsExec(TADOSimpleBridge *aBridge, const QString &aSQL, const TSQLParams &aParams)
{
    bool duplicate = false;
    return aBridge->ExecuteSQLC(aSQL, duplicate, aParams);
}

} // namespace

// A missing store reads the same as an element without a comment: both give an empty string.
QString GetElementComment(Integer aElID, Integer aCatID)
{
    TControlComments *comments = ControlComments();
    return comments ? comments->GetElementComment(aElID, aCatID) : QString();
}

// The date 0 makes the store take the current UTC time and skip a text that has not changed.
// Without a store the comment is dropped silently.
void SetElementComment(Integer aElID, Integer aCatID, const QString &aComment)
{
    if (TControlComments *comments = ControlComments())
        comments->StoreElementComment(aElID, aCatID, aComment, 0);
}

// ---------------------------------------------------------------- TControlComments

TControlComments::TControlComments()
{
    // The first store made while a set is installed is the one the program reads.
    if (TMarksDataServices *set = TMarksDataServices::Current(); set && !set->Comments)
        set->Comments = this;
}

TControlComments::~TControlComments()
{
    // The callbacks given to the client and its jobs are bound to this lifetime, so it is closed
    // before the hook and the members go.
    FLifetime.Close();
    SetOnlineClient(nullptr);
    // The pointer is cleared only when it is this store, so that destroying a second store leaves
    // the installed one in place.
    if (TMarksDataServices *set = TMarksDataServices::Current(); set && set->Comments == this)
        set->Comments = nullptr;
}

bool TControlComments::IsOpen() const
{
    return TADOSimpleBridge::GetIsOpened(FBridge.load());
}

bool TControlComments::IsOwnSender(Cardinal aSender) const
{
    // Without a client there is no own id to compare with, so no sender counts as the user.
    return FOnlineClient && aSender == FOnlineClient->KYTID();
}

void TControlComments::SetCallHistory(TUserSyncRider *aValue)
{
    FCallHistory = aValue;
    // The current bridge is handed over at once, so the rider may be attached before or after
    // SetBridge.
    if (FCallHistory)
        FCallHistory->SetBridge(FBridge.load());
}

void TControlComments::SetOnlineClient(TOnlineClient *aValue)
{
    // Setting the same client again must not hook it a second time.
    if (aValue == FOnlineClient)
        return;
    if (FOnlineClient)
        FOnlineClient->UnHookRIPMEvent(this);
    FOnlineClient = aValue;
    // A change made on another machine while this one is online comes as a pushed message;
    // the hook takes it (and is told when the session object goes away).
    if (FOnlineClient)
        FOnlineClient->HookRIPMEvent(this, TNotifyCallBackDoneEvent(FLifetime, this, &TControlComments::OnRIPMRcv));
}

void TControlComments::OnRIPMRcv(const TIdJobPtr &aJob, bool &aFreeOnFinish, bool &aHandled)
{
    (void)aFreeOnFinish;
    if (!aJob) { // the session is being destroyed
        // The pointer is only dropped here; going through SetOnlineClient(nullptr) would call
        // UnHookRIPMEvent on an object that is being destroyed.
        FOnlineClient = nullptr;
        if (FCallHistory)
            FCallHistory->SessionGone();
        return;
    }
    auto job = std::dynamic_pointer_cast<TRIPMJob>(aJob);
    if (!job)
        return;
    if (job->MsgType == FMsgType) {
        // Set before the sender is checked, so a comment message from somebody else is also marked
        // as handled. Messages of types not matched here leave the flag as it came.
        aHandled = true;
        if (IsOwnSender(job->ObjID))
            ProcessCommentMsg(job->SerID, job->NumID, job->Content, job->ObjID, job->TimeAliv, job->MsgTime);
        else
            Log(QStringLiteral("TControlComments: comment from another user ignored, sender=%1").arg(job->ObjID));
    } else if (job->MsgType == CALL_HISTORY_MSG_TYPE && FCallHistory) {
        aHandled = true;
        if (IsOwnSender(job->ObjID))
            FCallHistory->ProcessPushedMsg(job->SerID, job->NumID, job->Content, job->ObjID, job->TimeAliv,
                                           job->MsgTime);
        else
            Log(QStringLiteral("TSyncCallHistory: call history from another user ignored, sender=%1").arg(job->ObjID));
    }
}

void TControlComments::SetBridge(TADOSimpleBridge *aValue)
{
    if (aValue == FBridge.load())
        return;
    FBridge = aValue;
    // The rider gets the new bridge before the open check below, so it lets go of the old one even
    // when the new one is null or closed.
    if (FCallHistory)
        FCallHistory->SetBridge(aValue);
    // The pending list describes one database. It is rebuilt from the rows still at CM_STATE=1, so
    // edits left unconfirmed by an earlier run are sent in a later session.
    FModItems.clear();
    if (!TADOSimpleBridge::GetIsOpened(aValue))
        return;
    THistoryDBGuard guard;
    try {
        TBridgeSelect sel(aValue);
        sel.Open(QStringLiteral(
            "SELECT CM_SER_ID, CM_NUM_ID, CM_ELID, CM_CATID, CM_DATEMOD FROM COMMENTS WHERE CM_STATE=1"));
        for (; !sel.Eof(); sel.MoveNext())
            AddModItem(static_cast<Integer>(sel.FieldInt(2)), static_cast<Integer>(sel.FieldInt(3)),
                       static_cast<Cardinal>(sel.FieldInt(4)), static_cast<Cardinal>(sel.FieldInt(0)),
                       static_cast<Cardinal>(sel.FieldInt(1)));
    } catch (const std::exception &e) {
        Log(QStringLiteral("TControlComments.SetBridge: ") + QString::fromUtf8(e.what()));
        FBridge = nullptr;
    }
}

void TControlComments::StartSession()
{
    if (!FOnlineClient)
        return;
    // Set before the request goes out: an edit made while the history is being read is stored and
    // listed, but SendPending holds it back until the batch is applied.
    FOnlineState = cosRcv;
    // CM_DATE holds message times only; a local edit changes CM_DATEMOD and a new local row has
    // CM_DATE 0, so unsent edits do not move the starting point. With a newest CM_DATE of 1000 the
    // history is asked for from 1001; with an empty table, from 1.
    Cardinal maxDate = 0;
    if (IsOpen())
        maxDate = static_cast<Cardinal>(FBridge.load()->ExecuteGetOneInt(
            QStringLiteral("SELECT MAX(CM_DATE) FROM COMMENTS"), 0));
    if (!FOnlineClient->GetHistoryByTime(FMsgType, maxDate + 1,
                                         TNotifyCallBackEvent(FLifetime, this, &TControlComments::ProcessCommentsBatch),
                                         0, nullptr, QStringLiteral("comments"), nullptr, nullptr))
        FOnlineState = cosOffline;
    if (FCallHistory)
        FCallHistory->StartSession();
}

void TControlComments::EndSession()
{
    // The pending list and the CM_STATE=1 rows stay as they are and go out after the next
    // session's history batch.
    FOnlineState = cosOffline;
    if (FCallHistory)
        FCallHistory->EndSession();
}

QString TControlComments::GetElementComment(Integer aElID, Integer aCatID)
{
    // The user's own comment on an element is the row whose message ids and CM_SYSID are all 0; no
    // such row gives an empty string.
    if (!IsOpen())
        return QString();
    return FBridge.load()->ExecuteGetOneStr(
        QStringLiteral("SELECT CM_CONTENT FROM COMMENTS WHERE CM_SER_ID=0 AND CM_NUM_ID=0 AND CM_SYSID=0 AND "
                       "CM_ELID=? AND CM_CATID=?"),
        QString(), {aElID, aCatID});
}

bool TControlComments::StoreElementComment(Integer aElID, Integer aCatID, const QString &aComment, Cardinal aDate)
{
    // Date 0 marks an edit made now. An unchanged text ends here without a write or a send, and so
    // does clearing a comment that never existed, since both sides are empty. A caller that passes
    // its own date skips this comparison.
    if (aDate == 0) {
        if (GetElementComment(aElID, aCatID) == aComment)
            return true;
        aDate = static_cast<Cardinal>(GetUTCUnixNow());
    }
    StoreLocalComment(aElID, aCatID, aComment, aDate);
    AddModItem(aElID, aCatID, aDate, 0, 0);
    SendPending();
    return true;
}

void TControlComments::StoreLocalComment(Integer aElID, Integer aCatID, const QString &aComment, Cardinal aDate)
{
    if (!IsOpen())
        return;
    THistoryDBGuard guard;
    TADOSimpleBridge *b = FBridge.load();
    // Update first, insert only when no row matched. The update leaves CM_DELSERID and CM_DELNUMID
    // alone: they name the message that carries the previous text, which SendPending needs in
    // order to delete it.
    if (CommentsExec(b,
             QStringLiteral("UPDATE COMMENTS SET CM_STATE=1, CM_SYSID=0, CM_DATEMOD=?, CM_CONTENT=? WHERE CM_SER_ID=0 "
                            "AND CM_NUM_ID=0 AND CM_ELID=? AND CM_CATID=?"),
             {static_cast<qint64>(aDate), aComment, aElID, aCatID}) <= 0)
        InsertComment(0, 0, aElID, aCatID, 0, 1, 0, aDate, aComment, 0, 0);
}

// aDate is the time of the message that brought the text (0 for a local edit), aDateMod the time
// of the local edit (0 for a received text). Callers hold the database guard.
bool TControlComments::InsertComment(Cardinal aSerID, Cardinal aNumID, Integer aElID, Integer aCatID, Integer aSysID,
                                     Integer aState, Cardinal aDate, Cardinal aDateMod, const QString &aText,
                                     Cardinal aDelSerID, Cardinal aDelNumID)
{
    return CommentsExec(FBridge.load(),
                QStringLiteral("INSERT INTO COMMENTS (CM_SER_ID, CM_NUM_ID, CM_ELID, CM_CATID, CM_SYSID, CM_STATE, "
                               "CM_DATE, CM_DATEMOD, CM_CONTENT, CM_DELSERID, CM_DELNUMID)  VALUES (?, ?, ?, ?, ?, ?, ?, "
                               "?, ?, ?, ?)"),
                {static_cast<qint64>(aSerID), static_cast<qint64>(aNumID), aElID, aCatID, aSysID, aState,
                 static_cast<qint64>(aDate), static_cast<qint64>(aDateMod), aText, static_cast<qint64>(aDelSerID),
                 static_cast<qint64>(aDelNumID)}) > 0;
}

// An entry is identified by all four ids. Mind the order: here and in RemoveModItem aNumID comes
// before aSerID, in AddModItem after it, and as both are Cardinal a swap compiles unnoticed. The
// pointer goes into the vector and is good only until an entry is added or removed.
TModCmInfo *TControlComments::FindModItem(Integer aElID, Integer aCatID, Cardinal aNumID, Cardinal aSerID)
{
    for (TModCmInfo &i : FModItems)
        if (i.ElID == aElID && i.CatID == aCatID && i.NumID == aNumID && i.SerID == aSerID)
            return &i;
    return nullptr;
}

// One entry per comment: a repeated edit only moves its date forward to the new one, and
// MarkCommentSent compares that date to notice an edit made during a send.
void TControlComments::AddModItem(Integer aElID, Integer aCatID, Cardinal aDate, Cardinal aSerID, Cardinal aNumID)
{
    if (TModCmInfo *i = FindModItem(aElID, aCatID, aNumID, aSerID))
        i->Date = aDate;
    else
        FModItems.push_back(TModCmInfo{aElID, aCatID, aSerID, aNumID, aDate});
}

void TControlComments::RemoveModItem(Integer aElID, Integer aCatID, Cardinal aNumID, Cardinal aSerID)
{
    std::erase_if(FModItems, [&](const TModCmInfo &i) {
        return i.ElID == aElID && i.CatID == aCatID && i.NumID == aNumID && i.SerID == aSerID;
    });
}

void TControlComments::StoreUnknownMsg(Cardinal aSerID, Cardinal aNumID, Cardinal aType, Cardinal aDateAdd,
                                       Cardinal aTTL, Integer aSenderID, Byte aQTType, const QByteArray &aContent)
{
    if (!IsOpen())
        return;
    // The content is arbitrary bytes, so it is stored as Base64 text.
    CommentsExec(FBridge.load(),
         QStringLiteral("INSERT INTO UNKNOWNMSGS (UN_SER_ID, UN_NUM_ID, UN_TYPE, UN_SENDER, UN_DATE, UN_TTL, UN_QTTYPE, "
                        "UN_CONTENTB64) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
         {static_cast<qint64>(aSerID), static_cast<qint64>(aNumID), static_cast<qint64>(aType), aSenderID,
          static_cast<qint64>(aDateAdd), static_cast<qint64>(aTTL), static_cast<int>(aQTType),
          Base64Encode(aContent)});
}

void TControlComments::RemoveUnknownMsg(Cardinal aSerID, Cardinal aNumID)
{
    if (IsOpen())
        CommentsExec(FBridge.load(), QStringLiteral("DELETE FROM UNKNOWNMSGS WHERE UN_SER_ID=? AND UN_NUM_ID=?"),
             {static_cast<qint64>(aSerID), static_cast<qint64>(aNumID)});
}

// Pairs with SendingLock. Edits made under the lock are stored and listed, and the last unlock
// sends them together as one group.
void TControlComments::SendingUnLock()
{
    if (--FSendLockCount <= 0)
        SendPending();
}

// The order of the fields is the wire format: ProcessCommentMsg reads them back in exactly this
// order after the header, so a change here needs the same change there.
QByteArray TControlComments::BuildCommentMessage(const TModCmInfo &aItem, Integer aSysID, const QString &aText)
{
    TKYTMsgStream s;
    s.WriteHeader(1, 1, 0, SYNC_RECORD_TYPE);
    s.WriteInteger(aItem.ElID);
    s.WriteInteger(aItem.CatID);
    s.WriteCardinal(aItem.SerID);
    s.WriteCardinal(aItem.NumID);
    s.WriteInteger(aSysID);
    s.WriteSizedStr(aText);
    return s.GetContent(0);
}

void TControlComments::SendPending()
{
    if (FSendLockCount > 0 || !FOnlineClient || !FOnlineClient->IsOnline() || OnlineState() != cosOnline ||
        FModItems.empty() || !IsOpen())
        return;
    // Holding the lock while the group is built and queued makes a nested call to SendPending
    // return at once instead of queuing the same rows twice.
    ++FSendLockCount;
    auto group = std::make_shared<TGroupOfJobs>(TJobNotifyEvent(FLifetime, this, &TControlComments::OnCommentsSent));
    std::shared_ptr<TDelHistoryJob> del;
    try {
        THistoryDBGuard guard;
        TBridgeSelect sel(FBridge.load());
        // The fields below are taken by position, so they depend on the table's column order: 0
        // and 1 are the ids, 4 is CM_SYSID, 7 is CM_DATEMOD, 8 the text, 9 and 10 the message to
        // delete. FModItems only tells that there is something to send; the rows supply the
        // content.
        sel.Open(QStringLiteral("SELECT * FROM COMMENTS WHERE CM_STATE=1"));
        for (; !sel.Eof(); sel.MoveNext()) {
            auto item = std::make_shared<TModCmInfo>();
            item->ElID = static_cast<Integer>(sel.FieldInt(2));
            item->CatID = static_cast<Integer>(sel.FieldInt(3));
            item->SerID = static_cast<Cardinal>(sel.FieldInt(0));
            item->NumID = static_cast<Cardinal>(sel.FieldInt(1));
            item->Date = static_cast<Cardinal>(sel.FieldInt(7));
            const QByteArray content =
                BuildCommentMessage(*item, static_cast<Integer>(sel.FieldInt(4)), sel.FieldStr(8));
            auto job = std::make_shared<TSIPMJob>(nullptr, 0, 0, FMsgType, FOnlineClient->KYTID(), content, 0);
            // The item travels with the job as a snapshot, so the date at the time of building can
            // later be compared with the pending one.
            job->OwnObj = item;
            job->Description = QStringLiteral("comment");
            group->AddJob(job);
            const auto delSer = static_cast<Cardinal>(sel.FieldInt(9));
            const auto delNum = static_cast<Cardinal>(sel.FieldInt(10));
            // Both ids are 0 until the comment has been sent or received once; after that they
            // name the message now replaced, which is deleted from the history.
            if (delSer != 0 || delNum != 0) {
                if (!del)
                    del = std::make_shared<TDelHistoryJob>();
                del->AddMsg(delSer, delNum);
            }
        }
    } catch (const std::exception &e) {
        // A failed read does not cancel the send: the jobs built before it are still queued below.
        Log(QStringLiteral("TControlComments.SendPending: ") + QString::fromUtf8(e.what()));
    }
    if (del && del->Count() > 0)
        group->AddJob(del);
    if (group->Count() > 0)
        FOnlineClient->AddJob(group);
    --FSendLockCount;
}

void TControlComments::OnCommentsSent(const TIdJobPtr &aJob)
{
    auto group = std::dynamic_pointer_cast<TGroupOfJobs>(aJob);
    if (!group)
        return;
    for (int i = 0; i < group->Count(); ++i) {
        // A job that failed is passed over, which leaves its row at CM_STATE=1 and its entry in
        // the list, so the next SendPending takes it again. The description is checked because the
        // cast of OwnObj below is unchecked and relies on it.
        auto job = std::dynamic_pointer_cast<TSIPMJob>(group->GetJobByIndex(i));
        if (!job || job->ErrorCode() != 0 || job->ErrorSender() != esNone || !job->OwnObj ||
            job->Description != QStringLiteral("comment"))
            continue;
        const auto item = std::static_pointer_cast<TModCmInfo>(job->OwnObj);
        if (!MarkCommentSent(*item, job->MsgTime, job->SerID, job->NumID))
            RemoveModItem(item->ElID, item->CatID, item->NumID, item->SerID);
    }
}

bool TControlComments::MarkCommentSent(const TModCmInfo &aItem, Cardinal aTime, Cardinal aSerID, Cardinal aNumID)
{
    if (!IsOpen())
        return false;
    // A change made after this send was built stays to be sent.
    const TModCmInfo *pending = FindModItem(aItem.ElID, aItem.CatID, aItem.NumID, aItem.SerID);
    // An edit stored at 100 is sent with date 100; if it is edited again at 105 before the
    // confirmation, the list holds 105, the dates differ and the row keeps CM_STATE=1.
    const bool changedSince = pending && pending->Date != aItem.Date;
    // The ids of the message just sent are recorded even when the row stays pending, so that the
    // next send deletes this message.
    CommentsExec(FBridge.load(),
         QStringLiteral("UPDATE COMMENTS SET CM_STATE=?, CM_DATE=?, CM_DELSERID=?, CM_DELNUMID=? WHERE CM_SER_ID=? AND "
                        "CM_NUM_ID=? AND CM_ELID=? AND CM_CATID=?"),
         {changedSince ? 1 : 0, static_cast<qint64>(aTime), static_cast<qint64>(aSerID), static_cast<qint64>(aNumID),
          static_cast<qint64>(aItem.SerID), static_cast<qint64>(aItem.NumID), aItem.ElID, aItem.CatID});
    return changedSince;
}

void TControlComments::ProcessCommentsBatch(const TIdJobPtr &aJob, bool &aFreeOnFinish)
{
    (void)aFreeOnFinish;
    auto job = std::dynamic_pointer_cast<TCustomShortMsgJob>(aJob);
    if (!job)
        return;
    // Without the history it is unknown whether the server has newer texts, so the state goes to
    // offline and pending edits are held back.
    if (job->ErrorCode() != 0) {
        FOnlineState = cosOffline;
        return;
    }
    std::vector<std::unique_ptr<TCustomShortMsgInfo>> records;
    job->LoadTo(records);
    for (const auto &r : records) {
        if (r->imContent.isEmpty())
            continue;
        if (!IsOwnSender(r->imUserID)) {
            Log(QStringLiteral("TControlComments: comment from another user ignored, sender=%1").arg(r->imUserID));
            continue;
        }
        ProcessCommentMsg(r->imSerID, r->imNumID, r->imContent, r->imUserID, r->imTimeAliv, r->imTimeRecv);
    }
    // Only now may pending edits go out: applying the records first has removed those that a later
    // message overrides.
    FOnlineState = cosOnline;
    SendPending();
}

void TControlComments::ProcessCommentMsg(Cardinal aSerID, Cardinal aNumID, const QByteArray &aContent,
                                         Cardinal aSender, Cardinal aTTL, Cardinal aTime)
{
    if (!IsSyncRecordHeader(aContent)) {
        // A record with another header is kept in UNKNOWNMSGS instead of being lost. The size
        // check covers contents too short to have a fourth byte; these are stored with 0.
        StoreUnknownMsg(aSerID, aNumID, FMsgType, aTime, aTTL, static_cast<Integer>(aSender),
                        aContent.size() >= 4 ? static_cast<Byte>(aContent[3]) : 0, aContent);
        return;
    }
    try {
        const TByteView buf(aContent);
        // Reading starts behind the four header bytes.
        Int64 pos = 4;
        const Integer elID = BufReadInt(buf, pos);
        const Integer catID = BufReadInt(buf, pos);
        // These ids come from inside the message and say which row it belongs to; aSerID and
        // aNumID are those of the message itself.
        const Cardinal cntSer = BufReadCrd(buf, pos);
        const Cardinal cntNum = BufReadCrd(buf, pos);
        const Integer sysID = BufReadInt(buf, pos);
        const QString text = BufReadSizedStr(buf, pos, kMaxCommentTextLen);
        ApplyReceivedComment(elID, catID, text, cntSer, cntNum, sysID, aSerID, aNumID, aTime);
    } catch (const std::exception &e) {
        // A message that cannot be read is logged and dropped, so one bad record does not stop the
        // rest of a batch.
        Log(QStringLiteral("TControlComments: a comment message that does not read: ") + QString::fromUtf8(e.what()));
    }
}

bool TControlComments::ApplyReceivedComment(Integer aElID, Integer aCatID, const QString &aText, Cardinal aCntSerID,
                                            Cardinal aCntNumID, Integer aSysID, Cardinal aSerID, Cardinal aNumID,
                                            Cardinal aTime)
{
    if (!IsOpen())
        return false;
    if (const TModCmInfo *item = FindModItem(aElID, aCatID, aCntNumID, aCntSerID)) {
        // The later change wins, and on equal times the received one does. With a pending edit
        // dated 200, a message of 150 is ignored and the edit is still sent; a message of 200 or
        // later removes the entry and overwrites the text.
        if (item->Date > aTime)
            return false;
        RemoveModItem(aElID, aCatID, aCntNumID, aCntSerID);
    }
    THistoryDBGuard guard;
    // CM_STATE=0 takes the row out of the next send, and the message's ids are kept so that a
    // later edit on this machine deletes the message it replaces.
    if (CommentsExec(FBridge.load(),
             QStringLiteral("UPDATE COMMENTS SET CM_STATE=0, CM_DELSERID=?, CM_DELNUMID=?, CM_DATE=?, CM_SYSID=?, "
                            "CM_CONTENT=? WHERE CM_SER_ID=? AND CM_NUM_ID=? AND CM_ELID=? AND CM_CATID=?"),
             {static_cast<qint64>(aSerID), static_cast<qint64>(aNumID), static_cast<qint64>(aTime), aSysID, aText,
              static_cast<qint64>(aCntSerID), static_cast<qint64>(aCntNumID), aElID, aCatID}) > 0)
        return true;
    // No row matched, so the comment is new to this machine; it has no local edit time, hence
    // CM_DATEMOD 0.
    return InsertComment(aCntSerID, aCntNumID, aElID, aCatID, aSysID, 0, aTime, 0, aText, aSerID, aNumID);
}
