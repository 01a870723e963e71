#pragma once
// The layout of the organisation's shared folders below their canonical root, and the rules
// that keep a built path safe. All names end with a backslash:
//   organisation     "Файлы\"
//   user             "Пользователи\" ID "\"
//   two users        "Пользователи\" SMALLER "c\" LARGER "\" (one user twice: his folder)
//   department/group "Отделы\" ID "\"
//   task             "Задачи\" ID "\"
//   incoming         the user folder + "!!Входящие " + his full name (no backslash)
// Names that come from the catalogue (the full name, a "darvo_id" tag) become one path
// component: separators and characters no file system takes are blanked and a name made of
// dots alone is refused, and every built folder must stay below its root.
#include "platform/WinTypes.h"

#include <QString>

class TBaseElement;

// The root with a sub-path: one backslash between them unless the root ends with "/" or "\".
QString JoinPublicRoot(const QString &aRoot, const QString &aSubPath);

QString PublicAllSubFolder();
// Empty for an empty id text.
QString PublicUserSubFolder(const QString &aUserIDAsStr);
QString PublicSubFolderWithUser(const QString &aOwnIDAsStr, const QString &aUserIDAsStr);
QString PublicSectionSubFolder(const QString &aSectionIDAsStr);
QString PublicTaskSubFolder(const QString &aTaskStrID);
// The incoming folder of a user below his folder; empty when the name gives no component.
QString PublicIncomingName(const QString &aFullName);

// Orders two id texts: as numbers when both are decimal digits only, else by ordinal text
// comparison. Negative, 0 or positive.
int ComparePublicIDTexts(const QString &aFirst, const QString &aSecond);

// The id text of an element for folder names: organisations (1) and communities (4) the
// 12-digit element code; users (2) the plain id from 5000 to 6000, else the code; any other
// catalogue aDarvoID made one path component (empty when none).
QString PublicElementIDText(Integer aCatID, Integer aElID, const QString &aDarvoID);

// A name as one path component: "/", "\", ":", "*", "?", quotes, "<", ">", "|" and control
// characters become blanks, the ends are trimmed; empty when nothing or only dots are left.
QString SafePathComponent(const QString &aName);
// Whether aPath lies below (or at) aRoot: it begins with the root (ASCII letters ignoring
// case) and the rest climbs no higher with "..".
bool PathStaysBelowRoot(const QString &aRoot, const QString &aPath);

// A leading "file:" removed (any letter case).
QString DropFileScheme(const QString &aPath);
// The path cut after its last "/" or "\" (that separator and what follows go).
QString CutAtLastSeparator(const QString &aPath);

// The messages shown to the user.
QString PublicAccessMessage(const QString &aPath, const QString &aError);
// Wrapped at 40 columns.
QString PublicNotFoundMessage(const QString &aPath);
QString PublicCreateFailedMessage(const QString &aPath);
QString PublicNoControllerMessage(const QString &aPath);
