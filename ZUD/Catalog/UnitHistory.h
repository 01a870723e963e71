#pragma once
// The history database of the signed-in user ("history.mdb" beside his "profile.ini"):
// created from its script "SQL_HISTORY", brought up to date at every open, and handed to
// every controller that keeps tables in it, in a fixed order, whenever the user changes.
//
// Threads: the switch runs on the main thread. The database itself is used from the main
// thread and from worker threads; every statement is serialised by the bridge, and an
// operation made of several statements that must not interleave with another thread's
// takes HistoryDBLock (THistoryDBGuard) around them.
#include "SDK/KYTHandler.h"
#include "platform/WinTypes.h"

#include <QElapsedTimer>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TADOSimpleBridge;
class TBaseCatalogClient;
class TMsgsIDStorage;

// The schema version this program writes.
constexpr int HISTORY_DB_VERSION = 7;
// Bus message RM_DB_READY (SDK/KYTHandler.h) with wParam 2 announces the history database:
// lParam 0 before a switch, the bridge once the file is open and upgraded.

// The one lock of the history database for compound operations, shared by every thread.
std::recursive_mutex &HistoryDBLock();
// Takes the lock; a thread that has to wait for it is counted among the waiters while it
// does, so that a worker holding it for a long batch lets it in between two records. A wait
// of the main thread of 16 ms or more is logged.
std::unique_lock<std::recursive_mutex> LockHistoryDB();
// How many threads wait for the lock now.
int HistoryDBWaiters();

class THistoryDBGuard
{
public:
    THistoryDBGuard() : FGuard(LockHistoryDB()) {}
    // Hands the lock to the threads waiting for it and takes it back once none waits any
    // more (or after aMs). The holder ends its transaction first and holds the lock once only.
    void LetWaitersIn(int aMs = 20);

private:
    std::unique_lock<std::recursive_mutex> FGuard;
};

// The transaction of a long batch under the history lock, cut where another thread waits:
// once a part has held the database for its slice and a thread waits, the part is committed
// and the waiters get in (LetWaitersIn) before the next part begins.
class THistoryDBSlices
{
public:
    // Begins the first part on aBridge, which aGuard holds.
    THistoryDBSlices(THistoryDBGuard &aGuard, TADOSimpleBridge *aBridge, int aSliceMs);
    // Whether a part is open (the bridge began a transaction).
    bool Open() const { return FOpen; }
    // Between two records: a thread waits and the part has held the database for its slice.
    bool Due() const;
    // Commits the part (a failure is logged) and lets the waiters in; then, when aGoOn()
    // says the batch may go on, begins the next part. False when it may not: nothing is open.
    bool HandOver(const std::function<bool()> &aGoOn);

private:
    THistoryDBGuard &FGuard;
    TADOSimpleBridge *FBridge;
    int FSliceMs;
    bool FOpen = false;
    QElapsedTimer FPart;
};

// For the times of a batch's records in their order: at each place, the earliest time from
// there on; the entry after the last is the largest value. A batch asked for again from its
// newest stored time may commit after record i only where entry i + 1 is newer than every
// record stored.
std::vector<Cardinal> EarliestFromEachOn(const std::vector<Cardinal> &aTimes);

// A controller with tables in the history database.
class THistoryDBOwner
{
public:
    virtual ~THistoryDBOwner() = default;
    // The new bridge (may be closed, never null while the database object lives; null when
    // it ends).
    virtual void SetHistoryBridge(TADOSimpleBridge *aBridge) = 0;
};

// The places in the hand-over, in the order the owners receive the bridge. RM_USER_CHANGED
// goes out between the notice boards and the notes.
enum THistoryDBStage : int {
    hdsCatalogClient,
    hdsMsgController,
    hdsBoards,
    hdsNotes,
    hdsOnlineObjects,
    hdsDrafts,
    hdsPictureCache,
    hdsMarks,
    hdsPhones,
    hdsCallBacks,
    hdsComments,
    hdsCallHistory,
    hdsTasks,
    hdsStageCount
};

class THistoryDatabase
{
public:
    THistoryDatabase();
    ~THistoryDatabase();
    THistoryDatabase(const THistoryDatabase &) = delete;
    THistoryDatabase &operator=(const THistoryDatabase &) = delete;

    // Registers (or with nullptr removes) the owner of a place in the hand-over.
    void SetOwner(THistoryDBStage aStage, THistoryDBOwner *aOwner);

    // Switches to a user: aUserFolder is the folder of his settings file. A demo user (or
    // none) gets a closed bridge. False when the file could not be opened (the program
    // should end then); the owners still receive the bridge the object holds.
    bool OnUserChanged(const QString &aUserFolder, Cardinal aUserID, bool aIsDemo);

    // The current bridge; never null.
    TADOSimpleBridge *Bridge() const { return FADOBridge.get(); }
    TMsgsIDStorage *MsgIDStorage() const { return FMsgIDStorage.get(); }
    QString GetHistoryDBFileName() const;

    // Opens the bridge as the shell does (compaction once a day, the repair dialogue); by
    // default a plain open without compaction.
    std::function<bool(TADOSimpleBridge &)> TryOpenDB;
    // The catalogue database's bridge, source of the phones copied into a new file (the
    // catalogue client's when one is set).
    TADOSimpleBridge *CatalogBridge = nullptr;
    // The catalogue client: its store writes phones into the history file, and it keeps
    // the history bridge as its user bridge.
    TBaseCatalogClient *CatalogClient = nullptr;

private:
    std::unique_ptr<TADOSimpleBridge> FADOBridge;
    // The previous bridge after a failed open, freed with this object.
    std::unique_ptr<TADOSimpleBridge> FLastBridge;
    std::unique_ptr<TMsgsIDStorage> FMsgIDStorage;
    std::array<THistoryDBOwner *, hdsStageCount> FOwners{};
};

// The history database the program switched to last (THistoryDatabase publishes its bridge
// at every change of user and takes it back when it ends): whether it is open, and its
// bridge (nullptr while there is none). Code that holds no bridge of its own asks both
// before a statement, under HistoryDBLock when it runs beside the main thread.
bool IsHistoryDBOpened();
TADOSimpleBridge *GetHistoryDBBridge();

// Row 0 of SYSTEMDB; 0 when the bridge is closed or the row is missing.
int GetHistoryDBVersion(TADOSimpleBridge *aBridge);
// Writes the current version (update, or insert when there is no row).
void SetHistoryDBVersion(TADOSimpleBridge *aBridge);
// The upgrade run of an open file; aCurrentUserID fills the list of messages the others
// have not read.
void UpgradeHistoryDB(TADOSimpleBridge *aBridge, Cardinal aCurrentUserID, TADOSimpleBridge *aCatalogBridge);
// Copies the phones of the catalogue database into the history file (rows present stay).
void CopyPhonesFromCatalogDB(TADOSimpleBridge *aHistory, TADOSimpleBridge *aCatalog);
