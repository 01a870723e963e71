#pragma once
// The log upload: when a user reports a problem, the program packs its main log (and the
// previous one), the program-wide settings file, the VPN log and configuration and the user's
// settings into one ZIP archive and posts it as a multipart form, with a subject naming the
// user, to the log-upload address of the network's administration host.
//
// Nothing secret leaves in the clear: the post goes over HTTPS only (an "http://" address is
// raised to "https://"), the settings files travel without the keys an older version may have
// left readable in them (a saved server key, a proxy password), and the upload token never
// reaches the log (addresses are logged with it masked). Runs on the calling (main) thread
// while the user waits; nothing is retried.
#include "platform/Events.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The upload token: "LogUploadToken" in the [Connecting] section of the settings file, so a
// deployment sets its own; this build's token (32 lower-case hexadecimal digits) otherwise.
QString LogUploadToken();
// The address with "token=" and the token added ("&" after a "?", else "?"), unless the
// address already carries it.
QString AddLogUploadToken(const QString &aUrl);
// The address with every token value hidden, for the log.
QString MaskLogUploadUrl(const QString &aUrl);
// "https://" + the administration host + "/registry/user_logs.php". The host is the
// deployment's: "AdminHost" in the "Connecting" section of the settings file (aIniFile; the
// program-wide one when empty), else the web sign-in host.
QString LogUploadUrl(const QString &aIniFile = QString());

// Builds the archive "logs_<user>_<mmddyyhhnnsszzz>.zip" in the main log's folder. False with
// an error starting "SendLogsToServer:" when there is no main log, no settings file, or
// nothing could be packed.
bool MakeLogsArchive(const QString &aUserId, QString &aArchiveFile, QString &aError);
// Archives and uploads; the reason (may be empty) ends the subject as " r=" + reason. The
// archive is deleted once its bytes are in the form. False with the error text.
// aOnProgress hears the bytes of the request sent so far and their total while it goes out.
bool SendLogsToServer(const QString &aUserId, const QString &aUrl, const QString &aReason, QString &aError,
                      const TEvent<Int64, Int64> &aOnProgress = nullptr);

// A settings file's text with the value of every secret key blanked (saved password, proxy
// login and password, tokens); the keys stay.
QByteArray ScrubSettingsText(const QByteArray &aText);
// A VPN configuration without its inline keys, certificates and credentials.
QByteArray ScrubVpnConfigText(const QByteArray &aText);

// The address the user's report goes to: "logs_url" of the organisation's web-site settings
// ("REALTY_URLS") when the catalogue has it, else LogUploadUrl().
QString LogReportUrl();
// What the report shows the user: a message, an error or not.
using TLogReportShow = std::function<void(const QString &aText, bool aError)>;
// The user's report of a problem (the settings and About windows): writes the diagnostic
// lines to the main log (system, process, the program's own hook, the sessions by their
// masked tags, the active connection), then uploads the logs for the signed-in user; a
// failure is logged and the support mailer started. True when the upload succeeded.
bool SendLogReport(const TLogReportShow &aShow, const TEvent<Int64, Int64> &aOnProgress = nullptr);
