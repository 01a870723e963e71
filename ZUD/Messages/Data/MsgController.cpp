/*
 * Keeps private messages in MSGS and its two unread tables, reads conversations back in pages, and
 * exchanges read and deleted statuses with the server. A received message goes through StoreShown,
 * which skips what is stored already, inserts the rest through DBInsertMsg and then tells the
 * windows. A status from the server goes through DBUpdateSrvStatus, which raises the row and then
 * adjusts older rows and the unread tables. Table access runs under the history lock, which its
 * holder may take again. Inserts and changes are stamped from one counter, and a batch lets many
 * writes share one commit.
 */
#include "ZUD/Messages/Data/MsgController.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/TextEncoding.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"

#include <QtEndian>

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

TMsgViews &MsgViews()
{
    return TMessagesDataServices::Required().Views;
}

namespace {

TStoredMsg FromJob(const TOnlineJob &aJob, Cardinal aUser, Integer aDirection)
{
    // SerStatus is not set here: the job does not say whether the message counts as sent, read or
    // delivered, so StoreShown fills it in.
    TStoredMsg m;
    m.SerID = aJob.SerID;
    m.NumID = aJob.NumID;
    m.UserID = aUser;
    m.Direction = aDirection;
    m.Date = aJob.MsgTime;
    m.Content = Utf8OrAnsiToString(aJob.Content);
    return m;
}

} // namespace

TMsgController *AcquireMsgController()
{
    return TMessagesDataServices::Required().MsgController.Acquire();
}

void ReleaseMsgController()
{
    // Asks for the current set rather than a required one, so a release that comes after the set
    // has gone does nothing.
    if (TMessagesDataServices *services = TMessagesDataServices::Current())
        services->MsgController.Release();
}

void TMsgController::SetBridge(TADOSimpleBridge *aValue)
{
    THistoryDBGuard guard;
    // What a batch stored in the old database is kept there before it goes.
    if (FBatchBridge && aValue != FBatchBridge)
        EndBatchTransaction();
    // The counter continues from the new database's own rows.
    if (aValue != FBridge) {
        // The value -1 makes getNextIncrementID read the highest id again, from the new database.
        // The removed ids are dropped with it, since they name messages of the old one.
        FLastIncrementID = -1;
        FRemovedByUser.clear();
    }
    FBridge = aValue;
}

// Batches nest: after two calls here, the first EndStoreBatch only lowers the depth and the second
// one commits. The lock taken by the outermost call is held until that last end, so the begin and
// the end must run on the same thread, as a recursive mutex requires.
void TMsgController::BeginStoreBatch()
{
    if (FBatchDepth++ > 0)
        return;
    // The history lock before the bridge's write lock, as every compound operation takes
    // them: another thread's statement waits for the batch instead of locking against it.
    FBatchLock = std::make_unique<std::unique_lock<std::recursive_mutex>>(LockHistoryDB());
    FBatchLost = false;
    // FBatchBridge remembers which database the transaction was opened on, because SetBridge may
    // put another one into FBridge before the batch ends. When no transaction starts, the batch
    // still holds the lock but has nothing to commit.
    if (TADOSimpleBridge::GetIsOpened(FBridge) && FBridge->StartTransaction())
        FBatchBridge = FBridge;
}

bool TMsgController::EndBatchTransaction()
{
    // The pointer is cleared before the commit, so a batch closed early by SetBridge is not
    // committed a second time by EndStoreBatch. A failure is kept in FBatchLost, and the later
    // call still reports it although it has no bridge left.
    TADOSimpleBridge *bridge = FBatchBridge;
    FBatchBridge = nullptr;
    if (bridge && !bridge->CommitTransaction())
        FBatchLost = true;
    return !FBatchLost;
}

bool TMsgController::EndStoreBatch()
{
    // An end without a begin changes nothing and returns true. An inner end returns true as well,
    // since nothing has been decided yet: the outermost result is the one that tells whether the
    // batch was stored.
    if (FBatchDepth <= 0)
        return true;
    if (--FBatchDepth > 0)
        return true;
    // The commit comes before the lock is let go, so no other thread gets in between the last
    // statement of the batch and its end.
    const bool stored = EndBatchTransaction();
    FBatchLost = false;
    FBatchLock.reset();
    return stored;
}

bool TMsgController::DBStoreShowMsg(const TOnlineJob &aJob, bool aAlreadyReaded, bool *aKept)
{
    // The echo of a message the user sent from another machine is his own, to the person
    // its lifetime word names.
    const auto *received = dynamic_cast<const TRIPMJob *>(&aJob);
    // For the echo, TimeAliv takes the place of ObjID as the party, and the direction becomes
    // mdSent. The row therefore lands in the conversation with the recipient. The aAlreadyReaded
    // flag has no meaning for an own message and is passed as false.
    if (received && received->getIsSIPMByMyOtherMachine(static_cast<Integer>(FCurrentUserID.load())))
        return StoreShown(aJob, received->TimeAliv, mdSent, false, aKept);
    return StoreShown(aJob, aJob.ObjID, mdReceived, aAlreadyReaded, aKept);
}

