// The user's task list loaded from his history database: 20,000 rows of TASKS read by the
// task controller into its records, each with its status name and image name as the list
// shows them ("ours"). The baseline reads the same rows with one raw prepared sqlite3
// SELECT into a vector of plain structs. Making the database is outside the timed region.
#include "BenchSession.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Tasks/Data/ControlTasks.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <sqlite3.h>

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

struct TPlainTaskRow
{
    qint64 SerID, NumID, IsNew, Priority, Created, Modified, End, Sender, Customer, Executor, State, Status;
    QString Subject, Spectators;
};

void BM_TaskListLoad20k_baseline(benchmark::State &state)
{
    TTaskBenchDB db; // made and ended while the program's sets are installed
    sqlite3 *raw = nullptr;
    sqlite3_open(db.History.GetHistoryDBFileName().toUtf8().constData(), &raw);
    sqlite3_stmt *select = nullptr;
    sqlite3_prepare_v2(raw,
                       "SELECT TASK_SERID, TASK_NUMID, TASK_IS_NEW, TASK_PRIORITY, TASK_DATE_CREATED, TASK_DATE_MODIFY, "
                       "TASK_DATE_END, TASK_SENDER_ID, TASK_CUSTOMER_ID, TASK_EXECUTOR_ID, TASK_STATE, TASK_STATUS, "
                       "TASK_SUBJECT, TASK_SPECTATORS FROM TASKS",
                       -1, &select, nullptr);
    for (auto _ : state) {
        std::vector<TPlainTaskRow> rows;
        while (sqlite3_step(select) == SQLITE_ROW) {
            TPlainTaskRow r;
            qint64 *fields[] = {&r.SerID, &r.NumID, &r.IsNew, &r.Priority, &r.Created, &r.Modified,
                                &r.End,   &r.Sender, &r.Customer, &r.Executor, &r.State, &r.Status};
            for (int c = 0; c < 12; ++c)
                *fields[c] = sqlite3_column_int64(select, c);
            r.Subject = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select, 12)));
            r.Spectators = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select, 13)));
            rows.push_back(std::move(r));
        }
        sqlite3_reset(select);
        benchmark::DoNotOptimize(rows.data());
        if (rows.size() != size_t(kTaskRows))
            state.SkipWithError("the rows were not read");
    }
    sqlite3_finalize(select);
    sqlite3_close(raw);
}
BENCHMARK(BM_TaskListLoad20k_baseline)->Name("BM_TaskListLoad20k/baseline")->Unit(benchmark::kMillisecond);

} // namespace
