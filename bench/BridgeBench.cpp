// Writing 100 000 message rows in one transaction: through the SQL builder and the bridge
// ("ours") against prepared inserts straight on the SQLite C API ("baseline"), both into a
// fresh file with the same schema and settings.
#include "SDK/UnitDbBridges.h"
#include "TCPClient/UnitSQLBuilder.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <sqlite3.h>

#include <memory>
#include <vector>

namespace {

constexpr int kRows = 100000;
// Transactions per measured iteration: one is too short a sample on a busy machine, and a
// fixed iteration count would change the benchmark's name.
constexpr int kPasses = 4;

const char kSchema[] =
    "CREATE TABLE MESSAGES ("
    " MSG_SERID INTEGER NOT NULL, MSG_NUMID INTEGER NOT NULL, MSG_USERID INTEGER NOT NULL,"
    " MSG_DATE INTEGER NOT NULL DEFAULT 0, MSG_FLAG_NEW INTEGER NOT NULL DEFAULT 0,"
    " MSG_SUBJECT TEXT COLLATE UNICASE, MSG_TEXT TEXT COLLATE UNICASE, MSG_ATTACH BLOB,"
    " OPERATION_INCREMENT_ID INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (MSG_SERID, MSG_NUMID));"
    "CREATE INDEX IX_MESSAGES_USER ON MESSAGES (MSG_USERID, MSG_DATE)";

struct TRow
{
    int FSerID;
    int FNumID;
    int FUserID;
    Cardinal FDate;
    int FFlagNew;
    QString FSubject;
    QString FText;
    QByteArray FAttach;
    int FIncrement;
};

const std::vector<TRow> &Rows()
{
    static const std::vector<TRow> rows = [] {
        std::vector<TRow> r;
        r.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            QByteArray attach;
            if (i % 10 == 0)
                attach = QByteArray(64 + i % 200, static_cast<char>(i));
            r.push_back({1 + i % 3, i, 10000 + (i * 7919) % 5000, 1700000000u + static_cast<Cardinal>(i) * 13u, i % 2,
                         QStringLiteral("Тема %1").arg(i % 97),
                         QStringLiteral("Добрый день! Сообщение номер %1, в нём немного текста для настоящей длины строки, как в переписке.").arg(i), attach,
                         i + 1});
        }
        return r;
    }();
    return rows;
}

