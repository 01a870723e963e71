// A receive-by-time answer of 100000 board notices (what a first sign-in brings) stored into
// an empty board store ("ours"): the board receive thread's batch reads each record's notice,
// decides its read state and inserts it with its counter values, in one transaction of the
// user's history database, and stores the received ids. The baseline reads the same records
// the same way and inserts the same rows with one raw prepared sqlite3 statement in one
// transaction, into a history database made by the client and opened the way the bridge opens
// it, with the page cache the client gives the history connection. Both sides fold the whole
// write-ahead journal into the file inside the timed region. Making the empty database and the
// records is outside the timed region on both sides. After each baseline run (untimed) its rows,
// every column, must be the rows ours stores from the same answer.
#include "BenchSession.h"
#include "SDK/UnitDbBridges.h"
#include "StoredRows.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "ZUD/Catalog/UnitHistory.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <memory>
#include <vector>

namespace {

constexpr int kBoardNotices = 100000;
constexpr Cardinal kBoardBenchUser = 2301;
constexpr Cardinal kBoardBenchAuthor = 2302;
constexpr Cardinal kBoardBenchTime = 1700000000;

// The notices of one forum, as the receipt's records.
struct TBoardAnswer
{
    TBoardAnswer()
    {
        auto *forums = Catalogs.EnsureExsistCatalog(FORUM_CATALOG_ID, &NewCatalogOf<TCatalogForums>);
        TBaseElement *forum = forums->AddElement(12, QStringLiteral("Forum"), QStringLiteral("<msg_type>1</msg_type>"), 0);
        for (int i = 1; i <= kBoardNotices; ++i) {
            QByteArray content;
            MakeForumMsgBuffer(content, QStringLiteral("Объявление %1").arg(i),
                               QStringLiteral("Текст объявления обычной длины, номер %1").arg(i), forum, false, 0, 0, 0, 0);
            Contents.push_back(content);
        }
    }
    std::vector<TProgressItem> Records() const
    {
        std::vector<TProgressItem> items(Contents.size());
        for (size_t i = 0; i < Contents.size(); ++i) {
            auto r = std::make_unique<TCustomShortMsgInfo>();
            r->imSerID = 7;
            r->imNumID = static_cast<Cardinal>(i + 1);
            r->imUserID = kBoardBenchAuthor;
            r->imMsgType = 103;
            r->imTimeRecv = kBoardBenchTime + static_cast<Cardinal>(i);
            r->imContent = Contents[i];
            items[i].Record = std::move(r);
        }
        return items;
    }
    TBaseCatalogClient Catalogs;
    std::vector<QByteArray> Contents;
};

struct TBoardBenchDB
{
    TBoardBenchDB() { Opened = History.OnUserChanged(Dir.path(), kBoardBenchUser, false); }
    QTemporaryDir Dir;
    THistoryDatabase History;
    bool Opened = false;
};

// The stored notices read back from the database file, every column of every row in number order.
struct TStoredNotices : TStoredRows
{
    explicit TStoredNotices(const QString &aFile)
        : TStoredRows(aFile, "SELECT * FROM FORUM_MESGLIST ORDER BY MSG_SERID, MSG_NUMID")
    {
    }
};

void BM_BoardReceiptOurs(benchmark::State &state)
{
    QTemporaryDir logDir;
    TBenchMainLog log(logDir);
    const TBoardAnswer answer;
    TForumController forums;
    forums.SetCurrentUserID(kBoardBenchUser);
    forums.SetNewNoticeLimit(0);
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<TBoardBenchDB>();
        forums.SetBridge(db->History.Bridge());
        std::vector<TProgressItem> items = answer.Records();
        state.ResumeTiming();
        forums.Thread()->ProcessBatch(items);
        // The journal folded into the file, as the baseline's commit folds it: the fold the
        // bridge leaves to a thread of its own is awaited and finished here.
        TADOSimpleBridge *bridge = db->History.Bridge();
        bridge->Checkpoint();
        state.PauseTiming();
        if (!db->Opened ||
            bridge->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM FORUM_MESGLIST WHERE MSG_FLAG_NEW=1"), 0) != kBoardNotices)
            state.SkipWithError("the notices were not stored");
        forums.SetBridge(nullptr);
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBoardNotices);
}

// The same rows through one prepared statement.
struct TRawBoardStore
{
    // aCacheSize: the page cache of the client's history connection (PRAGMA cache_size),
    // so that both sides write through caches of one size.
    TRawBoardStore(const QString &aFile, int aCacheSize)
    {
        const QByteArray cache = QByteArrayLiteral("PRAGMA cache_size=") + QByteArray::number(aCacheSize);
        Ok = sqlite3_open(aFile.toUtf8().constData(), &FDb) == SQLITE_OK &&
             sqlite3_exec(FDb, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
             sqlite3_exec(FDb, cache.constData(), nullptr, nullptr, nullptr) == SQLITE_OK &&
             sqlite3_prepare_v2(FDb,
                                "INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_DATE_MOD, MSG_TTL, "
                                "MSG_STATUS, MSG_PRIORITY, MSG_FLAG_NEW, SENDER_ID, PARENT_SERID, PARENT_NUMID, MSG_SEBJECT, "
                                "MSG_CONTENT, FORUM_ID, ROOT_SERID, ROOT_NUMID, INCREMENT_ID, OPERATION_INCREMENT_ID, "
                                "FORUM_CAT_ID, WEB_MATERIAL_ID) VALUES (?, ?, ?, ?, 0, 2, 0, 1, ?, 0, 0, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
                                -1, &FInsert, nullptr) == SQLITE_OK;
    }
    ~TRawBoardStore()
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
            TForumNoticeContent n;
            if (!ReadForumNotice(TByteView(r.imContent), n))
                continue;
            StripSubjectFromContent(n.Subject, n.Content);
            ++increment;
            sqlite3_bind_int64(FInsert, 1, r.imSerID);
            sqlite3_bind_int64(FInsert, 2, r.imNumID);
            sqlite3_bind_int64(FInsert, 3, r.imTimeRecv);
            sqlite3_bind_int64(FInsert, 4, r.imTimeRecv);
            sqlite3_bind_int64(FInsert, 5, r.imUserID);
            sqlite3_bind_text16(FInsert, 6, n.Subject.utf16(), static_cast<int>(n.Subject.size() * 2), SQLITE_STATIC);
            sqlite3_bind_text16(FInsert, 7, n.Content.utf16(), static_cast<int>(n.Content.size() * 2), SQLITE_STATIC);
            sqlite3_bind_int64(FInsert, 8, n.ForumID);
            sqlite3_bind_int64(FInsert, 9, r.imSerID);
            sqlite3_bind_int64(FInsert, 10, r.imNumID);
            sqlite3_bind_int(FInsert, 11, increment);
            sqlite3_bind_int(FInsert, 12, increment);
            sqlite3_bind_int64(FInsert, 13, n.CatID);
            stored += sqlite3_step(FInsert) == SQLITE_DONE ? 1 : 0;
            sqlite3_reset(FInsert);
        }
        const bool committed = sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        // The rest of the journal folded, as ours folds all of it.
        sqlite3_wal_checkpoint_v2(FDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return committed ? stored : -1;
    }

