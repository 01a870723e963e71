/*
 * Runs the SQLite layer through its public calls: first the free functions that match and compare
 * text, then connections, prepared statements, the statement cache, the error list and the helpers
 * that move or delete database files. The fixture gives its tests a fresh database file with one
 * table T in a temporary folder, so no rows pass from one test to another. Values go in through
 * Execute or a TSQLiteStatement and are read back through Query or ForEachRow, so they have to
 * survive both directions. Where a failure matters, a test looks at the exception type and then at
 * the Errors list of the connection.
 */
#include "platform/SQLiteDB.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// One row of the LIKE table. The texts are UTF-16 literals, so Cyrillic letters and characters
// outside the BMP stand as they are matched; an FEscape of 0 means that the pattern has no escape
// character.
struct TLikeCase
{
    const char16_t *FText;
    const char16_t *FPattern;
    char16_t FEscape;
    bool FMatch;
};

TEST(SQLiteText, LikeRules)
{
    // In "mississippi" LIKE "%iss%ppi" the first % takes "m", "iss" follows, the second % takes
    // "issi" and "ppi" ends the text. With the backslash as escape, \% and \_ stand for the plain
    // characters, so "%50\%\_x%" finds "50%_x" but neither "50a_x" nor "50%bx". An escape at the
    // very end of a pattern has nothing to escape and makes the match fail, even for "ab" against
    // "ab\". Square brackets have no special meaning.
    const TLikeCase cases[] = {
        {u"", u"", 0, true},
        {u"", u"%", 0, true},
        {u"", u"_", 0, false},
        {u"abc", u"abc", 0, true},
        {u"abc", u"ABC", 0, true},
        {u"Привет мир", u"%МИР", 0, true},
        {u"ПРИВЕТ", u"привет", 0, true},
        {u"Ёлка", u"ёЛКА", 0, true},
        {u"straße", u"STRASSE", 0, false}, // one character never matches two
        {u"abc", u"a%", 0, true},
        {u"abc", u"%c", 0, true},
        {u"abc", u"%b%", 0, true},
        {u"abc", u"a_c", 0, true},
        {u"abc", u"a__c", 0, false},
        {u"abc", u"%%%", 0, true},
        {u"aXbXc", u"%b%c", 0, true},
        {u"mississippi", u"%iss%ppi", 0, true},
        {u"mississippi", u"%iss%ppa", 0, false},
        {u"50%_x", u"%50\\%\\_x%", u'\\', true},
        {u"50a_x", u"%50\\%\\_x%", u'\\', false},
        {u"50%bx", u"%50\\%\\_x%", u'\\', false},
        {u"a\\b", u"a\\\\b", u'\\', true},
        {u"ab", u"ab\\", u'\\', false},
        {u"[x]", u"[x]", 0, true},
        {u"a\U0001F600b", u"a_b", 0, true}, // a character outside the BMP is one character
        {u"x\U0001F600", u"%\U0001F600", 0, true},
    };
    for (const TLikeCase &c : cases) {
        const QString text = QString::fromUtf16(c.FText);
        const QString pattern = QString::fromUtf16(c.FPattern);
        // All rows share this one assertion, so the text and the pattern are printed to tell which
        // row failed.
        EXPECT_EQ(SQLLikeMatch(text, pattern, c.FEscape ? QChar(c.FEscape) : QChar()), c.FMatch)
            << text.toStdString() << " LIKE " << pattern.toStdString();
    }
}

TEST(SQLiteText, LikeKeepsNulAndBrokenSurrogates)
{
    // Four code units: "a", a NUL, a high surrogate without its partner, and "b".
    const QString text = QString::fromUtf16(u"a") + QChar(0) + QChar(0xD800) + QString::fromUtf16(u"b");
    // The text starts with "a", so a pattern that starts with a NUL must not match: the NUL is an
    // ordinary character and neither ends the pattern nor is skipped.
    EXPECT_TRUE(SQLLikeMatch(text, QString(QChar(0)) + QString::fromUtf16(u"%"), QChar()) == false);
    EXPECT_TRUE(SQLLikeMatch(text, QString::fromUtf16(u"%") + QChar(0) + QChar(0xD800) + QString::fromUtf16(u"%"), QChar()));
    // The text holds 0xD800 and not 0xDC00. Broken halves are compared by their own value; if both
    // became one replacement character, this would match.
    EXPECT_FALSE(SQLLikeMatch(text, QString::fromUtf16(u"%") + QChar(0xDC00) + QString::fromUtf16(u"%"), QChar()));
}

