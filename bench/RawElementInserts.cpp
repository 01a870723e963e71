/*
 * Times catalogue element inserts made directly through the SQLite C API. The schema is the
 * store's own script split into statements; RawInsertElements runs them in a database in a
 * temporary directory, then sends the rows through one prepared INSERT inside a single
 * transaction. Rows are built once per count and shared by later calls.
 */
#include "RawElementInserts.h"

#include "SDK/UnitDBSystem.h"
#include "ZUD/Catalog/UnitCatalogStore.h"

#include <QTemporaryDir>

#include <map>

#include <sqlite3.h>

namespace {

void BindText(sqlite3_stmt *aStmt, int aIndex, const QString &aText)
{
    // SQLITE_STATIC makes SQLite keep the pointer without copying, so aText must live unchanged
    // until the step is done. The length counts bytes: 10 UTF-16 units pass 20.
    sqlite3_bind_text16(aStmt, aIndex, aText.utf16(), static_cast<int>(aText.size() * 2), SQLITE_STATIC);
}

} // namespace

QStringList RawCatalogSchema()
{
    QStringList script;
    {
        TStoreCatalogClient store; // makes the built-in script resource available
        LoadSQLScript(TStoreCatalogClient::ScriptResourceName(), true, script);
    }
    return SplitSQLScript(script).replaceInStrings(QStringLiteral(" COLLATE UNICASE"), QString());
}

bool RawInsertElements(benchmark::State *aState, const QStringList &aSchema, const std::vector<TRawElementRow> &aRows)
{
    auto pause = [aState] { if (aState) aState->PauseTiming(); };
    auto resume = [aState] { if (aState) aState->ResumeTiming(); };
    pause();
    QTemporaryDir dir;
    sqlite3 *db = nullptr;
    sqlite3_open(dir.filePath(QStringLiteral("raw.db")).toUtf8().constData(), &db);
    // The encoding can only be set before the first table exists, so this precedes the schema.
    sqlite3_exec(db, "PRAGMA encoding='UTF-16le'; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
    for (const QString &s : aSchema)
        sqlite3_exec(db, s.toUtf8().constData(), nullptr, nullptr, nullptr);
    resume();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO ELEMENTS (EL_ID, EL_CAT_ID, EL_NAME, EL_CONTENT, EL_DATE, EL_STATE) VALUES (?, ?, ?, ?, ?, ?)", -1, &stmt, nullptr);
    // A failed prepare leaves stmt null; the loop then binds nothing and the result is false.
    bool ok = stmt != nullptr;
    for (const TRawElementRow &r : aRows) {
        if (!ok)
            break;
        sqlite3_bind_int(stmt, 1, r.FElID);
        sqlite3_bind_int(stmt, 2, r.FCatID);
        BindText(stmt, 3, r.FName);
        BindText(stmt, 4, r.FContent);
        sqlite3_bind_int64(stmt, 5, 1700000000);
        sqlite3_bind_int(stmt, 6, 0);
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
    }
    // sqlite3_close refuses a connection that still has open statements.
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    pause();
    sqlite3_close(db);
    resume();
    return ok;
}

const std::vector<TRawElementRow> &CatalogBenchRows(int aCount)
{
    // Map nodes never move, so references handed out stay valid when another count is added.
    static std::map<int, std::vector<TRawElementRow>> made;
    std::vector<TRawElementRow> &r = made[aCount];
    if (r.empty()) {
        r.reserve(aCount);
        // For example, i = 8 gives id 1008, catalogue 5 and priority 1.
        for (int i = 0; i < aCount; ++i)
            r.push_back({1000 + i, i % 2 ? 3 : 5, QStringLiteral("Элемент каталога %1").arg(i),
                         QStringLiteral("<el_priority>%1</el_priority><descr>Описание элемента номер %2 с немного длинным текстом</descr>")
                             .arg(i % 7)
                             .arg(i)});
    }
    return r;
}
