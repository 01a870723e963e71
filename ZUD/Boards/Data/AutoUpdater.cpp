/*
 * Asks the update server for the newest build, judges the answer against the running one, and
 * fetches and installs a signed package. A forced DoCheckVersion queues the request; the reply
 * returns to the main thread through ApplyAnswer or ApplyFailure, and either a waiting window is
 * told or, after an answer, a timer evaluates it. That evaluation posts the state and may arm the
 * next one, whose time and version go to the ini file through FStorePending, shared with the queue
 * under FStoreLock. The package functions stand apart from the updater object: FetchVerifiedUpdate
 * downloads first, then InstallUpdateAfterProcess installs once the old process has ended.
 */
#include "ZUD/Boards/Data/AutoUpdater.h"

#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/WebAuthUrls.h"
#include "platform/Crypto.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"
#include "platform/SysUtils.h"
#include "platform/Streams.h"
#include "platform/ZipArchive.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

constexpr double kMsPerDay = 86400000.0;

// Takes a string or a number; a number is written without exponent or fraction, so 1234567 gives
// "1234567". Anything else, a missing name included, gives an empty string.
QString JsonText(const QJsonObject &aObject, const char *aName)
{
    const QJsonValue v = aObject.value(QLatin1String(aName));
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'f', 0);
    return QString();
}

// A number loses its fraction and a string is trimmed and parsed. Text that is no number gives 0,
// the same as a missing value, so callers must read 0 as unknown.
Int64 JsonInt64(const QJsonObject &aObject, const char *aName)
{
    const QJsonValue v = aObject.value(QLatin1String(aName));
    if (v.isDouble())
        return static_cast<Int64>(v.toDouble());
    if (v.isString())
        return v.toString().trimmed().toLongLong();
    return 0;
}

// Only the first character of a string counts, so "1", "true" and "True" pass. A missing status
// reads as false, and initByJSONApi then offers no update.
bool JsonStatus(const QJsonObject &aObject)
{
    const QJsonValue v = aObject.value(QLatin1String("status"));
    if (v.isBool())
        return v.toBool();
    if (v.isString()) {
        const QString s = v.toString();
        return !s.isEmpty() && (s[0] == QLatin1Char('1') || s[0] == QLatin1Char('T') || s[0] == QLatin1Char('t'));
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------- the answer

void TNowAppUpdateVersionInfo::clear()
{
    // The running version must outlast the reset: initByJSONApi compares the offered build with
    // it.
    const TFileVerRec keep = FAppNowVerArr;
    *this = TNowAppUpdateVersionInfo(keep);
}

Cardinal BuildOfVersion(const QString &aVersion)
{
    const QStringList parts = aVersion.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return 0;
    bool ok = false;
    const uint build = parts[3].trimmed().toUInt(&ok);
    return ok ? build : 0;
}

void TNowAppUpdateVersionInfo::initByJSONApi(const QString &aText)
{
    // Starting from an empty answer lets each early return below mean that there is no update.
    clear();
    try {
        const QJsonDocument doc = QJsonDocument::fromJson(aText.toUtf8());
        if (!doc.isObject())
            return;
        const QJsonObject o = doc.object();
        if (!JsonStatus(o))
            return;
        const QString type = o.value(QLatin1String("type")).toString(QStringLiteral("normal"));
        UpdateUrl = JsonText(o, "file_url");
        appUpdFileSize = JsonInt64(o, "file_size");
        const QString version = JsonText(o, "version");
        appUpdVer = BuildOfVersion(version);
        appUpdVerCaption = JsonText(o, "version_name");
        if (appUpdVerCaption.isEmpty())
            appUpdVerCaption = version;
        // Negative times become 0, which GetAppHasImportantUpdate takes as unknown; a cast alone
        // would turn -1 into a date far in the future.
        appUpdVerUxDate = static_cast<Cardinal>(std::max<Int64>(0, JsonInt64(o, "version_time")));
        appMarketPageLink = JsonText(o, "link");
        // A running build of 0 is unknown and never updates. With build 340 running, an offered
        // 345 sets CanUpdate and an offered 340 does not.
        CanUpdate = !UpdateUrl.isEmpty() && FAppNowVerArr.Build != 0 && FAppNowVerArr.Build < appUpdVer;
        ImportantUpdate = CanUpdate && (type == QLatin1String("important") || type == QLatin1String("critical"));
    } catch (...) {
        clear();
    }
}

// ---------------------------------------------------------------- rules

QString TransportErrorForUser(const QString &aTransportError)
{
    // Text that already holds a Cyrillic letter is taken as readable and returned with its
    // whitespace tidied; other text is sorted by keywords.
    const QString text = aTransportError.simplified();
    if (text.isEmpty() || std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Cyrillic; }))
        return text;
    const QString e = text.toLower();
    // The first match decides, so the order matters: "SSL connection timeout" is reported as a
    // timeout and not as a failed secure connection.
    if (e.contains(QLatin1String("resolve")))
        return QStringLiteral("адрес сервера не найден");
    if (e.contains(QLatin1String("timed out")) || e.contains(QLatin1String("timeout")))
        return QStringLiteral("сервер не ответил вовремя");
    if (e.contains(QLatin1String("ssl")) || e.contains(QLatin1String("tls")) || e.contains(QLatin1String("certificate")))
        return QStringLiteral("защищенное соединение не установлено");
    if (e.contains(QLatin1String("connect to")) || e.contains(QLatin1String("couldn't connect")) ||
        e.contains(QLatin1String("could not connect")) || e.contains(QLatin1String("connection refused")))
        return QStringLiteral("не удалось соединиться с сервером");
    if (e.contains(QLatin1String("not found")))
        return QStringLiteral("файл не найден на сервере");
    return QStringLiteral("ошибка связи с сервером");
}

