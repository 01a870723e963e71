/*
 * Runs openvpn as a child process and steers it over its management connection, sharing one
 * TVPNUnit for settings, status and the current runner. ReloadVPNUsage reads the settings and
 * starts or stops the runner; StartVPN builds a TVPNExec, whose thread works on a copy of the
 * settings, and then requests the configuration. The answer reaches OnEvent, which filters and
 * saves it and reloads, so that a runner not yet connected starts over with the new file. The
 * thread checks its preconditions, forks the program, follows its state lines and stops it on the
 * way out. Threads use the unit, so they end before it does.
 */
#include "ZUD/Marks/Data/VPNExec.h"

#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Marks/Data/FileSysInfo.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/Data/PublicFolders.h"
#include "platform/IniFile.h"
#include "platform/TcpClient.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

void VpnLog(const QString &aText, int aLevel = 0)
{
    Log(aText, aLevel, LogClassOf<TVpnLogObject>());
}

QString VpnBoolText(bool aValue)
{
    return aValue ? QStringLiteral("True") : QStringLiteral("False");
}

QString VpnQuoted(const QString &aText)
{
    return QLatin1Char('"') + aText + QLatin1Char('"');
}

bool VpnExecutableFile(const QString &aPath)
{
    const QFileInfo info(aPath);
    // The path must be absolute: execv does not search PATH, and the child changes its directory
    // first, so a relative path checked here could name another file there.
    return !aPath.isEmpty() && info.isAbsolute() && info.isFile() && info.isExecutable();
}

} // namespace

// ---------------------------------------------------------------- texts and small rules

QString VPNStateText(int aState)
{
    // Indexed by the number of the state, so the names must stand in the order of the TVPNState
    // values.
    static const char *const kNames[] = {"vpnSuspended",         "vpnFailed",           "vpnConnect",
                                         "vpnOnHold",            "vpnOnConnected",      "vpnFoldersAvailable",
                                         "vpnWaitingTAPInstaller", "vpnNeedTryToReconnect", "vpnIpConflict"}; // static: constant
    if (aState < 0 || aState > vpnIpConflict)
        return QStringLiteral("unknown state = ") + QString::number(aState);
    return QString::fromLatin1(kNames[aState]);
}

int VPNStateIndex(TVPNState aState)
{
    // The number sent with the state message differs from the state in two cases: available
    // folders give -1, and waiting for the TAP installer gives 2, the place of vpnConnect in the
    // table above, so it looks like connecting.
    if (aState == vpnFoldersAvailable)
        return -1;
    if (aState == vpnWaitingTAPInstaller)
        return 2;
    return static_cast<int>(aState);
}

QString VPNProgramStatusText(int aStatus)
{
    switch (aStatus) {
    case 1: return QStringLiteral("user denied to use vpn online");
    case 2: return QStringLiteral("no openvpn.exe");
    case 3: return QStringLiteral("no openvpn on in settings");
    case 4: return QStringLiteral("no config url");
    case 5: return QStringLiteral("no config file");
    case 6: return QStringLiteral("no tap installer");
    case 7: return QStringLiteral("tap not installed");
    default: return QStringLiteral("ready to work");
    }
}

// The result says whether the host is this machine, not whether the text was well formed. An IPv6
// loopback needs both brackets and a port, since the last colon is taken as the separator:
// "[::1]:7000" gives "::1" and 7000.
bool ParseVPNHostAndPort(const QString &aText, QString &aHost, quint16 &aPort)
{
    const qsizetype colon = aText.lastIndexOf(QLatin1Char(':'));
    aHost = (colon < 0 ? aText : aText.left(colon)).trimmed();
    bool ok = false;
    const uint port = colon < 0 ? 0 : aText.mid(colon + 1).trimmed().toUInt(&ok);
    // A port that is missing, not a number, zero or above 65535 becomes 5001, so "localhost" and
    // "localhost:70000" both give 5001.
    aPort = ok && port > 0 && port < 65536 ? static_cast<quint16>(port) : 5001;
    if (aHost.startsWith(QLatin1Char('[')) && aHost.endsWith(QLatin1Char(']')))
        aHost = aHost.mid(1, aHost.size() - 2);
    // The management password is sent to this host, so CheckBeforeStart ends the run when the
    // result is false.
    static const QRegularExpression kLoopback4(QStringLiteral("^127\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$")); // static: constant
    return aHost.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || aHost == QLatin1String("::1") ||
           kLoopback4.match(aHost).hasMatch();
}

QString ExpandVPNConfigUrl(const QString &aTemplate, Cardinal aUserID, Cardinal aSessionID, const QString &aOrgID)
{
    QString s = aTemplate;
    // The markers match in any case and the two longer ones do not contain "__ID__", so one
    // replacement does not damage another marker. "u=__ID__&s=__session_id__" with user 7 and
    // session 42 becomes "u=7&s=42".
    s.replace(QLatin1String("__SESSION_ID__"), QString::number(aSessionID), Qt::CaseInsensitive);
    s.replace(QLatin1String("__ORG_ID__"), aOrgID, Qt::CaseInsensitive);
    s.replace(QLatin1String("__ID__"), QString::number(aUserID), Qt::CaseInsensitive);
    return s;
}

