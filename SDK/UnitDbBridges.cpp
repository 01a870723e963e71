/*
 * Runs the SQL of many threads against one SQLite file and gives the results back as counts,
 * single values, row callbacks or a scrolling cursor. Writes go through a recursive write lock,
 * which a batch keeps from its start to its end, so one thread writes at a time. Reads use the
 * main connection, or a separate read-only one while another thread has a batch open. Further
 * connections serve the background damage check and the folding of the journal. Opening comes
 * first; closing first runs the queued writes, then ends the check and releases each connection.
 */
#include "SDK/UnitDbBridges.h"

#include "SDK/AppPaths.h"
#include "platform/SysUtils.h"
#include "SDK/Log.h"
#include "platform/DateTime.h"
#include "platform/Thread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

// A wait of the main thread for the write lock this long is logged.
constexpr long long kMainThreadLongWaitMs = 16;

QString ErrorText(const std::exception_ptr &aError)
{
    return ExceptionMessage(aError);
}

// Whole-number reading of a stored value, as the cursor getters and the one-value queries
// convert them; false for NULL and for what is not a number.
bool ValueToInt64(const QVariant &aValue, qint64 &aResult)
{
    // Blobs and NULL fall to the default branch. Fractions are rounded, not cut: 2.7 becomes 3,
    // and with the usual rounding mode a half goes to the even neighbour, so 2.5 becomes 2.
    switch (aValue.typeId()) {
    case QMetaType::LongLong:
        aResult = aValue.toLongLong();
        return true;
    case QMetaType::Double: {
        const double d = std::nearbyint(aValue.toDouble());
        // The bounds lie just inside the range of qint64 (about 9.22e18); casting a double beyond
        // that range is undefined behaviour.
        if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18)
            return false;
        aResult = static_cast<qint64>(d);
        return true;
    }
    case QMetaType::QString: {
        const QString s = aValue.toString().trimmed();
        bool ok = false;
        // The whole-number reading is tried first because it keeps all digits of a large value;
        // going through double would lose those above 2^53. Text such as "12.6" fails here, is
        // read as a double below and ends as 13.
        aResult = s.toLongLong(&ok);
        if (ok)
            return true;
        const double d = s.toDouble(&ok);
        if (!ok)
            return false;
        return ValueToInt64(QVariant(d), aResult);
    }
    default:
        return false;
    }
}

// The 32 bits of a whole number as a signed value.
Integer Low32(qint64 aValue)
{
    // Higher bits are dropped without an error: 4294967295 becomes -1 and 4294967296 becomes 0.
    return static_cast<Integer>(static_cast<Cardinal>(static_cast<quint64>(aValue)));
}

// Text must be a number as a whole after trimming: " 1.5 " gives 1.5, "1.5 kg" gives false. NULL
// and blobs give false too.
bool ValueToDouble(const QVariant &aValue, double &aResult)
{
    switch (aValue.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Double:
        aResult = aValue.toDouble();
        return true;
    case QMetaType::QString: {
        bool ok = false;
        aResult = aValue.toString().trimmed().toDouble(&ok);
        return ok;
    }
    default:
        return false;
    }
}

QString ValueToString(const QVariant &aValue)
{
    switch (aValue.typeId()) {
    case QMetaType::LongLong:
        return QString::number(aValue.toLongLong());
    case QMetaType::Double:
        // Fifteen significant digits hide binary rounding noise: the sum of 0.1 and 0.2 reads
        // "0.3", not "0.30000000000000004".
        return QString::number(aValue.toDouble(), 'g', 15);
    case QMetaType::QString:
        return aValue.toString();
    default:
        return QString();
    }
}

} // namespace

// ---------------------------------------------------------------- TADOSimpleBridge

TADOSimpleBridge::TADOSimpleBridge(const QString &aDBFileName) : FDBFileName(aDBFileName), FADOConnection(std::make_unique<TSQLiteConnection>())
{
}

TADOSimpleBridge::~TADOSimpleBridge()
{
    // Must run before the write scope below is taken. The post thread needs the write lock to
    // empty its queue, so joining it while holding that lock would never end.
    StopPostThread();
    {
        TWriteScope g(*this);
        CloseConnection();
    }
    // Outside the locks: a fold thread may still be about to look at the bridge.
    std::lock_guard<std::mutex> thread(FFoldThreadLock);
    if (FFoldThread.joinable())
        FFoldThread.join();
}

// Expects the caller to hold the write scope, because it changes the batch state and runs posted
// writes. The order matters: queued writes need the connection that is closed last.
void TADOSimpleBridge::CloseConnection() noexcept
{
    // What was posted goes to the file it was posted for.
    if (FTransactionDepth == 0 && FOpened)
        RunPostedWrites();
    // The check thread has the file open on its own connection, so it has to be gone before the
    // file can count as released.
    EndIntegrityCheck();
    // Closing in the middle of a batch undoes it; the levels of the write lock that the
    // batch holds are given back (only its own thread can be here then).
    if (FTransactionDepth > 0) {
        Log(QStringLiteral("TADOSimpleBridge: closed during a transaction, the batch is undone: ") + FDBFileName);
        // The batch state is cleared first, then exactly as many lock levels are given back as
        // StartTransaction calls took. With a depth of 2, two levels go; the level of the caller's
        // own write scope stays.
        const int depth = FTransactionDepth;
        FTransactionDepth = 0;
        FTransactionOwner = std::thread::id();
        FTransactionFailed = false;
        FTransactionError.clear();
        for (int i = 0; i < depth; ++i)
            FWriteLock.unlock();
    }
    {
        // Taking this lock waits for a read still running on the aside connection; dropping the
        // connection under such a read would leave it with a destroyed object.
        std::lock_guard<std::recursive_mutex> aside(FAsideLock);
        FAsideConnection.reset();
    }
    CloseFoldConnection();
    FADOConnection->Close();
    FOpened = false;
}

// Example: Checkpoint notes count 4 and then waits for FFoldLock. This method raises the count to
// 5 and drops the connection. When Checkpoint gets the lock, it sees 4 against 5 and leaves
// instead of reopening the file.
void TADOSimpleBridge::CloseFoldConnection() noexcept
{
    // A running fold ends first; one not yet begun sees the count and does nothing.
    ++FCloseCount;
    std::lock_guard<std::mutex> fold(FFoldLock);
    FFoldConnection.reset();
}

void TADOSimpleBridge::SetLastError(const QString &aText)
{
    std::lock_guard<std::recursive_mutex> g(FLock);
    FLastError = aText;
}

QString TADOSimpleBridge::LastError() const
{
    std::lock_guard<std::recursive_mutex> g(FLock);
    return FLastError;
}

// Returns a copy taken under the lock, so a caller such as ReadOn can go on using the name after
// the lock is released.
QString TADOSimpleBridge::DBFileName() const
{
    std::lock_guard<std::recursive_mutex> g(FLock);
    return FDBFileName;
}

// Setting the same name leaves an open database open. A different one closes it and does not open
// the new file; that takes a call of TryOpenDB. The close comes before the name changes, so queued
// writes still reach the old file.
void TADOSimpleBridge::SetDBFileName(const QString &aValue)
{
    TWriteScope g(*this);
    if (aValue == FDBFileName)
        return;
    CloseConnection();
    FDBFileName = aValue;
}

