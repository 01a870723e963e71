#include "platform/SQLiteDB.h"

#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <limits>

// The journal length (in pages) at which a commit folds the journal into the file: the
// engine's own default.
#ifndef SQLITE_DEFAULT_WAL_AUTOCHECKPOINT
#define SQLITE_DEFAULT_WAL_AUTOCHECKPOINT 1000
#endif

namespace {

// static: test hook (a test shortens the wait for a locked database)
std::atomic<int> gBusyTimeout{5000};

// Bound text and binary values point into the caller's parameter list, which outlives the
// statement's run; an empty value still needs a non-null pointer (null binds NULL).
const char16_t kEmptyText[] = u"";
const char kEmptyBlob[] = "";

// ---------------------------------------------------------------- text rules

// The code point at aPos (a lone surrogate stands for itself) and its length in code units.
inline char32_t CodePointAt(QStringView aText, qsizetype aPos, qsizetype &aLen)
{
    const char16_t c = aText[aPos].unicode();
    if (QChar::isHighSurrogate(c) && aPos + 1 < aText.size() && QChar::isLowSurrogate(aText[aPos + 1].unicode())) {
        aLen = 2;
        return QChar::surrogateToUcs4(c, aText[aPos + 1].unicode());
    }
    aLen = 1;
    return c;
}

inline char32_t Fold(char32_t aCode)
{
    // Numbers and Latin text, the most of what LIKE meets, fold without the table.
    if (aCode < 0x80)
        return aCode >= U'A' && aCode <= U'Z' ? aCode + (U'a' - U'A') : aCode;
    return QChar::toCaseFolded(aCode);
}

// ---------------------------------------------------------------- engine callbacks

// UTF-16 text handed over by the engine may lie at an odd address inside a page; such text
// is copied into aBuffer before it is read as characters.
using TTextBuffer = QVarLengthArray<char16_t, 256>;
QStringView AlignedText(const void *aText, int aBytes, TTextBuffer &aBuffer)
{
    if (!aText)
        return QStringView();
    const qsizetype n = aBytes / 2;
    if ((reinterpret_cast<quintptr>(aText) & 1) == 0)
        return QStringView(static_cast<const char16_t *>(aText), n);
    aBuffer.resize(n);
    std::memcpy(aBuffer.data(), aText, static_cast<size_t>(n) * 2);
    return QStringView(aBuffer.constData(), n);
}

int UnicaseCollation(void *, int aLen1, const void *aText1, int aLen2, const void *aText2)
{
    TTextBuffer b1, b2;
    return SQLTextCompare(AlignedText(aText1, aLen1, b1), AlignedText(aText2, aLen2, b2));
}

QStringView ValueText(sqlite3_value *aValue, TTextBuffer &aBuffer)
{
    const void *p = sqlite3_value_text16(aValue);
    return AlignedText(p, sqlite3_value_bytes16(aValue), aBuffer);
}

// like(pattern, text [, escape]): the LIKE operator of every statement.
void LikeFunction(sqlite3_context *aCtx, int aArgc, sqlite3_value **aArgv)
{
    for (int i = 0; i < aArgc; ++i)
        if (sqlite3_value_type(aArgv[i]) == SQLITE_NULL)
            return; // NULL
    TTextBuffer patternBuffer, textBuffer, escapeBuffer;
    const QStringView pattern = ValueText(aArgv[0], patternBuffer);
    const int limit = sqlite3_limit(sqlite3_context_db_handle(aCtx), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
    if (pattern.size() * 2 > limit) {
        sqlite3_result_error(aCtx, "LIKE pattern too long", -1);
        return;
    }
    QChar escape;
    if (aArgc == 3) {
        const QStringView e = ValueText(aArgv[2], escapeBuffer);
        if (e.size() != 1) {
            sqlite3_result_error(aCtx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = e[0];
    }
    const QStringView text = ValueText(aArgv[1], textBuffer);
    sqlite3_result_int(aCtx, SQLLikeMatch(text, pattern, escape) ? 1 : 0);
}

// Russian words in front of the engine's message for the conditions a user can act on.
QString UserText(int aCode, const QString &aEngineMessage)
{
    const char *what = nullptr;
    switch (aCode & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        what = "файл базы данных занят другим процессом";
        break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        what = "файл базы данных поврежден";
        break;
    case SQLITE_CANTOPEN:
        what = "не удалось открыть файл базы данных";
        break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        what = "нет прав на запись в файл базы данных";
        break;
    case SQLITE_FULL:
        what = "недостаточно места на диске";
        break;
    case SQLITE_IOERR:
        what = "ошибка чтения или записи файла базы данных";
        break;
    default:
        return aEngineMessage;
    }
    return QString::fromUtf8(what) + QStringLiteral(" (") + aEngineMessage + QLatin1Char(')');
}

TDBError MakeError(int aCode, const QString &aMessage)
{
    TDBError e;
    e.Number = aCode;
    e.Source = QStringLiteral("SQLite");
    e.Description = aMessage;
    const int primary = aCode & 0xFF;
    e.SQLState = (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) ? QString::number(DB_ERROR_BROKEN) : QString::number(primary);
    e.NativeError = (aCode == SQLITE_CONSTRAINT_PRIMARYKEY || aCode == SQLITE_CONSTRAINT_UNIQUE) ? DB_NATIVE_DUPLICATE_KEY : aCode;
    return e;
}

bool IsBlank(QStringView aText)
{
    for (QChar c : aText)
        if (!c.isSpace())
            return false;
    return true;
}

QVariant ColumnValue(sqlite3_stmt *aStmt, int aColumn)
{
    switch (sqlite3_column_type(aStmt, aColumn)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(aStmt, aColumn)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(aStmt, aColumn));
    case SQLITE_TEXT: {
        const void *p = sqlite3_column_text16(aStmt, aColumn);
        const int n = sqlite3_column_bytes16(aStmt, aColumn) / 2;
        QString text(n, Qt::Uninitialized); // never null, even when empty
        if (p && n > 0)
            std::memcpy(text.data(), p, static_cast<size_t>(n) * 2);
        return QVariant(text);
    }
    case SQLITE_BLOB: {
        const void *p = sqlite3_column_blob(aStmt, aColumn);
        const int n = sqlite3_column_bytes(aStmt, aColumn);
        return QVariant(p ? QByteArray(static_cast<const char *>(p), n) : QByteArray(""));
    }
    default:
        return QVariant();
    }
}

// Binds a text where it lies (the caller keeps it until the statement ran); a null text is
// the empty text, not NULL.
int BindStringValue(sqlite3_stmt *aStmt, int aIndex, QStringView aText)
{
    if (!aText.isEmpty() && (aText[0].unicode() == 0xFEFF || aText[0].unicode() == 0xFFFE)) {
        // The engine takes a leading U+FEFF or U+FFFE for a byte-order mark and drops it
        // (or reads the rest in the other byte order); a mark of our own in front is the
        // one it drops.
        QString marked;
        marked.reserve(aText.size() + 1);
        marked.append(QChar(0xFEFF));
        marked.append(aText);
        return sqlite3_bind_text16(aStmt, aIndex, marked.constData(), static_cast<int>(marked.size() * 2), SQLITE_TRANSIENT);
    }
    return sqlite3_bind_text16(aStmt, aIndex, aText.isNull() ? static_cast<const void *>(kEmptyText) : static_cast<const void *>(aText.utf16()),
                               static_cast<int>(aText.size() * 2), SQLITE_STATIC);
}

// Returns a statement to its cache (reset, bindings cleared) or finalises it.
class TStmtGuard
{
public:
    TStmtGuard(sqlite3_stmt *aStmt, bool aCached) : FStmt(aStmt), FCached(aCached) {}
    ~TStmtGuard()
    {
        if (!FStmt)
            return;
        if (FCached) {
            sqlite3_reset(FStmt);
            sqlite3_clear_bindings(FStmt);
        } else {
            sqlite3_finalize(FStmt);
        }
    }
    TStmtGuard(const TStmtGuard &) = delete;
    TStmtGuard &operator=(const TStmtGuard &) = delete;

private:
    sqlite3_stmt *FStmt;
    bool FCached;
};

QString QuoteName(const QString &aName)
{
    QString r = aName;
    r.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + r + QLatin1Char('"');
}

} // namespace

// ---------------------------------------------------------------- text rules

int SQLTextCompare(QStringView aA, QStringView aB)
{
    qsizetype i = 0, j = 0;
    while (i < aA.size() && j < aB.size()) {
        qsizetype li, lj;
        const char32_t a = Fold(CodePointAt(aA, i, li));
        const char32_t b = Fold(CodePointAt(aB, j, lj));
        if (a != b)
            return a < b ? -1 : 1;
        i += li;
        j += lj;
    }
    if (i < aA.size())
        return 1;
    if (j < aB.size())
        return -1;
    return 0;
}

bool SQLLikeMatch(QStringView aText, QStringView aPattern, QChar aEscape)
{
    const bool hasEscape = !aEscape.isNull();
    qsizetype t = 0, p = 0;
    // Where the last "%" was: the pattern after it and the text position it was tried from.
    qsizetype starP = -1, starT = 0;
    while (t < aText.size()) {
        if (p < aPattern.size()) {
            qsizetype plen;
            char32_t pc = CodePointAt(aPattern, p, plen);
            bool literal = false;
            if (hasEscape && pc == aEscape.unicode()) {
                if (p + plen >= aPattern.size())
                    return false; // an escape with nothing after it matches nothing
                qsizetype elen;
                pc = CodePointAt(aPattern, p + plen, elen);
                plen += elen;
                literal = true;
            }
            if (!literal && pc == U'%') {
                starP = p + plen;
                starT = t;
                p = starP;
                continue;
            }
            qsizetype tlen;
            const char32_t tc = CodePointAt(aText, t, tlen);
            if ((!literal && pc == U'_') || Fold(pc) == Fold(tc)) {
                t += tlen;
                p += plen;
                continue;
            }
        }
        if (starP < 0)
            return false;
        qsizetype slen;
        CodePointAt(aText, starT, slen);
        starT += slen;
        t = starT;
        p = starP;
    }
    // The text is used up: only "%" may be left of the pattern.
    while (p < aPattern.size()) {
        if (aPattern[p] != QLatin1Char('%') || (hasEscape && aPattern[p] == aEscape))
            return false;
        ++p;
    }
    return true;
}

// ---------------------------------------------------------------- TSQLiteConnection

TSQLiteConnection::TSQLiteConnection() = default;

TSQLiteConnection::~TSQLiteConnection()
{
    Close();
}

void TSQLiteConnection::SetDefaultBusyTimeout(int aMilliseconds)
{
    gBusyTimeout = aMilliseconds;
}

int TSQLiteConnection::DefaultBusyTimeout()
{
    return gBusyTimeout;
}

void TSQLiteConnection::Open(const QString &aFileName, TOpenMode aMode)
{
    Close();
    FErrors.clear();
    if (aMode == omCreate && QFileInfo::exists(aFileName))
        FailWith(SQLITE_CANTOPEN, QStringLiteral("the file \"%1\" already exists").arg(aFileName));
    if (aMode != omCreate && !QFileInfo::exists(aFileName))
        FailWith(SQLITE_CANTOPEN, QStringLiteral("the file \"%1\" does not exist").arg(aFileName));

    // The owner of a connection serialises all calls to it, so the engine's own locking is off.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (aMode == omCreate)
        flags |= SQLITE_OPEN_CREATE;
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(aFileName).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close_v2(db);
        FailWith(code, msg);
    }
    FDB = db;
    FFileName = aFileName;
    sqlite3_extended_result_codes(FDB, 1);
    sqlite3_busy_timeout(FDB, gBusyTimeout);
    sqlite3_create_collation_v2(FDB, SQL_TEXT_COLLATION, SQLITE_UTF16, nullptr, UnicaseCollation, nullptr);
    const int likeFlags = SQLITE_UTF16 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_function_v2(FDB, "like", 2, likeFlags, nullptr, LikeFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(FDB, "like", 3, likeFlags, nullptr, LikeFunction, nullptr, nullptr, nullptr);

    if (FJournalPagesHook)
        InstallJournalFolding();
    try {
        switch (aMode) {
        case omCreate:
            // Text is kept as UTF-16 so that every text the program holds (even one with a
            // broken surrogate pair) is stored and read back unchanged.
            Execute(QStringLiteral("PRAGMA encoding='UTF-16le'"));
            // The encoding is written into the file with the first schema change; a file
            // left without tables would otherwise open as UTF-8 next time.
            Execute(QStringLiteral("CREATE TABLE encoding_mark (x); DROP TABLE encoding_mark"));
            [[fallthrough]];
        case omOpen:
            Execute(QStringLiteral("PRAGMA journal_mode=WAL"));
            Execute(QStringLiteral("PRAGMA synchronous=NORMAL"));
            Execute(QStringLiteral("PRAGMA foreign_keys=ON"));
            // Reading the schema finds a file that is not a database at all.
            Execute(QStringLiteral("SELECT count(*) FROM sqlite_master"));
            break;
        case omRead:
            // The writing connection has set the file up (journal included); this one only
            // reads beside it.
            Execute(QStringLiteral("PRAGMA query_only=ON"));
            break;
        case omFold:
            // Folds with the same durability as the writing connection's commits.
            Execute(QStringLiteral("PRAGMA synchronous=NORMAL"));
            break;
        case omSalvage: {
            // Nothing may be written into the damaged file, not even at closing.
            int done = 0;
            sqlite3_db_config(FDB, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &done);
            Execute(QStringLiteral("PRAGMA writable_schema=ON"));
            Execute(QStringLiteral("PRAGMA query_only=ON"));
            break;
        }
        }
    } catch (...) {
        Close();
        throw;
    }
}

void TSQLiteConnection::SuspendAutoCheckpoint(bool aSuspend)
{
    if (!FDB)
        return;
    if (aSuspend)
        sqlite3_wal_autocheckpoint(FDB, 0);
    else
        InstallJournalFolding();
}

namespace {

int JournalPagesCallback(void *aHook, sqlite3 *, const char *, int aPages)
{
    try {
        (*static_cast<std::function<void(int)> *>(aHook))(aPages);
    } catch (...) {
        // No exception may unwind through SQLite's C frames; the hook only watches the journal's size.
    }
    return SQLITE_OK;
}

} // namespace

void TSQLiteConnection::InstallJournalFolding()
{
    if (!FDB)
        return;
    // The engine's folding is a hook of the same kind: setting ours replaces it.
    if (FJournalPagesHook)
        sqlite3_wal_hook(FDB, JournalPagesCallback, &FJournalPagesHook);
    else
        sqlite3_wal_autocheckpoint(FDB, SQLITE_DEFAULT_WAL_AUTOCHECKPOINT);
}

void TSQLiteConnection::SetJournalPagesHook(std::function<void(int)> aHook)
{
    FJournalPagesHook = std::move(aHook);
    InstallJournalFolding();
}

bool TSQLiteConnection::Checkpoint()
{
    return FDB && sqlite3_wal_checkpoint_v2(FDB, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK;
}

bool TSQLiteConnection::InTransaction() const
{
    return FDB && sqlite3_get_autocommit(FDB) == 0;
}

void TSQLiteConnection::Close() noexcept
{
    if (!FDB)
        return;
    ClearCache();
    sqlite3_close_v2(FDB);
    FDB = nullptr;
}

bool TSQLiteConnection::EvictLeastRecentlyUsed() noexcept
{
    // The least recently used statement that nobody is reading goes; one still being read
    // (by a caller further up) stays.
    for (auto it = FLru.end(); it != FLru.begin();) {
        --it;
        if (sqlite3_stmt_busy(it->Stmt))
            continue;
        if (it->Stmt == FLastStmt) {
            FLastStmt = nullptr;
            FLastText.clear();
        }
        sqlite3_finalize(it->Stmt);
        FCache.remove(it->Text);
        FLru.erase(it);
        return true;
    }
    return false;
}

void TSQLiteConnection::ClearCache() noexcept
{
    for (const TCachedStatement &c : FLru)
        sqlite3_finalize(c.Stmt);
    FLru.clear();
    FCache.clear();
    FLastText.clear();
    FLastStmt = nullptr;
}

bool TSQLiteConnection::IsCached(const QString &aSQL) const
{
    return FCache.contains(aSQL);
}

void TSQLiteConnection::FailWith(int aCode, const QString &aMessage)
{
    FErrors.clear();
    FErrors.append(MakeError(aCode, aMessage));
    throw EDatabaseError(UserText(aCode, aMessage), aCode);
}

void TSQLiteConnection::Fail(int aCode)
{
    const QString msg = FDB ? QString::fromUtf8(sqlite3_errmsg(FDB)) : QString::fromUtf8(sqlite3_errstr(aCode));
    const int code = FDB ? sqlite3_extended_errcode(FDB) : aCode;
    FailWith(code ? code : aCode, msg);
}

sqlite3_stmt *TSQLiteConnection::Prepare(const QString &aSQL, int aOffset, int &aNextOffset, bool &aCached)
{
    aCached = false;
    if (aOffset == 0) {
        sqlite3_stmt *found = nullptr;
        if (FLastStmt && aSQL.size() == FLastText.size() && aSQL == FLastText) {
            // Already the most recently used: a batch repeating one text skips the hashing.
            found = FLastStmt;
        } else {
            const auto it = FCache.constFind(aSQL);
            if (it != FCache.constEnd()) {
                FLru.splice(FLru.begin(), FLru, it.value());
                found = it.value()->Stmt;
                FLastText = it.value()->Text;
                FLastStmt = found;
            }
        }
        // A cached statement that is still running (a row callback running the same text)
        // is not taken twice: a fresh one is prepared instead.
        if (found && !sqlite3_stmt_busy(found)) {
            aNextOffset = static_cast<int>(aSQL.size());
            aCached = true;
            return found;
        }
    }
    // constData: utf16() would copy a text that is not null-terminated; the length is given.
    const char16_t *base = reinterpret_cast<const char16_t *>(aSQL.constData());
    const char16_t *start = base + aOffset;
    const void *tail = nullptr;
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare16_v3(FDB, start, static_cast<int>((aSQL.size() - aOffset) * 2), SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
    if (rc != SQLITE_OK)
        Fail(rc);
    aNextOffset = tail ? static_cast<int>(static_cast<const char16_t *>(tail) - base) : static_cast<int>(aSQL.size());
    if (stmt && aOffset == 0 && IsBlank(QStringView(aSQL).mid(aNextOffset)) && !FCache.contains(aSQL)) {
        if (FCache.size() < kMaxCachedStatements || EvictLeastRecentlyUsed()) {
            FLru.push_front({aSQL, stmt});
            FCache.insert(aSQL, FLru.begin());
            FLastText = aSQL;
            FLastStmt = stmt;
            aCached = true;
        }
    }
    return stmt;
}

int TSQLiteConnection::BindParams(sqlite3_stmt *aStmt, const TSQLParams &aParams, int aFirst)
{
    const int count = sqlite3_bind_parameter_count(aStmt);
    if (aFirst + count > aParams.size())
        FailWith(SQLITE_RANGE, QStringLiteral("SQL Error. No value given for parameter \"%1\"").arg(aParams.size()));
    for (int i = 0; i < count; ++i) {
        const QVariant &v = aParams[aFirst + i];
        const int idx = i + 1;
        int rc = SQLITE_OK;
        switch (v.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            rc = sqlite3_bind_null(aStmt, idx);
            break;
        // The common kinds are read straight from the variant (its general conversion is
        // slow enough to show in bulk writes).
        case QMetaType::Int:
            rc = sqlite3_bind_int64(aStmt, idx, *static_cast<const int *>(v.constData()));
            break;
        case QMetaType::UInt:
            rc = sqlite3_bind_int64(aStmt, idx, *static_cast<const uint *>(v.constData()));
            break;
        case QMetaType::LongLong:
            rc = sqlite3_bind_int64(aStmt, idx, *static_cast<const qlonglong *>(v.constData()));
            break;
        case QMetaType::Bool:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::Long:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::ULong:
            rc = sqlite3_bind_int64(aStmt, idx, v.toLongLong());
            break;
        case QMetaType::ULongLong: {
            const qulonglong u = v.toULongLong();
            rc = u > static_cast<qulonglong>(std::numeric_limits<qint64>::max()) ? sqlite3_bind_double(aStmt, idx, static_cast<double>(u))
                                                                                 : sqlite3_bind_int64(aStmt, idx, static_cast<qint64>(u));
            break;
        }
        case QMetaType::Double:
            rc = sqlite3_bind_double(aStmt, idx, *static_cast<const double *>(v.constData()));
            break;
        case QMetaType::Float:
            rc = sqlite3_bind_double(aStmt, idx, v.toDouble());
            break;
        case QMetaType::QString:
            rc = BindStringValue(aStmt, idx, *static_cast<const QString *>(v.constData()));
            break;
        case QMetaType::QByteArray: {
            const QByteArray &b = *static_cast<const QByteArray *>(v.constData());
            rc = sqlite3_bind_blob(aStmt, idx, b.isNull() ? kEmptyBlob : b.constData(), static_cast<int>(b.size()), SQLITE_STATIC);
            break;
        }
        default:
            if (v.isNull()) {
                rc = sqlite3_bind_null(aStmt, idx);
            } else {
                const QString s = v.toString();
                rc = sqlite3_bind_text16(aStmt, idx, s.isNull() ? static_cast<const void *>(kEmptyText) : static_cast<const void *>(s.constData()), static_cast<int>(s.size() * 2), SQLITE_TRANSIENT);
            }
            break;
        }
        if (rc != SQLITE_OK)
            Fail(rc);
    }
    return count;
}

void TSQLiteConnection::EnsureOpen()
{
    if (!FDB)
        FailWith(SQLITE_MISUSE, QStringLiteral("Connection closed"));
}

void TSQLiteConnection::FailUnused(int aIndex)
{
    const QString msg = QStringLiteral("SQL Error. Parameter \"%1\" not found").arg(aIndex);
    FErrors.clear();
    FErrors.append(MakeError(SQLITE_RANGE, msg));
    throw EDatabaseParamError(msg, SQLITE_RANGE);
}

int TSQLiteConnection::ForEachStatement(const QString &aSQL, const TSQLParams &aParams,
                                        const std::function<bool(sqlite3_stmt *, int, int)> &aStatement)
{
    EnsureOpen();
    int offset = 0;
    int used = 0;
    while (offset < aSQL.size()) {
        int next = offset;
        bool cached = false;
        sqlite3_stmt *stmt = Prepare(aSQL, offset, next, cached);
        TStmtGuard guard(stmt, cached);
        if (!stmt)
            break; // only blanks or comments were left
        used += BindParams(stmt, aParams, used);
        if (!aStatement(stmt, next, used))
            break;
        offset = next;
    }
    return used;
}

void TSQLiteConnection::StepToEnd(sqlite3_stmt *aStmt)
{
    int rc;
    while ((rc = sqlite3_step(aStmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        Fail(rc);
}

Int64 TSQLiteConnection::Execute(const QString &aSQL, const TSQLParams &aParams, bool aAllowUnused)
{
    Int64 changes = 0;
    const int used = ForEachStatement(aSQL, aParams, [&](sqlite3_stmt *aStmt, int aNext, int aUsed) {
        if (!aAllowUnused && aUsed < aParams.size() && IsBlank(QStringView(aSQL).mid(aNext)))
            FailUnused(aUsed);
        const Int64 before = sqlite3_total_changes64(FDB);
        StepToEnd(aStmt);
        changes += sqlite3_total_changes64(FDB) - before;
        return true;
    });
    if (!aAllowUnused && used < aParams.size())
        FailUnused(used);
    return changes;
}

bool TSQLiteConnection::StepRows(const QString &aSQL, const TSQLParams &aParams,
                                 const std::function<void(sqlite3_stmt *, int)> &aColumns,
                                 const std::function<bool(sqlite3_stmt *, int)> &aRow)
{
    bool rows = false;
    ForEachStatement(aSQL, aParams, [&](sqlite3_stmt *aStmt, int, int) {
        const int columns = sqlite3_column_count(aStmt);
        if (columns == 0) {
            // A leading statement of a batch that yields no rows: run it and go on.
            StepToEnd(aStmt);
            return true;
        }
        rows = true;
        if (aColumns)
            aColumns(aStmt, columns);
        int rc;
        while ((rc = sqlite3_step(aStmt)) == SQLITE_ROW)
            if (!aRow(aStmt, columns))
                return false;
        if (rc != SQLITE_DONE)
            Fail(rc);
        return false;
    });
    return rows;
}

void TSQLiteConnection::ForEachRow(const QString &aSQL, const TSQLParams &aParams, const std::function<bool(const QVariantList &)> &aRow)
{
    QVariantList row;
    StepRows(aSQL, aParams, nullptr, [&](sqlite3_stmt *aStmt, int aColumns) {
        row.clear();
        for (int c = 0; c < aColumns; ++c)
            row.append(ColumnValue(aStmt, c));
        return aRow(row);
    });
}

bool TSQLiteConnection::ReadRows(const QString &aSQL, const TSQLParams &aParams, const std::function<bool(const TSQLiteRow &)> &aRow)
{
    return StepRows(aSQL, aParams, nullptr, [&](sqlite3_stmt *aStmt, int aColumns) { return aRow(TSQLiteRow(aStmt, aColumns)); });
}

int TSQLiteRow::Type(int aColumn) const
{
    return aColumn >= 0 && aColumn < FColumns ? sqlite3_column_type(FStmt, aColumn) : SQLITE_NULL;
}

bool TSQLiteRow::IsNull(int aColumn) const
{
    return Type(aColumn) == SQLITE_NULL;
}

QVariant TSQLiteRow::Value(int aColumn) const
{
    return aColumn >= 0 && aColumn < FColumns ? ColumnValue(FStmt, aColumn) : QVariant();
}

bool TSQLiteRow::TryInt64(int aColumn, qint64 &aValue) const
{
    if (Type(aColumn) != SQLITE_INTEGER)
        return false;
    aValue = sqlite3_column_int64(FStmt, aColumn);
    return true;
}

bool TSQLiteRow::TryText(int aColumn, QString &aValue) const
{
    if (Type(aColumn) != SQLITE_TEXT)
        return false;
    const void *p = sqlite3_column_text16(FStmt, aColumn);
    const int n = sqlite3_column_bytes16(FStmt, aColumn) / 2;
    // Never null, even when empty, as Query reads it.
    aValue = p && n > 0 ? QString(static_cast<const QChar *>(p), n) : QString(0, Qt::Uninitialized);
    return true;
}

bool TSQLiteRow::TryTextView(int aColumn, QStringView &aValue) const
{
    if (Type(aColumn) != SQLITE_TEXT)
        return false;
    const void *p = sqlite3_column_text16(FStmt, aColumn);
    const int n = sqlite3_column_bytes16(FStmt, aColumn) / 2;
    aValue = p && n > 0 ? QStringView(static_cast<const char16_t *>(p), n) : QStringView();
    return true;
}

std::shared_ptr<TDBRecordSet> TSQLiteConnection::Query(const QString &aSQL, const TSQLParams &aParams)
{
    std::shared_ptr<TDBRecordSet> rs;
    StepRows(
        aSQL, aParams,
        [&](sqlite3_stmt *aStmt, int aColumns) {
            rs = std::make_shared<TDBRecordSet>();
            for (int c = 0; c < aColumns; ++c) {
                const void *name = sqlite3_column_name16(aStmt, c);
                rs->FFieldNames.append(name ? QString::fromUtf16(static_cast<const char16_t *>(name)) : QString());
            }
        },
        [&](sqlite3_stmt *aStmt, int aColumns) {
            for (int c = 0; c < aColumns; ++c)
                rs->FCells.push_back(ColumnValue(aStmt, c));
            ++rs->FRowCount;
            return true;
        });
    return rs;
}

void TSQLiteConnection::VerifyHasTables()
{
    qlonglong tables = 0;
    ForEachRow(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table'"), {}, [&tables](const QVariantList &aRow) {
        tables = aRow.value(0).toLongLong();
        return false;
    });
    if (tables == 0)
        FailWith(SQLITE_CORRUPT, QStringLiteral("database disk image is malformed: the file holds no table"));
}

void TSQLiteConnection::VerifyIntegrity(bool aQuick, bool aExpectTables)
{
    if (aExpectTables)
        VerifyHasTables();
    QStringList problems;
    ForEachRow(aQuick ? QStringLiteral("PRAGMA quick_check(10)") : QStringLiteral("PRAGMA integrity_check(10)"), {},
               [&problems](const QVariantList &aRow) {
                   problems.append(aRow.value(0).toString());
                   return true;
               });
    if (problems.size() == 1 && problems.first() == QLatin1String("ok"))
        return;
    FailWith(SQLITE_CORRUPT, QStringLiteral("database disk image is malformed: ") + problems.join(QStringLiteral("; ")));
}

// ---------------------------------------------------------------- files

bool DeleteSQLiteFiles(const QString &aFileName)
{
    bool ok = true;
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString name = aFileName + QLatin1String(suffix);
        if (QFileInfo::exists(name) && !QFile::remove(name))
            ok = false;
    }
    return ok;
}

bool MoveSQLiteFiles(const QString &aFrom, const QString &aTo)
{
    for (const char *suffix : {"", "-wal", "-journal"})
        if (QFileInfo::exists(aTo + QLatin1String(suffix)))
            return false;
    if (!QFile::rename(aFrom, aTo))
        return false;
    QStringList moved;
    for (const char *suffix : {"-wal", "-journal"}) {
        const QString from = aFrom + QLatin1String(suffix);
        if (!QFileInfo::exists(from))
            continue;
        if (!QFile::rename(from, aTo + QLatin1String(suffix))) {
            for (const QString &s : std::as_const(moved))
                QFile::rename(aTo + s, aFrom + s);
            QFile::rename(aTo, aFrom);
            return false;
        }
        moved.append(QLatin1String(suffix));
    }
    QFile::remove(aFrom + QStringLiteral("-shm"));
    return true;
}

// ---------------------------------------------------------------- salvage

namespace {

struct TSchemaEntry
{
    QString FType, FName, FTable, FSQL;
};

// Copies the rows of one table that can be read: forwards from the start until the first
// damaged page, then (for a table with row ids) backwards from the end down to the last row
// read forwards. Returns the rows written; aComplete tells whether the forward pass reached
// the end.
Int64 SalvageTable(TSQLiteConnection &aFrom, TSQLiteConnection &aTo, const QString &aTable, bool &aComplete, QString &aProblem)
{
    QStringList columns;
    aTo.ForEachRow(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {aTable}, [&columns](const QVariantList &aRow) {
        columns.append(aRow.value(0).toString());
        return true;
    });
    aComplete = true;
    if (columns.isEmpty())
        return 0;
    QStringList quoted, marks;
    for (const QString &c : std::as_const(columns)) {
        quoted.append(QuoteName(c));
        marks.append(QStringLiteral("?"));
    }
    const QString insert = QStringLiteral("INSERT OR IGNORE INTO %1 (%2) VALUES (%3)").arg(QuoteName(aTable), quoted.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    const int n = static_cast<int>(columns.size());

    bool hasRowId = true;
    try {
        aFrom.Execute(QStringLiteral("SELECT _rowid_ FROM %1 LIMIT 0").arg(QuoteName(aTable)));
    } catch (const EDatabaseError &) {
        hasRowId = false;
    }
    const QString select = QStringLiteral("SELECT %1%2 FROM %3").arg(quoted.join(QStringLiteral(", ")), hasRowId ? QStringLiteral(", _rowid_") : QString(), QuoteName(aTable));

    Int64 written = 0;
    bool anyRow = false;
    qint64 lastRowId = 0;
    auto put = [&](const QVariantList &aRow) {
        TSQLParams values = aRow.mid(0, n);
        try {
            written += aTo.Execute(insert, values);
        } catch (const EDatabaseError &) {
            // A row whose values break the table's rules is left behind.
        }
    };
    try {
        aFrom.ForEachRow(select, {}, [&](const QVariantList &aRow) {
            put(aRow);
            if (hasRowId) {
                lastRowId = aRow.value(n).toLongLong();
                anyRow = true;
            }
            return true;
        });
        return written;
    } catch (const EDatabaseError &e) {
        aComplete = false;
        aProblem = e.Message();
    }
    if (!hasRowId)
        return written;
    try {
        const QString back = select + (anyRow ? QStringLiteral(" WHERE _rowid_ > ?") : QString()) + QStringLiteral(" ORDER BY _rowid_ DESC");
        aFrom.ForEachRow(back, anyRow ? TSQLParams{lastRowId} : TSQLParams{}, [&](const QVariantList &aRow) {
            put(aRow);
            return true;
        });
    } catch (const EDatabaseError &) {
        // What lies between the two damaged places is lost.
    }
    return written;
}

// Counters of AUTOINCREMENT keys and the schema version number go along with the salvaged rows.
void SalvageCountersAndVersion(TSQLiteConnection &aFrom, TSQLiteConnection &aTo)
{
    try {
        aFrom.ForEachRow(QStringLiteral("SELECT name, seq FROM sqlite_sequence"), {}, [&aTo](const QVariantList &aRow) {
            if (aTo.Execute(QStringLiteral("UPDATE sqlite_sequence SET seq=max(seq, ?) WHERE name=?"), {aRow.value(1), aRow.value(0)}) == 0)
                aTo.Execute(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"), {aRow.value(0), aRow.value(1)});
            return true;
        });
    } catch (const EDatabaseError &) {
        // A database without AUTOINCREMENT tables has no sqlite_sequence: there are no counters to carry over.
    }
    try {
        qlonglong version = 0;
        aFrom.ForEachRow(QStringLiteral("PRAGMA user_version"), {}, [&version](const QVariantList &aRow) {
            version = aRow.value(0).toLongLong();
            return false;
        });
        if (version != 0)
            aTo.Execute(QStringLiteral("PRAGMA user_version=%1").arg(version));
    } catch (const EDatabaseError &) {
        // A version that cannot be read stays 0 in the copy, as in a new database.
    }
}

} // namespace

bool SalvageSQLiteDatabase(const QString &aDamaged, const QString &aFresh, QString &aError, QStringList &aReport)
{
    aError.clear();
    TSQLiteConnection from;
    QList<TSchemaEntry> schema;
    try {
        from.Open(aDamaged, TSQLiteConnection::omSalvage);
        try {
            from.VerifyIntegrity(false);
            aReport.append(QStringLiteral("integrity check: ok"));
        } catch (const EDatabaseError &e) {
            aReport.append(QStringLiteral("integrity check: ") + e.Message());
        }
        from.ForEachRow(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE sql IS NOT NULL"), {},
                        [&schema](const QVariantList &aRow) {
                            schema.append({aRow.value(0).toString(), aRow.value(1).toString(), aRow.value(2).toString(), aRow.value(3).toString()});
                            return true;
                        });
    } catch (const EDatabaseError &e) {
        if (schema.isEmpty()) {
            aError = QStringLiteral("the schema cannot be read: ") + e.Message();
            return false;
        }
        aReport.append(QStringLiteral("schema read in part: ") + e.Message());
    }
    bool hasTable = false;
    for (const TSchemaEntry &s : std::as_const(schema))
        if (s.FType == QLatin1String("table") && !s.FName.startsWith(QLatin1String("sqlite_")))
            hasTable = true;
    if (!hasTable) {
        aError = QStringLiteral("no table can be read");
        return false;
    }

    TSQLiteConnection to;
    try {
        to.Open(aFresh, TSQLiteConnection::omCreate);
        to.Execute(QStringLiteral("PRAGMA foreign_keys=OFF"));
        to.Execute(QStringLiteral("BEGIN"));
        // Tables, then their indexes (so that the copy keeps keys unique), then the rows,
        // then views and triggers (so that nothing fires while rows are copied).
        for (const char *kind : {"table", "index"})
            for (const TSchemaEntry &s : std::as_const(schema)) {
                if (s.FType != QLatin1String(kind) || s.FName.startsWith(QLatin1String("sqlite_")))
                    continue;
                try {
                    to.Execute(s.FSQL);
                } catch (const EDatabaseError &e) {
                    aReport.append(QStringLiteral("%1 %2 not created: %3").arg(s.FType, s.FName, e.Message()));
                }
            }
        for (const TSchemaEntry &s : std::as_const(schema)) {
            if (s.FType != QLatin1String("table") || s.FName.startsWith(QLatin1String("sqlite_")))
                continue;
            bool complete = true;
            QString problem;
            const Int64 rows = SalvageTable(from, to, s.FName, complete, problem);
            aReport.append(complete ? QStringLiteral("table %1: %2 rows").arg(s.FName, QString::number(rows))
                                    : QStringLiteral("table %1: %2 rows, damaged: %3").arg(s.FName, QString::number(rows), problem));
        }
        for (const char *kind : {"view", "trigger"})
            for (const TSchemaEntry &s : std::as_const(schema)) {
                if (s.FType != QLatin1String(kind))
                    continue;
                try {
                    to.Execute(s.FSQL);
                } catch (const EDatabaseError &e) {
                    aReport.append(QStringLiteral("%1 %2 not created: %3").arg(s.FType, s.FName, e.Message()));
                }
            }
        SalvageCountersAndVersion(from, to);
        to.Execute(QStringLiteral("COMMIT"));
        to.Execute(QStringLiteral("PRAGMA foreign_keys=ON"));
        to.Close();
    } catch (const EDatabaseError &e) {
        to.Close();
        DeleteSQLiteFiles(aFresh);
        aError = e.Message();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- TSQLiteStatement

TSQLiteStatement::TSQLiteStatement(TSQLiteConnection &aConnection, const QString &aSQL) : FConnection(aConnection)
{
    FConnection.EnsureOpen();
    const void *tail = nullptr;
    const int rc = sqlite3_prepare16_v3(FConnection.FDB, aSQL.utf16(), static_cast<int>(aSQL.size() * 2), SQLITE_PREPARE_PERSISTENT,
                                        &FStmt, &tail);
    if (rc != SQLITE_OK)
        FConnection.Fail(rc);
    if (!FStmt)
        FConnection.FailWith(SQLITE_MISUSE, QStringLiteral("SQL Error. No statement in \"%1\"").arg(aSQL));
    FDB = FConnection.FDB;
}

TSQLiteStatement::~TSQLiteStatement()
{
    // Legal after the connection was closed too: the engine keeps the closed connection
    // until its last statement is finalised.
    sqlite3_finalize(FStmt);
}

void TSQLiteStatement::Check(int aCode)
{
    if (aCode != SQLITE_OK) {
        sqlite3_clear_bindings(FStmt);
        FConnection.Fail(aCode);
    }
}

void TSQLiteStatement::BindInt(int aIndex, Int64 aValue)
{
    Check(sqlite3_bind_int64(FStmt, aIndex, aValue));
}

void TSQLiteStatement::BindText(int aIndex, QStringView aText)
{
    Check(BindStringValue(FStmt, aIndex, aText));
}

int TSQLiteStatement::ParameterCount() const
{
    return sqlite3_bind_parameter_count(FStmt);
}

void TSQLiteStatement::BindNull(int aIndex)
{
    Check(sqlite3_bind_null(FStmt, aIndex));
}

Int64 TSQLiteStatement::Run()
{
    if (FConnection.FDB != FDB || !FDB) {
        sqlite3_clear_bindings(FStmt);
        FConnection.FailWith(SQLITE_MISUSE, QStringLiteral("Connection closed"));
    }
    // Ready for the next values however it ends; the error is read before that.
    struct TReset
    {
        sqlite3_stmt *Stmt;
        ~TReset()
        {
            sqlite3_reset(Stmt);
            sqlite3_clear_bindings(Stmt);
        }
    } reset{FStmt};
    const Int64 before = sqlite3_total_changes64(FDB);
    int rc;
    while ((rc = sqlite3_step(FStmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        FConnection.Fail(rc);
    return sqlite3_total_changes64(FDB) - before;
}
