/*
 * Builds page addresses of the web interface from templates, fills their placeholders and puts the
 * sign-in token on those that point at the configured hosts. A page builder takes its text from
 * Template, puts in the codes it was given and, in most builders, ends with
 * FillWebUrlPlaceholders, which adds session values and hands over to AddAuthTokenToUrl. The
 * shared state is the installed set's settings and the test clock, both under GSourcesLock. That
 * mutex is not recursive, so a function that locks it must not be called while it is held;
 * callbacks are copied under the lock and run after its release.
 */
#include "SDK/WebAuthUrls.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "SDK/SDKServices.h"
#include "platform/Crypto.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <mutex>

namespace {

// Guards the foundation set's web settings and the clock (read from any thread).
std::mutex GSourcesLock;
std::function<Int64()> GClock; // static: test hook

// The installed set's settings, or the defaults when none is installed (read under
// GSourcesLock).
const TWebAuthSettings &WebAuthSettings()
{
    // Being static, the defaults outlive the call, so the returned reference is valid on both
    // paths. With a set installed it points into that set, and callers copy what they need before
    // they unlock.
    static const TWebAuthSettings kDefaults;
    const TSDKServices *set = TSDKServices::Current();
    return set ? set->WebAuth : kDefaults;
}

TWebAuthSettings &WebAuthSettingsToChange()
{
    return TSDKServices::Required().WebAuth;
}

TWebAuthSession Session()
{
    // The copy lets the callback run unlocked: it may be slow, or call the getters here, which
    // would deadlock on a held GSourcesLock. With no source the default session comes back, whose
    // SessionExists is false, so no token is made.
    std::function<TWebAuthSession()> source;
    {
        std::lock_guard<std::mutex> g(GSourcesLock);
        source = WebAuthSettings().SessionSource;
    }
    return source ? source() : TWebAuthSession();
}

Int64 NowUnix()
{
    std::function<Int64()> clock;
    {
        std::lock_guard<std::mutex> g(GSourcesLock);
        clock = GClock;
    }
    return clock ? clock() : QDateTime::currentSecsSinceEpoch();
}

// The template of a page: the organisation's override, else the built-in one with the web
// interface's host.
QString Template(const QString &aTag, const QString &aDefault)
{
    std::function<QString(const QString &, const QString &)> source;
    {
        std::lock_guard<std::mutex> g(GSourcesLock);
        source = WebAuthSettings().TemplateSource;
    }
    // An override of blanks alone trims to empty and so counts as none. A real override is
    // returned as written: "%s" is replaced in the built-in text only, so an override has to name
    // its host itself.
    const QString custom = source ? source(QStringLiteral("REALTY_URLS"), aTag).trimmed() : QString();
    if (!custom.isEmpty())
        return custom;
    QString result = aDefault;
    return result.replace(QLatin1String("%s"), WebInterfaceHost());
}

// With no organisation code the placeholder stays in the text instead of becoming an empty value.
void ReplaceInnerCode(QString &aUrl)
{
    const QString code = InnerOrgElementCode();
    if (!code.isEmpty())
        aUrl.replace(QLatin1String("__INNER_ZARIRAZ__"), code, Qt::CaseInsensitive);
}

// The common path of the four "create" pages. aZariraz says whether "__ZARIRAZ__" stands for the
// organisation's code here. That text is not part of "__INNER_ZARIRAZ__" (a single underscore
// precedes its "ZARIRAZ"), so the two replacements cannot disturb each other.
QString CreatePageUrl(const QString &aTag, const QString &aDefault, bool aHideLeftSide, bool aZariraz)
{
    QString url = Template(aTag, aDefault);
    ReplaceInnerCode(url);
    if (aZariraz) {
        const QString code = InnerOrgElementCode();
        if (!code.isEmpty())
            url.replace(QLatin1String("__ZARIRAZ__"), code, Qt::CaseInsensitive);
    }
    if (aHideLeftSide)
        UrlAddParamIfMissing(url, QStringLiteral("hide_left_side"), QStringLiteral("1"));
    FillWebUrlPlaceholders(url);
    return url;
}

} // namespace

void SetWebAuthSessionSource(std::function<TWebAuthSession()> aSource)
{
    std::lock_guard<std::mutex> g(GSourcesLock);
    WebAuthSettingsToChange().SessionSource = std::move(aSource);
}

// The clock lives outside the foundation set, so it can be set with no set installed and stays
// when the set changes.
void SetWebAuthClock(std::function<Int64()> aClock)
{
    std::lock_guard<std::mutex> g(GSourcesLock);
    GClock = std::move(aClock);
}

