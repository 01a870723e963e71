#pragma once
// The version check and the verified update. The updater asks the network's application web
// service whether a newer build exists, keeps the answer, tells the main window to refresh its
// update badge (bus message 3263, wParam 122), answers whether an update is offered and
// whether it is important, and fetches an offered update.
//
// The check runs on the named queue "DVWEBAPIThQueue"; its answer is parsed there into a value
// and reaches the main thread by value (no shared object is rewritten under a reader). A
// window that asked for a check on demand is told with WM_USER+1013 once, then forgotten.
//
// An update is a ZIP package signed with the build's key (a detached signature at the
// package's address + ".sig"). It is fetched over HTTPS from the configured update host only,
// into a private folder (0700), checked against the build's public key, and checked again just
// before it is applied when the program ends (TPendingUpdate::Apply). A file that fails either
// check is never applied; nothing is started through a shell. The application token of the
// check request is a setting ("APPTOKEN" of section "UPDATE") and never reaches a log.
#include "SDK/OneQueue.h"
#include "platform/DateTime.h"
#include "platform/Events.h"
#include "platform/MainThread.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QTimer;
class TBaseCatalogClient;
class TKYTEvents;
class TComponent;
struct TMessage;

// The four numbers of a program version, in this order.
struct TFileVerRec
{
    Word Major = 0, Minor = 0, Release = 0, Build = 0;
};

// The last answer of the check. A value: copied from the worker to the main thread.
class TNowAppUpdateVersionInfo
{
public:
    explicit TNowAppUpdateVersionInfo(TFileVerRec aNow = {}) : FAppNowVerArr(aNow) {}
    // Empties every field but the running version.
    void clear();
    // Parses a reply (clear first; anything malformed leaves it empty).
    void initByJSONApi(const QString &aText);

    bool CanUpdate = false;
    QString UpdateUrl;
    bool ImportantUpdate = false;
    Cardinal appUpdVer = 0;
    QString appUpdVerCaption;
    Cardinal appUpdVerUxDate = 0;
    QString appMarketPageLink;
    Int64 appUpdFileSize = 0;
    TFileVerRec RunningVersion() const { return FAppNowVerArr; }

private:
    TFileVerRec FAppNowVerArr;
};

// The deployment values and the test hooks of an updater.
struct TAutoUpdaterConfig
{
    // The update host: the check and the packages come from https on it only. Empty: the
    // deployment's (WebUpdateHost), as it is at each request.
    QString Host;
    // The build's public key (PEM) the packages are signed for.
    QByteArray PublicKeyPem;
    // Local time (ENDTIME) and UTC Unix seconds (the 30-day rule); the system's by default.
    std::function<TDateTime()> Clock;
    std::function<Int64()> UnixClock;
    // GET of an address as text (the check); for a failure empty, with aError saying which
    // (TUpdateCheckFailure). The HTTP client by default.
    std::function<QString(const QString &aUrl, QString &aError)> Fetch;
    // The free bytes of a folder's file system; statvfs by default.
    std::function<Int64(const QString &aPath)> DiskFree;
    // How long a forced check without a waiting window is postponed, and how long a result
    // waits before it is applied (10 s each by default).
    Cardinal PostponeMs = 10000;
    Cardinal ResultDelayMs = 10000;
};

// The default of the "APPTOKEN" setting (the token's form: three letters, a hyphen, a digit,
// five digits, a digit and 32 hexadecimal digits, joined by hyphens).
inline constexpr const char *kDefaultAppToken = "KYT-1-00001-1-00000000000000000000000000000000";
// What the window that asked for a check on demand is told.
inline constexpr UINT WM_APP_VERSION_CHECKED = 0x0400 + 1013;
// The bus message after every applied answer, with its wParam.
inline constexpr UINT RM_APP_UPDATE_STATE = 3263;
inline constexpr WPARAM kAppUpdateStateWParam = 122;
// The re-evaluation period and the age that makes an update important.
inline constexpr Integer kUpdateReEvaluateMs = 10800000;
inline constexpr Int64 kUpdateOverdueSeconds = 2592000;
// The room a package of unknown size needs, and the margin over a known size.
inline constexpr Int64 kUpdateUnknownSizeRoom = 57671680;
inline constexpr Int64 kUpdateSizeMargin = 256;

