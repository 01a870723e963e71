// A task's conversation of 5,000 messages in the history database.
//
// BM_TaskHistoryOpen5k: "ours" opens the task in the history view until its first screen is
// there: the newest page read on the background queue, handed to the view, turned into
// message groups with the newest ones filled, laid out and painted. "baseline" is one plain
// prepared SELECT of the task's 5,000 rows into plain structs (what a view reading the whole
// conversation would start with). Making the database is outside the timed region.
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "ZUD/Tasks/MonsterTaskView.h"
#include "platform/ui/Forms.h"
#include "tests/support/ScopedServices.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <vector>

namespace {

constexpr int kThMessages = 5000;
constexpr Integer kThUser = 2411;
// The baseline's SELECT repeats this number as the literal 77, so changing it here alone would
// leave that query without rows and skip the benchmark.
constexpr Cardinal kThTaskNum = 77;

// Builds the database both benchmarks read. The member order matters: Sets is constructed first
// and destroyed last, and Db goes before Dir, so the database object is gone when the temporary
// directory is removed.
struct TThHistory
{
    TThHistory()
    {
        InitDefRFStyles();
        Ready = Db.OnUserChanged(Dir.path(), kThUser, false);
        Tasks = AcquireControlTasks();
        Tasks->SetCurrentUserID(kThUser);
        Tasks->SetHistoryBridge(Db.Bridge());
        TADOSimpleBridge *b = Db.Bridge();
        // One transaction around the whole loop keeps SQLite from committing each of the 5,000
        // inserts separately.
        b->StartTransaction();
        for (int i = 0; i < kThMessages; ++i) {
            TXMLTaskMsg x;
            x.SetMsg(QStringLiteral("Сообщение %1 по задаче: уточнить сроки, приложить документы и отчёт.").arg(i));
            // One message in 50 carries a par name and status 100: i = 1 gives "1.", i = 51 gives
            // "2.", up to i = 4951 with "100.".
            const bool par = i % 50 == 1;
            // Message 0 takes the task's own number, 77, and the others take 1077 + i, so i = 1 is
            // stored as 1078 and no number repeats. Creation times rise by 120 seconds a message,
            // which makes the last inserted row the newest.
            b->ExecuteSQL(QStringLiteral("INSERT INTO HISTORY (MSG_SERID, MSG_NUMID, MSG_TASK_SERID, MSG_TASK_NUMID, "
                                         "MSG_SENDER_ID, MSG_DATE_CREATED, MSG_XML, MSG_PAR_NAME, MSG_PAR_STATUS, "
                                         "MSG_MOD_DATE, MSG_MOD_USER_ID, MSG_PAR_EXECID, MSG_PAR_CURREXECID, "
                                         "OPERATION_INCREMENT_ID) VALUES (1, ?, 1, ?, ?, ?, ?, ?, ?, 0, 0, 0, 0, ?)"),
                          QString(),
                          {i == 0 ? kThTaskNum : kThTaskNum + 1000 + static_cast<Cardinal>(i), kThTaskNum,
                           1000 + i % 7, 1700000000 + i * 120, x.GetXMLContent(),
                           par ? QStringLiteral("%1.").arg(i / 50 + 1) : QString(), par ? 100 : 0, i + 1});
        }
        b->CommitTransaction();
    }
    ~TThHistory()
    {
        // The bridge belongs to Db, which is destroyed only after this body, so the task
        // controller lets go of it first. The release pairs with the acquire in the constructor.
        Tasks->SetHistoryBridge(nullptr);
        ReleaseControlTasks();
    }
    kyttest::TScopedServices<TTasksDataServices> Sets;
    QTemporaryDir Dir;
    THistoryDatabase Db;
    TControlTasks *Tasks = nullptr;
    bool Ready = false;
};

void BM_TaskHistoryOpenOurs(benchmark::State &aState)
{
    TThHistory h;
    TTaskMsg task(1, kThTaskNum);
    TForm form;
    form.SetBounds(0, 0, 700, 700);
    auto *view = new TMonsterTaskView(&form);
    view->SetParent(&form);
    view->SetAlign(alClient);
    form.Show();
    for (auto _ : aState) {
        // Taken before the selection changes, so that a load applied at any moment after it ends
        // the wait below.
        const Integer applied = view->LoadsApplied();
        view->SetSelectedTask(nullptr);
        view->SetSelectedTask(&task);
        QElapsedTimer waited;
        waited.start();
        // The page is read in the background, and its result reaches the view only while this
        // thread handles events. The 10 second limit keeps a load that never arrives from hanging
        // the run.
        while (view->LoadsApplied() == applied && waited.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        view->Repaint();
        if (view->LastLoadedCount() != view->PageSize)
            aState.SkipWithError("the first page was not read");
    }
    form.Hide();
}
// Real time is measured because the main thread's CPU time would leave out the work of the
// background queue.
BENCHMARK(BM_TaskHistoryOpenOurs)->Name("BM_TaskHistoryOpen5k/ours")->Unit(benchmark::kMillisecond)->UseRealTime();

struct TThRow
{
    qint64 SerID, NumID, TaskSerID, TaskNumID, Sender, Created, ParStatus, ModDate, ModUser, Exec, CurrExec, Increment;
    QString Xml, ParName;
};

void BM_TaskHistoryOpenBaseline(benchmark::State &aState)
{
    TThHistory h;
    sqlite3 *raw = nullptr;
    sqlite3_open(h.Db.GetHistoryDBFileName().toUtf8().constData(), &raw);
    sqlite3_stmt *select = nullptr;
    // Prepared once, outside the timed loop. The twelve integer columns come first, then the two
    // texts at indexes 12 and 13, which the reading loop relies on.
    sqlite3_prepare_v2(raw,
                       "SELECT MSG_SERID, MSG_NUMID, MSG_TASK_SERID, MSG_TASK_NUMID, MSG_SENDER_ID, MSG_DATE_CREATED, "
                       "MSG_PAR_STATUS, MSG_MOD_DATE, MSG_MOD_USER_ID, MSG_PAR_EXECID, MSG_PAR_CURREXECID, "
                       "OPERATION_INCREMENT_ID, MSG_XML, MSG_PAR_NAME FROM HISTORY WHERE MSG_TASK_SERID=1 AND "
                       "MSG_TASK_NUMID=77 ORDER BY MSG_DATE_CREATED DESC",
                       -1, &select, nullptr);
    for (auto _ : aState) {
        std::vector<TThRow> rows;
        while (sqlite3_step(select) == SQLITE_ROW) {
            TThRow r;
            // The order must follow the SELECT's columns, not the struct's meaning: column 6 is
            // MSG_PAR_STATUS, so ParStatus stands seventh.
            qint64 *fields[] = {&r.SerID, &r.NumID,   &r.TaskSerID, &r.TaskNumID, &r.Sender,   &r.Created,
                                &r.ParStatus, &r.ModDate, &r.ModUser, &r.Exec, &r.CurrExec, &r.Increment};
            for (int c = 0; c < 12; ++c)
                *fields[c] = sqlite3_column_int64(select, c);
            // SQLite's text pointer lasts only until the next step or reset, so the text is copied
            // into a QString here.
            r.Xml = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select, 12)));
            r.ParName = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select, 13)));
            rows.push_back(std::move(r));
        }
        // Rewinds the statement so that the next iteration reads from the first row again without
        // preparing it anew.
        sqlite3_reset(select);
        benchmark::DoNotOptimize(rows.data());
        if (rows.size() != size_t(kThMessages))
            aState.SkipWithError("the rows were not read");
    }
    // The statement goes first, since sqlite3_close refuses to close a connection that still has
    // one.
    sqlite3_finalize(select);
    sqlite3_close(raw);
}
BENCHMARK(BM_TaskHistoryOpenBaseline)->Name("BM_TaskHistoryOpen5k/baseline")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
