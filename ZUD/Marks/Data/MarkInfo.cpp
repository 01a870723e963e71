/*
 * Keeps marks in SQL tables and converts them to and from messages. ApplyMarkMessage decodes a
 * received message: a new or changed mark passes through TMarkInfo (loadFromBuf, then dbTryUpdate
 * for a change, then dbInsert when needed), while deletions, flag changes and folders are written
 * to their tables directly. Marks made here enter through dbCreateNew, and their send status later
 * decides, through MarkKindOf, which message BuildMarkMessage makes. Each insert or update of
 * MARKS takes a new operation number from the store. The statements rely on the columns
 * EnsureMarkTables provides, so it has to run first.
 */
#include "ZUD/Marks/Data/MarkInfo.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTMsgStream.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/UnitHistory.h"

namespace {

constexpr Byte kMarkSysID = 33;

// The key is the pair (MRK_SERID, MRK_NUMID). A mark made here is stored with 0 and its own
// increment number, so it cannot collide with a received mark whose MRK_SERID is not 0.
const char *const kCreateMarks =
    "CREATE TABLE MARKS (MRK_SERID INTEGER NOT NULL, MRK_NUMID INTEGER NOT NULL, MRK_INCREMENT_ID INTEGER NULL, "
    "MRK_SENDER_ID INTEGER NOT NULL, MRK_CAT_ID INTEGER NULL, MRK_EL_ID INTEGER NULL, MRK_PRIVATE INTEGER NULL, "
    "MRK_DATEADD INTEGER NULL, MRK_DATEMOD INTEGER NULL, MRK_USER_DATEMOD INTEGER NULL, MRK_SEND_STATUS INTEGER NULL, "
    "MRK_FLAG_COLOR INTEGER NULL, MRK_DATEREMIND INTEGER NULL, MRK_TEXT TEXT NULL, MRK_FOLDER_ID INTEGER NULL, "
    "MRK_SEND_ERROR_CODE INTEGER NULL, OPERATION_INCREMENT_ID INTEGER NULL, "
    "CONSTRAINT MARKS_KEY PRIMARY KEY (MRK_SERID, MRK_NUMID))";
// MRKCL_DATEMOD belongs to the key: a mark may have many history rows, but one for each
// modification time, and a second row with the same time is refused.
const char *const kCreateChangeLog =
    "CREATE TABLE MARKS_CHANGELOG (MRKCL_SERID INTEGER NOT NULL, MRKCL_NUMID INTEGER NOT NULL, "
    "MRKCL_INCREMENT_ID INTEGER NULL, MRKCL_SENDER_ID INTEGER NOT NULL, MRKCL_DATEMOD INTEGER NULL, MRK_TEXT TEXT NULL, "
    "CONSTRAINT MARKS_CHANGELOG PRIMARY KEY (MRKCL_SERID, MRKCL_NUMID, MRKCL_DATEMOD))";
const char *const kCreateActiveLog =
    "CREATE TABLE MARKS_ACTIVELOG (MRKAL_SERID INTEGER NOT NULL, MRKAL_NUMID INTEGER NOT NULL, "
    "MRKAL_INCREMENT_ID INTEGER NULL, MRKAL_ARCHDATE INTEGER NULL, MRKAL_VIEWDATE INTEGER NULL, "
    "CONSTRAINT MARKS_ACTIVELOG PRIMARY KEY (MRKAL_INCREMENT_ID, MRKAL_ARCHDATE))";

// Whether a column can be read (the table and the column exist).
bool MarkColumnReadable(TADOSimpleBridge &aBridge, const QString &aTable, const QString &aColumn)
{
    // Asked of the schema: a statement on a missing table would be a fault entry in the log.
    return aBridge.ColumnExist(aTable, aColumn);
}

// Drops the duplicate flag. Code that must tell a key collision from another failure calls
// ExecuteSQLC itself, as the mkFolder case does.
int MarkExec(TADOSimpleBridge *aBridge, const QString &aSQL, const TSQLParams &aParams)
{
    bool duplicate = false;
    return aBridge->ExecuteSQLC(aSQL, duplicate, aParams);
}

TADOSimpleBridge *OpenMarksBridge(TMarkStore &aStore)
{
    TADOSimpleBridge *b = aStore.MarksBridge();
    return TADOSimpleBridge::GetIsOpened(b) ? b : nullptr;
}

const QString kCopyToChangeLog = QStringLiteral(
    "INSERT INTO MARKS_CHANGELOG (MRKCL_SERID, MRKCL_NUMID, MRKCL_INCREMENT_ID, MRKCL_SENDER_ID, MRKCL_DATEMOD, MRK_TEXT) "
    "SELECT MRK_SERID, MRK_NUMID, MRK_INCREMENT_ID, MRK_SENDER_ID, MRK_DATEMOD, MRK_TEXT FROM MARKS "
    "WHERE MRK_SERID=? AND MRK_NUMID=?");

// ApplyMarkMessage relies on this layout: it reads the version at byte 0 and the kind at byte 3,
// skips the 16 bytes of the key and starts the body at byte 20. A change here has to be matched
// there.
void WriteMarkMsgHeader(TKYTMsgStream &aStream, Byte aKind, Integer aUserID)
{
    aStream.WriteHeader(1, 1, kMarkSysID, aKind);
    const TGUID key = MakeElementGUID(aUserID, kUsersCatalogID);
    aStream.WriteBuffer(key.Bytes.data(), static_cast<Int64>(key.Bytes.size()));
}

} // namespace

