/*
 * Looks after the signed-in user's history database: one process-wide lock for it, the upgrade of
 * older files, and the passing of the open connection to the parts of the program that use it. At
 * a change of user a new bridge is made and opened, the upgrade adds missing tables, columns and
 * indexes under the lock, and the bridge then goes to the registered owners stage by stage. Long
 * batches cooperate with other threads through a count of waiters kept beside the mutex, which
 * tells them when to commit and step aside. The order matters throughout: the upgrade runs before
 * owners get the bridge, and the old bridge is freed after the last of them has let go of it.
 */
#include "ZUD/Catalog/UnitHistory.h"

#include "SDK/AppPaths.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/uDB.h"
#include "TCPClient/MsgsIDStorage.h"
#include "ZUD/Catalog/UnitCatalogClient.h"

#include "platform/Messages.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

#include <span>

// Stands outside any namespace because Q_INIT_RESOURCE declares the resource's initialiser at
// global scope; inside the unnamed namespace below it would not link.
static void InitHistorySqlResource()
{
    Q_INIT_RESOURCE(CatalogSql);
}

namespace {

// A mutex cannot tell whether anyone is queuing for it, so the count is kept beside it. It is
// atomic because it is read without holding the lock.
struct THistoryLock
{
    std::recursive_mutex Mutex;
    std::atomic<int> Waiters{0};
};

// The static is built on first use, and the language makes that safe when two threads arrive
// together, so the lock can be taken however early in the run.
THistoryLock &HistoryLock()
{
    static THistoryLock lock; // static: lock
    return lock;
}

} // namespace

// A thread that blocks on this mutex directly is not counted as a waiter, so a running batch will
// not step aside for it; LockHistoryDB is the way that counts.
std::recursive_mutex &HistoryDBLock()
{
    return HistoryLock().Mutex;
}

// The first try succeeds at once when the lock is free or already held by this thread, since the
// mutex is recursive; such calls are neither counted nor timed. Only a thread that really has to
// queue goes on to the counted wait.
std::unique_lock<std::recursive_mutex> LockHistoryDB()
{
    THistoryLock &h = HistoryLock();
    std::unique_lock<std::recursive_mutex> lock(h.Mutex, std::try_to_lock);
    if (lock.owns_lock())
        return lock;
    QElapsedTimer waited;
    waited.start();
    // Counted before blocking and uncounted only once the lock is held. LetWaitersIn relies on
    // this: a count of zero means that the counted waiters have got in, not merely that they woke
    // up.
    h.Waiters.fetch_add(1);
    lock.lock();
    h.Waiters.fetch_sub(1);
    const qint64 ms = waited.elapsed();
    if (ms >= 16 && IsMainThread())
        Log(QStringLiteral("THistoryDatabase: the main thread waited %1 ms for the history lock").arg(ms));
    return lock;
}

int HistoryDBWaiters()
{
    return HistoryLock().Waiters.load();
}

// Does nothing when nobody waits. The unlock gives up one level of the recursive lock, so the
// caller must not hold it further out: the waiters would stay blocked and the loop would run for
// its whole aMs.
void THistoryDBGuard::LetWaitersIn(int aMs)
{
    if (HistoryDBWaiters() <= 0)
        return;
    FGuard.unlock();
    // A waiter stops counting once it holds the lock; this thread queues behind the last one
    // (the lock is not fair: taken back at once, it could leave one of them waiting).
    QElapsedTimer t;
    t.start();
    while (HistoryDBWaiters() > 0 && t.elapsed() < aMs)
        std::this_thread::yield();
    // aMs limits only the yielding above. Taking the lock back can last longer, for as long as the
    // thread that got in keeps it. On return the lock is held again in either case.
    FGuard.lock();
}

// The caller already holds the lock through aGuard. If the transaction cannot be started, FOpen is
// false and Due never asks for a hand-over, so the batch runs through in one go.
THistoryDBSlices::THistoryDBSlices(THistoryDBGuard &aGuard, TADOSimpleBridge *aBridge, int aSliceMs)
    : FGuard(aGuard), FBridge(aBridge), FSliceMs(aSliceMs), FOpen(aBridge->StartTransaction())
{
    FPart.start();
}

// A batch is cut only when someone is waiting and the part has lasted long enough. With a slice of
// 50 ms and a waiter arriving at 10 ms, the first check at or after 50 ms says yes; with no waiter
// the batch stays one transaction however long it takes.
bool THistoryDBSlices::Due() const
{
    return FOpen && HistoryDBWaiters() > 0 && FPart.elapsed() >= FSliceMs;
}

// The commit comes before the lock is released, or another thread would work on this bridge inside
// the half-done transaction. aGoOn is asked with the lock held again, because the waiters may have
// changed what the batch relies on; if it says no, the function returns false with no transaction
// open and the caller must stop.
bool THistoryDBSlices::HandOver(const std::function<bool()> &aGoOn)
{
    if (!FBridge->CommitTransaction())
        Log(QStringLiteral("THistoryDatabase: a part of a batch was not stored: ") + FBridge->LastError());
    FOpen = false;
    FGuard.LetWaitersIn();
    if (!aGoOn())
        return false;
    FOpen = FBridge->StartTransaction();
    FPart.restart();
    return true;
}

