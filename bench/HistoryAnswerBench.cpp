// A history answer of 100000 plain messages (the messages missed while offline) stored into an
// empty store ("ours"): the message store reads each record, decodes its text and inserts it
// with its unread entry and its increment ids, all in one transaction of the user's history
// database (the main log open), as the answer of a new session is stored. The baseline reads
// the same answer the same way and inserts the same rows (MSGS with the same values,
// MSGS_UNREAD) with two raw prepared sqlite3 statements in one transaction, into a history
// database made by the client (same tables and indexes) and opened the way the bridge opens
// it, with the page cache the client gives the history connection. Both sides fold the whole
// write-ahead journal into the file inside the timed region. Making the empty database is
// outside the timed region on both sides. What ours does beyond the baseline: each message
// is looked up in MSGS before it is inserted (about a tenth of its time in a profile), as an
// answer often repeats messages met live in the session: a message stored already gets its
// status raised instead of a refused insert, which would log a failure and spend an
// increment id on every message. After each run (untimed) the rows each side stored must add
// up to what the answer holds (numbers, dates, senders, texts' lengths, statuses).
#include "BenchSession.h"
#include "SDK/TextEncoding.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/MsgsIDStorage.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "platform/CodePage1251.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QTemporaryDir>
#include <QtEndian>

#include <sqlite3.h>

#include <memory>

namespace {

constexpr int kHistoryRecords = 100000;
constexpr Cardinal kHistoryUser = 2201;
constexpr Cardinal kHistoryPeer = 2202;
const QString kHistoryText = QStringLiteral("Сообщение, пропущенное без связи, обычной длины: номер ");

// The answer: records of a 28-byte header (length, server id, number id, sender, type,
// time, recipient) and the text.
QByteArray HistoryAnswer()
{
    // A plain text in the server's single-byte code page, as a peer's plain message comes.
    const QByteArray text = WideToCP1251(kHistoryText);
    QByteArray answer;
    answer.reserve(kHistoryRecords * (28 + text.size() + 6));
    for (int i = 1; i <= kHistoryRecords; ++i) {
        const QByteArray body = text + QByteArray::number(i);
        const quint32 header[7] = {quint32(24 + body.size()), 7, quint32(i), kHistoryPeer, 4,
                                   quint32(1700000000 + i), kHistoryUser};
        for (quint32 word : header) {
            const quint32 le = qToLittleEndian(word);
            answer.append(reinterpret_cast<const char *>(&le), 4);
        }
        answer.append(body);
    }
    return answer;
}

// What the rows stored from the answer add up to, read from the database file: the rows,
// their numbers, dates, senders, text lengths, statuses and direction, the unread rows.
QString StoredDigest(const QString &aFile)
{
    sqlite3 *db = nullptr;
    QString digest;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_open_v2(aFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "SELECT COUNT(*), TOTAL(MSG_SER_ID), TOTAL(MSG_NUM_ID), TOTAL(MSG_DATE), TOTAL(USER_ID), "
                           "TOTAL(LENGTH(MSG_CONTENT)), MIN(MSG_SERSTATUS), MAX(MSG_SERSTATUS), MIN(MSG_SERMODSTATUS), "
                           "MAX(MSG_SERMODSTATUS), MIN(MSG_DIRECTION), MAX(MSG_DIRECTION), "
                           "(SELECT COUNT(*) FROM MSGS_UNREAD) FROM MSGS",
                           -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        for (int i = 0; i < sqlite3_column_count(st); ++i)
            digest += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i))) + QLatin1Char(' ');
    sqlite3_finalize(st);
    sqlite3_close(db);
    return digest;
}

// The same sums worked out from the answer itself: server id 7, numbers 1..n, dates from
// 1700000001, the peer as sender, each text's length, received (1) with the server's date
// as its last change, incoming (1), an unread row each.
QString AnswerDigest()
{
    double lengths = 0;
    for (int i = 1; i <= kHistoryRecords; ++i)
        lengths += kHistoryText.size() + QString::number(i).size();
    const double n = kHistoryRecords, numbers = n * (n + 1) / 2;
    QString digest = QString::number(kHistoryRecords) + QLatin1Char(' ');
    for (double v : {7 * n, numbers, 1700000000 * n + numbers, double(kHistoryPeer) * n, lengths})
        digest += QString::number(v, 'f', 1) + QLatin1Char(' ');
    return digest + QStringLiteral("1 1 1700000001 1700100000 1 1 ") + QString::number(kHistoryRecords) + QLatin1Char(' ');
}