// True just when the column is added to an existing MARKS table, whose old rows then hold NULL in
// it. A MARKS table created here has the column from the start and gives false.
bool EnsureMarkTables(TADOSimpleBridge &aBridge)
{
    THistoryDBGuard guard;
    bool added = false;
    if (!MarkColumnReadable(aBridge, QStringLiteral("MARKS"), QStringLiteral("MRK_SERID")))
        aBridge.ExecuteSQL(QString::fromLatin1(kCreateMarks), QStringLiteral("MARKS"));
    else if (!MarkColumnReadable(aBridge, QStringLiteral("MARKS"), QStringLiteral("OPERATION_INCREMENT_ID"))) {
        // An older table: the failure of the change is not ours to report.
        aBridge.ExecuteSQL(QStringLiteral("alter table MARKS ADD COLUMN OPERATION_INCREMENT_ID integer null"));
        added = true;
    }
    if (!MarkColumnReadable(aBridge, QStringLiteral("MARKS_CHANGELOG"), QStringLiteral("MRKCL_SERID")))
        aBridge.ExecuteSQL(QString::fromLatin1(kCreateChangeLog), QStringLiteral("MARKS_CHANGELOG"));
    if (!MarkColumnReadable(aBridge, QStringLiteral("MARKS_ACTIVELOG"), QStringLiteral("MRKAL_INCREMENT_ID")))
        aBridge.ExecuteSQL(QString::fromLatin1(kCreateActiveLog), QStringLiteral("MARKS_ACTIVELOG"));
    return added;
}

// ---------------------------------------------------------------- TMarkInfo

void TMarkInfo::loadFromBuf(Byte qtType, Integer aSerID, Integer aNumID, Integer aSenderID, Cardinal aRcvDate,
                            const QByteArray &aBuf, Int64 &aPos, Int64 aCount)
{
    serID = aSerID;
    numID = aNumID;
    senderID = aSenderID;
    rcvDate = static_cast<Integer>(aRcvDate);
    if (aCount <= 0)
        return;
    // Never past the content, whatever aCount claims.
    const TByteView view(aBuf.constData(), std::min<Int64>(aCount, aBuf.size()));
    // aPos counts from the start of aBuf, and aCount has to as well: ApplyMarkMessage passes the
    // full size with aPos at 20. The reads follow the order of the writes in BuildMarkMessage. In
    // a message of 100 bytes the text begins at 20 + 4 + 4 + 1 + 1 + 4 = 34, so its length may be
    // at most 100 - 34 - 4 = 62.
    catID = BufReadInt(view, aPos);
    elID = BufReadInt(view, aPos);
    isPrivate = BufReadByte(view, aPos);
    color = BufReadByte(view, aPos);
    remindDate = BufReadCrd(view, aPos);
    // A sized text may not claim more than the bytes left.
    text = BufReadSizedStr(view, aPos, view.Size - aPos - 4);
    // For a change, serID and numID belong to the message that brings it; the pair read here names
    // the mark being changed, and dbTryUpdate searches by it.
    if (qtType == mkChanged) {
        sourceSerID = BufReadInt(view, aPos);
        sourceNumID = BufReadInt(view, aPos);
    }
    // The folder at the end is optional. Without it folderId keeps its value, and when that is
    // negative dbUpdate leaves the stored folder alone.
    if (view.Size - aPos >= 4)
        folderId = BufReadInt(view, aPos);
}

