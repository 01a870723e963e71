// The history request of a new online session and the storing of its answer. The answer
// is stored on the connection thread that received it, in one transaction, and told to the
// rest of the program only by one posted bus message.
#include "ZUD/Messages/Data/MsgController.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/TextEncoding.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/MsgsIDStorage.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "platform/SysUtils.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <vector>

namespace {

constexpr Cardinal kHistoryPlainMsg = 4;
constexpr Cardinal kHistoryStatusMsg = 12;
constexpr Cardinal kHistoryStatusList = 1542;
constexpr int kHistoryHeader = 28;
constexpr int kHistoryStatusRecord = 20;

Cardinal HistoryWord(const char *aAt)
{
    return qFromLittleEndian<quint32>(aAt);
}

} // namespace

TMsgController::TMsgController() : FHistoryRun(std::make_shared<THistoryRun>())
{
    FHistoryRun->Controller = this;
}

TMsgController::~TMsgController()
{
    // An answer being stored on a connection thread finishes first; a later one finds
    // nobody.
    std::lock_guard<std::mutex> g(FHistoryRun->Lock);
    FHistoryRun->Controller = nullptr;
}

Cardinal TMsgController::DBLastRcvMsgTime()
{
    THistoryDBGuard guard;
    if (!TADOSimpleBridge::GetIsOpened(FBridge))
        return 0;
    return static_cast<Cardinal>(
        FBridge->ExecuteGetOneInt(QStringLiteral("SELECT COALESCE(MAX(MSG_DATE), 0) FROM MSGS WHERE MSG_SER_ID>0"), 0));
}

Cardinal TMsgController::DBHistorySince(Cardinal &aHandedUpTo)
{
    aHandedUpTo = 0;
    THistoryDBGuard guard;
    if (!TADOSimpleBridge::GetIsOpened(FBridge))
        return 0;
    // While rows handed over wait for their fate, the oldest of their marks is the time: a mark
    // is the newest server time the store knew when its row left, so it is no later than the
    // newest one stored now (unless the user removed messages since, which are not wanted back
    // anyway). Two seeks in one statement: the oldest mark at the start of its range of the
    // unsent rows' index, the highest handed row from the top of the key (the plus signs keep
    // the planner on the key, where the first row that qualifies is the maximum; on the unsent
    // rows' index it would read them all).
    Cardinal since = 0;
    FBridge->ForEachRow(QStringLiteral("SELECT (SELECT MIN(MSG_SERMODSTATUS) FROM MSGS WHERE MSG_SER_ID=0 AND "
                                       "MSG_SERSTATUS=? AND MSG_SERMODSTATUS>?), "
                                       "(SELECT MAX(MSG_NUM_ID) FROM MSGS WHERE MSG_SER_ID=0 AND +MSG_SERSTATUS=? AND "
                                       "+MSG_SERMODSTATUS>?)"),
                        {mssPending, kNotHandedOver, mssPending, kNotHandedOver}, [&](const TBridgeRow &aRow) {
                            since = aRow.GetCardinalField(0);
                            aHandedUpTo = since > 0 ? aRow.GetCardinalField(1) : 0;
                            return false;
                        });
    // None waits: the newest date of a message the server gave. The date index is walked down
    // from its top past the rows not on the server (written offline and not handed over yet:
    // a few).
    return since > 0 ? since : DBLastRcvMsgTime();
}

bool TMsgController::RequestHistory(TOnlineClient *aClient)
{
    {
        THistoryDBGuard guard;
        if (!TADOSimpleBridge::GetIsOpened(FBridge) || !FBridge->FMsgIdStorage)
            return false;
    }
    Cardinal handedUpTo = 0;
    const Cardinal since = DBHistorySince(handedUpTo);
    FHandedCovered = handedUpTo;
    TOnlineClient *client = aClient ? aClient : OnlineClient();
    return client && client->AddJob(MakeHistoryRequest(since));
}

std::shared_ptr<TGroupOfJobs> TMsgController::MakeHistoryRequest(Cardinal aSince)
{
    // The handler reaches the controller through the shared run, which the controller
    // closes (waiting for a running handler) when it ends.
    std::shared_ptr<THistoryRun> run = FHistoryRun;
    auto group = std::make_shared<TGroupOfJobs>(
        nullptr, [run](const TIdJobPtr &aJob, const TGetBooleanProc &aStop) {
            std::lock_guard<std::mutex> g(run->Lock);
            if (run->Controller)
                run->Controller->OnHistoryRcved(aJob, aStop);
        });
    auto request = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, kHistoryPlainMsg, aSince);
    request->SetJobCmd(cmdGetHistoryStT);
    request->Description = QStringLiteral("history msgs lt=%1").arg(aSince);
    group->AddJob(request);
    return group;
}

