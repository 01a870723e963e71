// 100 000 received catalogue operations (element adds spread over 100 messages) decoded,
// merged and written into a fresh catalogue database in one transaction by the catalogue
// store ("ours"), against prepared inserts of the same rows straight on the SQLite C API
// ("baseline") into a fresh file with the same tables.
#include "ZUD/Catalog/UnitCatalogStore.h"
#include "tests/ZUD/Catalog/CatalogMsgBuilder.h"

#include "SDK/UnitDBSystem.h"
#include "SDK/UnitDbBridges.h"

#include "RawElementInserts.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>


#include <memory>
#include <vector>

namespace {

constexpr int kOps = 100000;
constexpr int kPerMessage = 1000;
constexpr Cardinal kDate = 1700000000u;
// Passes per measured iteration: one is too short a sample on a busy machine.
constexpr int kPasses = 3;

using TRow = TRawElementRow;

const std::vector<TRow> &Rows()
{
    return CatalogBenchRows(kOps);
}

const std::vector<QByteArray> &Messages()
{
    static const std::vector<QByteArray> messages = [] {
        std::vector<QByteArray> m;
        const std::vector<TRow> &rows = Rows();
        for (int first = 0; first < kOps; first += kPerMessage) {
            QByteArray msg = catmsg::Message({});
            for (int i = first; i < first + kPerMessage; ++i)
                msg += catmsg::ElementOp(1, rows[i].FElID, rows[i].FCatID, rows[i].FName, rows[i].FContent);
            m.push_back(msg);
        }
        return m;
    }();
    return messages;
}

// One pass: a fresh database, every message decoded, the batch stored. Only decoding and
// storing count when timed.
bool OursPass(benchmark::State *aState)
{
    auto pause = [aState] { if (aState) aState->PauseTiming(); };
    auto resume = [aState] { if (aState) aState->ResumeTiming(); };
    pause();
    auto dir = std::make_unique<QTemporaryDir>();
    auto store = std::make_unique<TStoreCatalogClient>();
    store->SetDbPath(dir->path());
    if (!store->DBBridge()->TryOpenDB(false))
        return false;
    resume();
    Cardinal num = 1;
    for (const QByteArray &m : Messages())
        store->AddMsg(1, num++, kDate, 1006, m.constData(), static_cast<int>(m.size()));
    int stored = 0;
    const bool ok = store->StoreBatch(&stored) && stored == kOps;
    store->NotifyCashAndClearStoredList();
    // Closing the file and removing the folder are left out, as for the baseline.
    pause();
    const bool complete = ok && store->DBBridge()->ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM ELEMENTS"), 0) == kOps;
    store.reset();
    dir.reset();
    resume();
    return complete;
}

void BM_Ours(benchmark::State &aState)
{
    // One pass takes longer than a benchmark's default sample, so the measurement would be
    // a single cold pass (fresh heap, first-touch page faults); one untimed pass first
    // makes both sides measure warm passes.
    if (!OursPass(nullptr)) {
        aState.SkipWithError("not every operation was stored");
        return;
    }
    for (auto _ : aState)
        for (int pass = 0; pass < kPasses; ++pass)
            if (!OursPass(&aState)) {
                aState.SkipWithError("not every operation was stored");
                return;
            }
    aState.SetItemsProcessed(aState.iterations() * kPasses * kOps);
}

void BM_Baseline(benchmark::State &aState)
{
    const QStringList statements = RawCatalogSchema();
    if (!RawInsertElements(nullptr, statements, Rows())) {
        aState.SkipWithError("insert failed");
        return;
    }
    for (auto _ : aState)
        for (int pass = 0; pass < kPasses; ++pass)
            if (!RawInsertElements(&aState, statements, Rows())) {
                aState.SkipWithError("insert failed");
                return;
            }
    aState.SetItemsProcessed(aState.iterations() * kPasses * kOps);
}

} // namespace

BENCHMARK(BM_Ours)->Name("BM_CatalogStore100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Name("BM_CatalogStore100k/baseline")->Unit(benchmark::kMillisecond);