Integer TMarkInfo::dbCreateNew(TMarkStore &aStore, Integer aCatID, Integer aElID, Integer aFolderID,
                               const QString &aText, Byte aFlag, Cardinal aRemindDate, Integer aStatus, Int64 aNow)
{
    try {
        THistoryDBGuard guard;
        TADOSimpleBridge *b = OpenMarksBridge(aStore);
        if (!b)
            return 0;
        incrementID = aStore.NextIncrementID();
        // The increment number doubles as the second half of the key: increment 57 is stored under
        // (0, 57). The caller gets the same number back, or 0 when nothing was stored.
        numID = incrementID;
        serID = 0;
        catID = aCatID;
        elID = aElID;
        if (aFolderID >= 0)
            folderId = aFolderID;
        text = aText;
        color = aFlag;
        remindDate = aRemindDate;
        const int n = MarkExec(
            b,
            QStringLiteral("INSERT INTO MARKS (MRK_SERID, MRK_NUMID, MRK_INCREMENT_ID, MRK_SENDER_ID, MRK_CAT_ID, MRK_EL_ID, "
                           "MRK_PRIVATE, MRK_DATEADD, MRK_DATEMOD, MRK_USER_DATEMOD, MRK_SEND_STATUS, MRK_FLAG_COLOR, "
                           "MRK_DATEREMIND, MRK_TEXT, OPERATION_INCREMENT_ID, MRK_FOLDER_ID, MRK_SEND_ERROR_CODE) "
                           "VALUES (0, ?, ?, 0, ?, ?, 0, ?, ?, 0, ?, ?, ?, ?, ?, ?, 0)"),
            {numID, incrementID, catID, elID, qint64(aNow), qint64(aNow), aStatus, int(color), qint64(remindDate), text,
             aStore.getNextIncrementOperationID(), folderId < 0 ? 0 : folderId});
        return n > 0 ? incrementID : 0;
    } catch (...) {
        LogException(QStringLiteral("dbCreateNew()"), std::current_exception());
        return 0;
    }
}

bool TMarkInfo::dbInsert(TMarkStore &aStore)
{
    try {
        THistoryDBGuard guard;
        TADOSimpleBridge *b = OpenMarksBridge(aStore);
        if (!b)
            return false;
        // Both numbers are taken before the insert because they are values of the new row. The row
        // gets send status 0, for which MarkKindOf gives no message, so a received mark is not
        // sent back.
        incrementID = aStore.NextIncrementID();
        const Integer operation = aStore.getNextIncrementOperationID();
        // A mark already held (every receipt starts at the newest one stored, so the server
        // offers it again) is found by the key and inserts nothing; its ids are given back.
        const bool inserted =
            MarkExec(b,
                     QStringLiteral("INSERT OR IGNORE INTO MARKS (MRK_SERID, MRK_NUMID, MRK_INCREMENT_ID, MRK_SENDER_ID, "
                                    "MRK_CAT_ID, MRK_EL_ID, MRK_PRIVATE, MRK_DATEADD, MRK_DATEMOD, MRK_USER_DATEMOD, "
                                    "MRK_SEND_STATUS, MRK_FLAG_COLOR, MRK_DATEREMIND, MRK_TEXT, MRK_FOLDER_ID, "
                                    "OPERATION_INCREMENT_ID, MRK_SEND_ERROR_CODE) "
                                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, ?, ?, ?, ?, ?, 0)"),
                     {KeySerID(), KeyNumID(), incrementID, senderID, catID, elID, int(isPrivate), rcvDate, rcvDate,
                      int(color), qint64(remindDate), text, folderId < 0 ? 0 : folderId, operation}) > 0;
        if (!inserted)
            aStore.GiveBackCounters(incrementID, operation);
        return inserted;
    } catch (...) {
        LogException(QStringLiteral("dbInsert()"), std::current_exception());
        return false;
    }
}