bool TMsgController::StoreShown(const TOnlineJob &aJob, Cardinal aParty, Integer aDirection, bool aAlreadyReaded,
                                bool *aKept)
{
    // The result and aKept answer different questions. The result is true when the message was
    // newly stored and shown; aKept is true when it needs no further delivery. A message pushed
    // twice gives true and true the first time, then false and true. A job with an error, a closed
    // database or a refused insert gives false and false.
    if (aKept)
        *aKept = false;
    if (aJob.ErrorCode() != 0)
        return false;
    TStoredMsg m = FromJob(aJob, aParty, aDirection);
    m.SerStatus = aDirection == mdSent ? mssSent : aAlreadyReaded ? mssRead : mssDelivered;
    {
        // The guard ends with this block, so the posting and the window callbacks below run after
        // this function has let go of its hold on the history lock. The lookup and the insert
        // share one hold, so no other thread can store the same message between them.
        THistoryDBGuard guard;
        if (!TADOSimpleBridge::GetIsOpened(FBridge))
            return false;
        // Stored already (pushed twice, or met in the sign-in's history answer first): kept,
        // and nothing is shown again. Looked up rather than refused by the key, which would
        // log a failure for an ordinary case.
        // One the user removed meanwhile is taken (confirmed) and not stored again.
        if (DBMsgStored(m.SerID, m.NumID) || RemovedByUser(m.SerID, m.NumID)) {
            if (aKept)
                *aKept = true;
            return false;
        }
        // Inserted like every other row: its increment ids from the one counter, its unread
        // entry (the received one not read yet, the own one its reader has not read), the
        // message time as its status stamp.
        if (!DBInsertMsg(m.SerID, m.NumID, m.Date, static_cast<Integer>(m.UserID), aDirection, m.Content, m.SerStatus,
                         static_cast<Integer>(m.Date), false))
            return false; // a service's id, or the database refused it: nothing is kept
        if (aKept)
            *aKept = true;
    }
    // The conversation with the party and its row of the last conversations load it.
    PostKYTMessage(RM_ON_NEW_MSG_IN_HISTORY, m.UserID, aDirection == mdSent ? 0 : 1, false);
    if (aDirection == mdSent) {
        if (MsgViews().OnMsgSended)
            MsgViews().OnMsgSended(m);
        else
            LogFmt(QStringLiteral("TMsgController would show own message %d:%d to %d"), {m.SerID, m.NumID, m.UserID});
    } else if (MsgViews().OnRcvMsg) {
        MsgViews().OnRcvMsg(m, aAlreadyReaded);
    } else {
        LogFmt(QStringLiteral("TMsgController would show message %d:%d from %d"), {m.SerID, m.NumID, m.UserID});
    }
    return true;
}

bool TMsgController::DBStoreSentMsg(const TOnlineJob &aJob, Cardinal aRecipient)
{
    return StoreShown(aJob, aRecipient, mdSent, false, nullptr);
}

bool TMsgController::IsStored(Cardinal aSerID, Cardinal aNumID)
{
    THistoryDBGuard guard;
    if (!TADOSimpleBridge::GetIsOpened(FBridge))
        return false;
    return FBridge->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE MSG_SER_ID=? AND MSG_NUM_ID=?"), 0,
                                     {qint64(aSerID), qint64(aNumID)}) > 0;
}

std::vector<TStoredMsg> TMsgController::Conversation(Cardinal aUserID)
{
    // A first index of 0 and a count of -1 ask for the whole conversation without a limit.
    return ConversationRange(aUserID, 0, -1);
}

Integer TMsgController::ConversationCount(Cardinal aUserID)
{
    THistoryDBGuard guard;
    if (!TADOSimpleBridge::GetIsOpened(FBridge))
        return 0;
    // A database error is logged and reported as 0, so ConversationEnd treats a count that could
    // not be read like an empty conversation.
    try {
        return FBridge->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE USER_ID=?"), 0, {qint64(aUserID)});
    } catch (const std::exception &e) {
        Log(QStringLiteral("TMsgController.ConversationCount: ") + QString::fromUtf8(e.what()));
        return 0;
    }
}

namespace {

void ReadStoredMsgs(TBridgeSelect &aSel, std::vector<TStoredMsg> &aInto)
{
    // Fields are read by position, so the numbers 0 to 6 must follow the column list in
    // ConversationSQL. Moving a column there without changing this loop would fill the wrong
    // members.
    for (; !aSel.Eof(); aSel.MoveNext()) {
        TStoredMsg m;
        m.SerID = aSel.FieldCrd(0);
        m.NumID = aSel.FieldCrd(1);
        m.UserID = aSel.FieldCrd(2);
        m.Direction = aSel.FieldInt(3);
        m.Date = aSel.FieldCrd(4);
        m.Content = aSel.FieldStr(5);
        m.SerStatus = aSel.FieldInt(6);
        aInto.push_back(std::move(m));
    }
}

// A LIKE pattern finding aText anywhere, its wildcards taken literally.
QString ContainsPattern(const QString &aText)
{
    // For example, the text 50%_a becomes %50\%\_a%, where only the outer percent signs still act
    // as wildcards. The backslash is itself escaped because the cqSearch statement names it as its
    // ESCAPE character. An empty text gives %%, which matches whatever content a message has.
    QString escaped;
    escaped.reserve(aText.size() + 2);
    escaped += QLatin1Char('%');
    for (const QChar c : aText) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    escaped += QLatin1Char('%');
    return escaped;
}

} // namespace

QString ConversationSQL(TConversationQuery aQuery)
{
    // The order (date, number, server id) after USER_ID is the index MSGS_USER_ORDER_INDEX,
    // so every page is a walk of that index from a key, never a sort of the conversation.
    const QString columns = QStringLiteral(
        "SELECT MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT, MSG_SERSTATUS FROM MSGS "
        "WHERE USER_ID=?");
    const QString order = QStringLiteral(" ORDER BY MSG_DATE, MSG_NUM_ID, MSG_SER_ID LIMIT ?");
    const QString against = QStringLiteral(" ORDER BY MSG_DATE DESC, MSG_NUM_ID DESC, MSG_SER_ID DESC LIMIT ?");
    // Every statement takes the user first, then its own key or pattern, then the limit, and
    // cqRange takes the offset last; ReadConversation binds in that order. The three-part keys
    // compare from left to right: (100, 5, 9) comes after (100, 5, 7), and both come before (100,
    // 6, 1). Messages of the same second thus keep one fixed order, and a page can start between
    // them.
    switch (aQuery) {
    case cqRange:
        return columns + order + QStringLiteral(" OFFSET ?");
    case cqAfter:
        return columns + QStringLiteral(" AND (MSG_DATE, MSG_NUM_ID, MSG_SER_ID) > (?, ?, ?)") + order;
    case cqBefore:
        return columns + QStringLiteral(" AND (MSG_DATE, MSG_NUM_ID, MSG_SER_ID) < (?, ?, ?)") + against;
    case cqUpTo:
        return columns + QStringLiteral(" AND (MSG_DATE, MSG_NUM_ID, MSG_SER_ID) <= (?, ?, ?)") + against;
    case cqLast:
        return columns + against;
    case cqSearch:
        // The connection's LIKE compares letters of any alphabet without regard to case.
        return columns + QStringLiteral(" AND MSG_CONTENT LIKE ? ESCAPE '\\'") + order;
    }
    return QString();
}

std::vector<TStoredMsg> TMsgController::ConversationRange(Cardinal aUserID, Integer aFirst, Integer aCount)
{
    // A negative start is moved to 0, and every negative count becomes -1, the value for no limit.
    return ReadConversation(cqRange, aUserID, {}, aCount < 0 ? -1 : aCount, std::max<Integer>(aFirst, 0));
}