// A transfer's failure as the user reads it: the network library's English words (the log
// keeps them) become a Russian phrase by what they tell; a text in Russian stays as it is.
QString TransportErrorForUser(const QString &aTransportError);
// Why a check brought no answer, as the user reads it after "Не удалось проверить обновления: ".
QString UpdateCheckNoAnswer(const QString &aTransportError);  // no reply at all
QString UpdateCheckHttpError(int aStatus);                     // a status other than 200
QString UpdateCheckEmptyReply();                               // 200 with an empty body
QString UpdateCheckUnreadableReply();                          // not a JSON object
// What a download failed with when the package's signature does not hold: the package is
// not offered to the browser either.
inline constexpr int kUpdateSignatureRefused = -2;

// The check address: "https://" + host + "/api/check-app-version/?platform=linux&app_token=" + token.
QString AppVersionCheckUrl(const QString &aHost, const QString &aToken);
// Whether a folder with aFree bytes takes a package of aExpected bytes (0: unknown).
bool HasRoomForUpdate(Int64 aFree, Int64 aExpected);
// Whether the address is https on exactly the update host (default port, no user part).
bool IsUpdateHostUrl(const QString &aUrl, const QString &aHost);
// The build number of a four-part "a.b.c.d" version; 0 for anything else.
Cardinal BuildOfVersion(const QString &aVersion);

class TAutoUpdater
{
public:
    TAutoUpdater(TFileVerRec aRunning, TAutoUpdaterConfig aConfig);
    ~TAutoUpdater();
    TAutoUpdater(const TAutoUpdater &) = delete;
    TAutoUpdater &operator=(const TAutoUpdater &) = delete;

    Cardinal AppVersion() const { return FRunning.Build; }
    // The program-wide settings file: "VER" of "UPDATE" becomes NewVersionNumber, "APPTOKEN"
    // the token (kDefaultAppToken when missing).
    void InitUpdater(const QString &aIniFile);
    // A new client (every user change) runs a forced check.
    void SetCatalogClient(TBaseCatalogClient *aClient);
    TBaseCatalogClient *CatalogClient() const { return FCatalogClient; }

    // See the file's top: forced, the request is queued (at once when a window waits);
    // otherwise the kept answer is applied and the re-evaluation timer set.
    bool DoCheckVersion(bool aForce, bool aShowDialog);
    // A window asks for a check and waits for WM_APP_VERSION_CHECKED (0: none); it is told
    // whether or not an answer came (LastCheckFailure says).
    void SetWaitingWindow(HWND aWnd) { FFormHandleCheckUpdateRequest = aWnd; }
    HWND WaitingWindow() const { return FFormHandleCheckUpdateRequest; }

    bool GetAppHasUpdate() const;
    bool GetAppHasImportantUpdate(bool aIncludeOld) const;
    void AddUpdateBadgeCounts(Integer &aNormal, Integer &aImportant) const;
    const TNowAppUpdateVersionInfo &Info() const { return FInfo; }
    // Why the last check brought no answer (a line for the user); empty when the server
    // answered. A failed check keeps the answer before it.
    const QString &LastCheckFailure() const { return FLastCheckFailure; }
    // The host the check and the packages come from now.
    QString UpdateHost() const;
    bool IsVersionOldAndCanUpdate() const { return FIsVersionOldAndCanUpdate; }
    Cardinal NewVersionNumber() const { return FNewVersionNumber; }
    QString AppToken() const { return FAppToken; }
    const TAutoUpdaterConfig &Config() const { return FConfig; }

    // The re-evaluation timer.
    bool TimerEnabled() const;
    Integer TimerInterval() const;
    void OnTimerEnd();
    // Checks made so far (requests that ran on the queue).
    int RequestCount() const { return FRequests.load(); }

    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);
    // Takes a parsed answer on the main thread (what the worker hands over).
    void ApplyAnswer(const TNowAppUpdateVersionInfo &aAnswer);
    // A check that brought no answer (main thread): a waiting window is told all the same.
    void ApplyFailure(const QString &aWhy);

