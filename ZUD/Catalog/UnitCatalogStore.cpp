/*
 * Turns received catalogue messages into queued operations and writes each batch to the catalogue
 * database in one transaction. AddMsg and AddDecodedMsg fill FObjList, PrepareToStore merges it
 * into FStoredList, StoreBatch writes that list through StoreOne, and NotifyCashAndClearStoredList
 * hands it to the subscribers and empties both. FStoredList holds bare pointers to objects
 * FObjList owns, so the list is emptied before the queue. The content lookups read through the
 * same bridge.
 */
#include "ZUD/Catalog/UnitCatalogStore.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "SDK/uDB.h"
#include "platform/SQLiteDB.h"

#include <QCoreApplication>

// The creation script lives in this library's resources.
static void InitCatalogSqlResource()
{
    // Resources of a static library do not register themselves, so this has to run before the
    // script is looked up. The macro must stand outside any namespace, hence a free function.
    Q_INIT_RESOURCE(CatalogSql);
}

TStoreCatalogClient::TStoreCatalogClient(TComponent *aOwner) : TComponent(aOwner)
{
    InitCatalogSqlResource();
    FBridge = std::make_unique<TADOSimpleBridge>(QString());
    FBridge->SetSqlResName(ScriptResourceName());
    // Needs the bridge made above; the empty path points it at the program's folder.
    SetDbPath(QString());
}

TStoreCatalogClient::~TStoreCatalogClient()
{
    FStoredList.Clear();
    ClearQueue();
    // The shared catalogue database is unhooked only while it still points at this bridge, so a
    // bridge installed later by someone else stays.
    if (GetCatalogDB()->Bridge() == FBridge.get())
        GetCatalogDB()->SetBridge(nullptr);
}

void TStoreCatalogClient::SetDbPath(const QString &aValue)
{
    QString folder = aValue;
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    FPath = AddBackslash(folder);
    const QString file = FPath + DatabaseFileName();
    // Setting the name closes an open database, so the same folder given again must not reach this
    // call.
    if (FBridge->DBFileName() != file)
        FBridge->SetDBFileName(file);
    FBridge->SetSqlFileName(FPath + QStringLiteral("Catalog.sql"));
}

bool TStoreCatalogClient::OpenDB()
{
    try {
        if (!FBridge->GetIsOpened() && !FBridge->TryOpenDB(false))
            return false;
        // Repeated on each successful call, also when the bridge was open already, so the shared
        // database points here again if another bridge took its place.
        GetCatalogDB()->SetBridge(FBridge.get());
        return FBridge->GetIsOpened();
    } catch (...) {
        LogException(QStringLiteral("TStoreCatalogClient.OpenDB"), std::current_exception());
        return false;
    }
}

void TStoreCatalogClient::DoLogMsg(const QString &aText)
{
    if (OnLogMsg)
        OnLogMsg(this, aText);
}

QString CatalogIDsCondition(const std::vector<Integer> &aCatIDs, QVariantList &aParams)
{
    if (aCatIDs.size() == 1) {
        aParams.append(aCatIDs.front());
        return QStringLiteral(" AND EL_CAT_ID=?");
    }
    QString marks;
    // Ids are appended in the order of their marks, so the condition belongs after the marks
    // already in the statement. An empty list would give "IN ()", which is why the search below
    // returns early for it.
    for (Integer id : aCatIDs) {
        if (!marks.isEmpty())
            marks += QStringLiteral(", ");
        marks += QLatin1Char('?');
        aParams.append(id);
    }
    return QStringLiteral(" AND EL_CAT_ID IN (") + marks + QLatin1Char(')');
}

QString TStoreCatalogClient::ADOGetElementContent(Integer aElID, Integer aCatID)
{
    if (!FBridge->GetIsOpened())
        return QString();
    // The parameters follow the marks, catalogue first, the reverse of this method's own
    // arguments.
    return FBridge->ExecuteGetOneStr(QStringLiteral("SELECT EL_CONTENT FROM ELEMENTS WHERE EL_CAT_ID=? AND EL_ID=?"), QString(),
                                     {aCatID, aElID});
}

