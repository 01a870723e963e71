#pragma once
// The servers and the proxy of the online session, from the settings files: the
// organisation's automatic list (its settings element "KYT_SERVERS"), the user's list
// (section "KYT_Servers" of the program-wide settings file) or the default list
// ("KYT_Servers" of "common_connect.ini" beside it, else of the settings file itself), and
// the proxy of section "Connecting". The proxy password lives in a secret keeper, never in
// the settings file: a clear "ProxyPasswd" found there (written by an older version) is
// moved into the keeper once and deleted from the file. Main thread.
#include <QString>

class TBaseCatalogClient;
class TClientContainer;
class TSecretStore;

// The name of the proxy password in the secret keeper.
inline const QString kProxyPasswordSecret = QStringLiteral("Connecting/ProxyPasswd");

// Rebuilds the session's server connections from nothing and sets the proxy and the web
// services' hosts (DeploymentHosts.h); aAutoSet gets "KYT_Settings" / "AutoSetKytServers".
// aClient (may be none) holds the automatic list.
// aSecrets none: the file keeper beside the settings file.
void ReloadServerListFromINI(TClientContainer &aSession, TBaseCatalogClient *aClient, bool &aAutoSet,
                             const QString &aIniFile = QString(), TSecretStore *aSecrets = nullptr);
// The same with the automatic list's content given (empty: the organisation publishes none).
void ReloadServerListFromContent(TClientContainer &aSession, const QString &aAutomatic, bool &aAutoSet,
                                 const QString &aIniFile = QString(), TSecretStore *aSecrets = nullptr);
// Adds the servers of the default server file to the session.
void LoadDefaultServers(TClientContainer &aSession, const QString &aIniFile);
// The settings window's way to keep a new proxy password (empty removes it): into the keeper,
// and any clear value left in the settings file is deleted.
void SaveProxyPassword(const QString &aPassword, const QString &aIniFile = QString(), TSecretStore *aSecrets = nullptr);
