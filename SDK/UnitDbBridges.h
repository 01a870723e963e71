#pragma once
// The bridge to one local database file, and read cursors over it.
//
// One bridge serves the main thread and background threads at once: every statement runs
// under the bridge's lock. A batch of writes (StartTransaction .. CommitTransaction, best
// through TBridgeTransaction) keeps the write lock for its whole length, so other threads'
// writes wait instead of landing in the middle of it; their reads go on meanwhile through a
// second connection of the bridge and see what was stored before the batch. A cursor reads
// its whole result into memory while it holds the lock and is then read without it.
#include "SDK/UnitDBSystem.h"
#include "platform/SQLiteDB.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

class TMsgsIDStorage;
class TBridgeStatement;

// The current row of a streamed query (TADOSimpleBridge::ForEachRow): the cursor's readers,
// with the same conversions, over the row the statement stands on. Valid only inside the
// callback that receives it.
class TBridgeRow
{
public:
    explicit TBridgeRow(const TSQLiteRow &aRow) : FRow(aRow) {}
    int FieldCount() const { return FRow.ColumnCount(); }
    Integer GetIntField(int aIndex) const;
    Cardinal GetCardinalField(int aIndex) const { return static_cast<Cardinal>(GetIntField(aIndex)); }
    double GetDoubleField(int aIndex) const;
    QString GetStrField(int aIndex) const;
    // The field as GetStrField gives it, without a copy when it is stored as text: the view
    // holds until the next row. Any other value is made text in aScratch.
    QStringView GetStrView(int aIndex, QString &aScratch) const;
    bool GetIsFieldNULL(int aIndex) const { return FRow.IsNull(aIndex); }

private:
    const TSQLiteRow &FRow;
};

// A statement with the values of its "?" markers (as the SQL builder hands it over).
struct TSQLCommand
{
    QString SQL;
    TSQLParams Params;
};

class TADOSimpleBridge
{
public:
    explicit TADOSimpleBridge(const QString &aDBFileName);
    virtual ~TADOSimpleBridge();
    TADOSimpleBridge(const TADOSimpleBridge &) = delete;
    TADOSimpleBridge &operator=(const TADOSimpleBridge &) = delete;

    bool GetIsOpened() const { return FOpened.load(); }
    // The same, safe on no bridge.
    static bool GetIsOpened(const TADOSimpleBridge *aBridge) { return aBridge && aBridge->GetIsOpened(); }

    // Opens the file, creating it (and its folder) from the script when it is missing, and
    // compacting it first when asked (never a file just made). False with LastError on a
    // creation failure; raises (after setting LastError) when the file cannot be opened,
    // which includes a damaged file (GetIsDBBroken) and one another process holds.
    // The whole file is checked at the open only after an unclean end (a journal left
    // beside it), when it is shorter than its header says, or when the last check found it
    // damaged; otherwise the open checks what is cheap (the header, the schema) and the
    // whole check runs on a thread of its own beside the program, at the lowest priority and
    // only IntegrityCheckDelayMs after the open, so that it leaves what the program starts
    // with alone. A bridge closed before then skips it (the next open plans it again).
    // Damage found there is logged and remembered beside the file ("-check"), so the next
    // open checks at once and raises.
    virtual bool TryOpenDB(bool aCompactDB);
    // Runs the background check of the last open now if it is still waiting, and waits for
    // it; false when it found the file damaged. True at once when none was planned.
    bool FinishIntegrityCheck();
    // How long after an open its background check begins (15 s; tests shorten it).
    static void SetIntegrityCheckDelayMs(int aMs);
    static int IntegrityCheckDelayMs();
    // The file that marks a database found damaged by a background check.
    static QString DamageMarkFileName(const QString &aDBFileName) { return aDBFileName + QStringLiteral("-check"); }
    bool CompactDB();
    bool RepairDB();

