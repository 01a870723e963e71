#pragma once
// The database engine under the local database bridge: one SQLite connection set up the way
// every local database of the program needs it (WAL journal, busy time-out, foreign keys,
// UTF-16 storage, text compared without regard to case), statements cached by their text,
// values passed only as bound parameters, result sets read whole into memory, and the error
// list of the last failed operation in the shape the bridge reports to its callers.
//
// A connection is not locked here: its owner serialises every call under its own lock.
#include "platform/SysUtils.h"
#include "platform/WinTypes.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <functional>
#include <list>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Values bound to the "?" markers of a statement, in order. A null QVariant binds NULL, an
// integer or Boolean binds an integer (unsigned values stay positive), a floating value a real,
// a QByteArray a binary value, anything else its text.
using TSQLParams = QVariantList;

// The error numbers callers test, kept from the engine the program was first written for:
// the number of a file that is damaged or not a database at all, and the native error of a
// statement that would repeat a unique key.
constexpr int DB_ERROR_BROKEN = 3343;
constexpr int DB_NATIVE_DUPLICATE_KEY = -105121349;

// The collation that compares text without regard to case (Cyrillic and every other script
// included). Text columns that the program compares, sorts or keys on are declared with it.
inline constexpr char SQL_TEXT_COLLATION[] = "UNICASE";

class EDatabaseError : public Exception
{
public:
    explicit EDatabaseError(const QString &aMessage, int aErrorCode = 0) : Exception(aMessage), FErrorCode(aErrorCode) {}
    // The engine's extended result code, 0 when the error was found by our own code.
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

// More values were given than the statement has markers for.
class EDatabaseParamError : public EDatabaseError
{
public:
    using EDatabaseError::EDatabaseError;
};

// One entry of a connection's error list (the fields callers print).
struct TDBError
{
    int Number = 0;           // the engine's extended result code
    QString Source;           // "SQLite"
    QString Description;      // the engine's message
    QString HelpFile;         // always empty
    int HelpContext = 0;      // always 0
    QString SQLState;         // DB_ERROR_BROKEN for a damaged file, else the primary result code
    int NativeError = 0;      // DB_NATIVE_DUPLICATE_KEY for a repeated key, else the extended code
};

// A result set read into memory: column names and the values row by row. A NULL reads as an
// invalid QVariant, integers as qlonglong, reals as double, text as QString, binary values
// as QByteArray.
class TDBRecordSet
{
public:
    QStringList FFieldNames;
    int FRowCount = 0;
    std::vector<QVariant> FCells; // row after row, FFieldNames.size() cells each

    int FieldCount() const { return static_cast<int>(FFieldNames.size()); }
    const QVariant &Cell(int aRow, int aColumn) const { return FCells[static_cast<size_t>(aRow) * FFieldNames.size() + aColumn]; }
};

// The current row of a statement being stepped (TSQLiteConnection::ReadRows). It reads the
// engine's values in place and is valid only inside the callback that receives it.
class TSQLiteRow
{
public:
    int ColumnCount() const { return FColumns; }
    // NULL, and a column past the last one.
    bool IsNull(int aColumn) const;
    // The value as Query stores it (an invalid QVariant past the last column).
    QVariant Value(int aColumn) const;
    // The value when the column holds a whole number / a text; false for any other kind.
    bool TryInt64(int aColumn, qint64 &aValue) const;
    bool TryText(int aColumn, QString &aValue) const;
    // As TryText, the text seen where the statement keeps it (valid until the next step).
    bool TryTextView(int aColumn, QStringView &aValue) const;

private:
    friend class TSQLiteConnection;
    TSQLiteRow(sqlite3_stmt *aStmt, int aColumns) : FStmt(aStmt), FColumns(aColumns) {}
    int Type(int aColumn) const;

    sqlite3_stmt *FStmt;
    int FColumns;
};

class TSQLiteStatement;

class TSQLiteConnection
{
public:
    enum TOpenMode {
        omOpen,    // an existing file, set up for use
        omCreate,  // a new file (must not exist), stored as UTF-16, set up for use
        omSalvage, // an existing, possibly damaged file, read as it is (nothing written to it)
        omRead,    // an existing file that another connection keeps set up, for reading only
        omFold,    // an existing file that another connection keeps set up, for folding its journal
    };

