#include "ZUD/Shell/Data/ServerList.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "TCPClient/ClientContainer.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "platform/IniFile.h"

#include <QFileInfo>

namespace {

// The servers of a "KYT_Servers" section.
void LoadServerSection(TClientContainer &aSession, TIniFile &aIni, const QString &aLogLine)
{
    const QString section = QStringLiteral("KYT_Servers");
    const Integer count = aIni.ReadInteger(section, QStringLiteral("ServersNumber"), 0);
    LogFmt(aLogLine, {count});
    for (Integer i = 1; i <= count; ++i) {
        const QString host = aIni.ReadString(section, QStringLiteral("Server_%1_Host").arg(i), QString());
        const Integer port = aIni.ReadInteger(section, QStringLiteral("Server_%1_Port").arg(i), 0);
        const bool actual = aIni.ReadBool(section, QStringLiteral("Server_%1_Actual").arg(i), true);
        aSession.AddClient(host, host, port, actual);
    }
}

} // namespace

void ReloadServerListFromINI(TClientContainer &aSession, TBaseCatalogClient *aClient, bool &aAutoSet, const QString &aIniFile)
{
    const QString iniFile = aIniFile.isEmpty() ? GetIniFileName() : aIniFile;
    aSession.ClearClientList();
    TIniFile ini(iniFile);
    aAutoSet = true;
    try {
        aAutoSet = ini.ReadBool(QStringLiteral("KYT_Settings"), QStringLiteral("AutoSetKytServers"), true);
    } catch (const std::exception &e) {
        Log(QStringLiteral("ReloadServerListFromINI: ") + QString::fromUtf8(e.what()));
    }
    const QString automatic = aClient ? GetSettingsElementContent(aClient, QStringLiteral("KYT_SERVERS")) : QString();
    if (aAutoSet && !automatic.isEmpty()) {
        bool ok = false;
        const Integer count = GetContentTagValue(QStringLiteral("Count"), automatic, QString()).trimmed().toInt(&ok);
        LogFmt(QStringLiteral("Применяем автоматические настройки серверов. Количество %d"), {ok ? count : 0});
        for (Integer i = 1; ok && i <= count; ++i) {
            const QString host = GetContentTagValue(QStringLiteral("ip_%1").arg(i), automatic, QString());
            const QString name = GetContentTagValue(QStringLiteral("name_%1").arg(i), automatic, QString());
            bool portOk = false;
            const Integer port = GetContentTagValue(QStringLiteral("port_%1").arg(i), automatic, QString()).trimmed().toInt(&portOk);
            aSession.AddClient(name, host, portOk ? port : 0, portOk);
        }
    } else if (!aAutoSet) {
        try {
            LoadServerSection(aSession, ini, QStringLiteral("Применяем пользовательские настройки серверов. Количество %d"));
        } catch (const std::exception &e) {
            Log(QStringLiteral("ReloadServerListFromINI: ") + QString::fromUtf8(e.what()));
        }
    } else {
        // The default list: "common_connect.ini" beside the settings file, else the file itself.
        const QString common = QFileInfo(iniFile).absolutePath() + QStringLiteral("/common_connect.ini");
        try {
            TIniFile defaults(QFileInfo::exists(common) ? common : iniFile);
            LoadServerSection(aSession, defaults, QStringLiteral("Применяем общие настройки серверов по умолчанию. Количество %d"));
        } catch (const std::exception &e) {
            Log(QStringLiteral("_loadDefaultServers()..error.") + QString::fromUtf8(e.what()));
        }
    }

    TProxyInfo proxy = GetProxyInfo();
    const QString connecting = QStringLiteral("Connecting");
    try {
        proxy.Enabled = ini.ReadBool(connecting, QStringLiteral("ConnectingUseProxy"), false);
        if (proxy.Enabled) {
            const QString kind = ini.ReadString(connecting, QStringLiteral("ConnectionType"), QStringLiteral("Socks4"));
            proxy.ProxyType = kind == QLatin1String("Socks4") ? ptSocks4 : kind.toUpper().contains(QLatin1String("HTTP")) ? ptHTTPS : ptSocks5;
            proxy.ProxyHost = ini.ReadString(connecting, QStringLiteral("ProxyAdres"), QString());
            proxy.ProxyPort = static_cast<Cardinal>(ini.ReadInteger(connecting, QStringLiteral("ProxyPort"), 0));
            proxy.ProxyUseAuth = ini.ReadBool(connecting, QStringLiteral("ProxyAuth"), false);
            if (proxy.ProxyUseAuth) {
                proxy.ProxyUser = ini.ReadString(connecting, QStringLiteral("ProxyLogin"), QString());
                proxy.ProxyPass = ini.ReadString(connecting, QStringLiteral("ProxyPasswd"), QString());
            }
        }
    } catch (const std::exception &e) {
        Log(QStringLiteral("ReloadServerListFromINI: ") + QString::fromUtf8(e.what()));
    }
    SetProxyInfo(proxy);
    aSession.SetAppVersion(GetAppBuildNumber());
}