std::vector<TStoredMsg> TMsgController::ReadConversation(TConversationQuery aQuery, Cardinal aUserID,
                                                         QVariantList aParams, Integer aCount, Integer aOffset)
{
    // Indexed by the query's numeric value, so the names must stay in the order of
    // TConversationQuery, and a new kind of query needs an entry here. The names serve the log
    // line alone.
    static const char *const kCallers[] = {"ConversationRange", "ConversationAfter", "ConversationBefore",
                                           "ConversationBefore", "ConversationEnd", "ConversationSearch"};
    std::vector<TStoredMsg> result;
    THistoryDBGuard guard;
    // A count of 0 is answered without a statement. The caller cannot tell an empty list given for
    // a closed database, for an error or for no rows apart.
    if (!TADOSimpleBridge::GetIsOpened(FBridge) || aCount == 0)
        return result;
    try {
        // Callers pass just the key or the pattern; the user goes in front and the limit behind
        // it. For cqAfter the list ends up as user, date, number, server id, limit, matching the
        // question marks of the statement.
        aParams.prepend(qint64(aUserID));
        aParams.append(qint64(aCount < 0 ? -1 : aCount));
        if (aQuery == cqRange)
            aParams.append(qint64(aOffset));
        TBridgeSelect sel(FBridge);
        sel.Execute(ConversationSQL(aQuery), aParams);
        ReadStoredMsgs(sel, result);
    } catch (const std::exception &e) {
        Log(QStringLiteral("TMsgController.%1: ").arg(QLatin1String(kCallers[aQuery])) + QString::fromUtf8(e.what()));
        // Rows read before the failure are dropped, so a caller never takes part of a page for a
        // whole one.
        result.clear();
    }
    // The statements against the order read the newest first.
    if (aQuery == cqBefore || aQuery == cqUpTo || aQuery == cqLast)
        std::reverse(result.begin(), result.end());
    return result;
}

std::vector<TStoredMsg> TMsgController::ConversationAfter(Cardinal aUserID, const TStoredMsgKey &aKey, Integer aCount)
{
    return ReadConversation(cqAfter, aUserID, {qint64(aKey.Date), qint64(aKey.NumID), qint64(aKey.SerID)}, aCount);
}

std::vector<TStoredMsg> TMsgController::ConversationBefore(Cardinal aUserID, const TStoredMsgKey &aKey, Integer aCount,
                                                           bool aInclusive)
{
    // Gives the messages nearest to the key, oldest first. With messages 1 to 10, the key of 8 and
    // a count of 3, the result is 5, 6, 7, or 6, 7, 8 when inclusive. The key goes in as date,
    // number, server id, the order the statement compares them in.
    return ReadConversation(aInclusive ? cqUpTo : cqBefore, aUserID,
                            {qint64(aKey.Date), qint64(aKey.NumID), qint64(aKey.SerID)}, aCount);
}

bool TMsgController::ConversationEnd(Cardinal aUserID, Integer &aCount, TStoredMsgKey &aLast)
{
    aCount = 0;
    aLast = {};
    // One hold of the lock spans both reads, so the count and the last key describe the same state
    // of the conversation. The outputs were cleared first: a false result leaves a count of 0 and
    // an empty key.
    THistoryDBGuard guard;
    const Integer count = ConversationCount(aUserID);
    if (count <= 0)
        return false;
    const std::vector<TStoredMsg> last = ReadConversation(cqLast, aUserID, {}, 1);
    if (last.empty())
        return false;
    aCount = count;
    aLast = KeyOf(last.front());
    return true;
}

std::vector<TStoredMsg> TMsgController::ConversationSearch(Cardinal aUserID, const QString &aText)
{
    // Takes no limit: every match in the conversation is read into memory, oldest first.
    return ReadConversation(cqSearch, aUserID, {ContainsPattern(aText)}, -1);
}

// ---------------------------------------------------------------- TStoredConversation

TStoredConversation::TStoredConversation(TMsgController *aMessages, Cardinal aUserID, Integer aBatch)
    : FMessages(aMessages), FUserID(aUserID), FBatchSize(std::max<Integer>(aBatch, 1))
{
    // The count and the last key are taken once, so messages that arrive later do not shift the
    // indexes of this view. The batch size was raised to at least 1, which the modulo in Message
    // depends on.
    if (FMessages)
        FMessages->ConversationEnd(FUserID, FCount, FLast);
}

// Keeps one batch in memory and replaces it when an index falls outside. With 100 messages and
// batches of 20, index 95 loads 80 to 99, index 79 then loads 60 to 79 by key, and a jump to 30
// loads 20 to 39 by offset. The returned pointer leads into the held batch, so it must not be used
// after a later call that loads another one. An index outside the count gives null.
const TStoredMsg *TStoredConversation::Message(Integer aIndex)
{
    if (aIndex < 0 || aIndex >= FCount)
        return nullptr;
    const Integer held = static_cast<Integer>(FBatch.size());
    if (aIndex < FFirst || aIndex >= FFirst + held) {
        if (held > 0 && aIndex == FFirst + held) {
            // Scrolling down: the batch after the one held.
            FBatch = FMessages->ConversationAfter(FUserID, KeyOf(FBatch.back()), FBatchSize);
            // held is the size of the old batch, counted before the replacement. The new batch may
            // be shorter, so its own size would give the wrong first index.
            FFirst += held;
        } else if (held > 0 && aIndex == FFirst - 1) {
            // Scrolling up: the batch before it, ending just above.
            FBatch = FMessages->ConversationBefore(FUserID, KeyOf(FBatch.front()), std::min(FBatchSize, FFirst));
            // At most FFirst messages were asked for, since no more can lie above. With FFirst at
            // 5 and a batch size of 20, five are read and FFirst becomes 0.
            FFirst -= static_cast<Integer>(FBatch.size());
        } else if (aIndex >= FCount - FBatchSize) {
            // The newest screen, up to the newest message there was when the count was taken.
            FBatch = FMessages->ConversationBefore(FUserID, FLast, FBatchSize, true);
            // Counted back from the end by what was really read: 7 messages with a batch size of
            // 20 give a batch of 7 and a first index of 0.
            FFirst = FCount - static_cast<Integer>(FBatch.size());
        } else {
            // A jump: the batch the index falls in, counted from the start.
            FFirst = aIndex - aIndex % FBatchSize;
            FBatch = FMessages->ConversationRange(FUserID, FFirst, FBatchSize);
        }
    }
    const Integer at = aIndex - FFirst;
    if (at < 0 || at >= static_cast<Integer>(FBatch.size()))
        return nullptr; // removed since the count was taken
    return &FBatch[static_cast<size_t>(at)];
}

