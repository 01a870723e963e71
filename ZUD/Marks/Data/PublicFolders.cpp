/*
 * Builds the sub-paths of the shared folders, checks paths against their root and words the
 * messages about them. The builders that take an id or a full name clean it with SafePathComponent
 * and answer an empty string when nothing usable is left. Callers must test for that before
 * JoinPublicRoot, which with an empty sub-path gives the root itself.
 */
#include "ZUD/Marks/Data/PublicFolders.h"

#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/UserPresence.h"
#include "ZUD/Marks/Data/FileSysInfo.h"

namespace {

// Only ASCII digits count: the zero padding in ComparePublicIDTexts orders numbers correctly only
// within one set of digits.
bool IsDecimalDigitsOnly(const QString &aText)
{
    if (aText.isEmpty())
        return false;
    for (QChar c : aText)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QString PublicQuoted(const QString &aText)
{
    return QLatin1Char('"') + aText + QLatin1Char('"');
}

} // namespace

QString JoinPublicRoot(const QString &aRoot, const QString &aSubPath)
{
    if (aRoot.endsWith(QLatin1Char('/')) || aRoot.endsWith(QLatin1Char('\\')))
        return aRoot + aSubPath;
    return aRoot + QLatin1Char('\\') + aSubPath;
}

QString PublicAllSubFolder()
{
    return QStringLiteral("Файлы\\");
}

QString PublicUserSubFolder(const QString &aUserIDAsStr)
{
    const QString id = SafePathComponent(aUserIDAsStr);
    return id.isEmpty() ? QString() : QStringLiteral("Пользователи\\") + id + QLatin1Char('\\');
}

QString PublicSubFolderWithUser(const QString &aOwnIDAsStr, const QString &aUserIDAsStr)
{
    const QString own = SafePathComponent(aOwnIDAsStr);
    const QString user = SafePathComponent(aUserIDAsStr);
    if (own.isEmpty() || user.isEmpty())
        return QString();
    // Ordering the ids lets both users arrive at the same folder: 7 and 12 give
    // "Пользователи\7c\12\" from either side.
    const int order = ComparePublicIDTexts(own, user);
    if (order == 0)
        return PublicUserSubFolder(own);
    const QString &first = order < 0 ? own : user;
    const QString &second = order < 0 ? user : own;
    return QStringLiteral("Пользователи\\") + first + QStringLiteral("c\\") + second + QLatin1Char('\\');
}

QString PublicSectionSubFolder(const QString &aSectionIDAsStr)
{
    const QString id = SafePathComponent(aSectionIDAsStr);
    return id.isEmpty() ? QString() : QStringLiteral("Отделы\\") + id + QLatin1Char('\\');
}

QString PublicTaskSubFolder(const QString &aTaskStrID)
{
    const QString id = SafePathComponent(aTaskStrID);
    return id.isEmpty() ? QString() : QStringLiteral("Задачи\\") + id + QLatin1Char('\\');
}

QString PublicIncomingName(const QString &aFullName)
{
    // A blank full name leaves just the trimmed prefix, which the next line treats as no name.
    const QString name = SafePathComponent(QStringLiteral("!!Входящие ") + aFullName);
    return name == QStringLiteral("!!Входящие") ? QString() : name;
}

int ComparePublicIDTexts(const QString &aFirst, const QString &aSecond)
{
    if (IsDecimalDigitsOnly(aFirst) && IsDecimalDigitsOnly(aSecond)) {
        // Padding to equal width makes text order equal number order without converting, so long
        // ids cannot overflow: "9" and "10" compare as "09" and "10". "007" and "7" count as
        // equal.
        const qsizetype width = std::max(aFirst.size(), aSecond.size());
        const QString a = aFirst.rightJustified(width, QLatin1Char('0'));
        const QString b = aSecond.rightJustified(width, QLatin1Char('0'));
        return a.compare(b, Qt::CaseSensitive) < 0 ? -1 : (a == b ? 0 : 1);
    }
    const int c = aFirst.compare(aSecond, Qt::CaseSensitive);
    return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

QString PublicElementIDText(Integer aCatID, Integer aElID, const QString &aDarvoID)
{
    if (aCatID == 1 || aCatID == 4)
        return MakeElementCode(aCatID, aElID);
    // Both ends belong to the range: 5000 and 6000 stay plain numbers, 4999 and 6001 take the
    // code.
    if (aCatID == kUsersCatalogID)
        return aElID >= 5000 && aElID <= 6000 ? QString::number(aElID) : MakeElementCode(aCatID, aElID);
    return SafePathComponent(aDarvoID);
}

QString SafePathComponent(const QString &aName)
{
    QString result = aName;
    for (QChar &c : result)
        if (c.unicode() < 32 || c == QChar(0x7F) || QStringLiteral("\\/:*?\"<>|").contains(c))
            c = QLatin1Char(' ');
    // Trimmed before the dots are tested, so " .. " is refused like "..".
    result = result.trimmed();
    // Stays true for an empty result as well, so one flag covers both refusals. "." and ".." would
    // name the folder itself or its parent; "a.." is kept.
    bool dotsOnly = true;
    for (QChar c : result)
        if (c != QLatin1Char('.'))
            dotsOnly = false;
    return dotsOnly ? QString() : result;
}

bool PathStaysBelowRoot(const QString &aRoot, const QString &aPath)
{
    // Every path begins with an empty root, so such a root could limit nothing.
    if (aRoot.isEmpty())
        return false;
    // The root is replaced by itself on a copy, since only the verdict is wanted and aPath must
    // stay as it is.
    QString probe = aPath;
    // The replacement refuses a path that does not begin with the root or climbs above it.
    return ReplaceFileSysRoot(probe, aRoot, aRoot);
}

QString DropFileScheme(const QString &aPath)
{
    return aPath.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ? aPath.mid(5) : aPath;
}

QString CutAtLastSeparator(const QString &aPath)
{
    // The later separator of either kind counts: "a/b\c" gives "a/b". A kind that is absent yields
    // -1 and loses; with neither, the path comes back whole.
    const qsizetype last = std::max(aPath.lastIndexOf(QLatin1Char('/')), aPath.lastIndexOf(QLatin1Char('\\')));
    return last < 0 ? aPath : aPath.left(last);
}

QString PublicAccessMessage(const QString &aPath, const QString &aError)
{
    return QStringLiteral("Не удалось получить доступ к ") + PublicQuoted(aPath) + QStringLiteral("\r\n") +
           QStringLiteral("Ошибка: ") + PublicQuoted(aError);
}

QString PublicNotFoundMessage(const QString &aPath)
{
    // The path is wrapped together with the sentence, so line breaks can fall inside it; the
    // result is for display only.
    return WrapTextAt(QStringLiteral("Указанный путь ") + PublicQuoted(aPath) + QStringLiteral(" не найден"), 40);
}

QString PublicCreateFailedMessage(const QString &aPath)
{
    return WrapTextAt(QStringLiteral("Не удалось создать папку ") + PublicQuoted(aPath), 40);
}

QString PublicNoControllerMessage(const QString &aPath)
{
    return QStringLiteral("Не удалось открыть ") + PublicQuoted(aPath) + QStringLiteral(", нет контроллера файлов");
}