    // Runs a script on the open database: 0 or -2 (ExecuteSQLScript); raises when closed.
    int ExecuteScript(const QStringList &aLines);
    // A statement that returns no rows; on an error LastError = aWarning + " Error " + the
    // message and false.
    bool ExecuteSQL(const QString &aSQLCommand, const QString &aWarning = QString(), const TSQLParams &aParams = {});
    bool ExecuteSQL(const TSQLCommand &aCommand, const QString &aWarning = QString());
    // The rows the statement changed; 0 on an error (LastError set), with the flag telling
    // whether the statement would have repeated a unique key.
    int ExecuteSQLC(const QString &aSQLCommand, bool &aDuplicateIndexError, const TSQLParams &aParams = {});
    int ExecuteSQLC(const TSQLCommand &aCommand, bool &aDuplicateIndexError);
    int ExecuteSQLC2(const QString &aSQLCommand, bool *aPDuplicateIndexError, const TSQLParams &aParams = {});
    int ExecuteSQLC2(const TSQLCommand &aCommand, bool *aPDuplicateIndexError);
    // Insert or update: runs the update; when it changed no row, runs the insert and returns
    // its count. Both statements take the same values; numbered markers ("?1", "?2") let
    // them use the values in different orders. Both run under one lock.
    int ExecLikeReplace(const QString &aSQLUpdateCmd, const QString &aSQLInsertCmd, const TSQLParams &aArgValues);
    int ExecLikeReplace(const TSQLCommand &aUpdate, const TSQLCommand &aInsert);
    // A statement whose markers take binary values in order. A value without a marker raises
    // "SQL Error. Parameter "N" not found"; a failing statement is logged and gives 0.
    int ExecuteSQLB(const QString &aSQLCommand, const QList<QByteArray> &aBlobs);
    // The first column of the first row, or the default (no row, or any error).
    int ExecuteGetOneInt(const QString &aSQLCommand, int aDefValue, const TSQLParams &aParams = {});
    int ExecuteGetOneInt(const TSQLCommand &aCommand, int aDefValue);
    QString ExecuteGetOneStr(const QString &aSQLCommand, const QString &aDefValue, const TSQLParams &aParams = {});
    QString ExecuteGetOneStr(const TSQLCommand &aCommand, const QString &aDefValue);
    // A query whose rows are handed to the callback one by one as the statement steps, none
    // of them gathered in memory; the callback returns false to stop. It reads as every
    // other query does (the second connection while another thread's batch is open) and
    // runs under the bridge's lock, so it may read through the bridge but must not write
    // through it or wait for another thread that uses it. Returns the number of rows
    // handed over. A failing statement sets LastError (as the cursor does) and raises,
    // after the rows before the failure; an exception of the callback passes through
    // without touching LastError.
    int ForEachRow(const QString &aSQL, const TSQLParams &aParams, const std::function<bool(const TBridgeRow &)> &aRow);
    int ForEachRow(const TSQLCommand &aCommand, const std::function<bool(const TBridgeRow &)> &aRow)
    {
        return ForEachRow(aCommand.SQL, aCommand.Params, aRow);
    }

    // Whether the table has the column; with an empty column name whether the table exists.
    bool ColumnExist(const QString &aTableName, const QString &aColumnName);

    // A batch of writes kept whole or not at all. Calls nest; the outermost pair decides.
    // The calling thread holds the bridge's write lock until the batch ends. A statement
    // that fails inside the batch is reported to its caller as anywhere else (false, 0, the
    // duplicate-key flag) and leaves the rest of the batch alone: receipts expect repeated
    // keys and drop them. CommitTransaction stores the batch and returns true; when the
    // batch was given up (RollbackTransaction at any level, the engine ending it after a
    // failure) or the store itself fails, it undoes the whole batch, sets LastError, logs
    // it and returns false. RollbackTransaction ends a level and gives the batch up.
    bool StartTransaction();
    bool CommitTransaction();
    void RollbackTransaction();
    // The calling thread has a batch open: only this bridge's connection sees what it wrote.
    bool InBatchOfCallingThread() const;
    // For a thread that writes much in several batches: called between two of them (holding
    // none), it lets the threads waiting for the write lock go first, waiting up to
    // aMaxWaitMs for them to take it. A worker that commits in short batches and calls this
    // in between keeps the main thread from waiting for it longer than one batch.
    void LetWaitingWritersIn(int aMaxWaitMs = 20);
    // A small write of a thread that must not wait for another thread's batch (the main
    // thread's stores while a worker writes a large one): run at once when the write lock is
    // free and no posted write waits, otherwise queued and run in order, under the write
    // lock, by a thread of the bridge's own as soon as the lock is given back. Posted writes
    // keep their order among themselves and reach the file before the bridge closes; a
    // failure is the write's own (an exception it raises is logged).
    void PostWrite(std::function<void(TADOSimpleBridge &)> aWrite);
    // Runs the posted writes not yet run, on the calling thread (after the batch of another
    // thread): for a reader that must see them.
    void FlushPostedWrites();
    // Posted writes not yet run (queued, or taken by a run that has not ended).
    int PostedWrites() const;
    // Threads now waiting for the write lock.
    int WaitingWriters() const { return FWriteWaiters.load(); }
    // CommitTransaction for a large batch whose readers should not wait for the write-ahead
    // journal to be folded into the file: the outermost commit leaves the journal as it is
    // (the batch is stored and safe all the same), and the caller folds it afterwards with
    // Checkpoint, typically on its worker thread once the batch has been handed over.
    bool CommitTransactionKeepJournal();
    // Folds the write-ahead journal into the file as far as no reader holds it back; false
    // when closed or refused. The fold runs on a connection of its own and holds none of the
    // bridge's locks, so reads and writes of other threads go on meanwhile; a fold already
    // running (CheckpointInBackground) is waited for first.
    bool Checkpoint();
    // Starts Checkpoint on a thread of its own and returns at once (after waiting for one
    // started before). Not from inside a batch of the calling thread.
    void CheckpointInBackground();
    // The journal folded beside the writers: no commit of this bridge folds it on the
    // committing thread (which would wait there for the disk); once a commit leaves it at
    // aPages pages or more, a fold starts on a thread of its own (none while one runs: that
    // one, or the next commit, takes the growth). 0 gives the folding back to the commits.
    void SetFoldInBackground(int aPages);

