#include "ZUD/Boards/Data/ForumMsgBuffers.h"

#include "SDK/AppPaths.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "platform/SysUtils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <limits>

namespace {

constexpr Byte kForumHeaderVersion = 1;
constexpr Byte kForumHeaderSubVersion = 1;
constexpr Integer kForumsCatalogID = 9;
constexpr Byte kOrganisationCatalogByte = 4;

void WriteForumHeader(TKYTMsgStream &aStream, Byte aType)
{
    aStream.WriteHeader(kForumHeaderVersion, kForumHeaderSubVersion, 0, aType);
}

void WriteForumKey(TKYTMsgStream &aStream, const TBaseElement *aForum)
{
    const TGUID key = ForumElementKey(aForum);
    aStream.WriteBuffer(key.Bytes.data(), static_cast<Int64>(key.Bytes.size()));
}

// The web-material id of a JSON content: an integer member, also written as a decimal text.
Integer ForumWebMaterialID(const QJsonObject &aObject)
{
    const QJsonValue v = aObject.value(QLatin1String("darvo_material_id"));
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d >= std::numeric_limits<Integer>::min() && d <= std::numeric_limits<Integer>::max()
            && d == static_cast<double>(static_cast<Integer>(d)))
            return static_cast<Integer>(d);
        return 0;
    }
    std::int32_t parsed = 0;
    if (v.isString() && TryStrToInt(v.toString(), parsed))
        return parsed;
    return 0;
}

