/*
 * Collects the ids of placeholder elements and turns them into catalogue requests to the server. A
 * reported placeholder goes into a locked list, and a delayed pass on the background queue takes
 * the list, stores each new id in UNKNOWN_ELEMENTS and sends the batch as a group of jobs. The
 * first pass of a session also sends the rows stored earlier, with their dates brought up to date
 * beforehand. When the whole group succeeds, a further background task stamps the rows with the
 * time of the query. The list, its key set and the database file name share FListLock; the dates
 * and counters that cross threads are atomic.
 */
#include "ZUD/Catalog/UnitUnknownElementsHandler.h"

#include "SDK/AppPaths.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/CatalogRcv.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitHistory.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace {

// Placeholders of other catalogues are turned away at each entry point, and again when a batch is
// built, because stored rows may name other catalogues.
constexpr Integer kRequestable[] = {1, 2, 4, 9};
constexpr Integer kDemoUser = 10000;

bool IsRequestable(Integer aCatID)
{
    return std::find(std::begin(kRequestable), std::end(kRequestable), aCatID) != std::end(kRequestable);
}

// Each row of aSQL as its first three whole numbers, read on a read-only connection of its
// own to the catalogue's file. The handler walks every stored request (200,000 of them once
// an organisation tree that large was read before the catalogue came): on the catalogue's
// shared connection the walk held its lock throughout, and the main thread's reads of the
// catalogue waited for it (1.5 s at a start with a million people). Read through the bridge
// when no connection of its own can be opened.
void ReadRequestRows(TADOSimpleBridge *aBridge, const QString &aFile, const QString &aSQL,
                     const std::function<void(const std::array<Integer, 3> &)> &aRow)
{
    // Stays null unless the file was opened, and null is what selects the shared bridge below.
    std::unique_ptr<TSQLiteConnection> own;
    try {
        // Thrown inside the try so that an unknown file and a failed open take the same way: log,
        // then fall back to the bridge.
        if (aFile.isEmpty())
            throw EDatabaseError(QStringLiteral("the file is not known yet"));
        own = std::make_unique<TSQLiteConnection>();
        own->Open(aFile, TSQLiteConnection::omRead);
    } catch (const std::exception &e) {
        Log(QStringLiteral("TUnknownElementsHandler: read through the shared connection: ") + QString::fromUtf8(e.what()));
        // Open may have thrown after the object was made; left in place, it would be taken for a
        // usable connection.
        own.reset();
    }
    if (!own) {
        TBridgeSelect sel(aBridge);
        sel.Execute(aSQL);
        for (; !sel.Eof(); sel.MoveNext())
            aRow({sel.FieldInt(0), sel.FieldInt(1), sel.FieldInt(2)});
        return;
    }
    // An error while reading is not caught here: rows already handed to aRow stay handled, and the
    // callers have their own try blocks.
    own->ReadRows(aSQL, {}, [&](const TSQLiteRow &aStepped) {
        std::array<Integer, 3> row{};
        for (int i = 0; i < 3; ++i) {
            qint64 value = 0;
            // A column that cannot be read as a whole number counts as 0, so a row is passed on
            // with three values in any case.
            row[i] = aStepped.TryInt64(i, value) ? static_cast<Integer>(value) : 0;
        }
        aRow(row);
        return true;
    });
}

} // namespace

TUnknownElementsHandler *AcquireUnknownElementsHandler()
{
    return TCatalogServices::Required().UnknownElements.Acquire();
}

// Does nothing once the services are gone, unlike the acquire, so a late release at shutdown does
// not raise.
void ReleaseUnknownElementsHandler()
{
    if (TCatalogServices *services = TCatalogServices::Current())
        services->UnknownElements.Release();
}

// The services' lock is held for the whole call into the handler, and Queue takes FListLock inside
// it. Code that holds FListLock must therefore not call in here, or the two locks would be taken
// in opposite orders.
void NotifyElementEnsured(TBaseElement *aElement)
{
    TCatalogServices *services = TCatalogServices::Current();
    if (!services)
        return;
    std::lock_guard<std::mutex> g(services->UnknownElements.Lock());
    if (TUnknownElementsHandler *handler = services->UnknownElements.Get())
        handler->doAfterEnsureElementDone(aElement);
}