bool TMsgController::DBUpdateSrvStatus(Cardinal aSerID, Cardinal aNumID, Integer aStatus, Cardinal aSerModDate,
                                       bool aUpdating, Cardinal *aUserID, Cardinal aSender, Cardinal aCurrentUser)
{
    // Held from the reading of the row to the last of its effects, so the comparison with the
    // stored status still holds when the new one is written. The result is true only when the row
    // was changed; a missing row, a refused sender, an old status and a database error all give
    // false.
    THistoryDBGuard guard;
    if (!TADOSimpleBridge::GetIsOpened(FBridge))
        return false;
    Integer stored = 0, direction = 0;
    Cardinal user = 0, oldStamp = 0, date = 0;
    bool found = false;
    try {
        TBridgeSelect sel(FBridge);
        sel.Execute(QStringLiteral("SELECT MSG_SERSTATUS, USER_ID, MSG_DIRECTION, MSG_SERMODSTATUS, MSG_DATE FROM MSGS "
                                   "WHERE MSG_SER_ID=? AND MSG_NUM_ID=?"),
                    {qint64(aSerID), qint64(aNumID)});
        if (!sel.Eof()) {
            found = true;
            stored = sel.FieldInt(0);
            user = sel.FieldCrd(1);
            direction = sel.FieldInt(2);
            oldStamp = sel.FieldCrd(3);
            date = sel.FieldCrd(4);
        }
    } catch (const std::exception &e) {
        Log(QStringLiteral("TMsgController.DBUpdateSrvStatus: ") + QString::fromUtf8(e.what()));
        return false;
    }
    if (!found) {
        Log(QStringLiteral("DBUpdateSrvStatus(%1:%2, strSts=%3) not done. msg not exist").arg(aSerID).arg(aNumID).arg(aStatus));
        return false;
    }
    // Another user speaks only for the conversation he is part of.
    if (aSender != 0 && aSender != aCurrentUser && aSender != user) {
        // A sender of 0 and the current user himself pass this check; anyone else must be the
        // party stored in the row. The refusal comes before aUserID is filled in, so the caller
        // learns no user from it.
        LogFmt(QStringLiteral("TMsgController.DBUpdateSrvStatus status from user %d for serid=%d numid=%d refused"),
               {aSender, aSerID, aNumID});
        return false;
    }
    if (aUserID)
        *aUserID = user;
    // The pending mark is the lowest of all: any status the server gives is above it.
    const Integer current = stored == mssPending ? -1 : stored;
    // Statuses only rise. A repeated status is equal to the stored one and is turned away here, so
    // it causes no second write and no second round of effects. The two log texts tell a lower
    // status from a repeated one.
    if (aStatus <= current) {
        LogFmt(aStatus < current ? QStringLiteral("TMsgController.DBUpdateSrvStatus ??? received less serstatus=%d, "
                                                  "sermoddate=%d for  serid=%d numid=%d status=%d")
                                 : QStringLiteral("???TMsgController.DBUpdateSrvStatus received old serstatus=%d, "
                                                  "sermoddate=%d for  serid=%d numid=%d status=%d"),
               {aStatus, aSerModDate, aSerID, aNumID, stored});
        return false;
    }
    // The row travels with the stamp it had before this change, which ApplyStatusEffects needs for
    // finding the older messages. Without a rises object, the older rows are updated without
    // asking whether that is needed.
    return WriteSrvStatus({aSerID, aNumID, user, oldStamp, date, direction}, aStatus, aSerModDate, aUpdating, nullptr);
}

bool TMsgController::WriteSrvStatus(const TStatusRow &aRow, Integer aStatus, Cardinal aSerModDate, bool aUpdating,
                                    TConversationRises *aRises)
{
    // Takes no guard of its own and relies on the caller's, as DBUpdateSrvStatus does. The new
    // operation id marks the row as changed. A deleted message keeps its row and its ids; its
    // content is replaced by a notice, so it still has its place in the conversation.
    int rows = 0;
    try {
        bool duplicate = false;
        const Integer op = getNextIncrementID();
        rows = FBridge->ExecuteSQLC(
            aStatus == mssDeleted
                ? QStringLiteral("UPDATE MSGS SET MSG_SERSTATUS=?, MSG_SERMODSTATUS=?, OPERATION_INCREMENT_ID=?, "
                                 "MSG_CONTENT=? WHERE MSG_SER_ID=? AND MSG_NUM_ID=?")
                : QStringLiteral("UPDATE MSGS SET MSG_SERSTATUS=?, MSG_SERMODSTATUS=?, OPERATION_INCREMENT_ID=? "
                                 "WHERE MSG_SER_ID=? AND MSG_NUM_ID=?"),
            duplicate,
            aStatus == mssDeleted ? TSQLParams{aStatus, qint64(aSerModDate), op,
                                               QStringLiteral("[color=gray]сообщение удалено"), qint64(aRow.SerID),
                                               qint64(aRow.NumID)}
                                  : TSQLParams{aStatus, qint64(aSerModDate), op, qint64(aRow.SerID), qint64(aRow.NumID)});
    } catch (const std::exception &e) {
        LogFmt(QStringLiteral("TMsgController.DBUpdateSrvStatus exception=%s \r\nno update serstatus=%d, sermoddate=%d "
                              "for  serid=%d numid=%d"),
               {QString::fromUtf8(e.what()), aStatus, aSerModDate, aRow.SerID, aRow.NumID});
        return false;
    }
    if (rows <= 0) {
        LogFmt(QStringLiteral("TMsgController.DBUpdateSrvStatus no update serstatus=%d, sermoddate=%d for  serid=%d numid=%d"),
               {aStatus, aSerModDate, aRow.SerID, aRow.NumID});
        // A status that did not reach its row says nothing about the rows around it.
        return false;
    }
    // Reached only after the row itself has changed, because the effects treat the new status as a
    // fact about the conversation up to this message.
    ApplyStatusEffects(aRow, aStatus, aSerModDate, aUpdating, aRises);
    return true;
}