TEST(SQLiteText, CompareIgnoresCase)
{
    // Only the sign of the result counts. "abc" is below "ABD" because c comes before d once case
    // is ignored, and "abcd" is above "ABC" because the longer text follows its own prefix.
    EXPECT_EQ(SQLTextCompare(u"Москва", u"МОСКВА"), 0);
    EXPECT_LT(SQLTextCompare(u"abc", u"ABD"), 0);
    EXPECT_GT(SQLTextCompare(u"abcd", u"ABC"), 0);
    EXPECT_LT(SQLTextCompare(u"", u"a"), 0);
    // One NUL character is a text of length 1, so it differs from the empty text; a comparison
    // that stopped at the first NUL would call them equal.
    EXPECT_NE(SQLTextCompare(QString(QChar(0)), QString()), 0);
}

class SQLiteConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FName = FDir.filePath(QStringLiteral("t.db"));
        FConn.Open(FName, TSQLiteConnection::omCreate);
        // NAME is unique under the UNICASE collation, so "a" and "A" collide, while several NULL
        // names may stand side by side. ID is an INTEGER PRIMARY KEY: a row inserted without an
        // ID, or with NULL, gets a number from SQLite.
        FConn.Execute(QStringLiteral("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT COLLATE UNICASE UNIQUE, DATA BLOB, R REAL)"));
    }
    // Declared before FConn and therefore destroyed after it, so the connection object is gone
    // before its folder is removed.
    QTemporaryDir FDir;
    QString FName;
    TSQLiteConnection FConn;
};

TEST(SQLiteConnection, NewFileKeepsTextAsUtf16)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("empty.db"));
    TSQLiteConnection conn;
    conn.Open(name, TSQLiteConnection::omCreate);
    conn.Close();
    // The file was closed with no table in it. Opening it again shows that the encoding comes from
    // the file itself, and the empty sqlite_master shows that no helper table was left behind to
    // put it there.
    conn.Open(name, TSQLiteConnection::omOpen);
    EXPECT_EQ(conn.Query(QStringLiteral("PRAGMA encoding"))->Cell(0, 0).toString(), QStringLiteral("UTF-16le"));
    EXPECT_EQ(conn.Query(QStringLiteral("SELECT count(*) FROM sqlite_master"))->Cell(0, 0).toInt(), 0);
    conn.Execute(QStringLiteral("CREATE TABLE T (V TEXT)"));
    // A high surrogate, an "x" and a low surrogate: neither half has a partner, so this is not
    // valid UTF-16. A detour through UTF-8 would replace the halves, and the comparison below
    // would fail.
    const QString odd = QString(QChar(0xD800)) + QStringLiteral("x") + QChar(0xDC00);
    conn.Execute(QStringLiteral("INSERT INTO T VALUES (?)"), {odd});
    EXPECT_EQ(conn.Query(QStringLiteral("SELECT V FROM T"))->Cell(0, 0).toString(), odd);
}

TEST_F(SQLiteConnectionTest, CreateRefusesAnExistingFile)
{
    TSQLiteConnection other;
    // SetUp has already created this file, so omCreate must fail instead of opening or emptying
    // it, and the object must stay unconnected.
    EXPECT_THROW(other.Open(FName, TSQLiteConnection::omCreate), EDatabaseError);
    EXPECT_FALSE(other.Connected());
}

