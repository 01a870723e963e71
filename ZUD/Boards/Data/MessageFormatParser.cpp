/*
 * Reads the content of messages and board notices, which is either plain text or a JSON object,
 * and yields the readable text, the author's catalog element and, for news and reposts, the
 * details of the original item. Content is parsed with Qt's JSON classes, and each member is then
 * fetched as text, so a number, a boolean and a string are read alike. Content that is not a JSON
 * object is shown as it stands, although the message parser first tries a flat text scan for it.
 * For notices, a factory picks the info type by the member present, sets a default author and then
 * lets the content override it. Authors are looked up in catalogs that already exist, and elements
 * not known yet are named from the content.
 */
#include "ZUD/Boards/Data/MessageFormatParser.h"

#include "SDK/TextEncoding.h"

#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "platform/SysUtils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>

namespace {

// The content's JSON object; empty (every member absent) when it is not one.
QJsonObject ContentJsonObject(const QString &aContent, bool *aIsObject = nullptr)
{
    QJsonParseError error;
    // A valid document whose top level is an array also counts as no object. The flag lets a
    // caller tell the valid but empty {} from content that failed to parse, since both come back
    // as an empty object.
    const QJsonDocument doc = QJsonDocument::fromJson(aContent.toUtf8(), &error);
    const bool isObject = error.error == QJsonParseError::NoError && doc.isObject();
    if (aIsObject)
        *aIsObject = isObject;
    return isObject ? doc.object() : QJsonObject();
}

// A date or count written as decimal text; 0 for anything else.
Cardinal JsonMemberCardinal(const QJsonObject &aObject, const QString &aKey)
{
    // Works on the member's text form, so 1700000000 and "1700000000" give the same value.
    std::uint32_t value = 0;
    return TryStrToUInt(JsonMemberText(aObject, aKey), value) ? value : 0;
}

// Null when there are no catalogs, the id is not positive or the lookup finds nothing; callers
// then leave the element unresolved.
TBaseCatalog *ExistingCatalog(TBaseCatalogClient *aCatalogs, Integer aCatID)
{
    return aCatalogs && aCatID > 0 ? aCatalogs->GetCatalogByID(aCatID) : nullptr;
}

} // namespace

// ---------------------------------------------------------------- flat reading

QString JsonUnescape(const QString &aText)
{
    QString out;
    out.reserve(aText.size());
    const qsizetype n = aText.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = aText.at(i);
        if (c != QLatin1Char('\\')) {
            out += c;
            ++i;
            continue;
        }
        // A backslash that ends the text leaves this as a null character, which falls to the
        // default branch and comes out as '?'.
        const QChar next = i + 1 < n ? aText.at(i + 1) : QChar();
        switch (next.unicode()) {
        case u'"':
        case u'/':
        case u'\\':
            out += next;
            break;
        case u'b':
            out += QChar(8);
            break;
        case u'f':
            out += QChar(12);
            break;
        case u'n':
            out += QChar(10);
            break;
        case u'r':
            out += QChar(13);
            break;
        case u't':
            out += QChar(9);
            break;
        case u'u': {
            int code = 0;
            bool four = i + 5 < n;
            for (qsizetype k = i + 2; four && k < i + 6; ++k) {
                const int d = HexDigit(aText.at(k).unicode());
                four = d >= 0;
                code = code * 16 + d;
            }
            if (four) {
                // Each escape yields one UTF-16 unit, so a character written as two surrogate
                // escapes comes together again from two rounds of the loop.
                out += QChar(static_cast<char16_t>(code));
                i += 6;
                continue;
            }
            out += QLatin1Char('?');
            break;
        }
        default:
            out += QLatin1Char('?');
        }
        i += 2;
    }
    return out;
}