// The same file settings the bridge uses for a new file.
void PrepareRawFile(sqlite3 *aDB)
{
    sqlite3_exec(aDB, "PRAGMA encoding='UTF-16le'; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
}

void BindText(sqlite3_stmt *aStmt, int aIndex, const QString &aText)
{
    sqlite3_bind_text16(aStmt, aIndex, aText.utf16(), static_cast<int>(aText.size() * 2), SQLITE_STATIC);
}

// The raw inserts cannot name the collation without registering it; a plain one is as fast.
QString RawSchema()
{
    return QString::fromLatin1(kSchema).replace(QStringLiteral(" COLLATE UNICASE"), QString());
}

// One transaction of all rows into a new file; false (with the benchmark told) on a failure.
// Both sides time the same steps: from the start of the transaction to its commit. Making
// the file before and closing and removing it after are outside the timing on both.
bool OursPass(benchmark::State &aState, const std::vector<TRow> &aRows)
{
    aState.PauseTiming();
    auto dir = std::make_unique<QTemporaryDir>();
    auto bridge = std::make_unique<TADOSimpleBridge>(dir->filePath(QStringLiteral("ours.db")));
    if (!bridge->TryOpenDB(false) || !bridge->ExecuteSQL(QString::fromLatin1(kSchema))) {
        aState.SkipWithError("cannot create the database");
        aState.ResumeTiming();
        return false;
    }
    aState.ResumeTiming();
    bool ok = true;
    bridge->StartTransaction();
    for (const TRow &r : aRows) {
        TSQLBuilder b(QStringLiteral("MESSAGES"));
        TSQLFieldValueList &v = b.values();
        v.put(QStringLiteral("MSG_SERID"), r.FSerID);
        v.put(QStringLiteral("MSG_NUMID"), r.FNumID);
        v.put(QStringLiteral("MSG_USERID"), r.FUserID);
        v.put(QStringLiteral("MSG_DATE"), r.FDate);
        v.put(QStringLiteral("MSG_FLAG_NEW"), r.FFlagNew);
        v.put(QStringLiteral("MSG_SUBJECT"), r.FSubject);
        v.put(QStringLiteral("MSG_TEXT"), r.FText);
        if (r.FAttach.isEmpty())
            v.putNull(QStringLiteral("MSG_ATTACH"));
        else
            v.putBlob(QStringLiteral("MSG_ATTACH"), r.FAttach);
        v.put(QStringLiteral("OPERATION_INCREMENT_ID"), r.FIncrement);
        if (!bridge->ExecuteSQL(b.getInsert())) {
            aState.SkipWithError("insert failed");
            ok = false;
            break;
        }
    }
    if (ok && !bridge->CommitTransaction()) {
        aState.SkipWithError("commit failed");
        ok = false;
    }
    aState.PauseTiming();
    if (ok && bridge->ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM MESSAGES"), 0) != kRows) {
        aState.SkipWithError("rows missing");
        ok = false;
    }
    bridge.reset();
    dir.reset();
    aState.ResumeTiming();
    return ok;
}

bool BaselinePass(benchmark::State &aState, const std::vector<TRow> &aRows, const QString &aSchema)
{
    aState.PauseTiming();
    auto dir = std::make_unique<QTemporaryDir>();
    sqlite3 *db = nullptr;
    sqlite3_open(dir->filePath(QStringLiteral("raw.db")).toUtf8().constData(), &db);
    PrepareRawFile(db);
    sqlite3_exec(db, aSchema.toUtf8().constData(), nullptr, nullptr, nullptr);
    aState.ResumeTiming();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO MESSAGES (MSG_SERID, MSG_NUMID, MSG_USERID, MSG_DATE, MSG_FLAG_NEW, MSG_SUBJECT, MSG_TEXT, MSG_ATTACH, OPERATION_INCREMENT_ID)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &stmt, nullptr);
    bool ok = true;
    for (const TRow &r : aRows) {
        sqlite3_bind_int(stmt, 1, r.FSerID);
        sqlite3_bind_int(stmt, 2, r.FNumID);
        sqlite3_bind_int(stmt, 3, r.FUserID);
        sqlite3_bind_int64(stmt, 4, r.FDate);
        sqlite3_bind_int(stmt, 5, r.FFlagNew);
        BindText(stmt, 6, r.FSubject);
        BindText(stmt, 7, r.FText);
        if (r.FAttach.isEmpty())
            sqlite3_bind_null(stmt, 8);
        else
            sqlite3_bind_blob(stmt, 8, r.FAttach.constData(), static_cast<int>(r.FAttach.size()), SQLITE_STATIC);
        sqlite3_bind_int(stmt, 9, r.FIncrement);
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            aState.SkipWithError("insert failed");
            ok = false;
            break;
        }
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    if (ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        aState.SkipWithError("commit failed");
        ok = false;
    }
    aState.PauseTiming();
    sqlite3_close(db);
    dir.reset();
    aState.ResumeTiming();
    return ok;
}

void BM_Ours(benchmark::State &aState)
{
    const std::vector<TRow> &rows = Rows();
    for (auto _ : aState)
        for (int pass = 0; pass < kPasses; ++pass)
            if (!OursPass(aState, rows))
                return;
    aState.SetItemsProcessed(aState.iterations() * kPasses * kRows);
}

void BM_Baseline(benchmark::State &aState)
{
    const std::vector<TRow> &rows = Rows();
    const QString schema = RawSchema();
    for (auto _ : aState)
        for (int pass = 0; pass < kPasses; ++pass)
            if (!BaselinePass(aState, rows, schema))
                return;
    aState.SetItemsProcessed(aState.iterations() * kPasses * kRows);
}

} // namespace

BENCHMARK(BM_Ours)->Name("BM_BridgeInsert100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Name("BM_BridgeInsert100k/baseline")->Unit(benchmark::kMillisecond);
