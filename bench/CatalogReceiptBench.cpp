// 100 000 catalogue changes (element adds spread over 100 catalogue messages) received by
// a fresh client from the test server on loopback and stored to disk: subscription,
// receipt in acknowledged chunks, decoding, the batch and its last ids written in one
// transaction, the changes applied to memory and the write-ahead journal folded into the
// file ("ours"); against prepared inserts of the same rows straight on the SQLite C API into
// a fresh file with the same tables, whose commit folds the journal ("baseline").
//
// "BM_ReceiptMainThreadStall1M" receives 1 000 000 changes the same way once and reports the
// longest time the main thread did not get to its events meanwhile (counter "stall_ms"): a
// timer due every millisecond notes the longest gap between two of its runs.
#include "SDK/KYTHandler.h"
#include "SDK/UnitDBSystem.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/CatalogRcv.h"
#include "ZUD/Catalog/UnitCatalogClient.h"

#include "TestCatalogStore.h"
#include "TestServer.h"

#include "BenchSession.h"
#include "RawElementInserts.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTimer>


#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kOps = 100000;
constexpr int kPerMessage = 1000;
const QByteArray kPassword = "benchmark password";
constexpr Cardinal kUser = 2001;

using TRow = TRawElementRow;

const std::vector<TRow> &Rows()
{
    return CatalogBenchRows(kOps);
}

// The longest gap between two runs of a timer due every millisecond, less the millisecond.
class TStallMeter
{
public:
    TStallMeter()
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.callOnTimeout([this] {
            const qint64 now = FClock.nsecsElapsed();
            FLongest = std::max(FLongest, now - FLast);
            FLast = now;
        });
        FClock.start();
        FLast = 0;
        FTimer.start(1);
    }
    double LongestMs() const { return std::max<qint64>(0, FLongest - 1000000) / 1e6; }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    qint64 FLongest = 0;
};

// One receipt of aOps changes into a fresh folder; only the receipt counts when timed. With
// aStall the main thread's longest stall during the receipt is measured.
bool OursPass(benchmark::State *aState, quint16 aPort, int aOps = kOps, double *aStall = nullptr)
{
    auto pause = [aState] { if (aState) aState->PauseTiming(); };
    auto resume = [aState] { if (aState) aState->ResumeTiming(); };
    pause();
    int ready = 0;
    auto bus = std::make_unique<TKYTEvents>(nullptr);
    bus->SetOnKYTMessage([&](TComponent *, TMessage &aMsg) { ready += aMsg.Msg == RM_CATALOG_CLIENT_ONLINE_AND_READY; });
    auto dir = std::make_unique<QTemporaryDir>();
    auto client = std::make_unique<TBaseCatalogClient>();
    client->SetDbPath(dir->path());
    if (!client->OpenDB())
        return false;
    TOnlineClient *session = AcquireOnlineClient();
    session->AddClient(QStringLiteral("bench"), QStringLiteral("127.0.0.1"), aPort, true);
    session->SetUser(kUser, kPassword);
    auto rcv = std::make_unique<TKYTCatalogRcv>();
    rcv->SetCatalogClient(client.get());
    rcv->CatalogTypeNeeded(cgtMain);
    session->SetStrStatus(QStringLiteral("OnLine"));
    PumpUntil([&] { return session->IsOnline(); });
    resume();
    std::unique_ptr<TStallMeter> meter;
    if (aStall)
        meter = std::make_unique<TStallMeter>();
    session->OnSubscribeDelayTimer();
    PumpUntil([&] { return ready > 0; });
    if (aStall)
        *aStall = meter->LongestMs();
    // The worker folds the journal after "ready"; the baseline's commit does it: counted on
    // both sides. This waits for the worker's fold, or makes it when the worker is not there yet.
    client->DBBridge()->Checkpoint();
    pause();
    const bool complete = client->DBBridge()->ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM ELEMENTS"), 0) == aOps;
    session->SetStrStatus(QString());
    rcv.reset();
    ReleaseOnlineClient();
    DoneOnlineClient();
    client.reset();
    dir.reset();
    bus.reset();
    resume();
    return complete;
}

void PostRows(kyttest::TKytTestServer &aServer, const std::vector<TRow> &aRows)
{
    for (size_t first = 0; first < aRows.size(); first += kPerMessage) {
        std::vector<QByteArray> ops;
        for (size_t i = first; i < first + kPerMessage && i < aRows.size(); ++i)
            ops.push_back(kyttest::catbuild::ElementOp(1, aRows[i].FElID, aRows[i].FCatID, aRows[i].FName, aRows[i].FContent));
        kyttest::PostCatalogMessage(aServer, kyttest::kCatalogMainType, kyttest::catbuild::Message(ops));
    }
}

void BM_Ours(benchmark::State &aState)
{
    kyttest::TKytTestServer server;
    AddBenchUsers(server, {kUser}, kPassword);
    server.SetChunking(16384);
    PostRows(server, Rows());
    if (!server.Start()) {
        aState.SkipWithError("test server did not start");
        return;
    }
    if (!OursPass(nullptr, server.Port())) {
        aState.SkipWithError("not every change was stored");
        return;
    }
    for (auto _ : aState)
        if (!OursPass(&aState, server.Port())) {
            aState.SkipWithError("not every change was stored");
            return;
        }
    aState.SetItemsProcessed(aState.iterations() * kOps);
    server.Stop();
}

void BM_Baseline(benchmark::State &aState)
{
    const QStringList statements = RawCatalogSchema();
    if (!RawInsertElements(nullptr, statements, Rows())) {
        aState.SkipWithError("insert failed");
        return;
    }
    for (auto _ : aState)
        if (!RawInsertElements(&aState, statements, Rows())) {
            aState.SkipWithError("insert failed");
            return;
        }
    aState.SetItemsProcessed(aState.iterations() * kOps);
}

void BM_ReceiptMainThreadStall(benchmark::State &aState)
{
    constexpr int kStallOps = 1000000;
    kyttest::TKytTestServer server;
    AddBenchUsers(server, {kUser}, kPassword);
    server.SetChunking(16384);
    PostRows(server, CatalogBenchRows(kStallOps));
    if (!server.Start()) {
        aState.SkipWithError("test server did not start");
        return;
    }
    double longest = 0;
    for (auto _ : aState) {
        double stall = 0;
        if (!OursPass(&aState, server.Port(), kStallOps, &stall)) {
            aState.SkipWithError("not every change was stored");
            return;
        }
        longest = std::max(longest, stall);
    }
    aState.counters["stall_ms"] = longest;
    server.Stop();
}

} // namespace

BENCHMARK(BM_Ours)->Name("BM_CatalogReceipt100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Name("BM_CatalogReceipt100k/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptMainThreadStall)
    ->Name("BM_ReceiptMainThreadStall1M")
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(0)
    ->Iterations(1)
    ->Repetitions(1);