bool SplitVPNHttpAnswer(const QByteArray &aAnswer, int &aCode, QByteArray &aHeader, QByteArray &aBody,
                        qint64 &aContentLength)
{
    // Set before any return: an answer without a blank line after its header leaves code 404 and
    // length -1, and does not touch the header and body of the caller.
    aCode = 404;
    aContentLength = -1;
    // The blank line with CR LF is looked for first; bare line feeds are accepted only when there
    // is none. The number of bytes skipped follows the form found.
    qsizetype end = aAnswer.indexOf("\r\n\r\n");
    qsizetype skip = 4;
    if (end < 0) {
        end = aAnswer.indexOf("\n\n");
        skip = 2;
    }
    if (end < 0)
        return false;
    aHeader = aAnswer.left(end);
    aBody = aAnswer.mid(end + skip);
    const QList<QByteArray> lines = aHeader.split('\n');
    // The split leaves a carriage return at the end of a line, hence the trimming. "HTTP/1.1 200
    // OK" gives "200" as its second word; a status that is not a number counts as 404.
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    bool ok = false;
    const int code = status.value(1).toInt(&ok);
    aCode = ok ? code : 404;
    for (const QByteArray &l : lines) {
        const qsizetype colon = l.indexOf(':');
        if (colon > 0 && l.left(colon).trimmed().toLower() == "content-length") {
            const qint64 n = l.mid(colon + 1).trimmed().toLongLong(&ok);
            // A negative or unreadable length becomes -1, which OnEvent refuses. With several such
            // headers the last one counts.
            aContentLength = ok && n >= 0 ? n : -1;
        }
    }
    return true;
}

// ---------------------------------------------------------------- the unit

TVPNUnit::TVPNUnit()
{
    // The environment keeps a pointer to this unit, so the unit must stay at its address.
    Env = DefaultVPNEnv(*this);
}

TVPNUnit::~TVPNUnit()
{
    Lifetime.Close();
    // Destroyed by hand while the other members still live: the runner waits for its thread, which
    // reads Env and writes the status fields until it ends.
    Exec.reset();
}

TVPNUnit &VPNUnit()
{
    // Creates the unit at first use and needs a current set of services.
    TMarksDataServices &set = TMarksDataServices::Required();
    if (!set.Vpn)
        set.Vpn = std::make_unique<TVPNUnit>();
    return *set.Vpn;
}

TVPNUnit *VPNUnitIfAny()
{
    // Does not create the unit, so StopVPN and the state queries can be called when no VPN was
    // ever started; the result may be null.
    TMarksDataServices *set = TMarksDataServices::Current();
    return set ? set->Vpn.get() : nullptr;
}

TVPNEnv DefaultVPNEnv(TVPNUnit &aUnit)
{
    // The rest of the code reaches the catalog, settings, clock and job queue through these
    // functions. TunDevice is not set here and keeps the value its type gives it.
    TVPNEnv env;
    env.CatalogExists = [] { return UsersCatalog() != nullptr; };
    TVPNUnit *unit = &aUnit;
    env.SettingsTag = [unit](const QString &aType, const QString &aTag) {
        // The client is read at each call, not now, because ReloadVPNUsage sets it later. Until
        // then every setting reads as an empty text.
        return unit->Client ? GetSettingsTagValue(unit->Client, aType, aTag, QString()) : QString();
    };
    env.OrgID = []() -> QString {
        TCatalogUsers *users = UsersCatalog();
        TUserElement *me = users ? users->CurrUserElement() : nullptr;
        // An empty result means that no organisation is known yet; StartVPN then does nothing and
        // no configuration path is built.
        if (!me || !me->IsOrgDetected() || !me->OrgElement())
            return QString();
        TBaseElement *org = me->OrgElement();
        return PublicElementIDText(org->CatID(), org->ElID(), QString());
    };
    env.UseVpnOption = [] { return IniReadBool(QStringLiteral("usevpn"), true, QStringLiteral("Options")); };
    env.Online = [] { return ::IsOnline(); };
    env.UserID = []() -> Cardinal {
        TCatalogUsers *users = UsersCatalog();
        return users ? static_cast<Cardinal>(users->CurrUserID()) : 0;
    };
    env.WebSessionID = [] { return GetWebSessionID(); };
    env.AddJob = [](const std::shared_ptr<TIdJob> &aJob) {
        TOnlineClient *client = OnlineClient();
        // Without an online client the job is not taken and the result is false.
        return client && client->AddJob(aJob);
    };
    env.ProgramPath = [] {
        TIniFile ini(GetIniFileName());
        return ini.ReadString(QStringLiteral("Connecting"), QStringLiteral("OpenVPNPath"), QStringLiteral("/usr/sbin/openvpn"))
            .trimmed();
    };
    env.DataDir = [] { return GetDataDir(); };
    // A steady clock: only differences between two readings mean something, and a change of the
    // system time does not disturb the 30-second wait in RunManagement.
    env.NowMs = [] {
        return static_cast<qint64>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
    };
    return env;
}

// Gives 1 when the device opens, 0 when it exists but does not open, and -1 when it is absent or
// the path is empty. Success leaves ProgramStatus as it was, so the caller must reset it.
int TAPDriverAvailable(TVPNUnit &aUnit, const QString &aDevice, QString &aReason)
{
    int result = -1;
    const QByteArray path = QFile::encodeName(aDevice);
    struct stat st {};
    if (aDevice.isEmpty() || ::stat(path.constData(), &st) != 0) {
        aUnit.ProgramStatus = 6;
        aUnit.TapState = 0;
        aReason = QStringLiteral("no tun device at ") + VpnQuoted(aDevice);
    } else {
        // Opening for reading and writing is the real test, since a device can exist without this
        // user being allowed to use it. The descriptor is closed at once.
        const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            aUnit.TapState = 2;
            aReason = QStringLiteral("driver exists");
            result = 1;
        } else {
            aUnit.ProgramStatus = 7;
            aUnit.TapState = 0;
            aReason = QStringLiteral("tun device does not open: ") + QString::fromLocal8Bit(std::strerror(errno));
            result = 0;
        }
    }
    VpnLog(QStringLiteral("TAPDriverAvailable: ") + aReason);
    return result;
}

