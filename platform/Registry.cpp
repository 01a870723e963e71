/*
 * Emulates registry reads, writes, deletes and sub-key listing on top of ini files. Each operation
 * first maps the root to a file name and normalises the key path into a section name, then opens
 * its own ini object, so the calls share no state except the files and the environment variables.
 * RegReadDWord is a parser layered on RegReadStr. Exceptions thrown while the ini file is being
 * worked on are caught here and turned into a return code, false or an empty list.
 */
#include "platform/Registry.h"

#include "platform/IniFile.h"
#include "platform/SysUtils.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace {

const QLatin1String kAppFolder("/kyt-center/registry.ini");

// An unset, empty or relative variable comes back as an empty string, which tells the caller to
// use its default folder.
QString AbsoluteEnvDir(const char *aName)
{
    const QString v = qEnvironmentVariable(aName);
    return QDir::isAbsolutePath(v) ? v : QString();
}

// "Software/A\\B\" -> "Software\A\B": the form the sections are written in.
QString NormalKey(const QString &aKey)
{
    QString k = aKey;
    k.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QStringList parts = k.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (QString &p : parts)
        p = p.trimmed();
    parts.removeAll(QString());
    return parts.join(QLatin1Char('\\'));
}

// A value literally named "@" therefore shares its entry with the key's default value.
QString ValueKey(const QString &aValueName)
{
    return aValueName.isEmpty() ? QStringLiteral("@") : aValueName;
}

// A key exists when it has a section of its own or a section lies below it.
bool KeyExists(TMemIniFile &aIni, const QString &aKey)
{
    if (aIni.SectionExists(aKey))
        return true;
    // The trailing separator keeps siblings apart: "Software\AB" must not prove that "Software\A"
    // exists.
    const QString prefix = aKey + QLatin1Char('\\');
    for (const QString &s : aIni.ReadSections())
        if (s.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    return false;
}

QString SysErrorMessage(int aCode)
{
    return QString::fromLocal8Bit(std::strerror(aCode));
}

QString FailureText(const char *aWhat, int aCode)
{
    const QString text = SysErrorMessage(aCode);
    // The multi-argument arg() substitutes all the markers in one pass, so a "%" inside the system
    // text is not expanded again.
    return QStringLiteral("%1 %2 read_result=%3>%4").arg(QLatin1String(aWhat), text, QString::number(aCode), text);
}

} // namespace

QString RegistryFileName(HKEY aRoot)
{
    if (aRoot == HKEY_CURRENT_USER) {
        QString base = AbsoluteEnvDir("XDG_CONFIG_HOME");
        if (base.isEmpty())
            base = QDir::homePath() + QStringLiteral("/.config");
        return base + kAppFolder;
    }
    if (aRoot == HKEY_LOCAL_MACHINE) {
        QString base;
        // Relative entries are skipped, not treated as an error: "conf:/opt/xdg" selects
        // "/opt/xdg".
        for (const QString &d : qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts))
            if (QDir::isAbsolutePath(d)) {
                base = d;
                break;
            }
        if (base.isEmpty())
            base = QStringLiteral("/etc/xdg");
        return base + kAppFolder;
    }
    return QString();
}

Integer RegReadStr(HKEY aRoot, const QString &aKey, const QString &aValueName, QString &aText)
{
    try {
        aText.clear();
        const QString file = RegistryFileName(aRoot);
        const QFileInfo fi(file);
        if (file.isEmpty() || !fi.exists()) {
            aText = FailureText("no OpenRegistryKeyForReadEx", ENOENT);
            return -3;
        }
        if (!fi.isReadable()) {
            aText = FailureText("no OpenRegistryKeyForReadEx", EACCES);
            return -3;
        }
        TMemIniFile ini(file);
        const QString key = NormalKey(aKey);
        // A key that exists only as the parent of another section passes this test, so reading a
        // value from it gives -2, not -3.
        if (key.isEmpty() || !KeyExists(ini, key)) {
            aText = FailureText("no OpenRegistryKeyForReadEx", ENOENT);
            return -3;
        }
        if (!ini.ValueExists(key, ValueKey(aValueName))) {
            aText = FailureText("no RegQueryValueEx", ENOENT);
            return -2;
        }
        aText = ini.ReadString(key, ValueKey(aValueName), QString());
        return 1;
    } catch (...) {
        aText = ExceptionMessage(std::current_exception());
        return -4;
    }
}

