// 100 000 received catalogue operations (element adds spread over 100 messages) decoded,
// merged and written into a fresh catalogue database in one transaction by the catalogue
// store ("ours"), against prepared inserts of the same rows straight on the SQLite C API
// ("baseline") into a fresh file with the same tables.
#include "ZUD/Catalog/UnitCatalogStore.h"
#include "tests/ZUD/Catalog/CatalogMsgBuilder.h"

#include "SDK/UnitDBSystem.h"
#include "SDK/UnitDbBridges.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <sqlite3.h>

#include <memory>
#include <vector>

namespace {

constexpr int kOps = 100000;
constexpr int kPerMessage = 1000;
constexpr Cardinal kDate = 1700000000u;
// Passes per measured iteration: one is too short a sample on a busy machine.
constexpr int kPasses = 3;

struct TRow
{
    int FElID;
    int FCatID;
    QString FName;
    QString FContent;
};

const std::vector<TRow> &Rows()
{
    static const std::vector<TRow> rows = [] {
        std::vector<TRow> r;
        r.reserve(kOps);
        for (int i = 0; i < kOps; ++i)
            r.push_back({1000 + i, i % 2 ? 3 : 5, QStringLiteral("Элемент каталога %1").arg(i),
                         QStringLiteral("<el_priority>%1</el_priority><descr>Описание элемента номер %2 с немного длинным текстом</descr>").arg(i % 7).arg(i)});
        return r;
    }();
    return rows;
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

void BindText(sqlite3_stmt *aStmt, int aIndex, const QString &aText)
{
    sqlite3_bind_text16(aStmt, aIndex, aText.utf16(), static_cast<int>(aText.size() * 2), SQLITE_STATIC);
}

bool BaselinePass(benchmark::State *aState, const QStringList &aStatements)
{
    auto pause = [aState] { if (aState) aState->PauseTiming(); };
    auto resume = [aState] { if (aState) aState->ResumeTiming(); };
    pause();
    QTemporaryDir dir;
    sqlite3 *db = nullptr;
    sqlite3_open(dir.filePath(QStringLiteral("raw.db")).toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA encoding='UTF-16le'; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
    for (const QString &s : aStatements)
        sqlite3_exec(db, s.toUtf8().constData(), nullptr, nullptr, nullptr);
    resume();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO ELEMENTS (EL_ID, EL_CAT_ID, EL_NAME, EL_CONTENT, EL_DATE, EL_STATE) VALUES (?, ?, ?, ?, ?, ?)", -1, &stmt, nullptr);
    bool ok = stmt != nullptr;
    for (const TRow &r : Rows()) {
        if (!ok)
            break;
        sqlite3_bind_int(stmt, 1, r.FElID);
        sqlite3_bind_int(stmt, 2, r.FCatID);
        BindText(stmt, 3, r.FName);
        BindText(stmt, 4, r.FContent);
        sqlite3_bind_int64(stmt, 5, kDate);
        sqlite3_bind_int(stmt, 6, 0);
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    pause();
    sqlite3_close(db);
    resume();
    return ok;
}

void BM_Baseline(benchmark::State &aState)
{
    QStringList script;
    {
        TStoreCatalogClient store; // makes the built-in script resource available
        LoadSQLScript(TStoreCatalogClient::ScriptResourceName(), true, script);
    }
    // The raw inserts cannot name the collation without registering it; a plain one is as fast.
    const QStringList statements = SplitSQLScript(script).replaceInStrings(QStringLiteral(" COLLATE UNICASE"), QString());
    if (!BaselinePass(nullptr, statements)) {
        aState.SkipWithError("insert failed");
        return;
    }
    for (auto _ : aState)
        for (int pass = 0; pass < kPasses; ++pass)
            if (!BaselinePass(&aState, statements)) {
                aState.SkipWithError("insert failed");
                return;
            }
    aState.SetItemsProcessed(aState.iterations() * kPasses * kOps);
}

} // namespace

BENCHMARK(BM_Ours)->Name("BM_CatalogStore100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Name("BM_CatalogStore100k/baseline")->Unit(benchmark::kMillisecond);