    TSQLiteConnection();
    ~TSQLiteConnection();
    TSQLiteConnection(const TSQLiteConnection &) = delete;
    TSQLiteConnection &operator=(const TSQLiteConnection &) = delete;

    // Raises EDatabaseError (the entry is in the error list too); the connection stays closed.
    void Open(const QString &aFileName, TOpenMode aMode);
    void Close() noexcept;
    bool Connected() const { return FDB != nullptr; }
    // A transaction is open (begun and not yet ended, by us or by the engine after a failure).
    bool InTransaction() const;
    const QString &FileName() const { return FFileName; }

    // Runs every statement of the text in order, each taking as many of the parameters as it
    // has markers; rows of queries are skipped. Returns the number of rows written. Values
    // left over raise EDatabaseParamError (before the last statement runs) unless
    // aAllowUnused; too few values raise EDatabaseError.
    Int64 Execute(const QString &aSQL, const TSQLParams &aParams = {}, bool aAllowUnused = false);
    // Runs the statements of the text in order until one yields columns and reads its rows
    // into a record set; none when no statement of the text yields columns.
    std::shared_ptr<TDBRecordSet> Query(const QString &aSQL, const TSQLParams &aParams = {});
    // Runs one query and hands each row to the callback (which returns false to stop). Rows
    // before an error have been handed over when the error is raised.
    void ForEachRow(const QString &aSQL, const TSQLParams &aParams, const std::function<bool(const QVariantList &)> &aRow);
    // The same without copying a row: the callback reads the values where the engine keeps
    // them. Returns false when no statement of the text yields rows.
    bool ReadRows(const QString &aSQL, const TSQLParams &aParams, const std::function<bool(const TSQLiteRow &)> &aRow);

    // Checks the whole file (aQuick skips the index contents); raises EDatabaseError with a
    // damaged-file code naming the first problems when anything is wrong. With
    // aExpectTables a file without any table counts as damaged (one cut off after its
    // header reads as an empty database).
    void VerifyIntegrity(bool aQuick, bool aExpectTables = false);
    // Only the cheap part: a file without any table counts as damaged.
    void VerifyHasTables();

    // Folding the write-ahead journal into the file: by default the engine does it on the
    // commit that makes the journal long enough, on the committing thread. While suspended
    // no commit does it; Checkpoint then folds what it can without waiting for anyone.
    // False when the engine refused.
    void SuspendAutoCheckpoint(bool aSuspend);
    bool Checkpoint();
    // The folding left to the owner: with a hook no commit folds the journal itself, and the
    // hook hears, on the committing thread right after each commit, how many pages the
    // journal holds (it must not throw, nor use this connection). Kept across Open; an
    // empty hook gives the folding back to the engine.
    void SetJournalPagesHook(std::function<void(int)> aHook);

    // Errors of the last failed operation (successful ones leave the list as it was).
    const QList<TDBError> &Errors() const { return FErrors; }
    void ClearErrors() { FErrors.clear(); }

    // Statements kept prepared; when the cache is full the least recently used one goes.
    static constexpr int kMaxCachedStatements = 200;
    // Whether the text's statement is kept prepared (for tests of the cache).
    bool IsCached(const QString &aSQL) const;

    // Waiting for a file that another process holds: milliseconds before a statement gives up.
    static void SetDefaultBusyTimeout(int aMilliseconds);
    static int DefaultBusyTimeout();

private:
    friend class TSQLiteStatement;
    sqlite3_stmt *Prepare(const QString &aSQL, int aOffset, int &aNextOffset, bool &aCached);
    void Release(sqlite3_stmt *aStmt, bool aCached) noexcept;
    int BindParams(sqlite3_stmt *aStmt, const TSQLParams &aParams, int aFirst);
    // Prepares the statements of the text in order, binds each with its share of the
    // values and hands it to aStatement with the offset of the text after it and the
    // number of values used so far; aStatement returns false to stop. Returns the number
    // of values used.
    int ForEachStatement(const QString &aSQL, const TSQLParams &aParams, const std::function<bool(sqlite3_stmt *, int, int)> &aStatement);
    // Steps the statement to its end, raising on a failure.
    void StepToEnd(sqlite3_stmt *aStmt);
    // Runs the statements of aSQL up to the first one that yields rows and steps through
    // that one: aColumns once before its first row, aRow for every row (false stops).
    // False when no statement of the text yields rows.
    bool StepRows(const QString &aSQL, const TSQLParams &aParams, const std::function<void(sqlite3_stmt *, int)> &aColumns,
                  const std::function<bool(sqlite3_stmt *, int)> &aRow);
    [[noreturn]] void Fail(int aCode);
    [[noreturn]] void FailWith(int aCode, const QString &aMessage);
    [[noreturn]] void FailUnused(int aIndex);
    void EnsureOpen();
    void ClearCache() noexcept;
    // Finalises the least recently used statement not being read; false when every one is.
    bool EvictLeastRecentlyUsed() noexcept;