// Answers false when there are no services or no handler. The lock stays held while the handler
// may query the database.
bool GetIsUnknownElementGlobal(TBaseElement *aElement)
{
    TCatalogServices *services = TCatalogServices::Current();
    if (!services)
        return false;
    std::lock_guard<std::mutex> g(services->UnknownElements.Lock());
    TUnknownElementsHandler *handler = services->UnknownElements.Get();
    return handler && handler->GetIsUnknownElement(aElement);
}

TUnknownElementsHandler::TUnknownElementsHandler() : FKYTEvents(std::make_unique<TKYTEvents>(nullptr))
{
    // Both are asked anew at each use, so a send goes to the session that exists at that moment.
    Session = [] { return OnlineClient(); };
    MainTypeSynced = [] { return IsCatalogMainTypeSynced(); };
    FKYTEvents->SetOnKYTMessage([this](TComponent *aSender, TMessage &aMsg) { OnBus(aSender, aMsg); });
}

TUnknownElementsHandler::~TUnknownElementsHandler()
{
    // Closed before any member goes, because the queued tasks run on this object and use its list,
    // dates and client.
    FTaskGuard.Close();
}

void TUnknownElementsHandler::SetCatalogClient(TBaseCatalogClient *aClient)
{
    FCatalogClient = aClient;
    // A callback set by someone else is kept. Ours captures nothing and looks the handler up
    // through the services, so it stays callable after this handler has gone.
    if (aClient && !aClient->OnUnknownElement)
        aClient->OnUnknownElement = [](TBaseElement *aElement) { NotifyElementEnsured(aElement); };
    CheckDB();
}

// Checked at the start of each step that touches the database, since the client may be unbound or
// its database not open yet.
bool TUnknownElementsHandler::DBReady() const
{
    return FCatalogClient && TADOSimpleBridge::GetIsOpened(FCatalogClient->DBBridge());
}

QString TUnknownElementsHandler::DBFile()
{
    std::lock_guard<std::mutex> g(FListLock);
    return FDBFile;
}

// Id 0 and the demo user's id both count as nobody.
bool TUnknownElementsHandler::RealUser() const
{
    const Integer id = FCatalogClient ? FCatalogClient->CurrentUserID() : 0;
    return id != 0 && id != kDemoUser;
}

// Counts what waits in memory for the next pass; rows already stored in the table are not
// included.
int TUnknownElementsHandler::PendingCount()
{
    std::lock_guard<std::mutex> g(FListLock);
    return static_cast<int>(FRequstUnknownList.size());
}

void TUnknownElementsHandler::Queue(TBaseElement *aElement)
{
    const TKey key{aElement->CatID(), aElement->ElID()};
    // Catalogue 2 with element 5 gives 0x0000000200000005. The casts through 32 unsigned bits keep
    // a negative element id from spreading its sign into the catalogue half.
    const std::uint64_t packed = (std::uint64_t{static_cast<std::uint32_t>(key.CatID)} << 32) | static_cast<std::uint32_t>(key.ElID);
    std::lock_guard<std::mutex> g(FListLock);
    // The set and the list change together under one lock, so a key is in the list exactly when it
    // is in the set.
    if (FQueuedKeys.insert(packed).second)
        FRequstUnknownList.push_back(key);
}

void TUnknownElementsHandler::Schedule(Cardinal aDelayMs)
{
    // The task is made through the guard, which ties it to the life of this object. A pass that
    // finds nothing new simply sends nothing, so scheduling once per placeholder does no harm.
    AddOneQueueTaskPostpone(aDelayMs, FTaskGuard.Task(this, &TUnknownElementsHandler::DoSendUnknowns));
}

void TUnknownElementsHandler::doAfterEnsureElementDone(TBaseElement *aElement)
{
    if (!FCatalogClient)
        return;
    // While the user is changing, the placeholder is kept even though no real user is there yet;
    // SendAllUnknowns checks the user again before it sends.
    if (!FCatalogClient->UserChanging() && !RealUser())
        return;
    if (!aElement || !IsRequestable(aElement->CatID()))
        return;
    Queue(aElement);
    // Before the main type is in step the key just waits in the list;
    // RM_CATALOG_CLIENT_MAIN_TYPE_SYNCDONE schedules the pass that picks it up.
    if (MainTypeSynced && MainTypeSynced())
        Schedule(EnsureDelayMs);
}