    // The error list of the last failed operation: its code (DB_ERROR_BROKEN for a damaged
    // file), whether the file is damaged, and every entry as text.
    int GetLastExErrorAsInt() const;
    bool GetIsDBBroken() const;
    QString GetLastExErrorAsStr() const;

    void SetDBFileName(const QString &aValue);
    QString DBFileName() const;
    QString LastError() const;
    // Forgets the last error, so that a caller can tell whether the next statement failed.
    void ClearLastError() { SetLastError(QString()); }
    bool Recreated() const { return FRecreated; }
    QString SqlResName() const { return FSqlResName; }
    void SetSqlResName(const QString &aValue) { FSqlResName = aValue; }
    QString SqlFileName() const { return FSqlFileName; }
    void SetSqlFileName(const QString &aValue) { FSqlFileName = aValue; }

    // The short-message id store bound to this database; the bridge never uses it itself.
    TMsgsIDStorage *FMsgIdStorage = nullptr;

private:
    friend class TBridgeSelect;
    friend class TBridgeStatement;
    friend class TKYTDataBase;

    // Writes and batches take the write lock first, then the connection lock; reads take
    // only the connection lock (and the second connection's lock after giving it back).
    struct TWriteScope
    {
        explicit TWriteScope(TADOSimpleBridge &aBridge) : FWrite(aBridge.LockWrite()), FConnection(aBridge.FLock) {}
        std::unique_lock<std::recursive_mutex> FWrite;
        std::lock_guard<std::recursive_mutex> FConnection;
    };
    // The write lock, counted among the waiters while another thread holds it (and the
    // main thread's long waits logged).
    std::unique_lock<std::recursive_mutex> LockWrite();

    void CloseConnection() noexcept;
    // Closes the connection that folds the journal, after a fold running on it.
    void CloseFoldConnection() noexcept;
    void SetLastError(const QString &aText);
    // Runs under the locks and raises EDatabaseError (also when the bridge is closed).
    Int64 RunExecute(const QString &aSQL, const TSQLParams &aParams);
    // A read: on the bridge's connection, or, while another thread's batch holds it, on the
    // second connection. aNoteError: a failure becomes LastError.
    std::shared_ptr<TDBRecordSet> RunQuery(const QString &aSQL, const TSQLParams &aParams, bool aNoteError = true);
    // Runs aRead on the connection a read of this thread goes to, under its lock; a failure
    // of the engine becomes LastError when aNoteError.
    template <class TRead>
    auto ReadOn(TRead &&aRead, bool aNoteError);
    // After a failed statement inside a batch: when the engine has ended the transaction
    // itself, the batch is lost and is marked so (and a new one begun, so that the rest of
    // the batch is not stored statement by statement).
    void NoteFailure();
    // Ends one level of the batch of this thread; false when it has none.
    bool EndTransaction(bool aGiveUp);
    bool BatchOfOtherThread() const;
    void EnsureConnected() const;

    // Whether the file must be checked whole before it is used (see TryOpenDB).
    static bool NeedsCheckAtOpen(const QString &aFileName);
    void StartIntegrityCheck();