void TMsgController::ApplyStatusEffects(const TStatusRow &aRow, Integer aStatus, Cardinal aSerModDate, bool aUpdating,
                                        TConversationRises *aRises)
{
    // Brings the rest of the conversation in line with one changed row. The table changes are made
    // in any case; aUpdating holds back the posted notices alone.
    bool duplicate = false;
    const Cardinal user = aRow.User;
    if (aStatus == mssDeleted && aRow.Direction == mdSent) {
        // The notice depends on a row having been removed: a message its reader had already read
        // has no entry here, and nothing is posted for it.
        if (FBridge->ExecuteSQLC(QStringLiteral("DELETE FROM MSGS_UNREAD_BY_OTHERS WHERE MSG_UBO_SER_ID=? AND MSG_UBO_NUM_ID=?"),
                                 duplicate, {qint64(aRow.SerID), qint64(aRow.NumID)}) > 0 &&
            !aUpdating)
            PostKYTMessage(RM_USER_READ_MSG_FROM_ME, user, 13);
        return;
    }
    // Only delivered and read say something about earlier messages. A deletion concerns its own
    // message and must not spread to the others.
    if (aStatus != mssDelivered && aStatus != mssRead)
        return;
    // The older messages of the conversation in that direction rise with it.
    if (!aRises || aRises->Needed(user, aRow.Direction, aStatus, aRow.OldStamp))
        FBridge->ExecuteSQLC(QStringLiteral("UPDATE MSGS SET MSG_SERSTATUS=?, OPERATION_INCREMENT_ID=? WHERE USER_ID=? AND "
                                            "MSG_DIRECTION=? AND MSG_SERSTATUS<? AND MSG_SERMODSTATUS<?"),
                             duplicate,
                             {aStatus, getNextIncrementID(), qint64(user), aRow.Direction, aStatus, qint64(aRow.OldStamp)});
    // The waiting entry takes the same new stamp that WriteSrvStatus put on the message. The two
    // dates have to stay equal, because the read case below finds entries by comparing them with
    // the message's stamp.
    if (aStatus == mssDelivered && aRow.Direction == mdSent) {
        FBridge->ExecuteSQLC(QStringLiteral("UPDATE MSGS_UNREAD_BY_OTHERS SET MSG_UBO_STATUS=?, MSG_UBO_DATE=? WHERE "
                                            "MSG_UBO_SER_ID=? AND MSG_UBO_NUM_ID=?"),
                             duplicate, {1, qint64(aSerModDate), qint64(aRow.SerID), qint64(aRow.NumID)});
        if (!aUpdating)
            PostKYTMessage(RM_SEND_STILL_UNREAD_MSG_TO_USER, user, 1);
    } else if (aStatus == mssRead && aRow.Direction == mdSent) {
        // OldStamp is the date this message's own entry carries, from its insert or from its
        // delivery, so the comparison must include equality or that entry would stay behind. With
        // an old stamp of 500, entries dated 480 and 500 go and one dated 510 stays.
        FBridge->ExecuteSQLC(QStringLiteral("DELETE FROM MSGS_UNREAD_BY_OTHERS WHERE USER_UBO_ID=? AND MSG_UBO_DATE<=?"),
                             duplicate, {qint64(user), qint64(aRow.OldStamp)});
        if (!aUpdating)
            PostKYTMessage(RM_USER_READ_MSG_FROM_ME, user, 13);
    } else if (aStatus == mssRead && aRow.Direction == mdReceived) {
        // Read on another machine of the user.
        FBridge->ExecuteSQLC(QStringLiteral("DELETE FROM MSGS_UNREAD WHERE USER_ID=? AND MSG_DATE<=?"), duplicate,
                             {qint64(user), qint64(aRow.Date)});
        if (!aUpdating)
            PostKYTMessage(RM_READ_MSG_FROM_USER_BY_OTHER_MACHINE, user, 0);
    }
}

void TMsgController::OnSerStatusRcved(const TOnlineJob &aJob, Cardinal aCurrentUser)
{
    if (aJob.ErrorCode() != 0)
        return;
    const QByteArray &c = aJob.Content;
    int deleted = 0;
    // Each record takes 20 bytes: server id, number, status and stamp at offsets 0, 4, 8 and 12,
    // all little-endian; the last four bytes are not read. A content of 45 bytes holds two
    // records, and the 5 bytes left over are ignored.
    for (qsizetype pos = 0; c.size() - pos >= 20; pos += 20) {
        const char *r = c.constData() + pos;
        const Cardinal ser = qFromLittleEndian<quint32>(r);
        const Cardinal num = qFromLittleEndian<quint32>(r + 4);
        const Integer status = qFromLittleEndian<qint32>(r + 8);
        const Cardinal stamp = qFromLittleEndian<quint32>(r + 12);
        Cardinal user = 0;
        // The job's ObjID goes along as the sender, so a status from another user is checked
        // against the conversation it names. The history notice is posted just for rows that
        // really changed.
        if (DBUpdateSrvStatus(ser, num, status, stamp, false, &user, aJob.ObjID, aCurrentUser))
            PostKYTMessage(RM_ON_NEW_MSG_IN_HISTORY, user, 2, false);
        // Counts the deleted statuses received, whether or not their rows were changed; the total
        // goes out in one notice after the loop.
        if (status == mssDeleted)
            ++deleted;
    }
    if (deleted > 0)
        PostKYTMessage(RM_HISTORY_SYNCH_DONE, 0, deleted);
}

namespace {

// The contact list's store: none while no set of this feature is installed.
TMsgStoreLink *AcquireMsgControllerAsStore()
{
    return TMessagesDataServices::Current() ? AcquireMsgController() : nullptr;
}

} // namespace

void InstallMsgStore()
{
    // The two functions belong together: each store acquired through the first has to be given
    // back through the second, or the reference count stays up.
    RegisterMsgStore(&AcquireMsgControllerAsStore, &ReleaseMsgController);
}

// ---------------------------------------------------------------- inserting and deleting