// Gives 1 when the row was updated, -1 when the local row was kept and the received text went to
// the change log, and 0 when no row was found, the database is closed, or the query or the update
// failed. ApplyMarkMessage answers 0 with an insert. dbUpdate and dbInsertHistory take a guard of
// their own while this one is held, so THistoryDBGuard has to allow nesting on one thread.
Integer TMarkInfo::dbTryUpdate(TMarkStore &aStore)
{
    THistoryDBGuard guard;
    TADOSimpleBridge *b = OpenMarksBridge(aStore);
    if (!b)
        return 0;
    bool found = false;
    Integer state = 0;
    Int64 userMod = 0;
    try {
        b->ForEachRow(QStringLiteral("SELECT MRK_INCREMENT_ID, MRK_SEND_STATUS, MRK_USER_DATEMOD FROM MARKS "
                                     "WHERE MRK_SERID=? AND MRK_NUMID=?"),
                      {sourceSerID, sourceNumID}, [&](const TBridgeRow &aRow) {
                          found = true;
                          incrementID = aRow.GetIntField(0);
                          state = aRow.GetIntField(1);
                          userMod = aRow.GetStrField(2).toLongLong();
                          return false;
                      });
    } catch (...) {
        LogException(QStringLiteral("dbTryUpdate()"), std::current_exception());
        return 0;
    }
    if (!found)
        return 0;
    // Only a strictly later change made here and not yet sent wins over the received one.
    if (state == -1 || ((state == 3 || state == -2) && userMod > rcvDate)) {
        // Status -1 is what ApplyMarkMessage stores for a deletion, so a change arriving
        // afterwards is kept as history only. For 3 and -2 the times decide: with rcvDate 1000, a
        // userMod of 1001 keeps the local row, while 1000 lets the received version replace it.
        dbInsertHistory(aStore);
        return -1;
    }
    return dbUpdate(aStore) ? 1 : 0;
}

bool TMarkInfo::dbUpdate(TMarkStore &aStore)
{
    try {
        THistoryDBGuard guard;
        TADOSimpleBridge *b = OpenMarksBridge(aStore);
        if (!b)
            return false;
        const Integer ser = sourceSerID > 0 ? sourceSerID : serID;
        const Integer num = sourceNumID > 0 ? sourceNumID : numID;
        // The copy reads the row as it stands, so it has to run before the UPDATE or the old text
        // is lost. A failure is logged and the update still goes on.
        if (MarkExec(b, kCopyToChangeLog, {ser, num}) <= 0)
            Log(QStringLiteral("storeMarkHistory Failed"));
        QString sql = QStringLiteral("UPDATE MARKS SET MRK_PRIVATE=?, MRK_DATEMOD=?, MRK_FLAG_COLOR=?, MRK_DATEREMIND=?, "
                                     "MRK_USER_DATEMOD=0, MRK_SEND_STATUS=0, MRK_TEXT=?, OPERATION_INCREMENT_ID=?");
        TSQLParams params{int(isPrivate), rcvDate, int(color), qint64(remindDate), text,
                          aStore.getNextIncrementOperationID()};
        // The optional assignment and its parameter have to be added together and ahead of the
        // WHERE values, since parameters are bound by position.
        if (folderId >= 0) {
            sql += QStringLiteral(", MRK_FOLDER_ID=?");
            params.push_back(folderId);
        }
        sql += QStringLiteral(" WHERE MRK_SERID=? AND MRK_NUMID=?");
        params.push_back(ser);
        params.push_back(num);
        return MarkExec(b, sql, params) > 0;
    } catch (...) {
        LogException(QStringLiteral("dbUpdate()"), std::current_exception());
        return false;
    }
}

// Logs the received version held in this object, whereas kCopyToChangeLog logs the version stored
// in MARKS.
bool TMarkInfo::dbInsertHistory(TMarkStore &aStore)
{
    try {
        THistoryDBGuard guard;
        TADOSimpleBridge *b = OpenMarksBridge(aStore);
        if (!b)
            return false;
        return MarkExec(b,
                        QStringLiteral("INSERT INTO MARKS_CHANGELOG (MRKCL_SERID, MRKCL_NUMID, MRKCL_INCREMENT_ID, "
                                       "MRKCL_SENDER_ID, MRKCL_DATEMOD, MRK_TEXT) VALUES (?, ?, ?, ?, ?, ?)"),
                        {KeySerID(), KeyNumID(), incrementID, senderID, rcvDate, text}) > 0;
    } catch (...) {
        LogException(QStringLiteral("dbInsertHistory()"), std::current_exception());
        return false;
    }
}