QString TStoreCatalogClient::ADOFindElementContent(const std::vector<Integer> &aCatIDs, const QString &aFindStr, Integer &aElID,
                                                   Integer &aCatID)
{
    aElID = 0;
    aCatID = 0;
    if (aCatIDs.empty() || !FBridge->GetIsOpened())
        return QString();
    try {
        QVariantList params;
        const QString sql = QStringLiteral("SELECT EL_CAT_ID, EL_ID, EL_CONTENT FROM ELEMENTS WHERE EL_STATE=0") +
                            CatalogIDsCondition(aCatIDs, params);
        TBridgeSelect q(FBridge.get());
        q.Execute(sql, params);
        for (; !q.Eof(); q.MoveNext()) {
            const QString content = q.GetStrField(2);
            // Matched here rather than in SQL, so % and _ in aFindStr are ordinary characters. An
            // empty aFindStr matches the first row delivered.
            if (content.contains(aFindStr)) {
                aCatID = q.GetIntField(0);
                aElID = q.GetIntField(1);
                return content;
            }
        }
    } catch (...) {
        LogException(QStringLiteral("TStoreCatalogClient.ADOFindElementContent"), std::current_exception());
    }
    return QString();
}

// ---------------------------------------------------------------- received changes

void TStoreCatalogClient::ClearQueue()
{
    FObjList.clear();
}

QString TStoreCatalogClient::CorrectUserContent(Integer aElID, const QString &aContent)
{
    // The signed-in user's own record relinks his organisations, and with them what his
    // colleagues decoded after it may show.
    if (FContentAccess.HasCurrentUser && aElID == FContentAccess.CurrentUserID)
        FContentAccess.TakeCurrentUserContent(aContent);
    if (CorrectStoredElContent) {
        QString content = aContent;
        // The hook edits a copy, while the level is worked out from the text as received. If this
        // was the signed-in user's own record, FContentAccess has already taken it in.
        CorrectStoredElContent(content, aElID, ElContentAccessLevel(aElID, aContent, FContentAccess));
        return content;
    }
    return CorrectElContent(aElID, aContent, FContentAccess);
}

void TStoreCatalogClient::AddMsg(Cardinal aSerID, Cardinal aNumID, Cardinal aDateAdd, Cardinal aMsgType, const void *aBuf, int aCount)
{
    QStringList dropped;
    TCatalogStoreObjects objects;
    // A null buffer or a count of zero or less becomes an empty view, not one of negative size.
    const QByteArrayView buf(static_cast<const char *>(aBuf), aBuf && aCount > 0 ? aCount : 0);
    DecodeCatalogMessage(buf, aSerID, aNumID, aDateAdd, aMsgType, 0, objects, &dropped);
    AddDecodedMsg(objects, dropped);
}

void TStoreCatalogClient::AddDecodedMsg(TCatalogStoreObjects &aObjects, const QStringList &aDropped)
{
    const TCorrectUserContent correct = [this](Integer aElID, const QString &aContent) { return CorrectUserContent(aElID, aContent); };
    // Arrival positions go on from the queue; the corrections run in arrival order, as the
    // signed-in user's own record changes what the records after it may show.
    for (auto &o : aObjects) {
        // QueueCount is read before the push, so with 5 operations queued the next two get
        // positions 5 and 6.
        o->SetOrigin(o->SerID(), o->NumID(), o->DateAdd(), o->MsgType(), QueueCount());
        CorrectDecodedUserContent(*o, correct);
        FObjList.push_back(std::move(o));
    }
    aObjects.clear();
    for (const QString &line : aDropped)
        Log(QStringLiteral("TStoreCatalogClient.AddMsg ") + line);
}

int TStoreCatalogClient::PrepareToStore()
{
    // Rebuilt from the whole queue on each call; the queue goes on owning the objects.
    FStoredList.Clear();
    for (TCustomCatalogStoreObject *o : MergeCatalogOperations(FObjList))
        FStoredList.Add(o);
    return FStoredList.Count();
}

TCustomCatalogStoreObject *TStoreCatalogClient::StoreOne(int aIndex, bool &aResult, QString &aLastError)
{
    auto *obj = static_cast<TCustomCatalogStoreObject *>(FStoredList.Get(aIndex));
    try {
        if (obj->OpTable() == CATTBL_ELEMENT) {
            if (!FElementStatements)
                FElementStatements = std::make_unique<TElementStatements>(*FBridge);
            aResult = static_cast<TElementStoreObject *>(obj)->StoreWith(*FElementStatements);
        } else {
            aResult = obj->StoreToDB(FBridge.get());
        }
    } catch (...) {
        aResult = false;
    }
    if (aResult)
        return obj;
    // Empty when no statement failed, which StoreBatch reads as an operation that changed nothing.
    aLastError = FBridge->LastError();
    // The removal moves the next entry to this index, so the caller must not advance: in A, B, C a
    // failed B leaves C at index 1.
    FStoredList.Delete(aIndex);
    return nullptr;
}

