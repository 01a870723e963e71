#include "SDK/AppPaths.h"

#include "platform/IniFile.h"
#include "platform/SysUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

// The organisation element id and the version of this build come from the build
// description; the values below serve builds that do not give them.
#ifndef KYT_ONE_ORG_ELEMENT_ID
#define KYT_ONE_ORG_ELEMENT_ID 1
#endif
#ifndef KYT_VERSION_MAJOR
#define KYT_VERSION_MAJOR 0
#endif
#ifndef KYT_VERSION_MINOR
#define KYT_VERSION_MINOR 0
#endif
#ifndef KYT_VERSION_RELEASE
#define KYT_VERSION_RELEASE 0
#endif
#ifndef KYT_VERSION_BUILD
#define KYT_VERSION_BUILD 0
#endif

const Integer OneOrgBuildElementID = KYT_ONE_ORG_ELEMENT_ID;

std::atomic<Integer> OneOrgElementID{0};
std::atomic<Integer> OneOrgCatalogID{0};

namespace {

std::mutex gParamsLock;
bool gParamsSet = false;
QStringList gParams;

std::mutex gGlobalsLock;
QString gProfileIniFileName;
TGUID gCurrentUserGUID;

const QString kIniName = QStringLiteral("kyt-center.ini");

} // namespace

// ---------------------------------------------------------------- command line and files

QStringList CommandLineParams()
{
    std::lock_guard<std::mutex> g(gParamsLock);
    if (gParamsSet)
        return gParams;
    QStringList args = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
    if (!args.isEmpty())
        args.removeFirst();
    return args;
}

void SetCommandLineParams(const QStringList &aParams)
{
    std::lock_guard<std::mutex> g(gParamsLock);
    gParams = aParams;
    gParamsSet = true;
}

bool GetCmdLineParam(const QString &aSwitch, QString &aValue)
{
    aValue.clear();
    const QString name = aSwitch.endsWith(QLatin1Char(' ')) ? aSwitch.left(aSwitch.size() - 1) : aSwitch;
    const QStringList params = CommandLineParams();
    for (int i = params.size() - 1; i >= 0; --i) {
        const QString &p = params[i];
        if (!p.startsWith(name, Qt::CaseInsensitive))
            continue;
        // At most one character after the name: no value.
        if (p.size() <= name.size() + 1)
            return false;
        aValue = p.mid(name.size());
        if (aValue.startsWith(QLatin1Char('=')))
            aValue.remove(0, 1);
        return true;
    }
    return false;
}

