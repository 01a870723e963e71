/*
 * Turns the operations carried by catalogue messages into objects, reduces a batch to what has to
 * be written, and brings the result into the database and into memory. DecodeCatalogMessage cuts a
 * message into catalogue, element and link operations, MergeCatalogOperations sorts them and folds
 * those on one target together, StoreToDB or StoreWith writes the survivors, and CashStoredItems
 * applies them to the client. The operation object carries the state between these steps: storing
 * may turn an add into a change or back, and both the phone rows and memory go by the code it ends
 * with, so storing comes first.
 */
#include "ZUD/Catalog/CatalogStoreOps.h"

#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/UnitCatalogClient.h"

#include "SDK/Log.h"
#include "SDK/PhoneNumbers.h"
#include "SDK/TextEncoding.h"
#include "SDK/TextUtils.h"
#include "SDK/UnitDbBridges.h"
#include "platform/SysUtils.h"
#include "platform/Thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <set>
#include <utility>

namespace {

// The position in the table is the operation code: 1 reads ADD, 2 MOD, 3 DEL. The table names
// below work the same way.
const char *const kOpNames[] = {"NIL", "ADD", "MOD", "DEL"};
const char *const kTableNames[] = {"NIL", "CTL", "ELM", "LNK"};

QString OpName(Byte aCode)
{
    // The code is the raw byte of the message, so values above 3 can occur; they read NIL instead
    // of indexing past the four names.
    return QString::fromLatin1(aCode <= 3 ? kOpNames[aCode] : "NIL");
}

QString TableName(Byte aTable)
{
    return QString::fromLatin1(aTable <= 3 ? kTableNames[aTable] : "NIL");
}

void ThreadsLog(const QString &aText)
{
    Log(aText, 0, LogClassOf<TThread>());
}

// Reads the fixed fields of an operation's data in order, never past its end.
class TDataReader
{
public:
    explicit TDataReader(QByteArrayView aData) : FData(aData) {}

    // When fewer than four bytes are left, neither the position nor aValue changes, so calls can
    // be chained with || and stop at the first field that is cut off.
    bool ReadInt(Integer &aValue)
    {
        if (FData.size() - FPos < 4)
            return false;
        aValue = qFromLittleEndian<qint32>(FData.data() + FPos);
        FPos += 4;
        return true;
    }
    bool Skip(Int64 aCount)
    {
        if (FData.size() - FPos < aCount)
            return false;
        FPos += aCount;
        return true;
    }
    // A text of aLength bytes, at most the operation's data length.
    void ReadText(QString &aText, Integer aLength) { ReadBufString(FData, FPos, aText, aLength, FData.size()); }

private:
    QByteArrayView FData;
    Int64 FPos = 0;
};

// Name and content: two lengths, then the two texts.
bool ReadNameAndContent(TDataReader &aReader, QString &aName, QString &aContent, QString &aError)
{
    // Both lengths stand before both texts: bytes 0 to 3 the name's, 4 to 7 the content's, then
    // the name and the content without a gap. The reading order here must stay the same.
    Integer nameLength = 0, contentLength = 0;
    if (!aReader.ReadInt(nameLength) || !aReader.ReadInt(contentLength)) {
        aError = QStringLiteral("text lengths cut off");
        return false;
    }
    // A text that cannot be read becomes an error text here, so that the decoder drops this one
    // operation and goes on with the next.
    try {
        aReader.ReadText(aName, nameLength);
        aReader.ReadText(aContent, contentLength);
    } catch (...) {
        aError = ExceptionMessage(std::current_exception());
        return false;
    }
    return true;
}

// The order operations are merged and written in: by target, then by message date, then
// in arrival order; as one key per operation, compared field by field.
struct TStoreOrderKey
{
    // The table, its key fields (unused ones 0), the date and number id as signed values,
    // the arrival position and the operation code: every one a 32-bit number, so that the
    // keys of a hundred thousand operations take 5 MB of fresh memory rather than 9.
    std::array<Integer, 10> Fields;
    // Not owned: it points into the batch being merged, and the keys live no longer than that
    // merge.
    TCustomCatalogStoreObject *Object;