// The log keeps the transport text as it came; the returned sentence carries the wording of
// TransportErrorForUser in brackets, or no brackets when the error is empty.
QString UpdateCheckNoAnswer(const QString &aTransportError)
{
    if (!aTransportError.isEmpty())
        Log(QStringLiteral("update server not reached: ") + aTransportError);
    const QString why = TransportErrorForUser(aTransportError);
    return QStringLiteral("сервер обновлений не ответил") + (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')'));
}

QString UpdateCheckHttpError(int aStatus)
{
    return QStringLiteral("сервер обновлений ответил ошибкой ") + QString::number(aStatus);
}

QString UpdateCheckEmptyReply()
{
    return QStringLiteral("сервер обновлений прислал пустой ответ");
}

QString UpdateCheckUnreadableReply()
{
    return QStringLiteral("ответ сервера обновлений не прочитан");
}

QString AppVersionCheckUrl(const QString &aHost, const QString &aToken)
{
    return QStringLiteral("https://") + aHost + QStringLiteral("/api/check-app-version/?platform=linux&app_token=") + aToken;
}

// A known size needs itself plus kUpdateSizeMargin; 0 or less means the size is unknown, and then
// a fixed minimum of free space is asked for.
bool HasRoomForUpdate(Int64 aFree, Int64 aExpected)
{
    return aExpected > 0 ? aFree >= aExpected + kUpdateSizeMargin : aFree >= kUpdateUnknownSizeRoom;
}

// The package address comes from the server's answer, so it must name the update host itself over
// https. Host and port are compared together: "host:8443" does not match a bare "host", and
// neither does an address that spells out port 443. User information before the host is refused,
// and an empty aHost matches nothing.
bool IsUpdateHostUrl(const QString &aUrl, const QString &aHost)
{
    // The host may name its port ("host:8443"); the address must then use exactly that one.
    const QUrl url(aUrl, QUrl::StrictMode);
    const QString authority = url.port() == -1 ? url.host() : url.host() + QLatin1Char(':') + QString::number(url.port());
    return url.isValid() && url.scheme() == QLatin1String("https") && url.userInfo().isEmpty() && !aHost.isEmpty() &&
           authority.compare(aHost, Qt::CaseInsensitive) == 0;
}