    bool Ok = false;
    sqlite3 *FDb = nullptr;
    sqlite3_stmt *FInsert = nullptr;
};

void BM_BoardReceiptBaseline(benchmark::State &state)
{
    QTemporaryDir logDir;
    TBenchMainLog log(logDir);
    const TBoardAnswer answer;
    // Untimed: the rows ours stores from the same answer, for each run's rows to equal.
    std::unique_ptr<TStoredNotices> ours;
    {
        TForumController forums;
        forums.SetCurrentUserID(kBoardBenchUser);
        forums.SetNewNoticeLimit(0);
        TBoardBenchDB db;
        forums.SetBridge(db.History.Bridge());
        std::vector<TProgressItem> items = answer.Records();
        forums.Thread()->ProcessBatch(items);
        db.History.Bridge()->Checkpoint();
        forums.SetBridge(nullptr);
        ours = std::make_unique<TStoredNotices>(db.Dir.filePath(QStringLiteral("history.mdb")));
    }
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        bool made = false;
        int cacheSize = -2000; // SQLite's default
        {
            THistoryDatabase history;
            made = history.OnUserChanged(dir.path(), kBoardBenchUser, false);
            if (made)
                cacheSize = history.Bridge()->ExecuteGetOneInt(QStringLiteral("PRAGMA cache_size"), cacheSize);
        }
        auto raw = std::make_unique<TRawBoardStore>(dir.filePath(QStringLiteral("history.mdb")), cacheSize);
        const std::vector<TProgressItem> items = answer.Records();
        if (!made)
            state.SkipWithError("no history database");
        state.ResumeTiming();
        const int stored = raw->Store(items);
        state.PauseTiming();
        if (!raw->Ok || stored != kBoardNotices)
            state.SkipWithError("the rows were not stored");
        raw.reset();
        if (const TStoredNotices rows(dir.filePath(QStringLiteral("history.mdb"))); !state.error_occurred() && !(rows == *ours))
            state.SkipWithError(qPrintable(QStringLiteral("other rows than ours stored; first: ") + rows.First +
                                           QStringLiteral("; ours: ") + ours->First));
        if (state.error_occurred())
            break;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBoardNotices);
}

} // namespace

BENCHMARK(BM_BoardReceiptOurs)->Name("BM_BoardReceipt100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardReceiptBaseline)->Name("BM_BoardReceipt100k/baseline")->Unit(benchmark::kMillisecond);