void TMsgController::OnHistoryRcved(const TIdJobPtr &aJob, const TGetBooleanProc &aStop)
{
    auto group = std::dynamic_pointer_cast<TGroupOfJobs>(aJob);
    if (!group)
        return;
    THistoryCounts counts;
    TMaxShortMsgCnt book;
    bool complete = true;
    // The history lock before the bridge's write lock, as every compound operation takes
    // them; the main thread's stores wait for the batch instead of interleaving with it,
    // and get in between two records once it has held the database for a slice. The
    // received positions are stored at the end only: an answer cut short is asked for again.
    THistoryDBGuard guard;
    TADOSimpleBridge *bridge = FBridge;
    if (!TADOSimpleBridge::GetIsOpened(bridge))
        return;
    THistoryDBSlices batch(guard, bridge, FHistoryHandOverSlice);
    bool lost = false;
    const THistoryBetween between = [&] {
        if (!batch.Due())
            return true;
        // The user changed meanwhile: the rest belongs to a database that is gone.
        lost = !batch.HandOver([&] { return FBridge == bridge && TADOSimpleBridge::GetIsOpened(bridge); });
        return !lost;
    };
    try {
        for (int i = 0; i < group->Count() && complete; ++i) {
            auto answer = std::dynamic_pointer_cast<TCustomShortMsgJob>(group->GetJobByIndex(i));
            if (!answer || answer->ErrorCode() != 0 || !answer->HasContent())
                continue;
            if (!StoreHistoryRecords(answer->RcvContent(), counts, book, between))
                complete = false;
            else
                complete = !aStop();
        }
    } catch (const std::exception &e) {
        complete = false;
        Log(QStringLiteral("TMsgController.OnHistoryRcved: ") + QString::fromUtf8(e.what()));
    }
    if (lost)
        return;
    if (batch.Open())
        bridge->CommitTransaction();
    if (complete)
        PostKYTMessage(RM_HISTORY_SYNCH_DONE, static_cast<WPARAM>(counts.Stored), counts.Deleted);
    if (book.Count() > 0 && bridge->FMsgIdStorage)
        bridge->FMsgIdStorage->StoreMaxInfo(book);
    if (complete && OnHistoryStored)
        OnHistoryStored();
}

void TMsgController::StoreHistoryAnswer(const QByteArray &aContent, THistoryCounts &aCounts, TMaxShortMsgCnt &aBook)
{
    THistoryDBGuard guard;
    // One transaction for the answer (inside the caller's when it has one), whatever ends it.
    struct TBatch
    {
        TADOSimpleBridge *Bridge;
        bool Open;
        ~TBatch()
        {
            if (Open)
                Bridge->CommitTransaction();
        }
    } batch{FBridge, TADOSimpleBridge::GetIsOpened(FBridge) && FBridge->StartTransaction()};
    StoreHistoryRecords(aContent, aCounts, aBook, nullptr);
}

