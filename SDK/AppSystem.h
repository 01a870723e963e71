#pragma once
// Small system queries: the program's version, processes, disk space and the machine key
// behind the session password.
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// ---------------------------------------------------------------- versions, processes, disk

// The version numbers of our own program file (the build's version); all 0 for any other
// file, which carries no version here.
void GetFileVersionNumbers(const QString &aFileName, Word &aMajor, Word &aMinor, Word &aRelease, Word &aBuild);
// "v.%d.%d.%d.%d" of those numbers.
QString GetFileVersionText(const QString &aFileName);
// The build (fourth) number of the program's version.
Word GetAppBuildNumber();
// A running process's executable file name (or full path) equals the name, ignoring case.
bool IsProcessRunning(const QString &aName);
// Kills every such process; true when the last kill succeeded, false when none ran.
bool KillProcessByName(const QString &aName);
// Free bytes of the file system that holds the path; 0 when the path does not exist.
// Raises when the system cannot tell for another reason.
Int64 GetDiskFreeSpaceWMI(const QString &aPath);

// ---------------------------------------------------------------- session password

// The server password of an account: the byte-wise exclusive-or of the machine key and the
// account's stored value, the shorter padded with zero bytes. aPassword is not used. Built
// at run time only, never stored. Raises when the machine key cannot be read.
QByteArray GetKYTPWD(const QString &aPassword, const QByteArray &aStoredValue);
// 32 bytes that stay the same on this machine: a 32-bit number taken from the machine id
// (/etc/machine-id, else /var/lib/dbus/machine-id) as unsigned decimal digits, padded with
// zero bytes to 16, written twice. Raises "Не удалось получить информацию. Ошибка " + the
// system error code when no machine id can be read.
QByteArray GetMachineKey();
// Tests: the files tried for the machine id (an empty list restores the system's).
void SetMachineIdFiles(const QStringList &aFiles);
