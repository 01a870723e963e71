#pragma once
// The saved account of each local user, in the program-wide settings file: a section named
// by the user's security identifier text with "ULast" (last login), "ULastID" (account id),
// "ULastChSavePwd" (whether to save the password) and the organisation element the account
// signs in to. "Main" holds the fallback login and the older layout's keys.
//
// The account's stored server key ("SLast") is a secret: it lives in the keeper of secrets
// (a desktop secret service, else the file keeper encrypted for the user), never in the
// settings file. A clear "SLast" that an older version left in the file moves into the
// keeper and out of the file on the next read. The stored key is not the server password
// either: the password is the key combined with this machine's key at run time (GetKYTPWD)
// and is never written. The file is kept readable by the user alone. Main thread.
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

class TSecretStore;

// The program was started with "usrchg" as its first parameter: no saved password is used.
bool UserChangeStartMode();
// The security identifier text of the local user, as last read.
QString GetWindowsUserSIDText();

// Reads the saved account of the local user from aIniFile (the program-wide settings file
// when empty) and aSecrets (none: the keeper of the installed shell services, else the file
// keeper beside the settings file). aID 0 and an empty key when none is saved (or in the
// user-change mode); a key the keeper cannot read counts as none (logged).
void LoadSavedAccount(QString &aLogin, QByteArray &aServerPwd, Integer &aID, bool &aSave, const QString &aIniFile = QString(),
                      TSecretStore *aSecrets = nullptr);
// Saves the login and, with aSave, the account's id and stored key; without aSave the id
// and the key are deleted.
void SaveAccount(const QString &aLogin, const QByteArray &aServerPwd, Integer aID, bool aSave, const QString &aIniFile = QString(),
                 TSecretStore *aSecrets = nullptr);
void DeleteSavedPassword(const QString &aIniFile = QString(), TSecretStore *aSecrets = nullptr);
// The keeper's name of the local user's stored key.
QString SavedKeySecretName(const QString &aUserSID);
// The stored key that gives this server password on this machine (GetKYTPWD undone); raises
// when the machine key cannot be read. For accounts saved outside the sign-in window (a
// demonstration set-up).
QByteArray StoredKeyForPassword(const QByteArray &aServerPassword);
