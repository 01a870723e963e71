#pragma once
// Received catalogue changes as operation objects: a catalogue message carries operations
// (add, change or delete of a catalogue, an element or a parent-child link); they are
// decoded here, merged per target, written to the catalogue database one by one and
// finally applied to the catalogues in memory.
//
// Decoding trusts nothing in a message: every length is checked against the bytes that are
// really there, and an operation that does not fit is dropped with a log line while the
// operations after it still count.
#include "SDK/UnitDbBridges.h"
#include "platform/Classes.h"
#include "platform/WinTypes.h"

#include <QByteArrayView>
#include <QList>
#include <QStringList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TADOSimpleBridge;
class TBaseCatalogClient;

// The message type whose operations start at byte 20 instead of byte 4.
inline constexpr Cardinal CATALOG_MAIN_MSG_TYPE = 1006;

// The 4-byte record header of a catalogue message, copied into each of its operations.
struct THeaderRec
{
    Byte Version = 0;
    Byte SubVersion = 0;
    Byte QTSys = 0;
    Byte QTType = 0;
};

// Operation codes and target tables as the messages number them.
enum : Byte { CATOP_NIL = 0, CATOP_ADD = 1, CATOP_CHANGE = 2, CATOP_DELETE = 3 };
enum : Byte { CATTBL_NIL = 0, CATTBL_CATALOG = 1, CATTBL_ELEMENT = 2, CATTBL_LINK = 3 };

// One decoded operation.
class TCustomCatalogStoreObject
{
public:
    TCustomCatalogStoreObject(const THeaderRec &aHeader, Byte aOpCode, Byte aOpTable, Word aOpLen);
    virtual ~TCustomCatalogStoreObject() = default;
    TCustomCatalogStoreObject(const TCustomCatalogStoreObject &) = delete;
    TCustomCatalogStoreObject &operator=(const TCustomCatalogStoreObject &) = delete;

    // Reads the operation's data (exactly the operation's own bytes); false with a reason
    // when they do not hold what the operation needs.
    virtual bool ReadBody(QByteArrayView aData, QString &aError) = 0;
    // Whether the operation is written at all (a catalogue delete is not).
    virtual bool NeedStore() const;
    // Whether two operations aim at the same row, so that the later one merges into the
    // earlier.
    virtual bool IsSameTarget(const TCustomCatalogStoreObject *aOther) const;
    // Writes the operation; false when nothing was written (the operation is then dropped).
    virtual bool StoreToDB(TADOSimpleBridge *aBridge);
    virtual QString GetReport() const;

    Integer SerID() const { return FSerID; }
    Cardinal NumID() const { return FNumID; }
    Cardinal MsgType() const { return FMsgType; }
    Cardinal DateAdd() const { return FDate; }
    const THeaderRec &Header() const { return FHeader; }
    Byte OpCode() const { return FOpCode; }
    void SetOpCode(Byte aValue) { FOpCode = aValue; }
    Byte OpTable() const { return FOpTable; }
    Word OpLen() const { return FOpLen; }
    const QString &ElName() const { return FName; }
    const QString &ElContent() const { return FContent; }
    int Index() const { return FIndex; }

    // Set by the store once the body was read.
    void SetOrigin(Integer aSerID, Cardinal aNumID, Cardinal aDate, Cardinal aMsgType, int aIndex);

protected:
    Integer FSerID = 0;
    Cardinal FNumID = 0;
    Cardinal FMsgType = 0;
    Cardinal FDate = 0;
    THeaderRec FHeader;
    Byte FOpCode;
    Byte FOpTable;
    Word FOpLen;
    QString FName;
    QString FContent;
    int FIndex = 0;
};

class TCatalogStoreObject : public TCustomCatalogStoreObject
{
public:
    using TCustomCatalogStoreObject::TCustomCatalogStoreObject;
    bool ReadBody(QByteArrayView aData, QString &aError) override;
    bool NeedStore() const override;
    bool IsSameTarget(const TCustomCatalogStoreObject *aOther) const override;
    bool StoreToDB(TADOSimpleBridge *aBridge) override;
    QString GetReport() const override;

    Integer CatID() const { return FCatID; }

private:
    Integer FCatID = 0;
};

// The element statements of a batch: prepared once, run for every element with typed values.
class TElementStatements
{
public:
    explicit TElementStatements(TADOSimpleBridge &aBridge);

    TBridgeStatement Insert;
    TBridgeStatement Update;
    TBridgeStatement MarkDeleted;
};

// One write to the PHONES table for an element operation of the users or organisations
// catalogue: its rows cleared (a change), marked deleted (a delete), or one number added.
struct TPhoneRowWrite
{
    enum TKind : quint8 { pwClear, pwMarkDeleted, pwInsert };
    TKind Kind = pwInsert;
    Integer ElID = 0;
    Integer CatID = 0;
    Integer Type = 0;
    Integer State = 0;
    QString Number;
    QString ShortNumber;
};