void SetWebUrlTemplateSource(std::function<QString(const QString &, const QString &)> aSource)
{
    std::lock_guard<std::mutex> g(GSourcesLock);
    WebAuthSettingsToChange().TemplateSource = std::move(aSource);
}

void SetWebInterfaceHost(const QString &aHost)
{
    std::lock_guard<std::mutex> g(GSourcesLock);
    WebAuthSettingsToChange().Host = aHost;
}

QString WebInterfaceHost()
{
    std::lock_guard<std::mutex> g(GSourcesLock);
    return WebAuthSettings().Host;
}

void SetWebMobileHost(const QString &aHost)
{
    std::lock_guard<std::mutex> g(GSourcesLock);
    WebAuthSettingsToChange().MobileHost = aHost;
}

QString WebMobileHost()
{
    std::lock_guard<std::mutex> g(GSourcesLock);
    return WebAuthSettings().MobileHost;
}

void SetWebUpdateHost(const QString &aHost)
{
    std::lock_guard<std::mutex> g(GSourcesLock);
    WebAuthSettingsToChange().UpdateHost = aHost;
}

QString WebUpdateHost()
{
    std::lock_guard<std::mutex> g(GSourcesLock);
    const TWebAuthSettings &settings = WebAuthSettings();
    // Both hosts are read under the one lock; calling WebInterfaceHost() for the fallback would
    // lock the same mutex twice. An update host of blanks counts as unset.
    return settings.UpdateHost.trimmed().isEmpty() ? settings.Host : settings.UpdateHost.trimmed();
}

void SetWebAreaID(const QString &aArea)
{
    std::lock_guard<std::mutex> g(GSourcesLock);
    WebAuthSettingsToChange().Area = aArea;
}

// Gives 32 lowercase hex digits, the form that the bareToken pattern in HideUrlSecrets looks for.
QString MD5Hex(const QByteArray &aBytes)
{
    return QString::fromLatin1(Md5(aBytes).toHex());
}

QString MakeAuthToken()
{
    const TWebAuthSession s = Session();
    // Without a signed-in session there is nothing to vouch for the user: a digest over an
    // empty password would be a token anyone can compute.
    if (!s.SessionExists || s.PasswordText.isEmpty())
        return {};
    const Int64 t = NowUnix();
    const QByteArray p = s.PasswordText;
    const QByteArray u = QByteArray::number(s.CurrentUserID);
    // The digest covers password, user id, password and time, joined without separators; time and
    // id are then repeated in clear. For user 42 at 1700000000 the token is "s", 32 hex digits,
    // then "-1700000000-42". t is read once so that both places carry the same second. A change of
    // this layout needs the same change in bareToken in HideUrlSecrets, or tokens outside a named
    // parameter would reach the log.
    const QString d = MD5Hex(p + u + p + QByteArray::number(t));
    return QStringLiteral("s%1-%2-%3").arg(d).arg(t).arg(s.CurrentUserID);
}

