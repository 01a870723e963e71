// Damaged and locked database files: found on opening, repaired as far as they can be read,
// and the program goes on; the damaged file is always kept.
#include "SDK/UnitDbBridges.h"

#include "DBTestUtil.h"
#include "tests/support/ChildMode.h"
#include "tests/support/TestUtil.h"
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

// Enough rows to fill over 100 pages, so that one ruined page costs only a small share of them.
constexpr int kRows = 3000;

// The text depends on the number alone, so CheckRows can rebuild what a row must hold. For 1500
// the remainder by 26 is 18, which gives 200 letters 's' after the number.
QString RowText(int aNum)
{
    return QStringLiteral("Сообщение %1 ").arg(aNum) + QString(200, QLatin1Char('a' + aNum % 26));
}

// Each test starts with a closed file of kRows messages and with FBridge set to that file but not
// yet opened, so the file can be damaged before the first open.
class DBRepairTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FFile = FDir.filePath(QStringLiteral("history.db"));
        // A closed, fully written file with many pages of rows.
        TADOSimpleBridge bridge(FFile);
        bridge.SetSqlResName(QStringLiteral("SQL_TEST"));
        ASSERT_TRUE(bridge.TryOpenDB(false));
        // One transaction around all the inserts spares a commit for each row.
        ASSERT_TRUE(bridge.StartTransaction());
        for (int i = 1; i <= kRows; ++i)
            bridge.ExecuteSQL(QStringLiteral("INSERT INTO MESSAGES (MSG_SERID, MSG_NUMID, MSG_USERID, MSG_TEXT) VALUES (1, ?, ?, ?)"), QString(), {i, i % 10, RowText(i)});
        ASSERT_TRUE(bridge.CommitTransaction());
        FBridge = std::make_unique<TADOSimpleBridge>(FFile);
        FBridge->SetSqlResName(QStringLiteral("SQL_TEST"));
    }
    void TearDown() override
    {
        // The tick override and the busy timeout are shared by the whole process. They are put
        // back here because TearDown also runs after a failed ASSERT, and a later test would
        // otherwise inherit them.
        SetTickCountOverride(nullptr);
        TSQLiteConnection::SetDefaultBusyTimeout(5000);
    }

    // What the application shell does on opening: a damaged file is repaired and opened
    // again (a new one is made when nothing could be saved).
    bool OpenLikeTheShell(bool &aWasBroken)
    {
        aWasBroken = false;
        try {
            return FBridge->TryOpenDB(false);
        } catch (const EDatabaseError &) {
            // Only damage leads to a repair. Another failure, such as a locked file, returns false
            // and leaves the file alone.
            aWasBroken = FBridge->GetIsDBBroken();
            if (!aWasBroken)
                return false;
        }
        // The result is not needed: when nothing could be saved the file has been moved away, and
        // the open below makes a new one.
        FBridge->RepairDB();
        try {
            return FBridge->TryOpenDB(false);
        } catch (const EDatabaseError &) {
            return false;
        }
    }

    QStringList DamagedCopies() const
    {
        // The pattern asks for an underscore before the name, so history.db itself is not counted,
        // only copies such as 777_history.db.
        return QDir(FDir.path()).entryList({QStringLiteral("*_history.db")}, QDir::Files);
    }

    // Every row left reads back as it was written; returns how many there are.
    int CheckRows()
    {
        TBridgeSelect cursor(FBridge.get());
        cursor.Execute(QStringLiteral("SELECT MSG_NUMID, MSG_TEXT FROM MESSAGES ORDER BY MSG_NUMID"));
        int rows = 0;
        // The expected text is rebuilt from the number in the same row, so lost rows do not upset
        // the comparison; they only lower the count.
        for (; !cursor.Eof(); cursor.MoveNext(), ++rows)
            EXPECT_EQ(cursor.GetStrField(1), RowText(cursor.GetIntField(0)));
        return rows;
    }

    // Declared before FBridge and so destroyed after it: the database is closed by the time its
    // directory is removed.
    QTemporaryDir FDir;
    QString FFile;
    std::unique_ptr<TADOSimpleBridge> FBridge;
};