// Gives for each position the smallest time from there to the end, filled from the back. {5, 9, 3,
// 7} becomes {3, 3, 3, 7, max}. The extra last entry is the largest Cardinal, so "nothing left"
// compares later than any real time, and an empty input gives just that entry.
std::vector<Cardinal> EarliestFromEachOn(const std::vector<Cardinal> &aTimes)
{
    std::vector<Cardinal> earliest(aTimes.size() + 1, std::numeric_limits<Cardinal>::max());
    // The index is unsigned: it is tested and then lowered, so the body sees size-1 down to 0 and
    // an empty list does not wrap round.
    for (size_t i = aTimes.size(); i-- > 0;)
        earliest[i] = std::min(earliest[i + 1], aTimes[i]);
    return earliest;
}

namespace {

const QString kScriptName = QStringLiteral("SQL_HISTORY");
// The journal's length (pages) at which the history is folded: the engine's own default.
constexpr int kHistoryFoldPages = 1000;
// The history database's page cache, in KiB.
constexpr int kHistoryCacheKiB = 16384;

// Both places that make a bridge, the constructor and OnUserChanged, call this before the file is
// opened; a bridge made elsewhere would need it too.
void SetUpHistoryBridge(TADOSimpleBridge &aBridge)
{
    aBridge.SetSqlResName(kScriptName);
    // Messages are stored on the main thread as they come: the journal is folded beside it,
    // at the length the engine would fold it on the committing thread, so that a delivery
    // never waits there for the disk.
    aBridge.SetFoldInBackground(kHistoryFoldPages);
}

// Runs a statement whose failure is expected now and then (a table or index already there).
int Exec(TADOSimpleBridge *aBridge, const QString &aSQL, const TSQLParams &aParams = {})
{
    // The flag is there because ExecuteSQLC asks for it and is then dropped. The returned number
    // is what counts: SetHistoryDBVersion reads 0 as "no row was changed".
    bool duplicate = false;
    return aBridge->ExecuteSQLC(aSQL, duplicate, aParams);
}

// The upgrade also uses this to test for a whole table, by naming one of its columns: a table
// whose probe column is not found is taken as absent and gets a CREATE TABLE.
bool Missing(TADOSimpleBridge *aBridge, const QString &aTable, const QString &aColumn)
{
    return !aBridge->ColumnExist(aTable, aColumn);
}

// Reads every row of a query as integers of the named columns.
std::vector<std::vector<Integer>> IntRows(TADOSimpleBridge *aBridge, const QString &aSQL, const QStringList &aColumns)
{
    // Rows are collected in memory so that the select is finished before the caller loops over
    // them and writes to the same database. Being declared outside the try, the rows read before
    // an exception are still returned.
    std::vector<std::vector<Integer>> rows;
    try {
        TBridgeSelect sel(aBridge);
        sel.Open(aSQL);
        std::vector<int> index;
        for (const QString &c : aColumns)
            index.push_back(sel.FieldIndex(c));
        for (; !sel.Eof(); sel.MoveNext()) {
            std::vector<Integer> row;
            // A column that the result does not have reads as 0 instead of stopping the upgrade.
            for (int i : index)
                row.push_back(i >= 0 ? sel.FieldInt(i) : 0);
            rows.push_back(std::move(row));
        }
    } catch (const std::exception &) {
        LogException(QStringLiteral("IntRows"), std::current_exception());
    }
    return rows;
}

// A table that old files may lack; made without a key constraint, it gets a unique index
// in its place.
struct TOldKeyedTable
{
    // Column is the probe for Missing; Create and Index are run in that order when the probe
    // fails.
    const char *Table, *Column, *Create, *Index;
};

// Handled before the forum list is upgraded; the second array follows after it.
const TOldKeyedTable kOldKeyedTables[] = {
    {"SEROBJ", "SO_ID",
     "CREATE TABLE SEROBJ (SO_ID INTEGER NOT NULL, SO_FLAG INTEGER, SO_SERMOD INTEGER, SO_LOCMOD INTEGER, SO_SERCNT TEXT)",
     "CREATE UNIQUE INDEX SEROBJ_INDEX ON SEROBJ (SO_ID ASC)"},
    {"FORUM_READ_I", "FRI_SERID",
     "CREATE TABLE FORUM_READ_I (FRI_SERID INTEGER NOT NULL, FRI_NUMID INTEGER NOT NULL, FRI_STATUS INTEGER, FRI_DATE INTEGER)",
     "CREATE UNIQUE INDEX FORUM_READ_I_INDEX ON FORUM_READ_I (FRI_SERID, FRI_NUMID)"},
};

// The unique index decides what counts as a duplicate: NOTES takes one row per NT_ID, while
// NOTE_ARCHIVE takes the same note again under another NT_DATEARCH.
const TOldKeyedTable kOldLaterKeyedTables[] = {
    {"NOTES", "NT_ID",
     "CREATE TABLE NOTES (NT_ID INTEGER NOT NULL, NT_DATEADD INTEGER, NT_DATEMOD INTEGER, NT_STATE INTEGER, "
     "NT_CNTTYPE INTEGER, NT_SIZE INTEGER, NT_NAME VARCHAR(255), NT_LOC_SETTINGS TEXT, NT_CONTENT TEXT)",
     "CREATE UNIQUE INDEX NOTES_INDEX ON NOTES (NT_ID)"},
    {"NOTE_ARCHIVE", "NT_ID",
     "CREATE TABLE NOTE_ARCHIVE (NT_ID INTEGER NOT NULL, NT_DATEARCH INTEGER, NT_DATEMOD INTEGER, NT_STATE INTEGER, "
     "NT_CNTTYPE INTEGER, NT_SIZE INTEGER, NT_NAME VARCHAR(255), NT_LOC_SETTINGS TEXT, NT_CONTENT TEXT)",
     "CREATE UNIQUE INDEX NOTE_ARCHIVEKEYS_INDEX ON NOTE_ARCHIVE (NT_ID, NT_DATEARCH)"},
    {"SYNCHISTORY", "SH_SER_ID",
     "CREATE TABLE SYNCHISTORY (SH_SER_ID INTEGER NOT NULL, SH_NUM_ID INTEGER NOT NULL, SH_LOCID INTEGER, "
     "SH_MSGBASETYPE INTEGER, SH_MSGTYPE INTEGER, SH_QTTYPE INTEGER, SH_DATE INTEGER, SH_OWN INTEGER, SH_TAG INTEGER)",
     "CREATE UNIQUE INDEX SYNCHISTORY_INDEX ON SYNCHISTORY (SH_SER_ID, SH_NUM_ID)"},
    {"COMMENTS", "CM_SER_ID",
     "CREATE TABLE COMMENTS (CM_SER_ID INTEGER NOT NULL, CM_NUM_ID INTEGER NOT NULL, CM_ELID INTEGER NOT NULL, "
     "CM_CATID INTEGER NOT NULL, CM_SYSID INTEGER, CM_STATE INTEGER, CM_DATE INTEGER, CM_DATEMOD INTEGER, "
     "CM_CONTENT TEXT, CM_DELSERID INTEGER, CM_DELNUMID INTEGER)",
     "CREATE UNIQUE INDEX COMMENTS_INDEX ON COMMENTS (CM_SER_ID, CM_NUM_ID, CM_ELID, CM_CATID)"},
    {"UNKNOWNMSGS", "UN_SER_ID",
     "CREATE TABLE UNKNOWNMSGS (UN_SER_ID INTEGER NOT NULL, UN_NUM_ID INTEGER NOT NULL, UN_TYPE INTEGER, "
     "UN_SENDER INTEGER, UN_DATE INTEGER, UN_TTL INTEGER, UN_QTTYPE INTEGER, UN_CONTENTB64 TEXT)",
     "CREATE UNIQUE INDEX UNKNOWNMSG_INDEX ON UNKNOWNMSGS (UN_SER_ID, UN_NUM_ID)"},
    {"LOCMSG", "LC_ELID",
     "CREATE TABLE LOCMSG (LC_ELID INTEGER NOT NULL, LC_CATID INTEGER NOT NULL, LC_KEY INTEGER NOT NULL, "
     "LC_CONTENT MEMO, LC_STATUS INTEGER)",
     "CREATE UNIQUE INDEX LOCMSG_INDEX ON LOCMSG (LC_ELID, LC_CATID, LC_KEY)"},
};

// The index is made only together with its table; a table that is already there is left as it is.
void CreateMissingKeyedTables(TADOSimpleBridge *b, std::span<const TOldKeyedTable> aTables)
{
    for (const auto &t : aTables)
        if (Missing(b, t.Table, t.Column)) {
            Exec(b, t.Create);
            Exec(b, t.Index);
        }
}

// The ROOT_SERID and ROOT_NUMID columns have to come first, since the UPDATE in the INCREMENT_ID
// step names them. Every step tests for its own column, so a second pass over the same file
// changes nothing.
void UpgradeOldForumList(TADOSimpleBridge *b)
{
    if (Missing(b, "FORUM_MESGLIST", "ROOT_SERID"))
        Exec(b, "alter table FORUM_MESGLIST ADD COLUMN ROOT_SERID integer null");
    if (Missing(b, "FORUM_MESGLIST", "ROOT_NUMID"))
        Exec(b, "alter table FORUM_MESGLIST ADD COLUMN ROOT_NUMID integer null");
    if (Missing(b, "FORUM_MESGLIST", "INCREMENT_ID")) {
        Exec(b, "UPDATE FORUM_MESGLIST SET ROOT_SERID=MSG_SERID, ROOT_NUMID=MSG_NUMID WHERE ROOT_SERID=0 AND ROOT_NUMID=0");
        Exec(b, "alter table FORUM_MESGLIST ADD COLUMN INCREMENT_ID integer null");
    }
    if (Missing(b, "FORUM_MESGLIST", "OPERATION_INCREMENT_ID"))
        Exec(b, "alter table FORUM_MESGLIST ADD COLUMN OPERATION_INCREMENT_ID integer null");
    if (Missing(b, "FORUM_MESGLIST", "FORUM_CAT_ID")) {
        // The value goes to the rows present at this moment. Later passes find the column and do
        // not overwrite what was stored since.
        Exec(b, "alter table FORUM_MESGLIST ADD COLUMN FORUM_CAT_ID integer null");
        Exec(b, "UPDATE FORUM_MESGLIST SET FORUM_CAT_ID=9");
    }
}

void UpgradeOldCallList(TADOSimpleBridge *b)
{
    // An existing call list gets its two state columns filled with 0; a newly made one has them
    // from the start and is empty, so it needs no filling.
    if (!Missing(b, "SIPCALLS", "SC_ID")) {
        if (Missing(b, "SIPCALLS", "SC_SYNCSTATE")) {
            Exec(b, "alter table SIPCALLS ADD COLUMN SC_SYNCSTATE integer null");
            Exec(b, "UPDATE SIPCALLS SET SC_SYNCSTATE=0");
        }
        if (Missing(b, "SIPCALLS", "SC_SENDSTATE")) {
            Exec(b, "alter table SIPCALLS ADD COLUMN SC_SENDSTATE integer null");
            Exec(b, "UPDATE SIPCALLS SET SC_SENDSTATE=0");
        }
    } else {
        Exec(b, "CREATE TABLE SIPCALLS (SC_ID INTEGER NOT NULL, SC_ELID INTEGER, SC_CATID INTEGER, SC_OUT1 INTEGER, "
                "SC_STATUS INTEGER, SC_DATE INTEGER, SC_DURATION INTEGER, SC_NAME VARCHAR(255), SC_NUMBER VARCHAR(255), "
                "SC_NUMBER7 VARCHAR(255), SC_SYNCSTATE INTEGER, SC_SENDSTATE INTEGER)");
        Exec(b, "CREATE UNIQUE INDEX SIPCALLS_INDEX ON SIPCALLS (SC_ID)");
    }
}

// The server status of messages, and the unread lists filled from it.
void UpgradeOldMessageTables(TADOSimpleBridge *b, Cardinal aCurrentUserID)
{
    // Must run before the unread lists are built, which select MSG_SERSTATUS<2. In a file without
    // the column every old message gets 2, so the selects find none of them and the whole past
    // history does not turn up as unread.
    if (Missing(b, "MSGS", "MSG_SERSTATUS")) {
        Exec(b, "alter table MSGS ADD COLUMN MSG_SERSTATUS integer null");
        Exec(b, "alter table MSGS ADD COLUMN MSG_SERMODSTATUS integer null");
        Exec(b, "UPDATE MSGS SET MSG_SERSTATUS=2");
    }
    if (Missing(b, "MSGS_UNREAD", "MSG_SER_ID")) {
        Exec(b, "CREATE TABLE MSGS_UNREAD (MSG_SER_ID INTEGER NOT NULL, MSG_NUM_ID INTEGER NOT NULL, USER_ID INTEGER, "
                "MSG_DATE INTEGER, CONSTRAINT MSGS_UNREADKEYS PRIMARY KEY (MSG_SER_ID, MSG_NUM_ID))");
        Exec(b, "CREATE INDEX MSGS_UNREAD_USER_INDEX ON MSGS_UNREAD (USER_ID)");
        Exec(b, "CREATE INDEX MSGS_UNREAD_DATE_INDEX ON MSGS_UNREAD (MSG_DATE)");
        // Done once, when the table is made. A row of direction 1 with status 0 or 1 is copied;
        // one with status 2 is not.
        for (const auto &r : IntRows(b, "SELECT * FROM MSGS WHERE MSG_DIRECTION=1 AND MSG_SERSTATUS<2",
                                     {"MSG_SER_ID", "MSG_NUM_ID", "USER_ID", "MSG_DATE"}))
            Exec(b, "INSERT INTO MSGS_UNREAD (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DATE) VALUES(?, ?, ?, ?)",
                 {r[0], r[1], r[2], r[3]});
    }
    if (Missing(b, "MSGS_UNREAD_BY_OTHERS", "MSG_UBO_SER_ID")) {
        Exec(b, "CREATE TABLE MSGS_UNREAD_BY_OTHERS (MSG_UBO_SER_ID INTEGER NOT NULL, MSG_UBO_NUM_ID INTEGER NOT NULL, "
                "USER_UBO_ID INTEGER, MSG_UBO_DATE INTEGER, MSG_UBO_STATUS INTEGER, "
                "CONSTRAINT MSGS_UNREAD_BY_OTHERS_KEYS PRIMARY KEY (MSG_UBO_SER_ID, MSG_UBO_NUM_ID))");
        Exec(b, "CREATE INDEX MSGS_UNREAD_BY_OTHERS_USER_INDEX ON MSGS_UNREAD_BY_OTHERS (USER_UBO_ID)");
        Exec(b, "CREATE INDEX MSGS_UNREAD_BY_OTHERS_DATE_INDEX ON MSGS_UNREAD_BY_OTHERS (MSG_UBO_DATE)");
        // Rows whose USER_ID is the signed-in user are left out, so a conversation with oneself
        // does not count as unread by others.
        const QString sql = QStringLiteral("SELECT * FROM MSGS WHERE USER_ID<>%1 AND MSG_DIRECTION=2 AND MSG_SERSTATUS<2")
                                .arg(static_cast<Integer>(aCurrentUserID));
        for (const auto &r : IntRows(b, sql, {"MSG_SER_ID", "MSG_NUM_ID", "USER_ID", "MSG_DATE", "MSG_SERSTATUS"}))
            Exec(b, "INSERT INTO MSGS_UNREAD_BY_OTHERS (MSG_UBO_SER_ID, MSG_UBO_NUM_ID, USER_UBO_ID, MSG_UBO_DATE, "
                    "MSG_UBO_STATUS) VALUES(?, ?, ?, ?, ?)",
                 {r[0], r[1], r[2], r[3], r[4]});
    }
    // For files whose table was made without the status. A table created just above already has
    // the column and skips this. The status is looked up in MSGS by both halves of the message id.
    if (Missing(b, "MSGS_UNREAD_BY_OTHERS", "MSG_UBO_STATUS")) {
        Exec(b, "alter table MSGS_UNREAD_BY_OTHERS ADD COLUMN MSG_UBO_STATUS integer null");
        for (const auto &r : IntRows(b,
                                     "SELECT MSGS.MSG_SER_ID, MSGS.MSG_NUM_ID, MSGS.MSG_SERSTATUS FROM MSGS,MSGS_UNREAD_BY_OTHERS "
                                     "WHERE MSGS.MSG_SER_ID=MSGS_UNREAD_BY_OTHERS.MSG_UBO_SER_ID AND "
                                     "MSGS.MSG_NUM_ID=MSGS_UNREAD_BY_OTHERS.MSG_UBO_NUM_ID",
                                     {"MSG_SER_ID", "MSG_NUM_ID", "MSG_SERSTATUS"}))
            Exec(b, "UPDATE MSGS_UNREAD_BY_OTHERS SET MSG_UBO_STATUS=? WHERE MSG_UBO_SER_ID=? AND MSG_UBO_NUM_ID=?",
                 {r[2], r[0], r[1]});
    }
}

// The old-file pass: tables and columns that files before version 3 may lack.
void UpgradeOldFile(TADOSimpleBridge *b, Cardinal aCurrentUserID, TADOSimpleBridge *aCatalogBridge)
{
    // The phones are copied only when the table had to be made, so a list the user already has
    // here is not mixed with the catalogue's again.
    if (Missing(b, "PHONES", "PH_IID")) {
        Exec(b, "CREATE TABLE PHONES (PH_IID INTEGER NOT NULL, PH_ELID INTEGER NOT NULL, PH_CATID INTEGER NOT NULL, "
                "PH_TYPE INTEGER, PH_DELST INTEGER, PH_NUMB VARCHAR(255), PH_NUMB7 VARCHAR(255), "
                "CONSTRAINT PHONESKEYS PRIMARY KEY (PH_IID, PH_ELID, PH_CATID))");
        CopyPhonesFromCatalogDB(b, aCatalogBridge);
    }
    CreateMissingKeyedTables(b, kOldKeyedTables);
    UpgradeOldForumList(b);
    CreateMissingKeyedTables(b, kOldLaterKeyedTables);
    UpgradeOldCallList(b);
    if (Missing(b, "FORUM_EDITEDMESG", "INCREMENT_ID"))
        Exec(b, "CREATE TABLE FORUM_EDITEDMESG (INCREMENT_ID INTEGER NOT NULL, MSG_SERID INTEGER NOT NULL, "
                "MSG_NUMID INTEGER NOT NULL, MSG_NEWSERID INTEGER NOT NULL, MSG_NEWNUMID INTEGER NOT NULL, "
                "MSG_CURRSERID INTEGER, MSG_CURRNUMID INTEGER, SENDER_ID INTEGER, MSG_DATE INTEGER, "
                "MSG_SUBJ VARCHAR(255) NOT NULL, MSG_TEXT MEMO, "
                "CONSTRAINT FORUM_EDITEDMESGKEYS PRIMARY KEY (INCREMENT_ID, MSG_SERID, MSG_NUMID))");
    UpgradeOldMessageTables(b, aCurrentUserID);
    if (Missing(b, "ONLINE_OBJ_HISTORY", "OO_ID"))
        Exec(b, "CREATE TABLE ONLINE_OBJ_HISTORY (OO_ID INTEGER NOT NULL, OO_MOD INTEGER, OO_CNT TEXT)");
    if (Missing(b, "ONLINE_OBJ_VALUES_HISTORY", "OOV_OBJID")) {
        Exec(b, "CREATE TABLE ONLINE_OBJ_VALUES_HISTORY (OOV_OBJID INTEGER NOT NULL, OOV_DATEMOD INTEGER, OOV_NAME TEXT, "
                "OOV_ACTIONTYPE INTEGER, OOV_CONTENT TEXT)");
        Exec(b, "CREATE INDEX ONLINE_OBJ_VALUES_NAME_INDEX ON ONLINE_OBJ_VALUES_HISTORY (OOV_NAME)");
    }
    // What SEROBJ held before the upgrade is dropped. The table is known to have been seen to by
    // CreateMissingKeyedTables above, so it needs no test, unlike the next two, which this pass
    // does not create.
    Exec(b, "DELETE FROM SEROBJ");
    if (!Missing(b, "UCBMSG", QString()))
        Exec(b, "DELETE FROM UCBMSG");
    if (!Missing(b, "INFOMSG", QString()))
        Exec(b, "DELETE FROM INFOMSG WHERE IM_TYPE=50");
}

// Runs for any version other than the current one, after the old-file pass where that applies,
// since it alters MSGS and FORUM_MESGLIST and expects their older columns to be in place.
void UpgradeRecent(TADOSimpleBridge *b)
{
    if (Missing(b, "FORUM_MESGLIST", "WEB_MATERIAL_ID")) {
        bool duplicate = false;
        // A result of 0 does not prove a failure, because ALTER TABLE changes no rows. The column
        // is looked for again, and only if it is still absent is the error logged.
        if (b->ExecuteSQLC("alter table FORUM_MESGLIST ADD COLUMN WEB_MATERIAL_ID integer null", duplicate) == 0 &&
            Missing(b, "FORUM_MESGLIST", "WEB_MATERIAL_ID"))
            Log(QStringLiteral("alter table FORUM_MESGLIST ADD COLUMN WEB_MATERIAL_ID..... EXCEPTION: ") + b->LastError());
    }
    if (Missing(b, "MSGS", "INCREMENT_ID")) {
        Exec(b, "alter table MSGS ADD COLUMN INCREMENT_ID integer null");
        Exec(b, "alter table MSGS ADD COLUMN OPERATION_INCREMENT_ID integer null");
    }
    if (Missing(b, "LAST_MSGS", "USER_ID"))
        Exec(b, "CREATE TABLE LAST_MSGS (USER_ID INTEGER, MSG_DIRECTION INTEGER, MSG_DATE INTEGER, MSG_CONTENT MEMO, "
                "MSG_SERSTATUS INTEGER, INCREMENT_ID INTEGER, OPERATION_INCREMENT_ID INTEGER, "
                "CONSTRAINT LASTMSGKEYS PRIMARY KEY (USER_ID))");
    // Made only where missing: a statement that fails is logged as a failure at every open.
    static const std::pair<const char *, const char *> kIndexes[] = {
        {"MSGS_BY_DATE_ASC_INDEX", "ON MSGS (MSG_DATE, MSG_NUM_ID)"},
        {"MSGS_BY_DATE_DESC_INDEX", "ON MSGS (MSG_DATE DESC, MSG_NUM_ID DESC)"},
        {"FORUM_MESGLIST_FORUM_ID_INDEX", "ON FORUM_MESGLIST (FORUM_ID ASC)"},
        {"FORUM_MESGLIST_FORUM_CAT_ID_INDEX", "ON FORUM_MESGLIST (FORUM_CAT_ID ASC)"},
        {"FORUM_MESGLIST_BY_DATEADD_ASC_INDEX", "ON FORUM_MESGLIST (MSG_DATE_BEG, MSG_NUMID)"},
        {"FORUM_MESGLIST_BY_DATEADD_DESC_INDEX", "ON FORUM_MESGLIST (MSG_DATE_BEG DESC, MSG_NUMID DESC)"},
    };
    for (const auto &[name, on] : kIndexes)
        Exec(b, QStringLiteral("CREATE INDEX IF NOT EXISTS %1   %2").arg(QLatin1String(name), QLatin1String(on)));
}

} // namespace

