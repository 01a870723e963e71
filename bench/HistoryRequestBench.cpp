// The history request of a session after a restart, with 1000 messages handed over before the
// crash and waiting for their fate in a history of 100000 messages ("ours"): the store finds
// the time to ask from (the newest message the server gave, and the oldest hand-over mark when
// it is earlier, with the highest handed row the request covers) and makes the request. The
// baseline asks from the newest message the server gave alone, found with one indexed range
// query, and makes the same request. Both run on the same database through the same bridge;
// filling it is outside the timed region.
#include "BenchSession.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTJobs.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Messages/Data/MsgController.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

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
    Cardinal since = 0;
    for (auto _ : state) {
        Cardinal handedUpTo = 0;
        since = store->DBHistorySince(handedUpTo);
        std::shared_ptr<TGroupOfJobs> request = store->MakeHistoryRequest(since);
        benchmark::DoNotOptimize(request);
        benchmark::DoNotOptimize(handedUpTo);
    }
    if (since != kRequestFirstDate + kRequestHistory - kRequestHanded + 1)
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
    TMsgController *store = AcquireMsgController();
    store->SetBridge(db.History.Bridge());
    store->SetCurrentUserID(kRequestUser);
    TADOSimpleBridge *bridge = db.History.Bridge();
    for (auto _ : state) {
        Cardinal since = 0;
        {
            THistoryDBGuard guard;
            since = static_cast<Cardinal>(
                bridge->ExecuteGetOneInt(QStringLiteral("SELECT COALESCE(MAX(MSG_DATE), 0) FROM MSGS WHERE MSG_SER_ID>0"), 0));
        }
        std::shared_ptr<TGroupOfJobs> request = store->MakeHistoryRequest(since);
        benchmark::DoNotOptimize(request);
    }
    store->SetBridge(nullptr);
    ReleaseMsgController();
}

} // namespace

BENCHMARK(BM_HistoryRequestOurs)->Name("BM_HistoryRequestAfterRestart/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryRequestBaseline)->Name("BM_HistoryRequestAfterRestart/baseline")->Unit(benchmark::kMicrosecond);