TEST_F(SQLiteConnectionTest, ValuesTravelAsParametersOfEveryKind)
{
    // Execute returns the number of rows changed. 4000000000 is above 2147483647, so the ID is
    // damaged if it passes through a signed 32-bit integer anywhere. The binary value starts with
    // a zero byte, which is why its length of 3 is given.
    EXPECT_EQ(FConn.Execute(QStringLiteral("INSERT INTO T (ID, NAME, DATA, R) VALUES (?, ?, ?, ?)"),
                            {QVariant(4000000000u), QStringLiteral("Имя"), QByteArray("\0\1\2", 3), 2.5}),
              1);
    // ID 5 sorts before 4000000000, so this second row is row 0 of the result below. R is left out
    // and stays NULL.
    EXPECT_EQ(FConn.Execute(QStringLiteral("INSERT INTO T (ID, NAME, DATA) VALUES (?, ?, ?)"), {5, QString(), QByteArray()}), 1);
    auto rs = FConn.Query(QStringLiteral("SELECT ID, NAME, DATA, R FROM T ORDER BY ID"));
    ASSERT_TRUE(rs);
    ASSERT_EQ(rs->FRowCount, 2);
    EXPECT_EQ(rs->Cell(1, 0).toLongLong(), 4000000000LL);
    EXPECT_EQ(rs->Cell(1, 1).toString(), QStringLiteral("Имя"));
    EXPECT_EQ(rs->Cell(1, 2).toByteArray(), QByteArray("\0\1\2", 3));
    EXPECT_DOUBLE_EQ(rs->Cell(1, 3).toDouble(), 2.5);
    // An empty text and an empty binary value are values, not NULL.
    EXPECT_EQ(rs->Cell(0, 1).typeId(), QMetaType::QString);
    EXPECT_EQ(rs->Cell(0, 2).typeId(), QMetaType::QByteArray);
    // NULL is read back as an invalid QVariant, which is how a caller tells it from an empty
    // value.
    EXPECT_FALSE(rs->Cell(0, 3).isValid());
}

TEST_F(SQLiteConnectionTest, UniqueTextKeyIgnoresCase)
{
    FConn.Execute(QStringLiteral("INSERT INTO T (NAME) VALUES (?)"), {QStringLiteral("Ёжик")});
    try {
        // The same word with the case of each letter swapped, Cyrillic included, so SQLite's
        // built-in NOCASE, which folds only ASCII letters, would let it in.
        FConn.Execute(QStringLiteral("INSERT INTO T (NAME) VALUES (?)"), {QStringLiteral("ёЖИК")});
        FAIL() << "duplicate accepted";
    } catch (const EDatabaseError &) {
        ASSERT_EQ(FConn.Errors().size(), 1);
        EXPECT_EQ(FConn.Errors().first().NativeError, DB_NATIVE_DUPLICATE_KEY);
    }
    // The comparison takes its collation from the NAME column, so a third spelling finds the row.
    // The count of 1 also shows that the refused insert left nothing behind.
    auto rs = FConn.Query(QStringLiteral("SELECT count(*) FROM T WHERE NAME = ?"), {QStringLiteral("ЁЖИК")});
    EXPECT_EQ(rs->Cell(0, 0).toInt(), 1);
}

TEST_F(SQLiteConnectionTest, ParameterCountMustFit)
{
    // Two values for one marker: the surplus is found before the statement runs, so the table is
    // still empty afterwards.
    EXPECT_THROW(FConn.Execute(QStringLiteral("INSERT INTO T (ID) VALUES (?)"), {1, 2}), EDatabaseParamError);
    EXPECT_EQ(FConn.Query(QStringLiteral("SELECT count(*) FROM T"))->Cell(0, 0).toInt(), 0) << "nothing ran";
    try {
        // One value for two markers. The handler for EDatabaseParamError stands first, so that
        // this type is told apart from the plain EDatabaseError expected here.
        FConn.Execute(QStringLiteral("INSERT INTO T (ID, NAME) VALUES (?, ?)"), {1});
        FAIL();
    } catch (const EDatabaseParamError &) {
        FAIL() << "too few values is an ordinary error";
    } catch (const EDatabaseError &) {
    }
    // Numbered markers let a statement use a part of a longer list when it is allowed.
    EXPECT_EQ(FConn.Execute(QStringLiteral("INSERT INTO T (ID) VALUES (?2)"), {QStringLiteral("x"), 7}, true), 1);
}

