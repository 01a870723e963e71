#pragma once
// The few registry values the program reads and writes, kept in plain ini files: one file
// per root, one section per key path (written with "\" between the parts, found without
// regard to case), one "name=text" line per value; the default value of a key is "@".
// Four-byte values are written as in exported registry files, "dword:" and eight hex digits.
//
//   HKEY_CURRENT_USER   $XDG_CONFIG_HOME/kyt-center/registry.ini (~/.config when unset)
//   HKEY_LOCAL_MACHINE  the first folder of $XDG_CONFIG_DIRS (/etc/xdg when unset)
//                       + /kyt-center/registry.ini; usually read-only for the user
//
// Other roots have no file: their keys cannot be opened.
#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

using HKEY = std::uintptr_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;

// The file that holds a root's keys; empty for a root without one.
QString RegistryFileName(HKEY aRoot);

// Reads a text value. 1: aText holds it; -3: the key cannot be opened, -2: the value
// cannot be read (aText then describes the failure: "no OpenRegistryKeyForReadEx ..." or
// "no RegQueryValueEx ..." with the system error's text, its code and text again); -4:
// an unexpected failure, aText holds its message.
Integer RegReadStr(HKEY aRoot, const QString &aKey, const QString &aValueName, QString &aText);
// Reads a four-byte value; false (and aValue = 0xFFFFFFFF) when it cannot be read.
bool RegReadDWord(HKEY aRoot, const QString &aKey, const QString &aValueName, Cardinal &aValue);
// Direct sub-keys as aKey + "\" + name, in file order; empty when there are none or the
// key cannot be opened.
QStringList RegEnumSubKeys(HKEY aRoot, const QString &aKey);
// Writes a text value, creating the key when needed (nothing exists before the first
// write, so a writer never has to make its key first).
bool RegWriteStr(HKEY aRoot, const QString &aKey, const QString &aValueName, const QString &aText);
// Deletes a value; false when the key or the value does not exist or the file cannot be
// written.
bool RegDeleteValueByName(HKEY aRoot, const QString &aKey, const QString &aValueName);
