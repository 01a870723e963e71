// 100 000 catalogue changes (element adds spread over 100 catalogue messages) received by
// a fresh client from the test server on loopback and stored to disk: subscription,
// receipt in acknowledged chunks, decoding, the batch and its last ids written in one
// transaction, and the changes applied to memory ("ours"); against prepared inserts of the
// same rows straight on the SQLite C API into a fresh file with the same tables
// ("baseline").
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
#include <QTimer>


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

// One receipt into a fresh folder; only the receipt counts when timed.
bool OursPass(benchmark::State *aState, quint16 aPort)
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
    session->OnSubscribeDelayTimer();
    PumpUntil([&] { return ready > 0; });
    pause();
    const bool complete = client->DBBridge()->ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM ELEMENTS"), 0) == kOps;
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

void BM_Ours(benchmark::State &aState)
{
    kyttest::TKytTestServer server;
    AddBenchUsers(server, {kUser}, kPassword);
    server.SetChunking(16384);
    const std::vector<TRow> &rows = Rows();
    for (int first = 0; first < kOps; first += kPerMessage) {
        std::vector<QByteArray> ops;
        for (int i = first; i < first + kPerMessage; ++i)
            ops.push_back(kyttest::catbuild::ElementOp(1, rows[i].FElID, rows[i].FCatID, rows[i].FName, rows[i].FContent));
        kyttest::PostCatalogMessage(server, kyttest::kCatalogMainType, kyttest::catbuild::Message(ops));
    }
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

} // namespace

BENCHMARK(BM_Ours)->Name("BM_CatalogReceipt100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Name("BM_CatalogReceipt100k/baseline")->Unit(benchmark::kMillisecond);