TEST_F(SQLiteConnectionTest, APreparedStatementStoresTextAsExecuteDoes)
{
    // Each text through the typed statement and through Execute: both rows read back alike.
    const QString texts[] = {
        QString(),                                           // null: the empty text, not NULL
        QStringLiteral(""),
        QStringLiteral("Имя"),
        QString::fromUtf16(u"\U0001D11E ноты"),               // outside the BMP
        QStringLiteral("a[\\u263A/]b"),                    // an escape stays as written
        QString(QChar(0xFEFF)) + QStringLiteral("mark"),      // a leading byte-order mark kept
        QString(QChar(0xFFFE)) + QStringLiteral("swapped"),
        QStringLiteral("a") + QChar(0) + QStringLiteral("b"), // a NUL inside
    };
    FConn.Execute(QStringLiteral("CREATE TABLE U (ID INTEGER PRIMARY KEY, V TEXT)"));
    TSQLiteStatement insert(FConn, QStringLiteral("INSERT INTO U (ID, V) VALUES (?, ?)"));
    EXPECT_EQ(insert.ParameterCount(), 2);
    qint64 id = 0;
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        // Each text uses two IDs: the first text is stored as 1 by the typed statement and as 2 by
        // Execute, the next as 3 and 4. Ordered by ID, row 0 is therefore the typed one.
        const qint64 typed = ++id;
        insert.BindInt(1, typed);
        insert.BindText(2, text);
        EXPECT_EQ(insert.Run(), 1);
        FConn.Execute(QStringLiteral("INSERT INTO U (ID, V) VALUES (?, ?)"), {++id, text});
        // The cast to BLOB makes length count stored bytes, while length of a text stops at the
        // first NUL. For "a", NUL, "b" in UTF-16 that is 6 bytes, so a text cut short or a lost
        // byte-order mark shows up.
        auto rs = FConn.Query(QStringLiteral("SELECT V, typeof(V), length(CAST(V AS BLOB)) FROM U WHERE ID IN (?, ?) ORDER BY ID"),
                              {typed, id});
        ASSERT_EQ(rs->FRowCount, 2);
        // In Qt a null QString equals an empty one, so this alone would not notice a NULL in the
        // column; the typeof check on the next line does.
        EXPECT_EQ(rs->Cell(0, 0).toString(), text);
        EXPECT_EQ(rs->Cell(0, 1).toString(), QStringLiteral("text"));
        EXPECT_EQ(rs->Cell(0, 2), rs->Cell(1, 2));
        EXPECT_EQ(rs->Cell(0, 0), rs->Cell(1, 0));
    }
}

TEST_F(SQLiteConnectionTest, APreparedStatementCountsItsRowsAndOutlivesAFailure)
{
    TSQLiteStatement insert(FConn, QStringLiteral("INSERT OR IGNORE INTO T (ID, NAME) VALUES (?, ?)"));
    insert.BindInt(1, 1);
    insert.BindText(2, QStringLiteral("a"));
    EXPECT_EQ(insert.Run(), 1);
    // ID 1 is taken, so OR IGNORE skips the row without an error and Run has to report 0 instead
    // of the 1 of the run before.
    insert.BindInt(1, 1);
    insert.BindText(2, QStringLiteral("b"));
    EXPECT_EQ(insert.Run(), 0) << "ignored";

    TSQLiteStatement strict(FConn, QStringLiteral("INSERT INTO T (ID, NAME) VALUES (?, ?)"));
    // ID 2 is free, so the name alone causes the collision: "A" against the "a" stored above.
    strict.BindInt(1, 2);
    strict.BindText(2, QStringLiteral("A")); // the name is unique without regard to case
    try {
        strict.Run();
        FAIL() << "duplicate accepted";
    } catch (const EDatabaseError &) {
        ASSERT_EQ(FConn.Errors().size(), 1);
        EXPECT_EQ(FConn.Errors().first().NativeError, DB_NATIVE_DUPLICATE_KEY);
    }
    // The values went with the failure: unbound markers are NULL.
    EXPECT_EQ(strict.Run(), 1);
    // The run without values added a row: SQLite chose a number for the NULL ID, and the unique
    // NAME accepts NULL. Had the old values still been bound, the run would have failed on the
    // name again.
    EXPECT_EQ(FConn.Query(QStringLiteral("SELECT count(*) FROM T WHERE ID IS NOT NULL AND NAME IS NULL"))->Cell(0, 0).toInt(), 1);

    // Preparing happens in the constructor, so an unknown table is reported there and not at the
    // first Run. A text of blanks holds no statement to prepare and is refused too.
    EXPECT_THROW(TSQLiteStatement(FConn, QStringLiteral("INSERT INTO NOWHERE VALUES (?)")), EDatabaseError);
    EXPECT_THROW(TSQLiteStatement(FConn, QStringLiteral("  ")), EDatabaseError);

    // Closed (and opened again), the connection is not the one it was prepared on.
    FConn.Close();
    EXPECT_FALSE(insert.PreparedOn(FConn));
    EXPECT_THROW(insert.Run(), EDatabaseError);
    FConn.Open(FName, TSQLiteConnection::omOpen);
    EXPECT_FALSE(insert.PreparedOn(FConn));
    EXPECT_THROW(insert.Run(), EDatabaseError);
    // The two rows are "a" and the one with the NULL name; the refused runs after the close added
    // nothing.
    EXPECT_EQ(FConn.Query(QStringLiteral("SELECT count(*) FROM T"))->Cell(0, 0).toInt(), 2);
}

