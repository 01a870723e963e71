// Desktop launchers. Every argument is quoted and escaped as the desktop entry format asks,
// so what a launcher starts is exactly the program and the arguments it was made with:
// nothing in a name or an argument reaches a shell.
#include "SDK/ShellLink.h"

#include "SDK/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

constexpr auto kShellLinkExt = ".desktop";

// A line break inside a value would end its line and let the rest be read as another key, so
// ShellLinkText refuses such text instead of escaping it.
bool HasControlChars(const QString &aText)
{
    for (const QChar c : aText)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

// A string value of a desktop entry: backslashes doubled (line breaks are refused earlier).
QString EntryString(const QString &aText)
{
    QString out = aText;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return out;
}

// One argument of the Exec key: in double quotes, with ", `, $ and \ escaped by a backslash
// and % doubled (field codes are not expanded then).
QString ExecArgument(const QString &aArg)
{
    QString out;
    out.reserve(aArg.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : aArg) {
        // Both branches only add the prefix; the character itself follows below. So a$b becomes
        // "a\$b" and 50% becomes "50%%", quotes included.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

// Looks in the icon folder for an .svg first and a .png second. When the folder is missing or has
// neither, the bare name is returned, which a desktop can still look up in its icon theme.
QString IconOf(const QString &aIconModule, const QString &aIconResName)
{
    if (!aIconModule.isEmpty() && QFileInfo(aIconModule).isDir())
        for (const char *ext : {".svg", ".png"}) {
            const QString path = QDir(aIconModule).absoluteFilePath(aIconResName + QLatin1String(ext));
            if (QFileInfo::exists(path))
                return path;
        }
    return aIconResName;
}

} // namespace

// Returns an empty string when any part holds a control character. A successful result always has
// the fixed header lines, so callers can take empty as refusal.
QString ShellLinkText(const QString &aTarget, const QStringList &aArguments, const QString &aName, const QString &aIcon)
{
    if (HasControlChars(aTarget) || HasControlChars(aName) || HasControlChars(aIcon))
        return QString();
    // The program comes first and is quoted like any argument, so a space in its path does not
    // split it.
    QStringList exec{ExecArgument(aTarget)};
    for (const QString &arg : aArguments) {
        if (HasControlChars(arg))
            return QString();
        exec << ExecArgument(arg);
    }
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
    text += QStringLiteral("Name=") + EntryString(aName) + QLatin1Char('\n');
    // Escaped twice, because the format first undoes the string escapes and then the quoting: the
    // argument a$b is "a\$b" after ExecArgument and "a\\$b" in the file.
    text += QStringLiteral("Exec=") + EntryString(exec.join(QLatin1Char(' '))) + QLatin1Char('\n');
    // Sets the launcher's working directory to the program's own folder.
    text += QStringLiteral("Path=") + EntryString(QFileInfo(aTarget).absolutePath()) + QLatin1Char('\n');
    if (!aIcon.isEmpty())
        text += QStringLiteral("Icon=") + EntryString(aIcon) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    return text;
}

// Checks the program and the name, builds the text, writes the file and sets its permissions, in
// that order. aResult gets the launcher's path only when all steps succeed and is empty otherwise;
// exceptions are logged and reported as false.
bool CreateShellLink(const QString &aTarget, const QString &aFolder, const QString &aIconModule, QString &aResult,
                     const QStringList &aArguments, const QString &aLinkName, const QString &aIconResName)
{
    aResult.clear();
    try {
        const QFileInfo target(aTarget);
        if (aTarget.isEmpty() || !target.isAbsolute() || !target.isFile() || !target.isExecutable()) {
            Log(QStringLiteral("CreateShellLink: no program file \"%1\"").arg(aTarget));
            return false;
        }
        QString name = aLinkName.trimmed();
        // A slash, "." or ".." would lead out of aFolder or name a folder instead of a file. The
        // folder must already exist, as it is not created here.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")
            || HasControlChars(name) || aFolder.isEmpty() || !QFileInfo(aFolder).isDir()) {
            Log(QStringLiteral("CreateShellLink: no place for \"%1\" in \"%2\"").arg(aLinkName, aFolder));
            return false;
        }
        if (!name.endsWith(QLatin1String(kShellLinkExt), Qt::CaseInsensitive))
            name += QLatin1String(kShellLinkExt);
        // By now the name ends with the extension in some letter case, so cutting its length works
        // for both: "Tool" and "Tool.DESKTOP" are each shown as "Tool".
        const QString shown = name.left(name.size() - static_cast<qsizetype>(qstrlen(kShellLinkExt)));
        const QString text = ShellLinkText(target.absoluteFilePath(), aArguments, shown, IconOf(aIconModule, aIconResName));
        if (text.isEmpty())
            return false;
        const QString path = QDir(aFolder).absoluteFilePath(name);
        // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
        // write leaves an existing launcher as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
            Log(QStringLiteral("CreateShellLink: cannot write \"%1\": %2").arg(path, file.errorString()));
            return false;
        }
        // The owner may read and write, others only read. If this cannot be set, the new file is
        // removed so that no launcher remains after a false result.
        if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                             | QFileDevice::ReadOther)) {
            QFile::remove(path);
            return false;
        }
        aResult = path;
        return true;
    } catch (...) {
        LogException(QStringLiteral("CreateShellLink"), std::current_exception());
        aResult.clear();
        return false;
    }
}