    bool operator<(const TStoreOrderKey &aOther) const { return Fields < aOther.Fields; }
};

// Fills the key for one operation. An element operation on catalogue 2, element 15, dated 100 and
// arrived fourth (index 3) gives {table, 2, 15, 0, 0, 0, 100, 3, number id, code}, so operations
// on one element end up side by side, the older ones first.
TStoreOrderKey StoreOrderKey(TCustomCatalogStoreObject *aObject)
{
    TStoreOrderKey k{{aObject->OpTable(), 0, 0, 0, 0, 0,
                      static_cast<Integer>(aObject->DateAdd()), aObject->Index(), static_cast<Integer>(aObject->NumID()),
                      aObject->OpCode()},
                     aObject};
    if (aObject->OpTable() == CATTBL_ELEMENT) {
        auto *e = static_cast<const TElementStoreObject *>(aObject);
        k.Fields[1] = e->ElCatID();
        k.Fields[2] = e->ElID();
    } else if (aObject->OpTable() == CATTBL_CATALOG) {
        k.Fields[1] = static_cast<const TCatalogStoreObject *>(aObject)->CatID();
    } else if (aObject->OpTable() == CATTBL_LINK) {
        auto *l = static_cast<const TLinkStoreObject *>(aObject);
        k.Fields[1] = l->ElCatID1();
        k.Fields[2] = l->ElID1();
        k.Fields[3] = l->ElCatID2();
        k.Fields[4] = l->ElID2();
        k.Fields[5] = l->Tag();
    }
    return k;
}

// Catalogue ids go from 1 to kMaxCatalogID: an element key keeps the catalogue id in one
// byte, and 0 is no catalogue.
bool CatalogIdInRange(Integer aCatID)
{
    return aCatID >= 1 && aCatID <= kMaxCatalogID;
}

// Returns true when the id is refused, and then aError says why; with a good id aError is left
// alone. Catalogue ids 0 and kMaxCatalogID + 1 are the nearest refused ones.
bool CatalogIdRefused(Integer aCatID, QString &aError)
{
    if (CatalogIdInRange(aCatID))
        return false;
    aError = QStringLiteral("catalogue id %1 outside 1..%2").arg(aCatID).arg(kMaxCatalogID);
    return true;
}

// Whether linking the child under the parent would make the child its own ancestor: a
// walk up from the parent through the links stored so far (those of the running batch
// included), visiting each element once.
bool LinkMakesCycle(TADOSimpleBridge *aBridge, Integer aParentCat, Integer aParentEl, Integer aChildCat, Integer aChildEl)
{
    // Far more ancestors than any catalogue has: beyond that the link is refused too.
    constexpr size_t kMaxAncestors = 100000;
    const std::pair<Integer, Integer> child{aChildCat, aChildEl};
    std::set<std::pair<Integer, Integer>> visited;
    std::vector<std::pair<Integer, Integer>> todo{{aParentCat, aParentEl}};
    // With A over B and B over C already stored, putting A under C starts at C, climbs to B and
    // then to A, which is the child, so the link is refused. When the climb runs out of parents
    // without meeting the child, the link is fine.
    while (!todo.empty()) {
        const std::pair<Integer, Integer> node = todo.back();
        todo.pop_back();
        if (node == child)
            return true;
        // An element can have several parents, and two paths up may meet again in one ancestor; it
        // is expanded once. This also ends the walk if the stored links already contain a loop.
        if (!visited.insert(node).second)
            continue;
        if (visited.size() > kMaxAncestors)
            return true;
        // Side 1 of a stored link is the parent and side 2 the child, so asking for rows with this
        // node on side 2 yields its parents.
        aBridge->ForEachRow(QStringLiteral("SELECT LINK_CAT_ID_1, LINK_EL_ID_1 FROM LINKS WHERE LINK_CAT_ID_2=? AND LINK_EL_ID_2=?"),
                            {node.first, node.second}, [&todo](const TBridgeRow &aRow) {
                                todo.emplace_back(aRow.GetIntField(0), aRow.GetIntField(1));
                                return true;
                            });
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------- operation objects

TCustomCatalogStoreObject::TCustomCatalogStoreObject(const THeaderRec &aHeader, Byte aOpCode, Byte aOpTable, Word aOpLen)
    : FHeader(aHeader), FOpCode(aOpCode), FOpTable(aOpTable), FOpLen(aOpLen)
{
}

// Has to be called before the batch is merged: StoreOrderKey sorts by the date, index and number
// id set here.
void TCustomCatalogStoreObject::SetOrigin(Integer aSerID, Cardinal aNumID, Cardinal aDate, Cardinal aMsgType, int aIndex)
{
    FSerID = aSerID;
    FNumID = aNumID;
    FDate = aDate;
    FMsgType = aMsgType;
    FIndex = aIndex;
}

bool TCustomCatalogStoreObject::NeedStore() const
{
    // The deletion of a catalogue is the one operation that is not stored; MergeCatalogOperations
    // skips it before comparing targets, so it has no effect on the catalogue's other operations
    // either.
    return !(FOpTable == CATTBL_CATALOG && FOpCode == CATOP_DELETE);
}

// Null is no target, which lets the merge compare its first operation with an empty current one.
// The derived classes call this before casting aOther, since an equal table is what makes their
// cast valid.
bool TCustomCatalogStoreObject::IsSameTarget(const TCustomCatalogStoreObject *aOther) const
{
    return aOther && aOther->FOpTable == FOpTable;
}

bool TCustomCatalogStoreObject::StoreToDB(TADOSimpleBridge *aBridge)
{
    return false;
}

QString TCustomCatalogStoreObject::GetReport() const
{
    return Format(QStringLiteral("%s:%s Msg[%d:%d] DATE=%d"), {OpName(FOpCode), TableName(FOpTable), FSerID, FNumID, FDate});
}

// The data is the catalogue id, four unused bytes, then name and content; a delete needs the id
// alone.
bool TCatalogStoreObject::ReadBody(QByteArrayView aData, QString &aError)
{
    TDataReader r(aData);
    if (!r.ReadInt(FCatID)) {
        aError = QStringLiteral("catalogue id cut off");
        return false;
    }
    if (CatalogIdRefused(FCatID, aError))
        return false;
    // Name and content stay empty for a delete, and whatever data follows the id is not looked at.
    if (FOpCode == CATOP_DELETE)
        return true;
    // Four bytes before the lengths that the client does not use.
    if (!r.Skip(4)) {
        aError = QStringLiteral("catalogue data cut off");
        return false;
    }
    return ReadNameAndContent(r, FName, FContent, aError);
}

bool TCatalogStoreObject::NeedStore() const
{
    return TCustomCatalogStoreObject::NeedStore();
}

bool TCatalogStoreObject::IsSameTarget(const TCustomCatalogStoreObject *aOther) const
{
    return TCustomCatalogStoreObject::IsSameTarget(aOther) && static_cast<const TCatalogStoreObject *>(aOther)->FCatID == FCatID;
}

bool TCatalogStoreObject::StoreToDB(TADOSimpleBridge *aBridge)
{
    TCustomCatalogStoreObject::StoreToDB(aBridge);
    bool duplicate = false;
    // In the order of the question marks of the UPDATE below, where the id comes last; the INSERT
    // takes it first.
    const TSQLParams change = {FName, FContent, FCatID};
    if (FOpCode == CATOP_ADD) {
        // A catalogue already there is changed instead; asking first keeps a present key
        // from failing the statement, which would fail the whole batch.
        if (aBridge->ExecuteSQLC(QStringLiteral("INSERT OR IGNORE INTO CATALOGS (CAT_ID, CAT_NAME, CAT_CONTENT) VALUES (?, ?, ?)"), duplicate,
                                 {FCatID, FName, FContent}) > 0)
            return true;
        // No row went in, so the catalogue counts as present and the UPDATE below writes the new
        // values. The code stays changed afterwards, so CashStoredItems does not add the catalogue
        // to memory again.
        FOpCode = CATOP_CHANGE;
    }
    if (FOpCode == CATOP_CHANGE)
        return aBridge->ExecuteSQLC(QStringLiteral("UPDATE CATALOGS SET CAT_NAME=?, CAT_CONTENT=? WHERE CAT_ID=?"), duplicate, change) > 0;
    return false;
}

QString TCatalogStoreObject::GetReport() const
{
    return Format(QStringLiteral("%s ID=%d Name=%s CCount=%d"), {TCustomCatalogStoreObject::GetReport(), FCatID, FName, FContent.size()});
}

// The element id comes before the catalogue id in the data, the reverse of the order in the sort
// key. A delete is complete after these eight bytes.
bool TElementStoreObject::ReadBody(QByteArrayView aData, QString &aError)
{
    TDataReader r(aData);
    if (!r.ReadInt(FElID) || !r.ReadInt(FCatID)) {
        aError = QStringLiteral("element ids cut off");
        return false;
    }
    if (CatalogIdRefused(FCatID, aError))
        return false;
    // The state is not part of the message: an operation starts as not deleted, and the merge sets
    // 1 when a later delete falls on it.
    FState = 0;
    if (FOpCode == CATOP_DELETE)
        return true;
    return ReadNameAndContent(r, FName, FContent, aError);
}

bool TElementStoreObject::IsSameTarget(const TCustomCatalogStoreObject *aOther) const
{
    if (!TCustomCatalogStoreObject::IsSameTarget(aOther))
        return false;
    auto *o = static_cast<const TElementStoreObject *>(aOther);
    // Element ids count within their catalogue: element 7 of catalogue 1 and element 7 of
    // catalogue 2 are two targets.
    return o->FCatID == FCatID && o->FElID == FElID;
}

// One set can serve many StoreWith calls on the same bridge, while StoreToDB builds a set for a
// single element. The three statements order their parameters differently: Insert starts with the
// element and catalogue ids, the two updates end with them.
TElementStatements::TElementStatements(TADOSimpleBridge &aBridge)
    : Insert(aBridge, QStringLiteral("INSERT OR IGNORE INTO ELEMENTS (EL_ID, EL_CAT_ID, EL_NAME, EL_CONTENT, EL_DATE, EL_STATE) VALUES (?, ?, ?, ?, ?, ?)")),
      Update(aBridge, QStringLiteral("UPDATE ELEMENTS SET EL_NAME=?, EL_CONTENT=?, EL_DATE=?, EL_STATE=? WHERE EL_ID=? AND EL_CAT_ID=?")),
      MarkDeleted(aBridge, QStringLiteral("UPDATE ELEMENTS SET EL_DATE=?, EL_STATE=? WHERE EL_ID=? AND EL_CAT_ID=?"))
{
}

bool TElementStoreObject::StoreToDB(TADOSimpleBridge *aBridge)
{
    TCustomCatalogStoreObject::StoreToDB(aBridge);
    TElementStatements statements(*aBridge);
    return StoreWith(statements);
}

// Writes the element and returns whether a row was touched. An add of an element that is already
// there inserts nothing, becomes a change and updates the row; a change of a missing element
// updates nothing, becomes an add and inserts it. The code is left as it ended, for
// AppendPhoneRows and CashStoredItems.
bool TElementStoreObject::StoreWith(TElementStatements &aStatements)
{
    bool duplicate = false;
    // The date is kept as the signed number of its 32 bits, as every other stored id.
    const Integer date = static_cast<Integer>(FDate);
    auto insert = [&] { return aStatements.Insert.Execute({FElID, FCatID, FName, FContent, date, FState}, duplicate) > 0; };
    auto update = [&] { return aStatements.Update.Execute({FName, FContent, date, FState, FElID, FCatID}, duplicate) > 0; };
    // Add and change fall back to each other, so that a row already there or still missing
    // is written all the same; the code the operation ends with is what memory applies.
    switch (FOpCode) {
    case CATOP_ADD:
        if (insert())
            return true;
        FOpCode = CATOP_CHANGE;
        return update();
    case CATOP_CHANGE:
        if (update())
            return true;
        FOpCode = CATOP_ADD;
        return insert();
    case CATOP_DELETE:
        // A delete keeps the row with its name and content, and sets just the date and state 1. A
        // later add therefore meets an existing row and brings it back through its update.
        return aStatements.MarkDeleted.Execute({date, 1, FElID, FCatID}, duplicate) > 0;
    default:
        return false;
    }
}

// Lists the phone rows that follow from this element's content, without touching a database;
// WritePhoneRows writes them later. It goes by the operation code as it is at the call, so it
// belongs after StoreWith: an add that turned into a change must first clear the element's old
// numbers.
void TElementStoreObject::AppendPhoneRows(std::vector<TPhoneRowWrite> &aRows) const
{
    if (FCatID != 1 && FCatID != kUsersCatalogID)
        return;
    // Numbers taken out of the content would stay behind if the old rows were not cleared ahead of
    // the inserts, so this row has to come first.
    if (FOpCode == CATOP_CHANGE)
        aRows.push_back({TPhoneRowWrite::pwClear, FElID, FCatID, 0, 0, {}, {}});
    else if (FOpCode == CATOP_DELETE) {
        // A delete carries no content, so there are no numbers to insert; the existing rows are
        // marked instead.
        aRows.push_back({TPhoneRowWrite::pwMarkDeleted, FElID, FCatID, 0, 0, {}, {}});
        return;
    }
    auto addPhones = [&](const QString &aKey, int aType) {
        const QString value = TaggedValue(aKey, FContent);
        if (value.isEmpty())
            return;
        // One value may hold several numbers separated by commas. A piece that normalises to
        // nothing is left out, so "A,,B" gives two rows when A and B are numbers.
        for (const QString &item : value.split(QLatin1Char(','))) {
            QString number = NormalizePhoneNumber(item, false, false);
            if (number.isEmpty())
                continue;
            QString shortNumber = PhoneShortForm(number);
            // The element's state goes along, so the numbers of an element merged with a later
            // delete are written as deleted too.
            aRows.push_back({TPhoneRowWrite::pwInsert, FElID, FCatID, aType, FState, std::move(number), std::move(shortNumber)});
        }
    };
    if (FCatID == 1) {
        addPhones(QStringLiteral("phone"), ptWork);
        addPhones(QStringLiteral("subnumber"), ptOther);
        return;
    }
    // The content names the key of the default phone. Its numbers go first and so get the lowest
    // positions; the loop below skips that key, or they would be listed twice.
    const QString defaultKey = TaggedValue(QStringLiteral("defaultphone"), FContent);
    if (!defaultKey.isEmpty())
        addPhones(defaultKey, PhoneTypeByContentKey(defaultKey, ptOther));
    for (const QString &key : UserPhoneContentKeys())
        if (key != defaultKey)
            addPhones(key, PhoneTypeByContentKey(key, ptOther));
}

namespace {

// How long one transaction of WritePhoneRows keeps the history database from other writers.
constexpr qint64 kPhoneRowsSliceMs = 4;

struct TPhoneRowStatements
{
    explicit TPhoneRowStatements(TADOSimpleBridge &aBridge)
        : Clear(aBridge, QStringLiteral("DELETE FROM PHONES WHERE PH_ELID=? AND PH_CATID=?")),
          MarkDeleted(aBridge, QStringLiteral("UPDATE PHONES SET PH_DELST=? WHERE PH_ELID=? AND PH_CATID=?")),
          // A number already there (same position) is left as it is.
          Insert(aBridge, QStringLiteral("INSERT OR IGNORE INTO PHONES (PH_IID, PH_ELID, PH_CATID, PH_TYPE, PH_DELST, PH_NUMB, PH_NUMB7)"
                                         "  VALUES (?, ?, ?, ?, ?, ?, ?)"))
    {
    }
    TBridgeStatement Clear;
    TBridgeStatement MarkDeleted;
    TBridgeStatement Insert;
};

} // namespace

// Writes the rows in slices, each in a transaction of its own, and lets other writers in between.
// The rows of one element must stand together and in order in aRows, because its numbers are
// counted by position from 0. An empty list or a closed database writes nothing.
void WritePhoneRows(TADOSimpleBridge &aPhonesBridge, const std::vector<TPhoneRowWrite> &aRows)
{
    if (aRows.empty() || !aPhonesBridge.GetIsOpened())
        return;
    TPhoneRowStatements statements(aPhonesBridge);
    bool duplicate = false;
    Integer position = 0;
    // Points into aRows, which does not change during the call. It and the position are kept
    // outside the slice loop, since an element's rows may run on into the next transaction.
    const TPhoneRowWrite *element = nullptr; // the first row of the element being written
    size_t i = 0;
    while (i < aRows.size()) {
        // If no transaction could be started the rows are written all the same, and no commit
        // follows.
        const bool inTransaction = aPhonesBridge.StartTransaction();
        QElapsedTimer slice;
        slice.start();
        // Writes at least one row, so the outer loop moves on. The clock is read when i reaches a
        // multiple of 16: a slice starting at 0 can end at 16, 32 and so on, at the first of these
        // where 4 ms have passed, or at the end of the list.
        do {
            const TPhoneRowWrite &r = aRows[i++];
            // A different element begins, and its positions count from 0 again: a clear followed
            // by two inserts gives positions 0 and 1, and the next element's first number gets 0.
            if (!element || element->ElID != r.ElID || element->CatID != r.CatID) {
                element = &r;
                position = 0;
            }
            // A row that fails is logged and left out; the others of the slice are still written
            // and committed.
            try {
                switch (r.Kind) {
                case TPhoneRowWrite::pwClear:
                    statements.Clear.Execute({r.ElID, r.CatID}, duplicate);
                    break;
                case TPhoneRowWrite::pwMarkDeleted:
                    statements.MarkDeleted.Execute({1, r.ElID, r.CatID}, duplicate);
                    break;
                case TPhoneRowWrite::pwInsert:
                    // The position moves on when a row was really inserted, so numbers that were
                    // not written leave no gap.
                    if (statements.Insert.Execute({position, r.ElID, r.CatID, r.Type, r.State, r.Number, r.ShortNumber}, duplicate) > 0)
                        ++position;
                    break;
                }
            } catch (...) {
                LogException(QStringLiteral("WritePhoneRows"), std::current_exception());
            }
        } while (i < aRows.size() && (i % 16 != 0 || slice.elapsed() < kPhoneRowsSliceMs));
        if (inTransaction)
            aPhonesBridge.CommitTransaction();
        // After the commit, as other writers cannot get in while the transaction is open.
        aPhonesBridge.LetWaitingWritersIn();
    }
}

QString TElementStoreObject::GetReport() const
{
    return Format(QStringLiteral("%s State=%d %d:%d Name=%s CCount=%d"),
                  {TCustomCatalogStoreObject::GetReport(), FState, FElID, FCatID, FName, FContent.size()});
}

// The data is five numbers, 20 bytes, whatever the operation: element and catalogue of the parent,
// element and catalogue of the child, then the tag. Even a delete must carry the tag to be
// accepted.
bool TLinkStoreObject::ReadBody(QByteArrayView aData, QString &aError)
{
    TDataReader r(aData);
    if (!r.ReadInt(FElID1) || !r.ReadInt(FCatID1) || !r.ReadInt(FElID2) || !r.ReadInt(FCatID2) || !r.ReadInt(FTag)) {
        aError = QStringLiteral("link data cut off");
        return false;
    }
    if (CatalogIdRefused(FCatID1, aError) || CatalogIdRefused(FCatID2, aError))
        return false;
    if (FCatID1 == FCatID2 && FElID1 == FElID2) {
        aError = QStringLiteral("element %1:%2 linked to itself").arg(FElID1).arg(FCatID1);
        return false;
    }
    return true;
}

// Links are not merged: each operation on a link is stored by itself, in date order. A delete
// followed by an add of the same link runs as both, which leaves the link with the new tag.
bool TLinkStoreObject::IsSameTarget(const TCustomCatalogStoreObject *aOther) const
{
    return false;
}

bool TLinkStoreObject::StoreToDB(TADOSimpleBridge *aBridge)
{
    TCustomCatalogStoreObject::StoreToDB(aBridge);
    bool duplicate = false;
    switch (FOpCode) {
    case CATOP_ADD:
        // A parent that is the child's own descendant would make the tree a loop: refused,
        // as the decoding refuses a link of an element to itself.
        if (LinkMakesCycle(aBridge, FCatID1, FElID1, FCatID2, FElID2)) {
            Log(QStringLiteral("TLinkStoreObject: the link of %1:%2 under %3:%4 would close a loop, refused")
                    .arg(FElID2)
                    .arg(FCatID2)
                    .arg(FElID1)
                    .arg(FCatID1));
            return false;
        }
        // A link that is there already is not made twice: the operation is dropped.
        return aBridge->ExecuteSQLC(QStringLiteral("INSERT OR IGNORE INTO LINKS (LINK_CAT_ID_1, LINK_EL_ID_1, LINK_CAT_ID_2, LINK_EL_ID_2, LINK_TAG)"
                                                   " VALUES (?, ?, ?, ?, ?)"),
                                    duplicate, {FCatID1, FElID1, FCatID2, FElID2, FTag}) > 0;
    case CATOP_CHANGE:
        return aBridge->ExecuteSQL(QStringLiteral("UPDATE LINKS SET LINK_TAG=? WHERE LINK_CAT_ID_1=? AND LINK_EL_ID_1=? AND LINK_CAT_ID_2=? AND LINK_EL_ID_2=?"),
                                   QString(), {FTag, FCatID1, FElID1, FCatID2, FElID2});
    case CATOP_DELETE:
        return aBridge->ExecuteSQL(QStringLiteral("DELETE FROM LINKS WHERE LINK_CAT_ID_1=? AND LINK_EL_ID_1=? AND LINK_CAT_ID_2=? AND LINK_EL_ID_2=?"),
                                   QString(), {FCatID1, FElID1, FCatID2, FElID2});
    default:
        return false;
    }
}

QString TLinkStoreObject::GetReport() const
{
    return Format(QStringLiteral("%s FCatID1=%d FElID1=%d FCatID2=%d FElID2=%d"), {TCustomCatalogStoreObject::GetReport(), FCatID1, FElID1, FCatID2, FElID2});
}

// ---------------------------------------------------------------- decoding and merging

void CorrectDecodedUserContent(TCustomCatalogStoreObject &aObject, const TCorrectUserContent &aCorrectUserContent)
{
    auto *el = dynamic_cast<TElementStoreObject *>(&aObject);
    // Applies to adds and changes in the users catalogue; a delete has no content to correct, and
    // an empty function means no correction.
    if (!el || el->ElCatID() != kUsersCatalogID || el->OpCode() == CATOP_DELETE || !aCorrectUserContent)
        return;
    try {
        // If the correction throws, the assignment does not happen and the element keeps its
        // content as decoded.
        el->SetElContent(aCorrectUserContent(el->ElID(), el->ElContent()));
    } catch (...) {
        LogException(QStringLiteral("TElementStoreObject.ReadBody correcting the content"), std::current_exception());
    }
}

// Appends the operations of one message to aOut and returns how many were added. Arrival positions
// run from aFirstIndex without gaps, so a caller decoding several messages into one batch passes
// on a start raised by each returned count. What could not be used is described in aDropped when
// that is given.
int DecodeCatalogMessage(QByteArrayView aBuf, Cardinal aSerID, Cardinal aNumID, Cardinal aDateAdd, Cardinal aMsgType, int aFirstIndex,
                         TCatalogStoreObjects &aOut, QStringList *aDropped, const TCorrectUserContent &aCorrectUserContent)
{
    auto drop = [&](Int64 aOffset, const QString &aWhy) {
        if (aDropped)
            aDropped->append(QStringLiteral("operation at offset %1 of message %2:%3 dropped: %4")
                                 .arg(aOffset)
                                 .arg(static_cast<Integer>(aSerID))
                                 .arg(aNumID)
                                 .arg(aWhy));
    };
    const Int64 size = aBuf.size();
    if (size < 4) {
        drop(0, QStringLiteral("message of %1 bytes has no header").arg(size));
        return 0;
    }
    THeaderRec header;
    header.Version = static_cast<Byte>(aBuf[0]);
    header.SubVersion = static_cast<Byte>(aBuf[1]);
    header.QTSys = static_cast<Byte>(aBuf[2]);
    header.QTType = static_cast<Byte>(aBuf[3]);
    // The first operation starts at byte 20 in a message of the main catalogue type and at byte 4
    // in others. A message that ends exactly there has no operations and drops nothing.
    Int64 pos = aMsgType == CATALOG_MAIN_MSG_TYPE ? 20 : 4;
    if (pos > size) {
        drop(0, QStringLiteral("message of %1 bytes is shorter than its header").arg(size));
        return 0;
    }
    int added = 0;
    while (pos < size) {
        if (size - pos < 4) {
            drop(pos, QStringLiteral("operation header cut off"));
            break;
        }
        const Byte code = static_cast<Byte>(aBuf[pos]);
        const Byte table = static_cast<Byte>(aBuf[pos + 1]);
        // An operation is one byte of code, one of table, two of length with the low byte first,
        // then its data. The length does not count these four bytes: an operation at 4 with length
        // 8 has its data at 8 to 15, and the next one starts at 16.
        const Word length = qFromLittleEndian<quint16>(aBuf.data() + pos + 2);
        std::unique_ptr<TCustomCatalogStoreObject> obj;
        switch (table) {
        case CATTBL_CATALOG:
            obj = std::make_unique<TCatalogStoreObject>(header, code, table, length);
            break;
        case CATTBL_ELEMENT:
            obj = std::make_unique<TElementStoreObject>(header, code, table, length);
            break;
        case CATTBL_LINK:
            obj = std::make_unique<TLinkStoreObject>(header, code, table, length);
            break;
        default:
            // Nothing after an unknown table can be trusted to start where it seems to.
            drop(pos, QStringLiteral("unknown table %1, the rest of the message is skipped").arg(table));
            return added;
        }
        const Int64 dataStart = pos + 4;
        if (length > size - dataStart) {
            // The length points past the message: there is no next operation to find.
            drop(pos, QStringLiteral("data length %1 runs past the end of the message (%2 bytes left)").arg(length).arg(size - dataStart));
            break;
        }
        QString error;
        if (obj->ReadBody(aBuf.sliced(dataStart, length), error)) {
            // After a successful read, so that a dropped operation uses up no arrival position.
            obj->SetOrigin(static_cast<Integer>(aSerID), aNumID, aDateAdd, aMsgType, aFirstIndex + added);
            CorrectDecodedUserContent(*obj, aCorrectUserContent);
            aOut.push_back(std::move(obj));
            ++added;
        } else {
            // The length is still good here, so a body that cannot be read costs this operation
            // alone.
            drop(pos, error);
        }
        // Goes by the stated length and not by what ReadBody consumed, so data left unread at the
        // end does not shift the next operation. Each round advances by at least the four header
        // bytes.
        pos = dataStart + length;
    }
    ThreadsLog(QStringLiteral("TStoreCatalogClient.AddMsg ended after while"));
    return added;
}

// Returns the operations to store, in key order. The list points into aObjects, which still owns
// everything, the merged-away operations included, so aObjects must outlive it. Some objects are
// changed on the way: their code or state takes up what a merged operation asked for.
QList<TCustomCatalogStoreObject *> MergeCatalogOperations(TCatalogStoreObjects &aObjects)
{
    // Sorted by keys copied next to each other: a comparison through the objects, scattered
    // over the heap, costs a batch of a hundred thousand operations far more.
    std::vector<TStoreOrderKey> keys;
    keys.reserve(aObjects.size());
    for (const auto &o : aObjects)
        keys.push_back(StoreOrderKey(o.get()));
    // Puts operations on one target next to each other, so that comparing with the current one is
    // enough to find them all. The arrival index in the key settles equal dates, which std::sort
    // would otherwise leave in no fixed order.
    std::sort(keys.begin(), keys.end());

    QList<TCustomCatalogStoreObject *> stored;
    stored.reserve(static_cast<qsizetype>(keys.size()));
    TCustomCatalogStoreObject *current = nullptr;
    // The newer operation takes the place of the current one, which then does not reach the
    // result.
    auto makeCurrent = [&current](TCustomCatalogStoreObject *o) {
        current = o;
        if (auto *el = dynamic_cast<TElementStoreObject *>(o))
            el->SetElState(0);
    };
    for (const TStoreOrderKey &k : keys) {
        TCustomCatalogStoreObject *o = k.Object;
        if (!o->NeedStore())
            continue;
        // A new target begins: the current operation has taken in all that concerned it and goes
        // to the result.
        if (!o->IsSameTarget(current)) {
            if (current)
                stored.append(current);
            current = o;
            continue;
        }
        switch (o->OpCode()) {
        case CATOP_CHANGE:
            // The target is new in this batch, so the survivor must stay an add: an add dated 10
            // and a change dated 20 become one add with the name and content of the change.
            if (current->OpCode() == CATOP_ADD) {
                // An add with the newer data.
                o->SetOpCode(CATOP_ADD);
                makeCurrent(o);
            } else if (current->OpCode() != CATOP_DELETE) {
                makeCurrent(o);
            }
            // A change after a delete is dropped.
            break;
        case CATOP_DELETE:
            // The element's data is kept: an add followed by a delete is still an add, but its row
            // is inserted with state 1.
            if (auto *el = dynamic_cast<TElementStoreObject *>(current))
                el->SetElState(1); // written with its data, marked deleted
            else
                current->SetOpCode(CATOP_DELETE);
            break;
        default:
            // An add replaces whatever came before, a delete included. Its insert finds the row
            // that the delete would merely have marked, and its update sets the state back to 0.
            makeCurrent(o);
            break;
        }
    }
    // The last target has no follower to push it out; with nothing to store, current is still null
    // and the list stays empty.
    if (current)
        stored.append(current);
    return stored;
}

// ---------------------------------------------------------------- applying to memory

void CashStoredList(TBaseCatalogClient &aClient, const TList &aList, int aFrom)
{
    // Applies everything from aFrom to the end and then makes the client's finishing call once.
    // CashStoredItems by itself covers a range and leaves that call out.
    CashStoredItems(aClient, aList, aFrom, aList.Count());
    aClient.FinishCashStoredList(const_cast<TList *>(&aList));
}

// Counts the element adds per catalogue, in the order the catalogues first appear: adds to
// catalogues 2, 2, 1, 2 give (2, 3) and (1, 1). Changes that storing turned into adds count as
// well.
std::vector<std::pair<Integer, int>> CountElementAdds(const TList &aList)
{
    std::vector<std::pair<Integer, int>> counts;
    for (int i = 0; i < aList.Count(); ++i) {
        auto *op = static_cast<TCustomCatalogStoreObject *>(aList.Get(i));
        if (!op || op->OpTable() != CATTBL_ELEMENT || op->OpCode() != CATOP_ADD)
            continue;
        const Integer catID = static_cast<TElementStoreObject *>(op)->ElCatID();
        // A handful of catalogues: the last one counted is most likely the next.
        auto at = !counts.empty() && counts.back().first == catID
                      ? counts.end() - 1
                      : std::find_if(counts.begin(), counts.end(), [catID](const auto &c) { return c.first == catID; });
        if (at == counts.end())
            counts.emplace_back(catID, 1);
        else
            ++at->second;
    }
    return counts;
}

// Applies the operations from aFrom up to but not including aTo. The list must hold operations
// that have been stored, because the code decides between adding and changing. Bounds outside the
// list are cut to it, and null entries are passed over.
void CashStoredItems(TBaseCatalogClient &aClient, const TList &aList, int aFrom, int aTo)
{
    aTo = std::min(aTo, aList.Count());
    for (int i = std::max(aFrom, 0); i < aTo; ++i) {
        auto *op = static_cast<TCustomCatalogStoreObject *>(aList.Get(i));
        if (!op)
            continue;
        try {
            switch (op->OpTable()) {
            case CATTBL_CATALOG:
                // Adds are the catalogue operations that reach memory here; just the id is passed
                // on, not the name or content.
                if (op->OpCode() == CATOP_ADD)
                    aClient.ApplyCatalogAdd(static_cast<TCatalogStoreObject *>(op)->CatID());
                break;
            case CATTBL_ELEMENT: {
                auto *el = static_cast<TElementStoreObject *>(op);
                switch (el->OpCode()) {
                case CATOP_ADD:
                    // The state travels with the add, so an element added and deleted in one batch
                    // arrives with state 1. ApplyElementChange takes no state, which is why the
                    // change below needs a second call.
                    aClient.ApplyElementAdd(el->ElID(), el->ElCatID(), el->ElName(), el->ElContent(), el->ElState());
                    break;
                case CATOP_CHANGE:
                    aClient.ApplyElementChange(el->ElID(), el->ElCatID(), el->ElName(), el->ElContent());
                    // A change merged with a later delete was stored deleted: memory says
                    // the same as the file, and the next start agrees with both.
                    if (el->ElState() == 1)
                        aClient.ApplyElementDelete(el->ElID(), el->ElCatID());
                    break;
                case CATOP_DELETE:
                    aClient.ApplyElementDelete(el->ElID(), el->ElCatID());
                    break;
                default:
                    break;
                }
                break;
            }
            case CATTBL_LINK: {
                auto *link = static_cast<TLinkStoreObject *>(op);
                // AddLink takes the child (side 2) first and the parent last, while
                // ApplyLinkDelete takes the parent first; swapping them would turn the link round.
                // The tag is passed as whether it equals 1.
                if (link->OpCode() == CATOP_ADD)
                    aClient.AddLink(link->ElID2(), link->ElCatID2(), link->Tag() == 1, link->ElCatID1(), link->ElID1());
                else if (link->OpCode() == CATOP_DELETE)
                    aClient.ApplyLinkDelete(link->ElID1(), link->ElCatID1(), link->ElID2(), link->ElCatID2());
                break;
            }
            default:
                break;
            }
        } catch (...) {
            // One element that cannot be applied does not keep the others from memory.
        }
    }
}