// The phone rows of a written batch, into the PHONES table of aPhonesBridge (the history
// database), in short transactions with prepared statements: between two of them the
// writers waiting for that database go first, so that none waits for the whole batch.
// Failures are ignored. Positions (PH_IID) count from 0 per element and go up only when a
// row was inserted.
void WritePhoneRows(TADOSimpleBridge &aPhonesBridge, const std::vector<TPhoneRowWrite> &aRows);

class TElementStoreObject : public TCustomCatalogStoreObject
{
public:
    using TCustomCatalogStoreObject::TCustomCatalogStoreObject;
    bool ReadBody(QByteArrayView aData, QString &aError) override;
    bool IsSameTarget(const TCustomCatalogStoreObject *aOther) const override;
    bool StoreToDB(TADOSimpleBridge *aBridge) override;
    // The same through the batch's prepared statements.
    bool StoreWith(TElementStatements &aStatements);
    QString GetReport() const override;

    Integer ElID() const { return FElID; }
    Integer ElCatID() const { return FCatID; }
    // 1 marks the element deleted, 0 otherwise.
    Integer ElState() const { return FState; }
    void SetElState(Integer aValue) { FState = aValue; }
    void SetElContent(const QString &aValue) { FContent = aValue; }

    // What the element's write does to the PHONES table of the history database, appended
    // to aRows in order (worked out from the content without touching a database).
    void AppendPhoneRows(std::vector<TPhoneRowWrite> &aRows) const;

private:
    Integer FElID = 0;
    Integer FCatID = 0;
    Integer FState = 0;
};

class TLinkStoreObject : public TCustomCatalogStoreObject
{
public:
    using TCustomCatalogStoreObject::TCustomCatalogStoreObject;
    bool ReadBody(QByteArrayView aData, QString &aError) override;
    bool IsSameTarget(const TCustomCatalogStoreObject *aOther) const override;
    bool StoreToDB(TADOSimpleBridge *aBridge) override;
    QString GetReport() const override;

    // Element 1 is the parent, element 2 the child; tag 1 makes the parent the child's
    // first (main) parent.
    Integer ElID1() const { return FElID1; }
    Integer ElCatID1() const { return FCatID1; }
    Integer ElID2() const { return FElID2; }
    Integer ElCatID2() const { return FCatID2; }
    Integer Tag() const { return FTag; }

private:
    Integer FElID1 = 0;
    Integer FCatID1 = 0;
    Integer FElID2 = 0;
    Integer FCatID2 = 0;
    Integer FTag = 0;
};

using TCatalogStoreObjects = std::vector<std::unique_ptr<TCustomCatalogStoreObject>>;

// Rewrites the content of a received user element (catalogue 2) before it is stored:
// given the element id and the content as received, returns the content to keep.
using TCorrectUserContent = std::function<QString(Integer aElID, const QString &aContent)>;

// Decodes one received catalogue message into operation objects appended to aOut, each
// with its origin set (aFirstIndex, aFirstIndex + 1, ... as arrival positions). An
// operation that cannot be read is dropped and a line saying why is added to aDropped (when
// given); an unknown table number ends the message. Returns the number of objects added.
// Never raises and never reads outside aBuf.
int DecodeCatalogMessage(QByteArrayView aBuf, Cardinal aSerID, Cardinal aNumID, Cardinal aDateAdd, Cardinal aMsgType,
                         int aFirstIndex, TCatalogStoreObjects &aOut, QStringList *aDropped = nullptr,
                         const TCorrectUserContent &aCorrectUserContent = {});

// Rewrites the content of a decoded user element (catalogue 2, not a delete) with the
// given correction; anything else is left as it is. A failing correction is logged.
void CorrectDecodedUserContent(TCustomCatalogStoreObject &aObject, const TCorrectUserContent &aCorrectUserContent);

// Merges decoded operations (in arrival order) into the list of operations to write, in
// writing order; the objects stay owned by aObjects. Operations that need no writing, and
// those merged into others, are left out.
QList<TCustomCatalogStoreObject *> MergeCatalogOperations(TCatalogStoreObjects &aObjects);

// Applies written operations (in writing order) to the catalogues in memory; the caller
// wraps it in the client's BeginUpdate/EndUpdate. An element stored as deleted ends deleted
// in memory too, whatever its operation. Operations before aFrom were applied already
// (CashStoredItems); the pass is finished (FinishCashStoredList) with the whole list.
void CashStoredList(TBaseCatalogClient &aClient, const TList &aList, int aFrom = 0);
// The operations aFrom..aTo-1 of the list, without finishing the pass: a long list is
// applied in slices inside one BeginUpdate/EndUpdate, so that no slice holds the main
// thread long.
void CashStoredItems(TBaseCatalogClient &aClient, const TList &aList, int aFrom, int aTo);
// The element additions of the list, by catalogue (catalogue id, count; in order of the
// first addition to each), for the room made before the slices apply them
// (TBaseCatalogClient::ReserveRoom). Any thread that holds the list.
std::vector<std::pair<Integer, int>> CountElementAdds(const TList &aList);
