// A receive-by-time answer of 10000 mark messages of the user's (what a logon after a spell
// away may bring) applied by the marks worker to an empty marks table ("ours"): the worker's
// batch reads each record's message, checks its sender, takes the next local row id and
// operation stamp and inserts the mark, in one transaction of the user's history database. The
// baseline reads the same messages with the same reader and inserts the same rows with one raw
// prepared sqlite3 statement in one transaction, into a history database whose mark tables the
// marks store made, with the page cache the client gives the history connection. Making the
// empty database and the records is outside the timed region on both sides. After each baseline
// run (untimed) its rows, every column, must be the rows ours stores from the same answer.
#include "BenchSession.h"
#include "SDK/UnitDbBridges.h"
#include "StoredRows.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/KYTMsgStream.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Marks/Data/ControlMarks.h"
#include "ZUD/Marks/Data/MarkInfo.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "tests/support/ScopedServices.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <memory>
#include <vector>

namespace {

constexpr int kMarkMessages = 10000;
constexpr Integer kMarkBenchUser = 2401;
constexpr Cardinal kMarkBenchTime = 1700000000;

// The user's new marks as his other machine wrote them, as the receipt's records.
struct TMarkAnswer
{
    TMarkAnswer()
    {
        for (int i = 1; i <= kMarkMessages; ++i) {
            TMarkSendRow row;
            row.CatID = 2, row.ElID = 3000 + i % 200, row.FlagColor = Byte(i % 5), row.DateRemind = 0;
            row.Text = QStringLiteral("Пометка обычной длины к разговору, номер %1").arg(i);
            row.FolderID = i % 3 == 0 ? 1700000000 : 0, row.SendStatus = 3;
            Contents.push_back(BuildMarkMessage(kMarkBenchUser, row));
        }
    }
    std::vector<TProgressItem> Records() const
    {
        std::vector<TProgressItem> items(Contents.size());
        for (size_t i = 0; i < Contents.size(); ++i) {
            auto r = std::make_unique<TCustomShortMsgInfo>();
            r->imSerID = 9;
            r->imNumID = static_cast<Cardinal>(i + 1);
            r->imUserID = kMarkBenchUser;
            r->imMsgType = MARK_MSG_TYPE;
            r->imTimeRecv = kMarkBenchTime + static_cast<Cardinal>(i);
            r->imContent = Contents[i];
            items[i].Record = std::move(r);
        }
        return items;
    }
    std::vector<QByteArray> Contents;
};

struct TMarkBenchDB
{
    TMarkBenchDB()
    {
        Opened = History.OnUserChanged(Dir.path(), kMarkBenchUser, false);
        Marks.SetCurrentUserID(kMarkBenchUser);
        Marks.SetBridge(History.Bridge());
    }
    ~TMarkBenchDB() { Marks.SetBridge(nullptr); }
    QTemporaryDir Dir;
    THistoryDatabase History;
    TControlMarks Marks;
    bool Opened = false;
};

// The stored marks read back from the database file, every column of every row in number order.
struct TStoredMarks : TStoredRows
{
    explicit TStoredMarks(const QString &aFile)
        : TStoredRows(aFile, "SELECT * FROM MARKS ORDER BY MRK_SERID, MRK_NUMID")
    {
    }
};

void BM_MarkReceiptOurs(benchmark::State &state)
{
    QTemporaryDir logDir;
    TBenchMainLog log(logDir);
    kyttest::TScopedServices<TMarksDataServices> marksSet;
    const TMarkAnswer answer;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<TMarkBenchDB>();
        TMarkThread worker(&db->Marks);
        std::vector<TProgressItem> items = answer.Records();
        state.ResumeTiming();
        worker.ProcessBatch(items);
        state.PauseTiming();
        if (!db->Opened || db->History.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM MARKS"), 0) != kMarkMessages)
            state.SkipWithError("the marks were not stored");
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMarkMessages);
}

// The same rows through one prepared statement.
struct TRawMarkStore
{
    // aCacheSize: the page cache of the client's history connection (PRAGMA cache_size),
    // so that both sides write through caches of one size.
    TRawMarkStore(const QString &aFile, int aCacheSize)
    {
        const QByteArray cache = QByteArrayLiteral("PRAGMA cache_size=") + QByteArray::number(aCacheSize);
        Ok = sqlite3_open(aFile.toUtf8().constData(), &FDb) == SQLITE_OK &&
             sqlite3_exec(FDb, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
             sqlite3_exec(FDb, cache.constData(), nullptr, nullptr, nullptr) == SQLITE_OK &&
             sqlite3_prepare_v2(FDb,
                                "INSERT INTO MARKS (MRK_SERID, MRK_NUMID, MRK_INCREMENT_ID, MRK_SENDER_ID, MRK_CAT_ID, "
                                "MRK_EL_ID, MRK_PRIVATE, MRK_DATEADD, MRK_DATEMOD, MRK_USER_DATEMOD, MRK_SEND_STATUS, "
                                "MRK_FLAG_COLOR, MRK_DATEREMIND, MRK_TEXT, MRK_FOLDER_ID, OPERATION_INCREMENT_ID, "
                                "MRK_SEND_ERROR_CODE) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, ?, ?, ?, ?, ?, 0)",
                                -1, &FInsert, nullptr) == SQLITE_OK;
    }
    ~TRawMarkStore()
    {
        sqlite3_finalize(FInsert);
        sqlite3_close(FDb);
    }
    int Store(const std::vector<TProgressItem> &aItems)
    {
        int stored = 0, increment = 0;
        sqlite3_exec(FDb, "BEGIN", nullptr, nullptr, nullptr);
        for (const TProgressItem &item : aItems) {
            const TCustomShortMsgInfo &r = *item.Record;
            if (static_cast<Integer>(r.imUserID) != kMarkBenchUser)
                continue;
            // The header (version, sub-version, system, kind) and the user's key, then the body.
            const Byte kind = Byte(r.imContent.at(3));
            if (kind != mkNew)
                continue;
            TMarkInfo m;
            Int64 pos = 20;
            m.loadFromBuf(kind, static_cast<Integer>(r.imSerID), static_cast<Integer>(r.imNumID),
                          static_cast<Integer>(r.imUserID), r.imTimeRecv, r.imContent, pos, r.imContent.size());
            ++increment;
            const QString &text = m.text;
            sqlite3_bind_int64(FInsert, 1, m.serID);
            sqlite3_bind_int64(FInsert, 2, m.numID);
            sqlite3_bind_int(FInsert, 3, increment);
            sqlite3_bind_int64(FInsert, 4, m.senderID);
            sqlite3_bind_int64(FInsert, 5, m.catID);
            sqlite3_bind_int64(FInsert, 6, m.elID);
            sqlite3_bind_int(FInsert, 7, m.isPrivate);
            sqlite3_bind_int64(FInsert, 8, m.rcvDate);
            sqlite3_bind_int64(FInsert, 9, m.rcvDate);
            sqlite3_bind_int(FInsert, 10, m.color);
            sqlite3_bind_int64(FInsert, 11, m.remindDate);
            sqlite3_bind_text16(FInsert, 12, text.utf16(), static_cast<int>(text.size() * 2), SQLITE_STATIC);
            sqlite3_bind_int64(FInsert, 13, m.folderId < 0 ? 0 : m.folderId);
            sqlite3_bind_int(FInsert, 14, increment);
            stored += sqlite3_step(FInsert) == SQLITE_DONE ? 1 : 0;
            sqlite3_reset(FInsert);
        }
        return sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK ? stored : -1;
    }

    bool Ok = false;
    sqlite3 *FDb = nullptr;
    sqlite3_stmt *FInsert = nullptr;
};

void BM_MarkReceiptBaseline(benchmark::State &state)
{
    QTemporaryDir logDir;
    TBenchMainLog log(logDir);
    kyttest::TScopedServices<TMarksDataServices> marksSet;
    const TMarkAnswer answer;
    // Untimed: the rows ours stores from the same answer, for each run's rows to equal.
    std::unique_ptr<TStoredMarks> ours;
    {
        auto db = std::make_unique<TMarkBenchDB>();
        TMarkThread worker(&db->Marks);
        std::vector<TProgressItem> items = answer.Records();
        worker.ProcessBatch(items);
        ours = std::make_unique<TStoredMarks>(db->Dir.filePath(QStringLiteral("history.mdb")));
    }
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        bool made = false;
        int cacheSize = -2000; // SQLite's default
        {
            THistoryDatabase history;
            made = history.OnUserChanged(dir.path(), kMarkBenchUser, false);
            if (made)
                cacheSize = history.Bridge()->ExecuteGetOneInt(QStringLiteral("PRAGMA cache_size"), cacheSize);
            made = made && TADOSimpleBridge::GetIsOpened(history.Bridge());
            if (made)
                EnsureMarkTables(*history.Bridge());
        }
        auto raw = std::make_unique<TRawMarkStore>(dir.filePath(QStringLiteral("history.mdb")), cacheSize);
        const std::vector<TProgressItem> items = answer.Records();
        if (!made)
            state.SkipWithError("no history database");
        state.ResumeTiming();
        const int stored = raw->Store(items);
        state.PauseTiming();
        if (!raw->Ok || stored != kMarkMessages)
            state.SkipWithError("the rows were not stored");
        raw.reset();
        if (const TStoredMarks rows(dir.filePath(QStringLiteral("history.mdb"))); !state.error_occurred() && !(rows == *ours))
            state.SkipWithError(qPrintable(QStringLiteral("other rows than ours stored; first: ") + rows.First +
                                           QStringLiteral("; ours: ") + ours->First));
        if (state.error_occurred())
            break;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMarkMessages);
}

} // namespace

BENCHMARK(BM_MarkReceiptOurs)->Name("BM_MarkReceipt10k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkReceiptBaseline)->Name("BM_MarkReceipt10k/baseline")->Unit(benchmark::kMillisecond);