Integer TMsgController::getNextIncrementID()
{
    // The highest stored id is read once and then counted on in memory: with 41 in the table the
    // next ids are 42 and 43, and an empty table starts at 1. Reading the operation ids is enough,
    // because an insert gives both columns the same id and later changes raise the operation id
    // alone. A closed database gives -1 and leaves the counter unread.
    THistoryDBGuard guard;
    if (FLastIncrementID < 0) {
        if (!TADOSimpleBridge::GetIsOpened(FBridge))
            return -1;
        FLastIncrementID =
            FBridge->ExecuteGetOneInt(QStringLiteral("SELECT COALESCE(MAX(OPERATION_INCREMENT_ID), 0) FROM MSGS"), 0);
    }
    return ++FLastIncrementID;
}

bool TMsgController::RemovedByUser(Cardinal aSerID, Cardinal aNumID) const
{
    THistoryDBGuard guard;
    // The set lives in memory and covers removals made since the current database was set;
    // DBDeleteMsg fills it.
    return FRemovedByUser.count({aSerID, aNumID}) > 0;
}

bool TMsgController::DBMsgStored(Cardinal aSerID, Cardinal aNumID)
{
    THistoryDBGuard guard;
    if (!TADOSimpleBridge::GetIsOpened(FBridge))
        return false;
    TBridgeSelect sel(FBridge);
    sel.Execute(QStringLiteral("SELECT 1 FROM MSGS WHERE MSG_SER_ID=? AND MSG_NUM_ID=? LIMIT 1"), {qint64(aSerID), qint64(aNumID)});
    return !sel.Eof();
}

QString TMsgController::DBGetMsgInfo(Cardinal aSerID, Cardinal aNumID)
{
    // Meant for log lines, so it answers with text in every case, a closed database, a missing row
    // and an exception included. It gives the length of the content rather than the content, which
    // keeps message text out of the log.
    QString info = QStringLiteral("%1:%2").arg(aSerID).arg(aNumID);
    THistoryDBGuard guard;
    if (!TADOSimpleBridge::GetIsOpened(FBridge))
        return info + QStringLiteral(" bridge not opened");
    try {
        TBridgeSelect sel(FBridge);
        sel.Execute(QStringLiteral("SELECT USER_ID, MSG_DATE, LENGTH(MSG_CONTENT), MSG_SERSTATUS, MSG_SERMODSTATUS "
                                   "FROM MSGS WHERE MSG_SER_ID=? AND MSG_NUM_ID=?"),
                    {qint64(aSerID), qint64(aNumID)});
        if (sel.Eof())
            return info + QStringLiteral(" not found in DB");
        return info + QStringLiteral(" user=%1,date=%2,content_length=%3,status=%4,status_mod=%5")
                          .arg(sel.FieldInt(0))
                          .arg(sel.FieldInt(1))
                          .arg(sel.FieldInt(2))
                          .arg(sel.FieldInt(3))
                          .arg(sel.FieldInt(4));
    } catch (const std::exception &e) {
        return info + QLatin1Char(' ') + QString::fromUtf8(e.what());
    }
}