bool IsOwnWebHost(const QString &aUrl)
{
    // Browsers read a backslash in an https address as a slash, so the host they open could differ
    // from the one QUrl finds here.
    if (aUrl.contains(QLatin1Char('\\')))
        return false;
    const QUrl url(aUrl.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || !url.userInfo().isEmpty())
        return false;
    // Both sides are compared in their ASCII (punycode) form, so an international name matches
    // however it was typed.
    const QByteArray host = QUrl::toAce(url.host());
    if (host.isEmpty())
        return false;
    const int port = url.port(443);
    // Each getter takes GSourcesLock itself, so the lock must not be held here. A configured host
    // that is blank, or that carries a path or a user part, matches nothing. An own host
    // "name:8443" matches an address with port 8443 and not one without a port, which counts as
    // 443.
    for (const QString &own : {WebInterfaceHost(), WebMobileHost()}) {
        // "host" or "host:port" as configured.
        const QUrl ownUrl(QStringLiteral("https://") + own.trimmed(), QUrl::StrictMode);
        if (!own.trimmed().isEmpty() && ownUrl.isValid() && ownUrl.path().isEmpty() && ownUrl.userInfo().isEmpty() &&
            ownUrl.port(443) == port && host.compare(QUrl::toAce(ownUrl.host()), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Changes the first parameter of that name or appends a new one; later duplicates keep their
// values, so "?x=1&x=2" with x set to 5 becomes "?x=5&x=2". The address is parsed and written
// anew, fully encoded, so its other parts may come back spelled differently. A blank name returns
// it untouched.
QString UrlSetParam(const QString &aUrl, const QString &aName, const QString &aValue)
{
    const QString name = aName.trimmed();
    if (name.isEmpty())
        return aUrl;
    QUrl url(aUrl);
    QUrlQuery query(url);
    // Looks in the raw text for the name with its "=", so a bare "?x" does not count as present
    // and a second x is appended.
    const bool present = aUrl.contains(QLatin1Char('?') + name + QLatin1Char('=')) ||
                         aUrl.contains(QLatin1Char('&') + name + QLatin1Char('='));
    QList<QPair<QString, QString>> items = query.queryItems(QUrl::FullyDecoded);
    bool replaced = false;
    if (present) {
        for (auto &item : items)
            if (item.first == name && !replaced) {
                item.second = aValue;
                replaced = true;
            }
    }
    if (!replaced)
        items.append({name, aValue});
    QUrlQuery result;
    result.setQueryItems(items);
    url.setQuery(result);
    return url.toString(QUrl::FullyEncoded);
}

QString AddAuthTokenToUrl(const QString &aUrl)
{
    // The address is masked before logging because a session id may already have been filled in
    // from "__SESSION_ID__".
    if (!IsOwnWebHost(aUrl)) {
        Log(QStringLiteral("auth_token is not given to a foreign address: ") + HideUrlSecrets(aUrl));
        return aUrl;
    }
    const QString token = MakeAuthToken();
    if (token.isEmpty()) {
        // No session: the address goes without a token, and an older one does not stay.
        QUrl url(aUrl);
        QUrlQuery query(url);
        // An address with no token to remove is returned character for character, without the
        // re-encoding that toString brings.
        if (!query.hasQueryItem(QStringLiteral("auth_token")))
            return aUrl;
        query.removeAllQueryItems(QStringLiteral("auth_token"));
        url.setQuery(query);
        return url.toString(QUrl::FullyEncoded);
    }
    return UrlSetParam(aUrl, QStringLiteral("auth_token"), token);
}

// Works on plain text: the value is appended unencoded at the very end, so it must already be fit
// for an address, and the address must have no "#" part. The leading "?" or "&" in the test keeps
// "left_side" from being found inside "hide_left_side=".
void UrlAddParamIfMissing(QString &aUrl, const QString &aName, const QString &aValue)
{
    if (aUrl.contains(QLatin1Char('&') + aName + QLatin1Char('=')) || aUrl.contains(QLatin1Char('?') + aName + QLatin1Char('=')))
        return;
    aUrl += (aUrl.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + aName + QLatin1Char('=') + aValue;
}

void UrlAddParamIfMissing(QString &aUrl, const QString &aName, Integer aValue)
{
    UrlAddParamIfMissing(aUrl, aName, QString::number(aValue));
}

// Without a session "__USER_ID__" and "__SESSION_ID__" stay as they are, while the area is filled
// in regardless. These come before the token step so that the host check sees the text with those
// values in place. The organisation placeholders filled afterwards survive the re-encoding, since
// letters and underscores are never percent-encoded.
void FillWebUrlPlaceholders(QString &aUrl)
{
    const TWebAuthSession s = Session();
    if (s.SessionExists) {
        aUrl.replace(QLatin1String("__USER_ID__"), QString::number(s.KytID), Qt::CaseInsensitive);
        aUrl.replace(QLatin1String("__SESSION_ID__"), QString::number(s.LocalSessionID), Qt::CaseInsensitive);
    }
    QString area;
    {
        std::lock_guard<std::mutex> g(GSourcesLock);
        area = WebAuthSettings().Area;
    }
    aUrl.replace(QLatin1String("__AREA__"), area, Qt::CaseInsensitive);
    aUrl = AddAuthTokenToUrl(aUrl);
    if (OneOrgElementID() > 0) {
        aUrl.replace(QLatin1String("__INNER_ORG_ID__"), QString::number(OneOrgElementID()), Qt::CaseInsensitive);
        ReplaceInnerCode(aUrl);
    }
}

QString HideUrlSecrets(const QString &aUrl)
{
    // Masks by parameter name, up to the next "&", "#", blank or quote: "?sid=12&x=1" becomes
    // "?sid=***&x=1". The name may also be the tail of a longer one, which errs on the side of
    // hiding more.
    static const QRegularExpression param(
        QStringLiteral("((?:auth_token|session_id|sessionid|session|sid|token)=)[^&#\\s\"]*"),
        QRegularExpression::CaseInsensitiveOption);
    // Catches a token that stands without a parameter name, for example as part of a path.
    static const QRegularExpression bareToken(QStringLiteral("s[0-9a-f]{32}-\\d+-\\d+"));
    QString result = aUrl;
    result.replace(param, QStringLiteral("\\1***"));
    result.replace(bareToken, QStringLiteral("***"));
    return result;
}

QString InnerOrgElementCode()
{
    const Integer cat = OneOrgCatalogID();
    const Integer id = OneOrgElementID();
    if (id <= 0)
        return {};
    QString kind;
    switch (cat) {
    case 1: kind = QStringLiteral("7"); break;
    case 2: kind = QStringLiteral("1"); break;
    case 4: kind = QStringLiteral("8"); break;
    default: return {};
    }
    // Three leading digits, then the id padded with zeros to nine: catalogue 2 and id 345 give
    // "281" and "000000345", so "281000000345". rightJustified does not cut, so twelve digits hold
    // for ids up to 999999999.
    const QString head = QStringLiteral("28") + kind;
    return head + QString::number(id).rightJustified(12 - head.size(), QLatin1Char('0'));
}

// Does not pass through FillWebUrlPlaceholders, so the result gets no token and no session values.
// An empty channel code leaves its placeholder in place.
QString GetChannelActionsUrl(const QString &aChannelCode)
{
    QString url = Template(QStringLiteral("url_for_channel_add_message_actions"),
                           QStringLiteral("https://%s/feed/getAvailableActionsInChannel?channel=__CHANNEL_ZARIRAZ__"));
    if (!aChannelCode.isEmpty())
        url.replace(QLatin1String("__CHANNEL_ZARIRAZ__"), aChannelCode, Qt::CaseInsensitive);
    ReplaceInnerCode(url);
    return url;
}

QString GetCreateOrgChannelUrl(bool aHideLeftSide)
{
    return CreatePageUrl(QStringLiteral("darvo_url_for_create_channel_in_org"),
                         QStringLiteral("https://%s/feeds/create/org-channel?create_in=__ZARIRAZ__"), aHideLeftSide, true);
}

QString GetCreateCommunityChannelUrl(bool aHideLeftSide)
{
    return CreatePageUrl(QStringLiteral("darvo_url_for_create_channel_in_community"),
                         QStringLiteral("https://%s/feeds/create/com-channel?create_in=__ZARIRAZ__"), aHideLeftSide, true);
}

QString GetCreateCompanyUrl(bool aHideLeftSide)
{
    // The company page shares its override with the organisation-channel page.
    return CreatePageUrl(QStringLiteral("darvo_url_for_create_channel_in_org"), QStringLiteral("https://%s/create/company"),
                         aHideLeftSide, false);
}

QString GetCreateCommunityUrl(bool aHideLeftSide)
{
    return CreatePageUrl(QStringLiteral("darvo_url_for_create_community_in_darvo"), QStringLiteral("https://%s/create/channel"),
                         aHideLeftSide, false);
}

QString GetCanMakeSubgroupsUrl(Integer aGroupID)
{
    QString url = Template(QStringLiteral("darvo_url_for_can_make_subgroups"),
                           QStringLiteral("https://%s/user/can_make_subgroups-ctl?group_id=__ENTITY_ID__"));
    ReplaceInnerCode(url);
    url.replace(QLatin1String("__ENTITY_ID__"), QString::number(aGroupID), Qt::CaseInsensitive);
    FillWebUrlPlaceholders(url);
    return url;
}

// Here "__ZARIRAZ__" is the channel's code, not the organisation's as in CreatePageUrl.
// "__AUTH_TOKEN__" is never replaced as text: the token step overwrites the value of the
// auth_token parameter, or drops the parameter when there is no token. "__MATERIAL_ID__" is still
// in the result, for GetMaterialUrl to fill.
QString GetAddEditMessageUrl(const QString &aChannelCode)
{
    QString url = Template(QStringLiteral("darvo_url_for_add_edit_message_in_channel"),
                           QStringLiteral("https://%s/__ZARIRAZ__/news/create?auth_token=__AUTH_TOKEN__&material_id=__MATERIAL_ID__"));
    if (!aChannelCode.isEmpty())
        url.replace(QLatin1String("__ZARIRAZ__"), aChannelCode, Qt::CaseInsensitive);
    UrlAddParamIfMissing(url, QStringLiteral("hide_left_side"), QStringLiteral("1"));
    FillWebUrlPlaceholders(url);
    return url;
}

QString GetMaterialUrl(const QString &aChannelCode, Integer aMaterialID)
{
    QString url = GetAddEditMessageUrl(aChannelCode);
    // Can follow the token step because the digest covers password, user and time, not the
    // address.
    url.replace(QLatin1String("__MATERIAL_ID__"), QString::number(aMaterialID), Qt::CaseInsensitive);
    return url;
}
