/*
 * Works out the program's folders and settings files from the command line, turns element ids into
 * 16-byte keys and back, and holds a few text helpers. Path lookups start from CommandLineParams:
 * a switch may name the data folder, and the user folders and the default settings file are built
 * on it. The organisation ids, the user key and the profile file name live in the installed
 * foundation set, so their getters give empty or zero answers without one, while the setters
 * require one. The ids must be stored before GetUserDataDir is called, because they change the
 * folder it names.
 */
#include "SDK/AppPaths.h"

#include "SDK/SDKServices.h"
#include "SDK/TextUtils.h"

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
#include <optional>

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

// The organisation element id of this build comes from the build description; the value
// below serves builds that do not give one.
#ifndef KYT_ONE_ORG_ELEMENT_ID
#define KYT_ONE_ORG_ELEMENT_ID 1
#endif

// The extern declaration in the header gives this constant external linkage; without it a const at
// namespace scope would be visible in this source file alone.
const Integer OneOrgBuildElementID = KYT_ONE_ORG_ELEMENT_ID;

namespace {

std::mutex gParamsLock;
// The command line as a test gives it (SetCommandLineParams); none: the process's own.
std::optional<QStringList> gParams; // static: test hook


const QString kIniName = QStringLiteral("kyt-center.ini");

} // namespace

// ---------------------------------------------------------------- command line and files

QStringList CommandLineParams()
{
    // The list is copied out under the lock, so a caller can go on walking its copy while
    // SetCommandLineParams puts another in place.
    std::lock_guard<std::mutex> g(gParamsLock);
    // An empty list that was set still counts as a replacement, because the optional is tested and
    // not the list.
    if (gParams)
        return *gParams;
    QStringList args = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
    if (!args.isEmpty())
        args.removeFirst();
    return args;
}

void SetCommandLineParams(const QStringList &aParams)
{
    std::lock_guard<std::mutex> g(gParamsLock);
    gParams = aParams;
}

bool GetCmdLineParam(const QString &aSwitch, QString &aValue)
{
    aValue.clear();
    const QString name = aSwitch.endsWith(QLatin1Char(' ')) ? aSwitch.left(aSwitch.size() - 1) : aSwitch;
    const QStringList params = CommandLineParams();
    // The last matching parameter decides even when it has no value: with "-DBPATH=/a" followed by
    // "-DBPATH", the search stops at the second one and returns false.
    for (int i = params.size() - 1; i >= 0; --i) {
        const QString &p = params[i];
        if (!p.startsWith(name, Qt::CaseInsensitive))
            continue;
        // At most one character after the name: no value.
        if (p.size() <= name.size() + 1)
            return false;
        // For the name "-DBPATH", both "-DBPATH=/srv/x" and "-DBPATH/srv/x" give "/srv/x".
        aValue = p.mid(name.size());
        if (aValue.startsWith(QLatin1Char('=')))
            aValue.remove(0, 1);
        return true;
    }
    return false;
}

// Compares whole parameters, so "-X=1" does not count as "-X" here, although GetCmdLineParam would
// accept it as that switch.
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
    // A relative folder is resolved against the current directory. A value that names no existing
    // folder is ignored without an error, and the program's own folder is used.
    if (GetCmdLineParam(QStringLiteral("-DBPATH "), value) && QFileInfo(value).isDir())
        return AddBackslash(QDir(value).absolutePath());
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return AddBackslash(appDir);
}