// Asks the element first, which needs no database. A stored row also makes the element unknown,
// even when the element itself no longer says so.
bool TUnknownElementsHandler::GetIsUnknownElement(TBaseElement *aElement)
{
    if (!aElement || !IsRequestable(aElement->CatID()))
        return false;
    if (aElement->IsUnknown())
        return true;
    if (!DBReady())
        return false;
    return FCatalogClient->DBBridge()->ExecuteGetOneInt(
               QStringLiteral("SELECT COUNT(*) FROM UNKNOWN_ELEMENTS WHERE UN_CAT_ID=? AND UN_EL_ID=?"), -1,
               {aElement->CatID(), aElement->ElID()}) > 0;
}

// Remembers the file name, creates the table when it is missing and takes over the rows of the
// former table. Repeated calls are harmless, because an existing UN_CAT_ID column ends the work
// early.
void TUnknownElementsHandler::CheckDB()
{
    if (!DBReady())
        return;
    TADOSimpleBridge *b = FCatalogClient->DBBridge();
    {
        // Taken here, on the main thread: the bridge gives its name under the lock that the
        // sends' reads keep clear of.
        std::lock_guard<std::mutex> g(FListLock);
        FDBFile = b->DBFileName();
    }
    if (b->ColumnExist(QStringLiteral("UNKNOWN_ELEMENTS"), QStringLiteral("UN_CAT_ID")))
        return;
    b->ExecuteSQL(QStringLiteral("CREATE TABLE [UNKNOWN_ELEMENTS]\r\n(\r\n  [UN_CAT_ID] INTEGER not null,\r\n  [UN_EL_ID] "
                                 "INTEGER not null,\r\n  [UN_DATE_FROM_SERVER] INTEGER null,\r\n  [UN_DATE_ACTIVITY] INTEGER "
                                 "null,\r\n  [UN_DATE_LAST_QUERY] INTEGER null,\r\n     CONSTRAINT UNKNOWNELKEYS PRIMARY "
                                 "KEY (UN_CAT_ID, UN_EL_ID)\r\n);"));
    // Reached only in the call that has just created the new table, so the copied rows meet no
    // earlier ones. The copy comes before the drop.
    if (b->ColumnExist(QStringLiteral("UNKNOWNELEMS"), QStringLiteral("CAT_ID"))) {
        b->ExecuteSQL(QStringLiteral("INSERT INTO UNKNOWN_ELEMENTS(UN_CAT_ID, UN_EL_ID, UN_DATE_FROM_SERVER, UN_DATE_ACTIVITY, "
                                     "UN_DATE_LAST_QUERY) SELECT CAT_ID, EL_ID, DATE_MOD, 0, 0 FROM UNKNOWNELEMS WHERE "
                                     "CAT_ID IN (1, 2)"));
        b->ExecuteSQL(QStringLiteral("DROP TABLE UNKNOWNELEMS"));
    }
}

void TUnknownElementsHandler::OnBus(TComponent *, TMessage &aMsg)
{
    switch (aMsg.Msg) {
    case RM_USER_CHANGED:
        CheckDB();
        break;
    case RM_DB_READY:
        // Forgets the time of a batch still under way, so that its done step does not stamp rows
        // in the database that has just become ready.
        FNowDate = -1;
        if (aMsg.WParam == 1) {
            // A client bound earlier is kept; the one in the message is taken only when there is
            // none.
            if (!FCatalogClient && aMsg.LParam)
                SetCatalogClient(reinterpret_cast<TBaseCatalogClient *>(aMsg.LParam));
            CheckDB();
        }
        break;
    case RM_CATALOGSTORE_ENDCASH:
        // Tells the next pass that the store has written elements, whose dates may now be newer
        // than those in UNKNOWN_ELEMENTS.
        ++FCountEndCaheCatalog;
        break;
    case RM_CATALOG_CLIENT_MAIN_TYPE_SYNCDONE:
        if (MainTypeSynced && MainTypeSynced())
            Schedule(ActiveDelayMs);
        break;
    case RM_KYTCENTER_OFFLINE:
        // Makes the first pass after a reconnect send the stored rows again.
        FRequestByDBCountInSession = 0;
        break;
    case RM_LAST_ACTIVE_ELEMENT: {
        auto *el = reinterpret_cast<TBaseElement *>(aMsg.WParam);
        if (el && RealUser() && el->IsUnknown() && IsRequestable(el->CatID())) {
            PromoteTmpUnknown(el);
            // A key already waiting is not added twice, but the pass is still scheduled with the
            // shorter delay.
            Queue(el);
            if (MainTypeSynced && MainTypeSynced())
                Schedule(ActiveDelayMs);
        }
        break;
    }
    case RM_LAST_ENSURED_ELEMENT:
        if (aMsg.WParam)
            doAfterEnsureElementDone(reinterpret_cast<TBaseElement *>(aMsg.WParam));
        break;
    default:
        break;
    }
}

