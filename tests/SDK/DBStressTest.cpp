// Many threads on one bridge: statements, batches and cursors from all of them at once
// leave every row where it belongs and the file sound.
#include "SDK/UnitDbBridges.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Five threads, four started and the test's own, run the same rounds on one bridge. Each writes
// under its own number, so the final totals can be computed exactly, and a statement that slipped
// into another thread's undone batch would be missing from them.
TEST(DBStress, ThreadsShareOneBridge)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 120;
    QTemporaryDir dir;
    TADOSimpleBridge bridge(dir.filePath(QStringLiteral("stress.db")));
    bridge.SetSqlResName(QStringLiteral("SQL_TEST"));
    ASSERT_TRUE(bridge.TryOpenDB(false));

    std::atomic<int> failures{0};
    std::atomic<int> increments{0};
    // Results are only counted while the threads run and are judged once after the join, so a
    // failure does not cut a thread's rounds short.
    auto check = [&failures](bool aOk) {
        if (!aOk)
            ++failures;
    };
    auto work = [&](int aThread) {
        for (int i = 0; i < kRounds; ++i) {
            check(bridge.ExecuteSQL(QStringLiteral("INSERT INTO MESSAGES (MSG_SERID, MSG_NUMID, MSG_USERID, MSG_TEXT) VALUES (?, ?, ?, ?)"), QString(),
                                    {aThread, i, aThread, QStringLiteral("поток %1 шаг %2").arg(aThread).arg(i)}));
            // A cursor sees every row this thread has written so far.
            TBridgeSelect cursor(&bridge);
            cursor.Open(QStringLiteral("SELECT count(*) FROM MESSAGES WHERE MSG_SERID=?"), {aThread});
            check(cursor.GetIntField(0) == i + 1);
            cursor.Close();
            // True in 12 of the 120 rounds (0, 10, ... 110), with three rows each time.
            if (i % 10 == 0) {
                check(bridge.StartTransaction());
                for (int k = 0; k < 3; ++k)
                    check(bridge.ExecuteSQL(QStringLiteral("INSERT INTO NOTES (NOTE_NAME) VALUES (?)"), QString(), {QStringLiteral("ok-%1-%2-%3").arg(aThread).arg(i).arg(k)}));
                check(bridge.CommitTransaction());
            }
            if (i % 13 == 0) {
                // A repeated key inside a batch is dropped and the batch stored; a batch
                // left by an exception is undone whole.
                check(bridge.StartTransaction());
                // Differs only in case from ok-N-0-0, which the block above stored in round 0, so
                // it must be refused as a repeated key. That block therefore has to come before
                // this one.
                check(!bridge.ExecuteSQL(QStringLiteral("INSERT INTO NOTES (NOTE_NAME) VALUES (?)"), QString(), {QStringLiteral("OK-%1-0-0").arg(aThread)}));
                check(bridge.ExecuteSQL(QStringLiteral("INSERT INTO NOTES (NOTE_NAME) VALUES (?)"), QString(), {QStringLiteral("kept-%1-%2").arg(aThread).arg(i)}));
                check(bridge.CommitTransaction());
                try {
                    TBridgeTransaction batch(bridge);
                    check(bridge.ExecuteSQL(QStringLiteral("INSERT INTO NOTES (NOTE_NAME) VALUES (?)"), QString(), {QStringLiteral("lost-%1-%2").arg(aThread).arg(i)}));
                    // Leaves the scope without a commit, so the destructor of batch undoes the
                    // insert.
                    throw Exception(QStringLiteral("given up"));
                } catch (const Exception &) {
                }
            }
            if (i % 7 == 0) {
                // Reads and writes the value in one statement, so no thread can overwrite
                // another's increment.
                check(bridge.ExecuteSQL(QStringLiteral("UPDATE SYSTEMDB SET DB_VERSION = DB_VERSION + 1 WHERE ID=0")));
                ++increments;
            }
            // Numbered parameters let one value list serve both statements, though they use it in
            // a different order. Round 0 has no row to update and inserts one; later rounds update
            // it, and each call reports one row.
            check(bridge.ExecLikeReplace(QStringLiteral("UPDATE SENDBUF SET SB_DATA=?2 WHERE SB_ID=?1"), QStringLiteral("INSERT INTO SENDBUF (SB_ID, SB_DATA) VALUES (?1, ?2)"),
                                         {aThread, QByteArray::number(i)})
                  == 1);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t <= kThreads; ++t)
        threads.emplace_back(work, t);
    // The test's own thread works as number 0 beside the others. All are joined before the totals
    // are read and before the bridge goes away.
    work(0);
    for (std::thread &t : threads)
        t.join();

    EXPECT_EQ(failures.load(), 0);
    const int n = kThreads + 1;
    EXPECT_EQ(bridge.ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM MESSAGES"), -1), n * kRounds);
    // 5 threads * 12 rounds * 3 rows = 180; adding 9 before the division rounds up. LIKE ignores
    // case, so a stored OK- row would raise the count.
    EXPECT_EQ(bridge.ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM NOTES WHERE NOTE_NAME LIKE 'ok-%'"), -1), n * ((kRounds + 9) / 10) * 3);
    EXPECT_EQ(bridge.ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM NOTES WHERE NOTE_NAME LIKE 'lost-%'"), -1), 0);
    // Rounds 0, 13, ... 117 make (120 + 12) / 13 = 10 per thread, 50 in all.
    EXPECT_EQ(bridge.ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM NOTES WHERE NOTE_NAME LIKE 'kept-%'"), -1), n * ((kRounds + 12) / 13));
    EXPECT_EQ(bridge.ExecuteGetOneInt(QStringLiteral("SELECT DB_VERSION FROM SYSTEMDB WHERE ID=0"), -1), 1 + increments.load());
    EXPECT_EQ(bridge.ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM SENDBUF"), -1), n);
    // Each thread keeps a single row, which must hold the number of its last round, 119.
    EXPECT_EQ(bridge.ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM SENDBUF WHERE SB_DATA=?"), -1, {QByteArray::number(kRounds - 1)}), n);
    EXPECT_EQ(bridge.ExecuteGetOneStr(QStringLiteral("PRAGMA integrity_check"), QString()), QStringLiteral("ok"));
}

} // namespace