TEST_F(SQLiteConnectionTest, BatchRunsInOrderAndQueryTakesFirstRows)
{
    // The values are dealt out along the batch: the first INSERT takes 1, the second takes 2. The
    // inserts return no rows, so the result is that of the SELECT, with 2 on top because of DESC.
    auto rs = FConn.Query(QStringLiteral("INSERT INTO T (ID) VALUES (?); INSERT INTO T (ID) VALUES (?); SELECT ID FROM T ORDER BY ID DESC"), {1, 2});
    ASSERT_TRUE(rs);
    ASSERT_EQ(rs->FRowCount, 2);
    EXPECT_EQ(rs->Cell(0, 0).toInt(), 2);
    // A statement that yields no result set gives a null pointer, not an empty set, so callers
    // must test the pointer before reading cells.
    EXPECT_EQ(FConn.Query(QStringLiteral("DELETE FROM T WHERE ID=?"), {1}), nullptr);
}

TEST_F(SQLiteConnectionTest, RowCallbackMayRunTheSameText)
{
    FConn.Execute(QStringLiteral("INSERT INTO T (ID) VALUES (1), (2), (3)"));
    const QString q = QStringLiteral("SELECT ID FROM T WHERE ID >= ? ORDER BY ID");
    int inner = 0;
    FConn.ForEachRow(q, {1}, [&](const QVariantList &aRow) {
        // The outer query is still being read when the same text runs again with another value.
        // Sharing one prepared statement would rebind and reset the outer one, so the inner run
        // needs its own.
        inner += FConn.Query(q, {aRow.value(0)})->FRowCount;
        return true;
    });
    // From ID 1 there are 3 rows, from 2 there are 2 and from 3 there is 1, so 6 in all.
    EXPECT_EQ(inner, 3 + 2 + 1);
}

TEST_F(SQLiteConnectionTest, FullStatementCacheKeepsARunningStatement)
{
    FConn.Execute(QStringLiteral("INSERT INTO T (ID) VALUES (1), (2), (3)"));
    int rows = 0;
    qlonglong sum = 0;
    FConn.ForEachRow(QStringLiteral("SELECT ID FROM T ORDER BY ID"), {}, [&](const QVariantList &aRow) {
        ++rows;
        // Many different texts fill the cache while the outer query is still being read.
        for (int i = 0; i < 150; ++i)
            sum += FConn.Query(QStringLiteral("SELECT ? + %1").arg(i), {aRow.value(0)})->Cell(0, 0).toLongLong();
        return true;
    });
    EXPECT_EQ(rows, 3);
    // Each inner query returns the row's ID plus i. The IDs give 150 * 6 = 900 and the values of i
    // give 3 * 11175 = 33525, together 34425; an outer row lost or read twice would change the
    // sum.
    EXPECT_EQ(sum, 150LL * (1 + 2 + 3) + 3LL * (149 * 150 / 2));
}