// Creates the file when it is missing, compacts it if asked, then opens it. Failure to create the
// folder or the file returns false with FLastError set, while failure to open throws. On a bridge
// already open it returns true at once and aCompactDB has no effect.
bool TADOSimpleBridge::TryOpenDB(bool aCompactDB)
{
    TWriteScope g(*this);
    FRecreated = false;
    if (FOpened)
        return true;
    const UInt64 start = GetTickCount64();
    // Logs the elapsed time from its destructor, so each way out from here on is timed, the
    // exception included. FName is a reference to FDBFileName and not a copy.
    struct TTimeLine
    {
        const QString &FName;
        UInt64 FStart;
        ~TTimeLine()
        {
            LogFmt(QStringLiteral("TryOpenDB %s - время %.3f сек"), {GetFinalFileName(FName), double(GetTickCount64() - FStart) / 1000.0});
        }
    } timeLine{FDBFileName, start};

    if (!QFileInfo::exists(FDBFileName)) {
        const QString folder = QFileInfo(FDBFileName).absolutePath();
        if (!QDir().mkpath(folder)) {
            FLastError = QStringLiteral("Не удалось создать директорию \"%1\"").arg(folder);
            return false;
        }
        try {
            // A resource name wins over a script file name; the file is looked at only when no
            // resource is set.
            if (!FSqlResName.isEmpty()) {
                if (CreateJetDatabase(FDBFileName, FDBPwd, FSqlResName, true) != 0) {
                    FLastError = QStringLiteral("Не удалось создать базу данных \"%1\"").arg(FDBFileName);
                    // Removes what the failed creation left behind. Otherwise the next call would
                    // find a file, skip the creation and try to open a half-made database.
                    DeleteSQLiteFiles(FDBFileName);
                    return false;
                }
            } else if (!FSqlFileName.isEmpty() && !QFileInfo::exists(FSqlFileName)) {
                FLastError = QStringLiteral("Не удалось найти файл \"%1\"").arg(FSqlFileName);
                return false;
            } else if (CreateJetDatabase(FDBFileName, FDBPwd, FSqlFileName, false) != 0) {
                FLastError = QStringLiteral("Не удалось создать базу данных \"%1\"").arg(FDBFileName);
                return false;
            }
        } catch (...) {
            FLastError = QStringLiteral("Не удалось создать базу данных \"%1\". Ошибка \"%2\"").arg(FDBFileName, ErrorText(std::current_exception()));
            return false;
        }
        FRecreated = true;
        KeepPrivate(FDBFileName);
    }
    // The result is not used: a failed compaction is logged inside CompactDB and the opening goes
    // on with the file as it is. The connection is still closed here, so CompactDB does not reopen
    // it.
    if (!FRecreated && aCompactDB)
        CompactDB();

    // No earlier check thread may be left joinable when StartIntegrityCheck assigns FCheckThread;
    // assigning over a joinable std::thread terminates the program.
    EndIntegrityCheck();
    try {
        // Has to be decided before Open, because SQLite may replay or remove a leftover journal as
        // soon as the file is used, and the sign would be gone.
        const bool checkNow = !FRecreated && NeedsCheckAtOpen(FDBFileName);
        FADOConnection->Open(FDBFileName, TSQLiteConnection::omOpen);
        if (checkNow) {
            FADOConnection->VerifyIntegrity(true, !FSqlResName.isEmpty() || !FSqlFileName.isEmpty());
            // Reached only when the verification did not throw. If it throws, the mark stays and
            // the next opening checks the whole file again.
            QFile::remove(DamageMarkFileName(FDBFileName));
        } else if (!FRecreated) {
            // A file cut off after its header reads as an empty database.
            if (!FSqlResName.isEmpty() || !FSqlFileName.isEmpty())
                FADOConnection->VerifyHasTables();
        }
        FOpened = true;
        // The background check is for files that showed no sign of trouble; a file just verified
        // or just created does not need it.
        if (!checkNow && !FRecreated)
            StartIntegrityCheck();
    } catch (...) {
        FADOConnection->Close();
        // The text is stored for LastError before the exception goes on to the caller, who has to
        // handle both a false result and a throw.
        FLastError = QStringLiteral("Не удалось подключиться к базе данных \"%1\". Ошибка \"%2\"").arg(FDBFileName, ErrorText(std::current_exception()));
        throw;
    }
    return FOpened;
}

// Tells whether the file must be verified before use instead of later in the background. It only
// looks at neighbouring files and the header, so it costs little even for a large database.
bool TADOSimpleBridge::NeedsCheckAtOpen(const QString &aFileName)
{
    // A journal left beside the file: the program that wrote it did not close it.
    for (const char *suffix : {"-wal", "-journal"}) {
        const QFileInfo journal(aFileName + QLatin1String(suffix));
        if (journal.exists() && journal.size() > 0)
            return true;
    }
    // The background check leaves this mark when it finds damage, so a finding from an earlier run
    // leads to a full check now.
    if (QFileInfo::exists(DamageMarkFileName(aFileName)))
        return true;
    // The header's page count (when the header vouches for it) against the file's size.
    QFile file(aFileName);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray header = file.read(100);
    // An empty file is a valid empty SQLite database and needs no check; one with 1 to 99 bytes
    // has lost part of its header and does.
    if (header.size() < 100)
        return header.size() > 0;
    // Reads four bytes with the highest first. The cast to quint8 comes before the widening
    // because a signed char of 0x80 or more would otherwise fill the upper bits with ones.
    auto be32 = [&header](int aAt) {
        return (quint32(quint8(header[aAt])) << 24) | (quint32(quint8(header[aAt + 1])) << 16) | (quint32(quint8(header[aAt + 2])) << 8) |
               quint32(quint8(header[aAt + 3]));
    };
    // The page size takes two bytes, highest first: 0x10 0x00 is 4096. As 65536 does not fit in
    // two bytes, the SQLite format writes it as 1.
    const quint32 pageField = (quint32(quint8(header[16])) << 8) | quint32(quint8(header[17]));
    const qint64 pageSize = pageField == 1 ? 65536 : pageField;
    const quint32 pages = be32(28);
    if (pages == 0 || be32(24) != be32(92))
        return false; // an older writer: the header does not say
    // With 4096-byte pages and a count of 10 the file should have 40960 bytes; at 36864 bytes its
    // end is missing and the answer is true. A file longer than the count is accepted. The product
    // is made in 64 bits, since large databases exceed 32.
    return pageSize * qint64(pages) > file.size();
}

namespace {
std::atomic<int> gIntegrityCheckDelayMs{15000}; // static: test hook
} // namespace

// A negative delay counts as 0. The value is read when a check is started, so one already waiting
// keeps its old delay.
void TADOSimpleBridge::SetIntegrityCheckDelayMs(int aMs)
{
    gIntegrityCheckDelayMs = std::max(0, aMs);
}

int TADOSimpleBridge::IntegrityCheckDelayMs()
{
    return gIntegrityCheckDelayMs.load();
}

// Call only when no check thread is joinable. Flag and state are reset before the thread starts,
// and the thread gets copies of name and delay, so it does not read bridge fields that other locks
// protect.
void TADOSimpleBridge::StartIntegrityCheck()
{
    FCheckFoundDamage = false;
    FCheckStart = TCheckStart::csWait;
    const QString fileName = FDBFileName;
    const int delayMs = IntegrityCheckDelayMs();
    FCheckThread = StartStdThread([this, fileName, delayMs] {
        // The check reads the whole file: what the program starts with goes first.
        TThread::MakeCurrentThreadBackground(QStringLiteral("file check"));
        {
            std::unique_lock<std::mutex> lock(FCheckWaitLock);
            // Ends early when JoinIntegrityCheck changes the state. If the delay simply runs out,
            // the state is still csWait and the check goes ahead, just as with csNow.
            FCheckWake.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return FCheckStart != TCheckStart::csWait; });
            if (FCheckStart == TCheckStart::csDrop)
                return;
        }
        // The check must not take the bridge's locks: the thread that joins it holds the write
        // scope, and each would wait for the other.
        TSQLiteConnection connection;
        try {
            connection.Open(fileName, TSQLiteConnection::omRead);
            connection.VerifyIntegrity(true);
        } catch (...) {
            // Only damage is remembered: a file busy or gone now says nothing of its state.
            const QString broken = QString::number(DB_ERROR_BROKEN);
            // SQLState is text, so the error number is compared in its text form. One matching
            // entry anywhere in the list is enough.
            const bool damaged = std::any_of(connection.Errors().begin(), connection.Errors().end(),
                                             [&broken](const TDBError &aError) { return aError.SQLState == broken; });
            if (damaged) {
                // The flag answers FinishIntegrityCheck in this run; the mark file carries the
                // finding over to the next opening, where NeedsCheckAtOpen looks for it.
                FCheckFoundDamage = true;
                QFile mark(DamageMarkFileName(fileName));
                if (mark.open(QIODevice::WriteOnly))
                    mark.write("damaged\n");
            }
            LogException(QStringLiteral("TADOSimpleBridge.IntegrityCheck"), std::current_exception(), fileName);
        }
    });
}

