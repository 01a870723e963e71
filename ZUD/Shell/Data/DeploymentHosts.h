#pragma once
// The hosts of the network's web services in this deployment: the web interface (its pages,
// the organisation tree, the search, the rights questions), the mobile web site (the web
// client's own links, the sign-in) and the application web service (the version check and
// the update packages). Each is a host name with an optional port ("web.example.org",
// "127.0.0.1:8443") and comes from the first of:
// - the organisation's settings element "KYT_SERVERS", tags "web_host", "mobile_host" and
//   "update_host";
// - section "Connecting" of the program-wide settings file, the same keys;
// - the built-in host (the web interface's for the update host).
// A value that is no host ("https://x", "x/y", "u@x", blanks inside) is logged and passed
// over. Main thread.
#include <QString>

class TBaseCatalogClient;

struct TDeploymentHosts
{
    QString Web;
    QString Mobile;
    QString Update; // empty: the web interface's host
    bool operator==(const TDeploymentHosts &) const = default;
};

// aServersContent: the content of the "KYT_SERVERS" settings element (empty: none).
TDeploymentHosts ReadDeploymentHosts(const QString &aServersContent, const QString &aIniFile);
// The same with the element read from aClient (none: no element).
TDeploymentHosts ReadDeploymentHosts(TBaseCatalogClient *aClient, const QString &aIniFile);
// Whether a configured value names a host (with an optional port) and nothing else.
bool IsHostSetting(const QString &aValue);
// Makes them the hosts of the web addresses (the foundation set's); a change is logged.
void ApplyDeploymentHosts(const TDeploymentHosts &aHosts);
