/*
 * Runs TADOSimpleBridge and its helpers for cursors, streamed rows, prepared statements and
 * batches against real SQLite files. The fixture gives each test a folder and a closed bridge;
 * tests that need the tables call OpenFresh first. Statement calls report failure by their result
 * and LastError, while cursors and ForEachRow raise EDatabaseError. A batch belongs to the thread
 * that started it: writes of other threads wait for its end, and their reads go on but see only
 * committed rows. Threaded tests fix the order of events with promises, flags and joins.
 */
#include "SDK/UnitDbBridges.h"

#include "DBTestUtil.h"
#include "platform/DateTime.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <thread>
#include <vector>

namespace {

// GoogleTest builds a new fixture for each test. FBridge is declared after FDir and so destroyed
// before it, which closes the database before the folder is deleted.
class BridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The folders u and sub do not exist yet, so the first open has to create them.
        FFile = FDir.filePath(QStringLiteral("u/sub/history.db"));
        FBridge = std::make_unique<TADOSimpleBridge>(FFile);
        FBridge->SetSqlResName(QStringLiteral("SQL_TEST"));
    }
    // The clock override is shared by the whole process, and SlowQueryLine installs one that
    // refers to a local variable; it must be gone before the next test.
    void TearDown() override { SetTickCountOverride(nullptr); }

    // A failed ASSERT in a helper ends only the helper; the calling test is marked as failed but
    // runs on.
    void OpenFresh()
    {
        ASSERT_TRUE(FBridge->TryOpenDB(false)) << FBridge->LastError().toStdString();
    }
    // The default of -1 keeps a failed query apart from a true count of 0.
    int Count(const QString &aWhere = QString(), const TSQLParams &aParams = {})
    {
        return FBridge->ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM MESSAGES") + (aWhere.isEmpty() ? QString() : QStringLiteral(" WHERE ") + aWhere), -1, aParams);
    }
    // Rows share MSG_SERID 1, so within a test aNum must be new: a second row with the same pair
    // of MSG_SERID and MSG_NUMID is refused as a repeated key, whatever the user.
    void InsertMessage(int aNum, const QString &aText, int aUser = 7, qint64 aDate = 0)
    {
        ASSERT_TRUE(FBridge->ExecuteSQL(QStringLiteral("INSERT INTO MESSAGES (MSG_SERID, MSG_NUMID, MSG_USERID, MSG_DATE, MSG_TEXT) VALUES (1, ?, ?, ?, ?)"),
                                        QString(), {aNum, aUser, aDate, aText}))
            << FBridge->LastError().toStdString();
    }

    QTemporaryDir FDir;
    QString FFile;
    std::unique_ptr<TADOSimpleBridge> FBridge;
};

// ---------------------------------------------------------------- opening

TEST_F(BridgeTest, OpenCreatesFolderAndFileFromTheResourceScript)
{
    // Installed before the open, so that the line written by TryOpenDB is caught.
    dbtest::TLogCapture log;
    EXPECT_FALSE(FBridge->GetIsOpened());
    // The static form accepts a null bridge and calls it closed.
    EXPECT_FALSE(TADOSimpleBridge::GetIsOpened(nullptr));
    ASSERT_TRUE(FBridge->TryOpenDB(true));
    EXPECT_TRUE(FBridge->Recreated());
    EXPECT_TRUE(FBridge->GetIsOpened());
    EXPECT_TRUE(QFileInfo::exists(FFile));
    EXPECT_EQ(FBridge->ExecuteGetOneInt(QStringLiteral("SELECT DB_VERSION FROM SYSTEMDB WHERE ID=0"), -1), 1);
    // canonicalFilePath gives an empty string for a missing file, so the expected path can be
    // built only after the open has made it.
    EXPECT_TRUE(log.Text().contains(QStringLiteral("TryOpenDB ") + QFileInfo(FFile).canonicalFilePath() + QStringLiteral(" - время ")));
    EXPECT_TRUE(FBridge->TryOpenDB(false)) << "already open";

    FBridge->SetDBFileName(FFile);
    EXPECT_TRUE(FBridge->GetIsOpened()) << "the same name changes nothing";
    // A different name closes the bridge without opening the new file.
    FBridge->SetDBFileName(FDir.filePath(QStringLiteral("other.db")));
    EXPECT_FALSE(FBridge->GetIsOpened());
    FBridge->SetDBFileName(FFile);
    ASSERT_TRUE(FBridge->TryOpenDB(true));
    // The file was there this time, so the flag set by the first open must be cleared again.
    EXPECT_FALSE(FBridge->Recreated());
}

