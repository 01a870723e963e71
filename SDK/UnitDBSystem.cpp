/*
 * Creates, compacts and repairs SQLite database files, runs SQL scripts on them, and turns text
 * into SQL literals and LIKE patterns. Despite "Jet" in several names, the database work goes
 * through TSQLiteConnection and the SQLite file helpers. Creation is a chain: LoadSQLScript yields
 * lines, SplitSQLScript cuts them into statements, ExecuteSQLScript runs these in order, and
 * CreateJetDatabase deletes the file if that fails. Nothing is remembered between calls.
 */
#include "SDK/UnitDBSystem.h"

#include "SDK/Log.h"
#include "SDK/TextUtils.h"
#include "platform/DateTime.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Drops blanks and control characters in front.
QString TrimLeft(const QString &aText)
{
    qsizetype i = 0;
    // A no-break space is above 32 and would stop the loop, so SplitSQLScript turns it into a
    // plain space beforehand.
    while (i < aText.size() && aText[i].unicode() <= 32)
        ++i;
    return aText.mid(i);
}

} // namespace

QString MakeJetOpenConnectionString(const QString &aFileName, const QString &aPassword, const QString &aMode)
{
    // The mode fills %2 and the password %3, hence the swapped arguments. One arg() call with all
    // three keeps a "%2" inside a file name from being replaced in turn.
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1; Mode=%2; Persist Security Info=False; Jet OLEDB:Database Password=%3")
        .arg(aFileName, aMode, aPassword);
}

