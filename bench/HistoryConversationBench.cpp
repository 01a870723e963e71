// Opening one conversation of 10,000 messages in a history of 100,000 (ten conversations
// written in turns) and reading its first screen, as the history window does: the count,
// then the newest batch ("ours": the message store's conversation reader over the history
// database as the client opens it), against the same count and the same rows read with raw
// prepared sqlite3 statements on the same file ("baseline"). Also printed: ours's open in
// milliseconds, and the search of that conversation for a word (one query).
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Messages/Data/MsgController.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <memory>

namespace {

constexpr int kHistoryMessages = 100000;
constexpr int kHistoryPeers = 10;
constexpr Cardinal kHistoryFirstPeer = 3001;
constexpr Cardinal kHistoryPeer = kHistoryFirstPeer + 4;
constexpr Integer kHistoryScreen = 64;

// The folder of the history file, kept for the whole run (the file is written once).
QTemporaryDir &HistoryBenchDir()
{
    static QTemporaryDir dir;
    return dir;
}

// The history of one user with the messages written in turns, several to a second, opened
// as the client opens it. Made for each run of a side: the database uses the program's
// services, which end with main, so it must not outlive them.
struct THistoryBenchFile
{
    THistoryBenchFile()
    {
        static bool written = false;
        if (!Db.OnUserChanged(HistoryBenchDir().path(), 2999, false) || !Db.Bridge())
            return;
        TADOSimpleBridge *b = Db.Bridge();
        if (!written) {
            b->StartTransaction();
            bool duplicate = false;
            const QString insert = QStringLiteral(
                "INSERT INTO MSGS (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT, "
                "MSG_SERSTATUS, MSG_SERMODSTATUS) VALUES(7, ?, ?, ?, ?, ?, 2, 0)");
            for (int i = 0; i < kHistoryMessages; ++i)
                b->ExecuteSQLC(insert, duplicate,
                               {qint64(i + 1), qint64(kHistoryFirstPeer + i % kHistoryPeers), 1 + i % 2,
                                qint64(1700000000 + i / 3),
                                QStringLiteral("Сообщение номер %1 о поставке %2").arg(i).arg(i % 97 == 0 ? "СРОЧНО" : "")});
            written = b->CommitTransaction();
        }
        Ready = written;
        Store.SetBridge(b);
    }
    ~THistoryBenchFile() { Store.SetBridge(nullptr); }

    THistoryDatabase Db;
    TMsgController Store;
    bool Ready = false;
};

void BM_HistoryOpenOurs(benchmark::State &aState)
{
    THistoryBenchFile f;
    if (!f.Ready) {
        aState.SkipWithError("no history file");
        return;
    }
    QElapsedTimer timer;
    qint64 totalNs = 0;
    for (auto _ : aState) {
        timer.start();
        TStoredConversation talk(&f.Store, kHistoryPeer, kHistoryScreen);
        // The window takes the newest messages first, the bottom of the view upwards.
        for (Integer i = talk.Count() - 1; i >= talk.Count() - kHistoryScreen; --i)
            benchmark::DoNotOptimize(talk.Message(i));
        totalNs += timer.nsecsElapsed();
        if (talk.Count() != kHistoryMessages / kHistoryPeers)
            aState.SkipWithError("the conversation is not whole");
    }
    aState.counters["first_screen_ms"] = static_cast<double>(totalNs) / 1e6 / static_cast<double>(aState.iterations());
    timer.start();
    const size_t found = f.Store.ConversationSearch(kHistoryPeer, QStringLiteral("срочно")).size();
    aState.counters["search_ms"] = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (found == 0)
        aState.SkipWithError("the search found nothing");
}

void BM_HistoryOpenBaseline(benchmark::State &aState)
{
    THistoryBenchFile f;
    if (!f.Ready) {
        aState.SkipWithError("no history file");
        return;
    }
    sqlite3 *db = nullptr;
    sqlite3_open_v2(f.Db.Bridge()->DBFileName().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *count = nullptr, *page = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM MSGS WHERE USER_ID=?", -1, &count, nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT, MSG_SERSTATUS "
                       "FROM MSGS WHERE USER_ID=? ORDER BY MSG_DATE DESC, MSG_NUM_ID DESC, MSG_SER_ID DESC LIMIT ?",
                       -1, &page, nullptr);
    for (auto _ : aState) {
        sqlite3_bind_int(count, 1, kHistoryPeer);
        int total = 0;
        if (sqlite3_step(count) == SQLITE_ROW)
            total = sqlite3_column_int(count, 0);
        sqlite3_reset(count);
        sqlite3_bind_int(page, 1, kHistoryPeer);
        sqlite3_bind_int(page, 2, kHistoryScreen);
        int rows = 0;
        while (sqlite3_step(page) == SQLITE_ROW) {
            QString text(reinterpret_cast<const QChar *>(sqlite3_column_text16(page, 5)),
                         sqlite3_column_bytes16(page, 5) / 2);
            benchmark::DoNotOptimize(text.constData());
            ++rows;
        }
        sqlite3_reset(page);
        if (total != kHistoryMessages / kHistoryPeers || rows != kHistoryScreen)
            aState.SkipWithError("the conversation is not whole");
    }
    sqlite3_finalize(count);
    sqlite3_finalize(page);
    sqlite3_close(db);
}

} // namespace

BENCHMARK(BM_HistoryOpenOurs)->Name("BM_HistoryOpen10kOf100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryOpenBaseline)->Name("BM_HistoryOpen10kOf100k/baseline")->Unit(benchmark::kMillisecond);