// An empty text means the VPN is needed. The checks run in a fixed order and the first that fails
// decides both text and ProgramStatus: with program and configuration both missing the status is
// 2, not 5. It relies on the values ReloadVPNUsage stored.
QString VPNNotNeededReason()
{
    TVPNUnit &unit = VPNUnit();
    QString reason;
    try {
        TVPNUsage &u = unit.Usage;
        if (!u.UseVpn) {
            unit.ProgramStatus = 1;
            reason = QStringLiteral("user declined to use VPN");
        } else if (!unit.Env.CatalogExists()) {
            unit.ProgramStatus = 3;
            u.OpenVpnOn = false;
            reason = QStringLiteral("no GlobalTraders");
        } else if (unit.Env.SettingsTag(QStringLiteral("KYT_PUBLIC_FOLDERS"), QStringLiteral("openvpn"))
                       .trimmed()
                       .compare(QLatin1String("on"), Qt::CaseInsensitive) != 0) {
            unit.ProgramStatus = 3;
            u.OpenVpnOn = false;
            reason = QStringLiteral("openvpn in sys element is not on");
        } else {
            u.OpenVpnOn = true;
            if (!VpnExecutableFile(u.ProgPath)) {
                unit.ProgramStatus = 2;
                reason = QStringLiteral("no program at ") + VpnQuoted(u.ProgPath);
            } else if (!u.ConfigUrlPresent) {
                u.DownloadState = 0;
                unit.ProgramStatus = 4;
                reason = QStringLiteral("no url for vpn config");
            } else if (u.ConfigPath.isEmpty() || !QFileInfo(u.ConfigPath).isFile()) {
                // The usual result of a first start: the run ends here with status 5, the download
                // StartVPN asks for saves the file, and the reload after it starts a new run.
                unit.ProgramStatus = 5;
                reason = QStringLiteral("no config at ") + VpnQuoted(u.ConfigPath);
            } else {
                QString tap;
                if (TAPDriverAvailable(unit, unit.Env.TunDevice, tap) == 1)
                    unit.ProgramStatus = 0;
                else
                    reason = QStringLiteral("tap error ") + tap;
            }
        }
    } catch (...) {
        LogException(QStringLiteral("VPNNeeded err"), std::current_exception());
        // A failed check counts as "not needed", so no program is started on settings that could
        // not be read.
        reason = QStringLiteral("error");
    }
    if (!reason.isEmpty())
        VpnLog(QStringLiteral("VPNNeeded false ") + reason);
    return reason;
}

namespace {

void ReloadVPNUsageValues(TVPNUnit &aUnit)
{
    TVPNUsage &u = aUnit.Usage;
    const bool catalog = aUnit.Env.CatalogExists();
    u.ConfigUrl = catalog ? aUnit.Env.SettingsTag(QStringLiteral("REALTY_URLS"), QStringLiteral("openvpn_conf")) : QString();
    // Without the catalog the address and program path are emptied, so values of an earlier reload
    // do not stay in use.
    u.ProgPath = catalog ? aUnit.Env.ProgramPath() : QString();
    u.ProgPresent = VpnExecutableFile(u.ProgPath);
    QString tap;
    // Called for its effect on TapState and ProgramStatus; the reason is already logged inside.
    TAPDriverAvailable(aUnit, aUnit.Env.TunDevice, tap);
    u.ConfigUrlPresent = !u.ConfigUrl.trimmed().isEmpty();
    if (!catalog) {
        u.OpenVpnOn = false;
        VpnLog(QStringLiteral("ReloadVPNUsage: no globaltraders"));
    } else {
        u.OpenVpnOn = aUnit.Env.SettingsTag(QStringLiteral("KYT_PUBLIC_FOLDERS"), QStringLiteral("openvpn"))
                          .trimmed()
                          .compare(QLatin1String("on"), Qt::CaseInsensitive) == 0;
    }
    if (!u.OpenVpnOn)
        VpnLog(QStringLiteral("ReloadVPNUsage: openvpn in sys element is not on"));
    const QString org = aUnit.Env.OrgID();
    VpnLog(QStringLiteral("ReloadVPNUsage: DarvoOrgExists > ") + VpnBoolText(!org.isEmpty()));
    // Each organisation has its own folder: id 5 gives a path ending in "g5/clientVPN.ovpn".
    // Without an organisation the path stays empty, which the later checks take as no
    // configuration.
    u.ConfigPath = org.isEmpty() ? QString() : AddBackslash(aUnit.Env.DataDir()) + QLatin1Char('g') + org + QStringLiteral("/clientVPN.ovpn");
    u.ConfigPresent = !u.ConfigPath.isEmpty() && QFileInfo(u.ConfigPath).isFile();
    // A file already on disk counts as downloaded. When it is missing the state is left alone, so
    // a request under way (1) is not forgotten.
    if (u.ConfigPresent)
        u.DownloadState = 2;
}

} // namespace

void ReloadVPNUsage(TBaseCatalogClient *aClient)
{
    TVPNUnit &unit = VPNUnit();
    // A null client keeps the one from an earlier call; OnEvent reloads that way.
    if (aClient)
        unit.Client = aClient;
    VpnLog(QStringLiteral("ReloadVPNUsage started"));
    // Cleared at every reload; only CheckFolders in a new run sets it again.
    unit.FoldersAvailable = false;
    try {
        ReloadVPNUsageValues(unit);
    } catch (...) {
        LogException(QStringLiteral("ReloadVPNUsage"), std::current_exception());
    }
    // When the option cannot be read, the user is taken to want the VPN.
    bool use = true;
    try {
        use = unit.Env.UseVpnOption();
    } catch (...) {
        LogException(QStringLiteral("ReloadVPNUsage usevpn"), std::current_exception());
    }
    if (use != unit.Usage.UseVpn) {
        // Stored before the call, because StartVPN returns at once while UseVpn is false.
        unit.Usage.UseVpn = use;
        if (use && unit.Env.Online())
            StartVPN();
        else
            StopVPN();
    } else if (unit.Exec && !unit.Exec->GetActive() && use) {
        // The option did not change, but the runner is not connected, so it is replaced. This is
        // how a configuration just saved comes into use; a connected runner is left running.
        StartVPN();
    }
}