QString GetUserDataDir(const QString &aSubPath, bool aNoUserFolder)
{
    QString path = GetDataDir() + aSubPath;
    if (OneOrgElementID() != 0) {
        // With the data folder "/data/", aSubPath "users/", catalogue 4 and element 1, the path
        // "/data/users/" loses its slash and becomes "/data/users_4_1/". aNoUserFolder plays no
        // part in this branch.
        if (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        // All three texts go into one arg call, so a "%2" that happens to be in the path is not
        // taken for a placeholder.
        return QStringLiteral("%1_%2_%3/").arg(path, QString::number(OneOrgCatalogID()),
                                               QString::number(OneOrgElementID()));
    }
    // The "g" folder is appended directly, so aSubPath has to be empty or end with "/" for it to
    // become a folder of its own.
    if (!aNoUserFolder && HasCurrentUserGUID()) {
        Integer elementID, catalogID;
        ElementGUIDToIDs(CurrentUserGUID(), elementID, catalogID);
        path += QStringLiteral("g%1/").arg(elementID);
    }
    return path;
}

namespace {

constexpr int kPrivateDepth = 3;
constexpr int kPrivateEntries = 20000;

// Tightens the folder itself, then its entries. aLeft is one budget shared by the whole recursion,
// and running out of it ends the walk without counting as a failure.
bool KeepTreePrivate(const QString &aFolder, int aDepth, int &aLeft)
{
    bool ok = KeepPrivate(aFolder);
    const QFileInfoList entries =
        QDir(aFolder).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &e : entries) {
        if (aLeft-- <= 0)
            break;
        // This test must come before isDir, which follows links: a link to a folder would
        // otherwise lead the walk out of the tree.
        if (e.isSymLink())
            continue;
        // The call stands to the left of "&& ok" so that it still runs after an earlier failure.
        // At depth 1 a folder is tightened but not entered: starting from 3, a/b/c is reached, but
        // not what lies inside c.
        if (e.isDir())
            ok = (aDepth > 1 ? KeepTreePrivate(e.filePath(), aDepth - 1, aLeft) : KeepPrivate(e.filePath())) && ok;
        else
            ok = KeepPrivate(e.filePath()) && ok;
    }
    return ok;
}

} // namespace

bool KeepDataFolderPrivate(const QString &aFolder)
{
    // A folder that does not exist has nothing to tighten, so this is success and not an error.
    if (aFolder.isEmpty() || !QFileInfo(aFolder).isDir())
        return true;
    int left = kPrivateEntries;
    return KeepTreePrivate(aFolder, kPrivateDepth, left);
}

QString GetIniFileName()
{
    QString value;
    if (GetCmdLineParam(QStringLiteral("-INIPATH "), value)) {
        const QFileInfo fi(value);
        if (fi.isFile())
            return fi.absoluteFilePath();
        // When the value is neither a file nor a folder, its parent folder is searched:
        // "-INIPATH=/etc/k/none.ini" leads to "/etc/k/kyt-center.ini" if that exists.
        const QString folder = AddBackslash(fi.isDir() ? fi.absoluteFilePath() : fi.absolutePath());
        if (QFileInfo(folder + kIniName).isFile())
            return folder + kIniName;
    }
    // This path is returned without a check that the file exists.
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
        // The flush hands the five buffered bytes to the system, so that a full disk shows up here
        // as a failed write.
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
    // Both file objects are closed by the end of the block above, and the removal runs after a
    // failed check too.
    QFile::remove(fileName);
    return ok;
}

QString GetFinalFileName(const QString &aPath)
{
    const QFileInfo fi(aPath);
    if (!fi.isFile() || fi.size() == 0)
        return aPath;
    const QString real = fi.canonicalFilePath();
    // The canonical path is empty if the file has disappeared since the test above; the caller
    // then gets its own path back.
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
    // Climbs to the nearest existing folder, so a path yet to be created can be judged as well.
    // The root is its own parent, which ends the loop.
    while (!fi.exists()) {
        const QString parent = fi.absolutePath();
        if (parent == fi.absoluteFilePath())
            return false;
        fi = QFileInfo(parent);
    }
    struct statfs st;
    if (::statfs(QFile::encodeName(fi.absoluteFilePath()).constData(), &st) != 0)
        return false;
    // The type field may be signed; going through unsigned int drops the sign extension, so that a
    // value such as 0xFF534D42 equals its table entry.
    for (unsigned long t : kNetworkTypes)
        if (static_cast<unsigned long>(static_cast<unsigned int>(st.f_type)) == t)
            return false;
    return true;
}

QString ProfileIniFileName()
{
    TSDKServices *set = TSDKServices::Current();
    if (!set)
        return QString();
    std::lock_guard<std::mutex> g(set->ProfileLock);
    // The text is copied while ProfileLock is held, since SetProfileIniFileName may replace it
    // from another thread.
    return set->ProfileIniFileName;
}

void SetProfileIniFileName(const QString &aFileName)
{
    TSDKServices &set = TSDKServices::Required();
    std::lock_guard<std::mutex> g(set.ProfileLock);
    set.ProfileIniFileName = aFileName;
}

// ---------------------------------------------------------------- element keys and the organisation

