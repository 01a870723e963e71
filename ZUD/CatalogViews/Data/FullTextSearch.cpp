/*
 * Builds the addresses of the search service, fetches them and turns the JSON replies into plain
 * structs. A caller takes a TSolrSession from CurrentSolrSession, passes it to one of the address
 * builders, hands the result to SolrGet and gives the body to the matching parser. The builders
 * start from a template with __NAME__ placeholders and fill in the ids, the session and the
 * encoded search text. The parsers work from the body alone and append to the caller's vector,
 * while EnsureElementFromJson goes on to the catalogue.
 */
#include "ZUD/CatalogViews/Data/FullTextSearch.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/WebAuthUrls.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "platform/IniFile.h"
#include "platform/Streams.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QByteArray UrlEncodeUtf8(const QString &aText)
{
    static constexpr char kHex[] = "0123456789ABCDEF"; // static: constant
    const QByteArray utf8 = aText.toUtf8();
    QByteArray out;
    // Three output characters per byte is the worst case, so the appends below never have to grow
    // the buffer.
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        // Plain char may be signed; without the cast a byte of 0x80 or more would shift to a
        // negative index into kHex. Byte 0xC3 gives kHex[12] and kHex[3], so "%C3".
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~') {
            out.append(c);
        } else {
            out.append('%');
            out.append(kHex[b >> 4]);
            out.append(kHex[b & 15]);
        }
    }
    return out;
}

QString SolrRegistryHost()
{
    try {
        TIniFile ini(GetIniFileName());
        const QString host = ini.ReadString(QStringLiteral("Connecting"), QStringLiteral("RegistryHost"), QString()).trimmed();
        if (!host.isEmpty())
            return host;
    } catch (...) {
        // An unreadable settings file is logged and then treated like a missing entry: the web
        // interface's host is used.
        LogException(QStringLiteral("SolrRegistryHost"), std::current_exception());
    }
    return WebInterfaceHost();
}

TSolrSession CurrentSolrSession()
{
    TSolrSession s;
    s.Host = SolrRegistryHost();
    // Without a users catalogue UserID keeps its default 0, and the session is still returned.
    if (TCatalogUsers *users = UsersCatalog())
        s.UserID = users->CurrUserID();
    s.SessionID = GetWebSessionID();
    return s;
}