// An unopened database and a file without the version row both give 0, which UpgradeHistoryDB
// treats as older than version 3 and so puts through every step.
int GetHistoryDBVersion(TADOSimpleBridge *aBridge)
{
    if (!TADOSimpleBridge::GetIsOpened(aBridge))
        return 0;
    return aBridge->ExecuteGetOneInt(QStringLiteral("SELECT SYS_VALUE FROM SYSTEMDB WHERE SYS_ID=0"), 0);
}

void SetHistoryDBVersion(TADOSimpleBridge *aBridge)
{
    if (!TADOSimpleBridge::GetIsOpened(aBridge))
        return;
    // Local clock read as if it were UTC.
    const QDateTime local = QDateTime::currentDateTime();
    // At UTC+3, 12:00 local time is 09:00 UTC; adding the offset of 10800 s gives the number that
    // reads as 12:00 in UTC.
    const qint64 now = local.toSecsSinceEpoch() + local.offsetFromUtc();
    // The row is updated if it is there and inserted if nothing was changed. The INSERT names no
    // columns, so it depends on SYSTEMDB having exactly four, in this order.
    if (Exec(aBridge, "UPDATE SYSTEMDB SET SYS_VALUE=?, SYS_Date=? WHERE SYS_ID=0", {HISTORY_DB_VERSION, now}) == 0)
        Exec(aBridge, "INSERT INTO SYSTEMDB VALUES(0, ?, ?, NULL)", {HISTORY_DB_VERSION, now});
}