void TUnknownElementsHandler::DoSendUnknowns()
{
    // Must come before the send, which reads the dates written here and puts them into the
    // requests.
    UpdateDatesFromServer();
    SendAllUnknowns();
}

void TUnknownElementsHandler::UpdateDatesFromServer()
{
    if (!DBReady() || FCountEndCaheCatalog.load() <= 0)
        return;
    // Cleared before the read, so a store that ends while the rows are being read counts for the
    // next pass.
    FCountEndCaheCatalog = 0;
    TADOSimpleBridge *b = FCatalogClient->DBBridge();
    // Rows are gathered first and written afterwards, so the table is not updated in the middle of
    // its own read.
    std::vector<std::array<Integer, 3>> rows;
    try {
        ReadRequestRows(b, DBFile(),
                        QStringLiteral("SELECT EL_ID, EL_CAT_ID, EL_DATE FROM ELEMENTS, UNKNOWN_ELEMENTS WHERE "
                                       "EL_CAT_ID=UN_CAT_ID AND EL_ID=UN_EL_ID AND EL_DATE>UN_DATE_FROM_SERVER"),
                        [&rows](const std::array<Integer, 3> &aRow) { rows.push_back(aRow); });
    } catch (const std::exception &) {
        return;
    }
    bool duplicate = false;
    for (const auto &r : rows)
        b->ExecuteSQLC(QStringLiteral("UPDATE UNKNOWN_ELEMENTS SET UN_DATE_FROM_SERVER=? WHERE UN_CAT_ID=? AND UN_EL_ID=?"),
                       duplicate, {r[2], r[1], r[0]});
}

