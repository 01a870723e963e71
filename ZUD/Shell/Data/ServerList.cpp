#include "ZUD/Shell/Data/ServerList.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "SDK/TextUtils.h"
#include "TCPClient/ClientContainer.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "ZUD/Shell/Data/DeploymentHosts.h"
#include "ZUD/Shell/Data/SecretStore.h"
#include "platform/IniFile.h"

#include <QFileInfo>

#include <memory>

namespace {

const QString kServersSection = QStringLiteral("KYT_Servers");
const QString kConnectingSection = QStringLiteral("Connecting");
const QString kProxyPasswdKey = QStringLiteral("ProxyPasswd");

// The servers of a "KYT_Servers" section.
void LoadServerSection(TClientContainer &aSession, TIniFile &aIni, const QString &aLogLine)
{
    const Integer count = aIni.ReadInteger(kServersSection, QStringLiteral("ServersNumber"), 0);
    LogFmt(aLogLine, {count});
    for (Integer i = 1; i <= count; ++i) {
        const QString host = aIni.ReadString(kServersSection, QStringLiteral("Server_%1_Host").arg(i), QString());
        const Integer port = aIni.ReadInteger(kServersSection, QStringLiteral("Server_%1_Port").arg(i), 0);
        const bool actual = aIni.ReadBool(kServersSection, QStringLiteral("Server_%1_Actual").arg(i), true);
        aSession.AddClient(host, host, port, actual);
    }
}

// The organisation's list; false when its "Count" is not a number (no server is added then).
bool LoadAutomaticServers(TClientContainer &aSession, const QString &aAutomatic)
{
    bool ok = false;
    const Integer count = GetContentTagValue(QStringLiteral("Count"), aAutomatic, QString()).trimmed().toInt(&ok);
    if (!ok)
        return false;
    LogFmt(QStringLiteral("Применяем автоматические настройки серверов. Количество %d"), {count});
    for (Integer i = 1; i <= count; ++i) {
        const QString host = GetContentTagValue(QStringLiteral("ip_%1").arg(i), aAutomatic, QString());
        const QString name = GetContentTagValue(QStringLiteral("name_%1").arg(i), aAutomatic, QString());
        bool portOk = false;
        const Integer port = GetContentTagValue(QStringLiteral("port_%1").arg(i), aAutomatic, QString()).trimmed().toInt(&portOk);
        // A port that cannot be read leaves the server out of use.
        aSession.AddClient(name, host, portOk ? port : 0, portOk);
    }
    return true;
}

QString SettingsFileOr(const QString &aIniFile)
{
    return aIniFile.isEmpty() ? GetIniFileName() : aIniFile;
}

// The keeper to use: the one given, else a file keeper beside the settings file (held by aOwn).
TSecretStore &SecretsFor(TSecretStore *aSecrets, const QString &aIniFile, std::unique_ptr<TSecretStore> &aOwn)
{
    if (aSecrets)
        return *aSecrets;
    aOwn = MakeFileSecretStoreFor(aIniFile);
    return *aOwn;
}

// A clear password left in the settings file goes into the keeper and out of the file. The
// keeper's own value wins when it has one (the settings window wrote it later).
void MoveClearProxyPassword(TIniFile &aIni, TSecretStore &aSecrets)
{
    if (!aIni.ValueExists(kConnectingSection, kProxyPasswdKey))
        return;
    const QString clear = aIni.ReadString(kConnectingSection, kProxyPasswdKey, QString());
    if (!clear.isEmpty() && !aSecrets.Contains(kProxyPasswordSecret))
        aSecrets.Write(kProxyPasswordSecret, clear);
    aIni.DeleteKey(kConnectingSection, kProxyPasswdKey);
    Log(QStringLiteral("ReloadServerListFromINI: the proxy password was moved out of the settings file"));
}

} // namespace

void LoadDefaultServers(TClientContainer &aSession, const QString &aIniFile)
{
    // "common_connect.ini" beside the settings file, else the settings file itself.
    const QString common = QFileInfo(aIniFile).absolutePath() + QStringLiteral("/common_connect.ini");
    try {
        TIniFile defaults(QFileInfo::exists(common) ? common : aIniFile);
        LoadServerSection(aSession, defaults, QStringLiteral("Применяем общие настройки серверов по умолчанию. Количество %d"));
    } catch (const std::exception &e) {
        Log(QStringLiteral("_loadDefaultServers()..error.") + QString::fromUtf8(e.what()));
    }
}