TGUID MakeElementGUID(Integer aElementID, Integer aCatalogID)
{
    TGUID r;
    const auto id = static_cast<Cardinal>(aElementID);
    // Element 300 is 0x12C, so bytes 0 to 3 become 2C 01 00 00. The unsigned copy keeps the shifts
    // well defined for negative ids.
    for (int i = 0; i < 4; ++i)
        r.Bytes[static_cast<size_t>(i)] = static_cast<Byte>(id >> (8 * i));
    // Just the low eight bits of the catalogue id are kept: 260 would be stored as 4.
    r.Bytes[15] = static_cast<Byte>(aCatalogID);
    return r;
}

bool ElementGUIDToIDs(const TGUID &aKey, Integer &aElementID, Integer &aCatalogID)
{
    Cardinal id = 0;
    for (int i = 0; i < 4; ++i)
        id |= static_cast<Cardinal>(aKey.Bytes[static_cast<size_t>(i)]) << (8 * i);
    // Both ids are written even when the result is false; GetUserDataDir and HasCurrentUserGUID
    // use them without looking at the result.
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
    TSDKServices *set = TSDKServices::Current();
    if (!set)
        return TGUID();
    std::lock_guard<std::mutex> g(set->ProfileLock);
    return set->CurrentUserGUID;
}

Integer OneOrgElementID()
{
    const TSDKServices *set = TSDKServices::Current();
    return set ? set->OneOrgElementID.load() : 0;
}

Integer OneOrgCatalogID()
{
    const TSDKServices *set = TSDKServices::Current();
    return set ? set->OneOrgCatalogID.load() : 0;
}

// The two ids are atomic and are written and read without ProfileLock, which guards the user key
// and the profile file name.
void SetOneOrgIDs(Integer aElementID, Integer aCatalogID)
{
    TSDKServices &set = TSDKServices::Required();
    set.OneOrgElementID = aElementID;
    set.OneOrgCatalogID = aCatalogID;
}

void SetCurrentUserGUID(const TGUID &aKey)
{
    TSDKServices &set = TSDKServices::Required();
    std::lock_guard<std::mutex> g(set.ProfileLock);
    set.CurrentUserGUID = aKey;
}

bool IsOneOrgBuild()
{
    // The ids and the key are the foundation set's; asked before any set is made (a saved
    // account written by a tool), the build's answer is all there is to give.
    if (TSDKServices::Current()) {
        // Every call with a set installed stores the build's ids and key again, replacing a key
        // given to SetCurrentUserGUID earlier.
        SetOneOrgIDs(OneOrgBuildElementID, OneOrgBuildCatalogID);
        SetCurrentUserGUID(MakeElementGUID(OneOrgBuildElementID, OneOrgBuildCatalogID));
    }
    return true;
}

bool HasCurrentUserGUID()
{
    const TGUID key = CurrentUserGUID();
    Integer elementID, catalogID;
    ElementGUIDToIDs(key, elementID, catalogID);
    return !IsEmptyGUID(key) && elementID != 0;
}

// ---------------------------------------------------------------- text and numbers

QString MakeCellName(Integer aColumn, Integer aRow)
{
    QString letters;
    // Letters count from 1 and have no zero digit, hence the c - 1. Column 28 gives 27 % 26 = 1,
    // "B", then 27 / 26 = 1, "A", so "AB"; column 26 gives "Z" and stops.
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
            // "A" counts as 1, so "AB" gives 1 and then 1 * 26 + 2 = 28, the reverse of
            // MakeCellName. Lower-case letters are not taken as column letters.
            column = column * 26 + (c.unicode() - 64);
            continue;
        }
        if (c == QLatin1Char('#') || c == QChar(0x2116))
            continue;
        // The first character that is no letter or number sign ends the parse: "AB#12" gives
        // column 28 and row 12, "A-5" gives column 1 and row 0.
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
    // This is a key name in the settings file, not an address; section keys not listed below keep
    // "network".
    QString site = QStringLiteral("network");
    if (aSectionKey == QLatin1String("realty") || aSectionKey == QLatin1String("zol") || aSectionKey == QLatin1String("bond")
        || aSectionKey == QLatin1String("stock") || aSectionKey == QLatin1String("debt"))
        site = aSectionKey;
    else if (aSectionKey == QLatin1String("bill") || aSectionKey == QLatin1String("repo") || aSectionKey == QLatin1String("valute"))
        site = QStringLiteral("bill");
    // A failure to open or read the settings file gives the same empty text as a missing entry, so
    // callers see no exception from it.
    try {
        TIniFile ini(GetIniFileName());
        return ini.ReadString(QStringLiteral("ServiceSites"), site, QString());
    } catch (...) {
        return QString();
    }
}
