#pragma once
// Addresses of the network's web interface: templates with placeholders filled from the
// signed-in session, and the sign-in token auth_token that lets the web interface accept the
// client's user without a second sign-in.
//
// The token is a credential: it is added only to addresses whose host is exactly the web
// interface's own host over https, and neither it nor a session id ever reaches a log line
// (HideUrlSecrets masks them in any address that is logged).
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <functional>

// What the token and the placeholders need of the online session and the catalogue.
struct TWebAuthSession
{
    bool SessionExists = false;
    QByteArray PasswordText;  // the session password text; empty without a session
    Integer CurrentUserID = 0; // the signed-in user of the catalogue client
    Cardinal KytID = 0;        // the session's user id
    Cardinal LocalSessionID = 0;
};
// Filled at start-up by the session side.
void SetWebAuthSessionSource(std::function<TWebAuthSession()> aSource);
// The clock of the token (UTC Unix seconds); nullptr restores the system's.
void SetWebAuthClock(std::function<Int64()> aClock);
// Template overrides from the settings catalogue ("REALTY_URLS" and a tag); filled at
// start-up by the catalogue side. An empty answer keeps the built-in template.
void SetWebUrlTemplateSource(std::function<QString(const QString &aSettingType, const QString &aTag)> aSource);

// The deployment: the web interface's host and the area identifier. A host may name its port
// ("host:8443"). The program takes the hosts from its configuration (the organisation's
// "KYT_SERVERS" settings element, else the program-wide settings file); the built-in hosts
// below answer only while nothing is configured.
inline constexpr const char *kDefaultWebInterfaceHost = "darvonet.ru";
inline constexpr const char *kDefaultWebMobileHost = "m.darvonet.ru";
void SetWebInterfaceHost(const QString &aHost);
QString WebInterfaceHost();
void SetWebAreaID(const QString &aArea);
// The service's mobile web site (follow requests); also the network's own host.
void SetWebMobileHost(const QString &aHost);
QString WebMobileHost();
// The application web service of the version check and the update packages; the web
// interface's host while none is set (empty).
void SetWebUpdateHost(const QString &aHost);
QString WebUpdateHost();

// What the setters above keep, except the clock (a test's): the foundation set's
// (TSDKServices::WebAuth). With no set installed these defaults answer and the setters raise.
struct TWebAuthSettings
{
    std::function<TWebAuthSession()> SessionSource;
    std::function<QString(const QString &, const QString &)> TemplateSource;
    QString Host = QLatin1String(kDefaultWebInterfaceHost);
    QString Area = QStringLiteral("darvo");
    QString MobileHost = QLatin1String(kDefaultWebMobileHost);
    QString UpdateHost;
};

QString MD5Hex(const QByteArray &aBytes);
// The sign-in token of the signed-in session; empty without one.
QString MakeAuthToken();
// True when the address may carry the token: https, no user part, and the host and port of
// the web interface or of the mobile web host (a host configured without a port: the default
// port only).
bool IsOwnWebHost(const QString &aUrl);
QString UrlSetParam(const QString &aUrl, const QString &aName, const QString &aValue);
// Sets a fresh token on an address of the web interface's host; any other address is
// returned as it is, without a token. Without a session the address keeps no token at all.
QString AddAuthTokenToUrl(const QString &aUrl);
void UrlAddParamIfMissing(QString &aUrl, const QString &aName, const QString &aValue);
void UrlAddParamIfMissing(QString &aUrl, const QString &aName, Integer aValue);
void FillWebUrlPlaceholders(QString &aUrl);

// An address fit for a log line: values of auth_token and of session parameters are
// replaced by "***".
QString HideUrlSecrets(const QString &aUrl);

// The 12-digit code of the build's organisation, empty when none is set.
QString InnerOrgElementCode();

// Builders of the web interface's pages. Element codes are the 12-digit codes of the
// channel or element the page is about (empty: none given).
QString GetChannelActionsUrl(const QString &aChannelCode);
QString GetCreateOrgChannelUrl(bool aHideLeftSide);
QString GetCreateCommunityChannelUrl(bool aHideLeftSide);
QString GetCreateCompanyUrl(bool aHideLeftSide);
QString GetCreateCommunityUrl(bool aHideLeftSide);
QString GetCanMakeSubgroupsUrl(Integer aGroupID);
QString GetAddEditMessageUrl(const QString &aChannelCode);
QString GetMaterialUrl(const QString &aChannelCode, Integer aMaterialID);