void ReloadServerListFromINI(TClientContainer &aSession, TBaseCatalogClient *aClient, bool &aAutoSet, const QString &aIniFile,
                             TSecretStore *aSecrets)
{
    const QString automatic = aClient ? GetSettingsElementContent(aClient, QStringLiteral("KYT_SERVERS")) : QString();
    ReloadServerListFromContent(aSession, automatic, aAutoSet, aIniFile, aSecrets);
    // The web services belong to the same deployment as the servers.
    ApplyDeploymentHosts(ReadDeploymentHosts(automatic, SettingsFileOr(aIniFile)));
}

void ReloadServerListFromContent(TClientContainer &aSession, const QString &aAutomatic, bool &aAutoSet, const QString &aIniFile,
                                 TSecretStore *aSecrets)
{
    const QString iniFile = SettingsFileOr(aIniFile);
    aSession.ClearClientList();
    TIniFile ini(iniFile);
    aAutoSet = true;
    try {
        aAutoSet = ini.ReadBool(QStringLiteral("KYT_Settings"), QStringLiteral("AutoSetKytServers"), true);
    } catch (const std::exception &e) {
        Log(QStringLiteral("ReloadServerListFromINI: ") + QString::fromUtf8(e.what()));
    }
    if (!aAutoSet) {
        try {
            LoadServerSection(aSession, ini, QStringLiteral("Применяем пользовательские настройки серверов. Количество %d"));
        } catch (const std::exception &e) {
            Log(QStringLiteral("ReloadServerListFromINI: ") + QString::fromUtf8(e.what()));
        }
    } else if (aAutomatic.isEmpty()) {
        LoadDefaultServers(aSession, iniFile);
    } else if (!LoadAutomaticServers(aSession, aAutomatic)) {
        // The organisation published a list that cannot be read: none of its servers is
        // guessed, and the defaults (servers of no organisation) are not put in its place.
        Log(QStringLiteral("ReloadServerListFromINI: \"Count\" of KYT_SERVERS is not a number, no server is used"));
    }

    TProxyInfo proxy = GetProxyInfo();
    std::unique_ptr<TSecretStore> own;
    TSecretStore &secrets = SecretsFor(aSecrets, iniFile, own);
    try {
        MoveClearProxyPassword(ini, secrets);
    } catch (const std::exception &e) {
        // The clear value stays where it is until the keeper can take it.
        Log(QStringLiteral("ReloadServerListFromINI: ") + QString::fromUtf8(e.what()));
    }
    try {
        proxy.Enabled = ini.ReadBool(kConnectingSection, QStringLiteral("ConnectingUseProxy"), false);
        if (proxy.Enabled) {
            const QString kind = ini.ReadString(kConnectingSection, QStringLiteral("ConnectionType"), QStringLiteral("Socks4"));
            proxy.ProxyType = kind == QLatin1String("Socks4") ? ptSocks4 : kind.toUpper().contains(QLatin1String("HTTP")) ? ptHTTPS : ptSocks5;
            proxy.ProxyHost = ini.ReadString(kConnectingSection, QStringLiteral("ProxyAdres"), QString());
            proxy.ProxyPort = static_cast<Cardinal>(ini.ReadInteger(kConnectingSection, QStringLiteral("ProxyPort"), 0));
            proxy.ProxyUseAuth = ini.ReadBool(kConnectingSection, QStringLiteral("ProxyAuth"), false);
            if (proxy.ProxyUseAuth) {
                proxy.ProxyUser = ini.ReadString(kConnectingSection, QStringLiteral("ProxyLogin"), QString());
                try {
                    proxy.ProxyPass = secrets.Read(kProxyPasswordSecret);
                } catch (const std::exception &e) {
                    // The message names the failure, never the password.
                    Log(QStringLiteral("ReloadServerListFromINI: ") + QString::fromUtf8(e.what()));
                }
            }
        }
    } catch (const std::exception &e) {
        Log(QStringLiteral("ReloadServerListFromINI: ") + QString::fromUtf8(e.what()));
    }
    SetProxyInfo(proxy);
    aSession.SetAppVersion(GetAppBuildNumber());
}

void SaveProxyPassword(const QString &aPassword, const QString &aIniFile, TSecretStore *aSecrets)
{
    const QString iniFile = SettingsFileOr(aIniFile);
    std::unique_ptr<TSecretStore> own;
    SecretsFor(aSecrets, iniFile, own).Write(kProxyPasswordSecret, aPassword);
    TIniFile ini(iniFile);
    if (ini.ValueExists(kConnectingSection, kProxyPasswdKey))
        ini.DeleteKey(kConnectingSection, kProxyPasswdKey);
}