void TUnknownElementsHandler::SendAllUnknowns()
{
    // These checks come before the list is taken, so an early return leaves the waiting keys for a
    // later pass.
    if (!DBReady() || !(MainTypeSynced && MainTypeSynced()))
        return;
    if (!RealUser()) // the demo user asks for nothing, stored rows included
        return;
    std::vector<TKey> taken;
    {
        std::lock_guard<std::mutex> g(FListLock);
        // Taken whole under the lock, which is then free during the database work; placeholders
        // reported from here on belong to the next pass.
        taken.swap(FRequstUnknownList);
        FQueuedKeys.clear();
    }
    TADOSimpleBridge *b = FCatalogClient->DBBridge();
    const Integer me = FCatalogClient->CurrentUserID();
    std::shared_ptr<TSendKYTBufJob> jobs[2]; // cmdGetCatalog, cmdGetCatalog2
    QString report;
    auto add = [&](Integer aCatID, Integer aElID, Integer aDate) {
        if (!IsRequestable(aCatID) || !FCatalogClient->GetCatalogByID(aCatID))
            return;
        // The user's own element goes into a job of its own, as it is asked with the other
        // command.
        const int which = aCatID == kUsersCatalogID && aElID == me ? 1 : 0;
        // A job is started by its first element, so a batch without elements leaves both empty and
        // the group has nothing to send.
        if (!jobs[which]) {
            jobs[which] = std::make_shared<TSendKYTBufJob>(nullptr);
            jobs[which]->KYTBuf().WriteCmd(which ? cmdGetCatalog2 : cmdGetCatalog);
            jobs[which]->KYTBuf().BeginWriteSizedBuf();
            jobs[which]->KYTBuf().WriteInteger(0);
            jobs[which]->KYTBuf().WriteInteger(0);
        }
        // The element id goes before the catalogue id here, the other way round than in TKey and
        // in the table.
        jobs[which]->KYTBuf().WriteInteger(aElID);
        jobs[which]->KYTBuf().WriteInteger(aCatID);
        jobs[which]->KYTBuf().WriteInteger(aDate);
        // Keeps the log line short: entries are added up to 128 characters, after which each
        // further element adds one dot until 140. A report of 130 characters can thus gain ten
        // dots.
        if (report.size() < 128)
            report += QStringLiteral("%1:%2|").arg(aCatID).arg(aElID);
        else if (report.size() < 140)
            report += QLatin1Char('.');
    };
    try {
        // Only the first pass of a session reads the whole table; later passes send just the keys
        // new to it.
        if (++FRequestByDBCountInSession == 1)
            ReadRequestRows(b, DBFile(), QStringLiteral("SELECT UN_CAT_ID, UN_EL_ID, UN_DATE_FROM_SERVER FROM UNKNOWN_ELEMENTS"),
                            [&](const std::array<Integer, 3> &aRow) {
                                const TKey key{aRow[0], aRow[1]};
                                add(key.CatID, key.ElID, aRow[2]);
                                // Already added from its stored row, so it must not be added a
                                // second time below.
                                taken.erase(std::remove(taken.begin(), taken.end(), key), taken.end());
                            });
        bool duplicate = false;
        for (const TKey &k : taken) {
            // A row made now means the element was not asked for before.
            if (b->ExecuteSQLC(QStringLiteral("INSERT INTO UNKNOWN_ELEMENTS VALUES(?, ?, 0, ?, 0)"), duplicate,
                               {k.CatID, k.ElID, static_cast<qint64>(GetUTCUnixNow())}) > 0)
                add(k.CatID, k.ElID, 0);
        }
        Log(report.isEmpty() ? QStringLiteral("TUnknownElementsHandler.SendAllUnknowns : !nothing to send!")
                             : QStringLiteral("TUnknownElementsHandler.SendAllUnknowns :") + report);
        auto group = std::make_shared<TGroupOfJobs>([this](const TIdJobPtr &aJobs) { OnSendRequestsToServerDone(aJobs); });
        for (auto &job : jobs)
            if (job) {
                // Closes the sized block opened with the job's first element, so no element may be
                // added after it.
                job->KYTBuf().EndWriteSizedBuf();
                group->AddJob(job);
            }
        if (group->Count() == 0)
            return;
        // Set before the group is handed over, because the done step ignores a group when this is
        // not positive.
        FNowDate = GetUTCUnixNow();
        Log(QStringLiteral("TUnknownElementsHandler.SendAllUnknowns nowdate=%1").arg(FNowDate.load()));
        // Without a session the group goes nowhere, but its rows are stored and go out with the
        // first pass after the next reconnect.
        if (TOnlineClient *session = Session ? Session() : nullptr)
            session->AddJob(group);
    } catch (const std::exception &e) {
        Log(QStringLiteral("TUnknownElementsHandler.SendAllUnknowns :") + QString::fromUtf8(e.what()));
    }
}

void TUnknownElementsHandler::OnSendRequestsToServerDone(const TIdJobPtr &aJobs)
{
    auto group = std::dynamic_pointer_cast<TGroupOfJobs>(aJobs);
    // A failed group, or a time reset by RM_DB_READY, leaves the stored query dates as they were.
    if (!group || group->ErrorCode() != 0 || FNowDate.load() <= 0)
        return;
    for (int i = 0; i < group->Count(); ++i)
        if (group->GetJobByIndex(i)->ErrorCode() != 0)
            return;
    Log(QStringLiteral("TUnknownElementsHandler.OnSendRequestsToServerDone for %1").arg(FNowDate.load()));
    if (DBReady()) {
        // Every stored row is written (200,000 once an organisation tree that large was read
        // before the catalogue came): on the background queue, not in this turn of the main
        // thread.
        FLastQueryDate = FNowDate.load();
        AddOneQueueTask(FTaskGuard.Task(this, &TUnknownElementsHandler::StoreLastQueryDate));
    }
    FNowDate = -1;
}

void TUnknownElementsHandler::StoreLastQueryDate()
{
    // Takes the date and leaves 0, so when two tasks are queued the second finds nothing and does
    // not write again.
    const Int64 date = FLastQueryDate.exchange(0);
    if (date <= 0 || !DBReady())
        return;
    bool duplicate = false;
    FCatalogClient->DBBridge()->ExecuteSQLC(QStringLiteral("UPDATE UNKNOWN_ELEMENTS SET UN_DATE_LAST_QUERY=?"), duplicate,
                                            {static_cast<qint64>(date)});
}