// ---------------------------------------------------------------- receipt

bool ApplyMarkMessage(TMarkStore &aStore, const TMarkFolderSink &aFolders, Integer aSerID, Integer aNumID,
                      Integer aSenderID, Cardinal aTime, const QByteArray &aContent)
{
    const TByteView view(aContent);
    Int64 pos = 0;
    const Byte version = BufReadByte(view, pos);
    // False is kept for a version above 1 or a kind outside the range. True does not mean that
    // something was stored: a closed database or a folder of another catalogue gives true as well.
    if (version > 1)
        return false;
    pos = 3;
    const Byte kind = BufReadByte(view, pos);
    if (kind < mkChanged || kind > mkFlagRemind)
        return false;
    pos += 16;
    switch (kind) {
    case mkChanged:
    case mkNew: {
        TMarkInfo mark;
        mark.loadFromBuf(kind, aSerID, aNumID, aSenderID, aTime, aContent, pos, view.Size);
        if (kind == mkNew || mark.dbTryUpdate(aStore) == 0)
            mark.dbInsert(aStore);
        return true;
    }
    case mkDeleted:
    case mkFlagRemind: {
        // The pair in the body names the mark; aSerID and aNumID are not used for these two kinds.
        // When no row has that pair, nothing changes and nothing is inserted.
        const Integer ser = BufReadInt(view, pos);
        const Integer num = BufReadInt(view, pos);
        Byte color = 0;
        Cardinal remind = 0;
        if (kind == mkFlagRemind) {
            color = BufReadByte(view, pos);
            remind = BufReadCrd(view, pos);
        }
        THistoryDBGuard guard;
        TADOSimpleBridge *b = OpenMarksBridge(aStore);
        if (!b)
            return true;
        // A deletion keeps the row and its text and marks it with status -1, which dbTryUpdate
        // looks for. Neither branch writes history, because the text stays as it is.
        if (kind == mkDeleted)
            MarkExec(b,
                     QStringLiteral("UPDATE MARKS SET MRK_DATEMOD=?, MRK_DATEREMIND=0, MRK_USER_DATEMOD=0, "
                                    "MRK_SEND_STATUS=-1, OPERATION_INCREMENT_ID=? WHERE MRK_SERID=? AND MRK_NUMID=?"),
                     {qint64(aTime), aStore.getNextIncrementOperationID(), ser, num});
        else
            MarkExec(b,
                     QStringLiteral("UPDATE MARKS SET MRK_DATEMOD=?, MRK_FLAG_COLOR=?, MRK_DATEREMIND=?, "
                                    "MRK_USER_DATEMOD=0, MRK_SEND_STATUS=0, OPERATION_INCREMENT_ID=? "
                                    "WHERE MRK_SERID=? AND MRK_NUMID=?"),
                     {qint64(aTime), int(color), qint64(remind), aStore.getNextIncrementOperationID(), ser, num});
        return true;
    }
    case mkFolder: {
        TMarkFolderInfo f;
        f.ElID = BufReadInt(view, pos);
        f.CatID = BufReadInt(view, pos);
        f.Date = BufReadCrd(view, pos);
        f.Name = BufReadSizedStr(view, pos, view.Size - pos - 4);
        f.Content = BufReadSizedStr(view, pos, view.Size - pos - 4);
        // Only folder rows: a message may not rewrite any other catalogue's elements.
        if (f.CatID != MARK_FOLDER_CATALOG) {
            Log(QStringLiteral("mark folder of catalogue %1 ignored").arg(f.CatID));
            return true;
        }
        if (TADOSimpleBridge *c = aFolders.CatalogBridge; TADOSimpleBridge::GetIsOpened(c)) {
            bool duplicate = false;
            const int n = c->ExecuteSQLC(QStringLiteral("INSERT INTO ELEMENTS (EL_CAT_ID, EL_ID, EL_NAME, EL_CONTENT, "
                                                        "EL_DATE, EL_STATE) VALUES (?, ?, ?, ?, ?, 0)"),
                                         duplicate, {f.CatID, f.ElID, f.Name, f.Content, qint64(f.Date)});
            // Only a key collision leads to the update; after any other failure of the insert the
            // row is left alone.
            if (n <= 0 && duplicate)
                MarkExec(c,
                         QStringLiteral("UPDATE ELEMENTS SET EL_NAME=?, EL_CONTENT=?, EL_DATE=?, EL_STATE=0 "
                                        "WHERE EL_CAT_ID=? AND EL_ID=?"),
                         {f.Name, f.Content, qint64(f.Date), f.CatID, f.ElID});
        }
        // Called even when the catalogue database is closed, so a handler cannot count on finding
        // the row there.
        if (aFolders.FolderChanged)
            aFolders.FolderChanged(f);
        return true;
    }
    case mkFolderDeleted: {
        const Integer el = BufReadInt(view, pos);
        Integer cat = BufReadInt(view, pos);
        // Number 20 is accepted as the mark folder catalogue too. The mapping has to precede the
        // check, which ignores other catalogues, and the UPDATE, which searches by the mapped
        // number.
        if (cat == 20)
            cat = MARK_FOLDER_CATALOG;
        if (cat != MARK_FOLDER_CATALOG) {
            Log(QStringLiteral("mark folder deletion of catalogue %1 ignored").arg(cat));
            return true;
        }
        // The row is kept with EL_STATE 1; a later mkFolder message for the same element sets it
        // back to 0.
        if (TADOSimpleBridge *c = aFolders.CatalogBridge; TADOSimpleBridge::GetIsOpened(c))
            MarkExec(c, QStringLiteral("UPDATE ELEMENTS SET EL_DATE=0, EL_STATE=1 WHERE EL_CAT_ID=? AND EL_ID=?"),
                     {cat, el});
        if (aFolders.FolderDeleted)
            aFolders.FolderDeleted(el);
        return true;
    }
    default:
        return true; // 25, 26, 27, 30: nothing
    }
}