// A content that starts with "{" is a JSON object from the web site: it names its material,
// and it is kept in one compact form whatever spacing its writer used. Anything that does not
// parse stays as it came.
void ReadForumJsonContent(TForumNoticeContent &aNotice)
{
    if (!aNotice.Content.trimmed().startsWith(QLatin1Char('{')))
        return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(aNotice.Content.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject object = doc.object();
    aNotice.WebMaterialID = ForumWebMaterialID(object);
    aNotice.Content = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The thread ids, the two texts (each bounded by the bytes left), the material id and the
// optional reference: the tail shared by a notice and a modification.
void ReadForumNoticeTail(TByteView aContent, Int64 &aPos, TForumNoticeContent &aNotice)
{
    aNotice.RootSerID = BufReadCrd(aContent, aPos);
    aNotice.RootNumID = BufReadCrd(aContent, aPos);
    aNotice.ParentSerID = BufReadCrd(aContent, aPos);
    aNotice.ParentNumID = BufReadCrd(aContent, aPos);
    aNotice.Subject = BufReadSizedStr(aContent, aPos, aContent.Size);
    aNotice.Content = BufReadSizedStr(aContent, aPos, aContent.Size);
    ReadForumJsonContent(aNotice);
    const Int64 before = aPos;
    aNotice.Ref = BufReadRefTrailer(aContent, aPos, aContent.Size);
    aNotice.HasRef = aPos != before;
}

bool FailForumRead(QString *aError, const QString &aWhy)
{
    if (aError)
        *aError = aWhy;
    return false;
}

// The head a notice and a modification share: three header bytes, the content type, the
// element's key and the forum's id. Only the key's last byte matters: an organisation's key
// (4) names the catalogue.
void ReadForumNoticeHead(TByteView aContent, Int64 &aPos, TForumNoticeContent &aNotice)
{
    BufReadByte(aContent, aPos);
    BufReadByte(aContent, aPos);
    BufReadByte(aContent, aPos);
    aNotice.Type = BufReadByte(aContent, aPos);
    aPos += 15;
    aNotice.KeyCatByte = BufReadByte(aContent, aPos);
    aNotice.ForumID = BufReadCrd(aContent, aPos);
}

} // namespace

Cardinal ForumMsgTypeOf(const TBaseElement *aForum)
{
    return aForum && aForum->CatID() == kForumsCatalogID ? FORUM_MSG_TYPE_FORUM : FORUM_MSG_TYPE_ELEMENT;
}

TGUID ForumElementKey(const TBaseElement *aForum)
{
    if (!aForum)
        return TGUID();
    // A forum is named by its organisation, which the server routes by.
    if (const auto *forum = dynamic_cast<const TForumElement *>(aForum); forum && aForum->CatID() == kForumsCatalogID)
        return forum->OrgGuid();
    return MakeElementGUID(aForum->ElID(), aForum->CatID());
}

Byte ForumContentType(TByteView aContent)
{
    return aContent.Size >= 4 ? aContent.Data[3] : 0;
}

bool MakeForumMsgBuffer(QByteArray &aBuf, const QString &aSubject, const QString &aContent, const TBaseElement *aForum,
                        bool aIsImportant, Cardinal aRootSerID, Cardinal aRootNumID, Cardinal aParentSerID,
                        Cardinal aParentNumID, const TRefTrailer *aRef)
{
    if (!aForum)
        return false;
    try {
        TKYTMsgStream s;
        WriteForumHeader(s, aIsImportant ? FORUM_CT_IMPORTANT : FORUM_CT_NOTICE);
        WriteForumKey(s, aForum);
        s.WriteCardinal(static_cast<Cardinal>(aForum->ElID()));
        s.WriteCardinal(static_cast<Cardinal>(aForum->CatID()));
        s.WriteCardinal(aRootSerID);
        s.WriteCardinal(aRootNumID);
        s.WriteCardinal(aParentSerID);
        s.WriteCardinal(aParentNumID);
        s.WriteSizedText(aSubject);
        s.WriteSizedText(aContent);
        if (IsRefTrailerValid(aRef))
            WriteRefTrailer(s, *aRef);
        aBuf = s.GetContent(0);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool MakeForumDeleteBuffer(QByteArray &aBuf, Cardinal aSerID, Cardinal aNumID, const TBaseElement *aForum)
{
    if (!aForum)
        return false;
    try {
        TKYTMsgStream s;
        WriteForumHeader(s, FORUM_CT_DELETE);
        WriteForumKey(s, aForum);
        s.WriteCardinal(aSerID);
        s.WriteCardinal(aNumID);
        aBuf = s.GetContent(0);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

QByteArray MakeForumReadMarksBuffer(const std::vector<TForumReadMark> &aMarks)
{
    TKYTMsgStream s;
    WriteForumHeader(s, FORUM_CT_READ_MARKS);
    s.WriteByte(FORUM_READ_MARK_RECORD_SIZE);
    for (const TForumReadMark &mark : aMarks) {
        s.WriteByte(static_cast<Byte>(mark.SerID & 0xFFu));
        s.WriteCardinal(mark.NumID);
    }
    return s.GetContent(0);
}

bool ReadForumNotice(TByteView aContent, TForumNoticeContent &aNotice, QString *aError)
{
    aNotice = TForumNoticeContent();
    try {
        Int64 pos = 0;
        ReadForumNoticeHead(aContent, pos, aNotice);
        aNotice.CatID = BufReadCrd(aContent, pos);
        if (aNotice.CatID == 0)
            aNotice.CatID = kForumsCatalogID;
        if (aNotice.KeyCatByte == kOrganisationCatalogByte)
            aNotice.CatID = kOrganisationCatalogByte;
        ReadForumNoticeTail(aContent, pos, aNotice);
        return true;
    } catch (const Exception &e) {
        return FailForumRead(aError, e.Message());
    }
}

bool ReadForumModification(TByteView aContent, TForumNoticeContent &aNotice, QString *aError)
{
    aNotice = TForumNoticeContent();
    try {
        Int64 pos = 0;
        ReadForumNoticeHead(aContent, pos, aNotice);
        BufReadCrd(aContent, pos); // the catalogue id: the stored notice keeps its own
        ReadForumNoticeTail(aContent, pos, aNotice);
        return true;
    } catch (const Exception &e) {
        return FailForumRead(aError, e.Message());
    }
}

bool ReadForumDeletion(TByteView aContent, Cardinal &aSerID, Cardinal &aNumID, QString *aError)
{
    try {
        Int64 pos = 4 + 15;
        BufReadByte(aContent, pos); // the last byte of the key proves the header and key are there
        const Cardinal ser = BufReadCrd(aContent, pos);
        const Cardinal num = BufReadCrd(aContent, pos);
        aSerID = ser;
        aNumID = num;
        return true;
    } catch (const Exception &e) {
        return FailForumRead(aError, e.Message());
    }
}

bool ReadForumReadMarks(TByteView aContent, std::vector<TForumReadMark> &aMarks)
{
    aMarks.clear();
    if (aContent.Size < 5)
        return false;
    const Byte version = aContent.Data[0];
    const Byte recordSize = aContent.Data[4];
    if (version > 1 || aContent.Data[3] != FORUM_CT_READ_MARKS || recordSize < FORUM_READ_MARK_RECORD_SIZE)
        return false;
    // A record is read only when all of it is there: a cut last record is dropped, not
    // read on into what is not the content.
    for (Int64 pos = 5; aContent.Size - pos >= recordSize; pos += recordSize) {
        const Byte *p = aContent.Data + pos;
        TForumReadMark mark;
        mark.SerID = p[0];
        mark.NumID = static_cast<Cardinal>(p[1]) | (static_cast<Cardinal>(p[2]) << 8) |
                     (static_cast<Cardinal>(p[3]) << 16) | (static_cast<Cardinal>(p[4]) << 24);
        aMarks.push_back(mark);
    }
    return true;
}
