// Values that could break SQL text are stored and read back unchanged, never change what a
// statement does, and are found literally by a LIKE search.
#include "SDK/UnitDbBridges.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

namespace {

// Reads up to the terminating zero, so a value with a NUL inside cannot come from one literal and
// is joined from pieces with QChar(0).
QString S(const char16_t *aText)
{
    return QString::fromUtf16(aText);
}

// Mixes quotes and SQL fragments, LIKE wildcards, parameter markers, NUL characters, unpaired
// surrogates, byte order marks and a null string. A value's position in the list becomes its
// NOTE_ID, so rows are matched to values by index.
QList<QString> HostileValues()
{
    return {
        S(u"'"),
        S(u"\""),
        S(u"''; DROP TABLE NOTES; --"),
        S(u"\"); DELETE FROM NOTES; --"),
        S(u"x' OR '1'='1"),
        S(u"[NOTES]"),
        S(u"]"),
        S(u"%"),
        S(u"_"),
        S(u"%_%"),
        S(u"\\"),
        S(u"\\%"),
        S(u"?"),
        S(u"?1 :name @p $v"),
        QString(QChar(0)),
        S(u"a") + QChar(0) + S(u"b'"),
        S(u"abc") + QChar(0xD800),
        QChar(0xDC00) + S(u"lone"),
        QString(QChar(0xDC00)) + QChar(0xD800),
        S(u"\U0001F600 смайл"),
        S(u"\r\n\t"),
        QString(QChar(0xFEFF)) + QChar(0xFFFF),
        QString(QChar(0xFFFE)) + S(u"ab"),
        QString(QChar(0xFEFF)) + QChar(0xFEFF),
        S(u"Ёжик в тумане"),
        QString(),
        QString(3000, QLatin1Char('\'')),
    };
}

TEST(DBHostileValues, StoredUnchangedAndFoundLiterally)
{
    QTemporaryDir dir;
    TADOSimpleBridge bridge(dir.filePath(QStringLiteral("h.db")));
    bridge.SetSqlResName(QStringLiteral("SQL_TEST"));
    ASSERT_TRUE(bridge.TryOpenDB(false));
    const QList<QString> values = HostileValues();
    const int n = static_cast<int>(values.size());

    for (int i = 0; i < n; ++i) {
        // The value travels as a bound parameter, so text such as ?1 :name @p $v stays data.
        ASSERT_TRUE(bridge.ExecuteSQL(QStringLiteral("INSERT INTO NOTES (NOTE_ID, NOTE_NAME, NOTE_BODY) VALUES (?, ?, ?)"), QString(),
                                      {i, QStringLiteral("n%1").arg(i), values[i]}))
            << i << bridge.LastError().toStdString();
        // The same value goes in again as UTF-8 bytes; a result of 1 means exactly one row was
        // changed.
        ASSERT_EQ(bridge.ExecuteSQLB(QStringLiteral("UPDATE NOTES SET NOTE_DATA=? WHERE NOTE_ID=") + QString::number(i), {values[i].toUtf8()}), 1);
    }
    EXPECT_EQ(bridge.ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM NOTES"), -1), n);
    EXPECT_EQ(bridge.ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM SYSTEMDB"), -1), 1);

    // Read back unchanged, as text and as bytes.
    TBridgeSelect cursor(&bridge);
    cursor.Open(QStringLiteral("SELECT NOTE_ID, NOTE_BODY, NOTE_DATA FROM NOTES ORDER BY NOTE_ID"));
    ASSERT_EQ(cursor.GetRecordCount(), n);
    for (int i = 0; i < n; ++i, cursor.MoveNext()) {
        ASSERT_EQ(cursor.GetIntField(0), i);
        const QString back = cursor.GetStrField(1);
        // A text cut at a NUL shows here as a wrong length. The equality below is tested as a
        // bool, so a failure prints the index and not the text.
        EXPECT_EQ(back.size(), values[i].size()) << i;
        EXPECT_TRUE(back == values[i]) << i;
        QBuffer bytes;
        bytes.open(QIODevice::ReadWrite);
        ASSERT_TRUE(cursor.SaveToStream(2, bytes));
        EXPECT_EQ(bytes.data(), values[i].toUtf8()) << i;
    }
    cursor.Close();

    // As a condition a value touches exactly the rows that hold it (case aside).
    for (int i = 0; i < n; ++i) {
        int expected = 0;
        // The null string has to match its own row too. That works only if it is stored and bound
        // as empty text, since NULL = NULL is not true in SQL.
        for (const QString &v : values)
            expected += SQLTextCompare(v, values[i]) == 0 ? 1 : 0;
        bool duplicate = false;
        // Setting a column to itself keeps the data for the checks below, yet still counts the
        // rows matched.
        EXPECT_EQ(bridge.ExecuteSQLC(QStringLiteral("UPDATE NOTES SET NOTE_NAME=NOTE_NAME WHERE NOTE_BODY=?"), duplicate, {values[i]}), expected) << i;
    }

    // A LIKE search for a value finds the rows whose text holds it (up to a NUL character,
    // where the pattern ends), wildcards taken literally.
    const QString like = QStringLiteral("SELECT count(*) FROM NOTES WHERE NOTE_BODY LIKE ?") + QLatin1String(SQL_LIKE_ESCAPE_CLAUSE);
    for (int i = 0; i < n; ++i) {
        // Without a NUL indexOf gives -1, and left(-1) is the whole string. For a, NUL, b' the
        // index is 1 and "a" is searched; for a lone NUL it is 0, and the empty text is found in
        // all n rows.
        const QString searched = values[i].left(values[i].indexOf(QChar(0)));
        int expected = 0;
        for (const QString &v : values)
            expected += v.contains(searched, Qt::CaseInsensitive) ? 1 : 0;
        EXPECT_EQ(bridge.ExecuteGetOneInt(like, -1, {SQLLikeEscape(values[i], true)}), expected) << i;
    }
    // SQLite's built-in LIKE folds the case of ASCII letters only, so this match needs the
    // connection to bring its own comparison.
    EXPECT_EQ(bridge.ExecuteGetOneInt(like, -1, {SQLLikeEscape(S(u"ЁЖИК"), true)}), 1) << "Cyrillic without regard to case";
    EXPECT_EQ(bridge.ExecuteGetOneStr(QStringLiteral("PRAGMA integrity_check"), QString()), QStringLiteral("ok"));
}

TEST(DBHostileValues, TenMegabyteText)
{
    QTemporaryDir dir;
    TADOSimpleBridge bridge(dir.filePath(QStringLiteral("big.db")));
    bridge.SetSqlResName(QStringLiteral("SQL_TEST"));
    ASSERT_TRUE(bridge.TryOpenDB(false));
    QString huge;
    // Room for 2,500,000 + 8 + 2,500,000 = 5,000,008 characters, so the appends below do not
    // reallocate.
    huge.reserve(5'000'010); // 10 MB as UTF-16
    huge += QString(2'500'000, QChar(0x044F));
    huge += S(u"'\"%_[]") + QChar(0) + QChar(0xD800);
    huge += QString(2'500'000, QLatin1Char('Z'));
    ASSERT_TRUE(bridge.ExecuteSQL(QStringLiteral("INSERT INTO NOTES (NOTE_ID, NOTE_NAME, NOTE_BODY) VALUES (1, 'big', ?)"), QString(), {huge}));
    ASSERT_TRUE(bridge.ExecuteSQL(QStringLiteral("INSERT INTO NOTES (NOTE_ID, NOTE_NAME, NOTE_BODY) VALUES (2, 'small', ?)"), QString(), {S(u"%_")}));
    EXPECT_TRUE(bridge.ExecuteGetOneStr(QStringLiteral("SELECT NOTE_BODY FROM NOTES WHERE NOTE_ID=1"), QString()) == huge);
    // Joins the numbers of the matching rows, so the result tells which rows were found and not
    // just how many.
    const QString like = QStringLiteral("SELECT group_concat(NOTE_ID) FROM NOTES WHERE NOTE_BODY LIKE ?") + QLatin1String(SQL_LIKE_ESCAPE_CLAUSE);
    EXPECT_EQ(bridge.ExecuteGetOneStr(like, QString(), {SQLLikeEscape(S(u"Я'\"%_[]"), true)}), QStringLiteral("1"));
    EXPECT_EQ(bridge.ExecuteGetOneStr(like, QString(), {SQLLikeEscape(S(u"%_"), true)}), QStringLiteral("1,2"));
    // Row 1 has this letter and, much later, a Z, but never the three characters side by side, so
    // a literal search finds nothing.
    EXPECT_EQ(bridge.ExecuteGetOneStr(like, QString(), {SQLLikeEscape(S(u"Я%Z"), true)}), QString());
    bool duplicate = false;
    EXPECT_EQ(bridge.ExecuteSQLC(QStringLiteral("DELETE FROM NOTES WHERE NOTE_BODY=?"), duplicate, {huge}), 1);
    EXPECT_EQ(bridge.ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM NOTES"), -1), 1);
}

} // namespace
