#include "ZUD/Shell/Data/LogUpload.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "SDK/WebAuthUrls.h"
#include "TCPClient/ClientContainer.h"
#include "TCPClient/IdBaseClient.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Shell/Data/MultipartFormDataEx.h"
#include "ZUD/Shell/Data/ShellLinks.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/Data/SupportMail.h"
#include "ZUD/Shell/Data/WebSignIn.h"
#include "platform/IniFile.h"
#include "platform/Thread.h"
#include "platform/ZipArchive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <vector>

namespace {

// Removes a file when it goes out of scope.
struct TLogUploadRemoveOnExit
{
    QString Path;
    ~TLogUploadRemoveOnExit() { QFile::remove(Path); }
};

// The build's token: the deployment's when configured (KYT_LOG_UPLOAD_TOKEN), else the one
// of the development and test servers.
#ifdef KYT_LOG_UPLOAD_TOKEN
constexpr char kLogUploadToken[] = KYT_LOG_UPLOAD_TOKEN;
#else
constexpr char kLogUploadToken[] = "5f0c2a9e7d3b41c8a6e2f9b07d14c3a5";
#endif
constexpr char kLogUploadPath[] = "/registry/user_logs.php";
// Keys whose values are secrets (a saved password, the proxy login and password, the
// upload token); an older version could leave them readable in a settings file. Their values
// never travel with it: the key stays, its value is blanked, so the copy still shows that
// one was set.
const char *const kLogUploadSecretKeys[] = {"SLast", "ProxyPasswd", "ProxyLogin", "LogUploadToken", "DemoUserPassword"};

bool IsLogUploadSecretKey(const QByteArray &aKey)
{
    for (const char *name : kLogUploadSecretKeys)
        if (aKey.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    const QByteArray lower = aKey.toLower();
    return lower.contains("passw") || lower.contains("token") || lower.contains("secret");
}

// One file of the archive: where it is read from, the name it travels under and what is
// taken out of it on the way.
enum class TLogUploadFilter { None, Settings, Vpn };
struct TLogUploadFile
{
    QString Path;
    QString EntryName;
    TLogUploadFilter Filter = TLogUploadFilter::None;
};

} // namespace

QByteArray ScrubSettingsText(const QByteArray &aText)
{
    QList<QByteArray> kept;
    for (const QByteArray &line : aText.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        const QByteArray key = eq > 0 ? line.left(eq).trimmed() : QByteArray();
        if (!key.isEmpty() && IsLogUploadSecretKey(key))
            kept << line.left(eq + 1) + (line.endsWith('\r') ? QByteArray("\r") : QByteArray());
        else
            kept << line;
    }
    return kept.join('\n');
}

QByteArray ScrubVpnConfigText(const QByteArray &aText)
{
    // Inline key material and credentials; the options that name files or hosts stay.
    static const char *const blocks[] = {"key", "cert", "tls-auth", "tls-crypt", "tls-crypt-v2", "secret", "pkcs12", "auth-user-pass",
                                         "http-proxy-user-pass"};
    QList<QByteArray> kept;
    QByteArray inside;
    for (const QByteArray &line : aText.split('\n')) {
        const QByteArray t = line.trimmed().toLower();
        if (!inside.isEmpty()) {
            if (t == "</" + inside + ">")
                inside.clear();
            continue;
        }
        bool opened = false;
        for (const char *b : blocks)
            if (t == "<" + QByteArray(b) + ">") {
                inside = b;
                opened = true;
            }
        if (!opened)
            kept << line;
    }
    return kept.join('\n');
}

namespace {

QString MainLogFileName()
{
    return SupportMailLogFile();
}

// The current and the previous file of every side log, where they exist.
void AddSideLogFiles(std::vector<TLogUploadFile> &aFiles)
{
    const TLogClass classes[] = {LogClassOf<TThread>(), LogClassOf<TFormLogObject>(), LogClassOf<TVpnLogObject>(),
                                 LogClassOf<TBlinkLogObject>()};
    for (TLogClass c : classes) {
        TClassLogObject *side = FindClassLog(c);
        if (!side)
            continue;
        QString current = side->GetCurrLogFileName();
        if (QFileInfo(current).isRelative())
            current = GetDataDir() + current;
        for (const QString &path : {current, InsertFileNameSuffix(current, QStringLiteral("_old"))})
            if (QFileInfo::exists(path))
                aFiles.push_back({path, QStringLiteral("_uc_") + QFileInfo(path).fileName()});
    }
}

// The files to pack in their order; false with the error when a required one is missing.
bool CollectLogUploadFiles(const QString &aUserId, std::vector<TLogUploadFile> &aFiles, QString &aError)
{
    const QString mainLog = MainLogFileName();
    const QString folder = AddBackslash(QFileInfo(mainLog).absolutePath());
    for (const QString &log : {mainLog, InsertFileNameSuffix(mainLog, QStringLiteral("_old"))})
        if (QFileInfo::exists(log))
            aFiles.push_back({log, QStringLiteral("_uc_") + QFileInfo(log).fileName()});
    if (aFiles.empty()) {
        aError = QStringLiteral("SendLogsToServer: no kyt center log");
        return false;
    }
    QString ini = GetIniFileName();
    if (!QFileInfo::exists(ini))
        ini = folder + QStringLiteral("kyt-center.ini");
    if (!QFileInfo::exists(ini)) {
        aError = QStringLiteral("SendLogsToServer: no kyt center ini");
        return false;
    }
    aFiles.push_back({ini, QStringLiteral("_") + QFileInfo(ini).fileName(), TLogUploadFilter::Settings});
    const QString vpn = folder + QStringLiteral("g%1/clientVPN.ovpn").arg(OneOrgBuildElementID);
    if (QFileInfo::exists(vpn))
        aFiles.push_back({vpn, QStringLiteral("_") + QFileInfo(vpn).fileName(), TLogUploadFilter::Vpn});
    const QString ovLog = folder + QStringLiteral("ov.log");
    if (QFileInfo::exists(ovLog))
        aFiles.push_back({ovLog, QStringLiteral("_") + QFileInfo(ovLog).fileName()});
    AddSideLogFiles(aFiles);
    QString profile = ProfileIniFileName();
    if (profile.isEmpty() || !QFileInfo::exists(profile))
        profile = folder + aUserId + QStringLiteral("/profile.ini");
    if (QFileInfo::exists(profile))
        aFiles.push_back({profile, QStringLiteral("_") + QFileInfo(profile).fileName(), TLogUploadFilter::Settings});
    return true;
}

} // namespace

QString LogUploadToken()
{
    const QString token =
        TIniFile(GetIniFileName()).ReadString(QStringLiteral("Connecting"), QStringLiteral("LogUploadToken"), QString()).trimmed();
    return token.isEmpty() ? QString::fromLatin1(kLogUploadToken) : token;
}

QString AddLogUploadToken(const QString &aUrl)
{
    const QString token = LogUploadToken();
    if (aUrl.contains(QStringLiteral("token=") + token))
        return aUrl;
    return aUrl + (aUrl.contains(QLatin1Char('?')) ? QStringLiteral("&token=") : QStringLiteral("?token=")) + token;
}

QString MaskLogUploadUrl(const QString &aUrl)
{
    const QRegularExpression token(QStringLiteral("(token=)[^&#\\s]*"), QRegularExpression::CaseInsensitiveOption);
    QString masked = aUrl;
    masked.replace(token, QStringLiteral("\\1***"));
    return masked.replace(LogUploadToken(), QStringLiteral("***"));
}

QString LogUploadUrl(const QString &aIniFile)
{
    TIniFile ini(aIniFile.isEmpty() ? GetIniFileName() : aIniFile);
    QString host = ini.ReadString(QStringLiteral("Connecting"), QStringLiteral("AdminHost"), QString()).trimmed();
    if (host.isEmpty())
        host = SignInHost(aIniFile);
    return QStringLiteral("https://") + host + QLatin1String(kLogUploadPath);
}

bool MakeLogsArchive(const QString &aUserId, QString &aArchiveFile, QString &aError)
{
    aError.clear();
    // What the log holds in its buffer belongs in the archive too.
    FlushLogs();
    std::vector<TLogUploadFile> files;
    if (!CollectLogUploadFiles(aUserId, files, aError))
        return false;
    const QDateTime now = QDateTime::currentDateTime();
    aArchiveFile = AddBackslash(QFileInfo(MainLogFileName()).absolutePath()) + QStringLiteral("logs_") + aUserId + QLatin1Char('_') +
                   now.toString(QStringLiteral("MMddyyhhmmsszzz")) + QStringLiteral(".zip");
    if (QFileInfo::exists(aArchiveFile) && !QFile::remove(aArchiveFile)) {
        aError = QStringLiteral("SendLogsToServer: not deleted arch \"%1\" reason=\"%2\"").arg(aArchiveFile, QStringLiteral("remove failed"));
        return false;
    }
    // The files are read and packed a block at a time: large logs are never held whole.
    // Settings and VPN files are small and filtered as a whole.
    QFile out(aArchiveFile);
    if (!out.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        aError = QStringLiteral("SendLogsToServer: no arch file \"") + aArchiveFile + QLatin1Char('"');
        return false;
    }
    TZipWriter zip(out, now);
    QString zipError;
    for (const TLogUploadFile &f : files) {
        QFile file(f.Path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        bool packed = false;
        switch (f.Filter) {
        case TLogUploadFilter::None: packed = zip.AddDevice(f.EntryName, file, zipError); break;
        case TLogUploadFilter::Settings: packed = zip.AddData(f.EntryName, ScrubSettingsText(file.readAll()), zipError); break;
        case TLogUploadFilter::Vpn: packed = zip.AddData(f.EntryName, ScrubVpnConfigText(file.readAll()), zipError); break;
        }
        if (!packed) {
            out.remove();
            aError = QStringLiteral("SendLogsToServer: no arch file \"") + aArchiveFile + QLatin1Char('"');
            return false;
        }
    }
    if (zip.Count() == 0) {
        out.remove();
        aError = QStringLiteral("SendLogsToServer: no files added to arch");
        return false;
    }
    if (!zip.Finish(zipError) || !out.flush()) {
        out.remove();
        aError = QStringLiteral("SendLogsToServer: no arch file \"") + aArchiveFile + QLatin1Char('"');
        return false;
    }
    return true;
}

bool SendLogsToServer(const QString &aUserId, const QString &aUrl, const QString &aReason, QString &aError,
                      const TEvent<Int64, Int64> &aOnProgress)
{
    aError.clear();
    if (aUrl.trimmed().isEmpty()) {
        aError = QStringLiteral("SendLogsToServer: no path to connect");
        return false;
    }
    // The token and the logs never cross the network in the clear.
    QString url = aUrl.trimmed();
    if (url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        url = QStringLiteral("https://") + url.mid(7);
    url = AddLogUploadToken(url);
    QString archiveFile;
    if (!MakeLogsArchive(aUserId, archiveFile, aError))
        return false;
    TMultipartFormDataEx form;
    {
        // The archive goes once its bytes are in the form, whether or not they all got there.
        const TLogUploadRemoveOnExit removeArchive{archiveFile};
        try {
            form.AddFileFromPath(QStringLiteral("file"), archiveFile, QStringLiteral("application/x-zip-compressed"));
        } catch (const std::exception &) {
            aError = QStringLiteral("SendLogsToServer: no arch file \"") + archiveFile + QLatin1Char('"');
            return false;
        }
    }
    QString subject = QStringLiteral("logs and configs from user ") + aUserId;
    if (!aReason.isEmpty())
        subject += QStringLiteral(" r=") + aReason;
    form.AddField(QStringLiteral("subject"), subject);
    TMemoryStream answer;
    return PostMultipartRequest(url, &form, &answer, aError, aOnProgress);
}

QString LogReportUrl()
{
    TShellServices *shell = TShellServices::Current();
    TBaseCatalogClient *client = shell ? shell->CatalogClient.get() : nullptr;
    const QString url = client ? GetSettingsTagValue(client, QStringLiteral("REALTY_URLS"), QStringLiteral("logs_url"), QString()).trimmed() : QString();
    return url.isEmpty() ? LogUploadUrl() : url;
}

bool SendLogReport(const TLogReportShow &aShow, const TEvent<Int64, Int64> &aOnProgress)
{
    const auto show = [&aShow](const QString &aText, bool aError) {
        if (aShow)
            aShow(aText, aError);
    };
    // What travels with the log to tell the problem's setting; the sessions only by their
    // tags (an id opens web pages in the user's name).
    Log(GetOSVersionText());
    Log(GetProcessInfoText());
    RunLogInfoHook();
    Log(QStringLiteral("this session id=") + WebSessionLogTag(GetWebSessionID()));
    Log(QStringLiteral("main session id=") + WebSessionLogTag(GetMainSessionID()));
    Log(QStringLiteral("active client info = \"") + GetActiveClientInfo() + QLatin1Char('"'));
    TCatalogUsers *users = UsersCatalog();
    if (!users) {
        show(QStringLiteral("Ошибка отправки лога - не определен текущий пользователь"), true);
        LogTagInfo(QStringLiteral("FormAbout"), QStringLiteral("no user"));
        return false;
    }
    const QString url = LogReportUrl();
    QString error;
    if (SendLogsToServer(QString::number(users->CurrUserID()), url, QString(), error, aOnProgress)) {
        show(QStringLiteral("Отправка лога прошла успешно!"), false);
        return true;
    }
    LogTagInfo(QStringLiteral("FormAbout"), MaskLogUploadUrl(AddLogUploadToken(url)) + QStringLiteral(" -> ") + MaskLogUploadUrl(error));
    if (TShellServices::Current())
        ShellLinks().RunSupportMailer();
    return false;
}