bool RegReadDWord(HKEY aRoot, const QString &aKey, const QString &aValueName, Cardinal &aValue)
{
    // Set first so that every early return leaves this marker. A stored "dword:ffffffff" yields
    // the same number with true, so callers must test the result, not the value.
    aValue = 0xFFFFFFFFu;
    QString text;
    if (RegReadStr(aRoot, aKey, aValueName, text) != 1)
        return false;
    if (!text.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive))
        return false;
    // Skips the six characters of "dword:". For "dword:0000001f" the digits are "0000001f" and the
    // value is 31; more than eight digits would not fit in 32 bits and are refused.
    const QString digits = text.mid(6).trimmed();
    if (digits.isEmpty() || digits.size() > 8)
        return false;
    bool ok = false;
    const uint v = digits.toUInt(&ok, 16);
    if (!ok)
        return false;
    aValue = v;
    return true;
}

QStringList RegEnumSubKeys(HKEY aRoot, const QString &aKey)
{
    QStringList r;
    try {
        const QString file = RegistryFileName(aRoot);
        if (file.isEmpty())
            return r;
        TMemIniFile ini(file);
        const QString key = NormalKey(aKey);
        // An empty key gives an empty prefix, which every section matches, so the top-level names
        // are listed.
        const QString prefix = key.isEmpty() ? QString() : key + QLatin1Char('\\');
        QStringList names;
        for (const QString &s : ini.ReadSections()) {
            const QString normal = NormalKey(s);
            // Equal sizes can only mean that both are empty, since a normalised name never ends in
            // a separator; such a section has no name to report.
            if (!normal.startsWith(prefix, Qt::CaseInsensitive) || normal.size() == prefix.size())
                continue;
            // Keeps just the next path part: under "Software\A", the section "Software\A\B\C"
            // yields "B", even when "B" has no section of its own. Deeper sections repeat that
            // name, hence the duplicate test.
            const QString sub = normal.mid(prefix.size()).section(QLatin1Char('\\'), 0, 0);
            if (!names.contains(sub, Qt::CaseInsensitive))
                names << sub;
        }
        // Results start with the caller's own spelling of the key, not the normalised one; only
        // trailing separators are dropped so that the join does not double them.
        QString base = aKey;
        while (base.endsWith(QLatin1Char('\\')) || base.endsWith(QLatin1Char('/')))
            base.chop(1);
        for (const QString &n : names)
            r << (base.isEmpty() ? n : base + QLatin1Char('\\') + n);
    } catch (...) {
        // A failure midway discards the names gathered so far, so callers get a full list or none.
        r.clear();
    }
    return r;
}

// The text is stored as given: a value meant for RegReadDWord must already carry the "dword:"
// prefix and hex digits.
bool RegWriteStr(HKEY aRoot, const QString &aKey, const QString &aValueName, const QString &aText)
{
    try {
        const QString file = RegistryFileName(aRoot);
        const QString key = NormalKey(aKey);
        if (file.isEmpty() || key.isEmpty())
            return false;
        // The folder may not exist before the first write; mkpath also succeeds when it is already
        // there.
        if (!QDir().mkpath(QFileInfo(file).absolutePath()))
            return false;
        TIniFile ini(file);
        ini.WriteString(key, ValueKey(aValueName), aText);
        return true;
    } catch (...) {
        return false;
    }
}

bool RegDeleteValueByName(HKEY aRoot, const QString &aKey, const QString &aValueName)
{
    try {
        const QString file = RegistryFileName(aRoot);
        const QString key = NormalKey(aKey);
        if (file.isEmpty() || key.isEmpty())
            return false;
        TIniFile ini(file);
        // Checked before deleting so that a missing value is reported as false.
        if (!ini.ValueExists(key, ValueKey(aValueName)))
            return false;
        ini.DeleteKey(key, ValueKey(aValueName));
        return true;
    } catch (...) {
        return false;
    }
}
