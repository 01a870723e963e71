/*
 * Finds the hosts of the three web services and makes them the ones the program's web addresses
 * use. ReadDeploymentHosts tries the organisation's settings, then the settings file, then falls
 * back to defaults, with IsHostSetting judging each configured text. Reading changes nothing;
 * ApplyDeploymentHosts puts the result in force, and only when it differs from what is set.
 */
#include "ZUD/Shell/Data/DeploymentHosts.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "SDK/TextUtils.h"
#include "SDK/WebAuthUrls.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "platform/IniFile.h"

#include <QUrl>

#include <memory>

namespace {

// The first value that is a host: the organisation's, then the settings file's; empty when
// neither is one.
QString ConfiguredHost(const QString &aServersContent, TIniFile *aIni, const QString &aKey)
{
    const QString fromOrg = aServersContent.isEmpty() ? QString() : GetContentTagValue(aKey, aServersContent, QString()).trimmed();
    if (IsHostSetting(fromOrg))
        return fromOrg;
    if (!fromOrg.isEmpty())
        Log(QStringLiteral("KYT_SERVERS/") + aKey + QStringLiteral(" is no host name, not used: ") + fromOrg);
    QString fromFile;
    try {
        fromFile = aIni ? aIni->ReadString(QStringLiteral("Connecting"), aKey, QString()).trimmed() : QString();
    } catch (const std::exception &e) {
        Log(QStringLiteral("ReadDeploymentHosts: ") + QString::fromUtf8(e.what()));
    }
    if (IsHostSetting(fromFile))
        return fromFile;
    if (!fromFile.isEmpty())
        Log(QStringLiteral("Connecting/") + aKey + QStringLiteral(" is no host name, not used: ") + fromFile);
    return {};
}

} // namespace

bool IsHostSetting(const QString &aValue)
{
    // These signs could still make a valid URL below, with part of the value taken as path, user,
    // query or fragment: "x/y" would pass as host x.
    if (aValue.isEmpty() || aValue.contains(QLatin1Char('/')) || aValue.contains(QLatin1Char('\\')) ||
        aValue.contains(QLatin1Char('@')) || aValue.contains(QLatin1Char('?')) || aValue.contains(QLatin1Char('#')))
        return false;
    for (const QChar c : aValue)
        if (c.isSpace() || c.unicode() < 0x20)
            return false;
    const QUrl url(QStringLiteral("https://") + aValue, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    // A port, when given, is a number the URL kept.
    const qsizetype colon = aValue.lastIndexOf(QLatin1Char(':'));
    // The last colon may belong to a bracketed IPv6 address, hence the test for a closing bracket.
    // "x:8443" passes with port 8443; "x:" and "x:0" fail, as no port above 0 results.
    return colon < 0 || aValue.endsWith(QLatin1Char(']')) || url.port() > 0;
}

TDeploymentHosts ReadDeploymentHosts(const QString &aServersContent, const QString &aIniFile)
{
    std::unique_ptr<TIniFile> ini;
    try {
        // When opening fails, ini stays null and ConfiguredHost goes on with the organisation's
        // values alone.
        ini = std::make_unique<TIniFile>(aIniFile.isEmpty() ? GetIniFileName() : aIniFile);
    } catch (const std::exception &e) {
        Log(QStringLiteral("ReadDeploymentHosts: ") + QString::fromUtf8(e.what()));
    }
    TDeploymentHosts hosts;
    hosts.Web = ConfiguredHost(aServersContent, ini.get(), QStringLiteral("web_host"));
    hosts.Mobile = ConfiguredHost(aServersContent, ini.get(), QStringLiteral("mobile_host"));
    hosts.Update = ConfiguredHost(aServersContent, ini.get(), QStringLiteral("update_host"));
    if (hosts.Web.isEmpty())
        hosts.Web = QLatin1String(kDefaultWebInterfaceHost);
    if (hosts.Mobile.isEmpty())
        hosts.Mobile = QLatin1String(kDefaultWebMobileHost);
    return hosts;
}

TDeploymentHosts ReadDeploymentHosts(TBaseCatalogClient *aClient, const QString &aIniFile)
{
    return ReadDeploymentHosts(aClient ? GetSettingsElementContent(aClient, QStringLiteral("KYT_SERVERS")) : QString(), aIniFile);
}

void ApplyDeploymentHosts(const TDeploymentHosts &aHosts)
{
    const TDeploymentHosts now{WebInterfaceHost(), WebMobileHost(), WebUpdateHost() == WebInterfaceHost() ? QString() : WebUpdateHost()};
    TDeploymentHosts wanted = aHosts;
    // An update host equal to the web host is written as empty on both sides of the comparison;
    // otherwise two ways of saying the same thing would count as a change and be set and logged on
    // each call.
    if (wanted.Update == wanted.Web)
        wanted.Update.clear();
    if (now == wanted)
        return;
    SetWebInterfaceHost(wanted.Web);
    SetWebMobileHost(wanted.Mobile);
    SetWebUpdateHost(wanted.Update);
    Log(QStringLiteral("Web hosts: web interface ") + wanted.Web + QStringLiteral(", mobile ") + wanted.Mobile +
        QStringLiteral(", updates ") + WebUpdateHost());
}