void StartVPN()
{
    TVPNUnit &unit = VPNUnit();
    VpnLog(QStringLiteral("StartVPN: started"));
    if (!unit.Usage.UseVpn || unit.Env.OrgID().isEmpty()) {
        VpnLog(QStringLiteral("StartVPN: nousevpn"));
        return;
    }
    // The old runner goes first, with its thread joined and its program stopped: two runs would
    // share the management port and the password file.
    unit.Exec.reset();
    unit.Exec = std::make_unique<TVPNExec>(unit);
    unit.Exec->SetActive(true);
    VpnLog(QStringLiteral("StartVPN: after active"));
    // Asked for after the runner exists, because the answer is handed to unit.Exec and is dropped
    // when there is none.
    DownloadVPNConfig();
    VpnLog(QStringLiteral("StartVPN: after downloadconf"));
}

void StopVPN()
{
    VpnLog(QStringLiteral("StopVPN: started"));
    // Destroying the runner waits for its thread, so the program has been stopped when this
    // returns.
    if (TVPNUnit *unit = VPNUnitIfAny())
        unit->Exec.reset();
}

bool IsVPNActive()
{
    TVPNUnit *unit = VPNUnitIfAny();
    TVPNExecThread *thread = unit && unit->Exec ? unit->Exec->ExecThread() : nullptr;
    // True only while connected. A run that ended because the folders were reachable anyway is
    // reported by VPNFoldersAvailable instead.
    return thread && thread->vpnState() == vpnOnConnected;
}

bool VPNFoldersAvailable()
{
    TVPNUnit *unit = VPNUnitIfAny();
    // Written by the runner's thread and read from others, hence the atomic load.
    return unit && unit->FoldersAvailable.load();
}

void VPNConfigMessage(const QByteArray &aContent)
{
    TVPNUnit *unit = VPNUnitIfAny();
    // A second way in for the same HTTP answer that OnJobEvent takes from a job. Without a runner
    // the content is ignored.
    if (unit && unit->Exec)
        unit->Exec->OnEvent(aContent);
}

namespace {

// The reason the download cannot go, or the address (aAddress) when it can.
QString VpnDownloadRefusal(TVPNUnit &aUnit, QByteArray &aAddress, bool &aDone)
{
    TVPNUsage &u = aUnit.Usage;
    aDone = false;
    if (u.ConfigPresent) {
        // This refusal is not a failure: the file is already there, so DownloadVPNConfig returns
        // true without sending anything.
        aDone = true;
        return QStringLiteral("already downloaded");
    }
    if (!u.OpenVpnOn)
        return QStringLiteral("В настройках папок openvpn не установлен в on");
    if (u.ConfigUrl.trimmed().isEmpty())
        return QStringLiteral("В системном элементе отсутствует ссылка для скачивания конфигурации VPN");
    const QString org = aUnit.Env.OrgID();
    if (u.ConfigPath.isEmpty())
        return org.isEmpty() ? QStringLiteral("Не указан ORG_ID") : QStringLiteral("Не указан путь для конфигурации VPN, no ORG_ID");
    if (!aUnit.Env.Online())
        return QStringLiteral("TCPClient не в online");
    const QString url = ExpandVPNConfigUrl(u.ConfigUrl.trimmed(), aUnit.Env.UserID(), aUnit.Env.WebSessionID(), org);
    // Single-byte text: an address with other characters is not sent.
    for (QChar c : url)
        if (c.unicode() > 0x7F)
            return QStringLiteral("Не удалось получить ссылку для конфигурации VPN");
    // After the loop above each character is ASCII and becomes exactly one byte.
    aAddress = url.toLatin1();
    if (aAddress.isEmpty())
        return QStringLiteral("Не удалось получить ссылку для конфигурации VPN");
    return QString();
}

} // namespace

bool DownloadVPNConfig()
{
    TVPNUnit &unit = VPNUnit();
    VpnLog(QStringLiteral("DownloadVPNConfig start"));
    QString early;
    if (unit.Usage.DownloadState == 1)
        early = QStringLiteral("Скачивание уже идет");
    if (!unit.Exec)
        early = QStringLiteral("Нет gVPNExec");
    QByteArray address;
    bool done = false;
    const QString refusal = VpnDownloadRefusal(unit, address, done);
    unit.DownloadText = refusal.isEmpty() ? early : refusal;
    if (!refusal.isEmpty() || done) {
        VpnLog(QStringLiteral("DownloadVPNConfig err: ") + unit.DownloadText);
        return done;
    }
    if (!early.isEmpty())
        VpnLog(QStringLiteral("DownloadVPNConfig err: ") + early);
    try {
        VpnLog(QStringLiteral("DownloadVPNConfig preparing vpnconfget"));
        // The handler looks up the unit and its runner when the answer arrives instead of keeping
        // a pointer: the runner may have been replaced or destroyed since the request.
        auto job = std::make_shared<TSendKYTBufJob>(TJobNotifyEvent(unit.Lifetime, [](const TIdJobPtr &aJob) {
            TVPNUnit *u = VPNUnitIfAny();
            if (u && u->Exec)
                u->Exec->OnJobEvent(aJob);
        }));
        job->Description = QStringLiteral("vpnconfget");
        TKYTMsgStream &buf = job->KYTBuf();
        buf.WriteCmd(kVPNConfigCommand);
        buf.BeginWriteSizedBuf();
        buf.WriteInteger(0);
        buf.WriteInteger(0);
        buf.WriteBuffer(address.constData(), address.size());
        buf.EndWriteSizedBuf();
        VpnLog(QStringLiteral("DownloadVPNConfig vpnconfget ready"));
        if (unit.Env.AddJob(job))
            VpnLog(QStringLiteral("DownloadVPNConfig vpnconfget job added"));
        unit.Usage.DownloadState = 1;
        VpnLog(QStringLiteral("DownloadVPNConfig job sent"));
    } catch (...) {
        LogException(QStringLiteral("vpnconfget buf send err"), std::current_exception());
    }
    return true;
}

