// The phone window's call list opening on 100 000 stored calls: the first page of 20 with
// its names and result texts (the list activated again, which reloads it), against the bare statement with LIMIT 20
// stepped on a raw SQLite connection to the same file, the rows read alike.
#include "SDK/UnitDbBridges.h"
#include "ZUD/Telephony/Data/HistoryCalls.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

namespace {

constexpr int kCallRows = 100000;

struct TCallHistoryData
{
    TCallHistoryData()
    {
        FileName = Dir.filePath(QStringLiteral("history.db"));
        Bridge = std::make_unique<TADOSimpleBridge>(FileName);
        Bridge->TryOpenDB(false);
        Bridge->ExecuteSQL(QStringLiteral("CREATE TABLE SIPCALLS (SC_ID INTEGER NOT NULL, SC_ELID INTEGER, SC_CATID INTEGER, SC_OUT1 INTEGER, "
                                          "SC_STATUS INTEGER, SC_DATE INTEGER, SC_DURATION INTEGER, SC_NAME VARCHAR(255), "
                                          "SC_NUMBER VARCHAR(255), SC_NUMBER7 VARCHAR(255), SC_SYNCSTATE INTEGER, SC_SENDSTATE INTEGER, "
                                          "CONSTRAINT SIPCALLSKEYS PRIMARY KEY (SC_ID))"));
        Bridge->StartTransaction();
        for (int i = 0; i < kCallRows; ++i)
            Bridge->ExecuteSQL(QStringLiteral("INSERT INTO SIPCALLS VALUES (?, 0, 0, ?, ?, ?, ?, ?, ?, ?, ?, 0)"), QString(),
                               TSQLParams{i + 1, i % 2, i % 7 == 0 ? 486 : 0, 1600000000 + i * 60, i % 3 ? 0 : 125,
                                          QStringLiteral("Абонент %1").arg(i % 500), QStringLiteral("8495%1").arg(i, 7, 10, QLatin1Char('0')),
                                          QStringLiteral("%1").arg(i, 7, 10, QLatin1Char('0')), i % 50 == 0 ? 3 : 1});
        Bridge->CommitTransaction();
        // The list's own index comes with its first use.
        THistoryCalls warm;
        warm.SetBridge(Bridge.get());
    }
    QTemporaryDir Dir;
    QString FileName;
    std::unique_ptr<TADOSimpleBridge> Bridge;
};

TCallHistoryData &Data()
{
    static TCallHistoryData data; // built once for both sides
    return data;
}

void BM_CallHistoryPage100k(benchmark::State &aState)
{
    TCallHistoryData &data = Data();
    THistoryCalls calls;
    calls.SetBridge(data.Bridge.get());
    for (auto _ : aState) {
        // The list opened again: its first page read.
        calls.SetActive(false);
        calls.SetActive(true);
        QString texts;
        for (const TCallHistoryRec &r : calls.Rows())
            texts += r.Name + r.Number + CallResultText(r);
        benchmark::DoNotOptimize(texts);
        if (calls.Rows().size() != 20)
            aState.SkipWithError("the first page is not 20 rows");
    }
}
BENCHMARK(BM_CallHistoryPage100k)->Name("BM_CallHistoryPage100k/ours")->Unit(benchmark::kMicrosecond);

void BM_CallHistoryPage100kBare(benchmark::State &aState)
{
    TCallHistoryData &data = Data();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(data.FileName.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (auto _ : aState) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM SIPCALLS WHERE SC_SYNCSTATE<2 ORDER BY SC_ID DESC LIMIT 20", -1, &stmt, nullptr);
        QString texts;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            texts += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 7))) +
                     QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 8)));
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(texts);
    }
    sqlite3_close(db);
}
BENCHMARK(BM_CallHistoryPage100kBare)->Name("BM_CallHistoryPage100k/baseline")->Unit(benchmark::kMicrosecond);

} // namespace
