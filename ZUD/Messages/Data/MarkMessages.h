#pragma once
// The bytes of a mark or mark-folder message as the sending road writes them for the marks'
// store (the marks feature reads the same layout when it receives them). All integers are
// little-endian; texts are sized (a 32-bit byte length, then UTF-8 with its mark when not
// plain ASCII). Each message starts with version 1, sub-version 1, system id 33 and its type,
// then the 16-byte key of the signed-in user.
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

// The message types.
enum TMarkMessageType : Byte {
    mmtChanged = 22,    // a mark the server knows, changed here (send status 3, server id set)
    mmtNew = 23,        // a mark made here (send status 3, no server id yet)
    mmtDeleted = 24,    // send status -2
    mmtFolder = 28,     // a folder made here under a parent folder
    mmtColour = 31,     // colour or reminder changed (send status 4)
};

// One MARKS row as the road reads it.
struct TMarkRow
{
    Integer SerID = 0;
    Integer NumID = 0;
    Integer CatID = 0;
    Integer ElID = 0;
    Byte Private = 0;
    Byte FlagColor = 0;
    Integer DateRemind = 0;
    // The text with its local picture keys already replaced by server addresses.
    QString Text;
    // A negative folder id travels as 0.
    Integer FolderID = 0;
};

// A folder element (ELEMENTS row) as the road reads it.
struct TMarkFolderRow
{
    Integer ElID = 0;
    Integer CatID = 0;
    Cardinal Date = 0;
    QString Name;
    QString Content;
};

// The type a row's send status calls for: 22, 23, 24 or 31; 0 for a status that sends
// nothing.
Byte MarkMessageTypeOf(Integer aSendStatus, Integer aSerID);
// The message of a mark row for its send status; empty for a status that sends nothing.
QByteArray MakeMarkMessage(Integer aCurrentUser, Integer aSendStatus, const TMarkRow &aRow);
QByteArray MakeMarkFolderMessage(Integer aCurrentUser, const TMarkFolderRow &aFolder);