// ---------------------------------------------------------------- the runner

TVPNExec::TVPNExec(TVPNUnit &aUnit) : FUnit(aUnit) {}

TVPNExec::~TVPNExec()
{
    SetActive(false);
    StopThread();
}

// Tells whether the VPN is connected, not what SetActive was given: a runner switched on reads as
// inactive while connecting and after its thread has ended.
bool TVPNExec::GetActive()
{
    if (!FExecThread) {
        VpnLog(QStringLiteral("vpn get active: noexecthread"));
        return false;
    }
    const TVPNState state = FExecThread->vpnState();
    const bool res = state == vpnOnConnected;
    VpnLog(QStringLiteral("vpn get active: res=%1 state=%2").arg(VpnBoolText(res), VPNStateText(state)));
    return res;
}

void TVPNExec::StopThread()
{
    if (!FExecThread)
        return;
    // Listeners learn of the stop before the wait, which can take seconds: a connection attempt
    // may last up to its 3-second timeout, and StopProgram gives openvpn up to 3 more.
    FExecThread->SetvpnState(vpnSuspended);
    FExecThread->Terminate();
    VpnLog(QStringLiteral("vpn: waitfor started"));
    FExecThread->WaitFor();
    VpnLog(QStringLiteral("vpn: waitfor done"));
    FExecThread.reset();
    VpnLog(QStringLiteral("vpn: Destroy done"));
}

// Gathers what the run needs before the thread starts, so the thread does not read the catalog or
// settings itself.
TVPNRunSettings TVPNExec::RunSettings()
{
    TVPNRunSettings s;
    const QString hosts = FUnit.Env.SettingsTag(QStringLiteral("KYT_PUBLIC_FOLDERS"), QStringLiteral("vpnhrslv"));
    QStringList lines{QStringLiteral("hosts: ")};
    for (const QString &pair : hosts.split(QRegularExpression(QStringLiteral("[;\r\n]")), Qt::SkipEmptyParts)) {
        // These pairs are only logged. "a=1;b" is written as name "a" with value "1" and name "b"
        // with an empty value, since left(-1) returns the whole text.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        lines << QStringLiteral("name=") + VpnQuoted(pair.left(eq).trimmed()) + QStringLiteral(" val=") +
                     VpnQuoted(eq < 0 ? QString() : pair.mid(eq + 1).trimmed());
    }
    VpnLog(lines.join(QLatin1Char('\n')));
    const QString host = FUnit.Env.SettingsTag(QStringLiteral("KYT_PUBLIC_FOLDERS"), QStringLiteral("vpnhost")).trimmed();
    // An empty setting keeps the address the structure starts with.
    if (!host.isEmpty())
        s.HostAndPort = host;
    s.ProgPath = FUnit.Usage.ProgPath;
    s.CheckPath = FUnit.Env.SettingsTag(QStringLiteral("KYT_PUBLIC_FOLDERS"), QStringLiteral("root_folder")).trimmed();
    CorrectUrlForThisMachine(s.CheckPath);
    s.ConfigPath = FUnit.Usage.ConfigPath;
    s.WorkDir = FUnit.Env.DataDir();
    s.OrgID = FUnit.Env.OrgID();
    // Also brings ProgramStatus and OpenVpnOn of the unit up to date. The thread reads the text in
    // CheckBeforeStart.
    s.NotNeededReason = VPNNotNeededReason();
    s.TunDevice = FUnit.Env.TunDevice;
    return s;
}

void TVPNExec::SetActive(bool aValue)
{
    // FActive stays true when the thread ends by itself, so setting true again would not restart
    // it; StartVPN therefore builds a new runner.
    if (aValue == FActive)
        return;
    FActive = aValue;
    StopThread();
    // Without the catalog the runner counts as active but has no thread.
    if (FActive && FUnit.Env.CatalogExists()) {
        FExecThread = std::make_unique<TVPNExecThread>(FUnit, RunSettings());
        FExecThread->Start();
    }
}

void TVPNExec::OnJobEvent(const std::shared_ptr<TIdJob> &aJob)
{
    // A job of another kind is ignored.
    auto job = std::dynamic_pointer_cast<TSendKYTBufJob>(aJob);
    if (!job)
        return;
    if (job->ErrorCode() != 0) {
        VpnLog(QStringLiteral("VPNExec.OnEvent: request failed ") + QString::number(job->ErrorCode()));
        return;
    }
    TKYTMsgStream &buf = job->KYTBuf();
    // The answer runs from the stream's current position to its end; the clamp keeps the start
    // inside the buffer.
    const Int64 at = std::clamp<Int64>(buf.Position(), 0, buf.Size());
    OnEvent(buf.Bytes().mid(static_cast<qsizetype>(at)));
}

