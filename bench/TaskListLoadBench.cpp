// The user's task list loaded from his history database: 20,000 rows of TASKS read by the
// task controller into its records, each with its status name and image name as the list
// shows them ("ours"). The baseline reads the same rows and columns (the whole record the
// list keeps, the lists of people as ids) with one raw prepared sqlite3 SELECT through a
// page cache of the program's size into plain structs. Making the database is outside the
// timed region.
#include "BenchSession.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Tasks/Data/ControlTasks.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kTaskRows = 20000;
constexpr Integer kTaskBenchUser = 2402;

struct TTaskBenchDB
{
    TTaskBenchDB()
    {
        Opened = History.OnUserChanged(Dir.path(), kTaskBenchUser, false);
        TADOSimpleBridge *b = History.Bridge();
        EnsureTaskTables(*b);
        b->StartTransaction();
        for (int i = 1; i <= kTaskRows; ++i) {
            bool dup = false;
            b->ExecuteSQLC(QStringLiteral("INSERT INTO TASKS (TASK_SERID, TASK_NUMID, TASK_IS_NEW, TASK_PRIORITY, "
                                          "TASK_DATE_CREATED, TASK_DATE_MODIFY, TASK_DATE_END, TASK_SUBJECT, "
                                          "TASK_SENDER_ID, TASK_CUSTOMER_ID, TASK_EXECUTOR_ID, TASK_STATE, TASK_STATUS, "
                                          "TASK_SPECTATORS) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                           dup,
                           {7, i, i % 2, 1 + i % 3, 1700000000 + i, 1700100000 + i, i % 10 ? 1800000000 : 0,
                            QStringLiteral("Задача номер %1: подготовить отчёт для отдела").arg(i), 1000 + i % 50,
                            1000 + i % 50, kTaskBenchUser, i % 4, 80 + (i * 7) % 140, QStringLiteral("1001,1002")});
        }
        b->CommitTransaction();
    }
    QTemporaryDir Dir;
    THistoryDatabase History;
    bool Opened = false;
};

void BM_TaskListLoad20k_ours(benchmark::State &state)
{
    QTemporaryDir logDir;
    TBenchMainLog log(logDir);
    TTaskBenchDB db; // made and ended while the program's sets are installed
    TControlTasks tasks;
    tasks.SetCurrentUserID(kTaskBenchUser);
    tasks.SetHistoryBridge(db.History.Bridge());
    for (auto _ : state) {
        tasks.LoadTasks();
        qsizetype total = 0;
        for (int i = 0; i < tasks.Tasks().Count(); ++i) {
            const TTaskMsg &t = *tasks.Tasks().Item(i);
            total += GetTaskStatusName(t.Status()).size() + GetTaskStatusImageName(t).size();
        }
        benchmark::DoNotOptimize(total);
        if (tasks.Tasks().Count() != kTaskRows)
            state.SkipWithError("the tasks were not loaded");
    }
    tasks.SetHistoryBridge(nullptr);
}
BENCHMARK(BM_TaskListLoad20k_ours)->Name("BM_TaskListLoad20k/ours")->Unit(benchmark::kMillisecond);

// The record the list keeps of a task: every column of its row, the two lists of people
// (spectators, those who turned its notices off) as ids.
struct TPlainTaskRow
{
    qint64 Numbers[28] = {};
    QString Subject, Categories, Keywords;
    std::vector<int> Spectators, WatchOff;
    qint64 DateRemind = 0, Attention = 0, RemindAck = 0;
};

std::vector<int> PlainIdList(QStringView aText)
{
    std::vector<int> ids;
    for (const QStringView part : aText.tokenize(u',')) {
        bool ok = false;
        const int id = part.trimmed().toInt(&ok);
        if (ok && id > 0 && std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    return ids;
}

QString PlainText(sqlite3_stmt *aRow, int aColumn)
{
    return QString(reinterpret_cast<const QChar *>(sqlite3_column_text16(aRow, aColumn)), sqlite3_column_bytes16(aRow, aColumn) / 2);
}

void BM_TaskListLoad20k_baseline(benchmark::State &state)
{
    TTaskBenchDB db; // made and ended while the program's sets are installed
    const int cacheSize = db.History.Bridge()->ExecuteGetOneInt(QStringLiteral("PRAGMA cache_size"), -2000);
    const QByteArray cache = QByteArrayLiteral("PRAGMA cache_size=") + QByteArray::number(cacheSize);
    sqlite3 *raw = nullptr;
    sqlite3_open(db.History.GetHistoryDBFileName().toUtf8().constData(), &raw);
    sqlite3_exec(raw, cache.constData(), nullptr, nullptr, nullptr);
    sqlite3_stmt *select = nullptr;
    sqlite3_prepare_v2(raw,
                       "SELECT TASK_SERID, TASK_NUMID, TASK_IS_NEW, TASK_IS_MY, TASK_RIGHTS, TASK_PRIORITY, TASK_DATE_REMIND, "
                       "TASK_DATE_READ, TASK_DATE_CREATED, TASK_DATE_MODIFY, TASK_DATE_START, TASK_DATE_END, TASK_CATEGORY_ID, "
                       "TASK_ASSIGN_COUNT, TASK_SUBJECT, TASK_SENDER_ID, TASK_CUSTOMER_ID, TASK_EXECUTOR_ID, TASK_STATE, TASK_STATUS, "
                       "TASK_DATE_BEGIN, TASK_SPECTATORS_ID, TASK_PARCOUNT, TASK_DONEPARCOUNT, TASK_WATCHOFF_ID, TASK_KEYWORDS_ID, "
                       "TASK_TESTER_ID, TASK_GRID, TASK_SPECTATORS, TASK_DATE_REMIND, TASK_CATEGORIES, TASK_KEYWORDS, TASK_WATCHOFF, "
                       "TASK_ATTENTION, TASK_REMIND_ACK FROM TASKS",
                       -1, &select, nullptr);
    for (auto _ : state) {
        std::vector<std::unique_ptr<TPlainTaskRow>> rows;
        while (sqlite3_step(select) == SQLITE_ROW) {
            auto r = std::make_unique<TPlainTaskRow>();
            for (int c = 0; c < 28; ++c)
                if (c != 14)
                    r->Numbers[c] = sqlite3_column_int64(select, c);
            r->Subject = PlainText(select, 14);
            r->Spectators = PlainIdList(PlainText(select, 28));
            r->DateRemind = sqlite3_column_int64(select, 29);
            r->Categories = PlainText(select, 30);
            r->Keywords = PlainText(select, 31);
            r->WatchOff = PlainIdList(PlainText(select, 32));
            r->Attention = sqlite3_column_int64(select, 33);
            r->RemindAck = sqlite3_column_int64(select, 34);
            rows.push_back(std::move(r));
        }
        sqlite3_reset(select);
        benchmark::DoNotOptimize(rows.data());
        if (rows.size() != size_t(kTaskRows) || rows.back()->Spectators.size() != 2)
            state.SkipWithError("the rows were not read");
    }
    sqlite3_finalize(select);
    sqlite3_close(raw);
}
BENCHMARK(BM_TaskListLoad20k_baseline)->Name("BM_TaskListLoad20k/baseline")->Unit(benchmark::kMillisecond);

} // namespace
