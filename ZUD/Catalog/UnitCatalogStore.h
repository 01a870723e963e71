#pragma once
// The owner of the catalogue database "DarvoCatalog.mdb" (created from the built-in script
// "SQL_CATALOG" when missing). The catalogue client derives from it, so the directory and
// its database are one object. Received catalogue changes are decoded, merged and written
// here and then applied to memory through the client's apply operations (CashStoredList).
//
// A batch of changes is written as one transaction: a batch that fails leaves the database
// as it was and nothing of it is applied, so memory and file never disagree; the receipt
// then asks the server for the same messages again (their ids were not remembered).
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/CatalogStoreOps.h"
#include "ZUD/Catalog/ElContentAccess.h"
#include "platform/Classes.h"
#include "platform/Component.h"
#include "platform/Events.h"
#include "platform/WinTypes.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TStoreCatalogClient;
// Sender, the text.
using TStoreNotifyStringEvent = TEvent<TStoreCatalogClient *, const QString &>;
// Sender, the stored list.
using TStoreNotifyListEvent = TEvent<TStoreCatalogClient *, TList *>;

class TStoreCatalogClient : public TComponent
{
public:

    explicit TStoreCatalogClient(TComponent *aOwner = nullptr);
    ~TStoreCatalogClient() override;

    // The database folder; empty means the program's folder. Changing it closes an open
    // database; the owner opens it again.
    QString DbPath() const { return FPath; }
    void SetDbPath(const QString &aValue);
    // Opens (creating when missing) the database of the current folder; false when it could
    // not be opened.
    bool OpenDB();
    void CheckDBValid() {}
    TADOSimpleBridge *DBBridge() const { return FBridge.get(); }

    // EL_CONTENT of one element; the empty text when there is no row or no database.
    QString ADOGetElementContent(Integer aElID, Integer aCatID);
    // The first element (state 0) of the catalogues whose content contains aFindStr
    // (case-sensitive); its content, with its ids. Empty and 0 when none.
    QString ADOFindElementContent(const std::vector<Integer> &aCatIDs, const QString &aFindStr, Integer &aElID, Integer &aCatID);

    // Where the phone numbers of people and organisations go (the history database's
    // bridge, not owned); none means they are not written.
    TADOSimpleBridge *PhonesBridge() const { return FPhonesBridge; }
    void SetPhonesBridge(TADOSimpleBridge *aValue) { FPhonesBridge = aValue; }
    // The page caches a large batch filled (the catalogue's and the phone rows' database)
    // handed back: what is written later is a few rows. Any thread the batch is stored on.
    void ShrinkStoreMemory();

    // ---- received changes: AddMsg for every message, then StoreBatch on the receipt
    // thread (and StorePhoneRows once the batch is committed); then on the main thread
    // CashStoredList (inside the client's BeginUpdate and EndUpdate) and
    // NotifyCashAndClearStoredList.

    // What the signed-in user may see of received users' contents: the receipt hands a
    // fresh copy before each batch (made on the main thread); until then nobody counts as
    // signed in and every user content is cut to what anyone may see.
    void SetContentAccess(const TElContentAccess &aAccess) { FContentAccess = aAccess; }
    const TElContentAccess &ContentAccess() const { return FContentAccess; }
    // The notifications manager's cut of a decoded person content (aLevel: the reader's
    // access level to the person); without it the store's own rule applies. Runs where the
    // records are decoded, possibly a worker thread: it may read only its arguments.
    std::function<void(QString &aContent, Integer aElID, int aLevel)> CorrectStoredElContent;
    // Decodes one received message into the queue (operations that cannot be read are
    // dropped with a log line). The content of every user element is rewritten on the way
    // to what the signed-in user may see of it, stamped with the time of receipt.
    void AddMsg(Cardinal aSerID, Cardinal aNumID, Cardinal aDateAdd, Cardinal aMsgType, const void *aBuf, int aCount);
    // The same for a message decoded beforehand (DecodeCatalogMessage without a
    // correction, from any thread): the operations are taken into the queue in order, the
    // user contents rewritten and the dropped operations logged here.
    void AddDecodedMsg(TCatalogStoreObjects &aObjects, const QStringList &aDropped);
    // Orders and merges the queue into StoredList; returns its count.
    int PrepareToStore();
    // Writes entry aIndex of StoredList: the entry, or none (and the entry removed from the
    // list, aLastError set) when it could not be written.
    TCustomCatalogStoreObject *StoreOne(int aIndex, bool &aResult, QString &aLastError);
    // The whole writing step of a pass: PrepareToStore, then StoreOne for every entry inside
    // one transaction of the catalogue database. True when the batch was stored (aStored
    // gets the entries written); false when the database refused it: the database is then
    // as before the batch, and the queue and StoredList are emptied. A caller may wrap it in
    // a transaction of its own, which then decides.
    bool StoreBatch(int *aStored = nullptr);
    // The phone rows of the written entries, into the phones database. They live in another
    // file than the batch, so no transaction holds both: call this only once the batch is
    // committed for good, or an undone batch would leave its numbers behind.
    void StorePhoneRows();
    // Fires OnNeedCashStoredList with StoredList, then empties the list and frees every
    // operation object; with aFreeLater the objects are moved there instead, for a receipt
    // thread to free a large pass on its own time rather than the main thread's.
    void NotifyCashAndClearStoredList(TCatalogStoreObjects *aFreeLater = nullptr);
    const TList &StoredList() const { return FStoredList; }
    int QueueCount() const { return static_cast<int>(FObjList.size()); }

    TStoreNotifyStringEvent OnLogMsg;
    void DoLogMsg(const QString &aText);
    TStoreNotifyListEvent OnNeedCashStoredList;

    static QString DatabaseFileName() { return QStringLiteral("DarvoCatalog.mdb"); }
    static QString ScriptResourceName() { return QStringLiteral("SQL_CATALOG"); }

private:
    void ClearQueue();
    QString CorrectUserContent(Integer aElID, const QString &aContent);

    TCatalogStoreObjects FObjList; // decoded operations of the pass, in arrival order
    TList FStoredList;             // of FObjList's objects: to write, then written
    QString FPath;
    std::unique_ptr<TADOSimpleBridge> FBridge;
    // Made on the first element written, kept for the next batches; goes before the bridge.
    std::unique_ptr<TElementStatements> FElementStatements;
    TADOSimpleBridge *FPhonesBridge = nullptr;
    TElContentAccess FContentAccess;
};

// The catalogue-id condition of the element queries: " AND EL_CAT_ID=?" for one id or
// " AND EL_CAT_ID IN (?, ?)" for several, with the ids appended to aParams.
QString CatalogIDsCondition(const std::vector<Integer> &aCatIDs, QVariantList &aParams);