void TVPNExec::OnEvent(const QByteArray &aHttpAnswer)
{
    VpnLog(QStringLiteral("VPNExec.OnEvent: get confbuf"));
    int code = 404;
    QByteArray header, body;
    qint64 length = -1;
    // The result need not be tested: an answer that cannot be split leaves the code at 404 and is
    // refused just below.
    SplitVPNHttpAnswer(aHttpAnswer, code, header, body, length);
    VpnLog(QStringLiteral("vpnconf header ") + QString::fromLatin1(header), 3);
    if (code != 200) {
        VpnLog(QStringLiteral("VPNExec.OnEvent: wrong http answer=") + VpnQuoted(QString::number(code)));
        return;
    }
    // A Content-Length is required; an answer without one has -1 here and is refused like an empty
    // one.
    if (length <= 0 || body.isEmpty()) {
        VpnLog(QStringLiteral("VPNExec.OnEvent: content-length = 0"));
        return;
    }
    // With a stated length of 100, a body of 90 bytes is an incomplete download and is refused,
    // while one of 103 is cut to 100.
    if (body.size() < length) {
        VpnLog(QStringLiteral("VPNExec.OnEvent: body shorter than content-length"));
        return;
    }
    body.truncate(static_cast<qsizetype>(length));
    const QString path = FUnit.Usage.ConfigPath;
    if (path.isEmpty()) {
        VpnLog(QStringLiteral("VPNExec.OnEvent: no config path"));
        return;
    }
    // QSaveFile does not create folders, and the one of the organisation may not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QStringList dropped;
    // Filtered before it is written, so the downloaded text never lies on disk in its raw form.
    const QByteArray config = StripVPNConfig(body, &dropped);
    for (const QString &line : dropped)
        VpnLog(QStringLiteral("VPNExec.OnEvent: config line dropped, ") + line);
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failure leaves the
    // previous configuration whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(config) < 0 || !file.commit()) {
        VpnLog(QStringLiteral("VPNExec.OnEvent: not saved ") + file.errorString());
        return;
    }
    FUnit.Usage.DownloadState = 2;
    VpnLog(QStringLiteral("VPNExec.OnEvent: saved to file"));
    // May reach StartVPN, which destroys this very runner. No member may be touched after this
    // call, and OnJobEvent and VPNConfigMessage do nothing more after OnEvent either.
    ReloadVPNUsage();
    VpnLog(QStringLiteral("VPNExec.OnEvent: after realodvpn"));
}

// ---------------------------------------------------------------- the runner's thread

TVPNExecThread::TVPNExecThread(TVPNUnit &aUnit, TVPNRunSettings aSettings)
    : TThread(aUnit.Lifetime, true), FUnit(aUnit), FSettings(std::move(aSettings))
{
    NameForDebugging = QStringLiteral("vpn");
    AcquireMainLog();
}

TVPNExecThread::~TVPNExecThread()
{
    Terminate();
    // A thread that was never started has no end to wait for.
    if (Started() && !Finished())
        WaitFor();
    // Does nothing when Execute has already cleaned up, since the pid is then 0 and the descriptor
    // -1. It logs, so the main log is released only after it.
    StopProgram();
    ReleaseMainLog();
}

qint64 TVPNExecThread::Now() const
{
    // Without a clock the time stands still at 0, and the repeated "hold release" in RunManagement
    // never comes due.
    return FUnit.Env.NowMs ? FUnit.Env.NowMs() : 0;
}

void TVPNExecThread::SetvpnState(TVPNState aValue)
{
    // The thread and its owner both set the state; the atomic exchange makes sure that only a real
    // change is logged and posted.
    if (FvpnState.exchange(aValue) == aValue)
        return;
    VpnLog(QStringLiteral("TVPNExecThread.SetvpnState new value = ") + VPNStateText(aValue));
    const int index = VPNStateIndex(aValue);
    VpnLog(QStringLiteral("TVPNExecThread.SetvpnState before send status changed index=") + QString::number(index));
    PostKYTMessage(kVPNStateChangedMsg, 0, static_cast<LPARAM>(index), false);
}

bool TVPNExecThread::CheckFolders()
{
    // A folder that can already be reached makes the VPN unnecessary, so true ends the run in
    // Execute. With no path set there is nothing to test and the VPN is tried.
    if (FSettings.CheckPath.isEmpty()) {
        VpnLog(QStringLiteral("vpn:no check path"));
        return false;
    }
    if (!QFileInfo(FSettings.CheckPath).isDir()) {
        VpnLog(QStringLiteral("vpn: dir not exists"));
        return false;
    }
    VpnLog(QStringLiteral("vpn:DirExist"));
    SetvpnState(vpnFoldersAvailable);
    FUnit.FoldersAvailable = true;
    return true;
}

bool TVPNExecThread::CheckBeforeStart()
{
    QString reason;
    if (TAPDriverAvailable(FUnit, FSettings.TunDevice, reason) != 1) {
        VpnLog(QStringLiteral("gExec:execute tap needed ") + reason);
        return false;
    }
    // A VPN the organisation does not use ends the run before the program is looked for: a
    // machine without it has nothing wrong to report then.
    if (!FSettings.NotNeededReason.isEmpty()) {
        VpnLog(QStringLiteral("gExec:execute vpn not needed ") + FSettings.NotNeededReason);
        return false;
    }
    if (!VpnExecutableFile(FSettings.ProgPath)) {
        VpnLog(QStringLiteral("vpn:error:ExeNotExist ") + FSettings.ProgPath);
        return false;
    }
    if (FSettings.OrgID.isEmpty()) {
        VpnLog(QStringLiteral("gExec:execute no org_guid"));
        return false;
    }
    // Fills FHost and FPort, which StartProgram and ConnectManagement use, so this check must come
    // before both.
    if (!ParseVPNHostAndPort(FSettings.HostAndPort, FHost, FPort)) {
        VpnLog(QStringLiteral("vpn: management address refused, not on this machine: ") + FHost);
        FUnit.ProgramStatus = 8;
        return false;
    }
    return true;
}

namespace {

// The management password file next to the configuration: made by us, readable by us only.
bool WriteVpnPasswordFile(const QString &aPath, const QByteArray &aPassword)
{
    const QByteArray name = QFile::encodeName(aPath);
    ::unlink(name.constData());
    // After the unlink the file must be created anew: the mode 0600 applies only to a file open
    // creates, and O_EXCL refuses one that appeared in between, a symbolic link included.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray data = aPassword + '\n';
    // A partial write counts as failure, since openvpn would read a different password from the
    // one sent.
    const bool ok = ::write(fd, data.constData(), static_cast<size_t>(data.size())) == data.size();
    ::close(fd);
    return ok;
}

} // namespace