private:
    TFileVerRec FRunning;
    TAutoUpdaterConfig FConfig;
    TBaseCatalogClient *FCatalogClient = nullptr;
    QString FIniFileName;
    QString FAppToken = QLatin1String(kDefaultAppToken);
    TNowAppUpdateVersionInfo FInfo;
    QString FLastCheckFailure;
    bool FIsVersionOldAndCanUpdate = false;
    Cardinal FNewVersionNumber = 0;
    HWND FFormHandleCheckUpdateRequest = 0;
    std::unique_ptr<QTimer> FTimer;
    std::unique_ptr<QTimer> FResultTimer;
    std::unique_ptr<TKYTEvents> FKytEvents;
    std::atomic<int> FRequests{0};
    TLifetime FLifetime;

    // The re-evaluation time and the build it was stored for, as the settings file is to
    // hold them.
    struct TStoredCheck
    {
        QString File;
        QString EndTime;
        Integer Ver = 0;
        bool operator==(const TStoredCheck &) const = default;
    };
    // The values given to the settings file that the queue has not written yet.
    std::mutex FStoreLock;
    std::optional<TStoredCheck> FStorePending; // under FStoreLock

    TDateTime NowLocal() const;
    void SetDefaults();
    // Hands the values to the queue, which writes them to the settings file (a write waits for
    // the disk: at the first sign-in, hundreds of milliseconds the main thread would keep
    // the user's input waiting).
    void SaveToIni();
    // The queue's worker: writes the values given last.
    void RunSaveToIni();
    // The values stored for the re-evaluation: the ones on their way to the file, or the file's.
    TStoredCheck StoredCheck();
    void asyncDoCheckVersionByApi();
    // Last: the queued check goes before the rest.
    TQueueTaskGuard FTaskGuard;
};

// --- fetching and applying a package

// A package fetched and checked, waiting for the program's end.
struct TPendingUpdate
{
    QString PackagePath;
    QString SignaturePath;
    // Checks the package again against the key, then writes its files into aTargetDir
    // (names with ".." or a leading "/" refused). False, and nothing written, when a check
    // fails. Each file is written beside its place and then takes it (a rename), so whoever
    // still has the old file open keeps reading the old one.
    bool Apply(const QByteArray &aPublicKeyPem, const QString &aTargetDir, QString &aError) const;
};

// The installer, a process of its own that the program starts as it ends: it waits until the
// process aPid has ended (at most aWaitMs; the package is never installed under a running
// program), applies the package and removes the package's folder. 0 when installed; 2 for
// wrong arguments, 3 when the program did not end, 4 when the package was refused.
int InstallUpdateAfterProcess(Int64 aPid, const TPendingUpdate &aUpdate, const QByteArray &aPublicKeyPem,
                              const QString &aTargetDir, int aWaitMs, QString &aError);
// Whether the process runs (a process of another user counts as running).
bool UpdateProcessRuns(Int64 aPid);

class TWinHTTP;
// GET of an address into a new file through the client (its progress and cancel apply):
// false with the client's error text and code (499 when cancelled, 1 when the file took
// fewer bytes).
bool HttpGetToFile(TWinHTTP &aHttp, const QString &aUrl, const QString &aPath, Int64 aExpected, QString &aError, int &aCode);

// A private folder (0700) for the package under the temporary folder; empty on failure.
QString MakePrivateUpdateFolder();
// Checks the host, the room, fetches the package and its signature into aFolder and checks
// the signature. aGet fetches an address into a file (false with an error text and a code;
// 499 when the user cancelled). On success aPending names the files; a signature that does not
// hold gives kUpdateSignatureRefused.
bool FetchVerifiedUpdate(const TNowAppUpdateVersionInfo &aInfo, const TAutoUpdaterConfig &aConfig, const QString &aFolder,
                         const std::function<bool(const QString &aUrl, const QString &aPath, Int64 aExpected, QString &aError,
                                                  int &aCode)> &aGet,
                         TPendingUpdate &aPending, QString &aError, int &aCode);