// An empty history database of the user in a folder of its own, as the client makes it.
struct THistoryAnswerDB
{
    THistoryAnswerDB() { Opened = History.OnUserChanged(Dir.path(), kHistoryUser, false); }
    QTemporaryDir Dir;
    THistoryDatabase History;
    bool Opened = false;
};

void BM_HistoryAnswerOurs(benchmark::State &state)
{
    QTemporaryDir logDir;
    TBenchMainLog log(logDir);
    TMsgController *store = AcquireMsgController();
    store->SetCurrentUserID(kHistoryUser);
    const QByteArray answer = HistoryAnswer();
    const QString expected = AnswerDigest();
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<THistoryAnswerDB>();
        store->SetBridge(db->History.Bridge());
        TMsgController::THistoryCounts counts;
        TMaxShortMsgCnt book;
        state.ResumeTiming();
        TADOSimpleBridge *bridge = db->History.Bridge();
        bool batch = false;
        {
            // As the connection thread stores it: under the history lock, with the places
            // where a thread waiting for the database would get in (none waits here).
            THistoryDBGuard guard;
            THistoryDBSlices slices(guard, bridge, 8);
            batch = slices.Open();
            store->StoreHistoryRecords(answer, counts, book, [&] { return !slices.Due() || slices.HandOver([] { return true; }); });
            if (slices.Open())
                bridge->CommitTransaction();
        }
        // The journal folded into the file, as the baseline's commit folds it: the fold the
        // bridge leaves to a thread of its own is awaited and finished here.
        bridge->Checkpoint();
        state.PauseTiming();
        if (!db->Opened || !batch || counts.Stored != kHistoryRecords ||
            bridge->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM MSGS_UNREAD"), 0) != kHistoryRecords)
            state.SkipWithError("the answer was not stored");
        else if (const QString stored = StoredDigest(db->Dir.filePath(QStringLiteral("history.mdb"))); stored != expected)
            state.SkipWithError(qPrintable(QStringLiteral("other rows stored: ") + stored + QStringLiteral("against ") + expected));
        store->SetBridge(nullptr);
        db.reset();
        // A run that failed its check ends here (its timing may not go on).
        if (state.error_occurred())
            break;
        state.ResumeTiming();
    }
    ReleaseMsgController();
    state.SetItemsProcessed(state.iterations() * kHistoryRecords);
}

