// The unread recounts over 100 000 unread rows ("ours"): the unread controller's message
// recount (100 000 unread private messages of 2 000 people) and its notice recount (100 000
// unread live notices of 200 followed forums, one in ten important), each building a new
// dictionary, resolving the forums in the catalogue and installing the result under the
// dictionary's lock. The baseline runs the same GROUP BY statements (the messages', the
// notices' and the important notices') straight on the SQLite C API over the same file, with
// the page cache of the client's connection, and reads them into plain maps.
#include "SDK/UnitDbBridges.h"
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Boards/Data/UnreadController.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "ZUD/Catalog/UnitHistory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <map>
#include <memory>
#include <utility>

namespace {

constexpr int kUnreadRows = 100000;
constexpr int kUnreadPeople = 2000;
constexpr int kUnreadForums = 200;
constexpr Cardinal kUnreadOwner = 2401;

const char kUnreadMessagesSQL[] = "SELECT USER_ID, Count(USER_ID) FROM MSGS_UNREAD GROUP BY USER_ID";
const char kUnreadNoticesSQL[] = " SELECT FORUM_ID, FORUM_CAT_ID, Count(*) as count_new FROM FORUM_MESGLIST  WHERE "
                                 "MSG_FLAG_NEW=1 AND MSG_STATUS=2 GROUP BY FORUM_ID, FORUM_CAT_ID";
const char kUnreadImportantSQL[] = " SELECT FORUM_ID, FORUM_CAT_ID, Count(*) as count_new FROM FORUM_MESGLIST  WHERE "
                                   "MSG_PRIORITY=1 AND MSG_FLAG_NEW=1 AND MSG_STATUS=2 GROUP BY FORUM_ID, FORUM_CAT_ID";

// One history file with the unread rows, made the same way for each side.
struct TUnreadFixture
{
    TUnreadFixture()
    {
        if (!History.OnUserChanged(Dir.path(), kUnreadOwner, false))
            return;
        TADOSimpleBridge *b = History.Bridge();
        TBaseCatalog *forums = Catalogs.EnsureExsistCatalog(FORUM_CATALOG_ID, &NewCatalogOf<TCatalogForums>);
        for (int f = 1; f <= kUnreadForums; ++f)
            forums->AddElement(f, QStringLiteral("Канал %1").arg(f), QStringLiteral("<msg_type>1</msg_type>"), 0);
        b->StartTransaction();
        for (int i = 0; i < kUnreadRows; ++i) {
            b->ExecuteSQL(QStringLiteral("INSERT INTO MSGS_UNREAD (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DATE) VALUES (1, ?, ?, ?)"),
                          QString(), {i + 1, 3000 + i % kUnreadPeople, 1700000000 + i});
            b->ExecuteSQL(QStringLiteral("INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_STATUS, "
                                         "MSG_PRIORITY, MSG_FLAG_NEW, MSG_SEBJECT, FORUM_ID, FORUM_CAT_ID) VALUES (1, ?, ?, 2, ?, "
                                         "1, 'Тема', ?, 9)"),
                          QString(), {i + 1, 1700000000 + i, i % 10 == 0 ? 1 : 0, 1 + i % kUnreadForums});
        }
        Ready = b->CommitTransaction();
    }

    QTemporaryDir Dir;
    THistoryDatabase History;
    TBaseCatalogClient Catalogs;
    bool Ready = false;
};

void BM_UnreadRecountOurs(benchmark::State &state)
{
    TUnreadFixture f;
    if (!f.Ready) {
        state.SkipWithError("cannot fill the history database");
        return;
    }
    TUnreadController unread;
    TReadStateSources sources;
    sources.Bridge = f.History.Bridge();
    sources.CatalogClient = &f.Catalogs;
    sources.IsFollowed = [](TBaseElement *) { return true; };
    unread.SetSources(sources);
    for (auto _ : state) {
        unread.runAsyncUpdateNewMessagesHashSet();
        unread.runAsyncUpdateNewNoticesHashSet();
        state.PauseTiming();
        // The two posts of each run are delivered outside the measure.
        QCoreApplication::processEvents();
        if (unread.Messages().FIntTag.load() != kUnreadRows || unread.Notices().FIntTag.load() != kUnreadRows)
            state.SkipWithError("the recount missed rows");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kUnreadRows * 2);
}

void BM_UnreadRecountBaseline(benchmark::State &state)
{
    TUnreadFixture f;
    if (!f.Ready) {
        state.SkipWithError("cannot fill the history database");
        return;
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(f.History.Bridge()->DBFileName().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open the file");
        sqlite3_close(db);
        return;
    }
    // The page cache of the client's history connection, so that both sides read through
    // caches of one size.
    const QByteArray cache = QByteArrayLiteral("PRAGMA cache_size=") +
                             QByteArray::number(f.History.Bridge()->ExecuteGetOneInt(QStringLiteral("PRAGMA cache_size"), -2000));
    sqlite3_exec(db, cache.constData(), nullptr, nullptr, nullptr);
    const auto read = [db](const char *aSQL, int aKeys, auto &aOut) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, aSQL, -1, &stmt, nullptr);
        int total = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const int n = sqlite3_column_int(stmt, aKeys);
            if constexpr (std::is_same_v<std::decay_t<decltype(aOut)>, std::map<int, int>>)
                aOut[sqlite3_column_int(stmt, 0)] = n;
            else
                aOut[{sqlite3_column_int(stmt, 0), sqlite3_column_int(stmt, 1)}] = n;
            total += n;
        }
        sqlite3_finalize(stmt);
        return total;
    };
    for (auto _ : state) {
        std::map<int, int> messages;
        std::map<std::pair<int, int>, int> notices, important;
        const int m = read(kUnreadMessagesSQL, 1, messages);
        const int n = read(kUnreadNoticesSQL, 2, notices);
        read(kUnreadImportantSQL, 2, important);
        benchmark::DoNotOptimize(important);
        if (m != kUnreadRows || n != kUnreadRows)
            state.SkipWithError("the baseline missed rows");
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kUnreadRows * 2);
}

} // namespace

BENCHMARK(BM_UnreadRecountOurs)->Name("BM_UnreadRecount100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnreadRecountBaseline)->Name("BM_UnreadRecount100k/baseline")->Unit(benchmark::kMillisecond);