bool LoadSQLScript(const QString &aScriptName, bool aFromResource, QStringList &aLines)
{
    aLines.clear();
    if (aScriptName.isEmpty())
        return false;
    QFile f(aFromResource ? QLatin1String(SQL_SCRIPT_RESOURCE_PREFIX) + aScriptName : aScriptName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(f.readAll());
    // TrimLeft would not drop a byte order mark, so one left here would become part of the first
    // statement.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Pairs go first: replacing a lone "\r" earlier would turn "a\r\nb" into three lines instead
    // of two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    aLines = text.split(QLatin1Char('\n'));
    return true;
}

QStringList SplitSQLScript(const QStringList &aLines)
{
    QString text;
    for (QString line : aLines) {
        const qsizetype comment = line.indexOf(QStringLiteral("//"));
        if (comment >= 0)
            line.truncate(comment);
        line.replace(QLatin1Char('\t'), QLatin1Char(' '));
        line.replace(QChar(0x00A0), QLatin1Char(' '));
        // The blank keeps words on neighbouring lines apart and lets " LONGBINARY" match at the
        // start of a line.
        text += QLatin1Char(' ');
        text += line;
    }
    // Scripts written for the older engine name binary columns LONGBINARY.
    static const QRegularExpression longBinary(QStringLiteral(" LONGBINARY"), QRegularExpression::CaseInsensitiveOption);
    text.replace(longBinary, QStringLiteral(" BLOB"));
    QStringList statements;
    const QString delimiter = QStringLiteral(";");
    while (!text.isEmpty()) {
        QString head;
        // The loop relies on CutToken to move the text before the next ";" into head and shorten
        // text; "a; ;b" gives "a" and "b".
        CutToken(delimiter, text, head);
        const QString piece = TrimLeft(head);
        if (!piece.isEmpty())
            statements.append(piece);
    }
    return statements;
}

int ExecuteSQLScript(TSQLiteConnection &aConnection, const QStringList &aLines)
{
    const QStringList statements = SplitSQLScript(aLines);
    for (const QString &s : statements) {
        // Only EDatabaseError becomes -2; other exceptions pass to the caller.
        try {
            aConnection.Execute(s);
        } catch (const EDatabaseError &e) {
            Log(QStringLiteral("ExecuteSQLScript error: ") + e.Message() + QStringLiteral(" in: ") + s);
            return -2;
        }
    }
    return 0;
}

int CreateJetDatabase(const QString &aFileName, const QString &aPassword, const QString &aScriptName, bool aFromResource)
{
    if (!aPassword.isEmpty())
        throw EDatabaseError(QStringLiteral("database passwords are not supported"));
    QStringList lines;
    if (!aScriptName.isEmpty() && !LoadSQLScript(aScriptName, aFromResource, lines))
        return -1;
    int result = 0;
    {
        // The inner block destroys the connection before DeleteSQLiteFiles runs. If Open throws,
        // the deletion is skipped, so a file that already existed is kept.
        TSQLiteConnection connection;
        connection.Open(aFileName, TSQLiteConnection::omCreate);
        if (!aScriptName.isEmpty())
            result = ExecuteSQLScript(connection, lines);
    }
    // A file whose script did not run to its end would later open as if it were complete.
    if (result != 0)
        DeleteSQLiteFiles(aFileName);
    return result;
}

bool CompactJetDatabase(const QString &aFileName)
{
    try {
        TSQLiteConnection connection;
        connection.Open(aFileName, TSQLiteConnection::omOpen);
        // SQLite refuses VACUUM inside a transaction, so it runs alone on a fresh connection.
        connection.Execute(QStringLiteral("VACUUM"));
        return true;
    } catch (...) {
        LogException(QStringLiteral("CompactJetDatabase ") + aFileName, std::current_exception());
        return false;
    }
}

bool RepairJetDatabase(const QString &aFileName, const QString &aPassword, int aMilliseconds, QString &aError)
{
    Q_UNUSED(aPassword);
    Q_UNUSED(aMilliseconds);
    aError.clear();
    if (aFileName.isEmpty() || !QFileInfo::exists(aFileName)) {
        aError = QStringLiteral("Файл %1 не существует").arg(aFileName);
        return false;
    }
    const QFileInfo info(aFileName);
    // With a tick count of 5000, "/d/a.db" moves to "/d/5000_a.db"; staying in the same folder
    // keeps it beside the rebuilt file.
    const QString moved = info.absolutePath() + QLatin1Char('/') + QString::number(GetTickCount64()) + QLatin1Char('_') + info.fileName();
    if (!MoveSQLiteFiles(aFileName, moved)) {
        aError = QStringLiteral("Не удалось переименовать файл %1").arg(aFileName);
        return false;
    }
    QString why;
    QStringList report;
    const bool ok = SalvageSQLiteDatabase(moved, aFileName, why, report);
    // The report is logged before the result is checked, so its lines are kept for failed repairs
    // too.
    for (const QString &line : std::as_const(report))
        Log(QStringLiteral("RepairJetDatabase %1: %2").arg(aFileName, line));
    if (!ok) {
        Log(QStringLiteral("RepairJetDatabase %1 failed: %2").arg(aFileName, why));
        // The message names the moved file, since the damaged data is now there; the reason in why
        // goes only to the log.
        aError = QStringLiteral("Не удалось восстановить базу данных %1").arg(moved);
        return false;
    }
    return true;
}

QString SQLQuotedStr(const QString &aText)
{
    // Empty text still yields one empty part, hence ''. An "a" and a "b" around a NUL become 'a'
    // || char(0) || 'b'.
    const QStringList parts = aText.split(QChar(0));
    QStringList quoted;
    quoted.reserve(parts.size());
    for (QString p : parts) {
        p.replace(QLatin1Char('\''), QStringLiteral("''"));
        quoted.append(QLatin1Char('\'') + p + QLatin1Char('\''));
    }
    return quoted.join(QStringLiteral(" || char(0) || "));
}

QString SQLLikeEscape(const QString &aText, bool aWithPercents)
{
    QString r;
    r.reserve(aText.size() + 8);
    for (const QChar c : aText) {
        if (c.unicode() == 0)
            break;
        // The escape character must be escaped too, or it would act on the character after it.
        // "5%_" becomes "5\%\_".
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c.unicode() == SQL_LIKE_ESCAPE_CHAR)
            r += QChar(SQL_LIKE_ESCAPE_CHAR);
        r += c;
    }
    // The outer signs are added after escaping, so they stay wildcards; empty text gives "%%",
    // which matches any text.
    if (aWithPercents)
        return QLatin1Char('%') + r + QLatin1Char('%');
    return r;
}