// ---------------------------------------------------------------- the updater

TAutoUpdater::TAutoUpdater(TFileVerRec aRunning, TAutoUpdaterConfig aConfig)
    : FRunning(aRunning), FConfig(std::move(aConfig)), FInfo(aRunning), FNewVersionNumber(aRunning.Build)
{
    // Each hook left empty in the config gets its real implementation here, so the updater's
    // methods call Clock, UnixClock and Fetch without checking them.
    if (!FConfig.Clock)
        FConfig.Clock = [] { return Now(); };
    if (!FConfig.UnixClock)
        FConfig.UnixClock = [] { return static_cast<Int64>(QDateTime::currentSecsSinceEpoch()); };
    if (!FConfig.DiskFree)
        FConfig.DiskFree = [](const QString &aPath) { return static_cast<Int64>(GetDiskFreeSpaceOfPath(aPath)); };
    if (!FConfig.Fetch)
        FConfig.Fetch = [](const QString &aUrl, QString &aError) {
            // Called from asyncDoCheckVersionByApi on the queue's thread, so it makes its own
            // TWinHTTP and reports through aError instead of touching the updater.
            TWinHTTP http;
            QString content;
            if (http.GetStr(aUrl, content)) {
                if (content.isEmpty())
                    aError = UpdateCheckEmptyReply();
                return content;
            }
            // A status line came: the server refused; none: it was not reached.
            aError = http.ResponseCode() > 0 ? UpdateCheckHttpError(http.ResponseCode()) : UpdateCheckNoAnswer(http.ErrorText());
            return QString();
        };
    // Two single-shot timers lead to DoCheckVersion without a new request: FTimer for the next
    // scheduled evaluation, FResultTimer for the one that follows an answer after ResultDelayMs.
    FTimer = std::make_unique<QTimer>();
    FTimer->setSingleShot(true);
    QObject::connect(FTimer.get(), &QTimer::timeout, [this] { OnTimerEnd(); });
    FResultTimer = std::make_unique<QTimer>();
    FResultTimer->setSingleShot(true);
    QObject::connect(FResultTimer.get(), &QTimer::timeout, [this] { DoCheckVersion(false, true); });
    FKytEvents = std::make_unique<TKYTEvents>(nullptr);
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent(FLifetime, this, &TAutoUpdater::OnKYTMessage));
}

QString TAutoUpdater::UpdateHost() const
{
    return FConfig.Host.isEmpty() ? WebUpdateHost() : FConfig.Host;
}

TAutoUpdater::~TAutoUpdater()
{
    // The guard that the queued tasks were made with closes before the members they use are
    // destroyed; RunSaveToIni is then called directly, on the destroying thread.
    FTaskGuard.Close();
    // Values the queue had no turn to write yet are written now.
    RunSaveToIni();
    FKytEvents.reset();
    FTimer.reset();
    FResultTimer.reset();
}

TDateTime TAutoUpdater::NowLocal() const
{
    return FConfig.Clock();
}

void TAutoUpdater::InitUpdater(const QString &aIniFile)
{
    FIniFileName = aIniFile;
    // With no ini file the values from construction stay, and SaveToIni writes nothing either
    // while the file is missing.
    if (aIniFile.isEmpty() || !QFile::exists(aIniFile))
        return;
    try {
        TIniFile ini(aIniFile);
        FNewVersionNumber = static_cast<Cardinal>(ini.ReadInteger(QStringLiteral("UPDATE"), QStringLiteral("VER"), static_cast<Integer>(AppVersion())));
        const QString token = ini.ReadString(QStringLiteral("UPDATE"), QStringLiteral("APPTOKEN"), QString()).trimmed();
        if (!token.isEmpty())
            FAppToken = token;
    } catch (...) {
        LogException(QStringLiteral("TAutoUpdater.InitUpdater"), std::current_exception());
    }
}

