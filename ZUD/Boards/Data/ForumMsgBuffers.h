#pragma once
// How notices travel inside the content of an ordinary protocol message: a notice (and an
// important one), the deletion of a notice, the server's modification of a notice in place
// and the read marks of notices. Written here for the sending controller and read here for
// the board receive thread, so both ends keep one layout.
//
// All integers are little-endian. A content starts with the 4-byte record header (version 1,
// sub-version 1, system 0, the content type in byte 3). A forum is named by a 16-byte key:
// its organisation's key for a forum of catalogue 9, the element key (MakeElementGUID) of any
// other element. Texts are sized texts of the wire stream (a 32-bit byte count, UTF-8).
//
// The readers never raise and never read past the content: every sized text is bounded by
// the bytes left, so a short or lying content fails as an error of that one message (false
// and the reason), and the caller goes on with the next.
#include "TCPClient/KYTMsgStream.h"
#include "TCPClient/KYTProtocol.h"
#include "platform/GUID.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <vector>

class TBaseElement;

// Content types (byte 3 of the header).
constexpr Byte FORUM_CT_NOTICE = 23;
constexpr Byte FORUM_CT_DELETE = 24;
constexpr Byte FORUM_CT_IMPORTANT = 26;
constexpr Byte FORUM_CT_READ_MARKS = 27;
// Sent by the server only: a notice changed in place, kept under its own identity.
constexpr Byte FORUM_CT_MODIFIED = 33;
constexpr Byte FORUM_CT_MODIFIED_IMPORTANT = 34;

// Protocol message types: board messages are base type 9, subtype 103 for a forum of
// catalogue 9 and 104 for any other element; read marks are base 4, subtype 47.
constexpr Cardinal FORUM_MSG_TYPE_FORUM = MakeMsgType(103, 9);      // 26377
constexpr Cardinal FORUM_MSG_TYPE_ELEMENT = MakeMsgType(104, 9);    // 26633
constexpr Cardinal FORUM_MSG_TYPE_READ_MARKS = MakeMsgType(47, 4);  // 12036
// The record size written in front of the read marks (a reader skips what a larger one adds).
constexpr Byte FORUM_READ_MARK_RECORD_SIZE = 5;
// The reference kinds a notice may carry after its content.
constexpr Byte FORUM_REF_PROLONGATION = 2; // re-posts the named notice (deleted apart)
constexpr Byte FORUM_REF_MODIFICATION = 3; // the new version of the named notice

// The protocol message type that carries a board message of the element.
Cardinal ForumMsgTypeOf(const TBaseElement *aForum);
// The 16-byte key a board message names the element by (nil: the empty key).
TGUID ForumElementKey(const TBaseElement *aForum);
// Byte 3 of a content's header; 0 for a content shorter than the header.
Byte ForumContentType(TByteView aContent);

// ---------------------------------------------------------------- writers

// A notice (type 26 when aIsImportant, else 23): key, the forum's id and catalogue id, the
// root and parent ids, subject, content and, only for a reference of kind 2 or 3 with both
// ids non-zero, the reference. False (aBuf left as it was) for no forum or any failure.
bool MakeForumMsgBuffer(QByteArray &aBuf, const QString &aSubject, const QString &aContent, const TBaseElement *aForum,
                        bool aIsImportant, Cardinal aRootSerID, Cardinal aRootNumID, Cardinal aParentSerID,
                        Cardinal aParentNumID, const TRefTrailer *aRef = nullptr);
// The deletion of the notice (aSerID, aNumID) of the forum; false as above.
bool MakeForumDeleteBuffer(QByteArray &aBuf, Cardinal aSerID, Cardinal aNumID, const TBaseElement *aForum);

// One read mark. Only the low 8 bits of the server id travel: a reader gets them alone.
struct TForumReadMark
{
    Cardinal SerID = 0;
    Cardinal NumID = 0;
    bool operator==(const TForumReadMark &) const = default;
};
// The read marks in the order given, record size 5.
QByteArray MakeForumReadMarksBuffer(const std::vector<TForumReadMark> &aMarks);

// ---------------------------------------------------------------- readers

// What a notice (23, 26) or a modification in place (33, 34) carries.
struct TForumNoticeContent
{
    Byte Type = 0;
    Byte KeyCatByte = 0; // byte 15 of the forum key
    Cardinal ForumID = 0;
    Cardinal CatID = 0; // a notice: 0 reads as 9, key byte 15 = 4 forces 4; a modification: not read
    Cardinal RootSerID = 0;
    Cardinal RootNumID = 0;
    Cardinal ParentSerID = 0;
    Cardinal ParentNumID = 0;
    QString Subject;
    QString Content;
    // "darvo_material_id" of a JSON content; 0 when absent or not JSON.
    Integer WebMaterialID = 0;
    bool HasRef = false; // at least 9 bytes followed the content
    TRefTrailer Ref;
};

// A notice (types 23 and 26). A content that starts with "{" (after blanks) and parses as a
// JSON object gives its "darvo_material_id" and is rewritten as the object's compact JSON.
// False, with the reason in aError when given, for a content too short for its fields.
bool ReadForumNotice(TByteView aContent, TForumNoticeContent &aNotice, QString *aError = nullptr);
// A modification in place (types 33 and 34): the key and the catalogue id are skipped.
bool ReadForumModification(TByteView aContent, TForumNoticeContent &aNotice, QString *aError = nullptr);
// A deletion (type 24): the ids of the notice to delete.
bool ReadForumDeletion(TByteView aContent, Cardinal &aSerID, Cardinal &aNumID, QString *aError = nullptr);
// Read marks (type 27): accepted only with version byte 0 or 1, type 27 and a record size of
// at least 5; false (no marks) otherwise. Each record gives the low 8 bits of a server id and
// a number id; reading stops when fewer bytes than one record remain.
bool ReadForumReadMarks(TByteView aContent, std::vector<TForumReadMark> &aMarks);