bool TMsgController::StoreHistoryRecords(const QByteArray &aContent, THistoryCounts &aCounts, TMaxShortMsgCnt &aBook,
                                         const THistoryBetween &aBetween)
{
    const qsizetype size = aContent.size();
    // With a place to commit: the earliest time of the records from each one on, read from
    // their heads first. A status list counts as earlier than anything, so that no stored
    // record is committed ahead of it.
    std::vector<Cardinal> earliestFrom;
    if (aBetween) {
        std::vector<Cardinal> times;
        for (qsizetype pos = 0; size - pos >= kHistoryHeader;) {
            const char *h = aContent.constData() + pos;
            const Cardinal length = HistoryWord(h);
            if (length < 24 || static_cast<qsizetype>(length) > size - pos - 4)
                break;
            times.push_back(HistoryWord(h + 16) == kHistoryStatusList ? 0 : HistoryWord(h + 20));
            pos += 4 + static_cast<qsizetype>(length);
        }
        earliestFrom = EarliestFromEachOn(times);
    }
    Cardinal latest = 0;
    size_t done = 0;
    for (qsizetype pos = 0; size - pos >= kHistoryHeader;) {
        const char *h = aContent.constData() + pos;
        const Cardinal length = HistoryWord(h);
        // A record that claims more than the content holds ends the answer; what came
        // before it stays.
        if (length < 24 || static_cast<qsizetype>(length) > size - pos - 4)
            throw Exception(QStringLiteral("Длина строки превышает максимальное значение"));
        const Cardinal type = HistoryWord(h + 16);
        const QByteArray body = aContent.mid(pos + kHistoryHeader, static_cast<qsizetype>(length) - 24);
        if (type == kHistoryStatusList) {
            StoreHistoryStatuses(body, aCounts, aBook);
        } else if (type == kHistoryPlainMsg || type == kHistoryStatusMsg) {
            StoreHistoryMessage(h, body, type, aCounts, aBook);
            latest = std::max(latest, HistoryWord(h + 20));
        }
        pos += 4 + static_cast<qsizetype>(length);
        ++done;
        if (AfterHistoryRecord)
            AfterHistoryRecord(static_cast<int>(done));
        if (aBetween && size - pos >= kHistoryHeader && done < earliestFrom.size() && earliestFrom[done] > latest &&
            !aBetween())
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- status lists

namespace {

// How many messages one look-up of the stored rows asks for.
constexpr size_t kHistoryLookupChunk = 400;

struct THistoryStatusEntry
{
    Cardinal Ser, Num, Stamp;
    Integer Status;
};

// A stored row as a status entry finds it.
struct THistoryStatusRow
{
    Integer Stored, Direction;
    Cardinal User, Stamp, Date;
};

using THistoryStatusKey = std::pair<Cardinal, Cardinal>;

// The stored rows of the messages, a few hundred in one statement.
std::map<THistoryStatusKey, THistoryStatusRow> LookUpHistoryRows(TADOSimpleBridge *aBridge,
                                                                 const std::map<THistoryStatusKey, Integer> &aKeys)
{
    std::map<THistoryStatusKey, THistoryStatusRow> rows;
    auto it = aKeys.begin();
    while (it != aKeys.end()) {
        QString sql = QStringLiteral("SELECT MSG_SER_ID, MSG_NUM_ID, MSG_SERSTATUS, USER_ID, MSG_DIRECTION, MSG_SERMODSTATUS, "
                                     "MSG_DATE FROM MSGS WHERE (MSG_SER_ID, MSG_NUM_ID) IN (VALUES ");
        TSQLParams params;
        for (size_t n = 0; it != aKeys.end() && n < kHistoryLookupChunk; ++it, ++n) {
            sql += n == 0 ? QStringLiteral("(?,?)") : QStringLiteral(",(?,?)");
            params << qint64(it->first.first) << qint64(it->first.second);
        }
        sql += QLatin1Char(')');
        TBridgeSelect sel(aBridge);
        sel.Execute(sql, params);
        for (; !sel.Eof(); sel.MoveNext())
            rows[{sel.FieldCrd(0), sel.FieldCrd(1)}] = {sel.FieldInt(2), sel.FieldInt(4), sel.FieldCrd(3), sel.FieldCrd(5),
                                                        sel.FieldCrd(6)};
    }
    return rows;
}

} // namespace

// A status list may hold a million entries: they are read first, an entry no higher than an
// earlier one of its message (it could never raise the row) or of a status the client does
// not know is dropped there, the stored rows of the rest are looked up a few hundred at a
// time, and only an entry that raises its row writes; entries that find no row or change
// nothing are counted and logged once for the list.
void TMsgController::StoreHistoryStatuses(const QByteArray &aBody, THistoryCounts &aCounts, TMaxShortMsgCnt &aBook)
{
    std::vector<THistoryStatusEntry> entries;
    std::map<THistoryStatusKey, Integer> highest;
    int unknown = 0, total = 0;
    for (qsizetype pos = 0; aBody.size() - pos >= kHistoryStatusRecord; pos += kHistoryStatusRecord) {
        const char *r = aBody.constData() + pos;
        const THistoryStatusEntry e{HistoryWord(r), HistoryWord(r + 4), HistoryWord(r + 12), static_cast<Integer>(HistoryWord(r + 8))};
        ++total;
        aBook.AddMsgInfo(static_cast<Integer>(FCurrentUserID), kHistoryStatusMsg, e.Stamp, HistoryWord(r + 16));
        if (e.Status == mssDeleted)
            ++aCounts.Deleted;
        else
            ++aCounts.Stored;
        if (e.Status < mssSent || e.Status > mssDeleted) {
            ++unknown;
            continue;
        }
        const auto [it, added] = highest.emplace(THistoryStatusKey{e.Ser, e.Num}, e.Status);
        if (!added && e.Status <= it->second)
            continue;
        it->second = e.Status;
        entries.push_back(e);
    }
    std::map<THistoryStatusKey, THistoryStatusRow> rows = LookUpHistoryRows(FBridge, highest);
    TConversationRises rises;
    int missing = 0, written = 0;
    for (const THistoryStatusEntry &e : entries) {
        const auto it = rows.find({e.Ser, e.Num});
        if (it == rows.end()) {
            ++missing;
            continue;
        }
        THistoryStatusRow &row = it->second;
        if (e.Status <= (row.Stored == mssPending ? -1 : row.Stored) ||
            !WriteSrvStatus({e.Ser, e.Num, row.User, row.Stamp, row.Date, row.Direction}, e.Status, e.Stamp, true, &rises))
            continue;
        ++written;
        row.Stored = e.Status;
        row.Stamp = e.Stamp;
        rises.RowSet(row.User, row.Direction, e.Status, e.Stamp);
    }
    Log(QStringLiteral("TMsgController history statuses: %1 entries, %2 written, %3 for messages not stored, %4 of unknown "
                       "statuses, the rest changing nothing")
            .arg(total)
            .arg(written)
            .arg(missing)
            .arg(unknown));
}

void TMsgController::StoreHistoryMessage(const char *aHeader, const QByteArray &aBody, Cardinal aType,
                                         THistoryCounts &aCounts, TMaxShortMsgCnt &aBook)
{
    const Cardinal ser = HistoryWord(aHeader + 4), num = HistoryWord(aHeader + 8);
    const Cardinal sender = HistoryWord(aHeader + 12), time = HistoryWord(aHeader + 20);
    const Cardinal recipient = HistoryWord(aHeader + 24);
    QByteArray text = aBody;
    // A plain record carries no status of its own: delivered, its time as its stamp, as a
    // message met live is stored (the rises of older messages compare stamps).
    Integer status = mssDelivered, stamp = static_cast<Integer>(time);
    if (aType == kHistoryStatusMsg) {
        if (aBody.size() < 12)
            throw Exception(QStringLiteral("Длина строки превышает максимальное значение"));
        const char *tail = aBody.constData() + aBody.size() - 12;
        text.truncate(aBody.size() - 12);
        status = static_cast<Integer>(HistoryWord(tail));
        stamp = static_cast<Integer>(HistoryWord(tail + 4));
        aBook.AddMsgInfo(static_cast<Integer>(FCurrentUserID), kHistoryStatusMsg, static_cast<Cardinal>(stamp),
                         HistoryWord(tail + 8));
    }
    const bool own = sender == FCurrentUserID;
    // A message met live as well is usually stored already: looked up first, so that the
    // answer of every sign-in does not end in a refused insert.
    // Decoded once: a second pass through a code page would break what UTF-8 alone carries.
    // One the user removed in this run is not brought back by a later answer either.
    if (RemovedByUser(ser, num))
        return;
    if (DBMsgStored(ser, num)) {
        if (aType == kHistoryStatusMsg && status != mssSent) {
            DBUpdateSrvStatus(ser, num, status, static_cast<Cardinal>(stamp), true, nullptr);
            ++aCounts.Stored;
        }
        return;
    }
    // An own message new here is kept as his sent copy, whichever machine sent it: nothing in
    // the record tells this machine's send from another's (an equal text is no proof), so a
    // row of this machine still waiting for its answer is not settled by it and goes again
    // (TSendingController::ReconcileHandedOver). A duplicate is kept rather than a loss.
    const QString content = Utf8OrAnsiToString(text);
    if (DBInsertMsg(ser, num, time, static_cast<Integer>(own ? recipient : sender), own ? mdSent : mdReceived,
                           content, status, stamp, true)) {
        ++aCounts.Stored;
    } else if (aType == kHistoryStatusMsg && status != mssSent) {
        DBUpdateSrvStatus(ser, num, status, static_cast<Cardinal>(stamp), true, nullptr);
        ++aCounts.Stored;
    }
}