TEST_F(BridgeTest, CreationFailuresAreReported)
{
    FBridge->SetSqlResName(QStringLiteral("SQL_TEST_FAILING"));
    EXPECT_FALSE(FBridge->TryOpenDB(false));
    EXPECT_EQ(FBridge->LastError(), QStringLiteral("Не удалось создать базу данных \"%1\"").arg(FFile));
    EXPECT_FALSE(QFileInfo::exists(FFile));

    // With the resource name cleared, the script is taken from the file name set next.
    FBridge->SetSqlResName(QString());
    FBridge->SetSqlFileName(FDir.filePath(QStringLiteral("missing.sql")));
    EXPECT_FALSE(FBridge->TryOpenDB(false));
    EXPECT_EQ(FBridge->LastError(), QStringLiteral("Не удалось найти файл \"%1\"").arg(FDir.filePath(QStringLiteral("missing.sql"))));

    // A plain file stands where a folder is needed, so the folder plain/x cannot be created.
    QFile plain(FDir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    TADOSimpleBridge underFile(FDir.filePath(QStringLiteral("plain/x/h.db")));
    EXPECT_FALSE(underFile.TryOpenDB(false));
    EXPECT_EQ(underFile.LastError(), QStringLiteral("Не удалось создать директорию \"%1\"").arg(FDir.filePath(QStringLiteral("plain/x"))));

    // With its extension the name has 303 characters, over the 255 that common file systems allow
    // for one name. The folder exists, so the failure comes from creating the database, and the
    // message carries a reason.
    const QString tooLong = FDir.filePath(QString(300, QLatin1Char('n')) + QStringLiteral(".db"));
    TADOSimpleBridge longName(tooLong);
    EXPECT_FALSE(longName.TryOpenDB(false));
    EXPECT_TRUE(longName.LastError().startsWith(QStringLiteral("Не удалось создать базу данных \"%1\". Ошибка \"").arg(tooLong)))
        << longName.LastError().toStdString();
}

TEST_F(BridgeTest, EmptyDatabaseWithoutScript)
{
    // With neither a resource nor a script file the open still succeeds and gives a database that
    // accepts statements.
    FBridge->SetSqlResName(QString());
    ASSERT_TRUE(FBridge->TryOpenDB(false));
    EXPECT_TRUE(FBridge->ExecuteSQL(QStringLiteral("CREATE TABLE X (ID INTEGER)")));
}

// ---------------------------------------------------------------- statements

TEST_F(BridgeTest, StatementResults)
{
    OpenFresh();
    InsertMessage(1, QStringLiteral("one"));
    // The second argument becomes the start of the error text, followed by " Error ".
    EXPECT_FALSE(FBridge->ExecuteSQL(QStringLiteral("INSERT INTO NO_TABLE VALUES (1)"), QStringLiteral("Adding")));
    EXPECT_TRUE(FBridge->LastError().startsWith(QStringLiteral("Adding Error "))) << FBridge->LastError().toStdString();

    // Preset to the opposite of the expected value, so the check shows that the call writes the
    // flag on success too.
    bool duplicate = true;
    EXPECT_EQ(FBridge->ExecuteSQLC(QStringLiteral("UPDATE MESSAGES SET MSG_FLAG_NEW=1"), duplicate), 1);
    EXPECT_FALSE(duplicate);
    // The pair 1, 1 was stored above with user 7; another user does not make the key a new one.
    EXPECT_EQ(FBridge->ExecuteSQLC(QStringLiteral("INSERT INTO MESSAGES (MSG_SERID, MSG_NUMID, MSG_USERID) VALUES (1, 1, 9)"), duplicate), 0);
    EXPECT_TRUE(duplicate);
    EXPECT_FALSE(FBridge->LastError().isEmpty());
    EXPECT_EQ(FBridge->ExecuteSQLC(QStringLiteral("INSERT INTO MESSAGES (MSG_SERID) VALUES (1)"), duplicate), 0);
    EXPECT_FALSE(duplicate) << "a missing value is not a repeated key";
    bool flag = true;
    EXPECT_EQ(FBridge->ExecuteSQLC2(QStringLiteral("INSERT INTO MESSAGES (MSG_SERID, MSG_NUMID, MSG_USERID) VALUES (1, 1, 9)"), &flag), 0);
    EXPECT_TRUE(flag);
    // No row matches, so the result is 0 here without an error, and a null flag pointer is
    // accepted.
    EXPECT_EQ(FBridge->ExecuteSQLC2(QStringLiteral("DELETE FROM MESSAGES WHERE MSG_NUMID=?"), nullptr, {5}), 0);

    // Insert or update with shared values (numbered markers).
    const QString upd = QStringLiteral("UPDATE NOTES SET NOTE_BODY=?2 WHERE NOTE_NAME=?1");
    // Both statements take the same value list; the numbered markers let each use the values in
    // its own order.
    const QString ins = QStringLiteral("INSERT INTO NOTES (NOTE_NAME, NOTE_BODY) VALUES (?1, ?2)");
    // The update finds no row, so the insert runs and its count of 1 is returned.
    EXPECT_EQ(FBridge->ExecLikeReplace(upd, ins, {QStringLiteral("Заметка"), QStringLiteral("first")}), 1);
    // The name differs only in case and still matches, Cyrillic letters included, so the update
    // changes the row and nothing is inserted.
    EXPECT_EQ(FBridge->ExecLikeReplace(upd, ins, {QStringLiteral("ЗАМЕТКА"), QStringLiteral("second")}), 1);
    EXPECT_EQ(FBridge->ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM NOTES"), -1), 1);
    EXPECT_EQ(FBridge->ExecuteGetOneStr(QStringLiteral("SELECT NOTE_BODY FROM NOTES"), QString()), QStringLiteral("second"));
    // In this form each statement has its own values, needed here because the update takes two and
    // the insert one.
    EXPECT_EQ(FBridge->ExecLikeReplace(TSQLCommand{QStringLiteral("UPDATE NOTES SET NOTE_BODY=? WHERE NOTE_NAME=?"), {QStringLiteral("x"), QStringLiteral("new")}},
                                       TSQLCommand{QStringLiteral("INSERT INTO NOTES (NOTE_NAME) VALUES (?)"), {QStringLiteral("new")}}),
              1);
    EXPECT_EQ(FBridge->ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM NOTES"), -1), 2);

    // One-value queries and their defaults.
    EXPECT_EQ(FBridge->ExecuteGetOneInt(QStringLiteral("SELECT MAX(MSG_NUMID) FROM MESSAGES WHERE MSG_USERID=?"), -5, {12345}), -5) << "NULL";
    EXPECT_EQ(FBridge->ExecuteGetOneInt(QStringLiteral("SELECT MSG_NUMID FROM MESSAGES WHERE 0"), -5), -5) << "no row";
    EXPECT_EQ(FBridge->ExecuteGetOneInt(QStringLiteral("SELECT nonsense"), -5), -5) << "error";
    // Blanks around a number in a text value are ignored.
    EXPECT_EQ(FBridge->ExecuteGetOneInt(QStringLiteral("SELECT ' 42 '"), -5), 42);
    EXPECT_EQ(FBridge->ExecuteGetOneStr(QStringLiteral("SELECT NULL"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(FBridge->ExecuteGetOneStr(QStringLiteral("SELECT 12"), QStringLiteral("d")), QStringLiteral("12"));
}

TEST_F(BridgeTest, ColumnExist)
{
    OpenFresh();
    // An empty column name asks only whether the table exists.
    EXPECT_TRUE(FBridge->ColumnExist(QStringLiteral("MESSAGES"), QString()));
    EXPECT_TRUE(FBridge->ColumnExist(QStringLiteral("MESSAGES"), QStringLiteral("MSG_TEXT")));
    // Square brackets around either name are accepted and do not count as part of it.
    EXPECT_TRUE(FBridge->ColumnExist(QStringLiteral("[MESSAGES]"), QStringLiteral("[MSG_TEXT]")));
    EXPECT_FALSE(FBridge->ColumnExist(QStringLiteral("MESSAGES"), QStringLiteral("NO_COLUMN")));
    EXPECT_FALSE(FBridge->ColumnExist(QStringLiteral("NO_TABLE"), QString()));
}

TEST_F(BridgeTest, BinaryParameters)
{
    OpenFresh();
    // Since 31 is odd, i * 31 cut to a byte runs through all 256 values, zero included, so a loss
    // at a zero byte or a text conversion would show in the comparison.
    QByteArray big(300000, Qt::Uninitialized);
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31);
    EXPECT_EQ(FBridge->ExecuteSQLB(QStringLiteral("INSERT INTO SENDBUF VALUES (5, ?)"), {big}), 1);
    TBridgeSelect cursor(FBridge.get());
    cursor.Open(QStringLiteral("SELECT SB_DATA, SB_ID FROM SENDBUF"));
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    ASSERT_TRUE(cursor.SaveToStream(0, stream));
    // The stream is left at its start, ready for the caller to read.
    EXPECT_EQ(stream.pos(), 0);
    EXPECT_EQ(stream.data(), big);
    EXPECT_FALSE(cursor.SaveToStream(1, stream)) << "not a binary value";

    // Two values for one marker. The message counts from 0, so the surplus second value is
    // parameter "1". This mistake raises, unlike the repeated key below, which gives 0 and a log
    // line.
    try {
        FBridge->ExecuteSQLB(QStringLiteral("INSERT INTO SENDBUF VALUES (6, ?)"), {big, big});
        FAIL() << "a value without a marker must raise";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("SQL Error. Parameter \"1\" not found"));
    }
    dbtest::TLogCapture log;
    EXPECT_EQ(FBridge->ExecuteSQLB(QStringLiteral("INSERT INTO SENDBUF VALUES (5, ?)"), {big}), 0);
    EXPECT_TRUE(log.Text().contains(QStringLiteral("ExecuteSQLB().")));
}

TEST_F(BridgeTest, ClosedBridge)
{
    // The bridge was never opened. Statement calls answer with a failure result or their default,
    // while the script runner and the cursor raise.
    EXPECT_FALSE(FBridge->ExecuteSQL(QStringLiteral("SELECT 1"), QStringLiteral("W")));
    EXPECT_EQ(FBridge->LastError(), QStringLiteral("W Error Connection closed"));
    EXPECT_THROW(FBridge->ExecuteScript({QStringLiteral("SELECT 1")}), EDatabaseError);
    EXPECT_EQ(FBridge->ExecuteGetOneInt(QStringLiteral("SELECT 1"), 3), 3);
    TBridgeSelect cursor(FBridge.get());
    EXPECT_THROW(cursor.Open(QStringLiteral("SELECT 1")), EDatabaseError);
    // A cursor whose Open raised reads as empty, so a loop over it ends at once.
    EXPECT_TRUE(cursor.Eof());
    EXPECT_FALSE(FBridge->StartTransaction());
    EXPECT_FALSE(FBridge->CommitTransaction());
}

TEST_F(BridgeTest, ExecuteScriptOnOpenBridge)
{
    OpenFresh();
    EXPECT_EQ(FBridge->ExecuteScript({QStringLiteral("CREATE TABLE S1 (ID INTEGER);"), QStringLiteral("INSERT INTO S1 VALUES (3);")}), 0);
    EXPECT_EQ(FBridge->ExecuteGetOneInt(QStringLiteral("SELECT ID FROM S1"), 0), 3);
    // Three statements on one line: 4 is stored, the second fails, and 5 is not reached. With the
    // 3 from before, that makes two rows.
    EXPECT_EQ(FBridge->ExecuteScript({QStringLiteral("INSERT INTO S1 VALUES (4); INSERT INTO NOPE VALUES (1); INSERT INTO S1 VALUES (5)")}), -2);
    EXPECT_EQ(FBridge->ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM S1"), 0), 2);
}

// ---------------------------------------------------------------- cursors

TEST_F(BridgeTest, CursorGettersConvertAndDefault)
{
    OpenFresh();
    // Columns without a type have no affinity, so SQLite keeps the kind of value that was bound:
    // integer, text, real or NULL.
    ASSERT_TRUE(FBridge->ExecuteSQL(QStringLiteral("CREATE TABLE V (A, B, C, D, E)")));
    ASSERT_TRUE(FBridge->ExecuteSQL(QStringLiteral("INSERT INTO V VALUES (?, ?, ?, ?, ?)"), QString(),
                                    {QVariant(4000000000u), -294967296, QStringLiteral(" 17 "), 2.5, QVariant()}));
    TBridgeSelect cursor(FBridge.get());
    cursor.Execute(QStringLiteral("SELECT A, B, C, D, E, x'00ff' FROM V"));
    ASSERT_FALSE(cursor.Eof());
    EXPECT_EQ(cursor.GetCardinalField(0), 4000000000u);
    // Values are cut to 32 bits: 4000000000 - 4294967296 = -294967296. Read as unsigned, the
    // negative number in the next column gives 4000000000 again.
    EXPECT_EQ(cursor.GetIntField(0), -294967296);
    EXPECT_EQ(cursor.GetCardinalField(1), 4000000000u) << "the same 32 bits";
    // The blanks are skipped for the number, but the text getter returns them unchanged.
    EXPECT_EQ(cursor.GetIntField(2), 17);
    EXPECT_EQ(cursor.GetStrField(2), QStringLiteral(" 17 "));
    EXPECT_DOUBLE_EQ(cursor.GetDoubleField(3), 2.5);
    EXPECT_EQ(cursor.GetIntField(3), 2) << "rounded half to even";
    EXPECT_EQ(cursor.GetStrField(3), QStringLiteral("2.5"));
    // NULL reads as 0, an empty string or 0.0; only GetIsFieldNULL tells it from a real zero.
    EXPECT_EQ(cursor.GetIntField(4), 0);
    EXPECT_EQ(cursor.GetStrField(4), QString());
    EXPECT_DOUBLE_EQ(cursor.GetDoubleField(4), 0.0);
    EXPECT_TRUE(cursor.GetIsFieldNULL(4));
    EXPECT_FALSE(cursor.GetIsFieldNULL(0));
    EXPECT_EQ(cursor.GetIntField(5), 0) << "binary";
    EXPECT_EQ(cursor.GetStrField(5), QString());
    // A column number out of range behaves like NULL and does not raise.
    EXPECT_EQ(cursor.GetIntField(99), 0) << "no such column";
    EXPECT_TRUE(cursor.GetIsFieldNULL(99));
    // Execute makes the rows readable but builds no list of field names and leaves Active false;
    // both need Open.
    EXPECT_EQ(cursor.GetFieldIndex(QStringLiteral("A")), -1) << "not made by Open";
    EXPECT_FALSE(cursor.Active());
    cursor.MoveNext();
    EXPECT_TRUE(cursor.Eof());
    EXPECT_EQ(cursor.GetIntField(0), 0) << "past the end";
    // Moving on from the end leaves the cursor at the end.
    cursor.MoveNext();
    EXPECT_TRUE(cursor.Eof());

    cursor.Excecute(QStringLiteral("UPDATE V SET A=1"));
    EXPECT_TRUE(cursor.Eof()) << "a statement without rows leaves the cursor empty";
    EXPECT_EQ(cursor.GetRecNo(), -1);
    EXPECT_THROW(cursor.Execute(QStringLiteral("SELECT FROM")), EDatabaseError);
}

// ---------------------------------------------------------------- streamed rows

TEST_F(BridgeTest, StreamedRowsConvertAsTheCursorDoes)
{
    OpenFresh();
    ASSERT_TRUE(FBridge->ExecuteSQL(QStringLiteral("CREATE TABLE V (K, A, B, C, D, E)")));
    ASSERT_TRUE(FBridge->ExecuteSQL(QStringLiteral("INSERT INTO V VALUES (1, ?, ?, ?, ?, ?)"), QString(),
                                    {QVariant(4000000000u), -294967296, QStringLiteral(" 17 "), 2.5, QVariant()}));
    // The second row adds the harder conversions: an empty but not NULL text, Cyrillic letters, a
    // blob and a number in exponent form held as text.
    ASSERT_TRUE(FBridge->ExecuteSQL(QStringLiteral("INSERT INTO V VALUES (2, '', 'Ёлка', x'00ff', '1e3', 7)")));
    const QString sql = QStringLiteral("SELECT A, B, C, D, E FROM V WHERE K IN (?, ?) ORDER BY K");
    TBridgeSelect cursor(FBridge.get());
    // The cursor stands on the same row as the stream and is moved once in each callback, so every
    // getter can be compared pair by pair.
    cursor.Execute(sql, {1, 2});
    int rows = 0;
    EXPECT_EQ(FBridge->ForEachRow(TSQLCommand{sql, {1, 2}},
                                  [&](const TBridgeRow &aRow) {
                                      EXPECT_FALSE(cursor.Eof());
                                      EXPECT_EQ(aRow.FieldCount(), 5);
                                      // The query has columns 0 to 4; 5, 99 and -1 check that both
                                      // readers treat a number out of range alike.
                                      for (int c : {0, 1, 2, 3, 4, 5, 99, -1}) {
                                          SCOPED_TRACE(testing::Message() << "row " << rows << " column " << c);
                                          EXPECT_EQ(aRow.GetIntField(c), cursor.GetIntField(c));
                                          EXPECT_EQ(aRow.GetCardinalField(c), cursor.GetCardinalField(c));
                                          EXPECT_EQ(aRow.GetDoubleField(c), cursor.GetDoubleField(c));
                                          EXPECT_EQ(aRow.GetStrField(c), cursor.GetStrField(c));
                                          // QString compares null and empty as equal, so nullness
                                          // needs a check of its own.
                                          EXPECT_EQ(aRow.GetStrField(c).isNull(), cursor.GetStrField(c).isNull());
                                          EXPECT_EQ(aRow.GetIsFieldNULL(c), cursor.GetIsFieldNULL(c));
                                      }
                                      cursor.MoveNext();
                                      ++rows;
                                      return true;
                                  }),
              2);
    EXPECT_EQ(rows, 2);
    // With 2 bound to both markers only the second row matches. A null callback is allowed and the
    // rows are just counted.
    EXPECT_EQ(FBridge->ForEachRow(sql, {2, 2}, nullptr), 1) << "the values are bound";
    EXPECT_EQ(FBridge->ForEachRow(QStringLiteral("UPDATE V SET A=0"), {}, nullptr), 0) << "a statement without rows";
}

TEST_F(BridgeTest, StreamedRowsStopFailAndReadAgain)
{
    OpenFresh();
    for (int i = 1; i <= 5; ++i)
        InsertMessage(i, QStringLiteral("m%1").arg(i));
    const QString sql = QStringLiteral("SELECT MSG_NUMID, MSG_TEXT FROM MESSAGES WHERE MSG_NUMID >= ? ORDER BY MSG_NUMID");

    // Stopping early, and reading through the bridge from inside the callback.
    QStringList seen;
    // Reading starts at row 2 and the callback returns false on its second row. That row counts as
    // read, so the result is 2.
    EXPECT_EQ(FBridge->ForEachRow(sql, {2},
                                  [&](const TBridgeRow &aRow) {
                                      seen << aRow.GetStrField(1);
                                      // The inner read uses the same SQL text while the outer one
                                      // is still stepping. From row n up to 5 there are 6 - n
                                      // rows: 4 when n is 2, and 3 when n is 3.
                                      EXPECT_EQ(FBridge->ForEachRow(sql, {aRow.GetIntField(0)}, nullptr), 6 - aRow.GetIntField(0));
                                      return seen.size() < 2;
                                  }),
              2);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("m2"), QStringLiteral("m3")}));

    // A failing statement sets the last error and raises; a cleared error stays clear after
    // a good read.
    FBridge->ClearLastError();
    EXPECT_THROW(FBridge->ForEachRow(QStringLiteral("SELECT * FROM NO_TABLE"), {}, nullptr), EDatabaseError);
    EXPECT_TRUE(FBridge->LastError().contains(QStringLiteral("NO_TABLE"))) << FBridge->LastError().toStdString();
    EXPECT_THROW(FBridge->ForEachRow(sql, {}, nullptr), EDatabaseError) << "a value missing";
    FBridge->ClearLastError();
    EXPECT_EQ(FBridge->ForEachRow(sql, {1}, nullptr), 5);
    EXPECT_TRUE(FBridge->LastError().isEmpty());

    // The callback's own exception passes through untouched and leaves the statement usable.
    EXPECT_THROW(FBridge->ForEachRow(sql, {1}, [](const TBridgeRow &) -> bool { throw std::runtime_error("callback"); }), std::runtime_error);
    EXPECT_TRUE(FBridge->LastError().isEmpty());
    // The statement that the exception interrupted starts from its first row again and gives all
    // five rows.
    EXPECT_EQ(FBridge->ForEachRow(sql, {1}, nullptr), 5);

    // The new name closes the bridge, and reading from a closed bridge raises.
    FBridge->SetDBFileName(FDir.filePath(QStringLiteral("other.db")));
    EXPECT_THROW(FBridge->ForEachRow(sql, {1}, nullptr), EDatabaseError) << "closed";
}

TEST_F(BridgeTest, StreamedRowsGoOnWhileAWorkersBatchIsOpen)
{
    OpenFresh();
    InsertMessage(1, QStringLiteral("stored before"));
    // One promise tells the reader that the batch is open, the other keeps the batch open until
    // the reading is done.
    std::promise<void> batchOpen;
    std::promise<void> readDone;
    std::thread worker([&] {
        TBridgeTransaction batch(*FBridge);
        InsertMessage(2, QStringLiteral("in the batch"));
        batchOpen.set_value();
        readDone.get_future().wait();
        EXPECT_TRUE(batch.Commit());
    });
    batchOpen.get_future().wait();
    QStringList seen;
    FBridge->ForEachRow(QStringLiteral("SELECT MSG_TEXT FROM MESSAGES WHERE MSG_SERID=?"), {1}, [&](const TBridgeRow &aRow) {
        seen << aRow.GetStrField(0);
        EXPECT_EQ(Count(), 1) << "a read from the callback on the second connection";
        return true;
    });
    // A failing read raises as usual while the batch is open, and the commit that follows must
    // still succeed.
    EXPECT_THROW(FBridge->ForEachRow(QStringLiteral("SELECT * FROM NO_TABLE"), {}, nullptr), EDatabaseError);
    // Only now may the worker commit, so the reads above surely ran during its batch.
    readDone.set_value();
    worker.join();
    EXPECT_EQ(seen, QStringList{QStringLiteral("stored before")});
    EXPECT_EQ(Count(), 2);
}

TEST_F(BridgeTest, OpenedCursorNumbersRowsAndFinds)
{
    OpenFresh();
    const QStringList subjects = {QStringLiteral("Альфа"), QStringLiteral("beta"), QStringLiteral("Гамма"), QStringLiteral("beta"), QStringLiteral("it's")};
    // Row i gets series i % 2, number i + 1, user 10 + i and date 100 * i. For i = 3 that is 1, 4,
    // 13, 300 and the second "beta".
    for (int i = 0; i < subjects.size(); ++i)
        ASSERT_TRUE(FBridge->ExecuteSQL(QStringLiteral("INSERT INTO MESSAGES (MSG_SERID, MSG_NUMID, MSG_USERID, MSG_DATE, MSG_SUBJECT) VALUES (?, ?, ?, ?, ?)"), QString(),
                                        {i % 2, i + 1, 10 + i, 100 * i, subjects[i]}));
    TBridgeSelect cursor(FBridge.get());
    // Moving by record number needs a cursor made by Open. The call is repeated below to read the
    // message of the exception.
    EXPECT_THROW(cursor.SetRecNo(1), EDatabaseError);
    try {
        cursor.SetRecNo(1);
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Dataset closed"));
    }
    cursor.Open(QStringLiteral("SELECT MSG_SERID, MSG_NUMID, MSG_USERID, MSG_DATE, MSG_SUBJECT FROM MESSAGES ORDER BY MSG_NUMID"));
    EXPECT_TRUE(cursor.Active());
    EXPECT_EQ(cursor.GetRecordCount(), 5);
    // Record numbers count from 1, but field indexes, such as 3 for MSG_DATE, count from 0.
    EXPECT_EQ(cursor.GetRecNo(), 1);
    EXPECT_EQ(cursor.GetFieldIndex(QStringLiteral("MSG_DATE")), 3);
    EXPECT_EQ(cursor.GetFieldIndex(QStringLiteral("msg_date")), -1) << "names compare exactly";
    cursor.SetRecNo(4);
    EXPECT_EQ(cursor.GetIntField(1), 4);
    EXPECT_THROW(cursor.SetRecNo(6), EDatabaseError);

    // FExpected counts rows from 0, unlike GetRecNo. "beta" stands at 1 and 3, so the direction
    // decides which is found. Texts compare without regard to case and * is the wildcard of LIKE.
    // No match, an unknown column and an unreadable criterion all give the caller's default, -7.
    struct TCase
    {
        QString FCriteria;
        bool FForwards;
        int FExpected;
    } cases[] = {
        {QStringLiteral("MSG_USERID=12"), true, 2},
        {QStringLiteral("MSG_SUBJECT='BETA'"), true, 1},
        {QStringLiteral("MSG_SUBJECT='BETA'"), false, 3},
        {QStringLiteral("MSG_SUBJECT = 'гамма'"), true, 2},
        {QStringLiteral("MSG_SUBJECT='it''s'"), true, 4},
        {QStringLiteral("MSG_DATE>150"), true, 2},
        {QStringLiteral("MSG_DATE<=100"), false, 1},
        {QStringLiteral("MSG_DATE<>0"), true, 1},
        {QStringLiteral("MSG_SUBJECT LIKE 'аЛЬ*'"), true, 0},
        {QStringLiteral("[MSG_NUMID]=5"), true, 4},
        {QStringLiteral("MSG_USERID=99"), true, -7},
        {QStringLiteral("NO_COLUMN=1"), true, -7},
        {QStringLiteral("garbage"), true, -7},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(cursor.FindRecNo(c.FCriteria, c.FForwards, -7), c.FExpected) << c.FCriteria.toStdString();
    // The row with user 13 has index 3, which is record number 4.
    EXPECT_EQ(cursor.FindRecNo(QStringLiteral("MSG_USERID=13"), true, -1), 3);
    EXPECT_EQ(cursor.GetRecNo(), 4) << "the found row is the current one";
    EXPECT_EQ(cursor.FindRecNo(QStringLiteral("MSG_USERID=99"), true, -1), -1);
    EXPECT_TRUE(cursor.Eof());
    // A search that finds nothing moves the cursor off the rows: past the end with -3 when going
    // forwards, before the start with -2 when going backwards.
    EXPECT_EQ(cursor.GetRecNo(), -3);
    EXPECT_EQ(cursor.FindRecNo(QStringLiteral("MSG_USERID=99"), false, -1), -1);
    EXPECT_EQ(cursor.GetRecNo(), -2);

    EXPECT_EQ(cursor.FindRecNo2IntFld(1, 4, QStringLiteral("MSG_SERID"), QStringLiteral("MSG_NUMID"), true, -1), 3);
    EXPECT_EQ(cursor.FindRecNo2IntFld(0, 5, QStringLiteral("MSG_SERID"), QStringLiteral("MSG_NUMID"), false, -1), 4);
    // Both fields must match in the same row: number 4 exists, but its series is 1.
    EXPECT_EQ(cursor.FindRecNo2IntFld(0, 4, QStringLiteral("MSG_SERID"), QStringLiteral("MSG_NUMID"), true, -1), -1);
    EXPECT_EQ(cursor.FindRecNo2IntFld(1, 4, QStringLiteral("MSG_SERID"), QStringLiteral("NO_COLUMN"), true, -9), -9);

    cursor.Close();
    EXPECT_FALSE(cursor.Active());
    EXPECT_EQ(cursor.GetRecordCount(), 0);
    // Open insists on a result with rows to read, so a lone UPDATE or DELETE raises; Execute
    // accepts it.
    EXPECT_THROW(cursor.Open(QStringLiteral("UPDATE MESSAGES SET MSG_FLAG_NEW=0")), EDatabaseError);
    try {
        cursor.Open(QStringLiteral("DELETE FROM MESSAGES WHERE 0"));
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Execute no records"));
    }
    // The leading statements of a batch run; the first one with rows is read.
    cursor.Open(QStringLiteral("UPDATE MESSAGES SET MSG_FLAG_NEW=1; SELECT count(*) FROM MESSAGES WHERE MSG_FLAG_NEW=1"));
    // The count is 5 only if the UPDATE before it in the batch had already run.
    EXPECT_EQ(cursor.GetIntField(0), 5);
}

TEST_F(BridgeTest, SlowQueryLine)
{
    OpenFresh();
    dbtest::TLogCapture log;
    std::deque<UInt64> ticks;
    // Each clock reading takes the next prepared value, and 5000 once they are used up. The
    // function refers to the local deque, so later assignments to ticks reach it.
    SetTickCountOverride([&ticks]() -> UInt64 {
        if (ticks.empty())
            return 5000;
        const UInt64 t = ticks.front();
        ticks.pop_front();
        return t;
    });
    TBridgeSelect cursor(FBridge.get());
    // The three readings are the start, the end of the request and the end of the reading. Here
    // they give 0.5 s and 1 s in all, which is not yet slow.
    ticks = {1000, 1500, 2000}; // fast: no line
    cursor.Open(QStringLiteral("SELECT 1 AS FAST"));
    cursor.Close();
    // 2100 - 1000 gives 1.10 for the request and 2300 - 1000 gives 1.30 for the whole, the two
    // numbers expected in the log line.
    ticks = {1000, 2100, 2300}; // the request took 1.1 s
    cursor.Open(QStringLiteral("SELECT 2 AS SLOW"));
    cursor.Close();
    // The request alone is quick at 0.10, but the whole time of 1.30 is enough for a line.
    ticks = {1000, 1100, 2300}; // reading took 1.3 s in all
    cursor.Open(QStringLiteral("SELECT 3 AS LONGREAD"));
    cursor.Close();
    // Eight seconds between these values, and still no line is expected: the slow query report
    // covers Open, not Execute.
    ticks = {1000, 9000};
    cursor.Execute(QStringLiteral("SELECT 4 AS EXECUTED"));
    cursor.Close();
    const QString text = log.Text();
    EXPECT_FALSE(text.contains(QStringLiteral("FAST")));
    EXPECT_TRUE(text.contains(QStringLiteral("longLOOONGSQL: 1.10|1.30 ms : SELECT 2 AS SLOW"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("longLOOONGSQL: 0.10|1.30 ms : SELECT 3 AS LONGREAD")));
    EXPECT_FALSE(text.contains(QStringLiteral("EXECUTED")));
}

// ---------------------------------------------------------------- transactions

TEST_F(BridgeTest, BatchIsStoredWhole)
{
    OpenFresh();
    ASSERT_TRUE(FBridge->StartTransaction());
    InsertMessage(1, QStringLiteral("a"));
    ASSERT_TRUE(FBridge->StartTransaction()); // nested
    InsertMessage(2, QStringLiteral("b"));
    // The inner commit only ends its level; the batch stays open for the third row until the outer
    // commit.
    EXPECT_TRUE(FBridge->CommitTransaction());
    InsertMessage(3, QStringLiteral("c"));
    EXPECT_TRUE(FBridge->CommitTransaction());
    EXPECT_EQ(Count(), 3);
    EXPECT_FALSE(FBridge->CommitTransaction()) << "no batch is open";
}

TEST_F(BridgeTest, BatchCommittedKeepingTheJournalIsFoldedByCheckpoint)
{
    // Batches long enough for the engine to fold its journal into the file on commit.
    auto fileSize = [this] { return QFileInfo(FFile).size(); };
    // The database keeps text as UTF-16, so a row holds 4000 bytes and a batch of 3000 rows about
    // 12 MB. The size checks ask for only 6 MB, which leaves room for differences in page layout.
    const QString text(2000, QLatin1Char('x'));
    // Leaves the batch open, so the test can choose how to commit it.
    auto batch = [&](int aFirst) {
        ASSERT_TRUE(FBridge->StartTransaction());
        for (int i = aFirst; i < aFirst + 3000; ++i)
            InsertMessage(i, text);
    };
    OpenFresh();
    // A bridge that was never opened has nothing to fold and answers false.
    EXPECT_FALSE(TADOSimpleBridge(FDir.filePath(QStringLiteral("closed.db"))).Checkpoint());
    const qint64 empty = fileSize();

    batch(1);
    ASSERT_TRUE(FBridge->CommitTransactionKeepJournal()) << FBridge->LastError().toStdString();
    // Readers take the rows from the journal, so they are visible although the main file has not
    // grown.
    EXPECT_EQ(Count(), 3000) << "the batch is stored";
    EXPECT_EQ(fileSize(), empty) << "the journal is not folded yet";
    EXPECT_GT(QFileInfo(FFile + QStringLiteral("-wal")).size(), 3000 * 2000);
    EXPECT_TRUE(FBridge->Checkpoint());
    const qint64 folded = fileSize();
    // The checkpoint moved the pages from the -wal file into the main file, so the growth shows
    // there.
    EXPECT_GT(folded, empty + 3000 * 2000);

    batch(3001);
    ASSERT_TRUE(FBridge->CommitTransaction());
    EXPECT_GT(fileSize(), folded + 3000 * 2000) << "an ordinary batch folds the journal itself again";
    EXPECT_EQ(Count(), 6000);
}

TEST_F(BridgeTest, AFoldRunsBesideTheBridgeAndIsWaitedFor)
{
    // Folding uses a connection of its own: a batch another thread holds open does not keep
    // it waiting, and Checkpoint waits for a fold started in the background.
    auto fileSize = [this] { return QFileInfo(FFile).size(); };
    const QString text(2000, QLatin1Char('y'));
    OpenFresh();
    const qint64 empty = fileSize();
    ASSERT_TRUE(FBridge->StartTransaction());
    for (int i = 1; i <= 3000; ++i)
        InsertMessage(i, text);
    ASSERT_TRUE(FBridge->CommitTransactionKeepJournal());
    EXPECT_EQ(fileSize(), empty);

    // A second batch stays open during the fold. If Checkpoint had to wait for it, the join below
    // would not return.
    ASSERT_TRUE(FBridge->StartTransaction()); // held by this thread meanwhile
    InsertMessage(4000, text);
    std::atomic<bool> folded{false};
    std::thread other([&] { folded = FBridge->Checkpoint(); });
    other.join();
    EXPECT_TRUE(folded);
    // Only the committed rows can have moved; row 4000 still belongs to the open batch.
    EXPECT_GT(fileSize(), empty + 3000 * 2000) << "the committed batch is in the file";
    EXPECT_TRUE(FBridge->CommitTransaction());

    ASSERT_TRUE(FBridge->StartTransaction());
    for (int i = 5000; i < 8000; ++i)
        InsertMessage(i, text);
    ASSERT_TRUE(FBridge->CommitTransactionKeepJournal());
    const qint64 before = fileSize();
    FBridge->CheckpointInBackground();
    // Returns after the fold started just before it, so the size can be checked at once without
    // polling.
    EXPECT_TRUE(FBridge->Checkpoint());
    EXPECT_GT(fileSize(), before + 2000 * 2000);
    // 3000 rows of the first batch, the single row 4000 and 3000 rows of the third batch.
    EXPECT_EQ(Count(), 6001);

    // After the file was rebuilt, folds go into the new file.
    ASSERT_TRUE(FBridge->CompactDB());
    ASSERT_TRUE(FBridge->StartTransaction());
    for (int i = 9000; i < 12000; ++i)
        InsertMessage(i, text);
    ASSERT_TRUE(FBridge->CommitTransactionKeepJournal());
    const qint64 rebuilt = fileSize();
    EXPECT_TRUE(FBridge->Checkpoint());
    EXPECT_GT(fileSize(), rebuilt + 2000 * 2000);
    EXPECT_EQ(Count(), 9001);

    // A fold asked for while the bridge closes finds nothing to do, and never reopens it.
    FBridge->CheckpointInBackground();
    FBridge->SetDBFileName(FDir.filePath(QStringLiteral("other.db")));
    // Closed by the new name, whether or not the background fold had begun.
    EXPECT_FALSE(FBridge->Checkpoint());
    FBridge.reset(); // joins the fold thread
}

TEST_F(BridgeTest, FoldInBackgroundLeavesCommitsUnfoldedUntilItsLengthAndFoldsBeside)
{
    // With the folding beside the writers no commit folds the journal into the file, however
    // long it gets, until it reaches the length asked for; then a fold of its own thread
    // does it, the committing thread going on meanwhile.
    auto fileSize = [this] { return QFileInfo(FFile).size(); };
    const QString text(2000, QLatin1Char('z'));
    auto batch = [&](int aFirst) {
        ASSERT_TRUE(FBridge->StartTransaction());
        for (int i = aFirst; i < aFirst + 3000; ++i)
            InsertMessage(i, text);
        ASSERT_TRUE(FBridge->CommitTransaction()) << FBridge->LastError().toStdString();
    };
    OpenFresh();
    const qint64 empty = fileSize();
    // 12,000,000 bytes over 4096 give 2929 pages, a little less than one batch writes, since rows
    // and pages have overhead.
    const int journalPages = 3000 * 2000 * 2 / 4096; // UTF-16 text on pages of 4 KB
    // A hundred times the length of a batch, so this batch cannot reach the limit and no fold
    // starts.
    FBridge->SetFoldInBackground(100 * journalPages);
    batch(1);
    EXPECT_EQ(fileSize(), empty) << "a commit with the folding beside leaves the journal as it is";
    EXPECT_GT(QFileInfo(FFile + QStringLiteral("-wal")).size(), 3000 * 2000);

    // The journal still holds the first batch, so with the second it is well beyond this limit
    // when the commit checks it.
    FBridge->SetFoldInBackground(journalPages);
    batch(3001);
    // The fold runs on its own thread after the commit has returned, so the size has to be polled.
    // The two batches hold 24,000,000 bytes of text, twice the growth asked for.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return fileSize() > empty + 2 * 3000 * 2000; }))
        << "the commit that made the journal long enough started a fold";
    EXPECT_EQ(Count(), 6000);

    // Zero turns the background fold off and gives the work back to the commit.
    FBridge->SetFoldInBackground(0);
    const qint64 folded = fileSize();
    batch(6001);
    EXPECT_GT(fileSize(), folded + 3000 * 2000) << "without it the commit folds the journal itself again";
    FBridge.reset(); // joins the fold thread
}

TEST_F(BridgeTest, APreparedStatementWritesWithTheErrorsOfExecuteSQLC)
{
    OpenFresh();
    TBridgeStatement insert(*FBridge, QStringLiteral("INSERT INTO MESSAGES (MSG_SERID, MSG_NUMID, MSG_USERID, MSG_TEXT) VALUES (1, ?, ?, ?)"));
    // The last character lies outside the 16-bit range and takes two UTF-16 units, so a wrong
    // length or encoding would damage it.
    const QString text = QStringLiteral("Текст \U0001F600");
    // A null QString, which must be stored as an empty text and not as NULL; the IS NULL query
    // below expects 0.
    const QString empty;
    bool duplicate = true;
    ASSERT_TRUE(FBridge->StartTransaction());
    EXPECT_EQ(insert.Execute({1, 7, text}, duplicate), 1);
    EXPECT_FALSE(duplicate);
    FBridge->ClearLastError();
    // Number 1 is taken, so the row is refused and the flag set, just as with ExecuteSQLC.
    EXPECT_EQ(insert.Execute({1, 8, text}, duplicate), 0);
    EXPECT_TRUE(duplicate);
    EXPECT_FALSE(FBridge->LastError().isEmpty());
    EXPECT_EQ(insert.Execute({2, 7, empty}, duplicate), 1) << "the batch goes on after a repeated key";
    FBridge->ClearLastError();
    // Two values for three markers: the call fails with 0 and an error text, and the flag must be
    // reset from the repeated key before.
    EXPECT_EQ(insert.Execute({3, 7}, duplicate), 0) << "a value missing";
    EXPECT_FALSE(duplicate);
    EXPECT_FALSE(FBridge->LastError().isEmpty());
    EXPECT_TRUE(FBridge->CommitTransaction()) << FBridge->LastError().toStdString();
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(FBridge->ExecuteGetOneStr(QStringLiteral("SELECT MSG_TEXT FROM MESSAGES WHERE MSG_NUMID=1"), QString()), text);
    EXPECT_EQ(FBridge->ExecuteGetOneInt(QStringLiteral("SELECT MSG_TEXT IS NULL FROM MESSAGES WHERE MSG_NUMID=2"), -1), 0);

    // The file opened anew: the statement is prepared again on the new connection.
    ASSERT_TRUE(FBridge->CompactDB());
    // The same statement object is used after the rebuild; its caller does not have to make a new
    // one.
    EXPECT_EQ(insert.Execute({4, 7, text}, duplicate), 1);
    EXPECT_EQ(Count(), 3);
}

TEST_F(BridgeTest, ToleratedFailuresInABatchLeaveTheRestToCommit)
{
    // Receipts store batches that expect repeated keys and drop them: a failure the caller
    // is told of (the duplicate-key flag, a false result) does not undo the other rows.
    OpenFresh();
    InsertMessage(1, QStringLiteral("before"));
    ASSERT_TRUE(FBridge->StartTransaction());
    InsertMessage(2, QStringLiteral("in the batch"));
    bool duplicate = false;
    EXPECT_EQ(FBridge->ExecuteSQLC(QStringLiteral("INSERT INTO MESSAGES (MSG_SERID, MSG_NUMID, MSG_USERID) VALUES (1, 1, 1)"), duplicate), 0);
    EXPECT_TRUE(duplicate);
    EXPECT_FALSE(FBridge->ExecuteSQL(QStringLiteral("INSERT INTO NO_TABLE VALUES (1)")));
    // Both the update and the insert fail on the missing table, which gives 0 and leaves the batch
    // open.
    EXPECT_EQ(FBridge->ExecLikeReplace(QStringLiteral("UPDATE NO_TABLE SET A=?1"), QStringLiteral("INSERT INTO NO_TABLE VALUES (?1)"), {1}), 0);
    InsertMessage(3, QStringLiteral("after the failures"));
    EXPECT_TRUE(FBridge->CommitTransaction()) << FBridge->LastError().toStdString();
    // Rows 1, 2 and 3 are there; the three failures between them cost nothing else.
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(Count(QStringLiteral("MSG_NUMID=1 AND MSG_USERID=7")), 1) << "the first row is the one kept";
}

TEST_F(BridgeTest, GivenUpBatchIsUndoneAndReported)
{
    OpenFresh();
    InsertMessage(1, QStringLiteral("before"));
    dbtest::TLogCapture log;
    ASSERT_TRUE(FBridge->StartTransaction());
    InsertMessage(2, QStringLiteral("in the batch"));
    ASSERT_TRUE(FBridge->StartTransaction()); // nested: an inner level gives up
    InsertMessage(3, QStringLiteral("inner"));
    // Giving up at the inner level condemns the whole batch, but the outer level still has to be
    // ended by its own commit.
    FBridge->RollbackTransaction();
    // Written after the rollback but before the outer commit, so it is lost as well, and only row
    // 1 remains below.
    InsertMessage(4, QStringLiteral("after"));
    // The outer caller learns here that its rows were not stored: the commit fails, sets the error
    // and writes to the log.
    EXPECT_FALSE(FBridge->CommitTransaction());
    EXPECT_TRUE(FBridge->LastError().startsWith(QStringLiteral("Transaction rolled back: "))) << FBridge->LastError().toStdString();
    EXPECT_TRUE(log.Text().contains(QStringLiteral("TADOSimpleBridge.CommitTransaction")));
    EXPECT_EQ(Count(), 1);
    // The bridge is usable again, also for the next batch.
    ASSERT_TRUE(FBridge->StartTransaction());
    InsertMessage(5, QStringLiteral("next"));
    EXPECT_TRUE(FBridge->CommitTransaction());
    EXPECT_EQ(Count(), 2);
}

TEST_F(BridgeTest, ExceptionInsideABatchUndoesItAndFreesTheBridge)
{
    OpenFresh();
    InsertMessage(1, QStringLiteral("before"));
    try {
        // When the exception leaves the block, the destructor undoes the uncommitted batch and
        // gives the lock back. Without an explicit Commit nothing is kept.
        TBridgeTransaction batch(*FBridge);
        ASSERT_TRUE(batch.Started());
        InsertMessage(2, QStringLiteral("lost"));
        throw Exception(QStringLiteral("a fault between start and commit"));
    } catch (const Exception &) {
    }
    // Another thread can write at once: nothing holds the bridge any more.
    std::thread other([this] { InsertMessage(3, QStringLiteral("other")); });
    // If the batch still held the bridge, the other thread would wait and this join would hang.
    other.join();
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(Count(QStringLiteral("MSG_NUMID=2")), 0);
    {
        TBridgeTransaction batch(*FBridge);
        InsertMessage(4, QStringLiteral("kept"));
        EXPECT_TRUE(batch.Commit());
    }
    EXPECT_EQ(Count(), 3);
}

TEST_F(BridgeTest, ReadersGoOnWhileAWorkersBatchIsOpen)
{
    OpenFresh();
    InsertMessage(1, QStringLiteral("stored before"));
    std::promise<void> batchOpen;
    std::promise<void> readDone;
    // Taken before the worker starts, so the thread only waits on a future that already exists.
    std::future<void> readDoneFuture = readDone.get_future();
    std::atomic<bool> waitedInVain{false};
    std::thread worker([&] {
        TBridgeTransaction batch(*FBridge);
        // 100 000 rows in one batch, as a catalogue receipt writes them.
        EXPECT_EQ(FBridge->ExecuteSQLC2(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 100001) "
                                                       "INSERT INTO MESSAGES (MSG_SERID, MSG_NUMID, MSG_USERID) SELECT 1, i, 8 FROM n"),
                                        nullptr),
                  100000);
        // The thread that owns the batch reads its uncommitted rows: the 100000 new ones and the
        // one stored before.
        EXPECT_EQ(Count(), 100001) << "the batch sees its own rows";
        batchOpen.set_value();
        // A reader blocked by the batch would never come back while it is open; the batch
        // gives up waiting only so that such a fault fails the test instead of hanging it.
        if (readDoneFuture.wait_for(std::chrono::minutes(2)) != std::future_status::ready)
            waitedInVain = true;
        EXPECT_TRUE(batch.Commit());
    });
    batchOpen.get_future().wait();
    // The main thread reads what was stored before the batch, by every kind of read.
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(FBridge->ExecuteGetOneStr(QStringLiteral("SELECT MSG_TEXT FROM MESSAGES WHERE MSG_NUMID=1"), QString()), QStringLiteral("stored before"));
    EXPECT_TRUE(FBridge->ColumnExist(QStringLiteral("MESSAGES"), QStringLiteral("MSG_TEXT")));
    TBridgeSelect cursor(FBridge.get());
    cursor.Open(QStringLiteral("SELECT MSG_NUMID FROM MESSAGES"));
    EXPECT_EQ(cursor.GetRecordCount(), 1);
    // A failing read must not disturb the batch, whose commit is still expected to succeed.
    EXPECT_THROW(cursor.Open(QStringLiteral("SELECT * FROM NO_TABLE")), EDatabaseError);
    // Comes after all the reads, since it lets the worker commit and the counts change.
    readDone.set_value();
    worker.join();
    EXPECT_FALSE(waitedInVain.load()) << "the reader waited for the batch";
    EXPECT_EQ(Count(), 100001);
}

TEST_F(BridgeTest, OtherThreadsWritesWaitForTheBatch)
{
    OpenFresh();
    ASSERT_TRUE(FBridge->StartTransaction());
    InsertMessage(1, QStringLiteral("batch"));
    std::promise<void> started;
    std::thread other([this, &started] {
        started.set_value();
        // Runs after the batch, whatever happens to it.
        EXPECT_TRUE(FBridge->ExecuteSQL(QStringLiteral("INSERT INTO MESSAGES (MSG_SERID, MSG_NUMID, MSG_USERID) VALUES (2, 1, 1)")));
        // This thread opened no batch, so its commit is refused and cannot end one that belongs to
        // the main thread.
        EXPECT_FALSE(FBridge->CommitTransaction()) << "another thread cannot end the batch";
    });
    started.get_future().wait();
    InsertMessage(2, QStringLiteral("batch"));
    // Undoes rows 1 and 2. Had the other thread's insert slipped into this batch, it would be gone
    // too and the count would be 0.
    FBridge->RollbackTransaction();
    other.join();
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Count(QStringLiteral("MSG_SERID=2")), 1) << "the other thread's row is not part of the undone batch";
}

// A worker writing much in several batches lets a writer that waits for it in between two
// of them, instead of taking the lock again at once: that writer waits for one batch only.
TEST_F(BridgeTest, AWriterWaitingBetweenTwoBatchesGoesFirst)
{
    OpenFresh();
    // This thread is the worker.
    std::thread writer;
    {
        TBridgeTransaction first(*FBridge);
        InsertMessage(1, QStringLiteral("first batch"));
        writer = std::thread([this] { InsertMessage(2, QStringLiteral("waiting writer")); });
        // Waits until the writer is really queued for the lock; starting the thread alone would
        // not prove that.
        const bool waiting = kyttest::WaitUntil([this] { return FBridge->WaitingWriters() == 1; });
        EXPECT_TRUE(first.Commit());
        // The writer must be joined before leaving, because destroying a thread that is still
        // joinable ends the program. It can finish, as the commit above has freed the bridge.
        if (!waiting) {
            writer.join();
            FAIL() << "the writer did not wait for the batch";
        }
    }
    // Called between the batches, with no batch open, so that the waiting writer can take the lock
    // before this thread asks for it again.
    FBridge->LetWaitingWritersIn(60000);
    {
        TBridgeTransaction second(*FBridge);
        InsertMessage(3, QStringLiteral("second batch"));
        EXPECT_TRUE(second.Commit());
    }
    writer.join();
    TBridgeSelect cursor(FBridge.get());
    // New rows get growing rowids, so this order shows when each row was written: the waiting row
    // 2 must come between the two batches.
    cursor.Execute(QStringLiteral("SELECT MSG_NUMID FROM MESSAGES ORDER BY rowid"));
    std::vector<int> order;
    for (; !cursor.Eof(); cursor.MoveNext())
        order.push_back(cursor.GetIntField(0));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// Writes posted while another thread's batch holds the bridge wait in a queue instead of
// the posting thread; they land after that batch in the order they were posted, a write
// posted after them never overtakes them, and closing the bridge writes what is still queued.
TEST_F(BridgeTest, PostedWritesQueueBehindAnotherThreadsBatchAndKeepTheirOrder)
{
    OpenFresh();
    // The number is captured by value, because the posted function may run long after this call
    // has returned.
    auto post = [this](int aNum) {
        FBridge->PostWrite([aNum](TADOSimpleBridge &aBridge) {
            aBridge.ExecuteSQL(QStringLiteral("INSERT INTO MESSAGES (MSG_SERID, MSG_NUMID, MSG_USERID, MSG_DATE, MSG_TEXT) VALUES (1, ?, 7, 0, 'p')"),
                               QString(), {aNum});
        });
    };
    std::atomic<bool> inBatch{false};
    std::atomic<bool> posted{false};
    std::thread worker([&] {
        TBridgeTransaction batch(*FBridge);
        InsertMessage(1, QStringLiteral("worker"));
        inBatch = true;
        // Keeps the batch open until both writes are queued, with a time limit so that a fault
        // cannot block the test for good.
        kyttest::WaitUntil([&] { return posted.load(); }, 60000);
        batch.Commit();
    });
    ASSERT_TRUE(kyttest::WaitUntil([&] { return inBatch.load(); }));
    post(2);
    post(3);
    // Both calls returned while the batch was still open, and neither write has been carried out
    // yet.
    EXPECT_EQ(FBridge->PostedWrites(), 2);
    posted = true;
    worker.join();
    post(4);
    // Waits for the queue to empty, so the rows can be read without a race.
    FBridge->FlushPostedWrites();
    EXPECT_EQ(FBridge->PostedWrites(), 0);
    TBridgeSelect cursor(FBridge.get());
    cursor.Execute(QStringLiteral("SELECT MSG_NUMID FROM MESSAGES ORDER BY rowid"));
    std::vector<int> order;
    for (; !cursor.Eof(); cursor.MoveNext())
        order.push_back(cursor.GetIntField(0));
    // Row 1 comes from the batch, then 2 and 3 from the queue, then 4, which was posted later and
    // may not pass them.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));

    // Queued until the batch ends and the bridge is closed at once: the write is in the file.
    std::atomic<bool> queued{false};
    std::thread holder([&] {
        TBridgeTransaction batch(*FBridge);
        inBatch = true;
        kyttest::WaitUntil([&] { return queued.load(); }, 60000);
        batch.Commit();
        // Closes the bridge right after the commit, so the queued write has to reach the old file
        // before the name changes.
        FBridge->SetDBFileName(FDir.filePath(QStringLiteral("other.db")));
    });
    inBatch = false;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return inBatch.load(); }));
    post(5);
    queued = true;
    holder.join();
    // Goes back to the first file, because the posted row must be found there and not in the other
    // one.
    FBridge->SetDBFileName(FFile);
    ASSERT_TRUE(FBridge->TryOpenDB(false));
    EXPECT_EQ(Count(QStringLiteral("MSG_NUMID=5")), 1);
}