bool HasCmdLineParam(const QString &aSwitch)
{
    const QString s = aSwitch.trimmed();
    for (const QString &p : CommandLineParams())
        if (p.compare(s, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString GetCommandLineParams()
{
    QString r;
    for (const QString &p : CommandLineParams())
        r += p + QLatin1Char(' ');
    return r;
}

QString AddBackslash(const QString &aPath)
{
    if (aPath.isEmpty() || aPath.endsWith(QLatin1Char('/')))
        return aPath;
    return aPath + QLatin1Char('/');
}

QString GetDataDir()
{
    QString value;
    if (GetCmdLineParam(QStringLiteral("-DBPATH "), value) && QFileInfo(value).isDir())
        return AddBackslash(QDir(value).absolutePath());
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return AddBackslash(appDir);
}

QString GetUserDataDir(const QString &aSubPath, bool aNoUserFolder)
{
    QString path = GetDataDir() + aSubPath;
    if (OneOrgElementID != 0) {
        if (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        return QStringLiteral("%1_%2_%3/").arg(path, QString::number(OneOrgCatalogID.load()), QString::number(OneOrgElementID.load()));
    }
    if (!aNoUserFolder && HasCurrentUserGUID()) {
        Integer elementID, catalogID;
        ElementGUIDToIDs(CurrentUserGUID(), elementID, catalogID);
        path += QStringLiteral("g%1/").arg(elementID);
    }
    return path;
}

QString GetIniFileName()
{
    QString value;
    if (GetCmdLineParam(QStringLiteral("-INIPATH "), value)) {
        const QFileInfo fi(value);
        if (fi.isFile())
            return fi.absoluteFilePath();
        const QString folder = AddBackslash(fi.isDir() ? fi.absoluteFilePath() : fi.absolutePath());
        if (QFileInfo(folder + kIniName).isFile())
            return folder + kIniName;
    }
    return GetDataDir() + kIniName;
}

QString GetCommonConnectIniPath()
{
    const QString ini = GetIniFileName();
    const QString common = AddBackslash(QFileInfo(ini).absolutePath()) + QStringLiteral("common_connect.ini");
    return QFileInfo(common).isFile() ? common : ini;
}

bool CheckFolderAccess(const QString &aFolder, QString &aErrorText)
{
    aErrorText.clear();
    const QString fileName = AddBackslash(aFolder) + QStringLiteral("temp.$$$");
    bool ok = false;
    {
        QFile f(fileName);
        if (!f.open(QIODevice::Append) || f.write("temp\n") != 5 || !f.flush()) {
            aErrorText = QStringLiteral("У Вас нет прав на запись в файл");
        } else {
            f.close();
            QFile r(fileName);
            if (!r.open(QIODevice::ReadOnly) || r.readLine().isEmpty())
                aErrorText = QStringLiteral("У Вас нет прав на чтение из файла");
            else
                ok = true;
        }
    }
    QFile::remove(fileName);
    return ok;
}

QString GetFinalFileName(const QString &aPath)
{
    const QFileInfo fi(aPath);
    if (!fi.isFile() || fi.size() == 0)
        return aPath;
    const QString real = fi.canonicalFilePath();
    return real.isEmpty() ? aPath : real;
}

bool IsLocalDrivePath(const QString &aPath)
{
    // File system types of network shares (statfs magic numbers). FUSE mounts can be
    // either local or remote and count as local.
    static const unsigned long kNetworkTypes[] = {
        0x6969,     // NFS
        0x517B,     // SMB
        0xFF534D42, // CIFS
        0xFE534D42, // SMB2
        0x73757245, // Coda
        0x5346414F, // AFS
        0x564C,     // NCP
        0x01021997, // 9P
        0x00C36400, // Ceph
    };
    QFileInfo fi(QDir::cleanPath(QDir(aPath).absolutePath()));
    while (!fi.exists()) {
        const QString parent = fi.absolutePath();
        if (parent == fi.absoluteFilePath())
            return false;
        fi = QFileInfo(parent);
    }
    struct statfs st;
    if (::statfs(QFile::encodeName(fi.absoluteFilePath()).constData(), &st) != 0)
        return false;
    for (unsigned long t : kNetworkTypes)
        if (static_cast<unsigned long>(static_cast<unsigned int>(st.f_type)) == t)
            return false;
    return true;
}

QString ProfileIniFileName()
{
    std::lock_guard<std::mutex> g(gGlobalsLock);
    return gProfileIniFileName;
}

void SetProfileIniFileName(const QString &aFileName)
{
    std::lock_guard<std::mutex> g(gGlobalsLock);
    gProfileIniFileName = aFileName;
}

// ---------------------------------------------------------------- element keys and the organisation

TGUID MakeElementGUID(Integer aElementID, Integer aCatalogID)
{
    TGUID r;
    const auto id = static_cast<Cardinal>(aElementID);
    for (int i = 0; i < 4; ++i)
        r.Bytes[static_cast<size_t>(i)] = static_cast<Byte>(id >> (8 * i));
    r.Bytes[15] = static_cast<Byte>(aCatalogID);
    return r;
}

bool ElementGUIDToIDs(const TGUID &aKey, Integer &aElementID, Integer &aCatalogID)
{
    Cardinal id = 0;
    for (int i = 0; i < 4; ++i)
        id |= static_cast<Cardinal>(aKey.Bytes[static_cast<size_t>(i)]) << (8 * i);
    aElementID = static_cast<Integer>(id);
    aCatalogID = aKey.Bytes[15];
    return aElementID != 0 && aKey.Bytes[4] == 0 && aKey.Bytes[5] == 0 && aKey.Bytes[6] == 0 && aKey.Bytes[7] == 0;
}

bool IsEmptyGUID(const TGUID &aKey)
{
    return aKey == TGUID();
}

bool IsEqualGUIDs(const TGUID &aA, const TGUID &aB)
{
    return aA == aB;
}

QString GUIDToHex(const TGUID &aKey)
{
    return StrToHex(QByteArray(reinterpret_cast<const char *>(aKey.Bytes.data()), static_cast<int>(aKey.Bytes.size())));
}

TGUID HexToGUID(const QString &aText)
{
    TGUID r;
    if (aText.size() != 32)
        return r;
    const std::optional<QByteArray> bytes = HexToStr(aText);
    if (!bytes || bytes->size() != 16)
        return r;
    for (int i = 0; i < 16; ++i)
        r.Bytes[static_cast<size_t>(i)] = static_cast<Byte>(bytes->at(i));
    return r;
}

TGUID CurrentUserGUID()
{
    std::lock_guard<std::mutex> g(gGlobalsLock);
    return gCurrentUserGUID;
}

void SetCurrentUserGUID(const TGUID &aKey)
{
    std::lock_guard<std::mutex> g(gGlobalsLock);
    gCurrentUserGUID = aKey;
}

bool IsOneOrgBuild()
{
    OneOrgElementID = OneOrgBuildElementID;
    OneOrgCatalogID = OneOrgBuildCatalogID;
    SetCurrentUserGUID(MakeElementGUID(OneOrgBuildElementID, OneOrgBuildCatalogID));
    return true;
}

bool HasCurrentUserGUID()
{
    const TGUID key = CurrentUserGUID();
    Integer elementID, catalogID;
    ElementGUIDToIDs(key, elementID, catalogID);
    return !IsEmptyGUID(key) && elementID != 0;
}

// ---------------------------------------------------------------- time

namespace {

constexpr UInt64 kBiasLifetimeMs = 600000;

// A refresh racing another one only repeats the reading.
std::atomic<double> gBias{0};
std::atomic<UInt64> gBiasTick{0};
std::atomic<bool> gBiasValid{false};

// The system's bias in days at the current moment (UTC = local + bias).
bool ReadSystemBias(double &aBias)
{
    ::tzset(); // the zone may have changed since the last reading
    const time_t now = static_cast<time_t>(GetUTCUnixNow());
    struct tm local;
    if (!::localtime_r(&now, &local))
        return false;
    aBias = -static_cast<double>(local.tm_gmtoff) / SecsPerDay;
    return true;
}

// The zone's standard bias in seconds (daylight saving left out).
Int64 StandardBiasSeconds()
{
    ::tzset();
    return static_cast<Int64>(::timezone);
}

Int64 BiasSeconds()
{
    return std::llround(GetTimeZoneBias() * SecsPerDay);
}

int YearOf(TDateTime aDT)
{
    int y, m, d;
    DecodeDate(aDT, y, m, d);
    return y;
}

} // namespace

Int64 GetUTCUnixNow()
{
    return DateTimeToUnix(NowUTC());
}

double GetTimeZoneBias()
{
    const UInt64 now = GetTickCount64();
    if (gBiasValid && now - gBiasTick <= kBiasLifetimeMs)
        return gBias;
    double bias = 0;
    const bool ok = ReadSystemBias(bias);
    gBias = ok ? bias : 0;
    gBiasTick = now;
    gBiasValid = ok;
    return gBias;
}

Int64 LocalUnixToUTC(Int64 aLocalSeconds)
{
    return aLocalSeconds + BiasSeconds();
}

TDateTime UTCUnixToLocalDateTime(Int64 aUTCSeconds)
{
    return UnixToDateTime(aUTCSeconds) - GetTimeZoneBias();
}

Int64 LocalDateTimeToUTCUnix(TDateTime aDateTime)
{
    return DateTimeToUnix(aDateTime + GetTimeZoneBias());
}

Int64 UnixLocalToUTCStd(Int64 aSeconds)
{
    return aSeconds + StandardBiasSeconds();
}

Int64 UnixUTCToLocalStd(Int64 aSeconds)
{
    return aSeconds - StandardBiasSeconds();
}

bool IsSameLocalDate(Int64 aUTCA, Int64 aUTCB)
{
    return std::floor(UTCUnixToLocalDateTime(aUTCA)) == std::floor(UTCUnixToLocalDateTime(aUTCB));
}

QString DateTimeToFriendlyText(TDateTime aDateTime, bool aDateOnly)
{
    const TDateTime now = Now();
    const double today = std::floor(now);
    const double day = std::floor(aDateTime);
    if (day == today)
        return aDateOnly ? QStringLiteral("Сегодня") : FormatDateTime(QStringLiteral("hh:nn"), aDateTime);
    if (day == today - 1)
        return aDateOnly ? QStringLiteral("Вчера") : FormatDateTime(QStringLiteral("Вчера hh:nn"), aDateTime);
    if (YearOf(aDateTime) == YearOf(now))
        return FormatDateTime(aDateOnly ? QStringLiteral("dd.mm") : QStringLiteral("dd.mm  hh:nn"), aDateTime);
    return FormatDateTime(aDateOnly ? QStringLiteral("dd.mm.yy") : QStringLiteral("dd.mm.yy  hh:nn"), aDateTime);
}

QString UnixToFriendlyDate(Int64 aUTCSeconds)
{
    const TDateTime local = UTCUnixToLocalDateTime(aUTCSeconds);
    const TDateTime now = Now();
    if (std::floor(local) == std::floor(now))
        return QStringLiteral("Сегодня");
    if (YearOf(local) == YearOf(now))
        return FormatDateTime(QStringLiteral("dd.mm"), local);
    return FormatDateTime(QStringLiteral("dd.mm.yy"), local);
}

// ---------------------------------------------------------------- text and numbers

QString StrToHex(const QByteArray &aBytes)
{
    return QString::fromLatin1(aBytes.toHex().toUpper());
}

std::optional<QByteArray> HexToStr(const QString &aText)
{
    auto digit = [](QChar c) -> int {
        const ushort u = c.unicode();
        if (u >= '0' && u <= '9')
            return u - '0';
        if (u >= 'A' && u <= 'F')
            return u - 'A' + 10;
        if (u >= 'a' && u <= 'f')
            return u - 'a' + 10;
        return -1;
    };
    QByteArray r;
    r.reserve(aText.size() / 2);
    for (int i = 0; i + 1 < aText.size(); i += 2) {
        const int hi = digit(aText[i]);
        const int lo = digit(aText[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        r.append(static_cast<char>(hi * 16 + lo));
    }
    return r;
}

QString MakeCellName(Integer aColumn, Integer aRow)
{
    QString letters;
    for (Int64 c = aColumn; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(static_cast<ushort>('A' + (c - 1) % 26)));
    return letters + QString::number(aRow);
}

void ParseCellName(const QString &aText, Integer &aColumn, Integer &aRow)
{
    // Wraps like the 32-bit arithmetic it stands for; a text that long is no cell name.
    Cardinal column = 0;
    aRow = 0;
    for (int i = 0; i < aText.size(); ++i) {
        const QChar c = aText[i];
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) {
            column = column * 26 + (c.unicode() - 64);
            continue;
        }
        if (c == QLatin1Char('#') || c == QChar(0x2116))
            continue;
        int j = i;
        while (j < aText.size() && aText[j] >= QLatin1Char('0') && aText[j] <= QLatin1Char('9'))
            ++j;
        Integer row = 0;
        if (j > i && TryStrToInt(aText.mid(i, j - i), row))
            aRow = row;
        break;
    }
    aColumn = static_cast<Integer>(column);
}

QString IfEmptyStr(const QString &aText, const QString &aAlternative)
{
    return aText.isEmpty() ? aAlternative : aText;
}

QString AddProductAppTag()
{
    return QStringLiteral("darvo");
}

QString GetServiceSiteUrl(const QString &aSectionKey)
{
    QString site = QStringLiteral("network");
    if (aSectionKey == QLatin1String("realty") || aSectionKey == QLatin1String("zol") || aSectionKey == QLatin1String("bond")
        || aSectionKey == QLatin1String("stock") || aSectionKey == QLatin1String("debt"))
        site = aSectionKey;
    else if (aSectionKey == QLatin1String("bill") || aSectionKey == QLatin1String("repo") || aSectionKey == QLatin1String("valute"))
        site = QStringLiteral("bill");
    try {
        TIniFile ini(GetIniFileName());
        return ini.ReadString(QStringLiteral("ServiceSites"), site, QString());
    } catch (...) {
        return QString();
    }
}

// ---------------------------------------------------------------- versions, processes, disk

void GetFileVersionNumbers(const QString &aFileName, Word &aMajor, Word &aMinor, Word &aRelease, Word &aBuild)
{
    aMajor = aMinor = aRelease = aBuild = 0;
    if (!QCoreApplication::instance())
        return;
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString file = QFileInfo(aFileName).canonicalFilePath();
    if (file.isEmpty() || file != own)
        return;
    aMajor = KYT_VERSION_MAJOR;
    aMinor = KYT_VERSION_MINOR;
    aRelease = KYT_VERSION_RELEASE;
    aBuild = KYT_VERSION_BUILD;
}

QString GetFileVersionText(const QString &aFileName)
{
    Word major, minor, release, build;
    GetFileVersionNumbers(aFileName, major, minor, release, build);
    return QStringLiteral("v.%1.%2.%3.%4").arg(major).arg(minor).arg(release).arg(build);
}

Word GetAppBuildNumber()
{
    return KYT_VERSION_BUILD;
}

namespace {

QString ReadLink(const QString &aPath)
{
    QString target = QFile::symLinkTarget(aPath);
    const QLatin1String deleted(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}

// The executable of a process: its program file when we may see it, else its first
// command-line argument.
QString ProcessExecutable(const QString &aPid)
{
    QString exe = ReadLink(QStringLiteral("/proc/") + aPid + QStringLiteral("/exe"));
    if (!exe.isEmpty())
        return exe;
    QFile cmd(QStringLiteral("/proc/") + aPid + QStringLiteral("/cmdline"));
    if (!cmd.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray line = cmd.read(4096);
    return QFile::decodeName(line.left(line.indexOf('\0')));
}

bool SameExecutable(const QString &aExecutable, const QString &aName)
{
    if (aExecutable.isEmpty())
        return false;
    return aExecutable.compare(aName, Qt::CaseInsensitive) == 0
        || QFileInfo(aExecutable).fileName().compare(aName, Qt::CaseInsensitive) == 0;
}

// Process ids whose executable matches the name.
QList<pid_t> FindProcesses(const QString &aName)
{
    QList<pid_t> r;
    if (aName.isEmpty())
        return r;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        bool ok = false;
        const int pid = e.toInt(&ok);
        if (ok && pid > 0 && SameExecutable(ProcessExecutable(e), aName))
            r << static_cast<pid_t>(pid);
    }
    return r;
}

} // namespace

bool IsProcessRunning(const QString &aName)
{
    return !FindProcesses(aName).isEmpty();
}

bool KillProcessByName(const QString &aName)
{
    bool result = false;
    for (pid_t pid : FindProcesses(aName))
        result = ::kill(pid, SIGKILL) == 0;
    return result;
}

Int64 GetDiskFreeSpaceWMI(const QString &aPath)
{
    struct statvfs st;
    if (::statvfs(QFile::encodeName(aPath).constData(), &st) != 0) {
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR)
            return 0;
        throw Exception(QStringLiteral("Cannot read the free space of \"%1\": %2").arg(aPath, QString::fromLocal8Bit(std::strerror(code))));
    }
    return static_cast<Int64>(st.f_bavail) * static_cast<Int64>(st.f_frsize);
}

// ---------------------------------------------------------------- session password

namespace {

std::mutex gMachineIdLock;
QStringList gMachineIdFiles;

QStringList MachineIdFiles()
{
    std::lock_guard<std::mutex> g(gMachineIdLock);
    if (!gMachineIdFiles.isEmpty())
        return gMachineIdFiles;
    return {QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")};
}

// The first 32 bits of a machine id (hex digits), as the volume serial number stood for
// the machine; false with an error code when the file cannot be read or holds no id.
bool ReadMachineSerial(const QString &aFile, Cardinal &aSerial, int &aError)
{
    const int fd = ::open(QFile::encodeName(aFile).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        aError = errno;
        return false;
    }
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    aError = n < 0 ? errno : EINVAL;
    ::close(fd);
    if (n < 8)
        return false;
    bool ok = false;
    aSerial = QByteArray(buf, 8).toUInt(&ok, 16);
    for (int i = 0; ok && i < 8; ++i)
        ok = std::isxdigit(static_cast<unsigned char>(buf[i]));
    return ok;
}

} // namespace

void SetMachineIdFiles(const QStringList &aFiles)
{
    std::lock_guard<std::mutex> g(gMachineIdLock);
    gMachineIdFiles = aFiles;
}

QByteArray GetMachineKey()
{
    int error = -1;
    for (const QString &file : MachineIdFiles()) {
        Cardinal serial = 0;
        if (!ReadMachineSerial(file, serial, error))
            continue;
        QByteArray half = QByteArray::number(serial);
        half.append(16 - half.size(), '\0');
        return half + half;
    }
    throw Exception(QStringLiteral("Не удалось получить информацию. Ошибка ") + QString::number(error));
}

QByteArray GetKYTPWD(const QString &aPassword, const QByteArray &aStoredValue)
{
    Q_UNUSED(aPassword);
    QByteArray key = GetMachineKey();
    QByteArray value = aStoredValue;
    const int size = std::max(key.size(), value.size());
    key.append(size - key.size(), '\0');
    value.append(size - value.size(), '\0');
    QByteArray r(size, '\0');
    for (int i = 0; i < size; ++i)
        r[i] = static_cast<char>(key[i] ^ value[i]);
    return r;
}
