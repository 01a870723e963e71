#pragma once
// Database files: creating one from its SQL script, running scripts, compacting, repairing a
// damaged file, and the two routines that put text into SQL (a quoted literal and a LIKE
// pattern).
//
// Rules for the SQL of the local databases (SQLite's dialect):
// - values go into statements as "?" parameters, never into the text;
// - text columns that are compared, sorted or used as keys are declared
//   "TEXT COLLATE UNICASE", so that case is ignored in every script (Cyrillic included), as
//   LIKE ignores it everywhere;
// - a script is split at every ";" and everything after "//" on a line is a comment, so no
//   literal in a script holds ";" or "//";
// - "CREATE INDEX IF NOT EXISTS", "LIMIT n", "DELETE FROM", "PRIMARY KEY", TEXT and BLOB are
//   the forms to use; the word LONGBINARY in a script is read as BLOB.
//
// A script is a program resource ":/sql/" + its name (for example ":/sql/SQL_HISTORY") or a
// file; both are UTF-8 text.
#include "platform/SQLiteDB.h"

#include <QString>
#include <QStringList>

// The escape character of the LIKE patterns made by SQLLikeEscape, and the clause that goes
// after such a pattern.
inline constexpr char16_t SQL_LIKE_ESCAPE_CHAR = u'\\';
inline constexpr char SQL_LIKE_ESCAPE_CLAUSE[] = " ESCAPE '\\'";

// The resource folder of the creation scripts.
inline constexpr char SQL_SCRIPT_RESOURCE_PREFIX[] = ":/sql/";

// The text naming how a file is opened: "Provider=...;Data Source=%s; Mode=%s; ..." with the
// file name, the mode and the password, as the log and older settings show it.
QString MakeJetOpenConnectionString(const QString &aFileName, const QString &aPassword, const QString &aMode);

// Reads a script: from the resource ":/sql/" + aScriptName, or from the file aScriptName.
// False when it cannot be read.
bool LoadSQLScript(const QString &aScriptName, bool aFromResource, QStringList &aLines);

// Creates the file and runs its script (none when aScriptName is empty): 0 on success, -1
// when the script cannot be read (nothing is created then), -2 when a statement of the
// script failed (the half-made file is removed). Raises EDatabaseError when the file cannot
// be created (it exists already, the folder is not writable) or a password is asked for
// (the files have none).
int CreateJetDatabase(const QString &aFileName, const QString &aPassword, const QString &aScriptName, bool aFromResource);

// Runs the statements of a script given as lines on an open connection: 0, or -2 at the
// first statement that fails (the statements before it stay done).
int ExecuteSQLScript(TSQLiteConnection &aConnection, const QStringList &aLines);

// The statements of a script as the runner executes them (comments removed, LONGBINARY read
// as BLOB, cut at every ";", blanks in front trimmed, empty pieces left out).
QStringList SplitSQLScript(const QStringList &aLines);

// Rebuilds the file in place to give back free space; false on any error (the file is left
// as it was). The file must not be open.
bool CompactJetDatabase(const QString &aFileName);

// Repairs a damaged file: it is moved aside to its folder + tick count + "_" + its name,
// and what can still be read is copied into a new file under the old name. The damaged file
// is kept. True when the new file was made; otherwise false, aError says why, and no file is
// under the old name (the caller's next open creates a new one from its script). The time
// limit is not used: the copy runs in this process and always comes to its end.
bool RepairJetDatabase(const QString &aFileName, const QString &aPassword, int aMilliseconds, QString &aError);

// The text as an SQL literal: between single quotes, each single quote doubled ('' for the
// empty text); a NUL character is joined in as char(0), which a literal cannot hold.
QString SQLQuotedStr(const QString &aText);
// The text as a LIKE pattern that matches it literally: "%", "_" and the escape character
// are escaped with SQL_LIKE_ESCAPE_CHAR; the copy stops at the first NUL character; with
// aWithPercents the result is wrapped in "%" on both sides. Use it as
// "... LIKE ?" + SQL_LIKE_ESCAPE_CLAUSE with the pattern as the parameter.
QString SQLLikeEscape(const QString &aText, bool aWithPercents);
