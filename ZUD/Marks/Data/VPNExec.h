#pragma once
// The VPN runner: when the organisation's file server is reachable only through an OpenVPN
// tunnel, the client runs the installed OpenVPN client program in the background, hands it
// the organisation's configuration (fetched through the server connection, command 22),
// talks to its management interface and follows the connection state. When the public root
// folder is already reachable nothing is started. Everything it does goes to "vpn.log".
//
// On this system the program is the installed openvpn (its absolute path is the setting
// "OpenVPNPath" of section "Connecting" in the program-wide settings file, "/usr/sbin/openvpn"
// when not set); the tunnel driver is "/dev/net/tun", which must open. The downloaded
// configuration is stripped of every directive that runs a program, loads a library, or reads
// or writes a file outside it (VPNConfigFilter.h), and is written under a temporary name and
// renamed. The program gets the stored file by its absolute path, "--script-security 1"
// after it, and a management interface on loopback only, guarded by a password file of ours
// (0600). Only our own child is stopped, by its process id. The configuration address, which
// carries the web session id, is never logged.
//
// One unit per program (TVPNUnit, in the marks' data set): the usage values, the program
// status and the one runner (TVPNExec) live there; ReloadVPNUsage, StartVPN, StopVPN and the
// configuration answer run on the main thread, the runner's thread (TVPNExecThread) is the
// only other one and posts bus messages 3086 (state changed) and 3087 (error after
// connecting).
#include "ZUD/Marks/Data/VPNConfigFilter.h"
#include "platform/MainThread.h"
#include "platform/Thread.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class TBaseCatalogClient;
class TIdJob;
class TIdTCPClient;
class TVPNUnit;

enum TVPNState {
    vpnSuspended = 0,
    vpnFailed = 1,
    vpnConnect = 2,
    vpnOnHold = 3,
    vpnOnConnected = 4,
    vpnFoldersAvailable = 5,
    vpnWaitingTAPInstaller = 6,
    vpnNeedTryToReconnect = 7,
    vpnIpConflict = 8,
};

// The state's name; "unknown state = N" for any other value.
QString VPNStateText(int aState);
// The index posted with 3086: the state's value, -1 for vpnFoldersAvailable and 2 for
// vpnWaitingTAPInstaller.
int VPNStateIndex(TVPNState aState);
// The program status's text (1 "user denied to use vpn online" ... 0 and others "ready to work").
QString VPNProgramStatusText(int aStatus);

constexpr UINT kVPNStateChangedMsg = 3086;
constexpr UINT kVPNErrorMsg = 3087;
constexpr Byte kVPNConfigCommand = 22;

// "host:port" split (port 5001 when not a number); false when the host is not this machine
// (127.0.0.0/8, "::1" or "localhost").
bool ParseVPNHostAndPort(const QString &aText, QString &aHost, quint16 &aPort);
// The template with "__ID__", "__SESSION_ID__" and "__ORG_ID__" replaced (every occurrence,
// any letter case).
QString ExpandVPNConfigUrl(const QString &aTemplate, Cardinal aUserID, Cardinal aSessionID, const QString &aOrgID);
// Splits an HTTP response: the status code (404 when not a number), the header block and the
// body; false when there is no header end.
bool SplitVPNHttpAnswer(const QByteArray &aAnswer, int &aCode, QByteArray &aHeader, QByteArray &aBody,
                        qint64 &aContentLength);

// What the runner reads of the program; the program's own by default, tests put theirs in.
struct TVPNEnv
{
    // The users catalogue exists.
    std::function<bool()> CatalogExists;
    // A tag of a settings element (empty when missing).
    std::function<QString(const QString &aType, const QString &aTag)> SettingsTag;
    // The organisation's element id text; empty when the organisation is not known.
    std::function<QString()> OrgID;
    // The profile option "usevpn" (section "Options", default true).
    std::function<bool()> UseVpnOption;
    std::function<bool()> Online;
    std::function<Cardinal()> UserID;
    std::function<Cardinal()> WebSessionID;
    // Queues a job on the online client; false when it could not.
    std::function<bool(const std::shared_ptr<TIdJob> &aJob)> AddJob;
    // The program path setting.
    std::function<QString()> ProgramPath;
    // The data folder (with a trailing separator).
    std::function<QString()> DataDir;
    // The run's clock in milliseconds (any thread).
    std::function<qint64()> NowMs;
    // The tunnel device.
    QString TunDevice = QStringLiteral("/dev/net/tun");
};
// The program's own environment, reading the catalogue through aUnit's client.
TVPNEnv DefaultVPNEnv(TVPNUnit &aUnit);

// The usage values, recomputed by ReloadVPNUsage (main thread).
struct TVPNUsage
{
    bool UseVpn = false;
    bool OpenVpnOn = false;
    QString ProgPath;
    bool ProgPresent = false;
    QString ConfigUrl;
    bool ConfigUrlPresent = false;
    QString ConfigPath;
    bool ConfigPresent = false;
    // 0 none, 1 requested, 2 file present.
    int DownloadState = 0;
};