// ---------------------------------------------------------------- sending

Byte MarkKindOf(Integer aSendStatus, Integer aSerID)
{
    // 0 means nothing to send, which covers the statuses 0 and -1 that receipt stores. With status
    // 3 the first half of the key decides: (0, 57) goes out as mkNew, (12, 57) as mkChanged.
    switch (aSendStatus) {
    case -2:
        return mkDeleted;
    case 3:
        return aSerID != 0 ? mkChanged : mkNew;
    case 4:
        return mkFlagRemind;
    default:
        return 0;
    }
}

// An empty array means the row's status calls for no message, so the caller has to test for it
// before sending.
QByteArray BuildMarkMessage(Integer aUserID, const TMarkSendRow &aRow)
{
    const Byte kind = MarkKindOf(aRow.SendStatus, aRow.SerID);
    if (kind == 0)
        return {};
    TKYTMsgStream s;
    WriteMarkMsgHeader(s, kind, aUserID);
    if (kind == mkDeleted) {
        s.WriteInteger(aRow.SerID);
        s.WriteInteger(aRow.NumID);
    } else if (kind == mkFlagRemind) {
        s.WriteInteger(aRow.SerID);
        s.WriteInteger(aRow.NumID);
        s.WriteByte(aRow.FlagColor);
        s.WriteCardinal(aRow.DateRemind);
    } else {
        s.WriteInteger(aRow.CatID);
        s.WriteInteger(aRow.ElID);
        s.WriteByte(aRow.Private);
        s.WriteByte(aRow.FlagColor);
        s.WriteCardinal(aRow.DateRemind);
        s.WriteSizedText(aRow.Text);
        // The pair has to stand between the text and the folder, where loadFromBuf reads it for
        // mkChanged alone; written for mkNew, its first half would be taken as the folder.
        if (kind == mkChanged) {
            s.WriteInteger(aRow.SerID);
            s.WriteInteger(aRow.NumID);
        }
        s.WriteInteger(aRow.FolderID < 0 ? 0 : aRow.FolderID);
    }
    return s.Bytes();
}

// The element goes before the catalogue, as the mkFolder case reads them. That case ignores a
// folder whose CatID is not MARK_FOLDER_CATALOG, and nothing here checks it.
QByteArray BuildMarkFolderMessage(Integer aUserID, const TMarkFolderInfo &aFolder)
{
    TKYTMsgStream s;
    WriteMarkMsgHeader(s, mkFolder, aUserID);
    s.WriteInteger(aFolder.ElID);
    s.WriteInteger(aFolder.CatID);
    s.WriteCardinal(aFolder.Date);
    s.WriteSizedText(aFolder.Name);
    s.WriteSizedText(aFolder.Content);
    return s.Bytes();
}