// Finds the quoted key in raw text without parsing it, so it also works on JSON that was cut after
// the value. Returns the 1-based position of the value's first character, or -1, in which case
// aValue is left alone. In {"message":"Hi"} the key is at index 2, the value starts at 2 + 7 + 3 =
// 12, and 13 is returned.
qsizetype GetJsonStringField(const QString &aContent, const QString &aKey, QString &aValue)
{
    // An empty key would match at every position without moving the search forward, so the loop
    // below would not end.
    if (aKey.isEmpty())
        return -1;
    const QChar quote(u'"');
    qsizetype at = aContent.indexOf(aKey);
    while (at >= 0) {
        const qsizetype after = at + aKey.size();
        // The key must stand directly between two quotes; a hit inside a longer word or in running
        // text is passed over.
        if (at > 0 && aContent.at(at - 1) == quote && after < aContent.size() && aContent.at(after) == quote)
            break;
        at = aContent.indexOf(aKey, after);
    }
    if (at < 0)
        return -1;
    // Skips three characters after the key: its closing quote, the colon and the value's opening
    // quote. The compact form without spaces around the colon is therefore expected.
    const qsizetype start = at + aKey.size() + 3;
    if (start > aContent.size())
        return -1;
    // A quote right after a backslash belongs to the value, so the search goes on to the next one.
    // Without any closing quote the value is incomplete and counts as not found.
    qsizetype end = aContent.indexOf(quote, start);
    while (end > 0 && aContent.at(end - 1) == QLatin1Char('\\'))
        end = aContent.indexOf(quote, end + 1);
    if (end < 0)
        return -1;
    aValue = JsonUnescape(aContent.mid(start, end - start));
    return start + 1;
}

// Gives a string, boolean or number member as text. For a missing member, null, an array or an
// object it returns false and leaves aText as it was.
bool JsonMemberText(const QJsonObject &aObject, const QString &aKey, QString &aText)
{
    const QJsonValue v = aObject.value(aKey);
    switch (v.type()) {
    case QJsonValue::String:
        aText = v.toString();
        return true;
    case QJsonValue::Bool:
        aText = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        return true;
    case QJsonValue::Double: {
        // Below 9.0e15 a double holds every whole number exactly, so the cast to qint64 loses
        // nothing. Other values get 17 significant digits, enough to restore the same double.
        const double d = v.toDouble();
        // Ids and dates are whole numbers: written without a fraction or exponent.
        if (std::trunc(d) == d && std::fabs(d) < 9.0e15)
            aText = QString::number(static_cast<qint64>(d));
        else
            aText = QString::number(d, 'g', 17);
        return true;
    }
    default:
        return false;
    }
}

QString JsonMemberText(const QJsonObject &aObject, const QString &aKey, const QString &aDefault)
{
    QString text;
    return JsonMemberText(aObject, aKey, text) ? text : aDefault;
}

// Can be called again on the same parser: the element is looked up anew only when the user or
// catalog id differs from the one held. A zero id leaves no element, and the text is still parsed.
void TMessageFormatParser::init(Integer userID, Integer userCatalogID, const QString &content)
{
    // The raw content is the result unless a message member is found further down, so the early
    // returns need no handling of their own.
    messageText = content;
    if (!userElement || userElement->ElID() != userID || userElement->CatID() != userCatalogID) {
        userElement = nullptr;
        if (userID != 0 && userCatalogID != 0) {
            if (TBaseCatalog *catalog = ExistingCatalog(FCatalogs, userCatalogID))
                userElement = catalog->EnsureElementByID(userID, QString(), esIsUnknown);
        }
    }
    // Text that does not begin with a brace is taken as plain and skips parsing altogether.
    if (content.isEmpty() || content.at(0) != QLatin1Char('{'))
        return;
    try {
        bool found = false;
        QString text;
        QString name;
        bool hasName = false;
        bool isObject = false;
        const QJsonObject object = ContentJsonObject(content, &isObject);
        if (isObject) {
            found = JsonMemberText(object, QStringLiteral("message"), text);
            hasName = found && JsonMemberText(object, QStringLiteral("name"), name);
        } else {
            // Not JSON (cut, or hand-made): the flat scan still finds what it can.
            found = GetJsonStringField(content, QStringLiteral("message"), text) >= 0;
            hasName = found && GetJsonStringField(content, QStringLiteral("name"), name) >= 0;
        }
        if (!found)
            return;
        // The name goes only to an element still unknown, so a message cannot rename a user the
        // catalog already knows.
        messageText = text;
        if (userElement && userElement->IsUnknown() && hasName)
            userElement->setUnknownName(name, QString());
    } catch (const std::exception &) {
        // Also undoes the text set above, so after an exception the caller sees the whole raw
        // content.
        messageText = content;
    }
}

QString GetMessageTextFromFormat(const QString &content)
{
    // With zero ids no element is looked up, so this reads the text without touching a catalog.
    TMessageFormatParser parser;
    parser.init(0, 0, content);
    return parser.getMessageText();
}

// ---------------------------------------------------------------- notice information

QString TParsedInfo::GetSpecialDarvoUrl() const
{
    // Only the infos about an original item carry this address; a plain notice gives an empty
    // string.
    const auto *original = dynamic_cast<const TForumMsgOriginalInfo *>(this);
    return original ? original->FOriginalDarvoUrl : QString();
}