TEST_F(DBRepairTest, GarbagePagesAreFoundAndTheRestIsSaved)
{
    // Taken before the damage, to show later that the kept copy has the same length.
    const qint64 size = dbtest::FileSize(FFile);
    const int page = dbtest::PageSize(FFile);
    ASSERT_GT(page, 0);
    const qint64 pages = size / page;
    ASSERT_GT(pages, 100);
    // Garbage over the table page that holds row 1500, and over a part of another page.
    const qint64 at = dbtest::FindInFile(FFile, RowText(1500));
    ASSERT_GT(at, 0);
    // The division rounds down to the start of the page. With pages of 4096 bytes, offset 700000
    // lies in page 170, which starts at 696320.
    dbtest::Scribble(FFile, (at / page) * page, page);
    // Starting 100 bytes in leaves the beginning of this page readable, unlike the page above,
    // which is lost whole.
    dbtest::Scribble(FFile, (pages / 3) * page + 100, 300);

    // The file was closed cleanly: the open leaves the whole check to its own thread, which
    // finds the damage and marks the file, so that the next open checks it at once.
    ASSERT_TRUE(FBridge->TryOpenDB(false));
    // False reports damage. The mark file is looked for only after this call, when the check has
    // ended.
    EXPECT_FALSE(FBridge->FinishIntegrityCheck());
    EXPECT_TRUE(QFileInfo::exists(TADOSimpleBridge::DamageMarkFileName(FFile)));
    // The new bridge knows nothing of the check just made; only the mark beside the file tells it
    // to look for damage during the open. The old bridge is destroyed by this assignment, which
    // closes the file.
    FBridge = std::make_unique<TADOSimpleBridge>(FFile);
    FBridge->SetSqlResName(QStringLiteral("SQL_TEST"));
    try {
        FBridge->TryOpenDB(false);
        FAIL() << "a damaged file opened";
    } catch (const EDatabaseError &) {
    }
    EXPECT_FALSE(FBridge->GetIsOpened());
    EXPECT_TRUE(FBridge->GetIsDBBroken());
    EXPECT_EQ(FBridge->GetLastExErrorAsInt(), DB_ERROR_BROKEN);
    EXPECT_TRUE(FBridge->LastError().startsWith(QStringLiteral("Не удалось подключиться к базе данных \"%1\". Ошибка \"").arg(FFile)));

    dbtest::TLogCapture log;
    // The tick count becomes the prefix of the kept copy, so a fixed value makes its name
    // predictable.
    SetTickCountOverride([] { return UInt64(12345678); });
    ASSERT_TRUE(FBridge->RepairDB()) << FBridge->LastError().toStdString();
    const QString damaged = FDir.filePath(QStringLiteral("12345678_history.db"));
    EXPECT_TRUE(QFileInfo::exists(damaged)) << "the damaged file is kept beside";
    EXPECT_EQ(dbtest::FileSize(damaged), size) << "and left as it was";
    EXPECT_TRUE(log.Text().contains(QStringLiteral("RepairJetDatabase %1: table MESSAGES").arg(FFile)));

    ASSERT_TRUE(FBridge->TryOpenDB(false));
    // Tells a repaired file from an empty one newly made from the script.
    EXPECT_FALSE(FBridge->Recreated());
    const int rows = CheckRows();
    // At least 2900 of the 3000 rows must survive, but never all, since the page with row 1500 was
    // overwritten.
    EXPECT_GE(rows, kRows - 100) << "rows on both sides of the damage are saved";
    EXPECT_LT(rows, kRows);
    // Numbers from both ends: a copy that stopped at the first bad page would lack 2999 and 3000.
    EXPECT_EQ(FBridge->ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM MESSAGES WHERE MSG_NUMID IN (1, 2999, 3000)"), 0), 3);
    EXPECT_EQ(FBridge->ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM MESSAGES WHERE MSG_NUMID=1500"), 0), 0);
    EXPECT_EQ(FBridge->ExecuteGetOneInt(QStringLiteral("SELECT DB_VERSION FROM SYSTEMDB WHERE ID=0"), -1), 1);
    // The program goes on with the repaired file.
    EXPECT_TRUE(FBridge->ExecuteSQL(QStringLiteral("INSERT INTO MESSAGES (MSG_SERID, MSG_NUMID, MSG_USERID) VALUES (2, 1, 1)")));
    EXPECT_EQ(FBridge->ExecuteGetOneStr(QStringLiteral("PRAGMA integrity_check"), QString()), QStringLiteral("ok"));
    EXPECT_FALSE(QFileInfo::exists(TADOSimpleBridge::DamageMarkFileName(FFile))) << "checked whole and found sound";
}

TEST_F(DBRepairTest, DamageIsFoundAtTheOpenAfterAnUncleanEnd)
{
    const qint64 at = dbtest::FindInFile(FFile, RowText(1500));
    ASSERT_GT(at, 0);
    const int page = dbtest::PageSize(FFile);
    // No earlier open has marked this file, so the journal made below is the only sign that calls
    // for a check during the open.
    dbtest::Scribble(FFile, (at / page) * page, page);
    // A journal left beside the file, as a program that ended without closing leaves it.
    QFile journal(FFile + QStringLiteral("-wal"));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    // These 64 bytes are not a valid journal, so nothing can be replayed from them; it is the
    // presence of the file that counts.
    journal.write(QByteArray(64, 'x'));
    journal.close();
    try {
        FBridge->TryOpenDB(false);
        FAIL() << "a damaged file opened";
    } catch (const EDatabaseError &) {
    }
    EXPECT_TRUE(FBridge->GetIsDBBroken());
}

TEST_F(DBRepairTest, SoundFileClosedCleanlyIsCheckedBesideTheProgram)
{
    ASSERT_TRUE(FBridge->TryOpenDB(false));
    EXPECT_TRUE(FBridge->FinishIntegrityCheck());
    EXPECT_FALSE(QFileInfo::exists(TADOSimpleBridge::DamageMarkFileName(FFile)));
    EXPECT_EQ(CheckRows(), kRows);
}

TEST_F(DBRepairTest, BackgroundCheckBeginsOnlyAfterItsDelayAndAClosedFileSkipsIt)
{
    const qint64 at = dbtest::FindInFile(FFile, RowText(1500));
    ASSERT_GT(at, 0);
    const int page = dbtest::PageSize(FFile);
    dbtest::Scribble(FFile, (at / page) * page, page);
    const QString mark = TADOSimpleBridge::DamageMarkFileName(FFile);
    // The delay is shared by all bridges, so it is remembered here and put back at the end.
    const int delay = TADOSimpleBridge::IntegrityCheckDelayMs();

    // Closed before its check began: nothing read the file whole, nothing marked it, and
    // the close did not wait for the check's turn.
    TADOSimpleBridge::SetIntegrityCheckDelayMs(600000);
    ASSERT_TRUE(FBridge->TryOpenDB(false));
    FBridge.reset();
    // The file is damaged already, so a missing mark proves that the check never ran.
    EXPECT_FALSE(QFileInfo::exists(mark));

    // Left open, the check begins by itself once its delay is over and marks the file.
    TADOSimpleBridge::SetIntegrityCheckDelayMs(0);
    FBridge = std::make_unique<TADOSimpleBridge>(FFile);
    FBridge->SetSqlResName(QStringLiteral("SQL_TEST"));
    ASSERT_TRUE(FBridge->TryOpenDB(false));
    // Nothing asks for the check here; the mark has to appear by itself within 30 seconds.
    // FinishIntegrityCheck afterwards still reports the damage.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return QFileInfo::exists(mark); }, 30000));
    EXPECT_FALSE(FBridge->FinishIntegrityCheck());
    TADOSimpleBridge::SetIntegrityCheckDelayMs(delay);
}

TEST_F(DBRepairTest, TruncatedFileKeepsWhatLiesBeforeTheCut)
{
    // The header at the start survives and the second half of the pages is gone, so some rows must
    // come back but not all.
    dbtest::Truncate(FFile, dbtest::FileSize(FFile) / 2);
    bool broken = false;
    ASSERT_TRUE(OpenLikeTheShell(broken));
    EXPECT_TRUE(broken);
    const int rows = CheckRows();
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, kRows);
    EXPECT_EQ(DamagedCopies().size(), 1);
}

TEST_F(DBRepairTest, UnreadableFileIsReplacedByANewOne)
{
    // The first 100 bytes are the SQLite file header. Without it the file is not recognised as a
    // database, and no table can be read.
    dbtest::Scribble(FFile, 0, 100);
    try {
        FBridge->TryOpenDB(false);
        FAIL();
    } catch (const EDatabaseError &) {
    }
    ASSERT_TRUE(FBridge->GetIsDBBroken());
    SetTickCountOverride([] { return UInt64(777); });
    EXPECT_FALSE(FBridge->RepairDB());
    const QString damaged = FDir.filePath(QStringLiteral("777_history.db"));
    // The message names the moved copy, not the original path, which is free by now.
    EXPECT_EQ(FBridge->LastError(), QStringLiteral("Не удалось восстановить базу данных %1").arg(damaged));
    EXPECT_TRUE(QFileInfo::exists(damaged));
    EXPECT_FALSE(QFileInfo::exists(FFile));
    // Opening again makes a new database from the script.
    ASSERT_TRUE(FBridge->TryOpenDB(false));
    EXPECT_TRUE(FBridge->Recreated());
    EXPECT_EQ(CheckRows(), 0);
}

TEST_F(DBRepairTest, EmptiedFileCountsAsDamaged)
{
    // SQLite itself takes a file of zero bytes for a new, empty database, so the bridge has to
    // notice this case on its own. There is nothing to save, hence Recreated.
    dbtest::Truncate(FFile, 0);
    bool broken = false;
    ASSERT_TRUE(OpenLikeTheShell(broken));
    EXPECT_TRUE(broken);
    EXPECT_TRUE(FBridge->Recreated());
    EXPECT_EQ(DamagedCopies().size(), 1);
}

TEST_F(DBRepairTest, RepairOfAMissingFile)
{
    // Points the bridge at a path where no file was made; the repair must fail with its own
    // message.
    FBridge->SetDBFileName(FDir.filePath(QStringLiteral("none.db")));
    EXPECT_FALSE(FBridge->RepairDB());
    EXPECT_EQ(FBridge->LastError(), QStringLiteral("Файл %1 не существует").arg(FDir.filePath(QStringLiteral("none.db"))));
}

TEST_F(DBRepairTest, SoundFileIsCopiedWhole)
{
    // A repair does not need a failed open before it. On a sound file it must carry over all rows,
    // and the index checked below must exist once.
    ASSERT_TRUE(FBridge->RepairDB());
    ASSERT_TRUE(FBridge->TryOpenDB(false));
    EXPECT_EQ(CheckRows(), kRows);
    EXPECT_EQ(FBridge->ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name='IX_MESSAGES_USER'"), 0), 1);
}

// Run in a second process by LockedFileGivesAClearError: holds the database file locked
// until a line arrives on its standard input.
KYT_TEST_CHILD_MODE(hold_db_lock)
{
    // Exit codes tell the parent what went wrong: 3 for no file name or a failed open, 4 when the
    // lock could not be taken.
    const QByteArray file = qgetenv("KYT_TEST_LOCK_DB");
    sqlite3 *db = nullptr;
    if (file.isEmpty() || sqlite3_open(file.constData(), &db) != SQLITE_OK)
        return 3;
    // In WAL mode BEGIN EXCLUSIVE alone still lets other processes read; the exclusive locking
    // mode keeps them out. The update writes the same value back and is rolled back later, so the
    // data stays as it was.
    if (sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE SYSTEMDB SET DB_VERSION=DB_VERSION", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::cerr << sqlite3_errmsg(db) << std::endl;
        sqlite3_close(db);
        return 4;
    }
    // Printed only once the lock is held. endl flushes it, otherwise the line could stay in the
    // buffer while the parent waits.
    std::cout << "LOCKED" << std::endl;
    std::string line;
    // Also returns when the input is closed, so the child does not outlive a parent that ended
    // early.
    std::getline(std::cin, line);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

TEST_F(DBRepairTest, LockedFileGivesAClearError)
{
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KYT_TEST_LOCK_DB"), FFile);
    // The same test program is started again; this variable selects the child mode above instead
    // of a normal run.
    env.insert(QStringLiteral("KYT_TEST_CHILD"), QStringLiteral("hold_db_lock"));
    holder.setProcessEnvironment(env);
    holder.setProcessChannelMode(QProcess::SeparateChannels);
    holder.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(holder.waitForStarted(30000));
    QByteArray out;
    // Output may arrive in pieces, so it is gathered until the word is complete. The loop also
    // ends when the child exits or is silent for 60 seconds.
    while (!out.contains("LOCKED") && holder.waitForReadyRead(60000))
        out += holder.readAllStandardOutput();
    ASSERT_TRUE(out.contains("LOCKED")) << out.toStdString() << holder.readAllStandardError().toStdString();

    // Set before the open, which would otherwise wait for the lock much longer before giving up.
    TSQLiteConnection::SetDefaultBusyTimeout(50);
    try {
        FBridge->TryOpenDB(false);
        FAIL() << "a locked file opened";
    } catch (const EDatabaseError &) {
    }
    EXPECT_FALSE(FBridge->GetIsDBBroken()) << "a locked file is not a damaged one";
    EXPECT_TRUE(FBridge->LastError().contains(QStringLiteral("файл базы данных занят другим процессом"))) << FBridge->LastError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(FFile));

    holder.write("\n");
    holder.closeWriteChannel();
    // The child must be gone before the next open, since its lock lasts until it closes the file.
    // The same bridge then opens normally after its failed attempt.
    ASSERT_TRUE(holder.waitForFinished(30000));
    EXPECT_EQ(holder.exitCode(), 0);
    ASSERT_TRUE(FBridge->TryOpenDB(false));
    EXPECT_EQ(CheckRows(), kRows);
}

} // namespace
