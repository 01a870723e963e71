/*
 * Builds the byte buffers that report a changed mark or a new mark folder. The send status of a
 * mark is first turned into a message type, and that type picks the fields and their order after a
 * header both kinds of message share. Nothing is kept between calls.
 */
#include "ZUD/Messages/Data/MarkMessages.h"

#include "SDK/AppPaths.h"
#include "TCPClient/KYTMsgStream.h"

namespace {

constexpr Byte kMarkSystemID = 33;
// The signed-in user's key: his element key in the users' catalogue.
constexpr Integer kMarkUsersCatalog = 2;

void WriteMarkHeader(TKYTMsgStream &aStream, Byte aType, Integer aCurrentUser)
{
    aStream.WriteHeader(1, 1, kMarkSystemID, aType);
    const TGUID key = MakeElementGUID(aCurrentUser, kMarkUsersCatalog);
    aStream.WriteBuffer(key.Bytes.data(), static_cast<Int64>(key.Bytes.size()));
}

} // namespace

Byte MarkMessageTypeOf(Integer aSendStatus, Integer aSerID)
{
    switch (aSendStatus) {
    case -2:
        return mmtDeleted;
    case 3:
        // Status 3 covers two cases, told apart by the server id: SerID 0 gives 23, SerID 57 gives
        // 22.
        return aSerID != 0 ? mmtChanged : mmtNew;
    case 4:
        return mmtColour;
    default:
        return 0;
    }
}

QByteArray MakeMarkMessage(Integer aCurrentUser, Integer aSendStatus, const TMarkRow &aRow)
{
    const Byte type = MarkMessageTypeOf(aSendStatus, aRow.SerID);
    // Leaves before the header is written, so a status without a type yields no bytes at all.
    if (type == 0)
        return {};
    TKYTMsgStream s;
    WriteMarkHeader(s, type, aCurrentUser);
    switch (type) {
    case mmtDeleted:
        s.WriteInteger(aRow.SerID);
        s.WriteInteger(aRow.NumID);
        break;
    case mmtNew:
    case mmtChanged:
        s.WriteInteger(aRow.CatID);
        s.WriteInteger(aRow.ElID);
        s.WriteByte(aRow.Private);
        s.WriteByte(aRow.FlagColor);
        s.WriteInteger(aRow.DateRemind);
        s.WriteSizedText(aRow.Text);
        // A new mark's layout is this one without the two ids; the folder comes last in both.
        if (type == mmtChanged) {
            s.WriteInteger(aRow.SerID);
            s.WriteInteger(aRow.NumID);
        }
        s.WriteInteger(aRow.FolderID < 0 ? 0 : aRow.FolderID);
        break;
    case mmtColour:
        s.WriteInteger(aRow.SerID);
        s.WriteInteger(aRow.NumID);
        s.WriteByte(aRow.FlagColor);
        s.WriteInteger(aRow.DateRemind);
        break;
    default:
        break;
    }
    return s.Bytes();
}

QByteArray MakeMarkFolderMessage(Integer aCurrentUser, const TMarkFolderRow &aFolder)
{
    TKYTMsgStream s;
    WriteMarkHeader(s, mmtFolder, aCurrentUser);
    s.WriteInteger(aFolder.ElID);
    s.WriteInteger(aFolder.CatID);
    s.WriteCardinal(aFolder.Date);
    s.WriteSizedText(aFolder.Name);
    s.WriteSizedText(aFolder.Content);
    return s.Bytes();
}