// Sets the author to use when the content names none. It has to run before FillFrom, which
// replaces this author if it resolves one from the content's id.
void TParsedInfo::SetDefElementFromIds(Integer aCatId, Integer aElId)
{
    if (aCatId == 0 || aElId == 0)
        return;
    if (TBaseCatalog *catalog = ExistingCatalog(FCatalogs, aCatId))
        FAuthorElement = catalog->EnsureElementByID(aElId, QString(), esIsUnknown);
}

void TParsedInfo::ParseContent(const QString &aContent)
{
    FillFrom(aContent, ContentJsonObject(aContent));
}

void TParsedInfo::FillFrom(const QString &aContent, const QJsonObject &aObject)
{
    FMessageText = aContent;
    const QString id = JsonMemberText(aObject, QStringLiteral("id"));
    const QString name = JsonMemberText(aObject, QStringLiteral("name"));
    // Falls back to the whole content when there is no message member, which covers plain text as
    // well.
    FMessageText = JsonMemberText(aObject, QStringLiteral("message"), aContent);
    if (!id.isEmpty()) {
        TBaseElement *author = nullptr;
        // Twelve characters mean an element code that carries its own catalog. A plain decimal id
        // cannot be mistaken for one, as the longest 32-bit value, -2147483648, has 11 characters;
        // it is looked up in the users catalog.
        if (id.size() == 12) {
            author = ElementFromJson(FCatalogs, &aObject, QStringLiteral("id"), QStringLiteral("name"));
        } else {
            std::int32_t userID = 0;
            TBaseCatalog *users = ExistingCatalog(FCatalogs, kUsersCatalogID);
            if (users && TryStrToInt(id, userID))
                author = users->EnsureElementByID(userID, name, esIsUnknown);
        }
        // An id that resolves to nothing keeps the default author.
        if (author)
            FAuthorElement = author;
    }
    // Also serves the default author, so a notice with a name but no id can still name an unknown
    // sender.
    if (FAuthorElement && FAuthorElement->IsUnknown())
        FAuthorElement->setUnknownName(name, QString());
}

TBaseElement *TForumMsgOriginalInfo::GetMainAuthorElement() const
{
    // The original poster takes precedence; without one, the notice's own author is the main
    // author.
    return FOriginalPosterElement ? FOriginalPosterElement : TParsedInfo::GetMainAuthorElement();
}

void TForumMsgOriginalInfo::FillFrom(const QString &aContent, const QJsonObject &aObject)
{
    TParsedInfo::FillFrom(aContent, aObject);
    const QJsonValue info = aObject.value(InfoKey());
    if (info.isObject()) {
        const QJsonObject object = info.toObject();
        FillInfo(&object);
    } else {
        // Without an info object the fields are still filled, with their defaults, so nothing
        // stays over from an earlier parse of the same object.
        FillInfo(nullptr);
    }
}

void TForumMsgOriginalInfo::FillInfo(const QJsonObject *aInfo)
{
    // Stands in for a missing info so that the reads below need no null checks; ElementFromJson
    // takes the pointer itself and handles null.
    const QJsonObject none;
    const QJsonObject &info = aInfo ? *aInfo : none;
    FOriginalPosterElement =
        ElementFromJson(FCatalogs, aInfo, QStringLiteral("original_creator_id"), QStringLiteral("original_creator_name"),
                        QStringLiteral("original_creator_avatar_url"), QStringLiteral("original_creator_gender"));
    FOriginalTitle = JsonMemberText(info, QStringLiteral("original_title"));
    const QString type = JsonMemberText(info, QStringLiteral("original_type")).toLower();
    // The type is lowercased first, so "Event" gives 1; a missing or unfamiliar type gives 3.
    FOriginalType = type == QLatin1String("news") ? 0 : type == QLatin1String("event") ? 1 : 3;
    FOriginalOfficialDate = JsonMemberCardinal(info, QStringLiteral("original_official_date"));
    FOriginalDarvoUrl = JsonMemberText(info, QStringLiteral("original_darvo_url"));
    FOriginalText = JsonMemberText(info, QStringLiteral("original_text"));
    FOriginalPictureUrl = JsonMemberText(info, QStringLiteral("original_picture_url"));
    FOriginalDate = JsonMemberCardinal(info, QStringLiteral("original_date"));
    // Comments go to the item's page on the web site: without its address they stay closed.
    FCommentsClosed = true;
    if (!FOriginalDarvoUrl.isEmpty()) {
        // A JSON true or 1 arrives here as the text "true" or "1", so boolean, number and string
        // forms all close the comments.
        const QString closed = JsonMemberText(info, QStringLiteral("comments_closed"));
        FCommentsClosed = closed == QLatin1String("1") || closed == QLatin1String("true");
    }
    // A missing member counts as "true", so the text is shortened unless the content says
    // otherwise.
    FOriginalTextShorten =
        JsonMemberText(info, QStringLiteral("original_text_shorten"), QStringLiteral("true")).toLower() ==
        QLatin1String("true");
}