// What one run is given, taken on the main thread when it starts.
struct TVPNRunSettings
{
    QString HostAndPort = QStringLiteral("127.0.0.1:5001");
    QString ProgPath;
    // The public root folder to test, already rewritten for this machine.
    QString CheckPath;
    QString ConfigPath;
    QString WorkDir;
    QString OrgID;
    // VPNNeeded's answer at the start: empty when needed, else the reason.
    QString NotNeededReason;
    QString TunDevice;
};

class TVPNExecThread : public TThread
{
public:
    TVPNExecThread(TVPNUnit &aUnit, TVPNRunSettings aSettings);
    ~TVPNExecThread() override;

    TVPNState vpnState() const { return FvpnState.load(); }
    void SetvpnState(TVPNState aValue);
    // The started program's process id while it runs, else 0.
    qint64 ProgramPid() const { return FPid.load(); }

protected:
    void Execute() override;

private:
    bool CheckFolders();
    bool CheckBeforeStart();
    bool StartProgram();
    void RunManagement();
    bool ConnectManagement(TIdTCPClient &aClient);
    bool HandleLine(TIdTCPClient &aClient, const QByteArray &aLine);
    void SendCommand(TIdTCPClient &aClient, const QByteArray &aCommand, bool aSecret = false);
    void LogProgramOutput();
    bool ProgramEnded();
    void StopProgram();
    qint64 Now() const;

    TVPNUnit &FUnit;
    TVPNRunSettings FSettings;
    std::atomic<TVPNState> FvpnState{vpnSuspended};
    std::atomic<qint64> FPid{0};
    // The read end of the program's output (its lines go to the log), and what is not a
    // whole line yet.
    int FOutputFd = -1;
    QByteArray FOutput;
    QString FHost;
    quint16 FPort = 5001;
    QByteArray FPassword;
    qint64 FRemembered = 0;
};

class TVPNExec
{
public:
    explicit TVPNExec(TVPNUnit &aUnit);
    ~TVPNExec();
    TVPNExec(const TVPNExec &) = delete;
    TVPNExec &operator=(const TVPNExec &) = delete;

    bool GetActive();
    void SetActive(bool aValue);
    // The configuration answer (an HTTP response): saved when it is a 200 with a body, then
    // ReloadVPNUsage.
    void OnEvent(const QByteArray &aHttpAnswer);
    // The request job's done event: its buffer from where the answer begins.
    void OnJobEvent(const std::shared_ptr<TIdJob> &aJob);
    TVPNExecThread *ExecThread() const { return FExecThread.get(); }

private:
    void StopThread();
    TVPNRunSettings RunSettings();

    TVPNUnit &FUnit;
    std::unique_ptr<TVPNExecThread> FExecThread;
    bool FActive = false;
};

// The program's VPN state: usage values, program status, the one runner.
class TVPNUnit
{
public:
    TVPNUnit();
    ~TVPNUnit();

    TVPNEnv Env;
    TVPNUsage Usage;
    // Why the VPN can or cannot run (1 at start).
    std::atomic<int> ProgramStatus{1};
    // 0 driver not found, 2 present.
    std::atomic<int> TapState{0};
    // The public root folder was found directly by the last run.
    std::atomic<bool> FoldersAvailable{false};
    // The catalogue client the settings are read through.
    TBaseCatalogClient *Client = nullptr;
    // gVPNExec.
    std::unique_ptr<TVPNExec> Exec;
    // The reason text DownloadVPNConfig recorded last.
    QString DownloadText;
    TLifetime Lifetime;
};

// The program's unit (made on first use inside the marks' data set).
TVPNUnit &VPNUnit();
// The unit when the marks' data set exists and has made it, else nullptr.
TVPNUnit *VPNUnitIfAny();

// Re-evaluates everything and starts or stops the runner (main thread). aClient, when
// given, becomes the client the settings are read through.
void ReloadVPNUsage(TBaseCatalogClient *aClient = nullptr);
void StartVPN();
void StopVPN();
bool IsVPNActive();
// The folders-available value of the last run (any thread).
bool VPNFoldersAvailable();
// Sends the configuration request; true when sent or already there.
bool DownloadVPNConfig();
// VPNNeeded: empty when needed, else the reason (sets the program status).
QString VPNNotNeededReason();
// TAPDriverAvailable: 1 present, 0 or -1 not (sets program status and TAP state).
int TAPDriverAvailable(TVPNUnit &aUnit, const QString &aDevice, QString &aReason);
// A server message carrying the configuration answer (base 6, subtype 7): handed to the
// runner while one exists.
void VPNConfigMessage(const QByteArray &aContent);