// Sets how a waiting check shall go on, then waits for its thread. A check already past its delay
// is not interrupted: csDrop then has no effect and the join lasts until the file has been read.
void TADOSimpleBridge::JoinIntegrityCheck(TCheckStart aStart)
{
    if (!FCheckThread.joinable())
        return;
    {
        // The state changes under the same mutex the thread waits with; otherwise the wake-up
        // could fall between its test of the state and its sleep, and the thread would sleep out
        // the whole delay.
        std::lock_guard<std::mutex> lock(FCheckWaitLock);
        if (FCheckStart == TCheckStart::csWait)
            FCheckStart = aStart;
    }
    FCheckWake.notify_all();
    FCheckThread.join();
}

// Skips the remaining delay and waits for the result. True means that no damage was recorded,
// which is also the answer when no check was started or when the file could not be read for
// another reason.
bool TADOSimpleBridge::FinishIntegrityCheck()
{
    // The check uses a connection of its own and none of the bridge's locks.
    TWriteScope g(*this);
    JoinIntegrityCheck(TCheckStart::csNow);
    return !FCheckFoundDamage.load();
}

void TADOSimpleBridge::EndIntegrityCheck()
{
    TWriteScope g(*this);
    JoinIntegrityCheck(TCheckStart::csDrop);
}

// Refuses inside a batch, because closing the connection would undo it. The aside, fold and main
// connections are released before the file is rewritten.
bool TADOSimpleBridge::CompactDB()
{
    TWriteScope g(*this);
    if (FTransactionDepth > 0)
        return false;
    EndIntegrityCheck(); // the file is about to be rewritten
    try {
        {
            // The aside connection is not reopened here; ReadOn opens a new one when it next needs
            // it.
            std::lock_guard<std::recursive_mutex> aside(FAsideLock);
            FAsideConnection.reset();
        }
        // An open bridge is closed for the rebuild and opened again afterwards, so that it
        // never reports itself open without a connection.
        const bool wasOpen = FADOConnection->Connected();
        // The folding connection too: it must never fold into the file being replaced.
        CloseFoldConnection();
        FADOConnection->Close();
        const bool ok = CompactJetDatabase(FDBFileName);
        // Reopens whether or not the rebuild reported success, because callers expect an open
        // bridge to stay open. If the reopening fails, FOpened is cleared and the outer handler
        // turns the exception into false.
        if (wasOpen) {
            try {
                FADOConnection->Open(FDBFileName, TSQLiteConnection::omOpen);
            } catch (...) {
                FOpened = false;
                throw;
            }
        }
        return ok;
    } catch (...) {
        LogException(QStringLiteral("TADOSimpleBridge.CompactDB"), std::current_exception(), FDBFileName);
        return false;
    }
}

// Leaves the bridge closed, whatever the result, so TryOpenDB must follow before further use. An
// open batch is undone by the close.
bool TADOSimpleBridge::RepairDB()
{
    TWriteScope g(*this);
    try {
        CloseConnection();
        QString error;
        const bool ok = RepairJetDatabase(FDBFileName, FDBPwd, 10000, error);
        FLastError = error;
        return ok;
    } catch (...) {
        FLastError = ErrorText(std::current_exception());
        return false;
    }
}

void TADOSimpleBridge::EnsureConnected() const
{
    if (!FADOConnection->Connected())
        throw EDatabaseError(QStringLiteral("Connection closed"));
}

bool TADOSimpleBridge::InBatchOfCallingThread() const
{
    std::lock_guard<std::recursive_mutex> g(FLock);
    return FTransactionDepth > 0 && FTransactionOwner == std::this_thread::get_id();
}

// Takes no lock itself: depth and owner are two fields that must be read together, so the caller
// has to hold FLock, as ReadOn does.
bool TADOSimpleBridge::BatchOfOtherThread() const
{
    return FTransactionDepth > 0 && FTransactionOwner != std::this_thread::get_id();
}

// Call after FLastError has been set, because its text is kept as the reason for the failed batch.
// Outside a batch, or while the engine's transaction is still alive, nothing happens.
void TADOSimpleBridge::NoteFailure()
{
    // A failed statement is undone by the engine on its own; the batch goes on unless the
    // engine had to end the whole transaction (a full disk, an I/O error).
    if (FTransactionDepth == 0 || !FADOConnection->Connected() || FADOConnection->InTransaction())
        return;
    // Only the first such failure is kept; later ones are often just its consequences.
    if (!FTransactionFailed) {
        FTransactionFailed = true;
        FTransactionError = FLastError;
        Log(QStringLiteral("TADOSimpleBridge: the transaction was ended by a failure, the batch will be undone: ") + FLastError);
    }
    try {
        // Without a new transaction the remaining statements of the batch would each be committed
        // on their own. This one collects them, and EndTransaction rolls it back because
        // FTransactionFailed is set.
        FADOConnection->Execute(QStringLiteral("BEGIN IMMEDIATE"));
    } catch (...) {
        LogException(QStringLiteral("TADOSimpleBridge.NoteFailure"), std::current_exception());
    }
}

// Common path for writing statements: it notes the error, informs the batch and throws on. The
// callers decide whether the exception becomes false, 0 or stays an exception.
Int64 TADOSimpleBridge::RunExecute(const QString &aSQL, const TSQLParams &aParams)
{
    TWriteScope g(*this);
    try {
        return FADOConnection->Execute(aSQL, aParams);
    } catch (...) {
        FLastError = ErrorText(std::current_exception());
        NoteFailure();
        throw;
    }
}

// Runs a read on the connection fitting the moment. A thread inside its own batch reads the main
// connection and sees its uncommitted changes; while another thread's batch is open, the read goes
// to the aside connection and sees only committed data, without waiting for the batch to end.
template <class TRead>
auto TADOSimpleBridge::ReadOn(TRead &&aRead, bool aNoteError)
{
    {
        // The choice and the read happen under one hold of FLock. StartTransaction needs this lock
        // as well, so no batch can begin between the two.
        std::lock_guard<std::recursive_mutex> g(FLock);
        if (!BatchOfOtherThread()) {
            try {
                return aRead(*FADOConnection);
            } catch (...) {
                if (aNoteError) {
                    FLastError = ErrorText(std::current_exception());
                    NoteFailure();
                }
                throw;
            }
        }
    }
    const QString fileName = DBFileName();
    try {
        std::lock_guard<std::recursive_mutex> aside(FAsideLock);
        if (!FAsideConnection || !FAsideConnection->Connected()) {
            if (!GetIsOpened())
                throw EDatabaseError(QStringLiteral("Connection closed"));
            auto connection = std::make_unique<TSQLiteConnection>();
            connection->Open(fileName, TSQLiteConnection::omRead);
            // Stored only after Open has succeeded, so a failed opening leaves no half-open
            // connection behind and the next read tries again.
            FAsideConnection = std::move(connection);
        }
        return aRead(*FAsideConnection);
    } catch (...) {
        if (aNoteError)
            SetLastError(ErrorText(std::current_exception()));
        throw;
    }
}

std::shared_ptr<TDBRecordSet> TADOSimpleBridge::RunQuery(const QString &aSQL, const TSQLParams &aParams, bool aNoteError)
{
    return ReadOn([&](TSQLiteConnection &aConnection) { return aConnection.Query(aSQL, aParams); }, aNoteError);
}