    std::atomic<bool> FOpened{false};
    // The background check of the file (joined before the file is closed or opened again).
    std::thread FCheckThread;
    std::atomic<bool> FCheckFoundDamage{false};
    // What ends the check's wait before it begins: run now, or drop it.
    std::mutex FCheckWaitLock;
    std::condition_variable FCheckWake;
    enum class TCheckStart { csWait, csNow, csDrop } FCheckStart = TCheckStart::csWait;
    // Drops the background check if it has not begun, else waits for its end (the file is
    // about to be closed or rewritten).
    void EndIntegrityCheck();
    // Ends the wait of a planned check as aStart says and joins its thread.
    void JoinIntegrityCheck(TCheckStart aStart);
    bool FRecreated = false;
    QString FSqlResName;
    QString FLastError;
    QString FDBFileName;
    QString FSqlFileName;
    QString FDBPwd; // the files have no password; kept empty
    std::unique_ptr<TSQLiteConnection> FADOConnection;

    // The connection lock (held for one operation) and the write lock (held by a batch for
    // its whole length and by every write).
    mutable std::recursive_mutex FLock;
    std::recursive_mutex FWriteLock;
    std::atomic<int> FWriteWaiters{0};
    // The second connection, for reads of other threads while a batch is open; opened on
    // first need, closed with the bridge.
    // Recursive: a streamed read may read again through the bridge from its callback.
    std::recursive_mutex FAsideLock;
    std::unique_ptr<TSQLiteConnection> FAsideConnection;
    // The connection folding the journal (opened on first need), its lock, the thread of
    // the last CheckpointInBackground, and the count of closings: a fold that finds the
    // count changed since it looked at the bridge leaves the file alone.
    std::mutex FFoldLock;
    std::unique_ptr<TSQLiteConnection> FFoldConnection;
    std::thread FFoldThread;
    std::mutex FFoldThreadLock; // guards FFoldThread
    std::atomic<bool> FFoldRunning{false};
    // Called by the writing connection after each commit (SetFoldInBackground).
    void JournalGrew(int aPages, int aFoldAt) noexcept;
    void StartFoldThread();
    std::atomic<int> FCloseCount{0};
    // The posted writes (PostWrite) and the thread that runs them when they were queued.
    // Whoever runs them holds the write lock while taking them, so that a write run at once
    // never overtakes one queued before it.
    mutable std::mutex FPostLock;
    std::condition_variable FPostWake;
    std::deque<std::function<void(TADOSimpleBridge &)>> FPosted;
    // Of them, taken by a run and not yet all written.
    int FPostedRunning = 0;
    std::thread FPostThread;
    bool FPostStop = false;
    // Runs the posted writes; the caller holds the write lock and no batch.
    void RunPostedWrites() noexcept;
    void StopPostThread() noexcept;
    // The batch in progress: how deep the nested calls are, whether it was given up, and
    // the thread that holds the bridge for it.
    int FTransactionDepth = 0;
    bool FTransactionFailed = false;
    QString FTransactionError; // the first failure of the batch
    std::thread::id FTransactionOwner;
};

// A batch that ends on every path: Commit stores it, leaving the scope without Commit (an
// exception on the way included) undoes it and gives the bridge back.
class TBridgeTransaction
{
public:
    explicit TBridgeTransaction(TADOSimpleBridge &aBridge) : FBridge(aBridge), FOpen(aBridge.StartTransaction()) {}
    ~TBridgeTransaction()
    {
        if (FOpen)
            FBridge.RollbackTransaction();
    }
    TBridgeTransaction(const TBridgeTransaction &) = delete;
    TBridgeTransaction &operator=(const TBridgeTransaction &) = delete;

    // Whether the batch began.
    bool Started() const { return FOpen; }
    bool Commit()
    {
        if (!FOpen)
            return false;
        FOpen = false;
        return FBridge.CommitTransaction();
    }

private:
    TADOSimpleBridge &FBridge;
    bool FOpen;
};

// One value of a TBridgeStatement: a whole number or a text. The text is bound where it lies
// and must stay unchanged until the statement ran.
class TBridgeValue
{
public:
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    TBridgeValue(T aValue) : FInt(static_cast<Int64>(aValue))
    {
    }
    TBridgeValue(const QString &aText) : FText(&aText) {}
    TBridgeValue(QString &&) = delete; // would not outlive the call

    bool IsText() const { return FText != nullptr; }
    Int64 Int() const { return FInt; }
    const QString &Text() const { return *FText; }

private:
    Int64 FInt = 0;
    const QString *FText = nullptr;
};

// A write statement prepared once and run for many rows with typed values (the bulk writes
// of a batch), under the bridge's locks and with the errors ExecuteSQLC gives. Prepared on
// first use on the bridge's connection (again after the bridge was opened anew); meant for
// one thread, which keeps it no longer than the bridge.
class TBridgeStatement
{
public:
    TBridgeStatement(TADOSimpleBridge &aBridge, const QString &aSQL);
    ~TBridgeStatement();
    TBridgeStatement(const TBridgeStatement &) = delete;
    TBridgeStatement &operator=(const TBridgeStatement &) = delete;