void TAutoUpdater::SetCatalogClient(TBaseCatalogClient *aClient)
{
    // Any change of client, to null as well, asks the server anew; setting the same client again
    // costs no request.
    if (aClient == FCatalogClient)
        return;
    FCatalogClient = aClient;
    DoCheckVersion(true, true);
}

// Works in two modes. Forced, it queues a server request and returns false, because the answer
// arrives later through ApplyAnswer. Unforced, it evaluates the answer already held in FInfo,
// posts the state and returns true. With aShowDialog the running timer stops first, so an old
// schedule cannot fire beside the new one.
bool TAutoUpdater::DoCheckVersion(bool aForce, bool aShowDialog)
{
    if (aShowDialog)
        FTimer->stop();
    if (aForce) {
        try {
            TOneQueue *queue = TOneQueue::ensureQueueBy(QStringLiteral("DVWEBAPIThQueue"));
            const TRunnable task = FTaskGuard.Task(this, &TAutoUpdater::asyncDoCheckVersionByApi);
            // A window that waits for the result gets its request queued without delay; a
            // background check is held back by PostponeMs.
            if (FFormHandleCheckUpdateRequest)
                queue->AddTask(task);
            else
                queue->AddTaskPostpone(task, FConfig.PostponeMs);
        } catch (...) {
            LogException(QStringLiteral("TAutoUpdater.DoCheckVersion"), std::current_exception());
        }
        return false;
    }
    try {
        FIsVersionOldAndCanUpdate = FInfo.CanUpdate;
        FNewVersionNumber = FInfo.appUpdVer;
    } catch (...) {
        LogException(QStringLiteral("TAutoUpdater.DoCheckVersion"), std::current_exception());
    }
    PostKYTMessage(RM_APP_UPDATE_STATE, kAppUpdateStateWParam, reinterpret_cast<LPARAM>(this));
    // Only an installable important update, evaluated with aShowDialog, gets past this test; all
    // other states are evaluated again after kUpdateReEvaluateMs.
    if (!(aShowDialog && FIsVersionOldAndCanUpdate) || !FInfo.ImportantUpdate) {
        SetDefaults();
        return true;
    }
    // An important update: the stored re-evaluation time holds while it was stored for it.
    try {
        // Times are in days: an end time of 45000.5 read at 45000.25 leaves 0.25, which is
        // 21600000 ms or six hours. A time stored for another version, or one already past, starts
        // no timer.
        double remaining = 0;
        if (!FIniFileName.isEmpty() && QFile::exists(FIniFileName)) {
            const TStoredCheck stored = StoredCheck();
            if (static_cast<Cardinal>(stored.Ver) == FNewVersionNumber)
                remaining = stored.EndTime.toDouble() - NowLocal();
        }
        if (remaining > 0) {
            FTimer->setInterval(static_cast<int>(std::trunc(remaining * kMsPerDay)));
            FTimer->start();
        }
        // Otherwise the update is announced by the main window's badge alone.
    } catch (...) {
        SetDefaults();
    }
    return true;
}

void TAutoUpdater::SetDefaults()
{
    // The interval must be set before SaveToIni, which computes the stored end time from it.
    FTimer->setInterval(kUpdateReEvaluateMs);
    SaveToIni();
    FTimer->start();
}

void TAutoUpdater::SaveToIni()
{
    if (FIniFileName.isEmpty() || !QFile::exists(FIniFileName))
        return;
    try {
        {
            // Only the newest values are kept: a second call before the queue has its turn
            // overwrites the first, and the task left over then finds nothing to write.
            std::lock_guard<std::mutex> g(FStoreLock);
            // Eight decimals of a day are steps of 0.864 ms, fine enough for a timer that counts
            // in milliseconds.
            FStorePending = TStoredCheck{FIniFileName, QString::number(NowLocal() + FTimer->interval() / kMsPerDay, 'f', 8),
                                         static_cast<Integer>(FNewVersionNumber)};
        }
        TOneQueue::ensureQueueBy(QStringLiteral("DVWEBAPIThQueue"))->AddTask(FTaskGuard.Task(this, &TAutoUpdater::RunSaveToIni));
    } catch (...) {
        LogException(QStringLiteral("TAutoUpdater.SaveToIni"), std::current_exception());
    }
}