    struct TCachedStatement
    {
        QString Text;
        sqlite3_stmt *Stmt;
    };

    sqlite3 *FDB = nullptr;
    std::function<void(int)> FJournalPagesHook;
    // The engine's own folding, or the owner's hook when there is one.
    void InstallJournalFolding();
    QString FFileName;
    QList<TDBError> FErrors;
    // Single statements by their text, the most recently used first in FLru.
    std::list<TCachedStatement> FLru;
    QHash<QString, std::list<TCachedStatement>::iterator> FCache;
    // The statement used last: a batch repeats one text, which is then found without hashing.
    QString FLastText;
    sqlite3_stmt *FLastStmt = nullptr;
};

// Text comparison used by the collation and by searches in memory: Unicode case folding,
// then code point order. Negative, 0 or positive.
int SQLTextCompare(QStringView aA, QStringView aB);
// LIKE as the program means it: "%" any run of characters, "_" one character, letters
// compared without regard to case; a character after aEscape (when not null) stands for
// itself.
bool SQLLikeMatch(QStringView aText, QStringView aPattern, QChar aEscape = QChar());

// Removes a database file with its journal files; true when none of them is left.
bool DeleteSQLiteFiles(const QString &aFileName);
// Moves a database file with its write-ahead journal to a new name (its shared-memory index
// is rebuilt on the next open and is removed); false, with everything left in place, when
// the move fails.
bool MoveSQLiteFiles(const QString &aFrom, const QString &aTo);

// Reads what can still be read from a damaged file into a new file: the schema, then every
// table row by row from both ends past damaged pages, keys kept unique. Lines of the report
// say what was copied and what was lost. False (with aError) when nothing usable could be
// read or the new file could not be written; the new file is then removed. The damaged
// file is only read.
bool SalvageSQLiteDatabase(const QString &aDamaged, const QString &aFresh, QString &aError, QStringList &aReport);

// One statement prepared once and run many times with values bound by their type: a long
// write loop skips the value list, the lookup by text and the conversions of Execute. Text
// is bound where it lies (the string must stay unchanged until Run returns) and is stored
// exactly as Execute stores a QString: a null string as the empty text, a leading byte-order
// mark kept. Used under the same serialisation as its connection; a statement whose
// connection was closed (or opened again) raises "Connection closed" instead of running.
class TSQLiteStatement
{
public:
    // Prepares a single statement; raises EDatabaseError (the entry in the connection's
    // error list) on a bad text or a closed connection.
    TSQLiteStatement(TSQLiteConnection &aConnection, const QString &aSQL);
    ~TSQLiteStatement();
    TSQLiteStatement(const TSQLiteStatement &) = delete;
    TSQLiteStatement &operator=(const TSQLiteStatement &) = delete;

    void BindInt(int aIndex, Int64 aValue);
    void BindText(int aIndex, QStringView aText);
    void BindNull(int aIndex);
    int ParameterCount() const;
    // Whether it was prepared on the connection as it is open now.
    bool PreparedOn(const TSQLiteConnection &aConnection) const { return FDB && aConnection.FDB == FDB; }
    // Steps the statement to its end and makes it ready for the next values; returns the
    // rows it wrote. Raises as Execute does; the values are forgotten either way.
    Int64 Run();

private:
    void Check(int aCode);

    TSQLiteConnection &FConnection;
    sqlite3 *FDB = nullptr;
    sqlite3_stmt *FStmt = nullptr;
};