    // One value per marker, in order. The rows written; 0 on an error (LastError set), with
    // the flag telling whether the statement would have repeated a unique key.
    int Execute(std::initializer_list<TBridgeValue> aValues, bool &aDuplicateIndexError);

private:
    TADOSimpleBridge &FBridge;
    QString FSQL;
    std::unique_ptr<TSQLiteStatement> FStmt;
};

class TBridgeSelect
{
public:
    explicit TBridgeSelect(TADOSimpleBridge *aOwner);
    ~TBridgeSelect();
    TBridgeSelect(const TBridgeSelect &) = delete;
    TBridgeSelect &operator=(const TBridgeSelect &) = delete;

    // A query with row numbers, counts, searching and the slow-query log line; raises on a
    // bad query and "Execute no records" when no statement of the text yields rows.
    void Open(const QString &aSQLStr, const TSQLParams &aParams = {});
    void Open(const TSQLCommand &aCommand) { Open(aCommand.SQL, aCommand.Params); }
    // A query read from its first row to its end; raises on a bad query. A statement without
    // rows leaves the cursor empty (Eof).
    void Execute(const QString &aSql, const TSQLParams &aParams = {});
    void Execute(const TSQLCommand &aCommand) { Execute(aCommand.SQL, aCommand.Params); }
    void Excecute(const QString &aSql, const TSQLParams &aParams = {}) { Execute(aSql, aParams); }
    void Close();

    bool Active() const { return FActive; }
    TADOSimpleBridge *Bridge() const { return FOwner; }
    bool Eof() const;
    void MoveNext();

    // Values of the current row by 0-based column; NULL and anything that cannot be read give
    // 0, 0.0 or the empty text. Integers are read modulo 2^32: a Cardinal stored as a large
    // number or as a negative one comes back as the same 32 bits.
    Integer GetIntField(int aIndex) const;
    Cardinal GetCardinalField(int aIndex) const;
    double GetDoubleField(int aIndex) const;
    QString GetStrField(int aIndex) const;
    bool GetIsFieldNULL(int aIndex) const;
    Integer FieldInt(int aIndex) const { return GetIntField(aIndex); }
    Cardinal FieldCrd(int aIndex) const { return GetCardinalField(aIndex); }
    double FieldDbl(int aIndex) const { return GetDoubleField(aIndex); }
    QString FieldStr(int aIndex) const { return GetStrField(aIndex); }
    bool FieldNULL(int aIndex) const { return GetIsFieldNULL(aIndex); }
    // The 0-based index of the first column with exactly that name; -1 when absent or when
    // the cursor was not made by Open.
    int GetFieldIndex(const QString &aFieldName) const;
    int FieldIndex(const QString &aFieldName) const { return GetFieldIndex(aFieldName); }
    // Writes a binary value to the stream and rewinds it; false for any other value.
    bool SaveToStream(int aIndex, QIODevice &aStream) const;

    // The 1-based number of the current row; -1 without rows read, -2 before the first row,
    // -3 after the last. Setting it moves there; raises "Dataset closed" without rows read and
    // an error for a number outside the rows.
    int GetRecNo() const;
    void SetRecNo(int aValue);
    int GetRecordCount() const;
    // Searches for the first row meeting "COLUMN op value" (op one of = <> < > <= >= LIKE; the
    // value a number or a text in single quotes; LIKE takes "%" and "*" as wildcards; text
    // is compared without regard to case): from the first row forwards, or from the last row
    // backwards. The found row becomes the current one and its 0-based number is returned;
    // otherwise the cursor stands past the end (or before the start) and aDefValue comes back.
    int FindRecNo(const QString &aCriteria, bool aFromBegining, int aDefValue);
    // The 0-based number of the row whose two named columns hold the two values (searching
    // forwards or backwards); aDefValue when there is none.
    int FindRecNo2IntFld(int aField1Val, int aField2Val, const QString &aFileld1Name, const QString &aFileld2Name, bool aFromBegining, int aDefValue);

private:
    const QVariant *Value(int aIndex) const;
    void Release() noexcept;

    bool FActive = false;
    std::shared_ptr<TDBRecordSet> Fm_adoRecordSet;
    int FPosition = 0; // 0-based current row; FRowCount past the end, -1 before the start
    TADOSimpleBridge *FOwner;
    UInt64 FStartTime = 0;
    UInt64 FSQLRequestDoneTime = 0;
    UInt64 FSQLDoneTime = 0;
    QString FLastSQL;
};