void TAutoUpdater::RunSaveToIni()
{
    std::optional<TStoredCheck> values;
    {
        // Copied under the lock but written outside it, so StoredCheck and SaveToIni do not wait
        // for the disk.
        std::lock_guard<std::mutex> g(FStoreLock);
        values = FStorePending;
    }
    if (!values || !QFile::exists(values->File))
        return;
    try {
        TIniFile ini(values->File);
        ini.WriteString(QStringLiteral("UPDATE"), QStringLiteral("ENDTIME"), values->EndTime);
        ini.WriteInteger(QStringLiteral("UPDATE"), QStringLiteral("VER"), values->Ver);
    } catch (...) {
        LogException(QStringLiteral("TAutoUpdater.RunSaveToIni"), std::current_exception());
    }
    // Values given meanwhile are written by the task they queued.
    std::lock_guard<std::mutex> g(FStoreLock);
    if (FStorePending == values)
        FStorePending.reset();
}

TAutoUpdater::TStoredCheck TAutoUpdater::StoredCheck()
{
    {
        // Values still waiting for the queue are newer than the file, so they win. In the file a
        // missing ENDTIME reads as "0", a time long past.
        std::lock_guard<std::mutex> g(FStoreLock);
        if (FStorePending && FStorePending->File == FIniFileName)
            return *FStorePending;
    }
    TIniFile ini(FIniFileName);
    TStoredCheck stored;
    stored.Ver = ini.ReadInteger(QStringLiteral("UPDATE"), QStringLiteral("VER"), static_cast<Integer>(AppVersion()));
    stored.EndTime = ini.ReadString(QStringLiteral("UPDATE"), QStringLiteral("ENDTIME"), QStringLiteral("0"));
    return stored;
}

bool TAutoUpdater::TimerEnabled() const
{
    return FTimer->isActive();
}

Integer TAutoUpdater::TimerInterval() const
{
    return FTimer->interval();
}

void TAutoUpdater::OnTimerEnd()
{
    DoCheckVersion(false, true);
}

// Runs on the queue's thread and leaves FInfo alone: the answer is built in a local object and
// passed by copy to the main thread. Any JSON object counts as an answer, even one that offers no
// update, and replaces the previous one; empty or unreadable content is a failure.
void TAutoUpdater::asyncDoCheckVersionByApi()
{
    // The token stays out of the log: the address is logged without its query.
    const QString host = UpdateHost();
    const QString url = AppVersionCheckUrl(host, FAppToken);
    Log(QStringLiteral("asyncDoCheckVersionByApi(https://") + host + QStringLiteral("/api/check-app-version/) started"));
    QString content;
    QString error;
    try {
        content = FConfig.Fetch(url, error);
    } catch (...) {
        LogException(QStringLiteral("asyncDoCheckVersionByApi"), std::current_exception());
        error = UpdateCheckNoAnswer(QString());
    }
    ++FRequests;
    if (!content.isEmpty()) {
        Log(QStringLiteral("VERCONTENT=") + content);
        if (QJsonDocument::fromJson(content.toUtf8()).isObject()) {
            TNowAppUpdateVersionInfo answer(FRunning);
            answer.initByJSONApi(content);
            RunOnMain(FLifetime, [this, answer] { ApplyAnswer(answer); });
        } else {
            error = UpdateCheckUnreadableReply();
        }
    } else if (error.isEmpty()) {
        error = UpdateCheckEmptyReply();
    }
    if (!error.isEmpty()) {
        // The answer before it stays; whoever waits is told all the same.
        Log(QStringLiteral("asyncDoCheckVersionByApi: no answer, ") + error);
        RunOnMain(FLifetime, [this, error] { ApplyFailure(error); });
    }
    Log(QStringLiteral("asyncDoCheckVersionByApi(...) end"));
}

