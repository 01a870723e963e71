#pragma once
// The user's marks: the three tables of his history database (MARKS, MARKS_CHANGELOG,
// MARKS_ACTIVELOG), one mark as a record with its database operations, and the mark message
// in both directions. Marks travel between the user's own machines only: the server keeps
// his mark messages (base type 9, subtype 99) and hands them to his other sessions.
//
// A row's MRK_SEND_STATUS says what waits to be sent: 3 a new or edited mark (kind 23 while
// it has no server id, else 22), 4 only its flag or reminder (31), -2 a deletion (24); 0 is
// in step with the server and -1 deleted. Deleted rows (below 0) count for no flag or
// reminder.
//
// Every statement binds its values. The record's operations go through the store it is
// given (the marks controller): its bridge and its counters; without an open bridge they do
// nothing and answer false or 0. Any thread; writers hold the history lock.
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <functional>

class TADOSimpleBridge;
class TBaseElement;

// The 32-bit message type of a mark message and the group type of its receipts.
constexpr Cardinal MARK_MSG_TYPE = 99 * 256 + 9;
constexpr Cardinal MARK_GROUP_TYPE = 99;
// The catalogue of mark folders; a deletion may name it 20.
constexpr Integer MARK_FOLDER_CATALOG = 13;

enum TMarkKind : Byte {
    mkChanged = 22,
    mkNew = 23,
    mkDeleted = 24,
    mkFolder = 28,
    mkFolderDeleted = 29,
    mkFlagRemind = 31,
};

// What the record needs of its store.
class TMarkStore
{
public:
    virtual TADOSimpleBridge *MarksBridge() const = 0;
    // The next local row id (MRK_INCREMENT_ID) and operation stamp (OPERATION_INCREMENT_ID).
    virtual Integer NextIncrementID() = 0;
    virtual Integer getNextIncrementOperationID() = 0;
    // Gives back the two values just taken (under the history lock) for a row that was not
    // stored, so that the next row takes them.
    virtual void GiveBackCounters(Integer aIncrementID, Integer aOperationID) = 0;

protected:
    ~TMarkStore() = default;
};

// Creates the tables that are missing (each probed by its first key column) and adds
// OPERATION_INCREMENT_ID to an older MARKS. True when that column had to be added.
bool EnsureMarkTables(TADOSimpleBridge &aBridge);

class TMarkInfo
{
public:
    TMarkInfo() = default;

    Integer incrementID = 0;
    Integer serID = 0;
    Integer numID = 0;
    Integer sourceSerID = 0;
    Integer sourceNumID = 0;
    Integer catID = 0;
    Integer elID = 0;
    Integer rcvDate = 0;
    Integer senderID = 0;
    Byte isPrivate = 0;
    Byte color = 0;
    Cardinal remindDate = 0;
    QString text;
    Integer folderId = -1;

    // Reads a kind 22 or 23 body at aPos (advanced); aCount is the whole content's size. A
    // short body or a sized text longer than the bytes left raises EKYTFormatError.
    void loadFromBuf(Byte qtType, Integer aSerID, Integer aNumID, Integer aSenderID, Cardinal aRcvDate,
                     const QByteArray &aBuf, Int64 &aPos, Int64 aCount);
    // A mark made here (aElement: catalogue and id; aUserCatID/aUserElID stand in for none).
    Integer dbCreateNew(TMarkStore &aStore, Integer aCatID, Integer aElID, Integer aFolderID, const QString &aText,
                        Byte aFlag, Cardinal aRemindDate, Integer aStatus, Int64 aNow);
    bool dbInsert(TMarkStore &aStore);
    // 1 applied, 0 no such row (or not updated), -1 a newer local change keeps the row.
    Integer dbTryUpdate(TMarkStore &aStore);
    bool dbUpdate(TMarkStore &aStore);
    bool dbInsertHistory(TMarkStore &aStore);

private:
    Integer KeySerID() const { return sourceSerID >= 1 ? sourceSerID : serID; }
    Integer KeyNumID() const { return sourceNumID >= 1 ? sourceNumID : numID; }
};

// A mark folder as its message carries it (kind 28).
struct TMarkFolderInfo
{
    Integer ElID = 0;
    Integer CatID = 0;
    Cardinal Date = 0;
    QString Name;
    QString Content;
};

// What applying a received message does beside the mark tables: the folder rows of the
// catalogue database and the in-memory folder catalogue (run on the main thread by the
// caller).
struct TMarkFolderSink
{
    TADOSimpleBridge *CatalogBridge = nullptr;
    std::function<void(const TMarkFolderInfo &)> FolderChanged;
    std::function<void(Integer aElID)> FolderDeleted;
};

// Applies one received mark message (the record's ids, sender and time, and its content).
// False when it was ignored (a version above 1, a kind outside 22..31) without touching any
// table. Raises EKYTFormatError on a short body.
bool ApplyMarkMessage(TMarkStore &aStore, const TMarkFolderSink &aFolders, Integer aSerID, Integer aNumID,
                      Integer aSenderID, Cardinal aTime, const QByteArray &aContent);

// ---- the outgoing message (the marks' sending pass)

// One row to send as it is read from MARKS.
struct TMarkSendRow
{
    Integer IncrementID = 0;
    Integer SerID = 0;
    Integer NumID = 0;
    Integer CatID = 0;
    Integer ElID = 0;
    Byte Private = 0;
    Byte FlagColor = 0;
    Cardinal DateRemind = 0;
    QString Text;
    Integer FolderID = 0;
    Integer SendStatus = 0;
};

// The kind a send status calls for; 0 for one that sends nothing.
Byte MarkKindOf(Integer aSendStatus, Integer aSerID);
// The message of a row (empty for a status that sends nothing) and of a folder; aUserID is
// the signed-in user, whose key heads the message.
QByteArray BuildMarkMessage(Integer aUserID, const TMarkSendRow &aRow);
QByteArray BuildMarkFolderMessage(Integer aUserID, const TMarkFolderInfo &aFolder);
