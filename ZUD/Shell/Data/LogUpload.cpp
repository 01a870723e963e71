#include "ZUD/Shell/Data/LogUpload.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "SDK/WebAuthUrls.h"
#include "ZUD/Shell/Data/MultipartFormDataEx.h"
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

constexpr char kLogUploadToken[] = "5f0c2a9e7d3b41c8a6e2f9b07d14c3a5";
constexpr char kLogUploadPath[] = "/registry/user_logs.php";
// Keys whose values are secrets; an older version could leave them readable in a settings
// file, and they never travel with it.
const char *const kLogUploadSecretKeys[] = {"SLast", "ProxyPasswd", "LogUploadToken"};

// One file of the archive: where it is read from and the name it travels under.
struct TLogUploadFile
{
    QString Path;
    QString EntryName;
    bool Scrub = false;
};

// The settings text without the lines of secret keys.
QByteArray ScrubSettingsText(const QByteArray &aText)
{
    QList<QByteArray> kept;
    for (const QByteArray &line : aText.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        const QByteArray key = eq > 0 ? line.left(eq).trimmed() : QByteArray();
        bool secret = false;
        for (const char *name : kLogUploadSecretKeys)
            secret = secret || key.compare(name, Qt::CaseInsensitive) == 0;
        if (!secret)
            kept << line;
    }
    return kept.join('\n');
}

QString MainLogFileName()
{
    TLogObject *log = MainLog();
    const QString name = log && !log->FLogFileName.isEmpty() ? log->FLogFileName : AddBackslash(GetDataDir()) + QStringLiteral("KYT-Center.log");
    return GetFinalFileName(name);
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
    aFiles.push_back({ini, QStringLiteral("_") + QFileInfo(ini).fileName(), true});
    const QString vpn = folder + QStringLiteral("g%1/clientVPN.ovpn").arg(OneOrgBuildElementID);
    const QString ovLog = folder + QStringLiteral("ov.log");
    for (const QString &path : {vpn, ovLog})
        if (QFileInfo::exists(path))
            aFiles.push_back({path, QStringLiteral("_") + QFileInfo(path).fileName()});
    AddSideLogFiles(aFiles);
    QString profile = ProfileIniFileName();
    if (profile.isEmpty() || !QFileInfo::exists(profile))
        profile = folder + aUserId + QStringLiteral("/profile.ini");
    if (QFileInfo::exists(profile))
        aFiles.push_back({profile, QStringLiteral("_") + QFileInfo(profile).fileName(), true});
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
    std::vector<TZipEntry> entries;
    for (const TLogUploadFile &f : files) {
        QFile file(f.Path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        entries.push_back({f.EntryName, f.Scrub ? ScrubSettingsText(bytes) : bytes});
    }
    if (entries.empty()) {
        aError = QStringLiteral("SendLogsToServer: no files added to arch");
        return false;
    }
    const QDateTime now = QDateTime::currentDateTime();
    aArchiveFile = AddBackslash(QFileInfo(MainLogFileName()).absolutePath()) + QStringLiteral("logs_") + aUserId + QLatin1Char('_') +
                   now.toString(QStringLiteral("MMddyyhhmmsszzz")) + QStringLiteral(".zip");
    if (QFileInfo::exists(aArchiveFile) && !QFile::remove(aArchiveFile)) {
        aError = QStringLiteral("SendLogsToServer: not deleted arch \"%1\" reason=\"%2\"").arg(aArchiveFile, QStringLiteral("remove failed"));
        return false;
    }
    QByteArray archive;
    QString zipError;
    QFile out(aArchiveFile);
    if (!MakeZipArchive(entries, now, archive, zipError) || !out.open(QIODevice::WriteOnly) || out.write(archive) != archive.size()) {
        out.remove();
        aError = QStringLiteral("SendLogsToServer: no arch file \"") + aArchiveFile + QLatin1Char('"');
        return false;
    }
    return true;
}

bool SendLogsToServer(const QString &aUserId, const QString &aUrl, const QString &aReason, QString &aError)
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
        QFile archive(archiveFile);
        const bool read = archive.open(QIODevice::ReadOnly);
        TMemoryStream bytes;
        bytes.WriteBytes(read ? archive.readAll() : QByteArray());
        archive.close();
        QFile::remove(archiveFile);
        if (!read) {
            aError = QStringLiteral("SendLogsToServer: no arch file \"") + archiveFile + QLatin1Char('"');
            return false;
        }
        form.AddFileFromStream(QStringLiteral("file"), QFileInfo(archiveFile).fileName(), bytes, QStringLiteral("application/x-zip-compressed"));
    }
    QString subject = QStringLiteral("logs and configs from user ") + aUserId;
    if (!aReason.isEmpty())
        subject += QStringLiteral(" r=") + aReason;
    form.AddField(QStringLiteral("subject"), subject);
    TMemoryStream answer;
    return PostMultipartRequest(url, &form, &answer, aError);
}
