// The history request of a session after a restart, with 1000 messages handed over before the
// crash and waiting for their fate in a history of 100000 messages. Both sides find the same
// answer, the time to ask from (the newest date of a message the server gave, or the oldest
// hand-over mark of a waiting row when that is earlier) and the highest waiting row the
// request covers, and make the same request.
// "ours": TMsgController::DBHistorySince: while rows wait, the oldest mark is the answer (a
// mark is the newest server time stored when its row left), found by a seek at the start of
// its range of the store's index of unsent rows, and the highest waiting row by a seek at the
// top of the key's range of unsent rows.
// "baseline": what an SQLite user writes who has this question to answer: a partial index for
// each part (the dates of the server's rows, the marks and the numbers of the waiting rows),
// made with the database, and each part a seek to an end of its index (named in the query, so
// that the planner cannot walk another); the three parts in one statement, the smaller of the
// two times taken.
// Both run on databases filled alike through the same bridge; filling and indexing are outside
// the timed region.
#include "BenchSession.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTJobs.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Messages/Data/MsgController.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>

namespace {

constexpr int kRequestHistory = 100000;
constexpr int kRequestHanded = 1000;
constexpr Cardinal kRequestUser = 2401;
constexpr Cardinal kRequestFirstDate = 1700000000;

// The user's history database: the messages exchanged with fifty people, then the messages
// written last and handed over, each marked with the newest server time of its hand-over.
struct THandedHistory
{
    THandedHistory()
    {
        Opened = History.OnUserChanged(Dir.path(), kRequestUser, false);
        if (!Opened)
            return;
        TADOSimpleBridge *b = History.Bridge();
        const QString insert = QStringLiteral(
            "INSERT INTO MSGS (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT, MSG_SERSTATUS, "
            "MSG_SERMODSTATUS, INCREMENT_ID, OPERATION_INCREMENT_ID) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        const QString text = QStringLiteral("Сообщение обычной длины из истории переписки");
        bool duplicate = false;
        const bool batch = b->StartTransaction();
        for (int i = 1; i <= kRequestHistory; ++i)
            b->ExecuteSQLC(insert, duplicate,
                           {7, i, qint64(3000 + i % 50), 1 + i % 2, qint64(kRequestFirstDate + i), text, mssRead,
                            qint64(kRequestFirstDate + i), i, i});
        const Cardinal newest = kRequestFirstDate + kRequestHistory;
        for (int i = 1; i <= kRequestHanded; ++i)
            b->ExecuteSQLC(insert, duplicate,
                           {0, kRequestHistory + i, qint64(3000 + i % 50), mdSent, qint64(newest + 60 + i), text, mssPending,
                            qint64(newest - kRequestHanded + i), kRequestHistory + i, kRequestHistory + i});
        if (batch)
            b->CommitTransaction();
        Opened = b->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM MSGS"), 0) == kRequestHistory + kRequestHanded;
    }
    QTemporaryDir Dir;
    THistoryDatabase History;
    bool Opened = false;
};

void BM_HistoryRequestOurs(benchmark::State &state)
{
    THandedHistory db;
    if (!db.Opened) {
        state.SkipWithError("cannot fill the history database");
        return;
    }
    TMsgController *store = AcquireMsgController();
    store->SetBridge(db.History.Bridge());
    store->SetCurrentUserID(kRequestUser);
    Cardinal since = 0, handedUpTo = 0;
    for (auto _ : state) {
        since = store->DBHistorySince(handedUpTo);
        std::shared_ptr<TGroupOfJobs> request = store->MakeHistoryRequest(since);
        benchmark::DoNotOptimize(request);
        benchmark::DoNotOptimize(handedUpTo);
    }
    if (since != kRequestFirstDate + kRequestHistory - kRequestHanded + 1 ||
        handedUpTo != static_cast<Cardinal>(kRequestHistory + kRequestHanded))
        state.SkipWithError("the request does not reach back to the oldest handed row");
    store->SetBridge(nullptr);
    ReleaseMsgController();
}

void BM_HistoryRequestBaseline(benchmark::State &state)
{
    THandedHistory db;
    if (!db.Opened) {
        state.SkipWithError("cannot fill the history database");
        return;
    }
    TADOSimpleBridge *bridge = db.History.Bridge();
    const QString waiting = QStringLiteral("MSG_SER_ID=0 AND MSG_SERSTATUS=%1 AND MSG_SERMODSTATUS>%2").arg(mssPending).arg(kNotHandedOver);
    if (!bridge->ExecuteSQL(QStringLiteral("CREATE INDEX BASE_SERVER_DATES ON MSGS (MSG_DATE) WHERE MSG_SER_ID>0")) ||
        !bridge->ExecuteSQL(QStringLiteral("CREATE INDEX BASE_WAITING_MARKS ON MSGS (MSG_SERMODSTATUS) WHERE ") + waiting) ||
        !bridge->ExecuteSQL(QStringLiteral("CREATE INDEX BASE_WAITING_NUMBERS ON MSGS (MSG_NUM_ID) WHERE ") + waiting)) {
        state.SkipWithError("cannot index the history database");
        return;
    }
    TMsgController *store = AcquireMsgController();
    store->SetBridge(bridge);
    store->SetCurrentUserID(kRequestUser);
    const QString sql = QStringLiteral("SELECT (SELECT MAX(MSG_DATE) FROM MSGS INDEXED BY BASE_SERVER_DATES WHERE MSG_SER_ID>0), "
                                       "(SELECT MIN(MSG_SERMODSTATUS) FROM MSGS INDEXED BY BASE_WAITING_MARKS WHERE %1), "
                                       "(SELECT MAX(MSG_NUM_ID) FROM MSGS INDEXED BY BASE_WAITING_NUMBERS WHERE %1)")
                            .arg(waiting);
    Cardinal since = 0, handedUpTo = 0;
    for (auto _ : state) {
        {
            THistoryDBGuard guard;
            bridge->ForEachRow(sql, {}, [&](const TBridgeRow &aRow) {
                since = aRow.GetCardinalField(0);
                handedUpTo = 0;
                if (aRow.GetCardinalField(1) > 0) {
                    since = std::min(since, aRow.GetCardinalField(1));
                    handedUpTo = aRow.GetCardinalField(2);
                }
                return false;
            });
        }
        std::shared_ptr<TGroupOfJobs> request = store->MakeHistoryRequest(since);
        benchmark::DoNotOptimize(request);
        benchmark::DoNotOptimize(handedUpTo);
    }
    if (since != kRequestFirstDate + kRequestHistory - kRequestHanded + 1 ||
        handedUpTo != static_cast<Cardinal>(kRequestHistory + kRequestHanded))
        state.SkipWithError("the baseline's answer is not the store's");
    store->SetBridge(nullptr);
    ReleaseMsgController();
}

} // namespace

BENCHMARK(BM_HistoryRequestOurs)->Name("BM_HistoryRequestAfterRestart/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryRequestBaseline)->Name("BM_HistoryRequestAfterRestart/baseline")->Unit(benchmark::kMicrosecond);
