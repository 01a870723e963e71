#pragma once
// The servers and the proxy of the online session, from the settings files: the
// organisation's automatic list (its settings element "KYT_SERVERS"), the user's list
// (section "KYT_Servers" of the program-wide settings file) or the default list
// ("KYT_Servers" of "common_connect.ini" beside it, else of the settings file itself), and
// the proxy of section "Connecting". Main thread.
#include <QString>

class TBaseCatalogClient;
class TClientContainer;

// Rebuilds the session's server connections from nothing and sets the proxy; aAutoSet gets
// "KYT_Settings" / "AutoSetKytServers". aClient (may be none) holds the automatic list.
void ReloadServerListFromINI(TClientContainer &aSession, TBaseCatalogClient *aClient, bool &aAutoSet,
                             const QString &aIniFile = QString());