// A file below version 3 gets both passes, a later but outdated one only UpgradeRecent, and a
// current one just the indexes at the end. A file from a newer version also goes through
// UpgradeRecent, but its number is not lowered. The lock is held for the whole upgrade.
void UpgradeHistoryDB(TADOSimpleBridge *aBridge, Cardinal aCurrentUserID, TADOSimpleBridge *aCatalogBridge)
{
    if (!TADOSimpleBridge::GetIsOpened(aBridge))
        return;
    THistoryDBGuard guard;
    // Read once, before anything changes, so that the decisions below all rest on the version the
    // file had when it was opened.
    const int v = GetHistoryDBVersion(aBridge);
    try {
        if (v < 3)
            UpgradeOldFile(aBridge, aCurrentUserID, aCatalogBridge);
        if (v != HISTORY_DB_VERSION)
            UpgradeRecent(aBridge);
    } catch (const std::exception &e) {
        Log(QStringLiteral("UpgradeHistoryDB: ") + QString::fromUtf8(e.what()));
    }
    if (v < HISTORY_DB_VERSION)
        SetHistoryDBVersion(aBridge);
    // A conversation is read in its order (date, number, server id) a screen at a time; at
    // every open, whatever the version, since files of this version were written without it.
    Exec(aBridge, "CREATE INDEX IF NOT EXISTS MSGS_USER_ORDER_INDEX ON MSGS (USER_ID, MSG_DATE, MSG_NUM_ID, MSG_SER_ID)");
    // An open conversation reads the rows of its person changed since it last looked.
    Exec(aBridge, "CREATE INDEX IF NOT EXISTS MSGS_USER_OPINC_INDEX ON MSGS (USER_ID, OPERATION_INCREMENT_ID)");
    // The history request after a start reaches back to the oldest row handed over and not
    // confirmed; only unsent rows are indexed, so received ones cost it nothing.
    Exec(aBridge, "CREATE INDEX IF NOT EXISTS MSGS_UNSENT_INDEX ON MSGS (MSG_SERSTATUS, MSG_SERMODSTATUS) WHERE MSG_SER_ID=0");
}