bool TStoreCatalogClient::StoreBatch(int *aStored)
{
    if (aStored)
        *aStored = 0;
    PrepareToStore();
    // An empty list counts as success without a transaction; operations still in the queue stay
    // there until NotifyCashAndClearStoredList.
    if (FStoredList.Count() == 0)
        return true;
    if (!FBridge->StartTransaction()) {
        DoLogMsg(QStringLiteral("TStoreCatalogClient.StoreBatch: no transaction: ") + FBridge->LastError());
        FStoredList.Clear();
        ClearQueue();
        return false;
    }
    int i = 0;
    while (i < FStoredList.Count()) {
        bool ok = false;
        QString error;
        // Cleared before each entry, or the error of one dropped earlier would be taken for this
        // one's and could undo the batch.
        FBridge->ClearLastError();
        if (StoreOne(i, ok, error)) {
            ++i;
            continue;
        }
        // An operation that changed nothing, or repeated a key, is dropped and the batch goes
        // on; any other failed statement gives the whole batch up, so the file and memory stay
        // as they were and the ids are not remembered.
        if (!error.isEmpty() && FBridge->GetLastExErrorAsInt() != DB_NATIVE_DUPLICATE_KEY) {
            FBridge->RollbackTransaction();
            // Logged before the queue is cleared, because the count is that of the received
            // operations, not of the merged ones.
            DoLogMsg(QStringLiteral("TStoreCatalogClient.StoreBatch: the batch of %1 operations was not stored: %2").arg(FObjList.size()).arg(error));
            Log(QStringLiteral("TStoreCatalogClient.StoreBatch: batch undone: ") + error);
            FStoredList.Clear();
            ClearQueue();
            return false;
        }
    }
    if (!FBridge->CommitTransaction()) {
        const QString error = FBridge->LastError();
        DoLogMsg(QStringLiteral("TStoreCatalogClient.StoreBatch: the batch of %1 operations was not stored: %2").arg(FObjList.size()).arg(error));
        Log(QStringLiteral("TStoreCatalogClient.StoreBatch: batch undone: ") + error);
        FStoredList.Clear();
        ClearQueue();
        return false;
    }
    if (aStored)
        *aStored = FStoredList.Count();
    // Both lists stay filled on success, because StorePhoneRows and the notification still read
    // the entries.
    return true;
}

void TStoreCatalogClient::StorePhoneRows()
{
    if (!TADOSimpleBridge::GetIsOpened(FPhonesBridge))
        return;
    // Worked out first, without the database: the writing then holds it only for the rows.
    std::vector<TPhoneRowWrite> rows;
    for (int k = 0; k < FStoredList.Count(); ++k) {
        auto *op = static_cast<TCustomCatalogStoreObject *>(FStoredList.Get(k));
        if (op && op->OpTable() == CATTBL_ELEMENT)
            static_cast<TElementStoreObject *>(op)->AppendPhoneRows(rows);
    }
    WritePhoneRows(*FPhonesBridge, rows);
}

void TStoreCatalogClient::ShrinkStoreMemory()
{
    for (TADOSimpleBridge *bridge : {DBBridge(), FPhonesBridge})
        if (TADOSimpleBridge::GetIsOpened(bridge))
            bridge->ExecuteSQL(QStringLiteral("PRAGMA shrink_memory"));
}

void TStoreCatalogClient::NotifyCashAndClearStoredList(TCatalogStoreObjects *aFreeLater)
{
    auto clear = [this, aFreeLater] {
        FStoredList.Clear();
        if (aFreeLater) {
            // An empty target takes the whole vector by a swap. Otherwise the objects are moved
            // one by one behind those it holds, which leaves null pointers in the queue to be
            // cleared.
            if (aFreeLater->empty())
                aFreeLater->swap(FObjList);
            else
                for (auto &o : FObjList)
                    aFreeLater->push_back(std::move(o));
            FObjList.clear();
        } else {
            ClearQueue();
        }
    };
    // Subscribers get pointers into the queue, so nothing is freed until they return. If one
    // throws, both lists are still emptied before the exception goes on, and the next pass starts
    // with none of this one's entries.
    try {
        if (OnNeedCashStoredList)
            OnNeedCashStoredList(this, &FStoredList);
    } catch (...) {
        clear();
        throw;
    }
    clear();
}