TEST_F(BridgeTest, ClosingDuringABatchUndoesIt)
{
    OpenFresh();
    ASSERT_TRUE(FBridge->StartTransaction());
    InsertMessage(1, QStringLiteral("lost"));
    // A new name closes the bridge while the batch is open, and the uncommitted row is dropped.
    FBridge->SetDBFileName(FDir.filePath(QStringLiteral("x.db")));
    FBridge->SetDBFileName(FFile);
    ASSERT_TRUE(FBridge->TryOpenDB(false));
    EXPECT_EQ(Count(), 0);
    // The lock was given back: another thread can use the bridge.
    std::thread other([this] { InsertMessage(2, QStringLiteral("other")); });
    // Would hang if closing had left the bridge locked by this thread.
    other.join();
    EXPECT_EQ(Count(), 1);
}

TEST_F(BridgeTest, CompactOfAnOpenBridgeLeavesItUsable)
{
    OpenFresh();
    InsertMessage(1, QStringLiteral("kept"));
    EXPECT_TRUE(FBridge->CompactDB());
    EXPECT_TRUE(FBridge->GetIsOpened());
    EXPECT_EQ(Count(), 1);
    ASSERT_TRUE(FBridge->StartTransaction());
    // The refusal leaves the batch as it was, so the commit below still succeeds.
    EXPECT_FALSE(FBridge->CompactDB()) << "not inside a batch";
    EXPECT_TRUE(FBridge->CommitTransaction());
}

// ---------------------------------------------------------------- error list

TEST_F(BridgeTest, ErrorListText)
{
    OpenFresh();
    // Before a statement has failed the error number is -1 and the text is empty.
    EXPECT_EQ(FBridge->GetLastExErrorAsInt(), -1);
    EXPECT_EQ(FBridge->GetLastExErrorAsStr(), QString());
    EXPECT_FALSE(FBridge->ExecuteSQL(QStringLiteral("SELECT * FROM NO_TABLE")));
    EXPECT_EQ(FBridge->GetLastExErrorAsInt(), 1);
    // A missing table is an ordinary SQL error and must not mark the database as damaged.
    EXPECT_FALSE(FBridge->GetIsDBBroken());
    const QString text = FBridge->GetLastExErrorAsStr();
    EXPECT_TRUE(text.startsWith(QStringLiteral(" ErrNumber=1, Source=SQLite, Description=no such table: NO_TABLE, HelpFile=, HelpContext=0, SQLState=1, NativeError=1")))
        << text.toStdString();
}

} // namespace