// Hands over rows as they are stepped, without building a record set. The callback returns false
// to stop and runs while the lock of the connection in use is held, so a slow one holds up others.
// An empty function just counts the rows.
int TADOSimpleBridge::ForEachRow(const QString &aSQL, const TSQLParams &aParams, const std::function<bool(const TBridgeRow &)> &aRow)
{
    int rows = 0;
    // The callback's own failure is carried past the engine's error handling, which would
    // take it for a failed statement.
    std::exception_ptr callbackFailure;
    ReadOn(
        [&](TSQLiteConnection &aConnection) {
            return aConnection.ReadRows(aSQL, aParams, [&](const TSQLiteRow &aStepped) {
                // Counted before the callback runs, so the row on which it stops is included:
                // stopping on the third row returns 3.
                ++rows;
                try {
                    return aRow ? aRow(TBridgeRow(aStepped)) : true;
                } catch (...) {
                    callbackFailure = std::current_exception();
                    return false;
                }
            });
        },
        true);
    // Thrown only after ReadOn has returned, so the callback's exception changes neither
    // FLastError nor the state of a batch.
    if (callbackFailure)
        std::rethrow_exception(callbackFailure);
    return rows;
}

// Throws when the connection is closed, but a failing script is reported only by a non-zero
// result. The batch is informed here because the script does not go through RunExecute.
int TADOSimpleBridge::ExecuteScript(const QStringList &aLines)
{
    TWriteScope g(*this);
    EnsureConnected();
    const int result = ExecuteSQLScript(*FADOConnection, aLines);
    if (result != 0)
        NoteFailure();
    return result;
}

bool TADOSimpleBridge::ExecuteSQL(const QString &aSQLCommand, const QString &aWarning, const TSQLParams &aParams)
{
    TWriteScope g(*this);
    try {
        RunExecute(aSQLCommand, aParams);
        return true;
    } catch (...) {
        // Replaces the plain text RunExecute stored with one that starts with the caller's
        // warning. The batch, if it failed, has already kept the plain text.
        FLastError = aWarning + QStringLiteral(" Error ") + ErrorText(std::current_exception());
        return false;
    }
}

bool TADOSimpleBridge::ExecuteSQL(const TSQLCommand &aCommand, const QString &aWarning)
{
    return ExecuteSQL(aCommand.SQL, aWarning, aCommand.Params);
}

// Returns the number from RunExecute, or 0 on failure, so 0 alone does not tell failure from no
// affected rows. The flag singles out the duplicate key.
int TADOSimpleBridge::ExecuteSQLC(const QString &aSQLCommand, bool &aDuplicateIndexError, const TSQLParams &aParams)
{
    TWriteScope g(*this);
    aDuplicateIndexError = false;
    try {
        return static_cast<int>(RunExecute(aSQLCommand, aParams));
    } catch (...) {
        // The write scope is still held, so no other thread's write can have replaced the error
        // list of this statement.
        const QList<TDBError> &errors = FADOConnection->Errors();
        aDuplicateIndexError = !errors.isEmpty() && errors.first().NativeError == DB_NATIVE_DUPLICATE_KEY;
        return 0;
    }
}

// Keeps a reference to the bridge, which must outlive the statement. Nothing is prepared until the
// first Execute.
TBridgeStatement::TBridgeStatement(TADOSimpleBridge &aBridge, const QString &aSQL) : FBridge(aBridge), FSQL(aSQL) {}

TBridgeStatement::~TBridgeStatement() = default;

// Keeps the prepared statement between calls, so repeated writes only bind and run. The inner
// handler notes the error as RunExecute does; the outer one turns it into a result of 0 and the
// duplicate flag.
int TBridgeStatement::Execute(std::initializer_list<TBridgeValue> aValues, bool &aDuplicateIndexError)
{
    TADOSimpleBridge::TWriteScope g(FBridge);
    aDuplicateIndexError = false;
    try {
        try {
            FBridge.EnsureConnected();
            TSQLiteConnection &connection = *FBridge.FADOConnection;
            // After the connection was closed and reopened, for instance by CompactDB, the old
            // prepared statement no longer fits and is made anew.
            if (!FStmt || !FStmt->PreparedOn(connection)) {
                FStmt.reset();
                FStmt = std::make_unique<TSQLiteStatement>(connection, FSQL);
            }
            if (FStmt->ParameterCount() != static_cast<int>(aValues.size())) {
                // This error is raised here and not by the engine, so the list may still hold an
                // earlier statement's entry. Left in place, an old duplicate-key entry would set
                // the flag wrongly below.
                connection.ClearErrors();
                throw EDatabaseParamError(QStringLiteral("SQL Error. %1 values for %2 parameters").arg(aValues.size()).arg(FStmt->ParameterCount()));
            }
            // SQLite numbers its parameters from 1.
            int index = 1;
            for (const TBridgeValue &v : aValues) {
                if (v.IsText())
                    FStmt->BindText(index, v.Text());
                else
                    FStmt->BindInt(index, v.Int());
                ++index;
            }
            return static_cast<int>(FStmt->Run());
        } catch (...) {
            FBridge.FLastError = ErrorText(std::current_exception());
            FBridge.NoteFailure();
            throw;
        }
    } catch (...) {
        const QList<TDBError> &errors = FBridge.FADOConnection->Errors();
        aDuplicateIndexError = !errors.isEmpty() && errors.first().NativeError == DB_NATIVE_DUPLICATE_KEY;
        return 0;
    }
}

int TADOSimpleBridge::ExecuteSQLC(const TSQLCommand &aCommand, bool &aDuplicateIndexError)
{
    return ExecuteSQLC(aCommand.SQL, aDuplicateIndexError, aCommand.Params);
}

int TADOSimpleBridge::ExecuteSQLC2(const QString &aSQLCommand, bool *aPDuplicateIndexError, const TSQLParams &aParams)
{
    bool duplicate = false;
    const int result = ExecuteSQLC(aSQLCommand, duplicate, aParams);
    if (aPDuplicateIndexError)
        *aPDuplicateIndexError = duplicate;
    return result;
}

int TADOSimpleBridge::ExecuteSQLC2(const TSQLCommand &aCommand, bool *aPDuplicateIndexError)
{
    return ExecuteSQLC2(aCommand.SQL, aPDuplicateIndexError, aCommand.Params);
}

// Tries the update and inserts only if it changed no row. One write scope covers both, so no other
// thread of this bridge can add the row in between. A failed update counts as 0 and therefore also
// leads to the insert.
int TADOSimpleBridge::ExecLikeReplace(const QString &aSQLUpdateCmd, const QString &aSQLInsertCmd, const TSQLParams &aArgValues)
{
    TWriteScope g(*this);
    // Each statement takes the values its markers name; the others are left for the other.
    auto run = [this, &aArgValues](const QString &aSQL) -> int {
        try {
            return static_cast<int>(FADOConnection->Execute(aSQL, aArgValues, true));
        } catch (...) {
            FLastError = ErrorText(std::current_exception());
            NoteFailure();
            return 0;
        }
    };
    const int updated = run(aSQLUpdateCmd);
    if (updated >= 1)
        return updated;
    return run(aSQLInsertCmd);
}

// Same sequence for commands that each bring their own parameters. The result does not tell which
// of the two did the work.
int TADOSimpleBridge::ExecLikeReplace(const TSQLCommand &aUpdate, const TSQLCommand &aInsert)
{
    TWriteScope g(*this);
    const int updated = ExecuteSQLC2(aUpdate, nullptr);
    if (updated >= 1)
        return updated;
    return ExecuteSQLC2(aInsert, nullptr);
}

// Binds the blobs in list order. A mismatch between values and parameters is thrown on to the
// caller; other failures are logged and give 0.
int TADOSimpleBridge::ExecuteSQLB(const QString &aSQLCommand, const QList<QByteArray> &aBlobs)
{
    TSQLParams params;
    params.reserve(aBlobs.size());
    for (const QByteArray &b : aBlobs)
        params.append(b);
    try {
        return static_cast<int>(RunExecute(aSQLCommand, params));
    } catch (const EDatabaseParamError &) {
        throw;
    } catch (...) {
        Log(QStringLiteral("ExecuteSQLB().") + ErrorText(std::current_exception()));
        return 0;
    }
}

