// 1000 private messages written while offline and sent once the session is up ("ours"): the
// sending controller's pass reads the pending rows of the user's history database, marks each
// handed over before its job leaves, hands the jobs to the client's own session, and the
// test server's confirmations rewrite each row (ids, date, status, its unread-by-others row),
// with the main log open. The baseline does what any client that keeps messages written
// offline must do, straight on the SQLite C API on a history file of the same tables and
// settings: it reads the pending rows, hands 1000 plain private-message jobs of their text to
// the same kind of session, and stores each confirmation's server ids, date and status in
// its row (a prepared update, all of them in one transaction once the last is back: fewer
// commits than ours, which writes what came within a few milliseconds together), so that a
// confirmed message is neither lost nor sent twice after a restart. Both sides
// send the same frames to the same online recipient; writing the pending rows is outside
// the timed region on both sides.
#include "BenchSession.h"
#include "SDK/TextEncoding.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "ZUD/Messages/Data/SendingController.h"

#include "TestServer.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <memory>
#include <vector>

#include <sqlite3.h>

namespace {

constexpr int kPending = 1000;
const QString kPendingText = QStringLiteral("Сообщение, написанное без связи, обычной длины: шестьдесят байт.");
const QByteArray kPendingPassword = "benchmark password";
constexpr Cardinal kPendingSender = 2301;
constexpr Cardinal kPendingRecipient = 2302;

std::unique_ptr<TOnlineClient> PendingSession(quint16 aPort, Cardinal aUser)
{
    auto session = std::make_unique<TOnlineClient>(nullptr);
    GoOnline(*session, aPort, aUser, kPendingPassword);
    return session;
}

// The controller's session is the bench's own client (the program's is the global one).
struct TBenchSendSession : TSendSession
{
    explicit TBenchSendSession(TOnlineClient *aClient) : Client(aClient) {}
    bool IsOnline() override { return Client->IsOnline(); }
    bool AddJob(const TIdJobPtr &aJob) override { return Client->AddJob(aJob); }
    TOnlineClient *Client;
};

void BM_SendPendingOurs(benchmark::State &state)
{
    QTemporaryDir logDir;
    TBenchMainLog log(logDir);
    QTemporaryDir dataDir;
    THistoryDatabase history;
    if (!log.Opened() || !history.OnUserChanged(dataDir.path(), kPendingSender, false)) {
        state.SkipWithError("cannot open the log or the history database");
        return;
    }
    kyttest::TKytTestServer server;
    AddBenchUsers(server, {kPendingSender, kPendingRecipient}, kPendingPassword);
    if (!server.Start()) {
        state.SkipWithError("test server did not start");
        return;
    }
    auto sender = PendingSession(server.Port(), kPendingSender);
    auto recipient = PendingSession(server.Port(), kPendingRecipient);
    TMsgController *store = AcquireMsgController();
    store->SetBridge(history.Bridge());
    store->SetCurrentUserID(kPendingSender);
    {
        TBenchSendSession session(sender.get());
        TSendingController sending(store);
        sending.SetSession(&session);
        int confirmed = 0;
        sending.OnMessageJobDone = TEvent<const TSIPMJob &>([&](const TSIPMJob &aJob) { confirmed += aJob.ErrorCode() == 0; });
        TADOSimpleBridge *bridge = history.Bridge();
        for (auto _ : state) {
            state.PauseTiming();
            // The messages written offline.
            const bool batch = bridge->StartTransaction();
            for (int i = 0; i < kPending; ++i)
                store->DBInsertMsg(0, 0, 1700000000, kPendingRecipient, mdSent, kPendingText, mssPending, 0, true);
            if (batch)
                bridge->CommitTransaction();
            confirmed = 0;
            state.ResumeTiming();
            sending.RunPass(spMessages);
            PumpUntil([&] { return confirmed == kPending && sending.MessagesInFlight() == 0; });
            state.PauseTiming();
            if (bridge->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE MSG_SER_ID=0"), -1) != 0)
                state.SkipWithError("a pending row was not confirmed");
            state.ResumeTiming();
        }
    }
    store->SetBridge(nullptr);
    ReleaseMsgController();
    state.SetItemsProcessed(state.iterations() * kPending);
    sender->SetStrStatus(QString());
    recipient->SetStrStatus(QString());
    sender.reset();
    recipient.reset();
}

// The baseline's history file: made with the program's tables, then opened on the C API with
// the program's settings.
sqlite3 *OpenRawHistory(const QTemporaryDir &aDir)
{
    QString file;
    {
        THistoryDatabase history;
        if (!history.OnUserChanged(aDir.path(), kPendingSender, false))
            return nullptr;
        file = history.GetHistoryDBFileName();
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; PRAGMA cache_size=-16384",
                 nullptr, nullptr, nullptr);
    return db;
}

struct TRawConfirmation
{
    Cardinal LocNumID, SerID, NumID, Time;
};

void BM_SendPendingBaseline(benchmark::State &state)
{
    QTemporaryDir dataDir;
    sqlite3 *db = OpenRawHistory(dataDir);
    if (!db) {
        state.SkipWithError("cannot open the history database");
        return;
    }
    sqlite3_stmt *insert = nullptr, *select = nullptr, *confirm = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO MSGS (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT, "
                           "MSG_SERSTATUS, MSG_SERMODSTATUS, INCREMENT_ID, OPERATION_INCREMENT_ID) VALUES (0, ?, ?, ?, "
                           "1700000000, ?, ?, 0, ?, ?)", -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "SELECT MSG_NUM_ID, USER_ID, MSG_CONTENT FROM MSGS WHERE MSG_SER_ID=0 AND MSG_SERSTATUS=? "
                           "ORDER BY MSG_NUM_ID", -1, &select, nullptr);
    sqlite3_prepare_v2(db, "UPDATE MSGS SET MSG_SER_ID=?, MSG_NUM_ID=?, MSG_DATE=?, MSG_SERSTATUS=?, MSG_SERMODSTATUS=? "
                           "WHERE MSG_SER_ID=0 AND MSG_NUM_ID=?", -1, &confirm, nullptr);
    kyttest::TKytTestServer server;
    AddBenchUsers(server, {kPendingSender, kPendingRecipient}, kPendingPassword);
    if (!insert || !select || !confirm || !server.Start()) {
        state.SkipWithError("cannot prepare the statements or start the test server");
        sqlite3_finalize(insert);
        sqlite3_finalize(select);
        sqlite3_finalize(confirm);
        sqlite3_close(db);
        return;
    }
    auto sender = PendingSession(server.Port(), kPendingSender);
    auto recipient = PendingSession(server.Port(), kPendingRecipient);
    Cardinal numID = 0;
    std::vector<TRawConfirmation> answered;
    int confirmed = 0;
    bool stored = true;
    // Every confirmation of the pass, in one transaction.
    auto storeAnswered = [&] {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const TRawConfirmation &c : answered) {
            sqlite3_bind_int64(confirm, 1, c.SerID);
            sqlite3_bind_int64(confirm, 2, c.NumID);
            sqlite3_bind_int64(confirm, 3, c.Time);
            sqlite3_bind_int(confirm, 4, mssSent);
            sqlite3_bind_int64(confirm, 5, c.Time);
            sqlite3_bind_int64(confirm, 6, c.LocNumID);
            stored = stored && sqlite3_step(confirm) == SQLITE_DONE && sqlite3_changes(db) == 1;
            sqlite3_reset(confirm);
        }
        stored = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && stored;
        confirmed += static_cast<int>(answered.size());
        answered.clear();
    };
    for (auto _ : state) {
        state.PauseTiming();
        // The messages written offline.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kPending; ++i) {
            sqlite3_bind_int64(insert, 1, ++numID);
            sqlite3_bind_int64(insert, 2, kPendingRecipient);
            sqlite3_bind_int(insert, 3, mdSent);
            sqlite3_bind_text16(insert, 4, kPendingText.utf16(), static_cast<int>(kPendingText.size() * 2), SQLITE_STATIC);
            sqlite3_bind_int(insert, 5, mssPending);
            sqlite3_bind_int64(insert, 6, numID);
            sqlite3_bind_int64(insert, 7, numID);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        confirmed = 0;
        state.ResumeTiming();
        sqlite3_bind_int(select, 1, mssPending);
        while (sqlite3_step(select) == SQLITE_ROW) {
            const auto loc = static_cast<Cardinal>(sqlite3_column_int64(select, 0));
            const auto to = static_cast<Cardinal>(sqlite3_column_int64(select, 1));
            const QString text = QString::fromUtf16(static_cast<const char16_t *>(sqlite3_column_text16(select, 2)),
                                                    sqlite3_column_bytes16(select, 2) / 2);
            auto job = std::make_shared<TSIPMJob>(
                [&](const TIdJobPtr &aJob) {
                    const auto *done = static_cast<const TOnlineJob *>(aJob.get());
                    if (aJob->ErrorCode() == 0)
                        answered.push_back({done->LocNumID, done->SerID, done->NumID, done->MsgTime});
                },
                0, loc, 4, to, StringToUtf8WithBOM(text), 0);
            if (!sender->AddJob(job)) {
                state.SkipWithError("the session refused a job");
                break;
            }
        }
        sqlite3_reset(select);
        PumpUntil([&] { return answered.size() == static_cast<size_t>(kPending); });
        storeAnswered();
        if (confirmed != kPending || !stored) {
            state.SkipWithError("a confirmation was not stored");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kPending);
    sender->SetStrStatus(QString());
    recipient->SetStrStatus(QString());
    sender.reset();
    recipient.reset();
    sqlite3_finalize(insert);
    sqlite3_finalize(select);
    sqlite3_finalize(confirm);
    sqlite3_close(db);
}

} // namespace

BENCHMARK(BM_SendPendingOurs)->Name("BM_SendPending1k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendPendingBaseline)->Name("BM_SendPending1k/baseline")->Unit(benchmark::kMillisecond);