namespace {

void SolrReplaceOnce(QString &aText, const QString &aPlaceholder, const QString &aValue)
{
    // Replaces the first occurrence only; a text without the placeholder stays as it is, which
    // lets SolrFillCommon serve templates that lack some of the placeholders.
    const qsizetype at = aText.indexOf(aPlaceholder);
    if (at >= 0)
        aText.replace(at, aPlaceholder.size(), aValue);
}

QString SolrMessagesTemplate(const QString &aHost)
{
    return QStringLiteral("https://") + aHost +
           QStringLiteral("//registry/?module=solrsearch&user_id=__USERID__&session_id=__SESSION__&word=__SEARCH__"
                          "&mode=messages&id=__ELEMENT_ID__");
}

void SolrFillCommon(QString &aUrl, const TSolrSession &aSession, Integer aElID, const QString &aSearchText)
{
    SolrReplaceOnce(aUrl, QStringLiteral("__USERID__"), QString::number(aSession.UserID));
    SolrReplaceOnce(aUrl, QStringLiteral("__ELEMENT_ID__"), QString::number(aElID));
    SolrReplaceOnce(aUrl, QStringLiteral("__SESSION__"), QString::number(aSession.SessionID));
    // The search text goes in last. The encoder keeps letters and underscores, so a typed
    // "__SESSION__" would survive encoding and be taken for a placeholder by any replacement that
    // ran after this one.
    SolrReplaceOnce(aUrl, QStringLiteral("__SEARCH__"), QString::fromLatin1(UrlEncodeUtf8(aSearchText)));
}

// A JSON number, or a text holding one; 0 for anything else.
qint64 SolrJsonInt(const QJsonObject &aObject, const char *aName)
{
    const QJsonValue v = aObject.value(QLatin1String(aName));
    if (v.isDouble()) {
        // The range check comes before the cast because converting a double that does not fit the
        // integer type is undefined. Fractions are cut: 12.9 reads 12, and 1e12 is out of range
        // and reads 0.
        const double d = v.toDouble();
        return d >= -4294967296.0 && d <= 4294967296.0 ? static_cast<qint64>(d) : 0;
    }
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

// Collects a reply body in memory up to kSolrMaxReplyBytes. A chunk that would cross the limit is
// refused whole with a result of 0, not cut to fit: with 16,777,000 bytes held, a chunk of 1,000
// would pass 16,777,216 and is not stored.
class TSolrReplyStream : public TMemoryStream
{
public:
    Int64 Write(const void *aBuffer, Int64 aCount) override
    {
        if (aCount < 0 || Size() + aCount > kSolrMaxReplyBytes)
            return 0;
        return TMemoryStream::Write(aBuffer, aCount);
    }
};

} // namespace

QString SolrGetSearchUrl(const TSolrSession &aSession, Integer aElID, Integer aCatID, const QString &aSearchText,
                         bool aInMessages)
{
    if (aElID <= 0)
        return QString();
    QString url;
    if (aInMessages) {
        url = SolrMessagesTemplate(aSession.Host);
    } else {
        url = QStringLiteral("https://") + aSession.Host +
              QStringLiteral("//registry/?module=solrsearch&user_id=__USERID__&session_id=__SESSION__"
                             "&guid=__ELEMENT_GUID__&word=__SEARCH__&mode=walls");
        // Appended before SolrFillCommon runs, which fills this __ELEMENT_ID__. For the other
        // catalogues the wall address names its element by GUID alone, and that replacement finds
        // nothing.
        if (aCatID == 9)
            url += QStringLiteral("&forum=__ELEMENT_ID__");
        SolrReplaceOnce(url, QStringLiteral("__ELEMENT_GUID__"), GUIDToHex(MakeElementGUID(aElID, aCatID)));
    }
    SolrFillCommon(url, aSession, aElID, aSearchText);
    return url;
}

QString SolrGetWordFormUrl(const TSolrSession &aSession, const QString &aSearchText)
{
    QString url = SolrMessagesTemplate(aSession.Host);
    // The template needs some element id, and the user's own id serves as one here.
    SolrFillCommon(url, aSession, aSession.UserID, aSearchText);
    return url + QStringLiteral("&get_word_form=1");
}

Integer ParseSolrMessageReply(const QByteArray &aBody, std::vector<TSolrMsgHit> &aHits)
{
    const QJsonDocument doc = QJsonDocument::fromJson(aBody);
    if (!doc.isObject())
        return -1;
    const QJsonValue data = doc.object().value(QLatin1String("data"));
    if (!data.isArray())
        return -1;
    const QJsonArray list = data.toArray();
    for (const QJsonValue &v : list) {
        // The limit counts hits already in aHits, as the vector is appended to and not cleared.
        if (static_cast<Integer>(aHits.size()) >= kSolrMaxHits)
            break;
        // An entry that is not an object becomes an empty one, so it still adds a hit, with all
        // three fields 0.
        const QJsonObject o = v.toObject();
        aHits.push_back({static_cast<Integer>(SolrJsonInt(o, "serverid")), static_cast<Cardinal>(SolrJsonInt(o, "msgno")),
                         static_cast<Cardinal>(SolrJsonInt(o, "timerecv"))});
    }
    // This is the number of entries the server sent, so it can exceed the number of hits added
    // once the limit has stopped the loop.
    return static_cast<Integer>(list.size());
}

QString ParseSolrWordFormReply(const QByteArray &aBody)
{
    const QJsonDocument doc = QJsonDocument::fromJson(aBody);
    if (!doc.isObject())
        return QString();
    const QJsonValue v = doc.object().value(QLatin1String("snowball_text"));
    return v.isString() ? v.toString() : QString();
}

QByteArray SolrGet(const QString &aUrl, int *aStatus)
{
    // Set before anything can fail, so that an empty address or an exception in the request leaves
    // -1 and not the caller's old value.
    if (aStatus)
        *aStatus = -1;
    if (aUrl.isEmpty())
        return QByteArray();
    try {
        TWinHTTP http;
        http.ApplyConfiguredProxy();
        TSolrReplyStream stream;
        int error = 0;
        const bool ok = http.Get(aUrl, &stream, error);
        // Recorded before the success check: a request that failed with an HTTP status still
        // reports that status beside its empty body.
        if (aStatus && http.ResponseCode() > 0)
            *aStatus = http.ResponseCode();
        if (!ok || error != 0)
            return QByteArray();
        // The bytes are copied out, as the stream's memory goes with the stream at the end of this
        // block.
        return QByteArray(stream.Memory(), static_cast<qsizetype>(stream.Size()));
    } catch (...) {
        LogException(QStringLiteral("SolrGet"), std::current_exception());
        return QByteArray();
    }
}

QString CatalogSearchUrl(const TSolrSession &aSession, TCatalogPageKind aKind, TCatalogPageWhat aWhat,
                         const QString &aRootCode, Integer aInnerOrgID, const QString &aSearchText)
{
    QString url = QStringLiteral("https://") + aSession.Host +
                  QStringLiteral("/registry/?module=solrsearchone_org&org=__INNER_ORG_ID__&company_id=__INNER_ORG_ID__"
                                 "&is_solr_search_wildcard=1&user_id=__USERID__&session_id=__SESSION__&word=__SEARCH__&mode=");
    switch (aKind) {
    case cpkCatalog: url += QStringLiteral("subjects&types=user"); break;
    // For the search page aWhat picks the mode: organisations search messages, lines search walls,
    // and users search subjects of three types. The other page kinds ignore aWhat.
    case cpkSearhInCatalog:
        url += aWhat == cpwOrgs    ? QStringLiteral("messages")
               : aWhat == cpwLines ? QStringLiteral("walls")
                                   : QStringLiteral("subjects&types=user,company,group");
        break;
    case cpkAddChannel: url += QStringLiteral("subjects"); break;
    case cpkAddApp: url += QStringLiteral("subjects&types=application"); break;
    }
    if (!aRootCode.isEmpty())
        url += QStringLiteral("&root_group=") + aRootCode;
    // These calls replace every occurrence, unlike SolrReplaceOnce; the template holds
    // __INNER_ORG_ID__ twice, for org and company_id.
    url.replace(QStringLiteral("__USERID__"), QString::number(aSession.UserID));
    url.replace(QStringLiteral("__SESSION__"), QString::number(aSession.SessionID));
    url.replace(QStringLiteral("__SEARCH__"), QString::fromLatin1(UrlEncodeUtf8(aSearchText)));
    url.replace(QStringLiteral("__INNER_ORG_ID__"), QString::number(aInnerOrgID));
    return url;
}

bool ParseCatalogSearchReply(const QByteArray &aBody, std::vector<TSolrElementRef> &aRefs, QString *aError)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(aBody, &error);
    // Gives each failure below the same exit: the text goes to aError if the caller wants it, and
    // the result is false. On success aError is left untouched.
    const auto fail = [&](const QString &aText) {
        if (aError)
            *aError = aText;
        return false;
    };
    if (error.error != QJsonParseError::NoError)
        return fail(error.errorString() + QStringLiteral(" (%1)").arg(error.offset));
    if (!doc.isObject())
        return fail(QStringLiteral("the reply is not a JSON object"));
    const QJsonValue data = doc.object().value(QLatin1String("data"));
    if (!data.isArray())
        return fail(QStringLiteral("the reply has no \"data\" array"));
    for (const QJsonValue &v : data.toArray()) {
        if (static_cast<Integer>(aRefs.size()) >= kSolrMaxHits)
            break;
        // An entry that is not an object is skipped here, where the message parser would count it
        // with zeros.
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        const auto text = [&](const char *aName) {
            const QJsonValue t = o.value(QLatin1String(aName));
            if (t.isString())
                return t.toString();
            // A number stands for its integer text; one no integer can hold stands for none.
            const double d = t.isDouble() ? t.toDouble() : 0.0;
            // The bounds stay just inside the 64-bit range (about 9.22e18), so the cast below is
            // defined. An id sent as 1234 or 1234.0 becomes "1234"; a missing field, null or a
            // boolean becomes an empty text.
            if (!t.isDouble() || !(d > -9.2e18 && d < 9.2e18))
                return QString();
            return QString::number(static_cast<qint64>(d));
        };
        aRefs.push_back({text("id"), text("name"), text("avatar"), text("gender")});
    }
    return true;
}

TBaseElement *EnsureElementFromJson(const TSolrElementRef &aRef)
{
    // The gender goes before the avatar here, the reverse of the field order in TSolrElementRef;
    // all four are strings, so the compiler would not notice a swap.
    return EnsureElementByCode(aRef.Code, aRef.Name, aRef.Gender, aRef.Avatar);
}