// Reads the first column of the first row. The default comes back for no row, NULL, text that is
// no number, and a failed query. Text "12.6" gives 13; a stored 4294967296 gives 0, because only
// the low 32 bits are kept.
int TADOSimpleBridge::ExecuteGetOneInt(const QString &aSQLCommand, int aDefValue, const TSQLParams &aParams)
{
    try {
        const std::shared_ptr<TDBRecordSet> rs = RunQuery(aSQLCommand, aParams);
        qint64 v = 0;
        if (rs && rs->FRowCount > 0 && rs->FieldCount() > 0 && ValueToInt64(rs->Cell(0, 0), v))
            return Low32(v);
    } catch (...) {
        // The read noted its failure as the bridge's last error; the caller gets the default.
    }
    return aDefValue;
}

int TADOSimpleBridge::ExecuteGetOneInt(const TSQLCommand &aCommand, int aDefValue)
{
    return ExecuteGetOneInt(aCommand.SQL, aDefValue, aCommand.Params);
}

QString TADOSimpleBridge::ExecuteGetOneStr(const QString &aSQLCommand, const QString &aDefValue, const TSQLParams &aParams)
{
    try {
        const std::shared_ptr<TDBRecordSet> rs = RunQuery(aSQLCommand, aParams);
        if (rs && rs->FRowCount > 0 && rs->FieldCount() > 0) {
            const QVariant &v = rs->Cell(0, 0);
            // The type is tested first because ValueToString turns NULL and blobs into an empty
            // string, which would hide the default. Stored empty text is a real value and is
            // returned as such.
            if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::QString)
                return ValueToString(v);
        }
    } catch (...) {
        // The read noted its failure as the bridge's last error; the caller gets the default.
    }
    return aDefValue;
}

QString TADOSimpleBridge::ExecuteGetOneStr(const TSQLCommand &aCommand, const QString &aDefValue)
{
    return ExecuteGetOneStr(aCommand.SQL, aDefValue, aCommand.Params);
}

bool TADOSimpleBridge::ColumnExist(const QString &aTableName, const QString &aColumnName)
{
    // Asked of the schema, not by a statement that fails: every thrown error is a fault
    // entry in the log, and a missing table is an answer here, not a fault.
    const auto bare = [](QString aName) {
        aName = aName.trimmed();
        // Takes off one matching pair: "[Name]" becomes "Name", while "[Name" stays as it is. The
        // length test keeps a single quote character from counting as both ends.
        if (aName.size() >= 2 && ((aName.front() == QLatin1Char('[') && aName.back() == QLatin1Char(']')) ||
                                  (aName.front() == QLatin1Char('"') && aName.back() == QLatin1Char('"'))))
            aName = aName.mid(1, aName.size() - 2);
        return aName;
    };
    const QString table = bare(aTableName);
    const QString column = bare(aColumnName);
    if (!GetIsOpened() || table.isEmpty())
        return false;
    // An empty column or "*" asks whether the table or view itself exists.
    if (column.isEmpty() || column == QLatin1String("*"))
        return ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type IN ('table', 'view') AND "
                                               "name = ?1 COLLATE NOCASE"),
                                0, {table}) > 0;
    // A missing table yields no rows here, so the count is 0 and the answer false without an
    // error. The names are bound as values and need no quoting.
    return ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM pragma_table_info(?1) WHERE name = ?2 COLLATE NOCASE"), 0,
                            {table, column}) > 0;
}

// The first attempt does not wait, so a free lock, or one the thread already holds, costs neither
// clock reading nor counting.
std::unique_lock<std::recursive_mutex> TADOSimpleBridge::LockWrite()
{
    std::unique_lock<std::recursive_mutex> lock(FWriteLock, std::try_to_lock);
    if (lock.owns_lock())
        return lock;
    const bool mainThread = TThread::IsMainThread();
    const auto since = std::chrono::steady_clock::now();
    // Counted only while really waiting; LetWaitingWritersIn reads this number to see whether
    // someone wants the lock.
    ++FWriteWaiters;
    lock.lock();
    --FWriteWaiters;
    // The user waits meanwhile: a long wait names the database, so that the writer that held
    // it can be found.
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
    if (mainThread && waited >= kMainThreadLongWaitMs)
        Log(QStringLiteral("TADOSimpleBridge: the main thread waited %1 ms for the writing of %2").arg(waited).arg(FDBFileName));
    return lock;
}