bool TVPNExecThread::StartProgram()
{
    const QString pwFile = QFileInfo(FSettings.ConfigPath).absolutePath() + QStringLiteral("/management.pw");
    // A new password for each run, 128 random bits from the system generator written in
    // hexadecimal.
    FPassword = QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
                QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    if (!WriteVpnPasswordFile(pwFile, FPassword)) {
        VpnLog(QStringLiteral("vpn:CreateProcess failed ") + QString::number(errno) + QLatin1Char(':') +
               QString::fromLocal8Bit(std::strerror(errno)));
        FUnit.ProgramStatus = 8;
        return false;
    }
    // Openvpn takes its options in order, so "--script-security 1" after "--config" overrides a
    // value in the file. With "--management-hold" the program waits until HandleLine sends "hold
    // release".
    const QStringList args{FSettings.ProgPath, QStringLiteral("--config"), QFileInfo(FSettings.ConfigPath).absoluteFilePath(),
                           QStringLiteral("--script-security"), QStringLiteral("1"), QStringLiteral("--management"), FHost,
                           QString::number(FPort), pwFile, QStringLiteral("--management-hold")};
    // The argument pointers point into these arrays, which must stay alive and unchanged until the
    // fork.
    std::vector<QByteArray> bytes;
    for (const QString &a : args)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    // Encoded before the fork: in the child of a process with several threads only
    // async-signal-safe calls are allowed, and allocating memory is not one.
    const QByteArray workDir = QFile::encodeName(FSettings.WorkDir);
    int pipeFds[2];
    // Both ends close by themselves at execv; the copies dup2 makes on 1 and 2 do not inherit the
    // flag, so the program keeps just those.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        FUnit.ProgramStatus = 8;
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        // The program gets an empty standard input, so it cannot wait for someone to type.
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            ::dup2(devNull, 0);
        // The child leaves through _exit, which runs no destructors and flushes no buffers copied
        // from the parent. The parent notices the exit in ProgramEnded.
        if (!workDir.isEmpty() && ::chdir(workDir.constData()) != 0)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (pid < 0) {
        const int e = errno;
        ::close(pipeFds[0]);
        VpnLog(QStringLiteral("vpn:CreateProcess failed ") + QString::number(e) + QLatin1Char(':') +
               QString::fromLocal8Bit(std::strerror(e)));
        FUnit.ProgramStatus = 8;
        return false;
    }
    ::fcntl(pipeFds[0], F_SETFL, ::fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
    // The read end does not block, so LogProgramOutput can empty it from the thread's loop without
    // waiting.
    FOutputFd = pipeFds[0];
    // From here on StopProgram or ProgramEnded must collect the child, or it stays as a zombie.
    FPid = pid;
    VpnLog(QStringLiteral("vpn:CreateProcess success pid=") + QString::number(pid));
    VpnLog(QStringLiteral("vpn:process ") + VpnQuoted(QFileInfo(FSettings.ProgPath).fileName()) + QStringLiteral(" found = True"));
    return true;
}

// Must be called regularly while the program runs: a full pipe would block openvpn in its own
// write.
void TVPNExecThread::LogProgramOutput()
{
    if (FOutputFd < 0)
        return;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(FOutputFd, chunk, sizeof chunk);
        // Zero means the program closed its end, a negative value mostly that nothing is waiting
        // now; what was read so far is logged either way.
        if (n <= 0)
            break;
        FOutput.append(chunk, n);
    }
    qsizetype nl;
    // Only whole lines are logged; "ab\ncd" logs "ab" and keeps "cd" until the rest arrives.
    while ((nl = FOutput.indexOf('\n')) >= 0) {
        VpnLog(QStringLiteral("openvpn: ") + QString::fromLocal8Bit(FOutput.left(nl)).trimmed());
        FOutput.remove(0, nl + 1);
    }
    // A program that never ends its line does not grow the buffer without end.
    if (FOutput.size() > 65536) {
        VpnLog(QStringLiteral("openvpn: ") + QString::fromLocal8Bit(FOutput.left(4096)));
        FOutput.clear();
    }
}

bool TVPNExecThread::ProgramEnded()
{
    const pid_t pid = static_cast<pid_t>(FPid.load());
    if (pid <= 0)
        return true;
    int status = 0;
    // Does not wait. A child that ended is collected here and its pid cleared, because the system
    // may give the number to another process that StopProgram would then signal.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
        FPid = 0;
        return true;
    }
    return false;
}