// The same rows through two prepared statements.
struct TRawHistoryStore
{
    // aCacheSize: the page cache of the client's history connection (PRAGMA cache_size),
    // so that both sides write through caches of one size.
    TRawHistoryStore(const QString &aFile, int aCacheSize)
    {
        const QByteArray cache = QByteArrayLiteral("PRAGMA cache_size=") + QByteArray::number(aCacheSize);
        Ok = sqlite3_open(aFile.toUtf8().constData(), &FDb) == SQLITE_OK &&
             sqlite3_exec(FDb, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
             sqlite3_exec(FDb, cache.constData(), nullptr, nullptr, nullptr) == SQLITE_OK &&
             sqlite3_prepare_v2(FDb,
                                "INSERT INTO MSGS (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT, "
                                "MSG_SERSTATUS, MSG_SERMODSTATUS, INCREMENT_ID, OPERATION_INCREMENT_ID) "
                                "VALUES(?, ?, ?, 1, ?, ?, 1, ?, ?, ?)",
                                -1, &FMsg, nullptr) == SQLITE_OK &&
             sqlite3_prepare_v2(FDb, "INSERT INTO MSGS_UNREAD (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DATE) VALUES(?, ?, ?, ?)",
                                -1, &FUnread, nullptr) == SQLITE_OK;
    }
    ~TRawHistoryStore()
    {
        sqlite3_finalize(FMsg);
        sqlite3_finalize(FUnread);
        sqlite3_close(FDb);
    }
    // The whole answer in one transaction; the rows stored.
    int Store(const QByteArray &aAnswer)
    {
        int stored = 0, increment = 0;
        sqlite3_exec(FDb, "BEGIN", nullptr, nullptr, nullptr);
        const char *at = aAnswer.constData();
        for (qsizetype pos = 0; aAnswer.size() - pos >= 28;) {
            const char *h = at + pos;
            const quint32 length = qFromLittleEndian<quint32>(h);
            const qint64 ser = qFromLittleEndian<quint32>(h + 4), num = qFromLittleEndian<quint32>(h + 8);
            const qint64 sender = qFromLittleEndian<quint32>(h + 12), time = qFromLittleEndian<quint32>(h + 20);
            // Decoded as the client decodes a message text (a code page, or UTF-8 when marked so).
            const QString text = Utf8OrAnsiToString(QByteArrayView(h + 28, static_cast<qsizetype>(length) - 24));
            ++increment;
            sqlite3_bind_int64(FMsg, 1, ser);
            sqlite3_bind_int64(FMsg, 2, num);
            sqlite3_bind_int64(FMsg, 3, sender);
            sqlite3_bind_int64(FMsg, 4, time);
            sqlite3_bind_text16(FMsg, 5, text.utf16(), static_cast<int>(text.size() * 2), SQLITE_STATIC);
            // The last change: the server's date of the message.
            sqlite3_bind_int64(FMsg, 6, time);
            sqlite3_bind_int(FMsg, 7, increment);
            sqlite3_bind_int(FMsg, 8, increment);
            const bool done = sqlite3_step(FMsg) == SQLITE_DONE;
            sqlite3_reset(FMsg);
            if (done) {
                sqlite3_bind_int64(FUnread, 1, ser);
                sqlite3_bind_int64(FUnread, 2, num);
                sqlite3_bind_int64(FUnread, 3, sender);
                sqlite3_bind_int64(FUnread, 4, time);
                sqlite3_step(FUnread);
                sqlite3_reset(FUnread);
                ++stored;
            }
            pos += 4 + static_cast<qsizetype>(length);
        }
        const bool committed = sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        // The rest of the journal folded, as ours folds all of it.
        sqlite3_wal_checkpoint_v2(FDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return committed ? stored : -1;
    }

    bool Ok = false;
    sqlite3 *FDb = nullptr;
    sqlite3_stmt *FMsg = nullptr;
    sqlite3_stmt *FUnread = nullptr;
};

void BM_HistoryAnswerBaseline(benchmark::State &state)
{
    QTemporaryDir logDir;
    TBenchMainLog log(logDir);
    const QByteArray answer = HistoryAnswer();
    const QString expected = AnswerDigest();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        bool made = false;
        int cacheSize = -2000; // SQLite's default
        {
            THistoryDatabase history;
            made = history.OnUserChanged(dir.path(), kHistoryUser, false);
            if (made)
                cacheSize = history.Bridge()->ExecuteGetOneInt(QStringLiteral("PRAGMA cache_size"), cacheSize);
        }
        auto raw = std::make_unique<TRawHistoryStore>(dir.filePath(QStringLiteral("history.mdb")), cacheSize);
        if (!made)
            state.SkipWithError("no history database");
        state.ResumeTiming();
        const int stored = raw->Store(answer);
        state.PauseTiming();
        if (!raw->Ok || stored != kHistoryRecords)
            state.SkipWithError("the rows were not stored");
        else if (const QString rows = StoredDigest(dir.filePath(QStringLiteral("history.mdb"))); rows != expected)
            state.SkipWithError(qPrintable(QStringLiteral("other rows stored: ") + rows + QStringLiteral("against ") + expected));
        raw.reset();
        if (state.error_occurred())
            break;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kHistoryRecords);
}

} // namespace

BENCHMARK(BM_HistoryAnswerOurs)->Name("BM_HistoryAnswer100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryAnswerBaseline)->Name("BM_HistoryAnswer100k/baseline")->Unit(benchmark::kMillisecond);