// For a thread that writes in many steps: called between them, it gives waiting writers time to
// get the lock, since a mutex promises no turn order. The caller must not hold the write lock, or
// the waiters cannot proceed and the full aMaxWaitMs passes.
void TADOSimpleBridge::LetWaitingWritersIn(int aMaxWaitMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(aMaxWaitMs);
    while (FWriteWaiters.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Runs the write at once in the calling thread if nothing is queued and the write lock is free;
// otherwise the post thread runs it later. Failures are logged and not reported to the caller. A
// thread already holding the write lock gets it again, so its write runs directly, inside its
// batch if it has one.
void TADOSimpleBridge::PostWrite(std::function<void(TADOSimpleBridge &)> aWrite)
{
    if (!aWrite)
        return;
    {
        std::unique_lock<std::mutex> posted(FPostLock);
        // A write must not overtake those queued before it, so the direct way is open only with an
        // empty queue.
        if (FPosted.empty()) {
            // Only a try: RunPostedWrites takes FPostLock while the write lock is held, so waiting
            // for the write lock here, in the opposite order, could deadlock.
            std::unique_lock<std::recursive_mutex> write(FWriteLock, std::try_to_lock);
            if (write.owns_lock()) {
                // Released before the write runs, because the write may itself call PostWrite and
                // this mutex is not recursive.
                posted.unlock();
                try {
                    aWrite(*this);
                } catch (...) {
                    LogException(QStringLiteral("TADOSimpleBridge.PostWrite"), std::current_exception(), FDBFileName);
                }
                return;
            }
        }
        FPosted.push_back(std::move(aWrite));
        if (!FPostThread.joinable()) {
            FPostThread = StartStdThread([this] {
                std::unique_lock<std::mutex> g(FPostLock);
                for (;;) {
                    // Wakes for work or for the end. It leaves only with an empty queue, so a stop
                    // request still lets queued writes run.
                    FPostWake.wait(g, [this] { return FPostStop || !FPosted.empty(); });
                    if (FPosted.empty())
                        return;
                    // The queue is unlocked before the write lock is waited for, so other threads
                    // can go on posting meanwhile.
                    g.unlock();
                    {
                        std::unique_lock<std::recursive_mutex> write = LockWrite();
                        RunPostedWrites();
                    }
                    g.lock();
                }
            });
        }
    }
    FPostWake.notify_one();
}

// Expects the caller to hold the write lock. It takes the whole queue at a time, so posting is not
// blocked while the writes run, and repeats until a look finds nothing new. A write that throws is
// logged and the next one still runs.
void TADOSimpleBridge::RunPostedWrites() noexcept
{
    for (;;) {
        std::deque<std::function<void(TADOSimpleBridge &)>> writes;
        {
            std::lock_guard<std::mutex> posted(FPostLock);
            writes.swap(FPosted);
            // Taken writes count as not yet run until they are: a reader that asks meanwhile
            // waits for them through the write lock this thread holds.
            FPostedRunning = static_cast<int>(writes.size());
        }
        if (writes.empty())
            return;
        if (!GetIsOpened()) {
            Log(QStringLiteral("TADOSimpleBridge: %1 posted writes dropped, the database is closed: %2").arg(writes.size()).arg(FDBFileName));
        } else {
            for (auto &write : writes) {
                try {
                    write(*this);
                } catch (...) {
                    LogException(QStringLiteral("TADOSimpleBridge.PostWrite"), std::current_exception(), FDBFileName);
                }
            }
        }
        std::lock_guard<std::mutex> posted(FPostLock);
        FPostedRunning = 0;
    }
}

// After this returns, what was posted before the call has been run, or dropped if the database is
// closed. Writes another thread is just running are counted too; getting the write lock waits for
// them.
void TADOSimpleBridge::FlushPostedWrites()
{
    if (PostedWrites() == 0)
        return;
    std::unique_lock<std::recursive_mutex> write = LockWrite();
    RunPostedWrites();
}

int TADOSimpleBridge::PostedWrites() const
{
    std::lock_guard<std::mutex> posted(FPostLock);
    return static_cast<int>(FPosted.size()) + FPostedRunning;
}

void TADOSimpleBridge::StopPostThread() noexcept
{
    {
        std::lock_guard<std::mutex> posted(FPostLock);
        // Set under the mutex the thread waits with, so the stop cannot slip between its test and
        // its sleep.
        FPostStop = true;
    }
    FPostWake.notify_all();
    // The thread runs what is still queued before it ends.
    if (FPostThread.joinable())
        FPostThread.join();
}

// Batches nest by count. Two calls in one thread give depth 2 and two levels of the write lock,
// but a single BEGIN. Each call that returned true needs one commit or rollback by the same
// thread; a call that returned false needs none.
bool TADOSimpleBridge::StartTransaction()
{
    std::unique_lock<std::recursive_mutex> write = LockWrite();
    write.release(); // held until the batch ends (EndTransaction)
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (FTransactionDepth == 0) {
        try {
            // IMMEDIATE claims the file's write lock now, so a file busy in another connection
            // fails here and not in the middle of the batch.
            FADOConnection->Execute(QStringLiteral("BEGIN IMMEDIATE"));
        } catch (...) {
            FLastError = ErrorText(std::current_exception());
            Log(QStringLiteral("TADOSimpleBridge.StartTransaction failed: ") + FLastError);
            // Gives back the level detached above, since no EndTransaction will do it for a failed
            // start.
            FWriteLock.unlock();
            return false;
        }
        FTransactionFailed = false;
        FTransactionError.clear();
        FTransactionOwner = std::this_thread::get_id();
    }
    ++FTransactionDepth;
    return true;
}

// For an inner level, true only means that the batch has not failed so far; the data is stored
// when the outermost level commits.
bool TADOSimpleBridge::CommitTransaction()
{
    return EndTransaction(false);
}

// Given up at an inner level, the whole batch is lost: the levels around it go on running, but
// their commit returns false.
void TADOSimpleBridge::RollbackTransaction()
{
    EndTransaction(true);
}

// Commits without folding the journal into the database as part of the commit, so the fold can be
// done later by Checkpoint. The write scope keeps other threads from committing while automatic
// folding is suspended.
bool TADOSimpleBridge::CommitTransactionKeepJournal()
{
    TWriteScope g(*this);
    // Worked out before EndTransaction, which lowers the depth. At an inner level nothing is
    // committed, so there is nothing to suspend.
    const bool outermost = FTransactionDepth == 1 && FTransactionOwner == std::this_thread::get_id() && FADOConnection;
    if (outermost)
        FADOConnection->SuspendAutoCheckpoint(true);
    const bool ok = EndTransaction(false);
    if (outermost)
        FADOConnection->SuspendAutoCheckpoint(false);
    return ok;
}

// Folds the journal on a connection of its own, so the bridge's locks are held only while name and
// count are read, and other threads can read and write during the fold.
bool TADOSimpleBridge::Checkpoint()
{
    QString fileName;
    int closeCount = 0;
    {
        std::lock_guard<std::recursive_mutex> g(FLock);
        if (!FADOConnection || !FADOConnection->Connected())
            return false;
        fileName = FDBFileName;
        // Taken together with the name under one lock, so the two belong to the same opening of
        // the database.
        closeCount = FCloseCount.load();
    }
    // Never the other way round: CloseConnection takes the fold lock under the bridge's.
    std::lock_guard<std::mutex> fold(FFoldLock);
    if (closeCount != FCloseCount.load())
        return false;
    try {
        // The fold connection is kept for the next time and replaced when it is closed or belongs
        // to another file.
        if (!FFoldConnection || !FFoldConnection->Connected() || FFoldConnection->FileName() != fileName) {
            auto connection = std::make_unique<TSQLiteConnection>();
            connection->Open(fileName, TSQLiteConnection::omFold);
            FFoldConnection = std::move(connection);
        }
        return FFoldConnection->Checkpoint();
    } catch (...) {
        LogException(QStringLiteral("TADOSimpleBridge.Checkpoint"), std::current_exception(), fileName);
        return false;
    }
}

// Can block: if an earlier fold is still running, StartFoldThread waits for it before starting the
// new one.
void TADOSimpleBridge::CheckpointInBackground()
{
    std::lock_guard<std::mutex> thread(FFoldThreadLock);
    StartFoldThread();
}

void TADOSimpleBridge::StartFoldThread()
{
    // The last fold's thread has ended or is waited for here; the caller holds FFoldThreadLock.
    if (FFoldThread.joinable())
        FFoldThread.join();
    // Set before the thread starts. Set afterwards, it could overwrite the false of a fold that
    // had already ended, and JournalGrew would never start another.
    FFoldRunning = true;
    FFoldThread = StartStdThread([this] {
        Checkpoint();
        FFoldRunning = false;
    });
}

// A positive aPages is the journal size from which a commit starts a background fold; 0 or less
// removes the hook.
void TADOSimpleBridge::SetFoldInBackground(int aPages)
{
    TWriteScope g(*this);
    if (aPages <= 0)
        FADOConnection->SetJournalPagesHook(nullptr);
    else
        FADOConnection->SetJournalPagesHook([this, aPages](int aJournalPages) { JournalGrew(aJournalPages, aPages); });
}

// With a limit of 1000 pages, a commit that leaves 999 does nothing and one that leaves 1000
// starts a fold. Growth during a running fold is passed over; a later commit still above the limit
// starts the next.
void TADOSimpleBridge::JournalGrew(int aPages, int aFoldAt) noexcept
{
    if (aPages < aFoldAt || FFoldRunning)
        return;
    // The committing thread never waits here: a fold being started by another thread
    // takes this growth as well.
    std::unique_lock<std::mutex> thread(FFoldThreadLock, std::try_to_lock);
    // Asked again under the lock, because another thread may have started a fold since the first
    // test.
    if (!thread.owns_lock() || FFoldRunning)
        return;
    try {
        // The last fold has ended (FFoldRunning): its thread is only collected here.
        StartFoldThread();
    } catch (...) {
        // StartFoldThread raises the flag before it creates the thread. If that fails, no thread
        // will lower it, and the flag would block later folds.
        FFoldRunning = false;
    }
}

// Common end of a batch level. Inner levels only lower the depth; the outermost sends COMMIT, or
// ROLLBACK if some level gave up or the engine had ended the transaction. Without a batch of this
// thread it returns false and touches no lock level.
bool TADOSimpleBridge::EndTransaction(bool aGiveUp)
{
    TWriteScope g(*this);
    // Holding the write lock means no other thread is inside a batch; a depth of 0 means
    // this thread has none either (its StartTransaction failed or was never called).
    if (FTransactionDepth == 0 || FTransactionOwner != std::this_thread::get_id())
        return false;
    // An earlier failure keeps its own text, since it is the real reason for the undoing.
    if (aGiveUp && !FTransactionFailed) {
        FTransactionFailed = true;
        FTransactionError = QStringLiteral("the batch was given up by its caller");
    }
    --FTransactionDepth;
    bool ok = !FTransactionFailed;
    if (FTransactionDepth == 0) {
        if (ok) {
            try {
                FADOConnection->Execute(QStringLiteral("COMMIT"));
            } catch (...) {
                FLastError = ErrorText(std::current_exception());
                ok = false;
            }
        }
        if (!ok) {
            try {
                FADOConnection->Execute(QStringLiteral("ROLLBACK"));
            } catch (...) {
                // A failed COMMIT may have ended the transaction already.
            }
            // If the batch had failed before, its first error is reported; otherwise the COMMIT
            // itself failed and FLastError still holds that text.
            FLastError = QStringLiteral("Transaction rolled back: ") + (FTransactionFailed ? FTransactionError : FLastError);
            Log(QStringLiteral("TADOSimpleBridge.CommitTransaction ") + FDBFileName + QStringLiteral(": ") + FLastError);
        }
        FTransactionFailed = false;
        FTransactionError.clear();
        FTransactionOwner = std::thread::id();
    }
    // Done at inner levels too, one level for each StartTransaction. The write scope of this
    // method has its own level, so the lock is not free before the return.
    FWriteLock.unlock(); // the level StartTransaction took
    return ok;
}

// Takes the last entry of the list; an empty list or a state that is not a number gives -1.
int TADOSimpleBridge::GetLastExErrorAsInt() const
{
    std::lock_guard<std::recursive_mutex> g(FLock);
    const QList<TDBError> &errors = FADOConnection->Errors();
    if (errors.isEmpty())
        return -1;
    bool ok = false;
    const int v = errors.last().SQLState.toInt(&ok);
    return ok ? v : -1;
}

bool TADOSimpleBridge::GetIsDBBroken() const
{
    return GetLastExErrorAsInt() == DB_ERROR_BROKEN;
}

QString TADOSimpleBridge::GetLastExErrorAsStr() const
{
    std::lock_guard<std::recursive_mutex> g(FLock);
    QString text;
    // Each round puts the text so far in front of the next entry, so the errors stand in list
    // order in one line.
    for (const TDBError &e : FADOConnection->Errors())
        text = Format(QStringLiteral("%s ErrNumber=%d, Source=%s, Description=%s, HelpFile=%s, HelpContext=%d, SQLState=%s, NativeError=%d"),
                      {text, e.Number, e.Source, e.Description, e.HelpFile, e.HelpContext, e.SQLState, e.NativeError});
    return text;
}

// ---------------------------------------------------------------- TBridgeSelect

TBridgeSelect::TBridgeSelect(TADOSimpleBridge *aOwner) : FOwner(aOwner)
{
}

TBridgeSelect::~TBridgeSelect()
{
    Close();
}

// Forgets the rows and the position but keeps FLastSQL and the times, which a later Open sets
// anew.
void TBridgeSelect::Release() noexcept
{
    Fm_adoRecordSet.reset();
    FPosition = 0;
    FActive = false;
}

// Logs slow statements before releasing the rows. The total runs from Open to Close and includes
// the caller's own work on the rows: a query answered in 200 ms but closed after 1300 ms is logged
// too.
void TBridgeSelect::Close()
{
    try {
        if (FActive && Fm_adoRecordSet) {
            FSQLDoneTime = GetTickCount64();
            if (FStartTime != 0) {
                const double request = double(FSQLRequestDoneTime - FStartTime);
                const double total = double(FSQLDoneTime - FStartTime);
                if (request > 1000 || total > 1200)
                    Log(Format(QStringLiteral("longLOOONGSQL: %.2f|%.2f ms : "), {request / 1000.0, total / 1000.0}) + FLastSQL);
            }
        }
    } catch (...) {
        LogException(QStringLiteral("TBridgeSelect.Close"), std::current_exception());
    }
    Release();
}

void TBridgeSelect::Open(const QString &aSQLStr, const TSQLParams &aParams)
{
    // Comes before FLastSQL and FStartTime are set, because Close may log the previous statement
    // with its text and times.
    Close();
    FLastSQL = aSQLStr;
    FStartTime = GetTickCount64();
    if (!FOwner)
        throw EDatabaseError(QStringLiteral("Connection closed"));
    std::shared_ptr<TDBRecordSet> rs = FOwner->RunQuery(aSQLStr, aParams);
    if (!rs)
        throw EDatabaseError(QStringLiteral("Execute no records"));
    Fm_adoRecordSet = std::move(rs);
    FPosition = 0;
    // Set only after the query has succeeded; after a failed Open the cursor is closed and Eof is
    // true.
    FActive = true;
    FSQLRequestDoneTime = GetTickCount64();
}

// Unlike Open, it does not set FActive: rows can be read by index, but GetFieldIndex answers -1
// and Close logs no times.
void TBridgeSelect::Execute(const QString &aSql, const TSQLParams &aParams)
{
    Release();
    if (!FOwner)
        throw EDatabaseError(QStringLiteral("Connection closed"));
    Fm_adoRecordSet = FOwner->RunQuery(aSql, aParams);
    FPosition = 0;
}

// True for an empty result and for a closed cursor. Position -1, left by a backward search without
// a hit, is not the end; MoveNext leads from there to the first row.
bool TBridgeSelect::Eof() const
{
    return !Fm_adoRecordSet || FPosition >= Fm_adoRecordSet->FRowCount;
}

void TBridgeSelect::MoveNext()
{
    if (Fm_adoRecordSet && FPosition < Fm_adoRecordSet->FRowCount)
        ++FPosition;
}

// Gives nullptr for no result, a position outside the rows or a wrong index, so the getters built
// on it return their neutral value. The pointer leads into the record set and must not be used
// after Close or a new Open.
const QVariant *TBridgeSelect::Value(int aIndex) const
{
    const TDBRecordSet *rs = Fm_adoRecordSet.get();
    if (!rs || FPosition < 0 || FPosition >= rs->FRowCount || aIndex < 0 || aIndex >= rs->FieldCount())
        return nullptr;
    return &rs->Cell(FPosition, aIndex);
}

Integer TBridgeSelect::GetIntField(int aIndex) const
{
    const QVariant *v = Value(aIndex);
    qint64 r = 0;
    return v && ValueToInt64(*v, r) ? Low32(r) : 0;
}

Integer TBridgeRow::GetIntField(int aIndex) const
{
    qint64 r = 0;
    // Direct reading for a plain integer; other kinds take the way through QVariant and follow the
    // rules of the cursor's getter.
    if (FRow.TryInt64(aIndex, r))
        return Low32(r);
    return ValueToInt64(FRow.Value(aIndex), r) ? Low32(r) : 0;
}

double TBridgeRow::GetDoubleField(int aIndex) const
{
    double r = 0;
    return ValueToDouble(FRow.Value(aIndex), r) ? r : 0.0;
}

QString TBridgeRow::GetStrField(int aIndex) const
{
    QString r;
    if (FRow.TryText(aIndex, r))
        return r;
    return ValueToString(FRow.Value(aIndex));
}

// The view points either at the row's own text or into aScratch, so aScratch must outlive the view
// and stay unchanged while it is used.
QStringView TBridgeRow::GetStrView(int aIndex, QString &aScratch) const
{
    QStringView view;
    if (FRow.TryTextView(aIndex, view))
        return view;
    aScratch = ValueToString(FRow.Value(aIndex));
    return aScratch;
}

// The way through the signed value loses nothing: a stored 4294967295 is -1 as Integer and
// 4294967295 again here.
Cardinal TBridgeSelect::GetCardinalField(int aIndex) const
{
    return static_cast<Cardinal>(GetIntField(aIndex));
}

double TBridgeSelect::GetDoubleField(int aIndex) const
{
    const QVariant *v = Value(aIndex);
    double r = 0;
    return v && ValueToDouble(*v, r) ? r : 0.0;
}

QString TBridgeSelect::GetStrField(int aIndex) const
{
    const QVariant *v = Value(aIndex);
    return v ? ValueToString(*v) : QString();
}

// A wrong index or a position outside the rows counts as NULL as well.
bool TBridgeSelect::GetIsFieldNULL(int aIndex) const
{
    const QVariant *v = Value(aIndex);
    return !v || !v->isValid();
}

// The name must match in upper and lower case, unlike the column name in FindRecNo.
int TBridgeSelect::GetFieldIndex(const QString &aFieldName) const
{
    if (!FActive || !Fm_adoRecordSet)
        return -1;
    return static_cast<int>(Fm_adoRecordSet->FFieldNames.indexOf(aFieldName));
}

// Accepts blobs only; text, numbers and NULL give false and write nothing. Afterwards the stream
// stands at its start, ready for reading.
bool TBridgeSelect::SaveToStream(int aIndex, QIODevice &aStream) const
{
    const QVariant *v = Value(aIndex);
    if (!v || v->typeId() != QMetaType::QByteArray)
        return false;
    const QByteArray bytes = v->toByteArray();
    if (aStream.write(bytes) != bytes.size())
        return false;
    return aStream.seek(0);
}

// Row numbers start at 1. Negative results name the reason: -1 no result set, -2 before the first
// row, -3 behind the last.
int TBridgeSelect::GetRecNo() const
{
    if (!Fm_adoRecordSet)
        return -1;
    if (FPosition < 0)
        return -2;
    if (FPosition >= Fm_adoRecordSet->FRowCount)
        return -3;
    return FPosition + 1;
}

// Takes the same numbers from 1 as GetRecNo. With an empty result each value is out of range and
// throws.
void TBridgeSelect::SetRecNo(int aValue)
{
    if (!Fm_adoRecordSet)
        throw EDatabaseError(QStringLiteral("Dataset closed"));
    if (aValue < 1 || aValue > Fm_adoRecordSet->FRowCount)
        throw EDatabaseError(QStringLiteral("Record number %1 out of range").arg(aValue));
    FPosition = aValue - 1;
}

int TBridgeSelect::GetRecordCount() const
{
    return Fm_adoRecordSet ? Fm_adoRecordSet->FRowCount : 0;
}

namespace {

// One search condition "COLUMN op value".
struct TFindCriteria
{
    QString FColumn;
    QString FOp;
    QString FText;
    // Meaningful only when FIsNumber is true; FText holds the value as text in either case.
    double FNumber = 0;
    bool FIsNumber = false;
};

// Splits a condition: "[Unit Name] >= 5" gives the column "Unit Name", the operator ">=" and the
// number 5. False means it could not be read. Only one condition is understood, without AND or OR.
bool ParseCriteria(const QString &aCriteria, TFindCriteria &aResult)
{
    const QString c = aCriteria.trimmed();
    qsizetype i = 0;
    if (c.startsWith(QLatin1Char('['))) {
        const qsizetype close = c.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        aResult.FColumn = c.mid(1, close - 1);
        i = close + 1;
    } else {
        while (i < c.size() && (c[i].isLetterOrNumber() || c[i] == QLatin1Char('_')))
            ++i;
        aResult.FColumn = c.left(i);
    }
    if (aResult.FColumn.isEmpty())
        return false;
    while (i < c.size() && c[i].isSpace())
        ++i;
    // The two-character operators come first; otherwise "<=5" would be taken as "<" with the value
    // "=5".
    static const char *const kOps[] = {"<>", "<=", ">=", "=", "<", ">"};
    for (const char *op : kOps)
        if (c.mid(i).startsWith(QLatin1String(op))) {
            aResult.FOp = QLatin1String(op);
            break;
        }
    if (aResult.FOp.isEmpty()) {
        // LIKE in upper or lower case must be followed by white space, so a longer word starting
        // with these letters is not taken for it.
        if (c.mid(i, 4).compare(QLatin1String("LIKE"), Qt::CaseInsensitive) != 0 || i + 4 >= c.size() || !c[i + 4].isSpace())
            return false;
        aResult.FOp = QStringLiteral("LIKE");
    }
    QString value = c.mid(i + aResult.FOp.size()).trimmed();
    if (value.size() >= 2 && (value.startsWith(QLatin1Char('\'')) || value.startsWith(QLatin1Char('#')))) {
        const QChar quote = value[0];
        if (!value.endsWith(quote))
            return false;
        value = value.mid(1, value.size() - 2);
        // A doubled quote inside the value stands for one: 'it''s' becomes it's.
        value.replace(QString(2, quote), QString(quote));
        aResult.FText = value;
    } else {
        aResult.FText = value;
        bool ok = false;
        aResult.FNumber = value.toDouble(&ok);
        aResult.FIsNumber = ok;
        // An unquoted value must be a number, except after LIKE, where a bare pattern such as abc*
        // is allowed.
        if (!ok && aResult.FOp != QLatin1String("LIKE"))
            return false;
    }
    if (aResult.FOp == QLatin1String("LIKE")) {
        // Both wildcards are accepted: abc* is matched as abc%. LIKE compares text, so a pattern
        // that looks like a number loses its number mark.
        aResult.FText.replace(QLatin1Char('*'), QLatin1Char('%'));
        aResult.FIsNumber = false;
    }
    return true;
}

bool Meets(const QVariant &aValue, const TFindCriteria &aCriteria)
{
    // NULL and blobs meet no condition, not even "<>".
    if (!aValue.isValid() || aValue.typeId() == QMetaType::QByteArray)
        return false;
    int cmp = 0;
    if (aCriteria.FOp == QLatin1String("LIKE"))
        return SQLLikeMatch(ValueToString(aValue), aCriteria.FText);
    double d = 0;
    // Compared as numbers only if both sides are numbers: the text "10" is then greater than 9,
    // although it sorts before it as text. A cell like "abc" is compared with the text of the
    // value.
    if (aCriteria.FIsNumber && ValueToDouble(aValue, d))
        cmp = d < aCriteria.FNumber ? -1 : (d > aCriteria.FNumber ? 1 : 0);
    else
        cmp = SQLTextCompare(ValueToString(aValue), aCriteria.FText);
    const QString &op = aCriteria.FOp;
    if (op == QLatin1String("="))
        return cmp == 0;
    if (op == QLatin1String("<>"))
        return cmp != 0;
    if (op == QLatin1String("<"))
        return cmp < 0;
    if (op == QLatin1String(">"))
        return cmp > 0;
    if (op == QLatin1String("<="))
        return cmp <= 0;
    // Only ">=" is left here, as ParseCriteria lets no other operator through.
    return cmp >= 0;
}

int ColumnIgnoringCase(const TDBRecordSet &aRecordSet, const QString &aName)
{
    for (int i = 0; i < aRecordSet.FieldCount(); ++i)
        if (aRecordSet.FFieldNames[i].compare(aName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

// Searches all rows from one end, not from the current position, and moves the cursor to the hit.
// The result counts from 0 while GetRecNo counts from 1: a hit in row 4 makes GetRecNo return 5.
// An unreadable condition or unknown column returns aDefValue and leaves the cursor alone.
int TBridgeSelect::FindRecNo(const QString &aCriteria, bool aFromBegining, int aDefValue)
{
    const TDBRecordSet *rs = Fm_adoRecordSet.get();
    TFindCriteria criteria;
    if (!rs || !ParseCriteria(aCriteria, criteria))
        return aDefValue;
    const int column = ColumnIgnoringCase(*rs, criteria.FColumn);
    if (column < 0)
        return aDefValue;
    const int count = rs->FRowCount;
    for (int k = 0; k < count; ++k) {
        // Backwards with 5 rows, k runs from 0 to 4 and row from 4 to 0, so the last match is
        // found first.
        const int row = aFromBegining ? k : count - 1 - k;
        if (Meets(rs->Cell(row, column), criteria)) {
            FPosition = row;
            return row;
        }
    }
    // Without a hit the cursor stands beyond the end it was searching towards: behind the last
    // row, where Eof is true, or before the first.
    FPosition = aFromBegining ? count : -1;
    return aDefValue;
}

// Finds a row by two whole-number columns, with the same results and cursor moves as FindRecNo.
// The first name is matched ignoring case; the second goes through GetFieldIndex, so it needs
// exact case and a cursor opened by Open.
int TBridgeSelect::FindRecNo2IntFld(int aField1Val, int aField2Val, const QString &aFileld1Name, const QString &aFileld2Name, bool aFromBegining, int aDefValue)
{
    const TDBRecordSet *rs = Fm_adoRecordSet.get();
    const int column2 = GetFieldIndex(aFileld2Name);
    if (!rs || column2 < 0)
        return aDefValue;
    const int column1 = ColumnIgnoringCase(*rs, aFileld1Name);
    if (column1 < 0)
        return aDefValue;
    const int count = rs->FRowCount;
    for (int k = 0; k < count; ++k) {
        const int row = aFromBegining ? k : count - 1 - k;
        qint64 v1 = 0, v2 = 0;
        // Compares the low 32 bits, as GetIntField would return them: a stored 4294967295 matches
        // -1. NULL is not a number here and does not match 0, although GetIntField returns 0 for
        // it.
        if (ValueToInt64(rs->Cell(row, column1), v1) && Low32(v1) == aField1Val && ValueToInt64(rs->Cell(row, column2), v2) && Low32(v2) == aField2Val) {
            FPosition = row;
            return row;
        }
    }
    FPosition = aFromBegining ? count : -1;
    return aDefValue;
}