bool TMsgController::InsertMsgRows(Cardinal aSerID, Cardinal aNumID, Cardinal aDateAdd, Integer aUserID,
                                   Integer aDirection, const QString &aContent, Integer aSerStatus, Integer aSerDate,
                                   bool aUpdating, Cardinal *aNumIDOut, std::optional<Integer> &aUnreadByOthers)
{
    // Written out only when it is logged: an answer of a new session inserts thousands.
    const auto failed = [aSerID, aNumID, aUserID, aDateAdd] {
        return QStringLiteral("DBInsertMsg failed for %1:%2 from u=%3 date=%4").arg(aSerID).arg(aNumID).arg(aUserID).arg(aDateAdd);
    };
    // Posts nothing itself. What has to be announced is left in aUnreadByOthers for DBInsertMsg,
    // because the commit at the end can still fail.
    THistoryDBGuard guard;
    if (!TADOSimpleBridge::GetIsOpened(FBridge)) {
        Log(failed() + QStringLiteral(" bridge not opened"));
        return false;
    }
    // Ids up to 200 are the network's own services, never a person to talk to.
    if (aUserID <= 200) {
        Log(failed() + QStringLiteral(" userId<=200"));
        return false;
    }
    bool inserted = false;
    // The message and its unread entry are stored together, in one commit (inside the
    // caller's batch when it has one). Ended by a commit whatever happens: a refused row
    // leaves the rest of an outer batch alone.
    struct TBatch
    {
        TADOSimpleBridge *Bridge;
        bool Open;
        bool Commit()
        {
            // Cleared before the commit, so the destructor does not commit again after an explicit
            // call, even one that failed.
            Open = false;
            return Bridge->CommitTransaction();
        }
        ~TBatch()
        {
            // Covers the early return for a refused row, which leaves without calling Commit. When
            // no transaction was started, Open is false and nothing is ended.
            if (Open)
                Bridge->CommitTransaction();
        }
    } batch{FBridge, FBridge->StartTransaction()};
    try {
        // Taken even when the insert then fails: an id is never handed out twice.
        const Integer increment = getNextIncrementID();
        // A message with neither id gets the increment as its number: with increment 42 it is
        // stored as 0:42. The caller learns the number through aNumIDOut and needs it to find the
        // row again.
        if (aSerID == 0 && aNumID == 0)
            aNumID = static_cast<Cardinal>(increment);
        bool duplicate = false;
        const int rows = FBridge->ExecuteSQLC(
            QStringLiteral("INSERT INTO MSGS (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT, "
                           "MSG_SERSTATUS, MSG_SERMODSTATUS, INCREMENT_ID, OPERATION_INCREMENT_ID) "
                           "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            duplicate,
            {qint64(aSerID), qint64(aNumID), aUserID, aDirection, qint64(aDateAdd), aContent, aSerStatus, aSerDate,
             increment, increment});
        if (rows <= 0) {
            // As a rule the message is stored already: say what is there.
            Log(QStringLiteral("DBInsertMsg failed -> ") + DBGetMsgInfo(aSerID, aNumID));
            Log(failed() + QStringLiteral(" ExecuteSQLC->false"));
            return false;
        }
        inserted = true;
        if (aNumIDOut)
            *aNumIDOut = aNumID;
        // Pending counts below sent in the unread sets.
        const Integer status = aSerStatus == mssPending ? -1 : aSerStatus;
        // A received message enters the unread table unless it is already read or beyond. The -1
        // from above matters here and in the next case, where a pending own message must count as
        // unread whatever number mssPending has.
        if (aDirection == mdReceived && status < mssRead) {
            FBridge->ExecuteSQLC(
                QStringLiteral("INSERT INTO MSGS_UNREAD (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DATE) VALUES(?, ?, ?, ?)"),
                duplicate, {qint64(aSerID), qint64(aNumID), aUserID, qint64(aDateAdd)});
        } else if (aDirection == mdSent && status < mssRead && static_cast<Cardinal>(aUserID) != FCurrentUserID) {
            // A message to oneself gets no entry, since there is no other reader to wait for. The
            // entry's date is the status date also stored in the message row, and
            // ApplyStatusEffects later compares the two.
            FBridge->ExecuteSQLC(QStringLiteral("INSERT INTO MSGS_UNREAD_BY_OTHERS (MSG_UBO_SER_ID, MSG_UBO_NUM_ID, "
                                                "USER_UBO_ID, MSG_UBO_DATE, MSG_UBO_STATUS) VALUES(?, ?, ?, ?, ?)"),
                                 duplicate, {qint64(aSerID), qint64(aNumID), aUserID, aSerDate, status});
            if (!aUpdating)
                aUnreadByOthers = status;
        }
    } catch (const std::exception &e) {
        LogTagWarning(QStringLiteral("TMsgController.DBInsertMsg"), QStringLiteral("InsertMsg ") + QString::fromUtf8(e.what()));
    }
    // Committed here rather than left to the destructor, because the result is needed: after a
    // refused commit the message must not be reported as stored or announced.
    if (batch.Open && !batch.Commit()) {
        // The store refused the commit: neither row is there.
        Log(failed() + QStringLiteral(" commit failed"));
        aUnreadByOthers.reset();
        return false;
    }
    return inserted;
}

bool TMsgController::DBInsertMsg(Cardinal aSerID, Cardinal aNumID, Cardinal aDateAdd, Integer aUserID,
                                 Integer aDirection, const QString &aContent, Integer aSerStatus, Integer aSerDate,
                                 bool aUpdating, Cardinal *aNumIDOut)
{
    THistoryDBGuard guard;
    std::optional<Integer> unreadByOthers;
    // unreadByOthers stays empty for a received message, for one already read, during an update
    // run and after a failed commit, and then nothing is posted.
    const bool inserted = InsertMsgRows(aSerID, aNumID, aDateAdd, aUserID, aDirection, aContent, aSerStatus, aSerDate,
                                        aUpdating, aNumIDOut, unreadByOthers);
    // Told once the rows are stored, so that whoever reads them finds them.
    if (unreadByOthers)
        PostKYTMessage(RM_SEND_STILL_UNREAD_MSG_TO_USER, static_cast<WPARAM>(aUserID), *unreadByOthers);
    return inserted;
}

bool TMsgController::DBDeleteMsg(Cardinal aSerID, Cardinal aNumID, bool aUpdating)
{
    THistoryDBGuard guard;
    if (!TADOSimpleBridge::GetIsOpened(FBridge))
        return false;
    bool deleted = false;
    try {
        // The user is read before the row goes, because the notice further down needs him. The
        // default of -1 stands for a missing row.
        const int user = FBridge->ExecuteGetOneInt(
            QStringLiteral("SELECT USER_ID FROM MSGS WHERE MSG_SER_ID=? AND MSG_NUM_ID=?"), -1, {qint64(aSerID), qint64(aNumID)});
        if (user == -1) {
            Log(QStringLiteral("DBDeleteMsg(%1:%2) not done. msg not exist").arg(aSerID).arg(aNumID));
            return false;
        }
        bool duplicate = false;
        const TSQLParams ids{qint64(aSerID), qint64(aNumID)};
        deleted = FBridge->ExecuteSQLC(QStringLiteral("DELETE FROM MSGS WHERE MSG_SER_ID=? AND MSG_NUM_ID=?"), duplicate, ids) > 0;
        // Remembered so that StoreShown does not bring the message back when the server sends it
        // again. Rows with server id 0 are left out, such as those InsertMsgRows numbers from the
        // local counter.
        if (deleted && aSerID != 0)
            FRemovedByUser.insert({aSerID, aNumID});
        if (!deleted)
            LogFmt(QStringLiteral("TMsgController.DBDeleteMsg not deleted msg serid=%d numid=%d"), {aSerID, aNumID});
        // A missing entry is normal for a received message or one its reader has read; it is
        // logged and no notice is posted. The result of the function tells only whether the MSGS
        // row was removed.
        if (FBridge->ExecuteSQLC(QStringLiteral("DELETE FROM MSGS_UNREAD_BY_OTHERS WHERE MSG_UBO_SER_ID=? AND MSG_UBO_NUM_ID=?"),
                                 duplicate, ids) <= 0)
            LogFmt(QStringLiteral("TMsgController.DBDeleteMsg not deleted from MSGS_UNREAD_BY_OTHERS msg serid=%d numid=%d"),
                   {aSerID, aNumID});
        else if (!aUpdating)
            PostKYTMessage(RM_USER_READ_MSG_FROM_ME, static_cast<WPARAM>(user), 1);
        // A deleted message is not waiting to be read either.
        FBridge->ExecuteSQLC(QStringLiteral("DELETE FROM MSGS_UNREAD WHERE MSG_SER_ID=? AND MSG_NUM_ID=?"), duplicate, ids);
    } catch (const std::exception &e) {
        LogFmt(QStringLiteral("TMsgController.DBDeleteMsg exception=%s \r\nnot deleted msg serid=%d numid=%d"),
               {QString::fromUtf8(e.what()), aSerID, aNumID});
    }
    return deleted;
}

// ---------------------------------------------------------------- status changes to the server

namespace {

// Hands a buffer to the online objects' container, which keeps it in SENDBUF until the
// server took it; without a container nothing is sent.
bool SendKeptBuffer(const std::shared_ptr<TSendKYTBufJob> &aJob)
{
    TOnlineObjContainer *objects = GetOnlineObjContainer();
    return objects && objects->SendKYTBuf(aJob);
}

} // namespace

bool TMsgController::SendSerStatus(Integer aSerID, Integer aNumID, Integer aNewStatus)
{
    // Sends the status and changes nothing in the local tables. Only read and deleted have a
    // command; any other status is logged and refused before a buffer is made. True means that the
    // container accepted the buffer, not that the server has answered.
    Byte cmd = 0;
    if (aNewStatus == mssRead)
        cmd = cmdMarkRead;
    else if (aNewStatus == mssDeleted)
        cmd = cmdDELHISTORY;
    else {
        LogFmt(QStringLiteral("ERROR NEW STATUS %d:%d:%d"), {aSerID, aNumID, aNewStatus});
        return false;
    }
    auto job = std::make_shared<TSendKYTBufJob>();
    job->Description = QStringLiteral("srvst%1:%2:%3").arg(aSerID).arg(aNumID).arg(aNewStatus);
    TKYTMsgStream &buf = job->KYTBuf();
    buf.WriteCmd(cmd);
    // The ids must be written between the begin and the end of the sized block, which encloses
    // them as its contents.
    buf.BeginWriteSizedBuf();
    buf.WriteInteger(aSerID);
    buf.WriteInteger(aNumID);
    buf.EndWriteSizedBuf();
    return SendKeptBuffer(job);
}

bool TMsgController::SendAllReaded(Cardinal aUserID, const TMsgIds *aShown)
{
    // Nothing may enter or leave the user's unread rows between the read and the clearing.
    THistoryDBGuard guard;
    if (!TADOSimpleBridge::GetIsOpened(FBridge))
        return false;
    auto job = std::make_shared<TSendKYTBufJob>();
    job->Description = QStringLiteral("rdmm sar u=%1").arg(aUserID);
    TKYTMsgStream &buf = job->KYTBuf();
    buf.WriteCmd(cmdMarkRead);
    buf.BeginWriteSizedBuf();
    TMsgIds pairs;
    Cardinal newest = 0;
    // A null aShown means every unread message of the user, while an empty list matches none and
    // leads to a false result. The set makes the lookup for each row quick when the list is long.
    const std::set<std::pair<Cardinal, Cardinal>> shown = aShown ? std::set<std::pair<Cardinal, Cardinal>>(aShown->begin(), aShown->end())
                                                                 : std::set<std::pair<Cardinal, Cardinal>>();
    try {
        FBridge->ForEachRow(QStringLiteral("SELECT MSG_SER_ID, MSG_NUM_ID, MSG_DATE FROM MSGS_UNREAD WHERE USER_ID=?"),
                            {qint64(aUserID)}, [&](const TBridgeRow &aRow) {
                                const std::pair<Cardinal, Cardinal> ids{aRow.GetCardinalField(0), aRow.GetCardinalField(1)};
                                // Returning true here goes on to the next row; an unread message
                                // that was not shown is merely left out of the receipt.
                                if (aShown && !shown.count(ids))
                                    return true;
                                pairs.push_back(ids);
                                // The newest date ends up in the log line of MarkReceiptsRead; the
                                // rows are cleared by their ids, not by this date.
                                newest = std::max(newest, aRow.GetCardinalField(2));
                                buf.WriteCardinal(ids.first);
                                buf.WriteCardinal(ids.second);
                                return true;
                            });
    } catch (const std::exception &e) {
        Log(QStringLiteral("TMsgController.SendAllReaded: ") + QString::fromUtf8(e.what()));
        return false;
    }
    // With no ids collected the half-written buffer is dropped, so no empty receipt goes out.
    if (pairs.empty())
        return false;
    buf.EndWriteSizedBuf();
    // Refused: the rows stay unread here, and the next call sends them again.
    if (!SendKeptBuffer(job))
        return false;
    // Comes after the container has taken the buffer. In the other order, a refused buffer would
    // leave the rows read here while the server was never told.
    MarkReceiptsRead(aUserID, newest, pairs);
    return true;
}

Integer TMsgController::UnreadFrom(Cardinal aUserID, const TMsgIds *aExcept)
{
    THistoryDBGuard guard;
    // A null list gives 0, while an empty list counts every unread message of the user.
    if (!TADOSimpleBridge::GetIsOpened(FBridge) || !aExcept)
        return 0;
    const std::set<std::pair<Cardinal, Cardinal>> except(aExcept->begin(), aExcept->end());
    Integer count = 0;
    FBridge->ForEachRow(QStringLiteral("SELECT MSG_SER_ID, MSG_NUM_ID FROM MSGS_UNREAD WHERE USER_ID=?"), {qint64(aUserID)},
                        [&](const TBridgeRow &aRow) {
                            // Adds 1 for each row whose ids are not in the list: three unread rows
                            // with one of them listed give 2.
                            count += except.count({aRow.GetCardinalField(0), aRow.GetCardinalField(1)}) == 0;
                            return true;
                        });
    return count;
}

void TMsgController::MarkReceiptsRead(Cardinal aUserID, Cardinal aNewestDate, const TMsgIds &aPairs)
{
    bool duplicate = false;
    // Each by its ids: a message of the same second that was not shown stays unread.
    bool cleared = true;
    // The statement stands before the && so that it runs for every pair; with cleared in front,
    // one failure would skip the remaining deletions.
    for (const auto &[ser, num] : aPairs)
        cleared = FBridge->ExecuteSQL(QStringLiteral("DELETE FROM MSGS_UNREAD WHERE USER_ID=? AND MSG_SER_ID=? AND MSG_NUM_ID=?"),
                                      QString(), {qint64(aUserID), qint64(ser), qint64(num)}) &&
                  cleared;
    Log(QStringLiteral("TMsgController.SendAllReaded %1 delete froum unread for u=%2 date=%3")
            .arg(cleared ? QStringLiteral("ok") : QStringLiteral("!!! no"))
            .arg(aUserID)
            .arg(aNewestDate));
    // One change for the whole receipt: views reload these rows once.
    const Integer op = getNextIncrementID();
    for (const auto &[ser, num] : aPairs) {
        // The status condition keeps a row that is already read or higher from being set back.
        // Such a row keeps its old operation id and is logged as not updated.
        const bool updated =
            FBridge->ExecuteSQLC(QStringLiteral("UPDATE MSGS SET MSG_SERSTATUS=?, OPERATION_INCREMENT_ID=? WHERE "
                                                "MSG_SER_ID=? AND MSG_NUM_ID=? AND MSG_SERSTATUS<?"),
                                 duplicate, {mssRead, op, qint64(ser), qint64(num), mssRead}) > 0;
        LogFmt(updated ? QStringLiteral("TMsgController.SendAllReaded ok update for serid=%d,numid=%d")
                       : QStringLiteral("TMsgController.SendAllReaded !!! no update for serid=%d,numid=%d"),
               {ser, num});
    }
}