// The window gets the same message as after a success; FLastCheckFailure tells the two apart, as
// ApplyAnswer clears it. The exchange empties the handle, so the window is told once.
void TAutoUpdater::ApplyFailure(const QString &aWhy)
{
    FLastCheckFailure = aWhy;
    if (FFormHandleCheckUpdateRequest)
        PostMessage(std::exchange(FFormHandleCheckUpdateRequest, HWND{}), WM_APP_VERSION_CHECKED, 0, 0);
}

void TAutoUpdater::ApplyAnswer(const TNowAppUpdateVersionInfo &aAnswer)
{
    FInfo = aAnswer;
    FLastCheckFailure.clear();
    if (FFormHandleCheckUpdateRequest) {
        // Told once: the next forced check waits its turn again.
        const HWND wnd = FFormHandleCheckUpdateRequest;
        FFormHandleCheckUpdateRequest = 0;
        PostMessage(wnd, WM_APP_VERSION_CHECKED, 0, 0);
        return;
    }
    // Starting a timer that already runs restarts it, so two answers close together lead to one
    // evaluation, of the later one.
    FResultTimer->start(static_cast<int>(FConfig.ResultDelayMs));
}

bool TAutoUpdater::GetAppHasUpdate() const
{
    return FInfo.CanUpdate && !FInfo.UpdateUrl.isEmpty();
}

// An update not marked important by the server still counts with aIncludeOld once its date lies
// more than kUpdateOverdueSeconds back. A date of 0 is unknown and must be excluded, or it would
// look decades old.
bool TAutoUpdater::GetAppHasImportantUpdate(bool aIncludeOld) const
{
    if (!GetAppHasUpdate())
        return false;
    if (FInfo.ImportantUpdate)
        return true;
    return aIncludeOld && FInfo.appUpdVerUxDate > 0 &&
           static_cast<Int64>(FInfo.appUpdVerUxDate) < FConfig.UnixClock() - kUpdateOverdueSeconds;
}

void TAutoUpdater::AddUpdateBadgeCounts(Integer &aNormal, Integer &aImportant) const
{
    // A negative counter is taken as unset: -1 and 0 both become 1, 3 becomes 4. One update raises
    // one counter, and an overdue one goes to aImportant.
    const auto up = [](Integer &aCounter) { aCounter = aCounter < 0 ? 1 : aCounter + 1; };
    if (GetAppHasImportantUpdate(true))
        up(aImportant);
    else if (GetAppHasUpdate())
        up(aNormal);
}

void TAutoUpdater::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    try {
        // An hour message starts a check only with a non-zero LParam; a settings change does so
        // only when a client is set and this one element has changed.
        if (aMsg.Msg == RM_NEW_HOUR && aMsg.LParam != 0)
            DoCheckVersion(true, true);
        else if (aMsg.Msg == RM_KYTSETTINGS_CHANGED && FCatalogClient &&
                 GetIsSettingsElementChanged(FCatalogClient, QStringLiteral("CONTROL_VERSION_MDARVO")))
            DoCheckVersion(true, true);
    } catch (...) {
        LogException(QStringLiteral("TAutoUpdater.OnKYTMessage"), std::current_exception());
    }
}

// ---------------------------------------------------------------- packages

QString MakePrivateUpdateFolder()
{
    // mkdtemp replaces the six X in the buffer itself, hence the writable byte array.
    // InstallUpdateAfterProcess looks for the "kyt-update-" prefix before deleting the folder, so
    // both must change together. A failure gives an empty path, which FetchVerifiedUpdate refuses.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/kyt-update-XXXXXX"));
    // mkdtemp makes the folder with mode 0700.
    if (!::mkdtemp(pattern.data()))
        return QString();
    return QFile::decodeName(pattern);
}

