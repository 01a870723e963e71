#pragma once
// The saved account of each local user, in the program-wide settings file: a section named
// by the user's security identifier text with "ULast" (last login), "ULastID" (account id),
// "SLast" (the stored server key of the account as hexadecimal pairs, present only while the
// password is saved), "ULastChSavePwd" (whether to save it) and the organisation element
// the account signs in to. "Main" holds the fallback login and the older layout's keys.
//
// The stored key is not the server password: the password is the key combined with this
// machine's key at run time (GetKYTPWD) and is never written. The file is kept readable by
// the user alone once an account is saved in it. Main thread.
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

// The program was started with "usrchg" as its first parameter: no saved password is used.
bool UserChangeStartMode();
// The security identifier text of the local user, as last read.
QString GetWindowsUserSIDText();

// Reads the saved account of the local user from aIniFile (the program-wide settings file
// when empty). aID 0 and an empty key when none is saved (or in the user-change mode).
void LoadSavedAccount(QString &aLogin, QByteArray &aServerPwd, Integer &aID, bool &aSave, const QString &aIniFile = QString());
// Saves the login and, with aSave, the account's id and stored key; without aSave the id
// and the key are deleted.
void SaveAccount(const QString &aLogin, const QByteArray &aServerPwd, Integer aID, bool aSave, const QString &aIniFile = QString());
void DeleteSavedPassword(const QString &aIniFile = QString());
// The stored key that gives this server password on this machine (GetKYTPWD undone); raises
// when the machine key cannot be read. For accounts saved outside the sign-in window (a
// demonstration set-up).
QByteArray StoredKeyForPassword(const QByteArray &aServerPassword);