TEST_F(SQLiteConnectionTest, FullStatementCacheEvictsTheLeastRecentlyUsed)
{
    // A full cache gives up its least recently used statement, not every statement: the
    // texts used all the time stay prepared while one-off texts pass through.
    const QString hot = QStringLiteral("SELECT count(*) FROM T WHERE ID=?");
    const QString cold = QStringLiteral("SELECT ID FROM T WHERE ID=?");
    // The cold text is used this once and never again, so it is the oldest entry when the cache
    // fills.
    FConn.Query(cold, {1});
    FConn.Query(hot, {1});
    for (int i = 0; i < 3 * TSQLiteConnection::kMaxCachedStatements; ++i) {
        FConn.Query(QStringLiteral("SELECT %1").arg(i));
        // Asked before the hot text runs again, because running it would put it back into the
        // cache and hide an eviction.
        ASSERT_TRUE(FConn.IsCached(hot)) << i;
        FConn.Query(hot, {i});
    }
    EXPECT_FALSE(FConn.IsCached(cold));
    EXPECT_FALSE(FConn.IsCached(QStringLiteral("SELECT 0")));
    // This is the last one-off text of the loop, with only the hot text used after it, so it must
    // still be there.
    EXPECT_TRUE(FConn.IsCached(QStringLiteral("SELECT %1").arg(3 * TSQLiteConnection::kMaxCachedStatements - 1)));
    // A statement being read is never the one evicted, even when it is the oldest.
    FConn.Execute(QStringLiteral("INSERT INTO T (ID) VALUES (1), (2)"));
    const QString outer = QStringLiteral("SELECT ID FROM T ORDER BY ID");
    int rows = 0;
    FConn.ForEachRow(outer, {}, [&](const QVariantList &) {
        ++rows;
        // Each row of the outer query brings more new texts than the cache can hold, and the outer
        // text is not run again meanwhile. By age alone it would go first; only its being read
        // keeps it.
        for (int i = 0; i < TSQLiteConnection::kMaxCachedStatements + 5; ++i)
            FConn.Query(QStringLiteral("SELECT %1 + 0.5").arg(i));
        EXPECT_TRUE(FConn.IsCached(outer));
        return true;
    });
    EXPECT_EQ(rows, 2);
}

TEST_F(SQLiteConnectionTest, ErrorListDescribesTheLastFailure)
{
    EXPECT_THROW(FConn.Execute(QStringLiteral("SELECT * FROM NO_SUCH_TABLE")), EDatabaseError);
    ASSERT_EQ(FConn.Errors().size(), 1);
    EXPECT_EQ(FConn.Errors().first().Source, QStringLiteral("SQLite"));
    EXPECT_TRUE(FConn.Errors().first().Description.contains(QStringLiteral("NO_SUCH_TABLE")));
    // Errors is therefore no sign of success: after a call that worked it still holds the earlier
    // failure.
    FConn.Execute(QStringLiteral("SELECT 1"));
    EXPECT_EQ(FConn.Errors().size(), 1) << "a success leaves the list";
}

TEST_F(SQLiteConnectionTest, MoveTakesTheJournalAlong)
{
    FConn.Execute(QStringLiteral("INSERT INTO T (ID, NAME) VALUES (1, 'kept in the journal')"));
    // The row lives only in the write-ahead journal while the connection is open.
    ASSERT_TRUE(QFileInfo::exists(FName + QStringLiteral("-wal")));
    // The copies are taken while the connection is open, because SQLite normally merges the
    // journal into the database and removes it when the last connection closes.
    QFile::copy(FName, FName + QStringLiteral(".copy"));
    QFile::copy(FName + QStringLiteral("-wal"), FName + QStringLiteral(".copy-wal"));
    const QString moved = FDir.filePath(QStringLiteral("moved.db"));
    // SQLite looks for the journal under the database's name plus "-wal", so the journal has to be
    // renamed with the file. Left behind, it would take the row with it, and the query below would
    // not find it.
    ASSERT_TRUE(MoveSQLiteFiles(FName + QStringLiteral(".copy"), moved));
    EXPECT_FALSE(QFileInfo::exists(FName + QStringLiteral(".copy-wal")));
    TSQLiteConnection other;
    other.Open(moved, TSQLiteConnection::omOpen);
    EXPECT_EQ(other.Query(QStringLiteral("SELECT NAME FROM T"))->Cell(0, 0).toString(), QStringLiteral("kept in the journal"));
    // Closed first, so that the files are no longer in use when they are deleted.
    other.Close();
    EXPECT_FALSE(MoveSQLiteFiles(FName + QStringLiteral(".none"), moved)) << "the target exists";
    EXPECT_TRUE(DeleteSQLiteFiles(moved));
    EXPECT_FALSE(QFileInfo::exists(moved));
}

} // namespace