namespace {

bool ReadWholeFile(const QString &aPath, QByteArray &aData)
{
    QFile f(aPath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    aData = f.readAll();
    return true;
}

} // namespace

// Checks the host, the folder and the free space before any download, then fetches package and
// signature and verifies the bytes as they lie on disk. aPending is filled only after everything
// has passed. aCode is 0 for the refusals before the download; later it comes from aGet or is
// kUpdateSignatureRefused.
bool FetchVerifiedUpdate(const TNowAppUpdateVersionInfo &aInfo, const TAutoUpdaterConfig &aConfig, const QString &aFolder,
                         const std::function<bool(const QString &, const QString &, Int64, QString &, int &)> &aGet,
                         TPendingUpdate &aPending, QString &aError, int &aCode)
{
    aCode = 0;
    aError.clear();
    if (!IsUpdateHostUrl(aInfo.UpdateUrl, aConfig.Host.isEmpty() ? WebUpdateHost() : aConfig.Host)) {
        aError = QStringLiteral("Обновление не с сервера обновлений");
        return false;
    }
    if (aFolder.isEmpty()) {
        aError = QStringLiteral("Нет папки для обновления");
        return false;
    }
    const Int64 free = aConfig.DiskFree ? aConfig.DiskFree(aFolder) : GetDiskFreeSpaceOfPath(aFolder);
    if (!HasRoomForUpdate(free, aInfo.appUpdFileSize)) {
        aError = QStringLiteral("Мало места на диске ") + aFolder;
        return false;
    }
    const QString package = aFolder + QStringLiteral("/update.zip");
    const QString signature = package + QStringLiteral(".sig");
    if (!aGet(aInfo.UpdateUrl, package, aInfo.appUpdFileSize, aError, aCode))
        return false;
    // No size is known for the signature file, so 0 is passed as the expected one.
    if (!aGet(aInfo.UpdateUrl + QStringLiteral(".sig"), signature, 0, aError, aCode))
        return false;
    QByteArray data, sig;
    if (!ReadWholeFile(package, data) || !ReadWholeFile(signature, sig) ||
        !VerifyDetachedSignature(data, sig, aConfig.PublicKeyPem)) {
        QFile::remove(package);
        QFile::remove(signature);
        aError = QStringLiteral("Подпись обновления не подтверждена");
        aCode = kUpdateSignatureRefused;
        return false;
    }
    aPending.PackagePath = package;
    aPending.SignaturePath = signature;
    return true;
}

// Checks the signature again, because the files may have changed since the download, and unpacks
// the very bytes it checked rather than reading the package a second time.
bool TPendingUpdate::Apply(const QByteArray &aPublicKeyPem, const QString &aTargetDir, QString &aError) const
{
    QByteArray data, sig;
    if (!ReadWholeFile(PackagePath, data) || !ReadWholeFile(SignaturePath, sig) ||
        !VerifyDetachedSignature(data, sig, aPublicKeyPem)) {
        aError = QStringLiteral("the package's signature does not hold");
        return false;
    }
    std::vector<TZipEntry> entries;
    if (!ReadZipArchive(data, static_cast<size_t>(512) * 1024 * 1024, entries)) {
        aError = QStringLiteral("the package is no archive");
        return false;
    }
    // All names are checked before the first file is written, so a bad one leaves the target
    // untouched. Whole path parts are compared: "a/../b" is refused, "a..b/c" is not.
    for (const TZipEntry &e : entries)
        if (e.Name.isEmpty() || e.Name.startsWith(QLatin1Char('/')) || e.Name.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
            aError = QStringLiteral("the package names a file outside its folder");
            return false;
        }
    const QDir target(aTargetDir);
    for (const TZipEntry &e : entries) {
        const QString path = target.filePath(e.Name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        // A new file beside the old one, renamed into its place when whole: never written
        // into a file somebody has open.
        QSaveFile f(path);
        // A file that fails here keeps its old content, but those committed before it stay
        // replaced: the update is atomic for each file, not as a whole.
        if (!f.open(QIODevice::WriteOnly) || f.write(e.Data) != e.Data.size() || !f.commit()) {
            aError = QStringLiteral("cannot write ") + path;
            return false;
        }
    }
    return true;
}

bool UpdateProcessRuns(Int64 aPid)
{
    // To kill, 0 and negative numbers mean groups of processes, not a single one.
    if (aPid <= 0)
        return false;
    // Signal 0 delivers nothing and only tests for the process; EPERM means that it exists but may
    // not be signalled by this user.
    return ::kill(static_cast<pid_t>(aPid), 0) == 0 || errno == EPERM;
}

// Returns 0 when installed, 2 for wrong arguments, 3 when the process outlived aWaitMs, and 4 when
// Apply failed. Apply runs only after the process has gone, so its files are not replaced under
// it. With 2 and 3 the package stays on disk, so the call can be repeated.
int InstallUpdateAfterProcess(Int64 aPid, const TPendingUpdate &aUpdate, const QByteArray &aPublicKeyPem,
                              const QString &aTargetDir, int aWaitMs, QString &aError)
{
    if (aPid <= 0 || aUpdate.PackagePath.isEmpty() || aUpdate.SignaturePath.isEmpty() || aTargetDir.isEmpty()) {
        aError = QStringLiteral("wrong arguments");
        return 2;
    }
    QElapsedTimer waited;
    waited.start();
    while (UpdateProcessRuns(aPid)) {
        if (waited.elapsed() >= aWaitMs) {
            aError = QStringLiteral("the program still runs: nothing installed");
            return 3;
        }
        QThread::msleep(50);
    }
    const bool applied = aUpdate.Apply(aPublicKeyPem, aTargetDir, aError);
    // The package's private folder goes either way: it was made for this one update.
    const QFileInfo package(aUpdate.PackagePath);
    // The prefix guards the recursive delete: a package in "kyt-update-a1B2c3" takes that folder
    // with it, while one lying in an ordinary folder leaves it alone.
    if (package.absoluteDir().dirName().startsWith(QLatin1String("kyt-update-")))
        QDir(package.absolutePath()).removeRecursively();
    return applied ? 0 : 4;
}

namespace {

// The bytes of a download go straight into the file.
class TUpdateFileStream final : public TStream
{
public:
    // Keeps only a reference: the file must be open and must outlive the stream.
    explicit TUpdateFileStream(QFile &aFile) : FFile(aFile) {}
    Int64 Read(void *aBuffer, Int64 aCount) override { return FFile.read(static_cast<char *>(aBuffer), aCount); }
    Int64 Write(const void *aBuffer, Int64 aCount) override { return FFile.write(static_cast<const char *>(aBuffer), aCount); }
    Int64 Seek(Int64 aOffset, TSeekOrigin aOrigin) override
    {
        // From the end of a 100-byte file an offset of -10 leads to 90. The result is where the
        // file really stands, so a caller can notice a seek that failed.
        const Int64 base = aOrigin == TSeekOrigin::soBeginning ? 0 : aOrigin == TSeekOrigin::soCurrent ? FFile.pos() : FFile.size();
        FFile.seek(base + aOffset);
        return FFile.pos();
    }
    void SetSize(Int64 aSize) override { FFile.resize(aSize); }

private:
    QFile &FFile;
};

} // namespace

// With aHttp bound, this has the shape of the aGet argument of FetchVerifiedUpdate. The file
// closes on return, which writes out what is still buffered, so it can then be read by its path.
// After a failed download a partial file may remain at aPath.
bool HttpGetToFile(TWinHTTP &aHttp, const QString &aUrl, const QString &aPath, Int64 aExpected, QString &aError, int &aCode)
{
    aCode = 0;
    QFile file(aPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        aError = QStringLiteral("Ошибка \"-12\". Нет доступа к файлу \"") + aPath + QLatin1Char('"');
        return false;
    }
    // Narrowed to the owner before the first byte of the download arrives.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    TUpdateFileStream stream(file);
    if (aHttp.Get(aUrl, &stream, aCode, aExpected))
        return true;
    // Code 1 is reported as a failure to store the file on disk; with other codes the transport's
    // own text is passed on.
    aError = aCode == 1 ? QStringLiteral("Не удалось сохранить установочный файл на диск") : aHttp.ErrorText();
    return false;
}
