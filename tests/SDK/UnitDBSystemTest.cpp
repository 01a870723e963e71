/*
 * Checks the functions that quote SQL text, clean and split scripts, and create or compact
 * database files. Most tests open a real SQLite file in a temporary directory and use One to ask
 * the engine whether the produced text means what was intended. ScriptRuleViolations reads a
 * script character by character, apart from the splitter under test; it is tried on small good and
 * bad samples before it is run over the scripts in the resources and the source tree.
 */
#include "SDK/UnitDBSystem.h"

#include "DBTestUtil.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Opened without the Text flag, so the bytes, CRLF included, reach the disk unchanged on every
// platform. The QFile destructor closes the file on return, so the content is written out before
// the caller passes the path on. The file lives only as long as aDir.
QString WriteScriptFile(const QTemporaryDir &aDir, const QString &aName, const QByteArray &aText)
{
    const QString path = aDir.filePath(aName);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(aText);
    return path;
}

// Gives the first column of the first row, or an invalid QVariant when there is no result or no
// row; toInt() then yields 0 and toString() an empty string.
QVariant One(TSQLiteConnection &aConn, const QString &aSQL, const TSQLParams &aParams = {})
{
    auto rs = aConn.Query(aSQL, aParams);
    return rs && rs->FRowCount > 0 ? rs->Cell(0, 0) : QVariant();
}

TEST(UnitDBSystem, ConnectionStringKeepsItsForm)
{
    // The Mode and password keys stay in the string with nothing after the equals sign, and the
    // uneven spacing after the semicolons is part of the expected form.
    EXPECT_EQ(MakeJetOpenConnectionString(QStringLiteral("/d/h.mdb"), QString(), QString()),
              QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/h.mdb; Mode=; Persist Security Info=False; Jet OLEDB:Database Password="));
}

TEST(UnitDBSystem, QuotedStrMakesLiteralsThatReadBackUnchanged)
{
    // Each case pairs a text with its exact literal. A leading apostrophe gives three in a row:
    // the opening quote plus the doubled one. A NUL character cannot stand in statement text, so
    // the literal is split around it and joined again with char(0).
    struct TCase
    {
        QString FText;
        QString FQuoted;
    } cases[] = {
        {QStringLiteral("a\"b"), QStringLiteral("'a\"b'")},
        {QString(), QStringLiteral("''")},
        {QStringLiteral("it's"), QStringLiteral("'it''s'")},
        {QStringLiteral("'; DROP TABLE T; --"), QStringLiteral("'''; DROP TABLE T; --'")},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("'a' || char(0) || 'b'")},
    };
    // Declared before the connection, so that it is destroyed after it: the database is closed by
    // the time the directory is removed.
    QTemporaryDir dir;
    TSQLiteConnection conn;
    conn.Open(dir.filePath(QStringLiteral("q.db")), TSQLiteConnection::omCreate);
    conn.Execute(QStringLiteral("CREATE TABLE T (V TEXT)"));
    for (const TCase &c : cases) {
        EXPECT_EQ(SQLQuotedStr(c.FText), c.FQuoted);
        // The engine parses the literal and must return the starting text. The null QString case
        // passes because QString compares null and empty as equal.
        EXPECT_EQ(One(conn, QStringLiteral("SELECT ") + SQLQuotedStr(c.FText)).toString(), c.FText);
    }
    EXPECT_EQ(One(conn, QStringLiteral("SELECT count(*) FROM T")).toInt(), 0) << "the table is still there";
}