void TVPNExecThread::StopProgram()
{
    const pid_t pid = static_cast<pid_t>(FPid.load());
    if (pid > 0) {
        int result = ::kill(pid, SIGTERM);
        const int e = errno;
        bool gone = false;
        // Sixty checks 50 ms apart give the program about 3 seconds to close its tunnel after
        // SIGTERM.
        for (int i = 0; i < 60 && !gone; ++i) {
            int status = 0;
            gone = ::waitpid(pid, &status, WNOHANG) == pid;
            if (!gone)
                ::usleep(50000);
        }
        if (!gone) {
            // SIGKILL cannot be ignored, so the waiting call below comes to an end.
            result = ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        VpnLog(QStringLiteral("TVPNExecThread.Execute after terminate process result=") + QString::number(result) +
               QStringLiteral(" lasterror=") + (result == 0 ? QString() : QString::fromLocal8Bit(std::strerror(e))));
        FPid = 0;
    }
    // Once more after the program has ended and before the pipe closes, so its last messages reach
    // the log.
    LogProgramOutput();
    if (FOutputFd >= 0) {
        ::close(FOutputFd);
        FOutputFd = -1;
    }
}

void TVPNExecThread::SendCommand(TIdTCPClient &aClient, const QByteArray &aCommand, bool aSecret)
{
    // The password goes through here too, so a secret command is logged as stars.
    VpnLog(QStringLiteral("vpns:") + (aSecret ? QStringLiteral("***") : QString::fromLatin1(aCommand)));
    aClient.Write(aCommand + '\n');
}

bool TVPNExecThread::ConnectManagement(TIdTCPClient &aClient)
{
    VpnLog(QStringLiteral("vpn:Connecting"));
    // The program was only just started and may not listen yet, so up to five attempts are made
    // with a second between them. An error while sending the first commands also counts as a
    // failed attempt.
    for (int attempt = 0; attempt < 5 && !Terminated(); ++attempt) {
        SetvpnState(vpnConnect);
        FRemembered = Now();
        try {
            aClient.Connect(FHost, FPort);
            // The password first: the program asks for it before anything else.
            SendCommand(aClient, FPassword, true);
            // Asks for a ">STATE" line at every later change, which HandleLine acts on; the next
            // command asks for the present state.
            SendCommand(aClient, "state on");
            SendCommand(aClient, "state");
            return true;
        } catch (const std::exception &e) {
            VpnLog(QStringLiteral("vpn:") + QString::fromUtf8(e.what()) +
                   QStringLiteral(" when connecting to host=%1,port=%2").arg(FHost).arg(FPort));
            SleepUnlessTerminated(1000);
        }
        // A program that ended meanwhile will never answer.
        LogProgramOutput();
        if (ProgramEnded()) {
            VpnLog(QStringLiteral("vpn: programm stopped process running = False"));
            return false;
        }
    }
    if (Terminated())
        return false;
    // Reached only when every attempt failed. Execute keeps this state at the end instead of
    // changing it to vpnSuspended.
    SetvpnState(vpnFailed);
    for (int i = 0; i < 10 && !Terminated(); ++i)
        SleepUnlessTerminated(100);
    VpnLog(QStringLiteral("vpn:Connect failed "));
    FUnit.ProgramStatus = 8;
    return false;
}

// False ends the run; lines of no interest are logged and give true.
bool TVPNExecThread::HandleLine(TIdTCPClient &aClient, const QByteArray &aLine)
{
    VpnLog(QStringLiteral("vpn:") + QString::fromLatin1(aLine));
    // A line such as ">STATE:1,CONNECTED,SUCCESS" means the tunnel is up. With ERROR in it the
    // tunnel came up with a fault, and the run ends in a state that Execute preserves.
    if (aLine.startsWith(">STATE") && aLine.contains("CONNECTED")) {
        if (aLine.contains("ERROR")) {
            VpnLog(QStringLiteral("vpn: connected but some error occured"));
            SetvpnState(vpnNeedTryToReconnect);
            PostKYTMessage(kVPNErrorMsg, 0, 0, false);
            return false;
        }
        SetvpnState(vpnOnConnected);
    } else if (aLine.contains(">HOLD:Waiting for hold release")) {
        SetvpnState(vpnOnHold);
        // Restarts the 30-second count, so RunManagement does not repeat the command too early.
        FRemembered = Now();
        SendCommand(aClient, "hold release");
    } else if (aLine.contains("TCP_CONNECT")) {
        SetvpnState(vpnConnect);
    }
    return true;
}

void TVPNExecThread::RunManagement()
{
    TIdTCPClient client;
    client.ConnectTimeout = 3000;
    // Each turn empties the program's output, checks that it still runs, connects if needed and
    // reads at most one line. A lost connection is made again as long as the program lives.
    while (!Terminated()) {
        LogProgramOutput();
        if (ProgramEnded()) {
            VpnLog(QStringLiteral("vpn: programm stopped process running = False"));
            break;
        }
        if (!client.Connected()) {
            if (!ConnectManagement(client))
                break;
            continue;
        }
        try {
            QByteArray line;
            try {
                // The short wait of 100 ms brings the loop back often enough to see a stop request
                // and to keep the output pipe from filling.
                line = client.ReadLn("\n", 100, 65536);
            } catch (const ESocketReadTimeout &) {
                // Still not connected 30 seconds after the last attempt or release: the command is
                // sent again in case the program is holding. Once connected, silence is normal.
                if (vpnState() != vpnOnConnected && Now() - FRemembered > 30000) {
                    SendCommand(client, "hold release");
                    FRemembered = Now();
                }
                continue;
            }
            if (!HandleLine(client, line))
                break;
        } catch (const std::exception &e) {
            VpnLog(QStringLiteral("vpn:") + QString::fromUtf8(e.what()));
            // Keeps an error that repeats at once from turning the loop into a busy one.
            SleepUnlessTerminated(100);
        }
    }
    client.Disconnect();
}

void TVPNExecThread::Execute()
{
    SetvpnState(vpnConnect);
    VpnLog(QStringLiteral("vpn:Start"));
    VpnLog(QStringLiteral("vpn:checking path..."));
    // Nothing has been started yet, so there is nothing to stop, and the state stays at
    // vpnFoldersAvailable.
    if (CheckFolders())
        return;
    FRemembered = Now();
    SetvpnState(vpnWaitingTAPInstaller);
    SetvpnState(vpnConnect);
    bool started = false;
    try {
        // The order matters: the checks fill the address StartProgram uses, and a stop requested
        // while they ran prevents the fork.
        if (CheckBeforeStart() && !Terminated() && StartProgram()) {
            started = true;
            RunManagement();
        }
    } catch (...) {
        LogException(QStringLiteral("vpn:"), std::current_exception());
    }
    // Runs after an exception and after a failed start as well, so no child or descriptor is left
    // behind.
    StopProgram();
    const TVPNState state = vpnState();
    // These three states tell why the run failed and are kept. Any other becomes vpnSuspended;
    // otherwise a program that died while connected would still make IsVPNActive true.
    if (state != vpnNeedTryToReconnect && state != vpnFailed && state != vpnIpConflict)
        SetvpnState(vpnSuspended);
    VpnLog(QStringLiteral("TVPNExecThread.Execute end vpnState = %1 programState=%2")
               .arg(VPNStateText(vpnState()), VPNProgramStatusText(FUnit.ProgramStatus)));
    if (started)
        VpnLog(QStringLiteral("TVPNExecThread.Execute end process running = False"));
}