// The catalogue is only read. Rows go in through Exec, where a refused duplicate is an expected
// outcome, so copying a second time keeps the rows that are already there. Nothing is copied when
// either database is closed or the catalogue has no such table.
void CopyPhonesFromCatalogDB(TADOSimpleBridge *aHistory, TADOSimpleBridge *aCatalog)
{
    if (!TADOSimpleBridge::GetIsOpened(aHistory) || !TADOSimpleBridge::GetIsOpened(aCatalog) ||
        !aCatalog->ColumnExist(QStringLiteral("PHONES"), QStringLiteral("PH_IID")))
        return;
    try {
        TBridgeSelect sel(aCatalog);
        sel.Open(QStringLiteral("SELECT PH_IID, PH_ELID, PH_CATID, PH_TYPE, PH_DELST, PH_NUMB, PH_NUMB7 FROM PHONES"));
        for (; !sel.Eof(); sel.MoveNext())
            Exec(aHistory,
                 "INSERT INTO PHONES (PH_IID, PH_ELID, PH_CATID, PH_TYPE, PH_DELST, PH_NUMB, PH_NUMB7) VALUES(?, ?, ?, ?, ?, ?, ?)",
                 {sel.FieldInt(0), sel.FieldInt(1), sel.FieldInt(2), sel.FieldInt(3), sel.FieldInt(4), sel.FieldStr(5),
                  sel.FieldStr(6)});
    } catch (const std::exception &e) {
        Log(QStringLiteral("CopyPhonesFromCatalogDB: ") + QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- the database object

bool IsHistoryDBOpened()
{
    return TADOSimpleBridge::GetIsOpened(GetHistoryDBBridge());
}

// Ask again for each use instead of keeping the pointer: OnUserChanged may replace the bridge and
// free the old one.
TADOSimpleBridge *GetHistoryDBBridge()
{
    // Without the foundation services there is no database to ask.
    try {
        return GetHistoryDB()->Bridge();
    } catch (...) {
        return nullptr;
    }
}

// The object starts with a bridge that has no file, so FADOBridge is not null before the first
// user signs in. It is registered with GetHistoryDB only in OnUserChanged. TryOpenDB is a
// replaceable function; an empty one counts as a failed opening.
THistoryDatabase::THistoryDatabase()
{
    InitHistorySqlResource();
    FADOBridge = std::make_unique<TADOSimpleBridge>(QString());
    SetUpHistoryBridge(*FADOBridge);
    FMsgIDStorage = std::make_unique<TMsgsIDStorage>();
    TryOpenDB = [](TADOSimpleBridge &aBridge) { return aBridge.TryOpenDB(false); };
}

// The bridge is a member and is freed after this body, so whoever holds it is told to let go
// first. The shared places are cleared only if they still point at this bridge; one set by
// somebody else stays.
THistoryDatabase::~THistoryDatabase()
{
    if (GetHistoryDB()->Bridge() == FADOBridge.get())
        GetHistoryDB()->SetBridge(nullptr);
    if (CatalogClient) {
        if (CatalogClient->UserBridge() == FADOBridge.get())
            CatalogClient->SetUserBridge(nullptr);
        if (CatalogClient->PhonesBridge() == FADOBridge.get())
            CatalogClient->SetPhonesBridge(nullptr);
    }
    // Owners must still be alive here and must accept nullptr; one that goes earlier has to be
    // taken out with SetOwner(stage, nullptr).
    for (THistoryDBOwner *owner : FOwners)
        if (owner)
            owner->SetHistoryBridge(nullptr);
    FMsgIDStorage->SetBridge(nullptr);
}

// The pointer is kept but not owned, and a second owner for a stage replaces the first.
// Registering does not hand over the current bridge: the owner gets it at the next OnUserChanged.
// A stage out of range is ignored.
void THistoryDatabase::SetOwner(THistoryDBStage aStage, THistoryDBOwner *aOwner)
{
    if (aStage >= 0 && aStage < hdsStageCount)
        FOwners[static_cast<size_t>(aStage)] = aOwner;
}

QString THistoryDatabase::GetHistoryDBFileName() const
{
    return FADOBridge ? FADOBridge->DBFileName() : QString();
}

// Returns false only when the user's file cannot be opened, and then leaves before any owner is
// given a bridge or RM_USER_CHANGED is sent.
bool THistoryDatabase::OnUserChanged(const QString &aUserFolder, Cardinal aUserID, bool aIsDemo)
{
    // Sent with 0 before the swap; the same message follows with the new bridge once the file is
    // open and upgraded. In demo mode the second one does not come.
    SendKYTMessage(RM_DB_READY, 2, 0);
    bool opened = true;
    std::unique_ptr<TADOSimpleBridge> old;
    try {
        if (aIsDemo) {
            // Demo mode keeps the same bridge object and only takes its file name away; it is
            // handed round again below like a new one.
            FMsgIDStorage->SetBridge(nullptr);
            FADOBridge->SetDBFileName(QString());
        } else {
            // The old bridge is held here until the end, because owners keep using its pointer
            // until give reaches them.
            old = std::move(FADOBridge);
            FADOBridge = std::make_unique<TADOSimpleBridge>(QDir(aUserFolder).filePath(QStringLiteral("history.mdb")));
            SetUpHistoryBridge(*FADOBridge);
            // Registered before opening, so code that asks for the history bridge during the
            // opening or the upgrade gets the new one.
            GetHistoryDB()->SetBridge(FADOBridge.get());
            if (CatalogClient)
                CatalogClient->SetPhonesBridge(FADOBridge.get());
            if (!TryOpenDB || !TryOpenDB(*FADOBridge)) {
                Log(QStringLiteral("TFormHistory.OnUserChanged !!! no KYTForm.TryOpenDB => app terminate"));
                // The program ends now; the old bridge is not freed under owners that still
                // hold it, and nobody is handed the unopened one.
                FLastBridge = std::move(old);
                return false;
            }
            {
                FMsgIDStorage->SetBridge(FADOBridge.get());
                // The notes and recent conversations are read again and again (a search
                // reads every note's text): their pages stay in memory between the reads.
                FADOBridge->ExecuteSQL(QStringLiteral("PRAGMA cache_size=-%1").arg(kHistoryCacheKiB));
                TADOSimpleBridge *catalog = CatalogClient ? CatalogClient->DBBridge() : CatalogBridge;
                UpgradeHistoryDB(FADOBridge.get(), aUserID, catalog);
                // A file made anew may already have its PHONES table, in which case the upgrade
                // sees nothing missing and copies nothing, so the phones are fetched here.
                if (FADOBridge->Recreated())
                    CopyPhonesFromCatalogDB(FADOBridge.get(), catalog);
                SendKYTMessage(RM_DB_READY, 2, reinterpret_cast<LPARAM>(FADOBridge.get()));
            }
        }
    } catch (const std::exception &e) {
        Log(QStringLiteral("THistoryDatabase.OnUserChanged: ") + QString::fromUtf8(e.what()));
    }
    if (!FADOBridge) // the new bridge could not be made: the old one stays
        FADOBridge = std::move(old);
    GetHistoryDB()->SetBridge(FADOBridge.get());
    TADOSimpleBridge *bridge = FADOBridge.get();
    // Hands the bridge to the owner of one stage; a stage nobody registered for is skipped.
    auto give = [&](THistoryDBStage aStage) {
        if (THistoryDBOwner *owner = FOwners[static_cast<size_t>(aStage)])
            owner->SetHistoryBridge(bridge);
    };
    if (CatalogClient)
        CatalogClient->SetUserBridge(bridge);
    give(hdsCatalogClient);
    give(hdsMsgController);
    give(hdsBoards);
    // Handlers of this message can count on the catalogue client, the message controller and the
    // boards having the new bridge. Notes, online objects and the later stages still hold the old
    // one at this point, which is why it must not be freed yet.
    SendKYTMessage(RM_USER_CHANGED, aUserID, 0);
    if (FOwners[hdsNotes]) {
        Log(QStringLiteral("notes loading"));
        give(hdsNotes);
        Log(QStringLiteral("notes loaded"));
    }
    Log(QStringLiteral("online objs loading"));
    give(hdsOnlineObjects);
    Log(QStringLiteral("online objs loaded"));
    for (THistoryDBStage s : {hdsDrafts, hdsPictureCache, hdsMarks, hdsPhones, hdsCallBacks, hdsComments, hdsCallHistory, hdsTasks})
        give(s);
    // The old bridge goes last, after every owner holds the new one.
    old.reset();
    return opened;
}