TEST(UnitDBSystem, LikeEscapeMatchesTheTextLiterally)
{
    // With true the pattern gets a bare % at both ends to match anywhere, while the % and _ of the
    // text are escaped.
    EXPECT_EQ(SQLLikeEscape(QStringLiteral("50%_x"), true), QStringLiteral("%50\\%\\_x%"));
    EXPECT_EQ(SQLLikeEscape(QStringLiteral("a\\b"), false), QStringLiteral("a\\\\b"));
    // Brackets, *, ? and # have no special meaning in SQLite's LIKE, so they must pass through
    // without a backslash.
    EXPECT_EQ(SQLLikeEscape(QStringLiteral("[x]*?#"), false), QStringLiteral("[x]*?#"));
    // The text is cut at the NUL character: of "ab", NUL, "cd" only "ab" reaches the pattern.
    EXPECT_EQ(SQLLikeEscape(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"), true), QStringLiteral("%ab%"));
    EXPECT_EQ(SQLLikeEscape(QString(), true), QStringLiteral("%%"));

    QTemporaryDir dir;
    TSQLiteConnection conn;
    conn.Open(dir.filePath(QStringLiteral("l.db")), TSQLiteConnection::omCreate);
    conn.Execute(QStringLiteral("CREATE TABLE T (V TEXT)"));
    // The second and third rows are near misses: an unescaped "50%_X" would match them as well as
    // the first row and count 3 instead of 1.
    const QStringList rows = {QStringLiteral("50%_x"), QStringLiteral("50a_x"), QStringLiteral("50%bx"), QStringLiteral("a\\b"), QStringLiteral("ab"), QStringLiteral("Сто%_Рублей")};
    for (const QString &r : rows)
        conn.Execute(QStringLiteral("INSERT INTO T VALUES (?)"), {r});
    // SQLite's LIKE has no escape character by default, so the backslashes count as escapes only
    // with this clause appended.
    const QString like = QStringLiteral("SELECT count(*) FROM T WHERE V LIKE ?") + QLatin1String(SQL_LIKE_ESCAPE_CLAUSE);
    EXPECT_EQ(One(conn, like, {SQLLikeEscape(QStringLiteral("%_"), true)}).toInt(), 2);
    EXPECT_EQ(One(conn, like, {SQLLikeEscape(QStringLiteral("50%_X"), true)}).toInt(), 1);
    EXPECT_EQ(One(conn, like, {SQLLikeEscape(QStringLiteral("\\"), true)}).toInt(), 1);
    // SQLite's built-in LIKE ignores case for ASCII letters only, so finding "Рублей" by "рублей"
    // needs the wider case folding of this connection.
    EXPECT_EQ(One(conn, like, {SQLLikeEscape(QStringLiteral("%_рублей"), true)}).toInt(), 1);
}

TEST(UnitDBSystem, ScriptCleaningAndSplitting)
{
    const QStringList lines = {
        QStringLiteral("CREATE TABLE A (\tID INTEGER, // the key"),
        QStringLiteral("  DATA longbinary, T TEXT) ;"),
        QString(QChar(0x00A0)) + QStringLiteral("INSERT INTO A (ID) VALUES (1);;  "),
        QStringLiteral("// only a comment"),
        QStringLiteral("INSERT INTO A (ID) VALUES (2)"),
    };
    const QStringList statements = SplitSQLScript(lines);
    // The doubled semicolon and the comment line add no empty statements, and the last statement
    // counts although no semicolon ends it. ASSERT, because the lines below index the list.
    ASSERT_EQ(statements.size(), 3);
    // The tab became a space and longbinary became BLOB. The four spaces before DATA are three
    // from the input and one more between the joined lines; the blank before the semicolon stays
    // too.
    EXPECT_EQ(statements[0], QStringLiteral("CREATE TABLE A ( ID INTEGER,    DATA BLOB, T TEXT) "));
    // The no-break space that opened the line is gone, so it does not become part of the first
    // keyword.
    EXPECT_EQ(statements[1], QStringLiteral("INSERT INTO A (ID) VALUES (1)"));
    EXPECT_EQ(statements[2], QStringLiteral("INSERT INTO A (ID) VALUES (2)"));
}

TEST(UnitDBSystem, CreateFromResourceAndFile)
{
    QTemporaryDir dir;
    const QString res = dir.filePath(QStringLiteral("res.db"));
    // The last argument tells how to read the third: true for the name of a built-in script, false
    // for a path. The result is 0 on success, -1 when the script cannot be loaded and -2 when a
    // statement fails.
    EXPECT_EQ(CreateJetDatabase(res, QString(), QStringLiteral("SQL_TEST"), true), 0);
    {
        TSQLiteConnection conn;
        conn.Open(res, TSQLiteConnection::omOpen);
        EXPECT_EQ(One(conn, QStringLiteral("SELECT DB_VERSION FROM SYSTEMDB WHERE ID=0")).toInt(), 1);
        // The column written as LONGBINARY is a binary column.
        EXPECT_EQ(One(conn, QStringLiteral("SELECT type FROM pragma_table_info('MESSAGES') WHERE name='MSG_ATTACH'")).toString(), QStringLiteral("BLOB"));
        // Text encoding and WAL mode are stored in the database file itself, which is why a new
        // connection can check what the creation chose.
        EXPECT_EQ(One(conn, QStringLiteral("PRAGMA encoding")).toString(), QStringLiteral("UTF-16le"));
        EXPECT_EQ(One(conn, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    }
    EXPECT_EQ(CreateJetDatabase(dir.filePath(QStringLiteral("none.db")), QString(), QStringLiteral("NO_SUCH_SCRIPT"), true), -1);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("none.db"))));
    EXPECT_EQ(CreateJetDatabase(dir.filePath(QStringLiteral("none2.db")), QString(), dir.filePath(QStringLiteral("missing.sql")), false), -1);

    const QString failing = dir.filePath(QStringLiteral("failing.db"));
    EXPECT_EQ(CreateJetDatabase(failing, QString(), QStringLiteral("SQL_TEST_FAILING"), true), -2);
    EXPECT_FALSE(QFileInfo::exists(failing)) << "a half-made file is removed";

    const QString script = WriteScriptFile(dir, QStringLiteral("s.sql"), "CREATE TABLE X (ID INTEGER);\r\nINSERT INTO X VALUES (7);\r\n");
    const QString fromFile = dir.filePath(QStringLiteral("file.db"));
    EXPECT_EQ(CreateJetDatabase(fromFile, QString(), script, false), 0);
    TSQLiteConnection conn;
    conn.Open(fromFile, TSQLiteConnection::omOpen);
    EXPECT_EQ(One(conn, QStringLiteral("SELECT ID FROM X")).toInt(), 7);
    conn.Close();

    // An existing target or a non-empty password raises, whereas script trouble comes back as a
    // negative result.
    EXPECT_THROW(CreateJetDatabase(fromFile, QString(), QString(), false), EDatabaseError) << "an existing file is never overwritten";
    EXPECT_THROW(CreateJetDatabase(dir.filePath(QStringLiteral("pw.db")), QStringLiteral("secret"), QString(), false), EDatabaseError);
}

TEST(UnitDBSystem, ScriptStopsAtTheFailingStatement)
{
    QTemporaryDir dir;
    TSQLiteConnection conn;
    conn.Open(dir.filePath(QStringLiteral("s.db")), TSQLiteConnection::omCreate);
    QStringList lines;
    ASSERT_TRUE(LoadSQLScript(QStringLiteral("SQL_TEST_FAILING"), true, lines));
    EXPECT_EQ(ExecuteSQLScript(conn, lines), -2);
    // The runner does not undo what ran before the failure, so the first table remains. Removing a
    // half-made file is the work of CreateJetDatabase.
    EXPECT_EQ(One(conn, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name='FIRST_TABLE'")).toInt(), 1);
    EXPECT_EQ(One(conn, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name='NEVER_MADE'")).toInt(), 0);
}

TEST(UnitDBSystem, CompactGivesSpaceBackAndKeepsRows)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("c.db"));
    ASSERT_EQ(CreateJetDatabase(name, QString(), QStringLiteral("SQL_TEST"), true), 0);
    {
        TSQLiteConnection conn;
        conn.Open(name, TSQLiteConnection::omOpen);
        // One transaction around the inserts spares a separate commit for each of the 300 rows.
        conn.Execute(QStringLiteral("BEGIN"));
        for (int i = 0; i < 300; ++i)
            conn.Execute(QStringLiteral("INSERT INTO NOTES (NOTE_ID, NOTE_NAME, NOTE_BODY) VALUES (?, ?, ?)"), {i, QString::number(i), QString(2000, QLatin1Char('x'))});
        conn.Execute(QStringLiteral("COMMIT"));
        // Deletes 290 of the 300 rows. SQLite normally keeps freed pages inside the file, so it
        // stays large until it is compacted.
        conn.Execute(QStringLiteral("DELETE FROM NOTES WHERE NOTE_ID >= 10"));
    }
    // Measured after the block has closed its connection, when the rows no longer sit in a
    // separate journal.
    const qint64 before = dbtest::FileSize(name);
    EXPECT_TRUE(CompactJetDatabase(name));
    EXPECT_LT(dbtest::FileSize(name), before);
    TSQLiteConnection conn;
    conn.Open(name, TSQLiteConnection::omOpen);
    EXPECT_EQ(One(conn, QStringLiteral("SELECT count(*) FROM NOTES")).toInt(), 10);
    conn.Close();
    EXPECT_FALSE(CompactJetDatabase(dir.filePath(QStringLiteral("missing.db"))));
}

// Where the script runner's rules would cut a script wrongly: a ";" or "//" inside a quoted
// literal or name, or a "--" comment (lines are joined, so it would swallow the rest).
QStringList ScriptRuleViolations(const QString &aText)
{
    QStringList problems;
    const QStringList lines = aText.split(QLatin1Char('\n'));
    // Kept across lines, because a quoted text may run over a line end.
    QChar quote; // the open quote, null outside quotes
    for (int ln = 0; ln < lines.size(); ++ln) {
        const QString &line = lines[ln];
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            const QString where = QStringLiteral("line %1: ").arg(ln + 1);
            if (quote.isNull()) {
                // Tested before the quote characters, so an apostrophe inside a comment does not
                // open a quote.
                if (line.mid(i, 2) == QLatin1String("//"))
                    break; // a comment to the end of the line
                if (line.mid(i, 2) == QLatin1String("--"))
                    problems.append(where + QStringLiteral("\"--\" comment"));
                // A bracketed name is treated as a quote that ends with the closing bracket.
                if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
                    quote = c;
                else if (c == QLatin1Char('['))
                    quote = QLatin1Char(']');
            } else if (c == quote) {
                // A doubled quote needs no case of its own: in 'it''s' the second quote closes and
                // the third opens again at once.
                quote = QChar();
            } else if (c == QLatin1Char(';')) {
                problems.append(where + QStringLiteral("\";\" inside quotes"));
            } else if (line.mid(i, 2) == QLatin1String("//")) {
                problems.append(where + QStringLiteral("\"//\" inside quotes"));
            }
        }
    }
    if (!quote.isNull())
        problems.append(QStringLiteral("unterminated quote"));
    return problems;
}

TEST(UnitDBSystem, RuleCheckerFindsBadScripts)
{
    // The semicolon after "// ok" lies in a comment and is not reported.
    EXPECT_TRUE(ScriptRuleViolations(QStringLiteral("INSERT INTO A VALUES ('x'); // ok; fine\nSELECT 1;")).isEmpty());
    EXPECT_EQ(ScriptRuleViolations(QStringLiteral("INSERT INTO A VALUES ('a;b');")).size(), 1);
    EXPECT_EQ(ScriptRuleViolations(QStringLiteral("INSERT INTO A VALUES ('http://x');")).size(), 1);
    EXPECT_EQ(ScriptRuleViolations(QStringLiteral("CREATE TABLE A (ID INT -- note\n);")).size(), 1);
    EXPECT_EQ(ScriptRuleViolations(QStringLiteral("CREATE TABLE [A;B] (ID INT);")).size(), 1);
}

// Every SQL script we have, built in as a resource or lying in the source tree, obeys the
// runner's rules; those outside the tests also create a database without an error.
TEST(UnitDBSystem, EveryScriptFollowsTheRunnerRules)
{
    int checked = 0;
    QDirIterator resources(QLatin1String(SQL_SCRIPT_RESOURCE_PREFIX), QDirIterator::Subdirectories);
    while (resources.hasNext()) {
        const QString path = resources.next();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        const QStringList problems = ScriptRuleViolations(QString::fromUtf8(f.readAll()));
        EXPECT_TRUE(problems.isEmpty()) << path.toStdString() << ": " << problems.join(QStringLiteral("; ")).toStdString();
        ++checked;
    }
    // Keeps the test from passing when the resource search finds nothing.
    EXPECT_GE(checked, 2);

    const QString root = kyttest::SourcePath(QString());
    QTemporaryDir dir;
    QDirIterator files(root, {QStringLiteral("*.sql")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // The folder filters look at the path below the root, so the place of the source tree
        // itself does not matter.
        const QString rel = QDir(root).relativeFilePath(path);
        if (rel.startsWith(QLatin1String("build")) || rel.startsWith(QLatin1Char('.')))
            continue;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QStringList problems = ScriptRuleViolations(QString::fromUtf8(f.readAll()));
        EXPECT_TRUE(problems.isEmpty()) << rel.toStdString() << ": " << problems.join(QStringLiteral("; ")).toStdString();
        if (!rel.startsWith(QLatin1String("tests/"))) {
            // The counter gives each database a new name, which is needed because creating over an
            // existing file raises.
            EXPECT_EQ(CreateJetDatabase(dir.filePath(QString::number(checked) + QStringLiteral(".db")), QString(), path, false), 0) << rel.toStdString();
        }
        ++checked;
    }
}

} // namespace