QString TForumMsgNewsInfo::InfoKey() const
{
    return QStringLiteral("news_info");
}

QString TForumMsgRepostInfo::InfoKey() const
{
    return QStringLiteral("repost_info");
}

void TForumMsgRepostInfo::FillInfo(const QJsonObject *aInfo)
{
    // The original item's fields come from the same info object, so the shared part is filled
    // first and the reposter's own members are added to it.
    TForumMsgOriginalInfo::FillInfo(aInfo);
    FReposterElement = ElementFromJson(FCatalogs, aInfo, QStringLiteral("reposter_id"), QStringLiteral("reposter_name"),
                                       QStringLiteral("reposter_avatar_url"), QStringLiteral("reposter_gender"));
    FReposterRepostDate = aInfo ? JsonMemberCardinal(*aInfo, QStringLiteral("reposter_repost_date")) : 0;
}

std::unique_ptr<TParsedInfo> ParseForumMsgInfo(TBaseCatalogClient *aCatalogs, Integer aElId, Integer aCatId,
                                               const QString &text)
{
    // One parse serves the choice and the filling.
    const QJsonObject object = ContentJsonObject(text);
    // A repost is tested first, so content with both members becomes a repost info. Plain text
    // gives an empty object and thus the base type.
    std::unique_ptr<TParsedInfo> info;
    if (object.contains(QLatin1String("repost_info")))
        info = std::make_unique<TForumMsgRepostInfo>(aCatalogs);
    else if (object.contains(QLatin1String("news_info")))
        info = std::make_unique<TForumMsgNewsInfo>(aCatalogs);
    else
        info = std::make_unique<TParsedInfo>(aCatalogs);
    // The order matters: the sender's ids give the default author, which the content's own id may
    // then replace.
    info->SetDefElementFromIds(aCatId, aElId);
    info->FillFrom(text, object);
    return info;
}

// Resolves an element code to its catalog element, creating a placeholder if needed, and fills in
// name, avatar and gender while the element is not properly known. Null when the object, a valid
// code or the catalog is missing.
TBaseElement *ElementFromJson(TBaseCatalogClient *aCatalogs, const QJsonObject *aObject, const QString &aIdKey,
                              const QString &aNameKey, const QString &aAvatarKey, const QString &aGenderKey)
{
    if (!aObject)
        return nullptr;
    // Both start at zero, so a code that sets neither is rejected by the check below.
    Integer catID = 0;
    Integer elID = 0;
    ParseElementCode(JsonMemberText(*aObject, aIdKey), catID, elID);
    if (catID <= 0 || elID <= 0)
        return nullptr;
    TBaseCatalog *catalog = ExistingCatalog(aCatalogs, catID);
    if (!catalog)
        return nullptr;
    TBaseElement *element = catalog->EnsureElementByID(elID, QStringLiteral(" "), esTmpUnknown);
    if (!element)
        return nullptr;
    // An element whose name is already set, or that is neither temporary nor unknown, is returned
    // untouched: content must not overwrite what the catalog knows.
    const TElementStates states = element->States();
    if (states.Contains(esNameInited) || (!states.Contains(esTmpUnknown) && !element->IsUnknown()))
        return element;
    const QString avatar = aAvatarKey.isEmpty() ? QString() : JsonMemberText(*aObject, aAvatarKey);
    element->setUnknownName(JsonMemberText(*aObject, aNameKey), avatar);
    // Gender applies to user elements only, and only if the caller passed a key for it. The first
    // letter decides, so "female" and "F" are the same; a missing or other value sets unknown.
    if (auto *user = dynamic_cast<TUserElement *>(element); user && !aGenderKey.isEmpty()) {
        const QString gender = JsonMemberText(*aObject, aGenderKey);
        const QChar first = gender.isEmpty() ? QChar() : gender.at(0);
        if (first == QLatin1Char('F') || first == QLatin1Char('f'))
            user->SetGender(gkFemale);
        else if (first == QLatin1Char('M') || first == QLatin1Char('m'))
            user->SetGender(gkMale);
        else
            user->SetGender(gkUnknown);
    }
    return element;
}
