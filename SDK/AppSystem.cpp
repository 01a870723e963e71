/*
 * Answers questions about the running system: the program's own version, processes by name, free
 * disk space and a key derived from the machine id. Process lookups read /proc, and both the
 * running test and the kill go through FindProcesses. GetKYTPWD builds on GetMachineKey, which
 * takes the first listed file that holds a usable id. The one piece of shared state is the list of
 * those files, guarded by its own mutex.
 */
#include "SDK/AppSystem.h"

#include "platform/SysUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

// The version of this build comes from the build description; the values below serve
// builds that do not give it.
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

// ---------------------------------------------------------------- versions, processes, disk

void GetFileVersionNumbers(const QString &aFileName, Word &aMajor, Word &aMinor, Word &aRelease, Word &aBuild)
{
    // Zeroed first, so that each early return leaves all four numbers defined.
    aMajor = aMinor = aRelease = aBuild = 0;
    if (!QCoreApplication::instance())
        return;
    // Both paths are made canonical, so a link or a relative path to the program still counts as
    // the program itself.
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString file = QFileInfo(aFileName).canonicalFilePath();
    // A missing file has an empty canonical path; the separate test keeps it from matching if the
    // program's own path is empty too.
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
    // Needs no application object, unlike GetFileVersionNumbers, which gives zeros without one.
    return KYT_VERSION_BUILD;
}

namespace {

QString ReadLink(const QString &aPath)
{
    QString target = QFile::symLinkTarget(aPath);
    // Linux adds this suffix to the link once the program file has been removed or replaced; left
    // in place, it would keep a process that is still running from matching its name.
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
    // The arguments are separated by zero bytes, so the text before the first one is the program
    // as it was started. Kernel threads have an empty command line and so match no name.
    const QByteArray line = cmd.read(4096);
    return QFile::decodeName(line.left(line.indexOf('\0')));
}

bool SameExecutable(const QString &aExecutable, const QString &aName)
{
    if (aExecutable.isEmpty())
        return false;
    // aName may be a full path or a bare file name; part of a name does not match.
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
        // /proc also holds folders that are no processes, such as "sys"; their names fail the
        // conversion and are skipped.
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
    // SIGKILL cannot be caught, so the process gets no chance to save anything. Success means that
    // the signal was sent, not that the process has already gone.
    for (pid_t pid : FindProcesses(aName))
        result = ::kill(pid, SIGKILL) == 0;
    return result;
}

Int64 GetDiskFreeSpaceWMI(const QString &aPath)
{
    struct statvfs st;
    if (::statvfs(QFile::encodeName(aPath).constData(), &st) != 0) {
        // Saved at once, because later library calls may change errno before the message is built.
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR)
            return 0;
        throw Exception(QStringLiteral("Cannot read the free space of \"%1\": %2").arg(aPath, QString::fromLocal8Bit(std::strerror(code))));
    }
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Both are widened
    // before multiplying: 2000000 blocks of 4096 bytes are 8192000000 bytes, too many for 32 bits.
    return static_cast<Int64>(st.f_bavail) * static_cast<Int64>(st.f_frsize);
}

// ---------------------------------------------------------------- session password

namespace {

std::mutex gMachineIdLock;
QStringList gMachineIdFiles; // static: test hook (where the machine id is read from)

QStringList MachineIdFiles()
{
    std::lock_guard<std::mutex> g(gMachineIdLock);
    // An empty list means that no replacement is set, so the system's own files are used.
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
    // Taken before close, which may change errno. EINVAL stands ready for a file that could be
    // read but is too short or not hexadecimal.
    aError = n < 0 ? errno : EINVAL;
    ::close(fd);
    if (n < 8)
        return false;
    bool ok = false;
    aSerial = QByteArray(buf, 8).toUInt(&ok, 16);
    // toUInt alone would accept a prefix: "0x12abcd" converts in base 16, but the "x" is refused
    // here. The cast keeps isxdigit defined for bytes above 127.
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
    // The first usable file wins; if none is, the exception carries the error of the last one
    // tried.
    for (const QString &file : MachineIdFiles()) {
        Cardinal serial = 0;
        if (!ReadMachineSerial(file, serial, error))
            continue;
        // An id starting "0000abcd" gives 43981, five digits and eleven zero bytes. The largest
        // value, 4294967295, has ten digits, so the padding length stays positive.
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
    // The result is as long as the longer input, so at least the 32 bytes of the key. It may
    // contain zero bytes, so its length must come from the array and not from a terminator.
    const int size = std::max(key.size(), value.size());
    key.append(size - key.size(), '\0');
    value.append(size - value.size(), '\0');
    QByteArray r(size, '\0');
    for (int i = 0; i < size; ++i)
        r[i] = static_cast<char>(key[i] ^ value[i]);
    return r;
}
